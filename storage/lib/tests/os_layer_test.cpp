/*
 * Checks the operating-system layer: byte-range locks, share modes, file names found in any case,
 * positioned file access, error codes, events, critical sections and buffers. File tests work in a
 * temporary folder of their own. Lock and share rules are tried between handles of one process and
 * against a child process, with channels ordering the steps on both sides. Failed calls report
 * through their return value, and MapOSError then turns the last system error into an engine code,
 * so it is read straight after the failure.
 */
#include "storage/lib/os_layer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

using namespace vovida;
using testsupport::Channel;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {

constexpr std::int64_t kHigh = 0x7FFFFFFFFFFFFFFELL;  // a byte far beyond the end of file

// GoogleTest builds a new fixture for each test, so files, locks and share modes of one test don't
// meet those of another.
class OsLayerTest : public ::testing::Test {
protected:
    TempDir dir;
    // Returns the full path for use in later calls. The default content is ten bytes, so most
    // locks in these tests lie beyond the end of the file, which is allowed.
    std::string Make(const std::string& name, const std::string& data = "0123456789") {
        dir.write(name, data);
        return dir.file(name);
    }
};

TEST_F(OsLayerTest, LocksBetweenHandlesOfOneProcess) {
    const std::string f = Make("t.dat");
    TFileHandle a = OpenDiskFile(f, false, false, false, false);
    TFileHandle b = OpenDiskFile(f, false, false, false, false);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    // Takes an offset and a length, so this holds bytes 100 to 109. Byte 109 conflicts, and a
    // range from 110 is disjoint.
    EXPECT_TRUE(LockFileRegion(a, 100, 10));
    EXPECT_FALSE(LockFileRegion(b, 105, 10)) << "overlap through another handle";
    EXPECT_FALSE(LockFileRegion(a, 109, 1)) << "overlap through the same handle";
    EXPECT_FALSE(LockFileRegion(a, 100, 10)) << "the same range twice";
    EXPECT_TRUE(LockFileRegion(b, 110, 10)) << "adjacent range is disjoint";
    // A lock belongs to the handle that took it, even within one process, and must be given back
    // with the same offset and length.
    EXPECT_FALSE(UnlockFileRegion(b, 100, 10)) << "another handle's lock";
    EXPECT_FALSE(UnlockFileRegion(a, 100, 5)) << "only part of a range";
    EXPECT_FALSE(UnlockFileRegion(a, 200, 1)) << "a range that was never locked";
    EXPECT_TRUE(UnlockFileRegion(a, 100, 10));
    EXPECT_TRUE(LockFileRegion(b, 100, 10)) << "free again after the unlock";

    // Several ranges held: a new one conflicts with any it overlaps, wherever it starts.
    ASSERT_TRUE(LockFileRegion(a, 300, 10));
    ASSERT_TRUE(LockFileRegion(a, 340, 10));
    // Bytes 250 to 349 contain both held ranges, 300 to 309 and 340 to 349. Neither end of the
    // request lies in the first one, so looking at its end points alone would miss it.
    EXPECT_FALSE(LockFileRegion(b, 250, 100)) << "covers a held range";
    EXPECT_FALSE(LockFileRegion(b, 309, 40)) << "reaches from one held range into the next";
    EXPECT_FALSE(LockFileRegion(b, 320, 21)) << "ends on the first byte of a held range";
    // The free gap is bytes 310 to 339. One byte more on either side would touch a held range.
    EXPECT_TRUE(LockFileRegion(b, 310, 30)) << "fills the gap exactly";
    EXPECT_TRUE(LockFileRegion(b, 290, 10)) << "ends just before a held range";
    EXPECT_TRUE(UnlockFileRegion(b, 310, 30));
    EXPECT_TRUE(UnlockFileRegion(b, 290, 10));
    EXPECT_TRUE(UnlockFileRegion(a, 340, 10));
    EXPECT_TRUE(UnlockFileRegion(a, 300, 10));

    // Far beyond the end of file, up to 2^63 - 1.
    EXPECT_TRUE(LockFileRegion(a, kHigh, 2));
    // The handle a holds two bytes from kHigh, and this is the second one.
    EXPECT_FALSE(LockFileRegion(b, kHigh + 1, 1));
    EXPECT_FALSE(LockFileRegion(a, 0, 0)) << "empty range";
    EXPECT_FALSE(LockFileRegion(a, -1, 1));
    // kHigh is 2^63 - 2, so two bytes from it end exactly on the highest offset and a third would
    // pass it. The end has to be checked without overflowing the signed 64-bit sum.
    EXPECT_FALSE(LockFileRegion(a, kHigh, 3)) << "range past 2^63 - 1";

    EXPECT_TRUE(CloseDiskFile(a));
    EXPECT_TRUE(LockFileRegion(b, kHigh, 1)) << "closing a handle frees its locks";
    EXPECT_TRUE(CloseDiskFile(b));
}

TEST_F(OsLayerTest, AdjacentLocksOfAHandleGoBackInOneUnlock) {
    const std::string f = Make("t.dat");
    TFileHandle a = OpenDiskFile(f, false, false, false, false);
    TFileHandle b = OpenDiskFile(f, false, false, false, false);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Four single bytes and then 1004 to 1009 make bytes 1000 to 1009 one unbroken span of five
    // separate ranges. Byte 1010 next to it belongs to the other handle.
    for (std::int64_t byte = 1000; byte < 1004; ++byte) ASSERT_TRUE(LockFileRegion(a, byte, 1));
    ASSERT_TRUE(LockFileRegion(a, 1004, 6));
    ASSERT_TRUE(LockFileRegion(b, 1010, 1));
    ASSERT_TRUE(LockFileRegion(a, 1020, 1));
    // Refused, nothing unlocked: a gap, another handle's range, a range that
    // reaches out of the span, or a span that starts inside a range.
    EXPECT_FALSE(UnlockFileRegions(a, 1000, 21)) << "a gap and another handle's byte";
    EXPECT_FALSE(UnlockFileRegions(a, 1000, 11)) << "another handle's byte";
    // Bytes 1000 to 1006 would end inside the range 1004 to 1009. This call takes back whole
    // ranges and doesn't split one; UnlockFileRegionsWithin in the next test does.
    EXPECT_FALSE(UnlockFileRegions(a, 1000, 7)) << "a range reaches out of the span";
    EXPECT_FALSE(UnlockFileRegions(a, 1005, 5)) << "not from the start of a range";
    // Shows that the refused calls above kept even the ranges they could have unlocked: byte 1000
    // was in three of those spans.
    EXPECT_FALSE(LockFileRegion(b, 1000, 1)) << "still held";
    EXPECT_TRUE(UnlockFileRegions(a, 1000, 10));
    EXPECT_TRUE(LockFileRegion(b, 1000, 10)) << "every byte of the span free again";
    // The span's unlock removed the range from the handle's own records too, so a second unlock
    // finds nothing.
    EXPECT_FALSE(UnlockFileRegion(a, 1004, 6)) << "no longer held";
    EXPECT_TRUE(UnlockFileRegion(a, 1020, 1));
    EXPECT_TRUE(CloseDiskFile(a));
    EXPECT_TRUE(CloseDiskFile(b));
}

// The free parts of a span are locked around the ranges of this handle, of another
// handle and of another process; an unlock within held ranges keeps their outer parts.
TEST_F(OsLayerTest, FreePartsOfASpanAreLockedAroundEveryHolder) {
    const std::string f = Make("t.dat");
    TFileHandle a = OpenDiskFile(f, false, false, false, false);
    TFileHandle b = OpenDiskFile(f, false, false, false, false);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(LockFileRegion(a, 1000, 1));
    ASSERT_TRUE(LockFileRegion(a, 1005, 2));
    ASSERT_TRUE(LockFileRegion(b, 1010, 1));
    // Each channel stands for one step. The side that waits goes on once the other has posted,
    // which keeps the lock attempts of the two processes in a fixed order.
    Channel childLocked, parentTook, childChecked, parentCut, childDone;
    // The child reports through its return value, with a different number for each failing step.
    // It leaves without posting when a step fails, so the parent's wait doesn't return 1.
    ChildProcess child([&] {
        TFileHandle h = OpenDiskFile(f, false, false, false, false);
        if (h < 0) return 1;
        if (!LockFileRegion(h, 1020, 5) || !LockFileRegion(h, 1030, 1)) return 2;
        childLocked.Post();
        if (parentTook.Wait() <= 0) return 3;
        // Every byte of the span is held now, here or there; the next one is free.
        for (std::int64_t byte = 1000; byte < 1040; ++byte)
            if (LockFileRegion(h, byte, 1)) return 4;
        // The first byte after the span 1000 to 1039. Success shows that the parent took no more
        // than it asked for.
        if (!LockFileRegion(h, 1040, 1)) return 5;
        childChecked.Post();
        if (parentCut.Wait() <= 0) return 6;
        // Only the middle of the parent's range came free.
        if (!LockFileRegion(h, 1033, 3)) return 7;
        // The outer parts must stay held across the cut: 1032 ends the part before the three freed
        // bytes, and 1036 starts the part after them.
        if (LockFileRegion(h, 1032, 1) || LockFileRegion(h, 1036, 1)) return 8;
        childDone.Post();
        // The parent posts this channel once, and that post was used up above, so the child blocks
        // here with its locks held.
        parentCut.Wait();  // killed while holding its locks
        return 0;
    });
    ASSERT_EQ(childLocked.Wait(), 1);
    std::vector<TFileRegion> taken;
    // Holders have 10 of the 40 bytes: 1000, 1005 to 1006, 1010, 1020 to 1024 and 1030. The
    // remaining 30 are locked as five ranges and returned in rising order, without those the
    // handle held before.
    ASSERT_TRUE(LockFreeFileRegions(a, 1000, 40, taken));
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
        {1001, 4}, {1007, 3}, {1011, 9}, {1025, 5}, {1031, 9}};
    // Stops the test on a different count, since the loop indexes both lists.
    ASSERT_EQ(taken.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(taken[i].Offset, expected[i].first) << "range " << i;
        EXPECT_EQ(taken[i].Length, expected[i].second) << "range " << i;
    }
    EXPECT_FALSE(LockFileRegion(b, 1002, 1)) << "taken for the handle";
    parentTook.Post();
    ASSERT_EQ(childChecked.Wait(), 1);

    // The range 1031 to 1039 loses bytes 1033 to 1035 and becomes 1031 to 1032 and 1036 to 1039,
    // each of which is then unlocked as a range of its own.
    EXPECT_TRUE(UnlockFileRegionsWithin(a, 1033, 3)) << "the middle of one range";
    parentCut.Post();
    ASSERT_EQ(childDone.Wait(), 1);
    EXPECT_TRUE(UnlockFileRegion(a, 1031, 2)) << "the part before is a range of its own";
    EXPECT_TRUE(UnlockFileRegion(a, 1036, 4)) << "the part after is a range of its own";

    // Refused, nothing unlocked: a byte of another handle or process, or a free one.
    EXPECT_FALSE(UnlockFileRegionsWithin(a, 1008, 4)) << "another handle's byte";
    // Byte 1019 is this handle's, but 1020 is the child's. One foreign byte is enough to refuse
    // the whole span.
    EXPECT_FALSE(UnlockFileRegionsWithin(a, 1019, 2)) << "another process's byte";
    EXPECT_FALSE(UnlockFileRegionsWithin(b, 1002, 1)) << "the other handle's range";
    EXPECT_FALSE(UnlockFileRegionsWithin(a, 1040, 1)) << "a byte nobody here holds";
    // Byte 1008 was in the refused span 1008 to 1011 and must still be locked.
    EXPECT_FALSE(LockFileRegion(b, 1008, 1)) << "still held";
    // Across three ranges, cut at both ends.
    EXPECT_TRUE(UnlockFileRegionsWithin(a, 1003, 5));
    // The call above cut bytes 1003 to 1007 out of the ranges 1001 to 1004, 1005 to 1006 and 1007
    // to 1009. What is left is 1001 to 1002 and 1008 to 1009, unlocked next.
    EXPECT_TRUE(LockFileRegion(b, 1003, 5)) << "every byte of the span free again";
    EXPECT_TRUE(UnlockFileRegion(a, 1001, 2));
    EXPECT_TRUE(UnlockFileRegion(a, 1008, 2));
    // Nothing free in the span: nothing taken.
    taken.clear();
    // Bytes 1004 to 1006 all belong to the handle b by now. That is a success with an empty list,
    // not a failure; false is for a span that is not valid, as below.
    EXPECT_TRUE(LockFreeFileRegions(a, 1004, 3, taken));
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(LockFreeFileRegions(a, -1, 5, taken));
    EXPECT_FALSE(LockFreeFileRegions(a, kHigh, 3, taken)) << "past 2^63 - 1";
    child.Kill();
    // A process ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(child.Join(), 128 + SIGKILL);
    EXPECT_TRUE(CloseDiskFile(a));
    EXPECT_TRUE(CloseDiskFile(b));
}

TEST_F(OsLayerTest, LocksBetweenProcesses) {
    const std::string f = Make("t.dat");
    TFileHandle mine = OpenDiskFile(f, false, false, false, false);
    ASSERT_GE(mine, 0);
    ASSERT_TRUE(LockFileRegion(mine, 4294967294LL, 1));

    // An unrelated descriptor of the same file, opened and closed, keeps the lock.
    TFileHandle other = OpenDiskFile(f, false, false, false, false);
    ASSERT_GE(other, 0);
    // With classic POSIX record locks, closing any descriptor of a file drops all locks the
    // process has on it. The lock taken above must survive this close, which the child checks with
    // its first attempt.
    ASSERT_TRUE(CloseDiskFile(other));

    Channel childLocked, parentChecked;
    ChildProcess child([&] {
        TFileHandle h = OpenDiskFile(f, false, false, false, false);
        if (h < 0) return 1;
        // Bytes 4294967290 to 4294967299 include the parent's byte 4294967294, so success here
        // would mean that the parent's lock was lost.
        if (LockFileRegion(h, 4294967290LL, 10)) return 2;  // overlaps the parent's byte
        if (!LockFileRegion(h, 4294967200LL, 10)) return 3;
        childLocked.Post();
        // Waits until the parent has unlocked its byte. Without this order the next attempt could
        // run too early and fail.
        parentChecked.Wait();
        // The parent released its lock: now it can be taken here.
        if (!LockFileRegion(h, 4294967294LL, 1)) return 4;
        childLocked.Post();
        parentChecked.Wait();  // killed while holding its locks
        return 0;
    });
    ASSERT_EQ(childLocked.Wait(), 1);
    EXPECT_FALSE(LockFileRegion(mine, 4294967205LL, 1)) << "the child's range";
    ASSERT_TRUE(UnlockFileRegion(mine, 4294967294LL, 1));
    parentChecked.Post();
    ASSERT_EQ(childLocked.Wait(), 1);
    // The same byte has changed owner: the child took it before posting for the second time.
    EXPECT_FALSE(LockFileRegion(mine, 4294967294LL, 1));

    // The child never unlocks or closes anything, so the locks taken below can only have come free
    // through the end of its process.
    child.Kill();
    EXPECT_EQ(child.Join(), 128 + SIGKILL);
    EXPECT_TRUE(LockFileRegion(mine, 4294967294LL, 1)) << "a dead process's locks are freed";
    EXPECT_TRUE(LockFileRegion(mine, 4294967200LL, 10));
    CloseDiskFile(mine);
}

TEST_F(OsLayerTest, ShareModesInOneProcess) {
    const std::string f = Make("t.dat");
    // The first flag asks for read-only access and the second for exclusive use. This handle is
    // writable and shared.
    TFileHandle shared = OpenDiskFile(f, false, false, false, false);
    ASSERT_GE(shared, 0);
    // One shared handle is enough to refuse an exclusive open, even within the same process. The
    // failure maps to 11013, as do the refused delete and rename.
    EXPECT_EQ(OpenDiskFile(f, false, true, false, false), kInvalidFileHandle);
    EXPECT_EQ(MapOSError(), 11013);
    EXPECT_EQ(OpenDiskFile(f, true, true, false, false), kInvalidFileHandle)
        << "exclusive read-only open too";
    EXPECT_FALSE(DeleteDiskFile(f));
    EXPECT_EQ(MapOSError(), 11013);
    EXPECT_FALSE(RenameDiskFile(f, dir.file("u.dat")));
    EXPECT_EQ(MapOSError(), 11013);
    EXPECT_EQ(CreateDiskFile(f, false, false), kInvalidFileHandle) << "create over an open file";
    CloseDiskFile(shared);

    TFileHandle excl = OpenDiskFile(f, false, true, false, false);
    ASSERT_GE(excl, 0);
    // The opposite direction: while the file is held exclusively, even a shared read-only open is
    // refused.
    EXPECT_EQ(OpenDiskFile(f, true, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(MapOSError(), 11013);
    CloseDiskFile(excl);

    TFileHandle created = CreateDiskFile(dir.file("new.dat"), false, false);
    ASSERT_GE(created, 0);
    EXPECT_EQ(OpenDiskFile(dir.file("new.dat"), true, false, false, false), kInvalidFileHandle)
        << "a created file is held exclusively until closed";
    CloseDiskFile(created);

    EXPECT_TRUE(RenameDiskFile(f, dir.file("u.dat")));
    // The file new.dat is left over from the create above. A plain POSIX rename would silently
    // replace it, so the existing target has to be refused explicitly.
    EXPECT_FALSE(RenameDiskFile(dir.file("u.dat"), dir.file("new.dat"))) << "target exists";
    EXPECT_TRUE(DeleteDiskFile(dir.file("u.dat")));
    EXPECT_FALSE(DiskFileExists(dir.file("u.dat")));
}

TEST_F(OsLayerTest, CreateNewRefusesAnExistingName) {
    const std::string f = dir.file("Fresh.tmp");
    TFileHandle h = CreateNewDiskFile(f, true, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(OpenDiskFile(f, true, false, false, false), kInvalidFileHandle)
        << "held exclusively until closed";
    CloseDiskFile(h);
    // The file is closed by now, so it is the existing name and not a share conflict that refuses
    // the call.
    EXPECT_EQ(CreateNewDiskFile(f, true, false), kInvalidFileHandle);
    EXPECT_EQ(MapOSError(), 11013);
    EXPECT_EQ(CreateNewDiskFile(dir.file("FRESH.TMP"), true, false), kInvalidFileHandle)
        << "another case of the name is the same name";
    EXPECT_EQ(CreateNewDiskFile(dir.file("no/such/folder.tmp"), true, false),
              kInvalidFileHandle);
    // A missing folder maps to 11010, which lets a caller tell it from a name already taken,
    // 11013.
    EXPECT_EQ(MapOSError(), 11010);

    // Of many threads racing for one name, exactly one wins.
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            TFileHandle t = CreateNewDiskFile(dir.file("race.tmp"), true, false);
            if (t >= 0) {
                ++wins;
                // Closing ends the exclusive hold but leaves the file in place, so a thread that
                // comes later still finds the name taken.
                CloseDiskFile(t);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins.load(), 1);
}

TEST_F(OsLayerTest, ShareModesAcrossProcesses) {
    const std::string f = Make("t.dat");
    // Two rounds, with the child holding the file shared and then exclusively. The parent's
    // exclusive open, delete and rename must fail in both.
    for (bool childExclusive : {false, true}) {
        SCOPED_TRACE(childExclusive ? "child exclusive" : "child shared");
        Channel opened, done;
        ChildProcess child([&] {
            TFileHandle h = OpenDiskFile(f, false, childExclusive, false, false);
            if (h < 0) return 1;
            opened.Post();
            done.Wait();
            CloseDiskFile(h);
            return 0;
        });
        ASSERT_EQ(opened.Wait(), 1);
        EXPECT_EQ(OpenDiskFile(f, false, true, false, false), kInvalidFileHandle);
        TFileHandle shared = OpenDiskFile(f, true, false, false, false);
        // A shared open succeeds exactly when the child's is shared as well.
        EXPECT_EQ(shared >= 0, !childExclusive);
        if (shared >= 0) CloseDiskFile(shared);
        EXPECT_FALSE(DeleteDiskFile(f));
        EXPECT_FALSE(RenameDiskFile(f, dir.file("moved.dat")));
        done.Post();
        // The child has closed its handle and ended before the next round or the final open, so no
        // hold of its own carries over.
        EXPECT_EQ(child.Join(), 0);
    }
    // And the other way round: the parent holds it exclusively.
    TFileHandle excl = OpenDiskFile(f, false, true, false, false);
    ASSERT_GE(excl, 0);
    ChildProcess child([&] {
        // Success is the failure here: the child returns a nonzero number if it gets at the file
        // the parent holds.
        if (OpenDiskFile(f, true, false, false, false) >= 0) return 1;
        if (DeleteDiskFile(f)) return 2;
        return 0;
    });
    EXPECT_EQ(child.Join(), 0);
    CloseDiskFile(excl);
}

TEST_F(OsLayerTest, NamesAreFoundWithoutRegardToCase) {
    Make("company.dat", "x");
    Make("JV.DAT", "y");
    Make("GLAccnt.Idx", "z");
    Make(".hidden.dat", "h");
    ::mkdir(dir.file("Sub.dat").c_str(), 0777);

    TFileHandle h = OpenDiskFile(dir.file("Company.DAT"), true, false, false, false);
    ASSERT_GE(h, 0);
    CloseDiskFile(h);
    EXPECT_TRUE(DiskFileExists(dir.file("COMPANY.dat")));
    // Gives the path with the file name spelled as it is on disk, not as the caller wrote it.
    EXPECT_EQ(ResolveFileName(dir.file("jv.dat")), dir.file("JV.DAT"));
    EXPECT_FALSE(DiskFileExists(dir.file("Sub.dat"))) << "a folder is not a file";
    EXPECT_TRUE(DiskFileExists(dir.file("*.IDX")));

    // Create-over finds the existing file instead of making a second one.
    h = CreateDiskFile(dir.file("COMPANY.DAT"), false, false);
    ASSERT_GE(h, 0);
    CloseDiskFile(h);
    std::vector<std::string> names;
    // The pattern matches without regard to case. The hidden file and the folder Sub.dat are left
    // out, although both end in .dat.
    ListFileNames(names, dir.path() + "/*.dat", true);
    // Sorted so that the test doesn't depend on the order in which the folder is read. Capitals
    // come before small letters in this byte order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"JV.DAT", "company.dat"}));

    // A backslash works as a separator too, and false leaves off the extensions. The names of the
    // previous listing are replaced, not added to.
    ListFileNames(names, dir.path() + "\\*.*", false);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GLAccnt", "JV", "company"}));

    ListFileNames(names, dir.path() + "/c?mpany.*", true);
    EXPECT_EQ(names, (std::vector<std::string>{"company.dat"}));

    // Folders are matched without regard to case too.
    ::mkdir(dir.file("Data").c_str(), 0777);
    dir.write("Data/Users.DAT", "u");
    EXPECT_TRUE(DiskFileExists(dir.file("DATA/users.dat")));
}

// Pins a folder whose name spells an accent as a character of its own
// (made on another system): the engine's text holds only the composed
// spelling, and the files it builds names for in that folder (a journal)
// were made nowhere. Every way into the folder finds it by that spelling.
TEST_F(OsLayerTest, AFolderSpelledDecomposedIsFoundByItsComposedName) {
    // An e followed by the combining acute accent, U+0301, as UTF-8. The literal is split because
    // the following "e" would otherwise be read as another hex digit of the escape.
    const std::string decomposed = "Donne\xCC\x81" "es";  // as the disk has it
    ::mkdir(dir.file(decomposed).c_str(), 0777);
    dir.write(decomposed + "/Company.dat", "c");
    const std::string folder = dir.path() + "/Donn\xE9" "es";  // Windows-1252, composed
    // OSPathOf gives the path as the disk spells it, with the decomposed folder and the real case
    // of the file. ResolveFileName, next, corrects the file name but keeps the caller's spelling
    // of the folder.
    EXPECT_EQ(OSPathOf(folder + "/company.DAT"), dir.file(decomposed + "/Company.dat"));
    EXPECT_EQ(ResolveFileName(folder + "/company.DAT"), folder + "/Company.dat");
    EXPECT_TRUE(DiskFileExists(folder + "/Company.dat"));
    EXPECT_TRUE(DiskFileExistsExactly(folder + "/Company.dat"));
    EXPECT_FALSE(DiskFileExistsExactly(folder + "/Company.jnl"));
    TFileHandle h = OpenDiskFile(folder + "/Company.dat", true, false, false, false);
    ASSERT_GE(h, 0);
    CloseDiskFile(h);
    // The journal doesn't exist yet, so there is no file to find by name: the folder alone has to
    // lead to the right place.
    h = CreateNewDiskFileExactly(folder + "/Company.jnl");
    ASSERT_GE(h, 0);
    CloseDiskFile(h);
    EXPECT_TRUE(DiskFileExistsExactly(folder + "/Company.jnl"));
    EXPECT_TRUE(DeleteDiskFile(folder + "/Company.jnl"));
    std::vector<std::string> names;
    ListFileNames(names, folder + "/*.*", true);
    // The journal was deleted above, so one file remains.
    EXPECT_EQ(names, std::vector<std::string>{"Company.dat"});
    // Nothing was made beside it under the composed spelling.
    struct stat st;
    // \xC3\xA9 is the composed é in UTF-8. stat must fail, because a folder of that name would
    // mean that a call had created a second one.
    EXPECT_NE(::stat(dir.file("Donn\xC3\xA9" "es").c_str(), &st), 0);
}

TEST_F(OsLayerTest, TheNameAsSpelledComesBeforeAnotherCaseOfIt) {
    // Pins that a name found as spelled is the file used, when another case of it
    // exists too: opening, the read-only check and the existence check all take it.
    Make("Ledger.dat", "exact");
    // Needs a file system that keeps the two names apart. This one becomes read-only, so the
    // read-only check tells which of the two files was picked.
    const std::string other = Make("LEDGER.DAT", "other");
    ::chmod(other.c_str(), 0444);
    auto content = [](TFileHandle h) {
        // Filled with zeros, so the five bytes read are followed by a terminator. Both file
        // contents are five letters long.
        char text[8] = {};
        EXPECT_EQ(ReadDiskFileAt(h, 0, text, 5), 5);
        return std::string(text);
    };
    TFileHandle h = OpenDiskFile(dir.file("Ledger.dat"), false, false, false, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(content(h), "exact");
    CloseDiskFile(h);
    // Opened read-only, as the file's mode doesn't allow writing.
    h = OpenDiskFile(dir.file("LEDGER.DAT"), true, false, false, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(content(h), "other");
    CloseDiskFile(h);
    EXPECT_EQ(IsFileReadOnly(dir.file("Ledger.dat")), 0);
    EXPECT_EQ(IsFileReadOnly(dir.file("LEDGER.DAT")), 1);
    // A third spelling finds one of the two; a folder as spelled is no file.
    EXPECT_TRUE(DiskFileExists(dir.file("ledger.Dat")));
    ::mkdir(dir.file("Folder.dat").c_str(), 0777);
    // An exact match that is a folder doesn't count as a file. Opening it fails with 11013 rather
    // than the 11010 of a missing name.
    EXPECT_FALSE(DiskFileExists(dir.file("Folder.dat")));
    EXPECT_EQ(OpenDiskFile(dir.file("Folder.dat"), true, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(MapOSError(), 11013);
}

TEST_F(OsLayerTest, FailuresMapToEngineCodes) {
    EXPECT_EQ(OpenDiskFile(dir.file("missing.dat"), false, false, false, false),
              kInvalidFileHandle);
    EXPECT_EQ(MapOSError(), 11010);
    EXPECT_EQ(OpenDiskFile(dir.file("no/such/folder.dat"), false, false, false, false),
              kInvalidFileHandle);
    EXPECT_EQ(MapOSError(), 11010);

    // Three answers: 1 for read-only, 0 for writable and -1 when the file can't be looked up. The
    // system error, 2 for a missing path, stays readable afterwards.
    EXPECT_EQ(IsFileReadOnly(dir.file("missing/x.dat")), -1);
    EXPECT_EQ(GetLastOSError(), 2);
    EXPECT_EQ(MapOSError(), 11010);

    const std::string f = Make("ro.dat");
    EXPECT_EQ(IsFileReadOnly(f), 0);
    ::chmod(f.c_str(), 0444);
    EXPECT_EQ(IsFileReadOnly(f), 1);
    // POSIX lets a file be removed according to the rights of its folder, whatever the file's own
    // mode. Refusing a read-only file is therefore a check of this layer.
    EXPECT_FALSE(DeleteDiskFile(f));

    // These calls pass the system error directly, so no such failure has to be provoked.
    EXPECT_EQ(MapOSErrorCode(EMFILE), 11012);
    EXPECT_EQ(MapOSErrorCode(EBADF), 11014);
    EXPECT_EQ(MapOSErrorCode(ENOMEM), 11016);
    EXPECT_EQ(MapOSErrorCode(ENODEV), 11023);
    EXPECT_EQ(MapOSErrorCode(EXDEV), 11025);
    EXPECT_EQ(MapOSErrorCode(EIO), 11047);
}

TEST_F(OsLayerTest, ReadWriteSeekAndTruncate) {
    const std::string f = dir.file("rw.dat");
    TFileHandle h = CreateDiskFile(f, false, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(WriteDiskFile(h, "abcdefghij", 10), 10);
    // The second argument is the origin, 0 for the start, 1 for the current position and 2 for the
    // end. Ten bytes minus 8 gives 2, and the return value is the new position.
    EXPECT_EQ(SeekDiskFile(h, 2, -8), 2);
    char buf[16] = {};
    EXPECT_EQ(ReadDiskFile(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    // A move by zero from the current position just asks where the pointer is: 2 plus the 4 bytes
    // read gives 6.
    EXPECT_EQ(SeekDiskFile(h, 1, 0), 6);
    EXPECT_EQ(SeekDiskFile(h, 0, 10), 10);
    EXPECT_EQ(ReadDiskFile(h, buf, 4), 0) << "end of file is 0, not a failure";
    EXPECT_EQ(SeekDiskFile(h, 0, 3), 3);
    // Cuts the file at the file pointer, which the seek above put at 3.
    EXPECT_TRUE(SetDiskFileEnd(h));
    EXPECT_EQ(SeekDiskFile(h, 2, 0), 3);
    // Positioned reads and writes leave the file pointer alone.
    EXPECT_EQ(WriteDiskFileAt(h, 5, "XYZ", 3), 3);
    // Writing at 5 in a file of 3 bytes leaves a gap at 3 and 4 that reads as zeros. The size is
    // now 8, so a read of 8 bytes from offset 1 gets 7.
    EXPECT_EQ(ReadDiskFileAt(h, 1, buf, 8), 7) << "stops at the end";
    // The length is given on both sides because the text contains zero bytes, which would end a C
    // string early.
    EXPECT_EQ(std::string(buf, 7), std::string("bc\0\0XYZ", 7));
    EXPECT_EQ(ReadDiskFileAt(h, 8, buf, 1), 0);
    EXPECT_EQ(SeekDiskFile(h, 1, 0), 3);
    // Sets the size directly, whatever the position of the file pointer, which is still at 3 here.
    EXPECT_TRUE(SetDiskFileSize(h, 2));
    EXPECT_EQ(SeekDiskFile(h, 2, 0), 2);
    EXPECT_TRUE(FlushDiskFile(h));
    EXPECT_TRUE(CloseDiskFile(h));
    // -1 is a failure, unlike the 0 that marks the end of the file.
    EXPECT_EQ(ReadDiskFile(h, buf, 1), -1) << "closed handle";
    EXPECT_NE(GetDiskFileDate(f), -1);
}

TEST(OsLayerEvents, ManualResetEvent) {
    TWaitEvent* ev = CreateWaitEvent();
    // 1 means that the event was signalled and 2 that the time ran out. A limit of 0 asks without
    // waiting.
    EXPECT_EQ(WaitEvent(ev, 0), 2);
    EXPECT_TRUE(SignalEvent(ev));
    EXPECT_EQ(WaitEvent(ev, 0), 1);
    EXPECT_EQ(WaitEvent(ev, 0), 1) << "stays signalled until cleared";
    EXPECT_TRUE(ClearEvent(ev));
    EXPECT_EQ(WaitEvent(ev, 0), 2);

    std::thread t([ev] { SignalEvent(ev); });
    // It doesn't matter whether the thread signals before or after this wait begins, because the
    // signal stays set until cleared. The long limit matters only if the signal gets lost.
    EXPECT_EQ(WaitEvent(ev, 10000), 1);
    // The thread uses the event, so it has to end before the handle is closed. Closing also sets
    // the pointer to null.
    t.join();
    CloseEventHandle(ev);
    EXPECT_EQ(ev, nullptr);
}

TEST(OsLayerCritSect, ReentrantForItsThread) {
    // A critical section is allocated, then initialised, and at the end finished before it is
    // freed. FreeCritSect sets the pointer to null.
    TCritSect* cs = AllocCritSect();
    InitCritSect(cs);
    EnterCritSect(cs);
    EnterCritSect(cs);  // the holder may enter again
    std::atomic<bool> entered{false};
    std::thread t([&] {
        TCritSectGuard g(cs);
        entered = true;
    });
    // Two enters need two leaves. After this first one the other thread must still be waiting.
    LeaveCritSect(cs);
    // Gives the other thread time to get in if it wrongly could. A slow machine can't make the
    // check below fail, as the section is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered) << "still held once";
    LeaveCritSect(cs);
    // The guard in the thread leaves the section when it goes out of scope, so the thread has to
    // be finished before the section is taken down.
    t.join();
    EXPECT_TRUE(entered);
    DoneCritSect(cs);
    FreeCritSect(cs);
    EXPECT_EQ(cs, nullptr);
}

TEST(OsLayerMisc, TicksRoundingAndIdentity) {
    // The tick counter wraps at 2^32: 16 ticks up to the wrap and 5 after it make 21, which
    // unsigned subtraction gives directly.
    EXPECT_EQ(TicksBetween(0xFFFFFFF0u, 5u), 21u);
    EXPECT_EQ(RoundUpToMultiple(16, 8), 16);
    // A value that is already a multiple, as 16 and 0 are, stays as it is; 17 goes up to the next
    // one.
    EXPECT_EQ(RoundUpToMultiple(17, 8), 24);
    EXPECT_EQ(RoundUpToMultiple(0, 8), 0);

    const std::string g = NewGUIDString();
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters. The opening brace shifts the
    // hyphens by one, to 9, 14, 19 and 24.
    ASSERT_EQ(g.size(), 38u);
    EXPECT_EQ(g.front(), '{');
    EXPECT_EQ(g.back(), '}');
    for (std::size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ(g[i], '-');
    EXPECT_EQ(g.find_first_not_of("{}-0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(g, NewGUIDString());

    EXPECT_LE(GetComputerNameStr().size(), 15u);
    // Ends in a slash, so a file name can be appended as it is.
    EXPECT_EQ(GetTempDirectoryStr().back(), '/');
    EXPECT_FALSE(GetCurrentDirectoryStr().empty());
    EXPECT_EQ(GetOSPlatformID(), 2);
    // 2024-01-01 is 45292 as a date-time value; now is well after it.
    EXPECT_GT(CurrentUTCDateTime(), 45292.0);
}

TEST(OsLayerMisc, ResizeBuffer) {
    void* buf = nullptr;
    std::int32_t size = 0;
    // A null buffer of size 0 is the valid starting state. Pointer and size are both updated in
    // place and must be kept together.
    ResizeBuffer(10, buf, size, false);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(size, 10);
    std::memset(buf, 0xAB, 10);
    ResizeBuffer(4, buf, size, false);
    EXPECT_EQ(size, 10) << "never shrinks unless asked";
    ResizeBuffer(4, buf, size, true);
    EXPECT_EQ(size, 4);
    // Growing keeps the 4 bytes in use and clears the added ones. Bytes 4 to 9 held 0xAB before
    // the shrink, so the loop below would notice old content coming back.
    ResizeBuffer(10, buf, size, false);
    auto* bytes = static_cast<unsigned char*>(buf);
    EXPECT_EQ(bytes[3], 0xAB);
    for (int i = 4; i < 10; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // Size 0 frees the buffer even without the request to shrink, and brings back the starting
    // state.
    ResizeBuffer(0, buf, size, false);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(size, 0);

    void* block = nullptr;
    // Freeing a null pointer is allowed and leaves it null.
    FreeMemAndNil(block);
    EXPECT_EQ(block, nullptr);
    block = std::malloc(8);
    FreeBufferAndNil(block);
    EXPECT_EQ(block, nullptr);
}

}  // namespace
