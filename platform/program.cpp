#include "platform/program.h"

#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/dos.h"
#include "platform/signals.h"

extern char** environ;

namespace platform {

namespace {

// The terminal's Ctrl-C and Ctrl-\ belong to the child while it runs, as with system(3).
struct IgnoredKeys {
  struct sigaction OldInt {};
  struct sigaction OldQuit {};
};

// Ignores SIGINT and SIGQUIT, remembering what they were.
void IgnoreTerminalKeys(IgnoredKeys& saved) {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGINT, &ign, &saved.OldInt);
  sigaction(SIGQUIT, &ign, &saved.OldQuit);
}

// Puts back what SIGINT and SIGQUIT did before.
void RestoreTerminalKeys(const IgnoredKeys& saved) {
  sigaction(SIGINT, &saved.OldInt, nullptr);
  sigaction(SIGQUIT, &saved.OldQuit, nullptr);
}

// The terminal of the sysop, when standard input is one: -1 otherwise.
int ControllingTerminal() { return isatty(STDIN_FILENO) ? STDIN_FILENO : -1; }

// Makes the group again the terminal's foreground, should the child have left another
// there (a shell with job control that was killed before it could give it back).
void TakeForeground(int tty, pid_t group) {
  if (tty < 0 || group <= 0 || tcgetpgrp(tty) == group) return;
  // From a background group tcsetpgrp raises SIGTTOU, which would stop this process.
  struct sigaction ign {}, old {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGTTOU, &ign, &old);
  tcsetpgrp(tty, group);
  sigaction(SIGTTOU, &old, nullptr);
}

// DOS's result word for a child's wait status.
uint16_t ResultWord(int status) {
  if (WIFEXITED(status)) return static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
  if (WIFSIGNALED(status)) {
    uint8_t kind = WTERMSIG(status) == SIGINT ? kEndInterrupted : kEndOtherSignal;
    return static_cast<uint16_t>(kind << 8);
  }
  return static_cast<uint16_t>(kEndOtherSignal << 8);
}

}  // namespace

uint16_t ExecProgram(const std::string& path, const std::vector<std::string>& args, uint16_t& exitWord) {
  exitWord = 0;
  if (path.empty()) return kDosFileNotFound;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return kDosNotEnoughMemory;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const int tty = ControllingTerminal();
  const pid_t group = tty >= 0 ? tcgetpgrp(tty) : -1;
  IgnoredKeys saved;
  IgnoreTerminalKeys(saved);
  pid_t pid = -1;
  int err = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    RestoreTerminalKeys(saved);
    return DosErrorFromErrno(err);
  }

  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) {
      exitWord = ResultWord(status);
      break;
    }
    if (r < 0 && errno == EINTR) {
      if (PendingTermination() == 0) continue;
      // The call is ending: the program started for it is hung up with it.
      kill(pid, SIGHUP);
      exitWord = static_cast<uint16_t>(kEndOtherSignal << 8);
      break;
    }
    exitWord = static_cast<uint16_t>(kEndOtherSignal << 8);
    break;
  }
  TakeForeground(tty, group);
  RestoreTerminalKeys(saved);
  return kDosOk;
}

uint32_t FreeHeapBytes() {
  struct mallinfo2 info = mallinfo2();
  return info.fordblks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(info.fordblks);
}

}  // namespace platform
