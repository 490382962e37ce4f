#include "door/serial/fossil_driver.h"

#include <algorithm>

#include "door/serial/serialstate.h"
#include "platform/fossil.h"
#include "util/text.h"

namespace serial {

namespace {

// One FOSSIL call with AH = function, AL and DX as given; returns AX.
uint16_t FossilCall(uint8_t function, uint8_t al, uint16_t dx) {
  platform::Int14Regs regs;
  regs.AX = platform::RegPair(function, al);
  regs.DX = dx;
  platform::FossilInterrupt(regs);
  return regs.AX;
}

// Bits 7..5 of the parameter byte; the speed is compared as a signed number.
uint8_t SpeedCode(int32_t speed) {
  if (speed <= 19200) {
    switch (speed) {
      case 300: return 0x40;
      case 600: return 0x60;
      case 1200: return 0x80;
      case 2400: return 0xA0;
      case 4800: return 0xC0;
      case 9600: return 0xE0;
      default: return 0x00;
    }
  }
  switch (speed) {
    case 38400: return 0x20;
    case 57600: return 0x40;
    case 76800: return 0x60;
    case 115200: return 0x80;
    default: return 0x20;
  }
}

}  // namespace

// The parameter byte of function 00h for this speed and framing.
uint8_t FossilLineParams(int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
  uint8_t params = SpeedCode(speed);
  uint8_t letter = util::UpCaseChar(static_cast<uint8_t>(parity));
  if (letter == 'O') params |= 0x08;
  else if (letter == 'E') params |= 0x18;
  if (stopBits == 2) params |= 0x04;
  if (dataBits == 8) params |= 0x03;
  else if (dataBits == 7) params |= 0x02;
  return params;
}

// The presence test: function 04h for the special port 00FFh.
bool FossilDetect() { return FossilCall(0x04, 0, platform::kFossilNoPort) == platform::kFossilSignature; }

// Function 04h for the port: true when the FOSSIL serves it (which also activates it).
bool FossilPortExists(uint16_t port) {
  return FossilCall(0x04, 0, static_cast<uint16_t>(port - 1)) == platform::kFossilSignature;
}

// Records the port, then sets the line with function 00h; its result is not examined.
void FossilSetLine(uint16_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
  Serial.ComPortNumber = port;
  Serial.FossilPort = static_cast<uint16_t>(port - 1);
  Serial.LineOpen = true;
  FossilCall(0x00, FossilLineParams(speed, dataBits, parity, stopBits), Serial.FossilPort);
}

// Function 19h for as much as the queue takes at a time; a byte it leaves goes through 01h.
void FossilWrite(const std::string& text) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  size_t done = 0;
  while (done < text.size()) {
    // Function 19h takes what the queue has room for; a byte it does not take goes through
    // 01h, which waits for room (and serves a telnet line's escaping).
    platform::Int14Regs regs;
    regs.AX = platform::RegPair(0x19, 0);
    regs.CX = static_cast<uint16_t>(std::min<size_t>(text.size() - done, 0xFFFF));
    regs.DX = Serial.FossilPort;
    regs.ESDI = data + done;
    platform::FossilInterrupt(regs);
    if (regs.AX > 0)
      done += regs.AX;
    else
      FossilWriteChar(data[done++]);
  }
}

// Function 01h for one character.
void FossilWriteChar(uint8_t ch) { FossilCall(0x01, ch, Serial.FossilPort); }

// Function 03h: receive data ready is bit 0 of AH.
bool FossilCharAvailable() {
  return platform::RegHigh(FossilCall(0x03, 0, Serial.FossilPort)) & platform::kFossilRxReady;
}

// Function 02h, receive with wait: the character comes back in AL.
uint8_t FossilReadChar() { return platform::RegLow(FossilCall(0x02, 0, Serial.FossilPort)); }

// Function 18h: what the receive buffer holds, up to max characters, without waiting.
size_t FossilReadBlock(uint8_t* into, size_t max) {
  platform::Int14Regs regs;
  regs.AX = platform::RegPair(0x18, 0);
  regs.CX = static_cast<uint16_t>(std::min<size_t>(max, 0xFFFF));
  regs.DX = Serial.FossilPort;
  regs.ESDIInto = into;
  platform::FossilInterrupt(regs);
  return regs.AX;
}

// Function 03h: data carrier detect is bit 7 of AL.
bool FossilCarrier() {
  return platform::RegLow(FossilCall(0x03, 0, Serial.FossilPort)) & platform::kFossilCarrier;
}

// Function 0Ah: drops what the receive buffer holds.
void FossilPurgeInput() { FossilCall(0x0A, 0, Serial.FossilPort); }
// Function 08h: waits until the transmit buffer is sent.
void FossilFlushOutput() { FossilCall(0x08, 0, Serial.FossilPort); }
// Function 06h with AL 0: DTR down.
void FossilLowerDtr() { FossilCall(0x06, 0, Serial.FossilPort); }
// Function 06h with AL 1: DTR up.
void FossilRaiseDtr() { FossilCall(0x06, 1, Serial.FossilPort); }

}  // namespace serial
