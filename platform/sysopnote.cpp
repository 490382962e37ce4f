#include "platform/sysopnote.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/boundedwrite.h"
#include "platform/console.h"
#include "platform/console_tty.h"
#include "platform/fossil.h"
#include "platform/uart.h"

namespace platform {

namespace {

// -1 while the node is not known.
int g_node = -1;
bool g_lastLineCut = false;  // the last line for the sysop did not all go out in time

// Whether fd leads to the caller: the FOSSIL's channel once it is chosen (the default one
// is only a guess until the port is known), or an opened serial device.
bool IsCallersLine(int fd) {
  if (Fossil.Channel != FossilChannel::None && !Fossil.Default &&
      (SameOpenFile(fd, Fossil.InFd) || SameOpenFile(fd, Fossil.OutFd)))
    return true;
  for (const UartChip& chip : Pc.Com)
    if (chip.Fd >= 0 && SameOpenFile(fd, chip.Fd)) return true;
  return false;
}

// A line for the sysop waits a short while for a terminal or pipe that does not take it, and
// not at all while the last one was not taken: a stalled stderr must not stop the game.
void WriteSysopLine(int fd, const std::string& text) {
  constexpr int kLineDeadlineMs = 200;
  const size_t sent = WriteBounded(fd, text.data(), text.size(), g_lastLineCut ? 0 : kLineDeadlineMs);
  g_lastLineCut = sent < text.size();
}

}  // namespace

// Compares what the two descriptors lead to, not their numbers.
bool SameOpenFile(int a, int b) {
  if (a < 0 || b < 0) return false;
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void SetSysopNode(int node) { g_node = node < 0 ? -1 : node; }

std::string SysopLinePrefix() {
  return g_node < 0 ? std::string("gorbly: ") : "gorbly[node " + std::to_string(g_node) + "]: ";
}

// One line on stderr for the sysop, where neither the caller nor the console has it.
void TellSysop(const std::string& line) {
  constexpr int kErr = STDERR_FILENO;
  struct stat st {};
  if (fstat(kErr, &st) != 0) return;
  // Never into the caller's line: the caller must not read the sysop's notes.
  if (IsCallersLine(kErr)) return;
  // The console draws its own copy of the message on that terminal.
  if (!ConsoleIsHeadless() && tty::Tty().IsOpen && SameOpenFile(kErr, tty::Tty().OutFd)) return;
  WriteSysopLine(kErr, SysopLinePrefix() + line + "\n");
}

// A write loop for the few plain lines that must not be cut short by a signal.
void WriteWhole(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace platform

namespace platform {

void SysopLine(const std::string& line) {
  ConWriteLine(line);
  TellSysop(line);
}

void SysopLine(uint8_t attr, const std::string& line) {
  ConTextAttr(attr);
  SysopLine(line);
}

}  // namespace platform
