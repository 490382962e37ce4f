#include "services/exithandler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/term/output.h"
#include "game/datafiles.h"
#include "game/exitsave.h"
#include "game/playerfile.h"
#include "game/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/runtime.h"
#include "services/sharedfile.h"
#include "services/status.h"
#include "util/text.h"

namespace {

namespace fs = std::filesystem;
using game::DataFiles;

platform::ClockReading FixedClock() { return {1995, 3, 7, 9, 5, 0, 0}; }

std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Times(uint8_t ch, int n) { return std::string(static_cast<size_t>(n), static_cast<char>(ch)); }

// The local screen, non-blank rows only.
std::string Screen() {
  std::string all;
  for (int y = 0; y < platform::Console.Rows; ++y) {
    std::string row;
    for (int x = 0; x < platform::Console.Cols; ++x)
      row += static_cast<char>(platform::Console.Cells[(y * platform::Console.Cols + x) * 2]);
    row = util::TrimRightChar(row, ' ');
    if (!row.empty()) all += row + "\n";
  }
  return all;
}

struct PreviousStepState {
  int Runs = 0;
};
PreviousStepState PreviousStep;

// Stands for DoorExit, the step registered before the game's handler.
void DoorExitStandIn() {
  ++PreviousStep.Runs;
  std::fprintf(stderr, "previous exit step ran\n");
}

const std::string kHeader =
    Times(0xCD, 79) + "\r\n" +
    "CRITICAL ERROR LOG FILE - This file contains screen images at the instant of an\r\n" +
    "error.  The \"\xB2\" character shows the cursor position at the time of the error.\r\n";
const std::string kHeaderEnd = "  You may delete\r\nthis file with no harm to the game\r\n" + Times(0xC4, 79) + "\r\n\r\n";
const std::string kImageRule = Times(0xAE, 28) + " <\xAE- Screen Image: -\xAF> " + Times(0xAF, 28) + "\r\n";
const std::string kClosingRule = Times(0xAE, 39) + "*" + Times(0xAF, 39) + "\r\n";

// The program as it stands when it ends: started in one directory, working in a data
// directory below it, the data files open, the exit handler registered after DoorExit.
class ExitHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = fs::current_path();
    char name[] = "/tmp/gorbly-exit-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    start_ = name;
    fs::create_directory(start_ / "data");
    fs::current_path(start_ / "data");
    platform::SetClockSource(FixedClock);
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    door::Door = door::DoorState{};
    door::Door.SavedCursorShape = 0x0D0E;
    door::Input = door::InputState{};
    term::Output = term::OutputState{};
    dropfile::Caller = dropfile::CallerState{};
    dropfile::Caller.LocalMode = true;
    dropfile::Caller.DoorInfo.UserName = dropfile::Caller.DoorInfo.Alias = "Ann";
    door::SetTimeLeft(86400);
    DataFiles = game::DataFilesState{};
    platform::DosFiles = platform::DosFileState{};
    services::SharedFile = services::SharedFileState{};
    services::ExitHandler = services::ExitHandlerState{};
    game::StartUp.StartDirectory = start_.string();
    PreviousStep = PreviousStepState{};
    platform::Runtime = platform::RuntimeState{};
    platform::ChainExitStep(DoorExitStandIn);
    services::RegisterGameExitHandler(game::SaveAtExit);
  }
  void TearDown() override {
    if (platform::DosIsOpen(DataFiles.PlayerFile)) platform::DosClose(DataFiles.PlayerFile);
    DataFiles = game::DataFilesState{};
    platform::Runtime = platform::RuntimeState{};
    platform::SetProcessExitHook(nullptr);
    platform::SetClockSource(nullptr);
    fs::current_path(before_);
    fs::remove_all(start_);
  }
  // A clean screen with a line of text at the top and the cursor at (x, y).
  static void Draw(const std::string& top, uint8_t x, uint8_t y) {
    platform::ConClrScr();
    platform::ConWriteText(top);
    platform::ConGotoXY(x, y);
  }
  static void PendError(int code, uint16_t seg, uint16_t ofs) {
    platform::Runtime.ExitCode = code;
    platform::Runtime.ErrorAddr = {seg, ofs};
  }
  // The image lines of a screen that holds only top on row 1 and the cursor at (x, y).
  static std::string Image(const std::string& top, int x, int y, int rows) {
    std::string image;
    for (int r = 1; r <= rows; ++r) {
      std::string row = r == 1 ? top : "";
      if (r == y) {
        row.resize(static_cast<size_t>(std::max<int>(static_cast<int>(row.size()), x)), ' ');
        row[static_cast<size_t>(x - 1)] = '\xB2';
      }
      image += row + "\r\n";
    }
    return image;
  }
  fs::path before_, start_;
};

TEST(ErrorReportLine, NumbersWithoutLeadingZeros) {
  struct Case {
    int code;
    platform::ErrorLocation where;
    util::DateTime when;
    const char* expected;
  } cases[] = {
      {2, {0x0000, 0x5A3F}, {1995, 3, 7, 9, 5, 0}, "> RT #2 (0000:5A3F) 3/7/95 9:5 Gorbly Boy v0.50"},
      {103, {0xABCD, 0x00EF}, {2000, 12, 31, 23, 59, 59}, "> RT #103 (ABCD:00EF) 12/31/100 23:59 Gorbly Boy v0.50"},
      {5, {0x0001, 0x0002}, {2026, 1, 1, 0, 0, 0}, "> RT #5 (0001:0002) 1/1/126 0:0 Gorbly Boy v0.50"},
  };
  for (const auto& c : cases) EXPECT_EQ(services::ErrorReportLine(c.code, c.where, c.when), c.expected);
}

TEST_F(ExitHandlerTest, FirstErrorCreatesTheLogWithItsHeaderThenTheSecondAppends) {
  door::ReadClock();
  Draw("Command> 1", 3, 5);
  PendError(2, 0x0000, 0x5A3F);
  services::GameExitHandler();

  const std::string report1 = "\r\n> RT #2 (0000:5A3F) 3/7/95 9:5 Gorbly Boy v0.50\r\n" + kImageRule +
                              Image("Command> 1", 3, 5, 25) + kClosingRule;
  std::string log = FileBytes((start_ / "data" / "ERROR.LOG").string());
  ASSERT_GT(log.size(), kHeader.size());
  EXPECT_EQ(log.substr(0, kHeader.size()), kHeader);
  const size_t headerEnd = log.find(kHeaderEnd);
  ASSERT_NE(headerEnd, std::string::npos);
  // Line 4 is one sentence about the log's use, then the two blanks and "You may delete".
  const std::string line4 = log.substr(kHeader.size(), headerEnd - kHeader.size());
  EXPECT_EQ(line4.find("\r"), std::string::npos);
  EXPECT_FALSE(line4.empty());
  const std::string header = log.substr(0, headerEnd + kHeaderEnd.size());
  EXPECT_EQ(log.substr(header.size()), report1);

  EXPECT_NE(Screen().find("*>> System error 2 (see ERROR.LOG in GB dir) <<*"), std::string::npos);
  EXPECT_FALSE(platform::ErrorPending());
  EXPECT_EQ(platform::Runtime.ExitCode, 2);
  EXPECT_EQ(platform::Runtime.ExitProc, &DoorExitStandIn);
  EXPECT_EQ(fs::current_path(), start_);

  // The second error: only a report, after the first.
  fs::current_path(start_ / "data");
  services::RegisterGameExitHandler(game::SaveAtExit);
  Draw("", 1, 1);
  PendError(100, 0x1234, 0x0042);
  services::GameExitHandler();
  const std::string report2 = "\r\n> RT #100 (1234:0042) 3/7/95 9:5 Gorbly Boy v0.50\r\n" + kImageRule +
                              Image("", 1, 1, 25) + kClosingRule;
  EXPECT_EQ(FileBytes((start_ / "data" / "ERROR.LOG").string()), header + report1 + report2);
}

TEST_F(ExitHandlerTest, ScreenImageShowsZeroCellsAsBlanksAndTheCursorOnAnEmptyRow) {
  Draw("ab cd", 7, 9);
  platform::Console.Cells[1 * 2] = 0;  // the b
  platform::Console.Cells[(2 * 80 + 79) * 2] = 'Z';  // last column of row 3
  PendError(2, 1, 1);
  services::GameExitHandler();
  const std::string log = FileBytes((start_ / "data" / "ERROR.LOG").string());
  const size_t at = log.find(kImageRule);
  ASSERT_NE(at, std::string::npos);
  std::string expected = "a  cd\r\n\r\n" + std::string(79, ' ') + "Z\r\n\r\n\r\n\r\n\r\n\r\n      \xB2\r\n";
  EXPECT_EQ(log.substr(at + kImageRule.size(), expected.size()), expected);
}

TEST_F(ExitHandlerTest, FiftyRowScreenGivesFiftyImageLines) {
  platform::ConsoleSetSize(80, 50);
  door::Door.ScreenRows = 50;
  Draw("top", 1, 50);
  PendError(2, 1, 1);
  services::GameExitHandler();
  const std::string log = FileBytes((start_ / "data" / "ERROR.LOG").string());
  const size_t at = log.find(kImageRule);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log.substr(at + kImageRule.size()), Image("top", 1, 50, 50) + kClosingRule);
}

TEST_F(ExitHandlerTest, NormalEndSavesThePlayerAndTidiesUpWithoutALog) {
  game::OpenDataFiles();
  DataFiles.CurrentPlayer.Handle = "Ann's";
  DataFiles.CurrentPlayer.Gloobies = 1250;
  services::FillCells(1, 25, 'S', 80, 0x2F);  // the status row
  services::GameExitHandler();
  EXPECT_FALSE(fs::exists(start_ / "data" / "ERROR.LOG"));
  EXPECT_EQ(fs::file_size(start_ / "data" / "GORBLYS.DAT"), 268u);
  EXPECT_NE(Screen().find("IoSave=0 gloo=1250"), std::string::npos);
  EXPECT_EQ(Screen().find("System error"), std::string::npos);
  EXPECT_FALSE(platform::DosIsOpen(DataFiles.PlayerFile));
  EXPECT_EQ(fs::current_path(), start_);
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(platform::Console.Cells[(24 * 80 + c) * 2], ' ');
    EXPECT_EQ(platform::Console.Cells[(24 * 80 + c) * 2 + 1], 7);
  }
  EXPECT_EQ(platform::Console.CursorShape, 0x0D0E);
  EXPECT_EQ(platform::Runtime.ExitProc, &DoorExitStandIn);
}

TEST_F(ExitHandlerTest, ErrorBeforeTheLoginReportsButSavesNothing) {
  game::OpenDataFiles();
  DataFiles.CurrentPlayer.Handle = "   ";  // blank counts as no player
  PendError(3, 1, 2);
  services::GameExitHandler();
  EXPECT_TRUE(fs::exists(start_ / "data" / "ERROR.LOG"));
  EXPECT_EQ(fs::file_size(start_ / "data" / "GORBLYS.DAT"), 0u);
  EXPECT_EQ(Screen().find("IoSave="), std::string::npos);
  EXPECT_FALSE(platform::DosIsOpen(DataFiles.PlayerFile));
}

using ExitHandlerDeathTest = ExitHandlerTest;

void DumpScreenAndExit(int code) {
  std::fprintf(stderr, "%s", Screen().c_str());
  std::fflush(stderr);
  std::_Exit(code);
}

TEST_F(ExitHandlerDeathTest, RunTimeErrorIsReportedOnceThroughTheRealExit) {
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook([](int code) {
          // The runtime must not add its own report of an error the log has taken.
          const std::string screen = Screen();
          const bool ok = screen.find("*>> System error 2 (see ERROR.LOG in GB dir) <<*") != std::string::npos &&
                          screen.find("Runtime error") == std::string::npos && fs::exists("data/ERROR.LOG");
          std::fprintf(stderr, ok ? "reported once\n" : "report wrong\n%s", screen.c_str());
          std::_Exit(code);
        });
        GORBLY_RUN_ERROR(2);
      },
      ::testing::ExitedWithCode(2), "previous exit step ran\nreported once");
}

// The log is only a report; a player who was playing must not lose the game over it.
TEST_F(ExitHandlerDeathTest, LogThatCannotBeWrittenIsToldAndThePlayerIsStillSaved) {
  fs::create_directory(start_ / "data" / "ERROR.LOG");
  game::OpenDataFiles();
  DataFiles.CurrentPlayer.Handle = "Ann's";
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook(DumpScreenAndExit);
        GORBLY_RUN_ERROR(2);
      },
      ::testing::ExitedWithCode(2),
      "ERROR.LOG not written: cannot open ERROR.LOG in [^\n]*/data: Is a directory\n"
      "previous exit step ran\n(.|\n)*IoSave=0");
  EXPECT_EQ(fs::file_size(start_ / "data" / "GORBLYS.DAT"), game::kPlayerRecordSize);
}

TEST_F(ExitHandlerDeathTest, OrdinaryEndGoesThroughTheHandlerAndThenThePreviousStep) {
  game::OpenDataFiles();
  DataFiles.CurrentPlayer.Handle = "Ann's";
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook(DumpScreenAndExit);
        platform::Halt(0);
      },
      ::testing::ExitedWithCode(0), "previous exit step ran\n(.|\n)*IoSave=0 gloo=0");
  EXPECT_FALSE(fs::exists(start_ / "data" / "ERROR.LOG"));
}

TEST_F(ExitHandlerDeathTest, SaveThatFailsIsToldAndEndsWithItsError) {
  struct Case {
    const char* name;
    int end;       // the exit code the program was ending with
    int expected;  // the exit code it ends with
  } cases[] = {{"a quit", 0, 101}, {"a lost carrier", 3, 101}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game::OpenDataFiles();
    DataFiles.CurrentPlayer.Handle = "Ann's";
    const int end = c.end;
    EXPECT_EXIT(
        {
          platform::SetProcessExitHook(DumpScreenAndExit);
          // The disk is full: every write of the save fails.
          platform::DosFailCalls(platform::DosOp::Write, 1, 1000, ENOSPC);
          platform::Halt(end);
        },
        ::testing::ExitedWithCode(c.expected),
        "The player Ann's could not be saved to GORBLYS.DAT in .*/data: disk write error \\(the disk may be "
        "full\\) \\(#101\\)\n(.|\n)*IoSave=101 gloo=0\nSorry, your game could not be saved!");
    if (platform::DosIsOpen(DataFiles.PlayerFile)) platform::DosClose(DataFiles.PlayerFile);
    EXPECT_EQ(fs::file_size(start_ / "data" / "GORBLYS.DAT"), 0u);
  }
}

}  // namespace
