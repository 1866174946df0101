// A cursor's position in its table: choosing the active index, going to the first
// and last visible records, stepping, seeking again after a change, reading the
// current record, bookmarks and record blocks.
//
// In index order the position is a copy of the current leaf page (WorkPage), the
// entry on it and the entry's ordinal (its logical position in the whole index).
// Steps walk the leaves through their level links; a step that leaves the range or
// the filter bitmap is taken back. In record-number order the position is a slot
// number among the set bits of the filter bitmap.
//
// Every public operation runs between BeginRead and EndRead; the steps below them
// assume they do. A read that finds the table changed by another user resyncs the
// cursor (re-seeks the current record by its key) and starts the step again.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>

#include "storage/engine/data_cursor.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/currency.h"
#include "storage/lib/database_error.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/scope_cleanup.h"

namespace vovida {

// ---------------------------------------------------------------------------
// Active index and the empty position

void TDataCursor::SetIndexName(std::string_view Name) {
    if (ActiveIndex < kIndexSlotCount && CompareTextShort(TrimName(Name), ActiveIndexDef.Name) == 0)
        return;
    std::int32_t slot = -1;
    for (std::int32_t n = 0; n <= GetSecondaryIndexCount() && slot < 0; ++n) {
        const TIndexDefinition* index = Table->GetIndexDef(n);
        if (index && CompareTextShort(TrimName(Name), TrimName(index->Name)) == 0) slot = n;
    }
    if (slot < 0) RaiseCursorError(VOVIDA_INVALIDINDEXNAME, {}, Name);
    if (IsRemote()) {
        RemoteSetIndex(static_cast<std::uint8_t>(slot), Name);
        return;
    }
    TCursorReadGuard read(*this);
    ClearRange();
    SetActiveIndex(static_cast<std::uint8_t>(slot));
    UpdateFiltersActive();
    RecomputeRangeAndFilters();
    ResyncCurrent();
    read.End();
}

void TDataCursor::SetEmptyPosition() {
    Ordinal = 0;
    RangeStart = 0;
    RangeEnd = 0;
    FilteredRecordCount = 0;
    Bof = true;
    Eof = true;
    RecordNumber = 0;
    if (WorkPage) WorkPage->Clear(ActiveIndexSlot());
    EntryNumber = 0;
}

void TDataCursor::RecomputeRangeAndFilters() {
    ComputeRangeBounds();
    if (!FiltersActive) return;
    BuildAllFilterBitmaps();
    CountFilteredRecords();
    BuildFilterKeyList();
}

// ---------------------------------------------------------------------------
// The leaf position

bool TDataCursor::HasCurrentEntry() const {
    return WorkPage && WorkPage->ElementNumber > 0 && EntryNumber >= 1 &&
           EntryNumber <= WorkPage->GetKeyCount();
}

TDataCursor::TLeafPosition TDataCursor::SaveLeafPosition() const {
    return {WorkPage ? WorkPage->ElementNumber : 0, EntryNumber, Ordinal, LeafSteps,
            LeafStepsForward};
}

bool TDataCursor::RestoreLeafPosition(const TLeafPosition& Position) {
    if (WorkPage->ElementNumber != Position.Page) {
        TPage* page = nullptr;
        if (!PinLeafPage(Position.Page, page)) return false;
        WorkPage->Assign(*page);
        WorkPageStamp = Table->GetIndexFile().GetChangeStamp();
        ReleaseIndexPage(page);
    }
    EntryNumber = std::min(Position.Entry, WorkPage->GetKeyCount());
    Ordinal = Position.Ordinal;
    // A step taken back is no crossing: steps at an end, repeated, never add up.
    LeafSteps = Position.LeafSteps;
    LeafStepsForward = Position.LeafStepsForward;
    return true;
}

bool TDataCursor::PinLeafPage(std::int32_t Number, TPage*& Page) {
    Page = nullptr;
    if (Number < 1 || Number > Table->GetIndexPageCount()) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    if (!GetIndexPage(Number, Page)) return false;
    if (!Page->IsLeaf()) {
        ReleaseIndexPage(Page);
        Page = nullptr;
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    }
    return true;
}

void TDataCursor::TakeLeaf(const TPage& Leaf, std::int32_t Entry, std::int32_t Position) {
    WorkPage->Assign(Leaf);
    WorkPageStamp = Table->GetIndexFile().GetChangeStamp();
    EntryNumber = Entry;
    Ordinal = Position;
    LeafSteps = 0;
    Bof = false;
    Eof = false;
}

void TDataCursor::CountLeafStep(bool Forward) {
    if (Forward != LeafStepsForward) {
        LeafSteps = 0;
        LeafStepsForward = Forward;
    }
    if (++LeafSteps > Table->GetIndexPageCount()) RaiseCursorError(VOVIDA_INDEXCORRUPT);
}

const std::uint8_t* TDataCursor::CurrentEntryKey() const {
    return WorkPage->GetEntryKey(EntryNumber);
}

bool TDataCursor::CurrentEntryVisible() const {
    // The filter bitmap decides in index order only while a filter is active.
    return !FiltersActive || FilterBitmap.GetBit(WorkPage->GetEntryPointer(EntryNumber));
}

bool TDataCursor::KeyPastRange(const std::uint8_t* Key, bool Forward) const {
    return RangeActive && (Forward ? CompareKeys(Key, RangeEndKey.data(), GetKeySize()) > 0
                                   : CompareKeys(Key, RangeStartKey.data(), GetKeySize()) < 0);
}

bool TDataCursor::CurrentEntryInRange() const {
    if (!RangeActive) return true;
    const std::int32_t size = GetKeySize();
    return CompareKeys(CurrentEntryKey(), RangeStartKey.data(), size) >= 0 &&
           CompareKeys(CurrentEntryKey(), RangeEndKey.data(), size) <= 0;
}

TDataCursor::TStepResult TDataCursor::StepLeafEntry(bool Forward) {
    const std::int32_t step = Forward ? 1 : -1;
    if (Forward ? EntryNumber < WorkPage->GetKeyCount() : EntryNumber > 1) {
        EntryNumber += step;
        Ordinal += step;
        return srMoved;
    }
    std::int32_t next = Forward ? WorkPage->GetNextPage() : WorkPage->GetPriorPage();
    while (next != 0) {
        CountLeafStep(Forward);
        TPage* page = nullptr;
        if (!PinLeafPage(next, page)) return srChanged;
        if (page->GetKeyCount() > 0) {
            WorkPage->Assign(*page);
            WorkPageStamp = Table->GetIndexFile().GetChangeStamp();
            ReleaseIndexPage(page);
            EntryNumber = Forward ? 1 : WorkPage->GetKeyCount();
            Ordinal += step;
            return srMoved;
        }
        next = Forward ? page->GetNextPage() : page->GetPriorPage();
        ReleaseIndexPage(page);
    }
    return srNone;
}

TDataCursor::TStepResult TDataCursor::StepEntry(bool Forward) {
    const TLeafPosition start = SaveLeafPosition();
    for (;;) {
        const TStepResult result = StepLeafEntry(Forward);
        if (result == srChanged) return result;
        // A step across the range's bound is taken back.
        const bool outside = result == srNone || KeyPastRange(CurrentEntryKey(), Forward);
        if (outside) return RestoreLeafPosition(start) ? srNone : srChanged;
        if (CurrentEntryVisible()) return srMoved;
    }
}

bool TDataCursor::StepOnLeaf(bool Forward) {
    const std::int32_t next = EntryNumber + (Forward ? 1 : -1);
    if (!HasCurrentEntry() || next < 1 || next > WorkPage->GetKeyCount() ||
        KeyPastRange(WorkPage->GetEntryKey(next), Forward))
        return false;
    EntryNumber = next;
    Ordinal += Forward ? 1 : -1;
    return true;
}

bool TDataCursor::StepOnSlot(bool Forward) {
    const std::int32_t next = RecordNumber + (Forward ? 1 : -1);
    if (Bof || Eof || !FilterBitmap.GetBit(next)) return false;
    // As MoveBy's step: the ordinal goes on from a visible record.
    const bool wasVisible = FilterBitmap.GetBit(RecordNumber);
    RecordNumber = next;
    Ordinal = wasVisible && Ordinal > 0 ? Ordinal + (Forward ? 1 : -1) : 0;
    return true;
}

TDataCursor::TRootPageResult TDataCursor::DescendToLeaf(TDescent How, const std::uint8_t* Key,
                                                        TPinnedIndexPage& Leaf, std::int32_t& Entry,
                                                        std::int32_t& Position) {
    Leaf.Release();
    TPage* root = nullptr;
    const TRootPageResult result = GetActiveRootPage(root);
    if (result != rpPinned) return result;
    Leaf.Page = root;
    Position = 1;
    std::int32_t depth = 1;
    for (;;) {
        const TPage& page = *Leaf.Page;
        switch (How) {
            case dsFirst:
                Entry = SearchPageFirst(page, Position);
                break;
            case dsLast:
                Entry = SearchPageLast(page, Position);
                break;
            case dsAtOrAfter:
                Entry = SearchPageAtOrAfterCounted(page, Key, Position);
                break;
            case dsAtOrBefore:
                Entry = SearchPageAtOrBeforeCounted(page, Key, Position);
                break;
        }
        if (page.IsLeaf()) return rpPinned;
        if (!PinChildPage(Leaf, Entry, depth)) return rpRetry;
    }
}

// ---------------------------------------------------------------------------
// First, last and steps

void TDataCursor::GoToFirst() {
    GoToEnd(true);
}

void TDataCursor::GoToLast() {
    GoToEnd(false);
}

void TDataCursor::GoToEnd(bool First) {
    if (ActiveIndex == kNoActiveIndex) {
        std::int32_t slot = First ? 0 : FilterBitmap.GetRecordCount() + 1;
        if (First ? FilterBitmap.FindNext(slot, 1) : FilterBitmap.FindPrior(slot, 1)) {
            RecordNumber = slot;
            Ordinal = First ? 1 : FilterBitmap.CountBits();
            Bof = false;
            Eof = false;
        } else {
            SetEmptyPosition();
        }
        return;
    }
    if (GetRecordCount() > 0 && FilterKeyListInUse()) {
        PositionOnKeyListEntry(First ? 0 : FilterKeys.GetCount() - 1);
        return;
    }
    for (;;) {
        if (GetRecordCount() == 0) {
            SetEmptyPosition();
            return;
        }
        TPinnedIndexPage leaf(*this);
        std::int32_t entry = 0;
        std::int32_t position = 0;
        TRootPageResult result;
        if (RangeActive)
            result = DescendToLeaf(First ? dsAtOrAfter : dsAtOrBefore,
                                   First ? RangeStartKey.data() : RangeEndKey.data(), leaf, entry,
                                   position);
        else
            result = DescendToLeaf(First ? dsFirst : dsLast, nullptr, leaf, entry, position);
        if (result == rpRetry) continue;
        if (result == rpEmpty) {
            SetEmptyPosition();
            return;
        }
        TakeLeaf(*leaf.Page, entry, position);
        leaf.Release();
        if (CurrentEntryInRange() && CurrentEntryVisible()) return;
        // The entry reached lies before the range (after it, going backward) at the
        // end of its leaf, or is hidden: step on inside the range.
        const TStepResult step = KeyPastRange(CurrentEntryKey(), First) ? srNone : StepEntry(First);
        if (step == srChanged) continue;
        if (step == srNone) SetEmptyPosition();
        return;
    }
}

bool TDataCursor::RefreshWorkPage() {
    if (!HasCurrentEntry()) return false;
    TPage* page = nullptr;
    const std::int32_t number = WorkPage->ElementNumber;
    if (number < 1 || number > Table->GetIndexPageCount()) return false;
    // Nothing of the index cache changed since the copy was taken: it still is the
    // leaf as cached.
    if (WorkPageStamp == Table->GetIndexFile().GetChangeStamp()) return true;
    if (!GetIndexPage(number, page)) return false;
    const bool usable = page->IsLeaf() && page->GetKeyCount() > 0;
    if (usable) {
        WorkPage->Assign(*page);
        WorkPageStamp = Table->GetIndexFile().GetChangeStamp();
    }
    ReleaseIndexPage(page);
    if (usable) EntryNumber = std::min(EntryNumber, WorkPage->GetKeyCount());
    return usable;
}

void TDataCursor::MoveBy(std::int32_t N) {
    if (N == 0) return;
    if (GetRecordCount() == 0) {
        SetEmptyPosition();
        return;
    }
    const bool forward = N > 0;
    const std::int32_t steps = forward ? N : -N;

    if (ActiveIndex == kNoActiveIndex) {
        std::int32_t slot = RecordNumber;
        const bool wasVisible = FilterBitmap.GetBit(RecordNumber);
        if (forward ? FilterBitmap.FindNext(slot, steps) : FilterBitmap.FindPrior(slot, steps)) {
            RecordNumber = slot;
            Ordinal = wasVisible && Ordinal > 0 ? Ordinal + N : 0;
            Bof = false;
            Eof = false;
        } else if (forward) {
            Eof = true;
        } else {
            Bof = true;
        }
        return;
    }

    if (FilterKeyListInUse()) {
        // Through the keys of the visible records, clamped to the list's ends.
        const std::int32_t place = CurrentKeyListPlace(forward);
        PositionNearKeyListEntry(forward ? place + steps : place - steps);
        return;
    }

    for (int attempt = 0;; ++attempt) {
        // A leaf that can't be read back after two re-seeks is damaged.
        if (attempt > 2) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        if (!HasCurrentEntry()) {
            // No leaf entry to step from (the position was empty): start at the end
            // the steps come from.
            GoToEnd(forward);
            if (Bof && Eof) return;
            if (steps == 1) return;
            MoveBy(forward ? N - 1 : N + 1);
            return;
        }
        if (!RefreshWorkPage()) {
            // The leaf no longer holds the current key: another user changed the
            // table. Seek the current record again and start over.
            Resync();
            continue;
        }
        TStepResult result = srMoved;
        for (std::int32_t n = 0; n < steps && result == srMoved; ++n) result = StepEntry(forward);
        if (result == srChanged) {
            Resync();
            continue;
        }
        if (result == srMoved) {
            Bof = false;
            Eof = false;
            return;
        }
        // Out of records that way: stay on the last one reached that is visible
        // inside the range, else the nearest such one the other way.
        if (!(CurrentEntryInRange() && CurrentEntryVisible())) {
            result = StepEntry(!forward);
            if (result == srChanged) {
                Resync();
                continue;
            }
            if (result == srNone) {
                SetEmptyPosition();
                return;
            }
        }
        if (forward)
            Eof = true;
        else
            Bof = true;
        return;
    }
}

bool TDataCursor::RecordAccepted() {
    const std::int32_t slot = GetPhysicalRecordNumber();
    if (CheckRecordVisible(slot, CurrentRecord.data())) return true;
    // The test has just taken the record out of the filter that rejected it.
    RecombineFilterBit(slot);
    RemoveFromFilterKeyList(CurrentRecord.data());
    return false;
}

void TDataCursor::SkipToAccepted(bool Forward) {
    if (ActiveIndex == kNoActiveIndex || !FiltersActive || (Bof && Eof)) return;
    const int ahead = Forward ? kReadDirectionForward : kReadDirectionBackward;
    const int behind = Forward ? kReadDirectionBackward : kReadDirectionForward;
    bool& end = Forward ? Eof : Bof;
    bool& start = Forward ? Bof : Eof;
    while (!end) {
        if (RecordAccepted()) return;
        MoveBy(Forward ? 1 : -1);
        ReadCurrentRecord(ahead);
    }
    for (;;) {
        if (RecordAccepted()) {
            end = true;
            return;
        }
        MoveBy(Forward ? -1 : 1);
        if (start) break;
        ReadCurrentRecord(behind);
    }
    Bof = true;
    Eof = true;
}

// ---------------------------------------------------------------------------
// Reading records

void TDataCursor::ReadCurrentRecord(int Direction) {
    ReadPositionInto(Direction, CurrentRecord.data());
}

void TDataCursor::ReadPositionInto(int Direction, std::uint8_t* Record) {
    const std::int32_t slot = GetPhysicalRecordNumber();
    if (slot == 0) {
        ClearRecordBuffer(Record);
        return;
    }
    const bool unchanged = ReadSlotInto(slot, Direction, Record);
    // An index entry names a live record. When the read found another user's
    // change, the position may lag behind it until the next re-seek; else a
    // deleted slot means a damaged table.
    if (ActiveIndex != kNoActiveIndex && unchanged && GetRecordStatus(Record) == kRecordDeleted)
        RaiseCursorError(VOVIDA_FILECORRUPT);
}

bool TDataCursor::ReadSlotInto(std::int32_t Slot, int Direction, std::uint8_t* Record) {
    if (Slot < 1 || Slot > Table->GetPhysicalRecordCount()) {
        // An index entry pointing past the data file: the index is damaged.
        if (ActiveIndex != kNoActiveIndex) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        ClearRecordBuffer(Record);
        return true;
    }
    const bool unchanged = ReadSlotImage(Slot, Direction, Record);
    CalculateFields(Record);
    return unchanged;
}

void TDataCursor::ReadPhysicalRecord(std::int32_t N) {
    if (N < 1 || N > Table->GetPhysicalRecordCount()) {
        ClearRecordBuffer(CurrentRecord.data());
        return;
    }
    RecordNumber = N;
    ReadSlotInto(N, kReadDirectionForward, CurrentRecord.data());
    Bof = false;
    Eof = false;
}

void TDataCursor::ClearRecordBuffer(std::uint8_t* Buffer) const {
    std::memset(Buffer, 0, static_cast<std::size_t>(RecordSize));
}

std::uint16_t TDataCursor::PositionStatus() const {
    if (Bof && Eof) return VOVIDA_NOCURRREC;
    if (Bof) return VOVIDA_BOF;
    if (Eof) return VOVIDA_EOF;
    return 0;
}

std::uint16_t TDataCursor::CopyCurrentRecord(std::uint8_t* Buffer) const {
    const std::uint16_t status = PositionStatus();
    if (!Buffer) return status;
    if (status != 0)
        ClearRecordBuffer(Buffer);
    else
        std::memcpy(Buffer, CurrentRecord.data(), static_cast<std::size_t>(RecordSize));
    return status;
}

void TDataCursor::CheckStatus(std::uint16_t Status, std::string_view Context) const {
    if (Status != 0) RaiseCursorError(Status, Context);
}

// ---------------------------------------------------------------------------
// Positioning operations

void TDataCursor::SetToBegin() {
    if (IsRemote()) {
        RemotePositionRequest(REQUEST_SETTOBEGIN, true);
        return;
    }
    TCursorReadGuard read(*this);
    PositionBeforeFirst();
    read.End();
}

void TDataCursor::SetToEnd() {
    if (IsRemote()) {
        RemotePositionRequest(REQUEST_SETTOEND, true);
        return;
    }
    TCursorReadGuard read(*this);
    PositionAfterLast();
    read.End();
}

bool TDataCursor::StandsOnFirstEntry() const {
    if (ActiveIndex == kNoActiveIndex || FiltersActive || (Bof && Eof) || !HasCurrentEntry())
        return false;
    // The leaf copy is of the cache as it is now: nothing was loaded, dropped or
    // changed in the index cache since it was taken.
    if (WorkPageStamp != Table->GetIndexFile().GetChangeStamp() || !CurrentEntryInRange())
        return false;
    if (EntryNumber > 1)
        return RangeActive &&
               CompareKeys(WorkPage->GetEntryKey(EntryNumber - 1), RangeStartKey.data(), GetKeySize()) < 0;
    // The leaf's first entry: the first of all only on the index's first leaf.
    return WorkPage->GetPriorPage() == 0;
}

void TDataCursor::PositionBeforeFirst() {
    if (StandsOnFirstEntry()) {
        // On the first record already (a range just set, a First after a First):
        // no descent; the record is read as a positioning read reads it (from the
        // cache, where it mostly is), and the flags move.
        LeafSteps = 0;
        Bof = false;
        Eof = false;
        ReadCurrentRecord(kReadDirectionForward);
        Bof = true;
        return;
    }
    GoToFirst();
    ReadCurrentRecord(kReadDirectionForward);
    SkipToAccepted(true);
    MoveBy(-1);
    ReadCurrentRecord(kReadDirectionBackward);
    SkipToAccepted(false);
}

void TDataCursor::PositionAfterLast() {
    GoToLast();
    ReadCurrentRecord(kReadDirectionBackward);
    SkipToAccepted(false);
    MoveBy(1);
    ReadCurrentRecord(kReadDirectionForward);
    SkipToAccepted(true);
}

// ---------------------------------------------------------------------------
// A passing switch of the active index

TDataCursor::TIndexSwitch::TIndexSwitch(TDataCursor& Cursor, std::uint8_t Slot)
    : Cursor(Cursor),
      Remembered(Cursor.ActiveIndex),
      Entry(Cursor.EntryNumber),
      Ordinal(Cursor.Ordinal),
      Bof(Cursor.Bof),
      Eof(Cursor.Eof) {
    Use(Slot);
}

TDataCursor::TIndexSwitch::~TIndexSwitch() {
    try {
        Restore();
    } catch (...) {
    }
}

void TDataCursor::TIndexSwitch::Restore() {
    if (!Swapped) return;
    Swapped = false;
    std::exception_ptr failure;
    try {
        Cursor.SetActiveIndex(Remembered);
    } catch (...) {
        failure = std::current_exception();
    }
    Cursor.SparePage = std::move(Cursor.WorkPage);
    Cursor.WorkPage = std::move(Saved);
    Cursor.EntryNumber = Entry;
    Cursor.Ordinal = Ordinal;
    Cursor.Bof = Bof;
    Cursor.Eof = Eof;
    if (failure) std::rethrow_exception(failure);
}

void TDataCursor::TIndexSwitch::Use(std::uint8_t Slot) {
    if (!Swapped) {
        if (Slot == Remembered) return;
        // The position's page is kept aside whole, so that switching back finds it.
        Saved = std::move(Cursor.WorkPage);
        Cursor.WorkPage = Cursor.SparePage ? std::move(Cursor.SparePage)
                                           : Cursor.Table->NewWorkPage(Cursor.ActiveIndexSlot());
        Swapped = true;
    }
    Cursor.SetActiveIndex(Slot);
}

void TDataCursor::ResyncCurrent() {
    if (ActiveIndex == kNoActiveIndex) {
        const bool wasEmpty = Bof && Eof;
        Ordinal = 0;
        if (!PositionNearSlot(RecordNumber)) return;
        if (wasEmpty) {
            Bof = true;
            Eof = false;
        }
    } else if (GetRecordCount() == 0) {
        SetEmptyPosition();
        return;
    } else if (Bof && Eof) {
        // Nothing was current: stand before the first record.
        GoToFirst();
        MoveBy(-1);
    } else {
        // The current record's key in the active index (after an index switch the
        // position's leaf is of the index before).
        TKeyBuffer key{};
        BuildKey(CurrentRecord.data(), key.data());
        GoToKey(key.data(), true, true);
    }
    ReadCurrentRecord(kReadDirectionNone);
    SkipToAccepted(true);
}

bool TDataCursor::PositionNearSlot(std::int32_t Slot) {
    std::int32_t slot = std::max(Slot - 1, 0);
    if (FilterBitmap.FindNext(slot, 1)) {
        RecordNumber = slot;
        return true;
    }
    slot = Slot + 1;
    if (FilterBitmap.FindPrior(slot, 1)) {
        RecordNumber = slot;
        return true;
    }
    SetEmptyPosition();
    return false;
}

bool TDataCursor::SetToRecordNumber(std::int32_t N) {
    if (IsRemote()) {
        TDataSession& session = GetSession();
        TRemoteRequestLock lock(session);
        StartRemoteRequest(REQUEST_SETTORECNO);
        session.WriteRequestInt32(RemoteHandle);
        session.WriteRequestInt32(N);
        SendRemoteRequest();
        ReadPositionReply();
        return true;
    }
    TCursorReadGuard read(*this);
    const bool reached = PositionOnRecordNumber(N);
    read.End();
    return reached;
}

bool TDataCursor::PositionOnRecordNumber(std::int32_t N) {
    if (ActiveIndex == kNoActiveIndex) {
        if (GetRecordCount() == 0) {
            SetEmptyPosition();
        } else {
            Bof = false;
            Eof = false;
            Ordinal = 0;
            std::int32_t slot = 0;
            if (N >= 1 && FilterBitmap.FindNext(slot, N)) {
                RecordNumber = slot;
                Ordinal = N;
            } else if (N < 1) {
                // Before the first: standing on it with Bof, so that the next step
                // forward returns it.
                GoToFirst();
                Bof = true;
            } else {
                GoToLast();
                Eof = true;
            }
        }
    } else {
        PositionOnOrdinal(N);
    }
    ReadCurrentRecord(kReadDirectionForward);
    SkipToAccepted(true);
    return GetRecordNumber() == N;
}

void TDataCursor::PositionOnOrdinal(std::int32_t N) {
    GoToFirst();
    if (Bof && Eof) return;
    if (N < GetRecordNumber()) {
        Bof = true;
        return;
    }
    GoToLast();
    if (N > GetRecordNumber()) {
        Eof = true;
        return;
    }
    const std::int32_t wanted = N + RangeStart - 1;
    if (FilterKeyListInUse()) {
        // The entries' ordinals rise with the list: a binary search over them.
        const std::int32_t count = FilterKeys.GetCount();
        std::int32_t low = 0;
        std::int32_t high = count - 1;
        while (low <= high) {
            const std::int32_t middle = low + (high - low) / 2;
            if (!PositionOnKeyListEntry(middle)) return;
            if (Ordinal == wanted) return;
            if (Ordinal < wanted)
                low = middle + 1;
            else
                high = middle - 1;
        }
        // A hidden record: the next visible one, or the last one with Eof.
        PositionNearKeyListEntry(low);
        return;
    }
    for (;;) {
        TPinnedIndexPage page(*this);
        TPage* root = nullptr;
        const TRootPageResult result = GetActiveRootPage(root);
        if (result == rpRetry) continue;
        if (result == rpEmpty) {
            SetEmptyPosition();
            return;
        }
        page.Page = root;
        std::int32_t position = 1;
        std::int32_t depth = 1;
        std::int32_t entry = 0;
        bool found = false;
        bool changed = false;
        for (;;) {
            entry = SearchPageByPosition(*page.Page, wanted, position, found);
            if (page.Page->IsLeaf()) break;
            if (!PinChildPage(page, entry, depth)) {
                changed = true;
                break;
            }
        }
        if (changed) continue;
        const bool eof = Eof;
        TakeLeaf(*page.Page, entry, position);
        page.Release();
        Eof = eof;
        if (CurrentEntryVisible()) return;
        TStepResult step = StepEntry(true);
        if (step == srNone) {
            step = StepEntry(false);
            if (step == srMoved) Eof = true;
        }
        if (step == srChanged) continue;
        if (step == srNone) SetEmptyPosition();
        return;
    }
}

void TDataCursor::SetToPhysicalRecordNumber(std::int32_t N) {
    CheckLocal();
    if (ActiveIndex != kNoActiveIndex || N == 0) return;
    Bof = false;
    Eof = false;
    Ordinal = 0;
    N = std::clamp(N, 1, std::max(Table->GetPhysicalRecordCount(), 1));
    RecordNumber = N;
    PositionNearSlot(N);
}

std::int32_t TDataCursor::GetRecordNumber() {
    if (GetRecordCount() == 0) return 0;
    if (IsRemote()) return Ordinal;
    if (ActiveIndex == kNoActiveIndex) {
        if (!FilterBitmap.GetBit(RecordNumber)) return 0;
        if (Ordinal <= 0) Ordinal = FilterBitmap.CountBits(1, RecordNumber);
        return Ordinal;
    }
    if (!HasCurrentEntry() || Ordinal < 1) return 0;
    return Ordinal - RangeStart + 1;
}

// ---------------------------------------------------------------------------
// Reading records for callers

std::uint16_t TDataCursor::GetCurrentRecord(std::uint8_t* Buffer, bool Lock) {
    if (IsRemote()) return RemoteGetCurrentRecord(Buffer, Lock);
    TCursorReadGuard read(*this);
    std::uint16_t status = 0;
    if (Lock) {
        status = PositionStatus();
        if (status == 0) ReadForEdit(Buffer);
    } else {
        ReadCurrentRecord(kReadDirectionNone);
        SkipToAccepted(true);
    }
    status = CopyCurrentRecord(Buffer);
    read.End();
    return status;
}

void TDataCursor::ReadForEdit(const std::uint8_t* Buffer) {
    CompareRecord = CurrentRecord;
    const bool deleted = GetRecordStatus(CurrentRecord.data()) == kRecordDeleted;
    if (GetSession().GetLockProtocol() == lpOptimistic) {
        if (!SameDigestMD5(GetRecordHash(Buffer), GetRecordHash(CompareRecord.data())) || deleted)
            RaiseCursorError(VOVIDA_KEYORRECDELETED);
        return;
    }
    const std::int32_t slot = GetPhysicalRecordNumber();
    LockRecord(slot);
    CompareRecord = CurrentRecord;
    if (Exclusive) return;
    // The lock may have found the table changed and read the record again.
    if (!SameDigestMD5(GetRecordHash(Buffer), GetRecordHash(CurrentRecord.data())) ||
        GetRecordStatus(CurrentRecord.data()) == kRecordDeleted ||
        GetPhysicalRecordNumber() != slot) {
        UnlockRecord(slot);
        RaiseCursorError(VOVIDA_KEYORRECDELETED);
    }
}

std::uint16_t TDataCursor::CloneCurrentRecord(std::uint8_t* Buffer) {
    if (IsRemote()) return RemoteCloneCurrentRecord(Buffer);
    TCursorReadGuard read(*this);
    ReadCurrentRecord(kReadDirectionNone);
    SkipToAccepted(true);
    if (Bof && Eof) {
        ClearRecordBuffer(Buffer);
        read.End();
        return VOVIDA_NOCURRREC;
    }
    ClearRecordBuffer(Buffer);
    std::vector<std::uint8_t> value(static_cast<std::size_t>(RecordSize));
    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.Calculated) continue;
        bool isNull = false;
        ReadFieldValueByDef(field, CurrentRecord.data(), isNull, nullptr);
        if (isNull) continue;
        if (field.FieldType == kTypeInteger && field.Subtype == kSubtypeAutoInc) continue;
        if (field.FieldType == kTypeBlob) {
            CloneBlob(field, Buffer);
            continue;
        }
        ReadFieldValueByDef(field, CurrentRecord.data(), isNull, value.data());
        WriteFieldValueByDef(field, Buffer, false, false, value.data());
    }
    read.End();
    return 0;
}

void TDataCursor::CloneBlob(const TCursorFieldDef& Field, std::uint8_t* Buffer) {
    const std::int32_t size =
        OpenBlob(Field.FieldNumber, CurrentRecord.data(), true, false, bmRead);
    try {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
        ReadBlob(Field.FieldNumber, CurrentRecord.data(), false, size, data.data(), 0);
        OpenBlob(Field.FieldNumber, Buffer, false, false, bmReadWrite);
        WriteBlob(Field.FieldNumber, Buffer, false, size, data.data(), 0);
    } catch (...) {
        try {
            FreeBlob(Field.FieldNumber, CurrentRecord.data(), false);
        } catch (...) {
        }
        throw;
    }
    FreeBlob(Field.FieldNumber, CurrentRecord.data(), false);
}

std::uint16_t TDataCursor::GetNextRecord(std::uint8_t* Buffer) {
    if (IsRemote()) return RemoteStep(true, Buffer);
    TCursorReadGuard read(*this);
    StepAndRead(true);
    const std::uint16_t status = CopyCurrentRecord(Buffer);
    read.End();
    return status == VOVIDA_NOCURRREC ? VOVIDA_EOF : status;
}

std::uint16_t TDataCursor::GetPriorRecord(std::uint8_t* Buffer) {
    if (IsRemote()) return RemoteStep(false, Buffer);
    TCursorReadGuard read(*this);
    StepAndRead(false);
    const std::uint16_t status = CopyCurrentRecord(Buffer);
    read.End();
    return status == VOVIDA_NOCURRREC ? VOVIDA_BOF : status;
}

void TDataCursor::StepAndRead(bool Forward) {
    Step(Forward);
    // The reads of a walk's steps (the record reached, those a filter passes over)
    // may read the leaf's next records along.
    StepReading = true;
    TScopeCleanup stepped([this] { StepReading = false; });
    ReadCurrentRecord(Forward ? kReadDirectionForward : kReadDirectionBackward);
    SkipToAccepted(Forward);
}

void TDataCursor::Step(bool Forward) {
    if (Forward && Bof && StandsOnFirstEntry()) {
        // Before the first record, on its entry: the step needs no descent.
        LeafSteps = 0;
        Bof = false;
        Eof = false;
    } else if (Forward ? Bof : Eof)
        GoToEnd(Forward);
    else
        MoveBy(Forward ? 1 : -1);
}

// ---------------------------------------------------------------------------
// Default values

void TDataCursor::InitRecordBuffer(std::uint8_t* Buffer) {
    ClearRecordBuffer(Buffer);
    if (!HasDefaults) return;
    for (std::int32_t n = 1; n <= Table->GetFieldCount(); ++n) {
        const TFieldDefinition& field = GetTableFieldDef(n);
        if (field.DefaultValue.empty() || field.FieldType == kTypeBlob) continue;
        const std::string& text = field.DefaultValue;
        std::uint8_t value[64] = {};
        const void* source = value;
        std::string stored;
        auto integer = [&]() -> std::int64_t {
            std::int64_t result = 0;
            const std::string trimmed = TrimName(text);
            const auto end = trimmed.data() + trimmed.size();
            const auto parsed = std::from_chars(trimmed.data(), end, result);
            if (parsed.ec != std::errc{} || parsed.ptr != end)
                RaiseConversionError("'%s' is not a valid integer value", text);
            return result;
        };
        switch (field.FieldType) {
            case kTypeString:
                stored = AnsiSameText(text, "CURRENT_GUID") ? NewGUIDString() : text;
                source = stored.c_str();
                break;
            case kTypeDate: {
                const TDateTime date =
                    AnsiSameText(text, "CURRENT_DATE") ? Today() : ParseCanonicalDate(text);
                PutLE32(value, static_cast<std::uint32_t>(DateTimeToTimeStamp(date).Date));
                break;
            }
            case kTypeTime: {
                const TDateTime time =
                    AnsiSameText(text, "CURRENT_TIME") ? Now() : ParseCanonicalTime(text);
                PutLE32(value, static_cast<std::uint32_t>(DateTimeToTimeStamp(time).Time));
                break;
            }
            case kTypeTimestamp: {
                TDateTime when;
                if (AnsiSameText(text, "CURRENT_TIMESTAMP")) {
                    when = Now();
                } else if (AnsiSameText(text, "CURRENT_DATE")) {
                    when = Today();
                } else if (AnsiSameText(text, "CURRENT_TIME")) {
                    const TDateTime now = Now();
                    when = now - DateOf(now);
                } else {
                    when = ParseCanonicalDateTime(text);
                }
                PutLEDouble(value, TimeStampToMSecs(DateTimeToTimeStamp(when)));
                break;
            }
            case kTypeBoolean:
                PutLE16(value, ParseCanonicalBoolean(text) ? 1 : 0);
                break;
            case kTypeSmallInt:
            case kTypeWord:
                PutLE16(value, static_cast<std::uint16_t>(integer()));
                break;
            case kTypeInteger:
                PutLE32(value, static_cast<std::uint32_t>(integer()));
                break;
            case kTypeLargeInt:
                PutLE64(value, static_cast<std::uint64_t>(integer()));
                break;
            case kTypeFloat:
                PutLEDouble(value, ParseCanonicalFloat(text));
                break;
            case kTypeBcd: {
                TBcd bcd{};
                CurrencyToBcdValue(field.PhysicalDecimals, bcd, ParseCanonicalCurrency(text));
                static_assert(kBcdSize <= sizeof(value));
                StoreBcd(bcd, value);
                break;
            }
            default:
                continue;  // no default text form
        }
        WriteTableFieldValue(n, Buffer, false, source);
    }
}

// ---------------------------------------------------------------------------
// Bookmarks

int TDataCursor::CompareBookmarkKeys(const std::uint8_t* A, const std::uint8_t* B) const {
    if (ActiveIndex == kNoActiveIndex) {
        const auto a = static_cast<std::int32_t>(GetLE32(A));
        const auto b = static_cast<std::int32_t>(GetLE32(B));
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    return CompareKeys(A, B, GetKeySize());
}

bool TDataCursor::SetToBookmark(const std::uint8_t* Bookmark, bool Nearest, bool NoReadLock) {
    if (IsRemote()) return RemoteSetToBookmark(Bookmark, Nearest, NoReadLock);
    std::exception_ptr failure;
    bool found = false;
    try {
        if (!NoReadLock) BeginRead();
        found = PositionOnBookmark(Bookmark, Nearest);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        EndRead();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    return found;
}

bool TDataCursor::PositionOnBookmark(const std::uint8_t* Bookmark, bool Nearest) {
    if (ActiveIndex == kNoActiveIndex) {
        const auto slot = static_cast<std::int32_t>(GetLE32(Bookmark));
        if (GetRecordCount() == 0)
            SetEmptyPosition();
        else
            SetToPhysicalRecordNumber(std::max(slot, 1));
    } else {
        GoToKey(Bookmark, true, Nearest);
    }
    ReadCurrentRecord(kReadDirectionForward);
    SkipToAccepted(true);
    if (Nearest) return true;
    if (Bof || Eof) return false;
    TKeyBuffer current{};
    GetBookmarkKey(current.data());
    return CompareBookmarkKeys(current.data(), Bookmark) == 0;
}

void TDataCursor::SetToCursor(TDataCursor& Other) {
    if (IsRemote()) {
        RemoteSetToCursor(Other);
        return;
    }
    TCursorReadGuard read(*this);
    TKeyBuffer key{};
    BuildKey(Other.GetCurrentRecordBuffer(), key.data());
    bool found;
    if (ActiveIndex == kNoActiveIndex) {
        const std::int32_t slot = Other.GetPhysicalRecordNumber();
        found = slot > 0 && FilterBitmap.GetBit(slot);
        if (found) {
            RecordNumber = slot;
            Ordinal = 0;
            Bof = false;
            Eof = false;
        }
    } else {
        found = GoToKey(key.data(), false, false);
    }
    ReadCurrentRecord(kReadDirectionNone);
    SkipToAccepted(true);
    if (!found || (ActiveIndex != kNoActiveIndex && !KeyMatchesCurrent(key.data(), GetKeySize())))
        RaiseCursorError(VOVIDA_RECNOTFOUND);
    read.End();
}

// ---------------------------------------------------------------------------
// Record blocks

std::uint16_t TDataCursor::ReadBlock(bool Forward, std::int32_t& Count, std::uint8_t* Records,
                                     std::uint8_t* Bookmarks) {
    const auto recordSize = static_cast<std::size_t>(RecordSize);
    const auto keySize = static_cast<std::size_t>(GetKeySize());
    const std::int32_t wanted = Count;
    std::int32_t filled = 0;
    std::uint16_t status = 0;
    // The records of a table larger than its cache may be read past it; the run read
    // holds only while this block is read.
    BlockReading = true;
    TScopeCleanup blockRead([this] {
        BlockReading = false;
        BlockRecordsLeft = 0;
        BlockRunCount = 0;
    });
    // In record-number order no record test follows a step's read (the filters are
    // all in the bitmap the step follows): each record is read straight into the
    // block, and the current record is the last one's copy.
    const bool byNumber = ActiveIndex == kNoActiveIndex;
    const int direction = Forward ? kReadDirectionForward : kReadDirectionBackward;
    const std::uint8_t* last = nullptr;
    // In an index's order with no filter active, while no other user can change the
    // table (the block holds its read lock, or the cursor uses it alone), the next
    // entries on the current leaf are the next records: a step there moves to the
    // entry and reads its record straight into the block, without the walk's
    // refresh of the leaf. Crossing to the next leaf, the range's end and the first
    // record of the block take the full step. AlongLeaf: the last record was read
    // that way (the current record is not its copy yet).
    const bool leafWalk = !byNumber && !FiltersActive && (ReadLockHeld || Exclusive);
    bool alongLeaf = false;
    // In record-number order, under the same condition, a neighbouring slot the
    // filters pass is the next record, without the step's search of the bitmap.
    const bool slotWalk = byNumber && (ReadLockHeld || Exclusive);
    for (std::int32_t i = 0; i < wanted; ++i) {
        // Backward the block fills from its last slot down.
        const std::int32_t slot = Forward ? i : wanted - 1 - i;
        std::uint8_t* record = Records + static_cast<std::size_t>(slot) * recordSize;
        std::uint8_t* bookmark = Bookmarks + static_cast<std::size_t>(slot) * keySize;
        BlockRecordsLeft = wanted - i;
        if (filled > 0 && (byNumber ? slotWalk && StepOnSlot(Forward) : leafWalk && StepOnLeaf(Forward))) {
            if (byNumber)
                ReadSlotInto(RecordNumber, direction, record);
            else
                ReadPositionInto(direction, record);
            last = record;
            alongLeaf = !byNumber;
            GetBookmarkKey(bookmark);
            ++filled;
            continue;
        }
        if (alongLeaf) {
            // The full step starts from the current record.
            std::memcpy(CurrentRecord.data(), last, recordSize);
            alongLeaf = false;
        }
        if (byNumber)
            Step(Forward);
        else
            StepAndRead(Forward);
        if (Forward ? Eof : Bof) {
            ClearRecordBuffer(record);
            std::memset(bookmark, 0, keySize);
            status = Forward ? VOVIDA_EOF : VOVIDA_BOF;
            break;
        }
        if (byNumber) {
            ReadSlotInto(RecordNumber, direction, record);
            last = record;
        } else {
            std::memcpy(record, CurrentRecord.data(), recordSize);
        }
        GetBookmarkKey(bookmark);
        ++filled;
    }
    if (alongLeaf) std::memcpy(CurrentRecord.data(), last, recordSize);
    if (byNumber) {
        // At the end the cursor stands on the last record read, as a step there
        // leaves it.
        if (last && status == 0)
            std::memcpy(CurrentRecord.data(), last, recordSize);
        else
            ReadCurrentRecord(direction);
    }
    if (!Forward && filled < wanted) {
        // The records read fill the last slots: move them to the front.
        const auto first = static_cast<std::size_t>(wanted - filled);
        std::memmove(Records, Records + first * recordSize,
                     static_cast<std::size_t>(filled) * recordSize);
        std::memmove(Bookmarks, Bookmarks + first * keySize,
                     static_cast<std::size_t>(filled) * keySize);
    }
    Count = filled;
    return status;
}

std::uint16_t TDataCursor::InOneReadPeriod(const std::function<std::uint16_t()>& Body) {
    TCursorReadGuard read(*this);
    // One read lock for the whole body: the reads of its records find it held
    // instead of taking it (and checking the headers) once each.
    const bool lockHere = Table && !ReadLockHeld && !Exclusive && !ReadOnlyFiles &&
                          !GetSession().GetStrictChangeDetection();
    TScopeCleanup unlock([&] {
        if (!ReadLockHeld || !lockHere) return;
        ReadLockHeld = false;
        try {
            Table->ReadUnlockTable();
        } catch (...) {
        }
    });
    if (lockHere) {
        const bool changed = ReadLockTable();
        ReadLockHeld = true;
        if (changed || TableChanged()) Resync();
    }
    const std::uint16_t status = Body();
    if (lockHere && ReadPeriodOn) {
        // A kept period: the lock stays for the next operations, given back at the
        // period's bounded intervals (EndRead).
        ReadLockHeld = false;
        read.End();
        return status;
    }
    read.End();
    if (lockHere) {
        ReadLockHeld = false;
        Table->ReadUnlockTable();
    }
    return status;
}

std::uint16_t TDataCursor::ReadBlockFrom(const std::function<void()>& Position, bool Forward,
                                         std::int32_t& Count, std::uint8_t* Records,
                                         std::uint8_t* Bookmarks) {
    return InOneReadPeriod([&] {
        if (Position) Position();
        return ReadBlock(Forward, Count, Records, Bookmarks);
    });
}

std::uint16_t TDataCursor::ReadTestedBlock(const std::uint8_t* Key, std::int32_t Length,
                                           std::int32_t& Count, std::uint8_t* Records,
                                           const TEntryKeyTest& Test) {
    const auto recordSize = static_cast<std::size_t>(RecordSize);
    const std::int32_t wanted = Count;
    std::int32_t filled = 0;
    Count = 0;
    // The verdict on the current entry; an entry without a key at hand is read.
    auto verdict = [&] {
        return HasCurrentEntry() ? Test(CurrentEntryKey()) : TEntryVerdict::Take;
    };
    bool onFirst = false;
    // The records taken are read past the cache (ReadSlotPastCache) on a table whose
    // records outgrow it; the run read holds only while this block is read.
    BlockReading = true;
    RangeReading = true;
    TScopeCleanup rangeRead([this] {
        BlockReading = false;
        RangeReading = false;
        BlockRunCount = 0;
    });
    if (Key) {
        TKeyBuffer key{};
        std::memcpy(key.data(), Key, static_cast<std::size_t>(GetKeySize()));
        SearchKey(key.data(), Length, true);
        onFirst = true;
    }
    // With no filter active, while no other user can change the table, the next
    // entry on the current leaf is the next one a step reaches (as in ReadBlock);
    // crossing to the next leaf and the range's end take the full step.
    const bool leafWalk = !FiltersActive && (ReadLockHeld || Exclusive);
    for (std::int32_t looked = 0; filled < wanted && looked < kMostTestedEntries; ++looked) {
        if (!onFirst) {
            if (Bof)
                GoToEnd(true);
            else if (!Eof && !(leafWalk && StepOnLeaf(true)))
                MoveBy(1);
        }
        onFirst = false;
        if (Eof || GetPhysicalRecordNumber() == 0) {
            Count = filled;
            return VOVIDA_EOF;
        }
        TEntryVerdict v = verdict();
        if (v == TEntryVerdict::Stop) {
            Count = filled;
            return VOVIDA_EOF;
        }
        if (v == TEntryVerdict::Skip) continue;
        const std::int32_t slot = GetPhysicalRecordNumber();
        ReadCurrentRecord(kReadDirectionForward);
        SkipToAccepted(true);
        if (Eof) {
            Count = filled;
            return VOVIDA_EOF;
        }
        // The filters passed over records to reach this one: its entry is tested too.
        if (GetPhysicalRecordNumber() != slot) {
            v = verdict();
            if (v == TEntryVerdict::Stop) {
                Count = filled;
                return VOVIDA_EOF;
            }
            if (v == TEntryVerdict::Skip) continue;
        }
        std::memcpy(Records + static_cast<std::size_t>(filled) * recordSize, CurrentRecord.data(),
                    recordSize);
        ++filled;
    }
    Count = filled;
    return 0;
}

std::uint16_t TDataCursor::ReadTestedRecordBlock(const std::uint8_t* Key, std::int32_t Length,
                                                 std::int32_t& Count, std::uint8_t* Records,
                                                 const TEntryKeyTest& Test) {
    // The test reads keys from the leaves: a local cursor in an index's order only.
    if (IsRemote() || ActiveIndex == kNoActiveIndex) RaiseCursorError(VOVIDA_INVALIDKEY);
    return InOneReadPeriod([&] { return ReadTestedBlock(Key, Length, Count, Records, Test); });
}

std::uint16_t TDataCursor::ReadFirstRecordBlock(std::int32_t& Count, std::uint8_t* Records,
                                                std::uint8_t* Bookmarks) {
    if (IsRemote()) return RemoteReadRecordBlock(REQUEST_READFIRSTRECORDBLOCK, {}, Count, Records, Bookmarks);
    return ReadBlockFrom(
        [this] {
            GoToFirst();
            MoveBy(-1);
        },
        true, Count, Records, Bookmarks);
}

std::uint16_t TDataCursor::ReadNextRecordBlock(std::int32_t& Count, std::uint8_t* Records,
                                               std::uint8_t* Bookmarks) {
    if (IsRemote()) return RemoteReadRecordBlock(REQUEST_READNEXTRECORDBLOCK, {}, Count, Records, Bookmarks);
    return ReadBlockFrom(nullptr, true, Count, Records, Bookmarks);
}

std::uint16_t TDataCursor::ReadPriorRecordBlock(std::int32_t& Count, std::uint8_t* Records,
                                                std::uint8_t* Bookmarks) {
    if (IsRemote()) return RemoteReadRecordBlock(REQUEST_READPRIORRECORDBLOCK, {}, Count, Records, Bookmarks);
    return ReadBlockFrom(nullptr, false, Count, Records, Bookmarks);
}

std::uint16_t TDataCursor::ReadLastRecordBlock(std::int32_t& Count, std::uint8_t* Records,
                                               std::uint8_t* Bookmarks) {
    if (IsRemote()) return RemoteReadRecordBlock(REQUEST_READLASTRECORDBLOCK, {}, Count, Records, Bookmarks);
    return ReadBlockFrom(
        [this] {
            GoToLast();
            MoveBy(1);
        },
        false, Count, Records, Bookmarks);
}

std::uint16_t TDataCursor::ReadAbsoluteRecordBlock(std::int32_t N, std::int32_t& Count,
                                                   std::uint8_t* Records, std::uint8_t* Bookmarks) {
    if (IsRemote())
        return RemoteReadRecordBlock(REQUEST_READABSOLUTERECORDBLOCK, [&] {
            GetSession().WriteRequestInt32(N);
        }, Count, Records, Bookmarks);
    return ReadBlockFrom(
        [this, N] {
            if (!(StatementResult && SourceTable)) {
                PositionOnRecordNumber(N);
                return;
            }
            // A statement's source table walks from the nearer end.
            const std::int32_t count = GetRecordCount();
            if (N > count / 2) {
                GoToLast();
                MoveBy(N - count);
            } else {
                GoToFirst();
                MoveBy(N - 1);
            }
        },
        true, Count, Records, Bookmarks);
}

std::uint16_t TDataCursor::ReadBookmarkRecordBlock(std::int32_t Offset,
                                                   const std::uint8_t* Bookmark,
                                                   bool ReturnToBookmark, std::int32_t& Count,
                                                   std::uint8_t* Records, std::uint8_t* Bookmarks) {
    if (IsRemote())
        return RemoteReadRecordBlock(REQUEST_READBOOKMARKRECORDBLOCK, [&] {
            TDataSession& session = GetSession();
            session.WriteRequestInt32(Offset);
            session.WriteRequestValue(Bookmark, GetKeySize());
            session.WriteRequestBool(ReturnToBookmark);
        }, Count, Records, Bookmarks);
    TCursorReadGuard read(*this);
    if (!PositionOnBookmark(Bookmark, false)) {
        Count = 0;
        read.End();
        return VOVIDA_EOF;
    }
    std::uint16_t status = 0;
    try {
        MoveBy(Offset - 1);
        Eof = false;
        status = ReadBlock(true, Count, Records, Bookmarks);
    } catch (...) {
        if (ReturnToBookmark) {
            try {
                PositionOnBookmark(Bookmark, true);
            } catch (...) {
            }
        }
        throw;
    }
    if (ReturnToBookmark) PositionOnBookmark(Bookmark, true);
    read.End();
    return status;
}

void TDataCursor::RefreshRecordBlock(std::int32_t Count, std::uint8_t* Records,
                                     std::uint8_t* Bookmarks) {
    if (IsRemote()) {
        RemoteChangeRecordBlock(REQUEST_REFRESHRECORDBLOCK, Count, Records, Bookmarks);
        return;
    }
    if (!GetSession().GetStrictChangeDetection()) Refresh();
    TCursorReadGuard read(*this);
    const auto recordSize = static_cast<std::size_t>(RecordSize);
    const auto keySize = static_cast<std::size_t>(GetKeySize());
    for (std::int32_t i = 0; i < Count; ++i) {
        std::uint8_t* record = Records + static_cast<std::size_t>(i) * recordSize;
        std::uint8_t* bookmark = Bookmarks + static_cast<std::size_t>(i) * keySize;
        try {
            if (PositionOnBookmark(bookmark, false)) {
                CopyCurrentRecord(record);
                SetRecordStatus(record, 0);
                GetBookmarkKey(bookmark);
            } else {
                MarkBlockRecordGone(record);
            }
        } catch (const EVOVIDAEngineError& e) {
            MarkBlockRecordFailed(record, e.ErrorCode);
        }
    }
    read.End();
}

void TDataCursor::UnpackBlockValues(const std::uint8_t* Values,
                                    const std::vector<std::vector<std::uint8_t>>& Blobs,
                                    std::uint8_t* Record) {
    const std::uint8_t* at = Values;
    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.Calculated) continue;
        if (field.FieldType == kTypeBlob) {
            const bool hasValue = at[0] != 0;
            const auto length = static_cast<std::int32_t>(GetLE32(at + 1));
            const auto index = GetLE32(at + 5);
            at += 9;
            OpenBlob(field.FieldNumber, Record, false, false, bmReadWrite);
            TruncateBlob(field.FieldNumber, Record, false, 0);
            if (!hasValue || length <= 0) continue;
            if (index >= Blobs.size() || static_cast<std::size_t>(length) > Blobs[index].size())
                RaiseCursorError(VOVIDA_INVALIDBLOBLEN, field.Name);
            WriteBlob(field.FieldNumber, Record, false, length, Blobs[index].data(), 0);
            continue;
        }
        const bool hasValue = at[0] != 0;
        WriteFieldValueByDef(field, Record, false, false, hasValue ? at + 1 : nullptr);
        at += field.PhysicalSize + 1;
    }
}

void TDataCursor::FreeBlockRecordBlobs(std::uint8_t* Record) {
    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.FieldType != kTypeBlob) continue;
        while (FindOpenBlob(field, Record)) FreeBlob(field.FieldNumber, Record, false);
    }
}

void TDataCursor::ChangeBlockRecord(std::uint8_t* Record, std::uint8_t* Bookmark,
                                    const std::function<bool()>& Change) {
    try {
        if (!Change()) return;
        FreeBlockRecordBlobs(Record);
        std::memcpy(Record, CurrentRecord.data(), static_cast<std::size_t>(RecordSize));
        SetRecordStatus(Record, 0);
        GetBookmarkKey(Bookmark);
    } catch (const EVOVIDAEngineError& e) {
        FreeBlockRecordBlobs(Record);
        CancelRecord();
        MarkBlockRecordFailed(Record, e.ErrorCode);
    }
}

void TDataCursor::AddRecordBlock(const std::uint8_t* Values,
                                 const std::vector<std::vector<std::uint8_t>>& Blobs,
                                 std::uint8_t* Record, std::uint8_t* Bookmark) {
    if (IsRemote()) {
        RemotePackedRecordBlock(REQUEST_ADDRECORDBLOCK, Values, Blobs, Record, Bookmark);
        return;
    }
    ChangeBlockRecord(Record, Bookmark, [&] {
        ClearRecordBuffer(Record);
        UnpackBlockValues(Values, Blobs, Record);
        AppendRecord(Record, true, false, false, false, true);
        return true;
    });
}

void TDataCursor::UpdateRecordBlock(const std::uint8_t* Values,
                                    const std::vector<std::vector<std::uint8_t>>& Blobs,
                                    std::uint8_t* Record, std::uint8_t* Bookmark) {
    if (IsRemote()) {
        RemotePackedRecordBlock(REQUEST_UPDATERECORDBLOCK, Values, Blobs, Record, Bookmark);
        return;
    }
    ChangeBlockRecord(Record, Bookmark, [&] {
        if (!SetToBookmark(Bookmark, false, false)) {
            MarkBlockRecordGone(Record);
            return false;
        }
        CheckStatus(GetCurrentRecord(Record, true));
        UnpackBlockValues(Values, Blobs, Record);
        ModifyRecord(Record, true, false, true);
        return true;
    });
}

void TDataCursor::DeleteRecordBlock(std::int32_t& Count, std::uint8_t* Records,
                                    std::uint8_t* Bookmarks) {
    if (IsRemote()) {
        RemoteChangeRecordBlock(REQUEST_DELETERECORDBLOCK, Count, Records, Bookmarks);
        return;
    }
    const auto recordSize = static_cast<std::size_t>(RecordSize);
    const auto keySize = static_cast<std::size_t>(GetKeySize());
    std::int32_t deleted = 0;
    for (std::int32_t i = 0; i < Count; ++i) {
        std::uint8_t* record = Records + static_cast<std::size_t>(i) * recordSize;
        const std::uint8_t* bookmark = Bookmarks + static_cast<std::size_t>(i) * keySize;
        try {
            if (!SetToBookmark(bookmark, false, false)) {
                MarkBlockRecordGone(record);
                continue;
            }
            DeleteRecord(record, true);
            TCursorReadGuard read(*this);
            MoveBy(-1);
            read.End();
            SetRecordStatus(record, 1);
            ++deleted;
        } catch (const EVOVIDAEngineError& e) {
            MarkBlockRecordFailed(record, e.ErrorCode);
        }
    }
    Count = deleted;
}

void TDataCursor::MarkBlockRecordGone(std::uint8_t* Record) const {
    ClearRecordBuffer(Record);
    SetRecordStatus(Record, 1);
    SetRecordLink(Record, VOVIDA_KEYORRECDELETED);
}

void TDataCursor::MarkBlockRecordFailed(std::uint8_t* Record, std::uint16_t Code) {
    SetRecordStatus(Record, 2);
    SetRecordLink(Record, Code);
}

}  // namespace vovida
