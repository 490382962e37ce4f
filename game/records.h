// The record layouts of the game file GORBLY.DAT and the player file GORBLYS.DAT, their
// byte codec, and the stored moments and caller keys they hold.
#pragma once
#include <cstdint>
#include <string>

namespace game {

constexpr const char* kGameFileName = "GORBLY.DAT";
constexpr const char* kPlayerFileName = "GORBLYS.DAT";
constexpr const char* kLockFileName = "MAINT.$$$";

constexpr uint16_t kGameRecordSize = 111;
constexpr uint16_t kPlayerRecordSize = 268;
constexpr size_t kPlayerTextMax = 40;

// GORBLY.DAT. Raw holds the record's bytes as last read or written, so the bytes that no
// field names are written back as they were; the fields are laid over it on encoding.
struct GameRecord {
  uint8_t Signature[9] = {};  // offset 0: GORBLY, 1Ah, 00h, 00h
  int16_t StartWord1 = 0;     // offset 9: 80 at every start
  int16_t StartWord2 = 0;     // offset 11: 1 at every start
  // Moments in the files are unsigned 32-bit seconds: every stored value keeps its meaning
  // and they last until 2106.
  uint32_t Created = 0;       // offset 17: seconds since 1970, when the file was created
  uint32_t LastStart = 0;     // offset 21: seconds since 1970, the last start
  int16_t CreationWord = 0;   // offset 25: 60 when the file is created
  uint8_t Raw[kGameRecordSize] = {};
};

// One player in GORBLYS.DAT. Raw as for GameRecord: the bytes after each text and the
// unnamed ranges are kept.
struct PlayerRecord {
  std::string Handle;       // offset 0, the game name; unique in the file
  std::string BbsUserName;  // offset 41, the caller's user name at the last save
  std::string BbsAlias;     // offset 82, the caller's alias at the last save
  uint32_t LastPlayed = 0;  // offset 123, seconds since 1970 of the last save
  int32_t Gloobies = 0;     // offset 129
  uint8_t StealsToday = 0;       // offset 133
  uint8_t DonorVisitsToday = 0;  // offset 134
  uint8_t OddJobsToday = 0;      // offset 135
  uint8_t NightsOutToday = 0;    // offset 136
  uint8_t MallVisitsToday = 0;   // offset 137
  uint8_t LuckyFindsToday = 0;   // offset 138
  uint8_t Raw[kPlayerRecordSize] = {};
};

void EncodeGameRecord(const GameRecord& r, uint8_t out[kGameRecordSize]);
GameRecord DecodeGameRecord(const uint8_t in[kGameRecordSize]);
void EncodePlayerRecord(const PlayerRecord& r, uint8_t out[kPlayerRecordSize]);
// A length byte larger than its field is taken as the field's size.
PlayerRecord DecodePlayerRecord(const uint8_t in[kPlayerRecordSize]);

// Whole days of seconds since 1970.
int32_t DayNumber(uint32_t seconds);
// The clock read now, as seconds since 1970.
uint32_t NowSeconds();

// The key that ties a stored record to a caller: the user name, or the alias when the
// user name is blank, cut to 40 characters, trailing blanks dropped, upper-cased.
std::string CallerKey(const std::string& userName, const std::string& alias);

}  // namespace game
