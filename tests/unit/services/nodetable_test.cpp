#include "services/nodetable.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/nodemsg.h"
#include "tests/unit/support/scratch_folder.h"

namespace {

using services::NodeEntry;
using services::NodeMessage;
using services::NodeTable;
namespace fs = std::filesystem;

// Each test in a fresh data directory, this process not yet in its node table.
class NodeTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Enter("gorbly-nodes");
    dir_ = scratch_.Dir;
    Leave();
  }
  void TearDown() override {
    Leave();
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    scratch_.Leave();
  }
  static void Leave() {
    if (NodeTable.Fd >= 0) close(NodeTable.Fd);
    if (services::NodeMessages.Fd >= 0) close(services::NodeMessages.Fd);
    if (services::NodeMessages.NoticeFd >= 0) close(services::NodeMessages.NoticeFd);
    NodeTable = services::NodeTableState{};
    services::NodeMessages = services::NodeMessageState{};
  }
  static NodeEntry Entry(uint16_t node, const std::string& handle, uint64_t session) {
    NodeEntry e;
    e.Node = node;
    e.Pid = static_cast<uint32_t>(getpid());
    e.Session = session;
    e.Since = 1767225600;
    e.Host = "box";
    e.Handle = handle;
    return e;
  }
  // A real other process that joins the table and lives until the test ends (or is killed).
  pid_t Holder(uint16_t node, const std::string& handle, uint64_t session) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      // The parent's own entry, if it has one, stays the parent's.
      NodeTable = services::NodeTableState{};
      services::NodeMessages = services::NodeMessageState{};
      NodeEntry e = Entry(node, handle, session);
      e.Pid = static_cast<uint32_t>(getpid());
      const bool ok = services::JoinNodeTable(e) && services::OpenOwnMessages();
      const char c = ok ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(2);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    close(ready[0]);
    children_.push_back(child);
    return child;
  }
  static void KillAndReap(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  testsupport::ScratchFolder scratch_;
  fs::path dir_;
  std::vector<pid_t> children_;
};

TEST_F(NodeTableTest, RecordKeepsEveryFieldAndTextsStayText) {
  NodeEntry e = Entry(65535, "Gorbo", 0x0102030405060708ULL);
  e.Activity = services::NodeActivity::Fighting;
  uint8_t buf[services::kNodeRecordSize];
  services::EncodeNodeRecord(e, buf);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "NODE");
  NodeEntry back;
  ASSERT_TRUE(services::DecodeNodeRecord(buf, back));
  EXPECT_EQ(back.Node, 65535);
  EXPECT_EQ(back.Session, 0x0102030405060708ULL);
  EXPECT_EQ(back.Since, 1767225600u);
  EXPECT_EQ(back.Activity, services::NodeActivity::Fighting);
  EXPECT_EQ(back.Handle, "Gorbo");
  EXPECT_EQ(back.Host, "box");

  // Bytes another program wrote: control codes dropped, an overlong length cut to the field.
  const std::string nasty = "A\x1b[2J\x16\x01\x0c" "B";
  buf[87] = static_cast<uint8_t>(nasty.size());
  std::memcpy(buf + 88, nasty.data(), nasty.size());
  buf[23] = 0xFF;
  ASSERT_TRUE(services::DecodeNodeRecord(buf, back));
  EXPECT_EQ(back.Handle, "A[2JB");
  EXPECT_LE(back.Host.size(), services::kNodeHostMax);

  buf[0] = 'X';
  EXPECT_FALSE(services::DecodeNodeRecord(buf, back));
}

TEST_F(NodeTableTest, LiveNodesAreThoseHoldingTheirRecord) {
  const pid_t two = Holder(2, "Two", 22);
  Holder(3, "Three", 33);
  Holder(0, "Zero A", 1);
  Holder(0, "Zero B", 2);  // two local plays, both node 0
  ASSERT_TRUE(services::JoinNodeTable(Entry(1, "One", 11)));
  auto handles = [] {
    std::vector<std::string> h;
    for (const NodeEntry& e : services::LiveNodes()) h.push_back(e.Handle);
    return h;
  };
  EXPECT_EQ(handles(), (std::vector<std::string>{"Two", "Three", "Zero A", "Zero B", "One"}));
  EXPECT_EQ(NodeTable.Self.Slot, 4);

  KillAndReap(two);
  EXPECT_EQ(handles(), (std::vector<std::string>{"Three", "Zero A", "Zero B", "One"}));
  // The killed node's record is the first free one: the next node takes it.
  Holder(5, "Five", 55);
  EXPECT_EQ(handles(), (std::vector<std::string>{"Five", "Three", "Zero A", "Zero B", "One"}));
}

TEST_F(NodeTableTest, ActivityIsWrittenForOthersToRead) {
  ASSERT_TRUE(services::JoinNodeTable(Entry(1, "One", 11)));
  services::SetNodeActivity(services::NodeActivity::Stealing, 1767229200);
  const pid_t reader = fork();
  if (reader == 0) {
    NodeTable = services::NodeTableState{};  // another process: not in the table itself
    const auto live = services::LiveNodes();
    _exit(live.size() == 1 && live[0].Activity == services::NodeActivity::Stealing && live[0].Since == 1767229200
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(NodeTableTest, MessagesReachTheirNodeOnceAndTheUnreadAreCapped) {
  Holder(2, "Two", 22);
  ASSERT_TRUE(services::JoinNodeTable(Entry(1, "One", 11)));
  ASSERT_TRUE(services::OpenOwnMessages());
  const auto live = services::LiveNodes();
  ASSERT_EQ(live.size(), 2u);
  const NodeEntry& two = live[0];

  NodeMessage m;
  m.FromKey = "ONE";
  m.FromHandle = "One";
  struct Case {
    const char* key;
    services::SendResult expected;
  };
  const Case cases[] = {
      {"ONE", services::SendResult::Sent},    {"ONE", services::SendResult::Sent},
      {"ONE", services::SendResult::Sent},    {"ONE", services::SendResult::Sent},
      {"ONE", services::SendResult::Sent},    {"ONE", services::SendResult::TooMany},
      {"OTHER", services::SendResult::Sent},  // another sender has a cap of their own
  };
  for (const Case& c : cases) {
    m.FromKey = c.key;
    m.Text = std::string("hi \x1b[31m") + c.key;
    EXPECT_EQ(services::SendNodeMessage(two, m), c.expected) << c.key;
  }
  std::ifstream in(services::MessageFileName(two.Slot), std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(file.size(), 6u * services::kNodeMessageSize);
  EXPECT_EQ(file.find('\x1b'), std::string::npos);  // stored as text already

  // To this node: taken once, in order; a record for an earlier run on the slot is dropped.
  NodeEntry self = NodeTable.Self;
  m.FromKey = "ONE";
  m.Text = "first";
  ASSERT_EQ(services::SendNodeMessage(self, m), services::SendResult::Sent);
  NodeEntry earlier = self;
  earlier.Session = 999;
  uint8_t stale[services::kNodeMessageSize];
  m.To = 999;
  m.Text = "for someone else";
  services::EncodeNodeMessage(m, stale);
  {
    std::ofstream(services::MessageFileName(self.Slot), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<char*>(stale), sizeof stale);
  }
  m.Text = "second";
  ASSERT_EQ(services::SendNodeMessage(self, m), services::SendResult::Sent);
  EXPECT_EQ(services::SendNodeMessage(earlier, m), services::SendResult::Gone);
  ASSERT_TRUE(services::MessagesMayWait());
  const auto taken = services::TakeNodeMessages();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].Text, "first");
  EXPECT_EQ(taken[1].Text, "second");
  EXPECT_FALSE(services::MessagesMayWait());
  EXPECT_TRUE(services::TakeNodeMessages().empty());
}

TEST_F(NodeTableTest, MessageToAKilledNodeIsRefused) {
  const pid_t two = Holder(2, "Two", 22);
  ASSERT_TRUE(services::JoinNodeTable(Entry(1, "One", 11)));
  const NodeEntry target = services::LiveNodes()[0];
  KillAndReap(two);
  NodeMessage m;
  m.Text = "anyone?";
  EXPECT_EQ(services::SendNodeMessage(target, m), services::SendResult::Gone);
}

TEST_F(NodeTableTest, AMessageWakesTheWatchOfItsNodeOnly) {
  Holder(2, "Two", 22);
  ASSERT_TRUE(services::JoinNodeTable(Entry(1, "One", 11)));
  ASSERT_TRUE(services::OpenOwnMessages());
  ASSERT_GE(services::NodeMessages.NoticeFd, 0);
  auto woken = [] {
    pollfd p{services::NodeMessages.NoticeFd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  NodeMessage m;
  m.Text = "to two";
  ASSERT_EQ(services::SendNodeMessage(services::LiveNodes()[0], m), services::SendResult::Sent);
  services::SetNodeActivity(services::NodeActivity::Fighting, 1);
  EXPECT_FALSE(woken());
  ASSERT_EQ(services::SendNodeMessage(NodeTable.Self, m), services::SendResult::Sent);
  EXPECT_TRUE(woken());
  EXPECT_TRUE(services::MessagesMayWait());  // which also empties the watch
  EXPECT_FALSE(woken());
}

}  // namespace

namespace {

// The shared files open for reading and writing, made where missing; nothing but a file of
// the folder is ever opened through the name.
TEST_F(NodeTableTest, SharedRecordFilesAreOpenedOrMade) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& name);
    bool opens;
    std::string content;  // what the file holds after the open
  } cases[] = {
      {"missing: made empty", [](const fs::path&) {}, true, ""},
      {"there: opened as it is",
       [](const fs::path& name) { std::ofstream(name, std::ios::binary) << "kept"; }, true, "kept"},
      {"a link planted under the name: refused",
       [](const fs::path& name) {
         std::ofstream(name.string() + ".target") << "elsewhere";
         fs::create_symlink(name.string() + ".target", name);
       },
       false, ""},
      {"a folder under the name: refused", [](const fs::path& name) { fs::create_directory(name); }, false, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path name = dir_ / ("SHARED" + std::to_string(n++) + ".DAT");
    c.plant(name);
    const int fd = services::OpenSharedRecords(name.string());
    if (!c.opens) {
      EXPECT_LT(fd, 0);
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(name)));
      continue;
    }
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(pwrite(fd, "+", 1, static_cast<off_t>(c.content.size())), 1) << "open for writing";
    char buf[16] = {};
    EXPECT_EQ(pread(fd, buf, sizeof buf, 0), static_cast<ssize_t>(c.content.size() + 1)) << "and for reading";
    EXPECT_EQ(std::string(buf), c.content + "+");
    close(fd);
  }
}

}  // namespace
