// The sysop's status row and the game's pause prompt.
#pragma once
#include <cstdint>

namespace services {

void ShowStatusLine();
void Pause(uint8_t kind);
// Writes count cells of local video memory from (column, row), 1-based, without moving
// the cursor and without regard to the text window.
void FillCells(uint8_t column, uint8_t row, uint8_t ch, uint16_t count, uint8_t attr);

}  // namespace services
