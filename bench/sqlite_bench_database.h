// The SQLite side of a side-by-side benchmark: one connection to a database file,
// set up like the engine's side. The journal is SQLite's default rollback journal
// (journal_mode = DELETE), like the engine's own rollback journal; commits are
// synced (synchronous = FULL) only when the engine forces its flushes too, else not
// at all (OFF). The connection's page cache gets the engine's data and index
// caches together, in pages of the engine's index page size.
#pragma once

#include <sqlite3.h>

#include <string>

#include "bench/side_by_side.h"

namespace ledgerbench {

// A prepared statement, finalized with the object.
class TStatement {
  public:
    TStatement(sqlite3* Db, const char* Sql);
    ~TStatement() { sqlite3_finalize(Handle); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    sqlite3_stmt* Get() const { return Handle; }
    // Steps once: true for a row, false when done.
    bool Step();
    // Makes the statement ready to run again, its parameters unbound.
    void Reset();

  private:
    sqlite3* Db;
    sqlite3_stmt* Handle = nullptr;
};

class TSqliteBenchDatabase {
  public:
    TSqliteBenchDatabase() = default;
    ~TSqliteBenchDatabase() { Close(); }
    TSqliteBenchDatabase(const TSqliteBenchDatabase&) = delete;
    TSqliteBenchDatabase& operator=(const TSqliteBenchDatabase&) = delete;

    // Opens (creating) the database file Path and sets it up for Settings.
    void Open(const std::string& Path, const TStoreSettings& Settings);
    void Close();

    sqlite3* Get() const { return Db; }
    // Runs Sql, which returns no rows.
    void Execute(const std::string& Sql) const;

  private:
    sqlite3* Db = nullptr;
};

}  // namespace ledgerbench
