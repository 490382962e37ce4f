// Waiting in tests for something another thread or process does.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/clock.h"

namespace testsupport {

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to ms for a condition; false when it never came true.
template <typename F>
bool WaitFor(F condition, int ms = 2000) {
  int64_t end = platform::MonotonicMillis() + ms;
  while (!condition()) {
    if (platform::MonotonicMillis() >= end) return false;
    SleepMs(2);
  }
  return true;
}

}  // namespace testsupport
