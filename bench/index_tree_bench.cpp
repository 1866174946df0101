// Speed of a table's B-tree: a million distinct random Integer keys inserted into a
// unique index (each tested with KeyExists first, as a record append does), then
// each one looked up. The table lies in a temporary folder and is used exclusively;
// the index pages go through the table's page cache as in normal use. The argument
// is the index page cache of the table in bytes: the engine's default (64 KB), the
// program's setting (192 KB), and one that holds the whole tree (64 MB). The
// items-per-second figure is keys per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/field_storage.h"
#include "storage/lib/field_types.h"
#include "storage/lib/index_key.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vovida;

constexpr std::int32_t kKeyCount = 1000000;

// Distinct keys in random order: an odd multiplier permutes the 32-bit values.
std::vector<std::int32_t> RandomValues() {
    std::mt19937 random(5);
    std::vector<std::int32_t> values(kKeyCount);
    const std::uint32_t start = random();
    for (std::int32_t i = 0; i < kKeyCount; ++i)
        values[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>((start + static_cast<std::uint32_t>(i)) * 2654435761u);
    return values;
}

// A table "Numbers" with one Integer field and a unique index on it, open through
// an exclusive cursor with that index active.
class TNumbersTable {
  public:
    explicit TNumbersTable(std::int32_t CacheBytes) {
        Engine.MaxTableIndexBufferSize = CacheBytes;
        Engine.StartEngine("vovida.lck");
        TDataSession* session = Engine.CreateSession();
        Database = session->OpenDatabase("Bench", Folder.path(), false, false, false);
        TTableDefinition definition;
        TFieldDefinition field;
        field.Name = "Number";
        field.FieldNumber = 1;
        field.FieldType = kTypeInteger;
        SetFieldPhysicalSize(field);
        definition.Fields.push_back(field);
        TIndexDefinition index;
        index.Name = "ByNumber";
        index.Unique = true;
        index.FieldNumbers[0] = 1;
        definition.SecondaryIndexes.push_back(index);
        Cursor = std::make_unique<TDataCursor>(*Database);
        Cursor->SetTableName("Numbers");
        Cursor->Exclusive = true;
        Cursor->CreateTable(definition, {}, false);
        Cursor->OpenCursor();
        Cursor->SwitchIndex(1);
    }
    ~TNumbersTable() { Cursor.reset(); }

    // The index key of Value: null flag, then the value.
    static void KeyOf(std::int32_t Value, std::uint8_t* Key) {
        Key[0] = 1;
        IntegerToIndexKey(Value, Key + 1);
    }
    void InsertAll(const std::vector<std::int32_t>& Values) {
        std::uint8_t key[5];
        for (std::int32_t value : Values) {
            KeyOf(value, key);
            if (Cursor->KeyExists(key)) Cursor->RaiseDuplicateKey();
            Cursor->AddKey(key, 1);
        }
    }

    testsupport::TempDir Folder;
    TDataEngine Engine;
    TDataDirectory* Database = nullptr;  // owned by the session
    std::unique_ptr<TDataCursor> Cursor;
};

void BM_InsertRandomIntegerKeys(benchmark::State& State) {
    static const std::vector<std::int32_t> values = RandomValues();
    for (auto _ : State) {
        State.PauseTiming();
        auto table = std::make_unique<TNumbersTable>(static_cast<std::int32_t>(State.range(0)));
        State.ResumeTiming();
        table->InsertAll(values);
        State.PauseTiming();
        table.reset();
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * kKeyCount);
}

void BM_LookUpRandomIntegerKeys(benchmark::State& State) {
    static const std::vector<std::int32_t> values = RandomValues();
    TNumbersTable table(static_cast<std::int32_t>(State.range(0)));
    table.InsertAll(values);
    std::vector<std::int32_t> order = values;
    std::shuffle(order.begin(), order.end(), std::mt19937(9));
    std::int64_t found = 0;
    std::uint8_t key[5];
    for (auto _ : State) {
        found = 0;
        for (std::int32_t value : order) {
            TNumbersTable::KeyOf(value, key);
            if (table.Cursor->KeyExists(key)) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    State.SetItemsProcessed(State.iterations() * kKeyCount);
    State.counters["found"] = static_cast<double>(found);
}

BENCHMARK(BM_InsertRandomIntegerKeys)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(65536)
    ->Arg(196608)
    ->Arg(64 << 20);
BENCHMARK(BM_LookUpRandomIntegerKeys)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(65536)
    ->Arg(196608)
    ->Arg(64 << 20);

}  // namespace
