#include "platform/number_format.h"

#include <gtest/gtest.h>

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
    } cases[] = {
        {amounts, 1234.5, "1,234.50"},
        {amounts, -1234.5, "(1,234.50)"},
        {amounts, 0, "0.00"},
        {amounts, 1234567.891, "1,234,567.891"},
        {amounts, 0.0004, "0.00"},
        {amounts, -0.0004, "0.00"},
        {amounts, 999.9996, "1,000.00"},
        {credits, -12.3456, "12.346CR"},
        {credits, 12.3456, "12.346"},
        {"0.00", 0.125, "0.13"},
        {"0.00", -0.125, "-0.13"},
        {"0.00", 2.675, "2.67"},  // the double just below 2.675
        {"0.00;(0.00);Zero", 0, "Zero"},
        {"0.00;(0.00);Zero", -0.001, "Zero"},
        {"0.00;;n.a.", 0, "n.a."},
        {"#", 0, ""},
        {"0", -5, "-5"},
        {"000", 7, "007"},
        {"#,##0", 1000000, "1,000,000"},
        {"#,##0", 999, "999"},
        {"0.##", 1.5, "1.5"},
        {"0.##", 1, "1"},
        {"'$'#,##0.00", 1234, "$1,234.00"},
        {"\"Total: \"0", 42, "Total: 42"},
        {"000-000", 12345, "012-345"},
        {"#.00", 0.5, ".50"},
        {"0", 123456789012.0, "123456789012"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloat(c.format, c.value, fs), c.expected) << c.format << " " << c.value;
    }
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    EXPECT_EQ(FormatFloat(amounts, -1234.5, fs), "(1.234,50)");
    EXPECT_EQ(FormatFloat("", 2.5, fs), "2,5");
}

}  // namespace
}  // namespace ostrel
