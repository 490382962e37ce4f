/*
 * Turns bytes into code points, with all progress kept in the caller's Utf8Decoder. Utf8Feed lets
 * Start open a character, gathers its continuation bytes and checks the value after the last one.
 * Utf8Poll and Utf8Deadline limit the wait for an unfinished character, while Utf8DecodeText runs
 * the same machine over a string with the time fixed at 0.
 */
#include "platform/utf8_decoder.h"

namespace platform {

namespace {

// Starts a character on a lead byte, or drops a byte that cannot start one.
bool Start(Utf8Decoder& d, uint8_t b, int64_t nowMs, uint32_t& codePoint) {
  if (b < 0x80) {
    codePoint = b;
    return true;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    d = {Utf8Phase::Tail, 1, b & 0x1Fu, 0x80, nowMs, d.Dropped};
  } else if (b >= 0xE0 && b <= 0xEF) {
    d = {Utf8Phase::Tail, 2, b & 0x0Fu, 0x800, nowMs, d.Dropped};
  } else if (b >= 0xF0 && b <= 0xF4) {
    d = {Utf8Phase::Tail, 3, b & 0x07u, 0x10000, nowMs, d.Dropped};
  } else {
    ++d.Dropped;  // a continuation byte without its lead, C0h, C1h, F5h-FFh
  }
  return false;
}

}  // namespace

bool Utf8Feed(Utf8Decoder& d, uint8_t b, int64_t nowMs, uint32_t& codePoint) {
  switch (d.Phase) {
    case Utf8Phase::Ground:
      return Start(d, b, nowMs, codePoint);
    case Utf8Phase::Tail: {
      if ((b & 0xC0) != 0x80) {
        // The byte that breaks a character off is tried as a start itself: C3h 41h counts one drop
        // and still yields 41h.
        Utf8Cut(d);
        return Start(d, b, nowMs, codePoint);
      }
      d.Code = d.Code << 6 | (b & 0x3Fu);
      d.LastByteAt = nowMs;
      if (--d.Missing > 0) return false;
      d.Phase = Utf8Phase::Ground;
      const uint32_t code = d.Code;
      // E0h 80h AFh gathers 2Fh, below the 800h its three bytes require, and is dropped as
      // overlong.
      if (code < d.Min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++d.Dropped;
        return false;
      }
      codePoint = code;
      return true;
    }
  }
  return false;
}

void Utf8Poll(Utf8Decoder& d, int64_t nowMs) {
  if (d.Phase == Utf8Phase::Tail && nowMs - d.LastByteAt >= kUtf8WaitMs) Utf8Cut(d);
}

int64_t Utf8Deadline(const Utf8Decoder& d) {
  return d.Phase == Utf8Phase::Tail ? d.LastByteAt + kUtf8WaitMs : -1;
}

void Utf8Cut(Utf8Decoder& d) {
  if (d.Phase == Utf8Phase::Ground) return;
  d = {Utf8Phase::Ground, 0, 0, 0, d.LastByteAt, d.Dropped + 1};
}

bool Utf8DecodeText(const std::string& text, std::vector<uint32_t>& codePoints) {
  codePoints.clear();
  Utf8Decoder d;
  for (char c : text) {
    uint32_t cp = 0;
    if (Utf8Feed(d, static_cast<uint8_t>(c), 0, cp)) codePoints.push_back(cp);
  }
  // A text that ends inside a character has not counted it as dropped, so the phase is checked
  // too.
  return d.Dropped == 0 && d.Phase == Utf8Phase::Ground;
}

}  // namespace platform
