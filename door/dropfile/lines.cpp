#include "door/dropfile/lines.h"

#include <cstdint>

#include "door/dropfile/doorinfo.h"
#include "platform/runtime.h"
#include "platform/sysopnote.h"
#include "util/text.h"

namespace dropfile {

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;

// The next byte of the file without taking it; -1 at the end of the data or at a ^Z.
int Peek(DropFile& file) {
  if (file.AtEnd) return -1;
  if (file.Pos == file.Len) {
    // Whatever lies this far into the file is no part of a drop file.
    if (file.Taken >= kDropFileMaxBytes) {
      file.AtEnd = true;
      return -1;
    }
    uint16_t done = 0;
    // A read error ends the data as the end of the file does.
    if (platform::DosRead(file.File, file.Buffer, sizeof file.Buffer, done) != platform::kDosOk || done == 0) {
      file.AtEnd = true;
      return -1;
    }
    file.Pos = 0;
    file.Len = done;
    file.Taken += done;
  }
  uint8_t ch = file.Buffer[file.Pos];
  if (ch == kCtrlZ) {
    file.AtEnd = true;
    return -1;
  }
  return ch;
}

// Takes the byte at the current position, counting the line ends passed.
void Take(DropFile& file) {
  const uint8_t ch = file.Buffer[file.Pos++];
  if (ch == kCR || (ch == kLF && !file.AfterCr)) ++file.LineEnds;
  file.InLine = ch != kCR && ch != kLF;
  file.AfterCr = ch == kCR;
}

// The text without its trailing blanks and tabs.
std::string WithoutTrailingBlanks(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(0, end);
}

bool IsLineEnd(int ch) { return ch == kCR || ch == kLF; }

// Takes the line end at the current position: CR LF, a lone LF or a lone CR.
void TakeLineEnd(DropFile& file) {
  int ch = Peek(file);
  if (ch == kCR) {
    Take(file);
    ch = Peek(file);
  }
  if (ch == kLF) Take(file);
}

// Passes over characters up to the line end and then the line end itself.
void PassOverRestOfLine(DropFile& file) {
  for (int ch = Peek(file); ch >= 0 && !IsLineEnd(ch); ch = Peek(file)) Take(file);
  TakeLineEnd(file);
}

}  // namespace

std::string ReadName(DropFile& file) { return util::PlainText(ReadText(file, kInfoTextMax)); }

bool OpenDropFile(DropFile& file, const std::string& path) {
  file = DropFile{};
  if (path.empty()) return false;
  platform::DosAssign(file.File, path);
  // Only a regular file is a drop file: a directory, a device that never ends (/dev/zero)
  // or a FIFO that nobody writes would hang the start.
  return platform::DosOpenRegular(file.File) == platform::kDosOk;
}

void CloseDropFile(DropFile& file) {
  if (platform::DosIsOpen(file.File)) platform::DosClose(file.File);
  file.AtEnd = true;
}

void UnableToOpen(const std::string& path) {
  platform::SysopLine(kUnableToOpenAttr, "Unable to open " + path + "!");
  platform::Halt(2);
}

void OpenDropFileOrHalt(DropFile& file, const std::string& path) {
  if (!OpenDropFile(file, path)) UnableToOpen(path);
}

bool DropFileEof(DropFile& file) { return file.Failed || Peek(file) < 0; }

uint32_t DropFileLines(const DropFile& file) { return file.LineEnds + (file.InLine ? 1 : 0); }

void SayEndedBeforeTime(const DropFile& file, const std::string& name) {
  const std::string line = std::to_string(DropFileLines(file));
  const std::string note = file.Failed ? name + " line " + line + " holds no number; no time left for the caller"
                                       : name + " ended at line " + line + "; no time left for the caller";
  platform::SysopLine(kUnableToOpenAttr, note);
}

void SkipLine(DropFile& file) {
  if (file.Failed) return;
  PassOverRestOfLine(file);
}

std::string ReadText(DropFile& file, size_t capacity) {
  std::string text;
  if (file.Failed) return text;
  for (int ch = Peek(file); ch >= 0 && !IsLineEnd(ch); ch = Peek(file)) {
    if (text.size() < capacity) text += static_cast<char>(ch);
    Take(file);
  }
  TakeLineEnd(file);
  return text;
}

int32_t ReadNumber(DropFile& file) {
  if (file.Failed) return 0;
  int ch = Peek(file);
  while (ch >= 0 && ch <= ' ') {
    Take(file);
    ch = Peek(file);
  }
  if (ch < 0) return 0;
  // The token is judged as it passes, so a token of any length needs no buffer.
  bool negative = false;
  bool valid = true;
  bool anyDigit = false;
  bool first = true;
  int64_t magnitude = 0;
  for (; ch > ' '; ch = Peek(file), first = false) {
    Take(file);
    if (first && (ch == '+' || ch == '-')) {
      negative = ch == '-';
    } else if (ch >= '0' && ch <= '9') {
      anyDigit = true;
      if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (ch - '0');
    } else {
      valid = false;
    }
  }
  PassOverRestOfLine(file);
  if (!valid || !anyDigit || magnitude > (negative ? 2147483648LL : 2147483647LL)) {
    file.Failed = true;
    return 0;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// BBSes pad numbers with blanks on either side; only the digits count.
int32_t TextValue(const std::string& text) { return util::ValLong(WithoutTrailingBlanks(text)); }

bool ParseTextValue(const std::string& whole, int32_t lo, int32_t hi, int32_t& value) {
  const std::string text = WithoutTrailingBlanks(whole);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (c - '0');
  }
  int64_t v = negative ? -magnitude : magnitude;
  if (v < lo || v > hi) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int16_t Low16(int32_t n) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(n) & 0xFFFFu)); }

uint8_t Low8(int32_t n) { return static_cast<uint8_t>(static_cast<uint32_t>(n) & 0xFFu); }

void LargerTimeWins(int32_t& secondsLeft, int32_t& minutesLeft) {
  int32_t fromMinutes = MinutesToSeconds(minutesLeft);
  if (fromMinutes > secondsLeft)
    secondsLeft = fromMinutes;
  else
    minutesLeft = secondsLeft / 60;
}

}  // namespace dropfile
