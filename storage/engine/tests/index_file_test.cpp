/*
 * Checks the index file byte by byte and through its own reader: header, 32 definition slots,
 * pages, and how damage to them is reported and mended. The fixture first makes a data file,
 * because the index file is built on its table and fields, and each test then creates, closes,
 * patches or reopens "items.idx" as it needs. Closing before the bytes are read or patched and
 * reopening through a new TIndexFile makes the tests judge what was stored, not what was still in
 * memory. A second fixture runs the same setup over an enciphered table, and two tests of the
 * definition code and the clean file complete the picture.
 */
#include "storage/engine/index_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/data_file.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/index_page.h"
#include "storage/engine/tests/table_file_support.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

using namespace vovida;
using enginetest::CodeOf;
using enginetest::LE16;
using enginetest::LE32;
using enginetest::MakeField;
using enginetest::ShortString;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Slot n's definition starts at 512 + 768 * n. Slot 0 is the primary index, 1 to 30 are the
// secondary ones and 31 is the text index.
constexpr std::int64_t kDefinitionsAt = 512;
// The 32 slots take 32 * 768 = 24576 bytes, and 512 + 24576 = 25088. Page n starts at 25088 + (n -
// 1) * 1024, since pages count from 1 and 0 stands for no page.
constexpr std::int64_t kPagesAt = 25088;

// An index definition of the listed fields.
TIndexDefinition IndexOf(const std::string& Name, std::vector<std::int16_t> Fields,
                         std::uint16_t KeySize, bool Unique, std::uint8_t Compression) {
    // KeySize is stored as the caller gives it, not computed. Name takes 12 bytes in a key and Qty
    // 5, and an index that is not unique adds 4, so ByName needs 12 + 5 + 4 = 21 and ByQty 5 + 4 =
    // 9.
    TIndexDefinition d;
    d.Name = Name;
    d.KeySize = KeySize;
    d.Unique = Unique;
    d.Compression = Compression;
    d.FieldCount = static_cast<std::uint8_t>(Fields.size());
    // Entries past the listed fields keep 0, which ends the list when the definition is read.
    for (std::size_t i = 0; i < Fields.size(); ++i) d.FieldNumbers[i] = Fields[i];
    return d;
}

TIndexDefinition TextIndexOf(std::vector<std::int16_t> Fields) {
    TIndexDefinition d = IndexOf(std::string(kTextIndexName), Fields, kTextIndexKeySize, false, icFull);
    // This flag is stored in byte 515 of the slot, just after the field numbers, which take bytes
    // 259 to 514.
    d.NoKeyCounts = true;
    return d;
}

// The table: Name String(10), Qty Integer, Memo memo BLOB, Remarks String(400);
// primary index on Qty, "ByName" (Name, Qty) and "ByQty" (Qty), both not unique,
// and a text index on Name and Memo. Page size 1024.
class IndexFileTest : public enginetest::TableFileTest {
  protected:
    // Makes only the data file. A test that needs an index file calls CreateIndexFile or
    // NewIndexFile itself, and both rely on data being set here.
    void SetUp() override {
        TableFileTest::SetUp();
        CreateDataFile({MakeField("Name", kTypeString, 10), MakeField("Qty", kTypeInteger),
                        MakeField("Memo", kTypeBlob, 0, kSubtypeMemo),
                        MakeField("Remarks", kTypeString, 400)},
                       1024, 512, Encrypted());
    }
    // Asked from SetUp, when the object is fully built, so the answer of a derived fixture counts.
    // Called from a constructor, it would give this one.
    virtual bool Encrypted() const { return false; }
    std::unique_ptr<TIndexFile> NewIndexFile() {
        auto f = std::make_unique<TIndexFile>(engine, &table, *data);
        f->Name = Name("items.idx");
        f->InMemory = InMemory();
        return f;
    }
    // Creates the index file with the table's indexes and closes it.
    void CreateIndexFile() {
        // A new object each time, so nothing cached by an earlier TIndexFile can answer for the
        // file.
        index = NewIndexFile();
        index->CreateFile();
        index->SetPrimaryIndexDef(IndexOf("", {2}, 5, true, icNone));
        EXPECT_EQ(index->AddSecondaryIndexDef(IndexOf("ByName", {1, 2}, 21, false, icFull)), 1);
        EXPECT_EQ(index->AddSecondaryIndexDef(IndexOf("ByQty", {2}, 9, false, icNone)), 2);
        // The text index is put straight into its slot and not added to the secondary ones, so the
        // stored count of secondary indexes stays 2.
        index->ReplaceIndexDef(kTextIndexSlot, TextIndexOf({1, 3}));
        // The header (counts and roots) and the definitions are written by separate calls, and a
        // new file needs both.
        index->WriteHeader(false);
        index->WriteDefinitions(false);
        index->Close();
    }
    // Open accepts most damage to definitions and roots without an error; finding it is left to
    // VerifyHeader and RepairHeader. That is why the damage tests can open a patched file first.
    void OpenIndexFile() {
        index = NewIndexFile();
        index->Open();
    }
    // Offset counts from the start of the slot: 0 is the name's length byte, 61 the key size, 130
    // the field count, 259 the first field number and 261 the second.
    void PatchIndexDef(int Slot, std::int64_t Offset, const Bytes& Patch) {
        PatchFile("items.idx", kDefinitionsAt + 768 * Slot + Offset, Patch);
    }

    std::unique_ptr<TIndexFile> index;
};

// Bool() gives every test of the fixture two runs, one for each parameter value, named by
// FileKindName.
INSTANTIATE_TEST_SUITE_P(Kinds, IndexFileTest, ::testing::Bool(), enginetest::FileKindName);

TEST_P(IndexFileTest, HeaderDefinitionsAndPagesLieAtTheirOffsets) {
    CreateIndexFile();
    Bytes f = FileBytes("items.idx");
    // A file without pages ends exactly where page 1 would begin.
    ASSERT_EQ(f.size(), static_cast<std::size_t>(kPagesAt));
    EXPECT_EQ(f[8], 6);
    EXPECT_EQ(0, std::memcmp(&f[9], engine.SignatureDigest.data(), 16));
    EXPECT_EQ(GetLE32(&f[25]), 0u);
    EXPECT_EQ(GetLE32(&f[29]), 1u) << "next new page";
    EXPECT_EQ(f[33], 2) << "secondary indexes";
    // The root pages lie at 34 and the data root pages at 162, 32 numbers of 4 bytes each: 34 +
    // 128 = 162 and 162 + 128 = 290, where this flag follows them.
    EXPECT_EQ(f[290], 1) << "header-changed flag as written";

    const std::uint8_t* primary = &f[kDefinitionsAt];
    EXPECT_EQ(primary[0], 0) << "no name";
    EXPECT_EQ(GetLE16(primary + 61), 5);
    EXPECT_EQ(primary[128], 1) << "unique";
    EXPECT_EQ(primary[130], 1);
    EXPECT_EQ(GetLE16(primary + 259), 2);
    EXPECT_EQ(GetLE16(primary + 261), 0);

    const std::uint8_t* byName = &f[kDefinitionsAt + 768];
    EXPECT_EQ(byName[0], 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(byName + 1), 6), "ByName");
    EXPECT_EQ(GetLE16(byName + 61), 21);
    EXPECT_EQ(byName[128], 0);
    EXPECT_EQ(byName[129], icFull);
    EXPECT_EQ(byName[130], 2);
    // Field numbers take two bytes each, so the second one is at 259 + 2 = 261.
    EXPECT_EQ(GetLE16(byName + 261), 2);
    for (std::size_t i = 516; i < 768; ++i) ASSERT_EQ(byName[i], 0) << "working and reserved " << i;

    for (std::size_t at = kDefinitionsAt + 3 * 768; at < kDefinitionsAt + 31 * 768; ++at)
        ASSERT_EQ(f[at], 0) << "unused slots are zeros";
    const std::uint8_t* text = &f[kDefinitionsAt + 31 * 768];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "Sys Text");
    EXPECT_EQ(GetLE16(text + 61), 68);
    EXPECT_EQ(text[129], icFull);
    EXPECT_EQ(text[515], 1);

    // A first page of ByName, and its root in the header.
    OpenIndexFile();
    TBuffer* b = nullptr;
    // The arguments name slot 1 and page 1. The file has no page yet and its next new page is 1,
    // so this call makes the page, and the next new page becomes 2.
    ASSERT_TRUE(index->GetBuffer(nullptr, 1, 1, false, 0, b));
    auto* page = static_cast<TPage*>(b);
    EXPECT_EQ(page->GetKeySize(), 21) << "a page takes its index's layout";
    EXPECT_FALSE(page->IsUnique());
    page->SetPageType(kPageRootLeaf);
    std::int32_t position = 0;
    const Bytes key(21, 0x41);
    // Position 0 puts the key in front of the empty page's entries. Entries count from 1, so the
    // pointer and the compression calls below name entry 1.
    page->InsertEntry(key.data(), position);
    page->SetEntryPointer(1, 3);
    // ByName is fully compressed, so the packed size in the page must be brought up to date after
    // the insert. The only entry has no earlier key to share bytes with, so it counts its whole 21
    // bytes and 6 more, 27 in all.
    page->UpdateCompression(1, true);
    index->ReleaseBuffer(b);
    index->SetRootPage(1, 1);
    index->SetDataRootPage(kTextIndexSlot, 1);
    // FlushDirty writes the pages and WriteHeader the roots and the next new page, so both come
    // before the bytes are read back. The page was released beforehand.
    index->FlushDirty(false);
    index->WriteHeader(false);
    index->Close();
    f = FileBytes("items.idx");
    ASSERT_EQ(f.size(), static_cast<std::size_t>(kPagesAt + 1024));
    EXPECT_EQ(GetLE32(&f[29]), 2u);
    EXPECT_EQ(GetLE32(&f[34 + 4]), 1u) << "root of slot 1";
    EXPECT_EQ(GetLE32(&f[162 + 4 * 31]), 1u) << "data root of the text index";
    EXPECT_EQ(f[kPagesAt], kPageRootLeaf);
    EXPECT_EQ(GetLE16(&f[kPagesAt + 1]), 1);
    EXPECT_EQ(GetLE16(&f[kPagesAt + 11]), 21 + 6) << "packed size of one full entry";

    // Reading through a new object shows that the packed entry unpacks to the same 21 bytes.
    OpenIndexFile();
    ASSERT_TRUE(index->GetBuffer(nullptr, 1, 1, false, 0, b));
    EXPECT_EQ(Bytes(static_cast<TPage*>(b)->GetEntryKey(1), static_cast<TPage*>(b)->GetEntryKey(1) + 21),
              key);
    index->ReleaseBuffer(b);
}

TEST(IndexDefinitionCodec, RoundTripsEveryMember) {
    TIndexDefinition d;
    d.Name = "ByCustomerAndDate";
    // 4106 is more than 255, so a codec that kept a single byte of the key size would fail here.
    d.KeySize = 4106;
    d.Descending = true;
    d.CaseInsensitive = true;
    d.Unique = true;
    d.Compression = icTrailingByte;
    d.FieldCount = 128;
    for (int i = 0; i < 128; ++i) {
        // Even places get i + 1 and odd places -2: the list runs 1, -2, 3, -2, 5 and so on. This
        // covers positive and negative numbers in all 128 places.
        d.FieldNumbers[i] = static_cast<std::int16_t>(i % 2 ? -1 - (i % 2) : i + 1);
        d.DescendingFields[i] = i % 3 == 0;
    }
    d.NoKeyCounts = true;
    Bytes bytes(768);
    EncodeIndexDefinition(d, bytes.data());
    // -2 in two bytes is 65536 - 2 = 65534, or 0xFFFE. Place 1 lies 2 bytes after the start of the
    // list at 259.
    EXPECT_EQ(GetLE16(&bytes[259 + 2]), 0xFFFE) << "RecordHash is -2";
    const TIndexDefinition back = DecodeIndexDefinition(bytes.data());
    EXPECT_EQ(back.Name, d.Name);
    EXPECT_EQ(back.KeySize, d.KeySize);
    EXPECT_TRUE(back.Descending);
    EXPECT_TRUE(back.CaseInsensitive);
    EXPECT_TRUE(back.Unique);
    EXPECT_EQ(back.Compression, icTrailingByte);
    EXPECT_EQ(back.FieldCount, 128);
    EXPECT_EQ(back.FieldNumbers, d.FieldNumbers);
    EXPECT_EQ(back.DescendingFields, d.DescendingFields);
    EXPECT_TRUE(back.NoKeyCounts);
    // With all 128 places filled there is no closing 0, so the count has to stop at the end of the
    // list.
    EXPECT_EQ(back.ListedFieldCount(), 128);

    const TIndexDefinition primary = DefaultPrimaryIndexDefinition();
    EXPECT_EQ(primary.KeySize, 5);
    EXPECT_EQ(primary.FieldNumbers[0], -1);
    EXPECT_TRUE(primary.Unique);
}

TEST_P(IndexFileTest, KeyTotalsCountNullFlagsAndPseudoFields) {
    // The totals come from the fields alone; the key size of 0 in these definitions is not used.
    // They are unique, so no 4 extra bytes are added.
    index = NewIndexFile();
    EXPECT_EQ(index->ComputeKeyTotal(IndexOf("", {2}, 0, true, 0)), 5) << "Integer: 1 + 4";
    EXPECT_EQ(index->ComputeKeyTotal(IndexOf("", {1, 2}, 0, true, 0)), 12 + 5);
    // The pseudo-fields -1 and -2 take 5 and 17 bytes with their null flags.
    EXPECT_EQ(index->ComputeKeyTotal(IndexOf("", {-1, -2}, 0, true, 0)), 5 + 17);
    EXPECT_TRUE(IsValidIndexPageSize(1024));
    EXPECT_TRUE(IsValidIndexPageSize(16384));
    EXPECT_FALSE(IsValidIndexPageSize(1028)) << "not a multiple of 8";
    // 16392 is 16384 + 8, a multiple of 8, so it is refused for being above the largest size.
    EXPECT_FALSE(IsValidIndexPageSize(16392));
    EXPECT_FALSE(IsValidIndexPageSize(0));
}

TEST_P(IndexFileTest, DefinitionsAreRefusedWithTheirCodes) {
    index = NewIndexFile();
    index->CreateFile();
    EXPECT_TRUE(index->HasDefaultPrimaryIndex() == false) << "a new file has no primary yet";
    index->SetPrimaryIndexDef(DefaultPrimaryIndexDefinition());
    EXPECT_TRUE(index->HasDefaultPrimaryIndex());
    // The default primary index may be replaced by a real one. Once a real one is set, another is
    // refused, as the last check on the primary shows.
    index->SetPrimaryIndexDef(IndexOf("Ignored", {2}, 5, false, icNone));
    EXPECT_EQ(index->GetIndexDef(0)->Name, "") << "the primary has no name";
    EXPECT_TRUE(index->GetIndexDef(0)->Unique) << "and is unique";
    EXPECT_EQ(CodeOf([&] { index->SetPrimaryIndexDef(IndexOf("", {1}, 12, true, 0)); }),
              VOVIDA_PRIMARYKEYREDEFINE);

    try {
        index->AddSecondaryIndexDef(IndexOf("ByMemo", {1, 3}, 21, false, 0));
        // Reached only when nothing was thrown; without it a definition that was wrongly accepted
        // would pass the test unnoticed.
        ADD_FAILURE();
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_SEARCHCOLREQD);
        EXPECT_EQ(e.FieldName, "Memo");
        EXPECT_EQ(e.IndexName, "ByMemo");
        EXPECT_EQ(e.TableName, "Items");
    }
    // A name of blanks alone counts as no name, and a name may not begin with a digit.
    EXPECT_EQ(CodeOf([&] { index->AddSecondaryIndexDef(IndexOf("  ", {1}, 16, false, 0)); }),
              VOVIDA_INDEXNAMEREQUIRED);
    EXPECT_EQ(CodeOf([&] { index->AddSecondaryIndexDef(IndexOf("1st", {1}, 16, false, 0)); }),
              VOVIDA_INVALIDINDEXNAME);
    TIndexDefinition tooMany = IndexOf("Wide", {1}, 16, false, 0);
    // Only the count goes past the 128 places. The list still holds one valid field, so the
    // refusal must come from the count.
    tooMany.FieldCount = 129;
    EXPECT_EQ(CodeOf([&] { index->AddSecondaryIndexDef(tooMany); }), VOVIDA_INDEXLIMIT);

    index->AddSecondaryIndexDef(IndexOf("ByName", {1}, 16, false, 0));
    // Names are compared without case and without the blanks around them, so this is ByName again.
    EXPECT_EQ(CodeOf([&] { index->AddSecondaryIndexDef(IndexOf(" byname ", {1}, 16, false, 0)); }),
              VOVIDA_INDEXEXISTS);
    EXPECT_TRUE(index->IndexDefExists("BYNAME"));
    EXPECT_FALSE(index->IndexDefExists("ByQty"));
    // These 29 and ByName make 30, the most a file takes, with slot 0 and slot 31 kept for the
    // primary and the text index. The total also shows that the refused definitions above were not
    // counted.
    for (int i = 2; i <= 30; ++i)
        index->AddSecondaryIndexDef(IndexOf("I" + std::to_string(i), {2}, 9, false, 0));
    EXPECT_EQ(index->GetSecondaryIndexCount(), 30);
    EXPECT_EQ(CodeOf([&] { index->AddSecondaryIndexDef(IndexOf("I31", {2}, 9, false, 0)); }),
              VOVIDA_INDEXLIMIT);
}

TEST_P(IndexFileTest, DeletingASecondaryIndexMovesTheLaterOnesDown) {
    CreateIndexFile();
    OpenIndexFile();
    index->AddSecondaryIndexDef(IndexOf("ByRemarks", {4}, 406, false, 0));
    // The page numbers here are made up; no page is read, only the moves of the numbers between
    // slots are checked.
    index->SetRootPage(2, 20);
    index->SetRootPage(3, 30);
    index->SetDataRootPage(3, 31);
    // With true the slot is closed up: ByRemarks moves from 3 to 2 together with its root 30 and
    // data root 31, and slot 3 is left empty.
    index->DeleteIndexDef(2, true);
    EXPECT_EQ(index->GetSecondaryIndexCount(), 2);
    EXPECT_EQ(index->GetIndexDef(2)->Name, "ByRemarks");
    EXPECT_EQ(index->GetRootPage(2), 30);
    EXPECT_EQ(index->GetDataRootPage(2), 31);
    EXPECT_EQ(index->GetRootPage(3), 0);
    EXPECT_EQ(index->GetIndexDef(3)->Name, "");

    index->SetRootPage(0, 5);
    // Slot 0 cannot be closed up, since the primary index must stay, so the default definition
    // takes its place.
    index->DeleteIndexDef(0, true);
    EXPECT_EQ(index->GetRootPage(0), 0);
    EXPECT_TRUE(index->HasDefaultPrimaryIndex()) << "the primary becomes the default one";
    EXPECT_EQ(index->GetIndexDef(0)->KeySize, 5);

    index->SetRootPage(1, 8);
    index->DeleteIndexDef(1, false);
    EXPECT_EQ(index->GetRootPage(1), 0) << "without removing, only the root is emptied";
    EXPECT_EQ(index->GetIndexDef(1)->Name, "ByName");
    EXPECT_EQ(index->GetSecondaryIndexCount(), 2);

    TIndexDefinition renamed = *index->GetIndexDef(1);
    renamed.Name = "NameOrder";
    renamed.KeySize = 99;  // not taken
    // UpdateIndexDef takes over the new name but not the key size, which has to go on matching the
    // keys already stored.
    index->UpdateIndexDef(1, renamed);
    EXPECT_EQ(index->GetIndexDef(1)->Name, "NameOrder");
    EXPECT_EQ(index->GetIndexDef(1)->KeySize, 21);
}

TEST_P(IndexFileTest, OpenRefusesTooManySecondariesAndBadPageSizes) {
    CreateIndexFile();
    // Byte 33 is the number of secondary indexes; 31 is one above the limit.
    PatchFile("items.idx", 33, {31});
    EXPECT_EQ(CodeOf([&] { OpenIndexFile(); }), VOVIDA_HEADERCORRUPT);
    CreateIndexFile();
    // The page size is kept with the data file, so it can be wrong while the index file itself is
    // intact. 1020 is not a multiple of 8. Opening reports a corrupt header for it, creating
    // reports a limit.
    data->SetIndexPageSize(1020);
    EXPECT_EQ(CodeOf([&] { OpenIndexFile(); }), VOVIDA_HEADERCORRUPT);
    EXPECT_EQ(CodeOf([&] { NewIndexFile()->CreateFile(); }), VOVIDA_INDEXLIMIT);
    // The page size is set right again first, so that the version byte, 4 instead of 6, is the
    // only thing left to refuse.
    data->SetIndexPageSize(1024);
    PatchFile("items.idx", 8, {4});
    EXPECT_EQ(CodeOf([&] { OpenIndexFile(); }), VOVIDA_OLDVERSION);
}

TEST_P(IndexFileTest, TruncateEmptiesPagesButKeepsDefinitions) {
    CreateIndexFile();
    OpenIndexFile();
    TBuffer* b = nullptr;
    ASSERT_TRUE(index->GetBuffer(nullptr, 1, 1, false, 0, b));
    index->ReleaseBuffer(b);
    index->SetRootPage(1, 1);
    // Page 1 is both root and first free page here. No real tree would have that, but it gives
    // Truncate two numbers to reset.
    index->SetFirstFreePage(1);
    index->FlushDirty(false);
    index->WriteHeader(false);
    index->Truncate();
    // The file's header was last written with page 1 in it, so the emptied state is written over
    // it. The definitions are not written again and must still be there at the next open.
    index->WriteHeader(false);
    index->Close();
    const Bytes f = FileBytes("items.idx");
    EXPECT_EQ(f.size(), static_cast<std::size_t>(kPagesAt));
    EXPECT_EQ(GetLE32(&f[0]), 1u);
    EXPECT_EQ(GetLE32(&f[25]), 0u);
    EXPECT_EQ(GetLE32(&f[29]), 1u);
    EXPECT_EQ(GetLE32(&f[38]), 0u);
    OpenIndexFile();
    EXPECT_EQ(index->GetIndexDef(1)->Name, "ByName");
}

TEST_P(IndexFileTest, ADamagedPageFailsEveryTimeItIsAskedFor) {
    CreateIndexFile();
    OpenIndexFile();
    TBuffer* b = nullptr;
    ASSERT_TRUE(index->GetBuffer(nullptr, 1, 1, false, 0, b));
    // A valid type is stored first, so that the patched type byte below is the only damage.
    static_cast<TPage*>(b)->SetPageType(kPageLeaf);
    index->ReleaseBuffer(b);
    index->FlushDirty(false);
    index->WriteHeader(false);
    index->Close();
    PatchFile("items.idx", kPagesAt, {9});
    OpenIndexFile();
    EXPECT_EQ(CodeOf([&] { index->GetBuffer(nullptr, 1, 1, false, 0, b); }), VOVIDA_INDEXCORRUPT);
    // If the failed load left its buffer in the cache, the second request could find it there and
    // return a damaged page without an error.
    EXPECT_EQ(index->FindCachedBuffer(1), nullptr) << "no half-loaded page stays cached";
    EXPECT_EQ(CodeOf([&] { index->GetBuffer(nullptr, 1, 1, false, 0, b); }), VOVIDA_INDEXCORRUPT);
}

class EncryptedIndexFileTest : public IndexFileTest {
  protected:
    bool Encrypted() const override { return true; }
};

INSTANTIATE_TEST_SUITE_P(Kinds, EncryptedIndexFileTest, ::testing::Bool(),
                         enginetest::FileKindName);

TEST_P(EncryptedIndexFileTest, HeaderDefinitionsAndPagesAreEnciphered) {
    CreateIndexFile();
    OpenIndexFile();
    TBuffer* b = nullptr;
    // Slot 2 is ByQty, which is not compressed, so its key can be looked up as plain bytes after
    // deciphering.
    ASSERT_TRUE(index->GetBuffer(nullptr, 2, 1, false, 0, b));
    auto* page = static_cast<TPage*>(b);
    page->SetPageType(kPageRootLeaf);
    std::int32_t position = 0;
    // The key is a flag byte, the four bytes of 7 and the four bytes of 1, the same number as the
    // entry's pointer: 1 + 4 + 4 = 9.
    const Bytes key{1, 0, 0, 0, 7, 0, 0, 0, 1};
    page->InsertEntry(key.data(), position);
    page->SetEntryPointer(1, 1);
    index->ReleaseBuffer(b);
    index->SetRootPage(2, 1);
    index->FlushDirty(false);
    index->WriteHeader(false);
    index->Close();

    Bytes f = FileBytes("items.idx");
    Bytes header(f.begin(), f.begin() + 512);
    const Bytes enciphered = header;
    // The header, the whole block of 32 definitions and each page are enciphered as separate
    // units, so each is deciphered by a call of its own with its full length.
    table.DecryptBuffer(header.data(), 512);
    EXPECT_NE(header, enciphered) << "the header is enciphered";
    EXPECT_EQ(header[8], 6);
    EXPECT_EQ(header[33], 2);
    EXPECT_EQ(GetLE32(&header[34 + 8]), 1u);
    Bytes definitions(f.begin() + 512, f.begin() + kPagesAt);
    table.DecryptBuffer(definitions.data(), static_cast<std::int32_t>(definitions.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&definitions[768 + 1]), 6), "ByName");
    Bytes pageBytes(f.begin() + kPagesAt, f.end());
    table.DecryptBuffer(pageBytes.data(), 1024);
    EXPECT_EQ(pageBytes[0], kPageRootLeaf);
    // A page's entries begin at byte 13, after the two bytes of packed size at 11, so the 9 key
    // bytes run from 13 to 21.
    EXPECT_EQ(Bytes(pageBytes.begin() + 13, pageBytes.begin() + 22), key);

    OpenIndexFile();
    EXPECT_EQ(index->GetIndexDef(1)->Name, "ByName");
    EXPECT_EQ(index->GetRootPage(2), 1);
    ASSERT_TRUE(index->GetBuffer(nullptr, 2, 1, false, 0, b));
    EXPECT_EQ(static_cast<TPage*>(b)->GetEntryPointer(1), 1);
    index->ReleaseBuffer(b);
}

// Damage to the index file, its verification at open and the lines of a repair.
struct TIndexDamage {
    const char* What;
    std::function<void()> Damage;
    std::vector<std::string> RepairLines;    // as a repair logs them
    std::vector<std::string> VerifyLines;    // when they differ beyond the endings
    // When false, the test stops after the repair and does not open and verify the file again.
    bool Mendable;                           // a repaired file verifies clean
};

// Turns the lines of a repair into those of a pass that only verifies: "Invalid key size of 20 for
// index ByName, error fixed" loses its last 13 characters.
std::vector<std::string> WithoutEndings(const std::vector<std::string>& Lines) {
    std::vector<std::string> out;
    for (std::string line : Lines) {
        for (const char* ending :
             {", error fixed and field removed from index", ", error fixed and index removed",
              ", error fixed"}) {
            const std::size_t at = line.rfind(ending);
            // An ending counts only at the very end of the line. The test for npos must come
            // first: npos + 13 wraps round to 12, so a line of 12 characters would seem to match
            // and erase would throw.
            if (at != std::string::npos && at + std::strlen(ending) == line.size()) {
                line.erase(at);
                break;
            }
        }
        out.push_back(line);
    }
    return out;
}

TEST_P(IndexFileTest, VerifyAndRepairReportEachFinding) {
    std::string longName(60, 'N');
    longName += '\x15';  // the key size's low byte, read as the name's 61st character
    // The damage functions run later, one per round, each on a newly created file. The sizes in
    // the lines are of two kinds. A wrong stored size is quoted as stored, such as 20, while a key
    // too big for the page is quoted as computed from its fields: Remarks 402 + Qty 5 = 407.
    const TIndexDamage damages[] = {
        {"a free page beyond the file", [&] { PatchFile("items.idx", 25, LE32(5)); },
         {"Invalid free index page pointer, error fixed"}, {}, false},
        {"a name beginning with a digit", [&] { PatchIndexDef(1, 0, ShortString("1st", 60)); },
         {"Invalid index name for index 1st, error fixed"}, {}, true},
        {"a name of 61 characters",
         [&] {
             // 61 bytes are written, the length byte and 60 letters. The patch ends before offset
             // 61, so the stored key size of 21 stays intact.
             Bytes name(61, 'N');
             name[0] = 61;
             PatchIndexDef(1, 0, name);
         },
         {"Invalid index name (too long) for index " + longName + ", error fixed"}, {}, true},
        {"a duplicate name", [&] { PatchIndexDef(2, 0, ShortString("BYNAME", 60)); },
         {"Duplicate index name for index BYNAME, error fixed"}, {}, true},
        {"a named primary index", [&] { PatchIndexDef(0, 0, ShortString("Main", 60)); },
         {"Invalid primary index definition, error fixed"}, {}, true},
        {"a field the table doesn't have", [&] { PatchIndexDef(1, 261, LE16(9)); },
         {"Invalid field number 9 in index ByName, error fixed and field removed from index",
          "Invalid key size of 21 for index ByName, error fixed",
          "Invalid key field count of 2 for index ByName, error fixed"},
         {"Invalid field number 9 in index ByName", "Invalid key size of 21 for index ByName"},
         true},
        {"a BLOB key field", [&] { PatchIndexDef(2, 259, LE16(3)); },
         {"Invalid field number 3 in index ByQty, error fixed and field removed from index",
          "Invalid key size of 0 for index ByQty, error fixed and index removed",
          "Invalid key field count of 1 for index ByQty, error fixed"},
         {"Invalid field number 3 in index ByQty", "Invalid key size of 9 for index ByQty"},
         true},
        {"a field after the end of the list",
         [&] {
             // The list becomes 1, 0, 2. The field count of 1 and the key size of 12 + 4 = 16 are
             // set to match the part before the 0, so the stray field is the only finding.
             PatchIndexDef(1, 261, LE16(0));
             PatchIndexDef(1, 263, LE16(2));
             PatchIndexDef(1, 130, {1});
             PatchIndexDef(1, 61, LE16(16));
         },
         {"Invalid field number 2 in index ByName, error fixed and field removed from index"},
         {}, true},
        {"a key too big for the page", [&] { PatchIndexDef(1, 259, LE16(4)); },
         {"Invalid key size of 407 for index ByName, error fixed and index removed"}, {}, true},
        {"a wrong stored key size", [&] { PatchIndexDef(1, 61, LE16(20)); },
         {"Invalid key size of 20 for index ByName, error fixed"}, {}, true},
        {"a wrong key field count", [&] { PatchIndexDef(2, 130, {3}); },
         {"Invalid key field count of 3 for index ByQty, error fixed"}, {}, true},
        {"a root beyond the file", [&] { PatchFile("items.idx", 34 + 4, LE32(7)); },
         {"Invalid root page pointer for index ByName, error fixed"}, {}, false},
        {"a data root beyond the file", [&] { PatchFile("items.idx", 162 + 4 * 31, LE32(7)); },
         {"Invalid data root page pointer for index Sys Text, error fixed"}, {}, false},
        {"a wrong text index key size", [&] { PatchIndexDef(31, 61, LE16(60)); },
         {"Invalid index definition for index Sys Text, error fixed"}, {}, true},
        {"a text index on an Integer", [&] { PatchIndexDef(31, 261, LE16(2)); },
         {"Invalid field number 2 in index Sys Text, error fixed and field removed from index",
          "Invalid key field count of 2 for index Sys Text, error fixed"},
         {"Invalid field number 2 in index Sys Text"}, true},
    };
    for (const TIndexDamage& d : damages) {
        SCOPED_TRACE(d.What);
        CreateIndexFile();
        d.Damage();
        OpenIndexFile();
        EXPECT_EQ(CodeOf([&] { index->VerifyHeader(); }), VOVIDA_HEADERCORRUPT);

        cursor.Lines.clear();
        // RepairHeader returns false when it finds something, whether it mends it or not. With
        // true it changes nothing, so later checks still see the damaged fields. For field number
        // 9 the count of 2 still agrees with the list, and only a repair, having removed the
        // field, logs the count as well.
        EXPECT_FALSE(index->RepairHeader(&cursor, true));
        EXPECT_EQ(cursor.Lines, d.VerifyLines.empty() ? WithoutEndings(d.RepairLines) : d.VerifyLines)
            << "verify only";
        EXPECT_FALSE(index->HeaderChanged);
        EXPECT_FALSE(index->DefinitionsChanged);

        cursor.Lines.clear();
        // The same open file is gone through again. It reports the damage a second time only
        // because the first pass left it alone.
        EXPECT_FALSE(index->RepairHeader(&cursor, false));
        EXPECT_EQ(cursor.Lines, d.RepairLines) << "repair";
        index->WriteHeader(false);
        index->WriteDefinitions(false);
        index->Close();
        if (!d.Mendable) continue;
        OpenIndexFile();
        // CodeOf gives 0 when nothing is thrown.
        EXPECT_EQ(CodeOf([&] { index->VerifyHeader(); }), 0) << "repaired";
        index->Close();
    }
}

TEST_P(IndexFileTest, RepairMendsNamesAndRemovesWhatCannotStay) {
    CreateIndexFile();
    PatchIndexDef(1, 0, ShortString("1st", 60));
    PatchIndexDef(2, 259, LE16(4));  // ByQty on Remarks: 402 bytes, too big
    OpenIndexFile();
    EXPECT_EQ(CodeOf([&] { index->VerifyHeader(); }), VOVIDA_HEADERCORRUPT);
    index->RepairHeader(&cursor, false);
    // A name with a digit in front is mended by an underscore, so the index is kept; an index
    // whose key cannot fit is removed.
    EXPECT_EQ(index->GetIndexDef(1)->Name, "_1st");
    EXPECT_EQ(index->GetSecondaryIndexCount(), 1) << "ByQty removed";
    EXPECT_TRUE(index->DefinitionsChanged);
    EXPECT_TRUE(index->HeaderChanged);
    // The check passes before anything is written, so the repair also left the definitions, count
    // and roots in memory in agreement.
    EXPECT_EQ(CodeOf([&] { index->VerifyHeader(); }), 0);
}

TEST_P(IndexFileTest, ACleanFileVerifies) {
    CreateIndexFile();
    OpenIndexFile();
    EXPECT_EQ(CodeOf([&] { index->VerifyHeader(); }), 0);
    // The counterpart of the damage test: true and no lines when there is nothing to report.
    EXPECT_TRUE(index->RepairHeader(&cursor, true));
    EXPECT_TRUE(cursor.Lines.empty());
}

}  // namespace
