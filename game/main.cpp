// Gorbly Boy: the program's entry.
#include "door/core/door.h"
#include "game/startup.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "util/text.h"

int main(int argc, char** argv) {
  platform::SetProgramArgs(argc, argv);
  platform::ConsoleInit(platform::ConsoleMode::Auto);
  util::InitCountryTable();
  door::DoorInit();
  game::GameStartUp();
  platform::Halt(0);
}
