// Gorbly Boy: the program's entry.
#include "door/core/door.h"
#include "door/term/kit.h"
#include "game/callsetup.h"
#include "game/comms.h"
#include "game/datafiles.h"
#include "game/login.h"
#include "game/mail.h"
#include "game/menu.h"
#include "game/startup.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/fossil.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "platform/uart.h"
#include "util/text.h"

int main(int argc, char** argv) {
  platform::OpenMissingStandardDescriptors();
  platform::KeepMemorySmall();
  platform::ReadSettings();
  platform::SetProgramArgs(argc, argv);
  // A caller on the terminal the program runs on must not get the sysop's console (or keys).
  platform::ConsoleInit(platform::FossilUsesConsoleTerminal() ? platform::ConsoleMode::Headless
                                                              : platform::ConsoleMode::Auto);
  util::InitCountryTable();
  platform::UartProbePorts();  // the BIOS port table, which DoorInit copies
  door::DoorInit();
  game::GameStartUp();
  game::CallSetUp();
  game::OpenDataFiles();
  game::PlayerLogin();
  game::JoinComms();
  game::TitleScreen();
  game::TellNewMail();
  game::MainMenu();
}
