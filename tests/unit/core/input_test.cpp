/*
 * Feeds sysop keystrokes into the BIOS keyboard buffer and caller bytes into a fake line, then
 * checks which keys the door's input code hands out, from which side and in what order. Both
 * sources meet in DoorReadKey, which waits, and DoorKeyPressed, which only looks; sysop key
 * handlers run inside them and leave their trace in a shared log. The fake clock and line count
 * how often they are asked, so the tests can also pin down when the time limit and the carrier are
 * checked. The kit and the log are global, so they are reset before each test, and again for each
 * row where a table needs it.
 */
#include "door/core/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/term/lineedit.h"
#include "tests/unit/core/kit_fixture.h"
#include "tests/unit/support/virtual_time.h"

namespace {

using kittest::Clock;
using kittest::ExitCodeOf;
using kittest::Line;

// What the handlers did, in order.
std::string g_log;

// Handlers take no arguments, so each adds its letter to the global log; comparing one string then
// proves both which handlers ran and their order. LogX is bound where a run would be a mistake.
void LogA() { g_log += 'A'; }
void LogB() { g_log += 'B'; }
void LogX() { g_log += 'X'; }

class InputTest : public kittest::KitTest {
 protected:
  // Remote mode is the starting point, so that the fake line takes part; tests of local mode reset
  // the kit a second time.
  void SetUp() override {
    kittest::ResetKit(/*localMode=*/false);
    g_log.clear();
  }
  // A refused push fails the test, but ASSERT_TRUE returns only from this helper, so the test body
  // still goes on.
  static void PushKey(uint8_t ch, uint8_t scan = 0x10) { ASSERT_TRUE(platform::BiosKbdPush(ch, scan)); }
  // Character 0 marks an extended key; the scan code alone then says which one it is.
  static void PushExtended(uint8_t scan) { ASSERT_TRUE(platform::BiosKbdPush(0, scan)); }
  // Keys read until (and without) the sentinel 'z'.
  static std::vector<int> ReadUntilZ() {
    std::vector<int> keys;
    // DoorReadKey waits until a key comes, so a test must queue 'z' itself. The guard ends the
    // loop if other bytes keep coming instead.
    for (int guard = 0; guard < 20; ++guard) {
      uint8_t ch = door::DoorReadKey();
      if (ch == 'z') break;
      keys.push_back(ch);
    }
    return keys;
  }
};

// Three of the five bindings match code 3Eh as an extended key, and the repeated LogA runs twice,
// hence "ABA". The bindings for 3Dh and for the ordinary character 3Eh stay silent. The 'k' is
// needed because a key taken by handlers does not end the wait.
TEST_F(InputTest, EveryMatchingBindingRunsInRegistrationOrder) {
  door::RegisterSysopKey(0x3E, 1, LogA);
  door::RegisterSysopKey(0x3D, 1, LogX);
  door::RegisterSysopKey(0x3E, 1, LogB);
  door::RegisterSysopKey(0x3E, 0, LogX);
  door::RegisterSysopKey(0x3E, 1, LogA);
  PushExtended(0x3E);
  PushKey('k');
  EXPECT_EQ(door::DoorReadKey(), 'k');
  EXPECT_EQ(g_log, "ABA");
}

TEST_F(InputTest, InactiveBindingDoesNotRun) {
  door::RegisterSysopKey(0x3E, 1, LogA);
  door::RegisterSysopKey(0x3E, 1, LogB);
  // Bindings points at the binding registered first, LogA's, so switching it off leaves LogB as
  // the one that runs. The key still counts as taken and is not delivered.
  door::Input.Bindings->Active = false;
  PushExtended(0x3E);
  PushKey('z');
  EXPECT_TRUE(ReadUntilZ().empty());
  EXPECT_EQ(g_log, "B");
}

TEST_F(InputTest, UnboundExtendedKeyArrivesAsZeroThenItsScanCode) {
  door::RegisterSysopKey(0x3B, 1, LogA);
  // Set to the opposite value first, so that the check below proves the read itself changed it.
  door::Input.LastKeyLocal = false;
  PushExtended(0x49);  // PgUp
  EXPECT_EQ(door::DoorReadKey(), 0);
  EXPECT_TRUE(door::Input.LastKeyLocal);
  // One keystroke needs two reads: the first gives 0 and parks the scan code in the type-ahead,
  // where the second finds it.
  EXPECT_EQ(door::Door.PendingKeys, "\x49");
  EXPECT_EQ(door::DoorReadKey(), 0x49);
  EXPECT_TRUE(door::Door.PendingKeys.empty());
  EXPECT_EQ(g_log, "");
}

struct BindingCase {
  const char* name;
  uint8_t code, extended;  // the binding
  uint8_t ch, scan;        // the keystroke
  bool runs;
  std::vector<int> delivered;
};

// The codes overlap on purpose: 3Bh is both F1's scan code and ';', and 48h is both Up's scan code
// and 'H'. Only the extended flag tells them apart. The last row shows that ordinary bindings also
// respect upper and lower case.
TEST_F(InputTest, ExtendedAndOrdinaryBindingsNeverMatchEachOther) {
  const BindingCase cases[] = {
      {"F1 binding, F1 pressed", 0x3B, 1, 0, 0x3B, true, {}},
      {"F1 binding, ';' typed", 0x3B, 1, ';', 0x27, false, {';'}},
      {"'H' binding, Up pressed", 'H', 0, 0, 0x48, false, {0, 0x48}},
      {"'H' binding, 'H' typed", 'H', 0, 'H', 0x23, true, {}},
      {"'q' binding, 'Q' typed", 'q', 0, 'Q', 0x10, false, {'Q'}},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Bindings must not survive from row to row: two rows bind 'H', and a leftover from the first
    // would make the second log "AA".
    kittest::ResetKit(false);
    g_log.clear();
    door::RegisterSysopKey(c.code, c.extended, LogA);
    PushKey(c.ch, c.scan);
    PushKey('z');
    EXPECT_EQ(ReadUntilZ(), c.delivered);
    EXPECT_EQ(g_log, c.runs ? "A" : "");
  }
}

TEST_F(InputTest, LocalReadKeyTellsWhetherAHandlerTookTheKey) {
  door::RegisterSysopKey(0x3E, 1, LogA);
  PushExtended(0x3E);
  PushKey('k');
  bool isKey = true;
  // The result is ignored here because a handler took the key; isKey has to be looked at before
  // the returned byte means anything.
  door::LocalReadKey(isKey);
  EXPECT_FALSE(isKey);
  EXPECT_EQ(door::LocalReadKey(isKey), 'k');
  EXPECT_TRUE(isKey);
}

// The "chat": reads a key of its own and writes, inside the outer key wait.
int g_clockReadsInHandler;
uint8_t g_keyInHandler;
void ChatLike() {
  g_log += 'C';
  g_keyInHandler = door::DoorReadKey();
  term::DoorWrite("chat over");
  // Noted last, after the handler's own read has added to the count, so that any higher count
  // later comes from the outer wait.
  g_clockReadsInHandler = Clock.Reads;
}

// The handler's nested read takes the sysop's 'c', so the outer read must neither return it nor
// end with the handler, but go on until the caller's 'r' shows.
TEST_F(InputTest, HandlerRunsInsideTheWaitAndTheWaitGoesOn) {
  door::RegisterSysopKey(0x3E, 1, ChatLike);
  PushExtended(0x3E);
  PushKey('c');
  Line.Incoming = {'r'};
  Line.HoldChecks = 50;  // the caller types only after the chat is over
  EXPECT_EQ(door::DoorReadKey(), 'r');
  EXPECT_EQ(g_log, "C");
  EXPECT_EQ(g_keyInHandler, 'c');
  // The nested read took a local key, so the outer read has to set this afresh for the key it
  // returns.
  EXPECT_FALSE(door::Input.LastKeyLocal);
  // The outer wait checked the time again after the handler returned.
  EXPECT_GT(Clock.Reads, g_clockReadsInHandler);
  EXPECT_NE(Line.Sent.find("chat over"), std::string::npos);
}

TEST_F(InputTest, TimeIsCheckedOnEveryPassOfTheWait) {
  Line.Incoming = {'r'};
  Line.HoldChecks = 30;
  EXPECT_EQ(door::DoorReadKey(), 'r');
  // One reading on entry, then one per pass: 30 empty passes and the one that found it.
  EXPECT_EQ(Clock.Reads, 1 + 31);
}

// What the caller typed before hanging up is still delivered: the wait looks for a byte first, and
// finding one returns without asking for the carrier.
TEST_F(InputTest, ReadKeyTakesWhatTheCallerSentBeforeLookingAtTheCarrier) {
  Line.Carrier = false;
  Line.Incoming = {'r'};
  EXPECT_EQ(door::DoorReadKey(), 'r');
  EXPECT_EQ(Line.CarrierChecks, 0);
}

TEST_F(InputTest, CallerGoneInsideTheWaitIsCarrierLoss) {
  Line.Carrier = false;
  Line.HoldChecks = 1000000;
  // ExitCodeOf catches the program's exit and gives its code: 3 for a lost carrier, 4 in the tests
  // where the time runs out.
  EXPECT_EQ(ExitCodeOf([] { door::DoorReadKey(); }), 3);
  EXPECT_NE(kittest::RowText(2).find("No carrier detected on remote comport ("), std::string::npos);
  EXPECT_EQ(Line.Sent, "") << "nothing goes to the dead line";
}

// Both reasons to end hold at once, so the exit code shows which is tested first: 4, not 3.
// Swapping the two checks in the wait would break this.
TEST_F(InputTest, TimeLimitIsCheckedBeforeTheCarrierInsideTheWait) {
  Line.Carrier = false;
  Line.HoldChecks = 1000000;
  Clock.Now.Hour = 13;
  EXPECT_EQ(ExitCodeOf([] { door::DoorReadKey(); }), 4);
  EXPECT_EQ(kittest::RowText(3, 1, 27), "Your time has expired here!");
  EXPECT_EQ(kittest::RowText(2), std::string(80, ' ')) << "no carrier message";
  EXPECT_EQ(Line.Sent, "") << "nothing goes to the dead line";
}

TEST_F(InputTest, CallerNulAndF1ScanCodeNeverRunAHandler) {
  door::RegisterSysopKey(0x3B, 1, LogA);
  door::RegisterSysopKey(0x00, 0, LogA);
  // NUL and 3Bh is just what F1 looks like when it comes from the sysop's side. Bindings belong to
  // the local keyboard, so the same bytes from the line must come through as plain input.
  Line.Incoming = {0x00, 0x3B};
  EXPECT_EQ(door::DoorReadKey(), 0x00);
  EXPECT_FALSE(door::Input.LastKeyLocal);
  // A caller key's second byte is fetched with TakeKeySequenceRest, while a local extended key
  // leaves its scan code in the type-ahead.
  EXPECT_EQ(door::TakeKeySequenceRest(), "\x3B");
  EXPECT_EQ(g_log, "");
  EXPECT_TRUE(door::Door.PendingKeys.empty());
}

struct CallerKeysCase {
  const char* name;
  std::string sent;               // what the caller's terminal sends, all at once
  std::vector<std::string> keys;  // each whole key: DoorReadKey's byte and then the rest
};

TEST_F(InputTest, CallerBytesBecomeWholeKeys) {
  using S = std::string;
  // Each key has one form in which it is delivered, whichever form the terminal sent; Up arrives
  // as ESC [ A even when it was sent as ESC O A.
  const S up = "\x1B[A", down = "\x1B[B", right = "\x1B[C", left = "\x1B[D", home = "\x1B[H", end = "\x1B[K";
  // Strings that hold a NUL are built with an explicit length, since a plain literal would end at
  // the first one. In the row with CR CR and CR LF LF, the first LF belongs to the CR before it
  // and the second stands alone, which makes four Enters in all.
  const CallerKeysCase cases[] = {
      {"cursor keys", "\x1B[A\x1B[B\x1B[C\x1B[D", {up, down, right, left}},
      {"cursor keys in application mode", "\x1BOA\x1BOB\x1BOC\x1BOD", {up, down, right, left}},
      {"Home in four forms", "\x1B[H\x1BOH\x1B[1~", {home, home, home}},
      {"End in four forms", "\x1B[K\x1B[F\x1BOF\x1B[4~", {end, end, end, end}},
      {"Insert and Delete", "\x1B[2~\x1B[3~", {S("\x00\x52", 2), "\x7F"}},
      {"7F is Backspace", "a\x7F", {"a", "\b"}},
      {"F1 to F12 in xterm forms are dropped",
       "\x1BOP\x1BOQ\x1BOR\x1BOS\x1B[15~\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~\x1B[23~\x1B[24~",
       {}},
      {"F1 to F5 of old xterms and PuTTY are dropped", "\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[15~", {}},
      {"Linux console F1 is dropped", "\x1B[[A\x1B[[E", {}},
      {"keys with Shift, Ctrl or Alt are dropped", "\x1B[1;5C\x1B[1;2A\x1B[3;5~\x1B[5~\x1B[6~", {}},
      {"ESC and a printable byte at once are one key, Alt and the letter, dropped", "\x1B" "xy", {"y"}},
      {"ESC and a control byte are the ESC key and that key", "\x1B\r", {"\x1B", "\r"}},
      {"the modifier forms of SS3 are dropped whole", "\x1BO2P\x1BO5A\x1BO1;2Sq", {"q"}},
      {"ESC ESC [A is the ESC key and Up", "\x1B\x1B[A", {"\x1B", up}},
      {"a sequence cut short by a control byte is dropped", "\x1B[1\r\x1BO\x08", {"\r", "\b"}},
      {"CR LF is one Enter", "a\r\nb", {"a", "\r", "b"}},
      {"CR NUL is one Enter", "a\r" + S(1, '\0') + "b", {"a", "\r", "b"}},
      {"a lone LF is Enter", "a\nb\n\n", {"a", "\r", "b", "\r", "\r"}},
      {"CR CR and CR LF LF are two Enters", "\r\r\r\n\n", {"\r", "\r", "\r", "\r"}},
      {"a PC key in doorway mode is NUL and its scan code", S("a\0\x47\0;b", 6), {"a", S("\0\x47", 2), S("\0;", 2), "b"}},
      {"NUL after ^V is the AVATAR Home form's second byte", S("\x16\0X", 3), {"\x16", S(1, '\0'), "X"}},
      {"CR NUL NUL: the second NUL takes the next byte as its scan code", S("\r\0\0Hb", 5), {"\r", S("\0H", 2), "b"}},
      {"an LF after a sequence that followed a CR is Enter", "\r\x1B[A\n", {"\r", up, "\r"}},
  };
  for (const CallerKeysCase& c : cases) {
    SCOPED_TRACE(c.name);
    kittest::ResetKit(false);
    Line.Incoming.assign(c.sent.begin(), c.sent.end());
    // A new row must end with its last sequence complete: after a bare ESC the sentinel would be
    // read as Alt and a letter and dropped, and the loop would not see it.
    Line.Incoming.push_back('z');
    std::vector<std::string> keys;
    for (int guard = 0; guard < 40; ++guard) {
      uint8_t ch = door::DoorReadKey();
      if (ch == 'z') break;
      EXPECT_FALSE(door::Input.LastKeyLocal);
      // The rest has to be taken before the next DoorReadKey, which drops whatever was left of the
      // previous key.
      keys.push_back(std::string(1, static_cast<char>(ch)) + door::TakeKeySequenceRest());
    }
    EXPECT_EQ(keys, c.keys);
  }
}

// The sysop's lone ESC in a field waits for the rest of its sequence from the sysop's keyboard
// alone: the caller's "cd" typed meanwhile is the caller's text, not the ESC's rest.
int g_readsBeforeTyping = 0;
// Types for the sysop in the middle of a wait without a second thread: the wait reads the clock on
// each pass, and the reading that brings the count down to 0 pushes x and y. The test for above 0
// keeps them from being pushed again.
platform::ClockReading SysopTypesLater() {
  if (g_readsBeforeTyping > 0 && --g_readsBeforeTyping == 0)
    for (uint8_t ch : {'x', 'y'}) platform::BiosKbdPush(ch, 0x2D);
  return kittest::ReadFakeClock();
}

// If the ESC took its rest from any source, 'c' would vanish from the field; if x and y were taken
// as text, they would show up in it. The result "acd" rules out both.
TEST_F(InputTest, TheSysopsLoneEscInAFieldNeverTakesTheCallersKeys) {
  PushKey('a');
  PushKey(0x1B, 0x01);
  Line.Incoming = {'c', 'd', '\r'};
  g_readsBeforeTyping = 12;  // after the clock readings of the reads that would take c, d and Enter
  platform::SetClockSource(SysopTypesLater);
  EXPECT_EQ(term::DoorReadLine(10, false, true, false, false, ""), "acd");
  EXPECT_EQ(g_readsBeforeTyping, 0) << "the sysop's keys came while the field waited";
  EXPECT_TRUE(platform::BiosKbdEmpty()) << "the sysop's x and y were the rest of the ESC";
}

// A prompt that never asks for the rest of a sequence gets one ESC per cursor key. The "[A" and
// "OB" must not turn up as further answers.
TEST_F(InputTest, AtAOneKeyPromptASequenceIsOneKey) {
  Line.Incoming = {0x1B, '[', 'A', 0x1B, 'O', 'B', 'z'};
  EXPECT_EQ(door::DoorReadKey(), 0x1B);
  EXPECT_EQ(door::DoorReadKey(), 0x1B);
  EXPECT_EQ(door::DoorReadKey(), 'z');
  EXPECT_EQ(door::TakeKeySequenceRest(), "");
}

TEST_F(InputTest, AFunctionKeyIsNoKeyPressed) {
  for (uint8_t b : std::string("\x1B[11~\x1B[1;5C")) Line.Incoming.push_back(b);
  // DoorKeyPressed must read the bytes to learn that they are no key, so unlike a plain look at
  // the line it uses them up.
  EXPECT_FALSE(door::DoorKeyPressed());
  EXPECT_TRUE(Line.Incoming.empty()) << "read and dropped";
  Line.Incoming = {'k'};
  EXPECT_TRUE(door::DoorKeyPressed());
  EXPECT_EQ(door::DoorReadKey(), 'k');
}

TEST_F(InputTest, ALoneEscArrivesAfterFiftyMilliseconds) {
  Line.Incoming = {0x1B};
  EXPECT_FALSE(door::DoorKeyPressed()) << "a sequence may still follow";
  // The call above has already read the ESC and started its 50 ms wait, so slightly less may
  // remain from here; the lower bound of 45 allows for that.
  int64_t start = platform::MonotonicMillis();
  EXPECT_EQ(door::DoorReadKey(), 0x1B);
  int64_t took = platform::MonotonicMillis() - start;
  EXPECT_GE(took, 45);
  EXPECT_LT(took, 200);
  EXPECT_EQ(door::TakeKeySequenceRest(), "");
}

// A NUL may begin a two-byte PC key just as ESC may begin a sequence, so it is held back in the
// same way before it counts as a key of its own.
TEST_F(InputTest, ALoneNulArrivesAfterFiftyMilliseconds) {
  Line.Incoming = {0x00};
  EXPECT_FALSE(door::DoorKeyPressed()) << "a scan code may still follow";
  int64_t start = platform::MonotonicMillis();
  EXPECT_EQ(door::DoorReadKey(), 0x00);
  EXPECT_GE(platform::MonotonicMillis() - start, 45);
  EXPECT_EQ(door::TakeKeySequenceRest(), "");
}

// No further byte arrives here, so time alone must turn the held ESC into a key, and repeated
// DoorKeyPressed calls must notice it without a DoorReadKey. The loop gives up after a second.
TEST_F(InputTest, ALoneEscShowsToKeyPressedOnceItsWaitIsOver) {
  Line.Incoming = {0x1B};
  int64_t start = platform::MonotonicMillis();
  bool pressed = false;
  while (!pressed && platform::MonotonicMillis() - start < 1000) pressed = door::DoorKeyPressed();
  EXPECT_TRUE(pressed);
  EXPECT_GE(platform::MonotonicMillis() - start, 45);
  EXPECT_EQ(door::DoorReadKey(), 0x1B);
}

TEST_F(InputTest, PurgeDropsAHalfReadSequence) {
  Line.Incoming = {0x1B, '['};
  // This call moves ESC and '[' off the line into the decoder, so emptying the line alone would
  // not be enough. If they survived the purge, the 'A' would complete an Up key and the read would
  // give ESC.
  EXPECT_FALSE(door::DoorKeyPressed());
  door::PurgeInput();
  Line.Incoming = {'A'};
  EXPECT_EQ(door::DoorReadKey(), 'A');
}

// DoorKeyPressed leaves the key where it is: after it answers true, the following read still
// returns that key. The sysop's key goes ahead of the caller's whenever both are waiting.
TEST_F(InputTest, LocalKeyComesFirstWhenBothWait) {
  PushKey('L');
  Line.Incoming = {'R'};
  EXPECT_TRUE(door::DoorKeyPressed());
  EXPECT_EQ(door::DoorReadKey(), 'L');
  EXPECT_TRUE(door::Input.LastKeyLocal);
  EXPECT_TRUE(door::DoorKeyPressed());
  EXPECT_EQ(door::DoorReadKey(), 'R');
  EXPECT_FALSE(door::Input.LastKeyLocal);
  EXPECT_FALSE(door::DoorKeyPressed());
}

TEST_F(InputTest, KeyPressedSeesALocalKeyAlone) {
  PushKey('L');
  EXPECT_TRUE(door::DoorKeyPressed());
  // Even with a local key at hand the carrier is looked at once, so a caller who hung up is
  // noticed while the sysop types.
  EXPECT_EQ(Line.CarrierChecks, 1);
}

TEST_F(InputTest, LocalModeNeverTouchesTheLine) {
  kittest::ResetKit(/*localMode=*/true);
  // A dead carrier and a waiting byte are set up as bait: any look at the line would show in the
  // counters, and a purge would remove the byte.
  Line.Carrier = false;
  Line.Incoming = {'R'};
  PushKey('L');
  EXPECT_TRUE(door::DoorKeyPressed());
  EXPECT_EQ(door::DoorReadKey(), 'L');
  EXPECT_FALSE(door::DoorKeyPressed());
  door::PurgeInput();
  EXPECT_EQ(Line.AvailableChecks, 0);
  EXPECT_EQ(Line.CarrierChecks, 0);
  EXPECT_EQ(Line.Purges, 0);
  EXPECT_EQ(Line.Incoming.size(), 1u);
}

// The sources are emptied in a fixed order: type-ahead first, then the sysop's keyboard, then the
// caller's line.
TEST_F(InputTest, PendingKeysComeBeforeRealKeystrokes) {
  door::Door.PendingKeys = "ab";
  PushKey('c');
  Line.Incoming = {'r'};
  EXPECT_TRUE(door::LocalKeyWaiting());
  EXPECT_EQ(door::DoorReadKey(), 'a');
  EXPECT_EQ(door::DoorReadKey(), 'b');
  EXPECT_EQ(door::DoorReadKey(), 'c');
  EXPECT_EQ(door::DoorReadKey(), 'r');
}

TEST_F(InputTest, PendingKeysAloneCountAsALocalKey) {
  // Local mode keeps the line out of the answer, so a true result can come from the type-ahead
  // alone.
  kittest::ResetKit(true);
  EXPECT_FALSE(door::LocalKeyWaiting());
  door::Door.PendingKeys = "x";
  EXPECT_TRUE(door::LocalKeyWaiting());
  EXPECT_TRUE(door::DoorKeyPressed());
}

// The type-ahead keeps at most its first 255 characters, whoever appends to it (the chat, the
// line editor, an unbound extended key), and gives them back first in, first out.
TEST_F(InputTest, TheTypeAheadKeepsItsFirst255Characters) {
  const std::string full(door::kPendingKeysMax, 'p');
  struct Case {
    const char* Name;
    std::string Before, Added, After;
  } cases[] = {
      {"append to an empty one", "", "abc", "abc"},
      {"append past the end is cut", std::string(253, 'p'), "abc", std::string(253, 'p') + "ab"},
      {"append to a full one adds nothing", full, "abc", full},
      {"one longer than the whole is cut", "", std::string(300, 'q'), std::string(255, 'q')},
  };
  // Overlong text is cut at the end, and what was stored before stays: 253 characters leave room
  // for two, so "abc" becomes "ab". With none left, the append changes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    door::ClearPendingKeys();
    door::AddPendingKeys(c.Before);
    door::AddPendingKeys(c.Added);
    EXPECT_EQ(door::Door.PendingKeys, c.After);
  }
  door::ClearPendingKeys();
  door::AddPendingKeys("xy");
  EXPECT_EQ(door::TakePendingKey(), 'x');
  EXPECT_EQ(door::TakePendingKey(), 'y');
  EXPECT_FALSE(door::HasPendingKeys());
}

TEST_F(InputTest, KeyPressedChecksTheTimeOnTheFirstAnd257thCall) {
  std::vector<int> checkedOn;
  for (int call = 1; call <= 600; ++call) {
    // A count that rose during one call marks it as a call that checked the time. The distance
    // between two such calls is 256, the number of values of an 8-bit counter.
    int before = Clock.Reads;
    door::DoorKeyPressed();
    if (Clock.Reads != before) checkedOn.push_back(call);
  }
  EXPECT_EQ(checkedOn, (std::vector<int>{1, 257, 513}));
  // The carrier is looked at on every call.
  EXPECT_EQ(Line.CarrierChecks, 600);
}

// The time is checked when the counter stands at 0 on entry. At 255 the call skips the clock and
// wraps the counter, so the call after it checks.
TEST_F(InputTest, KeyPressedCounterWraps) {
  door::Input.KeyPressedCount = 255;
  door::DoorKeyPressed();
  EXPECT_EQ(Clock.Reads, 0);
  EXPECT_EQ(door::Input.KeyPressedCount, 0);
  door::DoorKeyPressed();
  EXPECT_EQ(Clock.Reads, 1);
}

TEST_F(InputTest, KeyPressedAloneNoticesTheExpiryWithin256Calls) {
  // Uses up the check made at counter 0 while there is still time left; the expiry set next is
  // then found only after a full round of the counter.
  door::DoorKeyPressed();
  Clock.Now.Hour = 14;
  int calls = 1;
  // The count is captured by reference, so it keeps its value when the exit cuts the loop short.
  // The limit of 1000 ends the loop should the expiry go unnoticed.
  int code = ExitCodeOf([&] {
    for (; calls < 1000; ++calls) door::DoorKeyPressed();
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(calls, 256);  // the 257th call, counted from 0
}

TEST_F(InputTest, PurgeDropsKeyboardBufferLineAndPendingKeys) {
  PushKey('1');
  PushExtended(0x49);
  PushKey('2');
  // Purging empties the keyboard ring by moving the head up to the tail. The tail itself stays
  // put, which is why its old value is compared with both.
  uint16_t tail = platform::Bios.KbdTail;
  Line.Incoming = {'x', 'y'};
  door::Door.PendingKeys = "ab";
  door::PurgeInput();
  EXPECT_EQ(platform::Bios.KbdHead, tail);
  EXPECT_EQ(platform::Bios.KbdTail, tail);
  EXPECT_EQ(Line.Purges, 1);
  EXPECT_TRUE(door::Door.PendingKeys.empty());
  EXPECT_FALSE(door::DoorKeyPressed());
}

TEST_F(InputTest, PurgeEmptiesTheOwnDriversRing) {
  // Without a backend the serial code falls back on its own receive ring, which the fake line
  // otherwise hides.
  serial::SetComBackend(nullptr);
  serial::RxBuffer[3] = 'q';
  // Out at 3 and in at 9 stand for six waiting bytes; equal positions mean an empty ring.
  serial::Serial.RxOut = 3;
  serial::Serial.RxIn = 9;
  door::PurgeInput();
  EXPECT_EQ(serial::Serial.RxIn, serial::Serial.RxOut);
  EXPECT_FALSE(serial::ComCharAvailable());
}

struct WaitCase {
  const char* name;
  int16_t ms;
  int holdChecks;  // the caller's key shows after this many checks; -1 never
  int checks;
  int sleptMs;
};

// The wait makes one check per full 10 ms and sleeps 10 ms after each check that finds nothing. So
// 19 ms gives one check, and a key found at the fifth check of 250 ms has cost four sleeps, 40 ms.
// A key already there costs one check and no sleep.
TEST_F(InputTest, WaitForKeyChecksEveryTenMilliseconds) {
  const WaitCase cases[] = {
      {"250 ms, no key: 25 checks", 250, -1, 25, 250},
      {"5 ms: no check at all", 5, -1, 0, 0},
      {"19 ms: one check", 19, -1, 1, 10},
      {"0 ms: no check", 0, -1, 0, 0},
      {"negative: no check", -250, -1, 0, 0},
      {"key at the fifth check", 250, 4, 5, 40},
      {"key waiting already", 250, 0, 1, 0},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    kittest::ResetKit(false);
    door::DoorKeyPressed();  // the time check of the first call is out of the way
    // The call above looked at the carrier too, and would otherwise add one to the checks counted
    // for the wait.
    Line.CarrierChecks = 0;
    if (c.holdChecks >= 0) {
      Line.Incoming = {'k'};
      Line.HoldChecks = c.holdChecks;
    }
    // On virtual time each wait moves the clock by exactly what it slept.
    testsupport::VirtualTime virtualTime;
    // Read after the virtual clock is in place; a start taken from the real clock could not be
    // compared with the end.
    const int64_t start = platform::MonotonicMillis();
    door::WaitForKey(c.ms);
    EXPECT_EQ(Line.CarrierChecks, c.checks);  // one carrier test per DoorKeyPressed
    EXPECT_EQ(testsupport::VirtualTime::SleptMs(), c.sleptMs);
    EXPECT_EQ(platform::MonotonicMillis() - start, c.sleptMs);
  }
}

TEST(CursorKeyTable, FormsAreByteExact) {
  using Bytes = std::vector<int>;
  // Turns text into numbers, so that NUL bytes and the exact length take part in the comparison
  // and a failure prints readable values.
  auto bytes = [](const std::string& s) {
    Bytes b;
    for (char c : s) b.push_back(static_cast<uint8_t>(c));
    return b;
  };
  // Columns are the local, ANSI and AVATAR forms, and the row order is part of what is checked.
  // Home and End share the AVATAR form 16h 00h, so those bytes alone cannot tell the two apart.
  const Bytes expected[8][3] = {
      {{0x00, 0x48}, {0x1B, 0x5B, 0x41}, {0x16, 0x03}},  // Up
      {{0x00, 0x50}, {0x1B, 0x5B, 0x42}, {0x16, 0x04}},  // Down
      {{0x00, 0x4D}, {0x1B, 0x5B, 0x43}, {0x16, 0x06}},  // Right
      {{0x00, 0x4B}, {0x1B, 0x5B, 0x44}, {0x16, 0x05}},  // Left
      {{0x00, 0x47}, {0x1B, 0x5B, 0x48}, {0x16, 0x00}},  // Home
      {{0x00, 0x4F}, {0x1B, 0x5B, 0x4B}, {0x16, 0x00}},  // End
      {{0x00, 0x52}, {0x16}, {0x16}},                    // Insert
      {{0x00, 0x53}, {0x7F}, {0x7F}},                    // Delete
  };
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(bytes(door::CursorKeyTable[i].Local), expected[i][0]);
    EXPECT_EQ(bytes(door::CursorKeyTable[i].Ansi), expected[i][1]);
    EXPECT_EQ(bytes(door::CursorKeyTable[i].Avatar), expected[i][2]);
  }
}

}  // namespace
