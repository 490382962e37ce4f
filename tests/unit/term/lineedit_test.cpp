/*
 * Runs each case of lineedit.test as a test of its own, then checks directly what one input field
 * leaves behind for the next. The scripted cases reset the terminal through RunCase. The direct
 * test resets once and reads twice, so state carried between the two reads shows up.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/bios.h"

#include "door/term/lineedit.h"
#include "tests/unit/term/term_script.h"

namespace {

class LineEditScript : public ::testing::TestWithParam<termtest::ScriptCase> {};

TEST_P(LineEditScript, Case) { termtest::RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(LineEdit, LineEditScript, ::testing::ValuesIn(termtest::LoadScript("lineedit.test")),
                         [](const auto& p) { return termtest::CaseTestName(p.param.Name); });

TEST(YesNoText, OnlyOneIsYes) {
  const struct {
    uint8_t b;
    const char* want;
  } cases[] = {{1, "Yes"}, {0, "No"}, {2, "No"}, {255, "No"}};
  for (const auto& c : cases) EXPECT_EQ(term::YesNoText(c.b), c.want) << int(c.b);
}

TEST(LineEditState, EachFieldStartsInInsertModeAndTheFillCharacterStays) {
  termtest::ResetTerminal();
  term::LineEdit.InputFillChar = '.';
  // A zero first value marks an extended key told by its scan code: 0x52 is Insert, 0x4B is cursor
  // left. The two 0x0D entries end the two fields.
  for (auto [ch, scan] : {std::pair{'a', 0}, {0, 0x52}, {0x0D, 0}, {'b', 0}, {0, 0x4B}, {'c', 0}, {0x0D, 0}})
    ASSERT_TRUE(platform::BiosKbdPush(static_cast<uint8_t>(ch), static_cast<uint8_t>(scan)));
  EXPECT_EQ(term::DoorReadLine(10, false, true, false, false, ""), "a");
  EXPECT_FALSE(term::LineEdit.InsertMode);
  // With insert mode on again, c goes in front of b; typing over it would have given "c".
  EXPECT_EQ(term::DoorReadLine(10, false, true, false, false, ""), "cb");
  EXPECT_TRUE(term::LineEdit.InsertMode);
  EXPECT_EQ(term::LineEdit.InputFillChar, '.');
  EXPECT_EQ(termtest::AllWrites(), "a\r\nb\x1B[1Dcb\x1B[1D\r\n");
}

}  // namespace
