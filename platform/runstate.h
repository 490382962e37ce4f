// The run-time's state: the exit steps, the exit code, the pending run-time error and
// whether the program is ending. Units the run-time itself uses may read it without
// reaching up to Halt.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

using ExitStep = void (*)();

// Where a run-time error was raised: two 16-bit words shown as SSSS:OOOO. Segment is a
// 16-bit id of the source file (SourceFileId of its base name), offset is the line.
// `tools/errloc SSSS:OOOO` maps a pair back to file and line.
struct ErrorLocation {
  uint16_t Segment = 0;
  uint16_t Offset = 0;
};

struct RuntimeState {
  ExitStep ExitProc = nullptr;  // the most recently registered exit step
  int ExitCode = 0;
  ErrorLocation ErrorAddr;      // 0:0 while no run-time error is pending
  // The file or folder failure behind the pending run-time error, in words for the sysop
  // ("cannot create GORBLY.DAT in /opt/gorbly: Permission denied"); empty when there was none.
  std::string ErrorReason;
  bool Ending = false;
  uint32_t RandSeed = 0;
};
extern RuntimeState Runtime;

}  // namespace platform
