// Giving the sysop's terminal up without a word: when the caller turns out to be on it,
// the console lets go of it, sends nothing more and reads no key from it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/console_tty.h"
#include "tests/unit/support/environment.h"

namespace {

namespace tty = platform::tty;

class ConsoleReleaseTest : public ::testing::Test {
 protected:
  int master = -1, slave = -1;
  termios before{};

  void SetUp() override {
    testsupport::SetEnv("TERM", "xterm-256color");
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    platform::Bios = platform::BiosDataArea{};
    tty::Tty() = tty::TtyState{};
  }
  void TearDown() override {
    tty::Release();
    tty::Tty() = tty::TtyState{};
    platform::Bios = platform::BiosDataArea{};
    close(master);
    close(slave);
  }

  // What the terminal side has received so far.
  std::string Received() {
    std::string got;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) break;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave, POLLIN, 0};
    poll(&p, 1, 1000);
  }
};

TEST_F(ConsoleReleaseTest, ReleaseGivesTheModesBackAndSendsNothing) {
  struct sigaction oldSegv{};
  sigaction(SIGSEGV, nullptr, &oldSegv);
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  termios raw{};
  tcgetattr(slave, &raw);
  ASSERT_EQ(raw.c_lflag & ICANON, 0u);
  // A function key half decoded, another one waiting in the decoder's queue.
  Type("\x1bOP\x1b[");
  tty::PumpInput();
  ASSERT_FALSE(platform::BiosKbdEmpty());
  Received();

  tty::Release();
  EXPECT_EQ(Received(), "");
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(0, std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc));
  EXPECT_FALSE(tty::Tty().IsOpen);
  EXPECT_EQ(tty::InputFd(), -1);
  EXPECT_EQ(platform::ConsoleKeysDeadline(tty::Tty().Keys), -1);
  EXPECT_TRUE(tty::Tty().Pending.empty());
  struct sigaction nowSegv{};
  sigaction(SIGSEGV, nullptr, &nowSegv);
  EXPECT_EQ(nowSegv.sa_handler, oldSegv.sa_handler);

  // Keys typed afterwards stay on the terminal for whoever reads it now.
  // (The terminal is back in line mode, so they come as a line.)
  platform::Bios = platform::BiosDataArea{};
  Type("\x1bOQ\n");
  tty::PumpInput();
  EXPECT_TRUE(platform::BiosKbdEmpty());
  char buf[8];
  EXPECT_EQ(read(slave, buf, sizeof buf), 4);
  Received();  // the terminal's own echo
  // A second release does nothing.
  tty::Release();
  EXPECT_EQ(Received(), "");
}

TEST_F(ConsoleReleaseTest, DetachingAHeadlessConsoleOnlyDropsItsKeys) {
  platform::ConsoleInit(platform::ConsoleMode::Headless);
  platform::BiosKbdPush(0, 0x3B);
  ASSERT_TRUE(platform::ConKeyPressed());
  platform::ConsoleDetach();
  EXPECT_TRUE(platform::ConsoleIsHeadless());
  EXPECT_FALSE(platform::ConKeyPressed());
  EXPECT_EQ(platform::ConInputFd(), -1);
  // The model goes on working.
  platform::ConWriteText("still here");
  EXPECT_EQ(platform::Console.Cells[0], 's');
}

}  // namespace
