#include "game/startup.h"

#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/dropfile/dropfiles.h"
#include "door/dropfile/lines.h"
#include "game/sysoptools.h"
#include "platform/console.h"
#include "platform/datafolder.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/signals.h"
#include "platform/sysopnote.h"
#include "services/exithandler.h"
#include "util/text.h"

namespace game {

StartUpState StartUp;

namespace {

using dropfile::Caller;

// DOS paths never exceeded 79 characters; a longer Linux path is used as it stands
// rather than cut into a path that names something else.
std::string NormalizeLinuxDir(const std::string& dir) {
  return dir.size() <= 79 ? util::NormalizeDir(dir) : dir;
}

void ChangeDirOrFail(const std::string& dir) {
  if (uint16_t err = platform::ChangeDir(dir); err != platform::kDosOk) GORBLY_RUN_ERROR(err);
}

void UsageLine(uint8_t attr, const std::string& text) {
  platform::ConTextAttr(attr);
  platform::ConWriteLine(text);
}

// The value of /U=, /A= or /DELETE=: this parameter and every following one that does not
// start with "/", joined by blanks, from the position given.
std::string Gather(int& i, int count, size_t position) {
  std::string value = platform::ParamStr(i);
  while (i < count) {
    std::string next = platform::ParamStr(i + 1);
    if (!next.empty() && next[0] == '/') break;
    value += ' ' + next;
    ++i;
  }
  return value.size() >= position ? value.substr(position - 1) : std::string();
}

std::string From(const std::string& text, size_t position) {
  return text.size() >= position ? text.substr(position - 1) : std::string();
}

int16_t Low16(int32_t n) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(n) & 0xFFFF)); }

}  // namespace

std::string ProgramDirectoryOf(const std::string& programPath) {
  size_t slash = programPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : programPath.substr(0, slash);
}

void ShowUsage() {
  const char* kDropFiles[] = {" /C=C:\\PATH\\CHAIN.TXT",    " /D=C:\\PATH\\DORINFOx.DEF",  " /F=C:\\PATH\\DOOR.SYS",
                              " /G=C:\\PATH\\GTUSER.TXT",   " /S=C:\\PATH\\DOORFILE.SR",   " /PCB=C:\\PATH\\PCBOARD.SYS",
                              " /TRI=C:\\PATH\\TRIBBS.SYS"};
  const std::string bar = "\xB3";
  UsageLine(11, "");
  UsageLine(11, "Gorbly Boy v0.50 - the Gloobie-grabbing BBS door");
  UsageLine(7, "");
  UsageLine(7, "Usage: GORBLY.EXE /F=C:\\PATH\\DOOR.SYS");
  for (const char* dropFile : kDropFiles) UsageLine(7, util::PadLeft("GORBLY.EXE", 17, ' ') + dropFile);
  UsageLine(14, "");
  UsageLine(14, "If your BBS can not generate a drop file use:");
  UsageLine(7, "/L          - Force local           " + bar + "   /V=Access   - Users access level");
  UsageLine(7, "/P=Port     - Users comm port       " + bar + "   /U=Username - Users realname");
  UsageLine(7, "/B=Baudrate - Users baud rate       " + bar + "   /A=Alias    - Alias");
  UsageLine(7, "/N=Node     - Users current node    " + bar + "   /T=100      - Timeleft");
  UsageLine(14, "");
  UsageLine(14, "Also you can use:");
  UsageLine(7, "/DATA=dir   - Data directory              (default is GORBLY's directory)");
  platform::TellSysop("Usage: gorbly /F=DOOR.SYS (or /D= /C= /G= /S= /PCB= /TRI= /D32= with that drop file), "
                      "or /L to play locally; /? on a terminal shows every switch");
  platform::Halt(0);
}

void ApplyParameters() {
  auto& info = Caller.DoorInfo;
  const int count = platform::ParamCount();
  for (int i = 1; i <= count; ++i) {
    const std::string typed = platform::ParamStr(i);
    const std::string upper = util::UpCaseStr(typed);
    const std::string key1 = upper.substr(std::min<size_t>(1, upper.size()), 1);
    const std::string key2 = upper.substr(std::min<size_t>(1, upper.size()), 2);
    const std::string key4 = upper.substr(std::min<size_t>(1, upper.size()), 4);
    const std::string key5 = upper.substr(std::min<size_t>(1, upper.size()), 5);
    const std::string key7 = upper.substr(std::min<size_t>(1, upper.size()), 7);
    const std::string whole = upper.substr(std::min<size_t>(1, upper.size()));
    // Drop-file paths and the data directory are taken as typed: on Linux the upper-cased
    // text would name another file.
    if (key2 == "?") {
      ShowUsage();
    } else if (key2 == "C=") {
      dropfile::ReadChainTxt(From(typed, 4), info);
    } else if (key2 == "G=") {
      dropfile::ReadGtuserTxt(From(typed, 4), info);
    } else if (key2 == "F=") {
      dropfile::ReadDoorSys(From(typed, 4), info);
    } else if (key2 == "D=") {
      dropfile::ReadDorinfoDef(From(typed, 4), info);
    } else if (key2 == "S=") {
      dropfile::ReadDoorfileSr(From(typed, 4), info);
    } else if (key4 == "PCB=") {
      dropfile::ReadPcboardSys(From(typed, 6), info);
    } else if (key4 == "TRI=") {
      dropfile::ReadTribbsSys(From(typed, 6), info);
    } else if (key2 == "L") {
      Caller.LocalMode = true;
      door::SetTimeLeft(6000);
    } else if (key2 == "P=") {
      info.ComPort = Low16(util::ValLong(From(upper, 4)));
    } else if (key2 == "B=") {
      info.BaudRate = util::ValLong(From(upper, 4));
    } else if (key2 == "N=") {
      info.Node = Low16(util::ValLong(From(upper, 4)));
    } else if (key1 == "N") {
      info.Node = Low16(util::ValLong(From(upper, 3)));
    } else if (key2 == "V=") {
      info.SecurityLevel = Low16(util::ValLong(From(upper, 4)));
    } else if (key2 == "U=") {
      dropfile::SetInfoText(info.UserName, Gather(i, count, 4));
    } else if (key2 == "A=") {
      dropfile::SetInfoText(info.Alias, Gather(i, count, 4));
    } else if (key2 == "T=") {
      info.MinutesLeft = util::ValLong(From(upper, 4));
      info.SecondsLeft = dropfile::MinutesToSeconds(info.MinutesLeft);
      door::SetTimeLeft(info.SecondsLeft);
    } else if (key5 == "DATA=") {
      ChangeDirOrFail(NormalizeLinuxDir(From(typed, 7)));
    } else if (key4 == "D32=") {
      dropfile::ReadDoor32Sys(From(typed, 6), info);
    } else if (whole == "LIST") {
      SysopTools.Requests.push_back({SysopTool::List, ""});
    } else if (key7 == "SCORES=") {
      SysopTools.Requests.push_back({SysopTool::Scores, From(typed, 9)});
    } else if (key7 == "DELETE=") {
      SysopTools.Requests.push_back({SysopTool::Delete, Gather(i, count, 9)});
    } else if (whole == "RESET") {
      SysopTools.Requests.push_back({SysopTool::Reset, ""});
    } else if (whole == "YES") {
      SysopTools.Confirmed = true;
    } else {
      platform::SysopLine(12, "Unknown parameter #" + util::IntToStr(i) + " (" + typed + ")!");
      ShowUsage();
    }
  }
}

void GameStartUp() {
  // Registered before anything can end the program, so every end goes through it.
  services::RegisterGameExitHandler();
  platform::InstallTerminationSignals();
  platform::ConWriteLine("");
  platform::GetCurrentDir(StartUp.StartDirectory);
  StartUp.ProgramDirectory = NormalizeLinuxDir(ProgramDirectoryOf(platform::ProgramPath()));
  ChangeDirOrFail(StartUp.ProgramDirectory);
  if (platform::ParamCount() == 0) ShowUsage();
  Caller.LocalMode = false;
  ApplyParameters();
  // The data folder is the current directory from here on.
  platform::DetectDataFolder();
  RunSysopTools();
}

}  // namespace game
