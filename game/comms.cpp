/*
 * Carries messages and chat invitations between the nodes on which players are online. JoinComms
 * enters this node in the shared table, and until that succeeds nothing is taken from other nodes.
 * Arrivals are not pushed to the screen: ReadPromptKey and CheckOlms collect them through
 * TakeArrivals, which stores OLMs in Comms.Received and puts chat requests to the player at once.
 * A chat needs both sides: SendChatRequest listens, sends the request and waits, while
 * AnswerChatRequest on the other node replies, and after a yes both run RunPeerChat over the
 * resulting line.
 */
#include "game/comms.h"

#include <sys/random.h>
#include <unistd.h>

#include <ctime>

#include "door/core/input.h"
#include "door/sysop/chat.h"
#include "door/dropfile/doorinfo.h"
#include "door/term/lineedit.h"
#include "door/term/output.h"
#include "game/playerfile.h"
#include "game/records.h"
#include "game/game.h"
#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/settings.h"
#include "services/chatlink.h"
#include "services/status.h"
#include "util/text.h"

namespace game {

CommsState Comms;

namespace {

using services::NodeEntry;
using services::NodeMessage;
using term::ColorCode;

constexpr uint8_t kEnter = '\r';
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kOlmColour = 11;
constexpr uint8_t kOlmLenMax = 70;
constexpr uint8_t kLookupLenMax = 40;
// How long an inviter waits for the answer; a request older than this has lapsed.
constexpr int64_t kChatAnswerWaitMs = 60000;
// The same minute as kChatAnswerWaitMs, in seconds, so the two must change together. A longer life
// would ask about requests whose inviter has stopped waiting, and a shorter one would drop
// requests still being waited for.
constexpr uint32_t kChatRequestLifeSeconds = 60;
constexpr size_t kReceivedKeptMax = 20;

// Draws a random number that marks this run of the node. If the system gives fewer than eight
// bytes or fails, the process id goes in the upper half and the time in the lower: pid 5 at second
// 7 gives 0x0000000500000007. Zero is never returned; 1 takes its place.
uint64_t RandomSession() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) != sizeof v) v = static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(time(nullptr));
  return v ? v : 1;
}

// Hours and minutes of a moment on this machine's clock.
std::string ClockText(uint32_t seconds) {
  const time_t t = seconds;
  tm local {};
  localtime_r(&t, &local);
  return util::ZeroPad(local.tm_hour, 2) + ":" + util::ZeroPad(local.tm_min, 2);
}

std::string MyKey() { return CallerKey(dropfile::Caller.DoorInfo.UserName, dropfile::Caller.DoorInfo.Alias); }

// The live node a player typed: its number, or a Handle in any case. Nullptr when none.
const NodeEntry* FindNode(const std::vector<NodeEntry>& nodes, const std::string& typed) {
  const std::string wanted = util::UpCaseStr(util::TrimRightChar(typed, ' '));
  // An entry of digits only is compared with node numbers and never with Handles: "12" looks for
  // node 12, while "12a" looks for a Handle.
  const bool number = !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos;
  for (const NodeEntry& e : nodes) {
    // The player's own node is passed over, so nobody can send a message or a chat request to
    // themselves.
    if (e.Slot == services::NodeTable.Self.Slot) continue;
    if (number ? util::ValLong(wanted) == e.Node : util::UpCaseStr(e.Handle) == wanted) return &e;
  }
  return nullptr;
}

// The live node the player names at the entry's first prompt; nullptr when they went back
// or named nobody (told).
const NodeEntry* AskForNode(std::vector<NodeEntry>& nodes) {
  term::DoorWrite(ColorCode(7) + "Node number or Handle: " + ColorCode(15));
  const std::string typed = ReadFirstLine(kLookupLenMax);
  if (typed.empty()) return nullptr;
  // The table is read only after the player has typed, so the list is fresh. The pointer returned
  // points into the caller's nodes, which must stay alive and unchanged while it is used.
  nodes = services::LiveNodes();
  const NodeEntry* to = FindNode(nodes, typed);
  if (!to) Outcome("Nobody by that number or Handle is online.");
  return to;
}

// Fills in the sender's side of a message from this node's own table entry. Slot, process id and
// session go along because AnswerChatRequest needs all three to reach the inviter again. The text
// is left for the caller to set.
NodeMessage FromMe(services::NodeMessageKind kind) {
  NodeMessage m;
  m.Kind = kind;
  m.From = services::NodeTable.Self.Session;
  m.FromSlot = services::NodeTable.Self.Slot;
  m.FromNode = services::NodeTable.Self.Node;
  m.FromPid = services::NodeTable.Self.Pid;
  m.Sent = NowSeconds();
  m.FromKey = MyKey();
  m.FromHandle = services::NodeTable.Self.Handle;
  return m;
}

}  // namespace

void Answer(const std::string& label) {
  term::DoorWriteLn(ColorCode(5) + KeyEcho(Game.LastKey) + ColorCode(3) + "-" + label);
}

void Outcome(const std::string& text) {
  term::DoorWriteLn(ColorCode(12) + text);
  services::Pause(0);
}

bool CommsEnabled() { return util::UpCaseStr(platform::Settings.Comms) != "OFF"; }

void JoinComms() {
  Comms.On = CommsEnabled();
  if (!Comms.On) return;
  NodeEntry self;
  self.Node = static_cast<uint16_t>(dropfile::Caller.DoorInfo.Node);
  self.Pid = static_cast<uint32_t>(getpid());
  self.Session = RandomSession();
  self.Since = NowSeconds();
  self.Activity = services::NodeActivity::Menu;
  self.Host = services::ThisHostName();
  self.Handle = util::PlainText(DataFiles.CurrentPlayer.Handle);
  // The message file is opened only once the table has taken this node. If either step fails,
  // Joined is false, and SetActivity and TakeArrivals then do nothing.
  Comms.Joined = services::JoinNodeTable(self) && services::OpenOwnMessages();
}

void SetActivity(services::NodeActivity activity) {
  if (Comms.Joined) services::SetNodeActivity(activity, NowSeconds());
}

std::string OlmLine(const NodeMessage& m) {
  return ColorCode(kOlmColour) + "OLM from " + m.FromHandle + " (node " + util::IntToStr(m.FromNode) + ", " +
         ClockText(m.Sent) + "): " + m.Text;
}

std::string ChatQuestion(const std::string& handle) { return handle + " wants to chat with you: accept (y/n)? "; }

// The chat between this node's player and another node's on the line fd, until either ends
// it; then a line saying how it ended.
void RunPeerChat(int fd, const std::string& upper, const std::string& lower, bool ownIsUpper) {
  const std::string other = ownIsUpper ? lower : upper;
  // Remembered so that the table shows the earlier activity again after the chat, whichever prompt
  // it started from.
  const services::NodeActivity before = services::NodeTable.Self.Activity;
  SetActivity(services::NodeActivity::Chat);
  sysop::PeerChatLink link;
  link.Fd = fd;
  link.Receive = services::ChatReceive;
  link.Send = services::ChatSend;
  const sysop::PeerChatEnd end = sysop::PeerChat(link, upper, lower, ownIsUpper);
  // The line belongs to this function from the call on, so callers must not close it. It is closed
  // before Outcome pauses, so it is not held open while the player reads.
  close(fd);
  SetActivity(before);
  if (end == sysop::PeerChatEnd::PeerEsc) Outcome(other + " ended the chat.");
  if (end == sysop::PeerChatEnd::PeerGone) Outcome(other + " has hung up; the chat is over.");
}

// Asks the invited player and gives the inviter the answer; true when a chat ran.
bool AnswerChatRequest(const NodeMessage& m) {
  term::DoorWrite("\r\n" + ColorCode(kOlmColour) + ChatQuestion(m.FromHandle) + ColorCode(7));
  // Only Y or y accepts; any other key, Enter and ESC included, declines.
  const bool yes = util::UpCaseChar(door::DoorReadKey()) == 'Y';
  // A cursor key arrives as several bytes. Its remainder is dropped here so that it does not
  // answer the next prompt.
  door::TakeKeySequenceRest();
  term::DoorWriteLn(yes ? "Yes" : "No");
  // A refusal is sent as well, so the inviter learns of it without waiting out the full minute.
  const int fd = services::ChatSendAnswer(m.FromSlot, m.FromPid, m.From, yes);
  if (!yes) return false;
  if (fd < 0) {
    term::DoorWriteLn(ColorCode(12) + "The chat request of " + m.FromHandle + " has lapsed.");
    return false;
  }
  // The inviter is the upper side on both nodes: SendChatRequest passes its own Handle first with
  // true, this call passes its own second with false.
  RunPeerChat(fd, m.FromHandle, services::NodeTable.Self.Handle, false);
  return true;
}

Arrivals TakeArrivals(bool show) {
  if (!Comms.Joined || !services::MessagesMayWait()) return Arrivals::None;
  // The result only rises, from None to Lines to Screen. If an accepted chat is followed by an OLM
  // in the same batch, it stays Screen, since the whole screen still has to be drawn again.
  Arrivals done = Arrivals::None;
  const uint32_t now = NowSeconds();
  for (const NodeMessage& m : services::TakeNodeMessages()) {
    if (m.Kind == services::NodeMessageKind::ChatRequest) {
      // The inviter has stopped waiting, or has gone: nothing to ask.
      if (m.Sent + kChatRequestLifeSeconds < now || !services::NodeStillLive(m.FromSlot, m.From)) continue;
      if (done == Arrivals::None) done = Arrivals::Lines;
      if (AnswerChatRequest(m)) done = Arrivals::Screen;
      continue;
    }
    // The call's list keeps the latest; a long call's flood of messages cannot fill memory.
    if (Comms.Received.size() >= kReceivedKeptMax) Comms.Received.erase(Comms.Received.begin());
    Comms.Received.push_back(m);
    // Without show the OLM is only stored; CheckOlms prints the whole list itself afterwards.
    if (!show) continue;
    term::DoorWriteLn("\r\n" + OlmLine(m));
    if (done == Arrivals::None) done = Arrivals::Lines;
  }
  return done;
}

uint8_t ReadPromptKey(void (*redrawPrompt)(), void (*redrawScreen)()) {
  for (;;) {
    // The caller has the screen before the messages are looked for.
    door::SendOutputBeforeWait();
    const Arrivals shown = TakeArrivals(true);
    if (shown == Arrivals::Lines) redrawPrompt();
    if (shown == Arrivals::Screen) redrawScreen();
    bool noticed = false;
    // Without a message file there is nothing to watch, and -1 stands for no descriptor.
    const int notice = Comms.Joined ? services::NodeMessages.NoticeFd : -1;
    const uint8_t key = door::DoorReadPromptKey(notice, noticed);
    // When noticed is set, the wait ended because of a message and not a key, so the loop goes
    // round to take it before waiting again.
    if (!noticed) return key;
  }
}

std::string ReadFirstLine(uint8_t maxLen) {
  for (;;) {
    const uint8_t first = door::DoorReadKey();
    // ESC alone goes back, but a cursor key also begins with ESC. Whatever follows the first byte
    // tells the two apart.
    const std::string rest = door::TakeKeySequenceRest();
    if (first == kEnter || (first == kEsc && rest.empty())) {
      term::DoorWriteLn("");
      return "";
    }
    // A cursor key or a control key has nothing to edit yet; the keyboard's extended key
    // still has its second half to come.
    if (first == 0x00 && door::Input.LastKeyLocal) door::DoorReadKey();
    if (first < 0x20 || first == 0x7F) continue;
    // The key already read is handed to the line editor as the start of the text, otherwise the
    // first letter would be lost.
    return util::PlainText(term::DoorReadLine(maxLen, false, true, false, false, std::string(1, static_cast<char>(first))));
  }
}

std::string WhoIsOnlineText(const std::vector<NodeEntry>& nodes, int32_t selfSlot) {
  std::string text = ColorCode(12) + "  Node  Handle                          Doing                  Since  Machine\r\n";
  for (const NodeEntry& e : nodes) {
    const bool self = e.Slot == selfSlot;
    // The field widths must stay in step with the heading above. A Handle is cut to 30 characters
    // in a field of 32, so at least two blanks precede the next column.
    text += ColorCode(self ? 14 : 3) + (self ? "* " : "  ") + util::PadRight(util::IntToStr(e.Node), 6, ' ') +
            util::PadRight(util::Cut(e.Handle, 30), 32, ' ') +
            util::PadRight(services::NodeActivityText(e.Activity), 23, ' ') + ClockText(e.Since) + "  " +
            util::Cut(e.Host, 12) + "\r\n";
  }
  text += ColorCode(7) + util::IntToStr(static_cast<int32_t>(nodes.size())) +
          (nodes.size() == 1 ? " node" : " nodes") + " online; * is this one.";
  return text;
}

void WhoIsOnline() {
  Answer("Who is Online");
  term::DoorWriteLn("\r\n" + WhoIsOnlineText(services::LiveNodes(), services::NodeTable.Self.Slot));
  services::Pause(0);
}

void SendOlm() {
  Answer("Send OLM");
  std::vector<NodeEntry> nodes;
  const NodeEntry* to = AskForNode(nodes);
  if (!to) return;
  term::DoorWrite(ColorCode(7) + "Message: " + ColorCode(15));
  const std::string text = util::PlainText(term::DoorReadLine(kOlmLenMax, false, true, false, false, ""));
  if (util::IsBlank(text)) return;
  NodeMessage m = FromMe(services::NodeMessageKind::Olm);
  m.Text = text;
  // The other player may have left while the message was being typed, so the result is checked
  // here rather than relying on the list.
  switch (services::SendNodeMessage(*to, m)) {
    case services::SendResult::Sent:
      Outcome("Message sent to " + to->Handle + ".");
      break;
    case services::SendResult::TooMany:
      Outcome(to->Handle + " has " + util::IntToStr(services::kUnreadPerSenderMax) + " unread messages from you already.");
      break;
    case services::SendResult::Gone:
      Outcome(to->Handle + " has left.");
      break;
    case services::SendResult::Failed:
      Outcome("The message could not be sent.");
      break;
  }
}

void SendChatRequest() {
  Answer("Send Chat Request");
  std::vector<NodeEntry> nodes;
  const NodeEntry* found = AskForNode(nodes);
  if (!found) return;
  // A copy, so the invited node's slot, process id and session stay fixed through the whole wait.
  const NodeEntry to = *found;
  const NodeEntry& self = services::NodeTable.Self;
  if (to.Host != self.Host) {
    Outcome(to.Handle + " is on another machine; a chat works between nodes of one machine only.");
    return;
  }
  // Listening starts before the request goes out, so that even an immediate answer finds somewhere
  // to arrive. Each later way out must undo it with ChatUnlisten.
  const int listening = services::ChatListen(self.Slot);
  if (listening < 0) {
    Outcome("A chat cannot be started on this node.");
    return;
  }
  const services::SendResult sent = services::SendNodeMessage(to, FromMe(services::NodeMessageKind::ChatRequest));
  if (sent != services::SendResult::Sent) {
    services::ChatUnlisten(listening, self.Slot);
    Outcome(sent == services::SendResult::Gone      ? to.Handle + " has left."
            : sent == services::SendResult::TooMany ? to.Handle + " has too many messages from you waiting."
                                                    : "The request could not be sent.");
    return;
  }
  term::DoorWriteLn(ColorCode(3) + "Waiting for " + to.Handle + " to answer (ESC gives up)...");
  // TimedOut is the starting value because running past the deadline leaves the loop without
  // setting anything.
  enum class Wait { Answered, GaveUp, Gone, TimedOut } wait = Wait::TimedOut;
  services::ChatAnswer answer = services::ChatAnswer::No;
  int peer = -1;
  // The descriptor watched until now is kept and put back after the loop. The loop is therefore
  // left only by break or by its condition, never by return.
  const int notice = platform::Idle.NoticeFd;
  platform::SetNoticeFd(listening);
  const int64_t deadline = platform::MonotonicMillis() + kChatAnswerWaitMs;
  while (platform::MonotonicMillis() < deadline) {
    if (door::DoorKeyPressed()) {
      const uint8_t key = door::DoorReadKey();
      // Only a lone ESC gives up; cursor keys and all other keys are swallowed and the wait goes
      // on.
      if (key == kEsc && door::TakeKeySequenceRest().empty()) {
        wait = Wait::GaveUp;
        break;
      }
      continue;
    }
    if (services::ChatAnswerWaiting(listening)) {
      platform::IdleNoticeTaken();
      answer = services::ChatAcceptAnswer(listening, to.Pid, self.Session, peer);
      // An answer that does not come from the invited process and session does not end the wait.
      if (answer == services::ChatAnswer::Stranger) continue;
      wait = Wait::Answered;
      break;
    }
    // Looked at only when no answer is waiting, so an answer that has already arrived counts
    // first.
    if (!services::NodeStillLive(to.Slot, to.Session)) {
      wait = Wait::Gone;
      break;
    }
  }
  platform::SetNoticeFd(notice);
  services::ChatUnlisten(listening, self.Slot);
  switch (wait) {
    case Wait::Answered:
      if (answer == services::ChatAnswer::Yes)
        RunPeerChat(peer, self.Handle, to.Handle, true);
      else
        Outcome(to.Handle + " does not want to chat now.");
      break;
    case Wait::GaveUp:
      break;
    case Wait::Gone:
      Outcome(to.Handle + " has left.");
      break;
    case Wait::TimedOut:
      Outcome(to.Handle + " did not answer.");
      break;
  }
}

void CheckOlms() {
  Answer("Check for OLMs");
  // Collects what has just arrived before the list is shown. A chat request among it is asked
  // about here too.
  TakeArrivals(false);
  if (Comms.Received.empty()) {
    Outcome("No messages this call.");
    return;
  }
  std::string all;
  // The list is not emptied, so the same messages appear again at each check during the call.
  for (const NodeMessage& m : Comms.Received) all += "\r\n" + OlmLine(m);
  term::DoorWriteLn(all);
  services::Pause(0);
}

}  // namespace game
