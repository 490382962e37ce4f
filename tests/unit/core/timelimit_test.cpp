/*
 * Drives the session time limit, the carrier check and the scene delay, and checks how each one
 * ends the program. The kit's exit hook throws, so ExitCodeOf turns a program end into a number: 4
 * when the time is up, 3 when the carrier is gone, -1 when the call simply returned. The limit is
 * measured on the scripted clock, which stands still until a test moves it, while delays run on
 * the real monotonic clock. The death tests at the end let a child process really exit, to cover
 * the exit path and the signals.
 */
#include "door/core/timelimit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "tests/unit/core/kit_fixture.h"

namespace {

using kittest::Clock;
using kittest::ExitCodeOf;
using kittest::Line;
using util::DateTime;

// Starts each test with no limit set, a state in which the first time check ends the session. A
// test that needs the session to go on must call SetTimeLeft itself.
class TimeLimitTest : public kittest::KitTest {
 protected:
  void SetUp() override { kittest::ResetKit(/*localMode=*/false, /*noLimit=*/true); }
};

struct LimitCase {
  const char* name;
  DateTime setAt;
  int32_t seconds;
  DateTime checkAt;
  bool ends;
};

// Expiry and current time count as equal when their seconds halve to the same whole number. An
// expiry at :03 and a check at :02 both give 1, so the session ends a second early; an expiry at
// :02 against a check at :01 gives 1 and 0, so it goes on.
TEST_F(TimeLimitTest, ExpiryIsComparedInTwoSecondSteps) {
  const LimitCase cases[] = {
      {"expiry 12:00:01 reached at 12:00:00", {1995, 3, 7, 12, 0, 0}, 1, {1995, 3, 7, 12, 0, 0}, true},
      {"expiry 12:00:02 not reached at 12:00:01", {1995, 3, 7, 12, 0, 0}, 2, {1995, 3, 7, 12, 0, 1}, false},
      {"expiry 12:00:02 reached at 12:00:02", {1995, 3, 7, 12, 0, 0}, 2, {1995, 3, 7, 12, 0, 2}, true},
      {"expiry 12:00:03 reached at 12:00:02", {1995, 3, 7, 12, 0, 0}, 3, {1995, 3, 7, 12, 0, 2}, true},
      {"limit 0 ends at once", {1995, 3, 7, 12, 0, 0}, 0, {1995, 3, 7, 12, 0, 0}, true},
      {"a negative limit ends at once", {1995, 3, 7, 12, 0, 0}, -600, {1995, 3, 7, 12, 0, 0}, true},
      {"an hour: not at 12:59:58", {1995, 3, 7, 12, 0, 0}, 3600, {1995, 3, 7, 12, 59, 58}, false},
      {"an hour: at 13:00:00", {1995, 3, 7, 12, 0, 0}, 3600, {1995, 3, 7, 13, 0, 0}, true},
      {"an hour: long after", {1995, 3, 7, 12, 0, 0}, 3600, {1995, 3, 8, 9, 0, 0}, true},
      {"60 s at 23:59:30: not at 23:59:59", {1995, 3, 7, 23, 59, 30}, 60, {1995, 3, 7, 23, 59, 59}, false},
      {"60 s at 23:59:30: not at 00:00:29", {1995, 3, 7, 23, 59, 30}, 60, {1995, 3, 8, 0, 0, 29}, false},
      {"60 s at 23:59:30: at 00:00:30 next day", {1995, 3, 7, 23, 59, 30}, 60, {1995, 3, 8, 0, 0, 30}, true},
      {"over the year end: not at 23:59:59", {1999, 12, 31, 23, 59, 0}, 120, {1999, 12, 31, 23, 59, 59}, false},
      {"over the year end: at 00:01:00", {1999, 12, 31, 23, 59, 0}, 120, {2000, 1, 1, 0, 1, 0}, true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An ended row leaves its message and exit state behind, so each row starts afresh. The reset
    // also puts the clock back to noon, so it has to come before setAt is assigned.
    kittest::ResetKit(false, true);
    Clock.Now = c.setAt;
    // The expiry is worked out from the clock at this moment, so the clock must already stand at
    // setAt and may move to checkAt only afterwards.
    door::SetTimeLeft(c.seconds);
    Clock.Now = c.checkAt;
    EXPECT_EQ(ExitCodeOf([] { door::CheckTimeLeft(); }), c.ends ? 4 : -1);
  }
}

TEST_F(TimeLimitTest, SixtySecondsBeforeMidnightEndOnTheNextDay) {
  Clock.Now = {1995, 3, 7, 23, 59, 30};
  door::SetTimeLeft(60);
  const DateTime& e = door::TimeLimit.SessionExpiry;
  // 30 + 60 seconds carry through the minute and the hour into the next day: 23:59:30 on the 7th
  // becomes 00:00:30 on the 8th.
  EXPECT_EQ((std::vector<int>{e.Year, e.Month, e.Day, e.Hour, e.Min, e.Sec}),
            (std::vector<int>{1995, 3, 8, 0, 0, 30}));
}

TEST_F(TimeLimitTest, CheckReadsTheClockIntoNow) {
  door::SetTimeLeft(3600);
  Clock.Now = {1995, 3, 7, 12, 34, 56};
  // Setting the limit reads the clock too, so the count is cleared here to leave just the reading
  // made by the check.
  Clock.Reads = 0;
  door::CheckTimeLeft();
  EXPECT_EQ(Clock.Reads, 1);
  EXPECT_EQ(door::Door.Now.Min, 34);
  EXPECT_EQ(door::Door.Now.Sec, 56);
}

TEST_F(TimeLimitTest, WithoutALimitTheFirstCheckEndsTheSession) {
  EXPECT_EQ(ExitCodeOf([] { door::CheckTimeLeft(); }), 4);
  EXPECT_NE(Line.Sent.find("Your time has expired here!"), std::string::npos);
}

TEST_F(TimeLimitTest, WithoutALimitDoorReadKeyEndsBeforeTakingAKey) {
  Line.Incoming = {'x'};
  EXPECT_EQ(ExitCodeOf([] { door::DoorReadKey(); }), 4);
  // The key still waits in the queue, which shows that the time check comes before the read.
  EXPECT_EQ(Line.Incoming.size(), 1u);
}

struct ExpiredCase {
  const char* name;
  bool local;
  uint8_t emulation;
  // The exact bytes expected on the line: the caller's own colour sequence, if the emulation has
  // one, then two line feeds and the text.
  std::string sent;
};

TEST_F(TimeLimitTest, ExpiryMessageGoesToBothSides) {
  const ExpiredCase cases[] = {
      {"AVATAR caller", false, 2, "\x16\x01\x0C\n\n\rYour time has expired here!\r\n"},
      {"ANSI caller", false, 1, "\x1B[1;31m\n\n\rYour time has expired here!\r\n"},
      {"plain caller", false, 0, "\n\n\rYour time has expired here!\r\n"},
      {"local mode sends nothing", true, 1, ""},
  };
  for (const ExpiredCase& c : cases) {
    SCOPED_TRACE(c.name);
    kittest::ResetKit(c.local, true);
    dropfile::Caller.Emulation = c.emulation;
    EXPECT_EQ(ExitCodeOf([] { door::TimeExpiredExit(); }), 4);
    EXPECT_EQ(Line.Sent, c.sent);
    // Two line feeds down from the top row, then the text in light red.
    EXPECT_EQ(kittest::RowText(3, 1, 27), "Your time has expired here!");
    for (int x = 1; x <= 27; ++x) EXPECT_EQ(kittest::CellAttr(x, 3), 0x0C) << "column " << x;
    EXPECT_EQ(kittest::RowText(1, 1, 27), std::string(27, ' '));
    // The closing carriage return and line feed take the cursor from the message on row 3 to the
    // start of row 4.
    EXPECT_EQ(platform::ConWhereY(), 4);
    EXPECT_EQ(platform::ConWhereX(), 1);
    EXPECT_EQ(dropfile::Caller.LocalMode, c.local);
  }
}

TEST_F(TimeLimitTest, ExpiryRunsTheExitSteps) {
  // Static so that the lambda can count without a capture. It is set to 0 separately because the
  // initialiser would not run again if the test were repeated in one process.
  static int ran;
  ran = 0;
  platform::ChainExitStep([] { ++ran; });
  EXPECT_EQ(ExitCodeOf([] { door::TimeExpiredExit(); }), 4);
  EXPECT_EQ(ran, 1);
}

TEST_F(TimeLimitTest, NoCarrierTellsOnlyTheSysop) {
  serial::Serial.ComPortNumber = 2;
  // Starts from another colour, so the 0x0E found below must have been set by the exit itself.
  platform::ConTextAttr(0x07);
  EXPECT_EQ(ExitCodeOf([] { door::NoCarrierExit(); }), 3);
  // The exit switches to local mode, which keeps its message off the dead line. The time expiry,
  // by contrast, leaves LocalMode as it was.
  EXPECT_TRUE(dropfile::Caller.LocalMode);
  EXPECT_EQ(Line.Writes, 0);
  EXPECT_EQ(Line.Sent, "");
  const std::string message = "No carrier detected on remote comport (2)..  Exiting..";
  EXPECT_EQ(kittest::RowText(1), std::string(80, ' '));
  EXPECT_EQ(kittest::RowText(2, 1, static_cast<int>(message.size())), message);
  for (int x = 1; x <= static_cast<int>(message.size()); ++x) EXPECT_EQ(kittest::CellAttr(x, 2), 0x0E);
  EXPECT_EQ(platform::ConWhereY(), 3);
  EXPECT_EQ(platform::ConWhereX(), 1);
}

TEST_F(TimeLimitTest, CarrierLossInDoorKeyPressedEndsWithThree) {
  serial::Serial.ComPortNumber = 1;
  // With an hour in hand, running out of time cannot be what ends the program, so the 3 comes from
  // the carrier.
  door::SetTimeLeft(3600);
  Line.Carrier = false;
  EXPECT_EQ(ExitCodeOf([] { door::DoorKeyPressed(); }), 3);
  EXPECT_EQ(Line.Sent, "");
  EXPECT_NE(kittest::RowText(2).find("comport (1)"), std::string::npos);
}

TEST_F(TimeLimitTest, DelayWaitsWithoutLookingAtKeysOrTime) {
  // No limit set: a time check would end the program. Keys wait on both sides.
  Line.Incoming = {'x'};
  platform::BiosKbdPush('k', 0x25);
  // Real time is measured here, as the scripted clock would show no progress during the delay.
  int64_t start = platform::MonotonicMillis();
  EXPECT_EQ(ExitCodeOf([] { door::DelaySeconds(1); }), -1);
  int64_t took = platform::MonotonicMillis() - start;
  EXPECT_GE(took, 1000);
  EXPECT_LT(took, 1500);
  EXPECT_EQ(Clock.Reads, 0);
  EXPECT_EQ(Line.AvailableChecks, 0);
  EXPECT_EQ(Line.Incoming.size(), 1u);
  EXPECT_FALSE(platform::BiosKbdEmpty());
}

// A line that gives no event for its carrier (a serial line's DCD) is looked at while the
// scene pauses: the carrier's end, before or during the pause, ends the call at once.
TEST_F(TimeLimitTest, DelayEndsAtOnceWhenTheCarrierGoes) {
  // Atomic because the drop thread writes it while the delay reads it, and static so that the
  // capture-free line callbacks can reach it.
  static std::atomic<bool> carrier{true};
  static const serial::ComBackend line = {
      [](const std::string&) {}, [] { return false; }, [] { return uint8_t{0}; },
      [] { return carrier.load(); }, [] {}, [] {},
  };
  // 0 has the carrier gone before the delay starts; 300 takes it away in the middle of the pause.
  for (int dropAfterMs : {0, 300}) {
    SCOPED_TRACE(dropAfterMs);
    kittest::ResetKit(false, true);
    // Must follow the reset, which installs the recording line again.
    serial::SetComBackend(&line);
    serial::Serial.ComPortNumber = 2;
    carrier = dropAfterMs > 0;
    std::thread drop([dropAfterMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(dropAfterMs));
      carrier = false;
    });
    int64_t start = platform::MonotonicMillis();
    EXPECT_EQ(ExitCodeOf([] { door::DelaySeconds(9); }), 3);
    int64_t took = platform::MonotonicMillis() - start;
    // The thread has to be joined before it leaves scope, since destroying a joinable std::thread
    // terminates the process.
    drop.join();
    EXPECT_GE(took, dropAfterMs);
    EXPECT_LT(took, dropAfterMs + 100);
    EXPECT_NE(kittest::RowText(2).find("comport (2)"), std::string::npos);
  }
  serial::SetComBackend(&kittest::kRecordingLine);
}

// In local play there is no carrier to look at.
TEST_F(TimeLimitTest, LocalDelayNeverLooksAtTheLine) {
  dropfile::Caller.LocalMode = true;
  Line.Carrier = false;
  // The carrier is down, so a look at it would end the program with 3 instead of returning.
  EXPECT_EQ(ExitCodeOf([] { door::DelaySeconds(1); }), -1);
  EXPECT_EQ(Line.CarrierChecks, 0);
}

TEST_F(TimeLimitTest, NoDelayForZeroOrLessSeconds) {
  // -70000 does not fit in 16 bits: cut to an unsigned word it would be 61072, a wait of many
  // hours instead of none.
  for (int32_t n : {0, -1, -70000}) {
    int64_t start = platform::MonotonicMillis();
    door::DelaySeconds(n);
    EXPECT_LT(platform::MonotonicMillis() - start, 50) << n;
  }
}

using TimeLimitDeathTest = TimeLimitTest;

// A line whose output shows on stderr, where the death test looks for it.
const serial::ComBackend kEchoingLine = {
    [](const std::string& text) { std::fprintf(stderr, "%s", text.c_str()); },
    [] { return false; },
    [] { return uint8_t{0}; },
    [] { return true; },
    [] {},
    [] {},
};

// The process itself ends with the code, through the real exit path.
TEST_F(TimeLimitDeathTest, ProcessEndsWithFourWhenTimeIsUp) {
  // The statement runs in a child process. No limit is set there, so the check expires at once,
  // and the echoing line puts the message on stderr for the pattern to match.
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook(nullptr);
        serial::SetComBackend(&kEchoingLine);
        dropfile::Caller.Emulation = 0;
        door::CheckTimeLeft();
      },
      ::testing::ExitedWithCode(4), "Your time has expired here!");
}

// A hang-up or termination signal during a scene's pause ends the process at once, through
// its exit steps: 3 for the hang-up, 0 for the termination request.
TEST_F(TimeLimitDeathTest, SignalDuringADelayEndsTheProcessAtOnce) {
  // This style runs the test binary anew for the child, which suits a statement that starts a
  // thread of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (auto [sig, code] : {std::pair{SIGHUP, 3}, std::pair{SIGTERM, 0}}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          platform::InstallTerminationSignals();
          platform::ChainExitStep([] { std::fprintf(stderr, "exit steps ran\n"); });
          platform::SetProcessExitHook([](int) {});
          const int64_t start = platform::MonotonicMillis();
          std::thread raise([sig = sig] {
            // Gives the nine-second delay time to begin, so the signal arrives in mid-pause. The
            // hook's 300 ms limit leaves 100 ms for the reaction.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(getpid(), sig);
          });
          raise.detach();
          static int64_t s_start;
          s_start = start;
          platform::SetProcessExitHook([](int c) {
            std::fprintf(stderr, "after %s\n", platform::MonotonicMillis() - s_start < 300 ? "under 300 ms" : "too long");
            std::fflush(stderr);
            // Leaves with the code the exit path passed in; a 99 would mean that the delay had
            // returned normally.
            std::_Exit(c);
          });
          door::DelaySeconds(9);
          std::_Exit(99);
        },
        ::testing::ExitedWithCode(code), "exit steps ran\n(.|\n)*after under 300 ms");
  }
}

TEST_F(TimeLimitDeathTest, ProcessEndsWithThreeWhenTheCarrierIsGone) {
  // An exit code of 99 would mean that DoorKeyPressed returned in spite of the lost carrier. The
  // empty pattern accepts whatever is on stderr.
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook(nullptr);
        door::SetTimeLeft(3600);
        Line.Carrier = false;
        door::DoorKeyPressed();
        std::exit(99);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
