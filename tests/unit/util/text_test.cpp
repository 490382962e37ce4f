/*
 * Checks the util text helpers with GoogleTest, mostly by comparing results with literal values
 * for ordinary, empty, over-long and boundary input. Most helpers are called with nothing but
 * their arguments, so those checks do not depend on order. Upper-casing differs: it reads a table
 * held in process-wide state, which its test loads before the first comparison.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(TextHelpers, BlankPadTrimRepeatCount) {
  EXPECT_TRUE(util::IsBlank(""));
  EXPECT_TRUE(util::IsBlank("   "));
  EXPECT_FALSE(util::IsBlank(" a"));

  EXPECT_EQ(util::PadLeft("GORBLY.EXE", 17, ' '), "       GORBLY.EXE");
  EXPECT_EQ(util::PadRight("", 21, '\b'), std::string(21, '\b'));
  // Both pads give exactly the asked width, and an over-long text loses its right end whichever
  // side is padded: 20 letters at width 10 keep a to j.
  EXPECT_EQ(util::PadLeft("abcdefghijklmnopqrst", 10, ' '), "abcdefghij");
  EXPECT_EQ(util::PadRight("abcdefghijklmnopqrst", 10, ' '), "abcdefghij");
  EXPECT_EQ(util::PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(util::PadLeft("ab", 0, '.'), "");

  EXPECT_EQ(util::TrimRightChar("abc   ", ' '), "abc");
  EXPECT_EQ(util::TrimRightChar("   ", ' '), "");
  EXPECT_EQ(util::TrimRightChar("a b", ' '), "a b");
  EXPECT_EQ(util::TrimRightChar("x\\\\", '\\'), "x");

  EXPECT_EQ(util::RepeatChar('.', 25), std::string(25, '.'));
  EXPECT_EQ(util::RepeatChar('.', 0), "");
  EXPECT_EQ(util::CountChar('x', "abc"), 0);
  EXPECT_EQ(util::CountChar(',', "0 BAUD,N,8,1"), 3);
}

TEST(TextHelpers, PlainTextDropsEveryControlCharacter) {
  std::string all;
  // Starts with a NUL byte, so the text is built by appending; a C string literal would end there.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string plain = util::PlainText(all);
  EXPECT_EQ(plain.size(), 256u - 32u);
  EXPECT_EQ(plain.front(), ' ');
  EXPECT_EQ(static_cast<uint8_t>(plain.back()), 0xFF);
  // The literal is split after \x19 because a hex escape takes in each hex digit that follows, and
  // the letter a is one.
  EXPECT_EQ(util::PlainText("\x16\x01\x0CHi\x19" "a\x05!"), "Hia!");
}

TEST(TextHelpers, Numbers) {
  EXPECT_EQ(util::IntToStr(0), "0");
  EXPECT_EQ(util::IntToStr(-42), "-42");
  EXPECT_EQ(util::IntToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(util::IntToStr(INT32_MAX), "2147483647");
  EXPECT_EQ(util::ZeroPad(5, 2), "05");
  EXPECT_EQ(util::ZeroPad(123, 2), "123");
  // The zeros go in front of the whole number text, sign included.
  EXPECT_EQ(util::ZeroPad(-5, 3), "0-5");
  EXPECT_EQ(util::HexWord(0x5A3F), "5A3F");
  EXPECT_EQ(util::HexWord(0), "0000");
  EXPECT_EQ(util::HexByte(10), "0A");
  EXPECT_EQ(util::HexByte(0xFF), "FF");
}

TEST(TextHelpers, ValLong) {
  // Input that is not a whole number gives 0, just like the text "0". The limits are tested on
  // both sides: 2147483647 is kept and 2147483648 is refused, while -2147483648 still fits.
  const std::pair<const char*, int32_t> cases[] = {
      {"0", 0},           {"42", 42},          {"  42", 42},       {"-7", -7},         {"+7", 7},
      {"", 0},            {"   ", 0},          {"-", 0},           {"4x", 0},          {"42 ", 0},
      {"1.5", 0},         {"2147483647", 2147483647},              {"-2147483648", INT32_MIN},
      {"2147483648", 0},  {"99999999999999999999", 0},             {"$1F", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(util::ValLong(text), value) << '"' << text << '"';
}

TEST(TextHelpers, Paths) {
  EXPECT_EQ(util::AddBackslash(""), "");
  EXPECT_EQ(util::AddBackslash("C:"), "C:\\");
  EXPECT_EQ(util::AddBackslash("C:\\"), "C:\\");
  // A drive root keeps one backslash, but a lone backslash becomes empty because no drive colon
  // stands before it. Forward slashes are left alone.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\GAMES\\", "C:\\GAMES"}, {"C:\\", "C:\\"},     {"\\GAMES\\", "\\GAMES"}, {"\\", ""},
      {"C:GAMES\\", "C:GAMES"},     {"C:\\\\\\", "C:\\"}, {"C:\\A\\\\\\", "C:\\A"}, {"/srv/gorbly", "/srv/gorbly"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(util::NormalizeDir(in), out) << in;
  // Longer paths are worked on by their first 79 characters.
  std::string longPath = "C:\\" + std::string(76, 'D') + "\\EXTRA\\";
  // The prefix of 3 and the 76 letters make 79, so the cut falls right before the backslash of the
  // tail.
  EXPECT_EQ(util::NormalizeDir(longPath), "C:\\" + std::string(76, 'D'));
}

TEST(CountryUpperCase, AsciiAndCodePage437) {
  // Without the table, bytes from 80h up come back unchanged, and the pair 81h to 9Ah would fail.
  util::InitCountryTable();
  EXPECT_EQ(util::UpCaseChar('a'), 'A');
  EXPECT_EQ(util::UpCaseChar(0x7A), 0x5A);
  EXPECT_EQ(util::UpCaseChar(0x7B), 0x7B);
  EXPECT_EQ(util::UpCaseChar(0x7E), 0x7E);
  EXPECT_EQ(util::UpCaseChar('A'), 'A');
  EXPECT_EQ(util::UpCaseChar('1'), '1');
  // Lists only the bytes that change; the loop below expects the others in the upper half to map
  // to themselves.
  const std::pair<int, int> changed[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92},
      {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41},
      {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}};
  // An int counter can pass FFh and end the loop, where a uint8_t would wrap to 0.
  for (int c = 0x80; c <= 0xFF; ++c) {
    int expected = c;
    for (const auto& [from, to] : changed)
      if (from == c) expected = to;
    EXPECT_EQ(util::UpCaseChar(static_cast<uint8_t>(c)), expected) << std::hex << c;
  }
  EXPECT_EQ(util::UpCaseStr("joe sm\x81th"), "JOE SM\x9ATH");
}

}  // namespace
