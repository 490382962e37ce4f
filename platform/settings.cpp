/*
 * Copies environment variables into the global Settings record; until ReadSettings has run, its
 * fields are empty, just as if unset.
 */
#include "platform/settings.h"

#include <cstdlib>

namespace platform {

SettingsRecord Settings;

namespace {

// A null from getenv must not reach std::string's constructor, so an unset name becomes empty.
std::string Read(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

void ReadSettings() {
  SettingsRecord s;
  s.Fossil = Read("GORBLY_FOSSIL");
  for (int port = 1; port <= kSettingsComPorts; ++port) {
    s.ComDevice[port - 1] = Read(("GORBLY_COM" + std::to_string(port)).c_str());
  }
  s.Charset = Read("GORBLY_CHARSET");
  s.Scores = Read("GORBLY_SCORES");
  s.SysopShell = Read("GORBLY_SYSOP_SHELL");
  s.Seed = Read("GORBLY_SEED");
  s.LockTimeoutMs = Read("GORBLY_LOCK_TIMEOUT_MS");
  s.Comms = Read("GORBLY_COMMS");
  s.MailDays = Read("GORBLY_MAIL_DAYS");
  s.Comspec = Read("COMSPEC");
  s.Shell = Read("SHELL");
  s.Term = Read("TERM");
  s.LcAll = Read("LC_ALL");
  s.LcCtype = Read("LC_CTYPE");
  s.Lang = Read("LANG");
  Settings = s;
}

// Port 4 gives ComDevice[3]; 0 or 5 gives kNone, static so that the returned reference outlives
// the call.
const std::string& ComDeviceSetting(int port) {
  static const std::string kNone;
  if (port < 1 || port > kSettingsComPorts) return kNone;
  return Settings.ComDevice[port - 1];
}

}  // namespace platform
