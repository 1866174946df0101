// Navigation of a cursor: the beginning, the end and the steps between them with
// their Bof and Eof rules, record numbers, index switches, bookmarks, record
// blocks, the silent re-seek after another session's change, find and locate,
// ranges with the range keys of comparisons, and damaged indexes (looping leaf
// chains, keys of deleted slots, a record count the keys don't match).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/expr/exp_token.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace {

using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::TSessionDatabase;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;

// The "Ledger" table: ID (the primary key), Code (unique), Group (null for every
// fifth record) and Amount.
enum : std::int16_t { fID = 1, fCode, fGroup, fAmount };
enum : std::uint8_t { iPrimary = 0, iCode, iGroupCode, iGroup, iAmountDown };

constexpr std::int32_t kRows = 240;  // several leaves of 1,024-byte pages

TTableDefinition LedgerDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger),
        MakeField("Code", kTypeString, 8),
        MakeField("Group", kTypeInteger),
        MakeField("Amount", kTypeInteger),
    });
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    TIndexDefinition down = MakeIndex("ByAmountDown", {fAmount});
    down.DescendingFields[0] = true;
    definition.SecondaryIndexes = {MakeIndex("ByCode", {fCode}, true),
                                   MakeIndex("ByGroupCode", {fGroup, fCode}, true),
                                   MakeIndex("ByGroup", {fGroup}), down};
    return definition;
}

std::string CodeOfRow(std::int32_t ID) {
    char text[16];
    std::snprintf(text, sizeof text, "C%03d", kRows + 1 - ID);  // codes run against the IDs
    return text;
}
std::optional<std::int32_t> GroupOfRow(std::int32_t ID) {
    if (ID % 5 == 0) return std::nullopt;
    return ID % 5;
}
std::int32_t AmountOfRow(std::int32_t ID) {
    return (ID * 37) % 101;
}

class CursorNavigationTest : public CursorTest {
  protected:
    void SetUp() override {
        CreateTable(LedgerDefinition(), "Ledger");
        {
            auto filler = OpenExclusive("Ledger");
            for (std::int32_t id = 1; id <= kRows; ++id) Post(*filler, id);
        }
        cursor = OpenCursor("Ledger");
        record.assign(static_cast<std::size_t>(cursor->GetRecordBufferSize()), 0);
    }

    // Appends the row ID through Into's record change.
    static void Post(TDataCursor& Into, std::int32_t ID,
                     std::optional<std::string> Code = std::nullopt,
                     std::optional<std::int32_t> Amount = std::nullopt) {
        Bytes row(static_cast<std::size_t>(Into.GetRecordBufferSize()), 0);
        Into.InitRecordBuffer(row.data());
        const std::string code = Code.value_or(CodeOfRow(ID));
        const std::optional<std::int32_t> group = GroupOfRow(ID);
        const std::int32_t amount = Amount.value_or(AmountOfRow(ID));
        Into.WriteFieldValue(fID, row.data(), false, false, &ID);
        Into.WriteFieldValue(fCode, row.data(), false, false, code.c_str());
        Into.WriteFieldValue(fGroup, row.data(), false, false, group ? &*group : nullptr);
        Into.WriteFieldValue(fAmount, row.data(), false, false, &amount);
        Into.AppendRecord(row.data(), true, false, false, false, true);
    }

    // Switches to ByGroup and makes GroupKey the key of group 3: its first
    // kGroupBytes bytes are the null flag and the Integer. InGroup takes that group's
    // entries and stops at the first of another.
    void UseGroupThree() {
        cursor->SetIndexName("ByGroup");
        const Bytes three = Values(3);
        cursor->BuildKey(three.data(), GroupKey.data());
        InGroup = [this](const std::uint8_t* Entry) {
            return cursor->CompareKeys(Entry, GroupKey.data(), kGroupBytes) == 0 ? TDataCursor::TEntryVerdict::Take
                                                                                 : TDataCursor::TEntryVerdict::Stop;
        };
    }
    static constexpr std::int32_t kGroupBytes = 1 + 4;
    TKeyBuffer GroupKey{};
    TDataCursor::TEntryKeyTest InGroup;

    // Sets Field of record N (whose ID is N) to Value through Through's record
    // change; the changed record is left in record.
    void ChangeRecord(TDataCursor& Through, std::int32_t N, std::int16_t Field, std::int32_t Value) {
        ASSERT_TRUE(Through.SetToRecordNumber(N));
        ASSERT_EQ(Through.GetCurrentRecord(record.data(), false), 0);
        ASSERT_EQ(Through.GetCurrentRecord(record.data(), true), 0);
        ASSERT_EQ(IDOf(record), N);
        Through.WriteFieldValue(Field, record.data(), false, false, &Value);
        Through.ModifyRecord(record.data(), true, false, true);
    }
    std::int32_t IDOf(const Bytes& Record) const {
        bool isNull = true;
        std::int32_t id = 0;
        cursor->ReadFieldValue(fID, Record.data(), isNull, &id);
        return isNull ? 0 : id;
    }
    // The current record's ID, 0 when the cursor has none.
    std::int32_t Current() {
        Bytes buffer(record.size());
        return cursor->GetCurrentRecord(buffer.data(), false) == 0 ? IDOf(buffer) : 0;
    }
    // The IDs of every record from the beginning on (Forward) or from the end back.
    std::vector<std::int32_t> Walk(bool Forward) {
        std::vector<std::int32_t> ids;
        if (Forward)
            cursor->SetToBegin();
        else
            cursor->SetToEnd();
        while ((Forward ? cursor->GetNextRecord(record.data())
                        : cursor->GetPriorRecord(record.data())) == 0)
            ids.push_back(IDOf(record));
        return ids;
    }
    // A record buffer holding the key fields given, for searches and ranges.
    Bytes Values(std::optional<std::int32_t> Group, const std::string& Code = {},
                 std::optional<std::int32_t> ID = std::nullopt) {
        Bytes values(record.size(), 0);
        if (ID) cursor->WriteFieldValue(fID, values.data(), false, false, &*ID);
        if (!Code.empty())
            cursor->WriteFieldValue(fCode, values.data(), false, false, Code.c_str());
        cursor->WriteFieldValue(fGroup, values.data(), false, false, Group ? &*Group : nullptr);
        return values;
    }
    // The IDs, in index order, of the rows that Keep accepts.
    static std::vector<std::int32_t> RowsWhere(const std::function<bool(std::int32_t)>& Keep,
                                               bool ByCode = false) {
        std::vector<std::int32_t> ids;
        for (std::int32_t id = 1; id <= kRows; ++id)
            if (Keep(id)) ids.push_back(id);
        if (ByCode) std::reverse(ids.begin(), ids.end());
        return ids;
    }

    std::unique_ptr<TDataCursor> cursor;
    Bytes record;
};

// ---------------------------------------------------------------------------
// Beginning, end and steps

TEST_F(CursorNavigationTest, WalksEveryRecordInTheActiveIndexsOrderBothWays) {
    const std::vector<std::int32_t> byID = RowsWhere([](std::int32_t) { return true; });
    EXPECT_EQ(Walk(true), byID);
    EXPECT_EQ(Walk(false), std::vector<std::int32_t>(byID.rbegin(), byID.rend()));
    cursor->SetIndexName("ByCode");
    EXPECT_EQ(Walk(true), std::vector<std::int32_t>(byID.rbegin(), byID.rend()));

    // Descending amounts, equal amounts in RecordID order.
    cursor->SetIndexName("ByAmountDown");
    std::vector<std::int32_t> walked = Walk(true);
    ASSERT_EQ(walked.size(), static_cast<std::size_t>(kRows));
    for (std::size_t i = 1; i < walked.size(); ++i) {
        const std::int32_t before = AmountOfRow(walked[i - 1]);
        const std::int32_t now = AmountOfRow(walked[i]);
        EXPECT_TRUE(before > now || (before == now && walked[i - 1] < walked[i])) << i;
    }
    // Nulls sort first in an ascending field.
    cursor->SetIndexName("ByGroup");
    walked = Walk(true);
    EXPECT_FALSE(GroupOfRow(walked.front()).has_value());
    EXPECT_EQ(GroupOfRow(walked.back()), 4);
}

TEST_F(CursorNavigationTest, BofAndEofFollowTheStepsAndRunningOutIsAStatus) {
    enum TOp { opBegin, opEnd, opNext, opPrior, opCurrent, opRecNo };
    const struct {
        TOp Op;
        std::int32_t N;        // the record number of opRecNo
        std::uint16_t Status;  // of the reads
        std::int32_t ID;       // the record read (0: the buffer cleared)
        bool Bof, Eof;
    } steps[] = {
        {opBegin, 0, 0, 0, true, false},
        {opCurrent, 0, VOVIDA_BOF, 0, true, false},
        {opNext, 0, 0, 1, false, false},
        {opPrior, 0, VOVIDA_BOF, 0, true, false},
        {opNext, 0, 0, 1, false, false},
        {opEnd, 0, 0, 0, false, true},
        {opCurrent, 0, VOVIDA_EOF, 0, false, true},
        {opPrior, 0, 0, kRows, false, false},
        // Stepping past the last record sets Eof and stays on it.
        {opNext, 0, VOVIDA_EOF, 0, false, true},
        {opNext, 0, VOVIDA_EOF, 0, false, true},
        {opPrior, 0, 0, kRows, false, false},
        {opPrior, 0, 0, kRows - 1, false, false},
        {opRecNo, 7, 0, 7, false, false},
        {opNext, 0, 0, 8, false, false},
        {opRecNo, 0, VOVIDA_BOF, 0, true, false},
        {opNext, 0, 0, 1, false, false},
        {opRecNo, kRows + 1, VOVIDA_EOF, 0, false, true},
        {opPrior, 0, 0, kRows, false, false},
    };
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << ++n);
        std::memset(record.data(), 0x5A, record.size());
        std::uint16_t status = 0;
        switch (step.Op) {
            case opBegin:
                cursor->SetToBegin();
                break;
            case opEnd:
                cursor->SetToEnd();
                break;
            case opNext:
                status = cursor->GetNextRecord(record.data());
                break;
            case opPrior:
                status = cursor->GetPriorRecord(record.data());
                break;
            case opCurrent:
                status = cursor->GetCurrentRecord(record.data(), false);
                break;
            case opRecNo:
                EXPECT_EQ(cursor->SetToRecordNumber(step.N), step.N >= 1 && step.N <= kRows);
                status = cursor->GetCurrentRecord(record.data(), false);
                break;
        }
        EXPECT_EQ(status, step.Status);
        EXPECT_EQ(cursor->IsBof(), step.Bof);
        EXPECT_EQ(cursor->IsEof(), step.Eof);
        if (step.Op == opBegin || step.Op == opEnd) continue;
        if (step.ID == 0)
            EXPECT_EQ(record, Bytes(record.size(), 0)) << "the buffer is cleared";
        else
            EXPECT_EQ(IDOf(record), step.ID);
    }
}

TEST_F(CursorNavigationTest, AnEmptyTableOrRangeHasNoCurrentRecord) {
    CreateTable(LedgerDefinition(), "Empty");
    auto empty = OpenCursor("Empty");
    auto emptyRange = OpenCursor("Ledger");
    emptyRange->SetIndexName("ByGroup");
    const Bytes high = Values(4);
    const Bytes low = Values(1);
    emptyRange->SetRange(false, high.data(), 0, low.data(), 0);
    for (TDataCursor* c : {empty.get(), emptyRange.get()}) {
        EXPECT_EQ(c->GetRecordCount(), 0);
        EXPECT_EQ(c->GetCurrentRecord(record.data(), false), VOVIDA_NOCURRREC);
        EXPECT_EQ(c->GetNextRecord(record.data()), VOVIDA_EOF);
        EXPECT_EQ(c->GetPriorRecord(record.data()), VOVIDA_BOF);
        c->SetToEnd();
        EXPECT_TRUE(c->IsBof() && c->IsEof());
        EXPECT_FALSE(c->SetToRecordNumber(1));
        EXPECT_EQ(c->GetRecordNumber(), 0);
        EXPECT_EQ(c->CloneCurrentRecord(record.data()), VOVIDA_NOCURRREC);
        std::int32_t count = 5;
        Bytes block(record.size() * 5);
        Bytes marks(static_cast<std::size_t>(c->GetKeySize()) * 5);
        EXPECT_EQ(c->ReadFirstRecordBlock(count, block.data(), marks.data()), VOVIDA_EOF);
        EXPECT_EQ(count, 0);
        try {
            c->CheckStatus(VOVIDA_NOCURRREC, "context");
            ADD_FAILURE() << "no error raised";
        } catch (const EVOVIDAEngineError& e) {
            EXPECT_EQ(e.ErrorCode, VOVIDA_NOCURRREC);
        }
    }
}

TEST_F(CursorNavigationTest, RecordNumbersCountInTheActiveOrder) {
    cursor->SetIndexName("ByCode");
    for (const std::int32_t n : {1, 2, 100, kRows}) {
        EXPECT_TRUE(cursor->SetToRecordNumber(n));
        EXPECT_EQ(cursor->GetRecordNumber(), n);
        EXPECT_EQ(Current(), kRows + 1 - n);
    }
    cursor->SetToBegin();
    for (std::int32_t n = 1; cursor->GetNextRecord(record.data()) == 0; ++n)
        ASSERT_EQ(cursor->GetRecordNumber(), n);
}

TEST_F(CursorNavigationTest, SwitchingTheIndexByNameKeepsTheCurrentRecord) {
    ASSERT_TRUE(cursor->SetToRecordNumber(30));
    cursor->SetIndexName("bycode");
    EXPECT_EQ(cursor->GetActiveIndex(), iCode);
    EXPECT_EQ(Current(), 30);
    EXPECT_EQ(cursor->GetRecordNumber(), kRows + 1 - 30);

    // The active index's name in any case does nothing: the range stays.
    const Bytes from = Values(std::nullopt, "C100");
    const Bytes to = Values(std::nullopt, "C120");
    cursor->SetRange(false, from.data(), 0, to.data(), 0);
    EXPECT_EQ(cursor->GetRecordCount(), 21);
    cursor->SetIndexName(" BYCODE ");
    EXPECT_TRUE(cursor->IsRangeActive());
    EXPECT_EQ(cursor->GetRecordCount(), 21);

    // Another index drops it; the empty name is the primary index.
    cursor->SetIndexName("");
    EXPECT_EQ(cursor->GetActiveIndex(), iPrimary);
    EXPECT_FALSE(cursor->IsRangeActive());
    EXPECT_EQ(cursor->GetRecordCount(), kRows);
    EXPECT_EQ(CodeOf([&] { cursor->SetIndexName("ByNothing"); }), VOVIDA_INVALIDINDEXNAME);
    EXPECT_EQ(cursor->GetActiveIndex(), iPrimary);
}

TEST_F(CursorNavigationTest, RecordNumberOrderWalksTheLiveSlots) {
    for (const std::int32_t id : {3, 4}) {
        ASSERT_TRUE(cursor->FindKeyRecord(Values(std::nullopt, {}, id).data(), record.data()));
        cursor->DeleteRecord(record.data(), true);
    }
    auto source = NewCursor("Ledger");
    source->SourceTable = true;
    source->OpenCursor();
    EXPECT_EQ(source->GetActiveIndex(), kNoActiveIndex);
    EXPECT_EQ(source->GetRecordCount(), kRows - 2);
    std::vector<std::int32_t> walked;
    source->SetToBegin();
    while (source->GetNextRecord(record.data()) == 0) walked.push_back(IDOf(record));
    EXPECT_EQ(walked, RowsWhere([](std::int32_t id) { return id != 3 && id != 4; }));
    EXPECT_EQ(source->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(IDOf(record), kRows);

    EXPECT_TRUE(source->SetToRecordNumber(3));
    EXPECT_EQ(source->GetPhysicalRecordNumber(), 5);
    EXPECT_EQ(source->GetRecordNumber(), 3);
    Bytes mark(4);
    source->GetBookmarkKey(mark.data());
    EXPECT_EQ(GetLE32(mark.data()), 5u);
    source->SetToEnd();
    EXPECT_TRUE(source->SetToBookmark(mark.data(), false, false));
    EXPECT_EQ(source->GetPhysicalRecordNumber(), 5);

    // A record appended through it takes the slot freed last and becomes current.
    Post(*source, 500);
    EXPECT_EQ(source->GetPhysicalRecordNumber(), 4);
    EXPECT_EQ(source->GetRecordCount(), kRows - 1);
    EXPECT_EQ(source->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(IDOf(record), 2) << "slot 3 is still free";
}

// ---------------------------------------------------------------------------
// Bookmarks and record blocks

TEST_F(CursorNavigationTest, BookmarksBringTheCursorBackToTheirRecord) {
    cursor->SetIndexName("ByGroup");
    ASSERT_TRUE(cursor->SetToRecordNumber(77));
    const std::int32_t id = Current();
    Bytes mark(static_cast<std::size_t>(cursor->GetKeySize()));
    cursor->GetBookmarkKey(mark.data());
    cursor->SetToEnd();
    EXPECT_TRUE(cursor->SetToBookmark(mark.data(), false, false));
    EXPECT_EQ(Current(), id);
    EXPECT_EQ(cursor->GetRecordNumber(), 77);

    // Gone: not found exactly; nearest stands on the record after it.
    std::int32_t next = 0;
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    next = IDOf(record);
    ASSERT_TRUE(cursor->SetToBookmark(mark.data(), false, false));
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    cursor->DeleteRecord(record.data(), true);
    cursor->SetToBegin();
    EXPECT_FALSE(cursor->SetToBookmark(mark.data(), false, false));
    EXPECT_TRUE(cursor->SetToBookmark(mark.data(), true, false));
    EXPECT_EQ(Current(), next);

    // Two cursors: one stands on the other's record.
    auto other = OpenCursor("Ledger");
    other->SetToCursor(*cursor);
    ASSERT_EQ(other->GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(IDOf(record), next);
}

TEST_F(CursorNavigationTest, RecordBlocksFillFromThePositionAndStopAtTheEnds) {
    const auto keySize = static_cast<std::size_t>(cursor->GetKeySize());
    Bytes block(record.size() * 10);
    Bytes marks(keySize * 10);
    auto idAt = [&](std::int32_t Slot) {
        return IDOf(Bytes(block.begin() + static_cast<std::ptrdiff_t>(record.size()) * Slot,
                          block.begin() + static_cast<std::ptrdiff_t>(record.size()) * (Slot + 1)));
    };
    std::int32_t count = 10;
    EXPECT_EQ(cursor->ReadFirstRecordBlock(count, block.data(), marks.data()), 0);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(idAt(0), 1);
    EXPECT_EQ(idAt(9), 10);
    count = 10;
    EXPECT_EQ(cursor->ReadNextRecordBlock(count, block.data(), marks.data()), 0);
    EXPECT_EQ(idAt(0), 11);

    // Only 4 records precede record 5: they come first, in index order.
    ASSERT_TRUE(cursor->SetToRecordNumber(5));
    count = 10;
    EXPECT_EQ(cursor->ReadPriorRecordBlock(count, block.data(), marks.data()), VOVIDA_BOF);
    ASSERT_EQ(count, 4);
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(idAt(i), i + 1);

    count = 10;
    EXPECT_EQ(cursor->ReadLastRecordBlock(count, block.data(), marks.data()), 0);
    EXPECT_EQ(idAt(0), kRows - 9);
    EXPECT_EQ(idAt(9), kRows);
    count = 10;
    EXPECT_EQ(cursor->ReadAbsoluteRecordBlock(kRows - 3, count, block.data(), marks.data()),
              VOVIDA_EOF);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(idAt(0), kRows - 2);

    // From a bookmark: Offset 0 starts with the bookmarked record, 1 after it.
    ASSERT_TRUE(cursor->SetToRecordNumber(50));
    Bytes mark(keySize);
    cursor->GetBookmarkKey(mark.data());
    cursor->SetToBegin();
    count = 3;
    EXPECT_EQ(
        cursor->ReadBookmarkRecordBlock(1, mark.data(), false, count, block.data(), marks.data()),
        0);
    EXPECT_EQ(idAt(0), 51);
    count = 3;
    EXPECT_EQ(
        cursor->ReadBookmarkRecordBlock(0, mark.data(), true, count, block.data(), marks.data()),
        0);
    EXPECT_EQ(idAt(0), 50);
    EXPECT_EQ(idAt(2), 52);
    EXPECT_EQ(Current(), 50) << "back on the bookmark";
}

// Blocks read in an index's order go along each leaf and cross to the next one,
// with and without a range, on a shared cursor (the block holds the read lock) and
// an exclusive one: the records the steps give, each with its key as bookmark, and
// after each block the cursor on the block's last record, as the current record and
// by its record number.
TEST_F(CursorNavigationTest, BlocksInIndexOrderGoLeafByLeafAndEndOnTheirLast) {
    const struct {
        const char* What;
        const char* Index;
        std::optional<Bytes> Start, End;
    } cases[] = {
        {"primary index", "", std::nullopt, std::nullopt},
        {"unique index against the slots", "ByCode", std::nullopt, std::nullopt},
        {"range of a non-unique index", "ByGroup", Values(2), Values(3)},
        {"range inside leaves", "ByCode", Values(std::nullopt, "C031"), Values(std::nullopt, "C197")},
    };
    constexpr std::int32_t kBlock = 7;
    for (const bool exclusive : {false, true}) {
        cursor.reset();
        cursor = exclusive ? OpenExclusive("Ledger") : OpenCursor("Ledger");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (exclusive ? ", exclusive" : ", shared"));
            cursor->SetIndexName(c.Index);
            const auto keySize = static_cast<std::size_t>(cursor->GetKeySize());
            if (c.Start) cursor->SetRange(false, c.Start->data(), 0, c.End->data(), 0);
            const std::vector<std::int32_t> steps = Walk(true);
            ASSERT_GT(steps.size(), static_cast<std::size_t>(3 * kBlock));
            const auto total = static_cast<std::int32_t>(steps.size());
            Bytes block(record.size() * kBlock);
            Bytes marks(keySize * kBlock);
            Bytes key(keySize);
            for (const bool forward : {true, false}) {
                SCOPED_TRACE(forward ? "forward" : "backward");
                std::vector<std::int32_t> ids;
                for (bool first = true;; first = false) {
                    std::int32_t count = kBlock;
                    std::uint8_t* r = block.data();
                    std::uint8_t* m = marks.data();
                    const std::uint16_t status = enginetest::ReadBlockOn(*cursor, forward, first, count, r, m);
                    std::vector<std::int32_t> blockIDs;
                    for (std::int32_t n = 0; n < count; ++n) {
                        const std::uint8_t* at = r + record.size() * static_cast<std::size_t>(n);
                        blockIDs.push_back(IDOf(Bytes(at, at + record.size())));
                        cursor->BuildKey(at, key.data());
                        EXPECT_EQ(std::memcmp(m + keySize * static_cast<std::size_t>(n), key.data(), keySize), 0)
                            << "bookmark of ID " << blockIDs.back();
                    }
                    ids.insert(forward ? ids.end() : ids.begin(), blockIDs.begin(), blockIDs.end());
                    if (count > 0) {
                        const std::uint8_t* last = r + record.size() * static_cast<std::size_t>(forward ? count - 1 : 0);
                        EXPECT_EQ(std::memcmp(cursor->GetCurrentRecordBuffer(), last, record.size()), 0)
                            << "after ID " << (forward ? blockIDs.back() : blockIDs.front());
                        const auto read = static_cast<std::int32_t>(ids.size());
                        EXPECT_EQ(cursor->GetRecordNumber(), forward ? read : total - read + 1);
                    }
                    if (status != 0 || count == 0) break;
                }
                EXPECT_EQ(ids, steps);
            }
            if (c.Start) cursor->ResetRange();
        }
    }
}

// Blocks read in record-number order over deleted slots, with and without a
// filter, with the table cached and read past its cache, on a shared cursor and an
// exclusive one: each block holds the records the steps give, whole (the record's
// link included), with its slot as bookmark, and leaves the cursor on its last
// record, as the current record and by its record number.
TEST_F(CursorNavigationTest, BlocksInRecordOrderTakeTheSlotsTheStepsTake) {
    // Deleted slots the blocks step over; the slot of a record is its ID.
    for (std::int32_t id = kRows - kRows % 7; id >= 7; id -= 7) {
        ASSERT_TRUE(cursor->FindKeyRecord(Values(std::nullopt, {}, id).data(), record.data()));
        cursor->DeleteRecord(record.data(), true);
    }
    constexpr std::int32_t kBlock = 7;
    for (const bool exclusive : {false, true}) {
        for (const bool pastCache : {false, true}) {
            for (const char* filterText : {"", "Amount > 30"}) {
                SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + (pastCache ? ", past the cache" : "") +
                             ", filter '" + filterText + "'");
                cursor.reset();
                cursor = exclusive ? OpenExclusive("Ledger") : OpenCursor("Ledger");
                cursor->SwitchIndex(kNoActiveIndex);
                if (pastCache) {
                    cursor->LimitRecordCache(1024);
                    ASSERT_LT(cursor->GetTable()->GetDataFile().GetCapacity(), kRows);
                }
                if (*filterText != '\0')
                    cursor->ActivateFilter(
                        cursor->AddFilter(0, filterText, false, false, false, false, nullptr, true, nullptr));
                std::vector<Bytes> steps;
                cursor->SetToBegin();
                while (cursor->GetNextRecord(record.data()) == 0) steps.push_back(record);
                ASSERT_GT(steps.size(), static_cast<std::size_t>(3 * kBlock));
                const auto total = static_cast<std::int32_t>(steps.size());
                Bytes block(record.size() * kBlock);
                Bytes marks(4 * kBlock);
                for (const bool forward : {true, false}) {
                    SCOPED_TRACE(forward ? "forward" : "backward");
                    std::vector<Bytes> read;
                    for (bool first = true;; first = false) {
                        if (pastCache) cursor->GetTable()->GetDataFile().DropAll();
                        std::int32_t count = kBlock;
                        const std::uint16_t status =
                            enginetest::ReadBlockOn(*cursor, forward, first, count, block.data(), marks.data());
                        std::vector<Bytes> blockRecords;
                        for (std::int32_t n = 0; n < count; ++n) {
                            const auto at = block.begin() + static_cast<std::ptrdiff_t>(record.size()) * n;
                            blockRecords.emplace_back(at, at + static_cast<std::ptrdiff_t>(record.size()));
                            EXPECT_EQ(static_cast<std::int32_t>(GetLE32(marks.data() + 4 * n)), IDOf(blockRecords.back()))
                                << "bookmark of ID " << IDOf(blockRecords.back());
                        }
                        read.insert(forward ? read.end() : read.begin(), blockRecords.begin(), blockRecords.end());
                        if (count > 0) {
                            const Bytes& last = forward ? blockRecords.back() : blockRecords.front();
                            EXPECT_EQ(Bytes(cursor->GetCurrentRecordBuffer(), cursor->GetCurrentRecordBuffer() + record.size()),
                                      last)
                                << "after ID " << IDOf(last);
                            const auto done = static_cast<std::int32_t>(read.size());
                            EXPECT_EQ(cursor->GetRecordNumber(), forward ? done : total - done + 1) << "after ID " << IDOf(last);
                        }
                        if (status != 0 || count == 0) break;
                    }
                    ASSERT_EQ(read.size(), steps.size());
                    for (std::size_t n = 0; n < steps.size(); ++n)
                        EXPECT_EQ(read[n], steps[n]) << "record " << n << ", ID " << IDOf(steps[n]);
                }
            }
        }
    }
}

TEST_F(CursorNavigationTest, TestedBlocksReadOnlyTheEntriesTheKeyTestTakes) {
    UseGroupThree();
    Bytes block(record.size() * 64);
    auto ids = [&](std::int32_t Count) {
        std::vector<std::int32_t> found;
        for (std::int32_t i = 0; i < Count; ++i) {
            const auto at = block.begin() + static_cast<std::ptrdiff_t>(record.size()) * i;
            found.push_back(IDOf(Bytes(at, at + static_cast<std::ptrdiff_t>(record.size()))));
        }
        return found;
    };
    // Group 3 holds the IDs 3, 8, 13, ... in RecordID order: every other entry is
    // taken, the first key of another group stops the read.
    std::int32_t looked = 0;
    const TDataCursor::TEntryKeyTest everyOther = [&](const std::uint8_t* Entry) {
        if (cursor->CompareKeys(Entry, GroupKey.data(), kGroupBytes) != 0) return TDataCursor::TEntryVerdict::Stop;
        return looked++ % 2 == 0 ? TDataCursor::TEntryVerdict::Take : TDataCursor::TEntryVerdict::Skip;
    };
    std::int32_t count = 5;
    EXPECT_EQ(cursor->ReadTestedRecordBlock(GroupKey.data(), kGroupBytes, count, block.data(), everyOther), 0);
    EXPECT_EQ(ids(count), (std::vector<std::int32_t>{3, 13, 23, 33, 43}));
    // On from the position: the rest of the group, then the end of the range.
    count = 64;
    EXPECT_EQ(cursor->ReadTestedRecordBlock(nullptr, 0, count, block.data(), everyOther), VOVIDA_EOF);
    std::vector<std::int32_t> rest;
    for (std::int32_t id = 53; id <= kRows; id += 10) rest.push_back(id);
    EXPECT_EQ(ids(count), rest);

    // The filters' records are the only ones read; one they pass over to reach is
    // tested by its key too, so the read still stops at the group's end.
    TFilter* filter = cursor->AddFilter(0, "Amount > 90", false, false, false, false, nullptr, true, nullptr);
    cursor->ActivateFilter(filter);
    count = 64;
    EXPECT_EQ(cursor->ReadTestedRecordBlock(GroupKey.data(), kGroupBytes, count, block.data(), InGroup), VOVIDA_EOF);
    EXPECT_EQ(ids(count), RowsWhere([](std::int32_t id) { return GroupOfRow(id) == 3 && AmountOfRow(id) > 90; }));
    cursor->DropFilter(filter, false);

    // Nothing taken: no record, the end of the index reached.
    count = 64;
    EXPECT_EQ(cursor->ReadTestedRecordBlock(GroupKey.data(), kGroupBytes, count, block.data(),
                                            [](const std::uint8_t*) { return TDataCursor::TEntryVerdict::Skip; }),
              VOVIDA_EOF);
    EXPECT_EQ(count, 0);

    // The test reads keys of an index: record-number order has none.
    cursor->SwitchIndex(kNoActiveIndex);
    count = 4;
    EXPECT_EQ(CodeOf([&] { cursor->ReadTestedRecordBlock(nullptr, 0, count, block.data(), InGroup); }),
              VOVIDA_INVALIDKEY);
}

// A range whose records lie apart in a table larger than its data cache reads them
// past the cache, one by one: they take no place in it. A record changed in the
// cache and not yet written (inside a transaction) is newer than the file: it comes
// from the cache.
TEST_F(CursorNavigationTest, TestedBlocksOfScatteredRecordsReadPastTheCacheButTakeItsNewerRecords) {
    cursor->LimitRecordCache(1024);
    TDataFile& file = cursor->GetTable()->GetDataFile();
    ASSERT_LT(file.GetCapacity(), kRows);
    UseGroupThree();
    Bytes block(record.size() * 64);
    auto readGroup = [&] {
        std::vector<std::pair<std::int32_t, std::int32_t>> rows;  // ID and amount
        std::int32_t count = 64;
        EXPECT_EQ(cursor->ReadTestedRecordBlock(GroupKey.data(), kGroupBytes, count, block.data(), InGroup), VOVIDA_EOF);
        for (std::int32_t i = 0; i < count; ++i) {
            const auto at = block.begin() + static_cast<std::ptrdiff_t>(record.size()) * i;
            const Bytes row(at, at + static_cast<std::ptrdiff_t>(record.size()));
            bool isNull = true;
            std::int32_t amount = 0;
            cursor->ReadFieldValue(fAmount, row.data(), isNull, &amount);
            rows.emplace_back(IDOf(row), amount);
        }
        return rows;
    };
    // Group 3: every fifth record from the third on.
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    for (std::int32_t id = 3; id <= kRows; id += 5) expected.emplace_back(id, AmountOfRow(id));

    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "record 13 changed in the cache" : "nothing changed");
        file.DropAll();
        const std::int32_t changedAmount = 777;
        if (changed) {
            db.Database->StartTransaction({"Ledger"});
            cursor->SetIndexName("");  // by ID
            ASSERT_NO_FATAL_FAILURE(ChangeRecord(*cursor, 13, fAmount, changedAmount));
            ASSERT_TRUE(file.HasDirtyBuffers());
            cursor->SetIndexName("ByGroup");
            expected[2].second = changedAmount;
        }
        // Records the change cached (13 and the one the cursor stood on) stay; the
        // read caches none.
        std::set<std::int32_t> cachedBefore;
        for (const auto& [id, amount] : expected)
            if (file.FindCachedBuffer(id)) cachedBefore.insert(id);
        EXPECT_EQ(cachedBefore.count(13), changed ? 1u : 0u);
        EXPECT_EQ(readGroup(), expected);
        for (const auto& [id, amount] : expected) {
            if (!cachedBefore.count(id)) {
                EXPECT_EQ(file.FindCachedBuffer(id), nullptr) << "record " << id << " read past the cache";
            }
        }
        if (changed) {
            db.Database->RollbackTransaction();
            expected[2].second = AmountOfRow(13);
            EXPECT_EQ(readGroup(), expected);
        }
    }
}

// Ranges read by their keys' tests in an index larger than its cache (a join's
// ranges, one per outer row, fall on leaves far apart): each leaf read leaves the
// cache with its last use, and the nodes every descent passes stay. Ranges one
// after another in one leaf and across a leaf's edge read what the index holds; a
// leaf changed in the cache and not yet written stays there, and another session's
// change between two ranges is seen by the next.
TEST_F(CursorNavigationTest, RangeReadsPastTheIndexCacheLetTheirLeavesGoAndKeepTheNodes) {
    TIndexFile& file = cursor->GetTable()->GetIndexFile();
    started.Engine.MaxTableIndexBufferSize = 4 * (cursor->GetIndexPageSize() + kPageObjectSize);
    file.DropAll();
    file.ResetCache();
    ASSERT_EQ(file.GetCapacity(), 4);
    ASSERT_GT(file.GetElementCount(), file.GetCapacity());
    // By group and code: each group's 48 entries run across a leaf's edge, and one
    // group ends in the leaf where the next begins.
    cursor->SetIndexName("ByGroupCode");
    Bytes block(record.size() * 64);
    auto readGroup = [&](std::int32_t Group) {
        TKeyBuffer key{};
        const Bytes values = Values(Group);
        cursor->BuildKey(values.data(), key.data());
        const TDataCursor::TEntryKeyTest inGroup = [&](const std::uint8_t* Entry) {
            return cursor->CompareKeys(Entry, key.data(), kGroupBytes) == 0 ? TDataCursor::TEntryVerdict::Take
                                                                          : TDataCursor::TEntryVerdict::Stop;
        };
        std::vector<std::int32_t> ids;
        std::uint16_t status = 0;
        for (const std::uint8_t* from = key.data(); status == 0; from = nullptr) {
            std::int32_t count = 16;
            status = cursor->ReadTestedRecordBlock(from, kGroupBytes, count, block.data(), inGroup);
            for (std::int32_t i = 0; i < count; ++i)
                ids.push_back(IDOf(Bytes(block.begin() + static_cast<std::ptrdiff_t>(record.size()) * i,
                                         block.begin() + static_cast<std::ptrdiff_t>(record.size()) * (i + 1))));
        }
        return ids;
    };
    auto cachedLeaves = [&] {
        std::vector<std::int32_t> leaves;
        for (const std::int32_t page : file.GetRecencyOrder())
            if (static_cast<const TPage*>(file.FindCachedBuffer(page))->IsLeaf()) leaves.push_back(page);
        return leaves;
    };
    auto inGroup = [](std::int32_t Group) {
        return RowsWhere([Group](std::int32_t ID) { return GroupOfRow(ID) == Group; }, true);
    };
    // No leaf the reads loaded stays (the one the index switch positioned on may).
    for (const std::int32_t group : {1, 2, 3, 4, 3, 3}) {
        SCOPED_TRACE("group " + std::to_string(group));
        const std::vector<std::int32_t> before = cachedLeaves();
        EXPECT_EQ(readGroup(group), inGroup(group));
        for (const std::int32_t leaf : cachedLeaves())
            EXPECT_NE(std::find(before.begin(), before.end(), leaf), before.end()) << "leaf " << leaf << " stayed";
        EXPECT_NE(file.FindCachedBuffer(cursor->GetRootPage()), nullptr);
    }

    // Record 13 moves from group 3 to group 2 inside a transaction: the leaves it
    // changed stay cached until they are written.
    db.Database->StartTransaction({"Ledger"});
    cursor->SetIndexName("");  // by ID
    ASSERT_NO_FATAL_FAILURE(ChangeRecord(*cursor, 13, fGroup, 2));
    ASSERT_TRUE(file.HasDirtyBuffers());
    cursor->SetIndexName("ByGroupCode");
    std::vector<std::int32_t> two13 = inGroup(2), three13 = inGroup(3);
    two13.insert(std::find_if(two13.begin(), two13.end(), [](std::int32_t ID) { return ID < 13; }), 13);
    three13.erase(std::find(three13.begin(), three13.end(), 13));
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(readGroup(2), two13);
        EXPECT_EQ(readGroup(3), three13);
    }
    db.Database->RollbackTransaction();
    cursor->SetIndexName("ByGroupCode");
    EXPECT_EQ(readGroup(3), inGroup(3));

    // Another session adds a record to group 3 between two ranges.
    TSessionDatabase otherDb(started.Engine, dir.path());
    auto other = OpenCursor("Ledger", &otherDb);
    EXPECT_EQ(readGroup(3), inGroup(3));
    Post(*other, 243, "A000");  // group 3, the first code
    std::vector<std::int32_t> with243 = inGroup(3);
    with243.insert(with243.begin(), 243);
    EXPECT_EQ(readGroup(3), with243);
    EXPECT_EQ(readGroup(2), inGroup(2));
}

// Another session's changes between two tested blocks are seen by the next one: a
// record it deleted is not handed out, one it changed comes with its new values,
// one it added to the range is found.
TEST_F(CursorNavigationTest, TestedBlocksSeeAnotherSessionsChangesBetweenBlocks) {
    TSessionDatabase otherDb(started.Engine, dir.path());
    auto other = OpenCursor("Ledger", &otherDb);
    UseGroupThree();
    Bytes block(record.size() * 64);
    auto rowAt = [&](std::int32_t Slot) {
        const auto at = block.begin() + static_cast<std::ptrdiff_t>(record.size()) * Slot;
        return Bytes(at, at + static_cast<std::ptrdiff_t>(record.size()));
    };
    std::int32_t count = 3;
    ASSERT_EQ(cursor->ReadTestedRecordBlock(GroupKey.data(), kGroupBytes, count, block.data(), InGroup), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(IDOf(rowAt(2)), 13);

    const std::int32_t changed = 999;
    ASSERT_NO_FATAL_FAILURE(ChangeRecord(*other, 23, fAmount, changed));
    ASSERT_TRUE(other->SetToRecordNumber(18));
    ASSERT_EQ(other->GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(IDOf(record), 18);
    other->DeleteRecord(record.data(), true);
    Post(*other, 243);  // group 3, the last RecordID

    count = 64;
    EXPECT_EQ(cursor->ReadTestedRecordBlock(nullptr, 0, count, block.data(), InGroup), VOVIDA_EOF);
    std::vector<std::int32_t> ids, expected;
    for (std::int32_t i = 0; i < count; ++i) ids.push_back(IDOf(rowAt(i)));
    for (std::int32_t id = 23; id <= 243; id += 5) expected.push_back(id);
    EXPECT_EQ(ids, expected);
    ASSERT_FALSE(ids.empty());
    bool isNull = true;
    std::int32_t amount = 0;
    const Bytes first = rowAt(0);
    cursor->ReadFieldValue(fAmount, first.data(), isNull, &amount);
    EXPECT_EQ(amount, changed);
}

TEST_F(CursorNavigationTest, BlockRefreshAndDeleteReportEachRecordOnItsOwn) {
    const auto keySize = static_cast<std::size_t>(cursor->GetKeySize());
    Bytes block(record.size() * 3);
    Bytes marks(keySize * 3);
    std::int32_t count = 3;
    ASSERT_TRUE(cursor->SetToRecordNumber(19));
    ASSERT_EQ(cursor->ReadNextRecordBlock(count, block.data(), marks.data()), 0);  // 20, 21, 22
    auto slot = [&](std::int32_t Slot) {
        return block.data() + record.size() * static_cast<std::size_t>(Slot);
    };

    // Another cursor deletes record 21 meanwhile.
    auto other = OpenCursor("Ledger");
    ASSERT_TRUE(other->SetToRecordNumber(21));
    ASSERT_EQ(other->GetCurrentRecord(record.data(), false), 0);
    other->DeleteRecord(record.data(), true);

    cursor->RefreshRecordBlock(3, block.data(), marks.data());
    EXPECT_EQ(TDataCursor::GetRecordStatus(slot(0)), 0);
    EXPECT_EQ(IDOf(Bytes(slot(0), slot(1))), 20);
    EXPECT_EQ(TDataCursor::GetRecordStatus(slot(1)), 1);
    EXPECT_EQ(TDataCursor::GetRecordLink(slot(1)), VOVIDA_KEYORRECDELETED);
    EXPECT_EQ(TDataCursor::GetRecordStatus(slot(2)), 0);

    count = 3;
    cursor->DeleteRecordBlock(count, block.data(), marks.data());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(TDataCursor::GetRecordLink(slot(1)), VOVIDA_KEYORRECDELETED);
    EXPECT_EQ(cursor->GetRecordCount(), kRows - 3);
    EXPECT_TRUE(cursor->VerifyIndexTree(cursor->GetRootPage(), nullptr, kRows - 3));
}

TEST_F(CursorNavigationTest, BlockAddAndUpdateWritePackedValues) {
    // Packed values: per field its null flag and stored value.
    auto pack = [&](std::int32_t ID, const std::string& Code, std::int32_t Amount) {
        Bytes row(record.size(), 0);
        cursor->WriteFieldValue(fID, row.data(), false, false, &ID);
        cursor->WriteFieldValue(fCode, row.data(), false, false, Code.c_str());
        cursor->WriteFieldValue(fAmount, row.data(), false, false, &Amount);
        Bytes values;
        for (const TCursorFieldDef& field : cursor->GetFieldDefs()) {
            const auto at = row.begin() + field.NullFlagOffset;
            values.insert(values.end(), at, at + field.PhysicalSize + 1);
        }
        return values;
    };
    Bytes mark(static_cast<std::size_t>(cursor->GetKeySize()));
    cursor->AddRecordBlock(pack(500, "X500", 7).data(), {}, record.data(), mark.data());
    EXPECT_EQ(TDataCursor::GetRecordStatus(record.data()), 0);
    EXPECT_EQ(IDOf(record), 500);
    EXPECT_EQ(cursor->GetRecordCount(), kRows + 1);

    // A duplicate code fails this record alone, with its code.
    Bytes failed(record.size());
    cursor->AddRecordBlock(pack(501, "X500", 7).data(), {}, failed.data(), mark.data());
    EXPECT_EQ(TDataCursor::GetRecordStatus(failed.data()), 2);
    EXPECT_EQ(TDataCursor::GetRecordLink(failed.data()), VOVIDA_KEYVIOL);
    EXPECT_EQ(cursor->GetRecordCount(), kRows + 1);

    cursor->GetBookmarkKey(mark.data());
    cursor->UpdateRecordBlock(pack(500, "X501", 9).data(), {}, record.data(), mark.data());
    EXPECT_EQ(TDataCursor::GetRecordStatus(record.data()), 0);
    Bytes values = Values(std::nullopt, {}, 500);
    ASSERT_TRUE(cursor->FindKeyRecord(values.data(), record.data()));
    bool isNull = true;
    char code[9] = {};
    cursor->ReadFieldValue(fCode, record.data(), isNull, code);
    EXPECT_STREQ(code, "X501");
}

// ---------------------------------------------------------------------------
// Another session's change

TEST_F(CursorNavigationTest, AnotherSessionsChangeMakesTheCursorReSeekSilently) {
    db.Session->SetStrictChangeDetection(true);
    TSessionDatabase otherDb(started.Engine, dir.path());
    auto other = OpenCursor("Ledger", &otherDb);
    ASSERT_TRUE(cursor->SetToRecordNumber(100));

    // Records added by the other session appear in their places.
    Post(*other, 1000, "C-1");  // the first code
    EXPECT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(IDOf(record), 101) << "ID order: 1000 comes last";
    cursor->SetIndexName("ByCode");
    ASSERT_EQ(Current(), 101);    // C140
    Post(*other, 1001, "C140Z");  // between C140 (ID 101) and C141 (ID 100)
    EXPECT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(IDOf(record), 1001);
    EXPECT_EQ(cursor->GetRecordCount(), kRows + 2);
    EXPECT_EQ(cursor->GetRecordNumber(), 142);

    // The current record deleted: the cursor stands on the one after it.
    other->SetIndexName("ByCode");
    ASSERT_TRUE(other->FindKeyRecord(Values(std::nullopt, "C140Z").data(), record.data()));
    other->DeleteRecord(record.data(), true);
    EXPECT_EQ(Current(), 100);
    EXPECT_EQ(cursor->GetRecordNumber(), 142);
    EXPECT_EQ(cursor->GetRecordCount(), kRows + 1);
}

TEST_F(CursorNavigationTest, ACursorAtAnEndStaysThereWhenAnotherSessionAddsBeyondIt) {
    // A cursor before the first (after the last) record gives the new first (last)
    // record next, rather than stepping over it.
    db.Session->SetStrictChangeDetection(true);
    TSessionDatabase otherDb(started.Engine, dir.path());
    auto other = OpenCursor("Ledger", &otherDb);
    cursor->SetIndexName("ByCode");
    cursor->SetToBegin();
    Post(*other, 2000, "A");
    EXPECT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(IDOf(record), 2000);

    cursor->SetToEnd();
    Post(*other, 2001, "ZZ");
    EXPECT_EQ(cursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(IDOf(record), 2001);
}

// ---------------------------------------------------------------------------
// Find and locate

TEST_F(CursorNavigationTest, FindTakesWholeOrPartialKeys) {
    cursor->SetIndexName("ByGroupCode");
    const struct {
        const char* What;
        std::optional<std::int32_t> Group;
        const char* Code;
        std::int32_t FieldCount;
        std::uint16_t Partial;
        bool Nearest;
        bool Found;
        std::int32_t ID;  // the record the cursor ends on
    } cases[] = {
        {"whole key", 2, "C239", 0, 0, false, true, 2},
        {"missing key, exact", 2, "C238", 0, 0, false, false, -1},
        {"missing key, nearest: the next greater", 2, "C238", 0, 0, true, false, 2},
        {"first field only", 3, "", 1, 0, false, true, 238},
        {"null first field", std::nullopt, "", 1, 0, false, true, 240},
        {"a prefix of the second field", 1, "C23", 1, 3, false, true, 11},
        {"no greater key: the last record", 4, "D", 0, 0, true, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        cursor->SetToRecordNumber(1);
        const std::int32_t before = Current();
        const Bytes values = Values(c.Group, c.Code);
        EXPECT_EQ(
            cursor->Find(false, values.data(), record.data(), c.Partial, c.Nearest, c.FieldCount),
            c.Found);
        EXPECT_EQ(Current(), c.ID == -1 ? before : c.ID);
    }

    // A non-unique index compares the key fields only.
    cursor->SetIndexName("ByGroup");
    const Bytes three = Values(3);
    EXPECT_TRUE(cursor->Find(false, three.data(), nullptr, 0, false, 0));
    EXPECT_EQ(Current(), 3) << "duplicates in RecordID order";
}

TEST_F(CursorNavigationTest, ExactAndNearestLookupsOfTheSqlEngine) {
    const Bytes present = Values(std::nullopt, {}, 42);
    EXPECT_TRUE(cursor->FindKeyRecord(present.data(), record.data()));
    EXPECT_EQ(IDOf(record), 42);
    const Bytes absent = Values(std::nullopt, {}, 4200);
    EXPECT_FALSE(cursor->FindKeyRecord(absent.data(), nullptr));
    EXPECT_FALSE(cursor->FindNearestKey(absent.data(), 0));
    EXPECT_EQ(Current(), kRows) << "past the end: the last record";

    cursor->SetIndexName("ByGroupCode");
    EXPECT_TRUE(cursor->FindNearestKey(Values(2).data(), 1));
    EXPECT_EQ(GroupOfRow(Current()), 2);
    cursor->SetIndexName("ByGroup");
    EXPECT_TRUE(cursor->FindKeyRecord(Values(4).data(), record.data()));
    EXPECT_EQ(IDOf(record), 4);
}

TEST_F(CursorNavigationTest, LocateUsesAFittingIndexOrTestsEachRecord) {
    const std::int16_t code[] = {fCode};
    const std::int16_t group[] = {fGroup};
    const std::int16_t amountAndGroup[] = {fAmount, fGroup};
    const std::int16_t groupAndCode[] = {fGroup, fCode};
    auto values = [&](std::optional<std::int32_t> Group, const std::string& Code,
                      std::optional<std::int32_t> Amount) {
        Bytes v = Values(Group, Code);
        cursor->WriteFieldValue(fAmount, v.data(), false, false, Amount ? &*Amount : nullptr);
        return v;
    };
    std::uint8_t index = 0;
    EXPECT_TRUE(cursor->FindIndexForFields(1, code, index, false, false));
    EXPECT_EQ(index, iCode);
    EXPECT_FALSE(cursor->FindIndexForFields(1, code, index, false, true)) << "no no-case index";
    EXPECT_FALSE(cursor->FindIndexForFields(2, amountAndGroup, index, false, false));

    const struct {
        const char* What;
        std::int32_t Count;
        const std::int16_t* Fields;
        Bytes Values;
        std::uint16_t Partial;
        bool NoCase;
        bool Found;
        std::int32_t ID;
    } cases[] = {
        {"by the unique code index", 1, code, values(std::nullopt, "C200", {}), 0, false, true, 41},
        {"by the first index starting with Group: the lowest code", 1, group, values(4, "", {}), 0,
         false, true, 239},
        {"nulls equal nulls", 1, group, values(std::nullopt, "", {}), 0, false, true, 240},
        {"by a two-field index with a prefix", 2, groupAndCode, values(1, "C22", {}), 3, false,
         true, 21},
        {"without case: records tested one by one", 1, code, values(std::nullopt, "c200", {}), 0,
         true, true, 41},
        {"with case, through the index: no record", 1, code, values(std::nullopt, "c200", {}), 0,
         false, false, 0},
        {"no fitting index", 2, amountAndGroup, values(4, "", AmountOfRow(9)), 0, false, true, 9},
        {"nothing matches", 2, amountAndGroup, values(1, "", 1000), 0, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(cursor->SetToRecordNumber(120));
        Bytes out(record.size(), 0);
        EXPECT_EQ(
            cursor->Locate(c.Count, c.Fields, out.data(), c.Partial, c.NoCase, c.Values.data()),
            c.Found);
        if (c.Found) {
            EXPECT_EQ(IDOf(out), c.ID);
            EXPECT_EQ(Current(), c.ID);
        }
        EXPECT_EQ(cursor->GetActiveIndex(), iPrimary) << "the active index stays";
    }
    // Not found through the scan: the cursor stays where it was.
    ASSERT_TRUE(cursor->SetToRecordNumber(120));
    EXPECT_FALSE(cursor->Locate(2, amountAndGroup, nullptr, 0, false, values(1, "", 1000).data()));
    EXPECT_EQ(Current(), 120);

    // A range on another index: the scan, inside the range.
    cursor->SetIndexName("ByGroup");
    const Bytes two = Values(2);
    cursor->SetRange(false, two.data(), 0, two.data(), 0);
    EXPECT_FALSE(
        cursor->Locate(1, code, nullptr, 0, false, values(std::nullopt, "C200", {}).data()));
    EXPECT_TRUE(
        cursor->Locate(1, code, nullptr, 0, false, values(std::nullopt, "C199", {}).data()));
    EXPECT_EQ(Current(), 42);
}

// ---------------------------------------------------------------------------
// Ranges

TEST_F(CursorNavigationTest, RangesHoldTheKeysBetweenTheirBounds) {
    const struct {
        const char* What;
        const char* Index;
        std::optional<Bytes> Start;
        std::int32_t StartFields;
        std::optional<Bytes> End;
        std::int32_t EndFields;
        std::vector<std::int32_t> IDs;  // in index order
    } cases[] = {
        {"unique two-field index, one start and end field", "ByGroupCode", Values(3), 1, Values(3),
         1, RowsWhere([](std::int32_t id) { return GroupOfRow(id) == 3; }, true)},
        {"non-unique index: every duplicate", "ByGroup", Values(2), 0, Values(2), 0,
         RowsWhere([](std::int32_t id) { return GroupOfRow(id) == 2; })},
        {"nulls up to 1", "ByGroup", Values(std::nullopt), 0, Values(1), 0,
         [] {
             std::vector<std::int32_t> ids =
                 RowsWhere([](std::int32_t id) { return !GroupOfRow(id); });
             for (std::int32_t id : RowsWhere([](std::int32_t id) { return GroupOfRow(id) == 1; }))
                 ids.push_back(id);
             return ids;
         }()},
        {"start above end: empty",
         "ByCode",
         Values(std::nullopt, "C200"),
         0,
         Values(std::nullopt, "C100"),
         0,
         {}},
        {"unique index, whole keys",
         "ByCode",
         Values(std::nullopt, "C100"),
         0,
         Values(std::nullopt, "C103"),
         0,
         {141, 140, 139, 138}},
        {"no start: zero bytes",
         "ByCode",
         std::nullopt,
         0,
         Values(std::nullopt, "C002"),
         0,
         {240, 239}},
        {"no end: at most keys of zero bytes", "ByGroup", std::nullopt, 0, std::nullopt, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        cursor->SetIndexName(c.Index);
        cursor->SetRange(false, c.Start ? c.Start->data() : nullptr, c.EndFields,
                         c.End ? c.End->data() : nullptr, c.StartFields);
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(c.IDs.size()));
        EXPECT_EQ(Walk(true), c.IDs);
        EXPECT_EQ(Walk(false), std::vector<std::int32_t>(c.IDs.rbegin(), c.IDs.rend()));
        if (!c.IDs.empty()) {
            EXPECT_TRUE(cursor->SetToRecordNumber(static_cast<std::int32_t>(c.IDs.size())));
            EXPECT_EQ(Current(), c.IDs.back());
            EXPECT_EQ(cursor->GetRecordNumber(), static_cast<std::int32_t>(c.IDs.size()));
        }
        cursor->ResetRange();
        EXPECT_EQ(cursor->GetRecordCount(), kRows);
    }
}

TEST_F(CursorNavigationTest, ARangeSetBeforeItsFirstRecordWalksAsAfterSetToBegin) {
    // A range set for a First that follows stands before its first record at once,
    // and a SetToBegin on the first record needs no descent: both must reach the
    // range's first record whatever the range, at either end of the index or empty,
    // with the record count and record numbers of a range set the usual way.
    const struct {
        const char* What;
        const char* Index;
        std::optional<Bytes> Start;
        std::optional<Bytes> End;
        std::vector<std::int32_t> IDs;  // in index order
    } cases[] = {
        {"the index's first keys", "ByCode", std::nullopt, Values(std::nullopt, "C002"), {240, 239}},
        {"the index's first key alone", "ByCode", Values(std::nullopt, "C001"), Values(std::nullopt, "C001"), {240}},
        {"the index's last keys", "ByCode", Values(std::nullopt, "C239"), Values(std::nullopt, "D"), {2, 1}},
        {"inside a leaf", "ByCode", Values(std::nullopt, "C100"), Values(std::nullopt, "C103"), {141, 140, 139, 138}},
        {"across leaves", "ByCode", Values(std::nullopt, "C050"), Values(std::nullopt, "C150"),
         RowsWhere([](std::int32_t id) { return id >= 91 && id <= 191; }, true)},
        {"empty between two keys", "ByCode", Values(std::nullopt, "C100A"), Values(std::nullopt, "C100B"), {}},
        {"empty before the first key", "ByCode", Values(std::nullopt, "A"), Values(std::nullopt, "B"), {}},
        {"empty after the last key", "ByCode", Values(std::nullopt, "D"), Values(std::nullopt, "E"), {}},
        {"start above end", "ByCode", Values(std::nullopt, "C200"), Values(std::nullopt, "C100"), {}},
        {"non-unique index: every duplicate", "ByGroup", Values(2), Values(2),
         RowsWhere([](std::int32_t id) { return GroupOfRow(id) == 2; })},
        {"non-unique index: the nulls first", "ByGroup", Values(std::nullopt), Values(std::nullopt),
         RowsWhere([](std::int32_t id) { return !GroupOfRow(id); })},
    };
    auto walkOn = [&] {
        std::vector<std::int32_t> ids;
        while (cursor->GetNextRecord(record.data()) == 0) {
            ids.push_back(IDOf(record));
            EXPECT_EQ(cursor->GetRecordNumber(), static_cast<std::int32_t>(ids.size()));
        }
        return ids;
    };
    for (const bool fromMiddle : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (fromMiddle ? ", from the middle of the table" : ""));
            cursor->SetIndexName(c.Index);
            if (fromMiddle) {
                ASSERT_TRUE(cursor->SetToRecordNumber(kRows / 2));
            }
            cursor->SetRange(false, c.Start ? c.Start->data() : nullptr, 0, c.End ? c.End->data() : nullptr,
                             0, true);
            EXPECT_TRUE(cursor->IsBof());
            EXPECT_EQ(cursor->IsEof(), c.IDs.empty());
            EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(c.IDs.size()));
            EXPECT_EQ(walkOn(), c.IDs);
            // A First after a First, and after a step back to the first record.
            cursor->SetToBegin();
            cursor->SetToBegin();
            EXPECT_EQ(walkOn(), c.IDs);
            if (c.IDs.size() >= 2) {
                cursor->SetToBegin();
                ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
                ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
                ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
                EXPECT_EQ(IDOf(record), c.IDs[0]);
                cursor->SetToBegin();
                EXPECT_TRUE(cursor->IsBof());
                EXPECT_EQ(cursor->GetPriorRecord(record.data()), VOVIDA_BOF);
                EXPECT_EQ(walkOn(), c.IDs);
            }
            cursor->ResetRange();
        }
    }
}

TEST_F(CursorNavigationTest, AnotherSessionsChangeBetweenARangeAndItsFirstRecordIsSeen) {
    // A range set before its first record, or a cursor on the first record asked to
    // go to the beginning, must not give the first record as it was: another
    // session's record added before it, or its deletion, shows in the next step.
    db.Session->SetStrictChangeDetection(true);
    TSessionDatabase otherDb(started.Engine, dir.path());
    auto other = OpenCursor("Ledger", &otherDb);
    other->SetIndexName("ByCode");
    cursor->SetIndexName("ByCode");
    const Bytes from = Values(std::nullopt, "C0995");
    const Bytes to = Values(std::nullopt, "C102");
    auto first = [&] {
        return cursor->GetNextRecord(record.data()) == 0 ? IDOf(record) : 0;
    };

    cursor->SetRange(false, from.data(), 0, to.data(), 0, true);
    Post(*other, 4000, "C0999");  // before C100 (ID 141), inside the range
    EXPECT_EQ(first(), 4000);
    EXPECT_EQ(first(), 141);

    // The cursor stands on the range's first record; another session deletes it.
    cursor->SetToBegin();
    ASSERT_EQ(first(), 4000);
    ASSERT_TRUE(other->FindKeyRecord(Values(std::nullopt, "C0999").data(), record.data()));
    other->DeleteRecord(record.data(), true);
    cursor->SetToBegin();
    EXPECT_EQ(first(), 141);
    EXPECT_EQ(cursor->GetRecordCount(), 3);

    // A new range, then the first record of it deleted before the step.
    cursor->SetRange(false, Values(std::nullopt, "C101").data(), 0, to.data(), 0, true);
    ASSERT_TRUE(other->FindKeyRecord(Values(std::nullopt, "C101").data(), record.data()));
    other->DeleteRecord(record.data(), true);
    EXPECT_EQ(first(), 139);
    EXPECT_EQ(first(), 0);
}

TEST_F(CursorNavigationTest, ARangeKeepsSearchesAndChangesInside) {
    cursor->SetIndexName("ByCode");
    ASSERT_TRUE(cursor->SetToRecordNumber(1));  // C001, outside the range below
    const Bytes from = Values(std::nullopt, "C100");
    const Bytes to = Values(std::nullopt, "C109");
    cursor->SetRange(false, from.data(), 0, to.data(), 0);
    EXPECT_EQ(Current(), 141) << "the nearest record inside";

    // A key below the range: its first record, not found; above: its last.
    EXPECT_FALSE(cursor->Find(false, Values(std::nullopt, "C050").data(), nullptr, 0, true, 0));
    EXPECT_EQ(Current(), 141);
    EXPECT_FALSE(cursor->Find(false, Values(std::nullopt, "C150").data(), nullptr, 0, true, 0));
    EXPECT_EQ(Current(), 132);

    // A record appended inside the range counts; one outside doesn't show.
    Post(*cursor, 3000, "C105A");
    EXPECT_EQ(cursor->GetRecordCount(), 11);
    EXPECT_EQ(Current(), 3000);
    Post(*cursor, 3001, "C200A");
    EXPECT_EQ(cursor->GetRecordCount(), 11);
    EXPECT_NE(Current(), 3001);
    std::vector<std::int32_t> walked = Walk(true);
    EXPECT_EQ(walked.size(), 11u);
    EXPECT_EQ(std::count(walked.begin(), walked.end(), 3001), 0);
}

TEST_F(CursorNavigationTest, RangeKeysOfComparisonsBoundTheRecordsThatSatisfyThem) {
    const struct {
        std::uint8_t Operator;
        std::int32_t Value;
        std::function<bool(std::int32_t)> Keep;  // of an amount
    } cases[] = {
        {kExpEqual, 50, [](std::int32_t a) { return a == 50; }},
        {kExpGreater, 50, [](std::int32_t a) { return a > 50; }},
        {kExpLess, 50, [](std::int32_t a) { return a < 50; }},
        {kExpGreaterEqual, 50, [](std::int32_t a) { return a >= 50; }},
        {kExpLessEqual, 50, [](std::int32_t a) { return a <= 50; }},
        // The key of 255 ends in 0xFF: its successor carries into the byte on its left.
        {kExpGreater, 255, [](std::int32_t a) { return a > 255; }},
        {kExpLessEqual, 255, [](std::int32_t a) { return a <= 255; }},
    };
    // Amounts 0 to 100, 255 and 256.
    Post(*cursor, 4000, "X1", 255);
    Post(*cursor, 4001, "X2", 256);
    auto check = [&](const char* Index) {
        cursor->SetIndexName(Index);
        for (const auto& k : cases) {
            SCOPED_TRACE(::testing::Message()
                         << Index << ": operator " << int(k.Operator) << " " << k.Value);
            Bytes values(record.size(), 0);
            cursor->WriteFieldValue(fAmount, values.data(), false, false, &k.Value);
            TKeyBuffer start{};
            TKeyBuffer end{};
            cursor->BuildKey(values.data(), start.data());
            cursor->BuildRangeKeys(k.Operator, kTypeInteger, false, false, end.data(), start.data(),
                                   0, 4);
            cursor->SetRange(true, start.data(), 0, end.data(), 0);
            std::multiset<std::int32_t> expected;
            for (std::int32_t id = 1; id <= kRows; ++id)
                if (k.Keep(AmountOfRow(id))) expected.insert(id);
            if (k.Keep(255)) expected.insert(4000);
            if (k.Keep(256)) expected.insert(4001);
            const std::vector<std::int32_t> walked = Walk(true);
            EXPECT_EQ(std::multiset<std::int32_t>(walked.begin(), walked.end()), expected);
            cursor->ResetRange();
        }
    };
    // The descending index covers the larger values before the key.
    check("ByAmountDown");
    cursor.reset();
    {
        auto editor = OpenExclusive("Ledger");
        editor->AddSecondaryIndex(MakeIndex("ByAmount", {fAmount}), false, false, false);
    }
    cursor = OpenCursor("Ledger");
    check("ByAmount");
}

TEST_F(CursorNavigationTest, RangeKeysOfComparisonsWithNullLeaveNullsWhereTheyBelong) {
    using TGroup = std::optional<std::int32_t>;
    const struct {
        std::uint8_t Operator;
        TGroup Value;
        std::function<bool(TGroup)> Keep;
    } cases[] = {
        {kExpEqual, std::nullopt, [](TGroup g) { return !g; }},
        {kExpGreaterEqual, std::nullopt, [](TGroup g) { return !g; }},  // as =
        {kExpNotEqual, std::nullopt, [](TGroup g) { return g.has_value(); }},
        {kExpGreater, std::nullopt, [](TGroup g) { return g.has_value(); }},
        {kExpLess, 3, [](TGroup g) { return g && *g < 3; }},
        {kExpGreaterEqual, 3, [](TGroup g) { return g && *g >= 3; }},
    };
    cursor->SetIndexName("ByGroup");
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "operator " << int(k.Operator) << " "
                                          << (k.Value ? std::to_string(*k.Value) : "null"));
        const Bytes values = Values(k.Value);
        TKeyBuffer start{};
        TKeyBuffer end{};
        cursor->BuildKey(values.data(), start.data());
        cursor->BuildRangeKeys(k.Operator, kTypeInteger, false, !k.Value, end.data(), start.data(),
                               0, 4);
        cursor->SetRange(true, start.data(), 0, end.data(), 0);
        std::vector<std::int32_t> walked = Walk(true);
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, RowsWhere([&](std::int32_t id) { return k.Keep(GroupOfRow(id)); }));
        cursor->ResetRange();
    }
}

// ---------------------------------------------------------------------------
// Damaged indexes

class DamagedIndexTest : public CursorNavigationTest {
  protected:
    // The primary index's leaves in chain order, read through an exclusive cursor.
    std::vector<std::int32_t> PrimaryLeaves() {
        cursor.reset();
        auto reader = OpenExclusive("Ledger");
        std::vector<std::int32_t> leaves;
        std::int32_t number = reader->GetRootPage();
        for (;;) {
            TPage* page = nullptr;
            EXPECT_TRUE(reader->GetIndexPage(number, page));
            const bool leaf = page->IsLeaf();
            const std::int32_t next = leaf ? page->GetNextPage() : page->GetEntryPointer(1);
            if (leaf) leaves.push_back(number);
            reader->ReleaseIndexPage(page);
            if (leaf && next == 0) break;
            number = next;
        }
        reader.reset();
        cursor = OpenCursor("Ledger");
        return leaves;
    }
    // Hands leaf page Leaf, pinned through an exclusive cursor, to Use; changes are
    // written when that cursor closes, and the test's cursor is opened again after it.
    void OnLeaf(std::int32_t Leaf, const std::function<void(TDataCursor&, TPage&)>& Use) {
        cursor.reset();
        {
            auto editor = OpenExclusive("Ledger");
            TPage* page = nullptr;
            ASSERT_TRUE(editor->GetIndexPage(Leaf, page));
            Use(*editor, *page);
            editor->ReleaseIndexPage(page);
        }
        cursor = OpenCursor("Ledger");
    }
    // How a walk from one end to the other ends: 0 when it runs out of records, else
    // the code of the engine error it raises.
    std::uint16_t WalkEnd(bool Forward) {
        return CodeOf([&] {
            if (Forward)
                cursor->SetToBegin();
            else
                cursor->SetToEnd();
            for (std::int32_t n = 0; n <= 10 * kRows; ++n)
                if ((Forward ? cursor->GetNextRecord(record.data())
                             : cursor->GetPriorRecord(record.data())) != 0)
                    return;
            ADD_FAILURE() << "the walk returned records without end";
        });
    }
};

TEST_F(DamagedIndexTest, ALeafLinkedToItselfIsACorruptIndexNotAnEndlessWalk) {
    // Pins the fault that walks followed leaf links unchecked: a leaf linked to
    // itself returned its records forever, an empty one hung a single step.
    const struct {
        const char* What;
        int Leaf;    // in chain order; -1 the last
        bool Empty;  // its entries removed
        bool Next;   // its next link points at itself
        bool Prior;  // its prior link points at itself
    } cases[] = {
        {"the first leaf's next link", 0, false, true, false},
        {"the last leaf's prior link", -1, false, false, true},
        {"both links of a middle leaf", 1, false, true, true},
        {"an empty middle leaf's next link", 1, true, true, false},
        {"an empty middle leaf's prior link", 1, true, false, true},
    };
    const std::vector<std::int32_t> leaves = PrimaryLeaves();
    ASSERT_GE(leaves.size(), 3u);
    cursor.reset();
    const std::string index = dir.file("Ledger.idx");
    const std::string sound = dir.file("Ledger.sound");
    std::filesystem::copy_file(index, sound);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::int32_t leaf =
            c.Leaf < 0 ? leaves.back() : leaves[static_cast<std::size_t>(c.Leaf)];
        OnLeaf(leaf, [&](TDataCursor&, TPage& Page) {
            if (c.Empty) Page.SetKeyCount(0);
            if (c.Next) Page.SetNextPage(leaf);
            if (c.Prior) Page.SetPriorPage(leaf);
        });
        EXPECT_EQ(WalkEnd(true), c.Next ? VOVIDA_INDEXCORRUPT : 0);
        EXPECT_EQ(WalkEnd(false), c.Prior ? VOVIDA_INDEXCORRUPT : 0);
        cursor.reset();
        std::filesystem::copy_file(sound, index, std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(DamagedIndexTest, StepsRepeatedAtTheEndOfARangeAreNoLoop) {
    // A step past the range's end crosses to the next leaf and is taken back; many
    // of them must not add up to the loop bound.
    const std::vector<std::int32_t> leaves = PrimaryLeaves();
    std::int32_t lastID = 0;  // the last key of the first leaf
    OnLeaf(leaves.front(), [&](TDataCursor& Reader, TPage& Page) {
        const Bytes last = enginetest::ReadSlot(Reader, Page.GetEntryPointer(Page.GetKeyCount()));
        bool isNull = true;
        Reader.ReadFieldValue(fID, last.data(), isNull, &lastID);
    });
    const Bytes low = Values(std::nullopt, {}, 1);
    const Bytes high = Values(std::nullopt, {}, lastID);
    cursor->SetRange(false, low.data(), 0, high.data(), 0);
    cursor->SetToBegin();
    std::int32_t walked = 0;
    while (cursor->GetNextRecord(record.data()) == 0) ++walked;
    EXPECT_EQ(walked, lastID);
    for (std::int32_t n = 0; n <= 2 * cursor->GetIndexPageCount(); ++n)
        ASSERT_EQ(cursor->GetNextRecord(record.data()), VOVIDA_EOF) << n;
}

TEST_F(DamagedIndexTest, AKeyOfASlotNotInUseIsADamagedTable) {
    // Pins the fault that a record read through an index was taken whatever its
    // slot's status: a key of a deleted slot returned the deleted record as live.
    const struct {
        const char* What;
        std::uint8_t Status;  // given to the slot of ID 100
        std::uint16_t Code;   // of walks by the primary and a secondary index
    } cases[] = {
        {"a deleted slot", kRecordDeleted, VOVIDA_FILECORRUPT},
        {"a remote cursor's copy of a record", kRecordRemoteCopy, 0},
        {"a slot in use", kRecordInUse, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        cursor.reset();
        {
            auto editor = OpenExclusive("Ledger");
            TRecord* slot = editor->PinRecordSlot(100);
            slot->SetStatus(c.Status);
            editor->ReleaseRecordBuffer(slot);
        }
        for (const char* index : {"", "ByCode"}) {
            SCOPED_TRACE(index);
            cursor = OpenCursor("Ledger");
            if (*index) cursor->SetIndexName(index);
            EXPECT_EQ(WalkEnd(true), c.Code);
            EXPECT_EQ(WalkEnd(false), c.Code);
            cursor.reset();
        }
    }
}

TEST_F(DamagedIndexTest, ARecordCountOffTheKeysOfARootNodeFailsTheCheckedOpen) {
    // Pins the fault that opens took a record count that disagrees with the primary
    // index; with several leaves the root node's entries count the keys.
    ASSERT_GT(PrimaryLeaves().size(), 1u);
    cursor.reset();
    {
        std::fstream data(dir.file("Ledger.dat"), std::ios::in | std::ios::out | std::ios::binary);
        std::uint8_t count[4];
        PutLE32(count, kRows + 1);
        data.seekp(41);
        data.write(reinterpret_cast<const char*>(count), 4);
    }
    EXPECT_EQ(CodeOf([&] { OpenCursor("Ledger"); }), VOVIDA_HEADERCORRUPT);
    auto unchecked = NewCursor("Ledger");
    unchecked->NoOpenCheck = true;
    unchecked->OpenCursor();
    EXPECT_EQ(unchecked->GetTableRecordCount(), kRows + 1);
}

}  // namespace
