/*
 * Checks what DoorWrite sends to the caller, when it tests the carrier and how it cuts text into
 * writes. Byte-level cases come from output.test; the tests written here cover what a script
 * cannot state, such as process exit, elapsed time, write boundaries and interpreter state. They
 * drive DoorWrite or DoorPutChar after a terminal reset and then read the shared Recorder. Carrier
 * loss ends the process, so those tests run in a death-test child and report through stderr.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "door/dropfile/doorinfo.h"
#include "door/term/output.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "tests/unit/term/term_script.h"

namespace {

using termtest::Recorder;

class OutputScript : public ::testing::TestWithParam<termtest::ScriptCase> {};

TEST_P(OutputScript, Case) { termtest::RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Output, OutputScript, ::testing::ValuesIn(termtest::LoadScript("output.test")),
                         [](const auto& p) { return termtest::CaseTestName(p.param.Name); });

// Reports on stderr how many bytes the caller got before the program ended.
void ReportWrites() { std::fprintf(stderr, "sent=%zu\n", Recorder.Sent.size()); }

// The child of a death test: a clean remote caller and one exit step that reports.
void StartRemoteChild() {
  termtest::ResetTerminal();
  platform::Runtime = {};
  // The count is printed while the program is ending, which is the only way the parent process can
  // learn what the child's Recorder held.
  platform::ChainExitStep(ReportWrites);
}

TEST(OutputCarrier, LossIsNoticedAtTheFirstCharacter) {
  EXPECT_EXIT(
      {
        StartRemoteChild();
        Recorder.Carrier = false;
        term::DoorWrite("x");
      },
      ::testing::ExitedWithCode(3), "sent=0\n");
}

// The single true answer is used up by the first character. The next test comes 256 characters
// later, so the whole block of x goes out and y is the character that finds the line dead.
TEST(OutputCarrier, LossAfterTheFirstCharacterIsNoticedAtThe257th) {
  EXPECT_EXIT(
      {
        StartRemoteChild();
        Recorder.CarrierTrueLeft = 1;
        term::DoorWrite(std::string(256, 'x'));
        std::fprintf(stderr, "tests=%d\n", Recorder.CarrierTests);
        term::DoorPutChar('y');
      },
      // The sysop's line on stderr comes before the exit steps run.
      ::testing::ExitedWithCode(3),
      "tests=1\ngorbly: No carrier detected on remote comport \\(0\\)\\.\\.  Exiting\\.\\.\nsent=256\n");
}

// 255 x and the first code byte make 256, so the second byte of the colour code is the 257th and
// meets the failed test. The text before the code has been sent, but no part of the colour change.
TEST(OutputCarrier, LossIsNoticedInsideACode) {
  EXPECT_EXIT(
      {
        StartRemoteChild();
        Recorder.CarrierTrueLeft = 1;
        term::DoorWrite(std::string(255, 'x') + "\x16\x01\x0E");
      },
      ::testing::ExitedWithCode(3), "sent=255\n");
}

TEST(OutputCarrier, LocalModeNeverTestsIt) {
  termtest::ResetTerminal();
  dropfile::Caller.LocalMode = true;
  Recorder.Carrier = false;
  // 600 characters would pass the test points at 1, 257 and 513 if the caller were remote.
  term::DoorWrite(std::string(600, 'x'));
  EXPECT_EQ(Recorder.CarrierTests, 0);
  EXPECT_TRUE(Recorder.Writes.empty());
  EXPECT_EQ(term::Output.CarrierCheckCount, 0);
}

// Takes in all the time DoorWrite blocks, which is how the bell tests tell a sounded tone from a
// silent one.
long long MillisecondsFor(const std::string& text) {
  auto start = std::chrono::steady_clock::now();
  term::DoorWrite(text);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(OutputBell, LocalModeSoundsTheToneAndDrawsNothing) {
  termtest::ResetTerminal();
  dropfile::Caller.LocalMode = true;
  EXPECT_GE(MillisecondsFor("\x07"), 100);
  EXPECT_TRUE(Recorder.Writes.empty());
  EXPECT_EQ(termtest::ScreenText(1, 1, 1), " ");
  EXPECT_EQ(platform::ConWhereX(), 1);
}

TEST(OutputBell, RemoteBellIsSentWithoutALocalTone) {
  termtest::ResetTerminal();
  EXPECT_LT(MillisecondsFor("\x07"), 100);
  ASSERT_EQ(Recorder.Writes.size(), 1u);
  EXPECT_EQ(Recorder.Writes[0], "\x07");
  EXPECT_EQ(termtest::ScreenText(1, 1, 1), " ");
}

// The bytes of these cases are checked by the scripts; here, how few writes carry them: a
// text goes out in one write, cut only before a carrier test and around what sends itself.
TEST(OutputWrites, ATextGoesOutAsOneWrite) {
  // Tests fall on input characters 1, 257 and so on, counting code bytes too. In the case with 254
  // x, the last byte of the colour code is number 257, so the x go out before that test and the
  // finished colour leads the second write.
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> writes;
    int carrierTests;
  } kCases[] = {
      {"a line", "Hello, caller\r\n", {"Hello, caller\r\n"}, 1},
      {"a colour change", std::string(3, 'a') + "\x16\x01\x0E" + "bc", {"aaa\x1B[1;33mbc"}, 1},
      {"colour changes", "\x16\x01\x0E" "a\x16\x01\x0C" "b\x16\x01\x07" "c", {"\x1B[1;33ma\x1B[31mb\x1B[0mc"}, 1},
      {"a carrier test", std::string(300, 'x'), {std::string(256, 'x'), std::string(44, 'x')}, 2},
      {"a colour code across a carrier test", std::string(254, 'x') + "\x16\x01\x0E" + "ab",
       {std::string(254, 'x'), "\x1B[1;33mab"}, 2},
      {"a clear screen", "ab\x0C" "cd", {"ab", "\x1B[2J\x1B[H", "\x1B[0mcd"}, 1},
      {"a bell", "ab\x07" "cd", {"ab", "\x07", "cd"}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    termtest::ResetTerminal();
    term::DoorWrite(c.text);
    EXPECT_EQ(Recorder.Writes, c.writes);
    EXPECT_EQ(Recorder.CarrierTests, c.carrierTests);
  }
}

TEST(OutputState, RepeatAndCodesLeaveTheInterpreterOutside) {
  termtest::ResetTerminal();
  // Repeats a pattern of 3 bytes, itself a colour code, 2 times. The codes nested in the repeat
  // must also leave the depth at 0.
  term::DoorWrite(std::string("\x16\x19\x03\x16\x01\x0E\x02", 7));
  EXPECT_EQ(term::Output.Phase, term::OutputPhase::Ground);
  EXPECT_FALSE(term::Output.InSequence);
  EXPECT_TRUE(term::Output.SequenceBuffer.empty());
  EXPECT_EQ(term::Output.RepeatDepth, 0);
  // 0xFF asks for a pattern of 255 bytes. Of the 300 p, 255 fill the pattern, the next one is the
  // count and the last 44 are plain text.
  term::DoorWrite(std::string("\x16\x19\xFF", 3) + std::string(300, 'p'));
  EXPECT_EQ(term::Output.Phase, term::OutputPhase::Ground);
  term::DoorWrite("\x16\x19\x05");
  EXPECT_TRUE(term::Output.InSequence);
  EXPECT_EQ(term::Output.Phase, term::OutputPhase::Pattern);
  // The announced 5 pattern bytes plus the count byte that follows them.
  EXPECT_EQ(term::Output.BytesExpected, 6);
}

}  // namespace
