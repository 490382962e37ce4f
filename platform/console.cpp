#include "platform/console.h"

#include <poll.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console_tty.h"
#include "platform/textspan.h"

namespace platform {

namespace {

bool g_terminal = false;  // a real terminal is attached
bool g_handedOver = false;  // the terminal is lent to another program (ConsoleHandOver)
int g_ttyIn = -1, g_ttyOut = -1;  // its descriptors while it is lent
int g_pending_scan = -1;  // second half of an extended key for ConReadKey
std::string g_lost;  // why the sysop's terminal is gone; empty while it is there
std::string g_undrawable;  // why the terminal the program runs on cannot show the console

// A note on the bottom row: what it covered, what it shows, and until when.
struct BottomNote {
  bool Shown = false;
  int64_t UntilMs = 0;
  uint8_t Row = 0;
  std::string Under;  // character and attribute of each covered cell
  std::string Shows;
};
BottomNote g_note;

// When a wait last found the sysop's terminal empty (ConTerminalEmpty); -1 once a new wait
// or empty check begins. The word holds at most as long as the idle service's word that the
// caller's channel is empty.
int64_t g_terminalEmptyAtMs = -1;
constexpr int64_t kTerminalEmptyWordMs = 100;

bool TerminalKnownEmpty() {
  return g_terminalEmptyAtMs >= 0 && MonotonicMillis() - g_terminalEmptyAtMs < kTerminalEmptyWordMs;
}

uint8_t* CellAt(uint8_t x, uint8_t y) {
  return &Console.Cells[((y - 1) * Console.Cols + (x - 1)) * 2];
}

// Puts n characters into the cells from cell on, each with attr: character, attribute, ...
// A screen's runs are most of what drawing on the model costs, so they go sixteen at a time
// where the processor interleaves bytes (SSE2); the rest one by one.
void PutCells(uint8_t* cell, const uint8_t* text, size_t n, uint8_t attr) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i attr16 = _mm_set1_epi8(static_cast<char>(attr));
  for (; i + 16 <= n; i += 16) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + i * 2), _mm_unpacklo_epi8(chars, attr16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + i * 2 + 16), _mm_unpackhi_epi8(chars, attr16));
  }
#endif
  for (; i < n; ++i) {
    cell[i * 2] = text[i];
    cell[i * 2 + 1] = attr;
  }
}

void FillRow(uint8_t y, uint8_t x1, uint8_t x2, uint8_t attr) {
  if (x2 < x1) return;
  uint8_t* cell = CellAt(x1, y);
  for (int x = x1; x <= x2; ++x, cell += 2) {
    cell[0] = ' ';
    cell[1] = attr;
  }
}

// Blanks columns x1..x2 of rows y1..y2: the first row cell by cell, the others copied from it.
// Whole rows lie one after the other, so there what is blanked is copied on doubling each time
// (a clear screen is five copies instead of a copy a row).
void FillRows(uint8_t y1, uint8_t y2, uint8_t x1, uint8_t x2, uint8_t attr) {
  if (y2 < y1 || x2 < x1) return;
  FillRow(y1, x1, x2, attr);
  const size_t bytes = static_cast<size_t>(x2 - x1 + 1) * 2;
  if (x1 == 1 && x2 == Console.Cols) {
    uint8_t* first = CellAt(1, y1);
    const size_t total = bytes * static_cast<size_t>(y2 - y1 + 1);
    for (size_t done = bytes; done < total; done *= 2) std::memcpy(first + done, first, std::min(done, total - done));
    return;
  }
  for (int y = y1 + 1; y <= y2; ++y) std::memcpy(CellAt(x1, static_cast<uint8_t>(y)), CellAt(x1, y1), bytes);
}

void ScrollWindowUp() {
  for (int y = Console.WinY1; y < Console.WinY2; ++y) {
    std::memmove(CellAt(Console.WinX1, static_cast<uint8_t>(y)), CellAt(Console.WinX1, static_cast<uint8_t>(y + 1)),
                 static_cast<size_t>(Console.WinX2 - Console.WinX1 + 1) * 2);
  }
  FillRow(Console.WinY2, Console.WinX1, Console.WinX2, Console.TextAttr);
}

// Whether the byte moves the cursor instead of being drawn.
bool IsCursorControl(uint8_t ch) { return ch <= '\r' && (ch == '\r' || ch == '\n' || ch == '\b'); }

void LineFeed() {
  if (Console.CurY < Console.WinY2)
    ++Console.CurY;
  else
    ScrollWindowUp();
}

// The model's fields as a fresh ConsoleState has them. The cells are left to ConsoleSetSize,
// which blanks the ones the screen uses: a node that never shows a console then writes no
// more of the 16 KiB model than its 80 x 25 cells.
void ResetModelFields() { static_cast<ConsoleFields&>(Console) = ConsoleFields{}; }

}  // namespace

void ConsoleInit(ConsoleMode mode) {
  ResetModelFields();
  ConsoleSetSize(80, 25);
  g_pending_scan = -1;
  g_terminalEmptyAtMs = -1;
  g_handedOver = false;
  g_lost.clear();
  g_note = BottomNote{};
  tty::ForgetFoundModes();
  g_terminal = mode == ConsoleMode::Auto && tty::Open();
  g_undrawable = g_terminal || mode != ConsoleMode::Auto ? std::string() : tty::WhyNotDrawable();
}

void ConsoleShutdown() {
  if (!g_terminal) return;
  tty::Render(Console);
  tty::Close(Console);
  g_terminal = false;
}

bool ConsoleIsHeadless() { return !g_terminal; }

std::string ConsoleUndrawable() { return g_terminal || g_handedOver ? std::string() : g_undrawable; }

// Lets go of the terminal for good: headless from now on, no key left waiting.
void ConsoleDetach() {
  g_undrawable.clear();  // not the sysop's terminal after all
  if (g_terminal) tty::Release();
  g_terminal = false;
  g_pending_scan = -1;
  Bios.KbdHead = Bios.KbdTail;
}

// Lends the terminal out: drawn up to date, then given back to its own modes.
bool ConsoleHandOver() {
  if (!g_terminal) return false;
  g_ttyIn = tty::Tty().InFd;
  g_ttyOut = tty::Tty().OutFd;
  tty::Render(Console);
  tty::Close(Console);
  g_terminal = false;
  g_handedOver = true;
  return true;
}

// Takes the lent terminal back and repaints all of it.
void ConsoleTakeBack() {
  if (!g_handedOver) return;
  g_handedOver = false;
  g_terminalEmptyAtMs = -1;
  g_terminal = tty::OpenOn(g_ttyIn, g_ttyOut);
  if (!g_terminal) {
    // The program the terminal was lent to may have ended because the terminal went away.
    const int err = errno;
    pollfd pfd{g_ttyIn, 0, 0};
    if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
      g_lost = "hang-up";
    else if (err == EIO)
      g_lost = strerror(EIO);
  }
  Console.Dirty = true;
  ConRefresh();
}

bool ConsoleLentTerminal(int& inFd, int& outFd) {
  if (!g_handedOver) return false;
  inFd = g_ttyIn;
  outFd = g_ttyOut;
  return true;
}

bool ConsoleLost() { return !g_lost.empty() || (g_terminal && tty::TerminalGone()); }

std::string ConsoleLostReason() {
  if (!g_lost.empty()) return g_lost;
  return g_terminal ? tty::GoneReason() : "";
}

void ConsoleHungUp() {
  if (g_terminal) tty::MarkGone("hang-up");
}

void ConsoleSetSize(uint8_t cols, uint8_t rows) {
  if (cols > kMaxCols) cols = kMaxCols;
  if (rows > kMaxRows) rows = kMaxRows;
  Console.Cols = cols;
  Console.Rows = rows;
  Bios.ScreenCols = cols;
  Bios.RowsMinusOne = static_cast<uint8_t>(rows - 1);
  Console.WinX1 = 1;
  Console.WinY1 = 1;
  Console.WinX2 = cols;
  Console.WinY2 = rows;
  FillRows(1, rows, 1, cols, 0x07);
  Console.CurX = 1;
  Console.CurY = 1;
  Console.Dirty = true;
}

uint8_t* ConVideoMemory() { return Console.Cells; }

void ConWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  if (x1 < 1 || y1 < 1 || x2 > Console.Cols || y2 > Console.Rows || x1 > x2 || y1 > y2) return;
  Console.WinX1 = x1;
  Console.WinY1 = y1;
  Console.WinX2 = x2;
  Console.WinY2 = y2;
  Console.CurX = x1;
  Console.CurY = y1;
  Console.Dirty = true;
}

void ConGotoXY(uint8_t x, uint8_t y) {
  int ax = Console.WinX1 + x - 1;
  int ay = Console.WinY1 + y - 1;
  if (x < 1 || y < 1 || ax > Console.WinX2 || ay > Console.WinY2) return;
  Console.CurX = static_cast<uint8_t>(ax);
  Console.CurY = static_cast<uint8_t>(ay);
  Console.Dirty = true;
}

uint8_t ConWhereX() { return static_cast<uint8_t>(Console.CurX - Console.WinX1 + 1); }
uint8_t ConWhereY() { return static_cast<uint8_t>(Console.CurY - Console.WinY1 + 1); }
void ConTextAttr(uint8_t attr) { Console.TextAttr = attr; }

void ConWriteChar(uint8_t ch) {
  Console.Dirty = true;
  switch (ch) {
    case '\r':
      Console.CurX = Console.WinX1;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (Console.CurX > Console.WinX1) --Console.CurX;
      return;
    default:
      break;
  }
  uint8_t* cell = CellAt(Console.CurX, Console.CurY);
  cell[0] = ch;
  cell[1] = Console.TextAttr;
  if (Console.CurX < Console.WinX2) {
    ++Console.CurX;
  } else {
    Console.CurX = Console.WinX1;
    LineFeed();
  }
}

// The same cells and cursor as one ConWriteChar per byte, with the drawn characters put
// into a row's cells as one stretch up to the window's right edge.
void ConWriteRun(const uint8_t* text, size_t n) {
  if (n == 0) return;
  Console.Dirty = true;
  const uint8_t attr = Console.TextAttr;
  while (n > 0) {
    if (*text == '\b') {
      // A run of backspaces as one step left, stopping at the window's left edge.
      size_t steps = 1;
      while (steps < n && text[steps] == '\b') ++steps;
      if (Console.CurX > Console.WinX1)
        Console.CurX = static_cast<uint8_t>(std::max<int>(Console.WinX1, Console.CurX - static_cast<int>(steps)));
      text += steps;
      n -= steps;
      continue;
    }
    if (IsCursorControl(*text)) {
      ConWriteChar(*text);
      ++text;
      --n;
      continue;
    }
    // A cursor past the right edge draws one character there and wraps, as ConWriteChar does.
    const size_t room = Console.CurX < Console.WinX2 ? Console.WinX2 - Console.CurX + 1u : 1u;
    const size_t most = std::min(n, room);
    size_t drawn = 1;
    while (drawn < most) {
      drawn += TextSpan(text + drawn, most - drawn);
      if (drawn == most || IsCursorControl(text[drawn])) break;
      ++drawn;
    }
    PutCells(CellAt(Console.CurX, Console.CurY), text, drawn, attr);
    text += drawn;
    n -= drawn;
    if (drawn < room) {
      Console.CurX = static_cast<uint8_t>(Console.CurX + drawn);
    } else {
      Console.CurX = Console.WinX1;
      LineFeed();
    }
  }
}

void ConWriteText(const std::string& text) { ConWriteRun(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

void ConWriteLine(const std::string& text) {
  ConWriteText(text);
  ConWriteChar('\r');
  ConWriteChar('\n');
}

void ConClrScr() {
  FillRows(Console.WinY1, Console.WinY2, Console.WinX1, Console.WinX2, Console.TextAttr);
  Console.CurX = Console.WinX1;
  Console.CurY = Console.WinY1;
  Console.Dirty = true;
}

void ConClrEol() {
  FillRow(Console.CurY, Console.CurX, Console.WinX2, Console.TextAttr);
  Console.Dirty = true;
}

void ConTerminalEmpty(bool empty) { g_terminalEmptyAtMs = empty ? MonotonicMillis() : -1; }

bool ConKeyPressed() {
  ConExpireNote();
  if (g_pending_scan >= 0) return true;
  if (g_terminal) {
    ConRefresh();
    // Right after a wait that found the terminal empty it is not read again: a key of the
    // caller's that ended the wait is read sooner, and what the sysop types meanwhile ends
    // the next wait at once.
    tty::PumpInput(!TerminalKnownEmpty());
  }
  return !BiosKbdEmpty();
}

uint8_t ConReadKey() {
  if (g_pending_scan >= 0) {
    auto scan = static_cast<uint8_t>(g_pending_scan);
    g_pending_scan = -1;
    return scan;
  }
  uint8_t ch = 0, scan = 0;
  while (!BiosKbdPop(ch, scan)) {
    if (!g_terminal) {
      // Nothing can ever arrive on a headless console; don't spin.
      timespec ts{0, 10 * 1000000L};
      nanosleep(&ts, nullptr);
      continue;
    }
    ConRefresh();
    pollfd pfd{tty::InputFd(), POLLIN, 0};
    poll(&pfd, 1, 100);
    tty::PumpInput();
  }
  if (ch == 0) g_pending_scan = scan;
  return ch;
}

int ConInputFd() { return g_terminal ? tty::InputFd() : -1; }

int ConInputSettleMs() { return g_terminal ? tty::InputSettleMs() : -1; }

int ConWakeInMs() {
  int ms = g_terminal && tty::OutputStalled() ? tty::kStalledRetryMs : -1;
  if (g_note.Shown) {
    const int64_t left = std::max<int64_t>(0, g_note.UntilMs - MonotonicMillis());
    if (ms < 0 || left < ms) ms = static_cast<int>(left);
  }
  return ms;
}

void ConShowNote(const std::string& text, uint8_t attr, int ms) {
  if (g_note.Shown) {
    g_note.UntilMs = 0;
    ConExpireNote();
  }
  const uint8_t row = Console.Rows;
  const size_t n = std::min<size_t>(text.size(), Console.Cols);
  g_note = BottomNote{true, MonotonicMillis() + ms, row, std::string(), std::string()};
  for (size_t i = 0; i < n; ++i) {
    uint8_t* cell = CellAt(static_cast<uint8_t>(i + 1), row);
    g_note.Under.append(reinterpret_cast<const char*>(cell), 2);
    cell[0] = static_cast<uint8_t>(text[i]);
    cell[1] = attr;
    g_note.Shows.append(reinterpret_cast<const char*>(cell), 2);
  }
  Console.Dirty = true;
}

void ConExpireNote() {
  if (!g_note.Shown || MonotonicMillis() < g_note.UntilMs) return;
  g_note.Shown = false;
  if (g_note.Row != Console.Rows) return;  // the screen changed size: nothing to give back
  for (size_t i = 0; i * 2 < g_note.Under.size(); ++i) {
    uint8_t* cell = CellAt(static_cast<uint8_t>(i + 1), g_note.Row);
    // A cell drawn anew since the note went up keeps what it shows now.
    if (cell[0] != static_cast<uint8_t>(g_note.Shows[i * 2]) || cell[1] != static_cast<uint8_t>(g_note.Shows[i * 2 + 1]))
      continue;
    cell[0] = static_cast<uint8_t>(g_note.Under[i * 2]);
    cell[1] = static_cast<uint8_t>(g_note.Under[i * 2 + 1]);
  }
  Console.Dirty = true;
}

void ConRefresh() {
  if (g_terminal && (Console.Dirty || tty::OutputStalled())) {
    tty::Render(Console);
    Console.Dirty = false;
  }
}

void ConBell() {
  if (g_terminal) tty::Bell();
}

uint16_t VideoGetCursorShape() { return Console.CursorShape; }
void VideoSetCursorShape(uint16_t shape) {
  Console.CursorShape = shape;
  Console.Dirty = true;
}
uint8_t VideoGetBorderColor() { return Console.BorderColor; }
void VideoSetBorderColor(uint8_t color) { Console.BorderColor = color; }

}  // namespace platform
