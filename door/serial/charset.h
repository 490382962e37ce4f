// The caller's character set: code page 437 as BBS hosts expect, or UTF-8 for a caller whose
// terminal speaks it (GORBLY_CHARSET=utf-8). The kit works in code page 437 throughout; the
// serial interface translates on the way out and decodes on the way in.
#pragma once
#include <cstdint>
#include <string>

#include "platform/utf8_decoder.h"

namespace serial {

struct CharsetState {
  bool Utf8 = false;  // the setting asks for UTF-8 on the caller's line
  platform::Utf8Decoder Decoder;  // the caller's character being decoded
};
extern CharsetState Charset;

// Takes the caller's character set from GORBLY_CHARSET (unset, "cp437" or "utf-8"); any other
// value ends the program with exit code 1 and a message naming the setting.
void ChooseCallerCharset();
// Whether the caller's line carries UTF-8 now. An AVATAR caller always gets code page 437:
// the AVATAR codes carry characters and counts as single bytes.
bool Utf8Line();
// A text in code page 437 as UTF-8; control bytes (below 20h, 7Fh) stay as they are.
std::string Cp437TextToUtf8(const std::string& text);
// Takes one byte of UTF-8 from the caller; true when it completes a character that code page
// 437 has, which is then in ch. Malformed bytes and characters without a CP437 form are dropped.
bool DecodeUtf8Byte(uint8_t b, uint8_t& ch);
// Forgets a character half decoded.
void ResetUtf8Decoder();

}  // namespace serial
