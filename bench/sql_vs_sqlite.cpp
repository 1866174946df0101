// SQL statements on the engine against the same statements on SQLite, both in one
// process on the same generated ledger: journal lines (ID, Account, Year, Period,
// Amount; 1,000,000 by default, OSTREL_SQL_BENCH_LINES for another count) and
// 2,000 accounts (Account, Type). Each side gets its tables through its own SQL,
// the rows through its fastest loader (the engine's exclusive cursor, SQLite's
// prepared INSERT in one transaction), then the indexes: the lines' primary key ID
// and an index on Year, the accounts' primary key Account. Beside them, for the
// sub-query shapes, vouchers and their lines as a purge leaves them: a quarter as
// many heads (HeadID, Year; primary key HeadID) as lines, every fifth head gone,
// and lines (DetID, HeadID, Amount; primary key DetID) on random heads.
//
// Every query first runs once on each side with its rows collected (money to four
// decimals) and compared, as multisets or, under ORDER BY, in order; a difference
// prints the query and exits 1. Then each runs 3 times (OSTREL_SQL_BENCH_REPEATS) per side, reading
// every value of every row, and its fastest run counts. The engine's time is the
// statement's Execute and the walk of its result cursor in blocks of records (as a
// grid reads it); SQLite's is the statement's steps. OSTREL_SQL_BENCH_ONLY keeps the queries whose title contains
// it. Both sides get the same 16 MiB of cache; SQLite's journal
// unsynced against the engine's default flushing (bench/side_by_side.h).
//
// The statements that change rows (the purge's DELETE ... NOT IN (SELECT ...))
// run on lines loaded anew before each run, outside the time; after the first
// run both sides' lines left are compared.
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

// Account numbers run from 1 to this count on both sides, and MakeLines draws from the same range,
// so the inner join finds an account for each line and drops none.
constexpr int kAccounts = 2000;
// The two caches of 8 MiB add up to 16 MiB, which the SQLite side gets as one page cache.
const TStoreSettings kSettings{false, 8 * MiB, 8 * MiB};

// Two texts are kept because the engine takes a row limit as TOP 100 at the end of the statement
// where SQLite takes LIMIT 100. The queries without a limit have the same text on both sides.
struct TQuery {
    const char* Title;
    std::string Engine;
    std::string Lite;
    // True only where the ORDER BY ends in ID. ID is unique, so exactly one order is right, even
    // between lines of equal Amount, and a limit of 100 must pick the same rows on both sides.
    bool Ordered;
};

// The year 2024 lies within what both generators produce. MakeLines spreads lines over 2021 to
// 2025, so the filter keeps about a fifth of them; MakeHeads spreads heads over 2021 to 2024, so
// it keeps about a quarter.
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
    {"IN (SELECT ...) with a WHERE, heads of one year",
     "SELECT DetID, Amount FROM Dets WHERE HeadID IN (SELECT HeadID FROM Heads WHERE Year = 2024)",
     "SELECT DetID, Amount FROM Dets WHERE HeadID IN (SELECT HeadID FROM Heads WHERE Year = 2024)", false},
};

// A statement that changes the lines, and the query whose rows must agree after it.
struct TChange {
    const char* Title;
    std::string Statement;
    // The check selects DetID, which is unique, so equal rows mean that both sides kept exactly
    // the same lines.
    std::string Check;
};

const std::vector<TChange> kChanges = {
    {"DELETE lines NOT IN (SELECT heads)", "DELETE FROM Dets WHERE HeadID NOT IN (SELECT HeadID FROM Heads)",
     "SELECT DetID, HeadID FROM Dets"},
};

// The engine's loader passes the address of each number to WriteFieldValue, so these types must
// keep the width of their columns: 32 bits for INTEGER, a double for FLOAT.
struct TLine {
    std::int32_t ID;
    std::string Account;
    std::int32_t Year;
    std::int32_t Period;
    double Amount;
};

// Zero-padded to four digits, so 7 gives A0007 and 2000 gives A2000. The five characters fit the
// VARCHAR(8) column, and without a quote in them they can go straight into an SQL literal.
std::string AccountName(int N) {
    char text[16];
    std::snprintf(text, sizeof text, "A%04d", N);
    return text;
}

std::vector<TLine> MakeLines(std::size_t Count) {
    // The fixed seed makes each run work on the same ledger, and std::mt19937 yields the same
    // numbers on any platform.
    std::mt19937 random(20250611);
    std::vector<TLine> lines(Count);
    // The braced list evaluates its items from left to right, so the draws go to account, year,
    // period and amount in that order. The amount is cast to a signed type before the subtraction,
    // since an unsigned one would wrap below zero: a draw of 0 gives -10000.00, a draw of 1999999
    // gives 9999.99.
    for (std::size_t i = 0; i < Count; ++i)
        lines[i] = {static_cast<std::int32_t>(i + 1), AccountName(1 + static_cast<int>(random() % kAccounts)),
                    2021 + static_cast<std::int32_t>(random() % 5), 1 + static_cast<std::int32_t>(random() % 12),
                    static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 100};
    return lines;
}

// The heads and lines of the sub-query shapes, for Count lines.
struct THead {
    std::int32_t HeadID;
    std::int32_t Year;
};
struct TDet {
    std::int32_t DetID;
    std::int32_t HeadID;
    double Amount;
};

// Leaves a gap at each HeadID divisible by 5, so that some lines from MakeDets point at no head.
// For 1,000,000 lines the IDs run to 250,000 and 200,000 heads remain. The year follows from the
// ID: head 3 falls in 2024, head 4 in 2021.
std::vector<THead> MakeHeads(std::size_t Lines) {
    std::vector<THead> heads;
    // MakeDets computes the same bound and the two must stay equal, or lines would refer to IDs
    // beyond the last head.
    const auto count = static_cast<std::int32_t>(std::max<std::size_t>(Lines / 4, 1));
    for (std::int32_t id = 1; id <= count; ++id)
        if (id % 5 != 0) heads.push_back({id, 2021 + id % 4});
    return heads;
}

// Draws HeadID from the full range including the gaps, so about a fifth of the lines have no head;
// those are the ones the DELETE removes.
std::vector<TDet> MakeDets(std::size_t Count) {
    std::mt19937 random(20250612);
    // At least 1, because the count is the divisor of the remainder below.
    const auto heads = static_cast<std::uint32_t>(std::max<std::size_t>(Count / 4, 1));
    std::vector<TDet> dets(Count);
    for (std::size_t i = 0; i < Count; ++i)
        dets[i] = {static_cast<std::int32_t>(i + 1), 1 + static_cast<std::int32_t>(random() % heads),
                   static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 100};
    return dets;
}

// Rounding hides the last-bit differences that arise when two sides add the same doubles in a
// different order. Adding 0.0 turns a negative zero into a plain one: -0.00001 rounds to -0.0 and
// would otherwise print as -0.0000 and differ from 0.0000.
std::string Money(double X) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", std::round(X * 10000.0) / 10000.0 + 0.0);
    return text;
}

// ---------------------------------------------------------------------------

class TEngineSide {
  public:
    // Must run before LoadDets and Run, since it opens the database they use. Dets is left to
    // LoadDets, because that table is made again between runs.
    void Create(const std::string& Folder, const std::string& Private, const std::vector<TLine>& Lines,
                const std::vector<THead>& Heads) {
        Database.Open(Folder, kSettings);
        Database.GetDatabase().GetSession().SetPrivateDir(Private);
        Run("CREATE TABLE Lines (ID INTEGER, Account VARCHAR(8), Year INTEGER, Period INTEGER, Amount FLOAT, "
            "PRIMARY KEY (ID))");
        Run("CREATE TABLE Accounts (Account VARCHAR(8), Type INTEGER, PRIMARY KEY (Account))");
        {
            auto cursor = Database.NewCursor("Lines");
            // Set before OpenCursor, so that the table is opened with it.
            cursor->Exclusive = true;
            cursor->OpenCursor();
            // One buffer serves all the rows, so it is cleared for each of them and nothing of the
            // previous line stays in it.
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            for (const TLine& line : Lines) {
                cursor->ClearRecordBuffer(record.data());
                // Field positions count from 1 in the order of the CREATE TABLE, so a change to
                // the columns there must be followed here. Numbers go in by address, the account
                // as a zero-terminated string.
                cursor->WriteFieldValue(1, record.data(), false, false, &line.ID);
                cursor->WriteFieldValue(2, record.data(), false, false, line.Account.c_str());
                cursor->WriteFieldValue(3, record.data(), false, false, &line.Year);
                cursor->WriteFieldValue(4, record.data(), false, false, &line.Period);
                cursor->WriteFieldValue(5, record.data(), false, false, &line.Amount);
                cursor->AppendRecord(record.data(), false, false, false, false, true);
            }
            cursor->CloseCursor(false);
        }
        // The type is the account number modulo 5, as on the SQLite side: A0007 gets type 2. The
        // join query therefore returns at most five groups.
        for (int a = 1; a <= kAccounts; ++a)
            Run("INSERT INTO Accounts VALUES ('" + AccountName(a) + "', " + std::to_string(a % 5) + ")");
        // Created after the cursor has closed, so the index is built over lines already loaded.
        Run("CREATE INDEX ByYear ON Lines (Year)");
        Run("CREATE TABLE Heads (HeadID INTEGER, Year INTEGER, PRIMARY KEY (HeadID))");
        {
            auto cursor = Database.NewCursor("Heads");
            cursor->Exclusive = true;
            cursor->OpenCursor();
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            for (const THead& head : Heads) {
                cursor->ClearRecordBuffer(record.data());
                cursor->WriteFieldValue(1, record.data(), false, false, &head.HeadID);
                cursor->WriteFieldValue(2, record.data(), false, false, &head.Year);
                cursor->AppendRecord(record.data(), false, false, false, false, true);
            }
            cursor->CloseCursor(false);
        }
    }
    // The lines of the sub-query shapes, made anew.
    void LoadDets(const std::vector<TDet>& Dets) {
        // The first call has no table to drop; the flag tells it apart from the later ones.
        if (DetsMade) Run("DROP TABLE Dets");
        Run("CREATE TABLE Dets (DetID INTEGER, HeadID INTEGER, Amount FLOAT, PRIMARY KEY (DetID))");
        DetsMade = true;
        auto cursor = Database.NewCursor("Dets");
        cursor->Exclusive = true;
        cursor->OpenCursor();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        for (const TDet& det : Dets) {
            cursor->ClearRecordBuffer(record.data());
            cursor->WriteFieldValue(1, record.data(), false, false, &det.DetID);
            cursor->WriteFieldValue(2, record.data(), false, false, &det.HeadID);
            cursor->WriteFieldValue(3, record.data(), false, false, &det.Amount);
            cursor->AppendRecord(record.data(), false, false, false, false, true);
        }
        cursor->CloseCursor(false);
    }
    // Runs Text; with Rows, every row as text.
    void Run(const std::string& Text, TRows* Rows = nullptr) {
        vovida::TQueryStatement statement(Database.GetDatabase());
        statement.SetMaxRowCount(-1);
        statement.Prepare(Text, 1, 1);
        vovida::TDataCursor* cursor = nullptr;
        std::string plan;
        statement.Execute(cursor, {}, nullptr, false, plan);
        // Without a result cursor there are no rows to read, and the work is done.
        if (!cursor) return;
        const auto columns = static_cast<std::int32_t>(statement.GetQuery().WrittenColumnCount());
        // The rows are read in blocks, as a grid reads them.
        constexpr std::int32_t kBlock = 256;
        const auto recordSize = static_cast<std::size_t>(cursor->GetRecordBufferSize());
        std::vector<std::uint8_t> records(recordSize * kBlock);
        // The block calls take room for one bookmark per record; the walk itself does not use
        // them.
        std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(cursor->GetKeySize()) * kBlock);
        // Shared by all values of all rows. ReadRow clears 512 bytes of it, so the two sizes must
        // change together.
        std::uint8_t value[512];
        bool first = true;
        for (;;) {
            // Goes in as the room in the block and comes back as the number of records read, so it
            // has to be set again before each call.
            std::int32_t count = kBlock;
            const std::uint16_t status = first ? cursor->ReadFirstRecordBlock(count, records.data(), bookmarks.data())
                                               : cursor->ReadNextRecordBlock(count, records.data(), bookmarks.data());
            first = false;
            // The records are read before the status is tested, so rows that arrive together with
            // a nonzero status still count.
            for (std::int32_t r = 0; r < count; ++r) ReadRow(*cursor, records.data() + recordSize * r, columns, Rows, value);
            // A short block also ends the walk: 600 rows come as 256, 256 and 88, and the 88 stops
            // the loop without another call.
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
            // Clears what the previous value left, so a short string cannot end in the tail of a
            // longer one.
            std::memset(Value, 0, 512);
            Cursor.ReadFieldValueByDef(field, Record, isNull, Value);
            if (!Rows) continue;
            // The separator keeps column borders visible: the values a, bc give |a|bc and ab, c
            // give |ab|c, which would otherwise be equal.
            row += '|';
            if (isNull) {
                row += "NULL";
            } else if (field.FieldType == vovida::kTypeString) {
                row += reinterpret_cast<const char*>(Value);
            } else if (field.FieldType == vovida::kTypeFloat) {
                double x;
                // Copied rather than cast, since a byte buffer need not be aligned for a double.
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
    // Whether Dets exists, and so whether LoadDets has to drop it first.
    bool DetsMade = false;
};

class TLiteSide {
  public:
    // Builds the same tables from the same rows as the engine's side. An INTEGER PRIMARY KEY is
    // SQLite's rowid itself, so ID and HeadID need no index of their own, while the TEXT key of
    // Accounts gets an automatic one.
    void Create(const std::string& Path, const std::vector<TLine>& Lines, const std::vector<THead>& Heads) {
        Db.Open(Path, kSettings);
        Db.Execute("CREATE TABLE Lines (ID INTEGER PRIMARY KEY, Account TEXT, Year INTEGER, Period INTEGER, "
                   "Amount REAL)");
        Db.Execute("CREATE TABLE Accounts (Account TEXT PRIMARY KEY, Type INTEGER)");
        // Without an open transaction each INSERT would commit on its own, with its own journal
        // work.
        Db.Execute("BEGIN");
        {
            TStatement insert(Db.Get(), "INSERT INTO Lines VALUES (?, ?, ?, ?, ?)");
            for (const TLine& line : Lines) {
                sqlite3_bind_int(insert.Get(), 1, line.ID);
                // SQLITE_STATIC spares a copy; the string belongs to Lines and outlives the step.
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
                // SQLITE_TRANSIENT makes SQLite take its own copy, because name lives for one pass
                // of the loop only.
                sqlite3_bind_text(account.Get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(account.Get(), 2, a % 5);
                account.Step();
                account.Reset();
            }
        }
        Db.Execute("COMMIT");
        Db.Execute("CREATE INDEX ByYear ON Lines (Year)");
        Db.Execute("CREATE TABLE Heads (HeadID INTEGER PRIMARY KEY, Year INTEGER)");
        Db.Execute("BEGIN");
        {
            TStatement insert(Db.Get(), "INSERT INTO Heads VALUES (?, ?)");
            for (const THead& head : Heads) {
                sqlite3_bind_int(insert.Get(), 1, head.HeadID);
                sqlite3_bind_int(insert.Get(), 2, head.Year);
                insert.Step();
                insert.Reset();
            }
        }
        Db.Execute("COMMIT");
        // Gathers statistics for SQLite's query planner, and so comes after the rows and indexes
        // they describe.
        Db.Execute("ANALYZE");
    }
    // The lines of the sub-query shapes, made anew.
    void LoadDets(const std::vector<TDet>& Dets) {
        Db.Execute("DROP TABLE IF EXISTS Dets");
        Db.Execute("CREATE TABLE Dets (DetID INTEGER PRIMARY KEY, HeadID INTEGER, Amount REAL)");
        Db.Execute("BEGIN");
        {
            TStatement insert(Db.Get(), "INSERT INTO Dets VALUES (?, ?, ?)");
            for (const TDet& det : Dets) {
                sqlite3_bind_int(insert.Get(), 1, det.DetID);
                sqlite3_bind_int(insert.Get(), 2, det.HeadID);
                sqlite3_bind_double(insert.Get(), 3, det.Amount);
                insert.Step();
                insert.Reset();
            }
        }
        Db.Execute("COMMIT");
    }
    // Gives rows in the same text form as the engine's Run, which is what lets SameRows compare
    // them as strings.
    void Run(const std::string& Text, TRows* Rows = nullptr) {
        TStatement statement(Db.Get(), Text.c_str());
        const int columns = sqlite3_column_count(statement.Get());
        // A DELETE does all its work in the first Step, which returns false, so the body is never
        // entered.
        while (statement.Step()) {
            std::string row;
            for (int k = 0; k < columns; ++k) {
                const int type = sqlite3_column_type(statement.Get(), k);
                // Fetches the value even when no text is wanted, to match the engine's side, which
                // also reads each column in timed runs.
                if (!Rows) {
                    if (type == SQLITE_TEXT) sqlite3_column_text(statement.Get(), k);
                    else sqlite3_column_double(statement.Get(), k);
                    continue;
                }
                row += '|';
                switch (type) {
                    case SQLITE_NULL: row += "NULL"; break;
                    case SQLITE_INTEGER: row += std::to_string(sqlite3_column_int64(statement.Get(), k)); break;
                    // Goes through the same rounding as the engine's FLOAT values, or equal sums
                    // could differ as text.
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

// Works for either side, as it needs only a Run taking the text. Repeats must be at least 1, which
// main ensures; with 0 the starting value 1e300 would come back.
template <typename TSide>
double Fastest(TSide& Side, const std::string& Text, int Repeats) {
    double best = 1e300;
    for (int r = 0; r < Repeats; ++r) best = std::min(best, Time([&] { Side.Run(Text); }));
    return best;
}

// The fastest of Repeats runs of a changing statement, each on lines loaded anew.
template <typename TSide>
double FastestChange(TSide& Side, const std::vector<TDet>& Dets, const std::string& Text, int Repeats) {
    double best = 1e300;
    for (int r = 0; r < Repeats; ++r) {
        // Kept outside the timed call. Without the reload, a second run would find no lines left
        // to delete and would win with a meaningless time.
        Side.LoadDets(Dets);
        best = std::min(best, Time([&] { Side.Run(Text); }));
    }
    return best;
}

// Rows of both sides alike (sorted unless Ordered); else the first difference is
// printed and false returned.
bool SameRows(TRows Mine, TRows Theirs, bool Ordered, const std::string& Text) {
    if (!Ordered) {
        std::sort(Mine.begin(), Mine.end());
        std::sort(Theirs.begin(), Theirs.end());
    }
    if (Mine == Theirs) return true;
    std::printf("DIFFERENT RESULTS (%zu rows against %zu): %s\n", Mine.size(), Theirs.size(), Text.c_str());
    // Looks only at the length both have. If one side merely has extra rows at the end, the two
    // counts above are the whole report.
    for (std::size_t i = 0; i < std::min(Mine.size(), Theirs.size()); ++i)
        if (Mine[i] != Theirs[i]) {
            std::printf("  row %zu: %s against %s\n", i + 1, Mine[i].c_str(), Theirs[i].c_str());
            break;
        }
    return false;
}

}  // namespace

int main() {
    try {
        const char* env = std::getenv("OSTREL_SQL_BENCH_LINES");
        // Text that is not a number reads as 0 and so becomes the minimum of 1000, as does 250.
        const std::size_t count = env ? static_cast<std::size_t>(std::max(1000L, std::atol(env))) : 1000000;
        // Declared before the two sides and therefore destroyed after them, so the folders outlast
        // the databases in them.
        testsupport::TempDir engineDir, privateDir, liteDir;
        const std::vector<TLine> lines = MakeLines(count);
        const std::vector<THead> heads = MakeHeads(count);
        const std::vector<TDet> dets = MakeDets(count);
        TEngineSide engine;
        TLiteSide lite;
        // The rows were generated above, so this time covers tables, rows and indexes but not the
        // random numbers.
        const double engineLoad = Time([&] {
            engine.Create(engineDir.path(), privateDir.path(), lines, heads);
            engine.LoadDets(dets);
        });
        const double liteLoad = Time([&] {
            lite.Create(liteDir.path() + "/ledger.db", lines, heads);
            lite.LoadDets(dets);
        });
        std::printf("SQL statements: VOVIDA against SQLite, %s journal lines, %d accounts\n",
                    Thousands(count).c_str(), kAccounts);
        std::printf("%s\n", SettingsLine(kSettings).c_str());
        std::printf("load and index: VOVIDA %.3f s, SQLite %.3f s\n\n", engineLoad, liteLoad);
        const char* only = std::getenv("OSTREL_SQL_BENCH_ONLY");
        const char* repeatText = std::getenv("OSTREL_SQL_BENCH_REPEATS");
        // Never below 1, even for text that is not a number, because Fastest needs one run.
        const int repeats = repeatText ? std::max(1, std::atoi(repeatText)) : 3;
        // The match is case-sensitive and anywhere in the title. An unset filter keeps all
        // statements, and so does an empty one.
        std::vector<TQuery> queries;
        for (const TQuery& q : kQueries)
            if (!only || std::strstr(q.Title, only)) queries.push_back(q);
        std::vector<TChange> changes;
        for (const TChange& c : kChanges)
            if (!only || std::strstr(c.Title, only)) changes.push_back(c);
        // All the comparisons come before the first timing, so no times are printed for results
        // that differ.
        for (const TQuery& q : queries) {
            TRows mine, theirs;
            engine.Run(q.Engine, &mine);
            lite.Run(q.Lite, &theirs);
            if (!SameRows(mine, theirs, q.Ordered, q.Engine)) return 1;
        }
        for (const TChange& c : changes) {
            TRows mine, theirs;
            engine.Run(c.Statement);
            lite.Run(c.Statement);
            engine.Run(c.Check, &mine);
            lite.Run(c.Check, &theirs);
            if (!SameRows(mine, theirs, false, c.Statement)) return 1;
            // Puts back the deleted lines on both sides, since the timed IN query below reads Dets
            // and must see all of it.
            engine.LoadDets(dets);
            lite.LoadDets(dets);
        }
        // The column widths match those of the result rows below.
        std::printf("%-52s %10s %10s %8s\n", ("query (fastest of " + std::to_string(repeats) + ", rows read)").c_str(), "VOVIDA s", "SQLite s", "ratio");
        for (const TQuery& q : queries) {
            const double mine = Fastest(engine, q.Engine, repeats);
            const double theirs = Fastest(lite, q.Lite, repeats);
            // A ratio under 1 means the engine was faster: 0.5 s against 2 s gives 0.25. A SQLite
            // time of 0 prints 0.00 instead of dividing by it.
            std::printf("%-52s %10.6f %10.6f %8.2f\n", q.Title, mine, theirs, theirs > 0 ? mine / theirs : 0.0);
        }
        // Timed last, because the final run leaves Dets without the deleted lines.
        for (const TChange& c : changes) {
            const double mine = FastestChange(engine, dets, c.Statement, repeats);
            const double theirs = FastestChange(lite, dets, c.Statement, repeats);
            std::printf("%-52s %10.6f %10.6f %8.2f\n", c.Title, mine, theirs, theirs > 0 ? mine / theirs : 0.0);
        }
        engine.Close();
        lite.Close();
    } catch (const std::exception& e) {
        // SQLite errors arrive here as std::runtime_error from the wrapper; they exit with 1, as a
        // difference in results does.
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
