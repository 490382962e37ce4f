// Where a line for the sysop goes: to stderr, but never into the caller's line (the FOSSIL's
// channel once chosen, or an opened serial device) and not where the console shows it.
#include "platform/sysopnote.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/uart.h"

namespace {

class SysopNoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    platform::FossilReset();
    ASSERT_EQ(pipe(pipe_), 0);
    saved_ = dup(STDERR_FILENO);
    ASSERT_GE(saved_, 0);
    ASSERT_EQ(dup2(pipe_[1], STDERR_FILENO), STDERR_FILENO);
  }
  void TearDown() override {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    platform::Fossil = platform::FossilState{};
    platform::Pc.Com[0].Fd = -1;
    platform::SetSysopNode(-1);
    for (int fd : pipe_) close(fd);
  }

  // What reached stderr so far.
  std::string Told() {
    std::string got;
    pollfd p{pipe_[0], POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      char buf[256];
      ssize_t n = read(pipe_[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // A channel record on descriptor fd, chosen or only the default one.
  void ChannelOn(int fd, bool isDefault) {
    platform::Fossil = platform::FossilState{};
    platform::Fossil.Resolved = true;
    platform::Fossil.Default = isDefault;
    platform::Fossil.Channel = platform::FossilChannel::Stdio;
    platform::Fossil.InFd = fd;
    platform::Fossil.OutFd = fd;
  }

  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

TEST_F(SysopNoteTest, StderrGetsTheLineUnlessItIsTheCallersLine) {
  const int other = open("/dev/null", O_WRONLY);
  ASSERT_GE(other, 0);
  struct Case {
    const char* name;
    int channelFd;   // -1: no channel
    bool isDefault;
    int uartFd;      // -1: no serial device open
    bool told;
  };
  const Case cases[] = {
      {"no channel chosen", -1, false, -1, true},
      {"the chosen channel is another file", other, false, -1, true},
      {"the chosen channel is stderr itself", pipe_[1], false, -1, false},
      // Until the call set-up settles it the default is only a guess: stdout may be the
      // sysop's terminal in a local run.
      {"the default channel is stderr", pipe_[1], true, -1, true},
      {"the serial device open is stderr", -1, false, pipe_[1], false},
      {"the serial device open is another file", -1, false, other, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.channelFd >= 0)
      ChannelOn(c.channelFd, c.isDefault);
    else
      platform::Fossil = platform::FossilState{};
    platform::Pc.Com[0].Fd = c.uartFd;
    platform::TellSysop("Unable to open /x!");
    EXPECT_EQ(Told(), c.told ? "gorbly: Unable to open /x!\n" : "");
  }
  close(other);
}

// A host that keeps one log for every node must be able to tell the nodes' lines apart.
TEST_F(SysopNoteTest, EveryLineNamesTheProgramAndOnceKnownTheNode) {
  struct Case {
    const char* name;
    int node;  // -1: not known yet
    const char* told;
  };
  const Case cases[] = {
      {"before the command line is read", -1, "gorbly: ERROR: Opening GORBLY.DAT\n"},
      {"node 3", 3, "gorbly[node 3]: ERROR: Opening GORBLY.DAT\n"},
      {"a local run's node 0", 0, "gorbly[node 0]: ERROR: Opening GORBLY.DAT\n"},
      {"a node number no host gives", -7, "gorbly: ERROR: Opening GORBLY.DAT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetSysopNode(c.node);
    platform::TellSysop("ERROR: Opening GORBLY.DAT");
    EXPECT_EQ(Told(), c.told);
  }
}

TEST_F(SysopNoteTest, SameOpenFileComparesWhatTheDescriptorsLeadTo) {
  const int copy = dup(pipe_[1]);
  const int other = open("/dev/null", O_WRONLY);
  EXPECT_TRUE(platform::SameOpenFile(pipe_[1], copy));
  EXPECT_TRUE(platform::SameOpenFile(pipe_[0], pipe_[1]));  // both ends are one pipe
  EXPECT_FALSE(platform::SameOpenFile(pipe_[1], other));
  EXPECT_FALSE(platform::SameOpenFile(pipe_[1], -1));
  close(copy);
  close(other);
}

// The line reaches both places: the console in the colour asked for (or the one in use),
// the cursor on the next row, and stderr.
TEST_F(SysopNoteTest, SysopLineGoesToTheConsoleAndToStderr) {
  struct Case {
    const char* name;
    int attr;  // -1: no colour given
    uint8_t before;
    uint8_t want;
  };
  const Case cases[] = {
      {"a colour given", 0x0C, 0x07, 0x0C},
      {"the colour in use", -1, 0x1E, 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ConClrScr();
    platform::ConTextAttr(c.before);
    if (c.attr >= 0)
      platform::SysopLine(static_cast<uint8_t>(c.attr), "Node down");
    else
      platform::SysopLine("Node down");
    for (size_t i = 0; i < 9; ++i) {
      EXPECT_EQ(platform::Console.Cells[2 * i], static_cast<uint8_t>("Node down"[i])) << i;
      EXPECT_EQ(platform::Console.Cells[2 * i + 1], c.want) << i;
    }
    EXPECT_EQ(platform::Console.CurY, 2);
    EXPECT_EQ(platform::Console.CurX, 1);
    EXPECT_NE(Told().find("Node down\n"), std::string::npos);
  }
}

}  // namespace
