// The PC BIOS data area and video services, as far as the door kit reads them.
#pragma once
#include <cstdint>

namespace platform {

// Offsets of the BIOS keyboard buffer inside segment 0040h: head and tail hold offsets
// between kKbdBufferStart and kKbdBufferEnd; each entry is a word, character in the low
// byte and scan code in the high byte. The buffer is empty when head equals tail.
constexpr uint16_t kKbdBufferStart = 0x001E;
constexpr uint16_t kKbdBufferEnd = 0x003E;

struct BiosDataArea {
  uint16_t ComBase[4] = {0, 0, 0, 0};  // 0040:0000, base I/O address of COM1..COM4, 0 when absent
  uint16_t KbdHead = kKbdBufferStart;  // 0040:001A
  uint16_t KbdTail = kKbdBufferStart;  // 0040:001C
  uint16_t KbdBuffer[16] = {};         // 0040:001E
  uint8_t VideoMode = 3;               // 0040:0049
  uint8_t ScreenCols = 80;             // 0040:004A
  uint8_t RowsMinusOne = 24;           // 0040:0084
};
extern BiosDataArea Bios;

// Puts a keystroke at the tail of the keyboard buffer; false when the buffer is full.
bool BiosKbdPush(uint8_t ch, uint8_t scan);
// Takes the keystroke at the head; false when the buffer is empty.
bool BiosKbdPop(uint8_t& ch, uint8_t& scan);
bool BiosKbdEmpty();

// Video BIOS: the mode (the cursor shape and the border colour are the console's, in
// console.h).
uint8_t VideoGetMode();

}  // namespace platform
