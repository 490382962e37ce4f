// The reader of PCBOARD.SYS, the layout with its fields at fixed byte offsets.
#include "door/core/timelimit.h"
#include "door/dropfile/dropfiles.h"
#include "door/dropfile/lines.h"
#include "platform/dosfile.h"

namespace dropfile {

namespace {

constexpr uint16_t kPcboardRecordSize = 128;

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
  platform::DosFile file;
  platform::DosAssign(file, path);
  if (platform::DosOpen(file, platform::kDosOpenRead) != platform::kDosOk) return false;
  uint16_t done = 0;
  uint16_t result = platform::DosRead(file, record, kPcboardRecordSize, done);
  platform::DosClose(file);
  return result == platform::kDosOk && done == kPcboardRecordSize;
}

}  // namespace

void ReadPcboardSys(const std::string& path, DoorInfoRecord& info) {
  // The file must be found as an ordinary file; one that is found but cannot be opened or
  // read leaves the record as it was.
  std::string found;
  if (platform::DosFindFile(path, found) != platform::kDosOk) UnableToOpen(path);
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
