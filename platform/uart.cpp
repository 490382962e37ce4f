#include "platform/uart.h"

#include <errno.h>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/largebuffer.h"
#include "platform/settings.h"
#include "platform/signals.h"

namespace platform {

PcState Pc;

namespace {

// Register offsets from a UART's base.
constexpr uint16_t kRegData = 0, kRegIer = 1, kRegIir = 2, kRegLcr = 3, kRegMcr = 4, kRegLsr = 5, kRegMsr = 6,
                   kRegScratch = 7;
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
constexpr uint8_t kLsrDataReady = 0x01, kLsrThrEmpty = 0x20, kLsrTxEmpty = 0x40;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
constexpr uint8_t kIirNone = 0x01, kIirReceived = 0x04;

// What the threads share with the main flow. Cpu is held while a handler runs and while
// the main flow has interrupts off; Bus guards the registers in Pc. Cpu is always taken
// before Bus. Never destroyed: a reader may still wait on it while the program ends.
struct Sync {
  std::mutex Cpu;
  std::mutex Bus;
  std::condition_variable_any Changed;  // registers changed (waited on with Bus)
  pthread_t Reader[4] = {};
  bool Running[4] = {};
  bool Stop[4] = {};
  int StopPipe[4][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  int WakeFd = -1;
  std::unique_lock<std::mutex> CliLock{Cpu, std::defer_lock};
};
Sync& g = *new Sync;

// The interrupt vectors, guarded by Bus as Pc is (nullptr: the BIOS's own handler, which
// acknowledges only). Apart from PcState: a node on a FOSSIL or telnet line never sets one,
// and inside the state their 2 KiB would spread the state such a node does use over one
// more page.
GORBLY_LARGE_BUFFER InterruptHandler g_vectors[256];

// Finds the modelled UART answering at this I/O address; -1 for none.
int ChipAt(uint16_t port, uint16_t& offset) {
  for (int i = 0; i < 4; ++i) {
    if (!Pc.Com[i].Present) continue;
    if (port >= kComPortBase[i] && port < kComPortBase[i] + 8) {
      offset = static_cast<uint16_t>(port - kComPortBase[i]);
      return i;
    }
  }
  return -1;
}

// The interrupt vector of chip i's IRQ line.
uint8_t Vector(int i) { return static_cast<uint8_t>(kPicVectorBase + kComPortIrq[i]); }

// The interrupt of chip i can reach the processor now (Bus held).
bool Deliverable(int i) {
  const UartChip& c = Pc.Com[i];
  uint8_t irqBit = static_cast<uint8_t>(1u << kComPortIrq[i]);
  return c.IrqRaised && (c.Mcr & kMcrOut2) && !(Pc.PicMask & irqBit) && !Pc.PicInService && !Pc.InterruptsOff;
}

// Makes the wake descriptor readable for the waits of the main flow.
void SignalWake() {
  if (g.WakeFd < 0) return;
  uint64_t one = 1;
  ssize_t n = write(g.WakeFd, &one, sizeof one);
  (void)n;
}

// The termios speed nearest to a speed in bit/s; actual gets that speed.
speed_t SpeedConstant(uint32_t speed, uint32_t& actual) {
  struct Rate {
    uint32_t Bps;
    speed_t Constant;
  };
  static const Rate rates[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},
                               {150, B150},     {200, B200},     {300, B300},     {600, B600},
                               {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
                               {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                               {115200, B115200}};
  const Rate* best = &rates[0];
  for (const Rate& r : rates) {
    uint32_t d = r.Bps > speed ? r.Bps - speed : speed - r.Bps;
    uint32_t bestD = best->Bps > speed ? best->Bps - speed : speed - best->Bps;
    if (d < bestD) best = &r;
  }
  actual = best->Bps;
  return best->Constant;
}

// Turns the divisor and the line control value into the device's termios settings: raw
// bytes, no flow control, modem lines read by the driver (CLOCAL), and DTR kept when the
// device is closed (no HUPCL), so a caller the door did not hang up stays connected.
void ApplyLine(UartChip& c) {
  if (c.Fd < 0) return;
  termios t{};
  if (tcgetattr(c.Fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL));
  t.c_cflag |= CLOCAL | CREAD;
  static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= sizes[c.Lcr & 0x03];
  if (c.Lcr & 0x04) t.c_cflag |= CSTOPB;
  if (c.Lcr & 0x08) {
    t.c_cflag |= PARENB;
    bool even = c.Lcr & 0x10;
    if (c.Lcr & 0x20) {
      // Stick parity: the bit is 1 (mark) when even is off, 0 (space) when on.
      t.c_cflag |= CMSPAR;
      if (!even) t.c_cflag |= PARODD;
    } else if (!even) {
      t.c_cflag |= PARODD;
    }
  }
  t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  uint16_t divisor = static_cast<uint16_t>(c.Dlm << 8 | c.Dll);
  if (divisor != 0) {
    speed_t constant = SpeedConstant(115200u / divisor, c.Speed);
    cfsetispeed(&t, constant);
    cfsetospeed(&t, constant);
  }
  c.LineCflag = static_cast<uint32_t>(t.c_cflag);
  tcsetattr(c.Fd, TCSANOW, &t);
}

// Raises or lowers DTR and RTS on the device; a pseudo-terminal has no modem lines.
void ApplyModemControl(UartChip& c, uint8_t old) {
  if (c.Fd < 0 || !c.IsTerminalLine) return;
  int raise = 0, lower = 0;
  for (auto [bit, line] : {std::pair<uint8_t, int>{kMcrDtr, TIOCM_DTR}, {kMcrRts, TIOCM_RTS}}) {
    if ((c.Mcr & bit) && !(old & bit)) raise |= line;
    if (!(c.Mcr & bit) && (old & bit)) lower |= line;
  }
  if (raise) ioctl(c.Fd, TIOCMBIS, &raise);
  if (lower) ioctl(c.Fd, TIOCMBIC, &lower);
}

// Moves a character into the receive register when it is free (Bus held).
void LoadReceiver(UartChip& c) {
  if (c.RxFull || c.PendingCount == 0) return;
  c.Rbr = c.Pending[c.PendingHead];
  c.PendingHead = static_cast<uint16_t>((c.PendingHead + 1) % sizeof c.Pending);
  --c.PendingCount;
  c.RxFull = true;
  if (c.Ier & 0x01) c.IrqRaised = true;
}

// Tries to hand the transmit holding register to the device (Bus held). A device that
// refuses for good (the line is gone) loses the character, as a dead line would.
void TryTransmit(UartChip& c) {
  if (!c.TxBusy) return;
  if (c.Fd < 0) {
    c.TxBusy = false;
    return;
  }
  ssize_t n = write(c.Fd, &c.Thr, 1);
  if (n == 1 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.TxBusy = false;
}

// The reader of chip i: takes what the device receives, puts it through the receive
// register and raises the port's interrupt, running the handler the vector points at.
void* ReaderMain(void* arg) {
  int i = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  std::unique_lock<std::mutex> bus(g.Bus);
  for (;;) {
    if (g.Stop[i]) break;
    UartChip& c = Pc.Com[i];
    LoadReceiver(c);
    if (Deliverable(i)) {
      bus.unlock();
      std::unique_lock<std::mutex> cpu(g.Cpu);
      bus.lock();
      if (g.Stop[i]) break;
      if (!Deliverable(i)) continue;
      c.IrqRaised = false;
      Pc.PicInService = true;
      ++Pc.Delivered;
      InterruptHandler handler = g_vectors[Vector(i)];
      bus.unlock();
      if (handler)
        handler();
      else
        PortOut(kPicCommandPort, kPicEoi);
      cpu.unlock();
      SignalWake();
      bus.lock();
      continue;
    }
    if (!c.RxFull && c.PendingCount == 0 && !c.PeerGone && c.Fd >= 0) {
      int fd = c.Fd;
      bus.unlock();
      pollfd p[2] = {{fd, POLLIN, 0}, {g.StopPipe[i][0], POLLIN, 0}};
      int r = poll(p, 2, -1);
      uint8_t chunk[sizeof c.Pending];
      ssize_t got = 0;
      bool gone = false;
      if (r > 0 && !(p[1].revents & POLLIN)) {
        if (p[0].revents & POLLIN) {
          got = read(fd, chunk, sizeof chunk);
          if (got < 0 && errno != EAGAIN && errno != EINTR) gone = true;
        } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
          gone = true;
        }
      }
      bus.lock();
      for (ssize_t k = 0; k < got; ++k) {
        c.Pending[(c.PendingHead + c.PendingCount) % sizeof c.Pending] = chunk[k];
        ++c.PendingCount;
      }
      if (gone) c.PeerGone = true;
      continue;
    }
    g.Changed.wait_for(bus, std::chrono::milliseconds(200));
  }
  return nullptr;
}

// Opens the device behind chip i on its first register access and starts its reader.
void OpenChip(int i) {
  UartChip& c = Pc.Com[i];
  if (c.Opened) return;
  c.Opened = true;
  c.Fd = open(c.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  c.OpenErrno = c.Fd < 0 ? errno : 0;
  if (c.Fd < 0) return;  // a port without a working device: no carrier, output vanishes
  c.IsTerminal = isatty(c.Fd);
  int bits = 0;
  c.IsTerminalLine = ioctl(c.Fd, TIOCMGET, &bits) == 0;
  if (c.IsTerminalLine) c.Mcr = static_cast<uint8_t>(((bits & TIOCM_DTR) ? kMcrDtr : 0) | ((bits & TIOCM_RTS) ? kMcrRts : 0));
  c.Lcr = 0x03;
  ApplyLine(c);
  if (g.WakeFd < 0) g.WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (pipe2(g.StopPipe[i], O_CLOEXEC) != 0) return;
  g.Stop[i] = false;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  g.Running[i] = pthread_create(&g.Reader[i], nullptr, ReaderMain, reinterpret_cast<void*>(static_cast<intptr_t>(i))) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The modem status register: DCD, DSR, CTS and RI from the device's modem lines; for a
// pseudo-terminal the carrier is "the other side is open". A hang-up signal from the
// system means the line is gone.
uint8_t ModemStatus(UartChip& c) {
  if (c.Fd < 0) return 0;
  uint8_t msr = 0;
  if (c.IsTerminalLine) {
    int bits = 0;
    if (ioctl(c.Fd, TIOCMGET, &bits) == 0) {
      if (bits & TIOCM_CTS) msr |= kMsrCts;
      if (bits & TIOCM_DSR) msr |= kMsrDsr;
      if (bits & TIOCM_RI) msr |= kMsrRi;
      if (bits & TIOCM_CAR) msr |= kMsrDcd;
    }
  } else {
    msr = kMsrCts | kMsrDsr;
    pollfd p{c.Fd, 0, 0};
    bool hungUp = c.PeerGone || (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)));
    if (!hungUp) msr |= kMsrDcd;
  }
  if (PendingTermination() == SIGHUP) msr = static_cast<uint8_t>(msr & ~kMsrDcd);
  return msr;
}

// Pauses for the time one character takes on the line at the programmed speed.
void CharacterTime(uint32_t speed) {
  long ns = 10L * 1000000000L / static_cast<long>(speed ? speed : 9600);
  timespec ts{ns / 1000000000L, ns % 1000000000L};
  nanosleep(&ts, nullptr);
}

// Whether the sysop asked for the standard devices: GORBLY_FOSSIL=none, or a drop file.
bool DefaultDevicesAsked() {
  return Pc.DefaultDevices || Settings.Fossil == "none";
}

}  // namespace

// Whether GORBLY_COMn is set to a device.
bool UartDeviceNamed(int port) {
  return !ComDeviceSetting(port).empty();
}

// GORBLY_COMn when set, else the port's standard device when asked for, else none.
std::string UartDevicePath(int port) {
  if (UartDeviceNamed(port)) return ComDeviceSetting(port);
  if (!DefaultDevicesAsked()) return "";
  return "/dev/ttyS" + std::to_string(port - 1);
}

// A port is present when its device exists as a character device.
void UartProbePorts() {
  std::lock_guard<std::mutex> bus(g.Bus);
  for (int i = 0; i < 4; ++i) {
    UartChip& c = Pc.Com[i];
    if (c.Opened) continue;
    c.Device = UartDevicePath(i + 1);
    struct stat st {};
    c.Present = !c.Device.empty() && stat(c.Device.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    Bios.ComBase[i] = c.Present ? kComPortBase[i] : 0;
  }
}

// The standard devices stand behind the ports without GORBLY_COMn from now on.
void UartAllowDefaultDevices() {
  Pc.DefaultDevices = true;
  UartProbePorts();
}

std::string UartPortProblem(int port) {
  const std::string com = "COM" + std::to_string(port);
  if (port < 1 || port > 4) return com + " is not a serial port (COM1 to COM4)";
  const UartChip& c = Pc.Com[port - 1];
  if (c.Device.empty())
    return "no device stands behind " + com + " (GORBLY_COM" + std::to_string(port) + " names none)";
  struct stat st {};
  if (stat(c.Device.c_str(), &st) != 0) return "the device " + c.Device + " of " + com + ": " + std::strerror(errno);
  if (!S_ISCHR(st.st_mode)) return "the device " + c.Device + " of " + com + " is not a character device";
  if (c.Opened && c.Fd < 0) return "the device " + c.Device + " of " + com + ": " + std::strerror(c.OpenErrno);
  if (c.Opened && !c.IsTerminal)
    return "the device " + c.Device + " of " + com + " is not a terminal (a serial line or a pseudo-terminal)";
  return "the device " + c.Device + " of " + com + " is not listed as a port";
}

// Opens the port's device now rather than at the first register access, to see what it is.
bool UartDeviceIsTerminal(int port) {
  if (port < 1 || port > 4 || !Pc.Com[port - 1].Present) return false;
  OpenChip(port - 1);
  return Pc.Com[port - 1].IsTerminal;
}

// Reads a register of the interrupt controller or of a UART.
uint8_t PortIn(uint16_t port) {
  uint16_t offset = 0;
  int i = ChipAt(port, offset);
  if (i >= 0) OpenChip(i);
  std::unique_lock<std::mutex> bus(g.Bus);
  if (port == kPicMaskPort) return Pc.PicMask;
  if (port == kPicCommandPort) return Pc.PicInService ? static_cast<uint8_t>(1u << 4) : 0;
  if (i < 0) return 0xFF;
  UartChip& c = Pc.Com[i];
  bool dlab = c.Lcr & kLcrDlab;
  switch (offset) {
    case kRegData: {
      if (dlab) return c.Dll;
      uint8_t v = c.Rbr;
      c.RxFull = false;
      g.Changed.notify_all();
      return v;
    }
    case kRegIer:
      return dlab ? c.Dlm : c.Ier;
    case kRegIir:
      return (c.RxFull && (c.Ier & 0x01)) ? kIirReceived : kIirNone;
    case kRegLcr:
      return c.Lcr;
    case kRegMcr:
      return c.Mcr;
    case kRegLsr: {
      TryTransmit(c);
      uint8_t lsr = c.RxFull ? kLsrDataReady : 0;
      if (!c.TxBusy) {
        c.BusySinceMs = 0;
        return static_cast<uint8_t>(lsr | kLsrThrEmpty | kLsrTxEmpty);
      }
      // The transmitter is still busy: the next status read comes one character time
      // later, as on a line that is sending, unless the line has stalled.
      int64_t now = MonotonicMillis();
      if (c.BusySinceMs == 0) c.BusySinceMs = now;
      bool stalled = now - c.BusySinceMs >= kUartTxStallMs;
      uint32_t speed = c.Speed;
      bus.unlock();
      if (!stalled) CharacterTime(speed);
      return lsr;
    }
    case kRegMsr:
      return ModemStatus(c);
    case kRegScratch:
      return c.Scratch;
    default:
      return 0xFF;
  }
}

// Writes a register of the interrupt controller or of a UART.
void PortOut(uint16_t port, uint8_t value) {
  uint16_t offset = 0;
  int i = ChipAt(port, offset);
  if (i >= 0) OpenChip(i);
  std::lock_guard<std::mutex> bus(g.Bus);
  if (port == kPicMaskPort) {
    Pc.PicMask = value;
    g.Changed.notify_all();
    return;
  }
  if (port == kPicCommandPort) {
    if (value == kPicEoi) Pc.PicInService = false;
    g.Changed.notify_all();
    return;
  }
  if (i < 0) return;
  UartChip& c = Pc.Com[i];
  bool dlab = c.Lcr & kLcrDlab;
  switch (offset) {
    case kRegData:
      if (dlab) {
        c.Dll = value;
      } else {
        c.Thr = value;
        c.TxBusy = true;
        TryTransmit(c);
      }
      break;
    case kRegIer:
      if (dlab) {
        c.Dlm = value;
      } else {
        bool wasOn = c.Ier & 0x01;
        c.Ier = value & 0x0F;
        if (!(c.Ier & 0x01)) c.IrqRaised = false;
        else if (!wasOn && c.RxFull) c.IrqRaised = true;
      }
      break;
    case kRegLcr:
      c.Lcr = value;
      if (!(value & kLcrDlab)) ApplyLine(c);
      break;
    case kRegMcr: {
      uint8_t old = c.Mcr;
      c.Mcr = value & 0x1F;
      ApplyModemControl(c, old);
      break;
    }
    case kRegScratch:
      c.Scratch = value;
      break;
    default:
      break;
  }
  g.Changed.notify_all();
}

// The handler an interrupt vector points at.
InterruptHandler GetIntVec(uint8_t vector) {
  std::lock_guard<std::mutex> bus(g.Bus);
  return g_vectors[vector];
}

// Points an interrupt vector at a handler.
void SetIntVec(uint8_t vector, InterruptHandler handler) {
  std::lock_guard<std::mutex> bus(g.Bus);
  g_vectors[vector] = handler;
  g.Changed.notify_all();
}

// CLI: waits for a running handler to finish, then keeps all handlers out.
void DisableInterrupts() {
  if (g.CliLock.owns_lock()) return;
  g.CliLock.lock();
  std::lock_guard<std::mutex> bus(g.Bus);
  Pc.InterruptsOff = true;
}

// STI: handlers may run again.
void EnableInterrupts() {
  if (!g.CliLock.owns_lock()) return;
  {
    std::lock_guard<std::mutex> bus(g.Bus);
    Pc.InterruptsOff = false;
    g.Changed.notify_all();
  }
  g.CliLock.unlock();
}

// The eventfd that delivered interrupts signal.
int InterruptWakeFd() {
  if (g.WakeFd < 0) g.WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return g.WakeFd;
}

// Empties the eventfd, so the next delivered interrupt makes it readable again.
void ClearInterruptWake() {
  if (g.WakeFd < 0) return;
  uint64_t count = 0;
  ssize_t n = read(g.WakeFd, &count, sizeof count);
  (void)n;
}

// How many interrupts the model has delivered since its last reset.
uint32_t InterruptsDelivered() {
  std::lock_guard<std::mutex> bus(g.Bus);
  return Pc.Delivered;
}

// Readers stopped, devices closed, every register as at boot.
void UartModelReset() {
  EnableInterrupts();
  for (int i = 0; i < 4; ++i) {
    if (g.Running[i]) {
      {
        std::lock_guard<std::mutex> bus(g.Bus);
        g.Stop[i] = true;
        g.Changed.notify_all();
      }
      char b = 1;
      ssize_t n = write(g.StopPipe[i][1], &b, 1);
      (void)n;
      pthread_join(g.Reader[i], nullptr);
      g.Running[i] = false;
    }
    for (int& fd : g.StopPipe[i]) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    if (Pc.Com[i].Fd >= 0) close(Pc.Com[i].Fd);
  }
  std::lock_guard<std::mutex> bus(g.Bus);
  Pc = PcState{};
  std::fill(std::begin(g_vectors), std::end(g_vectors), nullptr);
  ClearInterruptWake();
}

}  // namespace platform
