/*
 * Checks a TDataEngine from construction through start, stop and destruction, along with the free
 * comparison helpers and the static version lookups. Settings such as LargeFileSupport and the
 * function list handler go in before StartEngine, which derives the size limits and lock offsets
 * from them and fills the function table; StopEngine clears Active and empties that table.
 * EngineAccessor reaches the one live engine through state shared across the process, so two
 * engines can't overlap.
 */
#include "storage/engine/data_engine.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vovida;

namespace {

// GoogleTest builds a new fixture for each test, so settings changed in one don't reach the next.
// The engine is live for the whole test body.
class DataEngineTest : public ::testing::Test {
  protected:
    TDataEngine engine;
};

TEST_F(DataEngineTest, DefaultsOfAFreshEngine) {
    EXPECT_FALSE(engine.Active);
    EXPECT_FALSE(engine.IsServerEngine);
    EXPECT_FALSE(engine.LargeFileSupport);
    EXPECT_EQ(engine.LockFileName, "vovida.lck");
    EXPECT_EQ(engine.EngineSignature, kDefaultEngineSignature);
    EXPECT_EQ(engine.SignatureDigest, DigestStringMD5(kDefaultEngineSignature));

    const std::pair<const std::string&, const char*> extensions[] = {
        {engine.TableDataExtension, ".dat"},        {engine.TableIndexExtension, ".idx"},
        {engine.TableBlobExtension, ".blb"},        {engine.TableDataBackupExtension, ".dbk"},
        {engine.TableIndexBackupExtension, ".ibk"}, {engine.TableBlobBackupExtension, ".bbk"},
        {engine.TableDataUpgradeExtension, ".dup"}, {engine.TableIndexUpgradeExtension, ".iup"},
        {engine.TableBlobUpgradeExtension, ".bup"}, {engine.TableDataTempExtension, ".dat"},
        {engine.TableIndexTempExtension, ".idx"},   {engine.TableBlobTempExtension, ".blb"}};
    for (const auto& [value, expected] : extensions) EXPECT_EQ(value, expected);

    EXPECT_FALSE(engine.CreateTempTablesInDatabase);
    EXPECT_EQ(engine.MaxTableDataBufferSize, 32768);
    EXPECT_EQ(engine.MaxTableDataBufferCount, 8192);
    EXPECT_EQ(engine.MaxTableIndexBufferSize, 65536);
    EXPECT_EQ(engine.MaxTableIndexBufferCount, 8192);
    EXPECT_EQ(engine.MaxTableBlobBufferSize, 32768);
    EXPECT_EQ(engine.MaxTableBlobBufferCount, 8192);
    EXPECT_EQ(engine.TableFilterIndexThreshhold, 1);
    for (std::uint16_t wait : {engine.TableReadLockWaitTime, engine.TableWriteLockWaitTime,
                               engine.TableTransLockWaitTime})
        EXPECT_EQ(wait, 3);
    // 32768 is one more than a signed 16-bit integer can hold, so these counts depend on the
    // unsigned type.
    for (std::uint16_t tries : {engine.TableReadLockRetryCount, engine.TableWriteLockRetryCount,
                                engine.TableTransLockRetryCount})
        EXPECT_EQ(tries, 32768);
    EXPECT_EQ(engine.TableMaxReadLockCount, 100);
    EXPECT_EQ(engine.TransRecordLockThreshold, 1000);
    EXPECT_EQ(engine.RemoteEncryptionPassword, "quartzmoon7");
    EXPECT_TRUE(engine.Functions.empty());
}

TEST_F(DataEngineTest, SignatureTextAndDigest) {
    engine.SetEngineSignature("OTHERSIG10");
    EXPECT_EQ(engine.EngineSignature, "OTHERSIG10");
    EXPECT_EQ(engine.SignatureDigest, DigestStringMD5("OTHERSIG10"));
    EXPECT_NE(engine.SignatureDigest, DigestStringMD5(kDefaultEngineSignature));
}

TEST_F(DataEngineTest, OneEngineObjectPerProcess) {
    EXPECT_EQ(EngineAccessor(), &engine);
    EXPECT_THROW(TDataEngine second, std::logic_error);
    // The failed construction must leave the first engine registered; a constructor that throws
    // gets no destructor call to put things back.
    EXPECT_EQ(EngineAccessor(), &engine);
}

// A plain TEST, because the fixture's own engine would still be registered when the accessor is
// checked. The inner braces end the engine's life first.
TEST(DataEngineLifetime, AccessorIsEmptyAfterTheEngineGoes) {
    { TDataEngine engine; }
    EXPECT_EQ(EngineAccessor(), nullptr);
}

TEST_F(DataEngineTest, LimitsAndLockLayoutForBothFileSizes) {
    struct Expected {
        bool large;
        std::int64_t fileSize, records, base;
    } cases[] = {
        {false, 4'000'000'000LL, 200'000'000, 4294967295LL},
        {true, 128'000'000'000LL, 1'000'000'000, 9223372036854775807LL},
    };
    for (const Expected& c : cases) {
        // The flag has to be set before the start, since the limits and lock bases are worked out
        // there. One engine serves both cases, so this also covers a restart with another file
        // size.
        engine.LargeFileSupport = c.large;
        engine.StartEngine("locks.lck");
        EXPECT_TRUE(engine.Active);
        EXPECT_EQ(engine.LockFileName, "locks.lck");
        EXPECT_EQ(engine.MaxTableFileSize, c.fileSize);
        EXPECT_EQ(engine.MaxTableRecordCount, c.records);
        EXPECT_EQ(engine.DirectoryLockBase, c.base);
        EXPECT_EQ(engine.RecordLockBase, c.base);
        EXPECT_EQ(engine.TableListLockSize, 65535);
        EXPECT_EQ(engine.TransLockSize, 4096);
        EXPECT_EQ(engine.TableReadLockSize, 65535);
        EXPECT_EQ(engine.TableWriteLockSize, 65535);
        // 65,535 table slots of 4,096 bytes give 268,431,360.
        EXPECT_EQ(engine.AllWriteLocksSize, 268'431'360);
        EXPECT_EQ(engine.AllRecordsLockSize, c.records);
        // Regions are stacked downwards from the base. With large files off, the transaction lock
        // starts at 4294967295 - 65535 = 4294901760, and the table locks are counted down from
        // 4096 below that, 4294897664.
        EXPECT_EQ(engine.TransLockStart, c.base - 65535);
        EXPECT_EQ(engine.TableReadLockStart, c.base - 65535 - 4096);
        EXPECT_EQ(engine.TableWriteLockStart, engine.TableReadLockStart);
        EXPECT_EQ(engine.SemaphoreLockStart, c.base - c.records);
        EXPECT_EQ(engine.MaxSemaphores, 1024);
        engine.StopEngine();
        EXPECT_FALSE(engine.Active);
    }

    // With large files off: the table-list region [4294901760, 4294967295), table slot 1
    // [4294832129, 4294897664), record lock 1 at 4294967294, semaphores below 4094967295.
    engine.LargeFileSupport = false;
    engine.StartEngine("vovida.lck");
    EXPECT_EQ(engine.DirectoryLockBase - engine.TableListLockSize, 4294901760LL);
    // Slot n starts n times 65,535 below TableReadLockStart, so slot 1 ends exactly where the
    // transaction region's 4,096 bytes begin.
    const std::int64_t slot1 = engine.TableReadLockStart - 1 * engine.TableReadLockSize;
    EXPECT_EQ(slot1, 4294832129LL);
    EXPECT_EQ(slot1 + engine.TableReadLockSize, 4294897664LL);
    // Record n locks the byte at base - n. The highest record, 200,000,000, lands on 4094967295,
    // which is SemaphoreLockStart, so semaphores must stay below that value.
    EXPECT_EQ(engine.RecordLockBase - 1, 4294967294LL);
    EXPECT_EQ(engine.SemaphoreLockStart, 4094967295LL);
}

TEST(DataEngineStatics, TableVersions) {
    const char* texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
    for (int v = 0; v < 7; ++v) {
        EXPECT_TRUE(TDataEngine::IsKnownTableVersion(static_cast<std::uint8_t>(v)));
        EXPECT_EQ(TDataEngine::GetTableVersionText(static_cast<std::uint8_t>(v)), texts[v]);
    }
    // 7 is the first number past the table and 255 the largest a byte can hold; both must give an
    // empty text rather than read beyond the known versions.
    for (int v : {7, 8, 255}) {
        EXPECT_FALSE(TDataEngine::IsKnownTableVersion(static_cast<std::uint8_t>(v)));
        EXPECT_EQ(TDataEngine::GetTableVersionText(static_cast<std::uint8_t>(v)), "");
    }
}

TEST(DataEngineStatics, OrderingHelpers) {
    EXPECT_EQ(CompareInt64Item(-5, 3), -1);
    // Subtracting these two would overflow, so the helper has to compare the values and not take
    // the sign of a difference.
    EXPECT_EQ(CompareInt64Item(INT64_MAX, INT64_MIN), 1);
    EXPECT_EQ(CompareInt64Item(7, 7), 0);
    EXPECT_EQ(CompareIntegerItems(INT32_MIN, INT32_MAX), -1);
    EXPECT_EQ(CompareIntegerItems(2, 1), 1);
    EXPECT_EQ(CompareIntegerItems(0, 0), 0);
}

TEST_F(DataEngineTest, FunctionTableFilledAtStartAndFreedAtStop) {
    int loads = 0;
    engine.SetFunctionListHandler(
        [&loads](std::vector<TEngineFunction>& functions, std::uint16_t capacity) {
            EXPECT_EQ(capacity, 1023);
            ++loads;
            functions.push_back({"TaxRate", 7, 21, {{2, 0}}});
            functions.push_back({"Padded", 1, 0, {{1, 0}, {6, 0}}});
            functions.push_back({"TAXRATE", 6, 0, {}});  // a second of the same name is never found
        });
    // The handler is only stored so far; the table is filled by StartEngine, so a lookup before it
    // finds nothing.
    EXPECT_EQ(engine.FindFunction("TaxRate"), nullptr);
    engine.StartEngine("vovida.lck");
    EXPECT_EQ(loads, 1);
    ASSERT_EQ(engine.Functions.size(), 3u);
    // Lookup ignores case and takes the first match: result type 7 comes from "TaxRate", where the
    // later "TAXRATE" would give 6.
    const TEngineFunction* f = engine.FindFunction("taxrate");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ResultType, 7);
    EXPECT_EQ(f->ResultSubtype, 21);
    EXPECT_EQ(engine.FindFunction("PADDED")->Params.size(), 2u);
    EXPECT_EQ(engine.FindFunction("Missing"), nullptr);
    // The same functions as the expression language sees them.
    const TExpressionFunction* e = engine.FindExpressionFunction("TAXRATE");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Name, "TaxRate");
    EXPECT_EQ(e->ResultSubtype, 21);
    // The handler supplies no size, so it is derived from the result type: type 7 gives 8 bytes,
    // type 1 gives 513 for "Padded" below.
    EXPECT_EQ(e->ResultSize, 8u);
    ASSERT_EQ(e->Params.size(), 1u);
    EXPECT_EQ(e->Params[0].Type, 2);
    EXPECT_EQ(engine.FindExpressionFunction("padded")->ResultSize, 513u);
    EXPECT_EQ(engine.FindExpressionFunction("Missing"), nullptr);
    engine.StopEngine();
    EXPECT_TRUE(engine.Functions.empty());
    EXPECT_EQ(engine.FindExpressionFunction("TaxRate"), nullptr);
    // A restart calls the handler again. The count stays 3 and doesn't become 6, because the stop
    // emptied the table.
    engine.StartEngine("vovida.lck");
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(engine.Functions.size(), 3u);
}

TEST_F(DataEngineTest, FailingFunctionListStopsTheStart) {
    engine.SetFunctionListHandler([](std::vector<TEngineFunction>& functions, std::uint16_t) {
        functions.push_back({"Half", 7, 0, {}});
        throw std::runtime_error("No function result type for function 'Bad'");
    });
    // The handler's exception passes through StartEngine, and the one entry added before the throw
    // must not survive in a half-filled table.
    EXPECT_THROW(engine.StartEngine("vovida.lck"), std::runtime_error);
    EXPECT_FALSE(engine.Active);
    EXPECT_TRUE(engine.Functions.empty());

    engine.SetFunctionListHandler([](std::vector<TEngineFunction>& functions, std::uint16_t) {
        functions.resize(2000);  // more than the table holds
    });
    // The same engine can start after a failed attempt. Of the 2,000 entries, those beyond the
    // capacity of 1,023 are dropped without an error.
    engine.StartEngine("vovida.lck");
    EXPECT_EQ(engine.Functions.size(), 1023u);
}

TEST_F(DataEngineTest, RandomDrawsStayInRange) {
    engine.StartEngine("vovida.lck");
    // The bound is exclusive, so 1 can only give 0; a bound of 0 has no valid result and also
    // gives 0.
    EXPECT_EQ(engine.Random(0), 0u);
    EXPECT_EQ(engine.Random(1), 0u);
    bool seen[5] = {};
    // With even draws, the chance that 500 of them miss one of five values is below 1 in 10^40, so
    // a failure here points to the generator and not to luck.
    for (int i = 0; i < 500; ++i) {
        const std::uint32_t r = engine.Random(5);
        ASSERT_LT(r, 5u);
        seen[r] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
}

}  // namespace
