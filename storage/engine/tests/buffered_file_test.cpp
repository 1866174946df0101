/*
 * Tests the cache that sits between a table and its file: which buffer is recycled, when changed
 * elements are written, how far reads run ahead and when another session's change empties the
 * cache. A small file class with 16-byte elements supplies the sizes, counts its writes and can
 * make them fail, so a test can tell how many writes an operation took. Elements get recognizable
 * images, are changed through the cache, and are then read either through it or past it. Buffers
 * are pinned by GetBuffer and must be released before they can be recycled or written by a full
 * flush. A transaction flag on the table holds writes back until it is cleared.
 */
#include "storage/engine/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/engine_signature.h"
#include "storage/lib/little_endian.h"
#include "tests/support/temp_dir.h"

using namespace vovida;
using enginetest::CodeOf;
using enginetest::TTestTable;
using testsupport::TempDir;

namespace {

// Element e starts at 512 + (e - 1) * 16, so element 3 is at 544.
constexpr std::int32_t kElementSize = 16;

// A small table file: the common header with the element count at offset 25, then
// 16-byte elements from offset 512. Writes can be counted and made to fail.
class TTestFile : public TBufferedFile {
  public:
    TTestFile(TDataEngine& Engine, TTestTable* Table) : TBufferedFile(Engine, Table) {}

    // The steps depend on each other: the base call opens the file, the header is read from it,
    // and the version and signature are checked on the bytes just read. A refused file throws
    // before the cache is set up.
    void Open() override {
        TBufferedFile::Open();
        ReadHeader();
        CheckVersionAndSignature();
        ResetCache();
    }
    void CreateFile() override {
        TBufferedFile::CreateFile();
        // The header is filled in memory before it is written. Passing true also advances the
        // change counter, which is how other sessions notice a change.
        InitializeHeader();
        WriteHeader(true);
    }
    std::unique_ptr<TBuffer> CreateBufferObject() override {
        return std::make_unique<TBuffer>(*this);
    }
    [[noreturn]] void RaiseBuffersCorrupt() override { RaiseFileError(VOVIDA_FILECORRUPT); }
    // GetBuffer gets here when it appends. The count has no field of its own but lives in the
    // header bytes, so raising it marks the header as differing from the file until WriteHeader.
    void IncElementCount() override {
        PutLE32(Header.data() + 25, GetLE32(Header.data() + 25) + 1);
        HeaderChanged = true;
    }
    // The byte budget is divided by an element's 16 bytes plus the fixed object size, then limited
    // by the buffer count. Raising the budget alone therefore can't take the cache above that
    // count.
    std::int32_t GetMaxBuffers() override {
        return MaxBuffersFor(Engine.MaxTableDataBufferSize, Engine.MaxTableDataBufferCount,
                             kElementSize, kRecordObjectSize);
    }
    // Half the cache, so one read-ahead can't replace everything held. The lower bound matters for
    // a cache of one buffer, where 1 / 2 would give 0.
    std::int32_t GetReadAheadLimit() override { return std::max(GetMaxBuffers() / 2, 1); }
    std::int32_t GetElementSize() override { return kElementSize; }
    std::int32_t GetBufferSize() override { return kElementSize; }
    std::int64_t GetFirstElementOffset() override { return kTableHeaderSize; }
    std::int32_t GetElementCount() override {
        return static_cast<std::int32_t>(GetLE32(Header.data() + 25));
    }
    std::int32_t GetQuickCheckDepth() override { return 4; }
    // When no buffer can be recycled the capacity grows by this much: a cache of 2 becomes 66.
    std::int32_t GetGrowthStep() override { return 64; }
    // The cursor is used without a null check, so read-ahead is requested in these tests only
    // together with a cursor.
    std::int32_t GetReadAheadCount(TBufferedFileCursor* Cursor, int Direction) override {
        return std::min(Cursor->GetRecordReadAheadCount(ReadLimit, Direction), ReadLimit);
    }
    void VerifyHeader() override { CheckVersionAndSignature(); }
    bool RepairHeader(TBufferedFileCursor*, bool) override { return true; }
    std::int32_t GetReadLimit() const { return ReadLimit; }

    void Write(const void* Buffer, std::int32_t Count) override {
        // The check comes before the count, so FailAtWrite = n lets n writes through and fails the
        // next, and a failed write isn't counted. Calls made as TEngineFile::Write skip this
        // override and are neither counted nor failed.
        if (FailWrites || Writes == FailAtWrite) RaiseFileError(VOVIDA_WRITEERR);
        ++Writes;
        TBufferedFile::Write(Buffer, Count);
    }

    bool FailWrites = false;  // every write fails
    int FailAtWrite = -1;     // the write that fails when Writes reaches it
    int Writes = 0;           // writes that went through
};

// A cursor whose read lock refreshes the file as the open table would.
struct TTestCursor : TBufferedFileCursor {
    explicit TTestCursor(TBufferedFile* File) : File(File) {}
    // RefreshHeader answers true when the header on file differs from the one held. The cached
    // buffers may then be stale, so they are dropped and true tells GetBuffer to give up; its
    // caller has to ask again.
    bool ReadLockTable() override {
        ++ReadLocks;
        if (File && File->RefreshHeader()) {
            File->DropAll();
            return true;
        }
        return false;
    }
    std::int32_t GetRecordReadAheadCount(std::int32_t Limit, int) override {
        // Limit is what the cache allows, so a large ReadAhead set by a test is cut down to it.
        return std::min(ReadAhead, Limit);
    }
    std::int32_t GetBlobReadAheadCount(std::int32_t Limit) override { return Limit; }
    void DoLogMessage(const std::string&) override {}

    TBufferedFile* File;
    std::int32_t ReadAhead = 1;
    int ReadLocks = 0;
};

// An element's image: its number in every byte, plus a tag.
std::vector<std::uint8_t> Pattern(std::int32_t Element, char Tag = 'a') {
    // Only the low eight bits of the number are kept, so elements 1 and 257 have the same image.
    // The tag in byte 0 tells a changed element from one written by Fill.
    std::vector<std::uint8_t> bytes(kElementSize, static_cast<std::uint8_t>(Element));
    bytes[0] = static_cast<std::uint8_t>(Tag);
    return bytes;
}

// Gives each test an open, empty file with room for two buffers, on disk or in memory by the
// parameter. The small cache makes recycling happen after a few reads; tests that need more room
// raise it themselves.
class BufferedFileTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        engine.StartEngine("vovida.lck");
        // No file exists yet, so this only sets the budget, which the file picks up when it opens.
        SetCapacity(2);
        file = NewFile(table);
        file->CreateFile();  // held exclusively until closed
        file->Close();
        file->Open();
    }
    std::unique_ptr<TTestFile> NewFile(TTestTable& owner) {
        // Called again with another table, this gives a second object on the same file, which acts
        // as another session. The owner is kept by address and has to outlive the file.
        auto f = std::make_unique<TTestFile>(engine, &owner);
        f->Name = GetParam() ? "Memory/items.dat" : dir.file("items.dat");
        f->InMemory = GetParam();
        return f;
    }
    // Makes the cache hold Count buffers.
    void SetCapacity(std::int32_t Count) {
        // The budget is exactly Count buffers' worth, so dividing it gives Count back, as long as
        // the engine's buffer count allows that many. An open file recomputes its capacity in
        // ResetCache.
        engine.MaxTableDataBufferSize = Count * (kElementSize + kRecordObjectSize);
        if (file) file->ResetCache();
    }
    // Appends Count elements with their patterns and writes them out.
    void Fill(std::int32_t Count) {
        // Expects an empty file, where each request is one past the count and appends. With a
        // small cache, dirty buffers are already written and recycled during the loop.
        for (std::int32_t e = 1; e <= Count; ++e) {
            TBuffer* b;
            ASSERT_TRUE(file->GetBuffer(nullptr, 0, e, false, 0, b));
            b->SetImage(Pattern(e).data());
            file->ReleaseBuffer(b);
        }
        // Flushing must come before DropAll, which would otherwise discard the changes. The header
        // carries the new count, the dropped cache makes later reads go to the file, and Writes
        // restarts at 0 so that a test counts its own writes.
        file->FlushDirty(false);
        file->WriteHeader(false);
        file->DropAll();
        file->Writes = 0;
    }
    // The element's image as read through the cache.
    std::vector<std::uint8_t> Get(std::int32_t Element, TTestCursor* Cursor = nullptr) {
        TBuffer* b;
        EXPECT_TRUE(file->GetBuffer(Cursor, 0, Element, false, 0, b));
        // The image is copied while the buffer is pinned; once released, it may be recycled for
        // another element.
        std::vector<std::uint8_t> image(b->GetImageBytes(), b->GetImageBytes() + kElementSize);
        file->ReleaseBuffer(b);
        return image;
    }
    // Changes a cached element and leaves it dirty.
    void Change(std::int32_t Element, char Tag) {
        // SetImage is what marks the buffer dirty. An element one past the end is appended here,
        // which the long-run test uses to build its file.
        TBuffer* b;
        ASSERT_TRUE(file->GetBuffer(nullptr, 0, Element, false, 0, b));
        b->SetImage(Pattern(Element, Tag).data());
        file->ReleaseBuffer(b);
    }
    // The element's bytes on file, read past the cache.
    std::vector<std::uint8_t> OnFile(std::int32_t Element) {
        std::vector<std::uint8_t> bytes(kElementSize);
        // The lock spans the seek and the read, so the position set is the one read from. The
        // qualified Read goes to the file itself and shows what was really written, whatever the
        // cache holds.
        TFileAccessGuard<TEngineFile> lock(*file);
        file->Seek(0, kTableHeaderSize + std::int64_t{Element - 1} * kElementSize);
        file->TEngineFile::Read(bytes.data(), kElementSize, false);
        return bytes;
    }

    TempDir dir;
    TDataEngine engine;
    TTestTable table;
    // Declared last, so it is destroyed first, while the table, engine and directory it uses still
    // exist.
    std::unique_ptr<TTestFile> file;
};

// The object size counts for each buffer: 32768 bytes would hold 327 elements of 100 bytes, but
// 240 is the answer. In the fourth case the limit of 100 buffers decides, and in the last the
// budget is smaller than one element, yet one buffer remains.
TEST(BufferedFileLimits, CacheCapacityUsesTheFixedObjectSizes) {
    EXPECT_EQ(TBufferedFile::MaxBuffersFor(32768, 8192, 100, kRecordObjectSize), 240);
    EXPECT_EQ(TBufferedFile::MaxBuffersFor(65536, 8192, 4096 - 13, kPageObjectSize), 15);
    EXPECT_EQ(TBufferedFile::MaxBuffersFor(32768, 8192, 512 - 18, kBlockObjectSize), 59);
    EXPECT_EQ(TBufferedFile::MaxBuffersFor(32768, 100, 8, kRecordObjectSize), 100) << "at most";
    EXPECT_EQ(TBufferedFile::MaxBuffersFor(100, 8192, 65000, kRecordObjectSize), 1) << "at least";
}

// The table of cached buffers finds every buffer it holds, through insertions and
// removals that wrap around its slots and move entries back.
TEST(ElementTable, RandomizedAgainstAMap) {
    // The file is never opened; it serves to make buffer objects. The map holds the expected
    // contents, and the fixed seed makes a failing step repeatable.
    TDataEngine engine;
    TTestTable table;
    TTestFile file(engine, &table);
    TElementTable buffers;
    std::map<std::int32_t, TBuffer*> model;
    std::mt19937 random(11);
    for (int step = 0; step < 40000; ++step) {
        // Dense numbers (runs of elements) and sparse ones (collisions).
        const std::int32_t element = step % 3 == 0
                                         ? static_cast<std::int32_t>(random() % 200000) + 1
                                         : static_cast<std::int32_t>(random() % 600) + 1;
        // Two steps in three insert and the rest remove, so both duplicate inserts and removals of
        // absent numbers come up.
        if (random() % 3 != 0) {
            auto buffer = file.CreateBufferObject();
            buffer->ElementNumber = element;
            // The plain pointer is taken first because a successful Insert moves the buffer out of
            // the unique_ptr.
            TBuffer* raw = buffer.get();
            const bool inserted = buffers.Insert(buffer);
            ASSERT_EQ(inserted, model.count(element) == 0) << element;
            if (inserted) {
                model[element] = raw;
            } else {
                ASSERT_EQ(buffer.get(), raw) << "a refused buffer stays with its owner";
            }
        } else {
            // Removing hands ownership back, and a number that isn't held gives null.
            std::unique_ptr<TBuffer> removed = buffers.Remove(element);
            const auto at = model.find(element);
            ASSERT_EQ(removed.get(), at == model.end() ? nullptr : at->second) << element;
            if (at != model.end()) model.erase(at);
        }
        ASSERT_EQ(buffers.Size(), model.size());
        // Checking the whole model at each of the 40,000 steps would be slow, so it is done every
        // 1000 steps and once more at the end.
        if (step % 1000 == 0) {
            for (const auto& [e, b] : model) ASSERT_EQ(buffers.Find(e), b) << e;
        }
    }
    for (const auto& [e, b] : model) ASSERT_EQ(buffers.Find(e), b) << e;
    ASSERT_EQ(buffers.Find(1000000), nullptr);
    std::size_t drained = 0;
    // Drain passes each owner to the callback and leaves the table empty, even though this
    // callback takes nothing.
    buffers.Drain([&](std::unique_ptr<TBuffer>&) { ++drained; });
    EXPECT_EQ(drained, model.size());
    EXPECT_EQ(buffers.Size(), 0u);
}

// Asking for the element one past the count appends it: the buffer is pinned once, zeroed, and the
// header's count goes up. With one element present, 2 would append, 3 fails as a read past the
// end, and 0 or below is refused with a different code.
TEST_P(BufferedFileTest, AppendingMakesAZeroedBufferWithoutReading) {
    EXPECT_EQ(file->GetElementCount(), 0);
    TBuffer* b;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, b));
    EXPECT_EQ(b->ElementNumber, 1);
    EXPECT_EQ(b->GetPinCount(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(b->GetImageBytes(), b->GetImageBytes() + kElementSize),
              std::vector<std::uint8_t>(kElementSize, 0));
    EXPECT_EQ(file->GetElementCount(), 1);
    EXPECT_TRUE(file->HeaderChanged);
    file->ReleaseBuffer(b);
    EXPECT_EQ(CodeOf([&] { file->GetBuffer(nullptr, 0, 3, false, 0, b); }), 9217)
        << "count + 2 reads past the end";
    EXPECT_EQ(CodeOf([&] { file->GetBuffer(nullptr, 0, 0, false, 0, b); }), 8962);
    EXPECT_EQ(CodeOf([&] { file->GetBuffer(nullptr, 0, -4, false, 0, b); }), 8962);
}

// The order lists the most recent first. Reading 1, 2 and 1 again leaves 2 the least recent, so
// reading 3 into a full cache of two replaces 2 and keeps 1.
TEST_P(BufferedFileTest, LeastRecentCleanBufferIsRecycled) {
    Fill(4);
    Get(1);
    Get(2);
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{2, 1}));
    Get(1);  // a hit moves 1 to the front
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Get(3), Pattern(3));
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{3, 1}));
    EXPECT_EQ(file->GetCapacity(), 2);
    EXPECT_EQ(file->Writes, 0) << "a clean victim needs no write";
}

TEST_P(BufferedFileTest, PinnedBuffersAreNeverEvicted) {
    Fill(3);
    // Both buffers of the cache are pinned, so reading element 3 finds nothing to recycle. The
    // pointers must still be the cached buffers afterwards, since a caller goes on using them.
    TBuffer* one;
    TBuffer* two;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, one));
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 2, false, 0, two));
    EXPECT_EQ(Get(3), Pattern(3));
    EXPECT_EQ(file->GetCapacity(), 2 + 64) << "no victim: the cache grows";
    EXPECT_EQ(file->FindCachedBuffer(1), one);
    EXPECT_EQ(file->FindCachedBuffer(2), two);
    EXPECT_EQ(one->GetImageBytes()[0], 'a');
    file->ReleaseBuffer(one);
    file->ReleaseBuffer(two);
}

// The victim is the least recent buffer that is clean and unpinned at the time of
// the search, whatever order the buffers turned dirty, clean, pinned or unpinned in.
TEST_P(BufferedFileTest, VictimFollowsPinsAndDirtyFlags) {
    Fill(6);
    SetCapacity(3);
    // Inside a transaction dirty buffers can't be written to free them, so only clean, unpinned
    // ones qualify as victims here.
    table.Transaction = true;
    TBuffer* one;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, one));
    Get(2);
    Get(3);
    Change(2, 'b');
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{2, 3, 1}));
    Get(4);
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{4, 2, 1}))
        << "3 is the only clean unpinned buffer";
    // Releasing doesn't make a buffer recent: 1 keeps its place at the end of the order and is
    // taken next, ahead of the clean 4.
    file->ReleaseBuffer(one);
    Get(5);
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{5, 4, 2}))
        << "1, released, is the least recent of the clean unpinned buffers";
    Change(5, 'e');
    Change(4, 'd');
    Get(6);
    EXPECT_EQ(file->GetCapacity(), 3 + 64) << "every buffer dirty: the cache grows";
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{6, 4, 5, 2}));

    table.Transaction = false;
    EXPECT_TRUE(file->FlushDirty(false));
    EXPECT_EQ(file->Writes, 1) << "the runs 2 and 4-5 in one write, 3 between them as the file holds it";
    EXPECT_EQ(OnFile(3), Pattern(3));
    // Four buffers are held against a capacity of three, so one goes. Element 2 is the least
    // recent and, now that it is written, may be dropped.
    file->TrimCache();
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{6, 4, 5}))
        << "written buffers are victims again, the least recent first";
    // Changing 5 and pinning 6 gives the order 6, 5, 4. With 5 dirty and 6 pinned, 4 is the one
    // left to recycle, and as it is clean no write is needed.
    Change(5, 'f');
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 6, false, 0, one));
    Get(1);
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{1, 6, 5}))
        << "4 is the least recent clean unpinned buffer";
    EXPECT_EQ(file->Writes, 1);
    file->ReleaseBuffer(one);
    EXPECT_EQ(OnFile(4), Pattern(4, 'd'));
}

// Every recycling takes the least recent clean unpinned buffer, through random
// reads, long-held pins, changes inside and outside a transaction, flushes, trims
// and scans that pin cached buffers without making them recent.
TEST_P(BufferedFileTest, RecyclingTakesTheLeastRecentEvictableBuffer) {
    constexpr std::int32_t kElements = 40;
    Fill(kElements);
    SetCapacity(12);
    std::mt19937 random(7);
    std::vector<TBuffer*> held;
    // Works out the victim independently by walking from the least recent end to the first buffer
    // that is clean and unpinned. Zero means none, which can't be confused with an element since
    // they start at 1.
    auto expectedVictim = [&]() -> std::int32_t {
        const std::vector<std::int32_t> order = file->GetRecencyOrder();
        for (auto at = order.rbegin(); at != order.rend(); ++at) {
            const TBuffer* b = file->FindCachedBuffer(*at);
            if (!b->IsDirty() && b->GetPinCount() == 0) return *at;
        }
        return 0;
    };
    TBuffer scratch(*file);
    for (int step = 0; step < 3000; ++step) {
        const std::int32_t element = static_cast<std::int32_t>(random() % kElements) + 1;
        switch (random() % 8) {
            case 0:
                // At most four of the twelve buffers are held at once, so pins alone never fill
                // the cache.
                if (held.size() < 4) {
                    TBuffer* b;
                    ASSERT_TRUE(file->GetBuffer(nullptr, 0, element, false, 0, b));
                    held.push_back(b);
                }
                break;
            case 1:
                if (!held.empty()) {
                    const std::size_t k = random() % held.size();
                    file->ReleaseBuffer(held[k]);
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
                }
                break;
            case 2: Change(element, static_cast<char>('a' + random() % 20)); break;
            case 3:
                if (!table.Transaction) {
                    // Held buffers may be dirty, and a full flush would raise an error on them;
                    // true passes them by.
                    file->FlushDirty(true);
                    // A trim after a transaction takes out the least recent
                    // evictable buffers, and nothing else.
                    const std::vector<std::int32_t> before = file->GetRecencyOrder();
                    std::vector<std::int32_t> evictable;
                    for (auto at = before.rbegin(); at != before.rend(); ++at) {
                        const TBuffer* b = file->FindCachedBuffer(*at);
                        if (!b->IsDirty() && b->GetPinCount() == 0) evictable.push_back(*at);
                    }
                    // Only what exceeds twelve is trimmed, and less if too few buffers are
                    // evictable. With 15 cached and two evictable, two go and 13 stay.
                    const std::size_t excess = before.size() > 12 ? before.size() - 12 : 0;
                    const std::size_t trimmed = std::min(excess, evictable.size());
                    file->TrimCache();
                    for (std::size_t k = 0; k < trimmed; ++k)
                        ASSERT_EQ(file->FindCachedBuffer(evictable[k]), nullptr) << "step " << step;
                    ASSERT_EQ(file->GetRecencyOrder().size(), before.size() - trimmed) << "step " << step;
                }
                // The transaction may begin or end here without a flush, so dirty buffers carry
                // over into the steps that follow.
                table.Transaction = random() % 2 == 0;
                break;
            case 4:
                file->ScanElements(nullptr, element, 8, scratch, [](std::int32_t, const TBuffer&) {});
                break;
            default: {
                const bool cached = file->FindCachedBuffer(element) != nullptr;
                const bool full = static_cast<std::int64_t>(file->GetRecencyOrder().size()) >= file->GetCapacity();
                // The prediction has to precede Get, which changes the order. It is 0 for a hit,
                // for a cache with room, and for a full cache without a clean unpinned buffer;
                // those cases aren't checked further.
                const std::int32_t victim = cached || !full ? 0 : expectedVictim();
                const std::vector<std::int32_t> before = file->GetRecencyOrder();
                Get(element);
                if (victim == 0) break;
                ASSERT_EQ(file->FindCachedBuffer(victim), nullptr) << "step " << step;
                // Apart from the victim, each buffer cached before must still be there, so one
                // read recycles exactly one buffer.
                for (const std::int32_t e : before) {
                    if (e == victim) continue;
                    ASSERT_NE(file->FindCachedBuffer(e), nullptr) << "step " << step;
                }
            }
        }
    }
    // Pins are given back and the transaction ended before the full flush, which refuses dirty
    // pinned buffers.
    for (TBuffer* b : held) file->ReleaseBuffer(b);
    table.Transaction = false;
    file->FlushDirty(false);
}

// Reading 3 finds both buffers dirty, so they are written together, and then the least recent, 1,
// is recycled. Buffer 2 stays cached but clean, ready to be replaced later without a write.
TEST_P(BufferedFileTest, DirtyBuffersAreWrittenInOneRunBeforeReuse) {
    Fill(3);
    Change(1, 'x');
    Change(2, 'y');
    EXPECT_EQ(Get(3), Pattern(3));
    EXPECT_EQ(file->Writes, 1) << "two consecutive dirty buffers, one write";
    EXPECT_EQ(OnFile(1), Pattern(1, 'x'));
    EXPECT_EQ(OnFile(2), Pattern(2, 'y'));
    EXPECT_EQ(file->GetRecencyOrder(), (std::vector<std::int32_t>{3, 2}));
    EXPECT_FALSE(file->FindCachedBuffer(2)->IsDirty());
}

// Runs of dirty elements that share a disk page, or lie on neighbouring ones, go in
// one write, the elements between them written as the file holds them (not as the
// cache does); runs farther apart are written apart, and the journal is told of
// each run alone. Elements between runs that the file does not hold yet (past its
// end) can't be written as it holds them: those runs go one by one.
TEST_P(BufferedFileTest, RunsCloseTogetherGoInOneWriteWithTheElementsBetweenAsOnFile) {
    // 16-byte elements from offset 512: element 225 starts the second 4,096-byte
    // page, element 737 the fourth.
    constexpr std::int32_t kCount = 800;
    // The buffer count is raised first because it limits the capacity whatever the budget. Eight
    // spare places keep all elements cached, including the three appended later, so nothing is
    // written by recycling.
    engine.MaxTableDataBufferCount = kCount + 8;
    SetCapacity(kCount + 8);
    Fill(kCount);
    // This puts a clean copy tagged 'a' in the cache, which differs from the file once the bytes
    // below are written.
    EXPECT_EQ(Get(2), Pattern(2));
    {
        // The file's element 2 changes behind the cache's clean copy.
        const std::vector<std::uint8_t> other = Pattern(2, 'q');
        TFileAccessGuard<TEngineFile> lock(*file);
        file->Seek(0, kTableHeaderSize + kElementSize);
        file->TEngineFile::Write(other.data(), kElementSize);
    }
    file->Writes = 0;
    // These form five runs: 1, 3-4, 200, 260 and 790. Element 200 at offset 3696 is on the first
    // page and 260 at 4656 on the second, so they join the same write; 790 at 13136 is on the
    // fourth page and is written apart.
    const std::vector<std::int32_t> changed = {1, 3, 4, 200, 260, 790};
    for (std::int32_t e : changed) Change(e, 'x');
    const std::vector<TBuffer*> dirty = file->CollectDirty(false);
    EXPECT_EQ(file->DirtyExtents(dirty).size(), 5u) << "the journal keeps the runs alone";
    file->WriteDirty(dirty);
    EXPECT_EQ(file->Writes, 2) << "1 to 260 in one write, 790 three pages on in another";
    for (std::int32_t e = 1; e <= kCount; ++e) {
        const bool isChanged = std::find(changed.begin(), changed.end(), e) != changed.end();
        // Element 2 must still hold 'q'. An 'a' would mean that the write filled the gap from the
        // cache and overwrote what the file held.
        ASSERT_EQ(OnFile(e), isChanged ? Pattern(e, 'x') : Pattern(e, e == 2 ? 'q' : 'a')) << e;
        if (isChanged) {
            ASSERT_FALSE(file->FindCachedBuffer(e)->IsDirty()) << e;
        }
    }

    // Appended elements 801 and 803 with 802 between them not yet on file.
    for (std::int32_t e = kCount + 1; e <= kCount + 3; ++e) {
        TBuffer* b;
        ASSERT_TRUE(file->GetBuffer(nullptr, 0, e, false, 0, b));
        // 802 is appended but gets no image, so it stays clean and separates the two dirty runs.
        if (e != kCount + 2) b->SetImage(Pattern(e, 'n').data());
        file->ReleaseBuffer(b);
    }
    file->Writes = 0;
    EXPECT_TRUE(file->FlushDirty(false));
    EXPECT_EQ(file->Writes, 2) << "the runs one by one";
    EXPECT_EQ(OnFile(kCount + 1), Pattern(kCount + 1, 'n'));
    // Writing 803 beyond the end leaves the place of 802 as a gap, which reads as zeros.
    EXPECT_EQ(OnFile(kCount + 2), std::vector<std::uint8_t>(kElementSize, 0));
    EXPECT_EQ(OnFile(kCount + 3), Pattern(kCount + 3, 'n'));
}

TEST_P(BufferedFileTest, AFailedWriteKeepsBuffersDirty) {
    Fill(3);
    Change(1, 'x');
    Change(2, 'y');
    file->FailWrites = true;
    TBuffer* b;
    // Making room for element 3 needs a write, and its failure reaches the caller. Neither dirty
    // buffer may be recycled or marked clean, since it holds the only copy of the change.
    EXPECT_EQ(CodeOf([&] { file->GetBuffer(nullptr, 0, 3, false, 0, b); }), 9218);
    ASSERT_NE(file->FindCachedBuffer(1), nullptr);
    EXPECT_TRUE(file->FindCachedBuffer(1)->IsDirty());
    EXPECT_TRUE(file->FindCachedBuffer(2)->IsDirty());
    EXPECT_EQ(CodeOf([&] { file->FlushDirty(false); }), 9218);
    EXPECT_TRUE(file->FindCachedBuffer(1)->IsDirty());
    EXPECT_EQ(OnFile(1), Pattern(1)) << "nothing reached the file";

    file->FailWrites = false;
    // Once writes work again, the same flush succeeds, as the failure left both buffers as they
    // were.
    EXPECT_TRUE(file->FlushDirty(false));
    EXPECT_FALSE(file->FindCachedBuffer(1)->IsDirty());
    EXPECT_EQ(OnFile(1), Pattern(1, 'x'));
    EXPECT_EQ(OnFile(2), Pattern(2, 'y'));
    EXPECT_FALSE(file->FlushDirty(false)) << "nothing left to write";
}

TEST_P(BufferedFileTest, ALongRunIsWrittenInPiecesAndEachTurnsCleanWhenWritten) {
    // Pins that a run longer than one write is written whole, in element order, and
    // that a failed piece leaves what it and the pieces after it hold dirty.
    constexpr std::int32_t kCount = 40000;  // 640,000 bytes: more than two pieces
    engine.MaxTableDataBufferCount = kCount + 8;
    // The cache must hold the whole run, or dirty buffers would be written early to make room and
    // the run would no longer be complete.
    SetCapacity(kCount + 8);
    for (std::int32_t e = 1; e <= kCount; ++e) Change(e, 'n');
    const std::vector<TBuffer*> dirty = file->CollectDirty(false);
    ASSERT_EQ(dirty.size(), static_cast<std::size_t>(kCount));
    const std::vector<TFileExtent> extents = file->DirtyExtents(dirty);
    ASSERT_EQ(extents.size(), 1u) << "the journal is told of one run";
    EXPECT_EQ(extents[0].Length, std::int64_t{kCount} * kElementSize);

    const int before = file->Writes;
    // Creating the file may already have counted writes, so the failing one is set relative to the
    // current count: one more passes, the next fails.
    file->FailAtWrite = before + 1;  // the second piece fails
    EXPECT_EQ(CodeOf([&] { file->FlushDirty(false); }), 9218);
    EXPECT_EQ(file->Writes, before + 1);
    EXPECT_FALSE(file->FindCachedBuffer(1)->IsDirty()) << "the first piece was written";
    EXPECT_EQ(OnFile(1), Pattern(1, 'n'));
    EXPECT_TRUE(file->FindCachedBuffer(kCount)->IsDirty());
    // Counts the clean elements from the start, which is the length of the first piece. What
    // follows must be dirty without exception, so pieces are written in element order and marked
    // clean one at a time.
    std::int32_t clean = 0;
    while (clean < kCount && !file->FindCachedBuffer(clean + 1)->IsDirty()) ++clean;
    ASSERT_GT(clean, 0);
    for (std::int32_t e = clean + 1; e <= kCount; ++e)
        ASSERT_TRUE(file->FindCachedBuffer(e)->IsDirty()) << e;

    file->FailAtWrite = -1;
    EXPECT_TRUE(file->FlushDirty(false));
    // One write passed earlier, so before + 3 means that at least two more were needed for the
    // rest.
    EXPECT_GE(file->Writes, before + 3) << "the rest in two pieces or more";
    // Checks both sides of the boundary between the written and the failed piece, where an element
    // could be skipped.
    for (std::int32_t e : {std::int32_t{1}, clean, clean + 1, kCount / 2, kCount})
        EXPECT_EQ(OnFile(e), Pattern(e, 'n')) << e;
    EXPECT_FALSE(file->FlushDirty(false)) << "nothing left to write";
}

TEST_P(BufferedFileTest, AFullFlushRefusesADirtyPinnedBuffer) {
    Fill(1);
    TBuffer* b;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, b));
    // A pinned buffer may still be changing under its user. A full flush therefore raises an error
    // instead of writing it, while the search for a victim skips it and reports that nothing was
    // written.
    b->SetDirty();
    EXPECT_EQ(CodeOf([&] { file->FlushDirty(false); }), 8962);
    EXPECT_FALSE(file->FlushDirty(true)) << "a victim search passes it by";
    file->ReleaseBuffer(b);
    EXPECT_TRUE(file->FlushDirty(false));
}

TEST_P(BufferedFileTest, NothingIsWrittenInsideATransaction) {
    Fill(4);
    // Three changes don't fit in two places and can't be written yet, so the cache grows to 66 and
    // the file keeps its old bytes.
    table.Transaction = true;
    Change(1, 'x');
    Change(2, 'y');
    Change(3, 'z');
    EXPECT_EQ(file->Writes, 0);
    EXPECT_EQ(file->GetCapacity(), 2 + 64);
    EXPECT_EQ(file->GetBufferCount(), 3);
    EXPECT_EQ(OnFile(3), Pattern(3));

    table.Transaction = false;  // commit
    // The flush has to come before the trim, because dirty buffers can't be dropped. After it one
    // of the three goes, and the capacity returns to 2.
    file->FlushDirty(false);
    file->TrimCache();
    EXPECT_EQ(file->GetBufferCount(), 2);
    EXPECT_EQ(file->GetCapacity(), 2);
    EXPECT_EQ(OnFile(3), Pattern(3, 'z'));
}

TEST_P(BufferedFileTest, ReadAheadForwardKeepsDirtyAndPinnedBuffers) {
    SetCapacity(64);
    Fill(20);
    Change(12, 'd');
    TBuffer* pinned;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 13, false, 0, pinned));
    // The byte is changed without marking the buffer dirty, so the pin alone protects it from
    // being overwritten by the read-ahead.
    pinned->GetImageBytes()[1] = 'p';  // a user at work on it
    TTestCursor cursor(file.get());
    cursor.ReadAhead = 5;
    TBuffer* b;
    // Five elements starting at 10 make 10 to 14, so 15 stays out. The requested element ends up
    // the most recent, ahead of those fetched along with it.
    ASSERT_TRUE(file->GetBuffer(&cursor, 0, 10, true, kReadDirectionForward, b));
    file->ReleaseBuffer(b);
    EXPECT_EQ(pinned->GetImageBytes()[1], 'p') << "a pinned buffer is not reloaded";
    file->ReleaseBuffer(pinned);
    const auto order = file->GetRecencyOrder();
    EXPECT_EQ(order.front(), 10);
    for (std::int32_t e = 11; e <= 14; ++e) EXPECT_NE(file->FindCachedBuffer(e), nullptr) << e;
    EXPECT_EQ(file->FindCachedBuffer(15), nullptr);
    EXPECT_EQ(Get(12), Pattern(12, 'd')) << "a dirty cached buffer keeps its contents";

    // Near the end the run stops at the last element.
    ASSERT_TRUE(file->GetBuffer(&cursor, 0, 19, true, kReadDirectionForward, b));
    file->ReleaseBuffer(b);
    EXPECT_NE(file->FindCachedBuffer(20), nullptr);
}

TEST_P(BufferedFileTest, ReadAheadBackward) {
    SetCapacity(64);
    Fill(20);
    TTestCursor cursor(file.get());
    cursor.ReadAhead = 5;
    TBuffer* b;
    ASSERT_TRUE(file->GetBuffer(&cursor, 0, 10, true, kReadDirectionBackward, b));
    file->ReleaseBuffer(b);
    EXPECT_EQ(file->GetRecencyOrder().front(), 10);
    // Reading backward takes the five elements ending at 10, that is 6 to 10. Their contents are
    // compared to show that each image landed in its own buffer.
    for (std::int32_t e = 6; e <= 10; ++e) EXPECT_EQ(Get(e), Pattern(e)) << e;
    EXPECT_EQ(file->FindCachedBuffer(5), nullptr);

    // The cache is emptied so that the count shows this read alone: going back from 3 there are
    // just three elements, whatever the 30 asked for.
    file->DropAll();
    cursor.ReadAhead = 30;  // never reaches before element 1
    ASSERT_TRUE(file->GetBuffer(&cursor, 0, 3, true, kReadDirectionBackward, b));
    file->ReleaseBuffer(b);
    EXPECT_EQ(file->GetBufferCount(), 3);
}

TEST_P(BufferedFileTest, ReadLimitIsHalfTheCache) {
    SetCapacity(240);
    EXPECT_EQ(file->GetCapacity(), 240);
    EXPECT_EQ(file->GetReadLimit(), 120);
}

TEST_P(BufferedFileTest, AnotherSessionsChangeDropsTheCache) {
    Fill(3);
    EXPECT_EQ(Get(1), Pattern(1));
    TTestTable otherTable;
    // A second file object with its own table stands for another session; the two share the file's
    // bytes but not their caches.
    auto other = NewFile(otherTable);
    other->Open();
    TTestCursor otherCursor(other.get());
    EXPECT_EQ(Get(2, nullptr), Pattern(2));
    EXPECT_EQ(otherCursor.ReadLocks, 0);
    {
        TBuffer* b;
        ASSERT_TRUE(other->GetBuffer(&otherCursor, 0, 1, false, 0, b));
        other->ReleaseBuffer(b);
    }
    EXPECT_EQ(otherCursor.ReadLocks, 1) << "a miss takes the read lock";

    // This session changes element 2 and writes it with its header.
    Change(2, 'n');
    file->FlushDirty(false);
    // Passing true advances the change counter on file, the sign by which the other session learns
    // that its buffers are stale.
    EXPECT_TRUE(file->WriteHeader(true));

    // Element 2 isn't cached there, so the read lock is taken and finds a new header. GetBuffer
    // then returns false with a null buffer, and the caller must repeat the request, which takes
    // the third lock and reads the new bytes.
    TBuffer* b = nullptr;
    EXPECT_FALSE(other->GetBuffer(&otherCursor, 0, 2, false, 0, b)) << "the change is seen";
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(other->GetBufferCount(), 0) << "every cached buffer is gone";
    ASSERT_TRUE(other->GetBuffer(&otherCursor, 0, 2, false, 0, b));
    EXPECT_EQ(b->GetImageBytes()[0], 'n');
    other->ReleaseBuffer(b);

    // With strict change detection a miss takes no lock.
    otherTable.Strict = true;
    other->DropAll();
    ASSERT_TRUE(other->GetBuffer(&otherCursor, 0, 3, false, 0, b));
    other->ReleaseBuffer(b);
    EXPECT_EQ(otherCursor.ReadLocks, 3);
}

// The counter is a signed 32-bit value in the first four header bytes, so all bits set reads as -1
// and the next count gives 0. NoteChange counts in memory alone, and RefreshHeader replaces that
// with the file's value; a second refresh finds no difference.
TEST_P(BufferedFileTest, ChangeCounterWraps) {
    PutLE32(file->GetHeaderBytes(), 0xFFFFFFFFu);
    EXPECT_EQ(file->GetChangeCounter(), -1);
    file->WriteHeader(true);
    EXPECT_EQ(file->GetChangeCounter(), 0);
    file->NoteChange();
    EXPECT_EQ(file->GetChangeCounter(), 1);
    EXPECT_TRUE(file->HeaderChanged);
    EXPECT_TRUE(file->RefreshHeader()) << "the file holds counter 0, not the 1 noted";
    EXPECT_EQ(file->GetChangeCounter(), 0);
    EXPECT_FALSE(file->RefreshHeader());
}

TEST_P(BufferedFileTest, BuffersDroppedWhilePinnedStayUsable) {
    Fill(2);
    TBuffer* b;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, b));
    // The buffer leaves the cache at once, but its memory lives until the last pin is released. A
    // later read makes a separate buffer for the same element.
    file->DropAll();
    EXPECT_EQ(file->GetBufferCount(), 0);
    EXPECT_EQ(b->GetImageBytes()[0], 'a');
    EXPECT_EQ(Get(1), Pattern(1)) << "a new buffer holds the element";
    file->ReleaseBuffer(b);  // frees the dropped one
}

TEST_P(BufferedFileTest, TruncateCutsTheElements) {
    Fill(5);
    // The cut leaves the 512-byte header and removes the 5 * 16 bytes of elements.
    file->Truncate();
    EXPECT_EQ(file->GetSize(), kTableHeaderSize);
    EXPECT_TRUE(table.Written);
}

TEST_P(BufferedFileTest, OpeningChecksVersionAndSignature) {
    file->Close();
    struct Case {
        std::uint8_t version;
        std::string signature;
        std::uint16_t code;
    };
    const std::string current = "OTHER-SIGN";
    // Two signatures are accepted, the engine's own and the default one. With a valid signature,
    // version 5 and version 7 are refused with different codes, and version 7 shares its code with
    // a foreign signature.
    engine.SetEngineSignature(current);
    for (const Case& c : {Case{6, current, 0}, Case{6, std::string(kDefaultEngineSignature), 0},
                          Case{6, "SOMEONE-ELSE", 12036}, Case{5, current, 12035},
                          Case{7, current, 12036}}) {
        auto raw = NewFile(table);
        // Opened through the base class so that no check runs; otherwise the header left by a
        // refused case would stop the next one from being written.
        raw->TEngineFile::Open();
        std::uint8_t header[kTableHeaderSize] = {};
        header[8] = c.version;
        const TMD5Digest digest = DigestStringMD5(c.signature);
        // The 16 digest bytes go to offsets 9 to 24, right after the version byte and before the
        // element count at 25, which stays 0.
        std::memcpy(header + 9, digest.data(), 16);
        raw->Seek(0, 0);
        raw->TEngineFile::Write(header, kTableHeaderSize);
        raw->Close();
        auto reopened = NewFile(table);
        EXPECT_EQ(CodeOf([&] { reopened->Open(); }), c.code)
            << int(c.version) << " " << c.signature;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BufferedFileTest, ::testing::Values(false, true),
                         enginetest::FileKindName);

}  // namespace
