// Several users of one company folder: forked processes, and sessions of one
// process, reading and changing one table through its locks and transactions.
//
// Each process of a test makes its own engine after the fork (the test process
// holds none while it forks); children report the first check that failed by their
// exit code, 0 when every check passed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/os_layer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using enginetest::CodeOf;
using enginetest::MillisecondsOf;
using enginetest::ReadAmount;
using enginetest::StartTestEngine;
using enginetest::TFolderUser;
using enginetest::TSessionDatabase;
using enginetest::WriteAmount;
using testsupport::Channel;
using testsupport::ChildProcess;
using testsupport::TempDir;
using vovida::TDataEngine;

constexpr std::uint16_t kRecordLockFailed = 10258;
constexpr std::uint16_t kWriteLockFailed = 10227;

class MultiUserTest : public ::testing::Test {
  protected:
    void SetUp() override { enginetest::CreateItems(dir.path(), 3); }
    TempDir dir;
};

TEST_F(MultiUserTest, ARecordLockMakesTheOtherProcessWaitItsRetriesAndFail) {
    Channel locked, tried, released;
    ChildProcess holder([&] {
        TFolderUser user(dir.path());
        vovida::TDataTable& items = user.Items;
        enginetest::HoldRecord(items, 2);
        locked.Post();
        CHILD_CHECK(tried.Wait() > 0, 1);
        items.UnlockRecord(2);
        released.Post();
        return 0;
    });
    ChildProcess waiter([&] {
        constexpr std::uint8_t retries = 3;
        constexpr std::uint16_t wait = 40;
        TFolderUser user(dir.path(), 5, retries, wait);
        vovida::TDataTable& items = user.Items;
        CHILD_CHECK(locked.Wait() > 0, 1);
        std::uint16_t code = 0;
        const std::int64_t took = MillisecondsOf([&] { code = CodeOf([&] { items.LockRecord(2); }); });
        CHILD_CHECK(code == kRecordLockFailed, 2);
        CHILD_CHECK(took >= retries * wait, 3);
        // It waited without holding the read lock, and holds nothing now.
        CHILD_CHECK(!items.GetLocks()->Holds(vovida::kTableReadLocked), 4);
        CHILD_CHECK(!items.IsRecordLocked(2), 5);
        // Another record is free.
        CHILD_CHECK(enginetest::RecordIsFree(items, 3), 7);
        tried.Post();
        CHILD_CHECK(released.Wait() > 0, 6);
        CHILD_CHECK(enginetest::RecordIsFree(items, 2), 8);
        return 0;
    });
    EXPECT_EQ(holder.Join(), 0);
    EXPECT_EQ(waiter.Join(), 0);
}

TEST_F(MultiUserTest, ATransactionKeepsTheOtherProcessFromWritingUntilItCommits) {
    Channel changed, blocked, committed, done;
    ChildProcess writer([&] {
        TFolderUser user(dir.path(), 32768);
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        db.Database->StartTransaction({"Items.dat"});
        WriteAmount(items, db.Cursor, 1, 111);
        CHILD_CHECK(items.IsRecordUnlockPending(1), 1);
        changed.Post();
        CHILD_CHECK(blocked.Wait() > 0, 2);
        db.Database->CommitTransaction(false, true);
        CHILD_CHECK(!items.IsRecordUnlockPending(1), 3);
        committed.Post();
        CHILD_CHECK(done.Wait() > 0, 4);
        CHILD_CHECK(ReadAmount(items, db.Cursor, 1) == 222, 5);
        return 0;
    });
    ChildProcess other([&] {
        TFolderUser user(dir.path());
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        CHILD_CHECK(changed.Wait() > 0, 1);
        // The uncommitted change is not on file; the write lock and the record are
        // out of reach.
        CHILD_CHECK(ReadAmount(items, db.Cursor, 1) == 10, 2);
        CHILD_CHECK(CodeOf([&] { WriteAmount(items, db.Cursor, 2, 5); }) == kWriteLockFailed, 3);
        CHILD_CHECK(CodeOf([&] { items.LockRecord(1); }) == kRecordLockFailed, 4);
        CHILD_CHECK(ReadAmount(items, db.Cursor, 2) == 20, 5);
        blocked.Post();
        CHILD_CHECK(committed.Wait() > 0, 6);
        CHILD_CHECK(ReadAmount(items, db.Cursor, 1) == 111, 7);
        WriteAmount(items, db.Cursor, 1, 222);
        done.Post();
        return 0;
    });
    EXPECT_EQ(writer.Join(), 0);
    EXPECT_EQ(other.Join(), 0);
}

TEST_F(MultiUserTest, ACommittedChangeIsSeenAtTheOtherProcesssNextReadLock) {
    Channel cached, written;
    ChildProcess reader([&] {
        TFolderUser user(dir.path());
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        CHILD_CHECK(ReadAmount(items, db.Cursor, 1) == 10, 1);
        // Nothing changed: the read lock reads only the data header.
        CHILD_CHECK(!items.ReadLockTable(), 2);
        items.ReadUnlockTable();
        CHILD_CHECK(items.GetDataFile().GetBufferCount() == 1, 3);
        cached.Post();
        CHILD_CHECK(written.Wait() > 0, 4);
        // The cache still holds the old record; the next read lock notices the change
        // and drops it.
        CHILD_CHECK(items.ReadLockTable(), 5);
        CHILD_CHECK(items.GetDataFile().GetBufferCount() == 0, 6);
        items.ReadUnlockTable();
        CHILD_CHECK(ReadAmount(items, db.Cursor, 1) == 55, 7);
        CHILD_CHECK(items.GetRecordCount() == 4, 8);
        return 0;
    });
    ChildProcess writer([&] {
        TFolderUser user(dir.path());
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        CHILD_CHECK(cached.Wait() > 0, 1);
        WriteAmount(items, db.Cursor, 1, 55);
        enginetest::AppendItem(items, db.Cursor, 4, 40);
        written.Post();
        return 0;
    });
    EXPECT_EQ(reader.Join(), 0);
    EXPECT_EQ(writer.Join(), 0);
}

TEST_F(MultiUserTest, ARolledBackChangeIsNeverSeen) {
    Channel changed, looked, rolledBack;
    ChildProcess writer([&] {
        TFolderUser user(dir.path());
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        db.Database->StartTransaction({"Items"});
        WriteAmount(items, db.Cursor, 1, 999);
        enginetest::AppendItem(items, db.Cursor, 4, 40);
        CHILD_CHECK(ReadAmount(items, db.Cursor, 1) == 999, 1);
        changed.Post();
        CHILD_CHECK(looked.Wait() > 0, 2);
        db.Database->RollbackTransaction();
        // Its own view is the file's again.
        CHILD_CHECK(ReadAmount(items, db.Cursor, 1) == 10, 3);
        CHILD_CHECK(items.GetPhysicalRecordCount() == 3, 4);
        CHILD_CHECK(items.GetRecordCount() == 3, 5);
        CHILD_CHECK(!items.IsRecordUnlockPending(1), 6);
        rolledBack.Post();
        return 0;
    });
    ChildProcess other([&] {
        TFolderUser user(dir.path());
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        CHILD_CHECK(changed.Wait() > 0, 1);
        CHILD_CHECK(ReadAmount(items, db.Cursor, 1) == 10, 2);
        looked.Post();
        CHILD_CHECK(rolledBack.Wait() > 0, 3);
        // Nothing reached the files: the counter did not even move.
        CHILD_CHECK(!items.ReadLockTable(), 4);
        items.ReadUnlockTable();
        CHILD_CHECK(ReadAmount(items, db.Cursor, 1) == 10, 5);
        CHILD_CHECK(items.GetPhysicalRecordCount() == 3, 6);
        // And the record is free again.
        CHILD_CHECK(enginetest::RecordIsFree(items, 1), 7);
        return 0;
    });
    EXPECT_EQ(writer.Join(), 0);
    EXPECT_EQ(other.Join(), 0);
}

TEST_F(MultiUserTest, TheLocksOfAKilledProcessAreFreed) {
    Channel holding;
    ChildProcess victim([&] {
        TFolderUser user(dir.path());
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        // Every transaction byte, the table's write slot, a record and a semaphore.
        db.Database->StartTransaction({});
        items.WriteLockTable();
        items.LockRecord(1);
        CHILD_CHECK(items.LockSemaphore(7), 1);
        holding.Post();
        for (;;) ::pause();
    });
    ASSERT_EQ(holding.Wait(), 1);
    victim.Kill();
    EXPECT_EQ(victim.Join(), 128 + SIGKILL);

    ChildProcess survivor([&] {
        TFolderUser user(dir.path());
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        enginetest::HoldRecord(items, 1);
        CHILD_CHECK(items.LockSemaphore(7), 1);
        WriteAmount(items, db.Cursor, 2, 77);
        db.Database->StartTransaction({});
        db.Database->CommitTransaction(false, true);
        CHILD_CHECK(ReadAmount(items, db.Cursor, 2) == 77, 2);
        return 0;
    });
    EXPECT_EQ(survivor.Join(), 0);
}

TEST_F(MultiUserTest, TwoSessionsOfOneProcessConflictAsTwoProcessesDo) {
    TDataEngine engine;
    StartTestEngine(engine);
    constexpr std::uint8_t retries = 2;
    constexpr std::uint16_t wait = 30;
    TSessionDatabase first(engine, dir.path(), retries, wait);
    TSessionDatabase second(engine, dir.path(), retries, wait);
    ASSERT_NE(first.Database, second.Database);
    vovida::TDataTable& mine = first.Open();
    vovida::TDataTable& theirs = second.Open();
    ASSERT_NE(&mine, &theirs) << "each session has its own table object";

    // A record lock: the other session waits its retries and fails.
    enginetest::HoldRecord(mine, 1);
    std::uint16_t code = 0;
    const std::int64_t took = MillisecondsOf([&] { code = CodeOf([&] { theirs.LockRecord(1); }); });
    EXPECT_EQ(code, kRecordLockFailed);
    EXPECT_GE(took, retries * wait);
    mine.UnlockRecord(1);

    // A transaction keeps the other session's writes out until it commits.
    first.Database->StartTransaction({"Items"});
    WriteAmount(mine, first.Cursor, 1, 123);
    EXPECT_EQ(CodeOf([&] { WriteAmount(theirs, second.Cursor, 2, 5); }), kWriteLockFailed);
    EXPECT_EQ(ReadAmount(theirs, second.Cursor, 1), 10);
    first.Database->CommitTransaction(false, true);
    EXPECT_EQ(ReadAmount(theirs, second.Cursor, 1), 123);

    // A rolled-back change is never seen.
    first.Database->StartTransaction({"Items"});
    WriteAmount(mine, first.Cursor, 1, 456);
    first.Database->RollbackTransaction();
    EXPECT_EQ(ReadAmount(theirs, second.Cursor, 1), 123);
    EXPECT_EQ(ReadAmount(mine, first.Cursor, 1), 123);

    // Freeing a session releases its locks, though the process keeps the files open.
    enginetest::HoldRecord(mine, 3);
    engine.FreeSession(first.Session);
    EXPECT_TRUE(enginetest::RecordIsFree(theirs, 3));
}

// A reader that keeps one read period for its whole walk still lets a writer of
// another process in: the period gives the lock back at bounded intervals, and
// the reader's next period sees the change.
TEST_F(MultiUserTest, AWriterOfAnotherProcessGetsInWhileAReaderKeepsItsReadPeriod) {
    enginetest::CreateItems(dir.path(), 40, "Walked");
    Channel reading, written;
    ChildProcess reader([&] {
        // The reader waits out the writer's write lock when it asks for its own read
        // lock; on a loaded machine that write takes longer than the tests' usual
        // few tries, so the reader may try for a few seconds.
        enginetest::TStartedEngine started(2000);
        started.Engine.TableMaxReadLockCount = 10;  // 40 slots: given back every 4th operation
        TSessionDatabase db(started.Engine, dir.path());
        vovida::TDataCursor cursor(*db.Database);
        cursor.SetTableName("Walked");
        cursor.OpenCursor();
        vovida::TDataTable& table = *cursor.GetTable();
        // Every read misses the cache, as a report's reads of a large table do.
        auto amountAt = [&](std::int32_t slot) {
            table.DiscardBuffers(false, false, false);
            const std::vector<std::uint8_t> record = enginetest::ReadSlot(cursor, slot);
            return static_cast<std::int32_t>(vovida::GetLE32(record.data() + enginetest::kAmountAt + 1));
        };
        cursor.KeepReadPeriod(true);
        CHILD_CHECK(amountAt(1) == 10, 1);
        reading.Post();
        // Reading on until the writer is done (a writer that never got in fails
        // its tries long before the time runs out).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (std::int32_t n = 0; written.Wait(0) < 0 && std::chrono::steady_clock::now() < until; ++n)
            amountAt(n % 40 + 1);
        CHILD_CHECK(amountAt(1) == 555, 2);
        cursor.KeepReadPeriod(false);
        CHILD_CHECK(!table.GetLocks()->Holds(vovida::kTableReadLocked), 3);
        return 0;
    });
    ChildProcess writer([&] {
        TFolderUser user(dir.path());
        user.Started.Engine.TableWriteLockRetryCount = 5000;
        user.Started.Engine.TableWriteLockWaitTime = 1;
        vovida::TDataTable& walked = user.Db.Open("Walked");
        CHILD_CHECK(reading.Wait() > 0, 1);
        WriteAmount(walked, user.Db.Cursor, 1, 555);
        written.Post();
        return 0;
    });
    EXPECT_EQ(writer.Join(), 0);
    EXPECT_EQ(reader.Join(), 0);
}

// Two processes open a folder without a lock file at the same moment: one creates
// and numbers the tables, the other reads that numbering.
TEST(LockFileCreation, TwoProcessesOpeningANewFolderAgreeOnTheNumbers) {
    for (int round = 0; round < 5; ++round) {
        TempDir dir;
        const std::vector<std::string> tables = {"Alpha", "Beta", "Gamma", "Delta"};
        for (const std::string& t : tables) dir.write(t + ".dat", "");
        Channel readyA, readyB, goA, goB;
        auto opener = [&](Channel& ready, Channel& go) {
            return [&] {
                TDataEngine engine;
                engine.StartEngine("vovida.lck");
                vovida::TDataSession* session = engine.CreateSession();
                ready.Post();
                CHILD_CHECK(go.Wait() > 0, 1);
                vovida::TDataDirectory* database =
                    session->OpenDatabase("Test", dir.path(), false, false, false);
                CHILD_CHECK(!database->IsReadOnly(), 2);
                // Every table has the number it has in the file.
                std::ifstream file(dir.file("vovida.lck"), std::ios::binary);
                const std::string image((std::istreambuf_iterator<char>(file)), {});
                std::vector<std::string> listed;
                for (std::size_t at = 8; at < image.size(); at += 1 + static_cast<unsigned char>(image[at]))
                    listed.push_back(image.substr(at + 1, static_cast<unsigned char>(image[at])));
                CHILD_CHECK(listed.size() == tables.size(), 3);
                for (const std::string& t : tables) {
                    vovida::TDataTableLocks* entry = database->GetLocks()->GetTableLocks(t);
                    CHILD_CHECK(listed[static_cast<std::size_t>(entry->GetTableNumber() - 1)] == t, 4);
                }
                return 0;
            };
        };
        ChildProcess a(opener(readyA, goA));
        ChildProcess b(opener(readyB, goB));
        ASSERT_EQ(readyA.Wait(), 1);
        ASSERT_EQ(readyB.Wait(), 1);
        goA.Post();
        goB.Post();
        EXPECT_EQ(a.Join(), 0) << "round " << round;
        EXPECT_EQ(b.Join(), 0) << "round " << round;
        // No temporary file is left behind.
        std::vector<std::string> files;
        vovida::ListFileNames(files, dir.path() + "/*", true);
        EXPECT_EQ(files.size(), tables.size() + 1) << "round " << round;
    }
}

}  // namespace
