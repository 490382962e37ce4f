// The steal menu: nine attempts a day, the eight targets, target 8's two paid visits,
// the way out of the menu and the question to steal again.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "game/actions.h"
#include "play_fixture.h"

namespace {

using playtest::Draw;
using playtest::kLongHandle;
using playtest::Replay;
using playtest::SeedFor;
using playtest::Sent;

// The screen constants are console rows counted from 1. The title is on row 2, the targets fill
// rows 4 to 11 and the prompt is on row 13, as TargetMenuLayout checks. Scripted keys drive
// game::StealMenu, and AllKeysRead afterwards shows that none was left over.
class StealTest : public playtest::PlayTest {
 protected:
  static constexpr int kTitleRow = 2;
  static constexpr int kPromptRow = 13;

  // How often the needle occurs in the text.
  static int CountOf(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  }
};

TEST_F(StealTest, NinthAttemptIsTheLastAndTheNextEntryIsRefused) {
  Player().StealsToday = 8;
  Player().Gloobies = 500;
  // One key for the target, one for the pause after its story and one for the last-attempt notice.
  // A question to steal again would find no answer here.
  Keys("1  ");
  game::StealMenu();
  EXPECT_TRUE(AllKeysRead()) << "the last attempt must not ask to steal again";
  EXPECT_EQ(Player().StealsToday, 9);
  EXPECT_LT(Player().Gloobies, 500);
  EXPECT_EQ(Row(3), "Sorry, but that was your last attempt to steal gloobies for today.");
  ExpectShown("Sorry, but that was your last attempt to steal gloobies for today.", 1);
  // RowOf gives 0 for a text that is not on the screen.
  EXPECT_EQ(RowOf("Steal Gloobies from somebody else"), 0);

  const int32_t left = Player().Gloobies;
  ClearWindow();
  Keys(" ");
  game::StealMenu();
  EXPECT_TRUE(AllKeysRead());
  EXPECT_EQ(Player().StealsToday, 9);
  EXPECT_EQ(Player().Gloobies, left);
  EXPECT_EQ(Row(2), "Sorry, you have stolen enough gloobies today. Please try again tomorrow,");
  EXPECT_EQ(Row(3), kLongHandle + "...");
  ExpectShown("Sorry, you have stolen enough gloobies today.", 2);
  EXPECT_EQ(RowOf("Who do you wish"), 0);
}

TEST_F(StealTest, RefusalsAreSentByteForByte) {
  Remote(2);
  Player().StealsToday = 8;
  // Three pauses in two calls: the first call reads two of the spaces, the refused one reads the
  // third.
  Keys("1   ");
  game::StealMenu();
  EXPECT_NE(Sent().find("\x0C"), std::string::npos);
  EXPECT_NE(Sent().find("\r\n\n\x16\x01\x01Sorry, but that was your last attempt to steal gloobies for today.\r\n"),
            std::string::npos) << testing::PrintToString(Sent());
  Sent().clear();
  game::StealMenu();
  EXPECT_TRUE(AllKeysRead());
  EXPECT_NE(Sent().find("\r\n\x16\x01\x02Sorry, you have stolen enough gloobies today. Please try again tomorrow, \r\n" +
                        kLongHandle + "...\r\n\n\n\r\n"),
            std::string::npos)
      << Sent();
}

TEST_F(StealTest, MoreThanNineStoredAttemptsAreRefusedToo) {
  Player().StealsToday = 200;
  Keys(" ");
  game::StealMenu();
  EXPECT_TRUE(AllKeysRead());
  EXPECT_EQ(Player().StealsToday, 200);
  EXPECT_NE(RowOf("Sorry, you have stolen enough gloobies today."), 0);
}

struct LeaveCase {
  const char* key;
  const char* echo;
};

TEST_F(StealTest, LeavingTheTargetMenuStillUsesTheAttempt) {
  const LeaveCase cases[] = {{"\r", "CR"}, {"Q", "Q"}, {"q", "Q"}};
  for (const LeaveCase& c : cases) {
    SCOPED_TRACE(c.echo);
    Player().StealsToday = 3;
    Player().Gloobies = 77;
    const uint32_t seed = platform::Runtime.RandSeed;
    Keys(c.key);
    game::StealMenu();
    EXPECT_TRUE(AllKeysRead());
    // Opening the menu is what costs the attempt: 3 becomes 4 though no target was picked.
    EXPECT_EQ(Player().StealsToday, 4);
    EXPECT_EQ(Player().Gloobies, 77);
    EXPECT_EQ(platform::Runtime.RandSeed, seed) << "leaving draws nothing";
    EXPECT_EQ(Row(kTitleRow), "Who do you wish to steal gloobies from?");
    EXPECT_EQ(Row(kPromptRow), std::string("Command> ") + c.echo + "-Quit");
    EXPECT_EQ(AttrAt(10, kPromptRow), 5);
    // The prompt fills columns 1 to 9 and the echo starts at 10, so the colour changes at column
    // 12 after CR and at 11 after Q.
    EXPECT_EQ(AttrAt(10 + static_cast<int>(std::string(c.echo).size()), kPromptRow), 3);
  }
}

TEST_F(StealTest, TargetMenuLayout) {
  Keys("Q");
  game::StealMenu();
  ExpectShown("Who do you wish to steal gloobies from?", 5);
  for (int i = 1; i <= 8; ++i) {
    std::string row = Row(kTitleRow + 1 + i);
    ASSERT_GE(row.size(), 4u);
    EXPECT_EQ(row.substr(0, 3), std::to_string(i) + ") ");
    EXPECT_EQ(AttrAt(1, kTitleRow + 1 + i), 7);
    EXPECT_EQ(AttrAt(2, kTitleRow + 1 + i), 12);
    EXPECT_EQ(AttrAt(4, kTitleRow + 1 + i), 12);
  }
  EXPECT_EQ(Row(kPromptRow).substr(0, 9), "Command> ");
  EXPECT_EQ(AttrAt(1, kPromptRow), 12);
}

// The expected text for a control key is ^ and the character 64 above its code: 0x0A gives ^J,
// 0x1B gives ^[. The exception is 0x7F, shown as ^?. Letters are shown in upper case.
struct InvalidCase {
  const char* key;
  const char* shown;
};

TEST_F(StealTest, InvalidKeysShowAMessageAndReadTheNextKey) {
  // Control keys show as ^ and a letter: none of them works on either screen.
  const InvalidCase cases[] = {{"9", "9"},   {"0", "0"},    {"x", "X"},    {" ", " "},
                               {"\n", "^J"}, {"\x0C", "^L"}, {"\x19", "^Y"}, {"\x1B", "^["},
                               {"\x16", "^V"}, {"\x7F", "^?"}, {"\x07", "^G"}};
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.shown);
    Remote(0);
    Player().StealsToday = 0;
    // Q leaves the menu after the bad key. The count of 1 below shows that the invalid key did not
    // cost a further attempt.
    Keys(std::string(c.key) + "Q");
    game::StealMenu();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().StealsToday, 1);
    const std::string erase = std::string(20, ' ') + std::string(20, '\b');
    // From column 10, 20 blanks and 20 backspaces clear what follows the prompt and return to it.
    // The 30 backspaces then reach column 1, where 9 blanks cover the prompt itself and bring the
    // cursor back to column 10 for the message. The echo of the next key follows the message
    // directly, without a new prompt.
    const std::string expected = "Command> " + erase + std::string(30, '\b') + std::string(9, ' ') + c.shown +
                                 "-Invalid Command" + erase + "Q-Quit\r\n";
    EXPECT_NE(Sent().find(expected), std::string::npos) << Sent();
  }
}

TEST_F(StealTest, InvalidCommandIsDrawnOverThePrompt) {
  Keys("9Q");
  game::StealMenu();
  EXPECT_EQ(Row(kPromptRow), "         9-Invalid CommandQ-Quit");
  ExpectShown("9-Invalid Command", 8);
}

// The amount is the draw plus 1 for targets 1 to 7, and plus 76 for target 8. Targets 1, 3 and 6
// subtract it and the others add it, with no floor at zero: 10 - 100 gives -90.
struct TargetCase {
  char target;
  int32_t start;
  uint32_t draw;  // what RandomBelow gives for the amount
  int32_t amount;
  int32_t after;
  std::string resultLine;
};

TEST_F(StealTest, EachTargetMovesItsAmountAndShowsItsResultLine) {
  const TargetCase cases[] = {
      {'1', 10, 99, 100, -90, "You only have -90 Gloobies left!"},
      {'1', 0, 0, 1, -1, "You only have -1 Gloobies left!"},
      {'2', 10, 0, 1, 11, "You only have 11 Gloobies left!"},
      {'2', -500, 122, 123, -377, "You only have -377 Gloobies left!"},
      {'3', 0, 122, 123, -123, "You only have -123 Gloobies left!"},
      {'4', 5, 49, 50, 55, "Ya got 55 Gloobies now!"},
      {'5', -20, 122, 123, 103, "Ya got 103 Gloobies now!"},
      {'6', 100, 0, 1, 99, "You only have 99 Gloobies left!"},
      {'7', 0, 41, 42, 42, "Ya only got 42 Gloobies now!"},
      {'8', 0, 0, 76, 76, "Dude, look! you now have 76 gloobies now!"},
      {'8', -100, 74, 150, 50, "Dude, look! you now have 50 gloobies now!"},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.target) + " " + c.resultLine);
    ClearWindow();
    Player().Gloobies = c.start;
    Player().StealsToday = 0;
    Player().DonorVisitsToday = 0;
    // Picks a seed whose first draw gives c.draw. The limit must match the game's own, 75 for
    // target 8 and 123 for the rest, or the amount would differ.
    platform::Runtime.RandSeed = SeedFor({{c.target == '8' ? 75u : 123u, c.draw}});
    Keys(std::string(1, c.target) + " N");
    game::StealMenu();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().Gloobies, c.after);
    EXPECT_EQ(Player().StealsToday, 1);
    EXPECT_EQ(Player().DonorVisitsToday, c.target == '8' ? 1 : 0);

    EXPECT_EQ(Row(kPromptRow).substr(0, 11), std::string("Command> ") + c.target + "-");
    EXPECT_EQ(AttrAt(10, kPromptRow), 5);
    EXPECT_EQ(AttrAt(11, kPromptRow), 3);
    int result = RowOf(c.resultLine);
    ASSERT_NE(result, 0) << Screen();
    EXPECT_EQ(Row(result), c.resultLine);
    ExpectShown(c.resultLine, 12);

    // The story between the heading and the result line names the amount.
    std::string story;
    for (int y = kPromptRow + 1; y < result; ++y) story += Row(y) + "\n";
    // The amount must stand alone: for 1, neither 100 nor 123 in the story would count.
    std::regex amount("(^|[^0-9])" + std::to_string(c.amount) + "([^0-9]|$)");
    EXPECT_TRUE(std::regex_search(story, amount)) << story;
    if (c.target == '3') {
      EXPECT_NE(story.find("...."), std::string::npos) << story;
    }
    if (c.target == '7') {
      EXPECT_NE(story.find(kLongHandle), std::string::npos) << story;
    }
    if (c.target == '8') {
      EXPECT_EQ(AttrAt(1, result - 1), 4);
    }

    // The whole screen, from the title to the question, fits the game window.
    EXPECT_EQ(Row(kTitleRow), "Who do you wish to steal gloobies from?");
    EXPECT_NE(RowOf("Steal Gloobies from somebody else [Yes]? No!"), 0);
    ExpectNoWrap();
    ExpectStatusRowKept();
  }
}

TEST_F(StealTest, FirstTargetAddsALineBeforeItsStory) {
  Keys("1 N");
  game::StealMenu();
  EXPECT_EQ(Row(kPromptRow + 1), "");
  EXPECT_EQ(Row(kPromptRow + 2), "");
  EXPECT_NE(Row(kPromptRow + 3), "");
  ClearWindow();
  Player().StealsToday = 0;
  Keys("2 N");
  game::StealMenu();
  EXPECT_EQ(Row(kPromptRow + 1), "");
  EXPECT_NE(Row(kPromptRow + 2), "");
}

TEST_F(StealTest, TargetEightPaysTwiceADayAndTheThirdVisitCostsAnAttempt) {
  Remote(0);
  Player().Gloobies = 0;
  const uint32_t seed = platform::Runtime.RandSeed;
  // The seed is taken before the menu runs, because the menu's draws move it. Draws below 75 plus
  // 76 give payments from 76 to 150.
  const std::vector<uint32_t> draws = Replay(seed, {{75}, {75}, {75}});
  const int32_t first = static_cast<int32_t>(draws[0]) + 76;
  const int32_t second = static_cast<int32_t>(draws[1]) + 76;
  // The two paid visits answer Y to reach the next menu. The third has only its pause, since no
  // question follows it, and Q leaves the fourth menu. Four menus opened make four attempts,
  // although target 8 was picked three times.
  Keys("8 Y8 Y8 Q");
  game::StealMenu();
  EXPECT_TRUE(AllKeysRead());
  EXPECT_EQ(Player().DonorVisitsToday, 3);
  EXPECT_EQ(Player().StealsToday, 4);
  EXPECT_EQ(Player().Gloobies, first + second);
  EXPECT_EQ(CountOf(Sent(), "Dude, look! you now have "), 2);
  EXPECT_NE(Sent().find("Dude, look! you now have " + std::to_string(first) + " gloobies now!\r\n"), std::string::npos);
  EXPECT_NE(Sent().find("Dude, look! you now have " + std::to_string(first + second) + " gloobies now!\r\n"),
            std::string::npos);
  // The refused visit still draws, then goes straight back to a fresh target menu.
  EXPECT_EQ(CountOf(Sent(), "\x0C"), 4);
  EXPECT_EQ(CountOf(Sent(), "Steal Gloobies from somebody else"), 2);
  // The last echo of target 8 starts the third visit's output, which keeps the two paid visits out
  // of the search.
  std::string afterThird = Sent().substr(Sent().rfind("8-"));
  EXPECT_EQ(afterThird.find("Dude"), std::string::npos);
  EXPECT_LT(afterThird.find("SPaNK aNY KeY"), afterThird.find("\x0C"));
}

TEST_F(StealTest, ThirdVisitToTargetEightWithTheAttemptsUsedUp) {
  Player().StealsToday = 8;
  Player().DonorVisitsToday = 2;
  Player().Gloobies = 33;
  // The refused visit takes attempt nine and one pause, then returns to a menu that is no longer
  // allowed. The second space answers that refusal.
  Keys("8  ");
  game::StealMenu();
  EXPECT_TRUE(AllKeysRead());
  EXPECT_EQ(Player().StealsToday, 9);
  EXPECT_EQ(Player().DonorVisitsToday, 3);
  EXPECT_EQ(Player().Gloobies, 33);
  EXPECT_NE(RowOf("Sorry, you have stolen enough gloobies today. Please try again tomorrow,"), 0);
}

struct AgainCase {
  const char* keys;  // after the pause of target 1
  const char* echo;
  // No leaves the count at 1; Yes opens the menu again, which makes it 2 before Q quits.
  uint8_t attempts;
};

TEST_F(StealTest, StealAgainQuestionTakesYesEnterOrNoAndIgnoresTheRest) {
  // In "x?1N" the first three keys are ignored and N answers. In "y Q" the space goes to the new
  // target menu as an invalid command, and Q then leaves it.
  const AgainCase cases[] = {
      {"N", "No!\r\n\r\n", 1},  {"n", "No!\r\n\r\n", 1},          {"x?1N", "No!\r\n\r\n", 1},
      {"YQ", "Yes\r\n\r\n", 2}, {"y Q", "Yes\r\n\r\n", 2},       {"\rQ", "Yes\r\n\r\n", 2},
  };
  for (const AgainCase& c : cases) {
    SCOPED_TRACE(c.keys);
    Remote(0);
    Player().StealsToday = 0;
    Keys(std::string("1 ") + c.keys);
    game::StealMenu();
    EXPECT_TRUE(AllKeysRead());
    EXPECT_EQ(Player().StealsToday, c.attempts);
    EXPECT_NE(Sent().find(std::string("\r\nSteal Gloobies from somebody else [Yes]? ") + c.echo), std::string::npos)
        << Sent();
  }
}

struct RangeCase {
  char target;
  int sign;
  int32_t low, high;
};

TEST_F(StealTest, AmountsStayInTheirRangesOverManyDraws) {
  // Target 3 waits four seconds per visit; its range is pinned by the seeded cases above.
  const RangeCase cases[] = {{'1', -1, 1, 123}, {'2', +1, 1, 123}, {'4', +1, 1, 123}, {'5', +1, 1, 123},
                             {'6', -1, 1, 123}, {'7', +1, 1, 123}, {'8', +1, 76, 150}};
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.target);
    int32_t seenLow = 1 << 30, seenHigh = -1;
    // The seed is not reset between runs, so each run goes on from where the last draw left it and
    // the amounts vary.
    for (int run = 0; run < 1500; ++run) {
      // From a balance of 0 the result is the signed amount: -57 times -1 is 57. The two counters
      // must go back as well, or the tenth run would be refused and target 8 would stop paying on
      // its third.
      Player().Gloobies = 0;
      Player().StealsToday = 0;
      Player().DonorVisitsToday = 0;
      Keys(std::string(1, c.target) + " N");
      game::StealMenu();
      // A key left over could be read by the next run as its target, so the test stops here.
      ASSERT_TRUE(AllKeysRead());
      const int32_t amount = Player().Gloobies * c.sign;
      ASSERT_GE(amount, c.low);
      ASSERT_LE(amount, c.high);
      seenLow = std::min(seenLow, amount);
      seenHigh = std::max(seenHigh, amount);
    }
    // Both ends must turn up, which catches a range that is too narrow; the checks in the loop
    // catch one that is too wide.
    EXPECT_EQ(seenLow, c.low);
    EXPECT_EQ(seenHigh, c.high);
  }
}

TEST_F(StealTest, LastKeyHoldsTheUpperCasedChoice) {
  Keys("q");
  game::StealMenu();
  EXPECT_EQ(game::Game.LastKey, 'Q');
}

}  // namespace
