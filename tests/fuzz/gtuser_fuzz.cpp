// Fuzz target: GTUSER.TXT through ReadGtuserTxt.
#include "tests/fuzz/dropfile_fuzz.h"

// libFuzzer calls this once before the first input, so Run finds the scratch file open.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dropfilefuzz::Init("GTUSER.TXT");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dropfilefuzz::Run(dropfile::ReadGtuserTxt, data, size);
}
