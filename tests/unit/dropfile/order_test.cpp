// The drop files and the switches in the order they stand on the command line.
#include "door/dropfile/dropfiles.h"
#include "game/startup.h"
#include "platform/runtime.h"
#include "tests/unit/dropfile/dropfile_helpers.h"
#include "tests/unit/support/command_line.h"

namespace {

using namespace dropfiletest;

void SetArgs(const std::vector<std::string>& args) { testsupport::SetCommandLine(args); }

using SourceOrderTest = DropFileTest;

// One left-to-right pass is what this pins down: a switch and a drop file that set the same field
// leave the value of whichever stands later. The rows therefore pair the same sources in both
// orders, such as /P=3 with DOOR.SYS giving port 1 or port 3.
TEST_F(SourceOrderTest, LaterSourcesOverrideEarlierOnes) {
  const std::string dorinfo = "/D=" + FixturePath("DORINFO1.DEF");
  const std::string doorsys = "/F=" + FixturePath("DOOR.SYS");
  const std::string doorfile = "/S=" + FixturePath("DOORFILE.SR");
  const std::string gtuser = "/G=" + FixturePath("GTUSER.TXT");
  // The last five members are the state expected after the command line is applied; limit is in
  // seconds.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int16_t comPort;
    std::string user, alias;
    bool local;
    int32_t limit;
  };
  // The limit 2700 is the drop file's 45 minutes times 60, and 600 is /T=10 times 60. A local run
  // expects 6000 even where a drop file gave its own time first. In the /U= rows the name spans
  // two arguments, "/U=Jane" and "Doe", which are joined with a blank.
  const Case cases[] = {
      {"/A= after /D= replaces the alias", {dorinfo, "/A=Sam"}, 2, "JOHN SMITH", "Sam", false, 2700},
      {"/D= after /A= copies the user name", {"/A=Sam", dorinfo}, 2, "JOHN SMITH", "JOHN SMITH", false, 2700},
      {"a drop file after /P= overrides the port", {"/P=3", doorsys}, 1, "John Smith", "John Smith", false, 2700},
      {"/P= after a drop file overrides the port", {doorsys, "/P=3"}, 3, "John Smith", "John Smith", false, 2700},
      {"/U= after a drop file replaces the name", {doorsys, "/U=Jane", "Doe"}, 1, "Jane Doe", "John Smith", false,
       2700},
      {"/T= after a drop file sets the limit", {doorsys, "/T=10"}, 1, "John Smith", "John Smith", false, 600},
      {"a drop file after /T= sets the limit", {"/T=10", doorsys}, 1, "John Smith", "John Smith", false, 2700},
      {"a drop file with a port after /L makes the run remote", {"/L", doorsys}, 1, "John Smith", "John Smith", false,
       2700},
      {"/L after a drop file makes the run local", {doorsys, "/L"}, 1, "John Smith", "John Smith", true, 6000},
      {"/U= before DOORFILE.SR gives the alias", {"/U=Jane", "Doe", doorfile}, 1, "Jane Doe", "Jane Doe", false, 2700},
      {"DOORFILE.SR alone leaves the alias empty", {doorfile}, 1, "", "", false, 2700},
      {"GTUSER.TXT without /P= leaves port 0 and the run remote", {gtuser}, 0, "JOHN SMITH", "", false, 2700},
      {"GTUSER.TXT with /L is local", {gtuser, "/L"}, 0, "JOHN SMITH", "", true, 6000},
      {"two drop files: the second wins", {dorinfo, doorsys}, 1, "John Smith", "John Smith", false, 2700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The caller record is global, so without this reset a row could pass or fail on what the row
    // before it left, such as the alias "Sam".
    ResetState();
    SetArgs(c.args);
    game::ApplyParameters();
    EXPECT_EQ(dropfile::Caller.DoorInfo.ComPort, c.comPort);
    EXPECT_EQ(dropfile::Caller.DoorInfo.UserName, c.user);
    EXPECT_EQ(dropfile::Caller.DoorInfo.Alias, c.alias);
    EXPECT_EQ(dropfile::Caller.LocalMode, c.local);
    EXPECT_EQ(LimitFromNoon(), c.limit);
  }
}

TEST_F(SourceOrderTest, DropFilePathIsTakenAsTyped) {
  // On Linux the upper-cased path would name another file, or none.
  std::filesystem::create_directories(dir_ / "Node1");
  // The switch below is typed in lower case too, so the switch letter must match in either case
  // while the path keeps its own.
  std::string path = WriteLines("Node1/door.sys", FixtureLines("DOOR.SYS"));
  SetArgs({"/f=" + path});
  game::ApplyParameters();
  EXPECT_EQ(dropfile::Caller.DoorInfo.UserName, "John Smith");
  EXPECT_EQ(dropfile::Caller.DoorInfo.Node, 3);
}

TEST_F(SourceOrderTest, EverySwitchReachesItsReader) {
  const std::pair<std::string, std::string> cases[] = {
      {"/C=", "CHAIN.TXT"},   {"/G=", "GTUSER.TXT"},    {"/F=", "DOOR.SYS"},     {"/D=", "DORINFO1.DEF"},
      {"/S=", "DOORFILE.SR"}, {"/PCB=", "PCBOARD.SYS"}, {"/TRI=", "TRIBBS.SYS"},
  };
  for (const auto& [sw, file] : cases) {
    SCOPED_TRACE(sw);
    // Without the reset, the 45 minutes from the previous file would satisfy the checks even if
    // this switch read nothing.
    ResetState();
    SetArgs({sw + FixturePath(file)});
    game::ApplyParameters();
    // Every fixture gives the caller 45 minutes.
    EXPECT_EQ(dropfile::Caller.DoorInfo.MinutesLeft, 45);
    EXPECT_EQ(LimitFromNoon(), 2700);
  }
}

}  // namespace
