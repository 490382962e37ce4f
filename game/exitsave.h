// The game's part of every end of the program: the player's save, then the player file
// closed and the start directory made current again.
#pragma once

namespace game {

// Handed to services::RegisterGameExitHandler by the start-up.
void SaveAtExit();

}  // namespace game
