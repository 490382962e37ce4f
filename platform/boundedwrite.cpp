#include "platform/boundedwrite.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"

namespace platform {

namespace {
constexpr int64_t kRetrySliceMs = 5;
}  // namespace

int OpenNonBlockingTwin(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) return -1;
  // A socket cannot be opened again by path; it gets no twin (and the caller's line, the
  // only socket here, has a writer of its own).
  if (S_ISSOCK(st.st_mode)) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  const int access = (flags & O_ACCMODE) == O_RDONLY ? O_RDONLY : O_WRONLY;
  if (access == O_RDONLY) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

size_t WriteWithin(int fd, const char* data, size_t len, int deadlineMs, int& error) {
  error = 0;
  size_t sent = 0;
  const int64_t end = MonotonicMillis() + (deadlineMs > 0 ? deadlineMs : 0);
  while (sent < len) {
    const ssize_t n = write(fd, data + sent, len - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      return sent;
    }
    const int64_t left = end - MonotonicMillis();
    if (left <= 0) return sent;
    // A full pseudo-terminal may report room (POLLOUT) that a write still cannot use, so a
    // ready answer is no promise: the next try comes a slice later in any case.
    const int slice = static_cast<int>(left < kRetrySliceMs ? left : kRetrySliceMs);
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = poll(&pfd, 1, slice);
    if (ready < 0 && errno != EINTR) {
      error = errno;
      return sent;
    }
    if (ready > 0 && (pfd.revents & POLLNVAL)) {
      error = EBADF;
      return sent;
    }
    if (ready > 0) poll(nullptr, 0, slice);
  }
  return sent;
}

size_t WriteBounded(int fd, const char* data, size_t len, int deadlineMs) {
  const int twin = OpenNonBlockingTwin(fd);
  int error = 0;
  size_t sent = 0;
  if (twin >= 0) {
    sent = WriteWithin(twin, data, len, deadlineMs, error);
    close(twin);
    return sent;
  }
  // A plain file, a socket, or no /proc: written as it is (a file does not stall; a socket
  // that is stderr is rare enough to take the plain write's risk).
  while (sent < len) {
    const ssize_t n = write(fd, data + sent, len - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sent;
}

}  // namespace platform
