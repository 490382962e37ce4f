#include "game/playerfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "door/dropfile/doorinfo.h"
#include "door/term/output.h"
#include "game/generation.h"
#include "platform/console.h"
#include "platform/sysopnote.h"
#include "services/sharedfile.h"
#include "util/text.h"

namespace game {

DataFilesState DataFiles;

namespace {

using services::SharedFile;

// New player files in a row that one use of the player file follows before it gives up.
constexpr int kMaxPlayerFileMoves = 1000;

constexpr uint8_t kSignature[9] = {'G', 'O', 'R', 'B', 'L', 'Y', 0x1A, 0x00, 0x00};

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

// The key of the caller's record: what the BBS calls the caller.
std::string CurrentCallerKey() { return CallerKey(dropfile::Caller.DoorInfo.UserName, dropfile::Caller.DoorInfo.Alias); }

// The length of a stored name with its trailing blanks dropped.
size_t TrimmedLength(const FieldText& name) {
  size_t n = name.Length;
  while (n > 0 && name.Chars[n - 1] == ' ') --n;
  return n;
}

// True when a record's stored names give this caller key (the rule of CallerKey), compared
// on the record's bytes, so a walk decodes nothing. Inlined into the walk, which asks it of
// every record: most records are told apart by the length of their name alone.
[[gnu::always_inline]] inline bool RecordHasKey(const uint8_t* rec, const std::string& key) {
  // Trailing blanks are dropped first: a name of blanks only is then empty, and the alias
  // stands for it.
  FieldText name = FieldAt(rec + 41);
  size_t n = TrimmedLength(name);
  if (n == 0) {
    name = FieldAt(rec + 82);
    n = TrimmedLength(name);
  }
  if (n != key.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (util::UpCaseChar(name.Chars[i]) != static_cast<uint8_t>(key[i])) return false;
  }
  return true;
}

// A first look that rules most records out at once: a stored name whose last character is
// not a blank keeps its length when trailing blanks are dropped, and stands for the record's
// key, so a length other than the key's is no match. The lengths such a look cannot judge
// (none: the alias may stand for the name; more than a field holds; the key's) are marked
// once for a walk.
struct NameLengthLook {
  bool LookAgain[256] = {};
  explicit NameLengthLook(size_t keySize) {
    for (size_t length = 0; length < 256; ++length)
      LookAgain[length] = length == 0 || length > kPlayerTextMax || length == keySize;
  }
  bool RulesOut(const uint8_t* rec) const {
    const uint8_t length = rec[41];
    return !LookAgain[length] && rec[41 + length] != ' ';
  }
};

// True when a record's game name is exactly this name.
bool RecordHasHandle(const uint8_t* rec, const std::string& name) {
  const FieldText h = FieldAt(rec);
  return h.Length == name.size() && std::memcmp(h.Chars, name.data(), h.Length) == 0;
}

// Whole records a walk reads at a time: as many as the file's read-ahead block holds.
constexpr int32_t kRecordsPerRead = static_cast<int32_t>(platform::kDosReadAheadBytes / kPlayerRecordSize);

void ForgetWalks() {
  DataFiles.CallerFreeBelow = -1;
  DataFiles.HandleFreeBelow = -1;
}

// Where a walk for what the search asks must begin: the first byte an earlier walk of this
// file has not shown to be free of it (the records appended since), 0 when nothing is known.
int32_t WalkStart(const PlayerSearch& search, const std::string& name, const std::string& key, int32_t size) {
  int32_t from = size;
  if (search.Handle) from = DataFiles.HandleFreeBelow >= 0 && DataFiles.FreeHandle == name ? DataFiles.HandleFreeBelow : 0;
  if (search.Caller)
    from = std::min(from, DataFiles.CallerFreeBelow >= 0 && DataFiles.FreeCallerKey == key ? DataFiles.CallerFreeBelow : 0);
  // A file shorter than what was walked was not changed as the walks know it: all again.
  return from <= size ? from : 0;
}

// What a walk has shown: no record of the caller below callerFree, none of the game name
// below handleFree (-1: the walk did not say). Of two such facts about the same the larger
// one holds as well.
void RememberWalk(const std::string& key, int32_t callerFree, const std::string& name, int32_t handleFree) {
  if (callerFree >= 0) {
    if (DataFiles.FreeCallerKey != key) DataFiles.CallerFreeBelow = -1;
    DataFiles.CallerFreeBelow = std::max(DataFiles.CallerFreeBelow, callerFree);
    DataFiles.FreeCallerKey = key;
  }
  if (handleFree >= 0) {
    if (DataFiles.FreeHandle != name) DataFiles.HandleFreeBelow = -1;
    DataFiles.HandleFreeBelow = std::max(DataFiles.HandleFreeBelow, handleFree);
    DataFiles.FreeHandle = name;
  }
}

// Walks the player file's whole records for what the search asks, from the first record
// no earlier walk has answered; the file is left just after the record that ended the
// walk. A short last record is no player, and a read that fails ends the walk instead of
// repeating itself. The size is taken once. The records are looked at where the file read
// them, a block of them at a time. What the walk showed is remembered for the next.
//
// A walk without the lock (locked false) only prepares the walk under the lock, which then
// looks at what came after: records are appended only under the exclusive lock, one at a
// time, and written over only with the same key and game name, so all a walk without the
// lock can have seen half-written is the last record, which it leaves to the next walk.
// Its reads are not retried and tell the caller nothing: the walk under the lock does.
Scan ScanPlayers(PlayerSearch& search, PlayerRecord* into, bool locked = true) {
  platform::DosFile& f = DataFiles.PlayerFile;
  const std::string key = CurrentCallerKey();
  const std::string name = search.Handle ? util::Cut(*search.Handle, kPlayerTextMax) : std::string();
  int32_t size = 0;
  GORBLY_IO_CHECK(platform::DosSize(f, size));
  int32_t pos = WalkStart(search, name, key, size);
  GORBLY_IO_CHECK(platform::DosSeek(f, pos));
  // What the walk looks for, kept apart from the search it fills in, so the loop over the
  // records reads neither again.
  const bool byHandle = search.Handle != nullptr;
  bool byCaller = search.Caller && search.CallerAt < 0;
  const NameLengthLook look(key.size());
  while (static_cast<int64_t>(pos) + kPlayerRecordSize <= size) {
    const int32_t wanted = std::min<int32_t>((size - pos) / kPlayerRecordSize, kRecordsPerRead);
    const uint16_t count = static_cast<uint16_t>(wanted * kPlayerRecordSize);
    const uint8_t* block = nullptr;
    uint16_t done = 0;
    if (locked) {
      services::ReadInPlaceWithRetry(f, count, block);
      if (SharedFile.LastIoError != 0) return Scan::ReadFailed;
      done = SharedFile.LastBlockCount;
    } else if (platform::DosReadInPlace(f, count, block, done) != platform::kDosOk) {
      return Scan::ReadFailed;
    }
    const int32_t got = done / kPlayerRecordSize;
    const uint8_t* const records = block;
    for (int32_t i = 0; i < got; ++i, pos += kPlayerRecordSize) {
      const uint8_t* rec = records + static_cast<size_t>(i) * kPlayerRecordSize;
      // A returning caller's walk passes over most records on one look at their name.
      if (!byHandle && look.RulesOut(rec)) continue;
      if (byHandle && RecordHasHandle(rec, name)) {
        search.HandleAt = pos;
        RememberWalk(key, -1, name, pos);
        GORBLY_IO_CHECK(platform::DosSeek(f, pos + kPlayerRecordSize));
        return Scan::Found;
      }
      if (byCaller && RecordHasKey(rec, key)) {
        byCaller = false;
        search.CallerAt = pos;
        RememberWalk(key, pos, name, -1);
        if (into) *into = DecodePlayerRecord(rec);
        if (!search.Handle) {
          GORBLY_IO_CHECK(platform::DosSeek(f, pos + kPlayerRecordSize));
          return Scan::Found;
        }
      }
    }
    if (got < wanted) break;
  }
  const int32_t free = locked ? pos : std::max<int32_t>(pos - kPlayerRecordSize, 0);
  RememberWalk(key, search.Caller && search.CallerAt < 0 ? free : -1, name, search.Handle ? free : -1);
  return Scan::NotFound;
}

// The walk for what the search asks done before the lock is taken, so that the lock is held
// only for the records appended meanwhile; what it finds is only a hint for that walk.
void WalkBeforeTheLock(PlayerSearch search) {
  if (platform::DosIsOpen(DataFiles.PlayerFile)) ScanPlayers(search, nullptr, false);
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
  const std::string key = CurrentCallerKey();
  return RecordHasKey(buf, key) ? Scan::Found : Scan::NotFound;
}

// Opens a shared file, making it when it is missing; true when this node made it. It is made
// only if still missing, so a node starting at the same moment cannot empty a file that
// another node has just made and written.
bool OpenOrCreate(platform::DosFile& f, const char* name) {
  services::ResetWithRetry(f);
  if (SharedFile.LastIoError == platform::kDosFileNotFound) {
    uint16_t err = platform::DosCreateNew(f);
    if (err == platform::kDosOk) return true;
    if (err != platform::kDosFileExists) GORBLY_RUN_ERROR(err);
    services::ResetWithRetry(f);
  }
  if (SharedFile.LastIoError != 0) term::DoorWriteLn(std::string("ERROR: Opening ") + name);
  return false;
}

}  // namespace

void OpenPlayerFile() {
  platform::DosFile& f = DataFiles.PlayerFile;
  // Another file may stand under the name now; its records are found again.
  DataFiles.CallerRecordAt = -1;
  ForgetWalks();
  // Read before the open: a file replaced in between then shows a newer generation than the
  // one remembered, never an older file with the new generation.
  DataFiles.PlayerFileGeneration = ReadGeneration();
  OpenOrCreate(f, "GORBLYS.DAT");
}

bool BeginPlayerFileUse(bool exclusive) {
  platform::DosFile& f = DataFiles.PlayerFile;
  // Each new file means another process has finished a rebuild, and rebuilds may follow one
  // another closely (a sysop removing players one by one); the use never goes on without
  // the lock of the file that stands under the name.
  for (int tries = 0; tries < kMaxPlayerFileMoves; ++tries) {
    if (!platform::DosIsOpen(f)) return true;
    services::LockWithRetry(f, exclusive);
    const int16_t locked = SharedFile.LastIoError;
    if (locked == platform::kDosLockViolation) return false;
    bool replaced = false;
    // A look at the name that fails tells nothing, and outranks nothing either: a new
    // generation or a stale handle still means a new file.
    platform::DosReplaced(f, replaced);
    // Read like the records, after the lock: what the file says outranks a cached inode. A
    // stale handle is another sign of a file replaced on another machine.
    if (ReadGeneration() != DataFiles.PlayerFileGeneration) replaced = true;
    if (locked == platform::kDosDriveNotReady && platform::DosFiles.FaultErrno == ESTALE) {
      replaced = true;
      platform::DosFiles.FaultErrno = 0;
    }
    // A lock refused for another reason than locks being unknown there is a fault of the
    // file system, unless the file was replaced (a stale handle): then the new one is used.
    if (!replaced && locked != 0 && locked != platform::kDosNoLocks) return false;
    if (!replaced) return true;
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
  if (!BeginPlayerFileUse(false)) GORBLY_RUN_ERROR(SharedFile.LastIoError);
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

void OpenGameFile() {
  platform::DosFile& f = DataFiles.GameFile;
  if (OpenOrCreate(f, "GORBLY.DAT")) {
    GameRecord& g = DataFiles.GameFileRecord;
    g = GameRecord{};
    g.CreationWord = 60;
    g.Created = NowSeconds();
    uint8_t buf[kGameRecordSize];
    EncodeGameRecord(g, buf);
    services::WriteWithRetry(f, buf, kGameRecordSize);
  }
  // After a creation the position is at the end already, so this reads nothing.
  ReadGameRecordBytes();
  GORBLY_IO_CHECK(platform::DosClose(f));
}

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
    // Its maker may have died between its rename and counting the generation on.
    AdvanceGeneration();
    std::string dir;
    platform::GetCurrentDir(dir);
    const std::string line = "Removed MAINT.$$$ in " + dir +
                             ": the node that made it ended during the daily maintenance (the player file is intact)";
    platform::SysopLine(line);
  }
  return stale;
}

namespace {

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
    // The record is no longer where this node saw it: the file was written anew in place,
    // so nothing earlier walks showed of it holds either.
    ForgetWalks();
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
  // Other nodes' walks take a record's game name for fixed; a changed one is a new file to them.
  if (SharedFile.LastIoError == 0 && DataFiles.HandleCleaned) {
    AdvanceGeneration();
    DataFiles.HandleCleaned = false;
  }
}

// The sysop's line after a save.
void ShowSaveResult() {
  platform::ConWriteLine("IoSave=" + util::IntToStr(SharedFile.LastIoError) +
                         " gloo=" + util::IntToStr(DataFiles.CurrentPlayer.Gloobies));
}

}  // namespace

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
  // Counted on before and after the rename, while the old file's lock is held: a node that
  // opened the old file at either generation finds a newer one once it has the lock.
  AdvanceGeneration();
  // One rename puts the new file in place: there is no moment without a player file. The new
  // file takes the old one's mode and group first, so nodes of other users of the group can
  // still open it.
  if (uint16_t err = platform::DosReplaceWith(fresh, kPlayerFileName); err != platform::kDosOk) return err;
  AdvanceGeneration();
  // The replaced file is freed when its last descriptor closes: at the program's end, not
  // while the caller waits for the title.
  GORBLY_IO_CHECK(platform::DosCloseLater(DataFiles.PlayerFile));
  GORBLY_IO_CHECK(platform::DosClose(fresh));
  OpenPlayerFile();
  return platform::kDosOk;
}

bool FindPlayerByName(const std::string& name) {
  PlayerSearch search;
  search.Handle = &name;
  // A caller with no record yet (a new player choosing a name) is looked for on the same
  // walk, so the save that follows has only the records appended since to look at.
  search.Caller = DataFiles.CallerRecordAt < 0 && DataFiles.CallerFreeBelow >= 0 &&
                  DataFiles.FreeCallerKey == CurrentCallerKey();
  WalkBeforeTheLock(search);
  BeginPlayerFileLookUp();
  const Scan found = ScanPlayers(search, nullptr);
  EndPlayerFileUse();
  return found == Scan::Found;
}

bool FindCurrentPlayer() {
  PlayerSearch search;
  search.Caller = true;
  WalkBeforeTheLock(search);
  BeginPlayerFileLookUp();
  const Scan found = ScanPlayers(search, &DataFiles.CurrentPlayer);
  if (found == Scan::Found) DataFiles.CallerRecordAt = search.CallerAt;
  // The game name goes to the caller's screen in many places: one from a damaged or edited
  // file must not bring colour codes, cursor moves or repeats there. A name typed in the
  // line editor has no control characters; the plain name is what the next save keeps.
  const std::string plain = util::PlainText(DataFiles.CurrentPlayer.Handle);
  DataFiles.HandleCleaned = plain != DataFiles.CurrentPlayer.Handle;
  DataFiles.CurrentPlayer.Handle = plain;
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
  PlayerSearch search;
  search.Handle = &DataFiles.CurrentPlayer.Handle;
  search.Caller = true;
  WalkBeforeTheLock(search);
  if (!BeginPlayerFileUse(true)) {
    // Never saved: the exit steps must not try again.
    DataFiles.CurrentPlayer.Handle.clear();
    GORBLY_RUN_ERROR(SharedFile.LastIoError);
  }
  // One walk checks that the name is still free and finds a record the caller may have,
  // from where the walks before ended: the exclusive lock is held only for what other
  // nodes appended since.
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
