#include "platform/signals.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/runstate.h"

namespace platform {

namespace {

struct CrashTerminal {
  volatile sig_atomic_t Fd = -1;
  termios Saved{};
};

struct SignalState {
  volatile sig_atomic_t Pending = 0;
  WaitService Service = nullptr;
  bool Serving = false;
  CrashTerminal Terminals[2];
  struct sigaction Previous[5] = {};  // what each crash signal did before ours
  bool CrashHooked = false;
  int Wake[2] = {-1, -1};  // written by the handlers, read end watched by waits
};
SignalState Signals;

constexpr int kEndingSignals[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT,  SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM};

constexpr int kCrashSignals[5] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Gives the registered terminals back (tcsetattr is async-signal-safe), then lets what was
// there before handle the crash: the sysop console's own restore, or the default action.
void OnCrash(int sig) {
  // Last registered first: two descriptors of one terminal give it back as found first.
  for (int i = 1; i >= 0; --i)
    if (Signals.Terminals[i].Fd >= 0) tcsetattr(Signals.Terminals[i].Fd, TCSANOW, &Signals.Terminals[i].Saved);
  for (int i = 0; i < 5; ++i) {
    if (kCrashSignals[i] != sig) continue;
    const struct sigaction& before = Signals.Previous[i];
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
        before.sa_handler != OnCrash) {
      before.sa_handler(sig);
      return;
    }
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);  // blocked while this handler runs; delivered with the default action on return
}

// Hooks the crash signals once, keeping what each did before.
void HookCrashSignals() {
  if (Signals.CrashHooked) return;
  Signals.CrashHooked = true;
  struct sigaction sa {};
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  for (int i = 0; i < 5; ++i) sigaction(kCrashSignals[i], &sa, &Signals.Previous[i]);
}

void Remember(int sig) {
  // A hang-up outranks a termination request: the line is gone either way.
  if (Signals.Pending != SIGHUP) Signals.Pending = sig;
  if (Signals.Wake[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    (void)!write(Signals.Wake[1], &byte, 1);  // a full pipe is awake already
    errno = saved;
  }
}

}  // namespace

void DrainTerminationWake() {
  char buf[64];
  if (Signals.Wake[0] >= 0)
    while (read(Signals.Wake[0], buf, sizeof buf) > 0) {
    }
}

void InstallTerminationSignals() {
  if (Signals.Wake[0] < 0 && pipe2(Signals.Wake, O_CLOEXEC | O_NONBLOCK) != 0) Signals.Wake[0] = Signals.Wake[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = Remember;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked wait returns so the flag is seen at once
  for (int sig : kEndingSignals) sigaction(sig, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int PendingTermination() { return Signals.Pending; }

int TerminationWakeFd() { return Signals.Wake[0]; }

void RestoreTerminalOnCrash(int fd, const termios& saved) {
  HookCrashSignals();
  for (CrashTerminal& t : Signals.Terminals) {
    if (t.Fd >= 0 && t.Fd != fd) continue;
    t.Fd = -1;  // not used by the handler while the settings change
    t.Saved = saved;
    t.Fd = fd;
    return;
  }
}

void ForgetTerminalOnCrash(int fd) {
  for (CrashTerminal& t : Signals.Terminals)
    if (t.Fd == fd) t.Fd = -1;
}

std::string SignalName(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

void SetPendingTermination(int sig) {
  Signals.Pending = sig;
  if (sig == 0) DrainTerminationWake();
}

void SetWaitService(WaitService service) { Signals.Service = service; }

bool ServeWait() {
  if (!Signals.Service || Signals.Serving || Runtime.Ending) return false;
  Signals.Serving = true;
  // The service may end the program; the exit steps then run with Ending set, so the
  // flag left standing here never matters.
  Signals.Service();
  Signals.Serving = false;
  return true;
}

}  // namespace platform
