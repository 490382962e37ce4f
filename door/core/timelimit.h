// The session's time limit and the two exits that end a session from inside the kit.
#pragma once
#include <cstdint>

#include "util/dates.h"

namespace door {

struct TimeLimitState {
  util::DateTime SessionExpiry;  // all zero until the first SetTimeLeft
};
extern TimeLimitState TimeLimit;

// The call may last s more seconds from now; replaces any earlier limit.
void SetTimeLeft(int32_t seconds);
// Returns only while time is left; otherwise ends the program through TimeExpiredExit.
void CheckTimeLeft();
[[noreturn]] void TimeExpiredExit();
[[noreturn]] void NoCarrierExit();
// Ends the call through its exit steps when a hang-up (as a lost carrier) or a termination
// signal has come: SIGHUP as a lost carrier (3), every other ending signal as a normal end
// (0). Returns otherwise.
void EndOnTermination();
// Pauses a scene for n seconds; the end of the call still ends it at once.
void DelaySeconds(int32_t n);

// How often a pause looks at a carrier that no event reports (a serial line's DCD).
constexpr int64_t kCarrierLookMs = 50;

}  // namespace door
