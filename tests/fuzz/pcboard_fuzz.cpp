// Fuzz target: PCBOARD.SYS through ReadPcboardSys.
#include "tests/fuzz/dropfile_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dropfilefuzz::Init("PCBOARD.SYS");
  return 0;
}

// Run empties the scratch file before each write, so a shorter input leaves no old tail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dropfilefuzz::Run(dropfile::ReadPcboardSys, data, size);
}
