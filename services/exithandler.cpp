#include "services/exithandler.h"

#include "door/core/door.h"
#include "door/term/output.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dosfile.h"
#include "platform/lockwait.h"
#include "platform/runtime.h"
#include "platform/signals.h"
#include "platform/sysopnote.h"
#include "services/sharedfile.h"
#include "services/status.h"
#include "util/text.h"

namespace services {

ExitHandlerState ExitHandler;

namespace {

const std::string kCrLf = "\r\n";

// count times the code page 437 character ch.
std::string Repeat(uint8_t ch, uint8_t count) { return util::RepeatChar(static_cast<char>(ch), count); }

// The local screen, one text line per row: a cell holding 0 shows as a blank, the cursor's
// cell as B2h, trailing blanks dropped.
std::string ScreenImage() {
  const uint8_t* cells = door::Door.VideoMemory ? door::Door.VideoMemory : platform::ConVideoMemory();
  const int cols = door::Door.ScreenCols;
  const int rows = door::Door.ScreenRows;
  // The game's text window starts at the screen's top-left corner, so the console's
  // absolute cursor is the cursor within it.
  const int curX = platform::Console.CurX;
  const int curY = platform::Console.CurY;
  std::string image;
  for (int r = 1; r <= rows; ++r) {
    std::string row;
    for (int c = 1; c <= cols; ++c) {
      uint8_t ch = cells[((r - 1) * cols + (c - 1)) * 2];
      if (ch == 0) ch = ' ';
      if (c == curX && r == curY) ch = 0xB2;
      row += static_cast<char>(ch);
    }
    image += util::TrimRightChar(row, ' ') + kCrLf;
  }
  return image;
}

}  // namespace

std::string ErrorLogHeader() {
  return Repeat(0xCD, 79) + kCrLf +
         "CRITICAL ERROR LOG FILE - This file contains screen images at the instant of an" + kCrLf +
         "error.  The \"\xB2\" character shows the cursor position at the time of the error." + kCrLf +
         "It is kept to help the sysop track down what went wrong.  You may delete" + kCrLf +
         "this file with no harm to the game" + kCrLf +
         Repeat(0xC4, 79) + kCrLf +
         kCrLf;
}

std::string ErrorReportLine(int code, platform::ErrorLocation where, const util::DateTime& when) {
  return "> RT #" + util::IntToStr(code) + " (" + util::HexWord(where.Segment) + ":" + util::HexWord(where.Offset) +
         ") " + util::IntToStr(when.Month) + "/" + util::IntToStr(when.Day) + "/" +
         util::IntToStr(static_cast<int32_t>(when.Year) - 1900) + " " + util::IntToStr(when.Hour) + ":" +
         util::IntToStr(when.Min) + " Gorbly Boy v0.50";
}

std::string ErrorReport(int code, platform::ErrorLocation where, const util::DateTime& when) {
  return kCrLf + ErrorReportLine(code, where, when) + kCrLf +
         Repeat(0xAE, 28) + " <\xAE- Screen Image: -\xAF> " + Repeat(0xAF, 28) + kCrLf +
         ScreenImage() +
         Repeat(0xAE, 39) + "*" + Repeat(0xAF, 39) + kCrLf;
}

namespace {

// Opens the log of that name for appending, creating it with its header when it is missing.
uint16_t OpenErrorLog(platform::DosFile& log, const std::string& name, std::string& text) {
  platform::DosAssign(log, name);
  uint16_t err = platform::DosAppend(log);
  // Only a missing log is created: a log that exists but cannot be opened is never emptied.
  if (err == platform::kDosFileNotFound) {
    err = platform::DosCreateNew(log);
    if (err == platform::kDosOk) {
      text = ErrorLogHeader();
    } else if (err == platform::kDosFileExists) {
      err = platform::DosAppend(log);
    }
  }
  return err;
}

}  // namespace

uint16_t WriteErrorLog() {
  platform::DosFile log;
  std::string text;
  uint16_t err = OpenErrorLog(log, kErrorLogName, text);
  // A data folder whose file system is gone takes no log: the program's folder does.
  if (err == platform::kDosDriveNotReady) {
    const std::string program = platform::ProgramPath();
    err = OpenErrorLog(log, program.substr(0, program.find_last_of('/') + 1) + kErrorLogName, text);
  }
  if (err != platform::kDosOk) return err;
  // One write, so that reports of two nodes failing at once do not interleave.
  text += ErrorReport(platform::Runtime.ExitCode, platform::Runtime.ErrorAddr, door::Door.Now);
  uint16_t done = 0;
  err = platform::DosWrite(log, text.data(), static_cast<uint16_t>(text.size()), done);
  const uint16_t closed = platform::DosClose(log);
  return err != platform::kDosOk ? err : closed;
}

void RegisterGameExitHandler(platform::ExitStep gameStep) {
  ExitHandler.GameStep = gameStep;
  // A second registration would make the handler hand over to itself and never end.
  if (platform::Runtime.ExitProc == GameExitHandler) return;
  ExitHandler.SavedExitStep = platform::ChainExitStep(GameExitHandler);
}

void GameExitHandler() {
  // The step before this one runs next, also when something below fails.
  platform::ChainExitStep(ExitHandler.SavedExitStep);
  const bool reportError = platform::ErrorPending();
  if (reportError) {
    // What failed underneath, when it was the data folder's file system, is in the report's
    // screen image and on stderr: the error's number alone would not say it.
    if (const int fault = platform::DosFiles.FaultErrno; fault != 0) {
      const std::string line = platform::DosFaultLine(fault);
      if (platform::DosFiles.FaultTold) platform::ConWriteLine(line);
      else platform::SysopLine(line);
      platform::DosFiles.FaultTold = true;
    }
    // A log that cannot be written must not cost the player the game: the save below goes on.
    const uint16_t logged = WriteErrorLog();
    const std::string logFailure =
        logged == platform::kDosOk ? "" : "ERROR.LOG not written: " + platform::FileFailureText(platform::LastFileFailure);
    const std::string message =
        "*>> System error " + util::IntToStr(platform::Runtime.ExitCode) + " (see ERROR.LOG in GB dir) <<*";
    platform::SysopLine(message);
    platform::TellErrorReason();
    if (!logFailure.empty()) platform::SysopLine(logFailure);
  }
  if (ExitHandler.GameStep) ExitHandler.GameStep();
  FillCells(1, door::Door.ScreenRows, ' ', door::Door.ScreenCols, 7);
  door::RestoreCursorShape();
  // Reported now; the run-time must not report it again.
  if (reportError) platform::Runtime.ErrorAddr = platform::ErrorLocation{};
}

}  // namespace services
