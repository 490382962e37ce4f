// Day numbers (Julian Day Numbers) and seconds since 1970-01-01 00:00 local time.
#pragma once
#include <cstdint>

namespace util {

struct DateTime {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

int32_t DateToDayNumber(uint16_t year, uint16_t month, uint16_t day);
void DayNumberToDate(int32_t n, uint16_t& year, uint16_t& month, uint16_t& day);
// Seconds since 1970 in 64 bits, so moments after 2038-01-19 keep their order.
DateTime SecondsToDateTime(int64_t seconds);
int64_t DateTimeToSeconds(const DateTime& t);

}  // namespace util
