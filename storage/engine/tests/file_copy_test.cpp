/*
 * Copies engine files to other files and back, plain and compressed, and checks the bytes, the
 * positions and the error codes that result. A compressed image is a 16-byte tag digest, a level
 * byte, then chunks that each carry a four-byte length; the tests take such images apart and also
 * build damaged ones by hand. Restores from an open handle are told how many bytes to produce,
 * while restores by name run to the end of the file, and several expectations differ for that
 * reason. The parameterized tests run on disk and in memory; the last test needs a real file size
 * limit and runs on disk alone, in a child process.
 */
#include "storage/engine/file_copy.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/engine_file.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/md5_digest.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/test_printers.h"

using namespace vovida;
using enginetest::CodeOf;
using testsupport::ChildProcess;
using testsupport::TempDir;

#if OSTREL_SANITIZED_BUILD
// The address sanitizer's allocation hooks (its runtime has them; its headers that
// ship with this compiler don't declare them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                  std::size_t),
                                                         void (*)(const volatile void*));
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gates the hook, which stays installed once set, so that only allocations made during the
// measured body count.
std::atomic<bool> watchingAllocations{false};
std::atomic<std::size_t> largestAllocation{0};

#if OSTREL_SANITIZED_BUILD
// Runs inside the allocator, so it touches nothing but atomics and must not allocate. A failed
// exchange reloads seen, and the loop ends once the stored maximum is at least Size, even when
// another thread put it there.
void NoteAllocation(const volatile void*, std::size_t Size) {
    if (!watchingAllocations.load(std::memory_order_relaxed)) return;
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (Size > seen && !largestAllocation.compare_exchange_weak(seen, Size)) {
    }
}
void NoteFree(const volatile void*) {}
#endif

// The largest single allocation made while Body runs, in builds whose sanitizer
// tells the test of each allocation; none in other builds.
std::optional<std::size_t> LargestAllocationIn(const std::function<void()>& Body) {
#if OSTREL_SANITIZED_BUILD
    // Static, so the hooks are installed once per process however often this function is called.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree);
#else
    const bool hooked = false;
#endif
    // The maximum is cleared before watching starts, so an earlier measurement cannot leak into
    // this one.
    largestAllocation = 0;
    watchingAllocations = true;
    try {
        Body();
    } catch (...) {
        // Watching has to stop on this path too, or allocations after the throw would still be
        // counted.
        watchingAllocations = false;
        throw;
    }
    watchingAllocations = false;
    // An empty result means that nothing was measured, which a caller must tell apart from a
    // largest allocation of 0.
    if (!hooked) return std::nullopt;
    return largestAllocation.load();
}

// Bytes that compress somewhat: runs of letters with random noise.
Bytes SampleBytes(std::size_t n, unsigned seed = 7) {
    // The generator is seeded on each call, so equal arguments give equal bytes. Tests rely on
    // this when they call the function again for the expected contents.
    std::mt19937 gen(seed);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (gen() % 4 == 0) ? static_cast<std::uint8_t>(gen()) : static_cast<std::uint8_t>('a' + i / 97 % 26);
    return out;
}

class FileCopyTest : public enginetest::FileKindTest {
  protected:
    // Creates a file holding Data and leaves it open.
    std::unique_ptr<TEngineFile> Make(const std::string& file, const Bytes& Data) {
        auto f = Handle(file);
        f->CreateFile();
        // An empty vector may have a null data pointer, so nothing is written for it. After a
        // write the position is at the end, which is why tests seek to 0 before reading from the
        // returned handle.
        if (!Data.empty()) f->Write(Data.data(), static_cast<std::int32_t>(Data.size()));
        return f;
    }
    // The whole contents of a file.
    Bytes Contents(const std::string& file) { return FileBytes(file); }
    // A compressed image head (tag digest and level 6).
    static Bytes ImageHead() {
        // The head is 16 digest bytes plus the level, 17 bytes in all, so the first chunk starts
        // at offset 17.
        const TMD5Digest tag = DigestStringMD5(kCopyImageTag);
        Bytes head(tag.begin(), tag.end());
        head.push_back(6);
        return head;
    }
    // The length is written as given and never compared with the body, which lets a test declare a
    // length that is negative, zero or larger than what follows.
    static void AppendChunk(Bytes& image, std::int32_t length, const Bytes& body) {
        std::uint8_t l[4];
        PutLE32(l, static_cast<std::uint32_t>(length));
        image.insert(image.end(), l, l + 4);
        image.insert(image.end(), body.begin(), body.end());
    }
};

TEST_P(FileCopyTest, CompressedImageLayout) {
    // 150000 is 2 * 65536 + 18928, so the image must hold two full pieces and a short last one.
    const Bytes data = SampleBytes(150000);
    auto source = Make("src.dat", data);
    source->CopyToFile(Name("copy.img"), 6);
    const Bytes image = Contents("copy.img");

    // The tag is spelled out here instead of taken from kCopyImageTag, so changing the constant
    // fails this test. Images with another tag would be restored as plain data.
    const TMD5Digest tag = DigestStringMD5("VOVIDA-COPY");
    ASSERT_GT(image.size(), 17u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 16), Bytes(tag.begin(), tag.end()));
    EXPECT_EQ(image[16], 6);
    std::vector<std::size_t> pieces;
    Bytes restored;
    // Each step passes the four length bytes and the chunk itself, so a wrong length throws off
    // the chunks after it.
    for (std::size_t at = 17; at < image.size();) {
        const auto length = static_cast<std::int32_t>(GetLE32(&image[at]));
        // Leaving the test here also protects the loop: a length of -4 would advance by 0 and
        // never end.
        ASSERT_GT(length, 0);
        const Bytes piece = engine.Decompress(&image[at + 4], length, kCopyPieceSize);
        pieces.push_back(piece.size());
        restored.insert(restored.end(), piece.begin(), piece.end());
        at += 4 + static_cast<std::size_t>(length);
    }
    EXPECT_EQ(pieces, (std::vector<std::size_t>{65536, 65536, 18928}));
    EXPECT_EQ(restored, data);
}

TEST_P(FileCopyTest, PlainCopyIsByteIdentical) {
    const Bytes data = SampleBytes(150000);
    auto source = Make("src.dat", data);
    source->CopyToFile(Name("copy.dat"), 0);
    EXPECT_EQ(testsupport::ByteDifference(Contents("copy.dat"), data), "");
    // An empty file and one of exactly one piece.
    auto empty = Make("empty.dat", {});
    empty->CopyToFile(Name("empty.copy"), 0);
    EXPECT_TRUE(Contents("empty.copy").empty());
    auto one = Make("one.dat", SampleBytes(65536));
    one->CopyToFile(Name("one.copy"), 0);
    EXPECT_EQ(testsupport::ByteDifference(Contents("one.copy"), SampleBytes(65536)), "");
}

TEST_P(FileCopyTest, NamedCopiesRestoreBothForms) {
    const Bytes data = SampleBytes(200000, 3);
    auto source = Make("src.dat", data);
    source->CopyToFile(Name("plain.bak"), 0);
    source->CopyToFile(Name("packed.bak"), 9);
    // CopyFromFile is not told which form it reads; the same call has to restore both.
    for (const char* backup : {"plain.bak", "packed.bak"}) {
        // The destination held more before: the restored file ends where the copy ends.
        auto dest = Make("dest.dat", SampleBytes(300000, 4));
        dest->CopyFromFile(Name(backup), {}, 0);
        dest->Close();
        EXPECT_EQ(testsupport::ByteDifference(Contents("dest.dat"), data), "") << backup;
    }
    // dest.dat exists from the loop above and opens outside CodeOf, so 11010 can only come from
    // the missing backup.
    auto dest = Handle("dest.dat");
    dest->Open();
    EXPECT_EQ(CodeOf([&] { dest->CopyFromFile(Name("none.bak"), {}, 0); }), 11010);
}

TEST_P(FileCopyTest, ImagesFollowOneAnotherInOneFile) {
    const Bytes first = SampleBytes(70000, 1);
    const Bytes second = SampleBytes(100000, 2);
    auto a = Make("a.dat", first);
    auto b = Make("b.dat", second);
    auto backup = Make("all.bak", {});
    // The backup ends up as 70000 plain bytes, the compressed image of b, then the marker END.
    // Both copies write at the current position, so their order here is the order in the file.
    a->CopyToHandle(*backup, 0);
    b->CopyToHandle(*backup, 1);
    backup->Write("END", 3);

    backup->Seek(0, 0);
    // The size passed is that of the original data, for compressed images as well. A plain image
    // holds no length of its own, so the caller has to know it.
    backup->SkipCopiedData(70000);
    // Seeking by 0 from the current position reports where the skip stopped.
    EXPECT_EQ(backup->Seek(1, 0), 70000) << "a plain image is skipped exactly";
    auto out = Make("b.out", {});
    out->CopyFromHandle(*backup, 100000, {}, 0);
    char end[3];
    backup->Read(end, 3, false);
    EXPECT_EQ(std::string(end, 3), "END") << "the restore stops right after its image";
    out->Close();
    EXPECT_EQ(testsupport::ByteDifference(Contents("b.out"), second), "");

    // The second pass swaps the roles, restoring the plain image and skipping the compressed one,
    // so both operations meet both forms.
    backup->Seek(0, 0);
    auto out2 = Make("a.out", {});
    out2->CopyFromHandle(*backup, 70000, {}, 0);
    backup->SkipCopiedData(100000);
    backup->Read(end, 3, false);
    EXPECT_EQ(std::string(end, 3), "END");
    out2->Close();
    EXPECT_EQ(testsupport::ByteDifference(Contents("a.out"), first), "");
}

TEST_P(FileCopyTest, ProgressIsReported) {
    auto source = Make("src.dat", SampleBytes(700000));
    std::vector<std::int32_t> seen;
    std::string reportedName;
    source->CopyToFileWithProgress(
        Name("copy.dat"), 1,
        [&](const std::string& file, std::int32_t percent) {
            reportedName = file;
            seen.push_back(percent);
        },
        25);
    // The callback gets the name of the source, not of the copy being written.
    EXPECT_EQ(reportedName, Name("src.dat"));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    // The last step is left out because 100 is reported however close the report before it was.
    // Reports of 0, 28, 56, 84 and 100 would pass, although the last step is only 16.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], 25);
}

TEST_P(FileCopyTest, AFailingCallbackLeavesNoPartialCopy) {
    auto source = Make("src.dat", SampleBytes(300000));
    EXPECT_THROW(source->CopyToFileWithProgress(
                     Name("copy.dat"), 0,
                     [](const std::string&, std::int32_t percent) {
                         // Throws partway, after copying has begun. The callback's own exception
                         // type must reach the caller, and the destination must be gone by then.
                         if (percent >= 40) throw std::runtime_error("stop");
                     },
                     1),
                 std::runtime_error);
    EXPECT_FALSE(engine.FileExists(Name("copy.dat"), InMemory()));
}

// Damaged compressed images: what a restore of 100,000 bytes, a named restore and a
// skip make of them.
TEST_P(FileCopyTest, DamagedImagesFail) {
    // packed restores to exactly one piece, the 65536 bytes that the handle restores below ask
    // for; small restores to only 1000.
    const Bytes piece = SampleBytes(65536);
    const Bytes packed = engine.Compress(piece.data(), 65536, 6);
    const Bytes small = engine.Compress(piece.data(), 1000, 6);
    struct Case {
        const char* what;
        Bytes image;
        // The skip in the loop below must fail with this same code, as it reads the chunks by the
        // same rules.
        std::uint16_t restoreCode;  // CopyFromHandle of 65,536 bytes
        std::uint16_t namedCode;    // CopyFromFile of the whole file
    };
    std::vector<Case> cases;
    {
        Bytes image = ImageHead();
        AppendChunk(image, 0, {});
        cases.push_back({"a chunk length of 0", image, 15002, 15002});
    }
    {
        Bytes image = ImageHead();
        AppendChunk(image, -5, packed);
        cases.push_back({"a negative chunk length", image, 15002, 15002});
    }
    {
        Bytes image = ImageHead();
        // The body really has 131073 bytes, so the refusal is due to the declared length and not
        // to data running out.
        AppendChunk(image, 131073, Bytes(131073, 1));
        cases.push_back({"a chunk above the read buffer", image, 15002, 15002});
    }
    {
        Bytes image = ImageHead();
        // The length promises the whole chunk but 100 bytes follow, so the read fails with 9217
        // before anything is decompressed.
        AppendChunk(image, static_cast<std::int32_t>(packed.size()),
                    Bytes(packed.begin(), packed.begin() + 100));
        cases.push_back({"a cut chunk", image, 9217, 9217});
    }
    {
        Bytes image = ImageHead();
        // Two bytes stand where a four-byte length belongs.
        image.push_back(9);
        image.push_back(0);
        cases.push_back({"a cut chunk length", image, 9217, 9217});
    }
    {
        Bytes image = ImageHead();
        AppendChunk(image, 50, Bytes(50, 0x5A));
        cases.push_back({"data that is not zlib", image, 15002, 15002});
    }
    {
        Bytes image = ImageHead();
        // The restore by handle has 1000 of 65536 bytes when the file ends, hence 9217. The
        // restore by name expects no size and takes the end after a whole chunk as the normal end.
        AppendChunk(image, static_cast<std::int32_t>(small.size()), small);
        cases.push_back({"an image shorter than its size", image, 9217, 0});
    }
    {
        Bytes image = ImageHead();
        AppendChunk(image, static_cast<std::int32_t>(packed.size()), packed);
        // The restore by handle has its 65536 bytes after the first chunk and leaves the second
        // unread. The one by name restores both, 66536 bytes.
        AppendChunk(image, static_cast<std::int32_t>(small.size()), small);
        cases.push_back({"an image longer than its size", image, 0, 0});
    }
    {
        const Bytes big = Bytes(70000, 'q');
        // The chunk is short and valid zlib data; only its 70000 restored bytes, above the 65536
        // of a piece, make it fail.
        const Bytes overfull = engine.Compress(big.data(), 70000, 6);
        Bytes image = ImageHead();
        AppendChunk(image, static_cast<std::int32_t>(overfull.size()), overfull);
        cases.push_back({"a chunk restoring more than a piece", image, 15002, 15002});
    }
    for (const Case& c : cases) {
        auto damaged = Make("damaged.img", c.image);
        damaged->Seek(0, 0);
        auto dest = Make("dest.dat", {});
        EXPECT_EQ(CodeOf([&] { dest->CopyFromHandle(*damaged, 65536, {}, 0); }), c.restoreCode)
            << c.what;
        // The restore above left the position somewhere inside the image, and a skip has to start
        // at the head.
        damaged->Seek(0, 0);
        EXPECT_EQ(CodeOf([&] { damaged->SkipCopiedData(65536); }), c.restoreCode) << c.what;
        damaged->Close();
        EXPECT_EQ(CodeOf([&] { dest->CopyFromFile(Name("damaged.img"), {}, 0); }), c.namedCode)
            << c.what;
        dest->Close();
    }
}

TEST_P(FileCopyTest, AChunkRestoringFarBeyondAPieceFailsBeforeItsOutputGrows) {
    // Pins the fault that a chunk was inflated up to 2 GB before its size was checked
    // against the 64 KB piece: a small damaged image cost seconds and hundreds of MB.
    const Bytes zeros(64 << 20, 0);
    const Bytes bomb = engine.Compress(zeros.data(), static_cast<std::int32_t>(zeros.size()), 9);
    // If the chunk did not fit the read buffer, its length would be refused first and the test
    // would say nothing about the output size.
    ASSERT_LE(bomb.size(), static_cast<std::size_t>(kCopyReadBufferSize));
    Bytes image = ImageHead();
    AppendChunk(image, static_cast<std::int32_t>(bomb.size()), bomb);
    auto damaged = Make("damaged.img", image);
    auto dest = Make("dest.dat", {});
    // The codes are kept and checked after the measurement, so the expectations themselves add no
    // allocations to it.
    std::uint16_t restore = 0;
    std::uint16_t skip = 0;
    std::uint16_t named = 0;
    const std::optional<std::size_t> largest = LargestAllocationIn([&] {
        damaged->Seek(0, 0);
        // 1 << 30 is more than the 64 MB the chunk would restore to, so the requested size cannot
        // be what stops the restore.
        restore = CodeOf([&] { dest->CopyFromHandle(*damaged, 1 << 30, {}, 0); });
        damaged->Seek(0, 0);
        skip = CodeOf([&] { damaged->SkipCopiedData(1 << 30); });
        damaged->Close();
        named = CodeOf([&] { dest->CopyFromFile(Name("damaged.img"), {}, 0); });
    });
    EXPECT_EQ(restore, 15002);
    EXPECT_EQ(skip, 15002);
    EXPECT_EQ(named, 15002);
    if (largest) {
        // 1 MB is 16 pieces, which leaves room for buffers yet is far below the 64 MB of the full
        // output. Builds that measure nothing check only the codes.
        EXPECT_LT(*largest, std::size_t{1} << 20);
    }
    dest->Close();
}

TEST_P(FileCopyTest, AnImageWithoutItsTagIsPlain) {
    const Bytes data = SampleBytes(100000);
    auto source = Make("src.dat", data);
    source->CopyToFile(Name("copy.img"), 6);
    Bytes image = Contents("copy.img");
    // Byte 3 lies within the 16-byte tag digest, and flipping all its bits guarantees a mismatch.
    image[3] ^= 0xFF;
    auto damaged = Make("damaged.img", image);
    damaged->Seek(0, 0);
    auto dest = Make("dest.dat", {});
    EXPECT_EQ(CodeOf([&] { dest->CopyFromHandle(*damaged, 100000, {}, 0); }), 9217)
        << "read as plain, the image is too short";
    damaged->Close();
    // With no expected size, the restore by name copies the whole image as it stands, head and
    // chunks included.
    dest->CopyFromFile(Name("damaged.img"), {}, 0);
    dest->Close();
    EXPECT_EQ(testsupport::ByteDifference(Contents("dest.dat"), image), "") << "a named copy without the tag is plain";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileCopyTest, ::testing::Values(false, true),
                         enginetest::FileKindName);

// A write that fails in the middle of a named copy (the file size limit stands in
// for a full disk) fails the copy and removes the partial destination.
TEST(FileCopy, AFailedWriteRemovesThePartialDestination) {
    TempDir dir;
    // The size limit and the signal setting apply to a whole process, so they are confined to a
    // child and cannot disturb other tests.
    ChildProcess child([&] {
        TDataEngine engine;
        TEngineFile source(engine);
        source.Name = dir.file("src.dat");
        source.CreateFile();
        const Bytes data = SampleBytes(400000);
        source.Write(data.data(), static_cast<std::int32_t>(data.size()));
        // By default this signal ends the process. Ignored, it lets the write past the limit
        // return an error that the engine can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The source is written before the limit is set, since its 400000 bytes would not fit. The
        // compressed copy must outgrow 150000 bytes too, so sample data that packs much better
        // would break the level 1 case.
        const rlimit limit{150000, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        for (std::uint8_t level : {0, 1}) {
            // The child's exit code tells what went wrong: 10 for the limit, 1 for a wrong error
            // code, 2 for a partial copy left behind.
            if (CodeOf([&] { source.CopyToFile(dir.file("copy.dat"), level); }) != 9218) return 1;
            if (engine.FileExists(dir.file("copy.dat"), false)) return 2;
        }
        return 0;
    });
    EXPECT_EQ(child.Join(), 0);
}

}  // namespace
