#include "game/maintenance.h"

#include <string>

#include "door/term/output.h"
#include "game/bulletin.h"
#include "game/mail.h"
#include "game/maintenancewait.h"
#include "game/playerfile.h"
#include "platform/console.h"
#include "platform/sysopnote.h"

// A failure that ends the program gives the rebuild up first, so no node waits for it.
#define GORBLY_MAINTENANCE_CHECK(call)     \
  do {                                     \
    if (uint16_t m_err_ = (call); m_err_ != platform::kDosOk) { \
      AbandonMaintenance();                \
      GORBLY_RUN_ERROR(m_err_);            \
    }                                      \
  } while (0)

namespace game {

namespace {

using term::ColorCode;

}  // namespace

bool MaintenanceDoneToday() {
  return DayNumber(DataFiles.GameFileRecord.LastStart) >= DayNumber(DataFiles.StartSeconds);
}

void DailyMaintenance() {
  term::DoorWrite("\n" + ColorCode(7) + "Running the daily maintenance, one moment...");
  // The lock file is created only if no node holds it, so two nodes making the first start
  // of a day at the same moment cannot both rebuild the player file.
  for (;;) {
    const uint16_t err = TakeMaintenanceLock();
    if (err == platform::kDosOk) break;
    if (err != platform::kDosFileExists) GORBLY_RUN_ERROR(err);
    LockWait();
    if (MaintenanceDoneToday()) {
      term::DoorWriteLn("");
      return;
    }
  }
  // Another node may have finished today's maintenance since this node read the game file.
  GORBLY_MAINTENANCE_CHECK(RereadGameRecord());
  if (MaintenanceDoneToday()) {
    AbandonMaintenance();
    term::DoorWriteLn("");
    return;
  }
  // Saves wait on the shared lock until the new file is in place; they then move to it.
  if (!BeginPlayerFileUse(false)) {
    AbandonMaintenance();
    term::DoorWriteLn("");
    return;
  }
  platform::DosFile& players = DataFiles.PlayerFile;
  // Whole records only, byte for byte and in order; the kernel copies them.
  int32_t size = 0;
  GORBLY_MAINTENANCE_CHECK(platform::DosSize(players, size));
  const int32_t end = size - size % kPlayerRecordSize;
  GORBLY_MAINTENANCE_CHECK(platform::DosSeek(players, 0));
  int32_t copied = 0;
  const uint16_t copyError = platform::DosCopyRange(players, DataFiles.LockFile, end, copied);
  if (copyError != platform::kDosOk || copied != end) {
    // A copy with a record missing must never replace the player file. The copy is not
    // retried (a local file's error stays), so the sysop is told here why the day's
    // maintenance did not happen; the next first start tries again.
    std::string dir;
    platform::GetCurrentDir(dir);
    const std::string why = copyError != platform::kDosOk ? platform::DosErrorText(copyError) : "the copy ended short";
    const std::string line = "The daily maintenance was given up in " + dir + ": GORBLYS.DAT could not be copied (" +
                             why + "); the player file is unchanged";
    platform::ConWriteLine("");
    platform::SysopLine(line);
    AbandonMaintenance();
    term::DoorWriteLn("");
    return;
  }
  GORBLY_MAINTENANCE_CHECK(platform::DosCommit(DataFiles.LockFile));
  // Stamped before the lock goes, so a node that waited for it sees the day as done.
  StampGameFile(DataFiles.StartSeconds, false);
  GORBLY_MAINTENANCE_CHECK(PutPlayerFileInPlace(DataFiles.LockFile));
  WriteScoreBulletins();
  MailMaintenance(DataFiles.StartSeconds);
  term::DoorWriteLn("");
}

}  // namespace game
