// Every setting the door takes from its environment, read once at start into one record, so
// that a setting's name and its reading are found in one place and the environment a shell
// or a child changes later cannot change the door under way. An unset setting and an empty
// one read the same: empty.
#pragma once
#include <string>

namespace platform {

// COM ports that a GORBLY_COMn names a device for.
constexpr int kSettingsComPorts = 4;

struct SettingsRecord {
  std::string Fossil;                      // GORBLY_FOSSIL: the caller's line
  std::string ComDevice[kSettingsComPorts];  // GORBLY_COM1..GORBLY_COM4: the device of COMn
  std::string Charset;                     // GORBLY_CHARSET: the caller's character set
  std::string Scores;                      // GORBLY_SCORES: the score bulletins, ':' between
  std::string SysopShell;                  // GORBLY_SYSOP_SHELL: "1" switches F3 on
  std::string Seed;                        // GORBLY_SEED: a fixed seed for the dice
  std::string LockTimeoutMs;               // GORBLY_LOCK_TIMEOUT_MS: the player file's lock wait
  std::string Comms;                       // GORBLY_COMMS: "off" keeps the communications placeholders
  std::string MailDays;                    // GORBLY_MAIL_DAYS: days the mail is kept
  std::string Comspec;                     // COMSPEC, then SHELL: the sysop's interpreter
  std::string Shell;
  std::string Term;                        // TERM: the sysop's terminal type
  std::string LcAll;                       // LC_ALL, LC_CTYPE, LANG: the sysop's character set
  std::string LcCtype;
  std::string Lang;
};
extern SettingsRecord Settings;

// Fills Settings from the environment; the start does it first of all.
void ReadSettings();

// The device GORBLY_COMn names for COM port n (1-based); empty for none or a port out of range.
const std::string& ComDeviceSetting(int port);

}  // namespace platform
