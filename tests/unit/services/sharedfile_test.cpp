/*
 * Exercises the retrying file calls on real files in a scratch folder, with errors injected
 * underneath by DosFailCalls and DosShortCall. A typical test assigns a DosFile, arranges the
 * failures and makes a call. It then reads the outcome from the global SharedFile state, the
 * number of system calls from DosCallCount and the message from the cells of the headless console.
 * Those globals outlive a test, so they are reset before each test and again for each row of the
 * larger tables. The lock tests at the end need a second process to hold the file, and they check
 * stderr as well as the screen.
 */
#include "services/sharedfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/core/door.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/lockwait.h"
#include "platform/signals.h"
#include "tests/unit/support/lockholder.h"
#include "util/text.h"
#include "tests/unit/support/scratch_folder.h"

namespace {

using namespace platform;
using services::SharedFile;
namespace fs = std::filesystem;

// A fresh temporary directory, a blank headless console and a clean retry layer per test.
class SharedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Enter also makes the folder the current directory, so the bare names used in the tests, such
    // as GORBLY.DAT, land inside it.
    scratch_.Enter("gorbly-shared");
    dir_ = scratch_.Dir;
    Reset();
  }
  // Static and separate from SetUp so that table tests can call it between rows. Without it the
  // slice count, the last error and the message of one row would show up in the next. It also puts
  // FileOpenMode back to its default.
  static void Reset() {
    ConsoleInit(ConsoleMode::Headless);
    DosFiles = DosFileState{};
    SharedFile = services::SharedFileState{};
    door::Door = door::DoorState{};
  }
  void TearDown() override {
    DosFiles = DosFileState{};
    scratch_.Leave();
  }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the code under test opens it.
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every non-blank row of the local screen, top to bottom.
  static std::string Screen() {
    std::string all;
    for (int y = 0; y < Console.Rows; ++y) {
      std::string row;
      // Each cell is two bytes, character then attribute, hence the doubled index. Only the
      // character is taken here; tests that care about colour or position read Console.Cells
      // themselves.
      for (int x = 0; x < Console.Cols; ++x) row += static_cast<char>(Console.Cells[(y * Console.Cols + x) * 2]);
      row = util::TrimRightChar(row, ' ');
      if (!row.empty()) all += row + "\n";
    }
    return all;
  }
  testsupport::ScratchFolder scratch_;
  fs::path dir_;
};

// A missing file is not worth waiting for: the error is final after one open, although one time
// slice is still released for that failed attempt.
TEST_F(SharedFileTest, MissingFileTakesOneAttemptAndShowsNothing) {
  DosFile f;
  DosAssign(f, "GORBLY.DAT");
  services::ResetWithRetry(f);
  EXPECT_EQ(SharedFile.LastIoError, kDosFileNotFound);
  EXPECT_EQ(DosCallCount(DosOp::Open), 1u);
  EXPECT_EQ(SharedFile.SlicesReleased, 1u);
  EXPECT_FALSE(DosIsOpen(f));
  EXPECT_EQ(Screen(), "");
}

// One row of the retry table: which call fails, how often and with which errno, and what must be
// left behind. The errno is seen through its DOS number: EACCES gives 5, EBUSY 32, EAGAIN 33 and
// ENOSPC 101.
struct RetryCase {
  const char* what;
  DosOp op;
  uint32_t failures;
  int err;
  int16_t lastError;    // LastIoError afterwards
  uint32_t attempts;    // system calls made
  const char* message;  // the local screen afterwards
};

// The limit is 101 attempts, so each operation is tried on both sides of it: 100 failures still
// end in success with nothing on the screen, 101 end in the message. The row with 100000 failures
// shows that the loop stops at the limit and not when the failures run out.
TEST_F(SharedFileTest, RetriesUpToTheHundredAndFirstAttempt) {
  const RetryCase cases[] = {
      {"open succeeds at once", DosOp::Open, 0, EACCES, 0, 1, ""},
      {"open fails 100 times, the 101st succeeds silently", DosOp::Open, 100, EACCES, 0, 101, ""},
      {"open fails 101 times", DosOp::Open, 101, EACCES, 5, 101, "ERROR: Timeout resetting file GORBLY.DAT (#5)\n"},
      {"open fails for good", DosOp::Open, 100000, EBUSY, 32, 101, "ERROR: Timeout resetting file GORBLY.DAT (#32)\n"},
      {"read fails 100 times", DosOp::Read, 100, EAGAIN, 0, 101, ""},
      {"read fails 101 times", DosOp::Read, 101, EAGAIN, 33, 101, "ERROR: Timeout reading file GORBLY.DAT (#33)\n"},
      {"write fails 100 times", DosOp::Write, 100, ENOSPC, 0, 101, ""},
      {"write fails 101 times", DosOp::Write, 101, ENOSPC, 101, 101,
       "ERROR: Timeout writting file GORBLY.DAT (#101)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    WriteFile("GORBLY.DAT", "0123456789");
    DosFile f;
    DosAssign(f, "GORBLY.DAT");
    // Reads and writes need an open file first. That open is a different operation from the one
    // made to fail, so it neither fails nor enters the count taken below.
    if (c.op != DosOp::Open) {
      ASSERT_EQ(DosOpen(f, kDosOpenReadWrite), kDosOk);
    }
    DosFailCalls(c.op, 1, c.failures, c.err);
    const uint32_t before = DosCallCount(c.op);
    // The dashes show whether a read touched the buffer: after a read that gave up they must all
    // still be there.
    char buf[4] = {'-', '-', '-', '-'};
    if (c.op == DosOp::Open) services::ResetWithRetry(f);
    if (c.op == DosOp::Read) services::ReadWithRetry(f, buf, 4);
    if (c.op == DosOp::Write) services::WriteWithRetry(f, "abcd", 4);
    EXPECT_EQ(SharedFile.LastIoError, c.lastError);
    EXPECT_EQ(DosCallCount(c.op) - before, c.attempts);
    // One slice goes with each failed attempt, the last one included. With 100 failures there are
    // 101 attempts and 100 slices; with 101 failures both counts are 101.
    EXPECT_EQ(SharedFile.SlicesReleased, std::min(c.failures, 101u));
    EXPECT_EQ(Screen(), c.message);
    const bool ok = c.lastError == 0;
    if (c.op == DosOp::Open) {
      EXPECT_EQ(DosIsOpen(f), ok);
    }
    if (c.op == DosOp::Read) {
      EXPECT_EQ(std::string(buf, 4), ok ? "0123" : "----");
      EXPECT_EQ(SharedFile.LastBlockCount, ok ? 4 : 0);
    }
    if (c.op == DosOp::Write) {
      // Closed before the contents are compared. The check at the end of the loop then closes only
      // what is still open.
      DosClose(f);
      EXPECT_EQ(ReadFile("GORBLY.DAT"), ok ? "abcd456789" : "0123456789");
    }
    if (DosIsOpen(f)) DosClose(f);
  }
}

TEST_F(SharedFileTest, MessageNamesTheFileAsAssigned) {
  fs::create_directory("data");
  WriteFile("data/GORBLYS.DAT", "");
  DosFile f;
  DosAssign(f, "data/GORBLYS.DAT");
  // 101 failures are the fewest that bring out the message, since the 101st attempt is the last.
  DosFailCalls(DosOp::Open, 1, 101, EACCES);
  services::ResetWithRetry(f);
  EXPECT_EQ(Screen(), "ERROR: Timeout resetting file data/GORBLYS.DAT (#5)\n");
}

// The message must respect the cursor and colour it finds. Column 5 of row 3 is cell 2 * 80 + 4 =
// 164, so the text starts at byte 328 and each attribute follows its character.
TEST_F(SharedFileTest, TimeOutLineGoesAtTheCursorInTheCurrentColour) {
  ConGotoXY(5, 3);
  ConTextAttr(0x1E);
  DosFile f;
  DosAssign(f, "GORBLY.DAT");
  services::ReadWithRetry(f, nullptr, 4);  // never opened: every attempt gives 103
  EXPECT_EQ(SharedFile.LastIoError, kDosFileNotOpen);
  const std::string text = "ERROR: Timeout reading file GORBLY.DAT (#103)";
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(Console.Cells[((2 * 80) + 4 + i) * 2], static_cast<uint8_t>(text[i]));
    EXPECT_EQ(Console.Cells[((2 * 80) + 4 + i) * 2 + 1], 0x1E);
  }
  EXPECT_EQ(ConWhereY(), 4);  // and a line end
  EXPECT_EQ(ConWhereX(), 1);
}

// Reaching the end of the file is no error and must not set off retries. Asking for 8 bytes of a
// 3-byte file gives 3, then 0, and no slice is released.
TEST_F(SharedFileTest, ReadAtTheEndIsSuccessWithAShortCount) {
  WriteFile("F", "abc");
  DosFile f;
  DosAssign(f, "F");
  services::ResetWithRetry(f);
  ASSERT_EQ(SharedFile.LastIoError, 0);
  char buf[8] = {};
  services::ReadWithRetry(f, buf, 8);
  EXPECT_EQ(SharedFile.LastIoError, 0);
  EXPECT_EQ(SharedFile.LastBlockCount, 3);
  services::ReadWithRetry(f, buf, 8);
  EXPECT_EQ(SharedFile.LastIoError, 0);
  EXPECT_EQ(SharedFile.LastBlockCount, 0);
  EXPECT_EQ(SharedFile.SlicesReleased, 0u);
  DosClose(f);
}

// The first write call takes one byte only and the next three fail, so the retry starts after a
// partial write. If it sent the whole buffer again from the advanced position, the file would read
// "..WWXYZ." and the position would be 7 instead of 6.
TEST_F(SharedFileTest, FailedWriteIsRetriedAtTheSamePlace) {
  WriteFile("F", std::string(8, '.'));
  DosFile f;
  DosAssign(f, "F");
  services::ResetWithRetry(f);
  DosSeek(f, 2);
  DosShortCall(DosOp::Write, 1, 1);
  DosFailCalls(DosOp::Write, 2, 3, ENOSPC);
  services::WriteWithRetry(f, "WXYZ", 4);
  EXPECT_EQ(SharedFile.LastIoError, 0);
  EXPECT_EQ(SharedFile.LastBlockCount, 4);
  int32_t pos = 0;
  DosPosition(f, pos);
  EXPECT_EQ(pos, 6);
  DosClose(f);
  EXPECT_EQ(ReadFile("F"), "..WXYZ..");
}

TEST_F(SharedFileTest, OpenUsesFileOpenMode) {
  WriteFile("F", "abc");
  DosFile f;
  DosAssign(f, "F");
  SharedFile.FileOpenMode = services::kOpenModeDenyNone;
  services::ResetWithRetry(f);
  EXPECT_EQ(SharedFile.LastIoError, 0);
  services::WriteWithRetry(f, "X", 1);
  EXPECT_EQ(SharedFile.LastIoError, 0);
  DosClose(f);
  EXPECT_EQ(ReadFile("F"), "Xbc");
  // The mode is taken up at each reset, so the same DosFile can be reopened read-only. The write
  // must then fail and leave the earlier "Xbc" alone.
  SharedFile.FileOpenMode = kDosOpenRead;
  services::ResetWithRetry(f);
  EXPECT_EQ(SharedFile.LastIoError, 0);
  services::WriteWithRetry(f, "Y", 1);
  EXPECT_NE(SharedFile.LastIoError, 0);
  DosClose(f);
  EXPECT_EQ(ReadFile("F"), "Xbc");
}

// Wildcards work, but a directory never counts as a match: DIRONLY.* fits only a directory and so
// gives false. The dollar signs are ordinary characters of the name.
TEST_F(SharedFileTest, FileExistsSeesOrdinaryFilesOnly) {
  WriteFile("MAINT.$$$", "");
  fs::create_directory("ADIR");
  fs::create_directory("DIRONLY.X");
  const std::pair<const char*, bool> cases[] = {
      {"", false},          {"MAINT.$$$", true}, {"ADIR", false},     {"NOTHERE", false},
      {"MAINT.*", true},    {"*.$$$", true},     {"DIRONLY.*", false}, {"NODIR/MAINT.$$$", false},
      {"MAINT.$$?", true},  {"*.DAT", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(services::FileExists(name), expected);
  }
}

TEST_F(SharedFileTest, EveryMultitaskerReleasesTheSlice) {
  for (auto kind : {Multitasker::None, Multitasker::Windows, Multitasker::OS2, Multitasker::DESQview}) {
    door::Door.MultitaskerKind = kind;
    const uint32_t before = SharedFile.SlicesReleased;
    services::ReleaseTimeSlice();
    EXPECT_EQ(SharedFile.SlicesReleased, before + 1);
  }
}

// The wait service takes no arguments, so it reaches the current holder through this pointer. Null
// means that the holder keeps its lock.
testsupport::LockHolder* g_holder = nullptr;
// The holder lets go while the door is served in the wait.
void ReleaseHolder() {
  // May run many times during one wait; once the process has ended, Release returns at once.
  if (g_holder) g_holder->Release();
}

TEST_F(SharedFileTest, LockHeldElsewhereIsWaitedForUpToTheTimeOut) {
  std::ofstream("GORBLYS.DAT") << "data";
  struct Case {
    const char* what;
    bool released;
    int16_t result;
    const char* message;
  } cases[] = {
      {"the holder lets go during the wait", true, 0, ""},
      {"the holder keeps it", false, 33, "ERROR: Timeout locking file GORBLYS.DAT (#33)\n"},
  };
  SetLockTimeoutMs(1500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    DosFile f;
    DosAssign(f, "GORBLYS.DAT");
    ASSERT_EQ(DosOpen(f, kDosOpenReadWrite), kDosOk);
    // Lives for one round only: its destructor ends the process that keeps the lock, so the next
    // round's holder can take it.
    testsupport::LockHolder holder("GORBLYS.DAT");
    ASSERT_TRUE(holder.Held());
    g_holder = c.released ? &holder : nullptr;
    SetWaitService(ReleaseHolder);
    ::testing::internal::CaptureStderr();
    services::LockWithRetry(f, true);
    const std::string told = ::testing::internal::GetCapturedStderr();
    // Taken out before the holder goes out of scope, so the service cannot run with a pointer to a
    // dead object.
    SetWaitService(nullptr);
    EXPECT_EQ(SharedFile.LastIoError, c.result);
    EXPECT_EQ(Screen(), c.message);
    // A time-out is told twice, on the screen and on stderr, where the program's name goes in
    // front. A lock won during the wait prints nothing in either place.
    EXPECT_EQ(told, *c.message ? std::string("gorbly: ") + c.message : "");
    DosClose(f);
  }
  SetLockTimeoutMs(0);
}

// A file system without record locks will not gain them by waiting, so each request makes one call
// and gives up. The second request fails in the same way but adds no second line to stderr.
TEST_F(SharedFileTest, RefusedLocksAreToldOnceNamingTheDataDirectory) {
  std::ofstream("GORBLYS.DAT") << "data";
  DosFile f;
  DosAssign(f, "GORBLYS.DAT");
  ASSERT_EQ(DosOpen(f, kDosOpenReadWrite), kDosOk);
  DosFailCalls(DosOp::Lock, 1, 2, ENOLCK);
  ::testing::internal::CaptureStderr();
  services::LockWithRetry(f, true);
  EXPECT_EQ(SharedFile.LastIoError, kDosNoLocks);
  services::LockWithRetry(f, false);
  EXPECT_EQ(SharedFile.LastIoError, kDosNoLocks);
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(DosCallCount(DosOp::Lock), 2u);  // never waited for
  // The file was assigned without a directory, so the folder named is the current one, here the
  // scratch folder.
  EXPECT_EQ(told, "gorbly: The file system of " + fs::current_path().string() +
                      " refuses record locks: saves of several nodes at once are not protected from each other "
                      "(an NFS mount needs NFSv4, or v3 with lockd and statd)\n");
  EXPECT_EQ(Screen(), "");
  DosClose(f);
}

}  // namespace
