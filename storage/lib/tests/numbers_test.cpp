/*
 * Checks small integer, bit and floating-point helpers at their edges: wrap-around, bit numbers
 * beyond the word, halves, huge values and signed against unsigned comparison. Expected values are
 * worked out by hand in tables or single checks.
 */
#include "storage/lib/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vovida;

TEST(Numbers, CountersAndBits) {
    EXPECT_EQ(NextCounterValue(1), 2);
    // After the largest 32-bit value the counter goes back to 1, skipping zero and the negative
    // numbers.
    EXPECT_EQ(NextCounterValue(2147483647), 1);
    EXPECT_EQ(NegateInteger(5), -5);
    // The smallest integer has no positive counterpart, so it stays as it is. It is written as a
    // subtraction because 2147483648 doesn't fit an int.
    EXPECT_EQ(NegateInteger(-2147483647 - 1), -2147483647 - 1);
    std::uint32_t v = 0;
    SetBit(v, 31, true);
    // Bit numbers count modulo 32: 33 means bit 1, and 63 below means bit 31.
    SetBit(v, 33, true);  // bit 1
    EXPECT_EQ(v, 0x80000002u);
    EXPECT_TRUE(IsBitSet(v, 1));
    EXPECT_TRUE(IsBitSet(v, 63));
    EXPECT_FALSE(IsBitSet(v, 0));
    SetBit(v, 1, false);
    EXPECT_EQ(v, 0x80000000u);
}

TEST(Numbers, RoundAndTruncateFloat) {
    struct Case {
        // Decimal places to keep. A negative count acts as 0, so -2 with 7.5 gives 8 and 7. Halves
        // round away from zero, and truncation goes towards it.
        int places;
        long double value, rounded, truncated;
    } cases[] = {
        {0, 2.5L, 3, 2},       {0, -2.5L, -3, -2},     {0, 2.4L, 2, 2},
        {1, 1.25L, 1.3L, 1.2L}, {1, -1.25L, -1.3L, -1.2L}, {2, 123.456L, 123.46L, 123.45L},
        {0, 0.0L, 0, 0},       {-2, 7.5L, 8, 7},       {2, 0.125L, 0.13L, 0.12L},
        {2, -0.125L, -0.13L, -0.12L}, {3, 2.0625L, 2.063L, 2.062L},
    };
    for (const Case& c : cases) {
        // Compared with a tolerance because results such as 1.3 have no exact binary form.
        EXPECT_NEAR(static_cast<double>(RoundFloat(c.places, c.value)),
                    static_cast<double>(c.rounded), 1e-12) << static_cast<double>(c.value);
        EXPECT_NEAR(static_cast<double>(TruncateFloat(c.places, c.value)),
                    static_cast<double>(c.truncated), 1e-12) << static_cast<double>(c.value);
    }
    // Places above 20 count as 20.
    EXPECT_EQ(RoundFloat(25, 1.0L / 3), RoundFloat(20, 1.0L / 3));
    EXPECT_EQ(TruncateFloat(25, 1.0L / 3), TruncateFloat(20, 1.0L / 3));
    // Values whose scaled form leaves the 64-bit range are cut as floats.
    EXPECT_EQ(TruncateFloat(2, 1e30L), 1e30L);
    // -1e25 is far outside the 64-bit range even before scaling; going through an integer would
    // lose it.
    EXPECT_EQ(TruncateFloat(0, -1e25L), -1e25L);
    EXPECT_TRUE(std::isnan(static_cast<double>(TruncateFloat(2, NAN))));
}

TEST(Numbers, PowersAndParts) {
    EXPECT_EQ(IntPowerFloat(0, 0), 1);
    EXPECT_EQ(IntPowerFloat(3, 0), 0);
    // The exponent comes first: 2 to the power 3 is 8.
    EXPECT_EQ(IntPowerFloat(3, 2), 8);
    EXPECT_EQ(IntPowerFloat(2, -3), 9);
    // Cuts towards zero; rounding down would give -8.
    EXPECT_EQ(FloatIntPart(-7.9L), -7);
    EXPECT_EQ(FloatIntPart(7.9L), 7);
}

TEST(Numbers, MinMaxFamily) {
    EXPECT_EQ(MaxInt32(-1, 1), 1);
    EXPECT_EQ(MinInt32(-1, 1), -1);
    EXPECT_EQ(MaxInt64(-(1LL << 40), 3), 3);
    EXPECT_EQ(MinInt64(-(1LL << 40), 3), -(1LL << 40));
    EXPECT_EQ(MaxUInt16(65535, 1), 65535);  // unsigned compare
    EXPECT_EQ(MinUInt16(65535, 1), 1);
    EXPECT_EQ(MaxInt16(-1, 1), 1);          // signed compare
    EXPECT_EQ(MinInt16(-1, 1), -1);
    EXPECT_EQ(MaxFloat(1.5L, -2), 1.5L);
    EXPECT_EQ(MinFloat(1.5L, -2), -2);
    EXPECT_EQ(MaxUInt8(200, 100), 200);
}
