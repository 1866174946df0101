// Helpers of the table cursor tests: a started engine with a session on a
// temporary folder, table definitions built from field lists, cursors made and
// opened by name, records written and read through the cursor's slot access, and
// the check that a table's indexes are sound.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/engine/tests/table_file_support.h"
#include "storage/lib/field_types.h"
#include "tests/support/temp_dir.h"

namespace enginetest {

// A definition of Fields (numbered by position) with the default indexes.
inline vovida::TTableDefinition MakeDefinition(std::vector<vovida::TFieldDefinition> Fields,
                                               std::int32_t IndexPageSize = 1024) {
    vovida::TTableDefinition definition;
    definition.IndexPageSize = IndexPageSize;
    for (std::size_t i = 0; i < Fields.size(); ++i)
        Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
    definition.Fields = std::move(Fields);
    return definition;
}

// An index definition over field numbers.
inline vovida::TIndexDefinition MakeIndex(const std::string& Name,
                                          std::vector<std::int16_t> FieldNumbers,
                                          bool Unique = false) {
    vovida::TIndexDefinition index;
    index.Name = Name;
    index.Unique = Unique;
    for (std::size_t i = 0; i < FieldNumbers.size(); ++i) index.FieldNumbers[i] = FieldNumbers[i];
    return index;
}

// A started engine (short lock-file retries) with one session on a temporary folder.
class CursorTest : public ::testing::Test {
  protected:
    // A new closed cursor on table Name of the test's database.
    std::unique_ptr<vovida::TDataCursor> NewCursor(const std::string& Name = "Items",
                                                   TSessionDatabase* In = nullptr) {
        auto cursor = std::make_unique<vovida::TDataCursor>(*(In ? In : &db)->Database);
        cursor->SetTableName(Name);
        return cursor;
    }
    // A new open cursor on table Name.
    std::unique_ptr<vovida::TDataCursor> OpenCursor(const std::string& Name = "Items",
                                                    TSessionDatabase* In = nullptr) {
        auto cursor = NewCursor(Name, In);
        cursor->OpenCursor();
        return cursor;
    }
    // A new cursor on table Name, opened exclusively.
    std::unique_ptr<vovida::TDataCursor> OpenExclusive(const std::string& Name = "Items") {
        auto cursor = NewCursor(Name);
        cursor->Exclusive = true;
        cursor->OpenCursor();
        return cursor;
    }
    // Creates table Name from Definition through an exclusive cursor.
    void CreateTable(vovida::TTableDefinition Definition, const std::string& Name = "Items",
                     bool Overwrite = false) {
        auto cursor = NewCursor(Name);
        cursor->Exclusive = true;
        cursor->CreateTable(Definition, {}, Overwrite);
    }
    // What a verification of table Name (no cursor open on it) logs between its
    // start and end lines: nothing when it finds the table sound.
    std::vector<std::string> VerificationFindings(const std::string& Name) {
        auto cursor = NewCursor(Name);
        cursor->Exclusive = true;
        std::vector<std::string> lines;
        cursor->SetLogEvent([&](const std::string& Line) { lines.push_back(Line); });
        const bool valid = cursor->RepairTable(true, false, false, false, false);
        if (lines.size() >= 2) lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
        EXPECT_EQ(valid, lines.empty());
        return lines;
    }

    testsupport::TempDir dir;
    TStartedEngine started;
    TSessionDatabase db{started.Engine, dir.path()};
};

// Appends a record to Cursor's table the way a record change writes one: under the
// write lock, into the slot the deleted-record chain or the file's end gives, with
// a new RecordID, the record count raised and the buffers flushed. Fill writes the
// field values into the record buffer. Returns the slot.
inline std::int32_t AppendThrough(vovida::TDataCursor& Cursor,
                                  const std::function<void(std::uint8_t*)>& Fill) {
    Cursor.WriteLockTable();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordSize()), 0);
    Fill(record.data());
    std::int32_t slot = 0;
    vovida::TRecord* buffer = Cursor.GetFreeRecordSlot(slot);
    vovida::TDataCursor::SetRecordStatus(record.data(), vovida::kRecordInUse);
    vovida::TDataCursor::SetRecordLink(record.data(), slot);
    vovida::TDataCursor::SetRecordID(record.data(), Cursor.NextRecordID());
    buffer->SetImage(record.data());
    Cursor.ReleaseRecordBuffer(buffer);
    Cursor.IncTableRecordCount();
    Cursor.FlushBuffers(false, false, false, false, true);
    Cursor.WriteUnlockTable();
    return slot;
}

// Appends an "Items" record.
inline std::int32_t AppendItem(vovida::TDataCursor& Cursor, std::int32_t ID, std::int32_t Amount) {
    return AppendThrough(Cursor, [&](std::uint8_t* Record) {
        Cursor.WriteFieldValue(1, Record, false, false, &ID);
        Cursor.WriteFieldValue(2, Record, false, false, &Amount);
    });
}

// Appends an "Items" record through the cursor's own record change (keys, locks,
// flush), as the dataset posts a new record; returns its slot.
inline std::int32_t PostItem(vovida::TDataCursor& Cursor, std::int32_t ID, std::int32_t Amount) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()), 0);
    Cursor.InitRecordBuffer(record.data());
    Cursor.WriteFieldValue(1, record.data(), false, false, &ID);
    Cursor.WriteFieldValue(2, record.data(), false, false, &Amount);
    Cursor.AppendRecord(record.data(), true, false, false, false, true);
    return vovida::TDataCursor::GetRecordLink(record.data());
}

// One block read of Cursor's: forward the first block when First, else the next;
// backward the last, else the prior. Returns the read's status.
inline std::uint16_t ReadBlockOn(vovida::TDataCursor& Cursor, bool Forward, bool First, std::int32_t& Count,
                                 std::uint8_t* Records, std::uint8_t* Bookmarks) {
    if (Forward)
        return First ? Cursor.ReadFirstRecordBlock(Count, Records, Bookmarks)
                     : Cursor.ReadNextRecordBlock(Count, Records, Bookmarks);
    return First ? Cursor.ReadLastRecordBlock(Count, Records, Bookmarks)
                 : Cursor.ReadPriorRecordBlock(Count, Records, Bookmarks);
}

// The bytes of record slot Slot as the table holds them.
inline std::vector<std::uint8_t> ReadSlot(vovida::TDataCursor& Cursor, std::int32_t Slot) {
    vovida::TRecord* buffer = Cursor.PinRecordSlot(Slot);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(buffer->GetImageSize()));
    buffer->GetImage(record.data());
    Cursor.ReleaseRecordBuffer(buffer);
    Cursor.EndRead();
    return record;
}

// Whether every index of the open table is sound and holds a key per record, and
// every record's words are in the text index.
inline ::testing::AssertionResult TableSound(vovida::TDataCursor& Cursor) {
    const std::int32_t records = Cursor.GetTableRecordCount();
    const std::uint8_t active = Cursor.GetActiveIndex();
    for (std::int32_t slot = 0; slot <= Cursor.GetSecondaryIndexCount(); ++slot) {
        Cursor.SetActiveIndex(static_cast<std::uint8_t>(slot));
        const std::int32_t root = Cursor.GetRootPage();
        if (root == 0 ? records != 0 : !Cursor.VerifyIndexTree(root, nullptr, records))
            return ::testing::AssertionFailure() << "index " << slot << " is not sound";
    }
    Cursor.SetActiveIndex(vovida::kTextIndexSlot);
    if (Cursor.GetRootPage() != 0 && !Cursor.VerifyIndexTree(Cursor.GetRootPage(), nullptr, -1))
        return ::testing::AssertionFailure() << "the text index is not sound";
    std::int32_t live = 0;
    for (std::int32_t slot = 1; slot <= Cursor.GetPhysicalRecordCount(); ++slot) {
        const std::vector<std::uint8_t> image = ReadSlot(Cursor, slot);
        if (vovida::TDataCursor::GetRecordStatus(image.data()) == vovida::kRecordDeleted) continue;
        ++live;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
        std::copy(image.begin(), image.end(), record.begin());
        if (!Cursor.VerifyRecordTextWords(record.data(), slot))
            return ::testing::AssertionFailure() << "words of slot " << slot << " missing";
    }
    Cursor.SetActiveIndex(active);
    if (live != records) return ::testing::AssertionFailure() << live << " live slots, " << records;
    return ::testing::AssertionSuccess();
}

// The RecordIDs of the records in index Slot's order; with AndBack, followed by
// the negated RecordIDs of the walk back from the end.
inline std::vector<std::int32_t> RecordIDsInIndexOrder(vovida::TDataCursor& Cursor, std::uint8_t Slot,
                                                       bool AndBack = false) {
    // Through record-number order, so that the switch takes the index afresh.
    Cursor.SwitchIndex(vovida::kNoActiveIndex);
    Cursor.SwitchIndex(Slot);
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) ids.push_back(vovida::TDataCursor::GetRecordID(record.data()));
    if (!AndBack) return ids;
    Cursor.SetToEnd();
    while (Cursor.GetPriorRecord(record.data()) == 0)
        ids.push_back(-vovida::TDataCursor::GetRecordID(record.data()));
    return ids;
}

// Calls Use with the key in each index (primary and secondary) of the record in
// slot Slot, while that index is active.
inline void ForEachKeyOf(vovida::TDataCursor& Cursor, std::int32_t Slot,
                         const std::function<void(const std::uint8_t*)>& Use) {
    const std::vector<std::uint8_t> record = ReadSlot(Cursor, Slot);
    const std::uint8_t active = Cursor.GetActiveIndex();
    vovida::TKeyBuffer key{};
    for (std::int32_t index = 0; index <= Cursor.GetSecondaryIndexCount(); ++index) {
        Cursor.SetActiveIndex(static_cast<std::uint8_t>(index));
        Cursor.BuildKey(record.data(), key.data());
        Use(key.data());
    }
    Cursor.SetActiveIndex(active);
}

// Inserts the keys of every index (primary and secondary) of the record in slot
// Slot, as a record change does after writing the slot; the cursor must be allowed
// to change the table's trees (exclusive, or holding the write lock).
inline void AddKeysOf(vovida::TDataCursor& Cursor, std::int32_t Slot) {
    ForEachKeyOf(Cursor, Slot, [&](const std::uint8_t* Key) { Cursor.AddKey(Key, Slot); });
}

// Removes the keys of every index of the record in slot Slot, as a record change
// does before freeing the slot; the same cursor rule as AddKeysOf.
inline void RemoveKeysOf(vovida::TDataCursor& Cursor, std::int32_t Slot) {
    ForEachKeyOf(Cursor, Slot, [&](const std::uint8_t* Key) { Cursor.RemoveKey(Key); });
}

// Appends an "Items" record with its keys.
inline std::int32_t AppendIndexedItem(vovida::TDataCursor& Cursor, std::int32_t ID,
                                      std::int32_t Amount) {
    const std::int32_t slot = AppendItem(Cursor, ID, Amount);
    AddKeysOf(Cursor, slot);
    return slot;
}

// A cursor on table Table of the database in Folder, with an engine of its own: for
// the child processes of crash tests, where each process makes its own engine.
struct TProcessCursor {
    explicit TProcessCursor(const std::string& Folder, const std::string& Table = "Ledger")
        : Db(Started.Engine, Folder), Cursor(*Db.Database) {
        Cursor.SetTableName(Table);
    }
    TStartedEngine Started;
    TSessionDatabase Db;
    vovida::TDataCursor Cursor;
};

}  // namespace enginetest
