// DOS files over POSIX: untyped byte files with a name, a position and a DOS I/O result
// code per call, plus a fault-injecting mode that tests switch on at run time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace platform {

// DOS error numbers this API returns beyond those of dos.h.
constexpr uint16_t kDosInvalidAccess = 12;  // an open mode whose access bits are not 0, 1 or 2
constexpr uint16_t kDosNoMoreFiles = 18;    // a search found no matching file
constexpr uint16_t kDosSeekError = 25;      // a position before the start or beyond 32 bits
constexpr uint16_t kDosFileExists = 80;     // creating a new file whose name is taken
constexpr uint16_t kDosNoLocks = 36;        // the file system refuses record locks (ENOLCK)

// An open that finds a stale handle (ESTALE, another machine has just replaced the file) is
// tried again this many times, this long apart, before it fails.
constexpr int kDosStaleRetries = 40;
constexpr long kDosStalePauseMs = 50;

// Open modes as DOS numbers them: access in bits 0-2, sharing in bits 4-6. Sharing has
// no counterpart: POSIX files are always shared.
constexpr uint8_t kDosOpenRead = 0;
constexpr uint8_t kDosOpenWrite = 1;
constexpr uint8_t kDosOpenReadWrite = 2;

// Bytes a file with read-ahead reads in one system call.
constexpr size_t kDosReadAheadBytes = 65536;
// The same on a network or FUSE file system, where each system call is a round trip to a
// server: a walk of a big file there costs its number of reads, not its bytes.
constexpr size_t kDosNetworkReadAheadBytes = 1 << 20;

// A file variable: closed until opened or created. Every transfer happens at Pos; a
// transfer that fails moves nothing, so a retry happens at the same place.
struct DosFile {
  std::string Name;  // as assigned, relative to the current directory
  int Fd = -1;       // -1 while closed
  int64_t Pos = 0;
  bool Append = false;   // opened for appending: every write goes to the end
  uint64_t Device = 0;   // identity of the open file, to tell when its name now
  uint64_t Inode = 0;    // stands for another one
  // Reads served from a block of the file read ahead: AheadLen bytes from AheadAt. The
  // block is dropped on every write, seek outside it, lock change, open and close, so it
  // never holds bytes older than the lock the reader holds.
  bool ReadAhead = false;
  std::vector<uint8_t> Ahead;
  size_t AheadBytes = kDosReadAheadBytes;  // what one read of the block asks for
  int64_t AheadAt = 0;
  size_t AheadLen = 0;
};

// Gives a file variable its name; the file is closed.
void DosAssign(DosFile& f, const std::string& name);
bool DosIsOpen(const DosFile& f);
// Turns reading ahead on or off for a file variable, reading blocks of the given size; it
// stays so across opens.
void DosSetReadAhead(DosFile& f, bool on, size_t blockBytes = kDosReadAheadBytes);

// Opens the existing file in a DOS open mode; a directory is never opened (5).
uint16_t DosOpen(DosFile& f, uint8_t mode);
// Opens an existing regular file for reading without ever blocking in the open (a FIFO with
// no writer, a device): anything but a regular file is refused with 5.
uint16_t DosOpenRegular(DosFile& f);
// Opens the existing file for writing at its end.
uint16_t DosAppend(DosFile& f);
// Creates the file, or empties it when it exists; opened read/write.
uint16_t DosCreate(DosFile& f);
// Creates the file only when no file of that name exists yet (80 when one does, or when
// another process removed or replaced it before this one had it open again).
uint16_t DosCreateNew(DosFile& f);

// Reads up to count bytes at the position; a short count at the end of the file is no error.
uint16_t DosRead(DosFile& f, void* buf, uint16_t count, uint16_t& done);
// Reads up to count bytes at the position like DosRead, but leaves them in the file's
// read-ahead block (whatever DosSetReadAhead says) and points data at them instead of
// copying them: a walk through a large file looks at its bytes where they were read to.
// data is good until the next call on the file.
uint16_t DosReadInPlace(DosFile& f, uint16_t count, const uint8_t*& data, uint16_t& done);
// Writes count bytes at the position; a write that cannot place them all is error 101.
uint16_t DosWrite(DosFile& f, const void* buf, uint16_t count, uint16_t& done);
uint16_t DosSeek(DosFile& f, int32_t pos);
uint16_t DosSize(DosFile& f, int32_t& size);
uint16_t DosPosition(const DosFile& f, int32_t& pos);
// Copies count bytes from the position of from to the position of to inside the kernel
// (read and write through a buffer where the files' system cannot), moving both positions
// by the bytes copied; done short of count means from ended. A copy that fails moves
// neither position and reports in done what it had copied.
uint16_t DosCopyRange(DosFile& from, DosFile& to, int32_t count, int32_t& done);
// Has the data written so far reach the disk.
uint16_t DosCommit(DosFile& f);
uint16_t DosClose(DosFile& f);
// Closes the file for this program but keeps its descriptor until the program ends (or the
// next such call): its locks go now. The last descriptor of a file that a rename replaced makes
// the kernel free the file when it closes, which for a big file takes longer than the copy
// that replaced it; a caller should not wait for that.
uint16_t DosCloseLater(DosFile& f);

uint16_t DosErase(const std::string& name);
// Renames a file; a file that already has the new name is replaced in one step.
uint16_t DosRename(const std::string& from, const std::string& to);
// Gives the open new file the mode and group of the file it is about to replace, and its owner
// where this process may (as root): a rewrite must not lock out the other users of a shared
// folder. Empty when done or when there is no file to replace; else the system's reason.
std::string DosTakeOverMode(DosFile& fresh, const std::string& replaced);
// DosTakeOverMode, telling the sysop on stderr when it fails; the file stays usable.
void DosKeepModeOf(DosFile& fresh, const std::string& to);
// Puts the open new file in the place of to in one rename, after DosKeepModeOf: the rename
// goes ahead also when the mode could not be kept.
uint16_t DosReplaceWith(DosFile& fresh, const std::string& to);
// Looks for an ordinary file (never a directory, device or pipe) by name; the last part of
// the name may hold the wildcards * and ?. found receives the first match's name.
uint16_t DosFindFile(const std::string& pattern, std::string& found);

// Tries once to take a lock on the whole file: exclusive for writing, shared for reading.
// 33 when another process holds a conflicting lock, 36 when the file system keeps no
// record locks (an NFS mount without a lock manager). Record locks also hold over NFS.
uint16_t DosTryLock(DosFile& f, bool exclusive);
// Takes the lock, waiting while another process holds one (see lockwait.h: the door's wait
// service runs during the wait, and a hang-up, a termination signal or the time limit ends
// the program there); 33 when the lock wait's time-out passes first.
uint16_t DosLock(DosFile& f, bool exclusive);
uint16_t DosUnlock(DosFile& f);
// A stamp file: a 32-bit number in a small file of its own, read from the file itself (opened
// anew each time, which makes a network client ask its server) and counted on with the
// number on the disk before it returns. A missing or short file reads as 0 and is created
// by the first count. Their system calls count as DosOp::Stamp for the test faults.
uint16_t DosReadStamp(const std::string& name, uint32_t& value);
uint16_t DosAdvanceStamp(const std::string& name, uint32_t& value);

// Tells whether the name of an open file now stands for another file (or for none).
uint16_t DosReplaced(const DosFile& f, bool& replaced);

// The operations a test can make fail.
// Look: DosReplaced's look at what the name stands for now.
enum class DosOp : uint8_t { Open, Create, Read, Write, Copy, Seek, Size, Commit, Close, Erase, Rename, Find, Lock, Stamp, Look, Count };

// One operation's injected faults. Calls counts every call of the operation (also with no
// fault set); the system call behind call number n fails with Errno when
// FailFrom <= n < FailFrom + FailCount, and a read or write call number ShortAt moves at
// most ShortBytes. Faults act below the EINTR retry and the errno mapping, so an injected
// EINTR is retried and an injected errno reaches the caller as its DOS number.
struct DosFault {
  uint32_t Calls = 0;
  uint32_t FailFrom = 0;
  uint32_t FailCount = 0;
  int Errno = 0;
  uint32_t ShortAt = 0;
  uint32_t ShortBytes = 0;
};

struct DosFileState {
  DosFault Faults[static_cast<int>(DosOp::Count)];
  // The last fault of the file system itself (ENOTCONN, ESTALE, EIO; 0: none), and whether
  // the sysop has been told of one.
  int FaultErrno = 0;
  bool FaultTold = false;
};
extern DosFileState DosFiles;

// The sysop's line for a fault of the data folder's file system: "the data folder /srv/gorbly
// is not reachable: Transport endpoint is not connected".
std::string DosFaultLine(int err);

// Test hook: of the calls of op still to come, the nth (1 = the next one) and the count-1
// after it fail with err.
void DosFailCalls(DosOp op, uint32_t nth, uint32_t count, int err);
// Test hook: the nth read or write call still to come moves at most bytes.
void DosShortCall(DosOp op, uint32_t nth, uint32_t bytes);
// Calls of op since the state was last reset.
uint32_t DosCallCount(DosOp op);

}  // namespace platform
