/*
 * Runs the account totals and history windows against a small company: vouchers are written to the
 * tables and posted, and the windows' lists, exports, printed pages, jumps and account search are
 * then compared with figures the fixture works out on its own. Voucher does both halves, storing a
 * voucher and adding its lines to expected_ and lineCount_, so those agree with the lists only for
 * vouchers entered through it and then posted. PostedCompany builds the shared data, and several
 * tests rely on the IDs and numbers it gives out. Answers and modal handlers go into script_
 * before the call that opens the dialog.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <sstream>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <map>
#include <random>
#include <tuple>

#include "balances/balances_report.h"
#include "balances/gl_balances_filter.h"
#include "balances/gl_balances_form.h"
#include "balances/gl_history_filter.h"
#include "balances/gl_history_form.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/jv_form.h"
#include "ledger/jv_posting.h"
#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/preview_form.h"
#include "platform/report_export.h"
#include "platform/report_layout.h"
#include "shell/command_windows.h"
#include "shell/ostrel_form.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"
#include "tests/support/no_printer.h"
#include "tests/support/report_checks.h"
#include "balances/tests/balances_test_support.h"

namespace ostrel {
namespace {

// Moves data to the first row for which found holds; false when none does.
bool Seek(TDataSet& data, const std::function<bool()>& found) {
    // The search starts again from the first row wherever the data set stands, and it leaves the
    // data set on the match, which the callers then read. Without a match it ends at Eof.
    for (data.First(); !data.Eof(); data.Next()) {
        if (found()) return true;
    }
    return false;
}

std::string ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // A file that can't be opened gives a text no export produces, so a comparison fails visibly
    // instead of matching an empty string. The file is opened without text translation, which
    // keeps the \r\n line ends for the byte comparison.
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
}

// Fixture with a second, independent account of the ledger: each voucher it stores is also summed
// in expected_. GoogleTest makes a new fixture object for each test, so voucher IDs, sums and line
// counts start from nothing every time.
class BalancesWindowsTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        RegisterBalancesWindows();
    }
    void TearDown() override {
        LedgerTest::TearDown();
        // Two jumps and two commands are taken back by name after the base fixture has finished. A
        // window added to these tests with its own registration needs its matching line here.
        UnregisterAccountJump(QStringLiteral("TfrmGLBalances"));
        UnregisterAccountJump(QStringLiteral("TfrmGLHistory"));
        UnregisterCommandWindow(QStringLiteral("TfrmGLBalances"));
        UnregisterCommandWindow(QStringLiteral("TfrmGLHistory"));
    }

    // Accounts and sub-accounts in use (not suspended), as vouchers need them.
    void Account(int id, const char* number, const char* name, int type) {
        // Suspended is written explicitly as false, and the ID has to be the one accountNumber_
        // maps to this number if vouchers use the account.
        AddRow("GLAccnt.DAT", {{"GLAccountID", Variant(id)}, {"GLAccount", Variant(number)},
                               {"AccountName", Variant(name)}, {"AccountType", Variant(type)},
                               {"Suspended", Variant(false)}});
    }
    void SubAccount(int level, int id, const char* code, const char* name) {
        // The level picks the table: level 1 goes to GLAcSub1.DAT and level 3 to GLAcSub3.DAT.
        AddRow(("GLAcSub" + std::to_string(level) + ".DAT").c_str(),
               {{"SubAccountID", Variant(id)}, {"SubAccount", Variant(code)}, {"SubAccountName", Variant(name)},
                {"Suspended", Variant(false)}});
    }

    // One voucher line. A positive Amount is a debit and a negative one a credit. There is no
    // field for sub-account level 2, so a line with both Sub1 and Sub3 has a gap between them,
    // which the totals test uses.
    struct TLine {
        int Account;
        std::optional<int> Sub1, Sub3;
        double Amount;
        const char* Description;
    };
    // Incremented before use, so the first voucher of a test has JVID 1 and number 1001.
    int nextJV_ = 0;
    // The test's own sums: period amounts per account key and year.
    using TKey = std::tuple<std::string, std::string, std::string, int>;  // account, sub1, sub3, year
    // Element 0 holds period 1. Indexing with a new key creates twelve zero amounts, so even a
    // line of amount 0 makes a key, and a totals row is then expected for it.
    std::map<TKey, std::array<Currency, 12>> expected_;
    // Must agree with the IDs and numbers passed to Account. An ID absent here would silently get
    // an empty account number through operator[]. Account 6 is left out because no voucher uses
    // it.
    std::map<int, std::string> accountNumber_{{1, "1000"}, {2, "4000"}, {3, "5000"}, {4, "3000"}, {5, "2000"}};
    int lineCount_ = 0;

    // Stores an unposted voucher with its lines and returns its JVID, adding the amounts posting
    // should produce to expected_. The period must be 1 to 12, as it indexes the array. Lines are
    // not checked for balance here, so the caller has to pass amounts that sum to zero.
    int Voucher(int year, int period, bool autoReverse, const char* description, std::vector<TLine> lines,
                const char* source = "GL", const char* type = "JV") {
        const int jvid = ++nextJV_;
        Currency debit;
        // The voucher amount is its debit side only: lines of 250.50 and -250.50 give 250.50, not
        // zero.
        for (const TLine& l : lines) debit += l.Amount > 0 ? C(l.Amount) : Currency{};
        // The date follows from the ID, so expected dates can be worked out: voucher 1 has day
        // number 45401, which the history export shows as 4/19/2024, and voucher 2 is one day
        // later.
        AddRow("Jv.DAT", {{"JVID", Variant(jvid)}, {"JVNumber", Variant(1000 + jvid)}, {"GLYear", Variant(year)},
                          {"GLPeriod", Variant(period)}, {"TransDate", Variant::FromDateTime(45400 + jvid)},
                          {"Source", Variant(source)}, {"TransType", Variant(type)},
                          {"TransDescription", Variant(description)}, {"AutoReverse", Variant(autoReverse)},
                          {"Recurring", Variant(false)}, {"Posted", Variant(false)},
                          {"JVAmount", Variant(debit.ToDouble())}});
        int seq = 0;
        for (const TLine& l : lines) {
            AddRow("JVDet.DAT", {{"JVID", Variant(jvid)}, {"Seq", Variant(++seq)}, {"GLAccountID", Variant(l.Account)},
                                 {"SubAccount1ID", l.Sub1 ? Variant(*l.Sub1) : Variant::Null()},
                                 {"SubAccount2ID", Variant::Null()},
                                 {"SubAccount3ID", l.Sub3 ? Variant(*l.Sub3) : Variant::Null()},
                                 {"GLAmount", Variant(l.Amount)}, {"LineDescription", Variant(l.Description)}});
            // Any Sub1 is keyed as "N" and any Sub3 as "Z", whatever its ID. This holds while 7
            // and 9 are the only sub-accounts in use; another one would be summed under the wrong
            // key.
            const TKey key{accountNumber_[l.Account], l.Sub1 ? "N" : "", l.Sub3 ? "Z" : "", year};
            expected_[key][period - 1] += C(l.Amount);
            ++lineCount_;
            if (autoReverse) {
                // The reversal belongs to the next period, and period 12 rolls into the next year:
                // an accrual in period 12 of 2023 is taken back in period 1 of 2024. Each reversed
                // line counts as a further history line.
                const int y = period == 12 ? year + 1 : year, p = period == 12 ? 1 : period + 1;
                expected_[TKey{accountNumber_[l.Account], l.Sub1 ? "N" : "", l.Sub3 ? "Z" : "", y}][p - 1] -= C(l.Amount);
                ++lineCount_;
            }
        }
        return jvid;
    }

    // A company made by posting generated vouchers.
    void PostedCompany() {
        Account(1, "1000", "Cash", 1);
        Account(2, "4000", "Sales", 3);
        Account(3, "5000", "Rent, \"office\"", 4);
        Account(4, "3000", "Capital", 5);
        Account(5, "2000", "Payables", 2);
        Account(6, "9000", "Unused", 1);
        SubAccount(1, 7, "N", "North");
        SubAccount(3, 9, "Z", "Zed");
        // The C++ standard fixes the sequence of mt19937 for a given seed, and plain remainders
        // are used instead of a distribution, whose results may differ between libraries. The
        // ledger is thus the same on every run and platform.
        std::mt19937 random(42);
        for (int i = 0; i < 30; ++i) {
            const int year = 2023 + i % 2;
            const int period = 1 + static_cast<int>(random() % 12);
            // Runs from 0.01 to 1000.00, so the cash line is never zero. The amount b runs from 0
            // to 49.99 and may be zero.
            const double a = static_cast<double>(random() % 100000) / 100.0 + 0.01;
            const double b = static_cast<double>(random() % 5000) / 100.0;
            // Both sub-accounts meet when i is divisible by 12, that is for i = 0, 12 and 24.
            // These vouchers give the account key 1000 with N and Z that the totals test looks
            // for.
            const std::optional<int> sub1 = i % 3 == 0 ? std::optional<int>(7) : std::nullopt;
            const std::optional<int> sub3 = i % 4 == 0 ? std::optional<int>(9) : std::nullopt;
            // The lines balance: a, then b - a, then -b, then 0. The last one goes to Capital for
            // odd i and to Payables for even i. Capital gets nothing but zeros, yet it still has
            // to show up as a totals row.
            Voucher(year, period, i % 7 == 0, "Generated", {{1, sub1, sub3, a, "cash"}, {2, {}, {}, -a + b, "sale"},
                                                           {3, {}, {}, -b, ""}, {i % 2 ? 4 : 5, {}, {}, 0, "none"}});
        }
        // Becomes JVID 31 with number 1031, and the next voucher JVID 32 with number 1032. Tests
        // name these numbers, so a voucher added before them shifts what they look for.
        Voucher(2023, 12, true, "Year-end accrual", {{3, {}, {}, 250.5, "rent"}, {5, {}, {}, -250.5, "rent"}});
        Voucher(2024, 2, false, "Invoice 77", {{1, {}, {}, 99.99, ""}, {2, {}, {}, -99.99, ""}}, "AR", "Inv");
        // Posted while 2023 was still open; posting refuses a closed year.
        ExecCompanySQL("UPDATE Company SET FiscalYear = 2023");
        ASSERT_EQ(PostJournalVouchers(), mrOk);
        ExecCompanySQL("UPDATE Company SET FiscalYear = 2024");
    }
};

TEST_F(BalancesWindowsTest, TotalsRowsEqualTheSumsOfThePostedLines) {
    PostedCompany();
    auto* totals = new TfrmGLBalances();
    totals->SetDisplayMode(TDisplayMode::NetChange);
    TVOVIDAQuery& q = *totals->qryGLAccnt;
    std::size_t rows = 0;
    bool unusedListed = false;
    for (q.First(); !q.Eof(); q.Next()) {
        // An account without yearly amounts still has one row, with a null year. Only 9000 is in
        // that position, since every other account has voucher lines.
        if (q.FieldByName("GLYear")->IsNull()) {
            EXPECT_EQ(q.FieldByName("GLAccount")->AsString(), "9000");
            EXPECT_TRUE(q.FieldByName("AmountTot")->IsNull());
            unusedListed = true;
            continue;
        }
        const TKey key{q.FieldByName("GLAccount")->AsString(), q.FieldByName("SubAccount1")->AsString(),
                       q.FieldByName("SubAccount3")->AsString(), q.FieldByName("GLYear")->AsInteger()};
        // Checked before the lookup below, because operator[] would add a missing key and so
        // change the size that the row count is compared with at the end.
        ASSERT_TRUE(expected_.count(key)) << std::get<0>(key) << " " << std::get<3>(key);
        const auto& sums = expected_[key];
        Currency total;
        for (int n = 0; n < 12; ++n) {
            const TField* period = q.FieldByName("Period" + std::to_string(n + 1));
            // A period without postings may be null in the list, while expected_ holds zero for
            // it, so null is read as zero.
            EXPECT_EQ(period->IsNull() ? Currency{} : period->AsCurrency(), sums[n]) << std::get<0>(key) << " p" << n + 1;
            total += sums[n];
        }
        EXPECT_EQ(q.FieldByName("AmountTot")->AsCurrency(), total);
        ++rows;
    }
    EXPECT_TRUE(unusedListed);
    // The loop shows that each listed row is expected; the equal counts show that no expected row
    // is missing.
    EXPECT_EQ(rows, expected_.size());
    // Sub-account display with a level gap.
    ASSERT_TRUE(Seek(q, [&] { return q.FieldByName("GLAccountwSubs")->AsString() == "1000-N- -Z"; }));
    EXPECT_EQ(q.FieldByName("AccountNamewSubs")->AsString(), "Cash - North - Zed");
    // A year condition drops the account without yearly rows.
    totals->ReplaceLine(kInquiryConditionLine, "WHERE (GLYear = 2024)");
    EXPECT_FALSE(q.Locate("GLAccount", Variant("9000"), {}));
}

TEST_F(BalancesWindowsTest, HistoryShowsTheNewest100AndEverySortOpens) {
    PostedCompany();
    ASSERT_GT(lineCount_, 100);
    auto* history = new TfrmGLHistory();
    TVOVIDAQuery& q = history->Query();
    EXPECT_EQ(q.RecordCount(), 100);
    // Higher than any year and period joined as below, where period 3 of 2024 becomes 202403.
    // Equal values are allowed because many lines share a period.
    int previous = 999999;
    for (q.First(); !q.Eof(); q.Next()) {
        const int key = q.FieldByName("GLYear")->AsInteger() * 100 + q.FieldByName("GLPeriod")->AsInteger();
        EXPECT_LE(key, previous);
        previous = key;
    }
    history->cboTop->setCurrentIndex(1);
    history->cboTopChange();
    EXPECT_EQ(q.RecordCount(), lineCount_);
    // Start values far outside the data, whose generated amounts stay within 1000 either way, so
    // the first row replaces both.
    Currency lowest = C(1e9), highest = C(-1e9);
    for (q.First(); !q.Eof(); q.Next()) {
        lowest = std::min(lowest, q.FieldByName("Amount")->AsCurrency());
        highest = std::max(highest, q.FieldByName("Amount")->AsCurrency());
    }
    for (int s = 0; s < hsCount; ++s) {
        history->mnuSortClick(static_cast<THistorySort>(s));
        EXPECT_EQ(q.SQL()[kInquiryOrderLine], HistoryOrderLine(static_cast<THistorySort>(s)));
        // Sorting must not change which lines are listed. The full list is in use here, so an
        // order that lost or doubled lines would show as a different count.
        EXPECT_EQ(q.RecordCount(), lineCount_) << s;
        EXPECT_TRUE(history->mnuSort[s]->isChecked());
        q.First();
        if (s == hsAmountAscending) {
            EXPECT_EQ(q.FieldByName("Amount")->AsCurrency(), lowest);
        } else if (s == hsAmountDescending) {
            EXPECT_EQ(q.FieldByName("Amount")->AsCurrency(), highest);
        }
    }
    // The shell's History command empties the filter and brings the default order back.
    history->mnuFilter->setChecked(true);
    // The condition and the filter mark are set by hand, so that the command has something to
    // clear. The same window object is read afterwards, as the command works on the open one.
    history->ReplaceLine(kInquiryConditionLine, "WHERE (H.GLAccountID = 1)");
    main->mnuGLHistoryClick();
    EXPECT_EQ(q.SQL()[kInquiryConditionLine], "");
    EXPECT_FALSE(history->mnuFilter->isChecked());
    EXPECT_TRUE(history->mnuSortPeriodDescending->isChecked());
    EXPECT_EQ(history->windowTitle(), "GL History");
}

TEST_F(BalancesWindowsTest, OpenAndCopyVouchersFromHistoryLines) {
    PostedCompany();
    // A reversal line whose voucher is known only by number: its voucher lies
    // in period 12 of the year before.
    AddRow("GLHist.DAT", {{"GLAccountID", Variant(3)}, {"GLYear", Variant(2024)}, {"GLPeriod", Variant(1)},
                          {"Source", Variant("GL")}, {"TransType", Variant("JVR")}, {"JVNumber", Variant(1031)},
                          {"Amount", Variant(-1.0)}, {"TransDescription", Variant("orphan reversal")},
                          {"JVID", Variant::Null()}});
    auto* history = new TfrmGLHistory();
    history->cboTop->setCurrentIndex(1);
    history->cboTopChange();
    TVOVIDAQuery& q = history->Query();

    ASSERT_TRUE(q.Locate("TransDescription", Variant("orphan reversal"), {}));
    TfrmJV* opened = history->mnuJVClick();
    ASSERT_NE(opened, nullptr);
    // Number 1031 belongs to JVID 31, after the 30 generated vouchers. The row has no JVID to go
    // by, and its own year is 2024, so finding a voucher of 2023 shows that the year before was
    // searched.
    EXPECT_EQ(opened->tblJV->FieldByName("JVID")->AsInteger(), 31);
    EXPECT_EQ(opened->tblJV->FieldByName("GLYear")->AsInteger(), 2023);
    EXPECT_EQ(opened->lblTotals->text(), "Debits: 250.50   Credits: 250.50CR");

    ASSERT_TRUE(q.Locate("Source", Variant("AR"), {}));
    TfrmJV* ar = history->mnuJVClick();
    ASSERT_NE(ar, nullptr);
    EXPECT_EQ(ar->tblJV->FieldByName("Source")->AsString(), "AR");
    // Opening a voucher of another source works, as just shown, but copying it must raise an error
    // naming its number.
    try {
        history->mnuCopyJVClick();
        ADD_FAILURE() << "an AR voucher was copied";
    } catch (const vovida::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Unable to copy JV '1032'...\nIts source is not GL");
    }

    // A posted reversal (it keeps its voucher's JVID) opens that voucher.
    ASSERT_TRUE(q.Locate("TransType;GLYear", Variant::Array({Variant("JVR"), Variant(2024)}), {}));
    // Which reversal is found depends on the order of the list, so the expected ID is taken from
    // the row and not written as a constant.
    const int reversedJV = q.FieldByName("JVID")->AsInteger();
    TfrmJV* reversed = history->mnuJVClick();
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->tblJV->FieldByName("JVID")->AsInteger(), reversedJV);

    // Copy JV: the voucher's own description, its lines with their numbers.
    ASSERT_TRUE(q.Locate("JVNumber;Amount", Variant::Array({Variant(1031), Variant(250.5)}), {}));
    // History joins the voucher's description and the line's, "Year-end accrual" and "rent". The
    // copy must carry only the first part.
    EXPECT_EQ(q.FieldByName("TransDescription")->AsString(), "Year-end accrual rent");
    TfrmJV* copy = history->mnuCopyJVClick();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->windowTitle(), "New (copied) Journal Voucher");
    EXPECT_EQ(copy->tblJV->State(), dsInsert);
    EXPECT_EQ(copy->tblJV->FieldByName("TransDescription")->AsString(), "Year-end accrual");
    EXPECT_TRUE(copy->tblJV->FieldByName("AutoReverse")->AsBoolean());
    // The two copied lines keep Seq 1 and 2, so the next line to be added gets 3.
    EXPECT_EQ(copy->FNextSeq, 3);
    EXPECT_EQ(copy->FDebitTotal, C(250.5));
    TVOVIDATable& lines = *copy->tblJVDet;
    lines.First();
    EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
    EXPECT_EQ(lines.FieldByName("Debit")->AsCurrency(), C(250.5));
    EXPECT_TRUE(lines.FieldByName("Credit")->IsNull());
    lines.Next();
    EXPECT_TRUE(lines.FieldByName("Debit")->IsNull());
    EXPECT_EQ(lines.FieldByName("Credit")->AsCurrency(), C(250.5));
    EXPECT_EQ(Count("JV"), 32);  // nothing saved

    // A voucher purged since it was posted.
    ExecCompanySQL("DELETE FROM JVDet WHERE JVID = 1");
    ExecCompanySQL("DELETE FROM JV WHERE JVID = 1");
    ASSERT_TRUE(q.Locate("JVNumber", Variant(1001), {}));
    script_.Answer(mrOk).Answer(mrOk);
    EXPECT_EQ(history->mnuJVClick(), nullptr);
    EXPECT_EQ(history->mnuCopyJVClick(), nullptr);
    EXPECT_EQ(NewTexts(), (std::vector<std::string>{"JV '1001' not found...\nIt may have been deleted or purged.",
                                                    "JV '1001' not found...\nIt may have been deleted or purged."}));
    // The copy is still an unsaved insert, so its close handler is taken off before the fixture
    // closes down.
    copy->DetachCloseHandler();
}

// The exports under a "." and a "," regional decimal separator: the same bytes.
// Also pins GL History's dates written with the short date format's two-digit
// year ("4/20/24" under "M/d/yy"): the file keeps the year whole.
TEST_F(BalancesWindowsTest, CsvExportsAreByteExactUnderEitherDecimalSeparator) {
    Account(1, "1000", "Cash", 1);
    Account(3, "5000", "Rent, \"office\"", 4);
    Account(6, "9000", "Unused", 2);
    SubAccount(1, 7, "N", "North");
    Voucher(2024, 3, false, "Rent", {{3, 7, {}, 1234.5, "March"}, {1, {}, {}, -1234.5, ""}});
    Voucher(2024, 4, false, "Refund", {{3, 7, {}, -0.25, ""}, {1, {}, {}, 0.25, ""}}, "AP", "Chq");
    ASSERT_EQ(PostJournalVouchers(), mrOk);
    vovida::FormatSettings().ShortDateFormat = "M/d/yy";  // as en_US has it
    vovida::FormatSettings().DateSeparator = '/';
    // Texts are quoted with inner quotes doubled, while numbers have a point and no thousands
    // separator, and empty values leave nothing between the commas. Account 1000 has -1234.5 in
    // period 3 and 0.25 in period 4, a change of -1234.25. Account 9000 has no yearly row, so
    // everything after its type is empty.
    const std::string totalsExpected =
        "GLAccount,Sub1,Sub2,Sub3,AccountName,Sub1Name,Sub2Name,Sub3Name,AccountType,GLYear,OpeningBal,Period1,Period2,"
        "Period3,Period4,Period5,Period6,Period7,Period8,Period9,Period10,Period11,Period12,Total Change\r\n"
        "\"1000\",,,,\"Cash\",,,,Asset,2024,,,,-1234.5,0.25,,,,,,,,,-1234.25\r\n"
        "\"5000\",\"N\",,,\"Rent, \"\"office\"\"\",\"North\",,,Expense,2024,,,,1234.5,-0.25,,,,,,,,,1234.25\r\n"
        "\"9000\",,,,\"Unused\",,,,Liability,,,,,,,,,,,,,,,\r\n";
    // Newest period first, and within a voucher account 1000 comes before 5000 although it was
    // entered second. The description is the voucher's alone where the line has none, as in "Rent"
    // against "Rent March".
    const std::string historyExpected =
        "GLAccount,Sub1,Sub2,Sub3,AccountName,Sub1Name,Sub2Name,Sub3Name,GLYear,Period,Source,JV no.,Date,Amount,"
        "Description\r\n"
        "\"1000\",,,,\"Cash\",,,,2024,4,\"AP Pmt\",1002,4/20/2024,0.25,\"Refund\"\r\n"
        "\"5000\",\"N\",,,\"Rent, \"\"office\"\"\",\"North\",,,2024,4,\"AP Pmt\",1002,4/20/2024,-0.25,\"Refund\"\r\n"
        "\"1000\",,,,\"Cash\",,,,2024,3,\"GL JV\",1001,4/19/2024,-1234.5,\"Rent\"\r\n"
        "\"5000\",\"N\",,,\"Rent, \"\"office\"\"\",\"North\",,,2024,3,\"GL JV\",1001,4/19/2024,1234.5,\"Rent March\"\r\n";
    auto* totals = new TfrmGLBalances();
    auto* history = new TfrmGLHistory();
    history->mnuSortClick(hsPeriodDescending);
    for (char decimal : {'.', ','}) {
        vovida::FormatSettings().DecimalSeparator = decimal;
        // The two separators are swapped together so that they never coincide.
        vovida::FormatSettings().ThousandSeparator = decimal == '.' ? ',' : '.';
        const std::string path = home_.file(std::string("export") + decimal + ".csv");
        SaveTo dialog(QString::fromStdString(path));
        // The export has to walk through all rows, so the list is put on the last one first; the
        // check after the export then shows that the position was restored.
        totals->qryGLAccnt->Last();
        totals->mnuExportClick();
        EXPECT_EQ(dialog.proposed, "GLTotals");
        EXPECT_EQ(ReadFile(path), totalsExpected) << decimal;
        EXPECT_EQ(totals->qryGLAccnt->FieldByName("GLAccount")->AsString(), "9000");  // back on its row
        history->mnuExportClick();
        EXPECT_EQ(dialog.proposed, "GLHistory");
        // Both exports write to the same path, so each file is read before the next export
        // replaces it.
        EXPECT_EQ(ReadFile(path), historyExpected) << decimal;
    }
    // A failed write is reported, and the list is back on its row.
    {
        // The folder does not exist, which makes the write fail after the dialog has been
        // accepted. The block ends the fixed answer and puts the previous dialogs back.
        SaveTo dialog(QString::fromStdString(home_.file("missing/folder/totals.csv")));
        totals->qryGLAccnt->Last();
        EXPECT_THROW(totals->mnuExportClick(), vovida::EDatabaseError);
        EXPECT_EQ(totals->qryGLAccnt->FieldByName("GLAccount")->AsString(), "9000");
    }
}

// A list cut by Max rows says how many lines of how many its printed page and
// its export hold, beside the total of those lines and in a message after the
// export; a list within its limit says nothing. The lines counted are those
// of the list's condition, joins included.
TEST_F(BalancesWindowsTest, ListsCutByMaxRowsSaySoOnThePageAndAfterTheExport) {
    PostedCompany();
    auto* history = new TfrmGLHistory();
    struct TCase {
        const char* Condition;
        int Item;  // of Max rows
    };
    // Of the 146 lines, the first case shows 100 and is cut, while the second has room for 1,000.
    // Leaving out type 4 removes the 37 lines of account 5000 and leaves 109, still cut. Account
    // 1000 alone has 36 lines and fits.
    const TCase cases[] = {{"", 0}, {"", 1}, {"WHERE (G.AccountType <> 4)", 0}, {"WHERE (H.GLAccountID = 1)", 0}};
    int cuts = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Condition) + " Max rows item " + std::to_string(c.Item));
        history->ReplaceLine(kInquiryConditionLine, c.Condition);
        history->cboTop->setCurrentIndex(1);  // 1,000: every line of the test's company
        history->cboTopChange();
        // Counted under the larger limit, which exceeds the whole company's lines, so this is the
        // true number for the condition.
        const int all = history->Query().RecordCount();
        history->cboTop->setCurrentIndex(c.Item);
        history->cboTopChange();
        const int shown = history->Query().RecordCount();
        const bool cut = shown < all;
        cuts += cut;
        const std::string said =
            "the first " + std::to_string(shown) + " of " + std::to_string(all) + " lines (Max rows)";
        {
            TrptGLHistory report(*history);
            const auto dump = testsupport::DumpReportPages(*report.Prepare());
            const auto total = std::find_if(dump.begin(), dump.end(), [](const std::string& l) {
                return l.find("Report Total") != std::string::npos;
            });
            ASSERT_NE(total, dump.end());
            EXPECT_NE(total->find(cut ? "Report Total of " + said + ":" : "Report Total:"), std::string::npos) << *total;
            // Works both ways: the note must be there when the list is cut and must be absent when
            // it is not.
            EXPECT_EQ(cut, total->find("Max rows") != std::string::npos) << *total;
        }
        // Drops the texts collected so far, so that the check after the export sees only its own
        // message. An answer is queued only when a message is due.
        NewTexts();
        SaveTo dialog(QString::fromStdString(home_.file("history.csv")));
        if (cut) script_.Answer(mrOk);
        history->mnuExportClick();
        EXPECT_EQ(NewTexts(), cut ? std::vector<std::string>{"Exported " + said + "."} : std::vector<std::string>{});
    }
    EXPECT_EQ(cuts, 2);  // the whole list and the one of the accounts of types other than 4
}

TEST_F(BalancesWindowsTest, PrintedListsTotalTheirColumns) {
    PostedCompany();
    auto* totals = new TfrmGLBalances();
    totals->SetDisplayMode(TDisplayMode::Balance);
    // Assets only: over the whole ledger every period's balances sum to zero.
    totals->ReplaceLine(kInquiryConditionLine, "WHERE (AccountType = 1)");
    {
        TrptGLBalances report(*totals);
        EXPECT_EQ(report.DisplayMode, "Balance");
        auto pages = report.Prepare();
        EXPECT_TRUE(testsupport::PageGeometryProblems(*pages).empty())
            << ::testing::PrintToString(testsupport::PageGeometryProblems(*pages));
        const auto dump = testsupport::DumpReportPages(*pages);
        const auto columns = AmountColumns(dump);
        EXPECT_EQ(columns.size(), 13u);  // opening balance and twelve periods; no Total Change
        // Without a nonzero total the sums below could agree merely because everything is zero.
        // The columns are ordered by their position as text, so this one is not necessarily the
        // rightmost.
        EXPECT_NE(columns.rbegin()->second.back(), Currency{});
        for (const auto& [left, values] : columns) {
            Currency sum;
            // The last value is the printed total and is left out of the sum it is compared with.
            for (std::size_t i = 0; i + 1 < values.size(); ++i) sum += values[i];
            EXPECT_EQ(sum, values.back()) << "column at " << left;
        }
        EXPECT_NE(std::find_if(dump.begin(), dump.end(), [](const std::string& l) {
                      return l.find("Data: Balance") != std::string::npos;
                  }), dump.end());
        SavePages(*pages, "print_gl_totals");
    }
    totals->ReplaceLine(kInquiryConditionLine, "WHERE 1=2");
    {
        TrptGLBalances report(*totals);
        const auto dump = testsupport::DumpReportPages(*report.Prepare());
        EXPECT_EQ(std::count_if(dump.begin(), dump.end(), [](const std::string& l) {
                      return l.find("Report Totals:") != std::string::npos;
                  }), 1);
        // An empty totals list still prints its totals row, with a zero in each of the 13 columns.
        // The history report, tested further down, prints no total when it is empty.
        EXPECT_EQ(AmountColumns(dump).size(), 13u);  // the zero totals
    }

    auto* history = new TfrmGLHistory();
    {
        TrptGLHistory report(*history);
        auto pages = report.Prepare();
        EXPECT_TRUE(testsupport::PageGeometryProblems(*pages).empty())
            << ::testing::PrintToString(testsupport::PageGeometryProblems(*pages));
        const auto columns = AmountColumns(testsupport::DumpReportPages(*pages));
        ASSERT_EQ(columns.size(), 1u);
        const auto& amounts = columns.begin()->second;
        EXPECT_EQ(amounts.size(), 101u);  // the 100 rows within Max rows and their total
        Currency sum;
        for (std::size_t i = 0; i + 1 < amounts.size(); ++i) sum += amounts[i];
        EXPECT_EQ(sum, amounts.back());
        SavePages(*pages, "print_gl_history");
    }
    // The date parameters go with the statement.
    history->Query().Close();
    history->Query().SQL().Put(kInquiryConditionLine, "WHERE (H.TransDate >= :DateFrom)");
    history->Query().Params()[0]->SetAsDate(45420);
    history->Query().Open();
    {
        TrptGLHistory report(*history);
        EXPECT_EQ(report.qryGLHist->RecordCount(), history->Query().RecordCount());
        // Staying below the limit of 100 shows that the date took effect; two lists cut at 100
        // would have equal counts without it.
        EXPECT_LT(report.qryGLHist->RecordCount(), 100);
    }
    history->ReplaceLine(kInquiryConditionLine, "WHERE 1=2");
    {
        TrptGLHistory report(*history);
        const auto dump = testsupport::DumpReportPages(*report.Prepare());
        for (const std::string& l : dump) EXPECT_EQ(l.find("Report Total:"), std::string::npos);
    }
    // Without a printer nothing is made.
    testsupport::NoPrinter none;
    script_.Answer(mrNo);
    try {
        totals->mnuPrintClick();
        ADD_FAILURE() << "printed without a printer";
    } catch (const std::exception& e) {
        // Searching backwards from position 0 can match only at the start, so this checks how the
        // message begins and leaves its ending open.
        EXPECT_EQ(std::string(e.what()).rfind("You do not have a default printer defined.", 0), 0u);
    }
    NewTexts();
}

// The chart of accounts' jumps open the windows filtered through the seam.
TEST_F(BalancesWindowsTest, ChartJumpsOpenTheWindowsFiltered) {
    PostedCompany();
    TAccountJump jump;
    jump.ID = 3;
    jump.GLAccount = "5000";
    jump.AccountName = "Rent";
    // Level 0 makes a condition on the account itself; the jump further down uses level 1 and gets
    // one on SubAccount1ID.
    jump.ConditionLine = JumpConditionLine("G.", "", 0, jump.ID);
    ASSERT_TRUE(RunAccountJump(QStringLiteral("TfrmGLBalances"), jump));
    TfrmGLBalances* totals = TfrmGLBalances::Find();
    ASSERT_NE(totals, nullptr);
    EXPECT_EQ(totals->Query().SQL()[kInquiryConditionLine], "WHERE (G.GLAccountID = 3)");
    EXPECT_EQ(totals->windowTitle(), "GL Totals (Filtered)");
    // The filter dialog must agree with the condition in the list, otherwise opening it would show
    // something other than what is filtered.
    EXPECT_EQ(TfrmGLBalancesFilter::Find()->GLAccountID, 3);

    // From a Totals row to History: the account's lines, the year preset in the filter only.
    ASSERT_TRUE(totals->qryGLAccnt->Locate("GLAccountID", Variant(3), {}));
    // Seek starts from the first row again, but the list holds only account 5000 by now, so
    // testing the year is enough.
    ASSERT_TRUE(Seek(*totals->qryGLAccnt, [&] { return totals->qryGLAccnt->FieldByName("GLYear")->AsInteger() == 2024; }));
    totals->mnuHistoryClick();
    TfrmGLHistory* history = TfrmGLHistory::Find();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->Query().SQL()[kInquiryConditionLine], "WHERE (H.GLAccountID = 3)");
    EXPECT_EQ(TfrmGLHistoryFilter::Find()->editYear->text(), "2024");
    EXPECT_FALSE(TfrmGLHistoryFilter::Find()->chkYearAll->isChecked());

    TAccountJump sub;
    sub.Level = 1;
    sub.ID = 7;
    sub.ConditionLine = JumpConditionLine("H.", "H.", 1, sub.ID);
    // The second jump reuses the open history window. It replaces the account condition instead of
    // adding to it, and the year preset before goes back to all years.
    ASSERT_TRUE(RunAccountJump(QStringLiteral("TfrmGLHistory"), sub));
    EXPECT_EQ(history->Query().SQL()[kInquiryConditionLine], "WHERE (H.SubAccount1ID = 7)");
    EXPECT_EQ(TfrmGLHistoryFilter::Find()->GetSubAccount1ID(), 7);
    EXPECT_TRUE(TfrmGLHistoryFilter::Find()->chkYearAll->isChecked());

    // The main window's Totals command resets everything.
    main->mnuGLTotalsClick();
    EXPECT_EQ(totals->Query().SQL()[kInquiryConditionLine], "");
    EXPECT_EQ(TfrmGLBalancesFilter::Find()->GLAccountID, 0);
    EXPECT_EQ(totals->windowTitle(), "GL Totals");
}

TEST_F(BalancesWindowsTest, FindLocatesTheAccountChosenInThePicker) {
    PostedCompany();
    auto* totals = new TfrmGLBalances();
    // A digit typed in the grid opens the picker by number with that digit.
    script_.OnModal([](TForm& form) {
        auto& picker = static_cast<TfrmGLAccountSearch&>(form);
        EXPECT_EQ(picker.windowTitle(), "Find Account");
        EXPECT_EQ(picker.tblGLAccnt->IndexName(), "GLAccount");
        picker.SetGLAccountID(3);
        picker.SetModalResult(mrOk);
    });
    char32_t key = U'5';
    totals->DBGrid1KeyPress(key);
    // A zeroed key tells the grid that the digit has been used up.
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(totals->qryGLAccnt->FieldByName("GLAccount")->AsString(), "5000");
    // With the list filtered to Asset or Liability, the picker offers only those;
    // an account outside the list is refused by name.
    TfrmGLBalancesFilter& filter = TfrmGLBalancesFilter::Instance();
    filter.cboAccountType->setCurrentIndex(5);
    filter.btnOKClick();
    script_.OnModal([](TForm& form) {
        auto& picker = static_cast<TfrmGLAccountSearch&>(form);
        EXPECT_EQ(picker.BaseFilter, "((AccountType = 1) OR (AccountType = 2))");
        // Lifting the filter lets the search form choose Sales, which is of type 3 and so not in
        // the list. This reaches the refusal in the window itself.
        picker.SetCallerFilter(std::string());
        picker.SetGLAccountID(2);
        picker.SetModalResult(mrOk);
    });
    try {
        totals->mnuFindClick();
        ADD_FAILURE() << "an account outside the list was found";
    } catch (const vovida::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "'Sales' not found in list");
    }
}

// Both windows, both filter dialogs, saved as images in OSTREL_SCREENSHOT_DIR
// when it is set (run under Xvfb with QT_QPA_PLATFORM=xcb to look at them).
TEST_F(BalancesWindowsTest, ScreenshotsOfTheWindows) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    PostedCompany();
    auto save = [&](QWidget* w, const char* name) {
        w->show();
        // Pending events are run so that the window is laid out and painted before it is grabbed.
        Application().ProcessMessages();
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    };
    auto* totals = new TfrmGLBalances();
    totals->Show();
    save(totals, "gl_totals");
    auto* history = new TfrmGLHistory();
    history->mnuFilter->setChecked(true);
    history->Show();
    save(history, "gl_history");
    TfrmGLBalancesFilter& totalsFilter = TfrmGLBalancesFilter::Instance();
    totalsFilter.CallFormShow();
    totalsFilter.SetAccount(1, "1000", "Cash");
    totalsFilter.SetSubAccountID(1, 7);
    totalsFilter.PresetYear(2024);
    save(&totalsFilter, "gl_totals_filter");
    totalsFilter.hide();
    TfrmGLHistoryFilter& historyFilter = TfrmGLHistoryFilter::Instance();
    historyFilter.CallFormShow();
    historyFilter.cboSource->setCurrentIndex(1);
    historyFilter.editDateFrom->setText("Apr 19, 2024");
    save(&historyFilter, "gl_history_filter");
    historyFilter.hide();
    // The preview is given the report's own QuickReport object, so the report is held until the
    // end of the test, after the preview has been closed and its events have been run.
    auto report = std::make_unique<TrptGLHistory>(*history);
    auto pages = report->Prepare();
    TfrmPreview* preview = ShowReportPreview(report->QuickReport(), pages, [] {});
    Application().ProcessMessages();
    save(preview, "gl_history_preview");
    preview->Close();
    Application().ProcessMessages();
}

}  // namespace
}  // namespace ostrel
