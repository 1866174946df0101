// Searching a cursor's active index tree: the page searches every descent uses, key
// lookups, the range bounds as logical positions, the verification of a tree and
// the scans of leaf entries.
//
// Tree shape (pages and their entries: index_page.h): the root is a root leaf (the
// whole tree is one page) or a root node; below a node are nodes or leaves, every
// leaf at the same depth. A node entry's key is the first key of its child's
// subtree and its count the number of leaf entries below it (kept unless the
// index has no key counts). Pages of one level are linked through their prior and
// next page numbers in key order. The logical position of a key, its rank in the
// index from 1, is the sum over the descent of the keys before the chosen entry.

#include <algorithm>
#include <cstring>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"

namespace vovida {

// ---------------------------------------------------------------------------
// Page searches

TDataCursor::TPageProbe TDataCursor::ProbePage(const TPage& Page, const std::uint8_t* Key) const {
    const std::int32_t count = Page.GetKeyCount();
    // A page without entries gives the search no place to return, and the callers use the result
    // to read an entry, so an empty page ends the search with an error.
    if (count < 1) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    const std::int32_t size = GetKeySize();
    std::int32_t lo = 1;
    std::int32_t hi = count;
    // Binary search over strictly ascending keys: entries before lo are below Key and entries
    // after hi are above it. With keys 10, 20, 30, 40 and Key 25, probe 2 (20) moves lo to 3,
    // probe 3 (30) moves hi to 2, and the loop ends.
    while (hi >= lo) {
        const std::int32_t probe = (lo + hi) / 2;
        const int result = CompareKeys(Page.GetEntryKey(probe), Key, size);
        // Entries are numbered from 1, so an Equal of 0 can stand for a miss.
        if (result == 0) return {probe, probe - 1};
        if (result < 0)
            lo = probe + 1;
        else
            hi = probe - 1;
    }
    // On a miss hi equals the number of entries below Key: 0 when Key comes before the first
    // entry, count when it comes after the last. In the example above the result is {0, 2}.
    return {0, hi};
}

// The result is clamped to an existing entry, so on a leaf whose keys are all below Key it names
// the last entry, which is not at or after Key. Callers have to compare the entry's key again, as
// FindRangeBound does.
std::int32_t TDataCursor::SearchPageAtOrAfter(const TPage& Page, const std::uint8_t* Key) const {
    const TPageProbe probe = ProbePage(Page, Key);
    if (probe.Equal) return probe.Equal;
    // With leaf keys 10, 20, 30, Key 25 gives Below 2 and entry 3; Key 35 gives Below 3, and 4 is
    // cut back to entry 3.
    if (Page.IsLeaf()) return std::min(probe.Below + 1, Page.GetKeyCount());
    // In a node the child to enter is the last one whose first key is not above Key. Going to
    // Below + 1 would pass over keys in the chosen child that may still follow Key. A Key before
    // the first entry goes to the first child.
    return std::max(probe.Below, 1);
}

// Nodes and leaves need no distinction here: the last entry not above Key is both the child to
// enter and the leaf entry wanted. When all keys are above Key the result is entry 1, which then
// lies after Key.
std::int32_t TDataCursor::SearchPageAtOrBefore(const TPage& Page, const std::uint8_t* Key) const {
    const TPageProbe probe = ProbePage(Page, Key);
    return probe.Equal ? probe.Equal : std::max(probe.Below, 1);
}

std::int32_t TDataCursor::SearchPageAtOrAfterCounted(const TPage& Page, const std::uint8_t* Key,
                                                     std::int32_t& Position) const {
    const std::int32_t entry = SearchPageAtOrAfter(Page, Key);
    // Position gathers the rank during a descent and has to start at 1. With node counts 5, 4, 6
    // and entry 3 chosen, 5 + 4 = 9 is added; entry 2 of the leaf below adds 1, so the rank is 1 +
    // 9 + 1 = 11.
    Position += static_cast<std::int32_t>(Page.GetKeysBefore(entry));
    return entry;
}

std::int32_t TDataCursor::SearchPageAtOrBeforeCounted(const TPage& Page, const std::uint8_t* Key,
                                                      std::int32_t& Position) const {
    const std::int32_t entry = SearchPageAtOrBefore(Page, Key);
    Position += static_cast<std::int32_t>(Page.GetKeysBefore(entry));
    return entry;
}

// Returns the entry after which Key belongs, 0 meaning before the first. The 0 is kept for the
// leaf insert, while descents raise it to 1 to pick a child. An equal key returns its own entry,
// which lets ProbeInsertPath recognise a duplicate.
std::int32_t TDataCursor::SearchPageInsertPoint(const TPage& Page, const std::uint8_t* Key) const {
    // Keys that arrive in order (rows appended in key order, a result filled in its
    // index's order) go after the page's last entry: one comparison tells, and gives
    // the place the search below would.
    const std::int32_t count = Page.GetKeyCount();
    // The count test keeps an empty page from being read at entry 0 and leaves the error to
    // ProbePage.
    if (count >= 1 && CompareKeys(Page.GetEntryKey(count), Key, GetKeySize()) < 0) return count;
    const TPageProbe probe = ProbePage(Page, Key);
    return probe.Equal ? probe.Equal : probe.Below;
}

// On a leaf the entry returned may hold another key when Key is absent, so DeleteKey compares the
// keys before it removes anything.
std::int32_t TDataCursor::SearchPageDeletePoint(const TPage& Page, const std::uint8_t* Key) const {
    return SearchPageAtOrBefore(Page, Key);
}

std::int32_t TDataCursor::SearchPageNearest(const TPage& Page, const std::uint8_t* Key, bool After,
                                            std::int32_t& Position, bool& Found) const {
    const TPageProbe probe = ProbePage(Page, Key);
    // Found is set afresh on each page, and a node entry can equal Key too, so a descent has to go
    // by the value the leaf gave.
    Found = probe.Equal != 0;
    std::int32_t entry = probe.Equal;
    // After matters on leaves alone; in a node the child to enter is the same for both directions.
    // Both choices are clamped, so an entry on the other side of Key can come back with Found
    // false.
    if (!Found)
        entry = Page.IsLeaf() && After ? std::min(probe.Below + 1, Page.GetKeyCount())
                                       : std::max(probe.Below, 1);
    Position += static_cast<std::int32_t>(Page.GetKeysBefore(entry));
    return entry;
}

std::int32_t TDataCursor::SearchPageExact(const TPage& Page, const std::uint8_t* Key,
                                          bool& Found) const {
    const TPageProbe probe = ProbePage(Page, Key);
    // An equal key in a node just shows the way to the child, so it does not count as found.
    Found = probe.Equal != 0 && Page.IsLeaf();
    return probe.Equal ? probe.Equal : std::max(probe.Below, 1);
}

std::int32_t TDataCursor::SearchPageFirst(const TPage& Page, std::int32_t& Position) const {
    if (Page.GetKeyCount() < 1) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    // Set rather than added to: first entries have no keys before them on any level, so the rank
    // is 1 however deep the tree is.
    Position = 1;
    return 1;
}

std::int32_t TDataCursor::SearchPageLast(const TPage& Page, std::int32_t& Position) const {
    const std::int32_t count = Page.GetKeyCount();
    if (count < 1) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    // Each level adds the keys before its last entry. From Position 1, node counts 5, 4, 6 add 9
    // and a last leaf of 6 entries adds 5, giving 15, the number of keys.
    Position += static_cast<std::int32_t>(Page.GetKeysBefore(count));
    return count;
}

std::int32_t TDataCursor::SearchPageByPosition(const TPage& Page, std::int32_t Wanted,
                                               std::int32_t& Position, bool& Found) {
    const std::int32_t count = Page.GetKeyCount();
    if (count < 1) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    // Wanted is a copy, so the cut to the range end is repeated on each level of a descent, but
    // Eof is set just once, at the leaf. A RangeEnd of 0 sets no limit here.
    if (RangeEnd >= 1 && Wanted > RangeEnd) {
        Wanted = RangeEnd;
        if (Page.IsLeaf()) Eof = true;
    }
    // The entry whose subtree holds Wanted: the last whose first key is not after it.
    std::int32_t entry = 1;
    // Entry holds the ranks Position to Position + its count - 1. For Wanted 8 with counts 5, 4,
    // 6, Position goes from 1 to 6 and stops at entry 2, since 6 + 4 is above 8; in the leaf each
    // entry counts 1, so entry 3 is reached at Position 8. The last entry takes any rank beyond
    // the end.
    while (entry < count && Position + Page.GetEntryKeyCount(entry) <= Wanted) {
        Position += Page.GetEntryKeyCount(entry);
        ++entry;
    }
    // False for a rank outside the tree, where the loop stops at the first or last entry with
    // Position different from Wanted.
    Found = Page.IsLeaf() && Position == Wanted;
    return entry;
}

// ---------------------------------------------------------------------------
// Pinning tree pages

void TDataCursor::PinTreePage(TPinnedIndexPage& Page, std::int32_t Number, bool Root) {
    // Number is passed by value, so it stays valid although the page it was read from may be the
    // one released here.
    Page.Release();
    if (Number < 1 || Number > Table->GetIndexPageCount()) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    // Tries again in place instead of reporting failure as PinChildPage does: inserts and deletes
    // have already changed counts on the path above, and a descent started over would change them
    // twice.
    while (!GetIndexPage(Number, Page.Page)) {
    }
    const std::uint8_t type = Page.Page->GetPageType();
    // A root type below the root, or a plain type at the root, means a wrong page number or a
    // damaged page.
    const bool fits = Root ? type == kPageRootNode || type == kPageRootLeaf
                           : type == kPageNode || type == kPageLeaf;
    if (!fits) {
        // The holder is emptied before the error because DeleteKey catches it and pins the path's
        // pages again with the same holder.
        Page.Release();
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    }
}

// The step down for lookups, which change nothing: false means the child could not be had now, and
// the caller begins again at the root.
bool TDataCursor::PinChildPage(TPinnedIndexPage& Page, std::int32_t Entry, std::int32_t& Depth) {
    // The child number has to be read before the release, after which the page may no longer be
    // used.
    const std::int32_t child = Page.Page->GetEntryPointer(Entry);
    Page.Release();
    // Depth starts at 1 for the root. The limit ends a descent through nodes that point back to
    // one another, and it bounds the number of levels a path records.
    if (++Depth > kMaxDescentLevels) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    if (child < 1 || child > Table->GetIndexPageCount()) RaiseCursorError(VOVIDA_INDEXCORRUPT);
    if (!GetIndexPage(child, Page.Page)) return false;
    const std::uint8_t type = Page.Page->GetPageType();
    if (type != kPageNode && type != kPageLeaf) {
        Page.Release();
        RaiseCursorError(VOVIDA_INDEXCORRUPT);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Lookups

bool TDataCursor::KeyExists(const std::uint8_t* Key) {
    // The record number is needed for the call and then dropped; node keys are not checked against
    // their children here.
    std::int32_t record = 0;
    return FindLeafEntry(Key, false, record);
}

// Returns true when Key is already in the index. Otherwise Path holds the insert point of each
// level, so that InsertKeyAlong can insert without searching the pages again.
bool TDataCursor::ProbeInsertPath(const std::uint8_t* Key, TInsertPath& Path) {
    // Until a leaf has shown that Key is absent, the path names no index. InsertKeyAlong on an
    // active index then turns to a full InsertKey.
    Path.Index = kNoActiveIndex;
    const std::int32_t size = GetKeySize();
    TPinnedIndexPage page(*this);
    for (;;) {
        const TRootPageResult root = GetActiveRootPage(page.Page);
        if (root == rpEmpty) return false;
        if (root == rpRetry) continue;
        // Reset for each attempt, so that points of an abandoned descent are overwritten from the
        // root down.
        std::int32_t depth = 1;
        std::int32_t levels = 0;
        for (;;) {
            // The insert point leads to the child the exact search would take: the
            // equal entry, else the last one below Key (the first when none is).
            const std::int32_t point = SearchPageInsertPoint(*page.Page, Key);
            Path.Points[static_cast<std::size_t>(levels++)] = point;
            if (page.Page->IsLeaf()) {
                // Point 0 means that Key comes before the first entry, so there is no entry to
                // compare.
                if (point >= 1 && CompareKeys(page.Page->GetEntryKey(point), Key, size) == 0)
                    return true;
                // Index, root and key are stored with the points because InsertKeyAlong compares
                // all three before it trusts the path.
                Path.Index = ActiveIndex;
                Path.Root = GetRootPage();
                Path.Levels = levels;
                std::memcpy(Path.Key.data(), Key, static_cast<std::size_t>(size));
                return false;
            }
            if (!PinChildPage(page, std::max(point, 1), depth)) break;  // start over
        }
    }
}

// Stricter than KeyExists: the entry must carry this record number, and each node key on the way
// must equal the first key of its child.
bool TDataCursor::FindIndexEntry(const std::uint8_t* Key, std::int32_t RecordNumber) {
    std::int32_t record = 0;
    return FindLeafEntry(Key, true, record) && record == RecordNumber;
}

bool TDataCursor::FindLeafEntry(const std::uint8_t* Key, bool CheckNodeKeys,
                                std::int32_t& RecordNumber) {
    const std::int32_t size = GetKeySize();
    TPinnedIndexPage page(*this);
    TKeyBuffer entryKey{};
    for (;;) {
        const TRootPageResult root = GetActiveRootPage(page.Page);
        if (root == rpEmpty) return false;
        if (root == rpRetry) continue;
        std::int32_t depth = 1;
        for (;;) {
            bool found = false;
            const std::int32_t entry = SearchPageExact(*page.Page, Key, found);
            if (page.Page->IsLeaf()) {
                // RecordNumber is written for a found key alone; otherwise the caller's value
                // stays.
                if (found) RecordNumber = page.Page->GetEntryPointer(entry);
                return found;
            }
            // Copied because PinChildPage releases the page the key lies in.
            if (CheckNodeKeys) std::copy_n(page.Page->GetEntryKey(entry), size, entryKey.begin());
            if (!PinChildPage(page, entry, depth)) break;  // start over
            // A child that doesn't begin with its node entry's key breaks the tree's order, so the
            // entry counts as not found even if Key stands further down.
            if (CheckNodeKeys && CompareKeys(page.Page->GetEntryKey(1), entryKey.data(), size) != 0)
                return false;
        }
    }
}

void TDataCursor::RaiseDuplicateKey() const {
    RaiseCursorError(VOVIDA_KEYVIOL, {},
                     ActiveIndexDef.Name.empty() ? std::string("Primary") : ActiveIndexDef.Name);
}

bool TDataCursor::IsIndexUnique(std::int32_t Slot) const {
    // A slot without a definition counts as not unique.
    const TIndexDefinition* definition = GetIndexDef(Slot);
    return definition && definition->Unique;
}

// ---------------------------------------------------------------------------
// Verification

bool TDataCursor::VerifyIndexTree(std::int32_t PageNumber, const std::uint8_t* FirstKey,
                                  std::int64_t ExpectedCount) {
    // One TTreeCheck serves the whole recursion, so the depth of the first leaf met is there to
    // compare with all later ones.
    TTreeCheck check;
    check.PhysicalRecords = Table->GetPhysicalRecordCount();
    check.Counted = !ActiveIndexDef.NoKeyCounts;
    try {
        // The root has no upper bound, and a FirstKey of nullptr or a negative ExpectedCount
        // leaves that test out.
        return VerifySubtree(PageNumber, FirstKey, nullptr, ExpectedCount, 1, check);
    } catch (const EVOVIDAEngineError&) {
        return false;  // a page that can't be read is not a sound tree
    }
}

bool TDataCursor::VerifyIndexKeys(std::int32_t PageNumber, std::int64_t ExpectedCount,
                                  TKeyMatch& Match) {
    TTreeCheck check;
    check.PhysicalRecords = Table->GetPhysicalRecordCount();
    check.Counted = !ActiveIndexDef.NoKeyCounts;
    check.Match = &Match;
    // One flag per slot: slots 101 to 200 give 100 flags. The max comes before the cast because a
    // negative size would turn into a huge unsigned one.
    Match.Found.assign(static_cast<std::size_t>(std::max(Match.LastSlot - Match.FirstSlot + 1, 0)),
                       false);
    Match.Matched = 0;
    try {
        // The result speaks for the tree's structure alone; how many expected keys were met has to
        // be read from Match.Matched.
        return VerifySubtree(PageNumber, nullptr, nullptr, ExpectedCount, 1, check);
    } catch (const EVOVIDAEngineError&) {
        return false;
    }
}

void TDataCursor::MatchLeafEntries(const TPage& Leaf, TKeyMatch& Match) const {
    const std::int32_t count = Leaf.GetKeyCount();
    const std::int32_t size = GetKeySize();
    for (std::int32_t n = 1; n <= count; ++n) {
        const std::int32_t record = Leaf.GetEntryPointer(n);
        if (record < Match.FirstSlot || record > Match.LastSlot) continue;
        // Expected is indexed by the record number itself, while Found and Keys are indexed from
        // FirstSlot.
        if (!(*Match.Expected)[static_cast<std::size_t>(record)]) continue;
        const auto at = static_cast<std::size_t>(record - Match.FirstSlot);
        // A record already matched is passed over, so a second entry for it can't raise Matched
        // again.
        if (Match.Found[at]) continue;
        const std::uint8_t* key = Match.Keys + at * static_cast<std::size_t>(Match.KeySize);
        if (CompareKeys(Leaf.GetEntryKey(n), key, size) != 0) continue;
        Match.Found[at] = true;
        ++Match.Matched;
    }
}

// Checks that the subtree's keys lie from FirstKey up to, but not including, UpperKey, then does
// the same for each child with narrower bounds. The first failed test ends the whole walk with
// false.
bool TDataCursor::VerifySubtree(std::int32_t PageNumber, const std::uint8_t* FirstKey,
                                const std::uint8_t* UpperKey, std::int64_t ExpectedCount,
                                std::int32_t Depth, TTreeCheck& Check) {
    if (Depth > kMaxDescentLevels) return false;
    if (PageNumber < 1 || PageNumber > Table->GetIndexPageCount()) return false;
    TPinnedIndexPage page(*this);
    // A page that can't be had at once fails the check; there is no retry here.
    if (!GetIndexPage(PageNumber, page.Page)) return false;
    const TPage& p = *page.Page;
    const std::uint8_t type = p.GetPageType();
    const bool root = Depth == 1;
    if (root ? type != kPageRootNode && type != kPageRootLeaf
             : type != kPageNode && type != kPageLeaf)
        return false;
    const std::int32_t count = p.GetKeyCount();
    if (count < 1 || p.IsOverfull()) return false;
    const std::int32_t size = GetKeySize();
    if (FirstKey && CompareKeys(p.GetEntryKey(1), FirstKey, size) != 0) return false;
    for (std::int32_t n = 1; n <= count; ++n) {
        // Equal neighbours fail as well, since keys within a page must strictly ascend.
        if (n > 1 && CompareKeys(p.GetEntryKey(n - 1), p.GetEntryKey(n), size) >= 0) return false;
        if (UpperKey && CompareKeys(p.GetEntryKey(n), UpperKey, size) >= 0) return false;
    }

    std::int64_t total = 0;
    if (p.IsLeaf()) {
        // A LeafDepth of 0 means that no leaf has been met yet: the first one sets the depth and
        // the others must share it.
        if (Check.LeafDepth == 0) Check.LeafDepth = Depth;
        if (Check.LeafDepth != Depth) return false;
        for (std::int32_t n = 1; n <= count; ++n) {
            const std::int32_t record = p.GetEntryPointer(n);
            if (record < 1 || record > Check.PhysicalRecords) return false;
        }
        if (Check.Match) MatchLeafEntries(p, *Check.Match);
        total = count;
    } else {
        // Copies of the entries: the page goes back before the children are read.
        std::vector<std::uint8_t> keys(static_cast<std::size_t>(count) *
                                       static_cast<std::size_t>(size));
        std::vector<std::int32_t> children(static_cast<std::size_t>(count));
        std::vector<std::int32_t> counts(static_cast<std::size_t>(count));
        for (std::int32_t n = 1; n <= count; ++n) {
            std::copy_n(p.GetEntryKey(n), size, keys.begin() + (n - 1) * size);
            children[static_cast<std::size_t>(n - 1)] = p.GetEntryPointer(n);
            counts[static_cast<std::size_t>(n - 1)] = p.GetEntryKeyCount(n);
        }
        page.Release();
        for (std::int32_t n = 1; n <= count; ++n) {
            const std::uint8_t* key = keys.data() + (n - 1) * size;
            // The next entry's key limits this child, and the last child inherits the node's own
            // limit. With node keys 10 and 20, the first child may hold 10 to below 20.
            const std::uint8_t* upper = n < count ? key + size : UpperKey;
            const std::int32_t expected = counts[static_cast<std::size_t>(n - 1)];
            // Without key counts the stored values mean nothing, so -1 switches the child's count
            // test off.
            if (!VerifySubtree(children[static_cast<std::size_t>(n - 1)], key, upper,
                               Check.Counted ? expected : -1, Depth + 1, Check))
                return false;
            total += expected;
        }
    }
    // For a node, total is the sum of its entries' counts, each already confirmed by its child.
    return !Check.Counted || ExpectedCount < 0 || total == ExpectedCount;
}

// ---------------------------------------------------------------------------
// Range bounds

void TDataCursor::ClearRange() {
    RangeStartKey.fill(0);
    RangeEndKey.fill(0);
    RangeStart = 1;
    // Positions 1 to the record count stand for the whole table; without a table the end is 0.
    RangeEnd = Table ? Table->GetRecordCount() : 0;
    RangeActive = false;
}

void TDataCursor::SetRangeKeys(const std::uint8_t* StartKey, const std::uint8_t* EndKey) {
    const auto size = static_cast<std::size_t>(GetKeySize());
    // Just the active index's key size is copied, so the range keys belong to the index active at
    // this call.
    std::copy_n(StartKey, size, RangeStartKey.begin());
    std::copy_n(EndKey, size, RangeEndKey.begin());
    RangeActive = true;
}

void TDataCursor::ComputeRangeBounds() {
    if (ActiveIndex == kNoActiveIndex || !RangeActive || FiltersActive) {
        RangeStart = 1;
        RangeEnd = Table->GetRecordCount();
        return;
    }
    // Reversed keys can't enclose anything; 0 to 0 marks the empty range without a search.
    if (CompareKeys(RangeStartKey.data(), RangeEndKey.data(), GetKeySize()) > 0) {
        RangeStart = 0;
        RangeEnd = 0;
        return;
    }
    for (;;) {
        std::int32_t first = 0;
        // -1 means that the first descent did not settle the end; 0 is a real result, namely that
        // no key lies at or below the end key.
        std::int32_t last = -1;
        // A short range ends on the leaf it starts on: one descent finds both bounds.
        if (!FindRangeBound(RangeStartKey.data(), true, first, RangeEndKey.data(), &last)) continue;
        // A failed second search repeats the first as well, so both bounds come from the same
        // pass.
        if (last < 0 && !FindRangeBound(RangeEndKey.data(), false, last)) continue;
        // A range that falls into a gap ends before it starts: with keys 10, 20, 30 and a range of
        // 12 to 15, first is 2 and last is 1.
        RangeStart = first;
        RangeEnd = last;
        return;
    }
}

// Returns false when the caller has to start over. True with Bound 0 means that no key lies on the
// wanted side of Key.
bool TDataCursor::FindRangeBound(const std::uint8_t* Key, bool Start, std::int32_t& Bound,
                                 const std::uint8_t* EndKey, std::int32_t* EndBound) {
    Bound = 0;
    const std::int32_t size = GetKeySize();
    TPinnedIndexPage page(*this);
    const TRootPageResult root = GetActiveRootPage(page.Page);
    if (root == rpEmpty) return true;
    if (root == rpRetry) return false;
    std::int32_t position = 1;
    std::int32_t depth = 1;
    for (;;) {
        const std::int32_t entry = Start ? SearchPageAtOrAfterCounted(*page.Page, Key, position)
                                         : SearchPageAtOrBeforeCounted(*page.Page, Key, position);
        if (!page.Page->IsLeaf()) {
            if (!PinChildPage(page, entry, depth)) return false;
            continue;
        }
        // The page searches clamp to an existing entry, so the one chosen may lie on the wrong
        // side of Key and has to be compared.
        const int result = CompareKeys(page.Page->GetEntryKey(entry), Key, size);
        if (Start ? result >= 0 : result <= 0) {
            Bound = position;
            if (Start && EndKey && EndBound) {
                // The entries before this one lie below Key, so below EndKey too: the
                // last entry not above EndKey is at entry - 1 or later.
                // A key equal to EndKey is left to the end bound's own search.
                const TPageProbe probe = ProbePage(*page.Page, EndKey);
                const std::int32_t last = probe.Below;
                // If last is the leaf's final entry, the next leaf may hold more keys up to
                // EndKey, so the end is left open. Otherwise it follows by distance: entry 3 at
                // position 21 and last 7 give 21 + 4 = 25.
                if (probe.Equal == 0 && last >= entry - 1 && last < page.Page->GetKeyCount())
                    *EndBound = position + (last - entry);
            }
            return true;
        }
        // The whole leaf lies on the wrong side of Key: the neighbouring leaf's
        // nearest entry is the bound, when it lies on the right side.
        const std::int32_t neighbour = Start ? page.Page->GetNextPage() : page.Page->GetPriorPage();
        // No neighbour means that Key lies beyond that end of the index, and Bound stays 0.
        if (neighbour == 0) return true;
        if (neighbour > Table->GetIndexPageCount()) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        page.Release();
        if (!GetIndexPage(neighbour, page.Page)) return false;
        const std::int32_t count = page.Page->GetKeyCount();
        if (!page.Page->IsLeaf() || count < 1) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        const std::uint8_t* nearest = page.Page->GetEntryKey(Start ? 1 : count);
        const int side = CompareKeys(nearest, Key, size);
        // The entry was the last of its leaf for a start bound, or the first for an end bound, so
        // the neighbour's nearest entry is one rank away. With leaves 10, 20 and 30, 40, Key 25
        // stops at 20 with position 2, and 30 gives the start bound 3.
        if (Start ? side >= 0 : side <= 0) Bound = Start ? position + 1 : position - 1;
        return true;
    }
}

// ---------------------------------------------------------------------------
// Scans and accessors

bool TDataCursor::ScanKeysToBitmap(const TPage& Leaf, std::int32_t Entry, TRecordsBitmap& Bitmap,
                                   const std::uint8_t* EndKey, bool EndExclusive) {
    // The comparison result at which the scan ends: 0 stops at a key equal to EndKey, 1 lets equal
    // keys in and stops at the first greater one.
    const int stop = EndExclusive ? 0 : 1;
    const std::int32_t size = GetKeySize();
    const TPage* page = &Leaf;
    TPinnedIndexPage next(*this);
    // Leaves crossed: a sound chain has fewer than the file has pages, so more mean
    // a chain that loops.
    std::int32_t crossed = 0;
    for (;;) {
        const std::int32_t count = page->GetKeyCount();
        for (; Entry <= count; ++Entry) {
            if (CompareKeys(page->GetEntryKey(Entry), EndKey, size) >= stop) return true;
            Bitmap.SetBit(page->GetEntryPointer(Entry));
        }
        const std::int32_t following = page->GetNextPage();
        if (following == 0) return true;
        if (following > Table->GetIndexPageCount() || ++crossed > Table->GetIndexPageCount())
            RaiseCursorError(VOVIDA_INDEXCORRUPT);
        next.Release();
        // Bits set so far stay in Bitmap when the scan breaks off here.
        if (!GetIndexPage(following, next.Page)) return false;
        if (!next.Page->IsLeaf() || next.Page->GetKeyCount() < 1)
            RaiseCursorError(VOVIDA_INDEXCORRUPT);
        // From here on page refers to the leaf held by next; the caller's Leaf is not released by
        // this method.
        page = next.Page;
        Entry = 1;
    }
}

std::int32_t TDataCursor::CountConsecutiveRecords(const TPage& Leaf, std::int32_t Limit,
                                                  std::int32_t Entry, bool Forward) const {
    const std::int32_t entries = Leaf.GetKeyCount();
    std::int32_t count = 1;
    // An entry outside the leaf still counts as a run of one, and so does any Limit below 2.
    if (Entry < 1 || Entry > entries) return count;
    const std::int32_t step = Forward ? 1 : -1;
    std::int32_t previous = Leaf.GetEntryPointer(Entry);
    for (std::int32_t n = Entry + step; count < Limit && n >= 1 && n <= entries; n += step) {
        const std::int32_t record = Leaf.GetEntryPointer(n);
        // The run goes on while record numbers move in step with the direction. Records 7, 8, 9,
        // 12 read forward from the first give 3; read backward from 9 they also give 3.
        if (record != previous + step) break;
        ++count;
        previous = record;
    }
    return count;
}

void TDataCursor::GetCurrentKey(std::uint8_t* Key) const {
    const auto size = static_cast<std::size_t>(GetKeySize());
    // A remote cursor takes the key from its own CurrentKey and does not look at a page.
    if (IsRemote()) {
        std::copy_n(CurrentKey.begin(), size, Key);
        return;
    }
    // The key size test keeps a work page with another key layout from being read with this
    // index's size.
    if (ActiveIndex != kNoActiveIndex && WorkPage && EntryNumber >= 1 &&
        EntryNumber <= WorkPage->GetKeyCount() && WorkPage->GetKeySize() == size) {
        std::copy_n(WorkPage->GetEntryKey(EntryNumber), size, Key);
        return;
    }
    // Without a current entry the caller gets a key of zero bytes, so the buffer is filled on
    // every path.
    std::fill_n(Key, size, std::uint8_t{0});
}

}  // namespace vovida
