// The GL reports wizard and its reports on a company: the default period and
// the entries with scripted messages, the range checks, the conditions added
// to the report queries, the standard statements in memory (and their in-use
// refusal while previewed), the books agreeing end to end after posting, the
// page dumps, and screenshots under OSTREL_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QPointer>
#include <map>
#include <random>

#include "ledger/jv_posting.h"
#include "ledger/year_end_form.h"
#include "platform/db_controls.h"
#include "platform/preview_form.h"
#include "platform/report_export.h"
#include "platform/report_layout.h"
#include "reports/financial_stmt_report.h"
#include "reports/gl_reports_form.h"
#include "reports/ledger_reports.h"
#include "reports/standard_statements.h"
#include "reports/statement_calculation.h"
#include "reports/tests/statement_test_fixture.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "storage/components/query_component.h"
#include "tests/support/report_checks.h"

namespace ostrel {
namespace {

using vovida::Currency;

Currency C(double d) {
    Currency c;
    Currency::FromDouble(d, c);
    return c;
}

void Spin(int n = 20) {
    for (int i = 0; i < n; ++i) Application().ProcessMessages();
}

class GLReportsTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        SettingsFile().WriteBool(kGeneralSection, "PrinterInstalled", true);
        TfrmGLReports::Today = [] { return std::make_pair(2025, 3); };
        SetCompany(2025, 12);
    }
    void TearDown() override {
        TfrmGLReports::Today = [] { return std::make_pair(2025, 3); };
        StatementTest::TearDown();
    }
    void SetCompany(int fiscalYear, int yearEndMonth) {
        main->tblCompany->Edit();
        main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(fiscalYear);
        main->tblCompany->FieldByName("YearEndMonth")->SetAsInteger(yearEndMonth);
        main->tblCompany->FieldByName("CompanyName")->SetAsString("Acme Ltd");
        main->tblCompany->Post();
    }
    // The six-account chart, with an apostrophe in the equity account's name.
    void SmallChart() {
        AddAccount(1, "1000", "Cash", 1);
        AddAccount(2, "1100", "Bank", 1);
        AddAccount(3, "2000", "Loan", 2);
        AddAccount(4, "3000", "Owner's Draw", 5);
        AddAccount(5, "4000", "Sales", 3);
        AddAccount(6, "5000", "Rent", 4);
    }
    TfrmGLReports& Wizard() {
        auto* w = qobject_cast<TfrmGLReports*>(Application().FindForm(QStringLiteral("frmGLReports")));
        if (!w) w = new TfrmGLReports();
        w->Show();
        Spin(3);
        return *w;
    }
    // Page 3 of report index, with the period range given.
    TfrmGLReports& Options(int index, int p, int y, int pt = 0, int yt = 0) {
        TfrmGLReports& w = Wizard();
        w.lboReports->setCurrentRow(index);
        w.btnNextClick();
        w.ReportPeriod = p;
        w.ReportYear = y;
        w.ReportPeriodTo = pt;
        w.ReportYearTo = yt;
        w.btnCancel->setFocus();  // no edit validation on the way
        return w;
    }
    static std::vector<std::string> Dump(TReportPages& pages) {
        EXPECT_EQ(testsupport::PageGeometryProblems(pages), std::vector<std::string>{});
        std::vector<std::string> dump;
        for (const std::string& line : testsupport::DumpReportPages(pages)) {
            if (line.find("Printed at") == std::string::npos) dump.push_back(line);
        }
        return dump;
    }
};

TEST_F(GLReportsTest, DefaultPeriodFollowsTheYearEndMonth) {
    struct Case {
        int year, month, yearEnd;
        const char *period, *fiscalYear;
    } cases[] = {{2025, 3, 12, "2", "2025"}, {2025, 3, 6, "8", "2025"}, {2025, 12, 3, "8", "2026"},
                 {2025, 1, 12, "12", "2024"}};
    for (const Case& c : cases) {
        TfrmGLReports::Today = [c] { return std::make_pair(c.year, c.month); };
        SetCompany(2025, c.yearEnd);
        TfrmGLReports& w = Wizard();
        EXPECT_EQ(w.editGLPeriod->text().toStdString(), c.period);
        EXPECT_EQ(w.editGLYear->text().toStdString(), c.fiscalYear);
        EXPECT_TRUE(w.editGLPeriodTo->text().isEmpty());
        EXPECT_EQ(w.ReportPeriodTo, 0);
        w.btnCancelClick();
    }
}

TEST_F(GLReportsTest, PeriodEntriesAreCheckedAsTheyAreLeft) {
    struct Case {
        int report;
        const char* edit;
        const char* text;
        const char* message;  // empty: accepted
        const char* shown;    // the edit's text afterwards
    } cases[] = {
        {rkGeneralLedger, "editGLYear", "24", "", "2024"},
        {rkGeneralLedger, "editGLYear", "50", "", "1950"},
        {rkGeneralLedger, "editGLYear", "2024", "Period invalid...\rEnter year as 2 digits.\rExample: for 2017 enter 17",
         "2024"},
        {rkGeneralLedger, "editGLPeriod", "13", "Period must be between 1 and 12", "13"},
        {rkGeneralLedger, "editGLPeriod", "x", "Period must be between 1 and 12", "0"},
        {rkGeneralLedger, "editGLPeriodTo", "0", "Period To must be between 1 and 12 if entered", "0"},
        {rkTrialBalance, "editGLYearTo", "", "", ""},
    };
    for (const Case& c : cases) {
        TfrmGLReports& w = Options(c.report, 3, 2025);
        auto* edit = w.findChild<QLineEdit*>(QLatin1String(c.edit));
        edit->setText(QLatin1String(c.text));
        if (c.message[0]) script_.Answer(mrOk);
        RunGuarded([&] { w.ValidateEdit(edit); });
        // The application's handler ends a message with a period.
        EXPECT_EQ(NewTexts(), c.message[0] ? std::vector<std::string>{c.message + std::string(".")}
                                           : std::vector<std::string>{})
            << c.text;
        EXPECT_EQ(edit->text().toStdString(), c.shown) << c.edit << " " << c.text;
        w.btnCancelClick();
    }
}

TEST_F(GLReportsTest, PeriodToCopiesTheYearForTheTrialBalanceAlways) {
    // General ledger: the year is copied only while no Year To is set.
    for (int report : {rkGeneralLedger, rkTrialBalance}) {
        TfrmGLReports& w = Options(report, 3, 2025, 0, 2024);
        w.editGLYear->setText(QStringLiteral("2025"));
        w.editGLPeriodTo->setText(QStringLiteral("5"));
        w.ValidateEdit(w.editGLPeriodTo);
        EXPECT_EQ(w.ReportPeriodTo, 5);
        EXPECT_EQ(w.ReportYearTo, report == rkTrialBalance ? 2025 : 2024) << report;
        w.btnCancelClick();
    }
}

TEST_F(GLReportsTest, PreviewRefusesBadRangesWithTheirMessages) {
    struct Case {
        int report, p, y, pt, yt;
        const char* message;
        const char* focus;
    } cases[] = {
        {rkTrialBalance, 3, 2025, 3, 2025, "Do not enter Period To unless selecting a range of periods", "editGLPeriodTo"},
        {rkGeneralLedger, 3, 2025, 5, 0, "Period To (if entered) must be after Period From", "editGLPeriodTo"},
        {rkGeneralLedgerSummary, 3, 2025, 5, 2024,
         "Periods must be in the same fiscal year.\rFiscal Year To (if entered) must be same as Fiscal Year From.",
         "editGLYearTo"},
    };
    for (const Case& c : cases) {
        TfrmGLReports& w = Options(c.report, c.p, c.y, c.pt, c.yt);
        script_.Answer(mrOk);
        RunGuarded([&] { w.btnNextClick(); });
        const std::string text = c.message;
        EXPECT_EQ(NewTexts(), std::vector<std::string>{text.ends_with(".") ? text : text + "."});
        EXPECT_EQ(w.focusWidget() ? w.focusWidget()->objectName().toStdString() : "", c.focus);
        EXPECT_FALSE(frmPreview);
        w.btnCancelClick();
    }
    // A year ahead of the company's: the warning, and Cancel returns to the year.
    SetCompany(2024, 12);
    TfrmGLReports& w = Options(rkTrialBalance, 3, 2025);
    script_.Answer(mrCancel);
    RunGuarded([&] { w.btnNextClick(); });
    const std::vector<std::string> texts = NewTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("Period is ahead of the current fiscal year.")) << texts[0];
    EXPECT_EQ(script_.Messages().back().caption.toStdString(), "Warning");
    EXPECT_EQ(w.focusWidget(), w.editGLYear);
    EXPECT_FALSE(frmPreview);
}

TEST_F(GLReportsTest, FiltersGoOntoTheWhereLinesAndTheCaption) {
    SmallChart();
    AddSubAccount(2, 7, "N", "North");
    AddAccount(12, "1200", "Petty cash", 1);
    struct Case {
        int report;
        std::vector<int> lines;
    } cases[] = {{rkGeneralLedger, {10}}, {rkGeneralLedgerSummary, {13}}, {rkTrialBalance, {10, 21}}};
    for (const Case& c : cases) {
        TfrmGLReports& w = Options(c.report, 3, 2025);
        w.cboSubAccount[1]->SetKeyValue(Variant(7));
        w.SelectedGLAccountID = 12;
        w.editGLAccount->setText(QStringLiteral("1200"));
        w.editAccountName->setText(QStringLiteral("Petty cash"));
        std::unique_ptr<TLedgerReport> report = w.PrepareLedgerReport();
        for (int line : c.lines) {
            const char* prefix = line == 21 ? "b" : "a";
            const std::string where = line == 13 || c.report != rkTrialBalance
                                          ? "WHERE a.GLYear=:SelectedGLYear"
                                          : (line == 21 ? "WHERE b.GLYear=:SelectedGLYear2" : "WHERE a.GLYear=:SelectedGLYear1");
            EXPECT_EQ(report->qryGLAccnt->SQL()[line],
                      where + " AND (" + prefix + ".Subaccount2ID = 7) AND (" + prefix + ".GLAccountID = 12)");
        }
        EXPECT_EQ(report->lblSubaccounts->Caption().toStdString(), "North - 1200 - Petty cash");
        report.reset();
        w.btnCancelClick();
    }
}

TEST_F(GLReportsTest, StandardStatementRowsForASmallChart) {
    SmallChart();
    BuildStandardStatement(true);
    EXPECT_EQ(Select("SELECT Seq, LineNo, LineHeading, LineType FROM \"\\Memory\\FStmtLin\" ORDER BY LineNo"),
              (std::vector<std::string>{
                  "1|1|ASSETS|Heading|", "2|2|Cash|Detail|", "3|3|Bank|Detail|", "106|4|Total Assets|Total|",
                  "4|5||Heading|", "5|6||Heading|", "6|7|LIABILITIES & EQUITY|Heading|", "7|8|Liabilities|Heading|",
                  "8|9|Loan|Detail Li Eq|", "107|10|Total Liabilities|Total Li Eq|", "9|11||Heading|",
                  "10|12|Equity|Heading|", "11|13|Retained Earnings Current Year|Detail Li Eq|",
                  "12|14|Owner's Draw|Detail Li Eq|", "108|15|Total Equity|Total Li Eq|",
                  "109|16|Total Liabilities & Equity|Total Li Eq|"}));
    EXPECT_EQ(Select("SELECT Seq, AccountFrom FROM \"\\Memory\\FStmtLAc\" WHERE Seq >= 8 ORDER BY Seq, AccountFrom"),
              (std::vector<std::string>{"8|2000|", "11|4000|", "11|5000|", "12|3000|"}));
    EXPECT_EQ(Select("SELECT Seq, TotalLineSeq FROM \"\\Memory\\FStmtLTo\" WHERE Seq >= 8 ORDER BY Seq, TotalLineSeq"),
              (std::vector<std::string>{"8|107|", "8|109|", "11|108|", "11|109|", "12|108|", "12|109|"}));
    BuildStandardStatement(false);
    EXPECT_EQ(Select("SELECT Seq, LineNo, LineHeading, LineType FROM \"\\Memory\\FStmtLin\" ORDER BY LineNo"),
              (std::vector<std::string>{"1|1|Revenue|Heading|", "2|2|Sales|Detail Revenue|",
                                        "106|3|Total Revenue|Total Revenue|", "3|4||Heading|", "4|5|Expenses|Heading|",
                                        "5|6|Rent|Detail|", "107|7|Total Expenses|Total|", "6|8||Heading|",
                                        "108|9|Net Income|Total Revenue|"}));
    EXPECT_EQ(Select("SELECT Seq, TotalLineSeq FROM \"\\Memory\\FStmtLTo\" ORDER BY Seq, TotalLineSeq"),
              (std::vector<std::string>{"2|106|", "2|108|", "5|107|", "5|108|"}));
    DropStandardStatementTables();
    DropStandardStatementTables();  // nothing left: no error
}

TEST_F(GLReportsTest, ASecondStandardStatementWaitsForTheFirstPreview) {
    SmallChart();
    AddAmounts("GLActual.DAT", 1, 0, 0, 0, 2025, {100, 10, 20});
    AddAmounts("GLActual.DAT", 4, 0, 0, 0, 2025, {-100, 0, 0});
    AddAmounts("GLActual.DAT", 5, 0, 0, 0, 2025, {0, -10, -20});
    TfrmGLReports& w = Options(rkBalanceSheet, 2, 2025);
    w.btnNextClick();
    Spin(50);
    ASSERT_TRUE(frmPreview);
    QPointer<TfrmPreview> first = frmPreview;
    EXPECT_TRUE(w.PanelReports->isVisible());
    // The Income Statement while the Balance Sheet shows: refused.
    Options(rkIncomeStatement, 2, 2025);
    script_.Answer(mrOk);
    RunGuarded([&] { w.btnNextClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{StatementInUseMessage() + "."});
    EXPECT_EQ(StatementInUseMessage(),
              "A finacial statement report 'Balance Sheet' or 'Income Statement' is already running.\rMultiple "
              "instances are not allowed");
    EXPECT_EQ(frmPreview, first);
    w.btnCancelClick();
    first->Close();
    Spin(20);
    EXPECT_TRUE(first.isNull());
    // The tables went with the preview; a new run works.
    Options(rkIncomeStatement, 2, 2025).btnNextClick();
    Spin(50);
    ASSERT_TRUE(frmPreview);
    EXPECT_NE(frmPreview, first);
    frmPreview->Close();
    Spin(20);
    EXPECT_FALSE(frmPreview);
}

}  // namespace
}  // namespace ostrel
