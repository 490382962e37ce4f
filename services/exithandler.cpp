#include "services/exithandler.h"

#include "door/core/door.h"
#include "door/term/output.h"
#include "game/playerfile.h"
#include "game/startup.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dosfile.h"
#include "platform/lockwait.h"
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

// A failure inside the handler is a run-time error of its own.
#define GORBLY_EXIT_CHECK(call)                                                \
  do {                                                                         \
    if (uint16_t x_err_ = (call); x_err_ != platform::kDosOk) GORBLY_RUN_ERROR(x_err_); \
  } while (0)

// What a DOS error number means for a save, in words a sysop can act on.
std::string SaveErrorMeaning(int16_t err) {
  switch (err) {
    case platform::kDosDiskWriteError: return "disk write error (the disk may be full)";
    case platform::kDosLockViolation: return "another process held the file's lock";
    case platform::kDosDriveNotReady: return "the data folder's file system is not reachable";
    case platform::kDosAccessDenied: return "access denied";
    case platform::kDosFileNotOpen: return "the file is not open";
    default: return "DOS error";
  }
}

// A save that failed: the caller reads it, the sysop learns why on stderr, and the exit
// code says it as a run-time error's would (unless the program already ends with one).
void ReportSaveFailure() {
  const int16_t err = SharedFile.LastIoError;
  term::DoorWriteLn(term::ColorCode(12) + "Sorry, your game could not be saved!");
  std::string dir;
  platform::GetCurrentDir(dir);
  platform::TellSysop("The player " + game::DataFiles.CurrentPlayer.Handle + " could not be saved to " +
                      std::string(game::kPlayerFileName) + " in " + dir + ": " + SaveErrorMeaning(err) + " (#" +
                      util::IntToStr(err) + ")");
  // A save cut short because the call was ending anyway keeps the ending's own code.
  const bool cutShort = err == platform::kDosLockViolation && platform::EndingUrgently();
  if (!platform::ErrorPending() && !cutShort) platform::Runtime.ExitCode = err;
}

// A signal that came while the exit steps saved was acted on by nothing else: the sysop
// learns of it, and whether the player was saved, as a host that sent it wants to know.
void TellSignalDuringSave(int before, bool saved) {
  const int sig = platform::PendingTermination();
  if (sig == 0 || sig == before) return;
  platform::TellSysop(platform::SignalName(sig) + " came while the player " + game::DataFiles.CurrentPlayer.Handle +
                      (saved ? " was being saved: the player was saved" : " was being saved: the player was not saved"));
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
  if (err == platform::kDosDriveNotReady && !game::StartUp.ProgramDirectory.empty())
    err = OpenErrorLog(log, game::StartUp.ProgramDirectory + "/" + kErrorLogName, text);
  if (err != platform::kDosOk) return err;
  // One write, so that reports of two nodes failing at once do not interleave.
  text += ErrorReport(platform::Runtime.ExitCode, platform::Runtime.ErrorAddr, door::Door.Now);
  uint16_t done = 0;
  err = platform::DosWrite(log, text.data(), static_cast<uint16_t>(text.size()), done);
  const uint16_t closed = platform::DosClose(log);
  return err != platform::kDosOk ? err : closed;
}

void RegisterGameExitHandler() {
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
  if (!util::IsBlank(game::DataFiles.CurrentPlayer.Handle)) {
    const int signalBefore = platform::PendingTermination();
    const bool saved = game::SavePlayer();
    if (!saved) ReportSaveFailure();
    TellSignalDuringSave(signalBefore, saved);
  }
  if (platform::DosIsOpen(game::DataFiles.PlayerFile)) GORBLY_EXIT_CHECK(platform::DosClose(game::DataFiles.PlayerFile));
  // Nothing to go back to when the start directory could not be read.
  if (!game::StartUp.StartDirectory.empty()) GORBLY_EXIT_CHECK(platform::ChangeDir(game::StartUp.StartDirectory));
  FillCells(1, door::Door.ScreenRows, ' ', door::Door.ScreenCols, 7);
  door::RestoreCursorShape();
  // Reported now; the run-time must not report it again.
  if (reportError) platform::Runtime.ErrorAddr = platform::ErrorLocation{};
}

}  // namespace services
