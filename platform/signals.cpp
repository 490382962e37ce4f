#include "platform/signals.h"

#include <csignal>

namespace platform {

namespace {
volatile sig_atomic_t g_pending = 0;

void Remember(int sig) {
  // A hang-up outranks a termination request: the line is gone either way.
  if (g_pending != SIGHUP) g_pending = sig;
}
}  // namespace

void InstallTerminationSignals() {
  struct sigaction sa {};
  sa.sa_handler = Remember;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked wait returns so the flag is seen at once
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int PendingTermination() { return g_pending; }

}  // namespace platform
