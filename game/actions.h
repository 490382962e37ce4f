// The main menu's actions: stealing, fighting and the five daily scenes.
#pragma once
#include <cstdint>

namespace game {

// Menu key 1, after the menu has echoed the choice: the steal menu and its targets.
void StealMenu();
// Menu key F: meet a random opponent and fight for Gloobies.
void Fight();
// Menu key 2: a night out that always pays.
void NightOut();
// Menu key 3: an odd job, once a day.
void OddJob();
// Menu key 4: a mall visit with three choices, six a day.
void MallVisit();
// Menu key 5: a lucky find of 200 Gloobies, once a day.
void LuckyFind();
// Menu key 6: a doctor visit whose cure costs 40 Gloobies.
void DoctorVisit();

// Adds delta (negative takes) to the current player's Gloobies, held within 32 bits.
void AddGloobies(int32_t delta);

}  // namespace game
