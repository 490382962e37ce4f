// The serial line's state, shared by the serial interface and the two drivers behind it.
#pragma once
#include <atomic>
#include <cstdint>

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
  // The receive ring's (RxBuffer's) two positions, each written by one side: RxIn by the receive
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
// The own UART's receive ring. Apart from SerialState: a node on a FOSSIL or telnet line
// never uses it, and inside the state its 2 KiB would spread the state such a node does use
// over one more page.
extern uint8_t RxBuffer[kRxBufferSize];

// A single atomic read of a ring position; it also makes the ring bytes stored before
// the position was last written visible.
inline uint16_t LoadPos(uint16_t& pos) { return std::atomic_ref<uint16_t>(pos).load(std::memory_order_acquire); }
// A single atomic store of a ring position, publishing the ring bytes written before it.
inline void StorePos(uint16_t& pos, uint16_t value) {
  std::atomic_ref<uint16_t>(pos).store(value, std::memory_order_release);
}

}  // namespace serial
