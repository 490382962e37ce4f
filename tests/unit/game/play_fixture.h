// Shared pieces of the game-action tests: a headless console with the game window above
// the status row, keys in the BIOS keyboard buffer, a recording caller line, a fixed clock
// and seeds found for wanted random draws.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/term/controls.h"
#include "door/term/kit.h"
#include "door/term/output.h"
#include "game/game.h"
#include "game/playerfile.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "services/status.h"
#include "tests/unit/support/virtual_time.h"
#include "util/text.h"

namespace playtest {

// The longest game name a player can have, so every line is measured at its widest.
inline const std::string kLongHandle = "Zitface the Magnificent Booger Flicker!!";
static_assert(sizeof("Zitface the Magnificent Booger Flicker!!") - 1 == game::kPlayerTextMax);

// A clock that always reads the same noon, so the time limit never runs out.
inline platform::ClockReading FixedNoon() { return {1995, 3, 7, 12, 0, 0, 0}; }

// Everything sent to the caller while a test runs remote.
inline std::string& Sent() {
  static std::string sent;
  return sent;
}

inline const serial::ComBackend kRecordingLine{
    [](const std::string& text) { Sent() += text; },
    [] { return false; },
    []() -> uint8_t { return 0; },
    [] { return true; },
    [] {},
    [] {},
};

// One random draw the code under test makes: RandomBelow(n), and the value wanted from it
// (-1: any value).
struct Draw {
  uint32_t n;
  int64_t want = -1;
};

// The values the draws give from a seed, without disturbing the generator afterwards.
inline std::vector<uint32_t> Replay(uint32_t seed, const std::vector<Draw>& draws) {
  uint32_t saved = platform::Runtime.RandSeed;
  platform::Runtime.RandSeed = seed;
  std::vector<uint32_t> values;
  for (const Draw& d : draws) values.push_back(game::RandomBelow(d.n));
  platform::Runtime.RandSeed = saved;
  return values;
}

// The first seed from which the draws, made in this order, give the wanted values.
inline uint32_t SeedFor(const std::vector<Draw>& draws) {
  for (uint32_t seed = 1; seed < 200'000'000u; ++seed) {
    platform::Runtime.RandSeed = seed;
    bool ok = true;
    for (const Draw& d : draws) {
      uint32_t v = game::RandomBelow(d.n);
      if (d.want >= 0 && v != static_cast<uint32_t>(d.want)) {
        ok = false;
        break;
      }
    }
    if (ok) return seed;
  }
  ADD_FAILURE() << "no seed gives the wanted draws";
  return 1;
}

class PlayTest : public ::testing::Test {
 protected:
  // A fresh caller, screen, clock, key buffer and player for every test.
  void SetUp() override {
    // A script with too few keys would wait forever; end the run instead.
    alarm(300);
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    platform::SetClockSource(FixedNoon);
    util::InitCountryTable();
    dropfile::Caller = dropfile::CallerState{};
    dropfile::Caller.LocalMode = true;
    dropfile::Caller.Emulation = 0;
    door::Door.PendingKeys.clear();
    door::Door.ScreenCols = 80;
    door::Door.ScreenRows = 25;
    door::TimeLimit = door::TimeLimitState{};
    door::SetTimeLeft(6 * 3600);
    term::Output = term::OutputState{};
    term::Controls = term::ControlState{};
    platform::Bios.KbdHead = platform::Bios.KbdTail;
    Sent().clear();
    serial::SetComBackend(&kRecordingLine);
    door::LinkCore();
    services::ShowStatusLine();
    platform::ConClrScr();
    game::Game = game::GameState{};
    game::DataFiles.CurrentPlayer = game::PlayerRecord{};
    game::DataFiles.CurrentPlayer.Handle = kLongHandle;
    platform::Runtime.RandSeed = 12345;
  }

  // Gives back the real line and the real clock.
  void TearDown() override {
    serial::SetComBackend(nullptr);
    platform::SetClockSource(nullptr);
    alarm(0);
  }

  // The player now playing.
  static game::PlayerRecord& Player() { return game::DataFiles.CurrentPlayer; }

  // From here on the output also goes to the recording line, in this emulation.
  static void Remote(uint8_t emulation) {
    dropfile::Caller.LocalMode = false;
    dropfile::Caller.Emulation = emulation;
    Sent().clear();
  }

  // Types the keys into the BIOS keyboard buffer.
  static void Keys(const std::string& keys) {
    for (char c : keys) ASSERT_TRUE(platform::BiosKbdPush(static_cast<uint8_t>(c), 0)) << "keyboard buffer full";
  }

  // The code under test took every key typed, and no more than that.
  static bool AllKeysRead() { return platform::BiosKbdEmpty(); }
  // Throws away keys a shorter run did not need.
  static void DropKeys() { platform::Bios.KbdHead = platform::Bios.KbdTail; }

  // Starts the next scene on a clear window, as if it began at the top of the screen.
  static void ClearWindow() { platform::ConClrScr(); }

  // Row y (1-based) of the local screen, trailing blanks removed.
  static std::string Row(int y) {
    const platform::ConsoleState& c = platform::Console;
    std::string s;
    for (int x = 1; x <= c.Cols; ++x) s += static_cast<char>(c.Cells[((y - 1) * c.Cols + (x - 1)) * 2]);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  // The attribute of the cell at column x, row y (1-based).
  static uint8_t AttrAt(int x, int y) {
    const platform::ConsoleState& c = platform::Console;
    return c.Cells[((y - 1) * c.Cols + (x - 1)) * 2 + 1];
  }

  // The game window (rows 1 to 24) as one text, rows separated by line feeds.
  static std::string Screen() {
    std::string s;
    for (int y = 1; y <= 24; ++y) s += Row(y) + "\n";
    return s;
  }

  // The row on which the text stands, 0 when it is not on the screen.
  static int RowOf(const std::string& text) {
    for (int y = 1; y <= 24; ++y)
      if (Row(y).find(text) != std::string::npos) return y;
    return 0;
  }

  // The text is on the screen, every character of it in the attribute.
  static void ExpectShown(const std::string& text, uint8_t attr) {
    int y = RowOf(text);
    ASSERT_NE(y, 0) << "not on the screen: " << text << "\n" << Screen();
    auto x = static_cast<int>(Row(y).find(text)) + 1;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != ' ') {
        EXPECT_EQ(AttrAt(x + static_cast<int>(i), y), attr) << text << " at " << i;
      }
    }
  }

  // No line reached the last column, so nothing wrapped onto the next row.
  static void ExpectNoWrap() {
    for (int y = 1; y <= 24; ++y) EXPECT_LT(Row(y).size(), 80u) << "row " << y << " is full:\n" << Screen();
  }

  // The scene kept its first line on the top row: nothing scrolled out of the window.
  static void ExpectTopRow(const std::string& start) {
    EXPECT_EQ(Row(1).substr(0, start.size()), start) << Screen();
  }

  // Nothing sent to a plain-text caller reaches the last column of an 80-column screen.
  static void ExpectSentFits() {
    int col = 0;
    for (size_t i = 0; i < Sent().size(); ++i) {
      switch (Sent()[i]) {
        case '\r':
        case '\x0C':
          col = 0;
          break;
        case '\n':
          break;
        case '\b':
          if (col > 0) --col;
          break;
        default:
          if (++col > 79) {
            ADD_FAILURE() << "line too wide: " << Sent().substr(Sent().rfind('\n', i) + 1, 100);
            return;
          }
      }
    }
  }

  // The status row is still there below the game window.
  static void ExpectStatusRowKept() { EXPECT_EQ(Row(25).substr(0, 7), " User: "); }

 private:
  // The scenes' pauses take no real time.
  testsupport::VirtualTime virtualTime_;
};

}  // namespace playtest
