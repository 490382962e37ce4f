// The caller record and the run-wide caller settings that the command line and the
// drop files fill.
#pragma once
#include <cstdint>
#include <string>

namespace dropfile {

constexpr size_t kInfoTextMax = 79;

struct DoorInfoRecord {
  int16_t ComPort = 0;        // 1 for COM1 ...; 0 no serial port
  int16_t Node = 0;
  int16_t SecurityLevel = 0;  // 0: no source gave one
  int32_t BaudRate = 0;
  std::string UserName;       // texts are cut to kInfoTextMax when stored
  std::string Alias;
  std::string Location;
  std::string Password;
  std::string BbsName;
  int32_t SecondsLeft = 0;
  int32_t MinutesLeft = 0;
};

struct CallerState {
  DoorInfoRecord DoorInfo;
  // 0 plain, 1 ANSI, 2 AVATAR, 3 as ANSI; any other value makes every control operation send nothing.
  uint8_t Emulation = 1;
  // No caller on a serial line.
  bool LocalMode = true;
};
extern CallerState Caller;

// The caller record's one setting that changes after the start-up: a caller's line given up
// (carrier lost, the sysop's hang-up), or local for a moment while output goes to one side.
void SetLocalMode(bool local);

// The caller record's fields the command line gives one by one. Texts are stored as
// SetInfoText stores them.
void SetComPort(int16_t port);
void SetBaudRate(int32_t baud);
void SetNode(int16_t node);
void SetSecurityLevel(int16_t level);
void SetUserName(const std::string& name);
void SetAlias(const std::string& alias);
// Minutes as seconds; minutes whose seconds would not fit in 32 bits are as many as fit.
int32_t MinutesToSeconds(int32_t minutes);
// The minutes left, and the same in seconds, which it returns.
int32_t SetMinutesLeft(int32_t minutes);

// Stores a text in a record field, cut to the field's 79 characters.
void SetInfoText(std::string& field, const std::string& value);

}  // namespace dropfile
