/*
 * Converts between day-count date-times and calendar parts, and writes and reads them as text by
 * the settings passed in. Decoding starts in SplitDateTime: DecodeDate, DecodeTime, DayOfWeek and
 * the formatter take their day number or milliseconds from it, so they round alike. FormatDateTime
 * gives a value to a DateTimeWriter, which decodes it once and then walks the format, calling
 * itself for tokens that stand for another format. For reading, the Scan helpers move one position
 * through the text, and TryStrToDate puts the numbers in order before TryEncodeDate checks them.
 */
#include "platform/date_format.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <sys/time.h>

#include "platform/convert_error.h"

namespace ostrel {

namespace {

constexpr std::int64_t kDateDelta = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30
constexpr std::int64_t kMSecsPerDay = 86400000;

// Days since 0001-01-01 counted from 1, and milliseconds of the day, the way the
// class library splits a date-time (the time of a negative value is its
// absolute fraction).
void SplitDateTime(TDateTime value, std::int64_t& days, std::int64_t& msecs) {
    // trunc cuts toward zero, so -1.25 splits into -1 and 0.25, which is day 693593 at 06:00.
    // Rounding down instead would give -2 and 0.75, the wrong day and the wrong time.
    double whole = std::trunc(value);
    days = static_cast<std::int64_t>(whole) + kDateDelta;
    msecs = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * kMSecsPerDay));
    // Rounding can reach a full day: 0.9999999999 gives 86400000. It is held at 23:59:59.999, so
    // the day number stays as it is and the hour cannot become 24.
    if (msecs >= kMSecsPerDay) msecs = kMSecsPerDay - 1;
}

// The ordinal digits of a number, at least `digits` wide with leading zeros.
std::string Number(int value, int digits) {
    // The width is a minimum: Number(5, 2) gives "05", while Number(2024, 2) keeps its four
    // digits.
    std::string s = std::to_string(value < 0 ? -value : value);
    while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), '0');
    return s;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multibyte characters pass
// through unaltered.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The length is tested before the character is read, so a word cut off by the end of the text is a
// mismatch.
bool StartsWithNoCase(const std::string& s, std::size_t pos, const char* word) {
    for (std::size_t i = 0; word[i] != '\0'; ++i) {
        if (pos + i >= s.size() || Upper(s[pos + i]) != Upper(word[i])) return false;
    }
    return true;
}

// Holds the decoded parts of one value and the text built so far. The parts are set in the
// constructor and not changed afterwards, because Append can be entered again for a nested format
// and adds to the same text.
class DateTimeWriter {
public:
    DateTimeWriter(TDateTime value, const TFormatSettings& settings) : settings_(settings) {
        std::int64_t days, msecs;
        SplitDateTime(value, days, msecs);
        DecodeDate(value, year_, month_, day_);
        hour_ = static_cast<int>(msecs / 3600000);
        min_ = static_cast<int>(msecs / 60000 % 60);
        sec_ = static_cast<int>(msecs / 1000 % 60);
        msec_ = static_cast<int>(msecs % 1000);
        dayOfWeek_ = DayOfWeek(value);
        // Judged on the rounded milliseconds, so a time less than half a millisecond after
        // midnight counts as no time for the C token.
        hasTime_ = msecs != 0;
    }

    // level is the nesting depth. Tokens that stand for another format expand at 0 and 1 and add
    // nothing at 2, which ends the recursion when a settings format refers to itself, such as a
    // ShortDateFormat that holds ddddd.
    void Append(const std::string& format, int level) {
        std::size_t p = 0;
        // Local to the call, so an m at the start of a nested format is a month even if the outer
        // format has just written an hour.
        char lastToken = ' ';  // the last letter token read
        while (p < format.size()) {
            char start = format[p];
            char token = Upper(start);
            ++p;
            if (token >= 'A' && token <= 'Z') {
                // m or mm right after an hour token (separators between them
                // don't count) stands for minutes.
                if (token == 'M' && lastToken == 'H') token = 'N';
                // Stored after the change to N, so in "h:m m" the first m gives minutes and the
                // second the month. Letters that are no token are stored too and end the effect of
                // the hour; quoted text is not.
                lastToken = token;
            }
            switch (token) {
                case 'Y': {
                    int count = Count(format, p, start);
                    // 2024 gives "24" for one or two letters and "2024" for three or more.
                    out_ += count <= 2 ? Number(year_ % 100, 2) : Number(year_, 4);
                    break;
                }
                case 'M': {
                    int count = Count(format, p, start);
                    if (count <= 2) {
                        out_ += Number(month_, count);
                    } else if (count == 3) {
                        out_ += settings_.ShortMonthNames[month_ - 1];
                    } else {
                        out_ += settings_.LongMonthNames[month_ - 1];
                    }
                    break;
                }
                case 'D': {
                    int count = Count(format, p, start);
                    if (count <= 2) {
                        out_ += Number(day_, count);
                    } else if (count == 3) {
                        out_ += settings_.ShortDayNames[dayOfWeek_ - 1];
                    } else if (count == 4) {
                        out_ += settings_.LongDayNames[dayOfWeek_ - 1];
                    } else if (level < 2) {
                        Append(count == 5 ? settings_.ShortDateFormat : settings_.LongDateFormat,
                               level + 1);
                    }
                    break;
                }
                case 'H': {
                    int count = Count(format, p, start);
                    int hour = hour_;
                    // p is already past the hour letters, so the search covers only what follows
                    // them. With a marker, 0 becomes 12 and 15 becomes 3, while 12 stays.
                    if (UsesTwelveHourClock(format, p)) {
                        if (hour == 0) hour = 12;
                        else if (hour > 12) hour -= 12;
                    }
                    out_ += Number(hour, count > 2 ? 2 : count);
                    break;
                }
                case 'N': {
                    // Count compares with start, not token: minutes written as m have the token N
                    // by now, and counting N would miss their repeats.
                    int count = Count(format, p, start);
                    out_ += Number(min_, count > 2 ? 2 : count);
                    break;
                }
                case 'S': {
                    int count = Count(format, p, start);
                    out_ += Number(sec_, count > 2 ? 2 : count);
                    break;
                }
                case 'Z': {
                    int count = Count(format, p, start);
                    // 7 milliseconds give "7" for z and "007" for zz or longer.
                    out_ += Number(msec_, count > 1 ? 3 : 1);
                    break;
                }
                case 'T': {
                    int count = Count(format, p, start);
                    if (level < 2) {
                        Append(count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat,
                               level + 1);
                    }
                    break;
                }
                case 'A': {
                    // p already stands behind the A, so the markers are matched from one position
                    // back.
                    std::size_t at = p - 1;
                    bool pm = hour_ >= 12;
                    if (StartsWithNoCase(format, at, "AM/PM")) {
                        // The case comes from the half of the marker that applies: "am/PM" writes
                        // "am" in the morning and "PM" from 12:00 on.
                        bool lower = format[at + (pm ? 3 : 0)] >= 'a';
                        out_ += pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
                        p = at + 5;
                    } else if (StartsWithNoCase(format, at, "A/P")) {
                        bool lower = format[at + (pm ? 2 : 0)] >= 'a';
                        out_ += pm ? (lower ? "p" : "P") : (lower ? "a" : "A");
                        p = at + 3;
                    } else if (StartsWithNoCase(format, at, "AMPM")) {
                        out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
                        p = at + 4;
                    } else {
                        out_ += start;
                    }
                    break;
                }
                case 'C':
                    // The count is dropped; the call only moves p past the repeats, so that cc
                    // writes the date once.
                    Count(format, p, start);
                    if (level < 2) {
                        Append(settings_.ShortDateFormat, level + 1);
                        if (hasTime_) {
                            out_ += ' ';
                            Append(settings_.LongTimeFormat, level + 1);
                        }
                    }
                    break;
                case '/':
                    out_ += settings_.DateSeparator;
                    break;
                case ':':
                    out_ += settings_.TimeSeparator;
                    break;
                case '\'':
                case '"': {
                    while (p < format.size() && format[p] != start) out_ += format[p++];
                    // Steps over the closing quote. Without one, the rest of the format has been
                    // copied as literal text and p is at the end.
                    if (p < format.size()) ++p;
                    break;
                }
                default:
                    out_ += start;
                    break;
            }
        }
    }

    const std::string& Text() const { return out_; }

private:
    // Number of repeats of the token letter (in either case) starting one
    // position before p; moves p past them.
    static int Count(const std::string& format, std::size_t& p, char start) {
        // Starts at 1 because Append has already taken the first letter.
        int count = 1;
        while (p < format.size() && Upper(format[p]) == Upper(start)) {
            ++p;
            ++count;
        }
        return count;
    }

    // An hour token uses the 12-hour clock when an am/pm marker follows it
    // before the next hour token (quoted text skipped).
    static bool UsesTwelveHourClock(const std::string& format, std::size_t p) {
        bool quoted = false;
        char quote = 0;
        for (; p < format.size(); ++p) {
            char c = format[p];
            if (quoted) {
                if (c == quote) quoted = false;
                continue;
            }
            if (c == '\'' || c == '"') {
                quoted = true;
                quote = c;
            } else if (Upper(c) == 'A') {
                return StartsWithNoCase(format, p, "AM/PM") || StartsWithNoCase(format, p, "A/P") ||
                       StartsWithNoCase(format, p, "AMPM");
            } else if (Upper(c) == 'H') {
                // A later hour token has its own search, so at 15:00 the format "h h am/pm" gives
                // "15 3 pm".
                return false;
            }
        }
        return false;
    }

    // Kept by reference, so the settings must outlive the writer.
    const TFormatSettings& settings_;
    int year_ = 0, month_ = 0, day_ = 0, dayOfWeek_ = 0;  // date parts
    int hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;        // time parts
    bool hasTime_ = false;                               // the time part is not midnight
    std::string out_;                                    // text written so far
};

enum class DateOrder { MDY, DMY, YMD };

// The first of the letters decides: "dd/mm/yyyy" is DMY. A format with none of them counts as MDY.
DateOrder GetDateOrder(const std::string& format) {
    for (char c : format) {
        switch (Upper(c)) {
            case 'E':
            case 'Y':
                return DateOrder::YMD;
            case 'M':
                return DateOrder::MDY;
            case 'D':
                return DateOrder::DMY;
            default:
                break;
        }
    }
    return DateOrder::MDY;
}

void ScanBlanks(const std::string& s, std::size_t& pos) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
}

// Up to four digits (the scan stops once the number reaches 1000).
bool ScanNumber(const std::string& s, std::size_t& pos, int& number, int& length) {
    // The blanks stay consumed even if no digit follows, but number and length are written only on
    // success.
    ScanBlanks(s, pos);
    std::size_t i = pos;
    int n = 0;
    // The limit is on the value, which also keeps n from overflowing. "20245" stops at 2024 and
    // leaves the 5 behind, while "0024" gives 24 with a length of 4.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 1000) {
        n = n * 10 + (s[i] - '0');
        ++i;
    }
    if (i == pos) return false;
    length = static_cast<int>(i - pos);
    number = n;
    pos = i;
    return true;
}

bool ScanSeparator(const std::string& s, std::size_t& pos, const std::string& separator) {
    ScanBlanks(s, pos);
    // An empty separator does not match, so with an empty DateSeparator no text reads as a date.
    // pos can equal the text length here, which compare accepts.
    if (separator.empty() || s.compare(pos, separator.size(), separator) != 0) return false;
    pos += separator.size();
    return true;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        return false;
    }
    std::int64_t days = day;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    std::int64_t y = year - 1;
    // The terms in y count the days of the full years before this one, leap days included. For
    // 1899-12-30, y is 1898 and gives 693230; with 364 days in the year that makes 693594, so the
    // result is 0.
    date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + days - kDateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Invalid argument to date encode");
    return date;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 ||
        msec >= 1000) {
        return false;
    }
    time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMSecsPerDay;
    return true;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
    std::int64_t t, msecs;
    SplitDateTime(date, t, msecs);
    if (t <= 0) {
        year = month = day = 0;
        return;
    }
    // Days in 1, 4, 100 and 400 years. A century is one day short of 25 four-year blocks because
    // its last year is usually no leap year; the fourth century gets that day back.
    constexpr std::int64_t D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
    // Counts from 0 from here on, so that the divisions below give full periods elapsed.
    --t;
    std::int64_t y = 1 + t / D400 * 400;
    t %= D400;
    std::int64_t i = t / D100, d = t % D100;
    // The last day of a 400-year cycle would open a fifth century. Day number 146097 leaves
    // 146096, which is 4 times D100, so it is put back into the fourth century as its last day.
    // The same happens below with the last day of a leap year, and the result is 0400-12-31.
    if (i == 4) {
        --i;
        d += D100;
    }
    y += i * 100;
    y += d / D4 * 4;
    d %= D4;
    i = d / D1;
    d %= D1;
    if (i == 4) {
        --i;
        d += D1;
    }
    y += i;
    int m = 1;
    // d is less than the length of year y, so the loop ends by December. It relies on that, since
    // DaysInMonth gives 0 past month 12 and d would then stop shrinking.
    while (d >= DaysInMonth(static_cast<int>(y), m)) {
        d -= DaysInMonth(static_cast<int>(y), m);
        ++m;
    }
    year = static_cast<int>(y);
    month = m;
    day = static_cast<int>(d) + 1;
}

void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec) {
    std::int64_t days, msecs;
    SplitDateTime(time, days, msecs);
    hour = static_cast<int>(msecs / 3600000);
    min = static_cast<int>(msecs / 60000 % 60);
    sec = static_cast<int>(msecs / 1000 % 60);
    msec = static_cast<int>(msecs % 1000);
}

int DayOfWeek(TDateTime date) {
    std::int64_t t, msecs;
    SplitDateTime(date, t, msecs);
    // Day number 1 is a Monday and gives 2; 1899-12-30 is 693594, remainder 6, and gives 7. Adding
    // 7 keeps the remainder from being negative for day numbers below 0.
    return static_cast<int>(((t % 7) + 7) % 7) + 1;
}

TDateTime Now() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    // Date and time come from this one clock reading, so they cannot fall on different sides of
    // midnight.
    std::time_t seconds = tv.tv_sec;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    TDateTime date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    TDateTime time = 0;
    // A leap second can be reported as 60, which TryEncodeTime rejects; the time would then stay
    // 0, which is midnight.
    TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000), time);
    return date + time;
}

TDateTime Date() { return std::trunc(Now()); }

int CurrentYear() {
    int y, m, d;
    DecodeDate(Now(), y, m, d);
    return y;
}

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings) {
    DateTimeWriter writer(value, settings);
    if (format.empty()) {
        writer.Append("C", 0);
    } else {
        writer.Append(format, 0);
    }
    return writer.Text();
}

std::string DateToStr(TDateTime date, const TFormatSettings& settings) {
    return FormatDateTime("ddddd", date, settings);
}

bool TryStrToDate(const std::string& text, TDateTime& date, const TFormatSettings& settings,
                  int currentYear) {
    if (currentYear == 0) currentYear = CurrentYear();
    DateOrder order = GetDateOrder(settings.ShortDateFormat);
    std::size_t pos = 0;
    int n1, n2, n3, l1, l2, l3;
    if (!ScanNumber(text, pos, n1, l1) || !ScanSeparator(text, pos, settings.DateSeparator) ||
        !ScanNumber(text, pos, n2, l2)) {
        return false;
    }
    int y, m, d;
    if (ScanSeparator(text, pos, settings.DateSeparator)) {
        if (!ScanNumber(text, pos, n3, l3)) return false;
        int yearLength;
        switch (order) {
            case DateOrder::MDY:
                y = n3, yearLength = l3, m = n1, d = n2;
                break;
            case DateOrder::DMY:
                y = n3, yearLength = l3, m = n2, d = n1;
                break;
            default:
                y = n1, yearLength = l1, m = n2, d = n3;
                break;
        }
        // The number of digits decides, not the value: "24" is moved into the window, "0024" stays
        // year 24.
        if (yearLength <= 2) {
            // For 2024 and a window of 50 the base is 1974: 80 becomes 1980, while 30 becomes
            // 1930, lies before the base and moves to 2030. A window of 0 just uses the current
            // century.
            int centuryBase = currentYear - settings.TwoDigitYearCenturyWindow;
            y += centuryBase / 100 * 100;
            if (settings.TwoDigitYearCenturyWindow > 0 && y < centuryBase) y += 100;
        }
    } else {
        // Without a year, only DMY puts the day first; YMD reads month then day, like MDY.
        y = currentYear;
        if (order == DateOrder::DMY) {
            d = n1, m = n2;
        } else {
            m = n1, d = n2;
        }
    }
    // Lets one separator follow the third number. After two numbers it finds nothing, as the same
    // test has just failed.
    ScanSeparator(text, pos, settings.DateSeparator);
    ScanBlanks(text, pos);
    if (pos < text.size()) return false;
    // The first write to date, and only for a real calendar day, so the caller's value survives a
    // failure.
    return TryEncodeDate(y, m, d, date);
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings, int currentYear) {
    TDateTime date = 0;
    if (!TryStrToDate(text, date, settings, currentYear)) {
        throw EConvertError("'" + text + "' is not a valid date");
    }
    return date;
}

}  // namespace ostrel
