// How long "who is online" takes with many live nodes: NODES.DAT with N records, each held by
// its own open file (as N node processes hold theirs), listed again and again. A measurement,
// not a test.
//
//   build/nodetable_bench [nodes] [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "services/nodetable.h"

int main(int argc, char** argv) {
  const int nodes = argc > 1 ? std::atoi(argv[1]) : 250;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2000;
  char dir[] = "/tmp/gorbly-nodebench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::filesystem::current_path(dir);

  std::vector<int> holders;
  for (int i = 0; i + 1 < nodes; ++i) {
    const int fd = open(services::kNodeTableName, O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    services::NodeEntry e;
    e.Node = static_cast<uint16_t>(i + 2);
    e.Session = static_cast<uint64_t>(i + 1000);
    e.Handle = "Player " + std::to_string(i);
    e.Host = "bench";
    uint8_t buf[services::kNodeRecordSize];
    services::EncodeNodeRecord(e, buf);
    const off_t at = static_cast<off_t>(i) * services::kNodeRecordSize;
    if (!services::ShortLock(fd, F_WRLCK, at, services::kNodeRecordSize) ||
        pwrite(fd, buf, sizeof buf, at) != static_cast<ssize_t>(sizeof buf))
      return 1;
    holders.push_back(fd);
  }
  services::NodeEntry self;
  self.Node = 1;
  self.Session = 1;
  self.Handle = "Me";
  if (!services::JoinNodeTable(self)) return 1;

  std::vector<double> us;
  size_t listed = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    listed = services::LiveNodes().size();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("who is online, %zu live nodes listed, %d rounds: median %.1f us, p99 %.1f us, max %.1f us\n", listed,
              rounds, us[us.size() / 2], us[us.size() * 99 / 100], us.back());
  for (int fd : holders) close(fd);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
