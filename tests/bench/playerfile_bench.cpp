// Measures the player-file walks inside one process, beside one read of the whole file:
// the login's search for a caller whose record is the last, a game name that is not in
// the file, a save over the caller's record, and a new player's save (one walk). The
// directory must hold a GORBLYS.DAT whose last record is the caller's. Each run times all
// five one after the other, so load on the machine falls on the walks and the read alike;
// every run's milliseconds are printed, one line per figure ("label: ms ms ...").
//
//   playerfile_bench directory "caller's user name" [runs]      (runs: default 30)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "door/dropfile/doorinfo.h"
#include "game/playerfile.h"
#include "platform/console.h"
#include "util/text.h"

namespace {

// Milliseconds of one call of what.
double Ms(const std::function<void()>& what) {
  auto t0 = std::chrono::steady_clock::now();
  what();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One line of the output: the figure's label and each run's milliseconds.
void PrintRuns(const char* label, const std::vector<double>& ms) {
  std::printf("%s:", label);
  for (double m : ms) std::printf(" %.4f", m);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: playerfile_bench directory \"user name\" [runs]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
  if (chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  platform::ConsoleInit(platform::ConsoleMode::Headless);
  util::InitCountryTable();
  dropfile::Caller.LocalMode = true;
  dropfile::Caller.DoorInfo.UserName = dropfile::Caller.DoorInfo.Alias = argv[2];
  platform::DosFile& f = game::DataFiles.PlayerFile;
  platform::DosAssign(f, game::kPlayerFileName);
  platform::DosSetReadAhead(f, true);
  if (platform::DosOpen(f, platform::kDosOpenReadWrite) != platform::kDosOk) {
    std::fprintf(stderr, "no GORBLYS.DAT in %s\n", argv[1]);
    return 1;
  }
  int32_t size = 0;
  platform::DosSize(f, size);

  int fd = open(game::kPlayerFileName, O_RDONLY);
  std::vector<char> whole(static_cast<size_t>(size));
  if (!game::FindCurrentPlayer()) {
    std::fprintf(stderr, "the caller's record is not in the file\n");
    return 1;
  }
  const std::string user = dropfile::Caller.DoorInfo.UserName;
  const game::PlayerRecord caller = game::DataFiles.CurrentPlayer;
  std::vector<double> read, login, name, save, newPlayer;
  for (int i = 0; i < runs; ++i) {
    read.push_back(Ms([&] { (void)!pread(fd, whole.data(), whole.size(), 0); }));
    login.push_back(Ms([] { (void)game::FindCurrentPlayer(); }));
    name.push_back(Ms([] { (void)game::FindPlayerByName("Nobody Has This Name"); }));
    save.push_back(Ms([] { game::SavePlayer(); }));
    // A new player of another caller, taken off again after each save.
    dropfile::Caller.DoorInfo.UserName = dropfile::Caller.DoorInfo.Alias = "Bench Newcomer";
    game::DataFiles.CurrentPlayer = game::PlayerRecord{};
    game::DataFiles.CurrentPlayer.Handle = "Bench Newcomer";
    game::DataFiles.CallerRecordAt = -1;
    newPlayer.push_back(Ms([] { (void)game::SaveNewPlayer(); }));
    (void)!ftruncate(f.Fd, size);
    dropfile::Caller.DoorInfo.UserName = dropfile::Caller.DoorInfo.Alias = user;
    game::DataFiles.CurrentPlayer = caller;
  }
  close(fd);

  std::printf("%d bytes; %d runs in ms\n", size, runs);
  PrintRuns("one read", read);
  PrintRuns("login walk", login);
  PrintRuns("name walk", name);
  PrintRuns("save", save);
  PrintRuns("new player save", newPlayer);
  return 0;
}
