#include "door/core/input.h"

#include <deque>

#include "door/core/door.h"
#include "door/core/line.h"
#include "door/core/timelimit.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"

namespace door {

InputState Input;

const CursorKey CursorKeyTable[8] = {
    {std::string("\x00\x48", 2), "\x1B[A", "\x16\x03"},
    {std::string("\x00\x50", 2), "\x1B[B", "\x16\x04"},
    {std::string("\x00\x4D", 2), "\x1B[C", "\x16\x06"},
    {std::string("\x00\x4B", 2), "\x1B[D", "\x16\x05"},
    {std::string("\x00\x47", 2), "\x1B[H", std::string("\x16\x00", 2)},
    {std::string("\x00\x4F", 2), "\x1B[K", std::string("\x16\x00", 2)},
    {std::string("\x00\x52", 2), "\x16", "\x16"},
    {std::string("\x00\x53", 2), "\x7F", "\x7F"},
};

namespace {

// Every binding ever registered lives here for the rest of the run; the list in Input
// links into it. Elements of a deque never move, so the links stay valid.
std::deque<SysopKey> g_bindingStore;

// Longest block of an empty DoorKeyPressed call, and of the local key read that follows
// a key already seen.
constexpr uint16_t kReadKeyIdleMs = 100;
// The longest block of DoorReadKey: even far from the time limit the clock is looked at
// again after this long, so a clock set forward is noticed.
constexpr int64_t kReadKeyLongestBlockMs = 60000;
// The shortest a DoorKeyPressed block gets: 256 of them stay under the two seconds of
// one step of the time limit.
constexpr uint16_t kKeyPressedMinIdleMs = 7;

// Runs the handler of every active binding for this key, in order of registration;
// tells whether any ran.
bool RunSysopHandlers(uint8_t extended, uint8_t code) {
  bool ran = false;
  for (SysopKey* key = Input.Bindings; key; key = key->Next) {
    if (key->Active && key->Extended == extended && key->Code == code) {
      key->Handler();
      ran = true;
    }
  }
  return ran;
}

// Longest block of an empty DoorKeyPressed call. It checks the time only on every 256th
// call, so 256 blocks may last as long as the time that was left at the last check (far
// from the expiry the blocks are long and cheap), but never so long that the check comes
// more than one two-second step late.
uint16_t KeyPressedIdleMs() {
  if (TimeLimit.SessionExpiry.Year == 0) return kKeyPressedMinIdleMs;
  int64_t left = static_cast<int64_t>(util::DateTimeToSeconds(TimeLimit.SessionExpiry)) -
                 util::DateTimeToSeconds(Door.Now);
  int64_t ms = left * 1000 / 256;
  if (ms < kKeyPressedMinIdleMs) return kKeyPressedMinIdleMs;
  if (ms > kReadKeyIdleMs) return kReadKeyIdleMs;
  return static_cast<uint16_t>(ms);
}

// How long an empty DoorReadKey pass may block: until the time limit may have been
// reached. The limit is compared in two-second steps of whole seconds, so the block ends
// two seconds before the expiry and the last passes take short blocks.
uint16_t ReadKeyIdleMs() {
  if (TimeLimit.SessionExpiry.Year == 0) return kReadKeyIdleMs;
  const int64_t left = static_cast<int64_t>(util::DateTimeToSeconds(TimeLimit.SessionExpiry)) -
                       util::DateTimeToSeconds(Door.Now);
  int64_t ms = (left - 2) * 1000;
  if (ms < kReadKeyIdleMs) return kReadKeyIdleMs;
  if (ms > kReadKeyLongestBlockMs) ms = kReadKeyLongestBlockMs;
  return static_cast<uint16_t>(ms);
}

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlV = 0x16;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kBackspace = 0x08;

// The editing keys of VT220, xterm and ANSI-BBS terminals, by their sequence after ESC,
// with the CursorKeyTable entry they stand for. The sequences sit in the table itself: a
// table of pointers would be relocated, and so written, in every node at its start.
struct CallerKeyForm {
  char Sequence[4];
  int Entry;
};
constexpr CallerKeyForm kCallerKeyForms[] = {
    {"[A", 0}, {"OA", 0}, {"[B", 1},  {"OB", 1},  {"[C", 2},  {"OC", 2},  {"[D", 3},  {"OD", 3},  {"[H", 4},
    {"OH", 4}, {"[1~", 4}, {"[K", 5}, {"[F", 5}, {"OF", 5}, {"[4~", 5}, {"[2~", 6}, {"[3~", 7},
};
constexpr int kInsertEntry = 6;

// The form the line editor's table knows for a whole sequence; empty for any other key
// (function keys, keys with Shift, Ctrl or Alt), which is dropped. Insert goes in its local
// form: its one-byte remote form ^V also starts an AVATAR code, after which the editor would
// wait for a second byte and take the next key typed as one.
std::string CallerKeyOf(const std::string& sequence) {
  for (const CallerKeyForm& form : kCallerKeyForms) {
    if (sequence != form.Sequence) continue;
    const CursorKey& key = CursorKeyTable[form.Entry];
    return form.Entry == kInsertEntry ? key.Local : key.Ansi;
  }
  return "";
}

// A key the decoder has read whole, as the game is to get it.
void TakeCallerEvent(void* context, const platform::EscapeEvent& e) {
  CallerKeyState& k = *static_cast<CallerKeyState*>(context);
  k.AfterCr = false;
  k.AfterCtrlV = false;
  switch (e.Kind) {
    case platform::EscapeEventKind::Byte: {
      const uint8_t b = e.Bytes[0];
      k.AfterCr = b == kCr;
      k.AfterCtrlV = b == kCtrlV;
      if (b == kLf) {
        k.Keys.emplace_back(1, static_cast<char>(kCr));  // some terminals send a lone LF for Enter
      } else if (b == kDel) {
        k.Keys.emplace_back(1, static_cast<char>(kBackspace));  // their Delete key sends ESC [3~
      } else {
        k.Keys.emplace_back(1, static_cast<char>(b));  // a lone ESC or NUL among them
      }
      return;
    }
    case platform::EscapeEventKind::Sequence:
      if (e.Bytes[0] == kNul) {
        k.Keys.emplace_back(e.Text());  // a PC key as terminals in doorway mode send it
      } else if (std::string key = CallerKeyOf(e.Text().substr(1)); !key.empty()) {
        k.Keys.push_back(std::move(key));
      }
      return;
    case platform::EscapeEventKind::Cut:
      return;  // never finished: dropped
  }
}

constexpr size_t kCallerKeyBlock = 64;

// Assembles what the caller has sent into whole keys; true when one is ready.
bool CallerKeyWaiting() {
  CallerKeyState& k = Input.CallerKeys;
  while (k.Keys.empty()) {
    const int64_t deadline = platform::EscapeDeadline(k.Decoder);
    // A block at a time: a flood costs one driver call per block, not two per byte. The block
    // is small, so the keys of one block wait as short strings, not a buffer's worth.
    uint8_t block[kCallerKeyBlock];
    if (const size_t n = LineReadAvailable(block, sizeof block); n > 0) {
      const int64_t now = platform::MonotonicMillis();
      for (size_t i = 0; i < n; ++i) CallerKeysFeed(k, block[i], now);
    } else if (deadline >= 0 && platform::MonotonicMillis() >= deadline) {
      CallerKeysPoll(k, platform::MonotonicMillis());
    } else {
      break;
    }
  }
  return !k.Keys.empty();
}

// The first byte of the next whole key of the caller's; the rest waits for TakeKeySequenceRest.
uint8_t ReadCallerKey() {
  CallerKeyState& k = Input.CallerKeys;
  std::string key = std::move(k.Keys.front());
  k.Keys.pop_front();
  k.Rest = key.substr(1);
  return static_cast<uint8_t>(key[0]);
}

// The longest an empty input check may block while a sequence waits for its next byte.
uint16_t CallerKeyWaitMs(uint16_t maxMs) {
  const int64_t deadline = platform::EscapeDeadline(Input.CallerKeys.Decoder);
  if (deadline < 0) return maxMs;
  int64_t left = deadline - platform::MonotonicMillis();
  if (left <= 0) return 0;
  return left < maxMs ? static_cast<uint16_t>(left) : maxMs;
}

}  // namespace

void CallerKeysFeed(CallerKeyState& k, uint8_t b, int64_t nowMs) {
  if (platform::EscapeDeadline(k.Decoder) < 0) {
    const bool afterCr = k.AfterCr, afterCtrlV = k.AfterCtrlV;
    k.AfterCr = k.AfterCtrlV = false;
    // CR LF and CR NUL are one Enter.
    if (afterCr && (b == kLf || b == kNul)) return;
    if (afterCtrlV && b == kNul) {
      k.Keys.emplace_back(1, static_cast<char>(kNul));
      return;
    }
  }
  platform::EscapeFeed(k.Decoder, b, nowMs, platform::EscapeSink{TakeCallerEvent, &k});
}

void CallerKeysPoll(CallerKeyState& k, int64_t nowMs) {
  platform::EscapePoll(k.Decoder, nowMs, platform::EscapeSink{TakeCallerEvent, &k});
}

// What a long platform wait does between its tries: the same checks a key wait makes.
void ServeLongWait() {
  // The sysop sees what the node is waiting at.
  platform::ConRefresh();
  EndOnTermination();
  CheckTimeLeft();
  if (CallerLost()) NoCarrierExit();
}

platform::LineWatch CallerLineWatch() {
  if (!CallerOnLine()) return {};
  const int fd = LineHangUpWatchFd();
  return {fd, fd < 0};
}

// Tells whether a local or remote key is waiting; watches the time and the carrier.
bool DoorKeyPressed() {
  EndOnTermination();
  if (Input.KeyPressedCount == 0) CheckTimeLeft();
  ++Input.KeyPressedCount;
  bool waiting;
  if (!CallerOnLine()) {
    waiting = LocalKeyWaiting();
  } else {
    if (!LineCarrierDetect()) NoCarrierExit();
    waiting = CallerKeyWaiting() || LocalKeyWaiting();
  }
  if (waiting)
    platform::IdleInputFound();
  else
    platform::IdleNoInput(CallerKeyWaitMs(KeyPressedIdleMs()));
  return waiting;
}

namespace {

// The key wait of DoorReadKey; with a notice descriptor registered it also ends, giving 0
// and noticed, when that descriptor wakes it. With localOnly the caller's bytes stay on the
// line: the caller's channel, ready and not read, sits out the blocks after the first, so the
// wait does not spin on it.
uint8_t ReadKeyOrNotice(bool* noticed, bool localOnly) {
  // Drawing the sysop's screen is no part of what the caller waits for.
  SendOutputBeforeWait();
  Input.CallerKeys.Rest.clear();
  ReadClock();
  for (;;) {
    if (noticed && platform::IdleNoticeWoke()) {
      platform::IdleNoticeTaken();
      *noticed = true;
      return 0;
    }
    EndOnTermination();
    CheckTimeLeft();
    if (LocalKeyWaiting()) {
      platform::IdleInputFound();
      bool isKey = false;
      uint8_t ch = LocalReadKey(isKey);
      if (isKey) {
        // Kept apart from the caller's bursts by the top bit.
        Input.LastKeyBurst = ++Input.LocalKeys | (uint64_t{1} << 63);
        return ch;
      }
    } else if (!localOnly && CallerOnLine() && CallerKeyWaiting()) {
      platform::IdleInputFound();
      Input.LastKeyLocal = false;
      Input.LastKeyBurst = LineReadBurst();
      return ReadCallerKey();
    } else {
      // A caller who hung up sends no more keys: end now rather than at the time limit.
      if (CallerLost()) NoCarrierExit();
      platform::IdleAwaitInput(localOnly ? ReadKeyIdleMs() : CallerKeyWaitMs(ReadKeyIdleMs()));
    }
  }
}

// A read inside a prompt's wait (a sysop key's chat) waits for keys alone.
uint8_t ReadKeyWithoutNotice(bool localOnly) {
  const int notice = platform::Idle.NoticeFd;
  platform::SetNoticeFd(-1);
  const uint8_t key = ReadKeyOrNotice(nullptr, localOnly);
  platform::SetNoticeFd(notice);
  return key;
}

}  // namespace

// Waits for the next key, local keyboard first, checking the time limit on every pass.
uint8_t DoorReadKey() { return ReadKeyWithoutNotice(false); }

// The notice is watched only while the prompt waits: what comes in a scene waits for the
// next prompt without waking the node meanwhile.
uint8_t DoorReadPromptKey(int noticeFd, bool& noticed) {
  noticed = false;
  platform::SetNoticeFd(noticeFd);
  const uint8_t key = ReadKeyOrNotice(&noticed, false);
  platform::SetNoticeFd(-1);
  return key;
}

uint64_t KeyBurst() { return Input.LastKeyBurst; }

void SendOutputBeforeWait() {
  if (!CallerOnLine() || !Input.CallerKeys.Keys.empty() || LineInputBuffered()) return;
  platform::BeforeWait();
}

// The sysop's keyboard only: bytes from the caller stay on the line.
uint8_t DoorReadLocalKey() { return ReadKeyWithoutNotice(true); }

void DropCallerKeys() {
  if (!CallerOnLine()) return;
  while (CallerKeyWaiting()) Input.CallerKeys.Keys.pop_front();
}

// Binds a local key to a handler; bindings stay for the rest of the run.
void RegisterSysopKey(uint8_t code, uint8_t extended, SysopKeyHandler handler) {
  SysopKey* key = &g_bindingStore.emplace_back(SysopKey{true, extended, code, handler, nullptr});
  SysopKey** tail = &Input.Bindings;
  while (*tail) tail = &(*tail)->Next;
  *tail = key;
}

// Tells whether the sysop's keyboard or the local type-ahead has a key.
bool LocalKeyWaiting() { return HasPendingKeys() || platform::ConKeyPressed(); }

// Reads one local key and runs the sysop handlers bound to it; isKey is false when a
// handler took the key.
uint8_t LocalReadKey(bool& isKey) {
  isKey = true;
  if (HasPendingKeys()) return TakePendingKey();
  while (!platform::ConKeyPressed()) {
    EndOnTermination();  // a keyboard whose terminal went away never gives the key
    platform::IdleNoInput(kReadKeyIdleMs);
  }
  platform::IdleInputFound();
  uint8_t ch = platform::ConReadKey();
  bool handled;
  if (ch == 0) {
    uint8_t scan = platform::ConReadKey();
    handled = RunSysopHandlers(1, scan);
    if (!handled) {
      AddPendingKeys(std::string(1, static_cast<char>(scan)));
      Input.LastKeyLocal = true;
    }
  } else {
    handled = RunSysopHandlers(0, ch);
    if (!handled) Input.LastKeyLocal = true;
  }
  if (handled) isKey = false;
  return ch;
}

// Throws away every key waiting on the line, in the keyboard buffer and in the type-ahead.
void PurgeInput() {
  if (CallerOnLine()) LinePurgeInput();
  // Keys the terminal has sent but the keyboard buffer has not taken in yet count as
  // waiting too: take them in and drop them, a buffer-full at a time.
  int rounds = 0;
  do {
    platform::Bios.KbdHead = platform::Bios.KbdTail;
  } while (++rounds < 8 && platform::ConKeyPressed());
  ClearPendingKeys();
  Input.CallerKeys = CallerKeyState{};
}

// Hands over the rest of the caller's last key, once.
std::string TakeKeySequenceRest() {
  std::string rest;
  rest.swap(Input.CallerKeys.Rest);
  return rest;
}

// Returns when a key is waiting or about ms milliseconds have passed, checking every 10 ms.
void WaitForKey(int16_t ms) {
  // A negative time waits not at all (counting it down to 0 would take minutes).
  for (int n = ms / 10; n > 0 && !DoorKeyPressed(); --n) platform::IdleWait(10);
}

}  // namespace door
