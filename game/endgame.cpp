/*
 * Runs the main-menu commands that are not a game activity: fixed texts, the player's standing,
 * the communications menu and the end of the program. PassGame and ShowStatus read the player
 * record in DataFiles and leave it unchanged. CommunicationsMenu loops over drawing, reading a key
 * and answering it; Comms.On decides whether a key reaches a working entry through RunCommsEntry
 * or gets a fixed refusal. QuitGame saves nothing itself, since the registered SaveAtExit does
 * that as the program ends.
 */
#include "game/endgame.h"

#include <string>

#include "door/core/input.h"
#include "door/serial/com.h"
#include "door/term/output.h"
#include "game/comms.h"
#include "game/mail.h"
#include "game/game.h"
#include "game/playerfile.h"
#include "platform/runtime.h"
#include "services/sharedfile.h"
#include "services/status.h"
#include "util/text.h"

namespace game {

namespace {

constexpr uint8_t kEnter = '\r';
constexpr uint8_t kCtrlT = 0x14;

using term::ColorCode;

// The texts sit in the table, not pointed to: a table of pointers is written at every start.
struct CommsEntry {
  // The sizes count the closing zero: "Send Chat Request" has 17 characters and fills Label
  // exactly, so a longer label needs a bigger array.
  char Key[5];
  char Label[18];
};

// DrawCommunicationsMenu picks entries by position, 0 to 2 and then 3 to 6, so a new entry means
// changing its bounds too. The keys here are only text; RunCommsEntry and CommunicationsMenu test
// the real ones.
const CommsEntry kCommsEntries[7] = {
    {" 1) ", "Who is online"}, {" 2) ", "Send OLM"},     {" 3) ", "Send Chat Request"}, {" 4) ", "Send Mail"},
    {" 5) ", "Read Mail"},     {" Q) ", "Quit to Main"}, {" C) ", "Check for OLMs"},
};

// One entry: its key text in light red, its label in blue.
std::string CommsLine(const CommsEntry& e) { return ColorCode(12) + e.Key + ColorCode(1) + e.Label; }

// Kept apart from the menu because CommunicationsMenu also hands it to ReadPromptKey, next to the
// function that draws the whole screen.
void DrawCommsPrompt() { term::DoorWrite(ColorCode(7) + "Command> "); }

// Draws the communications menu and its prompt.
void DrawCommunicationsMenu() {
  term::DoorWriteLn("\x0C" + ColorCode(7) + std::string(22, ' ') + "Communications Menu\r\n\r\n" +
                    CommsLine(kCommsEntries[0]) + "\r\n" + CommsLine(kCommsEntries[1]) + "\r\n" +
                    CommsLine(kCommsEntries[2]));
  std::string rest;
  for (int i = 3; i < 7; ++i) rest += CommsLine(kCommsEntries[i]) + "\r\n";
  term::DoorWriteLn(rest + ColorCode(12) + "\x16\x04");
  DrawCommsPrompt();
}

// The entries that work, by their keys; false for a key that has none.
bool RunCommsEntry(uint8_t key) {
  // Expects an upper-case key. Q falls to the default, and the false lets CommunicationsMenu
  // handle leaving itself.
  switch (key) {
    case '1':
      WhoIsOnline();
      return true;
    case '2':
      SendOlm();
      return true;
    case '3':
      SendChatRequest();
      return true;
    case '4':
      SendMailEntry();
      return true;
    case '5':
      ReadMailEntry();
      return true;
    case 'C':
      CheckOlms();
      return true;
    default:
      return false;
  }
}

}  // namespace

// Tells whether the player's Gloobies pass the game.
void PassGame() {
  term::DoorWriteLn(ColorCode(5) + "8" + ColorCode(3) + "-Pass Gorbly Boy!");
  term::DoorWriteLn("\r\n\n" + ColorCode(12) + "To pass Gorbly Boy you need 5000 Gloobies in your grubby little paws.\r\n" +
                    "Got 'em? Let's count 'em...");
  // The limit itself passes: 5000 is enough, 4999 is not.
  if (DataFiles.CurrentPlayer.Gloobies >= kPassGloobies) {
    term::DoorWriteLn(ColorCode(2) + "\r\nYou have beat Gorbly! Please wait for your SysOp to get the newest version\r\n" +
                      "before attempting again.");
    services::Pause(0);
    term::DoorWriteLn(ColorCode(12) +
                      "If this was possible, you would have been granted 120 grevvy minutes to playwith! "
                      "(this is the DOS version, doh)\r\n");
    services::Pause(0);
  } else {
    term::DoorWriteLn(ColorCode(2) + "\r\nYou do not have 5000 Gloobies yet! Keep working!");
    services::Pause(0);
  }
}

// Two paragraphs about the game, then a pause.
void ShowInstructions() {
  term::DoorWriteLn(" \r\n" + ColorCode(12) +
                    "The object of Gorbly Boy is to grab as many Gloobies as you can get your\r\n"
                    "sticky hands on. Steal 'em, fight for 'em, party for 'em, work for 'em:\r\n"
                    "every choice on the main menu wins you Gloobies or loses you some.");
  term::DoorWriteLn(
      "\r\n"
      "Once you have 5000 Gloobies you can pass Gorbly Boy. A player who passes is\r\n"
      "supposed to get a tougher, nastier level to beat next time. Good luck, you\r\n"
      "little Gloobie-grubber!");
  services::Pause(0);
}

// Handle and Gloobies, then a pause.
void ShowStatus() {
  term::DoorWriteLn(ColorCode(5) + "Y" + ColorCode(3) + "-Your Status\r\n\x16\x04   " + ColorCode(9) + std::string(9, ' ') +
                    "Your Status in Gorbly Boy!\r\n" + ColorCode(12));
  term::DoorWriteLn("Handle: " + DataFiles.CurrentPlayer.Handle + "\r\nGloobies: " +
                    util::IntToStr(DataFiles.CurrentPlayer.Gloobies) + "\r\nFights Won: N/A" + ColorCode(7));
  services::Pause(0);
}

// The placeholder menu: every entry answers "-Not Supported" until Q.
void CommunicationsMenu() {
  for (;;) {
    DrawCommunicationsMenu();
    Game.LastKey = Comms.On ? ReadPromptKey(DrawCommsPrompt, DrawCommunicationsMenu) : door::DoorReadKey();
    // LastKey keeps the key as typed, so a small c is echoed as c, while the choice below uses the
    // upper-case copy.
    const uint8_t key = util::UpCaseChar(Game.LastKey);
    const std::string typed = KeyEcho(Game.LastKey);
    // Going round again redraws the menu. With Comms.On set, 1 to 5 and C all end here, so the
    // refusal below is reached only with it off.
    if (Comms.On && RunCommsEntry(key)) {
      continue;
    } else if (key == 'C' || (key >= '1' && key <= '5')) {
      term::DoorWriteLn(ColorCode(5) + typed + ColorCode(3) + "-Not Supported\r\nThis will not work under DOS.");
      services::Pause(0);
    } else if (key == ' ' || key == kCtrlT) {
      term::DoorWriteLn(ColorCode(5) + typed + ColorCode(3) + "-Secret Key\r\nCom'n, no cheats in my games!  =)");
      services::Pause(0);
    } else if (key == 'Q') {
      term::DoorWriteLn(ColorCode(5) + "Q" + ColorCode(3) + "-Quit to Main");
      return;
    }
  }
}

// Asks whether to quit; on yes the farewell and the normal end.
void QuitGame() {
  term::DoorWriteLn(ColorCode(5) + "Q" + ColorCode(3) + "-Quit Gorbly Boy!");
  term::DoorWrite("\r\n" + ColorCode(7) + "Are you sure you wish to quit [Yes]? ");
  Game.LastKey = util::UpCaseChar(door::DoorReadKey());
  // Enter takes the offered Yes; a key other than Y, y or Enter counts as no and returns to the
  // caller.
  if (Game.LastKey != 'Y' && Game.LastKey != kEnter) {
    term::DoorWriteLn("No");
    return;
  }
  term::DoorWriteLn("Yes\r\n ");
  term::DoorWriteLn(ColorCode(1) + "Thanks for playing " + ColorCode(9) + "Gorbly Boy" + ColorCode(1) +
                    "! Now go wash your hands, ya Gloobie-grabber.");
  // These steps stay between the farewell and Halt, because nothing after Halt runs here.
  serial::ComFlushOutput();
  services::ReleaseTimeSlice();
  platform::Halt(0);
}

}  // namespace game
