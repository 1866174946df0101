// The wizard's rules and the ledger reports' figures, without windows or bands.
#include <gtest/gtest.h>

#include "reports/gl_reports_checks.h"
#include "reports/ledger_report_figures.h"

namespace ostrel {
namespace {

using vovida::Currency;

// Expected figures go through the same Currency conversion as the inputs, so the tests compare
// Currency with Currency and a figure as small as 0.0001 still has to match exactly.
Currency C(double d) {
    Currency c;
    Currency::FromDouble(d, c);
    return c;
}

// Each period's amount is its period number times perPeriod. With perPeriod 1 the periods 1 to p
// add up to p * (p + 1) / 2, so 6 after period 3 and 78 after period 12; the expected balances
// below rest on this.
TLedgerKeyRow Row(const char* account, const char* actualBudget, double opening, double perPeriod, int type = 1) {
    TLedgerKeyRow row;
    row.GLAccountwSubs = account;
    row.AccountNamewSubs = std::string("Name ") + account;
    row.ActualBudget = actualBudget;
    row.AccountType = type;
    row.OpeningBal = C(opening);
    // Amount is zero-based: index k holds period k + 1.
    for (int k = 0; k < 12; ++k) row.Amount[k] = C(perPeriod * (k + 1));
    return row;
}

// The fiscal year carries the number of the calendar year it ends in. With year end 3, December
// 2025 is period 9 of fiscal 2026, so the default is period 8 of 2026. April 2025 is period 1 of
// fiscal 2026, so the step back lands on period 12 of 2025. Year ends 0 and -1 are no months, and
// their cases expect what a December year end gives.
TEST(GLReportsRules, DefaultPeriodIsTheFiscalPeriodBeforeToday) {
    struct Case {
        int year, month, yearEnd, period, fiscalYear;
    } cases[] = {
        {2025, 3, 12, 2, 2025},  {2025, 3, 6, 8, 2025},  {2025, 12, 3, 8, 2026}, {2025, 1, 12, 12, 2024},
        {2025, 1, 0, 12, 2024},  {2025, 7, -1, 6, 2025}, {2025, 4, 3, 12, 2025},  {2025, 3, 3, 11, 2025},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultReportPeriod(c.year, c.month, c.yearEnd), std::make_pair(c.period, c.fiscalYear))
            << c.year << "-" << c.month << " year end " << c.yearEnd;
    }
}

// The same input may pass for one report and fail for another, so each case names its report. The
// cases also fix which check wins: 3/2025 to 5/2024 runs backwards, yet the message expected is
// the one about fiscal years.
TEST(GLReportsRules, RangeChecksPerReport) {
    const std::string same = "Do not enter Period To unless selecting a range of periods";
    const std::string year =
        "Periods must be in the same fiscal year.\rFiscal Year To (if entered) must be same as Fiscal Year From.";
    const std::string after = "Period To (if entered) must be after Period From";
    struct Case {
        int report, p, y, pt, yt;
        std::string message;
        TPeriodEdit focus;
    } cases[] = {
        {rkGeneralLedger, 3, 2025, 0, 0, "", TPeriodEdit::Period},
        {rkTrialBalance, 3, 2025, 3, 2025, same, TPeriodEdit::PeriodTo},
        {rkGeneralLedger, 3, 2025, 5, 2024, year, TPeriodEdit::YearTo},
        {rkBalanceSheet, 3, 2025, 5, 2026, year, TPeriodEdit::YearTo},
        // Year To cleared after a Period To: the ledger reports compare whole periods.
        {rkGeneralLedger, 3, 2025, 5, 0, after, TPeriodEdit::PeriodTo},
        {rkGeneralLedgerSummary, 3, 2025, 5, 0, after, TPeriodEdit::PeriodTo},
        {rkTrialBalance, 3, 2025, 5, 0, "", TPeriodEdit::Period},
        {rkGeneralLedger, 5, 2025, 3, 2025, after, TPeriodEdit::PeriodTo},
        {rkIncomeStatement, 5, 2025, 3, 2025, after, TPeriodEdit::PeriodTo},
        {rkGeneralLedgerSummary, 3, 2025, 12, 2025, "", TPeriodEdit::Period},
    };
    for (const Case& c : cases) {
        const auto problem = CheckReportRange(c.report, c.p, c.y, c.pt, c.yt);
        EXPECT_EQ(problem ? problem->Message : "", c.message) << c.report << " " << c.p << "-" << c.pt << "/" << c.yt;
        // The focus is compared only when a problem came back; in the cases that expect none it is
        // filler.
        if (problem) {
            EXPECT_EQ(problem->Focus, c.focus);
        }
    }
}

// An ID of 0 adds no condition. Array index 1 is the second sub-account level, hence
// Subaccount2ID. Each condition brings its own leading AND, so the text can follow an existing
// WHERE clause directly.
TEST(GLReportsRules, FilterConditionsAndCaption) {
    TReportFilters filters;
    EXPECT_EQ(FilterConditions(filters, "a"), "");
    EXPECT_EQ(FilterCaption(filters), "");
    filters.SubAccountID[1] = 7;
    filters.SubAccountText[1] = "North";
    filters.GLAccountID = 12;
    filters.AccountText = "1000 - Cash";
    EXPECT_EQ(FilterConditions(filters, "a"), " AND (a.Subaccount2ID = 7) AND (a.GLAccountID = 12)");
    EXPECT_EQ(FilterConditions(filters, "b"), " AND (b.Subaccount2ID = 7) AND (b.GLAccountID = 12)");
    // With false as the last argument the GL account is left out although its ID is set; the
    // caption at the end of the test follows the same switch.
    EXPECT_EQ(FilterConditions(filters, "a", false), " AND (a.Subaccount2ID = 7)");
    EXPECT_EQ(FilterCaption(filters), "North - 1000 - Cash");
    filters.SubAccountID[0] = 1;
    filters.SubAccountText[0] = "East";
    EXPECT_EQ(FilterCaption(filters, false), "East - North");
}

// The change runs from p to t, or covers p alone when t is 0, while the balance runs from the
// opening balance to the end of the range. Periods 2 to 4 give 2 + 3 + 4 = 9 and 100 + 1 + 2 + 3 +
// 4 = 110. For 5 to 3 the balance still follows the end, period 3, and gives 106.
TEST(LedgerReportFigures, TrialBalanceChangeAndBalance) {
    const TLedgerKeyRow row = Row("1000", "A", 100, 1);  // amounts 1, 2, 3, ...
    struct Case {
        int p, t;
        double change, balance;
    } cases[] = {
        {3, 0, 3, 106},       // period 3 alone: Amount3; opening + 1 + 2 + 3
        {2, 4, 9, 110},       // periods 2 to 4
        {1, 0, 1, 101},
        {12, 0, 12, 178},
        {5, 3, 0, 106},       // an end before the start changes nothing
        {1, 12, 78, 178},
    };
    for (const Case& c : cases) {
        const TChangeAndBalance f = TrialBalanceFigures(row, c.p, c.t);
        EXPECT_EQ(f.Change, C(c.change)) << c.p << "-" << c.t;
        EXPECT_EQ(f.Balance, C(c.balance)) << c.p << "-" << c.t;
    }
    // The period asked for is itself left out: at period 4 the figure is 100 + 1 + 2 + 3 = 106, at
    // period 11 it is 100 + 55 = 155.
    EXPECT_EQ(OpeningBalanceAt(row, 1), C(100));
    EXPECT_EQ(OpeningBalanceAt(row, 4), C(106));
    EXPECT_EQ(OpeningBalanceAt(row, 11), C(155));
}

TEST(LedgerReportFigures, TrialBalanceGroupsActualAndBudgetPerKey) {
    std::vector<TLedgerKeyRow> rows = {Row("1000", "A", 10, 0.0001), Row("1000", "B", 20, 1),
                                       Row("2000", "B", -5, 0, 2), Row("3000", "A", -10, -0.0001, 9)};
    // Period 2 alone, so a change is twice perPeriod and a balance adds three times perPeriod to
    // the opening. Four rows make three lines because 1000 has both an actual and a budget row.
    const TTrialBalance tb = BuildTrialBalance(rows, 2, 0);
    ASSERT_EQ(tb.Lines.size(), 3u);
    EXPECT_EQ(tb.Lines[0].GLAccountwSubs, "1000");
    EXPECT_EQ(tb.Lines[0].AccountTypeName, "Asset");
    EXPECT_EQ(tb.Lines[0].ActualChange, C(0.0002));
    EXPECT_EQ(tb.Lines[0].ActualBalance, C(10.0003));
    EXPECT_EQ(tb.Lines[0].BudgetChange, C(2));
    EXPECT_EQ(tb.Lines[0].BudgetBalance, C(23));
    // A budget row without an actual row: zero actual columns.
    EXPECT_EQ(tb.Lines[1].ActualChange, C(0));
    EXPECT_EQ(tb.Lines[1].ActualBalance, C(0));
    EXPECT_EQ(tb.Lines[1].BudgetBalance, C(-5));
    EXPECT_EQ(tb.Lines[1].AccountTypeName, "Liability");
    // A type outside 1 to 5 has no name.
    EXPECT_EQ(tb.Lines[2].AccountTypeName, "");
    // Opening balances summing to zero and balanced changes: actual balances total zero.
    EXPECT_EQ(tb.Totals.ActualBalance, C(0));
    EXPECT_EQ(tb.Totals.ActualChange, C(0));
    // 23 from account 1000 and -5 from 2000; account 3000 has no budget row and adds nothing.
    EXPECT_EQ(tb.Totals.BudgetBalance, C(18));
}

// Closing is the opening at the period plus the third argument minus the fourth: 100 + 5 - 7.5 =
// 97.5.
TEST(LedgerReportFigures, SummaryLine) {
    const TLedgerKeyRow row = Row("1000", "A", 100, 1);
    const TSummaryLine first = SummaryLine(row, 1, C(5), C(7.5));
    EXPECT_EQ(first.Opening, C(100));
    EXPECT_EQ(first.Closing, C(97.5));
    const TSummaryLine late = SummaryLine(row, 11, C(0), C(0));
    EXPECT_EQ(late.Opening, C(155));
    EXPECT_EQ(late.Closing, late.Opening);
}

// Positive amounts become debits, the others credits with the sign dropped, and the side not used
// stays unset rather than zero. The balance runs -10, 15.5, 15.4999, 15.4999, 0, so entry order
// matters.
TEST(LedgerReportFigures, LedgerRunningBalanceAndTotals) {
    TLedgerAccount account;
    account.Opening = C(-10);
    for (double amount : {25.5, -0.0001, 0.0, -15.4999}) {
        TLedgerEntry e;
        e.Amount = C(amount);
        account.Entries.push_back(e);
    }
    RunLedgerAccount(account);
    const auto& e = account.Entries;
    EXPECT_EQ(e[0].Debit, C(25.5));
    EXPECT_FALSE(e[0].Credit);
    EXPECT_EQ(e[0].Balance, C(15.5));
    EXPECT_EQ(e[1].Credit, C(0.0001));
    // A zero line is a credit of 0.00.
    EXPECT_FALSE(e[2].Debit);
    EXPECT_EQ(e[2].Credit, C(0));
    EXPECT_EQ(e[3].Balance, C(0));
    EXPECT_EQ(account.TotalDebits, C(25.5));
    EXPECT_EQ(account.TotalCredits, C(15.5));
}

// Name and code are added for AP and AR only; a GL entry keeps its plain description even when a
// name is at hand.
TEST(LedgerReportFigures, DescriptionsAndCaptions) {
    const auto acme = std::make_optional(std::make_pair(std::string("Acme"), std::string("V01")));
    EXPECT_EQ(TransDescriptionPlus("Paper", "AP", acme), "Paper for Acme (V01)");
    EXPECT_EQ(TransDescriptionPlus("Paper", "AR", acme), "Paper for Acme (V01)");
    EXPECT_EQ(TransDescriptionPlus("Paper", "GL", acme), "Paper");
    EXPECT_EQ(TransDescriptionPlus("Paper", "AP", std::nullopt), "Paper");
    EXPECT_EQ(PeriodCaption(3, 2024, 0, 0), "Period: 3/2024");
    EXPECT_EQ(PeriodCaption(3, 2024, 5, 2024), "Period: 3/2024 - 5/2024");
}

}  // namespace
}  // namespace ostrel
