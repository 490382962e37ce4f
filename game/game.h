// Game-wide state read across the game's screens.
#pragma once
#include <cstdint>
#include <string>

namespace game {

struct GameState {
  uint8_t LastKey = 0;  // the game's last key
};
extern GameState Game;

// A key as the player typed it, for an echo: a control character (below 20h, 7Fh) as "^"
// and its letter (Ctrl-L "^L", 7Fh "^?"), so that no typed key works on either screen.
std::string KeyEcho(uint8_t key);

// A uniform whole number 0 .. n-1 from the generator seeded at start.
uint32_t RandomBelow(uint32_t n);

}  // namespace game
