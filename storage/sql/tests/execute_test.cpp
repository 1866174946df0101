// Statements run against a small ledger: journal lines with NULL sub-accounts,
// duplicates and deleted records, and accounts. Each query runs on the engine and
// on SQLite loaded with what the engine stores, and the rows must agree (as
// multisets, in order under ORDER BY, money to four decimals); then once more with
// the indexes dropped.
//
// Where the dialects differ the SQLite text states the engine's rule: equality
// that matches NULL to NULL is written "IS" (account keys with NULL sub-accounts),
// TOP n is LIMIT n, a RIGHT OUTER JOIN is written as the mirrored LEFT JOIN.
// Differences kept out of the list: NOT is two-valued here, '' is NULL, AVG of an
// Integer column divides as integers, NOT IN over a list holding NULL, the
// INTERSECT ALL and EXCEPT ALL forms SQLite lacks, and text order by locale.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/lib/blob_reference.h"
#include "storage/lib/currency.h"
#include "storage/lib/field_types.h"
#include "storage/sql/tests/sql_result_rows.h"
#include "storage/sql/tests/sql_test_support.h"

namespace {

using namespace vovida;
using sqltest::TRows;

// A query of the differential runs, as the engine and as SQLite read it.
struct TDiffCase {
    std::string Engine;
    std::string Lite;
    bool Ordered = false;
};

// An index of the differential runs: the statement that makes it and the one
// that drops it.
struct TDiffIndex {
    std::string Create;
    std::string Drop;
};

class ExecuteTest : public sqltest::SqlTest {
  protected:
    ExecuteTest() { session->SetPrivateDir(privateDir.path()); }
    ~ExecuteTest() override {
        if (lite) sqlite3_close(lite);
    }

    // Prepares and runs Text; the rows of a SELECT as text.
    TRows Run(const std::string& Text, std::int32_t* Affected = nullptr, std::string* Plan = nullptr,
              bool Live = false) {
        TQueryStatement statement(*database);
        statement.SetMaxRowCount(-1);
        statement.RequestLive = Live;
        statement.Prepare(Text, 1, 1);
        if (Live) {
            EXPECT_TRUE(statement.IsLiveResult()) << Text;
        }
        TDataCursor* cursor = nullptr;
        std::string plan;
        statement.Execute(cursor, {}, nullptr, Plan != nullptr, plan);
        if (Plan) *Plan = plan;
        if (Affected) *Affected = statement.GetRowsAffected();
        if (!cursor) return {};
        return ReadRows(*cursor, statement.GetQuery().WrittenColumnCount());
    }

    // Runs the prepared Statement again; the first Columns columns of its rows.
    static TRows ExecuteRows(TQueryStatement& Statement, std::size_t Columns) {
        TDataCursor* cursor = nullptr;
        std::string plan;
        Statement.Execute(cursor, {}, nullptr, false, plan);
        return cursor ? ReadRows(*cursor, Columns) : TRows{};
    }

    // Prepares and runs Text in Database (another session's), its result dropped.
    static void RunIn(TDataDirectory& Database, const std::string& Text) {
        TQueryStatement statement(Database);
        statement.Prepare(Text, 1, 1);
        TDataCursor* cursor = nullptr;
        std::string plan;
        statement.Execute(cursor, {}, nullptr, false, plan);
    }
    // The rows of the SELECT Text in Database (another session's).
    static TRows SelectIn(TDataDirectory& Database, const std::string& Text) {
        TQueryStatement statement(Database);
        statement.SetMaxRowCount(-1);
        statement.Prepare(Text, 1, 1);
        return ExecuteRows(statement, statement.GetQuery().WrittenColumnCount());
    }

    // Rows sorted: for comparing results whose order the query leaves open.
    static TRows Sorted(TRows Rows) {
        std::sort(Rows.begin(), Rows.end());
        return Rows;
    }
    // The rows of each of Queries, sorted.
    std::vector<TRows> RunSorted(const std::vector<std::string>& Queries) {
        std::vector<TRows> results;
        for (const std::string& query : Queries) results.push_back(Sorted(Run(query)));
        return results;
    }

    // The first Columns columns of every row of Cursor, from its start.
    static TRows ReadRows(TDataCursor& Cursor, std::size_t Columns) { return sqltest::ReadRows(Cursor, Columns); }
    static std::string Money(double x) { return sqltest::MoneyText(x); }

    TRows Lite(const std::string& Text) {
        std::string error;
        TRows rows = sqltest::LiteRows(lite, Text, &error);
        EXPECT_EQ(error, "") << Text;
        return rows;
    }
    void LiteExec(const std::string& Text) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(lite, Text.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << Text << ": " << (error ? error : "");
    }

    // Runs every case on the engine and on SQLite and expects the same rows at
    // every stage of AtEveryStage. Stage names the run in every failure.
    void ExpectAgreementAtEveryStage(const std::vector<TDiffCase>& Cases, const std::vector<TDiffIndex>& Indexes,
                                     const std::string& Stage = {}) {
        AtEveryStage(Indexes, [&](const std::string& Step) {
            for (const TDiffCase& c : Cases) {
                TRows rows;
                try {
                    rows = Run(c.Engine);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << Stage << Step << ": " << c.Engine << " raised " << e.what();
                    continue;
                }
                TRows expected = Lite(c.Lite);
                if (!c.Ordered) {
                    std::sort(rows.begin(), rows.end());
                    std::sort(expected.begin(), expected.end());
                }
                EXPECT_EQ(rows, expected) << Stage << Step << ": " << c.Engine;
            }
        });
    }

    // Calls check bare (none of Indexes made), then under each of Indexes alone and
    // under all of them, with small sort, result and record-cache budgets, naming
    // each stage; the indexes are dropped again at the end.
    void AtEveryStage(const std::vector<TDiffIndex>& Indexes, const std::function<void(const std::string&)>& check) {
        check("bare");
        // A sort budget of a few rows: ORDER BY, DISTINCT and TOP sort in runs of a
        // temporary file and merge them.
        const std::int64_t budget = engine.MaxSqlSortBufferSize;
        const std::int64_t results = engine.MaxSqlResultBufferSize;
        engine.MaxSqlSortBufferSize = sqltest::kSmallSortBudget;
        check("bare, sorting in runs");
        engine.MaxSqlSortBufferSize = budget;
        for (const TDiffIndex& index : Indexes) {
            Run(index.Create);
            check("with " + index.Create);
            Run(index.Drop);
        }
        for (const TDiffIndex& index : Indexes) Run(index.Create);
        check("with every index");
        engine.MaxSqlSortBufferSize = sqltest::kSmallSortBudget;
        check("with every index, sorting in runs");
        // A result budget of a few rows as well: the results go to the private folder.
        engine.MaxSqlResultBufferSize = sqltest::kSmallResultBudget;
        check("with every index, sorting in runs, results in the private folder");
        engine.MaxSqlSortBufferSize = budget;
        // Record caches of a few records: the tables and results are read in blocks past
        // their caches.
        const std::int32_t cache = engine.MaxTableDataBufferSize;
        engine.MaxTableDataBufferSize = sqltest::kSmallTableCache;
        check("with every index, records read past the caches");
        engine.MaxSqlSortBufferSize = sqltest::kSmallSortBudget;
        check("with every index, records read past the caches, results in the private folder");
        engine.MaxSqlSortBufferSize = budget;
        engine.MaxSqlResultBufferSize = results;
        engine.MaxTableDataBufferSize = cache;
        for (const TDiffIndex& index : Indexes) Run(index.Drop);
        EXPECT_TRUE(std::filesystem::is_empty(privateDir.path()));
    }

    // Lines(ID, Account, Sub, Period, Amount) and Accounts(Account, Sub, Type,
    // Name), made and filled through SQL; every row count from the environment
    // variable VOVIDA_SQL_DIFF_ROWS (default 120).
    void MakeLedger() {
        const char* env = std::getenv("VOVIDA_SQL_DIFF_ROWS");
        const int lines = env ? std::max(10, std::atoi(env)) : 120;
        Run("CREATE TABLE Lines (ID INTEGER, Account VARCHAR(8), Sub VARCHAR(4), Period INTEGER, "
            "Amount FLOAT, PRIMARY KEY (ID))");
        Run("CREATE INDEX ByAccount ON Lines (Account, Sub)");
        Run("CREATE INDEX ByPeriod ON Lines (Period)");
        Run("CREATE TABLE Accounts (Account VARCHAR(8), Sub VARCHAR(4), Type INTEGER, Name VARCHAR(20))");
        Run("CREATE INDEX ByKey ON Accounts (Account, Sub)");
        std::mt19937 random(20240611);
        const char* subs[] = {"NULL", "'01'", "'02'"};
        for (int a = 0; a < 12; ++a) {
            const std::string account = "'A" + std::to_string(100 + a % 9) + "'";
            const std::string sub = subs[a % 3];
            Run("INSERT INTO Accounts VALUES (" + account + ", " + sub + ", " + std::to_string(a % 4) +
                ", 'Name" + std::to_string(a) + "')");
        }
        for (int i = 1; i <= lines; ++i) {
            const std::string account = "'A" + std::to_string(100 + random() % 11) + "'";
            const std::string sub = subs[random() % 3];
            const int cents = static_cast<int>(random() % 200001) - 100000;
            Run("INSERT INTO Lines VALUES (" + std::to_string(i) + ", " + account + ", " + sub + ", " +
                std::to_string(1 + random() % 6) + ", " + std::to_string(cents / 100) + "." +
                std::to_string(std::abs(cents % 100)) + ")");
        }
        std::int32_t deleted = 0;
        Run("DELETE FROM Lines WHERE ID IN (3, 17, 40)", &deleted);
        EXPECT_EQ(deleted, 3);

        ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
        LiteExec("CREATE TABLE Lines (ID INTEGER, Account TEXT, Sub TEXT, Period INTEGER, Amount REAL)");
        LiteExec("CREATE TABLE Accounts (Account TEXT, Sub TEXT, Type INTEGER, Name TEXT)");
        auto quote = [](const std::string& v) { return v == "NULL" ? v : "'" + v + "'"; };
        for (const auto& row : Run("SELECT ID, Account, Sub, Period, Amount FROM Lines"))
            LiteExec("INSERT INTO Lines VALUES (" + row[0] + "," + quote(row[1]) + "," + quote(row[2]) + "," +
                     row[3] + "," + row[4] + ")");
        for (const auto& row : Run("SELECT Account, Sub, Type, Name FROM Accounts"))
            LiteExec("INSERT INTO Accounts VALUES (" + quote(row[0]) + "," + quote(row[1]) + "," + row[2] +
                     "," + quote(row[3]) + ")");
    }

    // Copies the rows of the engine's Table (its Columns, written as in a select
    // list) into SQLite's table of the same name; the SQLite table's column types
    // turn the texts back into numbers.
    void CopyToLite(const std::string& Table, const std::string& Columns) {
        for (const auto& row : Run("SELECT " + Columns + " FROM " + Table)) {
            std::string values;
            for (const std::string& value : row)
                values += (values.empty() ? "" : ",") + (value == "NULL" ? value : "'" + value + "'");
            LiteExec("INSERT INTO " + Table + " VALUES (" + values + ")");
        }
    }

    // STDDEV(x) on the SQLite side (sql_result_rows.h).
    void AddLiteStdDev() { ASSERT_TRUE(sqltest::AddLiteStdDev(lite)); }

    testsupport::TempDir privateDir;
    sqlite3* lite = nullptr;
};

// The ledger's indexes for the differential runs: MakeLedger's four, and more
// that serve an ORDER BY, a join or an IN (SELECT ...) on a later field.
const std::vector<TDiffIndex> kDiffIndexes = {
    {"ALTER TABLE Lines ADD PRIMARY KEY (ID)", "DROP INDEX Lines.PRIMARY"},
    {"CREATE INDEX ByAccount ON Lines (Account, Sub)", "DROP INDEX Lines.ByAccount"},
    {"CREATE INDEX ByPeriod ON Lines (Period)", "DROP INDEX Lines.ByPeriod"},
    {"CREATE INDEX ByKey ON Accounts (Account, Sub)", "DROP INDEX Accounts.ByKey"},
    {"CREATE INDEX ByAmount ON Lines (Amount DESC, ID)", "DROP INDEX Lines.ByAmount"},
    {"CREATE INDEX ByAccountPeriod ON Lines (Account, Sub, Period)", "DROP INDEX Lines.ByAccountPeriod"},
    {"CREATE INDEX ByType ON Accounts (Type)", "DROP INDEX Accounts.ByType"},
    {"CREATE INDEX ByName ON Accounts (Name)", "DROP INDEX Accounts.ByName"},
    {"CREATE INDEX ByPeriodID ON Lines (Period, ID)", "DROP INDEX Lines.ByPeriodID"},
    // Descending in a later field only: MIN and MAX of Period read it from its start and end.
    {"CREATE INDEX ByPeriodAmount ON Lines (Period, Amount DESC)", "DROP INDEX Lines.ByPeriodAmount"},
};

// The queries of the differential runs.
std::vector<TDiffCase> DiffCases() {
    const std::string on = " ON l.Account = a.Account AND l.Sub = a.Sub";
    const std::string onLite = " ON l.Account = a.Account AND l.Sub IS a.Sub";
    std::vector<TDiffCase> cases = {
        {"SELECT ID, Account, Sub, Amount FROM Lines WHERE Period BETWEEN 2 AND 4 AND Amount > 0",
         "SELECT ID, Account, Sub, Amount FROM Lines WHERE Period BETWEEN 2 AND 4 AND Amount > 0"},
        {"SELECT l.ID, a.Name FROM Lines l INNER JOIN Accounts a" + on,
         "SELECT l.ID, a.Name FROM Lines l INNER JOIN Accounts a" + onLite},
        {"SELECT l.ID, a.Name FROM Lines l, Accounts a WHERE l.Account = a.Account AND l.Sub = a.Sub AND l.Period = 3",
         "SELECT l.ID, a.Name FROM Lines l, Accounts a WHERE l.Account = a.Account AND l.Sub IS a.Sub AND l.Period = 3"},
        {"SELECT l.ID, a.Name FROM Lines l LEFT OUTER JOIN Accounts a" + on,
         "SELECT l.ID, a.Name FROM Lines l LEFT JOIN Accounts a" + onLite},
        {"SELECT l.ID, a.Name FROM Lines l LEFT OUTER JOIN Accounts a" + on + " WHERE a.Type = 1",
         "SELECT l.ID, a.Name FROM Lines l LEFT JOIN Accounts a" + onLite + " WHERE a.Type = 1"},
        {"SELECT a.Name, l.ID FROM Lines l RIGHT OUTER JOIN Accounts a" + on,
         "SELECT a.Name, l.ID FROM Accounts a LEFT JOIN Lines l" + onLite},
        {"SELECT l.ID, a.Name, b.Name FROM Lines l INNER JOIN Accounts a" + on +
             " INNER JOIN Accounts b ON a.Type = b.Type WHERE l.Period = 2",
         "SELECT l.ID, a.Name, b.Name FROM Lines l INNER JOIN Accounts a" + onLite +
             " INNER JOIN Accounts b ON a.Type = b.Type WHERE l.Period = 2"},
        // Joins driven from the accounts: the lines' rows of one account are a range
        // of an index whose order is not the lines' record order.
        {"SELECT a.Name, l.ID, l.Amount FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account AND "
         "a.Sub = l.Sub WHERE a.Type = 2",
         "SELECT a.Name, l.ID, l.Amount FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account AND "
         "a.Sub IS l.Sub WHERE a.Type = 2"},
        {"SELECT a.Name, l.ID FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account WHERE l.Period = 4 "
         "NOJOINOPTIMIZE",
         "SELECT a.Name, l.ID FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account WHERE l.Period = 4"},
        {"SELECT a.Name, l.ID FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account AND a.Sub = l.Sub "
         "AND l.Period > a.Type NOJOINOPTIMIZE",
         "SELECT a.Name, l.ID FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account AND a.Sub IS l.Sub "
         "AND l.Period > a.Type"},
        {"SELECT a.Name, l.ID FROM Accounts a LEFT OUTER JOIN Lines l ON a.Account = l.Account AND "
         "a.Sub = l.Sub AND l.Period = 5",
         "SELECT a.Name, l.ID FROM Accounts a LEFT JOIN Lines l ON a.Account = l.Account AND "
         "a.Sub IS l.Sub AND l.Period = 5"},
        {"SELECT a.Name, l.ID, m.ID FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account AND "
         "a.Sub = l.Sub INNER JOIN Lines m ON l.Account = m.Account AND l.Period = m.Period WHERE a.Type = 3 "
         "NOJOINOPTIMIZE",
         "SELECT a.Name, l.ID, m.ID FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account AND "
         "a.Sub IS l.Sub INNER JOIN Lines m ON l.Account = m.Account AND l.Period = m.Period WHERE a.Type = 3"},
        // Conditions on whole-number key fields after the range's equalities, which
        // the index entries decide before any record is read (ByAccountPeriod,
        // ByPeriodID), with outer values in them, beside a WHERE filter on the lines.
        {"SELECT a.Name, COUNT(l.ID), SUM(l.Amount) FROM Accounts a LEFT OUTER JOIN Lines l ON a.Account = "
         "l.Account AND a.Sub = l.Sub AND (l.Period * 10 + 1 BETWEEN a.Type * 10 AND a.Type * 10 + 25) "
         "GROUP BY a.Name",
         "SELECT a.Name, COUNT(l.ID), SUM(l.Amount) FROM Accounts a LEFT JOIN Lines l ON a.Account = "
         "l.Account AND a.Sub IS l.Sub AND (l.Period * 10 + 1 BETWEEN a.Type * 10 AND a.Type * 10 + 25) "
         "GROUP BY a.Name"},
        {"SELECT a.Name, l.ID FROM Accounts a INNER JOIN Lines l ON l.Period = a.Type + 1 AND "
         "l.ID > a.Type * 40 AND NOT (l.ID BETWEEN 20 AND 30) NOJOINOPTIMIZE",
         "SELECT a.Name, l.ID FROM Accounts a INNER JOIN Lines l ON l.Period = a.Type + 1 AND "
         "l.ID > a.Type * 40 AND NOT (l.ID BETWEEN 20 AND 30)"},
        {"SELECT a.Name, l.ID, l.Amount FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account AND "
         "a.Sub = l.Sub AND l.Period <> a.Type + 1 WHERE l.Amount > 0 NOJOINOPTIMIZE",
         "SELECT a.Name, l.ID, l.Amount FROM Accounts a INNER JOIN Lines l ON a.Account = l.Account AND "
         "a.Sub IS l.Sub AND l.Period <> a.Type + 1 WHERE l.Amount > 0"},
        {"SELECT a.Type, l.Period, SUM(l.Amount), COUNT(*) FROM Accounts a INNER JOIN Lines l ON "
         "a.Account = l.Account AND a.Sub = l.Sub GROUP BY a.Type, l.Period NOJOINOPTIMIZE",
         "SELECT a.Type, l.Period, SUM(l.Amount), COUNT(*) FROM Accounts a INNER JOIN Lines l ON "
         "a.Account = l.Account AND a.Sub IS l.Sub GROUP BY a.Type, l.Period"},
        {"SELECT COUNT(*), SUM(Amount), MIN(Period) FROM Lines WHERE Period = 1",
         "SELECT COUNT(*), SUM(Amount), MIN(Period) FROM Lines WHERE Period = 1"},
        {"SELECT COUNT(*) FROM Lines WHERE Period = 99", "SELECT COUNT(*) FROM Lines WHERE Period = 99"},
        {"SELECT MAX(Amount) FROM Lines", "SELECT MAX(Amount) FROM Lines"},
        {"SELECT MIN(Amount) FROM Lines", "SELECT MIN(Amount) FROM Lines"},
        {"SELECT MAX(Period) FROM Lines", "SELECT MAX(Period) FROM Lines"},
        {"SELECT MIN(Period) FROM Lines", "SELECT MIN(Period) FROM Lines"},
        {"SELECT DISTINCT Account, Sub FROM Lines", "SELECT DISTINCT Account, Sub FROM Lines"},
        {"SELECT DISTINCT Period FROM Lines WHERE Amount > 0 ORDER BY Period DESC",
         "SELECT DISTINCT Period FROM Lines WHERE Amount > 0 ORDER BY Period DESC", true},
        {"SELECT DISTINCT a.Type, l.Period FROM Lines l INNER JOIN Accounts a" + on,
         "SELECT DISTINCT a.Type, l.Period FROM Lines l INNER JOIN Accounts a" + onLite},
        {"SELECT Account FROM Lines WHERE Period = 1 UNION SELECT Account FROM Accounts",
         "SELECT Account FROM Lines WHERE Period = 1 UNION SELECT Account FROM Accounts"},
        {"SELECT Account FROM Lines WHERE Period = 1 UNION ALL SELECT Account FROM Accounts",
         "SELECT Account FROM Lines WHERE Period = 1 UNION ALL SELECT Account FROM Accounts"},
        {"SELECT Account, Sub FROM Lines INTERSECT SELECT Account, Sub FROM Accounts",
         "SELECT Account, Sub FROM Lines INTERSECT SELECT Account, Sub FROM Accounts"},
        // A chain: the last partner counts too.
        {"SELECT Account FROM Lines INTERSECT SELECT Account FROM Accounts INTERSECT "
         "SELECT Account FROM Accounts WHERE Type = 2",
         "SELECT Account FROM Lines INTERSECT SELECT Account FROM Accounts INTERSECT "
         "SELECT Account FROM Accounts WHERE Type = 2"},
        {"SELECT Account FROM Lines EXCEPT SELECT Account FROM Accounts WHERE Type = 1",
         "SELECT Account FROM Lines EXCEPT SELECT Account FROM Accounts WHERE Type = 1"},
        {"SELECT ID FROM Lines WHERE Account IN (SELECT Account FROM Accounts WHERE Type = 1)",
         "SELECT ID FROM Lines WHERE Account IN (SELECT Account FROM Accounts WHERE Type = 1)"},
        {"SELECT ID FROM Lines WHERE Account NOT IN (SELECT Account FROM Accounts WHERE Type = 1)",
         "SELECT ID FROM Lines WHERE Account NOT IN (SELECT Account FROM Accounts WHERE Type = 1)"},
        // The sub-query's column is a later field of its table (with ByType an
        // indexed one, so that the sub-query's result is live).
        {"SELECT ID FROM Lines WHERE Period IN (SELECT Type FROM Accounts)",
         "SELECT ID FROM Lines WHERE Period IN (SELECT Type FROM Accounts)"},
        {"SELECT ID FROM Lines WHERE Period NOT IN (SELECT Type FROM Accounts WHERE Name > 'Name5')",
         "SELECT ID FROM Lines WHERE Period NOT IN (SELECT Type FROM Accounts WHERE Name > 'Name5')"},
        {"SELECT ID FROM Lines WHERE Account IN (SELECT Account FROM Accounts WHERE Type IN (SELECT Period "
         "FROM Lines WHERE Amount > 900))",
         "SELECT ID FROM Lines WHERE Account IN (SELECT Account FROM Accounts WHERE Type IN (SELECT Period "
         "FROM Lines WHERE Amount > 900))"},
        {"SELECT ID, Amount FROM Lines ORDER BY Amount DESC, ID",
         "SELECT ID, Amount FROM Lines ORDER BY Amount DESC, ID", true},
        {"SELECT ID FROM Lines ORDER BY ID", "SELECT ID FROM Lines ORDER BY ID", true},
        {"SELECT ID, Account FROM Lines ORDER BY Account DESC, ID",
         "SELECT ID, Account FROM Lines ORDER BY Account DESC, ID", true},
        {"SELECT Account, Sub, Period, ID FROM Lines ORDER BY Account, Sub, Period, ID",
         "SELECT Account, Sub, Period, ID FROM Lines ORDER BY Account, Sub NULLS FIRST, Period, ID", true},
        {"SELECT l.ID, a.Name FROM Lines l INNER JOIN Accounts a" + on + " ORDER BY a.Name, l.ID",
         "SELECT l.ID, a.Name FROM Lines l INNER JOIN Accounts a" + onLite + " ORDER BY a.Name, l.ID", true},
        {"SELECT Account, Period, SUM(Amount), COUNT(*) FROM Lines GROUP BY Account, Period",
         "SELECT Account, Period, SUM(Amount), COUNT(*) FROM Lines GROUP BY Account, Period"},
        {"SELECT Account, Sub, MIN(Amount), MAX(Amount), COUNT(*) FROM Lines GROUP BY Account, Sub "
         "HAVING COUNT(*) > 3",
         "SELECT Account, Sub, MIN(Amount), MAX(Amount), COUNT(*) FROM Lines GROUP BY Account, Sub "
         "HAVING COUNT(*) > 3"},
        {"SELECT a.Type, SUM(l.Amount), COUNT(*) FROM Lines l INNER JOIN Accounts a" + on + " GROUP BY a.Type",
         "SELECT a.Type, SUM(l.Amount), COUNT(*) FROM Lines l INNER JOIN Accounts a" + onLite + " GROUP BY a.Type"},
        {"SELECT Account, Period, AVG(Amount), COUNT(Sub) FROM Lines WHERE Amount > 0 GROUP BY Account, Period",
         "SELECT Account, Period, AVG(Amount), COUNT(Sub) FROM Lines WHERE Amount > 0 GROUP BY Account, Period"},
        {"SELECT a.Name, COUNT(l.ID), SUM(l.Amount) FROM Accounts a LEFT OUTER JOIN Lines l ON a.Account = "
         "l.Account AND a.Sub = l.Sub GROUP BY a.Name HAVING SUM(l.Amount) < 0",
         "SELECT a.Name, COUNT(l.ID), SUM(l.Amount) FROM Accounts a LEFT JOIN Lines l ON a.Account = "
         "l.Account AND a.Sub IS l.Sub GROUP BY a.Name HAVING SUM(l.Amount) < 0"},
        {"SELECT Account, SUM(Amount) FROM Lines GROUP BY Account ORDER BY 2 DESC TOP 3",
         "SELECT Account, SUM(Amount) FROM Lines GROUP BY Account ORDER BY 2 DESC LIMIT 3", true},
        {"SELECT DISTINCT Account FROM Lines ORDER BY Account TOP 3",
         "SELECT DISTINCT Account FROM Lines ORDER BY Account LIMIT 3", true},
        // Rows appended by one partner are found again by the next.
        {"SELECT Account FROM Lines WHERE Period = 1 UNION SELECT Account FROM Accounts EXCEPT "
         "SELECT Account FROM Accounts WHERE Type = 1",
         "SELECT Account FROM Lines WHERE Period = 1 UNION SELECT Account FROM Accounts EXCEPT "
         "SELECT Account FROM Accounts WHERE Type = 1"},
        {"SELECT ID, Amount FROM Lines ORDER BY Amount DESC, ID TOP 5",
         "SELECT ID, Amount FROM Lines ORDER BY Amount DESC, ID LIMIT 5", true},
        {"SELECT ID, Amount FROM Lines ORDER BY Amount, ID TOP 7",
         "SELECT ID, Amount FROM Lines ORDER BY Amount, ID LIMIT 7", true},
        {"SELECT ID, Sub FROM Lines ORDER BY Sub DESC, ID TOP 9",
         "SELECT ID, Sub FROM Lines ORDER BY Sub DESC, ID LIMIT 9", true},
        {"SELECT Account, Sub, Period, ID FROM Lines ORDER BY Sub, Account, Period DESC, ID TOP 8",
         "SELECT Account, Sub, Period, ID FROM Lines ORDER BY Sub, Account, Period DESC, ID LIMIT 8", true},
        {"SELECT ID FROM Lines ORDER BY ID TOP 4", "SELECT ID FROM Lines ORDER BY ID LIMIT 4", true},
        {"SELECT ID FROM Lines ORDER BY ID DESC TOP 4", "SELECT ID FROM Lines ORDER BY ID DESC LIMIT 4", true},
        {"SELECT ID, Period FROM Lines WHERE Period = 2 ORDER BY ID TOP 3",
         "SELECT ID, Period FROM Lines WHERE Period = 2 ORDER BY ID LIMIT 3", true},
        {"SELECT l.Amount, l.ID, a.Name FROM Lines l INNER JOIN Accounts a" + on + " ORDER BY l.Amount, l.ID, a.Name TOP 6",
         "SELECT l.Amount, l.ID, a.Name FROM Lines l INNER JOIN Accounts a" + onLite +
             " ORDER BY l.Amount, l.ID, a.Name LIMIT 6",
         true},
    };
    return cases;
}

TEST_F(ExecuteTest, QueriesAgreeWithSQLiteBareAndWithEveryIndex) {
    MakeLedger();
    Run("DROP INDEX Lines.ByAccount");
    Run("DROP INDEX Lines.ByPeriod");
    Run("DROP INDEX Lines.PRIMARY");
    Run("DROP INDEX Accounts.ByKey");
    ExpectAgreementAtEveryStage(DiffCases(), kDiffIndexes);
}

// Pins a fault: a grouped AVG counted a NULL that opened its group when the row
// built before it held a value (a group of NULL, 35, NULL averaged 17), and a
// grouped STDDEV of NULLs only took that row's sums. Every aggregate over groups
// whose NULLs come first, in the middle, last, throughout or nowhere, grouped by
// one and by several columns, over one table and through joins, against SQLite.
// AVG of an Integer column divides as integers, so SQLite's side is SUM / COUNT;
// Qty holds whole numbers and Amount halves, so that every sum is exact on both
// sides.
TEST_F(ExecuteTest, GroupedAggregatesAgreeWithSQLiteWhereverTheNullsOfAGroupFall) {
    MakeLedger();
    Run("DROP INDEX Accounts.ByKey");
    AddLiteStdDev();
    Run("CREATE TABLE Postings (ID INTEGER, Account VARCHAR(8), Sub VARCHAR(4), Period INTEGER, Qty INTEGER, "
        "Amount FLOAT)");
    LiteExec("CREATE TABLE Postings (ID INTEGER, Account TEXT, Sub TEXT, Period INTEGER, Qty INTEGER, Amount REAL)");
    // Each account and sub-account has one group's values of Qty (and, shifted by
    // two patterns, of Amount), its rows side by side; Period is the row's place
    // in its group. The sub-accounts come one after another, so that the rows of
    // one account lie in three runs.
    const std::vector<std::vector<const char*>> patterns = {
        {"NULL", "NULL", "4", "-9"}, {"7", "NULL", "NULL", "2"}, {"5", "8", "NULL"},
        {"NULL", "NULL", "NULL"},    {"3", "6"},                 {"NULL", "35", "NULL"}};
    const char* subs[] = {"NULL", "'01'", "'02'"};
    int id = 0;
    Run("START TRANSACTION");
    for (int s = 0; s < 3; ++s)
        for (int a = 0; a < 9; ++a) {
            const int group = s * 9 + a;
            const auto& qty = patterns[static_cast<std::size_t>(group % 6)];
            const auto& amount = patterns[static_cast<std::size_t>((group + 2) % 6)];
            for (std::size_t n = 0; n < std::max(qty.size(), amount.size()); ++n) {
                const std::string q = n < qty.size() ? qty[n] : "1";
                const std::string m = n < amount.size() && std::string(amount[n]) != "NULL"
                                          ? std::to_string(std::atoi(amount[n]) * 3 + group % 2) + ".5"
                                          : (n < amount.size() ? "NULL" : "0.5");
                Run("INSERT INTO Postings VALUES (" + std::to_string(++id) + ", 'A" + std::to_string(100 + a) +
                    "', " + subs[s] + ", " + std::to_string(n + 1) + ", " + q + ", " + m + ")");
            }
        }
    Run("COMMIT");
    CopyToLite("Postings", "ID, Account, Sub, Period, Qty, Amount");
    // The engine's aggregates of Qty and Amount, and SQLite's.
    auto both = [](const std::string& Qty, const std::string& Amount, bool Lite) {
        auto of = [&](const std::string& Column, bool Integer) {
            const std::string avg = Lite && Integer ? "SUM(" + Column + ") / COUNT(" + Column + ")"
                                                    : "AVG(" + Column + ")";
            return "COUNT(" + Column + "), SUM(" + Column + "), " + avg + ", MIN(" + Column + "), MAX(" + Column +
                   "), STDDEV(" + Column + ")";
        };
        return "COUNT(*), " + of(Qty, true) + ", " + of(Amount, false);
    };
    std::vector<TDiffCase> cases;
    // Head and tail of the SELECT (the tail SQLite's too unless Lite is given).
    auto add = [&](const std::string& Head, const std::string& Qty, const std::string& Amount,
                   const std::string& Tail, const std::string& LiteTail = {}) {
        cases.push_back({"SELECT " + Head + both(Qty, Amount, false) + Tail,
                         "SELECT " + Head + both(Qty, Amount, true) + (LiteTail.empty() ? Tail : LiteTail)});
    };
    const std::string on = " ON p.Account = a.Account AND p.Sub = a.Sub";
    const std::string onLite = " ON p.Account = a.Account AND p.Sub IS a.Sub";
    add("Account, ", "Qty", "Amount", " FROM Postings GROUP BY Account");
    add("Account, Sub, ", "Qty", "Amount", " FROM Postings GROUP BY Account, Sub");
    add("Period, Sub, ", "Qty", "Amount", " FROM Postings GROUP BY Period, Sub");
    add("Sub, ", "Qty", "Amount", " FROM Postings WHERE Period > 1 GROUP BY Sub");
    add("", "Qty", "Amount", " FROM Postings");
    add("", "Qty", "Amount", " FROM Postings WHERE Account = 'A105'");
    add("Account, ", "Qty * 2", "Amount + 1", " FROM Postings GROUP BY Account");
    add("a.Type, ", "p.Qty", "p.Amount", " FROM Postings p INNER JOIN Accounts a" + on + " GROUP BY a.Type",
        " FROM Postings p INNER JOIN Accounts a" + onLite + " GROUP BY a.Type");
    add("a.Name, p.Period, ", "p.Qty", "p.Amount",
        " FROM Accounts a INNER JOIN Postings p ON a.Account = p.Account GROUP BY a.Name, p.Period");
    add("a.Name, ", "p.Qty", "p.Amount", " FROM Accounts a LEFT OUTER JOIN Postings p" + on + " GROUP BY a.Name",
        " FROM Accounts a LEFT JOIN Postings p" + onLite + " GROUP BY a.Name");
    add("p.Account, a.Type, ", "p.Qty", "p.Amount",
        " FROM Postings p LEFT OUTER JOIN Accounts a" + on + " GROUP BY p.Account, a.Type",
        " FROM Postings p LEFT JOIN Accounts a" + onLite + " GROUP BY p.Account, a.Type");
    cases.push_back({"SELECT Account, Sub, AVG(Qty), COUNT(Qty), STDDEV(Amount) FROM Postings GROUP BY Account, "
                     "Sub HAVING AVG(Qty) >= 5 OR COUNT(Qty) = 0",
                     "SELECT Account, Sub, SUM(Qty) / COUNT(Qty), COUNT(Qty), STDDEV(Amount) FROM Postings GROUP "
                     "BY Account, Sub HAVING SUM(Qty) / COUNT(Qty) >= 5 OR COUNT(Qty) = 0"});
    ExpectAgreementAtEveryStage(
        cases, {{"ALTER TABLE Postings ADD PRIMARY KEY (ID)", "DROP INDEX Postings.PRIMARY"},
                {"CREATE INDEX ByAccount ON Postings (Account, Sub)", "DROP INDEX Postings.ByAccount"},
                {"CREATE INDEX ByQty ON Postings (Qty)", "DROP INDEX Postings.ByQty"},
                {"CREATE INDEX ByAmount ON Postings (Amount DESC, ID)", "DROP INDEX Postings.ByAmount"},
                {"CREATE INDEX ByPeriod ON Postings (Period, Sub)", "DROP INDEX Postings.ByPeriod"},
                {"CREATE INDEX ByKey ON Accounts (Account, Sub)", "DROP INDEX Accounts.ByKey"},
                {"CREATE INDEX ByType ON Accounts (Type)", "DROP INDEX Accounts.ByType"}});
}

// Pins a fault: a join whose condition reads a table other than the one it hangs
// under kept the rows it found for that table's first row once the optimiser had
// made another table the driver (Journal and Accounts both under Depts, the
// Accounts join reading Journal): every line of a department took the first
// line's accounts (and an OR below a join that reads an earlier join's table lost
// rows in the declared order too). Conditions that read two and three earlier
// tables, INNER and LEFT, plain and grouped, against SQLite, under each driver the
// optimiser takes as the tables' sizes change (each round makes another table the
// smallest), bare and under every index.
TEST_F(ExecuteTest, JoinsWhoseConditionsReadSeveralEarlierTablesAgreeWithSQLiteWhateverTheDriver) {
    ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"Journal (LineID INTEGER, Dept INTEGER, AcctNo INTEGER, Proj INTEGER, Amount INTEGER)",
         "LineID, Dept, AcctNo, Proj, Amount"},
        {"Depts (Dept INTEGER, DeptName VARCHAR(8))", "Dept, DeptName"},
        {"Accounts (AcctNo INTEGER, AcctName VARCHAR(8))", "AcctNo, AcctName"},
        {"Projects (Proj INTEGER, Dept INTEGER, Title VARCHAR(8))", "Proj, Dept, Title"}};
    for (const auto& [table, columns] : tables) {
        Run("CREATE TABLE " + table);
        LiteExec("CREATE TABLE " + table);
    }
    const std::string jd = "FROM Journal j INNER JOIN Depts d ON j.Dept = d.Dept";
    const std::string ja = " INNER JOIN Accounts a ON a.AcctNo = j.AcctNo";
    const std::string a = " JOIN Accounts a ON a.AcctNo = j.AcctNo AND a.AcctName > d.DeptName";
    const std::string p = " JOIN Projects p ON p.Proj = j.Proj AND p.Dept = d.Dept AND p.Title > a.AcctName";
    const std::string all = "SELECT j.LineID, a.AcctName, d.DeptName, p.Title ";  // of the four tables
    const std::vector<std::string> queries = {
        // Accounts reads Journal and Depts.
        "SELECT j.LineID, a.AcctName " + jd + " INNER" + a,
        "SELECT j.LineID, d.DeptName, a.AcctName " + jd + " LEFT OUTER" + a,
        "SELECT d.DeptName, COUNT(*), SUM(j.Amount), MIN(a.AcctName) " + jd + " INNER" + a + " GROUP BY d.DeptName",
        "SELECT d.Dept, COUNT(a.AcctNo), COUNT(*), MAX(a.AcctName) " + jd + " LEFT OUTER" + a + " GROUP BY d.Dept",
        "SELECT j.LineID, a.AcctName FROM Depts d INNER JOIN Journal j ON d.Dept = j.Dept INNER" + a,
        "SELECT j.LineID, a.AcctName FROM Journal j, Depts d, Accounts a WHERE j.Dept = d.Dept AND "
        "a.AcctNo = j.AcctNo AND a.AcctName > d.DeptName",
        "SELECT j.LineID, d.DeptName FROM Journal j" + ja + " INNER JOIN Depts d ON d.Dept = j.Dept AND "
        "a.AcctName > d.DeptName",
        // Projects' equality reads Depts, its range Journal.
        "SELECT j.LineID, p.Proj " + jd + " INNER JOIN Projects p ON p.Dept = d.Dept AND p.Proj <= j.Proj",
        "SELECT j.LineID, p.Proj " + jd + " LEFT OUTER JOIN Projects p ON p.Dept = d.Dept AND p.Proj <= j.Proj",
        // Projects reads three earlier tables.
        all + jd + ja + " INNER" + p,
        all + jd + ja + " LEFT OUTER" + p,
        "SELECT a.AcctName, COUNT(*), SUM(j.Amount), MAX(p.Title) " + jd + ja + " INNER" + p + " GROUP BY a.AcctName",
        "SELECT d.DeptName, COUNT(p.Proj), COUNT(*) " + jd + ja + " LEFT OUTER" + p + " GROUP BY d.DeptName",
        // Projects joins Accounts, an OR over Accounts and Depts tests its records.
        all + jd + ja + " INNER JOIN Projects p ON p.Proj = j.Proj AND (p.Title < d.DeptName OR p.Title = a.AcctName)",
        // A join below a table whose siblings the joins below it read, once the
        // optimiser turned the order round; four tables joined in the WHERE clause.
        all + "FROM Journal j INNER JOIN Projects p ON p.Proj = j.Proj INNER JOIN Depts d ON d.Dept = p.Dept "
              "INNER JOIN Accounts a ON a.AcctNo = j.AcctNo AND a.AcctName < d.DeptName AND a.AcctName > p.Title",
        all + "FROM Journal j" + ja + " INNER JOIN Projects p ON p.Proj = j.Proj INNER JOIN Depts d ON "
              "d.Dept = p.Dept AND d.DeptName < a.AcctName AND d.Dept = j.Dept",
        all + "FROM Projects p INNER JOIN Journal j ON j.Proj = p.Proj INNER JOIN Depts d ON d.Dept = j.Dept AND "
              "d.Dept = p.Dept INNER" + a,
        all + "FROM Accounts a INNER JOIN Journal j ON j.AcctNo = a.AcctNo INNER JOIN Depts d ON d.Dept = j.Dept "
              "INNER JOIN Projects p ON p.Dept = d.Dept AND p.Title > a.AcctName",
        all + jd + " LEFT OUTER JOIN Accounts a ON a.AcctNo = j.AcctNo INNER JOIN Projects p ON p.Proj = j.Proj AND "
              "p.Dept = d.Dept",
        all + "FROM Journal j, Depts d, Accounts a, Projects p WHERE j.Dept = d.Dept AND a.AcctNo = j.AcctNo AND "
              "p.Proj = j.Proj AND p.Dept = d.Dept AND a.AcctName > d.DeptName",
    };
    // SQLite's text: Dept, which may be NULL, matches NULL.
    std::vector<TDiffCase> cases;
    for (const std::string& query : queries)
        cases.push_back({query, std::regex_replace(query, std::regex(R"((\w\.Dept) = (\w\.Dept))"), "$1 IS $2")});
    const std::vector<TDiffIndex> indexes = {
        {"CREATE INDEX ByDept ON Journal (Dept)", "DROP INDEX Journal.ByDept"},
        {"CREATE INDEX ByAcct ON Journal (AcctNo, Proj)", "DROP INDEX Journal.ByAcct"},
        {"CREATE INDEX ByDept ON Depts (Dept)", "DROP INDEX Depts.ByDept"},
        {"CREATE INDEX ByAcct ON Accounts (AcctNo)", "DROP INDEX Accounts.ByAcct"},
        {"CREATE INDEX ByProj ON Projects (Proj, Dept)", "DROP INDEX Projects.ByProj"},
        {"CREATE INDEX ByDept ON Projects (Dept)", "DROP INDEX Projects.ByDept"}};
    std::mt19937 random(1131);
    auto word = [&] {
        std::string text;
        for (int n = 0; n < 3; ++n) text += static_cast<char>('a' + random() % 6);
        return "'" + text + "'";
    };
    // Rows of Journal, Depts, Accounts and Projects: each round makes another one
    // the smallest, so that the optimiser drives from it where it may.
    const int sizes[][4] = {{60, 4, 14, 9}, {60, 9, 3, 8}, {60, 9, 14, 3}, {5, 9, 14, 8}};
    std::map<std::string, std::set<std::string>> drivers;
    for (const auto& size : sizes) {
        for (const auto& [table, columns] : tables) {
            const std::string name = table.substr(0, table.find(' '));
            Run("DELETE FROM " + name);
            LiteExec("DELETE FROM " + name);
        }
        const int lines = size[0], depts = size[1], accounts = size[2], projects = size[3];
        auto numberOrNull = [&](int Count) {
            const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(Count + 1));
            return n > Count ? std::string("NULL") : std::to_string(n);
        };
        Run("START TRANSACTION");
        for (int i = 1; i <= lines; ++i)
            Run("INSERT INTO Journal VALUES (" + std::to_string(i) + ", " + numberOrNull(depts - 1) + ", " +
                std::to_string(1 + random() % static_cast<unsigned>(accounts + 1)) + ", " +
                std::to_string(1 + random() % static_cast<unsigned>(projects + 1)) + ", " +
                std::to_string(static_cast<int>(random() % 100) - 30) + ")");
        // Some departments and accounts have two rows; department 2's first is named
        // below every other name.
        for (int i = 1; i <= depts; ++i)
            Run("INSERT INTO Depts VALUES (" + (i == depts ? std::string("NULL") : std::to_string(1 + i % (depts - 2))) +
                ", " + (i == 1 ? std::string("'aaa'") : word()) + ")");
        for (int i = 1; i <= accounts; ++i)
            Run("INSERT INTO Accounts VALUES (" + std::to_string(1 + (i * 7) % (accounts - 1)) + ", " + word() + ")");
        for (int i = 1; i <= projects; ++i)
            Run("INSERT INTO Projects VALUES (" + std::to_string(i) + ", " + numberOrNull(depts - 1) + ", " +
                word() + ")");
        Run("COMMIT");
        for (const auto& [table, columns] : tables) CopyToLite(table.substr(0, table.find(' ')), columns);
        for (const TDiffCase& c : cases) {
            std::string plan;
            Run(c.Engine, nullptr, &plan);
            const std::size_t at = plan.rfind("The driver table is the ");
            if (at != std::string::npos) drivers[c.Engine].insert(plan.substr(at + 24, plan.find(' ', at + 24) - at - 24));
        }
        ExpectAgreementAtEveryStage(cases, indexes,
                                    "sizes " + std::to_string(lines) + "/" + std::to_string(depts) + "/" +
                                        std::to_string(accounts) + "/" + std::to_string(projects) + ", ");
    }
    // Every table drove some query, and the first query was driven from Depts (the
    // order that lost its rows) and from Journal.
    std::set<std::string> every;
    for (const auto& [query, seen] : drivers) every.insert(seen.begin(), seen.end());
    EXPECT_EQ(every, (std::set<std::string>{"Accounts", "Depts", "Journal", "Projects"}));
    EXPECT_EQ(drivers[cases[0].Engine], (std::set<std::string>{"Depts", "Journal"}));
}

// Pins faults of the join structure, each the smallest form of its family; the
// tables are T1..T5 (id, a, b, c, s), rows written (id, a, b, c) with s 'x':
// - joins in the WHERE clause of four tables built a circle of joins (a row of
//   NULLs from an inner join, or an internal error);
// - an ON condition read a table that the nested loop reached after the join's
//   owner, or that the optimiser's re-rooting (and its undoing) put after it;
// - a DELETE or UPDATE over several tables changed the table the optimiser made
//   the driver, or overflowed the stack on a circle of joins;
// - RIGHT OUTER JOIN: the constant part of an inner ON, and a WHERE over the
//   tables that supply NULLs, filtered the row the outer join must keep;
// - a join hung under a table that stands on no row matched its NULLs;
// - joins reading a table of another branch that reads back (an internal error),
//   in every kind of statement; a LEFT OUTER part that must be stepped away from
//   the table it hangs under still stands on no row where that table does; parts
//   that read each other's tables are refused.
// Each statement runs as written and with NOJOINOPTIMIZE, on fresh tables; a
// data change is checked by the SELECT after it. Expected "refused: ..." names
// the refusal's message.
TEST_F(ExecuteTest, JoinShapesGiveTheRowsTheyMean) {
    struct TCase {
        std::vector<std::string> Rows;  // of T1..T5: "(1,1,1,0) (5,1,1,0)", NULLs allowed
        std::string Statement;
        std::string Check;              // the SELECTs (split by ";") whose rows are Expected after a data change
        std::string Expected;           // "[1,2,3] [5,2,3]"
    };
    const std::string one = "(1,1,1,0)", two = "(2,1,1,0)", three = "(3,1,1,0)", four = "(4,1,1,0)";
    const std::string ids4 = "SELECT T1.id, T2.id, T3.id, T4.id FROM ";
    const std::string ids3 = "SELECT T1.id, T2.id, T3.id FROM ";
    const std::string ij = "T1 INNER JOIN T2 ON T2.a = T1.a INNER JOIN T3 ON T3.a = T1.b ";
    const std::string ids5 = "SELECT T1.id, T2.id, T3.id, T4.id, T5.id FROM ";
    // T4 hangs under T3 and reads T2; T5 hangs under T2 and reads T4.
    const std::string crossed = "T1 INNER JOIN T2 ON T1.b = T2.b INNER JOIN T3 ON T1.b = T3.b "
                                "LEFT OUTER JOIN T4 ON (T2.b = T4.b AND T3.b = T4.b) ";
    const std::string five = "(5,1,1,0)";
    const std::string nested = "T1 LEFT OUTER JOIN T3 ON T1.id <> T1.a LEFT OUTER JOIN T5 ON T3.id = T5.b INNER JOIN T2 "
                               "ON T3.s = T5.s INNER JOIN T4 ON (T5.c BETWEEN 0 AND 2 AND T3.b = T2.a)";
    const std::vector<TCase> cases = {
        // WHERE-form joins of four tables.
        {{one, two, three, four}, ids4 + "T1, T2, T3, T4 WHERE T3.a = T4.a AND T2.a = T4.a", "", "[1,2,3,4]"},
        {{one, "", three, four}, ids4 + "T1, T2, T3, T4 WHERE T3.a = T4.a AND T2.a = T4.a", "", ""},
        {{one + " (5,1,1,0)", two, three, four}, ids4 + "T1, T2, T3, T4 WHERE T3.a = T4.a AND T2.a = T4.a", "",
         "[1,2,3,4] [5,2,3,4]"},
        {{one, two, three, four}, ids4 + "T1, T2, T3, T4 WHERE T2.a = T4.a AND T3.b = T4.b AND T1.a = T3.a", "",
         "[1,2,3,4]"},
        // An ON condition that reads a table the loop reaches after the join's owner.
        {{"(101,1,1,0) (102,1,2,0)", "(201,1,0,0)", "(301,1,0,0) (302,2,0,0)", "(401,1,0,0) (402,1,5,0)"},
         "SELECT T1.id, T4.id FROM " + ij + "INNER JOIN T4 ON T4.a = T2.a AND (T4.b = 0 OR T3.a = 2)", "",
         "[101,401] [102,401] [102,402]"},
        {{one, two, three, four}, ids4 + ij + "INNER JOIN T4 ON T2.b = T3.b", "", "[1,2,3,4]"},
        {{one, two, three, four}, ids4 + ij + "LEFT OUTER JOIN T4 ON T4.a = T2.a AND (T4.b = 2 OR T3.b = 1)", "",
         "[1,2,3,4]"},
        // Re-rooting, tried and given back, keeps each join after the tables it reads.
        {{"(1,1,1,0) (5,1,1,0)", "(2,1,1,0) (6,1,1,0)", three, ""},
         ids3 + "T1 INNER JOIN T2 ON T2.a = T1.a INNER JOIN T3 ON T3.b = T1.b AND T1.b = T2.b", "",
         "[1,2,3] [1,6,3] [5,2,3] [5,6,3]"},
        {{"(1,1,1,0) (5,1,1,0)", "(2,1,1,0) (6,1,1,0)", three, ""},
         ids3 + "T1 INNER JOIN T2 ON T1.a >= T2.b INNER JOIN T3 ON T1.b <> T2.b", "", ""},
        {{"(1,1,1,0) (5,1,1,0)", two, three, ""},
         ids3 + "T1 LEFT OUTER JOIN T2 ON T2.a = T1.a INNER JOIN T3 ON T1.b = T2.b", "", "[1,2,3] [5,2,3]"},
        // Data changes through joins change their target and nothing else.
        {{"(1,1,1,0) (5,1,1,0)", two, three, ""}, "DELETE FROM T1, T2, T3 WHERE T2.a = T3.a",
         "SELECT COUNT(*) FROM T1; SELECT T2.id, T3.id FROM T2, T3", "[0] [2,3]"},
        {{"(1,1,1,0) (5,1,1,0)", two, three, ""}, "UPDATE T1 SET c = 7 FROM T1, T2 INNER JOIN T3 ON T3.a = T2.a",
         "SELECT T1.id, T1.c, T3.c FROM T1, T3", "[1,7,0] [5,7,0]"},
        {{one, two, three, ""}, "DELETE FROM T1, T2, T3 WHERE T2.a = T3.a AND T1.b = T3.b",
         "SELECT COUNT(*) FROM T1", "[0]"},
        {{one, two, three, ""}, "UPDATE T1 SET c = 7 FROM T1, T2, T3 WHERE T2.a = T3.a AND T1.b = T3.b",
         "SELECT T1.id, T1.c, T2.c, T3.c FROM T1, T2, T3", "[1,7,0,0]"},
        {{"", "", three, ""}, "DELETE FROM T1, T2, T3 WHERE T3.a > T2.a AND T1.a >= T3.b",
         "SELECT COUNT(*) FROM T3", "[1]"},
        // RIGHT OUTER JOIN, and joins under a table that stands on no row.
        {{"", "", three, ""}, ids3 + "T1 INNER JOIN T2 ON T2.a = T1.a AND T2.b = 1 RIGHT OUTER JOIN T3 ON T3.a = T2.a",
         "", "[NULL,NULL,3]"},
        {{one, "(2,1,2,0)", three, ""},
         ids3 + "T1 INNER JOIN T2 ON T2.a = T1.a RIGHT OUTER JOIN T3 ON T3.a = T2.a WHERE T1.b = T2.b", "", ""},
        {{"", "(2,1,NULL,0)", three, ""},
         ids3 + "T1 INNER JOIN T2 ON T2.b = T1.b RIGHT OUTER JOIN T3 ON T3.a = T1.a", "", "[NULL,NULL,3]"},
        {{"", "(2,1,NULL,0)", three, ""},
         "SELECT T3.id, T1.id, T2.id FROM T3 LEFT OUTER JOIN T1 ON T1.a = T3.a INNER JOIN T2 ON T2.b = T1.b", "",
         "[3,NULL,NULL]"},
        // A table after a LEFT OUTER JOIN in the FROM list is outside the joined group.
        {{one, "", three + " (5,1,1,0)", ""}, ids3 + "T1 LEFT OUTER JOIN T2 ON T2.a = T1.a, T3", "",
         "[1,NULL,3] [1,NULL,5]"},
        {{one, two, "", ""}, ids3 + "T1 LEFT OUTER JOIN T2 ON T2.a = T1.a, T3", "", ""},
        {{one, "", "(3,1,NULL,0) (5,1,1,0)", ""}, ids3 + "T1 LEFT OUTER JOIN T2 ON T2.a = T1.a, T3 WHERE T3.b = T2.b",
         "", "[1,NULL,3]"},
        // A join reads a table in another branch, and that branch reads back.
        {{one, two, three, "", five}, ids5 + crossed + "LEFT OUTER JOIN T5 ON (T2.b = T5.a AND T2.a = T4.a)", "",
         "[1,2,3,NULL,NULL]"},
        {{one, two, three, "", five}, ids5 + crossed + "INNER JOIN T5 ON (T2.b = T5.a AND T2.a = T4.a)", "", ""},
        {{one, two, three, four, five}, ids5 + crossed + "LEFT OUTER JOIN T5 ON (T2.b = T5.a AND T2.a = T4.a)", "",
         "[1,2,3,4,5]"},
        {{one, two, three, four, five}, ids5 + crossed + "INNER JOIN T5 ON (T2.b = T5.a AND T2.a = T4.a)", "",
         "[1,2,3,4,5]"},
        {{one, two, three, four, five}, "UPDATE T1 SET c = 7 FROM " + crossed + "LEFT OUTER JOIN T5 ON (T2.b = T5.a AND "
         "T2.a = T4.a)", "SELECT T1.id, T1.c FROM T1", "[1,7]"},
        {{one, two, three, "", five}, "DELETE FROM " + crossed + "INNER JOIN T5 ON (T2.b = T5.a AND T2.a = T4.a)",
         "SELECT COUNT(*) FROM T1", "[1]"},
        {{one, two, three, four, five}, "DELETE FROM " + crossed + "INNER JOIN T5 ON (T2.b = T5.a AND T2.a = T4.a)",
         "SELECT COUNT(*) FROM T1", "[0]"},
        {{one, two, three, "", five}, "INSERT INTO T1 (id, a) SELECT T3.id, T5.id FROM " + crossed +
         "LEFT OUTER JOIN T5 ON (T2.b = T5.a AND T2.a = T4.a)", "SELECT id, a FROM T1", "[1,1] [3,NULL]"},
        // After a RIGHT OUTER JOIN: T4 reads T3, the part T2 hangs under, and T2
        // reads T4; T2 goes after T4, and on no row where T3 stands on none.
        {{one, two, three, four, ""}, ids4 + "T3 RIGHT OUTER JOIN T1 ON T1.a = T3.a LEFT OUTER JOIN T4 ON T1.b = T3.b "
         "LEFT OUTER JOIN T2 ON (T2.b = T3.b OR T4.s IS NULL)", "", "[1,2,3,4]"},
        {{one, "(2,1,NULL,0)", "", four, ""}, ids4 + "T3 RIGHT OUTER JOIN T1 ON T1.a = T3.a LEFT OUTER JOIN T4 ON "
         "T1.b = T3.b LEFT OUTER JOIN T2 ON (T2.b = T3.b OR T4.s IS NULL)", "", "[1,NULL,NULL,NULL]"},
        // T2 joins T3's part and reads T5, a part below T3 whose T4 reads T2: T5's
        // part is stepped in T3's, T2's condition tested once it stands.
        {{"(1,2,1,0)", two, three, four, "(5,1,3,0)"}, ids5 + nested, "", "[1,2,3,4,5]"},
        {{"(1,2,1,0)", two, three, four, "(5,1,9,0)"}, ids5 + nested, "", "[1,NULL,NULL,NULL,NULL]"},
        // T3 hangs under T1 and reads T2's part; T4 joins T2's part and reads T3.
        {{one, two, three, four, ""}, ids4 + "T1 LEFT OUTER JOIN T2 ON T2.a = T1.a LEFT OUTER JOIN T3 ON (T3.a = T1.a "
         "AND T2.b > 0) INNER JOIN T4 ON (T4.a = T2.a AND T3.b > 0)", "",
         "refused: Table correlation name T3 in JOIN clause expression is invalid"},
    };
    auto text = [](const TRows& Rows) {
        std::string result;
        for (const auto& row : Rows) {
            std::string line;
            for (const std::string& value : row) line += (line.empty() ? "" : ",") + value;
            result += (result.empty() ? "[" : " [") + line + "]";
        }
        return result;
    };
    bool made = false;
    for (const TCase& c : cases)
        for (const std::string tail : {"", " NOJOINOPTIMIZE"}) {
            for (std::size_t t = 0; t < 5; ++t) {
                const std::string name = "T" + std::to_string(t + 1);
                if (made) Run("DROP TABLE " + name);
                Run("CREATE TABLE " + name + " (id INTEGER, a INTEGER, b INTEGER, c INTEGER, s VARCHAR(10))");
                const std::string& rows = t < c.Rows.size() ? c.Rows[t] : std::string();
                for (std::size_t at = rows.find('('); at != std::string::npos; at = rows.find('(', at + 1))
                    Run("INSERT INTO " + name + " VALUES " + rows.substr(at, rows.find(')', at) - at) + ", 'x')");
            }
            made = true;
            const std::string statement = c.Statement + tail;
            try {
                TRows rows = Run(statement);
                std::string found;
                if (c.Check.empty()) {
                    std::sort(rows.begin(), rows.end());
                    found = text(rows);
                }
                for (std::size_t from = 0; from < c.Check.size();) {
                    const std::size_t end = std::min(c.Check.find(';', from), c.Check.size());
                    TRows checked = Sorted(Run(c.Check.substr(from, end - from)));
                    found += (found.empty() ? "" : " ") + text(checked);
                    from = end + 1;
                }
                EXPECT_EQ(found, c.Expected) << statement;
            } catch (const std::exception& e) {
                const std::string refused = "refused: ";
                if (c.Expected.compare(0, refused.size(), refused) == 0)
                    EXPECT_NE(std::string(e.what()).find(c.Expected.substr(refused.size())), std::string::npos)
                        << statement << " raised " << e.what();
                else
                    ADD_FAILURE() << statement << " raised " << e.what();
            }
        }
}

// An ORDER BY that an index of the first-written table answers, when the joins
// step another table first: the rows are sorted, and no index of the first
// table is asked of the other (it failed with 10022 before).
TEST_F(ExecuteTest, AnOrderByIndexBelongsToTheTableSteppedFirst) {
    Run("CREATE TABLE T1 (id INTEGER, c INTEGER)");
    Run("CREATE INDEX X1 ON T1 (id)");
    Run("CREATE TABLE T2 (id INTEGER, a INTEGER)");
    Run("CREATE TABLE T3 (id INTEGER, b INTEGER)");
    for (const char* row : {"(5, 2)", "(1, 2)", "(3, 2)", "(4, 0)"}) Run(std::string("INSERT INTO T1 VALUES ") + row);
    Run("INSERT INTO T2 VALUES (2, 1)");
    Run("INSERT INTO T3 VALUES (3, 1)");
    const std::string from = "SELECT T1.id, T2.id FROM T1, T2, T3 WHERE T3.b = T2.a AND T1.c > T3.b ";
    for (const std::string tail : {"", " NOJOINOPTIMIZE"}) {
        EXPECT_EQ(Run(from + "ORDER BY 1 TOP 2" + tail), (TRows{{"1", "2"}, {"3", "2"}})) << tail;
        EXPECT_EQ(Run(from + "ORDER BY 1 DESC TOP 2" + tail), (TRows{{"5", "2"}, {"3", "2"}})) << tail;
    }
}

// The set operations keep their rows, their order and the duplicate they drop
// (the first one kept) whatever the budgets: each form against the rows the merge
// gave when first written, with texts equal but for case, NULLs and money values.
TEST_F(ExecuteTest, SetOperationsKeepTheirRowsOrderAndFirstDuplicate) {
    MakeLedger();
    Run("CREATE TABLE Words (W VARCHAR(6), N INTEGER, M MONEY)");
    for (const char* row : {"'abc', 1, 1.5", "'ABC', 1, 1.5", "'Abc', 2, NULL", "NULL, 1, 2.25", "'abc', 1, 1.5",
                            "NULL, 1, 2.25", "'b', NULL, 0.1", "'B', NULL, 0.1", "'abc', 3, -4.0001"})
        Run(std::string("INSERT INTO Words VALUES (") + row + ")");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT Account, Sub FROM Lines WHERE Period = 1 UNION SELECT Account, Sub FROM Accounts",
         "A107,02,;A101,01,;A108,02,;A108,NULL,;A100,01,;A107,NULL,;A104,01,;A109,NULL,;A102,01,;A109,01,;A101,02,;A105,NULL,;A102,NULL,;A105,02,;A106,02,;A104,NULL,;A100,NULL,;A102,02,;A103,NULL,;A106,NULL,;A107,01,;"},
        {"SELECT Account, Sub FROM Lines WHERE Period = 2 UNION ALL SELECT Account, Sub FROM Accounts "
         "WHERE Type = 1",
         "A108,01,;A100,01,;A108,NULL,;A109,02,;A107,NULL,;A104,01,;A108,NULL,;A105,01,;A102,01,;A103,NULL,;A104,NULL,;A106,02,;A110,NULL,;A100,NULL,;A104,NULL,;A107,02,;A102,01,;A104,01,;A103,02,;A104,01,;A101,01,;A105,02,;A100,NULL,;"},
        {"SELECT Sub, Amount FROM Lines WHERE Period = 3 AND Account < 'A104' UNION SELECT Sub, Amount "
         "FROM Lines WHERE Period = 3 AND Account < 'A104'",
         "02,-273.7400,;NULL,672.1500,;02,-316.0000,;"},
        {"SELECT Account FROM Lines WHERE Period = 4 UNION ALL SELECT Account FROM Accounts UNION "
         "SELECT Sub FROM Accounts",
         "A108,;A100,;A105,;A106,;A103,;A104,;A110,;A101,;A107,;A109,;A102,;NULL,;01,;02,;"},
        {"SELECT Account FROM Accounts UNION SELECT Account FROM Lines WHERE Period = 5 UNION ALL "
         "SELECT Account FROM Accounts WHERE Type = 2",
         "A100,;A101,;A102,;A103,;A104,;A105,;A106,;A107,;A108,;A102,;A106,;A101,;"},
        {"SELECT Account FROM Accounts UNION ALL SELECT Account FROM Accounts UNION ALL SELECT Sub FROM "
         "Accounts",
         "A100,;A101,;A102,;A103,;A104,;A105,;A106,;A107,;A108,;A100,;A101,;A102,;A100,;A101,;A102,;A103,;A104,;A105,;A106,;A107,;A108,;A100,;A101,;A102,;NULL,;01,;02,;NULL,;01,;02,;NULL,;01,;02,;NULL,;01,;02,;"},
        {"SELECT W, N, M FROM Words UNION SELECT W, N, M FROM Words",
         "abc,1,1.5000,;ABC,1,1.5000,;Abc,2,NULL,;NULL,1,2.2500,;b,NULL,0.1000,;B,NULL,0.1000,;abc,3,-4.0001,;"},
        {"SELECT W FROM Words UNION SELECT UPPER(W) FROM Words ORDER BY 1",
         "NULL,;ABC,;Abc,;B,;abc,;b,;"},
        {"SELECT W, N FROM Words UNION ALL SELECT W, N FROM Words ORDER BY W",
         "NULL,1,;NULL,1,;NULL,1,;NULL,1,;ABC,1,;ABC,1,;Abc,2,;Abc,2,;B,NULL,;B,NULL,;abc,1,;abc,1,;abc,3,;abc,1,;abc,1,;abc,3,;b,NULL,;b,NULL,;"},
        {"SELECT W, M FROM Words UNION SELECT W, M FROM Words WHERE N = 1 ORDER BY W",
         "NULL,2.2500,;ABC,1.5000,;Abc,NULL,;B,0.1000,;abc,1.5000,;abc,-4.0001,;b,0.1000,;"},
        {"SELECT M, W FROM Words UNION SELECT Amount, Sub FROM Lines WHERE Period = 6 AND Account = 'A101' "
         "ORDER BY 1",
         "NULL,Abc,;-825.2200,02,;-797.6500,02,;-4.0001,abc,;0.1000,b,;0.1000,B,;1.5000,abc,;1.5000,ABC,;2.2500,NULL,;"},
        {"SELECT W FROM Words UNION SELECT Sub FROM Accounts TOP 4",
         "abc,;ABC,;Abc,;NULL,;b,;B,;01,;02,;"},
        {"SELECT ID, Account FROM Lines WHERE Period = 1 AND ID < 30 UNION SELECT ID, Account FROM Lines WHERE "
         "Period < 3 AND ID < 40",
         "6,A108,;11,A100,;12,A107,;14,A101,;18,A108,;24,A108,;28,A109,;33,A108,;34,A100,;35,A107,;"},
        {"SELECT M FROM Words WHERE N = 2 UNION SELECT M FROM Words",
         "NULL,;1.5000,;2.2500,;0.1000,;-4.0001,;"},
        {"SELECT W, N, M FROM Words WHERE N = 3 UNION SELECT W, N, M FROM Words UNION ALL SELECT W, N, M FROM "
         "Words WHERE N = 2 UNION SELECT W, N, M FROM Words",
         "abc,3,-4.0001,;abc,1,1.5000,;ABC,1,1.5000,;Abc,2,NULL,;NULL,1,2.2500,;b,NULL,0.1000,;B,NULL,0.1000,;"},
        {"SELECT W FROM Words WHERE N = 2 UNION SELECT W FROM Words WHERE N = 3 UNION ALL SELECT Sub FROM "
         "Accounts WHERE Type = 9 UNION SELECT W FROM Words UNION ALL SELECT W FROM Words WHERE N = 3",
         "Abc,;abc,;ABC,;NULL,;b,;B,;abc,;"},
        {"SELECT W, M FROM Words WHERE N = 3 UNION ALL SELECT Sub, Amount FROM Lines WHERE ID < 12 UNION "
         "SELECT W, M FROM Words ORDER BY 1",
         "NULL,-635.4400,;NULL,-991.3900,;NULL,2.2500,;01,505.3200,;01,-539.9800,;01,282.5000,;01,-163.1700,;02,-921.1200,;02,-17.8300,;02,-167.9000,;02,-635.7400,;ABC,1.5000,;Abc,NULL,;B,0.1000,;abc,-4.0001,;abc,1.5000,;b,0.1000,;"},
        {"SELECT W, N FROM Words INTERSECT SELECT W, N FROM Words WHERE M > 1",
         "abc,1,;ABC,1,;NULL,1,;"},
        {"SELECT W, N FROM Words INTERSECT ALL SELECT W, N FROM Words WHERE N = 1",
         "abc,1,;ABC,1,;NULL,1,;abc,1,;NULL,1,;"},
        {"SELECT W, N FROM Words EXCEPT SELECT W, N FROM Words WHERE N = 2",
         "abc,1,;ABC,1,;NULL,1,;b,NULL,;B,NULL,;abc,3,;"},
        {"SELECT W, N FROM Words EXCEPT ALL SELECT W, N FROM Words WHERE N = 3",
         "abc,1,;ABC,1,;Abc,2,;NULL,1,;abc,1,;NULL,1,;b,NULL,;B,NULL,;"},
        {"SELECT Account, Sub FROM Lines WHERE Period = 1 EXCEPT SELECT Account, Sub FROM Accounts UNION "
         "SELECT Account, Sub FROM Accounts WHERE Type = 3",
         "A107,02,;A108,NULL,;A100,01,;A107,NULL,;A109,NULL,;A102,01,;A109,01,;A101,02,;A105,NULL,;A102,NULL,;A106,02,;A104,NULL,;A103,NULL,;A107,01,;A102,02,;"},
    };
    auto text = [](const TRows& Rows) {
        std::string all;
        for (const auto& row : Rows) {
            for (const auto& value : row) all += value + ",";
            all += ";";
        }
        return all;
    };
    const std::int64_t sortBudget = engine.MaxSqlSortBufferSize, resultBudget = engine.MaxSqlResultBufferSize;
    for (const auto& [sortLimit, resultLimit] :
         {std::pair{sortBudget, resultBudget}, std::pair{std::int64_t{300}, resultBudget},
          std::pair{std::int64_t{300}, std::int64_t{600}}, std::pair{std::int64_t{4400}, resultBudget},
          std::pair{std::int64_t{4400}, std::int64_t{600}}}) {
        engine.MaxSqlSortBufferSize = sortLimit;
        engine.MaxSqlResultBufferSize = resultLimit;
        for (const auto& [query, expected] : cases)
            EXPECT_EQ(text(Run(query)), expected) << sortLimit << " " << resultLimit << ": " << query;
    }
    engine.MaxSqlSortBufferSize = sortBudget;
    engine.MaxSqlResultBufferSize = resultBudget;
    EXPECT_TRUE(std::filesystem::is_empty(privateDir.path()));
}

// An ORDER BY after set operations sorts text by the locale and the case rule of
// the first SELECT's table, as the same ORDER BY over one table of the same rows:
// accents ignored, a small letter before its capital, ties in the order the rows
// came.
TEST_F(ExecuteTest, SetOperationsOrderTextByTheLocale) {
    for (const char* table : {"T", "U", "V"})
        Run(std::string("CREATE TABLE ") + table +
            " (A VARCHAR(10) LOCALE \"English (United States)\")");
    // V holds T's rows and then U's.
    for (const char* row : {"T VALUES ('b')", "T VALUES ('B')", "T VALUES ('\xe9t\xe9')",
                            "T VALUES ('ete')", "T VALUES ('Zed')", "U VALUES ('Apple')",
                            "U VALUES ('\xc9T\xc9')", "U VALUES ('zed')", "U VALUES ('a-b')",
                            "U VALUES ('ab')"})
        Run(std::string("INSERT INTO ") + row);
    Run("INSERT INTO V SELECT A FROM T");
    Run("INSERT INTO V SELECT A FROM U");
    EXPECT_EQ(Run("SELECT A FROM T UNION ALL SELECT A FROM U ORDER BY 1"),
              (TRows{{"a-b"}, {"ab"}, {"Apple"}, {"b"}, {"B"}, {"\xe9t\xe9"}, {"ete"},
                     {"\xc9T\xc9"}, {"zed"}, {"Zed"}}));
    for (const char* order : {"ORDER BY 1", "ORDER BY A DESC", "ORDER BY 1 NOCASE"}) {
        const std::string tail = std::string(" ") + order;
        const TRows all = Run("SELECT A FROM V" + tail);
        EXPECT_EQ(Run("SELECT A FROM T UNION ALL SELECT A FROM U" + tail), all) << order;
        EXPECT_EQ(Run("SELECT A FROM T UNION SELECT A FROM U" + tail), all) << order;
        EXPECT_EQ(Run("SELECT A FROM V INTERSECT SELECT A FROM U" + tail),
                  Run("SELECT A FROM U" + tail)) << order;
        EXPECT_EQ(Run("SELECT A FROM V EXCEPT SELECT A FROM U" + tail),
                  Run("SELECT A FROM T" + tail)) << order;
    }
}

// The partners of INTERSECT ALL and EXCEPT ALL only look their rows up, BLOBs
// copied in and all: those BLOBs must neither be written by the result's next
// change (a row marked, deleted or appended after them) nor stop it. Each result's
// BLOB file holds the blocks of the BLOBs its rows took and no others (a deleted
// row's block stays, free, for the rows appended later).
TEST_F(ExecuteTest, SetOperationsWriteOnlyTheBlobsOfTheirRows) {
    for (const char* table : {"T", "U", "W"})
        Run(std::string("CREATE TABLE ") + table + " (A INTEGER, B MEMO)");
    // U's BLOB rows come before and after its row that a row of T matches.
    for (const char* row : {"T VALUES (1, 't1')", "T VALUES (2, NULL)", "T VALUES (3, 't3')",
                            "U VALUES (7, 'u7')", "U VALUES (2, NULL)", "U VALUES (8, 'u8')",
                            "W VALUES (1, 'w1')", "W VALUES (9, 'w9')"})
        Run(std::string("INSERT INTO ") + row);
    const struct {
        std::string Query;
        TRows Rows;
        std::int32_t Blocks;
    } cases[] = {
        {"SELECT A, B FROM T EXCEPT ALL SELECT A, B FROM U", {{"1", "t1"}, {"3", "t3"}}, 2},
        {"SELECT A, B FROM T INTERSECT ALL SELECT A, B FROM U", {{"2", "NULL"}}, 2},
        {"SELECT A, B FROM T EXCEPT ALL SELECT A, B FROM U WHERE A <> 2 UNION ALL "
         "SELECT A, B FROM W",
         {{"1", "t1"}, {"2", "NULL"}, {"3", "t3"}, {"1", "w1"}, {"9", "w9"}}, 4},
        {"SELECT A, B FROM W UNION ALL SELECT A, B FROM T INTERSECT ALL SELECT A, B FROM U "
         "UNION ALL SELECT A, B FROM W",
         {{"2", "NULL"}, {"1", "w1"}, {"9", "w9"}}, 4},
    };
    for (const auto& c : cases) {
        try {
            TQueryStatement statement(*database);
            statement.SetMaxRowCount(-1);
            statement.Prepare(c.Query, 1, 1);
            TDataCursor* cursor = nullptr;
            std::string plan;
            statement.Execute(cursor, {}, nullptr, false, plan);
            ASSERT_NE(cursor, nullptr) << c.Query;
            EXPECT_EQ(ReadRows(*cursor, 2), c.Rows) << c.Query;
            EXPECT_EQ(cursor->GetBlobBlockCount(), c.Blocks) << c.Query;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.Query << " raised " << e.what();
        }
    }
}

// Pins a fault: a live result numbers its fields by result position, and its WHERE
// filter read the field of that number instead of the table's field.
TEST_F(ExecuteTest, LiveResultsFilterOnTableFieldsWhateverTheSelectOrder) {
    Run("CREATE TABLE T (ID INTEGER, Name VARCHAR(10), V INTEGER, PRIMARY KEY (ID))");
    Run("CREATE INDEX ByV ON T (V)");
    for (int i = 1; i <= 12; ++i)
        Run("INSERT INTO T VALUES (" + std::to_string(i) + ", 'N" + std::to_string(i) + "', " +
            std::to_string(i % 4) + ")");
    const std::vector<std::pair<std::string, TRows>> cases = {
        {"SELECT V, ID FROM T WHERE ID > 9", {{"2", "10"}, {"3", "11"}, {"0", "12"}}},
        {"SELECT Name FROM T WHERE V = 3 AND ID < 8", {{"N3"}, {"N7"}}},
        {"SELECT V, Name, ID FROM T WHERE Name = 'N5' OR ID = 2", {{"2", "N2", "2"}, {"1", "N5", "5"}}},
        {"SELECT ID FROM T WHERE V = 1 ORDER BY ID", {{"1"}, {"5"}, {"9"}}},
        {"SELECT V * 10 + 1, Name FROM T WHERE ID > 10", {{"31", "N11"}, {"1", "N12"}}},
    };
    for (const auto& [text, expected] : cases) {
        const TRows sorted = Sorted(expected);
        EXPECT_EQ(Sorted(Run(text, nullptr, nullptr, true)), sorted) << text;
        EXPECT_EQ(Sorted(Run(text)), sorted) << text;
    }
}

// Pins a fault: an IN (SELECT c FROM t) whose sub-query result is live holds c at
// result position 1, while its filter named c by t's field number; with an index
// on c (not t's first field) the filter was rated on that index and raised 9985.
TEST_F(ExecuteTest, InSubQueriesOnAnIndexedLaterFieldKeepTheirRows) {
    Run("CREATE TABLE J (L INTEGER, V INTEGER)");
    Run("CREATE TABLE K2 (X INTEGER, W INTEGER)");
    for (int i = 1; i <= 6; ++i) {
        Run("INSERT INTO J VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) + ")");
        if (i % 2 == 0) Run("INSERT INTO K2 VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) + ")");
    }
    const std::vector<std::pair<std::string, TRows>> selects = {
        {"SELECT L FROM J WHERE V IN (SELECT W FROM K2)", {{"2"}, {"4"}, {"6"}}},
        {"SELECT L FROM J WHERE V NOT IN (SELECT W FROM K2)", {{"1"}, {"3"}, {"5"}}},
        {"SELECT L FROM J WHERE V IN (SELECT W FROM K2 WHERE X > 2)", {{"4"}, {"6"}}},
    };
    auto check = [&](const char* Stage) {
        for (const auto& [text, expected] : selects) {
            TRows rows;
            try {
                rows = Run(text);
            } catch (const std::exception& e) {
                ADD_FAILURE() << Stage << ": " << text << " raised " << e.what();
                continue;
            }
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, expected) << Stage << ": " << text;
        }
    };
    check("without an index");
    Run("CREATE INDEX KW ON K2 (W)");
    check("with an index on W");
    // The UPDATE and DELETE forms, with the index in place.
    std::int32_t affected = 0;
    Run("UPDATE J SET L = L + 100 WHERE V IN (SELECT W FROM K2)", &affected);
    EXPECT_EQ(affected, 3);
    Run("DELETE FROM J WHERE V NOT IN (SELECT W FROM K2)", &affected);
    EXPECT_EQ(affected, 3);
    EXPECT_EQ(Run("SELECT L FROM J ORDER BY L"), (TRows{{"102"}, {"104"}, {"106"}}));
}

// IN and NOT IN (SELECT ...) against SQLite in the WHERE of SELECT, UPDATE and
// DELETE: sub-queries yielding NULLs, none or duplicates, live and canned, whole
// numbers, texts and floats (a float against whole numbers both ways, 0 against
// -0), under AND, OR and NOT, beside a join; bare, with each index and with all,
// results in the private folder. The engine's rule (a NULL equals a NULL) is
// written for SQLite as EXISTS with IS; each change runs in a transaction that is
// rolled back, on both sides, after the tables were compared.
TEST_F(ExecuteTest, InSubQueriesAgreeWithSQLiteInEveryStatement) {
    MakeLedger();
    auto in = [](const std::string& Value, const std::string& Table, const std::string& Column,
                 const std::string& Where) {
        return "EXISTS (SELECT 1 FROM " + Table + " s WHERE " + (Where.empty() ? "" : Where + " AND ") + "s." +
               Column + " IS " + Value + ")";
    };
    auto notIn = [&](const std::string& Value, const std::string& Table, const std::string& Column,
                     const std::string& Where) { return "NOT " + in(Value, Table, Column, Where); };
    const std::vector<TDiffCase> selects = {
        {"SELECT ID FROM Lines WHERE Account IN (SELECT Account FROM Accounts)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Account", "Accounts", "Account", "")},
        {"SELECT ID FROM Lines WHERE Account NOT IN (SELECT Account FROM Accounts WHERE Type = 3)",
         "SELECT ID FROM Lines WHERE " + notIn("Lines.Account", "Accounts", "Account", "s.Type = 3")},
        {"SELECT ID, Sub FROM Lines WHERE Sub IN (SELECT Sub FROM Accounts WHERE Type = 2)",
         "SELECT ID, Sub FROM Lines WHERE " + in("Lines.Sub", "Accounts", "Sub", "s.Type = 2")},
        {"SELECT ID, Sub FROM Lines WHERE Sub NOT IN (SELECT Sub FROM Accounts WHERE Type = 2)",
         "SELECT ID, Sub FROM Lines WHERE " + notIn("Lines.Sub", "Accounts", "Sub", "s.Type = 2")},
        {"SELECT ID, Sub FROM Lines WHERE Sub NOT IN (SELECT Sub FROM Accounts WHERE Sub > '01')",
         "SELECT ID, Sub FROM Lines WHERE " + notIn("Lines.Sub", "Accounts", "Sub", "s.Sub > '01'")},
        {"SELECT ID FROM Lines WHERE Account IN (SELECT Account FROM Accounts WHERE Type = 9)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Account", "Accounts", "Account", "s.Type = 9")},
        {"SELECT ID FROM Lines WHERE Sub NOT IN (SELECT Sub FROM Accounts WHERE Type = 9)",
         "SELECT ID FROM Lines WHERE " + notIn("Lines.Sub", "Accounts", "Sub", "s.Type = 9")},
        {"SELECT ID FROM Lines WHERE Period NOT IN (SELECT Type + 2 FROM Accounts WHERE Type < 2)",
         "SELECT ID FROM Lines WHERE " + notIn("Lines.Period", "Accounts", "Type + 2", "s.Type < 2")},
        {"SELECT ID FROM Lines WHERE Period IN (SELECT Period FROM Lines WHERE Amount > 800)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Period", "Lines", "Period", "s.Amount > 800")},
        {"SELECT ID FROM Lines WHERE Amount IN (SELECT Amount FROM Lines WHERE Period = 2)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Amount", "Lines", "Amount", "s.Period = 2")},
        {"SELECT ID FROM Lines WHERE Amount * 0 IN (SELECT Amount * 0 FROM Lines WHERE Amount > 0)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Amount * 0", "Lines", "Amount * 0", "s.Amount > 0")},
        {"SELECT ID FROM Lines WHERE Amount - 0.5 IN (SELECT Type FROM Accounts)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Amount - 0.5", "Accounts", "Type", "")},
        {"SELECT ID FROM Lines WHERE Period IN (SELECT Amount + 0.5 FROM Lines WHERE Amount < 0)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Period", "Lines", "Amount + 0.5", "s.Amount < 0")},
        {"SELECT ID FROM Lines WHERE Period > 3 AND Account NOT IN (SELECT Account FROM Accounts WHERE Type = 1)",
         "SELECT ID FROM Lines WHERE Period > 3 AND " + notIn("Lines.Account", "Accounts", "Account", "s.Type = 1")},
        {"SELECT ID FROM Lines WHERE Period = 1 OR Sub IN (SELECT Sub FROM Accounts WHERE Type = 0)",
         "SELECT ID FROM Lines WHERE Period = 1 OR " + in("Lines.Sub", "Accounts", "Sub", "s.Type = 0")},
        {"SELECT ID FROM Lines WHERE NOT (Account IN (SELECT Account FROM Accounts WHERE Type < 2))",
         "SELECT ID FROM Lines WHERE " + notIn("Lines.Account", "Accounts", "Account", "s.Type < 2")},
        {"SELECT ID FROM Lines WHERE NOT (Period IN (SELECT Type FROM Accounts) OR Amount > 0)",
         "SELECT ID FROM Lines WHERE NOT (" + in("Lines.Period", "Accounts", "Type", "") + " OR Amount > 0)"},
        {"SELECT ID FROM Lines WHERE Account IN (SELECT Account FROM Accounts WHERE Type = 1) AND "
         "Sub NOT IN (SELECT Sub FROM Accounts WHERE Type = 2)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Account", "Accounts", "Account", "s.Type = 1") + " AND " +
             notIn("Lines.Sub", "Accounts", "Sub", "s.Type = 2")},
        {"SELECT ID FROM Lines WHERE Account IN (SELECT DISTINCT Account FROM Accounts WHERE Type < 2)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Account", "Accounts", "Account", "s.Type < 2")},
        {"SELECT ID FROM Lines WHERE Account NOT IN (SELECT Account FROM Accounts WHERE Type > 0 GROUP BY Account)",
         "SELECT ID FROM Lines WHERE " + notIn("Lines.Account", "Accounts", "Account", "s.Type > 0")},
        {"SELECT ID FROM Lines WHERE Period + 1 IN (SELECT Type FROM Accounts)",
         "SELECT ID FROM Lines WHERE " + in("Lines.Period + 1", "Accounts", "Type", "")},
        {"SELECT ID FROM Lines WHERE LOWER(Account) NOT IN (SELECT Account FROM Accounts)",
         "SELECT ID FROM Lines WHERE " + notIn("lower(Lines.Account)", "Accounts", "Account", "")},
        {"SELECT l.ID, a.Name FROM Lines l INNER JOIN Accounts a ON l.Account = a.Account AND l.Sub = a.Sub "
         "WHERE l.Period IN (SELECT Type FROM Accounts WHERE Name > 'Name5') AND "
         "a.Type NOT IN (SELECT Period FROM Lines WHERE Amount < -500)",
         "SELECT l.ID, a.Name FROM Lines l INNER JOIN Accounts a ON l.Account = a.Account AND l.Sub IS a.Sub "
         "WHERE " + in("l.Period", "Accounts", "Type", "s.Name > 'Name5'") + " AND " +
             notIn("a.Type", "Lines", "Period", "s.Amount < -500")},
    };
    const std::vector<TDiffCase> changes = {
        {"DELETE FROM Lines WHERE Account NOT IN (SELECT Account FROM Accounts WHERE Type < 2)",
         "DELETE FROM Lines WHERE " + notIn("Lines.Account", "Accounts", "Account", "s.Type < 2")},
        {"DELETE FROM Lines WHERE Sub NOT IN (SELECT Sub FROM Accounts WHERE Type = 2)",
         "DELETE FROM Lines WHERE " + notIn("Lines.Sub", "Accounts", "Sub", "s.Type = 2")},
        {"DELETE FROM Lines WHERE Sub IN (SELECT Sub FROM Accounts WHERE Type = 1) AND Period < 4",
         "DELETE FROM Lines WHERE " + in("Lines.Sub", "Accounts", "Sub", "s.Type = 1") + " AND Period < 4"},
        {"DELETE FROM Lines WHERE Period IN (SELECT Type FROM Accounts WHERE Type = 9) OR Amount > 900",
         "DELETE FROM Lines WHERE " + in("Lines.Period", "Accounts", "Type", "s.Type = 9") + " OR Amount > 900"},
        // The sub-query reads the table the statement changes.
        {"DELETE FROM Lines WHERE Period NOT IN (SELECT Period FROM Lines WHERE Amount > 0)",
         "DELETE FROM Lines WHERE " + notIn("Lines.Period", "Lines", "Period", "s.Amount > 0")},
        {"UPDATE Lines SET Amount = Amount + 1 WHERE Account IN (SELECT Account FROM Accounts WHERE Type = 3) "
         "OR Period = 6",
         "UPDATE Lines SET Amount = Amount + 1 WHERE " + in("Lines.Account", "Accounts", "Account", "s.Type = 3") +
             " OR Period = 6"},
        {"UPDATE Lines SET Period = Period + 10 WHERE NOT (Sub IN (SELECT Sub FROM Accounts WHERE Type = 1))",
         "UPDATE Lines SET Period = Period + 10 WHERE " + notIn("Lines.Sub", "Accounts", "Sub", "s.Type = 1")},
        {"UPDATE Lines SET Sub = '09' WHERE Account NOT IN (SELECT DISTINCT Account FROM Accounts)",
         "UPDATE Lines SET Sub = '09' WHERE " + notIn("Lines.Account", "Accounts", "Account", "")},
        {"UPDATE Accounts SET Type = Type + 4 WHERE Account IN (SELECT Account FROM Lines WHERE Period = 2)",
         "UPDATE Accounts SET Type = Type + 4 WHERE " + in("Accounts.Account", "Lines", "Account", "s.Period = 2")},
    };
    const std::string lines = "SELECT ID, Account, Sub, Period, Amount FROM Lines";
    const std::string accounts = "SELECT Account, Sub, Type, Name FROM Accounts";
    auto check = [&](const std::string& Stage) {
        for (const TDiffCase& c : selects) {
            try {
                EXPECT_EQ(Sorted(Run(c.Engine)), Sorted(Lite(c.Lite))) << Stage << ": " << c.Engine;
            } catch (const std::exception& e) {
                ADD_FAILURE() << Stage << ": " << c.Engine << " raised " << e.what();
            }
        }
        for (const TDiffCase& c : changes) {
            Run("START TRANSACTION");
            LiteExec("BEGIN");
            try {
                std::int32_t affected = -1;
                Run(c.Engine, &affected);
                LiteExec(c.Lite);
                EXPECT_EQ(affected, sqlite3_changes(lite)) << Stage << ": " << c.Engine;
                EXPECT_EQ(Sorted(Run(lines)), Sorted(Lite(lines))) << Stage << ": " << c.Engine;
                EXPECT_EQ(Sorted(Run(accounts)), Sorted(Lite(accounts))) << Stage << ": " << c.Engine;
            } catch (const std::exception& e) {
                ADD_FAILURE() << Stage << ": " << c.Engine << " raised " << e.what();
            }
            Run("ROLLBACK");
            LiteExec("ROLLBACK");
        }
    };
    check("with the ledger's indexes");
    for (const char* drop : {"DROP INDEX Lines.ByAccount", "DROP INDEX Lines.ByPeriod", "DROP INDEX Lines.PRIMARY",
                             "DROP INDEX Accounts.ByKey"})
        Run(drop);
    AtEveryStage(kDiffIndexes, check);
}

// DELETE against SQLite: with a filter, a range on an index, a sub-query and no
// condition, bare, with each index and with all. Run alone, committed in slices
// of a few rows, the table is then read by another session from what the files
// hold; run in a transaction, it is read back before the transaction is rolled
// back, after which both sessions read the rows as they were.
TEST_F(ExecuteTest, DeletesAgreeWithSQLiteInSlicesAndInTransactions) {
    MakeLedger();
    const std::string columns = "ID, Account, Sub, Period, Amount";
    Run("CREATE TABLE Saved (ID INTEGER, Account VARCHAR(8), Sub VARCHAR(4), Period INTEGER, Amount FLOAT)");
    Run("INSERT INTO Saved SELECT " + columns + " FROM Lines");
    LiteExec("CREATE TABLE Saved AS SELECT * FROM Lines");
    TDataSession* otherSession = engine.CreateSession();
    TDataDirectory* other = otherSession->OpenDatabase("Test", dir.path(), false, false, false);
    struct TDeleteCase {
        std::string Engine;  // the WHERE clause on each side, empty for none
        std::string Lite;
        std::int32_t Interval;  // COMMIT INTERVAL alone
    };
    const std::vector<TDeleteCase> deletes = {
        {"Amount < -300", "Amount < -300", 3},
        {"ID >= 20 AND ID <= 70", "ID >= 20 AND ID <= 70", 7},
        {"Period BETWEEN 2 AND 4 AND Amount > 0", "Period BETWEEN 2 AND 4 AND Amount > 0", 2},
        {"Account = 'A103' OR ID > 110", "Account = 'A103' OR ID > 110", 1},
        {"Account NOT IN (SELECT Account FROM Accounts WHERE Type < 2)",
         "NOT EXISTS (SELECT 1 FROM Accounts s WHERE s.Type < 2 AND s.Account IS Lines.Account)", 4},
        {"", "", 5},
    };
    const std::vector<std::string> reads = {"SELECT " + columns + " FROM Lines",
                                            "SELECT ID FROM Lines WHERE ID BETWEEN 30 AND 60",
                                            "SELECT ID, Amount FROM Lines WHERE Period = 3",
                                            "SELECT ID FROM Lines WHERE Account = 'A105'"};
    auto where = [](const std::string& Condition) { return Condition.empty() ? "" : " WHERE " + Condition; };
    auto agree = [&](const std::string& Stage, const std::string& Text, bool Other) {
        for (const std::string& read : reads) {
            EXPECT_EQ(Sorted(Run(read)), Sorted(Lite(read))) << Stage << ": " << Text << ": " << read;
            if (Other) {
                EXPECT_EQ(Sorted(SelectIn(*other, read)), Sorted(Lite(read))) << Stage << ": " << Text << ": " << read;
            }
        }
    };
    auto check = [&](const std::string& Stage) {
        for (const TDeleteCase& c : deletes) {
            const std::string text = "DELETE FROM Lines" + where(c.Engine);
            try {
                std::int32_t affected = -1;
                Run(text + " COMMIT INTERVAL " + std::to_string(c.Interval), &affected);
                LiteExec("DELETE FROM Lines" + where(c.Lite));
                EXPECT_EQ(affected, sqlite3_changes(lite)) << Stage << ": " << text;
                agree(Stage, text, true);
                Run("DELETE FROM Lines");
                Run("INSERT INTO Lines SELECT " + columns + " FROM Saved");
                LiteExec("DELETE FROM Lines");
                LiteExec("INSERT INTO Lines SELECT * FROM Saved");

                Run("START TRANSACTION");
                LiteExec("BEGIN");
                Run(text, &affected);
                LiteExec("DELETE FROM Lines" + where(c.Lite));
                EXPECT_EQ(affected, sqlite3_changes(lite)) << Stage << ": " << text << " in a transaction";
                agree(Stage + ", in a transaction", text, false);
                Run("ROLLBACK");
                LiteExec("ROLLBACK");
                agree(Stage + ", rolled back", text, true);
            } catch (const std::exception& e) {
                ADD_FAILURE() << Stage << ": " << text << " raised " << e.what();
                if (database->InTransaction()) Run("ROLLBACK");
            }
        }
    };
    check("with the ledger's indexes");
    for (const char* drop : {"DROP INDEX Lines.ByAccount", "DROP INDEX Lines.ByPeriod", "DROP INDEX Lines.PRIMARY"})
        Run(drop);
    check("bare");
    for (const TDiffIndex& index : kDiffIndexes) {
        if (index.Create.find(" Lines") == std::string::npos) continue;
        Run(index.Create);
        check("with " + index.Create);
        Run(index.Drop);
    }
    for (const TDiffIndex& index : kDiffIndexes)
        if (index.Create.find(" Lines") != std::string::npos) Run(index.Create);
    check("with every index");
}

// Pins a fault: IN (SELECT ...) filtered the sub-query's result again for every
// outer row, so that the purge's DELETE ... NOT IN (SELECT ...) grew with the
// product of the two tables. The sub-query's rows are taken once per statement: a
// row deleted from the sub-query's table while the statement runs (here through a
// cursor, from the statement's progress callback) still counts for the rows after
// it, and the sub-query's NULL keeps the outer NULL (a NULL equals a NULL).
TEST_F(ExecuteTest, InSubQueryTakesItsRowsOnceForTheStatement) {
    Run("CREATE TABLE Heads (HeadID INTEGER)");
    Run("CREATE INDEX ByHead ON Heads (HeadID)");
    Run("CREATE TABLE Dets (DetID INTEGER, HeadID INTEGER)");
    for (int i = 1; i <= 40; ++i) {
        Run("INSERT INTO Heads VALUES (" + std::to_string(i) + ")");
        Run("INSERT INTO Dets VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ")");
    }
    Run("INSERT INTO Heads VALUES (NULL)");
    Run("INSERT INTO Dets VALUES (41, NULL)");
    Run("INSERT INTO Dets VALUES (42, 99)");
    struct TContext {
        TDataDirectory* Database;
        int Calls = 0;
    } context{database};
    TQueryStatement statement(*database);
    statement.SetQueryProgressCallback(&context, [](void* C, std::uint16_t, bool&) {
        auto& context = *static_cast<TContext*>(C);
        if (context.Calls++ != 0) return;
        TDataCursor heads(*context.Database);
        heads.SetTableName("Heads");
        heads.OpenCursor();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(heads.GetRecordBufferSize()));
        heads.SetToBegin();
        while (heads.GetNextRecord(record.data()) == 0) {
            bool isNull = false;
            std::int32_t id = 0;
            heads.ReadFieldValue(1, record.data(), isNull, &id);
            if (!isNull && id == 30) heads.DeleteRecord(record.data(), false);
        }
        heads.CloseCursor(false);
    });
    statement.Prepare("DELETE FROM Dets WHERE HeadID NOT IN (SELECT HeadID FROM Heads)", 1, 1);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, {}, nullptr, false, plan);
    EXPECT_GT(context.Calls, 1);
    EXPECT_EQ(statement.GetRowsAffected(), 1);
    EXPECT_EQ(Run("SELECT COUNT(*) FROM Dets WHERE DetID <= 41"), (TRows{{"41"}}));
    // The next statement takes the rows as they now are.
    EXPECT_EQ(Sorted(Run("SELECT DetID FROM Dets WHERE HeadID NOT IN (SELECT HeadID FROM Heads)")), (TRows{{"30"}}));
}

// IN (SELECT ...) compares texts as = does under the tables' locale (accents
// ignored, case and hyphens kept, a NULL equal to a NULL): the rows are those of
// IN over the list of the sub-query's values, live and canned.
TEST_F(ExecuteTest, InSubQueryTextsCompareAsTheListOfTheirValues) {
    for (const char* table : {"T", "U"})
        Run(std::string("CREATE TABLE ") + table + " (N INTEGER, A VARCHAR(10) LOCALE \"English (United States)\")");
    for (const char* row : {"'ete', 1", "'\xe9t\xe9', 2", "'ETE', 3", "'b', 4", "NULL, 5", "'zed', 6", "'a-b', 7",
                            "'ab', 8"})
        Run(std::string("INSERT INTO T (A, N) VALUES (") + row + ")");
    for (const char* row : {"'\xe9te', 1", "'B', 2", "NULL, 3", "'ab', 4", "'zed', 5", "'Zed', 6"})
        Run(std::string("INSERT INTO U (A, N) VALUES (") + row + ")");
    for (const std::string sub : {"SELECT A FROM U", "SELECT A FROM U WHERE N > 2", "SELECT DISTINCT A FROM U",
                                  "SELECT A FROM U WHERE N < 3"}) {
        std::string list;
        for (const auto& row : Run(sub)) list += (list.empty() ? "" : ", ") + (row[0] == "NULL" ? row[0] : "'" + row[0] + "'");
        for (const std::string in : {" IN ", " NOT IN "})
            EXPECT_EQ(Sorted(Run("SELECT N FROM T WHERE A" + in + "(" + sub + ")")),
                      Sorted(Run("SELECT N FROM T WHERE A" + in + "(" + list + ")")))
                << in << sub;
    }
}

// A sub-query over the table that its UPDATE or DELETE changes: a live result
// (with an index that serves the sub-query's order) shows each outer row that
// table as the statement has left it so far, so that the second row of group 1
// finds the first one gone (or moved to group 11); a canned one (without the
// index) holds the rows as they were before the statement.
TEST_F(ExecuteTest, InSubQueryOverTheChangedTableSeesWhatItsResultHolds) {
    Run("CREATE TABLE T (ID INTEGER, G INTEGER, A INTEGER)");
    for (const char* row : {"1, 1, 5", "2, 1, -3", "3, 2, 4", "4, 2, 6", "5, 3, -1"})
        Run(std::string("INSERT INTO T VALUES (") + row + ")");
    const struct {
        const char* Stage;
        std::int32_t Deleted;
        TRows Left;
        std::int32_t Updated;
        std::string Group2;
    } stages[] = {{"canned", 5, {}, 4, "11"}, {"live", 4, {{"2"}}, 3, "1"}};
    for (const auto& stage : stages) {
        if (std::string(stage.Stage) == "live") Run("CREATE INDEX ByG ON T (G)");
        std::int32_t affected = 0;
        Run("START TRANSACTION");
        Run("DELETE FROM T WHERE G IN (SELECT G FROM T WHERE ID <> 2)", &affected);
        EXPECT_EQ(affected, stage.Deleted) << stage.Stage;
        EXPECT_EQ(Run("SELECT ID FROM T"), stage.Left) << stage.Stage;
        Run("ROLLBACK");
        Run("START TRANSACTION");
        Run("UPDATE T SET G = G + 10 WHERE G IN (SELECT G FROM T WHERE A > 0)", &affected);
        EXPECT_EQ(affected, stage.Updated) << stage.Stage;
        EXPECT_EQ(Sorted(Run("SELECT ID, G FROM T")),
                  (TRows{{"1", "11"}, {"2", stage.Group2}, {"3", "12"}, {"4", "12"}, {"5", "3"}}))
            << stage.Stage;
        Run("ROLLBACK");
    }
}

// Every row of a canned result carries the digest of its values (as the table
// would compute it for the row alone), however the rows were written: in the order
// they came, sorted, with a computed column, in the memory table or the private
// folder's, in runs whose length is no multiple of the digests made side by side.
TEST_F(ExecuteTest, CannedResultRowsCarryTheDigestOfTheirValues) {
    MakeLedger();
    const std::int64_t budget = engine.MaxSqlResultBufferSize;
    for (const std::int64_t limit : {budget, std::int64_t{600}}) {
        engine.MaxSqlResultBufferSize = limit;
        for (const std::string text : {"SELECT ID, Amount FROM Lines ORDER BY ID",
                                       "SELECT ID, Amount FROM Lines ORDER BY Amount, ID",
                                       "SELECT Account, ID * 2 AS Twice, Sub FROM Lines ORDER BY Twice DESC",
                                       "SELECT Account, Amount FROM Lines WHERE Period > 2"}) {
            SCOPED_TRACE(text + ", result budget " + std::to_string(limit));
            TQueryStatement statement(*database);
            statement.SetMaxRowCount(-1);
            statement.Prepare(text, 1, 1);
            TDataCursor* cursor = nullptr;
            std::string plan;
            statement.Execute(cursor, {}, nullptr, false, plan);
            ASSERT_NE(cursor, nullptr);
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            std::int32_t rows = 0;
            cursor->SetToBegin();
            while (cursor->GetNextRecord(record.data()) == 0) {
                ++rows;
                EXPECT_EQ(TDataCursor::GetRecordHash(record.data()), cursor->ComputeRecordHash(record.data()))
                    << "row " << rows;
            }
            EXPECT_GT(rows, 20);
        }
    }
    engine.MaxSqlResultBufferSize = budget;
}

// A canned result's table is dropped unwritten when its statement goes: the
// statement's own executions still read every row, and no file stays behind.
TEST_F(ExecuteTest, CannedResultsReadBackAndLeaveNoFilesBehind) {
    MakeLedger();
    const std::string text = "SELECT ID, Amount FROM Lines ORDER BY ID";
    const TRows expected = Lite(text);
    ASSERT_GT(expected.size(), 10u);
    {
        TQueryStatement statement(*database);
        statement.SetMaxRowCount(-1);
        statement.Prepare(text, 1, 1);
        ASSERT_FALSE(statement.IsLiveResult());
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            TDataCursor* cursor = nullptr;
            std::string plan;
            statement.Execute(cursor, {}, nullptr, false, plan);
            ASSERT_NE(cursor, nullptr);
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            std::vector<std::uint8_t> value(1100);
            TRows rows;
            cursor->SetToBegin();
            while (cursor->GetNextRecord(record.data()) == 0) {
                std::vector<std::string> row;
                for (std::int32_t k = 1; k <= 2; ++k) {
                    const TCursorFieldDef& field = cursor->GetFieldDefByPosition(k);
                    bool isNull = false;
                    std::fill(value.begin(), value.end(), 0);
                    cursor->ReadFieldValueByDef(field, record.data(), isNull, value.data());
                    row.push_back(isNull ? "NULL" : sqltest::FormatValue(field.FieldType, value.data()));
                }
                rows.push_back(row);
            }
            EXPECT_EQ(rows, expected);
        }
    }
    for (const std::string& other : {std::string("SELECT Account, SUM(Amount) FROM Lines GROUP BY Account"),
                                     std::string("SELECT DISTINCT Period FROM Lines"),
                                     std::string("SELECT ID, Amount FROM Lines ORDER BY Amount, ID TOP 5")})
        EXPECT_FALSE(Run(other).empty()) << other;
    EXPECT_TRUE(std::filesystem::is_empty(privateDir.path()));
}

// A canned result lives in the in-memory database; one past the result budget in a
// table of the private folder, for that execution only: the next smaller result is
// in memory again, and the statement's end leaves no file behind.
TEST_F(ExecuteTest, ResultsPastTheResultBudgetGoToThePrivateFolder) {
    MakeLedger();
    const std::vector<std::pair<std::string, bool>> texts = {
        {"SELECT ID, Amount FROM Lines ORDER BY Amount DESC, ID", true},
        {"SELECT Account, Period, SUM(Amount), COUNT(*) FROM Lines GROUP BY Account, Period", false},
        {"SELECT DISTINCT Account, Sub, Period FROM Lines", false},
        {"SELECT Account, Sub FROM Lines UNION ALL SELECT Account, Sub FROM Accounts", false},
    };
    const std::int64_t budget = engine.MaxSqlResultBufferSize;
    for (const auto& [text, ordered] : texts) {
        SCOPED_TRACE(text);
        TRows expected = Lite(text);
        if (!ordered) std::sort(expected.begin(), expected.end());
        {
            TQueryStatement statement(*database);
            statement.SetMaxRowCount(-1);
            statement.Prepare(text, 1, 1);
            const std::size_t columns = statement.GetQuery().WrittenColumnCount();
            for (const std::int64_t limit : {std::int64_t{600}, budget, std::int64_t{600}, budget}) {
                engine.MaxSqlResultBufferSize = limit;
                TDataCursor* cursor = nullptr;
                std::string plan;
                statement.Execute(cursor, {}, nullptr, false, plan);
                ASSERT_NE(cursor, nullptr);
                EXPECT_EQ(cursor->GetDirectory().IsInMemory(), limit == budget) << limit;
                EXPECT_EQ(std::filesystem::is_empty(privateDir.path()), limit == budget) << limit;
                EXPECT_EQ(statement.GetRowsAffected(), static_cast<std::int32_t>(expected.size()));
                TRows rows = ReadRows(*cursor, columns);
                if (!ordered) std::sort(rows.begin(), rows.end());
                EXPECT_EQ(rows, expected) << limit;
            }
        }
        engine.MaxSqlResultBufferSize = budget;
        EXPECT_TRUE(std::filesystem::is_empty(privateDir.path()));
    }
}

// Rows that come in the result's key order for more than a block of them and then
// fall out of it: the rows so far and the later ones are sorted together, and the
// result reads back in key order (ties in the order the rows came), in memory and
// past the result budget; the leaves take only keys in order.
TEST_F(ExecuteTest, RowsThatFallOutOfOrderAfterManyInOrderAreSortedWithThem) {
    Run("CREATE TABLE T (ID INTEGER, V INTEGER)");
    constexpr int kInOrder = 20000;
    constexpr int kLater = 300;
    // Rows 1 to kInOrder of V = ID in that order, doubled by statements that
    // copy the table's rows after themselves; then the first kLater again with
    // IDs after those.
    Run("INSERT INTO T VALUES (1, 1)");
    for (int rows = 1; rows < kInOrder; rows *= 2) {
        const std::string shift = std::to_string(rows);
        Run("INSERT INTO T SELECT ID + " + shift + ", V + " + shift + " FROM T WHERE ID + " + shift +
            " <= " + std::to_string(kInOrder));
    }
    Run("INSERT INTO T SELECT ID + " + std::to_string(kInOrder) + ", V FROM T WHERE ID <= " + std::to_string(kLater));
    TRows stored;  // in the order of the records
    for (int i = 1; i <= kInOrder + kLater; ++i)
        stored.push_back({std::to_string(i), std::to_string(i <= kInOrder ? i : i - kInOrder)});
    ASSERT_EQ(Run("SELECT ID, V FROM T"), stored);
    TRows expected;
    for (int v = 1; v <= kInOrder; ++v) {
        expected.push_back({std::to_string(v), std::to_string(v)});
        if (v <= kLater) expected.push_back({std::to_string(kInOrder + v), std::to_string(v)});
    }
    const std::int64_t budget = engine.MaxSqlResultBufferSize;
    for (const std::int64_t limit : {budget, std::int64_t{600}}) {
        SCOPED_TRACE(limit);
        engine.MaxSqlResultBufferSize = limit;
        EXPECT_EQ(Run("SELECT ID, V FROM T ORDER BY V"), expected);
    }
    engine.MaxSqlResultBufferSize = budget;
}

// A canned result large enough for index trees of several levels, in memory and in
// the private folder: read forwards and backwards, stood on by record number, by
// bookmark and by key, in record-number order and in a secondary index, and
// executed again into the emptied table.
TEST_F(ExecuteTest, LargeCannedResultsAnswerEveryCursorOperation) {
    Run("CREATE TABLE Nums (N INTEGER, PRIMARY KEY (N))");
    constexpr int kNums = 70;
    for (int n = kNums; n >= 1; --n) Run("INSERT INTO Nums VALUES (" + std::to_string(n) + ")");
    const std::vector<std::string> texts = {
        "SELECT b.N, a.N FROM Nums a, Nums b ORDER BY b.N DESC, a.N",
        "SELECT a.N, b.N FROM Nums a, Nums b ORDER BY a.N, b.N",
        "SELECT DISTINCT b.N, a.N FROM Nums a, Nums b ORDER BY b.N DESC, a.N",
    };
    TRows expected;
    for (int b = kNums; b >= 1; --b)
        for (int a = 1; a <= kNums; ++a) expected.push_back({std::to_string(b), std::to_string(a)});
    const std::int64_t budget = engine.MaxSqlResultBufferSize;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        SCOPED_TRACE(texts[t]);
        TRows want = expected;
        if (t == 1) {
            want.clear();
            for (int a = 1; a <= kNums; ++a)
                for (int b = 1; b <= kNums; ++b) want.push_back({std::to_string(a), std::to_string(b)});
        }
        TQueryStatement statement(*database);
        statement.SetMaxRowCount(-1);
        statement.Prepare(texts[t], 1, 1);
        for (const std::int64_t limit : {budget, std::int64_t{600}, budget}) {
            SCOPED_TRACE(limit);
            engine.MaxSqlResultBufferSize = limit;
            TDataCursor* cursor = nullptr;
            std::string plan;
            statement.Execute(cursor, {}, nullptr, false, plan);
            ASSERT_NE(cursor, nullptr);
            EXPECT_EQ(cursor->GetDirectory().IsInMemory(), limit == budget);
            ASSERT_EQ(ReadRows(*cursor, 2), want);
            const auto count = static_cast<std::int32_t>(want.size());
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            std::vector<std::uint8_t> found(record.size());
            auto rowOf = [&](const std::uint8_t* Record) {
                std::vector<std::string> row;
                std::vector<std::uint8_t> value(1100);
                for (std::int32_t k = 1; k <= 2; ++k) {
                    const TCursorFieldDef& field = cursor->GetFieldDefByPosition(k);
                    bool isNull = false;
                    cursor->ReadFieldValueByDef(field, Record, isNull, value.data());
                    row.push_back(isNull ? "NULL" : sqltest::FormatValue(field.FieldType, value.data()));
                }
                return row;
            };
            // Backwards.
            TRows backwards;
            cursor->SetToEnd();
            while (cursor->GetPriorRecord(record.data()) == 0) backwards.push_back(rowOf(record.data()));
            std::reverse(backwards.begin(), backwards.end());
            EXPECT_EQ(backwards, want);
            // By record number, by bookmark and by key.
            std::vector<std::uint8_t> bookmark(static_cast<std::size_t>(cursor->GetKeySize()));
            for (std::int32_t n : {1, 2, count / 3, count / 2 + 7, count - 1, count}) {
                SCOPED_TRACE(n);
                ASSERT_TRUE(cursor->SetToRecordNumber(n));
                EXPECT_EQ(cursor->GetRecordNumber(), n);
                ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
                EXPECT_EQ(rowOf(record.data()), want[static_cast<std::size_t>(n - 1)]);
                cursor->GetBookmarkKey(bookmark.data());
                cursor->SetToBegin();
                ASSERT_TRUE(cursor->SetToBookmark(bookmark.data(), false, false));
                EXPECT_EQ(cursor->GetRecordNumber(), n);
                cursor->SetToEnd();
                ASSERT_TRUE(cursor->FindKeyRecord(record.data(), found.data()));
                EXPECT_EQ(rowOf(found.data()), want[static_cast<std::size_t>(n - 1)]);
                EXPECT_EQ(cursor->GetRecordNumber(), n);
            }
            // Record-number order holds the same rows; a secondary index all of them.
            const std::uint8_t primary = cursor->GetActiveIndex();
            for (std::int32_t slot = 1; slot <= cursor->GetSecondaryIndexCount() + 1; ++slot) {
                const auto index = static_cast<std::uint8_t>(slot > cursor->GetSecondaryIndexCount() ? kNoActiveIndex : slot);
                cursor->SwitchIndex(index);
                EXPECT_EQ(Sorted(ReadRows(*cursor, 2)), Sorted(want)) << int(index);
            }
            cursor->SwitchIndex(primary);
            EXPECT_EQ(ReadRows(*cursor, 2), want);
        }
        engine.MaxSqlResultBufferSize = budget;
    }
    EXPECT_TRUE(std::filesystem::is_empty(privateDir.path()));
}

// TOP n with an ORDER BY no index serves keeps the first n rows of the whole sort,
// ties in the order the rows came as there: rows whose sort columns tie with the
// last row kept (newer rows in slots freed by deletes coming first), NULL keys,
// descending keys, number and text keys (under a locale's order too), keys of every
// number type (signed, unsigned, 64-bit, floats of both signs and zeros of both
// signs), a TOP of all the rows, one short of them and one beyond the table. The
// rows of the whole table in its data cache are the reference for those read past
// a small cache (in runs, over the slots of deleted rows) and for a sort budget
// too small for the heap (the rows go through sorted runs).
TEST_F(ExecuteTest, TopWithASortKeepsTheFirstRowsOfTheWholeSort) {
    Run("CREATE TABLE T (ID INTEGER, V INTEGER, S VARCHAR(6), A FLOAT, N SMALLINT, W WORD, L LARGEINT, F FLOAT)");
    std::mt19937 random(20261214);
    const char* texts[] = {"NULL", "'b'", "'B'", "'a'", "'ab'", "'Ab'", "'z'"};
    const char* floats[] = {"NULL", "-0.0", "0.0", "-1e300", "1e-300", "-2.5", "2.5", "-2.25", "40000.5"};
    auto insert = [&](int ID) {
        const int v = static_cast<int>(random() % 5);
        const int a = static_cast<int>(random() % 41) - 20;
        const auto l = static_cast<std::int64_t>(random() % 9 - 4) * 3000000000LL + static_cast<int>(random() % 3);
        Run("INSERT INTO T VALUES (" + std::to_string(ID) + ", " + (v == 4 ? std::string("NULL") : std::to_string(v)) +
            ", " + texts[random() % 7] + ", " + (a == 0 ? std::string("NULL") : std::to_string(a) + ".5") + ", " +
            std::to_string(static_cast<int>(random() % 601) - 300) + ", " + std::to_string(random() % 65536) + ", " +
            std::to_string(l) + ", " + floats[random() % 9] + ")");
    };
    for (int id = 1; id <= 300; ++id) insert(id);
    // The next rows take the freed slots at the front.
    Run("DELETE FROM T WHERE ID <= 60");
    for (int id = 301; id <= 360; ++id) insert(id);
    // Slots of deleted rows between the live ones: 273 rows stay.
    std::string gaps;
    for (int id = 66; id <= 360; id += 11) gaps += (gaps.empty() ? "" : ", ") + std::to_string(id);
    Run("DELETE FROM T WHERE ID IN (" + gaps + ")");
    const struct {
        std::string Order;
        int Top;
    } cases[] = {
        {"ORDER BY V", 20},
        {"ORDER BY V", 200},
        {"ORDER BY V", 273},
        {"ORDER BY V, S", 272},
        {"ORDER BY V DESC", 30},
        {"ORDER BY V DESC, ID", 15},
        {"ORDER BY A, V", 25},
        {"ORDER BY A DESC", 25},
        {"ORDER BY S", 40},
        {"ORDER BY S DESC, V", 40},
        {"ORDER BY S, A DESC", 33},
        {"ORDER BY V", 1000},
        {"ORDER BY N", 20},
        {"ORDER BY W, V", 30},
        {"ORDER BY L", 25},
        {"ORDER BY F", 60},
        {"ORDER BY F, N DESC", 45},
    };
    ASSERT_EQ(Run("SELECT ID FROM T").size(), 273u);
    const std::int32_t dataCache = engine.MaxTableDataBufferSize;
    const std::int64_t sortBudget = engine.MaxSqlSortBufferSize;
    std::map<std::string, TRows> whole;  // each sort's rows with the table in its cache
    for (const int setting : {0, 1, 2}) {
        SCOPED_TRACE(setting == 0 ? "table cached" : setting == 1 ? "small data cache" : "small sort budget");
        engine.MaxTableDataBufferSize = setting == 0 ? 1 << 20 : setting == 1 ? 2048 : dataCache;
        engine.MaxSqlSortBufferSize = setting == 2 ? 1000 : sortBudget;
        for (const auto& c : cases) {
            for (const std::string locale : {"", " LOCALE \"ANSI Standard\""}) {
                const std::string select = "SELECT ID, V, S, A, N, W, L, F FROM T " + c.Order;
                const TRows all = Run(select + locale);
                if (setting == 0) whole[select + locale] = all;
                EXPECT_EQ(all, whole[select + locale]) << select << locale;
                const TRows top = Run(select + " TOP " + std::to_string(c.Top) + locale);
                const auto count = std::min<std::size_t>(all.size(), static_cast<std::size_t>(c.Top));
                EXPECT_EQ(top, TRows(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count))) << select << locale;
            }
        }
    }
    engine.MaxTableDataBufferSize = dataCache;
    engine.MaxSqlSortBufferSize = sortBudget;
}

// TOP n over the index that serves the ORDER BY reads n + 1 records in its first
// block: rows past a block of the most records, rows a WHERE turns away (so that
// later blocks follow), TOP 0, and a row limit below the TOP, over a table whose
// record order is the index's reversed.
// Also pins that blocks larger than the first ones (a large table's read-lock
// share) hand out every row once, in order.
TEST_F(ExecuteTest, TopOverAnIndexKeepsItsRowsPastTheFirstBlock) {
    Run("CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
    for (int i = 600; i >= 1; --i)
        Run("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i % 7) + ")");
    auto ids = [](int From, int Step, int Count, int Every = 1, int Rest = 0) {
        TRows rows;
        for (int i = From; static_cast<int>(rows.size()) < Count; i += Step)
            if (i % Every == Rest) rows.push_back({std::to_string(i)});
        return rows;
    };
    // The rows by V, then ID: what a sort of the whole table gives.
    TRows byV;
    for (int v = 0; v < 7; ++v)
        for (int i = 1; i <= 600; ++i)
            if (i % 7 == v) byV.push_back({std::to_string(i), std::to_string(v)});
    // Blocks of at most 256 records, and (one read-lock period for a whole scan)
    // blocks that grow past 256 to the whole table.
    const std::uint16_t periods = engine.TableMaxReadLockCount;
    for (const std::uint16_t scanPeriods : {periods, std::uint16_t{1}}) {
        SCOPED_TRACE("read-lock periods of a long scan: " + std::to_string(scanPeriods));
        engine.TableMaxReadLockCount = scanPeriods;
        EXPECT_EQ(Run("SELECT ID FROM T ORDER BY ID TOP 300"), ids(1, 1, 300));
        EXPECT_EQ(Run("SELECT ID FROM T ORDER BY ID DESC TOP 257"), ids(600, -1, 257));
        EXPECT_EQ(Run("SELECT ID FROM T WHERE V = 3 ORDER BY ID TOP 40"), ids(1, 1, 40, 7, 3));
        EXPECT_EQ(Run("SELECT ID FROM T WHERE V = 3 ORDER BY ID TOP 100"), ids(1, 1, 86, 7, 3));
        EXPECT_TRUE(Run("SELECT ID FROM T ORDER BY ID TOP 0").empty());
        EXPECT_EQ(Run("SELECT ID FROM T ORDER BY ID"), ids(1, 1, 600));
        EXPECT_EQ(Run("SELECT ID, V FROM T ORDER BY V, ID"), byV);
        EXPECT_EQ(Run("SELECT ID, V FROM T ORDER BY V, ID TOP 520"), TRows(byV.begin(), byV.begin() + 520));
    }
    engine.TableMaxReadLockCount = periods;
    TQueryStatement statement(*database);
    statement.SetMaxRowCount(5);
    statement.Prepare("SELECT ID FROM T ORDER BY ID TOP 10", 1, 1);
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, {}, nullptr, false, plan);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ReadRows(*cursor, 1), ids(1, 1, 5));
}

// A statement opens its table on an index and takes record order only when it
// reads in that order: both kinds, new and prepared ones run again, still see what
// another session changed in between, and read in the order they always did.
TEST_F(ExecuteTest, StatementsSeeAnotherSessionsChangesInTheirOwnOrder) {
    Run("CREATE TABLE T (ID INTEGER, Amt INTEGER, PRIMARY KEY (ID))");
    Run("CREATE INDEX ByAmt ON T (Amt)");
    for (int i = 1; i <= 30; ++i)
        Run("INSERT INTO T VALUES (" + std::to_string(62 - i * 2) + ", " + std::to_string(i) + ")");
    TDataSession* other = engine.CreateSession();
    TDataDirectory* otherDatabase = other->OpenDatabase("Other", dir.path(), false, false, false);
    auto runOther = [&](const std::string& Text) { RunIn(*otherDatabase, Text); };
    TQueryStatement kept(*database);
    kept.SetMaxRowCount(-1);
    kept.Prepare("SELECT ID FROM T ORDER BY ID TOP 3", 1, 1);
    auto runKept = [&] { return ExecuteRows(kept, 1); };
    EXPECT_EQ(Run("SELECT ID FROM T ORDER BY ID TOP 3"), (TRows{{"2"}, {"4"}, {"6"}}));
    EXPECT_EQ(runKept(), (TRows{{"2"}, {"4"}, {"6"}}));
    // Without ORDER BY the records are read as stored (the keys falling), and the
    // result comes in the order of the table's primary key: TOP takes the first
    // records stored.
    EXPECT_EQ(Run("SELECT ID FROM T WHERE Amt > 27"), (TRows{{"2"}, {"4"}, {"6"}}));
    EXPECT_EQ(Run("SELECT ID FROM T TOP 3"), (TRows{{"56"}, {"58"}, {"60"}}));

    runOther("DELETE FROM T WHERE ID = 4");
    runOther("INSERT INTO T VALUES (1, 40)");
    runOther("UPDATE T SET Amt = 0 WHERE ID = 60");
    const TRows top{{"1"}, {"2"}, {"6"}};
    EXPECT_EQ(Run("SELECT ID FROM T ORDER BY ID TOP 3"), top);
    EXPECT_EQ(runKept(), top);
    EXPECT_EQ(Run("SELECT DISTINCT ID FROM T ORDER BY ID TOP 3"), top);
    EXPECT_EQ(Run("SELECT ID, Amt FROM T ORDER BY Amt TOP 2"), (TRows{{"60", "0"}, {"58", "2"}}));
    const TRows live = Run("SELECT ID, Amt FROM T ORDER BY ID", nullptr, nullptr, true);
    ASSERT_EQ(live.size(), 30u);
    EXPECT_EQ(live.front(), (std::vector<std::string>{"1", "40"}));
    EXPECT_EQ(live.back(), (std::vector<std::string>{"60", "0"}));
    EXPECT_EQ(Sorted(Run("SELECT ID FROM T WHERE Amt > 27")), (TRows{{"1"}, {"2"}, {"6"}}));
    EXPECT_EQ(Run("SELECT ID, Amt FROM T TOP 2"), (TRows{{"58", "2"}, {"60", "0"}}));
    EXPECT_EQ(Run("SELECT COUNT(*), MIN(ID), MAX(Amt) FROM T"), (TRows{{"30", "1", "40"}}));
    std::int32_t affected = 0;
    Run("UPDATE T SET Amt = Amt + 1 WHERE ID < 10", &affected);
    EXPECT_EQ(affected, 4);
    engine.FreeSession(other);
}

// The columns of a join read fields of the same numbers in tables of other
// layouts (types, sizes, offsets), each from its own table: in plain, DISTINCT,
// sorted and grouped results, the first row and the later ones alike.
TEST_F(ExecuteTest, JoinColumnsOfLikeNumberedFieldsReadTheirOwnTables) {
    Run("CREATE TABLE A (K INTEGER, Name VARCHAR(3))");
    Run("CREATE TABLE B (Amount MONEY, Title VARCHAR(20), K INTEGER)");
    Run("INSERT INTO A VALUES (1, 'a1')");
    Run("INSERT INTO A VALUES (2, 'a2')");
    Run("INSERT INTO B VALUES (10.5, 'first title', 1)");
    Run("INSERT INTO B VALUES (20.25, 'second title', 2)");
    Run("INSERT INTO B VALUES (30, 'third title', 2)");
    const TRows rows{{"1", "a1", "10.5000", "first title"},
                     {"2", "a2", "20.2500", "second title"},
                     {"2", "a2", "30.0000", "third title"}};
    const char* texts[] = {
        "SELECT a.K, a.Name, b.Amount, b.Title FROM A a INNER JOIN B b ON a.K = b.K",
        "SELECT DISTINCT a.K, a.Name, b.Amount, b.Title FROM A a INNER JOIN B b ON a.K = b.K",
        "SELECT a.K, a.Name, b.Amount, b.Title FROM A a INNER JOIN B b ON a.K = b.K ORDER BY b.Title",
        "SELECT a.K, a.Name, SUM(b.Amount), b.Title FROM A a INNER JOIN B b ON a.K = b.K "
        "GROUP BY a.K, a.Name, b.Title",
    };
    for (const char* text : texts) {
        TRows result = Run(text);
        std::sort(result.begin(), result.end());
        EXPECT_EQ(result, rows) << text;
    }
}

TEST_F(ExecuteTest, UpdateDeleteAndRowsAffected) {
    Run("CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
    for (int i = 1; i <= 20; ++i) Run("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i % 4) + ")");
    std::int32_t affected = 0;
    Run("UPDATE T SET V = V + 10 WHERE V = 1", &affected);
    EXPECT_EQ(affected, 5);
    EXPECT_EQ(Run("SELECT COUNT(*) FROM T WHERE V = 11"), (TRows{{"5"}}));
    Run("UPDATE T SET V = 0 COMMIT INTERVAL 3", &affected);
    EXPECT_EQ(affected, 20);
    Run("DELETE FROM T WHERE ID > 15", &affected);
    EXPECT_EQ(affected, 5);
    EXPECT_EQ(Run("SELECT COUNT(*), SUM(V) FROM T"), (TRows{{"15", "0"}}));
    // A duplicate primary key fails the INSERT and changes nothing.
    EXPECT_THROW(Run("INSERT INTO T VALUES (1, 5)"), EVOVIDAEngineError);
    EXPECT_EQ(Run("SELECT COUNT(*) FROM T"), (TRows{{"15"}}));
}

// Pins a fault: a statement run on a folder database that changes a table of
// the memory database row by row ("\\Memory\\name") started its own transaction
// on the folder database over the target's bare name and failed with 11010.
TEST_F(ExecuteTest, ChangesToAMemoryTableRunInTheMemoryDatabase) {
    Run("CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
    for (int i = 1; i <= 4; ++i) Run("INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) + ")");
    Run("CREATE TABLE \"\\Memory\\Lines\" (ID INTEGER, V INTEGER)");
    std::int32_t affected = 0;
    Run("INSERT INTO \"\\Memory\\Lines\" (ID, V) SELECT ID, V FROM T WHERE ID > 1", &affected);
    EXPECT_EQ(affected, 3);
    Run("UPDATE \"\\Memory\\Lines\" SET V = V + 1 WHERE ID = 2", &affected);
    EXPECT_EQ(affected, 1);
    Run("DELETE FROM \"\\Memory\\Lines\" WHERE ID = 3", &affected);
    EXPECT_EQ(affected, 1);
    EXPECT_EQ(Run("SELECT ID, V FROM \"\\Memory\\Lines\" ORDER BY ID"), (TRows{{"2", "21"}, {"4", "40"}}));
    EXPECT_EQ(Run("SELECT COUNT(*) FROM T"), (TRows{{"4"}}));
}

// Pins a fault: the BLOBs a row of INSERT ... SELECT, UPDATE or a prepared INSERT
// ... VALUES opened in its target stayed open after the row was written, and the
// write of every later row stored their first blocks in its own fields. A NULL
// after a value took that value's chain without its BLOB number (8963 on reading,
// and the verification refused the table); a row that failed left its BLOB to the
// next row; an UPDATE of more rows than the cursor holds open BLOBs failed (9494). Each row
// must carry its own BLOBs and no other's: every kind of BLOB column, compressed or
// not; into another table, the source itself and a memory table; in the
// statement's own transaction, sliced by its commit interval, and in the caller's;
// NULLs first, between values and last ('' is NULL). The engine's verification
// finds every table sound, again after the database is closed and opened.
TEST_F(ExecuteTest, EveryWrittenRowCarriesItsOwnBlobs) {
    // Source rows: A and the text of N ("" for a NULL, "''" for an empty text).
    auto letters = [](int Seed, std::size_t Length) {
        std::string text;
        std::uint32_t state = static_cast<std::uint32_t>(Seed) * 2654435761u + 1;
        for (std::size_t i = 0; i < Length; ++i) {
            state = state * 1103515245u + 12345u;
            text += static_cast<char>('a' + (state >> 16) % 26);
        }
        return text;
    };
    std::vector<std::vector<std::pair<int, std::string>>> sources = {
        {{1, "x"}, {2, ""}},
        {{1, ""}, {2, letters(2, 1200)}, {3, "''"}, {4, std::string(900, 'q')}, {5, "y"}, {6, ""}},
    };
    sources.emplace_back();
    for (int a = 1; a <= 150; ++a)
        sources.back().push_back(
            {a, a % 4 == 1 ? "" : a % 7 == 0 ? letters(a, 600 + a) : "v" + std::to_string(a)});

    struct TForm {
        std::string Name;
        std::vector<std::string> Statements;  // T the source, U the target
        std::string Target;
        bool Update = false;    // U holds other texts first
        bool Copies = false;    // the target is T: its rows and a copy of each, A + 1000
        bool Prepared = false;  // Statements[0] runs once per source row, and fails once
    };
    const std::string memory = "\"\\Memory\\U\"";
    const std::vector<TForm> forms = {
        {"into another table", {"INSERT INTO U SELECT * FROM T"}, "U"},
        {"columns named", {"INSERT INTO U (N, A) SELECT N, A FROM T"}, "U"},
        {"from a sorted result", {"INSERT INTO U SELECT A, N FROM T ORDER BY A DESC"}, "U"},
        {"commit every row", {"INSERT INTO U SELECT * FROM T COMMIT INTERVAL 1"}, "U"},
        {"commit every other row", {"INSERT INTO U SELECT * FROM T COMMIT INTERVAL 2"}, "U"},
        {"caller's transaction",
         {"START TRANSACTION", "INSERT INTO U SELECT * FROM T", "COMMIT"}, "U"},
        {"caller's transaction sliced",
         {"START TRANSACTION", "INSERT INTO U SELECT * FROM T COMMIT INTERVAL 2", "COMMIT"}, "U"},
        {"into itself", {"INSERT INTO T SELECT A + 1000, N FROM T"}, "T", false, true},
        {"into a memory table", {"INSERT INTO " + memory + " SELECT * FROM T"}, memory},
        {"prepared values", {"INSERT INTO U VALUES (?, ?)"}, "U", false, false, true},
        {"update from a join", {"UPDATE U SET N = t.N FROM U, T t WHERE U.A = t.A"}, "U", true},
        {"update sliced",
         {"UPDATE U SET N = t.N FROM U, T t WHERE U.A = t.A COMMIT INTERVAL 2"}, "U", true},
        {"update in the caller's transaction",
         {"START TRANSACTION", "UPDATE U SET N = t.N FROM U, T t WHERE U.A = t.A COMMIT INTERVAL 3",
          "COMMIT"},
         "U", true},
        {"update of a memory table",
         {"UPDATE " + memory + " u SET N = t.N FROM " + memory + " u, T t WHERE u.A = t.A"},
         memory, true},
        {"update of itself", {"UPDATE T SET N = N"}, "T"},
    };
    auto verification = [&](const std::string& Target) {
        const bool inMemory = Target == memory;
        TDataCursor cursor(inMemory ? MemoryDatabase() : *database);
        cursor.SetTableName(inMemory ? "U" : Target);
        cursor.Exclusive = true;
        std::string log;
        cursor.SetLogEvent([&](const std::string& Line) { log += Line + "\n"; });
        try {
            return cursor.RepairTable(true, false, false, true, false) ? std::string() : log;
        } catch (const std::exception& e) {
            return log + "raised " + e.what();
        }
    };
    // Rows into Table, whose N is of Kind; Old writes other texts.
    auto fill = [&](const std::string& Table, const std::string& Kind,
                    const std::vector<std::pair<int, std::string>>& Rows, bool Old) {
        const std::string type = Kind.substr(0, Kind.find(' '));
        Run("START TRANSACTION");
        for (const auto& [a, text] : Rows) {
            std::string value = Old            ? "'old " + std::to_string(a) + "'"
                                : text.empty() ? "NULL"
                                : text == "''" ? text
                                               : "'" + text + "'";
            if (type != "MEMO") value = "CAST(" + value + " AS " + type + ")";
            Run("INSERT INTO " + Table + " VALUES (" + std::to_string(a) + ", " + value + ")");
        }
        Run("COMMIT");
    };
    // A prepared INSERT run once per row of Source with the value T holds (a NULL as
    // NULL, '' as an empty value), with a duplicate of the first row's key after it
    // that fails. The parameter is of the column's kind.
    auto runPrepared = [&](const std::string& Text, const std::string& Kind,
                           const std::vector<std::pair<int, std::string>>& Source,
                           const TRows& Stored) {
        TQueryStatement statement(*database);
        statement.Prepare(Text, 1, 1);
        TFieldDefinition a;
        a.FieldType = kTypeInteger;
        a.PhysicalSize = 4;
        TFieldDefinition n;
        n.FieldType = kTypeBlob;
        n.Subtype = Kind.rfind("MEMO", 0) == 0      ? kSubtypeMemo
                    : Kind.rfind("GRAPHIC", 0) == 0 ? kSubtypeGraphic
                                                    : kSubtypeNone;
        n.PhysicalSize = kBlobReferenceSize;
        n.NullFlagOffset = 5;
        auto execute = [&](int A, bool Null, const std::string& Bytes) {
            std::uint8_t record[5 + 1 + kBlobReferenceSize] = {1};
            std::memcpy(record + 1, &A, 4);
            record[5] = Null ? 0 : 1;
            PutBlobReference(record + 6, static_cast<std::uint32_t>(Bytes.size()), Bytes.data());
            TDataCursor* cursor = nullptr;
            std::string plan;
            statement.Execute(cursor, {a, n}, record, false, plan);
        };
        for (std::size_t i = 0; i < Source.size(); ++i) {
            const std::string& text = Source[i].second;
            execute(Source[i].first, text.empty(),
                    text.empty() || text == "''" ? std::string() : Stored[i][1]);
            if (i == 0) {
                EXPECT_THROW(execute(Source[0].first, false, "duplicate"), EVOVIDAEngineError);
            }
        }
    };

    // What is wrong after Form ran on Source in T and U of Kind; empty when nothing is.
    auto check = [&](const TForm& Form, const std::string& Kind,
                     const std::vector<std::pair<int, std::string>>& Source) -> std::string {
        // The rows of T in the order of A, as the engine reads the values back.
        const TRows stored = Run("SELECT A, N FROM T");
        for (std::size_t i = 0; i < Source.size(); ++i) {
            const bool null = Source[i].second.empty() || Source[i].second == "''";
            if (i >= stored.size() || (stored[i][1] == "NULL") != null ||
                (Kind.rfind("MEMO", 0) == 0 && !null && stored[i][1] != Source[i].second))
                return " T holds other rows than were inserted";
        }
        TRows expected = stored;
        if (Form.Copies)
            for (const auto& row : stored)
                expected.push_back({std::to_string(std::stoi(row[0]) + 1000), row[1]});
        expected = Sorted(expected);
        if (Form.Prepared)
            runPrepared(Form.Statements[0], Kind, Source, stored);
        else
            for (const std::string& statement : Form.Statements) Run(statement);
        std::string found;
        for (const bool reopened : {false, true}) {
            if (reopened && Form.Target == memory) break;
            if (reopened) {
                session->CloseDatabase(database, false);
                database = session->OpenDatabase("Test", dir.path(), false, false, false);
            }
            const std::string when = reopened ? " after reopening" : "";
            std::vector<std::string> verified = {Form.Target};
            if (Form.Target != "T") verified.push_back("T");
            for (const std::string& table : verified) {
                const std::string log = verification(table);
                if (!log.empty()) found += " " + table + " refused" + when + ":\n" + log;
            }
            TRows rows;
            try {
                rows = Sorted(Run("SELECT A, N FROM " + Form.Target));
            } catch (const std::exception& e) {
                found += " reading" + when + " raised " + e.what();
                continue;
            }
            for (std::size_t i = 0; i < std::max(rows.size(), expected.size()); ++i) {
                if (i < rows.size() && i < expected.size() && rows[i] == expected[i]) continue;
                const auto text = [&](const TRows& Rows) {
                    return i < Rows.size() ? Rows[i][0] + " " + Rows[i][1].substr(0, 20)
                                           : std::string("none");
                };
                found += " row " + std::to_string(i) + when + ": " + text(rows) + " for " +
                         text(expected);
                break;
            }
        }
        return found;
    };
    auto fault = [&](const TForm& Form, const std::string& Kind,
                     const std::vector<std::pair<int, std::string>>& Source) {
        const std::vector<std::string> tables = {"T", Form.Target == memory ? memory : "U"};
        for (const std::string& table : tables)
            Run("CREATE TABLE " + table + " (A INTEGER, N " + Kind + ", PRIMARY KEY (A))");
        fill("T", Kind, Source, false);
        if (Form.Update) fill(Form.Target, Kind, Source, true);
        std::string found;
        try {
            found = check(Form, Kind, Source);
        } catch (const std::exception& e) {
            found = std::string(" raised ") + e.what();
        }
        if (database->InTransaction()) Run("ROLLBACK");
        for (const std::string& table : tables) Run("DROP TABLE " + table);
        return found;
    };
    for (const TForm& form : forms) {
        bool failed = false;
        for (const std::string kind : {"MEMO", "BLOB", "GRAPHIC COMPRESS 1", "MEMO COMPRESS 9"}) {
            for (const auto& source : sources) {
                // More rows than a cursor holds open BLOBs: once, in a memo.
                if (source.size() > 128 && kind != "MEMO") continue;
                const std::string found = fault(form, kind, source);
                if (found.empty()) continue;
                ADD_FAILURE() << form.Name << ", " << kind << ", " << source.size() << " rows:"
                              << found;
                failed = true;
                break;
            }
            if (failed) break;
        }
    }
}

// Pins a fault: a row's BLOBs stay open in the result's cursor until the row is
// appended; TOP with a sort deleted the last row while the new row's BLOB was open
// (8963), rows it turned away kept theirs open, and rows gathered for sorting in
// memory too, up to the cursor's most (9494). Also: the rows of a SELECT are read
// from their tables in blocks, and a record's BLOB is read through the record
// handed out, wherever the table's cursor stands by then, in a plain walk and
// under a join.
TEST_F(ExecuteTest, BlobColumnsOfRecordsReadInBlocks) {
    Run("CREATE TABLE N (ID INTEGER, Note MEMO, K INTEGER)");
    Run("CREATE TABLE P (K INTEGER, Label VARCHAR(10))");
    const int count = 700;
    TRows all, joined;
    Run("START TRANSACTION");
    for (int i = 1; i <= count; ++i) {
        const std::string id = std::to_string(i);
        const std::string note = i % 5 == 0 ? "NULL" : "'note " + id + std::string(static_cast<std::size_t>(i % 37), 'x') + "'";
        Run("INSERT INTO N VALUES (" + id + ", " + note + ", " + std::to_string(i % 9) + ")");
        all.push_back({id, i % 5 == 0 ? "NULL" : "note " + id + std::string(static_cast<std::size_t>(i % 37), 'x')});
    }
    for (int k = 0; k < 9; k += 2) Run("INSERT INTO P VALUES (" + std::to_string(k) + ", 'L" + std::to_string(k) + "')");
    Run("COMMIT");
    Run("DELETE FROM N WHERE ID IN (2, 9, 300)");
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const auto& row) { return row[0] == "2" || row[0] == "9" || row[0] == "300"; }),
              all.end());
    for (const auto& row : all) {
        const int k = std::stoi(row[0]) % 9;
        if (k % 2 == 0) joined.push_back({row[0], row[1], "L" + std::to_string(k)});
    }
    const TRows top = {all[all.size() - 1], all[all.size() - 2], all[all.size() - 3]};
    // More rows than the cursor holds open BLOBs, most of them turned away.
    TRows topByK;
    for (int k = 0; k < 9; ++k)
        for (const auto& row : all)
            if (std::stoi(row[0]) > 200 && std::stoi(row[0]) % 9 == k && topByK.size() < 150)
                topByK.push_back({row[0], row[1], std::to_string(k)});
    const std::vector<std::pair<std::string, TRows>> cases = {
        {"SELECT ID, Note FROM N", Sorted(all)},
        {"SELECT n.ID, n.Note, p.Label FROM N n INNER JOIN P p ON n.K = p.K", Sorted(joined)},
        {"SELECT n.ID, n.Note, p.Label FROM P p INNER JOIN N n ON p.K = n.K", Sorted(joined)},
        {"SELECT ID, Note FROM N ORDER BY ID DESC TOP 3", top},
        {"SELECT ID, Note, K FROM N WHERE ID > 200 ORDER BY K, ID TOP 150", topByK},
    };
    auto check = [&](const char* Stage) {
        for (const auto& [text, expected] : cases) {
            try {
                TRows rows = Run(text);
                if (text.find(" TOP ") == std::string::npos) rows = Sorted(rows);
                EXPECT_EQ(rows, expected) << Stage << ": " << text;
            } catch (const std::exception& e) {
                ADD_FAILURE() << Stage << ": " << text << " raised " << e.what();
            }
        }
    };
    check("without an index");
    Run("CREATE INDEX ByK ON N (K)");
    check("with an index on the join field");
}

// A join on all the fields of a unique key takes the record found for one outer
// row again for the next one with the same key: runs of the same key, a key with
// no record between two that have one, NULLs, and a record changed between two
// executions of one statement.
TEST_F(ExecuteTest, JoinsOnAUniqueKeyOverRepeatedOuterKeys) {
    Run("CREATE TABLE U (K INTEGER, S INTEGER, Name VARCHAR(10), PRIMARY KEY (K, S))");
    Run("CREATE TABLE O (ID INTEGER, K INTEGER, S INTEGER)");
    for (int k = 1; k <= 4; ++k)
        for (int sub = 1; sub <= 2; ++sub)
            if (!(k == 3 && sub == 2))
                Run("INSERT INTO U VALUES (" + std::to_string(k) + ", " + std::to_string(sub) + ", 'U" +
                    std::to_string(k) + std::to_string(sub) + "')");
    const char* outer[][2] = {{"1", "1"}, {"1", "1"}, {"1", "2"}, {"3", "2"}, {"3", "2"}, {"3", "1"},
                              {"3", "2"}, {"NULL", "1"}, {"NULL", "1"}, {"4", "NULL"}, {"4", "2"}, {"4", "2"},
                              {"9", "9"}, {"1", "1"}};
    TRows inner, left;
    int id = 0;
    for (const auto& [k, sub] : outer) {
        const std::string row = std::to_string(++id);
        Run("INSERT INTO O VALUES (" + row + ", " + k + ", " + sub + ")");
        const bool match = std::string(k) != "NULL" && std::string(sub) != "NULL" && std::string(k) != "9" &&
                           !(std::string(k) == "3" && std::string(sub) == "2");
        const std::string name = match ? std::string("U") + k + sub : "NULL";
        if (match) inner.push_back({row, name});
        left.push_back({row, name});
    }
    std::sort(inner.begin(), inner.end());
    std::sort(left.begin(), left.end());
    TQueryStatement statement(*database);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT o.ID, u.Name FROM O o LEFT OUTER JOIN U u ON o.K = u.K AND o.S = u.S", 1, 1);
    auto execute = [&] { return Sorted(ExecuteRows(statement, 2)); };
    EXPECT_EQ(execute(), left);
    EXPECT_EQ(Sorted(Run("SELECT o.ID, u.Name FROM O o INNER JOIN U u ON o.K = u.K AND o.S = u.S")), inner);
    // The next execution searches again.
    Run("UPDATE U SET Name = 'Changed' WHERE K = 1 AND S = 1");
    for (auto& row : left)
        if (row[1] == "U11") row[1] = "Changed";
    EXPECT_EQ(execute(), left);
}

// Joins on all the fields of a unique key, with many more outer rows than the
// other table has records (so that its records are all read once and later keys
// need no search), give the rows the same join gives without the index: keys
// with no record, NULLs, texts differing only in case, records in an order other
// than their keys', a WHERE filter on the other table, and grouped sums.
TEST_F(ExecuteTest, JoinsOnAUniqueKeyAgreeWithoutTheIndex) {
    Run("CREATE TABLE U (K INTEGER, S INTEGER, Name VARCHAR(10), PRIMARY KEY (K, S))");
    Run("CREATE TABLE T (Code VARCHAR(6), Kind INTEGER, PRIMARY KEY (Code))");
    Run("CREATE TABLE O (ID INTEGER, K INTEGER, S INTEGER, Code VARCHAR(6))");
    std::mt19937 random(7);
    // Keys inserted out of their order, a few deleted again.
    for (int n = 0; n < 40; ++n) {
        const int k = (n * 17) % 40;
        Run("INSERT INTO U VALUES (" + std::to_string(k / 3) + ", " + std::to_string(k % 3) + ", 'U" +
            std::to_string(k) + "')");
    }
    Run("DELETE FROM U WHERE K = 5");
    const char* codes[] = {"b2", "a1", "A1", "c3", "B2", "z9", "m", "M0"};
    for (int n = 0; n < 8; ++n)
        Run("INSERT INTO T VALUES ('" + std::string(codes[n]) + "', " + std::to_string(n % 3) + ")");
    const char* outerCodes[] = {"a1", "A1", "b2", "B2", "c3", "C3", "x", "m", "M0", "NULL"};
    Run("START TRANSACTION");
    for (int i = 1; i <= 400; ++i) {
        const int k = static_cast<int>(random() % 16);
        const std::string kText = k == 15 ? "NULL" : std::to_string(k);
        const std::string sText = random() % 9 == 0 ? "NULL" : std::to_string(random() % 4);
        const std::string code = outerCodes[random() % 10];
        Run("INSERT INTO O VALUES (" + std::to_string(i) + ", " + kText + ", " + sText + ", " +
            (code == "NULL" ? code : "'" + code + "'") + ")");
    }
    Run("COMMIT");
    const std::vector<std::string> queries = {
        "SELECT o.ID, u.Name FROM O o LEFT OUTER JOIN U u ON o.K = u.K AND o.S = u.S",
        "SELECT o.ID, u.Name FROM O o INNER JOIN U u ON o.K = u.K AND o.S = u.S WHERE u.Name <> 'U7'",
        "SELECT o.ID, t.Kind FROM O o LEFT OUTER JOIN T t ON o.Code = t.Code",
        "SELECT o.ID, t.Kind, u.Name FROM O o INNER JOIN T t ON o.Code = t.Code LEFT OUTER JOIN U u ON "
        "o.K = u.K AND o.S = u.S WHERE t.Kind > 0",
        "SELECT t.Kind, SUM(o.K), COUNT(*) FROM O o INNER JOIN T t ON o.Code = t.Code GROUP BY t.Kind",
    };
    const std::vector<TRows> indexed = RunSorted(queries);
    for (const TRows& rows : indexed) EXPECT_FALSE(rows.empty());
    Run("DROP INDEX U.PRIMARY");
    Run("DROP INDEX T.PRIMARY");
    const std::vector<TRows> bare = RunSorted(queries);
    for (std::size_t q = 0; q < queries.size(); ++q) EXPECT_EQ(indexed[q], bare[q]) << queries[q];
}

// Joins stepping a non-unique index range of the inner table give the rows the
// same join gives without the index: the inner records lie in an order other than
// their keys', keys repeat (ties), key fields hold NULLs in both tables, the
// conditions on key fields after the range's equalities take outer values (their
// verdicts kept per outer row) and parameters, and one of them sees more distinct
// key values than its kept verdicts have places.
TEST_F(ExecuteTest, JoinsOverAnIndexRangeAgreeWithoutTheIndex) {
    Run("CREATE TABLE H (ID INTEGER, K INTEGER, S INTEGER, Yr INTEGER, Per INTEGER, Amount MONEY)");
    Run("CREATE TABLE A (ID INTEGER, K INTEGER, S INTEGER, Lo INTEGER, Hi INTEGER)");
    std::mt19937 random(58);
    auto valueOr = [](int value, bool null) { return null ? std::string("NULL") : std::to_string(value); };
    Run("START TRANSACTION");
    for (int i = 1; i <= 1500; ++i) {
        const int k = static_cast<int>(random() % 12);
        const bool noSub = random() % 5 == 0;
        const int cents = static_cast<int>(random() % 20001) - 10000;
        // Per runs through 1,500 values: more than a key test keeps verdicts for.
        Run("INSERT INTO H VALUES (" + std::to_string(i) + ", " + valueOr(k, k == 11) + ", " +
            valueOr(static_cast<int>(random() % 3), noSub) + ", " + std::to_string(2024 + static_cast<int>(random() % 2)) +
            ", " + std::to_string(1 + (i * 7919) % 1500) + ", " + std::to_string(cents / 100) + "." +
            std::to_string(std::abs(cents % 100)) + ")");
    }
    for (int i = 1; i <= 60; ++i) {
        const int k = static_cast<int>(random() % 13);
        const int lo = static_cast<int>(random() % 1400);
        Run("INSERT INTO A VALUES (" + std::to_string(i) + ", " + valueOr(k, k == 11) + ", " +
            valueOr(static_cast<int>(random() % 3), random() % 5 == 0) + ", " + std::to_string(lo) + ", " +
            std::to_string(lo + static_cast<int>(random() % 300)) + ")");
    }
    Run("COMMIT");
    const std::string on = " ON a.K = h.K AND a.S = h.S";
    const std::vector<std::string> queries = {
        "SELECT a.ID, h.ID, h.Amount FROM A a INNER JOIN H h" + on,
        "SELECT a.ID, h.ID FROM A a LEFT OUTER JOIN H h" + on + " AND h.Per BETWEEN a.Lo AND a.Hi",
        "SELECT a.ID, COALESCE(SUM(IF (h.Amount < 0 THEN -h.Amount ELSE 0)), 0), COUNT(h.ID) FROM A a LEFT "
        "OUTER JOIN H h" + on + " AND (h.Yr * 10000 + h.Per BETWEEN 2025 * 10000 + a.Lo AND 2025 * 10000 + a.Hi) "
        "GROUP BY a.ID",
        // A key test with constants only, over every Per value of a range.
        "SELECT a.ID, h.ID FROM A a INNER JOIN H h" + on + " AND h.Per - (h.Per / 7) * 7 <> 3 AND h.Yr = 2024",
        "SELECT a.ID, h.ID FROM A a INNER JOIN H h ON a.K = h.K AND h.Per > a.Hi WHERE h.Amount > 0",
        "SELECT a.ID, h.ID FROM A a INNER JOIN H h" + on + " AND h.Per <> a.Lo ORDER BY a.ID, h.ID",
    };
    const std::vector<TRows> plain = RunSorted(queries);
    for (const TRows& rows : plain) EXPECT_FALSE(rows.empty());
    Run("CREATE INDEX ByKey ON H (K, S, Yr, Per)");
    const std::vector<TRows> indexed = RunSorted(queries);
    Run("DROP INDEX H.ByKey");
    Run("CREATE INDEX ByKeyDown ON H (K DESC, S, Per DESC)");
    const std::vector<TRows> descending = RunSorted(queries);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(indexed[i], plain[i]) << queries[i];
        EXPECT_EQ(descending[i], plain[i]) << queries[i];
    }
}

// Pins a fault: a NULL text compared by > or < with an indexed column selected
// nothing (SELECT T1.id, T2.id FROM T1, T2 WHERE T1.s < T2.s, T1's s NULL and T2's
// 'a', gave no row under an index on T2.s), where the evaluator takes a NULL text
// as the empty text, below every other; numbers and dates compare with a NULL only
// by = and <>, and by >= and <= when both are NULL. Each comparison of a text, a
// number and a date with the other table's NULLs and values, as a join's filter
// either way round, as a LEFT join's condition, and as a WHERE filter with a NULL
// constant (the untyped NULL, or '', the NULL text), gives under ascending and
// descending indexes the rows it gives without them.
TEST_F(ExecuteTest, ComparisonsWithANullSelectUnderAnIndexWhatTheySelectWithout) {
    for (const char* table : {"T1", "T2"})
        Run(std::string("CREATE TABLE ") + table + " (id INTEGER, a INTEGER, s VARCHAR(10), d DATE)");
    for (const char* row : {"1, NULL, NULL, NULL", "2, 5, 'a', '2024-03-01'", "3, 7, 'c', '2024-05-01'"})
        Run(std::string("INSERT INTO T1 VALUES (") + row + ")");
    for (const char* row : {"11, NULL, NULL, NULL", "12, 5, 'a', '2024-03-01'", "13, 6, 'b', '2024-04-01'",
                            "14, 9, 'd', '2024-06-01'"})
        Run(std::string("INSERT INTO T2 VALUES (") + row + ")");
    std::vector<std::string> queries;
    for (const std::string op : {"=", "<>", "<", ">", "<=", ">="}) {
        for (const std::string column : {"s", "a", "d"}) {
            const std::string condition = " T1." + column + " " + op + " T2." + column;
            queries.push_back("SELECT T1.id, T2.id FROM T1, T2 WHERE" + condition + " NOJOINOPTIMIZE");
            queries.push_back("SELECT T1.id, T2.id FROM T2, T1 WHERE" + condition + " NOJOINOPTIMIZE");
            queries.push_back("SELECT T1.id, T2.id FROM T1 LEFT OUTER JOIN T2 ON" + condition);
        }
        for (const char* constant : {" ''", " NULL"})
            for (const std::string column : {"s", "a", "d"})
                if (constant[1] == 'N' || column == "s")
                    queries.push_back("SELECT id FROM T2 WHERE " + column + " " + op + constant);
        queries.push_back("SELECT T1.id, T2.id FROM T1 INNER JOIN T2 ON T2.a = T1.a AND T2.s " + op + " ''");
    }
    const std::vector<TRows> bare = RunSorted(queries);
    // T1's NULL text is below every text of T2 but the NULL.
    EXPECT_EQ(bare[std::find(queries.begin(), queries.end(),
                             "SELECT T1.id, T2.id FROM T1, T2 WHERE T1.s < T2.s NOJOINOPTIMIZE") -
                   queries.begin()],
              (TRows{{"1", "12"}, {"1", "13"}, {"1", "14"}, {"2", "13"}, {"2", "14"}, {"3", "14"}}));
    for (const char* order : {"", " DESC"}) {
        for (const char* table : {"T1", "T2"})
            for (const char* column : {"s", "a", "d"})
                Run(std::string("CREATE INDEX By") + column + " ON " + table + " (" + column + order + ")");
        const std::vector<TRows> indexed = RunSorted(queries);
        for (std::size_t q = 0; q < queries.size(); ++q) EXPECT_EQ(indexed[q], bare[q]) << queries[q] << order;
        for (const char* table : {"T1", "T2"})
            for (const char* column : {"s", "a", "d"}) Run(std::string("DROP INDEX ") + table + ".By" + column);
    }
}

// Pins a fault: a comparison that a joined table's filter tested (a LEFT join's
// ON, a join comparison with the joined table's text, a WHERE filter of a later
// table) compared texts under that table's locale instead of the statement's (the
// first table's, or the one LOCALE names). Under bytes 'B' < 'a' and 'ete' <
// '\xe9t\xe9' (été); under English (United States) 'a' < 'B' and accents are
// ignored. T1 and T3 compare bytes, L1 and L2 English; each statement gives its
// rows bare and with every table indexed on s, live or canned.
TEST_F(ExecuteTest, TextsCompareUnderTheStatementsLocaleWhicheverTableTestsThem) {
    const std::string english = " LOCALE \"English (United States)\"";
    for (const std::string table : {"T1", "T3", "L1", "L2"})
        Run("CREATE TABLE " + table + " (id INTEGER, a INTEGER, s VARCHAR(10)" + (table[0] == 'L' ? english : "") +
            ")");
    for (const char* row : {"T1 VALUES (1, 1, 'B')", "T1 VALUES (3, 3, '\xe9t\xe9')", "L2 VALUES (2, 1, 'a')",
                            "L2 VALUES (4, 3, 'ete')", "L1 VALUES (5, 1, 'B')", "T3 VALUES (6, 1, 'a')"})
        Run(std::string("INSERT INTO ") + row);
    const struct {
        std::string Query;
        TRows Rows;
    } cases[] = {
        // The LEFT join's ON reads only T1.
        {"SELECT T1.id, L2.id FROM T1 LEFT OUTER JOIN L2 ON L2.a = T1.a AND T1.s < 'a'", {{"1", "2"}, {"3", "NULL"}}},
        {"SELECT T1.id, L2.id FROM T1 LEFT OUTER JOIN L2 ON L2.a = T1.a AND T1.s > 'a'", {{"1", "NULL"}, {"3", "4"}}},
        {"SELECT T1.id, L2.id FROM T1 INNER JOIN L2 ON L2.a = T1.a AND T1.s < 'a'", {{"1", "2"}}},
        // L2's text against T1's.
        {"SELECT T1.id, L2.id FROM T1 INNER JOIN L2 ON L2.s < T1.s", {{"3", "2"}, {"3", "4"}}},
        {"SELECT T1.id, L2.id FROM T1 INNER JOIN L2 ON L2.s = T1.s", {}},
        {"SELECT T1.id, L2.id FROM T1 LEFT OUTER JOIN L2 ON L2.s > T1.s", {{"1", "2"}, {"1", "4"}, {"3", "NULL"}}},
        {"SELECT T1.id, L2.id FROM T1 INNER JOIN L2 ON L2.a = T1.a AND (L2.s < T1.s OR L2.id = 0)", {{"3", "4"}}},
        // A WHERE filter of L2.
        {"SELECT T1.id, L2.id FROM T1, L2 WHERE T1.a = L2.a AND L2.s < 'B'", {}},
        {"SELECT id FROM L2 WHERE s < 'B' LOCALE \"ANSI Standard\"", {}},
        {"SELECT id FROM L2 WHERE s = '\xe9t\xe9' LOCALE CODE 0", {}},
        // L1 first: English, T3's bytes compared under it.
        {"SELECT L1.id, T3.id FROM L1 INNER JOIN T3 ON T3.s < L1.s", {{"5", "6"}}},
        {"SELECT L1.id, T3.id FROM L1, T3 WHERE T3.s IN ('A', 'b') OR T3.s < 'B'", {{"5", "6"}}},
    };
    const auto check = [&](const std::string& Stage) {
        for (const auto& c : cases) {
            EXPECT_EQ(Sorted(Run(c.Query)), Sorted(c.Rows)) << Stage << c.Query;
            if (c.Query.find(" JOIN ") == std::string::npos && c.Query.find(',') == std::string::npos) {
                EXPECT_EQ(Sorted(Run(c.Query, nullptr, nullptr, true)), Sorted(c.Rows)) << Stage << "live " << c.Query;
            }
        }
    };
    check("bare: ");
    for (const char* table : {"T1", "T3", "L1", "L2"}) Run(std::string("CREATE INDEX ByS ON ") + table + " (s)");
    check("indexed: ");
}

// A statement executed again sees what another session changed in between, and
// holds no read lock of a join's inner table once its execution ended: the other
// session's writer gets in at its first try.
TEST_F(ExecuteTest, AJoinRangeSeesAnotherSessionsChangeBetweenExecutionsAndHoldsNoLockAfter) {
    engine.TableWriteLockRetryCount = 1;
    engine.TableWriteLockWaitTime = 1;
    engine.TableMaxReadLockCount = 1;  // a kept read period would span the whole table
    Run("CREATE TABLE H (ID INTEGER, K INTEGER, Amount INTEGER)");
    Run("CREATE TABLE A (K INTEGER)");
    Run("CREATE INDEX ByK ON H (K)");
    for (int k = 1; k <= 3; ++k) Run("INSERT INTO A VALUES (" + std::to_string(k) + ")");
    for (int i = 1; i <= 30; ++i)
        Run("INSERT INTO H VALUES (" + std::to_string(i) + ", " + std::to_string(4 - (i % 3 + 1)) + ", " +
            std::to_string(i) + ")");
    TQueryStatement statement(*database);
    statement.SetMaxRowCount(-1);
    statement.Prepare("SELECT a.K, SUM(h.Amount), COUNT(h.ID) FROM A a LEFT OUTER JOIN H h ON a.K = h.K "
                      "GROUP BY a.K",
                      1, 1);
    // Between runs after the execution, before its result is read.
    auto execute = [&](const std::function<void()>& Between) {
        TDataCursor* cursor = nullptr;
        std::string plan;
        statement.Execute(cursor, {}, nullptr, false, plan);
        if (Between) Between();
        TRows rows = cursor ? ReadRows(*cursor, 3) : TRows{};
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    auto sums = [&] {
        TRows rows = Run("SELECT a.K, SUM(h.Amount), COUNT(h.ID) FROM A a LEFT OUTER JOIN H h ON a.K = h.K "
                         "GROUP BY a.K NOJOINOPTIMIZE");
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const TRows before = sums();
    TDataSession* otherSession = engine.CreateSession();
    TDataDirectory* other = otherSession->OpenDatabase("Test", dir.path(), false, false, false);
    auto write = [&](const std::string& Text) { RunIn(*other, Text); };
    const TRows first = execute([&] { EXPECT_NO_THROW(write("INSERT INTO H VALUES (100, 2, 1000)")); });
    EXPECT_EQ(first, before);
    const TRows second = execute({});
    EXPECT_NE(second, first);
    EXPECT_EQ(second, sums());
    EXPECT_NO_THROW(write("DELETE FROM H WHERE K = 1"));
    const TRows third = execute({});
    EXPECT_EQ(third, sums());
    ASSERT_EQ(third.size(), 3u);
    EXPECT_EQ(third[0][2], "0");
}

// Grouping over thousands of groups (the groups' table in memory grows and
// enters its keys again several times) gives every group once with its own sums,
// in the order of the result's index, with and without HAVING and TOP.
TEST_F(ExecuteTest, GroupsOverThousandsOfKeysAreEachSummedOnce) {
    Run("CREATE TABLE G (ID INTEGER, K INTEGER, T VARCHAR(6), V INTEGER)");
    const char* texts[] = {"x", "yy", "NULL", "zzz"};
    std::map<std::pair<int, std::string>, std::pair<long long, int>> expected;
    Run("START TRANSACTION");
    for (int i = 0; i < 9000; ++i) {
        const int k = (i * 7919) % 2600;
        const std::string t = texts[(i / 3) % 4];
        const int v = i % 97 - 40;
        Run("INSERT INTO G VALUES (" + std::to_string(i) + ", " + std::to_string(k) + ", " +
            (t == "NULL" ? t : "'" + t + "'") + ", " + std::to_string(v) + ")");
        auto& group = expected[{k, t}];
        group.first += v;
        ++group.second;
    }
    Run("COMMIT");
    ASSERT_GT(expected.size(), 5000u);
    TRows all;
    for (const auto& [key, sums] : expected)
        all.push_back({std::to_string(key.first), key.second, std::to_string(sums.first), std::to_string(sums.second)});
    EXPECT_EQ(Sorted(Run("SELECT K, T, SUM(V), COUNT(*) FROM G GROUP BY K, T")), Sorted(all));
    TRows many;
    for (const auto& row : all)
        if (std::stoi(row[3]) > 3) many.push_back(row);
    EXPECT_EQ(Sorted(Run("SELECT K, T, SUM(V), COUNT(*) FROM G GROUP BY K, T HAVING COUNT(*) > 3")), Sorted(many));
    // In the result's order: K, then T with NULL first.
    const TRows ordered = Run("SELECT K, T, SUM(V), COUNT(*) FROM G GROUP BY K, T");
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        const int a = std::stoi(ordered[i - 1][0]), b = std::stoi(ordered[i][0]);
        ASSERT_LE(a, b) << i;
        if (a == b) {
            ASSERT_TRUE(ordered[i - 1][1] == "NULL" || (ordered[i][1] != "NULL" && ordered[i - 1][1] < ordered[i][1])) << i;
        }
    }
    const TRows top = Run("SELECT K, T, SUM(V), COUNT(*) FROM G GROUP BY K, T TOP 5");
    EXPECT_EQ(top, TRows(ordered.begin(), ordered.begin() + 5));
}

// Rows that follow each other and differ only in a key column's null flag, in a
// later key column or in the first are grouped apart; rows of one group need not
// follow each other. The rows of one outer row of a join mostly share a group.
TEST_F(ExecuteTest, NeighbouringRowsAreGroupedByEveryByteOfTheirKey) {
    Run("CREATE TABLE N (ID INTEGER, T VARCHAR(4), K INTEGER, V INTEGER)");
    Run("CREATE TABLE D (T VARCHAR(4), W INTEGER)");
    const char* rows[] = {"1, 'a', NULL, 1", "2, 'a', 0, 2",  "3, 'a', 0, 4",    "4, 'a', NULL, 8",
                          "5, 'b', 0, 16",   "6, 'a', 0, 32", "7, 'a', 1, 64",   "8, 'ab', 1, 128",
                          "9, NULL, 1, 256", "10, 'a', 1, 512"};
    for (const char* row : rows) Run(std::string("INSERT INTO N VALUES (") + row + ")");
    for (const char* row : {"'a', 1", "'a', 2", "'b', 3", "'ab', 4"}) Run(std::string("INSERT INTO D VALUES (") + row + ")");
    EXPECT_EQ(Sorted(Run("SELECT T, K, SUM(V), COUNT(*) FROM N GROUP BY T, K")),
              Sorted({{"NULL", "1", "256", "1"},
                      {"a", "NULL", "9", "2"},
                      {"a", "0", "38", "3"},
                      {"a", "1", "576", "2"},
                      {"ab", "1", "128", "1"},
                      {"b", "0", "16", "1"}}));
    // Each row of N joined to the rows of D with its text: the joined rows of one
    // row of N come together.
    EXPECT_EQ(Sorted(Run("SELECT n.T, n.K, SUM(d.W), COUNT(*) FROM N n INNER JOIN D d ON n.T = d.T GROUP BY n.T, n.K")),
              Sorted({{"a", "NULL", "6", "4"}, {"a", "0", "9", "6"}, {"a", "1", "6", "4"}, {"ab", "1", "4", "1"},
                      {"b", "0", "3", "1"}}));
}

// A grouped join's rows take each table's current record, whichever of them
// changed since the row before: a middle table's record under one outer row (two
// parts of key 10), the outer one under the same middle record (key 30), NULL rows
// of a LEFT OUTER JOIN one after another, and outer rows that differ in a column
// outside the grouping key only.
TEST_F(ExecuteTest, GroupedJoinRowsTakeTheRecordOfEveryTableThatChanged) {
    Run("CREATE TABLE O (ID INTEGER, K INTEGER, Name VARCHAR(8), Note VARCHAR(8))");
    Run("CREATE TABLE P (K INTEGER, Part VARCHAR(8), Rate INTEGER)");
    Run("CREATE INDEX ByK ON P (K)");
    Run("CREATE TABLE L (ID INTEGER, Amount INTEGER)");
    Run("CREATE INDEX ByID ON L (ID)");
    for (const char* row : {"1, 10, 'one', 'a'", "2, 20, 'two', 'b'", "3, 30, 'three', 'c'", "4, 30, 'four', 'd'",
                            "5, 99, 'five', 'e'", "6, 98, 'five', 'f'", "7, 98, 'five', 'g'"})
        Run(std::string("INSERT INTO O VALUES (") + row + ")");
    for (const char* row : {"10, 'x', 1", "10, 'y', 2", "30, 'z', 3"}) Run(std::string("INSERT INTO P VALUES (") + row + ")");
    for (const char* row : {"1, 100", "1, 200", "3, 5", "4, 7", "6, 1", "7, 2", "7, 4"})
        Run(std::string("INSERT INTO L VALUES (") + row + ")");
    EXPECT_EQ(Sorted(Run("SELECT o.ID, o.Name, p.Part, p.Rate, SUM(l.Amount), COUNT(*) FROM O o LEFT OUTER JOIN P p "
                         "ON o.K = p.K LEFT OUTER JOIN L l ON o.ID = l.ID GROUP BY o.ID, o.Name, p.Part, p.Rate")),
              Sorted({{"1", "one", "x", "1", "300", "2"},
                      {"1", "one", "y", "2", "300", "2"},
                      {"2", "two", "NULL", "NULL", "NULL", "1"},
                      {"3", "three", "z", "3", "5", "1"},
                      {"4", "four", "z", "3", "7", "1"},
                      {"5", "five", "NULL", "NULL", "NULL", "1"},
                      {"6", "five", "NULL", "NULL", "1", "1"},
                      {"7", "five", "NULL", "NULL", "6", "2"}}));
    // Grouped by the name: rows 5 to 7 differ in their ID and note only.
    EXPECT_EQ(Sorted(Run("SELECT o.Name, p.Part, SUM(l.Amount), COUNT(*) FROM O o LEFT OUTER JOIN P p ON o.K = p.K "
                         "LEFT OUTER JOIN L l ON o.ID = l.ID GROUP BY o.Name, p.Part")),
              Sorted({{"five", "NULL", "7", "4"},
                      {"four", "z", "7", "1"},
                      {"one", "x", "300", "2"},
                      {"one", "y", "300", "2"},
                      {"three", "z", "5", "1"},
                      {"two", "NULL", "NULL", "1"}}));
}

// Pins a fault: sums of money were added as doubles, so that many four-decimal
// amounts drifted off their exact total in the last decimal.
TEST_F(ExecuteTest, MoneySumsAreExactAcrossManyRows) {
    Run("CREATE TABLE M (ID INTEGER, Kind INTEGER, G INTEGER, V MONEY, PRIMARY KEY (ID))");
    // 3000 amounts of about 1.2 million with four decimals; their exact total.
    Currency total;
    Run("START TRANSACTION");
    for (int i = 0; i < 3000; ++i) {
        const Currency v = Currency::FromRaw(12345678901LL + (i % 7) * 3333);
        total += v;
        Run("INSERT INTO M VALUES (" + std::to_string(i) + ", " + std::to_string(i % 2) + ", 1, " + Money(v.ToDouble()) + ")");
    }
    Run("COMMIT");
    const std::string exact = "3703706668.0002";
    ASSERT_EQ(total, Currency::FromRaw(37037066680002));
    for (const std::string column :
         {"SUM(V)", "COALESCE(SUM(IF (Kind < 5 THEN V ELSE 0)) ,0)", "SUM(COALESCE(IF(G *12 +1 >= 13 THEN V ELSE 0),0))"}) {
        EXPECT_EQ(Run("SELECT G, " + column + " AS S FROM M GROUP BY G"), (TRows{{"1", exact}})) << column;
        EXPECT_EQ(Run("SELECT " + column + " AS S FROM M"), (TRows{{exact}})) << column;
    }
}

TEST_F(ExecuteTest, TransactionStatementsRefuseWrongState) {
    try {
        Run("ROLLBACK");
        ADD_FAILURE() << "ROLLBACK without a transaction ran";
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_EQ(e.ErrorCode, VOVIDA_SQLEXEC);
        EXPECT_NE(e.Detail.find("No transaction in progress for "), std::string::npos) << e.Detail;
    }
    Run("START TRANSACTION");
    EXPECT_THROW(Run("START TRANSACTION"), EVOVIDAEngineError);
    Run("COMMIT");
}

TEST_F(ExecuteTest, PlanHasHeadAndFoot) {
    Run("CREATE TABLE T (ID INTEGER, PRIMARY KEY (ID))");
    std::string plan;
    Run("SELECT ID FROM T WHERE ID = 1", nullptr, &plan);
    const std::string rule(80, '=');
    EXPECT_EQ(plan.rfind(rule + "\r\nSQL statement (Executed with 4.26 Build 3)\r\n" + rule +
                             "\r\n\r\nSELECT ID FROM T WHERE ID = 1\r\n\r\n",
                         0),
              0u)
        << plan;
    EXPECT_NE(plan.find(">>>>> 0 rows affected in "), std::string::npos) << plan;
}

}  // namespace
