// A grid scrolling through a table in name order, through the table component,
// against stepping SQLite through the same rows in the same order. Both read the
// same four columns of every row (ID, Name, Amount, Account) through a name index,
// with the program's cache settings on both sides (SQLite's page cache holds the
// engine's data and index caches together). The component walks twice: with a
// grid-sized window of 30 records, which it fills with one record-block read per
// window, and with a window of one record, read record by record. All three must
// give the rows in the same order, else the benchmark prints what differs and
// exits 1. Rows: OSTREL_BENCH_ROWS (default 100,000).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_bench_database.h"
#include "platform/data_source.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ledgerbench;
using namespace ostrel;

constexpr int kGridRows = 30;
constexpr int kRepeats = 3;  // walks are timed this often; the fastest counts

struct TRow {
    std::int32_t ID;
    std::string Name;
    std::int64_t Amount;  // ten-thousandths
    std::int32_t Account;
};

struct GridLink : TDataLink {
    explicit GridLink(int Rows) { SetBufferCount(Rows); }
};

std::vector<TRow> MakeRows(std::size_t Count) {
    std::vector<std::int32_t> order(Count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<TRow> rows;
    for (std::size_t i = 0; i < Count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Account %08d", order[i]);
        rows.push_back({static_cast<std::int32_t>(i + 1), name, static_cast<std::int64_t>(i % 997) * 2500,
                        static_cast<std::int32_t>(i % 50)});
    }
    return rows;
}

// Walks the table in name order with a window of Rows records; the IDs in order.
std::vector<std::int32_t> WalkTable(TVOVIDATable& Table, int Rows, double& Seconds) {
    TDataSource source(nullptr);
    GridLink grid(Rows);
    source.SetDataSet(&Table);
    grid.SetDataSource(&source);
    std::vector<std::int32_t> ids;
    Seconds = 1e9;
    for (int r = 0; r < kRepeats; ++r) {
        ids.clear();
        std::int64_t check = 0;
        Seconds = std::min(Seconds, Time([&] {
            TField* id = Table.FieldByName("ID");
            TField* name = Table.FieldByName("Name");
            TField* amount = Table.FieldByName("Amount");
            TField* account = Table.FieldByName("Account");
            for (Table.First(); !Table.Eof(); Table.Next()) {
                ids.push_back(id->AsInteger());
                check += static_cast<std::int64_t>(name->AsString().size()) + amount->AsCurrency().Value +
                         account->AsInteger();
            }
        }));
        if (check == 42) std::puts("");  // keeps the reads
    }
    grid.SetDataSource(nullptr);
    return ids;
}

}  // namespace

namespace {

// One run under Settings; false when the walks differ.
bool Run(const std::vector<TRow>& rows, const TStoreSettings& Settings) {
    const std::size_t count = rows.size();
    testsupport::TempDir dir;
    std::printf("%s\n", SettingsLine(Settings).c_str());

    // The engine through the components, set up as the program sets it up.
    TVOVIDAEngine& engine = *GetEngineComponent();
    engine.FilterRecordCounts = false;
    engine.SetMaxTableDataBufferSize(Settings.DataCacheBytes);
    engine.SetMaxTableIndexBufferSize(Settings.IndexCacheBytes);
    // The data cache holds records one buffer each: enough buffers for its bytes.
    engine.SetMaxTableDataBufferCount(std::max<std::int32_t>(8192, Settings.DataCacheBytes / 64));
    std::vector<std::int32_t> gridIds, rowIds, sqliteIds;
    double gridSeconds = 0, rowSeconds = 0, sqliteSeconds = 1e9;
    {
        TVOVIDASession session(nullptr);
        session.SetSessionName("mySession");
        TVOVIDADatabase database(nullptr);
        database.SetSessionName("mySession");
        database.SetDatabaseName("myDatabase");
        database.SetDirectory(dir.path());
        TVOVIDATable table(nullptr);
        table.SetSessionName("mySession");
        table.SetDatabaseName("myDatabase");
        table.SetTableName("Items");
        table.FieldDefs().Add("ID", ftInteger, 0, true);
        table.FieldDefs().Add("Name", ftString, 40);
        table.FieldDefs().Add("Amount", ftCurrency);
        table.FieldDefs().Add("Account", ftInteger);
        table.IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
        table.IndexDefs().Add("ByName", "Name", {});
        table.CreateTable();
        table.Open();
        database.StartTransaction();
        for (const TRow& row : rows)
            table.AppendRecord({row.ID, row.Name, Currency::FromRaw(row.Amount), row.Account});
        database.Commit(false);
        table.SetIndexName("ByName");
        gridIds = WalkTable(table, kGridRows, gridSeconds);
        rowIds = WalkTable(table, 1, rowSeconds);
        table.Close();
    }
    ShutdownEngineComponent();

    // SQLite: the same rows, an index on Name, the same walk.
    TSqliteBenchDatabase sqlite;
    sqlite.Open(dir.file("items.sqlite"), Settings);
    sqlite.Execute("CREATE TABLE Items (ID INTEGER PRIMARY KEY, Name TEXT, Amount REAL, Account INTEGER)");
    sqlite.Execute("CREATE INDEX ByName ON Items (Name)");
    sqlite.Execute("BEGIN");
    {
        TStatement insert(sqlite.Get(), "INSERT INTO Items VALUES (?, ?, ?, ?)");
        for (const TRow& row : rows) {
            sqlite3_bind_int(insert.Get(), 1, row.ID);
            sqlite3_bind_text(insert.Get(), 2, row.Name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(insert.Get(), 3, static_cast<double>(row.Amount) / 10000.0);
            sqlite3_bind_int(insert.Get(), 4, row.Account);
            insert.Step();
            insert.Reset();
        }
    }
    sqlite.Execute("COMMIT");
    for (int r = 0; r < kRepeats; ++r) {
        sqliteIds.clear();
        std::int64_t check = 0;
        sqliteSeconds = std::min(sqliteSeconds, Time([&] {
            TStatement walk(sqlite.Get(), "SELECT ID, Name, Amount, Account FROM Items ORDER BY Name");
            while (walk.Step()) {
                sqliteIds.push_back(sqlite3_column_int(walk.Get(), 0));
                const unsigned char* name = sqlite3_column_text(walk.Get(), 1);
                check += static_cast<std::int64_t>(std::string(reinterpret_cast<const char*>(name)).size()) +
                         static_cast<std::int64_t>(sqlite3_column_double(walk.Get(), 2)) +
                         sqlite3_column_int(walk.Get(), 3);
            }
        }));
        if (check == 42) std::puts("");
    }

    if (gridIds != sqliteIds || rowIds != sqliteIds || gridIds.size() != count) {
        std::printf("The walks differ: grid %zu rows, record by record %zu, SQLite %zu\n", gridIds.size(),
                    rowIds.size(), sqliteIds.size());
        return false;
    }
    std::printf("%-34s %10s %8s\n", "walk", "seconds", "x SQLite");
    std::printf("%-34s %10.3f %8.2f\n", "component, 30-row grid (blocks)", gridSeconds, gridSeconds / sqliteSeconds);
    std::printf("%-34s %10.3f %8.2f\n", "component, record by record", rowSeconds, rowSeconds / sqliteSeconds);
    std::printf("%-34s %10.3f %8.2f\n\n", "SQLite, ORDER BY Name", sqliteSeconds, 1.0);
    return true;
}

}  // namespace

int main() {
    const char* rowsText = std::getenv("OSTREL_BENCH_ROWS");
    const std::size_t count = rowsText != nullptr ? std::strtoul(rowsText, nullptr, 10) : 100000;
    const std::vector<TRow> rows = MakeRows(count);
    std::printf("Grid scrolling in name order, %s rows, 4 columns read per row\n\n", Thousands(count).c_str());
    // The program's caches, and caches that hold the whole table.
    for (const TStoreSettings& settings : {kProgramCache, TStoreSettings{false, 16 * MiB, 16 * MiB}})
        if (!Run(rows, settings)) return 1;
    return 0;
}
