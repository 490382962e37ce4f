// Fuzz target: DOOR.SYS through ReadDoorSys.
#include "tests/fuzz/dropfile_fuzz.h"

// Setup runs once per process, not per input; Run's result goes back to libFuzzer for every input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dropfilefuzz::Init("DOOR.SYS");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dropfilefuzz::Run(dropfile::ReadDoorSys, data, size);
}
