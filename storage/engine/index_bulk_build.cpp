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
// links, so searches, walks and checks read them alike. Keys that come in the
// index's order already (a statement's rows written in their primary index's
// order) skip the sorter: they fill the leaves as their records are appended
// (TIndexTreeWriter), and the nodes follow at the end of the appends.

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

TDataCursor::TIndexTreeWriter::TIndexTreeWriter(TDataCursor& Cursor, bool CheckOrder)
    : Cursor(Cursor), KeyBytes(static_cast<std::size_t>(Cursor.GetKeySize())),
      KeysAsBytes(Cursor.KeysSortAsBytes()), CheckOrder(CheckOrder), Leaf(Cursor) {
    if (Cursor.GetRootPage() != 0) Cursor.RaiseCursorError(VOVIDA_INDEXCORRUPT);
}

bool TDataCursor::TIndexTreeWriter::KeyRepeated() const {
    if (!CheckOrder) Cursor.RaiseCursorError(VOVIDA_INDEXCORRUPT);
    return Repeated;
}

void TDataCursor::TIndexTreeWriter::ClosePage(const TPage& Page) {
    const std::uint8_t* first = Page.GetEntryKey(1);
    FirstKeys.insert(FirstKeys.end(), first, first + KeyBytes);
    Pages.emplace_back(Page.ElementNumber, static_cast<std::int32_t>(Page.GetTotalKeyCount()));
}

void TDataCursor::TIndexTreeWriter::StartPage(TPinnedIndexPage& Previous, std::uint8_t Type) {
    TPage* page = Cursor.GetNewIndexPage();
    page->SetPageType(Type);
    if (Previous.Page) {
        page->SetPriorPage(Previous.Page->ElementNumber);
        Previous.Page->SetNextPage(page->ElementNumber);
        Previous.Release();
    }
    Previous.Page = page;
}

void TDataCursor::TIndexTreeWriter::Add(const std::uint8_t* Key, std::int32_t Record) {
    if (!Leaf.Page) {
        if (LeafNumber == 0) {
            StartPage(Leaf, kPageLeaf);
            LeafNumber = Leaf.Page->ElementNumber;
        } else {
            Cursor.PinTreePage(Leaf, LeafNumber, false);
        }
    }
    TPage* page = Leaf.Page;
    std::int32_t position = page->GetKeyCount();
    if (CheckOrder && position > 0) {
        const std::uint8_t* last = page->GetEntryKey(position);
        const int order = KeysAsBytes ? std::memcmp(Key, last, KeyBytes)
                                      : Cursor.CompareKeys(Key, last, static_cast<std::int32_t>(KeyBytes));
        if (order < 0) Cursor.RaiseCursorError(VOVIDA_INDEXCORRUPT);
        Repeated = Repeated || order == 0;
    }
    page->InsertEntry(Key, position);
    page->SetEntryPointer(position, Record);
    page->UpdateCompression(position, true);
    if (!page->IsOverfull()) return;
    // The key goes first on the next leaf.
    if (position == 1) Cursor.RaiseCursorError(VOVIDA_INDEXCORRUPT);
    page->UpdateCompression(position, false);
    page->DeleteEntry(position);
    ClosePage(*page);
    StartPage(Leaf, kPageLeaf);
    page = Leaf.Page;
    LeafNumber = page->ElementNumber;
    // Keys in order fill the next leaf about as full: its entries' room is set
    // aside at once, the overflowing one counted.
    page->ReserveEntries(position + 1);
    position = 0;
    page->InsertEntry(Key, position);
    page->SetEntryPointer(position, Record);
    page->UpdateCompression(position, true);
}

void TDataCursor::TIndexTreeWriter::Finish() {
    if (LeafNumber == 0) return;  // no keys: the index stays empty
    if (!Leaf.Page) Cursor.PinTreePage(Leaf, LeafNumber, false);
    if (Pages.empty()) {
        Leaf.Page->SetPageType(kPageRootLeaf);
        Cursor.SetRootPage(LeafNumber);
        Leaf.Release();
        return;
    }
    ClosePage(*Leaf.Page);
    Leaf.Release();

    // The nodes, a level at a time, until one page holds the level below.
    std::int32_t capacity = 0;
    while (Pages.size() > 1) {
        std::vector<std::uint8_t> belowKeys;
        std::vector<std::pair<std::int32_t, std::int32_t>> below;
        belowKeys.swap(FirstKeys);
        below.swap(Pages);
        TPinnedIndexPage node(Cursor);
        const auto count = static_cast<std::int64_t>(below.size());
        std::int64_t nodeCount = 0;
        std::int64_t taken = 0;
        for (std::int64_t n = 0; taken < count; ++n) {
            if (!node.Page) {
                StartPage(node, kPageNode);
                if (capacity == 0) capacity = node.Page->GetMaxEntries();
                if (capacity < 2) Cursor.RaiseCursorError(VOVIDA_INDEXCORRUPT);
                nodeCount = (count + capacity - 1) / capacity;
                if (nodeCount == 1) node.Page->SetPageType(kPageRootNode);
            } else {
                StartPage(node, kPageNode);
            }
            // The entries spread evenly: the first count mod nodes nodes take one more.
            const std::int64_t share = count / nodeCount + (n < count % nodeCount ? 1 : 0);
            TPage* page = node.Page;
            for (std::int64_t e = 0; e < share; ++e, ++taken) {
                std::int32_t position = page->GetKeyCount();
                page->InsertEntry(belowKeys.data() + static_cast<std::size_t>(taken) * KeyBytes, position);
                page->SetEntryPointer(position, below[static_cast<std::size_t>(taken)].first);
                page->SetEntryKeyCount(position, below[static_cast<std::size_t>(taken)].second);
            }
            ClosePage(*page);
        }
        if (nodeCount == 1) {
            Cursor.SetRootPage(node.Page->ElementNumber);
            return;
        }
    }
    Cursor.RaiseCursorError(VOVIDA_INDEXCORRUPT);
}

bool TDataCursor::WriteSortedIndex(TRowSorter& Sorter,
                                   const std::function<bool(std::int32_t)>& OnDuplicate,
                                   const std::vector<std::int32_t>* Leave) {
    TIndexTreeWriter tree(*this, false);
    const std::int32_t keySize = GetKeySize();
    const bool checkDuplicates = OnDuplicate && ActiveIndexDef.Unique;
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
        if (checkDuplicates) std::memcpy(previous.data(), key, static_cast<std::size_t>(keySize));
        first = false;
        tree.Add(key, record);
    }
    tree.Finish();
    return true;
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

void TDataCursor::BulkKeysInPrimaryOrder(bool KeysCompared) {
    if (BulkIndexKeys.empty() || !BulkIndexKeys.front() || BulkIndexKeys.front()->AddedCount() != 0)
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    TIndexSwitch indexes(*this, ActiveIndex);
    indexes.Use(0);
    BulkPrimaryTree = std::make_unique<TIndexTreeWriter>(*this, !KeysCompared);
    BulkIndexKeys.front().reset();
}

void TDataCursor::AddBulkIndexKeys(TIndexSwitch& Indexes, const std::uint8_t* Record,
                                   std::int32_t Slot, const std::uint8_t* PrimaryKey) {
    for (std::size_t n = 0; n < BulkIndexKeys.size(); ++n) {
        Indexes.Use(static_cast<std::uint8_t>(n));
        if (!BulkIndexKeys[n]) {
            TKeyBuffer key;
            if (!PrimaryKey) BuildKey(Record, key.data());
            BulkPrimaryTree->Add(PrimaryKey ? PrimaryKey : key.data(), Slot);
        } else {
            AddSortedKey(*BulkIndexKeys[n], Record, Slot);
        }
        if (n < BulkUniqueKeys.size() && BulkUniqueKeys[n]) {
            TKeyBuffer key;
            BuildKey(Record, key.data());
            BulkUniqueKeys[n]->Insert(key.data());
        }
    }
}

void TDataCursor::ExpectBulkRecords(std::int64_t Count) {
    for (const auto& sorter : BulkIndexKeys)
        if (sorter) sorter->Reserve(Count);
}

bool TDataCursor::WriteBulkIndexes(bool RefuseDuplicates) {
    std::vector<std::unique_ptr<TRowSorter>> sorters;
    sorters.swap(BulkIndexKeys);
    std::unique_ptr<TIndexTreeWriter> primary;
    primary.swap(BulkPrimaryTree);
    BulkUniqueKeys.clear();
    std::function<bool(std::int32_t)> refuse;
    if (RefuseDuplicates) refuse = [](std::int32_t) { return false; };
    TIndexSwitch indexes(*this, ActiveIndex);
    for (std::size_t n = 0; n < sorters.size(); ++n) {
        indexes.Use(static_cast<std::uint8_t>(n));
        if (!sorters[n]) {
            if (RefuseDuplicates && ActiveIndexDef.Unique && primary->KeyRepeated()) return false;
            primary->Finish();
            primary.reset();
        } else if (!WriteSortedIndex(*sorters[n], refuse)) {
            return false;
        }
        sorters[n].reset();
    }
    indexes.Restore();
    FlushBuffers(false, false, false, true, true);
    return true;
}

void TDataCursor::EndBulkAppend() {
    WriteBulkIndexes(false);
}

bool TDataCursor::EndBulkAppendWithoutDuplicates() {
    return WriteBulkIndexes(true);
}

void TDataCursor::CancelBulkAppend() noexcept {
    BulkPrimaryTree.reset();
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
