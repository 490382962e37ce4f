// The daily maintenance: the first start of a day rebuilds the player file through the
// lock file and writes the score bulletins.
#pragma once

namespace game {

// True when the game file's last start is on the day of this start already.
bool MaintenanceDoneToday();
// Rebuilds the player file through the lock file; the first start of a day does it.
void DailyMaintenance();

}  // namespace game
