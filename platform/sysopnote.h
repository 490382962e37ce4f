// Lines meant for the sysop that must reach them also when no console shows them: a BBS
// that runs the door on a pseudo-terminal keeps the door's stderr as its log.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Writes the line (plain text, no colour codes) and a newline to stderr, unless stderr is
// the caller's line (the FOSSIL's channel once chosen, or the serial device opened) or the
// terminal the sysop's console is drawn on (the console shows it). The line starts with
// SysopLinePrefix(), so a host that keeps one log for all its nodes can tell them apart.
void TellSysop(const std::string& line);

// From now on the lines for the sysop name this node: "gorbly[node N]: ". Until then, and
// for the sysop tools, which never call it, they start "gorbly: ".
void SetSysopNode(int node);
std::string SysopLinePrefix();

// Whether two open descriptors lead to the same file, terminal or socket.
bool SameOpenFile(int a, int b);

// Writes all of text to fd, going on after interrupted and short writes; stops at an error.
void WriteWhole(int fd, const std::string& text);

}  // namespace platform

namespace platform {

// A line for the sysop wherever they look: on the local console (in this colour, when one is
// given) and through TellSysop on stderr.
void SysopLine(const std::string& line);
void SysopLine(uint8_t attr, const std::string& line);

}  // namespace platform
