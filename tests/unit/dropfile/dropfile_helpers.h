// Shared pieces of the drop-file tests: a scratch directory, fixture lines, a fixed clock
// and the time limit measured from it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/core/door.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/callerline.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "util/dates.h"
#include "util/text.h"

namespace dropfiletest {

inline platform::ClockReading FixedNoon() { return {1995, 3, 7, 12, 0, 0, 0}; }

inline std::string FixturePath(const std::string& name) {
  return std::string(GORBLY_FIXTURES) + "/dropfiles/" + name;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a fixture, line ends and the closing ^Z removed.
inline std::vector<std::string> FixtureLines(const std::string& name) {
  std::string bytes = ReadBytes(FixturePath(name));
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.pop_back();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

// Seconds from the fixed clock to the session's expiry; -1 when no limit was set.
inline int32_t LimitFromNoon() {
  if (door::TimeLimit.SessionExpiry.Year == 0) return -1;
  return static_cast<int32_t>(util::DateTimeToSeconds(door::TimeLimit.SessionExpiry) -
                                util::DateTimeToSeconds({1995, 3, 7, 12, 0, 0}));
}

// What a reader is expected to leave in the caller record and the settings.
struct Expected {
  dropfile::DoorInfoRecord info;
  uint8_t emulation = 2;
  bool local = false;
  int32_t limit = -1;  // seconds from the fixed clock, -1 no limit set
};

// The record every reader test starts from, so that a field a reader leaves alone shows.
inline dropfile::DoorInfoRecord BeforeRecord() {
  dropfile::DoorInfoRecord r;
  r.ComPort = 7;
  r.Node = 9;
  r.SecurityLevel = 5;
  r.BaudRate = 1200;
  r.UserName = "Before User";
  r.Alias = "Before Alias";
  r.Location = "Before Town";
  r.Password = "BEFORE";
  r.BbsName = "Before BBS";
  r.SecondsLeft = 11;
  r.MinutesLeft = 22;
  return r;
}

// Puts the caller settings in the state every reader test starts from.
inline void StartFromBefore() {
  dropfile::Caller = dropfile::CallerState{};
  dropfile::Caller.DoorInfo = BeforeRecord();
  dropfile::Caller.Emulation = 2;
  dropfile::Caller.LocalMode = false;
  door::TimeLimit = door::TimeLimitState{};
}

// Compares the caller record and settings field by field.
inline void ExpectCaller(const Expected& want) {
  const auto& got = dropfile::Caller.DoorInfo;
  EXPECT_EQ(got.ComPort, want.info.ComPort);
  EXPECT_EQ(got.Node, want.info.Node);
  EXPECT_EQ(got.SecurityLevel, want.info.SecurityLevel);
  EXPECT_EQ(got.BaudRate, want.info.BaudRate);
  EXPECT_EQ(got.UserName, want.info.UserName);
  EXPECT_EQ(got.Alias, want.info.Alias);
  EXPECT_EQ(got.Location, want.info.Location);
  EXPECT_EQ(got.Password, want.info.Password);
  EXPECT_EQ(got.BbsName, want.info.BbsName);
  EXPECT_EQ(got.SecondsLeft, want.info.SecondsLeft);
  EXPECT_EQ(got.MinutesLeft, want.info.MinutesLeft);
  EXPECT_EQ(dropfile::Caller.Emulation, want.emulation);
  EXPECT_EQ(dropfile::Caller.LocalMode, want.local);
  EXPECT_EQ(LimitFromNoon(), want.limit);
}

using Reader = void (*)(const std::string&, dropfile::DoorInfoRecord&);

// One variant of a fixture: how its lines are changed and how that changes the result.
struct VariantCase {
  const char* name;
  std::function<void(std::vector<std::string>&)> edit;
  std::function<void(Expected&)> expect;
};

// A test's drop files live in a directory of their own, removed afterwards.
class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    platform::SetClockSource(FixedNoon);
    util::InitCountryTable();
    serial::ServeNamedLines();
    ResetState();
    dir_ = std::filesystem::temp_directory_path() /
           ("gorbly-dropfile-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    platform::SetClockSource(nullptr);
    std::filesystem::remove_all(dir_);
  }

  static void ResetState() {
    dropfile::Caller = dropfile::CallerState{};
    dropfile::Caller.LocalMode = false;
    door::TimeLimit = door::TimeLimitState{};
  }

  // Writes bytes to a file of the scratch directory and returns its path.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Writes lines, each followed by the given line end.
  std::string WriteLines(const std::string& name, const std::vector<std::string>& lines,
                         const std::string& ending = "\r\n") {
    std::string bytes;
    for (const auto& line : lines) bytes += line + ending;
    return WriteFile(name, bytes);
  }

  // Reads each variant of a fixture, written under fileName with CR LF line ends, and
  // compares the caller with the fixture's expected result as the case changes it.
  void RunVariants(const std::string& fixture, const std::string& fileName, Reader reader, const Expected& base,
                   const std::vector<VariantCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> lines = FixtureLines(fixture);
      if (c.edit) c.edit(lines);
      std::string path = WriteLines(fileName, lines);
      StartFromBefore();
      reader(path, dropfile::Caller.DoorInfo);
      Expected want = base;
      if (c.expect) c.expect(want);
      ExpectCaller(want);
    }
  }

  std::filesystem::path dir_;
};

// The text of a local console row, trailing blanks removed.
inline std::string ConsoleRow(int y) {
  std::string s;
  for (int x = 0; x < platform::Console.Cols; ++x)
    s += static_cast<char>(platform::Console.Cells[((y - 1) * platform::Console.Cols + x) * 2]);
  return util::TrimRightChar(s, ' ');
}

}  // namespace dropfiletest
