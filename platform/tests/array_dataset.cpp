/*
 * Implements a dataset over an in-memory row table, for tests. ArrayTable lays out fixed-size
 * records and hands out ascending row ids; TArrayDataSet holds the table through a shared_ptr and
 * keeps its place as a row id plus a before-first, on-row or after-last state. Navigation rebuilds
 * the visible rows with View, which applies the master range and then the filter, and copies the
 * chosen row into a record buffer. Field access finds its buffer through StateBuffer, and
 * InternalPost copies the active one back to the table. The Fail counters make coming edits, posts
 * or deletes raise.
 */
#include "platform/tests/array_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/string_list.h"
#include "platform/typed_fields.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/number_text.h"

namespace ostrel::testing {

namespace {

// A record buffer holds the stored record, the calculated fields, this info block and the
// bookmark, in that order. The row id thus starts 5 bytes into the info, an address that need not
// be aligned, which is why it is copied with memcpy.
constexpr int kInfoSize = 5;      // int32 record number, uint8 bookmark flag
constexpr int kBookmarkSize = 4;  // int32 row id

bool IsTextType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftGuid; }

template <class T>
void Put(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// RAII for a temporary dataset state.
class TempState {
public:
    using Setter = std::function<void()>;
    // Takes the undo action; the destructor runs it when the scope is left, by an exception too.
    TempState(Setter restore) : restore_(std::move(restore)) {}
    ~TempState() { restore_(); }

private:
    Setter restore_;
};

}  // namespace

// Turns the outcome of f into text that a test can compare. An exception not derived from
// std::exception passes through.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// ---- ArrayTable --------------------------------------------------------------

ArrayTable::ArrayTable(std::vector<ArrayFieldSpec> s) : specs(std::move(s)) {
    int offset = 25;  // an engine-style prefix, unused here
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // A field takes a flag byte (0 for null) and then its value. An ftInteger followed by an
        // ftString of size 10 gives offsets 25 and 25 + 1 + 4 = 30, and a record size of 30 + 1 +
        // 11 = 42.
        offsets.push_back(offset);
        offset += 1 + StoredSize(static_cast<int>(i));
    }
    recordSize = offset;
}

// The size of the value without its flag byte; ftString, ftFixedChar and ftGuid include one byte
// for the terminating zero. GetFieldData and SetFieldData copy this many bytes for a stored field,
// so the caller's buffer has to be that large.
int ArrayTable::StoredSize(int i) const {
    const ArrayFieldSpec& s = specs[static_cast<std::size_t>(i)];
    switch (s.type) {
        case ftString: case ftFixedChar: case ftGuid: return s.size + 1;
        case ftWideString: return 2 * s.size + 1;
        case ftSmallint: case ftWord: case ftBoolean: return 2;
        case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
        case ftLargeint: case ftFloat: case ftCurrency: case ftDateTime: return 8;
        case ftBCD: return 34;
        case ftBytes: case ftVarBytes: return s.size;
        default: return 8;
    }
}

int ArrayTable::FieldIndex(const std::string& name) const {
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (vovida::AnsiSameText(specs[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// The record starts as zeros, so an empty string or a value not supplied leaves the flag byte 0
// and the field null. Values beyond the last field are ignored.
void ArrayTable::AddRow(const std::vector<std::string>& values) {
    // Ids grow and rows are appended, so table order is id order; GetRecord and CompareBookmarks
    // depend on that.
    Row row{nextId++, std::vector<std::uint8_t>(static_cast<std::size_t>(recordSize), 0)};
    for (std::size_t i = 0; i < values.size() && i < specs.size(); ++i) {
        if (values[i].empty()) continue;
        std::uint8_t* p = row.record.data() + offsets[i];
        p[0] = 1;
        std::uint8_t* v = p + 1;
        const std::string& text = values[i];
        switch (specs[i].type) {
            case ftString: case ftFixedChar: case ftGuid:
                // Cutting at the declared size keeps the last stored byte zero, which SearchRecord
                // needs to read the value as a C string.
                std::memcpy(v, text.data(), std::min<std::size_t>(text.size(), specs[i].size));
                break;
            case ftSmallint: case ftWord: case ftBoolean: {
                std::int64_t n = 0;
                vovida::TryStrToInt64(text, n);
                // The bit pattern is what counts: an ftWord of 40000 is stored as 0x9C40, which as
                // a signed value is -25536.
                Put(v, static_cast<std::int16_t>(n));
                break;
            }
            case ftInteger: case ftAutoInc: {
                std::int32_t n = 0;
                vovida::TryStrToInt(text, n);
                Put(v, n);
                break;
            }
            case ftFloat: case ftCurrency: {
                double d = 0;
                vovida::TryTextToFloat(text, d, '.');
                Put(v, d);
                break;
            }
            case ftDate: {
                std::int32_t day = 0;
                vovida::TryDateTimeToStoredDate(vovida::ParseCanonicalDate(text), day);
                Put(v, day);
                break;
            }
            default:
                break;
        }
    }
    rows.push_back(std::move(row));
}

// The pointer leads into rows, so appending or erasing a row can invalidate it.
const ArrayTable::Row* ArrayTable::FindRow(std::int32_t id) const {
    for (const Row& r : rows) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

// ---- TArrayDataSet -------------------------------------------------------------

TArrayDataSet::TArrayDataSet(TComponent* AOwner, std::shared_ptr<ArrayTable> Table)
    : TDataSet(AOwner), table_(std::move(Table)), masterLink_(this) {
    masterLink_.OnMasterChange = [this](TObject*) { MasterChanged(); };
    masterLink_.OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

TArrayDataSet::~TArrayDataSet() {
    Destroying();
    // Closing here lets overrides such as InternalClose still run; once the base destructor has
    // started, virtual calls no longer reach this class.
    Close();
}

TRecordBuffer TArrayDataSet::AllocRecordBuffer() {
    // bufferSize_ has to be set by now; InternalOpen does so before its first call.
    auto* buffer = new std::uint8_t[static_cast<std::size_t>(bufferSize_)];
    std::memset(buffer, 0, static_cast<std::size_t>(bufferSize_));
    return buffer;
}

void TArrayDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
    delete[] Buffer;
    Buffer = nullptr;
}

// Clears the stored record alone; ClearCalcFields covers the calculated part and InitRecord the
// info block.
void TArrayDataSet::InternalInitRecord(TRecordBuffer Buffer) {
    std::memset(Buffer, 0, static_cast<std::size_t>(table_->recordSize));
}

void TArrayDataSet::ClearCalcFields(TRecordBuffer Buffer) {
    std::memset(Buffer + table_->recordSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TArrayDataSet::InitRecord(TRecordBuffer Buffer) {
    TDataSet::InitRecord(Buffer);
    // A new row has no place in the view yet, so its record number is 0, and GetRecNo reports it
    // as such.
    Put(RecordInfo(Buffer), std::int32_t{0});
    RecordInfo(Buffer)[4] = bfInserted;
}

void TArrayDataSet::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
    std::memcpy(Data, RecordInfo(Buffer) + kInfoSize, kBookmarkSize);
}

void TArrayDataSet::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
    std::memcpy(RecordInfo(Buffer) + kInfoSize, Data, kBookmarkSize);
}

TBookmarkFlag TArrayDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
    return static_cast<TBookmarkFlag>(RecordInfo(Buffer)[4]);
}

void TArrayDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { RecordInfo(Buffer)[4] = Value; }

// Takes the id without looking the row up. If the row is gone, GetRecord fails for gmCurrent, but
// gmNext and gmPrior still go to the nearest visible id on their side.
void TArrayDataSet::InternalGotoBookmark(const void* Bookmark) {
    std::memcpy(&cursorId_, Bookmark, sizeof cursorId_);
    crack_ = Crack::OnRow;
}

void TArrayDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
    InternalGotoBookmark(RecordInfo(Buffer) + kInfoSize);
}

void TArrayDataSet::InternalFirst() { crack_ = Crack::BOF; }

void TArrayDataSet::InternalLast() { crack_ = Crack::EOF_; }

std::int32_t TArrayDataSet::BufferRowId(int Index) const {
    std::int32_t id = 0;
    std::memcpy(&id, RecordInfo(Buffers(Index)) + kInfoSize, sizeof id);
    return id;
}

// The cursor is settled before the buffer list is emptied, because the row ids that tell where it
// belongs are kept in those buffers.
void TArrayDataSet::RebuildBuffers() {
    CheckBrowseMode();
    CursorPosChanged();
    UpdateCursorPos();
    SetBufListSize(0);
    SetBufListSize(BufferCount() + 1);
    Resync({});
}

// Runs the filter event for one row; in dsFilter, StateBuffer directs the handler's field reads to
// filterBuffer_. filtersForced_ applies the event while Filtered is off, as FindRecord needs.
bool TArrayDataSet::Accepts(const ArrayTable::Row& row) {
    if (!(Filtered() || filtersForced_) || !OnFilterRecord()) return true;
    TRecordBuffer savedFilterBuffer = filterBuffer_;
    // The handler works on a copy, so it cannot write into the table's row. SearchRecord calls
    // this while filterBuffer_ points to its key, so the scratch buffer leaves the key intact and
    // the old pointer is put back afterwards.
    filterBuffer_ = filterScratch_;
    std::memcpy(filterBuffer_, row.record.data(), row.record.size());
    const TDataSetState saved = SetTempState(dsFilter);
    TempState restore([&] {
        RestoreState(saved);
        filterBuffer_ = savedFilterBuffer;
    });
    bool accept = true;
    try {
        OnFilterRecord()(this, accept);
    } catch (...) {
        // If this returns, accept decides as the handler left it, which is true unless the handler
        // had already changed it.
        InternalHandleException();
    }
    return accept;
}

// Compares detail fields with master values in pairs, up to the end of the shorter list. A null
// master value matches a null detail field alone, and with no pairs every row is in range.
bool TArrayDataSet::InRange(const ArrayTable::Row& row) const {
    if (!rangeActive_) return true;
    for (std::size_t i = 0; i < detailFields_.size() && i < range_.size(); ++i) {
        const int f = table_->FieldIndex(detailFields_[i]);
        const std::uint8_t* p = row.record.data() + table_->FieldOffset(f);
        const Variant& key = range_[i];
        if (key.IsClear()) {
            if (p[0] != 0) return false;
            continue;
        }
        if (p[0] == 0) return false;
        std::int32_t v = 0;
        std::memcpy(&v, p + 1, sizeof v);
        if (v != key.AsInteger()) return false;  // the tests link on integer keys
    }
    return true;
}

// Rebuilt on each call, so table edits and filter changes show at once, at the price of running
// the filter again. InRange goes first to spare the handler rows outside the range. The pointers
// hold until table_->rows changes.
std::vector<const ArrayTable::Row*> TArrayDataSet::View() {
    std::vector<const ArrayTable::Row*> view;
    for (const ArrayTable::Row& row : table_->rows) {
        if (InRange(row) && Accepts(row)) view.push_back(&row);
    }
    return view;
}

void TArrayDataSet::FillBuffer(TRecordBuffer Buffer, const ArrayTable::Row& row, int recNo) {
    std::memcpy(Buffer, row.record.data(), row.record.size());
    Put(RecordInfo(Buffer), static_cast<std::int32_t>(recNo));
    RecordInfo(Buffer)[4] = bfCurrent;
    Put(RecordInfo(Buffer) + kInfoSize, row.id);
    // Comes last, so that calculations find the record and its info already in the buffer.
    GetCalcFields(Buffer);
}

// Moves by comparing ids instead of remembering an index. With rows 1, 2 and 4 visible and the
// cursor on deleted id 3, gmNext returns 4, gmPrior returns 2 and gmCurrent gives grError. From
// before the first row gmNext starts at index 0; from after the last, gmPrior starts at n - 1.
// Running off an end parks the cursor there, so repeating the call gives the same grEOF or grBOF.
TGetResult TArrayDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
    if (!open_) return grError;
    const std::vector<const ArrayTable::Row*> view = View();
    const int n = static_cast<int>(view.size());
    int index = -1;
    switch (GetMode) {
        case gmCurrent:
            if (crack_ == Crack::BOF) return grBOF;
            if (crack_ == Crack::EOF_) return grEOF;
            for (int i = 0; i < n; ++i) {
                if (view[static_cast<std::size_t>(i)]->id == cursorId_) index = i;
            }
            if (index < 0) {
                if (DoCheck) DatabaseError("No current record");
                return grError;
            }
            break;
        case gmNext:
            if (crack_ == Crack::EOF_) return grEOF;
            index = 0;
            if (crack_ == Crack::OnRow) {
                while (index < n && view[static_cast<std::size_t>(index)]->id <= cursorId_) ++index;
            }
            if (index >= n) {
                crack_ = Crack::EOF_;
                return grEOF;
            }
            break;
        case gmPrior:
            if (crack_ == Crack::BOF) return grBOF;
            index = n - 1;
            if (crack_ == Crack::OnRow) {
                while (index >= 0 && view[static_cast<std::size_t>(index)]->id >= cursorId_) --index;
            }
            if (index < 0) {
                crack_ = Crack::BOF;
                return grBOF;
            }
            break;
    }
    const ArrayTable::Row& row = *view[static_cast<std::size_t>(index)];
    cursorId_ = row.id;
    crack_ = Crack::OnRow;
    FillBuffer(Buffer, row, index + 1);
    return grOK;
}

int TArrayDataSet::GetRecordCount() {
    CheckActive();
    // CountWholeTable ignores range and filter, so the count can exceed the number of rows that
    // navigation reaches.
    return CountWholeTable ? static_cast<int>(table_->rows.size()) : static_cast<int>(View().size());
}

// Returns the number FillBuffer stored when the row was fetched, its place in the view at that
// time, counted from 1. In dsCalcFields the row in question is the one in CalcBuffer(), so IsEmpty
// is not asked.
int TArrayDataSet::GetRecNo() {
    CheckActive();
    if (State() != dsCalcFields && IsEmpty()) return 0;
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    std::int32_t recNo = 0;
    if (buffer != nullptr) std::memcpy(&recNo, RecordInfo(buffer), sizeof recNo);
    return recNo;
}

void TArrayDataSet::SetRecNo(int Value) {
    CheckBrowseMode();
    if (Value == RecNo()) return;
    const std::vector<const ArrayTable::Row*> view = View();
    // A number outside the view is ignored before any scroll event runs. Numbers count from 1, so
    // Value 3 selects view[2].
    if (Value < 1 || Value > static_cast<int>(view.size())) return;
    DoBeforeScroll();
    cursorId_ = view[static_cast<std::size_t>(Value - 1)]->id;
    crack_ = Crack::OnRow;
    Resync({rmCenter});
    DoAfterScroll();
}

void TArrayDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    for (const ArrayFieldSpec& s : table_->specs) FieldDefs().Add(s.name, s.type, s.size, s.required);
}

void TArrayDataSet::InternalOpen() {
    open_ = true;
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetBookmarkSize(kBookmarkSize);
    // Comes after the fields are created and bound, so that CalcFieldsSize() covers them, and
    // before AllocRecordBuffer, which allocates this many bytes.
    bufferSize_ = table_->recordSize + CalcFieldsSize() + kInfoSize + kBookmarkSize;
    filterScratch_ = AllocRecordBuffer();
    filterBuffer_ = filterScratch_;
    oldValues_.clear();
    crack_ = Crack::BOF;
    rangeActive_ = false;
    // A master that is already active supplies its key values now, so the first fetch is limited
    // to its detail rows. Otherwise MasterChanged sets the range later.
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        range_.clear();
        for (TField* f : masterLink_.Fields()) range_.push_back(f->AsVariant());
        rangeActive_ = true;
    }
}

void TArrayDataSet::InternalClose() {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    if (filterScratch_ != nullptr) FreeRecordBuffer(filterScratch_);
    filterBuffer_ = nullptr;
    oldValues_.clear();
    open_ = false;
}

// Picks the buffer that field access works on in the current state. Null tells GetFieldData that
// there is no row to read, as in browse state on an empty dataset.
TRecordBuffer TArrayDataSet::StateBuffer() {
    switch (State()) {
        case dsBrowse: case dsInactive: case dsBlockRead:
            return IsEmpty() ? nullptr : ActiveBuffer();
        case dsEdit: case dsInsert: case dsNewValue:
            return ActiveBuffer();
        case dsCalcFields:
            return CalcBuffer();
        case dsFilter:
            return filterBuffer_;
        case dsOldValue:
            // Old values come from the snapshot InternalEdit took; with no snapshot the active row
            // serves instead.
            if (!oldValues_.empty()) return oldValues_.data();
            return IsEmpty() ? nullptr : ActiveBuffer();
        default:
            return nullptr;
    }
}

// FieldNo counts from 1. A null Buffer just asks whether the field has a value; false stands for a
// null field, no row or a number out of range.
bool TArrayDataSet::GetFieldData(int FieldNo, void* Buffer) {
    TRecordBuffer record = StateBuffer();
    if (record == nullptr || FieldNo < 1 || FieldNo > static_cast<int>(table_->specs.size())) return false;
    const std::uint8_t* p = record + table_->FieldOffset(FieldNo - 1);
    if (p[0] == 0) return false;
    if (Buffer != nullptr) {
        std::memcpy(Buffer, p + 1, static_cast<std::size_t>(table_->StoredSize(FieldNo - 1)));
    }
    return true;
}

bool TArrayDataSet::GetFieldData(TField* Field, void* Buffer) {
    if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
    TRecordBuffer record = StateBuffer();
    switch (State()) {
        case dsBrowse: case dsEdit: case dsInsert: case dsCalcFields: case dsBlockRead: {
            if (record == nullptr) return false;
            // Fields without a positive FieldNo lie behind the stored record at their own Offset,
            // again with a flag byte in front.
            const std::uint8_t* p = record + table_->recordSize + Field->Offset();
            if (p[0] == 0) return false;
            if (Buffer != nullptr) std::memcpy(Buffer, p + 1, static_cast<std::size_t>(Field->DataSize()));
            return true;
        }
        default:
            return record != nullptr;
    }
}

void TArrayDataSet::SetFieldData(TField* Field, const void* Buffer) {
    const TDataSetState s = State();
    if (s != dsEdit && s != dsInsert && s != dsSetKey && s != dsCalcFields && s != dsFilter &&
        s != dsNewValue && s != dsInternalCalc) {
        DatabaseError("Table is not in edit or insert mode");
    }
    TRecordBuffer record = StateBuffer();
    if (Field->FieldNo() < 1) {
        std::uint8_t* p = record + table_->recordSize + Field->Offset();
        p[0] = Buffer != nullptr ? 1 : 0;
        if (Buffer != nullptr) std::memcpy(p + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
    } else {
        // During calculation the fields behind the record may be written, but the stored ones are
        // refused.
        if (s == dsCalcFields) DatabaseError("Table is not in edit or insert mode");
        if (Field->ReadOnly() && s != dsSetKey && s != dsFilter) {
            DatabaseErrorFmt("Field '%s' cannot be modified", Field->DisplayName());
        }
        // Validation precedes the copy, so a value it rejects by raising leaves the record as it
        // was.
        Field->Validate(Buffer);
        const int f = Field->FieldNo() - 1;
        std::uint8_t* p = record + table_->FieldOffset(f);
        const auto size = static_cast<std::size_t>(table_->StoredSize(f));
        const auto* value = static_cast<const std::uint8_t*>(Buffer);
        // As the engine: an empty string is stored as null.
        const bool empty = value != nullptr && IsTextType(table_->specs[static_cast<std::size_t>(f)].type) &&
                           value[0] == 0;
        if (value == nullptr || empty) {
            p[0] = 0;
            std::memset(p + 1, 0, size);
        } else {
            p[0] = 1;
            std::memcpy(p + 1, value, size);
            // size counts the terminator: for an ftString of size 10 the value fills p[1] to
            // p[11], and this zeroes p[11] whatever the caller's buffer held there.
            if (IsTextType(table_->specs[static_cast<std::size_t>(f)].type)) p[size] = 0;
        }
    }
    // Writes in dsFilter and dsCalcFields go to working buffers and announce no field change, so
    // SearchRecord can store its keys quietly.
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue) {
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
    }
}

void TArrayDataSet::InternalEdit() {
    // Simulates a locked record: FailEdits = 2 makes two edits raise and lets the third reach the
    // row check. FailPosts and FailDeletes count down the same way.
    if (FailEdits > 0) {
        --FailEdits;
        DatabaseError("Cannot lock record in the table 'Array'");
    }
    if (table_->FindRow(cursorId_) == nullptr) {
        DatabaseError("Record has been changed or deleted by another user");
    }
    // Keeps the buffer as it was before the edit, for reads in dsOldValue.
    oldValues_.assign(ActiveBuffer(), ActiveBuffer() + bufferSize_);
}

void TArrayDataSet::InternalPost() {
    TDataSet::InternalPost();
    // Raises before the table is touched, so the active buffer still holds the unsaved values and
    // the row its old ones.
    if (FailPosts > 0) {
        --FailPosts;
        DatabaseError("Duplicate key found in the index of the table 'Array'");
    }
    TRecordBuffer buffer = ActiveBuffer();
    std::vector<std::uint8_t> record(buffer, buffer + table_->recordSize);
    // An edit replaces the bytes of the row with the cursor's id. An insert is appended under a
    // fresh id, wherever it was opened, which keeps rows in id order, and the cursor moves to it.
    if (State() == dsEdit) {
        for (ArrayTable::Row& row : table_->rows) {
            if (row.id == cursorId_) row.record = std::move(record);
        }
    } else {
        const std::int32_t id = table_->nextId++;
        table_->rows.push_back({id, std::move(record)});
        cursorId_ = id;
        crack_ = Crack::OnRow;
    }
    oldValues_.clear();
}

void TArrayDataSet::InternalDelete() {
    if (FailDeletes > 0) {
        --FailDeletes;
        DatabaseError("Cannot lock record in the table 'Array'");
    }
    auto& rows = table_->rows;
    // cursorId_ keeps the removed id, from which gmNext and gmPrior still reach the neighbouring
    // rows.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](const auto& r) { return r.id == cursorId_; }),
               rows.end());
    oldValues_.clear();
}

void TArrayDataSet::DoOnNewRecord() {
    // Gives a new detail row the master's key values, without which it would fall outside the
    // range. This precedes the base call, so whatever runs there finds the link fields filled.
    if (rangeActive_) {
        for (std::size_t i = 0; i < detailFields_.size() && i < range_.size(); ++i) {
            FieldByName(detailFields_[i])->SetAsVariant(range_[i]);
        }
    }
    TDataSet::DoOnNewRecord();
}

bool TArrayDataSet::BookmarkValid(const TBookmark& Bookmark) {
    if (!open_ || Bookmark.size() != kBookmarkSize) return false;
    CursorPosChanged();
    std::int32_t id = 0;
    std::memcpy(&id, Bookmark.data(), sizeof id);
    const ArrayTable::Row* row = table_->FindRow(id);
    // A bookmark to an existing row is still invalid while the range or the filter hides that row.
    return row != nullptr && InRange(*row) && Accepts(*row);
}

int TArrayDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    // An empty bookmark holds no id to read, so the base class decides. Otherwise ids give the
    // table order: id 3 comes before id 7.
    if (Bookmark1.empty() || Bookmark2.empty()) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
    std::int32_t a = 0, b = 0;
    std::memcpy(&a, Bookmark1.data(), sizeof a);
    std::memcpy(&b, Bookmark2.data(), sizeof b);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TArrayDataSet::SetFiltered(bool Value) {
    if (!Active()) {
        TDataSet::SetFiltered(Value);
        return;
    }
    CheckBrowseMode();
    TDataSet::SetFiltered(Value);
    // The current row may be hidden under the new setting, so the dataset starts again from the
    // first visible one.
    First();
}

void TArrayDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    // With no filter in force a new handler changes no visible row, so the position can stay.
    if (!Active() || !Filtered()) {
        TDataSet::SetOnFilterRecord(Value);
        return;
    }
    CheckBrowseMode();
    TDataSet::SetOnFilterRecord(Value);
    First();
}

bool TArrayDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    CursorPosChanged();
    UpdateCursorPos();
    TGetResult result = grError;
    filtersForced_ = !Filtered();
    {
        // Forces the filter for this one step and ends before Resync, which then works with the
        // normal view. With Filtered off and a handler that accepts even ids, a search forward
        // from row 2 lands on 4, yet row 3 remains visible as its neighbour.
        TempState unforce([this] { filtersForced_ = false; });
        if (GoForward) {
            if (Restart) InternalFirst();
            result = GetRecord(TempBuffer(), gmNext, false);
        } else {
            if (Restart) InternalLast();
            result = GetRecord(TempBuffer(), gmPrior, false);
        }
    }
    if (result == grOK) {
        Resync({rmExact, rmCenter});
        SetFound(true);
        DoAfterScroll();
    }
    return Found();
}

// Writes the key values through the fields into the temp buffer, so they take the stored form, and
// compares that with the rows of View. The dsFilter state together with filterBuffer_ = search
// sends those writes there. A hit sets the cursor and leaves the row in the temp buffer for
// Lookup; refreshing the record buffers is left to Locate.
bool TArrayDataSet::SearchRecord(const std::string& KeyFields, const Variant& KeyValues,
                                 TLocateOptions Options) {
    CheckBrowseMode();
    CursorPosChanged();
    const std::vector<TField*> fields = GetFieldList(KeyFields);
    if (fields.empty()) DatabaseError("No fields specified for locate");
    TRecordBuffer search = TempBuffer();
    TRecordBuffer savedFilterBuffer = filterBuffer_;
    filterBuffer_ = search;
    const TDataSetState saved = SetTempState(dsFilter);
    TempState restore([&] {
        RestoreState(saved);
        filterBuffer_ = savedFilterBuffer;
    });
    std::memset(search, 0, static_cast<std::size_t>(table_->recordSize));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A single value goes to the first field; further fields get null and so match nulls
        // alone.
        const Variant value = KeyValues.IsArray() ? KeyValues.Element(static_cast<int>(i))
                                                  : (i == 0 ? KeyValues : Variant::Null());
        if (fields[i]->IsBlob()) {
            DatabaseErrorFmt("Blob field '%s' not allowed in locate or lookup", fields[i]->FieldName());
        }
        if (value.IsClear()) {
            fields[i]->Clear();
        } else {
            fields[i]->SetAsVariant(value);
        }
    }
    const bool partial = Options.Contains(loPartialKey) && IsTextType(fields.back()->DataType());
    const bool noCase = Options.Contains(loCaseInsensitive);
    for (const ArrayTable::Row* row : View()) {
        bool match = true;
        for (std::size_t i = 0; i < fields.size() && match; ++i) {
            const int f = fields[i]->FieldNo() - 1;
            const std::uint8_t* key = search + table_->FieldOffset(f);
            const std::uint8_t* have = row->record.data() + table_->FieldOffset(f);
            if (key[0] == 0 || have[0] == 0) {
                match = key[0] == have[0];  // a null key matches only a null field
                continue;
            }
            if (IsTextType(fields[i]->DataType())) {
                std::string k(reinterpret_cast<const char*>(key + 1));
                std::string h(reinterpret_cast<const char*>(have + 1));
                // Only the last field is matched partially: the key "AB" finds "ABC" because h is
                // first cut to two characters.
                if (partial && i + 1 == fields.size()) h = h.substr(0, k.size());
                match = noCase ? vovida::AnsiSameText(k, h) : k == h;
            } else {
                match = std::memcmp(key + 1, have + 1, static_cast<std::size_t>(table_->StoredSize(f))) == 0;
            }
        }
        if (match) {
            cursorId_ = row->id;
            crack_ = Crack::OnRow;
            std::memcpy(search, row->record.data(), row->record.size());
            return true;
        }
    }
    return false;
}

bool TArrayDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    DoBeforeScroll();
    const bool found = SearchRecord(KeyFields, KeyValues, Options);
    if (found) {
        Resync({rmExact, rmCenter});
        DoAfterScroll();
    }
    return found;
}

// Reads the result from the row SearchRecord left in the temp buffer, after its calculated fields
// are filled. There is no Resync, so the loaded record buffers stay as they were although the
// internal cursor has moved. Without a match the result is Null.
Variant TArrayDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                              const std::string& ResultFields) {
    Variant result = Variant::Null();
    if (!SearchRecord(KeyFields, KeyValues, {})) return result;
    const TDataSetState saved = SetTempState(dsCalcFields);
    TempState restore([&] { RestoreState(saved); });
    CalculateFields(TempBuffer());
    result = FieldValues(ResultFields);
    return result;
}

void TArrayDataSet::SetMasterSource(TDataSource* Source) {
    // Tested before the link is changed, so a refused source leaves the present one in place.
    if (IsLinkedTo(Source)) DatabaseError("Circular data links are not allowed");
    masterLink_.SetDataSource(Source);
}

void TArrayDataSet::SetMasterFields(const std::string& MasterFields, const std::string& DetailFields) {
    // Set before the master names, so that if these trigger MasterChanged, InRange already
    // compares the new detail fields.
    detailFields_ = SplitSemicolonList(DetailFields);
    masterLink_.SetFieldNames(MasterFields);
}

void TArrayDataSet::MasterChanged() {
    CheckBrowseMode();
    range_.clear();
    for (TField* f : masterLink_.Fields()) range_.push_back(f->AsVariant());
    rangeActive_ = true;
    // The old position may lie outside the new range, so the dataset starts at its first row.
    First();
}

void TArrayDataSet::MasterDisabled() {
    range_.clear();
    rangeActive_ = false;
    // The range is dropped in either case, but a closed dataset has no position to reset.
    if (Active()) First();
}

// ---- TRecordingLink --------------------------------------------------------

std::vector<std::string> TRecordingLink::VisibleValues(const std::string& FieldName) {
    std::vector<std::string> out;
    // Field reads follow the link's active record, so it is moved over the buffered rows and put
    // back at the end.
    const int saved = ActiveRecord();
    for (int i = 0; i < RecordCount(); ++i) {
        SetActiveRecord(i);
        out.push_back(DataSet()->FieldByName(FieldName)->AsString());
    }
    SetActiveRecord(saved);
    return out;
}

}  // namespace ostrel::testing
