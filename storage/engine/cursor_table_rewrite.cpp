// Whole-table operations that move or drop every record: optimizing a table into
// an index's order, copying what a cursor sees into a new table, and emptying a
// table.
//
// Optimizing and copying write a new table through a second cursor that keeps the
// RecordIDs it is given and runs no triggers; each record is copied field by field,
// BLOBs read whole from the source and written whole into the copy. Optimizing
// then puts the copy's files in the place of the table's as one change
// (TDataDirectory::ReplaceTableFiles): the old files become the backup files, or
// are removed last, and a table is never left without its files or with a mix.

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/lib/field_types.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"

namespace vovida {

// ---------------------------------------------------------------------------
// What a copy of the table is made from

TTableDefinition TDataCursor::CopyTableDefinition(bool VisibleFieldsOnly, bool CopyIndexes) {
    TTableDefinition definition;
    std::string password;
    ReadDataHeader(password);
    definition.Locale = GetLocaleID();
    definition.UserMajorVersion = GetUserMajorVersion();
    definition.UserMinorVersion = GetUserMinorVersion();
    definition.Encrypted = IsEncrypted();
    definition.Password = password;
    definition.Description = GetDescription();
    definition.IndexPageSize = GetIndexPageSize();
    definition.BlobBlockSize = GetBlobBlockSize();
    definition.LastAutoIncValue = GetLastAutoIncValue();

    std::int32_t fields = 0;
    for (const TCursorFieldDef& field : FieldDefs) {
        if (VisibleFieldsOnly && field.Hidden) continue;
        TFieldDefinition copy = field;
        copy.Calculated = false;
        copy.FieldNumber = static_cast<std::int16_t>(++fields);
        definition.Fields.push_back(std::move(copy));
    }
    if (!CopyIndexes) return definition;

    // An index comes along when every key field is in the copy; the first one taken
    // is the primary index, which must be unique, so a repeating index that comes
    // first leaves the default primary index in place.
    auto copied = [&](const TIndexDefinition& Index) {
        for (std::int32_t i = 0; i < Index.ListedFieldCount(); ++i) {
            const std::int16_t number = Index.FieldNumbers[static_cast<std::size_t>(i)];
            if (number > fields || number == 0) return false;
        }
        return true;
    };
    if (!HasDefaultPrimaryIndex()) {
        if (const TIndexDefinition* primary = GetIndexDef(0); primary && copied(*primary))
            definition.PrimaryIndex = *primary;
    }
    for (std::int32_t slot = 1; slot <= GetSecondaryIndexCount(); ++slot) {
        const TIndexDefinition* index = GetIndexDef(slot);
        if (!index || !copied(*index)) continue;
        if (!definition.PrimaryIndex && definition.SecondaryIndexes.empty() &&
            !HasDefaultPrimaryIndex() && index->Unique) {
            TIndexDefinition primary = *index;
            primary.Name.clear();
            definition.PrimaryIndex = primary;
            continue;
        }
        definition.SecondaryIndexes.push_back(*index);
    }
    if (const TIndexDefinition* text = GetIndexDef(kTextIndexSlot); text && copied(*text))
        definition.TextIndex = *text;
    return definition;
}

TTextIndexParams TDataCursor::CopyTextIndexParams() {
    TTextIndexParams params;
    params.StopWords = GetTextIndexStopWords();
    params.SpaceChars = GetTextIndexSpaceChars();
    params.IncludeChars = GetTextIndexIncludeChars();
    return params;
}

// ---------------------------------------------------------------------------
// Copying records

void TDataCursor::CopyRecordInto(TDataCursor& Target, std::uint8_t* Source, std::uint8_t* Record) {
    Target.InitRecordBuffer(Record);
    for (std::int32_t position = 1; position <= Target.GetFieldCount(); ++position) {
        const TCursorFieldDef& field = FieldDefs[static_cast<std::size_t>(position - 1)];
        const TCursorFieldDef& into = Target.GetFieldDefByPosition(position);
        bool isNull = false;
        ReadFieldValueByDef(field, Source, isNull, nullptr);
        if (isNull) {
            Target.WriteFieldValueByDef(into, Record, true, true, nullptr);
            continue;
        }
        if (field.FieldType != kTypeBlob) {
            // The stored bytes as they are: the null flag and the value.
            std::memcpy(Record + into.NullFlagOffset, Source + field.NullFlagOffset,
                        static_cast<std::size_t>(field.PhysicalSize) + 1);
            continue;
        }
        CopyBlobInto(field.FieldNumber, Source, Target, into.FieldNumber, Record);
    }
    SetRecordID(Record, GetRecordID(Source));
    SetRecordHash(Record, GetRecordHash(Source));
}

void TDataCursor::CopyBlobInto(std::int16_t FromField, std::uint8_t* Source, TDataCursor& Target,
                               std::int16_t IntoField, std::uint8_t* Record) {
    CheckLocal();
    const std::int32_t size = OpenBlob(FromField, Source, true, false, bmRead);
    TScopeCleanup free([&] {
        try {
            FreeBlob(FromField, Source, false);
        } catch (...) {
        }
    });
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    ReadBlob(FromField, Source, false, size, bytes.data(), 0);
    Target.OpenBlob(IntoField, Record, true, false, bmReadWrite);
    Target.WriteBlob(IntoField, Record, false, size, bytes.data(), 0);
}

std::int32_t TDataCursor::CopyRecordsInto(TDataCursor& Target) {
    TProgressSteps progress(*this);
    const std::int32_t total = GetRecordCount();
    std::vector<std::uint8_t> source(static_cast<std::size_t>(RecordSize));
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Target.GetRecordBufferSize()));
    std::int32_t written = 0;
    // The copy's indexes are written once all records are in, each from its sorted
    // keys. A copy that fails part-way still gets the keys of the records it holds.
    Target.StartBulkIndexes();
    try {
        SetToBegin();
        while (GetNextRecord(source.data()) == 0) {
            if (GetRecordStatus(source.data()) == kRecordDeleted) continue;
            CopyRecordInto(Target, source.data(), record.data());
            FreeAllBlobs(false);
            Target.AppendRecord(record.data(), false, false, true, true, false);
            ++written;
            progress.Report(written, total);
        }
    } catch (...) {
        Target.EndBulkAppendAfterFailure();
        throw;
    }
    Target.EndBulkAppend();
    progress.Finish();
    Target.SetLastAutoIncValue(GetLastAutoIncValue());
    Target.SetLastRecordID(GetLastRecordID());
    return written;
}

// ---------------------------------------------------------------------------
// Optimize

std::int32_t TDataCursor::OptimizeTable(std::string_view IndexName, bool NoBackup,
                                        bool ProgressEventWanted) {
    CommitBeforeMaintenance();
    CheckTableClosed();
    CheckExclusive();
    CheckWritable();
    if (IsRemote()) {
        RemoteTableRequest(REQUEST_OPTIMIZETABLE, {NoBackup, ProgressEventWanted}, {IndexName});
        return 0;
    }

    TKeptEvents events(*this);
    OpenCursor();
    TCursorCloser closeSource(*this);
    SetIndexName(IndexName);
    TTableDefinition definition = CopyTableDefinition(false, true);
    const TTextIndexParams params = CopyTextIndexParams();

    // The copy: the same database, a fresh name, the table's own name in messages.
    auto copy = std::make_unique<TDataCursor>(Directory);
    copy->SetTableName(Directory.GetTempTableName());
    copy->SetDisplayName(TableName);
    copy->Exclusive = true;
    const std::string copyName = copy->GetTableName();
    std::int32_t written = 0;
    try {
        copy->CreateTable(definition, params, true);
        copy->KeepRecordID = true;
        copy->NoTriggers = true;
        copy->OnProgress = nullptr;
        copy->OpenCursor();
        TCursorCloser closeCopy(*copy);
        written = CopyRecordsInto(*copy);
        closeCopy.End();
        closeSource.End();
    } catch (...) {
        // The source is untouched; what was written of the copy goes.
        DropCopyTable(copyName);
        throw;
    }
    PutCopyInPlace(copyName, !NoBackup);
    events.Done();
    return written;
}

void TDataCursor::DropCopyTable(const std::string& CopyName) noexcept {
    try {
        if (!Directory.TableExists(CopyName, false, false)) return;
        Directory.ForgetTable(CopyName);
        Directory.DeleteTable(CopyName);
    } catch (...) {
    }
}

void TDataCursor::PutCopyInPlace(const std::string& CopyName, bool KeepBackup) {
    try {
        Directory.ReplaceTableFiles(TableName, CopyName, KeepBackup);
    } catch (...) {
        // The moves were taken back, unless a record of them stayed for the next
        // open to finish: then the copy's files are part of it.
        if (Directory.IsInMemory() || !DiskFileExistsExactly(Directory.MoveRecordPath(TableName)))
            DropCopyTable(CopyName);
        throw;
    }
}

// ---------------------------------------------------------------------------
// Copy

void TDataCursor::CopyTable(std::string_view DestinationDatabase, std::string_view DestinationTable,
                            bool CopyIndexes, bool ProgressEventWanted) {
    CommitBeforeMaintenance();
    if (IsRemote()) {
        RemoteCopyTable(DestinationDatabase, DestinationTable, CopyIndexes, ProgressEventWanted);
        return;
    }
    // The table can't change under the copy: its shared read lock for the copy's
    // length, which the reads on the way leave held; taking it brings the cursor up
    // to date.
    TScopeCleanup unlock([&] {
        if (!ReadLockHeld) return;
        ReadLockHeld = false;
        try {
            Table->ReadUnlockTable();
        } catch (...) {
        }
    });
    if (!Exclusive && !ReadOnlyFiles) {
        const bool changed = ReadLockTable();
        ReadLockHeld = true;
        if (changed || TableChanged()) Resync();
    }

    TDataSession& session = GetSession();
    const std::string destination = RemoveTrailingBackslashes(DestinationDatabase);
    TDataDirectory* target = &Directory;
    if (!destination.empty()) {
        if (IsMemoryDatabase(destination))
            target = session.OpenDatabase(destination, {}, false, false, false);
        else
            target = session.OpenDatabase(destination, destination, false, false, false);
    }
    TScopeCleanup closeTarget([&] {
        if (target != &Directory) session.CloseDatabase(target, false);
    });

    TTableDefinition definition = CopyTableDefinition(true, CopyIndexes);
    const TTextIndexParams params = CopyTextIndexParams();
    auto copy = std::make_unique<TDataCursor>(*target);
    copy->SetTableName(DestinationTable);
    copy->SetDisplayName(GetDisplayName());
    copy->Exclusive = true;
    copy->CreateTable(definition, params, true);
    copy->KeepRecordID = true;
    copy->NoTriggers = true;
    copy->OpenCursor();
    TCursorCloser closeCopy(*copy);
    CopyRecordsInto(*copy);
    closeCopy.End();
}

// ---------------------------------------------------------------------------
// Empty

void TDataCursor::EmptyTable() {
    CommitBeforeMaintenance();
    CheckExclusive();
    CheckWritable();
    if (!Open) RaiseCursorError(VOVIDA_NOCURRREC);
    if (IsRemote()) {
        RemoteRequest(REQUEST_EMPTYTABLE, {}, true);
        return;
    }
    // The parameters live on index pages, which go with everything else; the close
    // writes them back.
    LoadTextIndexParams();
    FreeAllBlobs(true);
    Table->EmptyTable();
    TextParamsChanged = true;
    FlushBuffers(false, false, true, true, true);
    RecomputeRangeAndFilters();
    SetToBegin();
}

}  // namespace vovida
