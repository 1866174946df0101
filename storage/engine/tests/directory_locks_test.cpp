// The lock file of a database folder: its contents, its numbering of tables, the
// byte ranges of every lock, and the locking-off path of folders that can't be
// written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/os_layer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using enginetest::CodeOf;
using testsupport::ChildProcess;
using testsupport::TempDir;
using vovida::TDataDirectory;
using vovida::TDataTableLocks;
using Bytes = std::vector<std::uint8_t>;

// A lock file image: counter, list length, names.
Bytes ListImage(std::int32_t Counter, const std::vector<std::string>& Names) {
    // The first 8 bytes are the counter and the length field, both little-endian; each name
    // follows as one length byte and its characters.
    Bytes image(8);
    vovida::PutLE32(image.data(), static_cast<std::uint32_t>(Counter));
    // The length starts at 4 because it counts its own field but not the counter. For {"Items"} it
    // is 4 + 1 + 5 = 10 in a file of 14 bytes.
    std::uint32_t length = 4;
    for (const std::string& name : Names) {
        image.push_back(static_cast<std::uint8_t>(name.size()));
        image.insert(image.end(), name.begin(), name.end());
        length += 1 + static_cast<std::uint32_t>(name.size());
    }
    vovida::PutLE32(image.data() + 4, length);
    return image;
}

// A lock file test on disk and in memory: a session and the test's folder.
class LockFileTest : public enginetest::FileKindTest {
  protected:
    void SetUp() override {
        enginetest::StartTestEngine(engine);
        session = engine.CreateSession();
    }
    // The folder of the test's database.
    std::string Folder() const { return InMemory() ? "Memory" : dir.path(); }
    // Without an argument the folder opens in the fixture's own session. Passing another session
    // gives a second directory object over the same lock file, which is how the tests play two
    // users.
    TDataDirectory* OpenFolder(vovida::TDataSession* Session = nullptr) {
        return (Session ? Session : session)
            ->OpenDatabase(InMemory() ? "Memory" : "Test", Folder(), false, false, false);
    }
    // Makes an (empty) file in the folder.
    void Touch(const std::string& File) { Handle(File)->CreateFile(); }
    // Empty contents leave a file of zero bytes, without even the 8-byte header.
    void WriteFile(const std::string& File, const Bytes& Contents) {
        auto f = Handle(File);
        f->CreateFile();
        if (!Contents.empty()) f->Write(Contents.data(), static_cast<std::int32_t>(Contents.size()));
    }

    vovida::TDataSession* session = nullptr;
};

TEST_P(LockFileTest, ANewFolderIsNumberedAndNamesAreOnlyAppended) {
    Touch("Items.dat");
    Touch("notes.txt");
    TDataDirectory* database = OpenFolder();
    EXPECT_FALSE(database->IsReadOnly());
    // Opening the folder writes the list itself: the table file gets number 1, notes.txt gets no
    // entry, and the counter stands at 1.
    EXPECT_EQ(FileBytes("vovida.lck"), ListImage(1, {"Items"}));

    vovida::TDataDirectoryLocks& locks = *database->GetLocks();
    // Asking for an unknown name appends it to the file at once and raises the counter from 1 to
    // 2.
    TDataTableLocks* journal = locks.GetTableLocks("Journal");
    EXPECT_EQ(journal->GetTableNumber(), 2);
    EXPECT_EQ(FileBytes("vovida.lck"), ListImage(2, {"Items", "Journal"}));
    // Names in another case are the same table; the file does not change.
    EXPECT_EQ(locks.GetTableLocks("ITEMS")->GetTableNumber(), 1);
    // The same entry object comes back, not just an equal number, so its lock flags are shared by
    // whoever asks for the table.
    EXPECT_EQ(locks.GetTableLocks("journal"), journal);
    EXPECT_EQ(FileBytes("vovida.lck"), ListImage(2, {"Items", "Journal"}));

    // Another session's appends reach this one's list at its next look; a deleted
    // table keeps its number.
    vovida::TDataSession* other = engine.CreateSession();
    TDataDirectory* theirs = OpenFolder(other);
    // The second session has read Items and Journal from the file, so its new name becomes number
    // 3.
    EXPECT_EQ(theirs->GetLocks()->GetTableLocks("Ledger")->GetTableNumber(), 3);
    engine.DeleteFile(Name("Items.dat"), InMemory());
    // This session has not seen Ledger yet. It must take in the longer list before it appends, or
    // Zeta would also be given number 3.
    EXPECT_EQ(locks.GetTableLocks("Zeta")->GetTableNumber(), 4);
    // FindTable gives the zero-based position in the list, one less than the table number: Ledger
    // is number 3 at index 2.
    EXPECT_EQ(locks.FindTable("ledger"), 2);
    // A name known already keeps its number in both, whoever appended it.
    EXPECT_EQ(locks.GetTableLocks("Ledger")->GetTableNumber(), 3);
    EXPECT_EQ(theirs->GetLocks()->GetTableLocks("JOURNAL")->GetTableNumber(), 2);
    EXPECT_EQ(theirs->GetLocks()->GetTableLocks("zeta")->GetTableNumber(), 4);
    // The counter went from 1 to 4 by the three appends alone; looking up known names did not move
    // it.
    EXPECT_EQ(FileBytes("vovida.lck"), ListImage(4, {"Items", "Journal", "Ledger", "Zeta"}));
}

TEST_P(LockFileTest, TheFileHolds4096Names) {
    std::vector<std::string> names;
    // One name short of the limit, so that exactly one more append fits.
    for (int n = 1; n <= 4095; ++n) names.push_back("T" + std::to_string(n));
    WriteFile("vovida.lck", ListImage(7, names));
    TDataDirectory* database = OpenFolder();
    vovida::TDataDirectoryLocks& locks = *database->GetLocks();
    EXPECT_EQ(locks.GetEntries().size(), 4095u);
    EXPECT_EQ(locks.GetTableLocks("Last")->GetTableNumber(), 4096);
    // CodeOf gives the number of the error the call raises. A full list refuses a new name with an
    // error, and the lookup after it shows that known names still work.
    EXPECT_EQ(CodeOf([&] { locks.GetTableLocks("OneTooMany"); }), 9480);
    EXPECT_EQ(locks.GetTableLocks("t17")->GetTableNumber(), 17);
    // The counter starts at 7 in the prepared file and only the append of Last raises it; the
    // refused name leaves it at 8.
    EXPECT_EQ(locks.GetChangeCount(), 8);
}

TEST_P(LockFileTest, AReadLockIsNotTakenOverTheTablesOwnWriteOrTransactionLock) {
    TDataTableLocks& entry = *OpenFolder()->GetLocks()->GetTableLocks("Items");
    // With true the call takes the transaction byte as well as the table's slot, and
    // WriteUnlock(true) gives both back.
    ASSERT_TRUE(entry.WriteLock(true));
    EXPECT_FALSE(entry.ReadLock());
    EXPECT_FALSE(entry.WriteLock(true)) << "held already";
    entry.WriteUnlock(true);
    EXPECT_EQ(entry.GetFlags(), 0);
    ASSERT_TRUE(entry.TransLock());
    EXPECT_FALSE(entry.TransLock());
    EXPECT_FALSE(entry.ReadLock());
    // The result tells whether this call took the transaction byte, not whether the slot was
    // locked. The slot is held here in spite of the false, so it has to be unlocked.
    EXPECT_FALSE(entry.WriteLock(false)) << "the transaction byte was not taken by this call";
    // False releases the slot alone and leaves the transaction lock to the TransUnlock that
    // follows.
    entry.WriteUnlock(false);
    entry.TransUnlock();
    EXPECT_TRUE(entry.ReadLock());
    // A write lock gives up the entry's own read byte, which its slot covers.
    EXPECT_TRUE(entry.WriteLock(true));
    EXPECT_EQ(entry.GetFlags(), vovida::kTableWriteLocked | vovida::kTableTransLocked);
    entry.WriteUnlock(true);
}

TEST_P(LockFileTest, AWriteLockThatCantHaveTheSlotGivesBackItsTransactionByte) {
    TDataTableLocks& mine = *OpenFolder()->GetLocks()->GetTableLocks("Items");
    TDataTableLocks& theirs = *OpenFolder(engine.CreateSession())->GetLocks()->GetTableLocks("Items");
    ASSERT_TRUE(theirs.ReadLock());
    // A lock held by another session ends in an error, whereas one held by the entry itself only
    // gives false, as in the test above. The transaction byte is taken before the slot is refused,
    // so it must be undone.
    EXPECT_EQ(CodeOf([&] { mine.WriteLock(true); }), 10227);
    EXPECT_EQ(mine.GetFlags(), 0);
    theirs.ReadUnlock();
    EXPECT_TRUE(theirs.TransLock()) << "the transaction byte is free again";
    EXPECT_EQ(CodeOf([&] { mine.TransLock(); }), 10229);
    theirs.TransUnlock();
}

TEST_P(LockFileTest, AShortListIsReadAgainUntilItIsWhole) {
    Touch("Items.dat");
    WriteFile("vovida.lck", {});
    // The list arrives while the opener waits.
    std::thread writer([&] {
        // The pause gives the opener time to meet the empty file first and to start its rereading.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        auto f = Handle("vovida.lck");
        f->Open();
        // Items stands second on purpose: a list built from the folder's files would make it
        // number 1, so number 2 proves that the writer's list was read.
        const Bytes image = ListImage(1, {"Other", "Items"});
        vovida::TFileAccessGuard<vovida::TEngineFile> access(*f);
        f->Seek(0, 0);
        f->Write(image.data(), static_cast<std::int32_t>(image.size()));
    });
    TDataDirectory* database = OpenFolder();
    writer.join();
    EXPECT_EQ(database->GetLocks()->GetEntries().size(), 2u);
    EXPECT_EQ(database->GetLocks()->GetTableLocks("Items")->GetTableNumber(), 2);
}

TEST_P(LockFileTest, AListThatStaysShortIsWrittenWholeAtTheNextAppend) {
    // The length field says 4 + 6 + 7 = 17, which calls for 21 bytes in all; the cut below leaves
    // 19 and does not touch the field.
    WriteFile("vovida.lck", ListImage(3, {"Items", "Ledger"}));
    Bytes cut = FileBytes("vovida.lck");
    cut.resize(cut.size() - 2);  // "Ledger" lost its last characters
    WriteFile("vovida.lck", cut);
    TDataDirectory* database = OpenFolder();
    EXPECT_EQ(database->GetLocks()->GetEntries().size(), 1u) << "only whole names are taken";
    EXPECT_EQ(database->GetLocks()->GetTableLocks("Journal")->GetTableNumber(), 2);
    // Journal takes the place and the number of the broken Ledger entry, no remains of it stay in
    // the file, and the counter goes on from 3 to 4.
    EXPECT_EQ(FileBytes("vovida.lck"), ListImage(4, {"Items", "Journal"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockFileTest, ::testing::Values(false, true),
                         enginetest::FileKindName);

// ---------------------------------------------------------------------------
// Lock regions, with and without large files

class LockRegionTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // Set before the engine starts and the folder opens, so that every lock of the test is
        // placed from the base that B() gives.
        engine.LargeFileSupport = GetParam();
        enginetest::StartTestEngine(engine);
        db.emplace(engine, dir.path());
        db->Database->CreateTable("Items", enginetest::ItemsDefinition(), false);
        // CreateTable leaves the table open in the session; it is closed here so that db->Open()
        // opens it afresh.
        db->Database->CloseTable(db->Database->FindOpenTable("Items"), false, false, false, false);
        db->Open();
    }
    // Whether a lock of Length bytes from Offset can be had through another handle
    // of File (released again when it could).
    bool Free(const std::string& File, std::int64_t Offset, std::int64_t Length = 1) {
        // The probe runs in the same process as the lock's holder, so it works only because locks
        // are told apart by file handle and not by process.
        vovida::TEngineFile handle(engine);
        handle.Name = dir.file(File);
        handle.Open();
        if (!handle.LockRegion(true, Offset, Length)) return false;
        handle.LockRegion(false, Offset, Length);
        return true;
    }
    // The base from which lock offsets are counted downwards: 2^63 - 1 with large files, 2^32 - 1
    // = 4294967295 without.
    std::int64_t B() const { return GetParam() ? 0x7FFFFFFFFFFFFFFFLL : 0xFFFFFFFFLL; }
    // The number of bytes below the base that a table lock covers; the semaphores follow beneath
    // them.
    std::int64_t M() const { return GetParam() ? 1000000000 : 200000000; }

    TempDir dir;
    vovida::TDataEngine engine;
    std::optional<enginetest::TSessionDatabase> db;
};

TEST_P(LockRegionTest, RecordsTheTableAndSemaphoresLieBelowTheBaseOfTheDataFile) {
    vovida::TDataTable& items = *db->Table;
    if (!GetParam()) {
        ASSERT_EQ(B() - 1, 4294967294LL);
    }
    // Record 1 is the single byte just below the base; the byte under it stays free.
    enginetest::HoldRecord(items, 1);
    EXPECT_FALSE(Free("Items.dat", B() - 1));
    EXPECT_TRUE(Free("Items.dat", B() - 2));
    items.UnlockRecord(1);
    EXPECT_TRUE(Free("Items.dat", B() - 1));

    // The table lock reaches from B - M to B - 1, the range that holds the record bytes, so it
    // can't be had together with another handle's record lock.
    items.LockTable();
    if (!GetParam()) {
        ASSERT_EQ(B() - M(), 4094967295LL);
    }
    EXPECT_FALSE(Free("Items.dat", B() - M()));
    EXPECT_FALSE(Free("Items.dat", B() - 1));
    EXPECT_TRUE(Free("Items.dat", B() - M() - 1)) << "semaphore 1 lies below the table lock";
    items.UnlockTable();

    ASSERT_TRUE(items.LockSemaphore(1));
    // Semaphore n is the byte B - M - n. Without large files semaphore 1 is 4094967294 and
    // semaphore 1024 is 4094966271.
    ASSERT_TRUE(items.LockSemaphore(1024));
    EXPECT_FALSE(Free("Items.dat", B() - M() - 1));
    EXPECT_FALSE(Free("Items.dat", B() - M() - 1024));
    // Semaphore 2 lies between the two held ones and is still free, so each takes one byte and not
    // a range.
    EXPECT_TRUE(Free("Items.dat", B() - M() - 2));
    EXPECT_TRUE(items.UnlockSemaphore(1));
    EXPECT_TRUE(Free("Items.dat", B() - M() - 1));
}

TEST_P(LockRegionTest, TheLockFileHoldsTheListTransactionAndTableSlots) {
    TDataTableLocks& entry = *db->Table->GetLocks();
    ASSERT_EQ(entry.GetTableNumber(), 1);
    // The top 65535 bytes, from here to B - 1, belong to the table list. Table n's transaction
    // byte is transStart - n, so the 4096 of them run downwards from here.
    const std::int64_t transStart = B() - 65535;
    // Below the transaction bytes each table has a slot of 65535 bytes, also numbered downwards:
    // S(n) = B - 65535 - 4096 - 65535 * n. Without large files S(1) = 4294967295 - 135166 =
    // 4294832129.
    const std::int64_t slot = B() - 65535 - 4096 - 65535;  // S(1)
    if (!GetParam()) {
        ASSERT_EQ(slot, 4294832129LL);
    }

    ASSERT_TRUE(entry.TransLock());
    EXPECT_FALSE(Free("vovida.lck", transStart - 1));
    EXPECT_TRUE(Free("vovida.lck", transStart - 2));
    EXPECT_TRUE(Free("vovida.lck", transStart)) << "the table-list region is free";
    entry.TransUnlock();

    entry.WriteLock(false);
    EXPECT_FALSE(Free("vovida.lck", slot));
    EXPECT_FALSE(Free("vovida.lck", slot + 65534));
    EXPECT_TRUE(Free("vovida.lck", slot + 65535)) << "the transaction bytes start there";
    EXPECT_TRUE(Free("vovida.lck", slot - 1)) << "table 2's slot";
    entry.WriteUnlock(false);

    ASSERT_TRUE(entry.ReadLock());
    // The whole slot is asked for, as a writer would, because a reader holds just some part of it
    // and the test does not rely on which.
    EXPECT_FALSE(Free("vovida.lck", slot, 65535)) << "a writer meets every reader";
    entry.ReadUnlock();
    EXPECT_TRUE(Free("vovida.lck", slot, 65535));

    vovida::TDataDirectoryLocks& locks = *db->Database->GetLocks();
    locks.TransLockAll();
    EXPECT_TRUE(entry.Holds(vovida::kTableTransLocked));
    // All 4096 transaction bytes are locked although the folder has one table, so tables added
    // later are covered too. The byte below the range is the last one of slot 1.
    EXPECT_FALSE(Free("vovida.lck", transStart - 4096));
    EXPECT_TRUE(Free("vovida.lck", transStart - 4097));
    locks.TransUnlockAll();
    EXPECT_FALSE(entry.Holds(vovida::kTableTransLocked));
    locks.WriteLockAll();
    // The lowest byte is the start of slot 4096. Without large files that is 4294897664 - 4096 *
    // 65535 = 4026466304.
    EXPECT_FALSE(Free("vovida.lck", transStart - 4096 - 4096LL * 65535));
    EXPECT_TRUE(Free("vovida.lck", transStart - 4096 - 4096LL * 65535 - 1));
    locks.WriteUnlockAll();

    locks.WriteLockList();
    // Both ends of the list region are probed, since the list lock covers it from transStart to B
    // - 1.
    EXPECT_FALSE(Free("vovida.lck", B() - 1));
    EXPECT_FALSE(Free("vovida.lck", transStart));
    locks.WriteUnlockList();
}

INSTANTIATE_TEST_SUITE_P(LargeFiles, LockRegionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "On" : "Off";
                         });

// ---------------------------------------------------------------------------
// Locking off

// A folder whose lock file is read-only: every lock succeeds at once and nothing
// can be written.
TEST(LockingOff, AReadOnlyLockFileMakesTheDatabaseReadOnly) {
    TempDir dir;
    enginetest::CreateItems(dir.path(), 2);
    // The permission is taken away only after the table and its records have been made, as
    // creating them needs a writable database.
    ASSERT_EQ(::chmod(dir.file("vovida.lck").c_str(), 0444), 0);
    vovida::TDataEngine engine;
    enginetest::StartTestEngine(engine);
    enginetest::TSessionDatabase first(engine, dir.path());
    enginetest::TSessionDatabase second(engine, dir.path());
    EXPECT_TRUE(first.Database->IsReadOnly());
    EXPECT_TRUE(first.Database->GetLocks()->IsLockingOff());
    vovida::TDataTable& items = first.Open();
    EXPECT_TRUE(items.IsReadOnly());
    EXPECT_EQ(enginetest::ReadAmount(items, first.Cursor, 2), 20);

    TDataTableLocks& mine = *items.GetLocks();
    TDataTableLocks& theirs = *second.Open().GetLocks();
    EXPECT_TRUE(mine.WriteLock(true));
    // Both sessions hold the write lock of one table at the same time; with locking on, the second
    // call would fail.
    EXPECT_TRUE(theirs.WriteLock(true)) << "no lock is taken at all";
    mine.WriteUnlock(true);
    theirs.WriteUnlock(true);

    // Starting a transaction raises no error here but has no effect, while changes to the set of
    // tables are refused with an error.
    first.Database->StartTransaction({"Items"});
    EXPECT_FALSE(first.Database->InTransaction());
    EXPECT_EQ(CodeOf([&] {
                  first.Database->CreateTable("Other", enginetest::ItemsDefinition(), false);
              }),
              11013);
    EXPECT_EQ(CodeOf([&] { first.Database->DeleteTable("Items"); }), 11013);
}

// A folder the user can't write, without a lock file: it opens read-only.
TEST(LockingOff, AFolderThatCantBeWrittenOpensReadOnly) {
    TempDir dir;
    enginetest::CreateItems(dir.path(), 2);
    // Without the file the open would have to create one, which the folder's mode then forbids.
    ASSERT_EQ(::unlink(dir.file("vovida.lck").c_str()), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // The user id can't be taken back once it is given up, so the check runs in a process of its
    // own and reports by exit code which step failed. The group is changed first because an
    // ordinary user may no longer do so.
    ChildProcess child([&] {
        // The superuser writes anywhere: look at the folder as an ordinary user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
        vovida::TDataEngine engine;
        enginetest::StartTestEngine(engine);
        enginetest::TSessionDatabase db(engine, dir.path());
        if (!db.Database->IsReadOnly()) return 1;
        vovida::TDataTable& items = db.Open();
        if (!items.IsReadOnly()) return 2;
        if (enginetest::ReadAmount(items, db.Cursor, 1) != 10) return 3;
        // Opening must not have left a lock file behind.
        if (vovida::DiskFileExists(dir.file("vovida.lck"))) return 4;
        return 0;
    });
    // Zero means that every check in the child passed. The folder then becomes writable again,
    // since its files can't be removed otherwise.
    EXPECT_EQ(child.Join(), 0);
    ::chmod(dir.path().c_str(), 0700);
}

}  // namespace
