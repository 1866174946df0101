/*
 * Caches the fixed-size elements of a file and writes changed ones back. GetBuffer appends an
 * element, finds it in the cache or reads a run of them through ReadRun, and hands it out pinned
 * until ReleaseBuffer. TElementTable owns the cached buffers by element number, while the recency
 * list, the place array with its bitmap and the dirty list hold bare pointers, which UpdateLists
 * and the link methods keep in step. When the cache is full, AllocateBuffer recycles the buffer
 * unused for longest, flushing dirty ones first if need be. The header is held twice, in plain
 * form and as the bytes on disk.
 */
#include "storage/engine/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "storage/engine/base_file.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/engine_signature.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/os_layer.h"

namespace vovida {

namespace {

// The most bytes one run of dirty elements covers, as the journal is told of it;
// longer runs of consecutive dirty elements count as several.
constexpr std::int64_t kMaxWriteRunBytes = 16 * 1024 * 1024;
// The most bytes gathered into one write. A run is written in pieces of this size,
// so that the bytes staged for a write stay in the processor's caches between
// being gathered and being copied by the system, however large the cache of
// buffers, and the staging buffer does not grow with it.
constexpr std::int64_t kMaxWritePieceBytes = 256 * 1024;
// The size of the disk's pages, as the writes of elements reckon it.
constexpr std::int64_t kDiskPageBytes = 4096;
// The largest read-run buffer kept from one read to the next.
constexpr std::size_t kKeptRunBytes = 64 * 1024;

}  // namespace

// ---------------------------------------------------------------------------
// TBuffer

TBuffer::TBuffer(TBufferedFile& Owner)
    : Owner(&Owner), Image(static_cast<std::size_t>(std::max(Owner.GetBufferSize(), 0))) {}

void TBuffer::Pin() {
    // The first pin and the last unpin alone change the lists; nested pins just count.
    if (++PinCount == 1) {
        ++Owner->PinnedBuffers;
        Owner->UpdateLists(this);
    }
}

void TBuffer::Unpin() {
    // A surplus Unpin is ignored, so the count can't drop below zero and upset PinnedBuffers.
    if (PinCount == 0) return;
    if (--PinCount == 0) {
        --Owner->PinnedBuffers;
        Owner->UpdateLists(this);
    }
}

// Setting Dirty without this call would leave the dirty list and the evictable bit out of step
// with the flag.
void TBuffer::SetDirtyFlag(bool Value) {
    Dirty = Value;
    Owner->UpdateLists(this);
}

void TBuffer::Assign(const TBuffer& Other) {
    Owner->NoteBufferChange();
    if (Dirty != Other.Dirty) SetDirtyFlag(Other.Dirty);
    ElementNumber = Other.ElementNumber;
    // Copies the shorter of the two lengths and keeps this image's size. A format whose image size
    // carries meaning uses AssignWholeImage instead.
    std::memcpy(Image.data(), Other.Image.data(), std::min(Image.size(), Other.Image.size()));
}

// Bytes has to hold a full image. The buffer becomes dirty even when the bytes are the same.
void TBuffer::SetImage(const std::uint8_t* Bytes) {
    std::memcpy(Image.data(), Bytes, Image.size());
    SetDirty();
}

void TBuffer::GetImage(std::uint8_t* Bytes) const {
    std::memcpy(Bytes, Image.data(), Image.size());
}

void TBuffer::Clear(std::int32_t /*IndexNumber*/) {
    std::fill(Image.begin(), Image.end(), 0);
    SetClean();
}

void TBuffer::LoadFromFile(const std::uint8_t* FileBytes) {
    const auto elementSize = static_cast<std::size_t>(std::max(Owner->GetElementSize(), 0));
    // Image and element may differ in size. With a 4096-byte image and 4000-byte elements, 4000
    // bytes are copied and the last 96 zeroed, so nothing of an earlier element remains.
    const std::size_t count = std::min(Image.size(), elementSize);
    std::memcpy(Image.data(), FileBytes, count);
    std::fill(Image.begin() + static_cast<std::ptrdiff_t>(count), Image.end(), 0);
    SetClean();
}

void TBuffer::SaveToFile(std::uint8_t* FileBytes) const {
    const auto elementSize = static_cast<std::size_t>(std::max(Owner->GetElementSize(), 0));
    const std::size_t count = std::min(Image.size(), elementSize);
    std::memcpy(FileBytes, Image.data(), count);
    // The target may be a reused staging buffer, so the part of the element beyond the image is
    // zeroed rather than left as it was.
    std::memset(FileBytes + count, 0, elementSize - count);
}

void TBuffer::AssignWholeImage(const TBuffer& Other) {
    Owner->NoteBufferChange();
    if (Dirty != Other.Dirty) SetDirtyFlag(Other.Dirty);
    // The number changes here without re-keying the owner's element table, so a cached buffer must
    // not take a different number this way.
    ElementNumber = Other.ElementNumber;
    Image = Other.Image;
}

// Returns FileBytes itself when nothing is enciphered, otherwise Copy's data. The caller keeps
// both alive while using the result, and the bytes read from file stay unchanged.
const std::uint8_t* TBuffer::DecipheredElement(const std::uint8_t* FileBytes, std::int32_t Size,
                                               std::vector<std::uint8_t>& Copy) const {
    if (!Owner->ElementsEnciphered()) return FileBytes;
    Copy.assign(FileBytes, FileBytes + Size);
    Owner->DecryptBytes(Copy.data(), Size);
    return Copy.data();
}

bool TBuffer::SameAs(const TBuffer& Other) const {
    return Image == Other.Image;
}

bool TBuffer::SameAsData(const std::uint8_t* Bytes) const {
    return std::memcmp(Image.data(), Bytes, Image.size()) == 0;
}

// ---------------------------------------------------------------------------
// TElementTable

std::size_t TElementTable::Home(std::int32_t Element) const {
    // Element numbers run in sequence: a multiplicative hash spreads them.
    const auto h = static_cast<std::uint32_t>(Element) * 0x9E3779B9u;
    // The mask works as a modulo because the size is a power of two: 16, then doubled. With 16
    // slots, elements 1, 2 and 3 land on 9, 2 and 11. The multiplier is odd, so 16 consecutive
    // numbers get 16 different slots.
    return static_cast<std::size_t>(h) & (Keys.size() - 1);
}

void TElementTable::Prefetch(std::int32_t Element) const {
    // An empty table has no slot to point at, and the mask in Home would be meaningless.
    if (Keys.empty()) return;
    const std::size_t at = Home(Element);
    __builtin_prefetch(&Keys[at]);
    __builtin_prefetch(&Values[at]);
}

TBuffer* TElementTable::Find(std::int32_t Element) const {
    // A count of zero covers the table that has no slots yet. Key 0 marks an empty slot, so
    // numbers below 1 can't be looked up.
    if (Count == 0 || Element <= 0) return nullptr;
    const std::size_t mask = Keys.size() - 1;
    // Linear probing. The loop ends because Insert keeps at least half of the slots empty, so a
    // probe meets the key or a gap.
    for (std::size_t i = Home(Element);; i = (i + 1) & mask) {
        const std::int32_t key = Keys[i];
        if (key == Element) return Values[i].get();
        if (key == 0) return nullptr;
    }
}

void TElementTable::Grow() {
    std::vector<std::int32_t> oldKeys = std::move(Keys);
    std::vector<std::unique_ptr<TBuffer>> oldValues = std::move(Values);
    const std::size_t size = oldKeys.empty() ? 16 : oldKeys.size() * 2;
    Keys.assign(size, 0);
    Values = std::vector<std::unique_ptr<TBuffer>>(size);
    Count = 0;
    // Homes depend on the table size, so entries are inserted afresh rather than copied. At twice
    // the size they fill about a quarter of the slots, so Insert doesn't call Grow again from
    // here.
    for (std::unique_ptr<TBuffer>& buffer : oldValues)
        if (buffer) Insert(buffer);
}

// Takes the pointer by reference and moves from it only on success. After a refusal (a number
// below 1 or a duplicate) the caller still owns the buffer.
bool TElementTable::Insert(std::unique_ptr<TBuffer>& Buffer) {
    const std::int32_t element = Buffer->ElementNumber;
    if (element <= 0) return false;
    // With 16 slots the eighth entry still fits (8 x 2 = 16); the ninth makes 18 and doubles the
    // table first.
    if ((Count + 1) * 2 > Keys.size()) Grow();
    const std::size_t mask = Keys.size() - 1;
    for (std::size_t i = Home(element);; i = (i + 1) & mask) {
        if (Keys[i] == element) return false;
        if (Keys[i] != 0) continue;
        Keys[i] = element;
        Values[i] = std::move(Buffer);
        ++Count;
        return true;
    }
}

std::unique_ptr<TBuffer> TElementTable::Remove(std::int32_t Element) {
    if (Count == 0 || Element <= 0) return nullptr;
    const std::size_t mask = Keys.size() - 1;
    std::size_t i = Home(Element);
    for (;; i = (i + 1) & mask) {
        if (Keys[i] == 0) return nullptr;
        if (Keys[i] == Element) break;
    }
    std::unique_ptr<TBuffer> removed = std::move(Values[i]);
    Keys[i] = 0;
    --Count;
    // Entries after the hole that could sit in it move back, so that no probe
    // meets an empty slot before its entry.
    for (std::size_t j = (i + 1) & mask; Keys[j] != 0; j = (j + 1) & mask) {
        // With 16 slots, a hole at 14 and an entry at slot 1: home 14 may move into the hole, as
        // its probe passes 14. Home 15 has to stay, as its probe starts behind the hole and would
        // miss it.
        const std::size_t home = Home(Keys[j]);
        // Whether home lies cyclically outside (i, j]: the entry may fill the hole.
        const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (!movable) continue;
        Keys[i] = Keys[j];
        Values[i] = std::move(Values[j]);
        // The slot just emptied becomes the new hole, and the scan goes on from there until a gap
        // ends the cluster.
        Keys[j] = 0;
        i = j;
    }
    return removed;
}

// ---------------------------------------------------------------------------
// TBufferedFile: opening, header

TBufferedFile::TBufferedFile(TDataEngine& Engine, TBufferedFileTable* Table)
    : TEngineFile(Engine), Table(Table) {}

TBufferedFile::~TBufferedFile() {
    // Users must not hold buffers past the file; unlink before the lists go.
    Buffers.Drain([](std::unique_ptr<TBuffer>& b) { b->Linked = b->InDirtyList = false; });
    Newest = Oldest = FirstDirty = nullptr;
    LinkedCount = 0;
}

const std::string& TBufferedFile::GetNameOnDisk() {
    // Resolved again only when Name has changed since the last call or nothing was found yet.
    if (NameResolved != Name || NameOnDisk.empty()) {
        const std::string resolved = ResolveFileName(Name);
        // Either kind of slash ends the directory part: "data/Orders.dat" gives "Orders.dat".
        const std::size_t slash = resolved.find_last_of("/\\");
        NameOnDisk = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
        NameResolved = Name;
    }
    return NameOnDisk;
}

std::string TBufferedFile::GetFileName() const {
    return Table ? Table->GetDisplayName() : Name;
}

std::string TBufferedFile::GetErrorDatabaseName() const {
    return Table ? Table->GetDatabaseName() : std::string();
}

void TBufferedFile::RaiseTableError(std::uint16_t Code, std::string_view FieldName,
                                    std::string_view IndexName) const {
    RaiseEngineError(Code, {}, {}, GetErrorDatabaseName(), GetFileName(), FieldName, IndexName);
}

void TBufferedFile::EncryptBytes(std::uint8_t* Bytes, std::int32_t Length) const {
    // Enciphering is done by the table, so a file without one raises instead of passing plain
    // bytes on.
    if (!Table) RaiseFileError(VOVIDA_NOTSUFFTABLERIGHTS);
    Table->EncryptBuffer(Bytes, Length);
}

void TBufferedFile::DecryptBytes(std::uint8_t* Bytes, std::int32_t Length) const {
    if (!Table) RaiseFileError(VOVIDA_NOTSUFFTABLERIGHTS);
    Table->DecryptBuffer(Bytes, Length);
}

void TBufferedFile::Open() {
    // A file already open is left as it is, so an override can call this again and go on to read
    // the header afresh.
    if (!Opened) TEngineFile::Open();
}

void TBufferedFile::Close() {
    // Dirty buffers are dropped unwritten; a caller that wants their changes on file flushes
    // first.
    if (Opened) DropAll();
    // Follows DropAll, which moves unpinned buffers to the spares.
    FreeSpareBuffers();
    // Makes ReadHeaderAsKept report false after an ordinary close.
    DiskHeaderKnown = false;
    TEngineFile::Close();
}

void TBufferedFile::CreateFile() {
    DiskHeaderKnown = false;
    TEngineFile::CreateFile();
    // Cached buffers describe elements of the earlier contents and would otherwise be found under
    // the same numbers.
    DropAll();
    ResetCache();
}

std::int32_t TBufferedFile::GetChangeCounter() {
    return static_cast<std::int32_t>(GetLE32(Header.data()));
}

void TBufferedFile::CheckSizeLimit() {
    // Checks room for one more element before an append. With 512-byte blocks, a file of three
    // ends at 2048 and needs 2560 to be within the limit.
    if (GetEndOffset() + GetElementSize() > Engine.MaxTableFileSize)
        RaiseFileError(VOVIDA_TABLEFULL);
}

void TBufferedFile::ResetCache() {
    // Capacity may later grow beyond this in AllocateBuffer; TrimCache brings it back.
    Capacity = std::max(GetMaxBuffers(), 1);
    ReadLimit = std::max(GetReadAheadLimit(), 1);
}

// Serves header bytes from the last known disk image, enciphered if the file is. False means the
// caller has to read them from the file.
bool TBufferedFile::GetDiskBytes(std::int64_t Offset, std::int32_t Length,
                                 std::uint8_t* Bytes) const {
    if (!DiskHeaderKnown || Offset < 0 || Length < 0 || Offset + Length > kTableHeaderSize)
        return false;
    std::memcpy(Bytes, DiskHeader.data() + Offset, static_cast<std::size_t>(Length));
    return true;
}

void TBufferedFile::ReadHeader() {
    // Cleared until the read succeeds, so a failed read doesn't leave half-read bytes counted as
    // the disk's header.
    DiskHeaderKnown = false;
    ReadHeaderBytes(DiskHeader.data());
    DiskHeaderKnown = true;
    // DiskHeader keeps the bytes as they are on file; only the working copy is deciphered.
    Header = DiskHeader;
    if (HeaderEnciphered()) DecryptBytes(Header.data(), kTableHeaderSize);
    // The flag on file belongs to whoever wrote it and must not pass for a change made here.
    if (const std::int32_t at = HeaderChangedOffset(); at >= 0) Header[at] = 0;
    HeaderChanged = false;
}

bool TBufferedFile::ReadHeaderAsKept() {
    // Only a close that kept the buffers leaves the disk header known while closed.
    const bool kept = DiskHeaderKnown;
    // ReadHeader overwrites both the flag and the image, so both are saved before it runs.
    const std::array<std::uint8_t, kTableHeaderSize> before = DiskHeader;
    ReadHeader();
    // Equal bytes include an equal change counter, which each WriteHeader raises, so the kept
    // buffers still match the file.
    return kept && DiskHeader == before;
}

bool TBufferedFile::WriteHeader(bool Force) {
    if (!Force && !HeaderChanged) return false;
    const std::int32_t changedAt = HeaderChangedOffset();
    // The flag goes to file with this write and is cleared again in memory below.
    if (changedAt >= 0) Header[changedAt] = HeaderChanged ? 1 : 0;
    IncChangeCounter();
    // Enciphers a copy, because Header has to stay readable for the getters.
    std::array<std::uint8_t, kTableHeaderSize> image = Header;
    if (HeaderEnciphered()) EncryptBytes(image.data(), kTableHeaderSize);
    SetTableWritten();
    // While the write is under way the disk's contents are uncertain; a failure leaves them marked
    // unknown and HeaderChanged still set.
    DiskHeaderKnown = false;
    WriteHeaderBytes(image.data());
    DiskHeader = image;
    DiskHeaderKnown = true;
    HeaderChanged = false;
    if (changedAt >= 0) Header[changedAt] = 0;
    return true;
}

std::uint32_t TBufferedFile::GetHeader32(std::int32_t Offset) const {
    return GetLE32(Header.data() + Offset);
}

std::uint16_t TBufferedFile::GetHeader16(std::int32_t Offset) const {
    return GetLE16(Header.data() + Offset);
}

void TBufferedFile::SetHeader32(std::int32_t Offset, std::uint32_t Value) {
    // Storing the same value doesn't mark the header changed, which spares a header write.
    if (GetHeader32(Offset) == Value) return;
    PutLE32(Header.data() + Offset, Value);
    HeaderChanged = true;
}

void TBufferedFile::SetHeader16(std::int32_t Offset, std::uint16_t Value) {
    if (GetHeader16(Offset) == Value) return;
    PutLE16(Header.data() + Offset, Value);
    HeaderChanged = true;
}

// The bytes are taken as they come, without deciphering, and the disk image is left alone, since
// nothing was read from a local file.
void TBufferedFile::LoadRemoteHeader(const std::uint8_t* HeaderBytes) {
    std::memcpy(Header.data(), HeaderBytes, Header.size());
    if (const std::int32_t at = HeaderChangedOffset(); at >= 0) Header[at] = 0;
    HeaderChanged = false;
}

void TBufferedFile::CutFileEnd(std::int64_t Count) {
    TFileAccessGuard<TEngineFile> lock(*this);
    const std::int64_t size = Seek(2, 0);
    // Cutting more than the file holds would give a negative offset. A failed Seek shows as a
    // negative size.
    if (size < 0 || Count > size) {
        RecordOSError();
        RaiseFileError(VOVIDA_WRITEERR);
    }
    CutFileAt(size - Count);
}

void TBufferedFile::CutFileAt(std::int64_t Offset) {
    // When DeferCut returns true, the table has taken the cut over and the file keeps its length
    // for now.
    if (Table && Table->DeferCut(*this, Offset)) return;
    CutNow(Offset);
}

void TBufferedFile::CutNow(std::int64_t Offset) {
    TFileAccessGuard<TEngineFile> lock(*this);
    SeekTo(Offset, VOVIDA_WRITEERR);
    SetTableWritten();
    // The zero-length write makes the cut at the current position, so the seek has to come first.
    Write(nullptr, 0);
    if (TableForcesFlush()) Flush();
}

void TBufferedFile::WriteInPlace(std::int64_t Offset, const std::uint8_t* Bytes,
                                 std::int32_t Count) {
    if (Table) {
        const TFileExtent extent{Offset, Count};
        // The table hears of the extent before the bytes change, while the file still holds the
        // old ones. A header write announces offset 0 and the header size.
        Table->BeforeWrite(*this, &extent, 1);
    }
    TFileAccessGuard<TEngineFile> lock(*this);
    SeekTo(Offset, VOVIDA_WRITEERR);
    SetTableWritten();
    Write(Bytes, Count);
}

void TBufferedFile::LogRepair(TBufferedFileCursor* Cursor, const std::string& Line) {
    if (Cursor) Cursor->DoLogMessage(Line);
}

void TBufferedFile::NoteChange() {
    IncChangeCounter();
    HeaderChanged = true;
    SetTableWritten();
}

void TBufferedFile::Truncate() {
    // Removes the elements from the file but leaves the header fields alone; overrides reset their
    // own counts.
    CutFileAt(GetFirstElementOffset());
}

bool TBufferedFile::RefreshHeader() {
    // Taken before ReadHeader replaces the header it comes from.
    const std::int32_t before = GetChangeCounter();
    ReadHeader();
    const bool stale = HeaderStale;
    HeaderStale = false;
    // HeaderStale forces one true result, even when the counter on file has not moved.
    return stale || GetChangeCounter() != before;
}

TMD5Digest TBufferedFile::GetSignatureDigest() const {
    TMD5Digest digest;
    // The digest's 16 bytes fill offsets 9 to 24, so a format's own fields start at 25.
    std::memcpy(digest.data(), Header.data() + 9, digest.size());
    return digest;
}

void TBufferedFile::InitializeHeader() {
    Header.fill(0);
    Header[8] = kTableFileVersion;
    std::memcpy(Header.data() + 9, Engine.SignatureDigest.data(), Engine.SignatureDigest.size());
    HeaderChanged = true;
}

void TBufferedFile::CheckVersionAndSignature() {
    const std::uint8_t version = GetVersion();
    // The version is judged first, so a file of a known older version gets its own error rather
    // than a signature error.
    if (version != kTableFileVersion)
        RaiseFileError(TDataEngine::IsKnownTableVersion(version) ? VOVIDA_OLDVERSION
                                                                 : VOVIDA_BADSIGNATURE);
    // Two digests pass: that of this engine's signature and that of the default one.
    const TMD5Digest digest = GetSignatureDigest();
    if (!SameDigestMD5(digest, Engine.SignatureDigest) &&
        !SameDigestMD5(digest, DigestStringMD5(kDefaultEngineSignature)))
        RaiseFileError(VOVIDA_BADSIGNATURE);
}

void TBufferedFile::IncChangeCounter() {
    // Unsigned, so the counter wraps to 0 after its largest value. RefreshHeader tests for a
    // difference, not for a larger number.
    PutLE32(Header.data(), GetLE32(Header.data()) + 1u);
}

void TBufferedFile::ReadHeaderBytes(std::uint8_t* Bytes) {
    TFileAccessGuard<TEngineFile> lock(*this);
    SeekTo(0, VOVIDA_READERR);
    Read(Bytes, kTableHeaderSize, false);
}

void TBufferedFile::WriteHeaderBytes(const std::uint8_t* Bytes) {
    WriteInPlace(0, Bytes, kTableHeaderSize);
}

void TBufferedFile::SeekTo(std::int64_t Offset, std::uint16_t Code) {
    if (Seek(0, Offset) != Offset) {
        RecordOSError();
        RaiseFileError(Code);
    }
}

std::int64_t TBufferedFile::GetEndOffset() {
    // Worked out from the element count, not from the file's length, so elements appended but not
    // yet written are included.
    return GetFirstElementOffset() +
           static_cast<std::int64_t>(GetElementSize()) * GetElementCount();
}

std::int32_t TBufferedFile::MaxBuffersFor(std::int32_t MaxBytes, std::int32_t MaxCount,
                                          std::int32_t BufferSize, std::int32_t ObjectSize) {
    // At least 1, so the division below can't be by zero. With 1,000,000 bytes at 900 + 100 each,
    // 1000 buffers fit; a MaxCount of 300 cuts that to 300.
    const std::int64_t each = std::max<std::int64_t>(std::int64_t{BufferSize} + ObjectSize, 1);
    const std::int64_t count = std::min<std::int64_t>(std::max(MaxBytes, 0) / each, MaxCount);
    return static_cast<std::int32_t>(std::max<std::int64_t>(count, 1));
}

// ---------------------------------------------------------------------------
// TBufferedFile: the lists

TBuffer* TBufferedFile::FindCachedBuffer(std::int32_t Element) const {
    return Buffers.Find(Element);
}

TBuffer* TBufferedFile::InsertBuffer(std::unique_ptr<TBuffer> Buffer) {
    TBuffer* raw = Buffer.get();
    if (!Buffers.Insert(Buffer)) {
        // The buffer is already in the lists but not in the table. It has to leave them before its
        // owner destroys it on the way out, or they would point at freed memory.
        Unlink(raw);
        RaiseBuffersCorrupt();
    }
    return raw;
}

std::unique_ptr<TBuffer> TBufferedFile::RemoveBuffer(TBuffer* Buffer) {
    NoteBufferChange();
    // Looks the buffer up by its current number, so a buffer is removed before it is renumbered.
    std::unique_ptr<TBuffer> owned = Buffers.Remove(Buffer->ElementNumber);
    if (owned.get() != Buffer) {
        // Another buffer under that number: the lists are damaged. It stays cached.
        if (owned) Buffers.Insert(owned);
        RaiseBuffersCorrupt();
    }
    return owned;
}

void TBufferedFile::UpdateLists(TBuffer* Buffer) {
    // An unlinked buffer has no place, and its old Position may by now belong to another buffer.
    if (Buffer->Linked) {
        if (IsEvictable(Buffer))
            Evictable.Set(Buffer->Position);
        else
            Evictable.Clear(Buffer->Position);
    }
    // Unlinking counts as leaving the dirty list, even though the Dirty flag itself stays set.
    const bool dirty = Buffer->Linked && Buffer->Dirty;
    if (dirty != Buffer->InDirtyList) {
        if (dirty)
            AddDirty(Buffer);
        else
            RemoveDirty(Buffer);
    }
}

void TBufferedFile::PlaceNewest(TBuffer* Buffer) {
    // Places are handed out in rising order and a move leaves its old place empty, so a lower
    // place means longer unused. When the array is used up, the gaps are closed first.
    if (NextPosition >= Positions.size()) RenumberPlaces();
    Buffer->Position = static_cast<std::uint32_t>(NextPosition++);
    Positions[Buffer->Position] = Buffer;
    if (IsEvictable(Buffer)) Evictable.Set(Buffer->Position);
}

void TBufferedFile::VacatePlace(TBuffer* Buffer) {
    Positions[Buffer->Position] = nullptr;
    Evictable.Clear(Buffer->Position);
}

void TBufferedFile::RenumberPlaces() {
    // Room for three times as many moves as there are buffers before the next.
    const std::size_t size = std::max<std::size_t>(4 * LinkedCount + 64, Positions.size());
    Positions.resize(size, nullptr);
    // Clears the bits of the old places; the loop below sets them again for the new ones.
    Evictable.Reset(size);
    // The places in use keep their order, closed up from the front in one pass.
    std::size_t place = 0;
    // A buffer moves down or stays, since place can't overtake p, so no entry is overwritten
    // before it is read. The buffer about to be placed is not in the array at this point.
    for (std::size_t p = 0; p < NextPosition; ++p) {
        TBuffer* b = Positions[p];
        if (!b) continue;
        b->Position = static_cast<std::uint32_t>(place);
        Positions[place] = b;
        if (IsEvictable(b)) Evictable.Set(place);
        ++place;
    }
    std::fill(Positions.begin() + static_cast<std::ptrdiff_t>(place),
              Positions.begin() + static_cast<std::ptrdiff_t>(NextPosition), nullptr);
    NextPosition = place;
}

std::unique_ptr<TBuffer> TBufferedFile::TakeSpareBuffer() {
    // Spares made for another buffer size have images of the wrong length and are thrown away.
    if (SpareBufferSize != GetBufferSize()) {
        SpareBuffers.clear();
        SpareBufferSize = GetBufferSize();
    }
    if (SpareBuffers.empty()) return CreateBufferObject();
    // Comes back with its old contents; AllocateBuffer clears it.
    std::unique_ptr<TBuffer> buffer = std::move(SpareBuffers.back());
    SpareBuffers.pop_back();
    return buffer;
}

void TBufferedFile::KeepSpareBuffer(std::unique_ptr<TBuffer> Buffer) {
    Buffer->Dropped = false;
    Buffer->ElementNumber = 0;
    // Beyond the limit, or at another size, the buffer is destroyed on return, so callers must not
    // use their pointer afterwards.
    if (SpareBufferSize == GetBufferSize() &&
        static_cast<std::int64_t>(SpareBuffers.size()) < std::max(GetMaxBuffers(), 1))
        SpareBuffers.push_back(std::move(Buffer));
}

void TBufferedFile::AddDirty(TBuffer* Buffer) {
    Buffer->InDirtyList = true;
    Buffer->PriorDirty = nullptr;
    // New entries go to the front in no useful order; CollectDirty sorts them before a write.
    Buffer->NextDirty = FirstDirty;
    if (FirstDirty) FirstDirty->PriorDirty = Buffer;
    FirstDirty = Buffer;
}

void TBufferedFile::RemoveDirty(TBuffer* Buffer) {
    Buffer->InDirtyList = false;
    if (Buffer->PriorDirty)
        Buffer->PriorDirty->NextDirty = Buffer->NextDirty;
    else
        FirstDirty = Buffer->NextDirty;
    if (Buffer->NextDirty) Buffer->NextDirty->PriorDirty = Buffer->PriorDirty;
    Buffer->PriorDirty = Buffer->NextDirty = nullptr;
}

void TBufferedFile::LinkNewest(TBuffer* Buffer) {
    Buffer->Newer = nullptr;
    Buffer->Older = Newest;
    if (Newest) Newest->Newer = Buffer;
    Newest = Buffer;
    if (!Oldest) Oldest = Buffer;
    // Set before UpdateLists, which treats an unlinked buffer as neither evictable nor dirty.
    Buffer->Linked = true;
    ++LinkedCount;
    PlaceNewest(Buffer);
    UpdateLists(Buffer);
}

void TBufferedFile::Unlink(TBuffer* Buffer) {
    if (!Buffer->Linked) return;
    // Done while the buffer still owns its Position.
    VacatePlace(Buffer);
    if (Buffer->Older) Buffer->Older->Newer = Buffer->Newer;
    if (Buffer->Newer) Buffer->Newer->Older = Buffer->Older;
    if (Newest == Buffer) Newest = Buffer->Older;
    if (Oldest == Buffer) Oldest = Buffer->Newer;
    Buffer->Older = Buffer->Newer = nullptr;
    Buffer->Linked = false;
    --LinkedCount;
    // Runs after Linked is cleared, and so takes the buffer off the dirty list.
    UpdateLists(Buffer);
}

void TBufferedFile::MoveToNewest(TBuffer* Buffer) {
    // Beyond saving work, this ensures that Newest is a different buffer, which the relinking
    // below relies on. The buffer has to be linked already.
    if (Newest == Buffer) return;
    VacatePlace(Buffer);
    if (Buffer->Older) Buffer->Older->Newer = Buffer->Newer;
    if (Buffer->Newer) Buffer->Newer->Older = Buffer->Older;
    if (Oldest == Buffer) Oldest = Buffer->Newer;
    Buffer->Newer = nullptr;
    Buffer->Older = Newest;
    Newest->Newer = Buffer;
    Newest = Buffer;
    PlaceNewest(Buffer);
}

std::vector<std::int32_t> TBufferedFile::GetRecencyOrder() const {
    std::vector<std::int32_t> order;
    for (const TBuffer* b = Newest; b; b = b->Older) order.push_back(b->ElementNumber);
    return order;
}

// ---------------------------------------------------------------------------
// TBufferedFile: the cache

TBuffer* TBufferedFile::FindVictim() const {
    // The lowest set bit is the evictable buffer unused for longest, found without walking the
    // recency list past pinned or dirty ones.
    const std::size_t place = Evictable.FindFirst();
    return place == TSummaryBitmap::kNone ? nullptr : Positions[place];
}

TBuffer* TBufferedFile::FindVictimFlushing() {
    TBuffer* victim = FindVictim();
    // Outside a transaction, dirty buffers may be written to make room. The flush writes all it
    // can in one go, so the next misses find clean victims without another.
    if (!victim && !TableInTransaction() && FlushDirty(true)) victim = FindVictim();
    return victim;
}

TBuffer* TBufferedFile::AllocateBuffer(std::int32_t IndexNumber, std::int32_t Element) {
    NoteBufferChange();
    if (static_cast<std::int64_t>(Buffers.Size()) >= Capacity) {
        if (TBuffer* victim = FindVictimFlushing()) {
            // The victim is taken out and put back under its new element number.
            std::unique_ptr<TBuffer> owned = RemoveBuffer(victim);
            // The victim keeps its links and changes place, while its owner is held here until it
            // is back in the table.
            MoveToNewest(victim);
            // The next victim is a buffer used longest ago, cold in the processor's
            // caches: it is fetched ahead, and before the next read what recycling
            // it touches.
            if (const TBuffer* next = FindVictim()) __builtin_prefetch(next, 1);
            victim->Clear(IndexNumber);
            victim->ElementNumber = Element;
            return InsertBuffer(std::move(owned));
        }
        // Every buffer is dirty inside a transaction, or pinned: grow.
        Capacity += std::max(GetGrowthStep(), 1);
    }
    std::unique_ptr<TBuffer> buffer = TakeSpareBuffer();
    buffer->Clear(IndexNumber);
    // Set before InsertBuffer, which files the buffer under this number.
    buffer->ElementNumber = Element;
    LinkNewest(buffer.get());
    return InsertBuffer(std::move(buffer));
}

// Returns true with the buffer pinned; the caller gives it back with ReleaseBuffer. Returns false,
// with Buffer null and nothing pinned, when ReadLockTable returned true before a read.
bool TBufferedFile::GetBuffer(TBufferedFileCursor* Cursor, std::int32_t IndexNumber,
                              std::int32_t Element, bool ReadAhead, int Direction,
                              TBuffer*& Buffer) {
    Buffer = nullptr;
    if (Element < 1) RaiseBuffersCorrupt();

    // One past the last element means an append: nothing is read. The sum is taken in 64 bits so
    // that the largest count can't wrap.
    if (std::int64_t{Element} == std::int64_t{GetElementCount()} + 1) {
        // A buffer cached under a number the file doesn't have yet means cache and header
        // disagree.
        if (FindCachedBuffer(Element)) RaiseBuffersCorrupt();
        CheckSizeLimit();
        TBuffer* appended = AllocateBuffer(IndexNumber, Element);
        appended->Pin();
        // Raised last, so an append that fails at the size limit or in allocation leaves the count
        // as it was.
        IncElementCount();
        Buffer = appended;
        return true;
    }

    TBuffer* hit = nullptr;
    TBuffer* b = Newest;
    // Tries the few newest buffers before the hash lookup, as repeated use of the same elements is
    // found there at once.
    for (std::int32_t i = 0, depth = GetQuickCheckDepth(); b && i < depth; ++i, b = b->Older) {
        if (b->ElementNumber == Element) {
            hit = b;
            break;
        }
    }
    if (!hit) hit = FindCachedBuffer(Element);
    if (hit) {
        // Pinned first: a pinned buffer leaves the victim list, and moves in the
        // recency list alone.
        hit->Pin();
        MoveToNewest(hit);
        Buffer = hit;
        return true;
    }

    if (Cursor && !(Table && Table->StrictChangeDetection()) && Cursor->ReadLockTable())
        return false;

    std::int64_t count = 1;
    if (ReadAhead && Direction != kReadDirectionNone && Cursor) {
        count = std::min<std::int64_t>(GetReadAheadCount(Cursor, Direction),
                                       std::int64_t{GetElementCount()} - Element + 1);
        // A backward run ends at Element and can't start below 1. In a file of 100, element 5 with
        // 8 wanted reads 1 to 5.
        if (Direction == kReadDirectionBackward) count = std::min<std::int64_t>(count, Element);
        const std::int64_t elementSize = std::max(GetElementSize(), 1);
        // Keeps the run's byte length within 32 bits, as ReadRun stores it.
        count = std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max() / elementSize);
        count = std::max<std::int64_t>(count, 1);
    }
    // While the file is read, the memory that placing the element touches arrives.
    Buffers.Prefetch(Element);
    if (Buffers.Size() >= static_cast<std::size_t>(Capacity)) {
        if (const TBuffer* victim = FindVictim()) {
            __builtin_prefetch(victim->Image.data(), 1);
            Buffers.Prefetch(victim->ElementNumber);
        }
    }
    TBuffer* read = ReadRun(IndexNumber, Element, Direction, static_cast<std::int32_t>(count));
    // ReadRun gives null when the element itself was not read whole.
    if (!read || read->ElementNumber != Element) RaiseBuffersCorrupt();
    read->Pin();
    Buffer = read;
    return true;
}

void TBufferedFile::ReleaseBuffer(TBuffer* Buffer) {
    if (!Buffer) return;
    Buffer->Unpin();
    // A buffer dropped while pinned is owned by DroppedPinned and is released when its last pin
    // goes.
    if (!Buffer->Dropped || Buffer->PinCount > 0) return;
    const auto at = std::find_if(DroppedPinned.begin(), DroppedPinned.end(),
                                 [Buffer](const std::unique_ptr<TBuffer>& b) { return b.get() == Buffer; });
    if (at == DroppedPinned.end()) return;
    std::unique_ptr<TBuffer> released = std::move(*at);
    DroppedPinned.erase(at);
    KeepSpareBuffer(std::move(released));
}

bool TBufferedFile::ReleaseAndUncache(TBuffer* Buffer) {
    if (!Buffer) return false;
    // Judged before the release: a pin count of 1 means the caller's is the last, and afterwards a
    // dropped buffer may be gone already.
    const bool uncache = Buffer->PinCount == 1 && Buffer->Linked && !Buffer->Dirty && !Buffer->Dropped;
    ReleaseBuffer(Buffer);
    if (!uncache) return false;
    Unlink(Buffer);
    KeepSpareBuffer(RemoveBuffer(Buffer));
    return true;
}

bool TBufferedFile::ScanElements(TBufferedFileCursor* Cursor, std::int32_t First,
                                 std::int32_t Count, TBuffer& Scratch,
                                 const std::function<void(std::int32_t, const TBuffer&)>& Use) {
    if (First < 1) RaiseBuffersCorrupt();
    // Clipped to the file's end: in a file of 10, First 8 with Count 5 covers 8 to 10.
    Count = static_cast<std::int32_t>(
        std::min<std::int64_t>(Count, std::int64_t{GetElementCount()} - First + 1));
    if (Count <= 0) return true;
    if (Cursor && !(Table && Table->StrictChangeDetection()) && Cursor->ReadLockTable())
        return false;
    const std::int32_t size = GetElementSize();
    if (size <= 0) RaiseBuffersCorrupt();
    std::vector<std::uint8_t> bytes;
    const std::int32_t complete = ReadElements(First, Count, bytes);
    for (std::int32_t e = First; e < First + Count; ++e) {
        // The cached copy wins over the bytes read, as it may hold changes not yet written. It
        // stays pinned so that nothing Use does can recycle it.
        if (TBuffer* cached = FindCachedBuffer(e)) {
            cached->Pin();
            try {
                Use(e, *cached);
            } catch (...) {
                ReleaseBuffer(cached);
                throw;
            }
            ReleaseBuffer(cached);
            continue;
        }
        // Neither cached nor read whole: the element count promises more than the file holds.
        if (e - First >= complete) RaiseBuffersCorrupt();
        Scratch.LoadFromFile(bytes.data() +
                             static_cast<std::size_t>(e - First) * static_cast<std::size_t>(size));
        // Scratch is loaded anew for the next element, so Use must not keep a reference to it.
        Scratch.ElementNumber = e;
        Use(e, Scratch);
    }
    return true;
}

std::int32_t TBufferedFile::ReadElements(std::int32_t First, std::int32_t Count,
                                         std::vector<std::uint8_t>& Bytes) {
    const std::int32_t size = GetElementSize();
    Bytes.resize(static_cast<std::size_t>(Count) * static_cast<std::size_t>(size));
    // Elements appended and not yet written are in the cache only.
    const bool allowShort =
        (Exclusive || TableInTransaction()) && Table && Table->GetWrittenFlag();
    TFileAccessGuard<TEngineFile> lock(*this);
    SeekTo(ElementOffset(First), VOVIDA_READERR);
    // The division drops a partial element at the end: 1300 bytes read at 512 each count as 2.
    return Read(Bytes.data(), static_cast<std::int32_t>(Bytes.size()), allowShort) / size;
}

std::int64_t TBufferedFile::ElementOffset(std::int32_t Element) {
    // Elements count from 1. In a BLOB file with 512-byte blocks, block 3 starts at 512 + 2 x 512
    // = 1536.
    return GetFirstElementOffset() + std::int64_t{Element - 1} * GetElementSize();
}

// True only while ReadRun is at work, for elements within the run it has read.
bool TBufferedFile::InReadRun(std::int32_t Element) {
    if (ReadRunLength <= 0) return false;
    const std::int64_t offset = ElementOffset(Element);
    return offset >= ReadRunStart && offset < ReadRunStart + ReadRunLength;
}

TBuffer* TBufferedFile::ReadRun(std::int32_t IndexNumber, std::int32_t Element, int Direction,
                                std::int32_t Count) {
    const std::int32_t size = GetElementSize();
    if (size <= 0) RaiseBuffersCorrupt();
    const bool backward = Direction == kReadDirectionBackward;
    const std::int32_t first = backward ? Element - Count + 1 : Element;

    // The run's state is cleared and its buffer released on every way out.
    struct TRunReset {
        TBufferedFile& File;
        ~TRunReset() {
            File.ReadRunStart = 0;
            File.ReadRunLength = 0;
            // A small run's buffer is kept for the next miss; a large one goes.
            if (File.ReadRunBuffer.capacity() > kKeptRunBytes)
                std::vector<std::uint8_t>().swap(File.ReadRunBuffer);
        }
    } reset{*this};
    // Set before buffers are placed, because making room may flush, and CollectDirty has to know
    // the run by then.
    ReadRunStart = ElementOffset(first);
    ReadRunLength = Count * size;
    const std::int32_t complete = ReadElements(first, Count, ReadRunBuffer);
    // May lie before the run's planned end, or even before Element, in which case the result stays
    // null.
    const std::int32_t last = first + complete - 1;

    TBuffer* result = nullptr;
    // A buffer whose bytes don't load (a damaged element) leaves the cache, so that
    // no later hit finds it half-filled; the format's error travels on.
    auto load = [&](TBuffer* buffer, const std::uint8_t* bytes) {
        NoteBufferChange();
        try {
            buffer->LoadFromFile(bytes);
        } catch (...) {
            Unlink(buffer);
            RemoveBuffer(buffer);
            throw;
        }
    };
    auto place = [&](std::int32_t e) {
        const std::uint8_t* bytes =
            ReadRunBuffer.data() + static_cast<std::size_t>(e - first) * static_cast<std::size_t>(size);
        // The element asked for is not cached (GetBuffer looked), its neighbours may be.
        TBuffer* buffer = e == Element ? nullptr : FindCachedBuffer(e);
        if (buffer) {
            // A clean, unpinned neighbour takes the newer bytes. A dirty one holds unwritten
            // changes and a pinned one is in use, so both stay as they are.
            if (!buffer->Dirty && buffer->PinCount == 0) load(buffer, bytes);
        } else {
            buffer = AllocateBuffer(IndexNumber, e);
            load(buffer, bytes);
        }
        if (e == Element) result = buffer;
    };
    // Either way Element is placed last. It ends up newest, and no neighbour placed after it can
    // recycle its buffer and leave the result pointing at another element.
    if (backward) {
        for (std::int32_t e = first; e <= std::min(last, Element); ++e) place(e);
    } else {
        for (std::int32_t e = last; e >= Element; --e) place(e);
    }
    return result;
}

void TBufferedFile::ReadElementsAhead(std::int32_t IndexNumber,
                                      std::vector<std::int32_t>& Elements) {
    // Changes the caller's vector. Sorted and without duplicates, neighbouring elements stand side
    // by side and are read together: 7, 3, 4, 4, 9 become the runs 3 to 4, 7 and 9.
    std::sort(Elements.begin(), Elements.end());
    Elements.erase(std::unique(Elements.begin(), Elements.end()), Elements.end());
    const std::int32_t count = GetElementCount();
    auto wanted = [&](std::int32_t e) { return e >= 1 && e <= count && !FindCachedBuffer(e); };
    for (std::size_t i = 0; i < Elements.size();) {
        const std::int32_t first = Elements[i];
        if (!wanted(first)) {
            ++i;
            continue;
        }
        std::int32_t run = 1;
        while (i + static_cast<std::size_t>(run) < Elements.size() &&
               Elements[i + static_cast<std::size_t>(run)] == first + run && wanted(first + run))
            ++run;
        // The buffers read are left unpinned, so later reads may push them out before they are
        // used.
        ReadRun(IndexNumber, first, kReadDirectionForward, run);
        i += static_cast<std::size_t>(run);
    }
}

std::vector<TBuffer*> TBufferedFile::CollectDirty(bool VictimSearch) {
    // Sorted by the numbers taken along, not by looking into each buffer again.
    std::vector<std::pair<std::int32_t, TBuffer*>> numbered;
    for (TBuffer* b = FirstDirty; b; b = b->NextDirty) {
        // Without a victim search a pinned dirty buffer is an error, since its holder may be
        // halfway through a change. A victim search passes over it.
        if (b->PinCount > 0) {
            if (!VictimSearch) RaiseBuffersCorrupt();
            continue;
        }
        // Writing this buffer would make it clean, and ReadRun would then load over it the bytes
        // read before the write, losing the change.
        if (InReadRun(b->ElementNumber)) continue;
        numbered.emplace_back(b->ElementNumber, b);
    }
    std::sort(numbered.begin(), numbered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TBuffer*> dirty;
    dirty.reserve(numbered.size());
    for (const auto& [element, buffer] : numbered) dirty.push_back(buffer);
    return dirty;
}

namespace {

// Calls Run(first, end) for each run of Dirty's entries From to To - 1 (sorted by
// element): consecutive elements, at most PerRun of them.
template <class F>
void ForEachRun(const std::vector<TBuffer*>& Dirty, std::size_t PerRun, std::size_t From, std::size_t To,
                F&& Run) {
    std::size_t i = From;
    while (i < To) {
        // Elements 3, 4, 5 and 9 with PerRun 2 give the runs 3 to 4, 5 and 9.
        std::size_t j = i + 1;
        while (j < To && j - i < PerRun &&
               Dirty[j]->ElementNumber == Dirty[j - 1]->ElementNumber + 1)
            ++j;
        Run(i, j);
        i = j;
    }
}

std::size_t ElementsPerRun(std::int32_t ElementSize) {
    // For 512-byte elements 16 MB allows 32768; an element larger than the limit still makes a run
    // of one.
    return static_cast<std::size_t>(std::max<std::int64_t>(kMaxWriteRunBytes / ElementSize, 1));
}

std::size_t ElementsPerPiece(std::int32_t ElementSize) {
    return static_cast<std::size_t>(std::max<std::int64_t>(kMaxWritePieceBytes / ElementSize, 1));
}

}  // namespace

std::vector<TFileExtent> TBufferedFile::DirtyExtents(const std::vector<TBuffer*>& Dirty) {
    std::vector<TFileExtent> extents;
    const std::int32_t size = GetElementSize();
    if (size <= 0) RaiseBuffersCorrupt();
    // With 512-byte blocks, dirty blocks 3, 4 and 7 give two extents: 1024 bytes at 1536 and 512
    // bytes at 3584.
    ForEachRun(Dirty, ElementsPerRun(size), 0, Dirty.size(), [&](std::size_t i, std::size_t j) {
        extents.push_back(TFileExtent{ElementOffset(Dirty[i]->ElementNumber),
                                      static_cast<std::int64_t>(j - i) * size});
    });
    return extents;
}

void TBufferedFile::WriteDirty(const std::vector<TBuffer*>& Dirty) {
    const std::int32_t size = GetElementSize();
    if (size <= 0) RaiseBuffersCorrupt();
    const auto elementBytes = static_cast<std::size_t>(size);
    // Writes elements First to Last of Dirty, which lie at Start; Bytes holds the
    // elements between them as the file holds them.
    auto write = [&](std::size_t First, std::size_t Last, std::int64_t Start, std::size_t Bytes) {
        for (std::size_t k = First; k < Last; ++k)
            Dirty[k]->SaveToFile(WriteRunBuffer.data() +
                                 static_cast<std::size_t>(ElementOffset(Dirty[k]->ElementNumber) - Start));
        {
            // The file is held just for the seek and the write, not while elements are being saved
            // into the staging buffer.
            TFileAccessGuard<TEngineFile> lock(*this);
            SeekTo(Start, VOVIDA_WRITEERR);
            SetTableWritten();
            Write(WriteRunBuffer.data(), static_cast<std::int32_t>(Bytes));
        }
        // Only now are these bytes on file.
        for (std::size_t k = First; k < Last; ++k) Dirty[k]->SetClean();
    };
    // The same bytes as DirtyExtents(Dirty) covers, in smaller writes. Runs whose
    // elements share a disk page with each other (or lie on neighbouring pages) go
    // in one write, the elements between them rewritten with the bytes the file
    // holds: a system call costs more than those bytes, and no page is written that
    // the runs did not write anyway. The file's contents end as the runs alone
    // leave them, and the journal, which kept the runs' bytes, puts them back alike.
    const std::size_t perPiece = ElementsPerPiece(size);
    std::size_t i = 0;
    while (i < Dirty.size()) {
        const std::int64_t start = ElementOffset(Dirty[i]->ElementNumber);
        std::size_t j = i + 1;
        bool between = false;
        while (j < Dirty.size()) {
            const std::int32_t previous = Dirty[j - 1]->ElementNumber;
            const std::int32_t element = Dirty[j]->ElementNumber;
            // Measured from the first element with gaps included, so the staging buffer stays
            // within one piece.
            if (static_cast<std::size_t>(element - Dirty[i]->ElementNumber) >= perPiece) break;
            if (element != previous + 1) {
                const std::int64_t previousEnd = ElementOffset(previous) + size;
                // With 512-byte blocks, block 3 ends at byte 2047 on page 0. Block 7 starts at
                // 3584, also page 0, and joins it; block 20 starts at 10240 on page 2, two pages
                // on, and begins a new write.
                if (ElementOffset(element) / kDiskPageBytes - (previousEnd - 1) / kDiskPageBytes > 1) break;
                between = true;
            }
            ++j;
        }
        const auto bytes = static_cast<std::size_t>(ElementOffset(Dirty[j - 1]->ElementNumber) + size - start);
        WriteRunBuffer.resize(bytes);
        // The whole span is read first and the dirty elements are saved over it afterwards; the
        // other way round, the read would wipe them out.
        if (between && !ReadBetween(start, bytes)) {
            // The elements between can't be read whole: the runs one by one.
            ForEachRun(Dirty, perPiece, i, j, [&](std::size_t First, std::size_t Last) {
                WriteRunBuffer.resize((Last - First) * elementBytes);
                write(First, Last, ElementOffset(Dirty[First]->ElementNumber), (Last - First) * elementBytes);
            });
        } else {
            write(i, j, start, bytes);
        }
        i = j;
    }
}

// Reports failure by its result instead of raising, so that WriteDirty can fall back to separate
// runs. A span that reaches past the file's end comes back short and counts as failure.
bool TBufferedFile::ReadBetween(std::int64_t Start, std::size_t Bytes) {
    TFileAccessGuard<TEngineFile> lock(*this);
    if (!GetSharedFile() || Seek(0, Start) != Start) return false;
    return GetSharedFile()->Read(GetHandleID(), WriteRunBuffer.data(), static_cast<std::int32_t>(Bytes)) ==
           static_cast<std::int32_t>(Bytes);
}

bool TBufferedFile::FlushDirty(bool VictimSearch) {
    const std::vector<TBuffer*> dirty = CollectDirty(VictimSearch);
    // False tells FindVictimFlushing that nothing was cleaned and a second search is pointless.
    if (dirty.empty()) return false;
    try {
        if (Table) {
            const std::vector<TFileExtent> extents = DirtyExtents(dirty);
            // All extents are announced in one call before the first byte is written, while the
            // file still holds their old contents.
            Table->BeforeWrite(*this, extents.data(), extents.size());
        }
        WriteDirty(dirty);
    } catch (const EVOVIDAEngineError&) {
        // Pieces written before the failure are already clean and the rest still dirty; the table
        // is told before the error travels on.
        if (Table) Table->WriteFailed(*this);
        throw;
    }
    return true;
}

void TBufferedFile::DropAll() {
    NoteBufferChange();
    ++DropCount;
    Buffers.Drain([this](std::unique_ptr<TBuffer>& b) {
        b->Older = b->Newer = nullptr;
        b->PriorDirty = b->NextDirty = nullptr;
        b->Linked = b->InDirtyList = false;
        // Someone still holds a pointer to this buffer, so it is set aside until ReleaseBuffer
        // takes off the last pin.
        if (b->PinCount > 0) {
            b->Dropped = true;
            DroppedPinned.push_back(std::move(b));
        } else {
            KeepSpareBuffer(std::move(b));
        }
    });
    Newest = Oldest = FirstDirty = nullptr;
    LinkedCount = 0;
    // Old pointers stay in Positions but out of reach: RenumberPlaces looks below NextPosition and
    // FindVictim at set bits alone.
    NextPosition = 0;
    Evictable.Reset(Positions.size());
}

bool TBufferedFile::CacheMatchesHeader() const {
    // Requires no unwritten change, no pin, no dropped buffer still held and no read in progress,
    // so the cache holds nothing beyond what the file had under this header.
    return Opened && DiskHeaderKnown && !HeaderChanged && !HeaderStale && !FirstDirty &&
           PinnedBuffers == 0 && DroppedPinned.empty() && ReadRunLength == 0;
}

void TBufferedFile::ShrinkCache(std::int32_t MaxCount) {
    while (static_cast<std::int64_t>(Buffers.Size()) > std::max(MaxCount, 0)) {
        TBuffer* victim = FindVictim();
        // Nothing is flushed here, so the cache may stay above MaxCount when the remaining buffers
        // are dirty or pinned.
        if (!victim) break;
        Unlink(victim);
        // The returned owner is discarded, which frees the buffer; keeping it as a spare would
        // save no memory.
        RemoveBuffer(victim);
    }
    FreeSpareBuffers();
}

std::int64_t TBufferedFile::GetCachedBytes() {
    // An estimate: it takes one fixed object size per buffer, whatever the format, and leaves out
    // spares and lists.
    return static_cast<std::int64_t>(Buffers.Size()) *
           (std::int64_t{std::max(GetBufferSize(), 0)} + kPageObjectSize);
}

void TBufferedFile::CloseKeepingBuffers() {
    FreeSpareBuffers();
    // Unlike Close, leaves the buffers and the known disk header in place, for ReadHeaderAsKept to
    // compare at the next opening.
    TEngineFile::Close();
}

void TBufferedFile::FreeSpareBuffers() {
    // Swapping with an empty list frees the list's own storage too, which clear would keep.
    TBufferList().swap(SpareBuffers);
}

void TBufferedFile::TrimCache() {
    const std::int32_t most = std::max(GetMaxBuffers(), 1);
    while (static_cast<std::int64_t>(Buffers.Size()) > most) {
        // Unlike ShrinkCache this may write dirty buffers to free them, and it keeps the removed
        // ones as spares.
        TBuffer* victim = FindVictimFlushing();
        if (!victim) break;
        Unlink(victim);
        KeepSpareBuffer(RemoveBuffer(victim));
    }
    // Takes back the growth from AllocateBuffer, but not below what is still cached: with a limit
    // of 100 and 110 buffers that can't go, the capacity becomes 110.
    Capacity = std::max(static_cast<std::int32_t>(Buffers.Size()), most);
}

}  // namespace vovida
