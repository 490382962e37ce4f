#include "platform/idle.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/sleep.h"

namespace platform {

IdleState Idle;

namespace {

bool WokeLastBlock(int fd) { return Idle.WokenFd[0] == fd || Idle.WokenFd[1] == fd || Idle.WokenFd[2] == fd; }

void ForgetWoken() { Idle.WokenFd[0] = Idle.WokenFd[1] = Idle.WokenFd[2] = -1; }

// A wait or an empty check begins: what the last block or read found empty holds no more.
void ForgetEmptyWords() {
  Idle.CallerEmptyAtMs = -1;
  Idle.CallerDrainedAtMs = -1;
  ConTerminalEmpty(false);
}

// One more empty check in a row, counted from the time of the first.
void CountEmptyCheck() {
  ForgetEmptyWords();
  if (Idle.EmptyChecks == 0) Idle.EmptySinceMs = MonotonicMillis();
  if (Idle.EmptyChecks < UINT16_MAX) ++Idle.EmptyChecks;
}

// Sleeps ms milliseconds; a signal ends the sleep early, like a poll() it interrupts.
void SleepMs(uint16_t ms) {
  if (SleepOnHook(ms)) return;
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Blocks until one of the input sources is ready or ms pass, never past the moment a key
// the sysop's terminal has begun must be settled. Without any source it sleeps only when
// blindSleep allows it.
void Block(uint16_t ms, bool blindSleep) {
  BeforeWait();
  const int settle = ConInputSettleMs();
  if (settle >= 0 && settle < ms) ms = static_cast<uint16_t>(settle);
  const int console = ConInputFd();
  int sources[3] = {console, Idle.CallerFd, Idle.NoticeFd};
  if (sources[1] == sources[0]) sources[1] = -1;
  pollfd fds[4];
  nfds_t n = 0;
  bool anySource = false, sittingOut = false;
  for (int fd : sources) {
    if (fd < 0) continue;
    anySource = true;
    if (WokeLastBlock(fd)) {
      sittingOut = true;
      continue;
    }
    // A caller's socket tells of a hang-up behind the keys it brings (POLLRDHUP).
    fds[n++] = pollfd{fd, static_cast<short>(fd == Idle.CallerFd ? POLLIN | POLLRDHUP : POLLIN), 0};
  }
  ForgetWoken();
  Idle.CallerWokeOpen = false;
  ConTerminalEmpty(false);
  // A source left out of this block may have input any moment: it is looked at again soon.
  if ((sittingOut || n == 0) && ms > kIdleBlindSliceMs) ms = kIdleBlindSliceMs;
  // The console's own timers: a note to take off, or a terminal that has not taken the last
  // frame, tried again soon so the screen is drawn once it drains (not by POLLOUT: a full
  // pseudo-terminal reports room it cannot take a write into, and nothing wakes a wait when
  // its reader catches up).
  const int due = ConWakeInMs();
  if (due >= 0 && ms > due) ms = static_cast<uint16_t>(due);
  const nfds_t inputs = n;
  if (n == 0) {
    if (anySource || blindSleep) SleepMs(ms);
    return;
  }
  // A signal (terminal resize, hang-up) ends the wait at once, so the program can act on
  // it; an ending signal that came just before the poll began ends it through its wake-up
  // descriptor, which is emptied again: one wake-up per signal, as an interrupted poll gives.
  const int wake = TerminationWakeFd();
  if (wake >= 0) fds[n] = pollfd{wake, POLLIN, 0};
  const int ready = poll(fds, wake >= 0 ? n + 1 : n, ms);
  if (wake >= 0 && ready > 0 && fds[n].revents != 0) DrainTerminationWake();
  if (ready < 0) return;
  bool callerWatched = false, callerReady = false, consoleEmpty = false;
  int woken = 0;
  for (nfds_t i = 0; i < inputs; ++i) {
    const bool isCaller = fds[i].fd == Idle.CallerFd;
    callerWatched |= isCaller;
    if (fds[i].revents == 0) {
      consoleEmpty |= fds[i].fd == console && !isCaller;
      continue;
    }
    // The sysop's window closed: a hung-up terminal stays readable and never gives a key.
    if (fds[i].fd == console && !isCaller && (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))) ConsoleHungUp();
    Idle.WokenFd[woken++] = fds[i].fd;
    callerReady |= isCaller;
    if (isCaller) Idle.CallerWokeOpen = fds[i].revents == POLLIN;
    Idle.NoticeWoke |= fds[i].fd == Idle.NoticeFd;
  }
  if (consoleEmpty) ConTerminalEmpty(true);
  if (callerReady) Idle.CallerEmptyAtMs = -1;
  else if (callerWatched) Idle.CallerEmptyAtMs = MonotonicMillis();
}

}  // namespace

void SetCallerInputFd(int fd) {
  Idle.CallerFd = fd < 0 ? -1 : fd;
  Idle.CallerEmptyAtMs = -1;
  Idle.CallerDrainedAtMs = -1;
  Idle.CallerWokeOpen = false;
  ForgetWoken();
}

void SetNoticeFd(int fd) {
  Idle.NoticeFd = fd < 0 ? -1 : fd;
  Idle.NoticeWoke = false;
}

bool IdleNoticeWoke() { return Idle.NoticeWoke; }

void IdleNoticeTaken() {
  Idle.NoticeWoke = false;
  ForgetWoken();
}

void SetBeforeWaitHook(void (*hook)()) { Idle.BeforeWaitHook = hook; }

void BeforeWait() {
  if (Idle.BeforeWaitHook) Idle.BeforeWaitHook();
}

void ConTone(uint16_t hz, uint16_t ms) {
  (void)hz;
  ConBell();
  ConDelay(ms);
}

void ConDelay(uint16_t ms) {
  BeforeWait();
  ConRefresh();
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void IdleNoInput(uint16_t maxMs) {
  CountEmptyCheck();
  if (Idle.EmptyChecks <= kIdleSpinChecks) return;
  Block(maxMs, MonotonicMillis() - Idle.EmptySinceMs >= kIdleBlindSpinMs);
}

void IdleAwaitInput(uint16_t maxMs) {
  CountEmptyCheck();
  Block(maxMs, MonotonicMillis() - Idle.EmptySinceMs >= kIdleBlindSpinMs);
}

bool IdleCallerKnownEmpty() {
  if (Idle.CallerEmptyAtMs < 0 && Idle.CallerDrainedAtMs < 0) return false;
  const int64_t now = MonotonicMillis();
  return (Idle.CallerEmptyAtMs >= 0 && now - Idle.CallerEmptyAtMs < kIdleEmptyWordMs) ||
         (Idle.CallerDrainedAtMs >= 0 && now - Idle.CallerDrainedAtMs < kIdleEmptyWordMs);
}

void IdleCallerDrained() { Idle.CallerDrainedAtMs = MonotonicMillis(); }

bool IdleTakeCallerWokeOpen() {
  const bool open = Idle.CallerWokeOpen;
  Idle.CallerWokeOpen = false;
  return open;
}

void IdleInputFound() {
  Idle.CallerEmptyAtMs = -1;
  Idle.EmptyChecks = 0;
  ForgetWoken();
}

void IdleWait(uint16_t ms) {
  ForgetEmptyWords();
  Block(ms, true);
  Idle.EmptyChecks = 0;
}

}  // namespace platform
