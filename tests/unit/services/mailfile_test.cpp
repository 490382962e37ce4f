#include "services/mailfile.h"
#include "tests/unit/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using services::MailRecord;
using services::MailState;
namespace fs = std::filesystem;

constexpr uint32_t kNow = 1798200000;  // a moment in 2026
constexpr uint32_t kDay = services::kMailDaySeconds;

class MailFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Enter("gorbly-mail");
    dir_ = scratch_.Dir;
  }
  void TearDown() override {
    scratch_.Leave();
  }
  static MailRecord Mail(const std::string& from, const std::string& to, const std::string& subject) {
    MailRecord m;
    m.From = from;
    m.To = to;
    m.Subject = subject;
    m.Lines = {"line one", "line two"};
    return m;
  }
  static std::string Subjects(const std::vector<MailRecord>& mail) {
    std::string all;
    for (const MailRecord& m : mail) all += m.Subject + (m.State == MailState::New ? "*" : "") + ";";
    return all;
  }
  static size_t FileSize(const char* name) { return fs::exists(name) ? fs::file_size(name) : 0; }
  testsupport::ScratchFolder scratch_;
  fs::path dir_;
};

TEST_F(MailFileTest, RecordKeepsItsFieldsAndTextsStayText) {
  MailRecord m = Mail("Bob", "Dee", "Hi \x1b[2J\x16\x01 there");
  m.Sent = kNow;
  m.State = MailState::Read;
  m.Lines = std::vector<std::string>(12, std::string(80, 'x'));
  m.Lines[0] = "a\x0c\x19" "b";
  uint8_t buf[services::kMailRecordSize];
  services::EncodeMailRecord(m, buf);
  MailRecord back;
  ASSERT_TRUE(services::DecodeMailRecord(buf, back));
  EXPECT_EQ(back.State, MailState::Read);
  EXPECT_EQ(back.Sent, kNow);
  EXPECT_EQ(back.From, "Bob");
  EXPECT_EQ(back.To, "Dee");
  EXPECT_EQ(back.Subject, "Hi [2J there");
  ASSERT_EQ(back.Lines.size(), services::kMailLinesMax);
  EXPECT_EQ(back.Lines[0], "ab");
  EXPECT_EQ(back.Lines[1].size(), services::kMailLineMax);
  for (int state : {0, 4, 0xFF}) {
    buf[0] = static_cast<uint8_t>(state);
    EXPECT_FALSE(services::DecodeMailRecord(buf, back)) << state;
  }
}

TEST_F(MailFileTest, NewMailComesFirstAndReadAndDeleteStick) {
  for (const char* subject : {"first", "second", "third"}) {
    ASSERT_EQ(services::SendMail(Mail("Bob", "Dee", subject), kNow), services::MailSendResult::Sent);
  }
  ASSERT_EQ(services::SendMail(Mail("Bob", "Eve", "other"), kNow), services::MailSendResult::Sent);
  auto mail = services::MailFor("Dee");
  EXPECT_EQ(Subjects(mail), "first*;second*;third*;");
  EXPECT_EQ(services::CountNewMail("Dee"), 3);
  ASSERT_TRUE(services::SetMailState(mail[0], MailState::Read));
  EXPECT_EQ(Subjects(services::MailFor("Dee")), "second*;third*;first;");
  ASSERT_TRUE(services::SetMailState(mail[1], MailState::Deleted));
  EXPECT_EQ(Subjects(services::MailFor("Dee")), "third*;first;");
  EXPECT_EQ(services::CountNewMail("Dee"), 1);
  EXPECT_EQ(services::CountNewMail("Nobody"), 0);
  // Deleted mail keeps none of its text on disk.
  std::ifstream in(services::kMailFileName, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes.find("second"), std::string::npos);
  EXPECT_NE(bytes.find("third"), std::string::npos);

  // A record read before a maintenance moved things is not the one changed after it.
  MailRecord stale = mail[2];
  ASSERT_EQ(services::ExpireMail(kNow, 30).Dropped, 1u);
  EXPECT_FALSE(services::SetMailState(stale, MailState::Deleted));
  EXPECT_EQ(Subjects(services::MailFor("Dee")), "third*;first;");
}

TEST_F(MailFileTest, TwentyMailsADayPerSender) {
  struct Case {
    const char* from;
    uint32_t at;
    services::MailSendResult expected;
  };
  std::vector<Case> cases;
  for (int i = 0; i < services::kMailsPerDayMax; ++i) cases.push_back({"Bob", kNow + i, services::MailSendResult::Sent});
  cases.push_back({"Bob", kNow + 100, services::MailSendResult::DailyLimit});
  cases.push_back({"Cid", kNow + 100, services::MailSendResult::Sent});    // every sender has a day of their own
  cases.push_back({"Bob", kNow + kDay, services::MailSendResult::Sent});  // the first mail is a day old
  for (const Case& c : cases) EXPECT_EQ(services::SendMail(Mail(c.from, "Dee", "s"), c.at), c.expected) << c.at;

  // Deleting the mail sent does not give the day back.
  for (const MailRecord& m : services::MailFor("Dee")) services::SetMailState(m, MailState::Deleted);
  EXPECT_EQ(services::SendMail(Mail("Bob", "Dee", "s"), kNow + kDay), services::MailSendResult::DailyLimit);
  EXPECT_EQ(FileSize(services::kMailFileName), 22u * services::kMailRecordSize);
}

TEST_F(MailFileTest, MaintenanceDropsOldAndDeletedMailAndKeepsTheRest) {
  struct Case {
    uint32_t age;
    bool deleted;
    bool kept;
  };
  const Case cases[] = {{0, false, true},         {29 * kDay, false, true}, {30 * kDay, false, true},
                        {30 * kDay + 1, false, false}, {400 * kDay, false, false}, {0, true, false}};
  for (const Case& c : cases) {
    MailRecord m = Mail("Bob", "Dee", std::to_string(c.age) + (c.deleted ? "d" : ""));
    ASSERT_EQ(services::SendMail(m, kNow - c.age), services::MailSendResult::Sent);
    if (c.deleted) services::SetMailState(services::MailFor("Dee").back(), MailState::Deleted);
  }
  const services::MailRewrite done = services::ExpireMail(kNow, 30);
  EXPECT_TRUE(done.Failure.empty()) << done.Failure;
  EXPECT_EQ(done.Kept, 3u);
  EXPECT_EQ(done.Dropped, 3u);
  // Oldest first.
  EXPECT_EQ(Subjects(services::MailFor("Dee")), std::to_string(30 * kDay) + "*;" + std::to_string(29 * kDay) + "*;0*;");
  EXPECT_EQ(FileSize(services::kMailFileName), 3u * services::kMailRecordSize);
  EXPECT_EQ(services::ExpireMail(kNow, 1).Kept, 1u);
}

TEST_F(MailFileTest, RemovingAPlayerAndANewSeason) {
  ASSERT_EQ(services::SendMail(Mail("Bob", "Dee", "to dee"), kNow), services::MailSendResult::Sent);
  ASSERT_EQ(services::SendMail(Mail("Dee", "Eve", "from dee"), kNow), services::MailSendResult::Sent);
  ASSERT_EQ(services::SendMail(Mail("Bob", "Eve", "to eve"), kNow), services::MailSendResult::Sent);
  const services::MailRewrite removed = services::RemoveMailTo("Dee");
  EXPECT_EQ(removed.Dropped, 1u);
  EXPECT_TRUE(services::MailFor("Dee").empty());
  EXPECT_EQ(Subjects(services::MailFor("Eve")), "from dee*;to eve*;");

  const uintmax_t before = FileSize(services::kMailFileName);
  EXPECT_EQ(services::ResetMail(), "");
  EXPECT_EQ(FileSize(services::kMailFileName), 0u);
  EXPECT_EQ(FileSize(services::kMailBackupName), before);
  EXPECT_FALSE(fs::exists(std::string(services::kMailBackupName) + ".$$$"));
  // An empty mail file leaves the last backup as it was.
  EXPECT_EQ(services::ResetMail(), "");
  EXPECT_EQ(FileSize(services::kMailBackupName), before);
}

TEST_F(MailFileTest, WithoutAMailFileNothingIsCreated) {
  EXPECT_TRUE(services::MailFor("Dee").empty());
  EXPECT_TRUE(services::ExpireMail(kNow, 30).Failure.empty());
  EXPECT_TRUE(services::RemoveMailTo("Dee").Failure.empty());
  EXPECT_EQ(services::ResetMail(), "");
  EXPECT_FALSE(fs::exists(services::kMailFileName));
}

}  // namespace
