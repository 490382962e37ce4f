#include "platform/console_tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/bios.h"
#include "platform/boundedwrite.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/settings.h"
// Last: <term.h> defines every capability name (lines, columns, bell, ...) as a macro.
#include <term.h>

namespace platform::tty {

FoundModes Found;

namespace {
std::unique_ptr<TtyState> g_tty;
}  // namespace

TtyState& Tty() {
  if (!g_tty) [[unlikely]] g_tty = std::make_unique<TtyState>();
  return *g_tty;
}

namespace {
std::string g_notDrawable;  // see WhyNotDrawable
}  // namespace

const std::string& WhyNotDrawable() { return g_notDrawable; }

namespace {

constexpr int kCrashSignals[kCrashSignalCount] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Decoded keys waiting for room beyond which no more bytes are read from the terminal,
// so a flood of input stays in the kernel instead of growing without bound.
constexpr size_t kMaxPendingKeys = 64;
constexpr uint8_t kEsc = 0x1B;

// PC colour number (blue 1, green 2, red 4) to ANSI colour number.
constexpr char kAnsiColorMap[] = "04261537";

// Stack for the crash handlers, so a stack overflow can still give the terminal back. Taken
// at the first open and kept: the signal stack may still be set when the terminal is let go.
constexpr size_t kCrashStackSize = 64 * 1024;
std::unique_ptr<char[]> g_crashStack;

// ---- output ---------------------------------------------------------------

// Removes terminfo padding ($<5>, $<2*/>) from a capability: nothing here pads with delays.
std::string StripPadding(const char* s) {
  std::string r;
  for (size_t i = 0; s[i];) {
    if (s[i] == '$' && s[i + 1] == '<') {
      size_t j = i + 2;
      while (s[j] && (std::strchr("0123456789.*/", s[j]) != nullptr)) ++j;
      if (s[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    r += s[i++];
  }
  return r;
}

// A string capability of the current terminfo entry, "" when the terminal lacks it.
std::string StringCap(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return std::string();
  return StripPadding(s);
}

// A parameterised capability filled in.
std::string Param(const std::string& cap, int a) {
  if (cap.empty()) return std::string();
  char* s = tiparm(cap.c_str(), a);
  return s ? StripPadding(s) : std::string();
}

// A capability with two parameters (row and column for cup) filled in.
std::string Param(const std::string& cap, int a, int b) {
  if (cap.empty()) return std::string();
  char* s = tiparm(cap.c_str(), a, b);
  return s ? StripPadding(s) : std::string();
}

// Writes to the terminal within the time left of ms, through its own non-blocking descriptor
// (or the shared one made non-blocking just for the write); returns how many bytes went out.
size_t WriteSome(const char* data, size_t len, int ms) {
  if (Tty().Gone || Tty().WriteFd < 0) return 0;
  int oldFlags = -1;
  if (!Tty().OwnWriteFd) {
    oldFlags = fcntl(Tty().WriteFd, F_GETFL);
    if (oldFlags >= 0 && !(oldFlags & O_NONBLOCK)) fcntl(Tty().WriteFd, F_SETFL, oldFlags | O_NONBLOCK);
  }
  int error = 0;
  const size_t sent = WriteWithin(Tty().WriteFd, data, len, ms, error);
  if (oldFlags >= 0 && !(oldFlags & O_NONBLOCK)) fcntl(Tty().WriteFd, F_SETFL, oldFlags);
  if (error != 0) MarkGone(strerror(error));
  return sent;
}

// Sends what is left of a frame the terminal did not take; true once nothing is left.
bool DrainBacklog(int ms) {
  if (Tty().Backlog.empty()) return true;
  const size_t sent = WriteSome(Tty().Backlog.data(), Tty().Backlog.size(), ms);
  Tty().Backlog.erase(0, sent);
  return Tty().Backlog.empty();
}

// Sends the output built for this render; what the terminal does not take in time waits in
// the backlog, and the screen is drawn whole after it.
void Flush() {
  if (!Tty().Out.empty()) {
    const size_t sent = WriteSome(Tty().Out.data(), Tty().Out.size(), kFrameDeadlineMs);
    if (sent < Tty().Out.size()) {
      Tty().Backlog.assign(Tty().Out, sent, std::string::npos);
      Tty().FullRedraw = true;
    }
  }
  Tty().Out.clear();
}

// Puts the terminal cursor at a 0-based cell unless it is known to be there already.
void MoveTo(int x, int y) {
  if (Tty().TermX == x && Tty().TermY == y) return;
  Tty().Out += Param(Tty().Cup, y, x);
  Tty().TermX = x;
  Tty().TermY = y;
}

// Brings the terminal to a PC attribute: reset, then only what the attribute needs.
void SetAttr(uint8_t attr) {
  if (attr == Tty().LastAttr) return;
  Tty().LastAttr = attr;
  if (Tty().Sgr0.empty()) return;  // no way to switch anything off again, so nothing is switched on
  Tty().Out += Tty().Sgr0;
  int fg = attr & 7;
  int bg = (attr >> 4) & 7;
  bool bright = (attr & 0x08) != 0;
  bool wide = Tty().Colours >= 16;
  if (bright && !wide) Tty().Out += Tty().Bold;
  if (!Tty().SetFg.empty() && Tty().Colours >= 8) {
    int f = Tty().AnsiColours ? kAnsiColorMap[fg] - '0' : fg;
    int b = Tty().AnsiColours ? kAnsiColorMap[bg] - '0' : bg;
    if (bright && wide) f += 8;
    Tty().Out += Param(Tty().SetFg, f);
    Tty().Out += Param(Tty().SetBg, b);
  }
  if (attr & 0x80) Tty().Out += Tty().Blink;
}

// Takes the terminal size from the kernel; keeps the last known size when it has none.
void ReadWindowSize() {
  winsize ws{};
  if (ioctl(Tty().OutFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    Tty().TermCols = ws.ws_col;
    Tty().TermRows = ws.ws_row;
  }
}

// The full-redraw clear: default colours first, so the cleared area is not painted.
void ClearTerminal() {
  if (!Tty().Sgr0.empty()) Tty().Out += Tty().Sgr0;
  Tty().LastAttr = -1;
  if (!Tty().Clear.empty()) {
    Tty().Out += Tty().Clear;
    Tty().TermX = 0;
    Tty().TermY = 0;
  } else if (!Tty().ClrEos.empty()) {
    Tty().TermX = Tty().TermY = -1;
    MoveTo(0, 0);
    Tty().Out += Tty().ClrEos;
  }
}

// Closes the renderer's own descriptor for the terminal.
void CloseWriteFd() {
  if (Tty().OwnWriteFd && Tty().WriteFd >= 0) close(Tty().WriteFd);
  Tty().WriteFd = -1;
  Tty().OwnWriteFd = false;
  Tty().Backlog.clear();
}

// ---- signals --------------------------------------------------------------

void OnWinch(int) { Tty().Resized = 1; }

// Gives the terminal back with async-signal-safe calls only, then dies of the signal.
void OnCrash(int sig) {
  if (Tty().IsOpen) {
    const char* p = Tty().CrashBytes;
    size_t left = Tty().CrashLen;
    // Only through the terminal's own non-blocking descriptor: a stalled terminal must not
    // keep a crashing program from dying.
    if (!Tty().OwnWriteFd || !Tty().Backlog.empty()) left = 0;
    while (left > 0) {
      ssize_t n = write(Tty().WriteFd, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    tcsetattr(Tty().InFd, TCSANOW, &Tty().Saved);
  }
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);  // blocked while this handler runs; delivered with the default action on return
}

// Adds bytes to what the crash handler writes, when they fit.
void AppendCrashBytes(const std::string& s) {
  if (Tty().CrashLen + s.size() > sizeof(Tty().CrashBytes)) return;
  std::memcpy(Tty().CrashBytes + Tty().CrashLen, s.data(), s.size());
  Tty().CrashLen += s.size();
}

// Prepares the crash restore and hooks the crash signals and SIGWINCH.
void InstallHandlers() {
  Tty().CrashLen = 0;
  AppendCrashBytes(Tty().Sgr0);
  AppendCrashBytes(Tty().Cnorm);
  AppendCrashBytes("\r\n");

  stack_t current{};
  Tty().OwnAltStack = false;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    if (!g_crashStack) g_crashStack = std::make_unique_for_overwrite<char[]>(kCrashStackSize);
    stack_t ours{};
    ours.ss_sp = g_crashStack.get();
    ours.ss_size = kCrashStackSize;
    Tty().OwnAltStack = sigaltstack(&ours, nullptr) == 0;
  }

  struct sigaction sa{};
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &sa, &Tty().OldCrash[i]);

  struct sigaction winch{};
  winch.sa_handler = OnWinch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &Tty().OldWinch);
}

// Puts back the signal handlers and the signal stack found at Open.
void RemoveHandlers() {
  for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &Tty().OldCrash[i], nullptr);
  sigaction(SIGWINCH, &Tty().OldWinch, nullptr);
  if (Tty().OwnAltStack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    Tty().OwnAltStack = false;
  }
}

// ---- keys -----------------------------------------------------------------

// Moves queued keystrokes into the BIOS buffer while it has room.
void FlushPending() {
  while (!Tty().Pending.empty()) {
    uint16_t key = Tty().Pending.front();
    if (!BiosKbdPush(static_cast<uint8_t>(key & 0xFF), static_cast<uint8_t>(key >> 8))) return;
    Tty().Pending.pop_front();
  }
}

// Takes the key strings of the terminfo entry that stand for PC extended keys.
void LoadKeyStrings() {
  struct Name {
    char Cap[6];  // in the table, not pointed to, so the table needs no relocating
    PcScan ScanCode;
  };
  static const Name kNames[] = {
      {"kf1", PcScan::F1},     {"kf2", PcScan::F2},     {"kf3", PcScan::F3},      {"kf4", PcScan::F4},
      {"kf5", PcScan::F5},     {"kf6", PcScan::F6},     {"kf7", PcScan::F7},      {"kf8", PcScan::F8},
      {"kf9", PcScan::F9},     {"kf10", PcScan::F10},   {"kf11", PcScan::F11},    {"kf12", PcScan::F12},
      {"kcuu1", PcScan::Up},   {"kcud1", PcScan::Down}, {"kcub1", PcScan::Left},  {"kcuf1", PcScan::Right},
      {"khome", PcScan::Home}, {"kend", PcScan::End},   {"kich1", PcScan::Ins},   {"kdch1", PcScan::Del},
      {"kpp", PcScan::PgUp},   {"knp", PcScan::PgDn},   {"kcbt", PcScan::BackTab},
  };
  Tty().Keys = ConsoleKeyDecoder{};
  for (const Name& n : kNames) {
    std::string s = StringCap(n.Cap);
    // Only escape sequences: a key string that is a plain byte (kdch1 = DEL) stays that byte.
    if (s.size() < 2 || static_cast<uint8_t>(s[0]) != kEsc) continue;
    ConsoleKeysAddKnown(Tty().Keys, s, n.ScanCode);
  }
}

// Reads the capabilities of the entry setupterm loaded; false without cursor addressing.
bool LoadCapabilities() {
  Tty().Cup = StringCap("cup");
  if (Tty().Cup.empty()) return false;
  Tty().Clear = StringCap("clear");
  Tty().ClrEos = StringCap("ed");
  Tty().Sgr0 = StringCap("sgr0");
  Tty().Bold = StringCap("bold");
  Tty().Blink = StringCap("blink");
  Tty().SetFg = StringCap("setaf");
  Tty().SetBg = StringCap("setab");
  Tty().AnsiColours = true;
  if (Tty().SetFg.empty() || Tty().SetBg.empty()) {
    Tty().SetFg = StringCap("setf");
    Tty().SetBg = StringCap("setb");
    Tty().AnsiColours = false;
    if (Tty().SetFg.empty() || Tty().SetBg.empty()) Tty().SetFg.clear();
  }
  Tty().Colours = std::max(0, tigetnum("colors"));
  Tty().Civis = StringCap("civis");
  Tty().Cnorm = StringCap("cnorm");
  Tty().Cr = StringCap("cr");
  Tty().Ind = StringCap("ind");
  Tty().SkipLastCell = tigetflag("am") == 1 && tigetflag("xenl") != 1;
  int c = tigetnum("cols"), r = tigetnum("lines");
  Tty().TermCols = c > 0 ? c : 80;
  Tty().TermRows = r > 0 ? r : 25;
  LoadKeyStrings();
  return true;
}

// Frees the terminfo entry setupterm loaded.
void ReleaseTerminfo() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

}  // namespace

// Takes the terminal of stdin and stdout.
bool Open() { return OpenOn(STDIN_FILENO, STDOUT_FILENO); }

// Loads the terminal description, saves the modes and switches to raw keys.
bool OpenOn(int inFd, int outFd) {
  if (g_tty && g_tty->IsOpen) return true;
  g_notDrawable.clear();
  if (!isatty(inFd) || !isatty(outFd)) return false;
  const std::string& termName = Settings.Term;
  if (termName.empty()) {
    g_notDrawable = "TERM is not set";
    return false;
  }
  int err = 0;
  if (setupterm(termName.c_str(), outFd, &err) != 0) {
    g_notDrawable = err == -1 ? std::string("the terminfo database cannot be found")
                              : "TERM=" + termName + " has no terminfo entry";
    return false;
  }

  // Keys typed before a reopen (after a shell) are kept; everything else starts afresh.
  std::deque<uint16_t> pending = std::move(Tty().Pending);
  Tty() = TtyState{};
  Tty().Pending = std::move(pending);
  Tty().InFd = inFd;
  Tty().OutFd = outFd;
  termios now{};
  if (!LoadCapabilities()) {
    g_notDrawable = "TERM=" + termName + " cannot place the cursor";
    ReleaseTerminfo();
    return false;
  }
  if (tcgetattr(inFd, &now) != 0) {
    if (errno == EIO) MarkGone(strerror(EIO));
    ReleaseTerminfo();
    return false;
  }
  if (!Found.Known) {
    Found.Modes = now;
    Found.Known = true;
  }
  Tty().Saved = Found.Modes;
  termios raw = Tty().Saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(inFd, TCSANOW, &raw) != 0) {
    ReleaseTerminfo();
    return false;
  }
  Tty().WriteFd = OpenNonBlockingTwin(outFd);
  Tty().OwnWriteFd = Tty().WriteFd >= 0;
  if (!Tty().OwnWriteFd) Tty().WriteFd = outFd;
  ReadWindowSize();
  InstallHandlers();
  Tty().IsOpen = true;
  return true;
}

// Whether the terminal is too short for the model but can keep its last row apart.
bool Squeezed(int rows) { return Tty().TermRows < rows && Tty().TermRows >= 2; }

// The model row (0-based) that terminal row t shows.
int ModelRowOf(int t, int rows) {
  if (!Squeezed(rows)) return t;
  return t == Tty().TermRows - 1 ? rows - 1 : t + Tty().RowOffset;
}

// The terminal row (0-based) that shows model row y, clamped to the terminal.
int TermRowOf(int y, int rows) {
  if (!Squeezed(rows)) return std::clamp(y, 0, std::max(0, Tty().TermRows - 1));
  if (y == rows - 1) return Tty().TermRows - 1;
  return std::clamp(y - Tty().RowOffset, 0, Tty().TermRows - 2);
}

// Keeps the cursor's row in the slice above the status row, moving the slice only when the
// cursor leaves it; true when it moved.
bool FollowCursor(const ConsoleState& screen) {
  const int rows = screen.Rows;
  int offset = 0;
  if (Squeezed(rows)) {
    const int view = Tty().TermRows - 1;
    const int y = screen.CurY - 1;
    offset = Tty().RowOffset;
    if (y < rows - 1) {
      if (y < offset) offset = y;
      if (y >= offset + view) offset = y - view + 1;
    }
    offset = std::clamp(offset, 0, rows - 1 - view);
  }
  if (offset == Tty().RowOffset) return false;
  Tty().RowOffset = offset;
  return true;
}

// Sends the cells that differ from what the terminal shows, then places the cursor.
void Render(const ConsoleState& screen) {
  if (!Tty().IsOpen || Tty().Gone) return;
  // A terminal that has not taken the last frame gets no new one: the frames meanwhile are
  // dropped, and once it drains the model is drawn whole.
  if (!DrainBacklog(0)) return;
  if (Tty().Resized) {
    Tty().Resized = 0;
    ReadWindowSize();
    Tty().FullRedraw = true;
  }
  const int cols = screen.Cols, rows = screen.Rows;
  const size_t bytes = static_cast<size_t>(cols) * rows * 2;
  if (Tty().ShadowCols != cols || Tty().ShadowRows != rows || Tty().Shadow.size() != bytes) Tty().FullRedraw = true;
  if (FollowCursor(screen)) Tty().FullRedraw = true;
  const bool full = Tty().FullRedraw;
  if (full) ClearTerminal();

  const int drawCols = std::min(cols, Tty().TermCols);
  const int drawRows = std::min(rows, Tty().TermRows);
  for (int t = 0; t < drawRows; ++t) {
    const int y = ModelRowOf(t, rows);
    for (int x = 0; x < drawCols; ++x) {
      size_t at = (static_cast<size_t>(y) * cols + x) * 2;
      uint8_t ch = screen.Cells[at], attr = screen.Cells[at + 1];
      if (!full && Tty().Shadow[at] == ch && Tty().Shadow[at + 1] == attr) continue;
      if (Tty().SkipLastCell && x == Tty().TermCols - 1 && t == Tty().TermRows - 1) continue;
      MoveTo(x, t);
      SetAttr(attr);
      Tty().Out += Cp437ToUtf8(ch);
      // After the last column the terminal waits to wrap; its cursor is not trusted there.
      Tty().TermX = x + 1 < Tty().TermCols ? x + 1 : -1;
    }
  }
  Tty().Shadow.assign(screen.Cells, screen.Cells + bytes);
  Tty().ShadowCols = cols;
  Tty().ShadowRows = rows;
  Tty().FullRedraw = false;

  int cx = std::clamp(static_cast<int>(screen.CurX) - 1, 0, std::max(0, drawCols - 1));
  int cy = TermRowOf(static_cast<int>(screen.CurY) - 1, rows);
  MoveTo(cx, cy);
  int shown = (screen.CursorShape & 0x2000) ? 0 : 1;
  if (shown != Tty().CursorShown) {
    Tty().Out += shown ? Tty().Cnorm : Tty().Civis;
    Tty().CursorShown = shown;
  }
  Flush();
}

// Leaves the terminal as a shell expects it, the last screen still on it.
void Close(const ConsoleState& screen) {
  if (!Tty().IsOpen) return;
  // A stalled terminal gets one more short chance for what it was owed, then the rest is
  // dropped: the program's end must not wait on it.
  DrainBacklog(kFrameDeadlineMs);
  Render(screen);
  if (Tty().Backlog.empty()) {
    Tty().Out += Tty().Sgr0;
    Tty().Out += Tty().Cnorm;
    // 1-based on the terminal, below what was drawn.
    int row = TermRowOf(screen.CurY - 1, screen.Rows) + (screen.CurX <= 1 ? 1 : 2);
    if (row <= Tty().TermRows) {
      Tty().TermX = Tty().TermY = -1;
      MoveTo(0, std::max(0, row - 1));
    } else {
      Tty().TermX = Tty().TermY = -1;
      MoveTo(0, Tty().TermRows - 1);
      Tty().Out += Tty().Cr.empty() ? std::string("\r") : Tty().Cr;
      Tty().Out += Tty().Ind.empty() ? std::string("\n") : Tty().Ind;
    }
    Flush();
  }
  // At once, not after the output drains: only input modes changed, and a terminal nobody
  // reads would never drain.
  tcsetattr(Tty().InFd, TCSANOW, &Tty().Saved);
  CloseWriteFd();
  RemoveHandlers();
  ReleaseTerminfo();
  Tty().IsOpen = false;
}

// Lets go of the terminal silently: it is no longer the sysop's.
void Release() {
  Tty().Pending.clear();
  ConsoleKeysReset(Tty().Keys);
  if (!Tty().IsOpen) return;
  tcsetattr(Tty().InFd, TCSANOW, &Tty().Saved);
  CloseWriteFd();
  RemoveHandlers();
  ReleaseTerminfo();
  Tty().IsOpen = false;
}

// Reads what has arrived and decodes it into keystrokes.
void PumpInput(bool readTerminal) {
  FlushPending();
  if (!Tty().IsOpen) return;
  // A resized terminal is redrawn by the next refresh even while nothing else changes.
  if (Tty().Resized) Console.Dirty = true;
  // A wait that ended before this call's bytes came is decided first, so an Esc key
  // pressed well before a '[' is not taken for the start of a sequence.
  ConsoleKeysPoll(Tty().Keys, MonotonicMillis(), Tty().Pending);
  while (readTerminal && Tty().Pending.size() < kMaxPendingKeys) {
    uint8_t buf[256];
    ssize_t n = read(Tty().InFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) MarkGone(strerror(EIO));
    if (n <= 0) break;
    int64_t now = MonotonicMillis();
    for (ssize_t i = 0; i < n; ++i) ConsoleKeysFeed(Tty().Keys, buf[i], now, Tty().Pending);
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  ConsoleKeysPoll(Tty().Keys, MonotonicMillis(), Tty().Pending);
  FlushPending();
}

// Descriptor to wait on for keys, -1 while closed.
int InputFd() { return Tty().IsOpen ? Tty().InFd : -1; }

int InputSettleMs() {
  const int64_t deadline = ConsoleKeysDeadline(Tty().Keys);
  if (!Tty().IsOpen || deadline < 0) return -1;
  const int64_t left = deadline - MonotonicMillis();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The terminal bell, the one control byte sent on purpose.
void Bell() {
  if (Tty().IsOpen && Tty().Backlog.empty()) WriteSome("\a", 1, 0);
}

bool OutputStalled() { return Tty().IsOpen && !Tty().Gone && !Tty().Backlog.empty(); }

bool TerminalGone() { return Tty().Gone; }

const char* GoneReason() { return Tty().GoneReason; }

void MarkGone(const char* reason) {
  if (Tty().Gone) return;
  Tty().Gone = true;
  Tty().GoneReason = reason;
  Tty().Backlog.clear();
}

void ForgetFoundModes() { Found = FoundModes{}; }

}  // namespace platform::tty
