// The sysop's split-screen chat: two framed windows, the sysop's above and the caller's
// below, drawn on both screens through the output pipeline.
#pragma once
#include <cstdint>
#include <string>

#include "util/dates.h"

namespace sysop {

constexpr uint8_t kChatRows = 8;   // text rows of a window
constexpr uint8_t kChatCols = 78;  // text columns of a window
constexpr uint8_t kChatScreenRows = 23;  // rows the chat draws on, down to its clock row

struct ChatWindow {
  uint8_t OriginColumn = 1;  // one column and one row before the first text cell
  uint8_t OriginRow = 2;
  uint8_t Column = 1;  // cursor, relative to the origin: 1..79
  uint8_t Row = 1;     // 1..9
  std::string Line;    // what has been typed on the current row
};

struct ChatState {
  bool InChat = false;
  std::string UpperLabel = "SysOp";  // the names on the two frames
  std::string LowerLabel;
  const char* Help = nullptr;        // the help row; the sysop's when not set
  ChatWindow Windows[2] = {{1, 2, 1, 1, {}}, {1, 13, 1, 1, {}}};  // 1 the sysop's, 2 the caller's
  uint8_t Current = 1;
  util::DateTime ClockCopy;  // Now when the clock was last written
};
extern ChatState Chat;

// Draws a frame of a box style (1..4) with its top-left corner at column, row; the inside
// is left as it is.
void DrawFrame(uint8_t column, uint8_t row, uint8_t width, uint8_t height, uint8_t style, uint8_t attr);
// Blanks a window (1 or 2) and puts its cursor at its first row.
void ClearChatWindow(uint8_t window);
// Draws the chat's frames again and blanks the rows below the windows' cursors, after the
// shell wrote its messages over the chat; nothing when no chat runs.
void RepairChatScreen();
// The F4 handler: the chat, until the sysop presses ESC.
void SplitScreenChat();

// How a chat between two players on two nodes ended.
enum class PeerChatEnd { OwnEsc, PeerEsc, PeerGone };

// The other node of a chat between players: its keys as they come (-1 while none waits, -2
// once it has gone), and this node's keys sent to it.
struct PeerChatLink {
  int Fd = -1;  // readable when a key of the other node waits
  int (*Receive)(int fd) = nullptr;
  void (*Send)(int fd, uint8_t key) = nullptr;
};

// The split-screen chat between this node's player and a player on another node: the
// inviter's window on top. Each side's keys go to both screens of both nodes; a lone ESC from
// either ends it for both.
PeerChatEnd PeerChat(const PeerChatLink& link, const std::string& upperHandle, const std::string& lowerHandle,
                     bool ownIsUpper);

// The chat's clock: two-digit hour of the 12-hour clock, ":", two-digit minute, am or pm.
std::string ChatTimeText(uint16_t hour, uint16_t minute);
// The chat's date: mm/dd/yyyy.
std::string ChatDateText(const util::DateTime& date);

}  // namespace sysop
