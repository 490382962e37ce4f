// The sysop's terminal behind the console model: rendering cells and decoding keys.
// Only platform/console.cpp calls these (and the tests, through OpenOn).
#pragma once
#include <signal.h>
#include <termios.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/console_screen.h"
#include "platform/console_keys.h"

namespace platform::tty {

constexpr int kCrashSignalCount = 5;
// Longest wait for the rest of an escape sequence before a lone ESC counts as the Esc key.
constexpr int64_t kEscDelayMs = kConsoleEscDelayMs;
// Longest a frame waits for the sysop's terminal to take it; what is left then waits for the
// terminal to drain, and the frames meanwhile are dropped (the next one drawn is whole).
constexpr int kFrameDeadlineMs = 100;
// How often a terminal that has not taken the last frame is tried again.
constexpr int kStalledRetryMs = 250;

struct TtyState {
  bool IsOpen = false;
  int InFd = -1;
  int OutFd = -1;
  // The terminal's own non-blocking descriptor the renderer writes through (OutFd when it
  // could not be opened; the writes then switch O_NONBLOCK on only while they last).
  int WriteFd = -1;
  bool OwnWriteFd = false;
  termios Saved{};  // the terminal's modes as they were before Open
  // The rest of a frame the terminal did not take in time, sent before anything else once it
  // drains (so a sequence cut in two is finished), then the screen is drawn whole.
  std::string Backlog;
  // The terminal is gone (a write or read failed for good, or it was hung up), and why.
  bool Gone = false;
  const char* GoneReason = "";

  // Capabilities of the terminal, padding removed; empty when the terminal lacks one.
  std::string Cup, Clear, ClrEos, Sgr0, Bold, Blink, SetFg, SetBg, Civis, Cnorm, Cr, Ind;
  bool AnsiColours = true;   // SetFg/SetBg take ANSI colour numbers (setaf), else PC ones (setf)
  int Colours = 0;
  bool SkipLastCell = false;  // writing the bottom-right cell would scroll the terminal

  // What the terminal shows.
  int TermCols = 80, TermRows = 25;
  // On a terminal with fewer rows than the model the last model row (the status row) stays on
  // the terminal's last row and the rows above it show a slice of the rest that follows the
  // cursor: the first model row (0-based) the terminal's first row shows.
  int RowOffset = 0;
  volatile std::sig_atomic_t Resized = 0;
  bool FullRedraw = true;
  std::vector<uint8_t> Shadow;
  int ShadowCols = 0, ShadowRows = 0;
  int LastAttr = -1;      // attribute last sent, -1 unknown
  int TermX = -1, TermY = -1;  // terminal cursor, 0-based, -1 unknown
  int CursorShown = -1;   // -1 unknown
  std::string Out;        // output of the render being built

  // Key decoder, with the terminal's own key strings, and decoded keystrokes
  // (character | scan << 8) waiting for room in the BIOS buffer.
  ConsoleKeyDecoder Keys;
  std::deque<uint16_t> Pending;

  // Crash restore: prepared at Open, read by the signal handlers.
  char CrashBytes[256] = {};
  size_t CrashLen = 0;
  struct sigaction OldCrash[kCrashSignalCount] = {};
  struct sigaction OldWinch = {};
  bool OwnAltStack = false;
};
// The terminal's state, built the first time it is asked for: a node without a terminal of
// the sysop's never asks, so its pages are never written.
TtyState& Tty();

// Modes the sysop's terminal had when the program first took it: every later Open (after a
// shell) saves these instead of whatever the shell left, so the next shell and the end of
// the program give the terminal back as it was found. Kept until ForgetFoundModes.
struct FoundModes {
  bool Known = false;
  termios Modes{};
};
extern FoundModes Found;
void ForgetFoundModes();

// Why the last Open or OpenOn found a terminal it cannot draw on (TERM not set, no terminfo
// entry, no cursor addressing); empty when it opened or found no terminal at all.
const std::string& WhyNotDrawable();

// Takes over the terminal of stdin/stdout (raw keys, crash-signal restore); false when
// there is no usable terminal. Nothing is drawn until the first Render.
bool Open();
// Same on the given descriptors (keys from inFd, output to outFd).
bool OpenOn(int inFd, int outFd);
// Gives the terminal back: pending changes drawn, attributes reset, cursor shown below
// the last drawn line, the terminal modes as they were. Safe to call twice; Open may
// follow again (the next Render then redraws everything).
void Close(const ConsoleState& screen);
// Gives the terminal back without sending anything to it: its modes and the signal handlers
// as they were, keys not yet taken dropped.
void Release();
// Brings the terminal up to date with the model, sending only cells that changed.
void Render(const ConsoleState& screen);
// Reads what the terminal has sent, without waiting, and decodes it into PC keystrokes
// in the BIOS keyboard buffer (keys that do not fit yet stay queued). Without readTerminal
// (a wait has just found the terminal empty) nothing is read, but a key begun whose time is
// over is still settled and queued keys still move on.
void PumpInput(bool readTerminal = true);
int InputFd();
// Whether a frame waits for the terminal to drain.
bool OutputStalled();
// Whether the terminal is gone, and the system's reason (EIO of a write, a hang-up).
bool TerminalGone();
const char* GoneReason();
// Marks the terminal gone for the given reason.
void MarkGone(const char* reason);
// Milliseconds until the key being collected is settled; -1 when none is.
int InputSettleMs();
void Bell();

}  // namespace platform::tty
