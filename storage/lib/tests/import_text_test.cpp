/*
 * Checks the conversion of import texts to dates, times, timestamps and numbers, and back to
 * export texts. The functions that take a string report bad input with an error that quotes it.
 * The buffer functions instead work in place: the text in the buffer is replaced by the stored
 * value or the reverse, and the result is a bool. The formats and decimal characters passed in
 * must decide the outcome, so some tests change the process-wide format settings inside a scope
 * that restores them.
 */
#include "storage/lib/import_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/lib/database_error.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/tests/value_test_support.h"

using namespace vovida;

namespace {

// Stands in for a field buffer that holds either text or a stored value. The text is copied with
// its terminator, so it can have at most 255 characters.
struct Buffer {
    std::uint8_t bytes[256] = {};
    explicit Buffer(const std::string& text) { std::memcpy(bytes, text.c_str(), text.size() + 1); }
    Buffer() = default;
    std::string text() const { return reinterpret_cast<const char*>(bytes); }
};

// The year a two-digit year stands for under the window of 50 around this year.
int WindowYear(int twoDigits) {
    // Worked out from the current year so that the expected values move with it. If this year is
    // 2030, base is 1980: 99 gives 1999, while 25 gives 1925, which is below base and becomes
    // 2025.
    const int base = CurrentLocalYear() - 50;
    int year = twoDigits + base / 100 * 100;
    if (year < base) year += 100;
    return year;
}

}  // namespace

TEST(ImportText, DatesUnderSeveralFormats) {
    // The order of the parts and their separator come from the format, but the number of format
    // letters does not fix the number of digits: "2/3/2023" is read under "mm/dd/yyyy". Blanks
    // around the parts are skipped.
    struct Case {
        const char* format;
        const char* text;
        int y, m, d;
    } cases[] = {
        {"mm/dd/yyyy", "12/31/2023", 2023, 12, 31},
        {"mm/dd/yyyy", "2/3/2023", 2023, 2, 3},
        {"M/d/yyyy", " 2 / 3 / 2023 ", 2023, 2, 3},
        {"yyyy-mm-dd", "2023-12-31", 2023, 12, 31},
        {"dd.mm.yyyy", "31.12.2023", 2023, 12, 31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseImportDate(c.text, c.format), D(c.y, c.m, c.d)) << c.format << " " << c.text;
    }
    // Two-digit years fall within 50 years before this year and 49 after.
    EXPECT_EQ(ParseImportDate("31.12.99", "dd.mm.yy"), D(WindowYear(99), 12, 31));
    EXPECT_EQ(ParseImportDate("01.01.25", "dd.mm.yy"), D(WindowYear(25), 1, 1));
    EXPECT_EQ(ParseImportDate("01.01.0099", "dd.mm.yyyy"), D(99, 1, 1));  // four characters: as is

    // The separator must be the one in the format, and a format without separators, as in the next
    // check, cannot be used for reading at all.
    EXPECT_EQ(ErrorOf([] { ParseImportDate("2023/12/31", "yyyy-mm-dd"); }),
              "'2023/12/31' is not a valid date");
    EXPECT_EQ(ErrorOf([] { ParseImportDate("20231231", "yyyymmdd"); }),
              "'20231231' is not a valid date");
    // These fail for different reasons: no text, a missing year, month 13, a day February lacks,
    // letters, and an empty day part.
    for (const char* bad : {"", "12/31", "13/01/2023", "02/30/2023", "ab/cd/efgh", "12//2023"}) {
        EXPECT_EQ(ErrorOf([&] { ParseImportDate(bad, "mm/dd/yyyy"); }),
                  std::string("'") + bad + "' is not a valid date");
    }
}

TEST(ImportText, TimesUnderSeveralFormats) {
    // The digits after the point are a count of milliseconds, not a decimal fraction: ".5" is 5
    // ms, not 500. With an AM/PM format and no marker in the text, hour 12 reads as midnight, so
    // "12:15" is 0:15. In "mm:ss" the first part is minutes, as there is no hour.
    struct Case {
        const char* format;
        const char* text;
        TDateTime value;
    } cases[] = {
        {"hh:mm:ss.zzz", "10:30:15.500", T(10, 30, 15, 500)},
        {"hh:mm:ss.zzz", "10:30:15.5", T(10, 30, 15, 5)},
        {"hh:mm AM/PM", "12:15 AM", T(0, 15, 0, 0)},
        {"hh:mm AM/PM", "12:15 PM", T(12, 15, 0, 0)},
        {"hh:mm AM/PM", "1:05 pm", T(13, 5, 0, 0)},
        {"hh:mm AM/PM", "12:15", T(0, 15, 0, 0)},
        {"hh:mm", "23:59", T(23, 59, 0, 0)},
        {"hh.mm", "07.45", T(7, 45, 0, 0)},
        {"mm:ss", "05:30", T(0, 5, 30, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ParseImportTime(c.text, c.format), c.value) << c.format << " " << c.text;
    }
    for (const char* bad : {"", "24:00", "10:61", "1:05 PMx", "ab:cd", "13:00 PM"}) {
        EXPECT_EQ(ErrorOf([&] { ParseImportTime(bad, "hh:mm AM/PM"); }),
                  std::string("'") + bad + "' is not a valid time");
    }
}

TEST(ImportText, Timestamps) {
    EXPECT_DOUBLE_EQ(ParseImportTimestamp("12/31/2023 23:59", "mm/dd/yyyy", "hh:mm"),
                     D(2023, 12, 31) + T(23, 59, 0, 0));
    // The day number is -1 and 06:00 is a quarter of a day. Before day zero the time is taken away
    // from the day number, so the result is -1.25 and not -0.75.
    EXPECT_DOUBLE_EQ(ParseImportTimestamp("12/29/1899 06:00", "mm/dd/yyyy", "hh:mm"), -1.25);
    // A blank at the start is refused here, although ParseImportDate alone accepts blanks around
    // its parts.
    for (const char* bad : {"12/31/2023", " 12/31/2023 23:59", "12/31/2023 "}) {
        EXPECT_EQ(ErrorOf([&] { ParseImportTimestamp(bad, "mm/dd/yyyy", "hh:mm"); }),
                  std::string("'") + bad + "' is not a valid date and time");
    }
    EXPECT_EQ(ErrorOf([] { ParseImportTimestamp("12/31/2023 23:59", "", "hh:mm"); }),
              "'12/31/2023 23:59' is not a valid date and time");
    // A bad half raises its own reader's error.
    EXPECT_EQ(ErrorOf([] { ParseImportTimestamp("12/31/2023 25:00", "mm/dd/yyyy", "hh:mm"); }),
              "'25:00' is not a valid time");
}

TEST(ImportText, BufferReadAndWriteRoundTrip) {
    // Each text is already in the form its format writes, with leading zeros and the case of the
    // am/pm marker, since only such a text can come back unchanged.
    struct Case {
        std::uint8_t type;
        const char* dateFormat;
        const char* timeFormat;
        const char* text;
    } cases[] = {
        {kTypeDate, "mm/dd/yyyy", "", "12/31/2023"},
        {kTypeDate, "dd.mm.yyyy", "", "05.02.0099"},
        {kTypeDate, "yyyy-mm-dd", "", "2023-02-05"},
        {kTypeTime, "", "hh:mm:ss.zzz", "10:30:15.005"},
        {kTypeTime, "", "hh:mm AM/PM", "12:15 AM"},
        {kTypeTime, "", "h:mm:ss am/pm", "1:05:09 pm"},
        {kTypeTime, "", "mm:ss", "05:30"},
        {kTypeTimestamp, "mm/dd/yyyy", "hh:mm", "12/31/2023 23:59"},
        {kTypeTimestamp, "dd/mm/yyyy", "hh:mm:ss", "29/12/1899 06:00:00"},
    };
    for (const Case& c : cases) {
        Buffer b(c.text);
        ASSERT_TRUE(ParseImportDateTime(b.bytes, c.type, c.dateFormat, c.timeFormat)) << c.text;
        ASSERT_TRUE(FormatExportDateTime(b.bytes, c.type, c.dateFormat, c.timeFormat)) << c.text;
        EXPECT_EQ(b.text(), c.text);
    }
    // The regional separators do not leak into exported texts.
    FormatSettingsScope scope;
    // Both separators now differ from those in the format strings, so an export that used the
    // settings would give "12-31-2023 23.59".
    FormatSettings().DateSeparator = '-';
    FormatSettings().TimeSeparator = '.';
    Buffer b("12/31/2023 23:59");
    ASSERT_TRUE(ParseImportDateTime(b.bytes, kTypeTimestamp, "mm/dd/yyyy", "hh:mm"));
    ASSERT_TRUE(FormatExportDateTime(b.bytes, kTypeTimestamp, "mm/dd/yyyy", "hh:mm"));
    EXPECT_EQ(b.text(), "12/31/2023 23:59");
}

TEST(ImportText, BufferFailures) {
    Buffer b("12/31");
    EXPECT_FALSE(ParseImportDateTime(b.bytes, kTypeDate, "mm/dd/yyyy", "hh:mm"));
    // A failed read still replaces the text with a fixed value: day number 693594 for a date, 0
    // for a time, and for a timestamp that same day in milliseconds, 86400000 to the day.
    EXPECT_EQ(static_cast<std::int32_t>(GetLE32(b.bytes)), 693594);
    b = Buffer("99:99");
    EXPECT_FALSE(ParseImportDateTime(b.bytes, kTypeTime, "mm/dd/yyyy", "hh:mm"));
    EXPECT_EQ(GetLE32(b.bytes), 0u);
    b = Buffer("12/31/2023");
    EXPECT_FALSE(ParseImportDateTime(b.bytes, kTypeTimestamp, "mm/dd/yyyy", "hh:mm"));
    EXPECT_EQ(GetLEDouble(b.bytes), 693594.0 * 86400000.0);
    b = Buffer("as is");
    // A type that is neither date nor time counts as success and its text is left alone.
    EXPECT_TRUE(ParseImportDateTime(b.bytes, kTypeString, "mm/dd/yyyy", "hh:mm"));
    EXPECT_EQ(b.text(), "as is");

    Buffer stored;
    PutLE32(stored.bytes, 0);  // not a date
    EXPECT_FALSE(FormatExportDateTime(stored.bytes, kTypeDate, "mm/dd/yyyy", ""));
    EXPECT_EQ(stored.text(), "");
    PutLEDouble(stored.bytes, -5.0);
    EXPECT_FALSE(FormatExportDateTime(stored.bytes, kTypeTimestamp, "mm/dd/yyyy", "hh:mm"));
    // A format whose text would not fit the buffer fails instead of overrunning it.
    PutLE32(stored.bytes, 738885);
    std::string longFormat;
    for (int i = 0; i < 60; ++i) longFormat += "yyyy-";
    EXPECT_FALSE(FormatExportDateTime(stored.bytes, kTypeDate, longFormat, ""));
    EXPECT_EQ(stored.text(), "");
    // Unterminated text in the buffer is read no further than the buffer.
    std::memset(stored.bytes, '1', sizeof stored.bytes);
    EXPECT_FALSE(ParseImportDateTime(stored.bytes, kTypeDate, "mm/dd/yyyy", ""));
}

TEST(ImportText, NumbersWithADecimalCharacter) {
    FormatSettingsScope scope;
    // The second pass changes the settings to the comma, and they stay so until the scope ends.
    // The buffer checks after the loop therefore run under comma settings as well.
    for (bool regionalComma : {false, true}) {
        if (regionalComma) FormatSettingsScope::UseCommaDecimals();
        EXPECT_EQ(ParseImportFloat("1234,5", ','), 1234.5);
        EXPECT_EQ(ParseImportFloat("1234.5", '.'), 1234.5);
        // Currency holds ten-thousandths in Value: 0.0001 is 1, and 1234.5 is 12345000.
        EXPECT_EQ(ParseImportCurrency("-0,0001", ',').Value, -1);
        EXPECT_EQ(FormatExportFloat(',', 1234.5), "1234,5");
        EXPECT_EQ(FormatExportFloat('.', 1234.5), "1234.5");
        EXPECT_EQ(FormatExportCurrency(',', Currency::FromRaw(12345000)), "1234,5");
        EXPECT_EQ(ErrorOf([] { ParseImportFloat("12x", '.'); }),
                  "'12x' is not a valid floating point value");
    }

    Buffer b("1234,5");
    ASSERT_TRUE(ParseImportNumber(b.bytes, kTypeFloat, 0, ','));
    EXPECT_EQ(GetLEDouble(b.bytes), 1234.5);
    ASSERT_TRUE(FormatExportNumber(b.bytes, kTypeFloat, ','));
    EXPECT_EQ(b.text(), "1234,5");

    b = Buffer("-12;75");
    ASSERT_TRUE(ParseImportNumber(b.bytes, kTypeBcd, 2, ';'));
    EXPECT_EQ(BcdValueToCurrency(LoadBcd(b.bytes)).Value, -127500);
    // The low six bits of the second byte hold the number of decimal places, here the 2 passed to
    // ParseImportNumber.
    EXPECT_EQ(b.bytes[1] & 0x3F, 2);
    ASSERT_TRUE(FormatExportNumber(b.bytes, kTypeBcd, ';'));
    EXPECT_EQ(b.text(), "-12;75");

    b = Buffer("abc");
    EXPECT_FALSE(ParseImportNumber(b.bytes, kTypeFloat, 0, '.'));
    EXPECT_EQ(GetLEDouble(b.bytes), 0.0);
    b = Buffer("abc");
    // A failed BCD read stores a zero that still has the 3 places asked for, with precision 32 and
    // no sign bit set.
    EXPECT_FALSE(ParseImportNumber(b.bytes, kTypeBcd, 3, '.'));
    const TBcd zero = LoadBcd(b.bytes);
    EXPECT_EQ(zero.Precision, 32);
    EXPECT_EQ(zero.SignSpecialPlaces, 3);
    EXPECT_EQ(BcdValueToCurrency(zero).Value, 0);
    b = Buffer("kept");
    // Integers are not converted here: the call reports success and leaves the text in the buffer.
    EXPECT_TRUE(ParseImportNumber(b.bytes, kTypeInteger, 0, '.'));
    EXPECT_EQ(b.text(), "kept");
}
