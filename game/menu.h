// The title screen, the main menu with its random fines, and the dispatch of its commands.
#pragma once
#include <cstdint>

namespace game {

// Number of non-blank characters of the title prompt, each drawn in its own colour.
constexpr int kTitlePromptColours = 22;

// The two colour sets of the title prompt: shown first, and after a key other than Enter.
extern const uint8_t TitleFirstColours[kTitlePromptColours];
extern const uint8_t TitleSecondColours[kTitlePromptColours];

// The title art and its ENTER prompt; returns when Enter is pressed.
void TitleScreen();
// Draws "* Press ENTER to continue *" from column 28 of the line above the cursor.
void DrawTitlePrompt(const uint8_t colours[kTitlePromptColours]);

// The main menu loop; it ends only with the program.
[[noreturn]] void MainMenu();
// Draws the menu afresh: logo, the twelve entries, a possible fine and the prompt.
void DrawMainMenu();
// The main menu's prompt, also written again after a message from another node.
void DrawMenuPrompt();
// The random fine taken each time the menu is drawn: one in eight 50, one in eight 200.
void MenuFine();
// Reads keys at the prompt until one is a command, echoing the others as invalid;
// returns the command upper-cased (Enter as CR).
uint8_t ReadMenuCommand();
// Carries out one command of the main menu; Enter does nothing, so the menu is drawn again.
void RunMenuCommand(uint8_t command);

}  // namespace game
