// Imports and stream loads into an empty table with the indexes written at the end.
//
// Appended record by record, every key of every index descends the tree from its
// root, in random order for most indexes. Into an empty table, the appends instead
// hand their keys to one sorter per index, and each tree is written once from its
// sorted keys when the last record is in (index_bulk_build.cpp). The outcome is the
// one of the appends one by one: a unique index's key is probed among the keys the
// records before took (TBulkKeySet), so a repeated key fails the same record with
// the same error, and after any failure the records that went in get their keys.
//
// Only where nobody can see the table between the first append and the trees:
// the cursor holds the table exclusively (nothing is written for good before it
// closes) or appends inside a transaction over the table (nothing before the
// commit), no other cursor of this database has the table open, and no trigger
// handler runs, which could read the table at each record. A shared table outside
// a transaction is written at each append, where other users read it, and keeps
// the record-by-record path.

#include <algorithm>
#include <exception>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_table.h"
#include "storage/engine/row_sorter.h"
#include "storage/lib/field_types.h"

namespace vovida {

bool TDataCursor::BeginBulkImport() {
    if (IsRemote() || !Table || ReadOnly || ReadOnlyFiles) return false;
    if (!Exclusive && !InTransaction()) return false;
    if (Table->GetOpenCount() != 1) return false;
    if (!NoTriggers && GetEngine().HasTriggerHandler()) return false;
    if (Table->GetRecordCount() != 0 || Table->HasFailedWrites()) return false;
    if (!BeginBulkAppend()) return false;
    try {
        TrackBulkUniqueKeys();
    } catch (...) {
        CancelBulkAppend();
        throw;
    }
    return true;
}

void TDataCursor::TrackBulkUniqueKeys() {
    BulkUniqueKeys.clear();
    TIndexSwitch indexes(*this, ActiveIndex);
    for (std::int32_t slot = 0; slot <= GetSecondaryIndexCount(); ++slot) {
        indexes.Use(static_cast<std::uint8_t>(slot));
        if (!IsIndexUnique(slot)) {
            BulkUniqueKeys.emplace_back();
            continue;
        }
        // Keys compare as their bytes unless a string is compared under the locale.
        bool bytewise = true;
        for (const TFieldDefinition& field : KeyFieldDefs)
            if (LocaleID != 0 && field.FieldType == kTypeString) bytewise = false;
        TBulkKeySet::TKeyCompare compare;
        if (!bytewise)
            compare = [Fields = KeyFieldDefs, Descending = ActiveIndexDef.DescendingFields,
                       Locale = LocaleID, Size = GetKeySize()](const std::uint8_t* A,
                                                              const std::uint8_t* B) {
                return CompareIndexKeys(Fields, Descending, Locale, A, B, Size);
            };
        BulkUniqueKeys.push_back(
            std::make_unique<TBulkKeySet>(static_cast<std::size_t>(GetKeySize()), std::move(compare)));
    }
}

void TDataCursor::KeepBulkImportInBudget() {
    if (BulkUniqueKeys.empty()) return;
    std::size_t bytes = 0;
    for (const std::unique_ptr<TBulkKeySet>& keys : BulkUniqueKeys)
        if (keys) bytes += keys->MemoryBytes();
    if (static_cast<std::int64_t>(bytes) > std::max<std::int64_t>(GetEngine().MaxIndexBuildBufferSize, 0))
        EndBulkImport();
}

void TDataCursor::EndBulkImport() {
    if (!IsBulkAppending()) return;
    try {
        EndBulkAppend();
    } catch (...) {
        // Some trees may stand and others not: the table goes back to its last
        // flush.
        CancelBulkAppend();
        try {
            DiscardBuffers(false, true, true);
        } catch (...) {
            // The failure of the build is the one to report.
        }
        throw;
    }
}

void TDataCursor::EndBulkImportAfterFailure() noexcept {
    if (!IsBulkAppending()) return;
    // A failed write that dropped the cache left the table as its last flush left
    // it, without the records whose keys were gathered. (A sorter whose run file
    // failed keeps every key it was given.)
    if (BulkIndexKeys.front()->AddedCount() != Table->GetRecordCount()) {
        CancelBulkAppend();
        return;
    }
    try {
        EndBulkImport();
    } catch (...) {
        // The failure of the import is the one to report.
    }
}

}  // namespace vovida
