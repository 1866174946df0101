/*
 * Takes a cursor from open to close and keeps its picture of a table in step with other writers.
 * Opening gets the table from the directory, copies its field definitions and sizes, then
 * positions the cursor; closing undoes this and hands the table back. Reads run between BeginRead
 * and EndRead, which compare the table's change counters with the cursor's snapshot and resync
 * when they differ. Index pages, record slots and blob blocks are fetched pinned through the
 * table, and a false result tells the caller to start that fetch over. While a fetch runs, the
 * table's files ask the cursor how far to read ahead.
 */
#include "storage/engine/data_cursor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "storage/engine/data_session.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/row_sorter.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/path_names.h"

namespace vovida {

namespace {

constexpr std::size_t kMaxCursorTableName = 60;
// The first run a walk in record-number order reads: a few records, as many as
// one small read brings at about the cost of one.
constexpr std::int32_t kFirstWalkRunBytes = 4096;
// The record slots a look at every slot reads at once.
constexpr std::int32_t kSlotScanBytes = 64 * 1024;

// A table or display name as the cursor keeps it: the file-name part without the
// data extension, trimmed, cut to 60 characters.
std::string CleanTableName(std::string_view Name, std::string_view DataExtension) {
    // The outer trim takes off blanks that can be left at the end once the extension is gone.
    std::string name = TrimName(ExtractBaseFileName(TrimName(Name), DataExtension));
    if (name.size() > kMaxCursorTableName) name.resize(kMaxCursorTableName);
    return name;
}

// The assignment goes through the base reference, so only the table's part of the definition is
// copied; what TCursorFieldDef adds keeps its initial values until something such as
// FillFieldOrigin sets it.
TCursorFieldDef CursorCopyOf(const TFieldDefinition& Field) {
    TCursorFieldDef copy;
    static_cast<TFieldDefinition&>(copy) = Field;
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Object and names

TDataCursor::TDataCursor(TDataDirectory& Directory, bool HandleFromReply)
    : Directory(Directory),
      Parser(std::make_unique<TExpressionParser>(this)),
      Verifier(std::make_unique<TExpressionVerifier>(this)),
      RecordIDDef(CursorCopyOf(RecordIDDefinition())),
      RecordHashDef(CursorCopyOf(RecordHashDefinition())) {
    if (IsRemote() && !HandleFromReply) RemoteCreate();
    // Registered last: if RemoteCreate throws, the destructor does not run, and the directory
    // would keep a pointer to a cursor that no longer exists.
    Directory.AddCursor(this);
}

TDataCursor::~TDataCursor() {
    Invalidate();
    // An exception leaving a destructor would end the program, so a failed close is dropped here.
    // Code that must know of the failure has to call CloseCursor itself first.
    try {
        CloseCursor(true);
    } catch (...) {
    }
    if (IsRemote() && !StatementResult) RemoteFree();
    Directory.RemoveCursor(this);
}

// The name can only change while the cursor is closed, since the open table was looked up by it.
// The display name has no such limit.
void TDataCursor::SetTableName(std::string_view Name) {
    if (Open) RaiseCursorError(VOVIDA_TABLEOPEN);
    TableName = CleanTableName(Name, GetEngine().TableDataExtension);
}

void TDataCursor::SetDisplayName(std::string_view Name) {
    DisplayName = CleanTableName(Name, GetEngine().TableDataExtension);
}

std::string TDataCursor::GetDisplayName() const {
    return DisplayName.empty() ? TableName : DisplayName;
}

void TDataCursor::RaiseCursorError(std::uint16_t Code, std::string_view FieldName,
                                   std::string_view IndexName) const {
    RaiseEngineError(Code, {}, {}, Directory.GetDisplayName(), GetDisplayName(), FieldName,
                     IndexName);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataCursor::LimitRecordCache(std::int32_t Bytes) {
    // Does nothing on a closed cursor, and the limit is not remembered for a later open: it has to
    // be set again after each OpenCursor.
    if (!Open || IsRemote()) return;
    Table->GetDataFile().SetBufferLimit(Bytes);
}

void TDataCursor::OpenCursor(bool FromReply) {
    if (Open) return;
    FieldDefs.clear();
    ActiveIndex = kUnsetActiveIndex;
    try {
        Table =
            Directory.OpenTable(TableName, DisplayName, !(NoPositioning || NoOpenCheck),
                                SharedReuse, SourceTable, StatementResult, Temporary, Exclusive);
        // Set before the rest of the opening, because CloseCursor returns at once when Open is
        // false. A failure in TakeOpenTable would otherwise leave the table held and the work
        // records allocated.
        Open = true;
        if (IsRemote()) {
            RemoteOpen(FromReply);
            return;
        }
        TakeOpenTable();
    } catch (...) {
        try {
            // A second error raised by the cleanup is dropped, so that the rethrow below passes on
            // the one that made the open fail.
            CloseCursor(true);
        } catch (...) {
        }
        throw;
    }
}

// Fills the cursor from the table just opened. The order counts: FieldCount and RecordSize must be
// set before the field definitions and work records that are sized by them, and those before any
// positioning.
void TDataCursor::TakeOpenTable() {
    if (Table->IsReadOnly()) ReadOnly = true;
    ReadOnlyFiles = Table->IsReadOnlyByAttribute();
    if (ReadOnlyFiles) ReadOnly = true;

    LocaleID = Table->GetLocaleID();
    Collation = &GetEngine().GetCollationTable(LocaleID);
    FieldCount = Table->GetFieldCount();
    RecordSize = Table->GetRecordSize();
    // Taken before range and position are worked out, so a change that arrives during the opening
    // still shows up as a difference at the next check.
    SnapshotChangeCounters();
    LoadFieldDefinitions();
    AllocateWorkRecords();
    WorkPage = Table->NewWorkPage(kPrimaryIndexSlot);
    EntryNumber = 1;
    Ordinal = 1;
    RangeStart = 1;
    RangeEnd = Table->GetRecordCount();
    RangeStartKey.fill(0);
    RangeEndKey.fill(0);
    FiltersActive = false;
    FilteredRecordCount = 0;
    Bof = false;
    Eof = false;
    // A read-only cursor cannot write a new index file and goes on without one. After a rebuild
    // the record count is taken again, as RangeEnd was set from the count before it.
    if (Table->IsIndexMissing() && !ReadOnly) {
        RebuildMissingIndexFile();
        RangeEnd = Table->GetRecordCount();
    }
    // A cursor opened this way keeps kUnsetActiveIndex and has no current record; the caller has
    // to choose an order before it walks the table.
    if (NoPositioning) return;

    // Record order costs a bitmap over every slot of the table: a statement
    // that reads through an index asks for none.
    SetActiveIndex(SourceTable && !SourceOnIndex ? kNoActiveIndex : kPrimaryIndexSlot);
    TCursorReadGuard read(*this);
    RecomputeRangeAndFilters();
    // Ended by hand, not left to the destructor, which would swallow an error from giving the lock
    // back.
    read.End();
    SetToBegin();
}

// Closing a closed cursor does nothing. Errors from ending the read period, saving the text
// parameters or CloseTable are held back in failure and raised at the very end, when the state is
// reset and the table handed over.
void TDataCursor::CloseCursor(bool Final) {
    if (!Open) return;
    std::exception_ptr failure;
    try {
        // Needs Table still set: it gives back a kept read lock and takes this cursor off the
        // session's list of yielding periods.
        KeepReadPeriod(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (IsRemote()) RemoteClose();

    Filters.clear();
    FiltersActive = false;
    RangeActive = false;
    RangeStartKey.fill(0);
    RangeEndKey.fill(0);
    // A table whose files go right after this close needs no parameters written.
    if (TextParamsChanged && !ReadOnly && !IsRemote() && !Table->DiscardsOnClose()) {
        try {
            // The pages are changed and flushed while the write lock is held, so no other user
            // reads a half-written parameter chain. Release is called inside the try so that its
            // error is kept like the others.
            TTableWriteLockGuard lock(*Table);
            SaveTextIndexParams();
            FlushBuffers(false, false, false, true, false);
            lock.Release();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Cleared even when the save failed or was skipped; the next open then loads the parameters
    // from its own table instead of using these.
    TextParamsChanged = false;
    TextParamsLoaded = false;
    // Runs while Table is still set, since the leaf of a bulk append belongs to the open table.
    FreeOpenState();

    // The cursor counts as closed before CloseTable is called. If that call throws, a second
    // CloseCursor returns at once and does not hand the same table back twice.
    TDataTable* table = Table;
    Table = nullptr;
    Open = false;
    try {
        Directory.CloseTable(table, Final, SharedReuse, SourceTable, StatementResult);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }

    LocaleID = 0;
    Collation = nullptr;
    FieldDefs.clear();
    FieldCount = 0;
    RecordSize = 0;
    HasConstraints = HasDefaults = HasCalcFields = HasAutoInc = false;
    // Handlers last for one open only. Code that closes and reopens a cursor on the way keeps them
    // in a TKeptEvents.
    OnSteppedProgress = nullptr;
    OnLog = nullptr;
    OnProgress = nullptr;
    OnDataLost = nullptr;
    if (failure) std::rethrow_exception(failure);
}

void TDataCursor::FreeOpenState() {
    // A bulk append ends with the table: the leaf its primary tree fills is let go.
    CancelBulkAppend();
    CurrentRecord.clear();
    CompareRecord.clear();
    WorkRecord.clear();
    HashRecord.clear();
    WorkPage.reset();
    SparePage.reset();
    EntryNumber = 0;
    Ordinal = 0;
    RangeStart = 0;
    RangeEnd = 0;
    FilteredRecordCount = 0;
    Bof = false;
    Eof = false;
    RecordNumber = 0;
    ClearLevels();
    ActiveIndex = kUnsetActiveIndex;
    ActiveIndexDef = TIndexDefinition{};
    KeyFieldDefs.clear();
    FilterBitmap.SetSize(0);
    RangeBitmap.SetSize(0);
    LiveBitmap.SetSize(0);
    // With these at zero the first walk after a reopen starts with a short run; WalkRunLimitAt
    // would otherwise compare it with a run in the previous table.
    WalkRunEnd = 0;
    WalkRunDirection = 0;
    WalkRunLimit = 0;
    LeafAheadRun = 0;
    FilterKeys.Clear();
    CurrentKey.fill(0);
    BlobBlocksWanted = 0;
    FreeAllBlobs(true, true);
}

// All four buffers hold a whole record of RecordSize bytes, prefix included, so field offsets
// apply to them unchanged. They start zeroed.
void TDataCursor::AllocateWorkRecords() {
    const auto size = static_cast<std::size_t>(RecordSize);
    for (std::vector<std::uint8_t>* record :
         {&CurrentRecord, &CompareRecord, &WorkRecord, &HashRecord})
        record->assign(size, 0);
}

void TDataCursor::LoadFieldDefinitions() {
    FieldDefs.clear();
    FieldDefs.reserve(static_cast<std::size_t>(FieldCount));
    HasConstraints = HasDefaults = HasCalcFields = HasAutoInc = false;
    for (std::int32_t n = 1; n <= FieldCount; ++n) {
        const TFieldDefinition* stored = Table->GetFieldDef(n);
        // The field count promises a definition for numbers 1 to FieldCount, so a gap means the
        // header is damaged.
        if (!stored) RaiseCursorError(VOVIDA_HEADERCORRUPT);
        TCursorFieldDef field = CursorCopyOf(*stored);
        if (field.FieldType == kTypeInteger && field.Subtype == kSubtypeAutoInc) HasAutoInc = true;
        if (field.Required || !field.MinValue.empty() || !field.MaxValue.empty())
            HasConstraints = true;
        if (!field.DefaultValue.empty()) HasDefaults = true;
        // Three cases: a plain table cursor's fields originate in its own table; a statement
        // result with no source table gets just its own field numbers; one that reads a source
        // table gets no origin here.
        if (!StatementResult)
            FillFieldOrigin(field);
        else if (!SourceTable)
            field.OriginFieldNumber = field.FieldNumber;
        FieldDefs.push_back(std::move(field));
    }
}

// Builds the origin as table and field, so field City of table orders gives orders.City, cut to
// kMaxOriginLength. A server session reports the database name, other sessions the directory path.
void TDataCursor::FillFieldOrigin(TCursorFieldDef& Field) const {
    Field.OriginName = LeftSubstring(TableName + "." + Field.Name, kMaxOriginLength);
    Field.OriginFieldNumber = Field.FieldNumber;
    Field.OriginDatabase = LeftSubstring(
        GetSession().IsServerSession() ? Directory.GetDatabaseName() : Directory.GetDirectoryPath(),
        kMaxOriginLength);
}

// ---------------------------------------------------------------------------
// Change detection

void TDataCursor::SnapshotChangeCounters() {
    if (!Table) return;
    DataChangeCount = Table->GetDataChangeCount();
    IndexChangeCount = Table->GetIndexChangeCount();
    BlobChangeCount = Table->GetBlobChangeCount();
}

// With the table open exclusively, or its files read-only, nobody else can change it and the
// counters are not compared. Otherwise inequality is tested, not growth, so a counter that wraps
// around still counts as a change.
bool TDataCursor::TableChanged() const {
    if (!Table || Exclusive || ReadOnlyFiles) return false;
    return DataChangeCount != Table->GetDataChangeCount() ||
           IndexChangeCount != Table->GetIndexChangeCount() ||
           BlobChangeCount != Table->GetBlobChangeCount();
}

// The snapshot comes first: a change that lands while the range is being recomputed then differs
// from it and causes another resync, where a later snapshot would hide it. The position is found
// again last, against the new range and filters.
void TDataCursor::Resync() {
    SnapshotChangeCounters();
    RecomputeRangeAndFilters();
    ResyncCurrent();
}

void TDataCursor::ResyncIfChanged() {
    if (ChangeDetectionOff) return;
    if (TableChanged()) Resync();
}

void TDataCursor::BeginRead() {
    // A remote cursor's reads are the server's.
    if (!Table || IsRemote()) return;
    // Strict detection locks the table and resyncs at the start of the read. Without it, counters
    // are compared with no lock taken here, so the table may still change between this call and
    // the fetches that follow.
    if (GetSession().GetStrictChangeDetection()) {
        if (Exclusive || ReadOnlyFiles) return;
        ReadLockAndResync();
    } else {
        ResyncIfChanged();
    }
}

// Gives back the read lock unless ReadLockHeld says it is to stay. In a read period the lock is
// kept over several reads: with ReadPeriodLimit 3, the first two ends return early and the third
// resets the count and unlocks. Ends that find no lock held are not counted.
void TDataCursor::EndRead() {
    if (!Table || IsRemote() || Exclusive || ReadOnlyFiles || ReadLockHeld) return;
    if (ReadPeriodOn) {
        const TDataTableLocks* locks = Table->GetLocks();
        if (!locks || !locks->Holds(kTableReadLocked)) return;
        if (++ReadPeriodEnds < ReadPeriodLimit) return;
        ReadPeriodEnds = 0;
    }
    Table->ReadUnlockTable();
}

// Turns on or off a period in which EndRead keeps the lock over many reads. Periods do not nest: a
// call that asks for the present state returns at once, and its Yielding value is ignored.
void TDataCursor::KeepReadPeriod(bool On, bool Yielding) {
    if (On == ReadPeriodOn) return;
    if (On) {
        if (!Table || IsRemote() || Exclusive || ReadOnlyFiles) return;
        ReadPeriodOn = true;
        ReadPeriodEnds = 0;
        ReadPeriodLimit = LongScanShare(Table->GetDataFile().GetElementCount());
        ReadPeriodYields = Yielding;
        // Puts the cursor on the session's list, through which ReadLockTable of another cursor can
        // make it give its kept lock back before waiting for a lock on a different table.
        if (Yielding) GetSession().GetYieldingReadPeriods().push_back(this);
        return;
    }
    ReadPeriodOn = false;
    ReadPeriodEnds = 0;
    if (ReadPeriodYields) {
        std::vector<TDataCursor*>& yielding = GetSession().GetYieldingReadPeriods();
        // Taken off the list before the unlock below, which may throw, so the session is not left
        // with a pointer to a cursor that may soon be gone.
        std::erase(yielding, this);
        ReadPeriodYields = false;
    }
    if (!Table || ReadLockHeld) return;
    const TDataTableLocks* locks = Table->GetLocks();
    if (locks && locks->Holds(kTableReadLocked)) Table->ReadUnlockTable();
}

// Spreads a long scan over about TableMaxReadLockCount locks. With a count of 100, 10000 records
// give 100 reads per lock; 50 records give 0, raised to 1, so the lock goes back after each read.
// The inner max avoids a division by zero.
std::int32_t TDataCursor::LongScanShare(std::int32_t Records) const {
    return std::max<std::int32_t>(1, Records / std::max<std::int32_t>(1, GetEngine().TableMaxReadLockCount));
}

// Gives up the lock but not the period: ReadPeriodOn stays set, and counting starts afresh with
// the next lock.
void TDataCursor::GiveBackKeptReadLock() {
    ReadPeriodEnds = 0;
    if (!Table || ReadLockHeld) return;
    const TDataTableLocks* locks = Table->GetLocks();
    if (locks && locks->Holds(kTableReadLocked)) Table->ReadUnlockTable();
}

void TDataCursor::Refresh() {
    if (!Table) return;
    if (IsRemote()) {
        RemotePositionRequest(REQUEST_REFRESH, false);
        return;
    }
    // Nobody else can have changed such a table, so there is nothing to refresh.
    if (Exclusive || ReadOnlyFiles) return;
    try {
        ReadLockAndResync();
    } catch (...) {
        try {
            // The lock may have been taken before the resync failed, so it is given back here
            // before the first error goes on to the caller.
            EndRead();
        } catch (...) {
        }
        throw;
    }
    EndRead();
}

// If BeginRead throws, the constructor fails and the destructor will not run. The lock that
// BeginRead may already hold is therefore given back here.
TCursorReadGuard::TCursorReadGuard(TDataCursor& Cursor) : Cursor(Cursor) {
    try {
        Cursor.BeginRead();
    } catch (...) {
        try {
            Cursor.EndRead();
        } catch (...) {
        }
        throw;
    }
    Active = true;
}

TCursorReadGuard::~TCursorReadGuard() {
    if (!Active) return;
    // The destructor may run while another exception is on its way, so an unlock error is dropped.
    // Call End where that error matters.
    try {
        Cursor.EndRead();
    } catch (...) {
    }
}

void TCursorReadGuard::End() {
    if (!Active) return;
    // Cleared before the call, so that a throwing EndRead is not followed by a second one from the
    // destructor.
    Active = false;
    Cursor.EndRead();
}

// ---------------------------------------------------------------------------
// Table properties

std::unique_ptr<TDataFile> TDataCursor::ClosedDataHeader() {
    // Lets the property getters below work on a closed cursor: the header is read and loaded into
    // a temporary TDataFile that answers like the open one. Nothing is cached, so each such call
    // reads the header again.
    std::string password;
    const auto header = ReadDataHeader(password);
    auto file = std::make_unique<TDataFile>(GetEngine(), nullptr);
    file->LoadRemoteHeader(header.data());
    return file;
}

std::int32_t TDataCursor::GetLastAutoIncValue() {
    return Table ? Table->GetLastAutoIncValue() : ClosedDataHeader()->GetLastAutoIncValue();
}

std::int32_t TDataCursor::GetBlobBlockSize() {
    return Table ? Table->GetBlobBlockSize() : ClosedDataHeader()->GetBlobBlockSize();
}

std::int32_t TDataCursor::GetIndexPageSize() {
    return Table ? Table->GetIndexPageSize() : ClosedDataHeader()->GetIndexPageSize();
}

// While open the cursor's own copy serves. CloseCursor sets that copy to 0, so a closed cursor has
// to ask the header.
TLocaleID TDataCursor::GetLocaleID() {
    return Table ? LocaleID : ClosedDataHeader()->GetLocaleID();
}

std::uint16_t TDataCursor::GetUserMajorVersion() {
    return Table ? Table->GetUserMajorVersion() : ClosedDataHeader()->GetUserMajorVersion();
}

std::uint16_t TDataCursor::GetUserMinorVersion() {
    return Table ? Table->GetUserMinorVersion() : ClosedDataHeader()->GetUserMinorVersion();
}

// ---------------------------------------------------------------------------
// Record prefix

std::int32_t TDataCursor::GetRecordLink(const std::uint8_t* Record) {
    // The accessors here fix the layout of the record prefix: link in bytes 1 to 4, record ID in 5
    // to 8, and the 16 bytes of the MD5 hash in 9 to 24. The numbers are little-endian and not
    // aligned, so they must go through GetLE32 and PutLE32.
    return static_cast<std::int32_t>(GetLE32(Record + 1));
}

void TDataCursor::SetRecordLink(std::uint8_t* Record, std::int32_t Link) {
    PutLE32(Record + 1, static_cast<std::uint32_t>(Link));
}

std::int32_t TDataCursor::GetRecordID(const std::uint8_t* Record) {
    return static_cast<std::int32_t>(GetLE32(Record + 5));
}

void TDataCursor::SetRecordID(std::uint8_t* Record, std::int32_t ID) {
    PutLE32(Record + 5, static_cast<std::uint32_t>(ID));
}

TMD5Digest TDataCursor::GetRecordHash(const std::uint8_t* Record) {
    TMD5Digest hash;
    std::memcpy(hash.data(), Record + 9, hash.size());
    return hash;
}

void TDataCursor::SetRecordHash(std::uint8_t* Record, const TMD5Digest& Hash) {
    std::memcpy(Record + 9, Hash.data(), Hash.size());
}

// Reads the second of two 32-bit numbers stored after the field's null flag: with NullFlagOffset
// 40 the flag is byte 40, the first number starts at 41 and this one takes 45 to 48. FromTable
// says whose numbering FieldNumber follows, the table's or the cursor's.
std::int32_t TDataCursor::GetFieldInt32At5(std::int32_t FieldNumber, const std::uint8_t* Record,
                                           bool FromTable) {
    const TFieldDefinition& field =
        FromTable ? GetTableFieldDef(FieldNumber) : GetFieldDef(FieldNumber);
    return static_cast<std::int32_t>(GetLE32(Record + field.NullFlagOffset + 5));
}

void TDataCursor::SetFieldInt32At5(std::int32_t FieldNumber, std::uint8_t* Record,
                                   std::int32_t Value, bool FromTable) {
    const TFieldDefinition& field =
        FromTable ? GetTableFieldDef(FieldNumber) : GetFieldDef(FieldNumber);
    PutLE32(Record + field.NullFlagOffset + 5, static_cast<std::uint32_t>(Value));
}

// ---------------------------------------------------------------------------
// Calculated fields and filter expressions

void TDataCursor::CalculateFields(std::uint8_t* Record) {
    // While one calculation runs, a nested call for the same cursor returns here, so an expression
    // that leads back to the cursor cannot recurse without end.
    if (!HasCalcFields || Calculating) return;
    Calculating = true;
    struct TReset {
        bool& Flag;
        // Clears the flag on an exception too; left set, it would turn off calculation for the
        // rest of the cursor's life.
        ~TReset() { Flag = false; }
    } reset{Calculating};
    for (TCursorFieldDef& field : FieldDefs) {
        if (!field.Calculated || !field.Expression) continue;
        TExpToken& result = *field.Expression;
        // Results go into the same record that the expressions read from. A calculated field
        // therefore sees the new value of one that stands before it in FieldDefs, but the old
        // value of one that comes after.
        EvaluateExpression(&result, Record, this, LocaleID, &TDataCursor::GetExpressionColumnValue);
        WriteFieldValueByDef(field, Record, false, true, result.IsNull ? nullptr : result.Value());
    }
}

void TDataCursor::GetExpressionColumnValue(TExpressionOwner* Owner, const void* Record,
                                           TExpToken& Column) {
    // The cast holds only if the evaluator was given a TDataCursor as owner, as CalculateFields
    // does with this.
    auto* cursor = static_cast<TDataCursor*>(Owner);
    if (!Column.SourceTable) Column.SourceTable = cursor;
    // A filter's columns, and those of an SQL statement's expression fields, carry
    // the table's field numbers, which a cursor with its own field list (a live SQL
    // result numbers its fields by result position) need not share: the table's
    // definition first, the cursor's for a field the table does not have.
    const auto number = static_cast<std::int16_t>(Column.FieldNumber);
    const TFieldDefinition* field = cursor->FindTableFieldDefByNumber(number);
    if (!field) field = cursor->FindFieldDefByNumber(number);
    if (!field) field = &cursor->GetTableFieldDef(number);
    cursor->LoadColumnValue(*field, static_cast<const std::uint8_t*>(Record), Column, false);
}

void TDataCursor::LoadColumnValue(const TFieldDefinition& Field, const std::uint8_t* Record,
                                  TExpToken& Column, bool NullsEmpty) {
    bool isNull = false;
    // With no buffer passed, this call is used for the null flag only; the value itself is copied
    // further down.
    ReadFieldValueByDef(Field, Record, isNull, nullptr);
    Column.IsNull = isNull;
    if (Field.FieldType == kTypeBlob) {
        // The value of a BLOB column is its whole contents; a memo's is a text.
        const std::vector<std::uint8_t> contents =
            isNull ? std::vector<std::uint8_t>{} : LoadBlobContents(Field, Record);
        if (Field.Subtype == kSubtypeMemo) {
            Column.SetTextValue(
                std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
        } else {
            Column.SetValueSize(static_cast<std::uint32_t>(contents.size()));
            if (!contents.empty()) std::memcpy(Column.Value(), contents.data(), contents.size());
        }
        return;
    }
    // Fields with a negative number have no null flag byte, so their value starts right at the
    // offset. For others it is one byte on: offset 40 puts the value at 41.
    const std::uint8_t* value = Record + Field.NullFlagOffset + (Field.FieldNumber < 0 ? 0 : 1);
    // IsNull is set either way. NullsEmpty decides whether a null column also gets an empty or
    // zeroed value or the bytes the record happens to hold.
    const bool empty = isNull && NullsEmpty;
    if (Field.FieldType == kTypeString) {
        // One byte of the physical size is kept for the closing zero. A size of 21 gives at most
        // 20 characters, and strnlen stops there even when the field is full and no zero is found.
        const std::size_t most = Field.PhysicalSize > 0 ? Field.PhysicalSize - 1u : 0u;
        const auto* text = reinterpret_cast<const char*>(value);
        Column.SetTextValue(empty ? std::string_view() : std::string_view(text, strnlen(text, most)));
        return;
    }
    Column.SetValueSize(Field.PhysicalSize);
    if (empty)
        std::memset(Column.Value(), 0, Field.PhysicalSize);
    else
        std::memcpy(Column.Value(), value, Field.PhysicalSize);
}

// The parser is kept for the cursor's whole life, so names and error settings are set again before
// each parse. NextToken must run once after SetText, to have the first token ready for
// ParseExpression.
TExpressionTree TDataCursor::ParseFilterExpression(std::string_view Text) {
    Parser->ErrorCode = VOVIDA_INVALIDFILTER;
    Parser->DatabaseName = Directory.GetDisplayName();
    Parser->TableName = GetDisplayName();
    Parser->Context = "filter expression";
    Parser->CurrentQuery = this;
    Parser->ErrorRaiser = &RaiseTextError;
    Parser->SetText(Text, 1, 1);
    Parser->NextToken();
    return Parser->ParseExpression(AllowPredicates);
}

void TDataCursor::VerifyFilterExpression(TExpToken* Root) {
    Verifier->ErrorCode = VOVIDA_INVALIDFILTER;
    Verifier->DatabaseName = Directory.GetDisplayName();
    Verifier->TableName = GetDisplayName();
    Verifier->Context = "filter expression";
    Verifier->ErrorRaiser = &RaiseTextError;
    Verifier->SetColumnResolver(
        this, [this](TExpressionQuery*, TExpToken& Column) { return ResolveFilterColumn(Column); });
    Verifier->VerifyExpression(Root, true, true);
    // Tested after VerifyExpression, which works out the types. An expression such as a bare sum
    // is well formed but cannot decide whether a record is visible.
    if (Root->Type != kTypeBoolean)
        RaiseEngineError(VOVIDA_INVALIDFILTER, {}, {}, Directory.GetDisplayName(), GetDisplayName(),
                         {}, {}, "filter expression must be a boolean expression", {}, {}, 0, 0);
}

bool TDataCursor::ResolveFilterColumn(TExpToken& Column) {
    if (!Table) return false;
    const TFieldDefinition* field = FindTableFieldDefByName(Column.Name);
    if (!field || field->FieldNumber == 0) return false;
    // Negative field numbers survive the unsigned store: -1 becomes 65535 here, and
    // GetExpressionColumnValue casts it back to a signed 16-bit -1.
    Column.FieldNumber = static_cast<std::uint16_t>(field->FieldNumber);
    Column.TableName.clear();
    Column.Type = field->FieldType;
    Column.Subtype = field->Subtype;
    Column.Scale = field->PhysicalDecimals;
    Column.Size = field->PhysicalSize;
    return true;
}

const TExpressionFunction* TDataCursor::FindFunction(std::string_view Name) const {
    return GetEngine().FindExpressionFunction(Name);
}

std::string TDataCursor::GetTableDataExtension() const {
    return GetEngine().TableDataExtension;
}

std::optional<std::vector<std::uint8_t>> TDataCursor::DoCustomFunction(
    const TCustomFunctionCall& Call) {
    return GetEngine().DoCustomFunction(Call);
}

TTextErrorRaiser TDataCursor::GetErrorRaiser() const {
    return &RaiseTextError;
}

// ---------------------------------------------------------------------------
// Buffer access

std::int32_t TDataCursor::ActiveIndexSlot() const {
    // An ActiveIndex of kIndexSlotCount or more names no index of the table; the primary slot
    // stands in, so that page calls still get a valid slot.
    return ActiveIndex < kIndexSlotCount ? ActiveIndex : kPrimaryIndexSlot;
}

// Only rpPinned hands over a page, which the caller must release. On rpRetry the table was found
// changed, and the caller has to begin its descent again.
TDataCursor::TRootPageResult TDataCursor::GetActiveRootPage(TPage*& Page) {
    Page = nullptr;
    const std::int32_t root = GetRootPage();
    if (root == 0) return rpEmpty;
    if (!Table->GetIndexPage(this, ActiveIndexSlot(), root, Page)) return rpRetry;
    const std::uint8_t type = Page->GetPageType();
    // An empty index is recorded as root page 0, so a root page that exists but has no keys is
    // damage. The page is released before the raise, since the caller never receives it.
    if ((type != kPageRootNode && type != kPageRootLeaf) || Page->GetKeyCount() == 0) {
        ReleaseIndexPage(Page);
        Page = nullptr;
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    }
    return rpPinned;
}

bool TDataCursor::GetIndexPage(std::int32_t PageNumber, TPage*& Page, bool TextParams) {
    return Table->GetIndexPage(this, TextParams ? kTextIndexSlot : ActiveIndexSlot(), PageNumber,
                               Page);
}

void TDataCursor::ReleaseIndexPage(TPage* Page) {
    // A leaf of a join range's read, in an index larger than its cache, leaves the
    // cache with its last use: the ranges of the outer rows come in no order of the
    // key, so each lands on a leaf far from the last and is read once, and kept the
    // leaves would push out the nodes every descent passes. The leaf copy stays
    // current: the cached pages are as they were, and the one that left is as the
    // file holds it.
    TBufferedFile& file = Table->GetIndexFile();
    if (RangeReading && Page && Page->IsLeaf() && file.GetElementCount() > file.GetCapacity()) {
        // Asked before the release, which can change the file's stamp. The new stamp is taken over
        // only if the leaf copy was current before; otherwise an outdated copy would pass for a
        // current one.
        const bool current = WorkPageStamp == file.GetChangeStamp();
        if (file.ReleaseAndUncache(Page) && current) WorkPageStamp = file.GetChangeStamp();
        return;
    }
    Table->ReleaseIndexPage(Page);
}

// Returns the first page of the parameter chain pinned, or nullptr when none has been saved, in
// which case LoadTextIndexParams uses the defaults. The root is read again on each retry, as the
// change that caused it may have moved it.
TPage* TDataCursor::GetTextParamsPage() {
    for (;;) {
        const std::int32_t first = Table->GetIndexDataRootPage(kTextIndexSlot);
        if (first == 0) return nullptr;
        TPage* page = nullptr;
        if (!GetIndexPage(first, page, true)) continue;
        if (page->GetPageType() != kPageRaw) {
            ReleaseIndexPage(page);
            RaiseCursorError(VOVIDA_INDEXCORRUPT);
        }
        return page;
    }
}

TPage* TDataCursor::GetNewIndexPage(bool RawTextPage) {
    const std::int32_t slot = RawTextPage ? kTextIndexSlot : ActiveIndexSlot();
    TIndexFile& file = Table->GetIndexFile();
    for (;;) {
        // Noted before the page number is taken, to tell a page reused from the free chain from
        // one added to the file. Only the first kind has a link to follow.
        const bool fromChain = file.GetFirstFreePage() != 0;
        const std::int32_t number = file.GetNextFreePage();
        TPage* page = nullptr;
        if (!Table->GetIndexPage(this, slot, number, page)) continue;
        // The next free page must be read from the link before Clear prepares the page for its new
        // use, or the rest of the chain would be lost.
        if (fromChain) Table->SetFirstFreeIndexPage(page->GetNextPage());
        page->Clear(slot);
        if (RawTextPage) {
            page->SetPageType(kPageRaw);
            page->SetRawBodySize(page->GetBodySize());
        } else {
            // A starting value only; a caller that wants a leaf or an inner node has to set the
            // type itself.
            page->SetPageType(kPageRootNode);
        }
        return page;
    }
}

// Puts the page at the head of the free chain: with 7 at the head, freeing page 12 links 12 to 7
// and makes 12 the head, and GetNewIndexPage then takes 12 and restores 7. The page is released
// here, so the caller must not touch it again.
void TDataCursor::FreeIndexPage(TPage* Page) {
    Page->SetKeyCount(0);
    Page->SetNextPage(Table->GetIndexFile().GetFirstFreePage());
    Table->SetFirstFreeIndexPage(Page->ElementNumber);
    ReleaseIndexPage(Page);
}

// Gives 0 for a closed cursor and when no index is active, which GetActiveRootPage reports as
// rpEmpty.
std::int32_t TDataCursor::GetRootPage() const {
    if (!Table || ActiveIndex >= kIndexSlotCount) return 0;
    return Table->GetIndexRootPage(ActiveIndex);
}

void TDataCursor::SetRootPage(std::int32_t Page) {
    if (ActiveIndex >= kIndexSlotCount) return;
    Table->SetIndexRootPage(ActiveIndex, Page);
}

std::int32_t TDataCursor::GetDataRootPage(std::int32_t Slot) const {
    return Table->GetIndexDataRootPage(Slot);
}

void TDataCursor::SetDataRootPage(std::int32_t Slot, std::int32_t Page) {
    Table->SetIndexDataRootPage(Slot, Page);
}

void TDataCursor::LevelUp() {
    // A descent this deep is taken as damage: nodes that lead back to one another would otherwise
    // be followed for ever.
    if (Level >= kMaxDescentLevels) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    ++Level;
}

void TDataCursor::LevelDown() {
    // Levels count from 1, the root, so going up from there leaves the level as it is.
    if (Level > 1) --Level;
}

void TDataCursor::ClearLevels() {
    LevelPages.fill(0);
    LevelEntries.fill(0);
    Level = 1;
}

TRecord* TDataCursor::GetFreeRecordSlot(std::int32_t& Slot) {
    for (;;) {
        // Read before the slot is chosen. A slot equal to this head came from the free chain,
        // which then has to be moved on; with a head of 0 there is no chain to update.
        const std::int32_t first = Table->GetDataFile().GetFirstFreeSlot();
        Slot = Table->GetNextFreeRecord();
        TRecord* record = nullptr;
        if (!GetRecordBuffer(Slot, kReadDirectionNone, record)) continue;
        if (first != 0 && Slot == first) {
            // A chain that leads to a slot in use would have the new record overwrite it.
            if (record->GetStatus() != kRecordDeleted) {
                ReleaseRecordBuffer(record);
                RaiseCursorError(VOVIDA_FILECORRUPT);
            }
            Table->SetFirstFreeRecord(record->GetFreeLink());
        }
        return record;
    }
}

// The status is set as well as the link, because GetFreeRecordSlot accepts a slot from the chain
// only if it is marked deleted. The record is released here and no longer belongs to the caller.
void TDataCursor::FreeRecordSlot(TRecord* Record) {
    Record->SetStatus(kRecordDeleted);
    Record->SetFreeLink(Table->GetDataFile().GetFirstFreeSlot());
    Table->SetFirstFreeRecord(Record->ElementNumber);
    ReleaseRecordBuffer(Record);
}

// Clears the flag and the first number of each stored blob field in the record before the slot
// joins the free chain. The blob blocks themselves are not freed here. The work is done on a copy
// of the image, which is then written back.
void TDataCursor::FreeRecordSlotWithoutBlobs(std::int32_t Slot) {
    TRecord* record = PinRecordSlot(Slot, kReadDirectionNone);
    if (GetBlobFieldCount() > 0) {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(record->GetImageSize()));
        record->GetImage(image.data());
        for (const TCursorFieldDef& field : FieldDefs) {
            if (field.FieldType != kTypeBlob || field.Calculated) continue;
            std::uint8_t* at = image.data() + field.NullFlagOffset;
            at[0] = 0;
            PutLE32(at + 1, 0);
        }
        record->SetImage(image.data());
    }
    FreeRecordSlot(record);
}

bool TDataCursor::GetRecordBuffer(std::int32_t Slot, int Direction, TRecord*& Record) {
    return Table->GetRecordBuffer(this, Slot, Direction, Record);
}

// For callers that have no work of their own to redo: the fetch is repeated until it succeeds. The
// record comes back pinned and has to be released.
TRecord* TDataCursor::PinRecordSlot(std::int32_t Slot, int Direction) {
    TRecord* record = nullptr;
    while (!GetRecordBuffer(Slot, Direction, record)) {
    }
    return record;
}

void TDataCursor::LookAtEverySlot(const std::function<bool(const TRecord&)>& Look) {
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    // At 100 bytes a record a run is 65536 / 100 = 655 slots. For 1000 slots the first run covers
    // 1 to 655 and the second the remaining 345. Records larger than the buffer are read one by
    // one.
    const std::int32_t run = std::max<std::int32_t>(
        1, kSlotScanBytes / std::max<std::int32_t>(Table->GetRecordSize(), 1));
    std::unique_ptr<TRecord> scratch = Table->NewWorkRecord();
    bool more = true;
    auto look = [&](std::int32_t, const TRecord& Record) {
        // ScanRecords is not told to stop, so after Look has returned false the remaining records
        // of the run are passed over without being shown to it, and the outer loop then ends.
        if (more) more = Look(Record);
    };
    for (std::int32_t first = 1; first <= slots && more; first += run) {
        const std::int32_t count = std::min(run, slots - first + 1);
        if (!Table->ScanRecords(this, first, count, *scratch, look))
            Table->ScanRecords(this, first, count, *scratch, look);
    }
}

// Works like GetFreeRecordSlot: the head is noted first, and the chain moves on only if the block
// came from it. The block is returned pinned with its old contents.
TBlock* TDataCursor::GetFreeBlobBlock(std::int32_t& BlockNumber) {
    TBlobFile& file = Table->GetBlobFile();
    for (;;) {
        const std::int32_t first = file.GetFirstFreeBlock();
        BlockNumber = Table->GetNextFreeBlobBlock();
        TBlock* block = nullptr;
        if (!Table->GetBlobBlock(this, BlockNumber, kReadDirectionNone, block)) continue;
        if (first != 0 && BlockNumber == first) Table->SetFirstFreeBlobBlock(block->GetNextBlock());
        return block;
    }
}

void TDataCursor::FreeBlobBlock(TBlock* Block) {
    Block->SetNextBlock(Table->GetBlobFile().GetFirstFreeBlock());
    Table->SetFirstFreeBlobBlock(Block->ElementNumber);
    ReleaseBlobBlock(Block);
}

bool TDataCursor::GetBlobBlock(std::int32_t BlockNumber, std::int32_t BlocksWanted,
                               TBlock*& Block) {
    // Stored before the fetch, because the blob file asks for it through GetBlobReadAheadCount
    // while the read is under way.
    BlobBlocksWanted = BlocksWanted;
    return Table->GetBlobBlock(
        this, BlockNumber, BlocksWanted > 1 ? kReadDirectionForward : kReadDirectionNone, Block);
}

// ---------------------------------------------------------------------------
// What the table's files ask of the cursor

bool TDataCursor::ReadLockTable() {
    // False here means that no lock is needed, not that one was refused.
    if (!Table || Exclusive || ReadOnlyFiles) return false;
    // No kept lock of a yielding period is held while this one is waited for.
    for (TDataCursor* kept : GetSession().GetYieldingReadPeriods())
        if (kept != this && kept->Table != Table) kept->GiveBackKeptReadLock();
    return Table->ReadLockTable();
}

// Answers how many records to read in one go, the wanted one included. The kind of walk decides: a
// scan of all slots takes the full limit going forward, a walk by number follows the bits of its
// bitmap, an index walk follows the leaf's entries, and a single fetch reads one record.
std::int32_t TDataCursor::GetRecordReadAheadCount(std::int32_t Limit, int Direction) {
    ++ReadAheadDecisions;
    const bool forward = Direction == kReadDirectionForward;
    std::int32_t count = 1;
    if (SlotScan) {
        if (forward) count = Limit;
    } else if (ScanBitmap || ActiveIndex == kNoActiveIndex) {
        // The records read by number: those of a per-record walk, or the visible ones.
        const TRecordsBitmap& map = ScanBitmap ? *ScanBitmap : FilterBitmap;
        // Only a walk record by record is held to a growing run; a scan with its own bitmap is
        // known to go on and may use the full limit from the start.
        if (!ScanBitmap) Limit = std::min(Limit, WalkRunLimitAt(RecordNumber, Direction, Limit));
        const std::int32_t size = map.GetRecordCount();
        auto inside = [&](std::int32_t n) { return n >= 1 && n <= size; };
        const std::int32_t bridge = Limit / 4;
        const std::int32_t step = forward ? 1 : -1;
        const std::int32_t start = ScanBitmap ? ScanSlot : RecordNumber;
        // The slot of the last record a block read still wants (0: past the run).
        std::int32_t blockEnd = BlockRecordsLeft == 1 ? start : 0;
        std::int32_t n = start + step;
        while (count < Limit && inside(n)) {
            // The visible records from n on.
            const std::int32_t visible = map.SetRunFrom(n, forward, Limit - count);
            // Looks for the slot where the block's last wanted record lies. Standing on record 10
            // with three wanted and 11 to 14 visible, count is 1 and n is 11, so blockEnd becomes
            // 12 and the run is cut to 10, 11 and 12.
            if (BlockRecordsLeft > count && BlockRecordsLeft <= count + visible)
                blockEnd = n + step * (BlockRecordsLeft - count - 1);
            count += visible;
            n += step * visible;
            if (count >= Limit || !inside(n)) break;
            n += step;  // over the hidden record that ended the run
            // The run goes on at a visible record at most bridge + 1 further on;
            // the bitmap finds it a word at a time, as the bits of a sparse
            // walk (a join's matches) lie far apart.
            const std::int32_t next = map.FirstSetBetween(n, n + step * (bridge + 1));
            if (next == 0) break;
            n = next;
        }
        // A block read's run ends with the block's last record: the next block
        // goes on where it ended, with a run twice as long.
        if (blockEnd != 0) count = std::min(count, (blockEnd - start) * step + 1);
    } else if (HasCurrentEntry()) {
        // A walk of the index: the records of the leaf's next entries. A read made
        // while no entry is current (a record found by its number, a filter's key
        // list gathered) reads its own record alone; the walks themselves check the
        // leaves they reach.
        count = CountConsecutiveRecords(*WorkPage, Limit, EntryNumber, forward);
    }
    // The wanted record itself must be read, so the result is at least 1 even for a limit of 0.
    // The inner max also keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow.
    count = std::clamp(count, 1, std::max(Limit, 1));
    if (!SlotScan && !ScanBitmap && ActiveIndex == kNoActiveIndex) {
        // Remembered so that WalkRunLimitAt can tell whether the next read goes on from here. Five
        // records from record 10 end at 14 going forward and at 6 going backward.
        WalkRunEnd = forward ? RecordNumber + count - 1 : RecordNumber - count + 1;
        WalkRunDirection = Direction;
    }
    ReadAheadRecords += count;
    return count;
}

// Lets the run grow while a walk proves to be steady. With 100-byte records and a limit of 655 it
// starts at 4096 / 100 = 40 and goes to 80, 160, 320 and 640; the next value, 656, is cut to 655
// by the caller. One jump elsewhere, or a change of direction, brings it back to 40.
std::int32_t TDataCursor::WalkRunLimitAt(std::int32_t Slot, int Direction, std::int32_t Limit) {
    const std::int32_t first =
        std::max<std::int32_t>(kFirstWalkRunBytes / std::max(RecordSize, 1), 1);
    // Going on from the last run (past a gap the run could have bridged) doubles
    // the run; anything else starts again.
    const std::int32_t beyond =
        Direction == kReadDirectionForward ? Slot - WalkRunEnd : WalkRunEnd - Slot;
    // With a limit of 655, a read from 1 to 165 slots past the end of the last run still goes on
    // from it. A read inside that run, or behind it, does not.
    const bool goesOn = WalkRunDirection == Direction && WalkRunLimit > 0 && beyond >= 1 &&
                        beyond <= Limit / 4 + 2;
    // Capping at half the limit before doubling keeps the value near the limit, however long the
    // walk lasts.
    WalkRunLimit = goesOn ? std::min(WalkRunLimit, Limit / 2 + 1) * 2 : first;
    return WalkRunLimit;
}

std::int32_t TDataCursor::GetBlobReadAheadCount(std::int32_t Limit) {
    // At least one block, the one asked for, is read even when BlobBlocksWanted is 0, as it is
    // after FreeOpenState.
    return std::max(1, std::min(Limit, BlobBlocksWanted));
}

void TDataCursor::DoLogMessage(const std::string& Message) {
    if (OnLog) OnLog(ToShortString(Message));
}

void TDataCursor::DoSteppedProgress(const std::string& Step, std::int32_t Percent) {
    if (OnSteppedProgress) OnSteppedProgress(Step, Percent);
}

void TDataCursor::DoProgress(std::int32_t Percent) {
    if (OnProgress) OnProgress(Percent);
}

// Holds copies of the cursor's four handlers during an operation that may close the cursor, which
// clears them. Progress is passed on only below 100, so that the end of an inner step is not
// reported as the end of the whole.
TDataCursor::TKeptEvents::TKeptEvents(TDataCursor& Cursor)
    : Cursor(Cursor),
      SteppedProgress(Cursor.OnSteppedProgress),
      Log(Cursor.OnLog),
      Progress(Cursor.OnProgress),
      DataLost(Cursor.OnDataLost) {
    // The handler captures this object, so the object must stay in place and outlive the handler's
    // use; the destructor puts the former handler back.
    Cursor.OnProgress = [this](std::int32_t Percent) {
        if (Percent < 100 && Progress) Progress(Percent);
    };
}

TDataCursor::TKeptEvents::~TKeptEvents() {
    Cursor.OnSteppedProgress = std::move(SteppedProgress);
    Cursor.OnLog = std::move(Log);
    Cursor.OnProgress = std::move(Progress);
    Cursor.OnDataLost = std::move(DataLost);
}

TProgressSteps::TProgressSteps(TDataCursor& Cursor, std::string_view StepText)
    : Cursor(Cursor), Step(Cursor.GetProgressStepPercent()), StepText(ToShortString(StepText)) {}

void TProgressSteps::Pass(std::int32_t Percent) {
    if (StepText)
        Cursor.DoSteppedProgress(*StepText, Percent);
    else
        Cursor.DoProgress(Percent);
    // Remembered however the 100 was reached, so that Finish does not report it a second time.
    if (Percent == 100) Finished = true;
}

// Passes a percentage on only when it has grown by at least Step since the last one. With nothing
// to count, Total is 0 and the division is never reached.
void TProgressSteps::Report(std::int64_t Done, std::int64_t Total) {
    if (Total <= 0) return;
    // Rounds to the nearest percent in whole numbers: 1 of 3 gives 203 / 6 = 33, and 2 of 3 gives
    // 403 / 6 = 67. The 64-bit type leaves room for the factor of 200.
    const auto percent = static_cast<std::int32_t>((Done * 200 + Total) / (Total * 2));
    if (percent < Reported + Step) return;
    Pass(percent);
    Reported = percent;
}

void TProgressSteps::Finish() {
    // Needed because Report can stop short of the end: after 98 with a step of 5, it would not
    // pass on 100.
    if (!Finished) Pass(100);
}

void TDataCursor::DoDataLost(TDataLossCause Cause, const std::string& Context, bool& StopAsking,
                             bool& Continue) {
    // Without a handler both flags keep the values the caller gave them, so the caller must set
    // its default answer beforehand.
    if (OnDataLost) OnDataLost(Cause, Context, StopAsking, Continue);
}

}  // namespace vovida
