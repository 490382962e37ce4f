/*
 * Runs game::ApplyParameters on made-up command lines and checks what it leaves in Caller,
 * door::TimeLimit and the current directory, or how it ends the process. The fixture replaces the
 * shared globals before a test and pins the clock to one noon, which lets a session expiry be
 * compared as plain seconds. Tests that end the process work in a death-test child, whose exit
 * hook reads the console and passes the exit code on.
 */
#include "game/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "door/core/door.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "util/text.h"
#include "tests/unit/support/command_line.h"

namespace {

using dropfile::Caller;

platform::ClockReading FixedNoon() { return {1995, 3, 7, 12, 0, 0, 0}; }

void SetArgs(const std::vector<std::string>& args) { testsupport::SetCommandLine(args); }

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Runtime = platform::RuntimeState{};  // no exit steps left over from other tests
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    platform::SetClockSource(FixedNoon);
    util::InitCountryTable();
    Caller = dropfile::CallerState{};
    Caller.LocalMode = false;
    door::TimeLimit = door::TimeLimitState{};
  }
  void TearDown() override { platform::SetClockSource(nullptr); }

  // Seconds from the fixed clock to the session expiry; -1 when no limit was set.
  static int32_t LimitSeconds() {
    // Year 0 marks an expiry that was not set. With /T=30 the expiry is 12:30:00, which gives
    // 1800.
    if (door::TimeLimit.SessionExpiry.Year == 0) return -1;
    return static_cast<int32_t>(util::DateTimeToSeconds(door::TimeLimit.SessionExpiry) -
                                util::DateTimeToSeconds({1995, 3, 7, 12, 0, 0}));
  }
};

struct SwitchCase {
  const char* name;
  std::vector<std::string> args;
  // Sixteen bits wide like the expected results: 70000 - 65536 = 4464, and 65535 reads back as -1.
  int16_t comPort, node, level;
  int32_t baud;
  std::string user, alias;
  int32_t minutes, seconds;
  bool local;
  int32_t limit;  // seconds from now, -1 none
};

TEST_F(StartUpTest, SwitchTable) {
  const std::string hundred(100, 'x');
  // /L alone gives 6000 seconds but leaves both time fields at 0. Order matters when /T joins it:
  // /L then /T=30 expires after 1800 seconds, while /T=30 then /L expires after 6000 and still
  // reports 30 minutes left. Arguments after /U= without a slash join the name, separated by a
  // space, until the next switch. In the last row 99999999 * 60 = 5999999940 exceeds INT32_MAX, so
  // seconds and limit stop there.
  const SwitchCase cases[] = {
      {"local", {"/L"}, 0, 0, 0, 0, "", "", 0, 0, true, 6000},
      {"local lower case", {"/l"}, 0, 0, 0, 0, "", "", 0, 0, true, 6000},
      {"local with a minus", {"-L"}, 0, 0, 0, 0, "", "", 0, 0, true, 6000},
      {"first character never examined", {"xL"}, 0, 0, 0, 0, "", "", 0, 0, true, 6000},
      {"node after N", {"/N5"}, 0, 5, 0, 0, "", "", 0, 0, false, -1},
      {"node after N=", {"/N=5"}, 0, 5, 0, 0, "", "", 0, 0, false, -1},
      {"NODE= is not a number", {"/NODE=5"}, 0, 0, 0, 0, "", "", 0, 0, false, -1},
      {"port speed level", {"/P=2", "/b=38400", "/V=100"}, 2, 0, 100, 38400, "", "", 0, 0, false, -1},
      {"16-bit fields keep the low 16 bits", {"/P=70000", "/V=65535", "/N=-2"}, 4464, -2, -1, 0, "", "", 0, 0, false,
       -1},
      {"numbers that do not parse give 0", {"/P=2x", "/B=fast", "/V=", "/N=1.5"}, 0, 0, 0, 0, "", "", 0, 0, false, -1},
      {"speed beyond 32 bits gives 0", {"/B=2147483648"}, 0, 0, 0, 0, "", "", 0, 0, false, -1},
      {"leading blanks skipped", {"/B=  2400"}, 0, 0, 0, 2400, "", "", 0, 0, false, -1},
      {"later switch wins", {"/N=3", "/N=4"}, 0, 4, 0, 0, "", "", 0, 0, false, -1},
      {"gathered names keep case", {"/U=john", "smith", "/A=js"}, 0, 0, 0, 0, "john smith", "js", 0, 0, false, -1},
      {"gathering ends at the end of the line", {"/L", "/U=John", "Q", "Smith"}, 0, 0, 0, 0, "John Q Smith", "", 0,
       0, true, 6000},
      {"gathered switch then local", {"/U=John", "Smith", "/L"}, 0, 0, 0, 0, "John Smith", "", 0, 0, true, 6000},
      {"names cut to 79", {"/U=" + hundred, "/A=" + hundred}, 0, 0, 0, 0, std::string(79, 'x'), std::string(79, 'x'),
       0, 0, false, -1},
      {"time in minutes", {"/T=30"}, 0, 0, 0, 0, "", "", 30, 1800, false, 1800},
      {"local then time", {"/L", "/T=30"}, 0, 0, 0, 0, "", "", 30, 1800, true, 1800},
      {"time then local", {"/T=30", "/L"}, 0, 0, 0, 0, "", "", 30, 1800, true, 6000},
      {"600 minutes", {"/T=600"}, 0, 0, 0, 0, "", "", 600, 36000, false, 36000},
      // Seconds that do not fit in 32 bits are as many as fit, never a wrapped negative.
      {"minutes beyond 32-bit seconds", {"/T=99999999"}, 0, 0, 0, 0, "", "", 99999999, INT32_MAX, false, INT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework calls SetUp once for the whole test, so each row calls it again; otherwise a
    // node or name from one row would still be there in the next.
    SetUp();
    SetArgs(c.args);
    game::ApplyParameters();
    const auto& info = Caller.DoorInfo;
    EXPECT_EQ(info.ComPort, c.comPort);
    EXPECT_EQ(info.Node, c.node);
    EXPECT_EQ(info.SecurityLevel, c.level);
    EXPECT_EQ(info.BaudRate, c.baud);
    EXPECT_EQ(info.UserName, c.user);
    EXPECT_EQ(info.Alias, c.alias);
    EXPECT_EQ(info.MinutesLeft, c.minutes);
    EXPECT_EQ(info.SecondsLeft, c.seconds);
    EXPECT_EQ(Caller.LocalMode, c.local);
    EXPECT_EQ(LimitSeconds(), c.limit);
  }
}

// The text of a console row, trailing blanks removed.
std::string Row(int y) {
  std::string s;
  // A cell is two bytes, character then attribute, and y counts from 1. With 80 columns, row 2
  // starts at byte 160.
  for (int x = 0; x < platform::Console.Cols; ++x)
    s += static_cast<char>(platform::Console.Cells[((y - 1) * platform::Console.Cols + x) * 2]);
  return util::TrimRightChar(s, ' ');
}

using StartUpDeathTest = StartUpTest;

TEST_F(StartUpDeathTest, UnknownParametersShowTheirPositionAndEndWithZero) {
  // The expected texts are regular expressions, hence the escaped brackets and question mark.
  // Positions count valid switches too, so /Zap after /N=1 is number 2.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/X"}, "Unknown parameter #1 \\(/X\\)!"},
      {{"/LOCAL"}, "Unknown parameter #1 \\(/LOCAL\\)!"},
      {{"/N=1", "/Zap"}, "Unknown parameter #2 \\(/Zap\\)!"},
      {{"/?x"}, "Unknown parameter #1 \\(/\\?x\\)!"},
  };
  for (const auto& [args, message] : cases) {
    // The block runs in a child process, so the command line and hook set there do not reach the
    // next case.
    EXPECT_EXIT(
        {
          SetArgs(args);
          platform::SetProcessExitHook([](int code) {
            // Show what the console holds, so the parent can match it.
            for (int y = 1; y <= 25; ++y) std::fprintf(stderr, "%s\n", Row(y).c_str());
            std::fflush(stderr);
            std::_Exit(code);
          });
          game::ApplyParameters();
        },
        ::testing::ExitedWithCode(0), message);
  }
}

TEST_F(StartUpDeathTest, QuestionMarkShowsUsageAtTheCursorInItsColours) {
  EXPECT_EXIT(
      {
        SetArgs({"/?"});
        platform::SetProcessExitHook([](int code) {
          // Attribute bytes sit at odd offsets: (12 * 80) * 2 + 1 is the first column of row 13.
          // The literal 80 ties these checks to an 80-column console.
          bool ok = Row(2) == "Gorbly Boy v0.50 - the Gloobie-grabbing BBS door" &&
                    Row(4) == "Usage: GORBLY.EXE /F=C:\\PATH\\DOOR.SYS" &&
                    Row(5) == "       GORBLY.EXE /C=C:\\PATH\\CHAIN.TXT" &&
                    Row(14) == "/L          - Force local           \xB3   /V=Access   - Users access level" &&
                    Row(20) == "/DATA=dir   - Data directory              (default is GORBLY's directory)" &&
                    platform::Console.Cells[(1 * 80) * 2 + 1] == 11 && platform::Console.Cells[(12 * 80) * 2 + 1] == 14 &&
                    platform::Console.Cells[(3 * 80) * 2 + 1] == 7;
          // The exit code is 0 either way, so the verdict travels as text for the parent to match.
          std::fprintf(stderr, ok ? "usage ok\n" : "usage wrong\n");
          std::_Exit(code);
        });
        game::ApplyParameters();
      },
      ::testing::ExitedWithCode(0), "usage ok");
}

// The folder message must come before the runtime error; the pattern between them spans any number
// of lines.
TEST_F(StartUpDeathTest, DataDirectoryThatDoesNotExistIsRunTimeErrorThree) {
  EXPECT_EXIT(
      {
        SetArgs({"/DATA=/nonexistent/gorbly/data"});
        platform::SetProcessExitHook([](int code) {
          for (int y = 1; y <= 25; ++y) std::fprintf(stderr, "%s\n", Row(y).c_str());
          std::_Exit(code);
        });
        game::ApplyParameters();
      },
      ::testing::ExitedWithCode(3),
      "cannot enter the folder /nonexistent/gorbly/data: No such file or directory\n(.|\n)*Runtime error 3 at");
}

TEST_F(StartUpTest, DataDirectoryIsTakenAsTyped) {
  auto base = std::filesystem::temp_directory_path() / ("gorbly-startup-" + std::to_string(getpid()));
  std::filesystem::create_directories(base / "MixedCase");
  // The current directory belongs to the whole process, so it is put back for later tests, and
  // before the folder it points at is removed.
  auto before = std::filesystem::current_path();
  SetArgs({"/DATA=" + (base / "MixedCase").string() + "/"});
  game::ApplyParameters();
  EXPECT_EQ(std::filesystem::current_path(), base / "MixedCase");
  std::filesystem::current_path(before);
  std::filesystem::remove_all(base);
}

TEST(ProgramDirectory, DirectoryOfTheProgramFile) {
  EXPECT_EQ(game::ProgramDirectoryOf("/usr/local/bin/gorbly"), "/usr/local/bin");
  // A file directly under the root keeps the slash instead of giving an empty path, and a bare
  // name gives the current directory.
  EXPECT_EQ(game::ProgramDirectoryOf("/gorbly"), "/");
  EXPECT_EQ(game::ProgramDirectoryOf("gorbly"), ".");
}

}  // namespace
