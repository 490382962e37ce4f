#include "game/game.h"

#include "platform/runtime.h"

namespace game {

GameState Game;

uint32_t RandomBelow(uint32_t n) { return platform::Random(n); }

}  // namespace game
