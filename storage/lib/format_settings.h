// The process-wide date, time, number and currency format settings that the
// engine's text-to-value conversions read,
// and a record type to save, switch and restore them.
//
// Reading the settings takes no lock. Code that changes them while other threads
// may convert values holds the engine's format-settings lock for the whole
// save / apply / convert / restore sequence.
#pragma once

#include <array>
#include <string>

namespace vovida {

// One set of regional formats. Texts are Windows-1252.
struct TFormatSettings {
    std::string CurrencyString = "$";              // currency symbol
    int CurrencyFormat = 0;                        // Windows positive currency format code
    int NegCurrFormat = 0;                         // Windows negative currency format code
    char ThousandSeparator = ',';                  // digit grouping character
    char DecimalSeparator = '.';                   // decimal point character
    int CurrencyDecimals = 2;                      // decimals of currency amounts
    char DateSeparator = '/';                      // what "/" in a date format writes
    std::string ShortDateFormat = "M/d/yyyy";      // numeric date format
    std::string LongDateFormat = "dddd, MMMM dd, yyyy";
    char TimeSeparator = ':';                      // what ":" in a time format writes
    std::string TimeAMString = "AM";               // morning indicator
    std::string TimePMString = "PM";               // afternoon indicator
    std::string ShortTimeFormat = "h:mm AMPM";     // time without seconds
    std::string LongTimeFormat = "h:mm:ss AMPM";   // time with seconds
    std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                "Thu", "Fri", "Sat"};  // Sunday first
    std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
    int TwoDigitYearCenturyWindow = 50;  // two-digit years fall within this many years
                                         // before the current year and 100 - this after
};

// The process-wide settings. They start as the defaults above (United States
// English, the formats Windows falls back to) until the program applies others.
TFormatSettings& FormatSettings();

}  // namespace vovida
