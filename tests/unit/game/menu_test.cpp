#include "game/menu.h"

#include <gtest/gtest.h>

#include "game/actions.h"
#include "game/exitsave.h"
#include "tests/unit/game/game_fixture.h"
#include "util/text.h"

namespace {

using namespace gametest;
using dropfile::Caller;
using game::DataFiles;
using kittest::CellAttr;
using kittest::RowText;

const std::string kPrompt = "* Press ENTER to continue *";

// Sets the generator so that the next fine roll (RandomBelow(8) + 1) is r.
void NextFineRoll(uint32_t r) {
  for (uint32_t seed = 1;; ++seed) {
    platform::Runtime.RandSeed = seed;
    if (game::RandomBelow(8) + 1 == r) {
      platform::Runtime.RandSeed = seed;
      return;
    }
  }
}

// No row of the local screen reaches the last column (a line that does would wrap).
void ExpectLastColumnBlank() {
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(RowText(row, 80, 80), " ") << "row " << row;
}

class MenuTest : public GameTest {};

TEST_F(MenuTest, TitlePromptRedrawsInBothColourSetsAtColumn28) {
  Caller.Emulation = 1;
  serial::SetComBackend(&kCellTap);
  Type("x\r");
  game::TitleScreen();
  EXPECT_EQ(game::Game.LastKey, '\r');
  // Every cell drawn from column 28 on, in the order drawn.
  std::vector<DrawnCell> prompt;
  for (const DrawnCell& c : Drawn)
    if (c.X >= 28 && c.X <= 54 && c.Y == Drawn.back().Y) prompt.push_back(c);
  ASSERT_EQ(prompt.size(), 3 * kPrompt.size());
  const uint8_t* sets[] = {game::TitleFirstColours, game::TitleSecondColours, game::TitleFirstColours};
  for (int draw = 0; draw < 3; ++draw) {
    SCOPED_TRACE(draw);
    int colour = 0;
    for (size_t i = 0; i < kPrompt.size(); ++i) {
      const DrawnCell& c = prompt[draw * kPrompt.size() + i];
      EXPECT_EQ(c.X, 28 + static_cast<int>(i));
      EXPECT_EQ(c.Ch, static_cast<uint8_t>(kPrompt[i]));
      if (kPrompt[i] != ' ') {
        EXPECT_EQ(c.Attr, sets[draw][colour++]);
      }
    }
  }
  // On the screen: the first set, on the empty line below the art, the cursor under it.
  const int row = Drawn.back().Y;
  EXPECT_EQ(RowText(row), std::string(27, ' ') + kPrompt + std::string(26, ' '));
  EXPECT_EQ(RowText(row - 1), std::string(80, ' '));
  EXPECT_EQ(platform::Console.CurY, row + 1);
  EXPECT_EQ(platform::Console.CurX, 1);
  int colour = 0;
  for (size_t i = 0; i < kPrompt.size(); ++i)
    if (kPrompt[i] != ' ') {
      EXPECT_EQ(CellAttr(28 + static_cast<int>(i), row), game::TitleFirstColours[colour++]);
    }
  // The art in red below an empty first line, within the screen.
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_NE(RowText(2).find('\xDB'), std::string::npos);
  EXPECT_EQ(CellAttr(static_cast<int>(RowText(2).find('\xDB')) + 1, 2), 4);
  EXPECT_LE(row + 1, 24);
  ExpectLastColumnBlank();
}

TEST_F(MenuTest, TitleColourSetsAreTheOnesOfTheGame) {
  const std::vector<uint8_t> first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> second = {8, 3, 9, 14, 15, 1, 4, 10, 2, 15, 13, 6, 3, 5, 9, 1, 2, 7, 6, 11, 12, 13};
  EXPECT_EQ(std::vector<uint8_t>(game::TitleFirstColours, game::TitleFirstColours + 22), first);
  EXPECT_EQ(std::vector<uint8_t>(game::TitleSecondColours, game::TitleSecondColours + 22), second);
}

TEST_F(MenuTest, TitleEnterLeavesAtOnce) {
  Type("\rZ");
  game::TitleScreen();
  EXPECT_EQ(Count(Line.Sent, kPrompt), 1);
  EXPECT_EQ(Line.Incoming.size(), 1u);
}

struct EntryCase {
  int row, col;
  char key;
  const char* label;
};

TEST_F(MenuTest, MenuEntriesStandInTheirColumns) {
  Caller.LocalMode = true;
  NextFineRoll(1);
  game::DrawMainMenu();
  const EntryCase entries[] = {
      {7, 10, '1', "Steal Gloobies"},       {7, 47, '2', "Party All Night"},       {8, 10, '3', "Do an Odd Job"},
      {8, 47, '4', "Hang Out at the Mall"}, {9, 10, '5', "Dig Through the Couch"}, {9, 47, '6', "Go See the Doctor"},
      {10, 10, '7', "BBS Communications"},  {10, 47, '8', "Pass Gorbly Boy"},      {11, 10, '9', "Instructions"},
      {11, 47, 'Q', "Quit Gorbly Boy"},     {12, 10, 'F', "Fight for Gloobies!"},  {12, 47, 'Y', "Your status"},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.label);
    const std::string label = e.label;
    const int len = static_cast<int>(label.size());
    EXPECT_EQ(RowText(e.row, e.col, e.col + 2 + len), std::string(1, e.key) + ") " + label);
    EXPECT_EQ(CellAttr(e.col, e.row), 7);
    EXPECT_EQ(CellAttr(e.col + 1, e.row), 1);
    EXPECT_EQ(CellAttr(e.col + 3, e.row), 9);
    if (e.col == 10) {
      EXPECT_EQ(RowText(e.row, 1, 9), std::string(9, ' '));
      EXPECT_EQ(CellAttr(12, e.row), 9);  // the blank before the label is the label's colour
      EXPECT_EQ(RowText(e.row, 13 + len, 46), std::string(34 - len, ' '));
    } else {
      EXPECT_EQ(CellAttr(49, e.row), 1);  // here the blank goes with ")"
      EXPECT_EQ(RowText(e.row, 50 + len, 80), std::string(31 - len, ' '));
    }
  }
  // The logo in red above an empty line; the prompt right below the menu.
  for (int row = 1; row <= 5; ++row) {
    const size_t block = RowText(row).find('\xDB');
    ASSERT_NE(block, std::string::npos) << row;
    EXPECT_EQ(CellAttr(static_cast<int>(block) + 1, row), 4);
  }
  EXPECT_EQ(RowText(6), std::string(80, ' '));
  EXPECT_EQ(RowText(13, 1, 10), "Command>  ");
  EXPECT_EQ(CellAttr(1, 13), 7);
  EXPECT_EQ(platform::Console.CurX, 10);
  EXPECT_EQ(platform::Console.CurY, 13);
  ExpectLastColumnBlank();
}

struct FineCase {
  uint32_t roll;
  int32_t before, after;
  int sceneRows;
};

TEST_F(MenuTest, FinesShowTheirSceneAndFitTheScreen) {
  const FineCase cases[] = {
      {1, 30, 30, 0}, {2, 30, 30, 0}, {3, 30, -20, 2}, {4, 30, -170, 3},
      {5, 30, 30, 0}, {6, 30, 30, 0}, {7, 30, 30, 0},  {8, 30, 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roll);
    TearDown();
    SetUp();
    Caller.LocalMode = true;
    DataFiles.CurrentPlayer.Gloobies = c.before;
    NextFineRoll(c.roll);
    game::DrawMainMenu();
    EXPECT_EQ(DataFiles.CurrentPlayer.Gloobies, c.after);
    const int promptRow = c.sceneRows ? 13 + 1 + c.sceneRows : 13;
    EXPECT_EQ(RowText(promptRow, 1, 9), "Command> ");
    for (int row = 14; row < 14 + c.sceneRows; ++row) EXPECT_NE(RowText(row, 1, 40), std::string(40, ' ')) << row;
    if (c.sceneRows) {
      EXPECT_EQ(RowText(13), std::string(80, ' '));
    }
    // Nothing scrolled: the logo still starts the screen.
    EXPECT_NE(RowText(1).find('\xDB'), std::string::npos);
    ExpectLastColumnBlank();
  }
}

TEST_F(MenuTest, FineFrequenciesAndAmounts) {
  const int draws = 8000;
  int fined50 = 0, fined200 = 0;
  platform::Runtime.RandSeed = 12345;
  for (int i = 0; i < draws; ++i) {
    DataFiles.CurrentPlayer.Gloobies = 1000;
    Line.Sent.clear();
    game::MenuFine();
    const int32_t fine = 1000 - DataFiles.CurrentPlayer.Gloobies;
    if (fine == 50) {
      ++fined50;
      EXPECT_NE(Line.Sent.find("50 Gloobies"), std::string::npos);
      EXPECT_EQ(Count(Line.Sent, "\r\n"), 2);
    } else if (fine == 200) {
      ++fined200;
      EXPECT_NE(Line.Sent.find("200 Gloobie"), std::string::npos);
      EXPECT_EQ(Count(Line.Sent, "\r\n"), 3);
    } else {
      ASSERT_EQ(fine, 0);
      EXPECT_EQ(Line.Sent, "");
    }
  }
  // About one in eight each: 1000 expected, about 30 either way.
  EXPECT_NEAR(fined50, draws / 8, 150);
  EXPECT_NEAR(fined200, draws / 8, 150);
}

TEST_F(MenuTest, CommandsAreUpperCased) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"q", 'Q'}, {"f", 'F'}, {"y", 'Y'}, {"Q", 'Q'}, {"1", '1'}, {"9", '9'}, {"\r", '\r'},
  };
  for (const auto& [key, command] : cases) {
    SCOPED_TRACE(key);
    Type(key);
    EXPECT_EQ(game::ReadMenuCommand(), command);
    EXPECT_EQ(game::Game.LastKey, static_cast<uint8_t>(key[0]));
  }
}

struct EchoCase {
  const char* name;
  uint8_t emulation;
  std::string erase;  // the 21 blanks and 21 backspaces as the caller receives them
};

TEST_F(MenuTest, InvalidCommandIsEchoedBesideThePromptAndErased) {
  const std::string plainErase = std::string(21, ' ') + std::string(21, '\b');
  const EchoCase cases[] = {
      {"plain", 0, plainErase},
      {"ANSI", 1, plainErase},
      {"AVATAR", 2, "\x19 \x15\x19\b\x15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Caller.Emulation = c.emulation;
    platform::ConTextAttr(7);
    term::Controls.LastRemoteAttr = 7;
    platform::ConWriteText("Command> ");
    Type("Zq");
    OnClockRead = NoteScreen;
    EXPECT_EQ(game::ReadMenuCommand(), 'Q');
    // The caller: erase, echo, 17 backspaces, erase again.
    const std::string echo = "Z-Invalid command" + std::string(17, '\b');
    const std::string& sent = Line.Sent;
    ASSERT_GE(sent.size(), 2 * c.erase.size() + echo.size());
    EXPECT_EQ(sent.substr(0, c.erase.size()), c.erase);
    EXPECT_EQ(sent.substr(sent.size() - echo.size() - c.erase.size()), echo + c.erase);
    const std::string colour = sent.substr(c.erase.size(), sent.size() - 2 * c.erase.size() - echo.size());
    if (c.emulation == 0) {
      EXPECT_EQ(colour, "");
    }
    if (c.emulation == 1) {
      EXPECT_EQ(colour, "\x1B[1;30m");
    }
    if (c.emulation == 2) {
      EXPECT_EQ(colour, "\x16\x01\x08");
    }
    // The sysop: the message beside the prompt while the next key is awaited, the cursor
    // on the echoed key; then blanked out again.
    ASSERT_GE(Shots.size(), 2u);
    const ScreenShot& waiting = Shots[Shots.size() - 1];
    EXPECT_EQ(waiting.Text.substr(0, waiting.Text.find('\n')), "Command> Z-Invalid command");
    EXPECT_EQ(waiting.X, 10);
    EXPECT_EQ(RowText(1), "Command> " + std::string(71, ' '));
    EXPECT_EQ(CellAttr(10, 1), 8);
    EXPECT_EQ(platform::Console.CurX, 10);
    EXPECT_EQ(platform::Console.CurY, 1);
  }
}

struct KeyEchoCase {
  const char* name;
  std::string keys;  // what the caller sends before "q"
  std::string shown;  // the echo beside the prompt; empty: no echo at all
  bool apart = false;  // the "q" comes a moment later, not at once with the keys
};

TEST_F(MenuTest, ControlKeysAndKeySequencesAreEchoedAsTheyLook) {
  const KeyEchoCase cases[] = {
      {"Ctrl-L", "\x0C", "^L"},
      {"Ctrl-Y", "\x19", "^Y"},
      {"Ctrl-V", "\x16", "^V"},
      {"the ESC key", "\x1B", "^[", true},
      {"Backspace 7F", "\x7F", "^H"},
      {"an arrow key is one key", "\x1B[A", "^["},
      {"an arrow key in application mode is one key", "\x1BOD", "^["},
      {"F1 is no key", "\x1B[11~", ""},
      {"F12 is no key", "\x1B[24~", ""},
      {"Ctrl-Right is no key", "\x1B[1;5C", ""},
      {"F1 in doorway mode is one key", std::string("\0;", 2), "^@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Caller.Emulation = 0;
    platform::ConWriteText("Command> ");
    Type(c.keys + "q");
    if (c.apart) {
      Line.QuietAfter = static_cast<int>(c.keys.size());
      Line.QuietMs = 100;  // well past the 50 ms an ESC waits for the rest of a sequence
    }
    OnClockRead = NoteScreen;
    EXPECT_EQ(game::ReadMenuCommand(), 'Q');
    EXPECT_TRUE(Line.Incoming.empty());
    const std::string erase = std::string(21, ' ') + std::string(21, '\b');
    std::string want = erase;
    if (!c.shown.empty()) {
      const std::string echo = c.shown + "-Invalid command";
      want += echo + std::string(echo.size(), '\b') + erase;
    }
    EXPECT_EQ(Line.Sent, want);
    if (!c.shown.empty()) {
      ASSERT_GE(Shots.size(), 2u);
      const ScreenShot& waiting = Shots[Shots.size() - 1];
      EXPECT_EQ(waiting.Text.substr(0, waiting.Text.find('\n')), "Command> " + c.shown + "-Invalid command");
      EXPECT_EQ(waiting.X, 10) << "the cursor back on the echo";
    }
    EXPECT_EQ(RowText(1), "Command> " + std::string(71, ' '));
    EXPECT_EQ(platform::Console.CurX, 10);
    EXPECT_EQ(platform::Console.CurY, 1);
  }
}

TEST_F(MenuTest, EnterDoesNothingButComeBack) {
  game::RunMenuCommand('\r');
  EXPECT_EQ(Line.Sent, "");
}

using MenuDeathTest = MenuTest;

// The menu loop draws the whole menu again after every action, until a confirmed quit.
TEST_F(MenuDeathTest, EveryActionComesBackToAFreshMenu) {
  LogIn("Gorbo", 1000);
  // Enter; steal menu left with q; odd job and its pause; mall left with q; doctor
  // declined and its pause; fight declined and its pause; instructions, status and
  // passing with their pauses; communications left with q; quit declined; quit.
  Type(std::string("\r") + "1q" + "3 " + "4q" + "6n " + "Fn " + "9 " + "y " + "8 " + "7q" + "Qn" + "Q\r");
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook(LeaveTraceAndExit);
        services::RegisterGameExitHandler(game::SaveAtExit);
        game::MainMenu();
      },
      ::testing::ExitedWithCode(0), "");
  const std::string sent = SentByChild();
  EXPECT_EQ(Count(sent, "Fight for Gloobies!"), 12);
  const char* echoes[] = {"1-Attempt to Steal Gloobies",
                          "3-",
                          "4-",
                          "6-",
                          "F-Fight Someone",
                          "Your Status in Gorbly Boy!",
                          "8-Pass Gorbly Boy!",
                          "Communications Menu",
                          "Q-Quit to Main",
                          "Q-Quit Gorbly Boy!",
                          "No\r\n",
                          "Q-Quit Gorbly Boy!",
                          "Yes\r\n"};
  std::vector<size_t> at;
  for (const char* echo : echoes) {
    at.push_back(sent.find(echo, at.empty() ? 0 : at.back() + 1));
    ASSERT_NE(at.back(), std::string::npos) << echo;
  }
  // A fresh menu between each command and the next, except inside the communications
  // menu and after the quit question.
  for (size_t i = 0; i + 1 < at.size(); ++i) {
    const std::string echo = echoes[i];
    if (echo == "Communications Menu" || echo == "Q-Quit Gorbly Boy!") continue;
    EXPECT_LT(sent.find("Fight for Gloobies!", at[i]), at[i + 1]) << echoes[i];
  }
  EXPECT_EQ(StoredPlayers().size(), 1u);
}

}  // namespace
