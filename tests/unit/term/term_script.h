// Script runner for the terminal tests: a case names the setting, pushes door text or keys,
// and states the cells, cursor and exact writes to the caller that must follow.
//
// A script file holds cases; each starts with "case <name>" and runs from a clean state
// (remote ANSI caller, light grey on both sides, carrier present, empty screen). One
// command per line, "#" starts a comment. Byte lists mix hex pairs (1B), "quoted text"
// and the names NUL BEL BS LF FF CR ESC DEL ^V ^Y; a token followed by *n stands n times.
//
//   settings     emulation N | local | remote | attr XX | remote-attr XX | goto X Y
//                window X1 Y1 X2 Y2 | fill <byte> | carrier-off | charset utf-8|cp437
//   keys         keys remote <bytes> [pause MS <bytes> ...]   (the caller's line)
//                keys local <bytes>     (the BIOS keyboard buffer; NUL takes the next byte as scan code)
//                keys pending <bytes>   (door::Door.PendingKeys)
//   actions      push <bytes>           (one DoorWrite)
//                push-line <bytes>      (one DoorWriteLn)
//                call ClearScreen | ClearEol | GotoXY X Y | CursorUp N | CursorDown N
//                     CursorLeft N | CursorRight N | Repeat <bytes> count N | ColorSequence
//                readline MAX [capitalize] [mask] [upper] [digits] [initial <bytes>]
//                readname MAX [initial <bytes>]
//   expectations sent <bytes>           (the next ComWrite, exactly)
//                sent-each N <bytes>    (the next N ComWrites, each exactly)
//                received <bytes>       (all writes not yet checked, run together)
//                silent                 (no write that is not checked yet)
//                result <bytes>         (what the last ColorSequence, readline or readname gave)
//                cells X Y <bytes> [attr XX]   (screen cells from column X of row Y)
//                cursor X Y | attr-is XX | remote-attr-is XX | carrier-tests N
//                insert-mode on|off
// At the end of a case every write must have been checked.
#pragma once
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace termtest {

struct ScriptLine {
  int Number = 0;
  std::vector<std::string> Words;
};

struct ScriptCase {
  std::string File;
  int Line = 0;
  std::string Name;
  std::vector<ScriptLine> Lines;
};

// A key on the caller's line; a pause holds back everything after it for Ms milliseconds.
struct RemoteKey {
  uint8_t Ch = 0;
  int PauseMs = 0;
};

// What the recording serial backend saw and what it hands out.
struct RecorderState {
  std::vector<std::string> Writes;  // each write as it came
  std::string Sent;                 // every byte sent, in order: what the caller sees
  size_t Checked = 0;               // bytes of Sent the case has checked
  std::deque<RemoteKey> Remote;
  long long PauseUntilMs = -1;
  long long IdleSinceMs = -1;  // since when the line has had nothing to give
  bool RanOutOfKeys = false;
  bool Carrier = true;
  int CarrierTrueLeft = -1;  // carrier answers true this many more times, then false; -1 always
  int CarrierTests = 0;
};
extern RecorderState Recorder;

// Every case of a script file under tests/fixtures/term/.
std::vector<ScriptCase> LoadScript(const std::string& fileName);
// Every case of a script file under another folder of tests/fixtures/.
std::vector<ScriptCase> LoadScriptFrom(const std::string& folder, const std::string& fileName);
// A clean state: fresh records, headless console, recording backend, remote ANSI caller.
void ResetTerminal();
void RunCase(const ScriptCase& c);
// All writes so far run together.
std::string AllWrites();
// A byte list as the scripts write it; false on a token it does not know.
bool ParseBytes(const std::vector<std::string>& words, size_t from, size_t to, std::string& out);
// Row y of the screen from column x, n characters.
std::string ScreenText(int x, int y, size_t n);

// gtest shows a case by its name and place.
void PrintTo(const ScriptCase& c, std::ostream* os);

// Test names for gtest: letters, digits and underscores.
std::string CaseTestName(const std::string& name);

}  // namespace termtest
