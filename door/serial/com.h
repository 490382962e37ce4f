// The serial interface the rest of the kit uses; behind it the FOSSIL or the own UART driver.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/serial/fossil_driver.h"
#include "door/serial/serialstate.h"
#include "door/serial/uart_driver.h"

namespace serial {

bool ComPortExists(uint16_t port);
// Why ComPortExists said no: the device and the system's reason, for the sysop.
std::string ComPortProblem(uint16_t port);
void ComSetLine(uint16_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
void ComWrite(const std::string& text);
// The same for one character.
void ComWriteChar(uint8_t ch);
bool ComCharAvailable();
// Whether characters taken from the line wait to be read, without looking at the line.
bool ComInputBuffered();
uint8_t ComReadChar();
// What the caller has sent, up to max characters (at least 1), without waiting. The FOSSIL
// hands over its buffer in one call; the other drivers give one character a call, each its
// own read.
size_t ComReadAvailable(uint8_t* into, size_t max);
// The most ComReadAvailable takes from a UTF-8 caller's line in one call.
constexpr size_t kComReadBlock = 64;
bool CarrierDetect();
// The burst the last character read came in: characters the caller's line delivered in one
// read share it, so what answers a burst (a bell) can be given once for all of them.
uint64_t ComReadBurst();
void ComPurgeInput();
void ComFlushOutput();
void LowerDtr();
void RaiseDtr();

// The descriptor that reports the caller hanging up, for pauses that must notice it at once;
// -1 when the line gives no such event (the own UART: its carrier must be looked at).
int HangUpWatchFd();

// DoorInit's part: port table from the BIOS data area, an empty ring, no UART open.
void SerialInitState();

// Tests put a recording driver here; nullptr gives the real drivers back.
struct ComBackend {
  void (*Write)(const std::string& text);
  bool (*CharAvailable)();
  uint8_t (*ReadChar)();
  bool (*CarrierDetect)();
  void (*PurgeInput)();
  void (*FlushOutput)();
};
void SetComBackend(const ComBackend* backend);

}  // namespace serial
