/*
 * Checks how the GTUSER.TXT reader fills the caller record, the emulation and the time limit, and
 * which values it must leave alone. Expected results start from the "before" record, so a field
 * the reader wrongly touches shows as a difference. Variants edit single lines of the fixture, and
 * a separate test runs the reader with the local setting both off and on.
 */
#include "door/dropfile/dropfiles.h"
#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using namespace dropfiletest;

// What the GTUSER.TXT fixture gives; port, node, alias, location, password, BBS name and
// the local setting stay as they were.
Expected GtuserResult() {
  Expected e;
  e.info = BeforeRecord();
  e.info.SecurityLevel = 50;
  e.info.UserName = "JOHN SMITH";
  e.info.BaudRate = 9600;
  e.info.MinutesLeft = 45;
  e.info.SecondsLeft = 2700;
  e.emulation = 1;
  e.local = false;
  e.limit = 2700;
  return e;
}

// Line numbers start at 1; n must not be 0 or beyond the last line.
std::string& Line(std::vector<std::string>& lines, size_t n) { return lines[n - 1]; }

using GtuserTest = DropFileTest;

TEST_F(GtuserTest, FixtureAsTheBbsWroteIt) {
  StartFromBefore();
  dropfile::ReadGtuserTxt(FixturePath("GTUSER.TXT"), dropfile::Caller.DoorInfo);
  ExpectCaller(GtuserResult());
}

TEST_F(GtuserTest, Variants) {
  using L = std::vector<std::string>;
  const std::vector<VariantCase> cases = {
      {"unchanged", nullptr, nullptr},
      {"exactly ASCII is plain text", [](L& l) { Line(l, 6) = "ASCII"; }, [](Expected& e) { e.emulation = 0; }},
      {"lower-case ascii is ANSI", [](L& l) { Line(l, 6) = "ascii"; }, nullptr},
      {"ASCII with a trailing blank is ANSI", [](L& l) { Line(l, 6) = "ASCII "; }, nullptr},
      {"AVATAR is ANSI", [](L& l) { Line(l, 6) = "AVATAR"; }, nullptr},
      {"an empty line is ANSI", [](L& l) { Line(l, 6) = ""; }, nullptr},
      {"last name NLN", [](L& l) { Line(l, 3) = "NLN"; }, [](Expected& e) { e.info.UserName = "JOHN"; }},
      {"last name Nln is a last name", [](L& l) { Line(l, 3) = "Nln"; },
       [](Expected& e) { e.info.UserName = "JOHN Nln"; }},
      {"120 minutes", [](L& l) { Line(l, 8) = "120"; },
       [](Expected& e) {
         e.info.MinutesLeft = 120;
         e.info.SecondsLeft = 7200;
         e.limit = 7200;
       }},
      {"a speed that is no number fails the rest", [](L& l) { Line(l, 5) = "9600bps"; Line(l, 6) = "ASCII"; },
       [](Expected& e) {
         // Letters directly after the digits make "9600bps" no number at all, rather than 9600.
         e.info.BaudRate = 0;
         e.emulation = 1;  // the failed file gives an empty line 6
         e.info.MinutesLeft = 0;
         e.info.SecondsLeft = 0;
         e.limit = 0;
       }},
      {"a file that ends after the names", [](L& l) { l.resize(3); },
       [](Expected& e) {
         e.info.BaudRate = 0;
         e.info.MinutesLeft = 0;
         e.info.SecondsLeft = 0;
         e.limit = 0;
       }},
  };
  RunVariants("GTUSER.TXT", "GTUSER.TXT", dropfile::ReadGtuserTxt, GtuserResult(), cases);
}

TEST_F(GtuserTest, LeavesTheLocalSettingAlone) {
  // Both values are needed: with one alone, a reader that always wrote that value would pass.
  for (bool local : {false, true}) {
    StartFromBefore();
    dropfile::Caller.LocalMode = local;
    // Port 0 makes the DORINFO reader switch to local mode; here it must have no such effect.
    dropfile::Caller.DoorInfo.ComPort = 0;
    dropfile::ReadGtuserTxt(FixturePath("GTUSER.TXT"), dropfile::Caller.DoorInfo);
    EXPECT_EQ(dropfile::Caller.LocalMode, local);
    EXPECT_EQ(dropfile::Caller.DoorInfo.ComPort, 0);
    // Proves that the file was read, so the unchanged settings are not just the result of a failed
    // open.
    EXPECT_EQ(dropfile::Caller.DoorInfo.SecurityLevel, 50);
  }
}

}  // namespace
