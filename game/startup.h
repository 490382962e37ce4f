// The program's entry: start-up order, the command line and the usage screen.
#pragma once
#include <string>

#include "game/directories.h"

namespace game {

// The data folder the build names (an installed program's), or empty: the program's folder.
constexpr const char* kBuiltInDataDirectory = GORBLY_DATA_DIR;

// The text of --help and of --version, each ending in a newline.
std::string HelpText();
std::string VersionText();

// Everything from registering the exit handler to the hand-over to the call set-up.
void GameStartUp();
// Applies the command line to the caller record, left to right.
void ApplyParameters();
// The usage screen on the local console; ends the program with exit code 0.
[[noreturn]] void ShowUsage();
// The program directory of a program file path, without the file name.
std::string ProgramDirectoryOf(const std::string& programPath);

}  // namespace game
