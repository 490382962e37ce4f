#include "game/exitsave.h"

#include <string>

#include "door/term/output.h"
#include "game/directories.h"
#include "game/playerfile.h"
#include "platform/dos.h"
#include "platform/lockwait.h"
#include "platform/signals.h"
#include "platform/sysopnote.h"
#include "services/exithandler.h"
#include "services/sharedfile.h"
#include "util/text.h"

namespace game {

namespace {

using services::SharedFile;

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
  platform::TellSysop("The player " + DataFiles.CurrentPlayer.Handle + " could not be saved to " +
                      std::string(kPlayerFileName) + " in " + dir + ": " + SaveErrorMeaning(err) + " (#" +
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
  platform::TellSysop(platform::SignalName(sig) + " came while the player " + DataFiles.CurrentPlayer.Handle +
                      (saved ? " was being saved: the player was saved" : " was being saved: the player was not saved"));
}

}  // namespace

void SaveAtExit() {
  if (!util::IsBlank(DataFiles.CurrentPlayer.Handle)) {
    const int signalBefore = platform::PendingTermination();
    const bool saved = SavePlayer();
    if (!saved) ReportSaveFailure();
    TellSignalDuringSave(signalBefore, saved);
  }
  if (platform::DosIsOpen(DataFiles.PlayerFile)) GORBLY_EXIT_CHECK(platform::DosClose(DataFiles.PlayerFile));
  // Nothing to go back to when the start directory could not be read.
  if (!StartUp.StartDirectory.empty()) GORBLY_EXIT_CHECK(platform::ChangeDir(StartUp.StartDirectory));
}

}  // namespace game
