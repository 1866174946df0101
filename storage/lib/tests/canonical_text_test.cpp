/*
 * Checks the canonical text forms of dates, times, booleans and numbers, which stay the same
 * whatever the regional settings are. Values are formatted and parsed back, and refused texts must
 * both fail to parse with a message that quotes them and fail the matching validity test. The last
 * two tests change the shared format settings, so each holds a FormatSettingsScope while it does.
 */
#include "storage/lib/canonical_text.h"

#include <gtest/gtest.h>

#include "storage/lib/database_error.h"
#include "storage/lib/tests/value_test_support.h"

using namespace vovida;

TEST(CanonicalText, Dates) {
    EXPECT_EQ(FormatCanonicalDate(D(2023, 12, 31)), "2023-12-31");
    EXPECT_EQ(FormatCanonicalDate(D(99, 2, 5)), "0099-02-05");
    EXPECT_EQ(ParseCanonicalDate("2023-12-31"), D(2023, 12, 31));
    // The year is taken as written, so 99 is the year 99, which the writer pads to 0099.
    EXPECT_EQ(ParseCanonicalDate("99-1-2"), D(99, 1, 2));  // no two-digit year rule
    EXPECT_EQ(ParseCanonicalDate("1-1-1"), D(1, 1, 1));
    EXPECT_EQ(ErrorOf([] { ParseCanonicalDate("2023-02-30"); }),
              "'2023-02-30' is not a valid date");
    // Beside wrong separators and missing or trailing parts, the list holds the years just outside
    // 1 to 9999 and an empty month.
    for (const char* bad : {"", "2023", "2023-12", "2023/12/31", "2023-12-31x", "-2023-1-1",
                            "2023-13-01", "0-1-1", "10000-1-1", "2023--1"}) {
        EXPECT_EQ(ErrorOf([&] { ParseCanonicalDate(bad); }),
                  std::string("'") + bad + "' is not a valid date");
        EXPECT_FALSE(IsValidDateText(bad)) << bad;
    }
}

TEST(CanonicalText, TimesWritten) {
    // Seconds are left out only when seconds and milliseconds are both zero. On the 12-hour clock,
    // hour 0 is written as 12 AM and hour 12 as 12 PM.
    struct Case {
        TDateTime value;
        const char* h24;
        const char* h12;
    } cases[] = {
        {T(10, 30, 0, 0), "10:30", "10:30 AM"},
        {T(10, 30, 15, 0), "10:30:15", "10:30:15 AM"},
        // Milliseconds are never lost: seconds written with them, three digits.
        {T(10, 30, 15, 5), "10:30:15.005", "10:30:15.005 AM"},
        {T(10, 30, 0, 500), "10:30:00.500", "10:30:00.500 AM"},
        {T(0, 5, 0, 0), "00:05", "12:05 AM"},
        {T(12, 0, 0, 0), "12:00", "12:00 PM"},
        {T(23, 59, 59, 0), "23:59:59", "11:59:59 PM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatCanonicalTime(true, c.value), c.h24);
        EXPECT_EQ(FormatCanonicalTime(false, c.value), c.h12);
        // Both forms must read back to the same time. The comparison allows a tiny difference,
        // because most times are not exact binary fractions of a day.
        EXPECT_DOUBLE_EQ(ParseCanonicalTime(c.h24), c.value) << c.h24;
        EXPECT_DOUBLE_EQ(ParseCanonicalTime(c.h12), c.value) << c.h12;
    }
    // The time of day of a full date-time value.
    EXPECT_EQ(FormatCanonicalTime(true, D(2023, 5, 6) + T(8, 1, 2, 3)), "08:01:02.003");
}

TEST(CanonicalText, TimesRead) {
    // The digits after the point are a count of milliseconds, not a decimal fraction: "15.5" is 5
    // ms and "15.500" is 500 ms. This is why the writer pads to three digits. Outer spaces and a
    // leading AM marker are accepted.
    struct Case {
        const char* text;
        TDateTime value;
    } cases[] = {
        {"12:05 AM", T(0, 5, 0, 0)},      {"12:05 PM", T(12, 5, 0, 0)},
        {"1:00 pm", T(13, 0, 0, 0)},      {"10:30:15.5", T(10, 30, 15, 5)},
        {"10:30:15.500", T(10, 30, 15, 500)}, {" 7:3 ", T(7, 3, 0, 0)},
        {"am 9:15", T(9, 15, 0, 0)},      {"23:59:59.999", T(23, 59, 59, 999)},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseCanonicalTime(c.text), c.value) << c.text;
    EXPECT_EQ(ErrorOf([] { ParseCanonicalTime("10"); }), "'10' is not a valid time");
    // Each field is held to its range, so 1000 milliseconds fail, and an hour of 13 can't be
    // combined with PM.
    for (const char* bad : {"", "24:00", "10:60", "10:30:60", "10:30:15.1000", "1:00 PM PM",
                            "13:00 PM", "a:b", "10:30:"}) {
        EXPECT_EQ(ErrorOf([&] { ParseCanonicalTime(bad); }),
                  std::string("'") + bad + "' is not a valid time");
        EXPECT_FALSE(IsValidTimeText(bad)) << bad;
    }
}

TEST(CanonicalText, Timestamps) {
    const TDateTime v = D(2023, 12, 31) + T(23, 59, 0, 0);
    EXPECT_EQ(FormatCanonicalDateTime(true, v), "2023-12-31 23:59");
    EXPECT_EQ(FormatCanonicalDateTime(false, v), "2023-12-31 11:59 PM");
    EXPECT_DOUBLE_EQ(ParseCanonicalDateTime("2023-12-31 23:59"), v);
    EXPECT_DOUBLE_EQ(ParseCanonicalDateTime("2023-12-31 11:59 PM"), v);
    // Either half may stand alone: a date means midnight, and a time falls on day zero,
    // 1899-12-30.
    EXPECT_DOUBLE_EQ(ParseCanonicalDateTime("2023-12-31"), D(2023, 12, 31));
    EXPECT_DOUBLE_EQ(ParseCanonicalDateTime("08:15"), T(8, 15, 0, 0));
    // Before 1899-12-30 the time of day is kept (the whole days count backwards).
    const TDateTime early = ParseCanonicalDateTime("1899-12-29 06:00");
    EXPECT_EQ(FormatCanonicalDateTime(true, early), "1899-12-29 06:00");
    // The day is -1 and the fraction moves away from zero, so 06:00 gives -1 - 0.25. Adding it
    // instead would give -0.75, which is 18:00 on 1899-12-30.
    EXPECT_DOUBLE_EQ(early, -1.25);
    EXPECT_EQ(ErrorOf([] { ParseCanonicalDateTime("2023-12-31 25:00"); }),
              "'2023-12-31 25:00' is not a valid date and time");
    // A bad date inside a timestamp is reported as a bad date and time, with the whole text
    // quoted.
    EXPECT_EQ(ErrorOf([] { ParseCanonicalDateTime("2023-02-30"); }),
              "'2023-02-30' is not a valid date and time");
    EXPECT_FALSE(IsValidDateTimeText(" 2023-12-31"));
    // Ten billion days lie far beyond the year 9999, so the writer throws instead of producing a
    // text.
    EXPECT_THROW(FormatCanonicalDate(1e10), EConvertError);
}

TEST(CanonicalText, Booleans) {
    EXPECT_EQ(FormatCanonicalBoolean(true), "True");
    EXPECT_EQ(FormatCanonicalBoolean(false), "False");
    // Reading ignores case but takes only the two words, with no surrounding spaces and no digits.
    for (const char* t : {"true", "TRUE", "True", "tRuE"}) EXPECT_TRUE(ParseCanonicalBoolean(t));
    EXPECT_FALSE(ParseCanonicalBoolean("FALSE"));
    EXPECT_EQ(ErrorOf([] { ParseCanonicalBoolean("yes"); }), "'yes' is not a valid boolean");
    EXPECT_FALSE(IsValidBooleanText(" true"));
    EXPECT_FALSE(IsValidBooleanText("1"));
}

TEST(CanonicalText, NumbersIgnoreTheRegionalSeparator) {
    FormatSettingsScope scope;
    for (bool comma : {false, true}) {
        // Nothing switches the comma off again, so the round trip after the loop also runs with
        // it.
        if (comma) FormatSettingsScope::UseCommaDecimals();
        EXPECT_EQ(FormatCanonicalFloat(1.5), "1.5");
        EXPECT_EQ(ParseCanonicalFloat("1.5"), 1.5);
        // The raw value counts ten-thousandths, so -12345 is -1.2345 and 1.5 is read as 15000.
        EXPECT_EQ(FormatCanonicalCurrency(Currency::FromRaw(-12345)), "-1.2345");
        EXPECT_EQ(ParseCanonicalCurrency("1.5").Value, 15000);
        EXPECT_EQ(ErrorOf([] { ParseCanonicalFloat("1,5"); }),
                  "'1,5' is not a valid floating point value");
        EXPECT_FALSE(IsValidCurrencyText("1,5"));
    }
    for (double v : {0.1, -123.456, 1e-7, 6.02214076e23, 123456789012345.0}) {
        EXPECT_DOUBLE_EQ(ParseCanonicalFloat(FormatCanonicalFloat(v)), v);
    }
}

TEST(CanonicalText, TypedTextTests) {
    // Rows sit on both sides of a type's limit: 65535 is the largest word and 65536 is refused,
    // while 2147483648 is one too many for an integer but fits a large integer. Text beyond every
    // integer type is still a valid float.
    struct Case {
        const char* text;
        bool word, smallInt, integer, largeInt, flt;
    } cases[] = {
        {"0", true, true, true, true, true},
        {"65535", true, false, true, true, true},
        {"65536", false, false, true, true, true},
        {"-1", false, true, true, true, true},
        {"-32768", false, true, true, true, true},
        {"-32769", false, false, true, true, true},
        {"2147483648", false, false, false, true, true},
        {"9223372036854775808", false, false, false, false, true},
        {"1.5", false, false, false, false, true},
        {"abc", false, false, false, false, false},
        {"", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidWordText(c.text), c.word) << c.text;
        EXPECT_EQ(IsValidSmallIntText(c.text), c.smallInt) << c.text;
        EXPECT_EQ(IsValidIntegerText(c.text), c.integer) << c.text;
        EXPECT_EQ(IsValidLargeIntText(c.text), c.largeInt) << c.text;
        EXPECT_EQ(IsValidFloatText(c.text), c.flt) << c.text;
    }
    FormatSettingsScope scope;
    EXPECT_TRUE(IsValidLocaleDateText("12/31/2023"));
    EXPECT_FALSE(IsValidLocaleDateText("2023-12-31"));
    EXPECT_TRUE(IsValidLocaleTimeText("11:59 PM"));
    EXPECT_TRUE(IsValidLocaleDateTimeText("12/31/2023 11:59 PM"));
    // The locale tests follow the settings in force at the call: once the format is day first with
    // dots, the slashed date accepted above is refused.
    FormatSettings().ShortDateFormat = "dd.MM.yyyy";
    FormatSettings().DateSeparator = '.';
    EXPECT_TRUE(IsValidLocaleDateText("31.12.2023"));
    EXPECT_FALSE(IsValidLocaleDateText("12/31/2023"));
}
