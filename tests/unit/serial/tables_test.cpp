// The line settings both drivers derive from a speed and a framing.
#include <gtest/gtest.h>

#include <cstdint>

#include "door/serial/fossil_driver.h"
#include "door/serial/uart_driver.h"
#include "util/text.h"

namespace {

class SerialTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { util::InitCountryTable(); }
};

struct SpeedCase {
  int32_t speed;
  uint8_t fossilCode;  // bits 7..5 of the FOSSIL parameter byte
  uint16_t divisor;
};

// Every listed speed, the unlisted ones on both sides of 19200, and the odd ones.
const SpeedCase kSpeeds[] = {
    {110, 0x00, 1047},   {150, 0x00, 768},     {300, 0x40, 384},    {600, 0x60, 192},
    {1200, 0x80, 96},    {2400, 0xA0, 48},     {4800, 0xC0, 24},    {9600, 0xE0, 12},
    {14400, 0x00, 6},    {19200, 0x00, 6},     {28800, 0x20, 3},    {38400, 0x20, 3},
    {57600, 0x40, 2},    {76800, 0x60, 3},     {115200, 0x80, 1},   {230400, 0x20, 3},
    {0, 0x00, 6},        {-1, 0x00, 6},        {-2400, 0x00, 6},    {INT32_MIN, 0x00, 6},
    {INT32_MAX, 0x20, 3}, {19201, 0x20, 3},    {299, 0x00, 6},
};

TEST_F(SerialTablesTest, SpeedGivesFossilCodeAndDivisor) {
  for (const SpeedCase& c : kSpeeds) {
    SCOPED_TRACE(c.speed);
    // 8N1 adds 03h to the speed code.
    EXPECT_EQ(serial::FossilLineParams(c.speed, 8, 'N', 1), c.fossilCode | 0x03);
    EXPECT_EQ(serial::UartDivisor(c.speed), c.divisor);
  }
}

struct FramingCase {
  uint8_t dataBits;
  char parity;
  uint8_t stopBits;
  uint8_t fossilBits;  // bits 4..0 of the FOSSIL parameter byte
  uint8_t lineControl;
};

const FramingCase kFramings[] = {
    {8, 'N', 1, 0x03, 0x03}, {7, 'E', 1, 0x1A, 0x1A}, {7, 'e', 1, 0x1A, 0x1A}, {8, 'O', 1, 0x0B, 0x0B},
    {8, 'o', 2, 0x0F, 0x0F}, {8, 'E', 2, 0x1F, 0x1F}, {8, 'M', 1, 0x03, 0x2B}, {8, 'S', 1, 0x03, 0x3B},
    {8, 'm', 1, 0x03, 0x2B}, {8, 's', 1, 0x03, 0x3B}, {5, 'N', 1, 0x00, 0x00}, {6, 'N', 1, 0x00, 0x01},
    {7, 'N', 2, 0x06, 0x06}, {8, 'X', 1, 0x03, 0x03}, {8, 'N', 0, 0x03, 0x07}, {8, 'N', 3, 0x03, 0x07},
};

TEST_F(SerialTablesTest, FramingGivesFossilBitsAndLineControl) {
  for (const FramingCase& c : kFramings) {
    SCOPED_TRACE(testing::Message() << int(c.dataBits) << c.parity << int(c.stopBits));
    // At 19200 the speed code is 0, so the byte is the framing bits alone.
    EXPECT_EQ(serial::FossilLineParams(19200, c.dataBits, c.parity, c.stopBits), c.fossilBits);
    EXPECT_EQ(serial::UartLineControl(c.dataBits, c.parity, c.stopBits), c.lineControl);
  }
}

TEST_F(SerialTablesTest, WholeParameterBytes) {
  EXPECT_EQ(serial::FossilLineParams(2400, 8, 'N', 1), 0xA3);
  EXPECT_EQ(serial::FossilLineParams(9600, 7, 'e', 2), 0xE0 | 0x18 | 0x04 | 0x02);
  EXPECT_EQ(serial::FossilLineParams(-9600, 8, 'O', 1), 0x0B);
  EXPECT_EQ(serial::FossilLineParams(76800, 8, 'E', 1), 0x7B);
}

TEST_F(SerialTablesTest, PortTables) {
  const uint8_t vectors[] = {0x0C, 0x0B, 0x0C, 0x0B};
  const uint8_t masks[] = {0xEF, 0xF7, 0xEF, 0xF7};
  for (int port = 1; port <= 4; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(serial::ComIntVector[port], vectors[port - 1]);
    EXPECT_EQ(serial::ComIrqMask[port], masks[port - 1]);
  }
}

}  // namespace
