/*
 * Connects a dataset's record window, fields and edits to an engine cursor. OpenCursor creates the
 * cursor, InternalOpen sizes the record buffers and binds the fields, and CloseCursor lets the
 * cursor go. Navigation arrives in GetRecord, which reads a single record or serves one from
 * block_, a window of records read ahead. While a block is partly served the cursor stands ahead
 * of the dataset's own record, so methods that depend on its position call SyncCursor first, and
 * those about to move it elsewhere call DropBlock. Field access picks its buffer by dataset state,
 * and edits change that buffer until InternalPost hands it to the cursor.
 */
#include "storage/components/cursor_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/gui_hooks.h"
#include "platform/typed_fields.h"
#include "storage/components/blob_stream.h"
#include "storage/components/engine_component.h"
#include "storage/components/table_writes.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_file.h"
#include "storage/engine/data_table.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

constexpr int kRecordInfoSize = 5;  // int32 record number, uint8 bookmark flag

// Copies bytes because the number sits behind the record and calculated fields, at an offset that
// need not be aligned for an int32.
void PutInt32(std::uint8_t* At, std::int32_t Value) { std::memcpy(At, &Value, sizeof Value); }

std::int32_t GetInt32(const std::uint8_t* At) {
    std::int32_t value = 0;
    std::memcpy(&value, At, sizeof value);
    return value;
}

// Without an engine component the answer is true, so counts respect filters by default.
bool FilterRecordCounts() {
    TVOVIDAEngine* engine = PeekEngineComponent();
    return engine == nullptr || engine->FilterRecordCounts;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and properties

TVOVIDADataSet::TVOVIDADataSet(TComponent* AOwner) : TVOVIDABaseDataSet(AOwner) {}

// Closes here, while virtual calls still reach this class; in the base destructor they would no
// longer find the overrides that release the cursor. A failure is reported, since it must not
// leave a destructor.
TVOVIDADataSet::~TVOVIDADataSet() {
    Destroying();
    try {
        Close();
    } catch (...) {
        ApplicationHandleException(this);
    }
    SetUpdateObject(nullptr);
}

// Switching off keeps the labels already set, because SetFieldDisplayLabels returns at once when
// the flag is false.
void TVOVIDADataSet::SetAutoDisplayLabels(bool Value) {
    if (Value == autoDisplayLabels_) return;
    autoDisplayLabels_ = Value;
    SetFieldDisplayLabels();
}

// Zero and negative counts are ignored. An open cursor takes the new count at once; otherwise
// InternalOpen passes it on.
void TVOVIDADataSet::SetReadAheadCount(int Count) {
    if (Count <= 0 || Count == readAheadCount_) return;
    readAheadCount_ = Count;
    if (Active() && cursor_ != nullptr) cursor_->RemoteReadAhead = Count;
}

// ---------------------------------------------------------------------------
// Open and close

void TVOVIDADataSet::OpenCursor(bool InfoQuery) {
    cursor_ = CreateCursor();
    if (cursor_ == nullptr) DatabaseError("Error creating table handle", this);
    try {
        TVOVIDABaseDataSet::OpenCursor(InfoQuery);
    } catch (...) {
        // A failed open leaves no cursor behind.
        TDataSet::CloseCursor();
        DestroyCursor();
        // Still needed after DestroyCursor, which returns without clearing the pointer for a
        // statement result.
        cursor_ = nullptr;
        throw;
    }
}

void TVOVIDADataSet::BeginReadPeriod() {
    // Yielding: a report reads other tables (a line's budgets, a party's name)
    // inside the period, and must not wait for their locks holding this one.
    if (cursor_ != nullptr) cursor_->KeepReadPeriod(true, true);
}

void TVOVIDADataSet::EndReadPeriod() {
    if (cursor_ != nullptr) cursor_->KeepReadPeriod(false);
}

// Returns a stamp to compare with an earlier one: the data change count fills the high 32 bits and
// the index change count the low. Counts of 3 and 5 give 0x0000000300000005. The casts to unsigned
// keep a negative index count from spilling into the high half. Remote cursors and cursors without
// a table give no stamp.
std::optional<std::uint64_t> TVOVIDADataSet::LookForChanges() {
    if (cursor_ == nullptr || cursor_->IsRemote() || cursor_->GetTable() == nullptr) return std::nullopt;
    // Refreshes first, so that the counts read below are not those from the last access.
    cursor_->Refresh();
    const vovida::TDataTable& table = *cursor_->GetTable();
    return std::uint64_t{static_cast<std::uint32_t>(table.GetDataChangeCount())} << 32 |
           static_cast<std::uint32_t>(table.GetIndexChangeCount());
}

// True also means there was nothing to check: no local table, an empty dataset, or a state other
// than browse. Otherwise the record must be in use and its stored hash must equal one computed
// afresh from the buffer.
bool TVOVIDADataSet::RecordHashSound() {
    if (cursor_ == nullptr || cursor_->IsRemote() || cursor_->GetTable() == nullptr) return true;
    if (State() != dsBrowse || IsEmpty()) return true;
    const std::uint8_t* record = ActiveBuffer();
    return vovida::TDataCursor::GetRecordStatus(record) == vovida::kRecordInUse &&
           cursor_->ComputeRecordHash(record) == vovida::TDataCursor::GetRecordHash(record);
}

// The order matters: the read period ends and the block goes while the cursor exists, the base
// class closes with the cursor still in place, and only then is it destroyed.
void TVOVIDADataSet::CloseCursor() {
    if (cursor_ != nullptr) {
        try {
            cursor_->KeepReadPeriod(false);
        } catch (...) {
            // Closing goes on; the table's close releases what is left.
        }
    }
    DropBlock();
    TVOVIDABaseDataSet::CloseCursor();
    if (cursor_ != nullptr) {
        DestroyCursor();
        cursor_ = nullptr;
    }
}

// A statement result's cursor is not deleted here; callers only clear their pointer to it. For
// others, cursor_ is cleared before CloseCursor runs, so if that throws, the unique_ptr still
// frees the object and no dangling pointer remains.
void TVOVIDADataSet::DestroyCursor() {
    if (cursor_ == nullptr || cursor_->StatementResult) return;
    std::unique_ptr<vovida::TDataCursor> owned(cursor_);
    cursor_ = nullptr;
    owned->CloseCursor(true);
}

void TVOVIDADataSet::InternalInitFieldDefs() {
    ClearFieldDefs();
    if (cursor_ == nullptr) return;
    // Engine fields count from 1. Hidden ones get no definition, so a place in the dataset's list
    // can differ from the engine's position; later lookups go by field number.
    for (std::int32_t n = 1; n <= cursor_->GetFieldCount(); ++n) {
        const vovida::TCursorFieldDef& def = cursor_->GetFieldDefByPosition(n);
        if (!def.Hidden) AddFieldDef(ConvertEngineFieldDef(def));
    }
}

void TVOVIDADataSet::InternalOpen() {
    if (cursor_ == nullptr) return;
    DropBlock();
    // The record and bookmark sizes come first because the buffer layout, and through it
    // oldValues_, is built from them.
    recordSize_ = cursor_->GetRecordBufferSize();
    SetBookmarkSize(cursor_->GetKeySize());
    canModify_ = !cursor_->ReadOnly;
    // Clearing the flag makes Update() rebuild the definitions from this cursor instead of keeping
    // those of an earlier open.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    ReadIndexInfo();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetFieldDisplayLabels();
    SetFieldOrigins();
    // Runs after the fields are bound, since the layout includes CalcFieldsSize(). The sizes were
    // read above, so no refresh is asked for.
    ComputeBufferLayout(false);
    oldValues_.assign(static_cast<std::size_t>(bufferSize_), 0);
    AllocKeyBuffers();
    cursor_->RemoteReadAhead = readAheadCount_;
    PrepareCursor();
    // Filters go on before SetToBegin, so that the starting position is taken in the filtered
    // view.
    if (Filtered()) EnableFilters();
    cursor_->SetToBegin();
}

void TVOVIDADataSet::CheckCanModify() {
    // GuardTableWrite goes first for a read-only directory, so an error it raises takes precedence
    // over the general one from the base check.
    if (!CanModify() && cursor_ != nullptr && cursor_->ReadOnly && cursor_->GetDirectory().IsReadOnly())
        GuardTableWrite(*cursor_);
    TDataSet::CheckCanModify();
}

void TVOVIDADataSet::InternalClose() {
    // The cursor drops its filters when it closes.
    expressionFilter_ = nullptr;
    callbackFilter_ = nullptr;
    FreeKeyBuffers();
    oldValues_.clear();
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    // ReadIndexInfo fills these again at the next open; until then no field counts as part of an
    // index.
    indexFieldCount_ = 0;
    keySize_ = 0;
    indexCaseInsensitive_ = false;
    canModify_ = false;
}

// Closing discards a pending edit, insert or key entry; it does not post it.
void TVOVIDADataSet::DoBeforeClose() {
    const TDataSetState state = State();
    if (state == dsEdit || state == dsInsert || state == dsSetKey) Cancel();
    TVOVIDABaseDataSet::DoBeforeClose();
}

void TVOVIDADataSet::SetFieldDisplayLabels() {
    if (cursor_ == nullptr || !autoDisplayLabels_) return;
    for (TField* field : Fields()) {
        const TFieldKind kind = field->FieldKind();
        // Calculated and lookup fields have no column in the cursor, so there is no definition to
        // take a label from.
        if (kind == fkCalculated || kind == fkLookup || field->FieldNo() < 1) continue;
        const vovida::TCursorFieldDef* def = cursor_->FindFieldDefByNumber(field->FieldNo());
        // An empty description leaves the field's present label standing.
        if (def != nullptr && !def->Description.empty()) field->SetDisplayLabel(def->Description);
    }
}

void TVOVIDADataSet::SetFieldOrigins() {
    if (cursor_ == nullptr) return;
    for (TField* field : Fields()) {
        const TFieldKind kind = field->FieldKind();
        if (kind == fkCalculated || kind == fkLookup || field->FieldNo() < 1) continue;
        const vovida::TCursorFieldDef* def = cursor_->FindFieldDefByNumber(field->FieldNo());
        if (def != nullptr) field->SetOrigin(def->OriginName);
    }
}

// Returns the active index's key size, or 0 when there is none. The results are reset first, so an
// early return cannot leave the previous index's fields behind.
int TVOVIDADataSet::ReadIndexInfo() {
    indexFieldMap_.fill(0);
    indexFieldCount_ = 0;
    indexCaseInsensitive_ = false;
    keySize_ = 0;
    if (cursor_ == nullptr || cursor_->StatementResult) return 0;
    const vovida::TIndexDefinition* index = cursor_->GetIndexDef(cursor_->GetActiveIndex());
    if (index == nullptr) return 0;
    indexCaseInsensitive_ = index->CaseInsensitive;
    // indexFieldMap_ has a fixed size; index fields beyond it are left out, not written past its
    // end.
    indexFieldCount_ = std::min<int>(index->ListedFieldCount(), static_cast<int>(indexFieldMap_.size()));
    for (int i = 0; i < indexFieldCount_; ++i)
        indexFieldMap_[static_cast<std::size_t>(i)] = index->FieldNumbers[static_cast<std::size_t>(i)];
    keySize_ = index->KeySize;
    return keySize_;
}

// Lays a buffer out as engine record, calculated fields, record info, bookmark. With a record of
// 100 bytes, 20 bytes of calculated fields and a 16-byte bookmark, the info starts at 120, the
// bookmark at 125, and the buffer takes 141 bytes. RefreshSizes reads the engine's sizes again
// first. Buffers allocated under an older layout do not fit a new one.
void TVOVIDADataSet::ComputeBufferLayout(bool RefreshSizes) {
    if (RefreshSizes && cursor_ != nullptr) {
        recordSize_ = cursor_->GetRecordBufferSize();
        SetBookmarkSize(cursor_->GetKeySize());
    }
    recordInfoPos_ = recordSize_ + CalcFieldsSize();
    bookmarkPos_ = recordInfoPos_ + kRecordInfoSize;
    bufferSize_ = bookmarkPos_ + BookmarkSize();
}

// ---------------------------------------------------------------------------
// Buffers and bookmarks

TRecordBuffer TVOVIDADataSet::AllocRecordBuffer() {
    auto* buffer = new std::uint8_t[static_cast<std::size_t>(bufferSize_)];
    // Zeroing also makes the calculated fields null, since each starts with a flag byte that is 0
    // for null.
    std::memset(buffer, 0, static_cast<std::size_t>(bufferSize_));
    return buffer;
}

void TVOVIDADataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
    delete[] Buffer;
    Buffer = nullptr;
}

void TVOVIDADataSet::InitRecord(TRecordBuffer Buffer) {
    TVOVIDABaseDataSet::InitRecord(Buffer);
    // Number 0 and bfInserted mark a record the table does not hold yet: GetRecNo reports 0 for it
    // and GetCurrentRecord refuses it.
    PutInt32(RecordInfo(Buffer), 0);
    RecordInfo(Buffer)[4] = bfInserted;
}

void TVOVIDADataSet::InternalInitRecord(TRecordBuffer Buffer) {
    if (cursor_ != nullptr) cursor_->InitRecordBuffer(Buffer);
}

void TVOVIDADataSet::ClearCalcFields(TRecordBuffer Buffer) {
    std::memset(Buffer + recordSize_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// Data must have room for BookmarkSize() bytes, the cursor's key size; no length is passed along.
void TVOVIDADataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
    std::memcpy(Data, Buffer + bookmarkPos_, static_cast<std::size_t>(BookmarkSize()));
}

void TVOVIDADataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
    std::memcpy(Buffer + bookmarkPos_, Data, static_cast<std::size_t>(BookmarkSize()));
}

TBookmarkFlag TVOVIDADataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
    return static_cast<TBookmarkFlag>(RecordInfo(Buffer)[4]);
}

void TVOVIDADataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    RecordInfo(Buffer)[4] = Value;
}

void TVOVIDADataSet::InternalGotoBookmark(const void* Bookmark) {
    const TReadAhead& b = block_;
    // Applies only while records remain unserved. The early return keeps the block alive and
    // leaves the cursor ahead, so a caller that needs the cursor on this very record must still
    // call SyncCursor.
    if (b.Loaded && b.Served > 0 && b.Served < b.Count) {
        // On the last record handed out the dataset already stands, logically.
        const std::int32_t last = b.Forward ? b.Served - 1 : b.Count - b.Served;
        if (std::memcmp(Bookmark, b.Bookmarks.data() + static_cast<std::size_t>(last) * BookmarkSize(),
                        static_cast<std::size_t>(BookmarkSize())) == 0)
            return;
    }
    DropBlock();  // the cursor goes elsewhere anyway
    cursor_->SetToBookmark(static_cast<const std::uint8_t*>(Bookmark), false, false);
}

void TVOVIDADataSet::InternalSetToRecord(TRecordBuffer Buffer) { InternalGotoBookmark(Buffer + bookmarkPos_); }

// Checking moves the cursor to the bookmark, so CursorPosChanged() tells the dataset that its
// cursor no longer matches the active record. A bookmark of another size, such as one taken under
// an index with a different key size, is refused before the cursor sees it.
bool TVOVIDADataSet::BookmarkValid(const TBookmark& Bookmark) {
    if (cursor_ == nullptr || Bookmark.size() != static_cast<std::size_t>(BookmarkSize()) || Bookmark.empty())
        return false;
    CursorPosChanged();
    DropBlock();
    return cursor_->SetToBookmark(Bookmark.data(), false, false);
}

int TVOVIDADataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    const bool has1 = !Bookmark1.empty();
    const bool has2 = !Bookmark2.empty();
    // A bookmark that is present sorts before an empty one; two empty ones are equal.
    if (has1 != has2) return has1 ? -1 : 1;
    if (!has1 || cursor_ == nullptr) return 0;
    return cursor_->CompareBookmarkKeys(Bookmark1.data(), Bookmark2.data());
}

// ---------------------------------------------------------------------------
// Navigation

TGetResult TVOVIDADataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
    if (cursor_ == nullptr) return grError;
    // A window of several records reads ahead in blocks: one read of the table
    // (under one read lock) per window, not one per record.
    if (GetMode != gmCurrent && BufferCount() > 1 && BlockNumbering())
        return GetBlockRecord(Buffer, GetMode == gmNext, DoCheck);
    // Next and prior count from the cursor's position, so it must first return to the record the
    // dataset last received.
    SyncCursor();
    std::uint16_t status = 0;
    std::string failure;
    try {
        switch (GetMode) {
            case gmCurrent: status = cursor_->GetCurrentRecord(Buffer, false); break;
            case gmNext: status = cursor_->GetNextRecord(Buffer); break;
            case gmPrior: status = cursor_->GetPriorRecord(Buffer); break;
        }
    } catch (const std::exception& e) {
        // An exception becomes a status code, so thrown and returned failures share the switch
        // below. The text is kept for CheckStatus.
        status = vovida::TDataEngine::GetErrorCode(e);
        failure = e.what();
    }
    switch (status) {
        case 0:
            PutInt32(RecordInfo(Buffer), cursor_->GetRecordNumber());
            RecordInfo(Buffer)[4] = bfCurrent;
            GetCalcFields(Buffer);
            cursor_->GetBookmarkKey(Buffer + bookmarkPos_);
            return grOK;
        case vovida::VOVIDA_BOF:
            PutInt32(RecordInfo(Buffer), cursor_->GetRecordNumber());
            return grBOF;
        case vovida::VOVIDA_EOF:
            PutInt32(RecordInfo(Buffer), cursor_->GetRecordNumber());
            return grEOF;
        case vovida::VOVIDA_NOCURRREC:
            PutInt32(RecordInfo(Buffer), cursor_->GetRecordNumber());
            [[fallthrough]];
        default:
            // With DoCheck false the caller gets only grError and no exception.
            if (DoCheck) cursor_->CheckStatus(status, failure);
            return grError;
    }
}

void TVOVIDADataSet::InternalFirst() {
    // The position is about to be replaced, so dropping the block saves the seek that SyncCursor
    // would make.
    DropBlock();
    cursor_->SetToBegin();
}

void TVOVIDADataSet::InternalLast() {
    DropBlock();
    cursor_->SetToEnd();
}

// Raises the cursor's read-ahead to at least the window while Body runs: a window of 20 turns 1
// into 20 but leaves 50 alone. The old value comes back even if Body throws, and the cleanup tests
// cursor_ again in case Body closed it.
int TVOVIDADataSet::WithWindowReadAhead(const std::function<int()>& Body) {
    if (cursor_ == nullptr) return Body();
    const std::int32_t saved = cursor_->RemoteReadAhead;
    cursor_->RemoteReadAhead = std::max<std::int32_t>(BufferCount(), saved);
    vovida::TScopeCleanup restore([&] {
        if (cursor_ != nullptr) cursor_->RemoteReadAhead = saved;
    });
    return Body();
}

int TVOVIDADataSet::GetNextRecords() {
    return WithWindowReadAhead([this] { return TVOVIDABaseDataSet::GetNextRecords(); });
}

int TVOVIDADataSet::GetPriorRecords() {
    return WithWindowReadAhead([this] { return TVOVIDABaseDataSet::GetPriorRecords(); });
}

// Block reading works out record numbers by counting from a single one. When filters are active
// together with an index this is not used, and GetRecord asks the cursor for each record's number
// instead.
bool TVOVIDADataSet::BlockNumbering() const {
    return cursor_ != nullptr &&
           !(cursor_->AreFiltersActive() && cursor_->GetActiveIndex() != vovida::kNoActiveIndex);
}

// Serves one record per call and reads the table only when the block is missing, used up or runs
// the other way. The result matches GetRecord's single-record path: the buffer gets the record,
// its number, the bfCurrent flag, calculated fields and bookmark.
TGetResult TVOVIDADataSet::GetBlockRecord(TRecordBuffer Buffer, bool Forward, bool DoCheck) {
    TReadAhead& b = block_;
    const std::size_t recordSize = static_cast<std::size_t>(recordSize_);
    const std::size_t keySize = static_cast<std::size_t>(BookmarkSize());
    // A nonzero Status means the last read met the edge, so once its records are used up the
    // answer is known without another read.
    if (b.Loaded && b.Forward == Forward && b.Served == b.Count && b.Status != 0) {
        // The block ended at the edge of the view, where the cursor now stands.
        DropBlock();
        PutInt32(RecordInfo(Buffer), cursor_->GetRecordNumber());
        return Forward ? grEOF : grBOF;
    }
    if (!b.Loaded || b.Forward != Forward || b.Served == b.Count) {
        // After a change of direction the cursor may stand at the far end of the old block; it
        // must go back to the last record served, or the new block would skip or repeat records.
        SyncCursor();
        const std::int32_t wanted = std::max(BufferCount(), 1);
        b.Records.assign(static_cast<std::size_t>(wanted) * recordSize, 0);
        b.Bookmarks.assign(static_cast<std::size_t>(wanted) * keySize, 0);
        b.Forward = Forward;
        // Count goes in as the number wanted and comes back as the number read.
        b.Count = wanted;
        b.Served = 0;
        try {
            b.Status = Forward ? cursor_->ReadNextRecordBlock(b.Count, b.Records.data(), b.Bookmarks.data())
                               : cursor_->ReadPriorRecordBlock(b.Count, b.Records.data(), b.Bookmarks.data());
        } catch (...) {
            DropBlock();
            if (DoCheck) throw;
            return grError;
        }
        // Nothing was read, so the dataset already stood at the edge and there is no block to
        // keep.
        if (b.Count == 0) {
            DropBlock();
            PutInt32(RecordInfo(Buffer), cursor_->GetRecordNumber());
            return Forward ? grEOF : grBOF;
        }
        b.Loaded = true;
        // Forward the cursor stands on the last record read, backward on the first
        // (Records[0]); a block cut short by the view's edge ends at the edge.
        if (Forward) {
            // A forward block of 10 with the cursor on number 30 starts at 21. Cut short at the
            // end of the view, its last record's number is the record count: 5 records of 25 also
            // start at 21.
            const std::int32_t last = b.Status == 0 ? cursor_->GetRecordNumber() : cursor_->GetRecordCount();
            b.FirstNumber = last - (b.Count - 1);
        } else {
            b.FirstNumber = b.Status == 0 ? cursor_->GetRecordNumber() : 1;
        }
    }
    // Backward, a block of 10 hands out indexes 9, 8, 7 and so on, so the record nearest the
    // starting point comes first.
    const std::int32_t at = b.Forward ? b.Served : b.Count - 1 - b.Served;
    ++b.Served;
    std::memcpy(Buffer, b.Records.data() + static_cast<std::size_t>(at) * recordSize, recordSize);
    PutInt32(RecordInfo(Buffer), b.FirstNumber + at);
    RecordInfo(Buffer)[4] = bfCurrent;
    GetCalcFields(Buffer);
    std::memcpy(Buffer + bookmarkPos_, b.Bookmarks.data() + static_cast<std::size_t>(at) * keySize, keySize);
    return grOK;
}

// Brings the cursor back to the last record handed out if the block still has unserved ones. A
// missing or used-up block is dropped without a seek. Either way no block remains, so the next
// read goes to the table.
void TVOVIDADataSet::SyncCursor() {
    TReadAhead& b = block_;
    const bool ahead = b.Loaded && b.Served > 0 && b.Served < b.Count;
    const std::int32_t last = b.Forward ? b.Served - 1 : b.Count - b.Served;
    if (ahead && cursor_ != nullptr) {
        std::vector<std::uint8_t> bookmark(b.Bookmarks.begin() + static_cast<std::ptrdiff_t>(last) * BookmarkSize(),
                                           b.Bookmarks.begin() + static_cast<std::ptrdiff_t>(last + 1) * BookmarkSize());
        DropBlock();
        cursor_->SetToBookmark(bookmark.data(), false, false);
        return;
    }
    DropBlock();
}

// Forgets the records without moving the cursor; where the dataset's position matters, SyncCursor
// must be used instead. The vectors keep their memory for the next block.
void TVOVIDADataSet::DropBlock() {
    block_.Loaded = false;
    block_.Count = 0;
    block_.Served = 0;
    block_.Status = 0;
}

void TVOVIDADataSet::SetBlockReadSize(int Value) {
    TVOVIDABaseDataSet::SetBlockReadSize(Value);
    // A Value of 0 or less is ignored there, so leaving block reads keeps the last read-ahead
    // count.
    SetReadAheadCount(Value);
}

bool TVOVIDADataSet::GetCurrentRecord(TRecordBuffer Buffer) {
    if (cursor_ == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    UpdateCursorPos();
    // Has to follow UpdateCursorPos: InternalGotoBookmark may accept the position while the cursor
    // is still ahead at the end of a block.
    SyncCursor();
    return cursor_->GetCurrentRecord(Buffer, false) == 0;
}

int TVOVIDADataSet::GetRecordCount() {
    CheckActive();
    if (cursor_ == nullptr) return 0;
    // With FilterRecordCounts off, a filtered cursor or a statement result with SourceTable set
    // reports the whole table's count, not the number of visible records.
    if (!FilterRecordCounts() &&
        (cursor_->AreFiltersActive() || (cursor_->StatementResult && cursor_->SourceTable)))
        return cursor_->GetTableRecordCount();
    return cursor_->GetRecordCount();
}

// Ignores the FilterRecordCounts setting and returns the cursor's own count.
int TVOVIDADataSet::GetExactRecordCount() {
    CheckActive();
    return cursor_ != nullptr ? cursor_->GetRecordCount() : 0;
}

// With FilterRecordCounts off, a dataset with a cursor counts as sequenced even under a filter.
bool TVOVIDADataSet::IsSequenced() {
    if (!FilterRecordCounts()) return cursor_ != nullptr;
    return cursor_ != nullptr && !cursor_->AreFiltersActive() &&
           !(cursor_->StatementResult && cursor_->SourceTable);
}

int TVOVIDADataSet::GetRecNo() {
    CheckActive();
    // The number comes from the buffer, not the cursor, which may be ahead. While fields are being
    // calculated, the record in question is the one in CalcBuffer().
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
    return buffer != nullptr ? GetInt32(RecordInfo(buffer)) : 0;
}

void TVOVIDADataSet::SetRecNo(int Value) {
    CheckBrowseMode();
    // Asking for the present number moves nothing and fires no scroll events.
    if (Value == RecNo()) return;
    DoBeforeScroll();
    DropBlock();
    cursor_->SetToRecordNumber(Value);
    Resync({rmCenter});
    DoAfterScroll();
}

void TVOVIDADataSet::InternalRefresh() {
    // Puts the cursor on the dataset's record before refreshing, and discards read-ahead copies
    // that may be out of date.
    SyncCursor();
    cursor_->Refresh();
}

// ---------------------------------------------------------------------------
// Field access

bool TVOVIDADataSet::GetActiveRecordBuffer(TRecordBuffer& Buffer) {
    // Each state has its own buffer, and false means there is none to use. Browsing an empty
    // dataset gives none, while edit and insert skip that test because an insert may be making the
    // first record.
    Buffer = nullptr;
    switch (State()) {
        case dsBrowse:
        case dsInactive:
        case dsBlockRead: Buffer = IsEmpty() ? nullptr : ActiveBuffer(); break;
        case dsEdit:
        case dsInsert:
        case dsNewValue: Buffer = ActiveBuffer(); break;
        case dsSetKey: Buffer = currentKey_ != nullptr ? currentKey_->Record() : nullptr; break;
        case dsCalcFields: Buffer = CalcBuffer(); break;
        case dsFilter: Buffer = filterBuffer_; break;
        case dsOldValue: Buffer = oldValues_.empty() ? nullptr : oldValues_.data(); break;
        default: break;
    }
    return Buffer != nullptr;
}

TRecordBuffer TVOVIDADataSet::StateRecord() {
    TRecordBuffer buffer = nullptr;
    return GetActiveRecordBuffer(buffer) ? buffer : nullptr;
}

bool TVOVIDADataSet::GetFieldData(int FieldNo, void* Buffer) {
    TRecordBuffer record = StateRecord();
    if (record == nullptr || cursor_ == nullptr) return false;
    bool isNull = true;
    cursor_->ReadFieldValue(FieldNo, record, isNull, Buffer);
    return !isNull;
}

bool TVOVIDADataSet::GetFieldData(TField* Field, void* Buffer) {
    if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
    TRecordBuffer record = StateRecord();
    switch (State()) {
        case dsBrowse:
        case dsEdit:
        case dsInsert:
        case dsCalcFields:
        case dsBlockRead: {
            if (record == nullptr) return false;
            // A field without an engine number lives behind the record as a flag byte and then its
            // data: with a 100-byte record and Offset 8, the flag is byte 108 and the data starts
            // at 109. A null Buffer only asks whether there is a value.
            const std::uint8_t* at = record + recordSize_ + Field->Offset();
            if (at[0] == 0) return false;
            if (Buffer != nullptr) std::memcpy(Buffer, at + 1, static_cast<std::size_t>(Field->DataSize()));
            return true;
        }
        default: return record != nullptr;
    }
}

void TVOVIDADataSet::SetFieldData(TField* Field, const void* Buffer) {
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
        state != dsFilter && state != dsNewValue && state != dsInternalCalc)
        DatabaseError("Table is not in edit or insert mode", this);
    // A search key can hold only fields of the active index, so other fields are refused here.
    if (state == dsSetKey && (Field->FieldNo() < 0 || (indexFieldCount_ > 0 && !GetIsIndexField(Field))))
        DatabaseErrorFmt("Field '%s' is not in the current index", Field->DisplayName());
    TRecordBuffer record = StateRecord();
    if (record == nullptr) DatabaseError("Table is not in edit or insert mode", this);
    if (Field->FieldNo() < 1) {
        std::uint8_t* at = record + recordSize_ + Field->Offset();
        // A null Buffer makes the field null by clearing the flag; the old data bytes stay but are
        // no longer read.
        at[0] = Buffer != nullptr ? 1 : 0;
        if (Buffer != nullptr) std::memcpy(at + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
    } else {
        // While fields are being calculated, only fields outside the engine record may be set.
        if (state == dsCalcFields) DatabaseError("Table is not in edit or insert mode", this);
        // Keys and filters have buffers of their own, so setting a read-only field there changes
        // no stored record.
        if (Field->ReadOnly() && state != dsSetKey && state != dsFilter)
            DatabaseErrorFmt("Field '%s' cannot be modified", Field->DisplayName());
        // Validates before writing, so a value that is refused by an exception leaves the buffer
        // unchanged.
        Field->Validate(Buffer);
        if (Field->FieldKind() != fkInternalCalc)
            cursor_->WriteFieldValue(Field->FieldNo(), record, false, false, Buffer);
    }
    // These states do not change the record being edited, so no field change is announced.
    if (state == dsCalcFields || state == dsFilter || state == dsNewValue) return;
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
    // Computed columns follow the fields they are computed from.
    if (Field->FieldKind() != fkData || !cursor_->HasCalculatedFields()) return;
    for (TField* other : Fields()) {
        if (other == Field || other->FieldNo() < 1) continue;
        const TFieldKind kind = other->FieldKind();
        if (kind != fkData && kind != fkInternalCalc && kind != fkAggregate) continue;
        const vovida::TCursorFieldDef* def = cursor_->FindFieldDefByNumber(other->FieldNo());
        if (def != nullptr && def->Calculated) DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(other));
    }
}

void TVOVIDADataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    if (State == dsOldValue) DatabaseErrorFmt("Field '%s' cannot be modified", Field->DisplayName());
    TVOVIDABaseDataSet::SetStateFieldValue(State, Field, Value);
}

// Returns the BLOB's length, 0 when empty or without a record. Buffer grows but does not shrink: a
// 300-byte BLOB read into 1000 bytes returns 300 and leaves the size at 1000, so callers must go
// by the result.
int TVOVIDADataSet::GetBlobFieldData(int FieldNo, TBlobByteData& Buffer) {
    TRecordBuffer record = StateRecord();
    if (record == nullptr || cursor_ == nullptr) return 0;
    const std::int32_t size = cursor_->OpenBlob(FieldNo, record, false, false, vovida::bmRead);
    // Frees the BLOB on leaving, also when the resize or the read throws.
    vovida::TScopeCleanup close([&] { cursor_->FreeBlob(FieldNo, record, false); });
    if (size > 0) {
        if (Buffer.size() < static_cast<std::size_t>(size)) Buffer.resize(static_cast<std::size_t>(size));
        cursor_->ReadBlob(FieldNo, record, false, size, Buffer.data(), 0);
    }
    return std::max(size, 0);
}

void TVOVIDADataSet::CloseBlob(TField* Field) {
    TRecordBuffer record = StateRecord();
    if (record != nullptr && cursor_ != nullptr) cursor_->FreeBlob(Field->FieldNo(), record, false);
}

std::unique_ptr<TStream> TVOVIDADataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    // The cast is unchecked: Field must be a TBlobField.
    return std::make_unique<TVOVIDABlobStream>(static_cast<TBlobField*>(Field), Mode);
}

// ---------------------------------------------------------------------------
// Editing

void TVOVIDADataSet::InternalEdit() {
    SyncCursor();
    TRecordBuffer buffer = ActiveBuffer();
    // Reads the record again, so the edit starts from what the cursor returns now and not from the
    // copy in the window.
    const std::uint16_t status = cursor_->GetCurrentRecord(buffer, true);
    // This snapshot is what the old-value state reads. It covers the engine record only, without
    // calculated fields.
    std::memcpy(oldValues_.data(), buffer, static_cast<std::size_t>(recordSize_));
    if (status != 0) cursor_->CheckStatus(status);
}

void TVOVIDADataSet::DoOnNewRecord() {
    TRecordBuffer buffer = ActiveBuffer();
    // Must come before cloning, or the copy would be taken from the end of a read-ahead block.
    SyncCursor();
    if (CopyOnAppend && buffer != nullptr && cursor_ != nullptr) {
        // The cursor still stands on the record that was current.
        if (cursor_->CloneCurrentRecord(buffer) == 0)
            std::memcpy(oldValues_.data(), buffer, static_cast<std::size_t>(recordSize_));
    } else if (cursor_ != nullptr && !oldValues_.empty()) {
        // A plain new record has no former values, so those of the previous edit are cleared.
        cursor_->ClearRecordBuffer(oldValues_.data());
    }
    // Comes last, so the base class's new-record handling finds a copied record already in place.
    TVOVIDABaseDataSet::DoOnNewRecord();
}

void TVOVIDADataSet::InternalPost() {
    TVOVIDABaseDataSet::InternalPost();
    // ModifyRecord needs the cursor on the edited record, and the block must go because its copies
    // predate the change.
    SyncCursor();
    GuardTableWrite(*cursor_);
    if (State() == dsEdit) {
        cursor_->ModifyRecord(ActiveBuffer(), true, false, true);
    } else {
        cursor_->AppendRecord(ActiveBuffer(), true, false, false, false, true);
    }
}

// The unnamed append flag has no effect: the record goes through the same AppendRecord call as a
// posted insert.
void TVOVIDADataSet::InternalAddRecord(const void* Buffer, bool) {
    SyncCursor();
    GuardTableWrite(*cursor_);
    cursor_->AppendRecord(static_cast<std::uint8_t*>(const_cast<void*>(Buffer)), true, false, false, false, true);
}

void TVOVIDADataSet::InternalCancel() {
    SyncCursor();
    // Only an edit began with a cursor call, in InternalEdit, that has to be undone; an insert
    // exists only in the buffer.
    if (State() == dsEdit) cursor_->CancelRecord();
    // Streams leave changed BLOBs open in the record, so they are released here for edits and
    // inserts alike.
    if (ActiveBuffer() != nullptr) cursor_->FreeRecordBlobs(ActiveBuffer());
}

void TVOVIDADataSet::InternalDelete() {
    // Guards first, so that a refusal by exception comes before BLOBs are released. InternalCancel
    // then also puts the cursor on the record to delete.
    GuardTableWrite(*cursor_);
    InternalCancel();
    FreeFieldBuffers();
    cursor_->DeleteRecord(ActiveBuffer(), true);
}

void TVOVIDADataSet::FlushBuffers() {
    CheckActive();
    if (cursor_ == nullptr) return;
    vovida::TDataTable* table = cursor_->GetTable();
    // The engine's buffers are flushed only for an exclusively opened table outside a transaction;
    // the operating system flush below happens regardless.
    if (cursor_->Exclusive && table != nullptr && !table->InTransaction())
        cursor_->FlushBuffers(true, false, false, false, false);
    cursor_->FlushOSBuffers();
}

// Reports the exception instead of passing it on, which the BLOB stream's destructor relies on.
void TVOVIDADataSet::InternalHandleException() { ApplicationHandleException(this); }

}  // namespace ostrel
