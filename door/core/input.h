// The merged local and remote key stream and the sysop-key bindings.
#pragma once
#include <cstdint>
#include <string>

namespace door {

using SysopKeyHandler = void (*)();

struct SysopKey {
  bool Active = false;
  uint8_t Extended = 0;  // 1: Code is an extended key's scan code; 0: an ordinary character
  uint8_t Code = 0;
  SysopKeyHandler Handler = nullptr;
  SysopKey* Next = nullptr;
};

struct InputState {
  bool LastKeyLocal = true;
  uint8_t KeyPressedCount = 0;
  SysopKey* Bindings = nullptr;  // in order of registration; never freed
};
extern InputState Input;

// Local, ANSI and AVATAR form of each editing key: Up, Down, Right, Left, Home, End, Insert, Delete.
struct CursorKey {
  std::string Local, Ansi, Avatar;
};
extern const CursorKey CursorKeyTable[8];

// Ends the call when a hang-up or termination signal has come: served by every key wait.
void EndOnTermination();
bool DoorKeyPressed();
uint8_t DoorReadKey();
void RegisterSysopKey(uint8_t code, uint8_t extended, SysopKeyHandler handler);
bool LocalKeyWaiting();
// One local key with handler dispatch; isKey is false when a handler consumed it.
uint8_t LocalReadKey(bool& isKey);
void PurgeInput();
void WaitForKey(int16_t ms);

}  // namespace door
