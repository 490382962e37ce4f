// Measures what a node costs while it waits for a key, and how fast a key gets through.
// The caller's line is a pseudo-terminal: the benchmark types into the master side, the
// door reads the slave side through the real key wait (DoorReadKey / DoorKeyPressed and
// the platform's idle blocking).
//
//   idle_bench [seconds-of-idle-wait] [keys]      (defaults: 10 200)
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/core/door.h"
#include "door/core/input.h"
#include "door/core/timelimit.h"
#include "door/dropfile/doorinfo.h"
#include "door/serial/com.h"
#include "door/term/kit.h"
#include "platform/console.h"
#include "platform/idle.h"

namespace {

struct BenchLine {
  int Master = -1;  // the caller's end
  int Slave = -1;   // the door's end
  int Lookahead = -1;
};
BenchLine Line;

bool LineCharAvailable() {
  if (Line.Lookahead >= 0) return true;
  unsigned char ch;
  if (read(Line.Slave, &ch, 1) == 1) Line.Lookahead = ch;
  return Line.Lookahead >= 0;
}

uint8_t LineReadChar() {
  while (!LineCharAvailable()) {
  }
  auto ch = static_cast<uint8_t>(Line.Lookahead);
  Line.Lookahead = -1;
  return ch;
}

const serial::ComBackend kPtyLine = {
    [](const std::string& text) { (void)!write(Line.Slave, text.data(), text.size()); },
    LineCharAvailable,
    LineReadChar,
    [] { return true; },
    [] { Line.Lookahead = -1; },
    [] {},
};

void OpenLine() {
  Line.Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (Line.Master < 0 || grantpt(Line.Master) != 0 || unlockpt(Line.Master) != 0) {
    std::perror("pseudo-terminal");
    std::exit(1);
  }
  Line.Slave = open(ptsname(Line.Master), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (Line.Slave < 0) {
    std::perror("pseudo-terminal slave");
    std::exit(1);
  }
  termios raw{};
  tcgetattr(Line.Slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(Line.Slave, TCSANOW, &raw);
  serial::SetComBackend(&kPtyLine);
  platform::SetCallerInputFd(Line.Slave);
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void TypeKey(char ch) { (void)!write(Line.Master, &ch, 1); }

// CPU used while the door waits `seconds` for a key that comes only at the end.
void MeasureIdle(const char* what, int seconds, bool pollKeyPressed) {
  std::thread caller([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    TypeKey('k');
  });
  double cpu0 = CpuSeconds();
  int64_t t0 = NowNs();
  if (pollKeyPressed)
    while (!door::DoorKeyPressed()) {
    }
  uint8_t key = door::DoorReadKey();
  double wall = static_cast<double>(NowNs() - t0) / 1e9;
  double cpu = CpuSeconds() - cpu0;
  caller.join();
  std::printf("%-34s wall %6.2f s  cpu %7.4f s  = %6.3f %% of a core  (key '%c')\n", what, wall, cpu,
              100.0 * cpu / wall, key);
}

// Delay from typing a key to the wait returning it, for keys typed at random moments
// while the door is already blocked waiting.
void MeasureLatency(const char* what, int keys, bool pollKeyPressed) {
  std::vector<std::atomic<int64_t>> typedAt(static_cast<size_t>(keys));
  std::thread caller([&] {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pauseMs(20, 60);
    for (int i = 0; i < keys; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(rng)));
      typedAt[static_cast<size_t>(i)].store(NowNs(), std::memory_order_release);
      TypeKey(static_cast<char>('a' + i % 26));
    }
  });
  std::vector<double> micros;
  for (int i = 0; i < keys; ++i) {
    if (pollKeyPressed)
      while (!door::DoorKeyPressed()) {
      }
    uint8_t key = door::DoorReadKey();
    int64_t got = NowNs();
    if (key != 'a' + i % 26) std::fprintf(stderr, "key %d arrived as %d\n", i, key);
    micros.push_back(static_cast<double>(got - typedAt[static_cast<size_t>(i)].load(std::memory_order_acquire)) / 1e3);
  }
  caller.join();
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))]; };
  std::printf("%-34s %d keys  median %7.1f us  p90 %7.1f us  p99 %7.1f us  max %7.1f us\n", what, keys, at(0.5),
              at(0.9), at(0.99), micros.back());
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  int keys = argc > 2 ? std::atoi(argv[2]) : 200;
  if (seconds < 1) seconds = 1;
  if (keys < 1) keys = 1;

  platform::ConsoleInit(platform::ConsoleMode::Headless);
  door::DoorInit();
  dropfile::Caller.LocalMode = false;
  OpenLine();
  door::SetTimeLeft(6000);

  std::printf("idle wait, caller line on a pseudo-terminal, headless console\n");
  MeasureIdle("DoorReadKey, no key", seconds, false);
  MeasureIdle("DoorKeyPressed loop, no key", seconds, true);
  // Close to the expiry the DoorKeyPressed blocks shrink so its time check stays on time.
  door::SetTimeLeft(seconds + 4);
  MeasureIdle("DoorKeyPressed loop, expiry near", seconds, true);
  door::SetTimeLeft(6000);
  MeasureLatency("DoorReadKey key latency", keys, false);
  MeasureLatency("DoorKeyPressed loop key latency", keys, true);
  return 0;
}
