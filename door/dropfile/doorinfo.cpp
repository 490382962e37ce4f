/*
 * Keeps the one shared caller record and fills it field by field, a later call replacing the
 * earlier value. Names go through SetInfoText, and minutes are stored together with their seconds.
 */
#include "door/dropfile/doorinfo.h"

#include <climits>

#include "util/text.h"

namespace dropfile {

CallerState Caller;

void SetLocalMode(bool local) { Caller.LocalMode = local; }

void SetComPort(int16_t port) { Caller.DoorInfo.ComPort = port; }
void SetBaudRate(int32_t baud) { Caller.DoorInfo.BaudRate = baud; }
void SetNode(int16_t node) { Caller.DoorInfo.Node = node; }
void SetSecurityLevel(int16_t level) { Caller.DoorInfo.SecurityLevel = level; }
void SetUserName(const std::string& name) { SetInfoText(Caller.DoorInfo.UserName, name); }
void SetAlias(const std::string& alias) { SetInfoText(Caller.DoorInfo.Alias, alias); }

int32_t MinutesToSeconds(int32_t minutes) {
  // Multiplied in 64 bits so the product cannot overflow before the clamp: 35791394 minutes give
  // 2147483640, one minute more gives INT32_MAX.
  const int64_t seconds = int64_t{minutes} * 60;
  return seconds > INT32_MAX ? INT32_MAX : seconds < INT32_MIN ? INT32_MIN : static_cast<int32_t>(seconds);
}

int32_t SetMinutesLeft(int32_t minutes) {
  Caller.DoorInfo.MinutesLeft = minutes;
  Caller.DoorInfo.SecondsLeft = MinutesToSeconds(minutes);
  return Caller.DoorInfo.SecondsLeft;
}

// The cut precedes the filtering, so control characters count toward the 79 and the stored text
// may end up shorter.
void SetInfoText(std::string& field, const std::string& value) {
  // The names reach the caller's screen; a control character there would drive it.
  field = util::PlainText(value.substr(0, kInfoTextMax));
}

}  // namespace dropfile
