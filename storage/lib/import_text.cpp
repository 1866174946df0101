/*
 * Converts date, time, timestamp, float and BCD values between their stored form and text in
 * formats the caller gives. ScanFormat reduces a format to its group order and separator, NextPart
 * cuts the text by that separator, and the date and time parsers fit the parts to the groups,
 * raising a conversion error when one does not read. The buffer functions wrap the parsers and
 * formatters: they replace the buffer's content in place and report a failed conversion as false,
 * with a zero value or an empty text. Two-digit years and decimal separators depend on the
 * process-wide format settings.
 */
#include "storage/lib/import_text.h"

#include <cstring>

#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/field_types.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/number_text.h"

namespace vovida {

namespace {

// The functions below get no buffer length and count on this many bytes behind the pointer.
constexpr std::size_t kBufferSize = kValueBufferMinSize;

// The group letters of a format in their order, and its separator (0 when it
// has none).
struct FormatGroups {
    char letters[4] = {};  // upper-case group letters in format order
    int count = 0;         // groups recorded
    char separator = 0;    // the first character that is not a format character
    bool twelveHour = false;  // an AM/PM indicator was found (time formats)
};

// Repeated letters form one group, in either case: "M/d/yyyy" gives M, D, Y with separator "/",
// and "h:mm:ss AMPM" gives H, M, S with ":" and twelveHour set.
FormatGroups ScanFormat(std::string_view format, std::string_view groupLetters, int maxGroups,
                        bool timeFormat) {
    FormatGroups g;
    char current = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = static_cast<char>(AnsiUpperChar(static_cast<std::uint8_t>(format[i])));
        if (c == ' ') continue;
        if (timeFormat && (c == 'A' || c == 'P')) {
            if (i + 1 < format.size() && (format[i + 1] == 'M' || format[i + 1] == 'm')) {
                g.twelveHour = true;
                ++i;  // the M of the indicator opens no group
            }
            continue;
        }
        if (groupLetters.find(c) != std::string_view::npos) {
            if (c != current) {
                current = c;
                // The test also keeps the write inside letters, so maxGroups may not exceed its
                // four places.
                if (g.count < maxGroups) g.letters[g.count++] = c;
            }
            continue;
        }
        if (g.separator == 0) g.separator = format[i];
    }
    return g;
}

// Takes the next part of the text: up to the separator, the rest carrying over.
// With allowDot, a rest without the separator but with a "." splits there.
std::string_view NextPart(std::string_view& rest, char separator, bool allowDot) {
    // With no separator and no dot to split at, the whole rest becomes one part and later calls
    // return empty ones. The dot lets "12:30:15.250" read under ":" as 12, 30, 15 and 250, since
    // the rest "15.250" has no colon left.
    std::size_t at = separator != 0 ? rest.find(separator) : std::string_view::npos;
    if (at == std::string_view::npos && allowDot) at = rest.find('.');
    if (at == std::string_view::npos) {
        const std::string_view part = rest;
        rest = {};
        return part;
    }
    const std::string_view part = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    return part;
}

// Removes the first occurrence of an indicator (any case) and the blanks around it.
std::string RemoveIndicator(std::string_view part, std::size_t at) {
    // Blanks on both sides go too, so "15 PM" and "PM 15" both become "15".
    std::size_t start = at, end = at + 2;
    while (start > 0 && part[start - 1] == ' ') --start;
    while (end < part.size() && part[end] == ' ') ++end;
    std::string result(part.substr(0, start));
    result += part.substr(end);
    return result;
}

bool WriteBufferText(std::uint8_t* buffer, const std::string& text) {
    // A text as long as the buffer is already too long, as the terminator needs a byte: 255
    // characters fit, 256 do not.
    if (text.size() >= kBufferSize) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return true;
}

// A time format with every minute letter written as the formatter's "n", so
// that "mm:ss" means minutes and seconds as it does to the reader.
std::string TimeFormatForWriter(std::string_view timeFormat) {
    std::string result(timeFormat);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const char c = result[i];
        // An M right after A or P belongs to the indicator and is spared, so "h:mm:ss AMPM"
        // becomes "h:nn:ss AMPM".
        const bool afterIndicator =
            i > 0 && (result[i - 1] == 'A' || result[i - 1] == 'a' || result[i - 1] == 'P' ||
                      result[i - 1] == 'p');
        if ((c == 'M' || c == 'm') && !afterIndicator) result[i] = c == 'M' ? 'N' : 'n';
    }
    return result;
}

// The text with every occurrence of one character replaced by another.
std::string ReplaceChar(std::string_view text, char from, char to) {
    std::string s(text);
    for (char& c : s) {
        if (c == from) c = to;
    }
    return s;
}

}  // namespace

TFormatSettings ExportFormatSettings() {
    // Works on a copy, so the shared settings stay as they are; month and day names still follow
    // them.
    TFormatSettings s = FormatSettings();
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    return s;
}

// With "M/d/yyyy" the text "7/4/2021" is cut into 7, 4 and 2021, which land in values as day 4,
// month 7 and year 2021. A group absent from the format leaves its zero there.
TDateTime ParseImportDate(std::string_view text, std::string_view dateFormat) {
    const FormatGroups g = ScanFormat(dateFormat, "DMY", 3, false);
    std::string_view rest = text;
    int values[3] = {0, 0, 0};  // day, month, year
    std::size_t yearLength = 0;
    for (int step = 0; step < 3; ++step) {
        const std::string_view part = TrimBlanks(NextPart(rest, g.separator, false));
        if (step >= g.count) continue;  // a missing group's part is dropped
        std::int32_t v;
        if (!TryStrToInt(part, v)) RaiseConversionError(SInvalidDate, text);
        switch (g.letters[step]) {
            case 'D': values[0] = v; break;
            case 'M': values[1] = v; break;
            default:
                values[2] = v;
                yearLength = part.size();
                break;
        }
    }
    int year = values[2];
    // The number of characters decides, not the value: "21" is placed in a century, while "0021"
    // stays year 21.
    if (yearLength <= 2)
        year = ExpandTwoDigitYear(year, FormatSettings().TwoDigitYearCenturyWindow);
    TDateTime value;
    if (!TryEncodeDate(year, values[1], values[0], value)) RaiseConversionError(SInvalidDate, text);
    return value;
}

TDateTime ParseImportTime(std::string_view text, std::string_view timeFormat) {
    const FormatGroups g = ScanFormat(timeFormat, "HMSZ", 4, true);
    std::string_view rest = text;
    int values[4] = {0, 0, 0, 0};  // hour, minute, second, millisecond
    bool afternoon = false;
    for (int step = 0; step < 4; ++step) {
        std::string part(NextPart(rest, g.separator, true));
        if (g.twelveHour) {
            // Comes before the group count test so that an indicator in a part beyond the format's
            // groups still counts: "3:15:20 PM" under "h:mm AMPM" is an afternoon time. The offset
            // found in the upper-cased copy is applied to part itself, so both must have the same
            // length.
            const std::string upper = AnsiUpperCase(part);
            std::size_t at = upper.find("AM");
            if (at != std::string::npos) {
                part = RemoveIndicator(part, at);
            } else if ((at = upper.find("PM")) != std::string::npos) {
                afternoon = true;
                part = RemoveIndicator(part, at);
            }
        }
        if (step >= g.count) continue;
        std::int32_t v;
        if (!TryStrToInt(part, v)) RaiseConversionError(SInvalidTime, text);
        switch (g.letters[step]) {
            case 'H': values[0] = v; break;
            case 'M': values[1] = v; break;
            case 'S': values[2] = v; break;
            default: values[3] = v; break;
        }
    }
    if (g.twelveHour) {
        // Twelve is the exception: 12 AM becomes 0 and 12 PM stays 12, while 3 PM becomes 15. A
        // text without an indicator counts as morning.
        if (values[0] == 12) {
            if (!afternoon) values[0] = 0;
        } else if (afternoon) {
            values[0] += 12;
        }
    }
    TDateTime value;
    if (!TryEncodeTime(values[0], values[1], values[2], values[3], value)) {
        RaiseConversionError(SInvalidTime, text);
    }
    return value;
}

TDateTime ParseImportTimestamp(std::string_view text, std::string_view dateFormat,
                               std::string_view timeFormat) {
    // The first blank splits, so "7/4/2021 3:15 PM" leaves "3:15 PM" whole for the time, and the
    // date itself cannot contain a blank. An empty half is refused here.
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || blank == 0 || blank + 1 >= text.size() ||
        dateFormat.empty() || timeFormat.empty()) {
        RaiseConversionError(SInvalidDateTime, text);
    }
    const TDateTime date = ParseImportDate(text.substr(0, blank), dateFormat);
    const TDateTime time = ParseImportTime(text.substr(blank + 1), timeFormat);
    return ComposeDateTime(date, time);
}

double ParseImportFloat(std::string_view text, char decimalChar) {
    const char separator = FormatSettings().DecimalSeparator;
    // The text is brought to the separator that is passed on to the reader: with "," in the file
    // and "." in the settings, "3,25" is read as "3.25". The error still shows the text as it
    // came.
    const std::string s = ReplaceChar(text, decimalChar, separator);
    double value;
    if (!TryTextToFloat(s, value, separator)) RaiseConversionError(SInvalidFloat, text);
    return value;
}

Currency ParseImportCurrency(std::string_view text, char decimalChar) {
    const char separator = FormatSettings().DecimalSeparator;
    const std::string s = ReplaceChar(text, decimalChar, separator);
    Currency value;
    if (!TryTextToCurr(s, value, separator)) RaiseConversionError(SInvalidFloat, text);
    return value;
}

std::string FormatExportFloat(char decimalChar, double value) {
    const char separator = FormatSettings().DecimalSeparator;
    // The reverse of ParseImportFloat: 3.25 is first written with the settings' separator, which
    // is then exchanged, giving "3,25" for the decimal character ",".
    return ReplaceChar(FloatToStr(value, separator), separator, decimalChar);
}

std::string FormatExportCurrency(char decimalChar, Currency value) {
    const char separator = FormatSettings().DecimalSeparator;
    return ReplaceChar(CurrToStr(value, separator), separator, decimalChar);
}

bool ParseImportDateTime(std::uint8_t* buffer, std::uint8_t fieldType,
                         std::string_view dateFormat, std::string_view timeFormat) {
    if (fieldType != kTypeDate && fieldType != kTypeTime && fieldType != kTypeTimestamp) return true;
    try {
        // The text is copied out first because the stored value overwrites the same buffer.
        const std::string text = ValueBufferText(buffer, kBufferSize);
        TDateTime value;
        if (fieldType == kTypeDate) value = ParseImportDate(text, dateFormat);
        else if (fieldType == kTypeTime) value = ParseImportTime(text, timeFormat);
        else value = ParseImportTimestamp(text, dateFormat, timeFormat);
        StoreTimeStampValue(fieldType, DateTimeToTimeStamp(value), buffer);
        return true;
    } catch (const std::exception&) {
        StoreDateTimeZero(fieldType, buffer);
        return false;
    }
}

bool FormatExportDateTime(std::uint8_t* buffer, std::uint8_t fieldType,
                          std::string_view dateFormat, std::string_view timeFormat) {
    if (fieldType != kTypeDate && fieldType != kTypeTime && fieldType != kTypeTimestamp) return true;
    return FormatExportDateTime(buffer, fieldType, dateFormat, timeFormat, ExportFormatSettings());
}

bool FormatExportDateTime(std::uint8_t* buffer, std::uint8_t fieldType,
                          std::string_view dateFormat, std::string_view timeFormat,
                          const TFormatSettings& settings) {
    if (fieldType != kTypeDate && fieldType != kTypeTime && fieldType != kTypeTimestamp) return true;
    try {
        std::string text;
        if (fieldType == kTypeDate) {
            const std::int32_t day = static_cast<std::int32_t>(GetLE32(buffer));
            // Day numbers start at 1 for 0001-01-01; a number outside the range goes to the catch
            // below, which leaves an empty text and gives false.
            if (day < 1 || day > kMaxDayNumber) throw EConvertError("invalid date");
            text = FormatDateTime(dateFormat, StoredDateToDateTime(day), settings);
        } else if (fieldType == kTypeTime) {
            const std::int32_t ms = static_cast<std::int32_t>(GetLE32(buffer));
            if (ms < 0 || ms >= kMSecsPerDay) throw EConvertError("invalid time");
            // A time has no date, so day 1 merely fills the other half of the split value.
            text = FormatDateTime(TimeFormatForWriter(timeFormat),
                                  TimeStampToDateTime(TTimeStamp{ms, 1}), settings);
        } else {
            TDateTime value;
            if (!TryStoredTimestampToDateTime(GetLEDouble(buffer), value)) {
                throw EConvertError("invalid timestamp");
            }
            // One blank joins the halves, the place where ParseImportTimestamp splits them again,
            // provided the date format writes no blank of its own.
            text = FormatDateTime(dateFormat, value, settings) + " " +
                   FormatDateTime(TimeFormatForWriter(timeFormat), value, settings);
        }
        return WriteBufferText(buffer, text);
    } catch (const std::exception&) {
        buffer[0] = 0;
        return false;
    }
}

bool ParseImportNumber(std::uint8_t* buffer, std::uint8_t fieldType, std::uint8_t scale,
                       char decimalChar) {
    if (fieldType != kTypeFloat && fieldType != kTypeBcd) return true;
    const std::string text = ValueBufferText(buffer, kBufferSize);
    try {
        if (fieldType == kTypeFloat) {
            PutLEDouble(buffer, ParseImportFloat(text, decimalChar));
            return true;
        }
        TBcd bcd;
        // A false result leaves the try block and meets the same zeroing as a raised error.
        if (CurrencyToBcdValue(scale, bcd, ParseImportCurrency(text, decimalChar))) {
            StoreBcd(bcd, buffer);
            return true;
        }
    } catch (const std::exception&) {
    }
    if (fieldType == kTypeFloat) {
        PutLEDouble(buffer, 0.0);
    } else {
        TBcd zero;
        // The zero is built with the field's scale, like a value that reads.
        CurrencyToBcdValue(scale, zero, Currency{});
        StoreBcd(zero, buffer);
    }
    return false;
}

bool FormatExportNumber(std::uint8_t* buffer, std::uint8_t fieldType, char decimalChar) {
    if (fieldType != kTypeFloat && fieldType != kTypeBcd) return true;
    std::string text;
    if (fieldType == kTypeFloat) {
        text = FormatExportFloat(decimalChar, GetLEDouble(buffer));
    } else {
        Currency value;
        // BCD is written by way of Currency, so a value that does not convert to it gives an empty
        // text and false.
        if (!TryBcdValueToCurrency(LoadBcd(buffer), value)) {
            buffer[0] = 0;
            return false;
        }
        text = FormatExportCurrency(decimalChar, value);
    }
    return WriteBufferText(buffer, text);
}

}  // namespace vovida
