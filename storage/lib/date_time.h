// Dates and times: the date-time value, the engine's stored Date, Time and
// Timestamp values, the conversions between them, the proleptic Gregorian
// calendar, and date-time texts in the regional formats.
//
// Value forms:
//   date-time (TDateTime)  double: whole days since 1899-12-30, the fraction the
//                          time of day. Before 1899-12-30 the whole part counts
//                          days backwards and the fraction is still the time of
//                          day: -1.25 is 1899-12-29 06:00.
//   stored Date            signed 32-bit day number, 0001-01-01 is day 1 and
//                          1899-12-30 is day 693594 (kDateDelta).
//   stored Time            signed 32-bit milliseconds since midnight.
//   stored Timestamp       double: day number x 86,400,000 + milliseconds of the day.
//
// Valid dates run from 0001-01-01 to 9999-12-31. Conversions that can meet
// values outside that range have a Try form that returns false for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/lib/format_settings.h"

namespace vovida {

using TDateTime = double;

constexpr std::int32_t kDateDelta = 693594;          // day number of 1899-12-30
constexpr std::int32_t kMSecsPerDay = 86400000;      // milliseconds of a day
constexpr std::int32_t kMaxDayNumber = 3652059;      // day number of 9999-12-31
constexpr double kMinDateTime = -693593.0;           // 0001-01-01 00:00
constexpr double kMaxDateTime = 2958465.99999999;    // 9999-12-31 23:59:59.999

// A date-time split into its day number and the milliseconds of its day.
struct TTimeStamp {
    std::int32_t Time = 0;  // milliseconds since midnight, 0 .. 86,399,999
    std::int32_t Date = 0;  // day number, 0001-01-01 is 1
};

// ---------------------------------------------------------------------------
// Splitting and joining

// Splits a date-time: the value times 86,400,000 rounded to whole milliseconds,
// divided into whole days and the remainder. Before 1899-12-30 the division is
// done on the absolute value, so the time of day is never negative. False for
// NaN, infinities and dates outside 0001-01-01 .. 9999-12-31.
bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp& out);
// The same; raises EConvertError for a value TryDateTimeToTimeStamp refuses.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// The date-time of a day number and the milliseconds of its day (the reverse
// of the split).
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
// Date x 86,400,000 + Time: the stored form of a Timestamp.
double TimeStampToMSecs(const TTimeStamp& ts);
// Splits a Timestamp's stored milliseconds; false for NaN, negative values and
// days beyond 9999-12-31.
bool TryMSecsToTimeStamp(double msecs, TTimeStamp& out);

// ---------------------------------------------------------------------------
// Stored Date, Time and Timestamp values

// The date-time of a stored Date (at 00:00): day - 693594.
TDateTime StoredDateToDateTime(std::int32_t dayNumber);
// The day number of a date-time's date; false when the date is not valid.
bool TryDateTimeToStoredDate(TDateTime value, std::int32_t& dayNumber);
// The date-time of a stored Time: milliseconds / 86,400,000.
TDateTime StoredTimeToDateTime(std::int32_t msecs);
// The milliseconds since midnight of a date-time's time of day; false when the
// value is not a valid date-time.
bool TryDateTimeToStoredTime(TDateTime value, std::int32_t& msecs);
// The date-time of a stored Timestamp; false when it is not a valid timestamp.
bool TryStoredTimestampToDateTime(double stored, TDateTime& value);
// The stored Timestamp of a date-time; false when the value is not valid.
bool TryDateTimeToStoredTimestamp(TDateTime value, double& stored);

// ---------------------------------------------------------------------------
// Calendar

bool IsLeapYear(int year);
// Days of the month (1-12) of the year; 0 for a month outside 1-12.
int DaysInMonth(int year, int month);
// Day number of a calendar date; false when year, month or day is out of range.
bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber);
// Calendar date of a day number (1 .. kMaxDayNumber).
void DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day);
// The date-time of a calendar date at 00:00; false when the date is impossible.
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
// Year, month and day of a date-time; raises EConvertError for an invalid value.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// The time-of-day date-time of a time; false for hour > 23, minute or second
// > 59, millisecond > 999, or any negative part.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
// Hour, minute, second and millisecond of a date-time's time of day; raises
// EConvertError for an invalid value.
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// Day of the week of a date-time, Sunday = 1 ... Saturday = 7.
int DayOfWeek(TDateTime value);
// The date-time's date at 00:00.
TDateTime DateOf(TDateTime value);
// A date (its time ignored) joined with a time of day (its date ignored), right
// on both sides of 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// The current local date and time, and the current local date at 00:00.
TDateTime Now();
TDateTime Today();
// The year of the current local date.
int CurrentLocalYear();
// The full year a year written with at most two digits stands for: the one of
// the 100 years from window years before the current year on (a window of 0
// keeps the current century).
int ExpandTwoDigitYear(int year, int window);

// ---------------------------------------------------------------------------
// Texts in the regional formats

// Writes a date-time with the format specifiers: d dd ddd dddd
// ddddd dddddd, m mm mmm mmmm (minutes right after an hour), yy yyyy, h hh,
// n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" and ":" (the settings'
// separators), quoted literals; other characters are copied. Raises
// EConvertError for an invalid date-time value.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());

// Reads a date in the settings' short date order (day, month and year numbers
// separated by the date separator; the year may be left out for the current
// one; two-digit years by the century window).
bool TryStrToDate(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings());
// Reads a time: hour[:minute[:second[.msec]]] with the time separator and an
// optional AM or PM indicator before or after.
bool TryStrToTime(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings());
// Reads a date optionally followed by a time, or a time alone.
bool TryStrToDateTime(std::string_view text, TDateTime& value,
                      const TFormatSettings& settings = FormatSettings());

}  // namespace vovida
