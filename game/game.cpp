/*
 * Holds the key state the screens share, with helpers for random numbers and key echo.
 */
#include "game/game.h"

#include "platform/runtime.h"

namespace game {

GameState Game;

uint32_t RandomBelow(uint32_t n) { return platform::Random(n); }

}  // namespace game

namespace game {

std::string KeyEcho(uint8_t key) {
  // Ctrl-T: 14h + 40h = 54h, "T".
  if (key < 0x20) return {'^', static_cast<char>(key + 0x40)};
  if (key == 0x7F) return "^?";
  return std::string(1, static_cast<char>(key));
}

}  // namespace game
