#include "platform/console_screen.h"

namespace platform {

ConsoleState Console;

}  // namespace platform
