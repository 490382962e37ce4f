// The sysop's tools on the command line: the player list, score bulletins, removing a
// player and a new season. Each works while nodes play, under the same locks as the game.
#pragma once
#include <string>
#include <vector>

namespace game {

enum class SysopTool : uint8_t { List, Scores, Delete, Reset };

// One tool asked for on the command line, with its value (a path or a Handle).
struct SysopToolRequest {
  SysopTool Tool;
  std::string Value;
};

struct SysopToolsState {
  std::vector<SysopToolRequest> Requests;  // in command-line order
  bool Confirmed = false;                  // /YES: a new season really starts
};
extern SysopToolsState SysopTools;

// Name of the copy of the player file that a new season keeps.
constexpr const char* kSeasonBackupName = "GORBLYS.BAK";

// Runs the tools asked for, in order, and ends the program: exit code 0 when each did its
// job, 1 otherwise, with the reason on stderr. Returns at once when none was asked for.
void RunSysopTools();

// The tools, each on the data directory; each returns its exit code.
int ListPlayers();
int WriteScoresTo(const std::string& path);
int DeletePlayer(const std::string& handle);
int StartNewSeason(bool confirmed);

}  // namespace game
