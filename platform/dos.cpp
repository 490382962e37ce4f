/*
 * Answers DOS-style requests with Linux calls and turns errno values into DOS error numbers. A
 * failure on a file or folder goes through NoteFileFailure, which stores it in LastFileFailure and
 * hands the code back, so a caller can record and return in one statement. FileFailureText later
 * makes a line of that record. Only the latest failure is held and success does not clear it here,
 * so it means something only right after an error.
 */
#include "platform/dos.h"

#include <limits.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

FileFailure LastFileFailure;

// Works on the text alone: one leading ./ is dropped, while .. and links stay as written. In
// /opt/gorbly, ./saves becomes /opt/gorbly/saves. If the current directory cannot be read, the
// path comes back unchanged and still relative.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string here;
  if (GetCurrentDir(here) != kDosOk) return path;
  if (path.empty() || path == ".") return here;
  return (here == "/" ? "" : here) + "/" + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

// The error comes in as a parameter because AbsolutePath may call getcwd, which can change errno.
uint16_t NoteFileFailure(const char* action, const std::string& name, int err, uint16_t code, bool isFolder) {
  FileFailure f;
  f.Action = action;
  f.Errno = err;
  f.Code = code;
  if (isFolder) {
    f.Folder = AbsolutePath(name);
  } else {
    const size_t slash = name.find_last_of('/');
    f.File = slash == std::string::npos ? name : name.substr(slash + 1);
    // A slash at index 0 needs its own case: /X.DAT lies in /, where substr would give an empty
    // name.
    f.Folder = AbsolutePath(slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash));
  }
  LastFileFailure = f;
  return code;
}

std::string FileFailureText(const FileFailure& failure) {
  // Several errno values share one DOS number, so the system's wording is preferred; the DOS text
  // serves failures noted with Errno 0.
  const std::string reason = failure.Errno != 0 ? std::strerror(failure.Errno) : DosErrorText(failure.Code);
  if (failure.File.empty()) return "cannot " + failure.Action + " the folder " + failure.Folder + ": " + reason;
  return "cannot " + failure.Action + " " + failure.File + " in " + failure.Folder + ": " + reason;
}

// LockError in dosfile.cpp handles ETIMEDOUT and EDEADLK before calling this, since after a lock
// wait they mean a lock not had.
uint16_t DosErrorFromErrno(int err) {
  switch (err) {
    case 0: return kDosOk;
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST: return kDosAccessDenied;
    case EBADF: return kDosInvalidHandle;
    case ENOMEM: return kDosNotEnoughMemory;
    case E2BIG: return kDosBadEnvironment;
    case ENOEXEC: return kDosBadFormat;
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: return kDosLockViolation;
    case EBUSY:
    case ETXTBSY: return kDosSharingViolation;
    case ENOTCONN:
    case ESTALE:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT: return kDosDriveNotReady;
    case ENOSPC:
    case EIO:
    case EFBIG:
    case EDQUOT: return kDosDiskWriteError;
    // An unlisted errno still becomes an error, so a failure cannot pass for kDosOk.
    default: return kDosAccessDenied;
  }
}

DosVersionInfo GetDosVersion() { return {5, 0}; }

const UpperCaseTable* GetCountryUpperTable() {
  static const UpperCaseTable table = [] {
    UpperCaseTable t{128, {}};
    // Every character starts as its own capital, so one without a pair stays unchanged. The index
    // counts from 80h: 82h is entry 2, which becomes 90h.
    for (int i = 0; i < 128; ++i) t.Upper[i] = static_cast<uint8_t>(0x80 + i);
    // Code page 437: accented small letters to their capitals, or to the plain
    // capital where the code page has no accented one.
    const uint8_t pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
                                {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
                                {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F},
                                {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
                                {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}};
    for (const auto& p : pairs) t.Upper[p[0] - 0x80] = p[1];
    return t;
  }();
  return &table;
}

uint16_t GetCurrentDir(std::string& dir) {
  // A usual path fits the small buffer; a buffer for the longest one on the stack would
  // reach a page deeper than the rest of the program does, which then stays the node's.
  char small[256];
  if (getcwd(small, sizeof small)) {
    dir = small;
    return kDosOk;
  }
  // Only ERANGE means the buffer was too short, so only then is a larger one tried. On failure dir
  // keeps its old value.
  if (errno != ERANGE) return DosErrorFromErrno(errno);
  std::string big(PATH_MAX, '\0');
  if (!getcwd(big.data(), big.size())) return DosErrorFromErrno(errno);
  // Copying from c_str() stops at the first zero byte; assigning big itself would keep all
  // PATH_MAX bytes.
  dir.assign(big.c_str());
  return kDosOk;
}

uint16_t ChangeDir(const std::string& dir) {
  if (dir.empty()) return NoteFileFailure("enter", dir, ENOENT, kDosPathNotFound, true);
  if (chdir(dir.c_str()) != 0) {
    const int err = errno;
    // DOS says "path not found" for a directory that does not exist.
    return NoteFileFailure("enter", dir, err, err == ENOENT ? static_cast<uint16_t>(kDosPathNotFound) : DosErrorFromErrno(err),
                           true);
  }
  return kDosOk;
}

Multitasker DetectMultitasker() { return Multitasker::None; }

bool FileSharingPresent() { return true; }

// Returns at once when nothing else is ready to run, so a loop around it still uses the processor.
void ReleaseProcessorSlice() { sched_yield(); }

std::string DosErrorText(uint16_t err) {
  switch (err) {
    case kDosFileNotFound:
      return "file not found";
    case kDosPathNotFound:
      return "no such directory";
    case kDosTooManyOpenFiles:
      return "too many open files";
    case kDosAccessDenied:
      return "access denied";
    case kDosLockViolation:
      return "locked by another process";
    case kDosDiskWriteError:
      return "disk write error (is the disk full?)";
    case kDosDriveNotReady:
      return "the file system is not reachable";
    default:
      return "error #" + std::to_string(err);
  }
}

}  // namespace platform
