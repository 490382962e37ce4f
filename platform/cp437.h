// Code page 437, the sysop's and the caller's character set, to and from Unicode.
#pragma once
#include <cstdint>

namespace platform {

// UTF-8 form of a code page 437 byte as shown on the sysop's terminal; control bytes
// give their glyphs (01h a smiling face, 07h a bullet, ...), 00h a blank.
const char* Cp437ToUtf8(uint8_t ch);
// Code page 437 byte for a Unicode code point, 0 when the code page lacks it.
uint8_t UnicodeToCp437(uint32_t cp);

}  // namespace platform
