// The door kit's start and exit: the session state and the caller's line together, so they
// sit above the line rather than in the kit's core beneath it.
#pragma once

namespace door {

// Sets up the session state and registers DoorExit; runs once before the game's code.
void DoorInit();
// The kit's exit step: flushes the FOSSIL, silences the own UART driver, then hands over.
void DoorExit();

}  // namespace door
