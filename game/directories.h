// The two directories the start-up finds, which the exit step and the sysop tools read.
#pragma once
#include <string>

namespace game {

struct StartUpState {
  std::string StartDirectory;    // where the program was started; the exit handler goes back there
  std::string ProgramDirectory;  // the directory of the program file
};
extern StartUpState StartUp;

}  // namespace game
