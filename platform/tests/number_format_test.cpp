#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "storage/lib/database_error.h"

namespace ostrel {
namespace {

TEST(FormatFloat, SectionsPlaceholdersAndRounding) {
    vovida::TFormatSettings fs;
    const char* amounts = "#,###,##0.00#;(#,###,##0.00#)";
    const char* credits = "#,###,##0.00#;#,###,##0.00#CR";
    struct Case {
        const char* format;
        double value;
        const char* expected;
        const char* decimal;  // the figure as a decimal number's text (FormatFloatDecimal)
    } cases[] = {
        {amounts, 1234.5, "1,234.50", "1234.5"},
        {amounts, -1234.5, "(1,234.50)", "-1234.5"},
        {amounts, 0, "0.00", "0"},
        {amounts, 1234567.891, "1,234,567.891", "1234567.891"},
        {amounts, 0.0004, "0.00", "0"},
        {amounts, -0.0004, "0.00", "0"},
        {amounts, 999.9996, "1,000.00", "1000"},
        {credits, -12.3456, "12.346CR", "-12.346"},
        {credits, 12.3456, "12.346", "12.346"},
        {"0.00", 0.125, "0.13", "0.13"},
        {"0.00", -0.125, "-0.13", "-0.13"},
        {"0.00", 2.675, "2.67", "2.67"},  // the double just below 2.675
        {"0.00;(0.00);Zero", 0, "Zero", "0"},
        {"0.00;(0.00);Zero", -0.001, "Zero", "0"},
        {"0.00;;n.a.", 0, "n.a.", "0"},
        {"#", 0, "", "0"},
        {"0", -5, "-5", "-5"},
        {"000", 7, "007", "7"},
        {"#,##0", 1000000, "1,000,000", "1000000"},
        {"#,##0", 999, "999", "999"},
        {"0.##", 1.5, "1.5", "1.5"},
        {"0.##", 1, "1", "1"},
        {"'$'#,##0.00", 1234, "$1,234.00", "1234"},
        {"\"Total: \"0", 42, "Total: 42", "42"},
        {"000-000", 12345, "012-345", "12345"},
        {"#.00", 0.5, ".50", "0.5"},
        {"0", 123456789012.0, "123456789012", "123456789012"},
        // Sums of doubles show and export the figure, not the sum's last digits.
        {amounts, 0.1 + 0.2, "0.30", "0.3"},
        {amounts, 4488.6 + 4488.6, "8,977.20", "8977.2"},
        {"", 2.5, "2.5", "2.5"},
        {"", 1e20, "1E20", "1E20"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloat(c.format, c.value, fs), c.expected) << c.format << " " << c.value;
        EXPECT_EQ(FormatFloatDecimal(c.format, c.value), c.decimal) << c.format << " " << c.value;
    }
    EXPECT_EQ(FormatFloatDecimal(amounts, std::numeric_limits<double>::infinity()), "");
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    EXPECT_EQ(FormatFloat(amounts, -1234.5, fs), "(1.234,50)");
    EXPECT_EQ(FormatFloat("", 2.5, fs), "2,5");
    EXPECT_EQ(FormatFloatDecimal(amounts, -1234.5), "-1234.5");  // the settings don't change it
}

// Pins the fault where an amount of thirteen figures showed a third decimal
// its books don't hold: twelve periods of 999,999,999,999.99, exactly
// 11,999,999,999,999.88, went through a double and printed ...999.881. An
// amount of the currency type formats from its own digits, the way FormatFloat
// formats a double's, sections, rounding and separators alike.
TEST(FormatCurr, ExactDigitsOfEveryAmount) {
    vovida::TFormatSettings fs;
    const char* amounts = "#,###,##0.00#;(#,###,##0.00#)";
    const char* credits = "#,###,##0.00#;#,###,##0.00#CR";
    using vovida::Currency;
    struct Case {
        const char* format;
        std::int64_t raw;  // ten-thousandths
        const char* expected;
        const char* decimal;
    } cases[] = {
        {credits, 119999999999998800, "11,999,999,999,999.88", "11999999999999.88"},
        {credits, -9999999999999900, "999,999,999,999.99CR", "-999999999999.99"},
        {amounts, 109999998884598900, "10,999,999,888,459.89", "10999999888459.89"},
        {amounts, -1450390000, "(145,039.00)", "-145039"},
        {amounts, 922337203685477580, "92,233,720,368,547.758", "92233720368547.758"},
        {amounts, INT64_MIN, "(922,337,203,685,477.581)", "-922337203685477.581"},
        {amounts, 12345, "1.235", "1.235"},   // a fourth decimal rounds half away from zero
        {amounts, -12345, "(1.235)", "-1.235"},
        {amounts, 12344, "1.234", "1.234"},
        {amounts, 4, "0.00", "0"},
        {amounts, -4, "0.00", "0"},
        {amounts, 0, "0.00", "0"},
        {"0.00;(0.00);Zero", -40, "Zero", "0"},
        {"#,##0", 99995000, "10,000", "10000"},
        {"", -125000, "-12.5", "-12.5"},
        {"", 119999999999998800, "11999999999999.88", "11999999999999.88"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatCurr(c.format, Currency::FromRaw(c.raw), fs), c.expected) << c.format << " " << c.raw;
        EXPECT_EQ(FormatCurrDecimal(c.format, Currency::FromRaw(c.raw)), c.decimal) << c.format << " " << c.raw;
        // Where a double holds the amount and no fourth decimal rounds, FormatFloat agrees.
        if (c.raw > -100000000000000LL && c.raw < 100000000000000LL && c.raw % 10 == 0) {
            EXPECT_EQ(FormatFloat(c.format, Currency::FromRaw(c.raw).ToDouble(), fs), c.expected) << c.raw;
        }
    }
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '\xA0';
    EXPECT_EQ(FormatCurr(credits, Currency::FromRaw(-9999999999999900), fs), "999\xA0""999\xA0""999\xA0""999,99CR");
}

// Pins the fault where a total of thirteen figures kept as a double (a
// calculated field, a sum's label) came back from it as ...999.8816 and
// printed ...999.882: a money value held as a double stands for the amount
// that was stored in it. Amounts of up to fifteen digits, and of two decimals
// below seventy trillion, come back whole;
// below some ten billion the double is rounded to four decimals as before.
// An amount goes into the double nearest to it.
TEST(MoneyFromDouble, TheAmountStoredInTheDouble) {
    using vovida::Currency;
    const std::int64_t stored[] = {
        0, 1, -1, 5000, 12345678, 9999999999999900, -9999999999999900, 119999999999998800,
        -119999999999998800, 109999998884598900, 699999999999999900, -699999999999999900, 123456789012345,
        5629499534213120, 5629499534213121, 100000000000000000, 12345678901234500,
    };
    for (std::int64_t raw : stored) {
        Currency back;
        EXPECT_TRUE(MoneyFromDouble(MoneyToDouble(Currency::FromRaw(raw)), back)) << raw;
        EXPECT_EQ(back.Value, raw);
    }
    // Every amount of up to fifteen digits, and of sixteen with two decimals.
    std::uint64_t seed = 7;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const int digits = 1 + static_cast<int>((seed >> 60) % 15);
        std::int64_t raw = static_cast<std::int64_t>((seed >> 4) % static_cast<std::uint64_t>(std::pow(10.0, digits)));
        if (i % 2 == 1) raw = raw % 1000000000000000LL * 100;  // sixteen digits, two decimals
        if (i % 3 == 0) raw = -raw;
        Currency back;
        const double stored = MoneyToDouble(Currency::FromRaw(raw));
        const std::string text = FormatCurrDecimal("", Currency::FromRaw(raw));
        double nearest = 0;
        std::from_chars(text.data(), text.data() + text.size(), nearest);
        ASSERT_EQ(stored, nearest) << raw << ": the nearest double";
        ASSERT_TRUE(MoneyFromDouble(stored, back)) << raw;
        ASSERT_EQ(back.Value, raw);
    }
    // A double that is not an amount rounds to four decimals, ties to even.
    const std::pair<double, std::int64_t> rounded[] = {
        {0.1 + 0.2, 3000}, {-2.71828, -27183}, {1e12 + 0.123456, 10000000000001234}, {123456789012.34565, 1234567890123457},
    };
    for (const auto& [value, raw] : rounded) {
        Currency back;
        EXPECT_TRUE(MoneyFromDouble(value, back));
        EXPECT_EQ(back.Value, raw) << value;
    }
    Currency none;
    EXPECT_FALSE(MoneyFromDouble(1e16, none));
    EXPECT_FALSE(MoneyFromDouble(std::numeric_limits<double>::quiet_NaN(), none));
    EXPECT_FALSE(MoneyFromDouble(-std::numeric_limits<double>::infinity(), none));
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Fault pinned: an amount typed in the C format under a locale whose decimal
// separator is a comma ("1000.00" under South African English) was read as no
// number at all, and the search ran without it; a percentage typed in the
// locale's own format ("2,5") was refused; and "1,000" there was stored as
// one, while "1,000.00" in the same box was a thousand. A typed number is
// read in the regional format or in the C format; one the two read as two
// different numbers is refused, never guessed.
TEST(ReadTypedNumber, RegionalOrCFormatAndNeverAGuess) {
    auto settings = [](char decimal, char thousands) {
        vovida::TFormatSettings s;
        s.DecimalSeparator = decimal;
        s.ThousandSeparator = thousands;
        return s;
    };
    const vovida::TFormatSettings us = settings('.', ','), za = settings(',', '\xA0'), de = settings(',', '.'),
                                  fr = settings(',', ' ');
    struct Case {
        const char* text;
        const vovida::TFormatSettings* region;
        const char* read;  // the number read, as a decimal text; null: refused
    };
    const Case cases[] = {
        {"1000.00", &us, "1000"},       {"1,000.00", &us, "1000"},     {"1,234,567.5", &us, "1234567.5"},
        {"-5", &us, "-5"},              {" 42 ", &us, "42"},           {"+3.25", &us, "3.25"},
        {".5", &us, "0.5"},             {"5.", &us, "5"},              {"1.5E3", &us, "1500"},
        {"1,5", &us, nullptr},          {"1,0000", &us, nullptr},      {"10,00,000", &us, nullptr},
        {",100", &us, nullptr},         {"1 000", &us, nullptr},       {"abc", &us, nullptr},
        {"", &us, nullptr},             {"-", &us, nullptr},           {"1.2.3", &us, nullptr},
        {"1,000E3", &us, nullptr},      {"12abc", &us, nullptr},
        {"1000,00", &za, "1000"},       {"1\xA0" "003,13", &za, "1003.13"}, {"1 003,13", &za, "1003.13"},
        {"2,5", &za, "2.5"},            {"1000.00", &za, "1000"},      {"2.5", &za, "2.5"},
        {"1,000.00", &za, "1000"},      {"1,000", &za, nullptr},       {"abc", &za, nullptr},
        {"1,500", &za, nullptr},        {"-1,000", &za, nullptr},      {"1,0000", &za, "1"},
        {"1,000", &us, "1000"},         {"1.000", &us, "1"},           {"1,5", &za, "1.5"},
        {"1.000", &de, nullptr},        {"1.000,5", &de, "1000.5"},    {"1.5", &de, "1.5"},
        {"1.000.000", &de, "1000000"},  {"1,000,000", &de, "1000000"}, {"1,000", &de, nullptr},
        {"2,5", &de, "2.5"},            {"1 234,5", &fr, "1234.5"},    {"1\xA0" "234,5", &fr, "1234.5"},
        {"1234.5", &fr, "1234.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double number = 0;
        const bool read = ReadTypedNumber(c.text, number, *c.region);
        ASSERT_EQ(read, c.read != nullptr);
        if (!c.read) continue;
        EXPECT_DOUBLE_EQ(number, std::stod(c.read));
        vovida::Currency money;
        ASSERT_TRUE(ReadTypedCurrency(c.text, money, *c.region));
        EXPECT_EQ(money.Value, std::llround(std::stod(c.read) * 10000));
    }
    // Money is read exactly, rounded to four decimals half to even.
    vovida::Currency money;
    ASSERT_TRUE(ReadTypedCurrency("0.00005", money, us));
    EXPECT_EQ(money.Value, 0);
    ASSERT_TRUE(ReadTypedCurrency("0,00015", money, za));
    EXPECT_EQ(money.Value, 2);
    // A text with two readings is refused naming its box, both readings
    // written as the region writes numbers; one reading or none passes.
    try {
        RefuseTwoReadings("1,000", "Period 8", za);
        ADD_FAILURE() << "not refused";
    } catch (const vovida::EConvertError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "'1,000' in Period 8 reads as 1 or as 1\xC2\xA0" "000...\nType it without a thousands separator");
    }
    for (const char* oneOrNone : {"1,000.00", "1 000,00", "1,5", "abc", ""}) {
        EXPECT_NO_THROW(RefuseTwoReadings(oneOrNone, "Period 8", za)) << oneOrNone;
    }
    EXPECT_NO_THROW(RefuseTwoReadings("1,000", "Period 8", us));
}

// Fault pinned: a year box that shows four digits once left refused the four
// digits typed back ("Enter year as 2 digits"). Two digits are a year of the
// window 1950 to 2049, and so are the four digits of such a year.
TEST(YearOfTwoDigits, TwoDigitsOrTheFourOfTheYear) {
    const std::pair<int, int> cases[] = {{0, 2000},    {24, 2024},   {49, 2049}, {50, 1950}, {99, 1999},
                                         {2024, 2024}, {1950, 1950}, {2049, 2049}, {1949, 0}, {2050, 0},
                                         {100, 0},     {-1, 0},      {999, 0},   {12345, 0}};
    for (const auto& [typed, year] : cases) EXPECT_EQ(YearOfTwoDigits(typed), year) << typed;
}

// Fault pinned: the year boxes read their text each its own way: Copy
// Recurring read "2x" and "2o26" as 2000, the GL Totals filter read "26" as
// the year 26, Find's period "12/26" the year 26, and "202" (a year half
// typed) the year 202. Every year box reads its text by one rule: two digits
// (or one) by the two-digit rule, four the year typed, anything else (three
// digits among it) no year; a whole number is refused as no year, any other
// text as no number.
TEST(ReadTypedYear, TwoDigitsAreTheYearOfTheWindowAndOtherTextsNone) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"26", 2026},   {" 26 ", 2026}, {"0", 2000},         {"49", 2049},         {"50", 1950},
        {"99", 1999},   {"2026", 2026}, {"1997", 1997},      {"2050", 2050},       {"123", {}},
        {"202", {}},    {" 202 ", {}},
        {"2x", {}},     {"2o26", {}},   {"", {}},            {"  ", {}},           {"-5", {}},
        {"+26", {}},    {"20265", {}},  {"2 6", {}},         {"$7E8", {}},         {"1.5", {}}};
    for (const auto& [typed, year] : cases) EXPECT_EQ(ReadTypedYear(typed), year) << "'" << typed << "'";
    for (const char* number : {"202", " 123 ", "2051", "20265"}) EXPECT_STREQ(TypedYearKind(number), "year") << number;
    for (const char* text : {"2o26", "-5", "", "2 6"}) EXPECT_STREQ(TypedYearKind(text), "integer value") << text;
}

// A refusal of a box's text names the box by its label.
TEST(RefuseTypedText, NamesTheBox) {
    try {
        RefuseTypedText("2o26", "integer value", "Year");
        ADD_FAILURE() << "not refused";
    } catch (const vovida::EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'2o26' is not a valid integer value for 'Year'");
    }
}

}  // namespace
}  // namespace ostrel
