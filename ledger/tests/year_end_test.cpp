/*
 * Tests the year-end close, which turns the balances of the fiscal year into opening balances of
 * the next one. The fixture sets up one account of each type and fiscal year 2025; tests add
 * yearly rows of amounts, run the dialog's OK handler, and compare the next year's openings as one
 * string. Besides the arithmetic, they cover running the close twice, the conditions that refuse
 * it, and a year with no amounts at all. Each run uses a new dialog, so nothing carries over
 * between runs except what is in the tables and in the main program's company record.
 */
#include "ledger/year_end_form.h"

#include <QLabel>
#include <QPointer>

#include "ledger/gl_accounts_form.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/field.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"

namespace ostrel {
namespace {

class YearEndTest : public LedgerTest {
public:
    // The fourth argument of AddAccount is the account type: 1 asset, 2 liability, 3 revenue, 4
    // expense, 5 equity. Account 5 ends up as the only one flagged for retained earnings, which
    // the close insists on.
    void SetUp() override {
        LedgerTest::SetUp();
        AddAccount(1, "1000", "Cash", 1);
        AddAccount(2, "2000", "Payables", 2);
        AddAccount(3, "4000", "Sales", 3);
        AddAccount(4, "5000", "Costs", 4);
        AddAccount(5, "3900", "Retained earnings", 5);
        ExecCompanySQL("UPDATE GLAccnt SET RetainedEarnings = (GLAccountID = 5)");
        main->tblCompany->Edit();
        main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(2025);
        main->tblCompany->Post();
    }
    // Creates the row first and then fills the named amount fields one UPDATE at a time. A sub1 of
    // 0 stands for no sub-account and is stored as null, so the WHERE clause needs IS NULL there:
    // an equals comparison would match no row.
    void Row(int account, int sub1, int year, std::initializer_list<std::pair<const char*, double>> amounts) {
        AddRow("GLActual.DAT", {{"GLAccountID", Variant(account)}, {"SubAccount1ID", sub1 ? Variant(sub1) : Variant::Null()},
                                {"GLYear", Variant(year)}, {"ActualBudget", Variant("A")}});
        for (const auto& [field, amount] : amounts) {
            ExecCompanySQL(std::string("UPDATE GLActual SET ") + field + " = " + std::to_string(amount) +
                           " WHERE GLAccountID = " + std::to_string(account) + " AND GLYear = " + std::to_string(year) +
                           (sub1 ? " AND SubAccount1ID = " + std::to_string(sub1) : " AND SubAccount1ID IS NULL"));
        }
    }
    // Every row of the year as "account/sub1: OpeningBal", in key order.
    std::string Openings(int year) {
        TVOVIDAQuery query(nullptr);
        query.SetSessionName("mySession");
        query.SetDatabaseName("myDatabase");
        query.SQL().Add("SELECT GLAccountID, SubAccount1ID, OpeningBal FROM GLActual WHERE GLYear = " +
                        std::to_string(year) + " ORDER BY GLAccountID, SubAccount1ID");
        query.Open();
        std::string text;
        for (; !query.Eof(); query.Next()) {
            // AsCurrency().Value is the amount times 10,000, so 500.00 prints as 5000000. A null
            // opening prints as "-", which keeps it apart from a stored zero, and a null
            // sub-account prints as nothing after the slash.
            text += query.Fields()[0]->AsString() + "/" + query.Fields()[1]->AsString() + ": " +
                    (query.Fields()[2]->IsNull() ? std::string("-") : std::to_string(query.Fields()[2]->AsCurrency().Value)) +
                    "\n";
        }
        return text;
    }
    // Presses OK on a new dialog; its result.
    int Close() {
        // The result is read before the dialog is deleted, since it is a member of the dialog.
        QPointer<TfrmYearEnd> dialog = new TfrmYearEnd();
        RunGuarded([&] { dialog->btnOKClick(); });
        const int result = dialog->ModalResult();
        delete dialog;
        return result;
    }
};

// Revenue and expenses are closed into retained earnings while the other balances move on. Account
// 2 ends at -50 + 50 = 0 and account 4 has no 2026 row, so neither appears in the result.
TEST_F(YearEndTest, CarriesBalancesForwardAndARerunGivesTheSame) {
    Row(1, 0, 2025, {{"OpeningBal", 100}, {"Amount3", 400}});          // asset: 500
    Row(2, 0, 2025, {{"OpeningBal", -50}, {"Amount7", 50}});           // liability closing at 0
    Row(3, 0, 2025, {{"Amount2", -600}, {"Amount11", -400}});          // revenue -1,000
    // This row already exists in the next year: its opening of 9 must be replaced by 0, while its
    // Amount1 must stay.
    Row(3, 0, 2026, {{"OpeningBal", 9}, {"Amount1", 5}});
    Row(4, 0, 2025, {{"Amount5", 300}});                               // expenses 300
    Row(5, 0, 2025, {{"OpeningBal", -1500}});                          // retained -2,000 with its sub-account
    Row(5, 7, 2025, {{"Amount12", -500}});
    AddRow("Jv.DAT", {{"JVID", Variant(1)}, {"GLYear", Variant(2026)}, {"GLPeriod", Variant(1)},
                      {"Posted", Variant(false)}});  // unposted, but of the next year
    EXPECT_EQ(Close(), mrOk);
    // Account 5 gets one row without a sub-account: -1,500 and the -500 of sub-account 7 make
    // -2,000, then -1,000 of revenue and 300 of expenses bring it to -2,700, printed as -27000000.
    const std::string expected =
        "1/: 5000000\n"       // 500.00 carried
        "3/: 0\n"             // revenue starts again
        "5/: -27000000\n";    // -2,000 - 1,000 + 300
    EXPECT_EQ(Openings(2026), expected);
    // The second run closes 2025 again, as the unposted 2026 voucher would have refused a close of
    // 2026. Openings must be computed anew and not added to those of the first run.
    EXPECT_EQ(Close(), mrOk);
    EXPECT_EQ(Openings(2026), expected);
    // The next year's amounts are left as they are.
    EXPECT_EQ(Count("GLActual WHERE GLYear = 2026 AND Amount1 = 5"), 1);
}

TEST_F(YearEndTest, RefusalsLeaveEverythingAndFreeTheLock) {
    // Gives the year a balance to carry, so a close that wrongly went through would leave a 2026
    // row for the checks below to find.
    Row(1, 0, 2025, {{"Amount3", 400}});
    const struct {
        const char* name;
        const char* prepare;
        const char* message;
    } cases[] = {
        {"unposted voucher", "INSERT INTO JV (JVID, JVNumber, GLYear, GLPeriod, Posted) VALUES (9, 1009, 2025, 4, false)",
         "Unable to run year-end...\nUnposted JVs exist for year to be closed"},
        {"unposted AR payment", "INSERT INTO ARPmt (GLYear, GLPeriod, Posted) VALUES (2025, 4, false)",
         "Unable to run year-end...\nUnposted AR payments exist for year to be closed"},
        {"no retained earnings", "UPDATE GLAccnt SET RetainedEarnings = false",
         "Unable to run year-end...\nNo retained earnings account found.\n\nPlease set up a GL Account of type "
         "\"Equity\" with \"Retained Earnings\" selected"},
        {"two retained earnings", "UPDATE GLAccnt SET AccountType = 5, RetainedEarnings = true WHERE GLAccountID >= 4",
         "Unable to run year-end...\nMultiple retained earnings accounts found.\n\nThere must be only one GL Account "
         "of type \"Equity\" with \"Retained Earnings\" selected"},
        // Last: another copy of the program closed the year this copy read.
        {"year closed by another copy", "UPDATE Company SET FiscalYear = 2026",
         "Unable to run year-end...\nThe fiscal year has been changed to 2026 by another user"},
    };
    // Every pass first undoes what the previous cases changed, so that only its own fault is
    // present. The fiscal year is the one change not undone, which is why that case has to stay
    // last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Empty("JV");
        Empty("ARPmt");
        {
            // The case's own rows, as the programs that write them do.
            const TWritesUnder fixture = TWritesUnder::Program();
            // The case with two retained earnings accounts turns account 4 into equity, so its
            // type is put back as well as its flag.
            ExecCompanySQL("UPDATE GLAccnt SET AccountType = 4, RetainedEarnings = false WHERE GLAccountID = 4");
            ExecCompanySQL("UPDATE GLAccnt SET RetainedEarnings = (GLAccountID = 5)");
            ExecCompanySQL(c.prepare);
        }
        script_.Answer(mrOk);
        EXPECT_EQ(Close(), mrCancel);
        // The application ends a shown error with a full stop.
        EXPECT_EQ(NewTexts(), std::vector<std::string>{std::string(c.message) + "."});
        EXPECT_EQ(Openings(2026), "");
        // 2027 is where openings would land if the last case closed the stored year 2026 instead
        // of refusing.
        EXPECT_EQ(Openings(2027), "");
        TVOVIDATable actual(nullptr);
        actual.SetSessionName("mySession");
        actual.SetDatabaseName("myDatabase");
        actual.SetTableName("GLActual.DAT");
        actual.Open();
        // Taking the table lock has to work right after a refusal. It is released at once so that
        // the next case starts without it.
        EXPECT_NO_THROW(actual.LockTable());
        actual.UnlockTable();
    }
    // This copy reads the year the store holds again.
    EXPECT_EQ(main->tblCompany->FieldByName("FiscalYear")->AsInteger(), 2026);
}

// With no rows to carry, the close still succeeds and writes none, not even a zero row for
// retained earnings.
TEST_F(YearEndTest, AYearWithoutAmountsIsOkAndTheCompanyWindowFindsTheDialog) {
    EXPECT_EQ(Close(), mrOk);
    EXPECT_EQ(Count("GLActual"), 0);
    // The windows have to be registered before one can be looked up by its class name.
    RegisterLedgerWindows();
    const TCommandWindow* entry = FindCommandWindow(QStringLiteral("TfrmYearEnd"));
    ASSERT_NE(entry, nullptr);
    QPointer<TForm> dialog = entry->create();
    EXPECT_EQ(dialog->Name(), QStringLiteral("frmYearEnd"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Year-End"));
    if (const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR")) {
        dialog->show();
        Application().ProcessMessages();
        dialog->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/year_end.png"));
    }
    delete dialog;
}

}  // namespace
}  // namespace ostrel
