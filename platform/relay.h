// Whether a terminal is a host's relay of the caller: a BBS that runs the door on a
// pseudo-terminal it copies to the caller's connection, and also hands the door that same
// connection (Magicka with stdio, a forkpty host with a socket). Drawn on, such a terminal
// would show the sysop's console to the caller and take the caller's keys for the sysop's.
#pragma once

namespace platform {

// True when ttyFd is a pseudo-terminal whose master is held by one of this process's
// ancestors that also holds the socket callerFd leads to (the same socket inode in its
// /proc/PID/fd). Being a session leader tells nothing (setsid, tmux and ssh -t make the door
// one on the sysop's own terminal); a shell in between holds the socket, never the master.
bool TerminalIsHostRelay(int ttyFd, int callerFd);

}  // namespace platform
