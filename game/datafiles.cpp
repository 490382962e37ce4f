#include "game/datafiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/dropfile/doorinfo.h"
#include "door/term/output.h"
#include "game/bulletin.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/sysopnote.h"
#include "services/sharedfile.h"
#include "services/status.h"
#include "util/dates.h"
#include "util/text.h"

// A file operation outside the retrying layer that fails ends the program with a run-time error.
#define GORBLY_IO_CHECK(call)                                                  \
  do {                                                                         \
    if (uint16_t io_err_ = (call); io_err_ != platform::kDosOk) GORBLY_RUN_ERROR(io_err_); \
  } while (0)

namespace game {

DataFilesState DataFiles;

namespace {

using services::SharedFile;

// New player files in a row that one use of the player file follows before it gives up.
constexpr int kMaxPlayerFileMoves = 1000;

constexpr uint8_t kSignature[9] = {'G', 'O', 'R', 'B', 'L', 'Y', 0x1A, 0x00, 0x00};

// Little-endian 16 and 32 bits, written and read byte by byte.
void Put16(uint8_t* p, int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(u & 0xFF);
  p[1] = static_cast<uint8_t>(u >> 8);
}

void Put32(uint8_t* p, uint32_t u) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}

int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

uint32_t GetU32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return u;
}

int32_t Get32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

// A length-prefixed text into its field; the bytes after the text keep what the field held.
void PutText(uint8_t* p, const std::string& text, size_t capacity) {
  const std::string t = util::Cut(text, capacity);
  p[0] = static_cast<uint8_t>(t.size());
  std::memcpy(p + 1, t.data(), t.size());
}

// A length-prefixed text out of its field, never past the field's end.
std::string GetText(const uint8_t* p, size_t capacity) {
  const size_t n = p[0] < capacity ? p[0] : capacity;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

using term::ColorCode;

enum class Scan { Found, NotFound, ReadFailed };

// What one walk of the player file looks for: a game name, the caller's record, or both
// (a new player's save). Positions are byte offsets of the records found, -1 for none.
struct PlayerSearch {
  const std::string* Handle = nullptr;
  bool Caller = false;
  int32_t HandleAt = -1;
  int32_t CallerAt = -1;
};

// The stored text of a record field, capped at its capacity: its bytes and length.
struct FieldText {
  const uint8_t* Chars;
  size_t Length;
};
FieldText FieldAt(const uint8_t* field) { return {field + 1, field[0] < kPlayerTextMax ? field[0] : kPlayerTextMax}; }

// True when a record's stored names give this caller key (the rule of CallerKey), compared
// on the record's bytes, so a walk decodes nothing.
bool RecordHasKey(const uint8_t* rec, const std::string& key) {
  // Trailing blanks are dropped first: a name of blanks only is then empty, and most
  // records are told apart by their length alone.
  FieldText name = FieldAt(rec + 41);
  size_t n = name.Length;
  while (n > 0 && name.Chars[n - 1] == ' ') --n;
  if (n == 0) {
    name = FieldAt(rec + 82);
    n = name.Length;
    while (n > 0 && name.Chars[n - 1] == ' ') --n;
  }
  if (n != key.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (util::UpCaseChar(name.Chars[i]) != static_cast<uint8_t>(key[i])) return false;
  }
  return true;
}

// True when a record's game name is exactly this name.
bool RecordHasHandle(const uint8_t* rec, const std::string& name) {
  const FieldText h = FieldAt(rec);
  return h.Length == name.size() && std::memcmp(h.Chars, name.data(), h.Length) == 0;
}

// Whole records a walk reads at a time: as many as the file's read-ahead block holds.
constexpr int32_t kRecordsPerRead = static_cast<int32_t>(platform::kDosReadAheadBytes / kPlayerRecordSize);

// Walks the player file's whole records from byte 0 for what the search asks; the file is
// left just after the record that ended the walk. A short last record is no player, and a
// read that fails ends the walk instead of repeating itself. The size is taken once: the
// walk holds the file's lock, so no node changes it meanwhile. The records are looked at
// where the file read them, a block of them at a time.
Scan ScanPlayers(PlayerSearch& search, PlayerRecord* into) {
  platform::DosFile& f = DataFiles.PlayerFile;
  const std::string key = CallerKey(dropfile::Caller.DoorInfo.UserName, dropfile::Caller.DoorInfo.Alias);
  const std::string name = search.Handle ? util::Cut(*search.Handle, kPlayerTextMax) : std::string();
  int32_t size = 0;
  GORBLY_IO_CHECK(platform::DosSeek(f, 0));
  GORBLY_IO_CHECK(platform::DosSize(f, size));
  int32_t pos = 0;
  while (static_cast<int64_t>(pos) + kPlayerRecordSize <= size) {
    const int32_t wanted = std::min<int32_t>((size - pos) / kPlayerRecordSize, kRecordsPerRead);
    const uint8_t* block = nullptr;
    services::ReadInPlaceWithRetry(f, static_cast<uint16_t>(wanted * kPlayerRecordSize), block);
    if (SharedFile.LastIoError != 0) return Scan::ReadFailed;
    const int32_t got = SharedFile.LastBlockCount / kPlayerRecordSize;
    for (int32_t i = 0; i < got; ++i, pos += kPlayerRecordSize) {
      const uint8_t* rec = block + static_cast<size_t>(i) * kPlayerRecordSize;
      if (search.Handle && RecordHasHandle(rec, name)) {
        search.HandleAt = pos;
        GORBLY_IO_CHECK(platform::DosSeek(f, pos + kPlayerRecordSize));
        return Scan::Found;
      }
      if (search.Caller && search.CallerAt < 0 && RecordHasKey(rec, key)) {
        search.CallerAt = pos;
        if (into) *into = DecodePlayerRecord(rec);
        if (!search.Handle) {
          GORBLY_IO_CHECK(platform::DosSeek(f, pos + kPlayerRecordSize));
          return Scan::Found;
        }
      }
    }
    if (got < wanted) return Scan::NotFound;
  }
  return Scan::NotFound;
}

// Whether the record at the remembered place is still the caller's (Found, the file left
// at that record); ReadFailed leaves the failure in LastIoError.
Scan CheckRememberedRecord() {
  platform::DosFile& f = DataFiles.PlayerFile;
  const int32_t at = DataFiles.CallerRecordAt;
  if (at < 0) return Scan::NotFound;
  uint8_t buf[kPlayerRecordSize];
  GORBLY_IO_CHECK(platform::DosSeek(f, at));
  services::ReadWithRetry(f, buf, kPlayerRecordSize);
  if (SharedFile.LastIoError != 0) return Scan::ReadFailed;
  if (SharedFile.LastBlockCount != kPlayerRecordSize) return Scan::NotFound;
  GORBLY_IO_CHECK(platform::DosSeek(f, at));
  const std::string key = CallerKey(dropfile::Caller.DoorInfo.UserName, dropfile::Caller.DoorInfo.Alias);
  return RecordHasKey(buf, key) ? Scan::Found : Scan::NotFound;
}

}  // namespace

void OpenPlayerFile() {
  platform::DosFile& f = DataFiles.PlayerFile;
  // Another file may stand under the name now; its records are found again.
  DataFiles.CallerRecordAt = -1;
  services::ResetWithRetry(f);
  if (SharedFile.LastIoError == platform::kDosFileNotFound) {
    // Created only if still missing, so a node starting at the same moment cannot empty
    // a player file that another node has just made and written.
    uint16_t err = platform::DosCreateNew(f);
    if (err == platform::kDosFileExists) {
      services::ResetWithRetry(f);
      if (SharedFile.LastIoError != 0) term::DoorWriteLn("ERROR: Opening GORBLYS.DAT");
    } else if (err != platform::kDosOk) {
      GORBLY_RUN_ERROR(err);
    }
  } else if (SharedFile.LastIoError != 0) {
    term::DoorWriteLn("ERROR: Opening GORBLYS.DAT");
  }
}

bool BeginPlayerFileUse(bool exclusive) {
  platform::DosFile& f = DataFiles.PlayerFile;
  // Each new file means another process has finished a rebuild, and rebuilds may follow one
  // another closely (a sysop removing players one by one); the use never goes on without
  // the lock of the file that stands under the name.
  for (int tries = 0; tries < kMaxPlayerFileMoves; ++tries) {
    if (!platform::DosIsOpen(f)) return true;
    services::LockWithRetry(f, exclusive);
    if (SharedFile.LastIoError == platform::kDosLockViolation) return false;
    bool replaced = false;
    if (platform::DosReplaced(f, replaced) != platform::kDosOk || !replaced) return true;
    platform::DosUnlock(f);
    OpenPlayerFile();
  }
  SharedFile.LastIoError = platform::kDosLockViolation;
  return false;
}

namespace {

// The same for a look-up, which cannot go on without the file: a lock that never came
// ends the program as every unretried failure does.
void BeginPlayerFileLookUp() {
  if (!BeginPlayerFileUse(false)) GORBLY_RUN_ERROR(platform::kDosLockViolation);
}

}  // namespace

void EndPlayerFileUse() {
  if (platform::DosIsOpen(DataFiles.PlayerFile)) platform::DosUnlock(DataFiles.PlayerFile);
}

namespace {

// Reads the 111-byte game record at the game file's position; bytes that the read did not
// deliver keep their values.
void ReadGameRecordBytes() {
  uint8_t buf[kGameRecordSize];
  EncodeGameRecord(DataFiles.GameFileRecord, buf);
  services::ReadWithRetry(DataFiles.GameFile, buf, kGameRecordSize);
  DataFiles.GameFileRecord = DecodeGameRecord(buf);
}

}  // namespace

uint16_t RereadGameRecord() {
  services::ResetWithRetry(DataFiles.GameFile);
  if (SharedFile.LastIoError != 0) return platform::kDosOk;
  ReadGameRecordBytes();
  return platform::DosClose(DataFiles.GameFile);
}

void StampGameFile(uint32_t when, bool strict) {
  GameRecord& g = DataFiles.GameFileRecord;
  services::ResetWithRetry(DataFiles.GameFile);
  if (!strict && SharedFile.LastIoError != 0) return;
  std::memcpy(g.Signature, kSignature, sizeof kSignature);
  g.StartWord1 = 80;
  g.StartWord2 = 1;
  g.LastStart = when;
  uint8_t buf[kGameRecordSize];
  EncodeGameRecord(g, buf);
  services::WriteWithRetry(DataFiles.GameFile, buf, kGameRecordSize);
  const uint16_t err = platform::DosClose(DataFiles.GameFile);
  if (strict && err != platform::kDosOk) GORBLY_RUN_ERROR(err);
}

namespace {

// Opens GORBLY.DAT, creating it with its creation stamp when it is missing, and reads it.
void OpenGameFile() {
  platform::DosFile& f = DataFiles.GameFile;
  services::ResetWithRetry(f);
  if (SharedFile.LastIoError == platform::kDosFileNotFound) {
    uint16_t err = platform::DosCreateNew(f);
    if (err == platform::kDosFileExists) {
      services::ResetWithRetry(f);
      if (SharedFile.LastIoError != 0) term::DoorWriteLn("ERROR: Opening GORBLY.DAT");
    } else if (err != platform::kDosOk) {
      GORBLY_RUN_ERROR(err);
    } else {
      GameRecord& g = DataFiles.GameFileRecord;
      g = GameRecord{};
      g.CreationWord = 60;
      g.Created = NowSeconds();
      uint8_t buf[kGameRecordSize];
      EncodeGameRecord(g, buf);
      services::WriteWithRetry(f, buf, kGameRecordSize);
    }
  } else if (SharedFile.LastIoError != 0) {
    term::DoorWriteLn("ERROR: Opening GORBLY.DAT");
  }
  // After a creation the position is at the end already, so this reads nothing.
  ReadGameRecordBytes();
  GORBLY_IO_CHECK(platform::DosClose(f));
}

// True when the game file's last start is on the day of this start already.
bool MaintenanceDoneToday() {
  return DayNumber(DataFiles.GameFileRecord.LastStart) >= DayNumber(DataFiles.StartSeconds);
}

}  // namespace

void AbandonMaintenance() {
  // Erased while its lock is still held, so no other node can take the name for stale
  // and remove a lock file of its own in between.
  platform::DosErase(kLockFileName);
  if (platform::DosIsOpen(DataFiles.LockFile)) platform::DosClose(DataFiles.LockFile);
  EndPlayerFileUse();
}

// The maintaining node holds a record lock on MAINT.$$$ for as long as it works, and the
// system drops that lock when the node ends, however it ends. A lock file whose lock can be
// taken was left by a node that died during the maintenance: its rename never happened, so
// the player file is whole. Removes such a file, tells the sysop, and says so.
bool ClearStaleLockFile() {
  platform::DosFile f;
  platform::DosAssign(f, kLockFileName);
  if (platform::DosOpen(f, platform::kDosOpenReadWrite) != platform::kDosOk) return false;
  bool replaced = true;
  // Where the file system keeps no locks nothing can be told, and the wait goes on.
  const bool stale = platform::DosTryLock(f, true) == platform::kDosOk &&
                     platform::DosReplaced(f, replaced) == platform::kDosOk && !replaced &&
                     platform::DosErase(kLockFileName) == platform::kDosOk;
  platform::DosClose(f);
  if (stale) {
    std::string dir;
    platform::GetCurrentDir(dir);
    const std::string line = "Removed MAINT.$$$ in " + dir +
                             ": the node that made it ended during the daily maintenance (the player file is intact)";
    platform::ConWriteLine(line);
    platform::TellSysop(line);
  }
  return stale;
}

namespace {

// The same, for a failure that ends the program.
#define GORBLY_MAINTENANCE_CHECK(call)     \
  do {                                     \
    if (uint16_t m_err_ = (call); m_err_ != platform::kDosOk) { \
      AbandonMaintenance();                \
      GORBLY_RUN_ERROR(m_err_);            \
    }                                      \
  } while (0)

// Writes CurrentPlayer over the caller's record or at the end; the player file is locked
// for writing. The record found at the login (or written at the last save) is written over
// in place once it proves still the caller's; only otherwise is the file searched.
// callerAt is a search's result when the caller has just searched the file.
void SaveLocked(bool searched, int32_t callerAt) {
  platform::DosFile& f = DataFiles.PlayerFile;
  int32_t at = -1;
  // A read that failed may have hidden the caller's record; appending then would give the
  // caller two records. LastIoError tells of the failure.
  if (searched) {
    at = callerAt;
  } else if (const Scan checked = CheckRememberedRecord(); checked == Scan::Found) {
    at = DataFiles.CallerRecordAt;
  } else if (checked == Scan::ReadFailed) {
    return;
  } else {
    PlayerSearch search;
    search.Caller = true;
    if (ScanPlayers(search, nullptr) == Scan::ReadFailed) return;
    at = search.CallerAt;
  }
  if (at < 0) {
    // Appended after the last whole record, over a short piece left by a broken write.
    int32_t size = 0;
    GORBLY_IO_CHECK(platform::DosSize(f, size));
    at = size - size % kPlayerRecordSize;
  }
  GORBLY_IO_CHECK(platform::DosSeek(f, at));
  PlayerRecord& p = DataFiles.CurrentPlayer;
  p.LastPlayed = NowSeconds();
  p.BbsUserName = util::Cut(dropfile::Caller.DoorInfo.UserName, kPlayerTextMax);
  p.BbsAlias = util::Cut(dropfile::Caller.DoorInfo.Alias, kPlayerTextMax);
  uint8_t buf[kPlayerRecordSize];
  EncodePlayerRecord(p, buf);
  services::WriteWithRetry(f, buf, kPlayerRecordSize);
  DataFiles.CallerRecordAt = SharedFile.LastIoError == 0 ? at : -1;
}

// The sysop's line after a save.
void ShowSaveResult() {
  platform::ConWriteLine("IoSave=" + util::IntToStr(SharedFile.LastIoError) +
                         " gloo=" + util::IntToStr(DataFiles.CurrentPlayer.Gloobies));
}

}  // namespace

void EncodeGameRecord(const GameRecord& r, uint8_t out[kGameRecordSize]) {
  std::memcpy(out, r.Raw, kGameRecordSize);
  std::memcpy(out, r.Signature, sizeof r.Signature);
  Put16(out + 9, r.StartWord1);
  Put16(out + 11, r.StartWord2);
  Put32(out + 17, r.Created);
  Put32(out + 21, r.LastStart);
  Put16(out + 25, r.CreationWord);
}

GameRecord DecodeGameRecord(const uint8_t in[kGameRecordSize]) {
  GameRecord r;
  std::memcpy(r.Raw, in, kGameRecordSize);
  std::memcpy(r.Signature, in, sizeof r.Signature);
  r.StartWord1 = Get16(in + 9);
  r.StartWord2 = Get16(in + 11);
  r.Created = GetU32(in + 17);
  r.LastStart = GetU32(in + 21);
  r.CreationWord = Get16(in + 25);
  return r;
}

void EncodePlayerRecord(const PlayerRecord& r, uint8_t out[kPlayerRecordSize]) {
  std::memcpy(out, r.Raw, kPlayerRecordSize);
  PutText(out + 0, r.Handle, kPlayerTextMax);
  PutText(out + 41, r.BbsUserName, kPlayerTextMax);
  PutText(out + 82, r.BbsAlias, kPlayerTextMax);
  Put32(out + 123, r.LastPlayed);
  Put32(out + 129, static_cast<uint32_t>(r.Gloobies));
  out[133] = r.StealsToday;
  out[134] = r.DonorVisitsToday;
  out[135] = r.OddJobsToday;
  out[136] = r.NightsOutToday;
  out[137] = r.MallVisitsToday;
  out[138] = r.LuckyFindsToday;
}

PlayerRecord DecodePlayerRecord(const uint8_t in[kPlayerRecordSize]) {
  PlayerRecord r;
  std::memcpy(r.Raw, in, kPlayerRecordSize);
  r.Handle = GetText(in + 0, kPlayerTextMax);
  r.BbsUserName = GetText(in + 41, kPlayerTextMax);
  r.BbsAlias = GetText(in + 82, kPlayerTextMax);
  r.LastPlayed = GetU32(in + 123);
  r.Gloobies = Get32(in + 129);
  r.StealsToday = in[133];
  r.DonorVisitsToday = in[134];
  r.OddJobsToday = in[135];
  r.NightsOutToday = in[136];
  r.MallVisitsToday = in[137];
  r.LuckyFindsToday = in[138];
  return r;
}

int32_t DayNumber(uint32_t seconds) { return static_cast<int32_t>(seconds / 86400); }

uint32_t NowSeconds() {
  door::ReadClock();
  return static_cast<uint32_t>(util::DateTimeToSeconds(door::Door.Now));
}

std::string CallerKey(const std::string& userName, const std::string& alias) {
  std::string name = util::Cut(userName, kPlayerTextMax);
  if (util::IsBlank(name)) name = util::Cut(alias, kPlayerTextMax);
  return util::UpCaseStr(util::TrimRightChar(name, ' '));
}

void OpenDataFiles() {
  platform::DosAssign(DataFiles.GameFile, kGameFileName);
  platform::DosAssign(DataFiles.PlayerFile, kPlayerFileName);
  // Walks of the player file read it in large blocks rather than a system call a record.
  platform::DosSetReadAhead(DataFiles.PlayerFile, true);
  platform::DosAssign(DataFiles.LockFile, kLockFileName);
  term::DoorWriteLn("\r\n" + ColorCode(4) + "   LoADING GOrBlY BoY DaTa FiLEZ" + ColorCode(3) + "...");
  if (door::Door.SharePresent) SharedFile.FileOpenMode = services::kOpenModeDenyNone;
  OpenGameFile();
  DataFiles.StartSeconds = NowSeconds();
  if (services::FileExists(kLockFileName)) LockWait();
  OpenPlayerFile();
  if (!MaintenanceDoneToday()) DailyMaintenance();
  StampGameFile(NowSeconds(), true);
}

void LockWait() {
  // A lock file nobody works on needs no wait, nor the caller's attention.
  if (ClearStaleLockFile()) return;
  term::DoorWriteLn("\x0C\r\n" + ColorCode(5) + "Another player is doing the daily maintenance right now.\r\n" +
                    "Wait here until it is done, quit, or face the consequences!");
  platform::ConTextAttr(15);
  platform::ConWriteLine("");
  platform::ConWriteLine("Local Note: This means maintenace is running on another node! If you");
  platform::ConWriteLine("are sure this is not the case, delete MAINT.$$$.");
  // Under a host's pty no console shows the note; a stuck maintainer would go unnoticed.
  platform::TellSysop("Local Note: This means maintenace is running on another node! If you "
                      "are sure this is not the case, delete MAINT.$$$.");
  term::DoorWriteLn("\n" + ColorCode(7) + "1" + ColorCode(12) + ") Play anyway, it can't be that bad");
  term::DoorWriteLn(ColorCode(7) + "2" + ColorCode(12) + ") Leave now and come back later");
  term::DoorWrite("\n" + ColorCode(12) + "Command> ");
  uint8_t key = 0;
  for (;;) {
    services::ReleaseTimeSlice();
    if (door::DoorKeyPressed()) key = door::DoorReadKey();
    if (key == '1' || key == '2' || !services::FileExists(kLockFileName) || ClearStaleLockFile()) break;
  }
  if (key == '2') {
    term::DoorWriteLn(ColorCode(5) + "2" + ColorCode(3) + "-Exit\r\n\n");
    term::DoorWriteLn("Come back when the maintenance is done.");
    services::Pause(0);
    platform::Halt(0);
  }
  if (key == '1') {
    term::DoorWriteLn(ColorCode(5) + "1" + ColorCode(3) + "-Play anyway\r\n\n");
    term::DoorWriteLn("Nice try. Nobody plays while the files are being rebuilt.");
    term::DoorWriteLn("Come back in a minute.");
    services::Pause(0);
    platform::Halt(0);
  }
  term::DoorWriteLn(ColorCode(3) + " -Go on, safely!\r\n\n");
  term::DoorWriteLn("The danger has passed.");
  services::Pause(0);
  GORBLY_IO_CHECK(RereadGameRecord());
}

void DailyMaintenance() {
  term::DoorWrite("\n" + ColorCode(7) + "Running the daily maintenance, one moment...");
  // The lock file is created only if no node holds it, so two nodes making the first start
  // of a day at the same moment cannot both rebuild the player file.
  for (;;) {
    const uint16_t err = TakeMaintenanceLock();
    if (err == platform::kDosOk) break;
    if (err != platform::kDosFileExists) GORBLY_RUN_ERROR(err);
    LockWait();
    if (MaintenanceDoneToday()) {
      term::DoorWriteLn("");
      return;
    }
  }
  // Another node may have finished today's maintenance since this node read the game file.
  GORBLY_MAINTENANCE_CHECK(RereadGameRecord());
  if (MaintenanceDoneToday()) {
    AbandonMaintenance();
    term::DoorWriteLn("");
    return;
  }
  // Saves wait on the shared lock until the new file is in place; they then move to it.
  if (!BeginPlayerFileUse(false)) {
    AbandonMaintenance();
    term::DoorWriteLn("");
    return;
  }
  platform::DosFile& players = DataFiles.PlayerFile;
  // Whole records only, byte for byte and in order; the kernel copies them.
  int32_t size = 0;
  GORBLY_MAINTENANCE_CHECK(platform::DosSize(players, size));
  const int32_t end = size - size % kPlayerRecordSize;
  GORBLY_MAINTENANCE_CHECK(platform::DosSeek(players, 0));
  int32_t copied = 0;
  const uint16_t copyError = platform::DosCopyRange(players, DataFiles.LockFile, end, copied);
  if (copyError != platform::kDosOk || copied != end) {
    // A copy with a record missing must never replace the player file. The copy is not
    // retried (a local file's error stays), so the sysop is told here why the day's
    // maintenance did not happen; the next first start tries again.
    std::string dir;
    platform::GetCurrentDir(dir);
    const std::string why = copyError != platform::kDosOk ? platform::DosErrorText(copyError) : "the copy ended short";
    const std::string line = "The daily maintenance was given up in " + dir + ": GORBLYS.DAT could not be copied (" +
                             why + "); the player file is unchanged";
    platform::ConWriteLine("");
    platform::ConWriteLine(line);
    platform::TellSysop(line);
    AbandonMaintenance();
    term::DoorWriteLn("");
    return;
  }
  GORBLY_MAINTENANCE_CHECK(platform::DosCommit(DataFiles.LockFile));
  // Stamped before the lock goes, so a node that waited for it sees the day as done.
  StampGameFile(DataFiles.StartSeconds, false);
  GORBLY_MAINTENANCE_CHECK(PutPlayerFileInPlace(DataFiles.LockFile));
  WriteScoreBulletins();
  term::DoorWriteLn("");
}

uint16_t TakeMaintenanceLock() {
  platform::DosFile& f = DataFiles.LockFile;
  const uint16_t err = platform::DosCreateNew(f);
  if (err != platform::kDosOk) return err;
  // Held for the whole rebuild: that lock tells other nodes that its maker still works.
  const uint16_t locked = platform::DosTryLock(f, true);
  bool replaced = false;
  if (locked == platform::kDosNoLocks) return platform::kDosOk;
  if (locked == platform::kDosOk && platform::DosReplaced(f, replaced) == platform::kDosOk && !replaced)
    return platform::kDosOk;
  // Another node took the new file for stale and removed it in between; it is its turn now.
  platform::DosClose(f);
  return platform::kDosFileExists;
}

uint16_t PutPlayerFileInPlace(platform::DosFile& fresh) {
  // One rename puts the new file in place: there is no moment without a player file.
  if (uint16_t err = platform::DosRename(fresh.Name, kPlayerFileName); err != platform::kDosOk) return err;
  // The replaced file is freed when its last descriptor closes: at the program's end, not
  // while the caller waits for the title.
  GORBLY_IO_CHECK(platform::DosCloseLater(DataFiles.PlayerFile));
  GORBLY_IO_CHECK(platform::DosClose(fresh));
  OpenPlayerFile();
  return platform::kDosOk;
}

bool FindPlayerByName(const std::string& name) {
  BeginPlayerFileLookUp();
  PlayerSearch search;
  search.Handle = &name;
  const Scan found = ScanPlayers(search, nullptr);
  EndPlayerFileUse();
  return found == Scan::Found;
}

bool FindCurrentPlayer() {
  BeginPlayerFileLookUp();
  PlayerSearch search;
  search.Caller = true;
  const Scan found = ScanPlayers(search, &DataFiles.CurrentPlayer);
  if (found == Scan::Found) DataFiles.CallerRecordAt = search.CallerAt;
  // The game name goes to the caller's screen in many places: one from a damaged or edited
  // file must not bring colour codes, cursor moves or repeats there. A name typed in the
  // line editor has no control characters; the plain name is what the next save keeps.
  DataFiles.CurrentPlayer.Handle = util::PlainText(DataFiles.CurrentPlayer.Handle);
  EndPlayerFileUse();
  return found == Scan::Found;
}

bool LocatePlayerRecord() {
  BeginPlayerFileLookUp();
  PlayerSearch search;
  search.Caller = true;
  const Scan found = ScanPlayers(search, nullptr);
  EndPlayerFileUse();
  return found == Scan::Found;
}

bool SavePlayer() {
  if (BeginPlayerFileUse(true)) SaveLocked(false, -1);
  EndPlayerFileUse();
  ShowSaveResult();
  return SharedFile.LastIoError == 0;
}

bool SaveNewPlayer() {
  if (!BeginPlayerFileUse(true)) {
    // Never saved: the exit steps must not try again.
    DataFiles.CurrentPlayer.Handle.clear();
    GORBLY_RUN_ERROR(platform::kDosLockViolation);
  }
  // One walk checks that the name is still free and finds a record the caller may have.
  PlayerSearch search;
  search.Handle = &DataFiles.CurrentPlayer.Handle;
  search.Caller = true;
  const Scan found = ScanPlayers(search, nullptr);
  if (found == Scan::Found) {
    EndPlayerFileUse();
    return false;
  }
  if (found != Scan::ReadFailed) SaveLocked(true, search.CallerAt);
  EndPlayerFileUse();
  ShowSaveResult();
  return true;
}

}  // namespace game
