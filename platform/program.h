// Running another program, as DOS's load-and-execute does: a child process on the
// sysop's terminal, waited for, with its exit status turned into DOS's result word.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// How the child ended, in the high byte of the result word.
constexpr uint8_t kEndNormal = 0;
constexpr uint8_t kEndInterrupted = 1;  // killed by SIGINT, as DOS's Ctrl-C ending
constexpr uint8_t kEndOtherSignal = 2;  // killed by any other signal

// The terminal a program runs on: its standard input, output and error (the sysop's
// terminal, lent to it), or none (-1: it inherits this process's own descriptors).
struct ProgramTerminal {
  int InFd = -1;
  int OutFd = -1;
};

// Runs the program at path with the arguments after its name and waits for it to end.
// The child gets the default disposition of every signal and an empty signal mask, and the
// terminal as its descriptors 0, 1 and 2 when one is given; while it runs this process
// ignores SIGINT and SIGQUIT (the terminal's Ctrl-C and Ctrl-\ are the child's), and puts
// back what it had afterwards. Returns 0 and the result word (exit code in the low byte,
// kind of ending in the high byte) in exitWord, or the DOS error number of a start that
// failed. A hang-up or termination signal (also one that came before the wait began), or
// the terminal hung up, hangs the child up and returns at once; the caller then ends the
// program.
uint16_t ExecProgram(const std::string& path, const std::vector<std::string>& args, uint16_t& exitWord,
                     ProgramTerminal terminal = {});

// Bytes the program's memory allocator holds free for it right now: what stands in for
// the free space of DOS's memory pool (a child process here has memory of its own).
uint32_t FreeHeapBytes();

}  // namespace platform
