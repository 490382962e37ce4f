// The main menu's remaining commands: passing the game, the instructions, the status
// screen, the communications menu and quitting.
#pragma once
#include <cstdint>

namespace game {

// Gloobies needed to pass the game.
constexpr int32_t kPassGloobies = 5000;

// Key 8: tells whether the player has the Gloobies that pass the game; changes nothing.
void PassGame();
// Key 9: what the game is about.
void ShowInstructions();
// Key Y: the player's handle and Gloobies.
void ShowStatus();
// Key 7: the communications menu (with GORBLY_COMMS=off every entry a placeholder); returns on Q.
void CommunicationsMenu();
// Key Q: ends the program after a confirmation; returns when the player says no.
void QuitGame();

}  // namespace game
