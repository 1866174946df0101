/*
 * Converts BLOB blocks between their bytes on file and cached buffers, and keeps the header fields
 * that say how many blocks exist and where the free chain starts. The buffered file calls
 * LoadFromFile after a read and SaveToFile before a write; in between, the setters just mark a
 * block dirty or the header changed. The block size and the encrypted flag come from the data file
 * on each call, so that file's header has to be loaded before this one is opened.
 */
#include "storage/engine/blob_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/data_file.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

// Block header offsets.
constexpr std::int32_t kPriorAt = 0;
constexpr std::int32_t kNextAt = 4;
constexpr std::int32_t kLengthAt = 8;
// Not aligned to four bytes, because the length before it takes two: a plain struct laid over the
// block would not match these offsets.
constexpr std::int32_t kNumberAt = 10;
constexpr std::int32_t kSizeAt = 14;

}  // namespace

// 64 and 512 pass, 100 fails (100 % 8 is 4). At the largest size, 65536, a block holds 65518
// bytes, which still fits the unsigned 16-bit length field.
bool IsValidBlobBlockSize(std::int32_t BlockSize) {
    return BlockSize >= kMinBlobBlockSize && BlockSize <= kMaxBlobBlockSize && BlockSize % 8 == 0;
}

// ---------------------------------------------------------------------------
// TBlock

TBlock::TBlock(TBlobFile& File) : TBuffer(File), File(&File) {
    // The base constructor sized the image to a full block of zeros. Here the image size is the
    // data length, so a new block has to start with none.
    Image.clear();
}

std::int32_t TBlock::GetCapacity() const {
    return File->GetBlockSize() - kBlockHeaderSize;
}

void TBlock::Assign(const TBuffer& Other) {
    const auto* other = dynamic_cast<const TBlock*>(&Other);
    if (!other) {
        TBuffer::Assign(Other);
        return;
    }
    // The base Assign copies just the shorter of the two lengths and keeps this image's size: 10
    // bytes held and 200 in Other would give 10. The whole image has to be taken, with its size.
    AssignWholeImage(*other);
    // Set directly, not through the setters, which would mark the block dirty and override the
    // flag just taken from Other.
    PriorBlock = other->PriorBlock;
    NextBlock = other->NextBlock;
    BlobNumber = other->BlobNumber;
    BlobSize = other->BlobSize;
}

void TBlock::Clear(std::int32_t /*IndexNumber*/) {
    Image.clear();
    PriorBlock = NextBlock = BlobNumber = BlobSize = 0;
    SetClean();
}

bool TBlock::SameAs(const TBuffer& Other) const {
    const auto* o = dynamic_cast<const TBlock*>(&Other);
    return o && PriorBlock == o->PriorBlock && NextBlock == o->NextBlock &&
           BlobNumber == o->BlobNumber && BlobSize == o->BlobSize && Image == o->Image;
}

// Both checks come before the first field is set, so a damaged block raises with the object's
// earlier values intact.
void TBlock::LoadFromFile(const std::uint8_t* FileBytes) {
    const std::int32_t blockSize = File->GetBlockSize();
    if (blockSize <= kBlockHeaderSize) File->RaiseBuffersCorrupt();
    std::vector<std::uint8_t> deciphered;
    // The result points into FileBytes or into deciphered, so that vector has to live until the
    // last use of block.
    const std::uint8_t* block = DecipheredElement(FileBytes, blockSize, deciphered);
    const std::int32_t length = GetLE16(block + kLengthAt);
    if (length > blockSize - kBlockHeaderSize) File->RaiseBuffersCorrupt();
    PriorBlock = static_cast<std::int32_t>(GetLE32(block + kPriorAt));
    NextBlock = static_cast<std::int32_t>(GetLE32(block + kNextAt));
    BlobNumber = static_cast<std::int32_t>(GetLE32(block + kNumberAt));
    BlobSize = static_cast<std::int32_t>(GetLE32(block + kSizeAt));
    const std::uint8_t* data = block + kBlockHeaderSize;
    Image.assign(data, data + length);
    SetClean();
}

void TBlock::SaveToFile(std::uint8_t* FileBytes) const {
    const std::int32_t blockSize = File->GetBlockSize();
    if (blockSize <= kBlockHeaderSize || GetDataLength() > blockSize - kBlockHeaderSize)
        File->RaiseBuffersCorrupt();
    // The target may be a reused staging buffer. Zeroing it keeps bytes of another block out of
    // the padding after a short block.
    std::memset(FileBytes, 0, static_cast<std::size_t>(blockSize));
    PutLE32(FileBytes + kPriorAt, static_cast<std::uint32_t>(PriorBlock));
    PutLE32(FileBytes + kNextAt, static_cast<std::uint32_t>(NextBlock));
    PutLE16(FileBytes + kLengthAt, static_cast<std::uint16_t>(GetDataLength()));
    PutLE32(FileBytes + kNumberAt, static_cast<std::uint32_t>(BlobNumber));
    PutLE32(FileBytes + kSizeAt, static_cast<std::uint32_t>(BlobSize));
    std::memcpy(FileBytes + kBlockHeaderSize, Image.data(), Image.size());
    // Comes last, over header, data and padding together, the same extent that LoadFromFile
    // deciphers. Image itself stays plain.
    if (File->ElementsEnciphered()) File->EncryptBytes(FileBytes, blockSize);
}

void TBlock::SetDataLength(std::int32_t Length) {
    if (Length < 0 || Length > GetCapacity()) File->RaiseFileError(VOVIDA_INVALIDBLOBLEN);
    if (Length == GetDataLength()) return;
    // Growing adds zeros; shrinking drops the tail for good.
    Image.resize(static_cast<std::size_t>(Length), 0);
    SetDirty();
}

void TBlock::Change(std::int32_t& Field, std::int32_t Value) {
    // An unchanged value leaves a clean block clean and so spares a write.
    if (Field == Value) return;
    Field = Value;
    SetDirty();
}

void TBlock::SetBlobSize(std::int32_t Size) {
    Change(BlobSize, Size);
}

void TBlock::SetBlobNumber(std::int32_t Number) {
    Change(BlobNumber, Number);
}

void TBlock::SetPriorBlock(std::int32_t Block) {
    Change(PriorBlock, Block);
}

void TBlock::SetNextBlock(std::int32_t Block) {
    Change(NextBlock, Block);
}

std::int32_t TBlock::ReadData(std::int32_t Offset, std::int32_t Count,
                              std::uint8_t* Destination) const {
    if (Count < 0 || Count > GetCapacity() || Offset < 0)
        File->RaiseFileError(VOVIDA_INVALIDBLOBLEN);
    // An offset past the data is no error: nothing is copied and 0 is returned. With 100 bytes
    // held, Offset 90 and Count 50 copy 10.
    const std::int32_t available = std::max(GetDataLength() - Offset, 0);
    const std::int32_t copied = std::min(Count, available);
    if (copied > 0)
        std::memcpy(Destination, Image.data() + Offset, static_cast<std::size_t>(copied));
    return copied;
}

std::int32_t TBlock::WriteData(std::int32_t Offset, std::int32_t Count,
                               const std::uint8_t* Source) {
    // The sum is taken in 64 bits, so a large offset can't wrap round and pass the check.
    if (Count < 0 || Offset < 0 || std::int64_t{Offset} + Count > GetCapacity())
        File->RaiseFileError(VOVIDA_INVALIDBLOBLEN);
    // This also shortens: writing 10 bytes at offset 20 into a block of 100 leaves 30. Data behind
    // the written part has to be written again by the caller.
    Image.resize(static_cast<std::size_t>(Offset + Count), 0);
    if (Count > 0) std::memcpy(Image.data() + Offset, Source, static_cast<std::size_t>(Count));
    SetDirty();
    return Count;
}

// ---------------------------------------------------------------------------
// TBlobFile

TBlobFile::TBlobFile(TDataEngine& Engine, TBufferedFileTable* Table, const TDataFile& DataFile)
    : TBufferedFile(Engine, Table), DataFile(DataFile) {}

void TBlobFile::Open() {
    TBufferedFile::Open();
    // If the read below raises, the header holds zeros rather than values from an earlier opening.
    Header.fill(0);
    ReadHeader();
    CheckVersionAndSignature();
    if (!IsValidBlobBlockSize(GetBlockSize())) RaiseFileError(VOVIDA_HEADERCORRUPT);
    // Has to follow the block size check, as the cache limits are worked out from that size.
    ResetCache();
}

void TBlobFile::CreateFile() {
    // Checked before the base class creates the file, so a bad size leaves nothing on disk.
    if (!IsValidBlobBlockSize(GetBlockSize())) RaiseFileError(VOVIDA_BLOBLIMIT);
    TBufferedFile::CreateFile();
    InitializeHeader();
    PutLE32(Header.data() + kNextNewBlockAt, 1);
    HeaderChanged = true;
}

std::unique_ptr<TBuffer> TBlobFile::CreateBufferObject() {
    return std::make_unique<TBlock>(*this);
}

void TBlobFile::RaiseBuffersCorrupt() {
    RaiseFileError(VOVIDA_MEMOCORRUPT);
}

// The element count is derived from this field, so raising it is what makes an appended block
// valid.
void TBlobFile::IncElementCount() {
    SetHeader32(kNextNewBlockAt, static_cast<std::uint32_t>(GetNextNewBlock()) + 1u);
}

std::int32_t TBlobFile::GetMaxBuffers() {
    return MaxBuffersFor(Engine.MaxTableBlobBufferSize, Engine.MaxTableBlobBufferCount,
                         GetBufferSize(), kBlockObjectSize);
}

std::int32_t TBlobFile::GetReadAheadCount(TBufferedFileCursor* Cursor, int /*Direction*/) {
    if (!Cursor) return 1;
    // The clamp needs ReadLimit to be at least 1, which ResetCache sees to.
    return std::clamp(Cursor->GetBlobReadAheadCount(ReadLimit), 1, ReadLimit);
}

void TBlobFile::Truncate() {
    TBufferedFile::Truncate();
    Header[8] = kTableFileVersion;
    PutLE32(Header.data(), 0);
    PutLE32(Header.data() + kNextNewBlockAt, 1);
    PutLE32(Header.data() + kFirstFreeBlockAt, 0);
    HeaderChanged = true;
}

bool TBlobFile::ElementsEnciphered() const {
    return DataFile.IsEncrypted();
}

std::int32_t TBlobFile::GetBlockSize() const {
    return DataFile.GetBlobBlockSize();
}

std::int32_t TBlobFile::GetNextNewBlock() const {
    return static_cast<std::int32_t>(GetHeader32(kNextNewBlockAt));
}

std::int32_t TBlobFile::GetFirstFreeBlock() const {
    return static_cast<std::int32_t>(GetHeader32(kFirstFreeBlockAt));
}

// Takes nothing off the chain; the caller has to move the head on. Without a free block the result
// is the block count plus 1, the number GetBuffer treats as an append.
std::int32_t TBlobFile::GetNextFreeBlock() const {
    const std::int32_t head = GetFirstFreeBlock();
    return head != 0 ? head : GetNextNewBlock();
}

void TBlobFile::SetFirstFreeBlock(std::int32_t Block) {
    SetHeader32(kFirstFreeBlockAt, static_cast<std::uint32_t>(Block));
}

bool TBlobFile::IsValidBlock(std::int32_t Block) const {
    return Block >= 1 && Block < GetNextNewBlock();
}

// Looks at the chain's head alone; the blocks linked behind it are not followed.
void TBlobFile::VerifyHeader() {
    const std::int32_t head = GetFirstFreeBlock();
    if (head != 0 && !IsValidBlock(head)) RaiseFileError(VOVIDA_HEADERCORRUPT);
}

bool TBlobFile::RepairHeader(TBufferedFileCursor* Cursor, bool VerifyOnly) {
    bool clean = true;
    auto finding = [&](const std::string& Line) {
        clean = false;
        LogRepair(Cursor, VerifyOnly ? Line : Line + ", error fixed");
    };
    const std::int32_t blockSize = GetBlockSize();
    if (blockSize <= 0) RaiseFileError(VOVIDA_HEADERCORRUPT);

    std::int64_t blockBytes = std::max<std::int64_t>(GetSize() - kTableHeaderSize, 0);
    // With 512-byte blocks, 1300 bytes after the header leave 1300 % 512 = 276 over: those are cut
    // and two blocks remain.
    if (const std::int64_t partial = blockBytes % blockSize; partial != 0) {
        finding("BLOB blocks not aligned on even block size boundaries");
        if (!VerifyOnly) CutFileEnd(partial);
        // Done when verifying too, so the checks below count whole blocks.
        blockBytes -= partial;
    }
    const std::int64_t blocks = blockBytes / blockSize;
    if (GetNextNewBlock() != blocks + 1) {
        finding("Physical BLOB block count not correct");
        if (!VerifyOnly)
            PutLE32(Header.data() + kNextNewBlockAt, static_cast<std::uint32_t>(blocks + 1));
    }
    const std::int32_t head = GetFirstFreeBlock();
    // Compared with the blocks found on file, because the header's own count may be wrong and
    // still unmended when verifying.
    if (head < 0 || head > blocks) {
        finding("Invalid free BLOB block pointer in header");
        if (!VerifyOnly) PutLE32(Header.data() + kFirstFreeBlockAt, 0);
    }
    // A repair rewrites the header even when nothing was found.
    if (!VerifyOnly) {
        Header[8] = kTableFileVersion;
        HeaderChanged = true;
    }
    return clean;
}

}  // namespace vovida
