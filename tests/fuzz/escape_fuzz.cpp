// Fuzz target: the escape-sequence decoder, with the caller's rules, the sysop's, and the
// sysop's with key strings of a terminal's own. The input is pairs of a time step and a byte.
// No event is invented or malformed: a Byte event holds one byte, a Sequence or a Cut begins
// with its ESC (or NUL), a sequence the grammar read holds no control byte after its ESC, no
// event holds more bytes than came in; without key strings and NUL keys every control byte
// and every byte from 7Fh up (but ESC) comes out as a Byte event of its own, in order; once
// its time is over nothing is left begun; and the sysop's keys made of the same bytes are PC
// keystrokes a PC keyboard gives.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/console_keys.h"
#include "platform/escape_decoder.h"

namespace {

struct Seen {
  std::vector<platform::EscapeEvent> Events;
  const platform::EscapeRules* Rules = nullptr;
};

void Take(void* context, const platform::EscapeEvent& e) {
  Seen& seen = *static_cast<Seen*>(context);
  if (e.Length == 0 || e.Length > platform::kEscapeSequenceMax) __builtin_trap();
  if (e.Kind == platform::EscapeEventKind::Byte && e.Length != 1) __builtin_trap();
  if (e.Kind != platform::EscapeEventKind::Byte) {
    const bool nul = e.Bytes[0] == 0x00 && seen.Rules->NulStartsKey;
    if ((e.Bytes[0] != 0x1B && !nul) || e.Length < 2) __builtin_trap();
    const bool known = platform::EscapeKnownIndex(*seen.Rules, e.Bytes, e.Length) >= 0;
    if (e.Kind == platform::EscapeEventKind::Sequence && !nul && !known)
      for (size_t i = 1; i < e.Length; ++i)
        if (e.Bytes[i] < 0x20 || e.Bytes[i] > 0x7E) __builtin_trap();
  }
  seen.Events.push_back(e);
}

bool MustPass(uint8_t b) { return b != 0x1B && (b < 0x20 || b >= 0x7F); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  platform::EscapeDecoder d;
  platform::ConsoleKeyDecoder console;
  if (mode == 0) d.Rules = platform::EscapeRules{.EscapeWaitMs = 50, .SequenceWaitMs = 250, .NulStartsKey = true};
  if (mode >= 1) d.Rules = console.Escape.Rules;
  if (mode == 2) {
    // Key strings of real terminals that the grammar alone does not read: the vt52's, the
    // Linux console's Shift-Tab and the Mach console's Delete.
    for (const char* key : {"\x1b?t", "\x1b?u", "\x1b\t", "\x1b[9", "\x1b" "A", "\x1bOP"})
      platform::ConsoleKeysAddKnown(console, key, platform::PcScan::F5);
    d.Rules = console.Escape.Rules;
  }
  Seen seen;
  seen.Rules = &d.Rules;
  const platform::EscapeSink sink{Take, &seen};
  std::deque<uint16_t> keys;
  std::vector<uint8_t> mustPass;
  int64_t now = 0;
  size_t fed = 0;
  for (size_t i = 1; i + 1 < size; i += 2) {
    now += data[i];
    platform::EscapePoll(d, now, sink);
    platform::EscapeFeed(d, data[i + 1], now, sink);
    platform::ConsoleKeysPoll(console, now, keys);
    platform::ConsoleKeysFeed(console, data[i + 1], now, keys);
    if (MustPass(data[i + 1])) mustPass.push_back(data[i + 1]);
    ++fed;
    if ((platform::EscapeDeadline(d) >= 0) != (d.Phase != platform::EscapePhase::Ground)) __builtin_trap();
  }
  now += 1000;
  platform::EscapePoll(d, now, sink);
  platform::ConsoleKeysPoll(console, now, keys);
  if (d.Phase != platform::EscapePhase::Ground || platform::ConsoleKeysDeadline(console) >= 0) __builtin_trap();

  size_t out = 0;
  std::vector<uint8_t> passed;
  for (const platform::EscapeEvent& e : seen.Events) {
    out += e.Length;
    if (e.Kind == platform::EscapeEventKind::Byte && MustPass(e.Bytes[0])) passed.push_back(e.Bytes[0]);
  }
  if (out > fed) __builtin_trap();
  if (mode == 1 && passed != mustPass) __builtin_trap();
  for (uint16_t key : keys) {
    const uint8_t ch = key & 0xFF, scan = key >> 8;
    // An extended key has a scan code the console knows; a character never has one above 58h.
    if (ch == 0 && scan != 0x03 && !((scan >= 0x3B && scan <= 0x53) || scan == 0x85 || scan == 0x86 || scan == 0x0F))
      __builtin_trap();
    if (ch != 0 && scan > 0x58) __builtin_trap();
  }
  if (keys.size() > fed) __builtin_trap();
  return 0;
}
