/*
 * Checks what the DOORFILE.SR reader puts into the caller record, from the fixture and from copies
 * with one line edited. StartFromBefore first fills the record with known values, then the file is
 * read, and the record, emulation, local flag and limit are compared. The variants list just their
 * differences from DoorfileResult.
 */
#include "door/dropfile/dropfiles.h"
#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using namespace dropfiletest;

// What the DOORFILE.SR fixture gives; the alias is the user name that was there before.
Expected DoorfileResult() {
  // Fields not set below must still hold their values from before the read.
  Expected e;
  e.info = BeforeRecord();
  e.info.BbsName = "The Gorbly BBS";
  e.info.BaudRate = 38400;
  e.info.ComPort = 1;
  e.info.MinutesLeft = 45;
  e.info.SecondsLeft = 2700;
  e.info.Password = "nopswd";
  e.info.Alias = "Before User";
  e.emulation = 1;
  e.local = false;
  e.limit = 2700;
  return e;
}

std::string& Line(std::vector<std::string>& lines, size_t n) { return lines[n - 1]; }

using DoorfileTest = DropFileTest;

TEST_F(DoorfileTest, FixtureAsTheBbsWroteIt) {
  StartFromBefore();
  dropfile::ReadDoorfileSr(FixturePath("DOORFILE.SR"), dropfile::Caller.DoorInfo);
  ExpectCaller(DoorfileResult());
}

TEST_F(DoorfileTest, Variants) {
  using L = std::vector<std::string>;
  const std::vector<VariantCase> cases = {
      {"unchanged", nullptr, nullptr},
      {"COM2 gives port 2", [](L& l) { Line(l, 6) = "COM2"; }, [](Expected& e) { e.info.ComPort = 2; }},
      {"a bare 2 gives port 0 and a local run", [](L& l) { Line(l, 6) = "2"; },
       [](Expected& e) {
         // Port 0 and a local run go together in this layout.
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"COM0 is a local run", [](L& l) { Line(l, 6) = "COM0"; },
       [](Expected& e) {
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"plain text", [](L& l) { Line(l, 2) = "0"; }, [](Expected& e) { e.emulation = 0; }},
      {"a speed that is no number gives 0", [](L& l) { Line(l, 5) = "38400 BAUD"; },
       [](Expected& e) { e.info.BaudRate = 0; }},
      {"unlimited time written as -1", [](L& l) { Line(l, 7) = "-1"; },
       [](Expected& e) {
         // The minus sign passes straight through: -1 * 60 = -60, with no special value for
         // unlimited time.
         e.info.MinutesLeft = -1;
         e.info.SecondsLeft = -60;
         e.limit = -60;
       }},
      {"a word as emulation fails the rest",
       [](L& l) { Line(l, 2) = "ANSI"; },
       [](Expected& e) {
         // The later numbers all become 0, and port 0 in turn makes the run local. BBS name,
         // password and alias are unaffected.
         e.emulation = 0;
         e.info.BaudRate = 0;
         e.info.ComPort = 0;
         e.local = true;
         e.info.MinutesLeft = 0;
         e.info.SecondsLeft = 0;
         e.limit = 0;
       }},
  };
  RunVariants("DOORFILE.SR", "DOORFILE.SR", dropfile::ReadDoorfileSr, DoorfileResult(), cases);
}

TEST_F(DoorfileTest, AliasIsTheUserNameOfTheMoment) {
  for (const std::string name : {"Jane Doe", ""}) {
    // StartFromBefore sets a user name itself, so the test's name has to be stored after it. An
    // empty name is copied to the alias as well.
    StartFromBefore();
    dropfile::Caller.DoorInfo.UserName = name;
    dropfile::ReadDoorfileSr(FixturePath("DOORFILE.SR"), dropfile::Caller.DoorInfo);
    EXPECT_EQ(dropfile::Caller.DoorInfo.Alias, name);
    EXPECT_EQ(dropfile::Caller.DoorInfo.UserName, name);
  }
}

}  // namespace
