// The SQLite side of the side-by-side benchmark: the ledger table with a rowid
// primary key and two secondary indexes, written and read through prepared
// statements. The journal is SQLite's default rollback journal (journal_mode =
// DELETE), like the engine's own rollback journal; commits are synced (synchronous
// = FULL) only when the engine forces its flushes too, else not at all (OFF). The
// page cache of the connection gets the engine's data and index caches together.

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ledger_store.h"
#include "bench/ledger_stores.h"

namespace ledgerbench {

namespace {

class TStatement {
  public:
    TStatement(sqlite3* Db, const char* Sql) : Db(Db) {
        if (sqlite3_prepare_v2(Db, Sql, -1, &Handle, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(Db));
    }
    ~TStatement() { sqlite3_finalize(Handle); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    sqlite3_stmt* Get() const { return Handle; }
    // Steps once: true for a row, false when done.
    bool Step() {
        const int result = sqlite3_step(Handle);
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        throw std::runtime_error(sqlite3_errmsg(Db));
    }
    void Reset() {
        sqlite3_reset(Handle);
        sqlite3_clear_bindings(Handle);
    }

  private:
    sqlite3* Db;
    sqlite3_stmt* Handle = nullptr;
};

class TSqliteLedgerStore final : public TLedgerStore {
  public:
    ~TSqliteLedgerStore() override { Close(); }

    std::string Name() const override { return "SQLite " SQLITE_VERSION; }

    void Create(const std::string& Folder, const TStoreSettings& Settings) override {
        if (sqlite3_open((Folder + "/ledger.db").c_str(), &Db) != SQLITE_OK)
            throw std::runtime_error("cannot open the SQLite database");
        // Pages of the engine's index page size; a negative cache size is in KiB.
        Execute("PRAGMA page_size = 4096");
        Execute("PRAGMA journal_mode = DELETE");
        Execute(Settings.ForcedFlush ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
        Execute("PRAGMA cache_size = -" + std::to_string(Settings.CacheBytes() / 1024));
        Execute(
            "CREATE TABLE Ledger (ID INTEGER PRIMARY KEY, Name TEXT NOT NULL, Amount REAL, "
            "Day INTEGER)");
        Execute("CREATE INDEX LedgerName ON Ledger (Name)");
        Execute("CREATE INDEX LedgerDay ON Ledger (Day)");
    }

    void AppendAll(const std::vector<TLedgerRow>& Rows) override {
        TStatement insert(Db, "INSERT INTO Ledger (ID, Name, Amount, Day) VALUES (?, ?, ?, ?)");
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
        TStatement select(Db, "SELECT Amount FROM Ledger WHERE ID = ?");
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
            Db, "SELECT ID, Name, Amount, Day FROM Ledger INDEXED BY LedgerName ORDER BY Name");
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
        TStatement select(Db, "SELECT ID FROM Ledger INDEXED BY LedgerName ORDER BY Name");
        TWalkResult walk;
        while (select.Step()) walk.IDs.push_back(sqlite3_column_int(select.Get(), 0));
        return walk;
    }

    std::string ReferenceWalkName() const override { return "index only, the ID"; }

    void ModifyAmounts(const std::vector<std::int32_t>& IDs,
                       const std::vector<double>& Amounts) override {
        TStatement update(Db, "UPDATE Ledger SET Amount = ? WHERE ID = ?");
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
        TStatement select(Db, "SELECT ID, Name, Amount, Day FROM Ledger ORDER BY ID");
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

    void Close() override {
        if (Db) sqlite3_close(Db);
        Db = nullptr;
    }

  private:
    void Execute(const std::string& Sql) {
        char* message = nullptr;
        if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "SQLite error";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }

    sqlite3* Db = nullptr;
};

}  // namespace

std::unique_ptr<TLedgerStore> MakeSqliteLedgerStore() {
    return std::make_unique<TSqliteLedgerStore>();
}

}  // namespace ledgerbench
