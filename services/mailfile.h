// Mail between players, online or not: MAIL.DAT in the data directory, fixed records under
// a record lock, addressed by Handle (unique in the player file).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace services {

constexpr const char* kMailFileName = "MAIL.DAT";
constexpr const char* kMailBackupName = "MAIL.BAK";
constexpr uint16_t kMailRecordSize = 1024;
constexpr size_t kMailHandleMax = 40;
constexpr size_t kMailSubjectMax = 40;
constexpr size_t kMailLineMax = 72;
constexpr size_t kMailLinesMax = 10;
// Mails one player may send in 24 hours.
constexpr int kMailsPerDayMax = 20;
constexpr uint32_t kMailDaySeconds = 86400;

// A deleted mail keeps its sender and time until the maintenance (so it still counts
// towards the sender's day) but none of its text.
enum class MailState : uint8_t { Free = 0, New = 1, Read = 2, Deleted = 3 };

struct MailRecord {
  int32_t Index = -1;  // the record's number in MAIL.DAT, as last read
  MailState State = MailState::New;
  uint32_t Sent = 0;   // seconds since 1970
  std::string To, From, Subject;
  std::vector<std::string> Lines;
};

enum class MailSendResult { Sent, DailyLimit, Failed };

void EncodeMailRecord(const MailRecord& m, uint8_t out[kMailRecordSize]);
// False for bytes that are no mail; texts come back with their control characters dropped.
bool DecodeMailRecord(const uint8_t in[kMailRecordSize], MailRecord& m);

// Stores a new mail, unless its sender has sent kMailsPerDayMax in the 24 hours before now.
MailSendResult SendMail(const MailRecord& m, uint32_t now);
// The mail addressed to a Handle: new first, then read, each oldest first.
std::vector<MailRecord> MailFor(const std::string& handle);
// How many new mails wait for a Handle.
int CountNewMail(const std::string& handle);
// Marks a mail read or deleted, when the record is still the one read for that Handle.
bool SetMailState(const MailRecord& m, MailState state);

// What a rewrite of MAIL.DAT did: records kept and dropped, or the system's reason it failed.
struct MailRewrite {
  size_t Kept = 0, Dropped = 0;
  std::string Failure;  // empty when it worked
};
// The maintenance: drops deleted mail and mail sent more than days days before now.
MailRewrite ExpireMail(uint32_t now, uint32_t days);
// Drops every mail addressed to a Handle.
MailRewrite RemoveMailTo(const std::string& handle);
// Keeps MAIL.DAT as MAIL.BAK and empties it; the failure's reason, or empty.
std::string ResetMail();

}  // namespace services
