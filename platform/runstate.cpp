#include "platform/runstate.h"

namespace platform {

RuntimeState Runtime;

}  // namespace platform
