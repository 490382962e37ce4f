#include "platform/telnet.h"

namespace platform {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

// The byte after an IAC: a data FFh, the start of a negotiation or subnegotiation, or a
// two-byte command (NOP, AYT, IP, GA, ...), which is dropped. Returns whether b is data.
bool AfterIac(TelnetReceiver& rx, uint8_t b) {
  switch (b) {
    case kTelnetIac:
      rx.Phase = TelnetPhase::Data;
      return true;
    case kTelnetWill:
    case kTelnetWont:
    case kTelnetDo:
    case kTelnetDont:
      rx.Phase = TelnetPhase::Option;
      return false;
    case kTelnetSb:
      rx.Phase = TelnetPhase::Sub;
      return false;
    default:
      rx.Phase = TelnetPhase::Data;
      return false;
  }
}

}  // namespace

// Runs the receiving state machine over the bytes, keeping only data.
size_t TelnetReceive(TelnetReceiver& rx, uint8_t* data, size_t n) {
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    bool isData = false;
    switch (rx.Phase) {
      case TelnetPhase::Data:
        if (b == kTelnetIac) {
          rx.Phase = TelnetPhase::Command;
        } else if (rx.AfterCr && (b == kLf || b == kNul)) {
          // The second half of a telnet line end: the CR before it stands for both.
          rx.AfterCr = false;
        } else {
          isData = true;
        }
        break;
      case TelnetPhase::Command:
        isData = AfterIac(rx, b);
        break;
      case TelnetPhase::Option:
        rx.Phase = TelnetPhase::Data;
        break;
      case TelnetPhase::Sub:
        if (b == kTelnetIac) rx.Phase = TelnetPhase::SubCommand;
        break;
      case TelnetPhase::SubCommand:
        if (b == kTelnetSe) {
          rx.Phase = TelnetPhase::Data;
        } else if (b == kTelnetIac) {
          rx.Phase = TelnetPhase::Sub;  // a doubled FFh inside the subnegotiation's data
        } else {
          // A subnegotiation cut short by another command: it ends here and the command
          // is taken as it stands, so a broken one cannot swallow the rest of the call.
          isData = AfterIac(rx, b);
        }
        break;
    }
    if (isData) {
      data[kept++] = b;
      rx.AfterCr = b == kCr;
    }
  }
  return kept;
}

}  // namespace platform
