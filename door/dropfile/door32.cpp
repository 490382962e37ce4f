// The reader of DOOR32.SYS, the drop file of BBSes that hand the door an open connection.
#include "door/core/timelimit.h"
#include "door/dropfile/dropfiles.h"
#include "door/dropfile/lines.h"
#include "platform/fossil.h"
#include "util/text.h"

namespace dropfile {

namespace {

// The line of the caller's minutes.
constexpr uint32_t kDoor32MinutesLine = 9;

// The handle line's number: a whole number of 0 or more, blanks around it allowed; -1 when
// the line holds none (a short file gives no handle rather than descriptor 0).
int32_t HandleValue(const std::string& line) {
  int32_t handle = -1;
  if (!ParseTextValue(util::TrimRightChar(line, ' '), 0, INT32_MAX, handle)) return -1;
  return handle;
}

// The emulation byte for the file's value: RIP (3) and MaxGfx (4) terminals speak ANSI.
uint8_t EmulationOf(int32_t value) {
  uint8_t emulation = Low8(value);
  return emulation == 3 || emulation == 4 ? 1 : emulation;
}

}  // namespace

// Fills the caller record from the eleven lines and returns the connection they name.
Door32Connection ReadDoor32Lines(const std::string& path, DoorInfoRecord& info) {
  DropFile file;
  OpenDropFileOrHalt(file, path);
  Door32Connection connection;
  connection.CommType = ReadNumber(file);
  connection.Handle = HandleValue(ReadText(file, kScratchTextMax));
  info.BaudRate = ReadNumber(file);
  SetInfoText(info.BbsName, ReadText(file, kInfoTextMax));
  ReadNumber(file);  // the caller's record number in the BBS's user file
  info.UserName = ReadName(file);
  info.Alias = ReadName(file);
  info.SecurityLevel = Low16(ReadNumber(file));
  info.MinutesLeft = ReadNumber(file);
  if (file.Failed || DropFileLines(file) < kDoor32MinutesLine) SayEndedBeforeTime(file, "DOOR32.SYS");
  info.SecondsLeft = MinutesToSeconds(info.MinutesLeft);
  Caller.Emulation = EmulationOf(ReadNumber(file));
  info.Node = Low16(ReadNumber(file));
  CloseDropFile(file);
  // A BBS that keeps no aliases leaves the line empty: the real name stands for both.
  if (info.Alias.empty()) info.Alias = info.UserName;
  return connection;
}

// Reads the file, then takes up the connection it names and sets the time limit.
void ReadDoor32Sys(const std::string& path, DoorInfoRecord& info) {
  const Door32Connection connection = ReadDoor32Lines(path, info);
  if (connection.CommType == kDoor32Telnet) {
    info.ComPort = 0;
    Caller.LocalMode = false;
    // A BBS that runs the door on a terminal of its own writes no handle (-1) or one that is
    // not open here: the caller is on the default line. An open handle must be the socket.
    if (platform::IsOpenDescriptor(connection.Handle)) {
      if (!platform::IsOpenSocket(connection.Handle)) UnableToOpen(path);
      TakeFossilChannel(platform::FossilChannel::Telnet, connection.Handle);
    }
  } else if (connection.CommType == kDoor32Serial) {
    info.ComPort = Low16(connection.Handle < 0 ? 0 : connection.Handle);
    Caller.LocalMode = false;
    TakeOwnUart();
  } else {
    // Local, and any comm type this layout does not define.
    info.ComPort = 0;
    Caller.LocalMode = true;
  }
  door::SetTimeLeft(info.SecondsLeft);
}

}  // namespace dropfile
