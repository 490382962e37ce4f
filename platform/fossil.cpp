#include "platform/fossil.h"

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/largebuffer.h"
#include "platform/lockwait.h"
#include "platform/runstate.h"
#include "platform/settings.h"
#include "platform/signals.h"

namespace platform {

FossilState Fossil;

namespace {

// The transmitter: a thread that sends what the transmit buffer holds, as a FOSSIL's
// transmit interrupt would. The Tx buffer, TxCount, TxWriting and TxFailed are touched only
// under Lock.
struct Transmitter {
  std::mutex Lock;
  std::condition_variable Changed;
  pthread_t Thread{};
  bool Running = false;
  bool Stop = false;
};
// Never destroyed: the thread may still wait on it while the program ends.
Transmitter& g_tx = *new Transmitter;
bool g_atexit_registered = false;

// The buffers of FossilState's counts: what lies beyond a count is never looked at, so they
// are never cleared. A waiting node has used the start of Stage (its screens) and a few bytes
// of Rx (its keys), and Tx not at all (no output had to wait): Stage first, so that the part
// of it a screen uses shares its pages with the program's other state or with Rx's start.
struct Buffers {
  uint8_t Stage[kFossilTxSize];
  uint8_t Rx[kFossilRxSize];
  uint8_t Tx[kFossilTxSize];
};
GORBLY_LARGE_BUFFER Buffers g_buf;

constexpr int kWaitSliceMs = 100;
// Purging reads at most this many chunks that are already there, so a caller who keeps
// sending cannot hold the purge forever.
constexpr int kPurgeChunks = 64;

// How long the output still waits for a caller once the program is ending; after an ending
// signal or a hang-up the host wants the door gone soon, and a caller who stopped reading
// must not hold it up.
constexpr int64_t kFinalFlushMs = 2000;
constexpr int64_t kUrgentFinalFlushMs = 300;
// When the output waits of an ending program give up (0: not ending yet).
int64_t g_finalFlushEndMs = 0;

// Between two slices of a wait for the caller to take output: the door acts on signals and
// the time limit right there (it may end the program; the lock is not held meanwhile).
// Once the program is ending, all its output waits together last at most kFinalFlushMs,
// so a caller who stopped reading cannot hold the end up; false when that time is over.
bool OutputWaitGoesOn(std::unique_lock<std::mutex>& lk) {
  if (Runtime.Ending) {
    const int64_t now = MonotonicMillis();
    if (g_finalFlushEndMs == 0) g_finalFlushEndMs = now + kFinalFlushMs;
    if (EndingUrgently()) g_finalFlushEndMs = std::min(g_finalFlushEndMs, now + kUrgentFinalFlushMs);
    return now < g_finalFlushEndMs;
  }
  lk.unlock();
  ServeWait();
  lk.lock();
  return true;
}

// Whether the descriptor is a socket (sent to with send(), which cannot raise SIGPIPE).
bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Reads prefix followed by a descriptor number ("fd:N", "telnet:N") into N; false for anything else.
bool ParseFdChannel(const char* text, const char* prefix, int& fd) {
  const size_t len = std::strlen(prefix);
  if (std::strncmp(text, prefix, len) != 0) return false;
  const char* digits = text + len;
  if (!*digits) return false;
  long value = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > 1000000) return false;
  }
  fd = static_cast<int>(value);
  return true;
}

// Marks a descriptor close-on-exec.
void KeepFromChildren(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags != -1) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Records the channel; one whose descriptors are not open is no channel at all.
void SetChannel(FossilChannel channel, int inFd, int outFd) {
  Fossil.Resolved = true;
  if (channel == FossilChannel::None || !IsOpenDescriptor(inFd) || !IsOpenDescriptor(outFd)) {
    Fossil.Channel = FossilChannel::None;
    return;
  }
  Fossil.Channel = channel;
  Fossil.InFd = inFd;
  Fossil.OutFd = outFd;
  // A program the sysop starts from the door (the shell) must not inherit the caller's
  // connection: one left running would hold the line open after the door has ended.
  if (channel != FossilChannel::Stdio) {
    KeepFromChildren(inFd);
    KeepFromChildren(outFd);
  }
  Fossil.InIsSocket = IsSocket(inFd);
  Fossil.OutIsSocket = IsSocket(outFd);
}

// Records the channel GORBLY_FOSSIL names; a descriptor that is not open is the sysop's
// mistake, kept to be reported when the caller's line is opened.
void SetNamedChannel(const std::string& setting, FossilChannel channel, int inFd, int outFd) {
  SetChannel(channel, inFd, outFd);
  if (Fossil.Channel != FossilChannel::None) return;
  if (channel == FossilChannel::Stdio)
    Fossil.SettingError = "GORBLY_FOSSIL=" + setting + ": standard input or output is not open";
  else
    Fossil.SettingError = "GORBLY_FOSSIL=" + setting + ": descriptor " + std::to_string(inFd) + " is not open";
}

// Chooses the channel from GORBLY_FOSSIL on first use.
void Resolve() {
  if (Fossil.Resolved) return;
  const std::string& setting = Settings.Fossil;
  if (setting.empty()) {
    SetChannel(FossilChannel::Stdio, STDIN_FILENO, STDOUT_FILENO);
    Fossil.Default = true;
    return;
  }
  int fd = -1;
  if (setting == "stdio") {
    SetNamedChannel(setting, FossilChannel::Stdio, STDIN_FILENO, STDOUT_FILENO);
  } else if (setting == "none") {
    SetChannel(FossilChannel::None, -1, -1);
  } else if (ParseFdChannel(setting.c_str(), "fd:", fd)) {
    SetNamedChannel(setting, FossilChannel::Descriptor, fd, fd);
  } else if (ParseFdChannel(setting.c_str(), "telnet:", fd)) {
    SetNamedChannel(setting, FossilChannel::Telnet, fd, fd);
  } else {
    SetChannel(FossilChannel::None, -1, -1);
    Fossil.SettingError = "GORBLY_FOSSIL=" + setting + " is not a caller's line (stdio, fd:N, telnet:N or none)";
  }
}

// Puts a terminal into raw mode (no echo, no line editing, no signals from keys, no output
// translation) and remembers how it was.
void MakeRaw(int fd, termios& saved, bool& raw) {
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return;
  termios t = saved;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) == 0) {
    raw = true;
    RestoreTerminalOnCrash(fd, saved);
  }
}

// Gives the terminal modes back, in the reverse order of MakeRaw (both may be one terminal).
void RestoreModes() {
  if (Fossil.OutRaw) {
    tcsetattr(Fossil.OutFd, TCSANOW, &Fossil.OutSaved);
    ForgetTerminalOnCrash(Fossil.OutFd);
  }
  if (Fossil.InRaw) {
    tcsetattr(Fossil.InFd, TCSANOW, &Fossil.InSaved);
    ForgetTerminalOnCrash(Fossil.InFd);
  }
  Fossil.OutRaw = Fossil.InRaw = false;
}

// Runs when the process ends: the caller's terminal gets its modes back.
void AtExit() { RestoreModes(); }

// Sends all n bytes; false when the caller is gone or stopped taking output.
bool SendAll(const uint8_t* data, size_t n) {
  int64_t lastProgress = MonotonicMillis();
  while (n > 0) {
    {
      std::lock_guard<std::mutex> lk(g_tx.Lock);
      if (g_tx.Stop) return false;
    }
    pollfd p{Fossil.OutFd, POLLOUT, 0};
    int r = poll(&p, 1, kWaitSliceMs);
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return false;
    if (r > 0 && (p.revents & POLLOUT)) {
      ssize_t sent = Fossil.OutIsSocket ? send(Fossil.OutFd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT)
                                        : write(Fossil.OutFd, data, n);
      if (sent > 0) {
        data += sent;
        n -= static_cast<size_t>(sent);
        lastProgress = MonotonicMillis();
        continue;
      }
      if (sent < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    } else if (r > 0 && (p.revents & POLLHUP)) {
      return false;
    }
    if (MonotonicMillis() - lastProgress >= kFossilStallMs) return false;
  }
  return true;
}

// The transmitter thread: takes what waits in Tx and sends it. It runs with every signal
// blocked, so a write to a closed pipe gives EPIPE here instead of SIGPIPE, and hang-up
// and termination signals reach the main flow.
void* TransmitterMain(void*) {
  // On the thread's own stack: a node that never needs the thread never has its pages.
  uint8_t batch[kFossilTxSize];
  std::unique_lock<std::mutex> lk(g_tx.Lock);
  for (;;) {
    g_tx.Changed.wait(lk, [] { return g_tx.Stop || Fossil.TxCount > 0; });
    if (g_tx.Stop) break;
    size_t n = Fossil.TxCount;
    std::memcpy(batch, g_buf.Tx, n);
    Fossil.TxCount = 0;
    Fossil.TxWriting = true;
    g_tx.Changed.notify_all();
    lk.unlock();
    bool ok = SendAll(batch, n);
    lk.lock();
    Fossil.TxWriting = false;
    if (!ok) {
      Fossil.TxFailed = true;
      Fossil.TxCount = 0;
    }
    g_tx.Changed.notify_all();
  }
  return nullptr;
}

// Starts the transmitter thread with every signal blocked in it.
void StartTransmitter() {
  if (g_tx.Running) return;
  g_tx.Stop = false;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  g_tx.Running = pthread_create(&g_tx.Thread, nullptr, TransmitterMain, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Stops the transmitter thread and waits for it; what it still held is dropped.
void StopTransmitter() {
  if (!g_tx.Running) return;
  {
    std::lock_guard<std::mutex> lk(g_tx.Lock);
    g_tx.Stop = true;
  }
  g_tx.Changed.notify_all();
  pthread_join(g_tx.Thread, nullptr);
  g_tx.Running = false;
  g_tx.Stop = false;
}

// Sends what a screen's writes leave on a TCP connection at once: without it the kernel
// holds each small send back until the last one is acknowledged. Other sockets refuse it.
void NoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The caller's terminal opened once more, without blocking, for the writes of the program's
// own flow: the flag would be shared with the host (and the transmitter) on the descriptor
// handed over, so that one is left as it is. -1 where it cannot be opened again (a terminal
// in exclusive use) and for anything but a terminal: a pipe whose reader has gone would
// raise SIGPIPE in this flow.
int OpenWriteNow(int fd) {
  if (!isatty(fd)) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  struct stat handed {}, opened {};
  const int now = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (now < 0) return -1;
  // Only the very same terminal will do.
  if (fstat(fd, &handed) != 0 || fstat(now, &opened) != 0 || handed.st_dev != opened.st_dev ||
      handed.st_ino != opened.st_ino || handed.st_rdev != opened.st_rdev) {
    close(now);
    return -1;
  }
  return now;
}

// Function 04h on a real port: the channel goes into use.
void Activate() {
  if (Fossil.Active) return;
  Fossil.Active = true;
  if (Fossil.OutIsSocket) NoDelay(Fossil.OutFd);
  else Fossil.OutNowFd = OpenWriteNow(Fossil.OutFd);
  MakeRaw(Fossil.InFd, Fossil.InSaved, Fossil.InRaw);
  if (Fossil.OutFd != Fossil.InFd) MakeRaw(Fossil.OutFd, Fossil.OutSaved, Fossil.OutRaw);
  if (!g_atexit_registered) {
    std::atexit(AtExit);
    g_atexit_registered = true;
  }
  SetCallerInputFd(Fossil.InFd);
  SetBeforeWaitHook(FossilPushOutput);
  Fossil.InputFdRegistered = true;
  // The transmitter starts with the first output the line cannot take at once: most nodes
  // never need it, and a thread costs each node its stack.
}

// Whether the transmitter found the caller gone.
bool TxFailed() {
  std::lock_guard<std::mutex> lk(g_tx.Lock);
  return Fossil.TxFailed;
}

// Takes what the channel has now into the receive buffer, without waiting, and notices a
// peer that has gone (after the characters it sent before going). Keys still buffered are
// taken first: the channel is looked at only once they are used up, so a burst of keys
// costs its reads, not a look at the channel for each key.
void PumpInput() {
  if (Fossil.RxCount > 0) return;
  // The wait's own poll has just found nothing: anything that arrives since ends the next
  // block at once, so the checks after the block need no look of their own.
  if (Fossil.InputFdRegistered && IdleCallerKnownEmpty()) return;
  Fossil.RxHead = 0;
  // A socket used both ways is read without a poll first: an empty one answers at once,
  // and a hang-up shows as the end of file or an error of the read itself.
  const bool readOnly = Fossil.InIsSocket && Fossil.OutFd == Fossil.InFd;
  for (int round = 0; round < 4; ++round) {
    if (Fossil.CarrierLost || Fossil.Dropped || Fossil.Channel == FossilChannel::None) return;
    if (!readOnly) {
      pollfd p[2] = {{Fossil.InFd, POLLIN, 0}, {Fossil.OutFd, 0, 0}};
      nfds_t n = Fossil.OutFd != Fossil.InFd ? 2 : 1;
      if (poll(p, n, 0) <= 0) {
        if (round > 0 && Fossil.InputFdRegistered) IdleCallerDrained();  // as an empty read, below
        return;
      }
      if ((p[0].revents & POLLNVAL) || (n == 2 && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)))) {
        Fossil.CarrierLost = true;
        return;
      }
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
    }
    if (Fossil.RxCount == kFossilRxSize) return;  // full: the rest waits in the channel
    const size_t room = kFossilRxSize - Fossil.RxCount;
    uint8_t* tail = g_buf.Rx + Fossil.RxCount;
    // Taken by the first read after the wait, whatever that read finds.
    const bool afterOpenWake = Fossil.InputFdRegistered && IdleTakeCallerWokeOpen();
    ssize_t got = Fossil.InIsSocket ? recv(Fossil.InFd, tail, room, MSG_DONTWAIT) : read(Fossil.InFd, tail, room);
    if (got > 0) {
      size_t kept = static_cast<size_t>(got);
      // Telnet commands and negotiations never reach the receive buffer as characters.
      if (Fossil.Channel == FossilChannel::Telnet) kept = TelnetReceive(Fossil.Telnet, tail, kept);
      Fossil.RxCount += kept;
      if (kept > 0) ++Fossil.Reads;
      // Right after a wait found the channel ready and not hung up, a read that left room
      // took all there was: it answers as the empty read after it would, so a key costs
      // one read before its echo.
      if (afterOpenWake && static_cast<size_t>(got) < room) {
        IdleCallerDrained();
        return;
      }
      continue;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      // End of file, a reset connection, a terminal whose other side closed.
      Fossil.CarrierLost = true;
    } else if (round > 0 && errno != EINTR && Fossil.InputFdRegistered) {
      // Keys taken and the channel read empty after them, still connected: the checks up to
      // the next wait need no read of their own (the wait's poll sees whatever comes
      // meanwhile), so a key's echo goes out without empty reads before it.
      IdleCallerDrained();
    }
    return;
  }
}

// The caller is still connected, given whether the transmitter found the caller gone: no
// end of file, error, hang-up, dropped DTR or SIGHUP.
bool CarrierGiven(bool txFailed) {
  return Fossil.Channel != FossilChannel::None && !Fossil.CarrierLost && !Fossil.Dropped && !txFailed &&
         PendingTermination() != SIGHUP;
}

bool Carrier() { return CarrierGiven(TxFailed()); }

// AH line status and AL modem status, as functions 00h and 03h return them. The input
// checks of the key loops ask for it with every key: the transmitter's lock is taken once.
uint16_t Status() {
  PumpInput();
  uint8_t ah = 0;
  if (Fossil.RxCount > 0) ah |= kFossilRxReady;
  bool txFailed;
  {
    std::lock_guard<std::mutex> lk(g_tx.Lock);
    if (Fossil.TxCount < kFossilTxSize) ah |= kFossilTxRoom;
    if (Fossil.TxCount == 0 && !Fossil.TxWriting && Fossil.StageCount == 0) ah |= kFossilTxEmpty;
    txFailed = Fossil.TxFailed;
  }
  uint8_t al = kFossilAlways;
  if (CarrierGiven(txFailed)) al |= kFossilCarrier;
  return RegPair(ah, al);
}

// Function 01h: queues one character; a full queue goes to the transmitter first, which
// waits while its buffer is full. Nothing is queued for a caller who has gone. On a telnet
// connection FFh goes out doubled, both bytes queued together so the pair is never split.
[[gnu::noinline]] void SendWithWait(uint8_t ch) {
  if (!Fossil.Active || Fossil.Dropped || Fossil.CarrierLost) return;
  const size_t need = Fossil.Channel == FossilChannel::Telnet ? TelnetWireSize(ch) : 1;
  if (Fossil.StageCount + need > kFossilTxSize) FossilPushOutput();
  if (Fossil.StageCount + need > kFossilTxSize) return;
  for (size_t i = 0; i < need; ++i) g_buf.Stage[Fossil.StageCount++] = ch;
}

// Largest piece sent to a channel that is not a socket from the calling flow without a
// descriptor of its own that does not block: with POLLOUT set, a write this small to a pipe
// or terminal finds room and never blocks.
constexpr size_t kDirectWriteMax = 512;

// Sends what it can of n bytes without waiting, from the calling flow; the count sent.
size_t SendNow(const uint8_t* data, size_t n) {
  ssize_t sent = -1;
  if (Fossil.OutIsSocket) {
    sent = send(Fossil.OutFd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  } else if (Fossil.OutNowFd >= 0) {
    sent = write(Fossil.OutNowFd, data, n);
  } else if (n <= kDirectWriteMax) {
    pollfd p{Fossil.OutFd, POLLOUT, 0};
    if (poll(&p, 1, 0) == 1 && p.revents == POLLOUT) sent = write(Fossil.OutFd, data, n);
  }
  // A failure is left to the transmitter, which tells a full line from a caller gone.
  return sent > 0 ? static_cast<size_t>(sent) : 0;
}

// Function 02h: waits for a character; 0 once the caller is gone and nothing is left.
// What the keys of a burst made the program send (their echoes, a bell) waits until the
// burst has been taken in, and then goes out in one write before the channel is read again.
uint8_t ReceiveWithWait() {
  for (;;) {
    if (Fossil.RxCount > 0) {
      uint8_t ch = g_buf.Rx[Fossil.RxHead++];
      --Fossil.RxCount;
      return ch;
    }
    FossilPushOutput();
    PumpInput();
    if (Fossil.RxCount > 0) continue;
    if (!Carrier()) return 0;
    pollfd p{Fossil.InFd, POLLIN, 0};
    poll(&p, 1, kWaitSliceMs);
  }
}

// Function 08h: waits until the transmitter has sent everything, or the caller is gone.
void FlushOutput() {
  if (!Fossil.Active) return;
  FossilPushOutput();
  std::unique_lock<std::mutex> lk(g_tx.Lock);
  while ((Fossil.TxCount > 0 || Fossil.TxWriting) && !Fossil.TxFailed && !Fossil.Dropped &&
         PendingTermination() != SIGHUP && OutputWaitGoesOn(lk))
    g_tx.Changed.wait_for(lk, std::chrono::milliseconds(kWaitSliceMs));
}

// Function 0Ah: drops what was received, including what the channel holds right now.
void PurgeInput() {
  Fossil.RxHead = 0;
  Fossil.RxCount = 0;
  for (int i = 0; i < kPurgeChunks; ++i) {
    PumpInput();
    if (Fossil.RxCount == 0) break;
    Fossil.RxHead = 0;
    Fossil.RxCount = 0;
  }
}

// Function 06h with AL 0: the line drops. A socket is shut down, which is how a Linux BBS
// sees its caller hung up; any other channel is no longer used.
void LowerDtr() {
  if (Fossil.Dropped || Fossil.Channel == FossilChannel::None) return;
  Fossil.Dropped = true;
  Fossil.StageCount = 0;
  {
    std::lock_guard<std::mutex> lk(g_tx.Lock);
    Fossil.TxCount = 0;
  }
  g_tx.Changed.notify_all();
  if (Fossil.InIsSocket) shutdown(Fossil.InFd, SHUT_RDWR);
  if (Fossil.OutIsSocket && Fossil.OutFd != Fossil.InFd) shutdown(Fossil.OutFd, SHUT_RDWR);
}

// Every function but 01h, a character sent, which FossilInterrupt serves itself: kept out
// of line, so the call made for every character of a screen stays short.
[[gnu::noinline]] void OtherFunction(Int14Regs& regs) {
  const uint8_t function = RegHigh(regs.AX);
  const uint8_t al = RegLow(regs.AX);
  switch (function) {
    case 0x00:
      Fossil.LineParams = al;
      regs.AX = Status();
      break;
    case 0x02:
      regs.AX = ReceiveWithWait();
      break;
    case 0x03:
      regs.AX = Status();
      break;
    case 0x04:
      if (Fossil.Channel == FossilChannel::None) {
        regs.AX = 0;
        break;
      }
      if (regs.DX != kFossilNoPort) Activate();
      regs.AX = kFossilSignature;
      regs.BX = 0x051B;  // revision 5, highest function 1Bh
      break;
    case 0x06:
      if (al == 0) LowerDtr();
      break;
    case 0x08:
      FlushOutput();
      break;
    case 0x0A:
      PurgeInput();
      break;
    default:
      break;
  }
}

// Function 18h: up to count received characters into the caller's buffer, without waiting.
// A flood of keys is taken in a block at a time instead of a status call and a read a key.
uint16_t ReadBlock(uint8_t* data, uint16_t count) {
  if (data == nullptr) return 0;
  PumpInput();
  const auto n = static_cast<uint16_t>(std::min<size_t>(count, Fossil.RxCount));
  std::memcpy(data, g_buf.Rx + Fossil.RxHead, n);
  Fossil.RxHead += n;
  Fossil.RxCount -= n;
  return n;
}

// Function 19h: as many of the bytes as the queue has room for, without waiting; a telnet
// line takes none, so each of its bytes goes through function 01h and its escaping.
uint16_t WriteBlock(const uint8_t* data, uint16_t count) {
  if (!Fossil.Active || Fossil.Dropped || Fossil.CarrierLost || Fossil.Channel == FossilChannel::Telnet ||
      data == nullptr)
    return 0;
  const auto n = static_cast<uint16_t>(std::min<size_t>(count, kFossilTxSize - Fossil.StageCount));
  std::memcpy(g_buf.Stage + Fossil.StageCount, data, n);
  Fossil.StageCount += n;
  return n;
}

}  // namespace

// Serves one call as interrupt 14h would.
void FossilInterrupt(Int14Regs& regs) {
  if (!Fossil.Resolved) Resolve();
  const uint8_t al = RegLow(regs.AX);
  if (RegHigh(regs.AX) == 0x01) {
    // Most characters of a screen: one byte on the wire, and room for it in the queue.
    if (Fossil.Active && !Fossil.Dropped && !Fossil.CarrierLost && Fossil.Channel != FossilChannel::Telnet &&
        Fossil.StageCount < kFossilTxSize)
      g_buf.Stage[Fossil.StageCount++] = al;
    else
      SendWithWait(al);
    // The line status in AH is what the queue shows; the channel is not polled for it.
    regs.AX = RegPair(static_cast<uint8_t>(kFossilTxRoom | (Fossil.RxCount > 0 ? kFossilRxReady : 0)), al);
    return;
  }
  if (RegHigh(regs.AX) == 0x19) {
    regs.AX = WriteBlock(regs.ESDI, regs.CX);
    return;
  }
  if (RegHigh(regs.AX) == 0x18) {
    regs.AX = ReadBlock(regs.ESDIInto, regs.CX);
    return;
  }
  OtherFunction(regs);
}

void FossilPushOutput() {
  if (Fossil.StageCount == 0) return;
  if (!Fossil.Active || Fossil.Dropped || Fossil.CarrierLost) {
    Fossil.StageCount = 0;
    return;
  }
  const uint8_t* data = g_buf.Stage;
  size_t n = Fossil.StageCount;
  Fossil.StageCount = 0;
  std::unique_lock<std::mutex> lk(g_tx.Lock);
  if (Fossil.TxCount == 0 && !Fossil.TxWriting && !Fossil.TxFailed) {
    // Nothing waits before these bytes (a key's echo, the end of a screen): sent from here,
    // with the transmitter kept off the line meanwhile.
    Fossil.TxWriting = true;
    lk.unlock();
    const size_t sent = SendNow(data, n);
    data += sent;
    n -= sent;
    lk.lock();
    Fossil.TxWriting = false;
  }
  while (n > 0 && Fossil.TxCount + n > kFossilTxSize && !Fossil.TxFailed && PendingTermination() != SIGHUP &&
         OutputWaitGoesOn(lk))
    g_tx.Changed.wait_for(lk, std::chrono::milliseconds(kWaitSliceMs));
  const bool queued = n > 0 && !Fossil.TxFailed && Fossil.TxCount + n <= kFossilTxSize;
  if (queued) {
    std::memcpy(g_buf.Tx + Fossil.TxCount, data, n);
    Fossil.TxCount += n;
  }
  lk.unlock();
  if (queued) StartTransmitter();
  // Woken after the lock is given back, so it does not wake only to wait for the lock;
  // and only when it has something to send.
  if (queued) g_tx.Changed.notify_all();
}

// The channel's input side, when there is a caller on it.
int FossilWatchFd() { return Fossil.Active && !Fossil.Dropped ? Fossil.InFd : -1; }

// Serves the given channel from now on.
void FossilServe(FossilChannel channel, int fd) {
  FossilReset();
  if (channel == FossilChannel::Stdio)
    SetChannel(channel, STDIN_FILENO, STDOUT_FILENO);
  else
    SetChannel(channel, fd, fd);
}

// What is wrong with GORBLY_FOSSIL, empty when nothing is.
std::string FossilSettingError() {
  Resolve();
  return Fossil.SettingError;
}

// Whether the channel is still the one taken for an unset GORBLY_FOSSIL.
bool FossilIsDefault() {
  Resolve();
  return Fossil.Default;
}

// Whether the descriptor is open here (a handle a drop file names may not be).
bool IsOpenDescriptor(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// Whether the descriptor is an open socket, as a telnet connection handed over must be.
bool IsOpenSocket(int fd) { return IsOpenDescriptor(fd) && IsSocket(fd); }

// True when the caller's channel is the same terminal as standard input or output.
bool FossilUsesConsoleTerminal() {
  Resolve();
  if (Fossil.Channel == FossilChannel::None || Fossil.Default) return false;
  struct stat channel {};
  for (int fd : {Fossil.InFd, Fossil.OutFd}) {
    if (!isatty(fd) || fstat(fd, &channel) != 0) continue;
    for (int console : {STDIN_FILENO, STDOUT_FILENO}) {
      struct stat st {};
      if (isatty(console) && fstat(console, &st) == 0 && st.st_rdev == channel.st_rdev) return true;
    }
  }
  return false;
}

// Back to a FOSSIL whose channel is not chosen yet.
void FossilReset() {
  StopTransmitter();
  if (Fossil.OutNowFd >= 0) close(Fossil.OutNowFd);
  RestoreModes();
  if (Fossil.InputFdRegistered) {
    SetCallerInputFd(-1);
    SetBeforeWaitHook(nullptr);
  }
  Fossil = FossilState{};
}

}  // namespace platform
