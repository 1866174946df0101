// BLOBs through a cursor: opening, reading, writing, truncating and freeing open
// BLOBs, writing them back over their block chains, compression, the free chain,
// another user's rewrite, damaged chains and the limit on open BLOBs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "storage/engine/tests/cursor_test_support.h"
#include "storage/expr/exp_token.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace {

using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::ReadSlot;
using enginetest::TSessionDatabase;
using namespace vovida;

// Field numbers count from 1 and must follow the order of the fields in DocsDefinition, since the
// cursor finds a field by this number.
enum : std::int32_t { kID = 1, kNotes, kPicture, kPacked };

constexpr std::int32_t kBlockSize = 64;  // 46 bytes of BLOB per block
// Each 64-byte block gives 18 bytes to its header and 46 to the BLOB, so 46 bytes fill one block,
// 47 need a second and 138 fill three.
constexpr std::int32_t kBody = kBlockSize - 18;

TTableDefinition DocsDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger),
        MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
        MakeField("Picture", kTypeBlob, 0, kSubtypeGraphic),
        MakeField("Packed", kTypeBlob),
    });
    // Small blocks let a BLOB of 138 bytes already span a chain of three, which keeps block counts
    // easy to check by hand.
    definition.BlobBlockSize = kBlockSize;
    // Fields is indexed from 0 while field numbers start at 1, hence the subtraction. Notes and
    // Picture keep the default level, so a test that counts blocks by plain size has to use one of
    // those two.
    definition.Fields[kPacked - 1].CompressionLevel = 6;
    return definition;
}

// Fills byte i with Seed + 7 * i modulo 256, so Bytes(3) is 1, 8, 15. The same position in two
// neighbouring blocks differs, as 46 * 7 is no multiple of 256, and two different seeds differ at
// every position; swapped blocks or old contents therefore show up in a comparison.
std::vector<std::uint8_t> Bytes(std::size_t Count, std::uint8_t Seed = 1) {
    std::vector<std::uint8_t> bytes(Count);
    for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<std::uint8_t>(Seed + i * 7);
    return bytes;
}

// Writes Record with its changed BLOBs into slot Slot (0: a new slot, whose key
// goes into the primary index) the way a record change does; returns the slot.
std::int32_t PostRecord(TDataCursor& Cursor, std::vector<std::uint8_t>& Record,
                        std::int32_t Slot = 0) {
    // The table stays write locked from here until the buffers are flushed, so that slot, index
    // entry, record count and BLOB blocks change as one step for other sessions.
    Cursor.WriteLockTable();
    // The image is a copy of the stored part of the record, without the extra bytes of the larger
    // work buffer. The changes made for storage go into this copy, so the caller's buffer keeps
    // its handles to BLOBs that are still open.
    std::vector<std::uint8_t> image(Record.begin(), Record.begin() + Cursor.GetRecordSize());
    TRecord* buffer = nullptr;
    if (Slot == 0) {
        // Slot is passed by reference and names the new slot from here on; the key, the link and
        // the return value depend on it.
        buffer = Cursor.GetFreeRecordSlot(Slot);
        TDataCursor::SetRecordID(image.data(), Cursor.NextRecordID());
        TKeyBuffer key{};
        Cursor.BuildKey(image.data(), key.data());
        Cursor.AddKey(key.data(), Slot);
        Cursor.IncTableRecordCount();
    } else {
        buffer = Cursor.PinRecordSlot(Slot);
    }
    TDataCursor::SetRecordStatus(image.data(), kRecordInUse);
    TDataCursor::SetRecordLink(image.data(), Slot);
    // The order matters: the numbers are assigned first, WriteBlobs then puts the changed buffers
    // into their block chains, and after that StoreBlobHandles can fill the image with what
    // belongs on disk. The image must not reach the slot before that.
    Cursor.AssignBlobNumbers(image.data(), true);
    const bool written = Cursor.WriteBlobs();
    Cursor.StoreBlobHandles(image.data(), true);
    // With false this drops the temporary buffers, such as those StoreBlob opens, and leaves the
    // lasting ones open for the caller.
    Cursor.FreeAllBlobs(false);
    buffer->SetImage(image.data());
    Cursor.ReleaseRecordBuffer(buffer);
    // The result of WriteBlobs is handed on, so that the flush knows whether this post touched the
    // BLOB file.
    Cursor.FlushBuffers(false, false, written, false, true);
    Cursor.WriteUnlockTable();
    // Just the link and the record ID go back to the caller. The BLOB fields of Record are not
    // refreshed, which is why the tests read the slot again before they rewrite a record.
    TDataCursor::SetRecordLink(Record.data(), Slot);
    TDataCursor::SetRecordID(Record.data(), TDataCursor::GetRecordID(image.data()));
    return Slot;
}

// Deletes the record in slot Slot the way a record change does: its BLOBs emptied
// and written (freeing their blocks), its primary key removed, the slot chained as
// deleted.
void DeleteRecord(TDataCursor& Cursor, std::int32_t Slot) {
    std::vector<std::uint8_t> image = ReadSlot(Cursor, Slot);
    Cursor.WriteLockTable();
    // The key is built from the image as it was stored, before the BLOB fields are emptied below.
    TKeyBuffer key{};
    Cursor.BuildKey(image.data(), key.data());
    Cursor.RemoveKey(key.data());
    // Emptying changes buffers in memory; the blocks reach the free chain when WriteBlobs writes
    // the now empty BLOBs.
    Cursor.EmptyRecordBlobs(image.data());
    Cursor.AssignBlobNumbers(image.data(), true);
    Cursor.WriteBlobs();
    Cursor.StoreBlobHandles(image.data(), true);
    Cursor.FreeAllBlobs(false);
    TRecord* buffer = Cursor.PinRecordSlot(Slot);
    buffer->SetImage(image.data());
    // The pinned buffer is handed to FreeRecordSlot in place of the ReleaseRecordBuffer call that
    // PostRecord makes.
    Cursor.FreeRecordSlot(buffer);
    Cursor.DecTableRecordCount();
    Cursor.FlushBuffers(false, false, true, false, true);
    Cursor.WriteUnlockTable();
}

// The blocks on the BLOB file's free chain.
std::vector<std::int32_t> FreeBlocks(TDataCursor& Cursor) {
    std::vector<std::int32_t> blocks;
    // The BLOB header keeps the number of the first free block as a little-endian 32-bit value at
    // offset 25; 0 means the chain is empty.
    std::int32_t next = static_cast<std::int32_t>(GetLE32(Cursor.GetBlobHeader().data() + 25));
    // The cap of 1000 blocks ends the walk if the chain loops, so a broken chain fails a size
    // check and does not hang the test.
    while (next != 0 && blocks.size() < 1000) {
        blocks.push_back(next);
        TBlock* block = nullptr;
        // GetBlobBlock returns false when the block could not be had this time and is asked again
        // until it succeeds. The block is then pinned until ReleaseBlobBlock.
        while (!Cursor.GetBlobBlock(next, 1, block)) {
        }
        // The link has to be read while the block is still pinned.
        next = block->GetNextBlock();
        Cursor.ReleaseBlobBlock(block);
    }
    Cursor.EndRead();
    return blocks;
}

// Gives each test a new Docs table, one open cursor and one blank record buffer. StoreBlob and
// ReadBack form the round trip: the first writes through a temporary open and posts, the second
// reads the slot anew, so what it compares comes from the stored record and not from the writer's
// buffer.
class CursorBlobsTest : public CursorTest {
  protected:
    void SetUp() override {
        CreateTable(DocsDefinition(), "Docs");
        cursor = OpenCursor("Docs");
        // NewRecord asks the cursor for its buffer size, so the cursor must be open by now.
        record = NewRecord();
    }
    void TearDown() override { cursor.reset(); }

    // In a zeroed buffer each BLOB field has first block 0, which opens as an empty BLOB of size
    // 0.
    std::vector<std::uint8_t> NewRecord() const {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(cursor->GetRecordBufferSize()),
                                         0);
    }
    // Opens Field of Record for writing, writes Data over it and posts the record.
    std::int32_t StoreBlob(std::vector<std::uint8_t>& Record, std::int32_t Field,
                           const std::vector<std::uint8_t>& Data, std::int32_t Slot = 0) {
        // The third argument makes the buffer temporary, so the FreeAllBlobs(false) in PostRecord
        // closes it and the helper leaves nothing open.
        cursor->OpenBlob(Field, Record.data(), true, false, bmReadWrite);
        // Without this, data shorter than the old BLOB would leave the old tail in place: 40 bytes
        // written over 138 would still give a size of 138.
        cursor->TruncateBlob(Field, Record.data(), false, 0);
        cursor->WriteBlob(Field, Record.data(), false, static_cast<std::int32_t>(Data.size()),
                          Data.data(), 0);
        return PostRecord(*cursor, Record, Slot);
    }
    // The whole BLOB of Field in the record of slot Slot, read through a new open.
    std::vector<std::uint8_t> ReadBack(std::int32_t Slot, std::int32_t Field) {
        std::vector<std::uint8_t> stored = ReadSlot(*cursor, Slot);
        // The slot image holds the stored record; the cursor works on the larger buffer, so the
        // rest is added as zeros.
        stored.resize(static_cast<std::size_t>(cursor->GetRecordBufferSize()), 0);
        // If the open throws, ReadBack ends here with nothing to free, which the test of damaged
        // chains relies on.
        const std::int32_t size = cursor->OpenBlob(Field, stored.data(), false, false, bmRead);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
        EXPECT_EQ(cursor->ReadBlob(Field, stored.data(), false, size, data.data(), 0), size);
        cursor->FreeBlob(Field, stored.data(), false);
        return data;
    }
    // The first block's header values of Field in slot Slot.
    TBlock* PinFirstBlock(std::int32_t Slot, std::int32_t Field) {
        // The number is taken from the stored record because a buffer with an open BLOB holds a
        // handle in that place. The field starts with its null flag byte, and the first block
        // number follows as four little-endian bytes. The caller must release the returned block
        // and end the read.
        const std::vector<std::uint8_t> stored = ReadSlot(*cursor, Slot);
        const std::int32_t first = static_cast<std::int32_t>(
            GetLE32(stored.data() + cursor->GetFieldDef(Field).NullFlagOffset + 1));
        TBlock* block = nullptr;
        while (!cursor->GetBlobBlock(first, 1, block)) {
        }
        return block;
    }

    std::unique_ptr<TDataCursor> cursor;
    std::vector<std::uint8_t> record;
};

TEST_F(CursorBlobsTest, AFieldOpenedTwiceIsOneBufferFreedAfterTwoFrees) {
    EXPECT_EQ(cursor->OpenBlob(kNotes, record.data(), false, false, bmReadWrite), 0);
    bool isNull = false;
    std::int32_t handle = 0;
    cursor->ReadFieldValue(kNotes, record.data(), isNull, &handle);
    // While a BLOB is open, the field holds a negative handle in place of its first block number,
    // which is how the two are told apart.
    EXPECT_LT(handle, 0);
    EXPECT_TRUE(isNull) << "an empty open BLOB is null";

    cursor->WriteBlob(kNotes, record.data(), false, 5, "hello", 0);
    cursor->ReadFieldValue(kNotes, record.data(), isNull, nullptr);
    EXPECT_FALSE(isNull);
    // The second open finds the handle in the record and joins the buffer, so it returns the 5
    // bytes not yet posted and the count stays 1.
    EXPECT_EQ(cursor->OpenBlob(kNotes, record.data(), false, false, bmReadWrite), 5);
    EXPECT_EQ(cursor->GetOpenBlobCount(), 1);

    // This gives back one of the two opens; the buffer and its contents must survive for the other
    // holder.
    cursor->FreeBlob(kNotes, record.data(), false);
    EXPECT_EQ(cursor->GetBlobSize(kNotes, record.data(), false), 5);
    cursor->FreeBlob(kNotes, record.data(), false);
    EXPECT_EQ(cursor->GetOpenBlobCount(), 0);
    cursor->ReadFieldValue(kNotes, record.data(), isNull, &handle);
    EXPECT_EQ(handle, 0) << "the field gets its first block back";
    EXPECT_EQ(CodeOf([&] { cursor->GetBlobSize(kNotes, record.data(), false); }),
              VOVIDA_INVALIDBLOBHANDLE);
}

TEST_F(CursorBlobsTest, ReadsAndWritesWorkByOffsetAndReadOnlyOpensChangeNothing) {
    cursor->OpenBlob(kPicture, record.data(), false, false, bmReadWrite);
    const std::vector<std::uint8_t> ten = Bytes(10);
    // Writing past the end of an empty BLOB extends it to 100 + 10 = 110 bytes, and the gap from 0
    // to 99 is filled with zeros.
    cursor->WriteBlob(kPicture, record.data(), false, 10, ten.data(), 100);
    EXPECT_EQ(cursor->GetBlobSize(kPicture, record.data(), false), 110);
    std::vector<std::uint8_t> read(50, 0xEE);
    // Of the 50 bytes asked for at offset 90, 20 exist: ten zeros from the gap, then the ten
    // written. A short read returns the count it got.
    EXPECT_EQ(cursor->ReadBlob(kPicture, record.data(), false, 50, read.data(), 90), 20);
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 10),
              std::vector<std::uint8_t>(10, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin() + 10, read.begin() + 20), ten);
    // Reading exactly at the end or far beyond it is no error and returns 0.
    EXPECT_EQ(cursor->ReadBlob(kPicture, record.data(), false, 5, read.data(), 110), 0);
    EXPECT_EQ(cursor->ReadBlob(kPicture, record.data(), false, 5, read.data(), 500), 0);
    EXPECT_EQ(CodeOf([&] { cursor->WriteBlob(kPicture, record.data(), false, 1, "x", -1); }),
              VOVIDA_INVALIDBLOBOFFSET);
    // Offset plus length would pass the largest 32-bit signed value, so the length is refused
    // before the size can wrap to a negative number.
    EXPECT_EQ(
        CodeOf([&] { cursor->WriteBlob(kPicture, record.data(), false, 2, "xy", 0x7FFFFFFF); }),
        VOVIDA_INVALIDBLOBLEN);
    cursor->TruncateBlob(kPicture, record.data(), false, 3);
    EXPECT_EQ(cursor->GetBlobSize(kPicture, record.data(), false), 3);
    const std::int32_t slot = PostRecord(*cursor, record);

    std::vector<std::uint8_t> stored = ReadSlot(*cursor, slot);
    stored.resize(record.size(), 0);
    EXPECT_EQ(cursor->OpenBlob(kPicture, stored.data(), false, false, bmRead), 3);
    // On a buffer opened with bmRead, writing and truncating raise no error and have no effect, so
    // the size stays 3.
    cursor->WriteBlob(kPicture, stored.data(), false, 4, "abcd", 0);
    cursor->TruncateBlob(kPicture, stored.data(), false, 0);
    EXPECT_EQ(cursor->GetBlobSize(kPicture, stored.data(), false), 3);
    cursor->FreeBlob(kPicture, stored.data(), false);
    EXPECT_EQ(ReadBack(slot, kPicture), std::vector<std::uint8_t>(3, 0));
}

TEST_F(CursorBlobsTest, BlobsOfEverySizeReadBackByteForByte) {
    // The sizes sit on the block edges: part of a block, exactly one, one byte into a second,
    // exactly three, and a long chain, where 5000 bytes take 108 full blocks and 32 bytes of the
    // next.
    for (const std::size_t size : {std::size_t{1}, std::size_t{kBody}, std::size_t{kBody + 1},
                                   std::size_t{3 * kBody}, std::size_t{5000}}) {
        std::vector<std::uint8_t> fresh = NewRecord();
        const std::vector<std::uint8_t> data = Bytes(size, static_cast<std::uint8_t>(size));
        const std::int32_t slot = StoreBlob(fresh, kPicture, data);
        EXPECT_EQ(ReadBack(slot, kPicture), data) << size;
        // Notes was never opened in this record, so writing Picture must leave it empty.
        EXPECT_EQ(ReadBack(slot, kNotes), std::vector<std::uint8_t>{}) << size;
    }
    EXPECT_EQ(cursor->GetOpenBlobCount(), 0);
}

TEST_F(CursorBlobsTest, ACompressedFieldStoresTheCompressedSizeAndReadsBackWhole) {
    std::vector<std::uint8_t> data(4000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>("ledger"[i % 6]);
    const std::int32_t slot = StoreBlob(record, kPacked, data);
    EXPECT_EQ(ReadBack(slot, kPacked), data);

    const std::vector<std::uint8_t> compressed =
        started.Engine.Compress(data.data(), static_cast<std::int32_t>(data.size()), 6);
    TBlock* first = PinFirstBlock(slot, kPacked);
    // The header of the first block counts the bytes stored in the chain, here the compressed
    // ones, so it must equal the engine's own result at the same level 6 and not 4000.
    EXPECT_EQ(first->GetBlobSize(), static_cast<std::int32_t>(compressed.size()));
    EXPECT_LT(first->GetBlobSize(), 4000);
    cursor->ReleaseBlobBlock(first);
    cursor->EndRead();

    // The open buffer keeps its plain contents after the record was written.
    std::vector<std::uint8_t> other = NewRecord();
    // This open is lasting, unlike the one in StoreBlob, so the buffer outlives the
    // FreeAllBlobs(false) in PostRecord and can be read afterwards.
    cursor->OpenBlob(kPacked, other.data(), false, false, bmReadWrite);
    cursor->WriteBlob(kPacked, other.data(), false, static_cast<std::int32_t>(data.size()),
                      data.data(), 0);
    PostRecord(*cursor, other);
    std::vector<std::uint8_t> after(data.size());
    EXPECT_EQ(cursor->ReadBlob(kPacked, other.data(), false, static_cast<std::int32_t>(data.size()),
                               after.data(), 0),
              static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(after, data);
}

TEST_F(CursorBlobsTest, ShrinkingFreesTheTailAndDeletingFreesTheRest) {
    const std::int32_t slot = StoreBlob(record, kPicture, Bytes(3 * kBody));
    EXPECT_EQ(cursor->GetBlobBlockCount(), 3);
    EXPECT_TRUE(FreeBlocks(*cursor).empty());

    // Rewriting with the same size keeps the chain.
    std::vector<std::uint8_t> stored = ReadSlot(*cursor, slot);
    stored.resize(record.size(), 0);
    StoreBlob(stored, kPicture, Bytes(3 * kBody, 9), slot);
    EXPECT_EQ(cursor->GetBlobBlockCount(), 3);
    EXPECT_TRUE(FreeBlocks(*cursor).empty());
    EXPECT_EQ(ReadBack(slot, kPicture), Bytes(3 * kBody, 9));

    stored = ReadSlot(*cursor, slot);
    stored.resize(record.size(), 0);
    // 40 bytes fit in one block, so the other two of the chain go to the free chain.
    StoreBlob(stored, kPicture, Bytes(kBody - 6, 3), slot);
    EXPECT_EQ(FreeBlocks(*cursor).size(), 2u);
    EXPECT_EQ(ReadBack(slot, kPicture), Bytes(kBody - 6, 3));

    // Growing again takes the freed blocks before new ones.
    stored = ReadSlot(*cursor, slot);
    stored.resize(record.size(), 0);
    StoreBlob(stored, kPicture, Bytes(3 * kBody, 5), slot);
    EXPECT_TRUE(FreeBlocks(*cursor).empty());
    // The file still has three blocks: the two extra ones came from the free chain, and nothing
    // was appended.
    EXPECT_EQ(cursor->GetBlobBlockCount(), 3);

    DeleteRecord(*cursor, slot);
    EXPECT_EQ(FreeBlocks(*cursor).size(), 3u);
    EXPECT_EQ(cursor->GetOpenBlobCount(), 0);
}

TEST_F(CursorBlobsTest, TheOpenBlobLimitIsPerCursor) {
    // Each open needs a record buffer of its own, because opening the same field of one buffer
    // again would share a single BLOB and never reach the limit.
    std::vector<std::vector<std::uint8_t>> records(kMaxOpenBlobs + 1, NewRecord());
    for (std::int32_t i = 0; i < kMaxOpenBlobs; ++i)
        cursor->OpenBlob(kNotes, records[static_cast<std::size_t>(i)].data(), false, false, bmRead);
    EXPECT_EQ(
        CodeOf([&] { cursor->OpenBlob(kNotes, records.back().data(), false, false, bmRead); }),
        VOVIDA_OPENBLOBLIMIT);
    auto other = OpenCursor("Docs");
    EXPECT_EQ(other->OpenBlob(kNotes, records.back().data(), false, false, bmRead), 0);
    // With true the lasting buffers go as well, which makes room for a new open on this cursor.
    cursor->FreeAllBlobs(true);
    std::vector<std::uint8_t> fresh = NewRecord();
    EXPECT_EQ(cursor->OpenBlob(kNotes, fresh.data(), false, false, bmRead), 0);
}

TEST_F(CursorBlobsTest, HandlesAreCheckedAgainstTheOpenBlobsOfTheField) {
    cursor->OpenBlob(kNotes, record.data(), false, false, bmRead);
    // The copy takes the handle with it. Freeing through record restores the field there but
    // cannot reach the copy.
    std::vector<std::uint8_t> copy = record;
    cursor->FreeBlob(kNotes, record.data(), false);
    // A handle left behind in a copy names no open BLOB.
    EXPECT_EQ(CodeOf([&] { cursor->OpenBlob(kNotes, copy.data(), false, false, bmRead); }),
              VOVIDA_INVALIDBLOBOFFSET);
    EXPECT_EQ(CodeOf([&] { cursor->ReadBlob(kNotes, copy.data(), false, 1, nullptr, 0); }),
              VOVIDA_INVALIDBLOBHANDLE);
    // Nor does it once another field's BLOB takes its place in the list.
    cursor->OpenBlob(kPicture, record.data(), false, false, bmRead);
    EXPECT_EQ(CodeOf([&] { cursor->GetBlobSize(kNotes, copy.data(), false); }),
              VOVIDA_INVALIDBLOBHANDLE);
    EXPECT_EQ(CodeOf([&] { cursor->OpenBlob(kID, record.data(), false, false, bmRead); }),
              VOVIDA_NOTABLOB);
}

TEST_F(CursorBlobsTest, TemporaryAndUnchangedBlobsAreFreedWithTheirRecord) {
    std::vector<std::uint8_t> other = NewRecord();
    cursor->OpenBlob(kNotes, record.data(), true, false, bmRead);
    cursor->OpenBlob(kPicture, record.data(), false, false, bmReadWrite);
    cursor->OpenBlob(kPacked, record.data(), false, false, bmReadWrite);
    cursor->WriteBlob(kPacked, record.data(), false, 3, "abc", 0);
    cursor->OpenBlob(kNotes, other.data(), false, false, bmRead);
    // Four BLOBs are open. The temporary Notes and the unchanged Picture of this record go; Packed
    // holds a change that has not been written and must not be lost.
    cursor->FreeRecordBlobs(record.data());
    EXPECT_EQ(cursor->GetOpenBlobCount(), 2) << "the changed one and the other record's stay";
    EXPECT_EQ(cursor->GetBlobSize(kPacked, record.data(), false), 3);

    // A temporary buffer that a lasting writer opens becomes lasting.
    cursor->OpenBlob(kNotes, record.data(), true, false, bmRead);
    cursor->OpenBlob(kNotes, record.data(), false, false, bmReadWrite);
    // The three that stay are Packed, Notes of the other record and the Notes buffer that has just
    // become lasting.
    cursor->FreeAllBlobs(false);
    EXPECT_EQ(cursor->GetOpenBlobCount(), 3);
    cursor->FreeAllBlobs(true);
    EXPECT_EQ(cursor->GetOpenBlobCount(), 0);
}

TEST_F(CursorBlobsTest, TriggerOpensAreNeverWritten) {
    const std::int32_t slot = StoreBlob(record, kNotes, Bytes(20));
    std::vector<std::uint8_t> stored = ReadSlot(*cursor, slot);
    stored.resize(record.size(), 0);
    // Opens the three BLOB fields of the record in one call, so even the empty Picture and Packed
    // count.
    cursor->OpenRecordBlobs(stored.data(), false);
    EXPECT_EQ(cursor->GetOpenBlobCount(), 3);
    EXPECT_EQ(cursor->GetBlobSize(kNotes, stored.data(), false), 20);
    cursor->WriteBlob(kNotes, stored.data(), false, 2, "zz", 0);
    // WriteBlobs returns false because it found nothing to write, although a write was made to one
    // of the buffers.
    EXPECT_FALSE(cursor->WriteBlobs());
    cursor->CloseRecordBlobs(stored.data(), false);
    EXPECT_EQ(cursor->GetOpenBlobCount(), 0);
    // After closing, the buffer must match the stored record byte for byte, with block numbers
    // back where the handles were.
    EXPECT_EQ(stored, [&] {
        std::vector<std::uint8_t> again = ReadSlot(*cursor, slot);
        again.resize(record.size(), 0);
        return again;
    }());
}

TEST_F(CursorBlobsTest, ChangedBlobsOfTwoRecordsAreNotWrittenIntoOne) {
    const std::int32_t first = StoreBlob(record, kNotes, Bytes(5));
    std::vector<std::uint8_t> a = ReadSlot(*cursor, first);
    a.resize(record.size(), 0);
    std::vector<std::uint8_t> b = NewRecord();
    cursor->OpenBlob(kNotes, a.data(), false, false, bmReadWrite);
    cursor->WriteBlob(kNotes, a.data(), false, 1, "a", 0);
    cursor->OpenBlob(kNotes, b.data(), false, false, bmReadWrite);
    cursor->WriteBlob(kNotes, b.data(), false, 1, "b", 0);
    cursor->WriteLockTable();
    // WriteBlobs serves the one record being posted, so two changed buffers for the same field
    // cannot both belong to it. CodeOf catches the error, and the table is unlocked afterwards.
    EXPECT_EQ(CodeOf([&] { cursor->WriteBlobs(); }), VOVIDA_MEMOCORRUPT);
    cursor->WriteUnlockTable();
}

TEST_F(CursorBlobsTest, DamagedChainsAreReportedNotFollowed) {
    const std::int32_t slot = StoreBlob(record, kPicture, Bytes(3 * kBody));
    // Changes one block of the BLOB file in place and flushes it, so that the next ReadBack meets
    // the damage.
    auto damage = [&](std::int32_t Block, auto Change) {
        TBlock* block = nullptr;
        while (!cursor->GetBlobBlock(Block, 1, block)) {
        }
        Change(*block);
        cursor->ReleaseBlobBlock(block);
        cursor->FlushBuffers(true, false, true, false, false);
    };
    auto openCode = [&] { return CodeOf([&] { ReadBack(slot, kPicture); }); };
    const struct {
        const char* What;
        std::int32_t Block;
        std::function<void(TBlock&)> Change;
        std::uint16_t Code;
    } cases[] = {
        {"a loop", 2, [](TBlock& b) { b.SetNextBlock(1); }, VOVIDA_MEMOCORRUPT},
        {"a link past the file", 2, [](TBlock& b) { b.SetNextBlock(99); }, VOVIDA_MEMOCORRUPT},
        {"a chain cut short", 2, [](TBlock& b) { b.SetNextBlock(0); }, VOVIDA_ENDOFBLOB},
        {"a size beyond every block", 1, [](TBlock& b) { b.SetBlobSize(0x7FFFFFF0); },
         VOVIDA_MEMOCORRUPT},
    };
    for (const auto& c : cases) {
        // Each case starts from a sound chain of blocks 1, 2, 3.
        damage(1, [](TBlock& b) {
            b.SetNextBlock(2);
            b.SetBlobSize(3 * kBody);
        });
        damage(2, [](TBlock& b) { b.SetNextBlock(3); });
        ASSERT_EQ(openCode(), 0) << c.What;
        damage(c.Block, c.Change);
        EXPECT_EQ(openCode(), c.Code) << c.What;
        // ReadBack frees its BLOB after the read, so a count of 0 shows that the open itself
        // failed and left no buffer behind.
        EXPECT_EQ(cursor->GetOpenBlobCount(), 0) << c.What;
    }
}

TEST_F(CursorBlobsTest, AnotherUsersRewriteIsReadFromTheRecordAgain) {
    const std::int32_t slot = StoreBlob(record, kNotes, Bytes(100, 1));

    // The other session looks for changes before every read, so that its cached
    // blocks are dropped once the table changed.
    TSessionDatabase otherDb{started.Engine, dir.path()};
    otherDb.Session->SetStrictChangeDetection(true);
    auto other = OpenCursor("Docs", &otherDb);
    std::vector<std::uint8_t> stale = ReadSlot(*other, slot);
    stale.resize(record.size(), 0);

    std::vector<std::uint8_t> current = ReadSlot(*cursor, slot);
    current.resize(record.size(), 0);
    // The new contents have the same length of 100 as the old, so the size alone would not reveal
    // a stale read; the different seed does.
    StoreBlob(current, kNotes, Bytes(100, 2), slot);

    EXPECT_EQ(other->OpenBlob(kNotes, stale.data(), false, false, bmRead), 100);
    std::vector<std::uint8_t> data(100);
    other->ReadBlob(kNotes, stale.data(), false, 100, data.data(), 0);
    EXPECT_EQ(data, Bytes(100, 2));
    other->FreeBlob(kNotes, stale.data(), false);
    EXPECT_EQ(other->GetFieldInt32At5(kNotes, stale.data(), false),
              cursor->GetFieldInt32At5(kNotes, ReadSlot(*cursor, slot).data(), false))
        << "the record takes the BLOB number read";

    // A record deleted meanwhile is reported, and the field is left as it was.
    std::vector<std::uint8_t> gone = ReadSlot(*other, slot);
    gone.resize(record.size(), 0);
    const std::vector<std::uint8_t> before = gone;
    DeleteRecord(*cursor, slot);
    EXPECT_EQ(CodeOf([&] { other->OpenBlob(kNotes, gone.data(), false, false, bmRead); }),
              VOVIDA_KEYORRECDELETED);
    // The failed open must not leave a handle or a new number in the buffer.
    EXPECT_EQ(gone, before);
    EXPECT_EQ(other->GetOpenBlobCount(), 0);
}

TEST_F(CursorBlobsTest, ExpressionColumnsReadTheBlobContents) {
    std::vector<std::uint8_t> text(7);
    std::copy_n("Invoice", 7, text.begin());
    const std::int32_t slot = StoreBlob(record, kNotes, text);
    std::vector<std::uint8_t> stored = ReadSlot(*cursor, slot);
    stored.resize(record.size(), 0);
    // The second post works on the image read from the slot, so the Notes stored before are
    // carried over.
    StoreBlob(stored, kPicture, Bytes(60), slot);
    stored = ReadSlot(*cursor, slot);
    stored.resize(record.size(), 0);

    TExpToken column;
    column.FieldNumber = kNotes;
    TDataCursor::GetExpressionColumnValue(cursor.get(), stored.data(), column);
    EXPECT_FALSE(column.IsNull);
    EXPECT_EQ(column.GetTextValue(), "Invoice");
    // A memo is given as text with a closing zero byte, 7 + 1 = 8, while the graphic below is
    // given as its bare 60 bytes.
    EXPECT_EQ(column.Size, 8u);

    column.FieldNumber = kPicture;
    TDataCursor::GetExpressionColumnValue(cursor.get(), stored.data(), column);
    ASSERT_EQ(column.Size, 60u);
    EXPECT_EQ(std::vector<std::uint8_t>(column.Value(), column.Value() + 60), Bytes(60));

    column.FieldNumber = kPacked;
    TDataCursor::GetExpressionColumnValue(cursor.get(), stored.data(), column);
    EXPECT_TRUE(column.IsNull);
    EXPECT_EQ(column.Size, 0u);
    EXPECT_EQ(cursor->GetOpenBlobCount(), 0);

    // An open BLOB gives its changed contents.
    cursor->OpenBlob(kNotes, stored.data(), false, false, bmReadWrite);
    cursor->WriteBlob(kNotes, stored.data(), false, 4, "Bill", 0);
    // Writing 4 bytes over "Invoice" alone would give "Billice"; cutting at 4 leaves "Bill".
    // Nothing is posted, so the value can come only from the open buffer.
    cursor->TruncateBlob(kNotes, stored.data(), false, 4);
    column.FieldNumber = kNotes;
    TDataCursor::GetExpressionColumnValue(cursor.get(), stored.data(), column);
    EXPECT_EQ(column.GetTextValue(), "Bill");
}

TEST_F(CursorBlobsTest, AFilterReadsANullMemoAsANullText) {
    // Pins the fault that a NULL memo read into a filter copied its text from a null
    // pointer (the sanitizer build reports it).
    const std::int32_t slot = PostRecord(*cursor, record);
    std::vector<std::uint8_t> stored = ReadSlot(*cursor, slot);
    stored.resize(record.size(), 0);
    const struct {
        const char* Filter;
        std::uint16_t Result;
    } cases[] = {{"Notes IS NULL", 1}, {"Notes = 'Invoice'", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Filter);
        TExpressionTree filter = cursor->ParseFilterExpression(c.Filter);
        cursor->VerifyFilterExpression(filter.get());
        // The evaluator gets the column function as a callback and passes it the cursor and the
        // record, which is how the memo is read for the comparison.
        EvaluateExpression(filter.get(), stored.data(), cursor.get(), 0,
                           &TDataCursor::GetExpressionColumnValue);
        // 7 is neither of the expected results, so a value that was not set properly cannot pass
        // for one.
        std::uint16_t result = 7;
        if (!filter->IsNull) std::memcpy(&result, filter->Value(), sizeof result);
        // A null filter counts as 0, so comparing a null memo with a text may give either false or
        // null. IS NULL has to give a real 1.
        EXPECT_EQ(filter->IsNull ? 0 : result, c.Result);
    }
}

}  // namespace
