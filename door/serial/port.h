// Opening the caller's line and dropping it.
#pragma once
#include "door/dropfile/doorinfo.h"

namespace serial {

// How long HangUp holds DTR down, waits after raising it, and the modem's escape guard time.
constexpr uint16_t kFossilDtrDropMs = 150;
constexpr uint16_t kFossilDtrSettleMs = 1000;
constexpr uint16_t kFossilGuardMs = 1500;
constexpr uint16_t kUartDtrDropMs = 250;
constexpr uint16_t kUartGuardMs = 1000;

// Opens the caller's line from the caller record; returns only with the line open and the
// carrier present, or in local mode. Otherwise it ends the program (exit code 1 or 3).
void OpenComPort(const dropfile::DoorInfoRecord& info);
// Drops the caller: DTR pulsed, then the modem's escape and hang-up command if the carrier stays.
void HangUp();
// The sysop's F2: hangs up and ends the program with exit code 0.
[[noreturn]] void SysopHangUp();

}  // namespace serial
