// Changing a cursor's active index tree: inserting a key (with page splits up to a
// new root) and deleting one (with empty pages removed, under-full nodes merged
// with or evened out against a neighbour, and the root collapsed).
//
// Rules the changes keep:
//  - Key counts: on the way down an insert adds 1 to, and a delete takes 1 from,
//    the count of every node entry on its path.
//  - A node entry's key stays the first key of its child: a change of a page's
//    first key climbs the path while the changed entry is its page's first.
//  - A node or uncompressed leaf is full by its entry count (TPage::GetMaxEntries),
//    a compressed leaf by its packed size. A split keeps the first n - n div 2
//    entries and moves the rest into a new page to the right.
//  - Leaves are never merged: a leaf goes only when it is empty. A non-root node
//    holding fewer than max div 2 entries merges with its partner under the same
//    parent (the prior page, or the next one for a first child) when both fit in
//    one page, else the two share their entries (the partner keeps the larger
//    half). A root node left with one entry gives way to its child.
//
// The descent path (data_cursor.h) records, per level, the entry chosen on the page
// there and the page's parent; the climbs read it and restore the level after.

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"

namespace vovida {

namespace {

// Inserts entry n of From (key, pointer and count) into To after Position, which
// then names the new entry.
void CopyEntry(const TPage& From, std::int32_t n, TPage& To, std::int32_t& Position) {
    To.InsertEntry(From.GetEntryKey(n), Position);
    To.SetEntryPointer(Position, From.GetEntryPointer(n));
    To.SetEntryKeyCount(Position, From.GetEntryKeyCount(n));
}

std::int32_t TotalOf(const TPage& Page) {
    return static_cast<std::int32_t>(Page.GetTotalKeyCount());
}

}  // namespace

// ---------------------------------------------------------------------------
// The public operations

void TDataCursor::AddKey(const std::uint8_t* Key, std::int32_t RecordNumber) {
    InsertKey(Key, RecordNumber);
}

void TDataCursor::RemoveKey(const std::uint8_t* Key) {
    DeleteKey(Key);
}

void TDataCursor::ReplaceKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey,
                             std::int32_t RecordNumber) {
    TKeyBuffer newKey{};
    std::memcpy(newKey.data(), NewKey, static_cast<std::size_t>(GetKeySize()));
    DeleteKey(OldKey);
    InsertKey(newKey.data(), RecordNumber);
}

// ---------------------------------------------------------------------------
// Walking the path

void TDataCursor::StepDown(TPinnedIndexPage& Page, std::int32_t Entry) {
    const std::int32_t parent = Page.Page->ElementNumber;
    const std::int32_t child = Page.Page->GetEntryPointer(Entry);
    Page.Release();
    LevelUp();
    SetLevelPage(parent);
    PinTreePage(Page, child, false);
}

void TDataCursor::FreePinnedPage(TPinnedIndexPage& Page) {
    TPage* page = Page.Page;
    Page.Page = nullptr;
    FreeIndexPage(page);
}

void TDataCursor::UnlinkPage(const TPage& Page) {
    const std::int32_t prior = Page.GetPriorPage();
    const std::int32_t next = Page.GetNextPage();
    TPinnedIndexPage neighbour(*this);
    if (prior != 0) {
        PinTreePage(neighbour, prior, false);
        neighbour.Page->SetNextPage(next);
    }
    if (next != 0) {
        PinTreePage(neighbour, next, false);
        neighbour.Page->SetPriorPage(prior);
    }
}

void TDataCursor::PropagateFirstKey(const std::uint8_t* Key) {
    if (GetLevelEntry() != 1) return;
    const std::int32_t level = GetLevel();
    TPinnedIndexPage parent(*this);
    while (GetLevel() > 1) {
        const std::int32_t parentNumber = GetLevelPage();
        if (parentNumber == 0) break;
        LevelDown();
        PinTreePage(parent, parentNumber, GetLevel() == 1);
        const std::int32_t entry = std::max(GetLevelEntry(), 1);
        if (entry > parent.Page->GetKeyCount()) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        parent.Page->SetEntryKey(entry, Key);
        if (entry != 1) break;
    }
    Level = level;
}

// ---------------------------------------------------------------------------
// Insert

void TDataCursor::InsertKey(const std::uint8_t* Key, std::int32_t RecordNumber) {
    const std::int32_t size = GetKeySize();
    TKeyBuffer key{};
    std::memcpy(key.data(), Key, static_cast<std::size_t>(size));
    TPinnedIndexPage page(*this);

    if (GetRootPage() == 0) {
        page.Page = GetNewIndexPage();
        page.Page->SetPageType(kPageRootLeaf);
        std::int32_t position = 0;
        page.Page->InsertEntry(key.data(), position);
        page.Page->SetEntryPointer(position, RecordNumber);
        page.Page->UpdateCompression(position, true);
        SetRootPage(page.Page->ElementNumber);
        return;
    }

    ClearLevels();
    PinTreePage(page, GetRootPage(), true);
    if (page.Page->GetKeyCount() < 1) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    SetLevelPage(0);
    while (page.Page->IsNode()) {
        const std::int32_t point = SearchPageInsertPoint(*page.Page, key.data());
        SetLevelEntry(point);
        const std::int32_t entry = std::max(point, 1);
        page.Page->IncEntryKeyCount(entry);
        StepDown(page, entry);
    }
    SetLevelEntry(SearchPageInsertPoint(*page.Page, key.data()));
    InsertPageEntry(page, key.data(), RecordNumber, 1);
}

void TDataCursor::InsertKeyAlong(const std::uint8_t* Key, std::int32_t RecordNumber,
                                 const TInsertPath& Path) {
    const std::int32_t size = GetKeySize();
    if (Path.Index != ActiveIndex || Path.Root == 0 || Path.Root != GetRootPage() ||
        std::memcmp(Path.Key.data(), Key, static_cast<std::size_t>(size)) != 0) {
        InsertKey(Key, RecordNumber);
        return;
    }
    TKeyBuffer key{};
    std::memcpy(key.data(), Key, static_cast<std::size_t>(size));
    TPinnedIndexPage page(*this);
    ClearLevels();
    PinTreePage(page, Path.Root, true);
    SetLevelPage(0);
    std::int32_t level = 0;
    for (;; ++level) {
        const std::int32_t point = Path.Points[static_cast<std::size_t>(level)];
        // The tree is the one the path was taken in: each level's page is of the
        // kind the path says and holds its point.
        const bool last = level == Path.Levels - 1;
        if (last != page.Page->IsLeaf() || point < 0 || point > page.Page->GetKeyCount())
            RaiseCursorError(VOVIDA_INDEXCORRUPT);
        SetLevelEntry(point);
        if (last) break;
        const std::int32_t entry = std::max(point, 1);
        page.Page->IncEntryKeyCount(entry);
        StepDown(page, entry);
    }
    InsertPageEntry(page, key.data(), RecordNumber, 1);
}

void TDataCursor::InsertPageEntry(TPinnedIndexPage& Page, const std::uint8_t* Key,
                                  std::int32_t Pointer, std::int32_t Count) {
    TPage& page = *Page.Page;
    std::int32_t position = GetLevelEntry();
    page.InsertEntry(Key, position);
    page.SetEntryPointer(position, Pointer);
    page.SetEntryKeyCount(position, Count);
    page.UpdateCompression(position, true);
    SetLevelEntry(position);
    PropagateFirstKey(Key);
    if (!page.IsOverfull()) return;

    const std::uint8_t type = page.GetPageType();
    const bool wasRoot = type == kPageRootNode || type == kPageRootLeaf;
    TPinnedIndexPage right(*this);
    right.Page = GetNewIndexPage();
    SplitPage(page, *right.Page);

    if (wasRoot) {
        if (GetLevel() != 1) RaiseCursorError(VOVIDA_TABLEFULL);
        TPinnedIndexPage root(*this);
        root.Page = GetNewIndexPage();
        root.Page->SetPageType(kPageRootNode);
        std::int32_t at = 0;
        root.Page->InsertEntry(page.GetEntryKey(1), at);
        root.Page->SetEntryPointer(at, page.ElementNumber);
        root.Page->SetEntryKeyCount(at, TotalOf(page));
        root.Page->InsertEntry(right.Page->GetEntryKey(1), at);
        root.Page->SetEntryPointer(at, right.Page->ElementNumber);
        root.Page->SetEntryKeyCount(at, TotalOf(*right.Page));
        SetRootPage(root.Page->ElementNumber);
        SetLevelEntry(2);
        return;
    }

    const std::int32_t parentNumber = GetLevelPage();
    if (parentNumber == 0) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    TKeyBuffer rightKey{};
    std::memcpy(rightKey.data(), right.Page->GetEntryKey(1), page.GetKeySize());
    const std::int32_t rightNumber = right.Page->ElementNumber;
    const std::int32_t rightTotal = TotalOf(*right.Page);
    const std::int32_t leftTotal = TotalOf(page);
    right.Release();
    Page.Release();

    const std::int32_t level = GetLevel();
    LevelDown();
    PinTreePage(Page, parentNumber, GetLevel() == 1);
    const std::int32_t entry = std::max(GetLevelEntry(), 1);
    if (entry > Page.Page->GetKeyCount()) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    Page.Page->SetEntryKeyCount(entry, leftTotal);
    SetLevelEntry(entry);
    InsertPageEntry(Page, rightKey.data(), rightNumber, rightTotal);
    Level = level;
}

void TDataCursor::SplitPage(TPage& Page, TPage& NewPage) {
    const std::int32_t count = Page.GetKeyCount();
    const std::int32_t keep = count - count / 2;
    const std::uint8_t type = Page.IsNode() ? kPageNode : kPageLeaf;
    Page.SetPageType(type);
    NewPage.SetPageType(type);

    std::int32_t at = 0;
    for (std::int32_t n = keep + 1; n <= count; ++n) CopyEntry(Page, n, NewPage, at);
    Page.SetKeyCount(keep);

    const std::int32_t oldNext = Page.GetNextPage();
    NewPage.SetPriorPage(Page.ElementNumber);
    NewPage.SetNextPage(oldNext);
    if (oldNext != 0) {
        TPinnedIndexPage next(*this);
        PinTreePage(next, oldNext, false);
        next.Page->SetPriorPage(NewPage.ElementNumber);
    }
    Page.SetNextPage(NewPage.ElementNumber);
    Page.ComputePackedSize();
    NewPage.ComputePackedSize();

    if (type != kPageLeaf || Page.GetCompression() == icNone) return;
    // A compressed leaf is full by packed size: move entries across until both
    // halves fit the body.
    const std::int32_t body = Page.GetBodySize();
    if (Page.GetPackedSize() > body) {
        while (Page.GetPackedSize() > body && Page.GetKeyCount() > 1) {
            std::int32_t last = Page.GetKeyCount();
            std::int32_t front = 0;
            CopyEntry(Page, last, NewPage, front);
            NewPage.UpdateCompression(1, true);
            Page.UpdateCompression(last, false);
            Page.DeleteEntry(last);
        }
    } else {
        while (NewPage.GetPackedSize() > body && NewPage.GetKeyCount() > 1) {
            std::int32_t end = Page.GetKeyCount();
            CopyEntry(NewPage, 1, Page, end);
            Page.UpdateCompression(end, true);
            std::int32_t first = 1;
            NewPage.UpdateCompression(first, false);
            NewPage.DeleteEntry(first);
        }
    }
    if (Page.GetPackedSize() > body || NewPage.GetPackedSize() > body)
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
}

// ---------------------------------------------------------------------------
// Delete

void TDataCursor::DeleteKey(const std::uint8_t* Key) {
    const std::int32_t size = GetKeySize();
    // Only the key's own bytes are read; the buffer is not cleared for every key.
    TKeyBuffer key;
    std::memcpy(key.data(), Key, static_cast<std::size_t>(size));
    TPinnedIndexPage page(*this);
    if (GetRootPage() == 0) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    // One descent: the counts on the path are lowered on the way down, and raised
    // again when the leaf lacks the key, so that a missing key changes nothing.
    std::array<std::pair<std::int32_t, std::int32_t>, kMaxDescentLevels> lowered{};
    std::size_t levels = 0;
    auto missing = [&] {
        page.Release();
        for (std::size_t n = 0; n < levels; ++n) {
            PinTreePage(page, lowered[n].first, n == 0);
            page.Page->IncEntryKeyCount(lowered[n].second);
        }
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    };
    ClearLevels();
    PinTreePage(page, GetRootPage(), true);
    SetLevelPage(0);
    while (page.Page->IsNode()) {
        if (levels == lowered.size()) missing();
        const std::int32_t entry = SearchPageDeletePoint(*page.Page, key.data());
        SetLevelEntry(entry);
        page.Page->DecEntryKeyCount(entry);
        lowered[levels++] = {page.Page->ElementNumber, entry};
        try {
            StepDown(page, entry);
        } catch (const EVOVIDAEngineError&) {
            missing();  // a child out of the file or of the wrong type
        }
    }
    const std::int32_t entry = SearchPageDeletePoint(*page.Page, key.data());
    if (entry < 1 || entry > page.Page->GetKeyCount() ||
        CompareKeys(page.Page->GetEntryKey(entry), key.data(), size) != 0)
        missing();
    SetLevelEntry(entry);
    DeletePageEntry(page);
}

void TDataCursor::DeletePageEntry(TPinnedIndexPage& Page) {
    TPage& page = *Page.Page;
    std::int32_t position = GetLevelEntry();
    if (position < 1 || position > page.GetKeyCount()) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    const bool wasFirst = position == 1;
    page.UpdateCompression(position, false);
    page.DeleteEntry(position);
    SetLevelEntry(position);
    const std::int32_t count = page.GetKeyCount();
    if (count > 0 && wasFirst) {
        TKeyBuffer first{};
        std::memcpy(first.data(), page.GetEntryKey(position), page.GetKeySize());
        PropagateFirstKey(first.data());
    }

    if (count == 0) {
        RemoveEmptyPage(Page);
        return;
    }
    if (page.IsLeaf()) return;  // leaves are never merged
    const std::int32_t half = page.GetMaxEntries() / 2;
    if (count >= half) return;
    if (page.GetPageType() != kPageRootNode) {
        HandleNodeUnderflow(Page);
        return;
    }
    if (count != 1) return;
    // A root node with a single entry gives way to its child.
    const std::int32_t child = page.GetEntryPointer(1);
    FreePinnedPage(Page);
    PinTreePage(Page, child, false);
    Page.Page->SetPageType(Page.Page->IsLeaf() ? kPageRootLeaf : kPageRootNode);
    Page.Page->SetPriorPage(0);
    Page.Page->SetNextPage(0);
    SetRootPage(child);
}

void TDataCursor::RemoveEmptyPage(TPinnedIndexPage& Page) {
    const std::uint8_t type = Page.Page->GetPageType();
    if (type == kPageRootLeaf || type == kPageRootNode) {
        FreePinnedPage(Page);
        SetRootPage(0);
        return;
    }
    const std::int32_t pageNumber = Page.Page->ElementNumber;
    const std::int32_t parentNumber = GetLevelPage();
    if (parentNumber == 0) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    UnlinkPage(*Page.Page);
    Page.Page->SetPriorPage(0);
    Page.Page->SetNextPage(0);
    FreePinnedPage(Page);

    const std::int32_t level = GetLevel();
    LevelDown();
    PinTreePage(Page, parentNumber, GetLevel() == 1);
    const std::int32_t entry = std::max(GetLevelEntry(), 1);
    if (entry > Page.Page->GetKeyCount() || Page.Page->GetEntryPointer(entry) != pageNumber)
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    SetLevelEntry(entry);
    DeletePageEntry(Page);
    Level = level;
}

void TDataCursor::HandleNodeUnderflow(TPinnedIndexPage& Page) {
    TPage& node = *Page.Page;
    const std::int32_t nodeNumber = node.ElementNumber;
    const std::int32_t parentNumber = GetLevelPage();
    if (parentNumber == 0) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    const std::int32_t level = GetLevel();
    LevelDown();
    TPinnedIndexPage parent(*this);
    PinTreePage(parent, parentNumber, GetLevel() == 1);
    const std::int32_t q = std::max(GetLevelEntry(), 1);
    const std::int32_t c = parent.Page->GetKeyCount();
    if (q > c || parent.Page->GetEntryPointer(q) != nodeNumber)
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    if (c == 1) {
        // No partner under the same parent: the node stays as it is.
        Level = level;
        return;
    }

    const bool withPrior = q > 1;
    const std::int32_t partnerEntry = withPrior ? q - 1 : q + 1;
    const std::int32_t partnerNumber = withPrior ? node.GetPriorPage() : node.GetNextPage();
    if (partnerNumber == 0 || parent.Page->GetEntryPointer(partnerEntry) != partnerNumber)
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    TPinnedIndexPage partner(*this);
    PinTreePage(partner, partnerNumber, false);
    if (!partner.Page->IsNode()) RaiseCursorError(VOVIDA_INDEXCORRUPT);

    if (node.GetKeyCount() + partner.Page->GetKeyCount() < node.GetMaxEntries()) {
        TKeyBuffer nodeFirst{};
        std::memcpy(nodeFirst.data(), node.GetEntryKey(1), node.GetKeySize());
        if (withPrior) {
            MergeIntoPrior(node, *partner.Page);
        } else {
            MergeIntoNext(node, *partner.Page);
            parent.Page->SetEntryKey(partnerEntry, nodeFirst.data());
        }
        parent.Page->SetEntryKeyCount(partnerEntry, TotalOf(*partner.Page));
        partner.Release();
        UnlinkPage(node);
        node.SetPriorPage(0);
        node.SetNextPage(0);
        FreePinnedPage(Page);
        SetLevelEntry(q);
        DeletePageEntry(parent);
    } else {
        TPage& left = withPrior ? *partner.Page : node;
        TPage& right = withPrior ? node : *partner.Page;
        const std::int32_t rightEntry = withPrior ? q : q + 1;
        if (withPrior)
            RedistributeWithPrior(node, *partner.Page);
        else
            RedistributeWithNext(node, *partner.Page);
        parent.Page->SetEntryKey(rightEntry, right.GetEntryKey(1));
        parent.Page->SetEntryKeyCount(rightEntry - 1, TotalOf(left));
        parent.Page->SetEntryKeyCount(rightEntry, TotalOf(right));
    }
    Level = level;
}

void TDataCursor::MergeIntoPrior(TPage& Node, TPage& Prior) {
    std::int32_t at = Prior.GetKeyCount();
    for (std::int32_t n = 1; n <= Node.GetKeyCount(); ++n) CopyEntry(Node, n, Prior, at);
    Node.SetKeyCount(0);
}

void TDataCursor::MergeIntoNext(TPage& Node, TPage& Next) {
    std::int32_t at = 0;
    for (std::int32_t n = 1; n <= Node.GetKeyCount(); ++n) CopyEntry(Node, n, Next, at);
    Node.SetKeyCount(0);
}

void TDataCursor::RedistributeWithPrior(TPage& Node, TPage& Prior) {
    // The prior page keeps the first ceil(total / 2) entries.
    const std::int32_t keep = (Node.GetKeyCount() + Prior.GetKeyCount() + 1) / 2;
    for (std::int32_t n = Prior.GetKeyCount(); n > keep; --n) {
        std::int32_t front = 0;
        CopyEntry(Prior, n, Node, front);
    }
    if (Prior.GetKeyCount() > keep) Prior.SetKeyCount(keep);
}

void TDataCursor::RedistributeWithNext(TPage& Node, TPage& Next) {
    // The next page keeps the last ceil(total / 2) entries.
    const std::int32_t keep = (Node.GetKeyCount() + Next.GetKeyCount() + 1) / 2;
    const std::int32_t moved = Next.GetKeyCount() - keep;
    std::int32_t at = Node.GetKeyCount();
    for (std::int32_t n = 1; n <= moved; ++n) CopyEntry(Next, n, Node, at);
    for (std::int32_t n = 0; n < moved; ++n) {
        std::int32_t first = 1;
        Next.DeleteEntry(first);
    }
}

}  // namespace vovida
