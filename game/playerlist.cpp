#include "game/playerlist.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "game/playerfile.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/utf8_decoder.h"
#include "platform/settings.h"
#include "services/sharedfile.h"
#include "util/dates.h"
#include "util/text.h"

namespace game {

const char* const kTodayLegend =
    "Today: steals/donor visits/odd jobs/nights out/mall visits/lucky finds";

namespace {

using services::SharedFile;

// The largest read of whole records that one transfer of the file layer moves.
constexpr uint16_t kReadBlock = (UINT16_MAX / kPlayerRecordSize) * kPlayerRecordSize;

constexpr size_t kGap = 2;

// The six counters as "1/0/1/2/1/0".
std::string TodayText(const ListedPlayer& p) {
  std::string s;
  for (int i = 0; i < 6; ++i) s += (i ? "/" : "") + util::IntToStr(p.Today[i]);
  return s;
}

// Characters of a whole number in decimal, its sign included.
size_t Digits(int64_t n) {
  size_t d = n < 0 ? 2 : 1;
  for (uint64_t u = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n); u >= 10; u /= 10) ++d;
  return d;
}

// Characters of TodayText.
size_t TodayWidth(const ListedPlayer& p) {
  size_t w = 5;  // the slashes
  for (uint8_t c : p.Today) w += Digits(c);
  return w;
}

// text padded with blanks to width on the right (left when right-aligned); never cut.
std::string Fit(const std::string& text, size_t width, bool alignRight) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return alignRight ? fill + text : text + fill;
}

// The cells of one table line, left to right.
std::vector<std::string> Cells(const ListedPlayer& p) {
  return {util::IntToStr(p.Rank), p.Handle, p.BbsUserName,
          util::IntToStr(p.Gloobies), DateTimeText(p.LastPlayed), TodayText(p)};
}

// One table line from its cells; the last column is not padded.
std::string TableLine(const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
  static const bool kRight[6] = {true, false, false, true, false, false};
  std::string line;
  for (size_t c = 0; c < cells.size(); ++c) {
    if (c) line += std::string(kGap, ' ');
    line += c + 1 < cells.size() ? Fit(cells[c], widths[c], kRight[c]) : cells[c];
  }
  return line;
}

// The code page 437 byte whose glyph is the code point: printable characters first, then
// the glyphs of the control bytes; -1 when the code page lacks it.
int Cp437OfCodePoint(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  if (uint8_t b = platform::UnicodeToCp437(cp)) return b;
  const auto glyphIs = [cp](int b) {
    std::vector<uint32_t> glyph;
    return platform::Utf8DecodeText(platform::Cp437ToUtf8(static_cast<uint8_t>(b)), glyph) && glyph.size() == 1 &&
           glyph[0] == cp;
  };
  for (int b = 1; b < 0x20; ++b)
    if (glyphIs(b)) return b;
  return glyphIs(0x7F) ? 0x7F : -1;
}

// A walk of the open player file's whole records, a block at a time, from byte 0.
struct RecordWalk {
  size_t At = 0;
  size_t End = 0;  // the end of the last whole record
};

// Starts a walk; false (LastIoError set) when the file cannot be measured or positioned.
bool StartWalk(RecordWalk& walk) {
  platform::DosFile& f = DataFiles.PlayerFile;
  int32_t size = 0;
  uint16_t err = platform::DosSize(f, size);
  if (err == platform::kDosOk) err = platform::DosSeek(f, 0);
  if (err != platform::kDosOk) {
    SharedFile.LastIoError = static_cast<int16_t>(err);
    return false;
  }
  walk.At = 0;
  walk.End = static_cast<size_t>(size) - static_cast<size_t>(size) % kPlayerRecordSize;
  return true;
}

// The walk's next block of whole records, empty at the end; false when a read fails.
bool NextBlock(RecordWalk& walk, std::vector<uint8_t>& block) {
  block.clear();
  if (walk.At >= walk.End) return true;
  const uint16_t count = static_cast<uint16_t>(std::min<size_t>(kReadBlock, walk.End - walk.At));
  block.resize(count);
  services::ReadWithRetry(DataFiles.PlayerFile, block.data(), count);
  if (SharedFile.LastIoError != 0) return false;
  // The file got shorter: only a lock the file system refused lets that happen.
  if (SharedFile.LastBlockCount != count) {
    block.resize(SharedFile.LastBlockCount - SharedFile.LastBlockCount % kPlayerRecordSize);
    walk.End = walk.At + block.size();
  }
  walk.At += block.size();
  return true;
}

// Appends the players of the whole records in data, in file order.
void AddListedPlayers(const std::vector<uint8_t>& data, uint32_t now, std::vector<ListedPlayer>& players) {
  for (size_t at = 0; at + kPlayerRecordSize <= data.size(); at += kPlayerRecordSize) {
    const PlayerRecord r = DecodePlayerRecord(data.data() + at);
    ListedPlayer p;
    p.Handle = r.Handle;
    p.BbsUserName = r.BbsUserName;
    p.Gloobies = r.Gloobies;
    p.LastPlayed = r.LastPlayed;
    // The counters start again at the first login of a new day, so a player who has not
    // played since before today has done nothing today.
    if (DayNumber(r.LastPlayed) >= DayNumber(now)) {
      const uint8_t today[6] = {r.StealsToday,     r.DonorVisitsToday, r.OddJobsToday,
                                r.NightsOutToday, r.MallVisitsToday,  r.LuckyFindsToday};
      std::memcpy(p.Today, today, sizeof today);
    }
    players.push_back(std::move(p));
  }
}

// Puts the players in order, most Gloobies first and file order among equals, and ranks them.
void Rank(std::vector<ListedPlayer>& players) {
  // Sorted as keys of Gloobies (most first) and place (file order among equals), so each
  // player is moved once.
  std::vector<uint64_t> order(players.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = (static_cast<uint64_t>(INT32_MAX - static_cast<int64_t>(players[i].Gloobies)) << 32) | i;
  std::sort(order.begin(), order.end());
  std::vector<ListedPlayer> sorted;
  sorted.reserve(players.size());
  for (uint64_t key : order) sorted.push_back(std::move(players[key & 0xFFFFFFFFu]));
  players = std::move(sorted);
  for (size_t i = 0; i < players.size(); ++i) {
    const bool tie = i > 0 && players[i].Gloobies == players[i - 1].Gloobies;
    players[i].Rank = tie ? players[i - 1].Rank : static_cast<int32_t>(i + 1);
  }
}

}  // namespace

bool ReadPlayerFileBytes(std::vector<uint8_t>& data) {
  data.clear();
  RecordWalk walk;
  if (!StartWalk(walk)) return false;
  data.reserve(walk.End);
  std::vector<uint8_t> block;
  for (;;) {
    if (!NextBlock(walk, block)) return false;
    if (block.empty()) return true;
    data.insert(data.end(), block.begin(), block.end());
  }
}

bool ReadRankedPlayers(std::vector<ListedPlayer>& players, uint32_t now) {
  players.clear();
  if (!platform::DosIsOpen(DataFiles.PlayerFile)) return false;
  if (!BeginPlayerFileUse(false)) return false;
  // Decoded a block at a time: a large file is never held whole.
  RecordWalk walk;
  bool ok = StartWalk(walk);
  if (ok) players.reserve(walk.End / kPlayerRecordSize);
  for (std::vector<uint8_t> block; ok;) {
    ok = NextBlock(walk, block);
    if (!ok || block.empty()) break;
    AddListedPlayers(block, now, players);
  }
  EndPlayerFileUse();
  if (ok) Rank(players);
  return ok;
}

std::vector<std::string> PlayerTable(const std::vector<ListedPlayer>& players, size_t rows) {
  const std::vector<std::string> heading = {"Rank", "Handle", "BBS user name", "Gloobies", "Last played", "Today"};
  std::vector<size_t> widths;
  for (const std::string& h : heading) widths.push_back(h.size());
  // Measured without building the cells: a bulletin of the top players of a large file
  // needs the widths of all of them.
  for (const ListedPlayer& p : players) {
    const size_t measured[6] = {Digits(p.Rank), p.Handle.size(), p.BbsUserName.size(), Digits(p.Gloobies),
                                p.LastPlayed == 0 ? 1u : 16u, TodayWidth(p)};
    for (size_t c = 0; c < 6; ++c) widths[c] = std::max(widths[c], measured[c]);
  }
  std::vector<std::string> lines = {TableLine(heading, widths)};
  const size_t shown = rows == 0 ? players.size() : std::min(rows, players.size());
  for (size_t i = 0; i < shown; ++i) lines.push_back(TableLine(Cells(players[i]), widths));
  return lines;
}

std::string PrintableText(const std::string& cp437) {
  std::string out = cp437;
  for (char& c : out) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return out;
}

std::string ForReader(const std::string& cp437, Charset charset) {
  if (charset == Charset::Cp437) return PrintableText(cp437);
  if (charset == Charset::Cp437Terminal) {
    std::string out = PrintableText(cp437);
    for (char& c : out) {
      const uint8_t b = static_cast<uint8_t>(c);
      if (b >= 0x80 && b <= 0x9F) c = '?';
    }
    return out;
  }
  std::string out;
  for (char c : cp437) out += platform::Cp437ToUtf8(static_cast<uint8_t>(c));
  return out;
}

Charset EnvironmentCharset() {
  const platform::SettingsRecord& s = platform::Settings;
  for (const std::string* value : {&s.LcAll, &s.LcCtype, &s.Lang}) {
    if (value->empty()) continue;
    std::string v = *value;
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos ? Charset::Utf8
                                                                                       : Charset::Cp437;
  }
  return Charset::Cp437;
}

Charset OutputCharset(int fd) {
  const Charset charset = EnvironmentCharset();
  return charset == Charset::Cp437 && isatty(fd) ? Charset::Cp437Terminal : charset;
}

std::string Utf8ToCp437(const std::string& text) {
  std::vector<uint32_t> codePoints;
  if (!platform::Utf8DecodeText(text, codePoints)) return text;
  std::string out;
  for (uint32_t cp : codePoints) {
    const int b = Cp437OfCodePoint(cp);
    if (b < 0) return text;
    out += static_cast<char>(b);
  }
  return out;
}

std::string DateTimeText(uint32_t seconds) {
  if (seconds == 0) return "-";
  const util::DateTime t = util::SecondsToDateTime(seconds);
  return util::ZeroPad(t.Year, 4) + "-" + util::ZeroPad(t.Month, 2) + "-" + util::ZeroPad(t.Day, 2) + " " +
         util::ZeroPad(t.Hour, 2) + ":" + util::ZeroPad(t.Min, 2);
}

}  // namespace game
