#include "platform/wholefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  // The files under /proc tell no size: read until the end, a page at a time.
  constexpr size_t kPiece = 4096;
  for (size_t at = 0;;) {
    bytes.resize(at + kPiece);
    const ssize_t n = read(fd, bytes.data() + at, kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      bytes.resize(at);
      break;
    }
    at += static_cast<size_t>(n);
  }
  close(fd);
  return bytes;
}

}  // namespace platform
