// Finding the caller's player, making a new one, and the day check of the first login of a day.
#pragma once

namespace game {

// Loads the caller's player or makes a new one, then runs the day check.
void PlayerLogin();
// The adults-only question and the choice of a unique game name; the new player is saved.
void NewPlayer();
// On the first login of a new day: the debug note, a key, and all day counters cleared.
void DayCheck();

}  // namespace game
