// Runs the key decoders' scripts, tests/fixtures/keys/*.test: the bytes a terminal sends, each
// push at the script's own clock, and the exact keys that must come of them. One file per
// reader: caller.test (the caller's keys as the game reads them), console.test (the sysop's
// keys as PC keystrokes), utf8.test (code points).
//
//   push <bytes>             bytes arriving now, fed one at a time (a later push is a later read)
//   wait MS                  the clock moves on MS milliseconds; nothing is settled by itself
//   poll                     the reader settles what has waited too long, as an empty read does
//   keys [K | K ...]         exactly the keys made since the last check, in order ("keys" alone: none)
//   begun no | at MS         whether a key is begun, and when it is settled (ms from the start)
//   terminal-key <bytes> NAME   console: a key string the terminal's description names
//   dropped N                utf8: malformed pieces dropped so far
// A caller's key is a byte list (DoorReadKey's byte and the rest); a console key is an
// extended key's name (Up, F1, ...) or a character and its scan code, "a"/1E; a code point is
// U+XXXX. At the end of a case every key must have been checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "door/core/input.h"
#include "platform/console_keys.h"
#include "platform/utf8_decoder.h"
#include "tests/unit/term/term_script.h"

namespace {

using termtest::ScriptCase;
using termtest::ScriptLine;

struct NamedScan {
  const char* Name;
  uint8_t Ch, Scan;
};
constexpr NamedScan kConsoleKeys[] = {
    {"F1", 0, 0x3B},    {"F2", 0, 0x3C},   {"F3", 0, 0x3D},  {"F4", 0, 0x3E},   {"F5", 0, 0x3F},   {"F6", 0, 0x40},
    {"F7", 0, 0x41},    {"F8", 0, 0x42},   {"F9", 0, 0x43},  {"F10", 0, 0x44},  {"F11", 0, 0x85},  {"F12", 0, 0x86},
    {"Up", 0, 0x48},    {"Down", 0, 0x50}, {"Left", 0, 0x4B}, {"Right", 0, 0x4D}, {"Home", 0, 0x47}, {"End", 0, 0x4F},
    {"Ins", 0, 0x52},   {"Del", 0, 0x53},  {"PgUp", 0, 0x49}, {"PgDn", 0, 0x51}, {"BackTab", 0, 0x0F},
    {"Esc", 0x1B, 0x01}, {"Enter", 0x0D, 0x1C}, {"Tab", 0x09, 0x0F}, {"Backspace", 0x08, 0x0E},
};

// One case being run: the readers, the script's clock and the keys not yet checked.
struct CaseRun {
  const ScriptCase* Case = nullptr;
  int Line = 0;
  int64_t Now = 1000;  // any start will do; times in the script count from it
  const int64_t Start = 1000;
  door::CallerKeyState Caller;
  platform::ConsoleKeyDecoder Console;
  platform::Utf8Decoder Utf8;
  std::deque<uint16_t> ConsoleKeys;
  std::vector<std::string> Made;  // every key made, as the script writes it
  size_t Checked = 0;
};

void Fail(const CaseRun& r, const std::string& what) {
  ADD_FAILURE_AT(r.Case->File.c_str(), r.Line) << r.Case->Name << ": " << what;
}

std::string Hex2(unsigned v) {
  static const char* kDigits = "0123456789ABCDEF";
  return std::string{kDigits[(v >> 4) & 15], kDigits[v & 15]};
}

// A byte list as the failure messages show it: printable ASCII as is, the rest as <XX>.
std::string Shown(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) s += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "<" + Hex2(c) + ">";
  return s;
}

std::string ConsoleKeyText(uint16_t key) {
  const auto ch = static_cast<uint8_t>(key & 0xFF), scan = static_cast<uint8_t>(key >> 8);
  for (const NamedScan& n : kConsoleKeys)
    if (n.Ch == ch && n.Scan == scan) return n.Name;
  return Shown(std::string(1, static_cast<char>(ch))) + "/" + Hex2(scan);
}

std::string CodePointText(uint32_t cp) {
  std::string s = "U+";
  for (int shift = cp > 0xFFFF ? 16 : 8; shift >= 0; shift -= 8) s += Hex2((cp >> shift) & 0xFF);
  return s;
}

// The keys the readers have made since the last look, in the script's words.
void Collect(CaseRun& r, const std::string& file) {
  if (file == "caller.test") {
    for (; !r.Caller.Keys.empty(); r.Caller.Keys.pop_front()) r.Made.push_back(Shown(r.Caller.Keys.front()));
  } else if (file == "console.test") {
    for (; !r.ConsoleKeys.empty(); r.ConsoleKeys.pop_front()) r.Made.push_back(ConsoleKeyText(r.ConsoleKeys.front()));
  }
}

void Feed(CaseRun& r, const std::string& file, uint8_t b) {
  if (file == "caller.test") {
    door::CallerKeysFeed(r.Caller, b, r.Now);
  } else if (file == "console.test") {
    platform::ConsoleKeysFeed(r.Console, b, r.Now, r.ConsoleKeys);
  } else {
    uint32_t cp = 0;
    if (platform::Utf8Feed(r.Utf8, b, r.Now, cp)) r.Made.push_back(CodePointText(cp));
  }
  Collect(r, file);
}

void Poll(CaseRun& r, const std::string& file) {
  if (file == "caller.test")
    door::CallerKeysPoll(r.Caller, r.Now);
  else if (file == "console.test")
    platform::ConsoleKeysPoll(r.Console, r.Now, r.ConsoleKeys);
  else
    platform::Utf8Poll(r.Utf8, r.Now);
  Collect(r, file);
}

int64_t Deadline(const CaseRun& r, const std::string& file) {
  if (file == "caller.test") return platform::EscapeDeadline(r.Caller.Decoder);
  if (file == "console.test") return platform::ConsoleKeysDeadline(r.Console);
  return platform::Utf8Deadline(r.Utf8);
}

// One expected key in the script's words, normalised as Collect writes keys.
bool WantedKey(const std::string& file, const std::vector<std::string>& words, std::string& out) {
  if (file == "utf8.test") {
    if (words.size() != 1 || words[0].rfind("U+", 0) != 0) return false;
    out = CodePointText(static_cast<uint32_t>(std::strtoul(words[0].c_str() + 2, nullptr, 16)));
    return true;
  }
  if (file == "console.test") {
    if (words.size() != 1) return false;
    for (const NamedScan& n : kConsoleKeys) {
      if (words[0] != n.Name) continue;
      out = n.Name;
      return true;
    }
    const size_t slash = words[0].rfind('/');
    std::string ch;
    if (slash == std::string::npos || !termtest::ParseBytes({words[0].substr(0, slash)}, 0, 1, ch) || ch.size() != 1)
      return false;
    uint16_t key = static_cast<uint16_t>(static_cast<uint8_t>(ch[0]) |
                                         std::strtoul(words[0].c_str() + slash + 1, nullptr, 16) << 8);
    out = ConsoleKeyText(key);
    return true;
  }
  std::string bytes;
  if (!termtest::ParseBytes(words, 0, words.size(), bytes) || bytes.empty()) return false;
  out = Shown(bytes);
  return true;
}

// "keys": exactly the keys since the last check.
void ExpectKeys(CaseRun& r, const std::string& file, const std::vector<std::string>& w) {
  std::vector<std::string> want;
  std::vector<std::string> words;
  for (size_t i = 1; i <= w.size(); ++i) {
    if (i < w.size() && w[i] != "|") {
      words.push_back(w[i]);
      continue;
    }
    if (words.empty()) continue;
    std::string key;
    if (!WantedKey(file, words, key)) Fail(r, "bad key in the script");
    want.push_back(key);
    words.clear();
  }
  const std::vector<std::string> got(r.Made.begin() + static_cast<std::ptrdiff_t>(r.Checked), r.Made.end());
  r.Checked = r.Made.size();
  if (got == want) return;
  std::string message = "keys: got";
  for (const std::string& k : got) message += " [" + k + "]";
  message += ", want";
  for (const std::string& k : want) message += " [" + k + "]";
  Fail(r, message);
}

void RunLine(CaseRun& r, const std::string& file, const ScriptLine& line) {
  const std::vector<std::string>& w = line.Words;
  r.Line = line.Number;
  const std::string& op = w[0];
  if (op == "push") {
    std::string bytes;
    if (!termtest::ParseBytes(w, 1, w.size(), bytes)) return Fail(r, "bad byte list");
    for (char c : bytes) Feed(r, file, static_cast<uint8_t>(c));
  } else if (op == "wait" && w.size() == 2) {
    r.Now += std::atoi(w[1].c_str());
  } else if (op == "poll") {
    Poll(r, file);
  } else if (op == "keys") {
    ExpectKeys(r, file, w);
  } else if (op == "begun" && w.size() >= 2) {
    const int64_t deadline = Deadline(r, file);
    const std::string got = deadline < 0 ? "no" : "at " + std::to_string(deadline - r.Start);
    const std::string want = w[1] == "no" ? "no" : w.size() == 3 ? "at " + w[2] : "?";
    if (got != want) Fail(r, "begun: got " + got + ", want " + want);
  } else if (op == "terminal-key" && w.size() >= 3 && file == "console.test") {
    std::string bytes;
    std::string name;
    if (!termtest::ParseBytes(w, 1, w.size() - 1, bytes) || !WantedKey(file, {w.back()}, name))
      return Fail(r, "bad terminal key");
    for (const NamedScan& n : kConsoleKeys)
      if (name == n.Name && n.Ch == 0) platform::ConsoleKeysAddKnown(r.Console, bytes, static_cast<platform::PcScan>(n.Scan));
  } else if (op == "dropped" && w.size() == 2 && file == "utf8.test") {
    if (r.Utf8.Dropped != static_cast<uint32_t>(std::atoi(w[1].c_str())))
      Fail(r, "dropped: got " + std::to_string(r.Utf8.Dropped) + ", want " + w[1]);
  } else {
    Fail(r, "unknown command " + op);
  }
}

struct KeysCase {
  std::string File;
  ScriptCase Case;
};

void PrintTo(const KeysCase& c, std::ostream* os) { termtest::PrintTo(c.Case, os); }

std::vector<KeysCase> LoadAll() {
  std::vector<KeysCase> all;
  for (const char* file : {"caller.test", "console.test", "utf8.test"})
    for (ScriptCase& c : termtest::LoadScriptFrom("keys", file)) all.push_back({file, std::move(c)});
  return all;
}

class KeysScript : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KeysScript, Case) {
  const KeysCase& c = GetParam();
  ASSERT_FALSE(c.Case.Lines.empty()) << c.Case.File << ": a case with nothing in it";
  CaseRun r;
  r.Case = &c.Case;
  for (const ScriptLine& line : c.Case.Lines) RunLine(r, c.File, line);
  if (r.Checked != r.Made.size()) Fail(r, "keys made and never checked: " + std::to_string(r.Made.size() - r.Checked));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysScript, ::testing::ValuesIn(LoadAll()), [](const auto& p) {
  return termtest::CaseTestName(p.param.File.substr(0, p.param.File.find('.')) + " " + p.param.Case.Name);
});

}  // namespace
