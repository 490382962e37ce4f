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
  uint32_t code = 0;
  // A character of the caller's waits for its end however long it takes: nothing polls it.
  if (!platform::Utf8Feed(Charset.Decoder, b, 0, code)) return false;
  if (code < 0x80) {
    ch = static_cast<uint8_t>(code);
    return true;
  }
  ch = platform::UnicodeToCp437(code);
  return ch >= 0x80;  // the code page lacks it: dropped
}

// Drops the character half decoded.
void ResetUtf8Decoder() { platform::Utf8Cut(Charset.Decoder); }

}  // namespace serial
