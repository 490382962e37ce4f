#pragma once
// A fresh folder under /tmp that a test works in: entered at its start, left and removed at its end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testsupport {

struct ScratchFolder {
  std::filesystem::path Before, Dir;

  // Makes /tmp/<prefix>-XXXXXX and moves into it, remembering where the test was.
  void Enter(const char* prefix) {
    Before = std::filesystem::current_path();
    std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    Dir = name;
    std::filesystem::current_path(Dir);
  }

  // Goes back to where the test was and removes the folder with all it holds.
  void Leave() {
    if (Dir.empty()) return;
    std::filesystem::current_path(Before);
    std::filesystem::remove_all(Dir);
    Dir.clear();
  }
};

}  // namespace testsupport
