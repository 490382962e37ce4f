// Hang-up and termination requests from the system, noticed by the program's own flow, and
// the door's service that long platform waits call so such a request ends them at once.
#pragma once
#include <termios.h>

#include <string>

namespace platform {

// Catches SIGHUP, SIGTERM and every other signal whose default would end the process
// without its exit steps (SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
// SIGVTALRM); the handlers only remember the signal, so the program can end through its
// exit steps from a safe place. SIGPIPE is ignored: a write to a gone peer fails instead.
void InstallTerminationSignals();
// The signal that asked the program to end (SIGHUP outranks the others), or 0.
int PendingTermination();
// A descriptor that turns readable when an ending signal arrives, for waits that block in
// poll(): a signal that comes just before the poll begins still ends it at once. -1 before
// InstallTerminationSignals.
int TerminationWakeFd();
// Empties that descriptor once a wait has woken on it: one wake-up per signal.
void DrainTerminationWake();
// The signal's name as the system writes it (SIGTERM, SIGUSR1, ...).
std::string SignalName(int sig);
// Test hook: as if the signal had arrived (0 forgets any).
void SetPendingTermination(int sig);

// A terminal the program has changed (the caller's pseudo-terminal in raw mode) gets these
// settings back if the program dies of a crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT), before the signal's default action; at most two at a time.
void RestoreTerminalOnCrash(int fd, const termios& saved);
// The terminal has its settings back; a crash leaves it alone.
void ForgetTerminalOnCrash(int fd);

// What a platform wait that may last long (a record lock, a caller who stopped reading)
// calls between its tries: the door acts on hang-up, termination and the time limit there,
// and may end the program. Installed once by the door; none in a bare platform test.
using WaitService = void (*)();
void SetWaitService(WaitService service);
// Calls the door's service; false (and nothing done) when there is none, while it already
// runs (its own output waits inside it) or once the program is ending.
bool ServeWait();

}  // namespace platform
