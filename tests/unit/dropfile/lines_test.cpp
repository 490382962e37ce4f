/*
 * Pins down the line reader beneath the drop-file readers, along with its number and time helpers.
 * Most reader cases are small scripts: bytes are written to a scratch file, opened once, and a
 * list of steps is played against that one open file, so the position and any failure carry from
 * step to step. Further tests cover opening, a failing disk read, numbers held in a text, and
 * conversions between minutes, seconds and narrower integers.
 */
#include "door/dropfile/lines.h"

#include <cerrno>

#include "platform/dosfile.h"

#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using dropfile::DropFile;
using dropfiletest::DropFileTest;

// One read of a script: s skip, t text (with a capacity), n number, e end-of-file test.
struct Step {
  char kind;
  std::string text = {};  // expected text; for e "1" or "0"
  int32_t number = 0;   // expected number
  // Used by t steps only: the most characters returned, while the rest of the line is still
  // consumed.
  size_t capacity = 255;
};

struct ReaderCase {
  const char* name;
  std::string bytes;
  // Order matters, since each step goes on where the one before it stopped.
  std::vector<Step> steps;
};

class LineReaderTest : public DropFileTest {
 protected:
  void Run(const ReaderCase& c) {
    SCOPED_TRACE(c.name);
    std::string path = WriteFile("LINES.TXT", c.bytes);
    DropFile file;
    // A failed open leaves only this Run; the calling test goes on with its next case.
    ASSERT_TRUE(dropfile::OpenDropFile(file, path));
    int index = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++index));
      switch (step.kind) {
        // Gives nothing to compare, so a skip is proved by what the next step reads.
        case 's': dropfile::SkipLine(file); break;
        case 't': EXPECT_EQ(dropfile::ReadText(file, step.capacity), step.text); break;
        case 'n': EXPECT_EQ(dropfile::ReadNumber(file), step.number); break;
        case 'e': EXPECT_EQ(dropfile::DropFileEof(file), step.text == "1"); break;
      }
    }
    // Closed before the next case writes the same LINES.TXT again.
    dropfile::CloseDropFile(file);
  }
};

TEST_F(LineReaderTest, LineEndsTextsAndNumbers) {
  const std::string longLine(100000, 'x');
  // CR LF, a lone LF and a lone CR each end one line, and ^Z ends the data wherever it stands. A
  // number read passes over blanks and empty lines, stops at a blank or control character and
  // drops the rest of that line. Some literals are split after \x1a because a following hex digit,
  // such as the e in "\x1a" "e", would otherwise join the escape.
  const ReaderCase cases[] = {
      {"CR LF lines", "one\r\ntwo\r\n", {{'t', "one"}, {'t', "two"}, {'e', "1"}}},
      {"lone LF lines", "one\ntwo\n", {{'t', "one"}, {'t', "two"}, {'e', "1"}}},
      {"lone CR lines", "one\rtwo\r", {{'t', "one"}, {'t', "two"}, {'e', "1"}}},
      {"mixed line ends", "a\r\nb\nc\rd", {{'t', "a"}, {'t', "b"}, {'t', "c"}, {'t', "d"}, {'e', "1"}}},
      {"last line without a line end", "one\r\ntwo", {{'t', "one"}, {'e', "0"}, {'t', "two"}, {'e', "1"}}},
      {"empty lines are empty texts", "\r\n\r\nx\r\n", {{'t', ""}, {'t', ""}, {'t', "x"}}},
      {"blanks inside a text are kept", "  John  Smith \r\n", {{'t', "  John  Smith "}}},
      {"skipped lines", "a\r\nb\r\nc\r\n", {{'s'}, {'s'}, {'t', "c"}}},
      {"skipping an empty line", "\r\nb\r\n", {{'s'}, {'t', "b"}}},
      {"text cut to its capacity, rest passed over",
       "abcdefgh\r\nnext\r\n",
       {{'t', "abc", 0, 3}, {'t', "next"}}},
      {"a 100000-character line read safely", longLine + "\r\n7\r\n",
       {{'t', std::string(255, 'x')}, {'n', "", 7}}},
      {"a 100000-character line skipped", longLine + "\r\nafter\r\n", {{'s'}, {'t', "after"}}},
      {"^Z ends the file", "one\r\n\x1atwo\r\n", {{'t', "one"}, {'e', "1"}, {'t', ""}, {'n', "", 0}}},
      {"^Z inside a line ends the text", "on\x1a" "e\r\n", {{'t', "on"}, {'e', "1"}}},
      {"^Z ends a number", "12\x1a" "3\r\n", {{'n', "", 12}, {'e', "1"}}},
      {"number then the rest of its line is passed over", "42 and more\r\n7\r\n", {{'n', "", 42}, {'n', "", 7}}},
      {"number with leading blanks and tabs", "  \t -17\r\n", {{'n', "", -17}}},
      {"number with a plus sign", "+5\r\n", {{'n', "", 5}}},
      {"empty lines before a number are passed over", "\r\n\r\n  \r\n9\r\nnext\r\n", {{'n', "", 9}, {'t', "next"}}},
      {"number ended by a control character", "12\x01junk\r\nnext\r\n", {{'n', "", 12}, {'t', "next"}}},
      {"number at the end of a file without a line end", "5", {{'n', "", 5}, {'e', "1"}, {'n', "", 0}}},
      {"number past the end is 0, text past the end empty", "1\r\n",
       {{'n', "", 1}, {'n', "", 0}, {'t', ""}, {'n', "", 0}, {'e', "1"}}},
      {"largest and smallest 32-bit numbers", "2147483647\r\n-2147483648\r\n",
       {{'n', "", 2147483647}, {'n', "", INT32_MIN}}},
      {"an empty file", "", {{'e', "1"}, {'t', ""}, {'n', "", 0}}},
  };
  for (const auto& c : cases) Run(c);
}

TEST_F(LineReaderTest, BadNumberFailsEveryLaterRead) {
  // After a bad number the file reports its end, and later reads give 0 or empty text even where
  // good lines follow. Letters, signs or a point touching the digits make a number bad: "12ab"
  // fails, while "12\x01junk" above is a valid 12. 2147483648 is one more than 32 bits can hold
  // and fails instead of wrapping.
  const ReaderCase cases[] = {
      {"a word", "abc\r\n5\r\ntext\r\n", {{'n', "", 0}, {'e', "1"}, {'n', "", 0}, {'t', ""}, {'s'}, {'t', ""}}},
      {"digits then letters", "12ab\r\n5\r\n", {{'n', "", 0}, {'n', "", 0}}},
      {"a sign alone", "-\r\n5\r\n", {{'n', "", 0}, {'n', "", 0}}},
      {"a sign in the middle", "5-3\r\n5\r\n", {{'n', "", 0}, {'n', "", 0}}},
      {"a decimal point", "3600.00\r\n5\r\n", {{'n', "", 0}, {'n', "", 0}}},
      {"beyond 32 bits", "2147483648\r\n5\r\n", {{'n', "", 0}, {'n', "", 0}}},
      {"far beyond 32 bits", std::string(5000, '9') + "\r\n5\r\n", {{'n', "", 0}, {'n', "", 0}}},
      {"texts before the bad number still read", "ok\r\nx\r\nlater\r\n", {{'t', "ok"}, {'n', "", 0}, {'t', ""}}},
  };
  for (const auto& c : cases) Run(c);
}

TEST_F(LineReaderTest, OpeningRefusesEmptyPathsMissingFilesAndDirectories) {
  DropFile file;
  EXPECT_FALSE(dropfile::OpenDropFile(file, ""));
  EXPECT_FALSE(dropfile::OpenDropFile(file, (dir_ / "MISSING.SYS").string()));
  // On Linux a directory can be opened for reading, so it has to be refused explicitly.
  EXPECT_FALSE(dropfile::OpenDropFile(file, dir_.string()));
  std::string path = WriteFile("door.sys", "x\r\n");
  // The path is opened as given: the upper-cased name is another file on Linux.
  EXPECT_FALSE(dropfile::OpenDropFile(file, (dir_ / "DOOR.SYS").string()));
  // The same DropFile is used after four refused opens, so a refusal must leave it fit for another
  // try.
  ASSERT_TRUE(dropfile::OpenDropFile(file, path));
  EXPECT_EQ(dropfile::ReadText(file, 255), "x");
  dropfile::CloseDropFile(file);
}

TEST_F(LineReaderTest, OpeningTakesPathsLongerThan79Characters) {
  std::filesystem::path deep = dir_;
  while (deep.string().size() < 120) deep /= "node-directory";
  std::filesystem::create_directories(deep);
  std::string path = (deep / "DOOR.SYS").string();
  std::ofstream(path, std::ios::binary) << "COM1:\r\n";
  // Guards the premise of the test: with a shorter path the open below would prove nothing.
  ASSERT_GT(path.size(), 79u);
  DropFile file;
  ASSERT_TRUE(dropfile::OpenDropFile(file, path));
  EXPECT_EQ(dropfile::ReadText(file, 255), "COM1:");
  dropfile::CloseDropFile(file);
}

TEST_F(LineReaderTest, ReadErrorEndsTheDataLikeTheEndOfTheFile) {
  // The first buffer's worth is read, the next read fails half-way through the line.
  std::string path = WriteFile("LINES.TXT", std::string(6000, 'a') + "\r\n42\r\n");
  // Clears the call counts and planned failures of earlier tests, so that the count of 2 below
  // covers this file alone.
  platform::DosFiles = platform::DosFileState{};
  DropFile file;
  ASSERT_TRUE(dropfile::OpenDropFile(file, path));
  platform::DosFailCalls(platform::DosOp::Read, 2, 1000, EIO);
  // The 255 characters come from the first buffer; passing over the rest of the 6000 runs into the
  // failing read. The text already gathered is still returned.
  EXPECT_EQ(dropfile::ReadText(file, 255), std::string(255, 'a'));
  EXPECT_TRUE(dropfile::DropFileEof(file));
  // The 42 lies beyond the failed read and is never reached.
  EXPECT_EQ(dropfile::ReadNumber(file), 0);
  // One read filled the buffer and one failed; neither the end test nor the number read tried the
  // disk again.
  EXPECT_EQ(platform::DosCallCount(platform::DosOp::Read), 2u);
  dropfile::CloseDropFile(file);
  // The state is global, so a failure left planned here would reach later tests.
  platform::DosFiles = platform::DosFileState{};
}

// Blanks around the number are padding; anything else after it makes no number.
TEST(TextValue, WholeTextMustBeANumber) {
  const std::pair<std::string, int32_t> cases[] = {
      {"2400", 2400}, {"  2400", 2400}, {"-5", -5},  {"+5", 5},      {"2400 ", 2400}, {"2400\t ", 2400},
      {" 2400  ", 2400}, {"2400 BAUD", 0}, {"24 00", 0},
      {"", 0},        {"   ", 0},       {"COM1", 0}, {"99999999999", 0}, {"0", 0}, {"-", 0}, {"- ", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(dropfile::TextValue(text), value) << text;
}

TEST(TextValue, ParseTellsWhetherTheTextIsANumberInRange) {
  struct Case {
    std::string text;
    bool ok;
    int32_t value;
  };
  // Both bounds belong to the range: 32767 and -32768 pass, while one step beyond either fails.
  const Case cases[] = {
      {"45", true, 45},     {" 45", true, 45},    {"32767", true, 32767}, {"-32768", true, -32768},
      {"32768", false, 0},  {"-32769", false, 0}, {"", false, 0},         {"forty", false, 0},
      {"45 ", true, 45},    {" 45  ", true, 45},  {"4 5", false, 0},      {"0", true, 0},
      {"+", false, 0},      {"+ ", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects -1, so a parse that reports success without storing a value is caught.
    int32_t value = -1;
    EXPECT_EQ(dropfile::ParseTextValue(c.text, -32768, 32767, value), c.ok) << c.text;
    // After a failure only the returned false is checked; the content of value is left open.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(TimeRules, LargerTimeWinsAndFieldWidths) {
  struct Case {
    int32_t seconds, minutes, wantSeconds, wantMinutes;
  };
  // The two times are compared in seconds and the larger one sets both. With 3600 s and 120 min,
  // 7200 wins and seconds rise; with 3600 s and 30 min, minutes become 60. Minutes are rounded
  // down, so 59 s stays 0 min.
  const Case cases[] = {
      {3600, 120, 7200, 120}, {3600, 30, 3600, 60}, {3600, 90, 5400, 90}, {7200, 90, 7200, 120},
      {3600, 60, 3600, 60},   {59, 0, 59, 0},       {0, 0, 0, 0},         {0, 1, 60, 1},
  };
  for (const auto& c : cases) {
    // Copies, because LargerTimeWins changes both arguments in place.
    int32_t s = c.seconds, m = c.minutes;
    dropfile::LargerTimeWins(s, m);
    EXPECT_EQ(s, c.wantSeconds) << c.seconds << " s " << c.minutes << " min";
    EXPECT_EQ(m, c.wantMinutes) << c.seconds << " s " << c.minutes << " min";
  }
  // Minutes beyond 32 bits of seconds are as many as fit, never a wrapped (negative) time.
  const int32_t minuteCases[][2] = {{600, 36000},
                                    {0, 0},
                                    {-5, -300},
                                    {35791394, 2147483640},
                                    {35791395, INT32_MAX},
                                    {INT32_MAX, INT32_MAX},
                                    {-35791395, INT32_MIN},
                                    {INT32_MIN, INT32_MIN}};
  for (const auto& m : minuteCases) EXPECT_EQ(dropfile::MinutesToSeconds(m[0]), m[1]) << m[0];
  // 70000 - 65536 = 4464. The 16-bit result is signed, so 65535 becomes -1.
  EXPECT_EQ(dropfile::Low16(70000), 4464);
  EXPECT_EQ(dropfile::Low16(65535), -1);
  // The 8-bit result is unsigned: 257 - 256 = 1, and -1 becomes 255.
  EXPECT_EQ(dropfile::Low8(257), 1);
  EXPECT_EQ(dropfile::Low8(-1), 255);
}

}  // namespace
