#include "door/serial/callerline.h"

#include "door/core/door.h"
#include "door/serial/com.h"
#include "platform/console.h"

namespace serial {

// Points the FOSSIL at the channel and the kit at the FOSSIL.
void UseFossilChannel(platform::FossilChannel channel, int fd) {
  platform::FossilServe(channel, fd);
  door::Door.UseFossil = FossilDetect();
  if (platform::FossilUsesConsoleTerminal()) platform::ConsoleDetach();
}

// The kit drives the serial port itself.
void UseOwnUart() { door::Door.UseFossil = false; }

}  // namespace serial
