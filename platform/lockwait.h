// Waiting for a record lock another process holds. The request blocks in the kernel (in a
// helper thread) until it is granted, so the node keeps its place among the waiters instead
// of asking again and again and losing to busier nodes; the program's own thread meanwhile
// watches the caller's line, the signals and the time limit.
#pragma once
#include <cstdint>

namespace platform {

// How long a lock wait lasts before it gives up, unless GORBLY_LOCK_TIMEOUT_MS says otherwise.
constexpr int64_t kLockTimeoutMs = 30000;
// Once the program ends because of a signal or a hang-up, a lock wait lasts at most this
// long: the host that sent the signal kills the door a little later (Synchronet after 10 s).
constexpr int64_t kEndingLockWaitMs = 5000;
// How often a lock wait lets the door look at the time limit and the carrier when nothing
// else wakes it.
constexpr int64_t kLockServeMs = 1000;
// The same for a line whose hang-up no descriptor reports (a serial line's carrier).
constexpr int64_t kLockCarrierLookMs = 250;

// The lock wait's time-out: GORBLY_LOCK_TIMEOUT_MS (read once; for tests that should not wait
// the real half minute), else kLockTimeoutMs.
int64_t LockTimeoutMs();
// Test hook: the time-out from now on (0: back to the setting).
void SetLockTimeoutMs(int64_t ms);

// What the door tells a lock wait about the caller's line: a descriptor that reports the
// hang-up (-1: none), and whether the carrier must be looked at often instead.
struct LineWatch {
  int Fd = -1;
  bool LookOften = false;
};
using LineWatchSource = LineWatch (*)();
void SetLineWatch(LineWatchSource source);

// The caller hung up: from now on a lock wait is bounded as after an ending signal.
void NoteHangUp();
// An ending signal came or the caller hung up.
bool EndingUrgently();

// Waits until fd holds a lock of type (F_RDLCK or F_WRLCK) on the whole file. 0 when granted,
// ETIMEDOUT when the time-out (or the bound after an ending) passed first, otherwise the
// errno of the request (ENOLCK, ENOTCONN, ESTALE, EIO, ...). The door's wait service runs
// whenever the wait wakes, and may end the program from there; a lock wait in the program's
// exit steps for the same file and type carries on with the request already queued.
int WaitForRecordLock(int fd, short type);

}  // namespace platform
