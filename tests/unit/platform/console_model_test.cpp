/*
 * Drives the text console model in headless mode and reads the results straight from its cell
 * array, cursor and BIOS data area, so no terminal is involved. Text goes in through the write
 * calls, which place characters with the current attribute at the cursor and wrap or scroll inside
 * the current window. Keys go through the BIOS keyboard buffer and come back out through the
 * console's read call. The console and the BIOS area are global state shared by the tests, so each
 * console test initialises them before use. The last tests cover the code page 437 conversions and
 * timed notes on the bottom row.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "util/text.h"

namespace {

using platform::Console;

class ConsoleModel : public ::testing::Test {
 protected:
  void SetUp() override { platform::ConsoleInit(platform::ConsoleMode::Headless); }

  // Coordinates are 1-based and a cell is two bytes, character then attribute, stored row by row.
  // With 80 columns, (3, 2) is cell 82, so its character is at byte 164 and its attribute at 165.
  // There is no range check.
  static uint8_t Char(int x, int y) { return Console.Cells[((y - 1) * Console.Cols + (x - 1)) * 2]; }
  static uint8_t Attr(int x, int y) { return Console.Cells[((y - 1) * Console.Cols + (x - 1)) * 2 + 1]; }
  // Trailing blanks are trimmed, so an untouched row compares equal to "" and leading blanks still
  // count. Attributes are not seen here and need Attr.
  static std::string Row(int y) {
    std::string s;
    for (int x = 1; x <= Console.Cols; ++x) s += static_cast<char>(Char(x, y));
    return util::TrimRightChar(s, ' ');
  }
};

TEST_F(ConsoleModel, StartsBlankLightGreyWithTheCursorHome) {
  EXPECT_EQ(Console.Cols, 80);
  EXPECT_EQ(Console.Rows, 25);
  EXPECT_EQ(platform::Bios.ScreenCols, 80);
  EXPECT_EQ(platform::Bios.RowsMinusOne, 24);
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(Row(y), "");
    EXPECT_EQ(Attr(80, y), 0x07);
  }
  EXPECT_EQ(platform::ConWhereX(), 1);
  EXPECT_EQ(platform::ConWhereY(), 1);
  // Compares addresses, not contents: video memory has to be the model's own cell array, so that
  // direct writes show up in it.
  EXPECT_EQ(platform::ConVideoMemory(), Console.Cells);
}

TEST_F(ConsoleModel, WritingTakesTheAttributePerCell) {
  platform::ConTextAttr(0x0E);
  platform::ConWriteText("Hi");
  platform::ConTextAttr(0x9F);
  platform::ConWriteText("!");
  EXPECT_EQ(Row(1), "Hi!");
  EXPECT_EQ(Attr(1, 1), 0x0E);
  EXPECT_EQ(Attr(2, 1), 0x0E);
  EXPECT_EQ(Attr(3, 1), 0x9F);
  EXPECT_EQ(Attr(4, 1), 0x07);
  EXPECT_EQ(platform::ConWhereX(), 4);
}

TEST_F(ConsoleModel, CarriageReturnLineFeedAndBackspace) {
  struct Case {
    const char* name;
    std::string text;
    std::string row1, row2;
    int x, y;
  };
  // The expected x and y are where the cursor ends up. In "abc\b\bX" the cursor goes from column 4
  // back to 2, X replaces the b, and the cursor stops at 3.
  const Case cases[] = {
      {"CR goes to column 1 and overwrites", "abc\rX", "Xbc", "", 2, 1},
      {"LF goes one row down, same column", "abc\nX", "abc", "   X", 5, 2},
      {"BS moves left without erasing", "abc\b\bX", "aXc", "", 3, 1},
      {"BS at column 1 stays", "\bX", "X", "", 2, 1},
      {"CR LF starts the next line", "ab\r\ncd", "ab", "cd", 3, 2},
      {"other control bytes are glyphs", std::string("\x01\x07\x1B", 3), std::string("\x01\x07\x1B", 3), "", 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cells and cursor carry over between cases, so each one starts from a fresh console.
    SetUp();
    platform::ConWriteText(c.text);
    EXPECT_EQ(Row(1), c.row1);
    EXPECT_EQ(Row(2), c.row2);
    EXPECT_EQ(platform::ConWhereX(), c.x);
    EXPECT_EQ(platform::ConWhereY(), c.y);
  }
}

TEST_F(ConsoleModel, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  platform::ConWriteText(std::string(80, 'a') + "b");
  EXPECT_EQ(Row(2), "b");
  // The b left the cursor on row 2, so the first line break leads to row 3 and "line25" lands on
  // row 25 with nothing scrolled yet. Only the next line break scrolls.
  for (int i = 3; i <= 25; ++i) platform::ConWriteText("\r\nline" + std::to_string(i));
  EXPECT_EQ(Row(25), "line25");
  platform::ConTextAttr(0x1F);
  platform::ConWriteText("\r\n");
  EXPECT_EQ(Row(1), "b");  // the first row scrolled away
  EXPECT_EQ(Row(24), "line25");
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(Attr(1, 25), 0x1F);  // the new row takes the current attribute
  EXPECT_EQ(platform::ConWhereY(), 25);
}

TEST_F(ConsoleModel, ScrollingStaysInsideTheWindow) {
  platform::ConWriteText("top");
  platform::ConGotoXY(1, 25);
  platform::ConWriteText("status");
  platform::ConWindow(1, 1, 80, 24);
  // The window has 24 rows, so the line break after row24 is the first to scroll. The one after
  // row30 moves that text up to row 23 and leaves row 24 blank.
  for (int i = 1; i <= 30; ++i) platform::ConWriteText("row" + std::to_string(i) + "\r\n");
  EXPECT_EQ(Row(25), "status");
  EXPECT_EQ(Row(23), "row30");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(platform::ConWhereY(), 24);

  // A window in the middle of the screen keeps positions relative to its corner.
  SetUp();
  // Setting a window also moves the cursor to its top left corner, here column 11 of row 6. It is
  // ten columns wide and three rows high.
  platform::ConWindow(11, 6, 20, 8);
  platform::ConWriteText("0123456789AB");
  EXPECT_EQ(Row(6), std::string(10, ' ') + "0123456789");
  EXPECT_EQ(Row(7), std::string(10, ' ') + "AB");
  // Relative to the window, (3, 2) is column 13 of row 7 on the screen.
  EXPECT_EQ(platform::ConWhereX(), 3);
  EXPECT_EQ(platform::ConWhereY(), 2);
  // The first line break reaches row 8, the window's last; the second scrolls the window by one
  // row, which lifts AB from row 7 to row 6.
  platform::ConWriteText("\r\n\r\nz");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), std::string(10, ' ') + "AB");
  EXPECT_EQ(Row(8), std::string(10, ' ') + "z");
  EXPECT_EQ(Row(9), "");
}

// A run drawn at once leaves the cells and the cursor exactly as its bytes drawn one by one.
TEST_F(ConsoleModel, ARunDrawsWhatItsCharactersDrawOneByOne) {
  struct Case {
    const char* name;
    uint8_t x1, y1, x2, y2;  // the window
    uint8_t curX, curY;      // the cursor, absolute
    std::string text;
  };
  const Case cases[] = {
      {"inside a row", 1, 1, 80, 25, 5, 3, "Hello, caller"},
      {"to the right edge exactly", 1, 1, 80, 25, 71, 1, "0123456789"},
      {"across the right edge", 1, 1, 80, 25, 75, 2, "0123456789abcdef"},
      {"longer than two rows", 1, 1, 80, 25, 1, 1, std::string(170, 'x') + "y"},
      {"distinct characters, blocks of sixteen and a tail", 1, 1, 80, 25, 3, 5,
       "The quick brown fox jumps over the lazy dog \xDB\xB0\xFF 0123456789!"},
      {"scrolling at the bottom", 1, 1, 80, 25, 78, 25, "abcdefgh\r\nnext\r\n"},
      {"cursor controls inside", 1, 1, 80, 25, 10, 10, "ab\bc\rd\ne\b\b\bf"},
      {"backspaces past the window's left edge", 11, 6, 20, 8, 14, 7, "ab\b\b\b\b\b\b\bx\b\by"},
      {"a narrow window", 11, 6, 20, 8, 15, 7, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nz"},
      {"a one-column window", 40, 2, 40, 5, 40, 2, "abcdef"},
      {"a cursor past the window's edge", 1, 1, 40, 25, 60, 4, "past"},
      {"control glyphs and NUL", 1, 1, 80, 25, 1, 1, std::string("\x01\x07\x0C\x16\x19\0\xDB", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both passes must begin from identical state. The rows are filled with differing letters so
    // that a wrong scroll or a stray write shows up.
    const auto start = [&] {
      SetUp();
      for (int y = 1; y <= 25; ++y) platform::ConWriteText(std::string(80, static_cast<char>('A' + y)));
      platform::ConWindow(c.x1, c.y1, c.x2, c.y2);
      platform::ConTextAttr(0x1E);
      // The cursor is set directly because ConGotoXY counts from the window's corner and ignores
      // positions outside it, while one case needs column 60 with a window ending at 40.
      Console.CurX = c.curX;
      Console.CurY = c.curY;
    };
    start();
    for (char ch : c.text) platform::ConWriteChar(static_cast<uint8_t>(ch));
    // Copied before the second start() overwrites the cells. The length is given explicitly
    // because cells may hold NUL bytes, and the copy includes the attributes.
    const std::string cells(reinterpret_cast<const char*>(Console.Cells), sizeof Console.Cells);
    const uint8_t x = Console.CurX, y = Console.CurY;
    start();
    platform::ConWriteRun(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Console.Cells), sizeof Console.Cells), cells);
    EXPECT_EQ(Console.CurX, x);
    EXPECT_EQ(Console.CurY, y);
  }
}

TEST_F(ConsoleModel, ClearScreenAndClearToEndOfLineUseTheWindowAndAttribute) {
  for (int y = 1; y <= 25; ++y) {
    platform::ConGotoXY(1, static_cast<uint8_t>(y));
    platform::ConWriteText(std::string(79, '#'));  // the 80th would scroll at the bottom
  }
  platform::ConWindow(1, 1, 80, 24);
  platform::ConTextAttr(0x17);
  // Clearing stops at the window, so row 25 keeps its text. The blanks take the current attribute
  // and the cursor goes home.
  platform::ConClrScr();
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Attr(40, 24), 0x17);
  EXPECT_EQ(Row(25), std::string(79, '#'));
  EXPECT_EQ(platform::ConWhereX(), 1);
  EXPECT_EQ(platform::ConWhereY(), 1);

  platform::ConWriteText("keep this part");
  platform::ConGotoXY(5, 1);
  platform::ConTextAttr(0x40);
  // Clears from the cursor's own column, 5, through 80 and leaves the cursor there. Column 4 keeps
  // the attribute it was written with.
  platform::ConClrEol();
  EXPECT_EQ(Row(1), "keep");
  EXPECT_EQ(Attr(5, 1), 0x40);
  EXPECT_EQ(Attr(80, 1), 0x40);
  EXPECT_EQ(Attr(4, 1), 0x17);
  EXPECT_EQ(platform::ConWhereX(), 5);
}

TEST_F(ConsoleModel, PositioningOutsideTheWindowIsIgnored) {
  platform::ConWindow(1, 1, 80, 24);
  platform::ConGotoXY(10, 5);
  // Each of these three calls has just one coordinate out of range, and the whole call is dropped:
  // (0, 3) does not move the cursor to row 3 either.
  platform::ConGotoXY(81, 1);
  platform::ConGotoXY(1, 25);
  platform::ConGotoXY(0, 3);
  EXPECT_EQ(platform::ConWhereX(), 10);
  EXPECT_EQ(platform::ConWhereY(), 5);
  // The window's last column and row are still valid positions.
  platform::ConGotoXY(80, 24);
  EXPECT_EQ(platform::ConWhereX(), 80);
  EXPECT_EQ(platform::ConWhereY(), 24);
}

TEST_F(ConsoleModel, FiftyRowScreen) {
  platform::ConsoleSetSize(80, 50);
  EXPECT_EQ(platform::Bios.RowsMinusOne, 49);
  // This would be ignored if the window still ended at row 25, so changing the size must extend
  // the window as well.
  platform::ConGotoXY(1, 50);
  platform::ConWriteText("bottom");
  EXPECT_EQ(Row(50), "bottom");
}

TEST_F(ConsoleModel, KeysComeThroughTheBiosBufferAsPcKeystrokes) {
  ASSERT_TRUE(platform::BiosKbdPush('a', 0x1E));
  ASSERT_TRUE(platform::BiosKbdPush(0, 0x3B));  // F1
  EXPECT_TRUE(platform::ConKeyPressed());
  // A key with a character gives only that character; its scan code is dropped. A zero character
  // announces that the next read returns the scan code.
  EXPECT_EQ(platform::ConReadKey(), 'a');
  EXPECT_EQ(platform::ConReadKey(), 0);
  EXPECT_TRUE(platform::ConKeyPressed());  // the scan code is still to come
  EXPECT_EQ(platform::ConReadKey(), 0x3B);
  EXPECT_FALSE(platform::ConKeyPressed());
}

TEST_F(ConsoleModel, BiosKeyboardBufferHoldsFifteenAndWraps) {
  platform::Bios = platform::BiosDataArea{};
  // Three rounds pass 45 keys through a buffer that holds 15, so head and tail have to wrap
  // around.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(platform::BiosKbdPush(static_cast<uint8_t>('a' + i), 0));
    // The refused push must leave the stored keys alone: the pops below still give a to o, and
    // then the buffer is empty.
    EXPECT_FALSE(platform::BiosKbdPush('z', 0));
    for (int i = 0; i < 15; ++i) {
      uint8_t ch, scan;
      ASSERT_TRUE(platform::BiosKbdPop(ch, scan));
      EXPECT_EQ(ch, 'a' + i);
    }
    EXPECT_TRUE(platform::BiosKbdEmpty());
  }
  // Emptying works as the kit does it: the head takes the tail's value.
  platform::BiosKbdPush('x', 0);
  platform::Bios.KbdHead = platform::Bios.KbdTail;
  EXPECT_TRUE(platform::BiosKbdEmpty());
}

TEST(Cp437Glyphs, ControlBytesHaveGlyphsAndRoundTrip) {
  EXPECT_STREQ(platform::Cp437ToUtf8(0xB3), "\u2502");
  EXPECT_STREQ(platform::Cp437ToUtf8(0x01), "\u263A");
  EXPECT_STREQ(platform::Cp437ToUtf8(0x07), "\u2022");
  EXPECT_STREQ(platform::Cp437ToUtf8(0x1B), "\u2190");
  EXPECT_STREQ(platform::Cp437ToUtf8(0x7F), "\u2302");
  // NUL gives a space rather than an empty string, so its cell still takes up one column.
  EXPECT_STREQ(platform::Cp437ToUtf8(0x00), " ");
  for (int b = 0; b < 256; ++b) {
    const auto* s = reinterpret_cast<const unsigned char*>(platform::Cp437ToUtf8(static_cast<uint8_t>(b)));
    // A control byte inside a glyph's UTF-8 text would act on a terminal instead of being drawn.
    for (; *s; ++s) EXPECT_FALSE(*s < 0x20 || *s == 0x7F) << "byte " << b;
  }
  for (int b = 0x80; b < 256; ++b) {
    const auto* s = reinterpret_cast<const unsigned char*>(platform::Cp437ToUtf8(static_cast<uint8_t>(b)));
    // Decodes two-byte or three-byte UTF-8 by its lead byte. For 0xB3 the bytes E2 94 82 give
    // 0x2000 + 0x500 + 2 = 0x2502.
    uint32_t cp = s[0] < 0xE0 ? ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu)
                              : ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    EXPECT_EQ(platform::UnicodeToCp437(cp), b);
  }
  EXPECT_EQ(platform::UnicodeToCp437(0x4E2D), 0);  // not in the code page
}

}  // namespace

// A note on the bottom row comes off again once its time is up, giving back what it covered
// except cells drawn anew meanwhile; a note not yet due stays.
TEST(ConsoleNote, TheBottomRowGetsBackWhatTheNoteCoveredOnceItsTimeIsUp) {
  platform::ConsoleInit(platform::ConsoleMode::Headless);
  // Row 25 starts at cell 24 * 80. Only the characters are set, so the attributes stay 0x07 for
  // the later check.
  platform::Console.Cells[(24 * 80 + 0) * 2] = 'S';
  platform::Console.Cells[(24 * 80 + 1) * 2] = 'T';
  platform::Console.Cells[(24 * 80 + 2) * 2] = 'U';
  // A minute is long enough that the note cannot fall due while the test runs.
  platform::ConShowNote("abc", 0x4F, 60000);
  EXPECT_EQ(platform::Console.Cells[(24 * 80 + 1) * 2], 'b');
  EXPECT_EQ(platform::Console.Cells[(24 * 80 + 1) * 2 + 1], 0x4F);
  EXPECT_GT(platform::ConWakeInMs(), 0);
  platform::ConExpireNote();
  EXPECT_EQ(platform::Console.Cells[(24 * 80 + 1) * 2], 'b');  // not due yet

  // If the second note took the first one's cells as what it covers, expiry would bring back a and
  // b instead of S and T.
  platform::ConShowNote("abc", 0x4F, 0);  // replaces the first note, giving its cells back first
  platform::Console.Cells[(24 * 80 + 2) * 2] = 'Z';  // drawn over the note meanwhile
  EXPECT_EQ(platform::ConWakeInMs(), 0);
  platform::ConExpireNote();
  EXPECT_EQ(platform::Console.Cells[(24 * 80 + 0) * 2], 'S');
  EXPECT_EQ(platform::Console.Cells[(24 * 80 + 1) * 2], 'T');
  EXPECT_EQ(platform::Console.Cells[(24 * 80 + 1) * 2 + 1], 0x07);
  EXPECT_EQ(platform::Console.Cells[(24 * 80 + 2) * 2], 'Z');
  // -1 means no note is pending, while 0 above meant one was due at once.
  EXPECT_EQ(platform::ConWakeInMs(), -1);
}
