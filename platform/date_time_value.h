// Date and time values as the class library keeps them (TDateTime: days since
// 1899-12-30 with the time of day as the fraction) and their conversion to the
// engine's stored forms: day numbers counted from 0001-01-01 as day 1,
// milliseconds since midnight, and timestamps of day number x 86,400,000 plus the
// milliseconds of the day. Dates run from 0001-01-01 to 9999-12-31 (proleptic
// Gregorian calendar).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// Days since 1899-12-30, time of day as the fraction. A negative value's fraction
// is still a time after midnight (-1.25 is 1899-12-29 06:00), as in the class library.
using TDateTime = double;

constexpr std::int32_t DateDelta = 693594;    // day number of 1899-12-30
constexpr std::int32_t MSecsPerDay = 86400000;

// A date-time split into the engine's two integers.
struct TTimeStamp {
    std::int32_t Time = 0;  // milliseconds since midnight
    std::int32_t Date = 0;  // day number, 0001-01-01 is 1
};

// Splits a TDateTime; the milliseconds are rounded, and a time that rounds up to
// midnight moves to the next day.
TTimeStamp DateTimeToTimeStamp(TDateTime DateTime);
TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp);
// The engine's timestamp: Date x 86,400,000 + Time.
double TimeStampToMSecs(const TTimeStamp& TimeStamp);
// Splits an engine timestamp; negative or non-finite values give day 0.
TTimeStamp MSecsToTimeStamp(double MSecs);

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);

// The day number of a calendar date; false for a date outside 0001-01-01 to
// 9999-12-31 or a day the month lacks.
bool TryDateToDayNumber(int Year, int Month, int Day, std::int32_t& DayNumber);
// The calendar date of a day number; false outside 1 to the day of 9999-12-31.
bool TryDayNumberToDate(std::int32_t DayNumber, int& Year, int& Month, int& Day);

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
// Raises EConvertError "Invalid argument to date encode" for an invalid date.
TDateTime EncodeDate(int Year, int Month, int Day);
// Year, month and day of the date part; all 0 for a date outside the calendar.
void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day);

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
// Raises EConvertError "Invalid argument to time encode" for an invalid time.
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec);

// Locale-independent texts: "yyyy-mm-dd", "hh:nn:ss" (".zzz" added when the
// milliseconds are not 0) and "yyyy-mm-dd hh:nn:ss" (the time left out at midnight).
std::string DateToText(TDateTime Date);
std::string TimeToText(TDateTime Time);
std::string DateTimeToText(TDateTime DateTime);

// Reads the forms above: a date, a time, or a date followed by a blank and a
// time (seconds and milliseconds optional). Surrounding blanks are ignored.
bool TryTextToDateTime(std::string_view Text, TDateTime& DateTime);

}  // namespace ostrel
