// Helpers of the tests of sessions, databases, open tables, locks and transactions:
// a table "Items" of two Integer fields (ID, Amount), a stand-in for the cursor that
// the table's files read for, and record reads and changes done the way cursors do
// them (read lock around a read; write lock, record lock, change, flush, unlocks in
// reverse order around a change).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/engine/buffered_file_callbacks.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/data_table.h"
#include "storage/engine/field_storage.h"
#include "storage/engine/index_file.h"
#include "storage/lib/field_types.h"
#include "storage/lib/index_key.h"
#include "storage/lib/little_endian.h"

namespace enginetest {

// Record offsets of the two fields of "Items": a null flag byte, then the value.
constexpr std::int32_t kIDAt = vovida::kRecordPrefixSize;
constexpr std::int32_t kAmountAt = kIDAt + 5;

// The definition of "Items": ID and Amount, both Integer, with the default primary
// index.
inline vovida::TTableDefinition ItemsDefinition() {
    vovida::TTableDefinition definition;
    definition.IndexPageSize = 1024;
    for (const char* name : {"ID", "Amount"}) {
        vovida::TFieldDefinition field;
        field.Name = name;
        field.FieldType = vovida::kTypeInteger;
        vovida::SetFieldPhysicalSize(field);
        field.FieldNumber = static_cast<std::int16_t>(definition.Fields.size() + 1);
        field.NullFlagOffset = static_cast<std::uint16_t>(definition.Fields.empty() ? kIDAt : kAmountAt);
        definition.Fields.push_back(field);
    }
    return definition;
}

// The cursor a table's files read for: its read lock is the table's.
class TTestCursor : public vovida::TBufferedFileCursor {
  public:
    explicit TTestCursor(vovida::TDataTable* Table = nullptr) : Table(Table) {}
    bool ReadLockTable() override { return Table && Table->ReadLockTable(); }
    std::int32_t GetRecordReadAheadCount(std::int32_t, int) override { return 1; }
    std::int32_t GetBlobReadAheadCount(std::int32_t) override { return 1; }
    void DoLogMessage(const std::string& Message) override { Lines.push_back(Message); }

    vovida::TDataTable* Table;       // the table read for
    std::vector<std::string> Lines;  // log lines given
};

// Pins record Slot of Table, starting over while the table turns out changed.
inline vovida::TRecord* PinRecord(vovida::TDataTable& Table, TTestCursor& Cursor,
                                  std::int32_t Slot) {
    vovida::TRecord* record = nullptr;
    while (!Table.GetRecordBuffer(&Cursor, Slot, vovida::kReadDirectionNone, record)) {
    }
    return record;
}

inline std::int32_t GetInt(const vovida::TRecord& Record, std::int32_t At) {
    return static_cast<std::int32_t>(vovida::GetLE32(Record.GetImageBytes() + At + 1));
}

inline void SetInt(vovida::TRecord& Record, std::int32_t At, std::int32_t Value) {
    Record.GetImageBytes()[At] = 1;
    vovida::PutLE32(Record.GetImageBytes() + At + 1, static_cast<std::uint32_t>(Value));
    Record.SetDirty();
}

// Locks record Slot for Table and gives back the read lock the record lock took, as
// a cursor's operation does when it ends.
inline void HoldRecord(vovida::TDataTable& Table, std::int32_t Slot) {
    Table.LockRecord(Slot);
    Table.ReadUnlockTable();
}

// Whether Table can lock record Slot now (it is unlocked again at once).
inline bool RecordIsFree(vovida::TDataTable& Table, std::int32_t Slot) {
    try {
        HoldRecord(Table, Slot);
    } catch (const vovida::EVOVIDAEngineError& e) {
        if (e.ErrorCode == vovida::VOVIDA_RECLOCKFAILED) return false;
        throw;
    }
    Table.UnlockRecord(Slot);
    return true;
}

// The Amount of record Slot, read under the table's read lock.
inline std::int32_t ReadAmount(vovida::TDataTable& Table, TTestCursor& Cursor, std::int32_t Slot) {
    vovida::TTableReadLockGuard lock(Table);
    vovida::TRecord* record = PinRecord(Table, Cursor, Slot);
    const std::int32_t amount = GetInt(*record, kAmountAt);
    Table.ReleaseRecordBuffer(record);
    lock.Release();
    return amount;
}

// Sets the Amount of record Slot as a cursor's edit does: the write lock (unless
// the table is in a transaction), the record lock, the change, the flush, then the
// unlocks in reverse order.
inline void WriteAmount(vovida::TDataTable& Table, TTestCursor& Cursor, std::int32_t Slot,
                        std::int32_t Amount) {
    std::optional<vovida::TTableWriteLockGuard> write;
    if (!Table.InTransaction()) write.emplace(Table);
    Table.LockRecord(Slot);
    vovida::TRecord* record = PinRecord(Table, Cursor, Slot);
    SetInt(*record, kAmountAt, Amount);
    Table.ReleaseRecordBuffer(record);
    Table.FlushBuffers(false, true, false, false, false);
    Table.UnlockRecord(Slot);
    if (write) write->Release();
}

// Adds the key of record Slot, whose RecordID is RecordID, to Table's default
// primary index (null flag and RecordID), as the last entry of its one root leaf:
// the few records a test appends come in RecordID order and fit that leaf.
inline void AddDefaultPrimaryKey(vovida::TDataTable& Table, TTestCursor& Cursor, std::int32_t Slot,
                                 std::int32_t RecordID) {
    std::int32_t root = Table.GetIndexRootPage(vovida::kPrimaryIndexSlot);
    const bool first = root == 0;
    if (first) root = Table.GetIndexPageCount() + 1;  // appended
    vovida::TPage* page = nullptr;
    while (!Table.GetIndexPage(&Cursor, vovida::kPrimaryIndexSlot, root, page)) {
    }
    if (first) {
        page->SetPageType(vovida::kPageRootLeaf);
        Table.SetIndexRootPage(vovida::kPrimaryIndexSlot, root);
    }
    std::uint8_t key[5] = {1};
    vovida::IntegerToIndexKey(RecordID, key + 1);
    std::int32_t position = page->GetKeyCount();
    page->InsertEntry(key, position);
    page->SetEntryPointer(position, Slot);
    EXPECT_FALSE(page->IsOverfull()) << "more records than one leaf holds";
    Table.ReleaseIndexPage(page);
}

// Appends a record (ID, Amount) with its key as a cursor's insert does; returns its
// slot.
inline std::int32_t AppendItem(vovida::TDataTable& Table, TTestCursor& Cursor, std::int32_t ID,
                               std::int32_t Amount) {
    std::optional<vovida::TTableWriteLockGuard> write;
    if (!Table.InTransaction()) write.emplace(Table);
    const std::int32_t slot = Table.GetPhysicalRecordCount() + 1;
    const std::int32_t recordID = Table.NextRecordID();
    vovida::TRecord* record = PinRecord(Table, Cursor, slot);
    record->SetRecordNumber(slot);
    record->SetRecordID(recordID);
    SetInt(*record, kIDAt, ID);
    SetInt(*record, kAmountAt, Amount);
    Table.ReleaseRecordBuffer(record);
    AddDefaultPrimaryKey(Table, Cursor, slot, recordID);
    Table.IncRecordCount();
    Table.FlushBuffers(false, true, false, false, false);
    if (write) write->Release();
    return slot;
}

// One session with a folder open (as database "Test", or Name) and a table open
// for a cursor's use (Open).
struct TSessionDatabase {
    TSessionDatabase(vovida::TDataEngine& Engine, const std::string& Path,
                     std::uint8_t RetryCount = 2, std::uint16_t WaitTime = 10,
                     const std::string& Name = "Test")
        : Session(Engine.CreateSession()) {
        Session->SetLockRetryCount(RetryCount);
        Session->SetLockWaitTime(WaitTime);
        Database = Session->OpenDatabase(Name, Path, false, false, false);
    }
    // Opens a table for a cursor's use and points the cursor at it.
    vovida::TDataTable& Open(const std::string& Name = "Items") {
        Table = Database->OpenTable(Name, {}, true, false, false, false, false, false);
        Cursor.Table = Table;
        return *Table;
    }
    // Closes the table Open opened.
    void Close() {
        Database->CloseTable(Table, false, false, false, false);
        Table = nullptr;
        Cursor.Table = nullptr;
    }

    vovida::TDataSession* Session;             // owned by the engine
    vovida::TDataDirectory* Database = nullptr;  // owned by the session
    vovida::TDataTable* Table = nullptr;       // owned by the database
    TTestCursor Cursor;
};

// Starts Engine with lock-file tries short enough for tests that expect a lock to
// fail (the default waits are 32768 tries 3 ms apart).
inline void StartTestEngine(vovida::TDataEngine& Engine, std::uint16_t LockFileRetries = 5) {
    Engine.TableReadLockRetryCount = LockFileRetries;
    Engine.TableWriteLockRetryCount = LockFileRetries;
    Engine.TableTransLockRetryCount = LockFileRetries;
    Engine.StartEngine("vovida.lck");
}

// An engine started as StartTestEngine starts it, for members that need it started
// before they are made.
struct TStartedEngine {
    explicit TStartedEngine(std::uint16_t LockFileRetries = 5) {
        StartTestEngine(Engine, LockFileRetries);
    }
    vovida::TDataEngine Engine;
};

// One user of a folder in a process of its own: an engine, a session, and "Items"
// open for a cursor's use.
struct TFolderUser {
    explicit TFolderUser(const std::string& Path, std::uint16_t LockFileRetries = 5,
                         std::uint8_t RetryCount = 2, std::uint16_t WaitTime = 10)
        : Started(LockFileRetries), Db(Started.Engine, Path, RetryCount, WaitTime), Items(Db.Open()) {}

    TStartedEngine Started;
    TSessionDatabase Db;
    vovida::TDataTable& Items;
};

// Creates "Items" in Path with Count records, slot n holding ID n and Amount n * 10,
// through a short-lived engine of its own (none may be alive in the process).
inline void CreateItems(const std::string& Path, std::int32_t Count, const std::string& Name = "Items") {
    vovida::TDataEngine engine;
    engine.StartEngine("vovida.lck");
    vovida::TDataSession* session = engine.CreateSession();
    vovida::TDataDirectory* database = session->OpenDatabase("Test", Path, false, false, false);
    vovida::TDataTable* table = database->CreateTable(Name, ItemsDefinition(), false);
    database->CloseTable(table, false, false, false, false);
    table = database->OpenTable(Name, {}, true, false, false, false, false, false);
    TTestCursor cursor(table);
    for (std::int32_t n = 1; n <= Count; ++n) AppendItem(*table, cursor, n, n * 10);
    database->CloseTable(table, false, false, false, false);
}

// Milliseconds Body takes.
template <class F>
std::int64_t MillisecondsOf(F&& Body) {
    const auto start = std::chrono::steady_clock::now();
    Body();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
        .count();
}

}  // namespace enginetest
