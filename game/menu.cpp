#include "game/menu.h"

#include <string>

#include "door/core/input.h"
#include "door/term/output.h"
#include "game/actions.h"
#include "game/comms.h"
#include "game/endgame.h"
#include "game/game.h"
#include "util/text.h"

namespace game {

const uint8_t TitleFirstColours[kTitlePromptColours] = {1,  2,  3,  4, 5, 6, 7, 8, 9, 10, 11,
                                                        12, 13, 15, 1, 2, 3, 4, 5, 6, 7,  8};
const uint8_t TitleSecondColours[kTitlePromptColours] = {8, 3, 9, 14, 15, 1, 4, 10, 2,  15, 13,
                                                         6, 3, 5, 9,  1,  2, 7, 6,  11, 12, 13};

namespace {

constexpr char kFormFeed = '\x0C';
constexpr uint8_t kEnter = '\r';

using term::ColorCode;

// A line of block-letter art: each '#' becomes a full block.
std::string Blocks(const char* picture) {
  std::string line = picture;
  for (char& c : line)
    if (c == '#') c = '\xDB';
  return line;
}

const char* const kTitleArt[] = {
    "       ########    ######    ########    ########    ##          ##      ##",
    "     ##          ##      ##  ##      ##  ##      ##  ##            ##  ##",
    "     ##    ####  ##      ##  ########    ########    ##              ##",
    "     ##      ##  ##      ##  ##    ##    ##      ##  ##              ##",
    "       ######      ######    ##      ##  ########    ##########      ##",
    "",
    "                       ########      ######    ##      ##",
    "                       ##      ##  ##      ##    ##  ##",
    "                       ########    ##      ##      ##",
    "                       ##      ##  ##      ##      ##",
    "                       ########      ######        ##",
    "",
};

const char* const kMenuLogo[] = {
    "           ####   ###   ####   ####   #      #   #     ####    ###   #   #",
    "          #      #   #  #   #  #   #  #       # #      #   #  #   #   # #",
    "          #  ##  #   #  ####   ####   #        #       ####   #   #    #",
    "          #   #  #   #  #  #   #   #  #        #       #   #  #   #    #",
    "           ###    ###   #   #  ####   #####    #       ####    ###     #",
};

struct MenuEntry {
  char Key;
  const char* Label;
};

// In display order: two entries on each screen line, left then right.
const MenuEntry kMenuEntries[12] = {
    {'1', "Steal Gloobies"},       {'2', "Party All Night"},       {'3', "Do an Odd Job"},
    {'4', "Hang Out at the Mall"}, {'5', "Dig Through the Couch"}, {'6', "Go See the Doctor"},
    {'7', "BBS Communications"},   {'8', "Pass Gorbly Boy"},       {'9', "Instructions"},
    {'Q', "Quit Gorbly Boy"},      {'F', "Fight for Gloobies!"},   {'Y', "Your status"},
};

// One screen line of the menu: an entry from column 10 and one whose key is in column 47.
std::string MenuLine(const MenuEntry& left, const MenuEntry& right) {
  return std::string(9, ' ') + ColorCode(7) + left.Key + ColorCode(1) + ")" + ColorCode(9) +
         util::PadRight(std::string(" ") + left.Label, 35, ' ') + ColorCode(7) + right.Key + ColorCode(1) + ") " + ColorCode(9) +
         right.Label;
}

// True for Enter and the twelve keys of the menu (upper case).
bool IsMenuCommand(uint8_t key) {
  if (key == kEnter) return true;
  for (const MenuEntry& e : kMenuEntries)
    if (key == static_cast<uint8_t>(e.Key)) return true;
  return false;
}

}  // namespace

// The ENTER prompt, each non-blank character in its colour, on the line above the cursor.
void DrawTitlePrompt(const uint8_t colours[kTitlePromptColours]) {
  const std::string prompt = "* Press ENTER to continue *";
  std::string text = std::string(26, ' ') + "\x16\x03 ";
  int next = 0;
  for (char c : prompt) {
    if (c != ' ') text += ColorCode(colours[next++]);
    text += c;
  }
  term::DoorWriteLn(text);
}

// The title art, then the prompt until Enter.
void TitleScreen() {
  term::DoorWrite(std::string(1, kFormFeed) + "\n" + ColorCode(4));
  for (const char* line : kTitleArt) term::DoorWrite(Blocks(line) + "\r\n");
  term::DoorWriteLn("");
  for (;;) {
    DrawTitlePrompt(TitleFirstColours);
    Game.LastKey = door::DoorReadKey();
    if (Game.LastKey == kEnter) return;
    DrawTitlePrompt(TitleSecondColours);
  }
}

// One roll of eight: a bully takes 50 on 3, an officer 200 on 4.
void MenuFine() {
  const uint32_t r = RandomBelow(8) + 1;
  if (r == 3) {
    term::DoorWriteLn("\n" + ColorCode(14) +
                      "A snot-nosed bully grabs your shirt: \"Gimme 50 Gloobies or you get a wedgie!\"\r\n" +
                      ColorCode(12) + "You cough up 50 Gloobies. What a wuss.");
    AddGloobies(-50);
  } else if (r == 4) {
    term::DoorWriteLn("\n" + ColorCode(14) +
                      "Officer Doughnut pulls you over: \"You were picking your nose in public, punk!\"\r\n" +
                      "\"That's a 200 Gloobie fine. Pay up or it's the slammer for you!\"\r\n" + ColorCode(12) +
                      "You pay the 200 Gloobies and he waddles off with a powdered-sugar grin.");
    AddGloobies(-200);
  }
}

// Logo, the two-column menu, the fine and the prompt.
void DrawMainMenu() {
  std::string logo = std::string(1, kFormFeed) + ColorCode(4);
  for (int i = 0; i < 3; ++i) logo += Blocks(kMenuLogo[i]) + (i < 2 ? "\r\n" : "");
  term::DoorWriteLn(logo);
  term::DoorWriteLn(Blocks(kMenuLogo[3]) + "\r\n" + Blocks(kMenuLogo[4]) + "\r\n");
  for (int i = 0; i < 12; i += 4)
    term::DoorWriteLn(MenuLine(kMenuEntries[i], kMenuEntries[i + 1]) + "\r\n" +
                      MenuLine(kMenuEntries[i + 2], kMenuEntries[i + 3]));
  MenuFine();
  DrawMenuPrompt();
}

void DrawMenuPrompt() { term::DoorWrite(ColorCode(7) + "Command> "); }

// Reads keys at the prompt, echoing invalid ones beside it, until a command comes.
uint8_t ReadMenuCommand() {
  for (;;) {
    Game.LastKey = Comms.On ? ReadPromptKey(DrawMenuPrompt, DrawMainMenu) : door::DoorReadKey();
    term::DoorRepeat(" ", 21);
    term::DoorRepeat("\b", 21);
    const uint8_t command = util::UpCaseChar(Game.LastKey);
    if (IsMenuCommand(command)) return command;
    // The backspaces take the cursor back to the start of the echo.
    const std::string echo = KeyEcho(Game.LastKey) + "-Invalid command";
    term::DoorWrite(ColorCode(8) + echo + std::string(echo.size(), '\b'));
  }
}

// The action of one command; each returns here to have the menu drawn again.
void RunMenuCommand(uint8_t command) {
  switch (command) {
    case '1':
      term::DoorWriteLn(ColorCode(5) + "1" + ColorCode(3) + "-Attempt to Steal Gloobies");
      StealMenu();
      break;
    case '2':
      NightOut();
      break;
    case '3':
      OddJob();
      break;
    case '4':
      MallVisit();
      break;
    case '5':
      LuckyFind();
      break;
    case '6':
      DoctorVisit();
      break;
    case '7':
      CommunicationsMenu();
      break;
    case '8':
      PassGame();
      break;
    case '9':
      ShowInstructions();
      break;
    case 'Y':
      ShowStatus();
      break;
    case 'Q':
      QuitGame();
      break;
    case 'F':
      Fight();
      break;
    default:
      break;
  }
}

// What the node table shows a node doing during a command.
services::NodeActivity ActivityOf(uint8_t command) {
  switch (command) {
    case '1':
      return services::NodeActivity::Stealing;
    case 'F':
      return services::NodeActivity::Fighting;
    case '7':
      return services::NodeActivity::Comms;
    case kEnter:
      return services::NodeActivity::Menu;
    default:
      return services::NodeActivity::Playing;
  }
}

// Draws the menu and runs commands until the program ends.
void MainMenu() {
  for (;;) {
    SetActivity(services::NodeActivity::Menu);
    DrawMainMenu();
    const uint8_t command = ReadMenuCommand();
    SetActivity(ActivityOf(command));
    RunMenuCommand(command);
  }
}

}  // namespace game
