/*
 * Checks the ranked player list, the table and colour bulletin made from it, the conversion of
 * stored texts for the reader's character set, and the replacing of a bulletin file. Players take
 * the real path: FileOf encodes them as records, RankedFromFile writes these to a scratch folder
 * and reads them back through the game's file layer, and the result goes to PlayerTable or
 * AnsiBulletin. The file layer and the game's data files are global state, so the helpers reset
 * them after use. The write tests work in a folder of their own and inject failures into single
 * file operations.
 */
#include "game/playerlist.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "game/bulletin.h"
#include "game/playerfile.h"
#include "game/records.h"
#include "platform/dosfile.h"
#include "tests/unit/support/environment.h"
#include "tests/unit/support/scratch_folder.h"
#include "util/dates.h"

namespace {

namespace fs = std::filesystem;
using game::Charset;
using game::ListedPlayer;

// Seconds for a full hour, noon unless given. The result is unsigned 32 bits like LastPlayed in
// the record, which reaches into 2106.
uint32_t At(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 12) {
  return static_cast<uint32_t>(util::DateTimeToSeconds(util::DateTime{y, mo, d, h, 0, 0}));
}

// In the middle of an afternoon, so that "today" has hours on both sides.
const uint32_t kNow = At(2026, 12, 24, 15);

// Just the fields the tests vary; FileOf fills in the rest.
struct Stored {
  std::string Handle;
  int32_t Gloobies;
  uint32_t LastPlayed;
  uint8_t Steals = 0;
};

// The records of a player file holding these players, in this order.
std::vector<uint8_t> FileOf(const std::vector<Stored>& players) {
  std::vector<uint8_t> data;
  for (const Stored& s : players) {
    game::PlayerRecord r;
    r.Handle = s.Handle;
    r.BbsUserName = "User of " + s.Handle;
    r.Gloobies = s.Gloobies;
    r.LastPlayed = s.LastPlayed;
    r.StealsToday = s.Steals;
    // Every player gets one lucky find, so the last of the six day counters can be told from the
    // others: 0/0/0/0/0/1.
    r.LuckyFindsToday = 1;
    uint8_t buf[game::kPlayerRecordSize];
    game::EncodePlayerRecord(r, buf);
    // Records have a fixed size and stand back to back, without a header.
    data.insert(data.end(), buf, buf + sizeof buf);
  }
  return data;
}

// The players as the list and the bulletin get them: the records written as GORBLYS.DAT in a
// folder of their own, opened as the game opens it and read through ReadRankedPlayers.
std::vector<ListedPlayer> RankedFromFile(const std::vector<uint8_t>& data, uint32_t now) {
  testsupport::ScratchFolder folder;
  // The player file's name is relative, so the folder must be entered before the file is written
  // or opened.
  folder.Enter("gorbly-ranked");
  std::ofstream(game::kPlayerFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  platform::DosAssign(game::DataFiles.PlayerFile, game::kPlayerFileName);
  game::OpenPlayerFile();
  std::vector<ListedPlayer> players;
  // An ASSERT would not compile here, because it returns without a value.
  EXPECT_TRUE(game::ReadRankedPlayers(players, now));
  platform::DosClose(game::DataFiles.PlayerFile);
  // Fresh state for the next call, since some tests read several files in a row.
  game::DataFiles = game::DataFilesState{};
  folder.Leave();
  return players;
}

TEST(RankedPlayersTest, MostGloobiesFirstTiesShareARankInFileOrder) {
  const auto ranked = RankedFromFile(FileOf({{"Low", -5, kNow},
                                                {"TieA", 300, kNow},
                                                {"Top", 900, kNow},
                                                {"TieB", 300, kNow},
                                                {"Mid", 100, kNow}}),
                                        kNow);
  std::vector<std::pair<int32_t, std::string>> got;
  for (const ListedPlayer& p : ranked) got.emplace_back(p.Rank, p.Handle);
  // A rank is one more than the number of players with more Gloobies: the two with 300 both have
  // only Top ahead and get 2, and Mid has three ahead and gets 4.
  const std::vector<std::pair<int32_t, std::string>> want = {
      {1, "Top"}, {2, "TieA"}, {2, "TieB"}, {4, "Mid"}, {5, "Low"}};
  EXPECT_EQ(got, want);
}

TEST(RankedPlayersTest, TodaysCountersAreZeroForAPlayerLastSeenBeforeToday) {
  struct Case {
    const char* What;
    uint32_t LastPlayed;
    uint8_t Steals;
  };
  // The limit is the start of today: midnight itself still counts, 23:00 the day before does not.
  // A time in the future keeps its counters, so the check is "before today" and not "on another
  // day".
  const Case cases[] = {
      {"earlier today", At(2026, 12, 24, 0), 4},
      {"yesterday just before midnight", At(2026, 12, 23, 23), 0},
      {"a node's clock ahead, tomorrow", At(2026, 12, 25), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The file holds 4 steals in every case; c.Steals is what the list should show.
    const auto ranked = RankedFromFile(FileOf({{"P", 1, c.LastPlayed, 4}}), kNow);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].Today[0], c.Steals);
    // Today[5] is the lucky find set by FileOf; it is kept or cleared together with the steals.
    EXPECT_EQ(ranked[0].Today[5], c.Steals ? 1 : 0);
  }
}

TEST(RankedPlayersTest, AShortLastRecordIsNoPlayer) {
  std::vector<uint8_t> data = FileOf({{"Whole", 5, kNow}, {"Torn", 7, kNow}});
  // One byte short is enough to make the second record incomplete.
  data.resize(data.size() - 1);
  const auto ranked = RankedFromFile(data, kNow);
  ASSERT_EQ(ranked.size(), 1u);
  EXPECT_EQ(ranked[0].Handle, "Whole");
}

TEST(PlayerTableTest, ColumnsFitTheWidestOfAllPlayersSoShortTablesAreTheFirstRows) {
  std::vector<Stored> players;
  for (int i = 0; i < 30; ++i) players.push_back({"Player " + std::to_string(i), i * 10, kNow});
  // The longest handle and the widest number belong to the player in last place, who is not among
  // the first 20. The lowest int32_t is written as a subtraction because 2147483648 does not fit
  // an int.
  players.push_back({std::string(40, 'W'), -2147483647 - 1, 0});  // last of all
  const auto ranked = RankedFromFile(FileOf(players), kNow);
  // A limit of 0 lists everyone: 31 players and the heading make 32 lines, and a limit of 20 makes
  // 21.
  const auto all = game::PlayerTable(ranked, 0);
  const auto top = game::PlayerTable(ranked, 20);
  ASSERT_EQ(all.size(), 32u);
  ASSERT_EQ(top.size(), 21u);
  // The short table has the same column widths although the widest player is not in it, so its
  // lines equal the first lines of the full one.
  EXPECT_TRUE(std::equal(top.begin(), top.end(), all.begin()));
  // The rank takes four columns and two blanks follow, which puts the handle at 6. Its 40 columns
  // and two more blanks put the user name at 48.
  EXPECT_EQ(all[0].find("Handle"), 6u);
  EXPECT_EQ(all[0].find("BBS user name"), 6u + 40 + 2);
  // Gloobies are right-aligned under their heading, whose width the widest number sets.
  const size_t end = all[0].find("Gloobies") + 8;
  EXPECT_EQ(all[1].substr(0, 4), "   1");
  // The leader is Player 29 with 29 * 10 Gloobies.
  EXPECT_EQ(all[1].substr(end - 3, 3), "290");
  EXPECT_EQ(all[31].substr(end - 11, 11), "-2147483648");
  EXPECT_NE(all[31].find("  -  "), std::string::npos);  // never played
  EXPECT_NE(all[1].find("2026-12-24 15:00  0/0/0/0/0/1"), std::string::npos);
}

TEST(PlayerTableTest, LastPlayedIsTheStoredLocalTimeAlsoAfter2038) {
  // A time of 0 stands for a player who never played.
  EXPECT_EQ(game::DateTimeText(0), "-");
  EXPECT_EQ(game::DateTimeText(At(2026, 12, 24, 15)), "2026-12-24 15:00");
  // A signed 32-bit count of seconds ends at 03:14:07 on this day, so this time still fits one and
  // the next two do not.
  EXPECT_EQ(game::DateTimeText(At(2038, 1, 19, 3)), "2038-01-19 03:00");
  EXPECT_EQ(game::DateTimeText(At(2040, 2, 1, 23)), "2040-02-01 23:00");
  // The largest value a record can hold.
  EXPECT_EQ(game::DateTimeText(0xFFFFFFFFu), "2106-02-07 06:28");
}

TEST(PlayerTextTest, TextsFromTheFileAreShownAsText) {
  struct Case {
    std::string Stored;
    std::string Cp437;
    std::string Utf8;
    std::string Cp437Terminal;  // 80h-9Fh are C1 controls to a terminal that is not UTF-8
  };
  // For code page readers control bytes and 7Fh become question marks, so a stored name cannot
  // send the terminal commands. UTF-8 readers get the glyph the code page has for the byte, such
  // as an arrow for ESC, and a blank for NUL. The NUL text needs an explicit length, and the 9Ah
  // is split from "ber" because b and e would be read as hex digits.
  const Case cases[] = {
      {"Plain", "Plain", "Plain", "Plain"},
      {"Evil\x1b[2J", "Evil?[2J", "Evil\u2190[2J", "Evil?[2J"},
      {"\x16\x01\x19X\x0c\x7f", "???X??", "\u25ac\u263a\u2193X\u2640\u2302", "???X??"},
      {std::string("Nul\0", 4), "Nul?", "Nul ", "Nul?"},
      {"\x9a" "ber \x9b", "\x9a" "ber \x9b", "\u00dcber \u00a2", "?ber ?"},
      {"\x80\x9f\xa0\xe1\xff", "\x80\x9f\xa0\xe1\xff", "\u00c7\u0192\u00e1\u00df\u00a0", "??\xa0\xe1\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cp437);
    EXPECT_EQ(game::ForReader(c.Stored, Charset::Cp437), c.Cp437);
    EXPECT_EQ(game::ForReader(c.Stored, Charset::Utf8), c.Utf8);
    EXPECT_EQ(game::ForReader(c.Stored, Charset::Cp437Terminal), c.Cp437Terminal);
  }
}

TEST(PlayerTextTest, WhatTheUtf8TableShowsIsTheHandleTheSysopCanType) {
  struct Case {
    std::string Typed;
    std::string Cp437;
  };
  // Glyphs for control bytes turn back into those bytes, so a handle copied from the table matches
  // the stored one. A text with a character outside the code page, or with invalid UTF-8, comes
  // back unchanged as a whole.
  const Case cases[] = {
      {"Big Bob", "Big Bob"},
      {"Zo\u00eb", "Zo\x89"},
      {"Evil\u2190[2J\u25ac\u263a", "Evil\x1b[2J\x16\x01"},
      {"\u00a0", "\xff"},
      {"Euro \u20ac", "Euro \u20ac"},  // the code page has no euro: as typed
      {"bad \xff utf-8", "bad \xff utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    EXPECT_EQ(game::Utf8ToCp437(c.Typed), c.Cp437);
  }
  // Every glyph of the table goes back to its byte.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(game::Utf8ToCp437(game::ForReader(one, Charset::Utf8)), one) << b;
  }
}

TEST(PlayerTextTest, TheLocaleSaysWhetherTheReaderTakesUtf8) {
  struct Case {
    const char* LcAll;
    const char* LcCtype;
    const char* Lang;
    Charset Want;
  };
  // LC_ALL beats LANG, as in the fifth case, where C wins over a UTF-8 LANG, and LC_CTYPE beats
  // LANG too. The charset may be spelled UTF-8 or utf8.
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", Charset::Utf8},
      {nullptr, nullptr, "de_DE.utf8", Charset::Utf8},
      {nullptr, nullptr, "C", Charset::Cp437},
      {nullptr, nullptr, nullptr, Charset::Cp437},
      {"C", nullptr, "en_US.UTF-8", Charset::Cp437},
      {"", "C.UTF-8", "C", Charset::Utf8},
  };
  // A null value removes the variable, so settings of the machine running the tests cannot decide
  // a case.
  const auto set = [](const char* name, const char* value) {
    if (value) testsupport::SetEnv(name, value);
    else testsupport::UnsetEnv(name);
  };
  for (const Case& c : cases) {
    set("LC_ALL", c.LcAll);
    set("LC_CTYPE", c.LcCtype);
    set("LANG", c.Lang);
    EXPECT_EQ(game::EnvironmentCharset(), c.Want) << (c.Lang ? c.Lang : "-");
  }
  testsupport::UnsetEnv("LC_ALL");
  testsupport::UnsetEnv("LC_CTYPE");
  testsupport::UnsetEnv("LANG");
}

TEST(BulletinTest, TheColourScreenFits80By24WithTheCursorOnTheLastRow) {
  std::vector<Stored> players;
  for (int i = 0; i < 25; ++i) players.push_back({"Player " + std::to_string(i), i, kNow});
  players.push_back({std::string(40, 'W'), INT32_MIN, kNow});
  // The most Gloobies put this name first, so its control bytes are sure to be on the screen.
  players.push_back({"Evil\x1b[2J\x16\x01", 2147483647, kNow});
  // The players are taken from the end: none, then only the one with the control bytes, then all
  // 27, which is more than fit.
  for (size_t count : {size_t{0}, size_t{1}, players.size()}) {
    SCOPED_TRACE(count);
    const std::vector<Stored> some(players.end() - static_cast<std::ptrdiff_t>(count), players.end());
    const std::string ans = game::AnsiBulletin(RankedFromFile(FileOf(some), kNow), kNow);
    ASSERT_EQ(ans.substr(ans.size() - 2), "\r\n");
    // Only colour, clear and cursor position sequences are removed. Any other escape sequence
    // leaves its 1Bh behind and fails the check for bytes below 20h.
    const std::string bare = std::regex_replace(ans, std::regex("\x1b\\[[0-9;]*[mJH]"), "");
    size_t lines = 0, from = 0;
    for (size_t to; (to = bare.find("\r\n", from)) != std::string::npos; from = to + 2, ++lines) {
      const std::string line = bare.substr(from, to - from);
      // 79 and not 80, because a character in the last column can make a terminal wrap.
      EXPECT_LE(line.size(), 79u) << line;
      // Without the cast, bytes from 80h up would be negative where char is signed and fail the
      // check.
      for (char c : line) EXPECT_GE(static_cast<uint8_t>(c), 0x20) << line;
    }
    // Nothing may follow the last line end.
    EXPECT_EQ(from, bare.size());
    // Each line ends with a line feed, so 23 lines leave the cursor on row 24; one more would
    // scroll the top line away.
    EXPECT_LE(lines, 23u);
    if (count == 0) {
      EXPECT_NE(bare.find("No one has played yet."), std::string::npos);
    }
    if (count == players.size()) {
      EXPECT_EQ(lines, 23u);
      EXPECT_NE(bare.find("Evil?[2J??"), std::string::npos);
    }
  }
}

TEST(BulletinTest, AnAnsNameGetsTheColourScreen) {
  // The ending must be the whole ".ans" in either case: "ans" without the dot and "top.ansi" do
  // not count, while a bare ".ans" does.
  const std::pair<const char*, bool> cases[] = {
      {"top.ans", true}, {"/bbs/text/TOP.ANS", true}, {"x.Ans", true}, {".ans", true},
      {"top.txt", false}, {"top.ansi", false}, {"ans", false}, {"top", false},
  };
  for (const auto& [path, ansi] : cases) EXPECT_EQ(game::IsAnsiBulletinPath(path), ansi) << path;
}

class WriteWholeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test runs going on at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("gorbly-bulletin-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    platform::DosFiles = platform::DosFileState{};
  }
  void TearDown() override {
    // Drops injected failures so that they cannot reach a later test.
    platform::DosFiles = platform::DosFileState{};
    fs::remove_all(dir_);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts every directory entry, so a leftover temporary file or link shows up.
  size_t Files() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  fs::path dir_;
};

TEST_F(WriteWholeTest, ReplacesTheFileAndLeavesNothingElse) {
  const std::string path = (dir_ / "top.txt").string();
  EXPECT_EQ(game::WriteFileWhole(path, "old"), "");
  const std::string big(200000, 'x');  // more than one transfer of the file layer
  EXPECT_EQ(game::WriteFileWhole(path, big), "");
  EXPECT_EQ(Read("top.txt"), big);
  EXPECT_EQ(Files(), 1u);
}

TEST_F(WriteWholeTest, ANewFileNamedInAdvanceIsNotWrittenThrough) {
  // A bulletin directory may be shared: the name of the new file is known in advance, and a
  // link planted there must not send the bulletin into the file it points to.
  const std::string path = (dir_ / "top.txt").string();
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  // Must be the name WriteFileWhole builds for its new file. If that scheme changes, the planted
  // link stays behind and the count of files below fails.
  const fs::path fresh = path + "." + std::to_string(getpid()) + ".tmp";
  fs::create_symlink(victim, fresh);
  EXPECT_EQ(game::WriteFileWhole(path, "bulletin"), "");
  EXPECT_EQ(Read("top.txt"), "bulletin");
  EXPECT_EQ(Read("victim"), "precious");
  // Renaming the planted link into place would have made the bulletin itself a link.
  EXPECT_FALSE(fs::is_symlink(dir_ / "top.txt"));
  // The bulletin and the victim; the planted link is gone.
  EXPECT_EQ(Files(), 2u);
  // A plain file left there by an earlier writer is replaced too.
  std::ofstream(fresh) << "left over";
  EXPECT_EQ(game::WriteFileWhole(path, "again"), "");
  EXPECT_EQ(Read("top.txt"), "again");
  EXPECT_EQ(Files(), 2u);
}

TEST_F(WriteWholeTest, AFailureKeepsTheOldFileWholeAndSaysWhy) {
  const std::string path = (dir_ / "top.ans").string();
  ASSERT_EQ(game::WriteFileWhole(path, "old bulletin"), "");
  struct Case {
    platform::DosOp Op;
    int Errno;
    const char* Why;
  };
  // One failure for each step of writing the new file and moving it into place. The messages are
  // compared only as far as given here, so more text may follow.
  const Case cases[] = {
      {platform::DosOp::Write, ENOSPC, "disk write error (is the disk full?)"},
      {platform::DosOp::Commit, EIO, "disk write error"},
      {platform::DosOp::Close, EBADF, "error #6"},
      {platform::DosOp::Rename, EACCES, "access denied"},
      {platform::DosOp::Create, ENOENT, "file not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    // Clears the failure set by the case before.
    platform::DosFiles = platform::DosFileState{};
    platform::DosFailCalls(c.Op, 1, 1, c.Errno);
    const std::string why = game::WriteFileWhole(path, std::string(100000, 'n'));
    EXPECT_EQ(why.substr(0, std::string(c.Why).size()), c.Why);
    EXPECT_EQ(Read("top.ans"), "old bulletin");
    // The unfinished new file is removed after a failure at any of these steps.
    EXPECT_EQ(Files(), 1u);
  }
  // A missing folder has a message of its own, unlike the ENOENT injected above in a folder that
  // exists, which reads "file not found".
  EXPECT_EQ(game::WriteFileWhole((dir_ / "no-such-dir" / "x.ans").string(), "x"), "no such directory");
}

}  // namespace
