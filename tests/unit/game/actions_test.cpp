// Menu keys 2 to 6: the night out, the odd job, the mall, the lucky find and the doctor,
// with their daily counters, amounts and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <regex>
#include <set>
#include <string>

#include "game/actions.h"
#include "play_fixture.h"

namespace {

using playtest::kLongHandle;
using playtest::SeedFor;
using playtest::Sent;

// Rows and columns count from 1 in the screen helpers, with AttrAt taking the column first:
// AttrAt(2, 1) is the second character of the top row.
class ActionsTest : public playtest::PlayTest {
 protected:
  // The action's heading on the top row: its key in colour 5, then a dash in colour 3.
  static void ExpectHeading(char key) {
    // At least three characters means some text follows the key and the dash. A failed ASSERT
    // leaves just this helper, and the calling test goes on.
    ASSERT_GE(Row(1).size(), 3u) << Screen();
    EXPECT_EQ(Row(1).substr(0, 2), std::string(1, key) + "-");
    EXPECT_EQ(AttrAt(1, 1), 5);
    EXPECT_EQ(AttrAt(2, 1), 3);
  }

  // The text of rows from..to, one line each.
  static std::string Rows(int from, int to) {
    // Empty rows still add their line break, so two blank rows compare equal to "\n\n".
    std::string s;
    for (int y = from; y <= to; ++y) s += Row(y) + "\n";
    return s;
  }

  // The text holds n as a whole number, not as part of a longer one.
  static bool HasNumber(const std::string& text, int32_t n) {
    // For 19 this matches "+19 Gloobies" but not "119" or "190". A minus sign is no digit, so
    // "-19" would match as well.
    return std::regex_search(text, std::regex("(^|[^0-9])" + std::to_string(n) + "([^0-9]|$)"));
  }
};

// draw is the random number the seed is picked to produce, from 0 to 99, and amount is 51 + draw.
struct NightCase {
  int32_t start;
  uint8_t nightsBefore, nightsAfter;
  uint32_t draw;
  int32_t amount;
};

// Each night out waits three seconds, so only the two ends of the range are played.
TEST_F(ActionsTest, NightOutAlwaysPaysAndCountsEveryUse) {
  // Draw 0 pays 51 and draw 99 pays 150. The second row also starts in debt, going from -100 to
  // 50, and has the counter at 255, where it must stay rather than wrap to 0.
  const NightCase cases[] = {{0, 0, 1, 0, 51}, {-100, 255, 255, 99, 150}};
  for (const NightCase& c : cases) {
    SCOPED_TRACE(c.amount);
    ClearWindow();
    Remote(0);
    Player().Gloobies = c.start;
    Player().NightsOutToday = c.nightsBefore;
    platform::Runtime.RandSeed = SeedFor({{100, c.draw}});
    // One key for each of the two waits; AllKeysRead then shows that both were taken.
    Keys("  ");
    game::NightOut();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().Gloobies, c.start + c.amount);
    EXPECT_EQ(Player().NightsOutToday, c.nightsAfter);

    // The first scene promises the amount, before the pause and the cleared screen.
    ASSERT_EQ(Sent().substr(0, 2), "2-");
    // Splits the sent text at the first pause, so an amount shown only in the second scene would
    // not satisfy the check below.
    const size_t pause = Sent().find("SPaNK aNY KeY");
    ASSERT_NE(pause, std::string::npos);
    EXPECT_TRUE(HasNumber(Sent().substr(0, pause), c.amount)) << Sent();
    // The first form feed (0Ch), which clears the caller's screen, must come straight after the
    // line break that ends the pause; the 2 skips that "\r\n".
    EXPECT_EQ(Sent().find('\x0C'), Sent().find("\r\n", pause) + 2);
    ExpectSentFits();

    // The second scene: three parts, the player's reply, the result.
    EXPECT_NE(Row(1), "");
    EXPECT_EQ(AttrAt(1, 1), 5);
    // RowOf gives 0 when no row holds the text, so 0 must be ruled out before the row is used.
    const int reply = RowOf(kLongHandle);
    ASSERT_NE(reply, 0) << Screen();
    EXPECT_EQ(Row(reply).substr(0, kLongHandle.size()), kLongHandle);
    EXPECT_EQ(AttrAt(1, reply), 6);
    const std::string result = "+" + std::to_string(c.amount) + " Gloobies!";
    const std::string line = Row(reply + 1);
    // Keeps the unsigned subtraction below from wrapping when the line is shorter than the
    // expected ending.
    ASSERT_GE(line.size(), result.size()) << Screen();
    EXPECT_EQ(line.substr(line.size() - result.size()), result);
    EXPECT_EQ(AttrAt(1, reply + 1), 7);
    ExpectNoWrap();
  }
}

TEST_F(ActionsTest, OddJobWorksOnceADay) {
  Player().Gloobies = 0;
  // The pay is 1 plus a draw below 19, so a draw of 18 gives the top amount, 19.
  platform::Runtime.RandSeed = SeedFor({{19, 18}});
  Keys(" ");
  game::OddJob();
  EXPECT_TRUE(AllKeysRead());
  EXPECT_EQ(Player().Gloobies, 19);
  EXPECT_EQ(Player().OddJobsToday, 1);
  ExpectHeading('3');
  EXPECT_EQ(Rows(2, 3), "\n\n");
  EXPECT_EQ(AttrAt(1, 4), 6);
  EXPECT_TRUE(HasNumber(Rows(4, 6), 19)) << Screen();
  ExpectNoWrap();

  ClearWindow();
  // An unchanged seed after the second call shows that the refusal draws no random number.
  const uint32_t seed = platform::Runtime.RandSeed;
  Keys(" ");
  game::OddJob();
  EXPECT_TRUE(AllKeysRead());
  EXPECT_EQ(Player().Gloobies, 19);
  EXPECT_EQ(Player().OddJobsToday, 1);
  EXPECT_EQ(platform::Runtime.RandSeed, seed);
  ExpectHeading('3');
  EXPECT_EQ(Row(2), "");
  EXPECT_NE(Row(3), "");
  EXPECT_EQ(AttrAt(1, 3), 6);
  EXPECT_EQ(Row(5), "SPaNK aNY KeY");
}

TEST_F(ActionsTest, OddJobPaysOneToNineteenOverManyDays) {
  std::set<int32_t> seen;
  for (int day = 0; day < 1000; ++day) {
    Player().Gloobies = 0;
    // Resetting the counter stands in for a new day. The seed is not set again, so the days use
    // successive draws of one sequence.
    Player().OddJobsToday = 0;
    Keys(" ");
    game::OddJob();
    ASSERT_TRUE(AllKeysRead());
    ASSERT_GE(Player().Gloobies, 1);
    ASSERT_LE(Player().Gloobies, 19);
    seen.insert(Player().Gloobies);
  }
  // With every amount already held between 1 and 19, 19 different values mean that each of them
  // came up.
  EXPECT_EQ(seen.size(), 19u);
}

struct MallCase {
  char key;
  int32_t after;
  std::string line;
};

TEST_F(ActionsTest, MallChoicesPayTheirFixedAmounts) {
  // From 100 Gloobies, choice 1 adds 32, choice 2 adds nothing and choice 3 adds 94. No draw is
  // involved, which the unchanged seed confirms.
  const MallCase cases[] = {
      {'1', 132, "You NOW have 132 Gloobies!"},
      {'2', 100, "Oh well, you still have 100 Gloobies..."},
      {'3', 194, "Oh now have 194 Gloobies!"},
  };
  for (const MallCase& c : cases) {
    SCOPED_TRACE(c.key);
    ClearWindow();
    Player().Gloobies = 100;
    // Starting at 2 shows that the visit is added to the count, even for choice 2, which pays
    // nothing.
    Player().MallVisitsToday = 2;
    const uint32_t seed = platform::Runtime.RandSeed;
    Keys(std::string(1, c.key) + " ");
    game::MallVisit();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().Gloobies, c.after);
    EXPECT_EQ(Player().MallVisitsToday, 3);
    EXPECT_EQ(platform::Runtime.RandSeed, seed);
    ExpectHeading('4');
    ExpectShown(c.line, 6);

    const int question = RowOf("(Q=Quit)>");
    ASSERT_NE(question, 0) << Screen();
    const std::string row = Row(question);
    // Column of the echoed key, counted from 1. The prompt is 9 characters long, so found at index
    // 20 it ends at index 28, and the echo is at index 29, which is column 30.
    const auto echo = static_cast<int>(row.find("(Q=Quit)>")) + 10;
    EXPECT_EQ(row.substr(static_cast<size_t>(echo - 1), 2), std::string(1, c.key) + "-");
    EXPECT_EQ(AttrAt(echo, question), 3);
    EXPECT_EQ(AttrAt(echo + 1, question), 5);
    EXPECT_EQ(AttrAt(1, question), 7);
    // Choice 3 alone is checked for more text after the echo, on the same row as the question.
    if (c.key == '3') {
      EXPECT_EQ(row.back(), '!');
    }
    EXPECT_EQ(AttrAt(1, question + 1), 1);
    if (c.key == '1') {
      const int scene = RowOf(kLongHandle + "!");
      ASSERT_NE(scene, 0) << Screen();
      // The scene line has to end with the handle; the extra 1 is for the exclamation mark.
      EXPECT_EQ(Row(scene).substr(Row(scene).size() - kLongHandle.size() - 1), kLongHandle + "!");
      EXPECT_EQ(AttrAt(1, scene), 1);
    }
    // Introduction, the three choices and the question, in their colours.
    EXPECT_EQ(AttrAt(1, 3), 12);
    EXPECT_EQ(Row(question - 3).substr(0, 2), "1)");
    EXPECT_EQ(Row(question - 2).substr(0, 2), "2)");
    EXPECT_EQ(Row(question - 1).substr(0, 2), "3)");
    for (int y = question - 3; y < question; ++y) EXPECT_EQ(AttrAt(1, y), 9);
    ExpectNoWrap();
  }
}

TEST_F(ActionsTest, AnyOtherKeyAtTheMallLeavesAtOnceButUsesTheVisit) {
  // "4" and "0" lie just outside the valid choices. A single key is queued, so a pause after
  // leaving would find no key to read.
  const char* keys[] = {"q", "Q", "x", "\r", "4", " ", "0"};
  for (const char* key : keys) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    ClearWindow();
    Player().Gloobies = 100;
    Player().MallVisitsToday = 0;
    Keys(key);
    game::MallVisit();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().Gloobies, 100);
    EXPECT_EQ(Player().MallVisitsToday, 1);
    // The key is stored as typed, without folding case: 'q' and 'Q' leave different values.
    EXPECT_EQ(game::Game.LastKey, static_cast<uint8_t>(key[0]));
    EXPECT_EQ(RowOf("SPaNK"), 0) << "no pause";
  }
}

TEST_F(ActionsTest, MallWorksSixTimesADayCountedOnEntry) {
  Player().Gloobies = 100;
  for (int visit = 1; visit <= 6; ++visit) {
    Keys("Q");
    game::MallVisit();
    ASSERT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().MallVisitsToday, visit);
  }
  // 6 is the limit itself. 7 and 255 show that the test is "six or more" and that a refusal does
  // not count: adding 1 to 255 would wrap to 0 and open the mall again.
  const uint8_t stored[] = {6, 7, 255};
  for (uint8_t before : stored) {
    SCOPED_TRACE(before);
    ClearWindow();
    Player().MallVisitsToday = before;
    Keys(" ");
    game::MallVisit();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().MallVisitsToday, before);
    EXPECT_EQ(Player().Gloobies, 100);
    ExpectHeading('4');
    EXPECT_EQ(Row(2), "");
    EXPECT_NE(Row(3), "");
    EXPECT_EQ(AttrAt(1, 3), 4);
    EXPECT_EQ(RowOf("(Q=Quit)>"), 0);
    EXPECT_EQ(Row(5), "SPaNK aNY KeY");
  }
}

// The find waits nine seconds, so the day's find and its refusal share one run.
TEST_F(ActionsTest, LuckyFindAddsExactly200OnceADay) {
  Player().Gloobies = 5;
  const uint32_t seed = platform::Runtime.RandSeed;
  Keys(" ");
  game::LuckyFind();
  EXPECT_TRUE(AllKeysRead());
  EXPECT_EQ(Player().Gloobies, 205);
  EXPECT_EQ(Player().LuckyFindsToday, 1);
  EXPECT_EQ(platform::Runtime.RandSeed, seed);
  ExpectHeading('5');
  EXPECT_EQ(AttrAt(1, 2), 12);
  ExpectShown("Holy Crapola! Ya now go 205 Freakin GLOOBIES! Gloobie heaven!", 6);
  const int holy = RowOf("Holy Crapola!");
  EXPECT_TRUE(HasNumber(Row(holy - 1), 200)) << Screen();
  // The backreference demands the same word twice on the row, with six blanks between.
  EXPECT_TRUE(std::regex_match(Row(holy - 2), std::regex("(\\S+) {6}\\1"))) << Row(holy - 2);
  EXPECT_NE(RowOf("SPaNK aNY KeY"), 0);
  ExpectNoWrap();

  ClearWindow();
  Keys(" ");
  game::LuckyFind();
  EXPECT_TRUE(AllKeysRead());
  EXPECT_EQ(Player().Gloobies, 205);
  EXPECT_EQ(Player().LuckyFindsToday, 1);
  // Unlike the odd job and the mall, this refusal prints no heading, and its pause prompt is
  // worded differently.
  EXPECT_EQ(Row(1), "") << "no heading before the refusal";
  EXPECT_NE(Row(2), "");
  EXPECT_EQ(AttrAt(1, 2), 12);
  EXPECT_EQ(Row(4), "SLaP a KeY...");
  EXPECT_EQ(RowOf("SPaNK"), 0);
}

// echo is what appears after "[Yes]?"; it is empty for a key that means neither yes nor no, which
// counts as a refusal.
struct DoctorCase {
  const char* key;
  int32_t after;
  const char* echo;
};

TEST_F(ActionsTest, DoctorCharges40OnlyWhenThePlayerAgrees) {
  // Enter takes the offered Yes. The fee is charged even when the player cannot cover it: 10 - 40
  // leaves -30.
  const DoctorCase cases[] = {
      {"\r", -30, " Yes!"}, {"Y", -30, " Yes!"}, {"y", -30, " Yes!"}, {"N", 10, " No!"},
      {"n", 10, " No!"},    {"x", 10, ""},       {" ", 10, ""},       {"Q", 10, ""},
  };
  for (const DoctorCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key[0]));
    ClearWindow();
    Player().Gloobies = 10;
    // The second key answers the closing pause, which follows whether or not the player agreed.
    Keys(std::string(c.key) + " ");
    game::DoctorVisit();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().Gloobies, c.after);
    ExpectHeading('6');
    EXPECT_EQ(Row(3).substr(0, 6 + kLongHandle.size()), "Well, " + kLongHandle);
    EXPECT_EQ(AttrAt(1, 3), 14);
    EXPECT_EQ(AttrAt(1, 4), 15);
    EXPECT_EQ(AttrAt(1, 5), 15);
    for (int y = 6; y <= 8; ++y) EXPECT_EQ(AttrAt(1, y), 14);
    const std::string question = Row(9);
    const std::string tail = std::string("[Yes]?") + c.echo;
    ASSERT_GE(question.size(), tail.size());
    EXPECT_EQ(question.substr(question.size() - tail.size()), tail);
    EXPECT_EQ(AttrAt(1, 9), 7);
    // An echoed answer moves the pause prompt down one row, from 10 to 11.
    EXPECT_EQ(Row(std::string(c.echo).empty() ? 10 : 11), "SPaNK aNY KeY");
    ExpectNoWrap();
  }
}

TEST_F(ActionsTest, DoctorCanBeVisitedWithoutLimit) {
  Player().Gloobies = 100;
  for (int visit = 1; visit <= 5; ++visit) {
    Keys("\r ");
    game::DoctorVisit();
    ASSERT_TRUE(AllKeysRead());
    // The fifth visit brings the balance to 100 - 200 = -100, so neither a daily count nor an
    // empty purse stops the doctor.
    EXPECT_EQ(Player().Gloobies, 100 - 40 * visit);
  }
}

TEST_F(ActionsTest, GloobiesStopAtTheEndsOf32Bits) {
  // Choice 3 adds 94 with room for just 10, so the sum must stop at the maximum instead of
  // overflowing.
  Player().Gloobies = std::numeric_limits<int32_t>::max() - 10;
  Keys("3 ");
  game::MallVisit();
  EXPECT_EQ(Player().Gloobies, std::numeric_limits<int32_t>::max());
  // The same at the other end: the fee of 40 goes 30 below the minimum and must stop there.
  Player().Gloobies = std::numeric_limits<int32_t>::min() + 10;
  Keys("Y ");
  game::DoctorVisit();
  EXPECT_EQ(Player().Gloobies, std::numeric_limits<int32_t>::min());
}

}  // namespace
