/*
 * Holds the session state that the input and time-limit code share. Local type-ahead is a byte
 * queue, filled at the back and emptied from the front; cursor and border calls pass straight to
 * the platform.
 */
#include "door/core/door.h"

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace door {

DoorState Door;

const uint8_t BoxStyles[4][11] = {
    {0xC4, 0xB3, 0xDA, 0xC2, 0xBF, 0xC3, 0xC5, 0xB4, 0xC0, 0xC1, 0xD9},
    {0xCD, 0xBA, 0xC9, 0xCB, 0xBB, 0xCC, 0xCE, 0xB9, 0xC8, 0xCA, 0xBC},
    {0xC4, 0xBA, 0xD6, 0xD2, 0xB7, 0xC7, 0xD7, 0xB6, 0xD3, 0xD0, 0xBD},
    {0xCD, 0xB3, 0xD5, 0xD1, 0xB8, 0xC6, 0xD8, 0xB5, 0xD4, 0xCF, 0xBE},
};

void AddPendingKeys(const std::string& keys) {
  std::string& pending = Door.PendingKeys;
  // With 250 keys held, only the first 5 new ones fit; a full queue stays unchanged.
  if (pending.size() < kPendingKeysMax) pending += keys.substr(0, kPendingKeysMax - pending.size());
}

bool HasPendingKeys() { return !Door.PendingKeys.empty(); }

// Also delivers the second half of an extended key: LocalReadKey returns 0 and queues the scan
// code for the next local read.
uint8_t TakePendingKey() {
  auto ch = static_cast<uint8_t>(Door.PendingKeys.front());
  Door.PendingKeys.erase(0, 1);
  return ch;
}

void ClearPendingKeys() { Door.PendingKeys.clear(); }

void ReadClock() {
  platform::ClockReading c = platform::ReadSystemClock();
  Door.Now = util::DateTime{c.Year, c.Month, c.Day, c.Hour, c.Min, c.Sec};
}

uint16_t GetCursorShape() { return platform::VideoGetCursorShape(); }
void SetCursorShape(uint16_t shape) { platform::VideoSetCursorShape(shape); }
void RestoreCursorShape() { SetCursorShape(Door.SavedCursorShape); }
uint8_t GetBorderColor() { return platform::VideoGetBorderColor(); }
void SetBorderColor(uint8_t color) { platform::VideoSetBorderColor(color); }

}  // namespace door
