// DOOR.SYS line 1 as Linux BBSes write it: COM0:STDIO and COM0:SOCKET n name the caller's
// connection, and a caller on the program's own terminal takes the console away.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "door/core/door.h"
#include "door/dropfile/dropfiles.h"
#include "door/serial/com.h"
#include "platform/bios.h"
#include "platform/fossil.h"
#include "tests/unit/dropfile/dropfile_helpers.h"
#include "tests/unit/support/environment.h"

namespace {

using namespace dropfiletest;
using platform::FossilChannel;

class DoorSysLineOneTest : public DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    // Standard input and output must be open for the FOSSIL to serve them.
    for (int fd : {0, 1}) {
      if (fcntl(fd, F_GETFD) == -1) {
        ASSERT_EQ(open("/dev/null", O_RDWR), fd);
      }
    }
    testsupport::UnsetEnv("GORBLY_FOSSIL");
    platform::FossilReset();
    door::Door = door::DoorState{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sock_), 0);
  }
  void TearDown() override {
    platform::FossilReset();
    door::Door = door::DoorState{};
    for (int fd : sock_) close(fd);
    DropFileTest::TearDown();
  }

  std::string WriteDoorSys(const std::string& line1) {
    auto lines = FixtureLines("DOOR.SYS");
    lines[0] = line1;
    return WriteLines("DOOR.SYS", lines);
  }

  int sock_[2] = {-1, -1};
};

TEST_F(DoorSysLineOneTest, FormsOfLineOne) {
  const std::string fd = std::to_string(sock_[0]);
  struct Case {
    std::string line1;
    bool local;
    int16_t comPort;
    bool served;  // the drop file chose the FOSSIL's channel
    FossilChannel channel;
    int inFd;
    bool useFossil;
  };
  const Case cases[] = {
      {"COM0:STDIO", false, 0, true, FossilChannel::Stdio, 0, true},
      {"com0:stdio", false, 0, true, FossilChannel::Stdio, 0, true},
      {"COM0:STDIO   ", false, 0, true, FossilChannel::Stdio, 0, true},
      {"COM0:SOCKET" + fd, false, 0, true, FossilChannel::Descriptor, sock_[0], true},
      {"COM0:SOCKET " + fd, false, 0, true, FossilChannel::Descriptor, sock_[0], true},
      {"Com0:Socket   " + fd + "  ", false, 0, true, FossilChannel::Descriptor, sock_[0], true},
      // A socket line whose number is no open descriptor stays remote and has no line: the
      // port opening then fails instead of a local run starting.
      {"COM0:SOCKET", false, 0, true, FossilChannel::None, -1, false},
      {"COM0:SOCKETX", false, 0, true, FossilChannel::None, -1, false},
      {"COM0:SOCKET -1", false, 0, true, FossilChannel::None, -1, false},
      {"COM0:SOCKET 987654", false, 0, true, FossilChannel::None, -1, false},
      {"COM0:SOCKET " + fd + "x", false, 0, true, FossilChannel::None, -1, false},
      // Every other line 1 is the port, as it always was.
      {"COM0:", true, 0, false, FossilChannel::None, -1, false},
      {"COM0:STDIOX", true, 0, false, FossilChannel::None, -1, false},
      {"COM0:STD IO", true, 0, false, FossilChannel::None, -1, false},
      {" COM0:STDIO", true, 0, false, FossilChannel::None, -1, false},
      {"COM0 STDIO", true, 0, false, FossilChannel::None, -1, false},
      {"COM1:", false, 1, false, FossilChannel::None, -1, false},
      {"COM1:STDIO", false, 1, false, FossilChannel::None, -1, false},
      {"COM2:SOCKET " + fd, false, 2, false, FossilChannel::None, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    platform::FossilReset();
    door::Door = door::DoorState{};
    std::string path = WriteDoorSys(c.line1);
    StartFromBefore();
    dropfile::ReadDoorSys(path, dropfile::Caller.DoorInfo);
    EXPECT_EQ(dropfile::Caller.LocalMode, c.local);
    EXPECT_EQ(dropfile::Caller.DoorInfo.ComPort, c.comPort);
    EXPECT_EQ(platform::Fossil.Resolved, c.served);
    EXPECT_EQ(platform::Fossil.Channel, c.channel);
    if (c.channel != FossilChannel::None) {
      EXPECT_EQ(platform::Fossil.InFd, c.inFd);
    }
    EXPECT_EQ(door::Door.UseFossil, c.useFossil);
    EXPECT_FALSE(platform::Fossil.Active);
    // The rest of the file is read as before.
    EXPECT_EQ(dropfile::Caller.DoorInfo.UserName, "John Smith");
    EXPECT_EQ(dropfile::Caller.DoorInfo.Node, 3);
    EXPECT_EQ(LimitFromNoon(), 2700);
  }
}

TEST_F(DoorSysLineOneTest, ANamedConnectionReplacesTheOneFromTheEnvironment) {
  const std::string other = "fd:" + std::to_string(sock_[1]);
  testsupport::SetEnv("GORBLY_FOSSIL", other.c_str());
  door::Door.UseFossil = serial::FossilDetect();
  ASSERT_TRUE(door::Door.UseFossil);
  StartFromBefore();
  dropfile::ReadDoorSys(WriteDoorSys("COM0:SOCKET " + std::to_string(sock_[0])), dropfile::Caller.DoorInfo);
  EXPECT_EQ(platform::Fossil.InFd, sock_[0]);
  EXPECT_TRUE(door::Door.UseFossil);
  // A plain port line leaves the environment's channel alone.
  platform::FossilReset();
  door::Door.UseFossil = serial::FossilDetect();
  dropfile::ReadDoorSys(WriteDoorSys("COM1:"), dropfile::Caller.DoorInfo);
  EXPECT_EQ(platform::Fossil.InFd, sock_[1]);
  EXPECT_TRUE(door::Door.UseFossil);
  testsupport::UnsetEnv("GORBLY_FOSSIL");
}

// ---- the program's own terminal ---------------------------------------------------------

// Lets the bytes written to the terminal side arrive.
void Settle(int fd) {
  pollfd p{fd, POLLIN, 0};
  poll(&p, 1, 200);
  usleep(20000);
}

// Everything the terminal side of a pseudo-terminal has received by now.
std::string Drain(int master) {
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

// The child's side: the program runs on a pseudo-terminal with its console drawn there; a
// sysop key typed on it is waiting when the drop file is read. Reports what became of the
// console and of the key, and how much the terminal received while the file was read.
void ReadOnOwnTerminal(const std::string& line1, const std::string& dir) {
  int master = -1, slave = -1, other = -1, otherSlave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::_Exit(90);
  if (openpty(&other, &otherSlave, nullptr, nullptr, nullptr) != 0) std::_Exit(90);
  dup2(slave, 0);
  dup2(slave, 1);
  testsupport::SetEnv("TERM", "xterm-256color");
  testsupport::UnsetEnv("GORBLY_FOSSIL");
  platform::FossilReset();
  platform::ConsoleInit(platform::ConsoleMode::Auto);
  if (platform::ConsoleIsHeadless()) std::_Exit(91);
  door::Door = door::DoorState{};
  if (write(master, "\x1bOP", 3) != 3) std::_Exit(92);
  Settle(0);
  bool keyBefore = platform::ConKeyPressed();

  std::string text = line1;
  size_t at = text.find("<other>");
  if (at != std::string::npos) text.replace(at, 7, std::to_string(otherSlave));
  auto lines = FixtureLines("DOOR.SYS");
  lines[0] = text;
  std::string path = dir + "/DOOR.SYS";
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  StartFromBefore();
  Drain(master);
  dropfile::ReadDoorSys(path, dropfile::Caller.DoorInfo);
  const std::string drawn = Drain(master);

  if (write(master, "\x1bOQ", 3) != 3) std::_Exit(92);
  Settle(0);
  bool keyAfter = platform::ConKeyPressed();
  termios modes{};
  tcgetattr(0, &modes);
  std::fprintf(stderr, "headless=%d inputfd=%d key=%d%d raw=%d fossil=%d local=%d sent=%zu\n",
               platform::ConsoleIsHeadless() ? 1 : 0, platform::ConInputFd(), keyBefore ? 1 : 0, keyAfter ? 1 : 0,
               (modes.c_lflag & ICANON) ? 0 : 1, door::Door.UseFossil ? 1 : 0, dropfile::Caller.LocalMode ? 1 : 0,
               drawn.size());
  std::fflush(stderr);
  std::_Exit(0);
}

using DoorSysLineOneDeathTest = DoorSysLineOneTest;

TEST_F(DoorSysLineOneDeathTest, CallerOnTheProgramsTerminalTakesTheConsoleAway) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* line1;
    const char* report;
  };
  // key=11: the sysop key typed before and after is there to read; 10: the one typed before
  // is dropped and the one after never reaches the console. sent=0: reading the file sent
  // nothing to the terminal (the console lets go of it without a word).
  const Case cases[] = {
      {"COM0:STDIO", "headless=1 inputfd=-1 key=10 raw=0 fossil=1 local=0 sent=0"},
      {"COM0:SOCKET 0", "headless=1 inputfd=-1 key=10 raw=0 fossil=1 local=0 sent=0"},
      {"COM0:SOCKET1", "headless=1 inputfd=-1 key=10 raw=0 fossil=1 local=0 sent=0"},
      // A caller on another terminal: the console stays the sysop's.
      {"COM0:SOCKET <other>", "headless=0 inputfd=0 key=11 raw=1 fossil=1 local=0 sent=0"},
      // The sysop's own local run: the console and its keys are the sysop's.
      {"COM0:", "headless=0 inputfd=0 key=11 raw=1 fossil=0 local=1 sent=0"},
      {"COM1:", "headless=0 inputfd=0 key=11 raw=1 fossil=0 local=0 sent=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    EXPECT_EXIT(ReadOnOwnTerminal(c.line1, dir_.string()), ::testing::ExitedWithCode(0), c.report);
  }
}

}  // namespace
