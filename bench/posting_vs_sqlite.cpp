// Posting journal vouchers: the program's own posting (PostJournalVouchers: the
// JV and GLActual table locks, the unposted vouchers read once, one transaction
// over JV, GLActual and GLHist committed with a forced flush) against the same
// posting written for SQLite: the same four tables with the same columns and
// indexes, one transaction, each voucher marked posted, a history row per line
// (and a reversal row in the next period for an auto-reversing voucher), and
// each period amount added to the GLActual row found by its five-field key
// (sub-accounts matched with IS, since SQLite's unique indexes keep Nulls
// apart) or inserted, committed under synchronous = FULL.
//
// The vouchers are generated (OSTREL_BENCH_VOUCHERS, default 10,000): 2 to 6
// lines each, on 40 accounts with sub-accounts on some lines, four-decimal
// amounts, every tenth voucher auto-reversing, over two fiscal years. Both
// sides must end with the same history and amount rows, else the program
// prints what differs and exits 1; then it prints both times and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/program_vouchers.h"
#include "bench/side_by_side.h"
#include "bench/sqlite_bench_database.h"
#include "companydb/company_database.h"
#include "companydb/company_schema.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "platform/field.h"
#include "platform/string_list.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/currency.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ledgerbench;
using namespace ostrel;
using vovida::Currency;

using TLine = TProgramLine;
using TVoucher = TProgramVoucher;

// The generator has a fixed seed, so a given count gives the same vouchers on each run. The order
// of the random draws is part of that: adding, removing or moving a call to below changes the
// vouchers that follow.
std::vector<TVoucher> MakeVouchers(int count) {
    std::mt19937 random(39);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<TVoucher> vouchers;
    for (int i = 1; i <= count; ++i) {
        // The items of a braced list are evaluated left to right, so year, period and day are
        // drawn in that order. Years are 2024 or 2025, periods 1 to 12, days 45300 to 45999.
        TVoucher v{i, 1000 + i, 2024 + below(2), 1 + below(12), 45300 + below(700), i % 10 == 0,
                   "Voucher " + std::to_string(i), {}};
        const int lines = 2 + below(5);
        std::int64_t sum = 0;
        for (int n = 0; n < lines; ++n) {
            // Odd-numbered lines get a description and even ones an empty string, so both forms of
            // the history text occur. A sub-account of 0 stands for none.
            TLine line{1 + below(40), {0, 0, 0}, 0, n % 2 ? "line " + std::to_string(n) : std::string()};
            // A third of the lines on level-1 sub-accounts, some deeper.
            if (below(3) == 0) line.Sub[0] = 1 + below(4);
            // Level 2 is drawn when level 1 is set, but level 3 below is drawn on its own. Keys
            // such as account 12 with 0, 0, 2 therefore occur, and both sides must match keys with
            // gaps in them.
            if (line.Sub[0] && below(2) == 0) line.Sub[1] = 1 + below(3);
            if (below(8) == 0) line.Sub[2] = 1 + below(2);
            // The last line takes the negated sum of the others, so each voucher balances to zero.
            // With three lines, 25000 and -10000 give a sum of 15000, and the last line becomes
            // -15000. The random amounts run from -1000.0000 to 999.9999.
            line.Amount = n + 1 < lines ? static_cast<std::int64_t>(random() % 20000000) - 10000000 : -sum;
            sum += line.Amount;
            v.Lines.push_back(line);
        }
        vouchers.push_back(std::move(v));
    }
    return vouchers;
}

// Period 12 rolls over into period 1 of the following year. An auto-reversing voucher of 2025
// period 12 thus reverses into 2026 period 1, so amount rows can exist for a year no voucher is
// dated in.
std::pair<int, int> NextPeriod(int year, int period) {
    return period >= 12 ? std::pair{year + 1, 1} : std::pair{year, period + 1};
}

// What both sides must hold afterwards, in ten-thousandths, sorted.
using THistRow = std::tuple<int, int, int, int, int, int, int, std::string, int, std::int64_t, std::string>;
using TActualRow = std::tuple<int, int, int, int, int, std::vector<std::optional<std::int64_t>>>;
// Holds one side's rows in a form that both readers must fill alike: a missing sub-account is 0,
// while a Null period amount stays an empty optional. The tuple order is the sort order in Agree,
// which also picks out fields by position for its messages.
struct TResult {
    std::vector<THistRow> History;
    std::vector<TActualRow> Actual;
};

// ---------------------------------------------------------------------------
// The program's side: a company database made by CreateAllTables, posted by
// PostJournalVouchers on the main window's session and database.

int Key(TField* field) { return field->IsNull() ? 0 : field->AsInteger(); }
// Goes from the field's double back to Currency's integer, so that the two sides are compared as
// whole ten-thousandths and not as floating-point values.
std::int64_t Money(TField* field) {
    Currency value;
    Currency::FromDouble(field->AsFloat(), value);
    return value.Value;
}

// Reads the posted tables back through ordinary queries. No order is asked for, because Agree
// sorts the rows before comparing them.
TResult ReadProgramResult() {
    TResult result;
    std::unique_ptr<TVOVIDAQuery> hist(NewCompanyQuery(nullptr, "qryHist", {"SELECT * FROM GLHist"}));
    hist->Open();
    for (; !hist->Eof(); hist->Next()) {
        TVOVIDAQuery& q = *hist;
        // Key turns a Null into 0, as IFNULL does in ReadSqliteResult. The values must keep the
        // order of THistRow; swapping two of the int fields would still compile.
        result.History.emplace_back(Key(q.FieldByName("JVID")), Key(q.FieldByName("GLAccountID")),
                                    Key(q.FieldByName("SubAccount1ID")), Key(q.FieldByName("SubAccount2ID")),
                                    Key(q.FieldByName("SubAccount3ID")), Key(q.FieldByName("GLYear")),
                                    Key(q.FieldByName("GLPeriod")), q.FieldByName("TransType")->AsString(),
                                    Key(q.FieldByName("JVNumber")), Money(q.FieldByName("Amount")),
                                    q.FieldByName("TransDescription")->AsString());
    }
    std::unique_ptr<TVOVIDAQuery> actual(NewCompanyQuery(nullptr, "qryActual", {"SELECT * FROM GLActual"}));
    actual->Open();
    for (; !actual->Eof(); actual->Next()) {
        TVOVIDAQuery& q = *actual;
        std::vector<std::optional<std::int64_t>> amounts;
        // Thirteen values per row: the opening balance first, then Amount1 to Amount12.
        // ReadSqliteResult builds its column list in the same order.
        for (int p = 0; p <= 12; ++p) {
            TField* f = q.FieldByName(p == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(p));
            // Null and zero are kept apart, so a period that was never posted to differs from one
            // whose amounts cancel out.
            amounts.push_back(f->IsNull() ? std::nullopt : std::optional(Money(f)));
        }
        result.Actual.emplace_back(Key(q.FieldByName("GLAccountID")), Key(q.FieldByName("SubAccount1ID")),
                                   Key(q.FieldByName("SubAccount2ID")), Key(q.FieldByName("SubAccount3ID")),
                                   Key(q.FieldByName("GLYear")), amounts);
    }
    return result;
}

// ---------------------------------------------------------------------------
// The SQLite side: the four tables with the company schema's columns and
// indexes (money as INTEGER ten-thousandths, dates as day numbers).

std::string SqliteType(TFieldType type) {
    switch (type) {
        case ftString: return "TEXT";
        case ftFloat: return "REAL";
        // Integers, flags, day numbers and money are all bound as integers. Whole ten-thousandths
        // make SQLite's sums exact, with no rounding to explain a difference.
        default: return "INTEGER";
    }
}

// Builds the statements from the company schema itself, so a column or index added there appears
// here too. The inserts in this file name their columns and do not follow such a change by
// themselves.
void CreateSqliteTables(TSqliteBenchDatabase& db) {
    for (const char* name : {"JV", "JVDet", "GLHist", "GLActual"}) {
        // The result is dereferenced unchecked, so each of the four names must exist in the
        // schema.
        const TCompanyTable& table = *FindCompanyTable(name);
        std::string columns;
        for (const TCompanyField& field : table.Fields) {
            if (!columns.empty()) columns += ", ";
            // INTEGER PRIMARY KEY makes the column an alias of SQLite's rowid. An insert that
            // leaves it out, as the history insert does with GLHistID, gets its number from
            // SQLite.
            columns += std::string(field.Name) + " " +
                       (field.Type == ftAutoInc ? std::string("INTEGER PRIMARY KEY") : SqliteType(field.Type));
        }
        db.Execute("CREATE TABLE " + std::string(name) + " (" + columns + ")");
        int n = 0;
        for (const TCompanyIndex& index : table.Indexes) {
            std::string fields = index.Fields;
            // The schema separates an index's fields with semicolons, where SQL wants commas.
            std::replace(fields.begin(), fields.end(), ';', ',');
            if (fields == "GLHistID") continue;  // the rowid
            // The primary key of GLActual can't be unique here: Nulls differ.
            const bool unique = index.Options.Contains(ixUnique) && std::string(name) != "GLActual";
            // Index names share one namespace across an SQLite database, hence the table name and
            // a running number, as in GLActual_1. The number counts created indexes; a skipped one
            // uses none up.
            db.Execute(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + name + "_" +
                       std::to_string(++n) + " ON " + name + " (" + fields + ")");
        }
    }
}

// Loads the same vouchers that MakeProgramCompany gives the program, all unposted. This runs
// before the clock starts, and the single transaction spares a flush for each row.
void WriteSqliteVouchers(TSqliteBenchDatabase& db, const std::vector<TVoucher>& vouchers) {
    TStatement jv(db.Get(),
                  "INSERT INTO JV (JVID, JVNumber, GLYear, GLPeriod, TransDate, Source, TransType, TransDescription, "
                  "Posted, AutoReverse) VALUES (?, ?, ?, ?, ?, 'GL', 'JV', ?, 0, ?)");
    TStatement line(db.Get(),
                    "INSERT INTO JVDet (JVID, Seq, GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLAmount, "
                    "LineDescription) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    db.Execute("BEGIN");
    for (const TVoucher& v : vouchers) {
        sqlite3_stmt* s = jv.Get();
        for (int i : {1, 2, 3, 4, 5}) {
            sqlite3_bind_int(s, i, i == 1 ? v.JVID : i == 2 ? v.JVNumber : i == 3 ? v.Year : i == 4 ? v.Period : v.Day);
        }
        // SQLITE_TRANSIENT has SQLite take its own copy of the text, so the binding does not
        // depend on how long the string lives.
        sqlite3_bind_text(s, 6, v.Description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 7, v.AutoReverse);
        jv.Step();
        jv.Reset();
        int seq = 0;
        for (const TLine& l : v.Lines) {
            s = line.Get();
            sqlite3_bind_int(s, 1, v.JVID);
            // Sequence numbers start again at 1 for each voucher. PostSqlite reads the lines back
            // in this order.
            sqlite3_bind_int(s, 2, ++seq);
            sqlite3_bind_int(s, 3, l.Account);
            for (int i = 0; i < 3; ++i) {
                if (l.Sub[i]) sqlite3_bind_int(s, 4 + i, l.Sub[i]);
            }
            sqlite3_bind_int64(s, 7, l.Amount);
            if (!l.Description.empty()) sqlite3_bind_text(s, 8, l.Description.c_str(), -1, SQLITE_TRANSIENT);
            line.Step();
            line.Reset();
        }
    }
    db.Execute("COMMIT");
}

// Binds the account and three sub-accounts to four consecutive parameters, a sub-account of 0 as
// Null. With first = 1, the key {12, 0, 0, 2} binds 12, Null, Null, 2. Null is bound explicitly,
// so no value from an earlier row can remain in a reused statement.
void BindKey(sqlite3_stmt* s, int first, const int (&key)[4]) {
    for (int i = 0; i < 4; ++i) {
        if (i == 0 || key[i]) sqlite3_bind_int(s, first + i, key[i]);
        else sqlite3_bind_null(s, first + i);
    }
}

// The posting, as an application on SQLite writes it.
void PostSqlite(TSqliteBenchDatabase& db) {
    // A copy of one JV row. The heads are collected before anything is written, so they must not
    // point into SQLite's row memory.
    struct THead {
        int JVID, JVNumber, Year, Period, Day;
        bool AutoReverse;
        std::string Description;
    };
    TStatement unposted(db.Get(),
                        "SELECT JVID, JVNumber, GLYear, GLPeriod, TransDate, AutoReverse, TransDescription FROM JV "
                        "WHERE Posted = 0");
    TStatement markPosted(db.Get(), "UPDATE JV SET Posted = 1 WHERE JVID = ?");
    TStatement lines(db.Get(),
                     "SELECT GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLAmount, LineDescription "
                     "FROM JVDet WHERE JVID = ? ORDER BY Seq");
    TStatement history(db.Get(),
                       "INSERT INTO GLHist (GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLYear, "
                       "GLPeriod, Source, TransType, JVNumber, TransDate, Amount, TransDescription, VendorID, "
                       "APInvoiceID, ChequeID, CustomerID, ARInvoiceID, PaymentID, AdjustmentID, JVID, Reconciled, "
                       "Reconciling) VALUES (?, ?, ?, ?, ?, ?, 'GL', ?, ?, ?, ?, ?, 0, 0, 0, 0, 0, 0, 0, ?, 0, 0)");
    // With = in place of IS, a key with a Null sub-account would match nothing, and each amount
    // for it would insert another row instead of adding to the existing one.
    TStatement find(db.Get(),
                    "SELECT rowid FROM GLActual WHERE GLAccountID = ? AND SubAccount1ID IS ? AND SubAccount2ID IS ? "
                    "AND SubAccount3ID IS ? AND GLYear = ?");
    // A column name can't be a statement parameter, so each period has its own pair of prepared
    // statements. Period p is found at index p - 1.
    std::vector<std::unique_ptr<TStatement>> add, insert;
    for (int p = 1; p <= 12; ++p) {
        const std::string field = "Amount" + std::to_string(p);
        // In SQL, Null plus a number is Null. Without IFNULL, the first amount for a period still
        // empty in an existing row would be lost.
        add.push_back(std::make_unique<TStatement>(
            db.Get(), ("UPDATE GLActual SET " + field + " = IFNULL(" + field + ", 0) + ? WHERE rowid = ?").c_str()));
        // The other period columns are not named and stay Null, which the comparison with the
        // program's rows takes into account.
        insert.push_back(std::make_unique<TStatement>(
            db.Get(), ("INSERT INTO GLActual (GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLYear, "
                       "ActualBudget, " + field + ") VALUES (?, ?, ?, ?, ?, 'A', ?)").c_str()));
    }
    // Adds one amount to the row for the key and year, or creates that row. The period must be 1
    // to 12, since it picks the statement without a check.
    auto addAmount = [&](const int (&key)[4], int year, int period, std::int64_t amount) {
        BindKey(find.Get(), 1, key);
        sqlite3_bind_int(find.Get(), 5, year);
        if (find.Step()) {
            // The rowid is copied out first, because the column's value is gone once the statement
            // is reset. The reset also ends the read of GLActual before the row is changed.
            const sqlite3_int64 row = sqlite3_column_int64(find.Get(), 0);
            find.Reset();
            TStatement& s = *add[period - 1];
            sqlite3_bind_int64(s.Get(), 1, amount);
            sqlite3_bind_int64(s.Get(), 2, row);
            s.Step();
            s.Reset();
        } else {
            find.Reset();
            TStatement& s = *insert[period - 1];
            BindKey(s.Get(), 1, key);
            sqlite3_bind_int(s.Get(), 5, year);
            sqlite3_bind_int64(s.Get(), 6, amount);
            s.Step();
            s.Reset();
        }
    };
    struct TRead {
        int Key[4];
        std::int64_t Amount;
        std::string Description;
    };
    db.Execute("BEGIN");
    std::vector<THead> heads;
    // All heads are read before the first voucher is marked, because the update changes Posted,
    // the very column this query selects on.
    while (unposted.Step()) {
        sqlite3_stmt* s = unposted.Get();
        // The pointer is valid until the next step or reset, and is null for a Null column. The
        // text is therefore copied into a string, with Null becoming empty.
        const unsigned char* text = sqlite3_column_text(s, 6);
        heads.push_back({sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2),
                         sqlite3_column_int(s, 3), sqlite3_column_int(s, 4), sqlite3_column_int(s, 5) != 0,
                         text ? reinterpret_cast<const char*>(text) : ""});
    }
    unposted.Reset();
    for (const THead& jv : heads) {
        sqlite3_bind_int(markPosted.Get(), 1, jv.JVID);
        markPosted.Step();
        markPosted.Reset();
        std::vector<TRead> read;
        sqlite3_bind_int(lines.Get(), 1, jv.JVID);
        while (lines.Step()) {
            sqlite3_stmt* s = lines.Get();
            // sqlite3_column_int returns 0 for Null, so a missing sub-account comes back as 0,
            // which BindKey turns into Null again.
            TRead line{{sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2),
                        sqlite3_column_int(s, 3)},
                       sqlite3_column_int64(s, 4), ""};
            if (const unsigned char* text = sqlite3_column_text(s, 5)) line.Description = reinterpret_cast<const char*>(text);
            read.push_back(std::move(line));
        }
        lines.Reset();
        const auto [nextYear, nextPeriod] = NextPeriod(jv.Year, jv.Period);
        for (const TRead& line : read) {
            std::string description = jv.Description;
            if (!line.Description.empty()) description += " " + line.Description;
            if (description.size() > 60) description.resize(60);
            // The first pass writes the line itself; the second, for auto-reversing vouchers,
            // writes its negation in the next period with type JVR.
            for (const bool reversal : {false, true}) {
                if (reversal && !jv.AutoReverse) break;
                sqlite3_stmt* s = history.Get();
                BindKey(s, 1, line.Key);
                sqlite3_bind_int(s, 5, reversal ? nextYear : jv.Year);
                sqlite3_bind_int(s, 6, reversal ? nextPeriod : jv.Period);
                // SQLITE_STATIC avoids a copy, and is allowed here because both string literals
                // live as long as the program.
                sqlite3_bind_text(s, 7, reversal ? "JVR" : "JV", -1, SQLITE_STATIC);
                sqlite3_bind_int(s, 8, jv.JVNumber);
                sqlite3_bind_int(s, 9, jv.Day);
                sqlite3_bind_int64(s, 10, reversal ? -line.Amount : line.Amount);
                sqlite3_bind_text(s, 11, description.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(s, 12, jv.JVID);
                history.Step();
                history.Reset();
            }
        }
        // An auto-reversing line of 50000 in 2025 period 12 adds 50000 to Amount12 of 2025 and
        // -50000 to Amount1 of 2026. The two years are separate GLActual rows, so this takes two
        // lookups.
        for (const TRead& line : read) {
            addAmount(line.Key, jv.Year, jv.Period, line.Amount);
            if (jv.AutoReverse) addAmount(line.Key, nextYear, nextPeriod, -line.Amount);
        }
    }
    db.Execute("COMMIT");
}

TResult ReadSqliteResult(TSqliteBenchDatabase& db) {
    TResult result;
    TStatement hist(db.Get(),
                    "SELECT JVID, GLAccountID, IFNULL(SubAccount1ID, 0), IFNULL(SubAccount2ID, 0), "
                    "IFNULL(SubAccount3ID, 0), GLYear, GLPeriod, TransType, JVNumber, Amount, TransDescription FROM "
                    "GLHist");
    while (hist.Step()) {
        sqlite3_stmt* s = hist.Get();
        auto i = [s](int c) { return sqlite3_column_int(s, c); };
        result.History.emplace_back(i(0), i(1), i(2), i(3), i(4), i(5), i(6),
                                    reinterpret_cast<const char*>(sqlite3_column_text(s, 7)), i(8),
                                    sqlite3_column_int64(s, 9), reinterpret_cast<const char*>(sqlite3_column_text(s, 10)));
    }
    std::string columns = "OpeningBal";
    for (int p = 1; p <= 12; ++p) columns += ", Amount" + std::to_string(p);
    TStatement actual(db.Get(), ("SELECT GLAccountID, IFNULL(SubAccount1ID, 0), IFNULL(SubAccount2ID, 0), "
                                 "IFNULL(SubAccount3ID, 0), GLYear, " + columns + " FROM GLActual").c_str());
    while (actual.Step()) {
        sqlite3_stmt* s = actual.Get();
        std::vector<std::optional<std::int64_t>> amounts;
        // Columns 0 to 4 hold the key and year, so 5 to 17 are the opening balance and the twelve
        // periods. The type is tested first because reading a Null as an integer would give 0.
        for (int c = 5; c < 18; ++c) {
            amounts.push_back(sqlite3_column_type(s, c) == SQLITE_NULL ? std::nullopt
                                                                        : std::optional(sqlite3_column_int64(s, c)));
        }
        result.Actual.emplace_back(sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2),
                                   sqlite3_column_int(s, 3), sqlite3_column_int(s, 4), amounts);
    }
    return result;
}

// Both results sorted; the first difference printed. True when they agree.
bool Agree(TResult a, TResult b) {
    // The parameters are copies, so sorting leaves the caller's results as they were. Row order
    // says nothing about correctness, and the two databases may return rows differently.
    for (TResult* r : {&a, &b}) {
        std::sort(r->History.begin(), r->History.end());
        std::sort(r->Actual.begin(), r->Actual.end());
    }
    // Equal sizes are also what lets the loops below use one index for both sides.
    if (a.History.size() != b.History.size() || a.Actual.size() != b.Actual.size()) {
        std::printf("row counts differ: history %zu / %zu, amounts %zu / %zu\n", a.History.size(), b.History.size(),
                    a.Actual.size(), b.Actual.size());
        return false;
    }
    for (std::size_t i = 0; i < a.History.size(); ++i) {
        if (a.History[i] != b.History[i]) {
            // The row number is a position in the sorted list, not in the table. The voucher
            // numbers of both sides are printed because a row lacking on one side shifts all that
            // follow.
            std::printf("history row %zu differs (voucher %d / %d)\n", i, std::get<0>(a.History[i]),
                        std::get<0>(b.History[i]));
            return false;
        }
    }
    for (std::size_t i = 0; i < a.Actual.size(); ++i) {
        if (a.Actual[i] != b.Actual[i]) {
            std::printf("amount row %zu differs (account %d year %d)\n", i, std::get<0>(a.Actual[i]),
                        std::get<4>(a.Actual[i]));
            return false;
        }
    }
    return true;
}

}  // namespace

// Runs the program's side first, then SQLite's, on the same vouchers. Creating, filling and
// reading back the tables stay outside the timed calls. Exit code 1 means that the posting failed
// or the results differ.
int main(int argc, char** argv) {
    // Must come before MakeProgramCompany and the posting, as its constructor creates the main
    // form whose database they use.
    TProgramBench bench(argc, argv);
    const testsupport::TempDir& home = bench.Home;
    const char* countText = std::getenv("OSTREL_BENCH_VOUCHERS");
    const int count = countText ? std::atoi(countText) : 10000;
    const std::vector<TVoucher> vouchers = MakeVouchers(count);
    std::size_t lineCount = 0, reversing = 0;
    for (const TVoucher& v : vouchers) {
        lineCount += v.Lines.size();
        reversing += v.AutoReverse;
    }

    // The program.
    MakeProgramCompany(home.file("company"), vouchers);
    // Where the program's time goes: locks and the read of the vouchers, the
    // vouchers written inside the transaction, then the commit with its flush.
    TModalResult posted = mrNone;
    using TClock = std::chrono::steady_clock;
    TClock::time_point start, locked, written;
    const double programSeconds = Time([&] {
        start = TClock::now();
        // The first callback marks the writing and the second the end of locking and reading. Each
        // call overwrites its time, so if one is called repeatedly, the last call counts.
        posted = PostJournalVouchers([&](int) { written = TClock::now(); }, [&](int) { locked = TClock::now(); });
    });
    auto seconds = [](TClock::time_point from, TClock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    // A posting that did not end in mrOk leaves nothing to compare, and its callbacks may not have
    // set the times used below.
    if (posted != mrOk) {
        std::printf("the program's posting ended with %d\n", static_cast<int>(posted));
        return 1;
    }
    const TResult program = ReadProgramResult();

    // SQLite.
    TSqliteBenchDatabase db;
    // The cache sizes come from kProgramCache, so a difference in time is not down to a different
    // cache setting.
    db.Open(home.file("posting.db"), {true, kProgramCache.DataCacheBytes, kProgramCache.IndexCacheBytes});
    CreateSqliteTables(db);
    WriteSqliteVouchers(db, vouchers);
    // The time includes preparing the statements, which PostSqlite does itself, and the final
    // commit.
    const double sqliteSeconds = Time([&] { PostSqlite(db); });
    const TResult sqlite = ReadSqliteResult(db);
    db.Close();

    std::printf("Posting %s vouchers (%s lines, %s auto-reversing), two fiscal years\n", Thousands(count).c_str(),
                Thousands(lineCount).c_str(), Thousands(reversing).c_str());
    std::printf("program %s; SQLite %s, synchronous = FULL, cache %s\n", "forced flush at commit",
                SQLITE_VERSION, Bytes(kProgramCache.CacheBytes()).c_str());
    // No times are printed unless the results agree, since a speed ratio between different results
    // would mean nothing.
    if (!Agree(program, sqlite)) return 1;
    std::printf("both hold %s history rows and %s amount rows, equal\n", Thousands(program.History.size()).c_str(),
                Thousands(program.Actual.size()).c_str());
    std::printf("%-28s %10.3f s\n", "program (PostJournalVouchers)", programSeconds);
    std::printf("%-28s %10.3f s\n", "  locks and reading", seconds(start, locked));
    std::printf("%-28s %10.3f s\n", "  writing the vouchers", seconds(locked, written));
    // What remains after the last written mark. If the whole posting takes 2.0 s and that mark
    // falls 1.5 s after the start, 0.5 s is shown here.
    std::printf("%-28s %10.3f s\n", "  commit, flush, unlock", programSeconds - seconds(start, written));
    std::printf("%-28s %10.3f s\n", "SQLite", sqliteSeconds);
    // Above 1 the program took longer than SQLite; below 1 it was faster.
    std::printf("%-28s %10.2f\n", "program / SQLite", programSeconds / sqliteSeconds);

    return 0;
}
