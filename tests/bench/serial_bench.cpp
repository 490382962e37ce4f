// Measures a remote node through the real serial drivers: the processor time it uses while
// it waits for a key, and the round trip from a caller's key to its echo. The node is a
// child process running the kit's key wait (DoorReadKey) on the FOSSIL over a socket pair,
// or on the own UART driver over a pseudo-terminal standing in for COM1; this process is
// the caller. With "binary" the node is the real program, the caller on an inherited
// socket at the new player's name prompt, where the line editor echoes every key.
//
//   serial_bench [fossil|uart|both] [seconds-of-idle-wait] [keys]   (defaults: both 10 200)
//   serial_bench binary path/to/gorbly [seconds-of-idle-wait] [keys]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/serial/port.h"
#include "door/term/kit.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/uart.h"
#include "util/text.h"

namespace {

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The node: opens the line, reports its processor use while waiting for the first key,
// then echoes every key until it gets Q.
[[noreturn]] void RunNode(bool fossil, int reportFd) {
  platform::ConsoleInit(platform::ConsoleMode::Headless);
  util::InitCountryTable();
  platform::UartProbePorts();
  door::DoorInit();
  door::Door.UseFossil = fossil;
  dropfile::Caller.LocalMode = false;
  dropfile::Caller.DoorInfo.ComPort = 1;
  dropfile::Caller.DoorInfo.BaudRate = 115200;
  door::SetTimeLeft(24 * 3600);
  serial::OpenComPort(dropfile::Caller.DoorInfo);
  serial::ComWrite("R");  // ready
  double wall0 = NowMs(), cpu0 = CpuSeconds();
  uint8_t key = door::DoorReadKey();
  double wall = NowMs() - wall0, cpu = CpuSeconds() - cpu0;
  char report[128];
  int n = std::snprintf(report, sizeof report, "%.3f %.6f\n", wall / 1e3, cpu);
  ssize_t w = write(reportFd, report, static_cast<size_t>(n));
  (void)w;
  while (key != 'Q') {
    serial::ComWrite(std::string(1, static_cast<char>(key)));
    key = door::DoorReadKey();
  }
  serial::ComFlushOutput();
  std::_Exit(0);
}

bool ReadByte(int fd, char& ch, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  return read(fd, &ch, 1) == 1;
}

// The caller: waits, then types keys one by one and times each echo.
int RunCaller(const char* name, int line, pid_t node, int reportFd, int idleSeconds, int keys) {
  char ch = 0;
  if (!ReadByte(line, ch, 5000) || ch != 'R') {
    std::fprintf(stderr, "%s: the node did not come up\n", name);
    kill(node, SIGKILL);
    return 1;
  }
  poll(nullptr, 0, idleSeconds * 1000);
  std::vector<double> rtt;
  for (int i = 0; i <= keys; ++i) {
    char key = static_cast<char>('a' + i % 26);
    double t0 = NowMs();
    if (write(line, &key, 1) != 1) break;
    char echo = 0;
    if (!ReadByte(line, echo, 5000) || echo != key) {
      std::fprintf(stderr, "%s: no echo for key %d\n", name, i);
      break;
    }
    if (i > 0) rtt.push_back(NowMs() - t0);  // the first key ends the idle wait
    poll(nullptr, 0, 5);                     // a typist, not a flood
  }
  char quit = 'Q';
  ssize_t w = write(line, &quit, 1);
  (void)w;
  int status = 0;
  waitpid(node, &status, 0);
  char report[128] = {};
  ssize_t n = read(reportFd, report, sizeof report - 1);
  double idleWall = 0, idleCpu = 0;
  if (n > 0) std::sscanf(report, "%lf %lf", &idleWall, &idleCpu);
  std::sort(rtt.begin(), rtt.end());
  auto pct = [&](double p) { return rtt.empty() ? 0.0 : rtt[static_cast<size_t>(p * static_cast<double>(rtt.size() - 1))]; };
  std::printf("%-6s idle wait %.1f s: %.3f s CPU = %.3f%% of a core | key->echo over %zu keys: median %.3f ms, "
              "p90 %.3f ms, p99 %.3f ms, max %.3f ms\n",
              name, idleWall, idleCpu, idleWall > 0 ? 100.0 * idleCpu / idleWall : 0.0, rtt.size(), pct(0.5),
              pct(0.9), pct(0.99), rtt.empty() ? 0.0 : rtt.back());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

int BenchFossil(int idleSeconds, int keys) {
  int sv[2], rep[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || pipe(rep) != 0) return 1;
  pid_t node = fork();
  if (node == 0) {
    close(sv[1]);
    close(rep[0]);
    setenv("GORBLY_FOSSIL", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    RunNode(true, rep[1]);
  }
  close(sv[0]);
  close(rep[1]);
  return RunCaller("fossil", sv[1], node, rep[0], idleSeconds, keys);
}

int BenchUart(int idleSeconds, int keys) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  int rep[2];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || pipe(rep) != 0) return 1;
  std::string slave = ptsname(master);
  pid_t node = fork();
  if (node == 0) {
    close(master);
    close(rep[0]);
    unsetenv("GORBLY_FOSSIL");
    setenv("GORBLY_COM1", slave.c_str(), 1);
    RunNode(false, rep[1]);
  }
  close(rep[1]);
  return RunCaller("uart", master, node, rep[0], idleSeconds, keys);
}

// Reads what the node sends until the text appears (true) or ms pass without it.
bool ReadUntil(int fd, std::string& seen, const std::string& text, int ms) {
  double end = NowMs() + ms;
  while (seen.find(text) == std::string::npos) {
    int left = static_cast<int>(end - NowMs());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Processor seconds a process has used so far, from /proc.
double ProcessCpuSeconds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  char buf[1024] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  unsigned long utime = 0, stime = 0;
  if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The real program as the node: a new caller answers the adults-only question, waits at the
// name prompt, then types a letter and a backspace at a time and times each letter's echo.
int BenchBinary(const char* program, int idleSeconds, int keys) {
  char dir[] = "/tmp/gorbly-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string dropFile = std::string(dir) + "/DOOR.SYS";
  const char* lines[] = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Bench Caller", "Benchville",
                         "555", "555", "SECRET", "100", "1", "01/01/95", "3600", "60"};
  FILE* f = std::fopen(dropFile.c_str(), "wb");
  if (!f) return 1;
  for (const char* line : lines) std::fprintf(f, "%s\r\n", line);
  std::fclose(f);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
  pid_t node = fork();
  if (node == 0) {
    dup2(sv[0], 3);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("GORBLY_FOSSIL", "fd:3", 1);
    std::string f1 = "/F=" + dropFile, data = std::string("/DATA=") + dir;
    execl(program, program, f1.c_str(), data.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  close(sv[0]);
  int line = sv[1];
  std::string seen;
  bool ok = ReadUntil(line, seen, "continue [No]? ", 10000);
  if (ok) ok = write(line, "y", 1) == 1 && ReadUntil(line, seen, "Name: ", 5000);
  if (ok) ok = ReadUntil(line, seen, "Bench Caller", 5000);
  if (!ok) {
    std::fprintf(stderr, "binary: the name prompt never came\n");
    kill(node, SIGKILL);
    waitpid(node, nullptr, 0);
    return 1;
  }
  poll(nullptr, 0, 500);  // let the prompt settle into the key wait
  double cpu0 = ProcessCpuSeconds(node), wall0 = NowMs();
  poll(nullptr, 0, idleSeconds * 1000);
  double idleCpu = ProcessCpuSeconds(node) - cpu0, idleWall = (NowMs() - wall0) / 1e3;
  std::vector<double> rtt;
  for (int i = 0; i < keys && ok; ++i) {
    std::string key(1, static_cast<char>('a' + i % 26));
    seen.clear();
    double t0 = NowMs();
    ok = write(line, key.data(), 1) == 1 && ReadUntil(line, seen, key, 5000);
    if (ok) rtt.push_back(NowMs() - t0);
    seen.clear();
    ok = ok && write(line, "\b", 1) == 1 && ReadUntil(line, seen, "\b", 5000);
    poll(nullptr, 0, 5);
  }
  kill(node, SIGTERM);
  int status = 0;
  waitpid(node, &status, 0);
  std::sort(rtt.begin(), rtt.end());
  auto pct = [&](double p) { return rtt.empty() ? 0.0 : rtt[static_cast<size_t>(p * static_cast<double>(rtt.size() - 1))]; };
  std::printf("binary idle wait %.1f s: %.3f s CPU = %.3f%% of a core | key->echo over %zu keys: median %.3f ms, "
              "p90 %.3f ms, p99 %.3f ms, max %.3f ms\n",
              idleWall, idleCpu, idleWall > 0 ? 100.0 * idleCpu / idleWall : 0.0, rtt.size(), pct(0.5), pct(0.9),
              pct(0.99), rtt.empty() ? 0.0 : rtt.back());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = argc > 1 ? argv[1] : "both";
  if (which == "binary") {
    if (argc < 3) {
      std::fprintf(stderr, "usage: serial_bench binary path/to/gorbly [seconds-of-idle-wait] [keys]\n");
      return 2;
    }
    return BenchBinary(argv[2], argc > 3 ? std::atoi(argv[3]) : 10, argc > 4 ? std::atoi(argv[4]) : 200);
  }
  int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
  int keys = argc > 3 ? std::atoi(argv[3]) : 200;
  int rc = 0;
  if (which == "fossil" || which == "both") rc |= BenchFossil(idleSeconds, keys);
  if (which == "uart" || which == "both") rc |= BenchUart(idleSeconds, keys);
  return rc;
}
