#include "ledger/import_gl_accounts_form.h"

#include <QLineEdit>

#include "ledger/tests/ledger_test_fixture.h"

namespace ostrel {
namespace {

using AccountImportTest = LedgerTest;

TEST(ImportAccountType, CodesInAnyCase) {
    const std::pair<const char*, int> cases[] = {{"a", 1}, {"L", 2}, {"r", 3}, {"E", 4}, {"eq", 5},
                                                 {"Eq", 5}, {"X", 0}, {"", 0}, {"AS", 0}};
    for (auto [code, type] : cases) EXPECT_EQ(ImportAccountType(code), type) << code;
}

// Runs the dialog's OK on file; the modal result it leaves.
int RunImport(const std::string& file) {
    auto* dialog = new TfrmImportGLAccounts();
    dialog->editFileFrom->setText(QString::fromStdString(file));
    int result = mrNone;
    RunGuarded([&] { dialog->btnOKClick(); });
    result = dialog->ModalResult();
    delete dialog;
    return result;
}

TEST_F(AccountImportTest, ImportsGoodRowsAndAsksAboutTheRest) {
    AddAccount(10, "1000", "Cash", 1);
    // LF line ends, lower-case codes, a bad code, a duplicate name, blank lines.
    home_.write("accounts.csv",
                "4000,Sales,r\n"
                "\n"
                "5000,\"Rent, office\",e\n"
                "9000,Odd,X\n"
                "1100,CASH,a\n"
                ",No number,a\n"
                "3000,Capital,eq\n");
    script_.Answer(mrYes).Answer(mrYes);
    EXPECT_EQ(RunImport(home_.file("accounts.csv")), mrOk);
    const std::vector<std::string> texts = NewTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Account '9000: Odd' type invalid. Not imported.\nAccount Type must be A (Asset), L "
                        "(Liability), R (Revenue), E (Expense), or EQ (Equity).\n\nContinue importing GL accounts?");
    EXPECT_EQ(texts[1], "Account '1100: CASH' was not imported because account no. and/or name already exists."
                        "\n\nContinue importing GL accounts?");
    // The duplicate used up identifier 13.
    EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 11 AND GLAccount = '4000' AND AccountType = 3"), 1);
    EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 12 AND AccountName = 'Rent, office' AND AccountType = 4"), 1);
    EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 14 AND GLAccount = '3000' AND AccountType = 5"), 1);
    EXPECT_EQ(Count("GLAccnt"), 4);
}

TEST_F(AccountImportTest, NoStopsAndKeepsWhatWasImported) {
    home_.write("accounts.csv", "Number,Name,Type\r\n1000,Cash,A\r\n");
    script_.Answer(mrNo);
    EXPECT_EQ(RunImport(home_.file("accounts.csv")), mrOk);
    EXPECT_EQ(Count("GLAccnt"), 0);
    home_.write("more.csv", "1000,Cash,A\r\n2000,Cash,L\r\n3000,Sales,R\r\n");
    script_.Answer(mrNo);
    EXPECT_EQ(RunImport(home_.file("more.csv")), mrOk);
    EXPECT_EQ(Count("GLAccnt"), 1);
    EXPECT_EQ(Count("GLAccnt WHERE GLAccountID = 1"), 1);
    NewTexts();
}

TEST_F(AccountImportTest, FileChecksAndASecondRun) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "File name must be entered."},
        {"a.c", "File name invalid."},
        {home_.file("missing.csv"), "The specified file does not exist."},
    };
    for (const auto& [file, message] : cases) {
        script_.Answer(mrOk);
        EXPECT_EQ(RunImport(file), mrNone) << file;
        EXPECT_EQ(NewTexts(), std::vector<std::string>{message});
    }
    // A run that holds the memory table keeps another out.
    ExecCompanySQL("CREATE TABLE \"\\Memory\\GLAccountImport\" (GLAccount CHAR(10))");
    TVOVIDATable holder(nullptr);
    holder.SetSessionName("mySession");
    holder.SetDatabaseName("Memory");
    holder.SetTableName("GLAccountImport");
    holder.Open();
    home_.write("accounts.csv", "1000,Cash,A\n");
    script_.Answer(mrOk);
    EXPECT_EQ(RunImport(home_.file("accounts.csv")), mrOk);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Import GL Accounts is already running.\nMultiple instances are "
                                                   "not allowed."});
    holder.Close();
    EXPECT_EQ(RunImport(home_.file("accounts.csv")), mrOk);
    EXPECT_EQ(Count("GLAccnt"), 1);
}

}  // namespace
}  // namespace ostrel
