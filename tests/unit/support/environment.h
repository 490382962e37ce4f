// Changing the door's environment in a test: the door reads its settings once at start, so a
// test that changes a variable reads them again, as a new start would.
#pragma once
#include <cstdlib>

#include "platform/settings.h"

namespace testsupport {

inline void SetEnv(const char* name, const char* value) {
  setenv(name, value, 1);
  platform::ReadSettings();
}

inline void UnsetEnv(const char* name) {
  unsetenv(name);
  platform::ReadSettings();
}

}  // namespace testsupport
