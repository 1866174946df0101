// The chart builds on a company database whose GLAccnt, GLActual and GLBudget
// rows the test writes (several years, a year without actual rows, one without
// budget rows, sub-accounts, a credit expense, rows of an account missing from
// GLAccnt): every point equals what the test computes itself from those rows;
// title and foot lines, series, axis range and opening view; the statements'
// filter texts; exact sums over many amounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "charts/chart_builds.h"
#include "charts/chart_statements.h"
#include "companydb/tests/company_test_support.h"
#include "storage/lib/database_error.h"

namespace {

using namespace ostrel;
using vovida::Currency;
using TPeriods = std::array<Currency, 12>;

// Fields stand in the order SetUp appends them to GLAccnt. The Type codes steer the expected
// values: types 1, 2 and 5 are drawn as running balances, 3 and 4 as the amount of the period
// alone, and 2, 3 and 5 with their sign turned.
struct TAccount {
    int ID;
    const char* Number;
    const char* Name;
    int Type;
};
// Account 9 has the same rows as account 6 (equal totals); account 7 is an
// expense account with a net credit; account 99 is missing from GLAccnt.
const std::vector<TAccount> kAccounts = {
    {1, "1000", "Bank", 1},         {2, "2000", "Loan", 2},      {3, "4000", "Sales", 3},
    {4, "4100", "Service Revenue", 3}, {5, "5000", "Rent", 4},   {6, "5100", "Wages", 4},
    {7, "5200", "Purchase Returns And Allowances Received", 4},  {8, "3000", "Capital", 5},
    {9, "5050", "Fuel", 4},
};

// One row of either ledger table, amounts signed as stored. Opening is what Sum calls period 0,
// and Amount[0] is period 1.
struct TLedgerRow {
    char Kind;  // 'A' actual, 'B' budget
    int Account;
    int Sub1;   // 0 for Null
    int Year;
    Currency Opening;
    TPeriods Amount;
};

// An account missing from kAccounts gives type 0, so IsIncome refuses account 99 and its rows stay
// out of every expected sum.
int TypeOf(int Account) {
    for (const TAccount& a : kAccounts)
        if (a.ID == Account) return a.Type;
    return 0;
}

// The vector rows is both what Flush writes to the database and what Sum adds up, so a chart is
// compared with figures that never passed through the engine.
class ChartBuildTest : public companytest::CreatedCompanyTest {
  protected:
    // Each test starts with the accounts in place but no ledger rows; it adds those itself,
    // through WriteLedger or by pushing onto rows and calling Flush.
    void SetUp() override {
        CreatedCompanyTest::SetUp();
        TVOVIDATable& accounts = Table("GLAccnt");
        accounts.Open();
        for (const TAccount& a : kAccounts)
            accounts.AppendRecord({a.ID, a.Number, a.Name, Variant::Null(), a.Type});
        accounts.Close();
    }

    // The standard ledger: actual rows in 2021, 2022 and 2024, budget rows in
    // 2022, 2023 and 2024, each on sub-account 1 Null, 1 and 2.
    void WriteLedger() {
        // Account 9 borrows the seed of account 6, so both get identical amounts in every row. The
        // expense ranking then has a real tie, which the account number must settle: 5050 before
        // 5100.
        for (const TAccount& a : kAccounts) WriteAccountRows(a.ID, a.ID == 9 ? 6 : a.ID);
        WriteAccountRows(99, 99);
        Flush();
    }
    // Appends 18 rows to the vector (two kinds, three years, three sub-accounts) and writes
    // nothing to the database; Flush must follow. The amounts are a fixed formula of the
    // arguments, so each run sees the same ledger.
    void WriteAccountRows(int Account, int Seed) {
        // The type comes from Seed, not Account, so that a borrowed seed brings the signs along
        // with the amounts.
        const int type = TypeOf(Seed);
        for (char kind : {'A', 'B'})
            for (int year : kind == 'A' ? std::vector{2021, 2022, 2024} : std::vector{2022, 2023, 2024})
                for (int sub : {0, 1, 2}) {
                    TLedgerRow row{kind, Account, sub, year, {}, {}};
                    // Raw values count ten-thousandths. Seed 1, year 2021, sub-account 0 gives
                    // 7331 + 26273 = 33604, times 3 is 100812, an opening balance of 10.0812.
                    row.Opening = Currency::FromRaw((Seed * 7331 + year * 13 + sub * 101) % 9000000 * 3);
                    for (int n = 0; n < 12; ++n) {
                        // The 64-bit Seed keeps the product from overflowing an int. For seed 1,
                        // 2021, period 1, no sub-account and kind 'A' (65) the bracket is 71612;
                        // times 104729 is 7499853148, and the remainder 11853148 stands for
                        // 1185.3148. Adding kind makes budget amounts differ from actual ones, so
                        // a chart that mixed up the two tables would not match.
                        std::int64_t raw = (std::int64_t{Seed} * 7919 + year * 31 + (n + 1) * 977 + sub * 131 + kind) * 104729 % 12000000;
                        // Types 2, 3 and 5 are stored as credits, that is negative. Seed 7 is an
                        // expense given the same sign, which yields the account with a net credit.
                        if (type == 3 || type == 2 || type == 5 || Seed == 7) raw = -raw;
                        // Hits n = 2 and 7, periods 3 and 8: the amount turns its sign and shrinks
                        // to a third, so no account moves in one direction all year.
                        if (n % 5 == 2) raw = -raw / 3;  // now and then the other way
                        row.Amount[static_cast<std::size_t>(n)] = Currency::FromRaw(raw);
                    }
                    rows.push_back(row);
                }
    }
    // Writes the rows kept in `rows` into GLActual and GLBudget.
    void Flush() {
        // Appends every kept row and does not clear the vector, so a second call in one test would
        // store the earlier rows twice while Sum still counted them once.
        for (char kind : {'A', 'B'}) {
            TVOVIDATable& t = Table(kind == 'A' ? "GLActual" : "GLBudget");
            t.Open();
            for (const TLedgerRow& r : rows) {
                if (r.Kind != kind) continue;
                // AppendRecord takes the values by position: account, three sub-accounts of which
                // the last two stay Null, year, kind letter, opening balance, then the twelve
                // amounts, 19 in all. A sub-account of 0 must become Null here, because 0 is just
                // the test's own mark for it.
                std::vector<Variant> values = {r.Account, r.Sub1 ? Variant(r.Sub1) : Variant::Null(), Variant::Null(),
                                               Variant::Null(), r.Year, std::string(1, kind), r.Opening};
                for (Currency c : r.Amount) values.push_back(c);
                t.AppendRecord(values);
            }
            t.Close();
        }
    }

    // Hands the build a query with no text of its own. An exception from the build passes through
    // to the test.
    TChartDescription Build(const TGLChartOptions& Options) {
        TVOVIDAQuery& q = Query("");
        return BuildGLChart(Options, q);
    }

    // The sum of period Period (1 to 12; 0 for the opening balance) of the rows
    // of Kind and Year that Take and the sub-account filter of Options keep.
    Currency Sum(char Kind, int Year, int Period, const TGLChartOptions& Options,
                 const std::function<bool(int)>& Take) const {
        // Returns the amounts signed as stored; callers negate where the chart does. A filter of 0
        // keeps every row, Null sub-accounts included, while a filter of 1 drops the Null ones.
        // The filter looks at the first sub-account alone, so options passed here must leave the
        // other two at 0.
        Currency sum;
        for (const TLedgerRow& r : rows) {
            if (r.Kind != Kind || r.Year != Year || !Take(r.Account)) continue;
            if (Options.SubAccountID[0] >= 1 && r.Sub1 != Options.SubAccountID[0]) continue;
            sum += Period == 0 ? r.Opening : r.Amount[static_cast<std::size_t>(Period - 1)];
        }
        return sum;
    }

    // The test's own copy of the ledger. GoogleTest builds a new fixture object for each test, so
    // it starts empty every time.
    std::vector<TLedgerRow> rows;
};

// The signed values of period Period of Year, one per series.
using TExpected = std::function<std::vector<Currency>(int Year, int Period)>;

// Checks every position of a by-period (ByYear false) or by-year chart: its
// label in order, each series' value against the expected values (a year sums
// its periods in the range before rounding), the bars equal to the lines, the
// pie (when attached) equal to the first line, and the axis range.
void CheckPoints(const TChartDescription& Chart, const TGLChartOptions& Options, bool ByYear,
                 const std::vector<std::string>& Labels, bool Filler, const TExpected& Expected) {
    // An ASSERT in this helper leaves the helper, not the calling test, which goes on with its
    // remaining checks.
    const TChartSeries* line0 = Chart.LineSeries(0);
    ASSERT_NE(line0, nullptr);
    std::vector<std::string> labels;
    for (const TChartPoint& p : line0->Points) labels.push_back(p.Label);
    // Fatal on purpose: the loop below indexes the points by label position, so a shorter series
    // must stop the check here.
    ASSERT_EQ(labels, Labels);
    // Both start at 0, so the expected axis range takes in zero even when all points lie on one
    // side of it.
    double lowest = 0, highest = 0;
    for (std::size_t i = 0; i < Labels.size(); ++i) {
        const std::string& label = Labels[i];
        std::vector<Currency> values;
        if (ByYear) {
            // The label itself is the year. With the range 4/2022 to 3/2024, the year 2022 adds
            // periods 4 to 12, 2023 all twelve and 2024 periods 1 to 3.
            const int year = std::stoi(label);
            for (int n = 1; n <= 12; ++n) {
                if (!Options.Range.Includes(year, n)) continue;
                const std::vector<Currency> period = Expected(year, n);
                // Makes zeroed slots, one per series, at the first period in range; later passes
                // find the size unchanged and keep the sums.
                values.resize(period.size());
                for (std::size_t k = 0; k < period.size(); ++k) values[k] += period[k];
            }
        } else {
            // A by-period label reads period, slash, year: "4/2022" asks for period 4 of 2022.
            const std::size_t slash = label.find('/');
            values = Expected(std::stoi(label.substr(slash + 1)), std::stoi(label.substr(0, slash)));
        }
        for (std::size_t k = 0; k < values.size(); ++k) {
            // Rounding comes once, after a year's periods are summed. Rounding each period first
            // would differ: 0.4 + 0.4 is 0.8 and gives 1, but two rounded 0.4 give 0.
            const double v = static_cast<double>(WholeUnits(values[k]));
            const TChartSeries* line = Chart.LineSeries(static_cast<int>(k));
            const TChartSeries* bar = Chart.BarSeries(static_cast<int>(k));
            ASSERT_TRUE(line && bar);
            EXPECT_EQ(line->Points[i].Value, v) << label << " series " << k;
            EXPECT_EQ(bar->Points[i], line->Points[i]) << label << " series " << k;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    // The pie series must exist in every chart, even where the pie cannot be used; one that is not
    // attached must hold no points.
    const TChartSeries* pie = Chart.PieSeries();
    ASSERT_NE(pie, nullptr);
    if (pie->Attached) {
        EXPECT_EQ(pie->Points, line0->Points);
    } else {
        EXPECT_TRUE(pie->Points.empty());
    }
    EXPECT_EQ(Chart.Filler, Filler);
    EXPECT_EQ(Chart.PointCount, static_cast<int>(Labels.size()));
    EXPECT_DOUBLE_EQ(Chart.Maximum, highest * 1.1);
    // With nothing below zero and a filler year, the axis drops a little under zero: a highest
    // point of 1000 gives a maximum of 1100 and a minimum of -5.5. In all other cases the minimum
    // is the lowest point, or 0.
    EXPECT_DOUBLE_EQ(Chart.Minimum, lowest == 0 && Filler ? -0.005 * highest * 1.1 : lowest);
    EXPECT_EQ(Chart.OpeningView, Labels.size() == 1 ? TChartView::Bar : TChartView::Line);
}

// Counts periods as one running number, both ends included. 4/2022 is 2022 * 12 + 3 = 24267 and
// 3/2024 is 24290, so 24 labels result. Taking 1 off the period keeps period 12 in its own year:
// the remainder 11 turns back into 12.
std::vector<std::string> PeriodLabels(int P1, int Y1, int P2, int Y2) {
    std::vector<std::string> labels;
    for (int n = Y1 * 12 + P1 - 1; n <= Y2 * 12 + P2 - 1; ++n)
        labels.push_back(std::to_string(n % 12 + 1) + "/" + std::to_string(n / 12));
    return labels;
}
// Both ends are included, and years without rows get a label too, as 2023 does in the charts that
// read no budget.
std::vector<std::string> YearLabels(int Y1, int Y2) {
    std::vector<std::string> labels;
    for (int y = Y1; y <= Y2; ++y) labels.push_back(std::to_string(y));
    return labels;
}

// Two option sets: no range and no filter; 4/2022 to 3/2024 on sub-account 1.
std::vector<TGLChartOptions> OptionSets() {
    // The set without a range keeps ReportYear at 0, which the tests read as the sign that nothing
    // is narrowed. The sub-account text "East" serves as the expected foot line.
    TGLChartOptions all;
    TGLChartOptions narrow;
    narrow.Range = TChartRange{4, 2022, 3, 2024};
    narrow.SubAccountID = {1, 0, 0};
    narrow.SubAccountText = {"East", "", ""};
    return {all, narrow};
}

// Takes revenue and expense accounts together. Revenue is stored negative and expenses positive,
// so the negated sum over both is revenue less expenses.
bool IsIncome(int Account) { return TypeOf(Account) == 3 || TypeOf(Account) == 4; }

// Runs list indexes 0 to 3: 0 and 1 are the income charts, 2 and 3 those with three series, and
// the odd ones go by year. The two option sets and the budget switch are crossed with them, the
// budget for the first two alone.
TEST_F(ChartBuildTest, IncomeAndRevenueExpensesCharts) {
    WriteLedger();
    for (const TGLChartOptions& base : OptionSets()) {
        const bool narrow = base.Range.ReportYear != 0;
        const std::vector<std::string> foot = narrow ? std::vector<std::string>{"East", "4/2022 - 3/2024"}
                                                     : std::vector<std::string>{};
        for (int index = 0; index < 4; ++index)
            for (bool budget : {false, true}) {
                if (budget && index >= 2) continue;
                SCOPED_TRACE("chart " + std::to_string(index) + (budget ? " with budget" : "") +
                             (narrow ? ", narrowed" : ""));
                TGLChartOptions options = base;
                options.ListIndex = index;
                options.Budget = budget;
                const TChartDescription chart = Build(options);
                const char* titles[] = {"Income by Period", "Income by Year", "Revenue, Expenses, Income by Period",
                                        "Revenue, Expenses, Income by Year"};
                EXPECT_EQ(chart.Caption, "GL Chart");
                EXPECT_EQ(chart.Title, (std::vector<std::string>{titles[index], ""}));
                EXPECT_EQ(chart.Foot, foot);
                const bool byYear = index % 2 == 1;
                // Without a range the axis runs over whole years, from the first year with rows to
                // the last, so 2021 to 2024 makes 48 periods. The budget rows start in 2022 and do
                // not change that.
                std::vector<std::string> labels = byYear ? (narrow ? YearLabels(2022, 2024) : YearLabels(2021, 2024))
                                                         : (narrow ? PeriodLabels(4, 2022, 3, 2024)
                                                                   : PeriodLabels(1, 2021, 12, 2024));
                // 2023 has budget rows only: a filler year unless the budget is read.
                const bool filler = !budget;
                TExpected expected;
                if (index >= 2) {
                    // Series order is revenue, expenses, income. Stored revenue of -500 and
                    // expenses of 300 give 500, 300 and 200.
                    expected = [&](int y, int n) {
                        return std::vector<Currency>{-Sum('A', y, n, options, [](int a) { return TypeOf(a) == 3; }),
                                                     Sum('A', y, n, options, [](int a) { return TypeOf(a) == 4; }),
                                                     -Sum('A', y, n, options, IsIncome)};
                    };
                } else if (budget) {
                    expected = [&](int y, int n) {
                        // With the budget on, series 0 is the budget and series 1 the actual
                        // figures, so the first colour checked below is the budget's.
                        return std::vector<Currency>{-Sum('B', y, n, options, IsIncome), -Sum('A', y, n, options, IsIncome)};
                    };
                } else {
                    expected = [&](int y, int n) { return std::vector<Currency>{-Sum('A', y, n, options, IsIncome)}; };
                }
                CheckPoints(chart, options, byYear, labels, filler, expected);
                if (index >= 2) {
                    EXPECT_EQ(chart.LineSeries(2)->Title, "Income");
                    EXPECT_EQ(chart.BarSeries(0)->ValueLabelFontSize, 7);
                    EXPECT_FALSE(chart.PieEnabled);
                } else {
                    // A pie shows the points of the first line alone, so it is offered when the
                    // chart has one series and refused once a budget adds a second.
                    EXPECT_EQ(chart.PieEnabled, !budget);
                    EXPECT_EQ(chart.LineSeries(0)->Colour, budget ? kChartAqua : kChartGreen);
                }
                EXPECT_TRUE(chart.LineChecked);
                EXPECT_FALSE(chart.LabelsEnabled);
            }
    }
}

// Draws each account by period (index 4) and by year (index 5), with and without the budget, so
// that every combination of running balance and turned sign is met.
TEST_F(ChartBuildTest, AccountCharts) {
    WriteLedger();
    for (const TGLChartOptions& base : OptionSets())
        for (const TAccount& account : kAccounts) {
            const bool narrow = base.Range.ReportYear != 0;
            // Every type without a filter; a liability and an expense narrowed.
            if (narrow && account.ID != 2 && account.ID != 7) continue;
            for (int index : {4, 5})
                for (bool budget : {false, true}) {
                    SCOPED_TRACE(std::string(account.Name) + ", chart " + std::to_string(index) +
                                 (budget ? " with budget" : "") + (narrow ? ", narrowed" : ""));
                    TGLChartOptions options = base;
                    options.ListIndex = index;
                    options.Budget = budget;
                    options.GLAccountID = account.ID;
                    options.AccountType = account.Type;
                    options.GLAccountText = account.Number;
                    options.AccountNameText = account.Name;
                    const TChartDescription chart = Build(options);
                    EXPECT_EQ(chart.Title, (std::vector<std::string>{index == 4 ? "Account by Period" : "Account by Year", ""}));
                    std::vector<std::string> foot = {std::string(account.Number) + "  " + account.Name};
                    // The order of the foot lines matters: account first, then sub-account, then
                    // range.
                    if (narrow) foot.insert(foot.end(), {"East", "4/2022 - 3/2024"});
                    EXPECT_EQ(chart.Foot, foot);
                    const int type = account.Type;
                    // Types 1, 2 and 5 carry a balance forward; the others show what was booked in
                    // the period.
                    const bool balance = type == 1 || type == 2 || type == 5;
                    const bool negate = type == 2 || type == 3 || type == 5;
                    auto value = [&, id = account.ID](char kind, int y, int n) {
                        const auto take = [id](int a) { return a == id; };
                        Currency v = balance ? Sum(kind, y, 0, options, take) : Currency{};
                        // A balance adds periods 1 to n to the opening balance, even when the
                        // range starts later: the point for 4/2022 still contains periods 1 to 3.
                        // For the other types the loop starts at n and runs once.
                        for (int k = balance ? 1 : n; k <= n; ++k) v += Sum(kind, y, k, options, take);
                        return negate ? -v : v;
                    };
                    TExpected expected = [&](int y, int n) {
                        return budget ? std::vector<Currency>{value('B', y, n), value('A', y, n)}
                                      : std::vector<Currency>{value('A', y, n)};
                    };
                    const std::vector<std::string> labels =
                        index == 5 ? (narrow ? YearLabels(2022, 2024) : YearLabels(2021, 2024))
                                   : (narrow ? PeriodLabels(4, 2022, 3, 2024) : PeriodLabels(1, 2021, 12, 2024));
                    CheckPoints(chart, options, index == 5, labels, !budget, expected);
                }
        }
}

// The examples of a steady balance: a year's point adds up its period-end
// balances, twelve times the balance for a whole year.
TEST_F(ChartBuildTest, AccountByYearSumsPeriodBalances) {
    // One amount in period 1 and nothing after it: the balance is 500 + 200 = 700 at the end of
    // each of the twelve periods.
    rows.push_back({'A', 1, 0, 2024, Currency::FromUnits(500), {Currency::FromUnits(200)}});
    TLedgerRow loan{'A', 2, 0, 2024, Currency::FromUnits(-1200), {}};
    rows.push_back(loan);
    Flush();
    struct Case {
        int Account, Type;
        TChartRange Range;
        double Point;
    };
    // The bank gives 12 * 700 = 8400 for the whole year and 2 * 700 = 1400 for periods 11 and 12.
    // The loan is stored as -1200, drawn as 1200, and gives 14400.
    const std::vector<Case> cases = {
        {1, 1, {}, 8400}, {1, 1, {11, 2024, 12, 2024}, 1400}, {2, 2, {}, 14400}};
    for (const Case& c : cases) {
        TGLChartOptions options;
        options.ListIndex = 5;
        options.GLAccountID = c.Account;
        options.AccountType = c.Type;
        options.Range = c.Range;
        const TChartDescription chart = Build(options);
        EXPECT_EQ(chart.LineSeries(0)->Points, (std::vector<TChartPoint>{{c.Point, "2024"}})) << c.Point;
        EXPECT_EQ(chart.OpeningView, TChartView::Bar);
    }
}

// Works out the ranking from the kept rows and compares bars, lines and pie with it. The ledger
// has four expense accounts, so a band of 1 to 10 holds them all and leaves nothing for "Other",
// while a narrower band does gather a remainder.
TEST_F(ChartBuildTest, TopExpensesRanksTheBandAndGathersOther) {
    WriteLedger();
    struct Case {
        std::string From, To;
        TChartRange Range;
        const char* Title;
    };
    // Covers a plain band, blank edits, a band that starts below the top, and a From of 0, which
    // is titled like a band starting at 1. A year of 0 leaves that end of the range open.
    const std::vector<Case> cases = {
        {"1", "10", {}, "Top 10 Expenses"},
        {"", "", {7, 2021, 6, 2024}, "Top 10 Expenses"},
        {"2", "3", {0, 2022, 0, 0}, "Top Expenses 2 to 3"},
        {"0", "2", {0, 0, 0, 2022}, "Top 2 Expenses"},
    };
    for (const Case& c : cases) {
        // The inner brackets are needed: without them two character pointers would be added, which
        // does not compile.
        SCOPED_TRACE(c.Title + (" " + RangeFootLine(c.Range)));
        TGLChartOptions options;
        options.ListIndex = 6;
        options.ShowFromText = c.From;
        options.ShowToText = c.To;
        options.Range = c.Range;
        options.SubAccountID = {2, 0, 0};
        options.SubAccountText = {"West", "", ""};
        const TChartDescription chart = Build(options);
        EXPECT_EQ(chart.Title, (std::vector<std::string>{c.Title, ""}));
        std::vector<std::string> foot = {"West"};
        if (c.Range.ReportYear || c.Range.ReportYearTo) foot.push_back(RangeFootLine(c.Range));
        EXPECT_EQ(chart.Foot, foot);

        // The ranking the test works out itself: expense accounts by total, largest
        // first, equal totals by account number.
        struct TTotal {
            Currency Total;
            std::string Number, Name;
        };
        std::vector<TTotal> totals;
        for (const TAccount& a : kAccounts) {
            if (a.Type != 4) continue;
            Currency total;
            // 2023 can be left out because the ledger has no actual rows for it, and this chart is
            // checked against actual rows alone.
            for (int y : {2021, 2022, 2024})
                for (int n = 1; n <= 12; ++n)
                    if (c.Range.Includes(y, n))
                        total += Sum('A', y, n, options, [&](int id) { return id == a.ID; });
            totals.push_back({total, a.Number, a.Name});
        }
        std::sort(totals.begin(), totals.end(), [](const TTotal& x, const TTotal& y) {
            return x.Total != y.Total ? x.Total > y.Total : x.Number < y.Number;
        });
        // Blank edits stand for 1 and 10. A From of 0 changes nothing below, since ranks begin at
        // 1.
        const int from = c.From.empty() ? 1 : std::stoi(c.From), to = c.To.empty() ? 10 : std::stoi(c.To);
        std::vector<TChartPoint> bars, lines;
        Currency other;
        double highest = 0, lowest = 0;
        for (std::size_t i = 0; i < totals.size(); ++i) {
            const int rank = static_cast<int>(i) + 1;
            // Accounts on either side of the band go into the remainder: a band of 2 to 3 gathers
            // rank 1 as well as rank 4.
            if (rank < from || rank > to) {
                other += totals[i].Total;
                continue;
            }
            const double v = static_cast<double>(WholeUnits(totals[i].Total));
            lines.push_back({v, totals[i].Name});
            // Bars carry the shortened name while lines and pie keep the full one. In this ledger
            // no two long names begin alike, so cutting at 25 characters is the whole rule here.
            bars.push_back({v, totals[i].Name.size() > 25 ? totals[i].Name.substr(0, 25) + "\u2026" : totals[i].Name});
            highest = std::max(highest, v);
            lowest = std::min(lowest, v);
        }
        // The remainder is judged after rounding, so one of 0.30 adds no point. It goes to the
        // lines and the pie but not to the bars, and the axis range ignores it.
        if (WholeUnits(other) != 0) lines.push_back({static_cast<double>(WholeUnits(other)), "Other"});
        EXPECT_EQ(chart.BarSeries(0)->Points, bars);
        EXPECT_EQ(chart.LineSeries(0)->Points, lines);
        EXPECT_EQ(chart.PieSeries()->Points, lines);
        EXPECT_DOUBLE_EQ(chart.Maximum, highest * 1.1);
        EXPECT_EQ(chart.Minimum, lowest);
        EXPECT_EQ(chart.OpeningView, TChartView::Bar);
        EXPECT_TRUE(chart.BarChecked);
        EXPECT_FALSE(chart.LineEnabled);
        EXPECT_TRUE(chart.LabelsEnabled);
        EXPECT_FALSE(chart.BottomAxisLabels);
        EXPECT_TRUE(chart.BarSeries(0)->Active);
        EXPECT_FALSE(chart.LineSeries(0)->Active);
    }
}

// Pins a fault: the axis minimum fixed at 0 hid the bar of an expense account
// with a net credit; it now reaches down to the lowest bar. And pins the fault
// where two accounts whose names begin with the same 25 characters ("Gain/Loss
// Foreign Exchang") printed under one name in the bar view: a bar names its
// account by its first 25 characters unless another bar's name begins alike,
// and a name cut so shows an ellipsis ("Telephone Long Distance C" read whole).
TEST_F(ChartBuildTest, TopExpensesShowsACreditExpenseAndOrdersTiesByNumber) {
    const std::string realised = "Gain/Loss Foreign Exchange Realised", unrealised = "Gain/Loss Foreign Exchange Unrealised";
    TVOVIDATable& accounts = Table("GLAccnt");
    accounts.Open();
    accounts.AppendRecord({20, "9020", realised, Variant::Null(), 4});
    accounts.AppendRecord({21, "9021", unrealised, Variant::Null(), 4});
    accounts.Close();
    rows.push_back({'A', 6, 0, 2024, {}, {Currency::FromUnits(300)}});
    rows.push_back({'A', 9, 0, 2024, {}, {Currency::FromUnits(300)}});
    // The raw value is 400.50, an exact half, which rounds to the even 400. The maximum of 440
    // below therefore comes from the rounded bar, not from 400.50.
    rows.push_back({'A', 5, 0, 2024, {}, {Currency::FromRaw(4005000)}});
    rows.push_back({'A', 7, 0, 2024, {}, {Currency::FromUnits(-80)}});
    // A revenue account with the largest amount of all; it must not show up among the expenses.
    rows.push_back({'A', 3, 0, 2024, {}, {Currency::FromUnits(-9000)}});
    rows.push_back({'A', 20, 0, 2024, {}, {Currency::FromUnits(20)}});
    rows.push_back({'A', 21, 0, 2024, {}, {Currency::FromUnits(10)}});
    Flush();
    TGLChartOptions options;
    options.ListIndex = 6;
    const TChartDescription chart = Build(options);
    const std::string returns = "Purchase Returns And Allowances Received";
    // Fuel precedes Wages although its row was written later, because equal totals go by account
    // number. The two exchange accounts share their first 25 characters and so keep their full
    // names, while the last name is cut.
    EXPECT_EQ(chart.BarSeries(0)->Points,
              (std::vector<TChartPoint>{{400, "Rent"}, {300, "Fuel"}, {300, "Wages"}, {20, realised}, {10, unrealised},
                                        {-80, returns.substr(0, 25) + "\u2026"}}));
    EXPECT_EQ(chart.LineSeries(0)->Points.back(), (TChartPoint{-80, returns}));
    EXPECT_EQ(chart.Minimum, -80);
    EXPECT_DOUBLE_EQ(chart.Maximum, 440);
    // Alone in the band, each is cut again.
    options.ShowFromText = options.ShowToText = "4";
    // Rank 4 is the account with 20. Its near namesake now falls outside the band and has no bar,
    // so nothing forces the full name.
    EXPECT_EQ(Build(options).BarSeries(0)->Points, (std::vector<TChartPoint>{{20, realised.substr(0, 25) + "\u2026"}}));
}

// The edits must be converted before the query is touched, so a wrong entry leaves the caller's
// statement as it was. The message names the offending edit; in the last case the blank From
// passes and To is blamed.
TEST_F(ChartBuildTest, TopExpensesBandEditMustBeAWholeNumber) {
    for (const auto& [from, to, bad] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"x1", "10", "x1"}, {"1", "2.5", "2.5"}, {"", "ten", "ten"}}) {
        TGLChartOptions options;
        options.ListIndex = 6;
        options.ShowFromText = from;
        options.ShowToText = to;
        // Given a text beforehand so that any change by the build would show. The build is called
        // directly, since Build would make a query of its own.
        TVOVIDAQuery& q = Query("SELECT 1 FROM GLAccnt");
        try {
            BuildGLChart(options, q);
            ADD_FAILURE() << bad;
        } catch (const vovida::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + bad + "' is not a valid integer value for '" + (bad == from ? "From" : "To") + "'");
        }
        EXPECT_EQ(q.SQL().Text(), "SELECT 1 FROM GLAccnt\n") << "nothing else was done";
    }
    // ReadBandEdit writes the default back into the text it is given, so it needs a variable here,
    // not a literal.
    std::string empty;
    EXPECT_EQ(ReadBandEdit(empty, "10", "To"), 10);
    EXPECT_EQ(empty, "10");
}

// Many four-decimal amounts, and seven of thirteen figures, whose exact sum
// ends in a half: the point is the exact sum rounded half to even, for actual
// and budget sums (the engine's SUM, adding through doubles, made 7 x
// -999,999,999,999.99 and -0.57 a sum of -7,000,000,000,000.502, drawn one
// unit off).
TEST_F(ChartBuildTest, ManyAmountsSumExactly) {
    std::vector<Currency> many;
    for (int sub = 1; sub <= 500; ++sub) many.push_back(Currency::FromRaw(-(12345678901LL + (sub % 7) * 3333)));
    const std::pair<int, std::vector<Currency>> cases[] = {
        {2024, many}, {2025, std::vector<Currency>(7, Currency::FromRaw(-9999999999999900))}};
    std::map<int, Currency> sums;
    for (const auto& [year, amounts] : cases) {
        Currency exact;
        for (std::size_t i = 0; i < amounts.size(); ++i) {
            exact += amounts[i];
            // Every amount gets its own sub-account and sits in period 1 of account 3, in both
            // tables, so the actual and the budget sum must come out alike.
            for (char kind : {'A', 'B'}) rows.push_back({kind, 3, static_cast<int>(i) + 1, year, {}, {amounts[i]}});
        }
        // Bring the total to an exact half: -x.5000 with an even whole part.
        const Currency half = Currency::FromRaw(-(((exact.Value - 15000) % 20000 + 20000) % 20000));
        for (char kind : {'A', 'B'}) rows.push_back({kind, 3, 0, year, {}, {half}});
        exact += half;
        ASSERT_EQ(exact.Value % 10000, -5000);
        sums[year] = exact;
    }
    Flush();
    for (const auto& [year, exact] : sums) {
        const std::int64_t expected = -WholeUnits(exact);
        // Guards the test data: an odd value would mean that the half had not been rounded to the
        // even neighbour.
        EXPECT_EQ(expected % 2, 0);
        // Series 0 is the actual sum in the first pass and the budget sum in the second, so both
        // ways of adding are covered. The range of one period leaves a single point to compare.
        for (bool budget : {false, true}) {
            TGLChartOptions options;
            options.ListIndex = 0;
            options.Budget = budget;
            options.Range = TChartRange{1, year, 1, year};
            const TChartDescription chart = Build(options);
            ASSERT_EQ(chart.LineSeries(0)->Points.size(), 1u);
            EXPECT_EQ(static_cast<std::int64_t>(chart.LineSeries(0)->Points[0].Value), expected) << year << " " << budget;
        }
    }
}

// The in-memory table of the budget charts: a table of that name left behind is
// replaced, and the build drops its own once read.
TEST_F(ChartBuildTest, BudgetChartsReplaceAndDropTheMemoryTable) {
    WriteLedger();
    // The leftover has an unrelated column, so a build that read it instead of replacing it could
    // not produce the chart.
    Query(std::string("CREATE TABLE ") + kActualBudgetTable + " (X INTEGER)").ExecSQL();
    TGLChartOptions options;
    options.ListIndex = 1;
    options.Budget = true;
    // The first run meets the leftover table, the second whatever the first left behind. Four
    // points are the years 2021 to 2024.
    for (int run = 0; run < 2; ++run) EXPECT_EQ(Build(options).PointCount, 4);
    // Opening the table must now fail with an engine error, which shows that it was dropped.
    EXPECT_NE(componenttest::EngineCodeOf([&] { Query(std::string("SELECT * FROM ") + kActualBudgetTable).Open(); }), 0);
}

// Checks the statement texts without a database. The range cuts the statements by whole years, so
// its periods 7 and 6 appear in none of the texts compared here.
TEST(ChartStatements, FilterTextsStandWhereEachChartWantsThem) {
    TGLChartOptions options;
    options.Range = TChartRange{7, 2023, 6, 2024};
    options.SubAccountID = {3, 0, 5};
    options.GLAccountID = 12;
    // The second sub-account is 0 and yields no clause, so the first and third follow each other
    // directly.
    const std::string filters = " AND (SubAccount1ID = 3) AND (SubAccount3ID = 5)";

    const std::vector<std::string> income = IncomeStatement(options);
    ASSERT_EQ(income.size(), 7u);
    EXPECT_EQ(income[4], "WHERE (AccountType = 3 OR AccountType = 4)" + filters + " AND (A.GLYear BETWEEN 2023 AND 2024)");
    EXPECT_EQ(std::vector<std::string>(income.begin() + 5, income.end()),
              (std::vector<std::string>{"AND GLYear >= 2023", "AND GLYear <= 2024"}));

    const std::vector<std::string> byPeriod = RevenueExpensesStatement(options, false);
    ASSERT_EQ(byPeriod.size(), 5u);
    EXPECT_EQ(byPeriod[0], "SELECT GLYear, AccountType,");
    EXPECT_EQ(byPeriod[4], "WHERE (AccountType = 3 OR AccountType = 4)" + filters + " AND (A.GLYear BETWEEN 2023 AND 2024)");
    EXPECT_EQ(RevenueExpensesStatement(options, true).size(), 7u);

    options.SubAccountID = {3, 0, 0};
    EXPECT_EQ(AccountStatement(options)[4],
              "WHERE (GLAccountID = 12) AND (SubAccount1ID = 3) AND (A.GLYear BETWEEN 2023 AND 2024)");

    // Two selections of six and five lines joined by UNION ALL, with the same WHERE line closing
    // each. A plain UNION would merge equal rows and lose their amounts. The flag chooses the
    // filter: one account when true, account types 3 and 4 when false.
    const std::vector<std::string> first = ActualBudgetStatement(options, true);
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first[3], "INTO \"\\Memory\\GLActBud\"");
    EXPECT_EQ(first[5], "WHERE (GLAccountID = 12) AND (SubAccount1ID = 3) AND (GLYear BETWEEN 2023 AND 2024)");
    EXPECT_EQ(first[6], "UNION ALL");
    EXPECT_EQ(first[11], first[5]);
    EXPECT_EQ(ActualBudgetStatement(options, false)[11],
              "WHERE (AccountType = 3 OR AccountType = 4) AND (SubAccount1ID = 3) AND (GLYear BETWEEN 2023 AND 2024)");

    options.SubAccountID = {3, 4, 0};
    // Here each filter stands on a line of its own, and no year clause follows although the range
    // is still set.
    const std::vector<std::string> top = TopExpensesStatement(options);
    EXPECT_EQ(std::vector<std::string>(top.begin() + 4, top.end()),
              (std::vector<std::string>{"WHERE AccountType = 4", "AND (SubAccount1ID = 3)", "AND (SubAccount2ID = 4)"}));
}

}  // namespace
