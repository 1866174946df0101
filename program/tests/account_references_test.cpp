// Every place that holds an account or sub-account by identifier (a voucher
// line not yet saved, a budget being entered, a statement line, the reports
// and charts wizards' choices, a recurring voucher), with the account and the
// sub-account it names deleted and others made in their place, in this copy
// of the program and in another copy on the same company folder: nothing is
// reported, stored or posted under the new ones, a stored reference keeps its
// record from being deleted, and every message names the number the user
// chose.
#include <QListWidget>
#include <QPointer>
#include <string>
#include <vector>

#include "balances/gl_budget_account_form.h"
#include "charts/gl_charts_form.h"
#include "charts/sales_chart_form.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/tests/ledger_two_process_fixture.h"
#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/preview_form.h"
#include "reports/financial_stmt_form.h"
#include "reports/gl_reports_checks.h"
#include "reports/gl_reports_form.h"
#include "shell/settings_file.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"

namespace ostrel {
namespace {

// The places, in the order the rounds take them.
enum TPlace { pVoucherLine, pBudget, pStatementLine, pReportsWizard, pChartsWizard, pRecurringVoucher, kPlaces };
const char* const kPlaceNames[kPlaces] = {"voucher line", "budget", "statement line",
                                          "reports wizard", "charts wizard", "recurring voucher"};

// Round place's account and level-1 sub-account, and those made in their place.
std::string Number(int place) { return "960" + std::to_string(place); }
std::string Code(int place) { return "3" + std::to_string(place); }
std::string NewNumber(int place) { return "970" + std::to_string(place); }
std::string NewCode(int place) { return "4" + std::to_string(place); }

class AccountReferencesTest : public LedgerTwoProcessTest {
protected:
    void SetUp() override {
        LedgerTwoProcessTest::SetUp();
        SettingsFile().WriteBool(kGeneralSection, "PrinterInstalled", true);
        TfrmGLReports::Today = [] { return std::make_pair(2024, 4); };
    }

    int Single(const std::string& select) {
        const TRows rows = Rows(select, [](TVOVIDAQuery& q) { return q.Fields()[0]->AsString(); });
        return rows.size() == 1 && !rows[0].empty() ? std::stoi(rows[0]) : 0;
    }
    int AccountID(const std::string& number) {
        return Single("SELECT GLAccountID FROM GLAccnt WHERE GLAccount = '" + number + "'");
    }
    int SubID(const std::string& code) { return Single("SELECT SubAccountID FROM GLAcSub1 WHERE SubAccount = '" + code + "'"); }

    // Deletes round place's account and sub-account in GL Accounts, answering
    // OK to each question, then makes the new ones in their dialogs. Gives
    // 1 when the account went, 2 when the sub-account went (or both); the
    // refusals are kept in refusals_.
    int DeleteAndRemake(int place) {
        int deleted = 0;
        {
            TAnswering answers([](const QString& text) { return text.startsWith(QStringLiteral("Delete '")) ? mrOk : mrNone; });
            auto* chart = new TfrmGLAccounts();
            if (chart->tblGLAccnt->Locate("GLAccount", Variant(Number(place)), {})) {
                RunGuarded([&] { chart->mnuDeleteClick(); });
                if (!chart->tblGLAccnt->Locate("GLAccount", Variant(Number(place)), {})) deleted |= 1;
            }
            chart->cboSubaccount->setCurrentIndex(1);
            chart->cboSubaccountChange();
            if (chart->tblGLAcSub->Locate("SubAccount", Variant(Code(place)), {})) {
                RunGuarded([&] { chart->mnuDeleteClick(); });
                if (!chart->tblGLAcSub->Locate("SubAccount", Variant(Code(place)), {})) deleted |= 2;
            }
            delete chart;
            refusals_.clear();
            for (const std::string& text : answers.shown) {
                if (text.rfind("Delete '", 0) != 0) refusals_.push_back(text);
            }
        }
        NewAccount(NewNumber(place).c_str(), ("New " + std::to_string(place)).c_str(), 4);
        NewSubAccount(1, NewCode(place).c_str(), ("New " + std::to_string(place)).c_str());
        return deleted;
    }

    // The rounds, with the deletes made here (other null) or in the other copy.
    void PlayRounds(Channel* toOther, Channel* toHere, ChildProcess* other);

    std::vector<std::string> refusals_;
};

// The other copy for the two-copy test: for each place number it is sent, it
// deletes that round's account and sub-account and makes the new ones, and
// answers 10 + what went (DeleteAndRemake); 100 ends it.
TEST_F(AccountReferencesTest, DISABLED_RemakingCopy) {
    const auto copy = OpenAsOtherCopy();
    ASSERT_TRUE(copy);
    for (int place = copy->toOther.Wait(); place >= 0 && place < kPlaces; place = copy->toOther.Wait()) {
        copy->toHere.Post(static_cast<char>(10 + DeleteAndRemake(place)));
    }
    EXPECT_EQ(NewTexts(), TRows{});
}

void AccountReferencesTest::PlayRounds(Channel* toOther, Channel* toHere, ChildProcess* other) {
    const bool twoCopies = other != nullptr;
    for (int place = 0; place < kPlaces; ++place) {
        SCOPED_TRACE(kPlaceNames[place]);
        const std::string name = "Place " + std::to_string(place);
        NewAccount(Number(place).c_str(), name.c_str(), 4);
        NewSubAccount(1, Code(place).c_str(), name.c_str());
        const int account = AccountID(Number(place)), sub = SubID(Code(place));
        ASSERT_GT(account, 0);
        ASSERT_GT(sub, 0);
        const std::string q = "'" + Number(place) + "'", c = "'" + Code(place) + "'";

        // The place takes the account and the sub-account.
        QPointer<TfrmJV> voucher;
        QPointer<TfrmGLBudgetAccount> budget;
        TfrmGLReports* reports = nullptr;
        TfrmGLCharts* charts = nullptr;
        switch (place) {
            case pVoucherLine:
                voucher = NewVoucher({2024, 5, 2, "Hire", false,
                                      {{"12", nullptr, account, {sub, 0, 0}, nullptr},
                                       {nullptr, "12", kBank, {0, 0, 0}, nullptr}}});
                break;
            case pBudget:
                budget = new TfrmGLBudgetAccount();
                budget->tblGLBudget->Append();
                budget->Show();
                budget->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(account);
                budget->tblGLBudget->FieldByName("SubAccount1ID")->SetAsInteger(sub);
                budget->tblGLBudget->FieldByName("GLYear")->SetAsInteger(2024);
                budget->tblGLBudget->FieldByName("Amount1")->SetAsFloat(77);
                break;
            case pStatementLine:
                ExecCompanySQL("INSERT INTO FStmt (StmtID, StmtTitle, ColumnFormat) VALUES (1, 'West only', "
                               "'Net Change: Simple')");
                ExecCompanySQL("INSERT INTO FStmtLin (StmtID, Seq, LineNo, LineHeading, LineType) VALUES (1, 1, 1, "
                               "'West sales', 'Detail Revenue')");
                ExecCompanySQL("INSERT INTO FStmtLAc (StmtID, Seq, AccountFrom, SubAccount1ID) VALUES (1, 1, '4000', " +
                               std::to_string(sub) + ")");
                break;
            case pReportsWizard: {
                reports = new TfrmGLReports();
                reports->Show();
                reports->lboReports->setCurrentRow(rkTrialBalance);
                reports->btnNextClick();
                reports->ReportPeriod = 3;
                reports->ReportYear = 2024;
                reports->editGLPeriod->setText(QStringLiteral("3"));
                reports->editGLYear->setText(QStringLiteral("2024"));
                reports->btnCancel->setFocus();
                reports->cboSubAccount[0]->SetKeyValue(Variant(sub));
                reports->SelectedGLAccountID = account;
                reports->editGLAccount->setText(QString::fromStdString(Number(place)));
                reports->editAccountName->setText(QString::fromStdString(name));
                break;
            }
            case pChartsWizard:
                charts = &ShowGLChartsWizard();
                charts->lboReports->setCurrentRow(4);  // Account by Period
                charts->btnNextClick();
                TfrmGLCharts::SetReportYear(2024);
                charts->editGLYear->setText(QStringLiteral("2024"));
                charts->btnCancel->setFocus();
                charts->cboSubAccount[0]->SetKeyValue(Variant(sub));
                charts->SelectedGLAccountID = account;
                charts->SelectedAccountType = 4;
                charts->editGLAccount->setText(QString::fromStdString(Number(place)));
                charts->editAccountName->setText(QString::fromStdString(name));
                break;
            case pRecurringVoucher:
                EnterVoucher({2024, 5, 3, "Lease", false,
                              {{"30", nullptr, account, {sub, 0, 0}, nullptr},
                               {nullptr, "30", kBank, {0, 0, 0}, nullptr}}});
                ExecCompanySQL("UPDATE JV SET Recurring = true");
                break;
        }
        EXPECT_EQ(NewTexts(), TRows{});

        // Both deleted, where nothing stored holds them, and made anew.
        int deleted = 0;
        if (twoCopies) {
            toOther->Post(static_cast<char>(place));
            deleted = Reached(*toHere, *other) - 10;
        } else {
            deleted = DeleteAndRemake(place);
        }
        const bool stored = place == pStatementLine || place == pRecurringVoucher;
        EXPECT_EQ(deleted, place == pStatementLine ? 1 : stored ? 0 : 3);
        if (!twoCopies) {
            const std::string accountRefused = "Unable to delete " + q.substr(0, q.size() - 1) + ": " + name + "'...\n";
            const std::string subRefused = "Unable to delete " + c.substr(0, c.size() - 1) + ": " + name + "'...\n";
            TRows expected;
            if (place == pStatementLine) {
                expected = {subRefused + "The custom financial statement 'West only' uses this subaccount."};
            } else if (place == pRecurringVoucher) {
                expected = {accountRefused + "JV(s) exist for this account.", subRefused + "JV(s) exist for this subaccount."};
            }
            EXPECT_EQ(refusals_, expected);
        }
        // A record still stored keeps its identifier; one gone gives its
        // identifier to no new record here, and in the other copy, which can't
        // see this copy's open choice, to the new one made right after it.
        if (deleted & 2) {
            EXPECT_EQ(SubID(NewCode(place)) == sub, twoCopies);
        } else {
            EXPECT_EQ(SubID(Code(place)), sub);
        }
        if (deleted & 1) {
            // A statement names its accounts by number: nothing holds the
            // identifier, which may go to the new account.
            if (place != pStatementLine) {
                EXPECT_EQ(AccountID(NewNumber(place)) == account, twoCopies);
            }
        } else {
            EXPECT_EQ(AccountID(Number(place)), account);
        }
        const int newAccount = AccountID(NewNumber(place)), newSub = SubID(NewCode(place));
        const std::string onNew = " WHERE GLAccountID = " + std::to_string(newAccount) +
                                  " OR SubAccount1ID = " + std::to_string(newSub);

        // The place, used now: refused, naming what the user chose.
        switch (place) {
            case pVoucherLine: {
                const TRows vouchers = JVRows();
                auto ok = [&] {
                    script_.Answer(mrOk);
                    RunGuarded([&] { voucher->btnOKClick(); });
                    Application().ProcessMessages();
                    return NewTexts();
                };
                EXPECT_EQ(ok(), TRows{twoCopies ? "GL Account " + q +
                                                      " of line 1 has been deleted or changed since the line was "
                                                      "entered...\nSelect the account again."
                                                : "GL Account " + q +
                                                      " of line 1 not found...\nIt may have been deleted by another "
                                                      "user. Select a different account."});
                ASSERT_FALSE(voucher.isNull());
                // The account picked again: the line itself says that its
                // sub-account is gone when this copy deleted it; the save, when
                // the other copy gave its identifier to another.
                if (!twoCopies) script_.Answer(mrOk);
                RunGuarded([&] {
                    voucher->tblJVDet->First();
                    voucher->tblJVDet->Edit();
                    voucher->tblJVDet->FieldByName("GLAccountID")->SetAsInteger(kOfficeSupplies);
                    voucher->tblJVDet->Post();
                });
                if (twoCopies) {
                    EXPECT_EQ(ok(), TRows{"Subaccount 1 " + c +
                                          " of line 1 has been deleted or changed since the line was entered...\n"
                                          "Select the subaccount again."});
                } else {
                    EXPECT_EQ(NewTexts(), TRows{"Subaccount 1 " + c + " not found...\nMake changes or press Esc to undo."});
                    voucher->tblJVDet->Cancel();
                }
                EXPECT_EQ(JVRows(), vouchers);
                voucher->btnCancelClick();
                Application().ProcessMessages();
                break;
            }
            case pBudget: {
                auto ok = [&] {
                    script_.Answer(mrOk);
                    RunGuarded([&] { budget->btnOKClick(); });
                    Application().ProcessMessages();
                    return NewTexts();
                };
                EXPECT_EQ(ok(), TRows{"GL Account " + q + " (" + name + ") no longer exists...\nSelect the account again."});
                ASSERT_FALSE(budget.isNull());
                budget->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(kOfficeSupplies);
                EXPECT_EQ(ok(),
                          TRows{"Subaccount 1 " + c + " (" + name + ") no longer exists...\nSelect the subaccount again."});
                EXPECT_EQ(Single("SELECT COUNT(*) FROM GLBudget"), 0);
                budget->btnCancelClick();
                Application().ProcessMessages();
                break;
            }
            case pStatementLine:
                // The range still names the sub-account chosen, and the report
                // takes its amounts only.
                EXPECT_EQ(Single("SELECT SubAccount1ID FROM FStmtLAc"), sub);
                break;
            case pReportsWizard:
            case pChartsWizard: {
                QWidget* wizard = reports ? static_cast<QWidget*>(reports) : charts;
                auto preview = [&] {
                    script_.Answer(mrOk);
                    RunGuarded([&] { reports ? reports->btnNextClick() : charts->btnNextClick(); });
                    Application().ProcessMessages();
                    return NewTexts();
                };
                EXPECT_EQ(preview(), TRows{"Subaccount 1 " + c +
                                           " not found...\rIt may have been deleted. Select a different subaccount."});
                EXPECT_EQ(preview(), TRows{"Account " + Number(place) +
                                           " not found...\rIt may have been deleted. Select a different account."});
                EXPECT_EQ(Application().FindForm(QStringLiteral("frmPreview")), nullptr);
                for (TForm* form : Application().Forms()) EXPECT_EQ(qobject_cast<TfrmSalesChart*>(form), nullptr);
                wizard->close();
                Application().ProcessMessages();
                break;
            }
            case pRecurringVoucher:
                // Posted on the account it was made with, which still exists.
                ASSERT_EQ(Post(), mrOk);
                EXPECT_EQ(Single("SELECT COUNT(*) FROM GLHist WHERE GLAccountID = " + std::to_string(account) +
                                 " AND SubAccount1ID = " + std::to_string(sub)),
                          1);
                break;
        }
        for (const char* table : {"JVDet", "GLHist", "GLActual", "GLBudget"}) {
            EXPECT_EQ(Single(std::string("SELECT COUNT(*) FROM ") + table + onNew), 0) << table;
        }
        EXPECT_EQ(Single("SELECT COUNT(*) FROM FStmtLAc WHERE SubAccount1ID = " + std::to_string(newSub)), 0);
    }
}

TEST_F(AccountReferencesTest, NothingGoesUnderAnAccountMadeInPlaceOfTheOneChosen) {
    CreateLedger();
    PlayRounds(nullptr, nullptr, nullptr);
    EXPECT_EQ(Unbalanced(), TRows{});
}

TEST_F(AccountReferencesTest, NothingGoesUnderAnAccountTheOtherCopyMadeInPlaceOfTheOneChosen) {
    CreateLedger();
    ShortTransactionWaits();
    Channel toOther, toHere;
    ChildProcess other(OtherCopy("AccountReferencesTest.DISABLED_RemakingCopy", toOther, toHere));
    PlayRounds(&toOther, &toHere, &other);
    toOther.Post(100);
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(Unbalanced(), TRows{});
    CloseCompany();
    OpenCompany();
    EXPECT_EQ(VerifyProblems(), TRows{});
}

// The other copy for the test below: once the company is open it signals 0;
// told 1, it deletes 9501 in GL Accounts, holding the delete after the check
// that nothing refers to the account: it signals 1 there and waits; on the
// next signal it deletes, and signals 2.
TEST_F(AccountReferencesTest, DISABLED_DeletingCopy) {
    const auto copy = OpenAsOtherCopy();
    ASSERT_TRUE(copy);
    Channel &toOther = copy->toOther, &toHere = copy->toHere;
    toHere.Post(0);
    ASSERT_EQ(toOther.Wait(), 1);
    auto* chart = new TfrmGLAccounts();
    ASSERT_TRUE(chart->tblGLAccnt->Locate("GLAccount", Variant("9501"), {}));
    chart->tblGLAccnt->BeforeDelete = [&, check = chart->tblGLAccnt->BeforeDelete](TDataSet* d) {
        check(d);
        toHere.Post(1);
        toOther.Wait();
    };
    script_.Answer(mrOk);
    RunGuarded([&] { chart->mnuDeleteClick(); });
    EXPECT_EQ(NewTexts(), TRows{"Delete '9501: Temporary'?"});
    EXPECT_FALSE(chart->tblGLAccnt->Locate("GLAccount", Variant("9501"), {}));
    delete chart;
    toHere.Post(2);
}

// Fault pinned: a delete in GL Accounts checked that nothing refers to the
// account outside any transaction: a budget saved in another copy between the
// check and the delete (its own check finding the account still there) was
// left on no account. The save now waits for the delete, and is then refused,
// naming the account chosen.
TEST_F(AccountReferencesTest, NoBudgetIsSavedOnAnAccountBeingDeleted) {
    CreateLedger();
    NewAccount("9501", "Temporary", 4);
    const int account = AccountID("9501");
    ASSERT_GT(account, 0);
    ShortTransactionWaits();
    QPointer<TfrmGLBudgetAccount> budget = new TfrmGLBudgetAccount();
    budget->tblGLBudget->Append();
    budget->Show();
    budget->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(account);
    budget->tblGLBudget->FieldByName("GLYear")->SetAsInteger(2024);
    budget->tblGLBudget->FieldByName("Amount1")->SetAsFloat(77);
    Channel toOther, toHere;
    ChildProcess other(OtherCopy("AccountReferencesTest.DISABLED_DeletingCopy", toOther, toHere));
    ASSERT_EQ(Reached(toHere, other), 0);
    toOther.Post(1);
    ASSERT_EQ(Reached(toHere, other), 1);
    auto ok = [&] {
        script_.Answer(mrOk);
        RunGuarded([&] { budget->btnOKClick(); });
        Application().ProcessMessages();
        return NewTexts();
    };
    EXPECT_EQ(ok(), TRows{"The accounts are being changed by another user; try again in a moment."});
    toOther.Post(1);
    ASSERT_EQ(Reached(toHere, other), 2);
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(ok(), TRows{"GL Account '9501' (Temporary) no longer exists...\nSelect the account again."});
    ASSERT_FALSE(budget.isNull());
    budget->btnCancelClick();
    Application().ProcessMessages();
    EXPECT_EQ(Single("SELECT COUNT(*) FROM GLBudget"), 0);
    EXPECT_EQ(AccountID("9501"), 0);
}

// The other copy for the test below: sent 30 x level + round (level 1 to 3),
// it deletes the sub-account "S<round>" of that level in GL Accounts and makes
// "N<round>" (North <round>) in its dialog, which takes the identifier of the
// one deleted; sent the round alone, it changes nothing. It answers with what
// it was sent; 0 ends it.
TEST_F(AccountReferencesTest, DISABLED_ListChangingCopy) {
    const auto copy = OpenAsOtherCopy();
    ASSERT_TRUE(copy);
    for (int step = copy->toOther.Wait(); step > 0; step = copy->toOther.Wait()) {
        const int level = step / 30, round = step % 30;
        if (level > 0) {
            TAnswering answers([](const QString& text) { return text.startsWith(QStringLiteral("Delete '")) ? mrOk : mrNone; });
            auto* chart = new TfrmGLAccounts();
            chart->cboSubaccount->setCurrentIndex(level);
            chart->cboSubaccountChange();
            EXPECT_TRUE(chart->tblGLAcSub->Locate("SubAccount", Variant("S" + std::to_string(round)), {}));
            RunGuarded([&] { chart->mnuDeleteClick(); });
            delete chart;
            EXPECT_EQ(answers.shown.size(), 1u);
            NewSubAccount(level, ("N" + std::to_string(round)).c_str(), ("North " + std::to_string(round)).c_str());
        }
        copy->toHere.Post(static_cast<char>(step));
    }
    EXPECT_EQ(NewTexts(), TRows{});
}

// Fault pinned: a budget was stored on a sub-account nobody chose. Budget
// entry listed "South" in its box; the other copy deleted South and made North,
// which took South's identifier; South chosen and OK stored the budget on
// North without a word: the choice was kept as the number the store held for
// the identifier when it was chosen, not as the row the user picked. The same
// for a voucher line's and a statement range's sub-account picked while the
// other copy changed it. Now each save compares the row picked (number and
// name) with the store, refuses, and saves once it is picked again; at every
// level, with a control where nothing changed.
TEST_F(AccountReferencesTest, ASubAccountPickedFromAListTheOtherCopyChangedIsNeverStored) {
    CreateLedger();
    ShortTransactionWaits();
    ExecCompanySQL("INSERT INTO FStmt (StmtID, StmtTitle, ColumnFormat) VALUES (1, 'Regions', 'Net Change: Simple')");
    ExecCompanySQL("INSERT INTO FStmtLin (StmtID, Seq, LineNo, LineHeading, LineType) VALUES (1, 1, 1, 'Supplies', "
                   "'Detail Expense')");
    ExecCompanySQL("INSERT INTO FStmtLAc (StmtID, Seq, AccountFrom) VALUES (1, 1, '5000')");
    Channel toOther, toHere;
    ChildProcess other(OtherCopy("AccountReferencesTest.DISABLED_ListChangingCopy", toOther, toHere));
    enum TWindow { wBudget, wVoucher, wStatement };
    int round = 0;
    for (TWindow window : {wBudget, wVoucher, wStatement}) {
        for (int level = 1; level <= 3; ++level) {
            for (bool changed : {true, false}) {
                SCOPED_TRACE(std::to_string(window) + " level " + std::to_string(level) + (changed ? "" : " control"));
                ++round;
                const std::string r = std::to_string(round), south = "S" + r, north = "N" + r;
                const std::string table = "GLAcSub" + std::to_string(level);
                const std::string keyField = "SubAccount" + std::to_string(level) + "ID";
                NewSubAccount(level, south.c_str(), ("South " + r).c_str());
                const int id = Single("SELECT SubAccountID FROM " + table + " WHERE SubAccount = '" + south + "'");
                ASSERT_GT(id, 0);
                // The other copy changes the chart once the list here was read.
                auto meanwhile = [&] {
                    toOther.Post(static_cast<char>((changed ? 30 * level : 0) + round));
                    ASSERT_EQ(Reached(toHere, other), (changed ? 30 * level : 0) + round);
                    EXPECT_EQ(Single("SELECT SubAccountID FROM " + table + " WHERE SubAccount = '" +
                                     (changed ? north : south) + "'"),
                              id);
                };
                // A pick in the sub-account picker of a voucher line or a range:
                // the row of the identifier shown when the picker opened, the
                // other copy changing the chart (once) before OK.
                auto pickIn = [&](auto& owner, int column, bool change) {
                    script_.OnModal([&, change](TForm& form) {
                        auto& picker = static_cast<TfrmGLAccountSubSearch&>(form);
                        picker.SetSubAccountID(Variant(id));
                        if (change) meanwhile();
                        form.SetModalResult(mrOk);
                    });
                    RunGuarded([&] { owner.OpenPicker(column, 0); });
                };
                const std::string refused =
                    "Subaccount " + std::to_string(level) + " '" + south + "' (South " + r + ") no longer exists...";
                const std::string where = " WHERE " + keyField + " = " + std::to_string(id);
                switch (window) {
                    case wBudget: {
                        QPointer<TfrmGLBudgetAccount> budget = new TfrmGLBudgetAccount();
                        budget->tblGLBudget->Append();
                        budget->Show();
                        meanwhile();
                        TDBLookupComboBox* box = budget->cboSubAccount[static_cast<std::size_t>(level - 1)];
                        auto choose = [&](const std::string& name) {
                            const int index = box->findText(QString::fromStdString(name));
                            ASSERT_GE(index, 0) << name;
                            emit box->activated(index);
                        };
                        choose("South " + r);
                        budget->tblGLBudget->FieldByName("GLAccountID")->SetAsInteger(kOfficeSupplies);
                        budget->tblGLBudget->FieldByName("GLYear")->SetAsInteger(2024);
                        budget->tblGLBudget->FieldByName("Amount1")->SetAsFloat(77);
                        auto ok = [&] {
                            RunGuarded([&] { budget->btnOKClick(); });
                            Application().ProcessMessages();
                            return NewTexts();
                        };
                        if (changed) {
                            script_.Answer(mrOk);
                            EXPECT_EQ(ok(), TRows{refused + "\nSelect the subaccount again."});
                            ASSERT_FALSE(budget.isNull());
                            EXPECT_EQ(box->currentIndex(), -1);
                            EXPECT_EQ(Single("SELECT COUNT(*) FROM GLBudget" + where), 0);
                            choose("North " + r);
                        }
                        EXPECT_EQ(ok(), TRows{});
                        EXPECT_TRUE(budget.isNull());
                        // Stored once, on South in the control, on North
                        // (picked again) when changed.
                        EXPECT_EQ(Single("SELECT COUNT(*) FROM GLBudget" + where), 1);
                        break;
                    }
                    case wVoucher: {
                        QPointer<TfrmJV> voucher = NewVoucher({2024, 5, 2, "Supplies", false,
                                                               {{"12", nullptr, kOfficeSupplies, {0, 0, 0}, nullptr},
                                                                {nullptr, "12", kBank, {0, 0, 0}, nullptr}}});
                        voucher->tblJVDet->First();
                        pickIn(*voucher, jcSub1 + level - 1, true);
                        RunGuarded([&] { voucher->tblJVDet->Post(); });
                        auto ok = [&] {
                            RunGuarded([&] { voucher->btnOKClick(); });
                            Application().ProcessMessages();
                            return NewTexts();
                        };
                        if (changed) {
                            script_.Answer(mrOk);
                            EXPECT_EQ(ok(), TRows{"Subaccount " + std::to_string(level) + " '" + south +
                                                  "' of line 1 has been deleted or changed since the line was "
                                                  "entered...\nSelect the subaccount again."});
                            ASSERT_FALSE(voucher.isNull());
                            EXPECT_EQ(Single("SELECT COUNT(*) FROM JVDet" + where), 0);
                            voucher->tblJVDet->First();
                            pickIn(*voucher, jcSub1 + level - 1, false);
                            RunGuarded([&] { voucher->tblJVDet->Post(); });
                        }
                        EXPECT_EQ(ok(), TRows{});
                        EXPECT_TRUE(voucher.isNull());
                        EXPECT_EQ(Single("SELECT COUNT(*) FROM JVDet" + where), 1);
                        break;
                    }
                    case wStatement: {
                        QPointer<TfrmFinancialStmt> designer = new TfrmFinancialStmt();
                        designer->EditStatement(1);
                        designer->Show();
                        Application().ProcessMessages();
                        ASSERT_TRUE(designer->tblFStmtLin->Locate("LineHeading", Variant("Supplies"), {}));
                        // The range's sub-account columns follow its From and To.
                        pickIn(*designer, 1 + level, true);
                        auto post = [&] {
                            RunGuarded([&] { designer->tblFStmtLAc->Post(); });
                            return NewTexts();
                        };
                        if (changed) {
                            script_.Answer(mrOk);
                            EXPECT_EQ(post(), TRows{refused + "\rChoose the subaccount again, or press Delete to "
                                                              "clear it or Esc to undo."});
                            EXPECT_EQ(Single("SELECT COUNT(*) FROM FStmtLAc" + where), 0);
                            pickIn(*designer, 1 + level, false);
                        }
                        EXPECT_EQ(post(), TRows{});
                        EXPECT_EQ(Single("SELECT COUNT(*) FROM FStmtLAc" + where), 1);
                        // Cancel puts the statement back as it was.
                        designer->btnCancelClick();
                        Application().ProcessMessages();
                        break;
                    }
                }
            }
        }
    }
    toOther.Post(0);
    EXPECT_EQ(other.Join(), 0);
    CloseCompany();
    OpenCompany();
    EXPECT_EQ(VerifyProblems(), TRows{});
}

}  // namespace
}  // namespace ostrel
