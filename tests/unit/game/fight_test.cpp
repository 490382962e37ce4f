// The fight: meeting the opponent, the first punch's window, later punches, the
// opponent's blows, running out of Gloobies, stealing and giving up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "game/actions.h"
#include "play_fixture.h"

namespace {

using playtest::Draw;
using playtest::kLongHandle;
using playtest::Replay;
using playtest::SeedFor;
using playtest::Sent;

// The leading space is part of the marker: whatever stands before it on the line is the opponent's
// name, with no blank left to trim.
constexpr const char* kButt = " wants to kick your butt.";
// This is the prompt as plain text. It matches the transcript only when no colour codes are sent,
// so ChoiceColours has to spell the prompt out with its codes.
constexpr const char* kChoice = "(P)unch  (G)ive up  (S)teal Gloobies: ";

// Fixture for one-on-one fights. A test picks a seed that yields the draws it needs, queues the
// keys, runs game::Fight() and then checks the player, the local screen and the transcript. The
// helpers below read the opponent's name from either the screen or the transcript, because the
// opponent is drawn at random in most tests.
class FightTest : public playtest::PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    Player().Gloobies = 1000;
  }

  // The opponent's name as the meeting line shows it.
  static std::string OpponentName() {
    int y = RowOf(kButt);
    // Rows count from 1, so 0 means that no meeting line is on the screen.
    if (y == 0) return "";
    std::string row = Row(y);
    return row.substr(0, row.find(kButt));
  }

  // The opponent's name as sent to the caller.
  static std::string SentOpponentName() {
    size_t end = Sent().find(kButt);
    if (end == std::string::npos) return "";
    // The name starts after the last line break before the marker. If there is none, rfind gives
    // npos, and adding 1 wraps to 0, the start of the transcript.
    size_t start = Sent().rfind('\n', end) + 1;
    return Sent().substr(start, end - start);
  }

  // Every whole number in the transcript caught by the first group of the pattern.
  static std::vector<int> NumbersAfter(const std::string& pattern) {
    std::vector<int> out;
    std::regex re(pattern);
    // Both iterators must belong to one string, so this relies on Sent() returning a reference.
    // The regex is a named local because the iterator keeps a pointer to it.
    for (auto it = std::sregex_iterator(Sent().begin(), Sent().end(), re); it != std::sregex_iterator(); ++it)
      out.push_back(std::stoi((*it)[1]));
    return out;
  }

  // How often the text was sent to the caller.
  static int CountOf(const std::string& needle) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping occurrences would count too.
    for (size_t at = Sent().find(needle); at != std::string::npos; at = Sent().find(needle, at + 1)) ++n;
    return n;
  }
};

// One fight decided, or not, by the first punch. The balance in the case comments is the punch
// minus the opponent's Gloobies: 40 against 60 gives -20.
struct FirstPunchCase {
  int32_t opponentGloobies;
  int32_t punch;
  bool wins;
  uint32_t prizeDraw;  // for a win
};

// The first punch wins only if the opponent has 1 to 43 Gloobies more than the punch. Both edges
// are tried from each side: -43 wins and -44 does not, -1 wins and 0 does not.
TEST_F(FightTest, FirstPunchWinsOnlyFromMinus43ToMinus1) {
  const FirstPunchCase cases[] = {
      {60, 40, true, 0},      // -20
      {74, 31, true, 199},    // -43
      {41, 40, true, 57},     // -1
      {51, 50, true, 100},    // -1 with the hardest punch
      {30, 40, false, 0},     // 10
      {79, 31, false, 0},     // -48
      {75, 31, false, 0},     // -44
      {40, 40, false, 0},     // 0
      {6, 50, false, 0},      // 44
  };
  for (const FirstPunchCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.punch) + " against " + std::to_string(c.opponentGloobies));
    // The name is read from the screen below, so a meeting line left by the previous case must not
    // be found instead.
    ClearWindow();
    Remote(0);
    Player().Gloobies = 1000;
    // Draws in the order the fight makes them: opponent, their Gloobies (0 to 73, plus 6), first
    // punch (0 to 19, plus 31). A win then draws the prize. Otherwise the opponent's blow follows,
    // and a 0 out of 2 for being let go free. An entry without a value leaves that draw open.
    std::vector<Draw> draws = {{20}, {74, c.opponentGloobies - 6}, {20, c.punch - 31}};
    if (c.wins)
      draws.push_back({200, c.prizeDraw});
    else
      draws.insert(draws.end(), {{22}, {2, 0}});
    const uint32_t seed = SeedFor(draws);
    const std::vector<uint32_t> v = Replay(seed, draws);
    platform::Runtime.RandSeed = seed;
    // Y accepts the fight, G gives up where the punch did not win, and the space answers the key
    // wait at the end.
    Keys(c.wins ? "Y " : "YG ");
    game::Fight();
    EXPECT_TRUE(AllKeysRead());

    const std::string name = OpponentName();
    ASSERT_FALSE(name.empty()) << Screen();
    EXPECT_EQ(Row(1), "F-Fight Someone");
    EXPECT_NE(Sent().find("\r\nYou get the first punch\r\n\r\nYou hit " + name + " for " + std::to_string(c.punch) +
                          " gloobies!\r\n"),
              std::string::npos)
        << Sent();
    ExpectShown("You hit " + name + " for " + std::to_string(c.punch) + " gloobies!", 12);
    if (c.wins) {
      const int32_t prize = static_cast<int32_t>(c.prizeDraw) + 1;
      EXPECT_EQ(Player().Gloobies, 1000 + prize);
      EXPECT_NE(Sent().find("gloobies!\r\n\r\n\nYou won this fight! Good! You got " + std::to_string(prize) +
                            " gloobies from " + name + "\r\n"),
                std::string::npos)
          << Sent();
      ExpectShown("You won this fight! Good! You got", 5);
      EXPECT_EQ(CountOf("hits you for"), 0);
    } else {
      // The blow was left open when the seed was chosen, so it is taken from the replay: index 3
      // is the fourth draw, and a draw of 0 means a blow of 5.
      const int32_t blow = static_cast<int32_t>(v[3]) + 5;
      EXPECT_EQ(Player().Gloobies, 1000 - blow);
      EXPECT_NE(Sent().find(name + " hits you for " + std::to_string(blow) + " gloobies!\r\n\r\n\n\r\n" + kChoice),
                std::string::npos)
          << Sent();
      EXPECT_EQ(CountOf("You won"), 0);
    }
    ExpectNoWrap();
    ExpectSentFits();
  }
}

struct LaterPunchCase {
  int32_t opponentGloobies;
  std::vector<int32_t> punches;
  bool wins;
};

// Each later punch is taken off the balance, and from the second punch on there is no lower limit:
// 79 against 31 gives -48, which does not win, but another 31 makes it -79, which does. A balance
// such as -6 or -21, enough for a first punch, no longer wins.
TEST_F(FightTest, LaterPunchesWinAtMinus43OrBelow) {
  const LaterPunchCase cases[] = {
      {30, {40, 31, 35}, true},  // 10, -21, -56
      {30, {31, 44}, true},      // 1, -43
      {30, {31, 43}, false},     // 1, -42, then give up
      {79, {31, 31}, true},      // -48 is answered, then -79 wins
      {6, {31, 31, 31}, false},  // 25, -6, -37, then give up
  };
  for (const LaterPunchCase& c : cases) {
    SCOPED_TRACE(c.punches.size());
    Remote(0);
    Player().Gloobies = 1000;
    std::vector<Draw> draws = {{20}, {74, c.opponentGloobies - 6}, {20, c.punches[0] - 31}};
    // Each further punch comes after an answer from the opponent, so a blow is drawn before it.
    for (size_t i = 1; i < c.punches.size(); ++i) draws.insert(draws.end(), {{22}, {20, c.punches[i] - 31}});
    if (c.wins)
      draws.push_back({200});
    else
      draws.insert(draws.end(), {{22}, {2, 0}});
    const uint32_t seed = SeedFor(draws);
    const std::vector<uint32_t> v = Replay(seed, draws);
    platform::Runtime.RandSeed = seed;
    // The first punch comes with accepting the fight, so P is needed only for the others.
    Keys("Y" + std::string(c.punches.size() - 1, 'P') + (c.wins ? " " : "G "));
    game::Fight();
    EXPECT_TRUE(AllKeysRead());

    int32_t expected = 1000;
    // Blows sit at the odd indexes from 3 on: v[3] precedes the second punch, v[5] the third.
    for (size_t i = 1; i < c.punches.size(); ++i) expected -= static_cast<int32_t>(v[2 * i + 1]) + 5;
    if (c.wins)
      expected += static_cast<int32_t>(v.back()) + 1;
    else
      expected -= static_cast<int32_t>(v[v.size() - 2]) + 5;
    // In a win the last draw is the prize. In a loss it is the release, and the final blow is the
    // one before it.
    EXPECT_EQ(Player().Gloobies, expected);
    EXPECT_EQ(NumbersAfter("You hit [^\r]* for ([0-9]+) gloobies!"),
              std::vector<int>(c.punches.begin(), c.punches.end()));
    EXPECT_EQ(CountOf("You won this fight!"), c.wins ? 1 : 0);
    // The choice is offered after each blow. Three punches that win leave two blows and two
    // prompts; three that do not win leave three.
    EXPECT_EQ(CountOf(kChoice), static_cast<int>(c.punches.size()) - (c.wins ? 1 : 0));
  }
}

struct OutCase {
  int32_t start;
  int32_t blow;
  bool out;
};

// The fight ends when a blow leaves 0 or less: 5 - 5 stops it, 6 - 5 goes on. A player at 0 or -50
// can still start a fight, and the balance is not cut off at zero: 10 - 12 stays -2.
TEST_F(FightTest, RunningOutOfGloobiesEndsTheFight) {
  const OutCase cases[] = {{10, 12, true}, {0, 5, true}, {-50, 5, true}, {5, 5, true}, {26, 26, true}, {6, 5, false}};
  for (const OutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " - " + std::to_string(c.blow));
    Remote(0);
    Player().Gloobies = c.start;
    std::vector<Draw> draws = {{20}, {74, 0}, {20}, {22, c.blow - 5}};
    if (!c.out) draws.push_back({2, 0});
    platform::Runtime.RandSeed = SeedFor(draws);
    Keys(c.out ? "Y " : "YG ");
    game::Fight();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().Gloobies, c.start - c.blow);
    const std::string message = "\r\nSorry to be the one to tell you this, " + kLongHandle +
                                ", but you are out of Gloobies. Please get some more before trying to fight anyone "
                                "again.\r\n";
    EXPECT_EQ(Sent().find(message) != std::string::npos, c.out) << Sent();
    // A blow that takes the last Gloobies ends the fight before the choice is offered.
    EXPECT_EQ(CountOf(kChoice), c.out ? 0 : 1);
  }
}

TEST_F(FightTest, OutOfGloobiesMessageIsInColour12) {
  Player().Gloobies = 3;
  // The blow can stay open here, since even the smallest, 5, is more than the 3 Gloobies held.
  platform::Runtime.RandSeed = SeedFor({{20}, {74, 0}, {20}, {22}});
  Keys("Y ");
  game::Fight();
  ExpectShown("Sorry to be the one to tell you this, ", 12);
}

struct StealCase {
  int32_t start;
  uint32_t roll;  // 1 to 4
  int32_t amount;
  bool success;
};

// Only a roll of 4 succeeds. The amount, 6 to 120, is drawn either way, and either outcome ends
// the fight. A failed theft may push the player below zero: 10 - 5 - 120 leaves -115.
TEST_F(FightTest, StealingDuringTheFightWorksOneTimeInFour) {
  const StealCase cases[] = {
      {1000, 4, 6, true}, {1000, 4, 120, true}, {1000, 1, 6, false},
      {1000, 2, 50, false}, {1000, 3, 120, false}, {10, 1, 120, false},
  };
  for (const StealCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.roll) + " " + std::to_string(c.amount));
    Remote(0);
    Player().Gloobies = c.start;
    platform::Runtime.RandSeed =
        SeedFor({{20}, {74, 0}, {20}, {22, 0}, {4, c.roll - 1}, {115, c.amount - 6}});  // the blow is 5
    Keys("YS ");
    game::Fight();
    EXPECT_TRUE(AllKeysRead());
    const std::string name = SentOpponentName();
    const std::string a = std::to_string(c.amount);
    if (c.success) {
      EXPECT_EQ(Player().Gloobies, c.start - 5 + c.amount);
      EXPECT_NE(Sent().find(kChoice + std::string("\r\nYou managed to get ") + a + " gloobies from " + name + "\r\n"),
                std::string::npos)
          << Sent();
    } else {
      EXPECT_EQ(Player().Gloobies, c.start - 5 - c.amount);
      EXPECT_NE(Sent().find(kChoice + std::string("\r\n\nYou were not successful in stealing Gloobies! You lose ") + a +
                            " Gloobies!\r\n"),
                std::string::npos)
          << Sent();
    }
  }
}

struct GiveUpCase {
  uint32_t roll;  // 1 or 2
  int32_t amount;
};

TEST_F(FightTest, GivingUpCostsNothingOrUpTo45) {
  const GiveUpCase cases[] = {{1, 0}, {2, 1}, {2, 45}, {2, 23}};
  for (const GiveUpCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.roll) + " " + std::to_string(c.amount));
    Remote(0);
    Player().Gloobies = 1000;
    std::vector<Draw> draws = {{20}, {74, 0}, {20}, {22, 0}, {2, c.roll - 1}};
    // The amount draw belongs to roll 2 alone; for roll 1 the amount is 0, and subtracting 1 would
    // not give a valid draw.
    if (c.roll == 2) draws.push_back({45, c.amount - 1});
    platform::Runtime.RandSeed = SeedFor(draws);
    Keys("YG ");
    game::Fight();
    EXPECT_TRUE(AllKeysRead());
    const std::string name = SentOpponentName();
    // The 5 is the blow fixed by the draw {22, 0}, struck before the choice was offered.
    EXPECT_EQ(Player().Gloobies, 1000 - 5 - c.amount);
    const std::string line = c.roll == 2 ? name + " hits you for " + std::to_string(c.amount) +
                                               " gloobies before releasing you!\r\n"
                                         : name + " liked ya and let ya go.\r\n";
    EXPECT_NE(Sent().find(kChoice + std::string("\r\n\n\r\n") + line), std::string::npos) << Sent();
    ExpectSentFits();
  }
}

TEST_F(FightTest, DecliningDrawsNothingMoreAndOtherKeysAskAgain) {
  const char* cases[] = {"n ", "N ", "x?\rn "};
  for (const char* keys : cases) {
    SCOPED_TRACE(keys);
    Remote(0);
    Player().Gloobies = 1000;
    // The two meeting draws are made by hand to learn the seed they leave behind, then the seed is
    // put back for the real fight. Ending on the same seed shows that declining drew nothing
    // further.
    const uint32_t seed = platform::Runtime.RandSeed;
    platform::Runtime.RandSeed = seed;
    game::RandomBelow(20);
    game::RandomBelow(74);
    const uint32_t afterMeeting = platform::Runtime.RandSeed;
    platform::Runtime.RandSeed = seed;
    Keys(keys);
    game::Fight();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().Gloobies, 1000);
    EXPECT_EQ(platform::Runtime.RandSeed, afterMeeting);
    // Every key but the last answers this question. In "x?\rn " the first three only make it
    // appear again, so it is asked four times; the final space goes to the key wait.
    EXPECT_EQ(CountOf("Do you wish to fight "), static_cast<int>(std::string(keys).size()) - 1);
    EXPECT_EQ(CountOf("You get the first punch"), 0);
    EXPECT_NE(Sent().find("SPaNK aNY KeY"), std::string::npos);
  }
}

TEST_F(FightTest, OtherKeysAtTheChoiceEndTheLineAndAskAgain) {
  Remote(0);
  // Only one blow is listed: x, 7 and the space bring the prompt back without giving the opponent
  // another turn.
  platform::Runtime.RandSeed = SeedFor({{20}, {74, 0}, {20}, {22}, {2, 0}});
  Keys("Yx7 G ");
  game::Fight();
  EXPECT_TRUE(AllKeysRead());
  const std::string again = std::string(kChoice) + "\r\n";
  EXPECT_NE(Sent().find(again + again + again + kChoice + "\r\n\n\r\n"), std::string::npos) << Sent();
  EXPECT_EQ(CountOf(kChoice), 4);
}

TEST_F(FightTest, ChoiceColours) {
  Remote(2);
  platform::Runtime.RandSeed = SeedFor({{20}, {74, 0}, {20}, {22}, {2, 0}});
  Keys("YG ");
  game::Fight();
  const std::string c12 = "\x16\x01\x0C", c7 = "\x16\x01\x07", c6 = "\x16\x01\x06";
  const std::string choice = "(" + c7 + "P" + c12 + ")" + c6 + "unch  " + c12 + "(" + c7 + "G" + c12 + ")" + c6 +
                             "ive up  " + c12 + "(" + c7 + "S" + c12 + ")" + c6 + "teal Gloobies:" + c7 + " ";
  EXPECT_NE(Sent().find(choice), std::string::npos) << Sent();
  // The literal is split before F because F is a hex digit and would otherwise be read as part of
  // the \x05 escape.
  EXPECT_NE(Sent().find("\x16\x01\x05" "F\x16\x01\x03-Fight Someone\r\n"), std::string::npos);
  EXPECT_NE(Sent().find(c7 + "\r\nYou get the first punch\r\n\r\n" + c12 + "You hit "), std::string::npos);
}

TEST_F(FightTest, EveryOpponentIsSpokenOfRightAndFitsTheScreen) {
  // Slot 0 stays empty so that the index matches the opponent's number, 1 to 20.
  std::vector<std::string> names(21);
  for (uint32_t n = 1; n <= 20; ++n) {
    SCOPED_TRACE(n);
    const bool female = n == 9 || n == 10 || n == 18;
    ClearWindow();
    Player().Gloobies = 1000;
    platform::Runtime.RandSeed = SeedFor({{20, n - 1}, {74, 73}});
    Keys("n ");
    game::Fight();
    EXPECT_TRUE(AllKeysRead());
    names[n] = OpponentName();
    ASSERT_FALSE(names[n].empty());
    ExpectTopRow("F-Fight Someone");
    ExpectShown(names[n] + kButt, 12);
    EXPECT_EQ(Row(5), std::string(female ? "She" : "He") + " has 79 gloobies, and " + (female ? "she" : "he") +
                          " does not look friendly!");
    EXPECT_EQ(Row(6), std::string("Do you wish to fight ") + (female ? "her" : "him") + "(y/n)?");
    ExpectNoWrap();

    // A win with the biggest prize writes the widest line with the name in it.
    ClearWindow();
    // With 60 Gloobies (54 + 6) any first punch wins: 31 to 50 gives a balance of -29 to -10. The
    // punch can therefore stay open.
    platform::Runtime.RandSeed = SeedFor({{20, n - 1}, {74, 54}, {20}, {200, 199}});
    Keys("Y ");
    game::Fight();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_NE(RowOf("You won this fight! Good! You got 200 gloobies from " + names[n]), 0) << Screen();
    ExpectNoWrap();
  }
  EXPECT_EQ(names[3], names[7]);
  // Starting at 1 leaves out the unused empty slot, which would count as another name.
  std::set<std::string> distinct(names.begin() + 1, names.end());
  EXPECT_EQ(distinct.size(), 19u);
}

// The number that follows the prefix at the start of the line and is followed by the suffix.
bool NumberIn(const std::string& line, const std::string& prefix, const std::string& suffix, int& value) {
  // The prefix may stand anywhere in the line, and its first occurrence is used. Callers need
  // this: "e has " covers both He and She, and "You got " comes in the middle of the winning line.
  size_t at = line.find(prefix);
  if (at == std::string::npos) return false;
  at += prefix.size();
  size_t end = at;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  // At least one digit is required, and the suffix must follow at once. That suffix tells an
  // ordinary blow from the one struck before release, as both begin alike. On failure, value is
  // left untouched.
  if (end == at || line.compare(end, suffix.size(), suffix) != 0) return false;
  value = std::stoi(line.substr(at, end - at));
  return true;
}

TEST_F(FightTest, AmountsStayInTheirRangesOverManyFights) {
  std::map<std::string, int> met;
  int female = 0;
  std::vector<int> opponentGloobies, punches, blows, prizes, giveUps, steals;
  // No seed is set, so the random sequence runs on from fight to fight. A third of the runs
  // decline, a third give up and a third steal.
  for (int run = 0; run < 3000; ++run) {
    Remote(0);
    Player().Gloobies = 100000;
    const char* keys = run % 3 == 0 ? "n " : run % 3 == 1 ? "YG " : "YS ";
    Keys(keys);
    game::Fight();
    // A first punch that wins ends the fight early and leaves a key over, which would otherwise
    // answer the next meeting.
    DropKeys();
    const std::string name = SentOpponentName();
    met[name]++;
    size_t start = 0;
    for (size_t end; (end = Sent().find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = Sent().substr(start, end - start);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      while (!line.empty() && line.front() == '\r') line.erase(0, 1);
      int v = 0;
      if (line.rfind("She has ", 0) == 0) ++female;
      if (NumberIn(line, "e has ", " gloobies, and ", v)) opponentGloobies.push_back(v);
      if (NumberIn(line, "You hit " + name + " for ", " gloobies!", v)) punches.push_back(v);
      if (NumberIn(line, name + " hits you for ", " gloobies!", v)) blows.push_back(v);
      if (NumberIn(line, "You got ", " gloobies from ", v)) prizes.push_back(v);
      if (NumberIn(line, name + " hits you for ", " gloobies before releasing you!", v)) giveUps.push_back(v);
      if (NumberIn(line, "You managed to get ", " gloobies from ", v)) steals.push_back(v);
      // Losses are stored as negative numbers so that one list holds both outcomes until they are
      // separated below.
      if (NumberIn(line, "Gloobies! You lose ", " Gloobies!", v)) steals.push_back(-v);
    }
  }
  std::vector<int> stolen, lost;
  for (int v : steals) (v > 0 ? stolen : lost).push_back(std::abs(v));
  struct Range {
    const char* what;
    const std::vector<int>& values;
    int low, high;
    // Set where the sample is large enough to hit both ends. About 51% of accepted fights are won
    // at once (755 of 1480 pairs of punch and Gloobies), so some 490 steals remain and only about
    // 120 succeed, too few to count on both ends of 115 values.
    bool extremesExpected;
  };
  const Range ranges[] = {
      {"opponent's Gloobies", opponentGloobies, 6, 79, true}, {"punch", punches, 31, 50, true},
      {"blow", blows, 5, 26, true},                          {"prize", prizes, 1, 200, false},
      {"give-up blow", giveUps, 1, 45, true},                {"stolen", stolen, 6, 120, false},  // ends: seeded cases
      {"lost stealing", lost, 6, 120, false},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.what);
    // Must stop the test, since the iterators below could not be dereferenced for an empty list.
    ASSERT_FALSE(r.values.empty());
    auto [lo, hi] = std::minmax_element(r.values.begin(), r.values.end());
    EXPECT_GE(*lo, r.low);
    EXPECT_LE(*hi, r.high);
    if (r.extremesExpected) {
      EXPECT_EQ(*lo, r.low);
      EXPECT_EQ(*hi, r.high);
    }
  }
  // Every fight shows the opponent's Gloobies once; three in four steals fail.
  EXPECT_EQ(opponentGloobies.size(), 3000u);
  // Three failures to one success are expected; asking for more than two leaves room for chance.
  EXPECT_GT(lost.size(), 2 * stolen.size());
  EXPECT_EQ(met.size(), 19u);
  // Three of the twenty entries are female, and one opponent holds two entries.
  EXPECT_GT(female, 300);
  EXPECT_LT(female, 600);
  std::vector<int> counts;
  for (auto& [who, count] : met) counts.push_back(count);
  std::sort(counts.rbegin(), counts.rend());
  // The name with two entries should be met about 300 times and the others about 150 times, so 225
  // lies midway between them.
  EXPECT_GT(counts[0], 225);
  EXPECT_LT(counts[1], 225);
}

}  // namespace
