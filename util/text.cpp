/*
 * Implements the text helpers: padding, trimming, number conversion, path clean-up and
 * upper-casing. Apart from the upper-casing functions they work on their arguments alone and
 * return new values. InitCountryTable stores a table pointer that UpCaseChar, and UpCaseStr
 * through it, reads for the upper half of the character set.
 */
#include "util/text.h"

#include "platform/dos.h"

namespace util {

namespace {
struct CountryState {
  const platform::UpperCaseTable* UpperTable = nullptr;  // null: no table available
};
CountryState Country;

const char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

std::string Cut(const std::string& text, size_t n) { return text.size() > n ? text.substr(0, n) : text; }

std::string PlainText(const std::string& text) {
  std::string plain;
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x20) plain += c;
  return plain;
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

std::string PadLeft(const std::string& text, uint8_t width, char fill) {
  std::string s = text.size() < width ? std::string(width - text.size(), fill) + text : text;
  // Cuts a text longer than width; a shorter one already has its full size here.
  s.resize(width, fill);
  return s;
}

std::string PadRight(const std::string& text, uint8_t width, char fill) {
  std::string s = text;
  s.resize(width, fill);
  return s;
}

std::string TrimRightChar(const std::string& text, char ch) {
  std::string s = text;
  while (!s.empty() && s.back() == ch) s.pop_back();
  return s;
}

std::string IntToStr(int32_t n) { return std::to_string(n); }

std::string ZeroPad(int32_t n, uint8_t width) {
  // Width is a minimum, so longer numbers stay whole. A minus sign counts as a character and ends
  // up behind the zeros: -5 at width 3 gives "0-5".
  std::string s = IntToStr(n);
  while (s.size() < width) s.insert(s.begin(), '0');
  return s;
}

std::string HexByte(uint8_t v) { return {kHexDigits[v >> 4], kHexDigits[v & 0x0F]}; }

std::string HexWord(uint16_t v) {
  return HexByte(static_cast<uint8_t>(v >> 8)) + HexByte(static_cast<uint8_t>(v & 0xFF));
}

std::string RepeatChar(char ch, uint8_t count) { return std::string(count, ch); }

uint8_t CountChar(char ch, const std::string& text) {
  // Cannot wrap as long as texts keep to the 255-character limit.
  uint8_t n = 0;
  for (char c : text)
    if (c == ch) ++n;
  return n;
}

std::string AddBackslash(const std::string& path) {
  std::string p = Cut(path, 79);
  if (!p.empty() && p.back() != '\\') p += '\\';
  return p;
}

std::string NormalizeDir(const std::string& path) {
  std::string p = Cut(path, 79);
  // Must be noted before the backslashes are stripped: "C:\" shrinks to "C:", which means the
  // drive's current directory, so the root's backslash is put back. "C:\A\" still holds ":\" after
  // stripping and needs nothing.
  bool hadRoot = p.find(":\\") != std::string::npos;
  while (!p.empty() && p.back() == '\\') p.pop_back();
  if (hadRoot && p.find(":\\") == std::string::npos) p = AddBackslash(p);
  return p;
}

uint8_t UpCaseChar(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 0x20);
  if (ch < 0x80) return ch;
  return Country.UpperTable ? Country.UpperTable->Upper[ch - 0x80] : ch;
}

std::string UpCaseStr(const std::string& text) {
  std::string s = text;
  for (char& c : s) c = static_cast<char>(UpCaseChar(static_cast<uint8_t>(c)));
  return s;
}

void InitCountryTable() {
  // Cleared first so that the early return below leaves no table from a former call; UpCaseChar
  // then passes high characters through.
  Country.UpperTable = nullptr;
  if (platform::GetDosVersion().Major < 3) return;
  Country.UpperTable = platform::GetCountryUpperTable();
}

int32_t ValLong(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Catches empty text, blanks alone and a sign without digits.
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Checked after each digit so that value cannot overflow 64 bits however long the text is. One
    // above the positive limit is let through, since a minus sign makes it the lowest 32-bit
    // number; the check after the loop refuses it without the sign.
    if (value > 2147483648LL) return 0;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace util
