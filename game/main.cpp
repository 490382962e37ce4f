// Gorbly Boy: the program's entry.
#include "door/core/door.h"
#include "game/callsetup.h"
#include "game/datafiles.h"
#include "game/login.h"
#include "game/menu.h"
#include "game/startup.h"
#include "platform/console.h"
#include "util/text.h"

int main(int argc, char** argv) {
  platform::SetProgramArgs(argc, argv);
  platform::ConsoleInit(platform::ConsoleMode::Auto);
  util::InitCountryTable();
  door::DoorInit();
  game::GameStartUp();
  game::CallSetUp();
  game::OpenDataFiles();
  game::PlayerLogin();
  game::TitleScreen();
  game::MainMenu();
}
