/*
 * Converts the game's two record types between structs and fixed-size byte images, and derives the
 * day numbers, clock time and caller keys used with them. Decoding copies the whole image into Raw
 * before picking out the fields; encoding lays Raw down first and the fields over it, so bytes
 * without a field survive a round trip. Each encoder and its decoder repeat the same offsets,
 * which must change together.
 */
#include "game/records.h"

#include <cstring>

#include "door/core/door.h"
#include "util/dates.h"
#include "util/text.h"

namespace game {

namespace {

// Little-endian 16 and 32 bits, written and read byte by byte.
void Put16(uint8_t* p, int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  p[0] = static_cast<uint8_t>(u & 0xFF);
  p[1] = static_cast<uint8_t>(u >> 8);
}

void Put32(uint8_t* p, uint32_t u) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}

int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

uint32_t GetU32(const uint8_t* p) {
  uint32_t u = 0;
  // Widened before the shift: a byte of 80h or more moved up 24 bits would not fit a signed int.
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return u;
}

int32_t Get32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

// A length-prefixed text into its field; the bytes after the text keep what the field held.
void PutText(uint8_t* p, const std::string& text, size_t capacity) {
  // The cut keeps the length byte and text within capacity + 1 bytes, so a 40-character handle
  // ends at byte 40, just before the next field at 41.
  const std::string t = util::Cut(text, capacity);
  p[0] = static_cast<uint8_t>(t.size());
  std::memcpy(p + 1, t.data(), t.size());
}

// A length-prefixed text out of its field, never past the field's end.
std::string GetText(const uint8_t* p, size_t capacity) {
  // A damaged length of 200 in a 40-character field yields 40 characters, not bytes of the next
  // field.
  const size_t n = p[0] < capacity ? p[0] : capacity;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

}  // namespace

void EncodeGameRecord(const GameRecord& r, uint8_t out[kGameRecordSize]) {
  std::memcpy(out, r.Raw, kGameRecordSize);
  std::memcpy(out, r.Signature, sizeof r.Signature);
  Put16(out + 9, r.StartWord1);
  Put16(out + 11, r.StartWord2);
  Put32(out + 17, r.Created);
  Put32(out + 21, r.LastStart);
  Put16(out + 25, r.CreationWord);
}

GameRecord DecodeGameRecord(const uint8_t in[kGameRecordSize]) {
  GameRecord r;
  std::memcpy(r.Raw, in, kGameRecordSize);
  std::memcpy(r.Signature, in, sizeof r.Signature);
  r.StartWord1 = Get16(in + 9);
  r.StartWord2 = Get16(in + 11);
  r.Created = GetU32(in + 17);
  r.LastStart = GetU32(in + 21);
  r.CreationWord = Get16(in + 25);
  return r;
}

void EncodePlayerRecord(const PlayerRecord& r, uint8_t out[kPlayerRecordSize]) {
  // Must come first, or it would undo the fields below; bytes 127-128 and 139-267 come from here
  // alone.
  std::memcpy(out, r.Raw, kPlayerRecordSize);
  PutText(out + 0, r.Handle, kPlayerTextMax);
  PutText(out + 41, r.BbsUserName, kPlayerTextMax);
  PutText(out + 82, r.BbsAlias, kPlayerTextMax);
  Put32(out + 123, r.LastPlayed);
  Put32(out + 129, static_cast<uint32_t>(r.Gloobies));
  out[133] = r.StealsToday;
  out[134] = r.DonorVisitsToday;
  out[135] = r.OddJobsToday;
  out[136] = r.NightsOutToday;
  out[137] = r.MallVisitsToday;
  out[138] = r.LuckyFindsToday;
}

PlayerRecord DecodePlayerRecord(const uint8_t in[kPlayerRecordSize]) {
  PlayerRecord r;
  std::memcpy(r.Raw, in, kPlayerRecordSize);
  r.Handle = GetText(in + 0, kPlayerTextMax);
  r.BbsUserName = GetText(in + 41, kPlayerTextMax);
  r.BbsAlias = GetText(in + 82, kPlayerTextMax);
  r.LastPlayed = GetU32(in + 123);
  r.Gloobies = Get32(in + 129);
  r.StealsToday = in[133];
  r.DonorVisitsToday = in[134];
  r.OddJobsToday = in[135];
  r.NightsOutToday = in[136];
  r.MallVisitsToday = in[137];
  r.LuckyFindsToday = in[138];
  return r;
}

// Drops the time of day: 86399 gives day 0, 86400 day 1.
int32_t DayNumber(uint32_t seconds) { return static_cast<int32_t>(seconds / 86400); }

uint32_t NowSeconds() {
  door::ReadClock();
  return static_cast<uint32_t>(util::DateTimeToSeconds(door::Door.Now));
}

std::string CallerKey(const std::string& userName, const std::string& alias) {
  // Cut as PutText cuts, so a longer live name and its stored copy give the same key.
  std::string name = util::Cut(userName, kPlayerTextMax);
  if (util::IsBlank(name)) name = util::Cut(alias, kPlayerTextMax);
  return util::UpCaseStr(util::TrimRightChar(name, ' '));
}

}  // namespace game
