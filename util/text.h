// Helpers on length-prefixed texts (std::string of code page 437 bytes, at most 255).
#pragma once
#include <cstdint>
#include <string>

namespace util {

constexpr size_t kMaxText = 255;

// Cuts a text to at most n characters.
std::string Cut(const std::string& text, size_t n);

// The text without its control characters (below 20h): a text read from a file is shown as
// text, never as the colour codes, cursor moves or repeats such characters stand for.
std::string PlainText(const std::string& text);

bool IsBlank(const std::string& text);
std::string PadLeft(const std::string& text, uint8_t width, char fill);
std::string PadRight(const std::string& text, uint8_t width, char fill);
std::string TrimRightChar(const std::string& text, char ch);
std::string IntToStr(int32_t n);
std::string ZeroPad(int32_t n, uint8_t width);
std::string HexByte(uint8_t v);
std::string HexWord(uint16_t v);
std::string RepeatChar(char ch, uint8_t count);
uint8_t CountChar(char ch, const std::string& text);
std::string AddBackslash(const std::string& path);
std::string NormalizeDir(const std::string& path);
uint8_t UpCaseChar(uint8_t ch);
std::string UpCaseStr(const std::string& text);
// Fetches the country upper-case table for characters 80h..FFh; once at program start.
void InitCountryTable();

// A signed decimal whole number: leading blanks skipped, an optional sign, digits and
// nothing else; anything else, or a value outside 32 bits, gives 0.
int32_t ValLong(const std::string& text);

}  // namespace util
