// Index management of a cursor: adding a primary or secondary index to a table that
// holds records and building its keys, deleting one index or all of them, freeing
// an index's pages, rebuilding the primary index, and switching the active index.
//
// Adding an index keeps a backup copy of the index file for the length of the
// build. The build walks the record slots once, gathering the keys, and writes the
// tree from them sorted; a record whose key a unique index holds already (for an
// earlier slot) is only noted while the tree is written, and removed from the table
// (its keys of the other indexes, its BLOB blocks, its slot) after the build.
// So a build that stops part-way, by the data-loss event's answer or by an error,
// leaves the data and BLOB files untouched, and the index file is put back from the
// copy: the table is as it was before the call.

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "storage/engine/data_cursor.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/row_sorter.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/scope_cleanup.h"
#include "storage/lib/string_functions.h"

namespace vovida {

// ---------------------------------------------------------------------------
// Adding an index

void TDataCursor::AddPrimaryIndex(const TIndexDefinition& Definition, bool DropDuplicates,
                                  bool DataLossEventWanted, bool ProgressEventWanted) {
    AddIndex(Definition, true, DropDuplicates, DataLossEventWanted, ProgressEventWanted);
}

void TDataCursor::AddSecondaryIndex(const TIndexDefinition& Definition, bool DropDuplicates,
                                    bool DataLossEventWanted, bool ProgressEventWanted) {
    AddIndex(Definition, false, DropDuplicates, DataLossEventWanted, ProgressEventWanted);
}

void TDataCursor::AddIndex(TIndexDefinition Definition, bool Primary, bool DropDuplicates,
                           bool DataLossEventWanted, bool ProgressEventWanted) {
    CommitBeforeMaintenance();
    CheckExclusive();
    CheckWritable();
    if (Primary) {
        Definition.Name.clear();
        Definition.Unique = true;
    } else {
        Definition.Name = LeftSubstring(TrimBlanks(Definition.Name), kMaxIndexNameLength);
    }
    const std::string name = Primary ? std::string("Primary") : Definition.Name;
    std::vector<TFieldDefinition> fields;
    fields.reserve(static_cast<std::size_t>(Table->GetFieldCount()));
    for (std::int32_t n = 1; n <= Table->GetFieldCount(); ++n)
        fields.push_back(*Table->GetFieldDef(n));
    CompleteIndexKey(Definition, fields, GetIndexPageSize(), name);
    // The server checks the definition against its table and builds the keys.
    if (IsRemote()) {
        RemoteAddIndex(Definition, Primary, DataLossEventWanted, ProgressEventWanted);
        return;
    }
    if (Primary && !HasDefaultPrimaryIndex() && GetIndexDef(kPrimaryIndexSlot)->KeySize != 0)
        RaiseCursorError(VOVIDA_PRIMARYKEYREDEFINE);

    const std::uint8_t remembered = ActiveIndex;
    BackupIndexFile({});
    std::vector<std::int32_t> duplicates;
    bool built = false;
    try {
        std::int32_t slot = kPrimaryIndexSlot;
        if (Primary) {
            // The default primary index's pages go back to the free chain first.
            RestoreActiveIndex(kPrimaryIndexSlot);
            if (GetRootPage() != 0) FreeIndexPages(GetRootPage());
            Table->SetPrimaryIndexDef(Definition);
        } else {
            slot = Table->AddSecondaryIndexDef(Definition);
        }
        RestoreActiveIndex(static_cast<std::uint8_t>(slot));
        built = BuildIndexKeys(name, DropDuplicates, duplicates);
        if (built) {
            TIndexSlotFlags unkeyed{};
            unkeyed[static_cast<std::size_t>(slot)] = true;
            const bool blobs = !duplicates.empty() && RemoveDuplicateRecords(duplicates, unkeyed);
            FlushBuffers(true, false, blobs, true, !duplicates.empty());
        }
    } catch (...) {
        try {
            EndIndexBackup({}, false, true);
            DiscardBuffers(false, true, true);
        } catch (...) {
        }
        try {
            FinishIndexChange(remembered);
        } catch (...) {
        }
        throw;
    }
    if (built) {
        EndIndexBackup({}, true, true);
    } else {
        EndIndexBackup({}, false, true);
        DiscardBuffers(false, true, true);
    }
    FinishIndexChange(remembered);
}

bool TDataCursor::BuildIndexKeys(const std::string& IndexName, bool DropDuplicates,
                                 std::vector<std::int32_t>& Duplicates) {
    if (GetTableRecordCount() <= 0) return true;
    const std::unique_ptr<TRowSorter> sorter = NewIndexKeySorter();
    {
        TProgressSteps progress(*this);
        SortLiveRecordKeys(*sorter, &progress);
        progress.Finish();
    }
    // Equal keys come out in slot order: the first record keeps its key, each later
    // one is a duplicate.
    bool stopAsking = false;
    const bool built = WriteSortedIndex(*sorter, [&](std::int32_t Slot) {
        // Without a data-loss event nobody agreed to lose the record.
        if (!DropDuplicates && !stopAsking) {
            if (!OnDataLost) RaiseDuplicateKey();
            bool keepGoing = true;
            DoDataLost(dlKeyViolation, IndexName, stopAsking, keepGoing);
            if (!keepGoing) return false;
        }
        Duplicates.push_back(Slot);
        return true;
    });
    std::sort(Duplicates.begin(), Duplicates.end());
    return built;
}

bool TDataCursor::RemoveDuplicateRecords(const std::vector<std::int32_t>& Slots,
                                         const TIndexSlotFlags& Unkeyed) {
    const std::uint8_t active = ActiveIndex;
    const auto size = static_cast<std::size_t>(Table->GetRecordSize());
    std::vector<std::vector<std::uint8_t>> images;
    images.reserve(Slots.size());
    for (std::int32_t slot : Slots) {
        TRecord* record = PinRecordSlot(slot, kReadDirectionNone);
        images.emplace_back(record->GetImageBytes(), record->GetImageBytes() + size);
        ReleaseRecordBuffer(record);
    }

    // Everything that can be found wrong is found before the data changes: the
    // keys of the other indexes and the text index's words (in the index file,
    // which its copy restores) and the BLOB chains.
    TKeyBuffer key{};
    for (std::int32_t slot = 0; slot <= GetSecondaryIndexCount(); ++slot) {
        if (Unkeyed[static_cast<std::size_t>(slot)]) continue;
        RestoreActiveIndex(static_cast<std::uint8_t>(slot));
        for (const std::vector<std::uint8_t>& image : images) {
            BuildKey(image.data(), key.data());
            RemoveKey(key.data());
        }
    }
    if (!Unkeyed[kTextIndexSlot])
        for (const std::vector<std::uint8_t>& image : images)
            RemoveStoredRecordTextWords(image.data());
    RestoreActiveIndex(active);
    const std::vector<std::int32_t> blocks = CollectBlobBlocks(images);

    for (std::int32_t number : blocks) {
        TBlock* block = nullptr;
        while (!GetBlobBlock(number, 1, block)) {
        }
        FreeBlobBlock(block);
    }
    for (std::int32_t slot : Slots) {
        FreeRecordSlotWithoutBlobs(slot);
        DecTableRecordCount();
    }
    return !blocks.empty();
}

std::vector<std::int32_t> TDataCursor::CollectBlobBlocks(
    const std::vector<std::vector<std::uint8_t>>& Images) {
    std::vector<std::int32_t> blocks;
    if (Table->GetBlobFieldCount() == 0) return blocks;
    const std::int32_t blockCount = Table->GetBlobBlockCount();
    std::unordered_set<std::int32_t> seen;
    for (const std::vector<std::uint8_t>& image : Images) {
        for (std::int32_t n = 1; n <= Table->GetFieldCount(); ++n) {
            const TFieldDefinition& field = *Table->GetFieldDef(n);
            if (field.FieldType != kTypeBlob) continue;
            const std::uint8_t* at = image.data() + field.NullFlagOffset;
            if (at[0] == 0) continue;
            auto next = static_cast<std::int32_t>(GetLE32(at + 1));
            const auto blobNumber = static_cast<std::int32_t>(GetLE32(at + 5));
            while (next != 0) {
                if (next < 1 || next > blockCount || !seen.insert(next).second)
                    RaiseCursorError(VOVIDA_MEMOCORRUPT, field.Name);
                TBlock* block = nullptr;
                while (!GetBlobBlock(next, 1, block)) {
                }
                const bool ours = block->GetBlobNumber() == blobNumber;
                const std::int32_t following = block->GetNextBlock();
                ReleaseBlobBlock(block);
                if (!ours) RaiseCursorError(VOVIDA_MEMOCORRUPT, field.Name);
                blocks.push_back(next);
                next = following;
            }
        }
    }
    return blocks;
}

void TDataCursor::FinishIndexChange(std::uint8_t Slot) {
    ClearRange();
    RestoreActiveIndex(Slot);
    UpdateFiltersActive();
    RecomputeRangeAndFilters();
    SetToBegin();
}

void TDataCursor::RestoreActiveIndex(std::uint8_t Slot) {
    ActiveIndex = kUnsetActiveIndex;
    ActiveIndexDef = TIndexDefinition{};
    KeyFieldDefs.clear();
    if (Slot == kUnsetActiveIndex) return;
    // A secondary slot that is gone (deleted indexes move the later ones down).
    if (Slot >= 1 && Slot <= kMaxSecondaryIndexes && Slot > GetSecondaryIndexCount())
        Slot = kPrimaryIndexSlot;
    SetActiveIndex(Slot);
}

// ---------------------------------------------------------------------------
// Deleting indexes

void TDataCursor::DeleteIndex(std::string_view Name) {
    CheckExclusive();
    CheckWritable();
    std::int32_t slot = -1;
    for (std::int32_t s = 0; s <= GetSecondaryIndexCount(); ++s) {
        if (SameIndexName(GetIndexDef(s)->Name, Name)) {
            slot = s;
            break;
        }
    }
    if (slot < 0) RaiseCursorError(VOVIDA_INVALIDINDEXNAME, {}, Name);
    if (IsRemote()) {
        RemoteDeleteIndexes(slot, Name);
        return;
    }
    ClearRange();
    // The default primary index stays (DropIndex): deleting it changes nothing on
    // file, so nothing is written and the other users keep their caches.
    if (slot != kPrimaryIndexSlot || !HasDefaultPrimaryIndex()) {
        const bool rebuilt = slot == kPrimaryIndexSlot;
        DropIndex(slot, true, true);
        RestoreActiveIndex(kPrimaryIndexSlot);
        FlushBuffers(true, false, false, true, rebuilt);
    }
    FinishIndexChange(kPrimaryIndexSlot);
}

void TDataCursor::DeleteAllIndexes() {
    CheckExclusive();
    CheckWritable();
    if (IsRemote()) {
        RemoteDeleteIndexes(-1, {});
        return;
    }
    ClearRange();
    // A table with the default primary index alone has nothing to delete: nothing
    // is written then.
    const bool rebuilt = !HasDefaultPrimaryIndex();
    if (rebuilt || GetSecondaryIndexCount() > 0) {
        for (std::int32_t slot = GetSecondaryIndexCount(); slot >= 0; --slot)
            DropIndex(slot, true, true);
        RestoreActiveIndex(kPrimaryIndexSlot);
        FlushBuffers(true, false, false, true, rebuilt);
    }
    FinishIndexChange(kPrimaryIndexSlot);
}

void TDataCursor::DropIndex(std::int32_t Slot, bool RebuildPrimary, bool RemoveSlot) {
    // The default primary index stays: nothing would rebuild its keys.
    if (Slot == kPrimaryIndexSlot && HasDefaultPrimaryIndex()) return;
    const std::uint8_t active = ActiveIndex;
    const std::int32_t root = Table->GetIndexRootPage(Slot);
    if (root != 0) {
        RestoreActiveIndex(static_cast<std::uint8_t>(Slot));
        FreeIndexPages(root);
    }
    Table->DeleteIndexDef(Slot, RemoveSlot);
    if (Slot == kPrimaryIndexSlot && RebuildPrimary) {
        RestoreActiveIndex(kPrimaryIndexSlot);
        RebuildPrimaryIndex();
    }
    RestoreActiveIndex(active);
}

void TDataCursor::FreeIndexPages(std::int32_t PageNumber) {
    // The whole subtree is read first: a page met twice or a path too deep is a
    // damaged tree, and nothing is freed then.
    std::vector<std::int32_t> pages;
    std::unordered_set<std::int32_t> seen;
    std::vector<std::pair<std::int32_t, std::int32_t>> pending{{PageNumber, 1}};
    while (!pending.empty()) {
        const auto [number, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxDescentLevels || number < 1 || number > Table->GetIndexPageCount() ||
            !seen.insert(number).second)
            RaiseCursorError(VOVIDA_INDEXCORRUPT);
        TPinnedIndexPage page(*this);
        while (!GetIndexPage(number, page.Page)) {
        }
        if (page.Page->GetPageType() == kPageRaw) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        pages.push_back(number);
        if (page.Page->IsNode())
            for (std::int32_t n = 1; n <= page.Page->GetKeyCount(); ++n)
                pending.emplace_back(page.Page->GetEntryPointer(n), depth + 1);
    }
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        TPinnedIndexPage page(*this);
        while (!GetIndexPage(*it, page.Page)) {
        }
        FreePinnedPage(page);
    }
}

// ---------------------------------------------------------------------------
// Rebuilding

void TDataCursor::RebuildPrimaryIndex() {
    const std::uint8_t active = ActiveIndex;
    RestoreActiveIndex(kPrimaryIndexSlot);
    SetTableRecordCount(0);
    const std::unique_ptr<TRowSorter> sorter = NewIndexKeySorter();
    SetTableRecordCount(SortLiveRecordKeys(*sorter, nullptr));
    WriteSortedIndex(*sorter);
    RestoreActiveIndex(active);
}

void TDataCursor::RebuildMissingIndexFile() {
    TTableWriteLockGuard lock(*Table);
    Table->SetIndexDef(kPrimaryIndexSlot, DefaultPrimaryIndexDefinition());
    RebuildPrimaryIndex();
    Table->SetIndexDef(kTextIndexSlot, EmptyTextIndexDefinition());
    Table->GetIndexFile().HeaderChanged = true;
    FlushBuffers(true, false, false, true, true);
    lock.Release();
    Table->ClearIndexMissing();
}

// ---------------------------------------------------------------------------
// Switching

void TDataCursor::SwitchIndex(std::uint8_t Slot) {
    CheckLocal();
    if (Slot == ActiveIndex) return;
    const bool known = Slot == kNoActiveIndex || Slot == kTextIndexSlot ||
                       (Slot < kIndexSlotCount && Slot <= GetSecondaryIndexCount());
    if (!known) RaiseCursorError(VOVIDA_INVALIDINDEXNAME, {}, std::to_string(Slot));
    TCursorReadGuard read(*this);
    ClearRange();
    SetActiveIndex(Slot);
    UpdateFiltersActive();
    RecomputeRangeAndFilters();
    ResyncCurrent();
    read.End();
}

}  // namespace vovida
