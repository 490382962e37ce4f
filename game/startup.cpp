/*
 * Takes the program from its first instruction to a filled-in caller record, or ends it early.
 * GameStartUp registers the exit handler, moves into the program's or the built-in data folder and
 * hands the command line to ApplyParameters, which acts on each parameter as it reaches it.
 * Drop-file readers and single switches write into the shared caller record, while sysop tools are
 * only queued and run once the whole line has been read. Usage, help and version texts end the
 * program from inside that loop. Because the current directory is process-wide state, the order of
 * directory changes and relative paths matters.
 */
#include "game/startup.h"

#include <unistd.h>

#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/dropfile/dropfiles.h"
#include "door/dropfile/lines.h"
#include "game/exitsave.h"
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

namespace {

using dropfile::Caller;

// DOS paths never exceeded 79 characters; a longer Linux path is used as it stands
// rather than cut into a path that names something else.
std::string NormalizeLinuxDir(const std::string& dir) {
  return dir.size() <= 79 ? util::NormalizeDir(dir) : dir;
}

// Whether the command line asks for a sysop tool, read as ApplyParameters will read it: the
// words a gathering switch takes are part of a name, not switches.
bool AsksForSysopTool() {
  // ChangeDirOrFail can be called before ApplyParameters has queued any tool, so the whole line is
  // scanned here instead of looking at SysopTools.Requests.
  const int count = platform::ParamCount();
  for (int i = 1; i <= count; ++i) {
    const std::string upper = util::UpCaseStr(platform::ParamStr(i));
    // Drops the switch character without checking it. The min keeps substr within range for an
    // empty parameter, which yields an empty word and matches nothing.
    const std::string whole = upper.substr(std::min<size_t>(1, upper.size()));
    if (whole == "LIST" || whole == "RESET" || whole.rfind("SCORES=", 0) == 0 || whole.rfind("DELETE=", 0) == 0)
      return true;
    // In "/U=Ann -LIST" the second word belongs to the name, so it must not count as a tool. The
    // skip stops at the same "/" that stops Gather; the two have to change together.
    if (whole.rfind("U=", 0) == 0 || whole.rfind("A=", 0) == 0)
      while (i < count && platform::ParamStr(i + 1).rfind('/', 0) != 0) ++i;
  }
  return false;
}

// A data folder that cannot be entered is a run-time error of the game; a sysop tool, run
// from a shell or cron, says which folder and why, and leaves no ERROR.LOG anywhere.
void ChangeDirOrFail(const std::string& dir) {
  const uint16_t err = platform::ChangeDir(dir);
  if (err == platform::kDosOk) return;
  if (AsksForSysopTool()) {
    // The console is let go first, so that the reason reaches the sysop as plain output. Exit code
    // 1 is the one the help text gives for a failed tool.
    platform::ConsoleDetach();
    platform::TellSysop(platform::FileFailureText(platform::LastFileFailure));
    platform::Halt(1);
  }
  GORBLY_RUN_ERROR(err);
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
    // Only "/" ends the value; a word starting with "-" is joined to it. An empty parameter does
    // not end it either and adds just a blank.
    if (!next.empty() && next[0] == '/') break;
    value += ' ' + next;
    ++i;
  }
  return value.size() >= position ? value.substr(position - 1) : std::string();
}

// The position counts from 1 and names the first character after the switch: "/F=DOOR.SYS" with 4
// gives "DOOR.SYS". A bare "/F=" has 3 characters, fewer than 4, and gives an empty string.
std::string From(const std::string& text, size_t position) {
  return text.size() >= position ? text.substr(position - 1) : std::string();
}

// Keeps the low 16 bits and reads them as signed, so an oversized number wraps instead of being
// clamped: 70000 becomes 4464 and 40000 becomes -25536.
int16_t Low16(int32_t n) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(n) & 0xFFFF)); }

}  // namespace

// "/usr/games/gorbly" gives "/usr/games" and "/gorbly" gives "/", since cutting at the first
// character would leave nothing. A bare "gorbly" gives ".", the current directory.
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
  // The same advice in brief for a sysop who does not see the local console.
  platform::TellSysop("Usage: gorbly /F=DOOR.SYS (or /D= /C= /G= /S= /PCB= /TRI= /D32= with that drop file), "
                      "or /L to play locally; /? on a terminal shows every switch");
  platform::Halt(0);
}

namespace {

std::string DefaultDataText() {
  // Tests the first character: an empty built-in name means that the program's folder is used, the
  // same choice GameStartUp makes.
  return *kBuiltInDataDirectory ? std::string(kBuiltInDataDirectory) : std::string("the program's folder");
}

}  // namespace

std::string VersionText() { return std::string("gorbly ") + GORBLY_VERSION + "\n"; }

std::string HelpText() {
  return VersionText() +
         "A BBS door game: the BBS starts it for one caller with a drop file.\n"
         "\n"
         "Usage: gorbly /F=DOOR.SYS [switches]     (switches may start with / or -, any letter case)\n"
         "\n"
         "Drop files (the path as typed; relative to the program's folder, or to the data\n"
         "folder once a /DATA= before it is applied):\n"
         "  /F=path    DOOR.SYS              /D=path    DORINFOx.DEF\n"
         "  /C=path    CHAIN.TXT             /G=path    GTUSER.TXT\n"
         "  /S=path    DOORFILE.SR           /PCB=path  PCBOARD.SYS\n"
         "  /TRI=path  TRIBBS.SYS            /D32=path  DOOR32.SYS\n"
         "\n"
         "Without a drop file:\n"
         "  /L         local play, the sysop is the player (100 minutes)\n"
         "  /P=n  the caller's COM port    /B=n  line speed     /N=n  node number\n"
         "  /V=n  access level             /T=n  minutes left\n"
         "  /U=name  real name             /A=name  alias\n"
         "  /DATA=dir  the data folder (default: " + DefaultDataText() + ")\n" +
         "  /?         the usage screen on the local console\n"
         "\n" +
         "Sysop tools (results on stdout, reasons on stderr, exit 1 when one fails; they only\n"
         "read the player file unless they change it):\n"
         "  /LIST            the players, most Gloobies first\n"
         "  /SCORES=path     a bulletin of the top 20 players (.ANS: ANSI colour)\n"
         "  /DELETE=handle   removes the player with that Handle\n"
         "  /RESET [/YES]    says what a new season would do; with /YES starts it\n"
         "A relative path of /SCORES= and of GORBLY_SCORES counts from the data folder.\n"
         "\n"
         "Settings (environment):\n"
         "  GORBLY_FOSSIL       the caller's line: stdio, fd:N, telnet:N, or none (serial ports)\n"
         "  GORBLY_COM1..4      the serial device behind a COM port\n"
         "  GORBLY_CHARSET      the caller's character set: cp437 (default) or utf-8\n"
         "  GORBLY_SCORES       bulletins the daily maintenance writes, : between paths\n"
         "  GORBLY_SYSOP_SHELL  1 lets the sysop's F3 start a shell\n"
         "  GORBLY_SEED         a fixed seed for the random generator (tests)\n"
         "\n"
         "Exit codes: 0 normal end, 1 caller's line or a sysop tool failed, 2 drop file not\n"
         "opened, 3 carrier lost or SIGHUP, 4 time used up, other: a run-time error (its DOS\n"
         "error number; stderr names the file, its folder and the reason). See gorbly(6).\n";
}

namespace {

// --help and --version answer on stdout, like any Linux program's, and end with 0.
[[noreturn]] void Answer(const std::string& text) {
  // Detaching comes before the write, so the answer stands alone on stdout and can be piped.
  platform::ConsoleDetach();
  platform::WriteWhole(STDOUT_FILENO, text);
  platform::Halt(0);
}

}  // namespace

void ApplyParameters() {
  auto& info = Caller.DoorInfo;
  const int count = platform::ParamCount();
  // Order on the line counts: in "/F=DOOR.SYS /N=3" the node is set after the drop file has been
  // read. The index also moves inside the body, where Gather takes several words.
  for (int i = 1; i <= count; ++i) {
    const std::string typed = platform::ParamStr(i);
    const std::string upper = util::UpCaseStr(typed);
    // The keys are prefixes of different lengths after the switch character, cut short when the
    // parameter is. So key2 equals "L" only for a bare "/L", while "/LIST" gives "LI" and falls
    // through to the test of the whole word.
    const std::string key1 = upper.substr(std::min<size_t>(1, upper.size()), 1);
    const std::string key2 = upper.substr(std::min<size_t>(1, upper.size()), 2);
    const std::string key4 = upper.substr(std::min<size_t>(1, upper.size()), 4);
    const std::string key5 = upper.substr(std::min<size_t>(1, upper.size()), 5);
    const std::string key7 = upper.substr(std::min<size_t>(1, upper.size()), 7);
    const std::string whole = upper.substr(std::min<size_t>(1, upper.size()));
    // Drop-file paths and the data directory are taken as typed: on Linux the upper-cased
    // text would name another file.
    if (typed == "--help") {
      Answer(HelpText());
    } else if (typed == "--version") {
      Answer(VersionText());
    } else if (key2 == "?") {
      // Does not return, so parameters after this one are never looked at.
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
      // The value starts at position 6 because "/PCB=" takes five characters; the other
      // four-character keys use the same offset.
      dropfile::ReadPcboardSys(From(typed, 6), info);
    } else if (key4 == "TRI=") {
      dropfile::ReadTribbsSys(From(typed, 6), info);
    } else if (key2 == "L") {
      dropfile::SetLocalMode(true);
      // The limit is in seconds: 6000 are the 100 minutes the help text promises for local play.
      door::SetTimeLeft(6000);
    } else if (key2 == "P=") {
      dropfile::SetComPort(Low16(util::ValLong(From(upper, 4))));
    } else if (key2 == "B=") {
      dropfile::SetBaudRate(util::ValLong(From(upper, 4)));
    } else if (key2 == "N=") {
      dropfile::SetNode(Low16(util::ValLong(From(upper, 4))));
    } else if (key1 == "N") {
      // The short form without "=": "/N5" reads from position 3 and gives 5. It has to stay below
      // the "N=" test, since key1 is "N" for "/N=5" too and the number would then start at the
      // "=".
      dropfile::SetNode(Low16(util::ValLong(From(upper, 3))));
    } else if (key2 == "V=") {
      dropfile::SetSecurityLevel(Low16(util::ValLong(From(upper, 4))));
    } else if (key2 == "U=") {
      // Gather reads the parameters as typed, so the name keeps its letter case.
      dropfile::SetUserName(Gather(i, count, 4));
    } else if (key2 == "A=") {
      dropfile::SetAlias(Gather(i, count, 4));
    } else if (key2 == "T=") {
      door::SetTimeLeft(dropfile::SetMinutesLeft(util::ValLong(From(upper, 4))));
    } else if (key5 == "DATA=") {
      // Takes effect at once, so a relative drop-file path later on the line counts from the new
      // folder, while one before it was already read from the old.
      ChangeDirOrFail(NormalizeLinuxDir(From(typed, 7)));
    } else if (key4 == "D32=") {
      dropfile::ReadDoor32Sys(From(typed, 6), info);
    } else if (whole == "LIST") {
      // Tools are queued rather than run here, so a /DATA= or /YES further along the line still
      // applies to them.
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
      // An unknown parameter ends the program through the usage screen, hence with exit code 0.
      ShowUsage();
    }
  }
}

void GameStartUp() {
  // Registered before anything can end the program, so every end goes through it.
  services::RegisterGameExitHandler(SaveAtExit);
  platform::InstallTerminationSignals();
  platform::ConWriteLine("");
  // Must be read before the first ChangeDir, after which the folder the program was started from
  // can no longer be asked for.
  platform::GetCurrentDir(StartUp.StartDirectory);
  StartUp.ProgramDirectory = NormalizeLinuxDir(ProgramDirectoryOf(platform::ProgramPath()));
  // An installed program lives in a folder its users may not write: its build names the data
  // folder, which stands where the program's folder would.
  ChangeDirOrFail(*kBuiltInDataDirectory ? std::string(kBuiltInDataDirectory) : StartUp.ProgramDirectory);
  if (platform::ParamCount() == 0) ShowUsage();
  // The default has to be set before the command line is applied, or it would undo /L.
  dropfile::SetLocalMode(false);
  ApplyParameters();
  // The data folder is the current directory from here on.
  platform::DetectDataFolder();
  // Returns only when no tool was asked for; otherwise it ends the program with the first non-zero
  // result, or 0.
  RunSysopTools();
  // Known from here on; the sysop tools above speak for no node.
  platform::SetSysopNode(Caller.DoorInfo.Node);
}

}  // namespace game
