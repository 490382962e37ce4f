#include "game/sysoptools.h"

#include <unistd.h>

#include <cstring>

#include "door/core/door.h"
#include "game/bulletin.h"
#include "game/directories.h"
#include "game/playerfile.h"
#include "game/playerlist.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dosfile.h"
#include "platform/runtime.h"
#include "platform/signals.h"
#include "platform/sysopnote.h"
#include "services/mailfile.h"
#include "services/sharedfile.h"
#include "util/text.h"

namespace game {

SysopToolsState SysopTools;

namespace {

using services::SharedFile;

// How long a new season waits for a node's daily maintenance to give MAINT.$$$ back.
constexpr int kLockWaitMillis = 30000;
constexpr int kLockPollMillis = 100;

using platform::WriteWhole;

// A result for the sysop, on stdout.
void Say(const std::string& line) { WriteWhole(STDOUT_FILENO, line + "\n"); }

// Why a tool could not do its job, on stderr.
void Complain(const std::string& line) { platform::TellSysop(line); }

// The data directory, for messages.
std::string DataDirectory() {
  std::string dir;
  platform::GetCurrentDir(dir);
  return dir;
}

// A Handle from the player file, fit for the sysop's terminal and quoted.
std::string Quoted(const std::string& handle) {
  const int fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDERR_FILENO;
  return "\"" + ForReader(handle, OutputCharset(fd)) + "\"";
}

std::string PlayerCount(size_t n) {
  return util::IntToStr(static_cast<int32_t>(n)) + (n == 1 ? " player" : " players");
}

enum class Opened { Yes, Missing, Failed };

// Opens GORBLYS.DAT of the data directory for a tool; a missing file is no failure (no one
// has played yet), any other failure is told of.
Opened OpenPlayerFileForTool() {
  services::ResetWithRetry(DataFiles.PlayerFile);
  if (SharedFile.LastIoError == 0) return Opened::Yes;
  if (SharedFile.LastIoError == platform::kDosFileNotFound) return Opened::Missing;
  Complain("cannot open GORBLYS.DAT in " + DataDirectory() + ": " +
           platform::DosErrorText(static_cast<uint16_t>(SharedFile.LastIoError)));
  return Opened::Failed;
}

// Tells that the player file could not be read.
void ComplainUnreadable() {
  Complain("cannot read GORBLYS.DAT in " + DataDirectory() + ": " +
           platform::DosErrorText(static_cast<uint16_t>(SharedFile.LastIoError)));
}

// While it lives, the player file is opened for reading only: a tool that only reads works
// for a sysop who may only read the file, and can never change it.
struct ReadOnlyUse {
  uint8_t Saved = SharedFile.FileOpenMode;
  ReadOnlyUse() { SharedFile.FileOpenMode = static_cast<uint8_t>((Saved & 0xF0) | platform::kDosOpenRead); }
  ~ReadOnlyUse() { SharedFile.FileOpenMode = Saved; }
};

// Every player, ranked; false (told of) when the player file cannot be used. A missing file
// holds no one.
bool PlayersOfDataDirectory(std::vector<ListedPlayer>& players) {
  players.clear();
  const ReadOnlyUse readOnly;
  const Opened opened = OpenPlayerFileForTool();
  if (opened == Opened::Failed) return false;
  if (opened == Opened::Missing) return true;
  if (ReadRankedPlayers(players, NowSeconds())) return true;
  ComplainUnreadable();
  return false;
}

// Takes MAINT.$$$ as the daily maintenance does, waiting a while for one that runs on a
// node to end; false (told of) when it cannot be had.
bool TakeMaintenanceLockForTool() {
  for (int waited = 0;; waited += kLockPollMillis) {
    const uint16_t err = TakeMaintenanceLock();
    if (err == platform::kDosOk) return true;
    if (err != platform::kDosFileExists) {
      Complain("cannot create MAINT.$$$ in " + DataDirectory() + ": " + platform::DosErrorText(err));
      return false;
    }
    // Left by a node that died during its maintenance: removed as a waiting node does.
    if (ClearStaleLockFile()) continue;
    if (waited >= kLockWaitMillis || platform::PendingTermination() != 0) {
      Complain("MAINT.$$$ in " + DataDirectory() +
               " stays: a node runs the daily maintenance. If none does, delete MAINT.$$$ and try again.");
      return false;
    }
    usleep(kLockPollMillis * 1000);
  }
}

// Ends a tool at once when a termination signal comes while it waits for a lock, giving
// back MAINT.$$$ when it holds it.
void EndToolOnSignal() {
  const int sig = platform::PendingTermination();
  if (sig == 0) return;
  if (platform::DosIsOpen(DataFiles.LockFile)) AbandonMaintenance();
  Complain("stopped by " + platform::SignalName(sig));
  platform::Halt(1);
}

// Tells that another process kept the player file locked.
void ComplainLocked(const std::string& consequence) {
  Complain("GORBLYS.DAT in " + DataDirectory() + " stayed locked by another process; " + consequence);
}

// Writes a new player file of the given records beside GORBLYS.DAT, on disk; the error of
// the first step that failed (the new file is then gone).
uint16_t WriteNewPlayerFile(platform::DosFile& fresh, const std::vector<uint8_t>& records) {
  platform::DosAssign(fresh, std::string(kPlayerFileName) + "." + util::IntToStr(static_cast<int32_t>(getpid())) +
                                 ".$$$");
  // Made new: a name left by a tool that died is removed, a link planted under it never followed.
  uint16_t err = platform::DosCreateNew(fresh);
  if (err == platform::kDosFileExists && platform::DosErase(fresh.Name) == platform::kDosOk)
    err = platform::DosCreateNew(fresh);
  if (err != platform::kDosOk) return err;
  constexpr size_t kBlock = (UINT16_MAX / kPlayerRecordSize) * kPlayerRecordSize;
  for (size_t at = 0; at < records.size() && err == platform::kDosOk; at += kBlock) {
    const uint16_t count = static_cast<uint16_t>(std::min(kBlock, records.size() - at));
    services::WriteWithRetry(fresh, records.data() + at, count);
    err = static_cast<uint16_t>(SharedFile.LastIoError);
  }
  if (err == platform::kDosOk) err = platform::DosCommit(fresh);
  if (err != platform::kDosOk) {
    platform::DosClose(fresh);
    platform::DosErase(fresh.Name);
  }
  return err;
}

}  // namespace

int ListPlayers() {
  std::vector<ListedPlayer> players;
  if (!PlayersOfDataDirectory(players)) return 1;
  if (players.empty()) {
    Say("No players in " + DataDirectory() + "/GORBLYS.DAT.");
    return 0;
  }
  const Charset charset = OutputCharset(STDOUT_FILENO);
  std::string out;
  for (const std::string& line : PlayerTable(players, 0)) out += ForReader(line, charset) + "\n";
  out += std::string("\n") + kTodayLegend + "\n";
  WriteWhole(STDOUT_FILENO, out);
  return 0;
}

int WriteScoresTo(const std::string& path) {
  if (path.empty()) {
    Complain("/SCORES= needs the path of the bulletin");
    return 1;
  }
  std::vector<ListedPlayer> players;
  if (!PlayersOfDataDirectory(players)) return 1;
  // The same rule as GORBLY_SCORES: a relative path counts from the data folder.
  const std::string target = platform::AbsolutePath(path);
  const std::string why = WriteBulletin(target, players, NowSeconds());
  if (why.empty()) return 0;
  Complain("score bulletin " + target + " not written: " + why);
  return 1;
}

int DeletePlayer(const std::string& handle) {
  // The sysop types what /LIST showed; on a UTF-8 terminal that is the glyphs of the bytes.
  const std::string typed = EnvironmentCharset() == Charset::Utf8 ? Utf8ToCp437(handle) : handle;
  const std::string name = util::Cut(typed, kPlayerTextMax);
  const std::string noSuchPlayer = "no player has the Handle " + Quoted(name) + " in " + DataDirectory();
  const Opened opened = OpenPlayerFileForTool();
  if (opened == Opened::Failed) return 1;
  if (opened == Opened::Missing) {
    Complain(noSuchPlayer);
    return 1;
  }
  // Saves wait until the new file is in place, then go into it.
  if (!BeginPlayerFileUse(true)) {
    ComplainLocked("nothing was removed");
    return 1;
  }
  std::vector<uint8_t> data;
  if (!ReadPlayerFileBytes(data)) {
    EndPlayerFileUse();
    ComplainUnreadable();
    return 1;
  }
  std::vector<uint8_t> kept;
  kept.reserve(data.size());
  size_t removed = 0;
  for (size_t at = 0; at + kPlayerRecordSize <= data.size(); at += kPlayerRecordSize) {
    if (DecodePlayerRecord(data.data() + at).Handle == name) {
      ++removed;
    } else {
      kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + kPlayerRecordSize));
    }
  }
  if (removed == 0) {
    EndPlayerFileUse();
    Complain(noSuchPlayer);
    return 1;
  }
  platform::DosFile fresh;
  uint16_t err = WriteNewPlayerFile(fresh, kept);
  if (err == platform::kDosOk) {
    err = PutPlayerFileInPlace(fresh);
    if (err != platform::kDosOk) {
      platform::DosClose(fresh);
      platform::DosErase(fresh.Name);
    }
  }
  EndPlayerFileUse();
  if (err != platform::kDosOk) {
    Complain("GORBLYS.DAT in " + DataDirectory() + " not rewritten: " + platform::DosErrorText(err) + "; nothing was removed");
    return 1;
  }
  // Their mail goes with them; the removal from the player file stands either way.
  const services::MailRewrite mail = services::RemoveMailTo(name);
  if (!mail.Failure.empty())
    Complain(std::string("the mail of ") + Quoted(name) + " in " + DataDirectory() + "/" + services::kMailFileName +
             " was not removed: " + mail.Failure);
  Say("Removed " + Quoted(name) + " from " + DataDirectory() + "/GORBLYS.DAT" +
      (removed > 1 ? " (" + util::IntToStr(static_cast<int32_t>(removed)) + " records of that name)." : "."));
  return 0;
}

int StartNewSeason(bool confirmed) {
  const std::string dir = DataDirectory();
  if (!confirmed) {
    std::vector<ListedPlayer> players;
    if (!PlayersOfDataDirectory(players)) return 1;
    Say("A new season would start in " + dir + ": " +
        (players.empty() ? "GORBLYS.DAT holds no players (GORBLYS.BAK stays as it is)"
                         : "the " + PlayerCount(players.size()) + " of GORBLYS.DAT removed and kept in GORBLYS.BAK") +
        ", GORBLY.DAT stamped.");
    Say("Nothing was changed. Add /YES to start the new season.");
    return 0;
  }
  if (OpenPlayerFileForTool() == Opened::Failed) return 1;
  // Starting nodes wait for the lock as for a maintenance; no maintenance runs meanwhile.
  if (!TakeMaintenanceLockForTool()) return 1;
  if (!platform::DosIsOpen(DataFiles.PlayerFile)) OpenPlayerFile();
  // No save goes into the old file while it is copied and replaced.
  if (!BeginPlayerFileUse(true)) {
    AbandonMaintenance();
    ComplainLocked("nothing was changed");
    return 1;
  }
  std::vector<uint8_t> data;
  if (!ReadPlayerFileBytes(data)) {
    AbandonMaintenance();
    ComplainUnreadable();
    return 1;
  }
  // An empty file would overwrite the last season's copy with nothing.
  if (!data.empty()) {
    const std::string why = WriteFileWhole(kSeasonBackupName, std::string(data.begin(), data.end()));
    if (!why.empty()) {
      AbandonMaintenance();
      Complain(std::string(kSeasonBackupName) + " in " + dir + " not written: " + why + "; nothing was changed");
      return 1;
    }
  }
  uint16_t err = platform::DosCommit(DataFiles.LockFile);
  // The stamp keeps the bytes of GORBLY.DAT that it does not set.
  if (err == platform::kDosOk) err = RereadGameRecord();
  if (err == platform::kDosOk) {
    StampGameFile(NowSeconds(), false);
    err = PutPlayerFileInPlace(DataFiles.LockFile);
  }
  if (err != platform::kDosOk) {
    AbandonMaintenance();
    Complain("the new season in " + dir + " did not start: " + platform::DosErrorText(err) + "; nothing was removed");
    return 1;
  }
  // The old mail is kept as MAIL.BAK beside GORBLYS.BAK; the season has begun either way.
  if (const std::string why = services::ResetMail(); !why.empty())
    Complain(std::string(services::kMailFileName) + " in " + dir + " was not emptied: " + why);
  const size_t players = data.size() / kPlayerRecordSize;
  Say("A new season has begun in " + dir + ": " + PlayerCount(players) + " removed" +
      (players ? ", the old player file kept as GORBLYS.BAK." : "."));
  return 0;
}

void RunSysopTools() {
  if (SysopTools.Requests.empty()) return;
  // The tools answer on stdout and stderr; the console shows nothing of them.
  platform::ConsoleDetach();
  platform::DosAssign(DataFiles.GameFile, kGameFileName);
  platform::DosAssign(DataFiles.PlayerFile, kPlayerFileName);
  platform::DosAssign(DataFiles.LockFile, kLockFileName);
  if (door::Door.SharePresent) SharedFile.FileOpenMode = services::kOpenModeDenyNone;
  platform::SetWaitService(EndToolOnSignal);
  int code = 0;
  for (const SysopToolRequest& r : SysopTools.Requests) {
    int result = 0;
    switch (r.Tool) {
      case SysopTool::List:
        result = ListPlayers();
        break;
      case SysopTool::Scores:
        result = WriteScoresTo(r.Value);
        break;
      case SysopTool::Delete:
        result = DeletePlayer(r.Value);
        break;
      case SysopTool::Reset:
        result = StartNewSeason(SysopTools.Confirmed);
        break;
    }
    if (code == 0) code = result;
  }
  platform::Halt(code);
}

}  // namespace game
