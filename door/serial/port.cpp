#include "door/serial/port.h"

#include <string>

#include "door/core/door.h"
#include "door/core/timelimit.h"
#include "door/serial/callerline.h"
#include "door/serial/charset.h"
#include "door/serial/com.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/runtime.h"
#include "platform/sysopnote.h"

namespace serial {

// Opens the caller's line, or ends the program when the port or the carrier is missing.
void OpenComPort(const dropfile::DoorInfoRecord& info) {
  if (dropfile::Caller.LocalMode) return;
  SettleCallerLine(static_cast<uint16_t>(info.ComPort));
  ChooseCallerCharset();
  if (!ComPortExists(static_cast<uint16_t>(info.ComPort))) {
    platform::SysopLine(0x0C, "Failure turning on comport: " + std::to_string(info.ComPort));
    platform::SysopLine(ComPortProblem(static_cast<uint16_t>(info.ComPort)));
    platform::Halt(1);
  }
  ComSetLine(static_cast<uint16_t>(info.ComPort), info.BaudRate, 8, 'N', 1);
  if (!CarrierDetect()) door::NoCarrierExit();
}

// Drops the caller with the timings of the driver in use.
void HangUp() {
  bool fossil = door::Door.UseFossil;
  if (fossil ? !Serial.LineOpen : Serial.UartBase == 0) return;
  if (fossil) {
    LowerDtr();
    platform::ConDelay(kFossilDtrDropMs);
    RaiseDtr();
    platform::ConDelay(kFossilDtrSettleMs);
    if (CarrierDetect()) {
      ComWrite("+++");
      platform::ConDelay(kFossilGuardMs);
      ComWrite("ATH\r");
    }
  } else {
    LowerDtr();
    platform::ConDelay(kUartDtrDropMs);
    RaiseDtr();
    if (CarrierDetect()) {
      ComWrite("+++");
      platform::ConDelay(kUartGuardMs);
      ComWrite("ATH\r");
    }
  }
}

// F2: no more output to the line, hang up, end with exit code 0.
void SysopHangUp() {
  dropfile::SetLocalMode(true);
  HangUp();
  platform::Halt(0);
}

}  // namespace serial
