// TPage, a cached B-tree page of an index file (index_file.h), with the page
// format and the key compression of leaf pages.
//
// Page (page size bytes; page n at 25,088 + (n - 1) x page size):
//
//   Offset  Size            Field
//   0       1               page type: 0 root node, 1 node, 2 leaf, 3 root leaf, 4 raw
//                           (a word-list page of the text index)
//   1       2               number of entries
//   3       4               prior page on the same level (0 none)
//   7       4               next page on the same level (0 none); in a free page the
//                           next free page; in a raw page the next word-list page
//   11      2               packed size: bytes the entries take in a compressed leaf;
//                           0 otherwise
//   13      page size - 13  entries, one after another; bytes after the last entry
//                           are not read
//
// Entries on file, K being the index's key size:
//
//   node (types 0, 1)    key (K), child page (4), count of keys below the child (4;
//                        absent when the index keeps no key counts); never compressed
//   leaf, icNone         key (K), record number (4)
//   leaf, icDuplicateByte  prefix count p (1), key bytes p to K - 1, record number (4)
//   leaf, icTrailingByte   suffix count s (1), key bytes 0 to K - s - 1 (unique index)
//                        or 0 to K - s - 5 followed by the key's last 4 bytes
//                        (non-unique), record number (4)
//   leaf, icFull         prefix count p (1), suffix count s (1), key bytes p to
//                        K - s - 1 (unique index, or K - p below 5) or p to K - s - 5
//                        followed by the key's last 4 bytes, record number (4)
//   raw (type 4)         the whole body as it stands
//
// p is the number of leading bytes equal to the previous entry's key (0 for the
// first entry), s the number of trailing zero bytes, each at most 254. In non-unique
// keys the final 4 bytes are never dropped; with icFull the suffix is counted over
// the bytes after the prefix (0 when K - p is below 5 in a non-unique index).
// Reading restores the dropped leading bytes from the previous key and the dropped
// trailing bytes as zeros. The packed size is the sum of the entry lengths: K - p + 5
// (icDuplicateByte), K - s + 5 (icTrailingByte), K - p - s + 6 (icFull).
//
// In memory a page keeps its header values, the key layout of its index (key size,
// unique, no key counts, compression) and its entries unpacked, K + 10 bytes each:
// key (K), record number or child page (4), count of keys below (4), prefix count (1),
// suffix count (1). The image holds exactly entries x (K + 10) bytes, or the whole
// body for a raw page. Entries are numbered from 1; every change sets the page dirty.
//
// A page whose bytes on file don't make sense (an unknown type, counts or lengths
// that don't fit the body) raises the index file's buffers-corrupt error (8965);
// nothing is read beyond the page.
#pragma once

#include <cstdint>

#include "storage/engine/buffered_file.h"

namespace vovida {

class TIndexFile;

// Leaf key compression of an index (its definition's compression byte).
enum TIndexCompression : std::uint8_t {
    icNone = 0,
    icDuplicateByte = 1,
    icTrailingByte = 2,
    icFull = 3,
};

// Page types.
constexpr std::uint8_t kPageRootNode = 0;
constexpr std::uint8_t kPageNode = 1;
constexpr std::uint8_t kPageLeaf = 2;
constexpr std::uint8_t kPageRootLeaf = 3;
constexpr std::uint8_t kPageRaw = 4;

constexpr std::int32_t kPageHeaderSize = 13;   // bytes before a page's entries
constexpr std::int32_t kPageEntryExtra = 10;   // bytes after the key of an unpacked entry
constexpr std::int32_t kMaxPageKeySize = 4110; // the largest key a page holds (4,106 + 4)

class TPage : public TBuffer {
  public:
    // An empty page of File with no key layout.
    explicit TPage(TIndexFile& File);

    // Takes Other's header, key layout, entries, dirty flag and element number.
    void Assign(const TBuffer& Other) override;
    // Empties the page (set clean) and takes the key layout of index slot
    // IndexNumber (0 to 31); any other number leaves key size and flags 0.
    void Clear(std::int32_t IndexNumber) override;
    // Takes the page's bytes (deciphered for an encrypted table) and unpacks its
    // entries; damaged bytes raise 8965.
    void LoadFromFile(const std::uint8_t* FileBytes) override;
    // Packs the page into its bytes (enciphered for an encrypted table). Leaf counts
    // are computed afresh from the keys, so the bytes always match the entries;
    // entries that don't fit the body raise 8965.
    void SaveToFile(std::uint8_t* FileBytes) const override;
    // Whether header, key layout and entries are equal.
    bool SameAs(const TBuffer& Other) const override;

    // --- key layout

    // Sets the layout of the index the page serves (entries keep their bytes).
    void SetKeyLayout(std::uint16_t KeySize, bool Unique, bool NoKeyCounts,
                      std::uint8_t Compression);
    std::uint16_t GetKeySize() const { return KeySize; }
    bool IsUnique() const { return Unique; }
    bool HasNoKeyCounts() const { return NoKeyCounts; }
    std::uint8_t GetCompression() const { return Compression; }

    // --- header

    std::uint8_t GetPageType() const { return PageType; }
    void SetPageType(std::uint8_t Type);
    bool IsLeaf() const { return PageType == kPageLeaf || PageType == kPageRootLeaf; }
    bool IsNode() const { return PageType == kPageRootNode || PageType == kPageNode; }
    std::int32_t GetKeyCount() const { return EntryCount; }
    // Sets the entry count, resizing the entry area (new entries zeroed); on a raw
    // page only the header's count changes.
    void SetKeyCount(std::int32_t Count);
    std::int32_t GetPriorPage() const { return PriorPage; }
    void SetPriorPage(std::int32_t Page);
    std::int32_t GetNextPage() const { return NextPage; }
    void SetNextPage(std::int32_t Page);
    // The bytes the entries take packed (compressed leaves; 0 otherwise), as
    // UpdateCompression and ComputePackedSize keep it.
    std::int32_t GetPackedSize() const { return PackedSize; }
    // The bytes for entries: page size - 13.
    std::int32_t GetBodySize() const;

    // --- entries (n from 1 to the entry count; another n raises 8965)

    // The key of entry n (GetKeySize bytes, valid until the page changes).
    const std::uint8_t* GetEntryKey(std::int32_t n) const;
    void SetEntryKey(std::int32_t n, const std::uint8_t* Key);
    // The record number (leaf) or child page (node) of entry n; 0 on an empty page.
    std::int32_t GetEntryPointer(std::int32_t n) const;
    void SetEntryPointer(std::int32_t n, std::int32_t Value);
    // Inserts an entry with Key after Position (0 to the entry count; its pointer and
    // count zero) and moves Position onto it.
    void InsertEntry(const std::uint8_t* Key, std::int32_t& Position);
    // Removes entry Position; Position then stays within the new count.
    void DeleteEntry(std::int32_t& Position);
    // Sets room aside for Count entries, so that inserts up to that many don't
    // move the entries again.
    void ReserveEntries(std::int32_t Count);
    // The count of keys below entry n: 1 in a leaf.
    std::int32_t GetEntryKeyCount(std::int32_t n) const;
    // Change a node entry's count; nothing on leaves, on indexes without key counts
    // and on empty pages.
    void SetEntryKeyCount(std::int32_t n, std::int32_t Count);
    void IncEntryKeyCount(std::int32_t n);
    void DecEntryKeyCount(std::int32_t n);
    // The sum of the counts in a node; the entry count in a leaf.
    std::int64_t GetTotalKeyCount() const;
    // The keys below entries 1 to n - 1 (n - 1 in a leaf).
    std::int64_t GetKeysBefore(std::int32_t n) const;
    // The prefix and suffix counts kept for entry n (compressed leaves).
    std::uint8_t GetEntryPrefixCount(std::int32_t n) const;
    std::uint8_t GetEntrySuffixCount(std::int32_t n) const;

    // --- capacity and compression

    // A node of an index with key counts holds body div (K + 8) entries, any other
    // page body div (K + 4).
    std::int32_t GetMaxEntries() const;
    // Nodes and uncompressed leaves: more entries than the maximum; compressed
    // leaves: a packed size above the body.
    bool IsOverfull() const;
    // On a compressed leaf, after entry n was inserted (Inserted) or before it is
    // removed: recomputes its counts and adds (or takes away) its packed length, then
    // does the same for entry n + 1, whose prefix depends on its predecessor.
    void UpdateCompression(std::int32_t n, bool Inserted);
    // Recomputes every entry's counts and the packed size (0 unless a compressed leaf).
    void ComputePackedSize();
    // Sizes a raw page's body image to Size bytes (0 to the body size).
    void SetRawBodySize(std::int32_t Size);

  private:
    std::int32_t EntrySize() const { return KeySize + kPageEntryExtra; }
    std::uint8_t* Entry(std::int32_t n);
    const std::uint8_t* Entry(std::int32_t n) const;
    // Raises 8965 unless n is an entry.
    void CheckEntry(std::int32_t n) const;
    bool IsCompressedLeaf() const { return IsLeaf() && Compression != icNone; }
    // The counts of a key after Previous (nullptr for the first entry), by the
    // index's compression.
    void ComputeCounts(const std::uint8_t* Previous, const std::uint8_t* Key, int& Prefix,
                       int& Suffix) const;
    // Recomputes entry n's counts from its predecessor and stores them.
    void RecountEntry(std::int32_t n);
    // The packed length of entry n by its stored counts.
    std::int32_t PackedLength(std::int32_t n) const;
    std::int32_t PackedLength(int Prefix, int Suffix) const;
    // Unpacks Count entries from Body (BodySize bytes); false when they don't fit.
    bool Unpack(std::int32_t Count, const std::uint8_t* Body, std::int32_t BodySize);
    [[noreturn]] void RaiseCorrupt() const;

    TIndexFile* File;               // the index file the page belongs to (never nullptr)
    std::uint8_t PageType = 0;      // kPage...
    std::int32_t EntryCount = 0;    // entries (header offset 1)
    std::int32_t PriorPage = 0;     // prior page on the level
    std::int32_t NextPage = 0;      // next page on the level, or free chain / word list
    std::int32_t PackedSize = 0;    // packed bytes of a compressed leaf's entries
    std::uint16_t KeySize = 0;      // K of the index served
    bool Unique = false;            // the index's keys are unique
    bool NoKeyCounts = false;       // node entries carry no key counts
    std::uint8_t Compression = icNone;  // leaf compression of the index
};

}  // namespace vovida
