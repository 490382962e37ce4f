#include "platform/console_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/sleep.h"
#include "tests/unit/support/environment.h"
#include "tests/unit/support/virtual_time.h"

namespace {

namespace tty = platform::tty;
using platform::ConsoleState;

const std::string kSgr0 = "\x1b(B\x1b[m";  // xterm-256color's sgr0
const std::string kCnorm = "\x1b[?12l\x1b[?25h";
const std::string kCivis = "\x1b[?25l";
const std::string kClear = "\x1b[H\x1b[2J";

// The pty's line discipline turns LF into CR LF on the way to the master (ONLCR).
std::string Onlcr(const std::string& s) {
  std::string r;
  for (char c : s) r += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return r;
}

// Removes the escape sequences a terminfo-driven renderer sends: CSI sequences,
// character-set selections (ESC ( B) and two-byte escapes.
std::string StripEscapes(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\x1b') {
      r += s[i++];
      continue;
    }
    if (i + 1 >= s.size()) break;
    char k = s[i + 1];
    if (k == '[') {
      size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      i = j + 1;
    } else if (k == '(' || k == ')') {
      i += 3;
    } else {
      i += 2;
    }
  }
  return r;
}

// Code points of a UTF-8 text (well-formed input assumed).
std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> r;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3Fu);
    r.push_back(cp);
    i += len;
  }
  return r;
}

using Key = std::pair<int, int>;  // character, scan code

class TtyTest : public ::testing::Test {
 protected:
  int master = -1, slave = -1;
  termios before{};
  std::unique_ptr<ConsoleState> model = std::make_unique<ConsoleState>();

  void SetUp() override {
    testsupport::SetEnv("TERM", "xterm-256color");
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    SetSize(80, 25);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    platform::Bios = platform::BiosDataArea{};
    tty::Tty() = tty::TtyState{};
    tty::ForgetFoundModes();
    Blank();
  }

  void TearDown() override {
    if (tty::Tty().IsOpen) Capture([&] { tty::Close(*model); });
    tty::Tty() = tty::TtyState{};
    platform::Bios = platform::BiosDataArea{};
    if (master >= 0) close(master);
    close(slave);
  }

  // Sets the terminal size as a terminal emulator would.
  void SetSize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
  }

  // An 80 x 25 model, blank in light grey, cursor home and shown.
  void Blank() {
    *model = ConsoleState{};
    for (int i = 0; i < 80 * 25; ++i) {
      model->Cells[i * 2] = ' ';
      model->Cells[i * 2 + 1] = 0x07;
    }
  }

  // Writes one model cell, 1-based.
  void Put(int x, int y, uint8_t ch, uint8_t attr) {
    model->Cells[((y - 1) * 80 + (x - 1)) * 2] = ch;
    model->Cells[((y - 1) * 80 + (x - 1)) * 2 + 1] = attr;
  }

  // Everything the terminal receives while fn runs, read concurrently so large renders
  // never block on a full pty buffer.
  std::string Capture(const std::function<void()>& fn) {
    std::string got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      for (;;) {
        pollfd pfd{master, POLLIN, 0};
        int r = poll(&pfd, 1, 50);
        if (r > 0) {
          char buf[4096];
          ssize_t n = read(master, buf, sizeof buf);
          if (n <= 0) break;
          got.append(buf, static_cast<size_t>(n));
        } else if (done) {
          break;
        }
      }
    });
    fn();
    done = true;
    reader.join();
    return got;
  }

  // What one render sends.
  std::string Render() {
    return Capture([&] { tty::Render(*model); });
  }

  // Opens the terminal and does the first, full render.
  void OpenAndDraw() {
    ASSERT_TRUE(tty::OpenOn(slave, slave));
    Render();
  }

  // Sends bytes as the terminal would and lets the decoder take what has arrived.
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd pfd{slave, POLLIN, 0};
    poll(&pfd, 1, 1000);
    tty::PumpInput();
    // Bounded: the decoder leaves bytes unread while its queue is full.
    for (int i = 0; i < 4 && poll(&pfd, 1, 5) > 0; ++i) tty::PumpInput();
  }

  // Takes every keystroke out of the BIOS buffer, refilling it from the decoder's queue.
  std::vector<Key> Drain() {
    std::vector<Key> keys;
    for (int round = 0; round < 1000; ++round) {
      uint8_t ch = 0, scan = 0;
      bool any = false;
      while (platform::BiosKbdPop(ch, scan)) {
        keys.emplace_back(ch, scan);
        any = true;
      }
      tty::PumpInput();
      if (!any && platform::BiosKbdEmpty()) break;
    }
    return keys;
  }

  // The pty's current modes.
  termios Now() {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

// Checks two sets of terminal modes are the same.
void ExpectSameModes(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(0, std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc));
}

// ---- opening ----------------------------------------------------------------

TEST_F(TtyTest, NoUsableTerminalLeavesTheConsoleHeadless) {
  for (const char* term : {"dumb", "no-such-terminal-type"}) {
    testsupport::SetEnv("TERM", term);
    EXPECT_FALSE(tty::OpenOn(slave, slave)) << term;
    EXPECT_FALSE(tty::Tty().IsOpen) << term;
    EXPECT_EQ(tty::InputFd(), -1) << term;
    ExpectSameModes(Now(), before);
  }
  testsupport::UnsetEnv("TERM");
  EXPECT_FALSE(tty::OpenOn(slave, slave));
  testsupport::SetEnv("TERM", "xterm-256color");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(tty::OpenOn(pipeFds[0], pipeFds[1]));
  EXPECT_FALSE(tty::OpenOn(slave, pipeFds[1]));
  close(pipeFds[0]);
  close(pipeFds[1]);
  // Nothing was written to the terminal by the failed attempts.
  EXPECT_EQ(Capture([] {}), "");
}

TEST_F(TtyTest, OpenPutsTheTerminalInRawModeAndDrawsNothingYet) {
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  EXPECT_EQ(tty::InputFd(), slave);
  termios raw = Now();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_EQ(Capture([] {}), "");
  EXPECT_EQ(tty::Tty().TermCols, 80);
  EXPECT_EQ(tty::Tty().TermRows, 25);
}

// ---- glyphs -----------------------------------------------------------------

TEST_F(TtyTest, EveryCellByteBecomesItsGlyphAndNoControlByteGetsThrough) {
  for (int i = 0; i < 80 * 25; ++i) {
    model->Cells[i * 2] = static_cast<uint8_t>(i % 256);
    model->Cells[i * 2 + 1] = 0x07;
  }
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  std::string out = Render();
  ASSERT_EQ(out.rfind(kSgr0 + kClear, 0), 0u) << "first render starts by clearing in default colours";

  std::string text = StripEscapes(out);
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    ASSERT_TRUE(b >= 0x20 && b != 0x7F) << "control byte " << int(b) << " reached the terminal";
  }
  std::string expected;
  for (int i = 0; i < 80 * 25; ++i) expected += platform::Cp437ToUtf8(static_cast<uint8_t>(i % 256));
  EXPECT_EQ(text, expected);

  // One glyph per cell, in reading order, with the code page's pictures for control bytes.
  std::vector<uint32_t> cps = CodePoints(text);
  ASSERT_EQ(cps.size(), 80u * 25u);
  const std::pair<int, uint32_t> glyphs[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x07, 0x2022}, {0x08, 0x25D8}, {0x09, 0x25CB},
      {0x0A, 0x25D9}, {0x0D, 0x266A}, {0x1A, 0x2192}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, 0x0020},
      {'A', 'A'},     {'~', '~'},     {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9B, 0x00A2}, {0xB0, 0x2591},
      {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE3, 0x03C0},
      {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const auto& [byte, cp] : glyphs) {
    EXPECT_EQ(cps[byte], cp) << "byte " << byte;
    EXPECT_EQ(cps[256 + byte], cp) << "byte " << byte << " on the second round";
  }
}

// ---- attributes -------------------------------------------------------------

struct AttrCase {
  const char* term;
  uint8_t attr;
  std::string sgr;  // what must precede the character
};

TEST_F(TtyTest, AttributeBecomesResetThenOnlyTheNeededRenditions) {
  const std::string linuxSgr0 = "\x1b[m\x0f";
  const AttrCase cases[] = {
      {"xterm-256color", 0x07, ""},  // as last sent: nothing
      {"xterm-256color", 0x1E, kSgr0 + "\x1b[93m\x1b[44m"},
      {"xterm-256color", 0x0C, kSgr0 + "\x1b[91m\x1b[40m"},
      {"xterm-256color", 0x4F, kSgr0 + "\x1b[97m\x1b[41m"},
      {"xterm-256color", 0x71, kSgr0 + "\x1b[34m\x1b[47m"},
      {"xterm-256color", 0x03, kSgr0 + "\x1b[36m\x1b[40m"},
      {"xterm-256color", 0x06, kSgr0 + "\x1b[33m\x1b[40m"},
      {"xterm-256color", 0x8E, kSgr0 + "\x1b[93m\x1b[40m\x1b[5m"},
      {"xterm-256color", 0xF0, kSgr0 + "\x1b[30m\x1b[47m\x1b[5m"},
      // Eight colours only: bright is bold.
      {"xterm", 0x0E, kSgr0 + "\x1b[1m\x1b[33m\x1b[40m"},
      {"xterm", 0x1A, kSgr0 + "\x1b[1m\x1b[32m\x1b[44m"},
      {"xterm", 0x05, kSgr0 + "\x1b[35m\x1b[40m"},
      {"linux", 0x9A, linuxSgr0 + "\x1b[1m\x1b[32m\x1b[44m\x1b[5m"},
      {"linux", 0x60, linuxSgr0 + "\x1b[30m\x1b[43m"},
  };
  for (const AttrCase& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " attr " + std::to_string(c.attr));
    testsupport::SetEnv("TERM", c.term);
    Blank();
    OpenAndDraw();
    Put(10, 5, 'X', c.attr);
    EXPECT_EQ(Render(), "\x1b[5;10H" + c.sgr + "X\x1b[1;1H");
    Capture([&] { tty::Close(*model); });
  }
}

TEST_F(TtyTest, AttributeIsSentOnlyWhenItChanges) {
  OpenAndDraw();
  Put(10, 5, 'A', 0x1E);
  Put(11, 5, 'B', 0x1E);
  Put(12, 5, 'C', 0x07);
  Put(10, 6, 'D', 0x07);
  const std::string toYellow = kSgr0 + "\x1b[93m\x1b[44m";
  const std::string toGrey = kSgr0 + "\x1b[37m\x1b[40m";
  EXPECT_EQ(Render(), "\x1b[5;10H" + toYellow + "AB" + toGrey + "C\x1b[6;10HD\x1b[1;1H");
  // The terminal still has light grey: a later grey cell needs no attribute.
  Put(1, 9, 'E', 0x07);
  EXPECT_EQ(Render(), "\x1b[9;1HE\x1b[1;1H");
}

TEST_F(TtyTest, TerminalWithoutColoursOrResetGetsNoRenditions) {
  testsupport::SetEnv("TERM", "vt52");
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  Render();
  Put(1, 1, 'Z', 0x9E);
  // The terminal cursor is already home: the character, then the cursor back home.
  EXPECT_EQ(Render(), "Z\x1bY  ");
}

// ---- updates ----------------------------------------------------------------

struct Change {
  int x, y;
  uint8_t ch, attr;
};

struct UpdateCase {
  const char* name;
  std::vector<Change> changes;
  int curX, curY;
  uint16_t shape;
  std::string expected;
};

TEST_F(TtyTest, LaterRendersSendOnlyWhatChanged) {
  const UpdateCase cases[] = {
      {"nothing changed", {}, 1, 1, 0x0607, ""},
      {"cursor moved only", {}, 5, 3, 0x0607, "\x1b[3;5H"},
      {"cursor hidden", {}, 1, 1, 0x2607, kCivis},
      {"a cell rewritten with the same contents", {{4, 4, ' ', 0x07}}, 1, 1, 0x0607, ""},
      {"adjacent cells in one run, another cell elsewhere",
       {{3, 2, 'H', 0x07}, {4, 2, 'i', 0x07}, {70, 20, 0xB3, 0x07}},
       1, 1, 0x0607, "\x1b[2;3HHi\x1b[20;70H\xe2\x94\x82\x1b[1;1H"},
      {"the cursor left right after the change is not moved again",
       {{3, 2, 'H', 0x07}}, 4, 2, 0x0607, "\x1b[2;3HH"},
      {"after the last column the position is set again",
       {{80, 1, 'X', 0x07}, {1, 2, 'Y', 0x07}}, 2, 2, 0x0607, "\x1b[1;80HX\x1b[2;1HY"},
      {"the bottom-right cell", {{80, 25, 0x01, 0x07}}, 1, 1, 0x0607, "\x1b[25;80H\xe2\x98\xba\x1b[1;1H"},
      {"a control byte in a cell is drawn as its glyph", {{1, 1, 0x1B, 0x07}, {2, 1, 0x07, 0x07}}, 3, 1, 0x0607,
       "\xe2\x86\x90\xe2\x80\xa2"},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Blank();
    OpenAndDraw();
    for (const Change& ch : c.changes) Put(ch.x, ch.y, ch.ch, ch.attr);
    model->CurX = static_cast<uint8_t>(c.curX);
    model->CurY = static_cast<uint8_t>(c.curY);
    model->CursorShape = c.shape;
    EXPECT_EQ(Render(), c.expected);
    EXPECT_EQ(Render(), "") << "a second render of the same model sends nothing";
    Capture([&] { tty::Close(*model); });
  }
}

TEST_F(TtyTest, FirstRenderDrawsEverythingAndShowsTheCursorWhereTheModelHasIt) {
  Put(1, 1, 'G', 0x07);
  Put(80, 25, 'Z', 0x07);
  model->CurX = 12;
  model->CurY = 7;
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  std::string out = Render();
  std::string text = StripEscapes(out);
  EXPECT_EQ(CodePoints(text).size(), 80u * 25u);
  EXPECT_EQ(text.front(), 'G');
  EXPECT_EQ(text.back(), 'Z');
  EXPECT_EQ(out.substr(out.size() - std::string("\x1b[7;12H" + kCnorm).size()), "\x1b[7;12H" + kCnorm);
}

// A terminal shorter than the model keeps the model's last row (the status row) on its own
// last row; the rows above show the part of the screen the cursor is in. Columns beyond the
// terminal are cut.
TEST_F(TtyTest, SmallerTerminalKeepsTheStatusRowAndFollowsTheCursor) {
  SetSize(40, 10);
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) Put(x, y, static_cast<uint8_t>('A' + (x + y) % 26), 0x07);
  model->CurX = 60;
  model->CurY = 20;
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  // The model rows (1-based) shown, top to bottom, cols wide.
  auto expectedText = [&](int cols, std::vector<int> rows) {
    std::string s;
    for (int y : rows)
      for (int x = 1; x <= cols; ++x) s += static_cast<char>('A' + (x + y) % 26);
    return s;
  };
  std::string out = Render();
  // Nine rows that end at the cursor's row 20, then the status row.
  EXPECT_EQ(StripEscapes(out), expectedText(40, {12, 13, 14, 15, 16, 17, 18, 19, 20, 25}));
  EXPECT_NE(out.find("\x1b[9;40H"), std::string::npos) << "cursor on its row, clamped into the terminal";

  // A change outside the terminal sends nothing.
  Put(50, 13, '#', 0x07);
  EXPECT_EQ(Render(), "");

  // The cursor going up out of the rows shown brings its row to the top.
  model->CurX = 1;
  model->CurY = 3;
  out = Render();
  EXPECT_EQ(StripEscapes(out), expectedText(40, {3, 4, 5, 6, 7, 8, 9, 10, 11, 25}));

  SetSize(60, 20);
  raise(SIGWINCH);
  out = Render();
  EXPECT_EQ(out.rfind(kSgr0 + kClear, 0), 0u);
  std::vector<int> rows;
  for (int y = 3; y <= 21; ++y) rows.push_back(y);
  rows.push_back(25);
  std::string want = expectedText(60, rows);
  want[(13 - 3) * 60 + 49] = '#';
  EXPECT_EQ(StripEscapes(out), want);
}

// The common 80 x 24 terminal: the status row on row 24, the game's text above it.
TEST_F(TtyTest, StatusRowOnTheLastRowOfAnEightyByTwentyFourTerminal) {
  SetSize(80, 24);
  for (int x = 1; x <= 80; ++x) Put(x, 25, 'S', 0x70);
  for (int x = 1; x <= 10; ++x) Put(x, 24, 'T', 0x07);
  model->CurX = 11;
  model->CurY = 24;
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  std::string text = StripEscapes(Render());
  ASSERT_EQ(text.size(), 80u * 24u);
  EXPECT_EQ(text.substr(23 * 80), std::string(80, 'S'));
  EXPECT_EQ(text.substr(22 * 80, 10), std::string(10, 'T'));
  // The status row changing redraws only itself.
  Put(1, 25, 'X', 0x70);
  EXPECT_EQ(StripEscapes(Render()), "X");
}

TEST_F(TtyTest, ResizeWhileWaitingForKeysAsksForARefresh) {
  OpenAndDraw();
  platform::Console.Dirty = false;
  tty::PumpInput();
  EXPECT_FALSE(platform::Console.Dirty);
  raise(SIGWINCH);
  tty::PumpInput();
  EXPECT_TRUE(platform::Console.Dirty);
  EXPECT_EQ(Render().rfind(kSgr0 + kClear, 0), 0u);
}

TEST_F(TtyTest, BottomRightCellIsLeftOutWhereWritingItWouldScroll) {
  // "ansi" wraps at the right margin at once (am without xenl).
  testsupport::SetEnv("TERM", "ansi");
  Put(79, 25, 'Y', 0x07);
  Put(80, 25, 'Z', 0x07);
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  std::string text = StripEscapes(Render());
  EXPECT_EQ(CodePoints(text).size(), 80u * 25u - 1);
  EXPECT_EQ(text.back(), 'Y');
  EXPECT_EQ(text.find('Z'), std::string::npos);
}

TEST_F(TtyTest, ModelResizeRedrawsEverything) {
  OpenAndDraw();
  model->Rows = 10;
  std::string out = Render();
  EXPECT_EQ(out.rfind(kSgr0 + kClear, 0), 0u);
  EXPECT_EQ(CodePoints(StripEscapes(out)).size(), 80u * 10u);
}

TEST_F(TtyTest, BellIsTheOnlyBareControlByte) {
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  EXPECT_EQ(Capture([] { tty::Bell(); }), "\a");
}

// ---- closing ----------------------------------------------------------------

struct CloseCase {
  const char* name;
  int curX, curY;
  std::string tail;  // what Close sends after the pending changes
};

TEST_F(TtyTest, CloseResetsShowsTheCursorBelowTheLastLineAndRestoresTheModes) {
  const CloseCase cases[] = {
      {"cursor in column 1", 1, 7, kSgr0 + kCnorm + "\x1b[7;1H"},
      {"cursor inside a line", 5, 3, kSgr0 + kCnorm + "\x1b[4;1H"},
      {"cursor on the last row", 10, 25, kSgr0 + kCnorm + "\x1b[25;1H" + Onlcr("\r\n")},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Blank();
    OpenAndDraw();
    model->CursorShape = 0x2000;
    Render();
    model->CurX = static_cast<uint8_t>(c.curX);
    model->CurY = static_cast<uint8_t>(c.curY);
    Put(2, 2, 'Q', 0x07);
    std::string out = Capture([&] { tty::Close(*model); });
    EXPECT_NE(out.find("Q"), std::string::npos) << "pending change drawn";
    ASSERT_GE(out.size(), c.tail.size());
    EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail);
    ExpectSameModes(Now(), before);
    EXPECT_FALSE(tty::Tty().IsOpen);
    EXPECT_EQ(tty::InputFd(), -1);
    // A second Close does nothing.
    EXPECT_EQ(Capture([&] { tty::Close(*model); }), "");
    ExpectSameModes(Now(), before);
  }
}

TEST_F(TtyTest, ReopenAfterCloseTakesTheTerminalAgainAndRedraws) {
  OpenAndDraw();
  Capture([&] { tty::Close(*model); });
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  EXPECT_EQ(Now().c_lflag & ICANON, 0u);
  std::string out = Render();
  EXPECT_EQ(out.rfind(kSgr0 + kClear, 0), 0u);
  Capture([&] { tty::Close(*model); });
  ExpectSameModes(Now(), before);
}

TEST_F(TtyTest, ReopenAfterAProgramLeftTheTerminalRawGivesBackTheModesFoundFirst) {
  OpenAndDraw();
  Capture([&] { tty::Close(*model); });
  // What a shell's `stty raw -echo` leaves behind while the terminal is lent to it.
  termios raw = before;
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  Render();
  Capture([&] { tty::Close(*model); });
  ExpectSameModes(Now(), before);
}

TEST_F(TtyTest, AStoppedTerminalDropsFramesAndGetsTheWholeScreenOnceItDrains) {
  OpenAndDraw();
  // The terminal takes nothing more, as a paused client or an unread pseudo-terminal.
  ASSERT_EQ(tcflow(slave, TCOOFF), 0);
  Put(1, 1, 'A', 0x07);
  tty::Render(*model);  // returns: the frame waits instead of the program
  EXPECT_TRUE(tty::OutputStalled());
  const std::string owed = tty::Tty().Backlog;
  EXPECT_NE(owed.find('A'), std::string::npos);
  Put(2, 1, 'B', 0x07);
  tty::Render(*model);  // dropped: nothing is added while the last frame waits
  EXPECT_EQ(tty::Tty().Backlog, owed);
  ASSERT_EQ(tcflow(slave, TCOON), 0);
  std::string out = Render();
  EXPECT_FALSE(tty::OutputStalled());
  // What was owed goes first (a sequence cut in two is finished), then the screen whole.
  EXPECT_EQ(out.rfind(owed, 0), 0u);
  const size_t clear = out.find(kClear, owed.size());
  ASSERT_NE(clear, std::string::npos);
  EXPECT_NE(out.find("AB", clear), std::string::npos);
  EXPECT_FALSE(tty::TerminalGone());
}

TEST_F(TtyTest, ATerminalWhoseOtherSideClosedIsGone) {
  OpenAndDraw();
  close(master);
  master = -1;
  Put(1, 1, 'A', 0x07);
  tty::Render(*model);
  EXPECT_TRUE(tty::TerminalGone());
  EXPECT_STRNE(tty::GoneReason(), "");
  EXPECT_FALSE(tty::OutputStalled());
}

TEST_F(TtyTest, CloseGivesBackTheSignalHandlers) {
  struct sigaction old{};
  sigaction(SIGSEGV, nullptr, &old);
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  struct sigaction during{};
  sigaction(SIGSEGV, nullptr, &during);
  EXPECT_NE(during.sa_handler, old.sa_handler);
  Capture([&] { tty::Close(*model); });
  struct sigaction after{};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, old.sa_handler);
}

// Runs out of stack: each frame keeps a page of its own.
[[gnu::noinline]] int Overflow(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (frame[0] == 0x7f && depth > (1 << 30)) return 0;
  return Overflow(depth + 1) + frame[0];
}

// A crash gives the terminal back and the program still dies of its signal, also a stack
// overflow, whose handler can only run on the crash stack.
TEST_F(TtyTest, CrashRestoresTheTerminalAndStillDiesOfTheSignal) {
  struct Case {
    const char* what;
    int sig;
    void (*crash)(int sig);
  } cases[] = {
      {"SIGSEGV", SIGSEGV, [](int sig) { raise(sig); }},
      {"SIGBUS", SIGBUS, [](int sig) { raise(sig); }},
      {"SIGFPE", SIGFPE, [](int sig) { raise(sig); }},
      {"SIGILL", SIGILL, [](int sig) { raise(sig); }},
      {"SIGABRT", SIGABRT, [](int sig) { raise(sig); }},
      {"a stack overflow", SIGSEGV,
       [](int) {
         rlimit small{1 << 20, 1 << 20};
         setrlimit(RLIMIT_STACK, &small);
         _exit(Overflow(0) == 0 ? 4 : 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    std::string out = Capture([&] {
      pid_t pid = fork();
      if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        if (!tty::OpenOn(slave, slave)) _exit(3);
        tty::Render(*model);
        c.crash(c.sig);
        _exit(4);
      }
      waitpid(pid, &status, 0);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    ExpectSameModes(Now(), before);
    std::string tail = kSgr0 + kCnorm + Onlcr("\r\n");
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  }
}

// ---- keys -------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

TEST_F(TtyTest, KeyBytesBecomePcKeystrokes) {
  const Key up{0, 0x48}, down{0, 0x50}, left{0, 0x4B}, right{0, 0x4D};
  const Key home{0, 0x47}, end{0, 0x4F}, ins{0, 0x52}, del{0, 0x53}, pgUp{0, 0x49}, pgDn{0, 0x51};
  auto f = [](int n) { return Key{0, n <= 10 ? 0x3A + n : n == 11 ? 0x85 : 0x86}; };
  const KeyCase cases[] = {
      {"letters and digits", "aZ1 ", {{'a', 0x1E}, {'Z', 0x2C}, {'1', 0x02}, {' ', 0x39}}},
      {"punctuation", "-/;!", {{'-', 0x0C}, {'/', 0x35}, {';', 0x27}, {'!', 0x02}}},
      {"Enter", "\r", {{0x0D, 0x1C}}},
      {"DEL and BS are Backspace", std::string("\x7f\x08"), {{0x08, 0x0E}, {0x08, 0x0E}}},
      {"Tab", "\t", {{0x09, 0x0F}}},
      {"Ctrl-C is a key, not a signal", "\x03", {{0x03, 0x2E}}},
      {"UTF-8 two bytes", "\xc3\xa9", {{0x82, 0}}},
      {"UTF-8 three bytes", "\xe2\x94\x82\xe2\x96\x88", {{0xB3, 0}, {0xDB, 0}}},
      {"UTF-8 outside the code page dropped", "\xe2\x82\xac" "a", {{'a', 0x1E}}},
      {"UTF-8 four bytes dropped", "\xf0\x9f\x98\x80" "b", {{'b', 0x30}}},
      {"broken UTF-8 dropped", "\xff\x80\xc3" "c", {{'c', 0x2E}}},
      {"overlong UTF-8 dropped", "\xc1\xa9\xe0\x80\xa9" "d", {{'d', 0x20}}},
      {"F1 in xterm, vt220, Linux console, terminfo", "\x1bOP\x1b[11~\x1b[[A", {f(1), f(1), f(1)}},
      {"F2 to F4", "\x1bOQ\x1b[13~\x1b[[D\x1bOS", {f(2), f(3), f(4), f(4)}},
      {"F5 to F10", "\x1b[15~\x1b[[E\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {f(5), f(5), f(6), f(7), f(8), f(9), f(10)}},
      {"F11 F12", "\x1b[23~\x1b[24~", {f(11), f(12)}},
      {"cursor keys, normal and application", "\x1b[A\x1bOA\x1b[B\x1bOB\x1b[D\x1bOD\x1b[C\x1bOC",
       {up, up, down, down, left, left, right, right}},
      {"Home in four forms", "\x1b[1~\x1b[7~\x1b[H\x1bOH", {home, home, home, home}},
      {"End in four forms", "\x1b[4~\x1b[8~\x1b[F\x1bOF", {end, end, end, end}},
      {"editing and paging", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {ins, del, pgUp, pgDn}},
      {"modifiers give the plain key", "\x1b[1;5A\x1b[1;2P\x1b[3;5~\x1b[11^\x1b[5$", {up, f(1), del, f(1), pgUp}},
      {"Shift-Tab", "\x1b[Z", {{0, 0x0F}}},
      {"keys between characters", "a\x1b[Ab", {{'a', 0x1E}, up, {'b', 0x30}}},
      {"unknown sequences dropped whole", "\x1b[99~x\x1b[200~y\x1b[?1;2cz\x1bO!wv\x1b[M",
       {{'x', 0x2D}, {'y', 0x15}, {'z', 0x2C}, {'v', 0x2F}}},
      {"ESC and a printable byte at once are Alt and a key, dropped", "\x1bxy", {{'y', 0x15}}},
      {"ESC before a control key", "\x1b\r", {{0x1B, 0x01}, {0x0D, 0x1C}}},
      {"ESC ESC then a key", "\x1b\x1b[B", {{0x1B, 0x01}, down}},
      {"broken sequence gives up at a control byte", "\x1b[1\r", {{0x0D, 0x1C}}},
      {"overlong sequence dropped whole", "\x1b[" + std::string(40, '1') + "~q", {{'q', 0x10}}},
      {"overlong sequence ends at a control byte", "\x1b[" + std::string(40, '1') + "\tq", {{0x09, 0x0F}, {'q', 0x10}}},
      {"keypad in application mode", "\x1bOp\x1bOy\x1bOk\x1bOM", {{'0', 0x0B}, {'9', 0x0A}, {'+', 0x0D}, {0x0D, 0x1C}}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tty::OpenOn(slave, slave));
    platform::Bios = platform::BiosDataArea{};
    Type(c.bytes);
    EXPECT_EQ(Drain(), c.keys);
    EXPECT_EQ(platform::ConsoleKeysDeadline(tty::Tty().Keys), -1) << "nothing left half-decoded";
    Capture([&] { tty::Close(*model); });
  }
}

TEST_F(TtyTest, TerminfoKeyStringsAreKnown) {
  // vt52 keys are ESC and a single letter, which only its terminfo entry tells apart.
  testsupport::SetEnv("TERM", "vt52");
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  Type("\x1b" "A\x1b" "B\x1b" "C\x1b" "D\x1bP");
  EXPECT_EQ(Drain(), (std::vector<Key>{{0, 0x48}, {0, 0x50}, {0, 0x4D}, {0, 0x4B}, {0, 0x3B}}));
}

TEST_F(TtyTest, LoneEscIsTheEscKeyAfterTheDelay) {
  // On virtual time "within the delay" holds however slowly the test runs.
  testsupport::VirtualTime virtualTime;
  const auto wait = [] { platform::SleepWatching(-1, tty::kEscDelayMs + 20); };
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  Type("\x1b");
  EXPECT_TRUE(platform::BiosKbdEmpty()) << "a sequence may still follow";
  wait();
  tty::PumpInput();
  EXPECT_EQ(Drain(), (std::vector<Key>{{0x1B, 0x01}}));

  // The rest of a sequence arriving within the delay completes it.
  Type("\x1b");
  Type("[B");
  EXPECT_EQ(Drain(), (std::vector<Key>{{0, 0x50}}));

  // A '[' typed well after the Esc key is a key of its own.
  Type("\x1b");
  wait();
  Type("[");
  wait();
  tty::PumpInput();
  EXPECT_EQ(Drain(), (std::vector<Key>{{0x1B, 0x01}, {'[', 0x1A}}));

  // Half a sequence left alone gives Esc and the bytes as ordinary keys.
  Type("\x1b[1");
  wait();
  tty::PumpInput();
  EXPECT_EQ(Drain(), (std::vector<Key>{{0x1B, 0x01}, {'[', 0x1A}, {'1', 0x02}}));
}

// A look right after a wait that found the terminal empty does not read it, but an Esc key
// whose time is over still becomes the key, and what was typed meanwhile waits for the next read.
TEST_F(TtyTest, APumpThatDoesNotReadStillSettlesAKeyBegun) {
  testsupport::VirtualTime virtualTime;
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  Type("\x1b");
  platform::SleepWatching(-1, tty::kEscDelayMs + 20);
  ASSERT_EQ(write(master, "q", 1), 1);
  pollfd pfd{slave, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 1000), 1);
  tty::PumpInput(false);
  uint8_t ch = 0, scan = 0;
  ASSERT_TRUE(platform::BiosKbdPop(ch, scan));
  EXPECT_EQ(ch, 0x1B);
  EXPECT_TRUE(platform::BiosKbdEmpty());
  EXPECT_EQ(poll(&pfd, 1, 0), 1) << "the terminal was read";
  EXPECT_EQ(Drain(), (std::vector<Key>{{'q', 0x10}}));
}

TEST_F(TtyTest, KeysBeyondTheBiosBufferWaitAndNoneIsLost) {
  ASSERT_TRUE(tty::OpenOn(slave, slave));
  std::string bytes;
  std::vector<Key> want;
  for (int i = 0; i < 300; ++i) {
    if (i % 10 == 9) {
      bytes += "\x1b[A";
      want.emplace_back(0, 0x48);
    } else {
      char c = static_cast<char>('a' + i % 26);
      bytes += c;
      want.emplace_back(c, 0);
    }
  }
  Type(bytes);
  // The BIOS buffer holds 15 keystrokes; the rest wait in the decoder or the terminal.
  int held = 0;
  uint8_t ch = 0, scan = 0;
  std::vector<Key> got;
  while (platform::BiosKbdPop(ch, scan)) {
    got.emplace_back(ch, scan);
    ++held;
  }
  EXPECT_EQ(held, 15);
  std::vector<Key> rest = Drain();
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << "key " << i;
    if (want[i].first == 0) {
      EXPECT_EQ(got[i].second, want[i].second) << "key " << i;
    }
  }
}

}  // namespace
