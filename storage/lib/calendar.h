// Calendar arithmetic beyond date_time.h: ISO weekdays and weeks, the day
// of the year, the n-th weekday of a month, whole-unit spans between two
// date-times, and the breakdown of a millisecond count. Free functions without
// state.
#pragma once

#include <cstdint>

#include "storage/lib/date_time.h"

namespace vovida {

// Day of the week, Monday = 1 ... Sunday = 7.
int GetISODayOfWeek(TDateTime date);
// 1 for 1 January: the whole days from 1 January of the date's year, plus one.
int GetDayOfYear(TDateTime date);
// The Monday on which week 1 of the year begins (the week that holds 4 January).
TDateTime StartOfISOWeek1(int year);
// The ISO week number, 1 to 53; late December can be week 1 of the next year,
// early January the last week of the year before.
int GetISOWeekOfYear(TDateTime date);
// True when date is the first (ordinal 32), second (33), third (34), fourth
// (35) or last (36) day of its month falling on weekday (Sunday = 1 ...
// Saturday = 7); any other ordinal gives false.
bool IsNthWeekdayOfMonth(int ordinal, int weekday, TDateTime date);

// Later minus earlier in whole units, truncated toward zero, computed in 64 bits
// from the difference of the day numbers and of the milliseconds since midnight.
// Each raises EConvertError for an invalid date-time.
std::int64_t SecondsSpan(TDateTime earlier, TDateTime later);
std::int64_t HoursSpan(TDateTime earlier, TDateTime later);
std::int64_t DaysSpan(TDateTime earlier, TDateTime later);
std::int64_t WeeksSpan(TDateTime earlier, TDateTime later);

// Breakdown of a signed millisecond count, every division toward zero; a year
// is always 365 days (31,536,000,000 ms).
std::int64_t YearsFromMSecs(std::int64_t msecs);
std::int64_t DaysFromMSecs(std::int64_t msecs);   // after the whole years
std::int64_t HoursFromMSecs(std::int64_t msecs);  // after whole years and days
std::int64_t MinsFromMSecs(std::int64_t msecs);   // after years, days and hours
std::int64_t SecsFromMSecs(std::int64_t msecs);   // after years, days, hours, minutes
std::int64_t MSecsFromMSecs(std::int64_t msecs);  // what is left

}  // namespace vovida
