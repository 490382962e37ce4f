// Fuzz target: DORINFO1.DEF through ReadDorinfoDef.
#include "tests/fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dropfilefuzz::Init("DORINFO1.DEF");
  return 0;
}

// Run rewrites the scratch file that Init opened, so Init has to come before any input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dropfilefuzz::Run(dropfile::ReadDorinfoDef, data, size);
}
