/*
 * Checks a bitmap whose main query is the position of its lowest set bit. One test walks
 * hand-picked positions through sets, clears and resets, and the other compares 20000 random steps
 * per size with a std::set, whose first element is the expected answer. Reset comes first in both,
 * as it fixes how many positions are covered.
 */
#include "storage/engine/summary_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace vovida;

namespace {

TEST(SummaryBitmap, LowestSetBitAcrossLevels) {
    TSummaryBitmap bits;
    // With 64 bits to a word, 300000 bits take 4688 words, summarised by 74, then 2, then 1.
    bits.Reset(300000);  // four levels
    EXPECT_EQ(bits.FindFirst(), TSummaryBitmap::kNone);
    bits.Set(299999);
    EXPECT_EQ(bits.FindFirst(), 299999u);
    bits.Set(4096);
    // 4095 / 64 = 63 and 4096 / 64 = 64, so these neighbours differ in their word and in the
    // summary word above it.
    bits.Set(4095);
    EXPECT_EQ(bits.FindFirst(), 4095u);
    bits.Clear(4095);
    EXPECT_EQ(bits.FindFirst(), 4096u) << "the next word's summary bit stays set";
    bits.Clear(4096);
    EXPECT_EQ(bits.FindFirst(), 299999u);
    bits.Clear(299999);
    EXPECT_EQ(bits.FindFirst(), TSummaryBitmap::kNone);
    bits.Set(0);
    EXPECT_TRUE(bits.Test(0));
    EXPECT_FALSE(bits.Test(300000)) << "outside the positions covered";
    bits.Reset(10);
    EXPECT_EQ(bits.FindFirst(), TSummaryBitmap::kNone) << "a reset clears every bit";
}

// Random sets and clears, also of bits already in that state, against an ordered set.
TEST(SummaryBitmap, RandomizedAgainstASet) {
    // Sizes on both sides of a word boundary, exactly 64 * 64, and one needing four levels.
    for (const std::size_t size : {1u, 63u, 64u, 65u, 4096u, 5000u, 270000u}) {
        TSummaryBitmap bits;
        bits.Reset(size);
        std::set<std::size_t> expected;
        // Seeding with the size makes a failing step repeat on the next run.
        std::mt19937 random(static_cast<unsigned>(size));
        for (int step = 0; step < 20000; ++step) {
            // Mostly near the low end, where the lowest bit moves.
            const std::size_t at = random() % 4 == 0 ? random() % size : random() % std::min<std::size_t>(size, 200);
            if (random() % 2 == 0) {
                bits.Set(at);
                expected.insert(at);
            } else {
                bits.Clear(at);
                expected.erase(at);
            }
            const std::size_t lowest = expected.empty() ? TSummaryBitmap::kNone : *expected.begin();
            ASSERT_EQ(bits.FindFirst(), lowest) << "size " << size << " step " << step;
            ASSERT_EQ(bits.Test(at), expected.count(at) == 1);
        }
    }
}

}  // namespace
