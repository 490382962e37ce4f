/*
 * Checks how the DOOR.SYS reader fills the caller record and finds the caller's time, which may
 * not stand on its usual lines. The tests put known values in place with StartFromBefore, read the
 * fixture or an edited copy, and compare with DoorSysResult plus the differences the edit should
 * cause. A field keeping its earlier value is therefore a result too, notably when no time is
 * found. Other tests look at the note left on the console, line endings, ^Z and control
 * characters.
 */
#include <algorithm>
#include <functional>

#include "door/dropfile/dropfiles.h"
#include "platform/console.h"
#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using namespace dropfiletest;

// What the DOOR.SYS fixture gives: a caller on COM1 behind a port locked at 38400.
Expected DoorSysResult() {
  // BeforeRecord supplies the values of fields the reader does not set.
  Expected e;
  e.info = BeforeRecord();
  e.info.ComPort = 1;
  e.info.BaudRate = 38400;
  e.info.Node = 3;
  e.info.UserName = "John Smith";
  e.info.Alias = "John Smith";
  e.info.Location = "Springfield, IL";
  e.info.Password = "GLOOBIE";
  e.info.SecurityLevel = 110;
  e.info.SecondsLeft = 2700;
  e.info.MinutesLeft = 45;
  e.info.BbsName = "The BBS";
  e.emulation = 2;  // never read from this layout
  e.local = false;
  e.limit = 2700;
  return e;
}

// Line n of the file, 1-based.
std::string& Line(std::vector<std::string>& lines, size_t n) { return lines[n - 1]; }

// Every date of the file written with dashes instead of slashes.
void WithDashedDates(std::vector<std::string>& lines) {
  // Two slashes are the mark of a date here. A line with another number of slashes stays as it is,
  // but any other text with exactly two would be changed as well.
  for (auto& line : lines)
    if (std::count(line.begin(), line.end(), '/') == 2) std::replace(line.begin(), line.end(), '/', '-');
}

// The text of the local console's first rows, for the notes the reader leaves there.
std::string ConsoleText() {
  // Characters stand at the even positions, attributes at the odd ones. Five rows are joined
  // without breaks, so a note crossing a row's end can still be found.
  std::string text;
  for (int i = 0; i < platform::Console.Cols * 5; ++i) text += static_cast<char>(platform::Console.Cells[i * 2]);
  return text;
}

using DoorSysTest = DropFileTest;

// A file that ends before the caller's time says so, with the line it ended at; a whole file
// says nothing.
TEST_F(DoorSysTest, FileThatEndsBeforeTheTimeSaysWhere) {
  using L = std::vector<std::string>;
  const std::pair<std::function<void(L&)>, std::string> cases[] = {
      {[](L& l) { l.resize(12); }, "DOOR.SYS ended at line 12; no time left for the caller"},
      {[](L& l) { l.resize(16); }, "DOOR.SYS ended at line 16; no time left for the caller"},
      {[](L& l) { l.resize(17); }, "DOOR.SYS ended at line 17; no time left for the caller"},
      {[](L& l) { Line(l, 4) = "one"; }, "DOOR.SYS line 4 holds no number; no time left for the caller"},
      {[](L&) {}, ""},
  };
  for (const auto& [edit, note] : cases) {
    SCOPED_TRACE(note);
    auto lines = FixtureLines("DOOR.SYS");
    edit(lines);
    const std::string path = WriteLines("DOOR.SYS", lines);
    // A fresh console for each case; a note left by an earlier one would spoil the last case,
    // which expects none.
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    StartFromBefore();
    dropfile::ReadDoorSys(path, dropfile::Caller.DoorInfo);
    // Searching for an empty string always succeeds, so the whole file is checked for the absence
    // of the notes' common part instead.
    if (note.empty())
      EXPECT_EQ(ConsoleText().find("no time left"), std::string::npos);
    else
      EXPECT_NE(ConsoleText().find(note), std::string::npos) << ConsoleText();
  }
}

TEST_F(DoorSysTest, FixtureAsTheBbsWroteIt) {
  StartFromBefore();
  dropfile::ReadDoorSys(FixturePath("DOOR.SYS"), dropfile::Caller.DoorInfo);
  ExpectCaller(DoorSysResult());
}

// A file that gives no time for the caller: the time and alias stay as they were before
// the read, and no limit is set.
void NoTimeNoAlias(Expected& e) {
  // 11, 22 and "Before Alias" are the values StartFromBefore put there, and -1 stands for no limit
  // set. That differs from a limit of 0, which means no time left.
  e.info.SecondsLeft = 11;
  e.info.MinutesLeft = 22;
  e.info.Alias = "Before Alias";
  e.limit = -1;
}

TEST_F(DoorSysTest, Variants) {
  using L = std::vector<std::string>;
  const std::vector<VariantCase> cases = {
      {"unchanged", nullptr, nullptr},
      {"COM0: is a local run", [](L& l) { Line(l, 1) = "COM0:"; },
       [](Expected& e) {
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"COM12: gives port 1, only the 4th character counts", [](L& l) { Line(l, 1) = "COM12:"; },
       [](Expected& e) { e.info.ComPort = 1; }},
      {"COM4 without a colon", [](L& l) { Line(l, 1) = "COM4"; }, [](Expected& e) { e.info.ComPort = 4; }},
      {"a port line too short for a 4th character", [](L& l) { Line(l, 1) = "COM"; },
       [](Expected& e) {
         // With no digit in the 4th place the port is 0, and port 0 means a local run.
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"a letter as the 4th character", [](L& l) { Line(l, 1) = "COMX:"; },
       [](Expected& e) {
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"line 5 N keeps line 2's speed", [](L& l) { Line(l, 5) = "N"; }, [](Expected& e) { e.info.BaudRate = 19200; }},
      {"line 5 n keeps line 2's speed", [](L& l) { Line(l, 5) = "n"; }, [](Expected& e) { e.info.BaudRate = 19200; }},
      {"line 5 No keeps line 2's speed", [](L& l) { Line(l, 5) = "No"; },
       [](Expected& e) { e.info.BaudRate = 19200; }},
      {"line 5 empty keeps line 2's speed", [](L& l) { Line(l, 5) = ""; },
       [](Expected& e) { e.info.BaudRate = 19200; }},
      {"line 5 locked at 115200", [](L& l) { Line(l, 5) = "115200"; },
       [](Expected& e) { e.info.BaudRate = 115200; }},
      {"line 5 Y is no number and gives 0", [](L& l) { Line(l, 5) = "Y"; }, [](Expected& e) { e.info.BaudRate = 0; }},
      {"line 2 not a number", [](L& l) { Line(l, 2) = "FAST"; Line(l, 5) = "N"; },
       [](Expected& e) { e.info.BaudRate = 0; }},
      {"3600 seconds and 90 minutes: the minutes win",
       [](L& l) { Line(l, 18) = "3600"; Line(l, 19) = "90"; },
       [](Expected& e) {
         // The larger of the two times counts, and both fields are then derived from it: 90 * 60 =
         // 5400 is more than 3600.
         e.info.SecondsLeft = 5400;
         e.info.MinutesLeft = 90;
         e.limit = 5400;
       }},
      {"7200 seconds and 90 minutes: the seconds win",
       [](L& l) { Line(l, 18) = "7200"; Line(l, 19) = "90"; },
       [](Expected& e) {
         // 7200 is more than 90 * 60 = 5400, so the minutes are rewritten as 7200 / 60 = 120.
         e.info.SecondsLeft = 7200;
         e.info.MinutesLeft = 120;
         e.limit = 7200;
       }},
      {"3600 seconds and 30 minutes",
       [](L& l) { Line(l, 18) = "3600"; Line(l, 19) = "30"; },
       [](Expected& e) {
         // 30 minutes are 1800 seconds, less than 3600, so the minutes become 60.
         e.info.SecondsLeft = 3600;
         e.info.MinutesLeft = 60;
         e.limit = 3600;
       }},
      {"an extra line before the date line", [](L& l) { l.insert(l.begin() + 16, "Extra line"); }, nullptr},
      {"two extra lines holding one and three slashes",
       [](L& l) {
         l.insert(l.begin() + 16, "C:/BBS");
         l.insert(l.begin() + 16, "a/b/c/d");
       },
       nullptr},
      {"the date on line 16 itself", [](L& l) { l.erase(l.begin() + 15); }, nullptr},
      {"no date line: no time, no alias",
       [](L& l) { l.resize(16); },
       NoTimeNoAlias},
      {"the date is the last line: no time, no alias",
       [](L& l) { l.resize(17); },
       NoTimeNoAlias},
      {"the file ends after the seconds", [](L& l) { l.resize(18); },
       [](Expected& e) {
         // The seconds alone are enough: the time is set and the alias is still taken from the
         // name.
         e.info.SecondsLeft = 2700;
         e.info.MinutesLeft = 45;
       }},
      {"the file ends after the seconds with 100 of them", [](L& l) { l.resize(18); Line(l, 18) = "100"; },
       [](Expected& e) {
         // Whole minutes, 100 / 60 = 1, but the limit keeps all 100 seconds.
         e.info.SecondsLeft = 100;
         e.info.MinutesLeft = 1;
         e.limit = 100;
       }},
      {"an empty node line takes the next line's number and shifts every later line",
       [](L& l) { Line(l, 4) = ""; },
       [](Expected& e) {
         e.info.Node = -27136;  // 38400 in 16 bits
         e.info.BaudRate = 0;   // line 6's Y read as the locked speed
         e.info.UserName = "Springfield, IL";
         e.info.Alias = "Springfield, IL";
         e.info.Location = "217 555-0142";
         e.info.Password = "110";
         e.info.SecurityLevel = 42;
       }},
      {"a word as node: every later read empty, no time",
       [](L& l) { Line(l, 4) = "one"; },
       [](Expected& e) {
         e.info.Node = 0;
         e.info.BaudRate = 19200;
         e.info.UserName = "";
         e.info.Location = "";
         e.info.Password = "";
         e.info.SecurityLevel = 0;
         NoTimeNoAlias(e);
       }},
      {"a decimal as seconds gives 0 and the minutes win", [](L& l) { Line(l, 18) = "2700.0"; },
       [](Expected& e) {
         e.info.SecondsLeft = 0;
         e.info.MinutesLeft = 0;
         e.limit = 0;
       }},
      {"node beyond 16 bits keeps the low 16", [](L& l) { Line(l, 4) = "70000"; },
       [](Expected& e) { e.info.Node = 4464; }},
      {"a 100-character name is cut to 79", [](L& l) { Line(l, 10) = std::string(100, 'n'); },
       [](Expected& e) {
         // The alias is copied from the shortened name, so it has 79 characters too.
         e.info.UserName = std::string(79, 'n');
         e.info.Alias = std::string(79, 'n');
       }},
      {"blanks around the name are kept", [](L& l) { Line(l, 10) = " John Smith  "; },
       [](Expected& e) {
         e.info.UserName = " John Smith  ";
         e.info.Alias = " John Smith  ";
       }},
      {"a trailing blank on the speed line", [](L& l) { Line(l, 2) = "19200 "; Line(l, 5) = "N"; },
       [](Expected& e) { e.info.BaudRate = 19200; }},
      {"trailing blanks on the locked speed", [](L& l) { Line(l, 5) = "57600  "; },
       [](Expected& e) { e.info.BaudRate = 57600; }},
      {"blanks around the times", [](L& l) { Line(l, 18) = " 3600 "; Line(l, 19) = "90 "; },
       [](Expected& e) {
         // The blanks must not stop either number: 90 * 60 = 5400 beats 3600.
         e.info.SecondsLeft = 5400;
         e.info.MinutesLeft = 90;
         e.limit = 5400;
       }},
      // Dates written with dashes (01-01-1971): the times stand on lines 18 and 19.
      {"dates with dashes: the times from their standard lines", [](L& l) { WithDashedDates(l); }, nullptr},
      {"dates with dashes and 90 minutes", [](L& l) { WithDashedDates(l); Line(l, 19) = "90"; },
       [](Expected& e) {
         // The minutes still beat the fixture's 2700 seconds when the times are taken by line
         // number.
         e.info.SecondsLeft = 5400;
         e.info.MinutesLeft = 90;
         e.limit = 5400;
       }},
      {"dates with dashes, blanks after the times", [](L& l) { WithDashedDates(l); Line(l, 18) = "600 "; Line(l, 19) = "10 "; },
       [](Expected& e) {
         e.info.SecondsLeft = 600;
         e.info.MinutesLeft = 10;
         e.limit = 600;
       }},
      {"dates with dashes, the file ends at the minutes", [](L& l) { WithDashedDates(l); l.resize(19); }, nullptr},
      {"dates with dashes, the file ends at the seconds: no time, no alias",
       [](L& l) { WithDashedDates(l); l.resize(18); },
       NoTimeNoAlias},
      {"dates with dashes, a word for the seconds gives 0 and the minutes win",
       [](L& l) { WithDashedDates(l); Line(l, 18) = "lots"; },
       [](Expected& e) {
         // The failed seconds do not spoil the next line here: 45 * 60 = 2700 beats 0. With
         // slashed dates, the "2700.0" case above ends with 0 for both.
         e.info.SecondsLeft = 2700;
         e.info.MinutesLeft = 45;
       }},
  };
  RunVariants("DOOR.SYS", "DOOR.SYS", dropfile::ReadDoorSys, DoorSysResult(), cases);
}

TEST_F(DoorSysTest, LineFeedOnlyAndClosingCtrlZ) {
  const auto lines = FixtureLines("DOOR.SYS");
  struct Case {
    const char* name;
    std::string ending;
    std::string tail;
  };
  // The ^Z literal is split because C is a hex digit and would be taken into the escape.
  const Case cases[] = {
      {"LF only, as Linux BBSes write it", "\n", ""},
      {"CR LF with a closing ^Z", "\r\n", "\x1a"},
      {"text after a ^Z is not read", "\r\n", "\x1a" "COM2:\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    // The last line gets an ending as well, so a ^Z in the tail stands at the start of its own
    // line.
    for (const auto& line : lines) bytes += line + c.ending;
    std::string path = WriteFile("DOOR.SYS", bytes + c.tail);
    StartFromBefore();
    dropfile::ReadDoorSys(path, dropfile::Caller.DoorInfo);
    ExpectCaller(DoorSysResult());
  }
}

TEST_F(DoorSysTest, ControlCharactersInTheNamesAreDropped) {
  auto lines = FixtureLines("DOOR.SYS");
  // The control bytes go one by one, not whole escape sequences: ESC is dropped, but the "[2J"
  // after it is printable and stays.
  lines[9] = "John\x1B[2J \x16\x01\x0CSmith";  // the user name
  // Split so that the A is not read as a third hex digit; it must survive as a letter.
  lines[10] = "Spring\x19" "Afield, IL";    // the location
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  const std::string path = WriteFile("DOOR.SYS", bytes);
  StartFromBefore();
  dropfile::ReadDoorSys(path, dropfile::Caller.DoorInfo);
  EXPECT_EQ(dropfile::Caller.DoorInfo.UserName, "John[2J Smith");
  EXPECT_EQ(dropfile::Caller.DoorInfo.Alias, "John[2J Smith");
  EXPECT_EQ(dropfile::Caller.DoorInfo.Location, "SpringAfield, IL");
}

TEST_F(DoorSysTest, CtrlZBeforeTheTimesStopsTheSearch) {
  auto lines = FixtureLines("DOOR.SYS");
  std::string bytes;
  // The 16 lines before the date are intact, then comes the ^Z, followed by a date and times that
  // would be valid. Finding them would give 2700 seconds, so the earlier values left below prove
  // that the search stopped.
  for (size_t i = 0; i < 16; ++i) bytes += lines[i] + "\r\n";
  std::string path = WriteFile("DOOR.SYS", bytes + "\x1a" "03/05/95\r\n2700\r\n45\r\n");
  StartFromBefore();
  dropfile::ReadDoorSys(path, dropfile::Caller.DoorInfo);
  // The name and the rest still come from the first 16 lines; the time, alias and limit are those
  // of a file without a date line.
  Expected want = DoorSysResult();
  want.info.SecondsLeft = 11;
  want.info.MinutesLeft = 22;
  want.info.Alias = "Before Alias";
  want.limit = -1;
  ExpectCaller(want);
}

}  // namespace
