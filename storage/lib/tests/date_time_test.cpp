/*
 * Checks dates and times in their numeric, stored and text forms. A TDateTime counts days from
 * 1899-12-30 with the time as its fraction, while TTimeStamp and the stored forms count from
 * 0001-01-01 as day 1 and hold the time in milliseconds, which puts them 693594 days apart. Before
 * the base date the fraction still runs forward from midnight, so the parts can't simply be added.
 * The text tests pass format settings explicitly, and expected values are built as a date from D
 * plus a time from T.
 */
#include "storage/lib/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/tests/value_test_support.h"

using namespace vovida;

TEST(DateTime, DayNumbersOfKnownDates) {
    struct Case {
        int y, m, d;
        std::int32_t day;
    } cases[] = {{1, 1, 1, 1},          {1899, 12, 30, 693594}, {1900, 1, 1, 693596},
                 {1970, 1, 1, 719163},  {2000, 2, 29, 730179},  {2023, 12, 31, 738885},
                 {9999, 12, 31, kMaxDayNumber}};
    for (const Case& c : cases) {
        std::int32_t day = 0;
        ASSERT_TRUE(TryEncodeDayNumber(c.y, c.m, c.d, day));
        EXPECT_EQ(day, c.day) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        DecodeDayNumber(day, y, m, d);
        // The three parts are packed into one number, such as 20231231, so that one comparison
        // covers them all.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    std::int32_t day;
    // 2023 is no leap year, and 1900 is none either, being divisible by 100 but not by 400. The
    // other refusals are a year outside 1 to 9999, a thirteenth month and an April 31.
    EXPECT_FALSE(TryEncodeDayNumber(2023, 2, 29, day));
    EXPECT_TRUE(TryEncodeDayNumber(2024, 2, 29, day));
    EXPECT_FALSE(TryEncodeDayNumber(1900, 2, 29, day));
    EXPECT_FALSE(TryEncodeDayNumber(0, 1, 1, day));
    EXPECT_FALSE(TryEncodeDayNumber(10000, 1, 1, day));
    EXPECT_FALSE(TryEncodeDayNumber(2023, 13, 1, day));
    EXPECT_FALSE(TryEncodeDayNumber(2023, 4, 31, day));
}

TEST(DateTime, EveryDayRoundTripsThroughTheCalendar) {
    // Starting at the day before 0001-01-01, written as day 0 of January, lets day 1 pass the same
    // test as all later days.
    int py = 1, pm = 1, pd = 0;
    for (std::int32_t day = 1; day <= kMaxDayNumber; day += 1) {
        int y, m, d;
        DecodeDayNumber(day, y, m, d);
        // consecutive days follow one another in the calendar
        const bool next = (y == py && m == pm && d == pd + 1) ||
                          (y == py && m == pm + 1 && d == 1 && pd == DaysInMonth(py, pm)) ||
                          (y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31);
        // ASSERT stops at the first gap, as going on could report millions of days.
        ASSERT_TRUE(next) << day;
        py = y, pm = m, pd = d;
    }
    // Together with the unbroken steps, ending in year 9999 shows that the last day number is not
    // short of the calendar's last year.
    EXPECT_EQ(py, 9999);
}

TEST(DateTime, SplitAndJoinAroundTheBaseDate) {
    struct Case {
        TDateTime value;
        std::int32_t date, time;
    } cases[] = {
        {0.0, 693594, 0},
        {0.25, 693594, 21600000},
        {1.5, 693595, 43200000},
        {-1.25, 693593, 21600000},  // 1899-12-29 06:00: whole days count toward zero
        {-0.25, 693594, 21600000},
        {-693593.0, 1, 0},
        {2958465.0 + 86399999.0 / 86400000.0, kMaxDayNumber, 86399999},
    };
    for (const Case& c : cases) {
        TTimeStamp ts;
        ASSERT_TRUE(TryDateTimeToTimeStamp(c.value, ts)) << c.value;
        EXPECT_EQ(ts.Date, c.date) << c.value;
        EXPECT_EQ(ts.Time, c.time) << c.value;
        // -0.25 and 0.25 both mean 1899-12-30 06:00. Joining gives 0.25, so the negative form
        // can't come back.
        if (c.value != -0.25) {
            EXPECT_DOUBLE_EQ(TimeStampToDateTime(ts), c.value);
        }
    }
    TTimeStamp ts;
    EXPECT_FALSE(TryDateTimeToTimeStamp(std::nan(""), ts));
    EXPECT_FALSE(TryDateTimeToTimeStamp(INFINITY, ts));
    // This would be day 0, one before the first valid day; the next value is one past 9999-12-31.
    EXPECT_FALSE(TryDateTimeToTimeStamp(-693594.0, ts));
    EXPECT_FALSE(TryDateTimeToTimeStamp(2958466.0, ts));
    EXPECT_FALSE(TryDateTimeToTimeStamp(1e300, ts));
    EXPECT_THROW(DateTimeToTimeStamp(1e300), EConvertError);
}

TEST(DateTime, StoredValues) {
    EXPECT_EQ(StoredDateToDateTime(693594), 0.0);
    EXPECT_EQ(StoredDateToDateTime(693595), 1.0);
    std::int32_t day = 0, ms = 0;
    // The fraction 0.75 is dropped, as a stored date has no time. The stored time below drops the
    // date in the same way.
    ASSERT_TRUE(TryDateTimeToStoredDate(D(2023, 12, 31) + 0.75, day));
    EXPECT_EQ(day, 738885);
    ASSERT_TRUE(TryDateTimeToStoredTime(D(2023, 12, 31) + T(10, 30, 15, 5), ms));
    EXPECT_EQ(ms, 37815005);
    EXPECT_DOUBLE_EQ(StoredTimeToDateTime(43200000), 0.5);

    double stored = 0;
    ASSERT_TRUE(TryDateTimeToStoredTimestamp(D(1899, 12, 30) + 0.5, stored));
    // A stored timestamp is the day number times the milliseconds of a day, plus the time of day,
    // all in one double.
    EXPECT_EQ(stored, 693594.0 * 86400000.0 + 43200000.0);
    TDateTime back = 0;
    ASSERT_TRUE(TryStoredTimestampToDateTime(stored, back));
    EXPECT_DOUBLE_EQ(back, 0.5);
    // A timestamp before 1899-12-30 keeps its time of day.
    ASSERT_TRUE(TryStoredTimestampToDateTime(693593.0 * 86400000.0 + 21600000.0, back));
    EXPECT_DOUBLE_EQ(back, -1.25);
    EXPECT_FALSE(TryStoredTimestampToDateTime(-1.0, back));
    EXPECT_FALSE(TryStoredTimestampToDateTime(std::nan(""), back));
    EXPECT_FALSE(TryStoredTimestampToDateTime(1e30, back));
}

// Plain addition of -1 and 0.25 would give -0.75, which reads as 1899-12-30 18:00. For a negative
// date the time has to be subtracted, giving -1.25.
TEST(DateTime, ComposeKeepsTheTimeOfDayBeforeTheBaseDate) {
    const TDateTime composed = ComposeDateTime(D(1899, 12, 29), T(6, 0, 0, 0));
    EXPECT_DOUBLE_EQ(composed, -1.25);
    int h, n, s, ms;
    DecodeTime(composed, h, n, s, ms);
    EXPECT_EQ(h, 6);
    int y, m, d;
    DecodeDate(composed, y, m, d);
    EXPECT_EQ(d, 29);
    // The date's own fraction of 0.9 is thrown away before the new time is put in.
    EXPECT_DOUBLE_EQ(ComposeDateTime(D(2023, 1, 2) + 0.9, T(12, 0, 0, 0)), D(2023, 1, 2) + 0.5);
}

// Days run from 1 for Sunday to 7 for Saturday, which matches the day number modulo 7 plus 1:
// 693594 leaves 6 and gives 7.
TEST(DateTime, DayOfWeekSundayFirst) {
    EXPECT_EQ(DayOfWeek(D(1, 1, 1)), 2);           // a Monday
    EXPECT_EQ(DayOfWeek(D(1899, 12, 30)), 7);      // a Saturday
    EXPECT_EQ(DayOfWeek(D(2023, 12, 31)), 1);      // a Sunday
}

// The letter m means the month except after an hour, where it means minutes. An AM/PM marker
// anywhere in the format switches the hour to the 12-hour clock, even though the marker comes
// after it.
TEST(DateTime, FormatDateTimeSpecifiers) {
    const TDateTime v = D(2023, 2, 5) + T(14, 7, 9, 45);
    TFormatSettings us;
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"yyyy-mm-dd", "2023-02-05"},     {"m/d/yy", "2/5/23"},
        {"dd.mm.yyyy", "05.02.2023"},     {"mmm d, yyyy", "Feb 5, 2023"},
        {"dd mmm yyyy", "05 Feb 2023"},   {"dddd, mmmm d", "Sunday, February 5"},
        {"hh:mm:ss.zzz", "14:07:09.045"}, {"h:mm AM/PM", "2:07 PM"},
        {"h:mm am/pm", "2:07 pm"},        {"h:mm a/p", "2:07 p"},
        {"hh:nn ampm", "02:07 PM"},       {"'at' hh\"h\"", "at 14h"},
        {"ddddd", "2/5/2023"},            {"c", "2/5/2023 2:07:09 PM"},
        {"z", "45"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, v, us), c.text) << c.format;
    // On the 12-hour clock hour 0 is written as 12, so midnight and noon differ only in the
    // marker.
    EXPECT_EQ(FormatDateTime("hh:mm AM/PM", T(0, 5, 0, 0), us), "12:05 AM");
    EXPECT_EQ(FormatDateTime("hh:mm AM/PM", T(12, 0, 0, 0), us), "12:00 PM");
    // The slash in a format stands for the regional separator and is not copied literally.
    us.DateSeparator = '-';
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd", v, us), "2023-02-05");
    us.ShortDateFormat = "ddddd";  // a format naming itself stops instead of recursing forever
    EXPECT_NO_THROW(FormatDateTime("ddddd", v, us));
    EXPECT_THROW(FormatDateTime("yyyy", std::nan(""), us), EConvertError);
}

TEST(DateTime, RegionalTexts) {
    TFormatSettings us;
    TFormatSettings de = us;
    // The order of day, month and year in a typed date comes from this format.
    de.ShortDateFormat = "dd.MM.yyyy";
    de.DateSeparator = '.';
    de.DecimalSeparator = ',';
    TDateTime v = 0;
    ASSERT_TRUE(TryStrToDate("12/31/2023", v, us));
    EXPECT_EQ(v, D(2023, 12, 31));
    ASSERT_TRUE(TryStrToDate("31.12.2023", v, de));
    EXPECT_EQ(v, D(2023, 12, 31));
    // The same text that reads under the other settings fails here, as the point is not this
    // region's separator.
    EXPECT_FALSE(TryStrToDate("31.12.2023", v, us));
    EXPECT_FALSE(TryStrToDate("2/30/2023", v, us));
    EXPECT_FALSE(TryStrToDate("12/31/2023x", v, us));
    EXPECT_FALSE(TryStrToDate("", v, us));
    // A region whose dates are parted by blanks (C: "20 Dec 2026"): the date
    // typed under its mask reads, two-digit year and all.
    TFormatSettings c = us;
    c.ShortDateFormat = "d MMM yyyy";
    c.DateSeparator = ' ';
    // The month is accepted as a number although the format asks for a name, and year 26 becomes
    // 2026.
    ASSERT_TRUE(TryStrToDate("20 12 26", v, c));
    EXPECT_EQ(v, D(2026, 12, 20));
    // Blanks here are both separator and padding, so several in a row count as one break.
    ASSERT_TRUE(TryStrToDate(" 5  2 2023", v, c));
    EXPECT_EQ(v, D(2023, 2, 5));
    EXPECT_FALSE(TryStrToDate("31 02 26", v, c));
    EXPECT_FALSE(TryStrToDate("20 12 26x", v, c));

    ASSERT_TRUE(TryStrToTime("1:05 PM", v, us));
    EXPECT_DOUBLE_EQ(v, T(13, 5, 0, 0));
    // The marker may stand before the time as well, and 12:30 AM is half past midnight.
    ASSERT_TRUE(TryStrToTime("AM 12:30", v, us));
    EXPECT_DOUBLE_EQ(v, T(0, 30, 0, 0));
    ASSERT_TRUE(TryStrToTime("10:30:15,5", v, de));
    // The digit after the separator counts milliseconds, so ",5" is 5 ms and not half a second.
    EXPECT_DOUBLE_EQ(v, T(10, 30, 15, 5));
    // With a marker the hour has to be one of the 12-hour clock.
    EXPECT_FALSE(TryStrToTime("13:00 PM", v, us));
    EXPECT_FALSE(TryStrToTime("24:00", v, us));

    ASSERT_TRUE(TryStrToDateTime("12/31/2023 11:59 PM", v, us));
    EXPECT_DOUBLE_EQ(v, D(2023, 12, 31) + T(23, 59, 0, 0));
    // Either part may be missing: a date alone means midnight, and a time alone falls on the base
    // date, leaving just the fraction.
    ASSERT_TRUE(TryStrToDateTime("12/31/2023", v, us));
    EXPECT_EQ(v, D(2023, 12, 31));
    ASSERT_TRUE(TryStrToDateTime("08:15", v, us));
    EXPECT_DOUBLE_EQ(v, T(8, 15, 0, 0));
    // A bad time makes the whole text fail, although its date is good.
    EXPECT_FALSE(TryStrToDateTime("12/31/2023 25:00", v, us));
}

TEST(DateTime, LocalClock) {
    // Local time differs from universal time by a time zone of at most 14 hours.
    EXPECT_LT(std::fabs(Now() - CurrentUTCDateTime()), 14.5 / 24);
    // Today is the local midnight, so it has no fraction and can't be later than the present
    // moment.
    EXPECT_EQ(Today(), std::trunc(Today()));
    EXPECT_LE(Today(), Now());
}
