// Records appended as a run (AppendRecordRun) against the same records appended one
// by one: in the in-memory database, whose slots the run writes past the record
// cache, and in a folder, whose table journals its writes and takes the records one
// by one underneath. Both tables must hold the same slots, counts, keys and order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/field_types.h"
#include "tests/support/sampling.h"

namespace {

using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::ReadSlot;
using enginetest::TableSound;
using enginetest::TSessionDatabase;
using namespace vovida;

class CursorRecordRunsTest : public CursorTest {
  protected:
    // Table Name in In, keyed on Code (unique) and on Qty, open exclusively (unless
    // not Exclusive) for a bulk append that keeps the records' RecordIDs.
    std::unique_ptr<TDataCursor> MakeTable(TSessionDatabase& In, const std::string& Name, bool Exclusive = true) {
        TTableDefinition definition = MakeDefinition(
            {MakeField("Name", kTypeString, 8), MakeField("Qty", kTypeInteger), MakeField("Code", kTypeInteger)});
        definition.PrimaryIndex = MakeIndex("", {3}, true);
        definition.SecondaryIndexes.push_back(MakeIndex("ByQty", {2}));
        {
            auto maker = NewCursor(Name, &In);
            maker->Exclusive = true;
            maker->CreateTable(definition, {}, true);
        }
        auto cursor = NewCursor(Name, &In);
        cursor->Exclusive = Exclusive;
        cursor->NoTriggers = true;
        cursor->OpenCursor();
        cursor->KeepRecordID = true;
        return cursor;
    }

    // Count records for Cursor's table side by side, each with its own RecordID.
    static std::vector<std::uint8_t> MakeRows(TDataCursor& Cursor, std::int32_t Count, std::uint32_t Seed) {
        const auto stride = static_cast<std::size_t>(Cursor.GetRecordBufferSize());
        std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(Count));
        std::mt19937 random(Seed);
        std::vector<std::int32_t> codes(static_cast<std::size_t>(Count));
        for (std::int32_t i = 0; i < Count; ++i) codes[static_cast<std::size_t>(i)] = i * 3 - 1000;
        std::shuffle(codes.begin(), codes.end(), random);
        const char* names[] = {"a", "bb", "ccc", "Dd", "e_f"};
        for (std::int32_t i = 0; i < Count; ++i) {
            std::uint8_t* row = rows.data() + stride * static_cast<std::size_t>(i);
            Cursor.ClearRecordBuffer(row);
            const std::int32_t qty = static_cast<std::int32_t>(random() % 500);
            const bool nameNull = random() % 7 == 0;
            Cursor.WriteFieldValue(1, row, nameNull, false, nameNull ? "" : names[random() % 5]);
            Cursor.WriteFieldValue(2, row, false, false, &qty);
            Cursor.WriteFieldValue(3, row, false, false, &codes[static_cast<std::size_t>(i)]);
            TDataCursor::SetRecordID(row, 5 + 2 * i);
        }
        return rows;
    }

    // The RecordIDs of Cursor's records in the order of index Slot.
    static std::vector<std::int32_t> ReadOrder(TDataCursor& Cursor, std::uint8_t Slot) {
        return enginetest::RecordIDsInIndexOrder(Cursor, Slot);
    }

    // Made must hold Expected's table: the same bytes in each of Count slots, sound
    // trees, and the same order in both indexes.
    static void ExpectSameTable(TDataCursor& Made, TDataCursor& Expected, std::int32_t Count) {
        for (std::int32_t slot = 1; slot <= Count; ++slot) {
            if (ReadSlot(Made, slot) != ReadSlot(Expected, slot)) {
                ADD_FAILURE() << "slot " << slot << " differs";
                break;
            }
        }
        EXPECT_TRUE(TableSound(Made));
        for (std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}}) {
            const std::vector<std::int32_t> order = ReadOrder(Made, index);
            EXPECT_EQ(order.size(), static_cast<std::size_t>(Count)) << "index " << int(index);
            EXPECT_EQ(order, ReadOrder(Expected, index)) << "index " << int(index);
        }
    }

    TSessionDatabase memory{started.Engine, "", 2, 10, "Memory"};
};

TEST_F(CursorRecordRunsTest, RunsWriteWhatAppendsOneByOneWrite) {
    // Enough records for several writes of a run.
    constexpr std::int32_t kCount = 30000;
    for (TSessionDatabase* place : {&memory, &db}) {
        SCOPED_TRACE(place == &memory ? "in memory" : "in a folder");
        auto byRun = MakeTable(*place, "ByRun");
        auto oneByOne = MakeTable(*place, "OneByOne");
        std::vector<std::uint8_t> rows = MakeRows(*byRun, kCount, 7);
        std::vector<std::uint8_t> copy = rows;
        const auto stride = static_cast<std::size_t>(byRun->GetRecordBufferSize());

        ASSERT_TRUE(byRun->BeginBulkAppend());
        byRun->AppendRecordRun(rows.data(), kCount, true);
        byRun->EndBulkAppend();
        ASSERT_TRUE(oneByOne->BeginBulkAppend());
        for (std::int32_t i = 0; i < kCount; ++i)
            oneByOne->AppendRecord(copy.data() + stride * static_cast<std::size_t>(i), false, false, true, true, true);
        oneByOne->EndBulkAppend();

        // Each record learns its slot.
        for (std::int32_t i = 0; i < kCount; i += 997)
            EXPECT_EQ(TDataCursor::GetRecordLink(rows.data() + stride * static_cast<std::size_t>(i)), i + 1);
        EXPECT_EQ(byRun->GetPhysicalRecordCount(), kCount);
        EXPECT_EQ(byRun->GetTableRecordCount(), kCount);
        EXPECT_EQ(byRun->GetLastRecordID(), oneByOne->GetLastRecordID());
        ExpectSameTable(*byRun, *oneByOne, kCount);
        // The table opens again as it was written.
        byRun->CloseCursor(false);
        byRun->OpenCursor();
        EXPECT_EQ(byRun->GetTableRecordCount(), kCount);
        EXPECT_EQ(ReadOrder(*byRun, 1), ReadOrder(*oneByOne, 1));
    }
}

// Records in primary-key order whose primary keys fill the tree's leaves as they
// come (BulkKeysInPrimaryOrder), the keys handed along or built, in runs of uneven
// length: each run lets the leaf go at its flush (a shared table's flush writes
// its pages) and the next takes it again. The table must be the one the sorted
// bulk build writes: the same slots, the same order in both indexes, sound trees
// of several levels, and the same after an open.
TEST_F(CursorRecordRunsTest, PrimaryKeysInOrderFillTheLeavesAsTheSortedBuildWrites) {
    constexpr std::int32_t kCount = 30000;
    struct TPlace {
        const char* Name;
        TSessionDatabase* In;
        bool Exclusive;
    };
    // Under the sanitizers the places take the keys handed along and built by
    // turns, turning with the sample seed (tests/support/sampling.h); the
    // optimised build plays both in every place.
#if OSTREL_SANITIZED_BUILD
    const bool bothWays = false;
#else
    const bool bothWays = true;
#endif
    int places = 0;
    std::int64_t played = 0;  // the places and ways played to their end
    for (const TPlace& place : {TPlace{"in memory", &memory, true}, TPlace{"in a folder", &db, true},
                                TPlace{"in a folder, shared", &db, false}}) {
        // The one way the place plays under the sanitizers.
        const bool givenHere = testsupport::SampledCase(places++, 2);
        for (const bool keysGiven : {true, false}) {
            if (!bothWays && keysGiven != givenHere) continue;
            SCOPED_TRACE(std::string(place.Name) + (keysGiven ? ", keys handed along" : ", keys built") +
                         (bothWays ? "" : "; " + testsupport::SampleNote()));
            const std::string tag = std::string(keysGiven ? "Given" : "Built") + (place.Exclusive ? "" : "Shared");
            auto inOrder = MakeTable(*place.In, "InOrder" + tag, place.Exclusive);
            auto sorted = MakeTable(*place.In, "Sorted" + tag, place.Exclusive);
            std::vector<std::uint8_t> rows = MakeRows(*inOrder, kCount, 9);
            const auto stride = static_cast<std::size_t>(inOrder->GetRecordBufferSize());
            const auto keySize = static_cast<std::size_t>(inOrder->GetKeySize());
            // The rows by Code, the primary key, each with its key.
            std::vector<std::vector<std::uint8_t>> byCode;
            for (std::int32_t i = 0; i < kCount; ++i) {
                const std::uint8_t* row = rows.data() + stride * static_cast<std::size_t>(i);
                byCode.emplace_back(row, row + stride);
            }
            // Each row's key built once, then the rows sorted by it.
            std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>> order;
            for (std::size_t i = 0; i < byCode.size(); ++i) {
                std::vector<std::uint8_t> key(keySize);
                inOrder->BuildKey(byCode[i].data(), key.data());
                order.emplace_back(std::move(key), i);
            }
            std::sort(order.begin(), order.end());
            rows.clear();
            std::vector<std::uint8_t> keys;
            for (const auto& [key, i] : order) {
                rows.insert(rows.end(), byCode[i].begin(), byCode[i].end());
                keys.insert(keys.end(), key.begin(), key.end());
            }
            std::vector<std::uint8_t> copy = rows;

            ASSERT_TRUE(inOrder->BeginBulkAppend());
            inOrder->BulkKeysInPrimaryOrder();
            std::int32_t done = 0;
            for (const std::int32_t take : {1, 7000, 12345, kCount - 19346}) {
                inOrder->AppendRecordRun(rows.data() + stride * static_cast<std::size_t>(done), take, true,
                                         keysGiven ? keys.data() + keySize * static_cast<std::size_t>(done) : nullptr);
                done += take;
            }
            inOrder->EndBulkAppend();
            ASSERT_TRUE(sorted->BeginBulkAppend());
            sorted->AppendRecordRun(copy.data(), kCount, true);
            sorted->EndBulkAppend();

            EXPECT_EQ(inOrder->GetTableRecordCount(), kCount);
            ExpectSameTable(*inOrder, *sorted, kCount);
            inOrder->CloseCursor(false);
            inOrder->OpenCursor();
            EXPECT_TRUE(TableSound(*inOrder));
            EXPECT_EQ(ReadOrder(*inOrder, 0), ReadOrder(*sorted, 0));
            ++played;
        }
    }
    // Every place, one way or both.
    EXPECT_EQ(testsupport::SampledShareFault(played, bothWays ? 6 : 3), "");
}

// A primary key that sorts before the one appended last raises 8965; a unique
// primary key that comes twice makes the build that refuses repeats answer false,
// and one whose keys the caller compared raise 8965.
TEST_F(CursorRecordRunsTest, PrimaryKeysInOrderRefuseAKeyOutOfOrderAndFindRepeats) {
    auto cursor = MakeTable(memory, "Unordered");
    std::vector<std::uint8_t> rows = MakeRows(*cursor, 3, 5);
    const auto stride = static_cast<std::size_t>(cursor->GetRecordBufferSize());
    const std::int32_t codes[] = {10, 30, 20};
    for (std::size_t i = 0; i < 3; ++i) cursor->WriteFieldValue(3, rows.data() + stride * i, false, false, &codes[i]);
    ASSERT_TRUE(cursor->BeginBulkAppend());
    cursor->BulkKeysInPrimaryOrder();
    cursor->AppendRecordRun(rows.data(), 2, true);
    try {
        cursor->AppendRecordRun(rows.data() + 2 * stride, 1, true);
        ADD_FAILURE() << "no error";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_INDEXCORRUPT);
    }
    cursor->CancelBulkAppend();

    auto repeated = MakeTable(memory, "Repeated");
    rows = MakeRows(*repeated, 3, 5);
    const std::int32_t same[] = {10, 20, 20};
    for (std::size_t i = 0; i < 3; ++i) repeated->WriteFieldValue(3, rows.data() + stride * i, false, false, &same[i]);
    ASSERT_TRUE(repeated->BeginBulkAppend());
    repeated->BulkKeysInPrimaryOrder();
    repeated->AppendRecordRun(rows.data(), 3, true);
    EXPECT_FALSE(repeated->EndBulkAppendWithoutDuplicates());

    // Keys the caller compared are not looked at for repeats: a build that refuses
    // them is refused itself rather than let a repeat through.
    auto compared = MakeTable(memory, "Compared");
    rows = MakeRows(*compared, 3, 5);
    for (std::size_t i = 0; i < 3; ++i) compared->WriteFieldValue(3, rows.data() + stride * i, false, false, &same[i]);
    ASSERT_TRUE(compared->BeginBulkAppend());
    compared->BulkKeysInPrimaryOrder(true);
    compared->AppendRecordRun(rows.data(), 3, true);
    try {
        compared->EndBulkAppendWithoutDuplicates();
        ADD_FAILURE() << "no error";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_INDEXCORRUPT);
    }
    compared->CancelBulkAppend();
}

// Pins a fault a run could have: slots written, or counted, beyond the engine's
// record limit. The run that would pass it raises table full and leaves the table
// as it was.
TEST_F(CursorRecordRunsTest, ARunPastTheRecordLimitWritesNothing) {
    auto cursor = MakeTable(memory, "Limited");
    std::vector<std::uint8_t> rows = MakeRows(*cursor, 7, 3);
    const auto stride = static_cast<std::size_t>(cursor->GetRecordBufferSize());
    const std::int32_t limit = started.Engine.MaxTableRecordCount;
    started.Engine.MaxTableRecordCount = 5;
    ASSERT_TRUE(cursor->BeginBulkAppend());
    cursor->AppendRecordRun(rows.data(), 3, true);
    try {
        cursor->AppendRecordRun(rows.data() + 3 * stride, 4, true);
        ADD_FAILURE() << "no error";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_TABLEFULL);
    }
    cursor->EndBulkAppendAfterFailure();
    started.Engine.MaxTableRecordCount = limit;
    EXPECT_EQ(cursor->GetPhysicalRecordCount(), 3);
    EXPECT_EQ(cursor->GetTableRecordCount(), 3);
    EXPECT_TRUE(TableSound(*cursor));
    EXPECT_EQ(ReadOrder(*cursor, 0).size(), 3u);
}

}  // namespace
