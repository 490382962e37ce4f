// Fuzz target: TRIBBS.SYS through ReadTribbsSys.
#include "tests/fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dropfilefuzz::Init("TRIBBS.SYS");
  return 0;
}

// Run resets the caller record and time limit before reading, so nothing there carries over
// between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dropfilefuzz::Run(dropfile::ReadTribbsSys, data, size);
}
