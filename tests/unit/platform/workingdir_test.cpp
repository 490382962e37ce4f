// The working folder and the program's own path, read into a small buffer first: a path
// longer than that buffer still comes back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/runtime.h"
#include "tests/unit/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(WorkingDirTest, TheFolderEnteredComesBackWholeHoweverLongItsPath) {
  testsupport::ScratchFolder scratch;
  scratch.Enter("gorbly-cwd");
  struct Case {
    const char* name;
    size_t depth;  // folders of 60 characters below the scratch folder
  } cases[] = {
      {"a short path", 0},
      {"just past the small buffer", 4},
      {"over a thousand characters", 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = scratch.Dir;
    for (size_t i = 0; i < c.depth; ++i) dir /= std::string(60, static_cast<char>('a' + i % 26));
    fs::create_directories(dir);
    fs::current_path(dir);
    std::string told = "unchanged";
    EXPECT_EQ(platform::GetCurrentDir(told), platform::kDosOk);
    EXPECT_EQ(told, dir.string());
    EXPECT_EQ(told.size(), dir.string().size());
  }
  scratch.Leave();
}

TEST(WorkingDirTest, AFolderRemovedFromUnderTheProgramIsAnError) {
  testsupport::ScratchFolder scratch;
  scratch.Enter("gorbly-cwd");
  // Past the small buffer, so that the failure is the full-length read's.
  const fs::path gone = scratch.Dir / std::string(150, 'f') / std::string(150, 'g');
  fs::create_directories(gone);
  fs::current_path(gone);
  fs::remove(gone);
  std::string told = "unchanged";
  EXPECT_NE(platform::GetCurrentDir(told), platform::kDosOk);
  EXPECT_EQ(told, "unchanged");
  scratch.Leave();
}

TEST(WorkingDirTest, TheProgramPathIsTheRunningProgram) {
  EXPECT_EQ(platform::ProgramPath(), fs::read_symlink("/proc/self/exe").string());
}

}  // namespace
