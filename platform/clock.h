// The system clock: date and time of day always from one instant.
#pragma once
#include <cstdint>

namespace platform {

struct ClockReading {
  uint16_t Year, Month, Day, Hour, Min, Sec, Hundredths;
};

// Local date and time of one clock reading, so the two never straddle midnight.
ClockReading ReadSystemClock();

// Milliseconds from an arbitrary fixed point, never going back; for waits and time-outs.
int64_t MonotonicMillis();

// Test hook: a function that supplies the readings instead of the system clock (nullptr: the system clock).
using ClockSource = ClockReading (*)();
void SetClockSource(ClockSource source);
// Test hook beside it: a function that supplies MonotonicMillis (nullptr: the system's
// monotonic clock), so that waits and time-outs can run on a test's virtual time.
using MonotonicSource = int64_t (*)();
void SetMonotonicSource(MonotonicSource source);

}  // namespace platform
