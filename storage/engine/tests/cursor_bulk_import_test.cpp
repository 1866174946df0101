// Imports and stream loads into an empty table, whose indexes are written once from
// their sorted keys, against the same runs record by record (forced by a second
// trigger handler, which could read the table between the appends): the same records in every index's order, the same
// error at the same record for a repeated unique key (primary, case-insensitive
// secondary, under a locale) or a value that fails to convert, the same records
// kept, the same auto-increment values and memos, whether the cursor is exclusive,
// shared inside a transaction that is committed or rolled back, or shared alone;
// both leave every index sound.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/engine/tests/kill_points_support.h"
#include "storage/lib/field_types.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"

namespace {

using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;

// "Ledger": ID (primary), Code (unique "ByCode", without case, descending), Name
// ("ByName", descending), Amount, Number (auto-increment), Memo.
enum : std::int16_t { fID = 1, fCode, fName, fAmount, fNumber, fMemo };

TTableDefinition LedgerDefinition(bool Locale, bool Indexed = true) {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger),
        MakeField("Code", kTypeString, 8),
        MakeField("Name", kTypeString, 12),
        MakeField("Amount", kTypeInteger),
        MakeField("Number", kTypeInteger, 0, kSubtypeAutoInc),
        MakeField("Memo", kTypeBlob, 0, kSubtypeMemo),
    });
    if (Locale) definition.Locale = 1033;
    if (!Indexed) return definition;
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    TIndexDefinition byCode = MakeIndex("ByCode", {fCode}, true);
    byCode.CaseInsensitive = true;
    byCode.Descending = true;
    byCode.DescendingFields[0] = true;
    TIndexDefinition byName = MakeIndex("ByName", {fName});
    byName.Descending = true;
    byName.DescendingFields[0] = true;
    definition.SecondaryIndexes = {byCode, byName};
    return definition;
}

// What goes wrong at the bad row of a case.
enum class TFault { None, RepeatedID, RepeatedCodeOtherCase, BadAmount };

struct TLoadCase {
    const char* Name;
    std::int32_t Rows;
    std::int32_t BadRow;  // 1-based; 0 with TFault::None
    TFault Fault;
    bool Locale = false;
    // The engine's index build budget, when not its default: the unique keys
    // outgrow it part-way and the appends go on one by one.
    std::int64_t Budget = 0;
};

// Row I (1-based) of a case: a scattered ID, a unique code, one of a few names.
struct TRowValues {
    std::int32_t ID;
    std::string Code;
    std::string Name;
    std::string Amount;
    std::string Memo;
};

TRowValues RowOf(const TLoadCase& Case, std::int32_t I) {
    TRowValues row;
    row.ID = static_cast<std::int32_t>((static_cast<std::int64_t>(I) * 7919) % 100003) + 1;
    row.Code = "c" + std::to_string((I * 37) % 100003);
    static const char* const kNames[] = {"alpha", "Beta", "gamma", "delta", "Eps"};
    row.Name = kNames[(I * 13) % 5];
    row.Amount = std::to_string(I * 3);
    row.Memo = I % 4 == 0 ? std::string() : "memo " + std::to_string(I) + std::string(I % 90, 'm');
    if (I == Case.BadRow) {
        switch (Case.Fault) {
            case TFault::RepeatedID:
                row.ID = RowOf({Case.Name, Case.Rows, 0, TFault::None}, I / 2).ID;
                break;
            case TFault::RepeatedCodeOtherCase:
                row.Code = "C" + RowOf({Case.Name, Case.Rows, 0, TFault::None}, I - 7).Code.substr(1);
                break;
            case TFault::BadAmount:
                row.Amount = "x" + row.Amount;
                break;
            case TFault::None:
                break;
        }
    }
    return row;
}

// The rows as lines of a file, each with a last column of 60 characters that the
// import skips (so that few rows fill a chunk of the file).
std::string CsvOf(const TLoadCase& Case) {
    std::string text;
    for (std::int32_t i = 1; i <= Case.Rows; ++i) {
        const TRowValues row = RowOf(Case, i);
        text += std::to_string(row.ID) + ",\"" + row.Code + "\",\"" + row.Name + "\"," + row.Amount +
                ",\"" + std::string(60, 'f') + "\"\r\n";
    }
    return text;
}

// The import's columns: ID, Code, Name, Amount and one skipped.
std::vector<TFieldDefinition> ImportColumns(TDataCursor& Cursor) {
    std::vector<TFieldDefinition> columns;
    for (const char* name : {"ID", "Code", "Name", "Amount"})
        columns.push_back(Cursor.GetFieldDefByName(name));
    columns.emplace_back();
    return columns;
}

// How the load runs.
enum class TMode { Exclusive, Committed, RolledBack, Shared };
const char* ModeName(TMode Mode) {
    switch (Mode) {
        case TMode::Exclusive: return "exclusive";
        case TMode::Committed: return "transaction committed";
        case TMode::RolledBack: return "transaction rolled back";
        default: return "shared";
    }
}

// What a load leaves: its error and the table read afresh.
struct TOutcome {
    std::optional<std::int32_t> Loaded;  // the count an import returned
    std::uint16_t ErrorCode = 0;
    std::string IndexName;
    std::string Detail;
    std::int32_t Line = 0;
    std::vector<std::vector<std::string>> Orders;  // rows in each index's order
    std::int32_t LastAutoInc = 0;
    std::int32_t RecordCount = 0;
    bool operator==(const TOutcome&) const = default;
};

class BulkImportTest : public CursorTest {
  protected:
    // The rows of Cursor in index Slot's order, as ID|Code|Name|Amount|Number|Memo|RecordID.
    static std::vector<std::string> Rows(TDataCursor& Cursor, std::uint8_t Slot) {
        Cursor.SwitchIndex(kNoActiveIndex);
        Cursor.SwitchIndex(Slot);
        std::vector<std::string> rows;
        Bytes record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0) {
            bool isNull = false;
            std::int32_t id = 0, amount = 0, number = 0;
            char code[9] = {}, name[13] = {};
            Cursor.ReadFieldValue(fID, record.data(), isNull, &id);
            Cursor.ReadFieldValue(fCode, record.data(), isNull, code);
            Cursor.ReadFieldValue(fName, record.data(), isNull, name);
            Cursor.ReadFieldValue(fAmount, record.data(), isNull, &amount);
            Cursor.ReadFieldValue(fNumber, record.data(), isNull, &number);
            std::string memo;
            const std::int32_t size = Cursor.OpenBlob(fMemo, record.data(), false, false, bmRead);
            memo.resize(static_cast<std::size_t>(size));
            if (size > 0) Cursor.ReadBlob(fMemo, record.data(), false, size, memo.data(), 0);
            Cursor.FreeBlob(fMemo, record.data(), false);
            rows.push_back(std::to_string(id) + "|" + code + "|" + name + "|" +
                           std::to_string(amount) + "|" + std::to_string(number) + "|" + memo + "|" +
                           std::to_string(TDataCursor::GetRecordID(record.data())));
        }
        return rows;
    }

    // Creates "Ledger" afresh and runs Load on a cursor opened by Mode, with a trigger
    // handler (that does nothing) when OneByOne; then reads the table through a fresh
    // cursor and checks that it is sound.
    TOutcome Run(const TLoadCase& Case, TMode Mode, bool OneByOne,
                 const std::function<std::int32_t(TDataCursor&)>& Load) {
        CreateTable(LedgerDefinition(Case.Locale), "Ledger", true);
        TOutcome outcome;
        {
            auto cursor = Mode == TMode::Exclusive ? OpenExclusive("Ledger") : OpenCursor("Ledger");
            started.Engine.SetTriggerHandler(nullptr);
            if (OneByOne)
                started.Engine.SetTriggerHandler([](std::uint8_t, TDataSession*, std::uint8_t*,
                                                    std::uint8_t*, std::int32_t, TDataCursor*,
                                                    TDataDirectory*) {});
            const bool transaction = Mode == TMode::Committed || Mode == TMode::RolledBack;
            if (transaction) db.Database->StartTransaction({"Ledger"});
            // The loads report progress after the first chunk of a file and after each
            // record of a stream.
            bulkSeen = false;
            cursor->SetProgressEvent([&](std::int32_t) {
                if (cursor->IsBulkAppending()) bulkSeen = true;
            });
            try {
                outcome.Loaded = Load(*cursor);
            } catch (const EVOVIDAEngineError& e) {
                outcome.ErrorCode = e.ErrorCode;
                outcome.IndexName = e.IndexName;
                outcome.Detail = e.Detail;
                outcome.Line = e.Line;
            }
            EXPECT_TRUE(enginetest::TableSound(*cursor));
            if (Mode == TMode::Committed) db.Database->CommitTransaction(false, true);
            if (Mode == TMode::RolledBack) db.Database->RollbackTransaction();
            started.Engine.SetTriggerHandler(nullptr);
        }
        auto fresh = OpenExclusive("Ledger");
        EXPECT_TRUE(enginetest::TableSound(*fresh));
        for (std::uint8_t slot = 0; slot <= 2; ++slot) outcome.Orders.push_back(Rows(*fresh, slot));
        outcome.LastAutoInc = fresh->GetLastAutoIncValue();
        outcome.RecordCount = fresh->GetTableRecordCount();
        return outcome;
    }

    bool bulkSeen = false;  // the last run's cursor gathered keys for a bulk build

    std::int32_t Import(TDataCursor& Cursor, const std::string& Text) {
        dir.write("in.csv", Text);
        return Cursor.ImportTable(dir.file("in.csv"), ',', ImportColumns(Cursor), "", "", '.',
                                  false, false);
    }

    // A stream of the case's rows with their memos, saved from a table without
    // indexes (so that it can hold the repeated key).
    Bytes StreamOf(const TLoadCase& Case, TDataCursor::TStreamMode Mode) {
        CreateTable(LedgerDefinition(Case.Locale, false), "Source", true);
        auto source = OpenExclusive("Source");
        Bytes record(static_cast<std::size_t>(source->GetRecordBufferSize()));
        for (std::int32_t i = 1; i <= Case.Rows; ++i) {
            const TRowValues row = RowOf(Case, i);
            source->InitRecordBuffer(record.data());
            source->WriteFieldValue(fID, record.data(), false, false, &row.ID);
            source->WriteFieldValue(fCode, record.data(), false, false, row.Code.c_str());
            source->WriteFieldValue(fName, record.data(), false, false, row.Name.c_str());
            const std::int32_t amount = std::stoi(row.Amount);
            source->WriteFieldValue(fAmount, record.data(), false, false, &amount);
            source->OpenBlob(fMemo, record.data(), false, false, bmReadWrite);
            source->WriteBlob(fMemo, record.data(), false, static_cast<std::int32_t>(row.Memo.size()),
                              row.Memo.data(), 0);
            source->AppendRecord(record.data(), false, false, false, false, true);
            source->FreeAllBlobs(true);
        }
        source->SwitchIndex(kNoActiveIndex);
        return source->SaveToStream(Mode, false);
    }

    // Both paths give the same outcome, which Check then looks at. Reported: the load
    // reports progress after a record went in.
    void ExpectAlike(const TLoadCase& Case, const std::function<std::int32_t(TDataCursor&)>& Load,
                     const std::function<void(TMode, const TOutcome&)>& Check, bool Reported,
                     bool Shared = true) {
        const std::int64_t budget = started.Engine.MaxIndexBuildBufferSize;
        if (Case.Budget > 0) started.Engine.MaxIndexBuildBufferSize = Case.Budget;
        std::optional<TOutcome> exclusive;
        for (const TMode mode : {TMode::Exclusive, TMode::Committed, TMode::RolledBack, TMode::Shared}) {
            if (mode == TMode::Shared && !Shared) continue;
            SCOPED_TRACE(std::string(Case.Name) + ", " + ModeName(mode));
            // A shared table outside a transaction keeps the record-by-record path:
            // it is as the exclusive one.
            bulkSeen = false;
            const TOutcome oneByOne =
                mode == TMode::Shared ? *exclusive : Run(Case, mode, true, Load);
            EXPECT_FALSE(bulkSeen);
            if (mode == TMode::Exclusive) exclusive = oneByOne;
            const TOutcome bulk = Run(Case, mode, false, Load);
            // Only where nobody sees the table before the trees are written.
            if (Case.Budget == 0) {
                EXPECT_EQ(bulkSeen, mode != TMode::Shared && Reported);
            }
            EXPECT_TRUE(bulk == oneByOne)
                << "bulk: " << bulk.RecordCount << " records, error " << bulk.ErrorCode << " "
                << bulk.IndexName << " " << bulk.Detail << "; one by one: " << oneByOne.RecordCount
                << " records, error " << oneByOne.ErrorCode << " " << oneByOne.IndexName << " "
                << oneByOne.Detail;
            Check(mode, bulk);
        }
        started.Engine.MaxIndexBuildBufferSize = budget;
    }
};

std::vector<TLoadCase> Cases() {
    return {
        {"every row goes in", 1000, 0, TFault::None},
        {"every row goes in, under a locale", 1000, 0, TFault::None, true},
        {"a repeated ID far into the file", 1000, 950, TFault::RepeatedID},
        {"a repeated ID on the third row", 40, 3, TFault::RepeatedID},
        {"a code repeated in other letters", 1000, 900, TFault::RepeatedCodeOtherCase},
        {"a code repeated in other letters, under a locale", 1000, 920,
         TFault::RepeatedCodeOtherCase, true},
        {"an amount that is no number", 1000, 930, TFault::BadAmount},
        {"a code repeated in other letters after the keys outgrew the budget", 1000, 900,
         TFault::RepeatedCodeOtherCase, false, 12 * 1024},
    };
}

// The records before the bad row stay (unless a rolled-back transaction takes them
// away), the bad row and those after it never go in, and the error names the
// index of the repeated key or the line of the bad value.
void ExpectKept(const TLoadCase& Case, TMode Mode, const TOutcome& Outcome, bool Lines) {
    const std::int32_t kept = Case.BadRow == 0 ? Case.Rows : Case.BadRow - 1;
    EXPECT_EQ(Outcome.RecordCount, Mode == TMode::RolledBack ? 0 : kept);
    EXPECT_EQ(Outcome.LastAutoInc, Mode == TMode::RolledBack ? 0 : kept);
    switch (Case.Fault) {
        case TFault::None:
            EXPECT_EQ(Outcome.ErrorCode, 0);
            if (Lines) {
                EXPECT_EQ(Outcome.Loaded, std::optional<std::int32_t>(Case.Rows));
            }
            break;
        case TFault::RepeatedID:
            EXPECT_EQ(Outcome.ErrorCode, VOVIDA_KEYVIOL);
            EXPECT_EQ(Outcome.IndexName, "Primary");
            break;
        case TFault::RepeatedCodeOtherCase:
            EXPECT_EQ(Outcome.ErrorCode, VOVIDA_KEYVIOL);
            EXPECT_EQ(Outcome.IndexName, "ByCode");
            break;
        case TFault::BadAmount:
            if (Lines) {
                EXPECT_EQ(Outcome.ErrorCode, VOVIDA_IMPORTERROR);
                EXPECT_EQ(Outcome.Line, Case.BadRow);
            }
            break;
    }
    for (const std::vector<std::string>& order : Outcome.Orders)
        EXPECT_EQ(static_cast<std::int32_t>(order.size()), Outcome.RecordCount);
}

TEST_F(BulkImportTest, ImportIsAsRecordByRecord) {
    for (const TLoadCase& c : Cases()) {
        const std::string text = CsvOf(c);
        // Progress comes after each chunk of 64 KiB.
        const bool reported =
            c.BadRow == 0 || CsvOf({c.Name, c.BadRow - 1, 0, TFault::None}).size() >= 65536;
        ExpectAlike(
            c, [&](TDataCursor& Cursor) { return Import(Cursor, text); },
            [&](TMode Mode, const TOutcome& Outcome) { ExpectKept(c, Mode, Outcome, true); },
            reported);
    }
}

TEST_F(BulkImportTest, StreamLoadIsAsRecordByRecord) {
    for (const TLoadCase& c : Cases()) {
        if (c.Fault == TFault::BadAmount) continue;
        for (const auto streamMode : {TDataCursor::smPlainRecords, TDataCursor::smRecordPrefix}) {
            SCOPED_TRACE(streamMode);
            const Bytes stream = StreamOf(c, streamMode);
            ExpectAlike(
                c,
                [&](TDataCursor& Cursor) {
                    Cursor.LoadFromStream(stream.data(), static_cast<std::int64_t>(stream.size()),
                                          streamMode, false, false);
                    return 0;
                },
                [&](TMode Mode, const TOutcome& Outcome) { ExpectKept(c, Mode, Outcome, false); },
                c.BadRow != 1, false);
        }
    }
}

// A table emptied by its exclusive cursor takes the next import in bulk, and ends
// as the same import into a new table left it; one with a record left does not.
TEST_F(BulkImportTest, AnEmptiedTableTakesTheImportInBulk) {
    const TLoadCase rows{"emptied", 1000, 0, TFault::None};
    const std::string text = CsvOf(rows);
    CreateTable(LedgerDefinition(false), "Ledger", true);
    auto cursor = OpenExclusive("Ledger");
    bool bulk = false;
    cursor->SetProgressEvent([&](std::int32_t) {
        if (cursor->IsBulkAppending()) bulk = true;
    });
    ASSERT_EQ(Import(*cursor, text), rows.Rows);
    EXPECT_TRUE(bulk);
    std::vector<std::vector<std::string>> first;
    for (std::uint8_t slot = 0; slot <= 2; ++slot) first.push_back(Rows(*cursor, slot));

    cursor->EmptyTable();
    bulk = false;
    ASSERT_EQ(Import(*cursor, text), rows.Rows);
    EXPECT_TRUE(bulk);
    EXPECT_TRUE(enginetest::TableSound(*cursor));
    // The same rows in each index's order; RecordIDs and numbers go on counting.
    auto values = [](std::vector<std::string> Rows) {
        for (std::string& row : Rows) {
            std::size_t cut = 0;
            for (int field = 0; field < 4; ++field) cut = row.find('|', cut) + 1;
            row.resize(cut);
        }
        return Rows;
    };
    for (std::uint8_t slot = 0; slot <= 2; ++slot)
        EXPECT_EQ(values(Rows(*cursor, slot)), values(first[slot]));

    // Not empty: one by one.
    cursor->SwitchIndex(0);
    cursor->SetToBegin();
    Bytes record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    cursor->EmptyTable();
    cursor->AppendRecord(record.data(), false, false, false, false, true);
    bulk = false;
    const EVOVIDAEngineError e = enginetest::Caught([&] { Import(*cursor, text); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_KEYVIOL);
    EXPECT_FALSE(bulk);
    EXPECT_TRUE(enginetest::TableSound(*cursor));
}

// The run file of a sorter that fails (the private folder full) fails the import
// at the record being appended: the records in the table, that one too, get their
// keys (the sorters keep every key they were given), and the table is sound.
TEST_F(BulkImportTest, AFailedRunFileLeavesTheRecordsInWithTheirKeys) {
    TTableDefinition definition = MakeDefinition({MakeField("ID", kTypeInteger),
                                                  MakeField("Text", kTypeString, 60)});
    definition.PrimaryIndex = MakeIndex("", {1}, true);
    definition.SecondaryIndexes = {MakeIndex("ByText", {2})};
    CreateTable(definition, "Notes", true);
    auto cursor = OpenExclusive("Notes");
    std::string text;
    for (int i = 1; i <= 3000; ++i)
        text += std::to_string(i * 7 % 3001) + ",\"" + std::string(40, 'a' + i % 26) + std::to_string(i) +
                "\"\r\n";
    dir.write("notes.csv", text);
    // The keys of ByText outgrow the budget (and go to the run file) long before
    // the primary index's set does.
    started.Engine.MaxIndexBuildBufferSize = 64 * 1024;
    bool bulk = false;
    cursor->SetProgressEvent([&](std::int32_t) {
        if (cursor->IsBulkAppending()) bulk = true;
    });
    const std::vector<TFieldDefinition> columns = {cursor->GetFieldDefByName("ID"),
                                                   cursor->GetFieldDefByName("Text")};
    // The session's own folder for its temporary files, apart from the tables.
    const std::string priv = (std::filesystem::path(dir.path()) / "private").string();
    std::filesystem::create_directories(priv);
    db.Session->SetPrivateDir(priv);
    {
        testsupport::FileFaults faults(priv,
                                       testsupport::FileFaults::Action::FailFrom, 1);
        const EVOVIDAEngineError e = enginetest::Caught([&] {
            cursor->ImportTable(dir.file("notes.csv"), ',', columns, "", "", '.', false, false);
        });
        EXPECT_NE(e.ErrorCode, 0);
        EXPECT_TRUE(faults.Failed());
    }
    EXPECT_FALSE(cursor->IsBulkAppending());
    const std::int32_t kept = cursor->GetTableRecordCount();
    EXPECT_GT(kept, 100);
    EXPECT_LT(kept, 3000);
    EXPECT_TRUE(enginetest::TableSound(*cursor));
    // Emptied, the table takes the whole file in bulk once the folder is sound.
    cursor->EmptyTable();
    bulk = false;
    EXPECT_EQ(cursor->ImportTable(dir.file("notes.csv"), ',', columns, "", "", '.', false, false),
              3000);
    EXPECT_TRUE(bulk);
    EXPECT_TRUE(enginetest::TableSound(*cursor));
}

// A process killed at any change to the folder's files during an import into an
// empty table, whose indexes are written at its end (by an exclusive cursor, whose
// close writes the table, or inside a transaction, whose commit does), leaves the
// table sound and either empty or with every row. Every process makes its own
// engine: the import and the checks run in children.
TEST(BulkImportCrashTest, AnImportKilledAtAnyFileChangeLeavesTheTableEmptyOrWhole) {
    namespace fs = std::filesystem;
    using FileFaults = testsupport::FileFaults;
    testsupport::TempDir dir;
    const std::string base = (fs::path(dir.path()) / "base").string();
    const std::string work = (fs::path(dir.path()) / "work").string();
    const std::string counted = (fs::path(dir.path()) / "changes").string();
    const std::string csv = (fs::path(dir.path()) / "in.csv").string();
    fs::create_directories(base);
    const TLoadCase rows{"crash", 900, 0, TFault::None};
    std::ofstream(csv, std::ios::binary) << CsvOf(rows);
    using TUser = enginetest::TProcessCursor;
    ASSERT_EQ(testsupport::RunInChild([&] {
                  TUser user(base);
                  user.Cursor.Exclusive = true;
                  TTableDefinition definition = LedgerDefinition(false);
                  user.Cursor.CreateTable(definition, {}, false);
                  return 0;
              }),
              0);
    for (const bool transaction : {false, true}) {
        SCOPED_TRACE(transaction ? "in a transaction" : "exclusive");
        auto import = [&](FileFaults::Action Action, std::int64_t At) {
            return testsupport::RunInChild([&] {
                TUser user(work);
                // Caches of a few pages: the appends evict and write mid-way.
                user.Started.Engine.MaxTableDataBufferSize = 8 * 1024;
                user.Started.Engine.MaxTableIndexBufferSize = 4 * 1024;
                user.Cursor.Exclusive = !transaction;
                user.Cursor.OpenCursor();
                const std::vector<TFieldDefinition> columns = ImportColumns(user.Cursor);
                FileFaults faults(work, Action, At);
                if (transaction) user.Db.Database->StartTransaction({"Ledger"});
                bool bulk = false;
                user.Cursor.SetProgressEvent([&](std::int32_t) {
                    if (user.Cursor.IsBulkAppending()) bulk = true;
                });
                user.Cursor.ImportTable(csv, ',', columns, "", "", '.', false, false);
                if (!bulk) return 5;
                if (transaction) user.Db.Database->CommitTransaction(false, true);
                user.Cursor.CloseCursor(false);
                if (Action == FileFaults::Action::Count) std::ofstream(counted) << faults.Changes();
                return 0;
            });
        };
        // 0 when work's Ledger is sound and empty or holds every row.
        auto check = [&] {
            return testsupport::RunInChild([&] {
                TUser user(work);
                user.Cursor.Exclusive = true;
                user.Cursor.OpenCursor();
                if (!enginetest::TableSound(user.Cursor)) return 1;
                const std::int32_t count = user.Cursor.GetTableRecordCount();
                if (count != 0 && count != rows.Rows) return 2;
                return 0;
            });
        };
        enginetest::KillBeforeEveryChange(base, work, counted, import, [&](bool) { ASSERT_EQ(check(), 0); });
        if (HasFatalFailure()) return;
    }
}

}  // namespace
