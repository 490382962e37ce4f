// The uses of the data files that every node shares: the game file GORBLY.DAT read and
// stamped, the player file GORBLYS.DAT locked, walked and saved, and the maintenance lock
// file MAINT.$$$ taken, cleared and given up.
#pragma once
#include <cstdint>
#include <string>

#include "game/records.h"
#include "platform/dosfile.h"
#include "platform/runtime.h"

// A file operation outside the retrying layer that fails ends the program with a run-time error.
#define GORBLY_IO_CHECK(call)                                                  \
  do {                                                                         \
    if (uint16_t io_err_ = (call); io_err_ != platform::kDosOk) GORBLY_RUN_ERROR(io_err_); \
  } while (0)

namespace game {

struct DataFilesState {
  GameRecord GameFileRecord;     // as last read from or written to GORBLY.DAT
  PlayerRecord CurrentPlayer;    // the player now playing; all zero until the login
  platform::DosFile GameFile;    // open only around each use
  platform::DosFile PlayerFile;  // open from the opening until the exit handler
  platform::DosFile LockFile;
  uint32_t StartSeconds = 0;     // now, as remembered by the opening
  int32_t CallerRecordAt = -1;   // where the caller's record was found or last saved; -1 unknown
  uint32_t PlayerFileGeneration = 0;  // the generation read when PlayerFile was opened
  // What walks of the open player file under its lock have shown: no record with the
  // caller key FreeCallerKey in its first CallerFreeBelow bytes, none with the game name
  // FreeHandle in its first HandleFreeBelow bytes (-1: not known). A record is written over
  // only by its own caller's save, which keeps its key and game name, so this holds until
  // the file is replaced, and a later walk for the same looks only at the records appended
  // since.
  int32_t CallerFreeBelow = -1;
  std::string FreeCallerKey;
  int32_t HandleFreeBelow = -1;
  std::string FreeHandle;
  // The caller's game name as loaded was cleaned of control characters: the next save
  // changes the name stored in the record, which the walks of other nodes must hear of.
  bool HandleCleaned = false;
};
extern DataFilesState DataFiles;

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
// Opens GORBLY.DAT, creating it with its creation stamp when it is missing, and reads it.
void OpenGameFile();

}  // namespace game
