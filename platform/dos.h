// What stands in for the DOS services: version, country upper case, directories,
// the multitasker and file-sharing checks, and DOS error numbers.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// DOS error numbers as the run-time reports them.
enum DosError : uint16_t {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosNotEnoughMemory = 8,
  kDosBadEnvironment = 10,
  kDosBadFormat = 11,
  kDosInvalidDrive = 15,
  kDosSharingViolation = 32,
  kDosLockViolation = 33,
  kDosReadPastEnd = 100,
  kDosDiskWriteError = 101,
  kDosFileNotAssigned = 102,
  kDosFileNotOpen = 103,
  kDosFileNotOpenForInput = 104,
  kDosFileNotOpenForOutput = 105,
  // The file's drive (here: the data folder's file system) cannot be reached: a network or
  // FUSE mount whose server or client is gone (ENOTCONN), or a file that stays stale (ESTALE).
  kDosDriveNotReady = 152,
};

// Maps an errno value to the DOS error number that means the same.
uint16_t DosErrorFromErrno(int err);
// A DOS error number in words, for the sysop.
std::string DosErrorText(uint16_t err);

// The last operation on a file or folder that failed, kept so that a run-time error it causes
// can tell the sysop which file, in which folder, and the system's own reason.
struct FileFailure {
  std::string Action;  // "create", "open", "write", ... or "enter" for a folder
  std::string File;    // the file's own name; empty for a folder
  std::string Folder;  // absolute, taken when the failure happened
  int Errno = 0;
  uint16_t Code = 0;   // the DOS number the failure was reported as; 0 while none is kept
};
extern FileFailure LastFileFailure;

// Keeps the failure of action on name (a file, or a folder when isFolder) and returns code.
uint16_t NoteFileFailure(const char* action, const std::string& name, int err, uint16_t code, bool isFolder = false);
// The failure as one line: "cannot create GORBLY.DAT in /opt/gorbly: Permission denied".
std::string FileFailureText(const FileFailure& failure);
// The absolute form of a path, against the current folder.
std::string AbsolutePath(const std::string& path);

struct DosVersionInfo {
  uint8_t Major;
  uint8_t Minor;
};
DosVersionInfo GetDosVersion();

// The upper-case table of the current country and code page: entry count, then the
// upper-case form of characters 80h..FFh. Code page 437.
struct UpperCaseTable {
  uint16_t Count;
  uint8_t Upper[128];
};
const UpperCaseTable* GetCountryUpperTable();

// Current directory; returns a DOS error number (0 on success).
uint16_t GetCurrentDir(std::string& dir);
// Changes the current directory; returns a DOS error number (0 on success).
uint16_t ChangeDir(const std::string& dir);

enum class Multitasker : uint16_t { None = 0, Windows = 1, OS2 = 2, DESQview = 3 };
// No DOS multitasker exists on Linux.
Multitasker DetectMultitasker();
// POSIX files are always shared between processes.
bool FileSharingPresent();
// Gives the processor away for the rest of this time slice.
void ReleaseProcessorSlice();

}  // namespace platform
