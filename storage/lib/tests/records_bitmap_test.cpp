/*
 * Checks a bitmap that keeps one bit for each record, numbered from 1 and packed into 32-bit
 * words. The smaller tests fix the word layout, resizing, counting, searching and combining with
 * hand-picked records. Bits above the record count must stay clear, because growth would otherwise
 * turn them into set records, and ExpectCleanTail checks this after operations that could disturb
 * them. The last test applies random operations to a bitmap and to a plain vector of bool, then
 * compares the two after each step.
 */
#include "storage/lib/records_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vovida;

namespace {

// Sets the listed records without clearing others, so it gives exactly this set only on a bitmap
// that had none set.
void SetRecords(TRecordsBitmap& b, std::int32_t count,
                std::initializer_list<std::int32_t> records) {
    b.SetSize(count);
    for (std::int32_t r : records) b.SetBit(r);
}

// Every bit of the words in use above the record count is clear.
void ExpectCleanTail(const TRecordsBitmap& b) {
    // Record r sits at zero-based bit r - 1, so the bit numbered GetRecordCount() is the first one
    // past the last record. With 33 records the loop checks bits 33 to 63.
    for (std::int32_t bit = b.GetRecordCount(); bit < b.GetWordCount() * 32; ++bit) {
        ASSERT_EQ((b.GetWords()[bit / 32] >> (bit % 32)) & 1, 0u) << "bit " << bit;
    }
}

}  // namespace

TEST(RecordsBitmap, WordLayout) {
    TRecordsBitmap b;
    EXPECT_EQ(b.GetRecordCount(), 0);
    EXPECT_EQ(b.CountBits(), 0);
    SetRecords(b, 33, {1, 32, 33});
    EXPECT_EQ(b.GetWordCount(), 2);
    // Records 1 and 32 are the lowest and highest bits of the first word, 0x1 and 0x80000000.
    // Record 33 starts the next word.
    EXPECT_EQ(b.GetWords()[0], 0x80000001u);
    EXPECT_EQ(b.GetWords()[1], 0x1u);
    b.ClearBit(32);
    EXPECT_FALSE(b.GetBit(32));
    EXPECT_TRUE(b.GetBit(33));
}

TEST(RecordsBitmap, WholeBitmapOperationsKeepTheTailClear) {
    // The counts sit on and around word ends: 32 and 64 fill their last word and have no tail,
    // while 33 and 65 use a single bit of it.
    for (std::int32_t count : {1, 31, 32, 33, 64, 65, 100}) {
        TRecordsBitmap b;
        b.SetSize(count);
        b.SetAll();
        EXPECT_EQ(b.CountBits(), count);
        ExpectCleanTail(b);
        // Inverting whole words alone would set the tail. With 33 records the second word would go
        // from 0x1 to 0xFFFFFFFE, and 31 bits that belong to no record would be counted.
        b.InvertBits();
        EXPECT_EQ(b.CountBits(), 0);
        b.InvertBits();
        EXPECT_EQ(b.CountBits(), count);
        ExpectCleanTail(b);
        b.ClearAll();
        EXPECT_EQ(b.CountBits(), 0);
    }
}

TEST(RecordsBitmap, TheBitsOfAStretchAreCountedAcrossWordEnds) {
    TRecordsBitmap b;
    SetRecords(b, 100, {1, 2, 31, 32, 33, 64, 65, 99, 100});
    struct TCase {
        std::int32_t First, Last, Count;
    };
    // Both ends are inclusive: 33..65 holds 33, 64 and 65. Ends outside the records are cut to
    // them, so 99..200 counts 99 and 100, and a reversed stretch such as 50..40 counts nothing.
    const TCase cases[] = {{1, 100, 9},  {2, 2, 1},    {3, 30, 0},   {31, 33, 3},
                           {32, 64, 3}, {33, 65, 3},  {66, 98, 0},  {99, 200, 2},
                           {-5, 1, 1},  {50, 40, 0},  {100, 100, 1}};
    for (const TCase& c : cases)
        EXPECT_EQ(b.CountBits(c.First, c.Last), c.Count) << c.First << ".." << c.Last;
}

TEST(RecordsBitmap, ShrinkClearsAndGrowthFindsNewRecordsClear) {
    TRecordsBitmap b;
    SetRecords(b, 100, {30, 70});
    b.SetSize(50);
    EXPECT_TRUE(b.GetBit(30));
    EXPECT_FALSE(b.GetBit(70));
    // Record 70 was set before the shrink to 50. It must not reappear when the bitmap grows over
    // it again.
    b.SetSize(100);
    EXPECT_FALSE(b.GetBit(70));
    EXPECT_EQ(b.CountBits(), 1);

    // A partial last word shrinks too: bits 41-64 of a full word are cleared.
    b.SetSize(64);
    b.SetAll();
    // 40 records are one full word and 8 bits of the second, so the cut falls inside a word and
    // needs a mask rather than dropping whole words.
    b.SetSize(40);
    ExpectCleanTail(b);
    // Any bit left over from SetAll would now count as a record and raise the total above 40.
    b.SetSize(64);
    EXPECT_EQ(b.CountBits(), 40);
    const std::int32_t allocated = b.GetAllocatedSize();
    b.SetSize(0);
    EXPECT_EQ(b.GetAllocatedSize(), allocated);  // the buffer never shrinks
    b.SetSize(-5);
    EXPECT_EQ(b.GetRecordCount(), 0);
}

TEST(RecordsBitmap, FindNextAndPrior) {
    TRecordsBitmap b;
    SetRecords(b, 100, {5, 9, 12, 40});
    // The search starts beside from, never on it, and looks for the count-th set record in that
    // direction: from 0 with count 3 passes 5 and 9 and stops at 12. On failure the record keeps
    // its starting value, as from 5 with count 4, where only 9, 12 and 40 follow. A start outside
    // the records is allowed, and a count of 0 finds nothing.
    struct Case {
        bool forward;
        std::int32_t from, count;
        bool found;
        std::int32_t result;
    } cases[] = {
        {true, 0, 1, true, 5},     {true, 0, 3, true, 12},    {true, 12, 1, true, 40},
        {true, 40, 1, false, 40},  {true, 5, 4, false, 5},    {true, 100, 1, false, 100},
        {true, -7, 1, true, 5},    {true, 0, 0, false, 0},    {false, 1, 1, false, 1},
        {false, 101, 1, true, 40}, {false, 500, 2, true, 12}, {false, 40, 3, true, 5},
        {false, 5, 1, false, 5},   {false, 41, 4, true, 5},   {false, 41, 5, false, 41},
    };
    for (const Case& c : cases) {
        // The search writes its result through this variable, so it works on a copy and the table
        // row stays intact for the messages.
        std::int32_t record = c.from;
        const bool found = c.forward ? b.FindNext(record, c.count) : b.FindPrior(record, c.count);
        EXPECT_EQ(found, c.found) << c.forward << " " << c.from << " " << c.count;
        EXPECT_EQ(record, c.result) << c.forward << " " << c.from << " " << c.count;
    }
    // Full words are counted in one step.
    b.SetSize(200);
    b.SetAll();
    std::int32_t record = 0;
    EXPECT_TRUE(b.FindNext(record, 150));
    EXPECT_EQ(record, 150);
    // Continues from record 150: the first prior record is 149, so the 149th is record 1.
    EXPECT_TRUE(b.FindPrior(record, 149));
    EXPECT_EQ(record, 1);
}

TEST(RecordsBitmap, CombinationAndAssign) {
    TRecordsBitmap a, b;
    SetRecords(a, 70, {1, 33, 64, 70});
    SetRecords(b, 70, {33, 65, 70});
    // Only 33 and 70 are set in both. The later OR brings in 65, giving 33, 65 and 70.
    a.AndBitmap(b);
    EXPECT_EQ(a.CountBits(), 2);
    EXPECT_TRUE(a.GetBit(33));
    EXPECT_TRUE(a.GetBit(70));
    a.OrBitmap(b);
    EXPECT_EQ(a.CountBits(), 3);

    TRecordsBitmap small;
    SetRecords(small, 10, {2, 10});
    TRecordsBitmap big;
    big.SetSize(200);
    big.SetAll();
    big.Assign(small);
    EXPECT_EQ(big.GetRecordCount(), 10);
    EXPECT_EQ(big.CountBits(), 2);
    EXPECT_TRUE(big.GetBit(2));
    EXPECT_TRUE(big.GetBit(10));
    // Growing back to 200 shows whether Assign left bits of the earlier SetAll behind above record
    // 10.
    big.SetSize(200);
    EXPECT_EQ(big.CountBits(), 2);

    // Bitmaps of different sizes: records the other doesn't cover count as clear,
    // and nothing lands above this bitmap's count.
    TRecordsBitmap wide;
    SetRecords(wide, 40, {3, 20, 35});
    TRecordsBitmap narrow;
    SetRecords(narrow, 20, {3, 20});
    // Record 35 of the wider bitmap lies beyond the 20 records here and must be dropped, leaving 3
    // and 20.
    narrow.OrBitmap(wide);
    EXPECT_EQ(narrow.CountBits(), 2);
    ExpectCleanTail(narrow);
    wide.AndBitmap(narrow);
    EXPECT_EQ(wide.CountBits(), 2);
}

TEST(RecordsBitmap, OutOfRangeRecordsAreIgnored) {
    TRecordsBitmap b;
    b.SetSize(10);
    // Records 11 and 32 share the word of the last valid record, so a check against the word count
    // alone would let them into the tail. Record 0 would map to bit -1.
    for (std::int32_t r : {0, -1, 11, 32, 1000000}) {
        b.SetBit(r);
        EXPECT_FALSE(b.GetBit(r));
        b.ClearBit(r);
    }
    EXPECT_EQ(b.CountBits(), 0);
    ExpectCleanTail(b);
}

TEST(RecordsBitmap, RandomizedAgainstVectorOfBool) {
    // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(7);
    TRecordsBitmap b, other;
    std::vector<bool> model(1, false), otherModel(1, false);  // index 0 unused
    // Resizes a bitmap and its model together. The vector keeps the remaining values and fills new
    // ones with false, which is what SetSize is held to.
    auto resize = [&](TRecordsBitmap& bm, std::vector<bool>& m, std::int32_t n) {
        bm.SetSize(n);
        m.resize(static_cast<std::size_t>(n) + 1, false);
    };
    auto pick = [&](std::int32_t n) {
        // The distribution needs a lower bound no greater than the upper one, so callers must skip
        // an empty bitmap.
        return std::uniform_int_distribution<std::int32_t>(1, n)(rng);
    };
    for (int step = 0; step < 20000; ++step) {
        // Taken before the operation. Resizing and Assign can change the count, so the checks
        // after the switch read it again.
        const std::int32_t n = b.GetRecordCount();
        switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
            case 0:
                resize(b, model, std::uniform_int_distribution<std::int32_t>(0, 300)(rng));
                break;
            case 1:
            case 2:
                if (n) {
                    const std::int32_t r = pick(n);
                    b.SetBit(r);
                    model[static_cast<std::size_t>(r)] = true;
                }
                break;
            case 3:
                if (n) {
                    const std::int32_t r = pick(n);
                    b.ClearBit(r);
                    model[static_cast<std::size_t>(r)] = false;
                }
                break;
            case 4:
                b.InvertBits();
                for (std::size_t i = 1; i < model.size(); ++i) model[i] = !model[i];
                break;
            case 5:
                b.SetAll();
                std::fill(model.begin() + 1, model.end(), true);
                break;
            case 6:
                // Clears everything in about one visit out of ten, so set records can build up
                // between wipes.
                if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
                    b.ClearAll();
                    std::fill(model.begin() + 1, model.end(), false);
                }
                break;
            case 7: {  // a random other bitmap of the same size
                // Resizing keeps old bits, so the loop below writes each record, clear ones
                // included, to bring bitmap and model to the same state.
                resize(other, otherModel, n);
                for (std::int32_t r = 1; r <= n; ++r) {
                    const bool bit = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
                    if (bit)
                        other.SetBit(r);
                    else
                        other.ClearBit(r);
                    otherModel[static_cast<std::size_t>(r)] = bit;
                }
                if (rng() % 2) {
                    b.AndBitmap(other);
                    for (std::int32_t r = 1; r <= n; ++r)
                        model[static_cast<std::size_t>(r)] =
                            model[static_cast<std::size_t>(r)] &&
                            otherModel[static_cast<std::size_t>(r)];
                } else {
                    b.OrBitmap(other);
                    for (std::int32_t r = 1; r <= n; ++r)
                        model[static_cast<std::size_t>(r)] =
                            model[static_cast<std::size_t>(r)] ||
                            otherModel[static_cast<std::size_t>(r)];
                }
                break;
            }
            case 8:
                // The other bitmap may differ in size from this one by now, since only this one is
                // resized in case 0. Assign must take over its count too, which copying the whole
                // model vector mirrors.
                if (other.GetRecordCount() > 0 && rng() % 4 == 0) {
                    b.Assign(other);
                    model = otherModel;
                }
                break;
            case 9: {  // a range cleared, which may reach past the records
                const std::int32_t first = std::uniform_int_distribution<std::int32_t>(-3, n + 3)(rng);
                const std::int32_t length = std::uniform_int_distribution<std::int32_t>(0, 80)(rng);
                b.ClearRange(first, length);
                // The range covers first up to but not including first + length, cut to the valid
                // records. With first -3 and length 5 it spans -3 to 1 and clears only record 1.
                for (std::int32_t r = std::max(first, 1); r < first + length && r <= n; ++r)
                    model[static_cast<std::size_t>(r)] = false;
                break;
            }
            default: {  // searches
                const std::int32_t from =
                    std::uniform_int_distribution<std::int32_t>(-2, n + 2)(rng);
                const std::int32_t count = std::uniform_int_distribution<std::int32_t>(1, 5)(rng);
                // Starts out as from, so one comparison also covers a failed search, which must
                // leave the record unchanged.
                std::int32_t expected = from, seen = 0;
                bool found = false;
                for (std::int32_t r = std::max(from + 1, 1); r <= n && !found; ++r)
                    if (model[static_cast<std::size_t>(r)] && ++seen == count)
                        expected = r, found = true;
                std::int32_t record = from;
                ASSERT_EQ(b.FindNext(record, count), found) << from << " " << count;
                ASSERT_EQ(record, expected);
                expected = from, seen = 0, found = false;
                // Mirrors the forward search: a start above the count is pulled down to the last
                // record, and from itself is skipped.
                for (std::int32_t r = std::min(from - 1, n); r >= 1 && !found; --r)
                    if (model[static_cast<std::size_t>(r)] && ++seen == count)
                        expected = r, found = true;
                record = from;
                ASSERT_EQ(b.FindPrior(record, count), found) << from << " " << count;
                ASSERT_EQ(record, expected);
                // The first set record of a stretch, walked either way.
                const std::int32_t to = std::uniform_int_distribution<std::int32_t>(-2, n + 2)(rng);
                // Zero means that no set record was met, which is unambiguous because records
                // start at 1.
                std::int32_t met = 0;
                // Walks from one end to the other with both included, downwards when from is the
                // greater. The end is tested before the break, so a stretch of one record is still
                // looked at.
                for (std::int32_t r = from; met == 0; r += from <= to ? 1 : -1) {
                    if (r >= 1 && r <= n && model[static_cast<std::size_t>(r)]) met = r;
                    if (r == to) break;
                }
                ASSERT_EQ(b.FirstSetBetween(from, to), met) << from << " to " << to;
                // The first run after from: its first record and its length.
                std::int32_t first = 0, length = 0;
                // The run is sought strictly after from. If records 4 to 8 are set and from is 5,
                // the expected run starts at 6 and has length 3.
                for (std::int32_t r = std::max(from + 1, 1); r <= n; ++r) {
                    if (!model[static_cast<std::size_t>(r)]) {
                        // A clear record ends the run only once one has begun; before that it is
                        // skipped.
                        if (first) break;
                        continue;
                    }
                    if (!first) first = r;
                    ++length;
                }
                // The set records from from on, either way, with a bound.
                const std::int32_t most = std::uniform_int_distribution<std::int32_t>(0, 70)(rng);
                for (const bool forward : {true, false}) {
                    std::int32_t ones = 0;
                    // Unlike the run search, this count includes from itself. With 3 to 6 set and
                    // from 5 it is 2 upwards and 3 downwards, capped by the bound, and it is 0
                    // when from is clear or outside the records.
                    for (std::int32_t r = from; ones < most && r >= 1 && r <= n && model[static_cast<std::size_t>(r)];
                         r += forward ? 1 : -1)
                        ++ones;
                    ASSERT_EQ(b.SetRunFrom(from, forward, most), ones)
                        << "from " << from << (forward ? " up" : " down") << ", at most " << most;
                }
                record = from;
                // No run has length -1, so a successful call that fails to store a length is
                // noticed. Both outputs are compared only when a run exists.
                std::int32_t runLength = -1;
                ASSERT_EQ(b.FindRun(record, runLength), first != 0) << from;
                if (first) {
                    ASSERT_EQ(record, first);
                    ASSERT_EQ(runLength, length) << "run from " << first;
                }
            }
        }
        // The model has one extra element for the unused index 0. These checks follow each step,
        // so a mismatch is reported at the operation that caused it.
        ASSERT_EQ(b.GetRecordCount() + 1, static_cast<std::int32_t>(model.size()));
        std::int32_t set = 0;
        for (std::int32_t r = 1; r <= b.GetRecordCount(); ++r) {
            ASSERT_EQ(b.GetBit(r), model[static_cast<std::size_t>(r)])
                << "record " << r << " step " << step;
            set += model[static_cast<std::size_t>(r)];
        }
        ASSERT_EQ(b.CountBits(), set);
        ASSERT_EQ(b.AnyBit(), set > 0);
        ExpectCleanTail(b);
    }
}
