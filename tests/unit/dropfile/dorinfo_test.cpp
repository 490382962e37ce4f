/*
 * Checks how a DORINFO-style drop file becomes the caller record, the emulation, the local setting
 * and the session time limit. The expected result is built once and each variant changes one or
 * two input lines together with the fields that should follow. Every read starts from the known
 * "before" state, because the reader writes into globals that would otherwise carry over between
 * cases. The node number is tested apart, since it comes from the file name and not from the
 * lines.
 */
#include "door/dropfile/dropfiles.h"
#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using namespace dropfiletest;

// What the DORINFO1.DEF fixture gives: an ANSI caller on COM2 at 14400.
Expected DorinfoResult() {
  Expected e;
  e.info = BeforeRecord();
  // Taken from the digit in DORINFO1.DEF, not from a line of the file.
  e.info.Node = 1;
  e.info.BbsName = "THE GORBLY BBS";
  e.info.ComPort = 2;
  e.info.BaudRate = 14400;
  e.info.UserName = "JOHN SMITH";
  e.info.Alias = "JOHN SMITH";
  e.info.Location = "SPRINGFIELD, IL";
  e.info.SecurityLevel = 110;
  e.info.MinutesLeft = 45;
  e.info.SecondsLeft = 2700;
  e.info.Password = "nopswd";
  e.emulation = 1;
  e.local = false;
  // 45 minutes * 60 = 2700 seconds, so with the clock fixed at 12:00:00 the session expires at
  // 12:45:00.
  e.limit = 2700;
  return e;
}

// Counts from 1, as the lines of the file do. There is no range check, so n must lie between 1 and
// lines.size().
std::string& Line(std::vector<std::string>& lines, size_t n) { return lines[n - 1]; }

using DorinfoTest = DropFileTest;

TEST_F(DorinfoTest, FixtureAsTheBbsWroteIt) {
  StartFromBefore();
  dropfile::ReadDorinfoDef(FixturePath("DORINFO1.DEF"), dropfile::Caller.DoorInfo);
  ExpectCaller(DorinfoResult());
}

TEST_F(DorinfoTest, Variants) {
  using L = std::vector<std::string>;
  const std::vector<VariantCase> cases = {
      {"unchanged", nullptr, nullptr},
      {"last name NLN: the first name alone", [](L& l) { Line(l, 8) = "NLN"; },
       [](Expected& e) { e.info.UserName = e.info.Alias = "JOHN"; }},
      {"last name nln is a last name", [](L& l) { Line(l, 8) = "nln"; },
       [](Expected& e) { e.info.UserName = e.info.Alias = "JOHN nln"; }},
      {"last name NLN with a blank is a last name", [](L& l) { Line(l, 8) = "NLN "; },
       [](Expected& e) { e.info.UserName = e.info.Alias = "JOHN NLN "; }},
      {"an empty last name leaves a trailing blank", [](L& l) { Line(l, 8) = ""; },
       [](Expected& e) { e.info.UserName = e.info.Alias = "JOHN "; }},
      {"a local run: COM0 and 0 BAUD,N,8,1",
       [](L& l) {
         Line(l, 4) = "COM0";
         Line(l, 5) = "0 BAUD,N,8,1";
       },
       [](Expected& e) {
         e.info.ComPort = 0;
         e.info.BaudRate = 0;
         // Local mode follows port 0, not speed 0: the "FAST BAUD" case below also gives speed 0
         // but stays remote.
         e.local = true;
       }},
      {"a speed without a blank is taken whole", [](L& l) { Line(l, 5) = "38400"; },
       [](Expected& e) { e.info.BaudRate = 38400; }},
      {"a speed that is no number", [](L& l) { Line(l, 5) = "FAST BAUD"; }, [](Expected& e) { e.info.BaudRate = 0; }},
      {"COM10 from the 4th character on", [](L& l) { Line(l, 4) = "COM10"; }, [](Expected& e) { e.info.ComPort = 10; }},
      {"a port line too short", [](L& l) { Line(l, 4) = "CO"; },
       [](Expected& e) {
         // The number is taken from the 4th character on, and "CO" has none, which counts as port
         // 0 and therefore as a local run.
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"AVATAR", [](L& l) { Line(l, 10) = "2"; }, [](Expected& e) { e.emulation = 2; }},
      {"plain", [](L& l) { Line(l, 10) = "0"; }, [](Expected& e) { e.emulation = 0; }},
      {"emulation keeps the low 8 bits", [](L& l) { Line(l, 10) = "257"; }, [](Expected& e) { e.emulation = 1; }},
      {"600 minutes", [](L& l) { Line(l, 12) = "600"; },
       [](Expected& e) {
         e.info.MinutesLeft = 600;
         e.info.SecondsLeft = 36000;
         e.limit = 36000;
       }},
      {"an empty emulation line shifts the numbers by one", [](L& l) { Line(l, 10) = ""; },
       [](Expected& e) {
         e.emulation = 110;
         e.info.SecurityLevel = 45;
         e.info.MinutesLeft = -1;  // the FOSSIL line after the time
         e.info.SecondsLeft = -60;
         // A limit was set and lies one minute before the fixed clock. Only -1 stands for no
         // limit.
         e.limit = -60;
       }},
      {"a word as emulation: 0 and every later number 0",
       [](L& l) { Line(l, 10) = "ANSI"; },
       [](Expected& e) {
         // A bad number puts the file in a failed state, so the valid 110 and 45 after it also
         // read as 0.
         e.emulation = 0;
         e.info.SecurityLevel = 0;
         e.info.MinutesLeft = 0;
         e.info.SecondsLeft = 0;
         // Zero means a limit that expires at noon itself, which differs from -1, no limit set.
         e.limit = 0;
       }},
      {"a file that ends after the location", [](L& l) { l.resize(9); },
       [](Expected& e) {
         e.emulation = 0;
         e.info.SecurityLevel = 0;
         e.info.MinutesLeft = 0;
         e.info.SecondsLeft = 0;
         e.limit = 0;
       }},
      {"a file that ends after the port",
       [](L& l) { l.resize(4); },
       [](Expected& e) {
         e.info.BaudRate = 0;
         // First and last name are both empty, and the blank that joins them remains.
         e.info.UserName = e.info.Alias = " ";
         e.info.Location = "";
         e.emulation = 0;
         e.info.SecurityLevel = 0;
         e.info.MinutesLeft = 0;
         e.info.SecondsLeft = 0;
         e.limit = 0;
       }},
      {"a long first and last name are cut to 79 together",
       [](L& l) {
         // The cut falls after joining: 60 letters, one blank and 18 letters make 79.
         Line(l, 7) = std::string(60, 'f');
         Line(l, 8) = std::string(60, 'l');
       },
       [](Expected& e) { e.info.UserName = e.info.Alias = std::string(60, 'f') + " " + std::string(18, 'l'); }},
      {"a 200-character BBS name is cut to 79", [](L& l) { Line(l, 1) = std::string(200, 'b'); },
       [](Expected& e) { e.info.BbsName = std::string(79, 'b'); }},
  };
  // The variants keep the name DORINFO1.DEF because the node is read from it; another name would
  // break the expected node 1.
  RunVariants("DORINFO1.DEF", "DORINFO1.DEF", dropfile::ReadDorinfoDef, DorinfoResult(), cases);
}

TEST_F(DorinfoTest, NodeFromTheFileName) {
  // The node is the character before the four of ".DEF", less the code of '0', with no check that
  // it is a digit. 'A' gives 65 - 48 = 17, and DORINFO.DEF offers its 'O', 79 - 48 = 31.
  const std::pair<std::string, int16_t> cases[] = {
      {"DORINFO1.DEF", 1}, {"DORINFO3.DEF", 3}, {"dorinfo7.def", 7}, {"DORINFO.DEF", 31},
      {"DORINFOA.DEF", 17}, {"DORINFO0.DEF", 0},
  };
  const auto lines = FixtureLines("DORINFO1.DEF");
  for (const auto& [name, node] : cases) {
    SCOPED_TRACE(name);
    std::string path = WriteLines(name, lines);
    StartFromBefore();
    dropfile::ReadDorinfoDef(path, dropfile::Caller.DoorInfo);
    EXPECT_EQ(dropfile::Caller.DoorInfo.Node, node);
  }
  // Too short a path to hold the digit gives node 0 rather than a read before its start.
  const auto before = std::filesystem::current_path();
  // A path that includes the scratch directory would be long enough, so the test moves there to
  // pass the bare three-character "a.d".
  std::filesystem::current_path(dir_);
  WriteLines("a.d", lines);
  StartFromBefore();
  dropfile::ReadDorinfoDef("a.d", dropfile::Caller.DoorInfo);
  // Goes back before the checks, and before TearDown removes the directory.
  std::filesystem::current_path(before);
  EXPECT_EQ(dropfile::Caller.DoorInfo.Node, 0);
  // Shows that the file was still read although its name gave no node.
  EXPECT_EQ(dropfile::Caller.DoorInfo.UserName, "JOHN SMITH");
}

}  // namespace
