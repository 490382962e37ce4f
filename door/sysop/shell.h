// The sysop's shell: the command interpreter on the sysop's terminal while the caller waits.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace sysop {

// The local console as it was before the shell.
struct ScreenSave {
  std::unique_ptr<uint8_t[]> Image;  // ScreenBytes bytes: character and attribute of every cell
  uint8_t CursorColumn = 1;           // relative to the text window
  uint8_t CursorRow = 1;
  uint8_t TextAttr = 0x07;
  uint16_t WindowLowerRight = 0;  // row in the high byte, column in the low byte, from 0
  uint16_t WindowUpperLeft = 0;
  uint16_t CursorShape = 0;
  uint8_t BorderColor = 0;
};

// Set to 1 in the door's environment, F3 runs the interpreter; otherwise it only says so.
constexpr const char* kShellSetting = "GORBLY_SYSOP_SHELL";
constexpr const char* kShellOffNotice = "The sysop shell is off: set GORBLY_SYSOP_SHELL=1 to allow it.";

// The F3 handler: the caller is told to wait, the interpreter runs, everything is put back.
void SysopShell();
// Takes a copy of the local console's cells, cursor, window, attribute, cursor shape and border.
void SaveScreen(ScreenSave& save);
// Puts the saved console back and gives the copy's memory back.
void RestoreScreen(ScreenSave& save);
// Runs a program with a command tail (words separated by blanks); 0 and the child's result
// word, or the DOS error number of a start that failed.
uint16_t RunProgram(const std::string& path, const std::string& tail);
// The interpreter F3 runs: COMSPEC, else SHELL, else none (an empty path).
std::string CommandInterpreter();

}  // namespace sysop
