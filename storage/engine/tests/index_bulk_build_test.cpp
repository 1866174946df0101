// Indexes written whole from their sorted keys against the same indexes built key
// by key: random tables, every kind of key (case-insensitive, descending,
// compressed, several fields, unique with and without equal keys, under a locale),
// a sort budget so small that the keys go through many runs of the temporary file.
// Both trees must hold the same entries in the same order, pass the tree check and
// read alike through the cursor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "storage/engine/index_page.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/field_types.h"

namespace {

using enginetest::AppendThrough;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using namespace vovida;

constexpr std::int16_t fName = 1;
constexpr std::int16_t fQty = 2;
constexpr std::int16_t fCode = 3;
constexpr std::int16_t fNote = 4;

const char* const kNames[] = {"a", "ab", "abc", "b", "ba", "B", "Ab", "AB", "c", "ca", "a_b",
                              "zz", "Zz", "m", "mno"};

// One leaf entry: the key's bytes and the record number.
using TEntry = std::pair<std::vector<std::uint8_t>, std::int32_t>;

// The leaf entries of the active index, first to last, along the leaf links; Depth
// gets the levels of the tree.
std::vector<TEntry> LeafEntries(TDataCursor& Cursor, int* Depth = nullptr) {
    std::vector<TEntry> entries;
    std::int32_t number = Cursor.GetRootPage();
    if (number == 0) return entries;
    TPage* page = nullptr;
    int depth = 0;
    for (;;) {
        EXPECT_TRUE(Cursor.GetIndexPage(number, page));
        ++depth;
        if (Depth) *Depth = depth;
        if (page->IsLeaf()) break;
        number = page->GetEntryPointer(1);
        Cursor.ReleaseIndexPage(page);
    }
    for (;;) {
        for (std::int32_t n = 1; n <= page->GetKeyCount(); ++n) {
            const std::uint8_t* key = page->GetEntryKey(n);
            entries.emplace_back(std::vector<std::uint8_t>(key, key + page->GetKeySize()),
                                 page->GetEntryPointer(n));
        }
        number = page->GetNextPage();
        Cursor.ReleaseIndexPage(page);
        if (number == 0) break;
        EXPECT_TRUE(Cursor.GetIndexPage(number, page));
    }
    Cursor.EndRead();
    return entries;
}

// The RecordIDs of the records in index Slot's order, forward then backward.
std::vector<std::int32_t> ReadOrder(TDataCursor& Cursor, std::uint8_t Slot) {
    return enginetest::RecordIDsInIndexOrder(Cursor, Slot, true);
}

struct TKeyKind {
    const char* Name;
    TIndexDefinition Index;
    bool Locale = false;      // the table has a locale
    bool EqualKeys = false;   // the records repeat the unique key's values
    bool Deep = false;        // the keys fill more than one level of nodes
};

TIndexDefinition With(TIndexDefinition Index, std::uint8_t Compression, bool CaseInsensitive = false,
                      std::vector<bool> Descending = {}) {
    Index.Compression = Compression;
    Index.CaseInsensitive = CaseInsensitive;
    for (std::size_t i = 0; i < Descending.size(); ++i) Index.DescendingFields[i] = Descending[i];
    if (!Descending.empty()) Index.Descending = Descending[0];
    return Index;
}

std::vector<TKeyKind> KeyKinds() {
    return {
        {"by name", With(MakeIndex("X", {fName}), icNone)},
        {"by name without case", With(MakeIndex("X", {fName}), icNone, true)},
        {"by name under a locale", With(MakeIndex("X", {fName}), icNone, true), true},
        {"by quantity descending", With(MakeIndex("X", {fQty}), icNone, false, {true})},
        {"name and quantity, full compression",
         With(MakeIndex("X", {fName, fQty}), icFull, false, {false, true}), true},
        {"quantity and name, leading bytes", With(MakeIndex("X", {fQty, fName}), icDuplicateByte)},
        {"name, trailing bytes", With(MakeIndex("X", {fName}), icTrailingByte, true)},
        {"unique code", With(MakeIndex("X", {fCode}, true), icNone)},
        {"unique code, full compression, descending",
         With(MakeIndex("X", {fCode}, true), icFull, false, {true})},
        {"unique name and quantity with equal keys",
         With(MakeIndex("X", {fName, fQty}, true), icFull, true), true, true},
        {"unique quantity with equal keys", With(MakeIndex("X", {fQty}, true), icNone), false, true},
        {"long note and code", With(MakeIndex("X", {fNote, fCode}), icNone), false, false, true},
        {"long note, full compression, under a locale", With(MakeIndex("X", {fNote}), icFull, true),
         true, false, true},
    };
}

class IndexBulkBuildTest : public CursorTest, public ::testing::WithParamInterface<TKeyKind> {
  protected:
    // A table Name with the records of Seed; with Keyed, the index of the test is
    // part of its definition and its keys go in one by one, after each record (a
    // key a unique index holds already is left out, as the record-by-record build
    // left it out); else it has the default primary index alone.
    std::unique_ptr<TDataCursor> Fill(const std::string& Name, std::uint32_t Seed, bool Keyed) {
        const TKeyKind& kind = GetParam();
        TTableDefinition definition = MakeDefinition(
            {MakeField("Name", kTypeString, 8), MakeField("Qty", kTypeInteger),
             MakeField("Code", kTypeInteger), MakeField("Note", kTypeString, 60)});
        if (kind.Locale) definition.Locale = 1033;
        if (Keyed) definition.SecondaryIndexes.push_back(kind.Index);
        CreateTable(definition, Name);
        auto cursor = OpenExclusive(Name);
        std::mt19937 random(Seed);
        auto pick = [&](int N) { return std::uniform_int_distribution<int>(0, N - 1)(random); };
        const int count = 2500 + pick(500);
        std::vector<std::int32_t> codes(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) codes[static_cast<std::size_t>(i)] = i * 7 - 3000;
        std::shuffle(codes.begin(), codes.end(), random);
        for (int i = 0; i < count; ++i) {
            const int name = pick(8) == 0 ? -1 : pick(static_cast<int>(std::size(kNames)));
            // Few values when the unique index is to meet equal keys.
            const std::int32_t qty = kind.EqualKeys ? pick(1500) : pick(100000) - 50000;
            const bool qtyNull = !kind.EqualKeys && pick(10) == 0;
            const std::int32_t code = codes[static_cast<std::size_t>(i)];
            const std::int32_t slot = AppendThrough(*cursor, [&](std::uint8_t* Record) {
                cursor->WriteFieldValue(fName, Record, name < 0, false,
                                        name < 0 ? "" : kNames[name]);
                cursor->WriteFieldValue(fQty, Record, qtyNull, false, &qty);
                cursor->WriteFieldValue(fCode, Record, false, false, &code);
                const std::string note = std::string(kNames[pick(static_cast<int>(std::size(kNames)))]) +
                                         std::string(static_cast<std::size_t>(pick(30)), 'x') +
                                         std::to_string(pick(1000));
                cursor->WriteFieldValue(fNote, Record, false, false, note.c_str());
            });
            const std::vector<std::uint8_t> image = enginetest::ReadSlot(*cursor, slot);
            TKeyBuffer key{};
            for (std::int32_t index = 0; index <= cursor->GetSecondaryIndexCount(); ++index) {
                cursor->SetActiveIndex(static_cast<std::uint8_t>(index));
                cursor->BuildKey(image.data(), key.data());
                if (index > 0 && kind.Index.Unique && cursor->KeyExists(key.data())) continue;
                cursor->AddKey(key.data(), slot);
            }
            cursor->SetActiveIndex(0);
        }
        cursor->FlushBuffers(true, false, false, true, true);
        return cursor;
    }

    // The test's index (slot 1) of two tables: same entries, sound, read alike.
    static void ExpectAlike(TDataCursor& Bulk, TDataCursor& Keyed) {
        Bulk.SetActiveIndex(1);
        Keyed.SetActiveIndex(1);
        int depth = 0;
        const std::vector<TEntry> bulk = LeafEntries(Bulk, &depth);
        const std::vector<TEntry> keyed = LeafEntries(Keyed);
        EXPECT_GT(keyed.size(), 1000u);
        if (GetParam().Deep) {
            EXPECT_GE(depth, 3);
        }
        EXPECT_TRUE(bulk == keyed) << bulk.size() << " entries written whole, " << keyed.size()
                                   << " one by one";
        const auto size = static_cast<std::int64_t>(keyed.size());
        EXPECT_TRUE(Bulk.VerifyIndexTree(Bulk.GetRootPage(), nullptr, size));
        EXPECT_TRUE(Keyed.VerifyIndexTree(Keyed.GetRootPage(), nullptr, size));
        EXPECT_EQ(ReadOrder(Bulk, 1), ReadOrder(Keyed, 1));
    }
};

TEST_P(IndexBulkBuildTest, WrittenWholeAsInsertedOneByOne) {
    started.Engine.MaxIndexBuildBufferSize = 300;  // a handful of keys per run
    for (std::uint32_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        const std::string tag = std::to_string(seed);
        auto keyed = Fill("Keyed" + tag, seed, true);
        auto bulk = Fill("Bulk" + tag, seed, false);
        int questions = 0;
        bulk->SetDataLostEvent([&](TDataLossCause, const std::string&, bool&, bool& Go) {
            ++questions;
            Go = true;
        });
        bulk->AddSecondaryIndex(GetParam().Index, false, true, false);
        // Each record whose key an earlier one holds was asked about and left the table.
        const std::int32_t dropped = keyed->GetTableRecordCount() - bulk->GetTableRecordCount();
        EXPECT_EQ(questions, dropped);
        EXPECT_EQ(dropped > 0, GetParam().EqualKeys);
        ExpectAlike(*bulk, *keyed);
        EXPECT_TRUE(enginetest::TableSound(*bulk));

        // A copy writes every index whole, the primary one too.
        if (GetParam().EqualKeys) continue;
        keyed->SwitchIndex(0);
        keyed->CopyTable({}, "Copy" + tag, true, false);
        auto copy = OpenExclusive("Copy" + tag);
        ExpectAlike(*copy, *keyed);
        copy->SetActiveIndex(0);
        keyed->SetActiveIndex(0);
        EXPECT_TRUE(LeafEntries(*copy) == LeafEntries(*keyed));
        EXPECT_TRUE(enginetest::TableSound(*copy));
    }
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, IndexBulkBuildTest, ::testing::ValuesIn(KeyKinds()),
                         [](const ::testing::TestParamInfo<TKeyKind>& Info) {
                             std::string name;
                             for (const char* c = Info.param.Name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
