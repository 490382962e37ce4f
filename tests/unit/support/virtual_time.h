// Virtual time for unit tests: while one of these lives, MonotonicMillis is a counter that
// only a sleep moves on, and a sleep moves it by its length at once. Tests of pauses and
// time-outs then check what happens after a wait without spending it.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "platform/sleep.h"

namespace testsupport {

class VirtualTime {
 public:
  VirtualTime() {
    Now() = 1000000;
    Slept() = 0;
    platform::SetMonotonicSource([] { return Now(); });
    platform::SetSleepHook([](int, int64_t ms) {
      Now() += ms;
      Slept() += ms;
      return false;
    });
  }
  ~VirtualTime() {
    platform::SetSleepHook(nullptr);
    platform::SetMonotonicSource(nullptr);
  }
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  // Milliseconds slept on virtual time since this began.
  static int64_t SleptMs() { return Slept(); }

 private:
  static int64_t& Now() {
    static int64_t now = 0;
    return now;
  }
  static int64_t& Slept() {
    static int64_t slept = 0;
    return slept;
  }
};

}  // namespace testsupport
