/*
 * Wraps a SQLite connection and its prepared statements, turning failures to open, prepare, step
 * or execute into std::runtime_error, so callers check no result codes. Open comes first, as
 * statements are prepared on its connection. Statements must be gone before Close, because
 * sqlite3_close refuses while one is unfinalized.
 */
#include "bench/sqlite_bench_database.h"

#include <stdexcept>

namespace ledgerbench {

TStatement::TStatement(sqlite3* Db, const char* Sql) : Db(Db) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &Handle, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(Db));
}

bool TStatement::Step() {
    const int result = sqlite3_step(Handle);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw std::runtime_error(sqlite3_errmsg(Db));
}

void TStatement::Reset() {
    sqlite3_reset(Handle);
    sqlite3_clear_bindings(Handle);
}

void TSqliteBenchDatabase::Open(const std::string& Path, const TStoreSettings& Settings) {
    if (sqlite3_open(Path.c_str(), &Db) != SQLITE_OK)
        throw std::runtime_error("cannot open the SQLite database " + Path);
    // A negative cache size is in KiB.
    Execute("PRAGMA page_size = " + std::to_string(kPageSize));
    Execute("PRAGMA journal_mode = DELETE");
    Execute(Settings.ForcedFlush ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
    Execute("PRAGMA cache_size = -" + std::to_string(Settings.CacheBytes() / KiB));
}

void TSqliteBenchDatabase::Close() {
    if (Db) sqlite3_close(Db);
    // Makes a second Close harmless, such as the destructor's after an explicit one.
    Db = nullptr;
}

void TSqliteBenchDatabase::Execute(const std::string& Sql) const {
    char* message = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied first, because the message is freed before the throw.
        const std::string text = message ? message : "SQLite error";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

}  // namespace ledgerbench
