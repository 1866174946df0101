// The B-tree of an index: its shape after inserts and deletes (splits, first keys,
// removed leaves, merged nodes, the root), compressed leaves, key lookups, logical
// positions and range bounds, scans, verification, and a randomized run of inserts
// and deletes over every page size and compression mode checked against a
// reference set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/field_types.h"
#include "storage/lib/index_key.h"

namespace {

using enginetest::AppendThrough;
using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using namespace vovida;

using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::pair<Bytes, std::int32_t>>;

// The table of a tree test: Name String(NameSize) and Num Integer, with index 1
// on Name (and Num descending, when WithNum).
struct TTreeShape {
    // These defaults are what Build({}) uses, and several expected counts below rest on them, such
    // as leaves of at most 19 entries that split into 10 and 10. Changing a default changes those
    // numbers.
    std::int32_t PageSize = 1024;
    std::uint8_t Compression = icNone;
    bool Unique = true;
    // A key takes two bytes more than the name, so 45 gives 47 bytes. With a four-byte pointer
    // that is a leaf entry of 51 bytes, and 19 of them fit in the 1011 bytes for entries.
    std::uint16_t NameSize = 45;
    bool WithNum = false;
};

// Tests drive the index directly with AddKey and RemoveKey, without writing matching records. A
// key's pointer is simply a slot number the test picks, which lets one test choose both the tree's
// shape and its contents. Build must run first, because the helpers use the cursor and the record
// buffer it sets up.
class IndexTreeTest : public CursorTest {
  protected:
    // Slots is the number of records appended to the data file. Verification rejects a leaf
    // pointer beyond that number, so a test must append at least as many records as the highest
    // slot it passes to Insert.
    void Build(const TTreeShape& Shape, std::int32_t Slots = 64) {
        TTableDefinition definition = MakeDefinition(
            {MakeField("Name", kTypeString, Shape.NameSize), MakeField("Num", kTypeInteger)},
            Shape.PageSize);
        TIndexDefinition index = Shape.WithNum ? MakeIndex("ByName", {1, 2}, Shape.Unique)
                                               : MakeIndex("ByName", {1}, Shape.Unique);
        // The array counts from zero, so element 1 is the second key field, Num. It stays
        // ascending when the index covers Name alone.
        index.DescendingFields[1] = Shape.WithNum;
        index.Compression = Shape.Compression;
        definition.SecondaryIndexes.push_back(index);
        CreateTable(definition, "Tree");
        cursor = OpenExclusive("Tree");
        // The records are left as they come, since only their existence matters here. They put no
        // keys into the tree, which is still empty when a test makes its first insert.
        for (std::int32_t n = 0; n < Slots; ++n) AppendThrough(*cursor, [](std::uint8_t*) {});
        cursor->SwitchIndex(1);
        // Taken while the tree is still empty, so that EveryTreePageIsFree can later tell the
        // pages the tree took from those that were there before.
        basePages = cursor->GetIndexPageCount();
        record.assign(static_cast<std::size_t>(cursor->GetRecordBufferSize()), 0);
    }

    // The index key of a record (nullptr: a null field).
    Bytes Key(const char* Name, std::optional<std::int32_t> Num = 0, std::int32_t ID = 1) {
        // The record buffer is shared by all calls, so each call writes both fields and the ID
        // anew and nothing from an earlier key shows through. The result is a separate buffer, so
        // two keys can be built within one expression.
        cursor->WriteFieldValue(1, record.data(), false, false, Name);
        cursor->WriteFieldValue(2, record.data(), false, false, Num ? &*Num : nullptr);
        // In a non-unique index the ID tells apart keys whose fields are equal, which is why
        // callers can choose it.
        TDataCursor::SetRecordID(record.data(), ID);
        Bytes key(static_cast<std::size_t>(cursor->GetKeySize()));
        cursor->BuildKey(record.data(), key.data());
        return key;
    }
    Bytes NameKey(std::int32_t n) {
        char name[16];
        // The zero padding makes byte order agree with numeric order for 0 to 99999: K00099 sorts
        // before K00100, whereas K99 would sort after K100.
        std::snprintf(name, sizeof name, "K%05d", n);
        return Key(name);
    }

    // Pins page Number into Page.
    void Pin(TPinnedIndexPage& Page, std::int32_t Number) {
        // The old page is let go before the next is asked for, so walking a tree with one
        // TPinnedIndexPage holds one page at a time. Pointers into the earlier page must not be
        // used after this.
        Page.Release();
        while (!cursor->GetIndexPage(Number, Page.Page)) {
        }
    }
    // The leaf entries from the first leaf on through the next links, checking the
    // prior links on the way.
    Entries LeafWalk() {
        Entries entries;
        std::int32_t number = cursor->GetRootPage();
        // A root number of 0 means that the tree has no pages, so there is nothing to descend
        // into.
        if (number == 0) return entries;
        TPinnedIndexPage page(*cursor);
        // The root is pinned first, then the first child of each node, until a leaf is reached. A
        // root that is itself a leaf ends the loop at once.
        for (Pin(page, number); !page.Page->IsLeaf(); Pin(page, number))
            number = page.Page->GetEntryPointer(1);
        // The leftmost leaf must have 0 as its prior link. After that, each leaf must name the one
        // the walk has just left.
        std::int32_t prior = 0;
        // The guard bounds the walk, so next links that form a circle end in a failed comparison
        // and not in a test that hangs.
        for (std::int32_t guard = 0; number != 0 && guard < 100000; ++guard) {
            Pin(page, number);
            EXPECT_EQ(page.Page->GetPriorPage(), prior);
            for (std::int32_t n = 1; n <= page.Page->GetKeyCount(); ++n) {
                const std::uint8_t* key = page.Page->GetEntryKey(n);
                // The key bytes are copied because the page is released when the walk moves on.
                entries.emplace_back(Bytes(key, key + cursor->GetKeySize()),
                                     page.Page->GetEntryPointer(n));
            }
            prior = number;
            number = page.Page->GetNextPage();
        }
        return entries;
    }
    // The entry counts of the leaves, left to right.
    std::vector<std::int32_t> LeafSizes() {
        // Unlike LeafWalk this needs a tree with at least one page, since it pins the root without
        // looking for 0.
        std::vector<std::int32_t> sizes;
        std::int32_t number = cursor->GetRootPage();
        TPinnedIndexPage page(*cursor);
        for (Pin(page, number); !page.Page->IsLeaf(); Pin(page, number))
            number = page.Page->GetEntryPointer(1);
        while (number != 0) {
            Pin(page, number);
            sizes.push_back(page.Page->GetKeyCount());
            number = page.Page->GetNextPage();
        }
        return sizes;
    }
    // The pages on the free chain, each once.
    std::set<std::int32_t> FreePages() {
        // The free chain runs through the same next-page link that joins leaves. The set both
        // collects the numbers and notices a page met twice.
        std::set<std::int32_t> pages;
        TPinnedIndexPage page(*cursor);
        for (std::int32_t number = cursor->GetTable()->GetIndexFile().GetFirstFreePage();
             number != 0;) {
            if (!pages.insert(number).second) {
                ADD_FAILURE() << "the free chain loops at " << number;
                break;
            }
            Pin(page, number);
            number = page.Page->GetNextPage();
        }
        return pages;
    }
    // Keys is the number of entries the whole tree should hold. A tree without a root verifies
    // only for 0 keys, and VerifyIndexTree is not called for it.
    bool TreeVerifies(std::int64_t Keys) {
        const std::int32_t root = cursor->GetRootPage();
        return root == 0 ? Keys == 0 : cursor->VerifyIndexTree(root, nullptr, Keys);
    }
    // The default slot serves tests that look only at keys and shape. Many entries may point at
    // the same record without upsetting verification.
    void Insert(const Bytes& Key, std::int32_t Slot = 1) { cursor->AddKey(Key.data(), Slot); }
    // A key that is not in the tree, or an empty tree, makes this throw VOVIDA_INDEXCORRUPT, which
    // tests catch through CodeOf.
    void Remove(const Bytes& Key) { cursor->RemoveKey(Key.data()); }

    // Whether every page the tree took is back on the free chain.
    bool EveryTreePageIsFree() {
        // The page count does not fall when pages are freed, so its growth since Build is the
        // number of pages the tree ever added. If the free chain is that long, none is still in
        // use or lost.
        return static_cast<std::int32_t>(FreePages().size()) ==
               cursor->GetIndexPageCount() - basePages;
    }

    std::unique_ptr<TDataCursor> cursor;
    Bytes record;
    std::int32_t basePages = 0;  // index pages before the tree took any
};

// ---------------------------------------------------------------------------
// Shape

TEST_F(IndexTreeTest, TheFirstSplitMakesARootOverTwoLeaves) {
    Build({});
    Insert(NameKey(1));
    TPinnedIndexPage root(*cursor);
    Pin(root, cursor->GetRootPage());
    EXPECT_EQ(root.Page->GetPageType(), kPageRootLeaf);
    const std::int32_t most = root.Page->GetMaxEntries();  // 1011 div 51
    ASSERT_EQ(most, 19);
    root.Release();
    // The leaf holds 19 entries, so the 20th insert is the one that splits it.
    for (std::int32_t n = 2; n <= most + 1; ++n) Insert(NameKey(n));
    Pin(root, cursor->GetRootPage());
    ASSERT_EQ(root.Page->GetPageType(), kPageRootNode);
    ASSERT_EQ(root.Page->GetKeyCount(), 2);
    EXPECT_EQ(root.Page->GetEntryKeyCount(1), 10);  // n - n div 2 of 20
    EXPECT_EQ(root.Page->GetEntryKeyCount(2), 10);
    // A node entry carries the first key of its child, so the second entry must hold key 11, where
    // the right leaf begins.
    EXPECT_EQ(Bytes(root.Page->GetEntryKey(2), root.Page->GetEntryKey(2) + cursor->GetKeySize()),
              NameKey(11));
    root.Release();
    EXPECT_EQ(LeafSizes(), (std::vector<std::int32_t>{10, 10}));
    EXPECT_TRUE(TreeVerifies(20));
}

// After a split the right leaf has 10 entries and takes the next ascending keys until the 20th
// splits it again. The left half gets no more keys and stays at 10. There is no special case that
// would leave leaves full when keys arrive in order.
TEST_F(IndexTreeTest, AscendingInsertsStillSplitAtTheMiddle) {
    Build({});
    for (std::int32_t n = 1; n <= 300; ++n) Insert(NameKey(n));
    const std::vector<std::int32_t> sizes = LeafSizes();
    ASSERT_GT(sizes.size(), 10u);
    // The last leaf is left out because it is still filling and may hold from 10 to 19 entries,
    // depending on how many keys were inserted.
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 10) << i;
    EXPECT_TRUE(TreeVerifies(300));
}

TEST_F(IndexTreeTest, ASmallestKeyBecomesTheFirstKeyOfEveryNodeOnTheLeftmostPath) {
    Build({});
    // The 300 keys start at 1000, which leaves room below them for a key that must go in front of
    // the first entry of the leftmost leaf.
    for (std::int32_t n = 1000; n < 1600; n += 2) Insert(NameKey(n));
    const Bytes smallest = NameKey(1);
    Insert(smallest);
    std::int32_t number = cursor->GetRootPage();
    std::int32_t levels = 0;
    TPinnedIndexPage page(*cursor);
    // levels counts the steps down from the root, so a lone root leaf would give 0 and a root over
    // leaves 1. At least 2 shows that the new first key passed through an inner node as well.
    for (;; ++levels) {
        Pin(page, number);
        EXPECT_EQ(Bytes(page.Page->GetEntryKey(1), page.Page->GetEntryKey(1) + smallest.size()),
                  smallest);
        if (page.Page->IsLeaf()) break;
        number = page.Page->GetEntryPointer(1);
    }
    page.Release();
    EXPECT_GE(levels, 2);  // a root, nodes and leaves
    EXPECT_TRUE(TreeVerifies(301));
}

TEST_F(IndexTreeTest, AnEmptiedLeafGoesWithItsParentEntryAndTheLastKeyEmptiesTheIndex) {
    Build({});
    for (std::int32_t n = 1; n <= 20; ++n) Insert(NameKey(n));  // two leaves of 10
    const std::int32_t pages = cursor->GetIndexPageCount();
    // Keys 11 to 20 are exactly the right leaf, so the last of these removals empties it and takes
    // its entry out of the root.
    for (std::int32_t n = 11; n <= 20; ++n) Remove(NameKey(n));
    // The root node was left with one entry and gave way to the remaining leaf.
    TPinnedIndexPage root(*cursor);
    Pin(root, cursor->GetRootPage());
    EXPECT_EQ(root.Page->GetPageType(), kPageRootLeaf);
    EXPECT_EQ(root.Page->GetKeyCount(), 10);
    // The remaining leaf must no longer link to the freed one.
    EXPECT_EQ(root.Page->GetNextPage(), 0);
    root.Release();
    // The tree had three pages, a root node and two leaves, and now has one. The other two must be
    // on the free chain.
    EXPECT_EQ(FreePages().size(), 2u);
    EXPECT_TRUE(TreeVerifies(10));

    for (std::int32_t n = 1; n <= 10; ++n) Remove(NameKey(n));
    EXPECT_EQ(cursor->GetRootPage(), 0);
    // Freed pages stay in the file for reuse, so the count is the same as before the removals.
    EXPECT_EQ(cursor->GetIndexPageCount(), pages);
    EXPECT_TRUE(EveryTreePageIsFree());
    EXPECT_EQ(CodeOf([&] { Remove(NameKey(1)); }), VOVIDA_INDEXCORRUPT);
}

// Pins that a key the tree lacks is refused before anything changes, although the
// removal descends once, lowering the counts on its way down.
TEST_F(IndexTreeTest, RemovingAMissingKeyChangesNothing) {
    Build({});
    for (std::int32_t n = 2; n <= 2000; n += 2) Insert(NameKey(n));
    ASSERT_TRUE(TreeVerifies(1000));
    const auto entries = LeafWalk();
    // The cases lie before the first key, between two keys on either side of 1000, just after the
    // last key, and far beyond it. Only even numbers were inserted, so each one is missing.
    for (const std::int32_t missing : {1, 999, 1001, 2001, 5000}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(CodeOf([&] { Remove(NameKey(missing)); }), VOVIDA_INDEXCORRUPT);
        EXPECT_TRUE(TreeVerifies(1000));
        EXPECT_EQ(LeafWalk(), entries);
    }
    // A key that is present can still be removed afterwards, and the counts go down by exactly
    // one.
    Remove(NameKey(1000));
    EXPECT_TRUE(TreeVerifies(999));
}

TEST_F(IndexTreeTest, NodesMergeOrShareEntriesWhenTheyRunLow) {
    Build({});
    for (std::int32_t n = 1; n <= 2000; ++n) Insert(NameKey(n));
    ASSERT_TRUE(TreeVerifies(2000));
    // Emptying leaves from the middle leaves nodes under-full; the tree stays sound
    // and shrinks back to a root leaf.
    std::mt19937 random(3);
    std::vector<std::int32_t> order(2000);
    for (std::int32_t n = 0; n < 2000; ++n) order[static_cast<std::size_t>(n)] = n + 1;
    std::shuffle(order.begin(), order.end(), random);
    std::int64_t left = 2000;
    for (std::int32_t n : order) {
        Remove(NameKey(n));
        --left;
        // Verification reads the whole tree, so it runs only at multiples of 97, from 1940 down to
        // 97. The check at 0 comes last and requires that the root is gone.
        if (left % 97 == 0) {
            ASSERT_TRUE(TreeVerifies(left)) << left;
        }
    }
    EXPECT_EQ(cursor->GetRootPage(), 0);
    EXPECT_TRUE(EveryTreePageIsFree());
}

TEST_F(IndexTreeTest, WithVeryLargeKeysARootNodeKeepsItsOneEntry) {
    // Key size 332 of a 1024-byte page: 2 entries a node, 3 a leaf.
    Build({.NameSize = 330});
    TPinnedIndexPage page(*cursor);
    // A leaf holds three of these keys, so the fourth insert splits it into two leaves of two,
    // under a root node that is already full.
    for (std::int32_t n = 1; n <= 4; ++n) Insert(NameKey(n));
    Pin(page, cursor->GetRootPage());
    ASSERT_EQ(page.Page->GetMaxEntries(), 2);
    ASSERT_EQ(page.Page->GetKeyCount(), 2);
    page.Release();
    // Removing 3 and 4 empties the right leaf. With ordinary keys the root would now give way to
    // the remaining leaf, but here it stays a node with a single entry, and searches must still
    // pass through it.
    Remove(NameKey(3));
    Remove(NameKey(4));
    Pin(page, cursor->GetRootPage());
    EXPECT_EQ(page.Page->GetPageType(), kPageRootNode);
    EXPECT_EQ(page.Page->GetKeyCount(), 1);
    page.Release();
    EXPECT_TRUE(TreeVerifies(2));
    EXPECT_TRUE(cursor->KeyExists(NameKey(2).data()));
    // Grown again and emptied, the tree ends empty.
    for (std::int32_t n = 3; n <= 40; ++n) Insert(NameKey(n));
    EXPECT_TRUE(TreeVerifies(40));
    for (std::int32_t n = 1; n <= 40; ++n) Remove(NameKey(n));
    EXPECT_EQ(cursor->GetRootPage(), 0);
    EXPECT_TRUE(EveryTreePageIsFree());
}

TEST_F(IndexTreeTest, ACompressedLeafIsFullByItsPackedSize) {
    Build({.Compression = icFull});
    TPinnedIndexPage page(*cursor);
    std::int32_t n = 0;
    // Keys go in until the root stops being a leaf, so n ends as the number of keys that forced
    // the first split. Until then the packed entries must fit in the page body after each insert.
    for (;;) {
        Insert(NameKey(++n));
        Pin(page, cursor->GetRootPage());
        if (page.Page->GetPageType() != kPageRootLeaf) break;
        ASSERT_LE(page.Page->GetPackedSize(), page.Page->GetBodySize());
    }
    page.Release();
    // Keys sharing "K000" and 39 trailing zeros take 13 bytes, not 51.
    EXPECT_GT(n, 1011 / 51 + 1);
    Pin(page, cursor->GetRootPage());
    // Both child numbers are read while the root is pinned, since the same variable is then used
    // to pin the leaves.
    const std::int32_t left = page.Page->GetEntryPointer(1);
    const std::int32_t right = page.Page->GetEntryPointer(2);
    Pin(page, left);
    EXPECT_LE(page.Page->GetPackedSize(), page.Page->GetBodySize());
    const std::int32_t leftCount = page.Page->GetKeyCount();
    Pin(page, right);
    EXPECT_LE(page.Page->GetPackedSize(), page.Page->GetBodySize());
    // The two halves together hold all the inserted keys, so the split neither dropped nor doubled
    // an entry.
    EXPECT_EQ(leftCount + page.Page->GetKeyCount(), n);
    page.Release();
    // Written and read back, the leaves keep their keys.
    cursor->FlushBuffers(true, false, false, true, false);
    // The flush has to come before this, because the checks that follow are meant to see leaves
    // unpacked from the file and not the buffers the inserts worked on.
    cursor->DiscardBuffers(false, true, true);
    EXPECT_TRUE(TreeVerifies(n));
    EXPECT_EQ(LeafWalk().size(), static_cast<std::size_t>(n));
}

// ---------------------------------------------------------------------------
// Searches and positions

TEST_F(IndexTreeTest, PageSearchesPlaceKeysThatAreMissing) {
    Build({});
    for (std::int32_t n = 10; n <= 30; n += 10) Insert(NameKey(n));
    TPinnedIndexPage page(*cursor);
    Pin(page, cursor->GetRootPage());
    const TPage& leaf = *page.Page;
    const Bytes below = NameKey(5);
    const Bytes between = NameKey(15);
    const Bytes above = NameKey(35);
    // Entries count from 1. The insert point is the number of entries that lie before the key, so
    // it is 0 for a key below them all and 3 for one above them all.
    EXPECT_EQ(cursor->SearchPageInsertPoint(leaf, below.data()), 0);
    // No entry lies at or before this key, yet the answer is 1 and not 0: these two searches stay
    // within the page's entries. In the same way, searching at or after a key above them all gives
    // the last entry, 3. A caller that needs a true match must compare the key itself.
    EXPECT_EQ(cursor->SearchPageAtOrBefore(leaf, below.data()), 1);
    EXPECT_EQ(cursor->SearchPageAtOrAfter(leaf, between.data()), 2);
    EXPECT_EQ(cursor->SearchPageAtOrBefore(leaf, between.data()), 1);
    EXPECT_EQ(cursor->SearchPageAtOrAfter(leaf, above.data()), 3);
    EXPECT_EQ(cursor->SearchPageInsertPoint(leaf, above.data()), 3);
    // found starts as true so that the false expected below shows the search has set it.
    bool found = true;
    std::int32_t position = 1;
    EXPECT_EQ(cursor->SearchPageNearest(leaf, between.data(), true, position, found), 2);
    EXPECT_FALSE(found);
    // The search adds the entries it passes to position. It came in as 1 and one entry, key 10,
    // lies before the result, so it leaves as 2.
    EXPECT_EQ(position, 2);
    EXPECT_EQ(cursor->SearchPageExact(leaf, NameKey(20).data(), found), 2);
    EXPECT_TRUE(found);
    position = 1;
    EXPECT_EQ(cursor->SearchPageByPosition(leaf, 3, position, found), 3);
    EXPECT_TRUE(found);
    position = 0;
    EXPECT_EQ(cursor->SearchPageLast(leaf, position), 3);
    // Starting from 0, the two entries before the last one are added, which gives 2.
    EXPECT_EQ(position, 2);
}

TEST_F(IndexTreeTest, RangeBoundsAreLogicalPositions) {
    Build({});
    // Keys 2, 4, ..., 400: key 2n is the n-th.
    for (std::int32_t n = 1; n <= 200; ++n) Insert(NameKey(2 * n));
    // Sets a range and returns its first and last logical positions, counted from 1 over the whole
    // index. ComputeRangeBounds must follow SetRangeKeys, as the bounds are read only after it has
    // run.
    auto bounds = [&](std::int32_t From, std::int32_t To) {
        cursor->SetRangeKeys(NameKey(From).data(), NameKey(To).data());
        cursor->ComputeRangeBounds();
        return std::make_pair(cursor->GetRangeStart(), cursor->GetRangeEnd());
    };
    // Keys 10 and 11 are the last of the first leaf and the first of the second, so both sides of
    // a leaf boundary are tried, along with the ends and the middle.
    for (std::int32_t n : {1, 10, 11, 57, 200})
        EXPECT_EQ(bounds(2 * n, 2 * n), std::make_pair(n, n)) << n;
    // Neither bound is a key in the index. The keys inside are 4, 6 and 8, which are the 2nd to
    // the 4th.
    EXPECT_EQ(bounds(3, 9), std::make_pair(2, 4));
    // A range that ends before the first key gives a start one above its end, which counts as no
    // records.
    EXPECT_EQ(bounds(0, 1), std::make_pair(1, 0));
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    // A range whose start lies after its end gives 0 for both bounds, a different empty form from
    // the one above.
    EXPECT_EQ(bounds(9, 3), std::make_pair(0, 0));
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    // A start between two leaves: the next leaf's first key (the 11th); an end
    // between them: the earlier leaf's last (the 10th).
    EXPECT_EQ(bounds(21, 401), std::make_pair(11, 200));
    // Key 21 lies between 20, the 10th, and 22, the 11th, so the end falls back to 10.
    EXPECT_EQ(bounds(1, 21), std::make_pair(1, 10));
    EXPECT_EQ(cursor->GetRecordCount(), 10);
    cursor->ClearRange();
    cursor->ComputeRangeBounds();
    EXPECT_EQ(cursor->GetRangeStart(), 1);
    EXPECT_FALSE(cursor->IsRangeActive());
}

TEST_F(IndexTreeTest, ARangeOverAnEmptyIndexHoldsNothing) {
    Build({});
    cursor->SetRangeKeys(NameKey(1).data(), NameKey(9).data());
    cursor->ComputeRangeBounds();
    EXPECT_EQ(cursor->GetRangeStart(), 0);
    EXPECT_EQ(cursor->GetRangeEnd(), 0);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
}

TEST_F(IndexTreeTest, AScanSetsTheRecordsOfEveryLeafUpToTheEndKey) {
    Build({}, 100);
    // Key n points at record n, so a bit in the bitmap can be read directly as a key number.
    for (std::int32_t n = 1; n <= 60; ++n) Insert(NameKey(n), n);
    // From the 5th key of the first leaf to key 35, three leaves of 10.
    TPinnedIndexPage page(*cursor);
    std::int32_t number = cursor->GetRootPage();
    for (Pin(page, number); !page.Page->IsLeaf(); Pin(page, number))
        number = page.Page->GetEntryPointer(1);
    TRecordsBitmap bitmap;
    bitmap.SetSize(100);
    // The scan starts at entry 5 of the pinned leaf and follows the next links. The end key itself
    // is included, so it sets bits 5 to 35, which is 35 - 5 + 1 = 31.
    ASSERT_TRUE(cursor->ScanKeysToBitmap(*page.Page, 5, bitmap, NameKey(35).data()));
    EXPECT_EQ(bitmap.CountBits(), 31);
    EXPECT_FALSE(bitmap.GetBit(4));
    EXPECT_TRUE(bitmap.GetBit(5));
    EXPECT_TRUE(bitmap.GetBit(35));
    EXPECT_FALSE(bitmap.GetBit(36));

    // Records 1 to 10 lie in order on the first leaf.
    EXPECT_EQ(cursor->CountConsecutiveRecords(*page.Page, 100, 3, true), 8);
    // The second argument caps the count. Entries 3 to 10 form a run of 8, but only 4 are asked
    // for.
    EXPECT_EQ(cursor->CountConsecutiveRecords(*page.Page, 4, 3, true), 4);
    // With false the run is counted towards the start of the leaf: entries 3, 2 and 1.
    EXPECT_EQ(cursor->CountConsecutiveRecords(*page.Page, 100, 3, false), 3);

    // A leaf linked to itself ends the scan with 8965 instead of going round.
    page.Page->SetNextPage(page.Page->ElementNumber);
    // Key 99 is above all 60 keys, so the end key cannot stop this scan and only the check on the
    // link can.
    EXPECT_EQ(CodeOf([&] { cursor->ScanKeysToBitmap(*page.Page, 1, bitmap, NameKey(99).data()); }),
              VOVIDA_INDEXCORRUPT);
}

TEST_F(IndexTreeTest, LookupsAndVerificationFindDamage) {
    Build({}, 10);
    // The slots run from 1 to 10, the size of the data file. Key 33 gets 1 + 33 % 10 = 4, which
    // the two FindIndexEntry checks below rely on.
    for (std::int32_t n = 1; n <= 50; ++n) Insert(NameKey(n), 1 + n % 10);
    EXPECT_TRUE(cursor->KeyExists(NameKey(33).data()));
    EXPECT_FALSE(cursor->KeyExists(NameKey(51).data()));
    EXPECT_TRUE(cursor->FindIndexEntry(NameKey(33).data(), 4));
    EXPECT_FALSE(cursor->FindIndexEntry(NameKey(33).data(), 5));
    EXPECT_TRUE(TreeVerifies(50));
    EXPECT_FALSE(TreeVerifies(49));  // the counts don't add up to the live records

    // A node count that is one too high.
    TPinnedIndexPage page(*cursor);
    Pin(page, cursor->GetRootPage());
    page.Page->IncEntryKeyCount(1);
    page.Release();
    EXPECT_FALSE(TreeVerifies(50));
    // The node counts now add up to 51, but the first one disagrees with what its leaf holds, so
    // verification fails for that total too.
    EXPECT_FALSE(TreeVerifies(51));
    Pin(page, cursor->GetRootPage());
    // Each kind of damage is undone before the next, so that a failed verification has one cause
    // at a time.
    page.Page->DecEntryKeyCount(1);
    const std::int32_t leaf = page.Page->GetEntryPointer(2);
    // A leaf pointing beyond the data file.
    Pin(page, leaf);
    page.Page->SetEntryPointer(1, 11);
    page.Release();
    EXPECT_FALSE(TreeVerifies(50));
    Pin(page, leaf);
    page.Page->SetEntryPointer(1, 10);
    // Keys out of order.
    const Bytes first(page.Page->GetEntryKey(1), page.Page->GetEntryKey(1) + cursor->GetKeySize());
    // The leaf now begins with the same key twice, and no longer with the first key its parent
    // holds for it.
    page.Page->SetEntryKey(1, page.Page->GetEntryKey(2));
    page.Release();
    EXPECT_FALSE(TreeVerifies(50));
    // Slot 10 is what the entry points at, so the lookup can only fail because the key is no
    // longer there.
    EXPECT_FALSE(cursor->FindIndexEntry(first.data(), 10));
}

TEST_F(IndexTreeTest, ReplacingAKeyMovesItsEntry) {
    Build({});
    for (std::int32_t n = 1; n <= 40; ++n) Insert(NameKey(n), n % 7 + 1);
    // Key 3 had slot 4. The slot passed here, 5, belongs to the new entry.
    cursor->ReplaceKey(NameKey(3).data(), NameKey(99).data(), 5);
    EXPECT_FALSE(cursor->KeyExists(NameKey(3).data()));
    EXPECT_TRUE(cursor->FindIndexEntry(NameKey(99).data(), 5));
    EXPECT_EQ(CodeOf([&] { cursor->ReplaceKey(NameKey(3).data(), NameKey(98).data(), 1); }),
              VOVIDA_INDEXCORRUPT);
    // The total is still 40, so the refused replacement did not leave key 98 behind.
    EXPECT_TRUE(TreeVerifies(40));
}

TEST_F(IndexTreeTest, ANonUniqueIndexTakesEqualFieldsAsDifferentKeys) {
    Build({.Unique = false});
    // Only the record ID differs between these keys. It is the last thing to decide their order,
    // so the leaves run from ID 1 to ID 30.
    for (std::int32_t id = 1; id <= 30; ++id) {
        const Bytes key = Key("Same", 0, id);
        EXPECT_FALSE(cursor->KeyExists(key.data()));
        Insert(key);
    }
    EXPECT_TRUE(TreeVerifies(30));
    const Entries leaves = LeafWalk();
    ASSERT_EQ(leaves.size(), 30u);
    EXPECT_EQ(leaves.front().first, Key("Same", 0, 1));
    EXPECT_EQ(leaves.back().first, Key("Same", 0, 30));
}

// ---------------------------------------------------------------------------
// Random inserts and deletes against a reference

struct TRandomCase {
    TTreeShape Shape;
    std::string Name;  // the test's name
};

// GoogleTest finds this overload by argument lookup and prints a failing case by its name instead
// of as raw bytes.
void PrintTo(const TRandomCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class RandomTreeTest : public IndexTreeTest, public ::testing::WithParamInterface<TRandomCase> {
  protected:
    // A name from a few shared beginnings, sometimes null.
    std::string RandomName(std::mt19937& Random) {
        // Each beginning but the empty one may be shared by many names, and several continue one
        // another, which gives the compression modes repeated leading bytes to work on.
        static const char* heads[] = {"", "A", "AC", "ACCT-", "ACCT-10", "ZEBRA", "Zz"};
        const auto pick = Random() % 8;
        // There are seven beginnings for eight picks, so the eighth stands for null. An empty
        // beginning with no digits comes out the same, because the caller turns an empty name into
        // a null field.
        if (pick == 7) return {};
        std::string name = heads[pick];
        const auto digits = Random() % 5;
        for (std::uint32_t i = 0; i < digits; ++i) name += static_cast<char>('0' + Random() % 10);
        return name;
    }
};

TEST_P(RandomTreeTest, TheTreeAlwaysHoldsExactlyTheKeysPutIn) {
    const TTreeShape shape = GetParam().Shape;
    constexpr std::int32_t kSlots = 64;
    Build(shape, kSlots);
    std::mt19937 random(11);
    std::map<Bytes, std::int32_t> reference;  // key -> record number
    // This vector must hold exactly the keys of the map, since a map cannot be picked from by
    // index. Both are changed together in insert and remove.
    std::vector<Bytes> keys;                  // the keys of reference, for picking
    std::int32_t nextID = 1;

    // An ASSERT inside a lambda leaves only the lambda. That is why the calls below are followed
    // by HasFatalFailure, which ends the test itself.
    auto check = [&](const char* When) {
        ASSERT_TRUE(TreeVerifies(static_cast<std::int64_t>(reference.size()))) << When;
        Entries expected(reference.begin(), reference.end());
        // The map orders keys as plain bytes, which need not be the order of an index with a
        // descending field. The expected entries are therefore sorted with the cursor's own
        // comparison before they are set against the leaves.
        std::sort(expected.begin(), expected.end(), [&](const auto& A, const auto& B) {
            return cursor->CompareKeys(A.first.data(), B.first.data(), cursor->GetKeySize()) < 0;
        });
        ASSERT_EQ(LeafWalk(), expected) << When;
    };
    auto insert = [&] {
        const std::string name = RandomName(random);
        // About one number in ten is null, and the others run from -50 to 50, so both signs and
        // zero appear in the keys.
        const std::optional<std::int32_t> num =
            random() % 10 == 0
                ? std::nullopt
                : std::optional<std::int32_t>(static_cast<std::int32_t>(random() % 101) - 50);
        const std::int32_t id = nextID++;
        const Bytes key = Key(name.empty() ? nullptr : name.c_str(), num, id);
        const bool present = reference.count(key) != 0;
        // The tree and the reference must agree on whether the key is there before anything is
        // changed.
        ASSERT_EQ(cursor->KeyExists(key.data()), present);
        if (present) return;  // a unique index refuses it
        // The remainder is 0 to 63, so the slot is 1 to 64 and lies within the records that Build
        // appended.
        const std::int32_t slot = 1 + id % kSlots;
        Insert(key, slot);
        reference.emplace(key, slot);
        keys.push_back(key);
    };
    auto remove = [&] {
        if (keys.empty()) return;
        const std::size_t at = random() % keys.size();
        // This is a copy because the element it comes from is overwritten below, when the last key
        // moves into its place. The order of keys does not matter, so that is cheaper than closing
        // the gap.
        const Bytes key = keys[at];
        ASSERT_TRUE(cursor->FindIndexEntry(key.data(), reference.at(key)));
        Remove(key);
        ASSERT_FALSE(cursor->KeyExists(key.data()));
        reference.erase(key);
        keys[at] = keys.back();
        keys.pop_back();
    };

    // Growth with some deletes, then mostly deletes, then everything out.
    for (std::int32_t batch = 0; batch < 16; ++batch) {
        // About three operations in four are inserts here. The later loop reverses the proportion
        // with half as many batches, so a good part of the keys is normally left for the final
        // loop.
        for (std::int32_t i = 0; i < 150; ++i) {
            if (random() % 4 == 0)
                remove();
            else
                insert();
            if (HasFatalFailure()) return;
        }
        check("while growing");
        if (HasFatalFailure()) return;
    }
    // Written and read back, every page unpacks to the same keys.
    cursor->FlushBuffers(true, false, false, true, false);
    cursor->DiscardBuffers(false, true, true);
    check("after a reload");
    if (HasFatalFailure()) return;
    for (std::int32_t batch = 0; batch < 8; ++batch) {
        for (std::int32_t i = 0; i < 150; ++i) {
            if (random() % 4 == 0)
                insert();
            else
                remove();
            if (HasFatalFailure()) return;
        }
        check("while shrinking");
        if (HasFatalFailure()) return;
    }
    while (!keys.empty()) {
        remove();
        if (HasFatalFailure()) return;
        // The check at size 0 also runs, and there it expects no root and no entries.
        if (keys.size() % 200 == 0) check("while emptying");
    }
    EXPECT_EQ(cursor->GetRootPage(), 0);
    EXPECT_TRUE(EveryTreePageIsFree());
}

std::vector<TRandomCase> RandomCases() {
    // The names are looked up by compression value, so their order must follow the values from
    // icNone to icFull.
    static const char* names[] = {"None", "DuplicateBytes", "TrailingBytes", "Full"};
    std::vector<TRandomCase> cases;
    // Two page sizes, four compression modes and both kinds of index make 16 cases. The large keys
    // below add four more, 20 in all.
    for (std::int32_t pageSize : {1024, 4096})
        for (std::uint8_t compression = icNone; compression <= icFull; ++compression)
            for (bool unique : {true, false})
                cases.push_back({{pageSize, compression, unique, 40, true},
                                 std::string(names[compression]) +
                                     (unique ? "Unique" : "Repeated") + std::to_string(pageSize)});
    // Keys so large that a node holds 3 entries.
    for (std::uint8_t compression : {icNone, icFull})
        for (bool unique : {true, false})
            cases.push_back(
                {{1024, compression, unique, 300, true},
                 std::string("Large") + names[compression] + (unique ? "Unique" : "Repeated")});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPageSizeAndCompression, RandomTreeTest,
                         ::testing::ValuesIn(RandomCases()),
                         [](const ::testing::TestParamInfo<TRandomCase>& Info) {
                             // GoogleTest needs parameter names that are unique and free of
                             // punctuation. The page size at the end and the word Large at the
                             // front keep the cases apart.
                             return Info.param.Name;
                         });

}  // namespace
