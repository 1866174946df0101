/*
 * Drives the budget copy, the budget import and export, and the budget inquiry and entry windows
 * against a company database filled per test, then reads GLBudget back to see what was stored.
 * Tests add yearly rows with YearRow, queue answers in script_, call the click handlers directly,
 * and compare the messages from NewTexts and the table contents from Budget, Amount or Count.
 * Answers have to be queued before the click that asks, and NewTexts hands back the messages since
 * it was last read, so its place in a test matters. The rounding of a copied amount is checked
 * apart from the database. The last test saves images and is skipped unless an environment
 * variable names a folder.
 */
#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <filesystem>
#include <QProgressBar>
#include <QScreen>

#include "balances/balances_report.h"
#include "balances/copy_budget_form.h"
#include "balances/gl_balances_filter.h"
#include "balances/gl_balances_form.h"
#include "balances/gl_budget_account_form.h"
#include "balances/gl_budget_form.h"
#include "balances/import_gl_budget_form.h"
#include "balances/tests/balances_test_support.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/elided_edit.h"
#include "platform/field.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/database_error.h"
#include "storage/lib/canonical_text.h"
#include "tests/support/regional_formats.h"
#include "tests/support/report_checks.h"

namespace ostrel {
namespace {

// Ground shared by the budget tests: a small chart of accounts, one sub-account, and helpers that
// write yearly rows and read GLBudget back as text. The tests refer to accounts by ID in the
// tables (3) and by number in messages and import files ("5000"), so both must stay in step with
// SetUp.
class BudgetWindowsTest : public LedgerTest {
protected:
    // The base fixture has to come first, since the rows below go into the company tables it
    // provides. The windows are registered here because the jump tests open them by class name.
    void SetUp() override {
        LedgerTest::SetUp();
        RegisterBalancesWindows();
        Account(1, "1000", "Cash", 1);
        Account(2, "4000", "Sales", 3);
        // The comma and the quotes in this name are deliberate: the export has to write it as
        // "Rent, ""office""" and the import has to read it back as one field.
        Account(3, "5000", "Rent, \"office\"", 4);
        Account(4, "5100", "Travel", 4);
        // No test gives account 5 a budget or an actual row, so it stands for an account that the
        // inquiry lists without a year and the export writes without figures.
        Account(5, "9000", "Unused", 1);
        // Import files name this sub-account "N" while the tables store its ID, 7. Rows checked
        // with SubAccount1ID = 7 therefore show that the lookup from code to ID worked.
        AddRow("GLAcSub1.DAT", {{"SubAccountID", Variant(7)}, {"SubAccount", Variant("N")},
                                {"SubAccountName", Variant("North")}, {"Suspended", Variant(false)}});
    }
    void TearDown() override {
        LedgerTest::TearDown();
        // The registrations outlive a window, so they are taken back by name. A window class newly
        // registered for these tests needs its name in this list too, or its entry stays for the
        // next test.
        for (const char* name : {"TfrmGLBalances", "TfrmGLHistory", "TfrmGLBudget"}) {
            UnregisterAccountJump(QString::fromLatin1(name));
            UnregisterCommandWindow(QString::fromLatin1(name));
        }
    }
    void Account(int id, const char* number, const char* name, int type) {
        AddRow("GLAccnt.DAT", {{"GLAccountID", Variant(id)}, {"GLAccount", Variant(number)},
                               {"AccountName", Variant(name)}, {"AccountType", Variant(type)},
                               {"Suspended", Variant(false)}});
    }
    using TAmounts = std::vector<std::pair<const char*, double>>;
    // A yearly amount row of GLActual ("A") or GLBudget ("B").
    void YearRow(const char* file, int account, std::optional<int> sub1, int year, const TAmounts& amounts) {
        // A table object of its own, opened and closed within the call, so that no cursor or lock
        // of the helper is left when the code under test asks for the table lock.
        TVOVIDATable table(nullptr);
        table.SetSessionName("mySession");
        table.SetDatabaseName("myDatabase");
        table.SetTableName(file);
        table.Open();
        table.Append();
        table.FieldByName("GLAccountID")->SetAsInteger(account);
        // Without a value the field is left unset and stays Null, which is how a row for the
        // account as a whole is told from one for a sub-account. Amount relies on this with its IS
        // NULL condition.
        if (sub1) table.FieldByName("SubAccount1ID")->SetAsInteger(*sub1);
        table.FieldByName("GLYear")->SetAsInteger(year);
        // The letter follows the start of the file name: "GLActual.DAT" gives "A" and
        // "GLBudget.DAT" gives "B". Any other file name would be marked as a budget.
        table.FieldByName("ActualBudget")->SetAsString(std::string(file).rfind("GLActual", 0) == 0 ? "A" : "B");
        // Amounts not listed stay Null rather than 0. The copy and import tests depend on that
        // difference, since a row of Nulls counts as having no budget.
        for (const auto& [field, value] : amounts) table.FieldByName(field)->SetAsCurrency(C(value));
        table.Post();
        table.FlushBuffers();
    }
    // Every GLBudget row with all its fields, in key order.
    std::string Budget() {
        // The fixed order makes two snapshots comparable as plain strings: they differ only if a
        // row or a field differs, whatever order the rows were written in.
        std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(
            nullptr, "q", {"SELECT * FROM GLBudget ORDER BY GLAccountID, SubAccount1ID, GLYear"}));
        query->Open();
        std::string all;
        for (; !query->Eof(); query->Next()) {
            // A Null field adds just its comma, while a stored 0 adds "0,", so an amount that
            // turns from 0 to Null shows up in the comparison.
            for (int i = 0; i < query->FieldCount(); ++i) all += query->Fields()[i]->AsString() + ",";
            all += "\n";
        }
        return all;
    }
    std::string Amount(int account, int year, const char* field) {
        std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(
            nullptr, "q", {"SELECT " + std::string(field) + " FROM GLBudget WHERE GLAccountID = " +
                           std::to_string(account) + " AND GLYear = " + std::to_string(year) +
                           " AND SubAccount1ID IS NULL"}));
        query->Open();
        if (query->IsEmpty()) return "<none>";
        return query->Fields()[0]->IsNull() ? "<null>" : vovida::FormatCanonicalCurrency(query->Fields()[0]->AsCurrency());
    }
};

// Checks the arithmetic alone: the amount is changed by the percentage first and rounded
// afterwards, with halves going away from zero on both sides.
TEST(BudgetCopyValueTest, PercentageAndRounding) {
    // Two traces: -2500.25 less 10 % is -2250.225, which gives -2250.2 at one decimal; 2.5 with a
    // percentage of 0.00000001 lies just above the half and gives 3. The percentages -90 and 500
    // are the outermost ones tried here; the dialog test refuses -91 and 501.
    struct Case {
        double amount, percent;
        int decimals;
        double expected;
    } cases[] = {
        {1234.5678, 0, 2, 1234.57}, {1000, 3.5, 0, 1035},    {-2500.25, -10, 1, -2250.2}, {10.5, 0, 0, 11},
        {-10.5, 0, 0, -11},         {100, -90, 2, 10},        {100, 500, 2, 600},          {1.23456, 0, 4, 1.2346},
        {2.5, 0.00000001, 0, 3},    {0.125, 0, 2, 0.13},     {-0.125, 0, 2, -0.13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BudgetCopyValue(C(c.amount), c.percent, c.decimals), C(c.expected))
            << c.amount << " " << c.percent << " " << c.decimals;
    }
}

// Follows one budget through four copies in a row: Actual to another year, a change in place, a
// change in place with an emptied source, and a copy that finds nothing. Each step starts from the
// rows the step before left, so the order can't be changed.
TEST_F(BudgetWindowsTest, CopyActualToBudgetAndChangeInPlace) {
    YearRow("GLActual.DAT", 3, std::nullopt, 2024, {{"Amount1", 1234.5678}, {"Amount2", -2500.25}, {"Amount3", 10.5}});
    // The same account and year again, now for a sub-account. It has to arrive as a separate
    // target row and not be added to the account's own.
    YearRow("GLActual.DAT", 3, 7, 2024, {{"Amount4", -10.5}});
    YearRow("GLActual.DAT", 4, std::nullopt, 2024, {});  // all empty
    YearRow("GLActual.DAT", 1, std::nullopt, 2024, {{"Amount1", 99}});  // an asset: not copied
    // Old 2025 expense budgets go; the asset budget stays.
    YearRow("GLBudget.DAT", 4, std::nullopt, 2025, {{"Amount1", 5}});
    // Amount12 has no counterpart in the source. It must be gone afterwards, which shows that the
    // old row is deleted and not merely overwritten field by field.
    YearRow("GLBudget.DAT", 3, std::nullopt, 2025, {{"Amount12", 7}});
    YearRow("GLBudget.DAT", 1, std::nullopt, 2025, {{"Amount1", 8}});

    // ActualBudgetFrom is left at its default, which reads from Actual; the later step sets it to
    // 1 to read from Budget.
    TBudgetCopy copy;
    copy.YearFrom = 2024;
    copy.YearTo = 2025;
    copy.AccountType = 4;
    copy.ChangePercent = -10;
    copy.DecimalPlaces = 1;
    EXPECT_EQ(CopyBudget(copy), TBudgetCopyResult::Copied);
    // 1234.5678 less 10 % is 1111.11102, which one decimal place turns into 1111.1.
    EXPECT_EQ(Amount(3, 2025, "Amount1"), "1111.1");
    EXPECT_EQ(Amount(3, 2025, "Amount2"), "-2250.2");
    EXPECT_EQ(Amount(3, 2025, "Amount3"), "9.5");   // 9.45 half away from zero
    EXPECT_EQ(Amount(3, 2025, "Amount12"), "<null>");
    EXPECT_EQ(Amount(4, 2025, "Amount1"), "<none>");  // deleted, and its empty source writes nothing
    EXPECT_EQ(Amount(1, 2025, "Amount1"), "8");
    // The sub-account row: -10.5 less 10 % is -9.45, and the half goes away from zero to -9.5.
    EXPECT_EQ(Count("GLBudget WHERE GLYear = 2025 AND SubAccount1ID = 7 AND Amount4 = -9.5"), 1);
    // The three rows are account 3 itself, account 3 with sub-account 7, and the untouched asset
    // account 1. Account 4 lost its old row and got no new one.
    EXPECT_EQ(Count("GLBudget WHERE ActualBudget = 'B'"), 3);

    // The same year from Budget changes the rows in place: +5 %, no decimals.
    copy.ActualBudgetFrom = 1;
    // YearTo is still 2025 from the first copy, so source and target are now the same rows.
    // Deleting the target first, as for another year, would destroy the source here.
    copy.YearFrom = 2025;
    copy.ChangePercent = 5;
    copy.DecimalPlaces = 0;
    EXPECT_EQ(CopyBudget(copy), TBudgetCopyResult::Copied);
    // The rise is taken from the stored, already rounded amounts: 1111.1 plus 5 % is 1166.655 and
    // becomes 1167; -2250.2 becomes -2362.71 and then -2363.
    EXPECT_EQ(Amount(3, 2025, "Amount1"), "1167");
    EXPECT_EQ(Amount(3, 2025, "Amount2"), "-2363");
    EXPECT_EQ(Count("GLBudget"), 3);
    // A source row whose amounts are all empty deletes its target in place.
    ExecCompanySQL("UPDATE GLBudget SET Amount1 = NULL, Amount2 = NULL, Amount3 = NULL WHERE GLAccountID = 3 AND "
                   "SubAccount1ID IS NULL");
    // The settings are unchanged, so the sub-account row is raised once more while the emptied row
    // goes. The copy still counts as Copied.
    EXPECT_EQ(CopyBudget(copy), TBudgetCopyResult::Copied);
    EXPECT_EQ(Amount(3, 2025, "Amount1"), "<none>");
    // Nothing to copy and nothing deleted.
    copy.ActualBudgetFrom = 0;
    // Neither 2010 in Actual nor 2011 in Budget has a row. Both must be empty for NothingToCopy,
    // as the first copy shows that deletions alongside an empty source row are still part of a
    // normal copy.
    copy.YearFrom = 2010;
    copy.YearTo = 2011;
    EXPECT_EQ(CopyBudget(copy), TBudgetCopyResult::NothingToCopy);
}

// A copy that fails part-way leaves the budget as it was.
TEST_F(BudgetWindowsTest, CopyFailingPartWayChangesNothing) {
    // Three budget rows against two actual rows: in place, the failure at the second row leaves
    // one still to come, while from Actual it strikes when both source rows are written and the
    // old ones are already deleted.
    YearRow("GLBudget.DAT", 3, std::nullopt, 2025, {{"Amount1", 100}});
    YearRow("GLBudget.DAT", 3, 7, 2025, {{"Amount1", 200}});
    YearRow("GLBudget.DAT", 4, std::nullopt, 2025, {{"Amount1", 300}});
    YearRow("GLActual.DAT", 3, std::nullopt, 2024, {{"Amount1", 1}});
    YearRow("GLActual.DAT", 4, std::nullopt, 2024, {{"Amount1", 2}});
    // Taken before the first attempt and compared after each failure, so that a remnant of the
    // first failing copy can't pass as the starting state of the second.
    const std::string before = Budget();
    TBudgetCopy copy;
    copy.ActualBudgetFrom = 1;
    copy.YearFrom = copy.YearTo = 2025;
    copy.AccountType = 4;
    // The decimal places keep their default. With 50 % the amounts of 2024 become 1.5 and 3,
    // clearly different from the stored 100 and 300.
    copy.ChangePercent = 50;
    // In place, and to another year (which deletes first): a failure after
    // the second row undoes the rows written and the rows deleted.
    for (int from : {1, 0}) {
        copy.ActualBudgetFrom = from;
        copy.YearFrom = from == 1 ? 2025 : 2024;
        int written = 0;
        EXPECT_THROW(CopyBudget(copy,
                                [&](int done, int) {
                                    // The count is noted before the throw, so the test can tell
                                    // that the copy really got to the second row and didn't fail
                                    // earlier for another reason.
                                    written = done;
                                    if (done == 2) throw vovida::EDatabaseError("disk full");
                                }),
                     vovida::EDatabaseError);
        EXPECT_EQ(written, 2);
        // The snapshot covers whole rows, so it catches changed amounts, missing rows and added
        // rows alike.
        EXPECT_EQ(Budget(), before) << from;
    }
    // A row held by a second session, as another copy of the program holds
    // it while editing, keeps the table lock from being taken: Retry asks
    // again, Cancel ends without changes.
    TVOVIDASession session{nullptr};
    TVOVIDADatabase database{nullptr};
    TVOVIDATable other{nullptr};
    // A session with its own name and its own database object makes the engine treat this table as
    // another user's. Through "mySession" the lock below would belong to the same session that
    // runs the copy.
    session.SetSessionName("budgetOther");
    // Few retries and a short wait keep this session from holding up the test if it meets a lock
    // itself.
    session.SetLockRetryCount(1);
    session.SetLockWaitTime(5);
    database.SetSessionName("budgetOther");
    database.SetDatabaseName("budgetOtherDb");
    database.SetDirectory(main->VOVIDADatabase1->Directory());
    other.SetSessionName("budgetOther");
    other.SetDatabaseName("budgetOtherDb");
    other.SetTableName("GLBudget.DAT");
    other.Open();
    // Account 4 is of the type being copied and has a single row, so the row that gets locked is
    // certain.
    ASSERT_TRUE(other.Locate("GLAccountID", Variant(4), {}));
    // Edit takes the record's lock and keeps it until Cancel, which is the state the copy has to
    // run into.
    other.Edit();
    // Two answers for two attempts: the first message is answered with Retry, the second attempt
    // fails in the same way and is answered with Cancel. This is why the same text is expected
    // twice.
    script_.Answer(mrRetry).Answer(mrCancel);
    EXPECT_EQ(CopyBudget(copy), TBudgetCopyResult::Cancelled);
    EXPECT_EQ(NewTexts(), std::vector<std::string>(2, "Unable to lock GL Budget table... this table is being updated "
                                                      "by another job."));
    // The lock has to be released before the last copy, which repeats the same settings and must
    // now succeed.
    other.Cancel();
    other.Close();
    session.Close();
    EXPECT_EQ(Budget(), before);
    EXPECT_EQ(CopyBudget(copy), TBudgetCopyResult::Copied);
    // copy still holds the values of the loop's last round, Actual 2024 to Budget 2025 with 50 %,
    // so account 4 gets 2 plus half of it, 3.
    EXPECT_EQ(Amount(4, 2025, "Amount1"), "3");
}

// Fault pinned: under South African English the Change % box refused "2,5",
// the region's own decimal comma, and took only "2.5". Both are read as
// typed, and the percentage shows and is asked about in the region's form.
TEST_F(BudgetWindowsTest, CopyDialogReadsThePercentageAsTyped) {
    // The object puts the region's formats in force while it is in scope, so it must be created
    // before the dialog is shown and its texts are read.
    testsupport::RegionalFormats region(testsupport::SouthAfrica());
    TfrmCopyBudget& dialog = TfrmCopyBudget::Instance();
    // The show handler is called by hand because the dialog isn't run modally here. The click
    // handlers can then be called directly and return to the test.
    dialog.CallFormShow();
    // The third text shows that blanks around the number don't matter. The comma and the point
    // must both give exactly 2.5, not 25.
    for (const char* typed : {"2,5", "2.5", " 2,5 "}) {
        dialog.editChange->setText(QString::fromLatin1(typed));
        dialog.ReadChangePercent();
        EXPECT_EQ(dialog.Settings.ChangePercent, 2.5) << typed;
    }
    dialog.editChange->setText("abc");
    EXPECT_THROW(dialog.ReadChangePercent(), vovida::EConvertError);
    // In order: source (0 is Actual), year from, year to, account type, percentage, decimal
    // places. The settings are set directly, so the question below shows how they are worded,
    // apart from how the boxes are read.
    dialog.Settings = TBudgetCopy{0, 2024, 2025, 4, 2.5, 2};
    dialog.SetActualBudgetFrom(0);
    dialog.SetAccountType(4);
    script_.Answer(mrNo);
    // The No keeps the copy from running; what matters is the wording, where the percentage shows
    // with the region's comma as "2,5%".
    dialog.btnOKClick();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Copy from Actual 2024 to Budget 2025?\nExpense accounts\n"
                                                   "Increase by 2,5%\n2 decimal places"});
    dialog.hide();
}

TEST_F(BudgetWindowsTest, CopyDialogChecksAndAsks) {
    TfrmCopyBudget& dialog = TfrmCopyBudget::Instance();
    dialog.CallFormShow();
    // Year boxes: two digits.
    const std::pair<const char*, const char*> years[] = {{"24", "2024"}, {"98", "1998"}, {"", "2000"}};
    // "24" falls in this century and "98" in the last one, while an empty box reads as year 0 of
    // the short form and gives 2000.
    for (const auto& [typed, year] : years) {
        dialog.editYearFrom->setText(QString::fromLatin1(typed));
        dialog.ReadTwoDigitYear(dialog.editYearFrom);
        EXPECT_EQ(dialog.Settings.YearFrom, std::stoi(year));
    }
    // Three digits are neither a short nor a full year, so they raise an error instead of being
    // completed to some year.
    dialog.editYearFrom->setText("123");
    EXPECT_THROW(dialog.ReadTwoDigitYear(dialog.editYearFrom), vovida::EDatabaseError);
    // Both values lie one step outside the accepted range from -90 to 500, so this pins the limits
    // themselves.
    for (const char* bad : {"-91", "501"}) {
        dialog.editChange->setText(QString::fromLatin1(bad));
        EXPECT_THROW(dialog.ReadChangePercent(), vovida::EDatabaseError) << bad;
    }
    // The value is put back to 2 straight after the refusal, so that no unreadable box is left for
    // the OK clicks that follow.
    dialog.editDecimalPlaces->setText("5");
    EXPECT_THROW(dialog.ReadDecimalPlaces(), vovida::EDatabaseError);
    dialog.editDecimalPlaces->setText("2");
    // Budget to Budget in the same year needs a percentage.
    dialog.Settings = TBudgetCopy{1, 2025, 2025, 4, 0, 2};
    // The settings are filled directly and the controls are set to match, so the OK click sees the
    // same copy whichever of the two it reads.
    dialog.SetActualBudgetFrom(1);
    dialog.SetAccountType(4);
    dialog.editYearFrom->setText("2025");
    dialog.editYearTo->setText("2025");
    dialog.editChange->setText("0");
    script_.Answer(mrOk);
    // The refusal is an exception. RunGuarded turns it into the message that the queued OK
    // answers, as happens for a real click, instead of letting it end the test.
    RunGuarded([&] { dialog.btnOKClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Change Percentage must have a value if copying from Budget to "
                                                   "Budget same year."});
    // The question names the copy; No leaves the dialog open.
    dialog.Settings.ChangePercent = -2.5;
    // A negative percentage is worded as a decrease of its absolute value, and the account type
    // and decimal places are named as well.
    dialog.editChange->setText("-2.5");
    script_.Answer(mrNo);
    dialog.btnOKClick();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Copy from Budget 2025 to Budget 2025?\nExpense accounts\n"
                                                   "Decrease by 2.5%\n2 decimal places"});
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    // An open entry form refuses the copy before any question.
    auto* form = new TfrmGLBudgetAccount();
    // Append puts the form's table in insert state, so the form is in the middle of an entry and
    // conflicts with a copy into the same table.
    form->tblGLBudget->Append();
    form->Show();
    script_.Answer(mrOk);
    RunGuarded([&] { dialog.btnOKClick(); });
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"A conflicting program is running...\nPlease close 'Budget Edit' "
                                                   "form."});
    form->btnCancelClick();
    // Lets the cancelled form finish closing. The last copy in this test must get as far as its
    // question, which it wouldn't while the entry form counts as running.
    Application().ProcessMessages();
    // Cancel brings back the settings of the moment the dialog was shown.
    dialog.CallFormShow();
    // Taken after the show handler ran, which is the state Cancel has to return to; the settings
    // the earlier steps left are part of it.
    const TBudgetCopy shown = dialog.Settings;
    // Values that differ from the shown ones in the years, the type, the percentage and the
    // decimals, so a setting that isn't brought back can be told apart.
    dialog.Settings = TBudgetCopy{0, 2001, 2002, 1, 7, 4};
    dialog.SetAccountType(1);
    dialog.btnCancelClick();
    EXPECT_EQ(dialog.Settings.YearFrom, shown.YearFrom);
    EXPECT_EQ(dialog.Settings.ChangePercent, shown.ChangePercent);
    EXPECT_EQ(dialog.AccountType(), shown.AccountType);
    EXPECT_EQ(dialog.ModalResult(), mrCancel);
    // Nothing in the source and nothing deleted: the dialog ends with Cancel.
    dialog.Settings = TBudgetCopy{0, 2010, 2011, 4, 0, 2};
    dialog.SetActualBudgetFrom(0);
    // The question still comes before the copy looks for rows, so a Yes is needed even though
    // nothing will be found.
    script_.Answer(mrYes);
    dialog.btnOKClick();
    // The texts are taken and dropped, as only the dialog's result matters here.
    NewTexts();
    EXPECT_EQ(dialog.ModalResult(), mrCancel);
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Adds running an import on a file written into the test's home folder. The import's result is
// mrOk in these tests even when it writes nothing, so the messages and the stored rows are what
// tells success from refusal.
class BudgetImportTest : public BudgetWindowsTest {
protected:
    // Creates a fresh dialog per run and returns its modal result. Errors raised by the click are
    // handled inside RunGuarded, so the dialog is deleted on that path too.
    int RunImport(const std::string& file) {
        auto* dialog = new TfrmImportGLBudget();
        dialog->editFileFrom->setText(QString::fromStdString(file));
        RunGuarded([&] { dialog->btnOKClick(); });
        // Read before the delete, as the result lives in the dialog.
        const int result = dialog->ModalResult();
        delete dialog;
        return result;
    }
    // Returns the full path for use as the file name in RunImport. The text goes out as given,
    // which lets the tests choose line ends and raw bytes.
    std::string Write(const char* name, const std::string& text) {
        home_.write(name, text);
        return home_.file(name);
    }
};

TEST_F(BudgetImportTest, RowsTakenOverwrittenOrAskedAbout) {
    // Amount2 and OpeningBal have no value in the file's row for this account. They must be empty
    // afterwards, since an imported row replaces the stored one as a whole.
    YearRow("GLBudget.DAT", 3, std::nullopt, 2025, {{"Amount1", 1}, {"Amount2", 2}, {"OpeningBal", 3}});
    const std::string header =
        "GLAccount,Sub1,Sub2,Sub3,AccountName,Sub1Name,Sub2Name,Sub3Name,AccountType,GLYear,OpeningBal,Period1,Period2,"
        "Period3,Period4,Period5,Period6,Period7,Period8,Period9,Period10,Period11,Period12,Total Change\r\n";
    const std::string file = Write(
        "budget.csv",
        header +
            "\"5000\",,,,\"Rent, \"\"office\"\"\",,,,Expense,2025,,100.5,,,,,,,,,,,-3,97.5\r\n"  // overwrites
            "\"5000\",\"N\",,,\"Rent\",\"North\",,,Expense,2025,,7,,,,,,,,,,,,7\r\n"             // a new row
            "\"5000\",\"ZZ\",,,\"Rent\",\"Nowhere\",,,Expense,2025,,9,,,,,,,,,,,,9\r\n"          // unknown sub
            "\"7777\",,,,\"Missing\",,,,Expense,2025,,1,,,,,,,,,,,,1\r\n"                        // unknown account
            "\"5100\",,,,\"Travel\",,,,Expense,25,,1,,,,,,,,,,,,1\r\n"                           // year 25
            "\"5100\",,,,\"Travel\",,,,Expense,,,,,,,,,,,,,,,\r\n"                               // no budget
            "\"5100\",,,,\"Travel\",,,,Expense,,,5,,,,,,,,,,,,5\r\n"                             // no year
            "\"1000\",,,,\"Cash\",,,,Asset,2026,-0.25,1250.5,,,,,,,,,,,,1250.5\r\n");
    // Four answers for the four rows that can't be taken; a fifth question would find no answer in
    // the script.
    script_.Answer(mrYes).Answer(mrYes).Answer(mrYes).Answer(mrYes);
    EXPECT_EQ(RunImport(file), mrOk);
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{
                              "Line 4: Account no. '5000' subaccount 1 'ZZ' not found. Not imported.\n\nContinue "
                              "importing budget?",
                              "Line 5: Account no. '7777' not found. Not imported.\n\nContinue importing budget?",
                              "Line 6: Account no. '5100' budget year '25' invalid. Not imported.\n\nContinue "
                              "importing budget?",
                              "Line 8: Account no. '5100' budget year missing. Not imported.\n\nContinue importing "
                              "budget?"}));
    EXPECT_EQ(Amount(3, 2025, "Amount1"), "100.5");
    EXPECT_EQ(Amount(3, 2025, "Amount2"), "<null>");   // emptied
    EXPECT_EQ(Amount(3, 2025, "OpeningBal"), "<null>");
    EXPECT_EQ(Amount(3, 2025, "Amount12"), "-3");
    // "N" was looked up as sub-account 7. The row has its own key beside the account's, so the
    // 100.5 above stays untouched by this 7.
    EXPECT_EQ(Count("GLBudget WHERE GLAccountID = 3 AND SubAccount1ID = 7 AND Amount1 = 7"), 1);
    EXPECT_EQ(Amount(1, 2026, "OpeningBal"), "-0.25");
    EXPECT_EQ(Count("GLBudget WHERE GLYear = 25"), 0);
    // The overwritten row, the new sub-account row and the Cash row of 2026.
    EXPECT_EQ(Count("GLBudget"), 3);
    // Pins the fault where a bad amount stopped the import with a message that
    // named neither line nor account, the rows before it written: every row is
    // checked first, a No writes nothing and a Yes writes all the good rows.
    const std::string ask = "\n\nContinue importing budget?";
    // Good rows stand on both sides of the unknown account, so a No must keep out the row already
    // read as well as the one still to come.
    const std::string second = Write("second.csv", "\"5100\",,,,,,,,,2024,,5,,,,,,,,,,,,\r\n"
                                                   "\"7777\",,,,,,,,,2024,,5,,,,,,,,,,,,\r\n"
                                                   "\"5100\",,,,,,,,,2023,,5,,,,,,,,,,,,\r\n");
    script_.Answer(mrNo);
    EXPECT_EQ(RunImport(second), mrOk);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Line 2: Account no. '7777' not found. Not imported." + ask});
    EXPECT_EQ(Amount(4, 2024, "Amount1"), "<none>");
    EXPECT_EQ(Amount(4, 2023, "Amount1"), "<none>");
    // One file with two bad amounts between two good rows, the last of them with an accented
    // letter as a single Windows-1252 byte. That byte must not make the row unreadable.
    const std::string bad = Write("bad.csv", "\"5000\",\"N\",,,,,,,,2022,,5,,,,,,,,,,,,\r\n"
                                             "\"5100\",,,,,,,,,2021,,5,x2,,,,,,,,,,,\r\n"
                                             "\"5100\",,,,,,,,,2020,1e,5,,,,,,,,,,,,\r\n"
                                             "\"1000\",,,,Caf\xe9,,,,,2022,,-5,,,,,,,,,,,,\r\n");
    const std::vector<std::string> badSaid{
        "Line 2: Account no. '5100' Period2 amount 'x2' invalid. Not imported." + ask,
        "Line 3: Account no. '5100' OpeningBal amount '1e' invalid. Not imported." + ask};
    // Yes to the first question and No to the second: consent given earlier in the file doesn't
    // count once a later row is declined.
    script_.Answer(mrYes).Answer(mrNo);
    EXPECT_EQ(RunImport(bad), mrOk);
    EXPECT_EQ(NewTexts(), badSaid);
    EXPECT_EQ(Count("GLBudget WHERE GLYear = 2022"), 0);
    script_.Answer(mrYes).Answer(mrYes);
    EXPECT_EQ(RunImport(bad), mrOk);
    EXPECT_EQ(NewTexts(), badSaid);
    EXPECT_EQ(Count("GLBudget WHERE GLAccountID = 3 AND SubAccount1ID = 7 AND GLYear = 2022 AND Amount1 = 5"), 1);
    EXPECT_EQ(Amount(1, 2022, "Amount1"), "-5");
    EXPECT_EQ(Count("GLBudget WHERE GLYear IN (2020, 2021)"), 0);
    // Values longer than their fields are refused, not cut into others; a
    // line the engine can't read refuses the whole file.
    const std::string longer = Write("long.csv", "\"51000\",,,,,,,,,2019,,5,,,,,,,,,,,,\r\n"
                                                 "\"51000000000\",,,,,,,,,2019,,5,,,,,,,,,,,,\r\n"
                                                 "\"5000\",\"NNNNNN\",,,,,,,,2019,,5,,,,,,,,,,,,\r\n");
    // The second number has 11 characters and would read 5100000000 if cut to ten; the third row's
    // sub-account has six where five fit. "51000" fits its field and must be reported as not
    // found, not matched to "5100".
    script_.Answer(mrYes).Answer(mrYes).Answer(mrYes);
    EXPECT_EQ(RunImport(longer), mrOk);
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{
                              "Line 1: Account no. '51000' not found. Not imported." + ask,
                              "Line 2: Account no. '51000000000' is longer than 10 characters. Not imported." + ask,
                              "Line 3: Account no. '5000' subaccount 1 'NNNNNN' is longer than 5 characters. Not "
                              "imported." + ask}));
    EXPECT_EQ(Count("GLBudget WHERE GLYear = 2019"), 0);
    const std::string unreadable = Write("unreadable.csv", "\"5100\",,,,,,,,,2018,,5,,,,,,,,,,,,\r\n"
                                                           "\"5100\",,,,,,,,,2017,,5,,,,,,,,,,,,,extra\r\n");
    // A single OK and no Yes or No: when a line can't be split into fields there is nothing to
    // continue with, and the good first line isn't written either.
    script_.Answer(mrOk);
    EXPECT_EQ(RunImport(unreadable), mrOk);
    EXPECT_EQ(NewTexts(),
              std::vector<std::string>{"Line 2: Invalid number of fields in import data.\n\nNothing was imported."});
    EXPECT_EQ(Count("GLBudget WHERE GLYear IN (2017, 2018)"), 0);
    EXPECT_EQ(Count("GLBudget"), 5);
    // A second import while one runs is kept out.
    // (The stopped import left its memory table, as the next import would find it.)
    ExecCompanySQL("DROP TABLE IF EXISTS \"\\Memory\\GLBudgetImport\"");
    // The table's columns don't matter for this check, only that it exists and is open elsewhere.
    ExecCompanySQL("CREATE TABLE \"\\Memory\\GLBudgetImport\" (GLAccount CHAR(10))");
    {
        // Keeping the table open is what marks an import as running. The block ends the hold by
        // destroying the object before the closing check.
        TVOVIDATable holder(nullptr);
        holder.SetSessionName("mySession");
        holder.SetDatabaseName("Memory");
        holder.SetTableName("GLBudgetImport");
        holder.Open();
        script_.Answer(mrOk);
        EXPECT_EQ(RunImport(second), mrOk);
        EXPECT_EQ(NewTexts(), std::vector<std::string>{"Import Budget is already running.\nMultiple instances are not "
                                                       "allowed."});
    }
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Pins the faults where the budget import took amounts the voucher lines'
// import refuses ("1e3" stored as 1000, "1.23456" rounded to 1.2346), passed
// over a row without an account number, and let a second row of an account,
// sub-accounts and year replace the first: each is asked about by its line,
// Yes keeps the first of a repeated key, and No writes nothing.
TEST_F(BudgetImportTest, EachFileIsCheckedWholeAndTakenWholeOrNotAtAll) {
    // The tail that the questions about a row share. Refusals of a whole file end in "Nothing was
    // imported." and don't use it.
    const std::string ask = "\n\nContinue importing budget?";
    // Rows as "account sub1 year field=amount ...", amounts that are not Null.
    auto rows = [&] {
        std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(
            nullptr, "q", {"SELECT * FROM GLBudget ORDER BY GLAccountID, SubAccount1ID, GLYear"}));
        query->Open();
        std::vector<std::string> all;
        for (; !query->Eof(); query->Next()) {
            // A Null sub-account adds nothing between the two blanks, so the account's own row
            // reads "3  2025" and that of the sub-account "3 7 2025".
            std::string row = query->FieldByName("GLAccountID")->AsString() + " " +
                              query->FieldByName("SubAccount1ID")->AsString() + " " +
                              query->FieldByName("GLYear")->AsString();
            // Index 0 stands for OpeningBal and 1 to 12 for the monthly amounts. A stored 0 is
            // listed, a Null isn't.
            for (int i = 0; i <= 12; ++i) {
                TField* f = query->FieldByName(i == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(i));
                if (!f->IsNull()) row += " " + f->FieldName() + "=" + vovida::FormatCanonicalCurrency(f->AsCurrency());
            }
            all.push_back(row);
        }
        return all;
    };
    // One import with its file, the answers given, the messages expected and the rows expected. An
    // empty budget means that nothing of the file was written.
    struct Case {
        const char* what;
        std::string file;
        std::vector<TModalResult> answers;
        std::vector<std::string> said;
        std::vector<std::string> budget;  // besides the stored 5000 budget of 2025
        std::string path = "budget.csv";
    };
    // The length is given because the text contains zero bytes, which would otherwise end it: 2
    // bytes of mark and 5 characters of 2 bytes make 12. The literals are split so that a digit
    // after \0 isn't taken into the escape, and the same goes for \xBF before "5100" below.
    const std::string utf16 = std::string("\xFF\xFE" "5\0" "1\0" "0\0" "0\0" ",\0", 12);
    const Case cases[] = {
        {"amounts by the one rule, then Yes",
         "5000,,,,,,,,,2026,+5,-.5,5.,0.25,1.2345,10.005,-999999999999.99,,,,,,,\n"
         "5100,,,,,,,,,2026,1e3,,,,,,,,,,,,,\n"
         "5100,,,,,,,,,2027,,1.23456,,,,,,,,,,,,\n"
         "1000,,,,,,,,,2026,,,,1 000,,,,,,,,,,\n"
         "1000,,,,,,,,,2027,,,,,,,,,,,,,(5),\n"
         "1000,,,,,,,,,2028,,922337203685477.5808,,,,,,,,,,,,\n",
         {mrYes, mrYes, mrYes, mrYes, mrYes},
         {"Line 2: Account no. '5100' OpeningBal amount '1e3' invalid. Not imported." + ask,
          "Line 3: Account no. '5100' Period1 amount '1.23456' invalid. Not imported." + ask,
          "Line 4: Account no. '1000' Period3 amount '1 000' invalid. Not imported." + ask,
          "Line 5: Account no. '1000' Period12 amount '(5)' invalid. Not imported." + ask,
          "Line 6: Account no. '1000' Period1 amount '922337203685477.5808' invalid. Not imported." + ask},
         {"3  2026 OpeningBal=5 Amount1=-0.5 Amount2=5 Amount3=0.25 Amount4=1.2345 Amount5=10.005 "
          "Amount6=-999999999999.99"}},
        {"a bad amount, then No: nothing", "5000,,,,,,,,,2026,,5,,,,,,,,,,,,\n5100,,,,,,,,,2026,,1e3,,,,,,,,,,,,\n",
         {mrNo}, {"Line 2: Account no. '5100' Period1 amount '1e3' invalid. Not imported." + ask}, {}},
        {"an account, sub-accounts and year twice, then Yes: the first stands",
         "5000,N,,,,,,,,2025,,7,,,,,,,,,,,,\n5100,,,,,,,,,2025,,1,,,,,,,,,,,,\n"
         "5000,N,,,,,,,,2025,,8,,,,,,,,,,,,\n5000,,,,,,,,,2025,,9,,,,,,,,,,,,\n5000,N,,,,,,,,2026,,6,,,,,,,,,,,,\n",
         {mrYes},
         {"Line 3: Account no. '5000-N' budget year '2025' is on line 1 already. Not imported." + ask},
         {"3  2025 Amount1=9", "3 7 2025 Amount1=7", "3 7 2026 Amount1=6", "4  2025 Amount1=1"}},
        {"the same key twice, then No: nothing",
         "5100,,,,,,,,,2025,,1,,,,,,,,,,,,\n\n\"5100\",,,,Travel,,,,Expense,2025,,2,,,,,,,,,,,,\n", {mrNo},
         {"Line 3: Account no. '5100' budget year '2025' is on line 1 already. Not imported." + ask}, {}},
        {"no account number: the header passed over, the others asked about",
         "GLAccount,Sub1,Sub2,Sub3,AccountName\n,,,,Travel,,,,,2025,,5,,,,,,,,,,,,\n,,,\n5100,,,,,,,,,2025,,1,,,,,,,,,,,,\n",
         {mrYes, mrYes},
         {"Line 2: Account no. missing. Not imported." + ask, "Line 3: Account no. missing. Not imported." + ask},
         {"4  2025 Amount1=1"}},
        {"a byte-order mark before the header line: the header passed over",
         "\xEF\xBB\xBFGLAccount,Sub1,Sub2,Sub3,AccountName,Sub1Name,Sub2Name,Sub3Name,AccountType,GLYear,OpeningBal,"
         "Period1,Period2,Period3,Period4,Period5,Period6,Period7,Period8,Period9,Period10,Period11,Period12,"
         "Total Change\r\n5100,,,,,,,,,2025,,1,,,,,,,,,,,,1\r\n",
         {}, {}, {"4  2025 Amount1=1"}},
        {"a byte-order mark before an account: the account as typed", "\xEF\xBB\xBF" "5100,,,,,,,,,2025,,1,,,,,,,,,,,,\n",
         {}, {}, {"4  2025 Amount1=1"}},
        {"rows without a year: passed over without figures, asked about with them",
         "5100,,,,Travel,,,,Expense,,,,,,,,,,,,,,,\n1000,N,,,Cash,,,,Asset,,,,,,,,,,,,,,,\n"
         "5100,,,,Travel,,,,Expense,,,,,,,,,,,,,,,7\n5100,,,,,,,,,2025,,1,,,,,,,,,,,,\n",
         {mrYes}, {"Line 3: Account no. '5100' budget year missing. Not imported." + ask}, {"4  2025 Amount1=1"}},
        {"a quote left open: its text whole", "5100,,,,,,,,,2025,,1,,,,,,,,,,,,\n\"5100,,,,Travel\n", {},
         {"Line 2: Expected \" but instead found \"5100,,,,Travel in import data.\n\nNothing was imported."}, {}},
        {"a spreadsheet's CSV UTF-8 file with accented names",
         "\xEF\xBB\xBF" "5100,,,,D\xC3\xA9placements,,,,Expense,2025,,1,,,,,,,,,,,,1\r\n", {}, {},
         {"4  2025 Amount1=1"}},
        {"a CSV UTF-8 line Windows-1252 can't keep: refused by its line",
         "\xEF\xBB\xBF" "5100,,,,,,,,,2025,,1,,,,,,,,,,,,\r\n5000,,,,\xCE\x95\xCE\xBD\xCE\xBF\xCE\xAF\xCE\xBA\xCE\xB9\xCE\xBF,,,,,2025,,2,,,,,,,,,,,,\r\n",
         {},
         {"Line 2: A character outside Windows-1252 (Western European) text found in import data.\n\nNothing was "
          "imported."},
         {}},
        {"an unmarked UTF-8 file with accented names, one written apart",
         "5100,,,,De\xCC\x81placements \xC3\xA0 Z\xC3\xBCrich,,,,Expense,2025,,1,,,,,,,,,,,,1\n", {}, {},
         {"4  2025 Amount1=1"}},
        {"an unmarked UTF-8 line Windows-1252 can't keep: refused by its line",
         "5100,,,,D\xC3\xA9placements,,,,,2025,,1,,,,,,,,,,,,\n5000,,,,\xCE\x95\xCE\xBD\xCE\xBF\xCE\xAF\xCE\xBA\xCE\xB9\xCE\xBF,,,,,2025,,2,,,,,,,,,,,,\n",
         {},
         {"Line 2: A character outside Windows-1252 (Western European) text found in import data.\n\nNothing was "
          "imported."},
         {}},
        {"a UTF-16 file: named as such", utf16, {},
         {"Line 1: Unreadable UTF-16 (Unicode) text found in import data.\n\nNothing was imported."}, {}},
        {"a file in a folder of a name Windows-1252 lacks", "5100,,,,,,,,,2025,,1,,,,,,,,,,,,\n", {}, {},
         {"4  2025 Amount1=1"}, "\xE4\xBA\x88\xE7\xAE\x97/\xD0\x91\xD1\x8E\xD0\xB4\xD0\xB6\xD0\xB5\xD1\x82.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same single row, so rows taken from one file can't turn up in
        // the next case or block its keys.
        Empty("GLBudget");
        YearRow("GLBudget.DAT", 3, std::nullopt, 2025, {{"Amount1", 1}});
        for (TModalResult answer : c.answers) script_.Answer(answer);
        // Messages without answers mean that the whole file was refused. That notice has only an
        // OK, which is queued here so that the cases needn't list it.
        if (c.answers.empty() && !c.said.empty()) script_.Answer(mrOk);
        // One path has a folder in it, which must exist before the file is written. For the plain
        // names this is the home folder, and creating an existing folder does nothing.
        std::filesystem::create_directories(std::filesystem::path(home_.file(c.path)).parent_path());
        EXPECT_EQ(RunImport(Write(c.path.c_str(), c.file)), mrOk);
        EXPECT_EQ(NewTexts(), c.said);
        std::vector<std::string> budget = c.budget;
        // The stored row, unless the file overwrote it.
        if (std::none_of(budget.begin(), budget.end(), [](const std::string& r) { return r.rfind("3  2025", 0) == 0; })) {
            budget.push_back("3  2025 Amount1=1");
        }
        // Both lists are sorted as text, since the added row stands at the end and the query
        // orders by number, with Nulls where the engine puts them.
        std::sort(budget.begin(), budget.end());
        std::vector<std::string> stored = rows();
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, budget);
    }
    EXPECT_TRUE(script_.Problems().empty()) << ::testing::PrintToString(script_.Problems());
}

// Pins the single transaction of the budget's write and the failure that named
// internal identifiers: another copy holds a budget row the file overwrites,
// so the write fails part-way, after it wrote the rows before; none of them
// stays, and the message names the account as typed.
TEST_F(BudgetImportTest, AWriteThatFailsPartWayLeavesTheBudgetAsItWas) {
    // The rows differ in their part: the first is the one that gets locked, the second is
    // overwritten by the file's first line before the failure. Getting its 2 back shows that
    // changes are undone and not just additions.
    YearRow("GLBudget.DAT", 3, 7, 2025, {{"Amount1", 1}});
    YearRow("GLBudget.DAT", 4, std::nullopt, 2025, {{"Amount1", 2}});
    const std::string before = Budget();
    OtherTable other(main->VOVIDADatabase1->Directory(), "GLBudget.DAT");
    // Account 3 has a single budget row here, so this finds the row for sub-account 7 that the
    // file's third line is to overwrite.
    ASSERT_TRUE(other.table.Locate("GLAccountID", Variant(3), {}));
    other.table.Edit();  // the record's lock
    script_.Answer(mrOk);
    EXPECT_EQ(RunImport(Write("budget.csv", "5100,,,,,,,,,2025,,5,,,,,,,,,,,,\n1000,,,,,,,,,2026,,6,,,,,,,,,,,,\n"
                                            "5000,N,,,,,,,,2025,,7,,,,,,,,,,,,\n")),
              mrOk);
    // Given up as soon as the import has returned, before the table is read for the comparison.
    other.table.Cancel();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Line 3: Account no. '5000-N' budget year '2025' was not imported.\n"
                                                   "The budgets are being changed by another user; try again in a "
                                                   "moment.\n\nNothing was imported."});
    EXPECT_EQ(Budget(), before);
}

// Pins the export that couldn't come back without a question per account
// without a budget: the rows the export writes for them (no year, no figures)
// are passed over, and the budget comes back as it was.
TEST_F(BudgetImportTest, ExportThenImportLeavesTheBudgetUnchanged) {
    // These amounts use all four decimals, one of them the smallest step, so a rounding on the way
    // out or in would change the snapshot.
    YearRow("GLBudget.DAT", 3, std::nullopt, 2025, {{"Amount1", 1234.5678}, {"Amount12", -0.0001}});
    YearRow("GLBudget.DAT", 3, 7, 2025, {{"OpeningBal", -1000000.25}, {"Amount6", 3}});
    // An opening balance of 0 is a figure. It must be written as such and come back as 0, not be
    // taken for a row without a budget and skipped.
    YearRow("GLBudget.DAT", 1, std::nullopt, 2024, {{"OpeningBal", 0}});
    const std::string before = Budget();
    auto* window = new TfrmGLBudget();
    const std::string path = home_.file("GLBudget.csv");
    {
        // While this object is in scope it answers the export's file dialog with the path and
        // records the name that was proposed.
        SaveTo dialog(QString::fromStdString(path));
        window->mnuExportClick();
        EXPECT_EQ(dialog.proposed, "GLBudget");
    }
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    // The name's quotes are doubled within a quoted field. After the opening balance come five
    // empty periods, so the 3 stands in Period6, matching Amount6.
    EXPECT_NE(text.find("\"5000\",\"N\",,,\"Rent, \"\"office\"\"\",\"North\",,,Expense,2025,-1000000.25,,,,,,3,"),
              std::string::npos)
        << text;
    // Accounts without budget (4000, 5100 and 9000) are passed over without
    // a question.
    EXPECT_EQ(RunImport(path), mrOk);
    EXPECT_EQ(NewTexts(), std::vector<std::string>{});
    // The import overwrote the three exported keys with their own values, so the snapshot of whole
    // rows must be identical.
    EXPECT_EQ(Budget(), before);
}

// Walks one pair of inquiry windows through a chain of filters, where each jump has to replace
// what the one before left. The two filters are shared objects, so the checks look both at the
// query's condition line and at the filter's own controls.
TEST_F(BudgetWindowsTest, JumpsCarryTheFilterAndPrintedTotalsFollowIt) {
    YearRow("GLActual.DAT", 4, std::nullopt, 2024, {{"Amount1", 5}});
    YearRow("GLBudget.DAT", 4, std::nullopt, 2024, {{"Amount1", 10.25}, {"Amount2", 3}});
    // The same account in another year with a large amount, which would stand out in the printed
    // total if the year filter weren't followed.
    YearRow("GLBudget.DAT", 4, std::nullopt, 2025, {{"Amount1", 1000}});
    YearRow("GLBudget.DAT", 3, 7, 2024, {{"Amount1", 4.5}, {"OpeningBal", -2}});
    YearRow("GLBudget.DAT", 2, std::nullopt, 2024, {{"Amount1", -7}});
    // GL Totals filtered by year and account opens GL Budget filtered alike.
    auto* totals = new TfrmGLBalances();
    TfrmGLBalancesFilter& totalsFilter = TfrmGLBalancesFilter::Instance();
    // Account and year are both set, so the jump has to carry two criteria. The filter takes
    // effect with its OK click, which comes before the jump.
    totalsFilter.SetAccount(4, "5100", "Travel");
    totalsFilter.PresetYear(2024);
    totalsFilter.btnOKClick();
    totals->mnuBudgetClick();
    TfrmGLBudget* budget = TfrmGLBudget::Find();
    ASSERT_NE(budget, nullptr);
    // The condition has a fixed line in the query's text. The account is qualified with "G." while
    // the year isn't, and the whole line is empty when no filter is on.
    EXPECT_EQ(budget->Query().SQL()[kInquiryConditionLine], "WHERE (GLYear = 2024) AND (G.GLAccountID = 4)");
    EXPECT_EQ(budget->windowTitle(), "GL Budget (Filtered)");
    TfrmGLBudgetFilter* budgetFilter = TfrmGLBudgetFilter::Find();
    ASSERT_NE(budgetFilter, nullptr);
    EXPECT_EQ(budgetFilter->GLAccountID, 4);
    EXPECT_EQ(budgetFilter->editGLAccount->text(), "5100");
    EXPECT_FALSE(budgetFilter->chkYearAll->isChecked());
    EXPECT_EQ(budgetFilter->editYear->text(), "2024");
    EXPECT_EQ(budget->qryGLAccnt->FieldByName("GLAccountID")->AsInteger(), 4);
    // Back from the budget with a type and a sub-account.
    budgetFilter->btnResetClick();
    // This entry of the list stands for two account types at once, as the OR in the condition
    // shows.
    budgetFilter->cboAccountType->setCurrentIndex(6);
    budgetFilter->SetSubAccountID(1, 7);
    budgetFilter->btnOKClick();
    EXPECT_EQ(budget->Query().SQL()[kInquiryConditionLine],
              "WHERE ((AccountType = 3) OR (AccountType = 4)) AND (SubAccount1ID = 7)");
    // The totals window from the start of the test is still open, and the jump must refilter that
    // one.
    budget->mnuTotalsClick();
    EXPECT_EQ(totals->Query().SQL()[kInquiryConditionLine],
              "WHERE ((AccountType = 3) OR (AccountType = 4)) AND (SubAccount1ID = 7)");
    EXPECT_EQ(totalsFilter.cboAccountType->currentIndex(), 6);
    EXPECT_EQ(totalsFilter.GetSubAccount1ID(), 7);
    EXPECT_EQ(totalsFilter.GLAccountID, 0);
    EXPECT_TRUE(totalsFilter.chkYearAll->isChecked());
    EXPECT_TRUE(totals->mnuFilter->isChecked());
    // Without criteria the jump opens the budget unfiltered.
    totalsFilter.btnResetClick();
    totals->imgFilterOffClick();
    totals->mnuBudgetClick();
    EXPECT_EQ(budget->Query().SQL()[kInquiryConditionLine], "");
    EXPECT_EQ(budget->windowTitle(), "GL Budget");
    // Accounts without budget are listed once; Edit on one starts a new row, Delete does nothing.
    ASSERT_TRUE(budget->qryGLAccnt->Locate("GLAccountID", Variant(5), {}));
    EXPECT_TRUE(budget->qryGLAccnt->FieldByName("GLYear")->IsNull());
    EXPECT_TRUE(budget->qryGLAccnt->FieldByName("AmountTot")->IsNull());
    // No answer is queued, because on an account without a budget there is no question and no row
    // to remove.
    budget->mnuDeleteClick();
    budget->mnuEditClick();
    TfrmGLBudgetAccount* form = nullptr;
    for (TForm* f : Application().Forms()) form = form ? form : qobject_cast<TfrmGLBudgetAccount*>(f);
    ASSERT_NE(form, nullptr);
    // Insert state with the account filled in: the form starts a new budget row for it, as there
    // is no stored row to edit.
    EXPECT_EQ(form->tblGLBudget->State(), dsInsert);
    EXPECT_EQ(form->tblGLBudget->FieldByName("GLAccountID")->AsInteger(), 5);
    form->btnCancelClick();
    Application().ProcessMessages();

    // The printed budget totals the filtered rows only.
    budgetFilter->btnResetClick();
    budgetFilter->PresetYear(2024);
    budgetFilter->btnOKClick();
    {
        // The report is given the window's own query, so it prints the rows the filter lets
        // through at this moment.
        TrptGLBudget report(budget->Query());
        auto pages = report.Prepare();
        EXPECT_TRUE(testsupport::PageGeometryProblems(*pages).empty())
            << ::testing::PrintToString(testsupport::PageGeometryProblems(*pages));
        const auto columns = AmountColumns(testsupport::DumpReportPages(*pages));
        std::vector<Currency> firstPeriod, opening;
        for (const auto& [left, values] : columns) {
            if (values.size() == 4) firstPeriod = values;  // three rows of 2024 with period 1, and the total
        }
        ASSERT_EQ(firstPeriod.size(), 4u) << ::testing::PrintToString(columns.size());
        // 10.25 + 4.5 - 7 is 7.75. With the 1000 of 2025 the total would be 1007.75.
        EXPECT_EQ(firstPeriod.back(), C(10.25 + 4.5 - 7));
        SavePages(*pages, "print_gl_budget");
    }
    // Delete asks, and removes the row.
    ASSERT_TRUE(budget->qryGLAccnt->Locate("GLAccountID", Variant(2), {}));
    script_.Answer(mrOk);
    budget->mnuDeleteClick();
    EXPECT_EQ(NewTexts(), std::vector<std::string>{"Delete 2024 budget for '4000: Sales'?"});
    EXPECT_EQ(Count("GLBudget WHERE GLAccountID = 2"), 0);
    // The chart of accounts' jump filters it on the account.
    TAccountJump jump;
    jump.ID = 3;
    jump.GLAccount = "5000";
    jump.AccountName = "Rent";
    // The condition is built with the same "G." prefix as the window's own filter. The year 2024
    // isn't part of it, so the jump must end that filter and not add to it.
    jump.ConditionLine = JumpConditionLine("G.", "", 0, jump.ID);
    ASSERT_TRUE(RunAccountJump(QStringLiteral("TfrmGLBudget"), jump));
    EXPECT_EQ(budget->Query().SQL()[kInquiryConditionLine], "WHERE (G.GLAccountID = 3)");
    EXPECT_EQ(budgetFilter->GLAccountID, 3);
    EXPECT_EQ(budget->qryGLAccnt->FieldByName("GLAccountID")->AsInteger(), 3);
    // The main window's command opens it unfiltered.
    main->mnuBudgetClick();
    EXPECT_EQ(budget->Query().SQL()[kInquiryConditionLine], "");
    EXPECT_EQ(budgetFilter->chkYearAll->isChecked(), true);
}

// The budget windows saved as images in OSTREL_SCREENSHOT_DIR when it is set
// (run under Xvfb with QT_QPA_PLATFORM=xcb to look at them).
TEST_F(BudgetWindowsTest, ScreenshotsOfTheBudgetWindows) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    // The skip leaves the test here, before rows are added or windows are made, so normal runs
    // report it as skipped.
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    YearRow("GLBudget.DAT", 4, std::nullopt, 2024, {{"Amount1", 1250}, {"Amount2", 3000}, {"Amount3", 900}});
    YearRow("GLBudget.DAT", 3, 7, 2024, {{"Amount1", 4.5}});
    YearRow("GLBudget.DAT", 2, std::nullopt, 2024, {{"Amount1", -7000}, {"Amount6", -12000.5}});
    Account(6, "1650", "Accum Depreciation Vehicles and Delivery Trucks", 1);
    YearRow("GLBudget.DAT", 6, std::nullopt, 2024, {{"OpeningBal", -8000}, {"Amount1", -400}});
    // Messages are processed between showing and grabbing, so that the window is laid out and
    // painted before its image is taken.
    auto save = [&](QWidget* w, const char* name) {
        w->show();
        Application().ProcessMessages();
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    };
    auto* budget = new TfrmGLBudget();
    budget->Show();
    save(budget, "gl_budget");
    ASSERT_TRUE(budget->qryGLAccnt->Locate("GLAccountID", Variant(4), {}));
    budget->mnuEditClick();
    TfrmGLBudgetAccount* form = nullptr;
    // Takes the first entry form in the application's list and keeps it, which is enough while
    // only one is open.
    for (TForm* f : Application().Forms()) form = form ? form : qobject_cast<TfrmGLBudgetAccount*>(f);
    ASSERT_NE(form, nullptr);
    save(form, "gl_budget_entry");
    // Kept for comparing addresses only. The cancelled form may still be in the list when the
    // second one is looked for.
    const TForm* first = form;
    form->btnCancelClick();
    // An account name longer than its box, and its tooltip (on the screen
    // under a window manager).
    ASSERT_TRUE(budget->qryGLAccnt->Locate("GLAccountID", Variant(6), {}));
    budget->mnuEditClick();
    form = nullptr;
    for (TForm* f : Application().Forms()) {
        // Skips the earlier form and hidden ones, so that the image shows the form just opened for
        // account 6.
        if (f != first && f->isVisible() && !form) form = qobject_cast<TfrmGLBudgetAccount*>(f);
    }
    ASSERT_NE(form, nullptr);
    save(form, "gl_budget_entry_long_name");
    if (QGuiApplication::platformName() == "xcb") {
        // A tooltip normally waits for the mouse to rest. Sending the event with a point inside
        // the box and the same point in screen coordinates brings it up at once.
        QHelpEvent help(QEvent::ToolTip, QPoint(20, 8), form->editAccountName->mapToGlobal(QPoint(20, 8)));
        QApplication::sendEvent(form->editAccountName, &help);
        // Several rounds, because the tooltip appears through events and timers of its own after
        // the event was handled.
        for (int i = 0; i < 20; ++i) Application().ProcessMessages();
        // The tooltip is a window of its own, so an image of the form wouldn't contain it and the
        // whole screen is taken.
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) +
                                                             "/gl_budget_entry_long_name_tooltip.png");
    }
    form->btnCancelClick();
    TfrmCopyBudget& copy = TfrmCopyBudget::Instance();
    copy.CallFormShow();
    save(&copy, "gl_budget_copy");
    copy.hide();
    auto* import = new TfrmImportGLBudget();
    save(import, "gl_budget_import");
    delete import;
    TfrmGLBudgetFilter& filter = TfrmGLBudgetFilter::Instance();
    filter.CallFormShow();
    filter.PresetYear(2024);
    save(&filter, "gl_budget_filter");
    filter.hide();
    // Held until the end of the test, because the preview is given the report's QuickReport by
    // pointer and is closed before the report goes.
    auto report = std::make_unique<TrptGLBudget>(budget->Query());
    auto pages = report->Prepare();
    SavePages(*pages, "print_gl_budget");
    TfrmPreview* preview = ShowReportPreview(report->QuickReport(), pages, [] {});
    Application().ProcessMessages();
    save(preview, "gl_budget_preview");
    preview->Close();
    Application().ProcessMessages();
}

}  // namespace
}  // namespace ostrel
