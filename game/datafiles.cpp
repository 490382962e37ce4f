#include "game/datafiles.h"

#include <string>

#include "door/core/door.h"
#include "door/term/output.h"
#include "game/maintenance.h"
#include "game/maintenancewait.h"
#include "game/playerfile.h"
#include "platform/datafolder.h"
#include "services/sharedfile.h"

namespace game {

using services::SharedFile;
using term::ColorCode;

void OpenDataFiles() {
  platform::DosAssign(DataFiles.GameFile, kGameFileName);
  platform::DosAssign(DataFiles.PlayerFile, kPlayerFileName);
  // Walks of the player file read it in large blocks rather than a system call a record,
  // larger still where each read asks a server.
  platform::DosSetReadAhead(DataFiles.PlayerFile, true,
                            platform::DataFolder().Network ? platform::kDosNetworkReadAheadBytes
                                                           : platform::kDosReadAheadBytes);
  platform::DosAssign(DataFiles.LockFile, kLockFileName);
  term::DoorWriteLn("\r\n" + ColorCode(4) + "   LoADING GOrBlY BoY DaTa FiLEZ" + ColorCode(3) + "...");
  if (door::Door.SharePresent) SharedFile.FileOpenMode = services::kOpenModeDenyNone;
  OpenGameFile();
  DataFiles.StartSeconds = NowSeconds();
  if (services::FileExists(kLockFileName)) LockWait();
  OpenPlayerFile();
  if (!MaintenanceDoneToday()) DailyMaintenance();
  StampGameFile(NowSeconds(), true);
}

}  // namespace game
