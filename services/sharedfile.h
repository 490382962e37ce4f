// Opening, reading and writing the files that several nodes share, with retries and a
// time-out message on the local console, and the test for a file's presence.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dosfile.h"

namespace services {

// Attempts after the first failure of a retrying operation.
constexpr int kMaxRetries = 100;

// FileOpenMode values: read/write with compatibility sharing, and read/write deny none.
constexpr uint8_t kOpenModeCompatible = 2;
constexpr uint8_t kOpenModeDenyNone = 66;

struct SharedFileState {
  int16_t LastIoError = 0;     // the I/O result of the last attempt
  uint16_t LastBlockCount = 0; // bytes moved by the last block read or write
  uint8_t FileOpenMode = kOpenModeCompatible;
  uint32_t SlicesReleased = 0; // time slices given away so far; for diagnostics and tests
  bool NoLocksTold = false;    // the sysop has heard that the data directory has no record locks
};
extern SharedFileState SharedFile;

// Gives up the rest of the current time slice.
void ReleaseTimeSlice();
// Opens an assigned, existing file in FileOpenMode; a missing file (2) is not retried.
void ResetWithRetry(platform::DosFile& f);
// Reads count bytes at the file's position into buf.
void ReadWithRetry(platform::DosFile& f, void* buf, uint16_t count);
// Reads up to count bytes at the file's position where the file keeps them (DosReadInPlace):
// data points at them until the next call on the file.
void ReadInPlaceWithRetry(platform::DosFile& f, uint16_t count, const uint8_t*& data);
// Writes count bytes from buf at the file's position.
void WriteWithRetry(platform::DosFile& f, const void* buf, uint16_t count);
// Takes the whole file's record lock (exclusive for writing), waiting while another process
// holds one; outcome in LastIoError: 0, 33 after the wait timed out (the time-out line was
// shown), or 36 where the file system keeps no locks (the operation may go on unlocked;
// the sysop is told once per run).
void LockWithRetry(platform::DosFile& f, bool exclusive);
// True when name is not empty and an ordinary file matches it (wildcards allowed).
bool FileExists(const std::string& name);

}  // namespace services
