/*
 * Checks the colour codes that bring a caller's terminal to the console's current attribute.
 * Script cases go through a shared runner, while the tables here call ColorSequence directly. That
 * call takes its input from globals: the caller's emulation, the attribute last sent and the
 * console's text attribute. It returns the codes and updates the last-sent attribute, so each
 * check starts with a terminal reset.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/dropfile/doorinfo.h"
#include "door/term/controls.h"
#include "platform/console.h"
#include "tests/unit/term/term_script.h"

namespace {

class ControlsScript : public ::testing::TestWithParam<termtest::ScriptCase> {};

TEST_P(ControlsScript, Case) { termtest::RunCase(GetParam()); }

// Each script case becomes a test of its own. GoogleTest needs the generated names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Controls, ControlsScript, ::testing::ValuesIn(termtest::LoadScript("controls.test")),
                         [](const auto& p) { return termtest::CaseTestName(p.param.Name); });

const std::string kEsc = "\x1B";

TEST(ColorSequence, BringsTheCallersTerminalToTheCurrentAttribute) {
  struct Case {
    uint8_t emulation, from, to;
    std::string want;
    uint8_t remoteAfter;
  };
  // Attributes hold blink in bit 7, background in bits 4-6 and foreground below. C2h is thus blink
  // (5), background 4 (41) and colour 2 (32), as ANSI numbers red and blue the other way round.
  // Dropping blink or brightness needs a 0 first, which also clears what stays: 8Eh to 0Eh must
  // repeat 1;33.
  const Case cases[] = {
      // The worked results for ANSI.
      {1, 0x07, 0x0E, kEsc + "[1;33m", 0x0E},
      {1, 0x0E, 0x06, kEsc + "[0;33m", 0x06},
      {1, 0x0E, 0x07, kEsc + "[0m", 0x07},
      {1, 0x07, 0x87, kEsc + "[5;40m", 0x87},
      {1, 0x8E, 0x0E, kEsc + "[0;1;33m", 0x0E},
      {1, 0x07, 0x1F, kEsc + "[1;44m", 0x1F},
      {1, 0x80, 0x0A, kEsc + "[0;1;32m", 0x0A},
      // 07h after anything is a plain reset.
      {1, 0x9F, 0x07, kEsc + "[0m", 0x07},
      {1, 0x00, 0x07, kEsc + "[0m", 0x07},
      // Foreground and background together, blink with a new background.
      {1, 0x07, 0x1E, kEsc + "[1;33;44m", 0x1E},
      {1, 0x07, 0xC2, kEsc + "[5;32;41m", 0xC2},
      {1, 0x00, 0x01, kEsc + "[34m", 0x01},
      {3, 0x07, 0x0E, kEsc + "[1;33m", 0x0E},
      // Unchanged: nothing, and the remembered attribute stays.
      {1, 0x0E, 0x0E, "", 0x0E},
      {2, 0x8E, 0x8E, "", 0x8E},
      // AVATAR: the attribute without blink, then the blink code.
      {2, 0x07, 0x8E, "\x16\x01\x0E\x16\x02", 0x8E},
      {2, 0x00, 0x8E, "\x16\x01\x0E\x16\x02", 0x8E},
      {2, 0x8E, 0x0E, "\x16\x01\x0E", 0x0E},
      {2, 0x07, 0x1F, "\x16\x01\x1F", 0x1F},
      // Plain and unknown emulations: nothing, but the attribute counts as sent.
      {0, 0x07, 0x0E, "", 0x0E},
      {9, 0x07, 0x0E, "", 0x0E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("emulation " + std::to_string(c.emulation) + " from " + std::to_string(c.from) + " to " +
                 std::to_string(c.to));
    termtest::ResetTerminal();
    dropfile::Caller.Emulation = c.emulation;
    term::Controls.LastRemoteAttr = c.from;
    platform::ConTextAttr(c.to);
    EXPECT_EQ(term::ColorSequence(), c.want);
    EXPECT_EQ(term::Controls.LastRemoteAttr, c.remoteAfter);
    EXPECT_TRUE(termtest::Recorder.Writes.empty()) << "ColorSequence sends nothing itself";
  }
}

TEST(ColorSequence, LocalModeStillComputesTheCodes) {
  // The emulation and starting attribute are not set here, so the expected ANSI string depends on
  // the values this reset leaves.
  termtest::ResetTerminal();
  dropfile::Caller.LocalMode = true;
  platform::ConTextAttr(0x0E);
  EXPECT_EQ(term::ColorSequence(), kEsc + "[1;33m");
  EXPECT_EQ(term::Controls.LastRemoteAttr, 0x0E);
}

}  // namespace
