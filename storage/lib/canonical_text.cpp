/*
 * Writes and reads fixed text forms of dates, times, Booleans, floats and currency amounts, with
 * '-', ':' and '.' built in. The Try readers in the unnamed namespace do the splitting and report
 * failure by returning false. The Parse functions turn that false into an EConvertError carrying
 * the whole text, while the IsValid functions return the same result and drop the value, so a
 * canonical test and its reader agree on what is accepted. The three locale tests at the end go
 * through the regional readers instead.
 */
#include "storage/lib/canonical_text.h"

#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/number_text.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

std::string Padded(int value, int digits) { return PadLeft(std::to_string(value), digits, '0'); }

// Splits at the first two hyphens and leaves everything after the second to the day. "2024-02-30"
// splits cleanly into 2024, 2 and 30 but is refused by TryEncodeDate, as that February has 29
// days. value is written only when every step succeeds.
bool TryParseDate(std::string_view text, TDateTime& value) {
    const std::size_t first = text.find('-');
    if (first == std::string_view::npos) return false;
    const std::string_view rest = text.substr(first + 1);
    const std::size_t second = rest.find('-');
    if (second == std::string_view::npos) return false;
    std::int32_t year, month, day;
    return TryStrToInt(text.substr(0, first), year) &&
           TryStrToInt(rest.substr(0, second), month) &&
           TryStrToInt(rest.substr(second + 1), day) && TryEncodeDate(year, month, day, value);
}

bool TryParseTime(std::string_view text, TDateTime& value) {
    std::string s(text);
    const std::string upper = AnsiUpperCase(s);
    int half = 0;  // 0 none, 1 before noon, 2 after noon
    std::size_t at = upper.find("AM");
    if (at != std::string::npos) {
        half = 1;
    } else if ((at = upper.find("PM")) != std::string::npos) {
        half = 2;
    }
    // The position was found in the uppercased copy but is applied to the original, so this relies
    // on uppercasing keeping the length. Blanks left around the time are trimmed next.
    if (half != 0) s.erase(at, 2);
    const std::string_view t = TrimBlanks(s);
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return false;
    // Minutes must be present in the text; seconds and milliseconds stay 0 when it stops early, so
    // "9:05" is 9:05:00.000.
    std::int32_t hour, minute = 0, second = 0, msec = 0;
    if (!TryStrToInt(t.substr(0, colon), hour)) return false;
    const std::string_view rest = t.substr(colon + 1);
    const std::size_t colon2 = rest.find(':');
    if (colon2 == std::string_view::npos) {
        if (!TryStrToInt(rest, minute)) return false;
    } else {
        if (!TryStrToInt(rest.substr(0, colon2), minute)) return false;
        const std::string_view secs = rest.substr(colon2 + 1);
        // The digits after the point are read as a whole count of milliseconds, not as a fraction:
        // ".050" is 50, and ".1234" is 1234, which TryEncodeTime refuses because it is above 999.
        const std::size_t dot = secs.find('.');
        if (dot == std::string_view::npos) {
            if (!TryStrToInt(secs, second)) return false;
        } else if (!TryStrToInt(secs.substr(0, dot), second) ||
                   !TryStrToInt(secs.substr(dot + 1), msec)) {
            return false;
        }
    }
    // 12 AM is hour 0 and 12 PM stays 12; other PM hours move up by 12, so 3 PM is 15. 13 PM
    // becomes 25 and fails the range check in TryEncodeTime.
    if (half == 1 && hour == 12) hour = 0;
    if (half == 2 && hour != 12) hour += 12;
    return TryEncodeTime(hour, minute, second, msec, value);
}

bool TryParseDateTime(std::string_view text, TDateTime& value) {
    // The first blank decides the form: what stands before it must be a date and the rest a time.
    // A second blank, as in "2024-01-02 03:04 PM", falls into the time part, where TryParseTime
    // trims it.
    const std::size_t blank = text.find(' ');
    if (blank != std::string_view::npos) {
        TDateTime date, time;
        if (!TryParseDate(text.substr(0, blank), date) ||
            !TryParseTime(text.substr(blank + 1), time)) {
            return false;
        }
        value = ComposeDateTime(date, time);
        return true;
    }
    if (text.find(':') != std::string_view::npos) return TryParseTime(text, value);
    return TryParseDate(text, value);
}

bool TryParseBoolean(std::string_view text, bool& value) {
    if (AnsiSameText(text, "TRUE")) {
        value = true;
        return true;
    }
    if (AnsiSameText(text, "FALSE")) {
        value = false;
        return true;
    }
    return false;
}

}  // namespace

std::string FormatCanonicalDate(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return Padded(y, 4) + "-" + Padded(m, 2) + "-" + Padded(d, 2);
}

std::string FormatCanonicalTime(bool use24Hour, TDateTime value) {
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    const char* suffix = "";
    // The suffix has to be chosen before the hour is reduced, since 13 turned into 1 would look
    // like morning. Hour 0 gives "12" with " AM", hour 12 gives "12" with " PM".
    if (!use24Hour) {
        suffix = h >= 12 ? " PM" : " AM";
        if (h > 12) h -= 12;
        if (h == 0) h = 12;
    }
    std::string text = Padded(h, 2) + ":" + Padded(n, 2);
    // Milliseconds force the seconds out even when these are 0, giving "10:20:00.007". Without
    // them the text would be "10:20.007", and TryParseTime looks for a point only after a second
    // colon.
    if (s != 0 || ms != 0) text += ":" + Padded(s, 2);
    if (ms != 0) text += "." + Padded(ms, 3);
    return text + suffix;
}

std::string FormatCanonicalDateTime(bool use24Hour, TDateTime value) {
    // The single blank is the one TryParseDateTime splits at, and the time is written even at
    // midnight.
    return FormatCanonicalDate(value) + " " + FormatCanonicalTime(use24Hour, value);
}

std::string FormatCanonicalBoolean(bool value) { return value ? "True" : "False"; }

std::string FormatCanonicalFloat(double value) { return FloatToStr(value, '.'); }

std::string FormatCanonicalCurrency(Currency value) { return CurrToStr(value, '.'); }

TDateTime ParseCanonicalDate(std::string_view text) {
    TDateTime value;
    // RaiseConversionError never returns, so value is set whenever the return is reached. The
    // other Parse functions depend on the same guarantee.
    if (!TryParseDate(text, value)) RaiseConversionError(SInvalidDate, text);
    return value;
}

TDateTime ParseCanonicalTime(std::string_view text) {
    TDateTime value;
    if (!TryParseTime(text, value)) RaiseConversionError(SInvalidTime, text);
    return value;
}

TDateTime ParseCanonicalDateTime(std::string_view text) {
    TDateTime value;
    if (!TryParseDateTime(text, value)) RaiseConversionError(SInvalidDateTime, text);
    return value;
}

bool ParseCanonicalBoolean(std::string_view text) {
    bool value;
    if (!TryParseBoolean(text, value)) RaiseConversionError(SInvalidBoolean, text);
    return value;
}

double ParseCanonicalFloat(std::string_view text) {
    double value;
    if (!TryTextToFloat(text, value, '.')) RaiseConversionError(SInvalidFloat, text);
    return value;
}

Currency ParseCanonicalCurrency(std::string_view text) {
    Currency value;
    // Amounts share the float message, so a refused currency text is reported as an invalid
    // floating point value.
    if (!TryTextToCurr(text, value, '.')) RaiseConversionError(SInvalidFloat, text);
    return value;
}

bool IsValidWordText(std::string_view text) {
    std::int32_t v;
    // The text is read as 32 bits first and narrowed afterwards, so 70000 parses and is then
    // refused by the upper bound.
    return TryStrToInt(text, v) && v >= 0 && v <= 65535;
}

bool IsValidSmallIntText(std::string_view text) {
    std::int32_t v;
    return TryStrToInt(text, v) && v >= -32768 && v <= 32767;
}

bool IsValidIntegerText(std::string_view text) {
    std::int32_t v;
    return TryStrToInt(text, v);
}

bool IsValidLargeIntText(std::string_view text) {
    std::int64_t v;
    return TryStrToInt64(text, v);
}

bool IsValidBooleanText(std::string_view text) {
    bool v;
    return TryParseBoolean(text, v);
}

bool IsValidFloatText(std::string_view text) {
    double v;
    return TryTextToFloat(text, v, '.');
}

bool IsValidCurrencyText(std::string_view text) {
    Currency v;
    return TryTextToCurr(text, v, '.');
}

bool IsValidDateText(std::string_view text) {
    TDateTime v;
    return TryParseDate(text, v);
}

bool IsValidDateTimeText(std::string_view text) {
    TDateTime v;
    return TryParseDateTime(text, v);
}

bool IsValidTimeText(std::string_view text) {
    TDateTime v;
    return TryParseTime(text, v);
}

bool IsValidLocaleDateText(std::string_view text) {
    TDateTime v;
    // Separators and part order come from the regional settings, so a text such as "12/26/2020"
    // can pass here although TryParseDate refuses it for lack of hyphens.
    return TryStrToDate(text, v);
}

bool IsValidLocaleDateTimeText(std::string_view text) {
    TDateTime v;
    return TryStrToDateTime(text, v);
}

bool IsValidLocaleTimeText(std::string_view text) {
    TDateTime v;
    return TryStrToTime(text, v);
}

}  // namespace vovida
