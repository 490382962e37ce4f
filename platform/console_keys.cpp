#include "platform/console_keys.h"

#include <cstring>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr uint8_t kEsc = 0x1B;

// What the decoder's sink needs: where the keys go and the time of the byte.
struct KeyOutput {
  ConsoleKeyDecoder* Decoder;
  std::deque<uint16_t>* Keys;
  int64_t NowMs;
};

// PC scan code of an ordinary character on a US keyboard, 0 when it has none.
uint8_t AsciiScan(uint8_t c) {
  static const char* const kRows[2][4] = {{"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"},
                                          {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "ZXCVBNM<>?"}};
  static const uint8_t kFirst[4] = {0x02, 0x10, 0x1E, 0x2C};
  switch (c) {
    case 0x08: return 0x0E;
    case 0x09: return 0x0F;
    case 0x0D: return 0x1C;
    case 0x1B: return 0x01;
    case 0x1C: return 0x2B;
    case 0x1D: return 0x1B;
    case 0x1E: return 0x07;
    case 0x1F: return 0x0C;
    case ' ': return 0x39;
    case '\\':
    case '|': return 0x2B;
    default: break;
  }
  if (c >= 0x01 && c <= 0x1A) c = static_cast<uint8_t>('a' + c - 1);  // Ctrl and a letter
  for (const auto& shift : kRows)
    for (int r = 0; r < 4; ++r)
      if (const char* p = std::strchr(shift[r], c); p != nullptr && c != 0)
        return static_cast<uint8_t>(kFirst[r] + (p - shift[r]));
  return 0;
}

void QueueKey(std::deque<uint16_t>& keys, uint8_t ch, uint8_t scan) {
  keys.push_back(static_cast<uint16_t>(ch | (scan << 8)));
}

// Queues a 7-bit byte as the PC key it stands for.
void QueueAscii(std::deque<uint16_t>& keys, uint8_t c) {
  if (c == 0x7F || c == 0x08) {
    QueueKey(keys, 0x08, 0x0E);
  } else if (c == 0x00) {
    QueueKey(keys, 0x00, 0x03);  // Ctrl-@ as the PC gives it
  } else {
    QueueKey(keys, c, AsciiScan(c));
  }
}

// The key of a "number ~" sequence (vt220, xterm, rxvt, Linux console).
bool TildeKey(int n, PcScan& scan) {
  switch (n) {
    case 1: case 7: scan = PcScan::Home; return true;
    case 2: scan = PcScan::Ins; return true;
    case 3: scan = PcScan::Del; return true;
    case 4: case 8: scan = PcScan::End; return true;
    case 5: scan = PcScan::PgUp; return true;
    case 6: scan = PcScan::PgDn; return true;
    case 11: case 12: case 13: case 14: case 15:
      scan = static_cast<PcScan>(static_cast<int>(PcScan::F1) + n - 11);
      return true;
    case 17: case 18: case 19: case 20: case 21:
      scan = static_cast<PcScan>(static_cast<int>(PcScan::F6) + n - 17);
      return true;
    case 23: scan = PcScan::F11; return true;
    case 24: scan = PcScan::F12; return true;
    default: return false;
  }
}

// The key of a final letter after ESC [ or ESC O (modifiers ignored).
bool LetterKey(uint8_t f, PcScan& scan) {
  switch (f) {
    case 'A': case 'a': scan = PcScan::Up; return true;
    case 'B': case 'b': scan = PcScan::Down; return true;
    case 'C': case 'c': scan = PcScan::Right; return true;
    case 'D': case 'd': scan = PcScan::Left; return true;
    case 'H': scan = PcScan::Home; return true;
    case 'F': scan = PcScan::End; return true;
    case 'P': scan = PcScan::F1; return true;
    case 'Q': scan = PcScan::F2; return true;
    case 'R': scan = PcScan::F3; return true;
    case 'S': scan = PcScan::F4; return true;
    case 'Z': scan = PcScan::BackTab; return true;
    default: return false;
  }
}

// The key a whole sequence stands for: an extended key (ch 0), an ordinary character (the
// keypad in application mode) or none, when the sequence is dropped.
bool SequenceKey(const uint8_t* s, size_t n, uint8_t& ch, PcScan& scan) {
  ch = 0;
  // ESC and one byte: Alt and a key, which nothing here binds.
  if (n < 3) return false;
  if (s[1] == '[' && s[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (n != 4 || s[3] < 'A' || s[3] > 'E') return false;
    scan = static_cast<PcScan>(static_cast<int>(PcScan::F1) + s[3] - 'A');
    return true;
  }
  const uint8_t last = s[n - 1];
  bool plain = true;  // only digits and ';' before the final byte
  int first = 0;
  bool inFirst = true;
  for (size_t i = 2; i + 1 < n; ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      if (inFirst && first < 1000) first = first * 10 + (s[i] - '0');
    } else if (s[i] == ';') {
      inFirst = false;
    } else {
      plain = false;
    }
  }
  if (!plain) return false;
  if (s[1] == '[') {
    if (last == '~' || last == '^' || last == '$' || last == '@') return TildeKey(first, scan);
    return LetterKey(last, scan);
  }
  // ESC O: function and cursor keys, and the keypad in application mode.
  if (LetterKey(last, scan) && last != 'Z') return true;
  static const char kKeypad[] = "*+,-./0123456789";  // ESC O j .. ESC O y
  if (last >= 'j' && last <= 'y') {
    ch = static_cast<uint8_t>(kKeypad[last - 'j']);
    return true;
  }
  if (last == 'M') ch = 0x0D;
  if (last == 'X') ch = '=';
  return ch != 0;
}

// A byte outside any sequence: ASCII as its PC key, UTF-8 as its code page 437 character.
void TakeByte(KeyOutput& out, uint8_t b) {
  uint32_t cp = 0;
  if (!Utf8Feed(out.Decoder->Utf8, b, out.NowMs, cp)) return;
  if (cp < 0x80) {
    QueueAscii(*out.Keys, static_cast<uint8_t>(cp));
  } else if (const uint8_t ch = UnicodeToCp437(cp); ch != 0) {
    QueueKey(*out.Keys, ch, 0);
  }
}

void TakeEvent(void* context, const EscapeEvent& e) {
  KeyOutput& out = *static_cast<KeyOutput*>(context);
  ConsoleKeyDecoder& d = *out.Decoder;
  switch (e.Kind) {
    case EscapeEventKind::Byte:
      TakeByte(out, e.Bytes[0]);
      return;
    case EscapeEventKind::Sequence: {
      Utf8Cut(d.Utf8);  // a sequence cuts a character short
      const int known = EscapeKnownIndex(d.Escape.Rules, e.Bytes, e.Length);
      uint8_t ch = 0;
      PcScan scan = PcScan::F1;
      if (known >= 0)
        QueueKey(*out.Keys, 0, d.KnownScan[known]);
      else if (SequenceKey(e.Bytes, e.Length, ch, scan))
        ch != 0 ? QueueAscii(*out.Keys, ch) : QueueKey(*out.Keys, 0, static_cast<uint8_t>(scan));
      return;
    }
    case EscapeEventKind::Cut:
      // Left unfinished: the ESC is the Esc key and the bytes after it are ordinary keys.
      Utf8Cut(d.Utf8);
      QueueAscii(*out.Keys, kEsc);
      for (size_t i = 1; i < e.Length; ++i) TakeByte(out, e.Bytes[i]);
      return;
  }
}

}  // namespace

bool ConsoleKeysAddKnown(ConsoleKeyDecoder& d, const std::string& key, PcScan scan) {
  const size_t at = d.Escape.Rules.KnownCount;
  if (!EscapeAddKnown(d.Escape.Rules, key)) return false;
  d.KnownScan[at] = static_cast<uint8_t>(scan);
  return true;
}

void ConsoleKeysFeed(ConsoleKeyDecoder& d, uint8_t b, int64_t nowMs, std::deque<uint16_t>& keys) {
  KeyOutput out{&d, &keys, nowMs};
  EscapeFeed(d.Escape, b, nowMs, EscapeSink{TakeEvent, &out});
}

void ConsoleKeysPoll(ConsoleKeyDecoder& d, int64_t nowMs, std::deque<uint16_t>& keys) {
  KeyOutput out{&d, &keys, nowMs};
  EscapePoll(d.Escape, nowMs, EscapeSink{TakeEvent, &out});
  Utf8Poll(d.Utf8, nowMs);
}

int64_t ConsoleKeysDeadline(const ConsoleKeyDecoder& d) {
  const int64_t escape = EscapeDeadline(d.Escape), utf8 = Utf8Deadline(d.Utf8);
  if (escape < 0) return utf8;
  if (utf8 < 0) return escape;
  return escape < utf8 ? escape : utf8;
}

void ConsoleKeysReset(ConsoleKeyDecoder& d) {
  EscapeReset(d.Escape);
  Utf8Cut(d.Utf8);
}

}  // namespace platform
