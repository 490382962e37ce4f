#include "door/sysop/shell.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/sysop/chat.h"
#include "door/term/output.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/program.h"
#include "platform/settings.h"

namespace sysop {

namespace {

using term::ColorCode;

constexpr uint16_t kLocalKeyIdleMs = 100;
constexpr uint8_t kShellOffAttr = 0x4F;  // white on red: it covers the status row's labels
constexpr int kShellOffNoteMs = 4000;

// Whether the sysop has switched the shell on. A door cannot tell that the terminal it was
// started on is the sysop's: some BBSes give a remote caller a "local" session on a
// pseudo-terminal, and F3 there would hand a stranger a shell on the BBS machine.
bool ShellAllowed() {
  return platform::Settings.SysopShell == "1";
}

// Says on the local console only that F3 is off, for a few seconds on the status row: a row
// that never scrolls, so the local screen stays in step with the caller's.
void ShowShellOff() { platform::ConShowNote(kShellOffNotice, kShellOffAttr, kShellOffNoteMs); }

// Waits for one key of the sysop's keyboard; the caller's keys stay where they are. A hang-up
// or termination request still ends the call.
void WaitForLocalKey() {
  while (!door::LocalKeyWaiting()) {
    door::EndOnTermination();
    platform::IdleNoInput(kLocalKeyIdleMs);
  }
  bool isKey = false;
  door::LocalReadKey(isKey);
}

// The words of a command tail.
std::vector<std::string> TailWords(const std::string& tail) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && tail[i] == ' ') ++i;
    size_t start = i;
    while (i < tail.size() && tail[i] != ' ') ++i;
    if (i > start) words.push_back(tail.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::string CommandInterpreter() {
  const platform::SettingsRecord& s = platform::Settings;
  return !s.Comspec.empty() ? s.Comspec : s.Shell;
}

// F3: the interpreter on the sysop's terminal while the caller sees two messages.
void SysopShell() {
  if (!ShellAllowed()) {
    ShowShellOff();
    return;
  }
  term::DoorWrite(ColorCode(0x0A) + "\r\nPlease wait while Sysop is shelling to dos..");
  // The caller reads the message while the shell runs, not after it.
  if (!dropfile::Caller.LocalMode) serial::ComFlushOutput();
  ScreenSave save;
  SaveScreen(save);
  platform::ConWindow(1, 1, door::Door.ScreenCols, door::Door.ScreenRows);
  platform::ConTextAttr(0x07);
  platform::ConClrScr();
  platform::ConWriteLine("Current free heap space: " + std::to_string(platform::FreeHeapBytes()));
  platform::ConWriteLine("Freeing unused heap space, and running command interpreter...");
  uint16_t result = RunProgram(CommandInterpreter(), "");
  // A hang-up or termination request that came while the interpreter ran ends the call now.
  door::EndOnTermination();
  if (result != 0) {
    platform::ConTextAttr(0x0C);
    platform::ConWriteLine("");
    platform::ConWriteLine("An error occured while shelling.. Dos Error: " + std::to_string(result));
    platform::ConTextAttr(0x07);
    platform::ConWriteText("Press any key..");
    WaitForLocalKey();
  }
  RestoreScreen(save);
  term::DoorWriteLn("\rThank-you for waiting, please continue..\x16\x07");
  // From inside the chat, the chat goes on whole.
  RepairChatScreen();
}

void SaveScreen(ScreenSave& save) {
  const platform::ConsoleState& c = platform::Console;
  save.Image = std::make_unique<uint8_t[]>(door::Door.ScreenBytes);
  save.CursorColumn = platform::ConWhereX();
  save.CursorRow = platform::ConWhereY();
  save.TextAttr = c.TextAttr;
  save.WindowUpperLeft = static_cast<uint16_t>((c.WinY1 - 1) << 8 | (c.WinX1 - 1));
  save.WindowLowerRight = static_cast<uint16_t>((c.WinY2 - 1) << 8 | (c.WinX2 - 1));
  std::memcpy(save.Image.get(), door::Door.VideoMemory, door::Door.ScreenBytes);
  save.CursorShape = door::GetCursorShape();
  save.BorderColor = door::GetBorderColor();
}

void RestoreScreen(ScreenSave& save) {
  if (save.Image) std::memcpy(door::Door.VideoMemory, save.Image.get(), door::Door.ScreenBytes);
  platform::Console.Dirty = true;
  platform::ConWindow(static_cast<uint8_t>((save.WindowUpperLeft & 0xFF) + 1),
                      static_cast<uint8_t>((save.WindowUpperLeft >> 8) + 1),
                      static_cast<uint8_t>((save.WindowLowerRight & 0xFF) + 1),
                      static_cast<uint8_t>((save.WindowLowerRight >> 8) + 1));
  platform::ConGotoXY(save.CursorColumn, save.CursorRow);
  platform::ConTextAttr(save.TextAttr);
  door::SetCursorShape(save.CursorShape);
  door::SetBorderColor(save.BorderColor);
  save.Image.reset();
}

// Runs the program on the sysop's terminal, lent to it for as long as it runs.
uint16_t RunProgram(const std::string& path, const std::string& tail) {
  bool lent = platform::ConsoleHandOver();
  platform::ProgramTerminal terminal;
  if (lent) platform::ConsoleLentTerminal(terminal.InFd, terminal.OutFd);
  uint16_t exitWord = 0;
  uint16_t error = platform::ExecProgram(path, TailWords(tail), exitWord, terminal);
  if (lent) platform::ConsoleTakeBack();
  return error != 0 ? error : exitWord;
}

}  // namespace sysop
