#include "door/serial/uart_driver.h"

#include <cstring>

#include "door/serial/serialstate.h"
#include "platform/idle.h"
#include "platform/uart.h"
#include "util/text.h"

namespace serial {

const uint8_t ComIntVector[5] = {0, 0x0C, 0x0B, 0x0C, 0x0B};
const uint8_t ComIrqMask[5] = {0xFF, 0xEF, 0xF7, 0xEF, 0xF7};

namespace {

constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kMsrDcd = 0x80;
constexpr uint8_t kMcrDtr = 0x01;
// Bits 3 and 4 of the interrupt controller's mask: IRQ3 and IRQ4.
constexpr uint8_t kIrq3And4 = 0x18;
// Longest block of an empty wait in UartReadChar before it looks at the ring again.
constexpr uint16_t kReadCharIdleMs = 100;

// The ring position after pos, wrapping after the 2048th byte.
uint16_t NextPos(uint16_t pos) { return static_cast<uint16_t>((pos + 1) % kRxBufferSize); }

// Reads the open UART's register at this offset.
uint8_t Reg(uint16_t offset) { return platform::PortIn(static_cast<uint16_t>(Serial.UartBase + offset)); }
// Writes the open UART's register at this offset.
void SetReg(uint16_t offset, uint8_t value) {
  platform::PortOut(static_cast<uint16_t>(Serial.UartBase + offset), value);
}

}  // namespace

// (data bits - 5) in bits 1..0, stop bits in bit 2, parity in bits 5..3.
uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits) {
  uint8_t lcr = static_cast<uint8_t>((dataBits - 5) & 0x03);
  if (stopBits != 1) lcr |= 0x04;
  switch (util::UpCaseChar(static_cast<uint8_t>(parity))) {
    case 'O': lcr |= 0x08; break;
    case 'E': lcr |= 0x18; break;
    case 'M': lcr |= 0x28; break;
    case 'S': lcr |= 0x38; break;
    default: break;  // N, and any other letter: no parity
  }
  return lcr;
}

// 115200 divided by the speed for the listed speeds; 6 (19200) or 3 (38400) for the rest.
uint16_t UartDivisor(int32_t speed) {
  if (speed <= 19200) {
    switch (speed) {
      case 110: return 1047;
      case 150: return 768;
      case 300: return 384;
      case 600: return 192;
      case 1200: return 96;
      case 2400: return 48;
      case 4800: return 24;
      case 9600: return 12;
      default: return 6;
    }
  }
  switch (speed) {
    case 38400: return 3;
    case 57600: return 2;
    case 115200: return 1;
    default: return 3;
  }
}

// A port can be used when it is COM1..COM4, the BIOS found it and its device is a terminal
// line (a named file that is no serial device, /dev/null for one, cannot carry a caller).
bool UartPortExists(uint16_t port) {
  return port >= 1 && port <= 4 && Serial.BiosComBases[port - 1] != 0 && platform::UartDeviceIsTerminal(port);
}

// Programs the UART once per run: ring emptied, chip drained, vector taken over, line set,
// DTR, RTS and OUT2 up, the received-data interrupt on and the port's IRQ unmasked.
void UartOpen(uint16_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
  if (Serial.UartBase != 0) return;
  if (port < 1 || port > 4) return;
  StorePos(Serial.RxIn, 0);
  StorePos(Serial.RxOut, 0);
  std::memset(RxBuffer, 0, sizeof RxBuffer);
  Serial.ComPortNumber = port;
  Serial.UartBase = Serial.BiosComBases[port - 1];
  if (Serial.UartBase == 0) return;
  Serial.LineOpen = true;
  UartDrain();
  Serial.SavedComVector = platform::GetIntVec(ComIntVector[port]);
  platform::SetIntVec(ComIntVector[port], ComReceiveInterrupt);
  uint8_t lcr = UartLineControl(dataBits, parity, stopBits);
  uint16_t divisor = UartDivisor(speed);
  platform::DisableInterrupts();
  SetReg(kUartLcr, 0x80);
  SetReg(kUartIer, static_cast<uint8_t>(divisor >> 8));
  SetReg(kUartData, static_cast<uint8_t>(divisor & 0xFF));
  SetReg(kUartLcr, lcr);
  SetReg(kUartMcr, 0x0B);
  SetReg(kUartIer, 0x01);
  platform::PortOut(platform::kPicMaskPort, platform::PortIn(platform::kPicMaskPort) & ComIrqMask[port]);
  platform::EnableInterrupts();
  // Waits for keys wake when the interrupt handler has stored a character.
  platform::SetCallerInputFd(platform::InterruptWakeFd());
}

// Clears every pending interrupt cause of the UART.
void UartDrain() {
  while (!(Reg(kUartIir) & 0x01)) {
    Reg(kUartLsr);
    Reg(kUartMsr);
    Reg(kUartData);
    platform::PortOut(platform::kPicCommandPort, platform::kPicEoi);
  }
}

// Sends each character once the transmitter is free; a character whose transmitter stays
// busy for kUartWriteReads status reads is skipped.
void UartWrite(const std::string& text) {
  if (Serial.UartBase == 0) return;
  for (char ch : text) {
    for (int reads = 1;; ++reads) {
      bool empty = Reg(kUartLsr) & kLsrThrEmpty;
      if (reads > kUartWriteReads) break;
      if (empty) {
        SetReg(kUartData, static_cast<uint8_t>(ch));
        break;
      }
    }
  }
}

// A character waits in the ring. Finding it empty rearms the wake signal of the waits, and
// the ring is looked at once more so a character stored meanwhile is not missed.
bool UartCharAvailable() {
  if (LoadPos(Serial.RxIn) != Serial.RxOut) return true;
  platform::ClearInterruptWake();
  return LoadPos(Serial.RxIn) != Serial.RxOut;
}

// Takes the next character from the ring, waiting until there is one. With no UART open
// nothing can ever arrive, so it gives 0 at once instead of waiting for good.
uint8_t UartReadChar() {
  while (!UartCharAvailable()) {
    if (Serial.UartBase == 0) return 0;
    platform::IdleNoInput(kReadCharIdleMs);
  }
  uint16_t out = Serial.RxOut;
  uint8_t ch = RxBuffer[out];
  StorePos(Serial.RxOut, NextPos(out));
  return ch;
}

// DCD, bit 7 of the modem status register; false while no UART is open.
bool UartCarrier() { return Serial.UartBase != 0 && (Reg(kUartMsr) & kMsrDcd); }

// Empties the ring. Interrupts are held off meanwhile, so the handler cannot move RxIn
// past the purge and bring purged characters back.
void UartPurgeInput() {
  platform::DisableInterrupts();
  StorePos(Serial.RxIn, Serial.RxOut);
  platform::EnableInterrupts();
}

// Clears DTR in the modem control register (read, modify, write).
void UartLowerDtr() {
  if (Serial.UartBase == 0) return;
  SetReg(kUartMcr, static_cast<uint8_t>(Reg(kUartMcr) & ~kMcrDtr));
}

// Sets DTR in the modem control register (read, modify, write).
void UartRaiseDtr() {
  if (Serial.UartBase == 0) return;
  SetReg(kUartMcr, static_cast<uint8_t>(Reg(kUartMcr) | kMcrDtr));
}

// One character from the receive register into the ring; a full ring gives it up (its
// slot is overwritten by the next one). Then a non-specific end of interrupt.
void ComReceiveInterrupt() {
  uint8_t ch = Reg(kUartData);
  uint16_t in = LoadPos(Serial.RxIn);
  RxBuffer[in] = ch;
  uint16_t next = NextPos(in);
  if (next != LoadPos(Serial.RxOut)) StorePos(Serial.RxIn, next);
  platform::PortOut(platform::kPicCommandPort, platform::kPicEoi);
}

// DoorExit's part: both serial IRQs masked, the UART's interrupts off, the chip drained,
// no UART open and the saved vector back. DTR and RTS stay as they are.
void UartShutdown() {
  if (Serial.UartBase == 0) return;
  platform::DisableInterrupts();
  platform::PortOut(platform::kPicMaskPort, platform::PortIn(platform::kPicMaskPort) | kIrq3And4);
  SetReg(kUartIer, 0);
  UartDrain();
  Serial.UartBase = 0;
  platform::SetIntVec(ComIntVector[Serial.ComPortNumber], Serial.SavedComVector);
  platform::EnableInterrupts();
}

}  // namespace serial
