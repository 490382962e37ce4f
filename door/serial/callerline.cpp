#include "door/serial/callerline.h"

#include <unistd.h>

#include "door/core/door.h"
#include "door/dropfile/dropfiles.h"
#include "door/serial/fossil_driver.h"
#include "door/serial/serialstate.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/relay.h"
#include "platform/runtime.h"
#include "platform/sysopnote.h"
#include "platform/uart.h"

namespace serial {

CallerLineState CallerLine;

namespace {

// The console is never drawn, nor sysop keys read, on a terminal that reaches the caller:
// the caller's own channel, or a host's relay of the caller's connection.
void KeepTheConsoleFromTheCaller() {
  if (platform::FossilUsesConsoleTerminal()) {
    platform::ConsoleDetach();
    return;
  }
  if (platform::ConsoleIsHeadless()) return;
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    if (!platform::TerminalIsHostRelay(fd, platform::Fossil.InFd)) continue;
    platform::ConsoleDetach();
    platform::TellSysop(
        "the sysop's console is not drawn: this terminal is the host's copy of the caller's connection");
    return;
  }
}

}  // namespace

// Points the FOSSIL at the channel and the kit at the FOSSIL.
void UseFossilChannel(platform::FossilChannel channel, int fd) {
  CallerLine.Named = true;
  platform::FossilServe(channel, fd);
  door::Door.UseFossil = FossilDetect();
  KeepTheConsoleFromTheCaller();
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
  if (!platform::FossilIsDefault()) {
    KeepTheConsoleFromTheCaller();
    return;
  }
  if (port >= 1 && port <= 4 && platform::UartDeviceNamed(port)) {
    door::Door.UseFossil = false;
    return;
  }
  UseFossilChannel(platform::FossilChannel::Stdio, -1);
}

void ServeNamedLines() { dropfile::SetLineTaker({UseFossilChannel, UseOwnUart}); }

}  // namespace serial
