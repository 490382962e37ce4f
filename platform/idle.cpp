#include "platform/idle.h"

#include <poll.h>
#include <time.h>

#include "platform/clock.h"
#include "platform/console.h"

namespace platform {

IdleState Idle;

namespace {

bool WokeLastBlock(int fd) { return Idle.WokenFd[0] == fd || Idle.WokenFd[1] == fd; }

// Sleeps ms milliseconds; a signal ends the sleep early, like a poll() it interrupts.
void SleepMs(uint16_t ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Blocks until one of the input sources is ready or ms pass. Without any source it
// sleeps only when blindSleep allows it.
void Block(uint16_t ms, bool blindSleep) {
  BeforeWait();
  int sources[2] = {ConInputFd(), Idle.CallerFd};
  if (sources[1] == sources[0]) sources[1] = -1;
  pollfd fds[2];
  nfds_t n = 0;
  bool anySource = false;
  for (int fd : sources) {
    if (fd < 0) continue;
    anySource = true;
    if (WokeLastBlock(fd)) continue;
    fds[n++] = pollfd{fd, POLLIN, 0};
  }
  Idle.WokenFd[0] = Idle.WokenFd[1] = -1;
  if (n == 0) {
    if (anySource || blindSleep) SleepMs(ms);
    return;
  }
  // A signal (terminal resize, hang-up) ends the wait at once, so the program can act on it.
  if (poll(fds, n, ms) <= 0) return;
  int woken = 0;
  for (nfds_t i = 0; i < n; ++i)
    if (fds[i].revents != 0) Idle.WokenFd[woken++] = fds[i].fd;
}

}  // namespace

void SetCallerInputFd(int fd) {
  Idle.CallerFd = fd < 0 ? -1 : fd;
  Idle.WokenFd[0] = Idle.WokenFd[1] = -1;
}

void SetBeforeWaitHook(void (*hook)()) { Idle.BeforeWaitHook = hook; }

void BeforeWait() {
  if (Idle.BeforeWaitHook) Idle.BeforeWaitHook();
}

void IdleNoInput(uint16_t maxMs) {
  if (Idle.EmptyChecks == 0) Idle.EmptySinceMs = MonotonicMillis();
  if (Idle.EmptyChecks < UINT16_MAX) ++Idle.EmptyChecks;
  if (Idle.EmptyChecks <= kIdleSpinChecks) return;
  Block(maxMs, MonotonicMillis() - Idle.EmptySinceMs >= kIdleBlindSpinMs);
}

void IdleInputFound() {
  Idle.EmptyChecks = 0;
  Idle.WokenFd[0] = Idle.WokenFd[1] = -1;
}

void IdleWait(uint16_t ms) {
  Block(ms, true);
  Idle.EmptyChecks = 0;
}

}  // namespace platform
