// Fuzz target: DOOR32.SYS. Each input is read by the line reader; when the connection it
// names is one the fuzzer can take up (local, serial, or the fuzzer's own socket), the whole
// reader runs as well and must leave the run and the driver as the comm type says.
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "door/core/door.h"
#include "platform/fossil.h"
#include "tests/fuzz/dropfile_fuzz.h"

namespace {

struct Door32FuzzState {
  int Socket[2] = {-1, -1};
};
Door32FuzzState Door32Fuzz;

// The run and the driver agree with the comm type the file gave.
void CheckConnection(const dropfile::Door32Connection& c) {
  const bool local = dropfile::Caller.LocalMode;
  if (c.CommType == dropfile::kDoor32Telnet) {
    if (local || !door::Door.UseFossil || platform::Fossil.Channel != platform::FossilChannel::Telnet ||
        platform::Fossil.InFd != Door32Fuzz.Socket[0])
      __builtin_trap();
  } else if (c.CommType == dropfile::kDoor32Serial) {
    if (local || door::Door.UseFossil) __builtin_trap();
  } else if (!local || dropfile::Caller.DoorInfo.ComPort != 0) {
    __builtin_trap();
  }
}

// The line reader always; the whole reader unless the handle is a socket the fuzzer does not
// hold (that ends the program, as the unit tests show).
void ReadDoor32(const std::string& path, dropfile::DoorInfoRecord& info) {
  const dropfile::Door32Connection c = dropfile::ReadDoor32Lines(path, info);
  dropfilefuzz::CheckRecord();
  if (c.CommType == dropfile::kDoor32Telnet && c.Handle != Door32Fuzz.Socket[0]) return;
  dropfile::Caller = dropfile::CallerState{};
  dropfile::Caller.LocalMode = false;
  door::Door = door::DoorState{};
  dropfile::ReadDoor32Sys(path, info);
  CheckConnection(c);
  platform::FossilReset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dropfilefuzz::Init("DOOR32.SYS");
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Door32Fuzz.Socket) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dropfilefuzz::Run(ReadDoor32, data, size);
}
