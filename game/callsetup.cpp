#include "game/callsetup.h"

#include <string>

#include "door/core/input.h"
#include "door/dropfile/doorinfo.h"
#include "door/sysop/chat.h"
#include "door/sysop/shell.h"
#include "door/serial/port.h"
#include "door/term/controls.h"
#include "door/term/lineedit.h"
#include "door/term/output.h"
#include "platform/console.h"
#include "platform/sysopnote.h"
#include "platform/lockwait.h"
#include "platform/runtime.h"
#include "platform/signals.h"
#include "services/status.h"

namespace game {

namespace {

using dropfile::Caller;

constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF2 = 0x3C;
constexpr uint8_t kScanF3 = 0x3D;
constexpr uint8_t kScanF4 = 0x3E;

using term::ColorCode;

}  // namespace

// Opens the line, shows the status line, binds the sysop keys F1 to F4, purges early keys, asks a local player.
void CallSetUp() {
  serial::OpenComPort(Caller.DoorInfo);
  // Local play on a terminal the console cannot be drawn on would go on unseen; a caller's
  // game goes on without the console.
  if (const std::string why = platform::ConsoleUndrawable(); !why.empty()) {
    if (Caller.LocalMode) {
      platform::TellSysop("cannot draw the console for local play: " + why + "; set TERM to the terminal's type");
      platform::Halt(1);
    }
    platform::TellSysop("the sysop's console is not drawn: " + why);
  }
  // From now on a long wait (a locked player file, a caller who stopped reading) watches
  // the caller's line, the signals and the time limit as a key wait does.
  platform::SetWaitService(door::ServeLongWait);
  platform::SetLineWatch(door::CallerLineWatch);
  platform::ConTextAttr(7);
  platform::ConClrScr();
  services::ShowStatusLine();
  door::RegisterSysopKey(kScanF1, 1, SysopQuit);
  door::RegisterSysopKey(kScanF2, 1, serial::SysopHangUp);
  door::RegisterSysopKey(kScanF3, 1, sysop::SysopShell);
  door::RegisterSysopKey(kScanF4, 1, sysop::SplitScreenChat);
  door::PurgeInput();
  if (Caller.LocalMode && Caller.DoorInfo.SecurityLevel == 0) LocalLogin();
}

// Asks the sysop for the player's name in a dotted field and shows it on the status line.
void LocalLogin() {
  const auto& info = Caller.DoorInfo;
  term::DoorWriteLn("\x0C" + ColorCode(15) + "\nWho are you, Gorbly Head?  (local login - no dropfile)\r\n");
  term::LineEdit.InputFillChar = '.';
  term::DoorCursorRight(18);
  term::DoorWrite(ColorCode(2) + std::string(25, '.') + ColorCode(10) + "]\r" + ColorCode(2) + "Enter your name: " + ColorCode(10) +
                  "[" + ColorCode(2));
  if (info.UserName.empty()) dropfile::SetUserName("The Almighty Gorbly");
  dropfile::SetUserName(term::DoorReadName(25, info.UserName));
  if (info.Alias.empty()) dropfile::SetAlias(info.UserName);
  term::DoorClearScreen();
  services::ShowStatusLine();
}

// F1: two line ends and the farewell to both sides, then the normal end.
void SysopQuit() {
  term::DoorWriteLn("\r\n\r\n" + ColorCode(15) + "The SysOp has yanked you out of Gorbly Boy. Later, Gorbly Head!");
  platform::Halt(0);
}

}  // namespace game
