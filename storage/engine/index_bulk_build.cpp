// Writing a whole index at once from its sorted keys.
//
// The keys of every record are gathered with their record numbers and sorted
// (row_sorter.h: in memory within the engine's index build budget, in sorted runs
// of a temporary file beyond it). The tree is then written bottom-up in one pass:
// each leaf is filled left to right until the next key would not fit and linked to
// the one before; each level of nodes above holds the first key, page number and
// key count of every page below, spread evenly over as few pages as hold them. So
// every page is written once, in key order, where inserting the keys one by one
// descends from the root for each key and rewrites pages as they split. The pages
// are those the inserts make: the same types, entries, counts, packed sizes and
// links, so searches, walks and checks read them alike.

#include <algorithm>
#include <cstring>
#include <utility>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/duplicate_key_groups.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/row_sorter.h"
#include "storage/lib/scope_cleanup.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

// The bytes of a sorted row: the record number, little-endian.
constexpr std::size_t kSortedRowSize = 4;

}  // namespace

std::unique_ptr<TRowSorter> TDataCursor::NewIndexKeySorter() const {
    if (ActiveIndex == kNoActiveIndex || ActiveIndex == kTextIndexSlot)
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    const std::int64_t budget = std::max<std::int64_t>(GetEngine().MaxIndexBuildBufferSize, 0);
    auto sorter = std::make_unique<TRowSorter>(kSortedRowSize, static_cast<std::size_t>(GetKeySize()),
                                               ActiveKeyCompare(), static_cast<std::size_t>(budget),
                                               GetSession().GetPrivateDir());
    sorter->SetKeysSortAsBytes(KeysSortAsBytes());
    return sorter;
}

void TDataCursor::AddSortedKey(TRowSorter& Sorter, const std::uint8_t* Record,
                               std::int32_t RecordNumber) const {
    // Left uninitialised: BuildKey clears the key's bytes, and the sorter takes no
    // more (zeroing the whole buffer costs more than building a short key).
    TKeyBuffer key;
    BuildKey(Record, key.data());
    std::uint8_t row[kSortedRowSize];
    PutLE32(row, static_cast<std::uint32_t>(RecordNumber));
    Sorter.Add(row, key.data());
}

bool TDataCursor::WriteSortedIndex(TRowSorter& Sorter,
                                   const std::function<bool(std::int32_t)>& OnDuplicate,
                                   const std::vector<std::int32_t>* Leave) {
    if (GetRootPage() != 0) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    const std::int32_t keySize = GetKeySize();
    const auto keyBytes = static_cast<std::size_t>(keySize);
    const bool checkDuplicates = OnDuplicate && ActiveIndexDef.Unique;

    // The pages of the level being written up to: their first keys side by side,
    // their numbers and key counts.
    std::vector<std::uint8_t> firstKeys;
    std::vector<std::pair<std::int32_t, std::int32_t>> pages;
    auto closePage = [&](const TPage& Page) {
        const std::uint8_t* first = Page.GetEntryKey(1);
        firstKeys.insert(firstKeys.end(), first, first + keyBytes);
        pages.emplace_back(Page.ElementNumber, static_cast<std::int32_t>(Page.GetTotalKeyCount()));
    };
    // Starts the page after Previous (when there is one) on the same level.
    auto startPage = [&](TPinnedIndexPage& Previous, std::uint8_t Type) {
        TPage* page = GetNewIndexPage();
        page->SetPageType(Type);
        if (Previous.Page) {
            page->SetPriorPage(Previous.Page->ElementNumber);
            Previous.Page->SetNextPage(page->ElementNumber);
            Previous.Release();
        }
        Previous.Page = page;
    };

    // The leaves.
    TPinnedIndexPage leaf(*this);
    TKeyBuffer previous{};
    bool first = true;
    while (const std::uint8_t* row = Sorter.Next()) {
        const std::uint8_t* key = Sorter.LastKey();
        const auto record = static_cast<std::int32_t>(GetLE32(row));
        if (Leave && std::binary_search(Leave->begin(), Leave->end(), record)) continue;
        if (checkDuplicates && !first && CompareKeys(key, previous.data(), keySize) == 0) {
            if (!OnDuplicate(record)) return false;
            continue;
        }
        std::memcpy(previous.data(), key, keyBytes);
        first = false;
        if (!leaf.Page) startPage(leaf, kPageLeaf);
        TPage* page = leaf.Page;
        std::int32_t position = page->GetKeyCount();
        page->InsertEntry(key, position);
        page->SetEntryPointer(position, record);
        page->UpdateCompression(position, true);
        if (!page->IsOverfull()) continue;
        // The key goes first on the next leaf.
        if (position == 1) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        page->UpdateCompression(position, false);
        page->DeleteEntry(position);
        closePage(*page);
        startPage(leaf, kPageLeaf);
        page = leaf.Page;
        position = 0;
        page->InsertEntry(key, position);
        page->SetEntryPointer(position, record);
        page->UpdateCompression(position, true);
    }
    if (!leaf.Page) return true;  // no keys: the index stays empty
    if (pages.empty()) {
        leaf.Page->SetPageType(kPageRootLeaf);
        SetRootPage(leaf.Page->ElementNumber);
        return true;
    }
    closePage(*leaf.Page);
    leaf.Release();

    // The nodes, a level at a time, until one page holds the level below.
    std::int32_t capacity = 0;
    while (pages.size() > 1) {
        std::vector<std::uint8_t> belowKeys;
        std::vector<std::pair<std::int32_t, std::int32_t>> below;
        belowKeys.swap(firstKeys);
        below.swap(pages);
        TPinnedIndexPage node(*this);
        const auto count = static_cast<std::int64_t>(below.size());
        std::int64_t nodeCount = 0;
        std::int64_t taken = 0;
        for (std::int64_t n = 0; taken < count; ++n) {
            if (!node.Page) {
                startPage(node, kPageNode);
                if (capacity == 0) capacity = node.Page->GetMaxEntries();
                if (capacity < 2) RaiseCursorError(VOVIDA_INDEXCORRUPT);
                nodeCount = (count + capacity - 1) / capacity;
                if (nodeCount == 1) node.Page->SetPageType(kPageRootNode);
            } else {
                startPage(node, kPageNode);
            }
            // The entries spread evenly: the first count mod nodes nodes take one more.
            const std::int64_t share = count / nodeCount + (n < count % nodeCount ? 1 : 0);
            TPage* page = node.Page;
            for (std::int64_t e = 0; e < share; ++e, ++taken) {
                std::int32_t position = page->GetKeyCount();
                page->InsertEntry(belowKeys.data() + static_cast<std::size_t>(taken) * keyBytes,
                                  position);
                page->SetEntryPointer(position, below[static_cast<std::size_t>(taken)].first);
                page->SetEntryKeyCount(position, below[static_cast<std::size_t>(taken)].second);
            }
            closePage(*page);
        }
        if (nodeCount == 1) {
            SetRootPage(node.Page->ElementNumber);
            return true;
        }
    }
    RaiseCursorError(VOVIDA_INDEXCORRUPT);
}

std::int32_t TDataCursor::SortLiveRecordKeys(TRowSorter& Sorter, TProgressSteps* Progress) {
    TFlagScope scan(SlotScan);
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    std::int32_t live = 0;
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
        TRecord* record = PinRecordSlot(slot, kReadDirectionForward);
        if (record->GetStatus() != kRecordDeleted) {
            try {
                AddSortedKey(Sorter, record->GetImageBytes(), slot);
            } catch (...) {
                ReleaseRecordBuffer(record);
                throw;
            }
            ++live;
        }
        ReleaseRecordBuffer(record);
        if (Progress) Progress->Report(slot, slots);
    }
    return live;
}

void TDataCursor::GatherIndexKeys(const std::vector<std::uint8_t>& Slots,
                                  std::vector<std::unique_ptr<TRowSorter>>& Sorters,
                                  TProgressSteps& Progress,
                                  const std::function<void(std::int32_t, const std::uint8_t*)>& Failed) {
    Sorters.clear();
    for (std::uint8_t slot : Slots) {
        SetActiveIndex(slot);
        Sorters.push_back(NewIndexKeySorter());
    }
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    TFlagScope scan(SlotScan);
    const std::int32_t slots = GetPhysicalRecordCount();
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
        ReadSlotImage(slot, kReadDirectionForward, record.data());
        if (GetRecordStatus(record.data()) != kRecordDeleted) {
            try {
                for (std::size_t n = 0; n < Slots.size(); ++n) {
                    SetActiveIndex(Slots[n]);
                    AddSortedKey(*Sorters[n], record.data(), slot);
                }
            } catch (...) {
                if (!Failed) throw;
                Failed(slot, record.data());
            }
        }
        Progress.Report(slot, slots);
    }
}

void TDataCursor::CollectDuplicateKeys(TRowSorter& Sorter, std::size_t Index,
                                       TDuplicateKeyGroups& Groups) const {
    const std::int32_t keySize = GetKeySize();
    TKeyBuffer previous{};
    std::int32_t previousRecord = 0;
    std::int32_t group = 0;
    bool inGroup = false;
    bool first = true;
    while (const std::uint8_t* row = Sorter.Next()) {
        const std::uint8_t* key = Sorter.LastKey();
        const auto record = static_cast<std::int32_t>(GetLE32(row));
        if (!first && CompareKeys(key, previous.data(), keySize) == 0) {
            if (!inGroup) {
                ++group;
                Groups.Add(Index, previousRecord, group);
                inGroup = true;
            }
            Groups.Add(Index, record, group);
        } else {
            std::memcpy(previous.data(), key, static_cast<std::size_t>(keySize));
            inGroup = false;
        }
        previousRecord = record;
        first = false;
    }
}

bool TDataCursor::WriteIndexesRefusingDuplicates(
    const std::vector<std::uint8_t>& Slots, TProgressSteps& Progress,
    const std::function<bool(std::int32_t, std::uint8_t)>& Refuse,
    std::vector<std::int32_t>& Refused,
    const std::function<void(std::int32_t, const std::uint8_t*)>& Failed) {
    // The keys of each unique index are sorted twice, once for its groups of equal
    // keys and once for its tree. Its group sorter comes first in the walk, so a
    // record whose keys fail part-way has no key in a tree without its groups.
    std::vector<std::uint8_t> unique;
    for (std::uint8_t slot : Slots)
        if (IsIndexUnique(slot)) unique.push_back(slot);
    std::vector<std::uint8_t> gathered = unique;
    gathered.insert(gathered.end(), Slots.begin(), Slots.end());
    std::vector<std::unique_ptr<TRowSorter>> sorters;
    GatherIndexKeys(gathered, sorters, Progress, Failed);
    TDuplicateKeyGroups groups;
    for (std::size_t n = 0; n < unique.size(); ++n) {
        SetActiveIndex(unique[n]);
        CollectDuplicateKeys(*sorters[n], n, groups);
        sorters[n].reset();
    }
    Refused.clear();
    for (std::int32_t record : groups.Records()) {
        const std::int32_t conflict = groups.Conflict(record);
        if (conflict < 0) {
            groups.Keep(record);
            continue;
        }
        Refused.push_back(record);
        if (!Refuse(record, unique[static_cast<std::size_t>(conflict)])) return false;
    }
    for (std::size_t n = 0; n < Slots.size(); ++n) {
        SetActiveIndex(Slots[n]);
        std::unique_ptr<TRowSorter>& sorter = sorters[unique.size() + n];
        WriteSortedIndex(*sorter, {}, &Refused);
        sorter.reset();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Appends that gather the keys

void TDataCursor::StartBulkIndexes() {
    CancelBulkAppend();
    TIndexSwitch indexes(*this, ActiveIndex);
    for (std::int32_t slot = 0; slot <= GetSecondaryIndexCount(); ++slot) {
        indexes.Use(static_cast<std::uint8_t>(slot));
        if (GetRootPage() != 0) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        BulkIndexKeys.push_back(NewIndexKeySorter());
    }
}

void TDataCursor::AddBulkIndexKeys(TIndexSwitch& Indexes, const std::uint8_t* Record,
                                   std::int32_t Slot) {
    for (std::size_t n = 0; n < BulkIndexKeys.size(); ++n) {
        Indexes.Use(static_cast<std::uint8_t>(n));
        AddSortedKey(*BulkIndexKeys[n], Record, Slot);
        if (n < BulkUniqueKeys.size() && BulkUniqueKeys[n]) {
            TKeyBuffer key;
            BuildKey(Record, key.data());
            BulkUniqueKeys[n]->Insert(key.data());
        }
    }
}

void TDataCursor::ExpectBulkRecords(std::int64_t Count) {
    for (const auto& sorter : BulkIndexKeys) sorter->Reserve(Count);
}

void TDataCursor::EndBulkAppend() {
    std::vector<std::unique_ptr<TRowSorter>> sorters;
    sorters.swap(BulkIndexKeys);
    BulkUniqueKeys.clear();
    TIndexSwitch indexes(*this, ActiveIndex);
    for (std::size_t n = 0; n < sorters.size(); ++n) {
        indexes.Use(static_cast<std::uint8_t>(n));
        WriteSortedIndex(*sorters[n]);
        sorters[n].reset();
    }
    indexes.Restore();
    FlushBuffers(false, false, false, true, true);
}

bool TDataCursor::EndBulkAppendWithoutDuplicates() {
    std::vector<std::unique_ptr<TRowSorter>> sorters;
    sorters.swap(BulkIndexKeys);
    TIndexSwitch indexes(*this, ActiveIndex);
    for (std::size_t n = 0; n < sorters.size(); ++n) {
        indexes.Use(static_cast<std::uint8_t>(n));
        if (!WriteSortedIndex(*sorters[n], [](std::int32_t) { return false; })) return false;
        sorters[n].reset();
    }
    indexes.Restore();
    FlushBuffers(false, false, false, true, true);
    return true;
}

void TDataCursor::CancelBulkAppend() noexcept {
    BulkIndexKeys.clear();
    BulkUniqueKeys.clear();
}

void TDataCursor::EndBulkAppendAfterFailure() noexcept {
    try {
        EndBulkAppend();
    } catch (...) {
        CancelBulkAppend();
    }
}

bool TDataCursor::BeginBulkAppend() {
    if (IsRemote()) return false;
    {
        TIndexSwitch indexes(*this, ActiveIndex);
        for (std::int32_t slot = 0; slot <= GetSecondaryIndexCount(); ++slot) {
            indexes.Use(static_cast<std::uint8_t>(slot));
            if (GetRootPage() != 0) return false;
        }
    }
    StartBulkIndexes();
    return true;
}

}  // namespace vovida
