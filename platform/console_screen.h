// The local console's screen model: the PC text screen kept in memory that the console
// writes and the terminal renderer draws.
#pragma once
#include <cstdint>

namespace platform {

constexpr int kMaxCols = 132;
constexpr int kMaxRows = 60;

// The model's fields apart from its cells, so that they can be set afresh in one step.
struct ConsoleFields {
  uint8_t Cols = 80;
  uint8_t Rows = 25;
  // Text window, absolute 1-based corners; all output scrolls inside it.
  uint8_t WinX1 = 1, WinY1 = 1, WinX2 = 80, WinY2 = 25;
  // Cursor, absolute 1-based.
  uint8_t CurX = 1, CurY = 1;
  uint8_t TextAttr = 0x07;
  uint16_t CursorShape = 0x0607;
  uint8_t BorderColor = 0;
  bool Dirty = true;
};

struct ConsoleState : ConsoleFields {
  // Character then attribute per cell, row by row from the top-left corner. After the
  // fields, so that the fields and the cells of an 80 x 25 screen share the model's first
  // pages, and a node that never shows a larger screen leaves the rest of them untouched.
  uint8_t Cells[kMaxCols * kMaxRows * 2] = {};
};
extern ConsoleState Console;

}  // namespace platform
