// The ledger reports' queries on the engine against the same queries on SQLite,
// in one process on one generated company: 1,000,000 posted history lines
// (OSTREL_REPORTS_BENCH_LINES for another count) over the fiscal years 2024 and
// 2025 on 3,000 account keys (1,000 accounts, each without and with two
// sub-accounts), the yearly actual rows summed from those lines (2025 opening
// with the 2024 closing balances) and a budget for 2025. The company is made
// once and kept in OSTREL_REPORTS_BENCH_DIR (default a folder under the
// system's temporary folder); a later run opens it again.
//
// Timed, each the fastest of three runs (OSTREL_REPORTS_BENCH_REPEATS more
// after the checked one, 2 by default) with every row read and the figures
// worked out as the reports do: the trial balance for period 6 and for periods
// 4 to 9 (actual and budget rows of the year joined to the chart), the general
// ledger summary for periods 4 to 9 (its GROUP BY over the history lines, the
// key join matching Null with Null: "=" on the engine, "IS" on SQLite), and the
// standard income statement and balance sheet figures (balances per account
// type). Correctness first: both engines' figures must agree with each other
// and with a trial balance summed from the generated lines, else exit 1.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_bench_database.h"
#include "bench/vovida_bench_database.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/lib/currency.h"
#include "storage/lib/field_types.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace {

using namespace ledgerbench;
using vovida::Currency;

constexpr int kAccountCount = 1000;
constexpr int kKeysPerAccount = 3;  // no sub-account, sub-account 1, sub-account 2
constexpr int kRepeats = 3;
const TStoreSettings kSettings{false, 8 * MiB, 8 * MiB};

// A result row: its values as money (Null as a flag) in column order.
struct TValue {
    bool Null = false;
    double Number = 0;
    std::string Text;
};
using TRow = std::vector<TValue>;
using TRows = std::vector<TRow>;

struct TLine {
    int Account, Sub;  // Sub 0: Null
    int Year, Period;
    Currency Amount;
};

int KeyIndex(int account, int sub) { return (account - 1) * kKeysPerAccount + sub; }
int TypeOf(int account) { return 1 + account % 5; }

std::vector<TLine> MakeLines(std::size_t count) {
    std::mt19937 random(20251213);
    std::vector<TLine> lines(count);
    for (TLine& l : lines) {
        l.Account = 1 + static_cast<int>(random() % kAccountCount);
        l.Sub = static_cast<int>(random() % kKeysPerAccount);
        l.Year = 2024 + static_cast<int>(random() % 2);
        l.Period = 1 + static_cast<int>(random() % 12);
        l.Amount = Currency::FromRaw((static_cast<std::int64_t>(random() % 2000000) - 1000000) * 100);
    }
    return lines;
}

// The yearly rows summed from the lines: [year - 2024][key] = opening, 12 amounts.
using TYearly = std::array<std::vector<std::array<Currency, 13>>, 2>;
TYearly SumLines(const std::vector<TLine>& lines) {
    TYearly yearly;
    for (auto& y : yearly) y.assign(kAccountCount * kKeysPerAccount, {});
    for (const TLine& l : lines) yearly[l.Year - 2024][KeyIndex(l.Account, l.Sub)][l.Period] += l.Amount;
    for (std::size_t k = 0; k < yearly[0].size(); ++k) {
        Currency closing;
        for (Currency a : yearly[0][k]) closing += a;
        yearly[1][k][0] = closing;
    }
    return yearly;
}

Currency Money(double x) {
    Currency c;
    Currency::FromDouble(x, c);
    return c;
}

// ---------------------------------------------------------------------------
// The statements of both sides

std::string TrialBalanceHalf(const char* alias, const char* table, bool lite) {
    const std::string a(alias);
    const std::string joins = std::string(" LEFT OUTER JOIN GLAccnt g ON ") + a +
                              ".GLAccountID = g.GLAccountID LEFT OUTER JOIN GLAcSub1 s1 ON " + a +
                              ".SubAccount1ID = s1.SubAccountID";
    (void)lite;
    return "SELECT " + a + ".GLAccountID, " + a + ".SubAccount1ID, " + a + ".ActualBudget, " + a + ".OpeningBal, " + a +
           ".Amount1, " + a + ".Amount2, " + a + ".Amount3, " + a + ".Amount4, " + a + ".Amount5, " + a + ".Amount6, " +
           a + ".Amount7, " + a + ".Amount8, " + a + ".Amount9, " + a + ".Amount10, " + a + ".Amount11, " + a +
           ".Amount12, g.GLAccount, g.AccountName, g.AccountType, s1.SubAccount AS SubAccount1 FROM " + table + " " +
           a + joins + " WHERE " + a + ".GLYear=2025";
}

std::string TrialBalanceQuery(bool lite) {
    return TrialBalanceHalf("a", "GLActual", lite) + " UNION " + TrialBalanceHalf("b", "GLBudget", lite) +
           (lite ? " ORDER BY GLAccount, SubAccount1" : " ORDER BY g.GLAccount, s1.SubAccount");
}

std::string SummaryQuery(bool lite, int p, int t) {
    const char* eq = lite ? " IS " : " = ";
    auto credit = lite ? std::string("CASE WHEN h.Amount < 0 THEN -h.Amount ELSE 0 END")
                       : std::string("IF (h.Amount <0 THEN -h.Amount ELSE 0)");
    auto debit = lite ? std::string("CASE WHEN h.Amount > 0 THEN h.Amount ELSE 0 END")
                      : std::string("IF (h.Amount >0 THEN h.Amount ELSE 0)");
    return "SELECT a.GLAccountID, a.SubAccount1ID, a.OpeningBal, a.Amount1, a.Amount2, a.Amount3, a.Amount4, a.Amount5, "
           "a.Amount6, a.Amount7, a.Amount8, a.Amount9, a.Amount10, a.Amount11, a.Amount12, "
           "COALESCE(SUM(" + credit + "),0) AS Credits, COALESCE(SUM(" + debit + "),0) AS Debits, g.GLAccount "
           "FROM GLActual a LEFT OUTER JOIN GLAccnt g ON a.GLAccountID = g.GLAccountID "
           "LEFT OUTER JOIN GLHist h ON a.GLAccountID = h.GLAccountID AND a.SubAccount1ID" + eq +
           "h.SubAccount1ID AND a.SubAccount2ID" + eq + "h.SubAccount2ID AND a.SubAccount3ID" + eq +
           "h.SubAccount3ID AND (h.GLYear *100 + h.GLPeriod BETWEEN " + std::to_string(202500 + p) + " AND " +
           std::to_string(202500 + t) + ") WHERE a.GLYear=2025 GROUP BY a.GLAccountID, a.SubAccount1ID, a.OpeningBal, "
           "a.Amount1, a.Amount2, a.Amount3, a.Amount4, a.Amount5, a.Amount6, a.Amount7, a.Amount8, a.Amount9, "
           "a.Amount10, a.Amount11, a.Amount12, g.GLAccount";
}

// Balances at the end of period t per account type: the balance sheet and the
// income statement's year to date.
std::string StatementQuery(int t) {
    std::string sum = "a.OpeningBal";
    for (int k = 1; k <= t; ++k) sum += " + a.Amount" + std::to_string(k);
    return "SELECT g.AccountType, SUM(" + sum + ") AS Balance FROM GLActual a INNER JOIN GLAccnt g ON "
           "a.GLAccountID = g.GLAccountID WHERE a.GLYear=2025 GROUP BY g.AccountType";
}

// ---------------------------------------------------------------------------

class TEngineSide {
  public:
    void Open(const std::string& folder) { Database.Open(folder, kSettings); }
    void Create(const std::string& folder, const std::vector<TLine>& lines, const TYearly& yearly) {
        Open(folder);
        Run("CREATE TABLE GLAccnt (GLAccountID INTEGER, GLAccount CHAR(10), AccountName CHAR(50), AccountType "
            "INTEGER, PRIMARY KEY (GLAccountID))");
        Run("CREATE TABLE GLAcSub1 (SubAccountID INTEGER, SubAccount CHAR(5), SubAccountName CHAR(30), PRIMARY KEY "
            "(SubAccountID))");
        Run("CREATE TABLE GLHist (ID INTEGER, GLAccountID INTEGER, SubAccount1ID INTEGER, SubAccount2ID INTEGER, "
            "SubAccount3ID INTEGER, GLYear INTEGER, GLPeriod INTEGER, Amount MONEY, PRIMARY KEY (ID))");
        std::string yearRow = "GLAccountID INTEGER, SubAccount1ID INTEGER, SubAccount2ID INTEGER, SubAccount3ID "
                              "INTEGER, GLYear INTEGER, ActualBudget CHAR(1), OpeningBal MONEY";
        for (int k = 1; k <= 12; ++k) yearRow += ", Amount" + std::to_string(k) + " MONEY";
        Run("CREATE TABLE GLActual (" + yearRow + ")");
        Run("CREATE TABLE GLBudget (" + yearRow + ")");
        for (int a = 1; a <= kAccountCount; ++a) {
            Run("INSERT INTO GLAccnt VALUES (" + std::to_string(a) + ", '" + std::to_string(10000 + a) + "', 'Account " +
                std::to_string(a) + "', " + std::to_string(TypeOf(a)) + ")");
        }
        Run("INSERT INTO GLAcSub1 VALUES (1, 'N', 'North')");
        Run("INSERT INTO GLAcSub1 VALUES (2, 'S', 'South')");
        {
            auto cursor = Database.NewCursor("GLHist");
            cursor->Exclusive = true;
            cursor->OpenCursor();
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            std::int32_t id = 0;
            for (const TLine& l : lines) {
                ++id;
                const double amount = l.Amount.ToDouble();
                cursor->ClearRecordBuffer(record.data());
                cursor->WriteFieldValue(1, record.data(), false, false, &id);
                cursor->WriteFieldValue(2, record.data(), false, false, &l.Account);
                cursor->WriteFieldValue(3, record.data(), l.Sub == 0, false, &l.Sub);
                cursor->WriteFieldValue(4, record.data(), true, false, &l.Sub);
                cursor->WriteFieldValue(5, record.data(), true, false, &l.Sub);
                cursor->WriteFieldValue(6, record.data(), false, false, &l.Year);
                cursor->WriteFieldValue(7, record.data(), false, false, &l.Period);
                cursor->WriteFieldValue(8, record.data(), false, false, &amount);
                cursor->AppendRecord(record.data(), false, false, false, false, true);
            }
            cursor->CloseCursor(false);
        }
        for (const char* table : {"GLActual", "GLBudget"}) {
            auto cursor = Database.NewCursor(table);
            cursor->Exclusive = true;
            cursor->OpenCursor();
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
            const bool budget = table[2] == 'B';
            for (int year : {2024, 2025}) {
                if (budget && year == 2024) continue;
                for (int k = 0; k < kAccountCount * kKeysPerAccount; ++k) {
                    const std::int32_t account = k / kKeysPerAccount + 1, sub = k % kKeysPerAccount;
                    cursor->ClearRecordBuffer(record.data());
                    cursor->WriteFieldValue(1, record.data(), false, false, &account);
                    cursor->WriteFieldValue(2, record.data(), sub == 0, false, &sub);
                    cursor->WriteFieldValue(3, record.data(), true, false, &sub);
                    cursor->WriteFieldValue(4, record.data(), true, false, &sub);
                    cursor->WriteFieldValue(5, record.data(), false, false, &year);
                    cursor->WriteFieldValue(6, record.data(), false, false, budget ? "B" : "A");
                    for (int f = 0; f <= 12; ++f) {
                        const double value = budget ? (f == 0 ? 0.0 : 100.0) : yearly[year - 2024][k][f].ToDouble();
                        cursor->WriteFieldValue(7 + f, record.data(), false, false, &value);
                    }
                    cursor->AppendRecord(record.data(), false, false, false, false, true);
                }
            }
            cursor->CloseCursor(false);
        }
        Run("CREATE INDEX GLAccountIDPeriod ON GLHist (GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, "
            "GLYear, GLPeriod)");
        Run("CREATE INDEX GLAccountIDYear ON GLActual (GLAccountID, GLYear)");
        Run("CREATE INDEX GLAccountIDYear ON GLBudget (GLAccountID, GLYear)");
        Run("CREATE INDEX Year ON GLActual (GLYear)");
    }
    void Run(const std::string& text, TRows* rows = nullptr) {
        vovida::TQueryStatement statement(Database.GetDatabase());
        statement.SetMaxRowCount(-1);
        statement.Prepare(text, 1, 1);
        vovida::TDataCursor* cursor = nullptr;
        std::string plan;
        const bool showPlan = std::getenv("OSTREL_REPORTS_BENCH_PLAN") != nullptr;
        statement.Execute(cursor, {}, nullptr, showPlan, plan);
        if (showPlan) std::fprintf(stderr, "%s\n", plan.c_str());
        if (!cursor) return;
        const auto columns = static_cast<std::int32_t>(statement.GetQuery().WrittenColumnCount());
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->GetRecordBufferSize()));
        std::uint8_t value[512];
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            TRow row(static_cast<std::size_t>(columns));
            for (std::int32_t k = 1; k <= columns; ++k) {
                const vovida::TCursorFieldDef& field = cursor->GetFieldDefByPosition(k);
                TValue& v = row[static_cast<std::size_t>(k - 1)];
                std::memset(value, 0, sizeof value);
                cursor->ReadFieldValueByDef(field, record.data(), v.Null, value);
                if (v.Null) continue;
                if (field.FieldType == vovida::kTypeString) {
                    v.Text = reinterpret_cast<const char*>(value);
                } else if (field.FieldType == vovida::kTypeFloat) {
                    std::memcpy(&v.Number, value, 8);
                } else if (field.FieldType == vovida::kTypeLargeInt) {
                    std::int64_t x;
                    std::memcpy(&x, value, 8);
                    v.Number = static_cast<double>(x);
                } else if (field.FieldType == vovida::kTypeSmallInt) {
                    std::int16_t x;
                    std::memcpy(&x, value, 2);
                    v.Number = x;
                } else {
                    std::int32_t x;
                    std::memcpy(&x, value, 4);
                    v.Number = x;
                }
            }
            if (rows) rows->push_back(std::move(row));
        }
    }
    void Close() { Database.Close(); }

  private:
    TVovidaBenchDatabase Database;
};

class TLiteSide {
  public:
    void Open(const std::string& path) { Db.Open(path, kSettings); }
    void Create(const std::string& path, const std::vector<TLine>& lines, const TYearly& yearly) {
        Open(path);
        Db.Execute("CREATE TABLE GLAccnt (GLAccountID INTEGER PRIMARY KEY, GLAccount TEXT, AccountName TEXT, "
                   "AccountType INTEGER)");
        Db.Execute("CREATE TABLE GLAcSub1 (SubAccountID INTEGER PRIMARY KEY, SubAccount TEXT, SubAccountName TEXT)");
        Db.Execute("CREATE TABLE GLHist (ID INTEGER PRIMARY KEY, GLAccountID INTEGER, SubAccount1ID INTEGER, "
                   "SubAccount2ID INTEGER, SubAccount3ID INTEGER, GLYear INTEGER, GLPeriod INTEGER, Amount REAL)");
        std::string yearRow = "GLAccountID INTEGER, SubAccount1ID INTEGER, SubAccount2ID INTEGER, SubAccount3ID "
                              "INTEGER, GLYear INTEGER, ActualBudget TEXT, OpeningBal REAL";
        for (int k = 1; k <= 12; ++k) yearRow += ", Amount" + std::to_string(k) + " REAL";
        Db.Execute("CREATE TABLE GLActual (" + yearRow + ")");
        Db.Execute("CREATE TABLE GLBudget (" + yearRow + ")");
        Db.Execute("BEGIN");
        {
            for (int a = 1; a <= kAccountCount; ++a) {
                Db.Execute("INSERT INTO GLAccnt VALUES (" + std::to_string(a) + ", '" + std::to_string(10000 + a) +
                           "', 'Account " + std::to_string(a) + "', " + std::to_string(TypeOf(a)) + ")");
            }
            Db.Execute("INSERT INTO GLAcSub1 VALUES (1, 'N', 'North')");
            Db.Execute("INSERT INTO GLAcSub1 VALUES (2, 'S', 'South')");
            TStatement insert(Db.Get(), "INSERT INTO GLHist VALUES (?, ?, ?, NULL, NULL, ?, ?, ?)");
            int id = 0;
            for (const TLine& l : lines) {
                sqlite3_bind_int(insert.Get(), 1, ++id);
                sqlite3_bind_int(insert.Get(), 2, l.Account);
                if (l.Sub) sqlite3_bind_int(insert.Get(), 3, l.Sub); else sqlite3_bind_null(insert.Get(), 3);
                sqlite3_bind_int(insert.Get(), 4, l.Year);
                sqlite3_bind_int(insert.Get(), 5, l.Period);
                sqlite3_bind_double(insert.Get(), 6, l.Amount.ToDouble());
                insert.Step();
                insert.Reset();
            }
            for (const char* table : {"GLActual", "GLBudget"}) {
                const bool budget = table[2] == 'B';
                TStatement row(Db.Get(), (std::string("INSERT INTO ") + table +
                                          " VALUES (?, ?, NULL, NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                             .c_str());
                for (int year : {2024, 2025}) {
                    if (budget && year == 2024) continue;
                    for (int k = 0; k < kAccountCount * kKeysPerAccount; ++k) {
                        const int sub = k % kKeysPerAccount;
                        sqlite3_bind_int(row.Get(), 1, k / kKeysPerAccount + 1);
                        if (sub) sqlite3_bind_int(row.Get(), 2, sub); else sqlite3_bind_null(row.Get(), 2);
                        sqlite3_bind_int(row.Get(), 3, year);
                        sqlite3_bind_text(row.Get(), 4, budget ? "B" : "A", -1, SQLITE_STATIC);
                        for (int f = 0; f <= 12; ++f) {
                            sqlite3_bind_double(row.Get(), 5 + f,
                                                budget ? (f == 0 ? 0.0 : 100.0) : yearly[year - 2024][k][f].ToDouble());
                        }
                        row.Step();
                        row.Reset();
                    }
                }
            }
        }
        Db.Execute("COMMIT");
        Db.Execute(
            "CREATE INDEX GLHistKey ON GLHist (GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLYear, GLPeriod)");
        Db.Execute("CREATE INDEX GLActualKey ON GLActual (GLAccountID, GLYear)");
        Db.Execute("CREATE INDEX GLBudgetKey ON GLBudget (GLAccountID, GLYear)");
        Db.Execute("CREATE INDEX GLActualYear ON GLActual (GLYear)");
        Db.Execute("ANALYZE");
    }
    void Run(const std::string& text, TRows* rows = nullptr) {
        TStatement statement(Db.Get(), text.c_str());
        const int columns = sqlite3_column_count(statement.Get());
        while (statement.Step()) {
            TRow row(static_cast<std::size_t>(columns));
            for (int k = 0; k < columns; ++k) {
                TValue& v = row[static_cast<std::size_t>(k)];
                switch (sqlite3_column_type(statement.Get(), k)) {
                    case SQLITE_NULL: v.Null = true; break;
                    case SQLITE_TEXT: v.Text = reinterpret_cast<const char*>(sqlite3_column_text(statement.Get(), k)); break;
                    default: v.Number = sqlite3_column_double(statement.Get(), k);
                }
            }
            if (rows) rows->push_back(std::move(row));
        }
    }
    void Close() { Db.Close(); }

  private:
    TSqliteBenchDatabase Db;
};

// ---------------------------------------------------------------------------
// The figures, as the reports work them out

struct TFigures {
    std::map<std::pair<int, int>, std::array<Currency, 4>> PerKey;  // key: account, sub (0: Null)
    std::array<Currency, 4> Totals{};
    bool operator==(const TFigures&) const = default;
};

std::pair<int, int> KeyOf(const TRow& row) {
    return {static_cast<int>(row[0].Number), row[1].Null ? 0 : static_cast<int>(row[1].Number)};
}

// Trial balance: actual change and balance, budget change and balance.
TFigures TrialBalance(const TRows& rows, int p, int t) {
    TFigures f;
    for (const TRow& row : rows) {
        Currency change, balance = Money(row[3].Number);
        const int end = t >= 1 ? t : p;
        for (int k = 1; k <= end; ++k) {
            const Currency a = Money(row[3 + k].Number);
            balance += a;
            if (k >= p) change += a;
        }
        const int at = row[2].Text == "A" ? 0 : 2;
        auto& key = f.PerKey[KeyOf(row)];
        key[at] += change;
        key[at + 1] += balance;
        f.Totals[at] += change;
        f.Totals[at + 1] += balance;
    }
    return f;
}

// Summary: opening at p, debits, credits, closing.
TFigures Summary(const TRows& rows, int p) {
    TFigures f;
    for (const TRow& row : rows) {
        Currency opening = Money(row[2].Number);
        for (int k = 1; k < p; ++k) opening += Money(row[2 + k].Number);
        const Currency credits = Money(row[15].Number), debits = Money(row[16].Number);
        const std::array<Currency, 4> line = {opening, debits, credits, opening - credits + debits};
        f.PerKey[KeyOf(row)] = line;
        for (int i = 0; i < 4; ++i) f.Totals[i] += line[i];
    }
    return f;
}

// Statement figures: balance per account type (in the first slot).
TFigures Statement(const TRows& rows) {
    TFigures f;
    for (const TRow& row : rows) f.PerKey[{static_cast<int>(row[0].Number), 0}][0] = Money(row[1].Number);
    return f;
}

// The same figures from the generated lines.
TFigures ExpectedTrialBalance(const TYearly& yearly, int p, int t) {
    TFigures f;
    for (int k = 0; k < kAccountCount * kKeysPerAccount; ++k) {
        const auto& y = yearly[1][k];
        Currency change, balance = y[0];
        const int end = t >= 1 ? t : p;
        for (int n = 1; n <= end; ++n) {
            balance += y[n];
            if (n >= p) change += y[n];
        }
        const Currency budgetChange = Money(100.0 * (end - p + 1)), budgetBalance = Money(100.0 * end);
        f.PerKey[{k / kKeysPerAccount + 1, k % kKeysPerAccount}] = {change, balance, budgetChange, budgetBalance};
        f.Totals[0] += change;
        f.Totals[1] += balance;
        f.Totals[2] += budgetChange;
        f.Totals[3] += budgetBalance;
    }
    return f;
}

TFigures ExpectedSummary(const std::vector<TLine>& lines, const TYearly& yearly, int p, int t) {
    TFigures f;
    for (int k = 0; k < kAccountCount * kKeysPerAccount; ++k) {
        Currency opening = yearly[1][k][0];
        for (int n = 1; n < p; ++n) opening += yearly[1][k][n];
        f.PerKey[{k / kKeysPerAccount + 1, k % kKeysPerAccount}] = {opening, {}, {}, opening};
    }
    for (const TLine& l : lines) {
        if (l.Year != 2025 || l.Period < p || l.Period > t) continue;
        auto& line = f.PerKey[{l.Account, l.Sub}];
        if (l.Amount > Currency{}) line[1] += l.Amount; else line[2] -= l.Amount;
        line[3] += l.Amount;
    }
    for (const auto& [key, line] : f.PerKey) {
        for (int i = 0; i < 4; ++i) f.Totals[i] += line[i];
    }
    return f;
}

// Runs beyond the checked one (OSTREL_REPORTS_BENCH_REPEATS, default 2).
int Repeats() {
    const char* env = std::getenv("OSTREL_REPORTS_BENCH_REPEATS");
    return env ? std::max(0, std::atoi(env)) : kRepeats - 1;
}

template <typename TSide>
double Fastest(TSide& side, const std::string& text, const std::function<void(const TRows&)>& figures) {
    double best = 1e300;
    for (int r = 0; r < Repeats(); ++r) {
        best = std::min(best, Time([&] {
                            TRows rows;
                            side.Run(text, &rows);
                            figures(rows);
                        }));
    }
    return best;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const char* env = std::getenv("OSTREL_REPORTS_BENCH_LINES");
        const std::size_t count = env ? static_cast<std::size_t>(std::max(1000L, std::atol(env))) : 1000000;
        const char* dirEnv = std::getenv("OSTREL_REPORTS_BENCH_DIR");
        const std::filesystem::path folder =
            dirEnv ? std::filesystem::path(dirEnv)
                   : std::filesystem::temp_directory_path() / ("ostrel_reports_bench_" + std::to_string(count));
        const std::vector<TLine> lines = MakeLines(count);
        const TYearly yearly = SumLines(lines);
        TEngineSide engine;
        TLiteSide lite;
        const std::filesystem::path ready = folder / "ready";
        double engineLoad = 0, liteLoad = 0;
        if (std::filesystem::exists(ready)) {
            engine.Open((folder / "vovida").string());
            lite.Open((folder / "company.db").string());
        } else {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder / "vovida");
            engineLoad = Time([&] { engine.Create((folder / "vovida").string(), lines, yearly); });
            liteLoad = Time([&] { lite.Create((folder / "company.db").string(), lines, yearly); });
            std::FILE* marker = std::fopen(ready.string().c_str(), "w");
            if (marker) std::fclose(marker);
        }
        std::printf("Ledger reports: VOVIDA against SQLite, %s posted lines, %s account keys, fiscal years 2024 and 2025\n",
                    Thousands(count).c_str(), Thousands(kAccountCount * kKeysPerAccount).c_str());
        std::printf("%s\n", SettingsLine(kSettings).c_str());
        if (engineLoad > 0) std::printf("made (kept in %s): VOVIDA %.3f s, SQLite %.3f s\n", folder.string().c_str(), engineLoad, liteLoad);
        else std::printf("company opened from %s\n", folder.string().c_str());
        std::printf("\n");

        struct TReport {
            const char* Title;
            std::string Engine, Lite;
            std::function<TFigures(const TRows&)> Figures;
            TFigures Expected;
            bool Checked;  // against the generated lines
        };
        std::vector<TReport> reports = {
            {"trial balance, period 6", TrialBalanceQuery(false), TrialBalanceQuery(true),
             [](const TRows& r) { return TrialBalance(r, 6, 0); }, ExpectedTrialBalance(yearly, 6, 0), true},
            {"trial balance, periods 4 to 9", TrialBalanceQuery(false), TrialBalanceQuery(true),
             [](const TRows& r) { return TrialBalance(r, 4, 9); }, ExpectedTrialBalance(yearly, 4, 9), true},
            {"general ledger summary, periods 4 to 9", SummaryQuery(false, 4, 9), SummaryQuery(true, 4, 9),
             [](const TRows& r) { return Summary(r, 4); }, ExpectedSummary(lines, yearly, 4, 9), true},
            {"standard statements, balances at period 9", StatementQuery(9), StatementQuery(9),
             [](const TRows& r) { return Statement(r); }, {}, false},
        };
        // The statement figures against the trial balance's by type.
        {
            const TFigures tb = ExpectedTrialBalance(yearly, 9, 0);
            for (const auto& [key, line] : tb.PerKey) reports[3].Expected.PerKey[{TypeOf(key.first), 0}][0] += line[1];
            reports[3].Checked = true;
        }
        // The first run of each side is the checked one and counts as a timed run.
        std::vector<std::pair<double, double>> first;
        for (const TReport& r : reports) {
            TRows mine, theirs;
            TFigures a, b;
            const double mineTime = Time([&] {
                engine.Run(r.Engine, &mine);
                a = r.Figures(mine);
            });
            const double theirTime = Time([&] {
                lite.Run(r.Lite, &theirs);
                b = r.Figures(theirs);
            });
            if (!(a == b) || (r.Checked && !(a == r.Expected))) {
                std::printf("DIFFERENT FIGURES: %s (VOVIDA %zu rows, SQLite %zu rows; engines agree: %s)\n", r.Title,
                            mine.size(), theirs.size(), a == b ? "yes" : "no");
                return 1;
            }
            first.emplace_back(mineTime, theirTime);
        }
        std::printf("figures agree with each other and with the generated lines\n");
        std::printf("%-46s %10s %10s %8s\n", "report (fastest of runs, rows and figures)", "VOVIDA s", "SQLite s", "ratio");
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const TReport& r = reports[i];
            const double mine = std::min(first[i].first, Fastest(engine, r.Engine, [&](const TRows& rows) { r.Figures(rows); }));
            const double theirs = std::min(first[i].second, Fastest(lite, r.Lite, [&](const TRows& rows) { r.Figures(rows); }));
            std::printf("%-46s %10.4f %10.4f %8.2f\n", r.Title, mine, theirs, theirs > 0 ? mine / theirs : 0.0);
        }
        engine.Close();
        lite.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
