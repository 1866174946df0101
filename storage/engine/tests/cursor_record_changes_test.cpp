// Record changes through a cursor: appends, modifications and deletions with every
// index kept in step, unique keys, constraints, auto-increment values and
// RecordIDs, the reuse of deleted slots, triggers and their error handler, record
// locks under both lock protocols, BLOBs written with their records, and changes
// that fail half-way and are taken back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/database_error.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "tests/support/test_printers.h"

namespace {

using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::ReadSlot;
using enginetest::TSessionDatabase;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;

// The "Stock" table: ID (the primary key), Code (unique), Group (repeated) and Qty.
enum : std::int16_t { fID = 1, fCode, fGroup, fQty };
// The values are index slots: 0 selects the primary index, and the secondary indexes follow in the
// order StockDefinition lists them. Rows, IndexesHold and Damage take these numbers, so reordering
// SecondaryIndexes means reordering this enum too.
enum : std::uint8_t { iPrimary = 0, iCode, iGroup };

// Field order must match fID to fQty, because the tests address fields by number, counting from 1.
// Code is 8 characters long, which RowOf relies on for its buffer.
TTableDefinition StockDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger),
        MakeField("Code", kTypeString, 8),
        MakeField("Group", kTypeInteger),
        MakeField("Qty", kTypeInteger),
    });
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    // ByGroup is left repeating, so an append with a Group already in the table still succeeds.
    // That makes ID and Code the two fields through which a test can provoke a key violation.
    definition.SecondaryIndexes = {MakeIndex("ByCode", {fCode}, true),
                                   MakeIndex("ByGroup", {fGroup})};
    return definition;
}

// A row of "Stock".
struct TRow {
    std::int32_t ID = 0;
    std::string Code;
    std::int32_t Group = 0;
    std::int32_t Qty = 0;
    // Lets whole vectors of rows be compared with EXPECT_EQ, so a test checks the order and the
    // contents of an index walk at once.
    bool operator==(const TRow&) const = default;
};

// Binary mode stops newline translation on platforms that do it, so two snapshots can be compared
// byte for byte to show whether a change touched the file.
std::string FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Base of the fixtures below: each test starts with an empty "Stock" table and one shared cursor
// on it. Derived fixtures call this SetUp first and then add their own rows, tables or second
// session.
class RecordChangesTest : public CursorTest {
  protected:
    void SetUp() override {
        CreateTable(StockDefinition(), "Stock");
        cursor = OpenCursor("Stock");
        // The buffer size comes from the open cursor, so this has to follow OpenCursor.
        record.assign(static_cast<std::size_t>(cursor->GetRecordBufferSize()), 0);
    }

    // Starts from a zeroed buffer, so a new record carries no header values or field contents from
    // an earlier one. Edit must not use this for a change, since it needs the image it has just
    // read.
    Bytes Make(TDataCursor& C, const TRow& Row) {
        Bytes r(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
        Fill(C, r, Row);
        return r;
    }
    // Writes the four fields into whatever image R already holds. Edit depends on that: it reads a
    // record into the buffer, fills the changed fields over it and posts the same buffer.
    static void Fill(TDataCursor& C, Bytes& R, const TRow& Row) {
        C.WriteFieldValue(fID, R.data(), false, false, &Row.ID);
        C.WriteFieldValue(fCode, R.data(), false, false, Row.Code.c_str());
        C.WriteFieldValue(fGroup, R.data(), false, false, &Row.Group);
        C.WriteFieldValue(fQty, R.data(), false, false, &Row.Qty);
    }
    // Decodes through the fixture's own cursor even when R was filled through another one. That
    // works because the buffers passed in come from "Stock" cursors and share one layout, so
    // `cursor` must be open whenever this or Rows is called.
    TRow RowOf(const Bytes& R) {
        TRow row;
        bool isNull = false;
        // Eight characters of Code plus the terminator. A longer Code field in StockDefinition
        // needs a larger array here.
        char code[9] = {};
        cursor->ReadFieldValue(fID, R.data(), isNull, &row.ID);
        cursor->ReadFieldValue(fCode, R.data(), isNull, code);
        row.Code = code;
        cursor->ReadFieldValue(fGroup, R.data(), isNull, &row.Group);
        cursor->ReadFieldValue(fQty, R.data(), isNull, &row.Qty);
        return row;
    }
    // Appends Row through C; returns its slot.
    std::int32_t Append(TDataCursor& C, const TRow& Row) {
        Bytes r = Make(C, Row);
        C.AppendRecord(r.data(), true, false, false, false, true);
        // AppendRecord leaves the slot it used in the buffer's record link, so the link is read
        // from r after the call. On a fresh table the first five appends give 1 to 5, and a reused
        // slot gives its old number.
        return TDataCursor::GetRecordLink(r.data());
    }
    // Stands on the record with primary key ID (the primary index active).
    void Seek(TDataCursor& C, std::int32_t ID) {
        // The search key is an ordinary record buffer with just the ID filled in. A failed ASSERT
        // here leaves this helper but not the calling test, which would go on with the cursor in
        // the wrong place, so read the first failure first.
        Bytes key(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
        C.WriteFieldValue(fID, key.data(), false, false, &ID);
        ASSERT_TRUE(C.FindKeyRecord(key.data(), nullptr)) << ID;
    }
    // Edits the current record of C as the dataset does: read with the lock, change,
    // post.
    void Edit(TDataCursor& C, const std::function<void(TRow&)>& Change) {
        Bytes r(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
        // The two reads do different work. The first fetches the record as it is now; the second,
        // with true, checks that this copy is still current and, under the pessimistic protocol,
        // takes the record lock. Skipping the first would offer an empty buffer as the copy to
        // check.
        ASSERT_EQ(C.GetCurrentRecord(r.data(), false), 0);
        ASSERT_EQ(C.GetCurrentRecord(r.data(), true), 0);
        TRow row = RowOf(r);
        Change(row);
        Fill(C, r, row);
        // The second argument asks for the lock to be given up after the post. With false there
        // the record stays locked until CancelRecord, as the pessimistic lock test shows.
        C.ModifyRecord(r.data(), true, false, true);
    }
    // Reads the current record without a lock and hands that image to DeleteRecord. The caller has
    // to position the cursor first, by Seek or by an append that left it on the new record.
    void Delete(TDataCursor& C) {
        Bytes r(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
        ASSERT_EQ(C.GetCurrentRecord(r.data(), false), 0);
        C.DeleteRecord(r.data(), true);
    }
    // Every row in the order of index Slot, walked by C (the test's cursor when none).
    std::vector<TRow> Rows(std::uint8_t Slot = iPrimary, TDataCursor* C = nullptr) {
        // Any cursor on "Stock" can do the walk, which is how a test compares what a second
        // session or a newly opened cursor sees with what the first one wrote.
        TDataCursor& walker = C ? *C : *cursor;
        walker.SwitchIndex(Slot);
        std::vector<TRow> rows;
        Bytes r(static_cast<std::size_t>(walker.GetRecordBufferSize()), 0);
        // SetToBegin places the cursor before the first record, so the first GetNextRecord returns
        // that record. A nonzero result ends the loop, and an empty table gives an empty vector.
        walker.SetToBegin();
        while (walker.GetNextRecord(r.data()) == 0) rows.push_back(RowOf(r));
        // Going back to the primary index matters because Seek searches by ID in the active index.
        // The position is lost all the same, so callers seek again before an edit.
        walker.SwitchIndex(iPrimary);
        return rows;
    }
    // Whether every index tree of C is sound, holds Count keys, and holds the keys
    // of each live record pointing to its slot.
    ::testing::AssertionResult IndexesHold(TDataCursor& C, std::int32_t Count,
                                           std::vector<std::uint8_t> Skip = {}) {
        // The active index is remembered because the loop below changes it, and it is restored on
        // success and on failure alike.
        const std::uint8_t active = C.GetActiveIndex();
        std::string failure;
        // The upper bound is inclusive because slot 0 is the primary index and the secondary ones
        // are numbered from 1. "Stock" has two secondary indexes, so slots 0, 1 and 2 are checked.
        for (std::int32_t slot = 0; slot <= C.GetSecondaryIndexCount() && failure.empty(); ++slot) {
            // Lets a test leave out a tree it has damaged on purpose, while the others are still
            // held to the full check.
            if (std::find(Skip.begin(), Skip.end(), slot) != Skip.end()) continue;
            C.SetActiveIndex(static_cast<std::uint8_t>(slot));
            if (!C.VerifyIndexTree(C.GetRootPage(), nullptr, Count))
                failure = "the tree of index " + std::to_string(slot) + " is not sound";
            // Slots count from 1 and include deleted ones, which have no keys and are passed over.
            // Finding an entry for each live slot complements the key count checked above: with
            // 120 live records and 120 keys, no key of a deleted record can be left over.
            for (std::int32_t n = 1; n <= C.GetPhysicalRecordCount() && failure.empty(); ++n) {
                const Bytes image = ReadSlot(C, n);
                if (TDataCursor::GetRecordStatus(image.data()) == kRecordDeleted) continue;
                TKeyBuffer key{};
                // BuildKey and FindIndexEntry work on the active index, so SetActiveIndex has to
                // come first in the loop. The slot number n is part of the lookup, so a right key
                // that points to a wrong slot counts as missing.
                C.BuildKey(image.data(), key.data());
                if (!C.FindIndexEntry(key.data(), n))
                    failure = "index " + std::to_string(slot) + " lacks slot " + std::to_string(n);
            }
        }
        C.SetActiveIndex(active);
        // Closes the read that the page and slot accesses above were made under, before the result
        // is returned on either path.
        C.EndRead();
        if (!failure.empty()) return ::testing::AssertionFailure() << failure;
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<TDataCursor> cursor;
    Bytes record;
};

// A predictable row: RowNumber(7) is {7, "K1007", 0, 21}. For the numbers used here the codes have
// equal width, so Code order is ID order, and Group runs through 0 to 6 and repeats.
TRow RowNumber(std::int32_t N) {
    return {N, "K" + std::to_string(1000 + N), N % 7, N * 3};
}

// ---------------------------------------------------------------------------
// Index maintenance

TEST_F(RecordChangesTest, AppendsModificationsAndDeletionsKeepEveryIndexInStep) {
    // The expected table, kept beside the real one. A map sorts by ID, so walking it gives the
    // rows in primary index order without a separate sort.
    std::map<std::int32_t, TRow> model;
    // 151 is prime, so n * 61 modulo 151 yields each ID from 1 to 150 exactly once, in scattered
    // order: 61, 122, 32 and so on. A modulus sharing a factor with 61 would repeat IDs and run
    // into the unique key.
    for (std::int32_t n = 1; n <= 150; ++n) {
        // IDs out of order, so that keys go into every part of the trees.
        const std::int32_t id = (n * 61) % 151;
        Append(*cursor, RowNumber(id));
        model[id] = RowNumber(id);
    }
    EXPECT_EQ(cursor->GetRecordCount(), 150);
    EXPECT_TRUE(IndexesHold(*cursor, 150));

    // Change the Code (one index), the Group (another), both, or the Qty (none).
    for (std::int32_t id = 1; id <= 150; id += 3) {
        Seek(*cursor, id);
        Edit(*cursor, [&](TRow& row) {
            // The IDs visited are 1, 4, 7, 10 and so on, whose remainders by 4 are 1, 0, 3, 2, so
            // the four kinds of change come up in turn. The new codes contain the ID and therefore
            // stay unique.
            switch (id % 4) {
                case 0:
                    row.Code = "M" + std::to_string(id);
                    break;
                case 1:
                    row.Group += 10;
                    break;
                case 2:
                    row.Code = "N" + std::to_string(id);
                    row.Group = -1;
                    break;
                default:
                    row.Qty = -row.Qty;
                    break;
            }
            // The model takes the row after the change has been made, so it holds the same values
            // that Edit posts next.
            model[id] = row;
        });
    }
    EXPECT_TRUE(IndexesHold(*cursor, 150));

    // Deletes 2, 7, 12 up to 147, which is 30 records and leaves 120. Some of them, such as 7,
    // were modified above, so deletion has to find the keys of the changed record and not those it
    // was appended with.
    for (std::int32_t id = 2; id <= 150; id += 5) {
        Seek(*cursor, id);
        Delete(*cursor);
        model.erase(id);
    }
    const auto left = static_cast<std::int32_t>(model.size());
    EXPECT_EQ(cursor->GetRecordCount(), left);
    EXPECT_EQ(cursor->GetTableRecordCount(), left);
    EXPECT_TRUE(IndexesHold(*cursor, left));

    std::vector<TRow> expected;
    for (const auto& [id, row] : model) expected.push_back(row);
    EXPECT_EQ(Rows(), expected);
    // Codes are unique, so the comparison has no ties and the expected order is fully determined.
    std::sort(expected.begin(), expected.end(),
              [](const TRow& a, const TRow& b) { return a.Code < b.Code; });
    EXPECT_EQ(Rows(iCode), expected);
    // Another cursor, opened now, reads the same.
    auto other = OpenCursor("Stock");
    EXPECT_TRUE(IndexesHold(*other, left));
}

// An append inserts each unique key where its duplicate check found its place:
// trees of more than one level, keys in every part of them, two sessions appending
// in turn (each finding the other's changes first) and refused duplicates in
// between leave every index sound and in order.
TEST_F(RecordChangesTest, AppendsInTurnWithRefusedDuplicatesKeepTheTreesSound) {
    // A second session on the same directory. Its cursor shares the table's files but not the
    // first session's view of them, so each writer must notice what the other did since its last
    // turn.
    TSessionDatabase otherDb(started.Engine, dir.path());
    auto other = OpenCursor("Stock", &otherDb);
    std::map<std::int32_t, TRow> model;
    std::int32_t refused = 0;
    constexpr std::int32_t kRows = 1500;
    for (std::int32_t n = 1; n <= kRows; ++n) {
        TDataCursor& writer = n % 2 == 0 ? *other : *cursor;
        // 617 shares no factor with 1501 (19 times 79), so the IDs are a permutation of 1 to 1500.
        // The same holds for the codes, since 9973 is prime and larger than any ID. For n = 1 the
        // ID is 617 and the code is C2883, written by the first cursor.
        const std::int32_t id = (n * 617) % (kRows + 1);
        const TRow row = {id, "C" + std::to_string((id * 37) % 9973), id % 11, n};
        Append(writer, row);
        model[id] = row;
        // The writer that has just appended also makes the two refused attempts. Multiples of 9
        // are alternately odd and even, so both sessions get refusals between their good appends.
        if (n % 9 == 0) {
            // A repeated ID, then a repeated Code under a new ID.
            const TRow again[] = {{id, "X" + std::to_string(n), 1, 1}, {kRows + n, row.Code, 1, 1}};
            for (const TRow& duplicate : again) {
                Bytes r = Make(writer, duplicate);
                try {
                    writer.AppendRecord(r.data(), true, false, false, false, true);
                    ADD_FAILURE() << "no error for " << duplicate.ID;
                } catch (const EVOVIDAEngineError& e) {
                    EXPECT_EQ(e.ErrorCode, VOVIDA_KEYVIOL);
                    ++refused;
                }
                // Ends the refused append before the same cursor is used for the next one.
                writer.CancelRecord();
            }
        }
    }
    // Integer division gives 166 rounds with two refusals each, 332 in all. A duplicate that
    // slipped through would lower the count as well as report its own failure.
    EXPECT_EQ(refused, 2 * (kRows / 9));
    // A cursor opened now reads the table as both sessions left it.
    auto fresh = OpenCursor("Stock");
    EXPECT_EQ(fresh->GetTableRecordCount(), kRows);
    EXPECT_TRUE(IndexesHold(*fresh, kRows));
    std::vector<TRow> expected;
    for (const auto& [id, row] : model) expected.push_back(row);
    EXPECT_EQ(Rows(iPrimary, fresh.get()), expected);
    // The codes differ in length, so this is text order, in which C10 comes before C2, and not the
    // order of the numbers in them.
    std::sort(expected.begin(), expected.end(),
              [](const TRow& a, const TRow& b) { return a.Code < b.Code; });
    EXPECT_EQ(Rows(iCode, fresh.get()), expected);
}

TEST_F(RecordChangesTest, OnlyTheIndexesWhoseKeysChangeAreWritten) {
    for (std::int32_t n = 1; n <= 20; ++n) Append(*cursor, RowNumber(n));
    const std::string index = dir.file("Stock.idx");
    const std::string data = dir.file("Stock.dat");
    // Both snapshots are taken after the appends and before the edit, so whatever differs later
    // comes from the edit alone. Seeking and reading are expected to write nothing.
    const std::string indexBefore = FileBytes(index);
    const std::string dataBefore = FileBytes(data);
    Seek(*cursor, 7);
    Edit(*cursor, [](TRow& row) { row.Qty = 999; });
    EXPECT_EQ(testsupport::ByteDifference(FileBytes(index), indexBefore), "") << "a change of Qty alone touches no index";
    EXPECT_NE(testsupport::ByteDifference(FileBytes(data), dataBefore), "");

    // A new Code: the ByCode tree changes, the others keep their pages.
    cursor->SetActiveIndex(iGroup);
    TPage* page = nullptr;
    ASSERT_EQ(cursor->GetActiveRootPage(page), TDataCursor::rpPinned);
    // The root page is pinned by GetActiveRootPage and must be released by ReleaseIndexPage. The
    // bytes are copied first, because the comparison comes after the pin is gone and after another
    // edit.
    const Bytes groupRoot(page->GetImageBytes(), page->GetImageBytes() + page->GetImageSize());
    cursor->ReleaseIndexPage(page);
    cursor->SetActiveIndex(iPrimary);
    cursor->EndRead();
    Seek(*cursor, 7);  // the switches above left no position
    // "A7" sorts before the K codes, so the key has to leave its place between K1006 and K1008 and
    // move to the front of ByCode. Group keeps its value, so the ByGroup root should come back
    // unchanged.
    Edit(*cursor, [](TRow& row) { row.Code = "A7"; });
    EXPECT_NE(testsupport::ByteDifference(FileBytes(index), indexBefore), "");
    cursor->SetActiveIndex(iGroup);
    ASSERT_EQ(cursor->GetActiveRootPage(page), TDataCursor::rpPinned);
    EXPECT_EQ(Bytes(page->GetImageBytes(), page->GetImageBytes() + page->GetImageSize()),
              groupRoot);
    cursor->ReleaseIndexPage(page);
    cursor->SetActiveIndex(iPrimary);
    cursor->EndRead();
    EXPECT_TRUE(IndexesHold(*cursor, 20));
}

// ---------------------------------------------------------------------------
// Unique keys

TEST_F(RecordChangesTest, ADuplicateKeyIsRefusedAndTheTableStaysAsItWas) {
    for (std::int32_t n = 1; n <= 5; ++n) Append(*cursor, RowNumber(n));
    Seek(*cursor, 2);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    Delete(*cursor);  // slot 2 heads the deleted-record chain
    // Each case breaks one unique key and no other. ID 3 exists while "NEW" does not; K1004 exists
    // while ID 9 does not. The modification keeps ID, Group and Qty of row 5 and changes just its
    // Code from K1005 to K1001.
    const struct {
        const char* What;
        bool Modify;
        TRow Row;
        const char* Index;
    } cases[] = {
        {"an appended primary key", false, {3, "NEW", 1, 1}, "Primary"},
        {"an appended code", false, {9, "K1004", 1, 1}, "ByCode"},
        {"a code changed into another's", true, {5, "K1001", 5, 15}, "ByCode"},
    };
    // Taken after the deletion, since the files must match these bytes after every refused change.
    // That is stricter than comparing rows: a touched free chain, counter or index page would show
    // too.
    const std::string dataBefore = FileBytes(dir.file("Stock.dat"));
    const std::string indexBefore = FileBytes(dir.file("Stock.idx"));
    const std::int32_t lastID = cursor->GetLastRecordID();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes r = Make(*cursor, c.Row);
        try {
            if (c.Modify) {
                Seek(*cursor, c.Row.ID);
                ASSERT_EQ(cursor->GetCurrentRecord(r.data(), false), 0);
                ASSERT_EQ(cursor->GetCurrentRecord(r.data(), true), 0);
                // The two reads have replaced the contents of r with the stored record, so the
                // case's values must be written again over that image before the post.
                Fill(*cursor, r, c.Row);
                cursor->ModifyRecord(r.data(), true, false, true);
            } else {
                cursor->AppendRecord(r.data(), true, false, false, false, true);
            }
            ADD_FAILURE() << "no error";
        } catch (const EVOVIDAEngineError& e) {
            // The code and the message are both checked: the code is the same for each index, and
            // the message is what tells the caller which one refused the key.
            EXPECT_EQ(e.ErrorCode, VOVIDA_KEYVIOL);
            EXPECT_NE(std::string(e.what()).find(std::string("Duplicate key found in the index '") +
                                                 c.Index + "' of the table 'Stock'"),
                      std::string::npos)
                << e.what();
        }
        cursor->CancelRecord();
        EXPECT_EQ(testsupport::ByteDifference(FileBytes(dir.file("Stock.dat")), dataBefore), "");
        EXPECT_EQ(testsupport::ByteDifference(FileBytes(dir.file("Stock.idx")), indexBefore), "");
        EXPECT_EQ(cursor->GetTableRecordCount(), 4);
        EXPECT_EQ(cursor->GetLastRecordID(), lastID);
        // Slot 2 is the deleted slot an append would have taken and slot 5 is the record being
        // modified, so these are the two locks a refused change could leave behind.
        EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(2));
        EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(5));
        EXPECT_TRUE(IndexesHold(*cursor, 4));
    }
    // No slot and no RecordID were used up, and no lock is left: another session
    // appends into the deleted slot with the next RecordID.
    TSessionDatabase otherDb(started.Engine, dir.path());
    auto other = OpenCursor("Stock", &otherDb);
    EXPECT_EQ(Append(*other, {9, "K1009", 2, 2}), 2);
    EXPECT_EQ(TDataCursor::GetRecordID(other->GetCurrentRecordBuffer()), lastID + 1);
}

// ---------------------------------------------------------------------------
// Constraints

TEST_F(RecordChangesTest, ConstraintsAreCheckedFieldByFieldBeforeAnythingIsWritten) {
    TTableDefinition definition = MakeDefinition({
        MakeField("Name", kTypeString, 10),
        MakeField("Qty", kTypeInteger),
        MakeField("Label", kTypeString, 10),
        MakeField("Flag", kTypeBoolean),
        MakeField("Price", kTypeFloat),
    });
    // The Fields vector counts from 0, while WriteFieldValue below counts fields from 1, so
    // Fields[0] is field 1. Bounds are given as text whatever the field's type is.
    definition.Fields[0].Required = true;
    definition.Fields[1].MinValue = "0";
    definition.Fields[1].MaxValue = "100";
    definition.Fields[2].MinValue = "B";
    definition.Fields[3].MinValue = "False";
    definition.Fields[4].MinValue = "1.5";
    CreateTable(definition, "Checked");
    auto checked = OpenCursor("Checked");
    // The defaults form a record that passes, so a case names just the values that should fail. An
    // empty optional turns into a null pointer further down, which writes the field as null.
    struct TValues {
        const char* Name = "n";
        std::optional<std::int32_t> Qty = 5;
        const char* Label = "C";
        std::optional<bool> Flag = false;
        std::optional<double> Price = 2.0;
    };
    const struct {
        const char* What;
        TValues Values;
        std::uint16_t Code;
        const char* Field;
    } cases[] = {
        {"all within bounds", {}, 0, ""},
        {"a required field null", {.Name = ""}, VOVIDA_REQDERR, "Name"},
        {"below the minimum", {.Qty = -1}, VOVIDA_MINVALERR, "Qty"},
        {"above the maximum", {.Qty = 101}, VOVIDA_MAXVALERR, "Qty"},
        {"a null number is not checked", {.Qty = std::nullopt}, 0, ""},
        {"an empty string counts as the empty text", {.Label = ""}, VOVIDA_MINVALERR, "Label"},
        {"the first failing field is reported", {.Name = "", .Qty = -1}, VOVIDA_REQDERR, "Name"},
        {"True lies below a minimum of False", {.Flag = true}, VOVIDA_MINVALERR, "Flag"},
        {"a float below its minimum", {.Price = 1.0}, VOVIDA_MINVALERR, "Price"},
    };
    // Counts the cases that went in. Two of the nine expect no error, and comparing the count
    // after each case shows that a refused record added nothing.
    std::int32_t appended = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Bytes r(static_cast<std::size_t>(checked->GetRecordBufferSize()), 0);
        const TValues& v = c.Values;
        checked->WriteFieldValue(1, r.data(), false, false, v.Name);
        checked->WriteFieldValue(2, r.data(), false, false, v.Qty ? &*v.Qty : nullptr);
        checked->WriteFieldValue(3, r.data(), false, false, v.Label);
        // Booleans are passed to WriteFieldValue as 16-bit values, so the bool is widened first.
        // The variable is declared outside the call because its address is handed over.
        const std::uint16_t flag = v.Flag.value_or(false) ? 1 : 0;
        checked->WriteFieldValue(4, r.data(), false, false, v.Flag ? &flag : nullptr);
        checked->WriteFieldValue(5, r.data(), false, false, v.Price ? &*v.Price : nullptr);
        try {
            checked->AppendRecord(r.data(), true, false, false, false, true);
            // Reached just when the append did not throw, so a case that expects an error fails
            // here with its code shown.
            EXPECT_EQ(c.Code, 0);
            ++appended;
        } catch (const EVOVIDAEngineError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code);
            EXPECT_EQ(e.FieldName, c.Field);
        }
        EXPECT_EQ(checked->GetTableRecordCount(), appended);
    }
}

// ---------------------------------------------------------------------------
// New records: defaults and copies

TEST_F(RecordChangesTest, ANewRecordBufferTakesTheFieldsDefaults) {
    TTableDefinition definition = MakeDefinition({
        MakeField("Day", kTypeDate),
        MakeField("Stamp", kTypeTimestamp),
        MakeField("Guid", kTypeString, 38),
        MakeField("Qty", kTypeInteger),
        MakeField("Flag", kTypeBoolean),
        MakeField("Price", kTypeFloat),
        MakeField("Name", kTypeString, 10),
        MakeField("Plain", kTypeInteger),
    });
    // The entries pair up with the fields by position. The keywords are spelled in differing case,
    // so the test also covers their recognition whatever the case, and the date keyword is applied
    // to a date field and to a timestamp field.
    const char* defaults[] = {"current_date", "CURRENT_DATE", "Current_Guid", "42",
                              "true",         "1.25",         "abc",          ""};
    for (std::size_t i = 0; i < definition.Fields.size(); ++i)
        definition.Fields[i].DefaultValue = defaults[i];
    CreateTable(definition, "Defaults");
    auto defaulted = OpenCursor("Defaults");
    // Filled with 0xAA and not with zeros, so a byte that InitRecordBuffer failed to set would
    // show up as a wrong value or a wrong null flag.
    Bytes first(static_cast<std::size_t>(defaulted->GetRecordBufferSize()), 0xAA);
    Bytes second = first;
    defaulted->InitRecordBuffer(first.data());
    defaulted->InitRecordBuffer(second.data());
    // Returns whether the field holds a value. isNull starts as true, so a call that left the flag
    // alone would be reported as null and fail the test.
    auto read = [&](const Bytes& R, std::int32_t Field, void* Value) {
        bool isNull = true;
        defaulted->ReadFieldValue(Field, R.data(), isNull, Value);
        return !isNull;
    };
    const TTimeStamp today = DateTimeToTimeStamp(Today());
    std::int32_t day = 0;
    ASSERT_TRUE(read(first, 1, &day));
    EXPECT_EQ(day, today.Date);
    double stamp = 0;
    ASSERT_TRUE(read(first, 2, &stamp));
    // The time part is 0, so the current date in a timestamp field means midnight at the start of
    // the day and not the moment of the call.
    EXPECT_EQ(stamp, TimeStampToMSecs({0, today.Date}));
    // 38 characters plus the terminator: 32 hexadecimal digits, 4 hyphens and 2 braces. Two
    // buffers are read because the value must be generated anew for each record.
    char guid[2][39] = {};
    ASSERT_TRUE(read(first, 3, guid[0]));
    ASSERT_TRUE(read(second, 3, guid[1]));
    EXPECT_EQ(std::strlen(guid[0]), 38u);
    EXPECT_EQ(guid[0][0], '{');
    EXPECT_STRNE(guid[0], guid[1]);
    std::int32_t qty = 0;
    ASSERT_TRUE(read(first, 4, &qty));
    EXPECT_EQ(qty, 42);
    std::uint16_t flag = 0;
    ASSERT_TRUE(read(first, 5, &flag));
    EXPECT_EQ(flag, 1);
    double price = 0;
    ASSERT_TRUE(read(first, 6, &price));
    EXPECT_EQ(price, 1.25);
    char name[11] = {};
    ASSERT_TRUE(read(first, 7, name));
    EXPECT_STREQ(name, "abc");
    EXPECT_FALSE(read(first, 8, nullptr)) << "no default: null";
}

TEST_F(RecordChangesTest, ACopiedRecordLeavesAutoIncrementEmptyAndCopiesItsBlobs) {
    TTableDefinition definition = MakeDefinition({
        MakeField("Number", kTypeInteger, 0, kSubtypeAutoInc),
        MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
    });
    // A small block makes the 100-byte text span several blocks. At 46 bytes of content to a block
    // of 64 it takes 3, so the copy below should bring the total to 6.
    definition.BlobBlockSize = 64;
    CreateTable(definition, "Copied");
    auto copied = OpenCursor("Copied");
    Bytes r(static_cast<std::size_t>(copied->GetRecordBufferSize()), 0);
    const std::string text(100, 'c');
    // The BLOB is opened on the record buffer and written there first. AppendRecord stores it
    // along with the record, and FreeRecordBlobs then gives up the copy belonging to the buffer,
    // so it must come after the append.
    copied->OpenBlob(2, r.data(), false, false, bmReadWrite);
    copied->WriteBlob(2, r.data(), false, static_cast<std::int32_t>(text.size()), text.data(), 0);
    copied->AppendRecord(r.data(), true, false, false, false, true);
    copied->FreeRecordBlobs(r.data());
    const std::int32_t blocks = copied->GetBlobBlockCount();

    Bytes copy(r.size(), 0);
    // The clone is a new buffer that is not yet in the table. Its auto-increment field must be
    // null, or the append would reuse the number of the source record; its BLOB must already carry
    // the 100 bytes.
    ASSERT_EQ(copied->CloneCurrentRecord(copy.data()), 0);
    bool isNull = false;
    copied->ReadFieldValue(1, copy.data(), isNull, nullptr);
    EXPECT_TRUE(isNull);
    EXPECT_EQ(copied->GetBlobSize(2, copy.data(), false), 100);
    copied->AppendRecord(copy.data(), true, false, false, false, true);
    copied->FreeRecordBlobs(copy.data());
    EXPECT_EQ(copied->GetBlobBlockCount(), 2 * blocks) << "a chain of its own";
    std::int32_t number = 0;
    // The number is assigned during the append, so it is read from the cursor's current record,
    // which is the one just added. The first record took 1, so the copy takes 2.
    copied->ReadFieldValue(1, copied->GetCurrentRecordBuffer(), isNull, &number);
    EXPECT_EQ(number, 2);
    ASSERT_EQ(copied->GetCurrentRecord(r.data(), false), 0);
    std::string read(100, '\0');
    copied->OpenBlob(2, r.data(), false, false, bmRead);
    EXPECT_EQ(copied->ReadBlob(2, r.data(), false, 100, read.data(), 0), 100);
    copied->FreeBlob(2, r.data(), false);
    EXPECT_EQ(read, text);
}

// ---------------------------------------------------------------------------
// Auto-increment values, RecordIDs and slots

TEST_F(RecordChangesTest, AutoIncrementValuesAndRecordIDsFollowTheLastOnesGivenOut) {
    TTableDefinition definition = MakeDefinition({
        MakeField("Number", kTypeInteger, 0, kSubtypeAutoInc),
        MakeField("Text", kTypeString, 10),
    });
    CreateTable(definition, "Numbered");
    auto numbered = OpenCursor("Numbered");
    // Appends a record with the given number, or null to have one assigned, and returns what was
    // stored, read from the cursor's current record afterwards.
    auto append = [&](std::optional<std::int32_t> Number, const char* Text) {
        Bytes r(static_cast<std::size_t>(numbered->GetRecordBufferSize()), 0);
        numbered->WriteFieldValue(1, r.data(), false, false, Number ? &*Number : nullptr);
        numbered->WriteFieldValue(2, r.data(), false, false, Text);
        numbered->AppendRecord(r.data(), true, false, false, false, true);
        bool isNull = true;
        std::int32_t given = 0;
        numbered->ReadFieldValue(1, numbered->GetCurrentRecordBuffer(), isNull, &given);
        return given;
    };
    EXPECT_EQ(append(std::nullopt, "a"), 1);
    EXPECT_EQ(append(std::nullopt, "b"), 2);
    // A number supplied by the caller is kept and raises the last value when it is larger: 10
    // moves the counter to 10, so the next null gives 11. The 5 below is stored as given but
    // leaves the counter at 11.
    EXPECT_EQ(append(10, "c"), 10);
    EXPECT_EQ(numbered->GetLastAutoIncValue(), 10);
    EXPECT_EQ(append(std::nullopt, "d"), 11);
    EXPECT_EQ(append(5, "e"), 5);
    EXPECT_EQ(numbered->GetLastAutoIncValue(), 11) << "a smaller value keeps the last";
    EXPECT_EQ(db.Session->GetLastAutoIncValue(), 11);
    EXPECT_EQ(numbered->GetLastRecordID(), 5);
    EXPECT_EQ(TDataCursor::GetRecordID(numbered->GetCurrentRecordBuffer()), 5);

    // A modification keeps the value; a deleted record's RecordID is not given again.
    Bytes r(static_cast<std::size_t>(numbered->GetRecordBufferSize()), 0);
    ASSERT_EQ(numbered->GetCurrentRecord(r.data(), false), 0);
    ASSERT_EQ(numbered->GetCurrentRecord(r.data(), true), 0);
    // The post succeeds, yet the stored number stays 5: the changed auto-increment value is
    // dropped without an error.
    const std::int32_t changed = 77;
    numbered->WriteFieldValue(1, r.data(), false, false, &changed);
    numbered->ModifyRecord(r.data(), true, false, true);
    bool isNull = true;
    std::int32_t number = 0;
    numbered->ReadFieldValue(1, numbered->GetCurrentRecordBuffer(), isNull, &number);
    EXPECT_EQ(number, 5);
    ASSERT_EQ(numbered->GetCurrentRecord(r.data(), false), 0);
    numbered->DeleteRecord(r.data(), true);
    append(std::nullopt, "f");
    EXPECT_EQ(TDataCursor::GetRecordID(numbered->GetCurrentRecordBuffer()), 6);

    // A kept RecordID raises the last one; once 2147483647 was given out both
    // counters stay there and give values no record holds, from 1 on (RecordIDs 1
    // and 2 deleted first; the next append takes the slot of RecordID 1, and that
    // RecordID with it).
    numbered->SetToBegin();
    // After each deletion the walk starts over, so the next record read is the new first one:
    // RecordID 1 in the first round and 2 in the second. The slot of RecordID 2 is deleted last
    // and so heads the chain.
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(numbered->GetNextRecord(r.data()), 0);
        ASSERT_EQ(TDataCursor::GetRecordID(r.data()), n + 1);
        numbered->DeleteRecord(r.data(), true);
        numbered->SetToBegin();
    }
    // Makes AppendRecord take the RecordID from the buffer and not from the counter. This append
    // uses the slot that held RecordID 2, which leaves the slot of RecordID 1 for the next one.
    numbered->KeepRecordID = true;
    Bytes kept(r.size(), 0);
    TDataCursor::SetRecordID(kept.data(), 2147483647);
    numbered->WriteFieldValue(2, kept.data(), false, false, "g");
    numbered->AppendRecord(kept.data(), true, false, false, false, true);
    EXPECT_EQ(numbered->GetLastRecordID(), 2147483647);
    numbered->KeepRecordID = false;
    // The explicit number pushes the auto-increment counter to its top as well. The next record,
    // "i", then gets Number 1, free since its record was deleted, and RecordID 2, free because "g"
    // was stored under its own RecordID.
    append(2147483647, "h");
    EXPECT_EQ(TDataCursor::GetRecordID(numbered->GetCurrentRecordBuffer()), 1);
    EXPECT_EQ(append(std::nullopt, "i"), 1);
    EXPECT_EQ(TDataCursor::GetRecordID(numbered->GetCurrentRecordBuffer()), 2);
    EXPECT_EQ(numbered->GetLastRecordID(), 2147483647);
    EXPECT_EQ(numbered->GetLastAutoIncValue(), 2147483647);
}

// "Counted": Number (auto-increment, the primary key) and Group, whose repeating
// index ends its keys with the RecordID; its counters start near their top.
class CountersPastTheTopTest : public RecordChangesTest {
  protected:
    enum : std::int16_t { fNumber = 1, fGroupOf };
    using TIDs = std::vector<std::pair<std::int32_t, std::int32_t>>;  // RecordID, Number

    // Builds "Counted" beside the inherited "Stock". Both counters end at 2147483644, so three
    // more values can be given before the top, while the records 1 to 4 already occupy the lowest
    // values.
    void SetUp() override {
        RecordChangesTest::SetUp();
        TTableDefinition definition = MakeDefinition(
            {MakeField("Number", kTypeInteger, 0, kSubtypeAutoInc), MakeField("Group", kTypeInteger)});
        definition.PrimaryIndex = MakeIndex("", {fNumber}, true);
        definition.SecondaryIndexes = {MakeIndex("ByGroup", {fGroupOf})};
        definition.LastAutoIncValue = 2147483644;
        CreateTable(definition, "Counted");
        // Records that hold the lowest values of both counters.
        auto counted = OpenCursor("Counted");
        // Numbers 1 to 4 are given explicitly; being smaller than the last value, they leave the
        // auto-increment counter alone. The RecordIDs come out as 1 to 4 because that counter is
        // raised just afterwards.
        for (std::int32_t n = 1; n <= 4; ++n) Add(*counted, n);
        // The shared cursor has to be closed before the table can be opened exclusively.
        counted.reset();
        auto exclusive = OpenExclusive("Counted");
        exclusive->SetLastRecordID(2147483644);
    }
    // Appends a record of group 1 with Number (nullopt: null) through C; its
    // RecordID and Number.
    static std::pair<std::int32_t, std::int32_t> Add(TDataCursor& C,
                                                     std::optional<std::int32_t> Number = {}) {
        Bytes r(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
        C.InitRecordBuffer(r.data());
        const std::int32_t group = 1;
        C.WriteFieldValue(fNumber, r.data(), false, false, Number ? &*Number : nullptr);
        C.WriteFieldValue(fGroupOf, r.data(), false, false, &group);
        C.AppendRecord(r.data(), true, false, false, false, true);
        return Held(C, C.GetCurrentRecordBuffer());
    }
    static std::pair<std::int32_t, std::int32_t> Held(TDataCursor& C, const std::uint8_t* R) {
        bool isNull = true;
        std::int32_t number = 0;
        C.ReadFieldValue(fNumber, R, isNull, &number);
        return {TDataCursor::GetRecordID(R), number};
    }
    // Every record in "ByGroup" order: by RecordID.
    static TIDs ByGroup(TDataCursor& C) {
        // Every record is in group 1, so this index orders them by the RecordID that ends its
        // keys. Switching back to slot 0 afterwards is needed by DeleteNumber, which searches by
        // Number in the primary index.
        C.SwitchIndex(1);
        TIDs held;
        Bytes r(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
        C.SetToBegin();
        while (C.GetNextRecord(r.data()) == 0) held.push_back(Held(C, r.data()));
        C.SwitchIndex(0);
        return held;
    }
    static void DeleteNumber(TDataCursor& C, std::int32_t Number) {
        Bytes r(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
        C.WriteFieldValue(fNumber, r.data(), false, false, &Number);
        ASSERT_TRUE(C.FindKeyRecord(r.data(), nullptr)) << Number;
        ASSERT_EQ(C.GetCurrentRecord(r.data(), false), 0);
        C.DeleteRecord(r.data(), true);
    }
    // The table verifies but for its counters, both at their top, and a deletion
    // and a walk over "ByGroup" after it work.
    void ExpectSound(TDataCursor& C, std::int32_t Records) {
        C.CloseCursor(false);
        // The two findings are expected: a counter standing at its top is reported although the
        // records are in order. The exact list is compared, so a further finding, such as a
        // damaged index, fails the test.
        EXPECT_EQ(VerificationFindings("Counted"),
                  (std::vector<std::string>{"Invalid next available record ID of 2147483647",
                                            "Invalid next available auto-increment value of 2147483647"}));
        C.OpenCursor();
        EXPECT_EQ(C.GetLastRecordID(), 2147483647);
        EXPECT_EQ(C.GetLastAutoIncValue(), 2147483647);
        EXPECT_TRUE(IndexesHold(C, Records));
        TIDs rows = ByGroup(C);
        DeleteNumber(C, rows.front().second);
        rows.erase(rows.begin());
        EXPECT_EQ(enginetest::CodeOf([&] { ByGroup(C); }), 0);
        EXPECT_EQ(ByGroup(C), rows);
    }
};

// Pins the fault that both counters went on past 2147483647 to 1, which a record
// held: a second record under RecordID 1 in "ByGroup" (or a duplicate Number
// refused for ever). Past the top each takes the first value no record holds.
TEST_F(CountersPastTheTopTest, AppendsGoOnWithValuesNoRecordHolds) {
    auto counted = OpenCursor("Counted");
    EXPECT_EQ(Add(*counted), std::make_pair(2147483645, 2147483645));
    EXPECT_EQ(Add(*counted), std::make_pair(2147483646, 2147483646));
    EXPECT_EQ(Add(*counted), std::make_pair(2147483647, 2147483647));
    // Both counters are at the top now, so the lowest free values are searched for. 1 to 4 belong
    // to the records from SetUp, which makes it 5 for both.
    EXPECT_EQ(Add(*counted), std::make_pair(5, 5));
    EXPECT_EQ(db.Session->GetLastAutoIncValue(), 5) << "the value this append gave";
    // The slot of a deleted record gives the next record its RecordID; the Numbers
    // go on upwards.
    DeleteNumber(*counted, 2);
    // RecordID 2 comes with the reused slot. Number 2 is free again too, but the search goes on
    // upwards from the last value given, 5, and so gives 6.
    EXPECT_EQ(Add(*counted), std::make_pair(2, 6));
    // A value given by the caller is passed over afterwards.
    EXPECT_EQ(Add(*counted, 7), std::make_pair(6, 7));
    // 7 is taken as a Number by the append before but not as a RecordID, so the two values part:
    // RecordID 7 and Number 8.
    EXPECT_EQ(Add(*counted), std::make_pair(7, 8));
    EXPECT_EQ(ByGroup(*counted), (TIDs{{1, 1}, {2, 6}, {3, 3}, {4, 4}, {5, 5}, {6, 7}, {7, 8},
                                       {2147483645, 2147483645}, {2147483646, 2147483646},
                                       {2147483647, 2147483647}}));
    // Four records from SetUp, three up to the top, and four more appends less one deletion make
    // ten.
    ExpectSound(*counted, 10);
}

// Pins the fault that two users past the top could give out one value twice: each
// looks up the values held afresh once the other changed the table.
TEST_F(CountersPastTheTopTest, TwoUsersTakingTurnsNeverGiveOutAValueTwice) {
    TSessionDatabase other{started.Engine, dir.path()};
    auto mine = OpenCursor("Counted");
    auto theirs = OpenCursor("Counted", &other);
    // Uses up 2147483645 to 2147483647 through one user, so the six appends that follow all have
    // to search for free values.
    for (int n = 0; n < 3; ++n) Add(*mine);
    TIDs given;
    for (int n = 0; n < 6; ++n) given.push_back(Add(n % 2 == 0 ? *mine : *theirs));
    EXPECT_EQ(given, (TIDs{{5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}));
    // Closes the second user's cursor before the table is verified. The count is 4 records from
    // SetUp, 3 up to the top and 6 given in turn.
    theirs.reset();
    ExpectSound(*mine, 13);
}

TEST_F(RecordChangesTest, ADeletedSlotIsTakenByTheNextAppend) {
    for (std::int32_t n = 1; n <= 5; ++n) EXPECT_EQ(Append(*cursor, RowNumber(n)), n);
    for (const std::int32_t id : {2, 4}) {
        Seek(*cursor, id);
        Delete(*cursor);
    }
    // Deleted slots form a last-in, first-out chain: 4 points on to 2. The next appends therefore
    // take 4 and then 2, and with the chain empty the third one extends the table with slot 6.
    EXPECT_EQ(cursor->GetTable()->GetNextFreeRecord(), 4) << "the last deleted heads the chain";
    EXPECT_EQ(Append(*cursor, RowNumber(6)), 4);
    EXPECT_EQ(Append(*cursor, RowNumber(7)), 2);
    EXPECT_EQ(Append(*cursor, RowNumber(8)), 6);
    EXPECT_EQ(cursor->GetPhysicalRecordCount(), 6);
    EXPECT_TRUE(IndexesHold(*cursor, 6));
}

TEST_F(RecordChangesTest, AReadOnlyCursorChangesNothing) {
    Append(*cursor, RowNumber(1));
    auto reader = NewCursor("Stock");
    // Must be set before OpenCursor, which opens the table in the mode the cursor asks for.
    reader->ReadOnly = true;
    reader->OpenCursor();
    // Fills the buffer with a real record, so the refusals below are due to the read-only mode and
    // not to a bad image.
    ASSERT_EQ(reader->GetNextRecord(record.data()), 0);
    EXPECT_EQ(CodeOf([&] { reader->AppendRecord(record.data(), true, false, false, false, true); }),
              VOVIDA_OSEACCES);
    EXPECT_EQ(CodeOf([&] { reader->ModifyRecord(record.data(), true, false, true); }),
              VOVIDA_OSEACCES);
    EXPECT_EQ(CodeOf([&] { reader->DeleteRecord(record.data(), true); }), VOVIDA_OSEACCES);
    EXPECT_EQ(reader->GetRecordCount(), 1);
}

// ---------------------------------------------------------------------------
// Triggers and the error handler

TEST_F(RecordChangesTest, TriggersRunAroundEachChangeAndTheErrorHandlerDecidesOnFailures) {
    std::vector<std::string> log;
    std::function<void(std::uint8_t, std::uint8_t*)> onTrigger;
    // The handlers refer to the log, onTrigger and action by reference, so each step below changes
    // their behaviour by assigning to these variables, without registering the handlers again.
    std::int32_t action = kTriggerActionFail;
    started.Engine.SetTriggerHandler([&](std::uint8_t Kind, TDataSession*, std::uint8_t*,
                                         std::uint8_t* NewRecord, std::int32_t Number, TDataCursor*,
                                         TDataDirectory*) {
        // Logged before onTrigger runs, so a trigger that throws still leaves its entry. Number is
        // the slot of the record, or -1 before an insert, when there is none yet.
        log.push_back("t" + std::to_string(Kind) + ":" + std::to_string(Number));
        if (onTrigger) onTrigger(Kind, NewRecord);
    });
    started.Engine.SetTriggerErrorHandler(
        [&](std::uint8_t Kind, TDataSession*, std::int32_t& Action, std::exception_ptr Error,
            std::uint8_t*, std::int32_t Number, TDataCursor*, TDataDirectory*) {
            std::uint16_t code = 0;
            // An exception_ptr can be inspected just by throwing it again, so the error code is
            // fetched through this rethrow.
            try {
                std::rethrow_exception(Error);
            } catch (const EVOVIDAEngineError& e) {
                code = e.ErrorCode;
            }
            log.push_back("e" + std::to_string(Kind) + ":" + std::to_string(code) + ":" +
                          std::to_string(Number));
            Action = action;
            // Going back to fail after one use keeps a retry from repeating without end when the
            // record still cannot be stored.
            action = kTriggerActionFail;  // once
        });

    Append(*cursor, RowNumber(1));
    Seek(*cursor, 1);
    Edit(*cursor, [](TRow& row) { row.Qty = 5; });
    Append(*cursor, RowNumber(2));
    Delete(*cursor);
    // Read in pairs: kinds 0 and 1 surround the insert, 2 and 3 the update, 4 and 5 the deletion.
    // The second append is deleted without a Seek, because an append leaves the cursor on its
    // record.
    EXPECT_EQ(log, (std::vector<std::string>{"t0:-1", "t1:1", "t2:1", "t3:1", "t0:-1", "t1:2",
                                             "t4:2", "t5:2"}));

    // A duplicate, retried after the before trigger mends the record.
    log.clear();
    action = kTriggerActionRetry;
    onTrigger = [&](std::uint8_t Kind, std::uint8_t* NewRecord) {
        // The first before trigger sees a log of one entry, its own, and leaves the duplicate code
        // alone. After the error entry the retry makes it three, so this time the code is mended
        // and the append goes through into slot 2.
        if (Kind == kTriggerBeforeInsert && log.size() > 1)
            cursor->WriteFieldValue(fCode, NewRecord, false, false, "MENDED");
    };
    Append(*cursor, {3, "K1001", 0, 0});
    EXPECT_EQ(log, (std::vector<std::string>{"t0:-1", "e0:9729:-1", "t0:-1", "t1:2"}));
    EXPECT_EQ(Rows().back().Code, "MENDED");

    // Abort: a silent end without the change; fail: the error goes on.
    onTrigger = nullptr;
    action = kTriggerActionAbort;
    // The abort is used up by this append, so the same append repeated on the next line meets the
    // default, fail, and surfaces the key violation.
    EXPECT_THROW(Append(*cursor, {4, "K1001", 0, 0}), EAbort);
    EXPECT_EQ(CodeOf([&] { Append(*cursor, {4, "K1001", 0, 0}); }), VOVIDA_KEYVIOL);
    EXPECT_EQ(cursor->GetTableRecordCount(), 2);

    // An error of a before trigger goes straight out; an after trigger's reaches the
    // handler, the change being written.
    log.clear();
    onTrigger = [](std::uint8_t Kind, std::uint8_t*) {
        if (Kind == kTriggerBeforeDelete) throw EAbort();
        if (Kind == kTriggerAfterUpdate) RaiseEngineError(VOVIDA_MINVALERR, {});
    };
    Seek(*cursor, 1);
    EXPECT_THROW(Delete(*cursor), EAbort);
    EXPECT_EQ(log, (std::vector<std::string>{"t4:1"}));
    EXPECT_EQ(CodeOf([&] { Edit(*cursor, [](TRow& row) { row.Qty = 6; }); }), VOVIDA_MINVALERR);
    // The error handler's kind counts changes and not triggers: the failing trigger has kind 3,
    // but the error is logged as kind 1, an update. The new Qty stays in the table although the
    // caller gets an exception.
    EXPECT_EQ(log.back(), "e1:9730:1");
    EXPECT_EQ(Rows().front().Qty, 6);

    // A cursor of maintenance copies runs none of it.
    log.clear();
    cursor->NoTriggers = true;
    Append(*cursor, RowNumber(5));
    EXPECT_TRUE(log.empty());
}

// ---------------------------------------------------------------------------
// Record locks and other users' changes

class LockProtocolTest : public RecordChangesTest {
  protected:
    void SetUp() override {
        RecordChangesTest::SetUp();
        // Rows go into slots 1 to 5 of an empty table in ID order, so ID n sits in slot n. The
        // tests rely on this when they pass an ID to IsRecordLocked, which takes a slot.
        for (std::int32_t n = 1; n <= 5; ++n) Append(*cursor, RowNumber(n));
        other = OpenCursor("Stock", &otherDb);
    }
    // Declared before `other`, so the cursor is destroyed before the session it belongs to.
    TSessionDatabase otherDb{started.Engine, dir.path()};
    std::unique_ptr<TDataCursor> other;
};

TEST_F(LockProtocolTest, PessimisticEditsHoldTheRecordLockUntilTheyEnd) {
    Seek(*cursor, 3);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    EXPECT_TRUE(cursor->GetTable()->IsRecordLocked(3));
    Seek(*other, 3);
    Bytes theirs(record.size());
    // A read without the lock succeeds while the first session holds the record. The lock is in
    // the way just of the second read, which asks for it.
    ASSERT_EQ(other->GetCurrentRecord(theirs.data(), false), 0);
    // The other session's retries (two, 10 ms apart) run out.
    EXPECT_EQ(CodeOf([&] { other->GetCurrentRecord(theirs.data(), true); }), VOVIDA_RECLOCKFAILED);
    TRow row = RowOf(record);
    row.Qty = 1;
    Fill(*cursor, record, row);
    cursor->ModifyRecord(record.data(), true, false, true);
    EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(3));

    // Now the other user's copy is out of date; read again, it edits.
    EXPECT_EQ(CodeOf([&] { other->GetCurrentRecord(theirs.data(), true); }),
              VOVIDA_KEYORRECDELETED);
    EXPECT_FALSE(other->GetTable()->IsRecordLocked(3));
    ASSERT_EQ(other->GetCurrentRecord(theirs.data(), false), 0);
    ASSERT_EQ(other->GetCurrentRecord(theirs.data(), true), 0);
    EXPECT_EQ(RowOf(theirs).Qty, 1);
    other->CancelRecord();
    EXPECT_FALSE(other->GetTable()->IsRecordLocked(3));

    // An edit kept open (no unlock after the post) keeps its lock.
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    // False as the second argument keeps the edit open after its post, so the lock is released by
    // CancelRecord and not by ModifyRecord.
    cursor->ModifyRecord(record.data(), false, false, true);
    EXPECT_TRUE(cursor->GetTable()->IsRecordLocked(3));
    cursor->CancelRecord();
    EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(3));
}

TEST_F(LockProtocolTest, AnEditThatLostItsLockIsCheckedBeforeItWrites) {
    // A failed post gives the record lock back; meanwhile another user changes the
    // record, or deletes it so that the cursor moves on to the next one. Posting
    // again must not write over their change, nor over the next record.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "changed");
        const std::int32_t id = deleted ? 2 : 4;
        Seek(*cursor, id);
        ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
        ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
        TRow row = RowOf(record);
        row.Code = "K1001";  // another record's code
        Fill(*cursor, record, row);
        // Two things happen here: the duplicate code fails the post, and the record lock is given
        // up. From this point the other session is free to change or delete the record.
        EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(record.data(), true, false, true); }),
                  VOVIDA_KEYVIOL);
        EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(id));

        // The other user changes it; the cursor stays where the edit was.
        Seek(*other, id);
        if (deleted)
            Delete(*other);
        else
            Edit(*other, [](TRow& theirs) { theirs.Qty = 500; });
        // The table as the other session left it. The second post must leave exactly these rows,
        // seen from the first cursor as well.
        const std::vector<TRow> before = Rows(iPrimary, other.get());

        // A code no other record has, so the unique key cannot be what stops this post. Just the
        // check that the record is still the one that was read can refuse it.
        row.Code = "FIXED";
        Fill(*cursor, record, row);
        EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(record.data(), true, false, true); }),
                  VOVIDA_KEYORRECDELETED);
        EXPECT_EQ(Rows(), before);
        cursor->CancelRecord();
        EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(id));
    }
}

TEST_F(LockProtocolTest, OptimisticEditsFindOtherUsersChangesWhenTheyPost) {
    // Set for the first session alone; the other one keeps its protocol, so the test also covers
    // the two working on one table.
    db.Session->SetLockProtocol(lpOptimistic);
    Seek(*cursor, 3);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    // Unchanged: no lock is taken.
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(3));

    // Changed by the other user after the edit began: the post fails.
    Seek(*other, 3);
    Edit(*other, [](TRow& theirs) { theirs.Qty = 42; });
    TRow row = RowOf(record);
    row.Qty = 7;
    Fill(*cursor, record, row);
    EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(record.data(), true, false, true); }),
              VOVIDA_KEYORRECDELETED);
    cursor->CancelRecord();
    Seek(*cursor, 3);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(RowOf(record).Qty, 42);

    // Changed, then deleted, before the edit began: the edit itself fails once the
    // cursor has looked for changes (a refresh; or every read under strict change
    // detection).
    Bytes stale = record;
    Edit(*other, [](TRow& theirs) { theirs.Qty = 43; });
    cursor->Refresh();
    EXPECT_EQ(CodeOf([&] { cursor->GetCurrentRecord(stale.data(), true); }),
              VOVIDA_KEYORRECDELETED);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    Delete(*other);
    cursor->Refresh();
    EXPECT_EQ(CodeOf([&] { cursor->GetCurrentRecord(record.data(), true); }),
              VOVIDA_KEYORRECDELETED);
    EXPECT_EQ(cursor->GetTableRecordCount(), 4);
}

// ---------------------------------------------------------------------------
// Changes that fail half-way

class HalfMadeChangeTest : public RecordChangesTest,
                           public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        RecordChangesTest::SetUp();
        for (std::int32_t n = 1; n <= 30; ++n) Append(*cursor, RowNumber(n));
        // Closed so that Damage can open the table exclusively; OpenAs creates the cursor under
        // test afterwards.
        cursor.reset();
    }
    // Opens the cursor the way the case says: "shared", "exclusive" or in a
    // "transaction".
    void OpenAs() {
        const std::string mode = GetParam();
        cursor = NewCursor("Stock");
        cursor->Exclusive = mode == "exclusive";
        cursor->OpenCursor();
        if (mode == "transaction") db.Database->StartTransaction({"Stock"});
    }
    // The end of the case: a transaction is committed, so what the failed change
    // left is what the table keeps.
    void Finish() {
        // Committing and not rolling back is the point: a rollback would hide anything the failed
        // change left behind. The new cursor then reads what was actually stored.
        if (std::string(GetParam()) == "transaction") db.Database->CommitTransaction(false, true);
        cursor.reset();
        cursor = OpenCursor("Stock");
    }
    // Changes the tree of index Slot through an exclusive cursor.
    void Damage(std::uint8_t Slot, const std::function<void(TDataCursor&)>& Change) {
        // The editor lives just for this call, so the exclusive opening has ended when OpenAs
        // opens the table again.
        auto editor = OpenExclusive("Stock");
        editor->SetActiveIndex(Slot);
        Change(*editor);
    }
};

TEST_P(HalfMadeChangeTest, AnAppendWhoseIndexStepFailsIsTakenBack) {
    // The Group index's root is a free page.
    Damage(iGroup, [](TDataCursor& C) {
        TPage* page = C.GetNewIndexPage();
        // The number is read before the page is given back, since the page must not be used after
        // FreeIndexPage. Making it the root leaves ByGroup starting at a free page.
        const std::int32_t number = page->ElementNumber;
        C.FreeIndexPage(page);
        C.SetRootPage(number);
    });
    OpenAs();
    const std::int32_t slots = cursor->GetPhysicalRecordCount();
    const std::int32_t lastID = cursor->GetLastRecordID();
    Bytes r = Make(*cursor, RowNumber(31));
    EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(r.data(), true, false, false, false, true); }),
              VOVIDA_INDEXCORRUPT);
    EXPECT_EQ(cursor->GetTableRecordCount(), 30);
    EXPECT_EQ(cursor->GetLastRecordID(), lastID);
    Finish();
    EXPECT_EQ(cursor->GetTableRecordCount(), 30);
    // The failed append may have extended the table by one slot, so growth by one is accepted.
    // What must not remain is a live record in it, which the record count and the walk below
    // check.
    EXPECT_LE(cursor->GetPhysicalRecordCount(), slots + 1);
    // ByGroup is skipped because its root is still broken. The other two trees must hold exactly
    // 30 keys, so a key of record 31 left in either would be found.
    EXPECT_TRUE(IndexesHold(*cursor, 30, {iGroup}));
    const std::vector<TRow> rows = Rows();
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows.back().ID, 30);
    EXPECT_EQ(
        cursor->GetTable()->GetLocks() ? cursor->GetTable()->IsRecordLocked(slots + 1) : false,
        false);
}

TEST_P(HalfMadeChangeTest, AModificationWhoseIndexStepFailsIsTakenBack) {
    // Record 12's Group key is missing: replacing it fails after the Code key moved.
    Damage(iGroup, [&](TDataCursor& C) {
        // Builds the key from the stored image and removes just that entry, so the tree stays
        // sound but no longer lists record 12.
        const Bytes image = ReadSlot(C, 12);
        TKeyBuffer key{};
        C.BuildKey(image.data(), key.data());
        C.RemoveKey(key.data());
    });
    OpenAs();
    Seek(*cursor, 12);
    // The whole slot as stored, header included. Comparing it after Finish is stricter than
    // comparing the four fields at the end.
    const Bytes before = ReadSlot(*cursor, 12);
    EXPECT_EQ(CodeOf([&] {
                  // Both keys change: K1012 becomes Z12 and group 5 becomes 99. The Code key can
                  // be replaced, and the Group key then cannot, because the old one is not there
                  // to remove.
                  Edit(*cursor, [](TRow& row) {
                      row.Code = "Z12";
                      row.Group = 99;
                  });
              }),
              VOVIDA_INDEXCORRUPT);
    EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(12));
    Finish();
    EXPECT_EQ(ReadSlot(*cursor, 12), before);
    EXPECT_TRUE(IndexesHold(*cursor, 30, {iGroup}));
    Seek(*cursor, 12);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(RowOf(record), RowNumber(12));
}

INSTANTIATE_TEST_SUITE_P(Modes, HalfMadeChangeTest,
                         ::testing::Values("shared", "exclusive", "transaction"));

// ---------------------------------------------------------------------------
// BLOBs written with their records

TEST_F(RecordChangesTest, BlobsAreWrittenWithTheirRecordAndFreedWithIt) {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger),
        MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
    });
    // A block of 64 bytes holds 46 of content, so 300 bytes need 7 blocks: 6 full ones make 276
    // and the last holds 24.
    definition.BlobBlockSize = 64;
    definition.SecondaryIndexes = {MakeIndex("ByID", {1}, true)};
    CreateTable(definition, "Docs");
    auto docs = OpenCursor("Docs");
    Bytes r(static_cast<std::size_t>(docs->GetRecordBufferSize()), 0);
    const std::string text(300, 'n');  // 7 blocks of 46 bytes
    const std::int32_t id = 1;
    docs->WriteFieldValue(1, r.data(), false, false, &id);
    docs->OpenBlob(2, r.data(), false, false, bmReadWrite);
    docs->WriteBlob(2, r.data(), false, static_cast<std::int32_t>(text.size()), text.data(), 0);
    docs->AppendRecord(r.data(), true, false, false, false, true);
    docs->FreeRecordBlobs(r.data());
    const std::int32_t blocks = docs->GetBlobBlockCount();
    EXPECT_EQ(blocks, 7);

    // A duplicate key fails before the BLOB is written.
    Bytes twin(r.size(), 0);
    docs->WriteFieldValue(1, twin.data(), false, false, &id);
    docs->OpenBlob(2, twin.data(), false, false, bmReadWrite);
    // These 50 bytes would need two blocks, so a BLOB written before the key check would raise the
    // block count above 7.
    docs->WriteBlob(2, twin.data(), false, 50, text.data(), 0);
    EXPECT_EQ(CodeOf([&] { docs->AppendRecord(twin.data(), true, false, false, false, true); }),
              VOVIDA_KEYVIOL);
    // Discards the BLOB still open on the refused record, which AppendRecord did not store.
    docs->FreeAllBlobs(true);
    EXPECT_EQ(docs->GetBlobBlockCount(), blocks);

    // Read back through the current record, shrunk by a modification, freed by the
    // deletion.
    ASSERT_EQ(docs->GetCurrentRecord(r.data(), false), 0);
    // Opening returns the stored size, so the length can be checked before the content is read.
    const std::int32_t size = docs->OpenBlob(2, r.data(), false, false, bmReadWrite);
    EXPECT_EQ(size, 300);
    std::string read(300, '\0');
    EXPECT_EQ(docs->ReadBlob(2, r.data(), false, 300, read.data(), 0), 300);
    EXPECT_EQ(read, text);
    // The BLOB opened for reading is given up before the edit begins; the edit opens its own on
    // the record read with the lock.
    docs->FreeBlob(2, r.data(), false);
    ASSERT_EQ(docs->GetCurrentRecord(r.data(), true), 0);
    docs->OpenBlob(2, r.data(), false, false, bmReadWrite);
    // Cuts the content to 40 bytes, which fit in one block. The change applies to the buffer's
    // copy and reaches the table with ModifyRecord.
    docs->TruncateBlob(2, r.data(), false, 40);
    docs->ModifyRecord(r.data(), true, false, true);
    docs->FreeRecordBlobs(r.data());
    ASSERT_EQ(docs->GetCurrentRecord(r.data(), false), 0);
    EXPECT_EQ(docs->OpenBlob(2, r.data(), false, false, bmRead), 40);
    docs->FreeBlob(2, r.data(), false);
    docs->DeleteRecord(r.data(), true);
    EXPECT_EQ(docs->GetOpenBlobCount(), 0);
    // Every block is on the free chain: the next BLOB of 7 blocks takes no new one.
    Bytes again(r.size(), 0);
    const std::int32_t next = 2;
    docs->WriteFieldValue(1, again.data(), false, false, &next);
    docs->OpenBlob(2, again.data(), false, false, bmReadWrite);
    docs->WriteBlob(2, again.data(), false, static_cast<std::int32_t>(text.size()), text.data(), 0);
    docs->AppendRecord(again.data(), true, false, false, false, true);
    docs->FreeRecordBlobs(again.data());
    EXPECT_EQ(docs->GetBlobBlockCount(), blocks);
}

}  // namespace
