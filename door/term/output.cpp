#include "door/term/output.h"

#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/term/controls.h"
#include "platform/console.h"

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

}  // namespace

// Draws one character of a door text locally and sends it to the caller, interpreting codes.
void DoorPutChar(uint8_t ch) {
  if (!Caller.LocalMode) {
    if (Output.CarrierCheckCount == 0 && !serial::CarrierDetect()) door::NoCarrierExit();
    ++Output.CarrierCheckCount;
  }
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

// Whether this character goes out exactly as it is, in the colour the caller already has:
// such characters can join the run that is sent as one write.
bool JoinsPlainRun(uint8_t ch) {
  return !Caller.LocalMode && Output.Phase == OutputPhase::Ground && ch != kFormFeed && ch != kCtrlV && ch != kCtrlY && ch != kBell &&
         platform::Console.TextAttr == Controls.LastRemoteAttr;
}

// Sends the run text[start, end) of plain characters to the caller as one write.
void SendPlainRun(const std::string& text, size_t start, size_t end) {
  if (end <= start) return;
  if (start == 0 && end == text.size()) return serial::ComWrite(text);
  Output.PlainRun.assign(text, start, end - start);
  serial::ComWrite(Output.PlainRun);
}

}  // namespace

// Puts every character of a door text through the pipeline. The caller gets the same bytes
// as from one DoorPutChar per character, but a run of plain characters goes out as one
// write, sent before anything else goes out and before each carrier test.
void DoorWrite(const std::string& text) {
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<uint8_t>(text[i]);
    if (JoinsPlainRun(ch)) {
      if (Output.CarrierCheckCount == 0) {
        SendPlainRun(text, runStart, i);
        runStart = i;
        if (!serial::CarrierDetect()) door::NoCarrierExit();
      }
      ++Output.CarrierCheckCount;
      platform::ConWriteChar(ch);
      continue;
    }
    SendPlainRun(text, runStart, i);
    DoorPutChar(ch);
    runStart = i + 1;
  }
  SendPlainRun(text, runStart, text.size());
}

// A door text followed by a line end.
void DoorWriteLn(const std::string& text) {
  DoorWrite(text);
  DoorWrite("\r\n");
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
  // the same bytes as count writes of the pattern, in runs of one write each.
  std::string repeated;
  if (p.size() == 1) {
    repeated.assign(count, p[0]);
  } else {
    repeated.reserve(p.size() * count);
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
