// The one UTF-8 decoder of the program: the sysop's keys, a UTF-8 caller's line and a name the
// sysop types for the tools all go through it, so a malformed byte means the same everywhere.
// A state machine fed one byte at a time: a character split across two reads resumes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A terminal sends the bytes of one character together: a character begun this long before
// without its last byte is given up by Utf8Poll.
constexpr int64_t kUtf8WaitMs = 50;

enum class Utf8Phase : uint8_t {
  Ground,  // between characters
  Tail,    // a lead byte came: Missing continuation bytes still to come
};

struct Utf8Decoder {
  Utf8Phase Phase = Utf8Phase::Ground;
  uint8_t Missing = 0;     // continuation bytes the character begun still needs
  uint32_t Code = 0;       // its bits so far
  uint32_t Min = 0;        // the smallest code point its length may carry; below is overlong
  int64_t LastByteAt = 0;  // when its last byte came (monotonic milliseconds)
  uint32_t Dropped = 0;    // malformed pieces dropped so far: stray, overlong, out of range, cut short
};

// Takes one byte; true when it completes a character, which is then in codePoint. An ASCII
// byte is a character of its own and cuts short a character begun; C0h, C1h and F5h-FFh never
// start one; an overlong form, a surrogate or a code point beyond 10FFFFh is dropped whole.
bool Utf8Feed(Utf8Decoder& d, uint8_t b, int64_t nowMs, uint32_t& codePoint);
// Gives up a character begun kUtf8WaitMs or longer before now.
void Utf8Poll(Utf8Decoder& d, int64_t nowMs);
// When Utf8Poll gives up the character begun; -1 when none is.
int64_t Utf8Deadline(const Utf8Decoder& d);
// Drops a character begun (something else cut it short).
void Utf8Cut(Utf8Decoder& d);
// The code points of a whole text; false when it is not well-formed UTF-8 to its end.
bool Utf8DecodeText(const std::string& text, std::vector<uint32_t>& codePoints);

}  // namespace platform
