/*
 * Exercises the engine's lists of open files: which handles share a file object, which uses
 * conflict, and when a file disappears. RegistryTest runs each case on disk and in memory through
 * handles on the same names, usually after Make has created the file and closed it again. The
 * later tests cover what one kind alone has, such as in-memory files ending with the engine or
 * region locks between two processes. Conflicts show as code 11013 and missing files as 11010.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/engine/base_file.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/engine_file.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/os_layer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

using namespace vovida;
using enginetest::CodeOf;
using testsupport::Channel;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {

class RegistryTest : public enginetest::FileKindTest {
  protected:
    // Creates Name(file) with some bytes, closed afterwards.
    void Make(const std::string& file, const std::string& bytes = "data") {
        auto f = Handle(file);
        f->CreateFile();
        f->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        // Closed here so that the test's own handles are the only ones on the file; a handle left
        // open would make exclusive uses fail.
        f->Close();
    }
};

TEST_P(RegistryTest, OpenersShareOneFileObject) {
    Make("t.dat");
    auto a = Handle("t.dat");
    auto b = Handle("T.DAT ");  // other case, trailing blank: the same name
    a->Open();
    b->Open();
    EXPECT_EQ(a->GetSharedFile(), b->GetSharedFile());
    // The file object is shared but each handle keeps its own ID, so two users of one file can
    // still be told apart.
    EXPECT_NE(a->GetHandleID(), b->GetHandleID());
    a->Close();
    EXPECT_TRUE(engine.FileExists(Name("t.dat"), InMemory()));
    std::size_t index;
    {
        // Each kind of file has its own list and lock, and the lock is held while FindFile
        // searches that list.
        std::lock_guard<std::recursive_mutex> lock(InMemory() ? engine.MemoryFilesLock
                                                               : engine.DiskFilesLock);
        EXPECT_TRUE(engine.FindFile(Name("t.dat"), InMemory(), index)) << "still open by b";
    }
    b->Close();
}

TEST_P(RegistryTest, ExclusiveUseAndFilesInUse) {
    Make("t.dat");
    Make("u.dat");
    auto a = Handle("t.dat");
    a->Open();
    auto b = Handle("t.dat");
    b->Exclusive = true;
    EXPECT_EQ(CodeOf([&] { b->Open(); }), 11013) << "exclusive open of an open file";
    EXPECT_EQ(CodeOf([&] { b->DeleteFile(); }), 11013) << "delete of an open file";
    EXPECT_EQ(CodeOf([&] { b->RenameFile(Name("v.dat")); }), 11013) << "rename of an open file";
    EXPECT_EQ(CodeOf([&] { b->CreateFile(); }), 11013) << "create over an open file";
    a->Close();

    // The same handle opens now, so the four refused calls left nothing behind in it and a's close
    // was all it waited for.
    b->Open();  // exclusively
    auto c = Handle("t.dat");
    // Even a handle that only reads is refused while b holds the file exclusively.
    c->ReadOnly = true;
    EXPECT_EQ(CodeOf([&] { c->Open(); }), 11013) << "any open of a file held exclusively";
    b->Close();

    auto u = Handle("u.dat");
    u->Open();
    // The engine's own RenameFile returns the code negated, where the handle's methods raise it.
    // The target counts as registered because u has it open.
    EXPECT_EQ(engine.RenameFile(Name("t.dat"), InMemory(), Name("u.dat")), -11013)
        << "onto a registered name";
    u->Close();

    auto missing = Handle("missing.dat");
    EXPECT_EQ(CodeOf([&] { missing->Open(); }), 11010);
    // The expectation above already shows that Open raises; this second try looks at the name the
    // error carries.
    try {
        missing->Open();
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.TableName, Name("missing.dat")) << "errors name the file";
    }
}

TEST_P(RegistryTest, RenameAndDelete) {
    Make("old.dat", "contents");
    auto f = Handle("old.dat");
    f->RenameFile(Name("new.dat"));
    // The handle takes on the new name, so the Open and DeleteFile below act on new.dat.
    EXPECT_EQ(f->Name, Name("new.dat"));
    EXPECT_FALSE(engine.FileExists(Name("old.dat"), InMemory()));
    f->Open();
    char buf[8];
    EXPECT_EQ(f->Read(buf, 8, false), 8);
    EXPECT_EQ(std::string(buf, 8), "contents");
    f->Close();
    f->DeleteFile();
    EXPECT_FALSE(engine.FileExists(Name("new.dat"), InMemory()));
    EXPECT_EQ(CodeOf([&] { f->DeleteFile(); }), 11010);
}

TEST_P(RegistryTest, ClosingTheLastHandleOfATemporaryFileDeletesIt) {
    auto f = Handle("tmp.dat");
    f->Temporary = true;
    f->CreateFile();
    f->Write("x", 1);
    // The file is there until the close, so its absence afterwards is the work of Close and not of
    // a failed create.
    EXPECT_TRUE(engine.FileExists(Name("tmp.dat"), InMemory()));
    f->Close();
    EXPECT_FALSE(engine.FileExists(Name("tmp.dat"), InMemory()));
}

TEST_P(RegistryTest, TwoHandlesConflictOnRegionLocks) {
    Make("t.dat");
    auto a = Handle("t.dat");
    auto b = Handle("t.dat");
    a->Open();
    b->Open();
    const std::int64_t high = 0xFFFFFFFFLL - 10;
    EXPECT_TRUE(a->LockRegion(true, high, 1));
    EXPECT_FALSE(b->LockRegion(true, high, 1)) << "another session of the process";
    // Locks are not counted: a handle cannot take a range it already holds, and one unlock further
    // down frees it.
    EXPECT_FALSE(a->LockRegion(true, high, 1)) << "the same handle again";
    // The range runs from high - 5 to high + 4 and so includes the locked byte. The next line
    // locks its direct neighbour, which is free.
    EXPECT_FALSE(b->LockRegion(true, high - 5, 10)) << "an overlapping range";
    EXPECT_TRUE(b->LockRegion(true, high + 1, 1));
    EXPECT_TRUE(a->LockRegion(false, high, 1));
    EXPECT_TRUE(b->LockRegion(true, high, 1));
    EXPECT_TRUE(b->LockRegion(false, high, 1));
    EXPECT_TRUE(b->LockRegion(false, high + 1, 1));
    TEngineFile closed(engine);
    EXPECT_FALSE(closed.LockRegion(true, 0, 1));
}

TEST_P(RegistryTest, UniqueNamesAreTaken) {
    // Unique names start with up to five leading digits of the calling thread's ID, followed by a
    // counter.
    const std::string digits = std::to_string(CurrentThreadID()).substr(0, 5);
    const std::string folder = InMemory() ? "Memory/Temp" : dir.path();
    const std::string first = engine.GetUniqueFileName(folder, ".dat", InMemory());
    EXPECT_EQ(first, folder + "/" + digits + "0.dat");
    EXPECT_TRUE(engine.FileExists(first, InMemory())) << "the name is taken at once";
    // A trailing slash on the folder is not doubled. The counter moves to 1 because the first name
    // already exists as a file.
    const std::string second = engine.GetUniqueFileName(folder + "/", ".dat", InMemory());
    EXPECT_EQ(second, folder + "/" + digits + "1.dat");

    // The caller creates over the name it was given.
    auto f = std::make_unique<TEngineFile>(engine);
    f->Name = first;
    f->InMemory = InMemory();
    f->CreateFile();
    f->Write("abc", 3);
    f->Close();
    // Creating over the first name kept it in use, so 0 and 1 are both taken and 2 comes next.
    EXPECT_EQ(engine.GetUniqueFileName(folder, ".dat", InMemory()), folder + "/" + digits + "2.dat");
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegistryTest, ::testing::Values(false, true),
                         enginetest::FileKindName);

TEST(MemoryDatabase, FilesLiveUntilDeletedOrTheEngineStops) {
    TDataEngine engine;
    engine.StartEngine("vovida.lck");
    {
        TEngineFile f(engine);
        f.InMemory = true;
        f.Name = "Memory/Items.dat";
        EXPECT_EQ(CodeOf([&] { f.Open(); }), 11010) << "in-memory files exist only once created";
        f.CreateFile();
        f.Write("kept", 4);
        f.Close();
        f.Open();  // closed by all users, the file keeps its contents
        char buf[4];
        EXPECT_EQ(f.Read(buf, 4, false), 4);
        EXPECT_EQ(std::string(buf, 4), "kept");
        f.Close();
    }
    EXPECT_TRUE(engine.FileExists("Memory/Items.dat", true));
    std::vector<std::string> names;
    // The pattern matches regardless of case, and the last argument decides whether names keep
    // their extension. The second call must replace the list, since one entry is expected again.
    engine.ListFiles(true, "memory/*.DAT", names, false);
    EXPECT_EQ(names, std::vector<std::string>{"Items"});
    engine.ListFiles(true, "Memory/*", names, true);
    EXPECT_EQ(names, std::vector<std::string>{"Items.dat"});

    engine.StopEngine();
    EXPECT_FALSE(engine.FileExists("Memory/Items.dat", true)) << "stopping empties the database";
    EXPECT_TRUE(engine.MemoryFiles.empty());
}

TEST(MemoryDatabase, AFileOpenAtStopStaysUsableByItsHolder) {
    TDataEngine engine;
    TEngineFile f(engine);
    f.InMemory = true;
    f.Name = "Memory/a.dat";
    f.CreateFile();
    // Stopped while f is still open, so the registry drops a file that a handle is using.
    engine.StopEngine();
    f.Write("x", 1);  // the holder's object lives on, unregistered
    f.Close();
    EXPECT_FALSE(engine.FileExists("Memory/a.dat", true));
}

TEST(DiskRegistry, NamesDifferingOnlyInPunctuationAreDifferentFiles) {
    TempDir dir;
    TDataEngine engine;
    TEngineFile a(engine), b(engine);
    a.Name = dir.file("ab.dat");
    b.Name = dir.file("a-b.dat");
    a.CreateFile();
    b.CreateFile();
    // A name comparison that ignored punctuation would find ab.dat and a-b.dat equal and hand both
    // handles one file object.
    EXPECT_NE(a.GetSharedFile(), b.GetSharedFile());
}

TEST(DiskRegistry, ReadOnlyAttributeComesBack) {
    TempDir dir;
    dir.write("ro.dat", "abc");
    ::chmod(dir.file("ro.dat").c_str(), 0444);
    TDataEngine engine;
    TEngineFile f(engine);
    f.Name = dir.file("ro.dat");
    f.Open();
    // The handle did not ask for read-only use; Open found the file's attribute and set both
    // flags, and the write below is refused with 9218.
    EXPECT_TRUE(f.ReadOnly);
    EXPECT_TRUE(f.ReadOnlyAttribute);
    EXPECT_EQ(CodeOf([&] { f.Write("x", 1); }), 9218);
}

TEST(DiskRegistry, TwoProcessesConflictOnLocks) {
    TempDir dir;
    TDataEngine engine;
    TEngineFile f(engine);
    f.Name = dir.file("t.dat");
    f.CreateFile();
    f.Close();
    f.Open();
    const std::int64_t high = 0xFFFFFFFFLL - 3;
    ASSERT_TRUE(f.LockRegion(true, high, 1));
    Channel locked, done;
    // The two sides take turns: the child fails to lock and posts locked, the parent unlocks and
    // posts done, then the child locks. Exit code 1 means the first lock wrongly succeeded, 3 that
    // the second failed.
    ChildProcess child([&] {
        // The child drops what it inherited and opens the file for itself.
        engine.FreeDiskFiles();
        TEngineFile g(engine);
        // The other spelling has to reach the existing t.dat, or the two processes would lock
        // different files and never conflict.
        g.Name = dir.file("T.DAT");
        g.Open();
        if (g.LockRegion(true, high, 1)) return 1;
        locked.Post();
        if (done.Wait() < 0) return 2;
        return g.LockRegion(true, high, 1) ? 0 : 3;
    });
    ASSERT_EQ(locked.Wait(), 1);
    // The unlock must come before done is posted, or the child could try again too early and exit
    // with 3.
    EXPECT_TRUE(f.LockRegion(false, high, 1));
    done.Post();
    EXPECT_EQ(child.Join(), 0);
}

}  // namespace
