// A drop file that cannot be opened ends the program with exit code 2.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "door/dropfile/dropfiles.h"
#include "game/startup.h"
#include "platform/runtime.h"
#include "tests/unit/dropfile/dropfile_helpers.h"

namespace {

using namespace dropfiletest;

struct ReaderEntry {
  const char* name;
  Reader reader;
};

const ReaderEntry kReaders[] = {
    {"DOOR.SYS", dropfile::ReadDoorSys},       {"DORINFO1.DEF", dropfile::ReadDorinfoDef},
    {"CHAIN.TXT", dropfile::ReadChainTxt},     {"GTUSER.TXT", dropfile::ReadGtuserTxt},
    {"TRIBBS.SYS", dropfile::ReadTribbsSys},   {"DOORFILE.SR", dropfile::ReadDoorfileSr},
    {"PCBOARD.SYS", dropfile::ReadPcboardSys},
};

// Set in the child: the exit step registered before the reader ran.
void MarkExitStep() { std::fprintf(stderr, "exit step ran\n"); }

// The rows above the cursor as one text: a long message wraps onto several rows.
std::string TextAboveCursor() {
  std::string text;
  for (int y = 1; y < platform::ConWhereY(); ++y)
    for (int x = 0; x < platform::Console.Cols; ++x)
      text += static_cast<char>(platform::Console.Cells[((y - 1) * platform::Console.Cols + x) * 2]);
  return util::TrimRightChar(text, ' ');
}

// Shows the message, the colour of its first and last character and whether the exit step
// ran, so the parent can match them.
void ReportConsole(int code) {
  size_t last = TextAboveCursor().size() - 1;
  std::fprintf(stderr, "text=[%s] attr=%02X%02X code=%d\n", TextAboveCursor().c_str(), platform::Console.Cells[1],
               platform::Console.Cells[last * 2 + 1], code);
  std::fflush(stderr);
  std::_Exit(code);
}

// The message as the parent expects it on stderr, regular-expression special characters escaped.
std::string Expect(const std::string& path) {
  std::string quoted;
  for (char c : path) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) quoted += '\\';
    quoted += c;
  }
  return "exit step ran\ntext=\\[Unable to open " + quoted + "!\\] attr=0C0C code=2";
}

// The child's side of a death test: read the path with the reader, which must not return.
void ReadInChild(Reader reader, const std::string& path) {
  platform::ChainExitStep(MarkExitStep);
  platform::SetProcessExitHook(ReportConsole);
  StartFromBefore();
  reader(path, dropfile::Caller.DoorInfo);
  std::fprintf(stderr, "reader returned\n");
  std::_Exit(99);
}

// The child's side of a death test: a command line of one bare drop-file switch.
void ApplyBareSwitchInChild(const char* sw) {
  static std::string arg0 = "gorbly", arg1;
  arg1 = sw;
  char* argv[] = {arg0.data(), arg1.data()};
  platform::SetProgramArgs(2, argv);
  platform::ChainExitStep(MarkExitStep);
  platform::SetProcessExitHook(ReportConsole);
  game::ApplyParameters();
  std::_Exit(99);
}

using OpenFailureDeathTest = DropFileTest;

TEST_F(OpenFailureDeathTest, EveryReaderEndsWithTheMessageAndExitCodeTwo) {
  // Neither a device that never ends nor a FIFO nobody writes is a drop file; both would
  // hang the start (the FIFO already in its open).
  const std::string fifo = (dir_ / "FIFO.SYS").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& entry : kReaders) {
    const std::string missing = (dir_ / "missing" / entry.name).string();
    const std::string paths[] = {missing, "", dir_.string(), "/dev/zero", fifo};
    for (const std::string& path : paths) {
      SCOPED_TRACE(std::string(entry.name) + " with [" + path + "]");
      EXPECT_EXIT(ReadInChild(entry.reader, path), ::testing::ExitedWithCode(2), Expect(path));
    }
  }
}

TEST_F(OpenFailureDeathTest, BareSwitchOnTheCommandLine) {
  for (const char* sw : {"/F=", "/D=", "/C=", "/G=", "/S=", "/PCB=", "/TRI="}) {
    SCOPED_TRACE(sw);
    EXPECT_EXIT(ApplyBareSwitchInChild(sw), ::testing::ExitedWithCode(2), Expect(""));
  }
}

// A path longer than 79 characters is reported whole, as it was given.
TEST_F(OpenFailureDeathTest, LongPathIsReportedWhole) {
  const std::string path = (dir_ / std::string(200, 'd') / "DOOR.SYS").string();
  EXPECT_EXIT(ReadInChild(dropfile::ReadDoorSys, path), ::testing::ExitedWithCode(2), Expect(path));
}

}  // namespace
