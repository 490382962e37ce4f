// The own UART driver on the modelled 8250 and 8259, with a pseudo-terminal standing in
// for the serial device: the test holds the other side, as the caller's modem would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "door/core/door.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/serial/port.h"
#include "door/serial/uart_driver.h"
#include "door/term/kit.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/runtime.h"
#include "platform/uart.h"
#include "tests/unit/support/environment.h"
#include "tests/unit/support/wait.h"
#include "util/text.h"

namespace {

using dropfile::Caller;
using serial::Serial;

using testsupport::SleepMs;
using testsupport::WaitFor;

// Empty on purpose: only its address counts. Tests install it as an interrupt vector and later
// compare GetIntVec with it, to tell a restored vector from a cleared or replaced one.
void Handler0C() {}

// SetUp ties COM1 to the slave side of a fresh pseudo-terminal but leaves the port closed, so each
// test chooses when to open it and can also check the closed state. Tests act as the caller
// through master_, and the driver works on the slave side through the modelled chip.
class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::InitCountryTable();
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    platform::UartModelReset();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ptsname(master_);
    // Needs slave_ to be filled in already, because it puts that path into the environment. The
    // path in turn is usable only after grantpt and unlockpt.
    UseDeviceFor(1);
    door::Door = door::DoorState{};
    serial::SetComBackend(nullptr);
    door::LinkCore();
    Caller = dropfile::CallerState{};
    Caller.LocalMode = false;
    Caller.DoorInfo.ComPort = 1;
    Caller.DoorInfo.BaudRate = 38400;
  }

  void TearDown() override {
    platform::UartModelReset();
    platform::SetCallerInputFd(-1);
    // GoogleTest runs TearDown even when SetUp failed, so master_ may still be -1. Tests that
    // close the master themselves set it back to -1, which avoids closing the same number twice.
    if (master_ >= 0) close(master_);
    for (int port = 1; port <= 4; ++port) testsupport::UnsetEnv(("GORBLY_COM" + std::to_string(port)).c_str());
    platform::Bios = platform::BiosDataArea{};
    Serial = serial::SerialState{};
  }

  // The pseudo-terminal is the device of this port; the other ports have no device.
  void UseDeviceFor(int port) {
    // All four variables are written each time, so a port chosen by an earlier call does not keep
    // its device. The probe and the fresh serial state come after them, in that order.
    for (int p = 1; p <= 4; ++p) {
      std::string name = "GORBLY_COM" + std::to_string(p);
      testsupport::SetEnv(name.c_str(), p == port ? slave_.c_str() : "/nonexistent/gorbly-serial-device");
    }
    platform::UartProbePorts();
    Serial = serial::SerialState{};
    serial::SerialInitState();
  }

  // What the caller's side receives within ms, stopping early once `want` bytes came.
  std::string ReadCaller(size_t want, int ms = 1000) {
    std::string got;
    int64_t end = platform::MonotonicMillis() + ms;
    // The deadline covers the whole call, not each read. One read may bring more than `want`
    // bytes, so surplus output shows up in the comparison. With want 1 and a short ms, an empty
    // result proves that nothing was sent.
    while (got.size() < want) {
      int64_t left = end - platform::MonotonicMillis();
      if (left <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  void CallerTypes(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  std::string ReadRing(size_t n) {
    std::string got;
    // Each byte gets up to a second of its own. On a timeout the string comes back short, so the
    // caller's comparison fails instead of the test hanging.
    while (got.size() < n && WaitFor([] { return serial::ComCharAvailable(); }, 1000))
      got.push_back(static_cast<char>(serial::ComReadChar()));
    return got;
  }

  int master_ = -1;
  std::string slave_;
};

TEST_F(UartTest, OutputReachesTheCallerAndKeysComeIn) {
  serial::OpenComPort(Caller.DoorInfo);
  EXPECT_EQ(Serial.UartBase, 0x3F8);
  EXPECT_EQ(Serial.ComPortNumber, 1);
  EXPECT_TRUE(serial::CarrierDetect());
  serial::ComWrite("Hello, caller\r\n");
  // 15 is 13 characters of text plus CR and LF. Output processing on the line would turn LF into
  // CR LF and break the match.
  EXPECT_EQ(ReadCaller(15), "Hello, caller\r\n");

  // The line is raw: nothing typed is echoed back, CR stays CR.
  CallerTypes("ab\r\x1B[A");
  EXPECT_EQ(ReadRing(6), "ab\r\x1B[A");
  EXPECT_FALSE(serial::ComCharAvailable());
  EXPECT_EQ(ReadCaller(1, 100), "");
}

TEST_F(UartTest, WaitsForKeysWakeOnTheInterrupt) {
  serial::OpenComPort(Caller.DoorInfo);
  int wake = platform::InterruptWakeFd();
  EXPECT_EQ(platform::Idle.CallerFd, wake);
  EXPECT_FALSE(serial::ComCharAvailable());
  pollfd p{wake, POLLIN, 0};
  // A zero timeout only looks at the descriptor: nothing may be pending before the key, or the
  // later wake-up would prove nothing.
  EXPECT_EQ(poll(&p, 1, 0), 0);
  CallerTypes("k");
  EXPECT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_TRUE(serial::ComCharAvailable());
  EXPECT_EQ(serial::ComReadChar(), 'k');
  // Finding the ring empty rearms the wake signal.
  EXPECT_FALSE(serial::ComCharAvailable());
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST_F(UartTest, RingHolds2047AndGivesUpTheRest) {
  serial::OpenComPort(Caller.DoorInfo);
  std::string sent;
  // The characters run from '!' to 'z', all printable, and repeat every 90, so a lost or shifted
  // stretch shows in the comparison.
  for (int i = 0; i < 2100; ++i) sent.push_back(static_cast<char>('!' + i % 90));
  uint32_t before = platform::InterruptsDelivered();
  CallerTypes(sent);
  // Waits on the interrupt count, not on the ring, because characters that no longer fit still
  // raise an interrupt. The unsigned difference stays right even if the counter wraps.
  ASSERT_TRUE(WaitFor([&] { return platform::InterruptsDelivered() - before >= 2100; }, 5000));
  std::string got;
  while (serial::ComCharAvailable()) got.push_back(static_cast<char>(serial::ComReadChar()));
  EXPECT_EQ(got.size(), 2047u);
  // The ring keeps the oldest characters: of 2100 sent, the last 53 are dropped and nothing
  // already stored is overwritten.
  EXPECT_EQ(got, sent.substr(0, 2047));
  // With room again, the next character is stored.
  CallerTypes("Z");
  EXPECT_EQ(ReadRing(1), "Z");
}

TEST_F(UartTest, PurgeDropsWhatWaits) {
  serial::OpenComPort(Caller.DoorInfo);
  CallerTypes("early keys");
  // All ten characters must be in the ring before the purge. One that arrived later would survive
  // it and be read in place of the x.
  ASSERT_TRUE(WaitFor([] { return serial::LoadPos(Serial.RxIn) - Serial.RxOut == 10; }));
  serial::ComPurgeInput();
  EXPECT_FALSE(serial::ComCharAvailable());
  CallerTypes("x");
  EXPECT_EQ(ReadRing(1), "x");
}

TEST_F(UartTest, MaskedIrqOrReceiveInterruptOffDeliversNothing) {
  serial::OpenComPort(Caller.DoorInfo);
  struct Gate {
    const char* name;
    uint16_t port;
    uint8_t closed, open;
  };
  // Read after the port is open, when IRQ4 is already enabled, so writing this value back reopens
  // the gate. Setting bit 4 (0x10) closes it.
  uint8_t mask = platform::PortIn(platform::kPicMaskPort);
  const Gate gates[] = {
      {"IRQ4 masked", platform::kPicMaskPort, static_cast<uint8_t>(mask | 0x10), mask},
      {"IER bit 0 off", 0x3F9, 0x00, 0x01},
      {"OUT2 off", 0x3FC, 0x03, 0x0B},
  };
  // Each gate is closed before the key is typed and tried alone, with the other two open. The last
  // check shows that the byte was held back, not lost: it arrives as soon as the gate opens.
  for (const Gate& g : gates) {
    SCOPED_TRACE(g.name);
    platform::PortOut(g.port, g.closed);
    uint32_t before = platform::InterruptsDelivered();
    CallerTypes("q");
    SleepMs(150);
    EXPECT_EQ(platform::InterruptsDelivered(), before);
    EXPECT_FALSE(serial::ComCharAvailable());
    platform::PortOut(g.port, g.open);
    EXPECT_EQ(ReadRing(1), "q");
  }
}

// Everything below must match the first call: 115200 / 2400 gives divisor 48, and 7E1 gives 0x1A
// (0x02 for 7 bits, 0x08 for parity, 0x10 for even). Had the second call taken effect, the divisor
// would be 1 and the line control 0x03.
TEST_F(UartTest, SecondOpenKeepsTheFirstSettings) {
  serial::ComSetLine(1, 2400, 7, 'e', 1);
  serial::ComSetLine(1, 115200, 8, 'N', 1);
  const platform::UartChip& chip = platform::Pc.Com[0];
  EXPECT_EQ(chip.Dll, 48);
  EXPECT_EQ(chip.Dlm, 0);
  EXPECT_EQ(chip.Lcr, 0x1A);
  // DTR (0x01), RTS (0x02) and OUT2 (0x08). OUT2 is the bit that lets the chip's interrupt
  // through.
  EXPECT_EQ(chip.Mcr, 0x0B);
  EXPECT_EQ(chip.Ier, 0x01);
  // A pseudo-terminal keeps the speed but always reports 8 bits without parity, so the
  // framing is read from what the model programmed.
  EXPECT_EQ(chip.LineCflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_TRUE(chip.LineCflag & PARENB);
  EXPECT_FALSE(chip.LineCflag & PARODD);
  termios t{};
  ASSERT_EQ(tcgetattr(master_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  // CLOCAL makes the line ignore modem status, and without HUPCL the last close does not drop DTR.
  // With ECHO, ICANON and ISIG off, keys come singly, are not echoed and raise no signals.
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_cflag & HUPCL);
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
}

TEST_F(UartTest, LineControlBecomesTermios) {
  struct Case {
    int32_t speed;
    uint8_t data;
    char parity;
    uint8_t stop;
    speed_t baud;
    tcflag_t size;
    // Bits in `set` must all be on and bits in `clear` all off; a bit in neither is not checked.
    // Mark and space parity both use CMSPAR and differ only in PARODD. 76800 has divisor 3, and
    // 115200 / 3 is why B38400 is expected.
    tcflag_t set, clear;
  };
  const Case cases[] = {
      {38400, 8, 'N', 1, B38400, CS8, 0, PARENB | CSTOPB},
      {115200, 8, 'O', 2, B115200, CS8, PARENB | PARODD | CSTOPB, CMSPAR},
      {300, 5, 'E', 1, B300, CS5, PARENB, PARODD | CMSPAR},
      {9600, 7, 'M', 1, B9600, CS7, PARENB | CMSPAR | PARODD, 0},
      {110, 6, 'S', 1, B110, CS6, PARENB | CMSPAR, PARODD},
      {76800, 8, 'N', 1, B38400, CS8, 0, PARENB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    // Without a reset in each round the first settings would stay, as a port that is already open
    // ignores new ones.
    platform::UartModelReset();
    UseDeviceFor(1);
    serial::ComSetLine(1, c.speed, c.data, c.parity, c.stop);
    termios t{};
    ASSERT_EQ(tcgetattr(master_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.baud);
    tcflag_t cflag = platform::Pc.Com[0].LineCflag;
    EXPECT_EQ(cflag & CSIZE, c.size);
    EXPECT_EQ(cflag & c.set, c.set);
    EXPECT_EQ(cflag & c.clear, 0u);
  }
}

TEST_F(UartTest, NothingIsTouchedBeforeTheUartIsOpen) {
  int64_t start = platform::MonotonicMillis();
  serial::ComWrite("nobody hears this");
  serial::LowerDtr();
  serial::RaiseDtr();
  serial::ComPurgeInput();
  EXPECT_FALSE(serial::CarrierDetect());
  EXPECT_FALSE(serial::ComCharAvailable());
  EXPECT_EQ(serial::ComReadChar(), 0);
  serial::HangUp();
  // The limit spans every call above, HangUp included, so a wait for a transmitter or a modem on a
  // closed port would show here.
  EXPECT_LT(platform::MonotonicMillis() - start, 100);
  EXPECT_FALSE(platform::Pc.Com[0].Opened);
  EXPECT_EQ(ReadCaller(1, 100), "");
}

TEST_F(UartTest, PortsOutsideOneToFourOrWithoutDeviceAreNotUsable) {
  // Covers both sides of the range 1 to 4, plus the largest 16-bit value. Ports 2 and 4 are in
  // range but have no device, and such a port has base 0 in the BIOS table.
  const std::pair<uint16_t, bool> cases[] = {{0, false}, {1, true}, {2, false}, {4, false}, {5, false}, {0xFFFF, false}};
  for (auto [port, usable] : cases) EXPECT_EQ(serial::ComPortExists(port), usable) << port;
  EXPECT_EQ(platform::Bios.ComBase[0], 0x3F8);
  EXPECT_EQ(platform::Bios.ComBase[1], 0);
}

TEST_F(UartTest, TheModelsResetPutsTheVectorsAndTheMaskBackAsAtBoot) {
  platform::SetIntVec(0x0C, Handler0C);
  // 0xFF is the last vector, so the check reaches the end of the table and not just the serial
  // entries.
  platform::SetIntVec(0xFF, Handler0C);
  platform::PortOut(platform::kPicMaskPort, 0x00);
  platform::UartModelReset();
  EXPECT_EQ(platform::GetIntVec(0x0C), nullptr);
  EXPECT_EQ(platform::GetIntVec(0xFF), nullptr);
  EXPECT_EQ(platform::PortIn(platform::kPicMaskPort), platform::kPicMaskAtBoot);
}

// Ports 1 and 3 share IRQ4 (vector 0x0C, mask bit 0x10); ports 2 and 4 share IRQ3 (vector 0x0B,
// mask bit 0x08).
struct ExitCase {
  int port;
  uint16_t base;
  uint8_t vector;
  uint8_t irqBit;
};

TEST_F(UartTest, DoorExitRestoresTheVectorMasksBothIrqsAndKeepsDtr) {
  const ExitCase cases[] = {{1, 0x3F8, 0x0C, 0x10}, {2, 0x2F8, 0x0B, 0x08}, {3, 0x3E8, 0x0C, 0x10}, {4, 0x2E8, 0x0B, 0x08}};
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.port);
    platform::UartModelReset();
    UseDeviceFor(c.port);
    // Installed before the port is opened, so the driver finds a known handler to save and the
    // exit has something to put back.
    platform::SetIntVec(c.vector, Handler0C);
    platform::PortOut(platform::kPicMaskPort, 0x00);
    Caller.DoorInfo.ComPort = static_cast<int16_t>(c.port);
    serial::OpenComPort(Caller.DoorInfo);
    EXPECT_EQ(Serial.UartBase, c.base);
    EXPECT_EQ(platform::GetIntVec(c.vector), serial::ComReceiveInterrupt);
    EXPECT_EQ(platform::PortIn(platform::kPicMaskPort) & c.irqBit, 0);

    door::DoorExit();
    EXPECT_EQ(Serial.UartBase, 0);
    EXPECT_EQ(platform::GetIntVec(c.vector), Handler0C);
    // The mask was 0x00 before opening, so 0x18 comes from the exit alone: 0x10 for IRQ4 and 0x08
    // for IRQ3, whichever port was in use.
    EXPECT_EQ(platform::PortIn(platform::kPicMaskPort), 0x18);
    // Offsets from the base: +1 is the interrupt enable register, now 0; +2 has bit 0 set when no
    // interrupt is pending; +4 still holds DTR and RTS, so the caller stays connected.
    EXPECT_EQ(platform::PortIn(static_cast<uint16_t>(c.base + 1)), 0);
    EXPECT_EQ(platform::PortIn(static_cast<uint16_t>(c.base + 2)) & 0x01, 1);
    EXPECT_EQ(platform::PortIn(static_cast<uint16_t>(c.base + 4)) & 0x03, 0x03);
    // Nothing is delivered any more.
    uint32_t before = platform::InterruptsDelivered();
    CallerTypes("late");
    SleepMs(100);
    EXPECT_EQ(platform::InterruptsDelivered(), before);
  }
  // TearDown does not assign Runtime, so the state left by the exits is replaced here.
  platform::Runtime = platform::RuntimeState{};
}

// The caller's side with the arrival time of each byte.
struct Arrival {
  char ch;
  int64_t at;
};

// Runs in a thread of its own. The 20 ms poll limits how long a set `stop` goes unnoticed. Bytes
// from one read get practically the same time, so only gaps between reads mean anything.
std::vector<Arrival> Collect(int fd, std::atomic<bool>& stop) {
  std::vector<Arrival> got;
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) got.push_back({buf[i], platform::MonotonicMillis()});
  }
  return got;
}

TEST_F(UartTest, HangUpSendsTheEscapeAfterTheGuardTimeWhenTheCarrierStays) {
  serial::OpenComPort(Caller.DoorInfo);
  std::atomic<bool> stop{false};
  std::vector<Arrival> got;
  // The reader has to run while HangUp blocks. Read afterwards, all the bytes would seem to arrive
  // together and the pauses could not be measured.
  std::thread caller([&] { got = Collect(master_, stop); });
  int64_t start = platform::MonotonicMillis();
  serial::HangUp();
  int64_t took = platform::MonotonicMillis() - start;
  SleepMs(100);
  stop = true;
  // After the join `got` belongs to this thread alone; before it, the reader may still be
  // returning its result.
  caller.join();
  std::string text;
  for (const Arrival& a : got) text.push_back(a.ch);
  ASSERT_EQ(text, "+++ATH\r");
  EXPECT_GE(got[0].at - start, serial::kUartDtrDropMs - 5);
  // got[2] is the third '+' and got[3] the 'A', so this gap is the guard time. The text check
  // above stops the test first if these bytes are missing. The 50 ms allow for the reader waking
  // late.
  EXPECT_GE(got[3].at - got[2].at, serial::kUartGuardMs - 50);
  EXPECT_GE(took, serial::kUartDtrDropMs + serial::kUartGuardMs);
  EXPECT_LT(took, serial::kUartDtrDropMs + serial::kUartGuardMs + 500);
  // DTR is up again afterwards.
  EXPECT_EQ(platform::PortIn(0x3FC) & 0x01, 1);
}

TEST_F(UartTest, HangUpSendsNothingWhenTheCarrierDrops) {
  serial::OpenComPort(Caller.DoorInfo);
  close(master_);
  master_ = -1;
  int64_t start = platform::MonotonicMillis();
  serial::HangUp();
  int64_t took = platform::MonotonicMillis() - start;
  EXPECT_GE(took, serial::kUartDtrDropMs);
  // The upper limit leaves out the guard time: once the carrier is gone, HangUp ends after the DTR
  // drop without the escape.
  EXPECT_LT(took, serial::kUartDtrDropMs + 500);
  EXPECT_FALSE(serial::CarrierDetect());
}

TEST_F(UartTest, TransmitterThatStaysBusySkipsCharactersAndGoesOn) {
  Caller.DoorInfo.BaudRate = 115200;
  serial::OpenComPort(Caller.DoorInfo);
  // Nobody reads the caller's side: fill the pseudo-terminal until it takes nothing more.
  int filler = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  // The kernel moves written data on to the reading side's buffer in the background, so
  // the line is full only when a round after a pause takes nothing.
  size_t filled = 0;
  for (size_t round = 1; round > 0;) {
    round = 0;
    // Large blocks fill quickly; single bytes then take up the room left over that is too small
    // for a block. The filler does not block, so a full line ends the inner loop with an error
    // return.
    for (size_t chunk : {size_t{1024}, size_t{1}}) {
      std::string block(chunk, 'f');
      ssize_t n;
      while ((n = write(filler, block.data(), chunk)) > 0) round += static_cast<size_t>(n);
    }
    filled += round;
    SleepMs(50);
  }
  int64_t start = platform::MonotonicMillis();
  serial::ComWrite("LOST");
  int64_t took = platform::MonotonicMillis() - start;
  // Three characters waited out their 1000 status reads; L sits in the holding register.
  EXPECT_GE(took, 3 * 1000 * 86 / 1000);
  EXPECT_LT(took, 5000);
  EXPECT_EQ(ReadCaller(filled, 3000), std::string(filled, 'f'));
  serial::ComWrite("after");
  // L leaves the holding register ahead of the new text once there is room; O, S and T never
  // arrive.
  EXPECT_EQ(ReadCaller(6), "Lafter");
  close(filler);
}

// The same fixture under a name ending in DeathTest, which GoogleTest runs ahead of the other
// suites.
class UartDeathTest : public UartTest {};

TEST_F(UartDeathTest, PortWithoutDeviceEndsWithFailureMessageInLightRed) {
  // In this style the child runs the test anew from its start, SetUp included. A plain fork would
  // carry over only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Caller.DoorInfo.ComPort = 2;
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook([](int code) {
          // EXPECT_EXIT matches only what the child writes to stderr, so the hook copies the first
          // screen row there. Cells alternate character and attribute: x * 2 is a character, and
          // cells[1] is the attribute of the first one.
          const uint8_t* cells = platform::Console.Cells;
          std::string row;
          for (int x = 0; x < 80; ++x) row.push_back(static_cast<char>(cells[x * 2]));
          while (!row.empty() && row.back() == ' ') row.pop_back();
          std::fprintf(stderr, "[%s] attr %02X\n", row.c_str(), cells[1]);
          // _Exit does not flush stdio, so the text has to be pushed out first.
          std::fflush(stderr);
          std::_Exit(code);
        });
        serial::OpenComPort(Caller.DoorInfo);
      },
      ::testing::ExitedWithCode(1), "\\[Failure turning on comport: 2\\] attr 0C");
}

TEST_F(UartDeathTest, NoCarrierAfterOpeningEndsWithCodeThree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The device opens while the other side is there, then the other side goes.
  ASSERT_TRUE(serial::ComPortExists(1));
  close(master_);
  master_ = -1;
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook([](int code) {
          const uint8_t* cells = platform::Console.Cells;
          std::string screen;
          // Three rows of 80 cells are joined without breaks, so the message is found on any of
          // them, even if it runs over a row's end.
          for (int i = 0; i < 80 * 3; ++i) screen.push_back(static_cast<char>(cells[i * 2]));
          std::fprintf(stderr, "%s\n", screen.c_str());
          std::fflush(stderr);
          std::_Exit(code);
        });
        serial::OpenComPort(Caller.DoorInfo);
      },
      ::testing::ExitedWithCode(3), "No carrier detected on remote comport \\(1\\)\\.\\.  Exiting\\.\\.");
}

}  // namespace
