// Game-wide state read across the game's screens.
#pragma once
#include <cstdint>

namespace game {

struct GameState {
  uint8_t LastKey = 0;  // the game's last key
};
extern GameState Game;

// A uniform whole number 0 .. n-1 from the generator seeded at start.
uint32_t RandomBelow(uint32_t n);

}  // namespace game
