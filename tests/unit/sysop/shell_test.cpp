#include "door/sysop/shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/sysop/chat.h"
#include "platform/fossil.h"
#include "platform/program.h"
#include "tests/unit/core/kit_fixture.h"
#include "tests/unit/support/environment.h"

namespace {

namespace fs = std::filesystem;
using kittest::CellAttr;
using kittest::ExitCodeOf;
using kittest::Line;
using kittest::RowText;

constexpr uint8_t kScanF3 = 0x3D;
constexpr uint8_t kScanF4 = 0x3E;
constexpr uint8_t kScanF9 = 0x43;

// An environment variable set for one test and put back as it was.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      testsupport::SetEnv(name, value);
    else
      testsupport::UnsetEnv(name);
  }
  ~EnvVar() {
    if (old_)
      testsupport::SetEnv(name_, old_->c_str());
    else
      testsupport::UnsetEnv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The local screen as a sysop key handler saw it while a wait ran.
std::vector<uint8_t> g_seen;
std::pair<int, int> g_seenCursor;
void NoteScreen() {
  g_seen.assign(platform::Console.Cells, platform::Console.Cells + 80 * 25 * 2);
  g_seenCursor = {platform::Console.CurX, platform::Console.CurY};
}

std::string SeenRow(int row) {
  std::string s;
  for (int x = 0; x < 80; ++x) s += static_cast<char>(g_seen[((row - 1) * 80 + x) * 2]);
  return s;
}
uint8_t SeenAttr(int col, int row) { return g_seen[((row - 1) * 80 + col - 1) * 2 + 1]; }

class ShellTest : public kittest::KitTest {
 protected:
  void SetUp() override {
    kittest::ResetKit(/*localMode=*/false);
    sysop::Chat = sysop::ChatState{};
    dropfile::Caller.Emulation = 1;
    dir_ = fs::temp_directory_path() / ("gorbly-shell-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    g_seen.clear();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    KitTest::TearDown();
  }

  // A shell script in the test's directory, executable.
  std::string Script(const std::string& name, const std::string& body) {
    fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }

  // A game screen with a status row: the window above it, text, a cursor inside.
  static void GameScreen() {
    platform::ConWindow(1, 1, 80, 25);
    platform::ConTextAttr(0x2F);
    platform::ConGotoXY(1, 25);
    platform::ConWriteText(" User: John Smith");
    platform::ConWindow(1, 1, 80, 24);
    platform::ConTextAttr(0x0E);
    platform::ConWriteText("Command> ");
  }

  // The chat's screen and cursor as F9 noted them, and what the caller got.
  struct ChatRun {
    std::vector<uint8_t> screen;
    std::pair<int, int> cursor;
    std::string sent;
  };

  // The sysop's keys in the chat: F3 the shell, F4 the chat, F9 notes the screen.
  static void ChatKeys() {
    dropfile::Caller.DoorInfo.Alias = "John Smith";
    door::RegisterSysopKey(kScanF3, 1, sysop::SysopShell);
    door::RegisterSysopKey(kScanF4, 1, sysop::SplitScreenChat);
    door::RegisterSysopKey(kScanF9, 1, NoteScreen);
    platform::ConWindow(1, 1, 80, 24);
  }

  // A chat on a clear screen where the sysop types "ab", then F3 when f3 is set, "c", F9
  // and Esc.
  static void ChatTyping(bool f3, ChatRun& run) {
    platform::ConClrScr();
    Line.Sent.clear();
    std::vector<std::pair<uint8_t, uint8_t>> keys = {{'a', 0x1E}, {'b', 0x30}};
    if (f3) keys.push_back({0, kScanF3});
    keys.insert(keys.end(), {{'c', 0x2E}, {0, kScanF9}, {0x1B, 0x01}});
    for (auto [ch, scan] : keys) ASSERT_TRUE(platform::BiosKbdPush(ch, scan));
    sysop::SplitScreenChat();
    run = {g_seen, g_seenCursor, Line.Sent};
  }

  fs::path dir_;
};

TEST_F(ShellTest, SaveAndRestorePutBackCellsCursorWindowAttributeShapeAndBorder) {
  GameScreen();
  platform::ConWindow(3, 2, 70, 20);
  platform::ConGotoXY(5, 7);
  platform::ConTextAttr(0x1E);
  door::SetCursorShape(0x0D0E);
  door::SetBorderColor(3);
  std::vector<uint8_t> cells(platform::Console.Cells, platform::Console.Cells + 4000);
  const auto before = platform::Console;

  sysop::ScreenSave save;
  sysop::SaveScreen(save);
  EXPECT_EQ(save.CursorColumn, 5);
  EXPECT_EQ(save.CursorRow, 7);
  EXPECT_EQ(save.WindowUpperLeft, 0x0102);
  EXPECT_EQ(save.WindowLowerRight, 0x1345);
  ASSERT_TRUE(save.Image);

  platform::ConWindow(1, 1, 80, 25);
  platform::ConTextAttr(0x07);
  platform::ConClrScr();
  platform::ConWriteText("something else entirely");
  door::SetCursorShape(0x2000);
  door::SetBorderColor(0);
  sysop::RestoreScreen(save);

  EXPECT_EQ(std::vector<uint8_t>(platform::Console.Cells, platform::Console.Cells + 4000), cells);
  EXPECT_EQ(platform::Console.WinX1, before.WinX1);
  EXPECT_EQ(platform::Console.WinY1, before.WinY1);
  EXPECT_EQ(platform::Console.WinX2, before.WinX2);
  EXPECT_EQ(platform::Console.WinY2, before.WinY2);
  EXPECT_EQ(platform::Console.CurX, before.CurX);
  EXPECT_EQ(platform::Console.CurY, before.CurY);
  EXPECT_EQ(platform::Console.TextAttr, 0x1E);
  EXPECT_EQ(door::GetCursorShape(), 0x0D0E);
  EXPECT_EQ(door::GetBorderColor(), 3);
  EXPECT_FALSE(save.Image);  // the copy's memory is given back
}

TEST_F(ShellTest, RunProgramGivesTheExitCodeAndHowTheProgramEnded) {
  fs::path plain = dir_ / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  fs::path garbage = dir_ / "garbage";
  std::ofstream(garbage) << "this is no program at all\n";
  fs::permissions(garbage, fs::perms::owner_all);
  struct Case {
    const char* name;
    std::string path, tail;
    uint16_t want;
  };
  const Case cases[] = {
      {"exit 0", Script("zero", "exit 0"), "", 0},
      {"exit 7", Script("seven", "exit 7"), "", 7},
      {"exit 300 keeps the low byte", Script("big", "exit 300"), "", 300 & 0xFF},
      {"the tail's words are the arguments", Script("count", "exit $#"), "  one two   three ", 3},
      {"ended by SIGINT", Script("int", "kill -INT $$; sleep 5"), "", 0x0100},
      {"ended by another signal", Script("term", "kill -TERM $$; sleep 5"), "", 0x0200},
      {"no such file", (dir_ / "missing").string(), "", 2},
      {"no path at all", "", "", 2},
      {"a directory", dir_.string(), "", 5},
      {"not executable", plain.string(), "", 5},
      {"not a program", garbage.string(), "", 11},
  };
  for (const auto& c : cases) EXPECT_EQ(sysop::RunProgram(c.path, c.tail), c.want) << c.name;
}

volatile sig_atomic_t g_interrupts = 0;
void CountInterrupt(int) { g_interrupts = g_interrupts + 1; }

TEST_F(ShellTest, TheChildGetsCtrlCWhileTheDoorIgnoresItAndGetsItsHandlerBack) {
  struct sigaction mine {}, old {};
  mine.sa_handler = CountInterrupt;
  sigemptyset(&mine.sa_mask);
  sigaction(SIGINT, &mine, &old);
  g_interrupts = 0;
  // The child's SIGINT is the default one again (it dies of it), and the door's own
  // SIGINT during the run is ignored (the handler does not count it).
  EXPECT_EQ(sysop::RunProgram(Script("both", "kill -INT $PPID; kill -QUIT $PPID; kill -INT $$; sleep 5"), ""), 0x0100);
  EXPECT_EQ(g_interrupts, 0);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, CountInterrupt);
  raise(SIGINT);
  EXPECT_EQ(g_interrupts, 1);
  sigaction(SIGINT, &old, nullptr);
}

TEST_F(ShellTest, TheChildDoesNotInheritTheCallersConnection) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  platform::FossilReset();
  platform::FossilServe(platform::FossilChannel::Descriptor, fds[0]);
  // fds[1] is an ordinary descriptor of the process and is inherited: the check works.
  std::string check = "[ -e /dev/fd/" + std::to_string(fds[0]) + " ] && exit 1; [ -e /dev/fd/" +
                      std::to_string(fds[1]) + " ] || exit 2; exit 0";
  EXPECT_EQ(sysop::RunProgram(Script("fds", check), ""), 0);
  platform::FossilReset();
  close(fds[0]);
  close(fds[1]);
}

TEST_F(ShellTest, TheInterpreterIsComspecThenShell) {
  struct Case {
    const char* comspec;
    const char* shell;
    const char* want;
  };
  const Case cases[] = {{"/bin/dash", "/bin/bash", "/bin/dash"},
                        {nullptr, "/bin/bash", "/bin/bash"},
                        {"", "/bin/bash", "/bin/bash"},
                        {nullptr, nullptr, ""}};
  for (const auto& c : cases) {
    EnvVar comspec("COMSPEC", c.comspec);
    EnvVar shell("SHELL", c.shell);
    EXPECT_EQ(sysop::CommandInterpreter(), c.want);
  }
}

TEST_F(ShellTest, WithoutTheSettingF3OnlyTellsTheSysop) {
  const char* settings[] = {nullptr, "0", "yes", "11"};
  for (const char* setting : settings) {
    SCOPED_TRACE(setting ? setting : "unset");
    TearDown();
    SetUp();
    EnvVar on("GORBLY_SYSOP_SHELL", setting);
    fs::path ran = dir_ / "ran";
    EnvVar comspec("COMSPEC", Script("mark", "touch " + ran.string()).c_str());
    GameScreen();
    std::vector<uint8_t> cells(platform::Console.Cells, platform::Console.Cells + 4000);
    sysop::SysopShell();
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_EQ(Line.Sent, "");
    // On the status row, which never scrolls; the game's rows stay as the caller has them.
    EXPECT_EQ(RowText(25, 1, 61), "The sysop shell is off: set GORBLY_SYSOP_SHELL=1 to allow it.");
    EXPECT_EQ(0, std::memcmp(platform::Console.Cells + 24 * 160 + 61 * 2, cells.data() + 24 * 160 + 61 * 2, 19 * 2));
    EXPECT_EQ(0, std::memcmp(platform::Console.Cells, cells.data(), 24 * 160));
    // The cursor stays at the prompt, as on the caller's screen.
    EXPECT_EQ(platform::ConWhereX(), 10);
    EXPECT_EQ(platform::ConWhereY(), 1);
    EXPECT_EQ(platform::Console.TextAttr, 0x0E);
  }
}

TEST_F(ShellTest, WithoutTheSettingF3InsideTheChatLeavesTheChatWhole) {
  EnvVar off("GORBLY_SYSOP_SHELL", nullptr);
  fs::path ran = dir_ / "ran";
  EnvVar comspec("COMSPEC", Script("mark", "touch " + ran.string()).c_str());
  ChatKeys();
  // The same keys twice, once with F3 between "ab" and "c": the chat's rows must end the
  // same, the notice below them, and the caller must get the same bytes.
  ChatRun without, with;
  ASSERT_NO_FATAL_FAILURE(ChatTyping(false, without));
  ASSERT_NO_FATAL_FAILURE(ChatTyping(true, with));
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_EQ(without.sent, with.sent);
  EXPECT_EQ(without.cursor, with.cursor);
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(0, std::memcmp(without.screen.data() + (row - 1) * 160, with.screen.data() + (row - 1) * 160, 160))
        << row;
  EXPECT_EQ(SeenRow(25).substr(0, 61), "The sysop shell is off: set GORBLY_SYSOP_SHELL=1 to allow it.");
  EXPECT_EQ(SeenRow(4), "\xB3" + std::string(78, ' ') + "\xB3");
}

TEST_F(ShellTest, TheCallerGetsTheTwoMessagesAndTheSysopsScreenComesBack) {
  EnvVar on("GORBLY_SYSOP_SHELL", "1");
  fs::path ran = dir_ / "ran";
  EnvVar comspec("COMSPEC", Script("mark", "touch " + ran.string()).c_str());
  GameScreen();
  std::vector<uint8_t> cells(platform::Console.Cells, platform::Console.Cells + 4000);
  sysop::SysopShell();
  EXPECT_TRUE(fs::exists(ran));
  EXPECT_EQ(Line.Sent,
            "\x1b[1;32m\r\nPlease wait while Sysop is shelling to dos.."
            "\rThank-you for waiting, please continue..\x1b[K\r\n");
  // Locally the same screen, but for the row with the messages (drawn on both sides).
  for (int row = 1; row <= 25; ++row) {
    if (row == 2) continue;
    EXPECT_EQ(0, std::memcmp(platform::Console.Cells + (row - 1) * 160, cells.data() + (row - 1) * 160, 160)) << row;
  }
  EXPECT_EQ(RowText(2, 1, 41), "Thank-you for waiting, please continue.. ");
  EXPECT_EQ(RowText(25, 1, 17), " User: John Smith");
  EXPECT_EQ(platform::Console.WinY2, 24);
  EXPECT_EQ(platform::ConWhereX(), 1);
  EXPECT_EQ(platform::ConWhereY(), 3);
}

// Set by the test: once this file exists, the clock reads half past one (the shell took
// an hour and a half of the caller's hour).
std::string g_laterMarker;
platform::ClockReading ClockAfterTheShell() {
  if (fs::exists(g_laterMarker)) {
    kittest::Clock.Now.Hour = 13;
    kittest::Clock.Now.Min = 30;
  }
  return kittest::ReadFakeClock();
}

TEST_F(ShellTest, TheTimeSpentInTheShellCountsAtTheNextKeyWait) {
  EnvVar on("GORBLY_SYSOP_SHELL", "1");
  g_laterMarker = (dir_ / "later").string();
  EnvVar comspec("COMSPEC", Script("slow", "touch " + g_laterMarker).c_str());
  platform::SetClockSource(ClockAfterTheShell);
  GameScreen();
  // The shell itself does not end the call; the next key wait does, with the time-expiry exit.
  EXPECT_EQ(ExitCodeOf([] { sysop::SysopShell(); }), -1);
  EXPECT_NE(Line.Sent.find("Thank-you for waiting, please continue.."), std::string::npos);
  Line.Incoming.push_back('x');
  EXPECT_EQ(ExitCodeOf([] { door::DoorReadKey(); }), 4);
}

TEST_F(ShellTest, AnInterpreterThatFailsShowsTheDosErrorUntilALocalKey) {
  struct Case {
    const char* name;
    std::optional<std::string> comspec;  // nullopt: neither COMSPEC nor SHELL
    const char* error;
  };
  const Case cases[] = {
      {"no interpreter named", std::nullopt, "2"},
      {"one that does not exist", "/nonexistent", "2"},
      {"one that ends with 3", "three", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    EnvVar on("GORBLY_SYSOP_SHELL", "1");
    std::string path = c.comspec ? (*c.comspec == "three" ? Script("three", "exit 3") : *c.comspec) : "";
    EnvVar comspec("COMSPEC", c.comspec ? path.c_str() : nullptr);
    EnvVar shell("SHELL", nullptr);
    door::RegisterSysopKey(kScanF9, 1, NoteScreen);
    GameScreen();
    std::vector<uint8_t> cells(platform::Console.Cells, platform::Console.Cells + 4000);
    // The caller's key does not end the wait; the sysop's F9 (noting the screen) does.
    Line.Incoming.push_back('x');
    ASSERT_TRUE(platform::BiosKbdPush(0, kScanF9));
    sysop::SysopShell();
    ASSERT_FALSE(g_seen.empty());
    const std::string line = std::string("An error occured while shelling.. Dos Error: ") + c.error;
    EXPECT_EQ(SeenRow(4).substr(0, line.size() + 1), line + " ");
    EXPECT_EQ(SeenAttr(1, 4), 0x0C);
    EXPECT_EQ(SeenRow(5).substr(0, 16), "Press any key.. ");
    EXPECT_EQ(SeenAttr(1, 5), 0x07);
    EXPECT_EQ(SeenRow(1).substr(0, 25), "Current free heap space: ");
    EXPECT_EQ(SeenRow(2).substr(0, 63), "Freeing unused heap space, and running command interpreter...  ");
    // The caller's key waits for the game; the screen is back.
    EXPECT_EQ(Line.Incoming.size(), 1u);
    EXPECT_EQ(0, std::memcmp(platform::Console.Cells, cells.data(), 160));
    EXPECT_EQ(0, std::memcmp(platform::Console.Cells + 24 * 160, cells.data() + 24 * 160, 160));
  }
}

TEST_F(ShellTest, F3InsideTheChatLeavesTheChatAsItWas) {
  EnvVar on("GORBLY_SYSOP_SHELL", "1");
  EnvVar comspec("COMSPEC", Script("zero", "exit 0").c_str());
  ChatKeys();
  // The same keys twice, once with F3 between "ab" and "c": the screens must end the same.
  ChatRun without, with;
  ASSERT_NO_FATAL_FAILURE(ChatTyping(false, without));
  ASSERT_NO_FATAL_FAILURE(ChatTyping(true, with));
  EXPECT_EQ(without.screen, with.screen);
  EXPECT_EQ(without.cursor, with.cursor);
  EXPECT_EQ(with.cursor, std::make_pair(5, 3));
  EXPECT_EQ(SeenRow(3).substr(0, 5), "\xB3" "abc ");
  EXPECT_EQ(SeenRow(4), "\xB3" + std::string(78, ' ') + "\xB3");
}

}  // namespace
