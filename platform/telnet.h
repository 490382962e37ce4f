// The telnet protocol on a caller's socket: commands and option negotiations taken out of
// what the caller sends, and the data byte FFh doubled in what the door sends.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint8_t kTelnetIac = 0xFF;   // interpret as command
constexpr uint8_t kTelnetDont = 0xFE;
constexpr uint8_t kTelnetDo = 0xFD;
constexpr uint8_t kTelnetWont = 0xFC;
constexpr uint8_t kTelnetWill = 0xFB;
constexpr uint8_t kTelnetSb = 0xFA;    // subnegotiation begins
constexpr uint8_t kTelnetSe = 0xF0;    // subnegotiation ends

enum class TelnetPhase : uint8_t {
  Data,        // ordinary data
  Command,     // after IAC
  Option,      // after IAC WILL, WONT, DO or DONT: the option byte comes next
  Sub,         // inside IAC SB ... IAC SE
  SubCommand,  // after an IAC inside a subnegotiation
};

// Where the receiving side stands; kept across reads, so a command split over two reads
// is still taken out whole.
struct TelnetReceiver {
  TelnetPhase Phase = TelnetPhase::Data;
  bool AfterCr = false;  // the last data byte was a CR: a LF or NUL right after it belongs to it
};

// Takes the telnet protocol out of n received bytes, in place: the data bytes are moved to
// the front and their count is returned. CR LF and CR NUL become CR, IAC IAC a data FFh.
size_t TelnetReceive(TelnetReceiver& rx, uint8_t* data, size_t n);

// How many bytes one data byte takes on the wire (FFh goes out doubled).
inline size_t TelnetWireSize(uint8_t ch) { return ch == kTelnetIac ? 2 : 1; }

}  // namespace platform
