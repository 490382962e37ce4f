/*
 * Runs the keyboard ring inside the shared Bios record, where a push moves just the tail and a pop
 * just the head.
 */
#include "platform/bios.h"


namespace platform {

BiosDataArea Bios;

namespace {
// Steps one word on and wraps: 0x003C gives 0x003E, the end, so 0x001E.
uint16_t NextSlot(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset >= kKbdBufferEnd ? kKbdBufferStart : offset;
}
}  // namespace

// One slot stays free, since a full ring would otherwise look empty: 15 keystrokes fit.
bool BiosKbdPush(uint8_t ch, uint8_t scan) {
  uint16_t next = NextSlot(Bios.KbdTail);
  if (next == Bios.KbdHead) return false;
  Bios.KbdBuffer[(Bios.KbdTail - kKbdBufferStart) / 2] = static_cast<uint16_t>(ch | (scan << 8));
  Bios.KbdTail = next;
  return true;
}

// When empty, ch and scan keep their old values.
bool BiosKbdPop(uint8_t& ch, uint8_t& scan) {
  if (Bios.KbdHead == Bios.KbdTail) return false;
  uint16_t word = Bios.KbdBuffer[(Bios.KbdHead - kKbdBufferStart) / 2];
  ch = static_cast<uint8_t>(word & 0xFF);
  scan = static_cast<uint8_t>(word >> 8);
  Bios.KbdHead = NextSlot(Bios.KbdHead);
  return true;
}

bool BiosKbdEmpty() { return Bios.KbdHead == Bios.KbdTail; }

uint8_t VideoGetMode() { return Bios.VideoMode; }

}  // namespace platform
