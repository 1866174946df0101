// Altering tables: the way each change takes (definitions only, indexes rebuilt in
// place, or the table rebuilt through a new one) and what the records hold after
// it; the data-loss event's answers; stops, failures and refusals that leave every
// file as it was; a lent password; the in-memory database.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/engine/tests/kill_points_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_printers.h"

namespace {

namespace fs = std::filesystem;
using namespace vovida;
using enginetest::CodeOf;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::TableSound;

// "Ledger": ID (primary), Name (repeating, "ByName" without case), Amount, Notes
// (memo); Name and Notes in the text index, "the" a stop word; the last
// auto-increment value 50.
enum : std::int16_t { fID = 1, fName, fAmount, fNotes };

// BlobBlockSize 64 and LastAutoIncValue 50 are values the tests rely on: the memo of ID 12
// outgrows one block, and 50 lies above the highest ID, 12, so a kept counter can be told from one
// worked out from the records. Index fields are given by field number, counted from 1, while
// Fields is indexed from 0, so fName, 2, is Fields[1].
TTableDefinition LedgerDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger),
        MakeField("Name", kTypeString, 20),
        MakeField("Amount", kTypeInteger),
        MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
    });
    definition.BlobBlockSize = 64;
    definition.Description = "Ledger";
    definition.LastAutoIncValue = 50;
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    TIndexDefinition byName = MakeIndex("ByName", {fName});
    byName.CaseInsensitive = true;
    definition.SecondaryIndexes = {byName};
    definition.TextIndex = MakeIndex("", {fName, fNotes});
    return definition;
}

// What an alter that keeps everything passes: the table's own definition with the
// last auto-increment value kept.
TTableDefinition Unchanged() {
    TTableDefinition definition = LedgerDefinition();
    // -1 asks the alter to keep the table's counter, 50 in Ledger. Another value is taken as the
    // new counter, as the case that sets 70 shows, so a test that leaves out this line would set
    // the counter anew.
    definition.LastAutoIncValue = -1;
    return definition;
}

TLocaleStringList Words(const std::vector<std::string>& List) {
    TLocaleStringList words;
    for (const std::string& word : List) words.Add(word);
    return words;
}

// One record, read by field name (a field the table lacks reads as nothing).
struct TRow {
    // RecordID takes part in the comparison, so two rows are equal only if the record kept its
    // identity through the alter, not merely its field values.
    std::int32_t RecordID = 0;
    std::optional<std::int32_t> ID;
    std::optional<std::string> Name;
    std::optional<std::int32_t> Amount;
    std::optional<std::string> Notes;
    bool operator==(const TRow&) const = default;
};

// Fields are looked up by name because an alter may move, rename or drop them. NameColumn is the
// column that holds the names after the alter, "Title" in the rename case; its text still goes
// into row.Name, so rows from before and after compare directly.
TRow ReadRow(TDataCursor& Cursor, std::uint8_t* Record, const std::string& NameColumn) {
    TRow row;
    row.RecordID = TDataCursor::GetRecordID(Record);
    auto integer = [&](const char* Name) -> std::optional<std::int32_t> {
        // A dropped field gives the same empty optional as a null one. That is what lets a test
        // describe a dropped Amount by resetting it in the expected rows.
        if (!Cursor.FieldNameExists(Name)) return std::nullopt;
        bool isNull = false;
        std::int32_t value = 0;
        Cursor.ReadFieldValueByDef(Cursor.GetFieldDefByName(Name), Record, isNull, &value);
        return isNull ? std::nullopt : std::optional<std::int32_t>(value);
    };
    row.ID = integer("ID");
    row.Amount = integer("Amount");
    if (Cursor.FieldNameExists(NameColumn)) {
        bool isNull = false;
        // The buffer is zeroed so that the text read from it ends even where the column has become
        // an Integer. After the values that do not convert, IDs still reads rows through here: -1
        // fills four bytes and the zero behind them closes the string.
        char name[600] = {};
        Cursor.ReadFieldValueByDef(Cursor.GetFieldDefByName(NameColumn), Record, isNull, name);
        if (!isNull) row.Name = name;
    }
    if (Cursor.FieldNameExists("Notes")) {
        const std::int16_t notes = Cursor.GetFieldDefByName("Notes").FieldNumber;
        bool isNull = false;
        // With no value buffer the call serves only to learn whether the memo is null. The text
        // itself goes through OpenBlob, whose result is the size, and ReadBlob, and the BLOB
        // opened here is freed again by FreeBlob.
        Cursor.ReadFieldValue(notes, Record, isNull, nullptr);
        if (!isNull) {
            const std::int32_t size = Cursor.OpenBlob(notes, Record, true, false, bmRead);
            std::string text(static_cast<std::size_t>(size), '\0');
            Cursor.ReadBlob(notes, Record, false, size, text.data(), 0);
            Cursor.FreeBlob(notes, Record, false);
            row.Notes = text;
        }
    }
    return row;
}

// Fills Ledger: IDs 1 to 12, Name null for every fifth, Amount ID mod 4, a memo of
// several blocks for the even IDs; IDs 3 and 8 deleted again.
void FillLedger(TDataCursor& Cursor) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    for (std::int32_t id = 1; id <= 12; ++id) {
        // The buffer is reused for each record, so it is initialised first; for IDs 5 and 10 Name
        // is then not written and stays null instead of holding the previous record's name.
        Cursor.InitRecordBuffer(record.data());
        const std::int32_t amount = id % 4;
        Cursor.WriteFieldValue(fID, record.data(), false, false, &id);
        const std::string name = "The account " + std::to_string(id);
        if (id % 5 != 0) Cursor.WriteFieldValue(fName, record.data(), false, false, name.c_str());
        Cursor.WriteFieldValue(fAmount, record.data(), false, false, &amount);
        // The memos grow with the ID: 7 + 18 = 25 bytes for ID 2, 8 + 108 = 116 bytes for ID 12,
        // which passes the block size of 64. Their content names the ID, so a memo attached to the
        // wrong record after a rebuild would show up in the row comparison.
        if (id % 2 == 0) {
            const std::string notes = "note " + std::to_string(id) + " " +
                                      std::string(static_cast<std::size_t>(id) * 9, 'x');
            Cursor.OpenBlob(fNotes, record.data(), true, false, bmReadWrite);
            Cursor.WriteBlob(fNotes, record.data(), false, static_cast<std::int32_t>(notes.size()),
                             notes.data(), 0);
        }
        Cursor.AppendRecord(record.data(), true, false, false, false, true);
    }
    // The deletions come after all the appends, so no later append can take the slots they free.
    // The alters therefore meet a table with gaps at IDs 3 and 8, not a dense one.
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
        bool isNull = false;
        std::int32_t id = 0;
        Cursor.ReadFieldValue(fID, record.data(), isNull, &id);
        if (id != 3 && id != 8) continue;
        Cursor.GetCurrentRecord(record.data(), true);
        Cursor.DeleteRecord(record.data(), true);
    }
}

// Each test starts with a filled Ledger from SetUp, and tests that run several cases call
// MakeLedger again between them. The fields below are switches read by Alter and logs it appends
// to; Alter resets none of them, so a test clears or sets them itself where earlier calls matter.
class TableAlterTest : public enginetest::CursorTest {
  protected:
    void SetUp() override { MakeLedger(); }

    // Ledger made anew, filled, with no file of an earlier alter left.
    void MakeLedger() {
        TTableDefinition definition = LedgerDefinition();
        TTextIndexParams params;
        params.StopWords = Words({"the"});
        // The cursor CreateAnew returns is a temporary that lives until the end of this statement,
        // so Ledger is closed again before a test asks for it exclusively.
        FillLedger(*CreateAnew("Ledger", definition, params));
    }
    // Table Name made anew from Definition, with no file of an earlier one left,
    // and opened shared.
    std::unique_ptr<TDataCursor> CreateAnew(const std::string& Name, TTableDefinition& Definition,
                                            const TTextIndexParams& Params) {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            // The dot in the prefix keeps the match to this table's own files, whatever their
            // extension. Backups such as Ledger.dbk and Ledger.ibk go too; if they stayed, the
            // checks for which backups an alter made would see those of the case before.
            if (name.rfind(Name + ".", 0) == 0) fs::remove(entry.path());
        }
        auto cursor = NewCursor(Name);
        // The table is created with Exclusive set, and the flag is cleared before OpenCursor, so
        // the cursor handed to the caller is a shared one.
        cursor->Exclusive = true;
        cursor->CreateTable(Definition, Params, true);
        cursor->Exclusive = false;
        cursor->OpenCursor();
        return cursor;
    }
    // The rows by RecordID.
    std::vector<TRow> Rows(const std::string& NameColumn = "Name") {
        auto cursor = OpenCursor("Ledger");
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        std::vector<TRow> rows;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0)
            rows.push_back(ReadRow(*cursor, record.data(), NameColumn));
        // The scan follows the cursor's order, which an alter may change, for instance by moving
        // the primary index to RecordID. Sorting by RecordID makes the comparison depend on the
        // records alone.
        std::sort(rows.begin(), rows.end(),
                  [](const TRow& A, const TRow& B) { return A.RecordID < B.RecordID; });
        return rows;
    }
    std::vector<std::int32_t> IDs() {
        std::vector<std::int32_t> ids;
        for (const TRow& row : Rows()) ids.push_back(row.ID.value_or(0));
        return ids;
    }
    // Every file of the folder but the lock file, with its bytes.
    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().extension() == ".lck") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>()};
        }
        return files;
    }
    // Makes a fresh exclusive cursor for each call and lets an engine error pass to the caller, so
    // a test can wrap it in CodeOf or catch it. The definition comes by value, which leaves the
    // caller's own copy as it was for a second use.
    void Alter(TTableDefinition Definition, const TTextIndexParams& Params = {},
               bool NoBackup = false) {
        auto cursor = NewCursor("Ledger");
        cursor->Exclusive = true;
        // Without Listening no event is set at all, which is a different case from an event that
        // agrees: a dropped field still goes on, but a key violation then fails the alter with
        // VOVIDA_KEYVIOL.
        if (Listening)
            cursor->SetDataLostEvent([this](TDataLossCause Cause, const std::string& Context,
                                            bool& StopAsking, bool& Continue) {
                // The question is logged before it is answered, so its number counts from 1. With
                // StopAt 2 the first question finds size 1 and goes on, the second finds 2 and
                // stops. StopAt 0 never matches, since the size is at least 1 by then.
                Questions.push_back({Cause, Context});
                StopAsking = AnswerStopAsking;
                Continue = Questions.size() != StopAt;
            });
        cursor->SetProgressEvent([this](std::int32_t Percent) { Progress.push_back(Percent); });
        cursor->AlterTable(Definition, Params, NoBackup, false, false);
    }

    struct TQuestion {
        TDataLossCause Cause;
        // The name of what the question is about: the index for a key violation, the field for a
        // deletion, a failed check or a conversion.
        std::string Context;
    };
    bool Listening = false;         // the data-loss event is set
    bool AnswerStopAsking = false;  // its answers
    std::size_t StopAt = 0;         // the question answered with a stop; 0 none
    std::vector<TQuestion> Questions;
    std::vector<std::int32_t> Progress;
};

// ---------------------------------------------------------------------------
// The way taken and the records after it

enum TWay { wDefinitions, wIndexes, wTable };

TEST_F(TableAlterTest, EachChangeTakesItsWayAndKeepsTheRecords) {
    // Read once and used for every case. That works because MakeLedger fills the table the same
    // way each time, RecordIDs included.
    const std::vector<TRow> before = Rows();
    ASSERT_EQ(before.size(), 10u);
    struct TCase {
        const char* What;
        std::function<void(TTableDefinition&, TTextIndexParams&)> Change;
        TWay Way;
        std::function<void(TRow&)> Expect;  // what becomes of each row; nullptr: nothing
        std::function<void(TDataCursor&)> Check;
        std::string NameColumn = "Name";
    };
    const std::vector<TCase> cases = {
        {"rename a field",
         [](TTableDefinition& d, TTextIndexParams&) { d.Fields[1].Name = "Title"; }, wDefinitions,
         nullptr,
         [](TDataCursor& c) {
             // The renamed field keeps its field number, and that is what ties it to the old
             // column. The rows are read through "Title" and must equal the old ones, and the
             // counter must still be 50 because Unchanged passes -1.
             EXPECT_EQ(c.GetFieldDef(fName).Name, "Title");
             EXPECT_EQ(c.GetLastAutoIncValue(), 50);
         },
         "Title"},
        {"change the description and the versions",
         [](TTableDefinition& d, TTextIndexParams&) {
             d.Description = "Books";
             d.UserMajorVersion = 4;
             // A counter that is not -1 is stored as given: 70 replaces 50, and with only the
             // definitions changing no index or record is written anew.
             d.LastAutoIncValue = 70;
         },
         wDefinitions, nullptr,
         [](TDataCursor& c) {
             EXPECT_EQ(c.GetDescription(), "Books");
             EXPECT_EQ(c.GetUserMajorVersion(), 4);
             EXPECT_EQ(c.GetLastAutoIncValue(), 70);
         }},
        {"add an index",
         [](TTableDefinition& d, TTextIndexParams&) {
             d.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}));
         },
         wIndexes, nullptr,
         [](TDataCursor& c) {
             EXPECT_EQ(c.GetSecondaryIndexCount(), 2);
             EXPECT_EQ(c.GetIndexDef(2)->Name, "ByAmount");
         }},
        {"drop an index",
         [](TTableDefinition& d, TTextIndexParams&) { d.SecondaryIndexes.clear(); }, wIndexes,
         nullptr, [](TDataCursor& c) { EXPECT_EQ(c.GetSecondaryIndexCount(), 0); }},
        {"key an index on another field and the primary index on RecordID",
         [](TTableDefinition& d, TTextIndexParams&) {
             // The index keeps its name and changes its key, so an alter that compared indexes by
             // name alone would miss it. Resetting the primary index asks for the default one, on
             // RecordID.
             d.SecondaryIndexes[0] = MakeIndex("ByName", {fAmount, fName});
             d.PrimaryIndex.reset();
         },
         wIndexes, nullptr,
         [](TDataCursor& c) {
             EXPECT_TRUE(c.HasDefaultPrimaryIndex());
             EXPECT_EQ(c.GetIndexDef(1)->FieldNumbers[0], fAmount);
         }},
        {"new stop words",
         [](TTableDefinition&, TTextIndexParams& p) {
             // Words passed here replace the table's list instead of adding to it: the count
             // becomes 2 and "the" is no longer a stop word. "NOTE" is still found, as the lookup
             // disregards case.
             p.StopWords = Words({"note", "account"});
         },
         wIndexes, nullptr,
         [](TDataCursor& c) {
             EXPECT_EQ(c.GetTextIndexStopWords().GetCount(), 2);
             EXPECT_TRUE(c.IsTextStopWord("NOTE"));
             EXPECT_FALSE(c.IsTextStopWord("the"));
         }},
        {"an Integer becomes auto-increment, its counter kept",
         [](TTableDefinition& d, TTextIndexParams&) { d.Fields[0].Subtype = kSubtypeAutoInc; },
         wTable, nullptr, [](TDataCursor& c) { EXPECT_EQ(c.GetLastAutoIncValue(), 50); }},
        {"an Integer becomes auto-increment, a lower counter raised to the highest ID",
         [](TTableDefinition& d, TTextIndexParams&) {
             d.Fields[0].Subtype = kSubtypeAutoInc;
             // 5 lies below the highest ID in the table, 12. The alter raises the counter to 12,
             // because a next value drawn from 5 would repeat an ID already in use. In the case
             // before, 50 is above 12 and stays.
             d.LastAutoIncValue = 5;
         },
         wTable, nullptr, [](TDataCursor& c) { EXPECT_EQ(c.GetLastAutoIncValue(), 12); }},
        {"widen a String", [](TTableDefinition& d, TTextIndexParams&) { d.Fields[1].Size = 40; },
         wTable, nullptr, [](TDataCursor& c) { EXPECT_EQ(c.GetFieldDef(fName).Size, 40); }},
        {"narrow a String", [](TTableDefinition& d, TTextIndexParams&) { d.Fields[1].Size = 5; },
         wTable,
         [](TRow& r) {
             // The value is cut and the record stays: "The account 1" becomes "The a". The null
             // names of IDs 5 and 10 stay null.
             if (r.Name) r.Name = r.Name->substr(0, 5);
         },
         nullptr},
        {"drop a field",
         [](TTableDefinition& d, TTextIndexParams&) {
             // fAmount is 3, so this takes out the element at position 2. The fields left keep
             // their old numbers in the definition passed in; Notes is still number 4 there.
             d.Fields.erase(d.Fields.begin() + (fAmount - 1));
         },
         wTable, [](TRow& r) { r.Amount.reset(); },
         [](TDataCursor& c) {
             EXPECT_EQ(c.GetFieldCount(), 3);
             EXPECT_EQ(c.GetFieldDef(3).Name, "Notes");
             // The definition's text index names fields 2 and 4 by their old numbers. Once Amount
             // is gone Notes is the third field, so the stored index must say 3.
             EXPECT_EQ(c.GetIndexDef(kTextIndexSlot)->FieldNumbers[1], 3);
         }},
        {"move fields and add one with a default",
         [](TTableDefinition& d, TTextIndexParams&) {
             TFieldDefinition flag = MakeField("Flag", kTypeInteger);
             // No field of the old table has the number 77, so the alter has no column to copy
             // from and treats Flag as new, giving every record its default 7. The other fields
             // keep their numbers and are found again wherever they are moved.
             flag.FieldNumber = 77;
             flag.DefaultValue = "7";
             d.Fields = {d.Fields[2], flag, d.Fields[0], d.Fields[1], d.Fields[3]};
         },
         wTable, nullptr,
         [](TDataCursor& c) {
             EXPECT_EQ(c.GetFieldDef(1).Name, "Amount");
             // The new order is Amount, Flag, ID, Name, Notes. The primary index was given on old
             // field 1 and must now point to ID at 3; ByName was given on 2 and must point to Name
             // at 4.
             EXPECT_EQ(c.GetIndexDef(kPrimaryIndexSlot)->FieldNumbers[0], 3);
             EXPECT_EQ(c.GetIndexDef(1)->FieldNumbers[0], 4);
             std::vector<std::uint8_t> record(static_cast<std::size_t>(c.GetRecordBufferSize()));
             c.SetToBegin();
             while (c.GetNextRecord(record.data()) == 0) {
                 bool isNull = true;
                 std::int32_t flag = 0;
                 c.ReadFieldValue(2, record.data(), isNull, &flag);
                 EXPECT_FALSE(isNull);
                 EXPECT_EQ(flag, 7);
             }
         }},
        {"change the locale", [](TTableDefinition& d, TTextIndexParams&) { d.Locale = 1033; },
         wTable, nullptr, [](TDataCursor& c) { EXPECT_EQ(c.GetLocaleID(), 1033u); }},
        {"empty stop words and character sets keep the table's",
         [](TTableDefinition& d, TTextIndexParams& p) {
             // The block size is changed just to send the alter through a new table. The empty
             // stop word list must then carry over the single word the old table had, not clear
             // it.
             d.BlobBlockSize = 128;
             p.StopWords = TLocaleStringList();
         },
         wTable, nullptr,
         [](TDataCursor& c) {
             EXPECT_EQ(c.GetBlobBlockSize(), 128);
             EXPECT_EQ(c.GetTextIndexStopWords().GetCount(), 1);
             EXPECT_TRUE(c.IsTextStopWord("THE"));
         }},
    };

    db.Session->SetProgressSteps(4);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        MakeLedger();
        TCharSet spaceChars;
        {
            // The inner block closes this cursor before Alter opens the table exclusively.
            auto cursor = OpenCursor("Ledger");
            spaceChars = cursor->GetTextIndexSpaceChars();
        }
        TTableDefinition definition = Unchanged();
        TTextIndexParams params;
        c.Change(definition, params);
        Progress.clear();
        Alter(definition, params);

        // Both checks together identify the way: a table rebuilt through a new one has backups of
        // data and indexes, an index rebuild of the indexes alone, a change of definitions of
        // neither.
        EXPECT_EQ(fs::exists(dir.file("Ledger.dbk")), c.Way == wTable);
        EXPECT_EQ(fs::exists(dir.file("Ledger.ibk")), c.Way != wDefinitions);
        // Progress must end at 100 and report it once, whatever the way taken. The -1 stands in
        // for an alter that reported nothing, as back() on an empty vector is undefined.
        EXPECT_EQ(Progress.empty() ? -1 : Progress.back(), 100);
        EXPECT_EQ(std::count(Progress.begin(), Progress.end(), 100), 1);
        std::vector<TRow> expected = before;
        if (c.Expect)
            for (TRow& row : expected) c.Expect(row);
        EXPECT_EQ(Rows(c.NameColumn), expected);
        auto cursor = OpenCursor("Ledger");
        EXPECT_TRUE(TableSound(*cursor));
        EXPECT_EQ(cursor->GetTextIndexSpaceChars(), spaceChars);
        if (c.Check) c.Check(*cursor);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST_F(TableAlterTest, NoBackupLeavesNoBackupFiles) {
    // These are the names before the first alter. Afterwards the count must be the same and each
    // name still present, which together rule out any extra file, be it a backup or a leftover of
    // the rebuild.
    std::map<std::string, std::string> files = Files();
    for (const bool table : {false, true}) {
        TTableDefinition definition = Unchanged();
        definition.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}));
        // The added index alone is handled by rebuilding indexes; the wider Name forces the way
        // through a new table, so both ways are tried with NoBackup.
        if (table) definition.Fields[1].Size = 30;
        Alter(definition, {}, true);
        std::map<std::string, std::string> after = Files();
        EXPECT_EQ(after.size(), files.size()) << (table ? "table" : "indexes");
        for (const auto& [name, bytes] : files) EXPECT_TRUE(after.count(name)) << name;
        EXPECT_TRUE(TableSound(*OpenCursor("Ledger")));
        MakeLedger();
    }
}

// ---------------------------------------------------------------------------
// The data-loss event

TEST_F(TableAlterTest, TheAnswersDecideWhatIsLostAndAStopLeavesEveryFileAsItWas) {
    // Each scenario is run against each set of answers below. Within a scenario the questions
    // share one cause and one context, so a single pair describes them all.
    struct TScenario {
        const char* What;
        std::function<void(TTableDefinition&)> Change;
        TDataLossCause Cause;
        std::string Context;
        std::size_t Asked;               // questions when every answer goes on
        std::vector<std::int32_t> Kept;  // the IDs left when it goes on
        // Losing a field or an unconvertible value goes on when nobody is there to ask, hence 0.
        // Leaving out whole records does not: a key violation or a null in a required field then
        // fails the alter with the code given.
        std::uint16_t WithoutEvent;      // the error without an event; 0 goes on
    };
    const std::vector<std::int32_t> all = {1, 2, 4, 5, 6, 7, 9, 10, 11, 12};
    const std::vector<TScenario> scenarios = {
        {"a dropped field",
         [](TTableDefinition& d) { d.Fields.erase(d.Fields.begin() + (fAmount - 1)); },
         dlFieldDeletion, "Amount", 10, all, 0},
        {"a unique index over duplicates",
         [](TTableDefinition& d) {
             d.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}, true));
         },
         dlKeyViolation,
         "ByAmount",
         6,
         {1, 2, 4, 7},
         VOVIDA_KEYVIOL},
        {"a unique index over duplicates in a rebuilt table",
         [](TTableDefinition& d) {
             // The wider Name sends the same index change through a new table. The questions and
             // the kept IDs must match the scenario before, so the two ways agree on which
             // duplicates are refused.
             d.Fields[1].Size = 30;
             d.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}, true));
         },
         dlKeyViolation,
         "ByAmount",
         6,
         {1, 2, 4, 7},
         VOVIDA_KEYVIOL},
        {"a required field over nulls",
         [](TTableDefinition& d) { d.Fields[1].Required = true; },
         dlValidityCheckFail,
         "Name",
         2,
         {1, 2, 4, 6, 7, 9, 11, 12},
         VOVIDA_REQDERR},
        {"values that do not convert",
         [](TTableDefinition& d) {
             d.Fields[1] = MakeField("Name", kTypeInteger);
             // MakeField builds a field from nothing, so the number is set by hand; without it the
             // alter could not tell that this is the old Name with a new type, and there would be
             // no conversion to ask about.
             d.Fields[1].FieldNumber = fName;
             d.Fields[1].DefaultValue = "-1";
             // Name is an Integer from here on, so the text index is cut down to Notes, the one
             // text field left in it.
             d.TextIndex = MakeIndex("", {fNotes});
         },
         dlFieldConversion, "Name", 8, all, 0},
    };
    struct TAnswers {
        const char* What;
        bool Listening;
        bool StopAsking;
        std::size_t StopAt;
    };
    const std::vector<TAnswers> answers = {
        {"go on", true, false, 0},
        {"go on, ask no more", true, true, 0},
        {"stop at the first question", true, false, 1},
        {"stop at a later question", true, false, 2},
        {"no event", false, false, 0},
    };
    for (const TScenario& s : scenarios) {
        for (const TAnswers& a : answers) {
            SCOPED_TRACE(std::string(s.What) + ", " + a.What);
            MakeLedger();
            const std::map<std::string, std::string> files = Files();
            Listening = a.Listening;
            AnswerStopAsking = a.StopAsking;
            StopAt = a.StopAt;
            Questions.clear();
            TTableDefinition definition = Unchanged();
            s.Change(definition);
            const std::uint16_t code = CodeOf([&] { Alter(definition); });

            // An alter ends without effect in two cases: the event answers with a stop, or there
            // is no event and the loss is of a kind that fails without one.
            const bool stopped = a.StopAt != 0 || (!a.Listening && s.WithoutEvent != 0);
            // A stop given by the event is not an error: AlterTable returns normally, so the code
            // is 0 and only the unchanged files show that nothing was done.
            EXPECT_EQ(code, a.Listening ? 0 : s.WithoutEvent);
            // "Ask no more" on the first answer leaves one question, though the losses themselves
            // go on as agreed. A stop at question N leaves N questions. Otherwise the full count
            // is asked, for instance 6 for the duplicate Amounts.
            const std::size_t asked = !a.Listening    ? 0
                                      : a.StopAsking  ? 1
                                      : a.StopAt != 0 ? a.StopAt
                                                      : s.Asked;
            ASSERT_EQ(Questions.size(), asked);
            for (const TQuestion& q : Questions) {
                EXPECT_EQ(q.Cause, s.Cause);
                EXPECT_EQ(q.Context, s.Context);
            }
            if (stopped) {
                EXPECT_EQ(testsupport::FilesDifference(Files(), files), "");
                EXPECT_EQ(IDs(), all);
            } else {
                EXPECT_EQ(IDs(), s.Kept);
            }
            auto cursor = OpenCursor("Ledger");
            EXPECT_TRUE(TableSound(*cursor));
            // A value that did not convert left the field at its new default.
            if (s.Cause == dlFieldConversion && !stopped) {
                std::vector<std::uint8_t> record(
                    static_cast<std::size_t>(cursor->GetRecordBufferSize()));
                cursor->SetToBegin();
                while (cursor->GetNextRecord(record.data()) == 0) {
                    bool isNull = false;
                    std::int32_t name = 0;
                    cursor->ReadFieldValue(fName, record.data(), isNull, &name);
                    // The names that were null are not asked about, which is why the count is 8
                    // and not 10, so a null here is accepted. Each value that is present must be
                    // the default -1.
                    if (!isNull) {
                        EXPECT_EQ(name, -1);
                    }
                }
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// ---------------------------------------------------------------------------
// Failures and refusals

TEST_F(TableAlterTest, AFailureMidwayLeavesEveryFileAsItWas) {
    const std::vector<TRow> before = Rows();
    const std::map<std::string, std::string> files = Files();
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table ? "table" : "indexes");
        TTableDefinition definition = Unchanged();
        definition.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}));
        if (table) definition.Fields[1].Size = 30;
        TTextIndexParams params;
        params.StopWords = Words({"note"});
        auto cursor = NewCursor("Ledger");
        cursor->Exclusive = true;
        // The exception is thrown from inside the engine's own work, through the progress event,
        // and must come out of AlterTable unchanged. By 50 percent the alter is under way, so it
        // has something to undo.
        cursor->SetProgressEvent([](std::int32_t Percent) {
            if (Percent >= 50) throw std::runtime_error("cancelled");
        });
        EXPECT_THROW(cursor->AlterTable(definition, params, false, true, false),
                     std::runtime_error);
        // After the exception the cursor must be closed again; the file comparison and Rows below
        // then see what the failed alter left, with nothing still open from it.
        EXPECT_FALSE(cursor->IsOpen());
        EXPECT_EQ(testsupport::FilesDifference(Files(), files), "");
        EXPECT_EQ(Rows(), before);
    }
}

// A failure at any change to the folder's files during an alter: the table is
// whole under its name, either as it was or altered.
TEST_F(TableAlterTest, AFailureAtAnyFileChangeLeavesTheTableAsItWasOrAltered) {
    // The state compared after each failure. Rows alone would not be enough to tell a table with
    // its old definition from an altered one, so field and index counts belong to it.
    struct TShape {
        std::vector<TRow> Rows;
        std::int32_t Fields = 0;
        std::int32_t Indexes = 0;
        bool operator==(const TShape&) const = default;
    };
    auto shape = [&] {
        TShape result{Rows(), 0, 0};
        auto cursor = OpenCursor("Ledger");
        result.Fields = cursor->GetFieldCount();
        result.Indexes = cursor->GetSecondaryIndexCount();
        EXPECT_TRUE(TableSound(*cursor));
        return result;
    };
    struct TCase {
        const char* What;
        std::function<void(TTableDefinition&)> Change;
    };
    const std::vector<TCase> cases = {
        {"indexes",
         [](TTableDefinition& d) {
             // The unique index removes records as well: the shape goes from 10 rows and 1 index
             // to 4 rows and 2 indexes. A mix of the two, such as 4 rows with 1 index, matches
             // neither shape and fails the test.
             d.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}, true));
         }},
        {"table",
         [](TTableDefinition& d) {
             d.Fields[1].Size = 30;
             d.Fields.erase(d.Fields.begin() + (fAmount - 1));
         }},
    };
    // The unique index and its duplicates need an event that agrees, or the alter would fail by
    // itself with a key violation. Questions grows over all the runs here, which does no harm
    // because StopAt stays 0.
    Listening = true;
    std::int64_t salt = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTableDefinition definition = Unchanged();
        c.Change(definition);
        MakeLedger();
        const TShape before = shape();
        std::int64_t changes = 0;
        {
            // A first run without a fault counts the file changes of this alter. The block ends
            // the counting before shape opens the table, and the result of this run is the "after"
            // the later runs are held against.
            testsupport::FileFaults count(dir.path());
            Alter(definition);
            changes = count.Changes();
        }
        const TShape after = shape();
        ASSERT_NE(after, before);
        ASSERT_GT(changes, 10);
        // One change in KillPointStride() and the last, as the crash tests
        // sample theirs (tests/support/file_faults.h); each played where its
        // change failed.
        const std::vector<std::int64_t> points =
            testsupport::SampledPoints(changes, testsupport::KillPointStride(), salt++);
        std::int64_t played = 0;
        for (const std::int64_t n : points) {
            SCOPED_TRACE("change " + std::to_string(n) + ", " + testsupport::SampleNote());
            // A run may leave the table altered even when it fails, so each point starts from a
            // new Ledger; otherwise the next alter could make fewer changes and never reach change
            // n.
            MakeLedger();
            bool failed = false;
            {
                testsupport::FileFaults faults(dir.path(), testsupport::FileFaults::Action::Fail,
                                               n);
                try {
                    Alter(definition);
                } catch (const EVOVIDAEngineError&) {
                    // Only engine errors count as a failed alter. Another exception type would
                    // leave the test body and be reported, so a file failure has to reach the
                    // caller as an EVOVIDAEngineError.
                    failed = true;
                }
                // Adds up the runs in which the fault was really met. It must be read while faults
                // is alive, and the block then ends the fault so that shape works on undisturbed
                // files.
                played += faults.Failed();
            }
            const TShape now = shape();
            // An alter that reports an error may have got as far as the new table, so either shape
            // is accepted. One that reports none, though a file change failed under it, must have
            // done its whole work.
            if (failed) {
                EXPECT_TRUE(now == before || now == after);
            } else {
                EXPECT_EQ(now, after);
            }
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "");
    }
}

// An alter killed at any change to the folder's files leaves, once the table is
// opened again, the table as it was or altered: its rows, fields and indexes one or
// the other, every index sound. Every process makes its own engine: the table is
// made, altered and described in children.
TEST(TableAlterCrashTest, AnAlterKilledAtAnyFileChangeLeavesTheTableAsItWasOrAltered) {
    testsupport::TempDir dir;
    // The table folders and the two result files lie side by side, so writing a result never
    // touches the folder whose file changes are counted.
    const std::string base = dir.file("base");
    const std::string work = dir.file("work");
    const std::string counted = dir.file("changes");
    const std::string described = dir.file("shape");
    using TUser = enginetest::TProcessCursor;
    // The table's shape as text: field and index counts, then each row.
    auto shape = [&](const std::string& Folder) {
        // The table is described in a child and the text handed back through a file, since the
        // child's variables are not shared with this process. An unsound index ends the child with
        // 3 instead of 0, which the check on the exit code reports.
        EXPECT_EQ(testsupport::RunInChild([&] {
                      TUser user(Folder);
                      user.Cursor.OpenCursor();
                      if (!TableSound(user.Cursor)) return 3;
                      std::ofstream out(described);
                      out << user.Cursor.GetFieldCount() << " "
                          << user.Cursor.GetSecondaryIndexCount() << "\n";
                      std::vector<std::uint8_t> record(
                          static_cast<std::size_t>(user.Cursor.GetRecordBufferSize()));
                      user.Cursor.SetToBegin();
                      while (user.Cursor.GetNextRecord(record.data()) == 0) {
                          const TRow row = ReadRow(user.Cursor, record.data(), "Name");
                          out << row.RecordID << " " << row.ID.value_or(-1) << " "
                              << row.Name.value_or("-") << " " << row.Amount.value_or(-1) << " "
                              << row.Notes.value_or("-") << "\n";
                      }
                      return 0;
                  }),
                  0);
        std::ifstream in(described);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct TCase {
        const char* What;
        std::function<void(TTableDefinition&)> Change;
    };
    const std::vector<TCase> cases = {
        {"indexes",
         [](TTableDefinition& d) {
             // The index is not unique here, unlike in the test above: these children set no
             // data-loss event, and duplicates without one would fail the alter. A dropped field
             // goes on without an event, so the other case may keep it.
             d.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}));
         }},
        {"table",
         [](TTableDefinition& d) {
             d.Fields[1].Size = 30;
             d.Fields.erase(d.Fields.begin() + (fAmount - 1));
         }},
    };
    fs::create_directories(base);
    ASSERT_EQ(testsupport::RunInChild([&] {
                  TUser user(base);
                  user.Cursor.Exclusive = true;
                  TTableDefinition definition = LedgerDefinition();
                  TTextIndexParams params;
                  params.StopWords = Words({"the"});
                  user.Cursor.CreateTable(definition, params, false);
                  user.Cursor.Exclusive = false;
                  user.Cursor.OpenCursor();
                  FillLedger(user.Cursor);
                  return 0;
              }),
              0);
    const std::string before = shape(base);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Runs one alter of work in a child, either counting its file changes or interrupted at
        // change At. The user is made before the faults, so file changes made in setting it up are
        // not part of the count.
        auto alter = [&](testsupport::FileFaults::Action Action, std::int64_t At) {
            return testsupport::RunInChild([&] {
                TUser user(work);
                testsupport::FileFaults faults(work, Action, At);
                TTableDefinition definition = Unchanged();
                c.Change(definition);
                user.Cursor.Exclusive = true;
                user.Cursor.AlterTable(definition, {}, false, false, false);
                // Only the counting run has a result to pass on; it goes through a file for the
                // parent to read.
                if (Action == testsupport::FileFaults::Action::Count)
                    std::ofstream(counted) << faults.Changes();
                return 0;
            });
        };
        std::string after;
        // The check runs after each alter. The one that was not killed supplies "after", and the
        // killed ones are held against it, so that run has to come first; until then "after" is an
        // empty string no table can match.
        enginetest::KillBeforeEveryChange(base, work, counted, alter, [&](bool Killed) {
            const std::string now = shape(work);
            if (!Killed) {
                after = now;
                ASSERT_NE(after, before);
            }
            ASSERT_TRUE(now == before || now == after) << now;
        });
        // An ASSERT inside the lambda leaves only the lambda, so the loop looks here for a fatal
        // failure before going on to the next case.
        if (HasFatalFailure()) return;
    }
}

TEST_F(TableAlterTest, RefusalsComeBeforeAnythingChanges) {
    const std::map<std::string, std::string> files = Files();
    struct TCase {
        const char* What;
        std::uint16_t Code;
        std::function<std::unique_ptr<TDataCursor>()> Make;
        std::function<void(TTableDefinition&)> Change;
    };
    auto exclusive = [&] {
        auto c = NewCursor("Ledger");
        c->Exclusive = true;
        return c;
    };
    const std::vector<TCase> cases = {
        {"open", VOVIDA_TABLEOPEN, [&] { return OpenExclusive("Ledger"); },
         [](TTableDefinition&) {}},
        {"shared", VOVIDA_NEEDEXCLACCESS, [&] { return NewCursor("Ledger"); },
         [](TTableDefinition&) {}},
        {"read-only", VOVIDA_OSEACCES,
         [&] {
             auto c = exclusive();
             c->ReadOnly = true;
             return c;
         },
         [](TTableDefinition&) {}},
        {"an index on a field that is not there", VOVIDA_INVALIDIDXDESC, exclusive,
         [](TTableDefinition& d) { d.SecondaryIndexes.push_back(MakeIndex("ByX", {9})); }},
        {"two fields of one name", VOVIDA_INVALIDFIELDNAME, exclusive,
         [](TTableDefinition& d) { d.Fields[2].Name = "name"; }},
        {"no fields", VOVIDA_FLDLIMIT, exclusive, [](TTableDefinition& d) { d.Fields.clear(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto cursor = c.Make();
        TTableDefinition definition = Unchanged();
        // Every case carries a real change, one that needs the table rebuilt, so a refusal that
        // came too late would show in the files. It has to stand before c.Change, because the last
        // case empties Fields and Fields[1] would no longer exist.
        definition.Fields[1].Size = 30;
        c.Change(definition);
        EXPECT_EQ(CodeOf([&] { cursor->AlterTable(definition, {}, false, false, false); }), c.Code);
    }
    EXPECT_EQ(testsupport::FilesDifference(Files(), files), "");
}

// ---------------------------------------------------------------------------
// Passwords and the in-memory database

TEST_F(TableAlterTest, APasswordTheSessionLacksIsLentForTheCallOnly) {
    const std::vector<TRow> before = Rows();
    // The stopped run must come first. It leaves the table unencrypted with Amount still there for
    // the second run, and its StopAt of 1 only matches while Questions is empty; after a completed
    // run the log would already be past 1.
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "done");
        Listening = true;
        StopAt = stop ? 1 : 0;
        TTableDefinition definition = Unchanged();
        definition.Encrypted = true;
        definition.Password = "s3cret";
        // Dropping Amount gives the event something to ask about; adding encryption alone would
        // offer no question to stop at.
        definition.Fields.erase(definition.Fields.begin() + (fAmount - 1));
        Alter(definition);
        // The alter had to use the password to make the encrypted table, yet the session must not
        // know it afterwards, whether the alter was stopped or done. The refused OpenCursor below
        // confirms it from the outside.
        EXPECT_FALSE(db.Session->PasswordExists("s3cret"));
    }
    EXPECT_EQ(CodeOf([&] { OpenCursor("Ledger"); }), VOVIDA_NOTSUFFTABLERIGHTS);
    db.Session->AddPassword("s3cret");
    auto cursor = OpenCursor("Ledger");
    EXPECT_TRUE(cursor->IsEncrypted());
    EXPECT_TRUE(TableSound(*cursor));
    cursor.reset();
    std::vector<TRow> expected = before;
    for (TRow& row : expected) row.Amount.reset();
    EXPECT_EQ(Rows(), expected);
}

TEST_F(TableAlterTest, AnInMemoryTableIsAlteredEitherWay) {
    enginetest::TSessionDatabase memory(started.Engine, "", 2, 10, "Memory");
    auto cursor = NewCursor("Ledger", &memory);
    cursor->Exclusive = true;
    TTableDefinition created = LedgerDefinition();
    cursor->CreateTable(created, {}, false);
    cursor->Exclusive = false;
    cursor->OpenCursor();
    FillLedger(*cursor);
    cursor->CloseCursor(false);
    // One table goes through both passes. The first adds the unique index and loses six of the ten
    // records; the second finds four records without duplicates and rebuilds the table for the
    // wider Name, so both passes must end with 4 records and 2 indexes.
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table ? "table" : "indexes");
        TTableDefinition definition = Unchanged();
        definition.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}, true));
        if (table) definition.Fields[1].Size = 30;
        cursor->Exclusive = true;
        // The event changes none of its answers, so the values the engine passes in decide. Being
        // set is what matters: with no event the duplicates would fail the alter.
        cursor->SetDataLostEvent([](TDataLossCause, const std::string&, bool&, bool&) {});
        cursor->AlterTable(definition, {}, false, false, true);
        cursor->Exclusive = false;
        cursor->OpenCursor();
        EXPECT_EQ(cursor->GetTableRecordCount(), 4);
        EXPECT_EQ(cursor->GetSecondaryIndexCount(), 2);
        EXPECT_TRUE(TableSound(*cursor));
        cursor->CloseCursor(false);
    }
    // The backup names are looked up through the engine, as this table is not in the test's
    // folder. Neither pass may leave one.
    TDataEngine& engine = started.Engine;
    for (const std::string* backup :
         {&engine.TableDataBackupExtension, &engine.TableIndexBackupExtension})
        EXPECT_FALSE(engine.FileExists(memory.Database->TableFilePath("Ledger", *backup), true));
}


// ---------------------------------------------------------------------------
// Duplicates a rebuild through a new table creates

// "Keys": A, B, D integers, C text of 10 (unique index "UC"), M a memo; the rows
// below in slots 1 to 10. With unique indexes on A ("UA") and B ("UB") the slot-
// order rule refuses 2 (A of 1), 4 (B of 1), 5 (A and B of 3), 7 (A of 6) and 9 (B
// of 8), while 3 keeps B=2 because 2, which had it first, was refused.
enum : std::int16_t { kA = 1, kB, kC, kD, kM };

TTableDefinition KeysDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("A", kTypeInteger),
        MakeField("B", kTypeInteger),
        MakeField("C", kTypeString, 10),
        MakeField("D", kTypeInteger),
        MakeField("M", kTypeBlob, 0, kSubtypeMemo),
    });
    definition.BlobBlockSize = 64;
    // No primary index is given, so the records have no key but their text in C until a scenario
    // adds one. That lets rows share A or B and still be stored.
    definition.SecondaryIndexes = {MakeIndex("UC", {kC}, true)};
    return definition;
}

struct TKeysRow {
    std::int32_t A;
    std::int32_t B;
    const char* C;  // nullptr: null
    std::optional<std::int32_t> D;
    const char* M;  // nullptr: no memo
};

const std::vector<TKeysRow>& KeysRows() {
    // C of rows 1 and 5 differs only in the seventh character, so the two collide once the field
    // is cut to 6. Row 6 alone has a null C, and row 8 alone has a value in D.
    static const std::vector<TKeysRow> rows = {
        {1, 1, "abcdefX", std::nullopt, "memo one"},
        {1, 2, "b2", std::nullopt, "memo two"},
        {2, 2, "b3", std::nullopt, nullptr},
        {3, 1, "b4", std::nullopt, "memo four"},
        {2, 2, "abcdefY", std::nullopt, nullptr},
        {5, 6, nullptr, std::nullopt, "memo six"},
        {5, 7, "b7", std::nullopt, nullptr},
        {6, 8, "b8", 100, nullptr},
        {7, 8, "b9", std::nullopt, "memo nine"},
        {8, 10, "b10", std::nullopt, nullptr},
    };
    return rows;
}

// A live slot of the altered table: its slot, A, D and memo.
struct TKeysSlot {
    std::int32_t Slot;
    std::int32_t A;
    std::optional<std::int32_t> D;
    std::string M;
    bool operator==(const TKeysSlot&) const = default;
};

class TableAlterDuplicatesTest : public TableAlterTest {
  protected:
    void SetUp() override { MakeKeys(); }

    void MakeKeys() {
        TTableDefinition definition = KeysDefinition();
        auto cursor = CreateAnew("Keys", definition, {});
        // The rows are appended in list order to an empty table, so row n of KeysRows lies in slot
        // n. The scenarios' questions and slots are worked out from that.
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        for (const TKeysRow& row : KeysRows()) {
            cursor->InitRecordBuffer(record.data());
            cursor->WriteFieldValue(kA, record.data(), false, false, &row.A);
            cursor->WriteFieldValue(kB, record.data(), false, false, &row.B);
            if (row.C) cursor->WriteFieldValue(kC, record.data(), false, false, row.C);
            if (row.D) cursor->WriteFieldValue(kD, record.data(), false, false, &*row.D);
            if (row.M) {
                cursor->OpenBlob(kM, record.data(), true, false, bmReadWrite);
                cursor->WriteBlob(kM, record.data(), false,
                                  static_cast<std::int32_t>(std::strlen(row.M)), row.M, 0);
            }
            cursor->AppendRecord(record.data(), true, false, false, false, true);
        }
    }
    void AlterKeys(TTableDefinition Definition) {
        auto cursor = NewCursor("Keys");
        cursor->Exclusive = true;
        if (Listening)
            cursor->SetDataLostEvent([this](TDataLossCause Cause, const std::string& Context,
                                            bool& StopAsking, bool& Continue) {
                Questions.push_back({Cause, Context});
                StopAsking = AnswerStopAsking;
                Continue = Questions.size() != StopAt;
            });
        cursor->AlterTable(Definition, {}, false, false, false);
    }
    // The live slots in slot order.
    std::vector<TKeysSlot> Slots() {
        auto cursor = OpenCursor("Keys");
        std::vector<TKeysSlot> slots;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        // Goes through the physical slots instead of scanning with the cursor, so the test sees
        // where each record lies and where a refused one left a gap. Slots are numbered from 1.
        for (std::int32_t slot = 1; slot <= cursor->GetPhysicalRecordCount(); ++slot) {
            const std::vector<std::uint8_t> image = enginetest::ReadSlot(*cursor, slot);
            if (TDataCursor::GetRecordStatus(image.data()) == kRecordDeleted) continue;
            // A slot's image may be shorter than the record buffer, which the cursor's field and
            // BLOB calls work on. The rest is zeroed so that nothing of the previous record, such
            // as its opened memo, carries over.
            std::fill(record.begin(), record.end(), std::uint8_t{0});
            std::copy(image.begin(), image.end(), record.begin());
            TKeysSlot row{slot, 0, std::nullopt, {}};
            bool isNull = false;
            cursor->ReadFieldValueByDef(cursor->GetFieldDefByName("A"), record.data(), isNull,
                                        &row.A);
            if (cursor->FieldNameExists("D")) {
                std::int32_t d = 0;
                cursor->ReadFieldValueByDef(cursor->GetFieldDefByName("D"), record.data(),
                                            isNull, &d);
                if (!isNull) row.D = d;
            }
            const std::int16_t memo = cursor->GetFieldDefByName("M").FieldNumber;
            cursor->ReadFieldValue(memo, record.data(), isNull, nullptr);
            if (!isNull) {
                const std::int32_t size = cursor->OpenBlob(memo, record.data(), true, false, bmRead);
                row.M.assign(static_cast<std::size_t>(size), '\0');
                cursor->ReadBlob(memo, record.data(), false, size, row.M.data(), 0);
                cursor->FreeBlob(memo, record.data(), false);
            }
            slots.push_back(row);
        }
        return slots;
    }
};

// Pins what an alter through a new table does with the records its new definition
// refuses: which are asked about, in slot order, between the questions of the
// same record's fields, and which records stay, each in the slot order of the old
// table, with the auto-increment values the kept ones draw.
TEST_F(TableAlterDuplicatesTest, RecordsRefusedInSlotOrderAreAskedAboutAndLeftOut) {
    using Q = std::pair<TDataLossCause, std::string>;
    const Q ua{dlKeyViolation, "UA"};
    const Q ub{dlKeyViolation, "UB"};
    const Q deleted{dlFieldDeletion, "D"};
    // Widening C sends the alter through a new table without changing any key, so the refusals
    // come from the added indexes alone.
    auto widened = [](TTableDefinition& d) { d.Fields[kC - 1].Size = 12; };
    auto unique = [](TTableDefinition& d, const char* Name, std::int16_t Field) {
        d.SecondaryIndexes.push_back(MakeIndex(Name, {Field}, true));
    };
    struct TScenario {
        const char* What;
        std::function<void(TTableDefinition&)> Change;
        // For row 5 both A and B are taken, but it is asked about once, for whichever index comes
        // first in the definition. With UA before UB the third question is UA, the other way round
        // it is UB; the records kept are the same.
        std::vector<Q> Asked;             // when every answer goes on
        std::vector<std::int32_t> Kept;   // the A of the records kept, in slot order
        std::vector<std::optional<std::int32_t>> D;  // their D (empty: unchecked)
        std::vector<std::int32_t> Slots;  // their slots (empty: 1, 2, ... in a new table)
    };
    const std::vector<TScenario> scenarios = {
        {"two new unique indexes",
         [&](TTableDefinition& d) {
             widened(d);
             unique(d, "UA", kA);
             unique(d, "UB", kB);
         },
         {ua, ub, ua, ua, ub},
         {1, 2, 5, 6, 8},
         {},
         {}},
        {"the same indexes, the other way round",
         [&](TTableDefinition& d) {
             widened(d);
             unique(d, "UB", kB);
             unique(d, "UA", kA);
         },
         {ua, ub, ub, ua, ub},
         {1, 2, 5, 6, 8},
         {},
         {}},
        {"a shortened field whose keys now collide",
         [](TTableDefinition& d) { d.Fields[kC - 1].Size = 6; },
         {{dlKeyViolation, "UC"}},
         {1, 1, 2, 3, 5, 5, 6, 7, 8},
         {},
         {}},
        {"a dropped field, asked about for each record before its key",
         [&](TTableDefinition& d) {
             // The deletion is asked about for each of the ten records, even where D is null, and
             // comes before that record's key. Row 2 gives D and then UA, so ten deletions and
             // three violations make 13 questions.
             d.Fields.erase(d.Fields.begin() + (kD - 1));
             unique(d, "UA", kA);
         },
         {deleted, deleted, ua, deleted, deleted, deleted, ua, deleted, deleted, ua, deleted,
          deleted, deleted},
         {1, 2, 3, 5, 6, 7, 8},
         {},
         {}},
        {"a failed check comes before the key and leaves the key free",
         [&](TTableDefinition& d) {
             // Row 6 has no C and is left out before its key is entered, so its A of 5 is still
             // free and row 7, also 5, is kept. Were the key entered first, row 7 would be refused
             // as well.
             d.Fields[kC - 1].Required = true;
             unique(d, "UA", kA);
         },
         {ua, ua, {dlValidityCheckFail, "C"}},
         {1, 2, 3, 5, 6, 7, 8},
         {},
         {}},
        {"auto-increment values only for the records kept",
         [&](TTableDefinition& d) {
             // Slots 3, 4, 5 and 9 are refused for B and draw no value, so row 6 gets 3, not 6.
             // Row 8 brings its own 100, which moves the counter on, and row 10 draws 101.
             d.Fields[kD - 1].Subtype = kSubtypeAutoInc;
             unique(d, "UB", kB);
         },
         {ub, ub, ub, ub},
         {1, 1, 5, 5, 6, 8},
         {1, 2, 3, 4, 100, 101},
         {}},
        {"a unique index over the auto-increment values drawn",
         [&](TTableDefinition& d) {
             d.Fields[kD - 1].Subtype = kSubtypeAutoInc;
             // Drawing starts at 96, so row 5 gets 100. Row 8 arrives with its own 100 and is the
             // one refused, and rows 9 and 10 go on with 103 and 104.
             d.LastAutoIncValue = 95;
             unique(d, "UD", kD);
         },
         {{dlKeyViolation, "UD"}},
         {1, 1, 2, 3, 2, 5, 5, 7, 8},
         {96, 97, 98, 99, 100, 101, 102, 103, 104},
         {}},
        // The indexes built again in place: the records refused leave their slots.
        {"two new unique indexes in place",
         [&](TTableDefinition& d) {
             unique(d, "UA", kA);
             unique(d, "UB", kB);
         },
         {ua, ub, ua, ua, ub},
         {1, 2, 5, 6, 8},
         {},
         {1, 3, 6, 8, 10}},
        {"the same in place, the other way round",
         [&](TTableDefinition& d) {
             unique(d, "UB", kB);
             unique(d, "UA", kA);
         },
         {ua, ub, ub, ua, ub},
         {1, 2, 5, 6, 8},
         {},
         {1, 3, 6, 8, 10}},
        {"the unique index made over again in place beside a new one",
         [&](TTableDefinition& d) {
             // The change makes UC be built anew beside UA. Its keys still differ without case, so
             // the three refusals are all for A: slots 2, 5 and 7.
             d.SecondaryIndexes[0].CaseInsensitive = true;
             unique(d, "UA", kA);
         },
         {ua, ua, ua},
         {1, 2, 3, 5, 6, 7, 8},
         {},
         {1, 3, 4, 6, 8, 9, 10}},
    };
    for (const TScenario& s : scenarios) {
        SCOPED_TRACE(s.What);
        // Every answer goes on.
        MakeKeys();
        Listening = true;
        AnswerStopAsking = false;
        StopAt = 0;
        Questions.clear();
        TTableDefinition definition = KeysDefinition();
        // Set before s.Change, so a scenario can still put its own counter in place, as the one
        // starting from 95 does.
        definition.LastAutoIncValue = -1;
        s.Change(definition);
        EXPECT_EQ(CodeOf([&] { AlterKeys(definition); }), 0);
        std::vector<Q> asked;
        for (const TQuestion& q : Questions) asked.emplace_back(q.Cause, q.Context);
        EXPECT_EQ(asked, s.Asked);
        const std::vector<TKeysSlot> slots = Slots();
        std::vector<std::int32_t> kept;
        for (std::size_t n = 0; n < slots.size(); ++n) {
            kept.push_back(slots[n].A);
            // The records kept fill the new table's slots in order.
            if (s.Slots.empty()) {
                EXPECT_EQ(slots[n].Slot, static_cast<std::int32_t>(n + 1));
            } else if (n < s.Slots.size()) {
                // The bound keeps a surplus record from reading past the expected list; the
                // comparison of kept below reports the surplus itself.
                EXPECT_EQ(slots[n].Slot, s.Slots[n]);
            }
        }
        EXPECT_EQ(kept, s.Kept);
        if (!s.D.empty()) {
            std::vector<std::optional<std::int32_t>> d;
            for (const TKeysSlot& slot : slots) d.push_back(slot.D);
            EXPECT_EQ(d, s.D);
            auto cursor = OpenCursor("Keys");
            // The last record kept holds the highest D in both scenarios that check it, 101 and
            // 104, and the counter must stop there: a value drawn for a refused record would leave
            // it higher.
            EXPECT_EQ(cursor->GetLastAutoIncValue(), s.D.back());
        }
        // The memos go with the records kept, and the refused ones' blocks are free.
        for (const TKeysSlot& slot : slots) {
            // A is not unique in the source rows, so the memo is matched along with it. A record
            // with A of 1 may hold "memo one" or "memo two", while one without a memo must match a
            // row that has none.
            const auto row = std::find_if(KeysRows().begin(), KeysRows().end(),
                                          [&](const TKeysRow& r) {
                                              return r.A == slot.A &&
                                                     (r.M ? slot.M == r.M : slot.M.empty());
                                          });
            EXPECT_NE(row, KeysRows().end()) << "slot " << slot.Slot;
        }
        {
            auto cursor = OpenCursor("Keys");
            EXPECT_TRUE(TableSound(*cursor));
            EXPECT_EQ(cursor->GetTableRecordCount(), static_cast<std::int32_t>(s.Kept.size()));
        }
        {
            // A verification finds nothing: the slots left free point at no BLOB.
            auto cursor = NewCursor("Keys");
            // The verification gets the table exclusively, after the cursor of the block before
            // has been closed. The log lines are collected so that a failure can show the second
            // of them.
            cursor->Exclusive = true;
            std::vector<std::string> lines;
            cursor->SetLogEvent([&](const std::string& Line) { lines.push_back(Line); });
            EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false))
                << (lines.size() > 1 ? lines[1] : std::string());
        }

        // A stop at the last question, or no event, leaves every file as it was.
        for (const bool event : {true, false}) {
            MakeKeys();
            const std::map<std::string, std::string> files = Files();
            Listening = event;
            // Stopping at the last question is the hardest point to return from: every earlier
            // loss has been agreed to and worked on, and still no file may differ.
            StopAt = s.Asked.size();
            Questions.clear();
            const std::uint16_t code = CodeOf([&] { AlterKeys(definition); });
            // Without an event the first record refused fails the alter.
            const auto refused = std::find_if(s.Asked.begin(), s.Asked.end(), [](const Q& q) {
                // A dropped field goes on without an event, so those questions are passed over to
                // find the first one that refuses a record; its cause decides the error. In the
                // dropped-field scenario that is the third entry, a key violation.
                return q.first != dlFieldDeletion;
            });
            ASSERT_NE(refused, s.Asked.end());
            EXPECT_EQ(code, event                               ? 0
                            : refused->first == dlKeyViolation ? VOVIDA_KEYVIOL
                                                               : VOVIDA_REQDERR);
            if (event) {
                // The count shows that the stop came at the last question and not sooner, since
                // the unchanged files would look the same after an earlier stop.
                EXPECT_EQ(Questions.size(), s.Asked.size());
            }
            EXPECT_EQ(testsupport::FilesDifference(Files(), files), "");
        }
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
