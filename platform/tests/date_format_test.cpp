/*
 * Checks the conversions between calendar dates, clock times, TDateTime values and their text. A
 * TDateTime counts days, with the time of day as the fraction, so a date and a time are encoded
 * apart and added. Format settings and the current year are passed in by each test, which keeps
 * the results independent of the machine's region and clock.
 */
#include "platform/date_format.h"

#include <gtest/gtest.h>

#include "platform/convert_error.h"

namespace ostrel {
namespace {

TEST(DateEncoding, MatchesTheClassLibraryDayCount) {
    // Day 0 is 1899-12-30, so earlier dates are negative.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(2024, 1, 1), 45292);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
    // Weekdays run from 1 for Sunday to 7 for Saturday.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2);  // a Monday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // a Saturday
    TDateTime d;
    // For an impossible date the Try form returns false, where EncodeDate throws.
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, d));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, d));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, d));
    EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
    // Samples the whole range from 0001-01-01; the bound 2958466 is the day after 9999-12-31, the
    // last date that encodes.
    for (TDateTime day = -693593; day < 2958466; day += 997) {
        int y, m, dd;
        DecodeDate(day, y, m, dd);
        EXPECT_EQ(EncodeDate(y, m, dd), day);
    }
}

TEST(DateEncoding, TimeOfDay) {
    TDateTime t;
    ASSERT_TRUE(TryEncodeTime(13, 30, 15, 250, t));
    int h, n, s, ms;
    // The whole days must not leak into the time: only the fraction of the sum is decoded, and it
    // has to give back the exact millisecond.
    DecodeTime(EncodeDate(2024, 1, 1) + t, h, n, s, ms);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(n, 30);
    EXPECT_EQ(s, 15);
    EXPECT_EQ(ms, 250);
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
}

TEST(FormatDateTime, Tokens) {
    TFormatSettings fs;
    fs.ShortDateFormat = "M/d/yyyy";
    fs.DateSeparator = "-";
    TDateTime t;
    TryEncodeTime(15, 7, 9, 45, t);
    TDateTime when = EncodeDate(2024, 1, 5) + t;
    // mm means minutes after an hour token and the month elsewhere, so "hh:mm mm" gives "15:07
    // 01". A slash becomes DateSeparator, while "-" and "." are literal; ddddd expands
    // ShortDateFormat, giving "1-5-2024".
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"mmm d, yyyy", "Jan 5, 2024"},
        {"dd mmm yyyy", "05 Jan 2024"},
        {"dddd", "Friday"},
        {"ddd", "Fri"},
        {"MMMM, YYYY", "January, 2024"},
        {"yyyy-mm-dd", "2024-01-05"},
        {"yy/m/d", "24-1-5"},
        {"ddddd", "1-5-2024"},
        {"hh:nn:ss.zzz", "15:07:09.045"},
        {"h:mm AM/PM", "3:07 PM"},
        {"h:mm am/pm", "3:07 pm"},
        {"h a/p", "3 p"},
        {"hh:mm mm", "15:07 01"},
        {"'Day' d \"of\" m", "Day 5 of 1"},
        {"d.m.yyyy", "5.1.2024"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDateTime(c.format, when, fs), c.expected) << c.format;
    }
    // A date without a fraction is midnight, which the 12-hour clock shows as 12, not 0.
    EXPECT_EQ(FormatDateTime("h AMPM", EncodeDate(2024, 1, 5), fs), "12 AM");
    EXPECT_EQ(DateToStr(EncodeDate(2024, 12, 31), fs), "12-31-2024");
}

TEST(StrToDate, ReadsInTheOrderOfTheShortDateFormat) {
    TFormatSettings mdy;
    mdy.ShortDateFormat = "M/d/yyyy";
    TFormatSettings dmy;
    dmy.ShortDateFormat = "dd.MM.yyyy";
    dmy.DateSeparator = ".";
    TFormatSettings ymd;
    ymd.ShortDateFormat = "yyyy-MM-dd";
    ymd.DateSeparator = "-";
    // The year may be left out, but a trailing separator is accepted only after a complete date:
    // "3/4/" fails, "1/2/2024/" passes.
    struct Case {
        const TFormatSettings* fs;
        const char* text;
        int y, m, d;  // y 0: not a date
    } cases[] = {
        {&mdy, "12/31/2024", 2024, 12, 31},
        {&mdy, " 1 / 2 / 2024 ", 2024, 1, 2},
        {&mdy, "12/31/49", 2049, 12, 31},   // two digits: 1976 .. 2075 in 2026
        {&mdy, "1/1/76", 1976, 1, 1},
        {&mdy, "1/1/51", 2051, 1, 1},
        {&mdy, "1/1/1925", 1925, 1, 1},     // four digits stay
        {&mdy, "1/1/025", 25, 1, 1},        // three digits are a year as typed
        {&mdy, "3/4", 2026, 3, 4},          // the current year
        {&mdy, "3/4/", 0, 0, 0},
        {&mdy, "1/2/2024/", 2024, 1, 2},
        {&mdy, "2/29/2023", 0, 0, 0},
        {&mdy, "1/2/2024x", 0, 0, 0},
        {&mdy, "12345/1/1", 0, 0, 0},
        {&mdy, "1-2-2024", 0, 0, 0},
        {&mdy, "", 0, 0, 0},
        {&dmy, "31.12.2024", 2024, 12, 31},
        {&dmy, "4.3", 2026, 3, 4},
        {&ymd, "2024-12-31", 2024, 12, 31},
        {&ymd, "24-12-31", 2024, 12, 31},
    };
    for (const Case& c : cases) {
        // EXPECT_TRUE doesn't stop the test, so after a failed parse the comparison still runs; -1
        // is 1899-12-29, which no row expects.
        TDateTime date = -1;
        bool ok = TryStrToDate(c.text, date, *c.fs, 2026);
        if (c.y == 0) {
            EXPECT_FALSE(ok) << c.text;
        } else {
            EXPECT_TRUE(ok) << c.text;
            EXPECT_EQ(date, EncodeDate(c.y, c.m, c.d)) << c.text;
        }
    }
    try {
        StrToDate("abc", mdy, 2026);
        // Reached only when StrToDate returns instead of throwing.
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid date");
    }
}

}  // namespace
}  // namespace ostrel
