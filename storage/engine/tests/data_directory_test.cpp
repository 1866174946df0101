// Database folders: their open tables (kept open, exclusive, renamed, deleted) and
// their transactions over a list of tables or the whole database, with a second
// session of the process standing for another user.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using enginetest::CodeOf;
using enginetest::ReadAmount;
using enginetest::TSessionDatabase;
using enginetest::WriteAmount;
using vovida::TDataDirectory;
using vovida::TDataTable;

// Each test gets a new fixture object, so its three tables start with the same contents and
// nothing one test writes reaches the next. Both sessions use one engine and one folder, and what
// one locks is refused to the other although they share a process.
class DatabaseTest : public ::testing::Test {
  protected:
    // Record n of each table starts with amount n * 10, so record 1 holds 10 and record 2 holds
    // 20; later tests compare against these values. The order of the names matters as well,
    // because the list test expects table numbers 1, 2 and 3 to follow it.
    void SetUp() override {
        // Numbered in this order in the lock file: JV 1, GLActual 2, GLHist 3.
        for (const char* name : {"JV", "GLActual", "GLHist"}) {
            TDataTable* table =
                mine.Database->CreateTable(name, enginetest::ItemsDefinition(), false);
            enginetest::TTestCursor cursor(table);
            for (std::int32_t n = 1; n <= 2; ++n) enginetest::AppendItem(*table, cursor, n, n * 10);
            mine.Database->CloseTable(table, false, false, false, false);
            TDataTable* shared = Open(mine, name);
            mine.Database->CloseTable(shared, false, false, false, false);
        }
    }
    // Leaves off the last argument of OpenTable, the one tests pass as true for exclusive use, so
    // the table is opened shared and other users can open it too.
    TDataTable* Open(TSessionDatabase& Db, const std::string& Name) {
        return Db.Database->OpenTable(Name, {}, true, false, false, false, false, false);
    }

    // Members are destroyed in reverse order, so the folder must stay declared first: the engine
    // and both sessions then end while it still exists. The sessions also need the engine and the
    // path when they are constructed.
    testsupport::TempDir dir;
    enginetest::TStartedEngine started;
    vovida::TDataEngine& engine = started.Engine;
    TSessionDatabase mine{engine, dir.path()};
    TSessionDatabase theirs{engine, dir.path()};
};

TEST_F(DatabaseTest, AListIsLockedInLockFileOrderWhateverItsOrder) {
    TDataDirectory& db = *mine.Database;
    // The list is in reverse lock order and spells each name differently: with an extension, in
    // lower case, and as a full path. All three must resolve to the fixture's tables.
    db.StartTransaction({"GLHist.DAT", "jv", dir.file("GLActual.dat")});
    ASSERT_TRUE(db.InTransaction());
    ASSERT_EQ(db.GetTransactionTables().size(), 3u);
    // The table carries the name as the list spelled it, not as it was created.
    EXPECT_EQ(db.GetTransactionTables()[0]->GetTableName(), "jv");
    EXPECT_EQ(db.GetTransactionTables()[1]->GetTableName(), "GLActual");
    EXPECT_EQ(db.GetTransactionTables()[2]->GetTableName(), "GLHist");
    std::int32_t number = 0;
    for (TDataTable* table : db.GetTransactionTables()) {
        EXPECT_EQ(table->GetLocks()->GetTableNumber(), ++number);
        EXPECT_TRUE(table->InTransaction());
        EXPECT_EQ(table->GetOpenCount(), 0) << "listed, not used by a cursor";
    }
    // A second start changes nothing.
    db.StartTransaction({"Other"});
    // No table called Other exists, so a start that looked at its list would have failed with
    // 11010, as the next test shows for Missing.
    EXPECT_EQ(db.GetTransactionTables().size(), 3u);
    // One commit ends the transaction although StartTransaction was called twice: starts are not
    // counted.
    db.CommitTransaction(false, true);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_TRUE(db.GetOpenTables().empty()) << "unused tables close with the transaction";
}

TEST_F(DatabaseTest, AStartThatFailsLeavesNoTableInTheTransaction) {
    // The other user is in a transaction over GLActual.
    theirs.Database->StartTransaction({"GLActual"});
    TDataDirectory& db = *mine.Database;
    // JV has the lower table number, so it is locked before GLActual is refused. The failed start
    // therefore has a lock to undo.
    EXPECT_EQ(CodeOf([&] { db.StartTransaction({"JV", "GLActual"}); }), 10229);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_TRUE(db.GetOpenTables().empty());
    // JV's transaction byte was given back.
    theirs.Database->CommitTransaction(false, true);
    // The commit above has to come first. A start inside a running transaction changes nothing, so
    // without it this call would succeed without trying JV's byte.
    theirs.Database->StartTransaction({"JV"});
    theirs.Database->RollbackTransaction();
    // A listed table that does not exist fails the start as well.
    EXPECT_EQ(CodeOf([&] { db.StartTransaction({"JV", "Missing"}); }), 11010);
    EXPECT_FALSE(db.InTransaction());
    // Would throw if the failed start had kept JV's transaction byte after finding that Missing
    // does not exist.
    theirs.Database->StartTransaction({"JV"});
    EXPECT_TRUE(theirs.Database->InTransaction());
}

TEST_F(DatabaseTest, ACommitGivesBackRunsOfRecordLocksAndLoneOnes) {
    TDataTable& jv = *Open(mine, "JV");
    TDataTable& their = *Open(theirs, "JV");
    mine.Database->StartTransaction({"JV"});
    // The numbers form a run 1 to 3, a lone 5 and a run 7 to 8, with gaps at 4 and 6. The table
    // has only two records, so locks are also taken on numbers past its end.
    for (const std::int32_t r : {1, 2, 3, 5, 7, 8}) {
        jv.LockRecord(r);
        jv.ReadUnlockTable();
        // Inside a transaction this only marks the lock as pending; the record stays locked for
        // others until the transaction ends.
        jv.UnlockRecord(r);
        ASSERT_TRUE(jv.IsRecordUnlockPending(r));
    }
    // Tries both ends of the first run, the lone record and the end of the second run.
    for (const std::int32_t r : {1, 3, 5, 8}) EXPECT_EQ(CodeOf([&] { their.LockRecord(r); }), 10258);
    mine.Database->CommitTransaction(false, true);
    // Includes 4 and 6, which were never locked, so the gaps between the runs are checked too.
    for (const std::int32_t r : {1, 2, 3, 4, 5, 6, 7, 8}) {
        EXPECT_FALSE(jv.IsRecordUnlockPending(r));
        EXPECT_TRUE(enginetest::RecordIsFree(their, r)) << r;
    }
    // Outside a transaction the locks of a run go back at once too.
    for (const std::int32_t r : {2, 3, 4}) {
        jv.LockRecord(r);
        jv.ReadUnlockTable();
    }
    jv.UnlockAllRecords(false);
    for (const std::int32_t r : {2, 3, 4}) EXPECT_TRUE(enginetest::RecordIsFree(their, r)) << r;
}

TEST_F(DatabaseTest, PendingUnlocksSurviveACommitThatDoesNotEndTheTransaction) {
    TDataTable& jv = *Open(mine, "JV");
    mine.Cursor.Table = &jv;
    TDataTable& their = *Open(theirs, "JV");
    theirs.Cursor.Table = &their;
    mine.Database->StartTransaction({"JV"});
    // The record lock taken for this write is released only as pending, which is why the other
    // session is refused with 10258 below.
    WriteAmount(jv, mine.Cursor, 1, 15);
    ASSERT_TRUE(jv.IsRecordUnlockPending(1));
    EXPECT_EQ(CodeOf([&] { their.LockRecord(1); }), 10258);

    // The second argument is false: the changes are written to the table, but the transaction and
    // its locks go on.
    mine.Database->CommitTransaction(false, false);
    EXPECT_TRUE(mine.Database->InTransaction());
    EXPECT_TRUE(jv.InTransaction());
    EXPECT_EQ(ReadAmount(their, theirs.Cursor, 1), 15) << "written";
    EXPECT_TRUE(jv.IsRecordUnlockPending(1));
    EXPECT_EQ(CodeOf([&] { their.LockRecord(1); }), 10258) << "still locked";
    // Record 2 was never locked, so this is not the record conflict 10258. The transaction still
    // open on the table refuses the write with 10227.
    EXPECT_EQ(CodeOf([&] { WriteAmount(their, theirs.Cursor, 2, 1); }), 10227);

    mine.Database->CommitTransaction(false, true);
    EXPECT_FALSE(jv.IsRecordUnlockPending(1));
    EXPECT_TRUE(enginetest::RecordIsFree(their, 1));
}

TEST_F(DatabaseTest, ATableLockReleasedInsideATransactionIsHeldUntilItEnds) {
    TDataTable& jv = *Open(mine, "JV");
    TDataTable& their = *Open(theirs, "JV");
    mine.Database->StartTransaction({"JV"});
    jv.LockTable();
    jv.UnlockTable();
    EXPECT_TRUE(jv.IsTableUnlockPending());
    // False means no separate record lock was taken. The pending unlock has not yet ended the
    // table lock, which covers record 1 for this session and still blocks the other one.
    EXPECT_FALSE(jv.LockRecord(1)) << "still covered by the table lock";
    EXPECT_EQ(CodeOf([&] { their.LockRecord(1); }), 10258);
    // A rollback carries out pending unlocks just as a commit does.
    mine.Database->RollbackTransaction();
    EXPECT_FALSE(jv.IsTableUnlockPending());
    enginetest::HoldRecord(their, 1);
}

TEST_F(DatabaseTest, AWholeDatabaseTransactionTakesInTablesOpenedLater) {
    TDataTable& jv = *Open(mine, "JV");
    mine.Cursor.Table = &jv;
    // An empty list means the whole database rather than no tables.
    mine.Database->StartTransaction({});
    EXPECT_FALSE(mine.Database->IsTransactionOverList());
    EXPECT_TRUE(jv.InTransaction());
    TDataTable& hist = *Open(mine, "GLHist");
    EXPECT_TRUE(hist.InTransaction()) << "joined at its open";
    enginetest::TTestCursor histCursor(&hist);
    WriteAmount(jv, mine.Cursor, 1, 1);
    WriteAmount(hist, histCursor, 2, 2);

    // This session never opened GLActual, yet its transaction covers the table: the other session
    // can open it but not write to it.
    TDataTable& their = *Open(theirs, "GLActual");
    theirs.Cursor.Table = &their;
    EXPECT_EQ(CodeOf([&] { WriteAmount(their, theirs.Cursor, 1, 9); }), 10227)
        << "every table's transaction byte is held";
    EXPECT_EQ(CodeOf([&] { theirs.Database->StartTransaction({}); }), 10229);

    mine.Database->CommitTransaction(true, true);
    TDataTable& theirHist = *Open(theirs, "GLHist");
    enginetest::TTestCursor theirHistCursor(&theirHist);
    EXPECT_EQ(ReadAmount(theirHist, theirHistCursor, 2), 2);
    // The same write was refused with 10227 during the transaction; it passes now that the commit
    // has released the table.
    WriteAmount(their, theirs.Cursor, 1, 9);
}

// A commit is not atomic across tables: the tables committed before a failure keep
// their changes; the failing one stays in the transaction until the rollback drops
// its changes.
TEST_F(DatabaseTest, ACommitWhoseWriteLockCantBeHadWritesNothingAndKeepsTheTransaction) {
    TDataTable& jv = *Open(mine, "JV");
    TDataTable& actual = *Open(mine, "GLActual");
    enginetest::TTestCursor jvCursor(&jv), actualCursor(&actual);
    mine.Database->StartTransaction({"JV", "GLActual"});
    WriteAmount(jv, jvCursor, 1, 111);
    WriteAmount(actual, actualCursor, 1, 222);

    // A reader of JV holds its read lock through the commit: every write lock is
    // taken before anything is written, so nothing of the commit is seen.
    TDataTable& theirJV = *Open(theirs, "JV");
    TDataTable& theirActual = *Open(theirs, "GLActual");
    enginetest::TTestCursor theirJVCursor(&theirJV), theirActualCursor(&theirActual);
    // Taken directly on the lock object, so it stays held until the matching ReadUnlock and makes
    // the commit below fail.
    ASSERT_TRUE(theirJV.GetLocks()->ReadLock());
    EXPECT_EQ(CodeOf([&] { mine.Database->CommitTransaction(false, true); }), 10227);
    theirJV.GetLocks()->ReadUnlock();
    EXPECT_TRUE(mine.Database->InTransaction());
    EXPECT_TRUE(actual.InTransaction());
    EXPECT_TRUE(jv.InTransaction());
    EXPECT_TRUE(jv.GetLocks()->Holds(vovida::kTableTransLocked));
    EXPECT_FALSE(actual.GetLocks()->Holds(vovida::kTableWriteLocked)) << "given back";
    // Still the fixture's 10, not 222: GLActual was not written even though the reader was only on
    // JV.
    EXPECT_EQ(ReadAmount(theirActual, theirActualCursor, 1), 10);

    // The same commit is simply repeated once the reader is gone. The failed attempt kept the
    // buffered changes, so 111 and 222 are written without being entered again.
    mine.Database->CommitTransaction(false, true);
    EXPECT_FALSE(mine.Database->InTransaction());
    EXPECT_EQ(ReadAmount(theirActual, theirActualCursor, 1), 222);
    EXPECT_EQ(ReadAmount(theirJV, theirJVCursor, 1), 111);
    // Passes only if JV's transaction byte and write lock were released by the commit that
    // succeeded.
    WriteAmount(theirJV, theirJVCursor, 1, 12);
}

TEST_F(DatabaseTest, KeptOpenTablesStayListedAcrossCloseAndRename) {
    TDataDirectory& db = *mine.Database;
    db.SetKeepTablesOpen(true);
    TDataTable* jv = Open(mine, "JV");
    // With tables kept open, this ends the use but leaves the table open and listed, so the
    // pointer stays valid for the checks that follow.
    db.CloseTable(jv, false, false, false, false);
    ASSERT_EQ(db.FindOpenTable("JV"), jv);
    EXPECT_TRUE(jv->IsOpen());
    EXPECT_EQ(CodeOf([&] {
                  db.OpenTable("JV", {}, false, false, false, false, false, true);
              }),
              11013)
        << "kept open: no exclusive use";

    db.RenameTable("JV", "", false, "Vouchers.dat");
    EXPECT_EQ(db.FindOpenTable("JV"), nullptr);
    // The same object now answers to the new name, without the extension given to RenameTable, so
    // pointers held across a rename still work.
    ASSERT_EQ(db.FindOpenTable("Vouchers"), jv);
    EXPECT_FALSE(db.TableExists("JV", false, false));
    EXPECT_TRUE(db.TableExists("vouchers", false, false));
    TDataTable* vouchers = Open(mine, "Vouchers");
    EXPECT_EQ(vouchers, jv);
    enginetest::TTestCursor cursor(vouchers);
    EXPECT_EQ(ReadAmount(*vouchers, cursor, 2), 20);
    EXPECT_EQ(CodeOf([&] { db.DeleteTable("Vouchers"); }), 11013) << "a cursor uses it";
    db.CloseTable(vouchers, false, false, false, false);
    // Being kept open does not prevent deletion; only the use closed on the line above did.
    db.DeleteTable("Vouchers");
    EXPECT_EQ(db.FindOpenTable("Vouchers"), nullptr);
    EXPECT_FALSE(db.TableExists("Vouchers", false, false));
}

TEST_F(DatabaseTest, ARenameThatFailsHalfWayMovesTheFilesBack) {
    // Only the index file's new name is taken and the data file's is free, so the rename cannot
    // move the table as a whole.
    dir.write("Vouchers.idx", "in the way");
    EXPECT_EQ(CodeOf([&] { mine.Database->RenameTable("JV", "", false, "Vouchers"); }), 11013);
    EXPECT_TRUE(mine.Database->TableExists("JV", false, false));
    // The blocking index file is still in the folder, so an index file alone does not count as a
    // table.
    EXPECT_FALSE(mine.Database->TableExists("Vouchers", false, false));
    TDataTable& jv = *Open(mine, "JV");
    enginetest::TTestCursor cursor(&jv);
    // Shows that the index is back under the old name, and the next line that the data is as well.
    EXPECT_FALSE(jv.IsIndexMissing());
    EXPECT_EQ(ReadAmount(jv, cursor, 2), 20);
}

TEST_F(DatabaseTest, ExclusiveUsesCollideWithEveryOtherUse) {
    TDataDirectory& db = *mine.Database;
    TDataTable* shared = Open(mine, "JV");
    EXPECT_EQ(CodeOf([&] { db.OpenTable("JV", {}, false, false, false, false, false, true); }),
              11013);
    db.CloseTable(shared, false, false, false, false);
    TDataTable* exclusive = db.OpenTable("JV", {}, true, false, false, false, false, true);
    EXPECT_TRUE(exclusive->IsExclusive());
    // An exclusively opened table has no lock object, so code that calls GetLocks must allow for
    // null.
    EXPECT_EQ(exclusive->GetLocks(), nullptr);
    EXPECT_EQ(CodeOf([&] { Open(mine, "JV"); }), 11013);
    EXPECT_EQ(CodeOf([&] { Open(theirs, "JV"); }), 11013) << "another session";
    db.CloseTable(exclusive, false, false, false, false);
    // A table that is no longer open cannot be closed again; the second close is refused with
    // 11010.
    EXPECT_EQ(CodeOf([&] { db.CloseTable(exclusive, false, false, false, false); }), 11010);
    // Would throw if the exclusive use, or the other session's refused open, had left anything
    // behind.
    Open(theirs, "JV");
}

TEST_F(DatabaseTest, TemporaryTableNamesAreFree) {
    TDataDirectory& db = *mine.Database;
    const std::string name = db.GetTempTableName();
    EXPECT_EQ(name.substr(name.size() - 4), ".dat");
    EXPECT_FALSE(db.TableExists(name, false, true));
    TDataTable* temporary = db.CreateTable(name, enginetest::ItemsDefinition(), true);
    EXPECT_TRUE(temporary->IsTemporary());
    // Creating the table has taken the name, so the next request must offer a different one.
    EXPECT_NE(db.GetTempTableName(), name);
    db.CloseTable(temporary, true, false, false, false);
    EXPECT_FALSE(db.TableExists(name, false, true)) << "its files go with its last close";
}

}  // namespace
