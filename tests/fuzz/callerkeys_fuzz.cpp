// Fuzz entry for the assembly of a caller's bytes into keys: arbitrary bytes from the line,
// in code page 437 or UTF-8, read with DoorKeyPressed and DoorReadKey as the game reads them.
// Every key is one byte, a NUL and a scan code, or one of the editing-key forms the line
// editor knows, no LF ever reaches the game, and no key is made of more bytes than came in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/charset.h"
#include "door/serial/com.h"
#include "door/term/kit.h"
#include "platform/console.h"
#include "platform/idle.h"

namespace {

std::deque<uint8_t> g_incoming;

void LineWrite(const std::string&) {}
bool LineAvailable() { return !g_incoming.empty(); }
uint8_t LineReadChar() {
  if (g_incoming.empty()) return 0;
  uint8_t ch = g_incoming.front();
  g_incoming.pop_front();
  return ch;
}
bool LineCarrier() { return true; }
void LineIdle() {}

const serial::ComBackend kFuzzLine = {LineWrite, LineAvailable, LineReadChar, LineCarrier, LineIdle, LineIdle};

// The keys of more than two bytes that the kit may hand over.
bool EditingKeyForm(const std::string& key) {
  static const std::string kForms[] = {"\x1B[A", "\x1B[B", "\x1B[C", "\x1B[D", "\x1B[H", "\x1B[K"};
  for (const std::string& form : kForms)
    if (key == form) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::ConsoleInit(platform::ConsoleMode::Headless);
  platform::Idle = platform::IdleState{};
  serial::SetComBackend(&kFuzzLine);
  door::LinkCore();
  serial::Serial = serial::SerialState{};
  serial::Charset = serial::CharsetState{};
  door::Input = door::InputState{};
  door::Door.PendingKeys.clear();
  door::TimeLimit = door::TimeLimitState{};
  door::SetTimeLeft(3600);
  dropfile::Caller.LocalMode = false;
  // First byte: UTF-8 or not, AVATAR or ANSI.
  serial::Charset.Utf8 = (data[0] & 1) != 0;
  dropfile::Caller.Emulation = (data[0] & 2) ? 2 : 1;
  g_incoming.assign(data + 1, data + size);

  size_t keyBytes = 0;
  for (size_t guard = 0; guard <= size && door::DoorKeyPressed(); ++guard) {
    std::string key(1, static_cast<char>(door::DoorReadKey()));
    key += door::TakeKeySequenceRest();
    if (key.size() > 2 && !EditingKeyForm(key)) std::abort();
    if (key.size() == 2 && key[0] != '\0') std::abort();
    if (key[0] == '\n') std::abort();
    if (door::Input.LastKeyLocal) std::abort();
    keyBytes += key.size();
  }
  if (keyBytes > size - 1) std::abort();
  if (door::Input.CallerKeys.Decoder.Length > platform::kEscapeSequenceMax) std::abort();
  return 0;
}
