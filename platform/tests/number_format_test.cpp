#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// Fault pinned: an amount typed in the C format under a locale whose decimal
// separator is a comma ("1000.00" under South African English) was read as no
// number at all, and the search ran without it; a percentage typed in the
// locale's own format ("2,5") was refused. A typed number is read in the
// regional format, or in the C format where the regional one can't read it.
TEST(ReadTypedNumber, RegionalFormatFirstThenTheCFormat) {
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
        {"1,000.00", &za, "1000"},      {"1,000", &za, "1"},           {"abc", &za, nullptr},
        {"1.000", &de, "1000"},         {"1.000,5", &de, "1000.5"},    {"1.5", &de, "1.5"},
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
}

}  // namespace
}  // namespace ostrel
