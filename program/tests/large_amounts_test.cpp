// Every report, list, window total and check that shows or compares money, on
// a company whose one voucher carries amounts larger than a double adds
// exactly: seven debits of 999,999,999,999.99 against one credit of
// 6,999,999,999,999.93 (under the C formats), and 1,001 debits of
// 999,999,999.99 against one credit of 1,000,999,999,989.99 (under South
// African English), entered in the voucher window (the 1,001 lines written as
// it stores them) and posted, with a budget of a debit in every period. Each figure is the exact sum of its lines: the
// General Ledger, the General Ledger Summary, the Trial Balance, the Balance
// Sheet and the Income Statement print the voucher's total, every report
// total is the sum of the figures printed above it, no figure shows a third
// decimal, and the PDF and Excel files hold the figures printed; the printed
// GL Totals, GL History and GL Budget lists likewise; the voucher window shows
// the stored voucher's totals; the charts draw the exact sums rounded; the
// check of GL Totals against GL History finds them agreeing, so the reports
// and Year-End ask nothing, Year-End carries the exact balances forward, and
// what Pack/Repair checks after a repair finds nothing to tell.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "balances/gl_history_form.h"
#include "charts/chart_builds.h"
#include "companydb/gl_figures.h"
#include "companydb/pack_repair_checks.h"
#include "ledger/tests/ledger_acceptance_fixture.h"
#include "ledger/year_end_form.h"
#include "platform/number_format.h"
#include "platform/preview_form.h"
#include "platform/report_export.h"
#include "program/every_window.h"
#include "reports/gl_reports_form.h"
#include "shell/settings_file.h"
#include "storage/components/query_component.h"
#include "storage/lib/number_text.h"
#include "tests/support/regional_formats.h"
#include "tests/support/report_checks.h"

namespace ostrel {
namespace {

struct TAmountSet {
    const char* Name;
    int Debits;           // lines of Debit each
    const char* Debit;    // as typed
    QLocale Region;
    bool Typed;           // entered in the voucher window, else written as stored
};

void PrintTo(const TAmountSet& set, std::ostream* out) { *out << set.Name; }

class LargeAmountsTest : public LedgerAcceptanceTest, public ::testing::WithParamInterface<TAmountSet> {
protected:
    void SetUp() override {
        LedgerAcceptanceTest::SetUp();
        RegisterEveryWindow();
        SettingsFile().WriteBool(kGeneralSection, "PrinterInstalled", true);
        TfrmGLReports::Today = [] { return std::make_pair(2024, 4); };
    }
    void TearDown() override {
        LedgerAcceptanceTest::TearDown();
        for (const QString& name : RegisteredCommandWindows()) {
            if (!registeredBefore_.contains(name)) UnregisterCommandWindow(name);
        }
    }

    // Waits until a preview other than before shows with its pages made.
    static TfrmPreview* NewPreview(TfrmPreview* before) {
        for (int i = 0; i < 100000; ++i) {
            if (frmPreview && frmPreview != before && !frmPreview->QRPreview1->Pages()->Generating()) return frmPreview;
            Application().ProcessMessages();
        }
        return nullptr;
    }
    // The preview of report row of the wizard for period 3 of 2024.
    TfrmPreview* WizardPreview(int row) {
        if (!wizard_) wizard_ = qobject_cast<TfrmGLReports*>(FindCommandWindow(QStringLiteral("TfrmGLReports"))->create());
        wizard_->Show();
        while (wizard_->btnBack->isEnabled()) wizard_->btnBackClick();
        wizard_->lboReports->setCurrentRow(row);
        wizard_->btnNextClick();
        wizard_->ReportPeriod = 3;
        wizard_->ReportYear = 2024;
        wizard_->editGLPeriod->setText(QStringLiteral("3"));
        wizard_->editGLYear->setText(QStringLiteral("2024"));
        wizard_->btnCancel->setFocus();
        TfrmPreview* before = frmPreview;
        RunGuarded([&] { wizard_->btnNextClick(); });
        return NewPreview(before);
    }
    // The preview of a window's print command, its whole list shown; the
    // window closes once the preview stands.
    TfrmPreview* WindowPreview(const char* className) {
        QPointer<TForm> window = FindCommandWindow(QString::fromLatin1(className))->create();
        window->Show();
        if (auto* history = qobject_cast<TfrmGLHistory*>(window.data())) {
            history->cboTop->setCurrentIndex(history->cboTop->count() - 1);
            history->cboTopChange();
        }
        TfrmPreview* before = frmPreview;
        for (QAction* action : window->findChildren<QAction*>()) {
            if (!action->menu() && action->text().remove(QLatin1Char('&')).startsWith(QLatin1String("Print"))) {
                action->trigger();
                break;
            }
        }
        TfrmPreview* preview = NewPreview(before);
        RunGuarded([&] { window->Close(); });
        Application().ProcessMessages();
        return preview;
    }

    // What a preview's pages get wrong: a report total that isn't the sum of
    // the figures above it, a figure of a third decimal, a PDF or Excel file
    // that doesn't hold the figures printed, and, when the report prints the
    // voucher's total, no figure of it.
    std::vector<std::string> Problems(TfrmPreview& preview, bool printsTotal) {
        const TReportPages& pages = *preview.QRPreview1->Pages();
        std::vector<std::string> found = testsupport::TotalsProblems(pages);
        for (const std::string& p : testsupport::AmountsWithMoreDecimals(pages, 2)) found.push_back(p);
        const QString pdf = QString::fromStdString(home_.file("report.pdf"));
        const QString xlsx = QString::fromStdString(home_.file("report.xlsx"));
        ExportReportToPdf(pages, pdf);
        ExportReportToXlsx(pages, xlsx);
        for (const std::string& p : testsupport::SpreadsheetProblems(pages, xlsx)) found.push_back(p);
        for (const std::string& p : testsupport::PdfProblems(pages, pdf)) found.push_back(p);
        const std::vector<std::string> printed = testsupport::PrintedAmountDecimals(pages);
        if (printsTotal && std::find(printed.begin(), printed.end(), FormatCurrDecimal("", total_)) == printed.end() &&
            std::find(printed.begin(), printed.end(), FormatCurrDecimal("", -total_)) == printed.end()) {
            found.push_back("no figure of " + FormatCurrDecimal("", total_));
        }
        return found;
    }
    static void Close(TfrmPreview* preview) {
        QPointer<TfrmPreview> shown = preview;
        shown->Close();
        for (int i = 0; i < 5; ++i) Application().ProcessMessages();
    }

    // Writes voucher 1 into JV and JVDet as the window stores it: 1,001 lines
    // typed into the window take long under the sanitizer build.
    void StoreVoucher(const TVoucher& v) {
        vovida::TDateTime date = 0;
        vovida::TryEncodeDate(v.Year, v.Month, v.Day, date);
        Append("JV.DAT", 1, [&](TVOVIDATable& t, int) {
            t.FieldByName("JVID")->SetAsInteger(1);
            t.FieldByName("JVNumber")->SetAsInteger(1001);
            t.FieldByName("GLYear")->SetAsInteger(v.Year);
            t.FieldByName("GLPeriod")->SetAsInteger(v.Month);
            t.FieldByName("TransDate")->SetAsDateTime(date);
            t.FieldByName("TransDescription")->SetAsString(v.Description);
            t.FieldByName("Source")->SetAsString("GL");
            t.FieldByName("TransType")->SetAsString("JV");
            for (const char* flag : {"Posted", "AutoReverse", "Recurring"}) t.FieldByName(flag)->SetAsBoolean(false);
            t.FieldByName("JVAmount")->SetAsCurrency(total_);
        });
        Append("JVDet.DAT", static_cast<int>(v.Lines.size()), [&](TVOVIDATable& t, int i) {
            const TLine& line = v.Lines[static_cast<std::size_t>(i)];
            Currency amount;
            ASSERT_TRUE(vovida::TryTextToCurr(line.Debit ? line.Debit : line.Credit, amount, '.'));
            t.FieldByName("JVID")->SetAsInteger(1);
            t.FieldByName("Seq")->SetAsInteger(i + 1);
            t.FieldByName("GLAccountID")->SetAsInteger(line.Account);
            t.FieldByName("GLAmount")->SetAsCurrency(line.Debit ? amount : -amount);
        });
    }

    // The points of a chart for period 3 of 2024.
    TChartDescription Chart(int index, bool budget) {
        TGLChartOptions options;
        options.ListIndex = index;
        options.Budget = budget;
        options.Range = TChartRange{3, 2024, 3, 2024};
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        return BuildGLChart(options, query);
    }

    Currency each_, total_;  // a debit line's amount; the voucher's debits
    QPointer<TfrmGLReports> wizard_;
    QStringList registeredBefore_ = RegisteredCommandWindows();
};

TEST_P(LargeAmountsTest, EveryFigureIsTheExactSumOfItsLines) {
    const TAmountSet& set = GetParam();
    testsupport::RegionalFormats region(set.Region);
    CreateCompany(2024);
    ASSERT_TRUE(vovida::TryTextToCurr(set.Debit, each_, '.'));
    for (int i = 0; i < set.Debits; ++i) total_ += each_;
    const std::string credit = FormatCurrDecimal("", total_);
    TVoucher voucher{2024, 3, 10, "Large amounts", false, {}};
    for (int i = 0; i < set.Debits; ++i) voucher.Lines.push_back({set.Debit, nullptr, kSalary, {0, 0, 0}, nullptr});
    voucher.Lines.push_back({nullptr, credit.c_str(), kBank, {0, 0, 0}, nullptr});
    if (set.Typed) {
        EnterVoucher(voucher);
    } else {
        StoreVoucher(voucher);
    }
    Append("GLBudget.DAT", 1, [&](TVOVIDATable& t, int) {
        t.FieldByName("GLAccountID")->SetAsInteger(kSalary);
        t.FieldByName("GLYear")->SetAsInteger(2024);
        t.FieldByName("ActualBudget")->SetAsString("B");
        for (int p = 1; p <= 12; ++p) t.FieldByName("Amount" + std::to_string(p))->SetAsCurrency(each_);
    });
    ASSERT_EQ(Post(), mrOk);
    NewTexts();

    // The reports of the wizard and the printed lists.
    struct TReport {
        const char* Name;
        std::function<TfrmPreview*()> Open;
        bool PrintsTotal;
    };
    const TReport reports[] = {
        {"General Ledger", [&] { return WizardPreview(rkGeneralLedger); }, true},
        {"General Ledger Summary", [&] { return WizardPreview(rkGeneralLedgerSummary); }, true},
        {"Trial Balance", [&] { return WizardPreview(rkTrialBalance); }, true},
        {"Balance Sheet", [&] { return WizardPreview(rkBalanceSheet); }, true},
        {"Income Statement", [&] { return WizardPreview(rkIncomeStatement); }, true},
        {"GL Totals", [&] { return WindowPreview("TfrmGLBalances"); }, true},
        {"GL History", [&] { return WindowPreview("TfrmGLHistory"); }, true},
        {"GL Budget", [&] { return WindowPreview("TfrmGLBudget"); }, false},
    };
    for (const TReport& report : reports) {
        SCOPED_TRACE(report.Name);
        TfrmPreview* preview = report.Open();
        if (!preview) {
            ADD_FAILURE() << "no preview; shown: " << ::testing::PrintToString(NewTexts());
            continue;
        }
        EXPECT_EQ(Problems(*preview, report.PrintsTotal), std::vector<std::string>());
        Close(preview);
        EXPECT_EQ(NewTexts(), std::vector<std::string>()) << "no warning";
    }
    if (wizard_) wizard_->btnCancelClick();

    // The voucher window's totals of the stored voucher.
    {
        QPointer<TfrmJV> window = new TfrmJV();
        window->OpenVoucher(1);
        window->Show();
        EXPECT_EQ(window->lblTotals->text(), JVTotalsCaption(total_, -total_));
        window->Close();
        Application().ProcessMessages();
    }

    // The charts: Income by Period with its budget, and Top Expenses.
    const TChartDescription income = Chart(0, true);
    ASSERT_EQ(income.LineSeries(0)->Points.size(), 1u);
    EXPECT_EQ(income.LineSeries(0)->Points[0].Value, static_cast<double>(WholeUnits(-each_)));
    EXPECT_EQ(income.LineSeries(1)->Points[0].Value, static_cast<double>(WholeUnits(-total_)));
    const TChartDescription expenses = Chart(6, false);
    ASSERT_FALSE(expenses.BarSeries(0)->Points.empty());
    EXPECT_EQ(expenses.BarSeries(0)->Points[0], (TChartPoint{static_cast<double>(WholeUnits(total_)), "Salary"}));

    // The check of GL Totals against GL History, Year-End and Pack/Repair.
    EXPECT_EQ(FiguresDisagreementText(2024), "");
    QPointer<TfrmYearEnd> yearEnd = new TfrmYearEnd();
    RunGuarded([&] { yearEnd->btnOKClick(); });
    EXPECT_EQ(yearEnd->ModalResult(), mrOk);
    delete yearEnd;
    EXPECT_EQ(NewTexts(), std::vector<std::string>()) << "no question";
    EXPECT_EQ(StoredOpenings(2025), (std::vector<std::string>{"1/-/-/-: " + LedgerAcceptanceTest::MoneyText(-total_),
                                                              "14/-/-/-: " + LedgerAcceptanceTest::MoneyText(total_)}));
    // What Pack/Repair tells of the vouchers and the figures after a repair of
    // their tables: nothing, they balance and agree.
    EXPECT_EQ(VoucherFindings(), std::vector<std::string>());
    EXPECT_EQ(LostHistoryLines(), std::vector<std::string>());
    EXPECT_EQ(MendFiguresFromHistory(true, false), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, LargeAmountsTest,
    ::testing::Values(TAmountSet{"SevenOfThirteenFigures", 7, "999999999999.99", QLocale::c(), true},
                      TAmountSet{"AThousandAndOneOfTwelveFigures", 1001, "999999999.99", testsupport::SouthAfrica(), false}),
    [](const ::testing::TestParamInfo<TAmountSet>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace ostrel
