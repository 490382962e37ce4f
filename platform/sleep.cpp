#include "platform/sleep.h"

#include <poll.h>

#include <algorithm>
#include <climits>

#include "platform/signals.h"

namespace platform {

namespace {
SleepHook g_sleepHook = nullptr;
}

void SetSleepHook(SleepHook hook) { g_sleepHook = hook; }

bool SleepOnHook(int64_t ms) {
  if (!g_sleepHook) return false;
  if (ms > 0) g_sleepHook(-1, ms);
  return true;
}

// A signal that comes between the check and the poll still cuts the sleep short: its
// handler has made the wake-up descriptor readable.
bool SleepWatching(int fd, int64_t ms) {
  if (ms <= 0 || PendingTermination() != 0) return false;
  if (g_sleepHook) return g_sleepHook(fd, ms);
  // No POLLIN on the line: keys the caller types during the pause wait for the next read,
  // and must not wake the sleep over and over.
  pollfd p[2] = {{fd, POLLRDHUP, 0}, {TerminationWakeFd(), POLLIN, 0}};
  const int r = poll(p, 2, static_cast<int>(std::min<int64_t>(ms, INT_MAX)));
  if (r > 0 && p[1].revents != 0) DrainTerminationWake();
  return r > 0 && p[0].revents != 0;
}

}  // namespace platform
