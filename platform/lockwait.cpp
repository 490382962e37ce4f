#include "platform/lockwait.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/runstate.h"
#include "platform/settings.h"
#include "platform/signals.h"

namespace platform {

namespace {

// One request in flight at a time: the program's thread waits for one lock at a time, and a
// nested wait (the exit steps' save) takes the request over.
struct Request {
  int Fd = -1;
  short Type = 0;
  pthread_t Thread{};
  bool Running = false;       // a helper exists and has not been joined
  std::atomic<bool> Cancel{false};
  std::atomic<bool> Done{false};
  int Result = 0;             // errno of the request, 0 when granted; read once Done
  int DoneFd = -1;            // eventfd the helper signals when it is done
};

struct LockWaitState {
  Request Req;
  int64_t TimeoutMs = 0;  // 0: not read yet
  int64_t TestTimeoutMs = 0;
  LineWatchSource Line = nullptr;
  volatile sig_atomic_t HungUp = 0;
  bool CancelSignalReady = false;
  int TakenOverResult = 0;  // how the last request ended, for a wait whose request was taken over
};
LockWaitState g;

// The signal that cuts a helper's blocked request short; its handler does nothing, and no
// SA_RESTART, so the request returns EINTR.
int CancelSignal() { return SIGRTMIN; }
void OnCancel(int) {}

bool PrepareCancelSignal() {
  if (g.CancelSignalReady) return true;
  struct sigaction sa {};
  sa.sa_handler = OnCancel;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  g.CancelSignalReady = sigaction(CancelSignal(), &sa, nullptr) == 0;
  return g.CancelSignalReady;
}

// Sleeps ms; the cancel signal ends it early.
void PauseMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

void* HelperMain(void*) {
  // Only the cancel signal reaches this thread: every ending signal goes to the program's own.
  sigset_t mask;
  sigfillset(&mask);
  sigdelset(&mask, CancelSignal());
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  Request& r = g.Req;
  int result = 0;
  for (;;) {
    if (r.Cancel.load()) {
      result = EINTR;
      break;
    }
    struct flock lock {};
    lock.l_type = r.Type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end of the file, however far it grows
    if (fcntl(r.Fd, F_SETLKW, &lock) == 0) break;
    if (errno == EINTR) continue;  // cancelled: seen at the loop's top
    // Waiting could deadlock with another process: its own wait may end it soon.
    if (errno == EDEADLK) {
      PauseMs(300);
      continue;
    }
    result = errno;
    break;
  }
  r.Result = result;
  r.Done.store(true);
  const uint64_t one = 1;
  (void)!write(r.DoneFd, &one, sizeof one);
  return nullptr;
}

// Starts the helper's request; false where no thread can be had.
bool Start(int fd, short type) {
  Request& r = g.Req;
  if (!PrepareCancelSignal()) return false;
  if (r.DoneFd < 0) r.DoneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (r.DoneFd < 0) return false;
  uint64_t drained = 0;
  (void)!read(r.DoneFd, &drained, sizeof drained);
  r.Fd = fd;
  r.Type = type;
  r.Cancel.store(false);
  r.Done.store(false);
  r.Result = 0;
  // Created with every signal blocked, so none lands in the helper before it sets its mask.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  r.Running = pthread_create(&r.Thread, nullptr, HelperMain, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return r.Running;
}

// Waits for a done helper and forgets it; its result.
int Finish() {
  Request& r = g.Req;
  pthread_join(r.Thread, nullptr);
  r.Running = false;
  uint64_t drained = 0;
  (void)!read(r.DoneFd, &drained, sizeof drained);
  g.TakenOverResult = r.Result;
  return r.Result;
}

// Takes the request back: signals the helper until it has left its wait. A lock granted in
// that moment is given back, as the caller of the wait takes it for not had.
void Cancel() {
  Request& r = g.Req;
  if (!r.Running) return;
  r.Cancel.store(true);
  while (!r.Done.load()) {
    pthread_kill(r.Thread, CancelSignal());
    pollfd p{r.DoneFd, POLLIN, 0};
    poll(&p, 1, 10);
  }
  if (Finish() == 0) {
    g.TakenOverResult = ETIMEDOUT;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    fcntl(r.Fd, F_SETLK, &lock);
  }
}

// A wait without a helper thread: tries again every 300 ms until the deadline.
int WaitByTrying(int fd, short type, int64_t deadline) {
  for (;;) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) == 0) return 0;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return errno;
    const int64_t left = deadline - MonotonicMillis();
    if (left <= 0) return ETIMEDOUT;
    ServeWait();
    BeforeWait();
    PauseMs(static_cast<long>(std::min<int64_t>(left, 300)));
  }
}

}  // namespace

int64_t LockTimeoutMs() {
  if (g.TestTimeoutMs > 0) return g.TestTimeoutMs;
  if (g.TimeoutMs == 0) {
    g.TimeoutMs = kLockTimeoutMs;
    if (const std::string& value = Settings.LockTimeoutMs; !value.empty()) {
      char* end = nullptr;
      const long long ms = std::strtoll(value.c_str(), &end, 10);
      if (end && *end == '\0' && ms > 0) g.TimeoutMs = ms;
    }
  }
  return g.TimeoutMs;
}

void SetLockTimeoutMs(int64_t ms) { g.TestTimeoutMs = ms; }

void SetLineWatch(LineWatchSource source) { g.Line = source; }

void NoteHangUp() { g.HungUp = 1; }

bool EndingUrgently() { return g.HungUp != 0 || PendingTermination() != 0; }

int WaitForRecordLock(int fd, short type) {
  int64_t deadline = MonotonicMillis() + LockTimeoutMs();
  bool bounded = false;
  Request& r = g.Req;
  // The exit steps' save may come here while the wait it interrupted still has its request
  // queued: the same request goes on, keeping its place.
  if (r.Running && (r.Fd != fd || r.Type != type)) Cancel();
  if (!r.Running && !Start(fd, type)) return WaitByTrying(fd, type, deadline);
  bool watchLine = true;
  BeforeWait();
  for (;;) {
    int64_t now = MonotonicMillis();
    if (!bounded && EndingUrgently()) {
      bounded = true;
      deadline = std::min(deadline, now + kEndingLockWaitMs);
    }
    if (r.Done.load()) return Finish();
    if (now >= deadline) {
      Cancel();
      return ETIMEDOUT;
    }
    // A line that has ended keeps reporting it: watched only while the door can act on it.
    LineWatch line;
    if (g.Line && !Runtime.Ending && watchLine) line = g.Line();
    const int64_t slice = line.LookOften ? kLockCarrierLookMs : kLockServeMs;
    pollfd p[3] = {{r.DoneFd, POLLIN, 0}, {TerminationWakeFd(), POLLIN, 0}, {line.Fd, POLLRDHUP, 0}};
    const int ready = poll(p, 3, static_cast<int>(std::min(slice, deadline - now)));
    if (ready > 0 && p[0].revents != 0) continue;
    // A signal that interrupted the poll has left its byte in the wake-up pipe as well.
    if (ready < 0 || (ready > 0 && p[1].revents != 0)) DrainTerminationWake();
    // The line's end, if the door does not take it for one, is not watched again.
    if (ready > 0 && p[2].revents != 0) watchLine = false;
    // The service may end the program; its exit steps then come back here, and a wait
    // there that took the request over has finished it.
    ServeWait();
    if (!r.Running) return g.TakenOverResult;
    BeforeWait();
  }
}

}  // namespace platform
