// Who is online: NODES.DAT in the data directory, one fixed record per live node. Each node
// holds a record lock on its own record for as long as it lives, so a record whose lock is
// free belongs to a node that has ended, however it ended, also on another machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace services {

constexpr const char* kNodeTableName = "NODES.DAT";
constexpr uint16_t kNodeRecordSize = 128;
constexpr size_t kNodeHostMax = 63;
constexpr size_t kNodeHandleMax = 40;
// Records a node table may hold: more nodes than this find no place and stay unlisted.
constexpr int32_t kNodeSlotsMax = 4096;

// What a node is doing, as the list shows it.
enum class NodeActivity : uint8_t { Menu = 1, Stealing, Fighting, Comms, Chat, Playing };

struct NodeEntry {
  int32_t Slot = -1;       // the record's number in NODES.DAT
  uint16_t Node = 0;       // the node number the BBS gave
  uint32_t Pid = 0;
  uint64_t Session = 0;    // drawn at random when the node joins: tells apart two runs on one slot
  uint32_t Since = 0;      // seconds since 1970 when the activity began
  NodeActivity Activity = NodeActivity::Menu;
  std::string Host;        // the machine's host name
  std::string Handle;
};

struct NodeTableState {
  int Fd = -1;             // NODES.DAT, open while the node is listed
  NodeEntry Self;          // this node's record as last written
  bool Joined = false;
};
extern NodeTableState NodeTable;

// The bytes of a record, and a record from its bytes; false for bytes that are no record.
void EncodeNodeRecord(const NodeEntry& e, uint8_t out[kNodeRecordSize]);
bool DecodeNodeRecord(const uint8_t in[kNodeRecordSize], NodeEntry& e);

// Lists this node: takes the first record nobody holds and writes the entry there. False
// (the sysop told why) when NODES.DAT cannot be used or keeps no locks.
bool JoinNodeTable(const NodeEntry& self);
// Writes a new activity into this node's record, stamped with now.
void SetNodeActivity(NodeActivity activity, uint32_t now);
// Every record of a live node, in the order of the file; this node's among them.
std::vector<NodeEntry> LiveNodes();
// Whether the record at slot still belongs to the run of that session.
bool NodeStillLive(int32_t slot, uint64_t session);
// The words for an activity in the list.
const char* NodeActivityText(NodeActivity activity);
// This machine's host name, as the node table keeps it.
std::string ThisHostName();
// Opens one of the files the nodes share for reading and writing, making it where it is
// missing: -1 with errno set when it cannot. The descriptor that makes the file is closed at
// once and the file opened again, as the door does with every file it makes: while a file's
// making descriptor is open, GlusterFS's FUSE client serves every descriptor of that file on
// this machine from its page cache, and other machines' writes are not seen here.
int OpenSharedRecords(const std::string& name);
// Takes a whole-file or record lock through descriptor fd without waiting longer than a
// moment: the holders of these files only ever hold them for one read or write.
bool ShortLock(int fd, short type, int64_t start, int64_t length);
void Unlock(int fd, int64_t start, int64_t length);

}  // namespace services
