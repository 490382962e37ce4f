/*
 * Checks the status row drawn at the bottom of the local screen, the cell filler and the pause
 * prompt. The tests fill in the caller's record or queue keys, call the service, then read the
 * console back through RowText and CellAttr. What the caller would receive collects in Line.Sent,
 * which lets a test tell local output from remote output. Both fixtures start from ResetKit, and
 * columns and rows count from 1 throughout.
 */
#include "services/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/core/kit_fixture.h"

namespace {

using kittest::CellAttr;
using kittest::Line;
using kittest::RowText;

class StatusLineTest : public kittest::KitTest {
 protected:
  void SetUp() override {
    // Not local mode, so anything sent to the caller would show in Line.Sent. Only then does an
    // empty Line.Sent prove that the status row stays on this side.
    kittest::ResetKit(/*localMode=*/false);
    dropfile::DoorInfoRecord& info = dropfile::Caller.DoorInfo;
    info.UserName = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
    info.BaudRate = 38400;
    info.Node = 3;
    info.SecurityLevel = 100;
    info.ComPort = 0;
  }
  // Sets the screen size the way DoorInit finds it.
  static void ScreenSize(uint8_t cols, uint8_t rows) {
    // The console and the door each keep a screen size; both are set so that they agree.
    platform::ConsoleSetSize(cols, rows);
    door::Door.ScreenCols = cols;
    door::Door.ScreenRows = rows;
  }
};

// A run of text in one colour, beginning at a column counted from 1.
struct Piece {
  int column;
  std::string text;
  uint8_t attr;
};

// Checks that the row holds exactly these pieces and blanks in 2Fh everywhere else.
void ExpectRow(int row, const std::vector<Piece>& pieces) {
  std::string chars(80, ' ');
  std::vector<uint8_t> attrs(80, 0x2F);
  for (const Piece& p : pieces)
    for (size_t i = 0; i < p.text.size(); ++i) {
      // Column 1 is index 0, so a piece at column 8 fills from index 7. Nothing checks the bounds:
      // a piece must end by column 80.
      chars[p.column - 1 + i] = p.text[i];
      attrs[p.column - 1 + i] = p.attr;
    }
  EXPECT_EQ(RowText(row), chars);
  // Compared one column at a time so that a failure names the column with the wrong colour.
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(CellAttr(x, row), attrs[x - 1]) << "column " << x;
}

// Labels are 2Fh and values 2Ah; in the key hints it is the key that gets 2Ah. The name has room
// from column 8 to 23, which is why 16 of its 20 characters are left.
TEST_F(StatusLineTest, FieldsStandAtTheirColumnsInTheirColours) {
  services::ShowStatusLine();
  ExpectRow(25, {
                    {2, "User: ", 0x2F},
                    {8, "ABCDEFGHIJKLMNOP", 0x2A},  // cut to 16 by "Bps: "
                    {24, "Bps: ", 0x2F},
                    {29, "38400", 0x2A},
                    {36, "Node: ", 0x2F},
                    {42, "3", 0x2A},
                    {45, "Access: ", 0x2F},
                    {53, "100 ", 0x2A},  // the second blank is under "Com: "
                    {57, "Com: ", 0x2F},
                    {62, "0", 0x2A},
                    {65, "F1 ", 0x2A},
                    {68, "Exit ", 0x2F},
                    {73, "F4 ", 0x2A},
                    {76, "Chat", 0x2F},
                });
  EXPECT_EQ(Line.Sent, "") << "the status row is local only";
}

// Node and access level are shown as unsigned 16-bit numbers while the speed keeps its sign. Node
// has columns 42 to 44, so 65534 leaves "655"; the level has 53 to 56, so 65535 leaves "6553".
TEST_F(StatusLineTest, SixteenBitFieldsShowUnsignedAndLongValuesAreOverwritten) {
  dropfile::DoorInfoRecord& info = dropfile::Caller.DoorInfo;
  info.UserName = "Al";
  info.BaudRate = -1;
  info.Node = -2;             // 65534, cut by "Access: " at column 45
  info.SecurityLevel = -1;    // 65535 and two blanks, cut by "Com: "
  info.ComPort = 4;
  services::ShowStatusLine();
  ExpectRow(25, {
                    {2, "User: ", 0x2F},
                    {8, "Al", 0x2A},
                    {24, "Bps: ", 0x2F},
                    {29, "-1", 0x2A},
                    {36, "Node: ", 0x2F},
                    {42, "655", 0x2A},
                    {45, "Access: ", 0x2F},
                    {53, "6553", 0x2A},
                    {57, "Com: ", 0x2F},
                    {62, "4", 0x2A},
                    {65, "F1 ", 0x2A},
                    {68, "Exit ", 0x2F},
                    {73, "F4 ", 0x2A},
                    {76, "Chat", 0x2F},
                });
}

// A name of 79 characters from column 8 would run to column 86. It has to stop at column 80, where
// its one "n" after "Chat" remains, because running on past the bottom right corner could scroll
// "top line" off row 1.
TEST_F(StatusLineTest, AVeryLongNameNeverScrollsTheScreen) {
  dropfile::Caller.DoorInfo.UserName = std::string(79, 'n');
  platform::ConGotoXY(1, 1);
  platform::ConWriteText("top line");
  services::ShowStatusLine();
  EXPECT_EQ(RowText(1, 1, 8), "top line");
  EXPECT_EQ(RowText(25, 1, 8), " User: n");
  EXPECT_EQ(RowText(25, 76, 80), "Chatn");
  EXPECT_EQ(CellAttr(80, 25), 0x2A);
}

// Leaving the bottom row out of the window is what keeps it in place when the game scrolls. After
// 40 lines the last text is on row 23, since its line end moved the cursor to an empty row 24.
TEST_F(StatusLineTest, GameWindowEndsAboveTheStatusRow) {
  services::ShowStatusLine();
  EXPECT_EQ(platform::Console.WinX1, 1);
  EXPECT_EQ(platform::Console.WinY1, 1);
  EXPECT_EQ(platform::Console.WinX2, 80);
  EXPECT_EQ(platform::Console.WinY2, 24);
  for (int i = 0; i < 40; ++i) term::DoorWriteLn("scrolling text");
  EXPECT_EQ(RowText(25, 1, 7), " User: ");
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(RowText(23, 1, 14), "scrolling text");
}

// Where the cursor stands before the status row is drawn, and where it must stand afterwards.
struct CursorCase {
  const char* name;
  uint8_t x, y;
  uint8_t wantX, wantY;
};

// Row 25 lies outside the window once the status row is drawn, so a cursor there goes up to row 24
// in the same column. Elsewhere both cursor and text colour come back unchanged.
TEST_F(StatusLineTest, CursorStaysExceptOnTheBottomRow) {
  const CursorCase cases[] = {
      {"bottom row moves up one", 10, 25, 10, 24},
      {"row above keeps its place", 5, 12, 5, 12},
      {"top-left corner", 1, 1, 1, 1},
      {"row 24 stays", 80, 24, 80, 24},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left the window ending at row 24; without opening it again the cursor
    // could not be put on row 25.
    platform::ConWindow(1, 1, 80, 25);
    platform::ConGotoXY(c.x, c.y);
    platform::ConTextAttr(0x1E);
    services::ShowStatusLine();
    EXPECT_EQ(platform::ConWhereX(), c.wantX);
    EXPECT_EQ(platform::ConWhereY(), c.wantY);
    EXPECT_EQ(platform::Console.TextAttr, 0x1E);
  }
}

// The row follows the screen height: row 50 is used, row 25 stays blank, the window ends at 49 and
// a cursor on row 50 moves to 49.
TEST_F(StatusLineTest, FiftyRowScreenUsesRowFifty) {
  ScreenSize(80, 50);
  platform::ConGotoXY(3, 50);
  services::ShowStatusLine();
  EXPECT_EQ(RowText(50, 1, 12), " User: ABCDE");
  EXPECT_EQ(CellAttr(2, 50), 0x2F);
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(platform::Console.WinY2, 49);
  EXPECT_EQ(platform::ConWhereY(), 49);
  EXPECT_EQ(platform::ConWhereX(), 3);
}

// Most of the fields start beyond column 40 here. They must not spill into a neighbouring row or
// scroll the screen, which the checks of rows 24 and 1 would show.
TEST_F(StatusLineTest, NarrowScreenKeepsLabelsInsideTheRow) {
  ScreenSize(40, 25);
  platform::ConGotoXY(1, 1);
  platform::ConWriteText("first");
  services::ShowStatusLine();
  // One blank, "User: ", 16 letters of the name, "Bps: " and the first digit of the speed make 1 +
  // 6 + 16 + 5 + 1 = 29 characters.
  EXPECT_EQ(RowText(25, 1, 40).substr(0, 29), " User: ABCDEFGHIJKLMNOPBps: 3");
  EXPECT_EQ(RowText(1, 1, 5), "first");
  EXPECT_EQ(RowText(24, 1, 40), std::string(40, ' '));
}

// Four cells from column 79 of row 3 are columns 79 and 80, then columns 1 and 2 of row 4. Column
// 3 must keep its old attribute, which proves that the count is exact.
TEST_F(StatusLineTest, FillCellsWritesConsecutiveCellsWithoutMovingTheCursor) {
  platform::ConGotoXY(7, 9);
  services::FillCells(79, 3, 'x', 4, 0x4E);  // runs on into the next row
  EXPECT_EQ(RowText(3, 79, 80), "xx");
  EXPECT_EQ(RowText(4, 1, 3), "xx ");
  EXPECT_EQ(CellAttr(80, 3), 0x4E);
  EXPECT_EQ(CellAttr(2, 4), 0x4E);
  EXPECT_EQ(CellAttr(3, 4), 0x07);
  EXPECT_EQ(platform::ConWhereX(), 7);
  EXPECT_EQ(platform::ConWhereY(), 9);
  const uint8_t* video = platform::ConVideoMemory();
  EXPECT_EQ(video[((3 - 1) * 80 + (79 - 1)) * 2], 'x');
  EXPECT_EQ(video[((3 - 1) * 80 + (79 - 1)) * 2 + 1], 0x4E);
}

// Positions are those of the whole screen, whatever the window. Of the 500 cells asked for, the 80
// of row 25 are written; byte 80 * 25 * 2 = 4000 is the first one after the screen.
TEST_F(StatusLineTest, FillCellsIgnoresTheWindowAndStopsAtTheScreenEnd) {
  platform::ConWindow(10, 5, 20, 8);
  services::FillCells(1, 25, '#', 500, 0x2F);
  EXPECT_EQ(RowText(25), std::string(80, '#'));
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  const uint8_t* video = platform::ConVideoMemory();
  EXPECT_EQ(video[80 * 25 * 2], 0) << "nothing past the last cell";
  // Column 0 or row 0 is off the screen, and such a call writes nothing at all.
  services::FillCells(0, 1, '!', 5, 0x2F);
  services::FillCells(1, 0, '!', 5, 0x2F);
  EXPECT_EQ(RowText(1, 1, 5), "     ");
}

class PauseTest : public kittest::KitTest {
 protected:
  void SetUp() override {
    kittest::ResetKit(/*localMode=*/false);
    dropfile::Caller.Emulation = 2;  // AVATAR: colour codes travel as they are
    // Both the local attribute and the one last sent start at 0Eh, so the prompt's change to 07h
    // has to appear on the line as a colour code.
    platform::ConTextAttr(0x0E);
    term::Controls.LastRemoteAttr = 0x0E;
  }
};

struct PauseCase {
  const char* name;
  uint8_t kind;
  std::string prompt;
  std::string sent;
};

// On the line the prompt is a line end, the AVATAR code 16h 01h with attribute 07h, the text, and
// another line end once a key has come.
TEST_F(PauseTest, PromptKeyAndEmptyLine) {
  const PauseCase cases[] = {
      {"kind 0", 0, "SPaNK aNY KeY", "\r\n\x16\x01\x07SPaNK aNY KeY\r\n"},
      {"kind 2", 2, "SLaP a KeY...", "\r\n\x16\x01\x07SLaP a KeY...\r\n"},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for each case, because the expected rows and the whole of Line.Sent assume a fresh
    // screen and an empty line.
    SetUp();
    Line.Incoming = {'k', 'n'};
    services::Pause(c.kind);
    EXPECT_EQ(Line.Sent, c.sent);
    EXPECT_EQ(Line.Incoming.size(), 1u) << "one key ends the pause";
    EXPECT_EQ(RowText(2, 1, 13), c.prompt);
    for (int x = 1; x <= 13; ++x) EXPECT_EQ(CellAttr(x, 2), 0x07);
    // The line end after the key leaves the cursor at the start of the next row.
    EXPECT_EQ(platform::ConWhereX(), 1);
    EXPECT_EQ(platform::ConWhereY(), 3);
    EXPECT_EQ(platform::Console.TextAttr, 0x07);
  }
}

TEST_F(PauseTest, KindZeroEndsInLightGreyAfterBlack) {
  Line.Incoming = {'k'};
  services::Pause(0);
  // The colour codes after the prompt leave attribute 7; a character written now shows it.
  term::DoorWrite("x");
  // Nothing stands between the line end and the "x", so the caller gets no further colour code
  // there.
  EXPECT_EQ(Line.Sent.substr(Line.Sent.size() - 3), "\r\nx");
  EXPECT_EQ(CellAttr(1, 3), 0x07);
}

// Leaves a mark in the output, showing when the handler ran.
void SysopChat() { term::DoorWrite("[chat]"); }

// A sysop key is handled inside the pause without ending it: the mark comes after the prompt but
// before the closing line end, which waits for the caller's "k". Character 0 with a scan code is
// how an extended key is pushed.
TEST_F(PauseTest, SysopKeyRunsAndThePauseGoesOn) {
  door::RegisterSysopKey(0x3E, 1, SysopChat);
  ASSERT_TRUE(platform::BiosKbdPush(0, 0x3E));
  Line.Incoming = {'k'};
  Line.HoldChecks = 20;
  services::Pause(0);
  EXPECT_EQ(Line.Sent, "\r\n\x16\x01\x07SPaNK aNY KeY[chat]\r\n");
  EXPECT_TRUE(Line.Incoming.empty());
}

// The caller sends nothing here, so the sysop's space bar alone must end the pause, and the key
// must be used up.
TEST_F(PauseTest, LocalKeyEndsThePauseToo) {
  ASSERT_TRUE(platform::BiosKbdPush(' ', 0x39));
  services::Pause(2);
  EXPECT_TRUE(platform::BiosKbdEmpty());
  EXPECT_EQ(Line.Sent.substr(Line.Sent.size() - 2), "\r\n");
}

}  // namespace
