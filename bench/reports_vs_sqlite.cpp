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
//     only where SQLite's dialect needs it (ForSqlite, bench/reports_on_sqlite.h):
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/report_bench_company.h"
#include "bench/report_runs.h"
#include "bench/reports_on_sqlite.h"
#include "bench/side_by_side.h"
#include "bench/sqlite_bench_database.h"
#include "companydb/lookups_module.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "reports/financial_stmt_report.h"
#include "reports/gl_reports_checks.h"
#include "reports/gl_reports_form.h"
#include "reports/ledger_report_figures.h"
#include "reports/ledger_reports.h"
#include "reports/standard_statements.h"
#include "reports/statement_calculation.h"
#include "reports/statement_model.h"
#include "shell/ostrel_form.h"
#include "storage/components/engine_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"

namespace {

using namespace ledgerbench;
using namespace ostrel;
using vovida::Currency;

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
// The program's side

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

// The open query's rows, as text.
TQueryRows ReadEngineRows(TVOVIDAQuery& query) {
    TQueryRows result;
    for (int i = 0; i < query.FieldCount(); ++i) result.Columns.push_back(query.Fields()[i]->FieldName());
    for (query.First(); !query.Eof(); query.Next()) {
        std::vector<std::string> row;
        for (int i = 0; i < query.FieldCount(); ++i) {
            const TField* f = query.Fields()[i];
            if (f->IsNull()) row.push_back("NULL");
            else if (IsTextField(f->DataType())) row.push_back(TextValue(f->AsString()));
            else if (f->DataType() == ftBoolean) row.push_back(f->AsBoolean() ? "1" : "0");
            else row.push_back(NumberText(f->AsFloat()));
        }
        result.Rows.push_back(std::move(row));
    }
    return result;
}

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
    const TMakingTimes made = MakeProgramCompany(folder, source);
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
                Thousands(source.HistoryLines()).c_str(), Thousands(book.KeyCount()).c_str(), kYear, kAccounts,
                made.Writing, made.Posting, made.All, copied);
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
