#include "door/sysop/chat.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "door/term/lineedit.h"
#include "tests/unit/core/kit_fixture.h"

namespace {

using kittest::CellAttr;
using kittest::Clock;
using kittest::ExitCodeOf;
using kittest::Line;
using kittest::RowText;

constexpr uint8_t kScanF4 = 0x3E;

// One step of a chat script: keys from one side, given once both sides have nothing waiting.
// Local keys are characters; "\0" and a scan code is an extended key.
struct Step {
  char Side;  // 'L' the sysop's keyboard, 'R' the caller's line, 'C' the clock moves to Hour:Min
  std::string Keys;
  uint16_t Hour = 0, Min = 0;
};

// The screen as the chat left it, taken just before the script's final ESC.
struct Snapshot {
  std::vector<uint8_t> Cells;
  uint8_t CurX = 0, CurY = 0;
  std::string Sent;
  bool Taken = false;
};

std::deque<Step> g_script;
Snapshot g_shot;
// What happens once the script is done: the sysop's ESC unless a test says otherwise.
void PushSysopEscape() { platform::BiosKbdPush(0x1B, 0x01); }
void (*g_atEnd)() = PushSysopEscape;

bool NothingWaiting() {
  const door::CallerKeyState& k = door::Input.CallerKeys;
  return platform::BiosKbdEmpty() && door::Door.PendingKeys.empty() && Line.Incoming.empty() && k.Keys.empty() &&
         platform::EscapeDeadline(k.Decoder) < 0;
}

// Gives the next step whenever the chat has used up the last one; at the end the screen is
// noted and the sysop's ESC ends the chat.
void FeedScript() {
  while (NothingWaiting()) {
    if (g_script.empty()) {
      if (!g_shot.Taken) {
        g_shot.Cells.assign(platform::Console.Cells, platform::Console.Cells + 80 * 25 * 2);
        g_shot.CurX = platform::Console.CurX;
        g_shot.CurY = platform::Console.CurY;
        g_shot.Sent = Line.Sent;
        g_shot.Taken = true;
      }
      g_atEnd();
      return;
    }
    Step s = g_script.front();
    g_script.pop_front();
    if (s.Side == 'C') {
      Clock.Now.Hour = s.Hour;
      Clock.Now.Min = s.Min;
      continue;
    }
    if (s.Side == 'R') {
      for (char c : s.Keys) Line.Incoming.push_back(static_cast<uint8_t>(c));
      return;
    }
    // The keyboard buffer holds 15 keys; what does not fit comes with the next step.
    size_t i = 0;
    while (i < s.Keys.size()) {
      bool extended = s.Keys[i] == '\0' && i + 1 < s.Keys.size();
      bool pushed = extended ? platform::BiosKbdPush(0, static_cast<uint8_t>(s.Keys[i + 1]))
                             : platform::BiosKbdPush(static_cast<uint8_t>(s.Keys[i]), 0x10);
      if (!pushed) break;
      i += extended ? 2 : 1;
    }
    if (i < s.Keys.size()) g_script.push_front(Step{'L', s.Keys.substr(i)});
    return;
  }
}

platform::ClockReading ScriptedClock() {
  FeedScript();
  return kittest::ReadFakeClock();
}

// Text of a window's text row r (1..8): columns 2..79 of its screen row.
std::string WindowRow(int window, int r) { return RowText((window == 1 ? 2 : 13) + r, 2, 79); }

std::string Padded(const std::string& s) { return s + std::string(78 - s.size(), ' '); }

class ChatTest : public kittest::KitTest {
 protected:
  void SetUp() override {
    kittest::ResetKit(/*localMode=*/false);
    sysop::Chat = sysop::ChatState{};
    term::LineEdit = term::LineEditState{};
    dropfile::Caller.DoorInfo.Alias = "John Smith";
    dropfile::Caller.Emulation = 1;
    platform::ConWindow(1, 1, 80, 24);
    door::RegisterSysopKey(kScanF4, 1, sysop::SplitScreenChat);
    g_script.clear();
    g_shot = Snapshot{};
    g_atEnd = PushSysopEscape;
    platform::SetClockSource(ScriptedClock);
  }

  // Runs the chat over the script; the program's exit code, or -1 when the chat returned.
  int Chat(std::vector<Step> steps) {
    g_script.assign(steps.begin(), steps.end());
    return ExitCodeOf([] { sysop::SplitScreenChat(); });
  }

  // The noted screen put back into the console, so the row helpers read it.
  void ShowSnapshot() {
    ASSERT_TRUE(g_shot.Taken);
    std::copy(g_shot.Cells.begin(), g_shot.Cells.end(), platform::Console.Cells);
  }
};

TEST_F(ChatTest, LayoutOnTheLocalScreen) {
  ASSERT_EQ(Chat({}), -1);
  ShowSnapshot();
  EXPECT_EQ(RowText(1), " Split Screen Chat" + std::string(62, ' '));
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(CellAttr(x, 1), 0x1F) << x;
  // Box style 4: double horizontal lines, single vertical ones.
  const std::string top = "\xD5" + std::string(78, '\xCD') + "\xB8";
  const std::string side = "\xB3" + std::string(78, ' ') + "\xB3";
  const std::string bottom = "\xD4" + std::string(78, '\xCD') + "\xBE";
  EXPECT_EQ(RowText(2, 1, 35), top.substr(0, 35));
  EXPECT_EQ(RowText(2, 36, 42), "(SysOp)");
  EXPECT_EQ(RowText(2, 43, 80), top.substr(42));
  for (int r = 3; r <= 10; ++r) EXPECT_EQ(RowText(r), side) << r;
  EXPECT_EQ(RowText(11), bottom);
  EXPECT_EQ(RowText(12), " Press ESC to Exit (local).  Control-W to clear window, Control-Y Erase line    ");
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(CellAttr(x, 12), 0x1B) << x;
  // (John Smith) is 12 wide: column 40 - 12 div 2.
  EXPECT_EQ(RowText(13, 34, 45), "(John Smith)");
  for (int r = 14; r <= 21; ++r) EXPECT_EQ(RowText(r), side) << r;
  EXPECT_EQ(RowText(22), bottom);
  EXPECT_EQ(RowText(23, 1, 14), " Time: 12:00pm");
  EXPECT_EQ(RowText(23, 64, 79), "Date: 03/07/1995");
  EXPECT_EQ(CellAttr(1, 23), 0x1B);
  EXPECT_EQ(CellAttr(8, 23), 0x1F);
  EXPECT_EQ(CellAttr(64, 23), 0x1B);
  EXPECT_EQ(CellAttr(70, 23), 0x1F);
  // Frames 01h, brackets 0Fh, names 0Bh.
  EXPECT_EQ(CellAttr(1, 2), 0x01);
  EXPECT_EQ(CellAttr(80, 22), 0x01);
  EXPECT_EQ(CellAttr(36, 2), 0x0F);
  EXPECT_EQ(CellAttr(37, 2), 0x0B);
  EXPECT_EQ(CellAttr(42, 2), 0x0F);
  EXPECT_EQ(CellAttr(35, 13), 0x0B);
  // The status row below is untouched, and the cursor waits in the sysop's window.
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(g_shot.CurX, 2);
  EXPECT_EQ(g_shot.CurY, 3);
}

TEST_F(ChatTest, TheCallerSeesTheSameLayoutInAnsi) {
  ASSERT_EQ(Chat({}), -1);
  const std::string& sent = g_shot.Sent;
  EXPECT_NE(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(sent.find(" Split Screen Chat\x1b[K"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[2;36H"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[2;36H\x1b[1;37m(\x1b[36mSysOp\x1b[37m)"), std::string::npos);
  EXPECT_NE(sent.find(" Press ESC to Exit (local).  Control-W to clear window, Control-Y Erase line\x1b[K"),
            std::string::npos);
  EXPECT_NE(sent.find(std::string(78, '\xCD')), std::string::npos);
  EXPECT_NE(sent.find("12:00pm"), std::string::npos);
  EXPECT_NE(sent.find("03/07/1995"), std::string::npos);
  // The cursor ends in the sysop's window.
  EXPECT_EQ(sent.substr(sent.size() - 6), "\x1b[3;2H");
}

struct TypingCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> upper, lower;  // the first rows of each window, padded to 78
  uint8_t curX, curY;
};

TEST_F(ChatTest, KeysLandInTheWindowOfTheSideTheyCameFrom) {
  const std::string w79 = [] {
    std::string s;
    for (int i = 0; i < 79; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  }();
  // 79 characters with blanks: "word " 15 times is 75, then "abcd" brings the line to 79.
  std::string sentence;
  for (int i = 0; i < 15; ++i) sentence += "word ";
  sentence += "abcd";
  const TypingCase cases[] = {
      {"each side its window", {{'L', "Hi"}, {'R', "yo!"}, {'L', " there"}}, {"Hi there"}, {"yo!"}, 10, 3},
      {"F4 in the chat does nothing", {{'L', "a"}, {'L', std::string("\0\x3E", 2)}, {'L', "b"}}, {"ab"}, {}, 4, 3},
      {"the caller's ESC and cursor key leave no trace",
       {{'R', "a"}, {'R', "\x1b"}, {'R', "\x1b[A"}, {'R', "\x1bOB"}, {'R', "b"}}, {}, {"ab"}, 4, 14},
      {"the caller's Insert key leaves no trace", {{'R', "a"}, {'R', "\x1b[2~"}, {'R', "b"}}, {}, {"ab"}, 4, 14},
      {"the caller's Delete key leaves no trace", {{'R', "a"}, {'R', "\x1b[3~"}, {'R', "b"}}, {}, {"ab"}, 4, 14},
      {"the caller's lone NUL leaves no trace and takes no other key",
       {{'R', "a"}, {'R', std::string(1, '\0')}, {'R', "b"}, {'L', "c"}}, {"c"}, {"ab"}, 3, 3},
      {"the caller's PC key (doorway mode) leaves no trace", {{'R', "a"}, {'R', std::string("\0H", 2)}, {'R', "b"}},
       {}, {"ab"}, 4, 14},
      {"79 characters without a blank: the 78th moves down with the 79th", {{'L', w79}},
       {w79.substr(0, 77), w79.substr(77)}, {}, 4, 4},
      {"a long sentence: the unfinished word moves down", {{'R', sentence}, {'R', "!"}},
       {}, {sentence.substr(0, 75), "abcd!"}, 7, 15},
      {"the eighth Enter clears the window and writing goes on at its top",
       {{'L', "one\r\r\r\r\r\r\r"}, {'L', "\r"}, {'L', "two"}}, {"two", ""}, {}, 5, 3},
      {"seven Enters reach the last row", {{'L', "one\r\r\r\r\r\r\rtwo"}},
       {"one", "", "", "", "", "", "", "two"}, {}, 5, 10},
      {"the caller's Ctrl-W clears the lower window only",
       {{'L', "mine"}, {'R', "theirs\rmore"}, {'R', "\x17"}, {'R', "new"}}, {"mine"}, {"new", ""}, 5, 14},
      {"the sysop's Ctrl-W clears the upper window only",
       {{'R', "theirs"}, {'L', "mine\rmore"}, {'L', "\x17"}, {'L', "new"}}, {"new", ""}, {"theirs"}, 5, 3},
      {"backspace at the start of a row does nothing", {{'L', "a\r"}, {'L', "\b\b"}, {'L', "b"}}, {"a", "b"}, {}, 3, 4},
      {"backspace takes the last character back", {{'L', "abc\b\bx"}}, {"ax"}, {}, 4, 3},
      {"Ctrl-Y erases the row", {{'L', "abc"}, {'L', "\x19"}, {'L', "d"}}, {"d"}, {}, 3, 3},
      {"the sysop's extended key does nothing", {{'L', std::string("a\0\x48\0\x3B", 5)}, {'L', "b"}}, {"ab"}, {}, 4, 3},
      {"the sysop's Tab gives five blanks above", {{'L', "\t"}, {'L', "x"}}, {"     x"}, {}, 8, 3},
      {"the caller's Tab gives five blanks below", {{'R', "\t"}, {'R', "x"}}, {}, {"     x"}, 8, 14},
      {"other control keys are ignored", {{'L', "\x01\x02\x0B\x1F" "a"}, {'R', "\x03\x10" "b"}}, {"a"}, {"b"}, 3, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(Chat(c.steps), -1);
    ShowSnapshot();
    for (size_t r = 0; r < 8; ++r) {
      EXPECT_EQ(WindowRow(1, static_cast<int>(r) + 1), Padded(r < c.upper.size() ? c.upper[r] : "")) << "upper " << r + 1;
      EXPECT_EQ(WindowRow(2, static_cast<int>(r) + 1), Padded(r < c.lower.size() ? c.lower[r] : "")) << "lower " << r + 1;
    }
    EXPECT_EQ(g_shot.CurX, c.curX);
    EXPECT_EQ(g_shot.CurY, c.curY);
    // The frames stay whole.
    EXPECT_EQ(RowText(5, 1, 1) + RowText(5, 80, 80), "\xB3\xB3");
    EXPECT_EQ(RowText(16, 1, 1) + RowText(16, 80, 80), "\xB3\xB3");
  }
}

TEST_F(ChatTest, ColoursDependOnTheCharacterOnly) {
  ASSERT_EQ(Chat({{'L', "Aa1"}, {'R', "Bb?"}}), -1);
  ShowSnapshot();
  const uint8_t want[] = {0x0F, 0x0B, 0x03};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CellAttr(2 + i, 3), want[i]) << i;
    EXPECT_EQ(CellAttr(2 + i, 14), want[i]) << i;
  }
}

TEST_F(ChatTest, BackspaceWritesTheInputFillCharacter) {
  term::LineEdit.InputFillChar = '.';
  ASSERT_EQ(Chat({{'L', "ab"}, {'L', "\b"}}), -1);
  ShowSnapshot();
  EXPECT_EQ(WindowRow(1, 1).substr(0, 3), "a. ");
  EXPECT_EQ(g_shot.CurX, 3);
  // The caller gets backspace, the fill character and one column left.
  EXPECT_EQ(g_shot.Sent.substr(g_shot.Sent.size() - 15), "ab\x1b[0;36m\b.\x1b[1D");
}

TEST_F(ChatTest, WrappedWordIsErasedFromTheOldRowAndRetypedOnTheNext) {
  std::string line = std::string(70, 'x') + " " + "abcdefg";  // 78 characters
  ASSERT_EQ(Chat({{'L', line}, {'L', "h"}}), -1);
  ShowSnapshot();
  EXPECT_EQ(WindowRow(1, 1), Padded(std::string(70, 'x') + " "));
  EXPECT_EQ(WindowRow(1, 2), Padded("abcdefgh"));
  // On the caller's side each taken character goes with backspace, blank, backspace.
  std::string erase;
  for (int i = 0; i < 7; ++i) erase += "\b \b";
  EXPECT_NE(g_shot.Sent.find("abcdefg" + erase), std::string::npos);
}

TEST_F(ChatTest, ClockShowsTheTimeOfTheLastKey) {
  platform::SetClockSource(kittest::ReadFakeClock);
  door::SetTimeLeft(4 * 3600);
  platform::SetClockSource(ScriptedClock);
  // Same minute, another hour, an hour without a key: the hour still changes.
  ASSERT_EQ(Chat({{'L', "a"}, {'C', "", 13, 0}, {'L', "b"}}), -1);
  ShowSnapshot();
  EXPECT_EQ(RowText(23, 8, 14), "01:00pm");
  EXPECT_EQ(RowText(23, 70, 79), "03/07/1995");
  EXPECT_EQ(WindowRow(1, 1).substr(0, 2), "ab");
  EXPECT_EQ(g_shot.CurX, 4);
  EXPECT_EQ(g_shot.CurY, 3);
}

TEST_F(ChatTest, ClockAndDateTexts) {
  struct Case {
    uint16_t hour, minute;
    const char* want;
  };
  const Case cases[] = {{12, 30, "12:30pm"}, {0, 15, "12:15am"}, {13, 5, "01:05pm"},
                        {23, 59, "11:59pm"}, {11, 0, "11:00am"}, {1, 1, "01:01am"}};
  for (const auto& c : cases) EXPECT_EQ(sysop::ChatTimeText(c.hour, c.minute), c.want) << c.hour << ":" << c.minute;
  EXPECT_EQ(sysop::ChatDateText(util::DateTime{1995, 3, 7, 0, 0, 0}), "03/07/1995");
  EXPECT_EQ(sysop::ChatDateText(util::DateTime{2038, 12, 31, 0, 0, 0}), "12/31/2038");
}

// The sysop types while the chat drains what follows the caller's ESC (here the ESC of a cursor
// key, with a "z" of the caller's right after it): those keys are the sysop's, and the sysop's
// ESC among them ends the chat at once.
TEST_F(ChatTest, TheCallersEscapeDrainsOnlyTheCallersKeys) {
  // Were the sysop's keys dropped, the chat would wait on and the line would drop.
  g_atEnd = [] { Line.Carrier = false; };
  Line.AfterRead = [] {
    if (!Line.Incoming.empty()) return;
    for (uint8_t ch : std::string("hi\x1b")) platform::BiosKbdPush(ch, ch == 0x1b ? 0x01 : 0x10);
    Line.Incoming = {'z'};
    Line.AfterRead = nullptr;
  };
  EXPECT_EQ(Chat({{'R', "a\x1b[A"}}), -1) << "the sysop's ESC ended the chat";
  EXPECT_FALSE(sysop::Chat.InChat);
  // On the caller's screen: the caller's "a" below, the sysop's "hi" above, no "z".
  EXPECT_NE(Line.Sent.find("\x1b[14;2H\x1b[36;40ma\x1b[3;2Hhi"), std::string::npos);
  EXPECT_EQ(Line.Sent.find('z'), std::string::npos);
}

TEST_F(ChatTest, TheSysopsEscapeClearsBothScreensAndEndsTheChat) {
  ASSERT_EQ(Chat({{'L', "bye"}}), -1);
  EXPECT_FALSE(sysop::Chat.InChat);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(RowText(3), std::string(80, ' '));
  EXPECT_EQ(platform::Console.TextAttr, 0x07);
  EXPECT_EQ(Line.Sent.substr(Line.Sent.size() - 7), "\x1b[2J\x1b[H");
}

TEST_F(ChatTest, ACallerWhoHangsUpEndsTheCallWithCarrierLoss) {
  dropfile::Caller.DoorInfo.ComPort = 1;
  g_atEnd = [] { Line.Carrier = false; };
  EXPECT_EQ(Chat({{'R', "hi"}, {'L', "there"}}), 3);
  EXPECT_EQ(WindowRow(2, 1).substr(0, 2), "hi");
}

TEST_F(ChatTest, TheTimeLimitRunsOnDuringTheChat) {
  g_atEnd = [] { Clock.Now.Hour = 14; };  // two hours on: the hour left is gone
  EXPECT_EQ(Chat({{'L', "a"}}), 4);
}

}  // namespace
