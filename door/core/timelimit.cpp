#include "door/core/timelimit.h"

#include "door/core/door.h"

namespace door {

TimeLimitState TimeLimit;

void SetTimeLeft(int32_t seconds) {
  ReadClock();
  // Seconds wrap at 32 bits, as the stored moments do.
  uint32_t end = static_cast<uint32_t>(util::DateTimeToSeconds(Door.Now)) + static_cast<uint32_t>(seconds);
  TimeLimit.SessionExpiry = util::SecondsToDateTime(static_cast<int32_t>(end));
}

}  // namespace door
