// The one-line input field and the prompts built on it.
#pragma once
#include <cstdint>
#include <string>

namespace term {

struct LineEditState {
  uint8_t InputFillChar = ' ';  // stands in empty positions of a field
  bool InsertMode = true;       // of the field being edited; on at the start of every field
};
extern LineEditState LineEdit;

std::string DoorReadLine(uint8_t maxLen, bool capitalizeWords, bool echo, bool upperCase, bool digitsOnly,
                         const std::string& initial);
std::string DoorReadName(uint8_t maxLen, const std::string& initial);
std::string YesNoText(uint8_t b);

}  // namespace term
