// Index management on populated tables: adding unique and non-unique indexes over
// records with duplicates (refused, asked, stopped, dropped), builds that fail and
// leave the table as it was, key size limits, progress, the primary index replaced
// and reset, deleting one index or all of them, and switching the active index.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/field_types.h"
#include "storage/lib/index_key.h"
#include "storage/lib/little_endian.h"
#include "tests/support/test_printers.h"

namespace {

using enginetest::AppendIndexedItem;
using enginetest::AppendItem;
using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::ItemsDefinition;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::ReadSlot;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;

// One question of the data-loss event.
struct TQuestion {
    TDataLossCause Cause;
    // Holds the name of the index under construction: "ByAmount" in these tests.
    std::string Context;
};

// Gives each test a fresh "Items" table whose field 1 is ID and field 2 is Amount. The tests open
// their own cursors, because some need a shared or read-only one.
class IndexManagementTest : public CursorTest {
  protected:
    void SetUp() override { CreateTable(ItemsDefinition()); }

    // An exclusive cursor on "Items" holding records (ID, Amount) with their keys.
    std::unique_ptr<TDataCursor> Populated(const std::vector<std::pair<int, int>>& Records) {
        // Adding or deleting indexes needs exclusive access, so a shared cursor would not do here.
        // Records take slots 1, 2, 3 in list order, and the tests use those slot numbers as
        // RecordIDs.
        auto cursor = OpenExclusive();
        for (const auto& [id, amount] : Records) AppendIndexedItem(*cursor, id, amount);
        return cursor;
    }
    // The key of a value of an index on one Integer field: null flag and value, and
    // for a non-unique index the RecordID.
    static Bytes IntegerKey(std::int32_t Value, std::optional<std::int32_t> RecordID = {}) {
        // One flag byte and a four-byte value make 5; the four-byte RecordID brings a non-unique
        // key to 9. IntegerKey(10, 3) therefore puts 10 at bytes 1 to 4 and 3 at bytes 5 to 8.
        Bytes key(RecordID ? 9 : 5);
        // A flag of 1 marks a value that is present, so this helper cannot build the key of a
        // null.
        key[0] = 1;
        IntegerToIndexKey(Value, key.data() + 1);
        if (RecordID) IntegerToIndexKey(*RecordID, key.data() + 5);
        return key;
    }
    // Whether the active index's tree is sound and holds Keys keys.
    static bool TreeHolds(TDataCursor& Cursor, std::int64_t Keys) {
        // A root page of 0 means that no tree exists, which is right only when no keys are
        // expected. VerifyIndexTree is called only with a real page.
        const std::int32_t root = Cursor.GetRootPage();
        return root == 0 ? Keys == 0 : Cursor.VerifyIndexTree(root, nullptr, Keys);
    }
    // Reads what is on disk, not what a cursor still buffers, so tests that compare contents flush
    // the cursor before taking their first copy.
    std::string FileBytes(const std::string& Name) {
        std::ifstream in(dir.file(Name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Asks nothing and keeps the questions.
    void Listen(TDataCursor& Cursor, bool Continue = true, bool StopAsking = false) {
        // The lambda captures the fixture, so the answers stay fixed for this cursor while the
        // questions collect in one shared list.
        Cursor.SetDataLostEvent([this, Continue, StopAsking](TDataLossCause Cause,
                                                             const std::string& Context, bool& Stop,
                                                             bool& Go) {
            questions.push_back({Cause, Context});
            // The two answers are independent. Stop ends the asking while the build continues, and
            // Go set to false gives up the build itself.
            Stop = StopAsking;
            Go = Continue;
        });
    }
    // The status byte of record slot Slot.
    static std::uint8_t StatusOf(TDataCursor& Cursor, std::int32_t Slot) {
        return ReadSlot(Cursor, Slot)[0];
    }

    // Nothing clears this list between builds, so its size counts the questions of the whole test.
    std::vector<TQuestion> questions;
};

// Field 2 is Amount. As the index is unique, its keys are the five-byte form without a RecordID,
// and two records with the same Amount collide. The flags that follow the definition in
// AddSecondaryIndex are, in order: drop duplicates, ask through the event, and report progress.
const TIndexDefinition kByAmount = MakeIndex("ByAmount", {2}, true);

// ---------------------------------------------------------------------------
// Duplicates

TEST_F(IndexManagementTest, AUniqueIndexOverDuplicatesWithoutAnEventIsRefusedAndChangesNothing) {
    auto cursor = Populated({{1, 10}, {2, 20}, {3, 10}});
    // Brings both files up to date before they are copied. Otherwise buffered writes from filling
    // the table could later look like changes made by the refused build.
    cursor->FlushBuffers(true, false, false, true, true);
    const std::string data = FileBytes("Items.dat");
    const std::string index = FileBytes("Items.idx");

    try {
        // With neither dropping nor asking chosen, the second Amount of 10 in record 3 has no way
        // out but an error.
        cursor->AddSecondaryIndex(kByAmount, false, false, false);
        FAIL() << "a unique index over duplicates was added";
    } catch (const EVOVIDAEngineError& e) {
        // The exception is caught by hand because the message is checked as well as the code, and
        // CodeOf gives the code alone.
        EXPECT_EQ(e.ErrorCode, VOVIDA_KEYVIOL);
        EXPECT_NE(std::string(e.what()).find("ByAmount"), std::string::npos) << e.what();
    }
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
    EXPECT_EQ(cursor->GetTableRecordCount(), 3);
    EXPECT_EQ(cursor->GetActiveIndex(), kPrimaryIndexSlot);
    EXPECT_TRUE(TreeHolds(*cursor, 3));
    // The failed build must also leave the cursor where it was, before the first record.
    EXPECT_TRUE(cursor->IsBof());
    EXPECT_EQ(testsupport::ByteDifference(FileBytes("Items.dat"), data), "");
    EXPECT_EQ(testsupport::ByteDifference(FileBytes("Items.idx"), index), "");
    // A failed build must not leave its .ibk file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Items.ibk")));
}

// Amount 10 is in slots 1, 3 and 4. The first holder stays, so slots 3 and 4 each raise a question
// and then go, which leaves 4 - 2 = 2 records.
TEST_F(IndexManagementTest, WhenTheEventGoesOnTheLaterDuplicatesLeaveTheTable) {
    auto cursor = Populated({{1, 10}, {2, 20}, {3, 10}, {4, 10}});
    Listen(*cursor);
    cursor->AddSecondaryIndex(kByAmount, false, true, false);

    // An ASSERT rather than an EXPECT, since the next lines index into the list and must not run
    // on an empty one.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].Cause, dlKeyViolation);
    EXPECT_EQ(questions[0].Context, "ByAmount");
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 1);
    EXPECT_EQ(cursor->GetTableRecordCount(), 2);
    EXPECT_EQ(StatusOf(*cursor, 1), kRecordInUse);
    EXPECT_EQ(StatusOf(*cursor, 3), kRecordDeleted);
    EXPECT_EQ(StatusOf(*cursor, 4), kRecordDeleted);
    // The freed slots head the deleted-record chain, the last one freed first.
    EXPECT_EQ(cursor->GetTable()->GetDataFile().GetFirstFreeSlot(), 4);
    // Their keys left the primary index too.
    EXPECT_TRUE(TreeHolds(*cursor, 2));
    // The default primary index is keyed by RecordID, so these keys name slots 2 and 3, not the ID
    // field, although the two agree in this table.
    EXPECT_TRUE(cursor->KeyExists(IntegerKey(2).data()));
    EXPECT_FALSE(cursor->KeyExists(IntegerKey(3).data()));
    // TreeHolds and FindIndexEntry work on the active index, so the new one has to be made active
    // before it can be examined.
    cursor->SwitchIndex(1);
    EXPECT_TRUE(TreeHolds(*cursor, 2));
    // The entry must lead to record 1: the survivor of a group of duplicates is the one met first,
    // not the last.
    EXPECT_TRUE(cursor->FindIndexEntry(IntegerKey(10).data(), 1));
    EXPECT_TRUE(cursor->FindIndexEntry(IntegerKey(20).data(), 2));
    EXPECT_EQ(cursor->GetRecordCount(), 2);
}

TEST_F(IndexManagementTest, StopAskingRemovesTheRestWithoutAQuestion) {
    auto cursor = Populated({{1, 10}, {2, 10}, {3, 10}});
    // The first answer already sets Stop. Slot 2 is asked about, slot 3 goes silently, and one
    // question stands against two removals.
    Listen(*cursor, true, true);
    cursor->AddSecondaryIndex(kByAmount, false, true, false);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(cursor->GetTableRecordCount(), 1);
}

TEST_F(IndexManagementTest, DroppingDuplicatesAsksNothing) {
    auto cursor = Populated({{1, 10}, {2, 10}});
    // The listener is there to prove a negative: with the drop flag set, an event that is present
    // must still not be called.
    Listen(*cursor);
    cursor->AddSecondaryIndex(kByAmount, true, false, false);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(cursor->GetTableRecordCount(), 1);
    EXPECT_EQ(StatusOf(*cursor, 2), kRecordDeleted);
}

TEST_F(IndexManagementTest, DuplicatesAreRemovedFromATableLargerThanItsCache) {
    // 3000 records: amounts 0 to 2499, then 0 to 499 again.
    std::vector<std::pair<int, int>> records;
    // Record n goes to slot n + 1. Amount 0 is thus in slots 1 and 2501, and amount 499 in slots
    // 500 and 3000.
    for (int n = 0; n < 3000; ++n) records.emplace_back(n, n % 2500);
    auto cursor = Populated(records);
    cursor->AddSecondaryIndex(kByAmount, true, false, false);
    EXPECT_EQ(cursor->GetTableRecordCount(), 2500);
    // Slot 2501 holds n = 2500, whose amount wraps to 0, so it is the first duplicate. Slot 2500
    // holds amount 2499 and is the last record that must stay.
    EXPECT_EQ(StatusOf(*cursor, 2501), kRecordDeleted);
    EXPECT_EQ(StatusOf(*cursor, 2500), kRecordInUse);
    EXPECT_TRUE(TreeHolds(*cursor, 2500));
    cursor->SwitchIndex(1);
    EXPECT_TRUE(TreeHolds(*cursor, 2500));
    // Amount 499 must still lead to slot 500, its first holder, after slot 3000 has gone.
    EXPECT_TRUE(cursor->FindIndexEntry(IntegerKey(499).data(), 500));
}

TEST_F(IndexManagementTest, AnEventThatStopsTheBuildLeavesTheTableAsItWas) {
    auto cursor = Populated({{1, 10}, {2, 20}, {3, 10}});
    cursor->FlushBuffers(true, false, false, true, true);
    const std::string data = FileBytes("Items.dat");
    const std::string index = FileBytes("Items.idx");
    // Continue is false here, so the first question, about slot 3, is also the last.
    Listen(*cursor, false);
    // Stopping through the event is not an error: the call returns normally. A caller learns that
    // no index was added from the index count, not from an exception.
    cursor->AddSecondaryIndex(kByAmount, false, true, false);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
    EXPECT_EQ(cursor->GetTableRecordCount(), 3);
    EXPECT_EQ(StatusOf(*cursor, 3), kRecordInUse);
    EXPECT_TRUE(TreeHolds(*cursor, 3));
    EXPECT_EQ(testsupport::ByteDifference(FileBytes("Items.dat"), data), "");
    EXPECT_EQ(testsupport::ByteDifference(FileBytes("Items.idx"), index), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("Items.ibk")));
}

TEST_F(IndexManagementTest, ANonUniqueIndexKeepsEveryRecordInRecordIDOrder) {
    auto cursor = Populated({{1, 10}, {2, 20}, {3, 10}});
    // Equal amounts do not collide here because each key ends in its RecordID, so the build
    // succeeds although no flag deals with duplicates.
    cursor->AddSecondaryIndex(MakeIndex("ByAmount", {2}, false), false, false, false);
    EXPECT_EQ(cursor->GetTableRecordCount(), 3);
    cursor->SwitchIndex(1);
    EXPECT_EQ(cursor->GetKeySize(), 9);
    EXPECT_TRUE(TreeHolds(*cursor, 3));
    // A search in a non-unique index needs the RecordID in the key; the five-byte form would not
    // fill the nine bytes.
    EXPECT_TRUE(cursor->FindIndexEntry(IntegerKey(10, 1).data(), 1));
    EXPECT_TRUE(cursor->FindIndexEntry(IntegerKey(10, 3).data(), 3));
    // Positions: 10 (RecordID 1), 10 (RecordID 3), then 20.
    const Bytes from = IntegerKey(10, 2);
    const Bytes to = IntegerKey(20, 0);
    // Range bounds need not be keys that exist. (10, 2) falls between (10, 1) and (10, 3), and
    // (20, 0) falls before (20, 2), so position 2 alone is inside.
    cursor->SetRangeKeys(from.data(), to.data());
    cursor->ComputeRangeBounds();
    EXPECT_EQ(cursor->GetRangeStart(), 2);
    EXPECT_EQ(cursor->GetRangeEnd(), 2);
}

// ---------------------------------------------------------------------------
// Builds that fail

TEST_F(IndexManagementTest, AFailureDuringTheBuildLeavesTheTableAsItWas) {
    std::vector<std::pair<int, int>> records;
    // The amounts all differ, so no duplicate can end the build before the progress event does.
    for (int n = 1; n <= 40; ++n) records.emplace_back(n, n);
    auto cursor = Populated(records);
    cursor->FlushBuffers(true, false, false, true, true);
    const std::string index = FileBytes("Items.idx");
    // Throwing at 50 percent breaks the build off midway, when part of the work has been done and
    // has to be undone.
    cursor->SetProgressEvent([](std::int32_t Percent) {
        if (Percent >= 50) throw std::runtime_error("cancelled");
    });
    // The last flag turns on the progress reports this test depends on. The exception from the
    // event must reach the caller with its own type, not wrapped in an engine error.
    EXPECT_THROW(cursor->AddSecondaryIndex(kByAmount, false, false, true), std::runtime_error);
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
    EXPECT_EQ(cursor->GetTableRecordCount(), 40);
    EXPECT_TRUE(TreeHolds(*cursor, 40));
    EXPECT_EQ(testsupport::ByteDifference(FileBytes("Items.idx"), index), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("Items.ibk")));
}

TEST_F(IndexManagementTest, ARecordThatCannotBeRemovedFailsTheBuild) {
    // Slot 3 lacks its primary key: removing the duplicate finds the index damaged.
    auto cursor = Populated({{1, 10}, {2, 20}});
    // AppendItem writes the record without adding keys, unlike AppendIndexedItem. Its Amount
    // repeats that of slot 1, so the build will want to remove it.
    AppendItem(*cursor, 3, 10);
    cursor->FlushBuffers(true, false, false, true, true);
    const std::string data = FileBytes("Items.dat");
    EXPECT_EQ(CodeOf([&] { cursor->AddSecondaryIndex(kByAmount, true, false, false); }),
              VOVIDA_INDEXCORRUPT);
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
    EXPECT_EQ(cursor->GetTableRecordCount(), 3);
    EXPECT_EQ(StatusOf(*cursor, 3), kRecordInUse);
    // Equal bytes show that the removal was not left half done in the data file.
    EXPECT_EQ(testsupport::ByteDifference(FileBytes("Items.dat"), data), "");
}

// ---------------------------------------------------------------------------
// BLOB blocks of removed records

class BlobIndexTest : public CursorTest {
  protected:
    // Uses a table of its own, since removing a record with a BLOB must free blocks as well as a
    // slot and keys. Code is field 1 and Notes is field 2.
    void SetUp() override {
        CreateTable(
            MakeDefinition({MakeField("Code", kTypeInteger), MakeField("Notes", kTypeBlob)}),
            "Notes");
        cursor = OpenExclusive("Notes");
    }
    // A record with Code and a BLOB of Blocks blocks numbered BlobNumber (the last
    // block claims Claim instead); returns the blocks.
    std::vector<std::int32_t> Append(std::int32_t Code, std::int32_t Blocks,
                                     std::int32_t BlobNumber, std::int32_t Claim) {
        // The blocks are taken in a first pass and linked in a second, because a block can point
        // to its successor only once that one's number is known.
        std::vector<std::int32_t> numbers;
        for (std::int32_t n = 0; n < Blocks; ++n) {
            std::int32_t number = 0;
            TBlock* block = cursor->GetFreeBlobBlock(number);
            // Append(1, 2, 5, 6) marks its blocks 5 and 6 while the record says 5, which makes a
            // chain that goes wrong at its second block. Passing the same number twice gives a
            // sound chain.
            block->SetBlobNumber(n + 1 == Blocks ? Claim : BlobNumber);
            const std::uint8_t bytes[4] = {1, 2, 3, 4};
            block->WriteData(0, 4, bytes);
            // A block obtained from the cursor is held until it is released, so each fetch here is
            // paired with a release.
            cursor->ReleaseBlobBlock(block);
            numbers.push_back(number);
        }
        for (std::size_t n = 0; n < numbers.size(); ++n) {
            TBlock* block = nullptr;
            // The call may return false without a block to use, so it is repeated until it returns
            // true.
            while (!cursor->GetBlobBlock(numbers[n], 1, block)) {
            }
            // Next block 0 ends the chain.
            block->SetNextBlock(n + 1 < numbers.size() ? numbers[n + 1] : 0);
            cursor->ReleaseBlobBlock(block);
        }
        const std::int32_t slot = enginetest::AppendThrough(*cursor, [&](std::uint8_t* Record) {
            cursor->WriteFieldValue(1, Record, false, false, &Code);
            const TFieldDefinition& notes = cursor->GetTableFieldDef(2);
            // The BLOB field in a record is a flag byte, the number of the first block in four
            // bytes, and the BLOB number in four more. A record without blocks gets flag 0 and
            // first block 0.
            Record[notes.NullFlagOffset] = Blocks > 0 ? 1 : 0;
            PutLE32(Record + notes.NullFlagOffset + 1,
                    static_cast<std::uint32_t>(Blocks > 0 ? numbers[0] : 0));
            // This number ties the record to its blocks: each block of the chain has to carry the
            // same one.
            PutLE32(Record + notes.NullFlagOffset + 5, static_cast<std::uint32_t>(BlobNumber));
        });
        // Keys come last, as they need the slot. Without them a later removal would fail on the
        // missing primary key before the blocks mattered.
        enginetest::AddKeysOf(*cursor, slot);
        return numbers;
    }
    // A member of the derived fixture, so it is destroyed before the members of CursorTest that it
    // was opened from.
    std::unique_ptr<TDataCursor> cursor;
};

// Both records have Code 1, so the second is dropped as a duplicate. Its two blocks must be freed,
// while the single block of the first record stays in use.
TEST_F(BlobIndexTest, ARemovedRecordsBlobBlocksGoToTheFreeChain) {
    Append(1, 1, 1, 1);
    const std::vector<std::int32_t> blocks = Append(1, 2, 2, 2);
    cursor->AddSecondaryIndex(MakeIndex("ByCode", {1}, true), true, false, false);
    EXPECT_EQ(cursor->GetTableRecordCount(), 1);
    std::set<std::int32_t> free;
    for (std::int32_t number = cursor->GetTable()->GetBlobFile().GetFirstFreeBlock();
         number != 0 && free.size() < 10;) {
        free.insert(number);
        TBlock* block = nullptr;
        while (!cursor->GetBlobBlock(number, 1, block)) {
        }
        // The next number is read while the block is still held; after the release the pointer
        // must not be used.
        number = block->GetNextBlock();
        cursor->ReleaseBlobBlock(block);
    }
    // Comparing sets leaves the order of the free chain open. A block of the surviving record
    // among them would fail the test.
    EXPECT_EQ(free, std::set<std::int32_t>(blocks.begin(), blocks.end()));
}

TEST_F(BlobIndexTest, ABlobChainThatIsNotTheRecordsFailsTheBuild) {
    // The record that stays has no BLOB, so the damaged chain is met only when the second record
    // is removed.
    Append(1, 0, 0, 0);
    Append(1, 2, 5, 6);  // the second block claims another BLOB
    EXPECT_EQ(CodeOf([&] {
                  cursor->AddSecondaryIndex(MakeIndex("ByCode", {1}, true), true, false, false);
              }),
              VOVIDA_MEMOCORRUPT);
    EXPECT_EQ(cursor->GetTableRecordCount(), 2);
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
    // Head 0 means an empty free chain: not even the first block, whose number did match, was
    // given up.
    EXPECT_EQ(cursor->GetTable()->GetBlobFile().GetFirstFreeBlock(), 0);
}

// ---------------------------------------------------------------------------
// Checks before anything changes

TEST_F(IndexManagementTest, KeySizesAreCheckedAgainstThePageSize) {
    // (1024 - 13) div 3 = 337 bytes of key fields at most.
    CreateTable(MakeDefinition(
                    {MakeField("Fits", kTypeString, 335), MakeField("TooLong", kTypeString, 336)}),
                "Wide");
    auto cursor = OpenExclusive("Wide");
    // Blanks around the name are cut off before it is stored.
    cursor->AddSecondaryIndex(MakeIndex("  ByFits ", {1}, false), false, false, false);
    EXPECT_EQ(cursor->GetIndexDef(1)->Name, "ByFits");
    // A string field takes two bytes more than its length in the key: 335 + 2 = 337, exactly the
    // limit. The four RecordID bytes are added afterwards and do not count against it.
    EXPECT_EQ(cursor->GetIndexDef(1)->KeySize, 337 + 4);
    try {
        // One character more gives 336 + 2 = 338 and is refused.
        cursor->AddSecondaryIndex(MakeIndex("ByTooLong", {2}, true), false, false, false);
        FAIL() << "a key of 338 bytes was taken";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_INVALIDKEY);
        EXPECT_EQ(e.IndexName, "ByTooLong");
    }
    EXPECT_EQ(
        CodeOf([&] { cursor->AddSecondaryIndex(MakeIndex("ByNothing", {}), false, false, false); }),
        VOVIDA_INVALIDKEY);
    EXPECT_EQ(CodeOf([&] { cursor->AddPrimaryIndex(MakeIndex("", {}), false, false, false); }),
              VOVIDA_INVALIDKEY);
    // The table has two fields, so field number 9 names none of them.
    EXPECT_EQ(
        CodeOf([&] { cursor->AddSecondaryIndex(MakeIndex("ByGhost", {9}), false, false, false); }),
        VOVIDA_INVALIDIDXDESC);
    // Names are compared without outer blanks and without regard to case, so this one meets
    // "ByFits".
    EXPECT_EQ(
        CodeOf([&] { cursor->AddSecondaryIndex(MakeIndex(" byfits", {1}), false, false, false); }),
        VOVIDA_INDEXEXISTS);
    // A name may not begin with a digit.
    EXPECT_EQ(
        CodeOf([&] { cursor->AddSecondaryIndex(MakeIndex("1st", {1}), false, false, false); }),
        VOVIDA_INVALIDINDEXNAME);
    // ByFits alone remains, so each refusal came before anything was added.
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("Wide.ibk")));
}

TEST_F(IndexManagementTest, ChangesNeedAnExclusiveWritableCursor) {
    auto shared = OpenCursor();
    EXPECT_EQ(CodeOf([&] { shared->AddSecondaryIndex(kByAmount, false, false, false); }),
              VOVIDA_NEEDEXCLACCESS);
    // Access is checked before the work: deleting the default primary index changes nothing, yet
    // it still needs an exclusive cursor.
    EXPECT_EQ(CodeOf([&] { shared->DeleteIndex(""); }), VOVIDA_NEEDEXCLACCESS);
    EXPECT_EQ(CodeOf([&] { shared->DeleteAllIndexes(); }), VOVIDA_NEEDEXCLACCESS);
    // The shared cursor has to go first, or the exclusive open below would conflict with it.
    shared.reset();
    auto reader = NewCursor();
    reader->Exclusive = true;
    // Exclusive access is granted here, so the error comes from the missing right to write and has
    // a different code.
    reader->ReadOnly = true;
    reader->OpenCursor();
    EXPECT_EQ(CodeOf([&] { reader->AddSecondaryIndex(kByAmount, false, false, false); }),
              VOVIDA_OSEACCES);
}

// ---------------------------------------------------------------------------
// Progress

TEST_F(IndexManagementTest, ProgressMovesInStepsAndEndsAtAHundred) {
    std::vector<std::pair<int, int>> records;
    for (int n = 1; n <= 8; ++n) records.emplace_back(n, n);
    auto cursor = Populated(records);
    db.Session->SetProgressSteps(4);  // every 25 percent
    std::vector<std::int32_t> reports;
    cursor->SetProgressEvent([&](std::int32_t Percent) { reports.push_back(Percent); });
    cursor->AddSecondaryIndex(kByAmount, false, false, true);
    // Eight records in four steps give one report for every two records, without repeats.
    EXPECT_EQ(reports, (std::vector<std::int32_t>{25, 50, 75, 100}));

    auto empty = NewCursor("Empty");
    CreateTable(ItemsDefinition(), "Empty");
    empty->Exclusive = true;
    empty->OpenCursor();
    reports.clear();
    empty->SetProgressEvent([&](std::int32_t Percent) { reports.push_back(Percent); });
    empty->AddSecondaryIndex(kByAmount, false, false, true);
    // A table without records gives no report at all, not even 100, so a listener cannot rely on a
    // final one.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(empty->GetSecondaryIndexCount(), 1);
}

// ---------------------------------------------------------------------------
// The primary index

TEST_F(IndexManagementTest, APrimaryIndexReplacesTheDefaultOneAndDeletingItBringsThatBack) {
    std::vector<std::pair<int, int>> records;
    // IDs run against the RecordIDs: record 1 has ID 999 and record 300 has ID 700. No number is
    // both an ID and a RecordID, so the two kinds of key cannot be confused.
    for (int n = 1; n <= 300; ++n) records.emplace_back(1000 - n, n);
    auto cursor = Populated(records);
    const std::int32_t pages = cursor->GetIndexPageCount();
    cursor->AddPrimaryIndex(MakeIndex("", {1}), false, false, false);
    EXPECT_FALSE(cursor->HasDefaultPrimaryIndex());
    EXPECT_EQ(cursor->GetActiveIndex(), kPrimaryIndexSlot);
    EXPECT_TRUE(cursor->GetIndexDef(0)->Unique);
    EXPECT_TRUE(TreeHolds(*cursor, 300));
    // The five-byte key now holds the ID, and 999 belongs to record 1.
    EXPECT_TRUE(cursor->FindIndexEntry(IntegerKey(999).data(), 1));
    // The default index's pages were taken again, not left behind.
    EXPECT_LE(cursor->GetIndexPageCount(), pages);
    // An explicit primary index is not replaced by another; it has to be deleted first.
    EXPECT_EQ(CodeOf([&] { cursor->AddPrimaryIndex(MakeIndex("", {2}), false, false, false); }),
              VOVIDA_PRIMARYKEYREDEFINE);

    // A name of blanks counts as empty, and the empty name stands for the primary index.
    cursor->DeleteIndex("  ");
    EXPECT_TRUE(cursor->HasDefaultPrimaryIndex());
    EXPECT_EQ(cursor->GetKeySize(), 5);
    EXPECT_TRUE(TreeHolds(*cursor, 300));
    // Key 300 is a RecordID again. As an ID it does not occur, so finding it proves that the tree
    // was rebuilt on RecordIDs.
    EXPECT_TRUE(cursor->FindIndexEntry(IntegerKey(300).data(), 300));
    EXPECT_EQ(cursor->GetTableRecordCount(), 300);
    // The default primary index stays as it is.
    const std::int32_t root = cursor->GetRootPage();
    // Nothing is left to delete here, so even the root page has to stay the same.
    cursor->DeleteIndex("");
    EXPECT_EQ(cursor->GetRootPage(), root);
    EXPECT_TRUE(TreeHolds(*cursor, 300));
}

// ---------------------------------------------------------------------------
// Deleting and switching

TEST_F(IndexManagementTest, DeletingOnlyTheDefaultPrimaryIndexWritesNothing) {
    // Pins the fault that DeleteIndex("") on the default primary index rewrote both
    // headers although nothing changed, so that every other user dropped its caches.
    Populated({{1, 10}, {2, 20}}).reset();
    // The change counters at offset 0 of the data and index file headers.
    auto counters = [&] {
        // The files are read afresh on each call, so a copy taken earlier shows the state at that
        // moment.
        const std::string data = FileBytes("Items.dat");
        const std::string index = FileBytes("Items.idx");
        return std::make_pair(GetLE32(reinterpret_cast<const std::uint8_t*>(data.data())),
                              GetLE32(reinterpret_cast<const std::uint8_t*>(index.data())));
    };
    // Runs Delete through an exclusive cursor; neither counter may move.
    auto writesNothing = [&](const std::function<void(TDataCursor&)>& Delete) {
        const auto before = counters();
        {
            // The inner block closes the cursor before the counters are read again, so that
            // anything written on closing is caught too.
            auto cursor = OpenExclusive();
            Delete(*cursor);
            EXPECT_TRUE(cursor->HasDefaultPrimaryIndex());
            EXPECT_EQ(cursor->GetActiveIndex(), kPrimaryIndexSlot);
            EXPECT_EQ(cursor->GetRecordCount(), 2);
        }
        EXPECT_EQ(counters(), before);
    };
    {
        SCOPED_TRACE("all indexes of a table with the default primary index alone");
        writesNothing([](TDataCursor& C) { C.DeleteAllIndexes(); });
    }
    // This does change the files, so it runs outside the check. The temporary cursor closes at the
    // end of the statement and makes way for the next exclusive one.
    OpenExclusive()->AddSecondaryIndex(kByAmount, false, false, false);
    SCOPED_TRACE("the default primary index, while a secondary one is active");
    writesNothing([](TDataCursor& C) {
        // Nothing is deleted, but the call must still make the primary index active again, which
        // the check after Delete expects.
        C.SwitchIndex(1);
        C.DeleteIndex("");
        EXPECT_EQ(C.GetSecondaryIndexCount(), 1);
    });
}

TEST_F(IndexManagementTest, DeletingTheMiddleIndexMovesTheLastOneDown) {
    std::vector<std::pair<int, int>> records;
    for (int n = 1; n <= 100; ++n) records.emplace_back(n, 1000 + n);
    auto cursor = Populated(records);
    // A, B and C take slots 1, 2 and 3. B and C share a field but have keys of nine and five
    // bytes, so a slot that mixed up their definitions and trees would be noticed.
    cursor->AddSecondaryIndex(MakeIndex("A", {1}, true), false, false, false);
    cursor->AddSecondaryIndex(MakeIndex("B", {2}, false), false, false, false);
    cursor->AddSecondaryIndex(MakeIndex("C", {2}, true), false, false, false);
    EXPECT_EQ(CodeOf([&] { cursor->DeleteIndex("D"); }), VOVIDA_INVALIDINDEXNAME);

    // The name matches "B" without regard to blanks or case.
    cursor->DeleteIndex(" b ");
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 2);
    EXPECT_EQ(cursor->GetIndexDef(2)->Name, "C");
    EXPECT_EQ(cursor->GetActiveIndex(), kPrimaryIndexSlot);
    // C has moved from slot 3 to 2, and its tree has to move with its definition. Amount 1050
    // belongs to record 50.
    cursor->SwitchIndex(2);
    EXPECT_TRUE(TreeHolds(*cursor, 100));
    EXPECT_TRUE(cursor->FindIndexEntry(IntegerKey(1050).data(), 50));
    // B's pages are free: adding it again takes them back.
    const std::int32_t pages = cursor->GetIndexPageCount();
    cursor->AddSecondaryIndex(MakeIndex("B", {2}, false), false, false, false);
    EXPECT_LE(cursor->GetIndexPageCount(), pages);

    cursor->DeleteAllIndexes();
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
    EXPECT_TRUE(cursor->HasDefaultPrimaryIndex());
    EXPECT_TRUE(TreeHolds(*cursor, 100));
    EXPECT_EQ(cursor->GetRecordCount(), 100);
}

TEST_F(IndexManagementTest, SwitchingIndexesKeepsTheRecordsAndRefusesMissingOnes) {
    // Amounts fall as IDs rise, so the two indexes order the records differently.
    auto cursor = Populated({{1, 30}, {2, 20}, {3, 10}});
    cursor->AddSecondaryIndex(kByAmount, false, false, false);
    cursor->SwitchIndex(1);
    EXPECT_EQ(cursor->GetActiveIndex(), 1);
    EXPECT_EQ(cursor->GetActiveIndexDef().Name, "ByAmount");
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    const Bytes from = IntegerKey(15);
    const Bytes to = IntegerKey(40);
    // The bounds 15 and 40 let in the amounts 20 and 30 and leave out 10, so GetRecordCount gives
    // 2 while the range is set.
    cursor->SetRangeKeys(from.data(), to.data());
    cursor->ComputeRangeBounds();
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    // A switch drops the range.
    cursor->SwitchIndex(kPrimaryIndexSlot);
    EXPECT_FALSE(cursor->IsRangeActive());
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    // The single secondary index is in slot 1. A refused switch must leave the active index alone.
    EXPECT_EQ(CodeOf([&] { cursor->SwitchIndex(2); }), VOVIDA_INVALIDINDEXNAME);
    EXPECT_EQ(cursor->GetActiveIndex(), kPrimaryIndexSlot);
    // With no index active the key size reads 4, against 5 for the default primary index, and all
    // records stay visible.
    cursor->SwitchIndex(kNoActiveIndex);
    EXPECT_EQ(cursor->GetKeySize(), 4);
    EXPECT_EQ(cursor->GetRecordCount(), 3);
}

}  // namespace
