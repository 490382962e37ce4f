// A clean game for a test: the door kit of the core tests (headless console, scripted
// clock, recording line) plus an empty data directory of its own and fresh game state.
#pragma once
#include <algorithm>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/term/lineedit.h"
#include "game/datafiles.h"
#include "game/game.h"
#include "game/playerfile.h"
#include "platform/dosfile.h"
#include "services/exithandler.h"
#include "services/sharedfile.h"
#include "tests/unit/core/kit_fixture.h"

namespace gametest {

using kittest::Line;

// The data directory of the running test, where a child also leaves what it saw.
struct DataDirState {
  std::filesystem::path Path;
  std::filesystem::path Before;
};
inline DataDirState DataDir;

// A cell drawn on the local console while the character went to the caller.
struct DrawnCell {
  int X = 0, Y = 0;
  uint8_t Ch = 0, Attr = 0;
};
inline std::vector<DrawnCell> Drawn;

// Where the caller's cursor is after what was sent so far, as the ANSI text moves it.
struct TapCursor {
  int X = 1, Y = 1;
};
inline TapCursor Tap;

// Follows the caller's cursor through a write of ANSI text and notes the local cell of each
// character sent: the pipeline draws characters locally before they go out, however many
// of them one write carries.
inline void NoteDrawnCells(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<uint8_t>(text[i]);
    if (ch == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && !std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
      if (end == text.size()) return;
      int a = 0, b = 0;
      const int params = std::sscanf(text.c_str() + i + 2, "%d;%d", &a, &b);
      const int n = params >= 1 && a > 0 ? a : 1;
      switch (text[end]) {
        case 'A': Tap.Y -= n; break;
        case 'B': Tap.Y += n; break;
        case 'C': Tap.X += n; break;
        case 'D': Tap.X -= n; break;
        case 'H':
          Tap.Y = n;
          Tap.X = params == 2 && b > 0 ? b : 1;
          break;
        default: break;
      }
      i = end;
    } else if (ch == '\r') {
      Tap.X = 1;
    } else if (ch == '\n') {
      ++Tap.Y;
    } else if (ch == '\b') {
      --Tap.X;
    } else if (ch >= 0x20) {
      const uint8_t* cell = &platform::Console.Cells[((Tap.Y - 1) * platform::Console.Cols + Tap.X - 1) * 2];
      Drawn.push_back({Tap.X, Tap.Y, cell[0], cell[1]});
      if (++Tap.X > platform::Console.Cols) {
        Tap.X = 1;
        ++Tap.Y;
      }
    }
  }
}

// The recording line of the core tests, which also notes the local cell of each character sent.
inline const serial::ComBackend kCellTap = {
    [](const std::string& text) {
      kittest::kRecordingLine.Write(text);
      NoteDrawnCells(text);
    },
    [] { return kittest::kRecordingLine.CharAvailable(); },
    [] { return kittest::kRecordingLine.ReadChar(); },
    [] { return kittest::kRecordingLine.CarrierDetect(); },
    [] { kittest::kRecordingLine.PurgeInput(); },
    [] { kittest::kRecordingLine.FlushOutput(); },
};

// The bytes of a file; empty when it is missing.
inline std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file with these bytes.
inline void WriteWholeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The local screen, one line per row, trailing blanks kept off.
inline std::string ScreenText() {
  std::string s;
  for (int y = 1; y <= platform::Console.Rows; ++y) {
    std::string row = kittest::RowText(y);
    row.erase(row.find_last_not_of(' ') + 1);
    s += row + "\n";
  }
  return s;
}

// The exit hook of a child in a death test: it leaves what the caller received and the
// local screen in the data directory for the parent, then ends as the program would.
inline void LeaveTraceAndExit(int code) {
  WriteWholeFile(DataDir.Path / "sent.trace", Line.Sent);
  WriteWholeFile(DataDir.Path / "screen.trace", ScreenText());
  WriteWholeFile(DataDir.Path / "cells.trace",
                 std::string(reinterpret_cast<const char*>(platform::Console.Cells),
                             static_cast<size_t>(platform::Console.Cols) * platform::Console.Rows * 2));
  std::fflush(nullptr);
  std::_Exit(code);
}

// What a child in a death test left: the bytes the caller received, its local screen.
inline std::string SentByChild() { return ReadWholeFile(DataDir.Path / "sent.trace"); }
inline std::string ScreenOfChild() { return ReadWholeFile(DataDir.Path / "screen.trace"); }
// Attribute of a cell of the child's last screen, 1-based column and row.
inline uint8_t ChildAttr(int col, int row) {
  const std::string cells = ReadWholeFile(DataDir.Path / "cells.trace");
  return static_cast<uint8_t>(cells.at(static_cast<size_t>(((row - 1) * 80 + col - 1) * 2 + 1)));
}

// The records of GORBLYS.DAT as they are on disk.
inline std::vector<game::PlayerRecord> StoredPlayers() {
  const std::string bytes = ReadWholeFile(DataDir.Path / game::kPlayerFileName);
  std::vector<game::PlayerRecord> players;
  for (size_t at = 0; at + game::kPlayerRecordSize <= bytes.size(); at += game::kPlayerRecordSize)
    players.push_back(game::DecodePlayerRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  return players;
}

// Writes GORBLYS.DAT with these records, before the files are opened.
inline void StorePlayers(const std::vector<game::PlayerRecord>& players) {
  std::string bytes;
  for (const auto& p : players) {
    uint8_t buf[game::kPlayerRecordSize];
    game::EncodePlayerRecord(p, buf);
    bytes.append(reinterpret_cast<const char*>(buf), game::kPlayerRecordSize);
  }
  WriteWholeFile(DataDir.Path / game::kPlayerFileName, bytes);
}

// A stored player of the caller with this user name.
inline game::PlayerRecord PlayerOf(const std::string& handle, const std::string& userName, uint32_t lastPlayed) {
  game::PlayerRecord p;
  p.Handle = handle;
  p.BbsUserName = userName;
  p.BbsAlias = userName;
  p.LastPlayed = lastPlayed;
  return p;
}

// Run at every clock reading, before the scripted clock answers: the door kit reads the
// clock at the start of every key wait, so this sees the program waiting for a key.
inline void (*OnClockRead)() = nullptr;

// A key wait that has found no key for this long has run out of scripted keys.
constexpr std::chrono::seconds kStuckWait{5};

struct IdleWatchState {
  bool Idle = false;
  std::chrono::steady_clock::time_point Since{};
};
inline IdleWatchState IdleWatch;

// The scripted clock. When no key is left for a while, it jumps a day ahead, so that the
// time limit ends a wait that no scripted key will ever end, instead of hanging the test.
inline platform::ClockReading GameClock() {
  if (OnClockRead) OnClockRead();
  const bool idle = platform::BiosKbdEmpty() && door::Door.PendingKeys.empty() &&
                    (dropfile::Caller.LocalMode || Line.Incoming.empty());
  const auto now = std::chrono::steady_clock::now();
  if (!idle) {
    IdleWatch.Idle = false;
  } else if (!IdleWatch.Idle) {
    IdleWatch = IdleWatchState{true, now};
  } else if (now - IdleWatch.Since > kStuckWait) {
    std::fprintf(stderr, "a key wait found no scripted key: the test ran out of keys\n");
    kittest::Clock.Now = util::SecondsToDateTime(util::DateTimeToSeconds(kittest::Clock.Now) + 86400);
    IdleWatch = IdleWatchState{};
  }
  return kittest::ReadFakeClock();
}

// The local screen and cursor as they were at a clock reading.
struct ScreenShot {
  std::string Text;
  int X = 0, Y = 0;
};
inline std::vector<ScreenShot> Shots;

// Keeps the screen whenever it differs from the one kept last.
inline void NoteScreen() {
  ScreenShot s{ScreenText(), platform::Console.CurX, platform::Console.CurY};
  if (Shots.empty() || Shots.back().Text != s.Text || Shots.back().X != s.X || Shots.back().Y != s.Y)
    Shots.push_back(s);
}

// Seconds since 1970 of the scripted clock.
inline uint32_t ClockSeconds() { return static_cast<uint32_t>(util::DateTimeToSeconds(kittest::Clock.Now)); }

// The door-text code that sets the colour, as the game writes it.
inline std::string Color(uint8_t attr) { return std::string("\x16\x01") + static_cast<char>(attr); }

// How often needle occurs in text.
inline int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

class GameTest : public kittest::KitTest {
 protected:
  // A remote caller on a plain terminal, so what the caller receives is the text alone.
  void SetUp() override {
    char pattern[] = "/tmp/gorbly-game-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    DataDir.Before = std::filesystem::current_path();
    DataDir.Path = pattern;
    std::filesystem::current_path(DataDir.Path);
    kittest::ResetKit(false);
    dropfile::Caller.Emulation = 0;
    game::DataFiles = game::DataFilesState{};
    services::SharedFile = services::SharedFileState{};
    services::ExitHandler = services::ExitHandlerState{};
    term::LineEdit = term::LineEditState{};
    Drawn.clear();
    Tap = TapCursor{};
    Shots.clear();
    OnClockRead = nullptr;
    IdleWatch = IdleWatchState{};
    platform::SetClockSource(GameClock);
  }

  // Closes the files and removes the data directory.
  void TearDown() override {
    for (platform::DosFile* f : {&game::DataFiles.PlayerFile, &game::DataFiles.GameFile, &game::DataFiles.LockFile})
      if (platform::DosIsOpen(*f)) platform::DosClose(*f);
    std::filesystem::current_path(DataDir.Before);
    std::filesystem::remove_all(DataDir.Path);
    OnClockRead = nullptr;
    // Nothing of this test's run may reach the next test: exit steps, key bindings, player.
    platform::Runtime = platform::RuntimeState{};
    door::Input = door::InputState{};
    game::DataFiles = game::DataFilesState{};
    services::ExitHandler = services::ExitHandlerState{};
    dropfile::Caller = dropfile::CallerState{};
    kittest::KitTest::TearDown();
  }

  // Keys the remote caller types.
  static void Type(const std::string& keys) {
    for (char c : keys) Line.Incoming.push_back(static_cast<uint8_t>(c));
  }

  // Keys typed at the local keyboard (the BIOS buffer holds 15).
  static void TypeLocally(const std::string& keys) {
    for (char c : keys) ASSERT_TRUE(platform::BiosKbdPush(static_cast<uint8_t>(c), 0));
  }

  // Opens the data files in the test's directory and forgets what they wrote.
  static void OpenFiles() {
    game::OpenDataFiles();
    Line.Sent.clear();
  }

  // A logged-in player saved in the file, as after a login.
  static void LogIn(const std::string& handle, int32_t gloobies) {
    dropfile::Caller.DoorInfo.UserName = "Joe Caller";
    dropfile::Caller.DoorInfo.Alias = "Joe Caller";
    OpenFiles();
    game::DataFiles.CurrentPlayer = game::PlayerRecord{};
    game::DataFiles.CurrentPlayer.Handle = handle;
    game::DataFiles.CurrentPlayer.Gloobies = gloobies;
    game::SavePlayer();
    Line.Sent.clear();
  }
};

}  // namespace gametest
