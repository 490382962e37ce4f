/*
 * Checks how environment variables reach the global settings record. The record is a snapshot: a
 * change to the environment shows only after ReadSettings, and the SetEnv and UnsetEnv helpers are
 * expected to leave it up to date. The fixture saves the variables before each test, then restores
 * them and reads the record again, since environment and record are shared by the whole process.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/support/environment.h"

namespace {

// Pairs a variable with a pointer to its member in the record, so one loop can check any field by
// way of Settings.*Field.
struct SettingCase {
  const char* Name;
  std::string platform::SettingsRecord::*Field;
};

const SettingCase kSettingCases[] = {
    {"GORBLY_FOSSIL", &platform::SettingsRecord::Fossil},
    {"GORBLY_CHARSET", &platform::SettingsRecord::Charset},
    {"GORBLY_SCORES", &platform::SettingsRecord::Scores},
    {"GORBLY_SYSOP_SHELL", &platform::SettingsRecord::SysopShell},
    {"GORBLY_SEED", &platform::SettingsRecord::Seed},
    {"GORBLY_LOCK_TIMEOUT_MS", &platform::SettingsRecord::LockTimeoutMs},
    {"GORBLY_COMMS", &platform::SettingsRecord::Comms},
    {"GORBLY_MAIL_DAYS", &platform::SettingsRecord::MailDays},
    {"COMSPEC", &platform::SettingsRecord::Comspec},
    {"SHELL", &platform::SettingsRecord::Shell},
    {"TERM", &platform::SettingsRecord::Term},
    {"LC_ALL", &platform::SettingsRecord::LcAll},
    {"LC_CTYPE", &platform::SettingsRecord::LcCtype},
    {"LANG", &platform::SettingsRecord::Lang},
};

// Every variable the tests touch, put back as it was, so later tests in the process see the
// environment they started with.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const SettingCase& c : kSettingCases) Remember(c.Name);
    // The port variables are not in the table, as they are looked up by number and not by field.
    for (int port = 1; port <= platform::kSettingsComPorts; ++port) Remember("GORBLY_COM" + std::to_string(port));
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    // Read only after the loop, so the record matches the restored environment.
    platform::ReadSettings();
  }

 private:
  void Remember(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // An empty optional marks a variable that was not set, which TearDown removes instead of
    // setting it to an empty text.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SettingsTest, EachVariableLandsInItsOwnField) {
  // All are cleared first, so a value from the outer environment cannot be mistaken for one that
  // landed in the wrong field.
  for (const SettingCase& c : kSettingCases) testsupport::UnsetEnv(c.Name);
  for (const SettingCase& c : kSettingCases) {
    SCOPED_TRACE(c.Name);
    const std::string value = std::string("value of ") + c.Name;
    testsupport::SetEnv(c.Name, value.c_str());
    EXPECT_EQ(platform::Settings.*c.Field, value);
    // No other field took it.
    for (const SettingCase& other : kSettingCases) {
      if (other.Field != c.Field) {
        EXPECT_EQ(platform::Settings.*other.Field, "") << other.Name;
      }
    }
    testsupport::UnsetEnv(c.Name);
    EXPECT_EQ(platform::Settings.*c.Field, "");
  }
}

TEST_F(SettingsTest, TheRecordKeepsWhatWasReadUntilReadAgain) {
  testsupport::SetEnv("GORBLY_SEED", "17");
  // Plain setenv changes the environment without touching the record, so 17 stays until the
  // explicit read brings in 99.
  setenv("GORBLY_SEED", "99", 1);
  EXPECT_EQ(platform::Settings.Seed, "17");
  platform::ReadSettings();
  EXPECT_EQ(platform::Settings.Seed, "99");
}

TEST_F(SettingsTest, ComDevicesByPortNumber) {
  testsupport::SetEnv("GORBLY_COM1", "/dev/ttyUSB0");
  testsupport::SetEnv("GORBLY_COM4", "/dev/ttyS9");
  EXPECT_EQ(platform::ComDeviceSetting(1), "/dev/ttyUSB0");
  EXPECT_EQ(platform::ComDeviceSetting(2), "");
  EXPECT_EQ(platform::ComDeviceSetting(4), "/dev/ttyS9");
  // Port numbers start at 1, so 0 and -1 lie below the range, and 5 is the first one above it.
  for (int outside : {0, -1, 5, 1000}) EXPECT_EQ(platform::ComDeviceSetting(outside), "") << outside;
}

}  // namespace
