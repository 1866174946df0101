/*
 * Drives the chart of accounts window through its menu handlers against real ledger tables and
 * checks the messages shown, the rows left and the conditions handed to other windows. A test
 * queues its answers in script_ before the call that raises the messages, then compares
 * NewTexts(), which gives only the texts shown since it was last read. Handlers that raise those
 * messages run inside RunGuarded in the delete tests. Delete acts on the row the window's table
 * stands on, so tests with several accounts locate one first. The later tests cover sorting,
 * switching between accounts and the three sub-account levels, jumps, reopening and optional
 * screenshots.
 */
#include "ledger/gl_accounts_form.h"

#include <QComboBox>

#include "ledger/gl_account_form.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_filter.h"
#include "ledger/import_gl_accounts_form.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_grid.h"
#include "platform/report_layout.h"
#include "shell/command_windows.h"

#include <QAction>
#include <QMenu>

namespace ostrel {
namespace {

using ChartOfAccountsTest = LedgerTest;

// Each case makes account 5 used in exactly one way, tries to delete it and expects the refusal to
// name that use. Account 6 is never used; it gives the chart a second row, so the tests must pick
// the account to delete.
TEST_F(ChartOfAccountsTest, UsageCheckRefusesWithTheFirstUseFound) {
    AddAccount(5, "1000", "Cash");
    AddAccount(6, "2000", "Payables");
    struct Case {
        const char* table;
        std::vector<std::pair<const char*, Variant>> rows;  // one row per entry, all on table
        // Text between the "Unable to delete" heading and the closing full stop; the check below
        // adds both.
        const char* reason;
    };
    // The three GLActual rows show that a positive, a negative and a very small figure all count
    // as totals, in the opening balance as well as in a period: 0.0001 is enough to keep the
    // account. In the other tables a row that merely names the account is a use, whatever else it
    // holds. Item and Currency have one case per account field, so a field dropped from the check
    // fails its own case.
    const std::vector<Case> cases = {
        {"GLActual", {{"Amount1", Variant(100.0)}}, "GL Totals data exists for this account"},
        {"GLActual", {{"OpeningBal", Variant(-0.01)}}, "GL Totals data exists for this account"},
        {"GLActual", {{"Amount12", Variant(0.0001)}}, "GL Totals data exists for this account"},
        {"GLBudget", {{"GLAccountID", Variant(5)}}, "Budget data exists for this account"},
        {"GLHist", {{"GLAccountID", Variant(5)}}, "GL History exists for this account"},
        {"JVDet", {{"GLAccountID", Variant(5)}}, "JV(s) exist for this account"},
        {"APInvDet", {{"GLAccountID", Variant(5)}}, "AP Invoice(s) exist for this account"},
        {"ARInvPmt", {{"WriteOffGLAccountID", Variant(5)}}, "AR Payment(s) exist for this account"},
        {"Item", {{"SalesGLAccountID", Variant(5)}}, "Item(s) exist for this account"},
        {"Item", {{"COGSGLAccountID", Variant(5)}}, "Item(s) exist for this account"},
        {"Item", {{"InventoryGLAccountID", Variant(5)}}, "Item(s) exist for this account"},
        {"Tax", {{"TaxGLAccountID", Variant(5)}}, "Tax(s) exist for this account"},
        {"Currency", {{"DfltWriteOffGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"APGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"GainLossExchangeGLAccntID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"APDiscGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"ARGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Currency", {{"ARDiscGLAccountID", Variant(5)}}, "Currency(s) exist for this account"},
        {"Bank", {{"BankGLAccountID", Variant(5)}}, "Bank(s) exist for this account"},
    };
    auto* chart = new TfrmGLAccounts();
    for (const Case& c : cases) {
        for (const auto& [field, value] : c.rows) {
            // In GLActual the field under test is a figure, so the row needs its account and year
            // besides. In the other tables the field itself holds the account's identifier 5.
            if (std::string(c.table) == "GLActual") {
                AddRow("GLActual.DAT", {{"GLAccountID", Variant(5)}, {"GLYear", Variant(2024)}, {field, value}});
            } else {
                AddRow((std::string(c.table) + ".DAT").c_str(), {{field, value}});
            }
        }
        ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
        // Two answers, because two messages come: the first OK confirms the deletion, the second
        // dismisses the refusal.
        script_.Answer(mrOk).Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        EXPECT_EQ(NewTexts(), (std::vector<std::string>{"Delete '1000: Cash'?",
                                                        std::string("Unable to delete '1000: Cash'...\n") + c.reason +
                                                            "."}))
            << c.table << " " << c.rows.front().first;
        // The refusal must leave the account in place, not just report the use.
        EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 5"), 1);
        // Without this the row would still be a use in the next case, and its reason could be
        // reported in place of the expected one.
        Empty(c.table);
    }
    // The first use met is the one named: budget rows come before history rows.
    AddRow("GLHist.DAT", {{"GLAccountID", Variant(5)}});
    // The history row was added first, so the expected budget message shows that the order of the
    // checks decides, not the order in which the rows were written.
    AddRow("GLBudget.DAT", {{"GLAccountID", Variant(5)}});
    ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
    script_.Answer(mrOk).Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts().back(), "Unable to delete '1000: Cash'...\nBudget data exists for this account.");
}

// The company record can use an account too, through its three default accounts. Each field is set
// alone, so each reason is seen by itself, and the refusal is worded differently from that for
// other tables: the reason stands in brackets with no full stop after it.
TEST_F(ChartOfAccountsTest, UsageCheckReadsTheCompanyDefaults) {
    AddAccount(5, "1000", "Cash");
    auto* chart = new TfrmGLAccounts();
    TVOVIDATable& company = *main->tblCompany;
    for (auto [field, reason] : {std::pair{"DfltSalesGLAccountID", "Default Sales GL Account"},
                                 std::pair{"DfltCOGSGLAccountID", "Default Cost of Goods Sold GL Account"},
                                 std::pair{"DfltInventoryGLAccountID", "Default Inventory GL Account"}}) {
        company.Edit();
        company.FieldByName(field)->SetAsInteger(5);
        company.Post();
        ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
        script_.Answer(mrOk).Answer(mrOk);
        RunGuarded([&] { chart->mnuDeleteClick(); });
        EXPECT_EQ(NewTexts().back(),
                  std::string("Unable to delete '1000: Cash'...\nYour Company uses this account (") + reason + ")");
        company.Edit();
        // Clearing the field leaves it null, so the next pass has one default in use, and after
        // the last pass none is left to hold the account.
        company.FieldByName(field)->Clear();
        company.Post();
    }
    // Null company fields never match, so account 0 never exists; the account goes.
    ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
    // One answer is enough here: with no use left the confirmation is the only message, and the
    // single text expected below shows that no refusal followed.
    script_.Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete '1000: Cash'?"});
    EXPECT_EQ(Count("GLAccnt"), 0);
}

// Total rows whose figures come to nothing don't hold an account and are deleted with it. For
// account 5 the 2023 row gives 100.00 - 100.00 = 0, and the 2024 row's 0.00000005 counts as zero
// too, unlike the 0.0001 that keeps an account in the usage test.
TEST_F(ChartOfAccountsTest, DeleteRemovesZeroSumRowsAndCancelDeletesNothing) {
    AddAccount(5, "1000", "Cash");
    AddAccount(6, "2000", "Payables");
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(5)}, {"GLYear", Variant(2023)}, {"Amount1", Variant(100.0)},
                            {"Amount2", Variant(-100.0)}});
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(5)}, {"GLYear", Variant(2024)},
                            {"OpeningBal", Variant(0.00000005)}});
    // This row has no figures either, but it belongs to account 6. It must outlive the deletion of
    // account 5, which shows that the clean-up goes by account and not by empty rows.
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(6)}, {"GLYear", Variant(2024)}});
    auto* chart = new TfrmGLAccounts();
    ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
    // Cancel at the confirmation must stop everything: both accounts and all three total rows are
    // counted afterwards.
    script_.Answer(mrCancel);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete '1000: Cash'?"});
    EXPECT_EQ(Count("GLAccnt"), 2);
    EXPECT_EQ(Count("GLActual"), 3);

    // There is no new Locate: the cancelled deletion is expected to leave the table on account 5,
    // so the second try asks about the same account.
    script_.Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete '1000: Cash'?"});
    EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 5"), 0);
    EXPECT_EQ(Count("GLActual WHERE GLAccountID = 5"), 0);
    EXPECT_EQ(Count("GLActual WHERE GLAccountID = 6"), 1);
}

// With a sub-account list chosen, delete works on that list and looks for its identifier in the
// fields of its own level. Level 3 and identifier 4 are used throughout, so a use is a 4 in a
// SubAccount3ID field or in one of the write-off, inventory, cost or sales variants of it.
TEST_F(ChartOfAccountsTest, SubAccountUsageCheckLooksAtItsLevelOnly) {
    AddSubAccount(3, 4, "10", "Branch");
    auto* chart = new TfrmGLAccounts();
    // Choosing the entry and running its change handler are done as two explicit steps, and the
    // handler reads the index, so the index must be set first. Index 0 is the accounts list and 1
    // to 3 are the sub-account levels.
    chart->cboSubaccount->setCurrentIndex(3);
    chart->cboSubaccountChange();
    const std::pair<const char*, const char*> uses[] = {
        {"GLBudget", "SubAccount3ID"}, {"GLHist", "SubAccount3ID"}, {"JVDet", "SubAccount3ID"},
        {"APInvDet", "SubAccount3ID"}, {"ARInvPmt", "WriteOffSubAccount3ID"}, {"Item", "InventorySubAccount3ID"},
        {"Item", "COGSSubAccount3ID"}, {"Item", "SalesSubAccount3ID"}};
    // Paired with uses by position, eight entries each; the loop runs over uses, so an entry added
    // there needs its reason at the same place here.
    const char* reasons[] = {"Budget data exists", "GL History exists", "JV(s) exist", "AP Invoice(s) exist",
                             "AR Payment(s) exist", "Item(s) exist", "Item(s) exist", "Item(s) exist"};
    for (std::size_t i = 0; i < std::size(uses); ++i) {
        AddRow((std::string(uses[i].first) + ".DAT").c_str(), {{uses[i].second, Variant(4)}});
        script_.Answer(mrOk).Answer(mrOk);
        // No Locate is needed, since the list holds only the one sub-account and a refusal leaves
        // it there.
        RunGuarded([&] { chart->mnuDeleteClick(); });
        EXPECT_EQ(NewTexts().back(),
                  std::string("Unable to delete '10: Branch'...\n") + reasons[i] + " for this subaccount.");
        Empty(uses[i].first);
    }
    // Level 1 and the account fields of other tables are not this level's uses.
    AddRow("GLHist.DAT", {{"SubAccount1ID", Variant(4)}, {"GLAccountID", Variant(4)}});
    AddRow("Tax.DAT", {{"TaxGLAccountID", Variant(4)}});
    // This row does name the sub-account at level 3, but it has no figures, so it isn't a use. It
    // must go together with the sub-account, even though it stands under account 1, which is why
    // GLActual is empty at the end.
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(1)}, {"SubAccount3ID", Variant(4)}, {"GLYear", Variant(2024)}});
    script_.Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete '10: Branch'?"});
    EXPECT_EQ(Count("GLAcSub3"), 0);
    EXPECT_EQ(Count("GLActual"), 0);
}

// Pins the fault where the delete checks summed a row's figures in SQL as
// doubles within 0.0000001 of 0: a row of thirteen figures netting to 0 to
// the cent (7,000,000,000,000.01 opening, -7,000,000,000,000.00 and -0.01 in
// periods) summed to -0.0002, so the account was in use and couldn't be
// deleted. Each figure is read as the amount stored and summed exactly; a row
// of fourteen figures off by a cent still keeps its account.
TEST_F(ChartOfAccountsTest, DeleteChecksSumLargeAmountsExactly) {
    AddAccount(5, "1000", "Cash");
    AddAccount(6, "2000", "Payables");
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(5)}, {"GLYear", Variant(2024)},
                            {"OpeningBal", Variant(7000000000000.01)}, {"Amount1", Variant(-7000000000000.0)},
                            {"Amount2", Variant(-0.01)}});
    // Doubles of this size are 1/128 apart, so the literal is really 50,000,000,000,000.0078125.
    // Less the period's 50,000,000,000,000.00 that leaves a small but real remainder, which must
    // not be lost beside the large figures.
    AddRow("GLActual.DAT", {{"GLAccountID", Variant(6)}, {"GLYear", Variant(2024)},
                            {"OpeningBal", Variant(50000000000000.01)}, {"Amount1", Variant(-50000000000000.0)}});
    auto* chart = new TfrmGLAccounts();
    ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(6), {}));
    script_.Answer(mrOk).Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts().back(), "Unable to delete '2000: Payables'...\nGL Totals data exists for this account.");
    // Account 5 is the opposite case. Near 7,000,000,000,000 doubles are 1/1024 apart, so .01 is
    // held as .009765625, and taking 0.01 from that in doubles leaves -0.000234375 where the true
    // sum is 0. The deletion must go through without a refusal.
    ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccountID", Variant(5), {}));
    script_.Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete '1000: Cash'?"});
    EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 5"), 0);
    EXPECT_EQ(Count("GLActual WHERE GLAccountID = 5"), 0);
    EXPECT_EQ(Count("GLActual WHERE GLAccountID = 6"), 1);
}

// The first prefix qualifies the account field at level 0, the second the sub-account field at
// levels 1 to 3; an empty prefix leaves the field name bare. Without an identifier the line is
// empty, so there is no WHERE at all.
TEST(JumpConditionLines, ByLevel) {
    EXPECT_EQ(JumpConditionLine("G.", "", 0, 7), "WHERE (G.GLAccountID = 7)");
    EXPECT_EQ(JumpConditionLine("H.", "H.", 2, 3), "WHERE (H.SubAccount2ID = 3)");
    EXPECT_EQ(JumpConditionLine("G.", "", 3, 9), "WHERE (SubAccount3ID = 9)");
    EXPECT_EQ(JumpConditionLine("G.", "", 1, std::nullopt), "");
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

using ChartWindowTest = LedgerTest;

// The names run against the numbers in both lists: 1000 is Zulu and 4000 Alpha, 10 is Zz and 20
// Aa. The number on the current row therefore tells which order is in force, given that each
// change of order or list leaves the first row current.
TEST_F(ChartWindowTest, SwitchingListsAndSorting) {
    AddAccount(1, "4000", "Alpha", 3);
    AddAccount(2, "1000", "Zulu", 1);
    AddSubAccount(2, 1, "20", "Aa branch");
    AddSubAccount(2, 2, "10", "Zz branch");
    auto* chart = new TfrmGLAccounts();
    TDBGrid& grid = *chart->DBGrid1;
    EXPECT_EQ(chart->tblGLAccnt->FieldByName("GLAccount")->AsString(), "1000");
    EXPECT_EQ(chart->tblGLAccnt->FieldByName("AccountTypeName")->AsString(), "Asset");
    chart->mnuSortNameClick();
    EXPECT_EQ(chart->tblGLAccnt->FieldByName("GLAccount")->AsString(), "4000");
    // The bold title marks the column the list is sorted by, so it has to move from the number to
    // the name.
    EXPECT_TRUE(grid.Column(1).Title().Bold);
    EXPECT_FALSE(grid.Column(0).Title().Bold);

    chart->cboSubaccount->setCurrentIndex(2);
    chart->cboSubaccountChange();
    EXPECT_EQ(grid.Column(0).Title().Caption, "Sub2 no.");
    EXPECT_EQ(grid.Column(1).FieldName(), "SubAccountName");
    EXPECT_FALSE(grid.Column(2).Visible());
    // The sort by name was chosen in the accounts list and carries over to the sub-account list,
    // so "20", Aa branch, comes first.
    EXPECT_EQ(chart->tblGLAcSub->IndexName(), "SubAccountName1");
    EXPECT_EQ(chart->tblGLAcSub->FieldByName("SubAccount")->AsString(), "20");
    // Title clicks post the sort commands.
    chart->DBGrid1TitleClick(grid.Column(0));
    // The click only queues the command; until the messages are processed the list is still in
    // name order.
    Application().ProcessMessages();
    EXPECT_EQ(chart->tblGLAcSub->FieldByName("SubAccount")->AsString(), "10");
    EXPECT_TRUE(chart->mnuSortAccountNo->isChecked());

    chart->cboSubaccount->setCurrentIndex(0);
    chart->cboSubaccountChange();
    EXPECT_EQ(grid.Column(0).Title().Caption, "Account no.");
    EXPECT_TRUE(grid.Column(2).Visible());
    // The order carries over in this direction too: the number order chosen in the sub-account
    // list now holds for the accounts, which were last sorted by name.
    EXPECT_EQ(chart->tblGLAccnt->IndexName(), "GLAccount");

    // The Type column's title opens View > Sort by.
    chart->Show();
    chart->DBGrid1TitleClick(grid.Column(2));
    EXPECT_TRUE(chart->mnuSortBy->isVisible());
    // Both menus are closed by hand, so neither stays open over the steps that follow.
    chart->mnuSortBy->hide();
    chart->mnuView->hide();

    // The future-version messages of the sub-account lists.
    chart->cboSubaccount->setCurrentIndex(1);
    chart->cboSubaccountChange();
    script_.Answer(mrOk).Answer(mrOk);
    chart->mnuFilterClick();
    chart->mnuFindClick();
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"\"Subaccounts Filter\" may be added in a future version.",
                                                    "\"Subaccounts Find\" may be added in a future version."}));
}

// No answers are queued, and the last check finds no texts: deleting from an empty list doesn't
// even ask. Editing there has no record to open, so the dialog starts an insert under the title
// "New Account", and Cancel drops it without a question.
TEST_F(ChartWindowTest, EditOnAnEmptyListStartsANewRecordAndDeleteDoesNothing) {
    auto* chart = new TfrmGLAccounts();
    chart->mnuDeleteClick();
    chart->mnuEditClick();
    auto* dialog = qobject_cast<TfrmGLAccount*>(Application().FindForm("frmGLAccount"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->tblGLAccnt->State(), dsInsert);
    EXPECT_EQ(dialog->windowTitle(), "New Account");
    dialog->btnCancelClick();
    EXPECT_TRUE(NewTexts().empty());
}

// The chart doesn't know the windows it jumps to; it passes the condition line to whatever is
// registered under the window's class name. Here two handlers simply collect the lines.
TEST_F(ChartWindowTest, JumpsHandTheirConditionToTheRegisteredWindow) {
    AddAccount(7, "1000", "Cash", 1);
    std::vector<std::string> lines;
    RegisterAccountJump("TfrmGLBalances", [&](const TAccountJump& jump) { lines.push_back(jump.ConditionLine); });
    RegisterAccountJump("TfrmGLHistory", [&](const TAccountJump& jump) { lines.push_back(jump.ConditionLine); });
    auto* chart = new TfrmGLAccounts();
    chart->mnuTotalsClick();
    chart->mnuHistoryClick();
    chart->mnuBudgetClick();  // no budget window yet: nothing happens
    chart->cboSubaccount->setCurrentIndex(3);
    chart->cboSubaccountChange();
    chart->mnuTotalsClick();  // an empty list: no condition
    AddSubAccount(3, 4, "1", "Dept");
    // The sub-account was added straight to the table while the window was open, so the list is
    // refreshed before the jump takes its current row.
    chart->mnuRefreshClick();
    chart->mnuHistoryClick();
    // The handlers hold a reference to the local lines, so they must be unregistered before the
    // test returns.
    UnregisterAccountJump("TfrmGLBalances");
    UnregisterAccountJump("TfrmGLHistory");
    // Four lines from five clicks, as the budget jump adds none. The totals jump uses the prefix G
    // and the history jump H, also for the sub-account field.
    EXPECT_EQ(lines, (std::vector<std::string>{"WHERE (G.GLAccountID = 7)", "WHERE (H.GLAccountID = 7)", "",
                                               "WHERE (H.SubAccount3ID = 4)"}));
}

TEST_F(ChartWindowTest, MainWindowCommandOpensTheSharedWindow) {
    RegisterLedgerWindows();
    main->mnuAccountsClick();
    auto* chart = qobject_cast<TfrmGLAccounts*>(Application().FindForm("frmGLAccounts"));
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->windowTitle(), "GL Accounts");
    // A sub-account level and a filter are left on deliberately, so that the second command has
    // something to reset.
    chart->cboSubaccount->setCurrentIndex(2);
    chart->cboSubaccountChange();
    chart->tblGLAccnt->SetFilterText("(AccountType = 1)");
    chart->tblGLAccnt->SetFiltered(true);
    // The command must bring back the same window rather than a second one, now on the accounts
    // list with no filter.
    main->mnuAccountsClick();
    EXPECT_EQ(Application().FindForm("frmGLAccounts"), chart);
    EXPECT_EQ(chart->cboSubaccount->currentIndex(), 0);
    EXPECT_FALSE(chart->tblGLAccnt->Filtered());
    UnregisterCommandWindow("TfrmGLAccounts");
}

// The chart, the dialogs, the pickers, the filter and the preview saved as
// images in OSTREL_SCREENSHOT_DIR when that variable is set (run under Xvfb
// with QT_QPA_PLATFORM=xcb; OSTREL_SCREENSHOT_SCALE sets the pixels per inch
// as a multiple of 96).
TEST_F(ChartWindowTest, ScreenshotsOfTheWindows) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    const char* scaleText = std::getenv("OSTREL_SCREENSHOT_SCALE");
    const double scale = scaleText ? std::atof(scaleText) : 1.0;
    // A scale of 1.5 gives 144 pixels per inch and files ending in "_1.5.png"; at scale 1 the
    // names have no suffix, so sets at different scales can share a folder.
    Application().SetPixelsPerInch(static_cast<int>(96 * scale));
    ScreenScale = scale;
    const QString suffix = scale == 1.0 ? QString() : QStringLiteral("_%1").arg(scale);
    AddAccount(1, "1000", "Cash at bank", 1);
    AddAccount(2, "2000", "Accounts payable", 2);
    AddAccount(3, "4000", "Sales", 3);
    AddAccount(4, "5000", "Rent", 4);
    AddSubAccount(1, 1, "10", "Head office");
    auto save = [&](QWidget* w, const char* name) {
        w->show();
        // The window gets its pending show and paint messages before it is grabbed, so the image
        // has its contents.
        Application().ProcessMessages();
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + suffix + ".png");
    };
    auto* chart = new TfrmGLAccounts();
    chart->Show();
    save(chart, "gl_accounts");
    auto* account = new TfrmGLAccount();
    account->tblGLAccnt->First();
    account->Show();
    save(account, "gl_account");
    account->Close();
    auto* sub = new TfrmGLAccountSub();
    sub->OpenLevel(1);
    // The level is opened first, as the insert goes into that level's table. The new record is
    // only for the picture and is cancelled before the dialog closes.
    sub->tblGLAcSub->Insert();
    sub->Show();
    save(sub, "gl_account_sub");
    sub->tblGLAcSub->Cancel();
    sub->Close();
    TfrmGLAccountSearch& picker = TfrmGLAccountSearch::Instance();
    picker.SetGLAccountID(2);
    save(&picker, "gl_account_search");
    // The pickers and the filter are single shared instances, so they are hidden after the picture
    // and not deleted, unlike the import dialog below.
    picker.hide();
    TfrmGLAccountSubSearch& subPicker = TfrmGLAccountSubSearch::Instance();
    subPicker.SetLevel(1);
    subPicker.SetSubAccountID(Variant(1));
    save(&subPicker, "gl_account_sub_search");
    subPicker.hide();
    TfrmGLAccountsFilter& filter = TfrmGLAccountsFilter::Instance();
    save(&filter, "gl_accounts_filter");
    filter.hide();
    auto* import = new TfrmImportGLAccounts();
    save(import, "import_gl_accounts");
    delete import;
    auto report = std::make_unique<TrptGLAccounts>(*chart);
    report->QuickReport().Preview({});
    // The preview window is built while messages are processed, so the loop gives it 50 rounds
    // before it is looked up by the start of its name.
    for (int i = 0; i < 50; ++i) Application().ProcessMessages();
    for (TForm* form : Application().Forms()) {
        if (form->Name().startsWith("frmPreview")) save(form, "gl_accounts_preview");
    }
    Application().DestroyForms();
    Application().ProcessMessages();
    ScreenScale = 1.0;
}

}  // namespace
}  // namespace ostrel
