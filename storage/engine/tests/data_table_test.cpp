// The shared open table: creating and opening its files, change detection through
// the data header's counter, passwords, and the record, table and semaphore locks.
// Each test runs on disk and in the in-memory database, with two sessions of one
// process standing for two users.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/engine/tests/table_file_support.h"

namespace {

using enginetest::CodeOf;
using enginetest::MillisecondsOf;
using enginetest::ReadAmount;
using enginetest::TSessionDatabase;
using enginetest::WriteAmount;
using vovida::TDataTable;

constexpr std::uint8_t kRetries = 2;
constexpr std::uint16_t kWait = 60;

class OpenTableTest : public enginetest::FileKindTest {
  protected:
    void SetUp() override {
        enginetest::StartTestEngine(engine);
        first.emplace(NewSession());
        second.emplace(NewSession());
    }
    TSessionDatabase NewSession() {
        return TSessionDatabase(engine, InMemory() ? "Memory" : dir.path(), kRetries, kWait,
                                InMemory() ? "Memory" : "Test");
    }
    // Creates "Items" with Count records through the first session, closed.
    void MakeItems(std::int32_t Count, vovida::TTableDefinition Definition =
                                           enginetest::ItemsDefinition()) {
        TDataTable* table = first->Database->CreateTable("Items", Definition, false);
        enginetest::TTestCursor cursor(table);
        for (std::int32_t n = 1; n <= Count; ++n) enginetest::AppendItem(*table, cursor, n, n * 10);
        first->Database->CloseTable(table, false, false, false, false);
    }

    // Runs Change (a change of the index or BLOB file only) under Mine's write lock
    // and flushes: the data header is written once with it, and Theirs sees the
    // change at its next read lock.
    template <class F>
    void ExpectSeenThroughTheDataHeader(TDataTable& Mine, TDataTable& Theirs, F&& Change) {
        const std::int32_t before = Mine.GetDataChangeCount();
        vovida::TTableWriteLockGuard lock(Mine);
        Change();
        Mine.FlushBuffers(false, false, false, false, false);
        lock.Release();
        EXPECT_EQ(Mine.GetDataChangeCount(), before + 1);
        EXPECT_TRUE(Theirs.ReadLockTable());
        Theirs.ReadUnlockTable();
    }

    std::optional<TSessionDatabase> first;
    std::optional<TSessionDatabase> second;
};

TEST_P(OpenTableTest, ACreatedTableOpensInAnotherSessionWithItsRecords) {
    MakeItems(3);
    EXPECT_EQ(first->Database->FindOpenTable("Items"), nullptr) << "freed at its last close";
    TDataTable& items = second->Open("items.DAT");
    EXPECT_EQ(items.GetTableName(), "items");
    EXPECT_FALSE(items.IsExclusive());
    EXPECT_FALSE(items.IsIndexMissing());
    ASSERT_NE(items.GetLocks(), nullptr);
    EXPECT_EQ(items.GetRecordCount(), 3);
    EXPECT_EQ(ReadAmount(items, second->Cursor, 3), 30);
    EXPECT_EQ(items.GetIndexDef(vovida::kTextIndexSlot)->Name, "Sys Text");
    EXPECT_TRUE(items.HasDefaultPrimaryIndex());
}

TEST_P(OpenTableTest, TheJournalIsNamedAsTheDiskSpellsTheDataFile) {
    // Pins that a table opened by another case of its name journals beside its data
    // file under the disk's spelling, where a recovery of either spelling looks.
    if (InMemory()) return;  // in-memory tables keep no journal
    MakeItems(1);
    for (const char* name : {"Items", "ITEMS", "items.dat"}) {
        TDataTable& items = second->Open(name);
        EXPECT_EQ(items.GetJournalPath(), dir.file("Items.jnl")) << name;
        second->Database->CloseTable(&items, false, false, false, false);
    }
}

TEST_P(OpenTableTest, AnotherSessionsChangeIsSeenThroughTheDataHeadersCounter) {
    MakeItems(2);
    TDataTable& mine = first->Open();
    TDataTable& theirs = second->Open();
    EXPECT_EQ(ReadAmount(theirs, second->Cursor, 1), 10);
    EXPECT_FALSE(theirs.RefreshIfChanged()) << "nothing changed";
    EXPECT_EQ(theirs.GetDataFile().GetBufferCount(), 1);

    WriteAmount(mine, first->Cursor, 1, 11);
    EXPECT_TRUE(theirs.RefreshIfChanged());
    EXPECT_EQ(theirs.GetDataFile().GetBufferCount(), 0);
    EXPECT_EQ(ReadAmount(theirs, second->Cursor, 1), 11);

    // A write of the index file alone moves the data header's counter too.
    const std::int32_t pages = theirs.GetIndexPageCount();
    ExpectSeenThroughTheDataHeader(mine, theirs, [&] {
        vovida::TPage* page = nullptr;
        ASSERT_TRUE(mine.GetIndexPage(&first->Cursor, 0, mine.GetIndexPageCount() + 1, page));
        page->SetPageType(vovida::kPageRootLeaf);
        mine.ReleaseIndexPage(page);
    });
    EXPECT_EQ(theirs.GetIndexPageCount(), pages + 1);
}

TEST_P(OpenTableTest, AWriteOfTheBlobFileAloneMovesTheDataHeadersCounter) {
    vovida::TTableDefinition definition = enginetest::ItemsDefinition();
    vovida::TFieldDefinition notes;
    notes.Name = "Notes";
    notes.FieldType = vovida::kTypeBlob;
    notes.Subtype = vovida::kSubtypeMemo;
    vovida::SetFieldPhysicalSize(notes);
    notes.FieldNumber = 3;
    notes.NullFlagOffset = enginetest::kAmountAt + 5;
    definition.Fields.push_back(notes);
    MakeItems(1, definition);
    TDataTable& mine = first->Open();
    TDataTable& theirs = second->Open();
    ASSERT_TRUE(mine.GetBlobFile().Opened);
    EXPECT_EQ(theirs.GetBlobBlockCount(), 0);

    ExpectSeenThroughTheDataHeader(mine, theirs, [&] {
        vovida::TBlock* block = nullptr;
        ASSERT_TRUE(mine.GetBlobBlock(&first->Cursor, 1, vovida::kReadDirectionNone, block));
        const std::uint8_t text[] = "a note";
        block->WriteData(0, sizeof text, text);
        mine.ReleaseBlobBlock(block);
    });
    EXPECT_EQ(theirs.GetBlobBlockCount(), 1);
}

TEST_P(OpenTableTest, AMissingIndexFileIsMadeAnewAtOpen) {
    MakeItems(2);
    ASSERT_EQ(engine.DeleteFile(Name("Items.idx"), InMemory()), 0);
    TDataTable& items = first->Open();
    EXPECT_TRUE(items.IsIndexMissing());
    EXPECT_EQ(ReadAmount(items, first->Cursor, 2), 20);
    // The keys go back in, as a cursor's open rebuilds them.
    vovida::TTableWriteLockGuard lock(items);
    for (std::int32_t slot = 1; slot <= 2; ++slot)
        enginetest::AddDefaultPrimaryKey(items, first->Cursor, slot, slot);
    items.FlushBuffers(false, false, false, false, true);
    lock.Release();
    first->Database->CloseTable(&items, false, false, false, false);
    // The new file is sound: the next open checks it.
    TDataTable& again = first->Open();
    EXPECT_FALSE(again.IsIndexMissing());
    EXPECT_TRUE(again.HasDefaultPrimaryIndex());
}

TEST_P(OpenTableTest, AnIndexBackupGivesTheIndexFileBackUnlessTheRebuildSucceeded) {
    MakeItems(2);
    TDataTable& items =
        *first->Database->OpenTable("Items", {}, true, false, false, false, false, true);
    auto addPage = [&] {
        vovida::TPage* page = nullptr;
        ASSERT_TRUE(items.GetIndexPage(nullptr, 0, items.GetIndexPageCount() + 1, page));
        page->SetPageType(vovida::kPageRootLeaf);
        items.ReleaseIndexPage(page);
        items.FlushBuffers(false, false, false, false, false);
    };
    const std::int32_t pages = items.GetIndexPageCount();
    items.BackupIndexFile("");
    EXPECT_TRUE(engine.FileExists(Name("Items.ibk"), InMemory()));
    addPage();
    ASSERT_EQ(items.GetIndexPageCount(), pages + 1);
    items.EndIndexBackup("", false, true);
    EXPECT_EQ(items.GetIndexPageCount(), pages) << "given back";
    EXPECT_FALSE(engine.FileExists(Name("Items.ibk"), InMemory()));

    items.BackupIndexFile("");
    addPage();
    items.EndIndexBackup("", true, false);
    EXPECT_EQ(items.GetIndexPageCount(), pages + 1) << "kept";
    EXPECT_TRUE(engine.FileExists(Name("Items.ibk"), InMemory()));

    items.EmptyTable();
    EXPECT_EQ(items.GetRecordCount(), 0);
    EXPECT_EQ(items.GetPhysicalRecordCount(), 0);
    EXPECT_EQ(items.GetIndexPageCount(), 0);
    EXPECT_EQ(items.GetDataFileSize(), 512 + 2 * 768);
}

TEST_P(OpenTableTest, AFailedCreateRemovesOnlyTheFilesItMade) {
    vovida::TTableDefinition bad = enginetest::ItemsDefinition();
    bad.IndexPageSize = 1000;
    EXPECT_EQ(CodeOf([&] { first->Database->CreateTable("Items", bad, false); }), 9487);
    EXPECT_FALSE(engine.FileExists(Name("Items.dat"), InMemory()));
    EXPECT_FALSE(engine.FileExists(Name("Items.idx"), InMemory()));
    EXPECT_TRUE(first->Database->GetOpenTables().empty());

    // A create over a table another session has open fails and harms nothing.
    MakeItems(1);
    TDataTable& theirs = second->Open();
    EXPECT_EQ(CodeOf([&] {
                  first->Database->CreateTable("Items", enginetest::ItemsDefinition(), false);
              }),
              11013);
    EXPECT_EQ(ReadAmount(theirs, second->Cursor, 1), 10);
}

TEST_P(OpenTableTest, ARecordCountThatDisagreesWithThePrimaryKeysFailsTheHeaderCheck) {
    // Pins the fault that an open with header checks took a data header whose record
    // count disagrees with the keys of the primary index.
    const struct {
        const char* What;
        bool Encrypted;
        std::int32_t Records;  // appended with their keys
        std::int32_t Count;    // then stored as the header's record count
        std::uint16_t Code;    // of an open with header checks
    } cases[] = {
        {"a count that agrees", false, 3, 3, 0},
        {"an encrypted table's count that agrees", true, 3, 3, 0},
        {"a count one above the keys", false, 3, 4, vovida::VOVIDA_HEADERCORRUPT},
        {"a count one below the keys", false, 3, 2, vovida::VOVIDA_HEADERCORRUPT},
        {"an encrypted table's count one below", true, 3, 2, vovida::VOVIDA_HEADERCORRUPT},
        {"records counted in a table with no keys", false, 0, 1, vovida::VOVIDA_HEADERCORRUPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        vovida::TTableDefinition definition = enginetest::ItemsDefinition();
        definition.Encrypted = c.Encrypted;
        definition.Password = "Ledger#1";
        MakeItems(c.Records, definition);
        PatchFile("Items.dat", 41, enginetest::LE32(static_cast<std::uint32_t>(c.Count)));
        auto open = [&](bool CheckHeaders) {
            return first->Database->OpenTable("Items", {}, CheckHeaders, false, false, false, false,
                                              false);
        };
        EXPECT_EQ(
            CodeOf([&] { first->Database->CloseTable(open(true), false, false, false, false); }),
            c.Code);
        // A later repair mends such a table: opens without header checks still work.
        TDataTable* unchecked = open(false);
        EXPECT_EQ(unchecked->GetRecordCount(), c.Count);
        first->Database->CloseTable(unchecked, false, false, false, false);
        first->Database->DeleteTable("Items");
    }
}

TEST_P(OpenTableTest, AnEncryptedTableOpensOnlyWithItsPassword) {
    vovida::TTableDefinition definition = enginetest::ItemsDefinition();
    definition.Encrypted = true;
    definition.Password = "Ledger#1";
    MakeItems(2, definition);
    EXPECT_TRUE(first->Session->PasswordExists("Ledger#1"));

    EXPECT_EQ(CodeOf([&] { second->Open(); }), 10498);
    EXPECT_TRUE(second->Database->GetOpenTables().empty());
    int asked = 0;
    second->Session->SetPasswordHandler([&](vovida::TDataSession& Session) {
        Session.AddPassword(++asked == 1 ? "wrong" : "Ledger#1");
        return true;
    });
    TDataTable& items = second->Open();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(items.IsEncrypted());
    EXPECT_EQ(items.GetPassword(), "Ledger#1");
    EXPECT_EQ(ReadAmount(items, second->Cursor, 2), 20);
}

TEST_P(OpenTableTest, RecordLocksOfOneTableObjectAndOfAnotherSession) {
    MakeItems(3);
    TDataTable& mine = first->Open();
    TDataTable& theirs = second->Open();
    EXPECT_EQ(CodeOf([&] { mine.LockRecord(0); }), 10258);
    EXPECT_EQ(CodeOf([&] { mine.UnlockRecord(1); }), 10242);
    enginetest::HoldRecord(mine, 1);
    // Twice through this table object (two cursors of one session): at once.
    std::uint16_t code = 0;
    EXPECT_LT(MillisecondsOf([&] { code = CodeOf([&] { mine.LockRecord(1); }); }), kWait);
    EXPECT_EQ(code, 10258);
    // Through another session: after the retries.
    EXPECT_GE(MillisecondsOf([&] { code = CodeOf([&] { theirs.LockRecord(1); }); }),
              kRetries * kWait);
    EXPECT_EQ(code, 10258);
    // A table lock while a record is locked fails at once.
    EXPECT_LT(MillisecondsOf([&] { code = CodeOf([&] { mine.LockTable(); }); }), kWait);
    EXPECT_EQ(code, 10241);
    mine.UnlockRecord(1);
    EXPECT_FALSE(mine.IsRecordLocked(1));
    // Records far beyond the bitmaps' first room.
    enginetest::HoldRecord(mine, 100000);
    EXPECT_TRUE(mine.IsRecordLocked(100000));
    EXPECT_EQ(CodeOf([&] { theirs.LockRecord(100000); }), 10258);
    mine.UnlockAllRecords(false);
    EXPECT_FALSE(mine.IsRecordLocked(100000));
}

TEST_P(OpenTableTest, ATableLockCoversEveryRecord) {
    MakeItems(2);
    TDataTable& mine = first->Open();
    TDataTable& theirs = second->Open();
    mine.LockTable();
    EXPECT_TRUE(mine.IsTableLocked());
    EXPECT_FALSE(mine.LockRecord(2)) << "covered: nothing to do";
    EXPECT_FALSE(mine.IsRecordLocked(2));
    EXPECT_EQ(CodeOf([&] { mine.LockTable(); }), 10241);
    EXPECT_EQ(CodeOf([&] { theirs.LockRecord(2); }), 10258);
    EXPECT_EQ(CodeOf([&] { theirs.LockTable(); }), 10241);
    mine.UnlockTable();
    EXPECT_EQ(CodeOf([&] { mine.UnlockTable(); }), 10242);
    EXPECT_TRUE(enginetest::RecordIsFree(theirs, 2));
}

TEST_P(OpenTableTest, SemaphoresAreNumberedFrom1To1024) {
    MakeItems(0);
    TDataTable& mine = first->Open();
    TDataTable& theirs = second->Open();
    EXPECT_FALSE(mine.LockSemaphore(0));
    EXPECT_FALSE(mine.LockSemaphore(1025));
    EXPECT_FALSE(mine.UnlockSemaphore(1025));
    EXPECT_TRUE(mine.LockSemaphore(1024));
    EXPECT_TRUE(mine.IsSemaphoreLocked(1024));
    EXPECT_FALSE(theirs.LockSemaphore(1024));
    EXPECT_FALSE(theirs.UnlockSemaphore(1024)) << "not theirs";
    EXPECT_TRUE(mine.LockSemaphore(3));
    mine.UnlockAllSemaphores();
    EXPECT_FALSE(mine.IsSemaphoreLocked(1024));
    EXPECT_TRUE(theirs.LockSemaphore(1024));
}

TEST_P(OpenTableTest, ClosingATableReleasesItsLocksThoughTheFilesStayOpen) {
    MakeItems(2);
    TDataTable& mine = first->Open();
    TDataTable& theirs = second->Open();
    mine.LockRecord(1);  // with the read lock left held
    mine.LockSemaphore(5);
    first->Database->CloseTable(&mine, false, false, false, false);
    enginetest::HoldRecord(theirs, 1);
    EXPECT_TRUE(theirs.LockSemaphore(5));
    WriteAmount(theirs, second->Cursor, 2, 5);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenTableTest, ::testing::Values(false, true),
                         enginetest::FileKindName);

}  // namespace
