// Several processes changing one record through cursors at once: each adds 1 to a
// shared counter many times, every time under the record's lock, while another
// process keeps reading the record. No increment may be lost and no read may see
// a record half written.
//
// Each process makes its own engine after the fork (the test process holds none
// while it forks); children report the first check that failed by their exit code,
// 0 when every check passed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/engine/tests/table_file_support.h"
#include "storage/lib/field_types.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using enginetest::TSessionDatabase;
using enginetest::TStartedEngine;
using testsupport::Channel;
using testsupport::ChildProcess;
using testsupport::TempDir;
using namespace vovida;

constexpr int kWriters = 4;
constexpr std::int32_t kIncrements = 500;

// "Counter": one record whose three value fields always agree: Value, Twice (2 x
// Value) and Text (Value in decimal).
enum : std::int32_t { fID = 1, fValue, fTwice, fText };

TTableDefinition CounterDefinition() {
    TTableDefinition definition;
    definition.IndexPageSize = 1024;
    definition.Fields = {enginetest::MakeField("ID", kTypeInteger),
                         enginetest::MakeField("Value", kTypeInteger),
                         enginetest::MakeField("Twice", kTypeInteger),
                         enginetest::MakeField("Text", kTypeString, 20)};
    for (std::size_t i = 0; i < definition.Fields.size(); ++i)
        definition.Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
    TIndexDefinition primary;
    primary.Unique = true;
    primary.FieldNumbers[0] = fID;
    definition.PrimaryIndex = primary;
    return definition;
}

// One process's use of the folder: an engine (lock-file waits long enough never to
// fail under this load), a session and a cursor on "Counter" standing on its record.
struct TCounterUser {
    TCounterUser(const std::string& Path, std::uint8_t LockRetries, std::uint16_t LockWait)
        : Started(32768), Db(Started.Engine, Path, LockRetries, LockWait), Cursor(*Db.Database) {
        Cursor.SetTableName("Counter");
        Cursor.OpenCursor();
        Record.assign(static_cast<std::size_t>(Cursor.GetRecordBufferSize()), 0);
        Cursor.SetToBegin();
        Cursor.GetNextRecord(Record.data());
    }
    std::int32_t Int(std::int32_t Field) {
        bool isNull = true;
        std::int32_t value = 0;
        Cursor.ReadFieldValue(Field, Record.data(), isNull, &value);
        return isNull ? -1 : value;
    }
    // Whether the record read holds three values that agree, and its own RecordHash.
    bool Whole() {
        bool isNull = true;
        char text[21] = {};
        Cursor.ReadFieldValue(fText, Record.data(), isNull, text);
        const std::int32_t value = Int(fValue);
        return !isNull && Int(fTwice) == 2 * value && std::to_string(value) == text &&
               SameDigestMD5(TDataCursor::GetRecordHash(Record.data()),
                             Cursor.ComputeRecordHash(Record.data()));
    }

    TStartedEngine Started;
    TSessionDatabase Db;
    TDataCursor Cursor;
    std::vector<std::uint8_t> Record;
};

void CreateCounter(const std::string& Path) {
    TStartedEngine started;
    TSessionDatabase db(started.Engine, Path);
    TDataCursor cursor(*db.Database);
    cursor.SetTableName("Counter");
    cursor.Exclusive = true;
    TTableDefinition definition = CounterDefinition();
    cursor.CreateTable(definition, {}, false);
    cursor.Exclusive = false;
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.GetRecordBufferSize()), 0);
    const std::int32_t id = 1;
    const std::int32_t zero = 0;
    cursor.WriteFieldValue(fID, record.data(), false, false, &id);
    cursor.WriteFieldValue(fValue, record.data(), false, false, &zero);
    cursor.WriteFieldValue(fTwice, record.data(), false, false, &zero);
    cursor.WriteFieldValue(fText, record.data(), false, false, "0");
    cursor.AppendRecord(record.data(), true, false, false, false, true);
}

// Adds 1 to the counter Count times, each under the record's lock as a dataset's
// edit does; a lock that is not had in time, or a record changed since it was read,
// starts that increment again.
int AddToCounter(const std::string& Path, std::int32_t Count) {
    // Short record-lock tries: a writer that does not get the lock reads again.
    TCounterUser user(Path, 5, 2);
    for (std::int32_t done = 0; done < Count;) {
        try {
            CHILD_CHECK(user.Cursor.GetCurrentRecord(user.Record.data(), false) == 0, 1);
            CHILD_CHECK(user.Cursor.GetCurrentRecord(user.Record.data(), true) == 0, 2);
            CHILD_CHECK(user.Whole(), 3);
            const std::int32_t value = user.Int(fValue) + 1;
            const std::int32_t twice = 2 * value;
            const std::string text = std::to_string(value);
            user.Cursor.WriteFieldValue(fValue, user.Record.data(), false, false, &value);
            user.Cursor.WriteFieldValue(fTwice, user.Record.data(), false, false, &twice);
            user.Cursor.WriteFieldValue(fText, user.Record.data(), false, false, text.c_str());
            user.Cursor.ModifyRecord(user.Record.data(), true, false, true);
            ++done;
        } catch (const EVOVIDAEngineError& e) {
            if (e.ErrorCode != VOVIDA_RECLOCKFAILED && e.ErrorCode != VOVIDA_KEYORRECDELETED)
                return 4;
            user.Cursor.CancelRecord();
        }
        CHILD_CHECK(!user.Cursor.GetTable()->IsRecordLocked(1), 5);
    }
    return 0;
}

// Reads the counter under strict change detection until Finished is posted: every
// read shows a whole record, and the value never goes back.
int WatchCounter(const std::string& Path, Channel& Started, Channel& Finished) {
    TCounterUser user(Path, 5, 2);
    user.Db.Session->SetStrictChangeDetection(true);
    Started.Post();
    std::int32_t last = 0;
    for (bool finished = false; !finished;) {
        finished = Finished.Wait(0) > 0;
        CHILD_CHECK(user.Cursor.GetCurrentRecord(user.Record.data(), false) == 0, 1);
        CHILD_CHECK(user.Whole(), 2);
        const std::int32_t value = user.Int(fValue);
        CHILD_CHECK(value >= last, 3);
        last = value;
    }
    CHILD_CHECK(last == kWriters * kIncrements, 4);
    return 0;
}

TEST(RecordLockStressTest, ConcurrentIncrementsUnderRecordLocksLoseNothing) {
    TempDir dir;
    CreateCounter(dir.path());

    Channel watching, finished;
    ChildProcess reader([&] { return WatchCounter(dir.path(), watching, finished); });
    ASSERT_GT(watching.Wait(), 0);
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int n = 0; n < kWriters; ++n)
        writers.push_back(
            std::make_unique<ChildProcess>([&] { return AddToCounter(dir.path(), kIncrements); }));
    for (int n = 0; n < kWriters; ++n) EXPECT_EQ(writers[n]->Join(), 0) << "writer " << n;
    finished.Post();
    EXPECT_EQ(reader.Join(), 0);

    TCounterUser user(dir.path(), 5, 2);
    EXPECT_EQ(user.Int(fValue), kWriters * kIncrements);
    EXPECT_TRUE(user.Whole());
    EXPECT_EQ(user.Cursor.GetRecordCount(), 1);
    EXPECT_TRUE(user.Cursor.VerifyIndexTree(user.Cursor.GetRootPage(), nullptr, 1));
}

}  // namespace
