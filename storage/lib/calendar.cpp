/*
 * Works out weekdays, ISO weeks and whole-unit spans by turning date-times into day numbers and
 * doing integer arithmetic on them. The weekday formulas rest on day number 1 being a Monday. Week
 * numbers are counted from StartOfISOWeek1, the span functions divide the result of SpanMSecs, and
 * the breakdown functions each peel the larger units off a plain millisecond count.
 */
#include "storage/lib/calendar.h"

namespace vovida {

namespace {

constexpr std::int64_t kMSecsPerYear = 31536000000;
constexpr std::int64_t kMSecsPerDay64 = kMSecsPerDay;
constexpr std::int64_t kMSecsPerHour = 3600000;
constexpr std::int64_t kMSecsPerMinute = 60000;

// The time difference may be negative and corrects the day count: from 23:00 to 01:00 the next day
// is 86,400,000 - 79,200,000 = 7,200,000 ms, two hours.
std::int64_t SpanMSecs(TDateTime earlier, TDateTime later) {
    const TTimeStamp a = DateTimeToTimeStamp(earlier);
    const TTimeStamp b = DateTimeToTimeStamp(later);
    const std::int64_t days = static_cast<std::int64_t>(b.Date) - a.Date;
    const std::int64_t msecs = static_cast<std::int64_t>(b.Time) - a.Time;
    return days * kMSecsPerDay64 + msecs;
}

std::int32_t DayNumberOf(TDateTime date) { return DateTimeToTimeStamp(date).Date; }

}  // namespace

int GetISODayOfWeek(TDateTime date) { return (DayNumberOf(date) - 1) % 7 + 1; }

int GetDayOfYear(TDateTime date) {
    const std::int32_t day = DayNumberOf(date);
    int y, m, d;
    DecodeDayNumber(day, y, m, d);
    std::int32_t first;
    // The result goes unchecked because y comes from a decoded date.
    TryEncodeDayNumber(y, 1, 1, first);
    return day - first + 1;
}

// In 2021, 1 January is a Friday (5), so week 1 starts 3 days later, on the 4th; in 2020 it is a
// Wednesday (3), so it starts 2 days earlier, on 30 December 2019. A year that can't be encoded
// gives 0.
TDateTime StartOfISOWeek1(int year) {
    std::int32_t jan1;
    if (!TryEncodeDayNumber(year, 1, 1, jan1)) return 0;
    const int dow = (jan1 - 1) % 7 + 1;  // Monday = 1
    // Monday on or before 1 January when that Monday leaves 4 January in its
    // week, otherwise the Monday after.
    const std::int32_t start = dow <= 4 ? jan1 - (dow - 1) : jan1 + (8 - dow);
    return StoredDateToDateTime(start);
}

int GetISOWeekOfYear(TDateTime date) {
    const std::int32_t day = DayNumberOf(date);
    int y, m, d;
    DecodeDayNumber(day, y, m, d);
    std::int32_t start = DayNumberOf(StartOfISOWeek1(y));
    // Keeps year 10000 from being asked for.
    if (y < 9999) {
        const std::int32_t next = DayNumberOf(StartOfISOWeek1(y + 1));
        if (day >= next) start = next;
    }
    // 1 January 2021 lies before 4 January, so it counts from 30 December 2019: b is 369 and the
    // week 53.
    if (day < start && y > 1) start = DayNumberOf(StartOfISOWeek1(y - 1));
    const std::int32_t b = day - start + 1;
    // Rounds up, so days 1 to 7 give week 1 and day 8 gives week 2.
    return (b + 6) / 7;
}

bool IsNthWeekdayOfMonth(int ordinal, int weekday, TDateTime date) {
    if (ordinal < 32 || ordinal > 36) return false;
    const std::int32_t day = DayNumberOf(date);
    int y, m, d;
    DecodeDayNumber(day, y, m, d);
    const int days = DaysInMonth(y, m);
    std::int32_t first;
    TryEncodeDayNumber(y, m, 1, first);
    auto weekdayOf = [](std::int32_t n) { return n % 7 + 1; };  // Sunday = 1
    if (ordinal == 36) {
        // Searching from the month's end, the first match is the last such weekday, and date must
        // be that very day.
        for (int i = days; i >= 1; --i) {
            if (weekdayOf(first + i - 1) == weekday) return i == d;
        }
        return false;
    }
    int seen = 0;
    for (int i = 1; i <= days; ++i) {
        // The count rises only on a matching weekday; ordinal - 31 turns 32 into 1.
        if (weekdayOf(first + i - 1) == weekday && ++seen == ordinal - 31) return i == d;
    }
    return false;
}

std::int64_t SecondsSpan(TDateTime earlier, TDateTime later) { return SpanMSecs(earlier, later) / 1000; }

std::int64_t HoursSpan(TDateTime earlier, TDateTime later) {
    return SpanMSecs(earlier, later) / kMSecsPerHour;
}

std::int64_t DaysSpan(TDateTime earlier, TDateTime later) {
    return SpanMSecs(earlier, later) / kMSecsPerDay64;
}

std::int64_t WeeksSpan(TDateTime earlier, TDateTime later) {
    return SpanMSecs(earlier, later) / (7 * kMSecsPerDay64);
}

std::int64_t YearsFromMSecs(std::int64_t msecs) { return msecs / kMSecsPerYear; }

std::int64_t DaysFromMSecs(std::int64_t msecs) { return msecs % kMSecsPerYear / kMSecsPerDay64; }

std::int64_t HoursFromMSecs(std::int64_t msecs) {
    return msecs % kMSecsPerYear % kMSecsPerDay64 / kMSecsPerHour;
}

std::int64_t MinsFromMSecs(std::int64_t msecs) {
    return msecs % kMSecsPerYear % kMSecsPerDay64 % kMSecsPerHour / kMSecsPerMinute;
}

std::int64_t SecsFromMSecs(std::int64_t msecs) {
    return msecs % kMSecsPerYear % kMSecsPerDay64 % kMSecsPerHour % kMSecsPerMinute / 1000;
}

// Remainders keep the sign of msecs, so the parts of a negative count add up to it again.
// 90,061,001 splits into 1 day, 1 hour, 1 minute, 1 second and 1 ms.
std::int64_t MSecsFromMSecs(std::int64_t msecs) {
    return msecs % kMSecsPerYear % kMSecsPerDay64 % kMSecsPerHour % kMSecsPerMinute % 1000;
}

}  // namespace vovida
