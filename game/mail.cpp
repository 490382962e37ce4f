/*
 * Lets players write, list, read, answer and delete mail, and has old mail removed during the
 * daily maintenance. The services functions store the mail; the code here asks the questions,
 * builds the screen texts and reports the results. SendMailEntry and a reply from ReadMailEntry
 * both end in Compose, which gathers the text and sends it. A player's mail is found by Handle, so
 * sender, count and list all take it from MyHandle in the same form.
 */
#include "game/mail.h"

#include <ctime>

#include "door/core/input.h"
#include "door/term/lineedit.h"
#include "door/term/output.h"
#include "game/comms.h"
#include "game/playerfile.h"
#include "game/records.h"
#include "platform/settings.h"
#include "platform/sysopnote.h"
#include "services/status.h"
#include "util/text.h"

namespace game {

namespace {

using services::MailRecord;
using term::ColorCode;

constexpr uint32_t kDefaultMailDays = 30;

// Month, day, hour and minute of a moment on this machine's clock.
std::string SentText(uint32_t seconds) {
  // Widened to time_t first, as localtime_r needs a pointer to that type.
  const time_t t = seconds;
  tm local {};
  localtime_r(&t, &local);
  // tm_mon counts from 0 and tm_year from 1900, so a month of 6 shows as 07 and a year of 100 as
  // 2000.
  return util::ZeroPad(local.tm_mon + 1, 2) + "/" + util::ZeroPad(local.tm_mday, 2) + "/" +
         util::IntToStr(local.tm_year + 1900) + " " + util::ZeroPad(local.tm_hour, 2) + ":" +
         util::ZeroPad(local.tm_min, 2);
}

std::string MyHandle() { return util::PlainText(DataFiles.CurrentPlayer.Handle); }

// Asks for the subject and the lines and stores the mail; the subject's question is skipped
// when one is given (a reply).
void Compose(const std::string& to, const std::string& subject) {
  MailRecord m;
  m.To = to;
  m.From = MyHandle();
  m.Subject = subject;
  if (m.Subject.empty()) {
    term::DoorWrite(ColorCode(7) + "Subject: " + ColorCode(15));
    m.Subject = util::PlainText(term::DoorReadLine(services::kMailSubjectMax, false, true, false, false, ""));
  } else {
    term::DoorWriteLn(ColorCode(7) + "Subject: " + ColorCode(15) + m.Subject);
  }
  term::DoorWriteLn(ColorCode(3) + "Up to " + util::IntToStr(services::kMailLinesMax) +
                    " lines; an empty line ends the mail.");
  // Ends at the line limit or at the first empty line, whichever comes first. The test sees the
  // line after PlainText, and the empty line itself is not stored.
  while (m.Lines.size() < services::kMailLinesMax) {
    term::DoorWrite(ColorCode(7) + util::PadLeft(util::IntToStr(static_cast<int32_t>(m.Lines.size() + 1)), 2, ' ') +
                    "> " + ColorCode(15));
    const std::string line = util::PlainText(term::DoorReadLine(services::kMailLineMax, false, true, false, false, ""));
    if (line.empty()) break;
    m.Lines.push_back(line);
  }
  // Dropped only when both parts are missing: a subject without lines is still sent, and so are
  // lines under a blank subject.
  if (m.Lines.empty() && util::IsBlank(m.Subject)) {
    Outcome("Nothing was sent.");
    return;
  }
  switch (services::SendMail(m, NowSeconds())) {
    case services::MailSendResult::Sent:
      Outcome("Mail sent to " + to + ".");
      break;
    case services::MailSendResult::DailyLimit:
      Outcome("You have sent " + util::IntToStr(services::kMailsPerDayMax) + " mails today already.");
      break;
    case services::MailSendResult::Failed:
      Outcome("The mail could not be stored.");
      break;
  }
}

}  // namespace

uint32_t MailDays() {
  // A setting of 0 or below falls back to the default, so it cannot make the maintenance treat all
  // mail as too old.
  const int32_t days = util::ValLong(platform::Settings.MailDays);
  return days > 0 ? static_cast<uint32_t>(days) : kDefaultMailDays;
}

void MailMaintenance(uint32_t now) {
  const services::MailRewrite done = services::ExpireMail(now, MailDays());
  // A failure is only told to the sysop; DailyMaintenance carries on and the player's login is not
  // held up.
  if (!done.Failure.empty())
    platform::TellSysop(std::string("old mail was not removed from ") + services::kMailFileName + ": " + done.Failure);
}

void TellNewMail() {
  if (!Comms.On) return;
  const int count = services::CountNewMail(MyHandle());
  if (count == 0) return;
  term::DoorWriteLn("\r\n" + ColorCode(11) + "You have " + util::IntToStr(count) + " new mail");
  services::Pause(0);
}

std::string MailListText(const std::vector<MailRecord>& mail) {
  std::string text = ColorCode(12) + "  #   From                            Subject                   Sent\r\n";
  for (size_t i = 0; i < mail.size(); ++i) {
    const MailRecord& m = mail[i];
    const bool isNew = m.State == services::MailState::New;
    // The columns add up to 80: 3 for the number, 3 for the mark, 32 for the sender, 26 for the
    // subject and 16 for the date. Cutting to 30 and 24 before padding leaves two blanks between
    // columns.
    text += ColorCode(isNew ? 14 : 3) + util::PadLeft(util::IntToStr(static_cast<int32_t>(i + 1)), 3, ' ') +
            (isNew ? " * " : "   ") + util::PadRight(util::Cut(m.From, 30), 32, ' ') +
            util::PadRight(util::Cut(m.Subject, 24), 26, ' ') + SentText(m.Sent) + "\r\n";
  }
  return text + ColorCode(7) + "* is new.";
}

std::string MailText(const MailRecord& m) {
  std::string text = ColorCode(3) + "From: " + ColorCode(15) + m.From + ColorCode(3) + "   Sent: " + ColorCode(15) +
                     SentText(m.Sent) + "\r\n" + ColorCode(3) + "Subject: " + ColorCode(15) + m.Subject + "\r\n" +
                     ColorCode(7);
  // Each line brings its own line break in front, which leaves one blank row between the subject
  // and the text.
  for (const std::string& line : m.Lines) text += "\r\n" + line;
  return text;
}

void SendMailEntry() {
  Answer("Send Mail");
  term::DoorWrite(ColorCode(7) + "To (Handle): " + ColorCode(15));
  const std::string to = ReadFirstLine(services::kMailHandleMax);
  if (to.empty()) return;
  // Checked before Compose, so nobody types a whole mail to a Handle that does not exist.
  if (!FindPlayerByName(to)) {
    Outcome("No player has the Handle " + to + ".");
    return;
  }
  // The empty subject makes Compose ask for one.
  Compose(to, "");
}

void ReadMailEntry() {
  Answer("Read Mail");
  // The numbers on the screen belong to this copy of the list, so mail that arrives while the
  // player chooses does not shift them.
  const std::vector<MailRecord> mail = services::MailFor(MyHandle());
  if (mail.empty()) {
    Outcome("You have no mail.");
    return;
  }
  term::DoorWriteLn("\r\n" + MailListText(mail));
  term::DoorWrite(ColorCode(7) + "Read which (1-" + util::IntToStr(static_cast<int32_t>(mail.size())) + "): " +
                  ColorCode(15));
  const std::string typed = ReadFirstLine(3);
  if (typed.empty()) return;
  const int32_t n = util::ValLong(typed);
  // Must come before the indexing below: the list counts from 1 and the vector from 0, so 2 picks
  // mail[1] and 0 has to be refused.
  if (n < 1 || n > static_cast<int32_t>(mail.size())) {
    Outcome("There is no mail " + typed + ".");
    return;
  }
  const MailRecord& m = mail[static_cast<size_t>(n - 1)];
  term::DoorWriteLn("\r\n" + MailText(m));
  // Marked only once the text has been shown. The result is not looked at, so the player can go on
  // to reply or delete either way.
  if (m.State == services::MailState::New) services::SetMailState(m, services::MailState::Read);
  term::DoorWrite("\r\n" + ColorCode(7) + "R)eply, D)elete, or Enter to go back: ");
  const uint8_t key = util::UpCaseChar(door::DoorReadKey());
  if (key == 'R') {
    term::DoorWriteLn("Reply");
    // Looks for the prefix at the start only, so "Party" becomes "Re: Party" and a further reply
    // leaves it alone. The prefix adds four characters, which is why the result is cut to the
    // subject limit afterwards.
    std::string subject = m.Subject.rfind("Re: ", 0) == 0 ? m.Subject : "Re: " + m.Subject;
    Compose(m.From, util::Cut(subject, services::kMailSubjectMax));
  } else if (key == 'D') {
    term::DoorWriteLn("Delete");
    Outcome(services::SetMailState(m, services::MailState::Deleted) ? "Deleted." : "The mail could not be deleted.");
  } else {
    term::DoorWriteLn("");
  }
}

}  // namespace game
