// A clean door kit for a test: headless console, a scripted clock, a recording serial
// line, and program ends caught in-process.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/charset.h"
#include "door/serial/com.h"
#include "door/term/controls.h"
#include "door/term/kit.h"
#include "door/term/output.h"
#include "game/game.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/runtime.h"
#include "util/dates.h"

namespace kittest {

// The caller's side of the line as the recording driver sees it.
struct LineState {
  std::string Sent;             // everything ComWrite was given, in order
  int Writes = 0;
  std::deque<uint8_t> Incoming;  // characters the caller has typed
  int HoldChecks = 0;           // CharAvailable answers false this many more times first
  int QuietAfter = -1;          // after this many more characters are read the line goes quiet...
  int QuietMs = 0;              // ...for this long, as a caller's pause between two keys
  int64_t QuietUntilMs = 0;
  void (*AfterRead)() = nullptr;  // runs after each character read: what happens meanwhile
  bool Carrier = true;
  int CarrierChecks = 0;
  int AvailableChecks = 0;
  int Purges = 0;
};
inline LineState Line;

inline const serial::ComBackend kRecordingLine = {
    [](const std::string& text) {
      Line.Sent += text;
      ++Line.Writes;
    },
    [] {
      ++Line.AvailableChecks;
      if (Line.HoldChecks > 0) {
        --Line.HoldChecks;
        return false;
      }
      if (platform::MonotonicMillis() < Line.QuietUntilMs) return false;
      return !Line.Incoming.empty();
    },
    [] {
      uint8_t ch = Line.Incoming.front();
      Line.Incoming.pop_front();
      if (Line.QuietAfter > 0 && --Line.QuietAfter == 0) Line.QuietUntilMs = platform::MonotonicMillis() + Line.QuietMs;
      if (Line.AfterRead) Line.AfterRead();
      return ch;
    },
    [] {
      ++Line.CarrierChecks;
      return Line.Carrier;
    },
    [] {
      ++Line.Purges;
      Line.Incoming.clear();
    },
    [] {},
};

// A clock that stands still unless a test moves it; counts its readings.
struct FakeClockState {
  util::DateTime Now{1995, 3, 7, 12, 0, 0};
  int Reads = 0;
};
inline FakeClockState Clock;

inline platform::ClockReading ReadFakeClock() {
  ++Clock.Reads;
  const util::DateTime& t = Clock.Now;
  return {t.Year, t.Month, t.Day, t.Hour, t.Min, t.Sec, 0};
}

// Thrown by the exit hook so a test sees the program end and its exit code.
struct ProgramEnded {
  int Code;
};

// Runs f; the exit code when it ended the program, -1 when it returned.
template <class F>
int ExitCodeOf(F&& f) {
  try {
    f();
  } catch (const ProgramEnded& end) {
    return end.Code;
  }
  return -1;
}

// Text of a screen row, columns from..to (1-based).
inline std::string RowText(int row, int from = 1, int to = 80) {
  std::string s;
  for (int x = from; x <= to; ++x) s += static_cast<char>(platform::Console.Cells[((row - 1) * platform::Console.Cols + x - 1) * 2]);
  return s;
}

inline uint8_t CellAttr(int col, int row) {
  return platform::Console.Cells[((row - 1) * platform::Console.Cols + col - 1) * 2 + 1];
}

// Every module's state fresh, a remote ANSI caller unless localMode, a time limit of
// an hour unless noLimit.
inline void ResetKit(bool localMode, bool noLimit = false) {
  platform::Bios = platform::BiosDataArea{};
  platform::ConsoleInit(platform::ConsoleMode::Headless);
  platform::Runtime = platform::RuntimeState{};
  platform::Idle = platform::IdleState{};
  door::Door = door::DoorState{};
  door::Door.VideoMemory = platform::ConVideoMemory();
  door::Door.ScreenCols = platform::Bios.ScreenCols;
  door::Door.ScreenRows = static_cast<uint8_t>(platform::Bios.RowsMinusOne + 1);
  door::Door.ScreenBytes = static_cast<uint16_t>(door::Door.ScreenCols * door::Door.ScreenRows * 2);
  door::Input = door::InputState{};
  door::TimeLimit = door::TimeLimitState{};
  dropfile::Caller = dropfile::CallerState{};
  dropfile::Caller.LocalMode = localMode;
  serial::Serial = serial::SerialState{};
  serial::Charset = serial::CharsetState{};
  term::Output = term::OutputState{};
  term::Controls = term::ControlState{};
  game::Game = game::GameState{};
  Line = LineState{};
  Clock = FakeClockState{};
  door::LinkCore();
  serial::SetComBackend(&kRecordingLine);
  platform::SetClockSource(ReadFakeClock);
  platform::SetProcessExitHook([](int code) { throw ProgramEnded{code}; });
  if (!noLimit) door::SetTimeLeft(3600);
  Clock.Reads = 0;
}

inline void ReleaseKit() {
  serial::SetComBackend(nullptr);
  platform::SetClockSource(nullptr);
  platform::SetProcessExitHook(nullptr);
}

class KitTest : public ::testing::Test {
 protected:
  void TearDown() override { ReleaseKit(); }
};

}  // namespace kittest
