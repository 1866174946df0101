// Verification and repair: each kind of damage gives its log lines and a false
// result in both modes, a repair leaves a table that verifies clean with every
// index sound, and what a repair deletes is still in the backup files.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/engine/tests/kill_points_support.h"
#include "storage/lib/little_endian.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vovida;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;

// "Ledger": ID (auto-increment, unique primary), Name (unique "ByName"), Amount
// ("ByAmount"), Notes (memo); Name and Notes in the text index. 46 memo bytes a
// block.
enum : std::int16_t { fID = 1, fName, fAmount, fNotes };

// Gives the small memo blocks that the damage cases count on. With 64-byte blocks holding 46 memo
// bytes each, the memo of record 8 (95 bytes) takes three blocks, 46 + 46 + 3, so a test can
// damage the second or third block of a chain without writing a large memo.
TTableDefinition LedgerDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger, 0, kSubtypeAutoInc),
        MakeField("Name", kTypeString, 30),
        MakeField("Amount", kTypeInteger),
        MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
    });
    definition.BlobBlockSize = 64;
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    // The order here sets the numbers passed to SetActiveIndex: the primary index is 0, ByName is
    // 1 and ByAmount is 2. Moving an entry would make the tests remove keys from another index.
    definition.SecondaryIndexes = {MakeIndex("ByName", {fName}, true),
                                   MakeIndex("ByAmount", {fAmount})};
    definition.TextIndex = MakeIndex("", {fName, fNotes});
    return definition;
}

// What one call of RepairTable gave. Valid is its own result: true when nothing was wrong, false
// when something was found, even if the repair mended all of it.
struct TRunResult {
    bool Valid = false;
    std::vector<std::string> Lines;  // without the start and end lines
    std::vector<std::string> Steps;  // each step text once, in order
};

// Fixture with a fresh 12-record Ledger for each test. Records are appended to an empty table, so
// slot n, RecordID n and ID n are the same record. The expected log lines rely on that, as in
// "physical record # 4 (logical record ID of 4)".
class TableRepairTest : public enginetest::CursorTest {
  public:
    void SetUp() override {
        CreateTable(LedgerDefinition(), "Ledger");
        auto cursor = OpenCursor("Ledger");
        // Names run from "Account 101" to "Account 112", all different for the unique ByName
        // index. Amount is i % 4, so each of 0 to 3 occurs three times and ByAmount holds repeated
        // values.
        for (std::int32_t i = 1; i <= 12; ++i) {
            std::vector<std::uint8_t> record(
                static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            cursor->InitRecordBuffer(record.data());
            const std::string name = "Account " + std::to_string(100 + i);
            cursor->WriteFieldValue(fName, record.data(), false, false, name.c_str());
            const std::int32_t amount = i % 4;
            cursor->WriteFieldValue(fAmount, record.data(), false, false, &amount);
            // Records 3, 6, 9 and 12 keep a null memo, so both kinds go through verification. The
            // others grow with i: record 7 has 84 bytes in two blocks, record 11 has 129 bytes in
            // three (46 + 46 + 37).
            if (i % 3 != 0) {
                const std::string notes = "memo " + std::to_string(i) + " " +
                                          std::string(static_cast<std::size_t>(i * 11), 'm');
                cursor->OpenBlob(fNotes, record.data(), true, false, bmReadWrite);
                cursor->WriteBlob(fNotes, record.data(), false,
                                  static_cast<std::int32_t>(notes.size()), notes.data(), 0);
            }
            cursor->AppendRecord(record.data(), false, false, false, false, true);
        }
    }

    // Runs a verification or repair on a cursor that is not opened first, and collects what it
    // logs. A KeyBudget of 0 leaves the cursor's default in place. Any other value limits the
    // bytes of keys held at once, and so how many record slots go into one batch.
    TRunResult Run(bool VerifyOnly, bool Force = false, const std::string& Table = "Ledger",
                   std::size_t KeyBudget = 0) {
        auto cursor = NewCursor(Table);
        // RepairTable refuses a cursor that is not exclusive, so every other cursor on the table
        // must be closed before Run is called. That is why the tests put their own cursors in
        // inner blocks.
        cursor->Exclusive = true;
        if (KeyBudget != 0) cursor->SetVerifyKeyBudget(KeyBudget);
        TRunResult result;
        cursor->SetLogEvent([&](const std::string& Line) { result.Lines.push_back(Line); });
        cursor->SetSteppedProgressEvent([&](const std::string& Step, std::int32_t) {
            // Progress is reported repeatedly within a step, so a text is kept when it differs
            // from the last one kept. A step that came back after another one would be listed
            // again.
            if (result.Steps.empty() || result.Steps.back() != Step) result.Steps.push_back(Step);
        });
        result.Valid = cursor->RepairTable(VerifyOnly, false, false, false, Force);
        // The first and last lines say when the run started and ended.
        EXPECT_GE(result.Lines.size(), 2u);
        // EXPECT_GE does not stop the function, so this guard keeps front and back from being used
        // on an empty list. The two lines are checked by their start, since the time that follows
        // differs from run to run, and then removed so that tests compare findings alone.
        if (result.Lines.size() >= 2) {
            const std::string kind =
                (VerifyOnly ? "Verification of table " : "Repair of table ") + Table + " ";
            EXPECT_EQ(result.Lines.front().rfind(kind + "started at ", 0), 0u)
                << result.Lines.front();
            EXPECT_EQ(result.Lines.back().rfind(kind + "completed at ", 0), 0u)
                << result.Lines.back();
            result.Lines.erase(result.Lines.begin());
            result.Lines.pop_back();
        }
        return result;
    }

    // Changes the table through an exclusive cursor's buffers, written at its close.
    void Damage(const std::function<void(TDataCursor&)>& Change) {
        // The cursor closes when this function returns, which writes the changed buffers and gives
        // up the exclusive hold. A following Run then sees the damage in the files.
        auto cursor = OpenExclusive("Ledger");
        Change(*cursor);
    }
    // Changes the image of record slot Slot.
    void DamageSlot(std::int32_t Slot,
                    const std::function<void(TDataCursor&, std::uint8_t*)>& Change) {
        // Works on a copy of the slot's image and puts it back while the slot is pinned. The
        // record hash is left as it was, so changed field bytes show up as a checksum error. A
        // Change that wants the record to look intact must set the hash itself.
        Damage([&](TDataCursor& Cursor) {
            TRecord* record = Cursor.PinRecordSlot(Slot);
            std::vector<std::uint8_t> image(static_cast<std::size_t>(record->GetImageSize()));
            record->GetImage(image.data());
            Change(Cursor, image.data());
            record->SetImage(image.data());
            Cursor.ReleaseRecordBuffer(record);
        });
    }
    // Changes a block of the memo of record slot Slot: Nth block of its chain (1 the first).
    void DamageBlock(std::int32_t Slot, std::int32_t Nth,
                     const std::function<void(TBlock&)>& Change) {
        Damage([&](TDataCursor& Cursor) {
            const std::vector<std::uint8_t> image = enginetest::ReadSlot(Cursor, Slot);
            // The memo field stores its null flag in one byte, followed by the number of its first
            // block as a 32-bit little-endian value. The slot must therefore be one with a memo.
            std::int32_t number = static_cast<std::int32_t>(
                GetLE32(image.data() + Cursor.GetFieldDef(fNotes).NullFlagOffset + 1));
            // Walks the chain by its next-block numbers. For Slot 8 and Nth 3 it reads and
            // releases blocks one and two, then changes the third.
            for (std::int32_t n = 1;; ++n) {
                TBlock* block = nullptr;
                ASSERT_TRUE(Cursor.GetBlobBlock(number, 1, block));
                if (n == Nth) {
                    Change(*block);
                    Cursor.ReleaseBlobBlock(block);
                    return;
                }
                // The next number has to be read before the block is released. A zero ends the
                // chain, and the assertion below then fails, because the chain is shorter than the
                // test asked for.
                number = block->GetNextBlock();
                Cursor.ReleaseBlobBlock(block);
                ASSERT_NE(number, 0);
            }
        });
    }
    // The memo texts by RecordID, read through a cursor.
    std::vector<std::pair<std::int32_t, std::string>> Memos() {
        auto cursor = OpenCursor("Ledger");
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        std::vector<std::pair<std::int32_t, std::string>> memos;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            bool isNull = false;
            // Passing nullptr asks for the null state alone. A null memo comes back as an empty
            // text, so the list does not tell a null memo from an empty one.
            cursor->ReadFieldValue(fNotes, record.data(), isNull, nullptr);
            std::string text;
            if (!isNull) {
                const std::int32_t size =
                    cursor->OpenBlob(fNotes, record.data(), true, false, bmRead);
                text.resize(static_cast<std::size_t>(size));
                cursor->ReadBlob(fNotes, record.data(), false, size, text.data(), 0);
                // The memo is freed before the next record is read into the same buffer, so no
                // open BLOB is left behind for a record that the buffer no longer holds.
                cursor->FreeBlob(fNotes, record.data(), false);
            }
            memos.emplace_back(TDataCursor::GetRecordID(record.data()), text);
        }
        return memos;
    }
    // After a repair: a verification finds nothing, and every index is sound.
    void ExpectMended() {
        // Run needs the table exclusively, so it comes first and the shared cursor for the index
        // check is opened after it. The verification's own answer is not taken as enough:
        // TableSound checks the indexes separately.
        const TRunResult again = Run(true);
        EXPECT_TRUE(again.Valid);
        // The streamed text is evaluated only when the expectation fails, and then Lines has an
        // entry, so front is not called on an empty list.
        EXPECT_TRUE(again.Lines.empty()) << again.Lines.front();
        auto cursor = OpenCursor("Ledger");
        EXPECT_TRUE(enginetest::TableSound(*cursor));
    }
};

// Compares whole lines. A repair's line ending in ", error fixed" therefore does not match the
// verification line for the same damage, and each mode has to be given its own expected text.
bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

TEST_F(TableRepairTest, ASoundTableLogsOnlyStartAndEnd) {
    for (bool verifyOnly : {true, false}) {
        const TRunResult run = Run(verifyOnly);
        EXPECT_TRUE(run.Valid);
        EXPECT_TRUE(run.Lines.empty()) << run.Lines.front();
    }
    const TRunResult verify = Run(true);
    EXPECT_EQ(verify.Steps, (std::vector<std::string>{"Verifying headers",
                                                      "Verifying record, index, and BLOB data",
                                                      "Verifying index data"}));
    // A forced rebuild of a sound table: the indexes built again, the result true.
    const std::vector<std::pair<std::int32_t, std::string>> memos = Memos();
    // Forcing skips the question whether the indexes are good. The Steps check proves that the
    // rebuild really ran, since neither the result nor the empty log would show it.
    const TRunResult forced = Run(false, true);
    EXPECT_TRUE(forced.Valid);
    EXPECT_TRUE(forced.Lines.empty());
    EXPECT_TRUE(Has(forced.Steps, "Rebuilding indexes"));
    EXPECT_EQ(Memos(), memos);
    ExpectMended();
    // Verification with the rebuild forced says the indexes are invalid.
    const TRunResult verifyForced = Run(true, true);
    EXPECT_FALSE(verifyForced.Valid);
    EXPECT_EQ(verifyForced.Lines,
              (std::vector<std::string>{"Indexes do not match record data and are invalid"}));
}

// Each kind of damage: the lines of verification (its repair logs the same lines
// with ", error fixed" and mends it), and what the repair leaves.
TEST_F(TableRepairTest, DamageIsFoundAndMended) {
    const std::string indexes = "Indexes do not match record data and are invalid";
    struct TCase {
        const char* What;
        std::function<void(TableRepairTest&)> Make;
        std::vector<std::string> Verify;  // lines verification logs (among others)
        std::vector<std::string> Repair;  // lines the repair logs (among others)
    };
    // The expected lines are a subset: a case may log more. In the short-chain case, record 11's
    // 129 bytes lie as 46 + 46 + 37, and cutting the second block to 10 leaves 93, so the repair
    // also reports a size mismatch. In the case of block 3 of record 8, the chain is left with 92
    // of its 95 bytes, with the same second line.
    const std::vector<TCase> cases = {
        {"changed record bytes",
         [](TableRepairTest& T) {
             T.DamageSlot(4, [](TDataCursor& C, std::uint8_t* R) {
                 // Record 4 has Amount 0, so the first value byte after the null flag goes from
                 // 0x00 to 0x40. The stored hash no longer fits the record, and neither does its
                 // ByAmount key, hence two findings from one changed byte.
                 R[C.GetFieldDef(fAmount).NullFlagOffset + 1] ^= 0x40;
             });
         },
         {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is "
          "most likely corrupted",
          indexes},
         {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is "
          "most likely corrupted, error fixed",
          "Indexes do not match record data and are invalid, starting to fix indexes",
          "Invalid indexes fixed"}},
        {"a repeated RecordID",
         [](TableRepairTest& T) {
             // Slots 5 and 6 now both carry RecordID 5. The later slot is the one reported, and
             // the message names the repeated ID, not the 6 it had before.
             T.DamageSlot(6, [](TDataCursor&, std::uint8_t* R) { TDataCursor::SetRecordID(R, 5); });
         },
         {"Record ID 5 for physical record # 6 is invalid"},
         {"Record ID 5 for physical record # 6 is invalid, error fixed",
          "Indexes do not match record data and are invalid, starting to fix indexes"}},
        {"a repeated RecordID above the RecordID counter",
         [](TableRepairTest& T) {
             T.DamageSlot(6, [](TDataCursor&, std::uint8_t* R) { TDataCursor::SetRecordID(R, 5); });
             // With the counter at 4, even the valid RecordID 5 lies above it. The repair's line
             // names 6, not the stored 4: the counter has already been moved while the repeated ID
             // was mended, and it is still too low for the records up to 12.
             T.Damage([](TDataCursor& C) { C.SetLastRecordID(4); });
         },
         {"Record ID 5 for physical record # 6 is invalid"},
         {"Record ID 5 for physical record # 6 is invalid, error fixed",
          "Invalid next available record ID of 6, error fixed"}},
        {"a BLOB chain with a block short",
         [](TableRepairTest& T) { T.DamageBlock(11, 2, [](TBlock& B) { B.SetDataLength(10); }); },
         {"Invalid block size in BLOB file for physical record # 11 (logical record ID of 11)"},
         {"Invalid block size in BLOB file for physical record # 11 (logical record ID of 11), "
          "error fixed",
          "BLOB size mismatch in BLOB file for physical record # 11 (logical record ID of 11), "
          "error fixed"}},
        {"a BLOB block linked to itself",
         [](TableRepairTest& T) {
             // Following this link would return to the same block forever, so the check has to
             // notice the repeat instead of waiting for a zero link. Record 10 has 118 memo bytes
             // in three blocks, so the second one normally leads on.
             T.DamageBlock(10, 2, [](TBlock& B) { B.SetNextBlock(B.ElementNumber); });
         },
         {"Recursive intra-block pointer in BLOB file for physical record # 10 (logical record ID "
          "of 10)"},
         {"Recursive intra-block pointer in BLOB file for physical record # 10 (logical record ID "
          "of 10), error fixed"}},
        {"a BLOB block of another BLOB",
         [](TableRepairTest& T) { T.DamageBlock(8, 3, [](TBlock& B) { B.SetBlobNumber(999); }); },
         {"Invalid intra-block pointer in BLOB file for physical record # 8 (logical record ID of "
          "8)"},
         {"Invalid intra-block pointer in BLOB file for physical record # 8 (logical record ID of "
          "8), error fixed",
          "BLOB size mismatch in BLOB file for physical record # 8 (logical record ID of 8), error "
          "fixed"}},
        {"a first BLOB block of another BLOB",
         [](TableRepairTest& T) { T.DamageBlock(7, 1, [](TBlock& B) { B.SetBlobNumber(999); }); },
         {"Invalid BLOB offset in BLOB file for physical record # 7 (logical record ID of 7)"},
         {"Invalid BLOB offset in BLOB file for physical record # 7 (logical record ID of 7), "
          "error fixed"}},
        {"a missing index key",
         [](TableRepairTest& T) {
             T.Damage([](TDataCursor& C) {
                 const std::vector<std::uint8_t> image = enginetest::ReadSlot(C, 3);
                 // BuildKey and RemoveKey both work on the active index, so it is chosen before
                 // the key is built. Index 2 is ByAmount; the record itself stays intact and the
                 // index alone is one entry short.
                 C.SetActiveIndex(2);
                 TKeyBuffer key{};
                 C.BuildKey(image.data(), key.data());
                 C.RemoveKey(key.data());
             });
         },
         {indexes},
         {"Indexes do not match record data and are invalid, starting to fix indexes",
          "Invalid indexes fixed"}},
        {"damaged text-index parameters",
         [](TableRepairTest& T) {
             T.Damage([](TDataCursor& C) {
                 TPage* page = C.GetTextParamsPage();
                 ASSERT_NE(page, nullptr);
                 std::vector<std::uint8_t> image(static_cast<std::size_t>(page->GetImageSize()));
                 page->GetImage(image.data());
                 // Overwrites the first four bytes of the parameters page with a very large value.
                 // The page is released only after the changed image has been put back into it.
                 PutLE32(image.data(), 0xFFFFFFF0u);
                 page->SetImage(image.data());
                 C.ReleaseIndexPage(page);
             });
         },
         {"Invalid or corrupt text indexing parameters in index"},
         {"Invalid or corrupt text indexing parameters in index, error fixed",
          "Indexes do not match record data and are invalid, starting to fix indexes"}},
        {"wrong counters",
         [](TableRepairTest& T) {
             T.Damage([](TDataCursor& C) {
                 // The true values are 12 for all three. Each message names the wrong value found
                 // in the table, 40, 3 or 2, and not the corrected one.
                 C.SetTableRecordCount(40);
                 C.SetLastRecordID(3);
                 C.SetLastAutoIncValue(2);
             });
         },
         {"Invalid next available record ID of 3",
          "Invalid next available auto-increment value of 2", "Invalid total record count of 40"},
         {"Invalid next available record ID of 3, error fixed",
          "Invalid next available auto-increment value of 2, error fixed",
          "Invalid total record count of 40, error fixed"}},
    };
    // Every case starts from a newly built table, because a repair may change RecordIDs, memos or
    // counters that the next case's expected lines depend on.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto cursor = NewCursor("Ledger");
        cursor->DeleteTable();
        SetUp();
        c.Make(*this);
        const TRunResult verify = Run(true);
        EXPECT_FALSE(verify.Valid);
        for (const std::string& line : c.Verify) EXPECT_TRUE(Has(verify.Lines, line)) << line;
        // Verification writes nothing.
        EXPECT_EQ(Run(true).Lines, verify.Lines);
        const TRunResult repair = Run(false);
        // False here means that damage was found, not that the repair failed. Whether it worked is
        // shown by ExpectMended, which needs a clean verification afterwards.
        EXPECT_FALSE(repair.Valid);
        for (const std::string& line : c.Repair) EXPECT_TRUE(Has(repair.Lines, line)) << line;
        ExpectMended();
        // On the first failing case the repair's whole log is printed and the test stops, so the
        // failure is not buried under those of later cases.
        if (::testing::Test::HasFailure()) {
            for (const std::string& line : repair.Lines) ADD_FAILURE() << line;
            return;
        }
    }
}

// "Journal": ID (auto-increment, unique primary), Code, Amount; "ByCode" a
// descending no-case index on Code whose values repeat (in other cases), "ByAmount"
// a non-unique index whose values repeat.
enum : std::int16_t { jID = 1, jCode, jAmount };
constexpr std::int32_t kJournalRecords = 40;

TTableDefinition JournalDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger, 0, kSubtypeAutoInc),
        MakeField("Code", kTypeString, 12),
        MakeField("Amount", kTypeInteger),
    });
    definition.PrimaryIndex = MakeIndex("", {jID}, true);
    TIndexDefinition byCode = MakeIndex("ByCode", {jCode});
    // Ignoring case makes "acct 1" and "ACCT 1" equal values, and the descending order turns the
    // comparison round. Verification has to match entries under both rules, not by the plain order
    // of the bytes.
    byCode.CaseInsensitive = true;
    byCode.DescendingFields[0] = true;
    definition.SecondaryIndexes = {byCode, MakeIndex("ByAmount", {jAmount})};
    return definition;
}

// Verification walks each index once per batch of record slots and matches its
// entries with the records' keys: every kind of mismatch is found, and a sound
// table passes, whether the keys fit in one batch, in batches of 7 slots or 1.
TEST_F(TableRepairTest, EveryIndexMismatchIsFoundWhateverTheBatchSize) {
    const std::string indexes = "Indexes do not match record data and are invalid";
    using TChange = std::function<void(TDataCursor&)>;
    // The key of slot Slot's record in index Index, with Edit applied to its image.
    auto keyOf = [](TDataCursor& C, std::uint8_t Index, std::int32_t Slot,
                    const std::function<void(TDataCursor&, std::uint8_t*)>& Edit = {}) {
        std::vector<std::uint8_t> image = enginetest::ReadSlot(C, Slot);
        // ReadSlot gives the stored image, while the field calls an Edit may make expect a full
        // record buffer. The added bytes are zero.
        image.resize(static_cast<std::size_t>(C.GetRecordBufferSize()));
        if (Edit) Edit(C, image.data());
        // Leaves Index active when it returns, and the callers use this: the RemoveKey or AddKey
        // that follows works on the same index. Building a key for another index in between would
        // send the change to the wrong one.
        C.SetActiveIndex(Index);
        TKeyBuffer key{};
        C.BuildKey(image.data(), key.data());
        return key;
    };
    struct TCase {
        const char* What;
        TChange Make;
    };
    // Each case breaks the indexes in a way that a simpler check could miss, such as one that
    // counts entries or looks only at the order of keys. No record is changed, so the index line
    // is the one finding expected.
    const std::vector<TCase> cases = {
        {"a key missing", [&](TDataCursor& C) { C.RemoveKey(keyOf(C, 1, 17).data()); }},
        {"an extra key for a record that has its own",
         [&](TDataCursor& C) {
             // Slot 5 keeps its own ByAmount key. The edited RecordID makes a second, different
             // key for the same Amount, 2, which also points to slot 5. Looking up each record's
             // key would succeed, so the extra entry has to be found from the index side.
             const TKeyBuffer key = keyOf(
                 C, 2, 5, [](TDataCursor&, std::uint8_t* R) { TDataCursor::SetRecordID(R, 999); });
             C.AddKey(key.data(), 5);
         }},
        {"two keys pointing to each other's record, in different batches",
         [&](TDataCursor& C) {
             // Both keys remain in the index and their number is unchanged; only the slots they
             // point to are swapped. With 7 slots a batch, slot 3 is in the first batch (1 to 7)
             // and slot 38 in the sixth (36 to 40), so neither batch holds both records.
             const TKeyBuffer third = keyOf(C, 2, 3);
             const TKeyBuffer last = keyOf(C, 2, 38);
             C.RemoveKey(third.data());
             C.RemoveKey(last.data());
             C.AddKey(third.data(), 38);
             C.AddKey(last.data(), 3);
         }},
        {"a key of another value pointing to its record",
         [&](TDataCursor& C) {
             C.RemoveKey(keyOf(C, 1, 8).data());
             // Slot 8 has the code "acct 3". It still has exactly one ByCode entry pointing to it,
             // but under "Zulu", so the value has to be compared as well as the slot. The edit
             // changes a copy of the image, not the record.
             const TKeyBuffer other = keyOf(C, 1, 8, [](TDataCursor& D, std::uint8_t* R) {
                 D.WriteFieldValue(jCode, R, false, false, "Zulu");
             });
             C.AddKey(other.data(), 8);
         }},
        {"the last record's primary key missing",
         [&](TDataCursor& C) { C.RemoveKey(keyOf(C, 0, kJournalRecords).data()); }},
    };
    // Builds the table again over whatever the last case left. All helpers and cases assume that
    // slot n holds record n.
    auto fill = [&] {
        CreateTable(JournalDefinition(), "Journal", true);
        auto cursor = OpenCursor("Journal");
        for (std::int32_t i = 1; i <= kJournalRecords; ++i) {
            std::vector<std::uint8_t> record(
                static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            cursor->InitRecordBuffer(record.data());
            // The 40 records share five codes when case is ignored, eight records each, and both
            // spellings occur under each code: record 1 gives "ACCT 1" and record 6 gives "acct
            // 1". Equal values thus lie in different batches.
            const std::string code = (i % 2 == 0 ? "acct " : "ACCT ") + std::to_string(i % 5);
            cursor->WriteFieldValue(jCode, record.data(), false, false, code.c_str());
            const std::int32_t amount = i % 3;
            cursor->WriteFieldValue(jAmount, record.data(), false, false, &amount);
            cursor->AppendRecord(record.data(), false, false, false, false, true);
        }
    };
    // 0: the default budget; 1 byte: one slot a batch; 7 slots of the three keys.
    const std::size_t budgets[] = {0, 1, 7 * (4 + 14 + 4 + 6 + 4)};
    fill();
    for (std::size_t budget : budgets) {
        SCOPED_TRACE(budget);
        const TRunResult sound = Run(true, false, "Journal", budget);
        EXPECT_TRUE(sound.Valid);
        EXPECT_TRUE(sound.Lines.empty()) << sound.Lines.front();
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        fill();
        {
            auto cursor = OpenExclusive("Journal");
            c.Make(*cursor);
        }
        for (std::size_t budget : budgets) {
            SCOPED_TRACE(budget);
            const TRunResult verify = Run(true, false, "Journal", budget);
            EXPECT_FALSE(verify.Valid);
            // Compares the complete list, not just one line in it: the mismatch is reported once,
            // however many batches the walk took.
            EXPECT_EQ(verify.Lines, std::vector<std::string>{indexes});
        }
        // Repairs with the smallest batches, where each index is walked most often, and then
        // verifies with every budget, so the result does not depend on the batch size used for the
        // repair.
        const TRunResult repair = Run(false, false, "Journal", 1);
        EXPECT_FALSE(repair.Valid);
        EXPECT_TRUE(Has(repair.Lines, indexes + ", starting to fix indexes"));
        for (std::size_t budget : budgets) {
            const TRunResult again = Run(true, false, "Journal", budget);
            EXPECT_TRUE(again.Valid);
            EXPECT_TRUE(again.Lines.empty()) << again.Lines.front();
        }
    }
}

TEST_F(TableRepairTest, ALiveRecordOfAnUnchainedAppendStaysLive) {
    {
        auto cursor = OpenCursor("Ledger");
        // Appends the record without linking its slot into the chain the table otherwise keeps.
        // Verification and repair must not take the missing link as a sign that the slot is
        // deleted.
        cursor->NoSlotChain = true;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        cursor->InitRecordBuffer(record.data());
        cursor->WriteFieldValue(fName, record.data(), false, false, "Copied");
        cursor->AppendRecord(record.data(), false, false, false, false, true);
    }
    // Counts 13 records, the 12 of the fixture and the new one. Comparing the count after the
    // repair catches a record that was silently dropped, which the true result alone would not
    // show.
    const std::size_t records = Memos().size();
    EXPECT_TRUE(Run(true).Valid);
    EXPECT_TRUE(Run(false).Valid);
    EXPECT_EQ(Memos().size(), records);
}

TEST_F(TableRepairTest, ARecordWhoseUniqueKeyRepeatsIsDeletedAndKeptInTheBackup) {
    // Slot 9 takes slot 2's name, behind the index's back.
    std::string name2;
    DamageSlot(9, [&](TDataCursor& C, std::uint8_t* R) {
        const std::vector<std::uint8_t> other = enginetest::ReadSlot(C, 2);
        const auto& field = C.GetFieldDef(fName);
        // One more than PhysicalSize is copied because the null flag stands in the byte before the
        // value. Slot 9 then reads "Account 102" instead of "Account 109".
        std::copy_n(other.data() + field.NullFlagOffset, field.PhysicalSize + 1,
                    R + field.NullFlagOffset);
        // With the hash made to fit the changed image, the checksum is no longer a finding. What
        // remains is that ByName still has a key for the old name, which makes the repair rebuild
        // the indexes and meet the repeated one.
        TDataCursor::SetRecordHash(R, C.ComputeRecordHash(R));
    });
    const std::vector<std::pair<std::int32_t, std::string>> before = Memos();
    ASSERT_EQ(before.size(), 12u);
    const TRunResult verify = Run(true);
    EXPECT_FALSE(verify.Valid);
    const TRunResult repair = Run(false);
    EXPECT_FALSE(repair.Valid);
    EXPECT_TRUE(Has(repair.Lines,
                    "Error rebuilding index keys for physical record # 9 (logical "
                    "record ID of 9), error fixed but physical record deleted"))
        << repair.Lines.front();
    EXPECT_EQ(Memos().size(), 11u);
    ExpectMended();

    // The backup files hold the table as it was before the repair.
    for (const auto& [from, to] :
         {std::pair{"Ledger.dbk", "Before.dat"}, std::pair{"Ledger.ibk", "Before.idx"},
          std::pair{"Ledger.bbk", "Before.blb"}})
        fs::copy_file(fs::path(dir.path()) / from, fs::path(dir.path()) / to);
    // The backups are copied under the extensions of a normal table, so that an ordinary cursor
    // can open them as "Before". The count of 12 shows that the record deleted from Ledger is
    // still there.
    auto backup = OpenCursor("Before");
    EXPECT_EQ(backup->GetTableRecordCount(), 12);
}

// Pins which records a rebuild of two unique indexes drops: taken in slot order, a
// record goes when its key in either index is that of a record kept before it, and
// a record dropped holds no key, so a later record with its key stays.
TEST_F(TableRepairTest, RecordsWhoseUniqueKeysRepeatGoInSlotOrder) {
    // Gives slot Slot the ID of slot IDOf and the name of slot NameOf (0: its own).
    auto take = [&](std::int32_t Slot, std::int32_t IDOf, std::int32_t NameOf) {
        DamageSlot(Slot, [&](TDataCursor& C, std::uint8_t* R) {
            for (const auto& [field, of] : {std::pair{fID, IDOf}, std::pair{fName, NameOf}}) {
                // A source of 0 leaves that field alone. The RecordID is not touched in either
                // case, so a record stays recognisable by its slot number after its ID field has
                // changed.
                if (of == 0) continue;
                const std::vector<std::uint8_t> other = enginetest::ReadSlot(C, of);
                const auto& definition = C.GetFieldDef(field);
                std::copy_n(other.data() + definition.NullFlagOffset,
                            definition.PhysicalSize + 1, R + definition.NullFlagOffset);
            }
            TDataCursor::SetRecordHash(R, C.ComputeRecordHash(R));
        });
    };
    // The takes are applied in the order listed, and each one reads its source slot as it is at
    // that moment. A slot changed by an earlier take passes on its new value.
    struct TCase {
        const char* What;
        std::vector<std::array<std::int32_t, 3>> Takes;  // slot, ID of, name of
        std::vector<std::int32_t> Dropped;              // slots, in the order logged
    };
    // In the "free" case, slot 6 goes because it has ID 1, so slot 8 may keep name 106. Slot 10
    // then repeats slot 8's ID and goes, which leaves name 111 to slot 11, and slot 12 goes for ID
    // 2. In the last case slot 3 goes for ID 1, slot 5 takes name 103, and slot 7 goes because
    // slot 5 now holds it.
    const std::vector<TCase> cases = {
        {"no duplicates", {}, {}},
        {"duplicates in the primary index", {{5, 2, 0}, {9, 2, 0}}, {5, 9}},
        {"duplicates in both", {{4, 0, 1}, {7, 3, 0}, {11, 0, 1}}, {4, 7, 11}},
        {"one record repeating both keys", {{10, 2, 2}}, {10}},
        {"a record dropped for one index leaves its key in the other free",
         {{6, 1, 0}, {8, 0, 6}, {10, 8, 11}, {12, 2, 3}},
         {6, 10, 12}},
        {"the earlier record dropped, the later one keeps the key",
         {{3, 1, 0}, {5, 0, 3}, {7, 0, 3}},
         {3, 7}},
    };
    // The rebuild is reached in two ways, by force and because verification found the indexes
    // wrong. Both must drop the same records in the same order.
    for (const bool force : {true, false}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (force ? ", forced" : ", found"));
            // Clears the backup files along with the table, so each round starts in an empty
            // folder.
            for (const auto& entry : fs::directory_iterator(dir.path()))
                fs::remove(entry.path());
            SetUp();
            for (const auto& [slot, idOf, nameOf] : c.Takes) take(slot, idOf, nameOf);
            const std::vector<std::pair<std::int32_t, std::string>> before = Memos();
            // Without force, a table with no duplicates gives the repair no reason to rebuild, so
            // there is nothing to compare here.
            if (!force && c.Takes.empty()) continue;
            const TRunResult repair = Run(false, force);
            std::vector<std::string> dropped;
            for (const std::string& line : repair.Lines)
                if (line.rfind("Error rebuilding index keys", 0) == 0) dropped.push_back(line);
            std::vector<std::string> expected;
            for (const std::int32_t slot : c.Dropped)
                expected.push_back("Error rebuilding index keys for physical record # " +
                                   std::to_string(slot) + " (logical record ID of " +
                                   std::to_string(slot) +
                                   "), error fixed but physical record deleted");
            // Order and number both count. A record that repeats two keys, like slot 10 with ID 2
            // and name 102, must be logged once and not once per index.
            EXPECT_EQ(dropped, expected);
            // True is expected for the forced rebuild without duplicates alone. Each case with
            // takes had damage to find, so its result is false although it is mended.
            EXPECT_EQ(repair.Valid, c.Dropped.empty() && force);
            // The records kept, with their memos, by RecordID.
            std::vector<std::pair<std::int32_t, std::string>> kept;
            for (const auto& memo : Memos())
                kept.push_back(memo);
            // Both lists are sorted because the repair may change the order in which a cursor
            // meets the records. What matters is that the same RecordIDs have kept the same memo
            // texts.
            std::sort(kept.begin(), kept.end());
            std::vector<std::pair<std::int32_t, std::string>> left;
            for (const auto& memo : before)
                if (std::find(c.Dropped.begin(), c.Dropped.end(), memo.first) == c.Dropped.end())
                    left.push_back(memo);
            std::sort(left.begin(), left.end());
            EXPECT_EQ(kept, left);
            ExpectMended();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST_F(TableRepairTest, ALocalCopyIsRefilledWithLinksIDsAndHashes) {
    enginetest::TSessionDatabase memory(started.Engine, "", 2, 10, "Memory");
    // The copy's cursor belongs to a database of a second session object on the same engine. It is
    // declared after that object and so is destroyed before it.
    auto copy = std::make_unique<TDataCursor>(*memory.Database);
    copy->SetTableName("Copy");
    copy->Exclusive = true;
    TTableDefinition definition = LedgerDefinition();
    copy->CreateTable(definition, {}, false);
    copy->OpenCursor();
    copy->NoSlotChain = true;
    auto source = OpenCursor("Ledger");
    // The records of a cursor as (link, RecordID, hash) in its order.
    auto prefixes = [](TDataCursor& Cursor) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
        std::vector<std::tuple<std::int32_t, std::int32_t, TMD5Digest>> all;
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0)
            all.emplace_back(Cursor.GetPhysicalRecordNumber(),
                             TDataCursor::GetRecordID(record.data()),
                             TDataCursor::GetRecordHash(record.data()));
        return all;
    };
    // The first round fills an empty copy with 12 records. The second refreshes a filled copy
    // after one deletion, so it must end with 11: old records have to be cleared out, not added
    // to.
    for (int round = 0; round < 2; ++round) {
        source->RefreshCopyCursor(*copy);
        // The refresh must leave the caller's setting as it found it, whatever it needs for its
        // own appends.
        EXPECT_TRUE(copy->NoSlotChain);
        std::vector<std::tuple<std::int32_t, std::int32_t, TMD5Digest>> seen = prefixes(*source);
        std::vector<std::tuple<std::int32_t, std::int32_t, TMD5Digest>> copied = prefixes(*copy);
        // A fatal check, since the loop below uses the same position in both lists. RecordIDs and
        // hashes must come over unchanged instead of being given out anew as for ordinary appends.
        ASSERT_EQ(copied.size(), seen.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(std::get<1>(copied[i]), std::get<1>(seen[i]));
            EXPECT_EQ(std::get<2>(copied[i]), std::get<2>(seen[i]));
        }
        // The second round after a record went from the source.
        std::vector<std::uint8_t> record(static_cast<std::size_t>(source->GetRecordBufferSize()));
        source->SetToBegin();
        // Deletes the first record after the comparison, so the change takes effect in the next
        // round.
        ASSERT_EQ(source->GetNextRecord(record.data()), 0);
        source->GetCurrentRecord(record.data(), true);
        source->DeleteRecord(record.data(), true);
    }
}

// Pins the fault that a refresh carried a damaged table's repeated RecordID into
// the copy, whose indexes then held two records under one key: the refresh is
// refused, and the copy keeps the records it had.
TEST_F(TableRepairTest, ACopyIsNotRefilledWithARecordIDTwice) {
    CreateTable(LedgerDefinition(), "Copy");
    // The records of a cursor as (link, RecordID, ID) in its order.
    auto records = [](TDataCursor& Cursor) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
        std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> all;
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0) {
            std::int32_t id = 0;
            bool isNull = false;
            Cursor.ReadFieldValue(fID, record.data(), isNull, &id);
            all.emplace_back(Cursor.GetPhysicalRecordNumber(),
                             TDataCursor::GetRecordID(record.data()), id);
        }
        return all;
    };
    {
        auto copy = OpenExclusive("Copy");
        copy->NoSlotChain = true;
        // The source cursor is a temporary that closes at the end of this statement. The later
        // DamageSlot needs Ledger exclusively and could not open it while this cursor was still
        // there.
        OpenCursor("Ledger")->RefreshCopyCursor(*copy);
        const auto refilled = records(*copy);
        ASSERT_EQ(refilled.size(), 12u);

        // The second record takes the first one's RecordID.
        DamageSlot(2, [](TDataCursor&, std::uint8_t* Image) { TDataCursor::SetRecordID(Image, 1); });
        auto source = OpenCursor("Ledger");
        // The damaged source has RecordID 1 in slots 1 and 2. The error names that ID, and it has
        // to come before the copy loses anything.
        const EVOVIDAEngineError e = enginetest::Caught([&] { source->RefreshCopyCursor(*copy); });
        EXPECT_EQ(e.ErrorCode, VOVIDA_LOADSTREAMERROR);
        EXPECT_EQ(e.Detail, "Duplicate record ID 1 in stream data");
        // A refused refresh leaves by an exception, so these two flags show that the copy's
        // settings are put back on that path too, not just after a refresh that succeeds.
        EXPECT_TRUE(copy->NoSlotChain);
        EXPECT_FALSE(copy->KeepRecordID);
        // Physical numbers, RecordIDs and IDs are compared, so the check also rules out a copy
        // that was emptied and filled again with its old records in other slots.
        EXPECT_EQ(records(*copy), refilled);
    }
    const TRunResult verify = Run(true, false, "Copy");
    EXPECT_TRUE(verify.Valid);
    EXPECT_TRUE(verify.Lines.empty()) << verify.Lines.front();
}

// A repair killed at any change to the folder's files leaves the table as it was
// (the same findings) or repaired (none), once it is opened again. Every process
// makes its own engine: the table is made, repaired and checked in children.
TEST(TableRepairCrashTest, ARepairKilledAtAnyFileChangeLeavesTheTableBeforeOrAfter) {
    testsupport::TempDir dir;
    const std::string base = (fs::path(dir.path()) / "base").string();
    const std::string work = (fs::path(dir.path()) / "work").string();
    // The count is written beside the work folder, not in it, so that writing it is not one of the
    // file changes being counted.
    const std::string counted = (fs::path(dir.path()) / "changes").string();
    fs::create_directories(base);
    using TUser = enginetest::TProcessCursor;
    // The findings of a verification of Folder's Ledger, start and end left out;
    // empty when the table is sound.
    const std::string findings = (fs::path(dir.path()) / "findings").string();
    // The child has its own memory, so the findings come back through a file and the exit code
    // tells whether the check itself worked. The stream empties the file on opening, which keeps
    // an earlier run's lines from being read again.
    auto verify = [&](const std::string& Folder) {
        std::vector<std::string> lines;
        EXPECT_EQ(
            testsupport::RunInChild([&] {
                TUser user(Folder);
                user.Cursor.Exclusive = true;
                std::ofstream out(findings);
                user.Cursor.SetLogEvent([&](const std::string& Line) { out << Line << "\n"; });
                // A sound table also opens and has sound indexes.
                if (!user.Cursor.RepairTable(true, false, false, false, false)) return 0;
                // Reached when the verification found nothing. The table is then opened for shared
                // use and its indexes are checked; exit code 3 fails the expectation on the child,
                // so an empty list also stands for sound indexes.
                user.Cursor.Exclusive = false;
                user.Cursor.OpenCursor();
                return enginetest::TableSound(user.Cursor) ? 0 : 3;
            }),
            0);
        std::ifstream in(findings);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // With fewer than two lines there is no start and end to strip. The lines are left in, and
        // the table does not pass for a sound one.
        if (lines.size() >= 2) lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
        return lines;
    };
    ASSERT_EQ(testsupport::RunInChild([&] {
                  TUser user(base);
                  user.Cursor.Exclusive = true;
                  TTableDefinition definition = LedgerDefinition();
                  user.Cursor.CreateTable(definition, {}, false);
                  user.Cursor.OpenCursor();
                  // Every record gets a memo here, from 9 to 180 bytes, so chains run from one to
                  // four blocks and the repair has all the table's kinds of data to handle.
                  for (std::int32_t i = 1; i <= 20; ++i) {
                      std::vector<std::uint8_t> record(
                          static_cast<std::size_t>(user.Cursor.GetRecordBufferSize()));
                      user.Cursor.InitRecordBuffer(record.data());
                      const std::string name = "Account " + std::to_string(i);
                      user.Cursor.WriteFieldValue(fName, record.data(), false, false, name.c_str());
                      user.Cursor.WriteFieldValue(fAmount, record.data(), false, false, &i);
                      const std::string notes(static_cast<std::size_t>(i * 9), 'n');
                      user.Cursor.OpenBlob(fNotes, record.data(), true, false, bmReadWrite);
                      user.Cursor.WriteBlob(fNotes, record.data(), false,
                                            static_cast<std::int32_t>(notes.size()), notes.data(),
                                            0);
                      user.Cursor.AppendRecord(record.data(), false, false, false, false, true);
                  }
                  // Damage: a key gone from ByAmount, a wrong record count.
                  const std::vector<std::uint8_t> image = enginetest::ReadSlot(user.Cursor, 7);
                  user.Cursor.SetActiveIndex(2);
                  TKeyBuffer key{};
                  user.Cursor.BuildKey(image.data(), key.data());
                  user.Cursor.RemoveKey(key.data());
                  // The table holds 20 records, so 25 is a second finding besides the missing key.
                  // A repair stopped between mending the two would give a list that is neither
                  // empty nor equal to the first.
                  user.Cursor.SetTableRecordCount(25);
                  return 0;
              }),
              0);
    const std::vector<std::string> before = verify(base);
    // If the damaged table gave no findings, an untouched table and a repaired one would look the
    // same, and the comparisons below would prove nothing.
    ASSERT_FALSE(before.empty());

    auto repair = [&](testsupport::FileFaults::Action Action, std::int64_t At) {
        return testsupport::RunInChild([&] {
            TUser user(work);
            // Created before RepairTable is called, so the repair's changes to the work folder are
            // covered. Depending on Action, the child either counts them or is stopped at change
            // number At.
            testsupport::FileFaults faults(work, Action, At);
            user.Cursor.Exclusive = true;
            user.Cursor.RepairTable(false, false, false, false, false);
            if (Action == testsupport::FileFaults::Action::Count)
                std::ofstream(counted) << faults.Changes();
            return 0;
        });
    };
    // The helper repeats the repair with a kill before each counted change and calls back after
    // each run. Verifying in a new child opens the table afresh, which gives the engine its chance
    // to undo or finish what was interrupted.
    enginetest::KillBeforeEveryChange(base, work, counted, repair, [&](bool Killed) {
        const std::vector<std::string> after = verify(work);
        // A run that was not killed has no excuse for leaving findings, so the table must be
        // sound. After a kill the old findings are accepted too, but only as the complete list,
        // not a part of it.
        if (!Killed) {
            ASSERT_TRUE(after.empty());
        }
        ASSERT_TRUE(after.empty() || after == before) << after.front();
    });
}

TEST_F(TableRepairTest, RefusalsBeforeAnythingIsRead) {
    // This cursor is exclusive, so the exclusive rule cannot be what refuses it. It is refused
    // because it is already open; RepairTable expects a closed cursor.
    auto open = OpenExclusive("Ledger");
    try {
        open->RepairTable(true, false, false, false, false);
        ADD_FAILURE() << "an open cursor";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_TABLEOPEN);
    }
    // Closes the exclusive cursor, which would otherwise keep the cursors below from getting at
    // the table.
    open.reset();
    auto shared = NewCursor("Ledger");
    try {
        shared->RepairTable(true, false, false, false, false);
        ADD_FAILURE() << "a shared cursor";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_NEEDEXCLACCESS);
    }
    auto readOnly = NewCursor("Ledger");
    readOnly->Exclusive = true;
    readOnly->ReadOnly = true;
    // Verification writes nothing, so a read-only cursor may run it and gets true for the sound
    // table. The same cursor is refused once a repair is asked for, which shows that the check
    // depends on the mode.
    EXPECT_TRUE(readOnly->RepairTable(true, false, false, false, false));
    try {
        readOnly->RepairTable(false, false, false, false, false);
        ADD_FAILURE() << "a read-only cursor";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_OSEACCES);
    }
}

}  // namespace
