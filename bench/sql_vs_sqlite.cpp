// SQL statements on the engine against the same statements on SQLite, both in one
// process on the same generated ledger: journal lines (ID, Account, Year, Period,
// Amount; 1,000,000 by default, OSTREL_SQL_BENCH_LINES for another count) and
// 2,000 accounts (Account, Type). Each side gets its tables through its own SQL,
// the rows through its fastest loader (the engine's exclusive cursor, SQLite's
// prepared INSERT in one transaction), then the indexes: the lines' primary key ID
// and an index on Year, the accounts' primary key Account.
//
// Every query first runs once on each side with its rows collected (money to four
// decimals) and compared, as multisets or, under ORDER BY, in order; a difference
// prints the query and exits 1. Then each runs 3 times (OSTREL_SQL_BENCH_REPEATS) per side, reading
// every value of every row, and its fastest run counts. The engine's time is the
// statement's Execute and the walk of its result cursor in blocks of records (as a
// grid reads it); SQLite's is the statement's steps. OSTREL_SQL_BENCH_ONLY keeps the queries whose title contains
// it. Both sides get the same 16 MiB of cache; SQLite's journal
// unsynced against the engine's default flushing (bench/side_by_side.h).
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_bench_database.h"
#include "bench/vovida_bench_database.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/lib/field_types.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ledgerbench;
using TRows = std::vector<std::string>;

constexpr int kAccounts = 2000;
const TStoreSettings kSettings{false, 8 * MiB, 8 * MiB};

struct TQuery {
    const char* Title;
    std::string Engine;
    std::string Lite;
    bool Ordered;
};

const std::vector<TQuery> kQueries = {
    {"GROUP BY account, period with SUM", "SELECT Account, Period, SUM(Amount) FROM Lines GROUP BY Account, Period",
     "SELECT Account, Period, SUM(Amount) FROM Lines GROUP BY Account, Period", false},
    {"lines joined to accounts, SUM by type, one year",
     "SELECT a.Type, SUM(l.Amount), COUNT(*) FROM Lines l INNER JOIN Accounts a ON l.Account = a.Account "
     "WHERE l.Year = 2024 GROUP BY a.Type",
     "SELECT a.Type, SUM(l.Amount), COUNT(*) FROM Lines l INNER JOIN Accounts a ON l.Account = a.Account "
     "WHERE l.Year = 2024 GROUP BY a.Type",
     false},
    {"ORDER BY with a fitting index", "SELECT ID, Amount FROM Lines ORDER BY ID",
     "SELECT ID, Amount FROM Lines ORDER BY ID", true},
    {"ORDER BY with a fitting index, TOP 100", "SELECT ID, Amount FROM Lines ORDER BY ID TOP 100",
     "SELECT ID, Amount FROM Lines ORDER BY ID LIMIT 100", true},
    {"ORDER BY without an index", "SELECT ID, Amount FROM Lines ORDER BY Amount, ID",
     "SELECT ID, Amount FROM Lines ORDER BY Amount, ID", true},
    {"ORDER BY without an index, TOP 100", "SELECT ID, Amount FROM Lines ORDER BY Amount, ID TOP 100",
     "SELECT ID, Amount FROM Lines ORDER BY Amount, ID LIMIT 100", true},
};

struct TLine {
    std::int32_t ID;
    std::string Account;
    std::int32_t Year;
    std::int32_t Period;
    double Amount;
};

std::string AccountName(int N) {
    char text[16];
    std::snprintf(text, sizeof text, "A%04d", N);
    return text;
}

std::vector<TLine> MakeLines(std::size_t Count) {
    std::mt19937 random(20250611);
    std::vector<TLine> lines(Count);
    for (std::size_t i = 0; i < Count; ++i)
        lines[i] = {static_cast<std::int32_t>(i + 1), AccountName(1 + static_cast<int>(random() % kAccounts)),
                    2021 + static_cast<std::int32_t>(random() % 5), 1 + static_cast<std::int32_t>(random() % 12),
                    static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 100};
    return lines;
}

std::string Money(double X) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", std::round(X * 10000.0) / 10000.0 + 0.0);
    return text;
}

// ---------------------------------------------------------------------------

class TEngineSide {
  public:
    void Create(const std::string& Folder, const std::string& Private, const std::vector<TLine>& Lines) {
        Database.Open(Folder, kSettings);
        Database.GetDatabase().GetSession().SetPrivateDir(Private);
        Run("CREATE TABLE Lines (ID INTEGER, Account VARCHAR(8), Year INTEGER, Period INTEGER, Amount FLOAT, "
            "PRIMARY KEY (ID))");
        Run("CREATE TABLE Accounts (Account VARCHAR(8), Type INTEGER, PRIMARY KEY (Account))");
        {
            auto cursor = Database.NewCursor("Lines");
            cursor->Exclusive = true;
            cursor->OpenCursor();
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            for (const TLine& line : Lines) {
                cursor->ClearRecordBuffer(record.data());
                cursor->WriteFieldValue(1, record.data(), false, false, &line.ID);
                cursor->WriteFieldValue(2, record.data(), false, false, line.Account.c_str());
                cursor->WriteFieldValue(3, record.data(), false, false, &line.Year);
                cursor->WriteFieldValue(4, record.data(), false, false, &line.Period);
                cursor->WriteFieldValue(5, record.data(), false, false, &line.Amount);
                cursor->AppendRecord(record.data(), false, false, false, false, true);
            }
            cursor->CloseCursor(false);
        }
        for (int a = 1; a <= kAccounts; ++a)
            Run("INSERT INTO Accounts VALUES ('" + AccountName(a) + "', " + std::to_string(a % 5) + ")");
        Run("CREATE INDEX ByYear ON Lines (Year)");
    }
    // Runs Text; with Rows, every row as text.
    void Run(const std::string& Text, TRows* Rows = nullptr) {
        vovida::TQueryStatement statement(Database.GetDatabase());
        statement.SetMaxRowCount(-1);
        statement.Prepare(Text, 1, 1);
        vovida::TDataCursor* cursor = nullptr;
        std::string plan;
        statement.Execute(cursor, {}, nullptr, false, plan);
        if (!cursor) return;
        const auto columns = static_cast<std::int32_t>(statement.GetQuery().WrittenColumnCount());
        // The rows are read in blocks, as a grid reads them.
        constexpr std::int32_t kBlock = 256;
        const auto recordSize = static_cast<std::size_t>(cursor->GetRecordBufferSize());
        std::vector<std::uint8_t> records(recordSize * kBlock);
        std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(cursor->GetKeySize()) * kBlock);
        std::uint8_t value[512];
        bool first = true;
        for (;;) {
            std::int32_t count = kBlock;
            const std::uint16_t status = first ? cursor->ReadFirstRecordBlock(count, records.data(), bookmarks.data())
                                               : cursor->ReadNextRecordBlock(count, records.data(), bookmarks.data());
            first = false;
            for (std::int32_t r = 0; r < count; ++r) ReadRow(*cursor, records.data() + recordSize * r, columns, Rows, value);
            if (status != 0 || count < kBlock) break;
        }
    }
    void Close() { Database.Close(); }

  private:
    // Every value of one row; with Rows, the row as text.
    static void ReadRow(vovida::TDataCursor& Cursor, const std::uint8_t* Record, std::int32_t Columns, TRows* Rows,
                        std::uint8_t* Value) {
        std::string row;
        for (std::int32_t k = 1; k <= Columns; ++k) {
            const vovida::TCursorFieldDef& field = Cursor.GetFieldDefByPosition(k);
            bool isNull = false;
            std::memset(Value, 0, 512);
            Cursor.ReadFieldValueByDef(field, Record, isNull, Value);
            if (!Rows) continue;
            row += '|';
            if (isNull) {
                row += "NULL";
            } else if (field.FieldType == vovida::kTypeString) {
                row += reinterpret_cast<const char*>(Value);
            } else if (field.FieldType == vovida::kTypeFloat) {
                double x;
                std::memcpy(&x, Value, 8);
                row += Money(x);
            } else if (field.FieldType == vovida::kTypeLargeInt) {
                std::int64_t x;
                std::memcpy(&x, Value, 8);
                row += std::to_string(x);
            } else {
                std::int32_t x;
                std::memcpy(&x, Value, 4);
                row += std::to_string(x);
            }
        }
        if (Rows) Rows->push_back(std::move(row));
    }

    TVovidaBenchDatabase Database;
};

class TLiteSide {
  public:
    void Create(const std::string& Path, const std::vector<TLine>& Lines) {
        Db.Open(Path, kSettings);
        Db.Execute("CREATE TABLE Lines (ID INTEGER PRIMARY KEY, Account TEXT, Year INTEGER, Period INTEGER, "
                   "Amount REAL)");
        Db.Execute("CREATE TABLE Accounts (Account TEXT PRIMARY KEY, Type INTEGER)");
        Db.Execute("BEGIN");
        {
            TStatement insert(Db.Get(), "INSERT INTO Lines VALUES (?, ?, ?, ?, ?)");
            for (const TLine& line : Lines) {
                sqlite3_bind_int(insert.Get(), 1, line.ID);
                sqlite3_bind_text(insert.Get(), 2, line.Account.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_int(insert.Get(), 3, line.Year);
                sqlite3_bind_int(insert.Get(), 4, line.Period);
                sqlite3_bind_double(insert.Get(), 5, line.Amount);
                insert.Step();
                insert.Reset();
            }
            TStatement account(Db.Get(), "INSERT INTO Accounts VALUES (?, ?)");
            for (int a = 1; a <= kAccounts; ++a) {
                const std::string name = AccountName(a);
                sqlite3_bind_text(account.Get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(account.Get(), 2, a % 5);
                account.Step();
                account.Reset();
            }
        }
        Db.Execute("COMMIT");
        Db.Execute("CREATE INDEX ByYear ON Lines (Year)");
        Db.Execute("ANALYZE");
    }
    void Run(const std::string& Text, TRows* Rows = nullptr) {
        TStatement statement(Db.Get(), Text.c_str());
        const int columns = sqlite3_column_count(statement.Get());
        while (statement.Step()) {
            std::string row;
            for (int k = 0; k < columns; ++k) {
                const int type = sqlite3_column_type(statement.Get(), k);
                if (!Rows) {
                    if (type == SQLITE_TEXT) sqlite3_column_text(statement.Get(), k);
                    else sqlite3_column_double(statement.Get(), k);
                    continue;
                }
                row += '|';
                switch (type) {
                    case SQLITE_NULL: row += "NULL"; break;
                    case SQLITE_INTEGER: row += std::to_string(sqlite3_column_int64(statement.Get(), k)); break;
                    case SQLITE_FLOAT: row += Money(sqlite3_column_double(statement.Get(), k)); break;
                    default: row += reinterpret_cast<const char*>(sqlite3_column_text(statement.Get(), k));
                }
            }
            if (Rows) Rows->push_back(std::move(row));
        }
    }
    void Close() { Db.Close(); }

  private:
    TSqliteBenchDatabase Db;
};

template <typename TSide>
double Fastest(TSide& Side, const std::string& Text, int Repeats) {
    double best = 1e300;
    for (int r = 0; r < Repeats; ++r) best = std::min(best, Time([&] { Side.Run(Text); }));
    return best;
}

}  // namespace

int main() {
    try {
        const char* env = std::getenv("OSTREL_SQL_BENCH_LINES");
        const std::size_t count = env ? static_cast<std::size_t>(std::max(1000L, std::atol(env))) : 1000000;
        testsupport::TempDir engineDir, privateDir, liteDir;
        const std::vector<TLine> lines = MakeLines(count);
        TEngineSide engine;
        TLiteSide lite;
        const double engineLoad = Time([&] { engine.Create(engineDir.path(), privateDir.path(), lines); });
        const double liteLoad = Time([&] { lite.Create(liteDir.path() + "/ledger.db", lines); });
        std::printf("SQL statements: VOVIDA against SQLite, %s journal lines, %d accounts\n",
                    Thousands(count).c_str(), kAccounts);
        std::printf("%s\n", SettingsLine(kSettings).c_str());
        std::printf("load and index: VOVIDA %.3f s, SQLite %.3f s\n\n", engineLoad, liteLoad);
        const char* only = std::getenv("OSTREL_SQL_BENCH_ONLY");
        const char* repeatText = std::getenv("OSTREL_SQL_BENCH_REPEATS");
        const int repeats = repeatText ? std::max(1, std::atoi(repeatText)) : 3;
        std::vector<TQuery> queries;
        for (const TQuery& q : kQueries)
            if (!only || std::strstr(q.Title, only)) queries.push_back(q);
        for (const TQuery& q : queries) {
            TRows mine, theirs;
            engine.Run(q.Engine, &mine);
            lite.Run(q.Lite, &theirs);
            if (!q.Ordered) {
                std::sort(mine.begin(), mine.end());
                std::sort(theirs.begin(), theirs.end());
            }
            if (mine != theirs) {
                std::printf("DIFFERENT RESULTS (%zu rows against %zu): %s\n", mine.size(), theirs.size(),
                            q.Engine.c_str());
                for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i)
                    if (mine[i] != theirs[i]) {
                        std::printf("  row %zu: %s against %s\n", i + 1, mine[i].c_str(), theirs[i].c_str());
                        break;
                    }
                return 1;
            }
        }
        std::printf("%-52s %10s %10s %8s\n", ("query (fastest of " + std::to_string(repeats) + ", rows read)").c_str(), "VOVIDA s", "SQLite s", "ratio");
        for (const TQuery& q : queries) {
            const double mine = Fastest(engine, q.Engine, repeats);
            const double theirs = Fastest(lite, q.Lite, repeats);
            std::printf("%-52s %10.6f %10.6f %8.2f\n", q.Title, mine, theirs, theirs > 0 ? mine / theirs : 0.0);
        }
        engine.Close();
        lite.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
