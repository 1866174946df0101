/*
 * Converts between TDateTime, a double counting days, and calendar parts, stored numbers and
 * texts. The central form is TTimeStamp, a day number in which 0001-01-01 is 1 plus the
 * milliseconds of the day; TryDateTimeToTimeStamp checks the range and rounds to whole
 * milliseconds, and DateTimeToTimeStamp raises where it fails. Calendar functions work on the day
 * number alone. DateTimeWriter splits a value once and writes it along a format, while
 * RegionalScanner moves one cursor through a text and passes the numbers it finds to the encoding
 * functions.
 */
#include "storage/lib/date_time.h"

#include <cmath>
#include <cstdlib>

#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

constexpr char kInvalidDateTime[] = "Invalid date-time value";

// Days from 0000-03-01 based eras to 1970-01-01 (H. Hinnant's civil calendar
// algorithms), shifted so that 0001-01-01 is day 1.
constexpr std::int64_t kCivilOffset = 719163;

// Counts years from March, so that the leap day is the last day of its year, and returns days
// relative to 1970-01-01. For that date y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4
// * 146097 + 135080 - 719468 is 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years. An era is 400 years, or
    // 146097 days, after which the leap pattern repeats.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The division gives the days before a month counted from March as 0: April is 1, and (153 +
    // 2) / 5 is 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: finds the era, the March-based year within it, and then the month
// and day.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days so that dividing by 365 gives the year. The last day of an era,
    // 146096, becomes 146096 - 100 + 4 - 1 = 145999, and so year 399 instead of 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a March-based year, so the calendar year is one higher for them.
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

}  // namespace

// ---------------------------------------------------------------------------
// Splitting and joining

bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp& out) {
    // The range is tested on the double because converting NaN or a huge value to an integer is
    // undefined.
    if (!std::isfinite(value) || value <= -693594.0 || value >= 2958466.0) return false;
    // Rounding comes before the split, so a value a fraction of a millisecond short of midnight
    // moves to the next day instead of yielding a time of a full day.
    const double scaled = std::nearbyint(value * static_cast<double>(kMSecsPerDay));
    const std::int64_t ms = static_cast<std::int64_t>(scaled);
    // The fraction counts forward from midnight on both sides of zero, so day and time are taken
    // from the magnitude. -1.25 is day -1 at 6:00, not day -2 at 18:00.
    const std::int64_t magnitude = ms < 0 ? -ms : ms;
    std::int64_t days = magnitude / kMSecsPerDay;
    const std::int64_t time = magnitude % kMSecsPerDay;
    if (ms < 0) days = -days;
    const std::int64_t dayNumber = days + kDateDelta;
    // Checked again because rounding can carry a value just below the upper bound into the day
    // after the last one.
    if (dayNumber < 1 || dayNumber > kMaxDayNumber) return false;
    out.Date = static_cast<std::int32_t>(dayNumber);
    out.Time = static_cast<std::int32_t>(time);
    return true;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    TTimeStamp ts;
    if (!TryDateTimeToTimeStamp(value, ts)) RaiseConversionError(kInvalidDateTime);
    return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
    const double days = static_cast<double>(static_cast<std::int64_t>(ts.Date) - kDateDelta);
    const double fraction = static_cast<double>(ts.Time) / static_cast<double>(kMSecsPerDay);
    // Mirrors the split above: for days before zero the time is subtracted, so day -1 at 6:00
    // gives -1.25 again.
    return days < 0 ? days - fraction : days + fraction;
}

double TimeStampToMSecs(const TTimeStamp& ts) {
    return static_cast<double>(ts.Date) * static_cast<double>(kMSecsPerDay) +
           static_cast<double>(ts.Time);
}

bool TryMSecsToTimeStamp(double msecs, TTimeStamp& out) {
    if (!std::isfinite(msecs) || msecs < 0) return false;
    const double whole = std::nearbyint(msecs);
    // The upper limit is the midnight after the last day, exclusive, and is compared as a double
    // before the conversion to an integer. Rounding has already happened, so it cannot push the
    // result over the limit.
    if (whole >= (static_cast<double>(kMaxDayNumber) + 1.0) * kMSecsPerDay) return false;
    const std::int64_t ms = static_cast<std::int64_t>(whole);
    if (ms < kMSecsPerDay) return false;  // before day 1
    out.Date = static_cast<std::int32_t>(ms / kMSecsPerDay);
    out.Time = static_cast<std::int32_t>(ms % kMSecsPerDay);
    return true;
}

// ---------------------------------------------------------------------------
// Stored values

TDateTime StoredDateToDateTime(std::int32_t dayNumber) {
    return static_cast<double>(static_cast<std::int64_t>(dayNumber) - kDateDelta);
}

bool TryDateTimeToStoredDate(TDateTime value, std::int32_t& dayNumber) {
    TTimeStamp ts;
    if (!TryDateTimeToTimeStamp(value, ts)) return false;
    // The time of day is dropped only after rounding to milliseconds, so 10.9999999999 is stored
    // as the day of 11.
    dayNumber = ts.Date;
    return true;
}

TDateTime StoredTimeToDateTime(std::int32_t msecs) {
    return static_cast<double>(msecs) / static_cast<double>(kMSecsPerDay);
}

bool TryDateTimeToStoredTime(TDateTime value, std::int32_t& msecs) {
    TTimeStamp ts;
    if (!TryDateTimeToTimeStamp(value, ts)) return false;
    // Keeps the time of day and drops the date; for -1.25 this is 21600000, the same as for 0.25.
    msecs = ts.Time;
    return true;
}

bool TryStoredTimestampToDateTime(double stored, TDateTime& value) {
    TTimeStamp ts;
    if (!TryMSecsToTimeStamp(stored, ts)) return false;
    value = TimeStampToDateTime(ts);
    return true;
}

bool TryDateTimeToStoredTimestamp(TDateTime value, double& stored) {
    TTimeStamp ts;
    if (!TryDateTimeToTimeStamp(value, ts)) return false;
    // The count includes the day number, so midnight of day 1 is one full day of milliseconds and
    // not 0. That is why TryMSecsToTimeStamp refuses anything smaller.
    stored = TimeStampToMSecs(ts);
    return true;
}

// ---------------------------------------------------------------------------
// Calendar

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The 0 guards the table index and makes every day of a bad month too large for a caller
    // comparing against it.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber) {
    // The day limit depends on the year: 1900-02-29 is refused, since 1900 is not a leap year,
    // while 2000-02-29 is accepted.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        return false;
    }
    dayNumber = static_cast<std::int32_t>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kCivilOffset);
    return true;
}

// Does no range check of its own. Day number 719163 becomes 0 after the offset and gives
// 1970-01-01.
void DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) {
    CivilFromDays(static_cast<std::int64_t>(dayNumber) - kCivilOffset, year, month, day);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    std::int32_t dayNumber;
    if (!TryEncodeDayNumber(year, month, day, dayNumber)) return false;
    value = StoredDateToDateTime(dayNumber);
    return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    DecodeDayNumber(DateTimeToTimeStamp(value).Date, year, month, day);
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
    // Hour 24 and second 60 are refused, so the largest result is 86399999 milliseconds, still
    // below one full day.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999) {
        return false;
    }
    value = StoredTimeToDateTime(((hour * 60 + minute) * 60 + second) * 1000 + msec);
    return true;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    const std::int32_t ms = DateTimeToTimeStamp(value).Time;
    hour = ms / 3600000;
    minute = ms / 60000 % 60;
    second = ms / 1000 % 60;
    msec = ms % 1000;
}

// 1 is Sunday: 1970-01-01, day number 719163, leaves remainder 4 and gives 5, a Thursday.
int DayOfWeek(TDateTime value) { return DateTimeToTimeStamp(value).Date % 7 + 1; }

// Goes through the time stamp rather than truncating the double, so a value that rounds up to
// midnight gives the new day, as in the other functions.
TDateTime DateOf(TDateTime value) {
    TTimeStamp ts = DateTimeToTimeStamp(value);
    ts.Time = 0;
    return TimeStampToDateTime(ts);
}

// Takes only the day of the first value and only the time of the second. Adding the two doubles
// would be wrong before day zero, where day -2 at 6:00 has to be -2.25.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    TTimeStamp ts = DateTimeToTimeStamp(date);
    ts.Time = DateTimeToTimeStamp(time).Time;
    return TimeStampToDateTime(ts);
}

TDateTime Now() { return CurrentLocalDateTime(); }

TDateTime Today() { return std::trunc(CurrentLocalDateTime()); }

int CurrentLocalYear() {
    int y, m, d;
    DecodeDate(Today(), y, m, d);
    return y;
}

// Places the year in the hundred years beginning window years before the current one. With current
// year 2024 and window 50 the base is 1974: 75 becomes 1975, while 30 becomes 1930, lies before
// the base and moves to 2030. With window 0 the current century is used without the shift.
int ExpandTwoDigitYear(int year, int window) {
    const int base = CurrentLocalYear() - window;
    year += base / 100 * 100;
    if (window > 0 && year < base) year += 100;
    return year;
}

// ---------------------------------------------------------------------------
// Formatting with the date-time format specifiers

namespace {

class DateTimeWriter {
public:
    // Splits the value once, so all specifiers describe the same rounded instant. An out-of-range
    // value raises here, before any text is written. The settings are kept by reference and must
    // outlive the writer.
    DateTimeWriter(TDateTime value, const TFormatSettings& settings)
        : settings_(settings), ts_(DateTimeToTimeStamp(value)) {
        DecodeDayNumber(ts_.Date, year_, month_, day_);
        hour_ = ts_.Time / 3600000;
        minute_ = ts_.Time / 60000 % 60;
        second_ = ts_.Time / 1000 % 60;
        msec_ = ts_.Time % 1000;
    }

    // Handles one run of equal letters, one separator, one quoted part or one literal character
    // per pass. Formats from the settings are written by calling itself, appending to the same
    // output; each call keeps its own lastToken, so an hour in a nested format does not affect the
    // outer one.
    void Write(std::string_view format, int level) {
        if (level > 2) return;  // a format naming itself through ddddd or c stops here
        char lastToken = ' ';
        std::size_t i = 0;
        while (i < format.size()) {
            const char starter = format[i];
            char token = static_cast<char>(AnsiUpperChar(static_cast<std::uint8_t>(starter)));
            if (token >= 'A' && token <= 'Z') {
                // An M after an hour means minutes: in "mm/dd hh:mm" the first run is the month
                // and the second the minute. Separators do not reset lastToken, because only
                // letters set it.
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            const std::size_t count = RunLength(format, i, starter);
            switch (token) {
                case 'Y':
                    i += count;
                    // One or two letters give the last two digits, 2007 as "07"; longer runs give
                    // four.
                    if (count <= 2) AppendNumber(year_ % 100, 2);
                    else AppendNumber(year_, 4);
                    break;
                case 'M':
                    i += count;
                    // The run length doubles as the minimum width, so March is "3" for one letter
                    // and "03" for two.
                    if (count <= 2) AppendNumber(month_, static_cast<int>(count));
                    else if (count == 3) out_ += settings_.ShortMonthNames[month_ - 1];
                    else out_ += settings_.LongMonthNames[month_ - 1];
                    break;
                case 'D':
                    i += count;
                    if (count <= 2) AppendNumber(day_, static_cast<int>(count));
                    else if (count == 3) out_ += settings_.ShortDayNames[ts_.Date % 7];
                    else if (count == 4) out_ += settings_.LongDayNames[ts_.Date % 7];
                    else if (count == 5) Write(settings_.ShortDateFormat, level + 1);
                    else Write(settings_.LongDateFormat, level + 1);
                    break;
                case 'H': {
                    i += count;
                    int h = hour_;
                    // i already stands behind the hour run, so the search cannot meet the hour's
                    // own letters. On the 12-hour clock 0 is written 12 and 13 is written 1.
                    if (Uses12Hours(format, i)) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
                    AppendNumber(h, count >= 2 ? 2 : 1);
                    break;
                }
                case 'N':
                    i += count;
                    AppendNumber(minute_, count >= 2 ? 2 : 1);
                    break;
                case 'S':
                    i += count;
                    AppendNumber(second_, count >= 2 ? 2 : 1);
                    break;
                case 'Z':
                    i += count;
                    // The width is a minimum and not a precision: 7 milliseconds are "7" with one
                    // letter and "007" with three, while 123 is written in full with any.
                    AppendNumber(msec_, count >= 3 ? 3 : static_cast<int>(count));
                    break;
                case 'T':
                    i += count;
                    Write(count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat,
                          level + 1);
                    break;
                case 'C':
                    // Steps over a single letter instead of the run, so each c writes the value
                    // again. The time part is left out exactly at midnight.
                    ++i;
                    Write(settings_.ShortDateFormat, level + 1);
                    if (ts_.Time != 0) {
                        out_ += ' ';
                        Write(settings_.LongTimeFormat, level + 1);
                    }
                    break;
                case 'A':
                    i = WriteAmPm(format, i);
                    break;
                case '/':
                    // The slash stands for the configured date separator, as the colon below does
                    // for the time separator; a literal one has to be quoted.
                    ++i;
                    out_ += settings_.DateSeparator;
                    break;
                case ':':
                    ++i;
                    out_ += settings_.TimeSeparator;
                    break;
                case '\'':
                case '"': {
                    // Only the same kind of quote closes the part, so the other kind can appear
                    // inside it. Without a closing quote the rest of the format is taken
                    // literally.
                    const std::size_t close = format.find(starter, i + 1);
                    const std::size_t end = close == std::string_view::npos ? format.size() : close;
                    out_.append(format.substr(i + 1, end - i - 1));
                    i = close == std::string_view::npos ? format.size() : close + 1;
                    break;
                }
                default:
                    out_ += starter;
                    ++i;
                    break;
            }
        }
    }

    // Moves the text out, so it is called once, after the last Write.
    std::string Take() { return std::move(out_); }

private:
    // Upper and lower case count as one run, so "Yy" has length 2. The result is at least 1, which
    // makes the loop in Write advance.
    static std::size_t RunLength(std::string_view format, std::size_t i, char starter) {
        const std::uint8_t up = AnsiUpperChar(static_cast<std::uint8_t>(starter));
        std::size_t n = 1;
        while (i + n < format.size() &&
               AnsiUpperChar(static_cast<std::uint8_t>(format[i + n])) == up) {
            ++n;
        }
        return n;
    }

    static bool StartsWithNoCase(std::string_view s, std::size_t i, std::string_view prefix) {
        // Needs i no larger than the length, otherwise the unsigned subtraction wraps. The callers
        // index the format at i first.
        return s.size() - i >= prefix.size() && AnsiSameText(s.substr(i, prefix.size()), prefix);
    }

    // An hour is written on the 12-hour clock when the next A or H after it
    // (outside quotes) begins an AM/PM specifier.
    static bool Uses12Hours(std::string_view format, std::size_t i) {
        bool quoted = false;
        for (; i < format.size(); ++i) {
            const char c = format[i];
            if (c == '\'' || c == '"') quoted = !quoted;
            if (quoted) continue;
            // Reaching another hour first ends the search, so in "hh hh ampm" the first hour is
            // written on the 24-hour clock and the second on the 12-hour clock.
            if (c == 'H' || c == 'h') return false;
            if (c == 'A' || c == 'a') {
                return StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
                       StartsWithNoCase(format, i, "ampm");
            }
        }
        return false;
    }

    std::size_t WriteAmPm(std::string_view format, std::size_t i) {
        const bool pm = hour_ >= 12;
        if (StartsWithNoCase(format, i, "am/pm")) {
            // The letters are copied from the format, which keeps their case: in the afternoon
            // "am/pm" writes "pm" and "AM/PM" writes "PM". The offset 3 skips the first half and
            // the slash.
            out_.append(format.substr(pm ? i + 3 : i, 2));
            return i + 5;
        }
        if (StartsWithNoCase(format, i, "a/p")) {
            out_ += format[pm ? i + 2 : i];
            return i + 3;
        }
        if (StartsWithNoCase(format, i, "ampm")) {
            // This form takes its words from the settings, so the case used in the format does not
            // matter.
            out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
            return i + 4;
        }
        // An A that begins none of the three specifiers is an ordinary character.
        out_ += format[i];
        return i + 1;
    }

    void AppendNumber(int value, int digits) { out_ += PadLeft(std::to_string(value), digits, '0'); }

    const TFormatSettings& settings_;  // names, separators and nested formats
    TTimeStamp ts_;                    // the value split into day number and milliseconds
    int year_ = 0, month_ = 0, day_ = 0;
    int hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
    std::string out_;  // the text written so far
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings) {
    DateTimeWriter writer(value, settings);
    writer.Write(format, 0);
    return writer.Take();
}

// ---------------------------------------------------------------------------
// Reading in the regional formats

namespace {

// Reads a text from left to right through the shared cursor pos_. A failed scan leaves the cursor
// where it stopped, so another reading of the same text needs a fresh start. The text is only
// viewed and the settings only referenced, so both must outlive the scanner.
class RegionalScanner {
public:
    RegionalScanner(std::string_view text, const TFormatSettings& settings)
        : s_(text), settings_(settings) {}

    bool AtEnd() {
        SkipBlanks();
        return pos_ >= s_.size();
    }

    // Reads a date at the current position in the settings' date order.
    bool ScanDate(TDateTime& value) {
        const char order = DateOrder();
        int n1, n2, n3 = 0, len1, len2, len3 = 0;
        if (!ScanNumber(n1, len1) || !ScanChar(settings_.DateSeparator) || !ScanNumber(n2, len2)) {
            return false;
        }
        bool threeParts = false;
        // The third part is optional; a date without it falls in the current year. A separator
        // with no number after it is an error.
        if (ScanChar(settings_.DateSeparator)) {
            if (!ScanNumber(n3, len3)) return false;
            threeParts = true;
        }
        int year, month, day, yearLength;
        if (!threeParts) {
            year = CurrentLocalYear();
            // Marks the year as fully written, so that the century expansion below leaves it
            // alone.
            yearLength = 4;
            // Without a year only the order of day and month matters, so year-first settings read
            // the month first, just as month-first ones do.
            if (order == 'D') {
                day = n1;
                month = n2;
            } else {
                month = n1;
                day = n2;
            }
        } else if (order == 'Y') {
            year = n1, yearLength = len1, month = n2, day = n3;
        } else if (order == 'D') {
            day = n1, month = n2, year = n3, yearLength = len3;
        } else {
            month = n1, day = n2, year = n3, yearLength = len3;
        }
        // The number of digits typed decides, not the value: "20" is expanded into a century,
        // while "0020" stays the year 20.
        if (yearLength <= 2) year = ExpandTwoDigitYear(year, settings_.TwoDigitYearCenturyWindow);
        return TryEncodeDate(year, month, day, value);
    }

    // Reads a time at the current position.
    bool ScanTime(TDateTime& value) {
        // The indicator may stand before or after the time. The second attempt is made only when
        // the first found none.
        int ampm = ScanAmPm();
        int hour, minute = 0, second = 0, msec = 0, len;
        if (!ScanNumber(hour, len)) return false;
        // Minutes are optional, so "9" and "9 PM" are complete times. Milliseconds are accepted
        // only after seconds and are a whole count, so ".5" is 5.
        if (ScanChar(settings_.TimeSeparator)) {
            if (!ScanNumber(minute, len)) return false;
            if (ScanChar(settings_.TimeSeparator)) {
                if (!ScanNumber(second, len)) return false;
                if (ScanChar(settings_.DecimalSeparator) && !ScanNumber(msec, len)) return false;
            }
        }
        if (ampm < 0) ampm = ScanAmPm();
        if (ampm >= 0) {
            // With an indicator the hour must be 1 to 12, so "0 AM" and "13 PM" are refused. 12
            // becomes 0 first, which makes 12 AM midnight and, after adding 12, 12 PM noon.
            if (hour == 0 || hour > 12) return false;
            if (hour == 12) hour = 0;
            if (ampm == 1) hour += 12;
        }
        return TryEncodeTime(hour, minute, second, msec, value);
    }

    std::size_t Position() const { return pos_; }
    void Rewind() { pos_ = 0; }

private:
    void SkipBlanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    bool ScanNumber(int& value, int& length) {
        SkipBlanks();
        const std::size_t start = pos_;
        value = 0;
        // Stopping after four digits keeps the value at 9999 or less. A fifth digit stays unread,
        // so the separator or end check that follows fails on it.
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && pos_ - start < 4) {
            value = value * 10 + (s_[pos_] - '0');
            ++pos_;
        }
        length = static_cast<int>(pos_ - start);
        return length > 0;
    }

    bool ScanChar(char c) {
        const std::size_t before = pos_;
        // Blanks skipped before a mismatch stay skipped; that does no harm, since the number and
        // indicator scans would skip them too.
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        // A blank separator (the C locale writes "20 12 26") is the blanks
        // just skipped, between two parts.
        return c == ' ' && pos_ > before && pos_ < s_.size();
    }

    // 0 for a morning indicator, 1 for an afternoon one, -1 when there is none.
    int ScanAmPm() {
        SkipBlanks();
        const std::string_view rest = s_.substr(pos_);
        const std::pair<std::string_view, int> indicators[] = {
            {settings_.TimeAMString, 0}, {settings_.TimePMString, 1}, {"AM", 0}, {"PM", 1}};
        for (const auto& [text, kind] : indicators) {
            // An empty indicator would match at any position and end the search, so it is passed
            // over. The configured words are tried before the fixed AM and PM.
            if (!text.empty() && rest.size() >= text.size() &&
                AnsiSameText(rest.substr(0, text.size()), text)) {
                pos_ += text.size();
                return kind;
            }
        }
        return -1;
    }

    // 'Y', 'M' or 'D': the first of those letters in the short date format.
    char DateOrder() const {
        for (char c : settings_.ShortDateFormat) {
            const char up = static_cast<char>(AnsiUpperChar(static_cast<std::uint8_t>(c)));
            if (up == 'Y' || up == 'M' || up == 'D') return up;
        }
        // A format without any of the three letters counts as month first.
        return 'M';
    }

    std::string_view s_;               // the text being read
    const TFormatSettings& settings_;  // separators, order, indicators, window
    std::size_t pos_ = 0;              // the next character to read
};

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    RegionalScanner scanner(text, settings);
    TDateTime result;
    // Blanks may follow the date but nothing else may. The result is kept locally, so value is
    // unchanged on failure.
    if (!scanner.ScanDate(result) || !scanner.AtEnd()) return false;
    value = result;
    return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    RegionalScanner scanner(text, settings);
    TDateTime result;
    if (!scanner.ScanTime(result) || !scanner.AtEnd()) return false;
    value = result;
    return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    RegionalScanner scanner(text, settings);
    TDateTime date, time = 0;
    // After the date the text must either end, which leaves the time at midnight, or continue with
    // a time that reaches the end.
    if (scanner.ScanDate(date) && (scanner.AtEnd() || (scanner.ScanTime(time) && scanner.AtEnd()))) {
        value = ComposeDateTime(date, time);
        return true;
    }
    // The whole text is read again from its start by a new scanner, so "10:30", which stops the
    // date scan at the colon under a slash separator, is still accepted as a time alone.
    return TryStrToTime(text, value, settings);
}

}  // namespace vovida
