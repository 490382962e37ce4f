// The caller's connection as a drop file names it: the driver that serves it is chosen again
// after DoorInit made its choice from the environment.
#pragma once
#include <cstdint>

#include "platform/fossil.h"

namespace serial {

struct CallerLineState {
  bool Named = false;  // a drop file named the connection: the environment no longer decides
};
extern CallerLineState CallerLine;

// The FOSSIL serves this channel from now on (fd: the inherited descriptor or telnet socket);
// when the channel is the terminal the program runs on, the console gives that terminal up,
// so nothing the caller sends can reach a sysop key.
void UseFossilChannel(platform::FossilChannel channel, int fd);
// The own UART driver serves the caller from now on, on the standard device of a port that
// GORBLY_COMn does not name (a drop file that names a serial port asks for it).
void UseOwnUart();
// Settles the caller's line once the port is known, unless a drop file named it: a wrong
// GORBLY_FOSSIL ends the program (exit code 1); with none set, the own UART serves the port
// when GORBLY_COMn names its device, else the FOSSIL serves standard input and output.
void SettleCallerLine(uint16_t port);
// A connection a drop file names is taken up by the two functions above from now on.
void ServeNamedLines();

}  // namespace serial
