#include "door/serial/callerline.h"

#include "door/core/door.h"
#include "door/serial/com.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/sysopnote.h"
#include "platform/uart.h"

namespace serial {

CallerLineState CallerLine;

// Points the FOSSIL at the channel and the kit at the FOSSIL.
void UseFossilChannel(platform::FossilChannel channel, int fd) {
  CallerLine.Named = true;
  platform::FossilServe(channel, fd);
  door::Door.UseFossil = FossilDetect();
  if (platform::FossilUsesConsoleTerminal()) platform::ConsoleDetach();
}

// The kit drives the serial port itself, with the port table probed again for the
// standard devices.
void UseOwnUart() {
  CallerLine.Named = true;
  door::Door.UseFossil = false;
  platform::UartAllowDefaultDevices();
  for (int i = 0; i < 4; ++i) Serial.BiosComBases[i] = platform::Bios.ComBase[i];
}

// The line from the environment, now that the port is known.
void SettleCallerLine(uint16_t port) {
  if (CallerLine.Named) return;
  if (const std::string error = platform::FossilSettingError(); !error.empty()) {
    platform::SysopLine(0x0C, error);
    platform::Halt(1);
  }
  if (!platform::FossilIsDefault()) return;
  if (port >= 1 && port <= 4 && platform::UartDeviceNamed(port)) {
    door::Door.UseFossil = false;
    return;
  }
  UseFossilChannel(platform::FossilChannel::Stdio, -1);
}

}  // namespace serial
