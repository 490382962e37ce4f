// Readers of the eight drop-file layouts. Each fills the caller record from the file at
// path (opened as the BBS wrote it) and ends the program with exit code 2 when the file
// cannot be opened.
#pragma once
#include <cstdint>
#include <string>

#include "door/dropfile/doorinfo.h"
#include "platform/fossil.h"

namespace dropfile {

// Who takes up a connection a drop file names. The caller's line registers itself here, as it
// sits above the drop files that name it; with nothing registered the readers take up nothing.
struct LineTaker {
  void (*UseFossilChannel)(platform::FossilChannel channel, int fd) = nullptr;
  void (*UseOwnUart)() = nullptr;
};
void SetLineTaker(const LineTaker& taker);
// The connection named by the file being read goes to the registered taker.
void TakeFossilChannel(platform::FossilChannel channel, int fd);
void TakeOwnUart();

void ReadDoorSys(const std::string& path, DoorInfoRecord& info);
void ReadDorinfoDef(const std::string& path, DoorInfoRecord& info);
void ReadChainTxt(const std::string& path, DoorInfoRecord& info);
void ReadGtuserTxt(const std::string& path, DoorInfoRecord& info);
void ReadTribbsSys(const std::string& path, DoorInfoRecord& info);
void ReadDoorfileSr(const std::string& path, DoorInfoRecord& info);
void ReadPcboardSys(const std::string& path, DoorInfoRecord& info);
// DOOR32.SYS also names the caller's connection: local, a COM port for the own UART driver,
// or an inherited telnet socket; a socket handle that is not an open socket ends the
// program as a missing file does.
void ReadDoor32Sys(const std::string& path, DoorInfoRecord& info);

// DOOR32.SYS comm types.
constexpr int32_t kDoor32Local = 0;
constexpr int32_t kDoor32Serial = 1;
constexpr int32_t kDoor32Telnet = 2;

// The connection DOOR32.SYS names: its comm type and the COM port or socket handle (-1 when
// the line holds no number).
struct Door32Connection {
  int32_t CommType = kDoor32Local;
  int32_t Handle = -1;
};
// The reading half of ReadDoor32Sys: fills the record and the emulation from the file and
// returns the connection without taking it up or setting the time limit.
Door32Connection ReadDoor32Lines(const std::string& path, DoorInfoRecord& info);

}  // namespace dropfile
