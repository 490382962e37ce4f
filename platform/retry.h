// System calls that a signal may cut short: the door's signal handlers are installed without
// SA_RESTART (an ending signal must wake a blocked wait), so every call that can be
// interrupted and must still complete is repeated here.
#pragma once
#include <cerrno>

namespace platform {

// Calls call until it returns anything but a negative result with errno EINTR; returns that.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace platform
