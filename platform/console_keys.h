// The sysop's keys: the bytes the sysop's terminal sends, decoded into PC keystrokes
// (character | scan code << 8) through the escape-sequence and UTF-8 decoders. Pure: bytes
// and their times in, keystrokes out; the terminal itself is console_tty's.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/escape_decoder.h"
#include "platform/utf8_decoder.h"

namespace platform {

// Longest wait for the rest of an escape sequence before a lone ESC counts as the Esc key;
// the sysop's terminal is near, so the same holds between the bytes of a sequence begun.
constexpr int64_t kConsoleEscDelayMs = 50;

enum class PcScan : uint8_t {
  F1 = 0x3B, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  F11 = 0x85, F12 = 0x86,
  Up = 0x48, Down = 0x50, Left = 0x4B, Right = 0x4D,
  Home = 0x47, End = 0x4F, Ins = 0x52, Del = 0x53, PgUp = 0x49, PgDn = 0x51,
  BackTab = 0x0F,
};

struct ConsoleKeyDecoder {
  EscapeDecoder Escape{.Rules = {.EscapeWaitMs = kConsoleEscDelayMs, .SequenceWaitMs = kConsoleEscDelayMs}};
  Utf8Decoder Utf8;
  uint8_t KnownScan[kEscapeKnownMax] = {};  // the scan code of each of Escape's known key strings
};

// Names a key string of the terminal's (from its ESC on) as the extended key scan; false when
// it does not fit the table.
bool ConsoleKeysAddKnown(ConsoleKeyDecoder& d, const std::string& key, PcScan scan);
// Decodes one byte that came at nowMs; whole keys are added to keys.
void ConsoleKeysFeed(ConsoleKeyDecoder& d, uint8_t b, int64_t nowMs, std::deque<uint16_t>& keys);
// Settles what has waited too long at nowMs: a lone ESC is the Esc key, a sequence cut short
// is the Esc key and its bytes as ordinary keys, a character cut short is dropped.
void ConsoleKeysPoll(ConsoleKeyDecoder& d, int64_t nowMs, std::deque<uint16_t>& keys);
// When ConsoleKeysPoll settles the key begun; -1 when none is.
int64_t ConsoleKeysDeadline(const ConsoleKeyDecoder& d);
// Forgets a key begun; the terminal's key strings stay.
void ConsoleKeysReset(ConsoleKeyDecoder& d);

}  // namespace platform
