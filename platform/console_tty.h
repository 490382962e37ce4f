// The sysop's terminal behind the console model: rendering cells and decoding keys.
// Only platform/console.cpp calls these.
#pragma once
#include <cstdint>

#include "platform/console.h"

namespace platform::tty {

// Takes over the terminal of stdin/stdout (raw keys, hidden cursor, crash-signal
// restore); false when there is no usable terminal.
bool Open();
// Gives the terminal back: attributes reset, cursor shown below the last drawn line,
// the terminal modes as they were.
void Close(const ConsoleState& screen);
// Brings the terminal up to date with the model, sending only cells that changed.
void Render(const ConsoleState& screen);
// Reads what the terminal has sent, without waiting, and decodes it into PC keystrokes
// in the BIOS keyboard buffer (keys that do not fit yet stay queued).
void PumpInput();
int InputFd();
void Bell();

}  // namespace platform::tty
