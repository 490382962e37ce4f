/*
 * Holds a starting node while another node's lock file stands, polling keyboard and file in turn.
 * Choosing 1 or 2 halts the program; a lock file that is gone or stale lets the function return
 * with the game record read anew.
 */
#include "game/maintenancewait.h"

#include <string>

#include "door/core/input.h"
#include "door/term/output.h"
#include "game/playerfile.h"
#include "platform/console.h"
#include "platform/sysopnote.h"
#include "services/sharedfile.h"
#include "services/status.h"

namespace game {

using term::ColorCode;

void LockWait() {
  // A lock file nobody works on needs no wait, nor the caller's attention.
  if (ClearStaleLockFile()) return;
  term::DoorWriteLn("\x0C\r\n" + ColorCode(5) + "Another player is doing the daily maintenance right now.\r\n" +
                    "Wait here until it is done, quit, or face the consequences!");
  platform::ConTextAttr(15);
  platform::ConWriteLine("");
  platform::ConWriteLine("Local Note: This means maintenace is running on another node! If you");
  platform::ConWriteLine("are sure this is not the case, delete MAINT.$$$.");
  // Under a host's pty no console shows the note; a stuck maintainer would go unnoticed.
  platform::TellSysop("Local Note: This means maintenace is running on another node! If you "
                      "are sure this is not the case, delete MAINT.$$$.");
  term::DoorWriteLn("\n" + ColorCode(7) + "1" + ColorCode(12) + ") Play anyway, it can't be that bad");
  term::DoorWriteLn(ColorCode(7) + "2" + ColorCode(12) + ") Leave now and come back later");
  term::DoorWrite("\n" + ColorCode(12) + "Command> ");
  uint8_t key = 0;
  for (;;) {
    services::ReleaseTimeSlice();
    if (door::DoorKeyPressed()) key = door::DoorReadKey();
    // The key is tested first, so 1 or 2 ends the program even if the lock file vanishes in the
    // same pass; other keys keep the loop running. Staleness is tested again because a maintainer
    // may die during the wait, which drops its lock but leaves its file.
    if (key == '1' || key == '2' || !services::FileExists(kLockFileName) || ClearStaleLockFile()) break;
  }
  if (key == '2') {
    term::DoorWriteLn(ColorCode(5) + "2" + ColorCode(3) + "-Exit\r\n\n");
    term::DoorWriteLn("Come back when the maintenance is done.");
    services::Pause(0);
    platform::Halt(0);
  }
  if (key == '1') {
    term::DoorWriteLn(ColorCode(5) + "1" + ColorCode(3) + "-Play anyway\r\n\n");
    term::DoorWriteLn("Nice try. Nobody plays while the files are being rebuilt.");
    term::DoorWriteLn("Come back in a minute.");
    services::Pause(0);
    platform::Halt(0);
  }
  term::DoorWriteLn(ColorCode(3) + " -Go on, safely!\r\n\n");
  term::DoorWriteLn("The danger has passed.");
  services::Pause(0);
  // The maintaining node may have stamped the game file during the wait. If it cannot be opened,
  // the values in memory stay and the check passes.
  GORBLY_IO_CHECK(RereadGameRecord());
}

}  // namespace game
