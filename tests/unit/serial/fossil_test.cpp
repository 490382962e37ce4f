// The FOSSIL driver over the platform's FOSSIL, with a socket pair standing in for the
// connection the BBS hands over: the test holds the caller's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/charset.h"
#include "door/serial/com.h"
#include "door/serial/port.h"
#include "door/term/kit.h"
#include "door/term/lineedit.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/idle.h"
#include "platform/runtime.h"
#include "tests/unit/support/environment.h"
#include "tests/unit/support/wait.h"
#include "util/text.h"

namespace {

using dropfile::Caller;
using serial::Serial;

using testsupport::SleepMs;
using testsupport::WaitFor;

class FossilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::InitCountryTable();
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    testsupport::UnsetEnv("GORBLY_FOSSIL");
    platform::FossilReset();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    platform::FossilServe(platform::FossilChannel::Descriptor, fds_[0]);
    door::Door = door::DoorState{};
    door::Door.UseFossil = serial::FossilDetect();
    Serial = serial::SerialState{};
    serial::SetComBackend(nullptr);
    door::LinkCore();
    Caller = dropfile::CallerState{};
    Caller.LocalMode = false;
    Caller.DoorInfo.ComPort = 1;
    Caller.DoorInfo.BaudRate = 38400;
  }

  void TearDown() override {
    platform::FossilReset();
    testsupport::UnsetEnv("GORBLY_FOSSIL");
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    Serial = serial::SerialState{};
    door::Door = door::DoorState{};
  }

  void CloseCaller() {
    close(fds_[1]);
    fds_[1] = -1;
  }

  // What the caller's end receives within ms; stops early once `want` bytes came or at end of file.
  std::string ReadCaller(size_t want, int ms = 1000, bool* eof = nullptr) {
    std::string got;
    int64_t end = platform::MonotonicMillis() + ms;
    while (got.size() < want) {
      int64_t left = end - platform::MonotonicMillis();
      if (left <= 0) break;
      pollfd p{fds_[1], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      ssize_t n = read(fds_[1], buf, sizeof buf);
      if (n <= 0) {
        if (eof) *eof = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // A pseudo-terminal: the caller's side (master) and the one the door is given (slave).
  static void OpenPty(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
  }

  void CallerTypes(const std::string& keys) {
    ASSERT_EQ(write(fds_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int fds_[2] = {-1, -1};
};

TEST_F(FossilTest, PresenceFollowsTheEnvironment) {
  int spare = dup(fds_[0]);
  int closed = dup(fds_[0]);
  close(closed);
  struct Case {
    const char* setting;  // nullptr: not set
    bool present;
    bool isDefault;     // standard input and output until the port is known
    std::string error;  // what the sysop is told when the line is opened
  };
  const std::string open = "fd:" + std::to_string(spare);
  const std::string gone = "fd:" + std::to_string(closed);
  const std::string unknown = " is not a caller's line (stdio, fd:N, telnet:N or none)";
  // Standard input and output are open in the test process, so the default answers.
  const Case cases[] = {
      {nullptr, true, true, ""},
      {"", true, true, ""},
      {"stdio", true, false, ""},
      {open.c_str(), true, false, ""},
      {"none", false, false, ""},
      {gone.c_str(), false, false, "GORBLY_FOSSIL=" + gone + ": descriptor " + std::to_string(closed) + " is not open"},
      {"telnet:987", false, false, "GORBLY_FOSSIL=telnet:987: descriptor 987 is not open"},
      {"fd:", false, false, "GORBLY_FOSSIL=fd:" + unknown},
      {"fd:3x", false, false, "GORBLY_FOSSIL=fd:3x" + unknown},
      {"fd:-1", false, false, "GORBLY_FOSSIL=fd:-1" + unknown},
      {"STDIO ", false, false, "GORBLY_FOSSIL=STDIO " + unknown},
      {"socket", false, false, "GORBLY_FOSSIL=socket" + unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    platform::FossilReset();
    if (c.setting)
      testsupport::SetEnv("GORBLY_FOSSIL", c.setting);
    else
      testsupport::UnsetEnv("GORBLY_FOSSIL");
    EXPECT_EQ(serial::FossilDetect(), c.present);
    EXPECT_EQ(platform::FossilIsDefault(), c.isDefault);
    EXPECT_EQ(platform::FossilSettingError(), c.error);
    // The presence test activates nothing.
    EXPECT_FALSE(platform::Fossil.Active);
  }
  close(spare);
}

TEST_F(FossilTest, AnyPortNumberIsServed) {
  for (int port : {1, 2, 4, 0}) {
    SCOPED_TRACE(port);
    EXPECT_TRUE(serial::ComPortExists(static_cast<uint16_t>(port)));
  }
  EXPECT_TRUE(platform::Fossil.Active);
  EXPECT_EQ(platform::Idle.CallerFd, fds_[0]);
}

TEST_F(FossilTest, SetLineRecordsThePortAndTheParameterByte) {
  serial::OpenComPort(Caller.DoorInfo);
  EXPECT_EQ(Serial.ComPortNumber, 1);
  EXPECT_EQ(Serial.FossilPort, 0);
  EXPECT_EQ(platform::Fossil.LineParams, 0x23);
  Caller.DoorInfo.ComPort = 0;
  serial::ComSetLine(0, 2400, 8, 'N', 1);
  EXPECT_EQ(Serial.FossilPort, 0xFFFF);
  EXPECT_EQ(platform::Fossil.LineParams, 0xA3);
}

TEST_F(FossilTest, OutputReachesTheCallerAndKeysComeIn) {
  serial::OpenComPort(Caller.DoorInfo);
  serial::ComWrite("Hello, caller\r\n");
  serial::ComFlushOutput();
  EXPECT_EQ(ReadCaller(15), "Hello, caller\r\n");
  EXPECT_FALSE(serial::ComCharAvailable());
  CallerTypes("q\x1B[A");
  ASSERT_TRUE(WaitFor([] { return serial::ComCharAvailable(); }));
  std::string got;
  while (got.size() < 4 && WaitFor([] { return serial::ComCharAvailable(); }))
    got.push_back(static_cast<char>(serial::ComReadChar()));
  EXPECT_EQ(got, "q\x1B[A");
  EXPECT_TRUE(serial::CarrierDetect());
}

// The texts of a screen wait in the queue until the program turns to waiting or sleeping,
// and then all go out.
TEST_F(FossilTest, QueuedOutputGoesOutWholeWhenTheProgramWaits) {
  struct Case {
    const char* what;
    void (*wait)();
  } cases[] = {
      {"a key wait that blocks", [] { for (int i = 0; i <= platform::kIdleSpinChecks; ++i) platform::IdleNoInput(1); }},
      {"a deliberate pause", [] { platform::IdleWait(1); }},
      {"a sleep", [] { platform::ConDelay(1); }},
      {"a receive with wait", [] { (void)serial::ComReadChar(); }},
      {"the flush", [] { serial::ComFlushOutput(); }},
  };
  serial::OpenComPort(Caller.DoorInfo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serial::ComWrite("Command");
    serial::ComWrite("> ");
    SleepMs(20);
    char buf[16];
    EXPECT_EQ(recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT), -1);  // nothing yet
    CallerTypes("k");  // lets the receive return
    c.wait();
    ASSERT_TRUE(WaitFor([&] {
      pollfd p{fds_[1], POLLIN, 0};
      return poll(&p, 1, 0) == 1;
    }));
    SleepMs(20);
    ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "Command> ");
    serial::ComPurgeInput();
  }
}

// A key wait blocks until the time limit can have been reached rather than in short
// slices, and still ends the call when the time is up: neither before it nor much after.
// A burst of keys is taken in by one read, and what the program answers to its keys goes
// out in one write once the burst has been used up, not in a segment per key.
TEST_F(FossilTest, ABurstIsReadAtOnceAndAnsweredInOneWrite) {
  serial::OpenComPort(Caller.DoorInfo);
  const std::string burst = "the quick brown fox";
  CallerTypes(burst);
  SleepMs(20);
  for (size_t i = 0; i < burst.size(); ++i) {
    ASSERT_TRUE(serial::ComCharAvailable());
    const uint8_t ch = serial::ComReadChar();
    EXPECT_EQ(ch, static_cast<uint8_t>(burst[i]));
    if (i == 0) {
      EXPECT_EQ(platform::Fossil.RxCount, burst.size() - 1);  // the rest came in the same read
    }
    EXPECT_EQ(serial::ComReadBurst(), serial::ComReadBurst());
    serial::ComWriteChar(ch);
    char buf[64];
    EXPECT_EQ(recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT), -1) << "echo " << i << " went out on its own";
  }
  const uint64_t first = serial::ComReadBurst();
  // The next look at the line finds it empty, and the wait that follows sends the answer.
  EXPECT_FALSE(serial::ComCharAvailable());
  for (int i = 0; i <= platform::kIdleSpinChecks; ++i) platform::IdleNoInput(1);
  char buf[64];
  ASSERT_TRUE(WaitFor([&] {
    pollfd p{fds_[1], POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }));
  SleepMs(20);
  const ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), burst);
  CallerTypes("x");
  ASSERT_TRUE(WaitFor([] { return serial::ComCharAvailable(); }));
  EXPECT_EQ(serial::ComReadChar(), 'x');
  EXPECT_NE(serial::ComReadBurst(), first);
}

// A block read hands over what the receive buffer holds, at most what the caller asks for,
// decoded on a UTF-8 line; what it leaves stays for the next read, still of the same burst.
TEST_F(FossilTest, ABlockReadTakesWhatTheBufferHolds) {
  struct Case {
    const char* what;
    bool utf8;
    std::string typed;
    size_t max;
    std::string first, second;  // the first read's characters, then the next read's
  } cases[] = {
      {"all of it", false, "hello", 64, "hello", ""},
      {"up to the room given", false, "abcdefgh", 3, "abc", "def"},
      {"raw bytes as they are", false, "\xE2\x96\x88x", 64, "\xE2\x96\x88x", ""},
      {"a UTF-8 caller's characters", true, "\xE2\x96\x88x\xC3\xA9", 64, "\xDBx\x82", ""},
      {"a character cut at the block's end waits", true, "ab\xE2\x96\x88", 3, "ab", "\xDB"},
  };
  serial::OpenComPort(Caller.DoorInfo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serial::Charset.Utf8 = c.utf8;
    CallerTypes(c.typed);
    SleepMs(20);
    platform::IdleNoInput(1);
    uint8_t buf[64];
    const size_t n = serial::ComReadAvailable(buf, c.max);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), c.first);
    const uint64_t burst = serial::ComReadBurst();
    const size_t m = serial::ComReadAvailable(buf, c.max);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), m), c.second);
    EXPECT_EQ(serial::ComReadBurst(), burst) << "the rest came in the same read";
    serial::ComPurgeInput();
  }
  serial::Charset = serial::CharsetState{};
}

// Keys come out of a long burst as they would one byte at a time, also where a sequence,
// a line end or a PC key is cut by the end of a block.
TEST_F(FossilTest, ALongBurstGivesTheSameKeys) {
  serial::OpenComPort(Caller.DoorInfo);
  door::SetTimeLeft(600);
  const std::string burst = std::string(62, 'a') + "\x1B[A" + std::string(60, 'b') + "\r\n" +
                            std::string(62, 'c') + std::string("\0H", 2) + "d\x7F";
  CallerTypes(burst);
  SleepMs(20);
  std::string keys, rests;
  for (int i = 0; i < 62 + 1 + 60 + 1 + 62 + 1 + 2; ++i) {
    keys.push_back(static_cast<char>(door::DoorReadKey()));
    rests += door::TakeKeySequenceRest();
  }
  EXPECT_EQ(keys, std::string(62, 'a') + "\x1B" + std::string(60, 'b') + "\r" + std::string(62, 'c') +
                      std::string(1, '\0') + "d\b");
  EXPECT_EQ(rests, "[AH");
  EXPECT_FALSE(door::DoorKeyPressed()) << "the LF after the CR is part of the Enter";
}

// Once a burst is read and the line found empty after it, the looks up to the next wait (the
// echo's carrier test, the next key check) read nothing: whatever comes meanwhile is found
// by the wait, which the next empty check leads to. A look that found nothing before any
// key keeps reading.
TEST_F(FossilTest, TheLooksAfterABurstReadNothingUntilTheNextWait) {
  serial::OpenComPort(Caller.DoorInfo);
  EXPECT_FALSE(serial::ComCharAvailable());
  CallerTypes("a");
  ASSERT_TRUE(WaitFor([] { return serial::ComCharAvailable(); }));
  EXPECT_EQ(serial::ComReadChar(), 'a');
  const uint64_t burst = serial::ComReadBurst();
  CallerTypes("b");
  SleepMs(20);
  EXPECT_TRUE(serial::CarrierDetect());
  EXPECT_FALSE(serial::ComCharAvailable());
  EXPECT_EQ(serial::ComReadBurst(), burst);
  platform::IdleNoInput(1);
  EXPECT_TRUE(serial::ComCharAvailable());
  EXPECT_EQ(serial::ComReadChar(), 'b');
  EXPECT_NE(serial::ComReadBurst(), burst);
}

// A key that ends a wait is taken in one read: the read leaves room, so the line needs no
// second look to be found empty, and a key typed after it waits for the next wait. A hang-up
// right behind the key is still seen at once, before the key is used.
TEST_F(FossilTest, AKeyThatEndsAWaitTakesOneReadAndAHangUpBehindItIsSeen) {
  struct Case {
    const char* what;
    bool hangsUp;
  } cases[] = {{"a key alone", false}, {"a key and the hang-up behind it", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    serial::OpenComPort(Caller.DoorInfo);
    EXPECT_FALSE(serial::ComCharAvailable());
    CallerTypes("a");
    if (c.hangsUp) CloseCaller();
    platform::IdleAwaitInput(1000);
    EXPECT_TRUE(serial::ComCharAvailable());
    EXPECT_EQ(serial::CarrierDetect(), !c.hangsUp);
    EXPECT_EQ(serial::ComReadChar(), 'a');
    if (c.hangsUp) continue;
    CallerTypes("b");
    SleepMs(20);
    EXPECT_FALSE(serial::ComCharAvailable()) << "the line was read again before the next wait";
    platform::IdleNoInput(1);
    EXPECT_TRUE(serial::ComCharAvailable());
    EXPECT_EQ(serial::ComReadChar(), 'b');
  }
}

// What was gathered for the caller goes out before a key wait does its other work, unless
// keys of the caller's are still to be taken in: their answers then go out together.
TEST_F(FossilTest, OutputGoesOutBeforeTheWaitUnlessKeysOfTheBurstWait) {
  serial::OpenComPort(Caller.DoorInfo);
  char buf[64];
  serial::ComWrite("screen");
  door::SendOutputBeforeWait();
  ASSERT_TRUE(WaitFor([&] {
    pollfd p{fds_[1], POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }));
  ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "screen");
  CallerTypes("ab");
  ASSERT_TRUE(WaitFor([] { return serial::ComCharAvailable(); }));
  EXPECT_EQ(serial::ComReadChar(), 'a');
  serial::ComWrite("a");
  door::SendOutputBeforeWait();
  SleepMs(20);
  EXPECT_EQ(recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT), -1) << "an answer went out with a key of the burst unread";
  EXPECT_EQ(serial::ComReadChar(), 'b');
  serial::ComWrite("b");
  door::SendOutputBeforeWait();
  ASSERT_TRUE(WaitFor([&] {
    pollfd p{fds_[1], POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }));
  n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "ab");
}

// A caller who pastes or floods more than a full field takes rings the bell once for each
// burst the keys arrive in; the field keeps what fits and Enter still ends it.
TEST_F(FossilTest, AFullFieldRingsOncePerBurst) {
  struct Case {
    const char* what;
    std::vector<std::string> bursts;
    std::string line;
    size_t bells;
  } cases[] = {
      {"one burst", {"abcdefghijkl\r"}, "Abcde", 1},
      {"two bursts", {"abcdefgh", "ijkl\r"}, "Abcde", 2},
      {"a fitting burst", {"abc\r"}, "Abc", 0},
  };
  serial::OpenComPort(Caller.DoorInfo);
  door::SetTimeLeft(600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string seen;
    std::thread caller([&] {
      for (const std::string& b : c.bursts) {
        CallerTypes(b);
        // The next burst only once the door has answered this one.
        seen += ReadCaller(1, 2000);
        SleepMs(30);
        seen += ReadCaller(4096, 30);
      }
    });
    const std::string line = term::DoorReadName(5, "");
    serial::ComFlushOutput();
    caller.join();
    seen += ReadCaller(4096, 100);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\x07'), static_cast<std::ptrdiff_t>(c.bells)) << seen;
  }
}

TEST_F(FossilTest, KeyWaitWithNoKeyEndsWhenTheTimeIsUp) {
  // The driver's thread runs: a forked child could inherit a lock it holds and hang at exit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  serial::OpenComPort(Caller.DoorInfo);
  const int64_t start = platform::MonotonicMillis();
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook(nullptr);
        door::SetTimeLeft(5);
        door::DoorReadKey();
      },
      ::testing::ExitedWithCode(4), "");
  const int64_t took = platform::MonotonicMillis() - start;
  EXPECT_GE(took, 3000);  // the limit moves in two-second steps
  EXPECT_LT(took, 8000);
}

TEST_F(FossilTest, FlushWaitsUntilEverythingIsSent) {
  serial::OpenComPort(Caller.DoorInfo);
  // More than the socket holds, so the transmitter has to wait for the slow caller.
  std::string big(200000, 'z');
  std::string got;
  std::thread caller([&] { got = ReadCaller(big.size(), 10000); });
  serial::ComWrite(big);
  serial::ComFlushOutput();
  EXPECT_EQ(platform::Fossil.TxCount, 0u);
  EXPECT_FALSE(platform::Fossil.TxWriting);
  caller.join();
  EXPECT_EQ(got.size(), big.size());
}

TEST_F(FossilTest, PurgeDropsWhatWaits) {
  serial::OpenComPort(Caller.DoorInfo);
  CallerTypes("typed too early");
  ASSERT_TRUE(WaitFor([] { return serial::ComCharAvailable(); }));
  SleepMs(20);
  serial::ComPurgeInput();
  EXPECT_FALSE(serial::ComCharAvailable());
  CallerTypes("y");
  ASSERT_TRUE(WaitFor([] { return serial::ComCharAvailable(); }));
  EXPECT_EQ(serial::ComReadChar(), 'y');
}

TEST_F(FossilTest, ClosingTheConnectionIsCarrierLoss) {
  serial::OpenComPort(Caller.DoorInfo);
  EXPECT_TRUE(serial::CarrierDetect());
  CallerTypes("x");
  CloseCaller();
  // What came before the hang-up is still there to read, but the carrier is gone.
  EXPECT_FALSE(serial::CarrierDetect());
  EXPECT_EQ(serial::ComReadChar(), 'x');
  EXPECT_EQ(serial::ComReadChar(), 0);
}

TEST_F(FossilTest, ResetConnectionIsCarrierLoss) {
  serial::OpenComPort(Caller.DoorInfo);
  // A caller's end closed with unread data makes the door's next read fail with a reset.
  CallerTypes("x");
  serial::ComWrite("unread by the caller");
  serial::ComFlushOutput();
  linger l{1, 0};
  setsockopt(fds_[1], SOL_SOCKET, SO_LINGER, &l, sizeof l);
  CloseCaller();
  EXPECT_FALSE(serial::CarrierDetect());
}

TEST_F(FossilTest, WritingToACallerWhoHasGoneIsCarrierLossNotACrash) {
  serial::OpenComPort(Caller.DoorInfo);
  CloseCaller();
  serial::ComWrite(std::string(100000, 'w'));
  serial::ComFlushOutput();
  EXPECT_FALSE(serial::CarrierDetect());
}

TEST_F(FossilTest, WritingToAClosedPipeIsCarrierLossNotSigpipe) {
  serial::OpenComPort(Caller.DoorInfo);
  // The output side is a pipe whose reader has gone: write() gives EPIPE, never SIGPIPE.
  platform::FossilReset();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  platform::FossilServe(platform::FossilChannel::Descriptor, fds_[0]);
  platform::Fossil.OutFd = pipeFds[1];
  platform::Fossil.OutIsSocket = false;
  serial::OpenComPort(Caller.DoorInfo);
  close(pipeFds[0]);
  serial::ComWrite("anyone there?");
  serial::ComFlushOutput();
  EXPECT_TRUE(WaitFor([] { return !serial::CarrierDetect(); }));
  platform::FossilReset();
  close(pipeFds[1]);
}

TEST_F(FossilTest, HangUpDropsTheConnectionAndSendsNothing) {
  serial::OpenComPort(Caller.DoorInfo);
  int64_t start = platform::MonotonicMillis();
  serial::HangUp();
  int64_t took = platform::MonotonicMillis() - start;
  // DTR down 150 ms, up, 1000 ms for the modem; the carrier is then gone, so no "+++".
  EXPECT_GE(took, serial::kFossilDtrDropMs + serial::kFossilDtrSettleMs);
  EXPECT_LT(took, serial::kFossilDtrDropMs + serial::kFossilDtrSettleMs + 500);
  bool eof = false;
  EXPECT_EQ(ReadCaller(1, 500, &eof), "");
  EXPECT_TRUE(eof);
  EXPECT_FALSE(serial::CarrierDetect());
}

TEST_F(FossilTest, HangUpWithoutAnOpenLineDoesNothing) {
  int64_t start = platform::MonotonicMillis();
  serial::HangUp();
  EXPECT_LT(platform::MonotonicMillis() - start, 100);
  EXPECT_TRUE(serial::CarrierDetect());
}

TEST_F(FossilTest, DoorExitFlushesTheTransmitBuffer) {
  serial::OpenComPort(Caller.DoorInfo);
  std::string farewell(100000, 'b');
  std::string got;
  std::thread caller([&] { got = ReadCaller(farewell.size(), 10000); });
  serial::ComWrite(farewell);
  door::DoorExit();
  EXPECT_EQ(platform::Fossil.TxCount, 0u);
  EXPECT_FALSE(platform::Fossil.TxWriting);
  caller.join();
  EXPECT_EQ(got.size(), farewell.size());
  platform::Runtime = platform::RuntimeState{};
}

TEST_F(FossilTest, TerminalChannelIsRawWhileInUseAndRestoredAfter) {
  int master = -1, slave = -1;
  ASSERT_NO_FATAL_FAILURE(OpenPty(master, slave));
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);

  platform::FossilServe(platform::FossilChannel::Descriptor, slave);
  door::Door.UseFossil = serial::FossilDetect();
  serial::OpenComPort(Caller.DoorInfo);
  // A caller on a terminal that is not the program's own keeps the local console.
  EXPECT_FALSE(platform::FossilUsesConsoleTerminal());
  termios during{};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(during.c_oflag & OPOST);
  EXPECT_FALSE(during.c_iflag & ICRNL);

  // Keys arrive unchanged and are not echoed.
  ASSERT_EQ(write(master, "a\r", 2), 2);
  ASSERT_TRUE(WaitFor([] { return serial::ComCharAvailable(); }));
  EXPECT_EQ(serial::ComReadChar(), 'a');
  ASSERT_TRUE(WaitFor([] { return serial::ComCharAvailable(); }));
  EXPECT_EQ(serial::ComReadChar(), '\r');
  serial::ComWrite("\r\n");
  serial::ComFlushOutput();
  char buf[16];
  pollfd p{master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_EQ(read(master, buf, sizeof buf), 2);

  platform::FossilReset();
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  // The other side closing is carrier loss.
  platform::FossilServe(platform::FossilChannel::Descriptor, slave);
  serial::OpenComPort(Caller.DoorInfo);
  close(master);
  EXPECT_FALSE(serial::CarrierDetect());
  platform::FossilReset();
  close(slave);
}

// On a terminal the program writes from its own flow through a descriptor of its own that
// does not block, and the transmitter sends only what the terminal could not take: a slow
// caller gets every screen whole and in order, and the terminal handed over keeps blocking
// for the host.
TEST_F(FossilTest, ScreensToASlowTerminalArriveWholeAndInOrder) {
  int master = -1, slave = -1;
  ASSERT_NO_FATAL_FAILURE(OpenPty(master, slave));
  platform::FossilServe(platform::FossilChannel::Descriptor, slave);
  door::Door.UseFossil = serial::FossilDetect();
  serial::OpenComPort(Caller.DoorInfo);
  ASSERT_GE(platform::Fossil.OutNowFd, 0);
  std::string screens;
  for (int i = 0; screens.size() < 300000; ++i) screens += "screen " + std::to_string(i) + "\r\n";
  std::string got;
  std::thread caller([&] {
    char buf[512];
    while (got.size() < screens.size()) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      if (got.size() % 8 == 0) SleepMs(1);  // slower than the program writes
    }
  });
  // Each piece goes out as a screen does before the program waits for a key.
  for (size_t at = 0; at < screens.size(); at += 999) {
    serial::ComWrite(screens.substr(at, 999));
    platform::FossilPushOutput();
  }
  serial::ComFlushOutput();
  caller.join();
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(got.size(), screens.size());
  EXPECT_TRUE(got == screens);
  platform::FossilReset();
  EXPECT_EQ(platform::Fossil.OutNowFd, -1);
  close(slave);
  close(master);
}

class FossilDeathTest : public FossilTest {};

TEST_F(FossilDeathTest, CallerGoneRightAfterOpeningEndsWithCodeThree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CloseCaller();
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook([](int code) {
          const uint8_t* cells = platform::Console.Cells;
          std::string screen;
          for (int i = 0; i < 80 * 3; ++i) screen.push_back(static_cast<char>(cells[i * 2]));
          std::fprintf(stderr, "%s\n", screen.c_str());
          std::_Exit(code);
        });
        serial::OpenComPort(Caller.DoorInfo);
      },
      ::testing::ExitedWithCode(3), "No carrier detected on remote comport \\(1\\)");
}

TEST_F(FossilDeathTest, SysopHangUpEndsWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        serial::OpenComPort(Caller.DoorInfo);
        platform::SetProcessExitHook([](int code) {
          std::fprintf(stderr, "local %d carrier %d\n", Caller.LocalMode ? 1 : 0, serial::CarrierDetect() ? 1 : 0);
          std::_Exit(code);
        });
        serial::SysopHangUp();
      },
      ::testing::ExitedWithCode(0), "local 1 carrier 0");
}

}  // namespace
