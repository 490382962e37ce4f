#include "game/callsetup.h"

#include <gtest/gtest.h>

#include "door/serial/port.h"
#include "door/sysop/chat.h"
#include "door/sysop/shell.h"
#include "game/exitsave.h"
#include "services/status.h"
#include "tests/unit/game/game_fixture.h"

namespace {

using namespace gametest;
using dropfile::Caller;
using kittest::CellAttr;
using kittest::RowText;

// Keys that reach the local keyboard only once the program first waits for a key, that is
// after the call set-up has thrown away what was typed before.
std::string LateKeys;

void PushLateKeys() {
  for (char c : LateKeys) platform::BiosKbdPush(static_cast<uint8_t>(c), 0);
  LateKeys.clear();
}

// F9 is bound by the tests to keep the screen as it is while a field waits.
constexpr uint8_t kScanF9 = 0x43;

class CallSetUpTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Caller.LocalMode = true;
    LateKeys.clear();
    OnClockRead = PushLateKeys;
  }
};

struct LoginCase {
  const char* name;
  std::string userName, alias;  // as the command line gave them
  std::string early, late;      // keys typed before the set-up, and at the name field
  std::string wantUserName, wantAlias;
};

TEST_F(CallSetUpTest, LocalLoginNamesThePlayer) {
  const LoginCase cases[] = {
      {"the almighty one is offered", "", "", "zz", "\r", "The Almighty Gorbly", "The Almighty Gorbly"},
      {"a /U= name is offered", "Bob", "", "", "\r", "Bob", "Bob"},
      {"typed words are capitalised", "", "", "", "\x19joe smith\r", "Joe Smith", "Joe Smith"},
      {"a given alias stays", "", "js", "", "\x19joe smith\r", "Joe Smith", "js"},
      {"early keys never reach the field", "", "", "qwerty\r", "\r", "The Almighty Gorbly", "The Almighty Gorbly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Caller.DoorInfo.UserName = c.userName;
    Caller.DoorInfo.Alias = c.alias;
    for (char k : c.early) platform::BiosKbdPush(static_cast<uint8_t>(k), 0);
    LateKeys = c.late;
    game::CallSetUp();
    EXPECT_EQ(Caller.DoorInfo.UserName, c.wantUserName);
    EXPECT_EQ(Caller.DoorInfo.Alias, c.wantAlias);
    // The screen is cleared and the status row shows the new name.
    EXPECT_EQ(RowText(25, 2, 7), "User: ");
    const int shown = std::min(16, static_cast<int>(c.wantUserName.size()));
    EXPECT_EQ(RowText(25, 8, 8 + shown - 1), c.wantUserName.substr(0, 16));
    EXPECT_EQ(ScreenText().substr(0, 24), std::string(24, '\n'));
    EXPECT_EQ(platform::Console.WinY2, 24);
  }
}

TEST_F(CallSetUpTest, LocalLoginFieldShowsTheOfferedNameBetweenBrackets) {
  door::RegisterSysopKey(kScanF9, 1, NoteScreen);
  ASSERT_TRUE(platform::BiosKbdPush(0, kScanF9));
  ASSERT_TRUE(platform::BiosKbdPush('\r', 0));
  platform::ConTextAttr(7);
  platform::ConClrScr();
  services::ShowStatusLine();
  game::LocalLogin();
  ASSERT_EQ(Shots.size(), 1u);
  const ScreenShot& at = Shots[0];
  std::vector<std::string> rows;
  for (size_t from = 0, nl; (nl = at.Text.find('\n', from)) != std::string::npos; from = nl + 1)
    rows.push_back(at.Text.substr(from, nl - from));
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "Who are you, Gorbly Head?  (local login - no dropfile)");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "Enter your name: [The Almighty Gorbly......]");
  // The cursor waits behind the offered name, inside the field.
  EXPECT_EQ(at.X, 18 + 19 + 1);
  EXPECT_EQ(at.Y, 4);
  EXPECT_EQ(term::LineEdit.InputFillChar, '.');
}

TEST_F(CallSetUpTest, LocalLoginColours) {
  // Keep the screen while the field waits: F9 at the first key, then Enter.
  door::RegisterSysopKey(kScanF9, 1, [] {
    EXPECT_EQ(CellAttr(1, 2), 15);   // the question
    EXPECT_EQ(CellAttr(1, 4), 2);    // "Enter your name: "
    EXPECT_EQ(CellAttr(18, 4), 10);  // "["
    EXPECT_EQ(CellAttr(19, 4), 2);   // the field
    EXPECT_EQ(CellAttr(44, 4), 10);  // "]"
    NoteScreen();
  });
  ASSERT_TRUE(platform::BiosKbdPush(0, kScanF9));
  ASSERT_TRUE(platform::BiosKbdPush('\r', 0));
  game::LocalLogin();
  EXPECT_EQ(Shots.size(), 1u);
}

TEST_F(CallSetUpTest, SetUpDrawsStatusLineBindsKeysAndPurges) {
  Caller.DoorInfo.SecurityLevel = 10;  // a level skips the local login
  Caller.DoorInfo.Node = 3;
  platform::ConTextAttr(0x1E);
  platform::ConWriteLine("left over from the start-up");
  TypeLocally("abc");
  door::Door.PendingKeys = "typed ahead";
  game::CallSetUp();
  EXPECT_TRUE(platform::BiosKbdEmpty());
  EXPECT_TRUE(door::Door.PendingKeys.empty());
  EXPECT_EQ(Caller.DoorInfo.UserName, "");
  EXPECT_EQ(platform::Console.TextAttr, 7);
  EXPECT_EQ(ScreenText().substr(0, 24), std::string(24, '\n'));
  EXPECT_EQ(CellAttr(1, 1), 7);
  EXPECT_EQ(RowText(25, 36, 42), "Node: 3");
  EXPECT_EQ(platform::Console.WinY2, 24);
  // F1 to F4 in this order, each as an extended key.
  const struct {
    uint8_t code;
    door::SysopKeyHandler handler;
  } want[] = {{0x3B, &game::SysopQuit},
              {0x3C, &serial::SysopHangUp},
              {0x3D, &sysop::SysopShell},
              {0x3E, &sysop::SplitScreenChat}};
  const door::SysopKey* key = door::Input.Bindings;
  for (const auto& w : want) {
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Code, w.code);
    EXPECT_EQ(key->Extended, 1);
    EXPECT_TRUE(key->Active);
    EXPECT_EQ(key->Handler, w.handler);
    key = key->Next;
  }
  EXPECT_EQ(key, nullptr);
}

using CallSetUpDeathTest = CallSetUpTest;

// F1 at a key wait: to both sides two line ends and the farewell in colour 15, exit code 0,
// and the player is saved with what the run changed.
TEST_F(CallSetUpDeathTest, F1AtAKeyWaitSaysFarewellAndSavesThePlayer) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote caller" : "local player");
    TearDown();
    SetUp();
    Caller.DoorInfo.SecurityLevel = 10;
    game::CallSetUp();
    Caller.LocalMode = !remote;
    LogIn("Gorbo", 100);
    game::DataFiles.CurrentPlayer.Gloobies = 4321;
    ASSERT_TRUE(platform::BiosKbdPush(0, 0x3B));
    EXPECT_EXIT(
        {
          platform::SetProcessExitHook(LeaveTraceAndExit);
          services::RegisterGameExitHandler(game::SaveAtExit);
          services::Pause(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string farewell = "The SysOp has yanked you out of Gorbly Boy. Later, Gorbly Head!";
    const std::string sent = SentByChild();
    EXPECT_EQ(sent, remote ? "\r\nSPaNK aNY KeY\r\n\r\n" + farewell + "\r\n" : "");
    const std::string screen = ScreenOfChild();
    const size_t at = screen.find("SPaNK aNY KeY\n\n" + farewell + "\n");
    ASSERT_NE(at, std::string::npos) << screen;
    const int row = static_cast<int>(std::count(screen.begin(), screen.begin() + static_cast<long>(at), '\n')) + 3;
    EXPECT_EQ(ChildAttr(1, row), 15);
    const auto players = StoredPlayers();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].Handle, "Gorbo");
    EXPECT_EQ(players[0].Gloobies, 4321);
  }
}

TEST_F(CallSetUpDeathTest, F2InALocalRunEndsWithZeroAndSavesThePlayer) {
  Caller.DoorInfo.SecurityLevel = 10;
  game::CallSetUp();
  LogIn("Gorbo", 100);
  game::DataFiles.CurrentPlayer.Gloobies = 55;
  ASSERT_TRUE(platform::BiosKbdPush(0, 0x3C));
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook(LeaveTraceAndExit);
        services::RegisterGameExitHandler(game::SaveAtExit);
        door::DoorReadKey();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(SentByChild(), "");
  ASSERT_EQ(StoredPlayers().size(), 1u);
  EXPECT_EQ(StoredPlayers()[0].Gloobies, 55);
}

}  // namespace
