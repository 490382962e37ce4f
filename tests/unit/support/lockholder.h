// Another process that holds a record lock on a file until the test lets it go: the lock a
// node meets when a stopped node, a backup tool or another machine holds the player file.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace testsupport {

class LockHolder {
 public:
  // Takes an exclusive lock on the whole file and returns once it holds it; Held() tells.
  explicit LockHolder(const std::string& name) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = open(name.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
      (void)!write(ready[1], "r", 1);
      char c;
      (void)!read(release[0], &c, 1);  // until the test closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c;
    held_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { Release(); }

  bool Held() const { return held_; }

  // Lets go (the process ends, the system drops its lock); true when it ended cleanly.
  bool Release() {
    if (pid_ <= 0) return false;
    close(release_);
    int status = 0;
    const bool clean = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    return clean;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Whether another process could take an exclusive lock on the file now.
inline bool OthersCanLock(const std::string& name) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(name.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Lock requests of this process that the kernel has queued behind another's lock.
inline int BlockedRequestsOfThisProcess() {
  std::ifstream locks("/proc/locks");
  const std::string mine = " " + std::to_string(getpid()) + " ";
  int count = 0;
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(mine) != std::string::npos) ++count;
  return count;
}

}  // namespace testsupport
