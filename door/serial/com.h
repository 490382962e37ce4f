// The serial interface the rest of the kit uses; behind it the FOSSIL or the own UART driver.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/uart.h"

namespace serial {

constexpr uint16_t kRxBufferSize = 2048;

struct SerialState {
  uint16_t ComPortNumber = 0;  // 1-based port in use, shown in the carrier-loss message
  uint16_t FossilPort = 0;     // ComPortNumber - 1, handed to the FOSSIL; 0 before ComSetLine
  bool LineOpen = false;       // ComSetLine ran: a port is in use
  uint16_t BiosComBases[4] = {0, 0, 0, 0};
  uint16_t UartBase = 0;  // 0 while no UART is open
  platform::InterruptHandler SavedComVector = nullptr;  // the vector UartOpen replaced
  uint8_t RxBuffer[kRxBufferSize] = {};
  // The receive ring's two positions, each written by one side: RxIn by the receive
  // interrupt (and ComPurgeInput), RxOut by the main flow. Read and written only through
  // LoadPos and StorePos, which make each a single atomic 16-bit access.
  uint16_t RxIn = 0;
  uint16_t RxOut = 0;
  int DecodedChar = -1;  // a UTF-8 caller's character decoded ahead by ComCharAvailable, -1 none
  // Characters taken from a driver that gives them one at a time (the own UART, a test's):
  // each is a burst of its own.
  uint64_t SingleReads = 0;
};
extern SerialState Serial;

// A single atomic read of a ring position; it also makes the ring bytes stored before
// the position was last written visible.
inline uint16_t LoadPos(uint16_t& pos) { return std::atomic_ref<uint16_t>(pos).load(std::memory_order_acquire); }
// A single atomic store of a ring position, publishing the ring bytes written before it.
inline void StorePos(uint16_t& pos, uint16_t value) {
  std::atomic_ref<uint16_t>(pos).store(value, std::memory_order_release);
}

bool ComPortExists(uint16_t port);
// Why ComPortExists said no: the device and the system's reason, for the sysop.
std::string ComPortProblem(uint16_t port);
void ComSetLine(uint16_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
void ComWrite(const std::string& text);
// The same for one character.
void ComWriteChar(uint8_t ch);
bool ComCharAvailable();
uint8_t ComReadChar();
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

// FOSSIL presence test of DoorInit.
bool FossilDetect();
// DoorInit's part: port table from the BIOS data area, an empty ring, no UART open.
void SerialInitState();
// DoorExit's part: masks IRQ3 and IRQ4, turns the UART's interrupts off, drains it and
// puts the saved vector back; nothing when no UART is open.
void UartShutdown();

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
