#include "game/datafiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/term/output.h"
#include "game/generation.h"
#include "game/maintenance.h"
#include "game/playerfile.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/datafolder.h"
#include "platform/dosfile.h"
#include "platform/runtime.h"
#include "services/sharedfile.h"
#include "util/dates.h"
#include "util/text.h"
#include "tests/unit/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using dropfile::Caller;
using game::DataFiles;
using game::PlayerRecord;
using platform::DosOp;

platform::ClockReading g_clock{1995, 3, 7, 12, 0, 0, 0};
platform::ClockReading TestClock() { return g_clock; }

void SetClock(uint16_t day, uint16_t hour, uint16_t min = 0) { g_clock = {1995, 3, day, hour, min, 0, 0}; }

uint32_t Seconds(uint16_t day, uint16_t hour, uint16_t min = 0) {
  return static_cast<uint32_t>(util::DateTimeToSeconds({1995, 3, day, hour, min, 0}));
}

std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

ino_t InodeOf(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

int32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

int16_t Le16(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

std::string EncodedPlayer(const PlayerRecord& r) {
  uint8_t buf[game::kPlayerRecordSize];
  game::EncodePlayerRecord(r, buf);
  return std::string(reinterpret_cast<char*>(buf), sizeof buf);
}

PlayerRecord Player(const std::string& handle, const std::string& user, const std::string& alias, int32_t gloobies) {
  PlayerRecord r;
  r.Handle = handle;
  r.BbsUserName = user;
  r.BbsAlias = alias;
  r.Gloobies = gloobies;
  return r;
}

// The handles of the records in a player file, in file order.
std::vector<std::string> Handles(const std::string& bytes) {
  std::vector<std::string> out;
  for (size_t at = 0; at + game::kPlayerRecordSize <= bytes.size(); at += game::kPlayerRecordSize)
    out.push_back(game::DecodePlayerRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at)).Handle);
  return out;
}

// The local screen, non-blank rows only.
std::string Screen() {
  std::string all;
  for (int y = 0; y < platform::Console.Rows; ++y) {
    std::string row;
    for (int x = 0; x < platform::Console.Cols; ++x)
      row += static_cast<char>(platform::Console.Cells[(y * platform::Console.Cols + x) * 2]);
    row = util::TrimRightChar(row, ' ');
    if (!row.empty()) all += row + "\n";
  }
  return all;
}

// Forgets this node's files and counters, as a new process would start.
void NewNode() {
  for (platform::DosFile* f : {&DataFiles.GameFile, &DataFiles.PlayerFile, &DataFiles.LockFile})
    if (platform::DosIsOpen(*f)) platform::DosClose(*f);
  DataFiles = game::DataFilesState{};
  platform::DosFiles = platform::DosFileState{};
  services::SharedFile = services::SharedFileState{};
}

// A run of the opening stage by a caller on a node of its own.
void StartAs(const std::string& user, const std::string& alias) {
  NewNode();
  Caller.DoorInfo.UserName = user;
  Caller.DoorInfo.Alias = alias;
  game::OpenDataFiles();
}

// A new player of the current caller, saved as the login saves one.
void SaveNew(const std::string& handle, int32_t gloobies) {
  DataFiles.CurrentPlayer = PlayerRecord{};
  DataFiles.CurrentPlayer.Handle = handle;
  DataFiles.CurrentPlayer.Gloobies = gloobies;
  game::SavePlayer();
}

// Each test in a fresh temporary data directory, a headless console, local play and a
// fixed clock with a long time limit.
class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Enter("gorbly-datafiles");
    dir_ = scratch_.Dir;
    platform::SetClockSource(TestClock);
    SetClock(7, 12);
    platform::ConsoleInit(platform::ConsoleMode::Headless);
    door::Door = door::DoorState{};
    door::Door.SharePresent = true;
    door::Input = door::InputState{};
    term::Output = term::OutputState{};
    Caller = dropfile::CallerState{};
    Caller.LocalMode = true;
    Caller.DoorInfo.UserName = "John Smith";
    Caller.DoorInfo.Alias = "John Smith";
    door::SetTimeLeft(30 * 86400);
    platform::Runtime = platform::RuntimeState{};
    NewNode();
  }
  void TearDown() override {
    NewNode();
    door::Input = door::InputState{};
    platform::SetProcessExitHook(nullptr);
    platform::SetClockSource(nullptr);
    scratch_.Leave();
  }
  testsupport::ScratchFolder scratch_;
  fs::path dir_;
};

TEST(PlayerRecordLayout, FieldsAtTheirOffsets) {
  PlayerRecord r = Player("Gorblimey", "John Smith", "JS", -1250);
  r.LastPlayed = 0x11223344;
  r.StealsToday = 1;
  r.DonorVisitsToday = 2;
  r.OddJobsToday = 3;
  r.NightsOutToday = 4;
  r.MallVisitsToday = 5;
  r.LuckyFindsToday = 6;
  const std::string b = EncodedPlayer(r);
  ASSERT_EQ(b.size(), 268u);
  EXPECT_EQ(b.substr(0, 10), std::string("\x09") + "Gorblimey");
  EXPECT_EQ(b.substr(41, 11), std::string("\x0A") + "John Smith");
  EXPECT_EQ(b.substr(82, 3), std::string("\x02") + "JS");
  EXPECT_EQ(b.substr(123, 4), std::string("\x44\x33\x22\x11"));
  EXPECT_EQ(Le32(b, 129), -1250);
  EXPECT_EQ(b.substr(133, 6), std::string("\x01\x02\x03\x04\x05\x06"));
  // A new record is zero everywhere else.
  for (size_t i : {10u, 40u, 52u, 85u, 122u, 127u, 128u, 139u, 200u, 267u}) EXPECT_EQ(b[i], 0) << i;

  const PlayerRecord back = game::DecodePlayerRecord(reinterpret_cast<const uint8_t*>(b.data()));
  EXPECT_EQ(back.Handle, "Gorblimey");
  EXPECT_EQ(back.BbsUserName, "John Smith");
  EXPECT_EQ(back.BbsAlias, "JS");
  EXPECT_EQ(back.LastPlayed, 0x11223344);
  EXPECT_EQ(back.Gloobies, -1250);
  EXPECT_EQ(back.LuckyFindsToday, 6);
  EXPECT_EQ(EncodedPlayer(back), b);
}

TEST(PlayerRecordLayout, BytesNoFieldNamesAreKept) {
  std::string b(268, '\0');
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 7 + 1);
  b[0] = 3;
  b[41] = 2;
  b[82] = 1;
  const PlayerRecord r = game::DecodePlayerRecord(reinterpret_cast<const uint8_t*>(b.data()));
  EXPECT_EQ(EncodedPlayer(r), b);
}

TEST(PlayerRecordLayout, LengthByteLargerThanItsFieldIsCutToTheField) {
  std::string b(268, '\0');
  b[0] = static_cast<char>(200);
  for (int i = 1; i <= 40; ++i) b[i] = 'A';
  b[41] = static_cast<char>(255);
  for (int i = 42; i <= 81; ++i) b[i] = 'u';
  b[82] = 41;
  for (int i = 83; i <= 122; ++i) b[i] = 'a';
  b[123] = 0x7F;  // first byte of LastPlayed: must not end up in the alias
  const PlayerRecord r = game::DecodePlayerRecord(reinterpret_cast<const uint8_t*>(b.data()));
  EXPECT_EQ(r.Handle, std::string(40, 'A'));
  EXPECT_EQ(r.BbsUserName, std::string(40, 'u'));
  EXPECT_EQ(r.BbsAlias, std::string(40, 'a'));
  const std::string again = EncodedPlayer(r);
  EXPECT_EQ(again[0], 40);
  EXPECT_EQ(again[41], 40);
  EXPECT_EQ(again[82], 40);
  EXPECT_EQ(again[123], 0x7F);
}

TEST(PlayerRecordLayout, LongTextsAreCutWhenEncoded) {
  const std::string b = EncodedPlayer(Player(std::string(50, 'h'), std::string(60, 'u'), "", 0));
  EXPECT_EQ(b[0], 40);
  EXPECT_EQ(b.substr(1, 40), std::string(40, 'h'));
  EXPECT_EQ(b[41], 40);
  EXPECT_EQ(b[82], 0);
}

TEST(GameRecordLayout, FieldsAtTheirOffsetsAndOtherBytesKept) {
  std::string b(111, '\0');
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(255 - i);
  game::GameRecord g = game::DecodeGameRecord(reinterpret_cast<const uint8_t*>(b.data()));
  g.StartWord1 = 80;
  g.StartWord2 = 1;
  g.Created = -2;
  g.LastStart = 0x01020304;
  g.CreationWord = 60;
  uint8_t out[111];
  game::EncodeGameRecord(g, out);
  const std::string e(reinterpret_cast<char*>(out), 111);
  EXPECT_EQ(Le16(e, 9), 80);
  EXPECT_EQ(Le16(e, 11), 1);
  EXPECT_EQ(Le32(e, 17), -2);
  EXPECT_EQ(Le32(e, 21), 0x01020304);
  EXPECT_EQ(Le16(e, 25), 60);
  EXPECT_EQ(e.substr(0, 9), b.substr(0, 9));
  EXPECT_EQ(e.substr(13, 4), b.substr(13, 4));
  EXPECT_EQ(e.substr(27), b.substr(27));
}

TEST(DayNumbers, WholeDaysOfSeconds) {
  EXPECT_EQ(game::DayNumber(0), 0);
  EXPECT_EQ(game::DayNumber(86399), 0);
  EXPECT_EQ(game::DayNumber(86400), 1);
  EXPECT_EQ(game::DayNumber(Seconds(7, 23, 59)), game::DayNumber(Seconds(7, 0)));
  EXPECT_EQ(game::DayNumber(Seconds(8, 0)), game::DayNumber(Seconds(7, 0)) + 1);
}

TEST_F(DataFilesTest, FirstRunInAnEmptyDirectory) {
  game::OpenDataFiles();
  const std::string g = FileBytes("GORBLY.DAT");
  ASSERT_EQ(g.size(), 111u);
  std::string expected(111, '\0');
  expected.replace(0, 9, std::string("GORBLY\x1A\0\0", 9));
  expected[9] = 80;
  expected[11] = 1;
  const int32_t now = Seconds(7, 12);
  for (int i = 0; i < 4; ++i) {
    expected[17 + i] = static_cast<char>((static_cast<uint32_t>(now) >> (8 * i)) & 0xFF);
    expected[21 + i] = expected[17 + i];
  }
  expected[25] = 60;
  EXPECT_EQ(g, expected);
  EXPECT_TRUE(fs::exists("GORBLYS.DAT"));
  EXPECT_EQ(fs::file_size("GORBLYS.DAT"), 0u);
  EXPECT_FALSE(fs::exists("MAINT.$$$"));
  // The last start was 0, so the maintenance ran on the empty player file.
  EXPECT_EQ(platform::DosCallCount(DosOp::Rename), 1u);
  EXPECT_TRUE(platform::DosIsOpen(DataFiles.PlayerFile));
  EXPECT_FALSE(platform::DosIsOpen(DataFiles.GameFile));
  EXPECT_EQ(services::SharedFile.FileOpenMode, services::kOpenModeDenyNone);
  EXPECT_NE(Screen().find("   LoADING GOrBlY BoY DaTa FiLEZ..."), std::string::npos);
}

TEST_F(DataFilesTest, LaterStartKeepsTheCreationTimeAndStampsTheStart) {
  game::OpenDataFiles();
  SetClock(7, 15, 30);
  StartAs("John Smith", "John Smith");
  const std::string g = FileBytes("GORBLY.DAT");
  ASSERT_EQ(g.size(), 111u);
  EXPECT_EQ(Le32(g, 17), Seconds(7, 12));
  EXPECT_EQ(Le32(g, 21), Seconds(7, 15, 30));
  EXPECT_EQ(Le16(g, 25), 60);
  EXPECT_EQ(platform::DosCallCount(DosOp::Rename), 0u);
}

TEST_F(DataFilesTest, NewPlayerIsSavedAs268BytesAndThenOverwrittenInPlace) {
  Caller.DoorInfo.Alias = "JS";
  game::OpenDataFiles();
  EXPECT_EQ(fs::file_size("GORBLYS.DAT"), 0u);
  DataFiles.CurrentPlayer.Handle = "Gorblimey";
  DataFiles.CurrentPlayer.Gloobies = 1250;
  DataFiles.CurrentPlayer.StealsToday = 4;
  game::SavePlayer();
  std::string b = FileBytes("GORBLYS.DAT");
  ASSERT_EQ(b.size(), 268u);
  EXPECT_EQ(b.substr(0, 10), std::string("\x09") + "Gorblimey");
  EXPECT_EQ(b.substr(41, 11), std::string("\x0A") + "John Smith");
  EXPECT_EQ(b.substr(82, 3), std::string("\x02") + "JS");
  EXPECT_EQ(Le32(b, 123), Seconds(7, 12));
  EXPECT_EQ(Le32(b, 129), 1250);
  EXPECT_EQ(b[133], 4);
  EXPECT_NE(Screen().find("IoSave=0 gloo=1250"), std::string::npos);

  SetClock(7, 18);
  DataFiles.CurrentPlayer.Gloobies = -40;
  game::SavePlayer();
  b = FileBytes("GORBLYS.DAT");
  ASSERT_EQ(b.size(), 268u);
  EXPECT_EQ(Le32(b, 123), Seconds(7, 18));
  EXPECT_EQ(Le32(b, 129), -40);
  EXPECT_NE(Screen().find("IoSave=0 gloo=-40"), std::string::npos);
}

TEST_F(DataFilesTest, CallersAreRecognisedByTheirBbsNames) {
  game::OpenDataFiles();
  const std::string longName(45, 'L');
  struct Saved {
    const char* handle;
    std::string user, alias;
  } saved[] = {
      {"Alpha", "John Smith", "JS"},      {"Bravo", "Mary Jones", "Mary Jones"},  // a BBS that gives no alias
      {"Charlie", "SYSOP", "SYSOP"},      {"Delta", longName, longName},
      {"Echo", "", "Ghost"},              {"Foxtrot", "Mary Jonesy", "MJ"},
      {"Golf", "Ann Lee   ", "AL"},       {"Hotel", "    ", "Blanky"},  // stored with trailing blanks
  };
  for (const auto& s : saved) {
    Caller.DoorInfo.UserName = s.user;
    Caller.DoorInfo.Alias = s.alias;
    SaveNew(s.handle, 1);
  }
  ASSERT_EQ(fs::file_size("GORBLYS.DAT"), 8u * 268u);
  struct Query {
    const char* what;
    std::string user, alias;
    const char* expected;  // handle found, "" for none
  } queries[] = {
      {"same names as at the save", "John Smith", "JS", "Alpha"},
      {"alias changed on the BBS", "John Smith", "Smithy", "Alpha"},
      {"no alias given: alias equals the user name", "Mary Jones", "Mary Jones", "Bravo"},
      {"local play", "SYSOP", "SYSOP", "Charlie"},
      {"other letter case from another drop file", "JOHN SMITH", "js", "Alpha"},
      {"trailing blanks from a fixed-width field", "Mary Jones   ", "Mary Jones", "Bravo"},
      {"user name longer than the field", longName + "XYZ", "", "Delta"},
      {"no user name: the alias decides", "", "Ghost", "Echo"},
      {"same alias, other user", "Joan Smith", "JS", ""},
      {"a prefix of a stored name", "Mary Jone", "Mary Jone", ""},
      {"a stranger", "Nobody", "Nobody", ""},
      {"a stored name with trailing blanks", "ann lee", "", "Golf"},
      {"a stored name of blanks: its alias decides", "", "BLANKY", "Hotel"},
      {"a stored name of blanks is no name", "    ", "", ""},
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q.what);
    Caller.DoorInfo.UserName = q.user;
    Caller.DoorInfo.Alias = q.alias;
    DataFiles.CurrentPlayer = Player("untouched", "", "", 77);
    const bool found = game::FindCurrentPlayer();
    EXPECT_EQ(found, *q.expected != '\0');
    EXPECT_EQ(DataFiles.CurrentPlayer.Handle, found ? q.expected : "untouched");
    EXPECT_EQ(game::LocatePlayerRecord(), found);
  }
}

TEST_F(DataFilesTest, ReturningCallerIsFoundAndTheFileIsLeftAfterTheRecord) {
  game::OpenDataFiles();
  for (const char* user : {"Ann", "Bob", "Cyd"}) {
    Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = user;
    SaveNew(std::string("H-") + user, 10);
  }
  Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = "Bob";
  DataFiles.CurrentPlayer = PlayerRecord{};
  ASSERT_TRUE(game::FindCurrentPlayer());
  EXPECT_EQ(DataFiles.CurrentPlayer.Handle, "H-Bob");
  int32_t pos = 0;
  platform::DosPosition(DataFiles.PlayerFile, pos);
  EXPECT_EQ(pos, 2 * 268);
  // The save goes over Bob's record, whatever the game did to the record in memory.
  DataFiles.CurrentPlayer.Gloobies = 4999;
  game::SavePlayer();
  const std::string b = FileBytes("GORBLYS.DAT");
  ASSERT_EQ(b.size(), 3u * 268u);
  EXPECT_EQ(Le32(b, 268 + 129), 4999);
  EXPECT_EQ(Le32(b, 129), 10);
  EXPECT_EQ(Le32(b, 2 * 268 + 129), 10);
}

TEST_F(DataFilesTest, FindPlayerByNameComparesTheFirst40CharactersWithCase) {
  game::OpenDataFiles();
  const std::string forty(40, 'n');
  Caller.DoorInfo.UserName = "A";
  SaveNew("Gorbly", 0);
  Caller.DoorInfo.UserName = "B";
  SaveNew(forty, 0);
  const std::pair<std::string, bool> cases[] = {
      {"Gorbly", true},        {"gorbly", false}, {"GORBLY", false}, {"Gorbl", false},
      {"Gorbly ", false},      {forty, true},     {forty + "extra", true}, {std::string(39, 'n'), false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(game::FindPlayerByName(name), expected);
  }
  ASSERT_TRUE(game::FindPlayerByName("Gorbly"));
  int32_t pos = 0;
  platform::DosPosition(DataFiles.PlayerFile, pos);
  EXPECT_EQ(pos, 268);
}

TEST_F(DataFilesTest, SaveNewPlayerRefusesAGameNameTakenMeanwhile) {
  game::OpenDataFiles();
  Caller.DoorInfo.UserName = "First";
  SaveNew("Gorbly", 1);
  Caller.DoorInfo.UserName = "Second";
  DataFiles.CurrentPlayer = PlayerRecord{};
  DataFiles.CurrentPlayer.Handle = "Gorbly";
  EXPECT_FALSE(game::SaveNewPlayer());
  EXPECT_EQ(fs::file_size("GORBLYS.DAT"), 268u);
  DataFiles.CurrentPlayer.Handle = "gorbly";
  EXPECT_TRUE(game::SaveNewPlayer());
  EXPECT_EQ(Handles(FileBytes("GORBLYS.DAT")), (std::vector<std::string>{"Gorbly", "gorbly"}));
}

// Records of other callers, "Player 0".. for "User 0"..: a file big enough that a walk of
// it takes several reads.
std::string OtherPlayers(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i)
    bytes += EncodedPlayer(Player("Player " + std::to_string(i), "User " + std::to_string(i), "", i));
  return bytes;
}

void AppendBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::app) << bytes;
}

// The save of a new player holds the exclusive lock only for what other nodes did since
// the walk that found the name free: the records they appended. A file replaced or written
// anew smaller since is walked whole again.
TEST_F(DataFilesTest, ANewPlayersSaveLooksOnlyAtWhatChangedSinceTheNameWasChosen) {
  constexpr int kOthers = 2000;  // 536,000 bytes: 9 reads of the 64 KiB block
  struct Case {
    const char* what;
    std::string since;  // what another node does meanwhile: bytes appended, or a file put
    bool replace;       // in place by a rename (and the generation counted on)
    bool shorter;       // written anew in place, smaller
    bool saved;
    uint32_t reads;  // by the save: a record appended since is read before the lock and again under it
    int32_t at;      // where the new player's record ends up, -1 when not saved
  } cases[] = {
      {"nothing", "", false, false, true, 0, kOthers * 268},
      {"another caller appended", EncodedPlayer(Player("Other", "Other", "", 1)), false, false, true, 2,
       (kOthers + 1) * 268},
      {"another caller took the name", EncodedPlayer(Player("Newbie", "Other", "", 1)), false, false, false, 2, -1},
      {"the caller's other node saved him", EncodedPlayer(Player("Old", "New Guy", "", 1)), false, false, true, 2,
       kOthers * 268},
      // The walk before the lock still reads the old file; the one under the lock reads the new one from byte 0.
      {"a new file with the name first", EncodedPlayer(Player("Newbie", "Other", "", 1)) + OtherPlayers(kOthers),
       true, false, false, 1, -1},
      {"written anew in place, smaller", EncodedPlayer(Player("Newbie", "Other", "", 1)), false, true, false, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewNode();
    fs::remove("GORBLYS.DAT");
    WriteBytes("GORBLYS.DAT", OtherPlayers(kOthers));
    StartAs("New Guy", "New Guy");
    ASSERT_FALSE(game::FindCurrentPlayer());
    ASSERT_FALSE(game::FindPlayerByName("Newbie"));
    if (c.replace) {
      WriteBytes("GORBLYS.NEW", c.since);
      fs::rename("GORBLYS.NEW", "GORBLYS.DAT");
      uint32_t value = 0;
      ASSERT_EQ(platform::DosAdvanceStamp(game::kGenerationFileName, value), platform::kDosOk);
    } else if (c.shorter) {
      WriteBytes("GORBLYS.DAT", c.since);
    } else {
      AppendBytes("GORBLYS.DAT", c.since);
    }
    const std::string before = FileBytes("GORBLYS.DAT");
    DataFiles.CurrentPlayer = Player("Newbie", "", "", 42);
    const uint32_t reads = platform::DosCallCount(DosOp::Read);
    EXPECT_EQ(game::SaveNewPlayer(), c.saved);
    EXPECT_EQ(platform::DosCallCount(DosOp::Read) - reads, c.reads);
    const std::string after = FileBytes("GORBLYS.DAT");
    if (c.at < 0) {
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_EQ(after.size(), static_cast<size_t>(c.at) + 268);
    EXPECT_EQ(after.substr(0, c.at), before.substr(0, c.at));
    const PlayerRecord saved = game::DecodePlayerRecord(reinterpret_cast<const uint8_t*>(after.data() + c.at));
    EXPECT_EQ(saved.Handle, "Newbie");
    EXPECT_EQ(saved.BbsUserName, "New Guy");
    EXPECT_EQ(saved.Gloobies, 42);
  }
}

// Another node that holds the player file's exclusive lock until this process waits for the
// lock (a waiter shows in /proc/locks), then writes bytes at a place and gives the lock up.
pid_t StartWriterHoldingTheLock(int32_t at, const std::string& bytes) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open("GORBLYS.DAT", O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    struct stat st {};
    fstat(fd, &st);
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    auto waiter = [&] {
      std::istringstream locks(FileBytes("/proc/locks"));
      for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
      return false;
    };
    for (int i = 0; i < 500 && !waiter(); ++i) usleep(10000);
    if (pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) _exit(2);
    _exit(0);
  }
  char c = 0;
  (void)!read(ready[0], &c, 1);
  close(ready[0]);
  close(ready[1]);
  return pid;
}

// The walk before the lock leaves the last record it saw to the walk under the lock: it may
// have been half-written by the node that held the exclusive lock then.
TEST_F(DataFilesTest, AWalkBeforeTheLockLeavesTheLastRecordToTheWalkUnderTheLock) {
  constexpr int kOthers = 500;
  const std::string mine = EncodedPlayer(Player("Mine", "New Guy", "", 42));
  std::string torn = mine;
  torn.replace(41, 82, std::string(82, '\0'));  // the names not written yet
  struct Case {
    const char* what;
    std::string before;  // the file's end as the walk before the lock sees it
  } cases[] = {
      {"the record half-written", torn},
      {"the record appended while the node waited", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewNode();
    WriteBytes("GORBLYS.DAT", OtherPlayers(kOthers) + c.before);
    StartAs("New Guy", "New Guy");
    const pid_t writer = StartWriterHoldingTheLock(kOthers * 268, mine);
    ASSERT_GT(writer, 0);
    DataFiles.CurrentPlayer = PlayerRecord{};
    EXPECT_TRUE(game::FindCurrentPlayer());
    EXPECT_EQ(DataFiles.CurrentPlayer.Handle, "Mine");
    EXPECT_EQ(DataFiles.CurrentPlayer.Gloobies, 42);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Where every read asks a server, a walk reads the player file in large blocks. The walk
// before the lock reads it all, the one under the lock only its last record again.
TEST_F(DataFilesTest, WalksOnANetworkMountReadThePlayerFileInLargeBlocks) {
  struct Case {
    const char* what;
    bool network;
    uint32_t reads;
  } cases[] = {
      {"local disk: 64 KiB blocks", false, 25 + 1},  // 6,000 records, 244 to a block
      {"network or FUSE: 1 MiB blocks", true, 2 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::DataFolderInfo folder;
    folder.Network = folder.Fuse = c.network;
    platform::SetDataFolderForTest(folder);
    WriteBytes("GORBLYS.DAT", OtherPlayers(6000));
    StartAs("Stranger", "Stranger");
    const uint32_t reads = platform::DosCallCount(DosOp::Read);
    EXPECT_FALSE(game::FindCurrentPlayer());
    EXPECT_EQ(platform::DosCallCount(DosOp::Read) - reads, c.reads);
    // Between two uses the block's memory is given back.
    EXPECT_TRUE(DataFiles.PlayerFile.Ahead.empty());
  }
  platform::SetDataFolderForTest(platform::DataFolderInfo{});
}

TEST_F(DataFilesTest, MaintenanceRunsOncePerDayAndKeepsEveryRecordInOrder) {
  game::OpenDataFiles();
  const char* users[] = {"Ann", "Bob", "Cyd", "Dee"};
  for (const char* user : users) {
    Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = user;
    SaveNew(std::string("Handle of ") + user, static_cast<int32_t>(std::strlen(user)) * -3);
  }
  const std::string before = FileBytes("GORBLYS.DAT");
  const ino_t firstInode = InodeOf("GORBLYS.DAT");

  struct Start {
    uint16_t day, hour;
    bool maintenance;
  } starts[] = {{7, 13, false}, {7, 23, false}, {8, 0, true}, {8, 9, false}, {10, 9, true}};
  ino_t inode = firstInode;
  for (const auto& s : starts) {
    SCOPED_TRACE(std::to_string(s.day) + " " + std::to_string(s.hour));
    SetClock(s.day, s.hour);
    StartAs("Ann", "Ann");
    EXPECT_EQ(platform::DosCallCount(DosOp::Rename), s.maintenance ? 1u : 0u);
    EXPECT_EQ(InodeOf("GORBLYS.DAT") != inode, s.maintenance);
    inode = InodeOf("GORBLYS.DAT");
    EXPECT_EQ(FileBytes("GORBLYS.DAT"), before);
    EXPECT_FALSE(fs::exists("MAINT.$$$"));
    EXPECT_EQ(Le32(FileBytes("GORBLY.DAT"), 21), Seconds(s.day, s.hour));
    // The node works on the new file.
    EXPECT_TRUE(game::FindCurrentPlayer());
    EXPECT_EQ(DataFiles.CurrentPlayer.Handle, "Handle of Ann");
  }
}

TEST_F(DataFilesTest, ShortLastRecordIsNoPlayer) {
  std::string file = EncodedPlayer(Player("Ann's", "Ann", "Ann", 1)) + EncodedPlayer(Player("Bob's", "Bob", "Bob", 2));
  const std::string fragment = EncodedPlayer(Player("Cut off", "Cyd", "Cyd", 3)).substr(0, 100);
  WriteBytes("GORBLYS.DAT", file + fragment);
  game::OpenDataFiles();
  SetClock(7, 12);  // the first start ran the maintenance, which copies whole records only
  EXPECT_EQ(FileBytes("GORBLYS.DAT"), file);

  WriteBytes("GORBLYS.DAT", file + fragment);
  StartAs("Cyd", "Cyd");
  EXPECT_FALSE(game::FindPlayerByName("Cut off"));
  EXPECT_FALSE(game::FindCurrentPlayer());
  // The new record goes after the last whole one, so the file stays in step.
  SaveNew("Cyd's", 3);
  const std::string b = FileBytes("GORBLYS.DAT");
  ASSERT_EQ(b.size(), 3u * 268u);
  EXPECT_EQ(b.substr(0, 536), file);
  EXPECT_EQ(Handles(b), (std::vector<std::string>{"Ann's", "Bob's", "Cyd's"}));
  EXPECT_TRUE(game::FindCurrentPlayer());
}

TEST_F(DataFilesTest, OversizedLengthBytesInTheFileAreCut) {
  std::string rec(268, '\0');
  rec[0] = static_cast<char>(250);
  for (int i = 1; i <= 40; ++i) rec[i] = 'W';
  rec[41] = static_cast<char>(255);
  for (int i = 42; i <= 81; ++i) rec[i] = 'u';
  rec[82] = 0;
  WriteBytes("GORBLYS.DAT", rec);
  StartAs(std::string(40, 'u') + "more", "x");
  EXPECT_TRUE(game::FindPlayerByName(std::string(40, 'W')));
  ASSERT_TRUE(game::FindCurrentPlayer());
  EXPECT_EQ(DataFiles.CurrentPlayer.Handle, std::string(40, 'W'));
  game::SavePlayer();
  const std::string b = FileBytes("GORBLYS.DAT");
  ASSERT_EQ(b.size(), 268u);
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 40);
  EXPECT_EQ(static_cast<uint8_t>(b[41]), 40);
}

TEST_F(DataFilesTest, NodeWhosePlayerFileWasReplacedSavesIntoTheCurrentOne) {
  game::OpenDataFiles();
  Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = "Ann";
  SaveNew("Ann's", 5);
  // Another node's maintenance puts a new file in place, with a player that this node
  // never saw, while this node keeps the old file open.
  const std::string other = EncodedPlayer(Player("Zed's", "Zed", "Zed", 9));
  WriteBytes("NEWFILE", FileBytes("GORBLYS.DAT") + other);
  fs::rename("NEWFILE", "GORBLYS.DAT");
  EXPECT_TRUE(game::FindPlayerByName("Zed's"));
  DataFiles.CurrentPlayer.Gloobies = 55;
  game::SavePlayer();
  Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = "Bea";
  SaveNew("Bea's", 7);
  const std::string b = FileBytes("GORBLYS.DAT");
  EXPECT_EQ(Handles(b), (std::vector<std::string>{"Ann's", "Zed's", "Bea's"}));
  EXPECT_EQ(Le32(b, 129), 55);
  EXPECT_EQ(b.substr(268, 268), other);
}

// The generation in GORBLYS.GEN, as another machine's node reads it.
uint32_t GenerationOnDisk() {
  uint32_t value = 0;
  EXPECT_EQ(platform::DosReadStamp(game::kGenerationFileName, value), platform::kDosOk);
  return value;
}

TEST_F(DataFilesTest, TheMaintenanceCountsTheGenerationOnAroundItsRenameAndTheGameFileStaysAsItWas) {
  game::OpenDataFiles();  // the first start of the day maintains the new file
  SaveNew("Ann's", 5);
  const uint32_t first = GenerationOnDisk();
  EXPECT_EQ(first, 2u);
  const std::string game = FileBytes("GORBLY.DAT");
  SetClock(7, 18);
  StartAs("Ann", "Ann");
  EXPECT_EQ(GenerationOnDisk(), first);  // no maintenance, no new file
  SetClock(8, 9);
  StartAs("Ann", "Ann");
  EXPECT_EQ(GenerationOnDisk(), first + 2);
  // The game file's layout is untouched: only the start stamp moved.
  const std::string after = FileBytes("GORBLY.DAT");
  ASSERT_EQ(after.size(), game.size());
  EXPECT_EQ(after.substr(0, 21), game.substr(0, 21));
  EXPECT_EQ(after.substr(25), game.substr(25));
}

// Where a network file system's cache still shows a node the old file under the name, the
// generation is what tells it: a new one makes the node open the player file again.
TEST_F(DataFilesTest, ANewGenerationMakesTheNodeOpenThePlayerFileAgain) {
  struct Case {
    const char* what;
    bool advanced;
  } cases[] = {{"generation unchanged", false}, {"another node counted it on", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartAs("Ann", "Ann");
    SaveNew("Ann's", 5);
    uint32_t value = 0;
    if (c.advanced) {
      ASSERT_EQ(platform::DosAdvanceStamp(game::kGenerationFileName, value), platform::kDosOk);
    }
    const uint32_t opens = platform::DosCallCount(DosOp::Open);
    ASSERT_TRUE(game::FindCurrentPlayer());
    EXPECT_EQ(platform::DosCallCount(DosOp::Open) - opens, c.advanced ? 1u : 0u);
    EXPECT_EQ(DataFiles.PlayerFileGeneration, GenerationOnDisk());
    fs::remove("GORBLYS.DAT");
  }
}

// A stale handle on the lock is a file replaced on another machine: the node opens the new
// one and saves there, and tells nobody of a fault. A client that lost its server
// (ENOTCONN) is a fault, named as such, not a lock another process held.
TEST_F(DataFilesTest, AStaleHandleIsReopenedAndALostMountIsNamed) {
  struct Case {
    const char* what;
    int err;
    bool saved;
    const char* told;
  } cases[] = {
      {"ESTALE", ESTALE, true, ""},
      {"ENOTCONN", ENOTCONN, false, "is not reachable: Transport endpoint is not connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartAs("Ann", "Ann");
    SaveNew("Ann's", 5);
    DataFiles.CurrentPlayer.Gloobies = 66;
    platform::DosFailCalls(DosOp::Lock, 1, 1, c.err);
    ::testing::internal::CaptureStderr();
    const bool saved = game::SavePlayer();
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(Le32(FileBytes("GORBLYS.DAT"), 129), c.saved ? 66 : 5);
    if (*c.told) {
      EXPECT_EQ(services::SharedFile.LastIoError, platform::kDosDriveNotReady);
      EXPECT_EQ(told, "gorbly: the data folder " + fs::current_path().string() + " " + c.told + "\n");
    } else {
      EXPECT_EQ(told, "");
    }
    EXPECT_EQ(Screen().find("Timeout locking"), std::string::npos);
    fs::remove("GORBLYS.DAT");
  }
}

// Another machine has put a new player file in place while this node held the old one. The
// save goes into the new file however the look at the name answers: a stale handle means a
// new file, and a look that fails outranks no new generation.
TEST_F(DataFilesTest, ASaveAfterAnotherMachinesRebuildGoesIntoTheNewFileWhateverTheLookAtTheNameSays) {
  struct Case {
    const char* what;
    int lookErrno;      // what the look at the name answers, 0: it works
    bool newGeneration;  // the other machine counted the generation on
  } cases[] = {
      {"the name's handle is stale, no new generation seen", ESTALE, false},
      {"the name's handle is stale", ESTALE, true},
      {"the look fails, the generation is new", EIO, true},
      {"the look works", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("GORBLYS.DAT");
    StartAs("Ann", "Ann");
    SaveNew("Ann's", 5);
    fs::copy_file("GORBLYS.DAT", "GORBLYS.NEW");
    // The old file keeps a link, as another machine's client may still show it with one.
    fs::remove("OLD.DAT");
    fs::create_hard_link("GORBLYS.DAT", "OLD.DAT");
    fs::rename("GORBLYS.NEW", "GORBLYS.DAT");
    if (c.newGeneration) {
      uint32_t value = 0;
      ASSERT_EQ(platform::DosAdvanceStamp(game::kGenerationFileName, value), platform::kDosOk);
    }
    if (c.lookErrno != 0) platform::DosFailCalls(DosOp::Look, 1, 1, c.lookErrno);
    DataFiles.CurrentPlayer.Gloobies = 66;
    EXPECT_TRUE(game::SavePlayer());
    const std::string b = FileBytes("GORBLYS.DAT");
    ASSERT_EQ(b.size(), 268u);
    EXPECT_EQ(Le32(b, 129), 66);
  }
}

TEST_F(DataFilesTest, PlayerFileDeletedUnderTheNodeIsCreatedAgainOnSave) {
  game::OpenDataFiles();
  Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = "Ann";
  SaveNew("Ann's", 5);
  fs::remove("GORBLYS.DAT");
  game::SavePlayer();
  EXPECT_EQ(Handles(FileBytes("GORBLYS.DAT")), std::vector<std::string>{"Ann's"});
}

TEST_F(DataFilesTest, ReadFailureDuringTheSearchNeitherAppendsNorOverwrites) {
  // The save first reads the record where the caller's was; when another record stands
  // there now, it searches the file. A read that fails at either step writes nothing.
  struct Case {
    const char* name;
    bool moved;      // the caller's record is no longer where this node saw it
    uint32_t nth;    // the read call that fails
  } cases[] = {
      {"the check of the caller's record", false, 1},
      {"the search after the record moved", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewNode();
    fs::remove("GORBLYS.DAT");
    game::OpenDataFiles();
    for (const char* user : {"Ann", "Bob"}) {
      Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = user;
      SaveNew(std::string(user) + "'s", 1);
    }
    if (c.moved) {
      const std::string b = FileBytes("GORBLYS.DAT");
      std::string swapped = b.substr(268, 268) + b.substr(0, 268);
      WriteBytes("GORBLYS.DAT", swapped);
    }
    const std::string before = FileBytes("GORBLYS.DAT");
    DataFiles.CurrentPlayer.Gloobies = 99;
    platform::DosFailCalls(DosOp::Read, c.nth, 101, EIO);
    game::SavePlayer();
    EXPECT_NE(services::SharedFile.LastIoError, 0);
    EXPECT_EQ(FileBytes("GORBLYS.DAT"), before);
    EXPECT_NE(Screen().find("ERROR: Timeout reading file GORBLYS.DAT"), std::string::npos);
    EXPECT_NE(Screen().find("IoSave=" + util::IntToStr(services::SharedFile.LastIoError) + " gloo=99"), std::string::npos);
  }
}

TEST_F(DataFilesTest, SaveFindsTheCallersRecordAgainWhenAnotherStandsInItsPlace) {
  game::OpenDataFiles();
  for (const char* user : {"Ann", "Bob", "Cyd"}) {
    Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = user;
    SaveNew(std::string(user) + "'s", 1);
  }
  // Bob logs in on a node of his own, then the file is rewritten in place with Bob's
  // record moved to the end (the same file, so no reopen tells of it).
  StartAs("Bob", "Bob");
  ASSERT_TRUE(game::FindCurrentPlayer());
  const std::string b = FileBytes("GORBLYS.DAT");
  const std::string moved = b.substr(0, 268) + b.substr(536, 268) + b.substr(268, 268);
  WriteBytes("GORBLYS.DAT", moved);
  DataFiles.CurrentPlayer.Gloobies = 77;
  game::SavePlayer();
  const std::string after = FileBytes("GORBLYS.DAT");
  EXPECT_EQ(Handles(after), (std::vector<std::string>{"Ann's", "Cyd's", "Bob's"}));
  EXPECT_EQ(after.substr(0, 536), moved.substr(0, 536));
  EXPECT_EQ(Le32(after, 536 + 129), 77);
  // The next save goes to the place just written without a search.
  DataFiles.CurrentPlayer.Gloobies = 78;
  platform::DosFiles = platform::DosFileState{};
  game::SavePlayer();
  EXPECT_EQ(platform::DosCallCount(DosOp::Read), 1u);
  EXPECT_EQ(Le32(FileBytes("GORBLYS.DAT"), 536 + 129), 78);
}

// Every character of the local screen, row after row.
std::string ConsoleText() {
  const uint8_t* cells = platform::ConVideoMemory();
  std::string text;
  for (int i = 0; i < platform::Console.Cols * platform::Console.Rows; ++i) text += static_cast<char>(cells[i * 2]);
  return text;
}

TEST_F(DataFilesTest, MaintenanceThatCannotCopyARecordKeepsTheOldFile) {
  game::OpenDataFiles();
  for (const char* user : {"Ann", "Bob", "Cyd"}) {
    Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = user;
    SaveNew(std::string(user) + "'s", 1);
  }
  const std::string before = FileBytes("GORBLYS.DAT");
  const ino_t inode = InodeOf("GORBLYS.DAT");
  struct Case {
    const char* what;
    DosOp failing;
    uint32_t nth;
    int err;
    const char* expected;
  } cases[] = {
      {"the copy in the kernel fails", DosOp::Copy, 1, EIO, "disk write error (is the disk full?)"},
      {"the disk is full", DosOp::Copy, 1, ENOSPC, "disk write error (is the disk full?)"},
      {"the copy by hand cannot read", DosOp::Read, 3, EIO, "disk write error (is the disk full?)"},  // the game record twice, then the copy
  };
  uint16_t day = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetClock(day++, 9);  // each the first start of a day
    NewNode();
    if (c.failing != DosOp::Copy) platform::DosFailCalls(DosOp::Copy, 1, 1, EXDEV);
    platform::DosFailCalls(c.failing, c.nth, 101, c.err);
    game::OpenDataFiles();
    EXPECT_EQ(platform::DosCallCount(DosOp::Copy), 1u);
    EXPECT_EQ(platform::DosCallCount(DosOp::Rename), 0u);
    EXPECT_EQ(InodeOf("GORBLYS.DAT"), inode);
    EXPECT_EQ(FileBytes("GORBLYS.DAT"), before);
    EXPECT_FALSE(fs::exists("MAINT.$$$"));
    // The sysop learns why the day's maintenance did not happen.
    EXPECT_NE(ConsoleText().find("GORBLYS.DAT could not be copied (" + std::string(c.expected) + ")"),
              std::string::npos);
  }
}

TEST_F(DataFilesTest, MaintenanceFinishedByAnotherNodeMeanwhileIsNotRunAgain) {
  game::OpenDataFiles();
  SetClock(8, 9);
  NewNode();
  // This node read the game file before the other node stamped it for the new day.
  game::OpenDataFiles();
  const ino_t inode = InodeOf("GORBLYS.DAT");
  DataFiles.GameFileRecord.LastStart = Seconds(7, 12);
  DataFiles.StartSeconds = Seconds(8, 9);
  platform::DosFiles = platform::DosFileState{};
  game::DailyMaintenance();
  EXPECT_EQ(platform::DosCallCount(DosOp::Rename), 0u);
  EXPECT_EQ(platform::DosCallCount(DosOp::Create), 1u);  // it did take the lock file
  EXPECT_EQ(InodeOf("GORBLYS.DAT"), inode);
  EXPECT_FALSE(fs::exists("MAINT.$$$"));
}

// The sysop key that stands for "meanwhile, on another node" in the lock-wait tests: it
// finishes that node's maintenance and leaves the keys that the wait and the pause take.
void OtherNodeFinishes() {
  fs::remove("MAINT.$$$");
  std::string g = FileBytes("GORBLY.DAT");
  const int32_t now = Seconds(8, 9);
  for (int i = 0; i < 4; ++i) g[21 + i] = static_cast<char>((static_cast<uint32_t>(now) >> (8 * i)) & 0xFF);
  WriteBytes("GORBLY.DAT", g);
  WriteBytes("REPLACEMENT", FileBytes("GORBLYS.DAT") + EncodedPlayer(Player("Zed's", "Zed", "Zed", 9)));
  fs::rename("REPLACEMENT", "GORBLYS.DAT");
  door::Door.PendingKeys = "yw";
}

TEST_F(DataFilesTest, DamagedGameNameReachesTheGameAsPlainTextAndIsSavedSo) {
  game::OpenDataFiles();
  // A game name with colour codes, a repeat, an escape and NULs, and a length byte far
  // beyond its 40-character field.
  std::string record = EncodedPlayer(Player("x", "Ann", "Ann", 5));
  const std::string damaged = std::string("\x16\x01\x0C" "Ann\x1B[2J\x19" "A\x50", 13) + std::string(27, '\0');
  record[0] = static_cast<char>(200);
  record.replace(1, 40, damaged);
  WriteBytes("GORBLYS.DAT", record);
  Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = "Ann";
  ASSERT_TRUE(game::FindCurrentPlayer());
  EXPECT_EQ(DataFiles.CurrentPlayer.Handle, "Ann[2JAP");
  // The save changes the stored game name, which other nodes' walks take for fixed: for
  // them the file is new. Saves after that change nothing and count nothing.
  const uint32_t generation = GenerationOnDisk();
  game::SavePlayer();
  EXPECT_EQ(GenerationOnDisk(), generation + 1);
  game::SavePlayer();
  EXPECT_EQ(GenerationOnDisk(), generation + 1);
  const std::string b = FileBytes("GORBLYS.DAT");
  ASSERT_EQ(b.size(), game::kPlayerRecordSize);
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 8);
  EXPECT_EQ(b.substr(1, 8), "Ann[2JAP");
  EXPECT_EQ(Le32(b, 129), 5);
}

// A maintenance running on another node: a child process that makes MAINT.$$$ and holds
// its record lock until it is stopped.
pid_t StartLiveMaintainer() {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open("MAINT.$$$", O_RDWR | O_CREAT, 0666);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  char c = 0;
  (void)!read(ready[0], &c, 1);
  close(ready[0]);
  close(ready[1]);
  return pid;
}

void StopLiveMaintainer(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(DataFilesTest, LockFileNobodyHoldsIsRemovedAndTheMaintenanceRuns) {
  game::OpenDataFiles();
  Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = "Ann";
  SaveNew("Ann's", 5);
  const std::string players = FileBytes("GORBLYS.DAT");
  SetClock(8, 9);
  NewNode();
  // Left by a node killed half-way through its copy.
  WriteBytes("MAINT.$$$", players.substr(0, 100));
  platform::DosFiles = platform::DosFileState{};
  game::OpenDataFiles();
  EXPECT_FALSE(fs::exists("MAINT.$$$"));
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Removed MAINT.$$$ in "), std::string::npos);
  EXPECT_EQ(screen.find("Local Note: This means maintenace"), std::string::npos);
  EXPECT_EQ(platform::DosCallCount(DosOp::Rename), 1u);  // this node's own maintenance
  EXPECT_EQ(FileBytes("GORBLYS.DAT"), players);
  EXPECT_EQ(game::DayNumber(Le32(FileBytes("GORBLY.DAT"), 21)), game::DayNumber(Seconds(8, 9)));
}

TEST_F(DataFilesTest, LockWaitEndsWhenTheLockFileGoes) {
  game::OpenDataFiles();
  Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = "Ann";
  SaveNew("Ann's", 5);
  SetClock(8, 9);
  NewNode();
  const pid_t maintainer = StartLiveMaintainer();
  door::RegisterSysopKey('z', 0, OtherNodeFinishes);
  ASSERT_TRUE(platform::BiosKbdPush('z', 0x2C));
  platform::ConsoleSetSize(80, 50);
  game::OpenDataFiles();
  StopLiveMaintainer(maintainer);
  const std::string screen = Screen();
  EXPECT_NE(screen.find("Local Note: This means maintenace is running on another node! If you\n"
                        "are sure this is not the case, delete MAINT.$$$.\n"),
            std::string::npos);
  EXPECT_NE(screen.find("1) "), std::string::npos);
  EXPECT_NE(screen.find("2) "), std::string::npos);
  EXPECT_NE(screen.find("Command> "), std::string::npos);
  EXPECT_NE(screen.find(" -Go on, safely!"), std::string::npos);
  EXPECT_NE(screen.find("SPaNK aNY KeY"), std::string::npos);
  EXPECT_EQ(services::SharedFile.SlicesReleased, 1u);  // one pass of the wait
  // The game record was read again: the other node's stamp says the day is done.
  EXPECT_EQ(platform::DosCallCount(DosOp::Rename), 0u);
  EXPECT_TRUE(door::Door.PendingKeys.empty());
  EXPECT_TRUE(game::FindPlayerByName("Zed's"));
  door::Input = door::InputState{};
}

TEST_F(DataFilesTest, LockFileTakenWhenTheMaintenanceStartsMeansWaitingForTheOtherNode) {
  game::OpenDataFiles();
  Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = "Ann";
  SaveNew("Ann's", 5);
  SetClock(8, 9);
  NewNode();
  game::OpenDataFiles();
  // As if this node had passed the lock test just before another node created the lock.
  DataFiles.GameFileRecord.LastStart = Seconds(7, 12);
  WriteBytes("GORBLY.DAT", FileBytes("GORBLY.DAT").replace(21, 4, std::string(4, '\0')));
  const pid_t maintainer = StartLiveMaintainer();
  platform::DosFiles = platform::DosFileState{};
  door::RegisterSysopKey('z', 0, OtherNodeFinishes);
  ASSERT_TRUE(platform::BiosKbdPush('z', 0x2C));
  game::DailyMaintenance();
  StopLiveMaintainer(maintainer);
  EXPECT_EQ(platform::DosCallCount(DosOp::Rename), 0u);
  EXPECT_NE(Screen().find(" -Go on, safely!"), std::string::npos);
  DataFiles.CurrentPlayer.Handle = "Ann's";
  DataFiles.CurrentPlayer.Gloobies = 6;
  game::SavePlayer();
  const std::string b = FileBytes("GORBLYS.DAT");
  EXPECT_EQ(Handles(b), (std::vector<std::string>{"Ann's", "Zed's"}));
  EXPECT_EQ(Le32(b, 129), 6);
  door::Input = door::InputState{};
}

using DataFilesDeathTest = DataFilesTest;

// Shows the local screen on stderr as the program ends, for the parent to match.
void DumpScreenAndExit(int code) {
  std::fprintf(stderr, "%s", Screen().c_str());
  std::fflush(stderr);
  std::_Exit(code);
}

TEST_F(DataFilesDeathTest, LeavingTheLockWaitWithOneOrTwoEndsWithExitCodeZero) {
  const std::pair<const char*, const char*> cases[] = {{"2x", "2-Exit"}, {"1x", "1-Play anyway"}};
  for (const auto& [keys, echo] : cases) {
    SCOPED_TRACE(keys);
    const pid_t maintainer = StartLiveMaintainer();
    EXPECT_EXIT(
        {
          platform::SetProcessExitHook(DumpScreenAndExit);
          door::Door.PendingKeys = keys;
          game::OpenDataFiles();
        },
        ::testing::ExitedWithCode(0), echo);
    EXPECT_TRUE(fs::exists("MAINT.$$$"));
    StopLiveMaintainer(maintainer);
  }
}

TEST_F(DataFilesDeathTest, GameFileThatCannotBeOpenedEndsAtItsCloseWithRunTimeError) {
  game::OpenDataFiles();
  NewNode();
  EXPECT_EXIT(
      {
        platform::SetProcessExitHook(DumpScreenAndExit);
        platform::DosFailCalls(DosOp::Open, 1, 101, EACCES);
        game::OpenDataFiles();
      },
      ::testing::ExitedWithCode(103),
      "ERROR: Timeout resetting file GORBLY.DAT \\(#5\\)\nERROR: Opening GORBLY.DAT\n"
      "ERROR: Timeout reading file GORBLY.DAT \\(#103\\)\nRuntime error 103 at ");
}

void ExitAtOnce(int code) { std::_Exit(code); }

// Starts count children that wait at a shared gate; each runs body once the gate opens and
// ends with body's result as its exit code.
std::vector<pid_t> ForkAtGate(int count, int gate[2], int (*body)(int)) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      platform::SetProcessExitHook(ExitAtOnce);
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // returns when the parent closes its end
      std::_Exit(body(i));
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // opens the gate
  return children;
}

// Waits for the children; one still running once the others have ended and a grace time
// has passed is stopped and counted as -1.
std::vector<int> ExitCodes(const std::vector<pid_t>& children, int graceMs) {
  std::vector<int> codes(children.size(), -2);
  size_t ended = 0;
  auto lastEnd = std::chrono::steady_clock::now();
  while (ended < children.size()) {
    for (size_t i = 0; i < children.size(); ++i) {
      if (codes[i] != -2) continue;
      int status = 0;
      if (waitpid(children[i], &status, WNOHANG) == children[i]) {
        codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ++ended;
        lastEnd = std::chrono::steady_clock::now();
      }
    }
    if (std::chrono::steady_clock::now() - lastEnd > std::chrono::milliseconds(graceMs)) {
      for (size_t i = 0; i < children.size(); ++i) {
        if (codes[i] != -2) continue;
        kill(children[i], SIGKILL);
        waitpid(children[i], nullptr, 0);
        codes[i] = -1;
        ++ended;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return codes;
}

constexpr int kSavesPerNode = 40;

int SaveManyNewPlayers(int node) {
  NewNode();
  game::OpenDataFiles();
  for (int i = 0; i < kSavesPerNode; ++i) {
    const std::string user = "node" + std::to_string(node) + "-caller" + std::to_string(i);
    Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = user;
    DataFiles.CurrentPlayer = PlayerRecord{};
    DataFiles.CurrentPlayer.Handle = user;
    DataFiles.CurrentPlayer.Gloobies = node * 1000 + i;
    game::SavePlayer();
  }
  return 0;
}

TEST_F(DataFilesTest, TwoNodesSavingNewPlayersAtOnceLoseNone) {
  game::OpenDataFiles();
  NewNode();
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const std::vector<int> codes = ExitCodes(ForkAtGate(2, gate, SaveManyNewPlayers), 20000);
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  const std::string b = FileBytes("GORBLYS.DAT");
  EXPECT_EQ(b.size(), 2u * kSavesPerNode * 268u);
  std::map<std::string, int> seen;
  for (const std::string& h : Handles(b)) ++seen[h];
  for (int node = 0; node < 2; ++node) {
    for (int i = 0; i < kSavesPerNode; ++i) {
      const std::string user = "node" + std::to_string(node) + "-caller" + std::to_string(i);
      EXPECT_EQ(seen[user], 1) << user;
    }
  }
}

int StartOnTheNewDay(int) {
  NewNode();
  game::OpenDataFiles();
  return static_cast<int>(platform::DosCallCount(DosOp::Rename));
}

TEST_F(DataFilesTest, NodesMakingTheFirstStartOfADayTogetherRunOneMaintenance) {
  game::OpenDataFiles();
  std::vector<std::string> handles;
  for (int i = 0; i < 30; ++i) {
    Caller.DoorInfo.UserName = Caller.DoorInfo.Alias = "caller" + std::to_string(i);
    handles.push_back("player" + std::to_string(i));
    SaveNew(handles.back(), i);
  }
  const std::string before = FileBytes("GORBLYS.DAT");
  NewNode();
  SetClock(8, 9);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  // A node that met the lock file waits in the lock wait's pause for a key that never
  // comes; it is stopped and counts as a node that did not run the maintenance.
  std::vector<int> codes = ExitCodes(ForkAtGate(4, gate, StartOnTheNewDay), 1500);
  int maintenances = 0;
  for (int c : codes) {
    EXPECT_TRUE(c == -1 || c == 0 || c == 1) << c;
    if (c > 0) maintenances += c;
  }
  EXPECT_EQ(maintenances, 1);
  EXPECT_FALSE(fs::exists("MAINT.$$$"));
  EXPECT_EQ(FileBytes("GORBLYS.DAT"), before);
  EXPECT_EQ(Handles(FileBytes("GORBLYS.DAT")), handles);
  EXPECT_EQ(game::DayNumber(Le32(FileBytes("GORBLY.DAT"), 21)), game::DayNumber(Seconds(8, 9)));
}

}  // namespace
