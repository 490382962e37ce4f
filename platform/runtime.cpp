#include "platform/runtime.h"

#include <limits.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/dosfile.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/settings.h"
#include "platform/sysopnote.h"

namespace platform {

namespace {

ProcessExitHook g_exit_hook = nullptr;
std::vector<std::string> g_args;

std::string HexWord(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// Runs whatever exit steps are registered now. A step that itself ends the program
// (Halt or a run-time error inside it) re-enters here and carries on with the chain
// as that step left it; the outer loop then never resumes.
[[noreturn]] void RunExitSteps() {
  Runtime.Ending = true;
  while (Runtime.ExitProc) {
    ExitStep step = Runtime.ExitProc;
    Runtime.ExitProc = nullptr;
    step();
  }
  if (ErrorPending()) {
    // Nobody reported the error: say where it happened, as a DOS run-time would.
    const std::string message = "Runtime error " + std::to_string(Runtime.ExitCode) + " at " +
                                HexWord(Runtime.ErrorAddr.Segment) + ":" + HexWord(Runtime.ErrorAddr.Offset) + ".";
    SysopLine(message);
  }
  TellErrorReason();
  ConsoleShutdown();
  int code = Runtime.ExitCode & 0xFF;
  if (g_exit_hook) g_exit_hook(code);
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace

ExitStep ChainExitStep(ExitStep step) {
  ExitStep previous = Runtime.ExitProc;
  Runtime.ExitProc = step;
  return previous;
}

void Halt(int code) {
  Runtime.ExitCode = code;
  RunExitSteps();
}

void RunError(uint16_t code, ErrorLocation where) {
  // A run-time error raised for a file failure carries that failure's DOS number; an older
  // failure with another number is not what went wrong now.
  if (LastFileFailure.Code != 0 && LastFileFailure.Code == code) Runtime.ErrorReason = FileFailureText(LastFileFailure);
  LastFileFailure = FileFailure{};
  Runtime.ExitCode = code;
  Runtime.ErrorAddr = where;
  RunExitSteps();
}

void TellErrorReason() {
  if (Runtime.ErrorReason.empty()) return;
  const std::string reason = Runtime.ErrorReason;
  Runtime.ErrorReason.clear();
  ConWriteText(reason + "\r\n");
  TellSysop(reason);
}

bool ErrorPending() { return Runtime.ErrorAddr.Segment != 0 || Runtime.ErrorAddr.Offset != 0; }

void SetProcessExitHook(ProcessExitHook hook) { g_exit_hook = hook; }

void Randomize() {
  if (const std::string& fixed = Settings.Seed; !fixed.empty()) {
    Runtime.RandSeed = static_cast<uint32_t>(std::strtoul(fixed.c_str(), nullptr, 10));
    return;
  }
  ClockReading now = ReadSystemClock();
  // The seed is the time of day, as DOS programs seeded theirs.
  Runtime.RandSeed = (static_cast<uint32_t>(now.Hour) << 24) | (static_cast<uint32_t>(now.Min) << 16) |
                     (static_cast<uint32_t>(now.Sec) << 8) | now.Hundredths;
  Runtime.RandSeed ^= static_cast<uint32_t>(getpid()) * 2654435761u;
}

uint32_t Random(uint32_t n) {
  // Linear congruential step with a 32-bit state; the high bits pick the range.
  Runtime.RandSeed = Runtime.RandSeed * 134775813u + 1u;
  return static_cast<uint32_t>((static_cast<uint64_t>(Runtime.RandSeed) * n) >> 32);
}

void KeepMemorySmall() {
  // The transmitter thread would get an arena of its own.
  mallopt(M_ARENA_MAX, 1);
  // A block as large as a file's read-ahead is mapped for itself and given back when freed,
  // and a freed top of the heap is given back from this size on, not from 128 KiB.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kDosReadAheadBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kDosReadAheadBytes));
}

void SetProgramArgs(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
}

int ParamCount() { return g_args.empty() ? 0 : static_cast<int>(g_args.size()) - 1; }

std::string ParamStr(int i) {
  if (i == 0) return ProgramPath();
  if (i < 0 || i >= static_cast<int>(g_args.size())) return "";
  return g_args[static_cast<size_t>(i)];
}

std::string ProgramPath() {
  // A small buffer first, for the reason GetCurrentDir gives; the full length only when the
  // path fills it.
  char small[256];
  ssize_t n = readlink("/proc/self/exe", small, sizeof small);
  if (n > 0 && static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(PATH_MAX, '\0');
  if (n > 0) n = readlink("/proc/self/exe", big.data(), big.size());
  if (n <= 0 || static_cast<size_t>(n) >= big.size()) return g_args.empty() ? "" : g_args[0];
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace platform
