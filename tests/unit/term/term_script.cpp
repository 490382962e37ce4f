/*
 * Loads test scripts and runs them against the terminal code with a fake serial line and a
 * headless console. LoadScriptFrom turns a file into cases of split words; RunCase resets all
 * state and hands each line to Step, which either acts on the terminal or checks a result. The
 * serial backend and the checks meet in Recorder: the backend appends what was sent and serves
 * queued keys, and the checks move a mark through the sent bytes. ResetTerminal has to run before
 * any terminal call, as it installs the backend and clears what earlier tests left.
 */
#include "door/term/kit.h"
#include "tests/unit/term/term_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/charset.h"
#include "door/serial/com.h"
#include "door/term/controls.h"
#include "door/term/lineedit.h"
#include "door/term/output.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "util/text.h"

namespace termtest {

// Shared by the backend functions, the script commands and the tests themselves; ResetTerminal
// replaces it as a whole.
RecorderState Recorder;

namespace {

// How long, in milliseconds, the caller's line may stay empty while it is polled before
// RecCharAvailable ends the field itself.
constexpr long long kStarvedMs = 3000;

// Milliseconds on a steady clock.
long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The recording line keeps every write as it came, and the bytes as one stream.
void RecWrite(const std::string& text) {
  Recorder.Writes.push_back(text);
  Recorder.Sent += text;
}

// The head of the caller's keys, once any pause before it has run out.
bool RecCharAvailable() {
  // A pause starts when polling first reaches it, not when it was queued. With a 200 ms pause at
  // the head, the first poll sets the deadline to now plus 200, later polls answer false until
  // then, and the pause is dropped. The loop lets several pauses in a row run one after the other.
  while (!Recorder.Remote.empty() && Recorder.Remote.front().PauseMs > 0) {
    if (Recorder.PauseUntilMs < 0) Recorder.PauseUntilMs = NowMs() + Recorder.Remote.front().PauseMs;
    if (NowMs() < Recorder.PauseUntilMs) return false;
    Recorder.PauseUntilMs = -1;
    Recorder.Remote.pop_front();
  }
  if (!Recorder.Remote.empty()) {
    // A waiting key restarts the starvation clock, so only an unbroken empty spell counts towards
    // the limit.
    Recorder.IdleSinceMs = -1;
    return true;
  }
  // A case that runs out of keys would wait for ever: end the field with Enter instead.
  if (Recorder.IdleSinceMs < 0) Recorder.IdleSinceMs = NowMs();
  if (NowMs() - Recorder.IdleSinceMs < kStarvedMs) return false;
  // Run turns this flag into a failure after the last line, so the Enter supplied here stops the
  // wait without letting the case pass.
  Recorder.RanOutOfKeys = true;
  Recorder.Remote.push_back({0x0D, 0});
  return true;
}

// The next key from the caller's line.
uint8_t RecReadChar() {
  // Asking first also removes expired pauses, so the entry read below is a key. With nothing ready
  // the answer is 0 and the queue stays as it was.
  if (!RecCharAvailable()) return 0;
  uint8_t ch = Recorder.Remote.front().Ch;
  Recorder.Remote.pop_front();
  return ch;
}

// The carrier as the case set it; counts every test.
bool RecCarrier() {
  ++Recorder.CarrierTests;
  // With CarrierTrueLeft at 1, the first test lowers it to 0 and still answers true; the second
  // finds 0 and drops the carrier, which then stays down. A value of -1 passes both lines and
  // leaves Carrier as the case set it.
  if (Recorder.CarrierTrueLeft == 0) Recorder.Carrier = false;
  if (Recorder.CarrierTrueLeft > 0) --Recorder.CarrierTrueLeft;
  return Recorder.Carrier;
}

// Purging drops the caller's keys; flushing has nothing to do.
void RecPurge() { Recorder.Remote.clear(); }
void RecFlush() {}

// The entries follow the member order of ComBackend. ResetTerminal passes the address on, so the
// table lives at namespace scope and lasts as long as the program.
const serial::ComBackend kRecordingBackend = {RecWrite, RecCharAvailable, RecReadChar, RecCarrier, RecPurge, RecFlush};

// The words of a script line; a quoted text is one word, "#" ends the line.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    // Checked only where a word starts, so a # inside quotes or in the middle of a word is kept.
    if (line[i] == '#') break;
    size_t start = i;
    // Blanks inside the quotes belong to the word, and a missing closing quote takes the rest of
    // the line. What touches the closing quote stays attached, so "ab"*3 is one word. The quotes
    // are kept, because ParseBytes uses them to tell text from a byte token.
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      i = close == std::string::npos ? line.size() : close + 1;
    }
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// One byte written as a name or as two hex digits.
bool ParseByte(const std::string& w, uint8_t& out) {
  static const struct {
    const char* name;
    uint8_t value;
  } kNames[] = {{"NUL", 0x00}, {"BEL", 0x07}, {"BS", 0x08},  {"LF", 0x0A}, {"FF", 0x0C},
                {"CR", 0x0D},  {"ESC", 0x1B}, {"DEL", 0x7F}, {"^V", 0x16}, {"^Y", 0x19}};
  // Names are tried before hex and must match in case. FF is therefore the form feed 0x0C, while
  // the byte 0xFF is written ff.
  for (const auto& n : kNames)
    if (w == n.name) {
      out = n.value;
      return true;
    }
  // Only exactly two digits pass, so 7 or 007 is refused and out keeps its value.
  if (w.size() != 2 || !std::isxdigit(static_cast<unsigned char>(w[0])) ||
      !std::isxdigit(static_cast<unsigned char>(w[1])))
    return false;
  out = static_cast<uint8_t>(std::strtoul(w.c_str(), nullptr, 16));
  return true;
}

// A decimal (or 0x) number and a hex byte as the scripts write them.
int Number(const std::string& w) { return static_cast<int>(std::strtol(w.c_str(), nullptr, 0)); }
// The words are hex without a prefix, so 1E is 30. Only the low eight bits are kept.
uint8_t Hex(const std::string& w) { return static_cast<uint8_t>(std::strtoul(w.c_str(), nullptr, 16)); }

// Bytes for a failure message: control and high bytes as <XX>.
std::string Printable(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    // The quote is escaped as well, since the failure messages put quotes around the bytes.
    if (c >= 0x20 && c < 0x7F && c != '"') {
      s += static_cast<char>(c);
    } else {
      s += "<" + util::HexByte(c) + ">";
    }
  }
  return s;
}

// The index of the first word from `from` that equals key, or words.size().
size_t FindWord(const std::vector<std::string>& words, size_t from, const char* key) {
  // Quoted text still has its quotes here, so "pause" as text is not taken for the keyword. A
  // start past the end gives words.size() too, which lets callers test for a missing keyword with
  // one comparison.
  for (size_t i = from; i < words.size(); ++i)
    if (words[i] == key) return i;
  return words.size();
}

// Where the run of a case is: the case, the line being run, the last result.
struct RunState {
  // Both pointers borrow from the ScriptCase being run, which has to outlive this state.
  const ScriptCase* Case = nullptr;
  const ScriptLine* Line = nullptr;
  std::string Result;
};

// Reports a failure at the script line being run.
void Fail(RunState& r, const std::string& what) {
  // Without a current line the failure is placed at the line where the case starts. The failure is
  // not fatal, so the remaining lines still run.
  ADD_FAILURE_AT(r.Case->File.c_str(), r.Line ? r.Line->Number : r.Case->Line) << r.Case->Name << ": " << what;
}

// The byte list in words from..to of the line.
std::string Bytes(RunState& r, const std::vector<std::string>& w, size_t from, size_t to) {
  std::string out;
  // After a bad token the caller still gets the bytes parsed before it, and the line carries on
  // with those.
  if (!ParseBytes(w, from, to, out)) Fail(r, "bad byte list");
  return out;
}

// Checks bytes against what the script wants.
void ExpectEq(RunState& r, const std::string& what, const std::string& got, const std::string& want) {
  if (got != want) Fail(r, what + ": got \"" + Printable(got) + "\", want \"" + Printable(want) + "\"");
}

// Checks a number against what the script wants.
void ExpectNum(RunState& r, const std::string& what, int got, int want) {
  if (got != want) Fail(r, what + ": got " + std::to_string(got) + ", want " + std::to_string(want));
}

// Checks the next bytes sent to the caller; how the sender cut them into writes is its own.
void NextWrite(RunState& r, const std::string& want) {
  if (Recorder.Checked >= Recorder.Sent.size()) {
    Fail(r, "expected \"" + Printable(want) + "\", nothing more was sent");
    return;
  }
  size_t at = Recorder.Checked;
  // The mark moves even when the bytes differ, so one mismatch does not make the following checks
  // read the same bytes again. With 10 bytes sent, 8 checked and 5 wanted, it stops at 10 and the
  // comparison sees the 2 bytes that are left.
  Recorder.Checked = std::min(Recorder.Sent.size(), at + want.size());
  ExpectEq(r, "bytes from " + std::to_string(at + 1), Recorder.Sent.substr(at, want.size()), want);
}

// Queues keys on the caller's line, in the BIOS keyboard buffer or in the type-ahead.
void Keys(RunState& r, const std::vector<std::string>& w) {
  const std::string& where = w.at(1);
  if (where == "remote") {
    // Byte lists and pauses alternate. For keys remote "a" pause 200 CR, the first round takes
    // word 2 up to the pause at word 3, queues a and then a 200 ms pause, and goes on at word 5.
    // The second round finds no pause, queues CR and steps past the end.
    size_t i = 2;
    while (i < w.size()) {
      size_t pause = FindWord(w, i, "pause");
      for (char c : Bytes(r, w, i, pause)) Recorder.Remote.push_back({static_cast<uint8_t>(c), 0});
      if (pause + 1 < w.size()) Recorder.Remote.push_back({0, Number(w[pause + 1])});
      i = pause + 2;
    }
  } else if (where == "local") {
    std::string b = Bytes(r, w, 2, w.size());
    for (size_t i = 0; i < b.size(); ++i) {
      // A NUL and the byte after it make one key: 00 4B is pushed once, with character 0 and scan
      // code 4B. A NUL at the very end has no partner and goes in with scan code 0.
      bool pushed = b[i] == 0 && i + 1 < b.size() ? platform::BiosKbdPush(0, static_cast<uint8_t>(b[++i]))
                                                  : platform::BiosKbdPush(static_cast<uint8_t>(b[i]), 0);
      if (!pushed) Fail(r, "the BIOS keyboard buffer is full");
    }
  } else if (where == "pending") {
    // Added behind what is already pending, so several such lines build up one queue.
    door::Door.PendingKeys += Bytes(r, w, 2, w.size());
  } else {
    Fail(r, "keys from where?");
  }
}

// Opens a field with the flags the line names.
void ReadLine(RunState& r, const std::vector<std::string>& w, bool nameOnly) {
  auto maxLen = static_cast<uint8_t>(Number(w.at(1)));
  size_t init = FindWord(w, 2, "initial");
  // Everything after the keyword is the starting text, so it has to come last on the line.
  std::string initial = init < w.size() ? Bytes(r, w, init + 1, w.size()) : "";
  if (nameOnly) {
    r.Result = term::DoorReadName(maxLen, initial);
    return;
  }
  // Only words before "initial" count as flags, which keeps the starting text from switching one
  // on. The flag mask is passed inverted: naming it makes the third argument false.
  auto flag = [&](const char* f) { return FindWord(w, 2, f) < init; };
  r.Result = term::DoorReadLine(maxLen, flag("capitalize"), !flag("mask"), flag("upper"), flag("digits"), initial);
}

// Calls one screen operation.
void Call(RunState& r, const std::vector<std::string>& w) {
  const std::string& op = w.at(1);
  // at() throws when the line is too short for the operation, which ends the case instead of
  // reading past the words.
  auto arg = [&](size_t i) { return static_cast<uint8_t>(Number(w.at(i))); };
  if (op == "ClearScreen") {
    term::DoorClearScreen();
  } else if (op == "ClearEol") {
    term::DoorClearEol();
  } else if (op == "GotoXY") {
    term::DoorGotoXY(arg(2), arg(3));
  } else if (op == "CursorUp") {
    term::DoorCursorUp(arg(2));
  } else if (op == "CursorDown") {
    term::DoorCursorDown(arg(2));
  } else if (op == "CursorLeft") {
    term::DoorCursorLeft(arg(2));
  } else if (op == "CursorRight") {
    term::DoorCursorRight(arg(2));
  } else if (op == "ColorSequence") {
    // Shares Result with readline and readname, so a result line sees whichever of them ran last.
    r.Result = term::ColorSequence();
  } else if (op == "Repeat") {
    size_t count = FindWord(w, 2, "count");
    // Catches both a line without the keyword and one that ends with it.
    if (count + 1 >= w.size()) {
      Fail(r, "Repeat needs a count");
      return;
    }
    term::DoorRepeat(Bytes(r, w, 2, count), arg(count + 1));
  } else {
    Fail(r, "unknown operation " + op);
  }
}

// Checks screen cells and, when given, their attribute.
void Cells(RunState& r, const std::vector<std::string>& w) {
  int x = Number(w.at(1)), y = Number(w.at(2));
  size_t attrAt = FindWord(w, 3, "attr");
  std::string want = Bytes(r, w, 3, attrAt);
  // ScreenText stops at the screen edge, so a text expected to run past it comes back shorter and
  // fails here.
  ExpectEq(r, "cells at " + std::to_string(x) + "," + std::to_string(y), ScreenText(x, y, want.size()), want);
  if (attrAt + 1 < w.size()) {
    uint8_t attr = Hex(w[attrAt + 1]);
    for (size_t i = 0; i < want.size(); ++i) {
      int cx = x + static_cast<int>(i);
      // Each cell is two bytes, the character and then its attribute, stored row by row. With 80
      // columns, column 1 of row 2 is ((2 - 1) * 80 + 0) * 2 + 1 = 161.
      uint8_t got = platform::Console.Cells[((y - 1) * platform::Console.Cols + (cx - 1)) * 2 + 1];
      if (got != attr)
        Fail(r, "attribute at " + std::to_string(cx) + "," + std::to_string(y) + ": got " + util::HexByte(got) +
                    ", want " + util::HexByte(attr));
    }
  }
}

// Runs one script line.
void Step(RunState& r, const std::vector<std::string>& w) {
  // The first word picks the command and the rest are its arguments. Settings write straight into
  // the globals that the terminal code reads, so they affect only the lines below them.
  const std::string& cmd = w.at(0);
  using dropfile::Caller;
  if (cmd == "emulation") {
    Caller.Emulation = static_cast<uint8_t>(Number(w.at(1)));
  } else if (cmd == "local") {
    Caller.LocalMode = true;
  } else if (cmd == "remote") {
    Caller.LocalMode = false;
  } else if (cmd == "attr") {
    platform::ConTextAttr(Hex(w.at(1)));
  } else if (cmd == "remote-attr") {
    term::Controls.LastRemoteAttr = Hex(w.at(1));
  } else if (cmd == "goto") {
    platform::ConGotoXY(static_cast<uint8_t>(Number(w.at(1))), static_cast<uint8_t>(Number(w.at(2))));
  } else if (cmd == "window") {
    platform::ConWindow(static_cast<uint8_t>(Number(w.at(1))), static_cast<uint8_t>(Number(w.at(2))),
                        static_cast<uint8_t>(Number(w.at(3))), static_cast<uint8_t>(Number(w.at(4))));
  } else if (cmd == "fill") {
    std::string b = Bytes(r, w, 1, w.size());
    if (b.size() == 1)
      term::LineEdit.InputFillChar = static_cast<uint8_t>(b[0]);
    else
      Fail(r, "fill takes one byte");
  } else if (cmd == "charset") {
    // Any other word selects the single-byte setting.
    serial::Charset.Utf8 = w.at(1) == "utf-8";
  } else if (cmd == "carrier-off") {
    Recorder.Carrier = false;
  } else if (cmd == "keys") {
    Keys(r, w);
  } else if (cmd == "push") {
    term::DoorWrite(Bytes(r, w, 1, w.size()));
  } else if (cmd == "push-line") {
    term::DoorWriteLn(Bytes(r, w, 1, w.size()));
  } else if (cmd == "call") {
    Call(r, w);
  } else if (cmd == "readline" || cmd == "readname") {
    ReadLine(r, w, cmd == "readname");
  } else if (cmd == "sent") {
    NextWrite(r, Bytes(r, w, 1, w.size()));
  } else if (cmd == "sent-each") {
    std::string want = Bytes(r, w, 2, w.size());
    for (int i = 0; i < Number(w.at(1)); ++i) NextWrite(r, want);
  } else if (cmd == "received") {
    // Takes all that is left, however much that is, so a later sent line starts with bytes written
    // after this point.
    std::string got = Recorder.Sent.substr(Recorder.Checked);
    Recorder.Checked = Recorder.Sent.size();
    ExpectEq(r, "received", got, Bytes(r, w, 1, w.size()));
  } else if (cmd == "silent") {
    // Leaves the mark where it is, so the same bytes are reported again at the end of the case.
    if (Recorder.Checked != Recorder.Sent.size())
      Fail(r, "sent \"" + Printable(Recorder.Sent.substr(Recorder.Checked)) + "\" where nothing should go out");
  } else if (cmd == "result") {
    ExpectEq(r, "result", r.Result, Bytes(r, w, 1, w.size()));
  } else if (cmd == "cells") {
    Cells(r, w);
  } else if (cmd == "cursor") {
    ExpectNum(r, "cursor column", platform::ConWhereX(), Number(w.at(1)));
    ExpectNum(r, "cursor row", platform::ConWhereY(), Number(w.at(2)));
  } else if (cmd == "attr-is") {
    ExpectNum(r, "text attribute", platform::Console.TextAttr, Hex(w.at(1)));
  } else if (cmd == "remote-attr-is") {
    ExpectNum(r, "LastRemoteAttr", term::Controls.LastRemoteAttr, Hex(w.at(1)));
  } else if (cmd == "carrier-tests") {
    ExpectNum(r, "carrier tests", Recorder.CarrierTests, Number(w.at(1)));
  } else if (cmd == "insert-mode") {
    // Both sides are booleans compared as 0 and 1; any word but "on" means off.
    ExpectNum(r, "insert mode", term::LineEdit.InsertMode, w.at(1) == "on");
  } else {
    Fail(r, "unknown command " + cmd);
  }
}

// Runs a case from a clean state; failures name the file and line.
void Run(const ScriptCase& c) {
  RunState r;
  r.Case = &c;
  ResetTerminal();
  for (const auto& line : c.Lines) {
    r.Line = &line;
    Step(r, line.Words);
  }
  // The checks below concern the whole case, so their failures should point at its first line and
  // not at the last one run.
  r.Line = nullptr;
  if (Recorder.RanOutOfKeys) Fail(r, "the keys ran out before the field was ended");
  // Bytes the script never mentions fail the case, so unexpected output cannot slip through
  // unnoticed.
  if (Recorder.Checked != Recorder.Sent.size())
    Fail(r, "bytes not checked at the end of the case: " + Printable(Recorder.Sent.substr(Recorder.Checked)));
}

}  // namespace

bool ParseBytes(const std::vector<std::string>& words, size_t from, size_t to, std::string& out) {
  // New bytes are appended to what out already holds. A bad token stops the loop, leaving the
  // pieces before it in place.
  for (size_t i = from; i < to && i < words.size(); ++i) {
    std::string w = words[i];
    int times = 1;
    size_t star = w.rfind('*');
    // A star counts as a repeat only with something before it and nothing but digits after it. For
    // quoted text it must also follow the closing quote: "ab"*3 gives ababab, while "a*3" ends in
    // a quote and stays four-character-free literal text, a star and a 3 included.
    bool counted = star != std::string::npos && star > 0 && star + 1 < w.size() &&
                   w.find_first_not_of("0123456789", star + 1) == std::string::npos &&
                   (w[0] != '"' || w[star - 1] == '"');
    if (counted) {
      // A count of 0 is allowed and adds nothing.
      times = std::atoi(w.c_str() + star + 1);
      w.resize(star);
    }
    std::string piece;
    // Two characters are needed so that a lone quote is not taken as both ends; a pair with
    // nothing between them is an empty piece.
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') {
      piece = w.substr(1, w.size() - 2);
    } else {
      uint8_t b = 0;
      if (!ParseByte(w, b)) return false;
      piece = std::string(1, static_cast<char>(b));
    }
    for (int t = 0; t < times; ++t) out += piece;
  }
  return true;
}

std::vector<ScriptCase> LoadScript(const std::string& fileName) { return LoadScriptFrom("term", fileName); }

std::vector<ScriptCase> LoadScriptFrom(const std::string& folder, const std::string& fileName) {
  std::vector<ScriptCase> cases;
  std::string path = std::string(GORBLY_FIXTURES) + "/" + folder + "/" + fileName;
  std::ifstream in(path);
  if (!in) {
    // Scripts are loaded while tests are being registered, where no test can fail yet. A made-up
    // case carries the problem forward: Step does not know its one command, so the test fails and
    // shows the path.
    cases.push_back({path, 0, "missing script", {{0, {"unknown-script-file"}}}});
    return cases;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> words = SplitWords(line);
    // Blank lines and pure comment lines give no words, but they have been counted, so reported
    // line numbers match the file.
    if (words.empty()) continue;
    if (words[0] == "case") {
      // Taken from the raw line and not from the words, so the spacing inside the name is kept.
      std::string name = line.substr(line.find("case") + 4);
      name = name.substr(name.find_first_not_of(" \t"));
      cases.push_back({path, number, name, {}});
    } else if (!cases.empty()) {
      // Commands ahead of the first case line have no case to join and are dropped.
      cases.back().Lines.push_back({number, words});
    }
  }
  return cases;
}

void ResetTerminal() {
  platform::ConsoleInit(platform::ConsoleMode::Headless);
  // Equal head and tail mean an empty ring buffer, so keys a previous test left unread are gone.
  platform::Bios.KbdHead = platform::Bios.KbdTail;
  // Assigning an empty value brings back the default of each member, so a half-read code or a
  // changed insert mode does not reach the next test.
  term::Output = {};
  term::Controls = {};
  term::LineEdit = {};
  door::Input = {};
  door::Door.PendingKeys.clear();
  door::TimeLimit = {};
  door::SetTimeLeft(3600);
  dropfile::Caller.LocalMode = false;
  dropfile::Caller.Emulation = 1;
  Recorder = {};
  serial::Serial.DecodedChar = -1;
  serial::Charset = {};
  serial::SetComBackend(&kRecordingBackend);
  door::LinkCore();
  // The call set-up leaves both sides light grey.
  platform::ConTextAttr(0x07);
  // Has to come after Controls is cleared above, which would wipe it. With both sides at the same
  // attribute, a case starts with no colour change owed to the caller.
  term::Controls.LastRemoteAttr = 0x07;
}

void RunCase(const ScriptCase& c) { Run(c); }

std::string AllWrites() {
  return Recorder.Sent;
}

std::string ScreenText(int x, int y, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    int cx = x + static_cast<int>(i);
    // Stops at the first cell outside the screen, so the result can be shorter than n. With 80
    // columns, x = 79 and n = 5 give two characters.
    if (cx < 1 || cx > platform::Console.Cols || y < 1 || y > platform::Console.Rows) break;
    s += static_cast<char>(platform::Console.Cells[((y - 1) * platform::Console.Cols + (cx - 1)) * 2]);
  }
  return s;
}

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.Name << " (" << c.File << ":" << c.Line << ")"; }

std::string CaseTestName(const std::string& name) {
  std::string s;
  bool up = true;
  // Letters and digits are kept, and a letter right after anything else is raised: "a clear
  // screen" becomes AClearScreen. Names that differ only in punctuation or spacing end up the
  // same, and gtest wants them unique within a suite.
  for (unsigned char c : name) {
    if (std::isalnum(c)) {
      s += static_cast<char>(up ? std::toupper(c) : c);
      up = false;
    } else {
      up = true;
    }
  }
  return s.empty() ? "Unnamed" : s;
}

}  // namespace termtest
