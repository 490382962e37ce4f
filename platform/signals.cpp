#include "platform/signals.h"

#include <string.h>

#include <csignal>

#include "platform/runtime.h"

namespace platform {

namespace {

struct SignalState {
  volatile sig_atomic_t Pending = 0;
  WaitService Service = nullptr;
  bool Serving = false;
};
SignalState Signals;

constexpr int kEndingSignals[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT,  SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM};

void Remember(int sig) {
  // A hang-up outranks a termination request: the line is gone either way.
  if (Signals.Pending != SIGHUP) Signals.Pending = sig;
}

}  // namespace

void InstallTerminationSignals() {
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

std::string SignalName(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

void SetPendingTermination(int sig) { Signals.Pending = sig; }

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
