#include "platform/clock.h"

#include <ctime>

namespace platform {

namespace {
ClockSource g_source = nullptr;
MonotonicSource g_monotonic = nullptr;
}

ClockReading ReadSystemClock() {
  if (g_source) return g_source();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The key loops read the clock for every key: the local time of a second is worked out
  // once (the time zone rules cost far more than the clock itself).
  thread_local time_t lastSecs = -1;
  thread_local ClockReading last{};
  if (ts.tv_sec != lastSecs) {
    time_t secs = ts.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    last = ClockReading{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                        static_cast<uint16_t>(local.tm_mday),        static_cast<uint16_t>(local.tm_hour),
                        static_cast<uint16_t>(local.tm_min),         static_cast<uint16_t>(local.tm_sec),
                        0};
    lastSecs = ts.tv_sec;
  }
  ClockReading now = last;
  now.Hundredths = static_cast<uint16_t>(ts.tv_nsec / 10000000);
  return now;
}

int64_t MonotonicMillis() {
  if (g_monotonic) return g_monotonic();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SetClockSource(ClockSource source) { g_source = source; }

void SetMonotonicSource(MonotonicSource source) { g_monotonic = source; }

}  // namespace platform
