// The game file GORBLY.DAT, the player file GORBLYS.DAT and the maintenance lock file
// MAINT.$$$: record layouts, the opening at start, the daily maintenance and the player
// record operations.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dosfile.h"

namespace game {

constexpr const char* kGameFileName = "GORBLY.DAT";
constexpr const char* kPlayerFileName = "GORBLYS.DAT";
constexpr const char* kLockFileName = "MAINT.$$$";

constexpr uint16_t kGameRecordSize = 111;
constexpr uint16_t kPlayerRecordSize = 268;
constexpr size_t kPlayerTextMax = 40;

// GORBLY.DAT. Raw holds the record's bytes as last read or written, so the bytes that no
// field names are written back as they were; the fields are laid over it on encoding.
struct GameRecord {
  uint8_t Signature[9] = {};  // offset 0: GORBLY, 1Ah, 00h, 00h
  int16_t StartWord1 = 0;     // offset 9: 80 at every start
  int16_t StartWord2 = 0;     // offset 11: 1 at every start
  // Moments in the files are unsigned 32-bit seconds: every stored value keeps its meaning
  // and they last until 2106.
  uint32_t Created = 0;       // offset 17: seconds since 1970, when the file was created
  uint32_t LastStart = 0;     // offset 21: seconds since 1970, the last start
  int16_t CreationWord = 0;   // offset 25: 60 when the file is created
  uint8_t Raw[kGameRecordSize] = {};
};

// One player in GORBLYS.DAT. Raw as for GameRecord: the bytes after each text and the
// unnamed ranges are kept.
struct PlayerRecord {
  std::string Handle;       // offset 0, the game name; unique in the file
  std::string BbsUserName;  // offset 41, the caller's user name at the last save
  std::string BbsAlias;     // offset 82, the caller's alias at the last save
  uint32_t LastPlayed = 0;  // offset 123, seconds since 1970 of the last save
  int32_t Gloobies = 0;     // offset 129
  uint8_t StealsToday = 0;       // offset 133
  uint8_t DonorVisitsToday = 0;  // offset 134
  uint8_t OddJobsToday = 0;      // offset 135
  uint8_t NightsOutToday = 0;    // offset 136
  uint8_t MallVisitsToday = 0;   // offset 137
  uint8_t LuckyFindsToday = 0;   // offset 138
  uint8_t Raw[kPlayerRecordSize] = {};
};

struct DataFilesState {
  GameRecord GameFileRecord;     // as last read from or written to GORBLY.DAT
  PlayerRecord CurrentPlayer;    // the player now playing; all zero until the login
  platform::DosFile GameFile;    // open only around each use
  platform::DosFile PlayerFile;  // open from the opening until the exit handler
  platform::DosFile LockFile;
  uint32_t StartSeconds = 0;     // now, as remembered by the opening
  int32_t CallerRecordAt = -1;   // where the caller's record was found or last saved; -1 unknown
};
extern DataFilesState DataFiles;

void EncodeGameRecord(const GameRecord& r, uint8_t out[kGameRecordSize]);
GameRecord DecodeGameRecord(const uint8_t in[kGameRecordSize]);
void EncodePlayerRecord(const PlayerRecord& r, uint8_t out[kPlayerRecordSize]);
// A length byte larger than its field is taken as the field's size.
PlayerRecord DecodePlayerRecord(const uint8_t in[kPlayerRecordSize]);

// Whole days of seconds since 1970.
int32_t DayNumber(uint32_t seconds);
// The clock read now, as seconds since 1970.
uint32_t NowSeconds();

// The second stage of the start-up: opens or creates the files, waits for a running
// maintenance, runs the daily maintenance on the first start of a day, stamps the game file.
void OpenDataFiles();
// The wait at start while MAINT.$$$ exists; ends the program when the caller leaves.
void LockWait();
// Rebuilds the player file through the lock file; the first start of a day does it.
void DailyMaintenance();

// True when the player file holds a record with this game name (cut to 40 characters).
bool FindPlayerByName(const std::string& name);
// True when the player file holds the caller's record, which is then in CurrentPlayer.
bool FindCurrentPlayer();
// The search of FindCurrentPlayer, leaving CurrentPlayer alone.
bool LocatePlayerRecord();
// Writes CurrentPlayer over the caller's record, or appends it; false when it could not be
// written (LastIoError tells why).
bool SavePlayer();
// Saves a new player unless another record has taken the game name meanwhile; false then.
bool SaveNewPlayer();

// Opens GORBLYS.DAT, creating it empty when it is missing.
void OpenPlayerFile();
// Takes the player file's record lock for one use, exclusive to change the file, shared to
// read it, first moving over to the current player file when another process has put a new
// one in place of the one held open. Where the file system offers no record locks the use
// goes on unlocked; false when the lock never came (LastIoError 33, the time-out line shown).
bool BeginPlayerFileUse(bool exclusive);
// Gives the player file's record lock back.
void EndPlayerFileUse();
// Creates MAINT.$$$, the lock of a rebuild of the player file, only when no other process
// holds it, and holds its record lock while the rebuild lasts (so others can tell a live
// maker from a dead one): kDosOk, kDosFileExists while another holds it, or the error of
// the creation.
uint16_t TakeMaintenanceLock();
// Removes a MAINT.$$$ whose maker ended during its work (nobody holds its record lock) and
// tells the sysop; true when it did.
bool ClearStaleLockFile();
// Puts a new player file, written whole and on disk, in place of the open one by renaming
// it to GORBLYS.DAT, then opens it; processes that hold the old one move over at their next
// use. The error of the rename, when it fails, with nothing changed.
uint16_t PutPlayerFileInPlace(platform::DosFile& fresh);
// Reads the game record again from byte 0, as another node may just have stamped it;
// returns the result of closing the file.
uint16_t RereadGameRecord();
// Gives up a rebuild of the player file that cannot finish: the old player file stays as it
// was and the lock file goes, so that no node is left waiting for it.
void AbandonMaintenance();
// Writes the start stamp into GORBLY.DAT. When strict, a file that cannot be used ends
// the program as every unretried failure does; otherwise it is left alone.
void StampGameFile(uint32_t when, bool strict);

// The key that ties a stored record to a caller: the user name, or the alias when the
// user name is blank, cut to 40 characters, trailing blanks dropped, upper-cased.
std::string CallerKey(const std::string& userName, const std::string& alias);

}  // namespace game
