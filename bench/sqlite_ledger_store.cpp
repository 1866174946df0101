// The SQLite side of the side-by-side benchmark: the ledger table with a rowid
// primary key and two secondary indexes, written and read through prepared
// statements, on a connection set up like the engine (sqlite_bench_database.h).

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ledger_store.h"
#include "bench/ledger_stores.h"
#include "bench/sqlite_bench_database.h"

namespace ledgerbench {

namespace {

class TSqliteLedgerStore final : public TLedgerStore {
  public:
    ~TSqliteLedgerStore() override { Close(); }

    std::string Name() const override { return "SQLite " SQLITE_VERSION; }

    void Create(const std::string& Folder, const TStoreSettings& Settings) override {
        Db.Open(Folder + "/ledger.db", Settings);
        Execute(
            "CREATE TABLE Ledger (ID INTEGER PRIMARY KEY, Name TEXT NOT NULL, Amount REAL, "
            "Day INTEGER)");
        Execute("CREATE INDEX LedgerName ON Ledger (Name)");
        Execute("CREATE INDEX LedgerDay ON Ledger (Day)");
    }

    void AppendAll(const std::vector<TLedgerRow>& Rows) override {
        TStatement insert(Db.Get(),
                          "INSERT INTO Ledger (ID, Name, Amount, Day) VALUES (?, ?, ?, ?)");
        Execute("BEGIN");
        for (const TLedgerRow& row : Rows) {
            sqlite3_bind_int(insert.Get(), 1, row.ID);
            sqlite3_bind_text(insert.Get(), 2, row.Name.data(), static_cast<int>(row.Name.size()),
                              SQLITE_STATIC);
            sqlite3_bind_double(insert.Get(), 3, row.Amount);
            sqlite3_bind_int(insert.Get(), 4, row.Day);
            insert.Step();
            insert.Reset();
        }
        Execute("COMMIT");
    }

    double LookupAll(const std::vector<std::int32_t>& IDs) override {
        TStatement select(Db.Get(), "SELECT Amount FROM Ledger WHERE ID = ?");
        double sum = 0;
        for (const std::int32_t id : IDs) {
            sqlite3_bind_int(select.Get(), 1, id);
            if (select.Step()) sum += sqlite3_column_double(select.Get(), 0);
            select.Reset();
        }
        return sum;
    }

    // Through the name index like the engine (each entry then finds its row).
    TWalkResult WalkByName() override {
        TStatement select(
            Db.Get(),
            "SELECT ID, Name, Amount, Day FROM Ledger INDEXED BY LedgerName ORDER BY Name");
        TWalkResult walk;
        while (select.Step()) {
            walk.IDs.push_back(sqlite3_column_int(select.Get(), 0));
            walk.NameBytes += static_cast<std::size_t>(sqlite3_column_bytes(select.Get(), 1));
            walk.AmountSum += sqlite3_column_double(select.Get(), 2);
            walk.DaySum += sqlite3_column_int(select.Get(), 3);
        }
        return walk;
    }

    // The name index alone holds the names and the row IDs: no row is read.
    TWalkResult ReferenceWalkByName() override {
        TStatement select(Db.Get(), "SELECT ID FROM Ledger INDEXED BY LedgerName ORDER BY Name");
        TWalkResult walk;
        while (select.Step()) walk.IDs.push_back(sqlite3_column_int(select.Get(), 0));
        return walk;
    }

    std::string ReferenceWalkName() const override { return "index only, the ID"; }

    void ModifyAmounts(const std::vector<std::int32_t>& IDs,
                       const std::vector<double>& Amounts) override {
        TStatement update(Db.Get(), "UPDATE Ledger SET Amount = ? WHERE ID = ?");
        for (std::size_t i = 0; i < IDs.size(); ++i) {
            Execute("BEGIN");
            sqlite3_bind_double(update.Get(), 1, Amounts[i]);
            sqlite3_bind_int(update.Get(), 2, IDs[i]);
            update.Step();
            update.Reset();
            Execute("COMMIT");
        }
    }

    std::vector<TLedgerRow> ReadAll() override {
        TStatement select(Db.Get(), "SELECT ID, Name, Amount, Day FROM Ledger ORDER BY ID");
        std::vector<TLedgerRow> rows;
        while (select.Step()) {
            TLedgerRow row;
            row.ID = sqlite3_column_int(select.Get(), 0);
            row.Name = reinterpret_cast<const char*>(sqlite3_column_text(select.Get(), 1));
            row.Amount = sqlite3_column_double(select.Get(), 2);
            row.Day = sqlite3_column_int(select.Get(), 3);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void Close() override { Db.Close(); }

  private:
    void Execute(const std::string& Sql) { Db.Execute(Sql); }

    TSqliteBenchDatabase Db;
};

}  // namespace

std::unique_ptr<TLedgerStore> MakeSqliteLedgerStore() {
    return std::make_unique<TSqliteLedgerStore>();
}

}  // namespace ledgerbench
