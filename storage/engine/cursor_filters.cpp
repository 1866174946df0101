// The filters of a cursor: the list and its operations, the combination of the
// active filters' bitmaps (and the range's) into the filter bitmap that navigation
// walks, the count of visible records, the sorted key list of a small result, the
// test of one record, and the upkeep of all of it through the cursor's own writes.
//
// In record-number order the cursor always counts as filtered: its filter bitmap
// holds the slots in use (LiveBitmap), ANDed with its active filters.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_tree.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

constexpr std::size_t kMaxFilters = 64;  // filters one cursor holds at once
// The live-record bitmap follows the deleted-record chain, one read per free slot,
// while at most one slot in this many is free; beyond, reading every slot in long
// runs costs less.
constexpr std::int32_t kChainWalkShare = 32;
// The records of the leaf's next entries an index walk reads along with a miss: at
// first, and at most.
constexpr std::int32_t kFirstLeafAhead = 16;
constexpr std::int32_t kLeafAheadRecords = 256;
// Bytes of records a block read takes past the cache at a time.
constexpr std::int32_t kPastCacheRunBytes = 128 * 1024;

// Milliseconds of a steady clock, for the time an activation takes.
std::int64_t TickMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---------------------------------------------------------------------------
// TFilter

TFilter::TFilter(TDataCursor& Cursor, TExpToken* Expression, bool OwnsExpression,
                 TFilterRecordCallback Callback, std::intptr_t CallbackData,
                 bool AfterPriorFilters)
    : Cursor(Cursor),
      OwnsExpression(Expression && OwnsExpression),
      Expression(Expression),
      CallbackData(CallbackData),
      Callback(std::move(Callback)),
      IsCallback(Expression == nullptr),
      AfterPriorFilters(AfterPriorFilters) {}

TFilter::~TFilter() {
    if (OwnsExpression) FreeExpression(Expression);
}

// ---------------------------------------------------------------------------
// TFilterKeyList

void TFilterKeyList::Reset(std::int32_t KeySize, std::uint8_t Index) {
    Keys.clear();
    this->KeySize = KeySize;
    this->Index = Index;
}

void TFilterKeyList::Clear() {
    std::vector<std::uint8_t>().swap(Keys);
}

void TFilterKeyList::Reserve(std::int32_t Entries) {
    Keys.reserve(static_cast<std::size_t>(Entries) * static_cast<std::size_t>(KeySize));
}

void TFilterKeyList::Append(const std::uint8_t* Key) {
    Keys.insert(Keys.end(), Key, Key + KeySize);
}

void TFilterKeyList::Insert(std::int32_t At, const std::uint8_t* Key) {
    const auto offset = static_cast<std::ptrdiff_t>(At) * KeySize;
    Keys.insert(Keys.begin() + offset, Key, Key + KeySize);
}

void TFilterKeyList::Remove(std::int32_t Entry) {
    const auto offset = static_cast<std::ptrdiff_t>(Entry) * KeySize;
    Keys.erase(Keys.begin() + offset, Keys.begin() + offset + KeySize);
}

void TFilterKeyList::Sort(
    const std::function<int(const std::uint8_t*, const std::uint8_t*)>& Compare) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(GetCount()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return Compare(GetKey(a), GetKey(b)) < 0;
    });
    std::vector<std::uint8_t> sorted;
    sorted.reserve(Keys.size());
    for (const std::int32_t entry : order)
        sorted.insert(sorted.end(), GetKey(entry), GetKey(entry) + KeySize);
    Keys.swap(sorted);
}

bool TFilterKeyList::Find(
    const std::uint8_t* Key,
    const std::function<int(const std::uint8_t*, const std::uint8_t*)>& Compare,
    std::int32_t& Entry) const {
    std::int32_t low = 0;
    std::int32_t high = GetCount() - 1;
    while (low <= high) {
        const std::int32_t middle = low + (high - low) / 2;
        const int order = Compare(GetKey(middle), Key);
        if (order == 0) {
            Entry = middle;
            return true;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    Entry = low;
    return false;
}

// ---------------------------------------------------------------------------
// The list of filters

TFilter* TDataCursor::AddFilter(std::intptr_t CallbackData, std::optional<std::string_view> Text,
                                bool NoPartialCompare, bool CaseInsensitive, bool EstimateCosts,
                                bool AfterPriorFilters, TFilterRecordCallback Callback,
                                bool OwnsExpression, TExpToken* Expression) {
    if (Filters.size() >= kMaxFilters) RaiseCursorError(VOVIDA_INTERNALLIMIT);
    auto invalid = [this] {
        RaiseEngineError(VOVIDA_INVALIDFILTER, {}, {}, Directory.GetDisplayName(),
                         GetDisplayName(), {}, {}, "invalid filter specified", {}, {}, 0, 0);
    };
    std::unique_ptr<TFilter> filter;
    if (Text) {
        TExpressionTree parsed = ParseFilterExpression(*Text);
        // The whole text is one condition.
        if (!Parser->IsTokenKind(0)) Parser->RaiseInvalidExpression();
        VerifyFilterExpression(parsed.get());
        NormalizeFilterComparison(parsed.get());
        TExpressionTree rewritten =
            OptimizeExpression(parsed.get(), this, &TDataCursor::GetExpressionColumnValue,
                               NoPartialCompare, CaseInsensitive, GetFilterLocale());
        filter = std::make_unique<TFilter>(*this, rewritten.release(), true, nullptr, CallbackData,
                                           AfterPriorFilters);
    } else if (Expression) {
        filter = std::make_unique<TFilter>(*this, Expression, OwnsExpression, nullptr,
                                           CallbackData, AfterPriorFilters);
    } else if (Callback) {
        // The server's callback does not say which filter asks: a second callback
        // filter would get the first one's verdicts.
        if (IsRemote() && std::any_of(Filters.begin(), Filters.end(),
                                      [](const auto& f) { return f->IsCallback; }))
            invalid();
        filter = std::make_unique<TFilter>(*this, nullptr, false, std::move(Callback),
                                           CallbackData, AfterPriorFilters);
    } else {
        invalid();
    }
    if (IsRemote() || (!filter->IsCallback && Table)) {
        // A tree the caller still owns is not left to a filter that was never made.
        try {
            if (IsRemote())
                RemoteAddFilter(*filter, EstimateCosts);
            else
                RateFilter(*filter, EstimateCosts);
        } catch (...) {
            if (!Text) filter->OwnsExpression = false;
            throw;
        }
    }
    TFilter* added = filter.get();
    // Filters that see only what the earlier ones pass stay behind the others.
    const auto at = std::find_if(Filters.begin(), Filters.end(),
                                 [](const std::unique_ptr<TFilter>& f) { return f->AfterPriorFilters; });
    if (AfterPriorFilters || at == Filters.end())
        Filters.push_back(std::move(filter));
    else
        Filters.insert(at, std::move(filter));
    return added;
}

void TDataCursor::RateFilter(TFilter& Filter, bool EstimateCosts) {
    Filter.OptimizeLevel = GetOptimizeLevel(Filter.Expression, EstimateCosts);
    Filter.Rewritten = ReorderAndChain(Filter.Expression, EstimateCosts);
    if (Filter.Rewritten) Filter.OptimizeLevel = GetOptimizeLevel(Filter.Expression, EstimateCosts);
}

std::int32_t TDataCursor::FindFilter(const TFilter* Filter) const {
    for (std::size_t i = 0; i < Filters.size(); ++i)
        if (Filters[i].get() == Filter) return static_cast<std::int32_t>(i);
    return -1;
}

TFilter* TDataCursor::GetFilter(std::int32_t Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= Filters.size()) return nullptr;
    return Filters[static_cast<std::size_t>(Index)].get();
}

void TDataCursor::DropFilter(TFilter* Filter, bool LocalOnly) {
    bool known = true;
    std::int32_t serverHandle = 0;  // 0: every filter
    if (!Filter) {
        Filters.clear();
    } else {
        const std::int32_t at = FindFilter(Filter);
        known = at >= 0;
        if (known) {
            serverHandle = Filter->ServerHandle;
            Filters.erase(Filters.begin() + at);
        }
    }
    UpdateFiltersActive();
    if (!known) RaiseCursorError(VOVIDA_NOSUCHFILTER);
    if (IsRemote()) {
        if (!LocalOnly && Table) RemoteFilterRequest(REQUEST_DROPFILTER, serverHandle);
        return;
    }
    if (!Table) return;
    TCursorReadGuard read(*this);
    ComputeRangeBounds();
    ShowFilteredRecords();
    read.End();
}

void TDataCursor::ShowFilteredRecords() {
    CountFilteredRecords();
    BuildFilterKeyList();
    ResyncCurrent();
}

void TDataCursor::ActivateFilter(TFilter* Filter) {
    SetFilterActive(Filter, true);
}

void TDataCursor::DeactivateFilter(TFilter* Filter) {
    SetFilterActive(Filter, false);
}

void TDataCursor::SetFilterActive(TFilter* Filter, bool Active) {
    const bool known = !Filter || FindFilter(Filter) >= 0;
    std::vector<bool> before;
    for (const auto& filter : Filters) before.push_back(filter->Active);
    if (known) {
        if (Filter)
            Filter->Active = Active;
        else
            for (const auto& filter : Filters) filter->Active = Active;
    }
    UpdateFiltersActive();
    if (!known) RaiseCursorError(VOVIDA_NOSUCHFILTER);
    if (!Table) return;
    if (IsRemote()) {
        try {
            RemoteFilterRequest(Active ? REQUEST_ACTIVATEFILTER : REQUEST_DEACTIVATEFILTER,
                                Filter ? Filter->ServerHandle : 0);
        } catch (...) {
            for (std::size_t i = 0; i < Filters.size(); ++i) Filters[i]->Active = before[i];
            UpdateFiltersActive();
            throw;
        }
        return;
    }
    TCursorReadGuard read(*this);
    ComputeRangeBounds();
    if (Active) {
        const std::int64_t start = TickMilliseconds();
        try {
            if (Filter)
                BuildFilterBitmap(*Filter);
            else
                BuildAllFilterBitmaps();
        } catch (...) {
            // The activation failed: the filters are as active as they were, and a
            // filter whose bitmap was left half built passes nothing.
            for (std::size_t i = 0; i < Filters.size(); ++i) Filters[i]->Active = before[i];
            UpdateFiltersActive();
            try {
                CountFilteredRecords();
                BuildFilterKeyList();
            } catch (...) {
            }
            throw;
        }
        const std::int64_t end = TickMilliseconds();
        FilterActivationSeconds = end >= start ? static_cast<double>(end - start) / 1000.0 : 0.0;
    }
    ShowFilteredRecords();
    read.End();
}

void TDataCursor::ReevaluateFilter(TFilter* Filter, TLocaleID Locale,
                                   TExpressionFieldCallback ColumnValueFunction,
                                   TExpressionOwner* Context) {
    CheckLocal();
    if (FindFilter(Filter) < 0) RaiseCursorError(VOVIDA_NOSUCHFILTER);
    RefoldDerivedConstants(Filter->Expression, Locale, ColumnValueFunction, Context);
    TCursorReadGuard read(*this);
    ComputeRangeBounds();
    BuildFilterBitmap(*Filter);
    ShowFilteredRecords();
    read.End();
}

void TDataCursor::RefoldDerivedConstants(TExpToken* Node, TLocaleID Locale,
                                         TExpressionFieldCallback ColumnValueFunction,
                                         TExpressionOwner* Context) {
    vovida::RefoldDerivedConstants(Node, Locale, ColumnValueFunction, Context);
}

bool TDataCursor::HasActiveCallbackFilter() const {
    return std::any_of(Filters.begin(), Filters.end(), [](const std::unique_ptr<TFilter>& f) {
        return f->IsCallback && f->Active;
    });
}

bool TDataCursor::AnyFilterActive() const {
    return std::any_of(Filters.begin(), Filters.end(),
                       [](const std::unique_ptr<TFilter>& f) { return f->Active; });
}

void TDataCursor::UpdateFiltersActive() {
    FiltersActive = ActiveIndex == kNoActiveIndex || AnyFilterActive();
}

void TDataCursor::NormalizeFilterComparison(TExpToken* Node) {
    // Down through unary operators only: the operands of AND and OR stay as they are.
    while (Node && Node->Kind == kNodeUnary) Node = Node->Left;
    if (!Node || Node->Kind != kNodeBinary || !IsComparisonCode(Node->Code)) return;
    if (!ContainsColumn(Node->Left) && ContainsColumn(Node->Right)) ReverseComparison(Node);
}

// ---------------------------------------------------------------------------
// Bitmaps, count and key list

void TDataCursor::SizeFilterBitmaps() {
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    if (FilterBitmap.GetRecordCount() != slots) FilterBitmap.SetSize(slots);
    if (RangeActive && RangeBitmap.GetRecordCount() != slots) RangeBitmap.SetSize(slots);
}

void TDataCursor::BuildFilterBitmap(TFilter& Filter) {
    if (!Filter.Active || Table->GetPhysicalRecordCount() <= 0) return;
    SizeFilterBitmaps();
    BuildRangeBitmap();
    BuildActiveFilter(Filter);
}

void TDataCursor::BuildAllFilterBitmaps() {
    if (!FiltersActive) return;
    if (ActiveIndex == kNoActiveIndex) BuildLiveBitmap();
    if (Table->GetPhysicalRecordCount() <= 0) return;
    SizeFilterBitmaps();
    BuildRangeBitmap();
    for (const auto& filter : Filters)
        if (filter->Active) BuildActiveFilter(*filter);
}

void TDataCursor::BuildActiveFilter(TFilter& Filter) {
    // The candidates: the range's records, or every slot.
    std::uint8_t mode = kBuildFull;
    if (RangeActive) {
        Filter.Bitmap.Assign(RangeBitmap);
        mode = kBuildRestricted;
    } else {
        Filter.Bitmap.SetSize(Table->GetPhysicalRecordCount());
        Filter.Bitmap.SetAll();
    }
    // Only what the active filters before it pass.
    if (Filter.OptimizeLevel != kFilterOptimized && Filter.AfterPriorFilters) {
        bool taken = false;
        for (const auto& prior : Filters) {
            if (prior.get() == &Filter) break;
            if (!prior->Active) continue;
            if (mode == kBuildFull && !taken)
                Filter.Bitmap.Assign(prior->Bitmap);
            else
                Filter.Bitmap.AndBitmap(prior->Bitmap);
            taken = true;
        }
        if (taken) mode = kBuildRestricted;
    }
    try {
        Filter.BuildBitmap(mode);
    } catch (...) {
        // Records the build did not reach are not let through untested.
        Filter.Bitmap.ClearAll();
        throw;
    }
}

void TDataCursor::BuildLiveBitmap() {
    // Every slot in use is visible in record-number order. The header knows how
    // many slots are free and where their chain starts: a table without free
    // slots needs no read, one with few of them reads only those.
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    LiveBitmap.SetSize(slots);
    LiveBitmap.SetAll();
    const std::int32_t freeSlots = slots - Table->GetRecordCount();
    if (freeSlots == 0 && Table->GetDataFile().GetFirstFreeSlot() == 0) return;
    if (freeSlots > 0 && freeSlots <= slots / kChainWalkShare && ClearDeletedChain(LiveBitmap))
        return;
    LiveBitmap.SetSize(Table->GetPhysicalRecordCount());
    LiveBitmap.SetAll();
    RemoveDeletedFromBitmap(LiveBitmap);
}

bool TDataCursor::ClearDeletedChain(TRecordsBitmap& Bitmap) {
    for (;;) {
        // A read that finds the table changed by another user starts the walk over
        // from the header as it now is.
        const std::int32_t slots = Table->GetPhysicalRecordCount();
        const std::int32_t freeSlots = slots - Table->GetRecordCount();
        Bitmap.SetSize(slots);
        Bitmap.SetAll();
        std::int32_t met = 0;
        bool changed = false;
        for (std::int32_t slot = Table->GetDataFile().GetFirstFreeSlot(); slot != 0;) {
            // Each slot of the chain lies in the file, is met once, and is free.
            if (slot < 1 || slot > slots || !Bitmap.GetBit(slot) || met >= freeSlots) return false;
            TRecord* record = nullptr;
            if (!GetRecordBuffer(slot, kReadDirectionNone, record)) {
                changed = true;
                break;
            }
            const bool deleted = record->GetStatus() == kRecordDeleted;
            const std::int32_t next = record->GetFreeLink();
            ReleaseRecordBuffer(record);
            if (!deleted) return false;
            Bitmap.ClearBit(slot);
            ++met;
            slot = next;
        }
        if (!changed) return met == freeSlots;
    }
}

void TDataCursor::CountFilteredRecords() {
    if (!FiltersActive) return;
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    if (slots < 1) {
        FilteredRecordCount = 0;
        FilterBitmap.SetSize(0);
        return;
    }
    SizeFilterBitmaps();
    bool first = true;
    auto combine = [&](const TRecordsBitmap& Bitmap) {
        if (first)
            FilterBitmap.Assign(Bitmap);
        else
            FilterBitmap.AndBitmap(Bitmap);
        first = false;
    };
    if (RangeActive) combine(RangeBitmap);
    if (ActiveIndex == kNoActiveIndex) combine(LiveBitmap);
    bool anyActive = false;
    for (const auto& filter : Filters) {
        if (!filter->Active) continue;
        combine(filter->Bitmap);
        anyActive = true;
    }
    // Bitmaps built before the table grew cover fewer records: they lack none.
    if (FilterBitmap.GetRecordCount() != slots) FilterBitmap.SetSize(slots);
    if (first) FilterBitmap.SetAll();
    CountVisibleRecords(anyActive);
}

void TDataCursor::CountVisibleRecords(bool AnyFilterActive) {
    if (RangeActive)
        FilteredRecordCount = std::min(FilterBitmap.CountBits(), Table->GetRecordCount());
    else if (AnyFilterActive || ActiveIndex == kNoActiveIndex)
        FilteredRecordCount = FilterBitmap.CountBits();
    else
        FilteredRecordCount = Table->GetRecordCount();
}

void TDataCursor::RecombineFilterBit(std::int32_t RecordNumber) {
    if (!FiltersActive) return;
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    if (slots < 1) {
        FilteredRecordCount = 0;
        FilterBitmap.SetSize(0);
        return;
    }
    SizeFilterBitmaps();
    bool visible = !RangeActive || RangeBitmap.GetBit(RecordNumber);
    if (ActiveIndex == kNoActiveIndex && !LiveBitmap.GetBit(RecordNumber)) visible = false;
    bool anyActive = false;
    for (const auto& filter : Filters) {
        if (!filter->Active) continue;
        anyActive = true;
        if (!filter->Bitmap.GetBit(RecordNumber)) visible = false;
    }
    if (visible)
        FilterBitmap.SetBit(RecordNumber);
    else
        FilterBitmap.ClearBit(RecordNumber);
    CountVisibleRecords(anyActive);
}

bool TDataCursor::FilterKeyListInUse() const {
    return FiltersActive && ActiveIndex != kNoActiveIndex && !FilterKeys.IsEmpty() &&
           FilterKeys.GetIndex() == ActiveIndex && FilterKeys.GetKeySize() == GetKeySize();
}

std::function<int(const std::uint8_t*, const std::uint8_t*)> TDataCursor::KeyListOrder() const {
    const std::int32_t size = GetKeySize();
    return [this, size](const std::uint8_t* A, const std::uint8_t* B) {
        return CompareKeys(A, B, size);
    };
}

void TDataCursor::BuildFilterKeyList() {
    FilterKeys.Clear();
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    if (!FiltersActive || slots <= 0 || ActiveIndex == kNoActiveIndex || RangeActive ||
        FilteredRecordCount < 1)
        return;
    const double share = static_cast<double>(FilteredRecordCount) / slots * 100.0;
    if (share > GetEngine().TableFilterIndexThreshhold) return;
    FilterKeys.Reset(GetKeySize(), ActiveIndex);
    FilterKeys.Reserve(FilteredRecordCount);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    TKeyBuffer key{};
    std::int32_t slot = 0;
    // The visible records are read by number: read-ahead follows the bitmap, not
    // the active index's leaf.
    const TRecordsBitmap* scanBefore = ScanBitmap;
    ScanBitmap = &FilterBitmap;
    try {
        while (FilterBitmap.FindNext(slot, 1)) {
            ScanSlot = slot;
            ReadSlotImage(slot, kReadDirectionForward, record.data());
            BuildKey(record.data(), key.data());
            FilterKeys.Append(key.data());
        }
        FilterKeys.Sort(KeyListOrder());
    } catch (...) {
        ScanBitmap = scanBefore;
        FilterKeys.Clear();
        EndRead();
        throw;
    }
    ScanBitmap = scanBefore;
    EndRead();
}

bool TDataCursor::ReadSlotPastCache(std::int32_t Slot, int Direction, std::uint8_t* Record) {
    if (!BlockReading || Direction == kReadDirectionNone || !(ReadLockHeld || Exclusive)) return false;
    TDataFile& file = Table->GetDataFile();
    // A clean cached record is as the file holds it; a dirty one is newer.
    if (file.HasDirtyBuffers() && file.FindCachedBuffer(Slot)) return false;
    const bool forward = Direction == kReadDirectionForward;
    if (Slot < BlockRunFirst || Slot >= BlockRunFirst + BlockRunCount) {
        BlockRunCount = 0;
        // A file of the in-memory database is read by a copy from its memory: past the
        // cache even when it fits, without a cached buffer made for each record.
        if (file.ElementsEnciphered() || (file.GetElementCount() <= file.GetCapacity() && !file.InMemory))
            return false;
        const std::int32_t size = std::max(file.GetElementSize(), 1);
        std::int32_t count = GetRecordReadAheadCount(std::max(kPastCacheRunBytes / size, 1), Direction);
        count = std::min(count, forward ? file.GetElementCount() - Slot + 1 : Slot);
        // A record read alone goes through the cache, as any other read, except in
        // a range's tested read, whose records are scattered and not read again.
        if (count <= 1 && !RangeReading) return false;
        const std::int32_t first = forward ? Slot : Slot - count + 1;
        const std::int32_t complete = file.ReadElementsPastCache(first, count, BlockRunBytes);
        BlockRunFirst = first;
        BlockRunCount = complete;
        BlockRunElementSize = static_cast<std::size_t>(file.GetElementSize());
        if (Slot < BlockRunFirst || Slot >= BlockRunFirst + BlockRunCount) return false;
    }
    // The record's status is read from the run, not from the copy just written.
    const std::uint8_t* image = BlockRunBytes.data() + static_cast<std::size_t>(Slot - BlockRunFirst) * BlockRunElementSize;
    const auto size = std::min(static_cast<std::size_t>(RecordSize), BlockRunElementSize);
    std::memcpy(Record, image, size);
    std::fill(Record + size, Record + RecordSize, std::uint8_t{0});
    if (GetRecordStatus(image) != kRecordDeleted) SetRecordLink(Record, Slot);
    return true;
}

bool TDataCursor::ReadSlotImage(std::int32_t Slot, int Direction, std::uint8_t* Record) {
    if (ReadSlotPastCache(Slot, Direction, Record)) return true;
    // A step of a walk of an index that misses the cache reads the records of the
    // leaf's next entries along, under the read lock the miss takes, so that the
    // steps after it find them cached instead of each taking the lock and reading
    // alone. A block read holds the lock for all its records already and reads just
    // those; a positioning read (the first record at an open) reads its own.
    const bool leafAhead = StepReading && Direction != kReadDirectionNone &&
                           ActiveIndex != kNoActiveIndex && !ReadLockHeld && !ScanBitmap && !SlotScan && HasCurrentEntry() &&
                           !Table->GetDataFile().FindCachedBuffer(Slot);
    TRecord* buffer = nullptr;
    // A read that finds the table changed by another user is done again.
    const bool unchanged = GetRecordBuffer(Slot, Direction, buffer);
    if (!unchanged) buffer = PinRecordSlot(Slot);
    if (leafAhead && unchanged) ReadLeafRecordsAhead(Direction == kReadDirectionForward);
    CopyRecordImage(*buffer, Slot, Record);
    ReleaseRecordBuffer(buffer);
    return unchanged;
}

void TDataCursor::ReadLeafRecordsAhead(bool Forward) {
    TDataFile& file = Table->GetDataFile();
    const std::int32_t entries = WorkPage->GetKeyCount();
    const std::int32_t step = Forward ? 1 : -1;
    const std::int32_t page = WorkPage->ElementNumber;
    // A walk that goes on where the last run ended (on the same leaf, or at the start
    // of the next one after a run that took its leaf's last entries) reads twice as
    // many; any other miss starts with a few, so that an open that reads a few
    // records does not read whole leaves. A quarter of the cache at most, so that the
    // records read ahead are still cached when the walk reaches them.
    const bool sameLeaf = page == LeafAheadPage && EntryNumber == LeafAheadEnd + step;
    const bool nextLeaf = page != LeafAheadPage && LeafAheadReachedEnd &&
                          EntryNumber == (Forward ? 1 : entries);
    const bool goesOn = LeafAheadForward == Forward && LeafAheadRun > 0 && (sameLeaf || nextLeaf);
    const std::int32_t most = std::max(std::min(kLeafAheadRecords, file.GetCapacity() / 4), 1);
    LeafAheadRun = goesOn ? std::min(LeafAheadRun * 2, most) : std::min(kFirstLeafAhead, most);
    LeafAheadSlots.clear();
    // The walk stops at the range's end and steps over the entries the filters
    // hide: their records are not read ahead.
    std::int32_t n = EntryNumber + step;
    bool rangeEnded = false;
    for (; n >= 1 && n <= entries && n - EntryNumber != step * (LeafAheadRun + 1); n += step) {
        if (KeyPastRange(WorkPage->GetEntryKey(n), Forward)) {
            rangeEnded = true;
            break;
        }
        const std::int32_t slot = WorkPage->GetEntryPointer(n);
        if (FiltersActive && !FilterBitmap.GetBit(slot)) continue;
        LeafAheadSlots.push_back(slot);
    }
    LeafAheadPage = page;
    LeafAheadEnd = n - step;
    LeafAheadForward = Forward;
    LeafAheadReachedEnd = !rangeEnded && (n < 1 || n > entries);
    if (!LeafAheadSlots.empty()) file.ReadElementsAhead(0, LeafAheadSlots);
}

void TDataCursor::CopyRecordImage(const TRecord& Buffer, std::int32_t Slot,
                                  std::uint8_t* Record) const {
    const auto size = std::min<std::size_t>(static_cast<std::size_t>(RecordSize),
                                            static_cast<std::size_t>(Buffer.GetImageSize()));
    std::memcpy(Record, Buffer.GetImageBytes(), size);
    std::fill(Record + size, Record + RecordSize, std::uint8_t{0});
    if (GetRecordStatus(Record) != kRecordDeleted) SetRecordLink(Record, Slot);
}

// ---------------------------------------------------------------------------
// One record

bool TDataCursor::TestFilterRecord(const std::uint8_t* Record, std::int32_t RecordNumber,
                                   const TFilterRecordCallback* Callback,
                                   std::intptr_t CallbackData, TExpToken* Expression,
                                   TRecordsBitmap& Bitmap) {
    bool passes;
    if (Callback && *Callback) {
        passes = (*Callback)(CallbackData, RecordSize, Record, RecordNumber);
    } else {
        EvaluateExpression(Expression, Record, this, GetFilterLocale(),
                           &TDataCursor::GetExpressionColumnValue);
        passes = !Expression->IsNull && Expression->Value() && GetLE16(Expression->Value()) != 0;
    }
    if (!passes) Bitmap.ClearBit(RecordNumber);
    return passes;
}

bool TDataCursor::TestFilter(TFilter& Filter, const std::uint8_t* Record,
                             std::int32_t RecordNumber) {
    return TestFilterRecord(Record, RecordNumber, Filter.IsCallback ? &Filter.Callback : nullptr,
                            Filter.CallbackData, Filter.Expression, Filter.Bitmap);
}

bool TDataCursor::KeyInRange(const std::uint8_t* Record) const {
    TKeyBuffer key{};
    BuildKey(Record, key.data());
    const std::int32_t size = GetKeySize();
    return CompareKeys(key.data(), RangeStartKey.data(), size) >= 0 &&
           CompareKeys(key.data(), RangeEndKey.data(), size) <= 0;
}

bool TDataCursor::CheckRecordVisible(std::int32_t RecordNumber, const std::uint8_t* RecordBuffer) {
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    if (slots <= 0) return false;
    if (ActiveIndex == kNoActiveIndex) return true;
    if (GetRecordStatus(RecordBuffer) == kRecordDeleted) {
        if (FiltersActive) ClearFilterBits(RecordNumber);
        return false;
    }
    if (!FiltersActive) return !RangeActive || KeyInRange(RecordBuffer);
    SizeFilterBitmaps();
    bool visible = true;
    if (RangeActive) {
        if (KeyInRange(RecordBuffer)) {
            RangeBitmap.SetBit(RecordNumber);
        } else {
            RangeBitmap.ClearBit(RecordNumber);
            visible = false;
        }
    }
    for (const auto& filter : Filters) {
        if (!filter->Active) continue;
        if (filter->Bitmap.GetRecordCount() != slots) filter->Bitmap.SetSize(slots);
        filter->Bitmap.SetBit(RecordNumber);
        if (!TestFilter(*filter, RecordBuffer, RecordNumber)) visible = false;
    }
    return visible;
}

void TDataCursor::UpdateFilterBitsForRecord(std::int32_t RecordNumber,
                                            const std::uint8_t* NewRecord) {
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    if (!FiltersActive || slots <= 0) return;
    SizeFilterBitmaps();
    if (ActiveIndex == kNoActiveIndex) {
        if (LiveBitmap.GetRecordCount() != slots) LiveBitmap.SetSize(slots);
        LiveBitmap.SetBit(RecordNumber);
    }
    if (RangeActive) {
        if (KeyInRange(NewRecord))
            RangeBitmap.SetBit(RecordNumber);
        else
            RangeBitmap.ClearBit(RecordNumber);
    }
    for (const auto& filter : Filters) {
        if (!filter->Active) continue;
        if (filter->Bitmap.GetRecordCount() != slots) filter->Bitmap.SetSize(slots);
        filter->Bitmap.SetBit(RecordNumber);
        // A filter built over the filters before it takes only what they pass.
        bool prior = true;
        if (filter->AfterPriorFilters && filter->OptimizeLevel != kFilterOptimized) {
            for (const auto& before : Filters) {
                if (before == filter) break;
                if (before->Active && !before->Bitmap.GetBit(RecordNumber)) prior = false;
            }
        }
        if (!prior)
            filter->Bitmap.ClearBit(RecordNumber);
        else
            TestFilter(*filter, NewRecord, RecordNumber);
    }
}

void TDataCursor::ClearFilterBits(std::int32_t RecordNumber) {
    SizeFilterBitmaps();
    if (RangeActive) RangeBitmap.ClearBit(RecordNumber);
    for (const auto& filter : Filters)
        if (filter->Active) filter->Bitmap.ClearBit(RecordNumber);
}

void TDataCursor::ClearFilterBitsForRecord(std::int32_t RecordNumber) {
    if (!FiltersActive || Table->GetPhysicalRecordCount() <= 0) return;
    ClearFilterBits(RecordNumber);
    if (ActiveIndex == kNoActiveIndex) LiveBitmap.ClearBit(RecordNumber);
    FilterBitmap.ClearBit(RecordNumber);
    if (FilteredRecordCount > 0) --FilteredRecordCount;
}

void TDataCursor::UpdateFilterKeyList(std::int32_t RecordNumber, const std::uint8_t* NewRecord,
                                      const std::uint8_t* OldRecord) {
    if (!FilterKeyListInUse()) return;
    const auto order = KeyListOrder();
    TKeyBuffer key{};
    if (OldRecord) {
        BuildKey(OldRecord, key.data());
        std::int32_t entry = 0;
        if (FilterKeys.Find(key.data(), order, entry)) FilterKeys.Remove(entry);
    }
    if (Table->GetPhysicalRecordCount() > 0 && FilteredRecordCount > 0 &&
        FilterBitmap.GetBit(RecordNumber)) {
        BuildKey(NewRecord, key.data());
        std::int32_t entry = 0;
        if (!FilterKeys.Find(key.data(), order, entry)) FilterKeys.Insert(entry, key.data());
    }
}

void TDataCursor::RemoveFromFilterKeyList(const std::uint8_t* Record) {
    if (!FilterKeyListInUse()) return;
    TKeyBuffer key{};
    BuildKey(Record, key.data());
    std::int32_t entry = 0;
    if (FilterKeys.Find(key.data(), KeyListOrder(), entry)) FilterKeys.Remove(entry);
}

// ---------------------------------------------------------------------------
// Positions on the key list

bool TDataCursor::PositionOnKeyListEntry(std::int32_t Entry) {
    const std::uint8_t* key = FilterKeys.GetKey(Entry);
    const std::int32_t size = GetKeySize();
    for (;;) {
        TPinnedIndexPage leaf(*this);
        std::int32_t entry = 0;
        std::int32_t position = 0;
        const TRootPageResult result = DescendToLeaf(dsAtOrAfter, key, leaf, entry, position);
        if (result == rpRetry) continue;
        if (result == rpPinned && CompareKeys(leaf.Page->GetEntryKey(entry), key, size) == 0) {
            TakeLeaf(*leaf.Page, entry, position);
            return true;
        }
        // The list names a key the index no longer holds.
        SetEmptyPosition();
        return false;
    }
}

bool TDataCursor::PositionNearKeyListEntry(std::int32_t Entry) {
    const std::int32_t last = FilterKeys.GetCount() - 1;
    if (!PositionOnKeyListEntry(std::clamp(Entry, 0, last))) return false;
    if (Entry > last) Eof = true;
    if (Entry < 0) Bof = true;
    return true;
}

std::int32_t TDataCursor::CurrentKeyListPlace(bool Forward) const {
    // Where the current key stands in the list; a key the list no longer holds
    // stands between its neighbours, so a step forward takes the next one.
    if (!HasCurrentEntry()) return Forward ? -1 : FilterKeys.GetCount();
    std::int32_t entry = 0;
    if (FilterKeys.Find(CurrentEntryKey(), KeyListOrder(), entry)) return entry;
    return Forward ? entry - 1 : entry;
}

}  // namespace vovida
