/*
 * Converts date-times to and from day numbers, timestamps and locale-independent text. The day
 * number is the hub: encoding goes from calendar date to day number to TDateTime, and decoding
 * goes back through DateTimeToTimeStamp, whose rounding DecodeDate and DecodeTime share. The texts
 * are built from those two, so their date and time parts agree near midnight. TryTextToDateTime
 * reads with small helpers that cut what they accept from the front of a view. The functions keep
 * no state between calls.
 */
#include "platform/date_time_value.h"

#include <cmath>
#include <cstdio>

#include "platform/db_error.h"

namespace ostrel {

namespace {

constexpr std::int32_t kUnixEpochDay = 719163;  // day number of 1970-01-01
constexpr std::int32_t kLastDay = 3652059;      // day number of 9999-12-31

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from 1 March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * n + 2) / 5 is the number of days before month n counted from March: 0 for March, 31
    // for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years. For 1970-01-01, era is 4 and doe is 135080, which
    // add up to 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this
    // gives 399, where a plain division would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Months 10 and 11 counted from March are January and February, which is also why the next
    // line adds a year for them.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Leaves s alone on failure, though value may have changed. Digits beyond digitsMax stay in s, so
// the fifth digit of a too long year fails the test for '-' that follows.
bool ReadNumber(std::string_view& s, int digitsMin, int digitsMax, int& value) {
    int n = 0;
    value = 0;
    while (n < digitsMax && n < static_cast<int>(s.size()) && s[n] >= '0' && s[n] <= '9') {
        value = value * 10 + (s[n] - '0');
        ++n;
    }
    if (n < digitsMin) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
    return true;
}

bool Expect(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// A failure can leave s partly consumed, so callers pass a copy they can throw away.
bool ReadDate(std::string_view& s, TDateTime& date) {
    int y = 0, m = 0, d = 0;
    return ReadNumber(s, 1, 4, y) && Expect(s, '-') && ReadNumber(s, 1, 2, m) &&
           Expect(s, '-') && ReadNumber(s, 1, 2, d) && TryEncodeDate(y, m, d, date);
}

bool ReadTime(std::string_view& s, TDateTime& time) {
    int h = 0, n = 0, sec = 0, ms = 0;
    if (!ReadNumber(s, 1, 2, h) || !Expect(s, ':') || !ReadNumber(s, 1, 2, n)) return false;
    if (!s.empty() && s.front() == ':') {
        s.remove_prefix(1);
        if (!ReadNumber(s, 1, 2, sec)) return false;
        if (!s.empty() && s.front() == '.') {
            s.remove_prefix(1);
            const std::size_t before = s.size();
            if (!ReadNumber(s, 1, 3, ms)) return false;
            // Scales by the number of digits read: ".5" is 500 milliseconds and ".05" is 50. A
            // fourth digit stays in s, and TryTextToDateTime rejects the text for it.
            for (std::size_t digits = before - s.size(); digits < 3; ++digits) ms *= 10;
        }
    }
    return TryEncodeTime(h, n, sec, ms, time);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime DateTime) {
    TTimeStamp ts;
    // Returns day 0 before the casts below could overflow. TryDayNumberToDate refuses day 0, so
    // DecodeDate then gives zeros.
    if (!std::isfinite(DateTime) || std::fabs(DateTime) > 4.0e6) return ts;
    const double whole = std::trunc(DateTime);
    double ms = std::nearbyint(std::fabs(DateTime - whole) * MSecsPerDay);
    std::int64_t day = static_cast<std::int64_t>(whole) + DateDelta;
    // 0.9999999999 rounds to a full day and becomes 00:00 on the next one, so Time stays below
    // MSecsPerDay.
    if (ms >= MSecsPerDay) {
        ms = 0;
        ++day;
    }
    ts.Date = static_cast<std::int32_t>(day);
    ts.Time = static_cast<std::int32_t>(ms);
    return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp) {
    const double days = static_cast<double>(TimeStamp.Date) - DateDelta;
    const double fraction = static_cast<double>(TimeStamp.Time) / MSecsPerDay;
    // Before day 0 the time is subtracted, as the fraction counts by its size: day 693593 with
    // 21600000 milliseconds gives -1.25.
    return days < 0 ? days - fraction : days + fraction;
}

double TimeStampToMSecs(const TTimeStamp& TimeStamp) {
    // The cast makes this a double multiplication; the product would overflow 32 bits.
    return static_cast<double>(TimeStamp.Date) * MSecsPerDay + TimeStamp.Time;
}

TTimeStamp MSecsToTimeStamp(double MSecs) {
    TTimeStamp ts;
    if (!std::isfinite(MSecs) || MSecs < 0 || MSecs >= (kLastDay + 1.0) * MSecsPerDay) return ts;
    const double day = std::floor(MSecs / MSecsPerDay);
    ts.Date = static_cast<std::int32_t>(day);
    ts.Time = static_cast<std::int32_t>(std::nearbyint(MSecs - day * MSecsPerDay));
    // A fractional millisecond can round up to a full day, which is carried into the date.
    if (ts.Time >= MSecsPerDay) {
        ts.Time -= MSecsPerDay;
        ++ts.Date;
    }
    return ts;
}

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Month < 1 || Month > 12) return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

bool TryDateToDayNumber(int Year, int Month, int Day, std::int32_t& DayNumber) {
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
        Day > DaysInMonth(Year, Month)) {
        return false;
    }
    DayNumber = static_cast<std::int32_t>(
        DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) + kUnixEpochDay);
    return true;
}

bool TryDayNumberToDate(std::int32_t DayNumber, int& Year, int& Month, int& Day) {
    if (DayNumber < 1 || DayNumber > kLastDay) return false;
    CivilFromDays(static_cast<std::int64_t>(DayNumber) - kUnixEpochDay, Year, Month, Day);
    return true;
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date) {
    std::int32_t day = 0;
    if (!TryDateToDayNumber(Year, Month, Day, day)) return false;
    Date = static_cast<double>(day) - DateDelta;
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
    TDateTime d = 0;
    if (!TryEncodeDate(Year, Month, Day, d)) throw EConvertError("Invalid argument to date encode");
    return d;
}

void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day) {
    // Goes through the rounded timestamp, so a value that rounds up to midnight gives the next day
    // here and 00:00 in DecodeTime.
    if (!TryDayNumberToDate(DateTimeToTimeStamp(Date).Date, Year, Month, Day)) {
        Year = Month = Day = 0;
    }
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time) {
    if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 ||
        MSec > 999) {
        return false;
    }
    Time = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
    TDateTime t = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, t)) throw EConvertError("Invalid argument to time encode");
    return t;
}

void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec) {
    std::int32_t ms = DateTimeToTimeStamp(Time).Time;
    // Takes the units off from the smallest up: 3723004 gives 4 ms, then 3 s, 2 min and 1 h.
    MSec = ms % 1000;
    ms /= 1000;
    Sec = ms % 60;
    ms /= 60;
    Min = ms % 60;
    Hour = ms / 60;
}

std::string DateToText(TDateTime Date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(Date, y, m, d);
    char buf[16];
    // A date outside the calendar is written as "0000-00-00", since DecodeDate gives zeros for it.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

std::string TimeToText(TDateTime Time) {
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(Time, h, n, s, ms);
    char buf[24];
    if (ms != 0) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, n, s, ms);
    } else {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
    }
    return buf;
}

std::string DateTimeToText(TDateTime DateTime) {
    // Tests the rounded time, so a value just short of midnight gives the next date alone, without
    // "00:00:00".
    if (DateTimeToTimeStamp(DateTime).Time == 0) return DateToText(DateTime);
    return DateToText(DateTime) + " " + TimeToText(DateTime);
}

bool TryTextToDateTime(std::string_view Text, TDateTime& DateTime) {
    std::string_view s = Trim(Text);
    if (s.empty()) return false;
    std::string_view probe = s;
    TDateTime date = 0, time = 0;
    if (ReadDate(probe, date)) {
        if (probe.empty()) {
            DateTime = date;
            return true;
        }
        // Once a date has been read, a bad remainder is final; the text is not tried again as a
        // time. A 'T' is accepted in place of the blank.
        if (probe.front() != ' ' && probe.front() != 'T') return false;
        probe = Trim(probe.substr(1));
        if (!ReadTime(probe, time) || !probe.empty()) return false;
        // "1899-12-29 06:00" has date -1 and time 0.25, which must give -1.25 and not -0.75.
        DateTime = date < 0 ? date - time : date + time;
        return true;
    }
    // Starts over from the full text, because ReadDate has already taken the 12 from a text like
    // "12:30". A time alone falls on day 0.
    probe = s;
    if (ReadTime(probe, time) && probe.empty()) {
        DateTime = time;
        return true;
    }
    return false;
}

}  // namespace ostrel
