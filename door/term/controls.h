// Terminal control codes: colour sequences and screen operations for plain, ANSI and AVATAR callers.
#pragma once
#include <cstdint>
#include <string>

namespace term {

struct ControlState {
  uint8_t LastRemoteAttr = 0;  // the attribute the caller's terminal is known to have
};
extern ControlState Controls;

std::string ColorSequence();
void DoorClearScreen();
void DoorClearEol();
void DoorGotoXY(uint8_t x, uint8_t y);
void DoorCursorUp(uint8_t n);
void DoorCursorDown(uint8_t n);
void DoorCursorLeft(uint8_t n);
void DoorCursorRight(uint8_t n);

}  // namespace term
