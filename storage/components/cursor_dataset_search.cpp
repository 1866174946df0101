// The filter, search, key-buffer, range and index half of TVOVIDADataSet.

#include <algorithm>
#include <cstring>

#include "platform/typed_fields.h"
#include "storage/components/cursor_dataset.h"
#include "storage/engine/cursor_filter.h"
#include "storage/engine/data_cursor.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

constexpr std::size_t kKeyHeaderSize = 5;  // Modified byte, int32 key field count
constexpr int kMaxLocateFields = 128;

}  // namespace

// ---------------------------------------------------------------------------
// Key buffers

std::int32_t TVOVIDADataSet::TKeyBuffer::FieldCount() const {
    // The count sits at byte 1, right behind the one-byte flag, so it is not aligned for an int32;
    // memcpy reads it without a misaligned access.
    std::int32_t count = 0;
    std::memcpy(&count, Bytes.data() + 1, sizeof count);
    return count;
}

void TVOVIDADataSet::TKeyBuffer::SetFieldCount(std::int32_t Count) {
    std::memcpy(Bytes.data() + 1, &Count, sizeof Count);
}

TRecordBuffer TVOVIDADataSet::KeyRecord(TKeyIndex Key) { return keyBuffers_[Key].Record(); }

// Zeroing the whole buffer resets the flag and the count; the cursor then writes its own form of
// an empty record over the zeros. The buffer must already be allocated, because Record() points 5
// bytes into it.
void TVOVIDADataSet::ClearKeyBuffer(TKeyBuffer& Buffer) {
    std::fill(Buffer.Bytes.begin(), Buffer.Bytes.end(), 0);
    if (cursor_ != nullptr) cursor_->ClearRecordBuffer(Buffer.Record());
}

// Sizes every buffer from recordSize_, so the layout must be computed first: a 100-byte record
// gives 105 bytes. All buffers start out alike, so the wanted range equals the current one and
// ApplyCursorRange has nothing to do until a range key is filled.
void TVOVIDADataSet::AllocKeyBuffers() {
    const std::size_t size = kKeyHeaderSize + static_cast<std::size_t>(recordSize_);
    for (int i = 0; i < kKeyBufferCount; ++i) {
        keyBuffers_[static_cast<std::size_t>(i)].Bytes.assign(size, 0);
        savedKeyBuffers_[static_cast<std::size_t>(i)].Bytes.assign(size, 0);
        ClearKeyBuffer(keyBuffers_[static_cast<std::size_t>(i)]);
        ClearKeyBuffer(savedKeyBuffers_[static_cast<std::size_t>(i)]);
    }
    currentKey_ = nullptr;
}

// Emptied buffers still compare equal, so ApplyCursorRange finds no change, but Record() must not
// be used on them until AllocKeyBuffers has run again.
void TVOVIDADataSet::FreeKeyBuffers() {
    for (int i = 0; i < kKeyBufferCount; ++i) {
        keyBuffers_[static_cast<std::size_t>(i)].Bytes.clear();
        savedKeyBuffers_[static_cast<std::size_t>(i)].Bytes.clear();
    }
    currentKey_ = nullptr;
}

// Moves all six buffers aside and leaves zeros. There is one saved set, so a second save before
// RestoreKeyBuffers overwrites the first.
void TVOVIDADataSet::SaveKeyBuffers() {
    for (int i = 0; i < kKeyBufferCount; ++i) {
        auto& key = keyBuffers_[static_cast<std::size_t>(i)];
        savedKeyBuffers_[static_cast<std::size_t>(i)].Bytes = key.Bytes;
        std::fill(key.Bytes.begin(), key.Bytes.end(), 0);
    }
}

void TVOVIDADataSet::RestoreKeyBuffers() {
    for (int i = 0; i < kKeyBufferCount; ++i)
        keyBuffers_[static_cast<std::size_t>(i)].Bytes = savedKeyBuffers_[static_cast<std::size_t>(i)].Bytes;
    // The next ApplyCursorRange gives the range to the cursor again.
    for (TKeyIndex key : {kiCurRangeStart, kiCurRangeEnd})
        std::fill(keyBuffers_[key].Bytes.begin(), keyBuffers_[key].Bytes.end(), 0);
}

// Starts an interactive key edit: the state change is announced and lasts until Post or Cancel,
// unlike FillKeyBuffer, which switches the state only while its callback runs.
void TVOVIDADataSet::BeginKeyEdit(TKeyIndex Key, bool Clear) {
    CheckBrowseMode();
    currentKey_ = &keyBuffers_[Key];
    // The copy is taken before the optional clearing, so Cancel brings back the key as it was even
    // when the edit began with an emptied buffer.
    keyBuffers_[kiSave].Bytes = currentKey_->Bytes;
    if (Clear) ClearKeyBuffer(*currentKey_);
    SetState(dsSetKey);
    // The dataset's modified flag takes over the key's own, so committing an edit that changes
    // nothing keeps a key that was already filled marked as filled.
    SetModified(currentKey_->Modified());
    DataEvent(deDataSetChange, 0);
}

void TVOVIDADataSet::EndKeyEdit(bool Commit) {
    // Sent while the state is still dsSetKey and currentKey_ still points at the key, so a field
    // write made in response lands in the key buffer and is part of what is committed or dropped.
    DataEvent(deCheckBrowseMode, 0);
    if (currentKey_ != nullptr) {
        if (Commit) {
            currentKey_->SetModified(Modified());
        } else {
            currentKey_->Bytes = keyBuffers_[kiSave].Bytes;
        }
    }
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TVOVIDADataSet::Post() {
    // The inherited call comes first and the state is tested afterwards, so the key edit ends only
    // when the dataset is still in dsSetKey.
    TVOVIDABaseDataSet::Post();
    if (State() == dsSetKey) EndKeyEdit(true);
}

void TVOVIDADataSet::Cancel() {
    TVOVIDABaseDataSet::Cancel();
    if (State() == dsSetKey) EndKeyEdit(false);
}

// Maps a position in the active index to a dataset field. It returns a field or raises, never
// null, so callers use the result unchecked.
TField* TVOVIDADataSet::GetKeyField(int Index) const {
    if (Index < 0 || Index >= indexFieldCount_) DatabaseError("Field index out of range", this);
    const std::int16_t number = indexFieldMap_[static_cast<std::size_t>(Index)];
    TField* field = number > 0 ? FieldByNumber(number) : nullptr;
    if (field == nullptr) {
        // An index can cover a column that has no field in the dataset. The name is worked out
        // only for the message: -1 and -2 are the engine's own RecordID and RecordHash columns,
        // other numbers are looked up in the cursor's definitions.
        std::string name = number == -1 ? "RecordID" : number == -2 ? "RecordHash" : std::string();
        if (name.empty() && cursor_ != nullptr) {
            const vovida::TCursorFieldDef* def = cursor_->FindFieldDefByNumber(number);
            if (def != nullptr) name = def->Name;
        }
        DatabaseErrorFmt("Cannot access index field '%s'", name);
    }
    return field;
}

void TVOVIDADataSet::SetKeyField(int Index, const Variant& Value) { GetKeyField(Index)->AssignValue(Value); }

// Points field writes at one key buffer while Fill runs. State and target are put back even when
// Fill raises, but the buffer then stays cleared or partly filled, since no copy is kept here.
void TVOVIDADataSet::FillKeyBuffer(TKeyIndex Key, const std::function<void()>& Fill) {
    TKeyBuffer* saved = currentKey_;
    const TDataSetState state = SetTempState(dsSetKey);
    vovida::TScopeCleanup restore([&] {
        RestoreState(state);
        currentKey_ = saved;
    });
    currentKey_ = &keyBuffers_[Key];
    ClearKeyBuffer(*currentKey_);
    Fill();
}

void TVOVIDADataSet::SetKeyValues(TKeyIndex Key, const std::vector<Variant>& Values) {
    if (indexFieldCount_ == 0) DatabaseError("No fields defined for the current index", this);
    FillKeyBuffer(Key, [&] {
        // Values go to the index fields in index order. More values than index fields raise in
        // GetKeyField; fewer make a key over the leading fields, so two values on a three-field
        // index give a field count of 2.
        for (std::size_t i = 0; i < Values.size(); ++i) {
            TField* field = GetKeyField(static_cast<int>(i));
            const Variant& value = Values[i];
            if (value.VarType() == varInt64 && field->DataType() == ftLargeint) {
                field->SetAsLargeInt(value.AsInt64());
            } else {
                field->AssignValue(value);
            }
        }
        currentKey_->SetFieldCount(static_cast<std::int32_t>(Values.size()));
        // Must be read before FillKeyBuffer restores the state. ApplyCursorRange passes an
        // unmodified buffer to the cursor as a null bound, so this flag decides whether the key
        // counts as a bound at all.
        currentKey_->SetModified(Modified());
    });
}

void TVOVIDADataSet::SetMasterRange(const std::vector<TField*>& MasterFields) {
    FillKeyBuffer(kiRangeStart, [&] {
        // Set outright rather than taken from the dataset, so the master key counts as a bound
        // whatever the assignments do, for example when the master fields are null.
        currentKey_->SetModified(true);
        for (std::size_t i = 0; i < MasterFields.size(); ++i)
            GetKeyField(static_cast<int>(i))->Assign(MasterFields[i]);
        currentKey_->SetFieldCount(static_cast<std::int32_t>(MasterFields.size()));
    });
    // Copying the whole buffer takes flag and field count along, so both bounds are the same key
    // and the range holds just the records matching it.
    keyBuffers_[kiRangeEnd].Bytes = keyBuffers_[kiRangeStart].Bytes;
}

bool TVOVIDADataSet::GetIsIndexField(TField* Field) {
    const int number = Field->FieldNo();
    // The index map can itself hold negative numbers for RecordID and RecordHash, so a field
    // without a positive number is turned away before it could match one of them.
    if (number <= 0) return false;
    for (int i = 0; i < indexFieldCount_; ++i)
        if (indexFieldMap_[static_cast<std::size_t>(i)] == number) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Ranges and the index

bool TVOVIDADataSet::ApplyCursorRange(bool BeforeFirst) {
    if (cursor_ == nullptr) return false;
    TKeyBuffer& start = keyBuffers_[kiRangeStart];
    TKeyBuffer& end = keyBuffers_[kiRangeEnd];
    // Compares flag, field count and record together, so a change in the number of key fields
    // alone also counts. An unchanged range costs no cursor call and leaves the position alone.
    if (start.Bytes == keyBuffers_[kiCurRangeStart].Bytes && end.Bytes == keyBuffers_[kiCurRangeEnd].Bytes)
        return false;
    SyncCursor();
    // The bounds go as records: the cursor builds their keys over the key fields in use.
    cursor_->SetRange(false, start.Modified() ? start.Record() : nullptr, end.FieldCount(),
                      end.Modified() ? end.Record() : nullptr, start.FieldCount(), BeforeFirst);
    // Noted only after SetRange has returned: if it raises, the buffers still differ and the next
    // call tries again.
    keyBuffers_[kiCurRangeStart].Bytes = start.Bytes;
    keyBuffers_[kiCurRangeEnd].Bytes = end.Bytes;
    return true;
}

// Forgets only the range as last given to the cursor. The wanted bounds in kiRangeStart and
// kiRangeEnd stay, so a later ApplyCursorRange sees a difference and sets them again.
bool TVOVIDADataSet::ClearCursorRange() {
    if (cursor_ == nullptr || !cursor_->IsRangeActive()) return false;
    SyncCursor();
    cursor_->ResetRange();
    for (TKeyIndex key : {kiCurRangeStart, kiCurRangeEnd})
        if (!keyBuffers_[key].Bytes.empty()) ClearKeyBuffer(keyBuffers_[key]);
    return true;
}

void TVOVIDADataSet::ChangeIndex(const std::string& IndexName) {
    ClearCursorRange();
    // Puts the cursor on the dataset's current record before the switch, so the new order is
    // entered from that record.
    UpdateCursorPos();
    SyncCursor();
    if (cursor_ != nullptr) cursor_->SetIndexName(IndexName);
    keySize_ = 0;
    indexCaseInsensitive_ = false;
    indexFieldCount_ = 0;
    // The record buffers must go before the layout changes, because a bookmark holds a key of the
    // active index and its size, and so the buffer size, can differ under the new index.
    SetBufListSize(0);
    ComputeBufferLayout(true);
    oldValues_.assign(static_cast<std::size_t>(bufferSize_), 0);
    try {
        SetBufListSize(BufferCount() + 1);
    } catch (...) {
        // Without buffers the dataset can't stand open.
        SetState(dsInactive);
        CloseCursor();
        throw;
    }
    ReadIndexInfo();
}

// ---------------------------------------------------------------------------
// Filters

vovida::TFilter* TVOVIDADataSet::AddExpressionFilter(const std::string& Text, TFilterOptions Options) {
    if (cursor_ == nullptr) return nullptr;
    return cursor_->AddFilter(0, Text, Options.Contains(foNoPartialCompare),
                              Options.Contains(foCaseInsensitive), false, false, nullptr, false, nullptr);
}

// The filter carries this dataset's address as its callback data, so the dataset must outlive the
// filter on the cursor.
vovida::TFilter* TVOVIDADataSet::AddCallbackFilter() {
    if (cursor_ == nullptr) return nullptr;
    return cursor_->AddFilter(
        reinterpret_cast<std::intptr_t>(this), std::nullopt, false, false, false, false,
        [](std::intptr_t Data, std::int32_t, const std::uint8_t* Record, std::int32_t) {
            return reinterpret_cast<TVOVIDADataSet*>(Data)->FilterRecordCallback(Record);
        },
        false, nullptr);
}

// Callers must have an open cursor when the slot holds a filter. The new filter is created before
// the old one is dropped, as it comes in as an argument. While filters are off it is only stored,
// and 0 is returned.
double TVOVIDADataSet::ReplaceFilter(vovida::TFilter*& Slot, vovida::TFilter* NewFilter) {
    SyncCursor();
    if (Filtered() || filtersForced_) CursorPosChanged();
    if (Slot != nullptr) cursor_->DropFilter(Slot, false);
    Slot = NewFilter;
    if (Slot == nullptr || !(Filtered() || filtersForced_)) return 0;
    cursor_->ActivateFilter(Slot);
    return cursor_->GetFilterActivationSeconds();
}

void TVOVIDADataSet::EnableFilters() {
    // Only what is activated now is measured: the cursor's last time may belong
    // to a filter that is gone.
    expressionFilterTime_ = 0;
    callbackFilterTime_ = 0;
    if (cursor_ == nullptr) return;
    // Filters are built anew from the current text, options and handler each time; an empty text
    // or missing handler passes null, which just drops what the slot held.
    expressionFilterTime_ =
        ReplaceFilter(expressionFilter_, Filter().empty() ? nullptr : AddExpressionFilter(Filter(), FilterOptions()));
    callbackFilterTime_ = ReplaceFilter(callbackFilter_, OnFilterRecord() ? AddCallbackFilter() : nullptr);
}

// The filters are switched off but stay in their slots; the next EnableFilters replaces them.
void TVOVIDADataSet::DisableFilters() {
    if (cursor_ == nullptr) return;
    SyncCursor();
    if (callbackFilter_ != nullptr) cursor_->DeactivateFilter(callbackFilter_);
    if (expressionFilter_ != nullptr) cursor_->DeactivateFilter(expressionFilter_);
}

void TVOVIDADataSet::SetFiltered(bool Value) {
    if (!Active()) {
        TVOVIDABaseDataSet::SetFiltered(Value);
        return;
    }
    CheckBrowseMode();
    if (Value != Filtered()) {
        // The property changes before EnableFilters runs, because ReplaceFilter activates a filter
        // only while Filtered or the forced flag is on.
        TVOVIDABaseDataSet::SetFiltered(Value);
        if (Value) {
            EnableFilters();
        } else {
            DisableFilters();
        }
    }
    First();
}

// Text and options share one path because the engine filter is built from both. Without a live
// filter the values are only stored, and EnableFilters builds from them later.
void TVOVIDADataSet::ChangeFilterText(const std::string& Text, TFilterOptions Options) {
    const bool live = Active() && Filtered();
    if (live) {
        CheckBrowseMode();
        // Compared with the old property values, so the inherited setters must come after. They
        // also run only once the new filter was accepted: a text the cursor rejects with an
        // exception leaves the old properties standing.
        if (Text != Filter() || !(Options == FilterOptions()))
            expressionFilterTime_ =
                ReplaceFilter(expressionFilter_, Text.empty() ? nullptr : AddExpressionFilter(Text, Options));
    }
    TVOVIDABaseDataSet::SetFilterText(Text);
    TVOVIDABaseDataSet::SetFilterOptions(Options);
    if (live) First();
}

void TVOVIDADataSet::SetFilterText(const std::string& Value) { ChangeFilterText(Value, FilterOptions()); }

void TVOVIDADataSet::SetFilterOptions(TFilterOptions Value) { ChangeFilterText(Filter(), Value); }

void TVOVIDADataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    if (!Active() || !Filtered()) {
        TVOVIDABaseDataSet::SetOnFilterRecord(Value);
        return;
    }
    CheckBrowseMode();
    // Stored before the filter is replaced, because activation may already call
    // FilterRecordCallback, which reads the handler from the property.
    TVOVIDABaseDataSet::SetOnFilterRecord(Value);
    callbackFilterTime_ = ReplaceFilter(callbackFilter_, Value ? AddCallbackFilter() : nullptr);
    First();
}

bool TVOVIDADataSet::FilterRecordCallback(const std::uint8_t* Record) {
    // The callback can run inside a search that has its own record in filterBuffer_, so pointer
    // and state are saved and put back for the outer user.
    TRecordBuffer saved = filterBuffer_;
    filterBuffer_ = const_cast<std::uint8_t*>(Record);
    const TDataSetState state = SetTempState(dsFilter);
    bool accept = true;
    try {
        if (OnFilterRecord()) OnFilterRecord()(this, accept);
    } catch (...) {
        // A failing handler is reported, and its record does not pass.
        InternalHandleException();
        accept = false;
    }
    RestoreState(state);
    filterBuffer_ = saved;
    return accept;
}

void TVOVIDADataSet::SetFiltersForced(bool Value) {
    if (!Active()) return;
    CheckBrowseMode();
    if (Value == filtersForced_) return;
    filtersForced_ = Value;
    if (Value) {
        EnableFilters();
    } else {
        DisableFilters();
    }
}

// Works through the inherited setters and bare slot assignments, so the cursor is not touched and
// its filters live on. Nulling the slots keeps ReplaceFilter from dropping them meanwhile. There
// is one saved set, so suspending twice loses the first.
void TVOVIDADataSet::SuspendFiltersAndRange() {
    savedFilters_ = {Filtered(),       filtersForced_,  Filter(),           FilterOptions(),
                     expressionFilter_, callbackFilter_, expressionFilterTime_, callbackFilterTime_};
    TVOVIDABaseDataSet::SetFiltered(false);
    filtersForced_ = false;
    TVOVIDABaseDataSet::SetFilterText("");
    TVOVIDABaseDataSet::SetFilterOptions({});
    expressionFilter_ = nullptr;
    callbackFilter_ = nullptr;
    expressionFilterTime_ = 0;
    callbackFilterTime_ = 0;
    SaveKeyBuffers();
}

bool TVOVIDADataSet::RestoreFiltersAndRange() {
    // The slots are simply handed back without activation, as the cursor kept the filters as they
    // were. Only the range has to be given again, and the result tells whether that happened.
    expressionFilter_ = savedFilters_.Expression;
    callbackFilter_ = savedFilters_.Callback;
    expressionFilterTime_ = savedFilters_.ExpressionTime;
    callbackFilterTime_ = savedFilters_.CallbackTime;
    filtersForced_ = savedFilters_.Forced;
    TVOVIDABaseDataSet::SetFilterText(savedFilters_.Text);
    TVOVIDABaseDataSet::SetFilterOptions(savedFilters_.Options);
    TVOVIDABaseDataSet::SetFiltered(savedFilters_.Filtered);
    RestoreKeyBuffers();
    return ApplyCursorRange();
}

bool TVOVIDADataSet::ClearFiltersAndRange() {
    if (!Active()) return false;
    // Filtering goes off first, so the setters that follow only store their empty values and
    // neither build a filter nor reposition each time.
    SetFiltered(false);
    SetFiltersForced(false);
    SetOnFilterRecord(nullptr);
    SetFilterText("");
    SetFilterOptions({});
    return ClearCursorRange();
}

// ---------------------------------------------------------------------------
// Search

bool TVOVIDADataSet::ResyncFound() {
    try {
        Resync({rmExact, rmCenter});
    } catch (const vovida::EVOVIDAEngineError& e) {
        // The record went between being found and being read again; that counts as not found,
        // while other engine errors go on to the caller.
        if (e.ErrorCode == vovida::VOVIDA_NOCURRREC) return false;
        throw;
    }
    return true;
}

// Walks the filtered view even while Filtered is off, by forcing the filters on for the search.
// Without Restart it goes on from the current record, which is why the cursor is first put there.
bool TVOVIDADataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    CursorPosChanged();
    UpdateCursorPos();
    SyncCursor();
    const bool force = !Filtered();
    if (force) SetFiltersForced(true);
    vovida::TScopeCleanup unforce([&] {
        if (force) SetFiltersForced(false);
    });
    // Only the cursor's new position matters; the record read here is thrown away and ResyncFound
    // fills the dataset's buffers.
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(recordSize_));
    std::uint16_t status;
    if (GoForward) {
        if (Restart) cursor_->SetToBegin();
        status = cursor_->GetNextRecord(scratch.data());
    } else {
        if (Restart) cursor_->SetToEnd();
        status = cursor_->GetPriorRecord(scratch.data());
    }
    if (status == 0) SetFound(ResyncFound());
    // On the normal path the filters go off here, before DoAfterScroll, so its handlers see the
    // ordinary view. The cleanup covers only a failure before this point.
    unforce.Dismiss();
    if (force) SetFiltersForced(false);
    if (Found()) DoAfterScroll();
    return Found();
}

// Builds the wanted record in the temporary buffer by writing the key fields in dsFilter state,
// then lets the cursor search with it. The same buffer receives the found record, so the search
// values are gone after a hit.
bool TVOVIDADataSet::SearchRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    CheckBrowseMode();
    CursorPosChanged();
    SyncCursor();
    const std::vector<TField*> fields = GetFieldList(KeyFields);
    if (fields.empty()) DatabaseError("No fields specified for locate", this);
    if (static_cast<int>(fields.size()) > kMaxLocateFields) DatabaseError("Too many fields for locate", this);
    TRecordBuffer savedFilter = filterBuffer_;
    filterBuffer_ = TempBuffer();
    const TDataSetState state = SetTempState(dsFilter);
    vovida::TScopeCleanup restore([&] {
        RestoreState(state);
        filterBuffer_ = savedFilter;
    });
    cursor_->ClearRecordBuffer(filterBuffer_);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TField* field = fields[i];
        // A single value serves the first field and the others are searched as null: fields "A;B"
        // with the plain value 5 look for A = 5 and B null.
        const Variant value = KeyValues.IsArray() ? KeyValues.Element(static_cast<int>(i))
                                                  : (i == 0 ? KeyValues : Variant::Null());
        if (IsBlobFieldType(field->DataType()))
            DatabaseErrorFmt("Blob field '%s' not allowed in locate or lookup", field->FieldName());
        if (value.IsClear()) {
            field->Clear();
        } else if (field->DataType() == ftLargeint) {
            field->SetAsLargeInt(value.AsInt64());
        } else {
            field->SetAsVariant(value);
        }
    }
    std::uint16_t partial = 0;
    TField* last = fields.back();
    // Partial matching applies to the last field only, and only when it is text: "Smi" gives a
    // length of 3. Zero stands for a whole-value match.
    if (Options.Contains(loPartialKey) &&
        (last->DataType() == ftString || last->DataType() == ftFixedChar || last->DataType() == ftWideString))
        partial = static_cast<std::uint16_t>(last->AsString().size());
    std::vector<std::int16_t> numbers;
    for (TField* field : fields) {
        // The engine's field number is looked up by name in the cursor's source definitions, not
        // taken from the dataset field.
        const vovida::TFieldDefinition* def = cursor_->GetSourceFieldDef(field->FieldName());
        if (def == nullptr) DatabaseErrorFmt("Field '%s' not found", field->FieldName());
        numbers.push_back(def->FieldNumber);
    }
    return cursor_->Locate(static_cast<std::int32_t>(numbers.size()), numbers.data(), filterBuffer_, partial,
                           Options.Contains(loCaseInsensitive), filterBuffer_);
}

bool TVOVIDADataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    // The before-scroll step runs even when nothing is found; the after-scroll step runs only once
    // the dataset stands on the found record.
    DoBeforeScroll();
    if (!SearchRecord(KeyFields, KeyValues, Options)) return false;
    if (!ResyncFound()) return false;
    DoAfterScroll();
    return true;
}

// Reads the found record from the temporary buffer without a resync, so the dataset's displayed
// record stays. The search takes no options, so it is case-sensitive and on whole values.
Variant TVOVIDADataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                               const std::string& ResultFields) {
    Variant result = Variant::Null();
    if (!SearchRecord(KeyFields, KeyValues, {})) return result;
    const TDataSetState state = SetTempState(dsCalcFields);
    vovida::TScopeCleanup restore([&] { RestoreState(state); });
    // The search filled only the stored fields, so calculated ones are worked out first in case
    // ResultFields names them. The values must be read before the cleanup restores the state,
    // while field access still goes to this buffer.
    CalculateFields(TempBuffer());
    result = FieldValues(ResultFields);
    return result;
}

}  // namespace ostrel
