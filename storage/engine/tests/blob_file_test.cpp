/*
 * Exercises a BLOB file end to end: a chain of blocks is written, the file is closed, and its raw
 * bytes or a freshly opened object are compared with what was put in. The fixture builds on a data
 * file that supplies the block size and, in one subclass, encryption. Tests that need damage patch
 * bytes while the file is closed and then open, verify or repair it. Blocks come back pinned and
 * have to be released before the file is flushed. The last test leaves files aside and compresses
 * and restores a memo buffer in memory.
 */
#include "storage/engine/blob_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/blob_buffer.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_file.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/tests/table_file_support.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

using namespace vovida;
using enginetest::CodeOf;
using enginetest::LE32;
using enginetest::MakeField;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A table with one memo field and BLOB blocks of 512 bytes.
class BlobFileTest : public enginetest::TableFileTest {
  protected:
    // The base set-up runs first because the table and engine it prepares are used here.
    // Encrypted() is asked from SetUp and not from a constructor, so a subclass's override already
    // takes effect.
    void SetUp() override {
        TableFileTest::SetUp();
        CreateDataFile({MakeField("Notes", kTypeBlob, 0, kSubtypeMemo)}, 1024, 512, Encrypted());
    }
    virtual bool Encrypted() const { return false; }
    std::unique_ptr<TBlobFile> NewBlobFile() {
        auto f = std::make_unique<TBlobFile>(engine, &table, *data);
        f->Name = Name("items.blb");
        f->InMemory = InMemory();
        return f;
    }
    // Creates the BLOB file with Count blocks, block n holding "block n", chained.
    void CreateBlobFile(std::int32_t Count) {
        // Asking for block n when n - 1 exist appends it, so the loop must run upwards from 1.
        // Each text "block n" is 7 bytes while n has one digit, which is why the first block
        // records Count * 7 as the BLOB's size.
        blob = NewBlobFile();
        blob->CreateFile();
        for (std::int32_t n = 1; n <= Count; ++n) {
            TBlock* block = Block(n);
            const Bytes text = Text("block " + std::to_string(n));
            block->WriteData(0, static_cast<std::int32_t>(text.size()), text.data());
            block->SetBlobNumber(40);
            block->SetPriorBlock(n - 1);
            block->SetNextBlock(n < Count ? n + 1 : 0);
            if (n == 1) block->SetBlobSize(Count * 7);
            blob->ReleaseBuffer(block);
        }
        // The blocks go out first, then the header with the final block count. Closing leaves the
        // bytes to be inspected, patched or opened again by a new object.
        blob->FlushDirty(false);
        blob->WriteHeader(false);
        blob->Close();
    }
    // Block n, pinned (release it with blob->ReleaseBuffer).
    TBlock* Block(std::int32_t n) {
        // EXPECT is used because ASSERT can't stand in a function that returns a value. The cast
        // relies on the BLOB file creating its buffers as TBlock.
        TBuffer* b = nullptr;
        EXPECT_TRUE(blob->GetBuffer(nullptr, 0, n, false, 0, b));
        return static_cast<TBlock*>(b);
    }
    void OpenBlobFile() {
        // A new object has no cached blocks, so what a test sees afterwards was read from the
        // file.
        blob = NewBlobFile();
        blob->Open();
    }

    std::unique_ptr<TBlobFile> blob;
};

INSTANTIATE_TEST_SUITE_P(Kinds, BlobFileTest, ::testing::Bool(), enginetest::FileKindName);

// Block n starts at 512 + (n - 1) * 512, so block 3 starts at 1536. Inside a block the fields are
// prior at 0, next at 4, held length at 8, BLOB number at 10, BLOB size at 14 and data from 18.
TEST_P(BlobFileTest, HeaderAndBlocksLieAtTheirOffsets) {
    CreateBlobFile(3);
    const Bytes f = FileBytes("items.blb");
    ASSERT_EQ(f.size(), 512u + 3 * 512);
    EXPECT_EQ(f[8], 6);
    EXPECT_EQ(0, std::memcmp(&f[9], engine.SignatureDigest.data(), 16));
    EXPECT_EQ(GetLE32(&f[25]), 0u);
    // The header stores the number of the next new block, one more than the three that exist.
    EXPECT_EQ(GetLE32(&f[29]), 4u);
    EXPECT_EQ(f[33], 1);
    for (std::size_t i = 34; i < 512; ++i) ASSERT_EQ(f[i], 0) << "reserved " << i;

    const std::uint8_t* third = &f[1536];
    EXPECT_EQ(GetLE32(third), 2u) << "prior";
    EXPECT_EQ(GetLE32(third + 4), 0u) << "last of its BLOB";
    EXPECT_EQ(GetLE16(third + 8), 7);
    EXPECT_EQ(GetLE32(third + 10), 40u);
    EXPECT_EQ(GetLE32(third + 14), 0u) << "the size is kept in the first block";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(third + 18), 7), "block 3");
    EXPECT_EQ(GetLE32(&f[512 + 14]), 21u);

    OpenBlobFile();
    // 494 is the 512-byte block less its 18 bytes of fields.
    EXPECT_EQ(blob->GetBufferSize(), 494);
    TBlock* block = Block(2);
    EXPECT_EQ(block->GetNextBlock(), 3);
    EXPECT_EQ(block->GetPriorBlock(), 1);
    EXPECT_EQ(block->GetDataLength(), 7);
    Bytes text(7);
    EXPECT_EQ(block->ReadData(0, 7, text.data()), 7);
    EXPECT_EQ(text, Text("block 2"));
    blob->ReleaseBuffer(block);
}

// Writing checks offset plus count against the capacity: 400 + 95 = 495 is refused. Reading checks
// the count alone and then clips to the held length, so 400 bytes asked at 140 of 150 give 10,
// though 140 + 400 exceeds 494.
TEST_P(BlobFileTest, BlockDataIsBoundedByTheBlock) {
    CreateBlobFile(1);
    OpenBlobFile();
    TBlock* block = Block(1);
    EXPECT_EQ(block->GetCapacity(), 494);
    const Bytes bytes(495, 'x');
    EXPECT_EQ(CodeOf([&] { block->WriteData(0, 495, bytes.data()); }), VOVIDA_INVALIDBLOBLEN);
    EXPECT_EQ(CodeOf([&] { block->WriteData(400, 95, bytes.data()); }), VOVIDA_INVALIDBLOBLEN)
        << "offset and count together";
    EXPECT_EQ(block->WriteData(0, 100, bytes.data()), 100);
    EXPECT_EQ(block->WriteData(100, 50, bytes.data()), 50);
    EXPECT_EQ(block->GetDataLength(), 150);
    Bytes out(494);
    EXPECT_EQ(block->ReadData(0, 400, out.data()), 150);
    EXPECT_EQ(block->ReadData(140, 400, out.data()), 10);
    EXPECT_EQ(CodeOf([&] { block->ReadData(0, 495, out.data()); }), VOVIDA_INVALIDBLOBLEN);
    // The block held 150 bytes, so writing at 200 leaves bytes 150 to 199 as a gap, and the length
    // becomes 200 + 10.
    EXPECT_EQ(block->WriteData(200, 10, bytes.data()), 10);
    EXPECT_EQ(block->GetDataLength(), 210);
    EXPECT_EQ(block->ReadData(0, 210, out.data()), 210);
    EXPECT_EQ(out[170], 0) << "a gap is zero";
    EXPECT_TRUE(block->IsDirty());
    blob->ReleaseBuffer(block);

    // New blocks come from the free chain, else from the end of the file.
    EXPECT_EQ(blob->GetNextFreeBlock(), 2) << "the next new block while the chain is empty";
    blob->SetFirstFreeBlock(1);
    EXPECT_EQ(blob->GetNextFreeBlock(), 1);
    EXPECT_TRUE(blob->IsValidBlock(1));
    EXPECT_FALSE(blob->IsValidBlock(2));
}

TEST_P(BlobFileTest, SettersMarkABlockDirtyOnlyWhenTheValueChanges) {
    CreateBlobFile(1);
    OpenBlobFile();
    TBlock* block = Block(1);
    block->SetBlobNumber(40);
    block->SetNextBlock(0);
    EXPECT_FALSE(block->IsDirty());
    // The block was created with a size of 7, so 8 is a real change, while 40 and 0 above repeat
    // the stored values.
    block->SetBlobSize(8);
    EXPECT_TRUE(block->IsDirty());
    blob->ReleaseBuffer(block);
}

TEST_P(BlobFileTest, AnEmptyFileTakesOnlyAnEmptyFreeChain) {
    CreateBlobFile(0);
    EXPECT_EQ(FileBytes("items.blb").size(), 512u);
    OpenBlobFile();
    EXPECT_EQ(blob->GetNextNewBlock(), 1);
    EXPECT_EQ(CodeOf([&] { blob->VerifyHeader(); }), 0);
    blob->Close();
    // With no blocks the next new block is 1, so a free chain starting at block 1 points past the
    // end.
    PatchFile("items.blb", 25, LE32(1));
    OpenBlobFile();
    EXPECT_EQ(CodeOf([&] { blob->VerifyHeader(); }), VOVIDA_HEADERCORRUPT);
}

TEST_P(BlobFileTest, RepairCutsAPartialBlockAndMendsTheHeader) {
    CreateBlobFile(2);
    // Half a block is added after the two whole ones, the next new block is set to 9 where 3 is
    // right, and the free chain starts at block 5, which doesn't exist.
    PatchFile("items.blb", 512 + 2 * 512, Bytes(256, 1));
    PatchFile("items.blb", 29, LE32(9));
    PatchFile("items.blb", 25, LE32(5));
    OpenBlobFile();
    EXPECT_EQ(CodeOf([&] { blob->VerifyHeader(); }), 0) << "block 5 lies below the header's count";
    // Passing true reports without mending; the return value is false whenever something was
    // found, also when it was fixed.
    EXPECT_FALSE(blob->RepairHeader(&cursor, true));
    EXPECT_EQ(cursor.Lines, (std::vector<std::string>{
                                "BLOB blocks not aligned on even block size boundaries",
                                "Physical BLOB block count not correct",
                                "Invalid free BLOB block pointer in header"}));
    EXPECT_FALSE(blob->HeaderChanged);
    cursor.Lines.clear();
    EXPECT_FALSE(blob->RepairHeader(&cursor, false));
    EXPECT_EQ(cursor.Lines,
              (std::vector<std::string>{
                  "BLOB blocks not aligned on even block size boundaries, error fixed",
                  "Physical BLOB block count not correct, error fixed",
                  "Invalid free BLOB block pointer in header, error fixed"}));
    EXPECT_EQ(blob->GetNextNewBlock(), 3);
    EXPECT_EQ(blob->GetFirstFreeBlock(), 0);
    // The mended header is in memory until written here; the last check opens the file anew to
    // prove that both the cut and the header reached it.
    blob->WriteHeader(false);
    blob->Close();
    EXPECT_EQ(FileBytes("items.blb").size(), 512u + 2 * 512);
    OpenBlobFile();
    cursor.Lines.clear();
    EXPECT_TRUE(blob->RepairHeader(&cursor, true));
    EXPECT_TRUE(cursor.Lines.empty());
}

TEST_P(BlobFileTest, DamagedBlocksAndBlockSizesAreRefused) {
    CreateBlobFile(1);
    PatchFile("items.blb", 512 + 8, {0xF0, 0x01});  // 496 bytes held, 494 fit
    OpenBlobFile();
    TBuffer* b = nullptr;
    EXPECT_EQ(CodeOf([&] { blob->GetBuffer(nullptr, 0, 1, false, 0, b); }), VOVIDA_MEMOCORRUPT);
    // A block that fails its check must not stay cached, or the next request would hand it out
    // unchecked.
    EXPECT_EQ(blob->FindCachedBuffer(1), nullptr);
    blob->Close();

    data->SetBlobBlockSize(500);
    EXPECT_EQ(CodeOf([&] { OpenBlobFile(); }), VOVIDA_HEADERCORRUPT) << "not a multiple of 8";
    EXPECT_EQ(CodeOf([&] { NewBlobFile()->CreateFile(); }), VOVIDA_BLOBLIMIT);
    EXPECT_TRUE(IsValidBlobBlockSize(64));
    EXPECT_TRUE(IsValidBlobBlockSize(65536));
    // 56 is a multiple of 8, so it is refused for being too small; 64 is accepted.
    EXPECT_FALSE(IsValidBlobBlockSize(56));
}

TEST_P(BlobFileTest, TruncateEmptiesTheFile) {
    CreateBlobFile(3);
    OpenBlobFile();
    // A free chain is set beforehand to show that truncating clears it along with the block count.
    blob->SetFirstFreeBlock(2);
    blob->Truncate();
    blob->WriteHeader(false);
    blob->Close();
    const Bytes f = FileBytes("items.blb");
    EXPECT_EQ(f.size(), 512u);
    EXPECT_EQ(GetLE32(&f[25]), 0u);
    EXPECT_EQ(GetLE32(&f[29]), 1u);
    EXPECT_EQ(GetLE32(&f[0]), 1u);
}

// The tests of the plain fixture aren't run for this class; several of them patch or compare
// unenciphered bytes.
class EncryptedBlobFileTest : public BlobFileTest {
  protected:
    bool Encrypted() const override { return true; }
};

INSTANTIATE_TEST_SUITE_P(Kinds, EncryptedBlobFileTest, ::testing::Bool(), enginetest::FileKindName);

TEST_P(EncryptedBlobFileTest, HeaderAndBlocksAreEnciphered) {
    CreateBlobFile(2);
    const Bytes f = FileBytes("items.blb");
    Bytes header(f.begin(), f.begin() + 512);
    // DecryptBuffer works in place, so a copy is kept to prove that the header on file really
    // differed from its plain form.
    const Bytes enciphered = header;
    table.DecryptBuffer(header.data(), 512);
    EXPECT_NE(header, enciphered);
    EXPECT_EQ(header[8], 6);
    EXPECT_EQ(GetLE32(&header[29]), 3u);
    // Block 2 is deciphered from its own first byte without block 1, so each block is enciphered
    // as a unit.
    Bytes second(f.begin() + 1024, f.end());
    table.DecryptBuffer(second.data(), 512);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&second[18]), 7), "block 2");

    OpenBlobFile();
    TBlock* block = Block(2);
    Bytes text(7);
    block->ReadData(0, 7, text.data());
    EXPECT_EQ(text, Text("block 2"));
    blob->ReleaseBuffer(block);
}

TEST(BlobBuffer, CompressedMemoReadsBackAsWritten) {
    TDataEngine engine;
    TFieldDefinition memo = MakeField("Notes", kTypeBlob, 0, kSubtypeMemo);
    memo.CompressionLevel = 6;
    TBlobBuffer buffer(engine, nullptr);
    // The buffer keeps a pointer to the field, so a level changed in memo further down applies to
    // the next Compress call.
    buffer.Field = &memo;
    const std::string text(2000, 'a');
    buffer.SetSize(text.size());
    EXPECT_TRUE(buffer.Modified);
    std::memcpy(buffer.Contents.data(), text.data(), text.size());
    // The copy is taken before compressing and keeps its 2000 bytes through both conversions.
    buffer.SaveOriginalContents();
    buffer.Compress();
    EXPECT_LT(buffer.GetSize(), text.size()) << "the file holds the compressed bytes";
    buffer.Decompress();
    EXPECT_EQ(std::string(buffer.Contents.begin(), buffer.Contents.end()), text);
    EXPECT_EQ(buffer.SavedContents.size(), text.size());

    memo.CompressionLevel = 0;
    buffer.Compress();
    EXPECT_EQ(buffer.GetSize(), text.size()) << "no level, no compression";
    buffer.SetSize(0);
    memo.CompressionLevel = 6;
    buffer.Compress();
    EXPECT_EQ(buffer.GetSize(), 0u) << "empty contents stay empty";

    // The count is already 0 and stays there instead of going negative.
    buffer.DecOpenCount();
    EXPECT_EQ(buffer.OpenCount, 0);
    buffer.IncOpenCount();
    EXPECT_EQ(buffer.OpenCount, 1);
    EXPECT_TRUE(TSafeObject::IsValid(&buffer));
}

}  // namespace
