// Placeholder until the terminal renderer lands: behaves as if no terminal were attached.
#include "platform/console_tty.h"

namespace platform::tty {

bool Open() { return false; }
void Close(const ConsoleState&) {}
void Render(const ConsoleState&) {}
void PumpInput() {}
int InputFd() { return -1; }
void Bell() {}

}  // namespace platform::tty
