#include "platform/lockwait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dosfile.h"
#include "platform/signals.h"
#include "tests/unit/support/lockholder.h"
#include "tests/unit/support/wait.h"
#include "tests/unit/support/scratch_folder.h"

namespace {

using namespace platform;
using testsupport::LockHolder;
namespace fs = std::filesystem;

class LockWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Enter("gorbly-lockwait");
    dir_ = scratch_.Dir;
    // Nothing an earlier test in this process registered may serve these waits.
    SetWaitService(nullptr);
    SetLineWatch(nullptr);
    std::ofstream("PLAYERS") << "data";
    DosAssign(f_, "PLAYERS");
    ASSERT_EQ(DosOpen(f_, kDosOpenReadWrite), kDosOk);
  }
  void TearDown() override {
    DosClose(f_);
    SetWaitService(nullptr);
    SetLineWatch(nullptr);
    SetLockTimeoutMs(0);
    SetPendingTermination(0);
    scratch_.Leave();
  }
  DosFile f_;
  testsupport::ScratchFolder scratch_;
  fs::path dir_;
};

TEST_F(LockWaitTest, GivesUpAtTheTimeOutAndLeavesNoRequestBehind) {
  auto holder = std::make_unique<LockHolder>("PLAYERS");
  ASSERT_TRUE(holder->Held());
  SetLockTimeoutMs(300);
  EXPECT_EQ(DosLock(f_, true), kDosLockViolation);
  EXPECT_EQ(testsupport::BlockedRequestsOfThisProcess(), 0);
  // Once the holder goes, nothing of the given-up wait is granted to this process.
  EXPECT_TRUE(holder->Release());
  testsupport::SleepMs(50);
  EXPECT_TRUE(testsupport::OthersCanLock("PLAYERS"));
}

// What the door's service saw the first time a wait woke it.
struct Seen {
  int Calls = 0;
  int Signal = 0;
  bool LineEnded = false;
  LockHolder* Holder = nullptr;
};
Seen g_seen;
int g_peer = -1;

void RecordAndRelease() {
  if (g_seen.Calls++ == 0) {
    g_seen.Signal = PendingTermination();
    char c;
    g_seen.LineEnded = g_peer >= 0 && recv(g_peer, &c, 1, MSG_DONTWAIT) == 0;
  }
  if (g_seen.Holder) g_seen.Holder->Release();
}

// A signal or the caller's hang-up wakes the wait at once (long before its once-a-second
// round), so the door acts on it there; with neither, the round still serves the door (the
// time limit, a carrier no descriptor reports).
TEST_F(LockWaitTest, TheDoorIsServedAtOnceOnASignalOrAHangUpAndOnEveryRound) {
  InstallTerminationSignals();
  enum class End { Signal, HangUp, Nothing };
  struct Case {
    const char* what;
    End end;
  } cases[] = {{"SIGUSR1", End::Signal}, {"the caller hangs up", End::HangUp}, {"nothing", End::Nothing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // First, so the holder's process does not keep the line's other end open.
    LockHolder holder("PLAYERS");
    ASSERT_TRUE(holder.Held());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    g_peer = pair[0];
    static int watched;
    watched = pair[0];
    SetLineWatch([] { return LineWatch{watched, false}; });
    g_seen = Seen{};
    g_seen.Holder = &holder;
    SetWaitService(RecordAndRelease);
    std::thread end([&] {
      testsupport::SleepMs(100);
      if (c.end == End::HangUp) close(pair[1]);
      if (c.end == End::Signal) kill(getpid(), SIGUSR1);
    });
    EXPECT_EQ(DosLock(f_, true), kDosOk);
    end.join();
    // The first wake is the one that matters; a loaded machine may let the holder's release
    // take long enough for a second round before the lock is granted.
    EXPECT_GE(g_seen.Calls, 1);
    EXPECT_EQ(g_seen.Signal, c.end == End::Signal ? SIGUSR1 : 0);
    EXPECT_EQ(g_seen.LineEnded, c.end == End::HangUp);
    DosUnlock(f_);
    SetPendingTermination(0);
    close(pair[0]);
    if (c.end != End::HangUp) close(pair[1]);
  }
}

DosFile* g_file = nullptr;
int g_blockedInService = -1;
uint16_t g_nested = 0xFFFF;
LockHolder* g_holder = nullptr;

// The exit steps' save inside the service: the same file and lock once more.
void SaveAsTheExitStepsDo() {
  if (g_nested != 0xFFFF) return;
  g_blockedInService = testsupport::BlockedRequestsOfThisProcess();
  std::thread release([] {
    testsupport::SleepMs(100);
    g_holder->Release();
  });
  g_nested = DosLock(*g_file, true);
  release.join();
}

TEST_F(LockWaitTest, TheExitStepsCarryOnWithTheQueuedRequest) {
  LockHolder holder("PLAYERS");
  ASSERT_TRUE(holder.Held());
  g_file = &f_;
  g_holder = &holder;
  g_nested = 0xFFFF;
  SetWaitService(SaveAsTheExitStepsDo);
  EXPECT_EQ(DosLock(f_, true), kDosOk);
  // One request queued while the service ran: the nested wait asked for nothing new.
  EXPECT_EQ(g_blockedInService, 1);
  EXPECT_EQ(g_nested, kDosOk);
  EXPECT_EQ(testsupport::BlockedRequestsOfThisProcess(), 0);
  EXPECT_FALSE(testsupport::OthersCanLock("PLAYERS"));
}

}  // namespace
