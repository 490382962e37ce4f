// The FOSSIL on a telnet socket: the test holds the caller's end of a socket pair and sees
// the bytes on the wire; keys come out through the serial interface as the game reads them.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "door/core/door.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/serial/port.h"
#include "door/term/kit.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil.h"
#include "tests/unit/support/environment.h"
#include "util/text.h"

namespace {

using dropfile::Caller;

template <size_t N>
std::string B(const char (&s)[N]) {
  return std::string(s, N - 1);
}

class TelnetFossilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::InitCountryTable();
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    testsupport::UnsetEnv("GORBLY_FOSSIL");
    platform::FossilReset();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    serial::Serial = serial::SerialState{};
    serial::SetComBackend(nullptr);
    door::LinkCore();
    Caller = dropfile::CallerState{};
    Caller.LocalMode = false;
    Caller.DoorInfo.ComPort = 0;
    Caller.DoorInfo.BaudRate = 38400;
  }

  void TearDown() override {
    platform::FossilReset();
    testsupport::UnsetEnv("GORBLY_FOSSIL");
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    serial::Serial = serial::SerialState{};
    door::Door = door::DoorState{};
  }

  // Serves the door's end of the pair on the given channel and opens the line.
  void Open(platform::FossilChannel channel) {
    platform::FossilServe(channel, fds_[0]);
    door::Door = door::DoorState{};
    door::Door.UseFossil = serial::FossilDetect();
    ASSERT_TRUE(door::Door.UseFossil);
    serial::OpenComPort(Caller.DoorInfo);
  }

  // What the caller's end receives within ms, stopping once `want` bytes came.
  std::string ReadCaller(size_t want, int ms = 1000) {
    std::string got;
    int64_t end = platform::MonotonicMillis() + ms;
    while (got.size() < want) {
      int64_t left = end - platform::MonotonicMillis();
      if (left <= 0) break;
      pollfd p{fds_[1], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[65536];
      ssize_t n = read(fds_[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  void CallerSends(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Every key the door can read within ms of the last one.
  std::string Keys(int ms = 200) {
    std::string keys;
    int64_t end = platform::MonotonicMillis() + ms;
    while (platform::MonotonicMillis() < end) {
      if (serial::ComCharAvailable()) {
        keys.push_back(static_cast<char>(serial::ComReadChar()));
        end = platform::MonotonicMillis() + ms;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return keys;
  }

  int fds_[2] = {-1, -1};
};

TEST_F(TelnetFossilTest, PresenceOfTheTelnetSetting) {
  std::string open = "telnet:" + std::to_string(fds_[0]);
  struct Case {
    std::string setting;
    bool present;
  };
  const Case cases[] = {
      {open, true}, {"telnet:", false}, {"telnet:987", false}, {"telnet:x", false}, {"TELNET:3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    platform::FossilReset();
    testsupport::SetEnv("GORBLY_FOSSIL", c.setting.c_str());
    EXPECT_EQ(serial::FossilDetect(), c.present);
    EXPECT_EQ(platform::Fossil.Channel, c.present ? platform::FossilChannel::Telnet : platform::FossilChannel::None);
  }
}

TEST_F(TelnetFossilTest, DataFFhGoesOutDoubledOnTelnetOnly) {
  struct Case {
    const char* name;
    platform::FossilChannel channel;
    std::string out, wire;
  };
  const Case cases[] = {
      {"telnet doubles FFh", platform::FossilChannel::Telnet, B("a\xFF" "b"), B("a\xFF\xFF" "b")},
      {"telnet: two in a row", platform::FossilChannel::Telnet, B("\xFF\xFF"), B("\xFF\xFF\xFF\xFF")},
      {"telnet leaves the rest alone", platform::FossilChannel::Telnet, B("\r\n\x1B[0m\xFE\x00"),
       B("\r\n\x1B[0m\xFE\x00")},
      {"a plain descriptor sends FFh as it is", platform::FossilChannel::Descriptor, B("a\xFF" "b"), B("a\xFF" "b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.channel);
    serial::ComWrite(c.out);
    serial::ComFlushOutput();
    EXPECT_EQ(ReadCaller(c.wire.size()), c.wire);
    platform::FossilReset();
  }
}

TEST_F(TelnetFossilTest, AFullTransmitBufferNeverSplitsADoubledFFh) {
  Open(platform::FossilChannel::Telnet);
  // Several times the transmit buffer, so the pairs meet its end at every offset.
  std::string out;
  for (int i = 0; i < 9000; ++i) out += i % 3 == 0 ? "x" : "\xFF";
  std::string want;
  for (char ch : out) want += ch == 'x' ? std::string("x") : std::string(2, '\xFF');
  std::string got;
  std::thread caller([&] { got = ReadCaller(want.size(), 10000); });
  serial::ComWrite(out);
  serial::ComFlushOutput();
  caller.join();
  EXPECT_EQ(got, want);
}

TEST_F(TelnetFossilTest, NegotiationsNeverReachTheGameAsKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> sends;  // written one after another, with a pause between
    std::string keys;
  };
  const Case cases[] = {
      {"a client's negotiations alone give no key", {B("\xFF\xFD\x03\xFF\xFB\x18\xFF\xFB\x1F")}, ""},
      {"keys around negotiations", {B("y\xFF\xFD\x01" "n")}, "yn"},
      {"a window size report between keys", {B("a\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0" "b")}, "ab"},
      {"a negotiation split over two sends", {B("q\xFF"), B("\xFB"), B("\x01" "w")}, "qw"},
      {"a subnegotiation split over sends", {B("\xFF\xFA\x18\x00xt"), B("erm\xFF"), B("\xF0" "e")}, "e"},
      {"Enter from a telnet client is one CR", {"name\r\n"}, "name\r"},
      {"Enter as CR NUL is one CR", {B("name\r\x00")}, "name\r"},
      {"CR and its LF in separate sends", {"z\r", "\n"}, "z\r"},
      {"a caller's data FFh", {B("\xFF\xFF")}, B("\xFF")},
      {"interrupt, are-you-there and break give nothing", {B("\xFF\xF4\xFF\xF6\xFF\xF3")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(platform::FossilChannel::Telnet);
    for (const std::string& s : c.sends) {
      CallerSends(s);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The door looks in between, so each send arrives as a read of its own.
      serial::ComCharAvailable();
    }
    EXPECT_EQ(Keys(), c.keys);
    EXPECT_TRUE(serial::CarrierDetect());
    platform::FossilReset();
  }
}

TEST_F(TelnetFossilTest, PurgeKeepsTheProtocolState) {
  Open(platform::FossilChannel::Telnet);
  // A negotiation cut after its IAC WILL, then a purge; the option byte that follows must
  // still be taken for what it is, not for a key.
  CallerSends(B("k\xFF\xFB"));
  ASSERT_TRUE(Keys(100) == "k");
  serial::ComPurgeInput();
  CallerSends(B("\x01" "m"));
  EXPECT_EQ(Keys(), "m");
}

TEST_F(TelnetFossilTest, AClientWhoHangsUpMidNegotiationIsCarrierLoss) {
  Open(platform::FossilChannel::Telnet);
  CallerSends(B("\xFF\xFA\x18"));
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(Keys(100), "");
  EXPECT_FALSE(serial::CarrierDetect());
}

}  // namespace
