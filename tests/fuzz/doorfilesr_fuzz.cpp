// Fuzz target: DOORFILE.SR through ReadDoorfileSr.
#include "tests/fuzz/dropfile_fuzz.h"

// One-time setup with the drop file's name comes first; each input then goes to Run along with the
// reader.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dropfilefuzz::Init("DOORFILE.SR");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dropfilefuzz::Run(dropfile::ReadDoorfileSr, data, size);
}
