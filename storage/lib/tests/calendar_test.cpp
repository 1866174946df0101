/*
 * Checks calendar arithmetic on date-time values, then the fixed texts that describe plans and
 * column types. A value's whole part counts days from 1899-12-30 and its fraction is the time of
 * day. The tests share no state, so they run in any order. Their cases sit at edges: year ends,
 * leap days, the years 1 and 9999, and days before the zero day.
 */
#include "storage/lib/calendar.h"

#include <gtest/gtest.h>

#include "storage/lib/plan_text.h"
#include "storage/lib/tests/value_test_support.h"

using namespace vovida;

// ISO numbering runs from Monday 1 to Sunday 7. The time of day is dropped, not rounded:
// 1899-12-30 is a Saturday, and 0.9 of a day later is still 6. 1800 is no leap year, so 1 March is
// day 31 + 28 + 1 = 60.
TEST(Calendar, WeekdaysAndDayOfYear) {
    EXPECT_EQ(GetISODayOfWeek(D(2023, 12, 31)), 7);  // Sunday
    EXPECT_EQ(GetISODayOfWeek(D(2024, 1, 1)), 1);    // Monday
    EXPECT_EQ(GetISODayOfWeek(D(1899, 12, 30) + 0.9), 6);
    EXPECT_EQ(GetISODayOfWeek(D(1, 1, 1)), 1);
    EXPECT_EQ(GetDayOfYear(D(2023, 1, 1)), 1);
    EXPECT_EQ(GetDayOfYear(D(2023, 12, 31)), 365);
    EXPECT_EQ(GetDayOfYear(D(2024, 12, 31) + 0.5), 366);
    EXPECT_EQ(GetDayOfYear(D(1800, 3, 1)), 60);
}

TEST(Calendar, ISOWeeksAtYearBoundaries) {
    // 1 January on a Friday (2021), a Thursday (2015), a Tuesday (2019), a Monday (2024).
    EXPECT_EQ(StartOfISOWeek1(2021), D(2021, 1, 4));
    // Week 1 is the week that holds 4 January, so its Monday can lie in the old year, here three
    // days before 1 January.
    EXPECT_EQ(StartOfISOWeek1(2015), D(2014, 12, 29));
    EXPECT_EQ(StartOfISOWeek1(2019), D(2018, 12, 31));
    EXPECT_EQ(StartOfISOWeek1(2024), D(2024, 1, 1));
    struct Case {
        int y, m, d, week;
    } cases[] = {
        {2021, 1, 1, 53},   {2021, 1, 3, 53},  {2021, 1, 4, 1},   {2020, 12, 31, 53},
        {2019, 12, 30, 1},  {2019, 12, 31, 1}, {2018, 12, 31, 1}, {2016, 1, 1, 53},
        {2017, 1, 1, 52},   {2023, 6, 15, 24}, {2026, 12, 31, 53}, {2027, 1, 1, 53},
        {2027, 1, 4, 1},    {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetISOWeekOfYear(D(c.y, c.m, c.d) + 0.75), c.week)
            << c.y << "-" << c.m << "-" << c.d;
    }
}

// The first argument picks the occurrence: 32 the first, 33 the second, 35 the fourth, 36 the
// last. Weekdays count from Sunday as 1, so Friday is 6 here but 5 for GetISODayOfWeek.
TEST(Calendar, NthWeekdayOfMonth) {
    // December 2023: Fridays (weekday 6) on the 1st, 8th, 15th, 22nd and 29th.
    EXPECT_TRUE(IsNthWeekdayOfMonth(32, 6, D(2023, 12, 1)));
    EXPECT_TRUE(IsNthWeekdayOfMonth(33, 6, D(2023, 12, 8)));
    EXPECT_TRUE(IsNthWeekdayOfMonth(35, 6, D(2023, 12, 22)));
    EXPECT_TRUE(IsNthWeekdayOfMonth(36, 6, D(2023, 12, 29)));
    EXPECT_FALSE(IsNthWeekdayOfMonth(36, 6, D(2023, 12, 22)));
    EXPECT_FALSE(IsNthWeekdayOfMonth(34, 6, D(2023, 12, 22)));
    EXPECT_FALSE(IsNthWeekdayOfMonth(32, 5, D(2023, 12, 1)));
    EXPECT_FALSE(IsNthWeekdayOfMonth(31, 6, D(2023, 12, 1)));
    EXPECT_FALSE(IsNthWeekdayOfMonth(37, 6, D(2023, 12, 29)));
    // February of a leap year: the last Thursday is the 29th.
    EXPECT_TRUE(IsNthWeekdayOfMonth(36, 5, D(2024, 2, 29)));
}

// Spans count completed units and cut toward zero: 1.5 seconds give 1, and -1 with the ends
// swapped, where rounding down would give -2.
TEST(Calendar, SpansAre64Bit) {
    const TDateTime t0 = D(2023, 1, 1) + 0.5;
    const TDateTime t1 = t0 + 1.5 / 86400.0;
    EXPECT_EQ(SecondsSpan(t0, t1), 1);
    EXPECT_EQ(SecondsSpan(t1, t0), -1);
    EXPECT_EQ(HoursSpan(D(2023, 1, 1), D(2023, 1, 2) + 0.99), 47);
    // 1.75 days have passed, so the result is 1 although the dates are two apart.
    EXPECT_EQ(DaysSpan(D(2023, 1, 1) + 0.75, D(2023, 1, 3) + 0.5), 1);
    EXPECT_EQ(DaysSpan(D(2023, 1, 3) + 0.5, D(2023, 1, 1) + 0.75), -1);
    EXPECT_EQ(WeeksSpan(D(2023, 1, 1), D(2023, 1, 15)), 2);
    EXPECT_EQ(WeeksSpan(D(2023, 1, 1), D(2023, 1, 14) + 0.999), 1);
    // Over a century: 36,525 days of seconds, beyond 32 bits.
    EXPECT_EQ(SecondsSpan(D(1900, 1, 1), D(2000, 1, 1)), 36524LL * 86400);
    EXPECT_EQ(SecondsSpan(D(1, 1, 1), D(9999, 12, 31)), (3652059LL - 1) * 86400);
    // Across 1899-12-30, where the whole days count backwards.
    EXPECT_EQ(HoursSpan(D(1899, 12, 29) - 0.25, D(1899, 12, 30) + 0.25), 24);
}

TEST(Calendar, MillisecondBreakdown) {
    // A year is a flat 365 days, so one millisecond less gives 0 and 366 days break down into 1
    // year and 1 day.
    EXPECT_EQ(YearsFromMSecs(31535999999), 0);
    const std::int64_t leapYear = 366LL * 86400000;
    EXPECT_EQ(YearsFromMSecs(leapYear), 1);
    EXPECT_EQ(DaysFromMSecs(leapYear), 1);
    // Each function returns only its own part, what remains after the larger units are taken out.
    // A negative duration gives negative parts.
    const std::int64_t n = 2 * 31536000000LL + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000 +
                           6 * 1000 + 7;
    EXPECT_EQ(YearsFromMSecs(n), 2);
    EXPECT_EQ(DaysFromMSecs(n), 3);
    EXPECT_EQ(HoursFromMSecs(n), 4);
    EXPECT_EQ(MinsFromMSecs(n), 5);
    EXPECT_EQ(SecsFromMSecs(n), 6);
    EXPECT_EQ(MSecsFromMSecs(n), 7);
    EXPECT_EQ(HoursFromMSecs(-n), -4);
    EXPECT_EQ(MSecsFromMSecs(-n), -7);
}

TEST(PlanText, FixedTexts) {
    EXPECT_EQ(OptimizationLevelToText(0), "UN-OPTIMIZED");
    EXPECT_EQ(OptimizationLevelToText(2), "OPTIMIZED");
    EXPECT_EQ(OptimizationLevelToText(3), "");
    EXPECT_EQ(JoinKindToText(2), "LEFT OUTER JOIN");
    EXPECT_EQ(JoinKindToText(-1), "");
    EXPECT_EQ(SetOperationToText(4), "INTERSECT ALL");
    EXPECT_EQ(SetOperationToText(0), "");
    struct Case {
        std::uint8_t type, subtype;
        std::uint16_t size;
        std::uint8_t scale;
        const char* text;
    } cases[] = {
        {1, 31, 31, 0, "CHAR(30)"},  {1, 0, 21, 0, "VARCHAR(20)"}, {1, 32, 11, 0, "WIDECHAR(10)"},
        {1, 50, 39, 0, "GUID"},      {2, 0, 4, 0, "DATE"},         {3, 22, 0, 0, "MEMO"},
        {3, 26, 0, 0, "GRAPHIC"},    {3, 0, 0, 0, "BLOB"},         {4, 0, 2, 0, "BOOLEAN"},
        {5, 0, 2, 0, "SMALLINT"},    {6, 29, 4, 0, "AUTOINC"},     {6, 0, 4, 0, "INTEGER"},
        {7, 21, 8, 0, "MONEY"},      {7, 0, 8, 0, "FLOAT"},        {8, 0, 34, 2, "DECIMAL(0,2)"},
        {9, 0, 16, 0, "BYTES(16)"},  {10, 0, 4, 0, "TIME"},        {11, 0, 8, 0, "TIMESTAMP"},
        {12, 0, 2, 0, "WORD"},       {15, 0, 300, 0, "VARBYTES(300)"}, {18, 0, 8, 0, "LARGEINT"},
        {13, 0, 0, 0, ""},
    };
    // Subtype refines type: 7 is FLOAT, but MONEY with subtype 21. Character sizes are one above
    // the length printed, so 31 gives CHAR(30), while BYTES and VARBYTES print the size unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(FieldTypeToSQLText(c.type, c.subtype, c.size, c.scale), c.text) << c.text;
    }
}
