#include "services/status.h"

#include <string>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/dropfile/doorinfo.h"
#include "door/term/output.h"
#include "platform/console.h"

namespace services {

namespace {

constexpr uint8_t kLabelAttr = 0x2F;
constexpr uint8_t kValueAttr = 0x2A;

using term::ColorCode;

// Writes a text into the status row from column col in one attribute. It goes straight
// into the cells and stops at the last column, so a long value can never wrap and
// scroll the whole screen; what the next label covers is overwritten by it.
void PutStatusText(uint8_t col, const std::string& text, uint8_t attr) {
  uint8_t row = door::Door.ScreenRows;
  for (size_t i = 0; i < text.size() && col + i <= door::Door.ScreenCols; ++i)
    FillCells(static_cast<uint8_t>(col + i), row, static_cast<uint8_t>(text[i]), 1, attr);
}

}  // namespace

// Draws the sysop's status row on the bottom line and keeps the game's window above it.
void ShowStatusLine() {
  uint8_t x = platform::ConWhereX();
  uint8_t y = platform::ConWhereY();
  uint8_t attr = platform::Console.TextAttr;
  uint8_t cols = door::Door.ScreenCols;
  uint8_t rows = door::Door.ScreenRows;
  const dropfile::DoorInfoRecord& info = dropfile::Caller.DoorInfo;

  platform::ConWindow(1, 1, cols, rows);
  FillCells(1, rows, ' ', cols, kLabelAttr);
  PutStatusText(2, "User: ", kLabelAttr);
  PutStatusText(8, info.UserName, kValueAttr);
  PutStatusText(24, "Bps: ", kLabelAttr);
  PutStatusText(29, std::to_string(info.BaudRate), kValueAttr);
  PutStatusText(36, "Node: ", kLabelAttr);
  PutStatusText(42, std::to_string(static_cast<uint16_t>(info.Node)), kValueAttr);
  PutStatusText(45, "Access: ", kLabelAttr);
  PutStatusText(53, std::to_string(static_cast<uint16_t>(info.SecurityLevel)) + "  ", kValueAttr);
  PutStatusText(57, "Com: ", kLabelAttr);
  PutStatusText(62, std::to_string(static_cast<uint16_t>(info.ComPort)), kValueAttr);
  PutStatusText(65, "F1 ", kValueAttr);
  PutStatusText(68, "Exit ", kLabelAttr);
  PutStatusText(73, "F4 ", kValueAttr);
  PutStatusText(76, "Chat", kLabelAttr);

  platform::ConWindow(1, 1, cols, static_cast<uint8_t>(rows - 1));
  platform::ConGotoXY(x, y > rows - 1 ? static_cast<uint8_t>(rows - 1) : y);
  platform::ConTextAttr(attr);
}

// Shows the pause prompt of the given kind on both sides and waits for any key.
void Pause(uint8_t kind) {
  if (kind == 0)
    term::DoorWrite("\r\n" + ColorCode(7) + "SPaNK aNY KeY" + ColorCode(0) + ColorCode(7));
  else if (kind == 2)
    term::DoorWrite("\r\n" + ColorCode(7) + "SLaP a KeY...");
  door::DoorReadKey();
  term::DoorWriteLn("");
}

// Writes count cells of the local screen from (column, row) without touching the cursor.
void FillCells(uint8_t column, uint8_t row, uint8_t ch, uint16_t count, uint8_t attr) {
  if (column < 1 || row < 1) return;
  // Cells past the end of the screen are not written.
  size_t cells = static_cast<size_t>(door::Door.ScreenCols) * door::Door.ScreenRows;
  size_t cap = static_cast<size_t>(platform::kMaxCols) * platform::kMaxRows;
  if (cells > cap) cells = cap;
  size_t first = static_cast<size_t>(row - 1) * door::Door.ScreenCols + (column - 1);
  uint8_t* video = platform::ConVideoMemory();
  for (size_t i = first; i < first + count && i < cells; ++i) {
    video[i * 2] = ch;
    video[i * 2 + 1] = attr;
  }
  platform::Console.Dirty = true;
}

}  // namespace services
