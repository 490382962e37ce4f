// Writes to a terminal or pipe the sysop reads, that never keep the program waiting for
// long: a stalled ssh, a paused tmux client or a full log pipe must not stop the caller's
// game or the program's reaction to a signal.
#pragma once
#include <cstddef>

namespace platform {

// A descriptor of its own, non-blocking, for the terminal or pipe fd leads to: a second open
// of the same device through /proc/self/fd, so O_NONBLOCK stays off the description the
// program shares with its parent and the programs it runs. -1 when fd is a plain file (whose
// writes never stall) or when it cannot be opened again.
int OpenNonBlockingTwin(int fd);

// Writes data to the non-blocking fd, waiting for room at most deadlineMs in all; returns
// how many bytes went out. error is 0, or the errno of a write that failed (EIO of a terminal
// that is gone); a deadline that passes is no error.
size_t WriteWithin(int fd, const char* data, size_t len, int deadlineMs, int& error);

// Writes data to fd (any kind, blocking or not) within deadlineMs: through a non-blocking
// twin where fd can stall, else directly. Returns how many bytes went out.
size_t WriteBounded(int fd, const char* data, size_t len, int deadlineMs);

}  // namespace platform
