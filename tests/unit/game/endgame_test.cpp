/*
 * Scripted keystrokes drive the game's closing and information screens, and the tests compare what
 * comes out, either as bytes sent to a remote caller or as text and colours on the console. Keys
 * are queued before the call, since the screen functions read them while they run. Leftover keys
 * then show how many a function took. Sent bytes and queued keys live in state shared by the cases
 * of a loop, so each loop clears that state or rebuilds the fixture between cases.
 */
#include "game/endgame.h"

#include <gtest/gtest.h>

#include "game/exitsave.h"
#include "tests/unit/game/game_fixture.h"

namespace {

using namespace gametest;
using dropfile::Caller;
using game::DataFiles;
using kittest::CellAttr;
using kittest::RowText;

// The leading line break is part of the match, so a pause is counted only when it begins on a line
// of its own.
constexpr const char* kPause = "\r\nSPaNK aNY KeY";

class EndGameTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    DataFiles.CurrentPlayer.Handle = "Gorbo";
  }
};

struct PassCase {
  int32_t gloobies;
  bool passes;
};

TEST_F(EndGameTest, PassingNeeds5000Gloobies) {
  const std::string success =
      "\r\nYou have beat Gorbly! Please wait for your SysOp to get the newest version\r\n"
      "before attempting again.\r\n";
  const std::string reward =
      "If this was possible, you would have been granted 120 grevvy minutes to playwith! (this is the DOS "
      "version, doh)\r\n\r\n";
  const std::string failure = "\r\nYou do not have 5000 Gloobies yet! Keep working!\r\n";
  // 4999, 5000 and 5001 pin the limit as inclusive. -5000 would catch a comparison by magnitude or
  // as an unsigned number.
  const PassCase cases[] = {{4999, false}, {5000, true}, {5001, true}, {0, false}, {-5000, false}, {100000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gloobies);
    Line.Sent.clear();
    DataFiles.CurrentPlayer.Gloobies = c.gloobies;
    // Three keys are more than either path needs: passing takes two and leaves one, failing takes
    // one and leaves two.
    Type("abZ");
    game::PassGame();
    const std::string& sent = Line.Sent;
    EXPECT_EQ(sent.find("8-Pass Gorbly Boy!\r\n\r\n\n"), 0u);
    EXPECT_EQ(Count(sent, success), c.passes ? 1 : 0);
    EXPECT_EQ(Count(sent, reward), c.passes ? 1 : 0);
    EXPECT_EQ(Count(sent, failure), c.passes ? 0 : 1);
    EXPECT_EQ(Count(sent, kPause), c.passes ? 2 : 1);
    if (c.passes) {
      // find returns the first pause, so these two checks fix the order as success text, pause,
      // reward text. The count of two above then covers the closing pause.
      EXPECT_LT(sent.find(success), sent.find(kPause));
      EXPECT_LT(sent.find(kPause), sent.find(reward));
    }
    // Passing does not spend the Gloobies.
    EXPECT_EQ(DataFiles.CurrentPlayer.Gloobies, c.gloobies);
    // One key for each pause; the rest is left for the menu.
    EXPECT_EQ(Line.Incoming.size(), c.passes ? 1u : 2u);
    // A leftover key would answer the next case's pause and throw off its count.
    Line.Incoming.clear();
  }
}

TEST_F(EndGameTest, StatusShowsHandleAndGloobiesWithTheirSign) {
  for (int32_t gloobies : {-170, 0, 1250}) {
    SCOPED_TRACE(gloobies);
    // The framework sets up once per test, so the fixture is rebuilt by hand for each number. The
    // fixed row checks below need a screen that starts from the top.
    TearDown();
    SetUp();
    Caller.Emulation = 1;  // the cursor-down code reaches an ANSI caller as ESC [1B
    // The prompt is 9 characters long, so the echoed key must land in column 10.
    platform::ConWriteText("Command> ");
    DataFiles.CurrentPlayer.Gloobies = gloobies;
    Type(" ");
    game::ShowStatus();
    const std::string number = std::to_string(gloobies);
    EXPECT_NE(Line.Sent.find("Handle: Gorbo\r\nGloobies: " + number + "\r\nFights Won: N/A"), std::string::npos);
    // Echo beside the prompt, then a row down and the heading from column 13.
    EXPECT_EQ(RowText(1, 1, 22), "Command> Y-Your Status");
    // CellAttr takes column then row, while RowText takes the row first. Here the echoed letter
    // and the dash after it have different colours.
    EXPECT_EQ(CellAttr(10, 1), 5);
    EXPECT_EQ(CellAttr(11, 1), 3);
    EXPECT_EQ(RowText(2), std::string(80, ' '));
    EXPECT_EQ(RowText(3, 1, 38), std::string(12, ' ') + "Your Status in Gorbly Boy!");
    EXPECT_EQ(CellAttr(13, 3), 9);
    EXPECT_EQ(RowText(4), std::string(80, ' '));
    EXPECT_EQ(RowText(5, 1, 13), "Handle: Gorbo");
    // The label fills 10 columns, so -170 makes the compared text end at column 14.
    EXPECT_EQ(RowText(6, 1, 10 + static_cast<int>(number.size())), "Gloobies: " + number);
    EXPECT_EQ(RowText(7, 1, 15), "Fights Won: N/A");
    EXPECT_EQ(CellAttr(1, 5), 12);
    EXPECT_EQ(CellAttr(1, 7), 12);
    EXPECT_EQ(RowText(9, 1, 13), "SPaNK aNY KeY");
  }
}

TEST_F(EndGameTest, InstructionsFitTheScreenAndPauseOnce) {
  // In local mode the keys come from the BIOS keyboard buffer, so they are pushed there and not
  // typed on the line.
  Caller.LocalMode = true;
  platform::ConClrScr();
  ASSERT_TRUE(platform::BiosKbdPush(' ', 0));
  ASSERT_TRUE(platform::BiosKbdPush('Z', 0));
  game::ShowInstructions();
  EXPECT_FALSE(platform::BiosKbdEmpty());  // only the pause took a key
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("5000 Gloobies"), std::string::npos);
  EXPECT_NE(screen.find("SPaNK aNY KeY"), std::string::npos);
  EXPECT_EQ(RowText(1, 1, 1), " ");
  EXPECT_EQ(CellAttr(1, 2), 12);
  // A character in column 80 could wrap the cursor and add an unwanted line.
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(RowText(row, 80, 80), " ") << "row " << row;
  EXPECT_LT(platform::Console.CurY, 24);
}

TEST_F(EndGameTest, CommunicationsMenuLayout) {
  Caller.LocalMode = true;
  ASSERT_TRUE(platform::BiosKbdPush('q', 0));
  game::CommunicationsMenu();
  const std::pair<int, std::string> rows[] = {
      {1, std::string(22, ' ') + "Communications Menu"},
      {2, ""},
      {3, " 1) Who is online"},
      {4, " 2) Send OLM"},
      {5, " 3) Send Chat Request"},
      {6, " 4) Send Mail"},
      {7, " 5) Read Mail"},
      {8, " Q) Quit to Main"},
      {9, " C) Check for OLMs"},
      {10, ""},
      {11, ""},
      {12, "Command> Q-Quit to Main"},
  };
  // Padding to 80 makes the comparison cover the full row, so stray characters to the right fail
  // too. An expected text must not exceed 80 characters, or the unsigned subtraction wraps around.
  for (const auto& [row, text] : rows) EXPECT_EQ(RowText(row), text + std::string(80 - text.size(), ' ')) << row;
  EXPECT_EQ(CellAttr(23, 1), 7);
  for (int row = 3; row <= 9; ++row) {
    // Column 2 holds the key to press and column 5 the first letter of its label, as in " 1) Who".
    EXPECT_EQ(CellAttr(2, row), 12) << row;
    EXPECT_EQ(CellAttr(5, row), 1) << row;
  }
  EXPECT_EQ(CellAttr(1, 12), 7);
  EXPECT_EQ(CellAttr(10, 12), 5);
  EXPECT_EQ(CellAttr(11, 12), 3);
}

struct CommsCase {
  const char* name;
  std::string key;
  std::string message;  // what the key shows before the menu comes again; empty for none
  // Decides both whether a space is queued for the pause and whether the pause text is expected.
  bool pauses;
};

TEST_F(EndGameTest, CommunicationsMenuKeys) {
  const std::string notSupported = "-Not Supported\r\nThis will not work under DOS.\r\n";
  const std::string secret = "-Secret Key\r\nCom'n, no cheats in my games!  =)\r\n";
  const CommsCase cases[] = {
      {"c", "c", "c" + notSupported, true},
      {"C", "C", "C" + notSupported, true},
      {"1", "1", "1" + notSupported, true},
      {"2", "2", "2" + notSupported, true},
      {"3", "3", "3" + notSupported, true},
      {"4", "4", "4" + notSupported, true},
      {"5", "5", "5" + notSupported, true},
      {"space", " ", " " + secret, true},
      {"Ctrl-T shows as it looks", "\x14", "^T" + secret, true},
      {"6", "6", "", false},
      {"x", "x", "", false},
      {"Enter", "\r", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Line.Sent.clear();
    // For "c" the queue is "c q": the choice, the pause, then quit. For "6" it is "6q", as an
    // unknown key goes straight back to the menu.
    Type(c.key + (c.pauses ? " " : "") + "q");
    game::CommunicationsMenu();
    const std::string& sent = Line.Sent;
    EXPECT_EQ(Count(sent, "Communications Menu"), 2);
    const size_t secondMenu = sent.rfind("\x0C");
    ASSERT_NE(secondMenu, std::string::npos);
    const size_t firstPrompt = sent.find("Command> ");
    // Skips the 9 characters of the first prompt and stops at the form feed of the second menu,
    // leaving just what the key produced. For "6" that is nothing, not even an echo.
    const std::string between = sent.substr(firstPrompt + 9, secondMenu - firstPrompt - 9);
    EXPECT_EQ(between, c.pauses ? c.message + "\r\nSPaNK aNY KeY\r\n" : "");
    EXPECT_EQ(sent.substr(sent.size() - 16), "Q-Quit to Main\r\n");
    EXPECT_TRUE(Line.Incoming.empty());
  }
}

TEST_F(EndGameTest, CommunicationsMenuDrawsItsCodes) {
  Type("q");
  game::CommunicationsMenu();
  EXPECT_EQ(Line.Sent.substr(0, 25), "\x0C" + std::string(22, ' ') + "Co");
  // Plain callers get a line feed for the cursor-down code after the last entry.
  EXPECT_NE(Line.Sent.find(" C) Check for OLMs\r\n\n\r\nCommand> Q-Quit to Main\r\n"), std::string::npos);
}

TEST_F(EndGameTest, QuitAnsweredNoComesBack) {
  for (const char* key : {"n", "N", "x", " "}) {
    SCOPED_TRACE(key);
    Line.Sent.clear();
    Type(key);
    game::QuitGame();
    EXPECT_EQ(Line.Sent, "Q-Quit Gorbly Boy!\r\n\r\nAre you sure you wish to quit [Yes]? No\r\n");
    // The key is kept in upper case, so 'n' is stored as 'N', and a key that merely counts as No
    // is kept as itself.
    EXPECT_EQ(game::Game.LastKey, static_cast<uint8_t>(std::toupper(key[0])));
  }
}

using EndGameDeathTest = EndGameTest;

// The alias gives the suite a name ending in DeathTest, which GoogleTest runs before other suites.
TEST_F(EndGameDeathTest, QuitAnsweredYesOrEnterEndsWithZeroAndSavesThePlayer) {
  for (const char* key : {"y", "Y", "\r"}) {
    SCOPED_TRACE(key);
    TearDown();
    SetUp();
    LogIn("Gorbo", 10);
    // Changed in memory after the login, so finding 2468 in the stored record proves that the exit
    // path wrote it.
    DataFiles.CurrentPlayer.Gloobies = 2468;
    Type(key);
    // The statement runs in a child process, so the exit hook and handler stay out of the test
    // process, and the child's output has to be fetched through SentByChild.
    EXPECT_EXIT(
        {
          platform::SetProcessExitHook(LeaveTraceAndExit);
          services::RegisterGameExitHandler(game::SaveAtExit);
          game::QuitGame();
        },
        ::testing::ExitedWithCode(0), "");
    const std::string sent = SentByChild();
    EXPECT_EQ(sent.find("Q-Quit Gorbly Boy!\r\n\r\nAre you sure you wish to quit [Yes]? Yes\r\n \r\n"), 0u);
    const size_t farewell = sent.find("Thanks for playing Gorbly Boy!");
    ASSERT_NE(farewell, std::string::npos);
    // It fits on one line of the 80-column screen, the cursor included.
    EXPECT_LE(sent.find("\r\n", farewell) - farewell, 79u);
    EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
    // Exactly one record means the save replaced the player's entry and did not append another. It
    // must hold before the first element is read.
    ASSERT_EQ(StoredPlayers().size(), 1u);
    EXPECT_EQ(StoredPlayers()[0].Gloobies, 2468);
  }
}

}  // namespace
