/*
 * Plays the login from a scripted caller: keys are queued with Type, PlayerLogin or NewPlayer
 * runs, and the checks read what went down the line, the stored player records and
 * DataFiles.CurrentPlayer. Stored players are put in place before OpenFiles. Tests that loop over
 * cases call TearDown and SetUp themselves, because a record saved in one round would make the
 * caller a known player in the next. Logins that end the program run in the child process of
 * EXPECT_EXIT, and their output is fetched with SentByChild.
 */
#include "game/login.h"

#include <gtest/gtest.h>

#include "game/exitsave.h"
#include "tests/unit/game/game_fixture.h"

namespace {

using namespace gametest;
using dropfile::Caller;
using game::DataFiles;

// The answer is echoed right behind the closing blank, so the tests append "Yes\r\n" or "No\r\n"
// to this text.
constexpr const char* kAdultsQuestion = "Do you still wish to continue [No]? ";

// The caller is found again by the BBS user name: a stored record with "New Guy" is his whatever
// its handle, while the alias is only the name offered to a new player.
class LoginTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Caller.DoorInfo.UserName = "New Guy";
    Caller.DoorInfo.Alias = "Newbie";
  }
};

TEST_F(LoginTest, NewPlayerTakesTheOfferedAliasAndIsSavedAtOnce) {
  OpenFiles();
  // The first y accepts the warning, Enter takes the offered Newbie, and the last y confirms it.
  Type("y\ry");
  game::PlayerLogin();
  const std::string& sent = Line.Sent;
  // Position 0 means that nothing is sent ahead of the warning.
  EXPECT_EQ(sent.find("\r\nWARNING: "), 0u);
  EXPECT_NE(sent.find(std::string("\r\n\n") + kAdultsQuestion + "Yes\r\n"), std::string::npos);
  EXPECT_NE(sent.find("Now pick a unique name. You wouldn't want anyone finding out you're playing\r\n"
                      "such a sick game, or would you?\r\n\r\nName: Newbie\r\nNewbie, are you sure (y/n)? Yes"),
            std::string::npos);
  // The note belongs to the first login of a day by a stored player; a new player must not get it.
  EXPECT_EQ(Count(sent, "Hello, this is a debug thingy."), 0);
  EXPECT_EQ(term::LineEdit.InputFillChar, ' ');
  const auto players = StoredPlayers();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].Handle, "Newbie");
  EXPECT_EQ(players[0].BbsUserName, "New Guy");
  EXPECT_EQ(players[0].BbsAlias, "Newbie");
  EXPECT_EQ(players[0].LastPlayed, ClockSeconds());
  EXPECT_EQ(players[0].Gloobies, 0);
  EXPECT_EQ(DataFiles.CurrentPlayer.Handle, "Newbie");
  // The login took exactly the three keys typed.
  EXPECT_TRUE(Line.Incoming.empty());
}

TEST_F(LoginTest, NewPlayerStartsFromNothing) {
  OpenFiles();
  // Values left in the shared CurrentPlayer would be saved with the new player if NewPlayer set
  // only the names.
  DataFiles.CurrentPlayer.Gloobies = 999;
  DataFiles.CurrentPlayer.StealsToday = 9;
  DataFiles.CurrentPlayer.LuckyFindsToday = 1;
  Type("y\ry");
  game::NewPlayer();
  const auto players = StoredPlayers();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].Gloobies, 0);
  EXPECT_EQ(players[0].StealsToday, 0);
  EXPECT_EQ(players[0].LuckyFindsToday, 0);
  EXPECT_EQ(DataFiles.CurrentPlayer.Gloobies, 0);
}

TEST_F(LoginTest, NoticeFitsTheScreen) {
  OpenFiles();
  Caller.LocalMode = true;
  platform::ConClrScr();
  Type("");
  // A local caller's keys come from the BIOS keyboard buffer, so the usual three answers are
  // pushed there.
  ASSERT_TRUE(platform::BiosKbdPush('y', 0));
  ASSERT_TRUE(platform::BiosKbdPush('\r', 0));
  ASSERT_TRUE(platform::BiosKbdPush('y', 0));
  game::NewPlayer();
  // A line that reaches column 80 would wrap and push the rest of the screen down.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(kittest::RowText(row, 80, 80), " ") << "row " << row;
}

TEST_F(LoginTest, TakenNameIsRefusedOnlyInTheSameCase) {
  StorePlayers({PlayerOf("Joe", "Other Caller", ClockSeconds())});
  Caller.DoorInfo.Alias = "Joe";
  OpenFiles();
  // The offered Joe is taken; joe (another case) is free.
  Type("y\r\x19joe\ry");
  // After the refusal Ctrl-Y (19h) empties the name field before joe is typed.
  game::NewPlayer();
  EXPECT_EQ(Count(Line.Sent, "Sorry, that name is taken."), 1);
  // The refusal follows the name directly, so a taken name is turned down before the confirmation
  // is asked.
  EXPECT_NE(Line.Sent.find("Name: Joe\r\nSorry, that name is taken.\r\n\r\nName: "), std::string::npos);
  const auto players = StoredPlayers();
  // The new record goes behind the stored one, which keeps its place.
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[1].Handle, "joe");
  EXPECT_EQ(players[1].BbsUserName, "New Guy");
}

TEST_F(LoginTest, AnythingButYesAtTheConfirmationAsksAgain) {
  for (const char* answer : {"n", "x", "\r"}) {
    SCOPED_TRACE(answer);
    TearDown();
    SetUp();
    OpenFiles();
    // "Bob" is a literal of its own because its B would be read as another hex digit of \x19. The
    // R of Rob is no hex digit and can stay attached.
    Type(std::string("y\x19") + "Bob\r" + answer + "\x19Rob\ry");
    game::NewPlayer();
    EXPECT_NE(Line.Sent.find("Bob, are you sure (y/n)? No\r\n\r\nName: "), std::string::npos);
    EXPECT_EQ(DataFiles.CurrentPlayer.Handle, "Rob");
    // Only the confirmed name is saved.
    const auto players = StoredPlayers();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].Handle, "Rob");
  }
}

TEST_F(LoginTest, NameTakenByAnotherNodeMeanwhileIsAskedAgain) {
  OpenFiles();
  // While the player answers the confirmation another node saves a player named Newbie.
  Type("y\ry\x19Newbie2\ry");
  // The script has 13 keys; 11 are left once y and Enter are read, so the other record appears
  // after Newbie passed the first check and before the confirming y is taken. The hook runs at
  // every clock read, and the test for an empty player file makes it write just once.
  OnClockRead = [] {
    if (Line.Incoming.size() == 11 && StoredPlayers().empty()) {
      game::PlayerRecord other = PlayerOf("Newbie", "Someone Else", ClockSeconds());
      uint8_t buf[game::kPlayerRecordSize];
      game::EncodePlayerRecord(other, buf);
      WriteWholeFile(DataDir.Path / game::kPlayerFileName,
                     std::string(reinterpret_cast<const char*>(buf), game::kPlayerRecordSize));
    }
  };
  game::NewPlayer();
  OnClockRead = nullptr;
  // This time the refusal comes after the Yes: the name is checked a second time when the player
  // is about to be saved.
  EXPECT_NE(Line.Sent.find("Newbie, are you sure (y/n)? Yes\r\nSorry, that name is taken.\r\n\r\nName: "),
            std::string::npos);
  const auto players = StoredPlayers();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].Handle, "Newbie");
  EXPECT_EQ(players[0].BbsUserName, "Someone Else");
  EXPECT_EQ(players[1].Handle, "Newbie2");
  EXPECT_EQ(players[1].BbsUserName, "New Guy");
}

TEST_F(LoginTest, ReturningCallerGoesStraightOn) {
  game::PlayerRecord stored = PlayerOf("Gorbo", "New Guy", ClockSeconds() - 3600);
  stored.Gloobies = -321;
  stored.StealsToday = 4;
  // The caller's record is the second one, so the search has to go past a record that is not his.
  StorePlayers({PlayerOf("Someone", "Someone Else", 0), stored});
  OpenFiles();
  game::PlayerLogin();
  // A player already seen today gets neither the warning nor the daily note.
  EXPECT_EQ(Line.Sent, "");
  EXPECT_EQ(DataFiles.CurrentPlayer.Handle, "Gorbo");
  EXPECT_EQ(DataFiles.CurrentPlayer.Gloobies, -321);
  EXPECT_EQ(DataFiles.CurrentPlayer.StealsToday, 4);
}

// The age is subtracted from the clock's noon: 43200 seconds give 00:00:00 today, which is still
// the same day, and 43201 give 23:59:59 yesterday, which makes a new day. For "never" the age is
// the whole clock value, so LastPlayed becomes 0.
struct DayCase {
  const char* name;
  int32_t lastPlayedAgo;  // seconds before the clock's 12:00
  bool newDay;
};

TEST_F(LoginTest, FirstLoginOfADayClearsTheDayCounters) {
  const DayCase cases[] = {
      {"an hour ago", 3600, false},
      {"at midnight today", 12 * 3600, false},
      {"a second before midnight", 12 * 3600 + 1, true},
      {"a week ago", 7 * 86400, true},
      {"never", static_cast<int32_t>(ClockSeconds()), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    game::PlayerRecord stored = PlayerOf("Gorbo", "New Guy", ClockSeconds() - c.lastPlayedAgo);
    stored.Gloobies = 77;
    stored.StealsToday = 1;
    stored.DonorVisitsToday = 2;
    stored.OddJobsToday = 3;
    stored.NightsOutToday = 4;
    stored.MallVisitsToday = 5;
    stored.LuckyFindsToday = 6;
    StorePlayers({stored});
    OpenFiles();
    // Two keys are queued to show that the note takes one and leaves the other; without a new day
    // both stay.
    Type("xZ");
    game::PlayerLogin();
    const auto& p = DataFiles.CurrentPlayer;
    if (c.newDay) {
      EXPECT_EQ(Line.Sent, "Hello, this is a debug thingy.");
      EXPECT_EQ(Line.Incoming.size(), 1u);  // the debug note took one key
      for (uint8_t counter :
           {p.StealsToday, p.DonorVisitsToday, p.OddJobsToday, p.NightsOutToday, p.MallVisitsToday, p.LuckyFindsToday})
        EXPECT_EQ(counter, 0);
    } else {
      EXPECT_EQ(Line.Sent, "");
      EXPECT_EQ(Line.Incoming.size(), 2u);
      EXPECT_EQ(p.StealsToday, 1);
      EXPECT_EQ(p.LuckyFindsToday, 6);
    }
    // Only the day counters are cleared, never the player's Gloobies.
    EXPECT_EQ(p.Gloobies, 77);
  }
}

using LoginDeathTest = LoginTest;

TEST_F(LoginDeathTest, DecliningTheAdultsOnlyQuestionEndsWithZeroAndWritesNothing) {
  // Enter takes the default No, and keys that are no answer count as No too.
  for (const char* key : {"\r", "n", "N", "x", " "}) {
    SCOPED_TRACE(key);
    TearDown();
    SetUp();
    OpenFiles();
    Type(key);
    // The exit handler is registered as in a real run, so the test also proves that saving at exit
    // writes no record for a caller who never became a player.
    EXPECT_EXIT(
        {
          platform::SetProcessExitHook(LeaveTraceAndExit);
          services::RegisterGameExitHandler(game::SaveAtExit);
          game::PlayerLogin();
        },
        ::testing::ExitedWithCode(0), "");
    const std::string sent = SentByChild();
    // The 4 is the length of "No\r\n": the refused question is the last thing sent.
    EXPECT_EQ(sent.substr(sent.size() - std::string(kAdultsQuestion).size() - 4),
              std::string(kAdultsQuestion) + "No\r\n");
    EXPECT_EQ(ReadWholeFile(DataDir.Path / game::kPlayerFileName), "");
  }
}

TEST_F(LoginDeathTest, BlankNameEndsWithZeroAndWritesNothing) {
  const std::pair<const char*, std::string> cases[] = {
      {"no alias offered, Enter", "y\r"},
      {"offered alias erased", "y\x19\r"},
      {"only blanks", "y\x19   \r"},
  };
  for (const auto& [name, keys] : cases) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    // Enter alone would accept the offered Newbie, so this case must start without an alias.
    if (keys == "y\r") Caller.DoorInfo.Alias = "";
    OpenFiles();
    Type(keys);
    EXPECT_EXIT(
        {
          platform::SetProcessExitHook(LeaveTraceAndExit);
          services::RegisterGameExitHandler(game::SaveAtExit);
          game::PlayerLogin();
        },
        ::testing::ExitedWithCode(0), "");
    const std::string sent = SentByChild();
    const std::string weenie = "\r\n\r\nYou're no Gorbly Boy, you're a weenie!\r\n";
    // With less output than this the subtraction below would wrap around and substr would throw.
    ASSERT_GE(sent.size(), weenie.size());
    EXPECT_EQ(sent.substr(sent.size() - weenie.size()), weenie);
    EXPECT_EQ(ReadWholeFile(DataDir.Path / game::kPlayerFileName), "");
  }
}

}  // namespace
