/*
 * Checks how the chart window's filter is chosen and how its list is printed. The filter window
 * turns a type and a suspended choice into filter text, which the chart applies to its table and
 * reflects in its title, menu tick and filter-off image. The report takes its rows from a chart,
 * so the tests set the filter, sort order or sub-account level there first and then compare the
 * texts of the generated pages. Generation can also run in steps while messages are processed, and
 * one test replaces the chart in the middle of that.
 */
#include "ledger/gl_accounts_filter.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include "ledger/gl_accounts_form.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/report_layout.h"
#include "tests/support/no_printer.h"
#include "tests/support/report_checks.h"

namespace ostrel {
namespace {

using AccountsFilterTest = LedgerTest;

// Both arguments are choices, with -1 for no restriction. The type is a zero-based index, so 2
// becomes AccountType = 3; for suspended, 0 leaves suspended accounts out and 1 shows only those.
// Two conditions are joined with AND, and with none the text is empty.
TEST(AccountsFilterText, ByChoice) {
    struct Case {
        int type;
        int suspended;
        const char* text;
    };
    const Case cases[] = {
        {2, 0, "(AccountType = 3) AND (Suspended <> true)"},
        {-1, 1, "(Suspended = true)"},
        {-1, 0, "(Suspended <> true)"},
        {4, 1, "(AccountType = 5) AND (Suspended = true)"},
        {0, -1, "(AccountType = 1)"},
        {-1, -1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AccountsFilterText(c.type, c.suspended), c.text);
}

TEST_F(AccountsFilterTest, OkCancelAndReset) {
    AddAccount(1, "1000", "Cash", 1);
    AddAccount(2, "4000", "Sales", 3);
    // A suspended account of the same type as Sales, so that the type condition alone would leave
    // two rows and the suspended condition has to remove one.
    AddRow("GLAccnt.DAT", {{"GLAccountID", Variant(3)}, {"GLAccount", Variant("4100")},
                           {"AccountName", Variant("Old sales")}, {"AccountType", Variant(3)},
                           {"Suspended", Variant(true)}});
    auto* chart = new TfrmGLAccounts();
    chart->Show();
    // Builds the script for one showing of the filter window: pick a type, tick one option, then
    // call a button's handler. The member pointers are captured by copy because the returned
    // handler runs later, after choose has returned.
    auto choose = [](int type, QRadioButton* TfrmGLAccountsFilter::*option, void (TfrmGLAccountsFilter::*button)()) {
        return [=](TForm& form) {
            auto& filter = static_cast<TfrmGLAccountsFilter&>(form);
            filter.cboAccountType->setCurrentIndex(type);
            (filter.*option)->setChecked(true);
            (filter.*button)();
        };
    };
    script_.OnModal(choose(2, &TfrmGLAccountsFilter::optSuspendedNo, &TfrmGLAccountsFilter::btnOKClick));
    chart->mnuFilterClick();
    EXPECT_EQ(chart->tblGLAccnt->Filter(), "(AccountType = 3) AND (Suspended <> true)");
    EXPECT_EQ(chart->windowTitle(), "GL Accounts (Filtered)");
    // isVisibleTo asks whether the image would show whenever the chart does, so the answer doesn't
    // depend on the state of the windows above it.
    EXPECT_TRUE(chart->imgFilterOff->isVisibleTo(chart));
    EXPECT_EQ(chart->tblGLAccnt->FieldByName("GLAccount")->AsString(), "4000");

    // Cancel puts back the choice of the last showing and leaves the list.
    script_.OnModal(choose(0, &TfrmGLAccountsFilter::optSuspendedAll, &TfrmGLAccountsFilter::btnCancelClick));
    chart->mnuFilterClick();
    TfrmGLAccountsFilter& filter = TfrmGLAccountsFilter::Instance();
    // The cancelled showing had set index 0 and the All option. Finding index 2 and No again shows
    // that both were put back.
    EXPECT_EQ(filter.cboAccountType->currentIndex(), 2);
    EXPECT_TRUE(filter.optSuspendedNo->isChecked());
    EXPECT_EQ(chart->tblGLAccnt->Filter(), "(AccountType = 3) AND (Suspended <> true)");

    // Reset then OK removes the filter.
    script_.OnModal([](TForm& form) {
        auto& f = static_cast<TfrmGLAccountsFilter&>(form);
        f.btnResetClick();
        f.btnOKClick();
    });
    chart->mnuFilterClick();
    EXPECT_FALSE(chart->tblGLAccnt->Filtered());
    EXPECT_EQ(chart->windowTitle(), "GL Accounts");
    EXPECT_FALSE(chart->imgFilterOff->isVisibleTo(chart));

    // The filter-off image.
    script_.OnModal(choose(-1, &TfrmGLAccountsFilter::optSuspendedYes, &TfrmGLAccountsFilter::btnOKClick));
    chart->mnuFilterClick();
    EXPECT_EQ(chart->tblGLAccnt->Filter(), "(Suspended = true)");
    // Clicking the image does more than drop the table's filter: it unticks the menu item and sets
    // the filter window back to All, so the next showing doesn't start from a choice that no
    // longer applies.
    chart->imgFilterOffClick();
    EXPECT_FALSE(chart->tblGLAccnt->Filtered());
    EXPECT_FALSE(chart->mnuFilter->isChecked());
    EXPECT_TRUE(filter.optSuspendedAll->isChecked());
}

// The texts of the pages, without positions and the print time.
std::vector<std::string> PageTexts(TrptGLAccounts& report) {
    std::vector<std::string> texts;
    for (const std::string& line : testsupport::DumpReportPages(*report.Prepare())) {
        std::size_t at = 0;
        // A dumped line has three fields before its text, separated by single spaces. Each pass
        // moves past one of them, so spaces within the text itself are kept.
        for (int i = 0; i < 3; ++i) at = line.find(' ', at) + 1;
        const std::string text = line.substr(at);
        // The print time differs from run to run, so it can't be compared. The prefix test also
        // drops any text that itself begins with "rule", which matters when choosing account names
        // for these tests.
        if (text.rfind("rule", 0) == 0 || text.rfind("Printed at ", 0) == 0) continue;
        texts.push_back(text);
    }
    return texts;
}

TEST_F(AccountsFilterTest, PrintedListFollowsTheChart) {
    AddAccount(1, "1000", "Cash", 1);
    AddAccount(2, "4000", "Sales", 3);
    AddAccount(3, "4100", "Interest", 3);
    AddAccount(4, "5000", "Rent", 4);
    auto* chart = new TfrmGLAccounts();
    chart->tblGLAccnt->SetFilterText("(AccountType = 3)");
    chart->tblGLAccnt->SetFiltered(true);
    // By name Interest (4100) comes before Sales (4000), the reverse of the order by number, so
    // the expected texts prove that the report follows the chart's sort as well as its filter.
    chart->mnuSortNameClick();
    TrptGLAccounts report(*chart);
    EXPECT_EQ(PageTexts(report),
              (std::vector<std::string>{"GL Accounts*", "Account no.*", "Name*", "Type*", "Notes*", "4100",
                                        "Interest", "Revenue", "4000", "Sales", "Revenue", "Page 1"}));
    EXPECT_TRUE(testsupport::PageGeometryProblems(*report.Prepare()).empty());
}

TEST_F(AccountsFilterTest, PrintedSubAccountListAndEmptyList) {
    // Added with the higher number first, so a list in order of entry or ID would print 20 before
    // 10.
    AddSubAccount(2, 1, "20", "Branch");
    AddSubAccount(2, 2, "10", "Head office");
    auto* chart = new TfrmGLAccounts();
    chart->cboSubaccount->setCurrentIndex(2);
    chart->cboSubaccountChange();
    TrptGLAccounts subs(*chart);
    EXPECT_EQ(PageTexts(subs), (std::vector<std::string>{"GL Accounts: Subaccount 2*", "Sub2 no.*", "Name*", "10",
                                                         "Head office", "20", "Branch", "Page 1"}));
    // Index 0 goes back to the accounts, and this test adds none. The headings and the page number
    // are still printed for an empty list.
    chart->cboSubaccount->setCurrentIndex(0);
    chart->cboSubaccountChange();
    TrptGLAccounts empty(*chart);
    EXPECT_EQ(PageTexts(empty),
              (std::vector<std::string>{"GL Accounts*", "Account no.*", "Name*", "Type*", "Notes*", "Page 1"}));
}

// Pins the printed sub-account list reading the chart window's own table: a
// chart made anew while the preview was still generating left it reading a
// freed table.
TEST_F(AccountsFilterTest, PrintedSubAccountListOutlivesTheChartMadeAnew) {
    // More sub-accounts than the preview generates in one step.
    constexpr int kSubs = 450;
    // Names run against the numbers: 10000 is "Name 1450" and 10449 is "Name 1001". Adding 1000
    // keeps all the name numbers at four digits, so sorting them as text matches sorting them by
    // value.
    Append("GLAcSub1.DAT", kSubs, [](TVOVIDATable& table, int i) {
        table.FieldByName("SubAccountID")->SetAsInteger(i + 1);
        table.FieldByName("SubAccount")->SetAsString(std::to_string(10000 + i));
        table.FieldByName("SubAccountName")->SetAsString("Name " + std::to_string(kSubs - i + 1000));
    });
    TfrmGLAccounts* chart = TfrmGLAccounts::OpenFrom(false);
    chart->cboSubaccount->setCurrentIndex(1);
    chart->cboSubaccountChange();
    chart->mnuSortNameClick();
    TrptGLAccounts report(*chart);
    // Returns before the pages are complete; the rest is generated as messages are processed.
    std::shared_ptr<TReportPages> pages = report.QuickReport().StartGeneration();
    Application().ProcessMessages();
    // The chart must be replaced while rows are still to be read. If generation had already
    // finished, the rest of the test would prove nothing, so it stops here.
    ASSERT_TRUE(pages->Generating());
    // The account pickers' Add or edit buttons and the voucher window's
    // accounts button make the chart anew.
    TfrmGLAccounts* reopened = TfrmGLAccounts::OpenFrom(true);
    EXPECT_NE(reopened, nullptr);
    // The limit of 1000 rounds makes a generation that stalls fail the next check instead of
    // hanging the test.
    for (int i = 0; i < 1000 && pages->Generating(); ++i) Application().ProcessMessages();
    ASSERT_FALSE(pages->Generating());
    std::vector<std::string> codes;
    for (const std::string& line : testsupport::DumpReportPages(*pages)) {
        std::size_t at = 0;
        for (int i = 0; i < 3; ++i) at = line.find(' ', at) + 1;
        const std::string text = line.substr(at);
        // Only the sub-account numbers are exactly five digits, which separates them from names,
        // headings and page numbers.
        if (text.size() == 5 && text.find_first_not_of("0123456789") == std::string::npos) codes.push_back(text);
    }
    // Every sub-account, in the order of names the chart showed.
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(kSubs));
    // In order of names the last one added, 10449, comes first and 10000 comes last.
    EXPECT_EQ(codes.front(), std::to_string(10000 + kSubs - 1));
    EXPECT_EQ(codes.back(), "10000");
}

// Prints one account with long notes followed by one without, and measures the distance between
// their numbers on the page.
TEST_F(AccountsFilterTest, NotesGrowWordWrapped) {
    AddAccount(1, "1000", "Cash", 1);
    AddAccount(2, "2000", "Loans", 2);
    TVOVIDATable table(nullptr);
    table.SetSessionName("mySession");
    table.SetDatabaseName("myDatabase");
    table.SetTableName("GLAccnt.DAT");
    table.Open();
    table.First();
    table.Edit();
    std::string notes;
    // Forty words make 270 characters, meant to need several lines in the notes column.
    for (int i = 0; i < 40; ++i) notes += "word" + std::to_string(i) + " ";
    table.FieldByName("Notes")->SetAsString(notes);
    table.Post();
    // The edit is posted and the table closed before the chart is made, so the chart reads the
    // finished notes.
    table.Close();
    auto* chart = new TfrmGLAccounts();
    TrptGLAccounts report(*chart);
    std::shared_ptr<TReportPages> pages = report.Prepare();
    // -1 stands for not found. A missing 1000 stops the test at the assertion, and a missing 2000
    // makes the difference negative, which fails the comparison.
    double cashTop = -1, loansTop = -1;
    for (const TPageText& t : pages->Page(1).Texts) {
        if (t.Text == "1000") cashTop = t.Rect.top();
        if (t.Text == "2000") loansTop = t.Rect.top();
    }
    ASSERT_GE(cashTop, 0);
    EXPECT_GT(loansTop - cashTop, 30) << "the notes' lines push the next account down";
    EXPECT_TRUE(testsupport::PageGeometryProblems(*pages).empty());
}

TEST_F(AccountsFilterTest, PrintWithoutPrinterSaysSo) {
    // Takes effect for as long as the object lives, here until the end of the test.
    testsupport::NoPrinter none;
    auto* chart = new TfrmGLAccounts();
    // Two messages are expected, so two answers are queued in order: No to the first and OK to the
    // second. Only the wording of the second is checked.
    script_.Answer(mrNo).Answer(mrOk);
    RunGuarded([&] { chart->mnuPrintClick(); });
    const std::vector<std::string> texts = NewTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "You do not have a default printer defined.\n\nTo preview or print reports a printer must be "
                        "defined, though not necessarily attached.");
}

}  // namespace
}  // namespace ostrel
