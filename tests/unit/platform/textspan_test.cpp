#include "platform/textspan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The span ends at the first control byte wherever it falls in the eight-byte words, whatever
// the bytes around it (high bytes, DEL, blanks, more controls after it), and at the end.
TEST(TextSpan, EndsAtTheFirstControlByteOrTheEnd) {
  const std::string text = std::string("Hi \x7F\xDB\xFF\x80 ab", 10) + "cdefghijklmnopqrstuvwxyz 0123456789";
  const uint8_t controls[] = {0x00, 0x01, 0x08, 0x0C, 0x16, 0x1F};
  for (uint8_t control : controls) {
    for (size_t at = 0; at <= text.size(); ++at) {
      SCOPED_TRACE("control " + std::to_string(control) + " at " + std::to_string(at));
      std::string with = text;
      if (at < with.size()) {
        with[at] = static_cast<char>(control);
        // A second control byte right behind the first must not move the answer.
        if (at + 1 < with.size()) with[at + 1] = '\x1B';
      }
      const auto* data = reinterpret_cast<const uint8_t*>(with.data());
      EXPECT_EQ(platform::TextSpan(data, with.size()), at);
      // A length that ends before the control byte ends the span there.
      EXPECT_EQ(platform::TextSpan(data, at / 2), at / 2);
    }
  }
}

}  // namespace
