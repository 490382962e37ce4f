/*
 * Keeps the list of running nodes in a file of 128-byte records, where a held record lock, not the
 * record's content, proves that a node lives. JoinNodeTable locks the first free slot, writes the
 * entry and keeps the descriptor open in NodeTable, and with it the lock. LiveNodes and
 * NodeStillLive read records and probe their locks, while SetNodeActivity rewrites the node's own
 * record. The opening and short-lock helpers also serve the message files.
 */
#include "services/nodetable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/sysopnote.h"
#include "util/fields.h"
#include "util/text.h"

namespace services {

NodeTableState NodeTable;

namespace {

constexpr char kSignature[4] = {'N', 'O', 'D', 'E'};
constexpr size_t kHostAt = 23;
// The handle starts at 23 + 1 + 63 = 87, and 87 + 1 + 40 = 128 fills the record.
constexpr size_t kHandleAt = kHostAt + 1 + kNodeHostMax;
static_assert(kHandleAt + 1 + kNodeHandleMax == kNodeRecordSize);

// Tries a moment longer than any holder keeps these locks for one read or write.
constexpr int kLockTries = 50;
// Two milliseconds between tries, so 50 tries give up after about 100 ms.
constexpr long kLockPauseNs = 2'000'000;

// Open file description locks: they belong to the one descriptor, so another open and
// close of the file in this process (a listing) cannot drop the node's own lock, and they
// go with the last descriptor, whatever ends the process.
bool SetLock(int fd, int cmd, short type, int64_t start, int64_t length) {
  // Zeroed throughout because open file description locks require l_pid to be 0.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  for (;;) {
    if (fcntl(fd, cmd, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

int64_t SlotOffset(int32_t slot) { return static_cast<int64_t>(slot) * kNodeRecordSize; }

// Whether another open file holds a lock on the slot's record: its node lives.
bool SlotHeld(int fd, int32_t slot) {
  // Asks with a write lock, which conflicts with read and write locks alike. A lock held through
  // fd itself is not reported, so callers must treat their own slot apart; a failed query counts
  // as not held.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = SlotOffset(slot);
  fl.l_len = kNodeRecordSize;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool WriteSelf() {
  uint8_t buf[kNodeRecordSize];
  EncodeNodeRecord(NodeTable.Self, buf);
  return pwrite(NodeTable.Fd, buf, sizeof buf, SlotOffset(NodeTable.Self.Slot)) == static_cast<ssize_t>(sizeof buf);
}

int OpenTable() { return OpenSharedRecords(kNodeTableName); }

std::string CurrentDirectory() {
  std::string dir;
  return platform::GetCurrentDir(dir) == platform::kDosOk ? dir : ".";
}

}  // namespace

int OpenSharedRecords(const std::string& name) {
  constexpr int kOpen = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  // Another node may make or remove the file between the tries: a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    const int fd = open(name.c_str(), kOpen);
    if (fd >= 0 || errno != ENOENT) return fd;
    // O_EXCL lets only one node make the file; another gets EEXIST and goes round again to open
    // it.
    const int made = open(name.c_str(), kOpen | O_CREAT | O_EXCL, 0660);
    if (made >= 0) {
      close(made);
    } else if (errno != EEXIST) {
      return -1;
    }
  }
  return open(name.c_str(), kOpen);
}

bool ShortLock(int fd, short type, int64_t start, int64_t length) {
  for (int i = 0; i < kLockTries; ++i) {
    if (SetLock(fd, F_OFD_SETLK, type, start, length)) return true;
    // These two errors mean that somebody else holds the lock; others would not pass by waiting,
    // so they end the tries.
    if (errno != EAGAIN && errno != EACCES) return false;
    timespec pause{0, kLockPauseNs};
    nanosleep(&pause, nullptr);
  }
  return false;
}

void Unlock(int fd, int64_t start, int64_t length) { SetLock(fd, F_OFD_SETLK, F_UNLCK, start, length); }

void EncodeNodeRecord(const NodeEntry& e, uint8_t out[kNodeRecordSize]) {
  std::memset(out, 0, kNodeRecordSize);
  std::memcpy(out, kSignature, sizeof kSignature);
  util::PutU16(out + 4, e.Node);
  util::PutU32(out + 6, e.Pid);
  util::PutU64(out + 10, e.Session);
  util::PutU32(out + 18, e.Since);
  out[22] = static_cast<uint8_t>(e.Activity);
  util::PutText(out + kHostAt, e.Host, kNodeHostMax);
  util::PutText(out + kHandleAt, e.Handle, kNodeHandleMax);
}

// The slot is not in the bytes: a caller that needs it derives it from the record's position.
bool DecodeNodeRecord(const uint8_t in[kNodeRecordSize], NodeEntry& e) {
  if (std::memcmp(in, kSignature, sizeof kSignature) != 0) return false;
  e.Node = util::GetU16(in + 4);
  e.Pid = util::GetU32(in + 6);
  e.Session = util::GetU64(in + 10);
  e.Since = util::GetU32(in + 18);
  const uint8_t activity = in[22];
  // An activity outside 1 to 6, such as 0 or 9, becomes Playing, so a bad byte does not hide a
  // live node.
  e.Activity = activity >= 1 && activity <= static_cast<uint8_t>(NodeActivity::Playing)
                   ? static_cast<NodeActivity>(activity)
                   : NodeActivity::Playing;
  // Whoever wrote the file, its texts reach the screens as text.
  e.Host = util::PlainText(util::GetText(in + kHostAt, kNodeHostMax));
  e.Handle = util::PlainText(util::GetText(in + kHandleAt, kNodeHandleMax));
  return true;
}

bool JoinNodeTable(const NodeEntry& self) {
  if (NodeTable.Joined) return true;
  const int fd = OpenTable();
  if (fd < 0) {
    platform::TellSysop("cannot open " + std::string(kNodeTableName) + " in " + CurrentDirectory() + ": " +
                        std::strerror(errno) + "; this node is not listed as online");
    return false;
  }
  for (int32_t slot = 0; slot < kNodeSlotsMax; ++slot) {
    // Each slot gets one try without waiting, as its holder keeps it for life. With slots 0 and 1
    // taken, slot 2 locks bytes 256 to 383; these may lie past the end of the file, which
    // WriteSelf then extends.
    if (SetLock(fd, F_OFD_SETLK, F_WRLCK, SlotOffset(slot), kNodeRecordSize)) {
      // WriteSelf uses Fd and Self, so both are set first; if it fails, closing fd gives up the
      // lock too.
      NodeTable.Fd = fd;
      NodeTable.Self = self;
      NodeTable.Self.Slot = slot;
      NodeTable.Joined = WriteSelf();
      if (!NodeTable.Joined) {
        platform::TellSysop("cannot write " + std::string(kNodeTableName) + " in " + CurrentDirectory() + ": " +
                            std::strerror(errno) + "; this node is not listed as online");
        close(fd);
        NodeTable.Fd = -1;
      }
      return NodeTable.Joined;
    }
    if (errno != EAGAIN && errno != EACCES) {
      platform::TellSysop("cannot lock " + std::string(kNodeTableName) + " in " + CurrentDirectory() + ": " +
                          std::strerror(errno) + "; this node is not listed as online");
      break;
    }
  }
  close(fd);
  return false;
}

void SetNodeActivity(NodeActivity activity, uint32_t now) {
  // Repeating the current activity leaves Since alone, so it keeps the moment the activity began.
  if (!NodeTable.Joined || NodeTable.Self.Activity == activity) return;
  NodeTable.Self.Activity = activity;
  NodeTable.Self.Since = now;
  WriteSelf();
}

std::vector<NodeEntry> LiveNodes() {
  std::vector<NodeEntry> live;
  const bool own = NodeTable.Joined;
  const int fd = own ? NodeTable.Fd : OpenTable();
  if (fd < 0) return live;
  // One read of the whole table, then one lock test per record that is filled in.
  // Read straight into the text: a buffer on the stack would stay in every node's memory.
  constexpr size_t kPiece = 16384;
  std::string bytes;
  for (size_t at = 0;;) {
    bytes.resize(at + kPiece);
    const ssize_t n = pread(fd, bytes.data() + at, kPiece, static_cast<off_t>(at));
    // End of file and a read error both stop here, keeping what was read; a short read just moves
    // at on by n.
    if (n <= 0) {
      bytes.resize(at);
      break;
    }
    at += static_cast<size_t>(n);
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t at = 0; at + kNodeRecordSize <= bytes.size(); at += kNodeRecordSize) {
    NodeEntry e;
    if (!DecodeNodeRecord(data + at, e)) continue;
    e.Slot = static_cast<int32_t>(at / kNodeRecordSize);
    // SlotHeld cannot see the node's own lock through this descriptor, so its slot is matched by
    // number and its entry taken from memory.
    const bool self = own && e.Slot == NodeTable.Self.Slot;
    if (self || SlotHeld(fd, e.Slot)) live.push_back(self ? NodeTable.Self : e);
  }
  if (!own) close(fd);
  return live;
}

bool NodeStillLive(int32_t slot, uint64_t session) {
  if (!NodeTable.Joined || slot < 0) return false;
  uint8_t buf[kNodeRecordSize];
  if (pread(NodeTable.Fd, buf, sizeof buf, SlotOffset(slot)) != static_cast<ssize_t>(sizeof buf)) return false;
  NodeEntry e;
  // Session and lock are both needed: a dead node's record keeps its session, and a reused slot is
  // locked under another.
  if (!DecodeNodeRecord(buf, e) || e.Session != session) return false;
  return slot == NodeTable.Self.Slot || SlotHeld(NodeTable.Fd, slot);
}

const char* NodeActivityText(NodeActivity activity) {
  switch (activity) {
    case NodeActivity::Menu:
      return "at the main menu";
    case NodeActivity::Stealing:
      return "stealing";
    case NodeActivity::Fighting:
      return "fighting";
    case NodeActivity::Comms:
      return "communicating";
    case NodeActivity::Chat:
      return "chatting";
    case NodeActivity::Playing:
      return "playing";
  }
  return "playing";
}

std::string ThisHostName() {
  char name[256] = {};
  // One byte is held back so that the zeroed last byte still ends a name that fills the rest.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return util::Cut(util::PlainText(name), kNodeHostMax);
}

}  // namespace services
