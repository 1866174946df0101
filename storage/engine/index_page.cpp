/*
 * Keeps one page of the index file in memory as equal-sized entries and converts it to and from
 * its file form. LoadFromFile deciphers the page, reads the header and has Unpack expand the body;
 * SaveToFile packs the entries again and enciphers the result. In between, entries are edited in
 * Image, and the edits mark the page dirty. The key layout is not stored on the page, so Clear or
 * SetKeyLayout has to set it before a load. A compressed leaf also tracks PackedSize, which
 * UpdateCompression adjusts entry by entry and ComputePackedSize rebuilds in full. Entry numbers
 * start at 1.
 */
#include "storage/engine/index_page.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/engine/index_file.h"
#include "storage/lib/index_key.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

// Offsets in an unpacked entry, after its key.
constexpr std::int32_t kPointerAt = 0;
constexpr std::int32_t kCountAt = 4;
// The prefix and suffix counts lie after the key in memory only. On file they come before the key
// bytes, and only in compressed leaves.
constexpr std::int32_t kPrefixAt = 8;
constexpr std::int32_t kSuffixAt = 9;
// The bytes of a non-unique key that tell equal keys apart; never dropped.
constexpr int kKeyTail = 4;
// The page header stores the entry count in two bytes.
constexpr std::int32_t kMaxEntryCount = 65535;

// Copies Size bytes of an entry. Out of the compiler's sight: where it knows the
// bound of a key's size it expands the copy inline as "rep movsq", whose start-up
// costs more than the library's copy of the few dozen bytes of a key; an unpack
// makes one copy per entry, and a page read makes one unpack.
[[gnu::noipa]] void CopyEntryBytes(std::uint8_t* To, const std::uint8_t* From, std::size_t Size) {
    std::memcpy(To, From, Size);
}

}  // namespace

TPage::TPage(TIndexFile& File) : TBuffer(File), File(&File) {
    Image.clear();
}

// Callers have no return after this call, so they rely on RaiseFileError not coming back.
void TPage::RaiseCorrupt() const {
    File->RaiseFileError(VOVIDA_INDEXCORRUPT);
}

std::int32_t TPage::GetBodySize() const {
    return File->GetPageSize() - kPageHeaderSize;
}

// ---------------------------------------------------------------------------
// Buffer slots

void TPage::Assign(const TBuffer& Other) {
    // A buffer that is not a page has none of the fields below, so the base class copies what it
    // can.
    const auto* other = dynamic_cast<const TPage*>(&Other);
    if (!other) {
        TBuffer::Assign(Other);
        return;
    }
    AssignWholeImage(*other);
    PageType = other->PageType;
    EntryCount = other->EntryCount;
    PriorPage = other->PriorPage;
    NextPage = other->NextPage;
    PackedSize = other->PackedSize;
    KeySize = other->KeySize;
    Unique = other->Unique;
    NoKeyCounts = other->NoKeyCounts;
    Compression = other->Compression;
}

// Empties the page and takes the key layout from the definition of IndexNumber. Without a
// definition the key size stays 0, and Unpack then refuses a page that has entries.
void TPage::Clear(std::int32_t IndexNumber) {
    Image.clear();
    PageType = 0;
    EntryCount = 0;
    PriorPage = 0;
    NextPage = 0;
    PackedSize = 0;
    KeySize = 0;
    Unique = false;
    NoKeyCounts = false;
    Compression = icNone;
    if (const TIndexDefinition* d = File->GetIndexDef(IndexNumber)) {
        KeySize = d->KeySize;
        Unique = d->Unique;
        NoKeyCounts = d->NoKeyCounts;
        Compression = d->Compression;
    }
    SetClean();
}

bool TPage::SameAs(const TBuffer& Other) const {
    const auto* o = dynamic_cast<const TPage*>(&Other);
    return o && PageType == o->PageType && EntryCount == o->EntryCount &&
           PriorPage == o->PriorPage && NextPage == o->NextPage && PackedSize == o->PackedSize &&
           KeySize == o->KeySize && Unique == o->Unique && NoKeyCounts == o->NoKeyCounts &&
           Compression == o->Compression && Image == o->Image;
}

// Fills the page from its file bytes. The packed size in the header is not read: Unpack works it
// out again from the entries.
void TPage::LoadFromFile(const std::uint8_t* FileBytes) {
    const std::int32_t pageSize = File->GetPageSize();
    if (pageSize <= kPageHeaderSize) RaiseCorrupt();
    std::vector<std::uint8_t> deciphered;
    const std::uint8_t* page = DecipheredElement(FileBytes, pageSize, deciphered);

    const std::uint8_t type = page[0];
    const std::int32_t count = GetLE16(page + 1);
    if (type > kPageRaw) RaiseCorrupt();
    // The type has to be in place before Unpack, which chooses the entry form by it.
    PageType = type;
    EntryCount = count;
    PriorPage = static_cast<std::int32_t>(GetLE32(page + 3));
    NextPage = static_cast<std::int32_t>(GetLE32(page + 7));
    PackedSize = 0;
    const std::uint8_t* body = page + kPageHeaderSize;
    const std::int32_t bodySize = pageSize - kPageHeaderSize;
    if (type == kPageRaw) {
        // A raw page always loads with a full-length body, even if SetRawBodySize had made it
        // shorter before the save.
        Image.assign(body, body + bodySize);
    } else if (!Unpack(count, body, bodySize)) {
        // A failure part-way leaves some entries filled and others zero, so they are dropped
        // before the error is raised.
        Image.clear();
        EntryCount = 0;
        RaiseCorrupt();
    }
    SetClean();
}

// Expands Count file entries into Image. It returns false as soon as a count or length does not
// fit the key or the body, and LoadFromFile turns that into the corrupt-index error. The rules for
// the stored tail must match those in ComputeCounts and SaveToFile.
bool TPage::Unpack(std::int32_t Count, const std::uint8_t* Body, std::int32_t BodySize) {
    Image.clear();
    if (Count == 0) return true;
    const int K = KeySize;
    if (K == 0 || K > kMaxPageKeySize) return false;
    if (!Unique && Compression != icNone && K < kKeyTail) return false;
    const bool counts = IsNode() && !NoKeyCounts;
    const std::int32_t onFile = K + 4 + (counts ? 4 : 0);  // an uncompressed entry's bytes
    // Both checks bound Count by the body size before Image is allocated, so a damaged count
    // cannot ask for more entries than the page could hold.
    if (!IsCompressedLeaf()) {
        if (std::int64_t{Count} * onFile > BodySize) return false;
    } else if (std::int64_t{Count} * 5 > BodySize) {
        return false;  // no packed entry takes fewer than 5 bytes
    }
    // The zero fill does part of the work: suffix bytes dropped from a key, and the key count of a
    // node that stores none, are never written below and have to read as zero.
    Image.assign(static_cast<std::size_t>(Count) * static_cast<std::size_t>(EntrySize()), 0);

    std::int32_t pos = 0;
    auto fits = [&](std::int32_t n) { return n >= 0 && pos + n <= BodySize; };
    for (std::int32_t i = 1; i <= Count; ++i) {
        std::uint8_t* entry = Entry(i);
        std::uint8_t* key = entry;
        const std::uint8_t* previous = i > 1 ? Entry(i - 1) : nullptr;
        if (!IsCompressedLeaf()) {
            // The key, the pointer and the count lie on file as in memory.
            CopyEntryBytes(key, Body + pos, static_cast<std::size_t>(onFile));
            pos += onFile;
            continue;
        }
        int p = 0;
        int s = 0;
        const std::uint8_t* bytes = nullptr;  // the key bytes stored
        int stored = 0;                       // how many, the kept tail included
        bool tail = false;                    // the stored bytes end in the key's last 4
        switch (Compression) {
            case icDuplicateByte:
                if (!fits(1)) return false;
                p = Body[pos++];
                // The first entry has no predecessor to take bytes from, so its prefix must be 0.
                if (p > K || (i == 1 && p != 0)) return false;
                stored = K - p;
                break;
            case icTrailingByte:
                if (!fits(1)) return false;
                s = Body[pos++];
                if (Unique) {
                    if (s > K) return false;
                    stored = K - s;
                } else {
                    if (s > K - kKeyTail) return false;
                    stored = K - s;
                    tail = true;
                }
                break;
            default:  // icFull
                if (!fits(2)) return false;
                p = Body[pos];
                s = Body[pos + 1];
                pos += 2;
                if (p > K || (i == 1 && p != 0)) return false;
                // With fewer than 5 bytes left after the prefix, a non-unique key has nothing in
                // front of its 4-byte tail to drop. Its suffix must then be 0 and the rest is
                // stored in one run.
                if (Unique || K - p < 5) {
                    if (s > K - p || (!Unique && s != 0)) return false;
                    stored = K - p - s;
                } else {
                    if (s > K - p - kKeyTail) return false;
                    stored = K - p - s;
                    tail = true;
                }
                break;
        }
        // One check covers both the key bytes and the 4-byte pointer that follows them.
        if (!fits(stored + 4)) return false;
        bytes = Body + pos;
        if (p > 0) CopyEntryBytes(key, previous, static_cast<std::size_t>(p));
        if (tail) {
            // For example, with K = 12, p = 5 and s = 2, 5 bytes are stored: 1 goes to offset 5,
            // offsets 6 and 7 stay zero, and the last 4 go to offsets 8 to 11.
            const int head = stored - kKeyTail;  // bytes from p before the zeros
            CopyEntryBytes(key + p, bytes, static_cast<std::size_t>(head));
            std::memcpy(key + K - kKeyTail, bytes + head, kKeyTail);
        } else {
            CopyEntryBytes(key + p, bytes, static_cast<std::size_t>(stored));
        }
        pos += stored;
        std::memcpy(entry + K + kPointerAt, Body + pos, 4);
        pos += 4;
        // The counts stay with the entry so that PackedLength(n) can tell its file length without
        // comparing keys again.
        entry[K + kPrefixAt] = static_cast<std::uint8_t>(p);
        entry[K + kSuffixAt] = static_cast<std::uint8_t>(s);
    }
    if (IsCompressedLeaf()) PackedSize = pos;
    return true;
}

// Writes the page in file form without changing the page itself. The prefix and suffix counts are
// computed afresh from the keys, so the file form does not depend on the counts kept in the
// entries.
void TPage::SaveToFile(std::uint8_t* FileBytes) const {
    const std::int32_t pageSize = File->GetPageSize();
    if (pageSize <= kPageHeaderSize || EntryCount > kMaxEntryCount) RaiseCorrupt();
    // Clears the whole page, so the space behind the last entry or behind a short raw body is
    // written as zeros.
    std::memset(FileBytes, 0, static_cast<std::size_t>(pageSize));
    std::uint8_t* body = FileBytes + kPageHeaderSize;
    const std::int32_t bodySize = pageSize - kPageHeaderSize;
    const int K = KeySize;
    std::int32_t pos = 0;

    if (PageType == kPageRaw) {
        std::memcpy(body, Image.data(), std::min<std::size_t>(Image.size(), std::size_t(bodySize)));
    } else if (!IsCompressedLeaf()) {
        const bool counts = IsNode() && !NoKeyCounts;
        const std::int32_t onFile = K + 4 + (counts ? 4 : 0);
        if (std::int64_t{EntryCount} * onFile > bodySize) RaiseCorrupt();
        for (std::int32_t i = 1; i <= EntryCount; ++i) {
            const std::uint8_t* entry = Entry(i);
            std::memcpy(body + pos, entry, static_cast<std::size_t>(K + 4));
            pos += K + 4;
            if (counts) {
                std::memcpy(body + pos, entry + K + kCountAt, 4);
                pos += 4;
            }
        }
        pos = 0;  // the packed size is kept for compressed leaves only
    } else {
        if (!Unique && K < kKeyTail && EntryCount > 0) RaiseCorrupt();
        for (std::int32_t i = 1; i <= EntryCount; ++i) {
            const std::uint8_t* key = Entry(i);
            int p = 0;
            int s = 0;
            ComputeCounts(i > 1 ? Entry(i - 1) : nullptr, key, p, s);
            // The page may have outgrown its body in memory, so each entry is checked before its
            // bytes are written.
            if (pos + PackedLength(p, s) > bodySize) RaiseCorrupt();
            if (Compression != icTrailingByte) body[pos++] = static_cast<std::uint8_t>(p);
            if (Compression != icDuplicateByte) body[pos++] = static_cast<std::uint8_t>(s);
            // Same condition as in Unpack: the tail is stored apart only where a suffix could have
            // been dropped in front of it.
            const bool tail = !Unique && Compression != icDuplicateByte &&
                              !(Compression == icFull && K - p < 5);
            if (tail) {
                const int head = K - p - s - kKeyTail;
                std::memcpy(body + pos, key + p, static_cast<std::size_t>(head));
                pos += head;
                std::memcpy(body + pos, key + K - kKeyTail, kKeyTail);
                pos += kKeyTail;
            } else {
                const int stored = K - p - s;
                std::memcpy(body + pos, key + p, static_cast<std::size_t>(stored));
                pos += stored;
            }
            std::memcpy(body + pos, key + K + kPointerAt, 4);
            pos += 4;
        }
    }

    FileBytes[0] = PageType;
    PutLE16(FileBytes + 1, static_cast<std::uint16_t>(EntryCount));
    PutLE32(FileBytes + 3, static_cast<std::uint32_t>(PriorPage));
    PutLE32(FileBytes + 7, static_cast<std::uint32_t>(NextPage));
    PutLE16(FileBytes + 11, static_cast<std::uint16_t>(pos));
    // Enciphering comes last because it covers the header too.
    if (File->ElementsEnciphered()) File->EncryptBytes(FileBytes, pageSize);
}

// ---------------------------------------------------------------------------
// Header and layout

void TPage::SetKeyLayout(std::uint16_t NewKeySize, bool NewUnique, bool NewNoKeyCounts,
                         std::uint8_t NewCompression) {
    // A new layout changes where each entry starts, so the old entries cannot be kept. A raw page
    // has no entries and keeps its bytes.
    KeySize = NewKeySize;
    Unique = NewUnique;
    NoKeyCounts = NewNoKeyCounts;
    Compression = NewCompression;
    if (PageType != kPageRaw) {
        Image.clear();
        EntryCount = 0;
    }
    PackedSize = 0;
    SetDirty();
}

// Only the type changes. The entries and PackedSize stay as they are, so a page that becomes a
// compressed leaf needs ComputePackedSize.
void TPage::SetPageType(std::uint8_t Type) {
    PageType = Type;
    SetDirty();
}

// Cuts entries off the end or adds zeroed ones there. PackedSize is not adjusted.
void TPage::SetKeyCount(std::int32_t Count) {
    if (Count < 0 || Count > kMaxEntryCount) RaiseCorrupt();
    if (PageType != kPageRaw)
        Image.resize(static_cast<std::size_t>(Count) * static_cast<std::size_t>(EntrySize()), 0);
    EntryCount = Count;
    SetDirty();
}

void TPage::SetPriorPage(std::int32_t Page) {
    PriorPage = Page;
    SetDirty();
}

void TPage::SetNextPage(std::int32_t Page) {
    NextPage = Page;
    SetDirty();
}

// Resizes Image in bytes and leaves EntryCount alone, so it suits raw pages only.
void TPage::SetRawBodySize(std::int32_t Size) {
    if (Size < 0 || Size > GetBodySize()) RaiseCorrupt();
    Image.resize(static_cast<std::size_t>(Size), 0);
    SetDirty();
}

// ---------------------------------------------------------------------------
// Entries

void TPage::CheckEntry(std::int32_t n) const {
    if (PageType == kPageRaw || n < 1 || n > EntryCount) RaiseCorrupt();
}

std::uint8_t* TPage::Entry(std::int32_t n) {
    return Image.data() + static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(EntrySize());
}

const std::uint8_t* TPage::Entry(std::int32_t n) const {
    return Image.data() + static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(EntrySize());
}

const std::uint8_t* TPage::GetEntryKey(std::int32_t n) const {
    CheckEntry(n);
    return Entry(n);
}

// Replaces the key bytes only. In a compressed leaf the counts of this entry and the next, and
// PackedSize, still describe the old key until they are recomputed.
void TPage::SetEntryKey(std::int32_t n, const std::uint8_t* Key) {
    CheckEntry(n);
    std::memcpy(Entry(n), Key, KeySize);
    SetDirty();
}

std::int32_t TPage::GetEntryPointer(std::int32_t n) const {
    // An empty page answers 0 for any n instead of raising an error.
    if (EntryCount == 0) return 0;
    CheckEntry(n);
    return static_cast<std::int32_t>(GetLE32(Entry(n) + KeySize + kPointerAt));
}

void TPage::SetEntryPointer(std::int32_t n, std::int32_t Value) {
    CheckEntry(n);
    PutLE32(Entry(n) + KeySize + kPointerAt, static_cast<std::uint32_t>(Value));
    SetDirty();
}

// Inserts behind entry Position, with 0 meaning in front of the first, and moves Position to the
// new entry. Its pointer and counts start at zero. Room in the page body is not checked here;
// IsOverfull tells whether the page has outgrown it. In a compressed leaf,
// UpdateCompression(Position, true) belongs after this call.
void TPage::InsertEntry(const std::uint8_t* Key, std::int32_t& Position) {
    if (PageType == kPageRaw || Position < 0 || Position > EntryCount ||
        EntryCount >= kMaxEntryCount)
        RaiseCorrupt();
    const auto at = Image.begin() + static_cast<std::ptrdiff_t>(Position) * EntrySize();
    Image.insert(at, static_cast<std::size_t>(EntrySize()), 0);
    ++EntryCount;
    ++Position;
    std::memcpy(Entry(Position), Key, KeySize);
    SetDirty();
}

// Only sets capacity aside to save reallocations; a count out of range is ignored.
void TPage::ReserveEntries(std::int32_t Count) {
    if (PageType == kPageRaw || Count <= 0 || Count > kMaxEntryCount) return;
    Image.reserve(static_cast<std::size_t>(Count) * static_cast<std::size_t>(EntrySize()));
}

// Position then stands on the entry that followed the removed one, or on the new last entry, which
// is 0 once the page is empty. In a compressed leaf, UpdateCompression(Position, false) has to run
// before this call, while the entry is still there.
void TPage::DeleteEntry(std::int32_t& Position) {
    CheckEntry(Position);
    const auto at = Image.begin() + static_cast<std::ptrdiff_t>(Position - 1) * EntrySize();
    Image.erase(at, at + EntrySize());
    --EntryCount;
    if (Position > EntryCount) Position = EntryCount;
    SetDirty();
}

// A leaf entry counts as one key. In a node the value is the number stored beside the pointer.
std::int32_t TPage::GetEntryKeyCount(std::int32_t n) const {
    CheckEntry(n);
    if (!IsNode()) return 1;
    return static_cast<std::int32_t>(GetLE32(Entry(n) + KeySize + kCountAt));
}

void TPage::SetEntryKeyCount(std::int32_t n, std::int32_t Count) {
    // Leaves, nodes without counts and empty pages are passed over silently, before n is checked.
    // The increment and decrement below do the same.
    if (!IsNode() || NoKeyCounts || EntryCount == 0) return;
    CheckEntry(n);
    PutLE32(Entry(n) + KeySize + kCountAt, static_cast<std::uint32_t>(Count));
    SetDirty();
}

void TPage::IncEntryKeyCount(std::int32_t n) {
    if (!IsNode() || NoKeyCounts || EntryCount == 0) return;
    CheckEntry(n);
    std::uint8_t* count = Entry(n) + KeySize + kCountAt;
    PutLE32(count, GetLE32(count) + 1u);
    SetDirty();
}

void TPage::DecEntryKeyCount(std::int32_t n) {
    if (!IsNode() || NoKeyCounts || EntryCount == 0) return;
    CheckEntry(n);
    std::uint8_t* count = Entry(n) + KeySize + kCountAt;
    PutLE32(count, GetLE32(count) - 1u);
    SetDirty();
}

std::int64_t TPage::GetTotalKeyCount() const {
    if (PageType == kPageRaw) return 0;
    // Passing EntryCount + 1 makes the sum take in the last entry as well.
    return IsNode() ? GetKeysBefore(EntryCount + 1) : EntryCount;
}

std::int64_t TPage::GetKeysBefore(std::int32_t n) const {
    // For n = 3 the sum covers entries 1 and 2. An n outside the page is clamped, giving no
    // entries or all of them.
    const std::int32_t last = std::clamp(n - 1, 0, EntryCount);
    if (!IsNode()) return last;
    std::int64_t sum = 0;
    for (std::int32_t i = 1; i <= last; ++i)
        sum += static_cast<std::int32_t>(GetLE32(Entry(i) + KeySize + kCountAt));
    return sum;
}

std::uint8_t TPage::GetEntryPrefixCount(std::int32_t n) const {
    CheckEntry(n);
    return Entry(n)[KeySize + kPrefixAt];
}

std::uint8_t TPage::GetEntrySuffixCount(std::int32_t n) const {
    CheckEntry(n);
    return Entry(n)[KeySize + kSuffixAt];
}

// ---------------------------------------------------------------------------
// Capacity and compression

std::int32_t TPage::GetMaxEntries() const {
    // Counts entries at their uncompressed file length. With a body of 1000 bytes and 16-byte
    // keys, a leaf holds 1000 / 20 = 50 entries and a node with key counts 1000 / 24 = 41.
    const std::int32_t each = KeySize + (IsNode() && !NoKeyCounts ? 8 : 4);
    return std::max(GetBodySize(), 0) / each;
}

bool TPage::IsOverfull() const {
    if (PageType == kPageRaw) return false;
    // Compressed entries differ in length, so only the byte total tells whether they fit, and
    // PackedSize must be up to date here.
    if (IsCompressedLeaf()) return PackedSize > GetBodySize();
    return EntryCount > GetMaxEntries();
}

// Finds how many leading bytes Key shares with Previous and how many zero bytes at its end can be
// dropped, as far as the compression uses each. Previous is null for the first entry, whose prefix
// is then 0. For non-unique keys the zeros are counted in front of the last 4 bytes.
void TPage::ComputeCounts(const std::uint8_t* Previous, const std::uint8_t* Key, int& Prefix,
                          int& Suffix) const {
    const int K = KeySize;
    Prefix = 0;
    Suffix = 0;
    if (K == 0) return;
    switch (Compression) {
        case icDuplicateByte:
            if (Previous) Prefix = CountEqualPrefix(Previous, Key, K);
            break;
        case icTrailingByte:
            if (Unique)
                Suffix = CountTrailingZeroBytes(Key + K - 1, K);
            else if (K > kKeyTail)
                Suffix = CountTrailingZeroBytes(Key + K - 1 - kKeyTail, K - kKeyTail);
            break;
        case icFull:
            if (Previous) Prefix = CountEqualPrefix(Previous, Key, K);
            // The suffix is limited to what the prefix leaves, so no byte is counted twice. For a
            // unique 8-byte key 1 2 3 5 0 0 0 0 after 1 2 3 4 0 0 0 0, the prefix is 3 and the
            // suffix 4, which leaves one byte to store.
            if (Unique)
                Suffix = CountTrailingZeroBytes(Key + K - 1, K - Prefix);
            else if (K - Prefix >= 5)
                Suffix = CountTrailingZeroBytes(Key + K - 1 - kKeyTail, K - Prefix - kKeyTail);
            break;
        default: break;
    }
}

// File length of an entry: the key bytes left, the 4-byte pointer, and one count byte, or two
// under icFull. With K = 12, a prefix of 5 and a suffix of 3, icFull gives 12 - 5 - 3 + 6 = 10.
std::int32_t TPage::PackedLength(int Prefix, int Suffix) const {
    switch (Compression) {
        case icDuplicateByte: return KeySize - Prefix + 5;
        case icTrailingByte: return KeySize - Suffix + 5;
        case icFull: return KeySize - Prefix - Suffix + 6;
        default: return KeySize + 4;
    }
}

std::int32_t TPage::PackedLength(std::int32_t n) const {
    const std::uint8_t* entry = Entry(n);
    return PackedLength(entry[KeySize + kPrefixAt], entry[KeySize + kSuffixAt]);
}

// Renews the counts of entry n but not PackedSize, so the old length has to be subtracted before
// the call if it was part of the total.
void TPage::RecountEntry(std::int32_t n) {
    int p = 0;
    int s = 0;
    // After a removal the predecessor of entry n is the one before the removed entry;
    // the caller passes n as it stands and picks the predecessor itself.
    ComputeCounts(n > 1 ? Entry(n - 1) : nullptr, Entry(n), p, s);
    Entry(n)[KeySize + kPrefixAt] = static_cast<std::uint8_t>(p);
    Entry(n)[KeySize + kSuffixAt] = static_cast<std::uint8_t>(s);
}

// Keeps PackedSize right for one inserted or removed entry without walking the page. Only entry n
// and its successor can change length, since a prefix depends on the entry directly before.
void TPage::UpdateCompression(std::int32_t n, bool Inserted) {
    if (!IsCompressedLeaf()) return;
    CheckEntry(n);
    if (Inserted) {
        RecountEntry(n);
        PackedSize += PackedLength(n);
        if (n < EntryCount) {
            // The successor's stored counts still refer to its former predecessor, so its old
            // length is subtracted before they are renewed.
            PackedSize -= PackedLength(n + 1);
            RecountEntry(n + 1);
            PackedSize += PackedLength(n + 1);
        }
    } else {
        PackedSize -= PackedLength(n);
        if (n < EntryCount) {
            std::uint8_t* next = Entry(n + 1);
            PackedSize -= PackedLength(n + 1);
            int p = 0;
            int s = 0;
            // Entry n is still in the page, so the successor is compared with entry n - 1. Take
            // 4-byte keys ABCD, ABXY, ABXZ under icDuplicateByte: removing ABXY subtracts 7 for
            // it, and ABXZ goes from prefix 3 and length 6 to prefix 2 and length 7, so PackedSize
            // drops by 6.
            ComputeCounts(n > 1 ? Entry(n - 1) : nullptr, next, p, s);
            next[KeySize + kPrefixAt] = static_cast<std::uint8_t>(p);
            next[KeySize + kSuffixAt] = static_cast<std::uint8_t>(s);
            PackedSize += PackedLength(n + 1);
        }
    }
    SetDirty();
}

// Recounts the entries from first to last, for use after changes that UpdateCompression did not
// follow. It does not mark the page dirty, and for other page types the size is 0.
void TPage::ComputePackedSize() {
    PackedSize = 0;
    if (!IsCompressedLeaf()) return;
    for (std::int32_t i = 1; i <= EntryCount; ++i) {
        RecountEntry(i);
        PackedSize += PackedLength(i);
    }
}

}  // namespace vovida
