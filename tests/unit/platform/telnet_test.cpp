// The telnet receiver as a table of byte streams in and the keys that come out, each stream
// also fed cut at every position and byte by byte.
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::TelnetPhase;
using platform::TelnetReceiver;

// Bytes from a literal that may hold NULs.
template <size_t N>
std::string B(const char (&s)[N]) {
  // N counts the literal's closing zero, so N - 1 drops that one and keeps the NULs inside:
  // B("a\r\x00" "b") is four bytes, where a string built from the bare pointer would stop after
  // the CR.
  return std::string(s, N - 1);
}

// Runs the receiver over the stream cut into the given pieces; the data that comes out.
std::string Receive(TelnetReceiver& rx, const std::vector<std::string>& pieces) {
  // The receiver comes in by reference and is never reset here, so a command or a CR left open by
  // one piece is finished by the next.
  std::string out;
  for (const std::string& piece : pieces) {
    // TelnetReceive works in place: the bytes it keeps are moved to the front of the buffer and
    // their number is returned. Each piece therefore gets a writable copy, and only the first kept
    // bytes of it count as keys.
    std::vector<uint8_t> buf(piece.begin(), piece.end());
    size_t kept = platform::TelnetReceive(rx, buf.data(), buf.size());
    // Taking commands out can only shorten a piece. This is an EXPECT because the ASSERT macros
    // return without a value, which a function returning a string does not allow.
    EXPECT_LE(kept, buf.size());
    out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  return out;
}

struct StreamCase {
  const char* name;
  std::string in;
  std::string keys;
  // A stream that ends between commands leaves the receiver in Data, so only the rows that stop
  // inside a command name another phase.
  TelnetPhase endPhase = TelnetPhase::Data;
};

// The table is built on the first call and shared by the whole-stream test and the split test, so
// a new row is run through both.
const std::vector<StreamCase>& Cases() {
  // A hex escape takes in as many hex digits as follow it, so a literal is broken before a letter
  // such as b: "\xFF" "b" is two bytes, while "\xFFb" would be one escape too large for a char.
  // "\x01y" needs no break, as y is no hex digit.
  static const std::vector<StreamCase> cases = {
      {"plain text passes", "hello 123", "hello 123"},
      {"IAC IAC is a data FFh", B("a\xFF\xFF" "b"), B("a\xFF" "b")},
      {"two data FFh in a row", B("\xFF\xFF\xFF\xFF"), B("\xFF\xFF")},
      {"IAC WILL ECHO", B("x\xFF\xFB\x01y"), "xy"},
      {"IAC WONT ECHO", B("x\xFF\xFC\x01y"), "xy"},
      {"IAC DO SUPPRESS-GO-AHEAD", B("x\xFF\xFD\x03y"), "xy"},
      {"IAC DONT LINEMODE", B("x\xFF\xFE\x22y"), "xy"},
      {"a negotiation of option FFh", B("x\xFF\xFB\xFFy"), "xy"},
      {"the burst a telnet client sends on connecting",
       B("\xFF\xFD\x03\xFF\xFB\x18\xFF\xFB\x1F\xFF\xFB\x20\xFF\xFB\x21\xFF\xFB\x22\xFF\xFB\x27\xFF\xFD\x05"), ""},
      {"terminal type subnegotiation", B("\xFF\xFA\x18\x00" "xterm\xFF\xF0" "ok"), "ok"},
      {"window size subnegotiation with a doubled FFh inside",
       B("\xFF\xFA\x1F\x00\xFF\xFF\x00\x18\xFF\xF0" "k"), "k"},
      {"a subnegotiation holding keys and CR LF gives none of them", B("\xFF\xFA\x27\x00" "A\r\nB\x1BOP\xFF\xF0"), ""},
      {"NOP", B("a\xFF\xF1" "b"), "ab"},
      {"data mark", B("a\xFF\xF2" "b"), "ab"},
      {"break", B("a\xFF\xF3" "b"), "ab"},
      {"interrupt process", B("a\xFF\xF4" "b"), "ab"},
      {"abort output", B("a\xFF\xF5" "b"), "ab"},
      {"are you there", B("a\xFF\xF6" "b"), "ab"},
      {"erase character", B("a\xFF\xF7" "b"), "ab"},
      {"erase line", B("a\xFF\xF8" "b"), "ab"},
      {"go ahead", B("a\xFF\xF9" "b"), "ab"},
      {"a stray subnegotiation end", B("a\xFF\xF0" "b"), "ab"},
      {"IAC before an ordinary byte drops both", B("a\xFF" "Qb"), "ab"},
      {"a subnegotiation cut short by a negotiation", B("\xFF\xFA\x18\xFF\xFB\x01" "a"), "a"},
      {"a subnegotiation cut short by a two-byte command", B("\xFF\xFA\x18\xFF\xF1" "b"), "b"},
      {"a subnegotiation cut short by another subnegotiation", B("\xFF\xFA\x18\xFF\xFA\x1F\x01\xFF\xF0" "c"), "c"},
      {"CR LF is CR", "a\r\nb", "a\rb"},
      {"CR NUL is CR", B("a\r\x00" "b"), "a\rb"},
      {"CR CR LF is two CRs", "\r\r\n", "\r\r"},
      {"CR LF LF keeps the second LF", "\r\n\n", "\r\n"},
      {"a lone LF passes", "a\nb", "a\nb"},
      {"a lone CR at the end passes", "a\r", "a\r"},
      {"a NUL not after a CR passes (the PC form of F1)", B("\x00\x3B\x00\x3C\x00\x3D\x00\x3E"),
       B("\x00\x3B\x00\x3C\x00\x3D\x00\x3E")},
      {"a negotiation between CR and LF leaves the pair whole", B("\r\xFF\xFB\x01\n"), "\r"},
      {"CR then a data FFh", B("\r\xFF\xFF\n"), B("\r\xFF\n")},
      {"function keys of a VT terminal pass unchanged", "\x1BOP\x1BOQ\x1BOR\x1BOS\x1B[11~\x1B[14~",
       "\x1BOP\x1BOQ\x1BOR\x1BOS\x1B[11~\x1B[14~"},
      {"cp437 bytes below FFh pass", B("\x80\xE1\xFE\xFD\xFB\xFA\xF0"), B("\x80\xE1\xFE\xFD\xFB\xFA\xF0")},
      {"a stream ending in IAC waits for the command", B("a\xFF"), "a", TelnetPhase::Command},
      {"a stream ending in IAC WILL waits for the option", B("a\xFF\xFB"), "a", TelnetPhase::Option},
      {"a stream ending inside a subnegotiation", B("a\xFF\xFA\x18" "xt"), "a", TelnetPhase::Sub},
      {"a stream ending on IAC inside a subnegotiation", B("a\xFF\xFA\x18\xFF"), "a", TelnetPhase::SubCommand},
  };
  return cases;
}

TEST(TelnetReceive, StreamsInKeysOut) {
  for (const StreamCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A new receiver for each row, since the last rows end inside a command and would swallow the
    // start of the next stream.
    TelnetReceiver rx;
    EXPECT_EQ(Receive(rx, {c.in}), c.keys);
    // The keys alone cannot tell a dropped IAC from a waiting one: "a" and FFh gives "a" either
    // way, and only the phase Command shows that the next byte is still to be taken as a command.
    EXPECT_EQ(rx.Phase, c.endPhase);
  }
}

TEST(TelnetReceive, ACommandSplitAcrossReadsIsTakenOutWhole) {
  for (const StreamCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The cut runs from 0 to the full size, so the first and last rounds also feed an empty piece.
    // For "\r\n" the cut at 1 puts the CR and the LF in separate reads, and the answer must still
    // be a single CR.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(cut);
      TelnetReceiver rx;
      EXPECT_EQ(Receive(rx, {c.in.substr(0, cut), c.in.substr(cut)}), c.keys);
    }
    // One byte per read makes every step of a command cross a call, which a single cut cannot do
    // for commands of three bytes or more.
    std::vector<std::string> bytes;
    for (char ch : c.in) bytes.emplace_back(1, ch);
    TelnetReceiver rx;
    EXPECT_EQ(Receive(rx, bytes), c.keys);
    EXPECT_EQ(rx.Phase, c.endPhase);
  }
}

TEST(TelnetReceive, StateCarriesOverToTheNextRead) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string keys;
  };
  // A remembered CR does not show in Phase, which is Data after a lone CR. It has to outlast even
  // a read that yields no keys: CR, then FF FD 01, then LF gives just the CR.
  const Case cases[] = {
      {"CR at the end of one read, LF at the start of the next", {"y\r", "\nn"}, "y\rn"},
      {"CR at the end of one read, NUL at the start of the next", {"y\r", B("\x00" "n")}, "y\rn"},
      {"CR, then a read of negotiations only, then LF", {"\r", B("\xFF\xFD\x01"), "\n"}, "\r"},
      {"IAC at the end, IAC at the start", {B("\xFF"), B("\xFF")}, B("\xFF")},
      {"a subnegotiation over three reads", {B("\xFF\xFA"), "\x18" "abc", B("\xFF\xF0" "d")}, "d"},
      {"a data byte after a finished command", {B("\xFF\xFB"), "\x03", "z"}, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetReceiver rx;
    EXPECT_EQ(Receive(rx, c.pieces), c.keys);
  }
}

TEST(TelnetReceive, EmptyReadChangesNothing) {
  TelnetReceiver rx;
  // The phase is set by hand to one in mid-command, because a fresh receiver is already in Data
  // and an unwanted reset would go unnoticed.
  rx.Phase = TelnetPhase::Option;
  EXPECT_EQ(platform::TelnetReceive(rx, nullptr, 0), 0u);
  EXPECT_EQ(rx.Phase, TelnetPhase::Option);
}

TEST(TelnetWireSize, OnlyFFhIsDoubled) {
  // The counter is an int: a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(platform::TelnetWireSize(static_cast<uint8_t>(b)), b == 0xFF ? 2u : 1u);
  }
}

}  // namespace
