// The players of GORBLYS.DAT as the sysop's tools show them: read whole under the file's
// lock, ranked by Gloobies, laid out as one table, and written for the reader's charset.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace game {

// One player as the tools show them.
struct ListedPlayer {
  int32_t Rank = 0;           // 1 for the most Gloobies; equal Gloobies share a rank
  std::string Handle;         // code page 437, as stored
  std::string BbsUserName;
  int32_t Gloobies = 0;
  uint32_t LastPlayed = 0;    // seconds since 1970, local time
  uint8_t Today[6] = {};      // the day counters as they stand today: zero after a day without play
};

// The character sets a reader of the tools' output may expect. A terminal that is not UTF-8
// takes bytes 80h-9Fh as C1 control codes (9Bh is CSI), so code page 437 meant for one
// keeps its letters from A0h up only.
enum class Charset : uint8_t { Cp437, Utf8, Cp437Terminal };

// The line under the player table that says what the Today column counts.
extern const char* const kTodayLegend;

// The bytes of every whole record of the open player file, from byte 0, in file order; the
// caller holds the file's lock. False when a read fails (LastIoError tells why).
bool ReadPlayerFileBytes(std::vector<uint8_t>& data);
// Every player of the open player file, read under the shared lock, ranked: highest Gloobies
// first, equal Gloobies in file order. False when the file cannot be read.
bool ReadRankedPlayers(std::vector<ListedPlayer>& players, uint32_t now);

// The player table in code page 437, one string per line without line ends: the heading,
// then the first rows players (all of them when rows is 0). The column widths come from all
// players, so tables of the same players agree on their first rows whatever their length.
// The texts are as stored: ForReader makes them fit to show.
std::vector<std::string> PlayerTable(const std::vector<ListedPlayer>& players, size_t rows);

// A text from the player file made safe to show as text: control characters become '?'.
std::string PrintableText(const std::string& cp437);
// Code page 437 text for a reader: UTF-8 with every byte's glyph (control bytes too), or the
// code page 437 bytes with control characters as '?' (for a terminal, bytes 80h-9Fh too).
std::string ForReader(const std::string& cp437, Charset charset);
// UTF-8 when the locale of the environment (LC_ALL, LC_CTYPE, LANG) says so.
Charset EnvironmentCharset();
// The charset of the environment for output on a descriptor: code page 437 on a terminal
// is Cp437Terminal.
Charset OutputCharset(int fd);
// A text the sysop typed in UTF-8, as the code page 437 bytes whose glyphs it shows (the
// glyphs of control bytes too, as the UTF-8 table shows them); unchanged when it is not
// UTF-8 or holds a character the code page lacks.
std::string Utf8ToCp437(const std::string& text);
// A moment as "YYYY-MM-DD hh:mm", or "-" for none (0).
std::string DateTimeText(uint32_t seconds);

}  // namespace game
