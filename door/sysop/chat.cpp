#include "door/sysop/chat.h"

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/dropfile/doorinfo.h"
#include "door/term/controls.h"
#include "door/term/lineedit.h"
#include "door/term/output.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "util/text.h"

namespace sysop {

ChatState Chat;

namespace {

using term::ColorCode;

constexpr uint8_t kTitleAttr = 0x1F;
constexpr uint8_t kHelpAttr = 0x1B;
constexpr uint8_t kFrameAttr = 0x01;
constexpr uint8_t kBracketAttr = 0x0F;
constexpr uint8_t kLabelAttr = 0x0B;
constexpr uint8_t kUpperAttr = 0x0F;
constexpr uint8_t kLowerAttr = 0x0B;
constexpr uint8_t kOtherAttr = 0x03;

constexpr uint8_t kClockRow = kChatScreenRows;
constexpr uint8_t kTimeColumn = 8;
constexpr uint8_t kDateColumn = 70;
constexpr uint8_t kFrameStyle = 4;

constexpr uint8_t kCtrlW = 0x17;
constexpr uint8_t kCtrlY = 0x19;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kDelete = 0x7F;
// A caller's escape sequence (a cursor key) arrives within this time after its ESC.
constexpr uint16_t kEscDrainMs = 50;

const char kHelpText[] = " Press ESC to Exit (local).  Control-W to clear window, Control-Y Erase line";
const char kPeerHelpText[] = " Press ESC to end the chat.  Control-W to clear window, Control-Y Erase line";

ChatWindow& Window(uint8_t w) { return Chat.Windows[w - 1]; }
ChatWindow& CurrentWindow() { return Window(Chat.Current); }

// Screen column and row of a window's cursor.
uint8_t ScreenColumn(const ChatWindow& w) { return static_cast<uint8_t>(w.OriginColumn + w.Column); }
uint8_t ScreenRow(const ChatWindow& w) { return static_cast<uint8_t>(w.OriginRow + w.Row); }

// Puts the cursor of both screens at the current window's cursor.
void GotoCurrentWindow() { term::DoorGotoXY(ScreenColumn(CurrentWindow()), ScreenRow(CurrentWindow())); }

// Keys that the chat ignores without any effect: every control key but NUL, backspace, Tab,
// Enter, Ctrl-W, Ctrl-Y and ESC.
bool IgnoredKey(uint8_t key) {
  if (key >= 0x20) return false;
  switch (key) {
    case 0x00:
    case kBackspace:
    case kTab:
    case kEnter:
    case kCtrlW:
    case kCtrlY:
    case kEsc:
      return false;
    default:
      return true;
  }
}

// The colour of a typed character, the same whoever typed it.
uint8_t TypedAttr(uint8_t key) {
  if (key >= 'A' && key <= 'Z') return kUpperAttr;
  if (key >= 'a' && key <= 'z') return kLowerAttr;
  return kOtherAttr;
}

// Writes a text of the clock row in its colour and puts the cursor back into the window.
void WriteClockText(uint8_t column, const std::string& text) {
  uint8_t attr = platform::Console.TextAttr;
  platform::ConTextAttr(kTitleAttr);
  term::DoorGotoXY(column, kClockRow);
  term::DoorWrite(text);
  platform::ConTextAttr(attr);
  GotoCurrentWindow();
}

// Brings the clock row up to date with Now; it advances only when a key has arrived.
void ShowClock() {
  const util::DateTime& now = door::Door.Now;
  util::DateTime& copy = Chat.ClockCopy;
  if (now.Year != copy.Year || now.Month != copy.Month || now.Day != copy.Day)
    WriteClockText(kDateColumn, ChatDateText(now));
  // The hour counts too: an hour without a key would otherwise leave the old hour shown.
  if (now.Min != copy.Min || now.Hour != copy.Hour) {
    copy = now;
    WriteClockText(kTimeColumn, ChatTimeText(now.Hour, now.Min));
  }
}

// A window's label on its frame: the name in brackets, then the frame colour.
void DrawLabel(uint8_t column, uint8_t row, const std::string& name) {
  term::DoorGotoXY(column, row);
  term::DoorWrite(ColorCode(kBracketAttr) + "(" + ColorCode(kLabelAttr) + name + ColorCode(kBracketAttr) + ")" +
                  ColorCode(kFrameAttr));
}

// A name centred on a frame's top row; one too long for the frame is cut, so the label stays
// on the frame's row.
void DrawCentredLabel(uint8_t row, const std::string& name) {
  const std::string cut = name.substr(0, kChatCols);
  int labelColumn = 40 - static_cast<int>(cut.size() + 2) / 2;
  DrawLabel(static_cast<uint8_t>(labelColumn < 1 ? 1 : labelColumn), row, cut);
}

// The upper window's frame with its label: the sysop's in its own place, a Handle centred.
void DrawSysopFrame() {
  DrawFrame(1, 2, 80, 10, kFrameStyle, kFrameAttr);
  if (Chat.Help)
    DrawCentredLabel(2, Chat.UpperLabel);
  else
    DrawLabel(36, 2, "SysOp");
}

// The lower window's frame with the caller's alias (or the lower Handle) centred on it.
void DrawCallerFrame() {
  DrawFrame(1, 13, 80, 10, kFrameStyle, kFrameAttr);
  DrawCentredLabel(13, Chat.Help ? Chat.LowerLabel : dropfile::Caller.DoorInfo.Alias);
}

// Both screens cleared and the chat's layout drawn on them.
void DrawChatScreen() {
  term::DoorClearScreen();
  term::DoorGotoXY(1, 1);
  term::DoorWrite(ColorCode(kTitleAttr) + " Split Screen Chat\x16\x07");
  DrawSysopFrame();
  term::DoorGotoXY(1, 12);
  term::DoorWrite(ColorCode(kHelpAttr) + (Chat.Help ? Chat.Help : kHelpText) + "\x16\x07");
  DrawCallerFrame();
  term::DoorGotoXY(1, kClockRow);
  term::DoorWrite(ColorCode(kHelpAttr) + " Time:\x16\x07");
  term::DoorGotoXY(64, kClockRow);
  term::DoorWrite("Date:");
  GotoCurrentWindow();
}

// The caller's ESC: what the caller sends within a moment after it (the rest of a cursor key)
// is dropped. The sysop's keys meanwhile are the sysop's: an ESC among them still ends the chat.
void DrainCallerEscape() {
  platform::ConDelay(kEscDrainMs);
  door::DropCallerKeys();
}

// Ctrl-Y: the current row of the window blanked, its cursor at the row's start.
void EraseLine(ChatWindow& w) {
  w.Column = 1;
  GotoCurrentWindow();
  if (!w.Line.empty()) term::DoorRepeat(" ", static_cast<uint8_t>(w.Line.size()));
  GotoCurrentWindow();
  w.Line.clear();
}

// Backspace: the last character of the row erased with the input fill character.
void Backspace(ChatWindow& w) {
  if (w.Column == 1) return;
  --w.Column;
  w.Line.pop_back();
  term::DoorWrite(std::string("\b") + static_cast<char>(term::LineEdit.InputFillChar) + "\x16\x05");
}

// Enter: the cursor to the start of the next row; nothing is written.
void NewRow(ChatWindow& w) {
  w.Line.clear();
  ++w.Row;
  w.Column = 1;
  GotoCurrentWindow();
}

// A key on a full row: the unfinished word leaves the row and is typed again, with the new
// key, on the next one.
void WrapWord(ChatWindow& w, uint8_t key) {
  size_t blank = w.Line.rfind(' ');
  std::string taken = blank == std::string::npos ? w.Line.substr(w.Line.size() - 1) : w.Line.substr(blank + 1);
  for (size_t i = 0; i < taken.size(); ++i) term::DoorWrite("\b \b");
  NewRow(w);
  door::AddPendingKeys(taken + static_cast<char>(key));
}

// What a key does in the current window.
void ActOnKey(uint8_t key) {
  ChatWindow& w = CurrentWindow();
  switch (key) {
    case kCtrlW:
      ClearChatWindow(Chat.Current);
      return;
    case kCtrlY:
      EraseLine(w);
      return;
    case kBackspace:
      Backspace(w);
      return;
    case kEnter:
      NewRow(w);
      return;
    default:
      break;
  }
  if (w.Line.size() < kChatCols) {
    w.Line += static_cast<char>(key);
    ++w.Column;
    term::DoorPutChar(key);
  } else {
    WrapWord(w, key);
  }
}

}  // namespace

// Draws the frame with the box style's corners and lines.
void DrawFrame(uint8_t column, uint8_t row, uint8_t width, uint8_t height, uint8_t style, uint8_t attr) {
  uint8_t saved = platform::Console.TextAttr;
  platform::ConTextAttr(attr);
  const uint8_t* box = door::BoxStyles[style - 1];
  const std::string horizontal(1, static_cast<char>(box[0]));
  const auto ch = [box](int i) { return std::string(1, static_cast<char>(box[i])); };
  const auto inner = static_cast<uint8_t>(width - 2);
  term::DoorGotoXY(column, row);
  term::DoorWrite(ch(2));
  term::DoorRepeat(horizontal, inner);
  term::DoorWrite(ch(4));
  for (int i = 1; i <= height - 2; ++i) {
    term::DoorGotoXY(column, static_cast<uint8_t>(row + i));
    term::DoorWrite(ch(1));
    term::DoorGotoXY(static_cast<uint8_t>(column + width - 1), static_cast<uint8_t>(row + i));
    term::DoorWrite(ch(1));
  }
  term::DoorGotoXY(column, static_cast<uint8_t>(row + height - 1));
  term::DoorWrite(ch(8));
  term::DoorRepeat(horizontal, inner);
  term::DoorWrite(ch(10));
  platform::ConTextAttr(saved);
}

// The shell's two messages land on the row below the chat's cursor and spoil a frame. Rows
// below a window's cursor row are always blank, so the frames are drawn again and those rows
// blanked; the conversation on the screens stays and the next key lands in its window.
void RepairChatScreen() {
  if (!Chat.InChat) return;
  uint8_t attr = platform::Console.TextAttr;
  DrawSysopFrame();
  DrawCallerFrame();
  platform::ConTextAttr(0x07);  // as the screen clear left them
  for (const ChatWindow& w : Chat.Windows) {
    for (int r = w.Row + 1; r <= kChatRows; ++r) {
      term::DoorGotoXY(static_cast<uint8_t>(w.OriginColumn + 1), static_cast<uint8_t>(w.OriginRow + r));
      term::DoorRepeat(" ", kChatCols);
    }
  }
  platform::ConTextAttr(attr);
  GotoCurrentWindow();
}

// Blanks the window's rows and starts it again at its top.
void ClearChatWindow(uint8_t window) {
  ChatWindow& w = Window(window);
  for (uint8_t r = 1; r <= kChatRows; ++r) {
    term::DoorGotoXY(static_cast<uint8_t>(w.OriginColumn + 1), static_cast<uint8_t>(w.OriginRow + r));
    term::DoorRepeat(" ", kChatCols);
  }
  w.Column = 1;
  w.Row = 1;
  w.Line.clear();
  GotoCurrentWindow();
}

// The chat between the sysop and the caller, until the sysop's ESC.
void SplitScreenChat() {
  if (Chat.InChat) return;
  Chat = ChatState{};
  Chat.InChat = true;
  // No real clock reading has this minute, so the first pass writes the time and the date.
  Chat.ClockCopy.Min = 0xFFFF;
  DrawChatScreen();
  for (;;) {
    ShowClock();
    uint8_t key;
    do {
      key = door::DoorReadKey();
    } while (IgnoredKey(key));
    const bool local = door::Input.LastKeyLocal;
    if (key == kEsc) {
      if (local) break;
      DrainCallerEscape();
      continue;
    }
    // The caller's Delete key comes as the line editor's delete, 7Fh (their Backspace comes
    // as 08h): an editing key, which leaves no trace here as the cursor keys leave none.
    if (key == kDelete && !local) continue;
    if (key == 0x00) {  // first half of an extended key: the key is dropped
      // A caller's NUL comes as a whole key (alone, or with its second half as the rest, which
      // the next read drops): only the keyboard's second half is still to be read.
      if (local) door::DoorReadKey();
      continue;
    }
    if (key == kTab) {
      door::AddPendingKeys("     ");
      continue;
    }
    platform::ConTextAttr(TypedAttr(key));
    const uint8_t window = local ? 1 : 2;
    if (window != Chat.Current) {
      Chat.Current = window;
      GotoCurrentWindow();
    }
    ActOnKey(key);
    if (CurrentWindow().Row > kChatRows) ClearChatWindow(Chat.Current);
  }
  Chat.InChat = false;
  platform::ConTextAttr(0x07);
  term::DoorClearScreen();
}

namespace {

// A window's key in a chat between players. Both nodes see the same keys in the same order,
// so each wraps words the same way by itself: the word goes to the next row here and now,
// not through the type-ahead, which would take it for this node's own keys.
void PeerKey(uint8_t window, uint8_t key) {
  if (window != Chat.Current) {
    Chat.Current = window;
    GotoCurrentWindow();
  }
  platform::ConTextAttr(TypedAttr(key));
  ChatWindow& w = CurrentWindow();
  if (key >= 0x20 && w.Line.size() >= kChatCols) {
    const size_t blank = w.Line.rfind(' ');
    const std::string taken = blank == std::string::npos ? w.Line.substr(w.Line.size() - 1) : w.Line.substr(blank + 1);
    for (size_t i = 0; i < taken.size(); ++i) term::DoorWrite("\b \b");
    NewRow(w);
    if (w.Row > kChatRows) ClearChatWindow(Chat.Current);
    for (char c : taken + static_cast<char>(key)) PeerKey(window, static_cast<uint8_t>(c));
    return;
  }
  ActOnKey(key);
  if (CurrentWindow().Row > kChatRows) ClearChatWindow(Chat.Current);
}

// What a chat between players takes from either side as a key of a window: text and the
// window's editing keys; never a code that could work on a screen.
bool PeerTypable(uint8_t key) {
  if (key >= 0x20) return key != kDelete;
  return key == kBackspace || key == kEnter || key == kCtrlW || key == kCtrlY;
}

}  // namespace

PeerChatEnd PeerChat(const PeerChatLink& link, const std::string& upperHandle, const std::string& lowerHandle,
                     bool ownIsUpper) {
  Chat = ChatState{};
  Chat.InChat = true;
  Chat.UpperLabel = upperHandle;
  Chat.LowerLabel = lowerHandle;
  Chat.Help = kPeerHelpText;
  Chat.ClockCopy.Min = 0xFFFF;
  const uint8_t own = ownIsUpper ? 1 : 2;
  const uint8_t other = ownIsUpper ? 2 : 1;
  Chat.Current = own;
  DrawChatScreen();
  const int notice = platform::Idle.NoticeFd;
  platform::SetNoticeFd(link.Fd);
  PeerChatEnd end;
  for (;;) {
    ShowClock();
    int received;
    bool took = false;
    while ((received = link.Receive(link.Fd)) >= 0) {
      took = true;
      if (received == kEsc) break;
      if (PeerTypable(static_cast<uint8_t>(received))) PeerKey(other, static_cast<uint8_t>(received));
    }
    if (took) platform::IdleNoticeTaken();
    if (received == kEsc) {
      end = PeerChatEnd::PeerEsc;
      break;
    }
    if (received == -2) {
      end = PeerChatEnd::PeerGone;
      break;
    }
    if (!door::DoorKeyPressed()) continue;
    const uint8_t key = door::DoorReadKey();
    const std::string rest = door::TakeKeySequenceRest();
    if (key == kEsc && rest.empty()) {
      link.Send(link.Fd, kEsc);
      end = PeerChatEnd::OwnEsc;
      break;
    }
    // The second half of the keyboard's extended key; a caller's comes whole as the rest.
    if (key == 0x00 && door::Input.LastKeyLocal) door::DoorReadKey();
    const std::string typed = key == kTab ? std::string(5, ' ') : std::string(1, static_cast<char>(key));
    for (char c : typed) {
      const auto k = static_cast<uint8_t>(c);
      if (!PeerTypable(k)) continue;
      PeerKey(own, k);
      link.Send(link.Fd, k);
    }
  }
  platform::SetNoticeFd(notice);
  Chat.InChat = false;
  platform::ConTextAttr(0x07);
  term::DoorClearScreen();
  return end;
}

std::string ChatTimeText(uint16_t hour, uint16_t minute) {
  bool pm = hour >= 12;
  if (hour > 12) hour = static_cast<uint16_t>(hour - 12);
  if (hour == 0) hour = 12;
  return util::ZeroPad(hour, 2) + ":" + util::ZeroPad(minute, 2) + (pm ? "pm" : "am");
}

std::string ChatDateText(const util::DateTime& date) {
  return util::ZeroPad(date.Month, 2) + "/" + util::ZeroPad(date.Day, 2) + "/" + util::IntToStr(date.Year);
}

}  // namespace sysop
