// The BLOB file of a table with BLOB fields (".blb"): each BLOB value is a chain of
// fixed-size blocks. TBlobFile is the buffered file for it (elements are blocks,
// buffers TBlock). The block size is a table attribute kept in the data file's
// header. Reading, writing, growing and freeing block chains is the cursor's work.
//
// File layout (little-endian):
//
//   Offset  Size                      Content
//   0       512                       header
//   512     block size x block count  blocks 1, 2, ...
//
// Header (bytes 0 to 24 are the common header, buffered_file.h):
//
//   Offset  Size  Field
//   25      4     first block of the free block chain; 0 when none
//   29      4     next new block: block count + 1 (1 in an empty file)
//   33      1     the writer's header-changed flag; cleared on every read
//   34      478   reserved, zero
//
// Block (block size bytes; block n at 512 + (n - 1) x block size):
//
//   Offset  Size              Field
//   0       4                 previous block of the same BLOB (0 for the first)
//   4       4                 next block of the same BLOB (0 for the last); in a free
//                             block the next free block
//   8       2                 number of BLOB bytes this block holds (unsigned)
//   10      4                 BLOB number: the number stored with the BLOB in its
//                             record, on every block of the BLOB
//   14      4                 total size of the BLOB in bytes (kept in its first block)
//   18      block size - 18   BLOB bytes
//
// A BLOB field's value in a record (8 bytes) is the first block number (signed
// 32-bit; 0 when the BLOB has no blocks) followed by the BLOB number (signed 32-bit).
// Free blocks form a chain through their next-block field from header offset 25.
//
// For an encrypted table the header and every whole block are enciphered on file.
#pragma once

#include <cstdint>

#include "storage/engine/buffered_file.h"

namespace vovida {

class TBlobFile;
class TDataFile;

constexpr std::int32_t kBlockHeaderSize = 18;  // bytes before a block's BLOB bytes
// The smallest and largest BLOB block sizes; a block size is a multiple of 8.
constexpr std::int32_t kMinBlobBlockSize = 64;
constexpr std::int32_t kMaxBlobBlockSize = 65536;

// Offsets of the members of a BLOB file header (layout above).
constexpr std::int32_t kFirstFreeBlockAt = 25;
constexpr std::int32_t kNextNewBlockAt = 29;

// Whether a block size is one the BLOB file takes: 64 to 65536, a multiple of 8.
bool IsValidBlobBlockSize(std::int32_t BlockSize);

// A cached BLOB block: its block header values and, as its image, the BLOB bytes it
// holds (the image is sized to them).
class TBlock : public TBuffer {
  public:
    explicit TBlock(TBlobFile& File);

    // Takes Other's block header, bytes, dirty flag and element number.
    void Assign(const TBuffer& Other) override;
    // Zeroes the block header and holds no bytes (set clean).
    void Clear(std::int32_t IndexNumber) override;
    // Takes the block's bytes (deciphered for an encrypted table); a byte count
    // beyond the block raises 8963.
    void LoadFromFile(const std::uint8_t* FileBytes) override;
    // Gives the block's bytes: header, BLOB bytes, zero padding (enciphered for an
    // encrypted table).
    void SaveToFile(std::uint8_t* FileBytes) const override;
    // Whether block header and bytes are equal.
    bool SameAs(const TBuffer& Other) const override;

    // BLOB bytes a block can hold: block size - 18.
    std::int32_t GetCapacity() const;
    // The BLOB bytes held.
    std::int32_t GetDataLength() const { return GetImageSize(); }
    // Holds Length bytes (0 to the capacity, else 10029), new ones zero.
    void SetDataLength(std::int32_t Length);
    // Each setter sets the block dirty when the value changes.
    std::int32_t GetBlobSize() const { return BlobSize; }
    void SetBlobSize(std::int32_t Size);
    std::int32_t GetBlobNumber() const { return BlobNumber; }
    void SetBlobNumber(std::int32_t Number);
    std::int32_t GetPriorBlock() const { return PriorBlock; }
    void SetPriorBlock(std::int32_t Block);
    std::int32_t GetNextBlock() const { return NextBlock; }
    void SetNextBlock(std::int32_t Block);
    // Copies up to Count bytes from Offset into Destination: the bytes held from
    // Offset on, at most Count; returns the count copied. A count above the capacity
    // or a negative offset raises 10029.
    std::int32_t ReadData(std::int32_t Offset, std::int32_t Count, std::uint8_t* Destination) const;
    // Copies Count bytes from Source to Offset; the block then holds Offset + Count
    // bytes (a gap is zero). Offset + Count above the capacity raises 10029. Returns
    // Count; sets the block dirty.
    std::int32_t WriteData(std::int32_t Offset, std::int32_t Count, const std::uint8_t* Source);

  private:
    // Sets a block header value, setting the block dirty when it changes.
    void Change(std::int32_t& Field, std::int32_t Value);

    TBlobFile* File;             // the BLOB file the block belongs to (never nullptr)
    std::int32_t PriorBlock = 0; // previous block of the BLOB
    std::int32_t NextBlock = 0;  // next block of the BLOB, or of the free chain
    std::int32_t BlobNumber = 0; // the BLOB's number
    std::int32_t BlobSize = 0;   // total BLOB size (first block)
};

class TBlobFile : public TBufferedFile {
  public:
    // A closed BLOB file of Table, whose data file DataFile gives the block size and
    // the encrypted flag.
    TBlobFile(TDataEngine& Engine, TBufferedFileTable* Table, const TDataFile& DataFile);
    // A remote table's header, as the server sent it.
    using TBufferedFile::LoadRemoteHeader;

    // Opens the file, reads the header (deciphered), checks version and signature
    // (12035, 12036) and the block size (8961), and resets the cache.
    void Open() override;
    // Creates the file anew: zeroed header, version 6, the engine's signature digest,
    // next new block 1; a block size that isn't valid raises 9498.
    void CreateFile() override;

    // --- per-format hooks (buffered_file.h)
    std::unique_ptr<TBuffer> CreateBufferObject() override;
    [[noreturn]] void RaiseBuffersCorrupt() override;
    void IncElementCount() override;
    std::int32_t GetMaxBuffers() override;
    std::int32_t GetElementSize() override { return GetBlockSize(); }
    std::int32_t GetBufferSize() override { return GetBlockSize() - kBlockHeaderSize; }
    std::int64_t GetFirstElementOffset() override { return kTableHeaderSize; }
    std::int32_t GetElementCount() override { return GetNextNewBlock() - 1; }
    std::int32_t GetQuickCheckDepth() override { return 4; }
    std::int32_t GetGrowthStep() override { return 32; }
    std::int32_t GetReadAheadCount(TBufferedFileCursor* Cursor, int Direction) override;
    // The common part, then an empty BLOB file: version 6, counter 0, next new block
    // 1, no free block.
    void Truncate() override;
    // Raises 8961 for a free chain head that is not 0 or one of the blocks.
    void VerifyHeader() override;
    // Logs each finding (", error fixed" when mended) and, unless VerifyOnly, mends
    // it; true when nothing was found.
    bool RepairHeader(TBufferedFileCursor* Cursor, bool VerifyOnly) override;
    bool ElementsEnciphered() const override;
    bool HeaderEnciphered() const override { return ElementsEnciphered(); }

    // The table's BLOB block size (the data file's header).
    std::int32_t GetBlockSize() const;
    std::int32_t GetNextNewBlock() const;
    // The head of the free block chain (0 when empty).
    std::int32_t GetFirstFreeBlock() const;
    // The block a new block takes: the chain head when there is one, else the next
    // new block.
    std::int32_t GetNextFreeBlock() const;
    // Sets the chain head (marking the header changed when it changes).
    void SetFirstFreeBlock(std::int32_t Block);
    // Whether Block is one of the file's blocks (1 to the block count).
    bool IsValidBlock(std::int32_t Block) const;

  protected:
    std::int32_t HeaderChangedOffset() const override { return 33; }

  private:
    const TDataFile& DataFile;  // gives block size and encryption
};

}  // namespace vovida
