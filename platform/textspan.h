// Finding the control bytes in a text, for the loops that draw and send text in runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

// Length of the start of data[0, n) that holds no control byte (below 20h). Text is looked
// at eight bytes at a time: (w - 2020...h) & ~w & 8080...h is not 0 exactly when a byte of
// w is below 20h. No borrow reaches the first such byte, so its high bit is the lowest one
// set: on a little-endian machine that bit tells where the byte is.
inline size_t TextSpan(const uint8_t* data, size_t n) {
  constexpr uint64_t kSpaces = 0x2020202020202020ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, data + i, 8);
    const uint64_t controls = (w - kSpaces) & ~w & kHighBits;
    if (controls == 0) continue;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return i + static_cast<size_t>(__builtin_ctzll(controls)) / 8;
#else
    break;
#endif
  }
  while (i < n && data[i] >= 0x20) ++i;
  return i;
}

}  // namespace platform
