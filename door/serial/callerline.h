// The caller's connection as a drop file names it: the driver that serves it is chosen again
// after DoorInit made its choice from the environment.
#pragma once
#include "platform/fossil.h"

namespace serial {

// The FOSSIL serves this channel from now on (fd: the inherited descriptor or telnet socket);
// when the channel is the terminal the program runs on, the console gives that terminal up,
// so nothing the caller sends can reach a sysop key.
void UseFossilChannel(platform::FossilChannel channel, int fd);
// The own UART driver serves the caller from now on.
void UseOwnUart();

}  // namespace serial
