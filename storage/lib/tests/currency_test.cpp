/*
 * Checks money values through text, BCD, scaled integers, rounding and powers, and then the
 * reading and writing of floats and integers as text. A Currency is a 64-bit count of
 * ten-thousandths, so 1.5 has the Value 15000, and results are compared either as that count or as
 * text. Ties go to the even digit when text, BCD, scaled integers or powers are brought to four
 * decimals, but away from zero in RoundCurrency. The Try functions report failure, while their
 * plain counterparts return a substitute such as zero or the nearer end of the range.
 */
#include "storage/lib/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "storage/lib/number_text.h"

using namespace vovida;

namespace {

// A literal that does not read is reported with its text and the test goes on. EXPECT is used
// because ASSERT can't return from a function that has a result.
Currency C(const char* text) {
    Currency c;
    EXPECT_TRUE(TryTextToCurr(text, c, '.')) << text;
    return c;
}

// A BCD value built digit by digit: precision, places, sign and digit text.
TBcd MakeBcd(int precision, int places, bool negative, const char* digits) {
    // The digits are OR-ed in below, so this relies on a new TBcd starting with a Fraction of
    // zeros.
    TBcd b;
    b.Precision = static_cast<std::uint8_t>(precision);
    // The places sit in the low six bits and the sign in the top bit: two places and negative give
    // 0x82.
    b.SignSpecialPlaces = static_cast<std::uint8_t>(places | (negative ? 0x80 : 0));
    for (int i = 0; digits[i]; ++i) {
        const std::uint8_t d = static_cast<std::uint8_t>(digits[i] - '0');
        // Digits are packed two to a byte from the left, high nibble first, so "125" becomes 0x12
        // 0x50.
        b.Fraction[i / 2] |= (i % 2 == 0) ? static_cast<std::uint8_t>(d << 4) : d;
    }
    return b;
}

}  // namespace

TEST(Currency, TextRoundTrip) {
    struct Case {
        const char* text;
        // The value in ten-thousandths, so the last decimal that can be held, 0.0001, is 1.
        std::int64_t raw;
        // The text written back. It drops the plus sign, blanks, exponent and trailing zeros, so
        // it may differ from the text read.
        const char* written;
    } cases[] = {
        {"0", 0, "0"},
        {"1.5", 15000, "1.5"},
        {"-0.0001", -1, "-0.0001"},
        {"  +12.30  ", 123000, "12.3"},
        {"1e3", 10000000, "1000"},
        {".5", 5000, "0.5"},
        {"7.", 70000, "7"},
        {"0.00005", 0, "0"},            // half of the last unit, to even: 0
        {"0.00015", 2, "0.0002"},       // half, to even: up
        {"0.000150001", 2, "0.0002"},
        {"-0.00025", -2, "-0.0002"},
        {"2.5E-4", 2, "0.0002"},
        {"922337203685477.5807", std::numeric_limits<std::int64_t>::max(),
         "922337203685477.5807"},
        {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min(),
         "-922337203685477.5808"},
    };
    for (const Case& c : cases) {
        Currency v;
        ASSERT_TRUE(TryTextToCurr(c.text, v, '.')) << c.text;
        EXPECT_EQ(v.Value, c.raw) << c.text;
        EXPECT_EQ(CurrToStr(v, '.'), c.written) << c.text;
    }
    // The separator is an argument of both directions: the same value is read with a point and
    // written with a comma.
    EXPECT_EQ(CurrToStr(C("-1234.5"), ','), "-1234,5");
    Currency v;
    // "1,5" is bad only because the separator is a point here; it reads below with a comma. The
    // long number is one unit above the largest value.
    for (const char* bad : {"", " ", "-", "1.2.3", "1,5", "abc", "1e", "1e+", "12a",
                            "922337203685477.5808", "1e20", "NAN", "INF"}) {
        EXPECT_FALSE(TryTextToCurr(bad, v, '.')) << bad;
    }
    ASSERT_TRUE(TryTextToCurr("1,5", v, ','));
    EXPECT_EQ(v.Value, 15000);
}

// Four places hold everything a Currency has, so with four or more the way there and back has to
// be exact.
TEST(Currency, BcdRoundTripsAtEveryScale) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 rng(42);
    const std::int64_t specials[] = {0, 1, -1, 5000, -15000, 123456789,
                                     std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()};
    std::vector<std::int64_t> values(std::begin(specials), std::end(specials));
    // Shifting by 0 to 59 bits spreads the values from the full 64-bit range down to a few units.
    for (int i = 0; i < 200; ++i) values.push_back(static_cast<std::int64_t>(rng()) >> (rng() % 60));
    for (std::int64_t raw : values) {
        // Seventeen is the most that works for every value: the extremes have 15 integer digits,
        // and 15 + 17 fills the 32 digits exactly.
        for (int places : {4, 6, 10, 17}) {
            TBcd b;
            ASSERT_TRUE(CurrencyToBcdValue(places, b, Currency::FromRaw(raw))) << raw;
            EXPECT_EQ(b.Precision, 32);
            // The mask takes off the sign bit, which the negative values set.
            EXPECT_EQ(b.SignSpecialPlaces & 0x3F, places);
            Currency back;
            ASSERT_TRUE(TryBcdValueToCurrency(b, back));
            EXPECT_EQ(back.Value, raw) << raw << " places " << places;
        }
    }
}

TEST(Currency, BcdLayoutAndScaleChanges) {
    TBcd b;
    ASSERT_TRUE(CurrencyToBcdValue(2, b, C("-1.5")));
    EXPECT_EQ(b.Precision, 32);
    EXPECT_EQ(b.SignSpecialPlaces, 0x82);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(b.Fraction[i], 0) << i;
    EXPECT_EQ(b.Fraction[14], 0x01);  // digits ...0 1 | 5 0
    EXPECT_EQ(b.Fraction[15], 0x50);
    // Precision 32 uses only the first 16 of the 32 fraction bytes; the rest must be zero.
    for (int i = 16; i < 32; ++i) EXPECT_EQ(b.Fraction[i], 0);

    // Fewer places than four: rounded half to even.
    struct Case {
        const char* value;
        int places;
        const char* stored;
    } cases[] = {{"1.005", 2, "1"}, {"1.015", 2, "1.02"}, {"2.5", 0, "2"},
                 {"3.5", 0, "4"},   {"-2.5", 0, "-2"},   {"0.0049", 2, "0"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(CurrencyToBcdValue(c.places, b, C(c.value)));
        // 1.005 lies midway between 1.00 and 1.01 and goes to 1.00 because 0 is even; 1.015 goes
        // to 1.02.
        EXPECT_EQ(CurrToStr(BcdValueToCurrency(b), '.'), c.stored) << c.value;
    }
    // -0 after rounding is stored without a sign.
    ASSERT_TRUE(CurrencyToBcdValue(0, b, C("-0.4")));
    EXPECT_EQ(b.SignSpecialPlaces, 0);

    // Integer digits that do not fit beside the places.
    EXPECT_FALSE(CurrencyToBcdValue(20, b, C("1234567890123")));
    // Twenty places leave 12 of the 32 digits for the integer part, so 12 digits fit and the 13
    // above do not.
    EXPECT_TRUE(CurrencyToBcdValue(20, b, C("123456789012")));
    // Places outside the precision are refused whatever the value, even zero.
    EXPECT_FALSE(CurrencyToBcdValue(33, b, C("0")));
    EXPECT_FALSE(CurrencyToBcdValue(-1, b, C("0")));
}

// The digits are read as one whole number and the places move the point. When there are more
// places than digits, zeros follow the point, as in 1234 with six places, which is 0.001234.
TEST(Currency, BcdReading) {
    EXPECT_EQ(BcdValueToCurrency(TBcd{}).Value, 0);  // precision 0 is empty
    struct Case {
        TBcd bcd;
        const char* value;
    } cases[] = {
        {MakeBcd(3, 1, false, "125"), "12.5"},
        {MakeBcd(4, 6, true, "1234"), "-0.0012"},   // 0.001234
        {MakeBcd(5, 6, false, "12350"), "0.0124"},  // 0.012350 -> half to even up
        {MakeBcd(5, 6, false, "12250"), "0.0122"},  // half to even down
        {MakeBcd(5, 6, false, "12251"), "0.0123"},
        {MakeBcd(1, 6, false, "9"), "0"},           // 0.000009
        {MakeBcd(2, 0, false, "42"), "42"},
        {MakeBcd(64, 40, false, "0000000000000000000000000000000000000000000000000000000000000001"),
         "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(CurrToStr(BcdValueToCurrency(c.bcd), '.'), c.value);

    Currency v;
    // The colon follows '9' in the character set, so MakeBcd turns it into 10, which is no decimal
    // digit.
    const TBcd damaged = MakeBcd(2, 0, false, "4:");  // nibble 10
    EXPECT_FALSE(TryBcdValueToCurrency(damaged, v));
    // Without a way to report failure, the plain function gives zero for digits that can't be
    // read.
    EXPECT_EQ(BcdValueToCurrency(damaged).Value, 0);
    // The fraction holds 64 digits, so a precision of 65 reaches past its end.
    TBcd tooLong = MakeBcd(65, 0, false, "1");
    EXPECT_FALSE(TryBcdValueToCurrency(tooLong, v));
    const TBcd huge = MakeBcd(20, 0, false, "99999999999999999999");
    EXPECT_FALSE(TryBcdValueToCurrency(huge, v));
    // These digits are valid and only the range is exceeded, so the result is the end of the range
    // on the side of the sign, not zero.
    EXPECT_EQ(BcdValueToCurrency(huge).Value, std::numeric_limits<std::int64_t>::max());
    const TBcd hugeNegative = MakeBcd(20, 0, true, "99999999999999999999");
    EXPECT_EQ(BcdValueToCurrency(hugeNegative).Value, std::numeric_limits<std::int64_t>::min());

    std::uint8_t stored[kBcdSize];
    // The byte form must carry precision, places and digits, or 12.5 would not come back as
    // 125000.
    StoreBcd(cases[0].bcd, stored);
    const TBcd loaded = LoadBcd(stored);
    EXPECT_EQ(BcdValueToCurrency(loaded).Value, 125000);
}

// The last decimal digit of the integer says how many decimals the rest has: 452 is 45 with two
// decimals, 0.45, and 12346 is 1234 with six, 0.001234, cut to 0.0012 by rounding. The sign
// belongs to the value, so -51 is -0.5.
TEST(Currency, ScaledIntegers) {
    struct Case {
        std::int64_t n;
        const char* value;
    } cases[] = {{452, "0.45"}, {-51, "-0.5"}, {0, "0"},     {5, "0"},
                 {1230, "123"}, {123459, "0"} /* 0.000012345 */, {12346, "0.0012"},
                 {123455, "0.1234"} /* 0.12345, half to even */, {123465, "0.1235"},
                 {std::numeric_limits<std::int64_t>::min(), "-9223372036.8548"}};
    for (const Case& c : cases) EXPECT_EQ(CurrToStr(ScaledIntToCurrency(c.n), '.'), c.value) << c.n;
}

// Rounding takes a half away from zero for both signs and truncation moves toward zero. Places
// below 0 count as 0 and those above 4 as 4.
TEST(Currency, RoundingAndTruncation) {
    struct Case {
        int places;
        const char* value;
        const char* rounded;
        const char* truncated;
    } cases[] = {
        {0, "2.5", "3", "2"},         {0, "-2.5", "-3", "-2"},      {0, "2.4999", "2", "2"},
        {1, "1.25", "1.3", "1.2"},    {1, "-1.25", "-1.3", "-1.2"}, {2, "1.005", "1.01", "1"},
        {3, "0.0005", "0.001", "0"},  {4, "1.2345", "1.2345", "1.2345"},
        {25, "1.2345", "1.2345", "1.2345"},  // above 4 counts as 4
        {-3, "2.5", "3", "2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CurrToStr(RoundCurrency(c.places, C(c.value)), '.'), c.rounded) << c.value;
        EXPECT_EQ(CurrToStr(TruncateCurrency(c.places, C(c.value)), '.'), c.truncated) << c.value;
    }
    const Currency max = Currency::FromRaw(std::numeric_limits<std::int64_t>::max());
    const Currency min = Currency::FromRaw(std::numeric_limits<std::int64_t>::min());
    // The fraction .5807 would round up to 922337203685478, which the type can't hold, so the
    // result stays at the whole number below. The minimum behaves likewise.
    EXPECT_EQ(CurrToStr(RoundCurrency(0, max), '.'), "922337203685477");
    EXPECT_EQ(CurrToStr(RoundCurrency(0, min), '.'), "-922337203685477");
    EXPECT_EQ(CurrToStr(CurrencyIntPart(C("-7.9")), '.'), "-7");

    // The exponent comes first and the base second.
    EXPECT_EQ(CurrToStr(IntPowerCurrency(0, C("5")), '.'), "1");
    EXPECT_EQ(CurrToStr(IntPowerCurrency(3, C("0.1")), '.'), "0.001");
    // The exact result 0.00001 is a tenth of the smallest unit and rounds to zero.
    EXPECT_EQ(CurrToStr(IntPowerCurrency(5, C("0.1")), '.'), "0");
    EXPECT_EQ(CurrToStr(IntPowerCurrency(2, C("1.0005")), '.'), "1.001");  // 1.00100025
    EXPECT_EQ(CurrToStr(IntPowerCurrency(2, C("-0.0150")), '.'), "0.0002");  // 0.000225, to even
    // 1000 to the ninth is far beyond the range, so the result stops at the maximum, or at the
    // minimum for a negative base with an odd exponent.
    EXPECT_EQ(IntPowerCurrency(9, C("1000")).Value, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(IntPowerCurrency(9, C("-1000")).Value, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(MaxCurrency(C("1"), C("2")).Value, 20000);
    EXPECT_EQ(MinCurrency(C("1"), C("-2")).Value, -20000);
}

// At most 15 significant digits are written, which is why 0.1 + 0.2 shows as 0.3. The exponent
// form begins at 1E15 for large values and below 0.00001 for small ones.
TEST(NumberText, FloatGeneralForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},           {-0.0, "0"},          {1.5, "1.5"},         {-1234.5, "-1234.5"},
        {0.1, "0.1"},         {1.0 / 3, "0.333333333333333"},            {100, "100"},
        {1e14, "100000000000000"},  {1e15, "1E15"},  {1.5e20, "1.5E20"},
        {0.00001, "0.00001"}, {1.5e-6, "1.5E-6"},   {123456789012345678.0, "1.23456789012346E17"},
        {0.1 + 0.2, "0.3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToStr(c.value, '.'), c.text);
        double back = 0;
        ASSERT_TRUE(TryTextToFloat(c.text, back, '.')) << c.text;
        // Digits after the fifteenth are lost in the text, so the value read back is only close.
        // For zero the tolerance is zero and the match must be exact.
        EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-14) << c.text;
    }
    EXPECT_EQ(FloatToStr(-2.25, ','), "-2,25");
    EXPECT_EQ(FloatToStr(NAN, '.'), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY, '.'), "-INF");
}

TEST(NumberText, FloatReading) {
    double v = 0;
    ASSERT_TRUE(TryTextToFloat(" -1,5e2 ", v, ','));
    EXPECT_EQ(v, -150);
    // A number too small for a double reads as zero and succeeds, whereas 1e400, too large, is
    // refused below.
    ASSERT_TRUE(TryTextToFloat("1e-400", v, '.'));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(TryTextToFloat("inf", v, '.'));
    EXPECT_TRUE(std::isinf(v));
    ASSERT_TRUE(TryTextToFloat("nan", v, '.'));
    EXPECT_TRUE(std::isnan(v));
    // The separator is a comma here, which is what makes "1.5" bad. Blanks are accepted around a
    // number but not inside it.
    for (const char* bad : {"", ".", "-", "1..2", "1.5", "1e", "e5", "0x10", "1e400", "1 2"}) {
        EXPECT_FALSE(TryTextToFloat(bad, v, ',')) << bad;
    }
}

// Both ends of each range must read and the next number beyond must fail instead of wrapping
// round. Blanks around the digits and a leading plus are accepted.
TEST(NumberText, Integers) {
    std::int32_t i = 0;
    std::int64_t l = 0;
    ASSERT_TRUE(TryStrToInt(" -2147483648 ", i));
    EXPECT_EQ(i, std::numeric_limits<std::int32_t>::min());
    ASSERT_TRUE(TryStrToInt("+2147483647", i));
    EXPECT_FALSE(TryStrToInt("2147483648", i));
    EXPECT_FALSE(TryStrToInt("-2147483649", i));
    ASSERT_TRUE(TryStrToInt64("-9223372036854775808", l));
    EXPECT_EQ(l, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", l));
    for (const char* bad : {"", "-", "+", "1.0", "1e3", "12a", "0x1F", "1 2"}) {
        EXPECT_FALSE(TryStrToInt(bad, i)) << bad;
    }
}
