// Fuzz entry for the door-text interpreter: arbitrary bytes through DoorWrite, split into
// several writes, for a chosen emulation, with a line that records what is sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/term/controls.h"
#include "door/term/kit.h"
#include "door/term/output.h"
#include "platform/console.h"

namespace {

struct FuzzLine {
  bool Avatar = false;
  size_t BytesSent = 0;
};
FuzzLine Line;

// Only an AVATAR caller may ever receive the raw ^V and ^Y codes.
void LineWrite(const std::string& text) {
  Line.BytesSent += text.size();
  if (Line.Avatar) return;
  for (char c : text)
    if (c == '\x16' || c == '\x19') std::abort();
}
bool LineNothing() { return false; }
uint8_t LineReadChar() { return 0; }
bool LineCarrier() { return true; }
void LineIdle() {}

const serial::ComBackend kFuzzLine = {LineWrite, LineNothing, LineReadChar, LineCarrier, LineIdle, LineIdle};

// The interpreter's record must stay consistent after every write.
void CheckState() {
  const term::OutputState& o = term::Output;
  if (o.SequenceBuffer.size() > term::kMaxSequence) std::abort();
  if (o.InSequence != (o.Phase != term::OutputPhase::Ground)) std::abort();
  if (!o.InSequence && !o.SequenceBuffer.empty()) std::abort();
  if (o.RepeatDepth != 0) std::abort();
  const platform::ConsoleState& c = platform::Console;
  if (c.CurX < c.WinX1 || c.CurX > c.WinX2 || c.CurY < c.WinY1 || c.CurY > c.WinY2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  platform::ConsoleInit(platform::ConsoleMode::Headless);
  serial::SetComBackend(&kFuzzLine);
  door::LinkCore();
  term::Output = {};
  term::Controls = {};
  Line = {};
  // First byte: the emulation (4 stands for any unknown one) and local or remote.
  dropfile::Caller.Emulation = static_cast<uint8_t>(data[0] % 5);
  dropfile::Caller.LocalMode = (data[0] & 0x80) != 0;
  Line.Avatar = dropfile::Caller.Emulation == 2;
  // Second byte: how long each write is, so that codes are split across writes.
  size_t chunk = 1 + data[1] % 64;
  // A bell drawn locally (local mode, or inside an AVATAR repeat) is a real 100 ms tone;
  // a fuzzer cannot wait for thousands of them, so there it becomes another byte.
  bool tones = dropfile::Caller.LocalMode || Line.Avatar;
  std::string text;
  for (size_t i = 2; i < size; ++i) {
    uint8_t b = data[i];
    text += static_cast<char>(b == 0x07 && tones ? 0x87 : b);
  }
  for (size_t at = 0; at < text.size(); at += chunk) {
    term::DoorWrite(text.substr(at, chunk));
    CheckState();
    if (dropfile::Caller.LocalMode != ((data[0] & 0x80) != 0)) std::abort();
  }
  if (dropfile::Caller.LocalMode && Line.BytesSent != 0) std::abort();
  return 0;
}
