#include "platform/dosfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/signals.h"
#include "tests/unit/support/scratch_folder.h"
#include "tests/unit/support/virtual_time.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Runs each test in a fresh temporary directory with no faults set.
class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Enter("gorbly-dosfile");
    dir_ = scratch_.Dir;
    DosFiles = DosFileState{};
  }
  void TearDown() override {
    DosFiles = DosFileState{};
    scratch_.Leave();
  }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testsupport::ScratchFolder scratch_;
  fs::path dir_;
};

TEST_F(DosFileTest, OpeningAndCreatingGiveDosErrorNumbers) {
  fs::create_directory("ADIR");
  WriteFile("THERE.DAT", "abc");
  struct Case {
    const char* what;
    const char* name;
    int op;  // 0 open read/write, 1 open read-only, 2 create, 3 create new, 4 append
    uint16_t expected;
  } cases[] = {
      {"missing file", "NOPE.DAT", 0, kDosFileNotFound},
      {"missing directory on the way", "NODIR/NOPE.DAT", 0, kDosPathNotFound},
      {"directory opened read/write", "ADIR", 0, kDosAccessDenied},
      {"directory opened read-only", "ADIR", 1, kDosAccessDenied},
      {"directory created", "ADIR", 2, kDosAccessDenied},
      {"directory created new", "ADIR", 3, kDosAccessDenied},
      {"directory appended", "ADIR", 4, kDosAccessDenied},
      {"existing file opened", "THERE.DAT", 0, kDosOk},
      {"existing file created new", "THERE.DAT", 3, kDosFileExists},
      {"create in missing directory", "NODIR/NEW.DAT", 2, kDosPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DosFile f;
    DosAssign(f, c.name);
    uint16_t got = c.op == 0   ? DosOpen(f, kDosOpenReadWrite)
                   : c.op == 1 ? DosOpen(f, kDosOpenRead)
                   : c.op == 2 ? DosCreate(f)
                   : c.op == 3 ? DosCreateNew(f)
                               : DosAppend(f);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(DosIsOpen(f), c.expected == kDosOk);
    if (DosIsOpen(f)) {
      EXPECT_EQ(DosClose(f), kDosOk);
    }
  }
  EXPECT_EQ(ReadFile("THERE.DAT"), "abc");
}

TEST_F(DosFileTest, OpenModeAccessBits) {
  WriteFile("F.DAT", "abc");
  DosFile f;
  DosAssign(f, "F.DAT");
  EXPECT_EQ(DosOpen(f, 66), kDosOk);  // read/write, deny none
  EXPECT_EQ(DosOpen(f, 7), kDosInvalidAccess);
  EXPECT_FALSE(DosIsOpen(f));
  ASSERT_EQ(DosOpen(f, kDosOpenRead), kDosOk);
  uint16_t done = 0;
  EXPECT_NE(DosWrite(f, "x", 1, done), kDosOk);
  DosClose(f);
  EXPECT_EQ(ReadFile("F.DAT"), "abc");
}

TEST_F(DosFileTest, CreateEmptiesAndTransfersMoveThePosition) {
  WriteFile("F.DAT", "old contents");
  DosFile f;
  DosAssign(f, "F.DAT");
  ASSERT_EQ(DosCreate(f), kDosOk);
  uint16_t done = 0;
  ASSERT_EQ(DosWrite(f, "hello world", 11, done), kDosOk);
  EXPECT_EQ(done, 11);
  int32_t pos = -1, size = -1;
  EXPECT_EQ(DosPosition(f, pos), kDosOk);
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(DosSize(f, size), kDosOk);
  EXPECT_EQ(size, 11);
  ASSERT_EQ(DosSeek(f, 6), kDosOk);
  char buf[16] = {};
  ASSERT_EQ(DosRead(f, buf, 16, done), kDosOk);  // short at the end: no error
  EXPECT_EQ(done, 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  ASSERT_EQ(DosRead(f, buf, 16, done), kDosOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(DosSeek(f, -1), kDosSeekError);
  EXPECT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(ReadFile("F.DAT"), "hello world");
}

TEST_F(DosFileTest, ClosedFileGivesFileNotOpen) {
  DosFile f;
  DosAssign(f, "F.DAT");
  char buf[4];
  uint16_t done = 0;
  int32_t n = 0;
  bool replaced = false;
  EXPECT_EQ(DosRead(f, buf, 4, done), kDosFileNotOpen);
  EXPECT_EQ(DosWrite(f, buf, 4, done), kDosFileNotOpen);
  EXPECT_EQ(DosSeek(f, 0), kDosFileNotOpen);
  EXPECT_EQ(DosSize(f, n), kDosFileNotOpen);
  EXPECT_EQ(DosPosition(f, n), kDosFileNotOpen);
  EXPECT_EQ(DosClose(f), kDosFileNotOpen);
  EXPECT_EQ(DosLock(f, true), kDosFileNotOpen);
  EXPECT_EQ(DosReplaced(f, replaced), kDosFileNotOpen);
}

TEST_F(DosFileTest, AppendWritesAtTheEnd) {
  WriteFile("LOG", "one\r\n");
  DosFile f;
  DosAssign(f, "LOG");
  ASSERT_EQ(DosAppend(f), kDosOk);
  uint16_t done = 0;
  ASSERT_EQ(DosWrite(f, "two\r\n", 5, done), kDosOk);
  DosClose(f);
  EXPECT_EQ(ReadFile("LOG"), "one\r\ntwo\r\n");
}

TEST_F(DosFileTest, InjectedErrnoReachesTheCallerAsItsDosNumber) {
  WriteFile("F.DAT", "abc");
  struct Case {
    int err;
    uint16_t dos;
  } cases[] = {{EACCES, kDosAccessDenied}, {EBUSY, kDosSharingViolation}, {EAGAIN, kDosLockViolation},
               {EMFILE, kDosTooManyOpenFiles}, {ENOSPC, kDosDiskWriteError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    DosFile f;
    DosAssign(f, "F.DAT");
    DosFailCalls(DosOp::Open, 1, 1, c.err);
    EXPECT_EQ(DosOpen(f, kDosOpenReadWrite), c.dos);
    EXPECT_FALSE(DosIsOpen(f));
    EXPECT_EQ(DosOpen(f, kDosOpenReadWrite), kDosOk);  // only the one call failed
    DosClose(f);
  }
}

TEST_F(DosFileTest, NthCallFailsAndInterruptedCallsAreRetriedInside) {
  DosFile f;
  DosAssign(f, "F.DAT");
  ASSERT_EQ(DosCreate(f), kDosOk);
  uint16_t done = 0;
  DosFailCalls(DosOp::Write, 2, 1, EIO);
  EXPECT_EQ(DosWrite(f, "aa", 2, done), kDosOk);
  EXPECT_EQ(DosWrite(f, "bb", 2, done), kDosDiskWriteError);
  EXPECT_EQ(DosWrite(f, "cc", 2, done), kDosOk);
  EXPECT_EQ(DosCallCount(DosOp::Write), 3u);
  EXPECT_EQ(ReadFile("F.DAT"), "aacc");

  // Three interrupted calls, then the real one: the caller sees one clean read.
  DosSeek(f, 0);
  DosFailCalls(DosOp::Read, 1, 3, EINTR);
  char buf[4] = {};
  EXPECT_EQ(DosRead(f, buf, 4, done), kDosOk);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(std::string(buf, 4), "aacc");
  EXPECT_EQ(DosCallCount(DosOp::Read), 4u);
  DosClose(f);
}

TEST_F(DosFileTest, ShortTransfersAreCompletedOrFailWithoutMoving) {
  DosFile f;
  DosAssign(f, "F.DAT");
  ASSERT_EQ(DosCreate(f), kDosOk);
  const std::string block(100, 'x');
  uint16_t done = 0;
  // A system call that takes only part of the block is followed by another for the rest.
  DosShortCall(DosOp::Write, 1, 10);
  EXPECT_EQ(DosWrite(f, block.data(), 100, done), kDosOk);
  EXPECT_EQ(done, 100);
  EXPECT_EQ(DosCallCount(DosOp::Write), 2u);

  // Part of the block, then a full disk: error 101 and the position stays at the block's
  // start, so a second attempt puts the whole block at the same place.
  const std::string second(100, 'y');
  DosShortCall(DosOp::Write, 1, 30);
  DosFailCalls(DosOp::Write, 2, 1, ENOSPC);
  EXPECT_EQ(DosWrite(f, second.data(), 100, done), kDosDiskWriteError);
  EXPECT_EQ(done, 30);
  int32_t pos = 0;
  DosPosition(f, pos);
  EXPECT_EQ(pos, 100);
  EXPECT_EQ(DosWrite(f, second.data(), 100, done), kDosOk);
  DosPosition(f, pos);
  EXPECT_EQ(pos, 200);
  EXPECT_EQ(ReadFile("F.DAT"), block + second);

  // A read that fails half-way leaves the buffer untouched and the position where it was.
  DosSeek(f, 0);
  char buf[100];
  std::fill(buf, buf + 100, '-');
  DosShortCall(DosOp::Read, 1, 5);
  DosFailCalls(DosOp::Read, 2, 1, EIO);
  EXPECT_NE(DosRead(f, buf, 100, done), kDosOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(std::string(buf, 100), std::string(100, '-'));
  DosPosition(f, pos);
  EXPECT_EQ(pos, 0);
  DosClose(f);
}

TEST_F(DosFileTest, FindFileSeesOnlyOrdinaryFiles) {
  WriteFile("MAINT.$$$", "");
  WriteFile("GORBLY.DAT", "x");
  WriteFile("NOEXT", "x");
  WriteFile(".hidden", "x");
  fs::create_directory("SUB");
  fs::create_directory("ONLYDIR.D");
  WriteFile("SUB/INNER.TXT", "x");
  const std::string longName(60, 'A');
  WriteFile(longName, "x");
  struct Case {
    const char* pattern;
    uint16_t expected;
    const char* found;
  } cases[] = {
      {"MAINT.$$$", kDosOk, "MAINT.$$$"},
      {"maint.$$$", kDosFileNotFound, ""},  // names are case-sensitive on Linux
      {"SUB", kDosFileNotFound, ""},
      {"SUB/", kDosFileNotFound, ""},
      {"NONE.DAT", kDosFileNotFound, ""},
      {"NODIR/NONE.DAT", kDosPathNotFound, ""},
      {"MAINT.*", kDosOk, "MAINT.$$$"},
      {"GORBLY.D?T", kDosOk, "GORBLY.DAT"},
      {"NOEXT.*", kDosOk, "NOEXT"},
      {"*.TXT", kDosNoMoreFiles, ""},
      {"SUB/*.TXT", kDosOk, "INNER.TXT"},
      {"ONLYDIR.*", kDosNoMoreFiles, ""},
      {"*den", kDosNoMoreFiles, ""},
      {".hid*", kDosOk, ".hidden"},
      {"NODIR/*", kDosPathNotFound, ""},
      {"", kDosFileNotFound, ""},
      {"N*E*T.*", kDosOk, "NOEXT"},  // stars that must give back what they took
      {"G*.*T", kDosOk, "GORBLY.DAT"},
      // Many stars on a long name: every split of every star would never end.
      {"*A*A*A*A*A*A*A*A*A*A*A*A*A*A*B", kDosNoMoreFiles, ""},
      {"*A*A*A*A*A*A*A*A*A*A*A*A*A*A", kDosOk, longName.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string found = "stale";
    EXPECT_EQ(DosFindFile(c.pattern, found), c.expected);
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(DosFileTest, RenameReplacesInOneStepAndTheOldHolderNotices) {
  WriteFile("PLAYERS", "old");
  WriteFile("NEW", "new");
  DosFile held;
  DosAssign(held, "PLAYERS");
  ASSERT_EQ(DosOpen(held, kDosOpenReadWrite), kDosOk);
  bool replaced = true;
  EXPECT_EQ(DosReplaced(held, replaced), kDosOk);
  EXPECT_FALSE(replaced);

  EXPECT_EQ(DosRename("NEW", "PLAYERS"), kDosOk);
  EXPECT_EQ(ReadFile("PLAYERS"), "new");
  EXPECT_FALSE(fs::exists("NEW"));
  EXPECT_EQ(DosReplaced(held, replaced), kDosOk);
  EXPECT_TRUE(replaced);
  // The descriptor still reads the file it opened.
  char buf[3];
  uint16_t done = 0;
  DosRead(held, buf, 3, done);
  EXPECT_EQ(std::string(buf, done), "old");

  EXPECT_EQ(DosOpen(held, kDosOpenReadWrite), kDosOk);
  EXPECT_EQ(DosReplaced(held, replaced), kDosOk);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(DosErase("PLAYERS"), kDosOk);
  EXPECT_EQ(DosReplaced(held, replaced), kDosOk);
  EXPECT_TRUE(replaced);
  DosClose(held);

  // The old file still has a name elsewhere: the name it was opened by is what counts.
  WriteFile("PLAYERS", "old");
  ASSERT_EQ(DosOpen(held, kDosOpenReadWrite), kDosOk);
  fs::create_hard_link("PLAYERS", "KEPT");
  WriteFile("NEW", "new");
  EXPECT_EQ(DosRename("NEW", "PLAYERS"), kDosOk);
  EXPECT_EQ(DosReplaced(held, replaced), kDosOk);
  EXPECT_TRUE(replaced);
  DosClose(held);

  fs::create_directory("DIR");
  EXPECT_EQ(DosRename("MISSING", "OTHER"), kDosFileNotFound);
  EXPECT_EQ(DosErase("MISSING"), kDosFileNotFound);
  EXPECT_EQ(DosErase("DIR"), kDosAccessDenied);
  WriteFile("FILE", "x");
  EXPECT_EQ(DosRename("FILE", "DIR"), kDosAccessDenied);
  EXPECT_TRUE(fs::is_directory("DIR"));
}

// Another process takes an exclusive lock on name and returns here once it holds it. It lets
// go after hold_ms: by unlocking, or by ending when unlock is false (the system drops the
// lock with the process).
void LockInOtherProcess(const char* name, int hold_ms, bool unlock, pid_t& child) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DosFile f;
    DosAssign(f, name);
    if (DosOpen(f, kDosOpenReadWrite) != kDosOk || DosLock(f, true) != kDosOk) _exit(1);
    (void)!write(ready[1], "r", 1);
    usleep(hold_ms * 1000);
    if (unlock) DosUnlock(f);
    _exit(0);
  }
  close(ready[1]);  // so a child that failed to lock ends the read instead of hanging it
  char c;
  ssize_t got = read(ready[0], &c, 1);
  close(ready[0]);
  ASSERT_EQ(got, 1);
}

// Whether the process that held the lock ended as it should.
bool EndedCleanly(pid_t child) {
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Just after another machine's rename a network file system may answer an open with a stale
// handle for a moment: the open asks again, and only a handle that stays stale is a failure.
TEST_F(DosFileTest, AnOpenThatMeetsAStaleHandleAsksAgain) {
  WriteFile("PLAYERS", "data");
  struct Case {
    uint32_t staleAnswers;
    uint16_t result;
  } cases[] = {{3, kDosOk}, {static_cast<uint32_t>(kDosStaleRetries) + 1, kDosDriveNotReady}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staleAnswers);
    DosFile f;
    DosAssign(f, "PLAYERS");
    const uint32_t before = DosCallCount(DosOp::Open);
    DosFailCalls(DosOp::Open, 1, c.staleAnswers, ESTALE);
    testsupport::VirtualTime virtualTime;
    EXPECT_EQ(DosOpen(f, kDosOpenReadWrite), c.result);
    EXPECT_EQ(DosCallCount(DosOp::Open) - before, c.result == kDosOk ? c.staleAnswers + 1 : c.staleAnswers);
    // A pause before each new try, none after the last.
    const int64_t pauses = std::min<int64_t>(c.staleAnswers, kDosStaleRetries);
    EXPECT_EQ(testsupport::VirtualTime::SleptMs(), pauses * kDosStalePauseMs);
    if (DosIsOpen(f)) DosClose(f);
  }
}

TEST_F(DosFileTest, ExclusiveLockWaitsForTheOtherProcess) {
  WriteFile("LOCKED", "data");
  pid_t child = -1;
  ASSERT_NO_FATAL_FAILURE(LockInOtherProcess("LOCKED", 300, true, child));
  DosFile f;
  DosAssign(f, "LOCKED");
  ASSERT_EQ(DosOpen(f, kDosOpenReadWrite), kDosOk);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DosLock(f, false), kDosOk);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_EQ(DosUnlock(f), kDosOk);
  DosClose(f);
  EXPECT_TRUE(EndedCleanly(child));
}

TEST_F(DosFileTest, CloseLaterGivesUpTheLocksAtOnceAndTheDescriptorAtTheNextCall) {
  WriteFile("FIRST", "data");
  WriteFile("SECOND", "data");
  DosFile first, second;
  DosAssign(first, "FIRST");
  DosAssign(second, "SECOND");
  ASSERT_EQ(DosOpen(first, kDosOpenReadWrite), kDosOk);
  ASSERT_EQ(DosOpen(second, kDosOpenReadWrite), kDosOk);
  ASSERT_EQ(DosLock(first, true), kDosOk);
  const int kept = first.Fd;
  EXPECT_EQ(DosCloseLater(first), kDosOk);
  EXPECT_FALSE(DosIsOpen(first));
  EXPECT_EQ(DosCloseLater(first), kDosFileNotOpen);
  // Still open, but another process may lock the file now.
  EXPECT_NE(fcntl(kept, F_GETFD), -1);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DosFile other;
    DosAssign(other, "FIRST");
    _exit(DosOpen(other, kDosOpenReadWrite) == kDosOk && DosTryLock(other, true) == kDosOk ? 0 : 1);
  }
  EXPECT_TRUE(EndedCleanly(child));
  // The next file kept closes the one kept before.
  const int keptSecond = second.Fd;
  EXPECT_EQ(DosCloseLater(second), kDosOk);
  EXPECT_EQ(fcntl(kept, F_GETFD), -1);
  EXPECT_NE(fcntl(keptSecond, F_GETFD), -1);
}

// A file read ahead serves reads from its block, but what another process wrote is seen
// after every write, seek outside the block, lock change, reopen or close.
TEST_F(DosFileTest, ReadAheadNeverServesBytesOlderThanTheLastLockChange) {
  struct Case {
    const char* what;
    void (*between)(DosFile& f);  // what the reader does after the other process wrote
    bool fresh;                   // the reader then sees the new bytes
  } cases[] = {
      {"nothing", [](DosFile&) {}, false},
      {"a seek inside the block", [](DosFile& f) { DosSeek(f, 0); }, false},
      {"a seek outside the block", [](DosFile& f) { DosSeek(f, 200000); }, true},
      {"a shared lock", [](DosFile& f) { DosLock(f, false); }, true},
      {"an unlock", [](DosFile& f) { DosUnlock(f); }, true},
      {"its own write elsewhere", [](DosFile& f) {
         uint16_t done = 0;
         DosSeek(f, 150000);
         DosWrite(f, "z", 1, done);
       }, true},
      {"a reopen", [](DosFile& f) { DosOpen(f, kDosOpenReadWrite); }, true},
  };
  // Copied out of the block, or looked at where it lies (a walk through the player file).
  const auto read4 = [](DosFile& f, bool inPlace, std::string& got) {
    uint16_t done = 0;
    char buf[4] = {};
    const uint8_t* data = nullptr;
    const uint16_t err = inPlace ? DosReadInPlace(f, 4, data, done) : DosRead(f, buf, 4, done);
    got = inPlace && data ? std::string(reinterpret_cast<const char*>(data), done) : std::string(buf, done);
    return err;
  };
  for (const bool inPlace : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (inPlace ? ", read in place" : ", read into a buffer"));
      WriteFile("BIG.DAT", std::string(200000, 'a'));
      DosFile f;
      DosAssign(f, "BIG.DAT");
      DosSetReadAhead(f, true);
      ASSERT_EQ(DosOpen(f, kDosOpenReadWrite), kDosOk);
      std::string got;
      ASSERT_EQ(read4(f, inPlace, got), kDosOk);
      const uint32_t calls = DosCallCount(DosOp::Read);
      ASSERT_EQ(read4(f, inPlace, got), kDosOk);
      EXPECT_EQ(DosCallCount(DosOp::Read), calls);  // the second read came from the block
      {
        std::fstream other("BIG.DAT", std::ios::binary | std::ios::in | std::ios::out);
        other.seekp(100);
        other.write("NEW!", 4);
      }
      c.between(f);
      DosSeek(f, 100);
      ASSERT_EQ(read4(f, inPlace, got), kDosOk);
      EXPECT_EQ(got, c.fresh ? "NEW!" : "aaaa");
      DosClose(f);
    }
  }
}

// Reads through the block keep the file layer's promises: a short count at the end, the
// position after what was read, a failed read that moves nothing and is then retried.
TEST_F(DosFileTest, ReadAheadReadsLikeAnUnbufferedFile) {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>('A' + i % 23);
  WriteFile("BIG.DAT", bytes);
  DosFile f;
  DosAssign(f, "BIG.DAT");
  DosSetReadAhead(f, true);
  ASSERT_EQ(DosOpen(f, kDosOpenRead), kDosOk);
  std::string got;
  char buf[268];
  uint16_t done = 0;
  DosFailCalls(DosOp::Read, 3, 1, EIO);
  for (;;) {
    uint16_t err = DosRead(f, buf, sizeof buf, done);
    if (err != kDosOk) {
      EXPECT_EQ(err, DosErrorFromErrno(EIO));
      EXPECT_EQ(done, 0);
      continue;
    }
    if (done == 0) break;
    got.append(buf, done);
  }
  EXPECT_EQ(got, bytes);
  int32_t pos = 0;
  DosPosition(f, pos);
  EXPECT_EQ(pos, 70000);
  // A read larger than half the block goes straight to the file.
  DosSeek(f, 1);
  std::string large(40000, '\0');
  ASSERT_EQ(DosRead(f, large.data(), 40000, done), kDosOk);
  EXPECT_EQ(large, bytes.substr(1, 40000));
  // 70000 bytes through a 64 KiB block: two blocks, the failed refill, the short last
  // piece (its bytes, then the end), one more read at the end, then the large read.
  EXPECT_EQ(DosCallCount(DosOp::Read), 7u);
  DosClose(f);
}

// A walk that looks at the bytes where they were read keeps the same promises: blocks of a
// whole number of records, the short piece at the end, a failed read that moves nothing.
TEST_F(DosFileTest, ReadInPlaceReadsLikeAnUnbufferedFile) {
  std::string bytes;
  for (int i = 0; i < 150000; ++i) bytes += static_cast<char>('A' + i % 23);
  WriteFile("BIG.DAT", bytes);
  DosFile f;
  DosAssign(f, "BIG.DAT");
  ASSERT_EQ(DosOpen(f, kDosOpenRead), kDosOk);
  constexpr uint16_t kPiece = 244 * 268;  // as many whole records as the block holds
  std::string got;
  uint16_t done = 0;
  const uint8_t* data = nullptr;
  DosFailCalls(DosOp::Read, 2, 1, EIO);
  int failures = 0;
  for (;;) {
    int32_t before = 0;
    DosPosition(f, before);
    const uint16_t err = DosReadInPlace(f, kPiece, data, done);
    if (err != kDosOk) {
      ++failures;
      EXPECT_EQ(err, DosErrorFromErrno(EIO));
      EXPECT_EQ(done, 0);
      int32_t after = -1;
      DosPosition(f, after);
      EXPECT_EQ(after, before);
      continue;
    }
    if (done == 0) break;
    EXPECT_TRUE(done == kPiece || static_cast<int32_t>(got.size()) + done == 150000);
    got.append(reinterpret_cast<const char*>(data), done);
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(got, bytes);
  DosClose(f);
}

TEST_F(DosFileTest, CopyRangeCopiesTheBytesOrFailsWithoutMoving) {
  // More than one read-ahead block, so the copy by hand takes several rounds.
  std::string source;
  for (int i = 0; i < 150000; ++i) source += static_cast<char>('a' + i % 23);
  struct Case {
    const char* what;
    int32_t count;     // bytes asked for, from offset 10 of the source
    DosOp failing;     // DosOp::Count: none
    uint32_t nth;
    int err;
    uint32_t shortCopy;  // the first in-kernel call moves at most this (0: no limit)
    uint16_t expected;
    int32_t copied;    // bytes in place after the call
  } cases[] = {
      {"whole copy in the kernel", 149990, DosOp::Count, 0, 0, 0, kDosOk, 149990},
      {"a short in-kernel call is followed by another", 149990, DosOp::Count, 0, 0, 1000, kDosOk, 149990},
      {"source shorter than asked", 200000, DosOp::Count, 0, 0, 0, kDosOk, 149990},
      {"nothing asked", 0, DosOp::Count, 0, 0, 0, kDosOk, 0},
      {"other file system: copied by hand", 149990, DosOp::Copy, 1, EXDEV, 0, kDosOk, 149990},
      {"kernel without it: copied by hand", 149990, DosOp::Copy, 1, ENOSYS, 0, kDosOk, 149990},
      {"file system without it, short source", 200000, DosOp::Copy, 1, EINVAL, 0, kDosOk, 149990},
      {"failed in-kernel copy", 149990, DosOp::Copy, 1, EIO, 0, DosErrorFromErrno(EIO), 0},
      {"failed after a part", 149990, DosOp::Copy, 2, ENOSPC, 1000, DosErrorFromErrno(ENOSPC), 1000},
      {"failed read by hand", 149990, DosOp::Read, 2, EIO, 0, DosErrorFromErrno(EIO), 65536},
      {"failed write by hand", 149990, DosOp::Write, 1, ENOSPC, 0, DosErrorFromErrno(ENOSPC), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DosFiles = DosFileState{};
    WriteFile("FROM.DAT", source);
    WriteFile("TO.DAT", "12345");
    DosFile from, to;
    DosAssign(from, "FROM.DAT");
    DosAssign(to, "TO.DAT");
    ASSERT_EQ(DosOpen(from, kDosOpenRead), kDosOk);
    ASSERT_EQ(DosOpen(to, kDosOpenReadWrite), kDosOk);
    ASSERT_EQ(DosSeek(from, 10), kDosOk);
    ASSERT_EQ(DosSeek(to, 5), kDosOk);
    // Those that fail by hand first meet a kernel that cannot copy.
    if (c.failing == DosOp::Read || c.failing == DosOp::Write) DosFailCalls(DosOp::Copy, 1, 1, EXDEV);
    if (c.failing != DosOp::Count) DosFailCalls(c.failing, c.nth, 1, c.err);
    if (c.shortCopy != 0) DosShortCall(DosOp::Copy, 1, c.shortCopy);
    int32_t done = -1;
    EXPECT_EQ(DosCopyRange(from, to, c.count, done), c.expected);
    EXPECT_EQ(done, c.copied);
    // In the kernel no byte passes through a read; by hand every one does.
    const bool byHand = c.err == EXDEV || c.err == ENOSYS || c.err == EINVAL || c.failing == DosOp::Read ||
                        c.failing == DosOp::Write;
    if (c.count != 0) {
      EXPECT_EQ(DosCallCount(DosOp::Read) != 0, byHand);
    }
    int32_t fromPos = 0, toPos = 0;
    DosPosition(from, fromPos);
    DosPosition(to, toPos);
    const bool ok = c.expected == kDosOk;
    EXPECT_EQ(fromPos, ok ? 10 + c.copied : 10);
    EXPECT_EQ(toPos, ok ? 5 + c.copied : 5);
    DosClose(from);
    DosClose(to);
    const std::string got = ReadFile("TO.DAT");
    ASSERT_EQ(got.size(), 5u + static_cast<size_t>(c.copied));
    EXPECT_EQ(got, "12345" + source.substr(10, static_cast<size_t>(c.copied)));
  }
  // A closed file copies nothing.
  DosFile closed, other;
  int32_t done = -1;
  EXPECT_EQ(DosCopyRange(closed, other, 10, done), kDosFileNotOpen);
  EXPECT_EQ(done, 0);
}

}  // namespace
