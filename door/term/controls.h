// Terminal control codes: colour sequences and screen operations for plain, ANSI and AVATAR callers.
#pragma once
#include <cstdint>
#include <string>

namespace term {

struct ControlState {
  uint8_t LastRemoteAttr = 0;  // the attribute the caller's terminal is known to have
};
extern ControlState Controls;

// The codes that bring the caller's terminal from LastRemoteAttr to the current attribute,
// which the caller has from then on.
std::string ColorSequence();
void AppendColorSequence(std::string& out);
void DoorClearScreen();
void DoorClearEol();
void DoorGotoXY(uint8_t x, uint8_t y);
void DoorCursorUp(uint8_t n);
void DoorCursorDown(uint8_t n);
void DoorCursorLeft(uint8_t n);
void DoorCursorRight(uint8_t n);

}  // namespace term
