// The regional values of the engine's Windows locale ids, as Windows' GetLocaleInfo
// gives them without user overrides: language name and abbreviation, currency and
// number formats, date and time formats, and month and day names.
//
// Names and abbreviations come from the locale table (windows_locales.h). The format
// values come from ICU's data for the locale's ICU name, turned into the Windows
// conventions: format codes for currency placement, Windows date and time format
// strings ("dd.MM.yyyy", "dddd, MMMM d, yyyy"), separators as single characters.
// Texts are Windows-1252; a character the code page lacks is first replaced by its
// compatibility form (fullwidth yen becomes the yen sign, thin spaces the no-break
// space), else by "?", as Windows' best-fit conversion does.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "storage/lib/windows_locales.h"

namespace vovida {

// A field that the locale's data does not give is empty (texts) or absent (numbers).
struct TLocaleInfo {
    std::string LanguageName;                // LOCALE_SLANGUAGE, "German (Germany)"
    std::string AbbrevLanguageName;          // LOCALE_SABBREVLANGNAME, "DEU"
    std::string CurrencySymbol;              // LOCALE_SCURRENCY
    std::optional<int> CurrencyFormat;       // LOCALE_ICURRENCY: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    std::optional<int> NegCurrFormat;        // LOCALE_INEGCURR: the Windows codes 0 to 15
    std::string ThousandSeparator;           // LOCALE_STHOUSAND
    std::string DecimalSeparator;            // LOCALE_SDECIMAL
    std::optional<int> CurrencyDigits;       // LOCALE_ICURRDIGITS
    std::string DateSeparator;               // LOCALE_SDATE
    std::string ShortDateFormat;             // LOCALE_SSHORTDATE
    std::string LongDateFormat;              // LOCALE_SLONGDATE
    std::string TimeSeparator;               // LOCALE_STIME
    std::string AMDesignator;                // LOCALE_S1159
    std::string PMDesignator;                // LOCALE_S2359
    std::optional<int> TimeLeadingZero;      // LOCALE_ITLZERO: 1 when hours have two digits
    std::optional<int> Time24Hour;           // LOCALE_ITIME: 1 for a 24-hour clock
    std::array<std::string, 12> MonthNames;  // LOCALE_SMONTHNAME1..12, January first
    std::array<std::string, 12> AbbrevMonthNames;  // LOCALE_SABBREVMONTHNAME1..12
    std::array<std::string, 7> DayNames;           // LOCALE_SDAYNAME1..7, Monday first
    std::array<std::string, 7> AbbrevDayNames;     // LOCALE_SABBREVDAYNAME1..7, Monday first
};

// The values of a locale id of the locale table, worked out at the first request
// and kept for the life of the process; nullptr for an id the table doesn't hold
// (0 included). Safe from any thread.
const TLocaleInfo* GetLocaleInfo(TLocaleID id);

}  // namespace vovida
