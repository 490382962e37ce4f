#include "door/serial/com.h"

#include <algorithm>

#include "door/core/door.h"
#include "door/serial/callerline.h"
#include "door/serial/charset.h"
#include "door/serial/fossil_driver.h"
#include "door/serial/uart_driver.h"
#include "platform/bios.h"
#include "platform/fossil.h"
#include "platform/uart.h"

namespace serial {

namespace {
const ComBackend* g_backend = nullptr;

// The FOSSIL driver serves this run.
bool Fossil() { return door::Door.UseFossil; }

// Whether the driver has a byte from the caller.
bool RawCharAvailable() {
  if (g_backend) return g_backend->CharAvailable();
  return Fossil() ? FossilCharAvailable() : UartCharAvailable();
}

// The driver's next byte from the caller, waiting for one.
uint8_t RawReadChar() {
  if (!g_backend && Fossil()) return FossilReadChar();
  ++Serial.SingleReads;
  return g_backend ? g_backend->ReadChar() : UartReadChar();
}
// Bytes to the caller as they are, through the driver in use.
void SendBytes(const std::string& bytes) {
  if (g_backend) {
    g_backend->Write(bytes);
    return;
  }
  if (Fossil())
    FossilWrite(bytes);
  else
    UartWrite(bytes);
}

// One character as a text of its own, out of line, so ComWriteChar builds none itself.
[[gnu::noinline]] void ComWriteText(uint8_t ch) { ComWrite(std::string(1, static_cast<char>(ch))); }
}  // namespace

// Tests install a recording driver for the data operations; nullptr gives the real ones back.
void SetComBackend(const ComBackend* backend) { g_backend = backend; }

// Whether the port can be used: the FOSSIL's answer, or the BIOS port table.
bool ComPortExists(uint16_t port) { return Fossil() ? FossilPortExists(port) : UartPortExists(port); }

std::string ComPortProblem(uint16_t port) {
  if (Fossil()) return "the caller's line GORBLY_FOSSIL names has no port " + std::to_string(port);
  return platform::UartPortProblem(static_cast<int16_t>(port));
}

// Opens the line at this speed and framing.
void ComSetLine(uint16_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
  if (Fossil())
    FossilSetLine(port, speed, dataBits, parity, stopBits);
  else
    UartOpen(port, speed, dataBits, parity, stopBits);
}

// Sends a text to the caller, in the caller's character set.
void ComWrite(const std::string& text) {
  if (Utf8Line()) return SendBytes(Cp437TextToUtf8(text));
  SendBytes(text);
}

// Sends one character to the caller, in the caller's character set: the ComWrite of a
// one-character text without building one on the way to the FOSSIL.
void ComWriteChar(uint8_t ch) {
  if (g_backend || !Fossil() || (ch >= 0x80 && Utf8Line())) return ComWriteText(ch);
  FossilWriteChar(ch);
}

// Whether a received character waits; a UTF-8 caller's character counts once it is whole.
bool ComCharAvailable() {
  if (!Utf8Line()) return RawCharAvailable();
  while (Serial.DecodedChar < 0 && RawCharAvailable()) {
    uint8_t ch = 0;
    if (DecodeUtf8Byte(RawReadChar(), ch)) Serial.DecodedChar = ch;
  }
  return Serial.DecodedChar >= 0;
}

bool ComInputBuffered() {
  if (g_backend) return false;
  if (Serial.DecodedChar >= 0) return true;
  return Fossil() ? platform::Fossil.RxCount > 0 : LoadPos(Serial.RxIn) != Serial.RxOut;
}

// The next received character, waiting for one.
uint8_t ComReadChar() {
  if (!Utf8Line()) return RawReadChar();
  while (Serial.DecodedChar < 0) {
    uint8_t ch = 0;
    if (DecodeUtf8Byte(RawReadChar(), ch)) Serial.DecodedChar = ch;
  }
  const auto ch = static_cast<uint8_t>(Serial.DecodedChar);
  Serial.DecodedChar = -1;
  return ch;
}

size_t ComReadAvailable(uint8_t* into, size_t max) {
  if (g_backend || !Fossil()) {
    if (max == 0 || !ComCharAvailable()) return 0;
    into[0] = ComReadChar();
    return 1;
  }
  size_t n = 0;
  if (Serial.DecodedChar >= 0 && max > 0) {
    into[n++] = static_cast<uint8_t>(Serial.DecodedChar);
    Serial.DecodedChar = -1;
  }
  if (!Utf8Line()) return n + FossilReadBlock(into + n, max - n);
  // A UTF-8 character comes from one byte or more, so the raw block fits the room left.
  uint8_t raw[kComReadBlock];
  const size_t got = FossilReadBlock(raw, std::min(max - n, sizeof raw));
  for (size_t i = 0; i < got; ++i) {
    uint8_t ch = 0;
    if (DecodeUtf8Byte(raw[i], ch)) into[n++] = ch;
  }
  return n;
}

// Whether the caller is still connected.
bool CarrierDetect() {
  if (g_backend) return g_backend->CarrierDetect();
  return Fossil() ? FossilCarrier() : UartCarrier();
}

uint64_t ComReadBurst() { return !g_backend && Fossil() ? platform::Fossil.Reads : Serial.SingleReads; }

// Throws away what was received and not yet read.
void ComPurgeInput() {
  Serial.DecodedChar = -1;
  ResetUtf8Decoder();
  if (g_backend) {
    g_backend->PurgeInput();
    return;
  }
  if (Fossil())
    FossilPurgeInput();
  else
    UartPurgeInput();
}

// Waits until everything sent has gone out; the own driver sends synchronously.
void ComFlushOutput() {
  if (g_backend) {
    g_backend->FlushOutput();
    return;
  }
  if (Fossil()) FossilFlushOutput();
}

// The FOSSIL's channel tells of a hang-up; a serial line's carrier is a modem line.
int HangUpWatchFd() { return Fossil() ? platform::FossilWatchFd() : -1; }

// DTR down.
void LowerDtr() {
  if (Fossil())
    FossilLowerDtr();
  else
    UartLowerDtr();
}

// DTR up.
void RaiseDtr() {
  if (Fossil())
    FossilRaiseDtr();
  else
    UartRaiseDtr();
}

// DoorInit's part: the BIOS port table, an empty ring, no UART open.
void SerialInitState() {
  for (int i = 0; i < 4; ++i) Serial.BiosComBases[i] = platform::Bios.ComBase[i];
  StorePos(Serial.RxIn, 0);
  StorePos(Serial.RxOut, 0);
  Serial.UartBase = 0;
  ServeNamedLines();
}

}  // namespace serial
