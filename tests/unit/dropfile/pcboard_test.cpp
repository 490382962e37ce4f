/*
 * Runs the PCBOARD.SYS reader on a 128-byte record, as stored or with bytes changed at fixed
 * offsets, and compares the resulting caller state with an expected one. The expectation starts
 * from the state set up before the read, so a field the reader should leave alone is checked as
 * well. PcboardResult is the baseline, and a table row changes a copy of the file and states just
 * the difference it makes. The last test makes the open or the read fail and expects the earlier
 * state back unchanged.
 */
#include <cerrno>

#include "platform/dosfile.h"
#include "door/dropfile/dropfiles.h"
#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using namespace dropfiletest;

// What the PCBOARD.SYS fixture gives; the level and the alias stay as they were.
Expected PcboardResult() {
  // Starting from BeforeRecord means that fields not assigned below are expected to survive the
  // read.
  Expected e;
  e.info = BeforeRecord();
  e.info.UserName = "JOHN SMITH";
  e.info.MinutesLeft = 45;
  e.info.SecondsLeft = 2700;
  e.info.BaudRate = 38400;
  e.info.ComPort = 2;
  e.info.Node = 3;
  // A successful read leaves the location empty, whatever BeforeRecord held.
  e.info.Location = "";
  e.info.Password = "GLOOBIE";
  e.info.BbsName = "My BBS";
  e.emulation = 1;
  e.local = false;
  e.limit = 2700;
  return e;
}

// Replaces the bytes at offset.
void Put(std::string& record, size_t offset, const std::string& bytes) { record.replace(offset, bytes.size(), bytes); }

// Nothing at all is taken from the file.
void NothingTaken(Expected& e) {
  // Assigns all the members that PcboardResult does, so it can undo a filled result in the table
  // test and also fill a fresh Expected in the failure test.
  e.info = BeforeRecord();
  e.emulation = 2;
  e.local = false;
  e.limit = -1;
}

// An empty edit leaves the fixture bytes alone, and an empty expect means the result is that of
// the unchanged fixture. localBefore is the local flag as it stands before the reader runs.
struct PcbCase {
  const char* name;
  std::function<void(std::string&)> edit;
  std::function<void(Expected&)> expect;
  bool localBefore = false;
};

using PcboardTest = DropFileTest;

TEST_F(PcboardTest, FixtureAsTheBbsWroteIt) {
  StartFromBefore();
  dropfile::ReadPcboardSys(FixturePath("PCBOARD.SYS"), dropfile::Caller.DoorInfo);
  ExpectCaller(PcboardResult());
}

TEST_F(PcboardTest, FieldsAtTheirOffsets) {
  using B = std::string;
  // Offsets count from 0. Port, node and graphics are single characters less 48, with no check
  // that they are digits: a blank (32) gives node -16 and 'Y' (89) gives emulation 41. The
  // emulation is an unsigned byte, so 0 - 48 wraps to D0h. The word "Local" must match exactly,
  // case included, and it can switch the local flag on but nothing here switches it off.
  const std::vector<PcbCase> cases = {
      {"unchanged", nullptr, nullptr},
      {"port speed 2400 and a blank", [](B& b) { Put(b, 13, "2400 "); }, [](Expected& e) { e.info.BaudRate = 2400; }},
      {"port speed 19200", [](B& b) { Put(b, 13, "19200"); }, [](Expected& e) { e.info.BaudRate = 19200; }},
      {"port speed of blanks", [](B& b) { Put(b, 13, "     "); }, [](Expected& e) { e.info.BaudRate = 0; }},
      {"port speed that is no number", [](B& b) { Put(b, 13, "FAST "); }, [](Expected& e) { e.info.BaudRate = 0; }},
      {"port speed cut by a 00h byte", [](B& b) { Put(b, 13, B("96\0" "00", 5)); },
       [](Expected& e) { e.info.BaudRate = 96; }},
      {"connect speed Local", [](B& b) { Put(b, 18, "Local"); }, [](Expected& e) { e.local = true; }},
      {"connect speed LOCAL is not Local", [](B& b) { Put(b, 18, "LOCAL"); }, nullptr},
      {"connect speed Loca and a blank is not Local", [](B& b) { Put(b, 18, "Loca "); }, nullptr},
      {"a remote connect speed never makes the run remote", [](B& b) { Put(b, 18, "14400"); },
       [](Expected& e) { e.local = true; }, true},
      {"port digit 1", [](B& b) { Put(b, 125, "1"); }, [](Expected& e) { e.info.ComPort = 1; }},
      {"port byte 01h gives -47", [](B& b) { Put(b, 125, "\x01"); }, [](Expected& e) { e.info.ComPort = -47; }},
      {"port digit 0 is no local run", [](B& b) { Put(b, 125, "0"); }, [](Expected& e) { e.info.ComPort = 0; }},
      {"graphics digit 0", [](B& b) { Put(b, 11, "0"); }, [](Expected& e) { e.emulation = 0; }},
      {"graphics letter Y gives 41", [](B& b) { Put(b, 11, "Y"); }, [](Expected& e) { e.emulation = 41; }},
      {"graphics byte 00h wraps to D0h", [](B& b) { Put(b, 11, B(1, '\0')); }, [](Expected& e) { e.emulation = 0xD0; }},
      {"600 minutes", [](B& b) { Put(b, 109, "\x58\x02"); },
       [](Expected& e) {
         // The minutes are stored low byte first: 58h 02h is 0258h, or 600, and 600 * 60 gives
         // 36000 seconds.
         e.info.MinutesLeft = 600;
         e.info.SecondsLeft = 36000;
         e.limit = 36000;
       }},
      {"minutes FFFFh are -1", [](B& b) { Put(b, 109, "\xFF\xFF"); },
       [](Expected& e) {
         // The 16 bits are read as signed, and the negative time passes through to the seconds and
         // the limit without being raised to 0.
         e.info.MinutesLeft = -1;
         e.info.SecondsLeft = -60;
         e.limit = -60;
       }},
      {"minutes 7FFFh", [](B& b) { Put(b, 109, "\xFF\x7F"); },
       [](Expected& e) {
         // The largest positive value: 32767 * 60 is 1966020, which no longer fits 16 bits, so the
         // seconds must be computed in 32.
         e.info.MinutesLeft = 32767;
         e.info.SecondsLeft = 1966020;
         e.limit = 1966020;
       }},
      {"node digit 5", [](B& b) { Put(b, 111, "5"); }, [](Expected& e) { e.info.Node = 5; }},
      {"node blank gives -16", [](B& b) { Put(b, 111, " "); }, [](Expected& e) { e.info.Node = -16; }},
      {"a ten-character name and 15 blanks", [](B& b) { Put(b, 84, "ABCDEFGHIJ" + B(15, ' ')); },
       [](Expected& e) { e.info.UserName = "ABCDEFGHIJ"; }},
      {"a name filling its 25 characters", [](B& b) { Put(b, 84, B(25, 'N')); },
       [](Expected& e) { e.info.UserName = B(25, 'N'); }},
      {"a name of blanks only is one blank", [](B& b) { Put(b, 84, B(25, ' ')); },
       [](Expected& e) { e.info.UserName = " "; }},
      {"a name cut at a 00h byte", [](B& b) { Put(b, 84, B("JOHN\0SMITH", 10)); },
       [](Expected& e) { e.info.UserName = "JOHN"; }},
      {"a name starting with 00h is empty", [](B& b) { Put(b, 84, B(1, '\0')); },
       [](Expected& e) { e.info.UserName = ""; }},
      {"blanks inside a name are kept", [](B& b) { Put(b, 84, "  JOHN  SMITH"); },
       [](Expected& e) { e.info.UserName = "  JOHN  SMITH"; }},
      {"password of blanks only is one blank", [](B& b) { Put(b, 40, B(12, ' ')); },
       [](Expected& e) { e.info.Password = " "; }},
      {"the bytes after the record are not looked at", [](B& b) { b += "COM9 Local 99999\r\n"; }, nullptr},
      {"a file of 127 bytes gives nothing", [](B& b) { b.resize(127); }, NothingTaken},
      {"an empty file gives nothing", [](B& b) { b.clear(); }, NothingTaken},
  };
  const std::string fixture = ReadBytes(FixturePath("PCBOARD.SYS"));
  // The offsets in the table and the row cut to 127 bytes, one short of a full record, depend on
  // this size.
  ASSERT_EQ(fixture.size(), 128u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = fixture;
    // Calling an empty std::function throws, hence the test here and before expect.
    if (c.edit) c.edit(bytes);
    std::string path = WriteFile("PCBOARD.SYS", bytes);
    StartFromBefore();
    // Set after StartFromBefore, so that the prepared state cannot overwrite it.
    dropfile::Caller.LocalMode = c.localBefore;
    dropfile::ReadPcboardSys(path, dropfile::Caller.DoorInfo);
    Expected want = PcboardResult();
    // Must come before expect, so that a row which states its own local flag has the last word.
    want.local = c.localBefore;
    if (c.expect) c.expect(want);
    ExpectCaller(want);
  }
}

// A file that is found but cannot be opened or read leaves the record as it was.
TEST_F(PcboardTest, FoundButNotReadableLeavesTheRecord) {
  // The file itself is complete and readable, so an untouched record can only come from the
  // failure set up below.
  const std::string path = WriteFile("PCBOARD.SYS", ReadBytes(FixturePath("PCBOARD.SYS")));
  struct Case {
    const char* name;
    std::string path;
    // Count stands for no injected failure; the wildcard row uses it because its name alone makes
    // the open fail.
    platform::DosOp failing;
    int err;
  };
  const Case cases[] = {
      {"the open fails", path, platform::DosOp::Open, EACCES},
      {"the read fails", path, platform::DosOp::Read, EIO},
      // The directory search takes wildcards, as DOS does, but no file has that name.
      {"a wildcard name is found but not opened", (dir_ / "PCB*.SYS").string(), platform::DosOp::Count, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DosFiles = platform::DosFileState{};
    if (c.failing != platform::DosOp::Count) platform::DosFailCalls(c.failing, 1, 1, c.err);
    StartFromBefore();
    dropfile::ReadPcboardSys(c.path, dropfile::Caller.DoorInfo);
    // Clears the injected failure before the next row or test uses the file layer.
    platform::DosFiles = platform::DosFileState{};
    Expected want;
    NothingTaken(want);
    ExpectCaller(want);
  }
}

}  // namespace
