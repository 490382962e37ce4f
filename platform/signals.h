// Hang-up and termination requests from the system, noticed by the program's own flow.
#pragma once

namespace platform {

// Catches SIGHUP and SIGTERM; the handlers only remember the signal, so the program can
// end through its exit steps from a safe place.
void InstallTerminationSignals();
// The signal that asked the program to end (SIGHUP or SIGTERM), or 0.
int PendingTermination();

}  // namespace platform
