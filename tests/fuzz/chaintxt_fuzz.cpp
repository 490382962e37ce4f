// Fuzz target: CHAIN.TXT through ReadChainTxt.
#include "tests/fuzz/dropfile_fuzz.h"

// libFuzzer calls this once, before any input, so Init has finished when Run first gets the
// reader.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dropfilefuzz::Init("CHAIN.TXT");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dropfilefuzz::Run(dropfile::ReadChainTxt, data, size);
}
