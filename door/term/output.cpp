#include "door/term/output.h"

#include <algorithm>

#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/term/controls.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "platform/textspan.h"

namespace term {

OutputState Output;

namespace {

using dropfile::Caller;

constexpr uint8_t kCtrlV = 0x16;
constexpr uint8_t kCtrlY = 0x19;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kFormFeed = 0x0C;

// Starts collecting a code with its first byte.
void BeginCode(OutputPhase phase, uint8_t first, int16_t expected) {
  Output.Phase = phase;
  Output.InSequence = true;
  Output.SequenceBuffer.assign(1, static_cast<char>(first));
  Output.BytesExpected = expected;
}

// Keeps one more byte of the code, as long as the buffer has room.
void Collect(uint8_t ch) {
  if (Output.SequenceBuffer.size() < kMaxSequence) Output.SequenceBuffer += static_cast<char>(ch);
}

// Moves on to the next part of the code being collected.
void NextPhase(OutputPhase phase, int16_t expected) {
  Output.Phase = phase;
  Output.BytesExpected = expected;
}

// Leaves any code: the interpreter is back outside, with nothing collected.
void EndCode() {
  Output.Phase = OutputPhase::Ground;
  Output.InSequence = false;
  Output.SequenceBuffer.clear();
  Output.BytesExpected = 0;
}

// A character after a colour change, with the codes of the new colour in the same write;
// out of line, so the far more common plain character costs no text built.
[[gnu::noinline]] void SendCharInColour(uint8_t ch) { serial::ComWrite(ColorSequence() + static_cast<char>(ch)); }

// Sends one character to the caller, with the colour codes first when the attribute changed.
void SendChar(uint8_t ch) {
  if (Caller.LocalMode) return;
  if (platform::Console.TextAttr == Controls.LastRemoteAttr) return serial::ComWriteChar(ch);
  SendCharInColour(ch);
}

// A character outside any code.
void Ground(uint8_t ch) {
  switch (ch) {
    case kFormFeed:
      DoorClearScreen();
      return;
    case kCtrlV:
      BeginCode(OutputPhase::Command, ch, 1);
      return;
    case kCtrlY:
      BeginCode(OutputPhase::RepeatChar, ch, 2);
      return;
    case kBell:
      if (Caller.LocalMode)
        platform::ConTone(1250, 100);
      else
        SendChar(ch);
      return;
    default:
      platform::ConWriteChar(ch);
      SendChar(ch);
      return;
  }
}

// The command byte after ^V: either the whole code or what its arguments are.
void Command(uint8_t ch) {
  Collect(ch);
  switch (ch) {
    case 0x01:
      NextPhase(OutputPhase::Attribute, 1);
      return;
    case 0x08:
      NextPhase(OutputPhase::GotoRow, 2);
      return;
    case 0x19:
      // The real count is known once the length byte arrives.
      NextPhase(OutputPhase::PatternLength, 2);
      return;
    default:
      break;
  }
  EndCode();
  switch (ch) {
    case 0x02:
      platform::ConTextAttr(static_cast<uint8_t>(platform::Console.TextAttr | 0x80));
      break;
    case 0x03:
      DoorCursorUp(1);
      break;
    case 0x04:
      DoorCursorDown(1);
      break;
    case 0x05:
      DoorCursorLeft(1);
      break;
    case 0x06:
      DoorCursorRight(1);
      break;
    case 0x07:
      DoorClearEol();
      break;
    default:
      // A command that is not known is dropped: nothing drawn, nothing sent.
      break;
  }
}

// One byte of a code after its command byte; carries the code out when it is complete.
void Argument(uint8_t ch) {
  Collect(ch);
  switch (Output.Phase) {
    case OutputPhase::Attribute:
      EndCode();
      platform::ConTextAttr(ch);
      return;
    case OutputPhase::GotoRow:
      NextPhase(OutputPhase::GotoColumn, 1);
      return;
    case OutputPhase::GotoColumn: {
      auto row = static_cast<uint8_t>(Output.SequenceBuffer[2]);
      EndCode();
      DoorGotoXY(ch, row);
      return;
    }
    case OutputPhase::PatternLength:
      NextPhase(OutputPhase::Pattern, static_cast<int16_t>(ch + 1));
      return;
    case OutputPhase::Pattern: {
      if (--Output.BytesExpected > 0) return;
      // What was stored is used: the pattern between the length byte and the last
      // stored byte, which is the count (a pattern too long for the buffer is cut).
      const std::string& code = Output.SequenceBuffer;
      std::string pattern = code.substr(3, code.size() - 4);
      auto count = static_cast<uint8_t>(code.back());
      EndCode();
      DoorRepeat(pattern, count);
      return;
    }
    case OutputPhase::RepeatChar:
      NextPhase(OutputPhase::RepeatCount, 1);
      return;
    case OutputPhase::RepeatCount: {
      std::string pattern(1, Output.SequenceBuffer[1]);
      EndCode();
      DoorRepeat(pattern, ch);
      return;
    }
    case OutputPhase::Ground:
    case OutputPhase::Command:
      break;
  }
  EndCode();
}

// Sends what the current text has gathered for the caller, as one write.
void SendPending() {
  if (Output.Pending.empty()) return;
  serial::ComWrite(Output.Pending);
  Output.Pending.clear();
}

// Counts the next n bytes of a door text towards the carrier watch, which tests the line
// at the first byte and then at every 256th; what was gathered goes out before each test.
// Returns how many of the n bytes come before the next test, which are counted.
size_t WatchCarrier(size_t n = 1) {
  if (Caller.LocalMode) return n;
  const uint8_t before = Output.CarrierCheckCount;
  if (before == 0) {
    SendPending();
    if (!serial::CarrierDetect()) door::NoCarrierExit();
  }
  const size_t counted = std::min<size_t>(n, 256 - before);
  Output.CarrierCheckCount = static_cast<uint8_t>(before + counted);
  return counted;
}

// The bytes that are more than a character to draw and send when no code is open.
bool IsGroundControl(uint8_t ch) {
  return ch <= kCtrlY && (ch == kFormFeed || ch == kCtrlV || ch == kCtrlY || ch == kBell);
}

// Length of the run of ordinary characters at the start of data[0, n).
size_t PlainRunLength(const uint8_t* data, size_t n) {
  size_t i = 0;
  for (;;) {
    i += platform::TextSpan(data + i, n - i);
    // Control bytes that are drawn or move the cursor (a run of backspaces) one by one.
    while (i < n && data[i] < 0x20) {
      if (IsGroundControl(data[i])) return i;
      ++i;
    }
    if (i == n) return i;
  }
}

// Draws and gathers a run of ordinary characters, in pieces that end where the carrier
// watch tests the line; the caller's colour is brought up to date before the first.
void PlainRun(const uint8_t* data, size_t n) {
  if (Caller.LocalMode) return platform::ConWriteRun(data, n);
  while (n > 0) {
    const size_t piece = WatchCarrier(n);
    AppendColorSequence(Output.Pending);
    Output.Pending.append(reinterpret_cast<const char*>(data), piece);
    platform::ConWriteRun(data, piece);
    data += piece;
    n -= piece;
  }
}

// Whether the three bytes of a colour code at data[0, n) can be taken at once: the
// carrier watch tests none of them (a test in between would see the code half taken).
bool ColourCodeAt(const uint8_t* data, size_t n) {
  if (n < 3 || data[0] != kCtrlV || data[1] != 0x01) return false;
  return Caller.LocalMode || (Output.CarrierCheckCount >= 1 && Output.CarrierCheckCount <= 253);
}

}  // namespace

// Draws one character of a door text locally and sends it to the caller, interpreting codes.
void DoorPutChar(uint8_t ch) {
  WatchCarrier();
  switch (Output.Phase) {
    case OutputPhase::Ground:
      Ground(ch);
      return;
    case OutputPhase::Command:
      Command(ch);
      return;
    case OutputPhase::Attribute:
    case OutputPhase::GotoRow:
    case OutputPhase::GotoColumn:
    case OutputPhase::PatternLength:
    case OutputPhase::Pattern:
    case OutputPhase::RepeatChar:
    case OutputPhase::RepeatCount:
      Argument(ch);
      return;
  }
}

namespace {

// Puts the bytes through the pipeline, leaving what they send gathered.
void WriteText(const uint8_t* data, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (Output.Phase == OutputPhase::Ground) {
      const size_t run = PlainRunLength(data + i, n - i);
      if (run > 0) {
        PlainRun(data + i, run);
        i += run;
        continue;
      }
      // A colour code changes only the attribute: what is gathered can wait.
      if (ColourCodeAt(data + i, n - i)) {
        WatchCarrier(3);
        platform::ConTextAttr(data[i + 2]);
        i += 3;
        continue;
      }
    }
    SendPending();
    DoorPutChar(data[i]);
    ++i;
  }
}

void WriteText(std::string_view text) { WriteText(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

}  // namespace

// Puts every character of a door text through the pipeline. The caller gets the same bytes
// as from one DoorPutChar per character, but runs of ordinary characters are drawn as runs,
// and what the text sends is gathered and goes out in one write: before anything that
// sends on its own (a clear screen, a cursor move, a bell), before each carrier test, and
// at the end of the text.
void DoorWrite(std::string_view text) {
  WriteText(text);
  SendPending();
}

// A door text followed by a line end.
void DoorWriteLn(std::string_view text) {
  static const uint8_t kLineEnd[] = {'\r', '\n'};
  WriteText(text);
  WriteText(kLineEnd, sizeof kLineEnd);
  SendPending();
}

// Puts a pattern count times, as one repeat code where the caller has AVATAR.
void DoorRepeat(const std::string& pattern, uint8_t count) {
  EndCode();
  const std::string p = pattern.substr(0, kMaxSequence);
  if (p == "\x16\x05") return DoorCursorLeft(count);
  if (p == "\x16\x06") return DoorCursorRight(count);
  if (p == "\x16\x03") return DoorCursorUp(count);
  if (p == "\x16\x04") return DoorCursorDown(count);
  // Each level multiplies the work by up to 255; deeper nesting is not expanded.
  if (Output.RepeatDepth >= kMaxRepeatNesting) return;
  ++Output.RepeatDepth;
  // The pipeline takes text a character at a time, so the repeats written as one text are
  // the same bytes as count writes of the pattern, in runs of one write each. The text is
  // built where the last repeat of this depth was, which has the room already.
  std::string& repeated = Output.RepeatText[Output.RepeatDepth - 1];
  if (p.size() == 1) {
    repeated.assign(count, p[0]);
  } else {
    repeated.clear();
    for (int i = 0; i < count; ++i) repeated += p;
  }
  if (Caller.Emulation != 2) {
    DoorWrite(repeated);
  } else {
    if (!Caller.LocalMode) {
      std::string code = ColorSequence();
      if (p.size() == 1)
        code += {static_cast<char>(kCtrlY), p[0], static_cast<char>(count)};
      else
        code += std::string{static_cast<char>(kCtrlV), static_cast<char>(kCtrlY), static_cast<char>(p.size())} + p +
                static_cast<char>(count);
      serial::ComWrite(code);
    }
    const bool wasLocal = Caller.LocalMode;
    dropfile::SetLocalMode(true);
    DoorWrite(repeated);
    dropfile::SetLocalMode(wasLocal);
  }
  --Output.RepeatDepth;
  // A code left open by the pattern ends with the repeat.
  EndCode();
}

std::string ColorCode(uint8_t attr) { return std::string("\x16\x01") + static_cast<char>(attr); }

}  // namespace term
