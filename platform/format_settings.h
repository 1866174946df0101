// The process-wide date and number format settings that every window's display
// and parsing use, in the form of the class library's format globals: a short
// date format with its date separator, month and day names, and the decimal and
// thousand separators.
//
// Texts are UTF-8. The values come from the user's locale when the application
// starts (TApplication); the main window then normalises the short date format.
#pragma once

#include <array>
#include <string>

namespace ostrel {

struct TFormatSettings {
    // Date format tokens as the class library reads them (case-insensitive):
    // d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy and "/" for the date separator.
    std::string ShortDateFormat = "M/d/yyyy";
    std::string LongDateFormat = "dddd, MMMM d, yyyy";
    std::string DateSeparator = "/";  // one character in practice
    std::string TimeSeparator = ":";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    // Sunday first, as the class library numbers days.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    // A two-digit year typed into a date lies in the hundred years that begin
    // this many years before the current year.
    int TwoDigitYearCenturyWindow = 50;
};

// The settings in force for the whole process. Windows read and (only the main
// window, at start-up) change them; one UI thread uses them.
TFormatSettings& FormatSettings();

}  // namespace ostrel
