#include "ledger/gl_account_form.h"

#include <QPointer>
#include <QPushButton>

#include "ledger/gl_accounts_form.h"
#include "ledger/jv_posting.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_controls.h"
#include "platform/help_service.h"
#include "tests/support/temp_dir.h"

namespace ostrel {
namespace {

using AccountDialogTest = LedgerTest;

// A new account typed into a new dialog and saved with OK; the messages shown.
std::vector<std::string> SaveNewAccount(LedgerTest& test, const char* number, const char* name, int type) {
    (void)test;
    QPointer<TfrmGLAccount> dialog = new TfrmGLAccount();
    dialog->tblGLAccnt->Insert();
    dialog->Show();
    TVOVIDATable& t = *dialog->tblGLAccnt;
    if (number) t.FieldByName("GLAccount")->SetAsString(number);
    if (name) t.FieldByName("AccountName")->SetAsString(name);
    if (type) t.FieldByName("AccountType")->SetAsInteger(type);
    RunGuarded([&] { dialog->btnOKClick(); });
    if (dialog) {
        dialog->tblGLAccnt->Cancel();
        dialog->Close();
    }
    Application().ProcessMessages();
    return {};
}

// The account dialogs' Help button did nothing: it opens their help page, as F1 does.
TEST_F(AccountDialogTest, HelpOpensTheAccountsPage) {
    testsupport::TempDir help;
    help.write("310.html", "<html></html>");
    SetHelpFolder(QString::fromStdString(help.path()));
    QPointer<TfrmGLAccount> account = new TfrmGLAccount();
    QPointer<TfrmGLAccountSub> sub = new TfrmGLAccountSub();
    for (TForm* dialog : {static_cast<TForm*>(account), static_cast<TForm*>(sub)}) {
        EXPECT_EQ(dialog->HelpContext(), 310);
        const std::size_t before = opened_.size();
        dialog->findChild<QPushButton*>("btnHelp")->click();
        ASSERT_EQ(opened_.size(), before + 1);
        EXPECT_EQ(opened_.back(), QUrl::fromLocalFile(QString::fromStdString(help.file("310.html"))));
        dialog->Close();
    }
    SetHelpFolder(QString());
    Application().ProcessMessages();
}

TEST_F(AccountDialogTest, IdentifiersAreTheHighestPlusOneAtPost) {
    SaveNewAccount(*this, "1000", "Cash", 1);
    EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 1"), 1);
    AddAccount(2, "1100", "Bank");
    AddAccount(7, "1200", "Receivables");
    SaveNewAccount(*this, "1300", "Stock", 1);
    EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 8 AND GLAccount = '1300'"), 1);

    // Levels apart: the first sub-account of level 3 is 1 while level 1 has rows.
    AddSubAccount(1, 5, "10", "Head office");
    QPointer<TfrmGLAccountSub> sub = new TfrmGLAccountSub();
    sub->tblGLAcSub->SetTableName("GLAcSub3");
    sub->tblGLAcSub->Open();
    sub->tblGLAcSub->Insert();
    sub->tblGLAcSub->FieldByName("SubAccount")->SetAsString("1");
    sub->tblGLAcSub->FieldByName("SubAccountName")->SetAsString("Sales dept");
    RunGuarded([&] { sub->btnOKClick(); });
    Application().ProcessMessages();
    EXPECT_EQ(Count("GLAcSub3 WHERE SubAccountID = 1"), 1);
    EXPECT_EQ(Count("GLAcSub1"), 1);
    EXPECT_TRUE(NewTexts().empty());
}

// Fault pinned: a voucher line stored on an account deleted at that moment
// (its usage check had passed before the line was saved) came to the next new
// account, which took the deleted identifier, and posting put it there. A new
// account or sub-account takes no identifier that voucher lines, posted
// history or amount rows of its level still refer to, so posting finds the
// line's account gone.
TEST_F(AccountDialogTest, ANewAccountTakesNoIdentifierThatRowsStillReferTo) {
    // Each level holds record 1; record 2, the highest, was deleted while rows
    // referring to it were written.
    AddAccount(1, "1000", "Cash");
    for (int level = 1; level <= 3; ++level) AddSubAccount(level, 1, "N", "North");
    struct Case {
        const char* insert;  // the row left referring to identifier 2
        int level;
        int expected;  // the new identifier
    };
    const Case cases[] = {
        {"INSERT INTO JVDet (JVID, Seq, GLAccountID, GLAmount) VALUES (1, 1, 2, 5)", 0, 3},
        {"INSERT INTO GLHist (GLAccountID, GLYear, GLPeriod, Source, JVNumber, TransDate, Amount) VALUES (2, 2024, 1, "
         "'GL', 1001, '2024-01-31', 5)",
         0, 3},
        {"INSERT INTO GLActual (GLAccountID, GLYear, ActualBudget, Amount1) VALUES (2, 2024, 'A', 5)", 0, 3},
        {"INSERT INTO JVDet (JVID, Seq, GLAccountID, SubAccount1ID, GLAmount) VALUES (1, 1, 1, 2, 5)", 1, 3},
        {"INSERT INTO GLHist (GLAccountID, SubAccount2ID, GLYear, GLPeriod, Source, JVNumber, TransDate, Amount) "
         "VALUES (1, 2, 2024, 1, 'GL', 1001, '2024-01-31', 5)",
         2, 3},
        {"INSERT INTO GLActual (GLAccountID, SubAccount3ID, GLYear, ActualBudget) VALUES (1, 2, 2024, 'A')", 3, 3},
        // Another level's reference is not this level's.
        {"INSERT INTO JVDet (JVID, Seq, GLAccountID, SubAccount2ID, GLAmount) VALUES (1, 1, 1, 2, 5)", 1, 2},
        {"INSERT INTO GLHist (GLAccountID, SubAccount1ID, GLYear, GLPeriod, Source, JVNumber, TransDate, Amount) "
         "VALUES (1, 2, 2024, 1, 'GL', 1001, '2024-01-31', 5)",
         0, 2},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insert);
        for (const char* table : {"JVDet", "GLHist", "GLActual"}) Empty(table);
        ExecCompanySQL(c.insert);
        const std::string number = std::to_string(++serial);
        const std::string table = c.level == 0 ? "GLAccnt" : "GLAcSub" + std::to_string(c.level);
        const std::string id = c.level == 0 ? "GLAccountID" : "SubAccountID";
        if (c.level == 0) {
            SaveNewAccount(*this, ("20" + number).c_str(), ("New " + number).c_str(), 4);
        } else {
            QPointer<TfrmGLAccountSub> sub = new TfrmGLAccountSub();
            sub->tblGLAcSub->SetTableName(table);
            sub->tblGLAcSub->Open();
            sub->tblGLAcSub->Insert();
            sub->tblGLAcSub->FieldByName("SubAccount")->SetAsString("S" + number);
            sub->tblGLAcSub->FieldByName("SubAccountName")->SetAsString("Sub " + number);
            RunGuarded([&] { sub->btnOKClick(); });
            Application().ProcessMessages();
        }
        EXPECT_EQ(Count(table + " WHERE " + id + " = " + std::to_string(c.expected)), 1);
        ExecCompanySQL("DELETE FROM " + table + " WHERE " + id + " > 1");
    }
    EXPECT_TRUE(NewTexts().empty());

    // Posting refuses the voucher whose line is on the deleted account.
    for (const char* table : {"JVDet", "GLHist", "GLActual"}) Empty(table);
    AddRow("Jv.DAT", {{"JVID", Variant(1)}, {"JVNumber", Variant(1001)}, {"GLYear", Variant(2024)},
                      {"GLPeriod", Variant(1)}, {"Source", Variant("GL")}, {"TransType", Variant("JV")},
                      {"TransDate", Variant::FromDateTime(45300)}, {"TransDescription", Variant("Hire")},
                      {"Posted", Variant(false)}, {"AutoReverse", Variant(false)}});
    ExecCompanySQL("INSERT INTO JVDet (JVID, Seq, GLAccountID, GLAmount) VALUES (1, 1, 2, 5)");
    ExecCompanySQL("INSERT INTO JVDet (JVID, Seq, GLAccountID, GLAmount) VALUES (1, 2, 1, -5)");
    SaveNewAccount(*this, "9000", "Made after", 4);
    EXPECT_EQ(Count("GLAccnt WHERE GLAccount = '9000' AND GLAccountID = 3"), 1);
    try {
        PostJournalVouchers();
        ADD_FAILURE() << "posted";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "JV 1001 of period 1/2024 cannot be posted: GL Account of line 1 not found (GLAccountID 2).");
    }
    EXPECT_EQ(Count("GLHist"), 0);
    EXPECT_EQ(Count("GLActual"), 0);
}

TEST_F(AccountDialogTest, RequiredFieldsAndDuplicates) {
    AddAccount(1, "1000", "Cash");
    AddAccount(2, "a1", "Other");
    struct Case {
        const char* number;
        const char* name;
        int type;
        const char* message;  // null: saved
    };
    const Case cases[] = {
        {nullptr, "Petty cash", 1, "Field 'Account no.' must have a value."},
        {"1010", nullptr, 1, "Field 'Account Name' must have a value."},
        {"1010", "Petty cash", 0, "Field 'Account Type' must have a value."},
        {"1000", "Petty cash", 1, "Account no. and Name must be unique."},
        {"1010", "CASH", 1, "Account no. and Name must be unique."},
        {"A1", "Another", 2, nullptr},
    };
    for (const Case& c : cases) {
        if (c.message) script_.Answer(mrOk);
        SaveNewAccount(*this, c.number, c.name, c.type);
        const std::vector<std::string> shown = NewTexts();
        if (c.message) EXPECT_EQ(shown, std::vector<std::string>{c.message}) << c.message;
        else EXPECT_TRUE(shown.empty());
    }
    EXPECT_EQ(Count("GLAccnt"), 3);
    EXPECT_EQ(Count("GLAccnt WHERE GLAccount = 'A1' AND GLAccountID = 3"), 1);
}

TEST_F(AccountDialogTest, RetainedEarningsFollowsTheType) {
    auto* dialog = new TfrmGLAccount();
    dialog->tblGLAccnt->Insert();
    TVOVIDATable& t = *dialog->tblGLAccnt;
    t.FieldByName("AccountType")->SetAsInteger(5);
    EXPECT_TRUE(dialog->chkRetainedEarnings->isEnabled());
    t.FieldByName("RetainedEarnings")->SetAsBoolean(true);
    t.FieldByName("AccountType")->SetAsInteger(1);
    EXPECT_FALSE(t.FieldByName("RetainedEarnings")->AsBoolean());
    EXPECT_FALSE(dialog->chkRetainedEarnings->isEnabled());
    dialog->btnCancelClick();
}

TEST_F(AccountDialogTest, CloseAsksOnlyAfterChangesAndTheTipShowsOnce) {
    AddAccount(1, "1000", "Cash");
    AddRow("FStmt.DAT", {{"StmtID", Variant(1)}});
    auto* chart = new TfrmGLAccounts();
    // Unchanged: closes without a question; a name change shows no tip.
    QPointer<TfrmGLAccount> dialog = new TfrmGLAccount();
    dialog->tblGLAccnt->Locate("GLAccountID", Variant(1), {});
    dialog->Show();
    dialog->Close();
    Application().ProcessMessages();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(NewTexts().empty());
    // New, then closed at once: no question, nothing saved.
    dialog = new TfrmGLAccount();
    dialog->tblGLAccnt->Insert();
    dialog->Show();
    EXPECT_EQ(dialog->windowTitle(), "New Account");
    dialog->Close();
    Application().ProcessMessages();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    EXPECT_EQ(Count("GLAccnt"), 1);
    // Changed, then closed: asked; No keeps the old number.
    dialog = new TfrmGLAccount();
    dialog->tblGLAccnt->Locate("GLAccountID", Variant(1), {});
    dialog->Show();
    dialog->tblGLAccnt->Edit();
    dialog->tblGLAccnt->FieldByName("GLAccount")->SetAsString("1001");
    script_.Answer(mrNo);
    dialog->Close();
    Application().ProcessMessages();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Do you want to save changes?"});
    EXPECT_EQ(Count("GLAccnt WHERE GLAccount = '1000'"), 1);
    // A new account shows the tip once per chart window.
    script_.Answer(mrOk);
    SaveNewAccount(*this, "2000", "Payables", 2);
    const std::vector<std::string> tip = NewTexts();
    ASSERT_EQ(tip.size(), 1u);
    EXPECT_EQ(tip[0].rfind("Tip: Remember to update any custom financial statements", 0), 0u);
    EXPECT_TRUE(chart->StatementTipShown);
    SaveNewAccount(*this, "3000", "Sales", 3);
    EXPECT_TRUE(NewTexts().empty());
    // The chart shows the saved account.
    EXPECT_EQ(chart->tblGLAccnt->FieldByName("GLAccount")->AsString(), "3000");
}

// Fault pinned: the record-locked question and the changed-record message of
// the account dialogs named the table component ('tblGLAccnt') instead of the
// account. Another user holds the record in edit, then changes it.
TEST_F(AccountDialogTest, ConflictMessagesNameTheAccount) {
    AddAccount(1, "1000", "Cash");
    AddSubAccount(1, 7, "N", "North");
    const std::string folder = main->VOVIDADatabase1->Directory();
    struct Case {
        const char* file;
        const char* title;
        const char* nameField;
    };
    for (const Case& c : {Case{"GLAccnt.DAT", "account 1000", "AccountName"},
                          Case{"GLAcSub1.DAT", "sub-account N", "SubAccountName"}}) {
        SCOPED_TRACE(c.file);
        const bool account = std::string(c.file) == "GLAccnt.DAT";
        QPointer<TForm> dialog;
        TVOVIDATable* table = nullptr;
        if (account) {
            auto* d = new TfrmGLAccount();
            table = d->tblGLAccnt;
            dialog = d;
        } else {
            auto* d = new TfrmGLAccountSub();
            d->tblGLAcSub->SetTableName("GLAcSub1");
            d->tblGLAcSub->Open();
            table = d->tblGLAcSub;
            dialog = d;
        }
        table->First();
        dialog->Show();
        {
            OtherTable other(folder, c.file);
            other.table.First();
            other.table.Edit();
            script_.Answer(mrNo);
            RunGuarded([&] { table->Edit(); });
            EXPECT_EQ(NewTexts(), std::vector<std::string>{
                                      "The " + std::string(c.title) +
                                      " you are trying to edit or delete is currently locked. Do you want to try "
                                      "again?\n\nThis would happen if the record (JV, etc.) is currently being "
                                      "edited by another person or process."});
            other.table.FieldByName(c.nameField)->SetAsString("Changed");
            other.table.Post();
            other.table.FlushBuffers();
        }
        script_.Answer(mrOk);
        RunGuarded([&] { table->Edit(); });
        EXPECT_EQ(NewTexts(), std::vector<std::string>{"The " + std::string(c.title) +
                                                       " you are trying to edit or delete has been changed or "
                                                       "deleted since last retrieved.\nData will now be refreshed."});
        EXPECT_EQ(table->FieldByName(c.nameField)->AsString(), "Changed");
        if (table->State() != dsBrowse) table->Cancel();
        dialog->Close();
        Application().ProcessMessages();
    }
}

}  // namespace
}  // namespace ostrel
