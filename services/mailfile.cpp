/*
 * Stores players' mail in one file of fixed-size records, each found by its number. The operations
 * on the file work through a LockedMail, which holds the lock as long as the object lives: shared
 * for listing, exclusive for changes. EncodeMailRecord and DecodeMailRecord translate whole
 * records between file and memory. ExpireMail and RemoveMailTo share Rewrite, which closes gaps
 * and so renumbers records; a number read under an earlier lock may be out of date, and
 * SetMailState checks for that.
 */
#include "services/mailfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "services/nodetable.h"
#include "util/fields.h"
#include "util/text.h"

namespace services {

namespace {

// Byte 0 is the state and bytes 1 to 4 the time; each text takes one byte more than its maximum.
// That puts From at 46, Subject at 87, the line count at 128 and the lines at 129, ending at 859
// of 1024. Moving an offset makes existing files unreadable.
constexpr size_t kToAt = 5;
constexpr size_t kFromAt = kToAt + 1 + kMailHandleMax;
constexpr size_t kSubjectAt = kFromAt + 1 + kMailHandleMax;
constexpr size_t kLineCountAt = kSubjectAt + 1 + kMailSubjectMax;
constexpr size_t kLinesAt = kLineCountAt + 1;
static_assert(kLinesAt + kMailLinesMax * (1 + kMailLineMax) <= kMailRecordSize);

// MAIL.DAT open and locked for one use; closed (and the lock gone) with the object.
class LockedMail {
 public:
  // Without create, a missing file is no failure: there is no mail to change (Missing).
  explicit LockedMail(short type, bool create = true) {
    // O_NOFOLLOW makes the open fail when MAIL.DAT is a symbolic link.
    fd_ = create ? OpenSharedRecords(kMailFileName) : open(kMailFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT && !create) {
      missing_ = true;
    } else if (fd_ < 0) {
      failure_ = std::strerror(errno);
    } else if (!ShortLock(fd_, type, 0, 0)) {
      failure_ = errno == EAGAIN || errno == EACCES ? "it stayed locked by another process" : std::strerror(errno);
    }
  }
  ~LockedMail() {
    if (fd_ >= 0) close(fd_);
  }
  LockedMail(const LockedMail&) = delete;
  LockedMail& operator=(const LockedMail&) = delete;
  bool Ok() const { return failure_.empty() && !missing_; }
  bool Missing() const { return missing_; }
  const std::string& Failure() const { return failure_; }
  int Fd() const { return fd_; }

  // Every record that holds a mail, with its number.
  std::vector<MailRecord> ReadAll() const {
    std::vector<MailRecord> all;
    uint8_t buf[kMailRecordSize];
    // A short read ends the loop, so an incomplete record at the end is ignored. Skipped records
    // still advance i, which keeps Index the true place in the file.
    for (int32_t i = 0; pread(fd_, buf, sizeof buf, Offset(i)) == static_cast<ssize_t>(sizeof buf); ++i) {
      MailRecord m;
      if (!DecodeMailRecord(buf, m)) continue;
      m.Index = i;
      all.push_back(m);
    }
    return all;
  }
  bool Write(int32_t index, const MailRecord& m) const {
    uint8_t buf[kMailRecordSize];
    EncodeMailRecord(m, buf);
    return pwrite(fd_, buf, sizeof buf, Offset(index)) == static_cast<ssize_t>(sizeof buf);
  }
  // The first record a mail may go into: a free one, or past the last whole record.
  int32_t FreeIndex() const {
    struct stat st {};
    // The division drops an incomplete tail: at 2500 bytes whole is 2, and a new mail overwrites
    // the tail from offset 2048.
    const int32_t whole = fstat(fd_, &st) == 0 ? static_cast<int32_t>(st.st_size / kMailRecordSize) : 0;
    for (int32_t i = 0; i < whole; ++i) {
      uint8_t state = 0;
      if (pread(fd_, &state, 1, Offset(i)) == 1 && state == static_cast<uint8_t>(MailState::Free)) return i;
    }
    return whole;
  }

  static off_t Offset(int32_t index) { return static_cast<off_t>(index) * kMailRecordSize; }

 private:
  int fd_ = -1;
  bool missing_ = false;
  std::string failure_;
};

// Rewrites MAIL.DAT in place with the records drop leaves, in their order. A crash in the
// middle leaves a record twice at worst, never one lost.
MailRewrite Rewrite(const std::function<bool(const MailRecord&)>& drop) {
  MailRewrite result;
  LockedMail mail(F_WRLCK, false);
  if (mail.Missing()) return result;
  if (!mail.Ok()) {
    result.Failure = mail.Failure();
    return result;
  }
  // next is the place for the next record kept and never passes the record being looked at. With
  // records 0 to 4 and 1 and 3 dropped, 2 moves to 1 and 4 to 2, and the file is cut to 3072
  // bytes. Free records vanish the same way.
  int32_t next = 0;
  for (const MailRecord& m : mail.ReadAll()) {
    if (drop(m)) {
      ++result.Dropped;
      continue;
    }
    if (m.Index != next && !mail.Write(next, m)) {
      result.Failure = std::strerror(errno);
      return result;
    }
    ++next;
    ++result.Kept;
  }
  // The cut comes after all the moves, since until then the tail may hold the only copy of a
  // record.
  if (ftruncate(mail.Fd(), LockedMail::Offset(next)) != 0 || fsync(mail.Fd()) != 0) result.Failure = std::strerror(errno);
  return result;
}

}  // namespace

void EncodeMailRecord(const MailRecord& m, uint8_t out[kMailRecordSize]) {
  // Zeroing first keeps stray memory out of the file and wipes the old text when a record is
  // overwritten with a shorter one.
  std::memset(out, 0, kMailRecordSize);
  out[0] = static_cast<uint8_t>(m.State);
  util::PutU32(out + 1, m.Sent);
  util::PutText(out + kToAt, m.To, kMailHandleMax);
  util::PutText(out + kFromAt, m.From, kMailHandleMax);
  util::PutText(out + kSubjectAt, util::PlainText(m.Subject), kMailSubjectMax);
  const size_t lines = std::min(m.Lines.size(), kMailLinesMax);
  out[kLineCountAt] = static_cast<uint8_t>(lines);
  for (size_t i = 0; i < lines; ++i)
    util::PutText(out + kLinesAt + i * (1 + kMailLineMax), util::PlainText(m.Lines[i]), kMailLineMax);
}

bool DecodeMailRecord(const uint8_t in[kMailRecordSize], MailRecord& m) {
  // A free record and an unknown state both count as no mail, but FreeIndex reuses only the free
  // one.
  if (in[0] < static_cast<uint8_t>(MailState::New) || in[0] > static_cast<uint8_t>(MailState::Deleted)) return false;
  m.State = static_cast<MailState>(in[0]);
  m.Sent = util::GetU32(in + 1);
  // Whoever wrote the file, its texts reach the screens as text.
  m.To = util::PlainText(util::GetText(in + kToAt, kMailHandleMax));
  m.From = util::PlainText(util::GetText(in + kFromAt, kMailHandleMax));
  m.Subject = util::PlainText(util::GetText(in + kSubjectAt, kMailSubjectMax));
  m.Lines.clear();
  // The count comes from the file, so it is capped: a byte of 200 reads 10 lines and stays inside
  // the record.
  const size_t lines = std::min<size_t>(in[kLineCountAt], kMailLinesMax);
  for (size_t i = 0; i < lines; ++i)
    m.Lines.push_back(util::PlainText(util::GetText(in + kLinesAt + i * (1 + kMailLineMax), kMailLineMax)));
  return true;
}

MailSendResult SendMail(const MailRecord& m, uint32_t now) {
  // One exclusive lock covers the count, the choice of a record and the write; otherwise two nodes
  // could pass the limit together or pick the same record.
  LockedMail mail(F_WRLCK);
  if (!mail.Ok()) return MailSendResult::Failed;
  // Deleted mail counts as well, because ReadAll returns it. A mail sent at 100000 counts up to
  // 186399 and no longer at 186400.
  int today = 0;
  for (const MailRecord& old : mail.ReadAll())
    if (old.From == m.From && old.Sent + kMailDaySeconds > now) ++today;
  if (today >= kMailsPerDayMax) return MailSendResult::DailyLimit;
  // The caller's State and Sent are replaced, so the daily count rests on now alone.
  MailRecord stored = m;
  stored.State = MailState::New;
  stored.Sent = now;
  if (!mail.Write(mail.FreeIndex(), stored) || fdatasync(mail.Fd()) != 0) return MailSendResult::Failed;
  return MailSendResult::Sent;
}

std::vector<MailRecord> MailFor(const std::string& handle) {
  std::vector<MailRecord> mine;
  LockedMail mail(F_RDLCK, false);
  // A missing file and one that cannot be locked both look like no mail to the caller.
  if (!mail.Ok()) return mine;
  for (const MailRecord& m : mail.ReadAll())
    if (m.To == handle && m.State != MailState::Deleted) mine.push_back(m);
  // New mail sent at 300 and 200 and read mail sent at 100 come out as 200, 300, 100. Equal times
  // keep their order in the file.
  std::stable_sort(mine.begin(), mine.end(), [](const MailRecord& a, const MailRecord& b) {
    if ((a.State == MailState::New) != (b.State == MailState::New)) return a.State == MailState::New;
    return a.Sent < b.Sent;
  });
  return mine;
}

int CountNewMail(const std::string& handle) {
  int count = 0;
  for (const MailRecord& m : MailFor(handle))
    if (m.State == MailState::New) ++count;
  return count;
}

bool SetMailState(const MailRecord& m, MailState state) {
  LockedMail mail(F_WRLCK);
  if (!mail.Ok() || m.Index < 0) return false;
  uint8_t buf[kMailRecordSize];
  MailRecord now;
  // The lock was released after m was read, so its record may have moved or been reused. Receiver,
  // sender and time must still match; if not, nothing is written and the caller has to list the
  // mail again.
  if (pread(mail.Fd(), buf, sizeof buf, LockedMail::Offset(m.Index)) != static_cast<ssize_t>(sizeof buf) ||
      !DecodeMailRecord(buf, now) || now.To != m.To || now.From != m.From || now.Sent != m.Sent)
    return false;
  now.State = state;
  // Receiver, sender and time stay, as SendMail still needs them for the daily count.
  if (state == MailState::Deleted) {
    now.Subject.clear();
    now.Lines.clear();
  }
  return mail.Write(m.Index, now);
}

MailRewrite ExpireMail(uint32_t now, uint32_t days) {
  // Computed in 64 bits: 50000 days make 4320000000 seconds, more than 32 bits hold.
  const uint64_t keep = static_cast<uint64_t>(days) * kMailDaySeconds;
  return Rewrite([now, keep](const MailRecord& m) {
    // The test for Sent below now guards the unsigned subtraction: a mail dated ahead of the clock
    // would otherwise seem immensely old and be dropped. An age of exactly keep seconds is still
    // kept.
    return m.State == MailState::Deleted || (m.Sent < now && now - m.Sent > keep);
  });
}

MailRewrite RemoveMailTo(const std::string& handle) {
  return Rewrite([&handle](const MailRecord& m) { return m.To == handle; });
}

std::string ResetMail() {
  // The lock is held from the copy to the emptying, so no mail can arrive between them and be
  // lost. A failure on the way returns before MAIL.DAT is cut.
  LockedMail mail(F_WRLCK, false);
  if (mail.Missing()) return "";
  if (!mail.Ok()) return mail.Failure();
  struct stat st {};
  if (fstat(mail.Fd(), &st) != 0) return std::strerror(errno);
  // An empty MAIL.DAT is not copied, so a second reset leaves the earlier backup in place.
  if (st.st_size > 0) {
    // The backup is whole or not there: written aside, then renamed over the old one.
    const std::string aside = std::string(kMailBackupName) + ".$$$";
    const int out = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (out < 0) return std::strerror(errno);
    char buf[65536];
    off_t at = 0;
    std::string failure;
    for (;;) {
      const ssize_t n = pread(mail.Fd(), buf, sizeof buf, at);
      if (n < 0) failure = std::strerror(errno);
      if (n <= 0) break;
      if (write(out, buf, static_cast<size_t>(n)) != n) {
        failure = errno ? std::strerror(errno) : "the disk is full";
        break;
      }
      at += n;
    }
    // The copy is forced to disk before the rename, so the backup's name does not come to stand
    // for data still unwritten.
    if (failure.empty() && fsync(out) != 0) failure = std::strerror(errno);
    close(out);
    if (failure.empty() && rename(aside.c_str(), kMailBackupName) != 0) failure = std::strerror(errno);
    if (!failure.empty()) {
      unlink(aside.c_str());
      return failure;
    }
  }
  if (ftruncate(mail.Fd(), 0) != 0) return std::strerror(errno);
  return "";
}

}  // namespace services
