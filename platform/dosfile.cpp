#include "platform/dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/datafolder.h"
#include "platform/idle.h"
#include "platform/lockwait.h"
#include "platform/retry.h"
#include "platform/signals.h"
#include "platform/sleep.h"
#include "platform/sysopnote.h"

namespace platform {

DosFileState DosFiles;

namespace {

// The fault record of one operation.
DosFault& FaultOf(DosOp op) { return DosFiles.Faults[static_cast<int>(op)]; }

// Counts one system call of op; true (with errno set) when the test wants it to fail.
bool Injected(DosOp op) {
  DosFault& f = FaultOf(op);
  ++f.Calls;
  if (f.FailCount != 0 && f.Calls >= f.FailFrom && f.Calls - f.FailFrom < f.FailCount) {
    errno = f.Errno;
    return true;
  }
  return false;
}

// The byte count the current call of op may move: all of n unless a short transfer is due.
size_t Allowed(DosOp op, size_t n) {
  const DosFault& f = FaultOf(op);
  if (f.ShortAt != 0 && f.Calls == f.ShortAt && n > f.ShortBytes) return f.ShortBytes;
  return n;
}

// The directory part of a name, "." when it has none.
std::string DirectoryOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// True when the path names a directory.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The DOS number of a failed system call on a file. A fault of the file system itself (a
// network or FUSE mount gone or failing) is noted, and told to the sysop once as what it is:
// it would otherwise look like a lock held or a full disk.
uint16_t FileError(int err) {
  if (err == ENOTCONN || err == ESTALE || err == EIO) {
    DosFiles.FaultErrno = err;
    if (err != ESTALE && !DosFiles.FaultTold) {
      DosFiles.FaultTold = true;
      TellSysop(DosFaultLine(err));
    }
  }
  errno = err;  // the caller may still read it
  return DosErrorFromErrno(err);
}

// The DOS number of a failure on a name: DOS tells a missing file (2) from a missing
// directory on the way to it (3).
uint16_t NameError(const std::string& name, int err) {
  if (err == ENOENT && !IsDirectory(DirectoryOf(name))) return kDosPathNotFound;
  return FileError(err);
}

// Waits a moment for a network file system to see another machine's rename.
void PauseForStaleHandle() {
  if (SleepOnHook(kDosStalePauseMs)) return;
  timespec pause{0, kDosStalePauseMs * 1000000L};
  nanosleep(&pause, nullptr);
}

// The system calls behind the operations, each with the test's faults and the EINTR retry.
int SysOpen(DosOp op, const std::string& name, int flags) {
  for (int stale = 0;; ++stale) {
    const int fd = RetryInterrupted([&] { return Injected(op) ? -1 : ::open(name.c_str(), flags | O_CLOEXEC, 0666); });
    // Just after another machine's rename a network file system may give the old file's
    // handle for a moment: asked again, it finds the new one.
    if (fd >= 0 || errno != ESTALE || stale >= kDosStaleRetries) return fd;
    PauseForStaleHandle();
  }
}

// Reads at a position.
ssize_t SysRead(int fd, void* buf, size_t n, int64_t at) {
  return RetryInterrupted([&]() -> ssize_t {
    if (Injected(DosOp::Read)) return -1;
    return ::pread(fd, buf, Allowed(DosOp::Read, n), static_cast<off_t>(at));
  });
}

// Writes at a position, or at the end of a file opened for appending.
ssize_t SysWrite(int fd, const void* buf, size_t n, int64_t at, bool append) {
  return RetryInterrupted([&]() -> ssize_t {
    if (Injected(DosOp::Write)) return -1;
    size_t allowed = Allowed(DosOp::Write, n);
    // pwrite on a file opened for appending would append anyway; say so plainly.
    return append ? ::write(fd, buf, allowed) : ::pwrite(fd, buf, allowed, static_cast<off_t>(at));
  });
}

// Copies inside the kernel between two positions; -1 with errno set on a failure.
ssize_t SysCopy(int from, int64_t fromAt, int to, int64_t toAt, size_t n) {
  return RetryInterrupted([&]() -> ssize_t {
    if (Injected(DosOp::Copy)) return -1;
    off_t in = static_cast<off_t>(fromAt);
    off_t out = static_cast<off_t>(toAt);
    return ::copy_file_range(from, &in, to, &out, Allowed(DosOp::Copy, n), 0);
  });
}

// Whether the open file lies on a network or FUSE file system.
bool OnNetworkFs(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && IsNetworkFs(static_cast<int64_t>(fs.f_type), "");
}

// Forgets the bytes read ahead.
void DropReadAhead(DosFile& f) { f.AheadLen = 0; }

// Reads at least need and up to n bytes at a position into buf, as many system calls as
// it takes; a count short of need means the end of the file. Returns -1 with errno set on
// a failure.
ssize_t ReadAt(int fd, uint8_t* buf, size_t need, size_t n, int64_t at) {
  size_t got = 0;
  while (got < need) {
    ssize_t r = SysRead(fd, buf + got, n - got, at + static_cast<int64_t>(got));
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

// Makes the block hold the count bytes at the position, or all the file has there: kept
// when it holds them already, otherwise read again from the position.
uint16_t FillReadAhead(DosFile& f, uint16_t count) {
  const bool held = f.AheadLen != 0 && f.Pos >= f.AheadAt &&
                    f.Pos + count <= f.AheadAt + static_cast<int64_t>(f.AheadLen);
  if (held) return kDosOk;
  DropReadAhead(f);
  if (f.Ahead.size() != f.AheadBytes) f.Ahead.resize(f.AheadBytes);
  ssize_t r = ReadAt(f.Fd, f.Ahead.data(), count, f.AheadBytes, f.Pos);
  if (r < 0) return NoteFileFailure("read", f.Name, errno, FileError(errno));
  f.AheadAt = f.Pos;
  f.AheadLen = static_cast<size_t>(r);
  return kDosOk;
}

// How many of count bytes at the position the block holds (after FillReadAhead).
size_t HeldAhead(const DosFile& f, uint16_t count) {
  const int64_t left = f.AheadAt + static_cast<int64_t>(f.AheadLen) - f.Pos;
  return left < count ? static_cast<size_t>(left) : count;
}

// A read of a file with read-ahead: served from the block when the block holds it all,
// otherwise the block is read again from the position.
uint16_t ReadAheadRead(DosFile& f, void* buf, uint16_t count, uint16_t& done) {
  if (const uint16_t err = FillReadAhead(f, count); err != kDosOk) return err;
  const size_t n = HeldAhead(f, count);
  if (n > 0) std::memcpy(buf, f.Ahead.data() + (f.Pos - f.AheadAt), n);
  f.Pos += static_cast<int64_t>(n);
  done = static_cast<uint16_t>(n);
  return kDosOk;
}

// Finishes an open: refuses directories and remembers which file the name stood for.
uint16_t Opened(DosFile& f, int fd, bool append) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return NoteFileFailure("open", f.Name, EISDIR, kDosAccessDenied);
  }
  f.Fd = fd;
  f.Pos = 0;
  f.Append = append;
  DropReadAhead(f);
  f.Device = static_cast<uint64_t>(st.st_dev);
  f.Inode = static_cast<uint64_t>(st.st_ino);
  return kDosOk;
}

// A file just made in a folder its group may write is one the group shares (the nodes of
// several BBS users, a data folder made for them): the group may read and write it too, whatever
// the umask of the process that happened to make it first.
void ShareWithTheFolderGroup(int fd, const std::string& name) {
  struct stat folder {}, made {};
  if (::stat(DirectoryOf(name).c_str(), &folder) != 0 || !(folder.st_mode & S_IWGRP)) return;
  if (::fstat(fd, &made) != 0 || (made.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) return;
  ::fchmod(fd, (made.st_mode & 0777) | S_IRGRP | S_IWGRP);
}

// Opens or creates the assigned file with the given flags, closing it first when it is open.
uint16_t OpenWith(DosFile& f, DosOp op, int flags, bool append) {
  if (f.Fd >= 0) DosClose(f);
  int fd = SysOpen(op, f.Name, flags);
  if (fd < 0) {
    int err = errno;
    const char* action = (flags & O_CREAT) ? "create" : "open";
    if (err == EEXIST && (flags & O_EXCL)) {
      // An existing directory of that name is no file either way.
      return NoteFileFailure(action, f.Name, err,
                             IsDirectory(f.Name) ? static_cast<uint16_t>(kDosAccessDenied) : kDosFileExists);
    }
    return NoteFileFailure(action, f.Name, err, NameError(f.Name, err));
  }
  if (flags & O_EXCL) ShareWithTheFolderGroup(fd, f.Name);
  return Opened(f, fd, append);
}

// DOS wildcards in one name: * any run of characters, ? any one character. A name that
// starts with a dot is hidden from wildcards, as the shell hides it; "X.*" also matches X.
bool WildMatch(const char* p, const char* s) {
  // Trying every split for every star takes time exponential in the stars and stack as deep
  // as the name; going back to the last star only is enough, since what an earlier star
  // took can always be given to the last one instead.
  const char* afterStar = nullptr;
  const char* starTook = s;
  for (;;) {
    if (*p == '*') {
      afterStar = ++p;
      starTook = s;
      continue;
    }
    if (*s == '\0') return *p == '\0' || std::strcmp(p, ".*") == 0;
    if (*p != '\0' && (*p == '?' || *p == *s)) {
      ++p;
      ++s;
      continue;
    }
    if (afterStar == nullptr) return false;
    p = afterStar;
    s = ++starTook;
  }
}

// True when a directory entry's name matches the last part of a search pattern.
bool NameMatches(const std::string& pattern, const std::string& name) {
  if (name == "." || name == "..") return false;
  if (name[0] == '.' && pattern[0] != '.') return false;
  return WildMatch(pattern.c_str(), name.c_str());
}

// True when the path names a regular file (following symbolic links).
bool IsOrdinaryFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void DosAssign(DosFile& f, const std::string& name) {
  if (f.Fd >= 0) ::close(f.Fd);
  f = DosFile{};
  f.Name = name;
}

bool DosIsOpen(const DosFile& f) { return f.Fd >= 0; }

void DosSetReadAhead(DosFile& f, bool on, size_t blockBytes) {
  f.ReadAhead = on;
  f.AheadBytes = std::max(blockBytes, kDosReadAheadBytes);
  DropReadAhead(f);
  if (!on) std::vector<uint8_t>().swap(f.Ahead);
}

uint16_t DosOpen(DosFile& f, uint8_t mode) {
  if (f.Fd >= 0) DosClose(f);
  int flags;
  switch (mode & 0x07) {
    case kDosOpenRead: flags = O_RDONLY; break;
    case kDosOpenWrite: flags = O_WRONLY; break;
    case kDosOpenReadWrite: flags = O_RDWR; break;
    default: return kDosInvalidAccess;
  }
  return OpenWith(f, DosOp::Open, flags, false);
}

uint16_t DosOpenRegular(DosFile& f) {
  if (f.Fd >= 0) DosClose(f);
  int fd = SysOpen(DosOp::Open, f.Name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return NameError(f.Name, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kDosAccessDenied;
  }
  // Reads of a regular file never block anyway; plain blocking reads from here on.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return Opened(f, fd, false);
}

// The files the program writes or makes itself are never reached through a symbolic link:
// anyone who may write the data folder could otherwise plant one and have the node append to,
// or empty, a file of the link's choosing.
uint16_t DosAppend(DosFile& f) { return OpenWith(f, DosOp::Open, O_WRONLY | O_APPEND | O_NOFOLLOW, true); }

uint16_t DosCreate(DosFile& f) { return OpenWith(f, DosOp::Create, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, false); }

uint16_t DosCreateNew(DosFile& f) {
  const uint16_t err = OpenWith(f, DosOp::Create, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, false);
  if (err != kDosOk) return err;
  // While the descriptor that made a file is open, GlusterFS's FUSE client serves every
  // descriptor of that file opened on this machine from its page cache, even with its caches
  // off, for as long as such a descriptor stays open: what other machines write is then never
  // seen here (a maintenance on this machine copied a player file without their saves). So the
  // new file is used through a descriptor opened after the making one is closed.
  const uint64_t made = f.Inode, madeOn = f.Device;
  ::close(f.Fd);
  f.Fd = -1;
  const int fd = RetryInterrupted([&] { return ::open(f.Name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) {
    // Gone already: another process took it for one left behind and removed it.
    const int why = errno;
    return why == ENOENT ? static_cast<uint16_t>(kDosFileExists) : NoteFileFailure("open", f.Name, why, NameError(f.Name, why));
  }
  if (const uint16_t opened = Opened(f, fd, false); opened != kDosOk) return opened;
  if (f.Inode == made && f.Device == madeOn) return kDosOk;
  // Another file stands under the name now: it is not this process's to use as new.
  DosClose(f);
  return kDosFileExists;
}

uint16_t DosRead(DosFile& f, void* buf, uint16_t count, uint16_t& done) {
  done = 0;
  if (f.Fd < 0) return kDosFileNotOpen;
  // Reads too large for the block go straight to the file.
  if (f.ReadAhead && count <= kDosReadAheadBytes / 2) return ReadAheadRead(f, buf, count, done);
  DropReadAhead(f);
  // Gathered apart, so a read that fails half-way leaves the caller's buffer as it was: a
  // small read on the stack, a large one on the heap (the pages of a 64 KiB frame, once
  // touched, would stay in the memory of every node).
  uint8_t small[512];
  std::vector<uint8_t> large;
  uint8_t* data = small;
  if (count > sizeof small) {
    large.resize(count);
    data = large.data();
  }
  const ssize_t r = ReadAt(f.Fd, data, count, count, f.Pos);
  if (r < 0) return NoteFileFailure("read", f.Name, errno, FileError(errno));
  const size_t got = static_cast<size_t>(r);
  if (got > 0) std::memcpy(buf, data, got);
  f.Pos += static_cast<int64_t>(got);
  done = static_cast<uint16_t>(got);
  return kDosOk;
}

uint16_t DosReadInPlace(DosFile& f, uint16_t count, const uint8_t*& data, uint16_t& done) {
  done = 0;
  data = nullptr;
  if (f.Fd < 0) return kDosFileNotOpen;
  if (const uint16_t err = FillReadAhead(f, count); err != kDosOk) return err;
  const size_t n = HeldAhead(f, count);
  data = f.Ahead.data() + (f.Pos - f.AheadAt);
  f.Pos += static_cast<int64_t>(n);
  done = static_cast<uint16_t>(n);
  return kDosOk;
}

uint16_t DosWrite(DosFile& f, const void* buf, uint16_t count, uint16_t& done) {
  done = 0;
  if (f.Fd < 0) return kDosFileNotOpen;
  DropReadAhead(f);
  const uint8_t* data = static_cast<const uint8_t*>(buf);
  size_t put = 0;
  while (put < count) {
    ssize_t r = SysWrite(f.Fd, data + put, count - put, f.Pos + static_cast<int64_t>(put), f.Append);
    if (r < 0) {
      done = static_cast<uint16_t>(put);
      return NoteFileFailure("write", f.Name, errno, FileError(errno));
    }
    if (r == 0) {
      done = static_cast<uint16_t>(put);
      return NoteFileFailure("write", f.Name, ENOSPC, kDosDiskWriteError);
    }
    put += static_cast<size_t>(r);
  }
  done = count;
  f.Pos += count;
  return kDosOk;
}

uint16_t DosCopyRange(DosFile& from, DosFile& to, int32_t count, int32_t& done) {
  done = 0;
  if (from.Fd < 0 || to.Fd < 0) return kDosFileNotOpen;
  if (count < 0) return kDosSeekError;
  DropReadAhead(to);
  const auto want = static_cast<int64_t>(count);
  int64_t put = 0;
  // A network or FUSE file system may serve an in-kernel copy from this machine's page cache,
  // older than what another machine wrote: such a copy goes through plain reads and writes.
  bool inKernel = !to.Append && !OnNetworkFs(from.Fd) && !OnNetworkFs(to.Fd);
  std::vector<uint8_t> buffer;
  while (put < want) {
    const int64_t at = from.Pos + put;
    const int64_t toAt = to.Pos + put;
    const size_t n = static_cast<size_t>(want - put);
    if (inKernel) {
      const ssize_t r = SysCopy(from.Fd, at, to.Fd, toAt, n);
      if (r > 0) {
        put += r;
        continue;
      }
      if (r == 0) break;
      // Across file systems, on an old kernel or a file system without it: copy by hand.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        done = static_cast<int32_t>(put);
        return FileError(errno);
      }
      inKernel = false;
    }
    if (buffer.empty()) buffer.resize(kDosReadAheadBytes);
    const size_t part = n < buffer.size() ? n : buffer.size();
    const ssize_t got = ReadAt(from.Fd, buffer.data(), part, part, at);
    if (got < 0) {
      done = static_cast<int32_t>(put);
      return FileError(errno);
    }
    if (got == 0) break;
    size_t written = 0;
    while (written < static_cast<size_t>(got)) {
      const ssize_t w = SysWrite(to.Fd, buffer.data() + written, static_cast<size_t>(got) - written,
                                 toAt + static_cast<int64_t>(written), to.Append);
      if (w <= 0) {
        done = static_cast<int32_t>(put + static_cast<int64_t>(written));
        return w < 0 ? FileError(errno) : static_cast<uint16_t>(kDosDiskWriteError);
      }
      written += static_cast<size_t>(w);
    }
    put += got;
    if (static_cast<size_t>(got) < part) break;
  }
  // The bytes the source's block held stay true: nothing wrote to it.
  from.Pos += put;
  to.Pos += put;
  done = static_cast<int32_t>(put);
  return kDosOk;
}

uint16_t DosSeek(DosFile& f, int32_t pos) {
  if (f.Fd < 0) return kDosFileNotOpen;
  if (Injected(DosOp::Seek)) return FileError(errno);
  if (pos < 0) return kDosSeekError;
  if (pos < f.AheadAt || pos > f.AheadAt + static_cast<int64_t>(f.AheadLen)) DropReadAhead(f);
  f.Pos = pos;
  return kDosOk;
}

uint16_t DosSize(DosFile& f, int32_t& size) {
  size = 0;
  if (f.Fd < 0) return kDosFileNotOpen;
  if (Injected(DosOp::Size)) return FileError(errno);
  struct stat st {};
  if (::fstat(f.Fd, &st) != 0) return FileError(errno);
  if (st.st_size > INT32_MAX) return kDosSeekError;
  size = static_cast<int32_t>(st.st_size);
  return kDosOk;
}

uint16_t DosPosition(const DosFile& f, int32_t& pos) {
  pos = 0;
  if (f.Fd < 0) return kDosFileNotOpen;
  if (f.Pos > INT32_MAX) return kDosSeekError;
  pos = static_cast<int32_t>(f.Pos);
  return kDosOk;
}

uint16_t DosCommit(DosFile& f) {
  if (f.Fd < 0) return kDosFileNotOpen;
  if (RetryInterrupted([&] { return Injected(DosOp::Commit) ? -1 : ::fsync(f.Fd); }) == 0) return kDosOk;
  return NoteFileFailure("write", f.Name, errno, FileError(errno));
}

uint16_t DosClose(DosFile& f) {
  if (f.Fd < 0) return kDosFileNotOpen;
  if (Injected(DosOp::Close)) return FileError(errno);
  int fd = f.Fd;
  f.Fd = -1;
  f.Pos = 0;
  DropReadAhead(f);
  // The descriptor is gone after close even when it reports EINTR, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return FileError(errno);
  return kDosOk;
}

namespace {
// The descriptor DosCloseLater keeps; the program's end closes it.
int g_closedLater = -1;
}  // namespace

uint16_t DosCloseLater(DosFile& f) {
  if (f.Fd < 0) return kDosFileNotOpen;
  if (Injected(DosOp::Close)) return FileError(errno);
  // Other processes may wait for this file's lock: it must not stay with the kept descriptor.
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(f.Fd, F_SETLK, &lock);
  const int fd = f.Fd;
  f.Fd = -1;
  f.Pos = 0;
  DropReadAhead(f);
  if (g_closedLater >= 0) ::close(g_closedLater);
  g_closedLater = fd;
  return kDosOk;
}

uint16_t DosErase(const std::string& name) {
  if (RetryInterrupted([&] { return Injected(DosOp::Erase) ? -1 : ::unlink(name.c_str()); }) == 0) return kDosOk;
  return NoteFileFailure("delete", name, errno, NameError(name, errno));
}

uint16_t DosRename(const std::string& from, const std::string& to) {
  if (IsDirectory(from) || IsDirectory(to)) return kDosAccessDenied;
  if (RetryInterrupted([&] { return Injected(DosOp::Rename) ? -1 : ::rename(from.c_str(), to.c_str()); }) == 0)
    return kDosOk;
  return NoteFileFailure("rename", from, errno, NameError(from, errno));
}

std::string DosTakeOverMode(DosFile& fresh, const std::string& replaced) {
  if (fresh.Fd < 0) return std::strerror(EBADF);
  struct stat old {};
  // Nothing to keep when there was no file before.
  if (::stat(replaced.c_str(), &old) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  struct stat now {};
  if (::fstat(fresh.Fd, &now) != 0) return std::strerror(errno);
  // Never the set-user-id bit: the file holds data, not a program.
  const mode_t mode = old.st_mode & 0777;
  if ((now.st_mode & 0777) != mode && ::fchmod(fresh.Fd, mode) != 0) return std::strerror(errno);
  // Only root may give a file away; anyone else keeps the group, which a member of it may set.
  const uid_t owner = ::geteuid() == 0 ? old.st_uid : static_cast<uid_t>(-1);
  if ((owner != static_cast<uid_t>(-1) && now.st_uid != owner) || now.st_gid != old.st_gid) {
    if (::fchown(fresh.Fd, owner, old.st_gid) != 0) return std::strerror(errno);
    // A change of owner or group clears the mode's set-id bits on some systems; the mode
    // itself stays, but it is set once more so it surely is the old one.
    if (::fchmod(fresh.Fd, mode) != 0) return std::strerror(errno);
  }
  return "";
}

void DosKeepModeOf(DosFile& fresh, const std::string& to) {
  if (const std::string why = DosTakeOverMode(fresh, to); !why.empty()) {
    struct stat old {};
    const bool known = ::stat(to.c_str(), &old) == 0;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", known ? static_cast<unsigned>(old.st_mode & 0777) : 0u);
    TellSysop("the new " + AbsolutePath(to) + " could not get the old file's mode " + mode +
              " and group " + (known ? std::to_string(old.st_gid) : std::string("?")) + ": " + why +
              "; other users of the group may no longer open it");
  }
}

uint16_t DosReplaceWith(DosFile& fresh, const std::string& to) {
  DosKeepModeOf(fresh, to);
  return DosRename(fresh.Name, to);
}

uint16_t DosFindFile(const std::string& pattern, std::string& found) {
  found.clear();
  if (pattern.empty()) return kDosFileNotFound;
  const size_t slash = pattern.find_last_of('/');
  const std::string dir = DirectoryOf(pattern);
  const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (last.empty()) return kDosFileNotFound;
  if (RetryInterrupted([] { return Injected(DosOp::Find) ? -1 : 0; }) < 0) return FileError(errno);
  if (last.find_first_of("*?") == std::string::npos) {
    if (IsOrdinaryFile(pattern)) {
      found = last;
      return kDosOk;
    }
    return IsDirectory(dir) ? static_cast<uint16_t>(kDosFileNotFound) : static_cast<uint16_t>(kDosPathNotFound);
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    return errno == ENOENT || errno == ENOTDIR ? static_cast<uint16_t>(kDosPathNotFound) : FileError(errno);
  }
  uint16_t result = kDosNoMoreFiles;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!NameMatches(last, name)) continue;
    if (IsOrdinaryFile(slash == std::string::npos ? name : dir + "/" + name)) {
      found = name;
      result = kDosOk;
      break;
    }
  }
  ::closedir(d);
  return result;
}

namespace {

// The DOS number of a refused or failed lock request. EACCES or EAGAIN: another process holds
// a conflicting lock; EINTR, EDEADLK, ETIMEDOUT: the wait ended first. Each is a lock not had.
uint16_t LockError(int err) {
  if (err == ENOLCK) return kDosNoLocks;
  if (err == EINTR || err == EDEADLK || err == ETIMEDOUT || err == EACCES || err == EAGAIN) return kDosLockViolation;
  return FileError(err);
}

}  // namespace

uint16_t DosTryLock(DosFile& f, bool exclusive) {
  if (f.Fd < 0) return kDosFileNotOpen;
  // What was read under another lock, or none, may be stale under this one.
  DropReadAhead(f);
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however far it grows
  if (!Injected(DosOp::Lock) && ::fcntl(f.Fd, F_SETLK, &lock) == 0) return kDosOk;
  return LockError(errno);
}

uint16_t DosLock(DosFile& f, bool exclusive) {
  const uint16_t err = DosTryLock(f, exclusive);
  if (err != kDosLockViolation) return err;
  // Never a wait without an end: a lock held by a stopped process or a crashed NFS client
  // must not make the node deaf to its caller, to signals and to the time limit.
  const int waited = WaitForRecordLock(f.Fd, exclusive ? F_WRLCK : F_RDLCK);
  DropReadAhead(f);
  return waited == 0 ? static_cast<uint16_t>(kDosOk) : LockError(waited);
}

uint16_t DosUnlock(DosFile& f) {
  if (f.Fd < 0) return kDosFileNotOpen;
  DropReadAhead(f);
  // Nothing in the block is good without the lock, and a node spends most of its time
  // between two uses of the file: the block's memory goes back until the next walk, and
  // so do the heap's pages that the walk and the start-up used and freed.
  const bool heldBlock = f.Ahead.capacity() > 0;
  std::vector<uint8_t>().swap(f.Ahead);
  if (heldBlock) malloc_trim(0);
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(f.Fd, F_SETLK, &lock) != 0) return FileError(errno);
  return kDosOk;
}

uint16_t DosReplaced(const DosFile& f, bool& replaced) {
  replaced = false;
  if (f.Fd < 0) return kDosFileNotOpen;
  // A file renamed over or deleted has no name left, or is gone from an NFS server.
  struct stat held {};
  if (::fstat(f.Fd, &held) != 0) {
    if (errno != ESTALE) return FileError(errno);
    replaced = true;
    return kDosOk;
  }
  if (held.st_nlink == 0) {
    replaced = true;
    return kDosOk;
  }
  struct stat st {};
  if (Injected(DosOp::Look) || ::stat(f.Name.c_str(), &st) != 0) {
    // A stale handle for the name: it stood for a file another machine has just replaced.
    if (errno != ENOENT && errno != ESTALE) return FileError(errno);
    replaced = true;
    return kDosOk;
  }
  replaced = static_cast<uint64_t>(st.st_dev) != f.Device || static_cast<uint64_t>(st.st_ino) != f.Inode;
  return kDosOk;
}

namespace {

constexpr size_t kStampBytes = 4;

// One stamp system call with the test's faults and the EINTR retry; -1 with errno set.
template <typename Call>
long StampCall(Call call) {
  return RetryInterrupted([&]() -> long { return Injected(DosOp::Stamp) ? -1 : static_cast<long>(call()); });
}

uint32_t DecodeStamp(const uint8_t* b, long got) {
  if (got != static_cast<long>(kStampBytes)) return 0;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

uint16_t DosReadStamp(const std::string& name, uint32_t& value) {
  value = 0;
  int stale = 0;
  for (;;) {
    const int fd = static_cast<int>(StampCall([&] { return static_cast<long>(::open(name.c_str(), O_RDONLY | O_CLOEXEC)); }));
    if (fd < 0 && errno == ENOENT) return kDosOk;
    if (fd < 0 && errno == ESTALE && ++stale <= kDosStaleRetries) {
      PauseForStaleHandle();
      continue;
    }
    if (fd < 0) return FileError(errno);
    uint8_t b[kStampBytes] = {};
    const long got = StampCall([&] { return static_cast<long>(::pread(fd, b, kStampBytes, 0)); });
    const int err = errno;
    ::close(fd);
    if (got < 0) return FileError(err);
    value = DecodeStamp(b, got);
    return kDosOk;
  }
}

uint16_t DosAdvanceStamp(const std::string& name, uint32_t& value) {
  value = 0;
  const int fd = static_cast<int>(
      StampCall([&] { return static_cast<long>(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)); }));
  if (fd < 0) return NameError(name, errno);
  uint8_t b[kStampBytes] = {};
  long r = StampCall([&] { return static_cast<long>(::pread(fd, b, kStampBytes, 0)); });
  if (r >= 0) {
    value = DecodeStamp(b, r) + 1;
    for (size_t i = 0; i < kStampBytes; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    r = StampCall([&] { return static_cast<long>(::pwrite(fd, b, kStampBytes, 0)); });
    if (r >= 0 && r != static_cast<long>(kStampBytes)) {
      r = -1;
      errno = EIO;
    }
  }
  if (r >= 0) r = StampCall([&] { return static_cast<long>(::fsync(fd)); });
  const int err = errno;
  ::close(fd);
  return r < 0 ? FileError(err) : static_cast<uint16_t>(kDosOk);
}

std::string DosFaultLine(int err) {
  std::string dir = DataFolder().Path;
  if (dir.empty()) GetCurrentDir(dir);
  const std::string what = err == EIO ? " failed to read or write: " : " is not reachable: ";
  return "the data folder " + dir + what + std::strerror(err);
}

void DosFailCalls(DosOp op, uint32_t nth, uint32_t count, int err) {
  DosFault& f = FaultOf(op);
  f.FailFrom = f.Calls + (nth == 0 ? 1 : nth);
  f.FailCount = count;
  f.Errno = err;
}

void DosShortCall(DosOp op, uint32_t nth, uint32_t bytes) {
  DosFault& f = FaultOf(op);
  f.ShortAt = f.Calls + (nth == 0 ? 1 : nth);
  f.ShortBytes = bytes;
}

uint32_t DosCallCount(DosOp op) { return FaultOf(op).Calls; }

}  // namespace platform
