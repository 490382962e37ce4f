/*
 * Converts between calendar dates, day numbers and seconds since 1970, with the seconds functions
 * built on the two day-number functions and 1970-01-01 as their common base.
 */
#include "util/dates.h"

namespace util {

// Integer-only Gregorian calendar, months counted from March so the leap day ends the year.
int32_t DateToDayNumber(uint16_t year, uint16_t month, uint16_t day) {
  uint16_t y = year;
  uint16_t m = month;
  // January and February count as months 13 and 14 of the year before, so a leap day falls at the
  // end of the counted year.
  if (m <= 2) {
    y = static_cast<uint16_t>(y - 1);
    m = static_cast<uint16_t>(m + 12);
  }
  int32_t mm = m - 3;
  int32_t c = y / 100;
  int32_t ya = y % 100;
  // For 1970-01-01 the terms are 693960 + 25202 + 306 + 1 + 1721119 = 2440588.
  return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * mm + 2) / 5 + day + 1721119;
}

void DayNumberToDate(int32_t n, uint16_t& year, uint16_t& month, uint16_t& day) {
  int32_t j = 4 * (n - 1721119) - 1;
  int32_t century = j / 146097;
  // Setting the two low bits moves to the last quarter of the day, making up for the fractions the
  // forward division dropped.
  int32_t d = (j % 146097) | 3;
  int32_t yy = d / 1461;
  int32_t dd = ((d % 1461) + 4) / 4;
  int32_t t = 5 * dd - 3;
  int32_t m = t / 153;
  if (m >= 10) {
    ++yy;
    m -= 12;
  }
  m += 3;
  day = static_cast<uint16_t>(((t % 153) + 5) / 5);
  year = static_cast<uint16_t>(100 * century + yy);
  month = static_cast<uint16_t>(m);
}

DateTime SecondsToDateTime(int64_t seconds) {
  // 90061 seconds split into 1 day and 3661 seconds, giving 1970-01-02 01:01:01.
  int32_t days = static_cast<int32_t>(seconds / 86400);
  int32_t rest = static_cast<int32_t>(seconds % 86400);
  DateTime t;
  DayNumberToDate(DateToDayNumber(1970, 1, 1) + days, t.Year, t.Month, t.Day);
  t.Hour = static_cast<uint16_t>(rest / 3600);
  t.Min = static_cast<uint16_t>((rest % 3600) / 60);
  t.Sec = static_cast<uint16_t>(rest % 60);
  return t;
}

int64_t DateTimeToSeconds(const DateTime& t) {
  int64_t base = DateToDayNumber(1970, 1, 1);
  int64_t n = DateToDayNumber(t.Year, t.Month, t.Day);
  return (n - base) * 86400 + int64_t{t.Hour} * 3600 + int64_t{t.Min} * 60 + t.Sec;
}

}  // namespace util
