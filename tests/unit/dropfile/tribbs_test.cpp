/*
 * Checks how the TRIBBS.SYS reader turns numbered text lines into the caller's record, emulation,
 * local flag and time limit. TribbsResult holds what the unchanged fixture gives, and a table row
 * edits a copy of the lines and states how the result then differs. The rows cover the fallback
 * values for lines that are empty, not numeric, out of range or absent. The helpers Line and
 * Minutes keep the rows short.
 */
#include "door/dropfile/dropfiles.h"
#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using namespace dropfiletest;

// What the TRIBBS.SYS fixture gives; the alias stays as it was.
Expected TribbsResult() {
  Expected e;
  e.info = BeforeRecord();
  e.info.UserName = "John Smith";
  e.info.Password = "GLOOBIE";
  e.info.SecurityLevel = 110;
  e.info.MinutesLeft = 45;
  e.info.SecondsLeft = 2700;
  e.info.Location = "Springfield, IL";
  e.info.Node = 2;
  e.info.ComPort = 1;
  e.info.BaudRate = 38400;
  e.info.BbsName = "The Gorbly BBS";
  e.emulation = 1;
  e.local = false;
  e.limit = 2700;
  return e;
}

// n counts from 1, as the file's lines are numbered, so Line(l, 7) is l[6]. It returns a reference
// so a row can assign to it; n must lie between 1 and the number of lines, since nothing checks
// it.
std::string& Line(std::vector<std::string>& lines, size_t n) { return lines[n - 1]; }

// Minutes, seconds and limit change together: 30 gives 1800 seconds and a limit of 1800. The
// largest value used, 32767, gives 1966020, which fits 32 bits.
void Minutes(Expected& e, int32_t minutes) {
  e.info.MinutesLeft = minutes;
  e.info.SecondsLeft = minutes * 60;
  e.limit = minutes * 60;
}

using TribbsTest = DropFileTest;

TEST_F(TribbsTest, FixtureAsTheBbsWroteIt) {
  StartFromBefore();
  dropfile::ReadTribbsSys(FixturePath("TRIBBS.SYS"), dropfile::Caller.DoorInfo);
  ExpectCaller(TribbsResult());
}

TEST_F(TribbsTest, Variants) {
  using L = std::vector<std::string>;
  // A number that cannot be read falls back per field: 30 for the minutes, 1 for the node, 0 for
  // port, speed and level. A readable 0 is kept, so node "0" stays 0 while an empty node becomes
  // 1. Blanks around the minutes are ignored, but 40000 exceeds a signed 16-bit number and counts
  // as unreadable.
  const std::vector<VariantCase> cases = {
      {"unchanged", nullptr, nullptr},
      {"a word as minutes gives 30", [](L& l) { Line(l, 7) = "lots"; }, [](Expected& e) { Minutes(e, 30); }},
      {"empty minutes give 30", [](L& l) { Line(l, 7) = ""; }, [](Expected& e) { Minutes(e, 30); }},
      {"minutes beyond 16 bits give 30", [](L& l) { Line(l, 7) = "40000"; }, [](Expected& e) { Minutes(e, 30); }},
      {"32767 minutes", [](L& l) { Line(l, 7) = "32767"; }, [](Expected& e) { Minutes(e, 32767); }},
      {"minutes with a trailing blank are still the minutes", [](L& l) { Line(l, 7) = "45 "; }, nullptr},
      {"minutes with leading blanks", [](L& l) { Line(l, 7) = "  60"; }, [](Expected& e) { Minutes(e, 60); }},
      {"a word as minutes does not fail the file", [](L& l) { Line(l, 7) = "lots"; Line(l, 10) = "Elsewhere"; },
       [](Expected& e) {
         Minutes(e, 30);
         e.info.Location = "Elsewhere";
       }},
      {"empty node gives node 1", [](L& l) { Line(l, 12) = ""; }, [](Expected& e) { e.info.Node = 1; }},
      {"a word as node gives node 1", [](L& l) { Line(l, 12) = "two"; }, [](Expected& e) { e.info.Node = 1; }},
      {"node 0 is node 0", [](L& l) { Line(l, 12) = "0"; }, [](Expected& e) { e.info.Node = 0; }},
      {"port 0 is a local run", [](L& l) { Line(l, 13) = "0"; },
       [](Expected& e) {
         // Port 0 turns the local flag on here, unlike in PCBOARD.SYS, where port digit 0 leaves
         // it alone.
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"port COM1 is no number: 0, a local run", [](L& l) { Line(l, 13) = "COM1"; },
       [](Expected& e) {
         // The text is not searched for digits: "COM1" fails as a whole and ends up like a stored
         // 0.
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"57600", [](L& l) { Line(l, 14) = "57600"; }, [](Expected& e) { e.info.BaudRate = 57600; }},
      {"115200 fits the 32-bit speed", [](L& l) { Line(l, 14) = "115200"; },
       [](Expected& e) { e.info.BaudRate = 115200; }},
      {"a speed that is no number gives 0", [](L& l) { Line(l, 14) = "fast"; },
       [](Expected& e) { e.info.BaudRate = 0; }},
      {"a level that is no number gives 0", [](L& l) { Line(l, 4) = "high"; },
       [](Expected& e) { e.info.SecurityLevel = 0; }},
      {"ANSI N is plain", [](L& l) { Line(l, 6) = "N"; }, [](Expected& e) { e.emulation = 0; }},
      {"ANSI R is 3", [](L& l) { Line(l, 6) = "R"; }, [](Expected& e) { e.emulation = 3; }},
      {"only the first character counts", [](L& l) { Line(l, 6) = "RIP"; }, [](Expected& e) { e.emulation = 3; }},
      {"lower-case y leaves the emulation", [](L& l) { Line(l, 6) = "y"; }, [](Expected& e) { e.emulation = 2; }},
      {"lower-case n leaves the emulation", [](L& l) { Line(l, 6) = "n"; }, [](Expected& e) { e.emulation = 2; }},
      {"an empty line leaves the emulation", [](L& l) { Line(l, 6) = ""; }, [](Expected& e) { e.emulation = 2; }},
      {"a file that ends after line 6",
       [](L& l) { l.resize(6); },
       [](Expected& e) {
         Minutes(e, 30);
         e.info.Location = "";
         e.info.Node = 1;
         e.info.ComPort = 0;
         e.local = true;
         e.info.BaudRate = 0;
         e.info.BbsName = "";
       }},
  };
  RunVariants("TRIBBS.SYS", "TRIBBS.SYS", dropfile::ReadTribbsSys, TribbsResult(), cases);
}

}  // namespace
