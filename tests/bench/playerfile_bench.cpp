// Measures the player-file walks inside one process, beside one read of the whole file:
// the login's search for a caller whose record is the last, a game name that is not in
// the file, a save over the caller's record, and a new player's save (one walk). The
// directory must hold a GORBLYS.DAT whose last record is the caller's.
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
#include "game/datafiles.h"
#include "platform/console.h"
#include "util/text.h"

namespace {

// The median milliseconds of runs calls of what.
double MedianMs(int runs, const std::function<void()>& what) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    what();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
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
  const double read = MedianMs(runs, [&] { (void)!pread(fd, whole.data(), whole.size(), 0); });
  close(fd);

  bool found = false;
  const double login = MedianMs(runs, [&] { found = game::FindCurrentPlayer(); });
  if (!found) {
    std::fprintf(stderr, "the caller's record is not in the file\n");
    return 1;
  }
  const double name = MedianMs(runs, [] { (void)game::FindPlayerByName("Nobody Has This Name"); });
  const double save = MedianMs(runs, [] { game::SavePlayer(); });
  // A new player of another caller, taken off again after each save.
  const std::string user = dropfile::Caller.DoorInfo.UserName;
  const double newPlayer = MedianMs(runs, [&] {
    dropfile::Caller.DoorInfo.UserName = dropfile::Caller.DoorInfo.Alias = "Bench Newcomer";
    game::DataFiles.CurrentPlayer = game::PlayerRecord{};
    game::DataFiles.CurrentPlayer.Handle = "Bench Newcomer";
    game::DataFiles.CallerRecordAt = -1;
    (void)game::SaveNewPlayer();
    (void)!ftruncate(f.Fd, size);
  });
  dropfile::Caller.DoorInfo.UserName = dropfile::Caller.DoorInfo.Alias = user;

  std::printf("%d bytes; medians of %d runs in ms\n", size, runs);
  std::printf("one read %.3f\nlogin walk %.3f\nname walk %.3f\nsave %.3f\nnew player save %.3f\n", read, login, name,
              save, newPlayer);
  return 0;
}
