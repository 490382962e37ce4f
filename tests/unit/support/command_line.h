// Gives the program a command line, as the shell would, for tests of the start-up.
#pragma once
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace testsupport {

// The arguments after the program's name; they stay valid until the next call.
inline void SetCommandLine(const std::vector<std::string>& args) {
  static std::vector<std::string> storage;
  static std::vector<char*> argv;
  storage = args;
  storage.insert(storage.begin(), "gorbly");
  argv.clear();
  for (auto& s : storage) argv.push_back(s.data());
  platform::SetProgramArgs(static_cast<int>(argv.size()), argv.data());
}

}  // namespace testsupport
