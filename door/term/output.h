// The output pipeline: door texts with AVATAR codes drawn locally and sent to the caller
// in the caller's emulation.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace term {

// Longest code the interpreter keeps; later bytes of a longer repeat code are not stored.
constexpr size_t kMaxSequence = 255;
// Repeats that may be expanded inside one another; a repeat code nested deeper is dropped.
constexpr uint8_t kMaxRepeatNesting = 2;

// What the next byte of a door text means to the interpreter.
enum class OutputPhase : uint8_t {
  Ground,         // outside any code: a character to draw and send
  Command,        // ^V seen; the command byte comes next
  Attribute,      // ^V 01: the attribute byte
  GotoRow,        // ^V 08: the row
  GotoColumn,     // ^V 08 r: the column
  PatternLength,  // ^V 19: the length n of the pattern
  Pattern,        // ^V 19 n: the pattern bytes, then the count
  RepeatChar,     // ^Y: the character to repeat
  RepeatCount,    // ^Y c: the count
};

struct OutputState {
  OutputPhase Phase = OutputPhase::Ground;
  bool InSequence = false;     // a code is being collected (Phase is not Ground)
  std::string SequenceBuffer;  // at most kMaxSequence bytes of the code being collected
  int16_t BytesExpected = 0;   // bytes still to come before the code is complete
  uint8_t CarrierCheckCount = 0;
  uint8_t RepeatDepth = 0;  // repeats being expanded right now
  std::string Pending;      // what the text being written has gathered for the caller, sent as one write
  std::string RepeatText[kMaxRepeatNesting];  // the text of the repeat being expanded at each depth
};
extern OutputState Output;

// The door-text code that sets the text attribute: ^V 01 attr.
std::string ColorCode(uint8_t attr);

void DoorPutChar(uint8_t ch);
void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text);
void DoorRepeat(const std::string& pattern, uint8_t count);

}  // namespace term
