// A cursor's open BLOBs: opening one reads its whole chain of blocks into a buffer,
// reads, writes and truncations work on that buffer, and a record change writes the
// changed buffers back over their chains (blob_file.h gives the block layout).
//
// Each block of a chain carries the BLOB number the BLOB got when it was last
// written. A reader that finds another number on a block knows that another user
// rewrote the BLOB after the record was read, and reads the record again once.

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

// The first int32 of a BLOB field's value: the first block, or an open BLOB's
// negative handle.
std::int32_t BlobReference(const TFieldDefinition& Field, const std::uint8_t* Record) {
    // A BLOB field's value follows its null flag byte: the reference takes the four bytes from
    // offset 1 and the BLOB number the four from offset 5, both little-endian.
    return static_cast<std::int32_t>(GetLE32(Record + Field.NullFlagOffset + 1));
}

// The second int32: the BLOB number.
std::int32_t BlobNumberOf(const TFieldDefinition& Field, const std::uint8_t* Record) {
    return static_cast<std::int32_t>(GetLE32(Record + Field.NullFlagOffset + 5));
}

// Stores a reference with its null flag (set when HasValue).
void PutBlobReference(const TFieldDefinition& Field, std::uint8_t* Record, std::int32_t Reference,
                      bool HasValue) {
    // The reference is stored whatever the flag says, so an open but empty BLOB is null in the
    // record and still keeps its handle.
    Record[Field.NullFlagOffset] = HasValue ? 1 : 0;
    PutLE32(Record + Field.NullFlagOffset + 1, static_cast<std::uint32_t>(Reference));
}

void PutBlobNumber(const TFieldDefinition& Field, std::uint8_t* Record, std::int32_t Number) {
    PutLE32(Record + Field.NullFlagOffset + 5, static_cast<std::uint32_t>(Number));
}

std::int32_t HandleOf(std::size_t Index) {
    // Index 0 gives -1 and index 3 gives -4. The shift by one keeps 0 free to mean "no BLOB";
    // -reference - 1 turns a handle back into its index.
    return -static_cast<std::int32_t>(Index) - 1;
}

// One pinned BLOB block, released when the holder ends unless handed on.
class TPinnedBlock {
  public:
    explicit TPinnedBlock(TDataCursor& Cursor) : Cursor(Cursor) {}
    ~TPinnedBlock() { Release(); }
    // A copy would release the same pin a second time.
    TPinnedBlock(const TPinnedBlock&) = delete;
    TPinnedBlock& operator=(const TPinnedBlock&) = delete;

    // Releases the block held and holds Block.
    void Hold(TBlock* Block) {
        // Block must come already pinned; the holder takes over that pin and gives it back when it
        // releases.
        Release();
        Held = Block;
    }
    void Release() {
        if (Held) Cursor.ReleaseBlobBlock(Held);
        Held = nullptr;
    }
    // Gives the block up without releasing it (someone else released it).
    TBlock* Forget() {
        TBlock* block = Held;
        Held = nullptr;
        return block;
    }
    TBlock* operator->() const { return Held; }
    TBlock* Get() const { return Held; }

  private:
    TDataCursor& Cursor;
    TBlock* Held = nullptr;
};

// Blocks of Body bytes that Bytes need, at least 1.
std::int32_t BlocksFor(std::int64_t Bytes, std::int32_t Body) {
    // The guard also keeps a Body of 0 out of the division below.
    if (Bytes <= 0 || Body <= 0) return 1;
    // Rounds up: with a Body of 500, 1000 bytes give 1499 / 500 = 2 blocks and 1200 bytes give
    // 1699 / 500 = 3. The sum is 64-bit, and the result is capped so that the cast cannot
    // overflow.
    return static_cast<std::int32_t>(std::min<std::int64_t>(
        (Bytes + Body - 1) / Body, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Open buffers

const TFieldDefinition& TDataCursor::GetBlobFieldDef(std::int32_t FieldNumber,
                                                     bool TableDefs) const {
    // TableDefs decides whether FieldNumber counts the table's fields or the cursor's. A caller
    // must pass the choice that fits the record's layout, since the definition also supplies the
    // offsets.
    const TFieldDefinition& field =
        TableDefs ? GetTableFieldDef(FieldNumber) : GetFieldDef(FieldNumber);
    if (field.FieldType != kTypeBlob) RaiseCursorError(VOVIDA_NOTABLOB, field.Name);
    return field;
}

TBlobBuffer* TDataCursor::FindOpenBlob(const TFieldDefinition& Field,
                                       const std::uint8_t* Record) const {
    const std::int32_t reference = BlobReference(Field, Record);
    // Zero and positive references are block numbers of a closed BLOB. The lower bound keeps the
    // index -reference - 1 between 0 and kMaxOpenBlobs - 1.
    if (reference >= 0 || reference < -kMaxOpenBlobs) return nullptr;
    TBlobBuffer* buffer = OpenBlobs[static_cast<std::size_t>(-reference - 1)].get();
    // A handle left in a record after its BLOB was freed can name a buffer of
    // another field since; that is no handle of this field's BLOB.
    if (!buffer || !buffer->Field || buffer->Field->FieldNumber != Field.FieldNumber)
        return nullptr;
    return buffer;
}

TBlobBuffer& TDataCursor::GetOpenBlob(const TFieldDefinition& Field,
                                      const std::uint8_t* Record) const {
    TBlobBuffer* buffer = FindOpenBlob(Field, Record);
    if (!buffer) RaiseCursorError(VOVIDA_INVALIDBLOBHANDLE);
    return *buffer;
}

void TDataCursor::ReleaseOpenBlob(std::size_t Index) {
    // Releasing an empty entry changes nothing, so OpenBlobsInUse stays equal to the number of
    // buffers held.
    if (!OpenBlobs[Index]) return;
    OpenBlobs[Index].reset();
    --OpenBlobsInUse;
}

std::int32_t TDataCursor::GetOpenBlobCount() const {
    return OpenBlobsInUse;
}

// ---------------------------------------------------------------------------
// Opening, reading, writing and freeing

std::int32_t TDataCursor::OpenBlob(std::int32_t FieldNumber, std::uint8_t* Record, bool Temporary,
                                   bool TableDefs, TBlobOpenMode Mode) {
    TCursorReadGuard read(*this);
    const TFieldDefinition& field = GetBlobFieldDef(FieldNumber, TableDefs);
    const std::int32_t reference = BlobReference(field, Record);
    // A negative reference says the record already has this BLOB open: the existing buffer is
    // shared and nothing is read from the blocks.
    if (reference < 0) {
        TBlobBuffer* open = FindOpenBlob(field, Record);
        if (!open) RaiseCursorError(VOVIDA_INVALIDBLOBOFFSET);
        // A lasting open for writing takes over a temporary buffer instead of adding to it: the
        // count stays as it was, so one FreeBlob closes it. Every other repeated open raises the
        // count and needs a FreeBlob of its own.
        if (Mode == bmReadWrite && open->Temporary && !Temporary) {
            open->Temporary = false;
        } else {
            open->IncOpenCount();
        }
        // A BLOB opened for reading and then for writing takes the writes.
        if (Mode == bmReadWrite && open->Mode == bmRead) open->Mode = bmReadWrite;
        const auto size = static_cast<std::int32_t>(open->GetSize());
        read.End();
        return size;
    }

    // The search comes before any block is read or request sent, so running out of entries costs
    // nothing and leaves the record alone.
    const auto free = std::find(OpenBlobs.begin(), OpenBlobs.end(), nullptr);
    if (free == OpenBlobs.end()) RaiseCursorError(VOVIDA_OPENBLOBLIMIT);

    // The buffer stays local until its contents are loaded. If loading raises, the entry in
    // OpenBlobs is still free and the record has not been given a handle.
    auto buffer = std::make_unique<TBlobBuffer>(GetEngine(), this);
    buffer->Field = &field;
    buffer->RecordSlot = GetRecordLink(Record);
    buffer->Mode = Mode;
    buffer->Temporary = Temporary;
    // These copies go in by reference: a reread of the record can replace both with newer values.
    std::int32_t first = reference;
    std::int32_t number = BlobNumberOf(field, Record);
    if (IsRemote())
        RemoteOpenBlob(*buffer, Record, TableDefs, first, number);
    else
        LoadBlobBuffer(*buffer, buffer->RecordSlot, GetRecordID(Record), first, number);
    // Starts the count at this first open; FreeBlob lets the buffer go when the count is back to
    // 0.
    buffer->IncOpenCount();
    // A text-indexed memo keeps what the text index holds of it.
    if (IsTextIndexedField(field.FieldNumber)) buffer->SaveOriginalContents();
    const auto size = static_cast<std::int32_t>(buffer->GetSize());
    const auto index = static_cast<std::size_t>(free - OpenBlobs.begin());
    *free = std::move(buffer);
    ++OpenBlobsInUse;
    // The number goes back into the record because loading may have found a newer one. The
    // reference becomes the local handle, with the null flag set by whether there are any bytes.
    PutBlobNumber(field, Record, number);
    PutBlobReference(field, Record, HandleOf(index), size > 0);
    read.End();
    return size;
}

void TDataCursor::LoadBlobBuffer(TBlobBuffer& Buffer, std::int32_t Slot, std::int32_t RecordID,
                                 std::int32_t& FirstBlock, std::int32_t& BlobNumber) {
    // FirstBlock and BlobNumber are the caller's view of the record. They are changed at the very
    // end, after a successful second read, so a raise leaves them as they were.
    Buffer.FirstBlock = FirstBlock;
    Buffer.BlobNumber = BlobNumber;
    // False means the contents are in; true means the chain no longer matches the record and is
    // worth one more try.
    if (!ReadBlobBlocks(Buffer)) return;

    // Another user rewrote the BLOB since the record was read: read the record again.
    if (Slot < 1 || Slot > Table->GetPhysicalRecordCount())
        RaiseCursorError(VOVIDA_KEYORRECDELETED);
    TRecord* record = PinRecordSlot(Slot);
    // The slot may have been deleted, or reused for another record, in the meantime. The record ID
    // tells the latter case, in which the new reference would lead to a different record's BLOB.
    const bool same = record->GetStatus() != kRecordDeleted && record->GetRecordID() == RecordID;
    // Both values are copied out while the record is still pinned; its image must not be used
    // after the release below.
    const std::int32_t first = BlobReference(*Buffer.Field, record->GetImageBytes());
    const std::int32_t number = BlobNumberOf(*Buffer.Field, record->GetImageBytes());
    ReleaseRecordBuffer(record);
    if (!same) RaiseCursorError(VOVIDA_KEYORRECDELETED);
    Buffer.FirstBlock = first;
    Buffer.BlobNumber = number;
    // A mismatch against a freshly read record is taken as damage, which also keeps two users from
    // sending this into an endless retry.
    if (ReadBlobBlocks(Buffer)) RaiseCursorError(VOVIDA_MEMOCORRUPT);
    FirstBlock = first;
    BlobNumber = number;
}

bool TDataCursor::ReadBlobBlocks(TBlobBuffer& Buffer) {
    Buffer.Contents.clear();
    // The destructor puts BlobBlocksWanted back to 0 on each way out, be it a return, a retry or a
    // raised error.
    struct TWantedReset {
        std::int32_t& Wanted;
        ~TWantedReset() { Wanted = 0; }
    } wantedReset{BlobBlocksWanted};
    // Block 0 means the BLOB has no chain: the contents stay empty and no retry is needed.
    if (Buffer.FirstBlock == 0) {
        Buffer.Modified = false;
        return false;
    }
    const std::int32_t body = GetUsableBlobBlockSize();
    auto outside = [&](std::int32_t Block) {
        return Block < 1 || Block > Table->GetBlobBlockCount();
    };
    // Block numbers run from 1 to the table's block count. One beyond it asks for a retry if
    // ReadLockTable gives true, and otherwise counts as damage.
    if (outside(Buffer.FirstBlock)) {
        // A chain the headers don't know yet was written by another user.
        if (ReadLockTable()) return true;
        RaiseCursorError(VOVIDA_MEMOCORRUPT);
    }

    TPinnedBlock block(*this);
    // Pins Number; false (a retry) when the read found the table changed or the
    // block belongs to a BLOB written since.
    auto pin = [&](std::int32_t Number, std::int32_t Wanted) {
        // The block held is let go before the next is asked for, so the read holds one pin at a
        // time. The caller must have taken the next block's number out of it first.
        block.Release();
        TBlock* pinned = nullptr;
        if (!GetBlobBlock(Number, Wanted, pinned)) return false;
        block.Hold(pinned);
        // Comparing on every block, not just the first, catches a chain that was rewritten while
        // it was being walked.
        if (pinned->GetBlobNumber() == Buffer.BlobNumber) return true;
        block.Release();
        ReadLockTable();
        return false;
    };
    if (!pin(Buffer.FirstBlock, 1)) return true;

    const std::int32_t size = block->GetBlobSize();
    // All blocks of the table together cannot hold more than count times body bytes, so a larger
    // size is damage. The check precedes the resize, which would otherwise allocate whatever a
    // damaged header asks for; the product is 64-bit because it can exceed an int32.
    if (size < 0 || std::int64_t{size} > std::int64_t{Table->GetBlobBlockCount()} * body)
        RaiseCursorError(VOVIDA_MEMOCORRUPT);
    Buffer.Contents.resize(static_cast<std::size_t>(size));
    // Remembers the blocks walked, so that a chain looping back on itself is reported instead of
    // being followed again.
    std::unordered_set<std::int32_t> visited{Buffer.FirstBlock};
    std::int32_t done = 0;
    for (;;) {
        // With a body of 500 and a size of 1200 the passes take 500, 500 and 200 bytes. Before the
        // second pass 700 bytes are left, so 2 blocks are named as wanted. A short read or a link
        // of 0 ends the walk early, which the size check after the loop reports.
        const std::int32_t want = std::min(body, size - done);
        const std::int32_t got = block->ReadData(0, want, Buffer.Contents.data() + done);
        done += got;
        if (got < want || done >= size) break;
        const std::int32_t next = block->GetNextBlock();
        if (next == 0) break;
        if (outside(next) || !visited.insert(next).second) RaiseCursorError(VOVIDA_MEMOCORRUPT);
        if (!pin(next, BlocksFor(size - done, body))) return true;
    }
    block.Release();
    Buffer.Modified = false;
    if (done < size) RaiseCursorError(VOVIDA_ENDOFBLOB);
    // Runs once the whole chain is in: the size in the first block counts the stored bytes, not
    // the decompressed ones.
    Buffer.Decompress();
    return false;
}

std::int32_t TDataCursor::ReadBlob(std::int32_t FieldNumber, const std::uint8_t* Record,
                                   bool TableDefs, std::int32_t Count, void* Destination,
                                   std::int32_t Offset) {
    const TBlobBuffer& buffer = GetOpenBlob(GetBlobFieldDef(FieldNumber, TableDefs), Record);
    if (Offset < 0) RaiseCursorError(VOVIDA_INVALIDBLOBOFFSET);
    if (Count < 0) RaiseCursorError(VOVIDA_INVALIDBLOBLEN);
    const auto size = static_cast<std::int64_t>(buffer.GetSize());
    // Reading past the end gives fewer bytes, not an error. In a BLOB of 10 bytes, offset 8 with a
    // count of 5 yields 2, and offset 12 yields 0 because the negative remainder is raised to 0.
    const std::int64_t n = std::min<std::int64_t>(Count, std::max<std::int64_t>(size - Offset, 0));
    if (n > 0)
        std::memcpy(Destination, buffer.Contents.data() + Offset, static_cast<std::size_t>(n));
    return static_cast<std::int32_t>(n);
}

void TDataCursor::WriteBlob(std::int32_t FieldNumber, std::uint8_t* Record, bool TableDefs,
                            std::int32_t Count, const void* Source, std::int32_t Offset) {
    const TFieldDefinition& field = GetBlobFieldDef(FieldNumber, TableDefs);
    TBlobBuffer& buffer = GetOpenBlob(field, Record);
    // A buffer not open for writing ignores the call without an error, before the offset and count
    // are even looked at.
    if (buffer.Mode != bmReadWrite) return;
    if (Offset < 0) RaiseCursorError(VOVIDA_INVALIDBLOBOFFSET);
    // Added in 64 bits, since an offset and a count that each fit an int32 can have a sum that
    // does not.
    const std::int64_t end = std::int64_t{Offset} + Count;
    if (Count < 0 || end > std::numeric_limits<std::int32_t>::max())
        RaiseCursorError(VOVIDA_INVALIDBLOBLEN);
    // Set even when Count is 0, because such a call can still extend the BLOB: offset 12 in a BLOB
    // of 10 bytes makes it 12 long.
    buffer.Modified = true;
    if (end > static_cast<std::int64_t>(buffer.GetSize()))
        buffer.SetSize(static_cast<std::size_t>(end));
    if (Count > 0)
        std::memcpy(buffer.Contents.data() + Offset, Source, static_cast<std::size_t>(Count));
    // Writes the same handle back; what can change is the null flag, once the BLOB is no longer
    // empty.
    PutBlobReference(field, Record, BlobReference(field, Record), buffer.GetSize() > 0);
}

void TDataCursor::TruncateBlob(std::int32_t FieldNumber, std::uint8_t* Record, bool TableDefs,
                               std::int32_t Size) {
    const TFieldDefinition& field = GetBlobFieldDef(FieldNumber, TableDefs);
    TBlobBuffer& buffer = GetOpenBlob(field, Record);
    if (buffer.Mode != bmReadWrite) return;
    if (Size < 0) RaiseCursorError(VOVIDA_INVALIDBLOBLEN);
    buffer.Modified = true;
    // The size is set exactly as given, so a Size above the present one lengthens the BLOB.
    buffer.SetSize(static_cast<std::size_t>(Size));
    PutBlobReference(field, Record, BlobReference(field, Record), Size > 0);
}

std::int32_t TDataCursor::GetBlobSize(std::int32_t FieldNumber, const std::uint8_t* Record,
                                      bool TableDefs) {
    return static_cast<std::int32_t>(
        GetOpenBlob(GetBlobFieldDef(FieldNumber, TableDefs), Record).GetSize());
}

void TDataCursor::FreeBlob(std::int32_t FieldNumber, std::uint8_t* Record, bool TableDefs) {
    const TFieldDefinition& field = GetBlobFieldDef(FieldNumber, TableDefs);
    TBlobBuffer& buffer = GetOpenBlob(field, Record);
    buffer.DecOpenCount();
    // Other opens still share the buffer, so the record keeps its handle.
    if (buffer.OpenCount > 0) return;
    // Taken now, as the handle in the record is overwritten below.
    const auto index = static_cast<std::size_t>(-BlobReference(field, Record) - 1);
    // The server frees its buffer, named by its handle in the record it gets.
    std::vector<std::uint8_t> serverRecord;
    if (IsRemote()) {
        serverRecord.assign(Record, Record + RecordSize);
        PutBlobReference(field, serverRecord.data(), buffer.ServerHandle, Record[field.NullFlagOffset] != 0);
    }
    // The record gets back its block reference and number, as if the BLOB had not been opened.
    // This has to come before the release, which destroys the buffer they are read from.
    PutBlobNumber(field, Record, buffer.BlobNumber);
    PutBlobReference(field, Record, buffer.FirstBlock, buffer.FirstBlock != 0);
    ReleaseOpenBlob(index);
    if (IsRemote()) RemoteFreeBlob(field, serverRecord.data(), TableDefs);
}

void TDataCursor::FreeAllBlobs(bool All, bool NoRequest) {
    // Sent before the local count is looked at, so the server gets the request even when no buffer
    // is open here. Handles left in records are not cleared; FindOpenBlob has to turn them down
    // later.
    if (IsRemote() && !NoRequest) RemoteFreeAllBlobs(All);
    if (OpenBlobsInUse == 0) return;
    for (std::size_t i = 0; i < OpenBlobs.size(); ++i)
        if (OpenBlobs[i] && (All || OpenBlobs[i]->Temporary)) ReleaseOpenBlob(i);
}

void TDataCursor::FreeRecordBlobs(std::uint8_t* Record) {
    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.FieldType != kTypeBlob) continue;
        const TBlobBuffer* buffer = FindOpenBlob(field, Record);
        // Changed buffers that are not temporary stay open, since their contents have yet to be
        // written.
        if (buffer && (!buffer->Modified || buffer->Temporary))
            FreeBlob(field.FieldNumber, Record, false);
    }
}

std::vector<std::uint8_t> TDataCursor::LoadBlobContents(const TFieldDefinition& Field,
                                                        const std::uint8_t* Record) {
    // An open buffer wins over the blocks, so the copy returned includes changes not yet written.
    if (const TBlobBuffer* open = FindOpenBlob(Field, Record)) return open->Contents;
    const std::int32_t reference = BlobReference(Field, Record);
    if (reference < 0) RaiseCursorError(VOVIDA_INVALIDBLOBHANDLE);
    if (reference == 0 || !Table) return {};
    CheckLocal();

    // A read lock that a reread takes on the way is given back here, unless the
    // operation running already held it.
    TDataTableLocks* locks = Table->GetLocks();
    // Noted before the load, because afterwards a lock taken by a reread looks the same as one the
    // running operation already had.
    const bool heldBefore = locks && locks->Holds(kTableReadLocked);
    TBlobBuffer buffer(GetEngine(), this);
    buffer.Field = &Field;
    std::int32_t first = reference;
    std::int32_t number = BlobNumberOf(Field, Record);
    try {
        LoadBlobBuffer(buffer, GetRecordLink(Record), GetRecordID(Record), first, number);
    } catch (...) {
        // An error from the unlock is swallowed so that the caller gets the one that stopped the
        // load.
        if (!heldBefore && locks && locks->Holds(kTableReadLocked)) {
            try {
                Table->ReadUnlockTable();
            } catch (...) {
            }
        }
        throw;
    }
    if (!heldBefore && locks && locks->Holds(kTableReadLocked)) Table->ReadUnlockTable();
    return std::move(buffer.Contents);
}

// ---------------------------------------------------------------------------
// Writing the BLOBs of a record

void TDataCursor::AssignBlobNumbers(std::uint8_t* Record, bool TableDefs) {
    // Must run before WriteBlobs, which stamps these numbers on the blocks. A fresh number for
    // each changed BLOB is what lets a reader with the old record notice the rewrite.
    for (const auto& buffer : OpenBlobs) {
        if (!buffer || !buffer->Modified || buffer->Mode == bmTriggerRead) continue;
        buffer->BlobNumber = NextBlobNumber();
        PutBlobNumber(GetBlobFieldDef(buffer->Field->FieldNumber, TableDefs), Record,
                      buffer->BlobNumber);
    }
}

bool TDataCursor::WriteBlobs() {
    // A pass of its own, so that changed buffers of two different records are refused before any
    // block has been touched.
    const TBlobBuffer* first = nullptr;
    for (const auto& buffer : OpenBlobs) {
        if (!buffer || !buffer->Modified || buffer->Mode == bmTriggerRead) continue;
        if (first && first->RecordSlot != buffer->RecordSlot) RaiseCursorError(VOVIDA_MEMOCORRUPT);
        first = buffer.get();
    }
    bool written = false;
    for (const auto& buffer : OpenBlobs) {
        if (!buffer || !buffer->Modified || buffer->Mode == bmTriggerRead) continue;
        if (buffer->GetSize() < 1)
            FreeBlobBlocks(*buffer);
        else
            WriteBlobBlocks(*buffer);
        buffer->Modified = false;
        written = true;
    }
    return written;
}

void TDataCursor::StoreBlobHandles(std::uint8_t* Record, bool TableDefs) {
    // Unchanged buffers are included, as their fields hold handles too, and a handle means nothing
    // outside this cursor. Must follow WriteBlobs, which can give a BLOB its first block or take
    // its chain away.
    for (const auto& buffer : OpenBlobs) {
        if (!buffer || buffer->Mode == bmTriggerRead) continue;
        PutBlobReference(GetBlobFieldDef(buffer->Field->FieldNumber, TableDefs), Record,
                         buffer->FirstBlock, buffer->FirstBlock != 0);
    }
}

void TDataCursor::EmptyRecordBlobs(std::uint8_t* Record) {
    // Opening first makes the buffer learn the old chain's first block. Truncating then marks it
    // changed and empty, so WriteBlobs frees that chain.
    for (std::int32_t n = 1; n <= Table->GetFieldCount(); ++n) {
        const TFieldDefinition* field = Table->GetFieldDef(n);
        if (!field || field->FieldType != kTypeBlob) continue;
        OpenBlob(n, Record, true, true, bmReadWrite);
        TruncateBlob(n, Record, true, 0);
    }
}

void TDataCursor::OpenRecordBlobs(std::uint8_t* Record, bool TableDefs) {
    CheckLocal();
    const std::int32_t fields = TableDefs ? Table->GetFieldCount() : FieldCount;
    // Fields are opened as bmTriggerRead, a mode that the numbering, writing and handle-storing
    // loops pass over, so these buffers never reach the blocks.
    for (std::int32_t n = 1; n <= fields; ++n) {
        const TFieldDefinition& field = TableDefs ? GetTableFieldDef(n) : GetFieldDef(n);
        if (field.FieldType == kTypeBlob) OpenBlob(n, Record, false, TableDefs, bmTriggerRead);
    }
}

void TDataCursor::CloseRecordBlobs(std::uint8_t* Record, bool TableDefs) {
    CheckLocal();
    const std::int32_t fields = TableDefs ? Table->GetFieldCount() : FieldCount;
    for (std::int32_t n = 1; n <= fields; ++n) {
        const TFieldDefinition& field = TableDefs ? GetTableFieldDef(n) : GetFieldDef(n);
        // A field without an open buffer is passed over, because FreeBlob would raise an error for
        // it.
        if (field.FieldType != kTypeBlob || !FindOpenBlob(field, Record)) continue;
        FreeBlob(n, Record, TableDefs);
    }
}

// ---------------------------------------------------------------------------
// Block chains

void TDataCursor::WriteBlobBlocks(TBlobBuffer& Buffer) {
    // Size and limit are taken from the bytes as stored, which ReadBlobBlocks later runs through
    // Decompress, and not from the buffer's own size.
    const std::vector<std::uint8_t> data = Buffer.StoredContents();
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        RaiseCursorError(VOVIDA_INVALIDBLOBLEN);
    const auto size = static_cast<std::int32_t>(data.size());
    const std::int32_t body = GetUsableBlobBlockSize();
    auto outside = [&](std::int32_t Block) {
        return Block < 1 || Block > Table->GetBlobBlockCount();
    };
    // Pins a block of the old chain (no other user writes while a change runs).
    auto pinOld = [&](std::int32_t Number, std::int32_t Wanted) {
        TBlock* pinned = nullptr;
        while (!GetBlobBlock(Number, Wanted, pinned)) {
        }
        return pinned;
    };
    // Takes a block from the free chain or the file's end, unlinked.
    auto takeFree = [&](std::int32_t& Number) {
        TBlock* taken = GetFreeBlobBlock(Number);
        // Without this, a link left from the block's earlier use would be followed by the loop
        // below as if it were part of the old chain.
        taken->SetNextBlock(0);
        return taken;
    };

    TPinnedBlock block(*this);
    std::int32_t number = Buffer.FirstBlock;
    std::int32_t oldSize = 0;
    // The old chain is overwritten in place from its first block, so the record's reference stays
    // the same; a BLOB without a chain starts on a free block.
    if (number != 0) {
        if (outside(number)) RaiseCursorError(VOVIDA_MEMOCORRUPT);
        block.Hold(pinOld(number, 1));
        oldSize = std::max(block->GetBlobSize(), 0);
    } else {
        block.Hold(takeFree(number));
        Buffer.FirstBlock = number;
    }
    std::unordered_set<std::int32_t> visited{number};
    block->SetBlobNumber(Buffer.BlobNumber);
    block->SetPriorBlock(0);
    // The first block carries the whole size; the blocks after it get 0.
    block->SetBlobSize(size);

    std::int32_t written = 0;
    for (;;) {
        const std::int32_t n = std::min(body, size - written);
        block->WriteData(0, n, data.data() + written);
        written += n;
        if (written >= size) break;
        std::int32_t next = block->GetNextBlock();
        TBlock* following = nullptr;
        if (next != 0) {
            if (outside(next) || !visited.insert(next).second) RaiseCursorError(VOVIDA_MEMOCORRUPT);
            // Counts what is left of the old chain: 1200 old bytes with 500 written and a body of
            // 500 give 2. Once the new data has outgrown the old size, BlocksFor still answers 1.
            following = pinOld(next, BlocksFor(std::int64_t{oldSize} - written, body));
        } else {
            following = takeFree(next);
            visited.insert(next);
        }
        // Both links are set while both blocks are pinned; holding the following block then
        // releases this one.
        block->SetNextBlock(next);
        following->SetPriorBlock(number);
        following->SetBlobNumber(Buffer.BlobNumber);
        following->SetBlobSize(0);
        block.Hold(following);
        number = next;
    }
    // If the old chain had 5 blocks and the new data fills 3, this is the fourth. It is cut off
    // before the rest is freed, so the BLOB does not lead into freed blocks.
    const std::int32_t rest = block->GetNextBlock();
    block->SetNextBlock(0);
    block.Release();
    BlobBlocksWanted = 0;
    if (written != size) RaiseCursorError(VOVIDA_ENDOFBLOB);
    if (rest != 0) FreeBlockChain(Buffer, rest);
    Buffer.Modified = false;
}

void TDataCursor::FreeBlobBlocks(TBlobBuffer& Buffer) {
    if (Buffer.FirstBlock != 0) FreeBlockChain(Buffer, Buffer.FirstBlock);
    // With no first block, StoreBlobHandles writes the field as null.
    Buffer.FirstBlock = 0;
    Buffer.Modified = false;
}

void TDataCursor::FreeBlockChain(TBlobBuffer& Buffer, std::int32_t First) {
    auto outside = [&](std::int32_t Block) {
        return Block < 1 || Block > Table->GetBlobBlockCount();
    };
    auto pin = [&](std::int32_t Number) {
        TBlock* pinned = nullptr;
        while (!GetBlobBlock(Number, 1, pinned)) {
        }
        // The freed block gets the buffer's current number, so a reader still following the old
        // record finds a mismatch and not its own BLOB.
        pinned->SetBlobNumber(Buffer.BlobNumber);
        return pinned;
    };
    if (outside(First)) RaiseCursorError(VOVIDA_MEMOCORRUPT);
    // A chain that loops would otherwise have a block freed twice.
    std::unordered_set<std::int32_t> visited{First};
    TPinnedBlock block(*this);
    block.Hold(pin(First));
    for (;;) {
        // The link has to be read before the block is freed, when its place in the BLOB's chain is
        // lost.
        const std::int32_t next = block->GetNextBlock();
        if (next == 0) break;
        if (outside(next) || !visited.insert(next).second) RaiseCursorError(VOVIDA_MEMOCORRUPT);
        TBlock* following = pin(next);
        // FreeBlobBlock takes over the pin, so the holder must forget the block or it would be
        // released twice.
        FreeBlobBlock(block.Forget());
        block.Hold(following);
    }
    FreeBlobBlock(block.Forget());
}

// ---------------------------------------------------------------------------
// The BLOB requests of a remote cursor (items in cursor_remote.cpp's table)

void TDataCursor::RemoteOpenBlob(TBlobBuffer& Buffer, std::uint8_t* Record, bool TableDefs,
                                 std::int32_t& FirstBlock, std::int32_t& BlobNumber) {
    TDataSession& session = GetSession();
    const TFieldDefinition& field = *Buffer.Field;
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_OPENBLOB);
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestInt16(static_cast<std::int16_t>(field.FieldNumber));
    session.WriteRequestValue(Record, RecordSize);
    session.WriteRequestByte(Buffer.Mode);
    session.WriteRequestBool(TableDefs);
    session.WriteRequestBool(Buffer.Temporary);
    SendRemoteRequest();
    // The record comes back with the server's handle in the field; the caller's
    // record changes only once the whole reply has been read.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    ReadRemoteRecord(record.data());
    const std::int32_t handle = BlobReference(field, record.data());
    // An open BLOB's handle is negative, so anything else cannot be a handle.
    if (handle >= 0) RaiseDamagedReply();
    std::vector<std::uint8_t> contents;
    // The reply holds a size, and bytes if that is above 0, just when the record sent had a block
    // reference. Reading a size in the other case would put the rest of the reply out of step.
    if (FirstBlock != 0) {
        const std::int32_t size = session.ReadReplyInt32();
        if (size < 0) RaiseDamagedReply();
        if (size > 0) {
            contents = session.ReadReplyBytes();
            if (contents.size() != static_cast<std::size_t>(size))
                RaiseDamagedReply();
        }
    }
    std::memcpy(Record, record.data(), record.size());
    BlobNumber = BlobNumberOf(field, Record);
    // FirstBlock stays the reference from before the request, for FreeBlob to put back. The
    // server's handle is kept apart, since OpenBlob overwrites it in the record with the local
    // one.
    Buffer.FirstBlock = FirstBlock;
    Buffer.BlobNumber = BlobNumber;
    Buffer.ServerHandle = handle;
    Buffer.Contents = std::move(contents);
    Buffer.Modified = false;
}

void TDataCursor::RemoteFreeBlob(const TFieldDefinition& Field, const std::uint8_t* Record,
                                 bool TableDefs) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_FREEBLOB);
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestInt16(static_cast<std::int16_t>(Field.FieldNumber));
    session.WriteRequestValue(Record, RecordSize);
    session.WriteRequestBool(TableDefs);
    // A flag the server does not read.
    session.WriteRequestByte(0);
    SendRemoteRequest();
}

void TDataCursor::RemoteFreeAllBlobs(bool All) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_FREEALLBLOBS);
    session.WriteRequestInt32(RemoteHandle);
    session.WriteRequestBool(All);
    SendRemoteRequest();
}

std::vector<std::uint8_t> TDataCursor::RecordForServer(const std::uint8_t* Record) const {
    // Works on a copy: local handles mean nothing to the server and are exchanged for its own,
    // while the caller's record keeps the local ones.
    std::vector<std::uint8_t> record(Record, Record + RecordSize);
    for (const TCursorFieldDef& field : FieldDefs) {
        if (field.FieldType != kTypeBlob) continue;
        if (const TBlobBuffer* buffer = FindOpenBlob(field, Record))
            PutBlobReference(field, record.data(), buffer->ServerHandle,
                             Record[field.NullFlagOffset] != 0);
    }
    return record;
}

void TDataCursor::WriteChangedBlobItems() {
    TDataSession& session = GetSession();
    auto changed = [](const std::unique_ptr<TBlobBuffer>& Buffer) {
        return Buffer && Buffer->Modified && Buffer->Mode != bmTriggerRead;
    };
    // The count goes first and must match the items that follow, which is why both use the same
    // test. An empty BLOB sends its size of 0 and no bytes.
    session.WriteRequestInt32(
        static_cast<std::int32_t>(std::count_if(OpenBlobs.begin(), OpenBlobs.end(), changed)));
    for (const auto& buffer : OpenBlobs) {
        if (!changed(buffer)) continue;
        session.WriteRequestInt32(buffer->ServerHandle);
        session.WriteRequestBool(buffer->Temporary);
        const auto size = static_cast<std::int32_t>(buffer->GetSize());
        session.WriteRequestInt32(size);
        if (size > 0) session.WriteRequestValue(buffer->Contents.data(), size);
    }
}

void TDataCursor::MarkBlobsWritten() {
    // Clears the marks without writing any block. Called too early, it would make
    // WriteChangedBlobItems leave the changes out.
    for (const auto& buffer : OpenBlobs)
        if (buffer && buffer->Mode != bmTriggerRead) buffer->Modified = false;
}

}  // namespace vovida
