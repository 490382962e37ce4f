// The caller's character set: the setting, and UTF-8 decoded across the bytes as they arrive.
#include "door/serial/charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "door/core/input.h"
#include "door/serial/com.h"
#include "tests/unit/core/kit_fixture.h"
#include "tests/unit/support/environment.h"

namespace {

using kittest::ExitCodeOf;
using kittest::Line;

class CharsetTest : public kittest::KitTest {
 protected:
  // The kit is set up for a remote caller, so that keys are taken from Line.Incoming.
  void SetUp() override { kittest::ResetKit(/*localMode=*/false); }
  void TearDown() override {
    // The environment and serial::Charset belong to the whole process and outlive the fixture, so
    // both are put back before the next test runs.
    testsupport::UnsetEnv("GORBLY_CHARSET");
    serial::Charset = serial::CharsetState{};
    kittest::KitTest::TearDown();
  }
};

struct SettingCase {
  const char* value;  // nullptr: not set
  bool utf8;
  int exitCode;  // -1: the run goes on
};

TEST_F(CharsetTest, TheSettingChoosesTheCallersCharacterSet) {
  const SettingCase cases[] = {
      {nullptr, false, -1}, {"", false, -1},      {"cp437", false, -1}, {"CP437", false, -1},
      {"utf-8", true, -1},  {"UTF-8", true, -1},  {"utf8", true, -1},   {"latin1", false, 1},
      {"utf-16", false, 1},
  };
  // The refused values come after rows that switched UTF-8 on, so their false also shows that
  // nothing of an earlier row is left over.
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(not set)");
    kittest::ResetKit(false);
    if (c.value)
      testsupport::SetEnv("GORBLY_CHARSET", c.value);
    else
      testsupport::UnsetEnv("GORBLY_CHARSET");
    EXPECT_EQ(ExitCodeOf([] { serial::ChooseCallerCharset(); }), c.exitCode);
    EXPECT_EQ(serial::Charset.Utf8, c.utf8);
    // Only rows with a value expect exit code 1. A row with nullptr must not get here, as the
    // message below is built from c.value.
    if (c.exitCode == 1) {
      std::string screen;
      for (int row = 1; row <= 3; ++row) screen += kittest::RowText(row);
      EXPECT_NE(screen.find(std::string("GORBLY_CHARSET=") + c.value + " is not a character set"), std::string::npos)
          << screen;
    }
  }
}

TEST_F(CharsetTest, AHalfArrivedCharacterIsNoKeyYet) {
  serial::Charset.Utf8 = true;
  // C3 A9 is U+00E9, which is 82h in cp437. Both looks at the lone C3 must answer no without
  // losing it, or A9 could not complete the character.
  Line.Incoming = {0xC3};
  EXPECT_FALSE(serial::ComCharAvailable());
  EXPECT_FALSE(door::DoorKeyPressed());
  Line.Incoming.push_back(0xA9);
  EXPECT_TRUE(door::DoorKeyPressed());
  EXPECT_EQ(door::DoorReadKey(), 0x82);
}

TEST_F(CharsetTest, PurgeDropsAHalfDecodedCharacter) {
  serial::Charset.Utf8 = true;
  Line.Incoming = {0xE2, 0x96};
  // This look offers the two bytes to the decoder before the purge. If they survived it, the 88
  // below would complete E2 96 88 and the key would be DBh instead of x; on its own the 88 gives
  // no key.
  EXPECT_FALSE(serial::ComCharAvailable());
  door::PurgeInput();
  Line.Incoming = {0x88, 'x'};
  EXPECT_EQ(door::DoorReadKey(), 'x');
}

TEST_F(CharsetTest, ReadCharWaitsForTheWholeCharacter) {
  serial::Charset.Utf8 = true;
  Line.Incoming = {0xE2, 0x96, 0x88};
  EXPECT_EQ(serial::ComReadChar(), 0xDB);
  EXPECT_TRUE(Line.Incoming.empty());
}

TEST_F(CharsetTest, EveryCp437CharacterRoundTrips) {
  serial::Charset.Utf8 = true;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string utf8 = serial::Cp437TextToUtf8(std::string(1, static_cast<char>(b)));
    ASSERT_GE(utf8.size(), 2u) << b;
    uint8_t ch = 0;
    bool whole = false;
    // The decoder gets one byte per call and keeps the unfinished character itself. The result is
    // overwritten each time, so only the answer to the last byte is tested.
    for (char c : utf8) whole = serial::DecodeUtf8Byte(static_cast<uint8_t>(c), ch);
    EXPECT_TRUE(whole) << b;
    EXPECT_EQ(ch, b);
  }
  // Below 80h both sets use the same single byte, NUL included, which the counted string
  // constructor keeps.
  for (int b = 0; b < 0x80; ++b)
    EXPECT_EQ(serial::Cp437TextToUtf8(std::string(1, static_cast<char>(b))), std::string(1, static_cast<char>(b)));
}

}  // namespace
