// The table cursor's object and lifecycle: names, opening and closing, change
// detection between cursors and sessions, exclusive and read-only-file cursors,
// the properties of closed tables, the text-index parameter pages, the buffer
// access of the B-tree, record and BLOB code, read-ahead, calculated fields and
// filter expressions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "storage/engine/kept_table_files.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace {

using enginetest::AppendIndexedItem;
using enginetest::AppendItem;
using enginetest::CodeOf;
using enginetest::CursorTest;
using enginetest::ItemsDefinition;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::PostItem;
using enginetest::RemoveKeysOf;
using enginetest::TSessionDatabase;
using namespace vovida;

class DataCursorTest : public CursorTest {
  protected:
    void SetUp() override { CreateTable(ItemsDefinition()); }
    // Sets the Amount of Cursor's Nth record in record order to Amount; inside a
    // transaction the change stays in the record cache until it commits.
    static void ChangeAmountOfNth(TDataCursor& Cursor, std::int32_t N, std::int32_t Amount) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(Cursor.GetRecordBufferSize()));
        Cursor.SetToBegin();
        for (std::int32_t n = 0; n < N; ++n) ASSERT_EQ(Cursor.GetNextRecord(r.data()), 0);
        ASSERT_EQ(Cursor.GetCurrentRecord(r.data(), true), 0);
        Cursor.WriteFieldValue(2, r.data(), false, false, &Amount);
        Cursor.ModifyRecord(r.data(), true, false, true);
        ASSERT_TRUE(Cursor.GetTable()->GetDataFile().HasDirtyBuffers());
    }
    // What a cursor opened now walks in record-number order: each record's slot,
    // or with IDs its ID field. The cursor's record count must agree.
    std::vector<std::int32_t> WalkNewCursor(bool IDs) {
        auto cursor = NewCursor();
        cursor->SourceTable = true;
        cursor->OpenCursor();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        std::vector<std::int32_t> seen;
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            bool isNull = false;
            std::int32_t id = 0;
            if (IDs) cursor->ReadFieldValue(1, record.data(), isNull, &id);
            seen.push_back(IDs ? id : cursor->GetPhysicalRecordNumber());
        }
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(seen.size()));
        return seen;
    }
    // Items 1 to 5 in slots 1 to 5, then slot 3's record removed and its slot
    // freed: a table with a hole for record-order walks.
    void MakeFiveItemsWithSlotThreeFreed() {
        auto writer = OpenExclusive();
        for (std::int32_t n = 1; n <= 5; ++n) AppendIndexedItem(*writer, n, n * 10);
        writer->WriteLockTable();
        RemoveKeysOf(*writer, 3);
        TRecord* record = nullptr;
        ASSERT_TRUE(writer->GetRecordBuffer(3, kReadDirectionNone, record));
        writer->FreeRecordSlot(record);
        writer->DecTableRecordCount();
        writer->FlushBuffers(false, false, false, false, true);
        writer->WriteUnlockTable();
    }
    // Table "Scattered" keyed by ID, whose IDs fall as the slots rise: ID i lies in
    // slot Records + 1 - i, with that slot number as its amount.
    void MakeScattered(std::int32_t Records) {
        TTableDefinition definition = ItemsDefinition();
        definition.PrimaryIndex = enginetest::MakeIndex("", {1}, true);
        CreateTable(definition, "Scattered");
        auto writer = OpenCursor("Scattered");
        for (std::int32_t n = 1; n <= Records; ++n) PostItem(*writer, Records + 1 - n, n);
    }
};

// ---------------------------------------------------------------------------
// Names

TEST_F(DataCursorTest, TableNamesLoseFolderAndDataExtensionAndAreCut) {
    auto cursor = NewCursor();
    const struct {
        std::string Given;
        std::string Kept;
    } cases[] = {
        {"Items", "Items"},
        {"data/Company.DAT", "Company"},
        {"C:\\books\\GLAccnt.dat", "GLAccnt"},
        {"  Items.dat  ", "Items"},
        {"Report.txt", "Report.txt"},
        {std::string(70, 'a') + ".dat", std::string(60, 'a')},
    };
    for (const auto& c : cases) {
        cursor->SetTableName(c.Given);
        EXPECT_EQ(cursor->GetTableName(), c.Kept) << c.Given;
        cursor->SetDisplayName(c.Given);
        EXPECT_EQ(cursor->GetDisplayName(), c.Kept) << c.Given;
    }
    cursor->SetDisplayName("");
    EXPECT_EQ(cursor->GetDisplayName(), std::string(60, 'a'));
}

TEST_F(DataCursorTest, AnOpenCursorKeepsItsTableNameAndMessagesUseTheDisplayName) {
    auto cursor = OpenCursor("items.DAT");
    cursor->SetDisplayName("Stock items");
    try {
        cursor->SetTableName("Other");
        FAIL() << "renamed an open cursor";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_TABLEOPEN);
        EXPECT_EQ(e.TableName, "Stock items");
        EXPECT_NE(std::string(e.what()).find("The table 'Stock items' is already in use"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(cursor->GetTableName(), "items");
}

// ---------------------------------------------------------------------------
// Opening and closing

TEST_F(DataCursorTest, OpeningTakesTheSharedTableAndClosingGivesItBack) {
    auto first = OpenCursor();
    auto second = OpenCursor("ITEMS");
    ASSERT_TRUE(first->IsOpen());
    EXPECT_EQ(first->GetTable(), second->GetTable());
    EXPECT_EQ(first->GetTable()->GetOpenCount(), 2);
    EXPECT_EQ(first->GetFieldCount(), 2);
    EXPECT_EQ(first->GetFieldDef(2).Name, "Amount");
    EXPECT_EQ(first->GetFieldDef(2).OriginName, "Items.Amount");
    EXPECT_EQ(first->GetFieldDef(2).OriginFieldNumber, 2);
    EXPECT_EQ(first->GetActiveIndex(), kPrimaryIndexSlot);
    EXPECT_EQ(first->GetKeySize(), 5);
    // An empty table: no position.
    EXPECT_TRUE(first->IsBof());
    EXPECT_TRUE(first->IsEof());

    second->CloseCursor(false);
    EXPECT_FALSE(second->IsOpen());
    EXPECT_EQ(first->GetTable()->GetOpenCount(), 1);
    // A closed cursor keeps its name and opens again.
    second->OpenCursor();
    EXPECT_TRUE(second->IsOpen());
    first.reset();
    second.reset();
    EXPECT_EQ(db.Database->FindOpenTable("Items"), nullptr);
}

TEST_F(DataCursorTest, AFailedOpenLeavesTheCursorClosed) {
    auto missing = NewCursor("Nothing");
    EXPECT_EQ(CodeOf([&] { missing->OpenCursor(); }), VOVIDA_OSENOENT);
    EXPECT_FALSE(missing->IsOpen());

    auto user = OpenCursor();
    auto exclusive = NewCursor();
    exclusive->Exclusive = true;
    EXPECT_EQ(CodeOf([&] { exclusive->OpenCursor(); }), VOVIDA_OSEACCES);
    EXPECT_FALSE(exclusive->IsOpen());
    EXPECT_EQ(user->GetTable()->GetOpenCount(), 1);
}

TEST_F(DataCursorTest, ASourceTableCursorWalksLiveRecordsInRecordNumberOrder) {
    MakeFiveItemsWithSlotThreeFreed();
    auto source = NewCursor();
    source->SourceTable = true;
    source->OpenCursor();
    EXPECT_EQ(source->GetActiveIndex(), kNoActiveIndex);
    EXPECT_EQ(source->GetKeySize(), 4);
    EXPECT_EQ(source->GetRecordCount(), 4);
    EXPECT_TRUE(source->IsBof());
    EXPECT_FALSE(source->IsEof());
}

// A source table's cursor told to open on its index builds no record-order state
// at the open; switched to record order it walks exactly what a record-order open
// walks (live records only).
TEST_F(DataCursorTest, ASourceTableOpenedOnItsIndexTakesRecordOrderWhenSwitched) {
    MakeFiveItemsWithSlotThreeFreed();
    auto source = NewCursor();
    source->SourceTable = true;
    source->SourceOnIndex = true;
    source->OpenCursor();
    EXPECT_EQ(source->GetActiveIndex(), kPrimaryIndexSlot);
    EXPECT_EQ(source->GetRecordCount(), 4);
    source->SwitchIndex(kNoActiveIndex);
    EXPECT_EQ(source->GetActiveIndex(), kNoActiveIndex);
    EXPECT_EQ(source->GetRecordCount(), 4);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(source->GetRecordBufferSize()));
    std::vector<std::int32_t> numbers;
    source->SetToBegin();
    while (source->GetNextRecord(record.data()) == 0) numbers.push_back(source->GetPhysicalRecordNumber());
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, 4, 5}));
}

// Pins the failure of an open that finds no data file: 11010 without a platform
// error number, also where a folder stands in the file's place (the open itself
// finds the file now, and its own failure must not show through).
TEST_F(DataCursorTest, AMissingTableFailsAsMissingWithoutAPlatformError) {
    std::filesystem::create_directory(std::filesystem::path(dir.path()) / "Folder.dat");
    for (const char* name : {"Nothing", "Folder"}) {
        auto missing = NewCursor(name);
        try {
            missing->OpenCursor();
            ADD_FAILURE() << name << " opened";
        } catch (const EVOVIDAEngineError& e) {
            EXPECT_EQ(e.ErrorCode, VOVIDA_OSENOENT) << name;
            EXPECT_EQ(e.OSError, 0) << name;
        }
        EXPECT_FALSE(missing->IsOpen());
    }
}

TEST_F(DataCursorTest, CursorsStillRegisteredAreFreedWithTheirDatabase) {
    auto* session = started.Engine.CreateSession();
    TDataDirectory* database = session->OpenDatabase("Other", dir.path(), false, false, false);
    auto* cursor = new TDataCursor(*database);
    cursor->SetTableName("Items");
    cursor->OpenCursor();
    EXPECT_TRUE(TSafeObject::IsValid(cursor));
    started.Engine.FreeSession(session);
    EXPECT_FALSE(TSafeObject::IsValid(cursor));
}

// ---------------------------------------------------------------------------
// Change detection

TEST_F(DataCursorTest, TwoCursorsOfASessionSeeEachOthersHeaderChanges) {
    auto writer = OpenCursor();
    auto reader = OpenCursor();
    PostItem(*writer, 1, 10);
    EXPECT_FALSE(writer->TableChanged()) << "a cursor's own flush is not another user's change";
    EXPECT_TRUE(reader->TableChanged());
    EXPECT_EQ(reader->GetRecordCount(), 0);

    reader->BeginRead();
    reader->EndRead();
    EXPECT_FALSE(reader->TableChanged());
    EXPECT_EQ(reader->GetRecordCount(), 1);
    EXPECT_TRUE(reader->IsBof());
    EXPECT_FALSE(reader->IsEof());

    // A statement that changes its own source table looks away meanwhile.
    PostItem(*writer, 2, 20);
    reader->ChangeDetectionOff = true;
    reader->BeginRead();
    reader->EndRead();
    EXPECT_EQ(reader->GetRecordCount(), 1);
    reader->ChangeDetectionOff = false;
    reader->Refresh();
    EXPECT_EQ(reader->GetRecordCount(), 2);
}

TEST_F(DataCursorTest, AnotherSessionsChangeIsSeenThroughTheReadLock) {
    TSessionDatabase other(started.Engine, dir.path());
    auto writer = OpenCursor("Items", &other);
    auto reader = OpenCursor();
    PostItem(*writer, 1, 10);

    // Without strict change detection only the counters the table holds are looked
    // at, and nothing has read the header again yet.
    reader->BeginRead();
    reader->EndRead();
    EXPECT_EQ(reader->GetRecordCount(), 0);
    // A refresh takes the read lock, which reads the header.
    reader->Refresh();
    EXPECT_EQ(reader->GetRecordCount(), 1);
    EXPECT_FALSE(reader->GetTable()->GetLocks()->Holds(kTableReadLocked));

    // With strict change detection every read looks.
    db.Session->SetStrictChangeDetection(true);
    PostItem(*writer, 2, 20);
    reader->BeginRead();
    EXPECT_TRUE(reader->GetTable()->GetLocks()->Holds(kTableReadLocked));
    EXPECT_EQ(reader->GetRecordCount(), 2);
    reader->EndRead();
    EXPECT_FALSE(reader->GetTable()->GetLocks()->Holds(kTableReadLocked));

    // A cursor opened now sees the change at once and holds no lock afterwards.
    PostItem(*writer, 3, 30);
    auto late = OpenCursor();
    EXPECT_EQ(late->GetRecordCount(), 3);
    EXPECT_EQ(reader->GetRecordCount(), 2);
    EXPECT_FALSE(late->GetTable()->GetLocks()->Holds(kTableReadLocked));
}

// A kept read period holds the table's read lock across operations, gives it back
// after every k-th of them (the long-scan share) so that a writer of another
// session gets in, and the next period sees that writer's change.
TEST_F(DataCursorTest, AKeptReadPeriodGivesTheReadLockBackAtBoundedIntervals) {
    started.Engine.TableWriteLockRetryCount = 2;
    started.Engine.TableWriteLockWaitTime = 1;
    started.Engine.TableMaxReadLockCount = 10;
    TSessionDatabase other(started.Engine, dir.path());
    auto writer = OpenCursor("Items", &other);
    for (std::int32_t n = 1; n <= 40; ++n) PostItem(*writer, n, n * 10);  // 40 slots: k = 4
    auto reader = OpenCursor();
    TDataTable& table = *reader->GetTable();
    // A read that misses the cache, as the reads of a report's walk do.
    auto read = [&](std::int32_t slot) {
        table.DiscardBuffers(false, false, false);
        enginetest::ReadSlot(*reader, slot);
    };
    auto held = [&] { return table.GetLocks()->Holds(kTableReadLocked); };
    constexpr std::uint16_t kWriteLockFailed = 10227;

    reader->KeepReadPeriod(true);
    read(1);
    EXPECT_TRUE(held());
    EXPECT_EQ(CodeOf([&] { PostItem(*writer, 41, 410); }), kWriteLockFailed);
    read(2);
    read(3);
    EXPECT_TRUE(held());
    read(4);
    EXPECT_FALSE(held()) << "the fourth operation under the lock gives it back";
    PostItem(*writer, 41, 410);
    // The next period starts with the header check, as every lock does.
    read(1);
    EXPECT_TRUE(held());
    EXPECT_EQ(reader->GetTableRecordCount(), 41);
    reader->KeepReadPeriod(false);
    EXPECT_FALSE(held());

    // Without a kept period each operation gives the lock back.
    read(2);
    EXPECT_FALSE(held());
    // Closing ends a kept period.
    reader->KeepReadPeriod(true);
    read(3);
    EXPECT_TRUE(held());
    reader->CloseCursor(false);
    PostItem(*writer, 42, 420);
}

// Pins a hold-and-wait: a kept read period must not hold its table's read lock
// while the session waits for another table's lock, which a writer holding that
// other table and waiting for the first would wait out to its last try. A yielding
// period gives its lock back first; block reads keep the period's lock too.
TEST_F(DataCursorTest, AYieldingReadPeriodGivesItsLockBackBeforeAnotherTablesLock) {
    started.Engine.TableMaxReadLockCount = 10;
    MakeScattered(40);
    {
        auto writer = OpenCursor();
        for (std::int32_t n = 1; n <= 40; ++n) PostItem(*writer, n, n * 10);  // 40 slots: k = 4
    }
    auto reader = OpenCursor();
    auto other = OpenCursor("Scattered");
    TDataTable& table = *reader->GetTable();
    TDataTable& otherTable = *other->GetTable();
    auto held = [](TDataTable& t) { return t.GetLocks()->Holds(kTableReadLocked); };
    auto read = [&](TDataCursor& cursor, std::int32_t slot) {
        cursor.GetTable()->DiscardBuffers(false, false, false);
        enginetest::ReadSlot(cursor, slot);
    };

    reader->KeepReadPeriod(true, true);
    read(*reader, 1);
    EXPECT_TRUE(held(table));
    // A block read of a kept period keeps the lock as a single read does.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(reader->GetRecordBufferSize()) * 4);
    std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(reader->GetKeySize()) * 4);
    std::int32_t count = 2;
    reader->ReadFirstRecordBlock(count, block.data(), bookmarks.data());
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(held(table));
    // Another table's lock: the kept one goes back first.
    read(*other, 3);
    EXPECT_FALSE(held(table));
    EXPECT_FALSE(held(otherTable));
    read(*reader, 2);
    EXPECT_TRUE(held(table));
    reader->KeepReadPeriod(false);
    EXPECT_FALSE(held(table));

    // A period that does not yield keeps its lock over another table's reads.
    reader->KeepReadPeriod(true);
    read(*reader, 1);
    read(*other, 3);
    EXPECT_TRUE(held(table));
    reader->KeepReadPeriod(false);
    EXPECT_FALSE(held(table));
}

TEST_F(DataCursorTest, AnExclusiveCursorTakesNoLocksAndNeverResyncs) {
    auto cursor = OpenExclusive();
    TDataTable& table = *cursor->GetTable();
    EXPECT_EQ(table.GetLocks(), nullptr);
    db.Session->SetStrictChangeDetection(true);
    PostItem(*cursor, 1, 10);
    cursor->LockRecord(1);
    cursor->LockTable();
    EXPECT_FALSE(table.IsRecordLocked(1));
    EXPECT_FALSE(table.IsTableLocked());
    cursor->UnlockRecord(1);
    cursor->UnlockTable();
    EXPECT_FALSE(cursor->ReadLockTable());
    EXPECT_FALSE(cursor->TableChanged());

    // Its flush only flags the headers: the file is written at close.
    const std::int32_t slots = table.GetPhysicalRecordCount();
    EXPECT_EQ(slots, 1);
    EXPECT_TRUE(table.GetDataFile().HeaderChanged);
    cursor.reset();
    auto reader = OpenCursor();
    EXPECT_EQ(reader->GetRecordCount(), 1);
}

TEST_F(DataCursorTest, ACursorOverReadOnlyFilesIsReadOnlyAndTakesNoLocks) {
    for (const char* file : {"Items.dat", "Items.idx"})
        std::filesystem::permissions(dir.file(file), std::filesystem::perms::owner_read,
                                     std::filesystem::perm_options::replace);
    auto cursor = OpenCursor();
    EXPECT_TRUE(cursor->ReadOnly);
    EXPECT_TRUE(cursor->ReadOnlyFiles);
    EXPECT_EQ(cursor->GetTable()->GetLocks(), nullptr);
    cursor->LockRecord(1);
    cursor->WriteLockTable();
    EXPECT_FALSE(cursor->GetTable()->IsRecordLocked(1));
    EXPECT_FALSE(cursor->ReadLockTable());
    EXPECT_EQ(CodeOf([&] { cursor->CheckWritable(); }), VOVIDA_OSEACCES);
    // Semaphores work for every cursor.
    EXPECT_TRUE(cursor->LockSemaphore(7));
    EXPECT_TRUE(cursor->UnlockSemaphore(7));
}

// ---------------------------------------------------------------------------
// Locks

TEST_F(DataCursorTest, RecordLocksOfTwoSessionsCollideAndSemaphoresStayInRange) {
    TSessionDatabase other(started.Engine, dir.path(), 1, 5);
    auto first = OpenCursor();
    auto second = OpenCursor("Items", &other);
    AppendItem(*first, 1, 10);
    second->Refresh();

    first->LockRecord(1);
    first->EndRead();
    EXPECT_TRUE(first->GetTable()->IsRecordLocked(1));
    EXPECT_EQ(CodeOf([&] { second->LockRecord(1); }), VOVIDA_RECLOCKFAILED);
    second->EndRead();
    first->UnlockRecord(1);
    EXPECT_EQ(CodeOf([&] { first->UnlockRecord(1); }), VOVIDA_UNLOCKFAILED);
    second->LockRecord(1);
    second->EndRead();
    second->UnlockRecord(1);

    EXPECT_FALSE(first->LockSemaphore(0));
    EXPECT_FALSE(first->LockSemaphore(1025));
    EXPECT_TRUE(first->LockSemaphore(1024));
    EXPECT_FALSE(second->LockSemaphore(1024));
    EXPECT_FALSE(second->UnlockSemaphore(1024));
    EXPECT_TRUE(first->UnlockSemaphore(1024));
}

TEST_F(DataCursorTest, AWriteLockThatFindsAChangeResyncs) {
    TSessionDatabase other(started.Engine, dir.path());
    auto writer = OpenCursor("Items", &other);
    auto cursor = OpenCursor();
    PostItem(*writer, 1, 10);
    cursor->WriteLockTable();
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    EXPECT_FALSE(cursor->TableChanged());
    cursor->WriteUnlockTable();
}

// ---------------------------------------------------------------------------
// Properties and state

TEST_F(DataCursorTest, AClosedCursorAnswersFromTheDataHeader) {
    TTableDefinition definition = ItemsDefinition();
    definition.IndexPageSize = 2048;
    definition.BlobBlockSize = 1024;
    definition.UserMajorVersion = 7;
    definition.UserMinorVersion = 3;
    definition.Description = "Stock on hand";
    definition.LastAutoIncValue = 41;
    CreateTable(definition, "Stock");

    auto cursor = NewCursor("Stock");
    EXPECT_EQ(cursor->GetIndexPageSize(), 2048);
    EXPECT_EQ(cursor->GetUsableIndexPageSize(), 2048 - 13);
    EXPECT_EQ(cursor->GetBlobBlockSize(), 1024);
    EXPECT_EQ(cursor->GetUsableBlobBlockSize(), 1024 - 18);
    EXPECT_EQ(cursor->GetUserMajorVersion(), 7);
    EXPECT_EQ(cursor->GetUserMinorVersion(), 3);
    EXPECT_EQ(cursor->GetDescription(), "Stock on hand");
    EXPECT_EQ(cursor->GetLastAutoIncValue(), 41);
    EXPECT_EQ(cursor->GetLocaleID(), 0u);
    EXPECT_FALSE(cursor->IsEncrypted());
    EXPECT_EQ(cursor->GetPassword(), "");
    EXPECT_EQ(cursor->GetTableSize(), 0);
    EXPECT_GT(cursor->GetLastUpdated(), 0.0);

    cursor->OpenCursor();
    EXPECT_EQ(cursor->GetIndexPageSize(), 2048);
    EXPECT_EQ(cursor->GetDescription(), "Stock on hand");
    EXPECT_EQ(cursor->GetTableSize(),
              cursor->GetTable()->GetDataFileSize() + cursor->GetTable()->GetIndexFileSize());
    EXPECT_EQ(cursor->GetProgressStepPercent(), 5);
}

TEST_F(DataCursorTest, AnEncryptedTableAnswersWithTheSessionPasswordThatOpensIt) {
    TTableDefinition definition = ItemsDefinition();
    definition.Encrypted = true;
    definition.Password = "Quartz9";
    CreateTable(definition, "Secret");
    auto cursor = NewCursor("Secret");
    EXPECT_TRUE(cursor->IsEncrypted());
    EXPECT_EQ(cursor->GetPassword(), "Quartz9");

    // Without the password, and without a handler to ask, the header is refused.
    db.Session->RemoveAllPasswords();
    EXPECT_EQ(CodeOf([&] { cursor->GetIndexPageSize(); }), VOVIDA_NOTSUFFTABLERIGHTS);
    db.Session->SetPasswordHandler([](TDataSession& Session) {
        Session.AddPassword("Quartz9");
        return true;
    });
    EXPECT_EQ(cursor->GetPassword(), "Quartz9");
}

// ---------------------------------------------------------------------------
// Text-index parameters

TEST_F(DataCursorTest, ANewTableHasTheDefaultTextIndexParameters) {
    auto cursor = OpenCursor();
    TLocaleStringList stopWords;
    TCharSet space;
    TCharSet include;
    TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
    ASSERT_EQ(cursor->GetTextIndexStopWords().GetCount(), stopWords.GetCount());
    for (std::int32_t i = 0; i < stopWords.GetCount(); ++i)
        EXPECT_EQ(cursor->GetTextIndexStopWords().Get(i), stopWords.Get(i));
    EXPECT_EQ(cursor->GetTextIndexSpaceChars(), space);
    EXPECT_EQ(cursor->GetTextIndexIncludeChars(), include);
    EXPECT_NE(cursor->GetDataRootPage(kTextIndexSlot), 0);
}

TEST_F(DataCursorTest, StopWordsThatFillSeveralPagesComeBackWhole) {
    std::vector<std::string> words;
    TLocaleStringList list;
    for (int i = 0; i < 300; ++i) {
        words.push_back("word" + std::to_string(1000 + i) +
                        std::string(static_cast<std::size_t>(i % 17), 'x'));
        list.Add(words.back());
    }
    TCharSet space = StringToCharSet(" ,;");
    TCharSet include = StringToCharSet("abcdefghijklmnopqrstuvwxyz0123456789");
    {
        auto writer = OpenExclusive();
        writer->SetTextIndexParams(&list, space, include);
        EXPECT_TRUE(writer->TextIndexParamsChanged());
    }
    auto reader = OpenCursor();
    const TLocaleStringList& read = reader->GetTextIndexStopWords();
    ASSERT_EQ(read.GetCount(), list.GetCount());
    for (std::int32_t i = 0; i < list.GetCount(); ++i) EXPECT_EQ(read.Get(i), list.Get(i));
    EXPECT_EQ(reader->GetTextIndexSpaceChars(), space);
    EXPECT_EQ(reader->GetTextIndexIncludeChars(), include);

    // The chain: raw pages, each value whole on one page.
    std::int32_t pages = 0;
    for (std::int32_t page = reader->GetDataRootPage(kTextIndexSlot); page != 0;) {
        TPage* raw = nullptr;
        ASSERT_TRUE(reader->GetIndexPage(page, raw, true));
        EXPECT_EQ(raw->GetPageType(), kPageRaw);
        page = raw->GetNextPage();
        reader->ReleaseIndexPage(raw);
        ++pages;
    }
    EXPECT_GT(pages, 2);

    // A shorter list rewrites the chain from its top.
    TLocaleStringList few;
    few.Add("the");
    {
        auto writer = NewCursor();
        writer->Exclusive = true;
        reader.reset();
        writer->OpenCursor();
        writer->SetTextIndexParams(&few, space, include);
    }
    auto again = OpenCursor();
    ASSERT_EQ(again->GetTextIndexStopWords().GetCount(), 1);
    EXPECT_EQ(again->GetTextIndexStopWords().Get(0), "the");
}

TEST_F(DataCursorTest, ADamagedParameterPageIsReportedAsACorruptIndex) {
    std::int32_t first = 0;
    {
        auto cursor = OpenCursor();
        first = cursor->GetDataRootPage(kTextIndexSlot);
        ASSERT_NE(first, 0);
    }
    const std::int64_t at = kFirstIndexPageOffset + std::int64_t{first - 1} * 1024;
    // A page that is no raw page, then a negative word count.
    for (const std::vector<std::uint8_t>& patch :
         {std::vector<std::uint8_t>{kPageLeaf}, std::vector<std::uint8_t>{kPageRaw}}) {
        TEngineFile file(started.Engine);
        file.Name = dir.file("Items.idx");
        file.Open();
        file.Seek(0, at);
        file.Write(patch.data(), 1);
        if (patch[0] == kPageRaw) {
            std::uint8_t count[4];
            PutLE32(count, 0xFFFFFFFFu);
            file.Seek(0, at + kPageHeaderSize);
            file.Write(count, 4);
        }
        file.Close();
        auto cursor = OpenCursor();
        EXPECT_EQ(CodeOf([&] { cursor->GetTextIndexStopWords(); }), VOVIDA_INDEXCORRUPT);
    }
}

// ---------------------------------------------------------------------------
// Buffer access

TEST_F(DataCursorTest, FreedPagesSlotsAndBlocksAreTakenAgainFirst) {
    auto cursor = OpenExclusive();
    TPage* page = cursor->GetNewIndexPage();
    const std::int32_t number = page->ElementNumber;
    EXPECT_EQ(page->GetPageType(), kPageRootNode);
    EXPECT_EQ(page->GetKeySize(), 5);
    cursor->FreeIndexPage(page);
    page = cursor->GetNewIndexPage();
    EXPECT_EQ(page->ElementNumber, number);
    cursor->ReleaseIndexPage(page);
    page = cursor->GetNewIndexPage();
    EXPECT_EQ(page->ElementNumber, number + 1);
    cursor->ReleaseIndexPage(page);

    AppendItem(*cursor, 1, 10);
    AppendItem(*cursor, 2, 20);
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetRecordBuffer(1, kReadDirectionNone, record));
    cursor->FreeRecordSlot(record);
    std::int32_t slot = 0;
    record = cursor->GetFreeRecordSlot(slot);
    EXPECT_EQ(slot, 1);
    cursor->ReleaseRecordBuffer(record);
    record = cursor->GetFreeRecordSlot(slot);
    EXPECT_EQ(slot, 3);
    cursor->ReleaseRecordBuffer(record);

    // A chain that leads to a slot in use is a damaged file, not a free slot.
    cursor->GetTable()->SetFirstFreeRecord(2);
    EXPECT_EQ(CodeOf([&] { cursor->GetFreeRecordSlot(slot); }), VOVIDA_FILECORRUPT);

    cursor->LevelUp();
    cursor->SetLevelPage(9);
    EXPECT_EQ(cursor->GetLevel(), 2);
    cursor->LevelDown();
    cursor->LevelDown();
    EXPECT_EQ(cursor->GetLevel(), 1);
    for (int i = 1; i < kMaxDescentLevels; ++i) cursor->LevelUp();
    EXPECT_EQ(CodeOf([&] { cursor->LevelUp(); }), VOVIDA_INDEXCORRUPT);
    cursor->ClearLevels();
    EXPECT_EQ(cursor->GetLevel(), 1);
}

TEST_F(DataCursorTest, TheRootOfAnEmptyIndexIsReportedEmpty) {
    auto cursor = OpenCursor();
    TPage* page = nullptr;
    EXPECT_EQ(cursor->GetActiveRootPage(page), TDataCursor::rpEmpty);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(cursor->GetRootPage(), 0);
}

TEST_F(DataCursorTest, RecordOrderReadAheadBridgesShortGaps) {
    // Visible records 4, 5, 6, 8 and 9, then 20, of 20 slots.
    {
        auto writer = OpenExclusive();
        for (std::int32_t n = 1; n <= 20; ++n) AppendIndexedItem(*writer, n, n);
        for (std::int32_t n = 1; n <= 20; ++n) {
            if ((n >= 4 && n <= 6) || n == 8 || n == 9 || n == 20) continue;
            RemoveKeysOf(*writer, n);
            TRecord* record = nullptr;
            ASSERT_TRUE(writer->GetRecordBuffer(n, kReadDirectionNone, record));
            writer->FreeRecordSlot(record);
            writer->DecTableRecordCount();
        }
    }
    auto cursor = NewCursor();
    cursor->SourceTable = true;
    cursor->OpenCursor();
    ASSERT_EQ(cursor->GetRecordCount(), 6);
    // Before the first record the cursor stands on it: record 4.
    ASSERT_EQ(cursor->GetPhysicalRecordNumber(), 4);
    const struct {
        std::int32_t Record;  // the current record
        std::int32_t Limit;
        int Direction;
        std::int32_t Count;
    } cases[] = {
        // 4 itself, 5 and 6, the gap at 7 bridged, 8 and 9; 10 to 19 are too many.
        {4, 8, kReadDirectionForward, 5},
        // A limit of 3 ends the count at 3.
        {4, 3, kReadDirectionForward, 3},
        // A limit of 8 bridges gaps of up to 4: not the ten of 10 to 19.
        {9, 8, kReadDirectionForward, 1},
        // A limit of 40 bridges gaps of up to 12, up to 20.
        {9, 40, kReadDirectionForward, 2},
        // Backward from 8: the gap at 7, then 6, 5 and 4.
        {8, 8, kReadDirectionBackward, 4},
        {4, 8, kReadDirectionBackward, 1},
    };
    // The open read record 4 already, deciding its own read-ahead.
    const std::int32_t decisions = cursor->ReadAheadDecisions;
    std::int32_t total = cursor->ReadAheadRecords;
    for (const auto& c : cases) {
        cursor->SetToPhysicalRecordNumber(c.Record);
        ASSERT_EQ(cursor->GetPhysicalRecordNumber(), c.Record);
        EXPECT_EQ(cursor->GetRecordReadAheadCount(c.Limit, c.Direction), c.Count)
            << "from " << c.Record << ", limit " << c.Limit;
        total += c.Count;
    }
    EXPECT_EQ(cursor->ReadAheadDecisions, decisions + static_cast<std::int32_t>(std::size(cases)));
    EXPECT_EQ(cursor->ReadAheadRecords, total);
}

// The slots in use in record-number order come from the header's counts and the
// deleted-record chain; a chain that disagrees with the counts is not trusted and
// the slots are read.
TEST_F(DataCursorTest, RecordOrderShowsTheSlotsInUseThroughTheDeletedRecordChain) {
    std::vector<std::int32_t> expected;
    {
        auto writer = OpenExclusive();
        for (std::int32_t n = 1; n <= 100; ++n) AppendIndexedItem(*writer, n, n);
        for (const std::int32_t n : {10, 70}) {
            RemoveKeysOf(*writer, n);
            TRecord* record = nullptr;
            ASSERT_TRUE(writer->GetRecordBuffer(n, kReadDirectionNone, record));
            writer->FreeRecordSlot(record);
            writer->DecTableRecordCount();
        }
    }
    for (std::int32_t n = 1; n <= 100; ++n)
        if (n != 10 && n != 70) expected.push_back(n);
    auto visible = [&] { return WalkNewCursor(false); };
    EXPECT_EQ(visible(), expected) << "the chain 70, 10";
    struct Case {
        std::int32_t Head;
        const char* What;
    };
    for (const Case c : {Case{5, "a chain from a slot in use"}, Case{0, "no chain though two are free"}}) {
        {
            auto writer = OpenExclusive();
            writer->GetTable()->SetFirstFreeRecord(c.Head);
        }
        EXPECT_EQ(visible(), expected) << c.What;
    }
}

// Records another session deletes, appends into freed slots or appends at the end
// while this session holds the table open are what a cursor opened afterwards in
// record-number order shows (strict change detection: the open reads the header):
// the slots in use are taken from the header as it is on file, not as this
// session last cached it.
TEST_F(DataCursorTest, RecordOrderShowsAnotherSessionsDeletesAndAppends) {
    db.Session->SetStrictChangeDetection(true);
    TSessionDatabase other(started.Engine, dir.path());
    auto writer = OpenCursor("Items", &other);
    auto holder = OpenCursor();  // keeps this session's table and its cache open
    for (std::int32_t n = 1; n <= 200; ++n) PostItem(*writer, n, n);
    std::vector<std::uint8_t> r(static_cast<std::size_t>(writer->GetRecordBufferSize()));
    auto deleteID = [&](std::int32_t ID) {
        writer->SetToBegin();
        while (writer->GetNextRecord(r.data()) == 0) {
            bool isNull = false;
            std::int32_t id = 0;
            writer->ReadFieldValue(1, r.data(), isNull, &id);
            if (id != ID) continue;
            writer->DeleteRecord(r.data(), true);
            return;
        }
        FAIL() << "no record " << ID;
    };
    auto visibleIDs = [&] {
        std::vector<std::int32_t> ids = WalkNewCursor(true);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    std::vector<std::int32_t> expected(200);
    for (std::int32_t n = 1; n <= 200; ++n) expected[static_cast<std::size_t>(n - 1)] = n;
    EXPECT_EQ(visibleIDs(), expected) << "no slot free";
    // A few free slots (the deleted-record chain), then more than one in 32 (a read
    // of every slot), then the chain taken up again by appends.
    const std::vector<std::int32_t> fewDeleted = {5, 77, 78, 200};
    for (const std::int32_t id : fewDeleted) {
        deleteID(id);
        std::erase(expected, id);
    }
    EXPECT_EQ(visibleIDs(), expected) << "a few slots free";
    for (std::int32_t id = 100; id < 120; ++id) {
        deleteID(id);
        std::erase(expected, id);
    }
    EXPECT_EQ(visibleIDs(), expected) << "many slots free";
    for (std::int32_t id = 300; id < 330; ++id) {
        PostItem(*writer, id, id);
        expected.push_back(id);
    }
    EXPECT_EQ(visibleIDs(), expected) << "the free slots taken again and the table grown";
}

// A block read of a table its record cache cannot hold reads the records in runs
// past the cache: the same records, forward and backward, in record order and in
// the order of an index whose records lie scattered; a change the cache still
// holds (a transaction's, not yet in the file) is read from the cache.
TEST_F(DataCursorTest, BlockReadsOfATableLargerThanItsCacheReadPastIt) {
    constexpr std::int32_t kRecords = 400;
    MakeScattered(kRecords);
    auto writer = OpenCursor();
    for (std::int32_t n = 1; n <= kRecords; ++n) PostItem(*writer, n, n * 10);
    // (ID, Amount, slot) of every record a walk in blocks of 37 reads.
    struct TRead {
        std::int32_t ID, Amount, Slot;
        bool operator==(const TRead&) const = default;
    };
    auto readAll = [](TDataCursor& Cursor, bool Forward) {
        const auto size = static_cast<std::size_t>(Cursor.GetRecordBufferSize());
        constexpr std::int32_t kBlock = 37;
        std::vector<std::uint8_t> records(size * kBlock);
        std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(Cursor.GetKeySize()) * kBlock);
        std::vector<TRead> reads;
        for (bool first = true;; first = false) {
            std::int32_t count = kBlock;
            const std::uint16_t status =
                enginetest::ReadBlockOn(Cursor, Forward, first, count, records.data(), bookmarks.data());
            // A block holds its records in order; backward, the blocks come last first.
            std::vector<TRead> block;
            for (std::int32_t n = 0; n < count; ++n) {
                const std::uint8_t* record = records.data() + size * static_cast<std::size_t>(n);
                TRead read{};
                bool isNull = false;
                Cursor.ReadFieldValue(1, record, isNull, &read.ID);
                Cursor.ReadFieldValue(2, record, isNull, &read.Amount);
                read.Slot = TDataCursor::GetRecordLink(record);
                block.push_back(read);
            }
            reads.insert(Forward ? reads.end() : reads.begin(), block.begin(), block.end());
            if (status != 0 || count == 0) break;
        }
        return reads;
    };
    std::vector<TRead> items, scattered;
    for (std::int32_t n = 1; n <= kRecords; ++n) {
        items.push_back({n, n * 10, n});
        scattered.push_back({n, kRecords + 1 - n, kRecords + 1 - n});
    }
    auto reader = OpenCursor();
    reader->LimitRecordCache(2048);
    ASSERT_LT(reader->GetTable()->GetDataFile().GetCapacity(), kRecords);
    EXPECT_EQ(readAll(*reader, true), items);
    EXPECT_EQ(readAll(*reader, false), items);
    auto walker = OpenCursor("Scattered");
    walker->LimitRecordCache(2048);
    walker->SwitchIndex(0);
    EXPECT_EQ(readAll(*walker, true), scattered);
    EXPECT_EQ(readAll(*walker, false), scattered);

    // A transaction's change stays in the cache until it commits.
    db.Database->StartTransaction({"Items"});
    const std::int32_t changed = -5;
    ASSERT_NO_FATAL_FAILURE(ChangeAmountOfNth(*writer, 200, changed));
    std::vector<TRead> inTransaction = items;
    inTransaction[199].Amount = changed;
    EXPECT_EQ(readAll(*reader, true), inTransaction);
    EXPECT_EQ(readAll(*reader, false), inTransaction);
    db.Database->RollbackTransaction();
    EXPECT_EQ(readAll(*reader, true), items);
}

// A table of the in-memory database is read in blocks by copies from its memory,
// even where it fits its record cache: no record is made a cached buffer, in
// record order and in an index's order, shared and exclusive; a change still
// dirty in the cache (a transaction's) is read from there.
TEST_F(DataCursorTest, BlockReadsOfAnInMemoryTableLeaveNoRecordInTheCache) {
    constexpr std::int32_t kRecords = 100;
    constexpr std::int32_t kBlock = 16;
    TSessionDatabase memory{started.Engine, "", 2, 10, "Memory"};
    {
        auto creator = NewCursor("Items", &memory);
        creator->Exclusive = true;
        TTableDefinition definition = ItemsDefinition();
        creator->CreateTable(definition, {}, false);
    }
    auto writer = OpenCursor("Items", &memory);
    for (std::int32_t n = 1; n <= kRecords; ++n) PostItem(*writer, n, n * 10);
    writer.reset();
    auto amounts = [&](TDataCursor& Cursor) {
        const auto size = static_cast<std::size_t>(Cursor.GetRecordBufferSize());
        std::vector<std::uint8_t> records(size * kBlock);
        std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(Cursor.GetKeySize()) * kBlock);
        std::vector<std::int32_t> seen;
        for (bool first = true;; first = false) {
            std::int32_t count = kBlock;
            const std::uint16_t status = first ? Cursor.ReadFirstRecordBlock(count, records.data(), bookmarks.data())
                                               : Cursor.ReadNextRecordBlock(count, records.data(), bookmarks.data());
            for (std::int32_t n = 0; n < count; ++n) {
                bool isNull = false;
                std::int32_t amount = 0;
                Cursor.ReadFieldValue(2, records.data() + size * static_cast<std::size_t>(n), isNull, &amount);
                seen.push_back(amount);
            }
            if (status != 0 || count == 0) break;
        }
        return seen;
    };
    std::vector<std::int32_t> expected(kRecords);
    for (std::int32_t n = 1; n <= kRecords; ++n) expected[static_cast<std::size_t>(n - 1)] = n * 10;
    for (const bool exclusive : {false, true}) {
        auto reader = NewCursor("Items", &memory);
        reader->Exclusive = exclusive;
        reader->OpenCursor();
        TDataFile& file = reader->GetTable()->GetDataFile();
        ASSERT_TRUE(file.InMemory);
        ASSERT_GE(file.GetCapacity(), kRecords);
        for (const std::uint8_t index : {kNoActiveIndex, std::uint8_t{0}}) {
            SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + (index == 0 ? ", by index" : ", by slot"));
            reader->SwitchIndex(index);
            file.DropAll();
            EXPECT_EQ(amounts(*reader), expected);
            EXPECT_EQ(file.GetBufferCount(), 0);
        }
    }

    memory.Database->StartTransaction({"Items"});
    auto changer = OpenCursor("Items", &memory);
    const std::int32_t changed = -5;
    ASSERT_NO_FATAL_FAILURE(ChangeAmountOfNth(*changer, 40, changed));
    expected[39] = changed;
    EXPECT_EQ(amounts(*changer), expected);
    memory.Database->RollbackTransaction();
}

// A walk in record-number order in blocks of a table larger than its cache: each
// block's run ends with the block and the next block's run goes on from there,
// twice as long, so that once the runs have grown a block takes one read; after
// each block the cursor stands on its last record, which is the current record
// (an edit of it compares against that).
TEST_F(DataCursorTest, BlocksInRecordOrderPastTheCacheTakeOneReadEachAndEndOnTheirLast) {
    auto writer = OpenCursor();
    const std::int32_t elementSize = writer->GetTable()->GetDataFile().GetElementSize();
    // Blocks three first runs long: a run begun afresh in each block takes two reads.
    const std::int32_t block = 3 * std::max(4096 / elementSize, 1);
    const std::int32_t records = 10 * block + 5;
    for (std::int32_t n = 1; n <= records; ++n) PostItem(*writer, n, n * 10);
    auto reader = OpenCursor();
    reader->LimitRecordCache(2048);
    reader->SwitchIndex(kNoActiveIndex);
    ASSERT_LT(reader->GetTable()->GetDataFile().GetCapacity(), records);
    const auto size = static_cast<std::size_t>(reader->GetRecordBufferSize());
    std::vector<std::uint8_t> blockRecords(size * static_cast<std::size_t>(block));
    std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(reader->GetKeySize()) *
                                        static_cast<std::size_t>(block));
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        const std::int32_t decisions = reader->ReadAheadDecisions;
        std::int32_t blocks = 0;
        std::vector<std::int32_t> ids;
        for (bool first = true;; first = false) {
            std::int32_t count = block;
            std::uint8_t* r = blockRecords.data();
            std::uint8_t* b = bookmarks.data();
            const std::uint16_t status = enginetest::ReadBlockOn(*reader, forward, first, count, r, b);
            ++blocks;
            std::vector<std::int32_t> blockIDs;
            for (std::int32_t n = 0; n < count; ++n) {
                bool isNull = false;
                std::int32_t id = 0;
                reader->ReadFieldValue(1, r + size * static_cast<std::size_t>(n), isNull, &id);
                blockIDs.push_back(id);
            }
            ids.insert(forward ? ids.end() : ids.begin(), blockIDs.begin(), blockIDs.end());
            if (count > 0) {
                const std::uint8_t* last = r + size * static_cast<std::size_t>(forward ? count - 1 : 0);
                EXPECT_EQ(std::memcmp(reader->GetCurrentRecordBuffer(), last, size), 0) << "block " << blocks;
                EXPECT_EQ(reader->GetPhysicalRecordNumber(), TDataCursor::GetRecordLink(last)) << "block " << blocks;
            }
            if (status != 0 || count == 0) break;
        }
        std::vector<std::int32_t> all(static_cast<std::size_t>(records));
        std::iota(all.begin(), all.end(), 1);
        EXPECT_EQ(ids, all);
        EXPECT_LE(reader->ReadAheadDecisions - decisions, blocks + 2);
    }
}

// A walk of an index whose records lie scattered reads the records of the leaf's
// next entries along with a miss, more each time it goes on: the steps after it
// find them cached. The
// records read ahead are still what another session writes, under strict change
// detection.
TEST_F(DataCursorTest, AnIndexWalkReadsTheLeafsNextRecordsAlongWithAMiss) {
    constexpr std::int32_t kRecords = 40;
    // The walk by ID goes down the slots.
    MakeScattered(kRecords);
    db.Session->SetStrictChangeDetection(true);
    TSessionDatabase other(started.Engine, dir.path());
    auto changer = OpenCursor("Scattered", &other);
    auto walker = OpenCursor("Scattered");
    walker->GetTable()->GetDataFile().DropAll();
    std::vector<std::uint8_t> r(static_cast<std::size_t>(walker->GetRecordBufferSize()));
    auto read = [&](std::int32_t Field) {
        bool isNull = false;
        std::int32_t value = 0;
        walker->ReadFieldValue(Field, r.data(), isNull, &value);
        return value;
    };
    // The record a positioning read reaches is read alone (SetToBegin reads ID 1);
    // the first step that misses (ID 2, slot kRecords - 1) reads the next ones.
    walker->SetToBegin();
    ASSERT_EQ(walker->GetNextRecord(r.data()), 0);
    ASSERT_EQ(read(1), 1);
    TDataFile& file = walker->GetTable()->GetDataFile();
    EXPECT_EQ(file.FindCachedBuffer(kRecords - 1), nullptr) << "a positioning read reads its own";
    ASSERT_EQ(walker->GetNextRecord(r.data()), 0);
    ASSERT_EQ(read(1), 2);
    const std::int32_t decisions = walker->ReadAheadDecisions;
    // The first run reads a few (16) records; the runs after it grow.
    for (const std::int32_t slot : {kRecords - 2, kRecords - 17})
        EXPECT_NE(file.FindCachedBuffer(slot), nullptr) << "slot " << slot << " read along";
    EXPECT_EQ(file.FindCachedBuffer(kRecords - 18), nullptr) << "the first run reads a few";
    // Another session changes the amount of ID 3 (slot kRecords - 2), read ahead.
    {
        std::vector<std::uint8_t> c(static_cast<std::size_t>(changer->GetRecordBufferSize()));
        changer->SetToBegin();
        for (int n = 0; n < 3; ++n) ASSERT_EQ(changer->GetNextRecord(c.data()), 0);
        ASSERT_EQ(changer->GetCurrentRecord(c.data(), true), 0);
        const std::int32_t amount = 1000;
        changer->WriteFieldValue(2, c.data(), false, false, &amount);
        changer->ModifyRecord(c.data(), true, false, true);
    }
    std::vector<std::int32_t> amounts;
    while (walker->GetNextRecord(r.data()) == 0) amounts.push_back(read(2));
    ASSERT_EQ(amounts.size(), static_cast<std::size_t>(kRecords - 2));
    EXPECT_EQ(amounts[0], 1000) << "the change of another session is seen";
    EXPECT_EQ(amounts[1], kRecords - 3);
    EXPECT_EQ(amounts.back(), 1);
    // Without the change, one more miss at most per leaf: far fewer than the records.
    EXPECT_LT(walker->ReadAheadDecisions - decisions, kRecords / 4);
}

// A walk inside a range reads ahead no record past the range's end, and none that
// the filters hide: those reads would be thrown away.
TEST_F(DataCursorTest, AnIndexWalkReadsAheadOnlyTheRangesVisibleRecords) {
    constexpr std::int32_t kRecords = 40;
    MakeScattered(kRecords);
    auto walker = OpenCursor("Scattered");
    TDataFile& file = walker->GetTable()->GetDataFile();
    const auto slotOf = [&](std::int32_t ID) { return kRecords + 1 - ID; };
    std::vector<std::uint8_t> r(static_cast<std::size_t>(walker->GetRecordBufferSize()));
    auto bound = [&](std::int32_t ID) {
        std::vector<std::uint8_t> b(r.size(), 0);
        walker->WriteFieldValue(1, b.data(), false, false, &ID);
        return b;
    };
    auto walk = [&] {
        std::vector<std::int32_t> ids;
        walker->SetToBegin();
        while (walker->GetNextRecord(r.data()) == 0) {
            bool isNull = false;
            std::int32_t id = 0;
            walker->ReadFieldValue(1, r.data(), isNull, &id);
            ids.push_back(id);
        }
        return ids;
    };
    const std::vector<std::uint8_t> from = bound(3), to = bound(8);
    walker->SetRange(false, from.data(), 0, to.data(), 0);
    file.DropAll();
    EXPECT_EQ(walk(), (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8}));
    for (const std::int32_t id : {9, 10, 20})
        EXPECT_EQ(file.FindCachedBuffer(slotOf(id)), nullptr) << "ID " << id << " past the range";

    // ID 5 and 6 hidden by a filter on their amounts (their slots).
    TFilter* filter = walker->AddFilter(0, "Amount <> 36 AND Amount <> 35", false, false, false, false, nullptr, true,
                                        nullptr);
    walker->ActivateFilter(filter);
    file.DropAll();
    EXPECT_EQ(walk(), (std::vector<std::int32_t>{3, 4, 7, 8}));
    for (const std::int32_t id : {5, 6, 9})
        EXPECT_EQ(file.FindCachedBuffer(slotOf(id)), nullptr) << "ID " << id << " not read ahead";
    EXPECT_NE(file.FindCachedBuffer(slotOf(7)), nullptr);
}

// A walk in record-number order starts with a read of a few KiB, not half the
// cache, and reads longer runs as it goes on.
TEST_F(DataCursorTest, AWalkInRecordOrderStartsShortAndReadsLongerRuns) {
    started.Engine.MaxTableDataBufferSize = 1024 * 1024;
    {
        auto writer = OpenExclusive();
        for (std::int32_t n = 1; n <= 3000; ++n) AppendIndexedItem(*writer, n, n);
    }
    // The writer's cache, kept at its close, would serve the walk: it starts cold.
    started.Engine.GetKeptTables().Clear();
    auto cursor = NewCursor();
    cursor->SourceTable = true;
    cursor->OpenCursor();
    const std::int32_t firstRun = std::max(4096 / cursor->GetRecordBufferSize(), 1);
    ASSERT_LT(firstRun * 4, 3000);
    EXPECT_EQ(cursor->ReadAheadRecords, firstRun) << "the open read the first run";
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
    std::int32_t count = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) ++count;
    EXPECT_EQ(count, 3000);
    // The runs double: 1, 2, 4, ... times the first, never more than needed.
    std::int32_t runs = 0;
    for (std::int32_t covered = 0; covered < 3000; ++runs) covered += firstRun << runs;
    EXPECT_EQ(cursor->ReadAheadDecisions, runs);
    // A jump starts short again.
    cursor->GetTable()->GetDataFile().DropAll();
    const std::int32_t before = cursor->ReadAheadRecords;
    cursor->SetToPhysicalRecordNumber(1500);
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(cursor->ReadAheadRecords - before, firstRun);
}

TEST_F(DataCursorTest, LogLinesGoToTheLogEventCut) {
    auto cursor = OpenCursor();
    cursor->DoLogMessage("nobody listens");
    std::vector<std::string> lines;
    cursor->SetLogEvent([&](const std::string& Line) { lines.push_back(Line); });
    cursor->DoLogMessage("Verifying table Items");
    cursor->DoLogMessage(std::string(300, 'x'));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Verifying table Items");
    EXPECT_EQ(lines[1].size(), 255u);
    // The events go with the close.
    cursor->CloseCursor(false);
    cursor->DoLogMessage("after the close");
    EXPECT_EQ(lines.size(), 2u);
}

// ---------------------------------------------------------------------------
// A missing index file

TEST_F(DataCursorTest, AnIndexFileMadeAnewIsRebuiltOnceWithTheLiveRecordCount) {
    {
        auto writer = OpenCursor();
        for (std::int32_t n = 1; n <= 3; ++n) AppendItem(*writer, n, n);
        // Slot 2 deleted without the record count following it.
        writer->WriteLockTable();
        TRecord* record = nullptr;
        ASSERT_TRUE(writer->GetRecordBuffer(2, kReadDirectionNone, record));
        writer->FreeRecordSlot(record);
        writer->FlushBuffers(false, false, false, false, true);
        writer->WriteUnlockTable();
    }
    std::filesystem::remove(dir.file("Items.idx"));
    auto cursor = OpenCursor();
    EXPECT_FALSE(cursor->GetTable()->IsIndexMissing());
    EXPECT_EQ(cursor->GetTableRecordCount(), 2);
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    EXPECT_TRUE(cursor->GetTable()->HasDefaultPrimaryIndex());
    // The primary index holds the keys of the two live records.
    EXPECT_TRUE(cursor->VerifyIndexTree(cursor->GetRootPage(), nullptr, 2));
    EXPECT_EQ(cursor->GetIndexDef(kTextIndexSlot)->Name, "Sys Text");
    EXPECT_TRUE(std::filesystem::exists(dir.file("Items.idx")));
}

// ---------------------------------------------------------------------------
// Calculated fields and filter expressions

TEST_F(DataCursorTest, CalculatedFieldsFollowEveryWriteOfAStoredField) {
    auto cursor = OpenCursor();
    TExpressionTree test = cursor->ParseFilterExpression("Amount > 5");
    cursor->VerifyFilterExpression(test.get());

    std::vector<TCursorFieldDef> fields;
    for (std::int32_t n = 1; n <= 2; ++n) {
        TCursorFieldDef field;
        static_cast<TFieldDefinition&>(field) = cursor->GetFieldDef(n);
        fields.push_back(std::move(field));
    }
    TCursorFieldDef big;
    big.Name = "Big";
    big.FieldNumber = 3;
    big.FieldType = kTypeBoolean;
    big.Calculated = true;
    big.Expression = std::move(test);
    fields.push_back(std::move(big));
    cursor->SetFieldDefinitions(std::move(fields));
    cursor->SetFieldOrigins();
    ASSERT_TRUE(cursor->HasCalculatedFields());
    EXPECT_EQ(cursor->GetFieldDef(3).NullFlagOffset, cursor->GetRecordSize());
    EXPECT_EQ(cursor->GetRecordBufferSize(), cursor->GetRecordSize() + 3);
    EXPECT_EQ(cursor->GetFieldDef(3).OriginFieldNumber, 0);

    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()), 0);
    std::uint16_t isBig = 7;
    bool isNull = false;
    // Not written without Force.
    cursor->WriteFieldValue(3, record.data(), false, false, &isBig);
    cursor->ReadFieldValue(3, record.data(), isNull, nullptr);
    EXPECT_TRUE(isNull);

    for (const auto& [amount, expected] : {std::pair{10, 1}, std::pair{3, 0}}) {
        cursor->WriteFieldValue(2, record.data(), false, false, &amount);
        cursor->ReadFieldValue(3, record.data(), isNull, &isBig);
        EXPECT_FALSE(isNull);
        EXPECT_EQ(isBig, expected) << amount;
    }
}

TEST_F(DataCursorTest, FilterExpressionsRaiseTheFilterError) {
    auto cursor = OpenCursor();
    const struct {
        const char* Text;
        const char* Detail;
    } cases[] = {
        {"Amount >", "Missing"},
        {"Amount + 1", "filter expression must be a boolean expression"},
        {"Price > 1", "Price"},
    };
    for (const auto& c : cases) {
        try {
            TExpressionTree tree = cursor->ParseFilterExpression(c.Text);
            cursor->VerifyFilterExpression(tree.get());
            ADD_FAILURE() << c.Text;
        } catch (const EVOVIDAEngineError& e) {
            EXPECT_EQ(e.ErrorCode, VOVIDA_INVALIDFILTER) << c.Text;
            EXPECT_NE(e.Detail.find(c.Detail), std::string::npos) << e.Detail;
            EXPECT_EQ(e.TableName, "Items");
        }
    }
    // RecordID is a column too.
    TExpressionTree tree = cursor->ParseFilterExpression("recordid > 2 and Amount < 5");
    cursor->VerifyFilterExpression(tree.get());
    EXPECT_EQ(tree->Type, kTypeBoolean);
}

}  // namespace
