#include "game/bulletin.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "game/records.h"
#include "platform/dosfile.h"
#include "platform/settings.h"
#include "platform/sysopnote.h"
#include "services/sharedfile.h"
#include "util/text.h"

namespace game {

namespace {

constexpr int kScreenWidth = 79;  // a full 80th column makes some terminals wrap at once

// PC colour numbers to ANSI colour digits.
constexpr char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The ANSI sequence that sets a text attribute from scratch, so that no earlier state of
// the reader's terminal counts.
std::string AttrSequence(uint8_t attr) {
  std::string s = "\x1b[0";
  if (attr & 0x08) s += ";1";
  if (attr & 0x80) s += ";5";
  s += std::string(";3") + kAnsiColour[attr & 7];
  if (attr & 0x70) s += std::string(";4") + kAnsiColour[(attr >> 4) & 7];
  return s + "m";
}

// A screen being put together: text in colours, sending a colour only when it changes.
struct Screen {
  std::string Out;
  int Attr = -1;
  int Column = 0;

  void Put(uint8_t attr, const std::string& text) {
    if (attr != Attr) Out += AttrSequence(attr);
    Attr = attr;
    Out += text;
    Column += static_cast<int>(text.size());
  }
  void EndLine() {
    Out += "\r\n";
    Column = 0;
  }
};

std::string Blanks(size_t n) { return std::string(n, ' '); }

// text padded with blanks to width, on the left when alignRight.
std::string Fit(const std::string& text, size_t width, bool alignRight) {
  if (text.size() >= width) return text;
  return alignRight ? Blanks(width - text.size()) + text : text + Blanks(width - text.size());
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string Shown(const std::vector<ListedPlayer>& ranked) {
  return util::IntToStr(static_cast<int32_t>(ranked.size())) + (ranked.size() == 1 ? " player" : " players");
}

}  // namespace

bool IsAnsiBulletinPath(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return ext == ".ANS";
}

std::string AnsiBulletin(const std::vector<ListedPlayer>& ranked, uint32_t now) {
  const size_t shown = std::min(kBulletinPlayers, ranked.size());
  size_t handleWidth = 6, gloobiesWidth = 8;
  for (size_t i = 0; i < shown; ++i) {
    handleWidth = std::max(handleWidth, ranked[i].Handle.size());
    gloobiesWidth = std::max(gloobiesWidth, util::IntToStr(ranked[i].Gloobies).size());
  }
  Screen s;
  s.Out = "\x1b[0m\x1b[2J\x1b[1;1H";
  const std::string left = "GOrBlY BoY", mid = "  -=-  ", right = "ThE BiGGEsT GLOoBIE GRaBBErZ";
  s.Put(7, Blanks((kScreenWidth - left.size() - mid.size() - right.size()) / 2));
  s.Put(12, left);
  s.Put(4, mid);
  s.Put(14, right);
  s.EndLine();
  s.Put(3, " " + Fit("Rank", 4, true) + "  " + Fit("Handle", handleWidth, false) + "  " +
               Fit("Gloobies", gloobiesWidth, true) + "  Last played");
  s.EndLine();
  if (shown == 0) {
    s.Put(7, "   No one has played yet.");
    s.EndLine();
  }
  for (size_t i = 0; i < shown; ++i) {
    const ListedPlayer& p = ranked[i];
    const bool podium = p.Rank <= 3;
    s.Put(podium ? 12 : 4, " " + Fit(util::IntToStr(p.Rank), 4, true) + "  ");
    s.Put(podium ? 14 : 9, Fit(PrintableText(p.Handle), handleWidth, false) + "  ");
    s.Put(p.Gloobies < 0 ? 12 : 10, Fit(util::IntToStr(p.Gloobies), gloobiesWidth, true) + "  ");
    s.Put(7, DateTimeText(p.LastPlayed));
    s.EndLine();
  }
  const std::string note = " " + Shown(ranked) + " - updated " + DateTimeText(now) + " ";
  const std::string rule = "\xCD\xCD\xCD";
  s.Put(4, rule);
  s.Put(3, note);
  s.Put(4, util::RepeatChar('\xCD', static_cast<uint8_t>(std::max(0, kScreenWidth - s.Column))));
  s.Out += "\x1b[0m";
  s.EndLine();
  return s.Out;
}

std::string TextBulletin(const std::vector<ListedPlayer>& ranked, uint32_t now) {
  std::vector<std::string> lines = {"Gorbly Boy: the top players (" + Shown(ranked) + "), " + DateTimeText(now), ""};
  for (const std::string& line : PlayerTable(ranked, kBulletinPlayers)) lines.push_back(ForReader(line, Charset::Cp437));
  if (ranked.empty()) lines.push_back("No one has played yet.");
  return Lines(lines);
}

std::string WriteFileWhole(const std::string& path, const std::string& data) {
  platform::DosFile f;
  // A name of its own per process, so two writers of one path never share a new file.
  const std::string fresh = path + "." + util::IntToStr(static_cast<int32_t>(getpid())) + ".tmp";
  platform::DosAssign(f, fresh);
  // Made new, never opened through a name that is already there: a link planted under the
  // name (a bulletin directory may be shared) is removed, not written through.
  uint16_t err = platform::DosCreateNew(f);
  if (err == platform::kDosFileExists && platform::DosErase(fresh) == platform::kDosOk)
    err = platform::DosCreateNew(f);
  if (err != platform::kDosOk) return platform::DosErrorText(err);
  for (size_t at = 0; at < data.size() && err == platform::kDosOk;) {
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(UINT16_MAX, data.size() - at));
    uint16_t done = 0;
    err = platform::DosWrite(f, data.data() + at, count, done);
    at += done;
  }
  if (err == platform::kDosOk) err = platform::DosCommit(f);
  // A bulletin the sysop made readable to a web server or a BBS group stays so.
  if (err == platform::kDosOk) platform::DosKeepModeOf(f, path);
  const uint16_t closed = platform::DosClose(f);
  if (err == platform::kDosOk) err = closed;
  if (err == platform::kDosOk) err = platform::DosRename(fresh, path);
  if (err == platform::kDosOk) return "";
  platform::DosErase(fresh);
  return platform::DosErrorText(err);
}

std::string WriteBulletin(const std::string& path, const std::vector<ListedPlayer>& ranked, uint32_t now) {
  return WriteFileWhole(path, IsAnsiBulletinPath(path) ? AnsiBulletin(ranked, now) : TextBulletin(ranked, now));
}

void WriteScoreBulletins() {
  const std::string& setting = platform::Settings.Scores;
  if (setting.empty()) return;
  const uint32_t now = NowSeconds();
  std::vector<ListedPlayer> ranked;
  if (!ReadRankedPlayers(ranked, now)) {
    platform::TellSysop("Score bulletins not written: GORBLYS.DAT could not be read (" +
                        platform::DosErrorText(static_cast<uint16_t>(services::SharedFile.LastIoError)) + ")");
    return;
  }
  const std::string paths = setting;
  for (size_t from = 0; from <= paths.size();) {
    size_t to = paths.find(':', from);
    if (to == std::string::npos) to = paths.size();
    const std::string path = paths.substr(from, to - from);
    if (!path.empty()) {
      const std::string why = WriteBulletin(path, ranked, now);
      if (!why.empty()) platform::TellSysop("Score bulletin " + platform::AbsolutePath(path) + " not written: " + why);
    }
    from = to + 1;
  }
}

}  // namespace game
