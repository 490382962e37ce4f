#include "door/serial/charset.h"

#include <cstdlib>

#include "door/dropfile/doorinfo.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/sysopnote.h"
#include "util/text.h"

namespace serial {

CharsetState Charset;

namespace {
constexpr uint8_t kAvatar = 2;
}  // namespace

// Reads the setting once the caller's line is opened.
void ChooseCallerCharset() {
  Charset = CharsetState{};
  const std::string& value = platform::Settings.Charset;
  if (value.empty()) return;
  const std::string setting = util::UpCaseStr(value);
  if (setting == "CP437") return;
  if (setting == "UTF-8" || setting == "UTF8") {
    Charset.Utf8 = true;
    return;
  }
  const std::string error = std::string("GORBLY_CHARSET=") + value + " is not a character set of the caller's line (cp437 or utf-8)";
  platform::SysopLine(0x0C, error);
  platform::Halt(1);
}

// UTF-8 goes both ways unless the caller speaks AVATAR.
bool Utf8Line() { return Charset.Utf8 && dropfile::Caller.Emulation != kAvatar; }

// The text as the caller's UTF-8 terminal shows it.
std::string Cp437TextToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto ch = static_cast<uint8_t>(c);
    if (ch < 0x80)
      out += c;  // ASCII, and the control bytes, which must keep working as controls
    else
      out += platform::Cp437ToUtf8(ch);
  }
  return out;
}

// One more byte of the caller's UTF-8; true with a whole CP437 character.
bool DecodeUtf8Byte(uint8_t b, uint8_t& ch) {
  if (b >= 0x80 && b <= 0xBF) {
    if (Charset.Missing == 0) return false;  // a continuation byte without its lead
    Charset.Code = Charset.Code << 6 | (b & 0x3Fu);
    if (--Charset.Missing > 0) return false;
    const uint32_t code = Charset.Code;
    if (code < Charset.Min) return false;  // overlong
    ch = platform::UnicodeToCp437(code);
    return ch >= 0x80;  // the ASCII range only comes as single bytes
  }
  // Anything else starts afresh; a character cut short is dropped.
  Charset.Missing = 0;
  if (b < 0x80) {
    ch = b;
    return true;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    Charset = {Charset.Utf8, b & 0x1Fu, 1, 0x80};
  } else if (b >= 0xE0 && b <= 0xEF) {
    Charset = {Charset.Utf8, b & 0x0Fu, 2, 0x800};
  } else if (b >= 0xF0 && b <= 0xF4) {
    Charset = {Charset.Utf8, b & 0x07u, 3, 0x10000};
  }
  return false;  // C0, C1 and F5h-FFh never start a character
}

// Drops the character half decoded.
void ResetUtf8Decoder() {
  Charset.Code = 0;
  Charset.Missing = 0;
  Charset.Min = 0;
}

}  // namespace serial
