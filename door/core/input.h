// The merged local and remote key stream and the sysop-key bindings.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/escape_decoder.h"
#include "platform/lockwait.h"

namespace door {

using SysopKeyHandler = void (*)();

struct SysopKey {
  bool Active = false;
  uint8_t Extended = 0;  // 1: Code is an extended key's scan code; 0: an ordinary character
  uint8_t Code = 0;
  SysopKeyHandler Handler = nullptr;
  SysopKey* Next = nullptr;
};

// The caller's keys as they are assembled from the bytes of the line: an escape sequence is
// read whole and becomes one key, so is a PC key sent as NUL and its scan code, an Enter
// arrives as one CR whatever line end the terminal sends, and 7Fh is the Backspace key.
struct CallerKeyState {
  // A caller's line may be slow: the bytes of a sequence begun may come 250 ms apart.
  platform::EscapeDecoder Decoder{.Rules = {.EscapeWaitMs = 50, .SequenceWaitMs = 250, .NulStartsKey = true}};
  bool AfterCr = false;        // the last key was a CR: an LF or NUL right after it belongs to it
  bool AfterCtrlV = false;     // the last key was ^V: a NUL after it is the AVATAR Home or End
  std::deque<std::string> Keys;  // whole keys, not yet read; each is one byte or one editing-key form
  std::string Rest;            // the bytes after the first of the key DoorReadKey returned last
};

struct InputState {
  bool LastKeyLocal = true;
  // The burst the last key came in (see KeyBurst).
  uint64_t LastKeyBurst = 0;
  uint64_t LocalKeys = 0;
  uint8_t KeyPressedCount = 0;
  SysopKey* Bindings = nullptr;  // in order of registration; never freed
  CallerKeyState CallerKeys;
};
extern InputState Input;

// Local, ANSI and AVATAR form of each editing key: Up, Down, Right, Left, Home, End, Insert, Delete.
struct CursorKey {
  std::string Local, Ansi, Avatar;
};
extern const CursorKey CursorKeyTable[8];

// The assembly of the caller's bytes into whole keys, each byte fed with the time it came (the
// key waits feed it from the line); whole keys are added to k.Keys.
void CallerKeysFeed(CallerKeyState& k, uint8_t b, int64_t nowMs);
// Settles a key begun whose time is over at nowMs: a lone ESC or NUL is that key, a sequence
// left unfinished is dropped.
void CallerKeysPoll(CallerKeyState& k, int64_t nowMs);

bool DoorKeyPressed();
uint8_t DoorReadKey();
// The burst the last key of DoorReadKey came in: the caller's keys that arrived in one read
// share it; every local key is a burst of its own.
uint64_t KeyBurst();
// Waits for the next key of the sysop's keyboard alone, watching the time, the carrier and the
// signals as DoorReadKey does; the caller's keys wait their turn meanwhile.
uint8_t DoorReadLocalKey();
// Drops the caller's whole keys that are waiting; the sysop's keys stay.
void DropCallerKeys();
// DoorReadKey at a prompt that also waits for noticeFd (-1: none): returns 0 with noticed
// set once that descriptor is ready and no key has come, so the prompt can show what it
// tells of and go on waiting.
uint8_t DoorReadPromptKey(int noticeFd, bool& noticed);
// Sends what was gathered for the caller now, unless a key of the caller's is still to be
// taken in: the work a prompt does before its wait then comes after the caller has the
// screen, and the answer to a burst of keys still goes out in one write.
void SendOutputBeforeWait();
void RegisterSysopKey(uint8_t code, uint8_t extended, SysopKeyHandler handler);
bool LocalKeyWaiting();
// One local key with handler dispatch; isKey is false when a handler consumed it.
uint8_t LocalReadKey(bool& isKey);
void PurgeInput();
// The rest of the caller's key whose first byte DoorReadKey returned last (ESC "[A" gives
// "[A"), taken out; empty when that key was a single byte. A reader that takes one key at a
// time never sees it: the next DoorReadKey drops it, so a whole sequence is one key at most.
std::string TakeKeySequenceRest();
void WaitForKey(int16_t ms);
// The door's service for long platform waits: signals, the time limit and the carrier.
void ServeLongWait();
// What a lock wait watches of the caller's line to see a hang-up at once.
platform::LineWatch CallerLineWatch();

}  // namespace door
