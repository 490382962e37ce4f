// Descriptors 0-2 closed by whoever started the program come back on /dev/null, so the next
// file opened cannot take their place.
#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Whether fd is open on /dev/null.
bool OnDevNull(int fd) {
  struct stat got {}, null {};
  return fstat(fd, &got) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(got.st_mode) &&
         got.st_rdev == null.st_rdev;
}

// In a child: closes the descriptors, mends them, and reports through the exit code what it
// found: 0 all well, 10+n descriptor n not on /dev/null, 20+n an open one was replaced, 30
// the next file opened took a standard number.
int RunInChild(const std::vector<int>& closed) {
  pid_t pid = fork();
  if (pid == 0) {
    struct stat before[3] {};
    for (int fd = 0; fd <= 2; ++fd) fstat(fd, &before[fd]);
    for (int fd : closed) close(fd);
    platform::OpenMissingStandardDescriptors();
    for (int fd = 0; fd <= 2; ++fd) {
      bool wasClosed = false;
      for (int c : closed) wasClosed |= c == fd;
      struct stat now {};
      if (fstat(fd, &now) != 0) _exit(10 + fd);
      if (wasClosed && !OnDevNull(fd)) _exit(10 + fd);
      if (!wasClosed && (now.st_ino != before[fd].st_ino || now.st_dev != before[fd].st_dev)) _exit(20 + fd);
    }
    int next = open("/dev/null", O_RDONLY);
    _exit(next > 2 ? 0 : 30);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardDescriptors, ClosedOnesComeBackOnDevNullAndOpenOnesStay) {
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const auto& closed : cases) {
    std::string name;
    for (int fd : closed) name += std::to_string(fd);
    SCOPED_TRACE("closed: " + (name.empty() ? std::string("none") : name));
    EXPECT_EQ(RunInChild(closed), 0);
  }
}

}  // namespace
