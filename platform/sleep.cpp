#include "platform/sleep.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include "platform/signals.h"

namespace platform {

// Blocks every signal while it looks for a pending end, then lets them in only inside
// ppoll, so a signal that comes in between still cuts the sleep short.
bool SleepWatching(int fd, int64_t ms) {
  if (ms <= 0) return false;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  bool woken = false;
  if (PendingTermination() == 0) {
    // No POLLIN: keys the caller types during the pause wait for the next read, and must
    // not wake the sleep over and over.
    pollfd p{fd, POLLRDHUP, 0};
    timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    int r = ppoll(&p, fd >= 0 ? 1 : 0, &limit, &old);
    woken = r > 0;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return woken;
}

}  // namespace platform
