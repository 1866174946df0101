#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <limits>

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
