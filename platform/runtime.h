// Program run-time support: the chain of exit steps, Halt, run-time errors, the random
// generator and the program's parameters.
#pragma once
#include <cstdint>
#include <string>

#include "platform/runstate.h"

namespace platform {

// FNV-1a of the file's base name folded to 16 bits; never 0, so 0:0 keeps meaning "no error".
constexpr uint16_t SourceFileId(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') base = p + 1;
  uint32_t h = 2166136261u;
  for (const char* p = base; *p; ++p) {
    h ^= static_cast<uint8_t>(*p);
    h *= 16777619u;
  }
  uint16_t id = static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
  return id == 0 ? 1 : id;
}

// Registers a new exit step and returns the one it replaces, which the new step must
// hand over to (by registering it again) when it runs.
ExitStep ChainExitStep(ExitStep step);

// Ends the program: runs the exit steps, most recent first, then exits with the code.
[[noreturn]] void Halt(int code);

// Ends the program with a run-time error: the exit steps see the error number in
// ExitCode and the location in ErrorAddr.
[[noreturn]] void RunError(uint16_t code, ErrorLocation where);

bool ErrorPending();

// Tells the sysop the pending run-time error's reason, on the console and on stderr, once.
void TellErrorReason();

// Test hook: called instead of leaving the process when Halt ends (unit tests catch it).
using ProcessExitHook = void (*)(int code);
void SetProcessExitHook(ProcessExitHook hook);

// Seeds the generator from the clock, or from GORBLY_SEED when that is set, for reproducible runs.
void Randomize();
// A uniform whole number 0 .. n-1 (0 when n is 0).
uint32_t Random(uint32_t n);

void SetProgramArgs(int argc, char** argv);
// Sets the allocator up for a program of which many wait at once, one per node: what a
// node frees goes back to the system instead of staying with each of them.
void KeepMemorySmall();
int ParamCount();
// Parameter i (1-based) as the shell passed it; 0 gives the program's own full path.
std::string ParamStr(int i);
// Full path of the running program file.
std::string ProgramPath();

}  // namespace platform

#define GORBLY_HERE ::platform::ErrorLocation{::platform::SourceFileId(__FILE__), static_cast<uint16_t>(__LINE__)}
#define GORBLY_RUN_ERROR(code) ::platform::RunError(static_cast<uint16_t>(code), GORBLY_HERE)
