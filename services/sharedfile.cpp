/*
 * Wraps the DOS-style file calls so that a clash between nodes is waited out instead of failing at
 * once. Opening, reading and writing go through WithRetry, which repeats Attempt and gives away a
 * time slice after each failure. These calls and LockWithRetry return nothing: callers must look
 * at SharedFile.LastIoError before the next call overwrites it. FileOpenMode must be set before
 * ResetWithRetry, which opens with it.
 */
#include "services/sharedfile.h"

#include "door/core/door.h"
#include "platform/dos.h"
#include "platform/sysopnote.h"
#include "util/text.h"

namespace services {

SharedFileState SharedFile;

namespace {

enum class Operation { Reset, Read, ReadInPlace, Write };

// One attempt of the operation; returns its DOS I/O result.
uint16_t Attempt(Operation op, platform::DosFile& f, void* buf, uint16_t count) {
  switch (op) {
    case Operation::Reset: return platform::DosOpen(f, SharedFile.FileOpenMode);
    case Operation::Read: return platform::DosRead(f, buf, count, SharedFile.LastBlockCount);
    case Operation::ReadInPlace:
      // Here buf is the address of the caller's data pointer, as ReadInPlaceWithRetry passes it,
      // not a buffer to fill.
      return platform::DosReadInPlace(f, count, *static_cast<const uint8_t**>(buf), SharedFile.LastBlockCount);
    case Operation::Write: return platform::DosWrite(f, buf, count, SharedFile.LastBlockCount);
  }
  return platform::kDosInvalidHandle;
}

// The loop the three retrying operations share: up to 101 attempts, a time slice given
// away after each failure, and the time-out line on the local console after the last.
void WithRetry(Operation op, platform::DosFile& f, void* buf, uint16_t count) {
  // Failures 1 to 100 lead to another try, and the 101st ends the loop with the time-out line. A
  // missing file on Reset leaves at its first failure without that line, so only LastIoError tells
  // of it.
  int failures = 0;
  do {
    SharedFile.LastIoError = static_cast<int16_t>(Attempt(op, f, buf, count));
    if (SharedFile.LastIoError != 0) {
      ++failures;
      ReleaseTimeSlice();
    }
  } while (SharedFile.LastIoError != 0 && failures <= kMaxRetries &&
           !(op == Operation::Reset && SharedFile.LastIoError == platform::kDosFileNotFound));
  if (failures <= kMaxRetries) return;
  const char* what = op == Operation::Reset  ? "ERROR: Timeout resetting file "
                     : op != Operation::Write ? "ERROR: Timeout reading file "
                                             : "ERROR: Timeout writting file ";
  const std::string line = what + f.Name + " (#" + util::IntToStr(SharedFile.LastIoError) + ")";
  platform::SysopLine(line);
}

}  // namespace

void ReleaseTimeSlice() {
  // The multitasker's own release first, then what stands for the DOS idle call.
  switch (door::Door.MultitaskerKind) {
    // These multitaskers get two releases per call, None gets one; the counter rises by one either
    // way.
    case platform::Multitasker::Windows:
    case platform::Multitasker::OS2:
    case platform::Multitasker::DESQview: platform::ReleaseProcessorSlice(); break;
    case platform::Multitasker::None: break;
  }
  platform::ReleaseProcessorSlice();
  ++SharedFile.SlicesReleased;
}

void ResetWithRetry(platform::DosFile& f) { WithRetry(Operation::Reset, f, nullptr, 0); }

void ReadWithRetry(platform::DosFile& f, void* buf, uint16_t count) { WithRetry(Operation::Read, f, buf, count); }

void ReadInPlaceWithRetry(platform::DosFile& f, uint16_t count, const uint8_t*& data) {
  WithRetry(Operation::ReadInPlace, f, &data, count);
}

void WriteWithRetry(platform::DosFile& f, const void* buf, uint16_t count) {
  // The const is cast away only to fit the shared parameter; the Write case hands buf to DosWrite
  // alone.
  WithRetry(Operation::Write, f, const_cast<void*>(buf), count);
}

void LockWithRetry(platform::DosFile& f, bool exclusive) {
  // There is no retry loop at this level: DosLock is called once. Errors other than the two
  // handled below reach the caller only through LastIoError.
  const uint16_t err = platform::DosLock(f, exclusive);
  SharedFile.LastIoError = static_cast<int16_t>(err);
  if (err == platform::kDosLockViolation) {
    const std::string line = "ERROR: Timeout locking file " + f.Name + " (#" + util::IntToStr(err) + ")";
    platform::SysopLine(line);
  } else if (err == platform::kDosNoLocks && !SharedFile.NoLocksTold) {
    SharedFile.NoLocksTold = true;
    std::string dir;
    platform::GetCurrentDir(dir);
    platform::TellSysop("The file system of " + dir +
                        " refuses record locks: saves of several nodes at once are not protected from each "
                        "other (an NFS mount needs NFSv4, or v3 with lockd and statd)");
  }
}

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  std::string found;
  return platform::DosFindFile(name, found) == platform::kDosOk;
}

}  // namespace services
