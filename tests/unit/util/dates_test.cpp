/*
 * Checks the calendar arithmetic in both directions: dates to day numbers and back, and date-times
 * to seconds since 1970 and back. Fixed tables pin down known values, the limits of 32-bit counts
 * and fields outside their normal range. One exhaustive walk then shows that the numbers between
 * the fixed points run on without a gap or a repeat.
 */
#include "util/dates.h"

#include <gtest/gtest.h>

namespace {

struct DayCase {
  uint16_t year, month, day;
  int32_t number;
};

TEST(DateToDayNumber, KnownDaysAndNormalisedDates) {
  // The numbers are Julian day numbers, with 1970-01-01 at 2440588. Out-of-range fields carry
  // over: 30 February 2001 lies two days past the 28th, so it shares 2451971 with 2 March.
  const DayCase cases[] = {
      {1970, 1, 1, 2440588}, {2000, 3, 1, 2451605}, {2000, 2, 29, 2451604}, {1900, 2, 28, 2415079},
      {1900, 3, 1, 2415080}, {1, 1, 1, 1721426},    {9999, 12, 31, 5373484},
      // Invalid dates are carried through the arithmetic.
      {2001, 2, 30, 2451971},  // = 2001-03-02
      {2001, 13, 1, 2452276},  // = 2002-01-01
      {2001, 0, 1, 2451880},   // = 2000-12-01
      {2001, 3, 0, 2451969},   // = 2001-02-28
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::DateToDayNumber(c.year, c.month, c.day), c.number) << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_EQ(util::DateToDayNumber(2001, 2, 30), util::DateToDayNumber(2001, 3, 2));
  EXPECT_EQ(util::DateToDayNumber(2001, 13, 1), util::DateToDayNumber(2002, 1, 1));
  EXPECT_EQ(util::DateToDayNumber(2001, 0, 1), util::DateToDayNumber(2000, 12, 1));
  EXPECT_EQ(util::DateToDayNumber(2001, 3, 0), util::DateToDayNumber(2001, 2, 28));
  // 2100 divides by 100 but not by 400, so it has no 29 February and the two dates are neighbours.
  EXPECT_EQ(util::DateToDayNumber(2100, 3, 1) - util::DateToDayNumber(2100, 2, 28), 1);
}

// Worked out here without the code under test, so a wrong leap rule there cannot hide itself. 1900
// is no leap year, 2000 is one.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

TEST(DayNumber, EveryDateFromYearOneTo9999RoundTripsAndIsConsecutive) {
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The walk takes its start from the function itself; the table in the test above ties that start
  // to 1721426.
  int32_t expected = util::DateToDayNumber(1, 1, 1);
  for (int y = 1; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      int days = lengths[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
      for (int d = 1; d <= days; ++d) {
        int32_t n = util::DateToDayNumber(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
        // An assertion that stops at the first error, as a shift would otherwise be reported for
        // each of the more than 3.6 million later dates.
        ASSERT_EQ(n, expected) << y << "-" << m << "-" << d;
        uint16_t yy, mm, dd;
        util::DayNumberToDate(n, yy, mm, dd);
        ASSERT_EQ(yy, y);
        ASSERT_EQ(mm, m);
        ASSERT_EQ(dd, d);
        ++expected;
      }
    }
  }
}

struct SecondsCase {
  util::DateTime t;
  int64_t seconds;
};

TEST(DateTimeToSeconds, EpochLimitsPast2038AndUncheckedFields) {
  // 2147483647 is the largest signed 32-bit value and 4294967295 the largest unsigned one. The
  // rows at and after them show that the count goes on in 64 bits, and the 1969 row that it goes
  // below zero.
  const SecondsCase cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1970, 1, 1, 23, 59, 59}, 86399},
      {{1970, 1, 2, 0, 0, 0}, 86400},
      {{2038, 1, 19, 3, 14, 7}, 2147483647},
      {{2038, 1, 19, 3, 14, 8}, 2147483648},
      {{2038, 2, 1, 0, 0, 0}, 2148595200},
      {{2106, 2, 7, 6, 28, 15}, 4294967295},
      {{1969, 12, 31, 0, 0, 0}, -86400},
      {{1995, 3, 7, 24, 0, 0}, 794620800},  // Hour 24 is the next day's midnight
  };
  for (const auto& c : cases) EXPECT_EQ(util::DateTimeToSeconds(c.t), c.seconds) << c.seconds;
  EXPECT_EQ(util::DateTimeToSeconds({1995, 3, 7, 24, 0, 0}), util::DateTimeToSeconds({1995, 3, 8, 0, 0, 0}));
}

TEST(SecondsToDateTime, FieldsAndNegativeRemainder) {
  // The added 3661 is 1 hour, 1 minute and 1 second, so each time field has to come out as 1 and a
  // swapped divisor would show.
  for (const auto& [seconds, expected] : std::initializer_list<std::pair<int64_t, util::DateTime>>{
           {0, {1970, 1, 1, 0, 0, 0}},
           {86399, {1970, 1, 1, 23, 59, 59}},
           {86400, {1970, 1, 2, 0, 0, 0}},
           {2147483647, {2038, 1, 19, 3, 14, 7}},
           {2148595200 + 3661, {2038, 2, 1, 1, 1, 1}},
           {4294967295, {2106, 2, 7, 6, 28, 15}},
           {951782400 + 3661, {2000, 2, 29, 1, 1, 1}},
       }) {
    util::DateTime t = util::SecondsToDateTime(seconds);
    EXPECT_EQ(t.Year, expected.Year) << seconds;
    EXPECT_EQ(t.Month, expected.Month) << seconds;
    EXPECT_EQ(t.Day, expected.Day) << seconds;
    EXPECT_EQ(t.Hour, expected.Hour) << seconds;
    EXPECT_EQ(t.Min, expected.Min) << seconds;
    EXPECT_EQ(t.Sec, expected.Sec) << seconds;
  }
  // Outside the domain: the remainder keeps its sign and lands in 16 bits.
  util::DateTime t = util::SecondsToDateTime(-1);
  // The date stays at the epoch and does not step back to 31 December 1969. The remainder of -1
  // reads as 65535 once it is held in an unsigned 16-bit field.
  EXPECT_EQ(t.Year, 1970);
  EXPECT_EQ(t.Month, 1);
  EXPECT_EQ(t.Day, 1);
  EXPECT_EQ(t.Sec, 65535);
}

}  // namespace
