// A drop file that ends before the line of the caller's time tells the sysop so, naming the
// line it ended at, in every layout with the time on a fixed line.
#include <string>
#include <vector>

#include "door/dropfile/dropfiles.h"
#include "platform/console.h"
#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using namespace dropfiletest;

// The local console's first rows as text.
std::string ConsoleText() {
  std::string text;
  for (int i = 0; i < platform::Console.Cols * 5; ++i) text += static_cast<char>(platform::Console.Cells[i * 2]);
  return text;
}

struct ShortCase {
  const char* fixture;
  void (*read)(const std::string&, dropfile::DoorInfoRecord&);
  const char* name;       // how the note names the layout
  size_t minutesLine;     // the line that holds the caller's minutes
};

using ShortFileTest = DropFileTest;

TEST_F(ShortFileTest, EveryLayoutSaysWhereItEndedBeforeTheTime) {
  const ShortCase cases[] = {
      {"DOOR.SYS", dropfile::ReadDoorSys, "DOOR.SYS", 19},
      {"DOOR32.SYS", dropfile::ReadDoor32Sys, "DOOR32.SYS", 9},
      {"DORINFO1.DEF", dropfile::ReadDorinfoDef, "DORINFOx.DEF", 12},
      {"CHAIN.TXT", dropfile::ReadChainTxt, "CHAIN.TXT", 15},
      {"GTUSER.TXT", dropfile::ReadGtuserTxt, "GTUSER.TXT", 8},
      {"DOORFILE.SR", dropfile::ReadDoorfileSr, "DOORFILE.SR", 7},
  };
  for (const ShortCase& c : cases) {
    // Cut before the time line, right after it, and not at all.
    for (size_t keep : {c.minutesLine - 3, c.minutesLine - 1, c.minutesLine, size_t{0}}) {
      SCOPED_TRACE(std::string(c.fixture) + " cut to " + std::to_string(keep));
      auto lines = FixtureLines(c.fixture);
      // DOOR.SYS takes its times after the date line, which is two lines before the minutes.
      const bool dropsTime = keep != 0 && keep < c.minutesLine && !(c.minutesLine == 19 && keep == 18);
      if (keep) lines.resize(keep);
      const std::string path = WriteLines(c.fixture, lines);
      platform::ConsoleInit(platform::ConsoleMode::Headless);
      StartFromBefore();
      c.read(path, dropfile::Caller.DoorInfo);
      const std::string note =
          std::string(c.name) + " ended at line " + std::to_string(keep) + "; no time left for the caller";
      if (dropsTime)
        EXPECT_NE(ConsoleText().find(note), std::string::npos) << ConsoleText();
      else
        EXPECT_EQ(ConsoleText().find("no time left"), std::string::npos) << ConsoleText();
    }
  }
}

}  // namespace
