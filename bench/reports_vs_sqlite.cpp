// The ledger reports on the program's own path against the same reports on
// SQLite, in one process on one company.
//
// The company is made the way a bookkeeper's is: the main window (headless,
// QT_QPA_PLATFORM=offscreen), a company database made by CreateAllTables, a
// chart of 1,000 accounts (types 1 to 5, one retained earnings account) with
// sub-accounts on two levels, a budget for 2025, journal vouchers written to JV
// and JVDet and posted by PostJournalVouchers in batches (the history lines in
// GLHist with its 23 columns and 15 indexes, the period amounts in GLActual),
// fiscal years 2024 and 2025, then the year-end of 2024 run by its own window
// (the 2025 opening balances). Its size is the number of posted history lines:
// by default a run of 100,000 and a run of 1,000,000 (each in a process of its
// own), OSTREL_REPORTS_BENCH_LINES for one chosen count, or
// OSTREL_REPORTS_BENCH_QUICK=1 for a short run of 10,000 lines and one timing.
// Every run works in a folder of its own, made fresh under the system's
// temporary folder (OSTREL_REPORTS_BENCH_DIR for another parent) and removed at
// the end (OSTREL_REPORTS_BENCH_KEEP=1 keeps it); the session's private folder
// and the settings live in it too.
//
// SQLite gets the same tables with the same columns (money, floats and dates as
// REAL, text as TEXT, the rest INTEGER), every index the company schema gives
// them (case-insensitive ones with NOCASE, descending ones with DESC; GLActual's
// and GLBudget's primary keys not unique, since SQLite's unique indexes keep
// Nulls apart), the rows copied from the program's tables after posting, and
// ANALYZE.
//
// The reports, each with the GL reports wizard's parameters for fiscal year
// 2025: the trial balance for period 6 and for periods 4 to 9, the general
// ledger summary and the general ledger for periods 4 to 9, and the standard
// balance sheet (period 9) and income statement (periods 4 to 9).
//   - The program: the wizard (TfrmGLReports) prepares the ledger reports with
//     PrepareLedgerReport (the report's query with the wizard's conditions and
//     parameters, opened), then the report loads its rows and works its figures
//     out (TrptTrialBalance, TrptGeneralLedgerSummary, TrptGeneralLedger, whose
//     Load also reads each account key's history lines through a range of
//     GLHist's GLAccountIDPeriodDateJV index). A standard statement is built in
//     memory (BuildStandardStatement) and TrptFinancialStmt works every line's
//     figures out (TStatementCalculator) as its preview would, then the tables
//     are dropped. The page layout is not timed.
//   - SQLite: the same SQL text, taken from the report's query as the wizard
//     left it, with the query's parameter values bound (SQLite takes ":Name"
//     parameters as they are), its rows read and the same figures worked out
//     with the same functions (reports/ledger_report_figures.h). Translated
//     only where SQLite's dialect needs it (ForSqlite below):
//       * IF (c THEN x ELSE y)  becomes  CASE WHEN c THEN x ELSE y END;
//       * in the summary's join of GLHist, a.SubAccountNID = h.SubAccountNID
//         becomes IS: the engine's "=" matches Null with Null there (an account
//         key's unused levels are Null), SQLite's "=" does not.
//     The general ledger's history reads are one prepared statement per
//     account key over the same index range (IS for the Null levels, the
//     periods as a row-value range, in the index's order). The standard
//     statements do on SQLite what the program does through its tables: the
//     three statement tables made empty in the temporary schema from the
//     company's (CREATE TEMP TABLE ... AS SELECT * ... WHERE 1=2 for SELECT *
//     INTO "\Memory\..." ... WHERE 1=2) with the same indexes, the lines,
//     ranges and links written by the rules of TStatementGenerator from the
//     chart, and each line's ranges, links, accounts and amount rows read by
//     key as TStatementCalculator reads them, the figures by the same functions
//     (reports/statement_model.h).
//
// Correctness first, before anything is timed: each ledger report's query rows
// must be the same on both sides (as multisets, and in the same report order of
// account and sub-accounts), each report's figures line by line the same, and
// the program's summary, trial balance and general ledger figures must agree
// with the posted vouchers; otherwise the program prints what differs and
// exits 1. Then each report runs OSTREL_REPORTS_BENCH_REPEATS times (3 by
// default) on each side, alternating, and the fastest run counts.
//
// Durability and cache, like with like (bench/side_by_side.h): the reports only
// read (the posting, with its forced flush, is not timed); SQLite's journal is
// unsynced (synchronous = OFF) against the engine's default flushing. The
// program runs with its own engine tuning (per open table 32 KiB of data and
// 192 KiB of index cache) and SQLite gets the same 224 KiB; with
// OSTREL_REPORTS_BENCH_CACHE_MIB=N the engine's caches of each table are N/2 MiB
// data and N/2 MiB index (buffer counts lifted) and SQLite's N MiB.
//
// For profiles: OSTREL_REPORTS_BENCH_ONLY keeps the reports whose title
// contains it; OSTREL_REPORTS_BENCH_PERF_FIFO names perf's control fifo
// (perf record --control fifo:PATH --delay=-1), and the counting is enabled
// around the program's timed runs only. OSTREL_REPORTS_BENCH_PLAN=1 prints
// SQLite's query plans.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageLogContext>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/side_by_side.h"
#include "bench/sqlite_bench_database.h"
#include "companydb/company_database.h"
#include "companydb/company_schema.h"
#include "companydb/lookups_module.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "ledger/year_end_form.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "platform/string_list.h"
#include "platform/variant.h"
#include "reports/financial_stmt_report.h"
#include "reports/gl_reports_checks.h"
#include "reports/gl_reports_form.h"
#include "reports/ledger_report_figures.h"
#include "reports/ledger_reports.h"
#include "reports/standard_statements.h"
#include "reports/statement_calculation.h"
#include "reports/statement_model.h"
#include "shell/ostrel_form.h"
#include "shell/shell_folders.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/currency.h"

namespace {

using namespace ledgerbench;
using namespace ostrel;
using vovida::Currency;

constexpr int kAccounts = 1000;
constexpr int kRetainedEarnings = 4;  // an equity account
constexpr int kYear = 2025;            // the reports' fiscal year
constexpr std::size_t kBatchLines = 50000;  // history lines per posting

int TypeOf(int account) { return 1 + account % 5; }
std::string Code(int account) { return std::to_string(10000 + account); }
const char* const kSub1Codes[] = {"", "N", "S"};
const char* const kSub2Codes[] = {"", "E"};

// ---------------------------------------------------------------------------
// Settings of a run

struct TOptions {
    std::size_t Lines = 100000;
    int Repeats = 3;
    int CacheMiB = 0;  // 0: the program's own tuning
    std::string Only, PerfFifo;
    bool Plan = false, Keep = false;
};

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

TStoreSettings LiteSettings(const TOptions& o) {
    if (o.CacheMiB > 0) return {false, o.CacheMiB * MiB / 2, o.CacheMiB * MiB / 2};
    return {false, kProgramCache.DataCacheBytes, kProgramCache.IndexCacheBytes};
}

// perf's counting switched on around the program's timed runs.
void Perf(const TOptions& o, const char* command) {
    if (o.PerfFifo.empty()) return;
    const int fd = ::open(o.PerfFifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string line = std::string(command) + "\n";
    if (::write(fd, line.data(), line.size()) < 0) std::perror("perf control");
    ::close(fd);
}

// ---------------------------------------------------------------------------
// The vouchers and what posting them must give

struct TKey {
    int Account = 0, Sub1 = 0, Sub2 = 0;  // 0: Null
    auto operator<=>(const TKey&) const = default;
};

// The account display the reports print for a key.
std::string Display(const TKey& k) {
    std::array<std::optional<std::string>, 3> subs;
    if (k.Sub1) subs[0] = kSub1Codes[k.Sub1];
    if (k.Sub2) subs[1] = kSub2Codes[k.Sub2];
    return GLAccountwSubs(Code(k.Account), subs).substr(0, 28);
}

struct TLine {
    TKey Key;
    std::int64_t Amount;  // ten-thousandths
    std::string Description;
};
struct TVoucher {
    int JVID, Year, Period, Day;
    bool AutoReverse;
    std::vector<TLine> Lines;
};

// The posted history summed per key, year and period.
struct TMoves {
    Currency Debits, Credits, Net;  // credits positive
    int Count = 0;
};
using TBook = std::map<std::tuple<TKey, int, int>, TMoves>;

class TVoucherSource {
public:
    explicit TVoucherSource(std::size_t historyLines) : target_(historyLines) {}

    // The next vouchers, about batch history lines; none once the target is met.
    std::vector<TVoucher> Next(std::size_t batch) {
        std::vector<TVoucher> vouchers;
        const std::size_t end = std::min(target_, made_ + batch);
        while (made_ < end) vouchers.push_back(Make());
        return vouchers;
    }
    std::size_t HistoryLines() const { return made_; }
    const TBook& Book() const { return book_; }

private:
    int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    TVoucher Make() {
        const int id = ++vouchers_;
        TVoucher v{id, 2024 + Below(2), 1 + Below(12), 0, id % 10 == 0, {}};
        v.Day = 45292 + (v.Year - 2024) * 366 + (v.Period - 1) * 30 + Below(28);
        const int lines = 2 + Below(5);
        std::int64_t sum = 0;
        for (int n = 0; n < lines; ++n) {
            TKey key{1 + Below(kAccounts), Below(3), 0};
            if (key.Sub1 && Below(8) == 0) key.Sub2 = 1;
            std::int64_t amount = -sum;
            if (n + 1 < lines) amount = (static_cast<std::int64_t>(Below(2000000)) - 1000000) * (Below(4) ? 100 : 1);
            sum += amount;
            v.Lines.push_back({key, amount, n % 2 ? "line " + std::to_string(n) : std::string()});
            Post(key, v.Year, v.Period, amount);
            if (v.AutoReverse) {
                Post(key, v.Period == 12 ? v.Year + 1 : v.Year, v.Period == 12 ? 1 : v.Period + 1, -amount);
            }
        }
        return v;
    }
    void Post(const TKey& key, int year, int period, std::int64_t amount) {
        TMoves& m = book_[{key, year, period}];
        const Currency a = Currency::FromRaw(amount);
        if (amount > 0) m.Debits += a; else m.Credits -= a;
        m.Net += a;
        ++m.Count;
        ++made_;
    }

    std::mt19937 random_{20251213};
    std::size_t target_, made_ = 0;
    int vouchers_ = 0;
    TBook book_;
};

// ---------------------------------------------------------------------------
// The company, made through the program

// Messages would wait for a user: none is expected, so each is printed and
// answered with its cancel button.
class TPrintedMessages : public TMessageService {
public:
    TModalResult Show(const TMessageRequest& request) override {
        std::fprintf(stderr, "message: %s\n", request.text.toStdString().c_str());
        return request.cancelButton;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void WaitForModalResult(TForm& form) override { form.SetModalResult(mrCancel); }
};

void AppendRows(const char* file, int count, const std::function<void(TVOVIDATable&, int)>& fill) {
    std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblRows", file));
    table->Open();
    for (int i = 0; i < count; ++i) {
        table->Append();
        fill(*table, i);
        table->Post();
    }
    table->FlushBuffers();
}

void WriteChart() {
    AppendRows("Company.DAT", 1, [](TVOVIDATable& t, int) {
        t.FieldByName("CompanyNo")->SetAsInteger(1);
        t.FieldByName("CompanyName")->SetAsString("Bench Ltd");
        t.FieldByName("FiscalYear")->SetAsInteger(2024);
        t.FieldByName("YearEndMonth")->SetAsInteger(12);
        t.FieldByName("ApplicationVersion")->SetAsString(kDataVersion);
    });
    AppendRows("GLAccnt.DAT", kAccounts, [](TVOVIDATable& t, int i) {
        const int a = i + 1;
        t.FieldByName("GLAccountID")->SetAsInteger(a);
        t.FieldByName("GLAccount")->SetAsString(Code(a));
        t.FieldByName("AccountName")->SetAsString("Account " + std::to_string(a));
        t.FieldByName("AccountType")->SetAsInteger(TypeOf(a));
        t.FieldByName("RetainedEarnings")->SetAsBoolean(a == kRetainedEarnings);
        t.FieldByName("Suspended")->SetAsBoolean(false);
    });
    const char* const names1[] = {"", "North", "South"};
    AppendRows("GLAcSub1.DAT", 2, [&](TVOVIDATable& t, int i) {
        t.FieldByName("SubAccountID")->SetAsInteger(i + 1);
        t.FieldByName("SubAccount")->SetAsString(kSub1Codes[i + 1]);
        t.FieldByName("SubAccountName")->SetAsString(names1[i + 1]);
    });
    AppendRows("GLAcSub2.DAT", 1, [](TVOVIDATable& t, int) {
        t.FieldByName("SubAccountID")->SetAsInteger(1);
        t.FieldByName("SubAccount")->SetAsString(kSub2Codes[1]);
        t.FieldByName("SubAccountName")->SetAsString("East");
    });
    // A budget of 100 a period for every account of 2025.
    AppendRows("GLBudget.DAT", kAccounts, [](TVOVIDATable& t, int i) {
        t.FieldByName("GLAccountID")->SetAsInteger(i + 1);
        t.FieldByName("GLYear")->SetAsInteger(kYear);
        t.FieldByName("ActualBudget")->SetAsString("B");
        t.FieldByName("OpeningBal")->SetAsCurrency(Currency{});
        for (int p = 1; p <= 12; ++p) t.FieldByName("Amount" + std::to_string(p))->SetAsCurrency(Currency::FromRaw(1000000));
    });
}

void WriteVouchers(const std::vector<TVoucher>& vouchers) {
    TVOVIDADatabase& database = *frmOstrel->VOVIDADatabase1;
    std::unique_ptr<TVOVIDATable> jv(NewCompanyTable(nullptr, "tblJV", "JV.DAT"));
    std::unique_ptr<TVOVIDATable> lines(NewCompanyTable(nullptr, "tblJVDet", "JVDet.DAT"));
    jv->Open();
    lines->Open();
    TStringList tables;
    tables.Add("JV");
    tables.Add("JVDet");
    database.StartTransaction(&tables);
    for (const TVoucher& v : vouchers) {
        jv->Append();
        jv->FieldByName("JVID")->SetAsInteger(v.JVID);
        jv->FieldByName("JVNumber")->SetAsInteger(v.JVID);
        jv->FieldByName("GLYear")->SetAsInteger(v.Year);
        jv->FieldByName("GLPeriod")->SetAsInteger(v.Period);
        jv->FieldByName("TransDate")->SetAsDateTime(v.Day);
        jv->FieldByName("Source")->SetAsString("GL");
        jv->FieldByName("TransType")->SetAsString("JV");
        jv->FieldByName("TransDescription")->SetAsString("Voucher " + std::to_string(v.JVID));
        jv->FieldByName("Posted")->SetAsBoolean(false);
        jv->FieldByName("AutoReverse")->SetAsBoolean(v.AutoReverse);
        jv->Post();
        int seq = 0;
        for (const TLine& line : v.Lines) {
            lines->Append();
            lines->FieldByName("JVID")->SetAsInteger(v.JVID);
            lines->FieldByName("Seq")->SetAsInteger(++seq);
            lines->FieldByName("GLAccountID")->SetAsInteger(line.Key.Account);
            if (line.Key.Sub1) lines->FieldByName("SubAccount1ID")->SetAsInteger(line.Key.Sub1);
            if (line.Key.Sub2) lines->FieldByName("SubAccount2ID")->SetAsInteger(line.Key.Sub2);
            lines->FieldByName("GLAmount")->SetAsCurrency(Currency::FromRaw(line.Amount));
            if (!line.Description.empty()) lines->FieldByName("LineDescription")->SetAsString(line.Description);
            lines->Post();
        }
    }
    database.Commit(true);
}

void RunYearEnd() {
    auto* close = new TfrmYearEnd();
    close->btnOKClick();
    const bool done = close->ModalResult() == mrOk;
    delete close;
    if (!done) throw std::runtime_error("the year-end did not run");
}

// ---------------------------------------------------------------------------
// The SQLite side's tables: the company schema's, with the program's rows

std::string SqliteType(TFieldType type) {
    switch (type) {
        case ftString: case ftMemo: case ftFixedChar: case ftWideString: return "TEXT";
        case ftFloat: case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime: return "REAL";
        default: return "INTEGER";
    }
}

bool IsText(TFieldType type) { return SqliteType(type) == "TEXT"; }

std::vector<std::string> SplitFields(const std::string& fields) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= fields.size()) {
        const std::size_t end = std::min(fields.find(';', start), fields.size());
        if (end > start) names.push_back(fields.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void CreateLiteTable(TSqliteBenchDatabase& db, const TCompanyTable& table) {
    std::string columns;
    for (const TCompanyField& field : table.Fields) {
        if (!columns.empty()) columns += ", ";
        columns += std::string(field.Name) + " " +
                   (field.Type == ftAutoInc ? std::string("INTEGER PRIMARY KEY") : SqliteType(field.Type));
    }
    db.Execute("CREATE TABLE " + std::string(table.Name) + " (" + columns + ")");
}

void CreateLiteIndexes(TSqliteBenchDatabase& db, const TCompanyTable& table) {
    int n = 0;
    for (const TCompanyIndex& index : table.Indexes) {
        const std::vector<std::string> fields = SplitFields(index.Fields);
        if (fields.size() == 1 && table.Fields[0].Type == ftAutoInc && fields[0] == table.Fields[0].Name) continue;
        const std::vector<std::string> descending = SplitFields(index.DescFields);
        std::string list;
        for (const std::string& f : fields) {
            if (!list.empty()) list += ", ";
            list += f;
            if (index.Options.Contains(ixCaseInsensitive)) list += " COLLATE NOCASE";
            const bool desc = descending.empty() ? index.Options.Contains(ixDescending)
                                                 : std::find(descending.begin(), descending.end(), f) != descending.end();
            if (desc) list += " DESC";
        }
        const bool amounts = std::string(table.Name) == "GLActual" || std::string(table.Name) == "GLBudget";
        const bool unique = (index.Options.Contains(ixUnique) || index.Options.Contains(ixPrimary)) && !amounts;
        db.Execute(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + table.Name + "_" +
                   std::to_string(++n) + " ON " + table.Name + " (" + list + ")");
    }
}

// Copies the rows of a company table from the program into the SQLite table.
void CopyTable(TSqliteBenchDatabase& db, const TCompanyTable& table) {
    std::unique_ptr<TVOVIDATable> source(NewCompanyTable(nullptr, "tblCopy", (std::string(table.Name) + ".DAT").c_str()));
    source->SetReadOnly(true);
    source->Open();
    std::string marks;
    for (std::size_t i = 0; i < table.Fields.size(); ++i) marks += i ? ", ?" : "?";
    TStatement insert(db.Get(), ("INSERT INTO " + std::string(table.Name) + " VALUES (" + marks + ")").c_str());
    std::vector<TField*> fields;
    for (const TCompanyField& f : table.Fields) fields.push_back(source->FieldByName(f.Name));
    for (source->First(); !source->Eof(); source->Next()) {
        sqlite3_stmt* s = insert.Get();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            TField* f = fields[i];
            const TFieldType type = table.Fields[i].Type;
            if (f->IsNull()) {
                sqlite3_bind_null(s, n);
            } else if (IsText(type)) {
                const std::string text = f->AsString();
                sqlite3_bind_text(s, n, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            } else if (SqliteType(type) == "REAL") {
                sqlite3_bind_double(s, n, type == ftDate || type == ftDateTime ? f->AsDateTime() : f->AsFloat());
            } else if (type == ftBoolean) {
                sqlite3_bind_int(s, n, f->AsBoolean() ? 1 : 0);
            } else {
                sqlite3_bind_int64(s, n, f->AsInteger());
            }
        }
        insert.Step();
        insert.Reset();
    }
    source->Close();
}

const char* const kLiteTables[] = {"GLAccnt", "GLAcSub1", "GLAcSub2", "GLAcSub3", "GLActual",
                                   "GLBudget", "GLHist",   "FStmtLin", "FStmtLAc", "FStmtLTo"};

void MakeLiteCompany(TSqliteBenchDatabase& db) {
    for (const char* name : kLiteTables) CreateLiteTable(db, *FindCompanyTable(name));
    db.Execute("BEGIN");
    for (const char* name : kLiteTables) CopyTable(db, *FindCompanyTable(name));
    db.Execute("COMMIT");
    for (const char* name : kLiteTables) CreateLiteIndexes(db, *FindCompanyTable(name));
    db.Execute("ANALYZE");
}

// ---------------------------------------------------------------------------
// The SQL of a report, for SQLite

void ReplaceAll(std::string& text, const std::string& from, const std::string& to, bool required) {
    std::size_t at = text.find(from);
    if (at == std::string::npos && required) {
        throw std::runtime_error("the report's SQL no longer holds \"" + from + "\": the translation for SQLite needs a look");
    }
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

// The engine's IF (c THEN x ELSE y) as SQLite's CASE WHEN c THEN x ELSE y END.
std::string CaseForIf(std::string text) {
    for (std::size_t at = text.find("IF ("); at != std::string::npos; at = text.find("IF (", at)) {
        int depth = 0;
        std::size_t close = at + 3;
        for (; close < text.size(); ++close) {
            if (text[close] == '(') ++depth;
            if (text[close] == ')' && --depth == 0) break;
        }
        if (close >= text.size()) throw std::runtime_error("an IF without its closing parenthesis");
        const std::string inner = text.substr(at + 4, close - at - 4);
        text.replace(at, close - at + 1, "CASE WHEN " + inner + " END");
    }
    return text;
}

std::string ForSqlite(const std::string& engineSql, bool summary) {
    std::string text = CaseForIf(engineSql);
    if (summary) {
        for (const char* n : {"1", "2", "3"}) {
            const std::string column = std::string("SubAccount") + n + "ID";
            ReplaceAll(text, "a." + column + " = h." + column, "a." + column + " IS h." + column, true);
        }
    }
    return text;
}

// ---------------------------------------------------------------------------
// Rows and figures, as text lines both sides can be compared by

// A value as text: Null, a text without trailing blanks, or a number rounded to
// ten-thousandths.
std::string NumberText(double d) {
    Currency c;
    Currency::FromDouble(d, c);
    return std::to_string(c.Value);
}
std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
// A text value marked apart from the numbers and Null.
std::string TextValue(const std::string& text) {
    std::string value(1, '\'');
    value += Trimmed(text);
    return value;
}
std::string Money(const Currency& c) { return std::to_string(c.Value); }
std::string Money(const std::optional<Currency>& c) { return c ? Money(*c) : std::string("-"); }

struct TQueryRows {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
};

TQueryRows ReadEngineRows(TVOVIDAQuery& query) {
    TQueryRows result;
    for (int i = 0; i < query.FieldCount(); ++i) result.Columns.push_back(query.Fields()[i]->FieldName());
    for (query.First(); !query.Eof(); query.Next()) {
        std::vector<std::string> row;
        for (int i = 0; i < query.FieldCount(); ++i) {
            const TField* f = query.Fields()[i];
            if (f->IsNull()) row.push_back("NULL");
            else if (IsText(f->DataType())) row.push_back(TextValue(f->AsString()));
            else if (f->DataType() == ftBoolean) row.push_back(f->AsBoolean() ? "1" : "0");
            else row.push_back(NumberText(f->AsFloat()));
        }
        result.Rows.push_back(std::move(row));
    }
    return result;
}

// Binds the report query's parameters by their names.
void BindParams(sqlite3_stmt* s, const std::map<std::string, Variant>& params) {
    for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i) {
        const char* name = sqlite3_bind_parameter_name(s, i);
        const auto found = name ? params.find(name + 1) : params.end();
        if (found == params.end()) throw std::runtime_error(std::string("no value for parameter ") + (name ? name : "?"));
        const Variant& v = found->second;
        if (v.IsClear()) {
            sqlite3_bind_null(s, i);
        } else if (v.IsString()) {
            const std::string text = v.AsString();
            sqlite3_bind_text(s, i, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            const double d = v.AsDouble();
            if (d == static_cast<double>(static_cast<std::int64_t>(d))) sqlite3_bind_int64(s, i, static_cast<std::int64_t>(d));
            else sqlite3_bind_double(s, i, d);
        }
    }
}

TQueryRows ReadLiteRows(TStatement& statement) {
    TQueryRows result;
    sqlite3_stmt* s = statement.Get();
    for (int i = 0; i < sqlite3_column_count(s); ++i) result.Columns.push_back(sqlite3_column_name(s, i));
    while (statement.Step()) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            switch (sqlite3_column_type(s, i)) {
                case SQLITE_NULL: row.push_back("NULL"); break;
                case SQLITE_TEXT: row.push_back(TextValue(reinterpret_cast<const char*>(sqlite3_column_text(s, i)))); break;
                default: row.push_back(NumberText(sqlite3_column_double(s, i)));
            }
        }
        result.Rows.push_back(std::move(row));
    }
    return result;
}

int ColumnOf(const std::vector<std::string>& columns, const std::string& name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (vovida::AnsiSameText(columns[i], name)) return static_cast<int>(i);
    }
    return -1;
}

// The same rows on both sides, and the same report order of the account display.
std::optional<std::string> CompareRows(const TQueryRows& mine, const TQueryRows& theirs) {
    if (mine.Columns.size() != theirs.Columns.size()) {
        return "columns: " + std::to_string(mine.Columns.size()) + " / " + std::to_string(theirs.Columns.size());
    }
    if (mine.Rows.size() != theirs.Rows.size()) {
        return "rows: " + std::to_string(mine.Rows.size()) + " / " + std::to_string(theirs.Rows.size());
    }
    for (const char* name : {"GLAccount", "SubAccount1", "SubAccount2", "SubAccount3"}) {
        const int a = ColumnOf(mine.Columns, name), b = ColumnOf(theirs.Columns, name);
        if (a < 0 || b < 0) return std::string("no column ") + name;
        for (std::size_t r = 0; r < mine.Rows.size(); ++r) {
            if (mine.Rows[r][a] != theirs.Rows[r][b]) return "order differs at row " + std::to_string(r) + ", " + name;
        }
    }
    auto a = mine.Rows, b = theirs.Rows;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (std::size_t r = 0; r < a.size(); ++r) {
        if (a[r] == b[r]) continue;
        std::string text = "row differs:";
        for (std::size_t c = 0; c < a[r].size(); ++c) {
            if (a[r][c] != b[r][c]) text += " " + mine.Columns[c] + " " + a[r][c] + " / " + b[r][c];
        }
        return text;
    }
    return std::nullopt;
}

using TFigureLines = std::vector<std::string>;

std::optional<std::string> CompareFigures(const TFigureLines& mine, const TFigureLines& theirs) {
    for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
        if (mine[i] != theirs[i]) return "figure line " + std::to_string(i) + ": " + mine[i] + "  /  " + theirs[i];
    }
    if (mine.size() != theirs.size()) {
        return "figure lines: " + std::to_string(mine.size()) + " / " + std::to_string(theirs.size());
    }
    return std::nullopt;
}

TFigureLines SummaryLines(const TLedgerSummary& s) {
    TFigureLines lines;
    for (const TSummaryLine* l : {&s.Totals}) {
        lines.push_back("totals|" + Money(l->Opening) + "|" + Money(l->Debits) + "|" + Money(l->Credits) + "|" + Money(l->Closing));
    }
    for (const TSummaryLine& l : s.Lines) {
        lines.push_back(l.GLAccountwSubs + "|" + l.AccountNamewSubs + "|" + Money(l.Opening) + "|" + Money(l.Debits) + "|" +
                        Money(l.Credits) + "|" + Money(l.Closing));
    }
    return lines;
}

TFigureLines TrialBalanceLines(const TTrialBalance& tb) {
    TFigureLines lines;
    auto text = [](const TTrialBalanceLine& l) {
        return l.GLAccountwSubs + "|" + l.AccountNamewSubs + "|" + l.AccountTypeName + "|" + Money(l.ActualChange) + "|" +
               Money(l.ActualBalance) + "|" + Money(l.BudgetChange) + "|" + Money(l.BudgetBalance);
    };
    lines.push_back(text(tb.Totals));
    for (const TTrialBalanceLine& l : tb.Lines) lines.push_back(text(l));
    return lines;
}

TFigureLines LedgerLines(const std::vector<TLedgerAccount>& accounts) {
    TFigureLines lines;
    for (const TLedgerAccount& a : accounts) {
        lines.push_back(a.GLAccountwSubs + "|" + a.AccountNamewSubs + "|" + Money(a.Opening) + "|" + Money(a.TotalDebits) +
                        "|" + Money(a.TotalCredits) + "|" + std::to_string(a.Entries.size()));
        for (const TLedgerEntry& e : a.Entries) {
            lines.push_back("  " + NumberText(e.TransDate) + "|" + std::to_string(e.JVNumber) + "|" + e.Description + "|" +
                            Money(e.Amount) + "|" + Money(e.Debit) + "|" + Money(e.Credit) + "|" + Money(e.Balance));
        }
    }
    return lines;
}

std::string StatementLine(int lineNo, int seq, const std::string& type, const std::string& heading,
                          const TStatementLayout& layout, const TStatementFigures& figures) {
    std::string text = std::to_string(lineNo) + "|" + std::to_string(seq) + "|" + type + "|" + heading;
    for (const TStatementColumn& c : layout.Columns) {
        if (c.Enabled) text += "|" + Money(figures[c.Field]);
    }
    return text;
}

// ---------------------------------------------------------------------------
// The reports

enum class TKind { TrialBalance, Summary, Ledger, BalanceSheet, IncomeStatement };

struct TReport {
    const char* Title;
    TKind Kind;
    int Period, PeriodTo;  // the wizard's entries (PeriodTo 0: none)
    // Taken from the program's report in the checked run.
    std::string Sql;
    std::map<std::string, Variant> Params;
    std::string ColumnFormat;
    bool Ledger() const { return Kind == TKind::TrialBalance || Kind == TKind::Summary || Kind == TKind::Ledger; }
};

// The report's own loading of its rows and figures (protected: the preview and
// Prepare call it; the page layout after it is not timed).
struct TLoadAccess : TLedgerReport {
    static void Run(TLedgerReport& report) {
        void (TLedgerReport::*load)() = &TLoadAccess::Load;
        (report.*load)();
    }
};

int WizardIndex(TKind kind) {
    switch (kind) {
        case TKind::TrialBalance: return rkTrialBalance;
        case TKind::Summary: return rkGeneralLedgerSummary;
        case TKind::Ledger: return rkGeneralLedger;
        case TKind::BalanceSheet: return rkBalanceSheet;
        case TKind::IncomeStatement: return rkIncomeStatement;
    }
    return 0;
}

// The wizard on its options page with the report and the periods entered, as
// the user leaves it before Preview.
TfrmGLReports& Wizard(const TReport& r) {
    auto* w = qobject_cast<TfrmGLReports*>(Application().FindForm(QStringLiteral("frmGLReports")));
    if (!w) w = new TfrmGLReports();
    w->Show();
    for (int i = 0; i < 3; ++i) Application().ProcessMessages();
    w->lboReports->setCurrentRow(WizardIndex(r.Kind));
    w->btnNextClick();
    w->ReportPeriod = r.Period;
    w->ReportYear = kYear;
    w->ReportPeriodTo = r.PeriodTo;
    w->ReportYearTo = r.PeriodTo ? kYear : 0;
    w->editGLPeriod->setText(QString::number(r.Period));
    w->editGLYear->setText(QString::number(kYear));
    w->editGLPeriodTo->setText(r.PeriodTo ? QString::number(r.PeriodTo) : QString());
    w->editGLYearTo->setText(r.PeriodTo ? QString::number(kYear) : QString());
    w->btnCancel->setFocus();
    return *w;
}

TFigureLines LedgerFigures(TKind kind, TLedgerReport& report) {
    switch (kind) {
        case TKind::TrialBalance: return TrialBalanceLines(static_cast<TrptTrialBalance&>(report).Balances());
        case TKind::Summary: return SummaryLines(static_cast<TrptGeneralLedgerSummary&>(report).Summary());
        default: return LedgerLines(static_cast<TrptGeneralLedger&>(report).Accounts());
    }
}

TFigureLines EngineStatement(TReport& r, TfrmGLReports* wizard) {
    const bool balanceSheet = r.Kind == TKind::BalanceSheet;
    if (wizard) r.ColumnFormat = wizard->cboColumnFormat->currentText().toStdString();
    BuildStandardStatement(balanceSheet);
    TFigureLines lines;
    {
        auto report = std::make_unique<TrptFinancialStmt>();
        report->UseMemoryStatement();
        report->ReportYear = kYear;
        report->ReportPeriod = r.Period;
        report->ReportPeriodTo = r.PeriodTo;
        report->SelectedStmtID = 1;
        report->StmtTitle = balanceSheet ? kGLReportNames[rkBalanceSheet] : kGLReportNames[rkIncomeStatement];
        report->ShowAccountDetail = false;
        report->ColumnFormat = r.ColumnFormat;
        report->PrepareStatement();
        // What each line's band works out before it prints.
        TVOVIDAQuery& q = *report->qryFStmtLin;
        const TStatementLayout& layout = report->Layout();
        for (q.First(); !q.Eof(); q.Next()) {
            const std::string type = q.FieldByName("LineType")->AsString();
            const int seq = q.FieldByName("Seq")->AsInteger();
            report->Calculator().CalculateLine(1, seq, type);
            const TStatementFigures figures =
                ComputeFigures(report->Calculator().LineTotals(), r.ColumnFormat, layout.PeriodFrom, layout.PeriodTo);
            lines.push_back(StatementLine(q.FieldByName("LineNo")->AsInteger(), seq, type,
                                          q.FieldByName("LineHeading")->AsString(), layout, figures));
        }
    }
    DropStandardStatementTables();
    return lines;
}

// ---------------------------------------------------------------------------
// SQLite: the same reports as an application on SQLite runs them

class TLiteReports {
public:
    explicit TLiteReports(TSqliteBenchDatabase& db) : db_(db) {}

    TQueryRows Rows(const TReport& r) {
        TStatement statement(db_.Get(), ForSqlite(r.Sql, r.Kind == TKind::Summary).c_str());
        BindParams(statement.Get(), r.Params);
        return ReadLiteRows(statement);
    }

    TFigureLines Ledger(const TReport& r) {
        TStatement statement(db_.Get(), ForSqlite(r.Sql, r.Kind == TKind::Summary).c_str());
        BindParams(statement.Get(), r.Params);
        TColumns c(statement.Get());
        std::vector<TLedgerKeyRow> rows;
        TLedgerSummary summary;
        while (statement.Step()) {
            rows.push_back(KeyRow(statement.Get(), c));
            if (r.Kind != TKind::Summary) continue;
            const TSummaryLine line = SummaryLine(rows.back(), r.Period, MoneyAt(statement.Get(), c.Debits),
                                                  MoneyAt(statement.Get(), c.Credits));
            summary.Totals.Opening += line.Opening;
            summary.Totals.Debits += line.Debits;
            summary.Totals.Credits += line.Credits;
            summary.Totals.Closing += line.Closing;
            summary.Lines.push_back(line);
        }
        if (r.Kind == TKind::Summary) return SummaryLines(summary);
        if (r.Kind == TKind::TrialBalance) return TrialBalanceLines(BuildTrialBalance(rows, r.Period, r.PeriodTo));
        return LedgerLines(LedgerAccounts(r, rows));
    }

    TFigureLines Statement(const TReport& r) {
        const bool balanceSheet = r.Kind == TKind::BalanceSheet;
        // The statement tables in the temporary schema, as the program makes them in memory.
        for (const char* t : {"FStmtLin", "FStmtLAc", "FStmtLTo"}) {
            db_.Execute(std::string("DROP TABLE IF EXISTS temp.") + t);
            db_.Execute(std::string("CREATE TEMP TABLE ") + t + " AS SELECT * FROM main." + t + " WHERE 1=2");
        }
        db_.Execute("CREATE INDEX temp.FStmtLAcPrimary ON FStmtLAc (StmtID, Seq)");
        db_.Execute("CREATE INDEX temp.StmtIDTotalLineSeq ON FStmtLTo (StmtID, TotalLineSeq)");
        db_.Execute("BEGIN");
        WriteStatement(balanceSheet);
        db_.Execute("COMMIT");

        const TStatementLayout layout = PrepareStatementLayout(r.ColumnFormat, kYear, r.Period, r.PeriodTo);
        TStatement lines(db_.Get(), "SELECT Seq, LineNo, LineHeading, LineType FROM temp.FStmtLin WHERE StmtID = 1 ORDER BY LineNo");
        TLineCalculator calc(db_.Get(), r.ColumnFormat);
        TFigureLines result;
        while (lines.Step()) {
            sqlite3_stmt* s = lines.Get();
            const int seq = sqlite3_column_int(s, 0);
            const std::string type = Text(s, 3);
            const TStatementAmounts totals = calc.Line(seq, type);
            result.push_back(StatementLine(sqlite3_column_int(s, 1), seq, type, Text(s, 2), layout,
                                           ComputeFigures(totals, r.ColumnFormat, layout.PeriodFrom, layout.PeriodTo)));
        }
        for (const char* t : {"FStmtLin", "FStmtLAc", "FStmtLTo"}) db_.Execute(std::string("DROP TABLE temp.") + t);
        return result;
    }

    void Plan(const std::string& sql) {
        TStatement plan(db_.Get(), ("EXPLAIN QUERY PLAN " + sql).c_str());
        while (plan.Step()) std::fprintf(stderr, "  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(plan.Get(), 3)));
    }

private:
    static std::string Text(sqlite3_stmt* s, int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        return t ? reinterpret_cast<const char*>(t) : std::string();
    }
    static Currency MoneyAt(sqlite3_stmt* s, int i) {
        Currency c;
        if (i >= 0 && sqlite3_column_type(s, i) != SQLITE_NULL) Currency::FromDouble(sqlite3_column_double(s, i), c);
        return c;
    }

    // The columns ReadLedgerKeyRow reads, by name.
    struct TColumns {
        explicit TColumns(sqlite3_stmt* s) {
            std::vector<std::string> names;
            for (int i = 0; i < sqlite3_column_count(s); ++i) names.push_back(sqlite3_column_name(s, i));
            GLAccountID = ColumnOf(names, "GLAccountID");
            GLAccount = ColumnOf(names, "GLAccount");
            AccountName = ColumnOf(names, "AccountName");
            ActualBudget = ColumnOf(names, "ActualBudget");
            AccountType = ColumnOf(names, "AccountType");
            OpeningBal = ColumnOf(names, "OpeningBal");
            Debits = ColumnOf(names, "Debits");
            Credits = ColumnOf(names, "Credits");
            for (int l = 0; l < 3; ++l) {
                const std::string n = std::to_string(l + 1);
                SubID[l] = ColumnOf(names, "SubAccount" + n + "ID");
                Sub[l] = ColumnOf(names, "SubAccount" + n);
                SubName[l] = ColumnOf(names, "SubAccount" + n + "Name");
            }
            for (int k = 0; k < 12; ++k) Amount[k] = ColumnOf(names, "Amount" + std::to_string(k + 1));
        }
        int GLAccountID, GLAccount, AccountName, ActualBudget, AccountType, OpeningBal, Debits, Credits;
        int SubID[3], Sub[3], SubName[3], Amount[12];
    };

    // ReadLedgerKeyRow, for a SQLite row.
    static TLedgerKeyRow KeyRow(sqlite3_stmt* s, const TColumns& c) {
        auto text = [s](int i) -> std::optional<std::string> {
            if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
            return Text(s, i);
        };
        TLedgerKeyRow row;
        row.GLAccountID = sqlite3_column_int(s, c.GLAccountID);
        std::array<std::optional<std::string>, 3> subs, names;
        for (int l = 0; l < 3; ++l) {
            if (sqlite3_column_type(s, c.SubID[l]) != SQLITE_NULL) row.SubAccountID[l] = sqlite3_column_int(s, c.SubID[l]);
            subs[l] = text(c.Sub[l]);
            names[l] = text(c.SubName[l]);
        }
        row.GLAccountwSubs = GLAccountwSubs(text(c.GLAccount).value_or(""), subs).substr(0, 28);
        row.AccountNamewSubs = AccountNamewSubs(text(c.AccountName).value_or(""), names).substr(0, 89);
        if (c.ActualBudget >= 0) row.ActualBudget = text(c.ActualBudget).value_or("");
        if (c.AccountType >= 0 && sqlite3_column_type(s, c.AccountType) != SQLITE_NULL) {
            row.AccountType = sqlite3_column_int(s, c.AccountType);
        }
        row.OpeningBal = MoneyAt(s, c.OpeningBal);
        for (int k = 0; k < 12; ++k) row.Amount[k] = MoneyAt(s, c.Amount[k]);
        return row;
    }

    // TrptGeneralLedger's reading of each key's history lines in its range of
    // GLAccountIDPeriodDateJV (ties in the index's order of record numbers).
    std::vector<TLedgerAccount> LedgerAccounts(const TReport& r, const std::vector<TLedgerKeyRow>& rows) {
        TStatement hist(db_.Get(),
                        "SELECT TransDate, JVNumber, Source, TransDescription, Amount FROM GLHist WHERE GLAccountID = ? "
                        "AND SubAccount1ID IS ? AND SubAccount2ID IS ? AND SubAccount3ID IS ? AND (GLYear, GLPeriod) "
                        "BETWEEN (?, ?) AND (?, ?) ORDER BY GLYear, GLPeriod, TransDate, JVNumber, GLHistID");
        const int periodTo = r.PeriodTo >= 1 ? r.PeriodTo : r.Period;
        std::vector<TLedgerAccount> accounts;
        for (const TLedgerKeyRow& row : rows) {
            TLedgerAccount account{row.GLAccountwSubs, row.AccountNamewSubs, OpeningBalanceAt(row, r.Period), {}, {}, {}};
            sqlite3_stmt* s = hist.Get();
            sqlite3_bind_int(s, 1, row.GLAccountID);
            for (int l = 0; l < 3; ++l) {
                if (row.SubAccountID[l]) sqlite3_bind_int(s, 2 + l, *row.SubAccountID[l]);
                else sqlite3_bind_null(s, 2 + l);
            }
            sqlite3_bind_int(s, 5, kYear);
            sqlite3_bind_int(s, 6, r.Period);
            sqlite3_bind_int(s, 7, kYear);
            sqlite3_bind_int(s, 8, periodTo);
            while (hist.Step()) {
                TLedgerEntry e;
                e.TransDate = sqlite3_column_double(s, 0);
                e.JVNumber = sqlite3_column_int(s, 1);
                // Posted vouchers only: no AP or AR line, so no vendor or customer to look up.
                e.Description = TransDescriptionPlus(Text(s, 3), Text(s, 2), std::nullopt).substr(0, 100);
                e.Amount = MoneyAt(s, 4);
                account.Entries.push_back(std::move(e));
            }
            hist.Reset();
            RunLedgerAccount(account);
            accounts.push_back(std::move(account));
        }
        return accounts;
    }

    // TStatementGenerator's rows, from the chart in GLAccount order.
    void WriteStatement(bool balanceSheet) {
        struct TChart {
            std::string Code, Name;
            int Type;
        };
        std::vector<TChart> chart;
        {
            TStatement q(db_.Get(), "SELECT GLAccount, AccountName, AccountType FROM GLAccnt ORDER BY GLAccount");
            while (q.Step()) chart.push_back({Text(q.Get(), 0), Text(q.Get(), 1), sqlite3_column_int(q.Get(), 2)});
        }
        const int n = static_cast<int>(chart.size());
        TStatement line(db_.Get(), "INSERT INTO temp.FStmtLin (StmtID, Seq, LineNo, LineHeading, LineType) VALUES (1, ?, ?, ?, ?)");
        TStatement range(db_.Get(), "INSERT INTO temp.FStmtLAc (StmtID, Seq, AccountFrom) VALUES (1, ?, ?)");
        TStatement link(db_.Get(), "INSERT INTO temp.FStmtLTo (StmtID, Seq, TotalLineSeq) VALUES (1, ?, ?)");
        int nextSeq = 1, nextLineNo = 1;
        auto append = [&](int seq, const std::string& heading, const char* type) {
            sqlite3_bind_int(line.Get(), 1, seq);
            sqlite3_bind_int(line.Get(), 2, nextLineNo++);
            if (heading.empty()) sqlite3_bind_null(line.Get(), 3);
            else sqlite3_bind_text(line.Get(), 3, heading.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line.Get(), 4, type, -1, SQLITE_STATIC);
            line.Step();
            line.Reset();
        };
        auto addLine = [&](const std::string& heading, const char* type) {
            const int seq = nextSeq++;
            append(seq, heading, type);
            return seq;
        };
        auto addRange = [&](int seq, const std::string& code) {
            sqlite3_bind_int(range.Get(), 1, seq);
            sqlite3_bind_text(range.Get(), 2, code.c_str(), -1, SQLITE_TRANSIENT);
            range.Step();
            range.Reset();
        };
        auto addLink = [&](int seq, int total) {
            sqlite3_bind_int(link.Get(), 1, seq);
            sqlite3_bind_int(link.Get(), 2, total);
            link.Step();
            link.Reset();
        };
        auto details = [&](int type, const char* lineType, std::initializer_list<int> totals) {
            for (const TChart& a : chart) {
                if (a.Type != type) continue;
                const int seq = addLine(a.Name, lineType);
                addRange(seq, a.Code);
                for (int total : totals) addLink(seq, total);
            }
        };
        if (!balanceSheet) {
            addLine("Revenue", "Heading");
            details(3, "Detail Revenue", {n + 100, n + 102});
            append(n + 100, "Total Revenue", "Total Revenue");
            addLine("", "Heading");
            addLine("Expenses", "Heading");
            details(4, "Detail", {n + 101, n + 102});
            append(n + 101, "Total Expenses", "Total");
            addLine("", "Heading");
            append(n + 102, "Net Income", "Total Revenue");
            return;
        }
        addLine("ASSETS", "Heading");
        details(1, "Detail", {n + 100});
        append(n + 100, "Total Assets", "Total");
        addLine("", "Heading");
        addLine("", "Heading");
        addLine("LIABILITIES & EQUITY", "Heading");
        addLine("Liabilities", "Heading");
        details(2, "Detail Li Eq", {n + 101, n + 103});
        append(n + 101, "Total Liabilities", "Total Li Eq");
        addLine("", "Heading");
        addLine("Equity", "Heading");
        const int earnings = addLine("Retained Earnings Current Year", "Detail Li Eq");
        for (const TChart& a : chart) {
            if (a.Type == 3 || a.Type == 4) addRange(earnings, a.Code);
        }
        addLink(earnings, n + 102);
        addLink(earnings, n + 103);
        details(5, "Detail Li Eq", {n + 102, n + 103});
        append(n + 102, "Total Equity", "Total Li Eq");
        append(n + 103, "Total Liabilities & Equity", "Total Li Eq");
    }

    // TStatementCalculator's line totals (no budgets, no sub-account filter).
    class TLineCalculator {
    public:
        TLineCalculator(sqlite3* db, std::string format)
            : format_(std::move(format)),
              ranges_(db, "SELECT AccountFrom, AccountTo, SubAccount1ID, SubAccount2ID, SubAccount3ID FROM temp.FStmtLAc "
                          "WHERE StmtID = 1 AND Seq = ?"),
              links_(db, "SELECT Seq FROM temp.FStmtLTo WHERE StmtID = 1 AND TotalLineSeq = ?"),
              accounts_(db, "SELECT GLAccountID FROM GLAccnt WHERE GLAccount BETWEEN ? AND ? ORDER BY GLAccount"),
              amounts_(db, "SELECT SubAccount1ID, SubAccount2ID, SubAccount3ID, GLYear, OpeningBal, Amount1, Amount2, "
                           "Amount3, Amount4, Amount5, Amount6, Amount7, Amount8, Amount9, Amount10, Amount11, Amount12 "
                           "FROM GLActual WHERE GLAccountID = ? AND GLYear BETWEEN ? AND ?") {}

        TStatementAmounts Line(int seq, const std::string& type) {
            totals_.Clear();
            if (type == "Heading") return totals_;
            if (IsDetailLineType(type)) {
                LineAmounts(seq);
            } else if (IsTotalLineType(type)) {
                std::vector<int> details;
                sqlite3_bind_int(links_.Get(), 1, seq);
                while (links_.Step()) details.push_back(sqlite3_column_int(links_.Get(), 0));
                links_.Reset();
                for (int detail : details) LineAmounts(detail);
            }
            ApplySignRule(type, format_, totals_);
            return totals_;
        }

    private:
        void LineAmounts(int seq) {
            struct TRange {
                std::string From, To;
                int Subs[3];
            };
            std::vector<TRange> ranges;
            sqlite3_stmt* s = ranges_.Get();
            sqlite3_bind_int(s, 1, seq);
            while (ranges_.Step()) {
                ranges.push_back({Text(s, 0), Text(s, 1), {sqlite3_column_int(s, 2), sqlite3_column_int(s, 3), sqlite3_column_int(s, 4)}});
            }
            ranges_.Reset();
            for (TRange& r : ranges) {
                if (r.To.empty()) r.To = r.From;
                std::vector<int> ids;
                sqlite3_bind_text(accounts_.Get(), 1, r.From.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(accounts_.Get(), 2, r.To.c_str(), -1, SQLITE_TRANSIENT);
                while (accounts_.Step()) ids.push_back(sqlite3_column_int(accounts_.Get(), 0));
                accounts_.Reset();
                for (int id : ids) AddAmountRows(id, r.Subs);
            }
        }
        void AddAmountRows(int account, const int subs[3]) {
            sqlite3_stmt* s = amounts_.Get();
            sqlite3_bind_int(s, 1, account);
            sqlite3_bind_int(s, 2, kYear - 1);
            sqlite3_bind_int(s, 3, kYear);
            while (amounts_.Step()) {
                bool skip = false;
                for (int l = 0; l < 3; ++l) {
                    if (subs[l] > 0 && subs[l] != sqlite3_column_int(s, l)) skip = true;
                }
                if (skip) continue;
                TYearAmounts row{};
                for (int k = 0; k <= 12; ++k) row[k] = MoneyAt(s, 4 + k);
                totals_.Add(sqlite3_column_int(s, 3) == kYear ? asActualThisYear : asActualLastYear, row);
            }
            amounts_.Reset();
        }

        std::string format_;
        TStatement ranges_, links_, accounts_, amounts_;
        TStatementAmounts totals_;
    };

    TSqliteBenchDatabase& db_;
};

// ---------------------------------------------------------------------------
// The program's figures against the posted vouchers

class TBookCheck {
public:
    explicit TBookCheck(const TBook& book) : book_(book) {
        // The year-end of 2024: balance-sheet keys carry their closing balance;
        // revenue, expense and the retained earnings keys go to retained earnings.
        std::map<TKey, Currency> closing;
        for (const auto& [k, m] : book) {
            if (std::get<1>(k) == 2024) closing[std::get<0>(k)] += m.Net;
        }
        Currency retained;
        for (const auto& [key, c] : closing) {
            if (TypeOf(key.Account) == 3 || TypeOf(key.Account) == 4 || key.Account == kRetainedEarnings) {
                retained += c;
            } else if (c != Currency{}) {
                opening_[key] = c;  // no row is made for a zero balance
            }
        }
        opening_[TKey{kRetainedEarnings, 0, 0}] += retained;
        for (const auto& [k, m] : book) {
            if (std::get<1>(k) == kYear) keys_[Display(std::get<0>(k))] = std::get<0>(k);
        }
        for (const auto& [key, c] : opening_) keys_[Display(key)] = key;
        for (int a = 1; a <= kAccounts; ++a) budgeted_[Display(TKey{a, 0, 0})] = TKey{a, 0, 0};
    }

    // Opening of period p, and the moves of periods p to t, of a key in the year.
    Currency Opening(const TKey& key, int p) const {
        const auto found = opening_.find(key);
        Currency sum = found == opening_.end() ? Currency{} : found->second;
        for (int k = 1; k < p; ++k) sum += Moves(key, k, k).Net;
        return sum;
    }
    TMoves Moves(const TKey& key, int p, int t) const {
        TMoves sum;
        for (int k = p; k <= t; ++k) {
            const auto found = book_.find({key, kYear, k});
            if (found == book_.end()) continue;
            sum.Debits += found->second.Debits;
            sum.Credits += found->second.Credits;
            sum.Net += found->second.Net;
            sum.Count += found->second.Count;
        }
        return sum;
    }
    // The key of an account display among the keys of the year, or with budget
    // too among every account's budget key.
    const TKey* KeyOf(const std::string& display, bool budget = false) const {
        const auto found = keys_.find(display);
        if (found != keys_.end()) return &found->second;
        const auto plain = budgeted_.find(display);
        return budget && plain != budgeted_.end() ? &plain->second : nullptr;
    }
    std::size_t KeyCount() const { return keys_.size(); }

private:
    const TBook& book_;
    std::map<TKey, Currency> opening_;
    std::map<std::string, TKey> keys_, budgeted_;
};

std::optional<std::string> CheckAgainstBook(const TReport& r, TLedgerReport& report, const TBookCheck& book) {
    const int t = r.PeriodTo >= 1 ? r.PeriodTo : r.Period;
    auto fail = [](const std::string& account, const char* what) {
        return std::optional<std::string>(account + ": " + what + " differs from the posted vouchers");
    };
    std::size_t lines = 0;
    if (r.Kind == TKind::Summary) {
        for (const TSummaryLine& l : static_cast<TrptGeneralLedgerSummary&>(report).Summary().Lines) {
            const TKey* key = book.KeyOf(l.GLAccountwSubs);
            if (!key) return fail(l.GLAccountwSubs, "the key");
            const TMoves m = book.Moves(*key, r.Period, t);
            if (l.Opening != book.Opening(*key, r.Period)) return fail(l.GLAccountwSubs, "the opening");
            if (l.Debits != m.Debits || l.Credits != m.Credits) return fail(l.GLAccountwSubs, "debits or credits");
            if (l.Closing != book.Opening(*key, t + 1)) return fail(l.GLAccountwSubs, "the closing");
            ++lines;
        }
    } else if (r.Kind == TKind::TrialBalance) {
        for (const TTrialBalanceLine& l : static_cast<TrptTrialBalance&>(report).Balances().Lines) {
            const TKey* key = book.KeyOf(l.GLAccountwSubs, true);
            if (!key) return fail(l.GLAccountwSubs, "the key");
            if (l.ActualBalance != book.Opening(*key, t + 1)) return fail(l.GLAccountwSubs, "the balance");
            if (l.ActualChange != book.Opening(*key, t + 1) - book.Opening(*key, r.Period)) {
                return fail(l.GLAccountwSubs, "the change");
            }
            const bool budgeted = key->Sub1 == 0 && key->Sub2 == 0;
            if (budgeted && l.BudgetBalance != Currency::FromRaw(1000000LL * t)) return fail(l.GLAccountwSubs, "the budget");
            ++lines;
        }
    } else {
        for (const TLedgerAccount& a : static_cast<TrptGeneralLedger&>(report).Accounts()) {
            const TKey* key = book.KeyOf(a.GLAccountwSubs);
            if (!key) return fail(a.GLAccountwSubs, "the key");
            const TMoves m = book.Moves(*key, r.Period, t);
            if (static_cast<int>(a.Entries.size()) != m.Count) return fail(a.GLAccountwSubs, "the number of lines");
            if (a.TotalDebits != m.Debits || a.TotalCredits != m.Credits) return fail(a.GLAccountwSubs, "debits or credits");
            if (a.Opening != book.Opening(*key, r.Period)) return fail(a.GLAccountwSubs, "the opening");
            ++lines;
        }
    }
    // The trial balance adds budget-only keys; the others have one line per key of the year.
    if (lines < book.KeyCount()) {
        return "fewer lines than keys of the year: " + std::to_string(lines) + " / " + std::to_string(book.KeyCount());
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------

int RunSizes(char** argv) {
    int result = 0;
    for (const char* lines : {"100000", "1000000"}) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("OSTREL_REPORTS_BENCH_LINES", lines, 1);
            ::execv("/proc/self/exe", argv);
            std::perror("execv");
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result = 1;
        std::printf("\n");
    }
    return result;
}

TOptions ReadOptions() {
    TOptions o;
    if (Env("OSTREL_REPORTS_BENCH_QUICK")) {
        o.Lines = 10000;
        o.Repeats = 1;
    }
    if (const char* v = Env("OSTREL_REPORTS_BENCH_LINES")) o.Lines = static_cast<std::size_t>(std::max(1000L, std::atol(v)));
    if (const char* v = Env("OSTREL_REPORTS_BENCH_REPEATS")) o.Repeats = std::max(1, std::atoi(v));
    if (const char* v = Env("OSTREL_REPORTS_BENCH_CACHE_MIB")) o.CacheMiB = std::max(0, std::atoi(v));
    if (const char* v = Env("OSTREL_REPORTS_BENCH_ONLY")) o.Only = v;
    if (const char* v = Env("OSTREL_REPORTS_BENCH_PERF_FIFO")) o.PerfFifo = v;
    o.Plan = Env("OSTREL_REPORTS_BENCH_PLAN") != nullptr;
    o.Keep = Env("OSTREL_REPORTS_BENCH_KEEP") != nullptr;
    return o;
}

// A folder of this run's own.
std::filesystem::path MakeRunFolder() {
    const char* parent = Env("OSTREL_REPORTS_BENCH_DIR");
    std::string templ = ((parent ? std::filesystem::path(parent) : std::filesystem::temp_directory_path()) /
                         "ostrel-reports-bench-XXXXXX")
                            .string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot make a folder from " + templ);
    return templ;
}

// The program's report, prepared by the wizard and loaded; with rows (the
// checked run) the query's rows are read first and its SQL text and parameter
// values are taken for SQLite.
std::unique_ptr<TLedgerReport> EngineLedgerReport(TReport& r, TfrmGLReports& wizard, TQueryRows* rows) {
    std::unique_ptr<TLedgerReport> report = wizard.PrepareLedgerReport();
    if (rows) {
        TVOVIDAQuery& query = *report->qryGLAccnt;
        r.Sql = query.SQL().Text();
        for (const char* name : {"SelectedGLYear", "SelectedGLYear1", "SelectedGLYear2", "GLYear", "GLPeriod",
                                 "GLYearTo", "GLPeriodTo"}) {
            if (query.Params().FindParam(name)) r.Params[name] = query.ParamByName(name)->Value();
        }
        *rows = ReadEngineRows(query);
    }
    TLoadAccess::Run(*report);
    return report;
}

int Bench(int argc, char** argv, const TOptions& o, const std::filesystem::path& run) {
    // The program's settings, private folder and temporary files in this run's folder.
    for (const char* sub : {"home", "tmp", "runtime", "company"}) std::filesystem::create_directories(run / sub);
    std::filesystem::permissions(run / "runtime", std::filesystem::perms::owner_all);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TMPDIR", (run / "tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (run / "runtime").c_str(), 1);
    // The headless platform's notes on window calls it leaves out are no news here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || text.startsWith(QStringLiteral("This plugin does not support"))) return;
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::setenv(name, (run / "home").c_str(), 1);
    QApplication app(argc, argv);
    Application().Initialize();
    Application().SetTitle(QStringLiteral("Ostrel General Ledger"));
    TPrintedMessages messages;
    TMessageService* previousMessages = SetMessageService(&messages);
    TfrmGLReports::Today = [] { return std::make_pair(kYear, 10); };

    Application().CreateForm(frmOstrel, QStringList{QStringLiteral("OstrelGL")});
    if (o.CacheMiB > 0) {
        TVOVIDAEngine* engine = GetEngineComponent();
        engine->SetMaxTableDataBufferSize(o.CacheMiB * MiB / 2);
        engine->SetMaxTableIndexBufferSize(o.CacheMiB * MiB / 2);
        engine->SetMaxTableDataBufferCount(std::numeric_limits<std::int32_t>::max());
        engine->SetMaxTableIndexBufferCount(std::numeric_limits<std::int32_t>::max());
    }
    const std::string folder = (run / "company").string();

    // The company, through the program.
    TVoucherSource source(o.Lines);
    double posting = 0, writing = 0;
    const double made = Time([&] {
        frmOstrel->VOVIDADatabase1->SetDirectory(folder);
        CreateAllTables();
        WriteChart();
        frmOstrel->VOVIDASession1->GetDatabase(0)->CloseDataSets();
        frmOstrel->VOVIDASession1->Close();
        if (!frmOstrel->OpenCompany(QString(), QString::fromStdString(folder))) {
            throw std::runtime_error("the company did not open");
        }
        for (;;) {
            const std::vector<TVoucher> batch = source.Next(kBatchLines);
            if (batch.empty()) break;
            writing += Time([&] { WriteVouchers(batch); });
            TModalResult posted = mrNone;
            posting += Time([&] { posted = PostJournalVouchers(); });
            if (posted != mrOk) throw std::runtime_error("the posting ended with " + std::to_string(static_cast<int>(posted)));
        }
        RunYearEnd();
    });
    auto lookUps = std::make_unique<TdmLookUps>(nullptr);
    const TBookCheck book(source.Book());

    // SQLite's copy.
    TSqliteBenchDatabase db;
    db.Open((run / "company.db").string(), LiteSettings(o));
    const double copied = Time([&] { MakeLiteCompany(db); });

    std::printf("Ledger reports on the program's path: the program against SQLite %s, fiscal year %d\n", SQLITE_VERSION,
                kYear);
    std::printf("company: %s posted history lines, %s account keys of %d (%d accounts); vouchers written %.1f s, "
                "posted %.1f s, all made in %.1f s; SQLite's copy %.1f s\n",
                Thousands(source.HistoryLines()).c_str(), Thousands(book.KeyCount()).c_str(), kYear, kAccounts, writing,
                posting, made, copied);
    std::printf("%s%s\n", SettingsLine(LiteSettings(o)).c_str(),
                o.CacheMiB > 0 ? "" : "; the program's own tuning, caches per open table");
    std::printf("work folder %s\n\n", run.c_str());

    std::vector<TReport> reports = {
        {"trial balance, period 6", TKind::TrialBalance, 6, 0, {}, {}, {}},
        {"trial balance, periods 4 to 9", TKind::TrialBalance, 4, 9, {}, {}, {}},
        {"general ledger summary, periods 4 to 9", TKind::Summary, 4, 9, {}, {}, {}},
        {"general ledger, periods 4 to 9", TKind::Ledger, 4, 9, {}, {}, {}},
        {"balance sheet, period 9", TKind::BalanceSheet, 9, 0, {}, {}, {}},
        {"income statement, periods 4 to 9", TKind::IncomeStatement, 4, 9, {}, {}, {}},
    };
    std::erase_if(reports, [&](const TReport& r) { return std::string(r.Title).find(o.Only) == std::string::npos; });
    TLiteReports lite(db);

    // Correctness first.
    for (TReport& r : reports) {
        TfrmGLReports& w = Wizard(r);
        std::optional<std::string> problem;
        TFigureLines mine, theirs;
        if (r.Ledger()) {
            TQueryRows engineRows;
            std::unique_ptr<TLedgerReport> report = EngineLedgerReport(r, w, &engineRows);
            mine = LedgerFigures(r.Kind, *report);
            problem = CheckAgainstBook(r, *report, book);
            report.reset();
            if (o.Plan) {
                std::fprintf(stderr, "%s:\n", r.Title);
                lite.Plan(ForSqlite(r.Sql, r.Kind == TKind::Summary));
            }
            if (!problem) problem = CompareRows(engineRows, lite.Rows(r));
            if (!problem) theirs = lite.Ledger(r);
        } else {
            mine = EngineStatement(r, &w);
            theirs = lite.Statement(r);
        }
        w.btnCancelClick();
        if (!problem) problem = CompareFigures(mine, theirs);
        if (problem) {
            std::printf("DIFFERENT: %s: %s\n", r.Title, problem->c_str());
            return 1;
        }
        std::printf("%-42s %7zu lines, the same on both sides\n", r.Title, mine.size());
    }
    std::printf("query rows and figures agree on both sides, and with the posted vouchers\n\n");

    // Timed, alternating.
    std::vector<double> mine(reports.size(), 1e300), theirs(reports.size(), 1e300);
    for (int repeat = 0; repeat < o.Repeats; ++repeat) {
        for (std::size_t i = 0; i < reports.size(); ++i) {
            TReport& r = reports[i];
            TfrmGLReports& w = Wizard(r);
            Perf(o, "enable");
            mine[i] = std::min(mine[i], Time([&] {
                                   if (r.Ledger()) EngineLedgerReport(r, w, nullptr).reset();
                                   else EngineStatement(r, nullptr);
                               }));
            Perf(o, "disable");
            w.btnCancelClick();
            theirs[i] = std::min(theirs[i], Time([&] {
                                     if (r.Ledger()) lite.Ledger(r);
                                     else lite.Statement(r);
                                 }));
        }
    }
    std::printf("%-42s %10s %10s %8s\n", "report (fastest of runs)", "program s", "SQLite s", "ratio");
    for (std::size_t i = 0; i < reports.size(); ++i) {
        std::printf("%-42s %10.4f %10.4f %8.2f\n", reports[i].Title, mine[i], theirs[i], mine[i] / theirs[i]);
    }

    db.Close();
    lookUps.reset();
    frmOstrel->VOVIDASession1->Close();
    Application().DestroyForms();
    ShutdownEngineComponent();
    SetMessageService(previousMessages);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!Env("OSTREL_REPORTS_BENCH_LINES") && !Env("OSTREL_REPORTS_BENCH_QUICK")) return RunSizes(argv);
    const TOptions options = ReadOptions();
    std::filesystem::path run;
    int result = 1;
    try {
        run = MakeRunFolder();
        result = Bench(argc, argv, options, run);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        result = 1;
    }
    if (!run.empty() && !options.Keep) {
        std::error_code ignored;
        std::filesystem::remove_all(run, ignored);
    }
    return result;
}
