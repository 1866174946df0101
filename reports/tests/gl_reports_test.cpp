// The GL reports wizard and its reports on a company: the default period and
// the entries with scripted messages, the range checks, the conditions added
// to the report queries, the standard statements in memory (and their in-use
// refusal while previewed), the books agreeing end to end after posting, the
// page dumps, and screenshots under OSTREL_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QWheelEvent>
#include <QListWidget>
#include <QPointer>
#include <algorithm>
#include <map>
#include <tuple>
#include <random>

#include "ledger/gl_account_form.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/jv_posting.h"
#include "ledger/year_end_form.h"
#include "platform/db_controls.h"
#include "platform/preview_form.h"
#include "platform/report_export.h"
#include "platform/report_layout.h"
#include "reports/financial_stmt_report.h"
#include "reports/financial_stmt_form.h"
#include "reports/gl_reports_form.h"
#include "reports/ledger_reports.h"
#include "reports/standard_statements.h"
#include "reports/statement_calculation.h"
#include "reports/tests/statement_test_fixture.h"
#include "shell/command_windows.h"
#include "shell/company_form.h"
#include "shell/ostrel_form.h"
#include "shell/settings_file.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "tests/support/window_test.h"
#include "tests/support/other_copy.h"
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
        w.editGLPeriod->setText(QString::number(p));
        w.editGLYear->setText(QString::number(y));
        w.editGLPeriodTo->setText(pt ? QString::number(pt) : QString());
        w.editGLYearTo->setText(yt ? QString::number(yt) : QString());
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
        {rkGeneralLedger, "editGLYear", "2024", "", "2024"},
        // A refusal names its box.
        {rkGeneralLedger, "editGLYear", "2050", "Year invalid...\rEnter year as 2 digits, or 4 from 1950 to 2049.\rExample: for 2017 enter 17",
         "2050"},
        {rkGeneralLedger, "editGLYearTo", "202",
         "Year To invalid...\rEnter year as 2 digits, or 4 from 1950 to 2049.\rExample: for 2017 enter 17", "202"},
        {rkGeneralLedger, "editGLPeriod", "13", "Period must be between 1 and 12", "13"},
        {rkGeneralLedger, "editGLPeriod", "x", "'x' is not a valid integer value for 'Period'", "x"},
        {rkGeneralLedger, "editGLPeriodTo", "0", "Period To must be between 1 and 12 if entered", "0"},
        {rkTrialBalance, "editGLYearTo", "", "", ""},
    };
    for (const Case& c : cases) {
        TfrmGLReports& w = Options(c.report, 3, 2025);
        auto* edit = w.findChild<QLineEdit*>(QLatin1String(c.edit));
        edit->setText(QLatin1String(c.text));
        if (c.message[0]) script_.Answer(mrOk);
        RunGuarded([&] { w.ValidateEdit(edit); });
        // The application's handler ends a message with a period (after a
        // letter or digit).
        const std::string told = c.message + std::string(std::string(c.message).ends_with('\'') ? "" : ".");
        EXPECT_EQ(NewTexts(), c.message[0] ? std::vector<std::string>{told} : std::vector<std::string>{}) << c.text;
        EXPECT_EQ(edit->text().toStdString(), c.shown) << c.edit << " " << c.text;
        w.btnCancelClick();
    }
}

// Fault pinned: a period typed and then the "..." account button clicked (it
// takes no focus) was not taken: the preview printed the period from before.
TEST_F(GLReportsTest, APeriodTypedIsTakenWhenTheAccountButtonIsClickedFirst) {
    SmallChart();
    TfrmGLReports& w = Options(rkTrialBalance, 11, 2025);
    QApplication::setActiveWindow(&w);
    w.editGLPeriod->setFocus(Qt::TabFocusReason);
    Spin(3);
    ASSERT_EQ(QApplication::focusWidget(), w.editGLPeriod);
    w.editGLPeriod->setText(QStringLiteral("12"));
    // The picker takes the activation from the wizard, as under a window manager.
    script_.OnModal([](TForm& picker) {
        QApplication::setActiveWindow(&picker);
        picker.SetModalResult(mrCancel);
    });
    testsupport::ClickWidget(w.btnGLAccount);
    QApplication::setActiveWindow(&w);
    Spin(3);
    EXPECT_EQ(w.ReportPeriod, 12);
    EXPECT_EQ(w.editGLPeriod->text(), "12");
    // A period refused on the way: the message once, and no picker.
    w.editGLPeriod->setFocus(Qt::TabFocusReason);
    w.editGLPeriod->setText(QStringLiteral("13"));
    script_.Answer(mrOk);
    testsupport::ClickWidget(w.btnGLAccount);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Period must be between 1 and 12."});
    EXPECT_EQ(w.ReportPeriod, 12);
    w.btnCancelClick();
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

// The other copy of the program for the test below (StartOtherCopy): opens the
// company folder it was handed, closes the year from Your Company as a user
// does (Year-End, OK, Yes, then the company window's OK) and signals 1.
TEST_F(GLReportsTest, DISABLED_YearEndCopy) {
    const auto copy = OpenHandedCopy();
    ASSERT_TRUE(copy);
    RegisterLedgerWindows();
    QPointer<TfrmCompany> company = new TfrmCompany();
    script_.OnModal([](TForm& form) { static_cast<TfrmYearEnd&>(form).btnOK->click(); }).Answer(mrYes);
    RunGuarded([&] { company->btnYearEndClick(); });
    RunGuarded([&] { company->btnOKClick(); });
    const std::vector<std::string> texts = NewTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("Year End: Permanently close 2025?")) << texts[0];
    copy->toHere.Post(1);
}

// Fault pinned: once another copy of the program had closed the year, the
// trial balance of the new year's first period warned here that "Period is
// ahead of the current fiscal year...": the wizard read the fiscal year as
// this copy had read the company record. It reads it as stored.
TEST_F(GLReportsTest, AYearTheOtherCopyClosedIsNotAheadHere) {
    SmallChart();
    ExecCompanySQL("UPDATE GLAccnt SET RetainedEarnings = (GLAccountID = 4)");
    Wizard().btnCancelClick();  // the company record read here, as of 2025
    testsupport::Channel toOther, toHere;
    testsupport::ChildProcess other(testsupport::StartOtherCopy(
        "GLReportsTest.DISABLED_YearEndCopy", main->VOVIDADatabase1->Directory(), toOther, toHere));
    const int reached = toHere.Wait();
    if (reached != 1) other.Kill();
    ASSERT_EQ(reached, 1);
    EXPECT_EQ(other.Join(), 0);
    TfrmGLReports& w = Options(rkTrialBalance, 1, 2026);
    RunGuarded([&] { w.btnNextClick(); });
    Spin(50);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    ASSERT_TRUE(frmPreview);
    frmPreview->Close();
    Spin(20);
}

TEST_F(GLReportsTest, FiltersGoOntoTheWhereLinesAndTheCaption) {
    SmallChart();
    AddSubAccount(2, 7, "N", "North");
    AddAccount(12, "1200", "Petty cash", 1);
    struct Case {
        int report;
        std::vector<int> lines;
    } cases[] = {{rkGeneralLedger, {10}}, {rkGeneralLedgerSummary, {12}}, {rkTrialBalance, {10, 21}}};
    for (const Case& c : cases) {
        TfrmGLReports& w = Options(c.report, 3, 2025);
        w.cboSubAccount[1]->SetKeyValue(Variant(7));
        w.SelectedGLAccountID = 12;
        w.editGLAccount->setText(QStringLiteral("1200"));
        w.editAccountName->setText(QStringLiteral("Petty cash"));
        std::unique_ptr<TLedgerReport> report = w.PrepareLedgerReport();
        for (int line : c.lines) {
            const char* prefix = line == 21 ? "b" : "a";
            const std::string where = c.report != rkTrialBalance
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

// Fault pinned: the wizard went on offering the sub-accounts it had read first
// (one added in GL Accounts was missing, one renamed or deleted stayed), a
// deleted one ran an empty report headed by its name without a word, and a
// renamed sub-account or account headed the report by its old name.
TEST_F(GLReportsTest, ListsAndHeadingsFollowTheChartOfAccounts) {
    SmallChart();
    AddSubAccount(1, 1, "10", "East Region");
    AddSubAccount(1, 2, "20", "West Region");
    AddAmounts("GLActual.DAT", 6, 1, 0, 0, 2025, {0, 0, 0, 40});
    auto names = [](TDBLookupComboBox& box) {
        std::vector<std::string> shown;
        for (int i = 0; i < box.count(); ++i) shown.push_back(box.itemText(i).toStdString());
        return shown;
    };
    // A sub-account of level 1 or an account saved through its dialog; id 0: a new one.
    auto saveSub = [](int id, const char* code, const char* name) {
        QPointer<TfrmGLAccountSub> dialog = new TfrmGLAccountSub();
        dialog->OpenLevel(1);
        if (id) {
            ASSERT_TRUE(dialog->tblGLAcSub->Locate("SubAccountID", Variant(id), {}));
            dialog->tblGLAcSub->Edit();
        } else {
            dialog->tblGLAcSub->Insert();
        }
        dialog->Show();
        dialog->tblGLAcSub->FieldByName("SubAccount")->SetAsString(code);
        dialog->tblGLAcSub->FieldByName("SubAccountName")->SetAsString(name);
        RunGuarded([&] { dialog->btnOKClick(); });
        Spin(3);
        EXPECT_TRUE(dialog.isNull()) << name;
    };
    auto saveAccount = [](int id, const char* number, const char* name) {
        QPointer<TfrmGLAccount> dialog = new TfrmGLAccount();
        if (id) {
            ASSERT_TRUE(dialog->tblGLAccnt->Locate("GLAccountID", Variant(id), {}));
            dialog->tblGLAccnt->Edit();
        } else {
            dialog->tblGLAccnt->Insert();
            dialog->tblGLAccnt->FieldByName("AccountType")->SetAsInteger(4);
        }
        dialog->Show();
        dialog->tblGLAccnt->FieldByName("GLAccount")->SetAsString(number);
        dialog->tblGLAccnt->FieldByName("AccountName")->SetAsString(name);
        RunGuarded([&] { dialog->btnOKClick(); });
        Spin(3);
        EXPECT_TRUE(dialog.isNull()) << name;
    };
    // The accounts the account picker offers, by number.
    auto offered = [this](TfrmGLReports& w) {
        std::vector<std::string> rows;
        script_.OnModal([&](TForm& form) {
            TVOVIDATable& t = *static_cast<TfrmGLAccountSearch&>(form).tblGLAccnt;
            for (t.First(); !t.Eof(); t.Next()) {
                rows.push_back(t.FieldByName("GLAccount")->AsString() + " " + t.FieldByName("AccountName")->AsString());
            }
            form.SetModalResult(mrCancel);
        });
        w.editGLAccount->setFocus();
        w.btnGLAccountClick(true);
        return rows;
    };
    // Previews the report and gives its printed lines.
    auto preview = [this](TfrmGLReports& w) {
        RunGuarded([&] { w.btnNextClick(); });
        Spin(50);
        std::vector<std::string> lines;
        if (!frmPreview) return lines;
        lines = Dump(*frmPreview->QRPreview1->Pages());
        frmPreview->Close();
        Spin(20);
        return lines;
    };
    auto has = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
        });
    };

    TfrmGLReports* w = &Options(rkTrialBalance, 3, 2025);
    EXPECT_EQ(names(*w->cboSubAccount[0]), (std::vector<std::string>{"East Region", "West Region"}));
    w->cboSubAccount[0]->SetKeyValue(Variant(1));
    w->SelectedGLAccountID = 6;
    w->editGLAccount->setText(QStringLiteral("5000"));
    w->editAccountName->setText(QStringLiteral("Rent"));

    // Renamed in GL Accounts while the wizard shows them: the lists follow at
    // once, and the report is headed by the names as saved.
    saveSub(1, "10", "Eastern Regi");
    saveSub(0, "40", "North Region");
    {
        auto* chart = new TfrmGLAccounts();
        chart->cboSubaccount->setCurrentIndex(1);
        chart->cboSubaccountChange();
        ASSERT_TRUE(chart->tblGLAcSub->Locate("SubAccountID", Variant(2), {}));
        script_.Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        chart->cboSubaccount->setCurrentIndex(0);
        chart->cboSubaccountChange();
        ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(3), {}));
        script_.Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        delete chart;
    }
    saveAccount(6, "5000", "Rent and rates");
    saveAccount(0, "6000", "Travel");
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Delete '20: West Region'?", "Delete '2000: Loan'?"}));
    EXPECT_EQ(names(*w->cboSubAccount[0]), (std::vector<std::string>{"Eastern Regi", "North Region"}));
    EXPECT_EQ(w->cboSubAccount[0]->currentText(), QStringLiteral("Eastern Regi"));
    EXPECT_EQ(offered(*w), (std::vector<std::string>{"1000 Cash", "1100 Bank", "3000 Owner's Draw", "4000 Sales",
                                                     "5000 Rent and rates", "6000 Travel"}));
    std::vector<std::string> lines = preview(*w);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    EXPECT_TRUE(has(lines, "Eastern Regi - 5000 - Rent and rates")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, "5000-10")) << ::testing::PrintToString(lines);
    EXPECT_EQ(w->editAccountName->text(), QStringLiteral("Rent and rates"));

    // Renumbered since they were chosen: no longer what the user chose, and
    // named by the number chosen.
    w = &Options(rkTrialBalance, 3, 2025);
    w->cboSubAccount[0]->SetKeyValue(Variant(1));
    w->SelectedGLAccountID = 6;
    w->editGLAccount->setText(QStringLiteral("5000"));
    saveSub(1, "30", "Eastern Regi");
    saveAccount(6, "5100", "Rent and rates");
    script_.Answer(mrOk);
    EXPECT_EQ(preview(*w), std::vector<std::string>{});
    EXPECT_EQ(NewTexts(), std::vector<std::string>{
                              "Subaccount 1 '10' not found...\rIt may have been deleted. Select a different subaccount."});
    script_.Answer(mrOk);
    EXPECT_EQ(preview(*w), std::vector<std::string>{});
    EXPECT_EQ(NewTexts(), std::vector<std::string>{
                              "Account 5000 not found...\rIt may have been deleted. Select a different account."});
    w->btnCancelClick();

    // Changed by another copy of the program after they were chosen: a
    // renamed one heads the report by its name now; a deleted one is named
    // and cleared, and no report runs.
    w = &Options(rkTrialBalance, 3, 2025);
    w->cboSubAccount[0]->SetKeyValue(Variant(3));
    w->SelectedGLAccountID = 7;
    w->editGLAccount->setText(QStringLiteral("6000"));
    w->editAccountName->setText(QStringLiteral("Travel"));
    ExecCompanySQL("UPDATE GLAccnt SET AccountName = 'Travel costs' WHERE GLAccountID = 7");
    ExecCompanySQL("UPDATE GLAcSub1 SET SubAccountName = 'R\xe9gion Nord' WHERE SubAccountID = 3");
    lines = preview(*w);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    EXPECT_TRUE(has(lines, "R\u00e9gion Nord - 6000 - Travel costs")) << ::testing::PrintToString(lines);
    w = &Options(rkTrialBalance, 3, 2025);
    w->cboSubAccount[0]->SetKeyValue(Variant(3));
    ExecCompanySQL("DELETE FROM GLAcSub1 WHERE SubAccountID = 3");
    script_.Answer(mrOk);
    EXPECT_EQ(preview(*w), std::vector<std::string>{});
    EXPECT_EQ(NewTexts(), std::vector<std::string>{
                              "Subaccount 1 '40' not found...\rIt may have been deleted. Select a different subaccount."});
    EXPECT_TRUE(w->cboSubAccount[0]->KeyValue().IsClear());
    EXPECT_EQ(QApplication::focusWidget(), w->cboSubAccount[0]);
    w->SelectedGLAccountID = 7;
    w->editGLAccount->setText(QStringLiteral("6000"));
    w->editAccountName->setText(QStringLiteral("Travel costs"));
    ExecCompanySQL("DELETE FROM GLAccnt WHERE GLAccountID = 7");
    script_.Answer(mrOk);
    EXPECT_EQ(preview(*w), std::vector<std::string>{});
    EXPECT_EQ(NewTexts(), std::vector<std::string>{
                              "Account 6000 not found...\rIt may have been deleted. Select a different account."});
    EXPECT_EQ(w->SelectedGLAccountID, 0);
    EXPECT_EQ(w->editAccountName->text(), QString());
    w->btnCancelClick();

    // A fresh wizard offers what the other copy stored meanwhile.
    AddSubAccount(1, 9, "50", "South Region");
    w = &Options(rkTrialBalance, 3, 2025);
    EXPECT_EQ(names(*w->cboSubAccount[0]), (std::vector<std::string>{"Eastern Regi", "South Region"}));
    w->btnCancelClick();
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

// Pins the fault where a detail line of the Balance Sheet or Income Statement
// cut its account's name at a stored statement's forty characters (two names
// alike up to there printed the same line).
TEST_F(GLReportsTest, StandardStatementLinesHoldTheirAccountsNamesWhole) {
    SmallChart();
    const std::string depot = "Accumulated Depreciation on Northern Depot Racking";
    const std::string sales = "Sales of Refurbished Office Furniture - Northwest";
    AddAccount(7, "1500", depot.c_str(), 1);
    AddAccount(8, "4100", sales.c_str(), 3);
    BuildStandardStatement(true);
    EXPECT_EQ(Select("SELECT LineHeading FROM \"\\Memory\\FStmtLin\" WHERE LineHeading LIKE 'Acc%'"),
              std::vector<std::string>{depot + "|"});
    BuildStandardStatement(false);
    EXPECT_EQ(Select("SELECT LineHeading FROM \"\\Memory\\FStmtLin\" WHERE LineHeading LIKE 'Sales%' ORDER BY 1"),
              (std::vector<std::string>{"Sales|", sales + "|"}));
    DropStandardStatementTables();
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

// A preview opened with the focus on its toolbar, and the wheel, which the
// program turns into Up and Down keys for the focused control, took the zoom
// from 100% to 20% or moved between the toolbar's buttons. Every preview opens
// with its page focused: wheel notches scroll the page and the zoom stays, and
// a click on a toolbar button leaves the focus there.
TEST_F(GLReportsTest, WheelNotchesOverAPreviewScrollItsPage) {
    SmallChart();
    AddAmounts("GLActual.DAT", 1, 0, 0, 0, 2025, {100, 10, 20});
    AddAmounts("GLActual.DAT", 4, 0, 0, 0, 2025, {-100, 0, 0});
    AddAmounts("GLActual.DAT", 5, 0, 0, 0, 2025, {0, -10, -20});
    AddRow("GLHist.DAT", {{"GLAccountID", Variant(1)}, {"GLYear", Variant(2025)}, {"GLPeriod", Variant(2)},
                          {"TransDate", Variant::FromDateTime(45700)}, {"JVNumber", Variant(1001)},
                          {"Source", Variant("GL")}, {"TransType", Variant("JV")},
                          {"TransDescription", Variant("Deposit")}, {"Amount", Variant(20.0)}});
    for (const int index : {rkGeneralLedger, rkBalanceSheet, rkTrialBalance}) {
        SCOPED_TRACE(index);
        TfrmGLReports& w = Options(index, 2, 2025);
        w.btnNextClick();
        for (int i = 0; i < 500 && (!frmPreview || frmPreview->QRPreview1->Pages()->Generating()); ++i) Spin(1);
        ASSERT_TRUE(frmPreview);
        QPointer<TfrmPreview> preview = frmPreview;
        Spin(10);
        TQRPreview* page = preview->QRPreview1;
        QScrollBar* bar = page->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the page is longer than the window";
        EXPECT_EQ(QApplication::focusWidget(), page);
        auto wheel = [&](int notches) {
            const QPointF at(50, 50);
            QWheelEvent event(at, page->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(page->viewport(), &event);
        };
        for (int i = 0; i < 15; ++i) wheel(-1);
        const int down = bar->value();
        EXPECT_GT(down, 0);
        EXPECT_EQ(preview->SpinEdit1->value(), 100);
        EXPECT_EQ(page->Zoom(), 100);
        // A click on a toolbar button, then notches up.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, QPointF(3, 3), preview->btnLast->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(preview->btnLast, &click);
        }
        EXPECT_EQ(QApplication::focusWidget(), page);
        wheel(2);
        EXPECT_LT(bar->value(), down);
        EXPECT_EQ(page->Zoom(), 100);
        preview->Close();
        Spin(20);
        EXPECT_TRUE(preview.isNull());
        w.btnCancelClick();
    }
}


// A custom statement that leaves accounts out shows the coverage window before
// the report; Cancel stays on the options, only OK goes on to the preview.
TEST_F(GLReportsTest, ValidateShowsTheCoverageWindowAndOnlyOkRunsTheStatement) {
    SmallChart();
    AddStatement(5, "Cash only", "Balance: Simple");
    AddLine(5, 1, 1, "Cash", "Detail");
    AddRange(5, 1, "1000");
    TfrmGLReports& w = Options(rkCustomStatements, 4, 2025);
    w.btnNextClick();  // from the statement list to the options
    ASSERT_TRUE(w.chkValidate->isChecked());
    for (int answer : {mrCancel, mrOk}) {
        int missing = -1;
        script_.OnModal([&](TForm& form) {
            if (auto* check = qobject_cast<TfrmFStmtValidation*>(&form)) missing = check->grdMissing->rowCount();
            form.SetModalResult(answer);
        });
        RunGuarded([&] { w.btnNextClick(); });
        Spin(50);
        EXPECT_GT(missing, 0) << "the window showed the accounts left out";
        EXPECT_EQ(static_cast<bool>(frmPreview), answer == mrOk);
    }
    if (frmPreview) frmPreview->Close();
    Spin(3);
}

// Fault pinned: a custom statement whose range named a sub-account that no
// longer exists printed its line with nothing in it (or, once another
// sub-account had taken the identifier, with that one's amounts) without a
// word. Such a statement is not printed; the line is named.
TEST_F(GLReportsTest, AStatementOnASubAccountThatIsGoneIsNotPrinted) {
    SmallChart();
    AddSubAccount(1, 1, "10", "East Region");
    AddStatement(5, "East only", "Net Change: Simple");
    AddLine(5, 1, 1, "East sales", "Detail Revenue");
    AddRange(5, 1, "4000", "", 1);
    ExecCompanySQL("DELETE FROM GLAcSub1 WHERE SubAccountID = 1");
    TfrmGLReports& w = Options(rkCustomStatements, 4, 2025);
    w.btnNextClick();  // from the statement list to the options
    script_.Answer(mrOk);
    RunGuarded([&] { w.btnNextClick(); });
    Spin(10);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Line 'East sales' (accounts from 4000) is limited to Subaccount "
                                                   "1, which no longer exists...\rIt may have been deleted. Choose "
                                                   "the subaccount of the range again in the statement, or clear it."});
    EXPECT_FALSE(static_cast<bool>(frmPreview));
    w.btnCancelClick();
}

TEST_F(GLReportsTest, DeletingAStatementTakesItsRowsWithIt) {
    for (int id : {5, 6}) {
        AddStatement(id, id == 5 ? "A first" : "B second", "Balance: Simple");
        AddLine(id, 1, 1, "Cash", "Detail");
        AddLine(id, 100, 2, "Total", "Total");
        AddRange(id, 1, "1000");
        AddLink(id, 1, 100);
    }
    TfrmGLReports& w = Wizard();
    w.lboReports->setCurrentRow(rkCustomStatements);
    w.btnNextClick();
    ASSERT_EQ(w.grdStmts->count(), 2);
    EXPECT_EQ(w.grdStmts->currentItem()->text().toStdString(), "A first");
    script_.Answer(mrCancel);
    w.btnDeleteClick();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete statement 'A first'?"});
    EXPECT_EQ(Count("FStmtLin WHERE StmtID = 5"), 2);
    script_.Answer(mrOk);
    RunGuarded([&] { w.btnDeleteClick(); });
    NewTexts();
    for (const char* table : {"FStmt", "FStmtLin", "FStmtLAc", "FStmtLTo"}) {
        EXPECT_EQ(Count(std::string(table) + " WHERE StmtID = 5"), 0) << table;
        EXPECT_GT(Count(std::string(table) + " WHERE StmtID = 6"), 0) << table;
    }
    ASSERT_EQ(w.grdStmts->count(), 1);
    // The last one gone: Next and Delete do nothing.
    script_.Answer(mrOk);
    RunGuarded([&] { w.btnDeleteClick(); });
    NewTexts();
    EXPECT_EQ(w.grdStmts->count(), 0);
    w.btnDeleteClick();
    w.btnNextClick();
    EXPECT_TRUE(w.PanelStmts->isVisible());
    EXPECT_EQ(Count("FStmt"), 0);
}

TEST_F(GLReportsTest, AFailedDeleteLeavesTheWholeStatement) {
    AddStatement(5, "Held", "Balance: Simple");
    AddLine(5, 1, 1, "Cash", "Detail");
    AddRange(5, 1, "1000");
    AddLink(5, 1, 100);
    // Another copy of the program holds the lines table.
    TVOVIDASession session(nullptr);
    session.SetSessionName("otherSession");
    session.SetLockRetryCount(1);
    session.SetLockWaitTime(5);
    TVOVIDADatabase database(nullptr);
    database.SetSessionName("otherSession");
    database.SetDatabaseName("otherDatabase");
    database.SetDirectory(main->VOVIDADatabase1->Directory());
    TVOVIDATable lines(nullptr);
    lines.SetSessionName("otherSession");
    lines.SetDatabaseName("otherDatabase");
    lines.SetTableName("FStmtLin.DAT");
    lines.Open();
    lines.LockTable();
    TfrmGLReports& w = Wizard();
    w.lboReports->setCurrentRow(rkCustomStatements);
    w.btnNextClick();
    script_.Answer(mrOk).Answer(mrOk);
    RunGuarded([&] { w.btnDeleteClick(); });
    const std::vector<std::string> texts = NewTexts();
    ASSERT_EQ(texts.size(), 2u);  // the question and the refusal, in plain words
    EXPECT_EQ(texts[1], "The financial statements are being changed by another user; try again in a moment.");
    lines.UnlockTable();
    lines.Close();
    session.Close();
    for (const char* table : {"FStmt", "FStmtLin", "FStmtLAc", "FStmtLTo"}) EXPECT_EQ(Count(table), 1) << table;
    EXPECT_EQ(w.grdStmts->count(), 1);
}

TEST_F(GLReportsTest, TheListShowsAndSelectsWhatTheDesignerSaved) {
    AddStatement(5, "B second", "Balance: Simple");
    AddStatement(6, "C third", "Balance: Simple");
    AddRow("FStmtCtl.DAT", {{"NextStmtID", Variant(7)}});
    TfrmGLReports& w = Wizard();
    w.lboReports->setCurrentRow(rkCustomStatements);
    w.btnNextClick();
    // New, or Edit of the row selected first; the title typed; OK or Cancel;
    // the list and its current row afterwards.
    struct Case {
        const char* select;
        const char* title;
        bool ok;
        std::vector<std::string> list;
        const char* current;
    };
    const Case cases[] = {
        {nullptr, "M new", true, {"B second", "C third", "M new"}, "M new"},
        {"B second", "Z renamed", true, {"C third", "M new", "Z renamed"}, "Z renamed"},
        {"C third", "A never", false, {"C third", "M new", "Z renamed"}, "C third"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.select) {
            w.grdStmts->setCurrentItem(w.grdStmts->findItems(QString::fromLatin1(c.select), Qt::MatchExactly).value(0));
            w.btnEditClick();
        } else {
            w.grdStmts->setCurrentRow(0);
            w.btnNewClick();
        }
        QPointer<TfrmFinancialStmt> designer =
            qobject_cast<TfrmFinancialStmt*>(Application().FindForm(QStringLiteral("frmFinancialStmt")));
        ASSERT_FALSE(designer.isNull());
        if (designer->tblFStmt->State() == dsBrowse) designer->tblFStmt->Edit();
        designer->tblFStmt->FieldByName("StmtTitle")->SetAsString(c.title);
        designer->tblFStmt->FieldByName("ColumnFormat")->SetAsString("Balance: Simple");
        if (c.ok) designer->btnOKClick();
        else designer->btnCancelClick();
        Spin(3);
        EXPECT_TRUE(designer.isNull());
        std::vector<std::string> list;
        for (int i = 0; i < w.grdStmts->count(); ++i) list.push_back(w.grdStmts->item(i)->text().toStdString());
        EXPECT_EQ(list, c.list);
        ASSERT_NE(w.grdStmts->currentItem(), nullptr);
        EXPECT_EQ(w.grdStmts->currentItem()->text().toStdString(), c.current);
    }
    EXPECT_TRUE(NewTexts().empty());
}

TEST_F(GLReportsTest, AStatementAnotherUserHoldsAsksAndStays) {
    AddStatement(5, "Held", "Balance: Simple");
    AddLine(5, 1, 1, "Cash", "Detail");
    TfrmGLReports& w = Wizard();
    w.lboReports->setCurrentRow(rkCustomStatements);
    w.btnNextClick();
    OtherTable other(main->VOVIDADatabase1->Directory(), "FStmt.DAT");
    ASSERT_TRUE(other.table.Locate("StmtID", Variant(5), {}));
    other.table.Edit();
    script_.Answer(mrOk).Answer(mrNo);
    RunGuarded([&] { w.btnDeleteClick(); });
    const std::vector<std::string> texts = NewTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].starts_with("The statement \"Held\" you are trying to edit or delete is currently locked."))
        << texts[1];
    other.table.Cancel();
    EXPECT_EQ(Count("FStmtLin WHERE StmtID = 5"), 1);
    EXPECT_EQ(w.grdStmts->count(), 1);
}

TEST_F(GLReportsTest, TheGeneralLedgerOffersToPostWhenNothingIsPosted) {
    SmallChart();
    AddAmounts("GLActual.DAT", 1, 0, 0, 0, 2025, {100});
    AddRow("Jv.DAT", {{"JVID", Variant(1)}, {"GLYear", Variant(2025)}, {"GLPeriod", Variant(2)}, {"Posted", Variant(false)}});
    const QString question = QStringLiteral(
        "This report shows data from posted JVs (Journal Vouchers).\rWould you like to post some JVs before running this report?");
    // No: the report runs.
    script_.Answer(mrNo);
    RunGuarded([&] { Options(rkGeneralLedger, 2, 2025).btnNextClick(); });
    EXPECT_EQ(script_.Messages().back().text, question);
    NewTexts();
    Spin(50);
    ASSERT_TRUE(frmPreview);
    frmPreview->Close();
    Spin(20);
    // Yes: the journal voucher list opens and its posting dialog shows.
    RegisterJVsWindow();
    bool posting = false;
    script_.Answer(mrYes).OnModal([&](TForm& dialog) {
        posting = dialog.inherits("ostrel::TfrmJVsPost");
        dialog.SetModalResult(mrCancel);
    });
    RunGuarded([&] { Options(rkGeneralLedger, 2, 2025).btnNextClick(); });
    NewTexts();
    UnregisterCommandWindow(QStringLiteral("TfrmJVs"));
    EXPECT_TRUE(posting);
    EXPECT_TRUE(Application().FindForm(QStringLiteral("frmJVs")));
    Spin(20);
    EXPECT_FALSE(frmPreview);
}

TEST_F(GLReportsTest, ChartsHandOverToTheChartsWizard) {
    RegisterCommandWindow(QStringLiteral("TfrmGLCharts"), {[] { return new TForm(QStringLiteral("frmGLCharts")); }, {}});
    TfrmGLReports& w = Wizard();
    w.lboReports->setCurrentRow(rkCharts);
    w.btnNextClick();
    UnregisterCommandWindow(QStringLiteral("TfrmGLCharts"));
    EXPECT_FALSE(w.isVisible());
    TForm* charts = Application().FindForm(QStringLiteral("frmGLCharts"));
    ASSERT_TRUE(charts);
    EXPECT_TRUE(charts->isVisible());
}

// A small company for the printed pages: a chart with a sub-account, yearly
// rows, a budget and history lines (one from a vendor, one of zero).
class LedgerPagesTest : public GLReportsTest {
protected:
    void SetUp() override {
        GLReportsTest::SetUp();
        SmallChart();
        AddSubAccount(1, 7, "N", "North");
        AddRow("Vendor.DAT", {{"VendorID", Variant(44)}, {"VendorName", Variant("Acme")}, {"VendorNo", Variant("V01")}});
        AddAmounts("GLActual.DAT", 1, 0, 0, 0, 2025, {1000, 100, 200, 300, 400});
        AddAmounts("GLActual.DAT", 1, 7, 0, 0, 2025, {0, 0, 0, 0, -50});
        AddAmounts("GLActual.DAT", 4, 0, 0, 0, 2025, {-1000});
        AddAmounts("GLActual.DAT", 5, 0, 0, 0, 2025, {0, -100, -200, -300, -350});
        AddAmounts("GLBudget.DAT", 6, 0, 0, 0, 2025, {0, 10, 10, 10, 10});
        History(1, 0, 4, 45750, 1001, "AP", "Paper", 400, 44);
        History(1, 7, 4, 45751, 1002, "GL", "Move to North", -50);
        History(5, 0, 4, 45750, 1001, "GL", "Sale", -350);
        History(1, 0, 4, 45752, 1003, "GL", "Nothing", 0);
    }
    void History(int account, int sub1, int period, double date, int jv, const char* source, const char* text,
                 double amount, int vendor = 0) {
        AddRow("GLHist.DAT", {{"GLAccountID", Variant(account)}, {"SubAccount1ID", sub1 ? Variant(sub1) : Variant::Null()},
                              {"SubAccount2ID", Variant::Null()}, {"SubAccount3ID", Variant::Null()},
                              {"GLYear", Variant(2025)}, {"GLPeriod", Variant(period)},
                              {"TransDate", Variant::FromDateTime(date)}, {"JVNumber", Variant(jv)},
                              {"Source", Variant(source)}, {"TransType", Variant("JV")},
                              {"TransDescription", Variant(text)}, {"Amount", Variant(amount)},
                              {"VendorID", vendor ? Variant(vendor) : Variant::Null()}});
    }
    std::vector<std::string> Pages(int index, int p, int t) {
        TfrmGLReports& w = Options(index, p, 2025, t, t ? 2025 : 0);
        std::unique_ptr<TLedgerReport> report = w.PrepareLedgerReport();
        report->QuickReport().PrintTime = 45000;
        std::shared_ptr<TReportPages> pages = report->Prepare();
        w.btnCancelClick();
        return Dump(*pages);
    }
};

TEST_F(LedgerPagesTest, GeneralLedgerPeriodFour) {
    // The vendor's name after an AP line, a zero line as a credit, the running
    // balance from the period's opening, and no totals for an account without lines.
    EXPECT_EQ(Pages(rkGeneralLedger, 4, 0), (std::vector<std::string>{
        "1 36.0 36.0 General Ledger*", "1 55.0 36.0 Acme Ltd*", "1 69.0 36.0 Period: 4/2025",
        "1 99.8 36.0 rule 523.0", "1 103.0 36.0 Account*", "1 114.0 36.0 Date*",
        "1 114.0 94.0 JV no.*", "1 114.0 132.0 Description*", "1 114.0 339.0 Debit*",
        "1 114.0 412.0 Credit*", "1 114.0 485.0 Balance*", "1 126.8 36.0 rule 523.0",
        "1 131.0 36.0 1000*", "1 131.0 168.0 Cash*", "1 131.0 381.0 Opening Balance:",
        "1 131.0 485.0 1,600.00", "1 144.0 36.0 03 Apr 2025", "1 144.0 94.0 1001",
        "1 144.0 132.0 Paper for Acme (V01)", "1 144.0 339.0 400.00", "1 144.0 485.0 2,000.00",
        "1 155.0 36.0 05 Apr 2025", "1 155.0 94.0 1003", "1 155.0 132.0 Nothing",
        "1 155.0 412.0 0.00", "1 155.0 485.0 2,000.00", "1 167.3 349.0 rule 60.0",
        "1 167.3 422.0 rule 60.0", "1 168.0 132.0 Period Totals:*", "1 169.0 339.0 400.00",
        "1 169.0 412.0 0.00", "1 188.0 36.0 1000-N*", "1 188.0 168.0 Cash - North*",
        "1 188.0 381.0 Opening Balance:", "1 188.0 485.0 0.00", "1 201.0 36.0 04 Apr 2025",
        "1 201.0 94.0 1002", "1 201.0 132.0 Move to North", "1 201.0 412.0 50.00",
        "1 201.0 485.0 50.00CR", "1 213.3 349.0 rule 60.0", "1 213.3 422.0 rule 60.0",
        "1 214.0 132.0 Period Totals:*", "1 215.0 339.0 0.00", "1 215.0 412.0 50.00",
        "1 234.0 36.0 3000*", "1 234.0 168.0 Owner's Draw*", "1 234.0 381.0 Opening Balance:",
        "1 234.0 485.0 1,000.00CR", "1 249.0 36.0 4000*", "1 249.0 168.0 Sales*",
        "1 249.0 381.0 Opening Balance:", "1 249.0 485.0 600.00CR", "1 262.0 36.0 03 Apr 2025",
        "1 262.0 94.0 1001", "1 262.0 132.0 Sale", "1 262.0 412.0 350.00",
        "1 262.0 485.0 950.00CR", "1 274.3 349.0 rule 60.0", "1 274.3 422.0 rule 60.0",
        "1 275.0 132.0 Period Totals:*", "1 276.0 339.0 0.00", "1 276.0 412.0 350.00",
        "1 738.5 36.0 rule 523.0", "1 742.0 459.0 Page 1"}));
}

TEST_F(LedgerPagesTest, SummaryPeriodFour) {
    // Opening at the start of period 4, the period's debits and credits, closing.
    EXPECT_EQ(Pages(rkGeneralLedgerSummary, 4, 0), (std::vector<std::string>{
        "1 36.0 36.0 General Ledger Summary*", "1 55.0 36.0 Acme Ltd*", "1 69.0 36.0 Period: 4/2025",
        "1 99.8 36.0 rule 523.0", "1 103.0 36.0 Account no.*", "1 103.0 148.0 Name*",
        "1 103.0 301.0 Opening*", "1 103.0 366.0 Debits*", "1 103.0 431.0 Credits*",
        "1 103.0 496.0 Closing*", "1 115.8 36.0 rule 523.0", "1 118.0 36.0 1000",
        "1 118.0 148.0 Cash", "1 118.0 301.0 1,600.00", "1 118.0 366.0 400.00",
        "1 118.0 431.0 0.00", "1 118.0 496.0 2,000.00", "1 129.0 36.0 1000-N",
        "1 129.0 148.0 Cash - North", "1 129.0 301.0 0.00", "1 129.0 366.0 0.00",
        "1 129.0 431.0 50.00", "1 129.0 496.0 50.00CR", "1 140.0 36.0 3000",
        "1 140.0 148.0 Owner's Draw", "1 140.0 301.0 1,000.00CR", "1 140.0 366.0 0.00",
        "1 140.0 431.0 0.00", "1 140.0 496.0 1,000.00CR", "1 151.0 36.0 4000",
        "1 151.0 148.0 Sales", "1 151.0 301.0 600.00CR", "1 151.0 366.0 0.00",
        "1 151.0 431.0 350.00", "1 151.0 496.0 950.00CR", "1 164.5 311.0 rule 52.0",
        "1 164.5 376.0 rule 52.0", "1 164.5 441.0 rule 52.0", "1 164.5 506.0 rule 53.0",
        "1 167.0 148.0 Report Totals:*", "1 167.0 301.0 0.00", "1 167.0 366.0 400.00",
        "1 167.0 431.0 400.00", "1 167.0 496.0 0.00", "1 738.5 36.0 rule 523.0",
        "1 742.0 459.0 Page 1"}));
}

TEST_F(LedgerPagesTest, TrialBalancePeriodsThreeToFour) {
    // Actual and budget side by side; a budget without an actual row.
    EXPECT_EQ(Pages(rkTrialBalance, 3, 4), (std::vector<std::string>{
        "1 36.0 36.0 Trial Balance*", "1 55.0 36.0 Acme Ltd*", "1 69.0 36.0 Period: 3/2025 - 4/2025",
        "1 99.8 36.0 rule 523.0", "1 102.0 298.0 ----------- Actual -----------*", "1 102.0 430.0 ---------- Budget -----------*",
        "1 114.0 36.0 Account no.*", "1 114.0 138.0 Name*", "1 114.0 252.0 Type*",
        "1 114.0 298.0 Change*", "1 114.0 364.0 Balance*", "1 114.0 430.0 Change*",
        "1 114.0 495.0 Balance*", "1 126.8 36.0 rule 523.0", "1 129.0 36.0 1000",
        "1 129.0 138.0 Cash", "1 129.0 252.0 Asset", "1 129.0 298.0 700.00",
        "1 129.0 364.0 2,000.00", "1 129.0 430.0 0.00", "1 129.0 495.0 0.00",
        "1 140.0 36.0 1000-N", "1 140.0 138.0 Cash - North", "1 140.0 252.0 Asset",
        "1 140.0 298.0 50.00CR", "1 140.0 364.0 50.00CR", "1 140.0 430.0 0.00",
        "1 140.0 495.0 0.00", "1 151.0 36.0 3000", "1 151.0 138.0 Owner's Draw",
        "1 151.0 252.0 Equity", "1 151.0 298.0 0.00", "1 151.0 364.0 1,000.00CR",
        "1 151.0 430.0 0.00", "1 151.0 495.0 0.00", "1 162.0 36.0 4000",
        "1 162.0 138.0 Sales", "1 162.0 252.0 Revenue", "1 162.0 298.0 650.00CR",
        "1 162.0 364.0 950.00CR", "1 162.0 430.0 0.00", "1 162.0 495.0 0.00",
        "1 173.0 36.0 5000", "1 173.0 138.0 Rent", "1 173.0 252.0 Expense",
        "1 173.0 298.0 0.00", "1 173.0 364.0 0.00", "1 173.0 430.0 20.00",
        "1 173.0 495.0 40.00", "1 186.5 308.0 rule 54.0", "1 186.5 374.0 rule 54.0",
        "1 186.5 440.0 rule 54.0", "1 186.5 505.0 rule 54.0", "1 189.0 138.0 Report Totals:*",
        "1 189.0 298.0 0.00", "1 189.0 364.0 0.00", "1 189.0 430.0 20.00",
        "1 189.0 495.0 40.00", "1 738.5 36.0 rule 523.0", "1 742.0 459.0 Page 1"}));
}

// GL Totals left off by a repair gave a trial balance that didn't total and
// no word of why, and an account the chart lost printed with no number and no
// name: the reports of GL Totals' figures name the accounts whose totals
// disagree with GL History first (Cancel runs none), and a lost account by its
// identifier.
TEST_F(LedgerPagesTest, ReportsOfTotalsThatDisagreeWithHistorySaySoFirst) {
    ExecCompanySQL("UPDATE GLActual SET Amount4 = 500 WHERE GLAccountID = 1 AND SubAccount1ID IS NULL");
    for (const int index : {rkTrialBalance, rkBalanceSheet}) {
        SCOPED_TRACE(index);
        TfrmGLReports& w = Options(index, 4, 2025);
        script_.Answer(mrCancel);
        RunGuarded([&] { w.btnNextClick(); });
        Spin(20);
        EXPECT_TRUE(frmPreview.isNull());
        const std::vector<std::string> texts = NewTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "GL Totals of 2025 disagree with GL History:\n1000 Cash, 2025: period 4 GL Totals 500.00, "
                            "GL History 400.00\n\nRun File > General > Pack/Repair, which makes GL Totals anew from "
                            "GL History.\n\nThe report shows the GL Totals' figures.");
        w.btnCancelClick();
    }
    // An account the chart of accounts lost is named by its identifier.
    ExecCompanySQL("UPDATE GLActual SET Amount4 = 400 WHERE GLAccountID = 1 AND SubAccount1ID IS NULL");
    ExecCompanySQL("DELETE FROM GLAccnt WHERE GLAccountID = 5");
    const std::vector<std::string> lines = Pages(rkTrialBalance, 4, 0);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with(" GLAccountID 5 (not in the chart of accounts)");
    })) << ::testing::PrintToString(lines);
    // The ledger reports show history itself: nothing to say.
    TfrmGLReports& w = Options(rkGeneralLedger, 4, 2025);
    RunGuarded([&] { w.btnNextClick(); });
    Spin(50);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    if (frmPreview) frmPreview->Close();
    Spin(20);
}

// The wizard's pages and the previews as a user sees them, with a PDF of each
// ledger report, under OSTREL_SCREENSHOT_DIR.
TEST_F(LedgerPagesTest, ScreenshotsAndPdfs) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    const QString folder = QString::fromLocal8Bit(dir) + "/";
    AddStatement(5, "Income by Region", "Net Change: Compare year");
    AddStatement(6, "Owner's Balance Sheet", "Balance: Simple");
    TfrmGLReports& w = Wizard();
    w.grab().save(folder + "gl_reports_page1.png");
    w.lboReports->setCurrentRow(rkCustomStatements);
    w.btnNextClick();
    Spin(3);
    w.grab().save(folder + "gl_reports_page2.png");
    w.btnNextClick();
    Spin(3);
    w.grab().save(folder + "gl_reports_page3_custom.png");
    w.btnCancelClick();
    TfrmGLReports& ledger = Options(rkGeneralLedger, 4, 2025);
    ledger.cboSubAccount[0]->SetKeyValue(Variant(7));
    ledger.editGLAccount->setText(QStringLiteral("1000"));
    ledger.editAccountName->setText(QStringLiteral("Cash"));
    ledger.SelectedGLAccountID = 1;
    Spin(3);
    ledger.grab().save(folder + "gl_reports_page3_ledger.png");
    ledger.btnCancelClick();
    Options(rkBalanceSheet, 4, 2025).grab().save(folder + "gl_reports_page3_statement.png");
    Wizard().btnCancelClick();

    const std::tuple<int, int, int, const char*> previews[] = {{rkGeneralLedger, 4, 0, "general_ledger"},
                                                               {rkGeneralLedgerSummary, 4, 0, "general_ledger_summary"},
                                                               {rkTrialBalance, 3, 4, "trial_balance"},
                                                               {rkBalanceSheet, 4, 0, "balance_sheet"},
                                                               {rkIncomeStatement, 1, 4, "income_statement"}};
    for (const auto& [index, p, t, name] : previews) {
        TfrmGLReports& r = Options(index, p, 2025, t, t ? 2025 : 0);
        if (index <= rkTrialBalance) {
            std::unique_ptr<TLedgerReport> report = r.PrepareLedgerReport();
            ExportReportToPdf(*report->Prepare(), folder + name + ".pdf");
        }
        r.btnNextClick();
        Spin(50);
        ASSERT_TRUE(frmPreview) << name;
        frmPreview->grab().save(folder + name + "_preview.png");
        frmPreview->Close();
        Spin(20);
        r.btnCancelClick();
    }
}

// A company whose chart has long account names and whose history lines have
// long descriptions, in numbers that fill many pages: each account's lines in
// periods 1 to 4, one to eight of them, or none.
class LongTextLedgerTest : public GLReportsTest {
protected:
    static constexpr const char* kNames[] = {
        "Cash on Hand", "Bank Operating Account", "Accounts Receivable Trade",
        "Allowance for Doubtful Accounts Receivable", "Inventory Finished Goods", "Prepaid Insurance and Licences",
        "Computer Equipment", "Accum Depreciation Computer Equipment", "Furniture and Fixtures",
        "Accum Depreciation Furniture and Fixtures", "Accum Depreciation Vehicles and Delivery Trucks",
        "Accounts Payable Trade", "Accrued Wages and Employee Benefits Payable", "Sales Tax Payable",
        "Long Term Loan from Shareholders and Directors", "Share Capital", "Sales Revenue Domestic",
        "Sales Revenue Export and Overseas Customers", "Cost of Goods Sold", "Advertising and Promotion Expenses",
        "Bank Charges and Interest", "Depreciation Expense Computer Equipment", "Office Supplies and Stationery",
        "Telephone and Internet Services", "Wages and Salaries"};
    static constexpr const char* kDescriptions[] = {
        "Deposit", "Monthly depreciation of computer equipment at the head office and the branches",
        "Invoice 20415 office supplies and printer cartridges for the accounting department", "Transfer",
        "Payroll for the second half of the month including overtime and holiday pay"};

    // Accounts 1 to count (the last one 9075 Income Tax) with their yearly
    // rows and history; returns the number of history lines.
    int Fill(int count, int seed = 7) {
        std::mt19937 random(seed);
        TVOVIDATable hist(nullptr);
        hist.SetSessionName("mySession");
        hist.SetDatabaseName("myDatabase");
        hist.SetTableName("GLHist.DAT");
        hist.Open();
        int lines = 0;
        for (int a = 1; a <= count; ++a) {
            const bool last = a == count;
            const std::string code = last ? "9075" : std::to_string(1000 + 10 * a);
            std::string name = last ? "Income Tax" : kNames[(a - 1) % std::size(kNames)];
            // Names repeat with the round's number (the chart's names are unique).
            if (const std::size_t round = (a - 1) / std::size(kNames); round > 0 && !last) {
                name = name.substr(0, 46) + " " + std::to_string(round + 1);
            }
            AddAccount(a, code.c_str(), name.c_str(), 1 + a % 5);
            AddAmounts("GLActual.DAT", a, 0, 0, 0, 2025, {100.0 * a, 10, 20, 30, 40});
            if (a % 3 == 0) AddAmounts("GLBudget.DAT", a, 0, 0, 0, 2025, {0, 5, 5, 5, 5});
            const int n = static_cast<int>(random() % 9);
            for (int i = 0; i < n; ++i, ++lines) {
                hist.Append();
                hist.FieldByName("GLAccountID")->SetAsInteger(a);
                hist.FieldByName("GLYear")->SetAsInteger(2025);
                hist.FieldByName("GLPeriod")->SetAsInteger(1 + i % 4);
                hist.FieldByName("Source")->SetAsString("GL");
                hist.FieldByName("TransType")->SetAsString("JV");
                hist.FieldByName("JVNumber")->SetAsInteger(1000 + lines);
                hist.FieldByName("TransDate")->SetAsVariant(Variant::FromDateTime(45658 + 30 * (i % 4) + i));
                hist.FieldByName("TransDescription")->SetAsString(kDescriptions[random() % std::size(kDescriptions)]);
                hist.FieldByName("Amount")->SetAsVariant(Variant(static_cast<double>(random() % 200000) / 100 - 1000));
                hist.Post();
            }
        }
        hist.FlushBuffers();
        return lines;
    }
    // The number of accounts: byDefault, or OSTREL_LEDGER_ACCOUNTS for a
    // company of real size.
    static int Accounts(int byDefault) {
        const char* accounts = std::getenv("OSTREL_LEDGER_ACCOUNTS");
        return accounts ? std::max(2, std::atoi(accounts)) : byDefault;
    }
    // The pages of a report; bottomMargin (points) sets the page length.
    std::shared_ptr<TReportPages> Report(int index, int p, int t, double bottomMargin = 36) {
        TfrmGLReports& w = Options(index, p, 2025, t, t ? 2025 : 0);
        std::unique_ptr<TLedgerReport> report = w.PrepareLedgerReport();
        report->QuickReport().PrintTime = 45000;
        report->QuickReport().Margins.setBottom(bottomMargin);
        std::shared_ptr<TReportPages> pages = report->Prepare();
        w.btnCancelClick();
        return pages;
    }
};

// Wrapped names and descriptions were broken again by the screen, into more
// lines than the layout made room for: the preview, the printer and the PDF
// draw the same lines at the same places, and no two texts overlap.
TEST_F(LongTextLedgerTest, ScreenAndPdfDrawTheSamePages) {
    Fill(Accounts(30));
    for (const auto& [index, p, t] : {std::tuple{rkGeneralLedger, 1, 4}, {rkTrialBalance, 1, 4},
                                      {rkGeneralLedgerSummary, 1, 4}}) {
        SCOPED_TRACE(index);
        const std::shared_ptr<TReportPages> pages = Report(index, p, t);
        ASSERT_GE(pages->PageCount(), index == rkGeneralLedger ? 3 : 1);
        EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>{});
        EXPECT_EQ(testsupport::DrawingProblems(*pages), std::vector<std::string>{});
    }
}

// An account's heading could end a page whose next page began with its lines
// under the column headings alone: the heading now goes over with its first
// line, and every heading and line is printed once.
TEST_F(LongTextLedgerTest, AnAccountHeadingStaysWithItsFirstLine) {
    const int count = Accounts(60);
    const int lines = Fill(count, 2);
    const std::shared_ptr<TReportPages> pages = Report(rkGeneralLedger, 1, 4);
    ASSERT_GE(pages->PageCount(), 4);
    // Each page's body rows, top to bottom: "heading" (it has "Opening
    // Balance:"), "totals" ("Period Totals:") or "line".
    std::vector<std::vector<std::string>> rows;
    for (int n = 1; n <= pages->PageCount(); ++n) {
        std::map<double, std::string> kinds;
        for (const TPageText& text : pages->Page(n).Texts) {
            if (text.Band != TQRBandType::rbChild) continue;
            std::string& kind = kinds[text.Rect.top()];
            if (text.Text == "Opening Balance:") kind = "heading";
            if (text.Text == "Period Totals:") kind = "totals";
            if (kind.empty() && text.Rect.left() == 36) kind = "line";  // the date column
        }
        rows.emplace_back();
        for (const auto& [top, kind] : kinds) rows.back().push_back(kind);
        ASSERT_FALSE(rows.back().empty()) << "page " << n;
    }
    int headings = 0, entries = 0;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        headings += static_cast<int>(std::count(rows[n].begin(), rows[n].end(), "heading"));
        entries += static_cast<int>(std::count(rows[n].begin(), rows[n].end(), "line"));
        // A heading that ends a page is one of an account without lines: the
        // next page starts with the next heading.
        if (n + 1 < rows.size() && rows[n].back() == "heading") {
            EXPECT_EQ(rows[n + 1].front(), "heading") << "page " << n + 1 << " ends with a heading whose lines follow";
        }
    }
    EXPECT_EQ(headings, count);
    EXPECT_EQ(entries, lines);
    EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>{});
}

// An account's "Period Totals:" line could start a page by itself, its
// account named on the page before: at every page length it goes over with
// the account's last line (and the heading, when that is its only line), every
// heading, line and totals line is printed once, and the screen and the PDF
// draw the same pages.
TEST_F(LongTextLedgerTest, NoPageStartsWithPeriodTotalsAtAnyPageLength) {
    const int count = Accounts(40);
    const int lines = Fill(count, 5);
    auto isTotals = [](const TPageText& t) { return t.Text == "Period Totals:"; };
    int moved = 0;  // pages that start with an account's last line and its totals
    int totalsLines = -1;  // as many at every length
    // Bands are 11, 15 and 20 points high: 24 lengths a point apart put every
    // kind of band at the foot of some page.
    for (double bottom = 36; bottom < 60; bottom += 1) {
        SCOPED_TRACE(bottom);
        const std::shared_ptr<TReportPages> pages = Report(rkGeneralLedger, 1, 4, bottom);
        ASSERT_GE(pages->PageCount(), 3);
        EXPECT_EQ(testsupport::PagesStartingWithAFooter(*pages, isTotals), std::vector<std::string>{});
        int headings = 0, entries = 0, totals = 0;
        for (int n = 1; n <= pages->PageCount(); ++n) {
            const auto rows = testsupport::BodyRows(pages->Page(n));
            for (const auto& row : rows) {
                if (testsupport::RowHas(row, [](const TPageText& t) { return t.Text == "Opening Balance:"; })) {
                    ++headings;
                } else if (testsupport::RowHas(row, isTotals)) {
                    ++totals;
                } else if (row.front()->Rect.left() == 36) {  // the date column
                    ++entries;
                }
            }
            moved += n > 1 && rows.size() >= 2 && testsupport::RowHas(rows[1], isTotals);
        }
        EXPECT_EQ(headings, count);
        EXPECT_EQ(entries, lines);
        if (totalsLines < 0) totalsLines = totals;
        EXPECT_EQ(totals, totalsLines);
        EXPECT_GT(totals, count / 2);
        EXPECT_EQ(testsupport::PageGeometryProblems(*pages), std::vector<std::string>{});
        // The screen and the PDF draw the pages alike (checked at a few lengths:
        // drawing every page thrice is slow).
        if (static_cast<int>(bottom) % 8 == 0) {
            EXPECT_EQ(testsupport::DrawingProblems(*pages), std::vector<std::string>{});
        }
    }
    EXPECT_GT(moved, 0);
}

// The GL Summary's 8,977.20 went into its Excel cell as 8977.200000000001:
// every ledger report's export holds each amount as the figure printed.
TEST_F(LongTextLedgerTest, ExcelExportsHoldThePrintedFigures) {
    Fill(Accounts(30), 3);
    const QString path = QString::fromStdString(home_.file("report.xlsx"));
    for (const auto& [index, p, t] : {std::tuple{rkGeneralLedger, 1, 4}, {rkTrialBalance, 1, 4},
                                      {rkGeneralLedgerSummary, 1, 4}}) {
        SCOPED_TRACE(index);
        const std::shared_ptr<TReportPages> pages = Report(index, p, t);
        ExportReportToXlsx(*pages, path);
        const std::vector<std::string> printed = testsupport::PrintedAmountDecimals(*pages);
        EXPECT_GT(printed.size(), 60u);
        EXPECT_EQ(testsupport::XlsxAmountDecimals(path), printed);
    }
}

// The previews of the General Ledger and the Trial Balance of the long texts,
// the screen as a user sees it (under a window manager when the platform is
// xcb), and their PDFs, under OSTREL_SCREENSHOT_DIR.
TEST_F(LongTextLedgerTest, Screenshots) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    const QString folder = QString::fromLocal8Bit(dir) + "/";
    const int count = Accounts(60);
    Fill(count, 2);
    for (const auto& [index, t, name] : {std::tuple{rkGeneralLedger, 4, "long_general_ledger"},
                                         {rkTrialBalance, 4, "long_trial_balance"}}) {
        ExportReportToPdf(*Report(index, 1, t), folder + name + ".pdf");
        TfrmGLReports& r = Options(index, 1, 2025, t, 2025);
        r.btnNextClick();
        for (int i = 0; i < 2000 && frmPreview && frmPreview->QRPreview1->Pages()->Generating(); ++i) Spin(1);
        ASSERT_TRUE(frmPreview) << name;
        const auto pages = frmPreview->QRPreview1->Pages();
        const char* pageList = std::getenv("OSTREL_SCREENSHOT_PAGES");
        QStringList wanted = QString::fromLatin1(pageList ? pageList : "1").split(',');
        for (const QString& page : wanted) {
            const int n = std::min(page.toInt(), pages->PageCount());
            frmPreview->QRPreview1->SetPageNumber(n);
            frmPreview->ShowPageNumber();
            Spin(30);
            const QPixmap shot = QGuiApplication::platformName() == "xcb"
                                     ? QGuiApplication::primaryScreen()->grabWindow(0)
                                     : frmPreview->grab();
            shot.save(folder + name + QStringLiteral("_preview_p%1.png").arg(n));
        }
        // Page 1 after fifteen wheel notches down.
        frmPreview->btnFirstClick();
        for (int i = 0; i < 15; ++i) {
            const QPointF at(100, 100);
            QWheelEvent notch(at, frmPreview->QRPreview1->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(frmPreview->QRPreview1->viewport(), &notch);
        }
        Spin(30);
        (QGuiApplication::platformName() == "xcb" ? QGuiApplication::primaryScreen()->grabWindow(0) : frmPreview->grab())
            .save(folder + name + QStringLiteral("_preview_wheel.png"));
        frmPreview->Close();
        Spin(20);
        r.btnCancelClick();
    }
}

// The books agree: a few hundred generated vouchers over two fiscal years
// (sub-accounts, auto-reversing vouchers) posted through the ledger with a
// year-end close between; the test sums its own trial balance from the
// voucher lines and every report agrees with it to the ten-thousandth.
class BooksTest : public GLReportsTest {
protected:
    struct TKey {
        int Account, Sub;  // Sub 0: none
        auto operator<=>(const TKey&) const = default;
    };
    struct TLine {
        TKey Key;
        int Year, Period;
        Currency Amount;
    };
    struct TAccountDef {
        int ID;
        const char* Code;
        const char* Name;
        int Type;
    };
    static constexpr TAccountDef kChart[] = {{1, "1000", "Cash", 1},     {2, "1100", "Receivables", 1},
                                             {3, "2000", "Payables", 2}, {4, "3000", "Capital", 5},
                                             {5, "3900", "Retained earnings", 5}, {6, "4000", "Sales", 3},
                                             {7, "4100", "Services", 3}, {8, "5000", "Rent", 4},
                                             {9, "5100", "Wages", 4}};
    static int TypeOf(int account) { return kChart[account - 1].Type; }

    void SetUp() override {
        GLReportsTest::SetUp();
        SetCompany(2024, 12);
        for (const TAccountDef& a : kChart) AddAccount(a.ID, a.Code, a.Name, a.Type);
        ExecCompanySQL("UPDATE GLAccnt SET RetainedEarnings = (GLAccountID = 5)");
        AddSubAccount(1, 7, "N", "North");
        AddSubAccount(1, 8, "S", "South");
        // Opening balances of 2024 that sum to zero.
        AddAmounts("GLActual.DAT", 1, 0, 0, 0, 2024, {5000.25});
        AddAmounts("GLActual.DAT", 3, 7, 0, 0, 2024, {-1000});
        AddAmounts("GLActual.DAT", 4, 0, 0, 0, 2024, {-4000.25});
        for (auto [key, amount] : {std::pair{TKey{1, 0}, 5000.25}, {TKey{3, 7}, -1000.0}, {TKey{4, 0}, -4000.25}}) {
            opening_[2024][key] = C(amount);
            for (int k = 0; k < 12; ++k) amounts_[2024][key][k] = Currency{};
        }
        AddAmounts("GLBudget.DAT", 8, 0, 0, 0, 2025, {0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100});
        Generate(240);
        ASSERT_EQ(PostJournalVouchers(), mrOk);
        QPointer<TfrmYearEnd> close = new TfrmYearEnd();
        RunGuarded([&] { close->btnOKClick(); });
        EXPECT_EQ(close->ModalResult(), mrOk);
        delete close;
        CloseTheYear();
    }

    void Generate(int count) {
        std::mt19937 random(45);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const int usable[] = {1, 2, 3, 4, 6, 7, 8, 9};
        for (int jv = 1; jv <= count; ++jv) {
            const int year = jv <= count / 2 ? 2024 : 2025;
            const int period = 1 + pick(12);
            const bool reverse = pick(10) == 0;
            AddRow("Jv.DAT", {{"JVID", Variant(jv)}, {"JVNumber", Variant(1000 + jv)}, {"GLYear", Variant(year)},
                              {"GLPeriod", Variant(period)}, {"TransDate", Variant::FromDateTime(45000 + (year - 2024) * 366 + period * 30 + pick(28))},
                              {"Source", Variant("GL")}, {"TransType", Variant("JV")},
                              {"TransDescription", Variant("Voucher " + std::to_string(jv))},
                              {"AutoReverse", Variant(reverse)}, {"Posted", Variant(false)}});
            const int lines = 2 + pick(3);
            Currency sum;
            for (int seq = 1; seq <= lines; ++seq) {
                const TKey key{usable[pick(8)], pick(3) == 0 ? 7 + pick(2) : 0};
                Currency amount = -sum;
                if (seq < lines) amount = Currency::FromRaw((static_cast<std::int64_t>(pick(2000000)) - 1000000) * (pick(4) == 0 ? 1 : 100));
                sum += amount;
                AddRow("JVDet.DAT", {{"JVID", Variant(jv)}, {"Seq", Variant(seq)}, {"GLAccountID", Variant(key.Account)},
                                     {"SubAccount1ID", key.Sub ? Variant(key.Sub) : Variant::Null()},
                                     {"SubAccount2ID", Variant::Null()}, {"SubAccount3ID", Variant::Null()},
                                     {"GLAmount", Variant(amount.ToDouble())}, {"LineDescription", Variant("")}});
                Book(key, year, period, amount);
                if (reverse) Book(key, period == 12 ? year + 1 : year, period == 12 ? 1 : period + 1, -amount);
            }
        }
    }
    void Book(const TKey& key, int year, int period, Currency amount) {
        lines_.push_back({key, year, period, amount});
        auto& row = amounts_[year][key];
        row[period - 1] += amount;
        opening_[year].try_emplace(key);
    }
    // The year-end rules: balance-sheet keys carry their closing balance,
    // revenue, expense and retained earnings go to retained earnings.
    void CloseTheYear() {
        Currency retained;
        for (auto& [key, row] : amounts_[2024]) {
            Currency closing = opening_[2024][key];
            for (Currency a : row) closing += a;
            if (TypeOf(key.Account) == 3 || TypeOf(key.Account) == 4 || key.Account == 5) {
                retained += closing;
                if (opening_[2025].count(key)) opening_[2025][key] = Currency{};
            } else {
                opening_[2025][key] = closing;
                amounts_[2025][key];
            }
        }
        opening_[2025][TKey{5, 0}] = retained;
        amounts_[2025][TKey{5, 0}];
    }
    static std::string Display(const TKey& key) {
        return std::string(kChart[key.Account - 1].Code) + (key.Sub == 7 ? "-N" : key.Sub == 8 ? "-S" : "");
    }
    Currency Opening(int year, const TKey& key, int p) {
        Currency sum = opening_[year][key];
        for (int k = 1; k < p; ++k) sum += amounts_[year][key][k - 1];
        return sum;
    }
    // Debits and credits (positive) of the key's lines in periods p to t.
    std::pair<Currency, Currency> Moves(int year, const TKey& key, int p, int t, int* count = nullptr) {
        Currency debits, credits;
        int n = 0;
        for (const TLine& l : lines_) {
            if (l.Key != key || l.Year != year || l.Period < p || l.Period > t) continue;
            ++n;
            if (l.Amount > Currency{}) debits += l.Amount; else credits -= l.Amount;
        }
        if (count) *count = n;
        return {debits, credits};
    }
    std::map<std::string, TKey> Keys(int year) {
        std::map<std::string, TKey> keys;
        for (const auto& [key, row] : amounts_[year]) keys[Display(key)] = key;
        return keys;
    }
    // A figure of a line of the standard statement in memory.
    Currency StatementFigure(TrptFinancialStmt& report, const std::string& heading) {
        TVOVIDAQuery& lines = *report.qryFStmtLin;
        for (lines.First(); !lines.Eof(); lines.Next()) {
            if (lines.FieldByName("LineHeading")->AsString() != heading) continue;
            report.Calculator().CalculateLine(1, lines.FieldByName("Seq")->AsInteger(),
                                              lines.FieldByName("LineType")->AsString());
            const TStatementLayout& layout = report.Layout();
            return ComputeFigures(report.Calculator().LineTotals(), report.ColumnFormat, layout.PeriodFrom,
                                  layout.PeriodTo)[layout.Columns[0].Field];
        }
        ADD_FAILURE() << "no line " << heading;
        return {};
    }
    std::unique_ptr<TrptFinancialStmt> Statement(bool balanceSheet, int year, int p, int t) {
        BuildStandardStatement(balanceSheet);
        auto report = std::make_unique<TrptFinancialStmt>();
        report->UseMemoryStatement();
        report->ReportYear = year;
        report->ReportPeriod = p;
        report->ReportPeriodTo = t;
        report->SelectedStmtID = 1;
        report->StmtTitle = balanceSheet ? "Balance Sheet" : "Income Statement";
        report->ColumnFormat = balanceSheet ? "Balance: Simple" : "Net Change: Simple";
        report->PrepareStatement();
        return report;
    }

    std::vector<TLine> lines_;
    std::map<int, std::map<TKey, std::array<Currency, 12>>> amounts_;
    std::map<int, std::map<TKey, Currency>> opening_;
};

TEST_F(BooksTest, EveryReportAgreesWithTheVoucherLines) {
    struct Range {
        int year, p, t;
    } ranges[] = {{2024, 3, 0}, {2024, 1, 12}, {2025, 1, 0}, {2025, 4, 9}, {2025, 12, 0}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(std::to_string(r.year) + " " + std::to_string(r.p) + "-" + std::to_string(r.t));
        const int end = r.t >= 1 ? r.t : r.p;
        std::map<std::string, TKey> keys = Keys(r.year);

        // Trial balance.
        TfrmGLReports& w = Options(rkTrialBalance, r.p, r.year, r.t, r.t ? r.year : 0);
        std::unique_ptr<TLedgerReport> report = w.PrepareLedgerReport();
        report->Prepare();
        const TTrialBalance& tb = static_cast<TrptTrialBalance&>(*report).Balances();
        EXPECT_EQ(tb.Lines.size(), keys.size());
        Currency totalAssets;
        for (const TTrialBalanceLine& line : tb.Lines) {
            ASSERT_TRUE(keys.count(line.GLAccountwSubs)) << line.GLAccountwSubs;
            const TKey key = keys[line.GLAccountwSubs];
            const Currency balance = Opening(r.year, key, end + 1);
            const Currency change = balance - Opening(r.year, key, r.p);
            EXPECT_EQ(line.ActualChange, change) << line.GLAccountwSubs;
            EXPECT_EQ(line.ActualBalance, balance) << line.GLAccountwSubs;
            if (TypeOf(key.Account) == 1) totalAssets += balance;
            if (line.GLAccountwSubs == "5000" && r.year == 2025) {
                EXPECT_EQ(line.BudgetBalance, C(100.0 * end));
            }
        }
        EXPECT_EQ(tb.Totals.ActualBalance, Currency{});
        report.reset();

        // Summary.
        w.btnCancelClick();
        TfrmGLReports& ws = Options(rkGeneralLedgerSummary, r.p, r.year, r.t, r.t ? r.year : 0);
        report = ws.PrepareLedgerReport();
        report->Prepare();
        const TLedgerSummary& summary = static_cast<TrptGeneralLedgerSummary&>(*report).Summary();
        EXPECT_EQ(summary.Lines.size(), keys.size());
        for (const TSummaryLine& line : summary.Lines) {
            const TKey key = keys[line.GLAccountwSubs];
            const auto [debits, credits] = Moves(r.year, key, r.p, end);
            EXPECT_EQ(line.Opening, Opening(r.year, key, r.p)) << line.GLAccountwSubs;
            EXPECT_EQ(line.Debits, debits) << line.GLAccountwSubs;
            EXPECT_EQ(line.Credits, credits) << line.GLAccountwSubs;
            EXPECT_EQ(line.Closing, Opening(r.year, key, end + 1)) << line.GLAccountwSubs;
        }
        EXPECT_EQ(summary.Totals.Closing, Currency{});
        report.reset();

        // General ledger.
        ws.btnCancelClick();
        TfrmGLReports& wg = Options(rkGeneralLedger, r.p, r.year, r.t, r.t ? r.year : 0);
        report = wg.PrepareLedgerReport();
        report->Prepare();
        const auto& accounts = static_cast<TrptGeneralLedger&>(*report).Accounts();
        EXPECT_EQ(accounts.size(), keys.size());
        for (const TLedgerAccount& a : accounts) {
            const TKey key = keys[a.GLAccountwSubs];
            int count = 0;
            const auto [debits, credits] = Moves(r.year, key, r.p, end, &count);
            EXPECT_EQ(a.Opening, Opening(r.year, key, r.p)) << a.GLAccountwSubs;
            ASSERT_EQ(static_cast<int>(a.Entries.size()), count) << a.GLAccountwSubs;
            EXPECT_EQ(a.TotalDebits, debits) << a.GLAccountwSubs;
            EXPECT_EQ(a.TotalCredits, credits) << a.GLAccountwSubs;
            if (count) {
                EXPECT_EQ(a.Entries.back().Balance, Opening(r.year, key, end + 1)) << a.GLAccountwSubs;
            }
        }
        report.reset();
        wg.btnCancelClick();

        // Standard statements: assets against liabilities and equity, and the
        // year's net income against the retained earnings of the current year.
        std::unique_ptr<TrptFinancialStmt> sheet = Statement(true, r.year, end, 0);
        const Currency assets = StatementFigure(*sheet, "Total Assets");
        EXPECT_EQ(assets, totalAssets);
        EXPECT_EQ(StatementFigure(*sheet, "Total Liabilities & Equity"), assets);
        const Currency earnings = StatementFigure(*sheet, "Retained Earnings Current Year");
        sheet.reset();
        DropStandardStatementTables();
        std::unique_ptr<TrptFinancialStmt> income = Statement(false, r.year, 1, end == 1 ? 0 : end);
        EXPECT_EQ(StatementFigure(*income, "Net Income"), earnings);
        income.reset();
        DropStandardStatementTables();
    }
}

// Fault pinned: an account with posted history could change its type across
// the books (an asset with 9,000.00 carried into the year made an expense):
// its balance left the statements, the Income Statement's net income no
// longer equalled the year-end change in retained earnings, and the closed
// year's Income Statement was restated. Each account of the table is tried
// with every other type: across the books only one without posted history
// changes; after every change made, both years' net income still equal what
// was (or is) closed into retained earnings and the Balance Sheet's current
// earnings.
TEST_F(BooksTest, AnAccountWithPostedHistoryChangesTypeOnlyWithinItsSideOfTheBooks) {
    // The chart's accounts have history in both years, the balance-sheet ones
    // an opening balance carried into 2025. Besides them, one account of each
    // type without history, one posted to in 2025 only, and one whose
    // balances have no history rows (as an import of an older release
    // leaves them): 2024 amounts closed into 2025, an opening for the
    // balance-sheet types.
    enum TState { sCarried, sNone, sThisYear, sNoHistoryRows };
    struct TAccount {
        int ID, Type;
        TState State;
    };
    std::vector<TAccount> accounts = {{1, 1, sCarried}, {3, 2, sCarried}, {4, 5, sCarried}, {6, 3, sCarried},
                                      {8, 4, sCarried}};
    for (TState state : {sNone, sThisYear, sNoHistoryRows}) {
        for (int type = 1; type <= 5; ++type) {
            const int id = 10 * state + type;
            const std::string code = std::to_string(7000 + id);
            AddAccount(id, code.c_str(), ("Account " + code).c_str(), type);
            accounts.push_back({id, type, state});
            if (state == sThisYear) {
                const int jvid = 900 + id;
                AddRow("Jv.DAT", {{"JVID", Variant(jvid)}, {"JVNumber", Variant(jvid)}, {"GLYear", Variant(2025)},
                                  {"GLPeriod", Variant(5)}, {"TransDate", Variant::FromDateTime(45780)},
                                  {"Source", Variant("GL")}, {"TransType", Variant("JV")},
                                  {"TransDescription", Variant("This year")}, {"AutoReverse", Variant(false)},
                                  {"Posted", Variant(false)}});
                for (auto [seq, account, amount] : {std::tuple{1, id, 123.45}, {2, 1, -123.45}}) {
                    AddRow("JVDet.DAT", {{"JVID", Variant(jvid)}, {"Seq", Variant(seq)},
                                         {"GLAccountID", Variant(account)}, {"SubAccount1ID", Variant::Null()},
                                         {"SubAccount2ID", Variant::Null()}, {"SubAccount3ID", Variant::Null()},
                                         {"GLAmount", Variant(amount)}, {"LineDescription", Variant("")}});
                }
            }
            if (state == sNoHistoryRows) AddAmounts("GLActual.DAT", id, 0, 0, 0, 2024, {0, 0, 0, 250.0 + type});
        }
    }
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    auto yearEnd = [] {
        QPointer<TfrmYearEnd> close = new TfrmYearEnd();
        RunGuarded([&] { close->btnOKClick(); });
        const int result = close->ModalResult();
        delete close;
        return result;
    };
    ASSERT_EQ(yearEnd(), mrOk);  // 2024 again, with the rows added
    SetCompany(2025, 12);
    ASSERT_EQ(Count("GLActual WHERE GLYear = 2025 AND GLAccountID = 31 AND OpeningBal = 251"), 1);

    auto netIncome = [&](int year) { return StatementFigure(*Statement(false, year, 1, 12), "Net Income"); };
    auto currentEarnings = [&](int year) {
        return StatementFigure(*Statement(true, year, 12, 0), "Retained Earnings Current Year");
    };
    // What the year-end moved into retained earnings: the next year's opening
    // of the retained-earnings account less its closing balance of the year.
    auto retainedChange = [&](int year) {
        auto money = [](const std::string& select) {
            TVOVIDAQuery q(nullptr);
            q.SetSessionName("mySession");
            q.SetDatabaseName("myDatabase");
            q.SQL().Add(select);
            q.Open();
            EXPECT_EQ(q.RecordCount(), 1) << select;
            return q.IsEmpty() || q.Fields()[0]->IsNull() ? Currency{} : C(q.Fields()[0]->AsFloat());
        };
        std::string closing = "COALESCE(OpeningBal,0)";
        for (int p = 1; p <= 12; ++p) closing += " + COALESCE(Amount" + std::to_string(p) + ",0)";
        const std::string of = " FROM GLActual WHERE GLAccountID = 5 AND GLYear = ";
        return money("SELECT OpeningBal" + of + std::to_string(year + 1) + " AND SubAccount1ID IS NULL") -
               money("SELECT SUM(" + closing + ")" + of + std::to_string(year));
    };
    const Currency closed2024 = netIncome(2024);
    ASSERT_EQ(closed2024, -retainedChange(2024));
    // Saves the account with another type through its dialog; the messages shown.
    auto changeType = [&](int id, int type, bool refused = false) {
        QPointer<TfrmGLAccount> dialog = new TfrmGLAccount();
        EXPECT_TRUE(dialog->tblGLAccnt->Locate("GLAccountID", Variant(id), {}));
        dialog->Show();
        dialog->tblGLAccnt->Edit();
        dialog->tblGLAccnt->FieldByName("AccountType")->SetAsInteger(type);
        if (refused) script_.Answer(mrOk);
        RunGuarded([&] { dialog->btnOKClick(); });
        if (dialog) {
            if (dialog->tblGLAccnt->State() != dsBrowse) dialog->tblGLAccnt->Cancel();
            dialog->Close();
        }
        Application().ProcessMessages();
        return NewTexts();
    };
    auto storedType = [&](int id) {
        return std::stoi(Select("SELECT AccountType FROM GLAccnt WHERE GLAccountID = " + std::to_string(id)).at(0));
    };
    const auto balanceSheet = [](int type) { return type != 3 && type != 4; };
    int refusals = 0, changes = 0;
    for (const TAccount& a : accounts) {
        for (int to = 1; to <= 5; ++to) {
            if (to == a.Type) continue;
            SCOPED_TRACE("account " + std::to_string(a.ID) + " state " + std::to_string(a.State) + " type " +
                         std::to_string(a.Type) + " to " + std::to_string(to));
            const bool refused = a.State != sNone && balanceSheet(a.Type) != balanceSheet(to);
            const std::vector<std::string> shown = changeType(a.ID, to, refused);
            if (refused) {
                ++refusals;
                EXPECT_EQ(shown.size(), 1u);
                if (!shown.empty()) {
                    EXPECT_EQ(shown[0].rfind("Unable to change the type of '", 0), 0u) << shown[0];
                    EXPECT_NE(shown[0].find("To move the balance, enter a JV from this account to an account of "
                                            "type " + std::string(AccountTypeName(to))),
                              std::string::npos)
                        << shown[0];
                }
                EXPECT_EQ(storedType(a.ID), a.Type);
            } else {
                ++changes;
                EXPECT_EQ(shown, std::vector<std::string>{});
                EXPECT_EQ(storedType(a.ID), to);
            }
            if (storedType(a.ID) == a.Type) continue;
            ASSERT_EQ(yearEnd(), mrOk);
            const Currency income = netIncome(2025);
            EXPECT_EQ(income, -retainedChange(2025));
            EXPECT_EQ(income, currentEarnings(2025));
            EXPECT_EQ(netIncome(2024), closed2024);
            EXPECT_EQ(changeType(a.ID, a.Type), std::vector<std::string>{});
        }
    }
    EXPECT_EQ(refusals, 36);
    EXPECT_EQ(changes, 44);
    EXPECT_EQ(script_.Problems(), std::vector<std::string>{});
    EXPECT_EQ(changeType(1, 4, true),
              std::vector<std::string>{
                  "Unable to change the type of '1000: Cash' from Asset to Expense...\nPosted history exists for this "
                  "account. An Asset, Liability or Equity account cannot become a Revenue or Expense account once it "
                  "has been posted to, nor the reverse: its balance would move between the Balance Sheet and the "
                  "Income Statement.\n\nTo move the balance, enter a JV from this account to an account of type "
                  "Expense."});
}


}  // namespace
}  // namespace ostrel
