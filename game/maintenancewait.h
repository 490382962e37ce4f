// The caller's screen while another node runs the daily maintenance.
#pragma once

namespace game {

// The wait at start while MAINT.$$$ exists; ends the program when the caller leaves.
void LockWait();

}  // namespace game
