#include "ledger/gl_account_form.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "ledger/gl_accounts_form.h"
#include "ledger/jv_posting.h"
#include "ledger/stored_accounts.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_controls.h"
#include "platform/help_service.h"
#include "storage/lib/ansi_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_test.h"

namespace ostrel {
namespace {

using testsupport::TypeInto;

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

// A new sub-account of level saved with OK in its dialog.
void SaveNewSubAccount(int level, const std::string& code, const std::string& name) {
    QPointer<TfrmGLAccountSub> sub = new TfrmGLAccountSub();
    sub->OpenLevel(level);
    sub->tblGLAcSub->Insert();
    sub->tblGLAcSub->FieldByName("SubAccount")->SetAsString(code);
    sub->tblGLAcSub->FieldByName("SubAccountName")->SetAsString(name);
    RunGuarded([&] { sub->btnOKClick(); });
    Application().ProcessMessages();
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
    SaveNewSubAccount(3, "1", "Sales dept");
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
        // Budgets, statement lines and the other programs' rows hold
        // identifiers as well.
        {"INSERT INTO GLBudget (GLAccountID, GLYear, ActualBudget, Amount1) VALUES (2, 2024, 'B', 77)", 0, 3},
        {"INSERT INTO GLBudget (GLAccountID, SubAccount2ID, GLYear, ActualBudget) VALUES (1, 2, 2024, 'B')", 2, 3},
        {"INSERT INTO FStmtLAc (StmtID, Seq, AccountFrom, SubAccount1ID) VALUES (1, 1, '4000', 2)", 1, 3},
        {"INSERT INTO FStmtLAc (StmtID, Seq, AccountFrom, SubAccount3ID) VALUES (1, 1, '4000', 2)", 3, 3},
        {"INSERT INTO APInvDet (APInvoiceID, Seq, GLAccountID) VALUES (1, 1, 2)", 0, 3},
        {"INSERT INTO Item (ItemID, ItemNo, ItemDescription, SalesGLAccountID, COGSSubAccount2ID) VALUES (1, 'I1', "
         "'Item', 1, 2)",
         2, 3},
        {"INSERT INTO Currency (CurrencyID, CurrencyName, APGLAccountID, APDiscGLAccountID, ARGLAccountID, "
         "ARDiscGLAccountID, GainLossExchangeGLAccntID) VALUES (1, 'Dollar', 1, 1, 1, 1, 2)",
         0, 3},
        // Another level's reference is not this level's.
        {"INSERT INTO JVDet (JVID, Seq, GLAccountID, SubAccount2ID, GLAmount) VALUES (1, 1, 1, 2, 5)", 1, 2},
        {"INSERT INTO GLHist (GLAccountID, SubAccount1ID, GLYear, GLPeriod, Source, JVNumber, TransDate, Amount) "
         "VALUES (1, 2, 2024, 1, 'GL', 1001, '2024-01-31', 5)",
         0, 2},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insert);
        for (const char* table : {"JVDet", "GLHist", "GLActual", "GLBudget", "FStmtLAc", "APInvDet", "Item", "Currency"}) {
            Empty(table);
        }
        {
            // The use, as the program that makes it writes it.
            const TWritesUnder fixture = TWritesUnder::Program();
            ExecCompanySQL(c.insert);
        }
        const std::string number = std::to_string(++serial);
        const std::string table = c.level == 0 ? "GLAccnt" : "GLAcSub" + std::to_string(c.level);
        const std::string id = c.level == 0 ? "GLAccountID" : "SubAccountID";
        if (c.level == 0) {
            SaveNewAccount(*this, ("20" + number).c_str(), ("New " + number).c_str(), 4);
        } else {
            SaveNewSubAccount(c.level, "S" + number, "Sub " + number);
        }
        EXPECT_EQ(Count(table + " WHERE " + id + " = " + std::to_string(c.expected)), 1);
        ExecCompanySQL("DELETE FROM " + table + " WHERE " + id + " > 1");
    }
    EXPECT_TRUE(NewTexts().empty());

    // A choice an open window holds without having stored it is skipped too.
    for (const char* table : {"JVDet", "GLHist", "GLActual", "GLBudget", "FStmtLAc", "APInvDet", "Item", "Currency"}) {
        Empty(table);
    }
    {
        const TOpenAccountChoice held([](int level) { return level == 2 ? 6 : 0; });
        SaveNewSubAccount(2, "H", "Held");
    }
    EXPECT_EQ(Count("GLAcSub2 WHERE SubAccountID = 7 AND SubAccount = 'H'"), 1);
    ExecCompanySQL("DELETE FROM GLAcSub2 WHERE SubAccountID > 1");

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
        EXPECT_EQ(std::string(e.what()), "Nothing was posted: JV 1001 of period 1/2024 cannot be posted: GL Account of "
                                         "line 1 not found (GLAccountID 2).");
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

// Pins numbers and names stored as question marks: "Касса" was kept as
// "?????", the same as any other five Cyrillic letters, so a second such
// account was refused as a duplicate and lookups found the wrong one. The
// boxes refuse a character outside Western European text, naming the box;
// Western accents are kept as typed.
TEST_F(AccountDialogTest, NumbersAndNamesOutsideWesternTextAreRefused) {
    const auto refusal = [](const char* box) {
        return std::string(box) + " must contain only letters, digits and signs of Western European languages: "
                                  "other characters can't be kept.";
    };
    struct Case {
        bool sub;  // the sub-account dialog
        QString number, name;
        std::string message;  // empty: saved
    };
    const Case cases[] = {
        {false, QStringLiteral("1000"), QStringLiteral("Касса"), refusal("Account Name")},
        {false, QStringLiteral("Ив1"), QStringLiteral("Cash"), refusal("Account no.")},
        {false, QStringLiteral("1001"), QStringLiteral("Café 😀"), refusal("Account Name")},
        {false, QStringLiteral("1002"), QStringLiteral("Café Ærø €"), ""},
        {true, QStringLiteral("10"), QStringLiteral("Север"), refusal("Subaccount Name")},
        {true, QStringLiteral("北"), QStringLiteral("North"), refusal("Subaccount no.")},
        {true, QStringLiteral("É1"), QStringLiteral("Île"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.number + " / " + c.name).toStdString());
        QPointer<TForm> dialog;
        QLineEdit *number = nullptr, *name = nullptr;
        TVOVIDATable* table = nullptr;
        if (c.sub) {
            auto* sub = new TfrmGLAccountSub();
            sub->tblGLAcSub->SetTableName("GLAcSub1");
            sub->tblGLAcSub->Open();
            sub->tblGLAcSub->Insert();
            dialog = sub;
            number = sub->editSubAccount;
            name = sub->editSubAccountName;
            table = sub->tblGLAcSub;
        } else {
            auto* account = new TfrmGLAccount();
            account->tblGLAccnt->Insert();
            account->tblGLAccnt->FieldByName("AccountType")->SetAsInteger(1);
            dialog = account;
            number = account->editGLAccount;
            name = account->editAccountName;
            table = account->tblGLAccnt;
        }
        dialog->Show();
        if (!c.message.empty()) script_.Answer(mrOk);
        const std::size_t shown = script_.Messages().size();
        TypeInto(number, c.number);
        TypeInto(name, c.name);  // a number refused is refused here, as its box is left
        if (script_.Messages().size() == shown) dialog->findChild<QPushButton*>("btnOK")->click();
        const std::string file = c.sub ? "GLAcSub1 WHERE SubAccount = '" : "GLAccnt WHERE GLAccount = '";
        const std::string stored = vovida::Utf8ToAnsi(c.number.toStdString());
        if (c.message.empty()) {
            EXPECT_EQ(script_.Messages().size(), shown);
            EXPECT_EQ(Count(file + stored + "'"), 1);
            TComponent owner(nullptr);
            TVOVIDATable* check = NewCompanyTable(&owner, "check", c.sub ? "GLAcSub1.DAT" : "GLAccnt.DAT");
            check->Open();
            ASSERT_TRUE(check->Locate(c.sub ? "SubAccount" : "GLAccount", Variant(stored), {}));
            EXPECT_EQ(check->FieldByName(c.sub ? "SubAccountName" : "AccountName")->AsUtf8(), c.name.toStdString());
        } else {
            ASSERT_EQ(script_.Messages().size(), shown + 1);
            EXPECT_EQ(script_.Texts().back().toStdString(), c.message);
            EXPECT_EQ(table->State(), dsInsert);
            EXPECT_EQ(Count(file + stored + "'"), 0);
            table->Cancel();
        }
        if (dialog) dialog->Close();
        Application().ProcessMessages();
    }
    // A name left for Cancel: no message, the dialog closes, nothing stored.
    QPointer<TfrmGLAccount> account = new TfrmGLAccount();
    account->tblGLAccnt->Insert();
    account->Show();
    TypeInto(account->editGLAccount, QStringLiteral("1003"));
    TypeInto(account->editAccountName, QStringLiteral("Касса"));
    const std::size_t shown = script_.Messages().size();
    account->btnCancel->setFocus();
    EXPECT_EQ(script_.Messages().size(), shown);
    account->btnCancel->click();
    Application().ProcessMessages();
    EXPECT_TRUE(account.isNull());
    EXPECT_EQ(Count("GLAccnt WHERE GLAccount = '1003'"), 0);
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
            d->OpenLevel(1);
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
