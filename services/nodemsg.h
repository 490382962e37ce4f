// Messages between live nodes: every node has a message file of its own in the data
// directory (NODEnnnn.MSG, after its record in NODES.DAT); senders append fixed records to
// it under a record lock, the node takes them all out at its prompts. The node watches only
// that file, so a message wakes it at once and nothing else does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "services/nodetable.h"

namespace services {

constexpr uint16_t kNodeMessageSize = 192;
constexpr size_t kMessageKeyMax = 40;
constexpr size_t kMessageTextMax = 78;
// Messages one player may have waiting, unread, for one node.
constexpr int kUnreadPerSenderMax = 5;

enum class NodeMessageKind : uint8_t { Olm = 1, ChatRequest = 2 };

struct NodeMessage {
  NodeMessageKind Kind = NodeMessageKind::Olm;
  uint64_t To = 0;         // the session of the node it is for
  uint64_t From = 0;       // the sender's session
  int32_t FromSlot = -1;   // the sender's record in NODES.DAT
  uint16_t FromNode = 0;
  uint32_t FromPid = 0;
  uint32_t Sent = 0;       // seconds since 1970
  std::string FromKey;     // the sender's player key: counts their unread messages
  std::string FromHandle;
  std::string Text;
};

enum class SendResult { Sent, TooMany, Gone, Failed };

struct NodeMessageState {
  int Fd = -1;       // this node's own message file, open while the node is listed
  int NoticeFd = -1; // the inotify watch on it, -1 where none could be made
};
extern NodeMessageState NodeMessages;

// The name of the message file of a record of NODES.DAT.
std::string MessageFileName(int32_t slot);

void EncodeNodeMessage(const NodeMessage& m, uint8_t out[kNodeMessageSize]);
// False for bytes that are no message; texts come back with their control characters dropped.
bool DecodeNodeMessage(const uint8_t in[kNodeMessageSize], NodeMessage& m);

// Opens this node's message file, emptied of what an earlier node on the record left, and
// watches it; called once the node is in the node table.
bool OpenOwnMessages();
// Queues a message for the live node to. TooMany when the sender already has
// kUnreadPerSenderMax waiting there; Gone when that node has ended.
SendResult SendNodeMessage(const NodeEntry& to, const NodeMessage& m);
// Whether a message may have come since the last take: the watch said so, or, without a
// watch, the file is not empty.
bool MessagesMayWait();
// Takes every message waiting for this node out of its file.
std::vector<NodeMessage> TakeNodeMessages();

}  // namespace services
