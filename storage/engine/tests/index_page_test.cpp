/*
 * Builds index pages in memory, writes them to byte buffers and loads them back, checking both the
 * exact bytes and the keys that return. Leaf fills a page in key order, Save yields its image, and
 * Load makes a second page that is given the same key layout before it reads that image. The pages
 * share one index file object, which takes the page size and the encrypted flag from the data
 * file's header, so changing that header affects pages already built. Other tests edit pages in
 * place, fill them to their limit, or damage a saved image and expect a refusal.
 */
#include "storage/engine/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/data_file.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/index_file.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/little_endian.h"

using namespace vovida;
using enginetest::CodeOf;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Key = std::vector<std::uint8_t>;

// Pages of an index file whose table exists only in memory: the data file's header
// gives the page size and the encrypted flag.
class IndexPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.StartEngine("vovida.lck");
        SetPageSize(1024);
    }
    void SetPageSize(std::int32_t PageSize) {
        // Passes on the fixture's current Encrypted and Check as well, so both must be set before
        // this is called.
        data.SetTableAttributes(0, 0, 0, Encrypted, Check, "", PageSize, 512, 0);
    }
    void Encrypt() {
        // The password comes first because the check is made from it.
        table.SetPassword("secret");
        Check = table.MakePasswordCheck();
        Encrypted = true;
        // Writes the header again with the page size unchanged, which puts the encrypted flag into
        // effect.
        SetPageSize(file.GetPageSize());
    }
    // A leaf of the layout holding Keys in order, record numbers 1, 2, ...
    std::unique_ptr<TPage> Leaf(const std::vector<Key>& Keys, std::uint8_t Compression,
                                bool Unique) {
        auto page = std::make_unique<TPage>(file);
        // The key size comes from the first key, so all keys must have the same length. With no
        // keys it is 0, and the caller has to set the layout again before inserting.
        page->SetKeyLayout(static_cast<std::uint16_t>(Keys.empty() ? 0 : Keys[0].size()), Unique,
                           false, Compression);
        page->SetPageType(kPageRootLeaf);
        std::int32_t position = 0;
        for (const Key& k : Keys) {
            // InsertEntry puts the key after the given position and moves position to the new
            // entry, so starting from 0 the entries become 1, 2, 3.
            page->InsertEntry(k.data(), position);
            page->SetEntryPointer(position, position);
            // Adds the new entry to the packed size. It has to follow the insert, since it
            // measures the entry already on the page.
            page->UpdateCompression(position, true);
        }
        return page;
    }
    // The page's bytes on file.
    Bytes Save(const TPage& Page) {
        Bytes bytes(static_cast<std::size_t>(file.GetPageSize()));
        Page.SaveToFile(bytes.data());
        return bytes;
    }
    // A page of the same layout loaded from Bytes.
    std::unique_ptr<TPage> Load(const TPage& Layout, const Bytes& PageBytes) {
        auto page = std::make_unique<TPage>(file);
        // The layout is not taken from the image. It must be set before loading, or the entries
        // could not be told apart.
        page->SetKeyLayout(Layout.GetKeySize(), Layout.IsUnique(), Layout.HasNoKeyCounts(),
                           Layout.GetCompression());
        page->LoadFromFile(PageBytes.data());
        return page;
    }
    std::vector<Key> Keys(const TPage& Page) {
        std::vector<Key> keys;
        // Entries are numbered from 1. Each key is copied out, as the pointers lead into the page
        // itself.
        for (std::int32_t n = 1; n <= Page.GetKeyCount(); ++n)
            keys.emplace_back(Page.GetEntryKey(n), Page.GetEntryKey(n) + Page.GetKeySize());
        return keys;
    }
    Bytes Body(const Bytes& PageBytes, std::size_t Length) {
        return Bytes(PageBytes.begin() + kPageHeaderSize, PageBytes.begin() + kPageHeaderSize + Length);
    }

    // The order of these members matters: data is built from engine and table, and file from all
    // three, so each must be declared after those it uses.
    TDataEngine engine;
    enginetest::TTestTable table;
    TDataFile data{engine, &table};
    TIndexFile file{engine, &table, data};
    bool Encrypted = false;
    TMD5Digest Check{};
};

Key Text(const std::string& s) {
    return Key(s.begin(), s.end());
}

TEST_F(IndexPageTest, DuplicateByteLeafStoresTheBytesAfterTheSharedPrefix) {
    auto page = Leaf({Text("AAAB"), Text("AAAC")}, icDuplicateByte, true);
    // An entry is a count of shared bytes, the remaining key bytes and a four-byte record number.
    // The second key shares "AAA" and stores just 'C': 1 + 1 + 4 = 6, after 1 + 4 + 4 = 9 for the
    // first.
    EXPECT_EQ(page->GetPackedSize(), 15) << "(4 + 5) + (1 + 5)";
    const Bytes bytes = Save(*page);
    EXPECT_EQ(bytes[0], kPageRootLeaf);
    // The header keeps the page type at byte 0, the number of entries at bytes 1 and 2, and the
    // packed size at bytes 11 and 12, low byte first.
    EXPECT_EQ(GetLE16(&bytes[1]), 2);
    EXPECT_EQ(GetLE16(&bytes[11]), 15);
    EXPECT_EQ(Body(bytes, 15), (Bytes{0, 'A', 'A', 'A', 'B', 1, 0, 0, 0, 3, 'C', 2, 0, 0, 0}));
    EXPECT_EQ(Keys(*Load(*page, bytes)), (std::vector<Key>{Text("AAAB"), Text("AAAC")}));
}

TEST_F(IndexPageTest, TrailingByteLeafDropsTrailingZeros) {
    auto page = Leaf({Key{0x41, 0x42, 0, 0}}, icTrailingByte, true);
    const Bytes bytes = Save(*page);
    // The leading 2 counts the zeros left off the end. Two key bytes and the record number follow:
    // 1 + 2 + 4 = 7.
    EXPECT_EQ(Body(bytes, 7), (Bytes{2, 0x41, 0x42, 1, 0, 0, 0}));
    EXPECT_EQ(GetLE16(&bytes[11]), 7);
    EXPECT_EQ(Keys(*Load(*page, bytes)), (std::vector<Key>{Key{0x41, 0x42, 0, 0}}));
}

TEST_F(IndexPageTest, FullCompressionOfANonUniqueKeyKeepsItsLastFourBytes) {
    const Key first{1, 'A', 'B', 0, 0, 0, 0, 0, 1};
    const Key second{1, 'A', 'C', 0, 0, 0, 0, 0, 2};
    auto page = Leaf({first, second}, icFull, false);
    const Bytes bytes = Save(*page);
    // Each entry has two counts, shared bytes and dropped zeros. The first stores 2 + 3 + 4 + 4 =
    // 13 bytes. The second shares {1, 'A'} and stores 'C' with its last four: 2 + 1 + 4 + 4 = 11.
    // The two zeros dropped from each lie before those last four bytes.
    EXPECT_EQ(page->GetPackedSize(), 13 + 11);
    EXPECT_EQ(Body(bytes, 24), (Bytes{0, 2, 1, 'A', 'B', 0, 0, 0, 1, 1, 0, 0, 0,  //
                                      2, 2, 'C', 0, 0, 0, 2, 2, 0, 0, 0}));
    EXPECT_EQ(Keys(*Load(*page, bytes)), (std::vector<Key>{first, second}));

    // Fewer than 5 bytes after the shared ones: nothing is dropped at the end.
    const Key third{1, 'A', 'C', 0, 0, 0, 0, 0, 3};
    auto near = Leaf({second, third}, icFull, false);
    // The keys differ in their ninth byte alone, so 8 are shared and one is left, too few to look
    // for zeros in front of the last four.
    EXPECT_EQ(near->GetEntryPrefixCount(2), 8);
    EXPECT_EQ(near->GetEntrySuffixCount(2), 0);
    EXPECT_EQ(Keys(*Load(*near, Save(*near))), (std::vector<Key>{second, third}));
}

TEST_F(IndexPageTest, NodesKeepChildAndCountUncompressed) {
    auto node = std::make_unique<TPage>(file);
    // Full compression is asked for on purpose: a node must ignore it and report a packed size of
    // 0.
    node->SetKeyLayout(5, true, false, icFull);
    node->SetPageType(kPageRootNode);
    std::int32_t position = 0;
    for (int i = 1; i <= 3; ++i) {
        const Key key{1, 0, 0, 0, static_cast<std::uint8_t>(i)};
        node->InsertEntry(key.data(), position);
        node->SetEntryPointer(position, 10 + i);
        node->SetEntryKeyCount(position, 100 * i);
    }
    EXPECT_EQ(node->GetPackedSize(), 0);
    EXPECT_EQ(node->GetTotalKeyCount(), 600);
    // Counts the keys under the children in front of entry 3: 100 + 200.
    EXPECT_EQ(node->GetKeysBefore(3), 300);
    node->IncEntryKeyCount(2);
    node->DecEntryKeyCount(1);
    const Bytes bytes = Save(*node);
    // A node entry is key, child page and key count: 5 + 4 + 4 = 13 bytes. The count reads 99
    // after the decrement from 100.
    EXPECT_EQ(Body(bytes, 13), (Bytes{1, 0, 0, 0, 1, 11, 0, 0, 0, 99, 0, 0, 0}));
    EXPECT_EQ(GetLE16(&bytes[11]), 0);
    auto back = Load(*node, bytes);
    EXPECT_EQ(back->GetEntryPointer(3), 13);
    EXPECT_EQ(back->GetEntryKeyCount(2), 201);
    EXPECT_TRUE(back->SameAs(*node));

    auto noCounts = std::make_unique<TPage>(file);
    // The third argument says that the index keeps no key counts. The 7 set below must then be
    // ignored and not reach the saved bytes.
    noCounts->SetKeyLayout(5, true, true, icNone);
    noCounts->SetPageType(kPageNode);
    position = 0;
    noCounts->InsertEntry(Key{1, 2, 3, 4, 5}.data(), position);
    noCounts->SetEntryPointer(1, 9);
    noCounts->SetEntryKeyCount(1, 7);
    EXPECT_EQ(noCounts->GetEntryKeyCount(1), 0) << "an index without key counts keeps none";
    EXPECT_EQ(Body(Save(*noCounts), 10), (Bytes{1, 2, 3, 4, 5, 9, 0, 0, 0, 0}));
}

TEST_F(IndexPageTest, CapacityFollowsKeySizeAndKind) {
    auto page = std::make_unique<TPage>(file);
    page->SetKeyLayout(20, true, false, icNone);
    page->SetPageType(kPageNode);
    // The body is 1024 - 13 = 1011 bytes. A node entry takes 20 + 4 + 4 = 28, while a leaf entry
    // has no key count and takes 24.
    EXPECT_EQ(page->GetMaxEntries(), 36) << "1011 div 28";
    page->SetPageType(kPageLeaf);
    EXPECT_EQ(page->GetMaxEntries(), 42) << "1011 div 24";
    // Sets the number alone, without adding entries, which is enough to test the limit: 42 * 24 =
    // 1008 fits and 43 * 24 = 1032 does not.
    page->SetKeyCount(42);
    EXPECT_FALSE(page->IsOverfull());
    page->SetKeyCount(43);
    EXPECT_TRUE(page->IsOverfull());
    // A page may be overfull in memory for a while, but it cannot be saved in that state.
    EXPECT_EQ(CodeOf([&] { Save(*page); }), VOVIDA_INDEXCORRUPT) << "never written past the body";

    // Keys that share long prefixes: a compressed leaf holds more than 42.
    std::vector<Key> keys;
    // The keys differ in their last byte alone. The first takes 1 + 20 + 4 = 25 bytes and each
    // later one 1 + 1 + 4 = 6, in total 619.
    for (int i = 0; i < 100; ++i) {
        Key k(20, 'x');
        k[19] = static_cast<std::uint8_t>(i);
        keys.push_back(k);
    }
    auto packed = Leaf(keys, icDuplicateByte, true);
    EXPECT_EQ(packed->GetPackedSize(), 25 + 99 * 6);
    EXPECT_FALSE(packed->IsOverfull());
    // GetMaxEntries counts uncompressed entries, so for a compressed leaf IsOverfull decides and
    // not this number.
    EXPECT_GT(packed->GetKeyCount(), packed->GetMaxEntries());
}

TEST_F(IndexPageTest, EntriesShiftOnInsertAndDelete) {
    auto page = Leaf({Text("AAAA"), Text("CCCC")}, icNone, true);
    // Position 1 means after the first entry, so the new key becomes entry 2.
    std::int32_t position = 1;
    page->InsertEntry(Text("BBBB").data(), position);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(Keys(*page), (std::vector<Key>{Text("AAAA"), Text("BBBB"), Text("CCCC")}));
    EXPECT_EQ(page->GetEntryPointer(3), 2) << "pointers move with their entries";
    position = 3;
    page->DeleteEntry(position);
    // Entry 3 was the last, so the position steps back to 2 to keep naming an entry.
    EXPECT_EQ(position, 2) << "stays within the new count";
    // In a leaf each entry counts as one key.
    EXPECT_EQ(page->GetKeysBefore(2), 1);
    EXPECT_EQ(page->GetEntryKeyCount(1), 1);
    EXPECT_EQ(CodeOf([&] { page->GetEntryKey(3); }), VOVIDA_INDEXCORRUPT);
    // Deleting at position 1 twice empties the page, because the second entry moves up after the
    // first delete.
    position = 1;
    page->DeleteEntry(position);
    page->DeleteEntry(position);
    EXPECT_EQ(page->GetKeyCount(), 0);
    // On an empty page the pointer of entry 1 reads as 0 and does not raise an error, unlike a key
    // beyond the count.
    EXPECT_EQ(page->GetEntryPointer(1), 0) << "an empty page";
}

// Sorted random keys of KeySize bytes with shared prefixes and zero tails; the last
// 4 bytes of a non-unique key tell equal keys apart.
std::vector<Key> RandomSortedKeys(std::mt19937& Random, int KeySize, bool Unique, int Count) {
    std::vector<Key> keys;
    const int body = Unique ? KeySize : KeySize - 4;
    for (int i = 0; i < Count; ++i) {
        Key k(static_cast<std::size_t>(KeySize), 0);
        // Between none and all of the body bytes are filled, and the rest stay zero, which gives
        // trailing compression tails of different lengths.
        const int used = static_cast<int>(Random() % static_cast<unsigned>(body + 1));
        // Four possible byte values make long shared prefixes likely, and the 0 among them also
        // puts zeros inside a key.
        static const std::uint8_t alphabet[] = {0, 1, 'A', 'B'};
        for (int b = 0; b < used; ++b) k[b] = alphabet[Random() % 4];
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    if (Unique) {
        // Removing repeats can leave fewer than Count keys.
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    } else {
        // Ascending big-endian numbers keep the order and make equal keys differ.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Numbering follows the sort, so equal bodies get rising tails. Index 300 becomes the
            // bytes 1 and 44; two bytes are enough for the counts used here.
            keys[i][KeySize - 2] = static_cast<std::uint8_t>(i >> 8);
            keys[i][KeySize - 1] = static_cast<std::uint8_t>(i);
        }
    }
    return keys;
}

TEST_F(IndexPageTest, PackThenUnpackGivesTheKeysBackInEveryMode) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(20240601);
    for (std::uint8_t mode : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
        for (bool unique : {true, false}) {
            for (int keySize : {5, 9, 24, 300}) {
                for (int round = 0; round < 10; ++round) {
                    SCOPED_TRACE("mode " + std::to_string(mode) + (unique ? " unique" : " non-unique") +
                                 " K " + std::to_string(keySize) + " round " + std::to_string(round));
                    std::vector<Key> keys = RandomSortedKeys(random, keySize, unique, 400);
                    // As many as fit: insert in order, take the last one out when the
                    // page is overfull.
                    auto page = Leaf({}, mode, unique);
                    // Leaf set a key size of 0 for want of keys, so the real one goes in before
                    // the first insert.
                    page->SetKeyLayout(static_cast<std::uint16_t>(keySize), unique, false, mode);
                    std::int32_t position = 0;
                    std::size_t used = 0;
                    for (; used < keys.size(); ++used) {
                        page->InsertEntry(keys[used].data(), position);
                        page->SetEntryPointer(position, static_cast<std::int32_t>(used + 1));
                        page->UpdateCompression(position, true);
                        if (page->IsOverfull()) {
                            // The entry is taken out of the packed size while it is still on the
                            // page, then deleted. The break leaves used at the number of keys that
                            // fitted.
                            page->UpdateCompression(position, false);
                            page->DeleteEntry(position);
                            break;
                        }
                    }
                    keys.resize(used);
                    ASSERT_EQ(Keys(*page), keys);

                    const Bytes bytes = Save(*page);
                    auto back = Load(*page, bytes);
                    ASSERT_EQ(Keys(*back), keys);
                    ASSERT_EQ(back->GetPackedSize(), page->GetPackedSize());
                    // Without compression the header holds 0 in place of a packed size.
                    ASSERT_EQ(GetLE16(&bytes[11]), mode == icNone ? 0 : page->GetPackedSize());
                    for (std::int32_t n = 1; n <= back->GetKeyCount(); ++n)
                        ASSERT_EQ(back->GetEntryPointer(n), n);

                    // Random inserts and deletes inside keep the packed size right.
                    for (int step = 0; step < 40 && page->GetKeyCount() > 1; ++step) {
                        const std::int32_t original =
                            1 + static_cast<std::int32_t>(random() %
                                                          static_cast<unsigned>(page->GetKeyCount()));
                        // Copied before the delete, because GetEntryKey points into the page and
                        // the bytes move when entries shift.
                        const Key removed(page->GetEntryKey(original),
                                          page->GetEntryKey(original) + keySize);
                        std::int32_t at = original;
                        // Removing an entry also changes how many bytes its successor shares with
                        // the key before it, so the update needs both still in place.
                        page->UpdateCompression(at, false);
                        page->DeleteEntry(at);
                        if (step % 2 == 0) {
                            // Back into its place.
                            std::int32_t before = original - 1;
                            // Inserting goes after a position, so the old place is reached from
                            // original - 1, which is 0 for the first entry. The pointer is not set
                            // again, and the closing comparison looks at keys alone.
                            page->InsertEntry(removed.data(), before);
                            page->UpdateCompression(before, true);
                        }
                        // The size kept up step by step must equal the one ComputePackedSize
                        // counts afresh from the whole page.
                        const std::int32_t kept = page->GetPackedSize();
                        page->ComputePackedSize();
                        ASSERT_EQ(page->GetPackedSize(), kept);
                    }
                    ASSERT_EQ(Keys(*Load(*page, Save(*page))), Keys(*page));
                }
            }
        }
    }
}

TEST_F(IndexPageTest, EncryptedPagesAreEncipheredWhole) {
    auto page = Leaf({Text("AAAB"), Text("AAAC")}, icDuplicateByte, true);
    // The same page is saved before and after Encrypt. Enciphering follows the file's flag at the
    // time of saving and is no property of the page.
    const Bytes plain = Save(*page);
    Encrypt();
    const Bytes enciphered = Save(*page);
    EXPECT_NE(enciphered, plain);
    // Decryption works in place, so it runs on a copy and the enciphered bytes stay available for
    // Load.
    Bytes deciphered = enciphered;
    table.DecryptBuffer(deciphered.data(), static_cast<std::int32_t>(deciphered.size()));
    EXPECT_EQ(deciphered, plain) << "header and body, one chain";
    EXPECT_EQ(Keys(*Load(*page, enciphered)), Keys(*page));
}

TEST_F(IndexPageTest, RawPagesKeepTheirWholeBody) {
    auto raw = std::make_unique<TPage>(file);
    raw->SetPageType(kPageRaw);
    // 1011 is the whole body, 1024 - 13, so 1012 is one byte too many.
    raw->SetRawBodySize(1011);
    std::memcpy(raw->GetImageBytes(), "word list", 9);
    raw->SetNextPage(12);
    EXPECT_EQ(CodeOf([&] { raw->SetRawBodySize(1012); }), VOVIDA_INDEXCORRUPT);
    const Bytes bytes = Save(*raw);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[13]), 9), "word list");
    auto back = Load(*raw, bytes);
    // Load never sets a page type, so this one came from the saved header.
    EXPECT_EQ(back->GetPageType(), kPageRaw);
    EXPECT_EQ(back->GetImageSize(), 1011);
    EXPECT_EQ(back->GetNextPage(), 12);
    EXPECT_FALSE(back->IsOverfull());
}

TEST_F(IndexPageTest, DamagedPagesAreRefusedWithoutReadingPastThem) {
    auto good = Leaf({Text("AAAB"), Text("AAAC")}, icFull, true);
    const Bytes bytes = Save(*good);
    struct TCase {
        const char* What;
        // Offset in the saved page where Patch overwrites the bytes. The first entry starts at 13
        // and takes two counts, four key bytes and a pointer, so the second starts at 13 + 2 + 4 +
        // 4 = 23.
        std::size_t At;
        Bytes Patch;
    } cases[] = {
        {"an unknown page type", 0, {9}},
        {"more entries than the body holds", 1, {0xFF, 0x7F}},
        {"a prefix on the first entry", 13, {1}},
        {"a prefix longer than the key", 13 + 2 + 4 + 4, {5}},
        {"a suffix longer than what is left", 13 + 2 + 4 + 4 + 1, {4}},
        {"entries that run past the body", 1, {0xC8, 0x00}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from the intact image, so one fault at a time is tested. For example,
        // the second entry shares 3 of 4 bytes and has one left, and a suffix of 4 cannot fit in
        // that.
        Bytes damaged = bytes;
        std::copy(c.Patch.begin(), c.Patch.end(), damaged.begin() + static_cast<std::ptrdiff_t>(c.At));
        EXPECT_EQ(CodeOf([&] { Load(*good, damaged); }), VOVIDA_INDEXCORRUPT);
    }
    // A key size no index has.
    auto huge = std::make_unique<TPage>(file);
    // The image is intact here. The layout alone is wrong, with a key larger than the whole page,
    // and loading must refuse it too.
    huge->SetKeyLayout(5000, true, false, icNone);
    EXPECT_EQ(CodeOf([&] { huge->LoadFromFile(bytes.data()); }), VOVIDA_INDEXCORRUPT);
}

}  // namespace
