#include "platform/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"

namespace {

using platform::Idle;
using platform::MonotonicMillis;

class IdleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    Idle = platform::IdleState{};
    ASSERT_EQ(pipe(fds_), 0);
  }
  void TearDown() override {
    platform::SetCallerInputFd(-1);
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  // Milliseconds that n empty checks in a row take. Bounds that tell a spin from a block
  // lie half-way to the block's time: a loaded machine may keep a spinning test off the
  // processor for tens of milliseconds, and that says nothing about the wait.
  static int64_t TimeEmptyChecks(int n, uint16_t maxMs) {
    int64_t start = MonotonicMillis();
    for (int i = 0; i < n; ++i) platform::IdleNoInput(maxMs);
    return MonotonicMillis() - start;
  }
  void Drain() {
    char buf[64];
    while (read(fds_[0], buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
    }
  }
  int fds_[2] = {-1, -1};
};

TEST_F(IdleTest, WithoutAnySourceChecksNeverBlockAtFirst) {
  EXPECT_LT(TimeEmptyChecks(20000, 250), 200);
}

TEST_F(IdleTest, WithoutAnySourceALongEmptyRunSleeps) {
  platform::IdleNoInput(30);
  Idle.EmptySinceMs -= platform::kIdleBlindSpinMs;  // as if the run had lasted a second
  Idle.EmptyChecks = 100;
  EXPECT_GE(TimeEmptyChecks(2, 30), 55);
}

TEST_F(IdleTest, FirstEmptyChecksSpinThenTheNextOneBlocks) {
  platform::SetCallerInputFd(fds_[0]);
  EXPECT_LT(TimeEmptyChecks(platform::kIdleSpinChecks, 200), 100);
  int64_t took = TimeEmptyChecks(1, 60);
  EXPECT_GE(took, 55);
  EXPECT_LT(took, 160);
}

TEST_F(IdleTest, InputFoundStartsTheCountAfresh) {
  platform::SetCallerInputFd(fds_[0]);
  TimeEmptyChecks(platform::kIdleSpinChecks + 1, 10);
  platform::IdleInputFound();
  EXPECT_EQ(Idle.EmptyChecks, 0);
  EXPECT_LT(TimeEmptyChecks(platform::kIdleSpinChecks, 200), 100);
}

// Timed from the write rather than from the start of the check: on a loaded machine the
// caller thread may run late, or the check may begin only after the key is already there.
TEST_F(IdleTest, ABlockEndsAtOnceWhenInputArrives) {
  platform::SetCallerInputFd(fds_[0]);
  TimeEmptyChecks(platform::kIdleSpinChecks, 10);
  std::atomic<int64_t> wroteAt{0};
  std::thread caller([this, &wroteAt] {
    usleep(30000);
    wroteAt = MonotonicMillis();
    ASSERT_EQ(write(fds_[1], "k", 1), 1);
  });
  TimeEmptyChecks(1, 4000);
  int64_t endedAt = MonotonicMillis();
  caller.join();
  ASSERT_NE(wroteAt.load(), 0);
  EXPECT_GE(endedAt, wroteAt.load());        // the block waited for the key
  EXPECT_LT(endedAt - wroteAt.load(), 1000);  // and did not sit out its 4 s
}

TEST_F(IdleTest, InputAlreadyWaitingDoesNotBlock) {
  platform::SetCallerInputFd(fds_[0]);
  ASSERT_EQ(write(fds_[1], "k", 1), 1);
  TimeEmptyChecks(platform::kIdleSpinChecks, 10);
  EXPECT_LT(TimeEmptyChecks(1, 2000), 1000);
}

TEST_F(IdleTest, AClosedPeerCannotTurnTheWaitIntoASpin) {
  platform::SetCallerInputFd(fds_[0]);
  close(fds_[1]);
  fds_[1] = -1;  // the read end now reports a hang-up for ever
  TimeEmptyChecks(platform::kIdleSpinChecks, 20);
  // At least every other block sits the dead descriptor out and waits the full time.
  EXPECT_GE(TimeEmptyChecks(10, 20), 90);
}

TEST_F(IdleTest, ADescriptorThatWokeTheWaitInVainSitsOutOneBlock) {
  platform::SetCallerInputFd(fds_[0]);
  ASSERT_EQ(write(fds_[1], "junk", 4), 4);  // readable, but the driver never takes it
  TimeEmptyChecks(platform::kIdleSpinChecks, 20);
  EXPECT_LT(TimeEmptyChecks(1, 40), 20);   // woken at once
  EXPECT_GE(TimeEmptyChecks(1, 40), 35);   // sits out
  EXPECT_LT(TimeEmptyChecks(1, 40), 20);   // watched again
  Drain();
}

TEST_F(IdleTest, WaitEndsEarlyOnInputAndResetsTheCount) {
  platform::SetCallerInputFd(fds_[0]);
  Idle.EmptyChecks = 50;
  int64_t start = MonotonicMillis();
  platform::IdleWait(40);
  EXPECT_GE(MonotonicMillis() - start, 35);
  EXPECT_EQ(Idle.EmptyChecks, 0);
  ASSERT_EQ(write(fds_[1], "k", 1), 1);
  start = MonotonicMillis();
  platform::IdleWait(500);
  EXPECT_LT(MonotonicMillis() - start, 250);
}

TEST_F(IdleTest, WaitWithoutSourcesSleepsTheFullTime) {
  int64_t start = MonotonicMillis();
  platform::IdleWait(30);
  EXPECT_GE(MonotonicMillis() - start, 29);
}

TEST_F(IdleTest, NegativeDescriptorMeansNone) {
  platform::SetCallerInputFd(-7);
  EXPECT_EQ(Idle.CallerFd, -1);
}

// A source that woke the last block but gave no input sits the next one out; however long
// the wait asked for, it is looked at again after a short while, so its input is not
// left waiting for the rest of a long block.
TEST_F(IdleTest, ASourceSittingOutIsLookedAtAgainSoon) {
  platform::SetCallerInputFd(fds_[0]);
  ASSERT_EQ(write(fds_[1], "k", 1), 1);  // ready, and never read by the checks
  TimeEmptyChecks(platform::kIdleSpinChecks + 1, 10);
  EXPECT_LT(TimeEmptyChecks(1, 30000), 1000);
}

// A wait for a key blocks from its first empty check, and input ends the block at once.
TEST_F(IdleTest, AWaitForInputBlocksAtOnceUntilInputComes) {
  platform::SetCallerInputFd(fds_[0]);
  int64_t start = MonotonicMillis();
  platform::IdleAwaitInput(60);
  EXPECT_GE(MonotonicMillis() - start, 55);
  std::thread caller([this] {
    usleep(30000);
    ASSERT_EQ(write(fds_[1], "k", 1), 1);
  });
  start = MonotonicMillis();
  platform::IdleAwaitInput(5000);
  caller.join();
  EXPECT_LT(MonotonicMillis() - start, 1000);
}

// An ending signal that arrives after the wait's last check but before its poll begins
// still ends the next block at once; the block after that waits again.
TEST_F(IdleTest, ASignalJustBeforeTheBlockEndsItAtOnce) {
  platform::InstallTerminationSignals();
  platform::SetCallerInputFd(fds_[0]);
  raise(SIGUSR1);
  int64_t start = MonotonicMillis();
  platform::IdleAwaitInput(5000);
  EXPECT_LT(MonotonicMillis() - start, 1000);
  EXPECT_EQ(platform::PendingTermination(), SIGUSR1);
  start = MonotonicMillis();
  platform::IdleAwaitInput(60);
  EXPECT_GE(MonotonicMillis() - start, 55);
  platform::SetPendingTermination(0);
  // The rest of the test program ends on these signals as it did before.
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM})
    std::signal(sig, SIG_DFL);
}

}  // namespace
