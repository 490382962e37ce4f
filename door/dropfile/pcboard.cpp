// The reader of PCBOARD.SYS, the layout with its fields at fixed byte offsets.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/core/timelimit.h"
#include "door/dropfile/dropfiles.h"
#include "door/dropfile/lines.h"

namespace dropfile {

namespace {

constexpr size_t kPcboardRecordSize = 128;

// A blank-padded text field: up to its length or a 00h byte, trailing blanks removed; a
// field of blanks only keeps one blank.
std::string PcbText(const uint8_t* record, size_t offset, size_t length) {
  std::string text;
  for (size_t i = 0; i < length && record[offset + i] != 0; ++i) text += static_cast<char>(record[offset + i]);
  while (text.size() > 1 && text.back() == ' ') text.pop_back();
  return text;
}

int16_t DigitValue(uint8_t ch) { return static_cast<int16_t>(ch - 0x30); }

// Reads the first record of the file; false when the file cannot be opened or is too short.
bool ReadPcboardRecord(const std::string& path, uint8_t* record) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < kPcboardRecordSize) {
    ssize_t n = read(fd, record + got, kPcboardRecordSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return got == kPcboardRecordSize;
}

}  // namespace

void ReadPcboardSys(const std::string& path, DoorInfoRecord& info) {
  // The file must exist as an ordinary file; one that exists but cannot be read leaves
  // the record as it was.
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) UnableToOpen(path);
  uint8_t record[kPcboardRecordSize];
  if (!ReadPcboardRecord(path, record)) return;
  SetInfoText(info.UserName, PcbText(record, 84, 25));
  Caller.Emulation = static_cast<uint8_t>(record[11] - 0x30);
  if (PcbText(record, 18, 5) == "Local") Caller.LocalMode = true;
  info.MinutesLeft = static_cast<int16_t>(static_cast<uint16_t>(record[109] | (record[110] << 8)));
  info.SecondsLeft = MinutesToSeconds(info.MinutesLeft);
  door::SetTimeLeft(info.SecondsLeft);
  info.BaudRate = TextValue(PcbText(record, 13, 5));
  info.ComPort = DigitValue(record[125]);
  info.Node = DigitValue(record[111]);
  info.Location.clear();
  SetInfoText(info.Password, PcbText(record, 40, 12));
  SetInfoText(info.BbsName, "My BBS");
}

}  // namespace dropfile
