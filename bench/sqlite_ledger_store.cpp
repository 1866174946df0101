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

    // In one read transaction, as an application reading a batch of rows runs its
    // SELECTs: the shared lock and the check that the file is unchanged once for
    // the batch. Each SELECT in a transaction of its own would take and release the
    // lock, look for a hot journal and re-read the file's change counter every time
    // (four fcntl, three stat and a pread per lookup), which the engine's lookups
    // do not (vovida_ledger_store.cpp: they touch the lock file only to read a page
    // or record that is not in the cache).
    double LookupAll(const std::vector<std::int32_t>& IDs) override {
        TStatement select(Db.Get(), "SELECT Amount FROM Ledger WHERE ID = ?");
        double sum = 0;
        Execute("BEGIN");
        for (const std::int32_t id : IDs) {
            sqlite3_bind_int(select.Get(), 1, id);
            if (select.Step()) sum += sqlite3_column_double(select.Get(), 0);
            select.Reset();
        }
        Execute("COMMIT");
        return sum;
    }

    // Through the name index like the engine (each entry then finds its row).
    TWalkResult WalkByName() override { return Walk(kWalkSql, 0); }

    // SQLite steps row by row in any case: the same statement.
    TWalkResult WalkByNameRowByRow() override { return Walk(kWalkSql, 0); }

    // The name index alone holds the names and the row IDs: no row is read.
    bool WalkNameIndexOnly(TWalkResult& Result) override {
        TStatement select(Db.Get(), "SELECT ID FROM Ledger INDEXED BY LedgerName ORDER BY Name");
        Result = {};
        while (select.Step()) Result.IDs.push_back(sqlite3_column_int(select.Get(), 0));
        return true;
    }

    // The connection stays open; a statement holds nothing between its runs.
    void KeepTableOpen(bool) override {}

    // The statement prepared, stepped through Count rows and finalized; SQLite
    // chooses the name index for the order itself.
    TWalkResult OpenAndReadByName(std::size_t Count) override {
        const std::string sql =
            "SELECT ID, Name, Amount, Day FROM Ledger ORDER BY Name LIMIT " + std::to_string(Count);
        return Walk(sql.c_str(), Count);
    }

    // SQLite's statements are its only way: the same as OpenAndReadByName.
    TWalkResult QueryFirstByName(std::size_t Count) override { return OpenAndReadByName(Count); }

    void ModifyAmounts(const std::vector<std::int32_t>& IDs,
                       const std::vector<double>& Amounts) override {
        TStatement update(Db.Get(), "UPDATE Ledger SET Amount = ? WHERE ID = ?");
        for (std::size_t i = 0; i < IDs.size(); ++i) {
            Execute("BEGIN");
            Update(update, IDs[i], Amounts[i]);
            Execute("COMMIT");
        }
    }

    void ModifyAmountsInOneTransaction(const std::vector<std::int32_t>& IDs,
                                       const std::vector<double>& Amounts) override {
        TStatement update(Db.Get(), "UPDATE Ledger SET Amount = ? WHERE ID = ?");
        Execute("BEGIN");
        for (std::size_t i = 0; i < IDs.size(); ++i) Update(update, IDs[i], Amounts[i]);
        Execute("COMMIT");
    }

    void DeleteInOneTransaction(const std::vector<std::int32_t>& IDs) override {
        TStatement remove(Db.Get(), "DELETE FROM Ledger WHERE ID = ?");
        Execute("BEGIN");
        for (const std::int32_t id : IDs) {
            sqlite3_bind_int(remove.Get(), 1, id);
            remove.Step();
            if (sqlite3_changes(Db.Get()) != 1)
                throw std::runtime_error("a row to delete is missing");
            remove.Reset();
        }
        Execute("COMMIT");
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
    static constexpr const char* kWalkSql =
        "SELECT ID, Name, Amount, Day FROM Ledger INDEXED BY LedgerName ORDER BY Name";

    void Execute(const std::string& Sql) { Db.Execute(Sql); }

    // Steps Sql (the four columns) through at most Limit rows (0: all of them).
    TWalkResult Walk(const char* Sql, std::size_t Limit) {
        TStatement select(Db.Get(), Sql);
        TWalkResult walk;
        while ((Limit == 0 || walk.IDs.size() < Limit) && select.Step()) {
            walk.IDs.push_back(sqlite3_column_int(select.Get(), 0));
            walk.NameBytes += static_cast<std::size_t>(sqlite3_column_bytes(select.Get(), 1));
            walk.AmountSum += sqlite3_column_double(select.Get(), 2);
            walk.DaySum += sqlite3_column_int(select.Get(), 3);
        }
        return walk;
    }

    // Runs Update on row ID; the row must be there.
    void Update(TStatement& Update, std::int32_t ID, double Amount) {
        sqlite3_bind_double(Update.Get(), 1, Amount);
        sqlite3_bind_int(Update.Get(), 2, ID);
        Update.Step();
        if (sqlite3_changes(Db.Get()) != 1) throw std::runtime_error("a row to modify is missing");
        Update.Reset();
    }

    TSqliteBenchDatabase Db;
};
}  // namespace

std::unique_ptr<TLedgerStore> MakeSqliteLedgerStore() {
    return std::make_unique<TSqliteLedgerStore>();
}

}  // namespace ledgerbench
