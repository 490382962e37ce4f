// The door kit's session state.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "platform/runtime.h"
#include "util/dates.h"

namespace door {

using platform::Multitasker;

// The local type-ahead's capacity.
constexpr size_t kPendingKeysMax = 255;

struct DoorState {
  Multitasker MultitaskerKind = Multitasker::None;
  uint16_t VideoSegment = 0xB800;
  uint8_t* VideoMemory = nullptr;  // the local console's cells
  uint8_t ScreenCols = 80;
  uint8_t ScreenRows = 25;
  uint16_t ScreenBytes = 4000;
  uint16_t SavedCursorShape = 0x0607;
  bool SharePresent = false;
  bool UseFossil = false;
  std::string PendingKeys;  // local type-ahead, written through the functions below
  util::DateTime Now;       // the clock as last read by ReadClock
  platform::ExitStep SavedExitStep = nullptr;
};
extern DoorState Door;

// Box-drawing sets 1..4 (index 0..3), eleven characters each: horizontal, vertical,
// top-left, top tee, top-right, left tee, cross, right tee, bottom-left, bottom tee,
// bottom-right.
extern const uint8_t BoxStyles[4][11];

// Adds keys to the end of the local type-ahead, so that they arrive after the keys already in
// it and before any real keystroke; what does not fit in kPendingKeysMax is dropped.
void AddPendingKeys(const std::string& keys);
bool HasPendingKeys();
// Takes the type-ahead's first key out; HasPendingKeys must be true.
uint8_t TakePendingKey();
void ClearPendingKeys();

// Reads the clock into Door.Now.
void ReadClock();

uint16_t GetCursorShape();
void SetCursorShape(uint16_t shape);
void RestoreCursorShape();
uint8_t GetBorderColor();
void SetBorderColor(uint8_t color);

}  // namespace door
