// Score bulletins for a BBS to show at logon: the top players as a colour screen (a path
// ending in .ANS) or as plain text, always replaced whole, never written in place.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/playerlist.h"

namespace game {

// Players on a bulletin.
constexpr size_t kBulletinPlayers = 20;
// The environment setting naming the bulletins the daily maintenance writes, ':' between them.
constexpr const char* kScoresSetting = "GORBLY_SCORES";

// True when the name ends in .ANS, letter case aside.
bool IsAnsiBulletinPath(const std::string& path);
// The colour screen in code page 437 with ANSI codes: at most 79 columns and 23 lines, the
// cursor left at the start of the 24th, where a BBS puts its prompt.
std::string AnsiBulletin(const std::vector<ListedPlayer>& ranked, uint32_t now);
// The plain bulletin in code page 437, CR LF line ends: a title, an empty line, then the
// first rows of the player table.
std::string TextBulletin(const std::vector<ListedPlayer>& ranked, uint32_t now);

// Writes data to path whole: into a new file beside it, on disk before one rename puts it in
// place, so that a reader finds the old file or the new one, never a part. "" when done,
// otherwise why not (the old file then stays as it was).
std::string WriteFileWhole(const std::string& path, const std::string& data);
// Writes the bulletin that suits the path's name; "" when done, otherwise why not.
std::string WriteBulletin(const std::string& path, const std::vector<ListedPlayer>& ranked, uint32_t now);
// The bulletins that GORBLY_SCORES names (relative paths from the data directory), from the
// open player file; the daily maintenance writes them. A failure is told to the sysop on
// stderr and keeps the game going.
void WriteScoreBulletins();

}  // namespace game
