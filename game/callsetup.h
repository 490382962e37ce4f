// The second half of the start-up: the caller's line, the status line, the sysop keys,
// the purge of early input and the local login; and F1's handler.
#pragma once

namespace game {

// Opens the line, draws the status line, binds the sysop keys, throws away early input
// and, in a local run without an access level, asks who is playing.
void CallSetUp();
// Asks the sysop at the local keyboard for the player's name.
void LocalLogin();
// F1: a parting line to both sides, then the program ends with exit code 0.
[[noreturn]] void SysopQuit();

}  // namespace game
