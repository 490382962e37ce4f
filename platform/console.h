// The local console: a PC text screen kept in memory (its cells are the door kit's
// VideoMemory), drawn on the sysop's terminal when there is one, and the sysop's keys
// decoded into PC keystrokes through the BIOS keyboard buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console_screen.h"
#include "platform/cp437.h"

namespace platform {

enum class ConsoleMode {
  Auto,      // draw on the terminal of stdin/stdout when both are terminals, else headless
  Headless,  // keep the screen model only; no terminal is touched and no key arrives
};

// Sets up the model (80 x 25, blank, light grey) and, unless headless, the sysop's terminal.
void ConsoleInit(ConsoleMode mode);
// Draws what is pending and gives the terminal back as it was, the cursor below the
// last line drawn. Safe to call more than once.
void ConsoleShutdown();
bool ConsoleIsHeadless();
// Why the console is headless although the program runs on a terminal (TERM=dumb, TERM not
// set, no terminfo entry), for a line to the sysop; empty otherwise.
std::string ConsoleUndrawable();
// Gives the terminal up for good without drawing anything more on it (the caller turned out
// to be on it): from now on the console is headless and reads no key; keys already taken in
// are dropped.
void ConsoleDetach();
// Hands the sysop's terminal to another program for a while: what is pending is drawn, then
// the terminal gets its own modes back (line editing, echo, Ctrl-C) with the cursor shown
// below the last line drawn. Until ConsoleTakeBack nothing is drawn and no key is read.
// False when there is no terminal to hand over.
bool ConsoleHandOver();
// Takes the terminal back after ConsoleHandOver: raw keys again, and a full repaint of every
// cell, since the other program drew over the terminal.
void ConsoleTakeBack();
// The descriptors of the terminal while it is lent out (ConsoleHandOver), for the program
// that gets it as its standard input, output and error; false when none is lent.
bool ConsoleLentTerminal(int& inFd, int& outFd);
// Whether the sysop's terminal the console was drawn on is gone (its window closed, its ssh
// dropped: a hang-up, EOF or EIO), with the system's reason; the call must end then.
bool ConsoleLost();
std::string ConsoleLostReason();
// The sysop's terminal reported a hang-up on its input side (a wait saw POLLHUP).
void ConsoleHungUp();

// Changes the screen size of the model (and the BIOS data area); clears it.
void ConsoleSetSize(uint8_t cols, uint8_t rows);

// The start of the cell buffer: the door kit's VideoMemory.
uint8_t* ConVideoMemory();
// What the idle service's waits found: true when a wait has just found the sysop's terminal
// empty, false when a new wait or empty check begins. Until then (at most 100 ms) the key
// checks do not read the terminal: what the sysop types meanwhile ends the next wait at once.
void ConTerminalEmpty(bool empty);

// Window corners are absolute 1-based; the cursor goes to the window's top-left corner.
void ConWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
// Cursor relative to the window, 1-based; a position outside the window is ignored.
void ConGotoXY(uint8_t x, uint8_t y);
uint8_t ConWhereX();
uint8_t ConWhereY();
void ConTextAttr(uint8_t attr);

// Draws one character at the cursor in the current attribute: CR to column 1, LF one row
// down (scrolling at the window's bottom), BS one column left without erasing; every other
// byte is drawn as its code page 437 glyph.
void ConWriteChar(uint8_t ch);
// n bytes as n ConWriteChar calls would draw them.
void ConWriteRun(const uint8_t* text, size_t n);
void ConWriteText(const std::string& text);
// The text, then CR LF.
void ConWriteLine(const std::string& text);
// Clears the window in the current attribute; cursor to its top-left corner.
void ConClrScr();
// Clears from the cursor to the window's right edge.
void ConClrEol();

// Takes any input the terminal has (without waiting) into the BIOS keyboard buffer and
// tells whether a keystroke is waiting there.
bool ConKeyPressed();
// Waits for a keystroke: an ordinary character, or 0 and on the next call the scan code.
uint8_t ConReadKey();
// Descriptor the terminal's keys arrive on, for waits that watch several sources; -1 when headless.
int ConInputFd();
// How long a wait may last before the console has something to do: try again a frame the
// terminal has not taken (so the screen is drawn soon after it drains), or take a note off
// the bottom row; -1 when nothing is due.
int ConWakeInMs();

// Shows a note for the sysop on the screen's bottom row (the status row, which never scrolls)
// from column 1, in attr, for ms milliseconds; then the cells it covered come back, unless
// something has been drawn over the note meanwhile. A newer note replaces an older one.
void ConShowNote(const std::string& text, uint8_t attr, int ms);
// Takes the note off once its time is up; every input check calls it.
void ConExpireNote();
// Milliseconds until a key the terminal has begun to send (an escape sequence, a UTF-8
// character) must be settled by the next input check; -1 when none is begun.
int ConInputSettleMs();
// Draws pending changes on the terminal; never waits long for it: a terminal that does not
// take a frame in time gets the whole screen once it drains.
void ConRefresh();

// The bell of the sysop's terminal, if one is drawn on.
void ConBell();

// Video BIOS calls on the console's screen: cursor shape (high byte start line, low byte end
// line; bit 13 hides the cursor) and the border colour.
uint16_t VideoGetCursorShape();
void VideoSetCursorShape(uint16_t shape);
uint8_t VideoGetBorderColor();
void VideoSetBorderColor(uint8_t color);

}  // namespace platform
