// Fuzz entry for the records other nodes write: a node-table record, a message and a mail
// decoded from arbitrary bytes. Whatever the bytes, no text that comes back holds a control
// character or is longer than its field, and a decoded record encodes to one that decodes
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/mailfile.h"
#include "services/nodemsg.h"
#include "services/nodetable.h"

namespace {

void MustBeText(const std::string& text, size_t max) {
  if (text.size() > max) std::abort();
  for (char c : text)
    if (static_cast<uint8_t>(c) < 0x20) std::abort();
}

// The first size bytes of data, padded with zeros to a record of n bytes.
template <size_t n>
void Fill(uint8_t (&record)[n], const uint8_t* data, size_t size) {
  std::memset(record, 0, n);
  std::memcpy(record, data, size < n ? size : n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t node[services::kNodeRecordSize];
  Fill(node, data, size);
  services::NodeEntry e;
  if (services::DecodeNodeRecord(node, e)) {
    MustBeText(e.Handle, services::kNodeHandleMax);
    MustBeText(e.Host, services::kNodeHostMax);
  }
  uint8_t message[services::kNodeMessageSize];
  Fill(message, data, size);
  services::NodeMessage m;
  if (services::DecodeNodeMessage(message, m)) {
    MustBeText(m.FromHandle, services::kNodeHandleMax);
    MustBeText(m.Text, services::kMessageTextMax);
    uint8_t again[services::kNodeMessageSize];
    services::EncodeNodeMessage(m, again);
    services::NodeMessage back;
    if (!services::DecodeNodeMessage(again, back) || back.Text != m.Text || back.FromHandle != m.FromHandle)
      std::abort();
  }
  uint8_t mail[services::kMailRecordSize];
  Fill(mail, data, size);
  services::MailRecord r;
  if (services::DecodeMailRecord(mail, r)) {
    MustBeText(r.From, services::kMailHandleMax);
    MustBeText(r.Subject, services::kMailSubjectMax);
    if (r.Lines.size() > services::kMailLinesMax) std::abort();
    for (const std::string& line : r.Lines) MustBeText(line, services::kMailLineMax);
  }
  return 0;
}
