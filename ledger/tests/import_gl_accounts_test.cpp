/*
 * Checks the import of GL accounts from CSV files: the rules for type codes and amounts first,
 * then whole runs of the dialog against a company's chart. RunImport enters a path and presses OK,
 * the answers queued in script_ settle the messages, and Chart() reads back what was written. An
 * import first checks the rows, asking after each bad one whether to go on, and then writes the
 * good ones in one transaction. Two tests bring in a second copy of the program, one through
 * another table on the same files and one as a child process, to show what happens when the chart
 * changes during an import.
 */
#include "ledger/import_gl_accounts_form.h"

#include <QLineEdit>
#include <QThread>
#include <filesystem>

#include "ledger/tests/ledger_test_fixture.h"
#include "platform/message_service.h"
#include "storage/lib/canonical_text.h"
#include "tests/support/other_copy.h"

namespace ostrel {
namespace {

using AccountImportTest = LedgerTest;

// The whole code must match, in either case: "eq" is 5, but "AS" is not taken for the A it begins
// with. The result 0 means no such type, also for an empty code.
TEST(ImportAccountType, CodesInAnyCase) {
    const std::pair<const char*, int> cases[] = {{"a", 1}, {"L", 2}, {"r", 3}, {"E", 4}, {"eq", 5},
                                                 {"Eq", 5}, {"X", 0}, {"", 0}, {"AS", 0}};
    for (auto [code, type] : cases) EXPECT_EQ(ImportAccountType(code), type) << code;
}

// Pins the budget import's amounts read by another rule than the voucher
// lines' ("1e3" taken as 1000, "1.23456" rounded): every import reads its
// amounts by this one rule, with its field's decimals and digits.
TEST(ImportAmount, TheOneRuleOfEveryImport) {
    // An amount is accepted or refused as it stands, never rounded or cut to fit. The limits come
    // with each call: "1.234" is refused with 2 decimals and taken with 4.
    struct Case {
        const char* text;
        int decimals, digits;
        const char* value;  // nullptr: refused
    };
    // A sign may only lead, and a point needs a digit on at least one side: ".5" and "5." pass,
    // "." doesn't. Blanks may follow the number but not precede or split it. With 10 digits
    // allowed, 1234567890 passes and 12345678901 doesn't. The last pair is the edge of a 64-bit
    // amount kept in ten-thousandths: 922337203685477.5807 is 9223372036854775807 of them, the
    // largest such integer, and one more is refused.
    const Case cases[] = {
        {"5", 2, 10, "5"},           {"+5", 2, 10, "5"},          {"-0.25", 2, 10, "-0.25"},
        {".5", 2, 10, "0.5"},        {"5.", 2, 10, "5"},          {"12.00  ", 2, 10, "12"},
        {"1234567890", 2, 10, "1234567890"},                      {"12345678901", 2, 10, nullptr},
        {"1.234", 2, 10, nullptr},   {"1.234", 4, 19, "1.234"},   {"10.005", 2, 10, nullptr},
        {"1.23456", 4, 19, nullptr}, {"1e3", 4, 19, nullptr},     {"1E3", 2, 10, nullptr},
        {"1,000", 2, 10, nullptr},   {"1 000", 2, 10, nullptr},   {" 5", 2, 10, nullptr},
        {"--5", 2, 10, nullptr},     {"5-", 2, 10, nullptr},      {"1.2.3", 2, 10, nullptr},
        {"-", 2, 10, nullptr},       {".", 2, 10, nullptr},       {"", 2, 10, nullptr},
        {"$5", 2, 10, nullptr},      {"(5)", 2, 10, nullptr},     {"0x10", 2, 10, nullptr},
        {"-999999999999.99", 4, 19, "-999999999999.99"},          {"922337203685477.5807", 4, 19, "922337203685477.5807"},
        {"922337203685477.5808", 4, 19, nullptr},
    };
    for (const Case& c : cases) {
        vovida::Currency amount;
        const bool taken = ImportAmount(c.text, c.decimals, c.digits, amount);
        EXPECT_EQ(taken, c.value != nullptr) << c.text;
        // The value is compared only where one was both expected and taken; a wrong acceptance has
        // already failed above and has no text to compare with.
        if (taken && c.value) {
            // Comparing the canonical text keeps doubles out of the check. That text drops zeros
            // at the end, so "12.00" comes back as "12".
            EXPECT_EQ(vovida::FormatCanonicalCurrency(amount), c.value) << c.text;
        }
    }
}

// Runs the dialog's OK on file; the modal result it leaves.
int RunImport(const std::string& file) {
    auto* dialog = new TfrmImportGLAccounts();
    dialog->editFileFrom->setText(QString::fromStdString(file));
    int result = mrNone;
    RunGuarded([&] { dialog->btnOKClick(); });
    // The result has to be read before the dialog is deleted. It stays mrNone when the dialog
    // refused the file name and so didn't close.
    result = dialog->ModalResult();
    delete dialog;
    return result;
}

// The chart's rows as "id number name type", by identifier; names in UTF-8.
std::vector<std::string> Chart() {
    TVOVIDAQuery query(nullptr);
    query.SetSessionName("mySession");
    query.SetDatabaseName("myDatabase");
    // The order by identifier is also the order in which an import numbers its rows, so the
    // expected lists can follow the file.
    query.SQL().Add("SELECT GLAccountID, GLAccount, AccountName, AccountType FROM GLAccnt ORDER BY GLAccountID");
    query.Open();
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next()) {
        // The text fields are read as UTF-8, so the expected names are the same bytes whether the
        // file was in Windows-1252 or UTF-8.
        rows.push_back(query.Fields()[0]->AsString() + " " + query.Fields()[1]->AsUtf8() + " " +
                       query.Fields()[2]->AsUtf8() + " " + query.Fields()[3]->AsString());
    }
    return rows;
}

// Ends each message that offers to skip a row and go on. Messages that stop the import end with
// "Nothing was imported." and offer no choice.
const char kAsk[] = "\n\nContinue importing GL accounts?";

// Pins the faults where an account number over 10 characters was cut and filed
// under another number, a name over 50 characters cut without a word, and a
// No or a bad row left the rows before it written: every row is checked
// first, each bad one named by its line, and the chart takes all the good rows
// or, after a No, nothing.
TEST_F(AccountImportTest, EachFileIsCheckedWholeAndTakenWholeOrNotAtAll) {
    // A name of 48 letters and 3 blanks fits: only blanks go.
    const std::string name51(51, 'N');
    // Shared by a missing type column and an unknown code, which get the same message.
    const std::string typeText = "type invalid. Not imported.\nAccount Type must be A (Asset), L (Liability), R "
                                 "(Revenue), E (Expense), or EQ (Equity).";
    struct Case {
        const char* what;
        std::string file;
        // One answer per question, in file order. Left empty when no question is asked, even if an
        // error message is expected; the loop then supplies the OK itself.
        std::vector<TModalResult> answers;
        std::vector<std::string> said;
        std::vector<std::string> chart;  // after the cash account 10
        std::string path = "accounts.csv";
        // Set only where the typed spelling differs in bytes from the one on disk, as with accents
        // composed in one and decomposed in the other.
        std::string typed = {};  // the path as typed into the box, when not path
    };
    // The text "4000,S,R" as 8 two-byte characters, low byte first, behind the FF FE mark. The
    // length 16 is given because the text contains zero bytes, at which a plain C string would
    // end. Each character is a literal of its own, so that a digit after \0 isn't read as part of
    // the escape.
    const std::string utf16 = std::string("\xFF\xFE") + std::string("4\0" "0\0" "0\0" "0\0" ",\0" "S\0" ",\0" "R\0", 16);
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
        {"a number alone and a name left empty, then Yes: the rows around them",
         "9011,Row One,A\n9016\n9018,,E\n9019,Row Four,E\n", {mrYes, mrYes},
         {"Line 2: Account no. '9016' account name missing. Not imported." + std::string(kAsk),
          "Line 3: Account no. '9018' account name missing. Not imported." + std::string(kAsk)},
         {"11 9011 Row One 1", "12 9019 Row Four 4"}},
        {"a number alone, then No: nothing", "9011,Row One,A\n9016\n9018,,E\n", {mrNo},
         {"Line 2: Account no. '9016' account name missing. Not imported." + std::string(kAsk)}, {}},
        {"no number: a name alone, a line of commas", ",Row One,A\n,,\n9019,Row Four,E\n", {mrYes, mrYes},
         {"Line 1: Account no. missing. Not imported." + std::string(kAsk),
          "Line 2: Account no. missing. Not imported." + std::string(kAsk)},
         {"11 9019 Row Four 4"}},
        {"a quote left open: its text whole", "4000,Sales,R\n\"Unclosed,A\n", {},
         {"Line 2: Expected \" but instead found \"Unclosed,A in import data.\n\nNothing was imported."}, {}},
        {"a quoted line break", "4000,\"Two\r\nlines\",R\n5000,Rent,X\n", {},
         {"Line 1: Expected \" but instead found \"Two in import data.\n\nNothing was imported."}, {}},
        {"a byte-order mark: the first account as typed", "\xEF\xBB\xBF" "9001,Bom First,A\n9002,Bom Second,E\n", {},
         {}, {"11 9001 Bom First 1", "12 9002 Bom Second 4"}},
        {"a byte-order mark alone on the first line, then a bad line: numbered as in the file",
         "\xEF\xBB\xBF\n9001,Odd,X\n", {mrNo}, {"Line 2: Account '9001: Odd' " + typeText + kAsk}, {}},
        {"a byte-order mark and a quote left open on the first line: its text whole", "\xEF\xBB\xBF\"9001,Bom,A\n", {},
         {"Line 1: Expected \" but instead found \"9001,Bom,A in import data.\n\nNothing was imported."}, {}},
        {"a spreadsheet's CSV UTF-8 file with accents, one written apart",
         "\xEF\xBB\xBF" "4000,Caf\xC3\xA9 Cr\xC3\xA8me,R\r\n4001,\"Donne\xCC\x81" "es, Lt\xC3\xA9" "e\",R\r\n", {}, {},
         {"11 4000 Caf\xC3\xA9 Cr\xC3\xA8me 3", "12 4001 Donn\xC3\xA9" "es, Lt\xC3\xA9" "e 3"}},
        {"a CSV UTF-8 file with a name Windows-1252 lacks: refused by its line",
         "\xEF\xBB\xBF" "4000,Sales,R\n4001,\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\xA1\xD1\x87\xD1\x91\xD1\x82,R\n", {},
         {"Line 2: A character outside Windows-1252 (Western European) text found in import data.\n\nNothing was "
          "imported."},
         {}},
        {"an unmarked UTF-8 file (a Linux spreadsheet's CSV) with accents, one written apart",
         "9121,Caf\xC3\xA9 Cr\xC3\xA8me,A\n4001,\"Donne\xCC\x81" "es, Lt\xC3\xA9" "e\",R\n", {}, {},
         {"11 9121 Caf\xC3\xA9 Cr\xC3\xA8me 1", "12 4001 Donn\xC3\xA9" "es, Lt\xC3\xA9" "e 3"}},
        {"an unmarked UTF-8 file with a name Windows-1252 lacks: refused by its line",
         "4000,Sales,R\n9181,\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\xA1\xD1\x87\xD1\x91\xD1\x82,E\n", {},
         {"Line 2: A character outside Windows-1252 (Western European) text found in import data.\n\nNothing was "
          "imported."},
         {}},
        {"a UTF-16 file: named as such", utf16, {},
         {"Line 1: Unreadable UTF-16 (Unicode) text found in import data.\n\nNothing was imported."}, {}},
        {"a UTF-16 file without its mark: named as such", utf16.substr(2), {},
         {"Line 1: Unreadable UTF-16 (Unicode) text found in import data.\n\nNothing was imported."}, {}},
        {"a file in a folder of a name Windows-1252 lacks", "4000,Sales,R\n", {}, {}, {"11 4000 Sales 3"},
         "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B/accounts.csv"},
        {"a file in a folder the disk spells decomposed, typed composed", "4000,Caf\xC3\xA9,R\n", {}, {},
         {"11 4000 Caf\xC3\xA9 3"}, "De\xCC\x81" "compose\xCC\x81/accounts.csv", "D\xC3\xA9" "compos\xC3\xA9/accounts.csv"},
        {"a file of a name Windows-1252 lacks", "4000,Sales,R\n", {}, {}, {"11 4000 Sales 3"},
         "\xD0\xA1\xD1\x87\xD0\xB5\xD1\x82\xD0\xB0.csv"},
        {"a Windows-1252 file", "4000,Caf\xe9 r\xe9" "ception,R\n4001,\"" + std::string(50, '\xe9') + "x\",R\n",
         {mrYes},
         {"Line 2: Account name '" + QString(50, QChar(0xe9)).toStdString() +
          "x' is longer than 50 characters. Not imported." + kAsk},
         {"11 4000 Caf\xc3\xa9 r\xc3\xa9" "ception 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the cash account alone; a leftover row would shift the
        // identifiers and could clash with the next file's numbers or names.
        Empty("GLAccnt");
        AddAccount(10, "1000", "Cash", 1);
        // Some paths have a folder of their own, which must exist before the file can be written.
        // For a plain file name this is the home folder itself, and nothing is created.
        std::filesystem::create_directories(std::filesystem::path(home_.file(c.path)).parent_path());
        home_.write(c.path, c.file);
        for (TModalResult answer : c.answers) script_.Answer(answer);
        // A message that stops the import has only an OK to give, so a case with a text but no
        // answers gets that one.
        if (c.answers.empty() && !c.said.empty()) script_.Answer(mrOk);
        // The dialog ends with mrOk even after a No or an unreadable line, so the result doesn't
        // tell whether anything was imported; the texts and the chart below do.
        EXPECT_EQ(RunImport(home_.file(c.typed.empty() ? c.path : c.typed)), mrOk);
        EXPECT_EQ(NewTexts(), c.said);
        std::vector<std::string> chart{"10 1000 Cash 1"};
        chart.insert(chart.end(), c.chart.begin(), c.chart.end());
        EXPECT_EQ(Chart(), chart);
    }
}

// Runs action (what another copy does meanwhile) when the first message comes,
// then lets the fixture's script answer it and every later one.
class TWhileAsked : public TMessageService {
public:
    // Puts itself in place of the current message service and remembers that one, to pass requests
    // on to it and to restore it at the end. These objects must therefore be destroyed in the
    // reverse order of their creation.
    explicit TWhileAsked(std::function<void()> action) : action_(std::move(action)) {
        previous_ = SetMessageService(this);
    }
    ~TWhileAsked() override { SetMessageService(previous_); }
    TModalResult Show(const TMessageRequest& request) override {
        // The action is taken out of the field before it runs, so it runs once, and a message
        // raised by the action itself would go straight to the previous service.
        if (action_) std::exchange(action_, nullptr)();
        return previous_->Show(request);
    }
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
        // Only Show sets off the action; an input query or a wait for a modal result passes
        // through without using it up.
        return previous_->InputQuery(caption, prompt, value);
    }
    void WaitForModalResult(TForm& form) override { previous_->WaitForModalResult(form); }

private:
    // Empty once it has run.
    std::function<void()> action_;
    // Not owned: it is the service that was in place before, and it must outlive this object.
    TMessageService* previous_ = nullptr;
};

// Pins the single transaction of the accounts' write: another copy adds an
// account under a number of the file while a question is open, so the write
// fails part-way, after it posted the accounts before that row; none of them
// stays.
TEST_F(AccountImportTest, AWriteThatFailsPartWayLeavesTheChartAsItWas) {
    Empty("GLAccnt");
    AddAccount(10, "1000", "Cash", 1);
    home_.write("accounts.csv", "4000,Sales,R\n4500,Fees,R\n5000,Rent,X\n6000,Wages,E\n");
    // A second table of its own on the company's files, standing in for another copy of the
    // program.
    OtherTable other(home_.file("co"), "GLAccnt.DAT");
    TWhileAsked meanwhile([&] {
        other.table.Append();
        other.table.FieldByName("GLAccountID")->SetAsInteger(20);
        other.table.FieldByName("GLAccount")->SetAsString("6000");
        other.table.FieldByName("AccountName")->SetAsString("Wages elsewhere");
        other.table.FieldByName("AccountType")->SetAsInteger(4);
        other.table.FieldByName("RetainedEarnings")->SetAsBoolean(false);
        other.table.FieldByName("Suspended")->SetAsBoolean(false);
        other.table.Post();
        // Writes the row out at once, so that the import meets it when it goes on after the
        // question.
        other.table.FlushBuffers();
    });
    script_.Answer(mrYes).Answer(mrOk);
    EXPECT_EQ(RunImport(home_.file("accounts.csv")), mrOk);
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{
                              "Line 3: Account '5000: Rent' type invalid. Not imported.\nAccount Type must be A (Asset), "
                              "L (Liability), R (Revenue), E (Expense), or EQ (Equity)." + std::string(kAsk),
                              "Line 4: Account '6000: Wages' was not imported because account no. and/or name already "
                              "exists.\n\nNothing was imported."}));
    // 4000 and 4500 are gone although they were good, while the other copy's account stays: the
    // rollback undoes just the import's own rows.
    EXPECT_EQ(Chart(), (std::vector<std::string>{"10 1000 Cash 1", "20 6000 Wages elsewhere 4"}));
}

// The other copy for the test below (StartOtherCopy): in a transaction over
// GLAccnt adds the account 9999 with the next identifier, signals 1, and
// commits half a second later (2).
TEST_F(AccountImportTest, DISABLED_OtherCopyAddsAnAccount) {
    std::string folder;
    int fds[4];
    // Takes over the company folder and four descriptors from the process that started this one:
    // two pipes of two ends each, one for either direction. Run without that hand-over, the test
    // stops here.
    ASSERT_TRUE(testsupport::HandedOtherCopy(folder, fds));
    testsupport::Channel toOther(fds[0], fds[1]), toHere(fds[2], fds[3]);
    lookUps_.reset();
    ASSERT_TRUE(main->OpenCompany(QString(), QString::fromLocal8Bit(folder.c_str())));
    StartCompanyTransaction({"GLAccnt"});
    {
        // The table lives in a block of its own, so it is gone before the commit below.
        TVOVIDATable table(nullptr);
        table.SetSessionName("mySession");
        table.SetDatabaseName("myDatabase");
        table.SetTableName("GLAccnt.DAT");
        table.Open();
        table.Append();
        // The chart holds just account 10, so 11 is the very identifier the waiting import would
        // take if it looked too early.
        table.FieldByName("GLAccountID")->SetAsInteger(11);
        table.FieldByName("GLAccount")->SetAsString("9999");
        table.FieldByName("AccountName")->SetAsString("Other copy");
        table.FieldByName("AccountType")->SetAsInteger(1);
        table.FieldByName("RetainedEarnings")->SetAsBoolean(false);
        table.FieldByName("Suspended")->SetAsBoolean(false);
        table.Post();
    }
    // Sent after the row is posted but before the commit, so the import starts while the new
    // account is still held in the open transaction.
    toHere.Post(1);
    // Leaves the import time to reach the point where it waits for the transaction. A commit
    // straight after the signal could be over before the import had begun.
    QThread::msleep(500);
    main->VOVIDADatabase1->Commit(true);
    toHere.Post(2);
}

// Pins the fault where the import read its next identifier before its
// transaction: an account another copy added in between took that identifier,
// and the new number was refused as "account no. and/or name already exists".
TEST_F(AccountImportTest, TheNextIdentifierIsTakenInsideTheTransaction) {
    Empty("GLAccnt");
    AddAccount(10, "1000", "Cash", 1);
    home_.write("accounts.csv", "9011,Row One,A\n");
    testsupport::Channel toOther, toHere;
    // Starts the disabled test above by its full name in a child process; a change to that test's
    // or its fixture's name has to be made here too.
    testsupport::ChildProcess other(testsupport::StartOtherCopy(
        "AccountImportTest.DISABLED_OtherCopyAddsAnAccount", main->VOVIDADatabase1->Directory(), toOther, toHere));
    // Until this signal the other copy may not have begun its transaction, and the import could
    // run ahead of it.
    ASSERT_EQ(toHere.Wait(), 1);
    // The other copy holds GLAccnt's transaction until it commits: this
    // import waits for it there.
    EXPECT_EQ(RunImport(home_.file("accounts.csv")), mrOk);
    // No answer was queued and no text may appear: waiting for the other copy is silent and its
    // account is no clash.
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    EXPECT_EQ(toHere.Wait(), 2);
    EXPECT_EQ(other.Join(), 0);
    // 9999 has taken 11, so Row One gets 12. An identifier read before the wait would have been 11
    // again.
    EXPECT_EQ(Chart(), (std::vector<std::string>{"10 1000 Cash 1", "11 9999 Other copy 1", "12 9011 Row One 1"}));
}

TEST_F(AccountImportTest, FileChecksAndASecondRun) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "File name must be entered."},
        {"a.c", "File name invalid."},
        {home_.file("missing.csv"), "The specified file does not exist."},
    };
    for (const auto& [file, message] : cases) {
        script_.Answer(mrOk);
        // A file name refused by the dialog leaves it without a result, so the user could correct
        // the name; a fault found inside a file ends it with mrOk instead.
        EXPECT_EQ(RunImport(file), mrNone) << file;
        EXPECT_EQ(NewTexts(), std::vector<std::string>{message});
    }
    // A run that holds the memory table keeps another out.
    ExecCompanySQL("CREATE TABLE \"\\Memory\\GLAccountImport\" (GLAccount CHAR(10))");
    TVOVIDATable holder(nullptr);
    holder.SetSessionName("mySession");
    holder.SetDatabaseName("Memory");
    holder.SetTableName("GLAccountImport");
    // The open table is what marks an import as running. While it is held, the next run must stop
    // with the message and leave the chart alone.
    holder.Open();
    home_.write("accounts.csv", "1000,Cash,A\n");
    script_.Answer(mrOk);
    EXPECT_EQ(RunImport(home_.file("accounts.csv")), mrOk);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Import GL Accounts is already running.\nMultiple instances are "
                                                   "not allowed."});
    holder.Close();
    // The same file goes in once the holder has closed, though the memory table is still there
    // with its single column: a table left behind but not in use doesn't block an import.
    EXPECT_EQ(RunImport(home_.file("accounts.csv")), mrOk);
    EXPECT_EQ(Count("GLAccnt"), 1);
    // Western accents in the file's name are kept.
    home_.write("comptes été.csv", "2000,Emprunt,L\n");
    EXPECT_EQ(RunImport(home_.file("comptes été.csv")), mrOk);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    // The second account shows that the accented file was really found and read, not just passed
    // over in silence.
    EXPECT_EQ(Count("GLAccnt"), 2);
}

}  // namespace
}  // namespace ostrel
