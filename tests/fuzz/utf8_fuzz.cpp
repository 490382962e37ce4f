// Fuzz target: the UTF-8 decoder against a reference written the other way round (the byte
// ranges of the Unicode standard's table of well-formed sequences). A text is decoded whole
// exactly when it is well-formed, and then its code points encode back to the same bytes; fed
// a byte at a time, any input gives only Unicode scalar values, every ASCII byte comes out as
// itself and in order, and every well-formed character of the input comes out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/utf8_decoder.h"

namespace {

// The length of the well-formed sequence at text[i], 0 when there is none.
size_t WellFormedAt(const std::string& text, size_t i) {
  const auto at = [&](size_t k) { return k < text.size() ? static_cast<uint8_t>(text[k]) : 0x100; };
  const unsigned b = at(i);
  const auto in = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
  if (b < 0x80) return 1;
  if (in(b, 0xC2, 0xDF)) return in(at(i + 1), 0x80, 0xBF) ? 2 : 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (b == 0xE0) lo = 0xA0;
  if (b == 0xED) hi = 0x9F;
  if (in(b, 0xE0, 0xEF)) return in(at(i + 1), lo, hi) && in(at(i + 2), 0x80, 0xBF) ? 3 : 0;
  if (b == 0xF0) lo = 0x90;
  if (b == 0xF4) hi = 0x8F;
  if (in(b, 0xF0, 0xF4))
    return in(at(i + 1), lo, hi) && in(at(i + 2), 0x80, 0xBF) && in(at(i + 3), 0x80, 0xBF) ? 4 : 0;
  return 0;
}

std::string Encode(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool wellFormed = true;
  std::vector<uint32_t> expected;  // the well-formed characters of the input, in order
  for (size_t i = 0; i < text.size();) {
    const size_t n = WellFormedAt(text, i);
    if (n == 0) {
      wellFormed = false;
      ++i;
      continue;
    }
    std::vector<uint32_t> one;
    platform::Utf8DecodeText(text.substr(i, n), one);
    if (one.size() != 1) __builtin_trap();
    expected.push_back(one[0]);
    i += n;
  }

  std::vector<uint32_t> whole;
  const bool ok = platform::Utf8DecodeText(text, whole);
  if (ok != wellFormed) __builtin_trap();
  if (ok) {
    std::string back;
    for (uint32_t cp : whole) back += Encode(cp);
    if (back != text) __builtin_trap();
  }

  platform::Utf8Decoder d;
  std::vector<uint32_t> streamed;
  std::string ascii, asciiOut;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80) ascii += static_cast<char>(data[i]);
    uint32_t cp = 0;
    if (!platform::Utf8Feed(d, data[i], static_cast<int64_t>(i), cp)) continue;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) __builtin_trap();
    if (cp < 0x80) asciiOut += static_cast<char>(cp);
    streamed.push_back(cp);
  }
  if (ascii != asciiOut) __builtin_trap();
  // The decoder may drop a malformed piece the reference reads a character out of (a lead cut
  // short before an ASCII byte is dropped by both), never the other way round.
  size_t k = 0;
  for (uint32_t cp : expected) {
    while (k < streamed.size() && streamed[k] != cp) ++k;
    if (k == streamed.size()) __builtin_trap();
    ++k;
  }
  if (streamed.size() != expected.size()) __builtin_trap();
  return 0;
}
