// The printed statement: the page dump of a small statement in several
// formats, the geometry check, the account rows, the in-memory redirect and
// the preview window (a PNG and a PDF under OSTREL_SCREENSHOT_DIR).
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <iostream>

#include "platform/preview_form.h"
#include "platform/report_export.h"
#include "platform/report_layout.h"
#include "reports/financial_stmt_report.h"
#include "reports/statement_generator.h"
#include "reports/tests/statement_test_fixture.h"
#include "tests/support/report_checks.h"

namespace ostrel {
namespace {

class FinancialStmtReportTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        AddAccount(1, "4000", "Sales", 3);
        AddAccount(2, "5000", "Rent", 4);
        AddSubAccount(1, 1, "N", "North");
        std::array<double, 13> sales{}, rent{}, rentNorth{}, lastSales{};
        for (int i = 1; i <= 12; ++i) {
            sales[i] = -1000.0 * i;
            rent[i] = 100.0 * i;
            rentNorth[i] = 10.5;
            lastSales[i] = -500;
        }
        AddAmounts("GLActual.DAT", 1, 0, 0, 0, 2024, sales);
        AddAmounts("GLActual.DAT", 1, 0, 0, 0, 2023, lastSales);
        AddAmounts("GLActual.DAT", 2, 0, 0, 0, 2024, rent);
        AddAmounts("GLActual.DAT", 2, 1, 0, 0, 2024, rentNorth);
        AddAmounts("GLBudget.DAT", 2, 0, 0, 0, 2024, rent);
        AddStatement(0, "Income Statement", "Net Change: Simple");
        TStatementGenerator({}, 0).BuildIncomeStatement();
    }
    std::unique_ptr<TrptFinancialStmt> Report(const char* format, int from, int to, bool detail = false) {
        auto report = std::make_unique<TrptFinancialStmt>();
        report->ReportYear = 2024;
        report->ReportPeriod = from;
        report->ReportPeriodTo = to;
        report->SelectedStmtID = 0;
        report->StmtTitle = "Income Statement";
        report->ColumnFormat = format;
        report->ShowAccountDetail = detail;
        report->QuickReport().PrintTime = 45000;
        report->PrepareStatement();
        return report;
    }
    // The dump without the footer's print time.
    static std::vector<std::string> Dump(TrptFinancialStmt& report) {
        std::shared_ptr<TReportPages> pages = report.Prepare();
        EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>{});
        std::vector<std::string> dump;
        for (const std::string& line : testsupport::DumpReportPages(*pages)) {
            if (line.find("Printed at") == std::string::npos) dump.push_back(line);
        }
        return dump;
    }
};

TEST_F(FinancialStmtReportTest, PageDumpOfASimpleStatementFromPeriodOne) {
    std::unique_ptr<TrptFinancialStmt> report = Report("Net Change: Simple", 1, 4);
    // A range from period 1: one column, no caption.
    EXPECT_EQ(Dump(*report), (std::vector<std::string>{
        "1 36.0 36.0 Income Statement*", "1 50.0 36.0 Acme Ltd*", "1 63.0 36.0 Period: 1/2024 - 4/2024",
        "1 104.0 45.0 Revenue*", "1 117.5 63.0 Sales", "1 117.5 221.0 10,000.00", "1 130.8 224.0 rule 50.0",
        "1 132.5 54.0 Total Revenue", "1 132.5 221.0 10,000.00", "1 158.0 45.0 Expenses*", "1 171.5 63.0 Rent",
        "1 171.5 221.0 1,042.00", "1 184.8 224.0 rule 50.0", "1 186.5 54.0 Total Expenses",
        "1 186.5 221.0 1,042.00", "1 213.3 224.0 rule 50.0", "1 215.0 54.0 Net Income", "1 215.0 221.0 8,958.00",
        "1 738.5 36.0 rule 518.0", "1 742.0 454.0 Page 1"}));
}

TEST_F(FinancialStmtReportTest, BudgetComparisonWithAccountRows) {
    std::unique_ptr<TrptFinancialStmt> report = Report("Net Change: Compare budget", 3, 5, true);
    report->lblSubaccounts->SetCaption("Subaccounts: all");
    report->memoNotes->SetCaption("Figures before the year-end adjustments.");
    const std::vector<std::string> dump = Dump(*report);
    // Sub-accounts line and notes under the period; upper captions over the
    // period and year-to-date pairs; each account row beside its line, its
    // name two blanks after its number; the expense rows (5000 and 5000-N)
    // add up to their line.
    for (const char* want : {"1 74.0 36.0 Subaccounts: all", "1 85.0 36.0 Figures before the year-end adjustments.",
                             "1 106.0 277.0 Period 3-5*", "1 106.0 445.0 Year to Date*", "1 117.0 501.0 Variance*",
                             "1 143.5 221.0 12,000.00", "1 155.5 81.0 4000", "1 155.5 100.5 Sales",
                             "1 208.5 221.0 1,231.50", "1 208.5 501.0 52.50", "1 220.5 221.0 1,200.00",
                             "1 231.5 81.0 5000-N", "1 231.5 107.8 Rent - North", "1 231.5 221.0 31.50",
                             "1 243.8 504.0 rule 50.0"}) {
        EXPECT_NE(std::find(dump.begin(), dump.end(), want), dump.end()) << want;
    }
    // Totals list no accounts.
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(), [](const std::string& l) { return l.find(" 81.0 ") != std::string::npos; }), 3);
}

TEST_F(FinancialStmtReportTest, PeriodOneBalanceComparisonTakesLastYear) {
    std::unique_ptr<TrptFinancialStmt> report = Report("Balance: Compare period", 2, 1);
    // A balance format reports one period: the last of the range.
    EXPECT_EQ(report->Layout().PeriodLine, "Period: 1/2024");
    const std::vector<std::string> dump = Dump(*report);
    // Sales, a revenue line under a balance format, keeps the ledger sign: the
    // balance at period 1 is 1,000 credit, at the end of last year 6,000 credit.
    for (const char* want : {"1 91.0 221.0 Period 1*", "1 91.0 277.0 Prior Period*", "1 91.0 333.0 Variance*",
                             "1 117.5 221.0 (1,000.00)", "1 117.5 277.0 (6,000.00)", "1 117.5 333.0 5,000.00"}) {
        EXPECT_NE(std::find(dump.begin(), dump.end(), want), dump.end()) << want;
    }
}

// The standard statements of the reports wizard are built in memory tables; the
// report reads them there.
TEST_F(FinancialStmtReportTest, ReadsAStatementFromMemoryTables) {
    for (const char* t : {"FStmtLin", "FStmtLAc", "FStmtLTo"}) {
        ExecCompanySQL(std::string("DROP TABLE IF EXISTS \"\\Memory\\") + t + "\"");
        ExecCompanySQL(std::string("SELECT * INTO \"\\Memory\\") + t + "\" FROM " + t + " WHERE 1=2");
    }
    ExecCompanySQL("CREATE INDEX Primary ON \"\\Memory\\FStmtLAc\" (StmtID, Seq)");
    ExecCompanySQL("CREATE INDEX StmtIDTotalLineSeq ON \"\\Memory\\FStmtLTo\" (StmtID, TotalLineSeq)");
    TStatementGenerator({"Memory", "FStmtLin", "FStmtLAc", "FStmtLTo"}, 1).BuildBalanceSheet();
    auto report = std::make_unique<TrptFinancialStmt>();
    report->UseMemoryStatement();
    report->ReportYear = 2024;
    report->ReportPeriod = 12;
    report->SelectedStmtID = 1;
    report->StmtTitle = "Balance Sheet";
    report->ColumnFormat = "Balance: Simple";
    report->PrepareStatement();
    const std::vector<std::string> dump = Dump(*report);
    // Retained earnings: sales 78,000 credit less rent 7,926 debit, as a liability.
    bool earnings = false;
    for (const std::string& l : dump) earnings |= l.ends_with("70,074.00");
    EXPECT_TRUE(earnings);
    EXPECT_NE(std::find_if(dump.begin(), dump.end(), [](const std::string& l) { return l.ends_with("Total Liabilities & Equity"); }),
              dump.end());
    report.reset();
    for (const char* t : {"FStmtLin", "FStmtLAc", "FStmtLTo"}) ExecCompanySQL(std::string("DROP TABLE \"\\Memory\\") + t + "\"");
}

// The preview as a user sees it, and its PDF, under OSTREL_SCREENSHOT_DIR.
TEST_F(FinancialStmtReportTest, PreviewScreenshotAndPdf) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    std::unique_ptr<TrptFinancialStmt> report = Report("Net Change: Compare year", 3, 5, true);
    report->lblSubaccounts->SetCaption("Subaccounts: all");
    report->memoNotes->SetCaption("Figures before the year-end adjustments.");
    ExportReportToPdf(*report->Prepare(), QString::fromLocal8Bit(dir) + "/financial_stmt.pdf");
    bool closed = false;
    TrptFinancialStmt* shown = report.get();
    TrptFinancialStmt::PreviewAndFree(std::move(report));
    (void)shown;
    for (int i = 0; i < 50; ++i) Application().ProcessMessages();
    ASSERT_TRUE(frmPreview);
    frmPreview->grab().save(QString::fromLocal8Bit(dir) + "/financial_stmt_preview.png");
    frmPreview->Close();
    for (int i = 0; i < 10; ++i) Application().ProcessMessages();
    closed = frmPreview.isNull();
    EXPECT_TRUE(closed);

}

}  // namespace
}  // namespace ostrel
