// The readers of the six text drop-file layouts.
#include "door/dropfile/dropfiles.h"

#include <climits>
#include <iterator>

#include "door/core/timelimit.h"
#include "door/dropfile/lines.h"
#include "platform/fossil.h"
#include "util/text.h"

namespace dropfile {

namespace {

// The characters of a line from 1-based position n on; empty when the line is shorter.
std::string From(const std::string& text, size_t n) { return text.size() >= n ? text.substr(n - 1) : std::string(); }

// First name and last name as one user name; a last name of exactly NLN means there is none.
std::string JoinName(const std::string& first, const std::string& last) {
  return last == "NLN" ? first : first + " " + last;
}

void SkipLines(DropFile& file, int count) {
  for (int i = 0; i < count; ++i) SkipLine(file);
}

void SetLocalFromPort(const DoorInfoRecord& info) { Caller.LocalMode = info.ComPort == 0; }

// Where the standard 52-line DOOR.SYS has the search's first line and the two times.
constexpr size_t kDoorSysFirstSearchLine = 16;
constexpr size_t kDoorSysSecondsLine = 18;
constexpr size_t kDoorSysMinutesLine = 19;

// The line of the caller's minutes in each layout that has them on a fixed line.
constexpr uint32_t kDorinfoMinutesLine = 12;
constexpr uint32_t kChainMinutesLine = 15;
constexpr uint32_t kGtuserMinutesLine = 8;
constexpr uint32_t kDoorfileSrMinutesLine = 7;

// Right after the minutes line was read: tells the sysop when the file did not reach it.
void SayIfEndedBefore(const DropFile& file, uint32_t minutesLine, const std::string& name) {
  if (file.Failed || DropFileLines(file) < minutesLine) SayEndedBeforeTime(file, name);
}

// The end of a layout whose last line read is the caller's minutes and that has neither a
// password nor an alias: the minutes and the time limit from that line, the file closed,
// no password, the alias the user name.
void EndWithMinutesLine(DropFile& file, DoorInfoRecord& info, uint32_t minutesLine, const std::string& name) {
  info.MinutesLeft = ReadNumber(file);
  SayIfEndedBefore(file, minutesLine, name);
  info.SecondsLeft = MinutesToSeconds(info.MinutesLeft);
  CloseDropFile(file);
  SetInfoText(info.Password, "nopswd");
  info.Alias = info.UserName;
  door::SetTimeLeft(info.SecondsLeft);
}

// A text read as a number line is: blanks passed over, the first word a signed decimal
// number, or 0.
int32_t NumberOfText(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return 0;
  size_t end = text.find_first_of(" \t", start);
  int32_t value = 0;
  return ParseTextValue(text.substr(start, end - start), INT32_MIN, INT32_MAX, value) ? value : 0;
}

// The connection a Linux BBS names on DOOR.SYS line 1 instead of a serial port.
struct NamedChannel {
  bool Named = false;
  platform::FossilChannel Channel = platform::FossilChannel::None;
  int Fd = -1;  // the inherited descriptor; -1 when the number is missing or not a number
};

// Reads COM0:STDIO (the caller on standard input and output) and COM0:SOCKET n, with or
// without a blank before n (the caller on inherited descriptor n), letter case and trailing
// blanks aside. Any other line names no connection.
NamedChannel DoorSysChannel(const std::string& line) {
  const std::string text = util::TrimRightChar(util::UpCaseStr(line), ' ');
  NamedChannel named;
  if (text == "COM0:STDIO") {
    named.Named = true;
    named.Channel = platform::FossilChannel::Stdio;
  } else if (text.rfind("COM0:SOCKET", 0) == 0) {
    named.Named = true;
    named.Channel = platform::FossilChannel::Descriptor;
    int32_t fd = -1;
    // A socket line without a usable number still names a socket: the run stays remote
    // and fails to open its line, rather than turning into a local run.
    if (ParseTextValue(text.substr(11), 0, INT32_MAX, fd)) named.Fd = fd;
  }
  return named;
}

}  // namespace

namespace {
LineTaker Taker;
}  // namespace

void SetLineTaker(const LineTaker& taker) { Taker = taker; }

void TakeFossilChannel(platform::FossilChannel channel, int fd) {
  if (Taker.UseFossilChannel) Taker.UseFossilChannel(channel, fd);
}

void TakeOwnUart() {
  if (Taker.UseOwnUart) Taker.UseOwnUart();
}

void ReadDoorSys(const std::string& path, DoorInfoRecord& info) {
  SetInfoText(info.BbsName, "The BBS");
  DropFile file;
  OpenDropFileOrHalt(file, path);
  // Only the 4th character counts: COM1: gives 1, COM12: gives 1 as well.
  std::string port = ReadText(file, kScratchTextMax);
  info.ComPort = Low16(TextValue(From(port, 4).substr(0, 1)));
  SetLocalFromPort(info);
  // COM0: with a connection named after it is a remote run on that connection, not a local
  // one: the caller must never be given the sysop's console.
  if (const NamedChannel named = DoorSysChannel(port); named.Named) {
    Caller.LocalMode = false;
    TakeFossilChannel(named.Channel, named.Fd);
  }
  info.BaudRate = TextValue(ReadText(file, kScratchTextMax));
  SkipLine(file);
  info.Node = Low16(ReadNumber(file));
  // A locked port speed replaces the connect speed; N says the port is not locked.
  std::string locked = ReadText(file, kScratchTextMax);
  if (!locked.empty() && util::UpCaseChar(static_cast<uint8_t>(locked[0])) != 'N') info.BaudRate = TextValue(locked);
  SkipLines(file, 4);
  info.UserName = ReadName(file);
  info.Location = ReadName(file);
  SkipLines(file, 2);
  info.Password = ReadName(file);
  info.SecurityLevel = Low16(ReadNumber(file));
  // The times follow the date of the last call, found by its two slashes rather than by
  // its line number, since BBSes disagree on the lines before it. A BBS that writes the date
  // with dashes (01-01-1971) still puts the times where the standard layout has them.
  std::string standardPlace[kDoorSysMinutesLine - kDoorSysFirstSearchLine + 1];
  for (size_t n = 0;; ++n) {
    std::string line = ReadText(file, kScratchTextMax);
    if (n < std::size(standardPlace)) standardPlace[n] = line;
    const bool dateLine = util::CountChar('/', line) == 2;
    if (DropFileEof(file)) {
      if (!dateLine && n + kDoorSysFirstSearchLine >= kDoorSysMinutesLine) {
        info.SecondsLeft = NumberOfText(standardPlace[kDoorSysSecondsLine - kDoorSysFirstSearchLine]);
        info.MinutesLeft = NumberOfText(standardPlace[kDoorSysMinutesLine - kDoorSysFirstSearchLine]);
        break;
      }
      SayEndedBeforeTime(file, "DOOR.SYS");
      CloseDropFile(file);
      return;
    }
    if (n < std::size(standardPlace)) standardPlace[n] = line;
    if (dateLine) {
      info.SecondsLeft = ReadNumber(file);
      info.MinutesLeft = ReadNumber(file);
      break;
    }
  }
  LargerTimeWins(info.SecondsLeft, info.MinutesLeft);
  info.Alias = info.UserName;
  door::SetTimeLeft(info.SecondsLeft);
  CloseDropFile(file);
}

void ReadDorinfoDef(const std::string& path, DoorInfoRecord& info) {
  DropFile file;
  OpenDropFileOrHalt(file, path);
  // The x of DORINFOx.DEF, four places before the end; a path too short to hold it gives node 0.
  info.Node = path.size() >= 5 ? Low16(static_cast<uint8_t>(path[path.size() - 5]) - 0x30) : 0;
  SetInfoText(info.BbsName, ReadText(file, kInfoTextMax));
  ReadText(file, kScratchTextMax);  // the sysop's first name
  ReadText(file, kScratchTextMax);  // the sysop's last name
  info.ComPort = Low16(TextValue(From(ReadText(file, kScratchTextMax), 4)));
  SetLocalFromPort(info);
  std::string speed = ReadText(file, kScratchTextMax);
  info.BaudRate = TextValue(speed.substr(0, speed.find(' ')));
  SkipLine(file);
  std::string first = ReadText(file, kScratchTextMax);
  std::string last = ReadText(file, kScratchTextMax);
  SetInfoText(info.UserName, JoinName(first, last));
  info.Location = ReadName(file);
  Caller.Emulation = Low8(ReadNumber(file));
  info.SecurityLevel = Low16(ReadNumber(file));
  EndWithMinutesLine(file, info, kDorinfoMinutesLine, "DORINFOx.DEF");
}

void ReadChainTxt(const std::string& path, DoorInfoRecord& info) {
  DropFile file;
  OpenDropFileOrHalt(file, path);
  SkipLine(file);
  info.Alias = ReadName(file);
  info.UserName = ReadName(file);
  SkipLines(file, 5);
  ReadNumber(file);  // the screen width
  SkipLine(file);
  info.SecurityLevel = Low16(ReadNumber(file));
  SkipLines(file, 2);
  Caller.Emulation = Low8(ReadNumber(file));
  info.MinutesLeft = ReadNumber(file);
  SayIfEndedBefore(file, kChainMinutesLine, "CHAIN.TXT");
  info.SecondsLeft = ReadNumber(file);
  LargerTimeWins(info.SecondsLeft, info.MinutesLeft);
  SkipLines(file, 3);
  info.BaudRate = ReadNumber(file);
  info.ComPort = Low16(ReadNumber(file));
  SetLocalFromPort(info);
  CloseDropFile(file);
  door::SetTimeLeft(info.SecondsLeft);
}

void ReadGtuserTxt(const std::string& path, DoorInfoRecord& info) {
  info.SecurityLevel = 50;
  DropFile file;
  OpenDropFileOrHalt(file, path);
  SkipLine(file);
  std::string first = ReadText(file, kScratchTextMax);
  std::string last = ReadText(file, kScratchTextMax);
  SetInfoText(info.UserName, JoinName(first, last));
  SkipLine(file);
  info.BaudRate = ReadNumber(file);
  Caller.Emulation = ReadText(file, kScratchTextMax) == "ASCII" ? 0 : 1;
  SkipLine(file);
  info.MinutesLeft = ReadNumber(file);
  SayIfEndedBefore(file, kGtuserMinutesLine, "GTUSER.TXT");
  info.SecondsLeft = MinutesToSeconds(info.MinutesLeft);
  door::SetTimeLeft(info.SecondsLeft);
  CloseDropFile(file);
}

namespace {

// A line's value in [lo, hi], or the fallback when the line is not such a number.
int32_t ValueOr(const std::string& text, int32_t lo, int32_t hi, int32_t fallback) {
  int32_t value = 0;
  return ParseTextValue(text, lo, hi, value) ? value : fallback;
}

constexpr int32_t kInt16Min = -32768;
constexpr int32_t kInt16Max = 32767;
constexpr int32_t kInt32Min = INT32_MIN;
constexpr int32_t kInt32Max = INT32_MAX;

}  // namespace

void ReadTribbsSys(const std::string& path, DoorInfoRecord& info) {
  DropFile file;
  OpenDropFileOrHalt(file, path);
  SkipLine(file);
  info.UserName = ReadName(file);
  info.Password = ReadName(file);
  info.SecurityLevel = static_cast<int16_t>(ValueOr(ReadText(file, kScratchTextMax), kInt16Min, kInt16Max, 0));
  SkipLine(file);
  // Upper-case letters only; anything else keeps the emulation as it was.
  std::string ansi = ReadText(file, kScratchTextMax);
  if (!ansi.empty()) {
    if (ansi[0] == 'Y')
      Caller.Emulation = 1;
    else if (ansi[0] == 'N')
      Caller.Emulation = 0;
    else if (ansi[0] == 'R')
      Caller.Emulation = 3;
  }
  info.MinutesLeft = ValueOr(ReadText(file, kScratchTextMax), kInt16Min, kInt16Max, 30);
  info.SecondsLeft = MinutesToSeconds(info.MinutesLeft);
  door::SetTimeLeft(info.SecondsLeft);
  SkipLines(file, 2);
  info.Location = ReadName(file);
  SkipLine(file);
  info.Node = static_cast<int16_t>(ValueOr(ReadText(file, kScratchTextMax), kInt16Min, kInt16Max, 1));
  info.ComPort = static_cast<int16_t>(ValueOr(ReadText(file, kScratchTextMax), kInt16Min, kInt16Max, 0));
  SetLocalFromPort(info);
  info.BaudRate = ValueOr(ReadText(file, kScratchTextMax), kInt32Min, kInt32Max, 0);
  SkipLines(file, 3);
  info.BbsName = ReadName(file);
  CloseDropFile(file);
}

void ReadDoorfileSr(const std::string& path, DoorInfoRecord& info) {
  DropFile file;
  OpenDropFileOrHalt(file, path);
  info.BbsName = ReadName(file);
  Caller.Emulation = Low8(ReadNumber(file));
  SkipLine(file);
  ReadNumber(file);  // the screen length
  info.BaudRate = TextValue(ReadText(file, kScratchTextMax));
  info.ComPort = Low16(TextValue(From(ReadText(file, kScratchTextMax), 4)));
  SetLocalFromPort(info);
  // This layout carries no user name: the alias is whatever an earlier /U= left there.
  EndWithMinutesLine(file, info, kDoorfileSrMinutesLine, "DOORFILE.SR");
}

}  // namespace dropfile
