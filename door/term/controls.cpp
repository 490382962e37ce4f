#include "door/term/controls.h"

#include <initializer_list>

#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "platform/console.h"

namespace term {

ControlState Controls;

namespace {

using dropfile::Caller;

constexpr char kEsc = '\x1B';
constexpr char kCtrlV = '\x16';
constexpr char kCtrlY = '\x19';
// ANSI colour digit for each console colour 0..7.
constexpr char kAnsiColorMap[] = "04261537";

enum class Terminal { Plain, Ansi, Avatar, Silent };

// The control language of the caller's terminal.
Terminal CallerTerminal() {
  switch (Caller.Emulation) {
    case 0:
      return Terminal::Plain;
    case 1:
    case 3:
      return Terminal::Ansi;
    case 2:
      return Terminal::Avatar;
    default:
      return Terminal::Silent;
  }
}

// Sends a finished code to the caller unless the run is local or there is nothing to send.
void Send(const std::string& code) {
  if (Caller.LocalMode || code.empty()) return;
  serial::ComWrite(code);
}

// A code being built; the longest colour code, "ESC[0;5;3n;4nm", is 12 bytes.
struct Code {
  char Bytes[16];
  size_t Size = 0;
  void Put(char c) { Bytes[Size++] = c; }
  void Put(std::initializer_list<char> cs) {
    for (char c : cs) Put(c);
  }
  // Adds one ANSI parameter, with a separator unless it is the first.
  void AddParam(char p) {
    if (Bytes[Size - 1] != '[') Put(';');
    Put(p);
  }
};

// ESC [ n followed by the final letter.
std::string AnsiMove(uint8_t n, char final) { return std::string(1, kEsc) + "[" + std::to_string(n) + final; }

// The AVATAR repeat code around a two-byte cursor-move pattern.
std::string AvatarMove(char move, uint8_t n) {
  return std::string{kCtrlV, kCtrlY, '\x02', kCtrlV, move, static_cast<char>(n)};
}

// Moves the local cursor by a signed step, 8-bit like the caller's count; off the window it stays.
void LocalMove(int dx, int dy) {
  auto x = static_cast<uint8_t>(platform::ConWhereX() + dx);
  auto y = static_cast<uint8_t>(platform::ConWhereY() + dy);
  platform::ConGotoXY(x, y);
}

// One relative move in the caller's language; the plain forms are given by the caller.
void SendMove(char ansiFinal, char avatarMove, uint8_t n, const std::string& plain) {
  switch (CallerTerminal()) {
    case Terminal::Ansi:
      Send(AnsiMove(n, ansiFinal));
      break;
    case Terminal::Avatar:
      Send(AvatarMove(avatarMove, n));
      break;
    case Terminal::Plain:
      Send(plain);
      break;
    case Terminal::Silent:
      break;
  }
}

}  // namespace

// Adds the codes that bring the caller's terminal from LastRemoteAttr to the current
// attribute; built in place, since one goes out with every change of colour.
void AppendColorSequence(std::string& out) {
  uint8_t a = platform::Console.TextAttr;
  uint8_t r = Controls.LastRemoteAttr;
  if (a == r) return;
  Code s;
  switch (CallerTerminal()) {
    case Terminal::Ansi: {
      const auto reset = [&s] {
        s.Size = 0;
        s.Put({kEsc, '[', '0'});
      };
      s.Put({kEsc, '['});
      if (a == 0x07) {
        s.AddParam('0');
        s.Put('m');
        break;
      }
      if ((a & 0x08) != (r & 0x08)) {
        if (a & 0x08) {
          s.AddParam('1');
        } else {
          r = 0x07;
          reset();
        }
      }
      if ((a & 0x80) != (r & 0x80)) {
        if (a & 0x80) {
          s.AddParam('5');
        } else {
          r = 0x07;
          reset();
          if (a & 0x08) s.AddParam('1');
        }
      }
      if ((a & 0x07) != (r & 0x07)) {
        s.AddParam('3');
        s.Put(kAnsiColorMap[a & 7]);
      }
      if ((a & 0xF0) != (r & 0xF0)) {
        s.AddParam('4');
        s.Put(kAnsiColorMap[(a >> 4) & 7]);
      }
      s.Put('m');
      break;
    }
    case Terminal::Avatar:
      s.Put({kCtrlV, '\x01', static_cast<char>(a & 0x7F)});
      if (a & 0x80) s.Put({kCtrlV, '\x02'});
      break;
    case Terminal::Plain:
    case Terminal::Silent:
      break;
  }
  Controls.LastRemoteAttr = a;
  out.append(s.Bytes, s.Size);
}

std::string ColorSequence() {
  std::string s;
  AppendColorSequence(s);
  return s;
}

// Clears both screens; the next character resends the full colours.
void DoorClearScreen() {
  platform::ConClrScr();
  if (!Caller.LocalMode) {
    switch (CallerTerminal()) {
      case Terminal::Ansi:
        Send(ColorSequence());
        // Only ANSI-BBS terminals home the cursor on ESC [2J; VT100-style ones keep it where it was.
        Send(std::string{kEsc, '[', '2', 'J', kEsc, '[', 'H'});
        break;
      case Terminal::Avatar:
        Send(ColorSequence());
        Send("\x0C");
        break;
      case Terminal::Plain:
        Send("\x0C");
        break;
      case Terminal::Silent:
        break;
    }
  }
  Controls.LastRemoteAttr = 0x80;
}

// Clears from the cursor to the end of the line, in the current background on both sides.
void DoorClearEol() {
  platform::ConClrEol();
  if (Caller.LocalMode) return;
  switch (CallerTerminal()) {
    case Terminal::Ansi:
      Send(ColorSequence() + std::string{kEsc, '[', 'K'});
      break;
    case Terminal::Avatar:
      Send(ColorSequence() + std::string{kCtrlV, '\x07'});
      break;
    case Terminal::Plain:
    case Terminal::Silent:
      break;
  }
}

// Puts the cursor at column x, row y of the window on both sides.
void DoorGotoXY(uint8_t x, uint8_t y) {
  platform::ConGotoXY(x, y);
  if (Caller.LocalMode) return;
  switch (CallerTerminal()) {
    case Terminal::Ansi:
      Send(std::string{kEsc, '['} + std::to_string(y) + ";" + std::to_string(x) + "H");
      break;
    case Terminal::Avatar:
      Send(std::string{kCtrlV, '\x08', static_cast<char>(y), static_cast<char>(x)});
      break;
    case Terminal::Plain:
    case Terminal::Silent:
      break;
  }
}

// Moves the cursor n rows up.
void DoorCursorUp(uint8_t n) {
  LocalMove(0, -n);
  SendMove('A', '\x03', n, "");
}

// Moves the cursor n rows down; a plain terminal only gets one line feed.
void DoorCursorDown(uint8_t n) {
  LocalMove(0, n);
  SendMove('B', '\x04', n, "\n");
}

// Moves the cursor n columns left; a plain terminal gets n backspaces.
void DoorCursorLeft(uint8_t n) {
  LocalMove(-n, 0);
  SendMove('D', '\x05', n, std::string(n, '\b'));
}

// Moves the cursor n columns right; a plain terminal gets n blanks.
void DoorCursorRight(uint8_t n) {
  LocalMove(n, 0);
  SendMove('C', '\x06', n, std::string(n, ' '));
}

}  // namespace term
