// Optimizing, copying and emptying tables: every record, value, memo, RecordID and
// hash kept, every index sound, backups there or not, and a table that stays whole
// under its name when the move of its files fails or the process dies at any point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/engine/tests/kill_points_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"
#include "tests/support/folder_files.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/test_printers.h"

namespace {

namespace fs = std::filesystem;
using namespace vovida;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using enginetest::TableSound;

// "Ledger": ID (auto-increment, primary), Name (unique without case, "ByName"),
// Amount (descending, repeating, "ByAmount"), Notes (memo); Name and Notes in the
// text index.
enum : std::int16_t { fID = 1, fName, fAmount, fNotes };

TTableDefinition LedgerDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger, 0, kSubtypeAutoInc),
        MakeField("Name", kTypeString, 30),
        MakeField("Amount", kTypeInteger),
        MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
    });
    definition.BlobBlockSize = 64;
    definition.Description = "General ledger";
    definition.UserMajorVersion = 3;
    definition.UserMinorVersion = 7;
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    TIndexDefinition byName = MakeIndex("ByName", {fName}, true);
    byName.CaseInsensitive = true;
    byName.Compression = icFull;
    TIndexDefinition byAmount = MakeIndex("ByAmount", {fAmount});
    byAmount.Descending = true;
    byAmount.Compression = icTrailingByte;
    // Amount, then ID, without key counts.
    TIndexDefinition byAmountID = MakeIndex("ByAmountID", {fAmount, fID});
    byAmountID.DescendingFields[1] = true;
    byAmountID.NoKeyCounts = true;
    definition.SecondaryIndexes = {byName, byAmount, byAmountID};
    definition.TextIndex = MakeIndex("", {fName, fNotes});
    return definition;
}

// One record as the table holds it.
struct TRow {
    std::int32_t RecordID = 0;
    TMD5Digest Hash{};
    std::optional<std::int32_t> ID;
    std::string Name;
    std::optional<std::int32_t> Amount;
    std::optional<std::string> Notes;
    bool operator==(const TRow&) const = default;
};

std::optional<std::int32_t> ReadInt(TDataCursor& Cursor, std::int16_t Field,
                                    const std::uint8_t* Record) {
    bool isNull = false;
    std::int32_t value = 0;
    Cursor.ReadFieldValue(Field, Record, isNull, &value);
    return isNull ? std::nullopt : std::optional<std::int32_t>(value);
}

TRow ReadRow(TDataCursor& Cursor, std::uint8_t* Record) {
    TRow row;
    row.RecordID = TDataCursor::GetRecordID(Record);
    row.Hash = TDataCursor::GetRecordHash(Record);
    row.ID = ReadInt(Cursor, fID, Record);
    row.Amount = ReadInt(Cursor, fAmount, Record);
    bool isNull = false;
    char name[31] = {};
    Cursor.ReadFieldValue(fName, Record, isNull, name);
    row.Name = isNull ? "" : name;
    Cursor.ReadFieldValue(fNotes, Record, isNull, nullptr);
    if (!isNull) {
        const std::int32_t size = Cursor.OpenBlob(fNotes, Record, true, false, bmRead);
        std::string text(static_cast<std::size_t>(size), '\0');
        Cursor.ReadBlob(fNotes, Record, false, size, text.data(), 0);
        Cursor.FreeBlob(fNotes, Record, false);
        row.Notes = text;
    }
    return row;
}

// The rows in the cursor's order.
std::vector<TRow> ReadRows(TDataCursor& Cursor) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    std::vector<TRow> rows;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) rows.push_back(ReadRow(Cursor, record.data()));
    return rows;
}

// Appends a Ledger record through the cursor's record change.
void Post(TDataCursor& Cursor, const std::string& Name, std::optional<std::int32_t> Amount,
          const std::optional<std::string>& Notes) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    Cursor.InitRecordBuffer(record.data());
    Cursor.WriteFieldValue(fName, record.data(), false, false, Name.c_str());
    if (Amount) Cursor.WriteFieldValue(fAmount, record.data(), false, false, &*Amount);
    if (Notes) {
        Cursor.OpenBlob(fNotes, record.data(), true, false, bmReadWrite);
        Cursor.WriteBlob(fNotes, record.data(), false, static_cast<std::int32_t>(Notes->size()),
                         Notes->data(), 0);
    }
    Cursor.AppendRecord(record.data(), false, false, false, false, true);
}

// Fills Ledger with records in no name order, some deleted again, so that the
// table has holes and its slots follow no index.
void FillLedger(TDataCursor& Cursor, std::int32_t Count) {
    for (std::int32_t i = 0; i < Count; ++i) {
        const std::int32_t n = (i * 37) % Count;
        std::optional<std::string> notes;
        if (i % 3 == 0)
            notes =
                "entry " + std::to_string(n) + std::string(static_cast<std::size_t>(i * 7), 'x');
        if (i % 5 == 1) notes = "";
        Post(Cursor, "Account " + std::to_string(1000 + n),
             i % 4 == 2 ? std::nullopt : std::optional<std::int32_t>(n % 9), notes);
    }
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    Cursor.Resync();
    Cursor.SetToBegin();
    for (std::int32_t i = 0; Cursor.GetNextRecord(record.data()) == 0; ++i) {
        if (i % 4 != 1) continue;
        Cursor.GetCurrentRecord(record.data(), true);
        Cursor.DeleteRecord(record.data(), true);
    }
}

std::set<std::string> FolderFiles(const std::string& Folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Whether Reports are Runs runs of progress, each rising by at least a quarter (the
// session's four steps) until it ends in one 100.
bool SteppedTo100(const std::vector<std::int32_t>& Reports, int Runs) {
    int last = 0;
    for (std::int32_t percent : Reports) {
        if (percent < 100 && percent < last + 25) return false;
        last = percent == 100 ? 0 : percent;
        if (percent == 100) --Runs;
    }
    return Runs == 0 && !Reports.empty() && Reports.back() == 100;
}

class TableRewriteTest : public enginetest::CursorTest {
  protected:
    void SetUp() override {
        CreateTable(LedgerDefinition(), "Ledger");
        auto cursor = OpenCursor("Ledger");
        FillLedger(*cursor, 40);
    }
    std::vector<TRow> Rows(const std::string& Index = {}, const std::string& Table = "Ledger") {
        auto cursor = OpenCursor(Table);
        cursor->SetIndexName(Index);
        return ReadRows(*cursor);
    }
    // The RecordIDs in slot order.
    std::vector<std::int32_t> SlotOrder(const std::string& Table = "Ledger") {
        auto cursor = OpenCursor(Table);
        std::vector<std::int32_t> ids;
        for (std::int32_t slot = 1; slot <= cursor->GetPhysicalRecordCount(); ++slot) {
            const std::vector<std::uint8_t> image = enginetest::ReadSlot(*cursor, slot);
            if (TDataCursor::GetRecordStatus(image.data()) != kRecordDeleted)
                ids.push_back(TDataCursor::GetRecordID(image.data()));
        }
        return ids;
    }
    std::int32_t Optimize(const std::string& Index, bool NoBackup,
                          std::vector<std::int32_t>* Progress = nullptr) {
        auto cursor = NewCursor("Ledger");
        cursor->Exclusive = true;
        if (Progress)
            cursor->SetProgressEvent([Progress](std::int32_t P) { Progress->push_back(P); });
        return cursor->OptimizeTable(Index, NoBackup, false);
    }
};

TEST_F(TableRewriteTest, OptimizeRewritesInIndexOrderKeepingEverything) {
    const std::vector<TRow> before = Rows();
    const std::vector<TRow> byName = Rows("ByName");
    std::int32_t lastAutoInc = 0;
    std::int32_t lastRecordID = 0;
    {
        auto cursor = OpenCursor("Ledger");
        lastAutoInc = cursor->GetLastAutoIncValue();
        lastRecordID = cursor->GetLastRecordID();
    }
    const std::set<std::string> filesBefore = FolderFiles(dir.path());

    std::vector<std::int32_t> progress;
    db.Session->SetProgressSteps(4);
    EXPECT_EQ(Optimize("byname", false, &progress), static_cast<std::int32_t>(before.size()));
    EXPECT_TRUE(SteppedTo100(progress, 1)) << ::testing::PrintToString(progress);

    // The slots follow the index; every row, memo, RecordID and hash stays.
    std::vector<std::int32_t> nameOrder;
    for (const TRow& row : byName) nameOrder.push_back(row.RecordID);
    EXPECT_EQ(SlotOrder(), nameOrder);
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(Rows("ByAmount"), Rows("ByAmount"));
    {
        auto cursor = OpenCursor("Ledger");
        EXPECT_TRUE(enginetest::TableSound(*cursor));
        EXPECT_EQ(cursor->GetLastAutoIncValue(), lastAutoInc);
        EXPECT_EQ(cursor->GetLastRecordID(), lastRecordID);
        EXPECT_EQ(cursor->GetDescription(), "General ledger");
        EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
        EXPECT_EQ(cursor->GetUserMinorVersion(), 7);
        EXPECT_EQ(cursor->GetBlobBlockSize(), 64);
        EXPECT_EQ(cursor->GetSecondaryIndexCount(), 3);
        // A new record goes on numbering where the old table stood.
        Post(*cursor, "Account 9999", 1, std::string("new"));
        const std::vector<TRow> after = ReadRows(*cursor);
        EXPECT_EQ(after.back().RecordID, lastRecordID + 1);
        EXPECT_EQ(after.back().ID, lastAutoInc + 1);
    }
    // The old files are the backups; nothing else is left.
    std::set<std::string> expected = filesBefore;
    for (const char* backup : {"Ledger.dbk", "Ledger.ibk", "Ledger.bbk"}) expected.insert(backup);
    EXPECT_EQ(FolderFiles(dir.path()), expected);

    // Without a backup the backups of before stay as they were and nothing is added.
    // The cursor keeps its events for the next operation.
    const auto backupSize = fs::file_size(fs::path(dir.path()) / "Ledger.dbk");
    auto again = NewCursor("Ledger");
    again->Exclusive = true;
    progress.clear();
    again->SetProgressEvent([&](std::int32_t P) { progress.push_back(P); });
    EXPECT_EQ(again->OptimizeTable("", true, false), static_cast<std::int32_t>(before.size()) + 1);
    EXPECT_EQ(again->OptimizeTable("", true, false), static_cast<std::int32_t>(before.size()) + 1);
    EXPECT_TRUE(SteppedTo100(progress, 2)) << ::testing::PrintToString(progress);
    EXPECT_EQ(FolderFiles(dir.path()), expected);
    EXPECT_EQ(fs::file_size(fs::path(dir.path()) / "Ledger.dbk"), backupSize);
    auto cursor = OpenCursor("Ledger");
    EXPECT_TRUE(enginetest::TableSound(*cursor));
}

TEST_F(TableRewriteTest, OptimizeRefusalsLeaveTheTableAlone) {
    const std::vector<TRow> before = Rows();
    const std::set<std::string> files = FolderFiles(dir.path());
    struct TCase {
        const char* What;
        std::uint16_t Code;
        std::function<std::unique_ptr<TDataCursor>()> Make;
        std::string Index;
    };
    std::vector<TCase> cases = {
        {"open", VOVIDA_TABLEOPEN, [&] { return OpenExclusive("Ledger"); }, ""},
        {"shared", VOVIDA_NEEDEXCLACCESS, [&] { return NewCursor("Ledger"); }, ""},
        {"read-only", VOVIDA_OSEACCES,
         [&] {
             auto c = NewCursor("Ledger");
             c->Exclusive = true;
             c->ReadOnly = true;
             return c;
         },
         ""},
        {"unknown index", VOVIDA_INVALIDINDEXNAME,
         [&] {
             auto c = NewCursor("Ledger");
             c->Exclusive = true;
             return c;
         },
         "NoSuchIndex"},
    };
    for (const TCase& c : cases) {
        auto cursor = c.Make();
        try {
            cursor->OptimizeTable(c.Index, false, false);
            ADD_FAILURE() << c.What << ": no error";
        } catch (const EVOVIDAEngineError& e) {
            EXPECT_EQ(e.ErrorCode, c.Code) << c.What;
        }
    }
    EXPECT_EQ(FolderFiles(dir.path()), files);
    EXPECT_EQ(Rows(), before);
}

// A failure at any change to the folder's files during an optimize: the table is
// whole under its name, with every record, either as it was or optimized, and no
// file of the attempt is left unless the table was optimized.
TEST_F(TableRewriteTest, OptimizeFailingAtAnyFileChangeLeavesAWholeTable) {
    const std::vector<TRow> before = Rows();
    const std::vector<std::int32_t> slotsBefore = SlotOrder();
    // Backups an earlier rewrite kept, in a folder of their own: what a failed
    // rewrite that keeps backups must leave as they were.
    const fs::path kept = fs::path(dir.path()) / "kept";
    {
        Optimize("", false);
        fs::create_directories(kept);
        for (const char* backup : {"Ledger.dbk", "Ledger.ibk", "Ledger.bbk"})
            fs::rename(fs::path(dir.path()) / backup, kept / backup);
    }
    auto bytes = [](const fs::path& File) {
        std::ifstream in(File, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The table made again as SetUp made it, with the kept backups beside it.
    auto rebuild = [&](bool Backups) {
        for (const char* backup : {"Ledger.dbk", "Ledger.ibk", "Ledger.bbk"})
            fs::remove(fs::path(dir.path()) / backup);
        auto cursor = NewCursor("Ledger");
        cursor->DeleteTable();
        SetUp();
        ASSERT_EQ(SlotOrder(), slotsBefore);
        if (Backups)
            for (const char* backup : {"Ledger.dbk", "Ledger.ibk", "Ledger.bbk"})
                fs::copy_file(kept / backup, fs::path(dir.path()) / backup);
    };
    for (const bool keepBackup : {false, true}) {
        SCOPED_TRACE(keepBackup ? "keeping backups" : "without backups");
        rebuild(keepBackup);
        const std::set<std::string> files = FolderFiles(dir.path());
        std::int64_t changes = 0;
        {
            testsupport::FileFaults count(dir.path());
            Optimize("ByName", !keepBackup);
            changes = count.Changes();
        }
        const std::vector<std::int32_t> slotsAfter = SlotOrder();
        ASSERT_NE(slotsAfter, slotsBefore);
        ASSERT_GT(changes, 10);
        rebuild(keepBackup);
        // One change in KillPointStride() and the last, as the crash tests
        // sample theirs (tests/support/file_faults.h); each played where its
        // change failed.
        const std::vector<std::int64_t> points =
            testsupport::SampledPoints(changes, testsupport::KillPointStride(), keepBackup);
        std::int64_t played = 0;
        for (const std::int64_t n : points) {
            SCOPED_TRACE("change " + std::to_string(n) + ", " + testsupport::SampleNote());
            bool failed = false;
            {
                testsupport::FileFaults faults(dir.path(), testsupport::FileFaults::Action::Fail,
                                               n);
                try {
                    Optimize("ByName", !keepBackup);
                } catch (const EVOVIDAEngineError&) {
                    failed = true;
                }
                played += faults.Failed();
            }
            EXPECT_EQ(Rows(), before);
            const std::vector<std::int32_t> slots = SlotOrder();
            EXPECT_EQ(slots, failed ? slotsBefore : slotsAfter);
            if (failed) {
                EXPECT_EQ(FolderFiles(dir.path()), files);
                if (keepBackup) {
                    for (const char* backup : {"Ledger.dbk", "Ledger.ibk", "Ledger.bbk"})
                        EXPECT_EQ(testsupport::ByteDifference(bytes(fs::path(dir.path()) / backup), bytes(kept / backup)), "")
                            << backup;
                }
            }
            {
                auto cursor = OpenCursor("Ledger");
                EXPECT_TRUE(enginetest::TableSound(*cursor));
            }
            if (::testing::Test::HasFailure()) return;
            if (!failed) rebuild(keepBackup);
        }
        EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "");
    }
}

// Makes every rename into the table's index or BLOB file name fail: the copy's
// index file can't take its place, and the table's BLOB file, stepped aside, can't
// come back while the moves made are taken back.
class TFailRenamesInto : public TFileFaultHook {
  public:
    explicit TFailRenamesInto(std::set<std::string> Names) : Names(std::move(Names)) {
        SetFileFaultHook(this);
    }
    ~TFailRenamesInto() { SetFileFaultHook(nullptr); }
    bool BeforeChange(TFileChange Change, TFileHandle, const std::string&, std::int64_t,
                      std::int64_t, const std::string& NewPath) override {
        if (Change != TFileChange::Rename) return true;
        std::string name = fs::path(NewPath).filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
        return Names.count(name) == 0;
    }

  private:
    std::set<std::string> Names;
};

// The copy's data file already in place when the next move fails, and a move back
// failing too: the record left behind must bring the table to all new files, the
// data file included, when it is next opened.
TEST_F(TableRewriteTest, AMoveThatCantBeTakenBackIsFinishedWholeAtTheNextOpen) {
    const std::vector<TRow> before = Rows();
    const std::set<std::string> files = FolderFiles(dir.path());
    {
        TFailRenamesInto faults({"ledger.idx", "ledger.blb"});
        EXPECT_THROW(Optimize("ByName", true), EVOVIDAEngineError);
    }
    EXPECT_EQ(Rows(), before);
    auto cursor = OpenCursor("Ledger");
    EXPECT_TRUE(enginetest::TableSound(*cursor));
    // Nothing of the attempt is left: the record is finished, the copy's and the
    // old files are gone.
    EXPECT_EQ(FolderFiles(dir.path()), files);
}

// A process killed at any change to the folder's files during an optimize leaves
// the table whole, as it was or optimized, once it is opened again. Where the
// folder can't be written (its lock file read-only) the table is first looked at
// as the kill left it: it opens with its rows, or is refused (11013 naming the
// move record or journal) while the folder holds moves or writes of it still to
// be finished, and no file changes. Every process makes its own engine: the tables
// are made, optimized and checked in children.
TEST(TableRewriteCrashTest, OptimizeKilledAtAnyFileChangeLeavesAWholeTable) {
    testsupport::TempDir dir;
    const std::string base = (fs::path(dir.path()) / "base").string();
    const std::string work = (fs::path(dir.path()) / "work").string();
    const std::string counted = (fs::path(dir.path()) / "changes").string();
    fs::create_directories(base);
    using TUser = enginetest::TProcessCursor;
    ASSERT_EQ(testsupport::RunInChild([&] {
                  TUser user(base);
                  user.Cursor.Exclusive = true;
                  user.Cursor.CreateTable(*std::make_unique<TTableDefinition>(LedgerDefinition()),
                                          {}, false);
                  user.Cursor.Exclusive = false;
                  user.Cursor.OpenCursor();
                  FillLedger(user.Cursor, 24);
                  return 0;
              }),
              0);
    // The files as another program may have named them: the case of the disk's
    // names is not the table name's.
    for (const char* extension : {".dat", ".idx", ".blb"}) {
        std::string upper = std::string("LEDGER") + extension;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        fs::rename(fs::path(base) / (std::string("Ledger") + extension), fs::path(base) / upper);
    }
    auto optimize = [&](testsupport::FileFaults::Action Action, std::int64_t At) {
        return testsupport::RunInChild([&] {
            TUser user(work);
            testsupport::FileFaults faults(work, Action, At);
            user.Cursor.Exclusive = true;
            user.Cursor.OptimizeTable("ByName", false, false);
            if (Action == testsupport::FileFaults::Action::Count)
                std::ofstream(counted) << faults.Changes();
            return 0;
        });
    };
    // 0 when work's Ledger holds base's rows, sound, in base's slot order or in
    // the order of ByName.
    auto check = [&] {
        return testsupport::RunInChild([&] {
            TUser original(base);
            original.Cursor.OpenCursor();
            const std::vector<TRow> rows = ReadRows(original.Cursor);
            std::vector<std::int32_t> before;
            for (std::int32_t slot = 1; slot <= original.Cursor.GetPhysicalRecordCount(); ++slot) {
                const std::vector<std::uint8_t> image = enginetest::ReadSlot(original.Cursor, slot);
                if (TDataCursor::GetRecordStatus(image.data()) != kRecordDeleted)
                    before.push_back(TDataCursor::GetRecordID(image.data()));
            }
            original.Cursor.SetIndexName("ByName");
            std::vector<std::int32_t> after;
            for (const TRow& row : ReadRows(original.Cursor)) after.push_back(row.RecordID);

            TDataCursor cursor(
                *original.Db.Session->OpenDatabase("Work", work, false, false, false));
            cursor.SetTableName("Ledger");
            cursor.OpenCursor();
            if (ReadRows(cursor) != rows) return 1;
            std::vector<std::int32_t> slots;
            for (std::int32_t slot = 1; slot <= cursor.GetPhysicalRecordCount(); ++slot) {
                const std::vector<std::uint8_t> image = enginetest::ReadSlot(cursor, slot);
                if (TDataCursor::GetRecordStatus(image.data()) != kRecordDeleted)
                    slots.push_back(TDataCursor::GetRecordID(image.data()));
            }
            if (slots != before && slots != after) return 2;
            if (!enginetest::TableSound(cursor)) return 3;
            return 0;
        });
    };
    // 0 when work's Ledger, its folder read-only, opens with base's rows; 5 when
    // it is refused while the folder holds what of it is still to be finished.
    auto lookReadOnly = [&] {
        return testsupport::RunInChild([&] {
            TUser original(base);
            original.Cursor.OpenCursor();
            const std::vector<TRow> rows = ReadRows(original.Cursor);
            TDataDirectory& folder = *original.Db.Session->OpenDatabase("Work", work, false, false, false);
            if (!folder.IsReadOnly()) return 4;
            // The copy being made may have left writes of its own, which keep
            // no table of the folder from opening.
            const std::vector<std::string> left = folder.UnfinishedTableWrites();
            const bool unfinished = std::any_of(left.begin(), left.end(),
                                                [](const std::string& t) { return AnsiSameText(t, "Ledger"); });
            TDataCursor cursor(folder);
            cursor.SetTableName("Ledger");
            try {
                cursor.OpenCursor();
                if (unfinished) return 6;
                return ReadRows(cursor) == rows && enginetest::TableSound(cursor) ? 0 : 1;
            } catch (const EVOVIDAEngineError& e) {
                return enginetest::RefusedAsUnfinished(e) && unfinished ? 5 : 2;
            }
        });
    };
    int refused = 0;
    enginetest::KillBeforeEveryChange(base, work, counted, optimize, [&](bool Killed) {
        if (Killed) {
            testsupport::ReadOnlyFolder readOnly(work);
            const auto files = testsupport::FolderFiles(work);
            const int status = lookReadOnly();
            EXPECT_TRUE(status == 0 || status == 5) << status;
            if (status == 5) ++refused;
            EXPECT_EQ(testsupport::FolderFiles(work), files) << "a file of the folder changed";
        }
        ASSERT_EQ(check(), 0);
    }, 10);
    EXPECT_GT(refused, 0) << "no kill point left moves to finish";
}

TEST_F(TableRewriteTest, CopyWritesWhatTheCursorSees) {
    auto source = OpenCursor("Ledger");
    source->SetIndexName("ByAmount");
    TFilter* filter = source->AddFilter(0, std::string_view("Amount >= 4"), false, false, false,
                                        false, nullptr, false, nullptr);
    source->ActivateFilter(filter);
    const std::vector<TRow> seen = ReadRows(*source);
    ASSERT_FALSE(seen.empty());

    // Into the same database, with the indexes; a table of the name is replaced.
    // Another user can't change the table meanwhile.
    CreateTable(enginetest::ItemsDefinition(), "Copy");
    enginetest::TSessionDatabase other(started.Engine, dir.path());
    auto writer = std::make_unique<TDataCursor>(*other.Database);
    writer->SetTableName("Ledger");
    writer->OpenCursor();
    std::vector<std::uint16_t> refusals;
    source->SetProgressEvent([&](std::int32_t) {
        try {
            Post(*writer, "Intruder", 1, std::nullopt);
        } catch (const EVOVIDAEngineError& e) {
            refusals.push_back(e.ErrorCode);
        }
    });
    source->CopyTable("", "Copy", true, false);
    EXPECT_FALSE(refusals.empty());
    EXPECT_EQ(std::count(refusals.begin(), refusals.end(), VOVIDA_WRITELOCK), refusals.size());
    source->SetProgressEvent(nullptr);
    Post(*writer, "Welcome", 1, std::nullopt);
    {
        auto copy = OpenCursor("Copy");
        EXPECT_EQ(copy->GetFieldCount(), 4);
        EXPECT_EQ(copy->GetSecondaryIndexCount(), 3);
        copy->SetIndexName("ByAmount");
        EXPECT_EQ(ReadRows(*copy), seen);
        EXPECT_TRUE(enginetest::TableSound(*copy));
    }
    // Into the in-memory database without indexes: the default primary index, the
    // RecordIDs kept, in the cursor's order.
    source->CopyTable("Memory", "Copy", false, false);
    enginetest::TSessionDatabase memory(started.Engine, "", 2, 10, "Memory");
    auto copy = std::make_unique<TDataCursor>(*memory.Database);
    copy->SetTableName("Copy");
    copy->OpenCursor();
    EXPECT_TRUE(copy->HasDefaultPrimaryIndex());
    EXPECT_EQ(copy->GetSecondaryIndexCount(), 0);
    std::vector<std::int32_t> seenOrder;
    for (const TRow& row : seen) seenOrder.push_back(row.RecordID);
    std::vector<std::int32_t> slots;
    for (std::int32_t slot = 1; slot <= copy->GetPhysicalRecordCount(); ++slot)
        slots.push_back(TDataCursor::GetRecordID(enginetest::ReadSlot(*copy, slot).data()));
    EXPECT_EQ(slots, seenOrder);
    std::vector<TRow> byID = seen;
    std::sort(byID.begin(), byID.end(),
              [](const TRow& A, const TRow& B) { return A.RecordID < B.RecordID; });
    EXPECT_EQ(ReadRows(*copy), byID);
}

TEST_F(TableRewriteTest, CopyStoresCalculatedColumnsAndLeavesHiddenOnesOut) {
    auto source = OpenCursor("Ledger");
    // A result's columns: ID, Name, Amount, Big (calculated), then Notes hidden.
    TExpressionTree big = source->ParseFilterExpression("Amount > 5");
    source->VerifyFilterExpression(big.get());
    std::vector<TCursorFieldDef> fields;
    for (std::int16_t n : {fID, fName, fAmount}) {
        TCursorFieldDef field;
        static_cast<TFieldDefinition&>(field) = source->GetFieldDef(n);
        fields.push_back(std::move(field));
    }
    TCursorFieldDef calculated;
    calculated.Name = "Big";
    calculated.FieldNumber = 5;
    calculated.FieldType = kTypeBoolean;
    calculated.Calculated = true;
    calculated.Expression = std::move(big);
    fields.push_back(std::move(calculated));
    TCursorFieldDef notes;
    static_cast<TFieldDefinition&>(notes) = source->GetFieldDef(fNotes);
    notes.Hidden = true;
    fields.push_back(std::move(notes));
    source->SetFieldDefinitions(std::move(fields));
    source->SetFieldOrigins();
    source->CopyTable("", "Result", false, false);

    auto copy = OpenCursor("Result");
    ASSERT_EQ(copy->GetFieldCount(), 4);
    EXPECT_EQ(copy->GetFieldDef(4).Name, "Big");
    EXPECT_FALSE(copy->HasCalculatedFields());
    EXPECT_EQ(copy->GetBlobFieldCount(), 0);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(copy->GetRecordBufferSize()));
    std::vector<std::uint8_t> original(static_cast<std::size_t>(source->GetRecordBufferSize()));
    copy->SetToBegin();
    source->SetToBegin();
    std::int32_t rows = 0;
    while (copy->GetNextRecord(record.data()) == 0) {
        ASSERT_EQ(source->GetNextRecord(original.data()), 0);
        bool copyNull = false;
        bool sourceNull = false;
        std::uint16_t copyValue = 9;
        std::uint16_t sourceValue = 8;
        copy->ReadFieldValue(4, record.data(), copyNull, &copyValue);
        source->ReadFieldValueByDef(source->GetFieldDefByPosition(4), original.data(), sourceNull,
                                    &sourceValue);
        EXPECT_EQ(copyNull, sourceNull);
        if (!copyNull) {
            EXPECT_EQ(copyValue, sourceValue);
        }
        EXPECT_EQ(ReadInt(*copy, fAmount, record.data()),
                  ReadInt(*source, fAmount, original.data()));
        EXPECT_EQ(TDataCursor::GetRecordID(record.data()),
                  TDataCursor::GetRecordID(original.data()));
        ++rows;
    }
    EXPECT_EQ(rows, source->GetRecordCount());
}

TEST_F(TableRewriteTest, EmptyKeepsDefinitionsAndStartsAtSlotOne) {
    {
        auto cursor = OpenExclusive("Ledger");
        TLocaleStringList stopWords;
        stopWords.Add("account");
        cursor->SetTextIndexParams(&stopWords, cursor->GetTextIndexSpaceChars(),
                                   cursor->GetTextIndexIncludeChars());
    }
    const std::set<std::string> files = FolderFiles(dir.path());
    {
        auto shared = OpenCursor("Ledger");
        try {
            shared->EmptyTable();
            ADD_FAILURE() << "a shared cursor emptied the table";
        } catch (const EVOVIDAEngineError& e) {
            EXPECT_EQ(e.ErrorCode, VOVIDA_NEEDEXCLACCESS);
        }
    }
    auto cursor = OpenExclusive("Ledger");
    cursor->EmptyTable();
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_TRUE(cursor->IsBof() && cursor->IsEof());
    cursor.reset();
    EXPECT_EQ(FolderFiles(dir.path()), files);

    cursor = OpenCursor("Ledger");
    EXPECT_EQ(cursor->GetSecondaryIndexCount(), 3);
    EXPECT_EQ(cursor->GetTextIndexStopWords().GetCount(), 1);
    EXPECT_TRUE(cursor->IsTextStopWord("ACCOUNT"));
    Post(*cursor, "Account 1", 5, std::string("first again"));
    cursor->Resync();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 1);
    EXPECT_EQ(ReadRow(*cursor, record.data()).Notes, "first again");
    EXPECT_TRUE(enginetest::TableSound(*cursor));
}

}  // namespace
