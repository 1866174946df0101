// Dates and times as the windows handle them, and their display and parsing by
// the class library's rules: FormatDateTime with its format tokens and StrToDate
// with its reading of a date in the short date format's order.
//
// A TDateTime is a count of days since 30 December 1899 (day 0); the fraction is
// the time of day. Day 1 of year 1 is -693593.
#pragma once

#include <string>

#include "platform/format_settings.h"

namespace ostrel {

using TDateTime = double;

bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// False (and date untouched) unless year is 1..9999, month 1..12 and day exists.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// As TryEncodeDate; raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
// Time of day as a fraction; false unless hour < 24, min < 60, sec < 60, msec < 1000.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec);
// 1 for Sunday .. 7 for Saturday.
int DayOfWeek(TDateTime date);

// The local date and time now, and today's date (no time part).
TDateTime Now();
TDateTime Date();
int CurrentYear();

// Formats a date-time by the class library's tokens (letters in any case):
//   d dd ddd dddd   day, two-digit day, short and long day name
//   ddddd dddddd    the short and the long date format
//   m mm mmm mmmm   month, two-digit month, short and long month name
//                   (minutes instead when m or mm is the first letter token after h or hh)
//   yy yyyy         two- and four-digit year
//   h hh n nn s ss z zzz   hour, minute, second, millisecond
//   t tt            the short and the long time format
//   am/pm a/p ampm  12-hour clock with its markers
//   c               short date format, then the long time format when there is a time
//   /  :            the date and the time separator
//   '...' "..."     literal text; any other character is copied.
std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());

// The date in the short date format.
std::string DateToStr(TDateTime date, const TFormatSettings& settings = FormatSettings());

// Reads a date typed in the short date format: two or three numbers joined by
// the date separator (blanks allowed around them), in the order given by the
// format's first D, M or Y letter (E as Y). Two numbers take the current year.
// A year of one or two digits goes into the hundred years that begin
// TwoDigitYearCenturyWindow years before the current year. currentYear 0 means
// this year. False when the text is not a valid date.
bool TryStrToDate(const std::string& text, TDateTime& date,
                  const TFormatSettings& settings = FormatSettings(), int currentYear = 0);
// As TryStrToDate; raises EConvertError "'<text>' is not a valid date".
TDateTime StrToDate(const std::string& text, const TFormatSettings& settings = FormatSettings(),
                    int currentYear = 0);

}  // namespace ostrel
