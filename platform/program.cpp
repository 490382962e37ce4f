#include "platform/program.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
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

// The terminal of the sysop: the one given, else standard input when it is one; -1 otherwise.
int ControllingTerminal(const ProgramTerminal& terminal) {
  if (terminal.InFd >= 0) return terminal.InFd;
  return isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
}

// Why the wait for a child ended early.
enum class WaitEnd { Exited, Signal, TerminalGone };

// Waits for the child to end, for an ending signal (one that came before the wait began is
// seen through the wake-up descriptor) or for the terminal to hang up, whichever is first.
WaitEnd WaitForChild(pid_t pid, int tty, int& status) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;  // not ours to wait for any more
    if (PendingTermination() != 0) {
      if (pidfd >= 0) close(pidfd);
      return WaitEnd::Signal;
    }
    pollfd fds[3];
    nfds_t n = 0;
    const int wake = TerminationWakeFd();
    if (wake >= 0) fds[n++] = pollfd{wake, POLLIN, 0};
    const nfds_t ttyAt = n;
    if (tty >= 0) fds[n++] = pollfd{tty, 0, 0};  // only its hang-up is of interest
    if (pidfd >= 0) fds[n++] = pollfd{pidfd, POLLIN, 0};
    // Without a process descriptor (an old kernel) the child is looked at every 100 ms.
    const int ready = poll(fds, n, pidfd >= 0 ? -1 : 100);
    if (ready <= 0) continue;
    if (wake >= 0 && fds[0].revents != 0) DrainTerminationWake();
    if (tty >= 0 && (fds[ttyAt].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      if (pidfd >= 0) close(pidfd);
      return WaitEnd::TerminalGone;
    }
  }
  if (pidfd >= 0) close(pidfd);
  return WaitEnd::Exited;
}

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

uint16_t ExecProgram(const std::string& path, const std::vector<std::string>& args, uint16_t& exitWord,
                     ProgramTerminal terminal) {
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
  // The sysop's terminal on all three, whatever the door's own stderr is (a host's log).
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (terminal.InFd >= 0 && terminal.OutFd >= 0) {
    posix_spawn_file_actions_adddup2(&files, terminal.InFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, terminal.OutFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, terminal.OutFd, STDERR_FILENO);
  }

  const int tty = ControllingTerminal(terminal);
  const pid_t group = tty >= 0 ? tcgetpgrp(tty) : -1;
  IgnoredKeys saved;
  IgnoreTerminalKeys(saved);
  pid_t pid = -1;
  int err = posix_spawn(&pid, path.c_str(), &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    RestoreTerminalKeys(saved);
    return DosErrorFromErrno(err);
  }

  int status = 0;
  if (WaitForChild(pid, terminal.InFd, status) == WaitEnd::Exited) {
    exitWord = ResultWord(status);
  } else {
    // The call is ending (or its console is gone): the program started for it is hung up
    // with it, and woken should it be stopped.
    kill(pid, SIGHUP);
    kill(pid, SIGCONT);
    exitWord = static_cast<uint16_t>(kEndOtherSignal << 8);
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
