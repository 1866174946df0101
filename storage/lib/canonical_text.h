// The engine's canonical value texts: one fixed, locale-independent form for
// dates, times, timestamps, Booleans, floats and currency values, used for field
// defaults and limits, filter and SQL constants and conversions to text; and
// the typed-text tests that check such texts.
//
//   Date       yyyy-mm-dd (year zero-padded to 4 digits)
//   Time       hh:mm, then ":ss" when the seconds or the milliseconds are not 0,
//              then "." and three digits of milliseconds when those are not 0;
//              the 12-hour form adds " AM" or " PM" (hour 0 is written 12)
//   Timestamp  date, one blank, time
//   Boolean    "True" or "False"
//   Float      up to 15 significant digits, "." as decimal point
//   Currency   up to 4 decimals, trailing zeros dropped, "." as decimal point
//
// Readers raise EConvertError naming the whole text they were given.
#pragma once

#include <string>
#include <string_view>

#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"

namespace vovida {

// Messages of the conversion errors the value readers raise ("%s" is the text).
inline constexpr char SInvalidDate[] = "'%s' is not a valid date";
inline constexpr char SInvalidTime[] = "'%s' is not a valid time";
inline constexpr char SInvalidDateTime[] = "'%s' is not a valid date and time";
inline constexpr char SInvalidBoolean[] = "'%s' is not a valid boolean";
inline constexpr char SInvalidFloat[] = "'%s' is not a valid floating point value";

// Writers. The date-time writers raise EConvertError for an invalid date-time.
std::string FormatCanonicalDate(TDateTime value);
std::string FormatCanonicalTime(bool use24Hour, TDateTime value);  // the value's time of day
std::string FormatCanonicalDateTime(bool use24Hour, TDateTime value);
std::string FormatCanonicalBoolean(bool value);
std::string FormatCanonicalFloat(double value);
std::string FormatCanonicalCurrency(Currency value);

// Reads year-month-day ("99-1-2" is in the year 99); "'%s' is not a valid date".
TDateTime ParseCanonicalDate(std::string_view text);
// Reads h:m[:s[.ms]] with an optional AM or PM anywhere (".5" is 5 ms);
// "'%s' is not a valid time".
TDateTime ParseCanonicalTime(std::string_view text);
// Reads "date time", a time alone (a text with ":"), or a date alone;
// "'%s' is not a valid date and time".
TDateTime ParseCanonicalDateTime(std::string_view text);
// "true" or "false" in any case; "'%s' is not a valid boolean".
bool ParseCanonicalBoolean(std::string_view text);
// "'%s' is not a valid floating point value".
double ParseCanonicalFloat(std::string_view text);
Currency ParseCanonicalCurrency(std::string_view text);

// Typed-text tests: true when the text reads as the value; they never raise.
bool IsValidWordText(std::string_view text);      // 0 .. 65535
bool IsValidSmallIntText(std::string_view text);  // -32768 .. 32767
bool IsValidIntegerText(std::string_view text);   // signed 32 bits
bool IsValidLargeIntText(std::string_view text);  // signed 64 bits
bool IsValidBooleanText(std::string_view text);
bool IsValidFloatText(std::string_view text);
bool IsValidCurrencyText(std::string_view text);
bool IsValidDateText(std::string_view text);
bool IsValidDateTimeText(std::string_view text);
bool IsValidTimeText(std::string_view text);
// The same in the process-wide regional formats (texts of older table versions).
bool IsValidLocaleDateText(std::string_view text);
bool IsValidLocaleDateTimeText(std::string_view text);
bool IsValidLocaleTimeText(std::string_view text);

}  // namespace vovida
