// The output pipeline: door texts with AVATAR codes drawn locally and sent to the caller
// in the caller's emulation.
#pragma once
#include <cstdint>
#include <string>

namespace term {

struct OutputState {
  bool InSequence = false;
  std::string SequenceBuffer;  // at most 255 bytes of the code being collected
  int16_t BytesExpected = 0;
  uint8_t CarrierCheckCount = 0;
};
extern OutputState Output;

void DoorPutChar(uint8_t ch);
void DoorWrite(const std::string& text);
void DoorWriteLn(const std::string& text);
void DoorRepeat(const std::string& pattern, uint8_t count);

}  // namespace term
