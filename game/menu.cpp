#include "game/menu.h"

#include <array>
#include <string>
#include <string_view>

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

constexpr const char* kMenuLogo[] = {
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
constexpr MenuEntry kMenuEntries[12] = {
    {'1', "Steal Gloobies"},       {'2', "Party All Night"},       {'3', "Do an Odd Job"},
    {'4', "Hang Out at the Mall"}, {'5', "Dig Through the Couch"}, {'6', "Go See the Doctor"},
    {'7', "BBS Communications"},   {'8', "Pass Gorbly Boy"},       {'9', "Instructions"},
    {'Q', "Quit Gorbly Boy"},      {'F', "Fight for Gloobies!"},   {'Y', "Your status"},
};

// Puts a text together from its pieces, or only counts its bytes where out is null, so that
// a text that never changes can be made when the program is compiled. It writes the bytes of
// ColorCode, Blocks and util::PadRight again because those build strings at run time: the
// menu made once at run time would keep a heap page in every waiting node (250 nodes: 1 MiB
// more), and made at every draw it would cost the screen twice its instructions.
class TextMaker {
 public:
  constexpr explicit TextMaker(char* out) : out_(out) {}
  constexpr void Put(char c) {
    if (out_) out_[size_] = c;
    ++size_;
  }
  constexpr void Text(const char* text) {
    while (*text) Put(*text++);
  }
  // The bytes of ColorCode(attr).
  constexpr void Colour(uint8_t attr) {
    Put('\x16');
    Put('\x01');
    Put(static_cast<char>(attr));
  }
  // The line of Blocks(picture).
  constexpr void Blocks(const char* picture) {
    for (; *picture; ++picture) Put(*picture == '#' ? '\xDB' : *picture);
  }
  // The text cut or filled with blanks to width characters, as util::PadRight makes it.
  constexpr void Padded(const char* text, size_t width) {
    size_t i = 0;
    for (; i < width && text[i]; ++i) Put(text[i]);
    for (; i < width; ++i) Put(' ');
  }
  constexpr size_t Size() const { return size_; }

 private:
  char* out_;
  size_t size_ = 0;
};

// One screen line of the menu: an entry from column 10 and one whose key is in column 47.
constexpr void MenuLine(TextMaker& t, const MenuEntry& left, const MenuEntry& right) {
  t.Padded("", 9);
  t.Colour(7);
  t.Put(left.Key);
  t.Colour(1);
  t.Put(')');
  t.Colour(9);
  t.Put(' ');
  t.Padded(left.Label, 34);
  t.Colour(7);
  t.Put(right.Key);
  t.Colour(1);
  t.Text(") ");
  t.Colour(9);
  t.Text(right.Label);
}

// The main menu up to the fine: the logo, a blank line, then the entries two to a line.
constexpr void MainMenuText(TextMaker& t) {
  t.Put(kFormFeed);
  t.Colour(4);
  for (const char* line : kMenuLogo) {
    t.Blocks(line);
    t.Text("\r\n");
  }
  t.Text("\r\n");
  for (int i = 0; i < 12; i += 2) {
    MenuLine(t, kMenuEntries[i], kMenuEntries[i + 1]);
    t.Text("\r\n");
  }
}

constexpr size_t kMainMenuSize = [] {
  TextMaker counter(nullptr);
  MainMenuText(counter);
  return counter.Size();
}();
constexpr std::array<char, kMainMenuSize> kMainMenu = [] {
  std::array<char, kMainMenuSize> text{};
  TextMaker maker(text.data());
  MainMenuText(maker);
  return text;
}();

// ColorCode(7), then the prompt.
constexpr char kMenuPrompt[] = "\x16\x01\x07" "Command> ";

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
  term::DoorWrite(std::string_view(kMainMenu.data(), kMainMenu.size()));
  MenuFine();
  DrawMenuPrompt();
}

void DrawMenuPrompt() { term::DoorWrite(kMenuPrompt); }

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
