#include "storage/engine/base_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/engine/tests/engine_test_support.h"
#include "tests/support/temp_dir.h"

using namespace vovida;
using testsupport::TempDir;

namespace {

// A file of either kind, created empty with one handle.
class BaseFileTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            file = std::make_unique<TMemoryFile>();
            file->Name = "Memory/t.dat";
        } else {
            file = std::make_unique<TPhysicalFile>();
            file->Name = dir.file("t.dat");
        }
        handle = file->CreateFile();
        ASSERT_GT(handle, 0);
    }

    std::string ReadAll() {
        std::string out(static_cast<std::size_t>(file->GetSize()), '\0');
        file->Seek(handle, 0, 0);
        EXPECT_EQ(file->Read(handle, out.data(), static_cast<std::int32_t>(out.size())),
                  static_cast<std::int32_t>(out.size()));
        return out;
    }

    TempDir dir;
    std::unique_ptr<TBaseFile> file;
    std::int32_t handle = 0;
};

TEST_P(BaseFileTest, HandleIdsAreNeverReused) {
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(file->Open(), 2);
    file->Close(1);
    EXPECT_EQ(file->Open(), 3);
    EXPECT_EQ(file->GetHandleCount(), 2);
    EXPECT_EQ(file->FindHandle(1), -1);
    file->Close(99);  // unknown ids are ignored
    EXPECT_EQ(file->GetHandleCount(), 2);
}

TEST_P(BaseFileTest, ReadWriteSeekAndCut) {
    std::vector<char> bytes(1000, 'x');
    ASSERT_EQ(file->Write(handle, bytes.data(), 1000), 1000);
    EXPECT_EQ(file->GetSize(), 1000);
    EXPECT_EQ(file->Seek(handle, 2, -8), 992);
    EXPECT_EQ(file->Seek(handle, 1, 3), 995);
    char buf[64];
    EXPECT_EQ(file->Read(handle, buf, 50), 5) << "a read stops at the end";
    EXPECT_EQ(file->Read(handle, buf, 50), 0);
    EXPECT_EQ(file->Seek(handle, 7, 123), 1000) << "an unknown origin leaves the position";

    // A zero-length write cuts the file at the position, on disk and in memory.
    file->Seek(handle, 0, 512);
    EXPECT_EQ(file->Write(handle, nullptr, 0), 0);
    EXPECT_EQ(file->GetSize(), 512);
    // ...and extends it: the new bytes read as zeros.
    file->Seek(handle, 0, 600);
    EXPECT_EQ(file->Write(handle, nullptr, 0), 0);
    EXPECT_EQ(file->GetSize(), 600);
    const std::string all = ReadAll();
    EXPECT_EQ(all.substr(0, 512), std::string(512, 'x'));
    EXPECT_EQ(all.substr(512), std::string(88, '\0'));
    EXPECT_TRUE(file->Flush(handle));
}

TEST_P(BaseFileTest, CutBytesNeverComeBack) {
    std::vector<char> bytes(3000, 'y');
    file->Write(handle, bytes.data(), 3000);
    file->Seek(handle, 0, 100);
    file->Write(handle, nullptr, 0);
    file->Seek(handle, 0, 2000);
    file->Write(handle, "z", 1);
    const std::string all = ReadAll();
    ASSERT_EQ(all.size(), 2001u);
    EXPECT_EQ(all.substr(100, 1900), std::string(1900, '\0'));
    EXPECT_EQ(all.back(), 'z');
}

TEST_P(BaseFileTest, RegionsNeverOverlap) {
    EXPECT_TRUE(file->LockRegion(100, 10));
    EXPECT_TRUE(file->LockRegion(110, 10)) << "adjacent regions";
    EXPECT_FALSE(file->LockRegion(105, 10)) << "overlap";
    EXPECT_FALSE(file->LockRegion(100, 10)) << "the same region again";
    EXPECT_FALSE(file->LockRegion(95, 6)) << "reaching into a region";
    EXPECT_FALSE(file->LockRegion(0, 0));
    EXPECT_FALSE(file->LockRegion(-1, 5));
    EXPECT_TRUE(file->LockRegion(0x7FFFFFFFFFFFFFF0LL, 16)) << "far beyond the end";
    EXPECT_FALSE(file->LockRegion(0x7FFFFFFFFFFFFFF0LL, 17)) << "past 2^63 - 1";
    EXPECT_FALSE(file->UnlockRegion(100, 5)) << "an unlock names the whole region";
    EXPECT_TRUE(file->UnlockRegion(100, 10));
    EXPECT_FALSE(file->UnlockRegion(100, 10));
    EXPECT_TRUE(file->LockRegion(105, 5));

    // Adjacent regions go back in one unlock when they fill the span exactly.
    EXPECT_FALSE(file->UnlockRegions(105, 14)) << "one byte short of the last region";
    EXPECT_FALSE(file->UnlockRegions(100, 20)) << "a gap before the first region";
    EXPECT_TRUE(file->UnlockRegions(105, 15));
    EXPECT_TRUE(file->LockRegion(100, 20)) << "the span is free";
}

// The free parts of a span are locked around the regions held, each a region of its
// own; an unlock within held regions keeps their parts outside it.
TEST_P(BaseFileTest, FreePartsOfASpanAreLockedAroundHeldRegions) {
    ASSERT_TRUE(file->LockRegion(100, 1));
    ASSERT_TRUE(file->LockRegion(105, 2));
    std::vector<vovida::TFileRegion> taken;
    ASSERT_TRUE(file->LockFreeRegions(100, 20, taken));
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].Offset, 101);
    EXPECT_EQ(taken[0].Length, 4);
    EXPECT_EQ(taken[1].Offset, 107);
    EXPECT_EQ(taken[1].Length, 13);
    EXPECT_FALSE(file->LockRegion(110, 1));
    EXPECT_TRUE(file->LockRegion(120, 1)) << "past the span";

    EXPECT_FALSE(file->UnlockRegionsWithin(119, 3)) << "a free byte at the end";
    EXPECT_TRUE(file->UnlockRegionsWithin(103, 5)) << "across three regions";
    EXPECT_TRUE(file->LockRegion(103, 5)) << "the span is free";
    EXPECT_TRUE(file->UnlockRegion(101, 2)) << "the part before is a region of its own";
    EXPECT_TRUE(file->UnlockRegion(108, 12)) << "the part after is a region of its own";
    EXPECT_TRUE(file->UnlockRegion(100, 1));
    EXPECT_FALSE(file->UnlockRegionsWithin(100, 3)) << "nothing held at the start";

    taken.clear();
    EXPECT_TRUE(file->LockFreeRegions(103, 5, taken));
    EXPECT_TRUE(taken.empty()) << "nothing free";
    EXPECT_FALSE(file->LockFreeRegions(-1, 5, taken));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BaseFileTest, ::testing::Values(false, true),
                         enginetest::FileKindName);

// A disk file keeps its position itself: seeks, reads and writes move it as the
// system's file pointer would move, and all handles of the file share it.
TEST(PhysicalFile, PositionFollowsSeeksReadsAndWrites) {
    TempDir dir;
    TPhysicalFile file;
    file.Name = dir.file("p.dat");
    const std::int32_t h = file.CreateFile();
    ASSERT_GT(h, 0);
    ASSERT_EQ(file.Write(h, "abcdefghij", 10), 10);
    EXPECT_EQ(file.Seek(h, 1, 0), 10);
    EXPECT_EQ(file.Seek(h, 0, -1), -1) << "before the start";
    EXPECT_EQ(file.Seek(h, 1, -11), -1);
    EXPECT_EQ(file.Seek(h, 1, 0), 10) << "a failed seek leaves the position";

    file.Seek(h, 0, 2);
    ASSERT_EQ(file.Write(h, "XY", 2), 2);
    const std::int32_t other = file.Open();
    EXPECT_EQ(file.Seek(other, 1, 0), 4) << "one position for every handle";
    char buf[8] = {};
    EXPECT_EQ(file.Read(h, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "efg");
    EXPECT_EQ(file.Seek(h, 1, -7), 0);
    EXPECT_EQ(file.Read(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abXY");
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.Seek(h, 1, 0), 10) << "asking the size moves to the end";

    file.Seek(h, 0, 20);
    ASSERT_EQ(file.Write(h, "z", 1), 1);
    EXPECT_EQ(file.GetSize(), 21);
    file.Seek(h, 0, 5);
    EXPECT_EQ(file.Write(h, nullptr, 0), 0);
    EXPECT_EQ(file.Seek(h, 2, 0), 5) << "cut at the position";
    file.Close(other);
    file.Close(h);
    const std::int32_t again = file.Open();
    EXPECT_EQ(file.Seek(again, 1, 0), 0) << "a reopened file starts at 0";
    file.Close(again);
}

TEST(MemoryFile, ReadsStopAtTheSize) {
    TMemoryFile file;
    const std::int32_t h = file.CreateFile();
    std::vector<char> bytes(100, 'a');
    file.Write(h, bytes.data(), 100);
    char buf[64];
    file.Seek(h, 0, 80);
    EXPECT_EQ(file.Read(h, buf, 50), 20);
    EXPECT_EQ(file.Seek(h, 1, 0), 100);
    file.Seek(h, 0, 120);
    EXPECT_EQ(file.Read(h, buf, 50), 0);
    file.Seek(h, 0, -5);
    EXPECT_EQ(file.Read(h, buf, 50), 0) << "a negative position reads nothing";
    EXPECT_EQ(file.Read(77, buf, 50), 0) << "unknown handle";
    EXPECT_EQ(file.Write(77, buf, 50), 0);
    EXPECT_EQ(file.Seek(77, 0, 5), 0);
}

TEST(MemoryFile, PagesGrowAndGapsAreZero) {
    TMemoryFile file;
    const std::int32_t h = file.CreateFile();
    file.Seek(h, 0, 70000);
    EXPECT_EQ(file.Write(h, "0123456789", 10), 10);
    EXPECT_EQ(file.GetSize(), 70010);
    EXPECT_EQ(file.GetAllocatedSize(), 131072);
    std::vector<char> buf(70010, 'x');
    file.Seek(h, 0, 0);
    ASSERT_EQ(file.Read(h, buf.data(), 70010), 70010);
    EXPECT_EQ(std::string(buf.data(), 70000), std::string(70000, '\0'));
    EXPECT_EQ(std::string(buf.data() + 70000, 10), "0123456789");

    // A write across a page boundary lands whole.
    file.Seek(h, 0, 65530);
    file.Write(h, "ABCDEFGHIJKL", 12);
    file.Seek(h, 0, 65530);
    char back[12];
    ASSERT_EQ(file.Read(h, back, 12), 12);
    EXPECT_EQ(std::string(back, 12), "ABCDEFGHIJKL");

    file.Seek(h, 0, TMemoryFile::kMaxMemoryFileSize);
    EXPECT_EQ(file.Write(h, "x", 1), -1) << "beyond the largest file";
    file.Seek(h, 0, 0x7FFFFFFFFFFFFFF0LL);
    EXPECT_EQ(file.Write(h, "x", 1), -1);
    EXPECT_EQ(file.GetSize(), 70010);

    file.SetAllocatedSize(10);
    EXPECT_EQ(file.GetAllocatedSize(), 131072) << "pages are kept for a smaller size";
    file.Seek(h, 0, 0);
    file.Write(h, nullptr, 0);
    EXPECT_EQ(file.GetAllocatedSize(), 0);
    EXPECT_EQ(file.GetSize(), 0);
}

// Pins that pages a write adds are filled only where it writes: the bytes before
// it (a gap) and after it read as zeros, also on pages whose memory held another
// file's bytes before.
TEST(MemoryFile, BytesAroundAWriteOnNewPagesReadAsZeros) {
    // Memory that held bytes, given back, so that the next pages may take it.
    {
        TMemoryFile used;
        const std::int32_t h = used.CreateFile();
        const std::vector<char> bytes(5 * 65536, 'u');
        ASSERT_EQ(used.Write(h, bytes.data(), static_cast<std::int32_t>(bytes.size())),
                  static_cast<std::int32_t>(bytes.size()));
    }
    TMemoryFile file;
    const std::int32_t h = file.CreateFile();
    // A write inside the first page, then one three pages on.
    file.Seek(h, 0, 100);
    ASSERT_EQ(file.Write(h, "abc", 3), 3);
    file.Seek(h, 0, 3 * 65536 + 10);
    ASSERT_EQ(file.Write(h, "xyz", 3), 3);
    // The size grows over the rest of the last page by a later write.
    file.Seek(h, 0, 4 * 65536 - 1);
    ASSERT_EQ(file.Write(h, "!", 1), 1);
    std::vector<char> back(4 * 65536, 'q');
    file.Seek(h, 0, 0);
    ASSERT_EQ(file.Read(h, back.data(), static_cast<std::int32_t>(back.size())),
              static_cast<std::int32_t>(back.size()));
    std::vector<char> expected(4 * 65536, '\0');
    std::memcpy(expected.data() + 100, "abc", 3);
    std::memcpy(expected.data() + 3 * 65536 + 10, "xyz", 3);
    expected.back() = '!';
    EXPECT_TRUE(back == expected);
    EXPECT_EQ(std::count(back.begin(), back.end(), 'u'), 0);
}

TEST(MemoryFile, PositionsArePerHandle) {
    TMemoryFile file;
    const std::int32_t a = file.CreateFile();
    const std::int32_t b = file.Open();
    file.Write(a, "hello", 5);
    char buf[5];
    EXPECT_EQ(file.Read(b, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(file.Seek(a, 1, 0), 5);
}

TEST(PhysicalFile, OpeningFlags) {
    TempDir dir;
    TPhysicalFile missing;
    missing.Name = dir.file("missing.dat");
    EXPECT_EQ(missing.Open(), -11010);

    dir.write("ro.dat", "abc");
    ::chmod(dir.file("ro.dat").c_str(), 0444);
    TPhysicalFile ro;
    ro.Name = dir.file("RO.DAT");  // names are found without regard to case
    EXPECT_EQ(ro.Open(), 1);
    EXPECT_TRUE(ro.ReadOnly);
    EXPECT_TRUE(ro.ReadOnlyAttribute);
    EXPECT_EQ(ro.Write(1, "x", 1), -1);
    ro.Close(1);

    dir.write("rw.dat", "abc");
    TPhysicalFile rw;
    rw.Name = dir.file("rw.dat");
    rw.ReadOnly = true;
    ASSERT_EQ(rw.Open(), 1);
    rw.ReadOnly = false;  // a later opener asks for writing
    EXPECT_EQ(rw.Open(), 2);
    EXPECT_TRUE(rw.ReadOnly) << "the shared handle was opened read-only";
    EXPECT_FALSE(rw.ReadOnlyAttribute);
}

// A file another opener holds exclusively for a moment fails to open with the
// sharing error; it is never taken read-only because the holder let go between
// the writable try and a read-only one (which left the opener unable to write
// for as long as it kept the file).
TEST(PhysicalFile, ASharingViolationIsNeverOpenedReadOnly) {
    TempDir dir;
    dir.write("ctl.dat", "abc");
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        TPhysicalFile other;
        other.Name = dir.file("ctl.dat");
        other.Exclusive = true;
        while (!stop.load()) {
            const std::int32_t id = other.Open();
            if (id > 0) other.Close(id);
        }
    });
    int opened = 0, refused = 0, readOnly = 0;
    for (int n = 0; n < 20000 && readOnly == 0; ++n) {
        TPhysicalFile file;
        file.Name = dir.file("ctl.dat");
        const std::int32_t id = file.Open();
        if (id > 0) {
            ++opened;
            if (file.ReadOnly) ++readOnly;
            file.Close(id);
        } else {
            ++refused;
            EXPECT_EQ(id, -static_cast<std::int32_t>(VOVIDA_OSEACCES)) << "the sharing violation";
        }
    }
    stop = true;
    holder.join();
    EXPECT_EQ(readOnly, 0) << opened << " opened, " << refused << " refused";
}

TEST(PhysicalFile, ClosedFileFails) {
    TempDir dir;
    TPhysicalFile file;
    file.Name = dir.file("x.dat");
    char c;
    EXPECT_EQ(file.Read(1, &c, 1), -1);
    EXPECT_EQ(file.Write(1, &c, 1), -1);
    EXPECT_EQ(file.Write(1, nullptr, 0), -1) << "a failed cut is a failure";
    EXPECT_FALSE(file.Flush(1));
    EXPECT_FALSE(file.LockRegion(0, 1));
}

}  // namespace
