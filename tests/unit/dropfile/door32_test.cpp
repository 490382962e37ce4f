// DOOR32.SYS: the caller record it fills, the connection it names, and its switch among
// the others on the command line.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "door/core/door.h"
#include "door/dropfile/dropfiles.h"
#include "door/serial/callerline.h"
#include "game/startup.h"
#include "platform/fossil.h"
#include "platform/runtime.h"
#include "platform/uart.h"
#include "tests/unit/dropfile/dropfile_helpers.h"
#include "tests/unit/support/command_line.h"
#include "tests/unit/support/environment.h"

namespace {

using namespace dropfiletest;

// What the DOOR32.SYS fixture gives: a caller on COM1 at 38400 with ANSI on node 3.
Expected Door32Result() {
  // Starting from BeforeRecord makes a field the reader leaves alone compare against its value
  // from before the read, so a stray write shows up too.
  Expected e;
  e.info = BeforeRecord();
  e.info.ComPort = 1;
  e.info.BaudRate = 38400;
  e.info.BbsName = "Mystic BBS v1.12 A47";
  e.info.UserName = "John Smith";
  e.info.Alias = "Johnny";
  e.info.SecurityLevel = 110;
  e.info.MinutesLeft = 45;
  // 45 minutes times 60; the time limit below is the same 2700 seconds.
  e.info.SecondsLeft = 2700;
  e.info.Node = 3;
  e.emulation = 1;
  e.local = false;
  e.limit = 2700;
  return e;
}

// What a file that gives nothing beyond its first lines leaves: every later read 0 or empty.
void NothingAfterTheHandle(Expected& e) {
  // ComPort and the local flag are left to the caller, because they depend on how far the type and
  // handle lines were read.
  e.info.BaudRate = 0;
  e.info.BbsName = "";
  e.info.UserName = "";
  e.info.Alias = "";
  e.info.SecurityLevel = 0;
  e.info.MinutesLeft = 0;
  e.info.SecondsLeft = 0;
  e.info.Node = 0;
  e.emulation = 0;
  e.limit = 0;
}

// Counts from 1, like the line numbers of the format. Nothing checks n, so the list must already
// hold that line: 0 or a number past the end reads outside the vector.
std::string& Line(std::vector<std::string>& lines, size_t n) { return lines[n - 1]; }

// Gives each test one connected socket pair and one closed descriptor number as handles for comm
// type 2, and puts the process-wide door, FOSSIL and caller line state back before and after.
class Door32Test : public DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    // A channel named in the environment of whoever runs the tests would otherwise compete with
    // the one the drop file names.
    testsupport::UnsetEnv("GORBLY_FOSSIL");
    platform::FossilReset();
    door::Door = door::DoorState{};
    serial::CallerLine = serial::CallerLineState{};
    // A failed assertion here skips the test body, but TearDown still runs and closes whatever
    // sock_ holds.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sock_), 0);
    // Duplicating and closing at once leaves a number that was valid a moment ago. It is not
    // reserved: a descriptor opened later and kept open may take it, and closed_ would then name
    // something real.
    closed_ = dup(sock_[0]);
    close(closed_);
  }
  void TearDown() override {
    // The FOSSIL state may still hold sock_[0] as its descriptors, so it is reset before the
    // sockets are closed and their numbers become free for reuse.
    platform::FossilReset();
    door::Door = door::DoorState{};
    serial::CallerLine = serial::CallerLineState{};
    platform::UartModelReset();
    for (int fd : sock_) close(fd);
    DropFileTest::TearDown();
  }

  // The fixture's lines with the comm type and handle given.
  std::string WriteDoor32(const std::string& type, const std::string& handle) {
    auto lines = FixtureLines("DOOR32.SYS");
    Line(lines, 1) = type;
    Line(lines, 2) = handle;
    return WriteLines("DOOR32.SYS", lines);
  }

  // Starting at -1 matters when socketpair fails: closing -1 merely returns an error, while
  // closing 0 would take standard input away.
  int sock_[2] = {-1, -1};
  int closed_ = -1;  // a descriptor number that is not open
};

// The fixture is type 1, so besides the record the test expects the FOSSIL to stay off.
TEST_F(Door32Test, FixtureAsTheBbsWroteIt) {
  StartFromBefore();
  dropfile::ReadDoor32Sys(FixturePath("DOOR32.SYS"), dropfile::Caller.DoorInfo);
  ExpectCaller(Door32Result());
  EXPECT_FALSE(door::Door.UseFossil);
}

TEST_F(Door32Test, Variants) {
  using L = std::vector<std::string>;
  // A case holds a name, an edit of the fixture's lines and an edit of Door32Result; a null
  // pointer stands for no edit. Numbers too large for their field keep the low bits: port 65538 -
  // 65536 = 2, node 70000 - 65536 = 4464, emulation 259 - 256 = 3, which then counts as ANSI and
  // gives 1. Emulation -1 is 255 in 8 bits. Since the type decides whether the run is local, port
  // 0 with type 1 is still a remote caller.
  const std::vector<VariantCase> cases = {
      {"unchanged", nullptr, nullptr},
      {"type 0 is a local run", [](L& l) { Line(l, 1) = "0"; },
       [](Expected& e) {
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"type 1 on COM2", [](L& l) { Line(l, 2) = "2"; }, [](Expected& e) { e.info.ComPort = 2; }},
      {"type 1 with blanks around the port", [](L& l) { Line(l, 2) = "  4 "; }, [](Expected& e) { e.info.ComPort = 4; }},
      {"type 1 on port 0 stays remote (its opening fails)", [](L& l) { Line(l, 2) = "0"; },
       [](Expected& e) { e.info.ComPort = 0; }},
      {"type 1 without a port stays remote on port 0", [](L& l) { Line(l, 2) = ""; },
       [](Expected& e) { e.info.ComPort = 0; }},
      {"type 1 with a word for a port", [](L& l) { Line(l, 2) = "COM1"; }, [](Expected& e) { e.info.ComPort = 0; }},
      {"type 1 port beyond 16 bits keeps the low 16", [](L& l) { Line(l, 2) = "65538"; },
       [](Expected& e) { e.info.ComPort = 2; }},
      {"undefined type 3 is a local run", [](L& l) { Line(l, 1) = "3"; },
       [](Expected& e) {
         // A type outside 0 to 2 gets the same result as type 0: local, with the handle ignored as
         // a port.
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"negative type is a local run", [](L& l) { Line(l, 1) = "-1"; },
       [](Expected& e) {
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"a word as type: local, every later read empty", [](L& l) { Line(l, 1) = "TELNET"; },
       [](Expected& e) {
         NothingAfterTheHandle(e);
         e.info.ComPort = 0;
         e.local = true;
       }},
      {"an empty first line takes the type from the handle line", [](L& l) { Line(l, 1) = ""; },
       [](Expected& e) {
         // Type 1 from line 2, the port from line 3 (38400 in 16 bits), and the BBS name
         // where the speed should be fails every later read.
         NothingAfterTheHandle(e);
         // 38400 - 65536 = -27136 as a signed 16-bit value. The local flag stays false, because a
         // valid type 1 was found before the reading failed.
         e.info.ComPort = -27136;
       }},
      {"emulation 0 plain", [](L& l) { Line(l, 10) = "0"; }, [](Expected& e) { e.emulation = 0; }},
      {"emulation 2 AVATAR", [](L& l) { Line(l, 10) = "2"; }, [](Expected& e) { e.emulation = 2; }},
      {"emulation 3 RIP as ANSI", [](L& l) { Line(l, 10) = "3"; }, [](Expected& e) { e.emulation = 1; }},
      {"emulation 4 MaxGfx as ANSI", [](L& l) { Line(l, 10) = "4"; }, [](Expected& e) { e.emulation = 1; }},
      {"undefined emulation 5 is kept", [](L& l) { Line(l, 10) = "5"; }, [](Expected& e) { e.emulation = 5; }},
      {"emulation 259 keeps its low 8 bits, 3, as ANSI", [](L& l) { Line(l, 10) = "259"; },
       [](Expected& e) { e.emulation = 1; }},
      {"emulation -1 keeps its low 8 bits", [](L& l) { Line(l, 10) = "-1"; }, [](Expected& e) { e.emulation = 255; }},
      {"90 minutes", [](L& l) { Line(l, 9) = "90"; },
       [](Expected& e) {
         // Minutes are the unit in this file; the seconds and the limit are derived from them, 90
         // * 60 = 5400.
         e.info.MinutesLeft = 90;
         e.info.SecondsLeft = 5400;
         e.limit = 5400;
       }},
      {"0 minutes", [](L& l) { Line(l, 9) = "0"; },
       [](Expected& e) {
         // No time left is a limit of 0 seconds, which is a limit that has been set, not the
         // absence of one.
         e.info.MinutesLeft = 0;
         e.info.SecondsLeft = 0;
         e.limit = 0;
       }},
      {"an empty alias takes the real name", [](L& l) { Line(l, 7) = ""; },
       [](Expected& e) { e.info.Alias = "John Smith"; }},
      {"a 100-character name and alias are cut to 79",
       [](L& l) {
         // Different letters for the two lines show a swap of the fields, and the exact length of
         // 79 shows that the rest of a long line neither stays in its field nor spills into the
         // next one.
         Line(l, 6) = std::string(100, 'n');
         Line(l, 7) = std::string(100, 'a');
       },
       [](Expected& e) {
         e.info.UserName = std::string(79, 'n');
         e.info.Alias = std::string(79, 'a');
       }},
      {"a 100-character BBS name is cut to 79", [](L& l) { Line(l, 4) = std::string(100, 'b'); },
       [](Expected& e) { e.info.BbsName = std::string(79, 'b'); }},
      {"blanks around the names are kept", [](L& l) { Line(l, 6) = " John Smith  "; },
       [](Expected& e) { e.info.UserName = " John Smith  "; }},
      {"node beyond 16 bits keeps the low 16", [](L& l) { Line(l, 11) = "70000"; },
       [](Expected& e) { e.info.Node = 4464; }},
      {"a negative security level", [](L& l) { Line(l, 8) = "-5"; },
       [](Expected& e) { e.info.SecurityLevel = -5; }},
      {"lines after the node are not read", [](L& l) { l.push_back("COM2"); l.push_back("99"); }, nullptr},
      {"a word as the record number: every later read empty", [](L& l) { Line(l, 5) = "none"; },
       [](Expected& e) {
         e.info.UserName = "";
         e.info.Alias = "";
         e.info.SecurityLevel = 0;
         e.info.MinutesLeft = 0;
         e.info.SecondsLeft = 0;
         e.info.Node = 0;
         e.emulation = 0;
         e.limit = 0;
       }},
      {"the file ends after the emulation", [](L& l) { l.resize(10); }, [](Expected& e) { e.info.Node = 0; }},
      {"the file ends after the minutes", [](L& l) { l.resize(9); },
       [](Expected& e) {
         e.info.Node = 0;
         e.emulation = 0;
       }},
      {"the file ends after the names",
       [](L& l) { l.resize(7); },
       [](Expected& e) {
         // Missing minutes count as 0 and set a limit of 0; the names and the connection from the
         // first seven lines remain.
         e.info.SecurityLevel = 0;
         e.info.MinutesLeft = 0;
         e.info.SecondsLeft = 0;
         e.info.Node = 0;
         e.emulation = 0;
         e.limit = 0;
       }},
      {"the file ends after the type", [](L& l) { l.resize(1); },
       [](Expected& e) {
         // Type 1 was read, so the caller stays remote although there is no port. Compare the
         // empty file below, where the missing type counts as 0 and the run is local.
         NothingAfterTheHandle(e);
         e.info.ComPort = 0;
       }},
      {"an empty file is a local run with nothing in it", [](L& l) { l.clear(); },
       [](Expected& e) {
         NothingAfterTheHandle(e);
         e.info.ComPort = 0;
         e.local = true;
       }},
  };
  RunVariants("DOOR32.SYS", "DOOR32.SYS", dropfile::ReadDoor32Sys, Door32Result(), cases);
}

TEST_F(Door32Test, LineFeedOnlyAndClosingCtrlZ) {
  const auto lines = FixtureLines("DOOR32.SYS");
  // The last literal is written in two pieces because a hex escape takes as many hex digits as
  // follow: "\x1a2" would be one escape, not ^Z and a 2. Whatever stands after the ^Z must leave
  // the result untouched.
  const std::pair<std::string, std::string> cases[] = {{"\n", ""}, {"\r\n", "\x1a"}, {"\r\n", "\x1a" "2\r\n"}};
  for (const auto& [ending, tail] : cases) {
    // The tail's length, 0, 1 or 4, tells the cases apart in a failure message without printing
    // control characters.
    SCOPED_TRACE(tail.size());
    std::string bytes;
    for (const auto& line : lines) bytes += line + ending;
    std::string path = WriteFile("DOOR32.SYS", bytes + tail);
    StartFromBefore();
    dropfile::ReadDoor32Sys(path, dropfile::Caller.DoorInfo);
    ExpectCaller(Door32Result());
  }
}

// Which driver serves the caller after each comm type, whatever DoorInit chose.
TEST_F(Door32Test, EveryCommTypeChoosesItsDriver) {
  const std::string sock = std::to_string(sock_[0]);
  struct Case {
    const char* name;
    std::string type, handle;
    // The setting before the read. Where the type has to change it, the row starts with the
    // opposite value: type 1 goes from true to false, type 2 with a live socket from false to
    // true.
    bool useFossilBefore;
    bool local;
    int16_t comPort;
    bool useFossil;
    platform::FossilChannel channel;
  };
  using platform::FossilChannel;
  // For type 2 the port is always 0 and the caller remote; the handle alone decides between the
  // telnet channel and the default line. Type 0 is run with both earlier settings, to show that it
  // passes them through.
  const Case cases[] = {
      {"type 0: local, the driver DoorInit chose stays", "0", "0", true, true, 0, true, FossilChannel::None},
      {"type 0 without a FOSSIL", "0", "0", false, true, 0, false, FossilChannel::None},
      {"type 1: the own UART even with a FOSSIL loaded", "1", "3", true, false, 3, false, FossilChannel::None},
      {"type 2: the FOSSIL speaks telnet on the socket", "2", sock, false, false, 0, true, FossilChannel::Telnet},
      {"type 2 with blanks around the handle", "2", " " + sock + "  ", false, false, 0, true, FossilChannel::Telnet},
      // A BBS that runs the door on its own terminal names no socket: the default line.
      {"type 2 with handle -1: remote on the default line", "2", "-1", true, false, 0, true, FossilChannel::None},
      {"type 2 with a handle not open here", "2", std::to_string(closed_), true, false, 0, true, FossilChannel::None},
      {"type 2 with a number no process has open", "2", "987654", true, false, 0, true, FossilChannel::None},
      {"type 2 with an empty handle line", "2", "", true, false, 0, true, FossilChannel::None},
      {"type 2 with a word as handle", "2", "socket", true, false, 0, true, FossilChannel::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A telnet row leaves a resolved channel and a named line behind. Without these resets the
    // rows after it that expect neither would fail.
    platform::FossilReset();
    serial::CallerLine = serial::CallerLineState{};
    door::Door.UseFossil = c.useFossilBefore;
    std::string path = WriteDoor32(c.type, c.handle);
    StartFromBefore();
    dropfile::ReadDoor32Sys(path, dropfile::Caller.DoorInfo);
    EXPECT_EQ(dropfile::Caller.LocalMode, c.local);
    EXPECT_EQ(dropfile::Caller.DoorInfo.ComPort, c.comPort);
    EXPECT_EQ(door::Door.UseFossil, c.useFossil);
    if (c.channel == FossilChannel::Telnet) {
      EXPECT_EQ(platform::Fossil.Channel, FossilChannel::Telnet);
      // One socket carries both directions, so input and output are the same descriptor.
      EXPECT_EQ(platform::Fossil.InFd, sock_[0]);
      EXPECT_EQ(platform::Fossil.OutFd, sock_[0]);
      // Presence is tested, nothing is activated until the line is opened.
      EXPECT_FALSE(platform::Fossil.Active);
    } else {
      // Unresolved means the drop file chose no channel, which leaves the choice to the
      // environment.
      EXPECT_FALSE(platform::Fossil.Resolved);
    }
    // Only a handle that is there, or a serial port, takes the choice from the environment.
    EXPECT_EQ(serial::CallerLine.Named, c.type == "1" || c.channel == FossilChannel::Telnet);
    // The rest of the file is read as for every type.
    EXPECT_EQ(dropfile::Caller.DoorInfo.UserName, "John Smith");
    EXPECT_EQ(LimitFromNoon(), 2700);
  }
}

// ---- a socket handle that is no socket, and files that cannot be opened ----------------

void MarkExitStep() { std::fprintf(stderr, "exit step ran\n"); }

// The text above the cursor, its first and last attribute and the exit code, for the parent.
void ReportConsole(int code) {
  // Cells holds two bytes per position, character then attribute, and rows count from 1. With 80
  // columns, row 2 and column 3 give ((2 - 1) * 80 + 3) * 2 = 166. Rows are joined without breaks,
  // so a message running over a row's end stays in one piece.
  std::string text;
  for (int y = 1; y < platform::ConWhereY(); ++y)
    for (int x = 0; x < platform::Console.Cols; ++x)
      text += static_cast<char>(platform::Console.Cells[((y - 1) * platform::Console.Cols + x) * 2]);
  // Unused cells are blanks; without the trim they would stand between the message and the closing
  // bracket the parent looks for.
  text = util::TrimRightChar(text, ' ');
  // The empty case is split off because size() - 1 would wrap around to a huge index. Otherwise
  // this is the cell of the last character, as the text starts at cell 0 with no gaps.
  size_t last = text.empty() ? 0 : text.size() - 1;
  std::fprintf(stderr, "text=[%s] attr=%02X%02X code=%d\n", text.c_str(), platform::Console.Cells[1],
               platform::Console.Cells[last * 2 + 1], code);
  // _Exit runs no exit handlers and need not flush streams, so the report is pushed out first.
  // Leaving this way keeps the child from running the test program's own cleanup.
  std::fflush(stderr);
  std::_Exit(code);
}

// The message the parent expects, regular-expression special characters escaped.
std::string UnableToOpen(const std::string& path) {
  // The death tests match this as a regular expression, where the dot of "DOOR32.SYS" would accept
  // any character; it becomes "DOOR32\.SYS".
  std::string quoted;
  for (char c : path) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) quoted += '\\';
    quoted += c;
  }
  // The line order is part of the check: the chained exit step must run before the console is
  // reported. Both attributes being 0C shows one colour from the first character to the last.
  return "exit step ran\ntext=\\[Unable to open " + quoted + "!\\] attr=0C0C code=2";
}

// The child's side: reads the file, which must end the program.
void ReadInChild(const std::string& path) {
  // Both hooks must be in place before the read, since the program ends inside ReadDoor32Sys when
  // the file cannot be used.
  platform::ChainExitStep(MarkExitStep);
  platform::SetProcessExitHook(ReportConsole);
  StartFromBefore();
  dropfile::ReadDoor32Sys(path, dropfile::Caller.DoorInfo);
  // Reached only when the reader comes back. Code 99 cannot be mistaken for the expected 2, and
  // the text says what happened.
  std::fprintf(stderr, "reader returned\n");
  std::_Exit(99);
}

// The child's side: applies a command line, which must end the program.
void ApplyInChild(const std::vector<std::string>& args) {
  // ApplyParameters takes no arguments, so the command line must be set first. As in ReadInChild,
  // 99 means the call returned.
  testsupport::SetCommandLine(args);
  platform::ChainExitStep(MarkExitStep);
  platform::SetProcessExitHook(ReportConsole);
  game::ApplyParameters();
  std::_Exit(99);
}

using Door32DeathTest = Door32Test;

// An open descriptor of the wrong kind ends the program, unlike a closed one, which falls back to
// the default line. GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST_F(Door32DeathTest, TelnetHandleThatIsOpenButNoSocketEndsLikeAMissingFile) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Opened just to have a descriptor of a regular file; its content plays no part. It and the pipe
  // stay open until the last child has tested their numbers.
  int file = open(FixturePath("DOOR32.SYS").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  const std::pair<const char*, std::string> cases[] = {
      {"a pipe", std::to_string(pipeFds[0])},
      {"a regular file", std::to_string(file)},
  };
  for (const auto& [name, handle] : cases) {
    SCOPED_TRACE(name);
    const std::string path = WriteDoor32("2", handle);
    // The message names the drop file, not the descriptor that was refused.
    EXPECT_EXIT(ReadInChild(path), ::testing::ExitedWithCode(2), UnableToOpen(path));
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
  close(file);
}

TEST_F(Door32DeathTest, FileThatCannotBeOpened) {
  const std::string missing = (dir_ / "missing" / "DOOR32.SYS").string();
  // Three ways to fail: a directory that does not exist, an empty name, and a directory in place
  // of a file. Linux lets a directory be opened for reading and refuses the read itself, so that
  // last one needs more than a check of the open.
  for (const std::string& path : {missing, std::string(), dir_.string()}) {
    SCOPED_TRACE(path);
    EXPECT_EXIT(ReadInChild(path), ::testing::ExitedWithCode(2), UnableToOpen(path));
  }
}

TEST_F(Door32DeathTest, BareSwitchAndAlmostTheSwitch) {
  // With nothing after the "=" the path is empty, so the message has no name between "open " and
  // "!".
  EXPECT_EXIT(ApplyInChild({"/D32="}), ::testing::ExitedWithCode(2), UnableToOpen(""));
  // Without its "=" it is no switch at all.
  EXPECT_EXIT(ApplyInChild({"/D32"}), ::testing::ExitedWithCode(0), "Unknown parameter #1 \\(/D32\\)!");
}

// ---- the switch among the others --------------------------------------------------------

void SetArgs(const std::vector<std::string>& args) { testsupport::SetCommandLine(args); }

TEST_F(Door32Test, OrderWithOtherSwitches) {
  const std::string d32 = "/D32=" + FixturePath("DOOR32.SYS");
  // A second file of type 0 in the test's own directory, to set a local run against the remote
  // DOOR.SYS fixture.
  const std::string local32 = "/D32=" + WriteDoor32("0", "0");
  const std::string doorsys = "/F=" + FixturePath("DOOR.SYS");
  const std::string dorinfo = "/D=" + FixturePath("DORINFO1.DEF");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int16_t comPort;
    std::string user, alias;
    bool local;
    int32_t limit;
    int16_t node;
  };
  // Switches apply from left to right and the later one wins for the fields it sets, which is why
  // most pairs appear in both orders. /T counts minutes, 10 * 60 = 600, and /L brings its own
  // limit of 6000 seconds while the port stays 1. DOOR.SYS after DOOR32.SYS also replaces the
  // alias "Johnny" with the user name. A name with a space arrives as two arguments and is joined
  // again.
  const Case cases[] = {
      {"alone", {d32}, 1, "John Smith", "Johnny", false, 2700, 3},
      {"lower case and a dash", {"-d32=" + FixturePath("DOOR32.SYS")}, 1, "John Smith", "Johnny", false, 2700, 3},
      {"/A= after it replaces the alias", {d32, "/A=Sam"}, 1, "John Smith", "Sam", false, 2700, 3},
      {"it after /A= replaces the alias", {"/A=Sam", d32}, 1, "John Smith", "Johnny", false, 2700, 3},
      {"/P= after it overrides the port", {d32, "/P=3"}, 3, "John Smith", "Johnny", false, 2700, 3},
      {"it after /P= overrides the port", {"/P=3", d32}, 1, "John Smith", "Johnny", false, 2700, 3},
      {"/T= after it sets the limit", {d32, "/T=10"}, 1, "John Smith", "Johnny", false, 600, 3},
      {"it after /T= sets the limit", {"/T=10", d32}, 1, "John Smith", "Johnny", false, 2700, 3},
      {"/N= after it overrides the node", {d32, "/N=7"}, 1, "John Smith", "Johnny", false, 2700, 7},
      {"/L after it makes the run local", {d32, "/L"}, 1, "John Smith", "Johnny", true, 6000, 3},
      {"it after /L makes the run remote", {"/L", d32}, 1, "John Smith", "Johnny", false, 2700, 3},
      {"a local DOOR32.SYS after a remote DOOR.SYS", {doorsys, local32}, 0, "John Smith", "Johnny", true, 2700, 3},
      {"DOOR.SYS after it wins", {d32, doorsys}, 1, "John Smith", "John Smith", false, 2700, 3},
      {"it after DORINFO1.DEF wins", {dorinfo, d32}, 1, "John Smith", "Johnny", false, 2700, 3},
      {"/U= after it replaces the name", {d32, "/U=Jane", "Doe"}, 1, "Jane Doe", "Johnny", false, 2700, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share the global caller record; without the reset an override such as /N=7 could
    // carry over into the next row.
    ResetState();
    SetArgs(c.args);
    game::ApplyParameters();
    EXPECT_EQ(dropfile::Caller.DoorInfo.ComPort, c.comPort);
    EXPECT_EQ(dropfile::Caller.DoorInfo.UserName, c.user);
    EXPECT_EQ(dropfile::Caller.DoorInfo.Alias, c.alias);
    EXPECT_EQ(dropfile::Caller.LocalMode, c.local);
    EXPECT_EQ(LimitFromNoon(), c.limit);
    EXPECT_EQ(dropfile::Caller.DoorInfo.Node, c.node);
  }
}

TEST_F(Door32Test, PathIsTakenAsTyped) {
  // Mixed case in the directory and lower case in the file name: on a file system that tells case
  // apart, the file is found only if the switch leaves its value unchanged.
  std::filesystem::create_directories(dir_ / "Node1");
  std::string path = WriteLines("Node1/door32.sys", FixtureLines("DOOR32.SYS"));
  SetArgs({"/D32=" + path});
  game::ApplyParameters();
  EXPECT_EQ(dropfile::Caller.DoorInfo.UserName, "John Smith");
  EXPECT_EQ(dropfile::Caller.DoorInfo.Node, 3);
}

TEST_F(Door32Test, TelnetSwitchOnTheCommandLineServesTheSocket) {
  // Takes the telnet case through the whole command line path. UseFossil starts false after SetUp,
  // so true at the end comes from the file.
  SetArgs({"/D32=" + WriteDoor32("2", std::to_string(sock_[0]))});
  game::ApplyParameters();
  EXPECT_FALSE(dropfile::Caller.LocalMode);
  EXPECT_TRUE(door::Door.UseFossil);
  EXPECT_EQ(platform::Fossil.Channel, platform::FossilChannel::Telnet);
  EXPECT_EQ(platform::Fossil.InFd, sock_[0]);
}

}  // namespace
