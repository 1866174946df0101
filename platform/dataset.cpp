/*
 * Keeps a sliding window of record buffers over a cursor that concrete datasets supply through
 * GetRecord and the Internal... methods, and drives opening, navigation, editing and notification
 * on top of it. buffers_ holds bufferCount_ slots plus one spare: recordCount_ of them are filled,
 * activeRecord_ marks the current row and currentRecord_ the slot the cursor stands on. Movements
 * and edits first settle a pending edit through CheckBrowseMode, then change the window or the
 * state, and report through DataEvent to the attached data sources. After an edit, Resync rebuilds
 * the window around the cursor.
 */
#include "platform/dataset.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/data_source.h"
#include "platform/gui_hooks.h"
#include "platform/stream.h"
#include "platform/string_list.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"

namespace ostrel {

namespace {

// Runs Body, then Finally, also when Body raises (try/finally). An
// exception raised by Finally replaces the one in flight.
template <class Body, class Finally>
void TryFinally(Body&& body, Finally&& finally) {
    // Finally stands outside the try on the normal path. Inside it, an exception from Finally
    // would be caught here and Finally would run a second time.
    try {
        body();
    } catch (...) {
        finally();
        throw;
    }
    finally();
}

// Decides whether a field may be bound to a definition of a slightly different type, as ftAutoInc
// to ftInteger. Types outside the four sets and the blob types match only themselves, so
// ftWideString does not pair with ftString.
bool SameFamily(TFieldType a, TFieldType b) {
    if (a == b) return true;
    auto in = [](TFieldType t, std::initializer_list<TFieldType> set) {
        return std::find(set.begin(), set.end(), t) != set.end();
    };
    const auto strings = {ftString, ftFixedChar, ftGuid};
    const auto integers = {ftInteger, ftAutoInc};
    const auto floats = {ftFloat, ftCurrency};
    const auto bytes = {ftBytes, ftVarBytes};
    if (in(a, strings) && in(b, strings)) return true;
    if (in(a, integers) && in(b, integers)) return true;
    if (in(a, floats) && in(b, floats)) return true;
    if (in(a, bytes) && in(b, bytes)) return true;
    return IsBlobFieldType(a) && IsBlobFieldType(b);
}

// The types for which BindFields copies the size of the definition into the field.
bool SizedType(TFieldType t) {
    switch (t) {
        case ftString: case ftFixedChar: case ftGuid: case ftWideString: case ftBytes:
        case ftVarBytes: case ftBCD:
            return true;
        default:
            return false;
    }
}

}  // namespace

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), fields_(this), fieldDefs_(std::make_unique<TFieldDefs>(this, this)) {}

TDataSet::~TDataSet() {
    Destroying();
    // The concrete dataset has closed itself in its own destructor; what is
    // left is to let go of the data sources and fields that point here.
    // No virtual call may happen from here on: the overrides are gone.
    while (!dataSources_.empty()) {
        // The source is taken off the list and its dataSet_ cleared before UpdateState runs, so it
        // already sees itself as detached.
        TDataSource* source = dataSources_.back();
        dataSources_.pop_back();
        source->dataSet_ = nullptr;
        source->UpdateState();
    }
    // The fields are only cut loose here, not deleted; deleting them is the work of DestroyFields.
    for (TField* f : fields_.list_) f->dataSet_ = nullptr;
    fields_.Clear();
}

// ---- opening and closing -----------------------------------------------------

void TDataSet::SetActive(bool Value) {
    // While the component is being loaded the wish to open is only noted. Loaded() carries it out,
    // once the rest of the properties have been read.
    if (IsLoading()) {
        streamedActive_ = Value;
        return;
    }
    if (Active() == Value) return;
    if (Value) {
        DoBeforeOpen();
        try {
            OpenCursor(false);
        } catch (...) {
            // The state is written directly, so a failed open sends no deUpdateState. CloseCursor
            // then releases whatever OpenCursor had set up before it failed.
            state_ = dsInactive;
            try {
                CloseCursor();
            } catch (...) {
                // The open failed; the first error is the one to report.
            }
            throw;
        }
        SetState(dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        if (!IsDestroying()) DoBeforeClose();
        // The sources hear of the closing while the buffers still exist; CloseCursor frees them
        // only afterwards. The close events are left out during destruction.
        SetState(dsInactive);
        CloseCursor();
        if (!IsDestroying()) DoAfterClose();
    }
}

void TDataSet::OpenCursor(bool InfoQuery) {
    if (InfoQuery) {
        InternalInitFieldDefs();
    } else {
        DoInternalOpen();
    }
}

void TDataSet::DoInternalOpen() {
    // Settled before InternalOpen, so that fields created during the open do not count as fields
    // that were there beforehand.
    defaultFields_ = FieldCount() == 0;
    InternalOpen();
    internalOpenComplete_ = true;
    // Has to follow InternalOpen: without an open cursor UpdateBufferCount returns at once, and
    // with one it allocates the window and fetches the first records.
    UpdateBufferCount();
    // Set last, because the fetches just made clear bof_ through ActivateBuffers.
    bof_ = true;
}

void TDataSet::CloseCursor() {
    blockReadSize_ = 0;
    internalOpenComplete_ = false;
    // Field and record buffers are released while the cursor is still open, before InternalClose.
    // ClearBuffers is needed as well, since SetBufListSize(0) leaves recordCount_ and
    // activeRecord_ as they were.
    FreeFieldBuffers();
    ClearBuffers();
    SetBufListSize(0);
    InternalClose();
    // Without this reset, a reopening that wants the same number of buffers would leave
    // SetBufferCount at its first test, with no buffers allocated.
    bufferCount_ = 0;
    defaultFields_ = false;
}

void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    // A closed dataset is opened just far enough to read its definitions, and is closed again even
    // if that fails.
    TryFinally([this] { OpenCursor(true); }, [this] { CloseCursor(); });
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (streamedActive_) SetActive(true);
}

void TDataSet::CheckActive() const {
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify() {
    if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

// Brings the dataset back from a pending edit before anything moves the cursor. A changed record
// is posted, while an edit or insert in which nothing changed is cancelled, so an untouched new
// row vanishes when the user moves on.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (state_) {
        case dsEdit:
        case dsInsert:
            // Comes before the test of modified_, because field changes made in response to
            // deUpdateRecord set that flag.
            UpdateRecord();
            if (modified_) {
                Post();
            } else {
                Cancel();
            }
            break;
        case dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

// ---- state -----------------------------------------------------------------

void TDataSet::SetState(TDataSetState Value) {
    if (state_ == Value) return;
    state_ = Value;
    // Each real change of state starts with a clean modified_ flag; setting the state it already
    // has leaves the flag alone.
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

// Switches the state without any event and holds the controls still through disableCount_. Each
// call needs a RestoreState with the returned value, also after an exception, or the controls stay
// disabled.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    const TDataSetState old = state_;
    state_ = Value;
    ++disableCount_;
    return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
    state_ = Value;
    // Lowers the count directly rather than through EnableControls, so no refresh of the controls
    // follows.
    --disableCount_;
}

// ---- the buffer window -------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const {
    // Null when no buffers are allocated, as after CloseCursor.
    return static_cast<std::size_t>(activeRecord_) < buffers_.size()
               ? buffers_[static_cast<std::size_t>(activeRecord_)]
               : nullptr;
}

TRecordBuffer TDataSet::TempBuffer() const {
    // The first slot after the filled ones is the spare into which the next record is fetched.
    return static_cast<std::size_t>(recordCount_) < buffers_.size()
               ? buffers_[static_cast<std::size_t>(recordCount_)]
               : nullptr;
}

TRecordBuffer TDataSet::Buffers(int Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= buffers_.size()) {
        throw EListError(FormatPrintf("List index out of bounds (%d)", Index));
    }
    return buffers_[static_cast<std::size_t>(Index)];
}

// Value counts the spare slot too, so it is one more than the number of records the window can
// show.
void TDataSet::SetBufListSize(int Value) {
    const int size = static_cast<int>(buffers_.size());
    if (size == Value) return;
    if (Value < size) {
        for (int i = Value; i < size; ++i) FreeRecordBuffer(buffers_[static_cast<std::size_t>(i)]);
        buffers_.resize(static_cast<std::size_t>(Value));
        CursorPosChanged();
        // Emptied only to be rebuilt (a new buffer layout): the window keeps its
        // shape so that the Resync after the rebuild keeps the current row.
        if (Value == 0) return;
        // One slot must stay spare. With Value 4, at most 3 records are kept and activeRecord_ is
        // at most 2.
        const int filled = Value - 1;
        if (recordCount_ > filled) recordCount_ = filled;
        if (activeRecord_ > std::max(0, recordCount_ - 1)) activeRecord_ = std::max(0, recordCount_ - 1);
    } else {
        // Reserving first means push_back cannot fail between the allocation of a record buffer
        // and its storing in the list, which would lose the buffer.
        buffers_.reserve(static_cast<std::size_t>(Value));
        while (static_cast<int>(buffers_.size()) < Value) buffers_.push_back(AllocRecordBuffer());
    }
}

// Marks the window as empty but keeps the buffers allocated. bof_ and eof_ both true is how an
// empty dataset looks.
void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

// The window now holds exactly one record, in slot 0. Callers must have put it there or be about
// to leave it there.
void TDataSet::ActivateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

// Moves one buffer pointer and shifts those between by one; no record data is copied. From A B C
// D, moving 0 to 3 gives B C D A, and moving 3 to 0 gives D A B C.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    const auto cur = buffers_.begin() + CurIndex;
    const auto dst = buffers_.begin() + NewIndex;
    if (CurIndex < NewIndex) {
        std::rotate(cur, cur + 1, dst + 1);
    } else {
        std::rotate(dst, cur, cur + 1);
    }
}

// Puts the underlying cursor on the record held in slot Index, and does nothing if it is there
// already. Index is not checked, so callers first make sure that the window holds records.
void TDataSet::SetCurrentRecord(int Index) {
    if (currentRecord_ == Index) return;
    TRecordBuffer buffer = buffers_[static_cast<std::size_t>(Index)];
    switch (GetBookmarkFlag(buffer)) {
        case bfCurrent:
        case bfInserted:
            InternalSetToRecord(buffer);
            break;
        // Insert into an empty window flags its row bfBOF and Append flags its row bfEOF. Neither
        // row has a stored record to go to, so the cursor goes to the matching end instead.
        case bfBOF:
            InternalFirst();
            break;
        case bfEOF:
            InternalLast();
            break;
    }
    currentRecord_ = Index;
}

void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        SetCurrentRecord(recordCount_ - 1);
        // If the last filled slot is the active one while inserting and its flag is bfCurrent, the
        // record at the cursor itself is fetched, not the one after it.
        if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
            GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
            mode = gmCurrent;
        }
    }
    // The record is read into the spare slot, so a failed fetch leaves the visible rows untouched.
    const bool ok = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], mode, true) == grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else if (recordCount_ < bufferCount_) {
            ++recordCount_;
        } else {
            // The window is full, so it slides: with three visible rows A B C and D just read into
            // the spare, the slots become B C D A and A is the new spare. activeRecord_ keeps its
            // number and so now means the following row.
            MoveBuffer(0, recordCount_);
        }
        currentRecord_ = recordCount_ - 1;
    } else {
        CursorPosChanged();
    }
    return ok;
}

bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    const bool ok = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], gmPrior, true) == grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else {
            // The spare with the new record goes to the front and pushes the others down. While
            // there is room, activeRecord_ moves down too and stays on its row; in a full window
            // the last row drops into the spare slot and activeRecord_ means the row before.
            MoveBuffer(recordCount_, 0);
            if (recordCount_ < bufferCount_) {
                ++recordCount_;
                ++activeRecord_;
            }
        }
        currentRecord_ = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

// Fills the free room below the last row and returns how many records were added. A full window
// gives 0, so this never makes the rows slide.
int TDataSet::GetNextRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
    return n;
}

int TDataSet::GetPriorRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
    return n;
}

// Shifts the first visible row of the active links by as many places as the rows moved within the
// window, so that each keeps showing the same records.
void TDataSet::AdjustLinkFirstRecords(int Delta) {
    if (Delta == 0) return;
    for (TDataSource* ds : dataSources_) {
        for (TDataLink* link : ds->links_) {
            if (link->active_) link->firstRecord_ += Delta;
        }
    }
}

void TDataSet::SetBufferCount(int Value) {
    if (Value == bufferCount_) return;
    // Keep the active record inside the smaller window: drop leading records.
    const int drop = activeRecord_ + 1 - Value;
    // With activeRecord_ 5 and 10 records, shrinking to 4 gives a drop of 2: two leading rows go
    // to the end, activeRecord_ becomes 3 and recordCount_ 8. The next test then cuts recordCount_
    // to 4, and the active row is the last one visible.
    if (drop > 0) {
        for (int i = 0; i < drop; ++i) MoveBuffer(0, static_cast<int>(buffers_.size()) - 1);
        activeRecord_ -= drop;
        recordCount_ -= drop;
        AdjustLinkFirstRecords(-drop);
        CursorPosChanged();
    }
    if (recordCount_ > Value) {
        recordCount_ = Value;
        CursorPosChanged();
    }
    // One slot more than the visible rows, for the spare. bufferCount_ must be set before the
    // fetches below, as they fill up to it.
    SetBufListSize(Value + 1);
    bufferCount_ = Value;
    GetNextRecords();
    // Records added in front push the existing rows down, so the links move by the same number.
    AdjustLinkFirstRecords(GetPriorRecords());
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    // The link that wants the most rows decides the size. Even with no link there is one buffer
    // for the active record.
    int wanted = 1;
    for (TDataSource* ds : dataSources_) {
        for (TDataLink* link : ds->links_) wanted = std::max(wanted, link->bufferCount_);
    }
    SetBufferCount(wanted);
}

// Rebuilds the window from the record at the cursor, discarding the old rows. With rmExact that
// record must still exist; otherwise the next one and then the prior one will do, and if there is
// none the dataset counts as empty.
void TDataSet::Resync(TResyncMode Mode) {
    if (buffers_.empty()) return;
    TRecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)];
    if (Mode.Contains(rmExact)) {
        CursorPosChanged();
        if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError("Record not found", this);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // The number of rows wanted above the record, read before ActivateBuffers sets activeRecord_
    // to 0. With rmCenter and 5 rows it is (5 - 1) / 2 = 2; otherwise the record stays on the line
    // the active row had.
    int count = Mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    currentRecord_ = 0;
    // Rows above come first, then the room below is filled. The last call uses room still left
    // near the end of the data for further rows above. The controls are told even if a fetch
    // fails, as the old rows are gone already.
    TryFinally(
        [&] {
            while (count > 0 && GetPriorRecord()) --count;
            GetNextRecords();
            GetPriorRecords();
        },
        [&] { DataEvent(deDataSetChange, 0); });
}

// ---- navigation ------------------------------------------------------------

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    TryFinally(
        [&] {
            InternalFirst();
            GetNextRecord();
            GetNextRecords();
        },
        [&] {
            // Fetching the first record cleared bof_ through ActivateBuffers, so it is set again
            // here.
            bof_ = true;
            DataEvent(deDataSetChange, 0);
            DoAfterScroll();
        });
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    TryFinally(
        [&] {
            InternalLast();
            // Each further prior record pushes the active row down. With room for three,
            // activeRecord_ goes 0, 1, 2 and ends on the last record, at the bottom of the window.
            GetPriorRecord();
            GetPriorRecords();
        },
        [&] {
            eof_ = true;
            DataEvent(deDataSetChange, 0);
            DoAfterScroll();
        });
}

void TDataSet::Next() { MoveBy(1); }

void TDataSet::Prior() { MoveBy(-1); }

// Returns the records actually moved, negative for backward moves. Near an end this can be less
// than asked: MoveBy(5) with two records left gives 2 and sets eof_.
int TDataSet::MoveBy(int Distance) {
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    if ((Distance > 0 && !eof_) || (Distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        int scrollCount = 0;
        TryFinally(
            [&] {
                while (Distance > 0) {
                    if (activeRecord_ < recordCount_ - 1) {
                        ++activeRecord_;
                    } else {
                        // Taken before the fetch, which may change recordCount_: a full window
                        // slides by one row, one with room only grows.
                        const int shift = recordCount_ < bufferCount_ ? 0 : 1;
                        if (GetNextRecord()) {
                            scrollCount -= shift;
                            // Moves on only if the window grew. In a full window of three with
                            // activeRecord_ 2, the rows have slid from A B C to B C D, so index 2
                            // is the new row already and scrollCount goes down by 1.
                            if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
                        } else {
                            eof_ = true;
                            break;
                        }
                    }
                    --Distance;
                    ++result;
                }
                while (Distance < 0) {
                    if (activeRecord_ > 0) {
                        --activeRecord_;
                    } else {
                        const int shift = recordCount_ < bufferCount_ ? 0 : 1;
                        if (GetPriorRecord()) {
                            scrollCount += shift;
                            // GetPriorRecord raised activeRecord_ to 1 if the window grew, so it
                            // goes back to 0, the new row. After a slide it is 0 already.
                            if (activeRecord_ > 0) --activeRecord_;
                        } else {
                            bof_ = true;
                            break;
                        }
                    }
                    ++Distance;
                    --result;
                }
            },
            [&] {
                DataEvent(deDataSetScroll, scrollCount);
                DoAfterScroll();
            });
    }
    return result;
}

void TDataSet::Refresh() {
    DoBeforeRefresh();
    CheckBrowseMode();
    // The cursor may stand on another fetched row, so it is put on the active one before
    // InternalRefresh. The Resync afterwards then starts from that record, and runs even if the
    // refresh failed.
    UpdateCursorPos();
    TryFinally([&] { InternalRefresh(); },
               [&] {
                   Resync({});
                   DoAfterRefresh();
               });
}

// ---- editing ---------------------------------------------------------------

void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
    // Repeats the operation until it succeeds or the error handler gives up. Without a handler the
    // action stays daFail and the error goes on to the caller; an action other than daFail or
    // daAbort leads to another try. Exceptions not derived from EDatabaseError pass straight
    // through.
    for (;;) {
        try {
            // Done again on each try, since the error handler may have moved the cursor.
            UpdateCursorPos();
            Operation();
            return;
        } catch (EDatabaseError& E) {
            TDataAction action = daFail;
            if (ErrorEvent) ErrorEvent(this, E, action);
            if (action == daFail) throw;
            if (action == daAbort) Abort();
        }
    }
}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    // There is no record to edit in an empty dataset, so editing starts a new one.
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    // The state changes only after InternalEdit has succeeded, so a refused edit leaves the
    // dataset in browse state.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
    // Posts or cancels a pending edit before the buffers are rearranged for the new row.
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // If OnNewRecord raises, the new row is given up: the cursor is placed first, and Resync
        // then rebuilds the window from it without the row.
        UpdateCursorPos();
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync({});
        throw;
    }
    // Defaults set by OnNewRecord do not count as changes by the user, so CheckBrowseMode still
    // cancels the new row if nothing else is entered.
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // Taken before the buffers move, because ActiveBuffer is the new row afterwards.
    const TBookmark oldCurrent = GetBookmark();
    // The spare slot takes the active place and pushes the rows down. With A B C, spare S and
    // activeRecord_ 1, the result is A S B C. If the window was full, C is now the spare and
    // recordCount_ stays 3.
    MoveBuffer(recordCount_, activeRecord_);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (recordCount_ == 0) {
        SetBookmarkFlag(buffer, bfBOF);
    } else if (!oldCurrent.empty()) {
        // The new row carries the bookmark of the row it was inserted in front of, which gives it
        // a place in the data.
        SetBookmarkData(buffer, oldCurrent.data());
    }
    if (recordCount_ < bufferCount_) ++recordCount_;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitRecord(buffer);
    // Replaces the bfInserted from InitRecord. SetCurrentRecord then goes to the end of the data,
    // from where GetPriorRecords fetches the rows above the new one.
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
    InternalInitRecord(Buffer);
    ClearCalcFields(Buffer);
    SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::InternalPost() {
    for (TField* f : fields_) {
        // Only stored fields that the user can fill in are checked. The field gets the focus
        // before the error is raised, so the user lands where the value is missing.
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
            f->FocusControl();
            DatabaseErrorFmt("Field '%s' must have a value", f->DisplayName());
        }
    }
}

void TDataSet::InternalAddRecord(const void* /*Buffer*/, bool /*Append*/) {
    DatabaseError("Cannot modify a read-only dataset", this);
}

void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) {
        DatabaseError("Dataset not in edit or insert mode", this);
    }
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
    UpdateRecord();
    // In dsSetKey only the pending control input is collected; the state stays as it is.
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    // If the post fails, the exception leaves before the state changes, so the record stays in
    // edit or insert with its values.
    CheckOperation([this] { InternalPost(); }, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // Without rmExact, a posted record that can no longer be fetched gives way to a neighbour
    // instead of an error.
    Resync({});
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Remembered before SetState changes the state. Only giving up an insert moves to another row,
    // so only then do the scroll events fire.
    const bool scrollEvents = state_ == dsInsert;
    if (scrollEvents) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    DoAfterCancel();
    if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // A row still being inserted is not stored yet, so deleting it means giving up the insert.
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // The next record takes the place of the deleted one, or the prior one if it was the last.
    // After the only record is deleted the window is empty.
    Resync({});
    DoAfterDelete();
    DoAfterScroll();
}

// Values go to the fields by position. The record is posted, or cancelled on an error, only if the
// edit was started here; a caller already editing keeps that decision.
void TDataSet::SetFields(const std::vector<Variant>& Values) {
    const bool editing = state_ == dsEdit || state_ == dsInsert;
    if (!editing) Edit();
    try {
        for (std::size_t i = 0; i < Values.size(); ++i) {
            // An empty Variant leaves its field as it is, so a caller can skip positions.
            if (!Values[i].IsEmpty()) fields_.Items(static_cast<int>(i))->AssignValue(Values[i]);
        }
    } catch (...) {
        if (!editing) Cancel();
        throw;
    }
    if (!editing) Post();
}

void TDataSet::AddRecord(const std::vector<Variant>& Values, bool AtEnd) {
    if (AtEnd) {
        Append();
    } else {
        Insert();
    }
    try {
        // The dataset is already in dsInsert, so SetFields neither posts nor cancels, and the Post
        // here is the only one.
        SetFields(Values);
        Post();
    } catch (...) {
        // Leave no half-made record behind: the record is not added.
        if (state_ == dsInsert) Cancel();
        throw;
    }
}

void TDataSet::ClearFields() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) {
        DatabaseError("Dataset not in edit or insert mode", this);
    }
    DataEvent(deCheckBrowseMode, 0);
    // Values cached in the fields belong to the old contents and go before the record is
    // initialised again.
    FreeFieldBuffers();
    InternalInitRecord(ActiveBuffer());
    if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
    DataEvent(deRecordChange, 0);
}

void TDataSet::FreeFieldBuffers() {
    for (TField* f : fields_) f->FreeBuffers();
}

// ---- bookmarks -------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
    // Only a row with the flag bfCurrent has a bookmark; a newly inserted or appended one has
    // none.
    return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
           GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

// An empty result means there is no bookmark to be had. GotoBookmark ignores such a value, so
// callers may pass it back without a test.
TBookmark TDataSet::GetBookmark() {
    TBookmark bookmark;
    if (BookmarkAvailable() && bookmarkSize_ > 0) {
        bookmark.resize(static_cast<std::size_t>(bookmarkSize_));
        GetBookmarkData(ActiveBuffer(), bookmark.data());
    }
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
    if (Bookmark.empty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(Bookmark.data());
    // A bookmark whose record is gone raises an error instead of landing on a neighbour. The
    // record found is shown in the middle of the window.
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& /*Bookmark*/) { return false; }

int TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    // An empty bookmark sorts after one with contents, and two empty ones are equal.
    if (Bookmark1.empty() || Bookmark2.empty()) {
        if (Bookmark1.empty() && Bookmark2.empty()) return 0;
        return Bookmark1.empty() ? 1 : -1;
    }
    if (Bookmark1 == Bookmark2) return 0;
    return Bookmark1 < Bookmark2 ? -1 : 1;
}

// ---- search ----------------------------------------------------------------

bool TDataSet::FindRecord(bool /*Restart*/, bool /*GoForward*/) { return false; }

// The base class does no searching and reports nothing found; a dataset that can search overrides
// this and Lookup.
bool TDataSet::Locate(const std::string& /*KeyFields*/, const Variant& /*KeyValues*/,
                      TLocateOptions /*Options*/) {
    return false;
}

Variant TDataSet::Lookup(const std::string& /*KeyFields*/, const Variant& /*KeyValues*/,
                         const std::string& /*ResultFields*/) {
    return Variant::Null();
}

// ---- fields ----------------------------------------------------------------

std::vector<TField*> TDataSet::GetFieldList(const std::string& FieldNames) const {
    std::vector<TField*> list;
    for (const std::string& name : SplitSemicolonList(FieldNames)) list.push_back(FieldByName(name));
    return list;
}

void TDataSet::GetFieldNames(TStrings& List) const {
    InsideUpdate(List, [&] {
        List.Clear();
        for (TField* f : fields_) List.Add(f->FieldName());
    });
}

Variant TDataSet::FieldValues(const std::string& FieldNames) const {
    const std::vector<TField*> list = GetFieldList(FieldNames);
    // One field gives its plain value, several give an array in the order of the names.
    // SetFieldValues expects the same form.
    if (list.size() == 1) return list[0]->AsVariant();
    std::vector<Variant> values;
    values.reserve(list.size());
    for (TField* f : list) values.push_back(f->AsVariant());
    return Variant::Array(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& FieldNames, const Variant& Value) {
    const std::vector<TField*> list = GetFieldList(FieldNames);
    if (list.size() == 1) {
        list[0]->SetAsVariant(Value);
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->SetAsVariant(Value.Element(static_cast<int>(i)));
}

void TDataSet::CreateFields() {
    for (int i = 0; i < fieldDefs_->Count(); ++i) {
        TFieldDef* def = fieldDefs_->Items(i);
        if (def->DataType() == ftUnknown) continue;
        // Hidden columns get a field only if the definitions ask for it with HiddenFields.
        if (def->Attributes().Contains(faHiddenCol) && !fieldDefs_->HiddenFields) continue;
        def->CreateField(this);
    }
}

void TDataSet::DestroyFields() {
    // A copy is walked, and the list is emptied first, so that the dataset no longer reaches a
    // field while it is being deleted.
    const std::vector<TField*> list = fields_.list_;
    fields_.Clear();
    for (TField* f : list) {
        f->dataSet_ = nullptr;
        delete f;
    }
}

// Joins the fields to the definitions, or with Binding false resets the places of the calculated
// ones. In both cases calcFieldsSize_ starts from 0, so after unbinding GetCalcFields has nothing
// to do.
void TDataSet::BindFields(bool Binding) {
    calcFieldsSize_ = 0;
    for (TField* f : fields_) {
        if (!Binding) {
            if (f->fieldKind_ == fkCalculated || f->fieldKind_ == fkLookup) f->offset_ = 0;
            continue;
        }
        if (f->fieldKind_ == fkCalculated || f->fieldKind_ == fkLookup) {
            f->fieldNo_ = -1;
            f->offset_ = calcFieldsSize_;
            // Calculated and lookup values lie one after another, each with one byte more than its
            // data. Fields of 4 and 8 bytes get the offsets 0 and 5, and calcFieldsSize_ becomes
            // 14.
            calcFieldsSize_ += f->DataSize() + 1;
            if (f->fieldKind_ == fkLookup) {
                if (f->lookupDataSet_ == nullptr || f->keyFields_.empty() || f->lookupKeyFields_.empty() ||
                    f->lookupResultField_.empty()) {
                    DatabaseErrorFmt("Lookup information for field '%s' is incomplete", f->DisplayName());
                }
                if (f->lookupDataSet_ == this) DatabaseError("Circular data links are not allowed", this);
                // The list is dropped: the call serves only to look up each key field while
                // binding, not at the first lookup.
                GetFieldList(f->keyFields_);
            }
            continue;
        }
        TFieldDef* def = fieldDefs_->Find(f->FieldName());
        if (!SameFamily(f->DataType(), def->DataType())) {
            DatabaseErrorFmt("Type mismatch for field '%s', expecting: %s actual: %s", f->DisplayName(),
                             FieldTypeName(f->DataType()), FieldTypeName(def->DataType()));
        }
        // The value buffers follow the definition, whatever size the field was given.
        if (SizedType(def->DataType()) && f->size_ != def->Size()) f->size_ = def->Size();
        f->fieldNo_ = def->FieldNo();
    }
}

// ---- calculated fields -------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
    if (calcFieldsSize_ <= 0) return;
    // The temporary state also holds back notifications, so values set while calculating do not
    // reach the controls one by one. The state comes back even if the handler raises.
    const TDataSetState saved = SetTempState(dsCalcFields);
    TryFinally([&] { CalculateFields(Buffer); }, [&] { RestoreState(saved); });
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
    calcBuffer_ = Buffer;
    // In dsInternalCalc the values present are kept and lookups are left alone. Otherwise the
    // lookups are worked out before OnCalcFields, so its handler can use their results.
    if (state_ != dsInternalCalc) {
        ClearCalcFields(Buffer);
        for (TField* f : fields_) {
            if (f->fieldKind_ == fkLookup) f->CalcLookupValue();
        }
    }
    DoOnCalcFields();
}

// ---- field data ------------------------------------------------------------

bool TDataSet::GetFieldData(TField* /*Field*/, void* /*Buffer*/) { return false; }

bool TDataSet::GetFieldData(int /*FieldNo*/, void* /*Buffer*/) { return false; }

// A null Buffer asks only whether there is a value. If there is none, Buffer is left untouched and
// nothing is converted.
bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
    if (NativeFormat || Buffer == nullptr) return GetFieldData(Field, Buffer);
    std::vector<std::uint8_t> native(static_cast<std::size_t>(std::max(Field->DataSize(), 8)), 0);
    const bool has = GetFieldData(Field, native.data());
    if (has) DataConvert(Field, native.data(), Buffer, false);
    return has;
}

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
    if (NativeFormat || Buffer == nullptr) {
        SetFieldData(Field, Buffer);
        return;
    }
    // At least 8 bytes, since the converted form can be a double whatever DataSize says.
    std::vector<std::uint8_t> native(static_cast<std::size_t>(std::max(Field->DataSize(), 8)), 0);
    DataConvert(Field, Buffer, native.data(), true);
    SetFieldData(Field, native.data());
}

int TDataSet::GetBlobFieldData(int /*FieldNo*/, TBlobByteData& /*Buffer*/) { return 0; }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* /*Field*/, TBlobStreamMode /*Mode*/) {
    return nullptr;
}

bool TDataSet::GetCurrentRecord(TRecordBuffer /*Buffer*/) { return false; }

void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
    // Dates, times and timestamps: TDateTime <-> day number, milliseconds, or
    // the timestamp's milliseconds; BCD: Currency <-> the 34-byte record.
    switch (Field->DataType()) {
        case ftDate:
        case ftTime: {
            const bool date = Field->DataType() == ftDate;
            if (ToNative) {
                TDateTime dt;
                // The buffers are untyped bytes without a promised alignment, so values are copied
                // in and out with memcpy instead of being read through a cast pointer.
                std::memcpy(&dt, Source, sizeof dt);
                std::int32_t v = 0;
                const bool ok = date ? vovida::TryDateTimeToStoredDate(dt, v) : vovida::TryDateTimeToStoredTime(dt, v);
                if (!ok) vovida::RaiseConversionError(vovida::SInvalidDate, vovida::FormatCanonicalFloat(dt));
                std::memcpy(Dest, &v, sizeof v);
            } else {
                std::int32_t v;
                std::memcpy(&v, Source, sizeof v);
                const TDateTime dt = date ? vovida::StoredDateToDateTime(v) : vovida::StoredTimeToDateTime(v);
                std::memcpy(Dest, &dt, sizeof dt);
            }
            break;
        }
        case ftDateTime: {
            // Both forms are a double here, so only the choice of conversion depends on the
            // direction.
            double v;
            std::memcpy(&v, Source, sizeof v);
            double out = 0;
            const bool ok = ToNative ? vovida::TryDateTimeToStoredTimestamp(v, out)
                                     : vovida::TryStoredTimestampToDateTime(v, out);
            if (!ok) vovida::RaiseConversionError(vovida::SInvalidDateTime, vovida::FormatCanonicalFloat(v));
            std::memcpy(Dest, &out, sizeof out);
            break;
        }
        case ftBCD: {
            Currency c;
            if (ToNative) {
                std::memcpy(&c.Value, Source, sizeof c.Value);
                // Clears the whole record before the value is stored. The target must have room
                // for kBcdSize bytes, not just for a Currency.
                std::memset(Dest, 0, vovida::kBcdSize);
                vovida::TBcd bcd;
                if (!vovida::CurrencyToBcdValue(Field->Size(), bcd, c)) {
                    vovida::RaiseConversionError("'%s' does not fit the BCD field", vovida::FormatCanonicalCurrency(c));
                }
                vovida::StoreBcd(bcd, static_cast<std::uint8_t*>(Dest));
            } else {
                if (!vovida::TryBcdValueToCurrency(vovida::LoadBcd(static_cast<const std::uint8_t*>(Source)), c)) {
                    vovida::RaiseConversionError("BCD value beyond the currency range");
                }
                std::memcpy(Dest, &c.Value, sizeof c.Value);
            }
            break;
        }
        default:
            // The other types have the same form on both sides and are copied as they are.
            std::memcpy(Dest, Source, static_cast<std::size_t>(Field->DataSize()));
            break;
    }
}

Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
    // Calculated and lookup fields give Null here instead of being read under another state.
    if (Field->FieldKind() != fkData && Field->FieldKind() != fkInternalCalc) return Variant::Null();
    const TDataSetState saved = SetTempState(State);
    Variant result;
    TryFinally([&] { result = Field->AsVariant(); }, [&] { RestoreState(saved); });
    return result;
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    // Writes to fields other than data fields are ignored without an error, including
    // fkInternalCalc, which GetStateFieldValue does read.
    if (Field->FieldKind() != fkData) return;
    const TDataSetState saved = SetTempState(State);
    TryFinally([&] { Field->SetAsVariant(Value); }, [&] { RestoreState(saved); });
}

// ---- filters and block reads --------------------------------------------------

void TDataSet::SetFiltered(bool Value) { filtered_ = Value; }

// The filter setters here only store the value; the window is neither refetched nor
// resynchronised.
void TDataSet::SetFilterText(const std::string& Value) { filterText_ = Value; }

void TDataSet::SetFilterOptions(TFilterOptions Value) { filterOptions_ = Value; }

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) { onFilterRecord_ = Value; }

void TDataSet::SetBlockReadSize(int Value) {
    if (Value > 0) {
        CheckActive();
        // Only a browsing dataset enters dsBlockRead, in which the controls are not notified. In
        // another state the size is stored and the state left alone.
        if (state_ == dsBrowse) SetState(dsBlockRead);
    } else if (state_ == dsBlockRead) {
        SetState(dsBrowse);
    }
    blockReadSize_ = Value > 0 ? Value : 0;
}

// ---- controls and notifications ------------------------------------------------

void TDataSet::DisableControls() {
    // Only the outermost call records the state and the event to send later; nested calls just
    // count.
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls() {
    // A call without a matching DisableControls is ignored, so the count cannot go below zero.
    if (disableCount_ == 0) return;
    if (--disableCount_ != 0) return;
    if (disableState_ != state_) DataEvent(deUpdateState, 0);
    // One event stands for all that was held back. It is left out if the dataset was closed when
    // the controls were disabled or at some point since, as the state change above then covers it.
    if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

void TDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
    bool notify = !(ControlsDisabled() || state_ == dsBlockRead);
    // The calculated and lookup fields a field change worked out anew to
    // another value (or emptied), with what they held before.
    std::vector<std::pair<TField*, std::optional<std::string>>> recalculated;
    switch (Event) {
        case deFieldChange: {
            TField* field = reinterpret_cast<TField*>(Info);
            if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
            if (state_ != dsSetKey) {
                // Only a change to a data field starts a recalculation; a calculated field that is
                // set does not start another.
                if (calcFieldsSize_ != 0 && autoCalcFields_ && field->FieldKind() == fkData) {
                    auto value = [](TField* f) {
                        // Null is kept apart from an empty string, so a change from one to the
                        // other counts as a change.
                        return f->IsNull() ? std::nullopt : std::optional<std::string>(f->AsString());
                    };
                    for (TField* f : fields_) {
                        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
                            recalculated.emplace_back(f, value(f));
                        }
                    }
                    CalculateFields(ActiveBuffer());
                    std::erase_if(recalculated, [&](const auto& before) {
                        return value(before.first) == before.second;
                    });
                }
                field->Change();
            }
            break;
        }
        case dePropertyChange:
            fieldDefs_->SetUpdated(false);
            break;
        case deLayoutChange:
            // A layout change while the controls are disabled replaces the plain refresh that
            // EnableControls would send.
            if (ControlsDisabled()) enableEvent_ = deLayoutChange;
            break;
        case deUpdateState:
            if (ControlsDisabled()) {
                // Opening and closing are too important to wait for EnableControls, so they go out
                // at once under another event, with Info 1 for open and 0 for closed.
                Event = deDisabledStateChange;
                Info = state_ != dsInactive ? 1 : 0;
                notify = true;
                // Remembers a close in between, so that reopening before EnableControls still
                // counts as a change of state.
                if (state_ == dsInactive) disableState_ = dsInactive;
            }
            break;
        case deDataSetChange:
        case deDataSetScroll:
            // In BlockRead the controls wait, but detail datasets still follow.
            if (!notify && state_ == dsBlockRead && !ControlsDisabled()) {
                const std::vector<TDataSource*> sources = dataSources_;
                for (TDataSource* ds : sources) ds->NotifyLinkTypes(Event, Info, true);
            }
            break;
        default:
            break;
    }
    if (!notify) return;
    // A handler may attach or detach sources, which would upset a loop over the live list. The
    // copy is walked instead, and each source is checked against the live list before it is used,
    // since it may be gone by then.
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* ds : sources) {
        if (std::find(dataSources_.begin(), dataSources_.end(), ds) != dataSources_.end()) {
            ds->DataEvent(Event, Info);
        }
    }
    // The calculated and lookup fields the changed field gave another value:
    // their controls show it, also a value the calculation cleared and left
    // empty (a total whose parts were all emptied).
    for (const auto& changed : recalculated) {
        TField* f = changed.first;
        for (TDataSource* ds : sources) {
            if (std::find(dataSources_.begin(), dataSources_.end(), ds) != dataSources_.end()) {
                ds->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(f));
            }
        }
    }
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
    dataSources_.push_back(DataSource);
    DataSource->dataSet_ = this;
    // The source is in the list by now, so the window grows to what its links need before
    // UpdateState lets them use it.
    UpdateBufferCount();
    DataSource->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
    DataSource->dataSet_ = nullptr;
    // Taken out before UpdateBufferCount, so the window can shrink to what the remaining links
    // need.
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), DataSource), dataSources_.end());
    DataSource->UpdateState();
    UpdateBufferCount();
}

bool TDataSet::IsLinkedTo(TDataSource* DataSource) {
    // Follows the chain from a source to its dataset and on to that dataset's own source. If
    // DataSource belongs to B and B takes its data from a source on this dataset, the answer is
    // true. The chain has to end or reach this dataset for the loop to stop.
    while (DataSource != nullptr) {
        TDataSet* dataSet = DataSource->DataSet();
        if (dataSet == nullptr) return false;
        if (dataSet == this) return true;
        DataSource = dataSet->GetDataSource();
    }
    return false;
}

// The base class knows no master fields, so both lists come back empty, whatever they held before.
void TDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
}

void TDataSet::InternalHandleException() { ApplicationHandleException(this); }

// ---- events ----------------------------------------------------------------

void TDataSet::DoBeforeOpen() { if (BeforeOpen) BeforeOpen(this); }
void TDataSet::DoAfterOpen() { if (AfterOpen) AfterOpen(this); }
void TDataSet::DoBeforeClose() { if (BeforeClose) BeforeClose(this); }
void TDataSet::DoAfterClose() { if (AfterClose) AfterClose(this); }
void TDataSet::DoBeforeInsert() { if (BeforeInsert) BeforeInsert(this); }
void TDataSet::DoAfterInsert() { if (AfterInsert) AfterInsert(this); }
void TDataSet::DoBeforeEdit() { if (BeforeEdit) BeforeEdit(this); }
void TDataSet::DoAfterEdit() { if (AfterEdit) AfterEdit(this); }
// An exception from a Before handler stops the operation. Here it leaves Post before InternalPost,
// with the record still in edit or insert.
void TDataSet::DoBeforePost() { if (BeforePost) BeforePost(this); }
void TDataSet::DoAfterPost() { if (AfterPost) AfterPost(this); }
void TDataSet::DoBeforeCancel() { if (BeforeCancel) BeforeCancel(this); }
void TDataSet::DoAfterCancel() { if (AfterCancel) AfterCancel(this); }
void TDataSet::DoBeforeDelete() { if (BeforeDelete) BeforeDelete(this); }
void TDataSet::DoAfterDelete() { if (AfterDelete) AfterDelete(this); }
void TDataSet::DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
void TDataSet::DoAfterScroll() { if (AfterScroll) AfterScroll(this); }
void TDataSet::DoBeforeRefresh() { if (BeforeRefresh) BeforeRefresh(this); }
void TDataSet::DoAfterRefresh() { if (AfterRefresh) AfterRefresh(this); }
void TDataSet::DoOnCalcFields() { if (OnCalcFields) OnCalcFields(this); }
void TDataSet::DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }

}  // namespace ostrel
