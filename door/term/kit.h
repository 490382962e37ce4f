// The door kit's start and exit: the session state, the caller's line and the caller's
// output together, so they sit above the line and the output rather than in the kit's core
// beneath them.
#pragma once

namespace door {

// Hands the kit's core the caller's line, the caller record's mode and the caller's output
// (see door/core/line.h). DoorInit does it first; a test that sets the kit up piece by piece
// does it itself.
void LinkCore();
// Sets up the session state and registers DoorExit; runs once before the game's code.
void DoorInit();
// The kit's exit step: flushes the FOSSIL, silences the own UART driver, then hands over.
void DoorExit();

}  // namespace door
