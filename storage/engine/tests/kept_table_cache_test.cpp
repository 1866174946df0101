// A closed table's cached buffers kept for its next open in the same process: kept
// while the files are provably unchanged, dropped whenever another process (or
// this one) changed, replaced or made the files anew meanwhile.
//
// The two-process tests fork before any engine exists in the test process (each
// child makes its own); children report the first check that failed by their exit
// code, 0 when every check passed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/kept_table_files.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using enginetest::ReadAmount;
using enginetest::TSessionDatabase;
using enginetest::TStartedEngine;
using enginetest::WriteAmount;
using testsupport::Channel;
using testsupport::ChildProcess;
using testsupport::TempDir;

class KeptTableCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { enginetest::CreateItems(dir.path(), 3); }
    TempDir dir;
};

TEST_F(KeptTableCacheTest, AReopenedUnchangedTableKeepsItsCachedBuffers) {
    TStartedEngine started;
    TSessionDatabase db(started.Engine, dir.path());
    vovida::TDataTable* items = &db.Open();
    for (std::int32_t slot = 1; slot <= 3; ++slot)
        ASSERT_EQ(ReadAmount(*items, db.Cursor, slot), slot * 10);
    const std::int32_t pages = items->GetIndexFile().GetBufferCount();
    db.Close();
    EXPECT_EQ(started.Engine.GetKeptTables().GetCount(), 1u);

    items = &db.Open();
    EXPECT_EQ(started.Engine.GetKeptTables().GetCount(), 0u) << "taken back by the open";
    EXPECT_EQ(items->GetDataFile().GetBufferCount(), 3);
    EXPECT_EQ(items->GetIndexFile().GetBufferCount(), pages);
    for (std::int32_t slot = 1; slot <= 3; ++slot)
        EXPECT_NE(items->GetDataFile().FindCachedBuffer(slot), nullptr) << "slot " << slot;
    // A change of this process, then a close and an open: the change is what is kept.
    WriteAmount(*items, db.Cursor, 2, 222);
    db.Close();
    items = &db.Open();
    EXPECT_NE(items->GetDataFile().FindCachedBuffer(2), nullptr);
    EXPECT_EQ(ReadAmount(*items, db.Cursor, 2), 222);
}

// Pins stale reads after this process deleted a table and made it anew under the
// same name: the new file may even get the old file's number.
TEST_F(KeptTableCacheTest, ATableMadeAnewByThisProcessStartsWithAnEmptyCache) {
    TStartedEngine started;
    TSessionDatabase db(started.Engine, dir.path());
    vovida::TDataTable* items = &db.Open();
    ASSERT_EQ(ReadAmount(*items, db.Cursor, 1), 10);
    db.Close();
    ASSERT_EQ(started.Engine.GetKeptTables().GetCount(), 1u);
    db.Database->DeleteTable("Items");
    EXPECT_EQ(started.Engine.GetKeptTables().GetCount(), 0u);
    vovida::TDataTable* made = db.Database->CreateTable("Items", enginetest::ItemsDefinition(), false);
    db.Database->CloseTable(made, false, false, false, false);
    items = &db.Open();
    EXPECT_EQ(items->GetDataFile().GetBufferCount(), 0);
    EXPECT_EQ(items->GetRecordCount(), 0);
}

TEST_F(KeptTableCacheTest, TheKeptBuffersStayWithinTheirBudget) {
    enginetest::CreateItems(dir.path(), 90, "Big");
    TStartedEngine started;
    TSessionDatabase db(started.Engine, dir.path());
    vovida::TDataTable* big = &db.Open("Big");
    for (std::int32_t slot = 1; slot <= 90; ++slot) ASSERT_EQ(ReadAmount(*big, db.Cursor, slot), slot * 10);
    ASSERT_EQ(big->GetDataFile().GetBufferCount(), 90);
    // Smaller limits by the close: the budget is one table's cache limits.
    started.Engine.MaxKeptTableCacheSize = 0;
    started.Engine.MaxTableDataBufferSize = 1024;
    started.Engine.MaxTableIndexBufferSize = 2048;
    started.Engine.MaxTableBlobBufferSize = 1024;
    const std::int64_t budget = 4096;
    db.Close();
    EXPECT_LE(started.Engine.GetKeptTables().GetBytes(), budget);
    EXPECT_EQ(started.Engine.GetKeptTables().GetCount(), 1u);
    big = &db.Open("Big");
    // The most recent records stayed.
    const std::int32_t kept = big->GetDataFile().GetBufferCount();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 90);
    EXPECT_NE(big->GetDataFile().FindCachedBuffer(90), nullptr);
    EXPECT_EQ(big->GetDataFile().FindCachedBuffer(1), nullptr);
    EXPECT_EQ(ReadAmount(*big, db.Cursor, 1), 10);
}

// The header check of an open with a kept cache measures the data file as it is
// now: bytes another writer added since the close (part of a record, or a whole
// record the header does not count) make the header damaged.
TEST_F(KeptTableCacheTest, AnOpenChecksTheHeaderAgainstTheFileAsItIsNow) {
    struct TCase {
        const char* What;
        bool WholeRecord;
    };
    for (const TCase& c : {TCase{"part of a record", false}, TCase{"a record the header does not count", true}}) {
        SCOPED_TRACE(c.What);
        for (const char* name : {"Items.dat", "Items.idx"})
            std::filesystem::remove(std::filesystem::path(dir.path()) / name);
        enginetest::CreateItems(dir.path(), 3);
        TStartedEngine started;
        TSessionDatabase db(started.Engine, dir.path());
        vovida::TDataTable* items = &db.Open();
        ASSERT_EQ(ReadAmount(*items, db.Cursor, 1), 10);
        const std::int32_t size = items->GetDataFile().GetElementSize();
        db.Close();
        ASSERT_EQ(started.Engine.GetKeptTables().GetCount(), 1u);
        {
            std::ofstream data(std::filesystem::path(dir.path()) / "Items.dat", std::ios::binary | std::ios::app);
            const std::string bytes(static_cast<std::size_t>(c.WholeRecord ? size : size / 2), '\0');
            data.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        EXPECT_EQ(enginetest::CodeOf([&] { db.Open(); }), vovida::VOVIDA_HEADERCORRUPT);
    }
}

TEST(KeptTableFilesTest, TheLeastRecentlyKeptTablesGoFirstAndANameIsKeptOnce) {
    vovida::TKeptTableFiles store;
    auto table = [](const std::string& Name, std::int64_t Bytes) {
        auto kept = std::make_unique<vovida::TKeptTable>();
        kept->Files[0].Kept = true;
        kept->Files[0].Name = Name;
        kept->Files[1].Kept = true;
        kept->Files[1].Name = Name + ".idx";
        kept->Bytes = Bytes;
        return kept;
    };
    store.Keep(table("/d/A.dat", 100), 250);
    store.Keep(table("/d/B.dat", 100), 250);
    store.Keep(table("/d/a.dat", 50), 250);  // the registry's names: blanks and case aside
    EXPECT_EQ(store.GetCount(), 2u);
    EXPECT_EQ(store.GetBytes(), 150);
    store.Keep(table("/d/C.dat", 150), 250);
    EXPECT_EQ(store.Take("/d/B.dat"), nullptr) << "the least recently kept went";
    EXPECT_NE(store.Take("/d/A.dat"), nullptr);
    EXPECT_EQ(store.GetBytes(), 150);
    store.Forget("/d/C.dat.idx");
    EXPECT_EQ(store.GetCount(), 0u);
    EXPECT_EQ(store.GetBytes(), 0);
}

// The byte offset of Slot's Amount in the data file of "Items" and the record
// size, as a table of that layout has them.
struct TRecordPlace {
    std::int64_t FirstElement = 0;
    std::int32_t ElementSize = 0;
    std::int64_t AmountOffset(std::int32_t Slot) const {
        return FirstElement + std::int64_t{Slot - 1} * ElementSize + enginetest::kAmountAt + 1;
    }
};

// Writes Bytes at Offset of a copy of the file Name without any header change and
// moves the copy into the file's place: what a rewrite that moves a new file into
// place does, at its most alike (same size, same header bytes).
void ReplaceWithPatchedCopy(const std::string& Folder, const char* Name, std::int64_t Offset,
                            const std::vector<std::uint8_t>& Bytes) {
    const std::filesystem::path file = std::filesystem::path(Folder) / Name;
    const std::filesystem::path copy = std::filesystem::path(Folder) / "Items.new";
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    {
        std::fstream patched(copy, std::ios::in | std::ios::out | std::ios::binary);
        patched.seekp(Offset);
        patched.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }
    std::filesystem::rename(copy, file);
}

// Pins stale definitions: an open whose files show the header they were kept with
// takes the definitions it read before, so files made anew under that very header
// with other names must be read again.
TEST_F(KeptTableCacheTest, FilesMadeAnewUnderTheSameHeaderBringTheirOwnDefinitions) {
    TStartedEngine started;
    TSessionDatabase db(started.Engine, dir.path());
    auto names = [](vovida::TDataTable& Items) {
        return Items.GetDataFile().GetFieldDefs().at(1).Name + "/" +
               Items.GetIndexFile().GetIndexDef(vovida::kTextIndexSlot)->Name;
    };
    vovida::TDataTable* items = &db.Open();
    ASSERT_EQ(ReadAmount(*items, db.Cursor, 1), 10);
    ASSERT_EQ(names(*items), "Amount/Sys Text");
    db.Close();
    items = &db.Open();
    EXPECT_NE(items->GetDataFile().FindCachedBuffer(1), nullptr) << "nothing changed: the cache came back";
    EXPECT_EQ(names(*items), "Amount/Sys Text");
    db.Close();

    // The second field's name in the data file, the text index's (in capitals) in
    // the index file.
    const std::vector<std::uint8_t> total{5, 'T', 'o', 't', 'a', 'l'};
    ReplaceWithPatchedCopy(dir.path(), "Items.dat", vovida::kTableHeaderSize + vovida::kFieldDefinitionSize + 2,
                           total);
    ReplaceWithPatchedCopy(dir.path(), "Items.idx",
                           vovida::kTableHeaderSize + vovida::kTextIndexSlot * vovida::kIndexDefinitionSize + 1,
                           {'S', 'Y', 'S', ' ', 'T', 'E', 'X', 'T'});
    items = &db.Open();
    EXPECT_EQ(items->GetDataFile().FindCachedBuffer(1), nullptr);
    EXPECT_EQ(names(*items), "Total/SYS TEXT");
    EXPECT_EQ(ReadAmount(*items, db.Cursor, 1), 10);
}

// Pins stale reads across processes: another process changes the table (in place,
// keeping the file's size; by moving a new file into place with the same header;
// by making the table anew; by a rewrite) between this process's close and its
// next open.
TEST_F(KeptTableCacheTest, AChangeOfAnotherProcessBetweenCloseAndOpenIsSeen) {
    Channel closed, changed;
    ChildProcess reader([&] {
        TStartedEngine started;
        TSessionDatabase db(started.Engine, dir.path());
        vovida::TDataTable* items = &db.Open();
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 1) == 10, 1);
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 2) == 20, 2);
        db.Close();
        // Nothing changed: the cache comes back.
        items = &db.Open();
        CHILD_CHECK(items->GetDataFile().FindCachedBuffer(1) != nullptr, 3);
        db.Close();
        CHILD_CHECK(started.Engine.GetKeptTables().GetCount() == 1, 4);

        closed.Post();  // the other process changes amount 1 in place
        CHILD_CHECK(changed.Wait() > 0, 5);
        items = &db.Open();
        CHILD_CHECK(items->GetDataFile().FindCachedBuffer(1) == nullptr, 6);
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 1) == 111, 7);
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 2) == 20, 8);
        db.Close();

        closed.Post();  // a new file with the same header moves into place
        CHILD_CHECK(changed.Wait() > 0, 9);
        items = &db.Open();
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 2) == 999, 10);
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 1) == 111, 11);
        db.Close();

        closed.Post();  // the table is made anew with other amounts
        CHILD_CHECK(changed.Wait() > 0, 12);
        items = &db.Open();
        CHILD_CHECK(items->GetRecordCount() == 2, 13);
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 1) == 10, 14);
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 2) == 20, 15);
        db.Close();

        closed.Post();  // the other process deletes ID 1 and rewrites the table
        CHILD_CHECK(changed.Wait() > 0, 16);
        items = &db.Open();
        CHILD_CHECK(items->GetRecordCount() == 1, 17);
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 1) == 20, 18);
        db.Close();
        return 0;
    });
    ChildProcess changer([&] {
        TRecordPlace place;
        {
            TStartedEngine started;
            TSessionDatabase db(started.Engine, dir.path());
            vovida::TDataTable& items = db.Open();
            place.FirstElement = items.GetDataFile().GetFirstElementOffset();
            place.ElementSize = items.GetDataFile().GetElementSize();

            CHILD_CHECK(closed.Wait() > 0, 1);
            const auto size = std::filesystem::file_size(std::filesystem::path(dir.path()) / "Items.dat");
            WriteAmount(items, db.Cursor, 1, 111);
            CHILD_CHECK(std::filesystem::file_size(std::filesystem::path(dir.path()) / "Items.dat") == size, 2);
            db.Close();
        }
        changed.Post();

        CHILD_CHECK(closed.Wait() > 0, 3);
        std::vector<std::uint8_t> amount(4);
        vovida::PutLE32(amount.data(), 999);
        ReplaceWithPatchedCopy(dir.path(), "Items.dat", place.AmountOffset(2), amount);
        changed.Post();

        CHILD_CHECK(closed.Wait() > 0, 4);
        for (const char* name : {"Items.dat", "Items.idx"})
            std::filesystem::remove(std::filesystem::path(dir.path()) / name);
        enginetest::CreateItems(dir.path(), 2);
        changed.Post();

        CHILD_CHECK(closed.Wait() > 0, 5);
        {
            enginetest::TProcessCursor process(dir.path(), "Items");
            vovida::TDataCursor& cursor = process.Cursor;
            cursor.Exclusive = true;
            cursor.OpenCursor();
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.GetRecordBufferSize()));
            cursor.SetToBegin();
            CHILD_CHECK(cursor.GetNextRecord(record.data()) == 0, 6);
            cursor.DeleteRecord(record.data(), false);
            cursor.CloseCursor(false);
            CHILD_CHECK(cursor.OptimizeTable("", true, false) >= 0, 7);
        }
        changed.Post();
        return 0;
    });
    EXPECT_EQ(reader.Join(), 0);
    EXPECT_EQ(changer.Join(), 0);
}

// Pins stale reads after an open that took the caches back: the close after it
// keeps what that open's check found, and a change another process made while the
// table was open, unseen by this one, must still be seen by the next open.
TEST_F(KeptTableCacheTest, AChangeOfAnotherProcessWhileTheTableIsOpenIsSeenAfterItsClose) {
    Channel opened, changed;
    ChildProcess reader([&] {
        TStartedEngine started;
        TSessionDatabase db(started.Engine, dir.path());
        vovida::TDataTable* items = &db.Open();
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 1) == 10, 1);
        db.Close();
        items = &db.Open();
        CHILD_CHECK(items->GetDataFile().FindCachedBuffer(1) != nullptr, 2);
        opened.Post();  // the other process changes amount 1 in place
        CHILD_CHECK(changed.Wait() > 0, 3);
        db.Close();
        items = &db.Open();
        CHILD_CHECK(items->GetDataFile().FindCachedBuffer(1) == nullptr, 4);
        CHILD_CHECK(ReadAmount(*items, db.Cursor, 1) == 111, 5);
        db.Close();
        return 0;
    });
    ChildProcess changer([&] {
        CHILD_CHECK(opened.Wait() > 0, 1);
        {
            TStartedEngine started;
            TSessionDatabase db(started.Engine, dir.path());
            vovida::TDataTable& items = db.Open();
            WriteAmount(items, db.Cursor, 1, 111);
            db.Close();
        }
        changed.Post();
        return 0;
    });
    EXPECT_EQ(reader.Join(), 0);
    EXPECT_EQ(changer.Join(), 0);
}

}  // namespace
