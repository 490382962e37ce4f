// Sleeping for a scene's pause while still hearing the end of the call: a termination
// signal or the caller's line reporting a hang-up wakes the sleep at once.
#pragma once
#include <cstdint>

namespace platform {

// Sleeps up to ms milliseconds. Returns early, with no signal lost between the check and
// the sleep, when a termination signal is pending or arrives, or when fd (-1: none) reports
// a hang-up, an error or its peer's end. True when fd woke it.
bool SleepWatching(int fd, int64_t ms);

// Test hook: a function that sleeps instead (nullptr: the real sleep), given the same fd and
// ms once no termination is pending; together with SetMonotonicSource it lets a test's
// pauses take no real time.
using SleepHook = bool (*)(int fd, int64_t ms);
void SetSleepHook(SleepHook hook);

// For a plain sleep elsewhere (the idle wait with nothing to watch): true when a test's hook
// took the sleep, so the caller sleeps no more.
bool SleepOnHook(int64_t ms);

}  // namespace platform
