#include "game/directories.h"

namespace game {

StartUpState StartUp;

}  // namespace game
