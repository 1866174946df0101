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

// The chart's rows as "id number name type", by identifier; names in UTF-8.
std::vector<std::string> Chart() {
    TVOVIDAQuery query(nullptr);
    query.SetSessionName("mySession");
    query.SetDatabaseName("myDatabase");
    query.SQL().Add("SELECT GLAccountID, GLAccount, AccountName, AccountType FROM GLAccnt ORDER BY GLAccountID");
    query.Open();
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next()) {
        rows.push_back(query.Fields()[0]->AsString() + " " + query.Fields()[1]->AsUtf8() + " " +
                       query.Fields()[2]->AsUtf8() + " " + query.Fields()[3]->AsString());
    }
    return rows;
}

const char kAsk[] = "\n\nContinue importing GL accounts?";

// Pins the faults where an account number over 10 characters was cut and filed
// under another number, a name over 50 characters cut without a word, and a
// No or a bad row left the rows before it written: every row is checked
// first, each bad one named by its line, and the chart takes all the good rows
// or, after a No, nothing.
TEST_F(AccountImportTest, EachFileIsCheckedWholeAndTakenWholeOrNotAtAll) {
    // A name of 48 letters and 3 blanks fits: only blanks go.
    const std::string name51(51, 'N');
    const std::string typeText = "type invalid. Not imported.\nAccount Type must be A (Asset), L (Liability), R "
                                 "(Revenue), E (Expense), or EQ (Equity).";
    struct Case {
        const char* what;
        std::string file;
        std::vector<TModalResult> answers;
        std::vector<std::string> said;
        std::vector<std::string> chart;  // after the cash account 10
    };
    const Case cases[] = {
        {"good, LF and CRLF ends, codes in any case, quotes, a blank line",
         "4000,Sales,r\n\n5000,\"Rent, office\",e\r\n   \r\n3000,Capital,eq\n2000,Loan,L",
         {},
         {},
         {"11 4000 Sales 3", "12 5000 Rent, office 4", "13 3000 Capital 5", "14 2000 Loan 2"}},
        {"a missing column, then Yes", "4000,Sales\n5000,Rent,E\n", {mrYes},
         {"Line 1: Account '4000: Sales' " + typeText + kAsk}, {"11 5000 Rent 4"}},
        {"a wrong type code after a blank line, then No: nothing", "4000,Sales,R\n\n9000,Odd,X\n5000,Rent,E\n",
         {mrNo}, {"Line 3: Account '9000: Odd' " + typeText + kAsk}, {}},
        {"a code longer than any code", "4000,Sales,EQX\n", {mrYes},
         {"Line 1: Account '4000: Sales' " + typeText + kAsk}, {}},
        {"numbers and names that exist, in the chart or earlier in the file",
         "1100,CASH,a\n1000,Petty,A\n2000,Bank,A\n2001,bank,A\n2000,Other,A\n", {mrYes, mrYes, mrYes, mrYes},
         {"Line 1: Account '1100: CASH' was not imported because account no. and/or name already exists." +
              std::string(kAsk),
          "Line 2: Account '1000: Petty' was not imported because account no. and/or name already exists." +
              std::string(kAsk),
          "Line 4: Account '2001: bank' was not imported because account no. and/or name already exists." +
              std::string(kAsk),
          "Line 5: Account '2000: Other' was not imported because account no. and/or name already exists." +
              std::string(kAsk)},
         {"11 2000 Bank 1"}},
        {"values longer than their fields",
         "62030000001,Too long account number,E\n6203000000,Fits,E\n6203,\"" + name51 + "\",E\n6204," + std::string(48, 'B') + "   ,E\n",
         {mrYes, mrYes},
         {"Line 1: Account no. '62030000001' is longer than 10 characters. Not imported." + std::string(kAsk),
          "Line 3: Account name '" + name51 + "' is longer than 50 characters. Not imported." + kAsk},
         {"11 6203000000 Fits 4", "12 6204 " + std::string(48, 'B') + " 4"}},
        {"too many fields: the engine can't read the line", "4000,Sales,R\n5000,Rent,E,extra\n", {},
         {"Line 2: Invalid number of fields in import data.\n\nNothing was imported."}, {}},
        {"a Windows-1252 file", "4000,Caf\xe9 r\xe9" "ception,R\n4001,\"" + std::string(50, '\xe9') + "x\",R\n",
         {mrYes},
         {"Line 2: Account name '" + QString(50, QChar(0xe9)).toStdString() +
          "x' is longer than 50 characters. Not imported." + kAsk},
         {"11 4000 Caf\xc3\xa9 r\xc3\xa9" "ception 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Empty("GLAccnt");
        AddAccount(10, "1000", "Cash", 1);
        home_.write("accounts.csv", c.file);
        for (TModalResult answer : c.answers) script_.Answer(answer);
        if (c.answers.empty() && !c.said.empty()) script_.Answer(mrOk);
        EXPECT_EQ(RunImport(home_.file("accounts.csv")), mrOk);
        EXPECT_EQ(NewTexts(), c.said);
        std::vector<std::string> chart{"10 1000 Cash 1"};
        chart.insert(chart.end(), c.chart.begin(), c.chart.end());
        EXPECT_EQ(Chart(), chart);
    }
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
