// Altering tables: the way each change takes (definitions only, indexes rebuilt in
// place, or the table rebuilt through a new one) and what the records hold after
// it; the data-loss event's answers; stops, failures and refusals that leave every
// file as it was; a lent password; the in-memory database.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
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
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"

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
    std::int32_t RecordID = 0;
    std::optional<std::int32_t> ID;
    std::optional<std::string> Name;
    std::optional<std::int32_t> Amount;
    std::optional<std::string> Notes;
    bool operator==(const TRow&) const = default;
};

TRow ReadRow(TDataCursor& Cursor, std::uint8_t* Record, const std::string& NameColumn) {
    TRow row;
    row.RecordID = TDataCursor::GetRecordID(Record);
    auto integer = [&](const char* Name) -> std::optional<std::int32_t> {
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
        char name[600] = {};
        Cursor.ReadFieldValueByDef(Cursor.GetFieldDefByName(NameColumn), Record, isNull, name);
        if (!isNull) row.Name = name;
    }
    if (Cursor.FieldNameExists("Notes")) {
        const std::int16_t notes = Cursor.GetFieldDefByName("Notes").FieldNumber;
        bool isNull = false;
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
        Cursor.InitRecordBuffer(record.data());
        const std::int32_t amount = id % 4;
        Cursor.WriteFieldValue(fID, record.data(), false, false, &id);
        const std::string name = "The account " + std::to_string(id);
        if (id % 5 != 0) Cursor.WriteFieldValue(fName, record.data(), false, false, name.c_str());
        Cursor.WriteFieldValue(fAmount, record.data(), false, false, &amount);
        if (id % 2 == 0) {
            const std::string notes = "note " + std::to_string(id) + " " +
                                      std::string(static_cast<std::size_t>(id) * 9, 'x');
            Cursor.OpenBlob(fNotes, record.data(), true, false, bmReadWrite);
            Cursor.WriteBlob(fNotes, record.data(), false, static_cast<std::int32_t>(notes.size()),
                             notes.data(), 0);
        }
        Cursor.AppendRecord(record.data(), true, false, false, false, true);
    }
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

class TableAlterTest : public enginetest::CursorTest {
  protected:
    void SetUp() override { MakeLedger(); }

    // Ledger made anew, filled, with no file of an earlier alter left.
    void MakeLedger() {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("Ledger.", 0) == 0) fs::remove(entry.path());
        }
        auto cursor = NewCursor("Ledger");
        cursor->Exclusive = true;
        TTableDefinition definition = LedgerDefinition();
        TTextIndexParams params;
        params.StopWords = Words({"the"});
        cursor->CreateTable(definition, params, true);
        cursor->Exclusive = false;
        cursor->OpenCursor();
        FillLedger(*cursor);
    }
    // The rows by RecordID.
    std::vector<TRow> Rows(const std::string& NameColumn = "Name") {
        auto cursor = OpenCursor("Ledger");
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        std::vector<TRow> rows;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0)
            rows.push_back(ReadRow(*cursor, record.data(), NameColumn));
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
    void Alter(TTableDefinition Definition, const TTextIndexParams& Params = {},
               bool NoBackup = false) {
        auto cursor = NewCursor("Ledger");
        cursor->Exclusive = true;
        if (Listening)
            cursor->SetDataLostEvent([this](TDataLossCause Cause, const std::string& Context,
                                            bool& StopAsking, bool& Continue) {
                Questions.push_back({Cause, Context});
                StopAsking = AnswerStopAsking;
                Continue = Questions.size() != StopAt;
            });
        cursor->SetProgressEvent([this](std::int32_t Percent) { Progress.push_back(Percent); });
        cursor->AlterTable(Definition, Params, NoBackup, false, false);
    }

    struct TQuestion {
        TDataLossCause Cause;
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
             EXPECT_EQ(c.GetFieldDef(fName).Name, "Title");
             EXPECT_EQ(c.GetLastAutoIncValue(), 50);
         },
         "Title"},
        {"change the description and the versions",
         [](TTableDefinition& d, TTextIndexParams&) {
             d.Description = "Books";
             d.UserMajorVersion = 4;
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
             d.LastAutoIncValue = 5;
         },
         wTable, nullptr, [](TDataCursor& c) { EXPECT_EQ(c.GetLastAutoIncValue(), 12); }},
        {"widen a String", [](TTableDefinition& d, TTextIndexParams&) { d.Fields[1].Size = 40; },
         wTable, nullptr, [](TDataCursor& c) { EXPECT_EQ(c.GetFieldDef(fName).Size, 40); }},
        {"narrow a String", [](TTableDefinition& d, TTextIndexParams&) { d.Fields[1].Size = 5; },
         wTable,
         [](TRow& r) {
             if (r.Name) r.Name = r.Name->substr(0, 5);
         },
         nullptr},
        {"drop a field",
         [](TTableDefinition& d, TTextIndexParams&) {
             d.Fields.erase(d.Fields.begin() + (fAmount - 1));
         },
         wTable, [](TRow& r) { r.Amount.reset(); },
         [](TDataCursor& c) {
             EXPECT_EQ(c.GetFieldCount(), 3);
             EXPECT_EQ(c.GetFieldDef(3).Name, "Notes");
             EXPECT_EQ(c.GetIndexDef(kTextIndexSlot)->FieldNumbers[1], 3);
         }},
        {"move fields and add one with a default",
         [](TTableDefinition& d, TTextIndexParams&) {
             TFieldDefinition flag = MakeField("Flag", kTypeInteger);
             flag.FieldNumber = 77;
             flag.DefaultValue = "7";
             d.Fields = {d.Fields[2], flag, d.Fields[0], d.Fields[1], d.Fields[3]};
         },
         wTable, nullptr,
         [](TDataCursor& c) {
             EXPECT_EQ(c.GetFieldDef(1).Name, "Amount");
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
            auto cursor = OpenCursor("Ledger");
            spaceChars = cursor->GetTextIndexSpaceChars();
        }
        TTableDefinition definition = Unchanged();
        TTextIndexParams params;
        c.Change(definition, params);
        Progress.clear();
        Alter(definition, params);

        EXPECT_EQ(fs::exists(dir.file("Ledger.dbk")), c.Way == wTable);
        EXPECT_EQ(fs::exists(dir.file("Ledger.ibk")), c.Way != wDefinitions);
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
    std::map<std::string, std::string> files = Files();
    for (const bool table : {false, true}) {
        TTableDefinition definition = Unchanged();
        definition.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}));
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
    struct TScenario {
        const char* What;
        std::function<void(TTableDefinition&)> Change;
        TDataLossCause Cause;
        std::string Context;
        std::size_t Asked;               // questions when every answer goes on
        std::vector<std::int32_t> Kept;  // the IDs left when it goes on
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
             d.Fields[1].FieldNumber = fName;
             d.Fields[1].DefaultValue = "-1";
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

            const bool stopped = a.StopAt != 0 || (!a.Listening && s.WithoutEvent != 0);
            EXPECT_EQ(code, a.Listening ? 0 : s.WithoutEvent);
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
                EXPECT_EQ(Files(), files);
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
        cursor->SetProgressEvent([](std::int32_t Percent) {
            if (Percent >= 50) throw std::runtime_error("cancelled");
        });
        EXPECT_THROW(cursor->AlterTable(definition, params, false, true, false),
                     std::runtime_error);
        EXPECT_FALSE(cursor->IsOpen());
        EXPECT_EQ(Files(), files);
        EXPECT_EQ(Rows(), before);
    }
}

// A failure at any change to the folder's files during an alter: the table is
// whole under its name, either as it was or altered.
TEST_F(TableAlterTest, AFailureAtAnyFileChangeLeavesTheTableAsItWasOrAltered) {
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
             d.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}, true));
         }},
        {"table",
         [](TTableDefinition& d) {
             d.Fields[1].Size = 30;
             d.Fields.erase(d.Fields.begin() + (fAmount - 1));
         }},
    };
    Listening = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTableDefinition definition = Unchanged();
        c.Change(definition);
        MakeLedger();
        const TShape before = shape();
        std::int64_t changes = 0;
        {
            testsupport::FileFaults count(dir.path());
            Alter(definition);
            changes = count.Changes();
        }
        const TShape after = shape();
        ASSERT_NE(after, before);
        ASSERT_GT(changes, 10);
        for (std::int64_t n = 1; n <= changes; ++n) {
            SCOPED_TRACE("change " + std::to_string(n));
            MakeLedger();
            bool failed = false;
            {
                testsupport::FileFaults faults(dir.path(), testsupport::FileFaults::Action::Fail,
                                               n);
                try {
                    Alter(definition);
                } catch (const EVOVIDAEngineError&) {
                    failed = true;
                }
            }
            const TShape now = shape();
            if (failed) {
                EXPECT_TRUE(now == before || now == after);
            } else {
                EXPECT_EQ(now, after);
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// An alter killed at any change to the folder's files leaves, once the table is
// opened again, the table as it was or altered: its rows, fields and indexes one or
// the other, every index sound. Every process makes its own engine: the table is
// made, altered and described in children.
TEST(TableAlterCrashTest, AnAlterKilledAtAnyFileChangeLeavesTheTableAsItWasOrAltered) {
    testsupport::TempDir dir;
    const std::string base = dir.file("base");
    const std::string work = dir.file("work");
    const std::string counted = dir.file("changes");
    const std::string described = dir.file("shape");
    using TUser = enginetest::TProcessCursor;
    // The table's shape as text: field and index counts, then each row.
    auto shape = [&](const std::string& Folder) {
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
        auto alter = [&](testsupport::FileFaults::Action Action, std::int64_t At) {
            return testsupport::RunInChild([&] {
                TUser user(work);
                testsupport::FileFaults faults(work, Action, At);
                TTableDefinition definition = Unchanged();
                c.Change(definition);
                user.Cursor.Exclusive = true;
                user.Cursor.AlterTable(definition, {}, false, false, false);
                if (Action == testsupport::FileFaults::Action::Count)
                    std::ofstream(counted) << faults.Changes();
                return 0;
            });
        };
        fs::remove_all(work);
        fs::copy(base, work);
        ASSERT_EQ(alter(testsupport::FileFaults::Action::Count, 0), 0);
        const std::string after = shape(work);
        ASSERT_NE(after, before);
        std::int64_t changes = 0;
        std::ifstream(counted) >> changes;
        ASSERT_GT(changes, 5);
        for (std::int64_t n = 1; n <= changes; ++n) {
            SCOPED_TRACE("killed before change " + std::to_string(n));
            fs::remove_all(work);
            fs::copy(base, work);
            ASSERT_EQ(alter(testsupport::FileFaults::Action::Kill, n), 128 + SIGKILL);
            const std::string now = shape(work);
            ASSERT_TRUE(now == before || now == after) << now;
        }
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
        definition.Fields[1].Size = 30;
        c.Change(definition);
        EXPECT_EQ(CodeOf([&] { cursor->AlterTable(definition, {}, false, false, false); }), c.Code);
    }
    EXPECT_EQ(Files(), files);
}

// ---------------------------------------------------------------------------
// Passwords and the in-memory database

TEST_F(TableAlterTest, APasswordTheSessionLacksIsLentForTheCallOnly) {
    const std::vector<TRow> before = Rows();
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "done");
        Listening = true;
        StopAt = stop ? 1 : 0;
        TTableDefinition definition = Unchanged();
        definition.Encrypted = true;
        definition.Password = "s3cret";
        definition.Fields.erase(definition.Fields.begin() + (fAmount - 1));
        Alter(definition);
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
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table ? "table" : "indexes");
        TTableDefinition definition = Unchanged();
        definition.SecondaryIndexes.push_back(MakeIndex("ByAmount", {fAmount}, true));
        if (table) definition.Fields[1].Size = 30;
        cursor->Exclusive = true;
        cursor->SetDataLostEvent([](TDataLossCause, const std::string&, bool&, bool&) {});
        cursor->AlterTable(definition, {}, false, false, true);
        cursor->Exclusive = false;
        cursor->OpenCursor();
        EXPECT_EQ(cursor->GetTableRecordCount(), 4);
        EXPECT_EQ(cursor->GetSecondaryIndexCount(), 2);
        EXPECT_TRUE(TableSound(*cursor));
        cursor->CloseCursor(false);
    }
    TDataEngine& engine = started.Engine;
    for (const std::string* backup :
         {&engine.TableDataBackupExtension, &engine.TableIndexBackupExtension})
        EXPECT_FALSE(engine.FileExists(memory.Database->TableFilePath("Ledger", *backup), true));
}

}  // namespace
