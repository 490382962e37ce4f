#include "platform/relay.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/wholefile.h"

namespace platform {

namespace {

constexpr int kMaxAncestors = 32;

// The number N of /dev/pts/N the descriptor is, -1 when it is no pseudo-terminal's slave.
int PtyNumber(int fd) {
  const char* name = ttyname(fd);
  if (name == nullptr || std::strncmp(name, "/dev/pts/", 9) != 0) return -1;
  char* end = nullptr;
  const long n = std::strtol(name + 9, &end, 10);
  return end != name + 9 && *end == '\0' ? static_cast<int>(n) : -1;
}

// The parent of a process, 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const std::string line = stat.substr(0, stat.find('\n'));
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

// Whether the open master fd of the process is the master of pseudo-terminal pty.
bool MasterOf(pid_t pid, const std::string& fd, int pty) {
  const std::string info = ReadWholeFile("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
  for (size_t at = 0; at < info.size();) {
    size_t end = info.find('\n', at);
    if (end == std::string::npos) end = info.size();
    if (info.compare(at, 10, "tty-index:") == 0) return std::atoi(info.c_str() + at + 10) == pty;
    at = end + 1;
  }
  return false;
}

// Whether the process holds both the socket and the pseudo-terminal's master.
bool HoldsBoth(pid_t pid, const std::string& socketLink, int pty) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;  // another user's process: not ours to judge
  bool socket = false, master = false;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[256];
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (socketLink == target) socket = true;
    if ((std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0) &&
        MasterOf(pid, e->d_name, pty))
      master = true;
  }
  closedir(d);
  return socket && master;
}

}  // namespace

bool TerminalIsHostRelay(int ttyFd, int callerFd) {
  struct stat st {};
  if (fstat(callerFd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  const int pty = PtyNumber(ttyFd);
  if (pty < 0) return false;
  const std::string socketLink = "socket:[" + std::to_string(st.st_ino) + "]";
  pid_t pid = getppid();
  for (int depth = 0; depth < kMaxAncestors && pid > 1; ++depth) {
    if (HoldsBoth(pid, socketLink, pty)) return true;
    pid = ParentOf(pid);
  }
  return false;
}

}  // namespace platform
