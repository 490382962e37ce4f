/*
 * Passes short messages between nodes through one file of 192-byte records per receiver. A sender
 * checks that the receiver still runs, locks its file, counts what already waits there, appends
 * one record and closes the descriptor, which wakes the receiver through inotify. The receiver
 * opens its file once after joining the node table; MessagesMayWait is its cheap test, and
 * TakeNodeMessages reads and empties the file under the same whole-file lock.
 */
#include "services/nodemsg.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sysopnote.h"
#include "util/fields.h"
#include "util/text.h"

namespace services {

NodeMessageState NodeMessages;

namespace {

// Each text field takes its maximum plus one byte: the key starts at 31, the handle at 31 + 1 + 40
// = 72, the text at 72 + 1 + 40 = 113, and 113 + 1 + 78 = 192 fills the record.
constexpr size_t kKeyAt = 31;
constexpr size_t kHandleAt = kKeyAt + 1 + kMessageKeyMax;
constexpr size_t kTextAt = kHandleAt + 1 + kNodeHandleMax;
static_assert(kTextAt + 1 + kMessageTextMax == kNodeMessageSize);

int OpenMessageFile(int32_t slot) { return OpenSharedRecords(MessageFileName(slot)); }

// Every whole record of an open message file.
std::vector<NodeMessage> ReadAll(int fd) {
  std::vector<NodeMessage> all;
  uint8_t buf[kNodeMessageSize];
  // A short read ends the loop, so a partial record at the end is left out; a whole record that
  // does not decode is skipped and the next one still read.
  for (off_t at = 0; pread(fd, buf, sizeof buf, at) == static_cast<ssize_t>(sizeof buf); at += kNodeMessageSize) {
    NodeMessage m;
    if (DecodeNodeMessage(buf, m)) all.push_back(m);
  }
  return all;
}

}  // namespace

// Slot 7 gives NODE0007.MSG; slots stay below 4096, so four digits are enough.
std::string MessageFileName(int32_t slot) { return "NODE" + util::ZeroPad(slot, 4) + ".MSG"; }

void EncodeNodeMessage(const NodeMessage& m, uint8_t out[kNodeMessageSize]) {
  std::memset(out, 0, kNodeMessageSize);
  out[0] = static_cast<uint8_t>(m.Kind);
  util::PutU64(out + 1, m.To);
  util::PutU64(out + 9, m.From);
  util::PutU32(out + 17, static_cast<uint32_t>(m.FromSlot));
  util::PutU16(out + 21, m.FromNode);
  util::PutU32(out + 23, m.FromPid);
  util::PutU32(out + 27, m.Sent);
  util::PutText(out + kKeyAt, m.FromKey, kMessageKeyMax);
  util::PutText(out + kHandleAt, m.FromHandle, kNodeHandleMax);
  util::PutText(out + kTextAt, util::PlainText(m.Text), kMessageTextMax);
}

bool DecodeNodeMessage(const uint8_t in[kNodeMessageSize], NodeMessage& m) {
  // Checked before m is touched, so a false return leaves it as it was; a zero-filled record fails
  // here.
  if (in[0] != static_cast<uint8_t>(NodeMessageKind::Olm) && in[0] != static_cast<uint8_t>(NodeMessageKind::ChatRequest))
    return false;
  m.Kind = static_cast<NodeMessageKind>(in[0]);
  m.To = util::GetU64(in + 1);
  m.From = util::GetU64(in + 9);
  m.FromSlot = static_cast<int32_t>(util::GetU32(in + 17));
  m.FromNode = util::GetU16(in + 21);
  m.FromPid = util::GetU32(in + 23);
  m.Sent = util::GetU32(in + 27);
  // Another process wrote these: they reach the screens only as text.
  m.FromKey = util::PlainText(util::GetText(in + kKeyAt, kMessageKeyMax));
  m.FromHandle = util::PlainText(util::GetText(in + kHandleAt, kNodeHandleMax));
  m.Text = util::PlainText(util::GetText(in + kTextAt, kMessageTextMax));
  return true;
}

bool OpenOwnMessages() {
  if (!NodeTable.Joined) return false;
  const std::string name = MessageFileName(NodeTable.Self.Slot);
  const int fd = OpenMessageFile(NodeTable.Self.Slot);
  if (fd < 0) {
    platform::TellSysop("cannot open " + name + ": " + std::strerror(errno) + "; this node receives no messages");
    return false;
  }
  // Start 0 and length 0 cover the whole file. If the lock fails the old records stay, and the
  // session test in TakeNodeMessages drops them.
  if (ShortLock(fd, F_WRLCK, 0, 0)) {
    // What is there was meant for the node that had this record before.
    if (ftruncate(fd, 0) != 0)
      platform::TellSysop("cannot empty " + name + ": " + std::strerror(errno) + "; old messages are dropped as read");
    Unlock(fd, 0, 0);
  }
  NodeMessages.Fd = fd;
  // A sender closes the file once its record is in: that one event per message, and no
  // other file's, wakes this node.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0 && inotify_add_watch(watch, name.c_str(), IN_CLOSE_WRITE) >= 0) {
    NodeMessages.NoticeFd = watch;
  } else {
    platform::TellSysop("cannot watch " + name + " (" + std::strerror(errno) +
                        "; see fs.inotify.max_user_instances): messages show at the next key");
    if (watch >= 0) close(watch);
  }
  return true;
}

SendResult SendNodeMessage(const NodeEntry& to, const NodeMessage& m) {
  if (!NodeStillLive(to.Slot, to.Session)) return SendResult::Gone;
  const int fd = OpenMessageFile(to.Slot);
  if (fd < 0) return SendResult::Failed;
  SendResult result = SendResult::Failed;
  if (ShortLock(fd, F_WRLCK, 0, 0)) {
    int unread = 0;
    for (const NodeMessage& waiting : ReadAll(fd))
      if (waiting.To == to.Session && waiting.FromKey == m.FromKey) ++unread;
    struct stat st {};
    if (unread >= kUnreadPerSenderMax) {
      result = SendResult::TooMany;
    } else if (fstat(fd, &st) == 0) {
      uint8_t buf[kNodeMessageSize];
      NodeMessage sent = m;
      // The session comes from the table entry, whatever the caller left in m, because the
      // receiver drops records for other sessions.
      sent.To = to.Session;
      EncodeNodeMessage(sent, buf);
      // A record cut short by a crash is written over.
      const off_t at = st.st_size / kNodeMessageSize * kNodeMessageSize;
      // With 400 bytes in the file, 400 / 192 * 192 puts the record at 384, over the 16 stray
      // bytes.
      if (pwrite(fd, buf, sizeof buf, at) == static_cast<ssize_t>(sizeof buf)) result = SendResult::Sent;
    }
    Unlock(fd, 0, 0);
  }
  close(fd);  // the event that wakes the receiver
  return result;
}

bool MessagesMayWait() {
  if (NodeMessages.Fd < 0) return false;
  // Draining comes before the size check: a message that lands in between leaves a fresh event and
  // still wakes the node. The descriptor does not block, so read fails once the queue is empty.
  if (NodeMessages.NoticeFd >= 0) {
    char events[4096];
    while (read(NodeMessages.NoticeFd, events, sizeof events) > 0) {
    }
  }
  struct stat st {};
  return fstat(NodeMessages.Fd, &st) == 0 && st.st_size >= kNodeMessageSize;
}

std::vector<NodeMessage> TakeNodeMessages() {
  std::vector<NodeMessage> mine;
  const int fd = NodeMessages.Fd;
  if (fd < 0 || !ShortLock(fd, F_WRLCK, 0, 0)) return mine;
  // The lock spans reading and emptying, so a sender cannot append a record between the two and
  // have it lost.
  for (const NodeMessage& m : ReadAll(fd))
    if (m.To == NodeTable.Self.Session) mine.push_back(m);
  if (ftruncate(fd, 0) != 0) mine.clear();  // left there, they come at the next try instead of twice
  Unlock(fd, 0, 0);
  return mine;
}

}  // namespace services
