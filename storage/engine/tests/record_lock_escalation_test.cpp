// The record locks of a transaction that changes many records of a table: past the
// engine's TransRecordLockThreshold one lock over the table's free record bytes
// replaces them until the transaction ends. What another session sees: every record
// the transaction changed stays locked to it until the commit or rollback, whichever
// side of the threshold; a record the transaction did not change is free to it before
// the threshold and locked after it, unless it held that record's lock already; no
// lock of its own is ever released by the transaction; reads are never blocked.
//
// Each process of a test makes its own engine after the fork; children report the
// first check that failed by their exit code, 0 when every check passed.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using enginetest::CodeOf;
using enginetest::ReadAmount;
using enginetest::RecordIsFree;
using enginetest::TFolderUser;
using enginetest::TSessionDatabase;
using enginetest::WriteAmount;
using testsupport::Channel;
using testsupport::ChildProcess;
using testsupport::TempDir;

constexpr std::int32_t kItems = 12;
// The records the transaction changes, scattered, in the order it changes them.
const std::vector<std::int32_t> kChanged = {9, 2, 11, 5, 4};
constexpr std::int32_t kUntouched = 3;   // a record nobody changes
constexpr std::int32_t kTheirs = 8;      // the other session holds it throughout
constexpr std::int32_t kKept = 6;        // the transaction locks it and keeps it past its end
constexpr std::int32_t kBeyond = 50;     // past the table's last record

// Whether Table's LockRecord of Slot is refused now.
bool Refused(vovida::TDataTable& Table, std::int32_t Slot) {
    return CodeOf([&] { enginetest::HoldRecord(Table, Slot); }) == vovida::VOVIDA_RECLOCKFAILED;
}

struct TEscalationCase {
    std::int32_t Threshold;  // the engine's TransRecordLockThreshold
    bool Commit;             // the transaction commits (else it rolls back)
};

void PrintTo(const TEscalationCase& Case, std::ostream* Out) {
    *Out << "threshold " << Case.Threshold << (Case.Commit ? ", commit" : ", rollback");
}

class RecordLockEscalationTest : public ::testing::TestWithParam<TEscalationCase> {
  protected:
    void SetUp() override { enginetest::CreateItems(dir.path(), kItems); }
    TempDir dir;
};

TEST_P(RecordLockEscalationTest, ChangedRecordsStayLockedToTheOtherProcessUntilTheTransactionEnds) {
    const TEscalationCase param = GetParam();
    const auto threshold = static_cast<std::size_t>(param.Threshold);
    Channel holding, before, checkedBefore, after, checkedAfter, ended, checkedEnd, done, checkedDone;
    ChildProcess writer([&] {
        TFolderUser user(dir.path(), 32768);
        user.Started.Engine.TransRecordLockThreshold = param.Threshold;
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        CHILD_CHECK(holding.Wait() > 0, 1);
        db.Database->StartTransaction({"Items"});
        // Up to the threshold, one lock per record.
        for (std::size_t i = 0; i < threshold; ++i) WriteAmount(items, db.Cursor, kChanged[i], 1000 + kChanged[i]);
        before.Post();
        CHILD_CHECK(checkedBefore.Wait() > 0, 2);
        // Past it: the rest of the records, one kept locked after the end.
        for (std::size_t i = threshold; i < kChanged.size(); ++i)
            WriteAmount(items, db.Cursor, kChanged[i], 1000 + kChanged[i]);
        enginetest::HoldRecord(items, kKept);
        // The record the other process held before is still its own.
        CHILD_CHECK(Refused(items, kTheirs), 3);
        CHILD_CHECK(!items.IsRecordLocked(kTheirs), 4);
        after.Post();
        CHILD_CHECK(checkedAfter.Wait() > 0, 5);
        if (param.Commit)
            db.Database->CommitTransaction(false, true);
        else
            db.Database->RollbackTransaction();
        CHILD_CHECK(items.IsRecordLocked(kKept), 6);
        for (const std::int32_t slot : kChanged) CHILD_CHECK(!items.IsRecordUnlockPending(slot), 7);
        ended.Post();
        CHILD_CHECK(checkedEnd.Wait() > 0, 8);
        // The end released nothing of the other process's.
        CHILD_CHECK(Refused(items, kTheirs), 9);
        items.UnlockRecord(kKept);
        // The next transaction starts counting anew.
        db.Database->StartTransaction({"Items"});
        WriteAmount(items, db.Cursor, kChanged[0], 7);
        done.Post();
        CHILD_CHECK(checkedDone.Wait() > 0, 10);
        db.Database->RollbackTransaction();
        return 0;
    });
    ChildProcess other([&] {
        TFolderUser user(dir.path());
        TSessionDatabase& db = user.Db;
        vovida::TDataTable& items = user.Items;
        enginetest::HoldRecord(items, kTheirs);
        holding.Post();

        CHILD_CHECK(before.Wait() > 0, 1);
        for (std::size_t i = 0; i < threshold; ++i) CHILD_CHECK(Refused(items, kChanged[i]), 2);
        CHILD_CHECK(RecordIsFree(items, kUntouched), 3);
        CHILD_CHECK(RecordIsFree(items, kBeyond), 4);
        CHILD_CHECK(CodeOf([&] { items.LockTable(); }) == vovida::VOVIDA_LOCKED, 5);
        checkedBefore.Post();

        CHILD_CHECK(after.Wait() > 0, 6);
        for (const std::int32_t slot : kChanged) CHILD_CHECK(Refused(items, slot), 7);
        // Past the threshold every record but its own is out of reach, also records
        // the transaction never changed and records not there yet; reading is not.
        CHILD_CHECK(Refused(items, kUntouched), 8);
        CHILD_CHECK(Refused(items, kBeyond), 9);
        CHILD_CHECK(Refused(items, kKept), 10);
        CHILD_CHECK(ReadAmount(items, db.Cursor, kUntouched) == kUntouched * 10, 11);
        CHILD_CHECK(ReadAmount(items, db.Cursor, kChanged[0]) == kChanged[0] * 10, 12);
        CHILD_CHECK(CodeOf([&] { items.LockTable(); }) == vovida::VOVIDA_LOCKED, 13);
        // The record it held stays its own: given back and taken again.
        items.UnlockRecord(kTheirs);
        enginetest::HoldRecord(items, kTheirs);
        checkedAfter.Post();

        CHILD_CHECK(ended.Wait() > 0, 14);
        for (const std::int32_t slot : kChanged) {
            CHILD_CHECK(RecordIsFree(items, slot), 15);
            const std::int32_t amount = ReadAmount(items, db.Cursor, slot);
            CHILD_CHECK(amount == (param.Commit ? 1000 + slot : slot * 10), 16);
        }
        CHILD_CHECK(RecordIsFree(items, kUntouched), 17);
        CHILD_CHECK(RecordIsFree(items, kBeyond), 18);
        // The record the writer still holds is still locked.
        CHILD_CHECK(Refused(items, kKept), 19);
        checkedEnd.Post();

        CHILD_CHECK(done.Wait() > 0, 20);
        // One change in a new transaction locks that record alone (with a threshold
        // of 1 and above).
        CHILD_CHECK(Refused(items, kChanged[0]), 21);
        CHILD_CHECK(RecordIsFree(items, kUntouched), 22);
        CHILD_CHECK(RecordIsFree(items, kKept), 23);
        checkedDone.Post();
        return 0;
    });
    EXPECT_EQ(writer.Join(), 0);
    EXPECT_EQ(other.Join(), 0);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, RecordLockEscalationTest,
                         ::testing::Values(TEscalationCase{3, true}, TEscalationCase{3, false},
                                           TEscalationCase{1, true}, TEscalationCase{1, false}),
                         [](const ::testing::TestParamInfo<TEscalationCase>& info) {
                             return "Threshold" + std::to_string(info.param.Threshold) +
                                    (info.param.Commit ? "Commit" : "Rollback");
                         });

// Two sessions of one process share the data file's handle: the escalation goes
// around the other session's lock as it does around another process's.
TEST(RecordLockEscalation, TwoSessionsOfOneProcessSeeWhatTwoProcessesSee) {
    TempDir dir;
    enginetest::CreateItems(dir.path(), kItems);
    vovida::TDataEngine engine;
    enginetest::StartTestEngine(engine);
    engine.TransRecordLockThreshold = 1;
    TSessionDatabase first(engine, dir.path());
    TSessionDatabase second(engine, dir.path());
    vovida::TDataTable& mine = first.Open();
    vovida::TDataTable& theirs = second.Open();

    enginetest::HoldRecord(theirs, kTheirs);
    first.Database->StartTransaction({"Items"});
    WriteAmount(mine, first.Cursor, 9, 90);
    EXPECT_TRUE(RecordIsFree(theirs, kUntouched)) << "before the threshold";
    WriteAmount(mine, first.Cursor, 2, 20);
    enginetest::HoldRecord(mine, kKept);
    for (const std::int32_t slot : {9, 2, kUntouched, kKept, kBeyond})
        EXPECT_TRUE(Refused(theirs, slot)) << "record " << slot;
    EXPECT_TRUE(Refused(mine, kTheirs));
    theirs.UnlockRecord(kTheirs);
    enginetest::HoldRecord(theirs, kTheirs);
    EXPECT_EQ(ReadAmount(theirs, second.Cursor, 9), 90);

    first.Database->CommitTransaction(false, true);
    for (const std::int32_t slot : {9, 2, kUntouched, kBeyond})
        EXPECT_TRUE(RecordIsFree(theirs, slot)) << "record " << slot;
    EXPECT_EQ(ReadAmount(theirs, second.Cursor, 9), 90);
    EXPECT_TRUE(Refused(theirs, kKept));
    EXPECT_TRUE(Refused(mine, kTheirs));
    mine.UnlockRecord(kKept);
    theirs.UnlockRecord(kTheirs);
    EXPECT_TRUE(RecordIsFree(theirs, kKept));
    EXPECT_TRUE(RecordIsFree(mine, kTheirs));
    // No byte of the table's record range is left held by anyone.
    theirs.LockTable();
    theirs.UnlockTable();
}

// A record another session held when the escalation came is changed as before once
// that session gives it back: locked on its own, kept from the other session until
// the end, released with the rest.
TEST(RecordLockEscalation, ARecordHeldElsewhereAtTheEscalationIsChangedOnceFree) {
    TempDir dir;
    enginetest::CreateItems(dir.path(), kItems);
    vovida::TDataEngine engine;
    enginetest::StartTestEngine(engine);
    engine.TransRecordLockThreshold = 2;
    TSessionDatabase first(engine, dir.path());
    TSessionDatabase second(engine, dir.path());
    vovida::TDataTable& mine = first.Open();
    vovida::TDataTable& theirs = second.Open();

    // Held on both sides of the records the transaction locks before the threshold,
    // so that the escalation's runs meet its own and the other session's bytes.
    enginetest::HoldRecord(theirs, 4);
    enginetest::HoldRecord(theirs, kTheirs);
    first.Database->StartTransaction({"Items"});
    for (const std::int32_t slot : {5, 7, 9}) WriteAmount(mine, first.Cursor, slot, 1000 + slot);
    EXPECT_EQ(CodeOf([&] { WriteAmount(mine, first.Cursor, kTheirs, 1); }), vovida::VOVIDA_RECLOCKFAILED)
        << "still held by the other session";
    theirs.UnlockRecord(kTheirs);
    WriteAmount(mine, first.Cursor, kTheirs, 1000 + kTheirs);
    WriteAmount(mine, first.Cursor, 6, 1006);
    for (const std::int32_t slot : {5, 6, 7, kTheirs, 9, 3})
        EXPECT_TRUE(Refused(theirs, slot)) << "record " << slot;
    EXPECT_TRUE(Refused(mine, 4));

    first.Database->RollbackTransaction();
    for (const std::int32_t slot : {3, 5, 6, 7, kTheirs, 9}) {
        EXPECT_TRUE(RecordIsFree(theirs, slot)) << "record " << slot;
        EXPECT_EQ(ReadAmount(theirs, second.Cursor, slot), slot * 10) << "record " << slot;
    }
    EXPECT_TRUE(Refused(mine, 4)) << "still the other session's";
    theirs.UnlockRecord(4);
    theirs.LockTable();
    theirs.UnlockTable();
}

// A session ended in the middle of an escalated transaction gives back the whole
// range it held, the record it kept locked included, and no other session's record.
TEST(RecordLockEscalation, EndingTheSessionInTheTransactionReleasesTheEscalation) {
    TempDir dir;
    enginetest::CreateItems(dir.path(), kItems);
    vovida::TDataEngine engine;
    enginetest::StartTestEngine(engine);
    engine.TransRecordLockThreshold = 1;
    TSessionDatabase second(engine, dir.path());
    vovida::TDataTable& theirs = second.Open();
    enginetest::HoldRecord(theirs, kTheirs);
    {
        TSessionDatabase first(engine, dir.path());
        vovida::TDataTable& mine = first.Open();
        first.Database->StartTransaction({"Items"});
        for (const std::int32_t slot : kChanged) WriteAmount(mine, first.Cursor, slot, 1);
        enginetest::HoldRecord(mine, kKept);
        EXPECT_TRUE(Refused(theirs, kUntouched));
        engine.FreeSession(first.Session);
    }
    for (const std::int32_t slot : {kUntouched, kKept, kChanged[0], kBeyond})
        EXPECT_TRUE(RecordIsFree(theirs, slot)) << "record " << slot;
    EXPECT_EQ(ReadAmount(theirs, second.Cursor, kChanged[0]), kChanged[0] * 10);
    theirs.UnlockRecord(kTheirs);
    theirs.LockTable();
    theirs.UnlockTable();
}

// Escalation off (0): the transaction locks only what it changes, however much.
TEST(RecordLockEscalation, AThresholdOfZeroLocksRecordByRecord) {
    TempDir dir;
    enginetest::CreateItems(dir.path(), kItems);
    vovida::TDataEngine engine;
    enginetest::StartTestEngine(engine);
    engine.TransRecordLockThreshold = 0;
    TSessionDatabase first(engine, dir.path());
    TSessionDatabase second(engine, dir.path());
    vovida::TDataTable& mine = first.Open();
    vovida::TDataTable& theirs = second.Open();
    first.Database->StartTransaction({"Items"});
    for (const std::int32_t slot : kChanged) WriteAmount(mine, first.Cursor, slot, slot);
    for (const std::int32_t slot : kChanged) EXPECT_TRUE(Refused(theirs, slot)) << "record " << slot;
    EXPECT_TRUE(RecordIsFree(theirs, kUntouched));
    first.Database->RollbackTransaction();
    for (const std::int32_t slot : kChanged) EXPECT_TRUE(RecordIsFree(theirs, slot)) << "record " << slot;
}

}  // namespace
