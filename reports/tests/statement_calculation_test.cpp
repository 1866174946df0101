// The statement calculation over a company whose GLActual and GLBudget rows the
// tests write for two years: every line's figures against sums the tests make
// themselves from those rows, for every format and period shape.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "reports/statement_calculation.h"
#include "storage/components/table_component.h"
#include "storage/engine/data_cursor.h"
#include "storage/engine/data_table.h"
#include "storage/engine/directory_locks.h"
#include "reports/tests/statement_test_fixture.h"

namespace ostrel {
namespace {

using vovida::Currency;

// One amount row as written to GLActual or GLBudget, kept in memory so that expected sums need no
// table. Amounts[0] is the opening balance and 1 to 12 are the periods, so changes sum from index
// 1 and balances from index 0.
struct TRow {
    bool Budget;
    int Account, Sub1, Sub2, Sub3, Year;
    std::array<double, 13> Amounts;
};

// What one range of the test statement takes: accounts, and the sub-account
// each level must have (0 any).
struct TTake {
    std::set<int> Accounts;
    int Sub1 = 0, Sub2 = 0, Sub3 = 0;
};

// A line takes rows either directly through Takes or through the lines named in Details. A heading
// has neither and must come out as zeros.
struct TTestLine {
    int Seq;
    const char* Type;
    std::vector<TTake> Takes;   // detail lines
    std::vector<int> Details;   // total lines: the linked detail lines
};

constexpr int kYear = 2024;
constexpr int kStmt = 0;  // statement 0 is a statement like any other

// The sign rule as a table: the line types negated, under which family, and
// the format whose budgets are negated too.
struct TSignRule {
    // Family is matched as the beginning of the format's name, BudgetFormat as the whole name.
    // Detail Revenue under "Net Change: Compare year" therefore negates the actual sets only,
    // under "Net Change: Compare budget" the budget sets as well, and under a Balance format
    // nothing.
    const char* LineType;
    const char* Family;
    const char* BudgetFormat;
};
constexpr TSignRule kSignRules[] = {
    {"Detail Revenue", "Net Change", "Net Change: Compare budget"},
    {"Total Revenue", "Net Change", "Net Change: Compare budget"},
    {"Detail Li Eq", "Balance", "Balance: Compare budget"},
    {"Total Li Eq", "Balance", "Balance: Compare budget"},
};

// The variances of each format: Variance1 = a - b, Variance2 = c - d.
struct TVarianceRule {
    // None marks a variance the format doesn't have. The table is also the list of formats the
    // tests loop over, so a format added here is run through every one of those loops.
    const char* Format;
    TStmtField A, B, C, D;
};
using F = TStmtField;
constexpr TVarianceRule kVarianceRules[] = {
    {"Net Change: Simple", F::None, F::None, F::None, F::None},
    {"Net Change: Compare period", F::ActChgThisMon, F::ActChgLastMon, F::None, F::None},
    {"Net Change: Compare month", F::ActChgThisMon, F::ActChgLastMon, F::None, F::None},
    {"Net Change: Compare year", F::ActChgThisMon, F::ActChgThisMonLastYr, F::ActChgYTD, F::ActChgYTDLastYr},
    {"Net Change: Compare budget", F::ActChgThisMon, F::BudChgThisMon, F::ActChgYTD, F::BudChgYTD},
    {"Balance: Simple", F::None, F::None, F::None, F::None},
    {"Balance: Compare period", F::ActBalThisMon, F::ActBalLastMon, F::None, F::None},
    {"Balance: Compare year", F::ActBalThisMon, F::ActBalThisMonLastYr, F::None, F::None},
    {"Balance: Compare budget", F::ActBalThisMon, F::BudBalThisMon, F::None, F::None},
};

// The same facts are held twice: as table records for the calculator and as rows_ and lines_ for
// the expected sums. A change to one side needs the same change on the other, or the tests compare
// different companies.
class StatementCalculationTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        // IDs and codes are deliberately out of step: account 12 has code 4050 and falls between
        // accounts 4 and 5 in code order. Upper case, lower case and a character above ASCII make
        // the sort order of codes visible in the ranges below.
        const struct {
            int Id;
            const char* Code;
            const char* Name;
            int Type;
        } chart[] = {{1, "1000", "Cash", 1},   {2, "2000", "Payables", 2}, {3, "3000", "Capital", 5},
                     {4, "4000", "Sales", 3},  {5, "4100", "Services", 3}, {6, "5000", "Rent", 4},
                     {7, "A100", "Alpha", 4},  {8, "B100", "Beta", 4},     {9, "a100", "Gamma", 4},
                     {10, "b100", "Delta", 4},  {11, "\xe9" "100", "eacute", 4}, {12, "4050", "Other", 3}};
        for (const auto& a : chart) AddAccount(a.Id, a.Code, a.Name, a.Type);
        AddSubAccount(1, 1, "S1", "Branch one");
        AddSubAccount(1, 2, "S2", "Branch two");
        AddSubAccount(2, 3, "T3", "Team three");
        // Sub-account combinations per account.
        const std::vector<std::tuple<int, int, int>> keys[] = {
            {}, {{0, 0, 0}}, {{0, 0, 0}, {2, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}, {0, 3, 0}, {2, 3, 0}},
            {{1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}, {{2, 0, 0}}, {{0, 0, 0}},
            {{0, 0, 0}}, {{0, 0, 0}}};
        // The list is indexed by account ID, and its entry 0 is an empty placeholder because IDs
        // start at 1.
        for (int account = 1; account <= 12; ++account) {
            for (const auto& [s1, s2, s3] : keys[account]) {
                // A statement for kYear needs that year and the one before. The third year serves
                // as last year when a test reports on kYear - 1, and otherwise must stay out of
                // the sums.
                for (int year : {kYear - 2, kYear - 1, kYear}) {
                    for (bool budget : {false, true}) {
                        // Account 8 has only last year's actuals; account 10 only budgets.
                        if (account == 8 && (budget || year != kYear - 1)) continue;
                        if (account == 10 && !budget) continue;
                        TRow row{budget, account, s1, s2, s3, year, {}};
                        for (int i = 0; i < 13; ++i) {
                            // Spreads the values so that account, sub-account, year, period and
                            // budget each shift the amount and a wrongly chosen row changes a sum.
                            // Account 1 without sub-accounts, actual 2024, has 37 + 52 = 89 at
                            // index 0, which gives (89 - 45) * 10 = 440. At index 2 it has 103 %
                            // 97 = 6, which gives -390 + 0.505 = -389.495, so both signs occur.
                            const int v = (account * 37 + s1 * 11 + s2 * 5 + (year - 2020) * 13 + i * 7 + budget * 17) % 97;
                            // The fractions go to four decimals, so a figure rounded to cents on
                            // the way would not match.
                            row.Amounts[i] = (v - 45) * 10.0 + (i % 4) * 0.2525 + (budget ? 0.5 : 0);
                        }
                        rows_.push_back(row);
                        AddAmounts(budget ? "GLBudget.DAT" : "GLActual.DAT", account, s1, s2, s3, year, row.Amounts);
                    }
                }
            }
        }
        // The format stored with the statement is not the one under test; each test sets
        // ColumnFormat on its calculator.
        AddStatement(kStmt, "Test", "Net Change: Simple");
        for (const TTestLine& l : lines_) AddLine(kStmt, l.Seq, l.Seq, ("Line " + std::to_string(l.Seq)).c_str(), l.Type);
        // These ranges restate the Takes in lines_ as account codes and must be changed together
        // with them.
        AddRange(kStmt, 2, "1000");
        // Also takes account 12, whose code 4050 lies between the two ends.
        AddRange(kStmt, 3, "4000", "4100");
        // The 1 asks for first-level sub-account 1, so of the three combinations of account 6 only
        // one counts.
        AddRange(kStmt, 4, "5000", "", 1);
        AddRange(kStmt, 5, "2000", "3000");
        // By character codes the order is A100, B100, a100, b100, so this range takes accounts 7,
        // 8 and 9 and leaves 10 out.
        AddRange(kStmt, 6, "A100", "a100");
        // A second range on the same line, added to the first. The literal is split because a hex
        // escape would otherwise swallow the digits that follow it.
        AddRange(kStmt, 6, "\xe9" "100");
        AddRange(kStmt, 7, "5000", "4000");
        AddRange(kStmt, 8, "4000", "", 0, 3);
        // Both levels must match at once: of accounts 4, 5 and 12 only the row set of account 4
        // with sub-accounts 2 and 3 qualifies.
        AddRange(kStmt, 9, "4000", "4100", 2, 3);
        for (const TTestLine& l : lines_) {
            for (int d : l.Details) AddLink(kStmt, d, l.Seq);
        }
    }

    const TTestLine& Line(int seq) const {
        for (const TTestLine& l : lines_) if (l.Seq == seq) return l;
        // A reference can't stand for "not found", so a wrong number in a test stops here instead
        // of yielding zeros that might match.
        throw std::logic_error("no line");
    }

    // The line's four sets summed from the rows, before any sign.
    TStatementAmounts Expected(const TTestLine& line, int filter1, int year = kYear) const {
        TStatementAmounts sums;
        std::vector<TTake> takes = line.Takes;
        for (int d : line.Details) for (const TTake& t : Line(d).Takes) takes.push_back(t);
        for (const TTake& take : takes) {
            for (const TRow& row : rows_) {
                if (!take.Accounts.count(row.Account)) continue;
                // 0 in a take or in the filter accepts any sub-account, but a row whose
                // sub-account is 0 fails a take that asks for a particular one. The filter applies
                // on top of the take.
                if ((take.Sub1 && take.Sub1 != row.Sub1) || (take.Sub2 && take.Sub2 != row.Sub2) ||
                    (take.Sub3 && take.Sub3 != row.Sub3) || (filter1 && row.Sub1 != filter1)) {
                    continue;
                }
                if (row.Year != year && row.Year != year - 1) continue;
                // Gives 0 and 1 for actuals of this and last year, 2 and 3 for budgets. This has
                // to agree with the as... constants that index the same sets elsewhere.
                const int set = (row.Budget ? 2 : 0) + (row.Year == year ? 0 : 1);
                for (int i = 0; i < 13; ++i) {
                    Currency c;
                    // Converted one by one and added as Currency, so no floating-point error
                    // builds up over the rows.
                    EXPECT_TRUE(Currency::FromDouble(row.Amounts[i], c));
                    sums.Sets[set][i] += c;
                }
            }
        }
        return sums;
    }

    // Expected reads this at the time of the call, so a test that writes another row to a table
    // must append it here first.
    std::vector<TRow> rows_;
    const std::vector<TTestLine> lines_ = {
        {1, "Heading", {}, {}},
        {2, "Detail", {{{1}}}, {}},
        {3, "Detail Revenue", {{{4, 5, 12}}}, {}},
        {4, "Detail", {{{6}, 1}}, {}},
        {5, "Detail Li Eq", {{{2, 3}}}, {}},
        {6, "Detail", {{{7, 8, 9}}, {{11}}}, {}},  // letters sort by character codes
        {7, "Detail", {}, {}},                      // "To" before "From": nothing
        {8, "Detail Revenue", {{{4}, 0, 3}}, {}},
        {9, "Detail Li Eq", {{{4, 5, 12}, 2, 3}}, {}},
        {20, "Total Revenue", {}, {3, 4, 6}},       // line 4 in two totals
        {21, "Total Revenue", {}, {3}},
        {22, "Total Li Eq", {}, {5, 9}},
        {23, "Total", {}, {}},
        {24, "Total", {}, {2, 4}},
    };
};

// The period shapes: one period, a range from period 1, a later range, period 1.
constexpr std::pair<int, int> kShapes[] = {{5, 0}, {1, 4}, {3, 5}, {1, 0}, {12, 0}};

// Both ends count, and a start after the end gives zero.
Currency SumSet(const TYearAmounts& set, int from, int to) {
    Currency c;
    for (int i = from; i <= to; ++i) c += set[i];
    return c;
}

// The figures the test expects from signed sums, written from the field table.
TStatementFigures ExpectedFigures(const TStatementAmounts& s, const char* format, int pf, int pt) {
    const std::string f = format;
    // These formats compare single points in time, so a range shrinks to its last period: 3 to 5
    // becomes period 5 alone. The other Net Change formats keep the range. The caller passes the
    // raw periods here because this step is the test's own counterpart to PrepareStatementLayout.
    if (pt > 0 && (f == "Net Change: Compare period" || f == "Net Change: Compare month" || f.starts_with("Balance"))) {
        pf = pt;
        pt = 0;
    }
    const TYearAmounts& act = s.Sets[asActualThisYear];
    const TYearAmounts& last = s.Sets[asActualLastYear];
    const TYearAmounts& bud = s.Sets[asBudgetThisYear];
    const int end = pt ? pt : pf;
    TStatementFigures e;
    auto put = [&e](F field, Currency c) { e.Values[static_cast<int>(field)] = c; };
    put(F::ActChgThisMon, SumSet(act, pf, end));
    // The month before period 1 is period 12 of last year. For a range it is the month before the
    // start, not a range of equal length.
    put(F::ActChgLastMon, pf > 1 ? act[pf - 1] : last[12]);
    put(F::ActChgThisMonLastYr, SumSet(last, pf, end));
    put(F::ActChgYTD, SumSet(act, 1, end));
    put(F::ActChgYTDLastYr, SumSet(last, 1, end));
    // Balances stop at pf even when a range is kept: for 3 to 5 under "Net Change: Simple" this is
    // the balance at period 3, although the changes run to period 5.
    put(F::ActBalThisMon, SumSet(act, 0, pf));
    // Before period 1 the balance is last year's opening plus all its twelve periods, not this
    // year's opening amount.
    put(F::ActBalLastMon, pf > 1 ? SumSet(act, 0, pf - 1) : SumSet(last, 0, 12));
    put(F::ActBalThisMonLastYr, SumSet(last, 0, pf));
    put(F::BudChgThisMon, SumSet(bud, pf, end));
    put(F::BudChgYTD, SumSet(bud, 1, end));
    put(F::BudBalThisMon, SumSet(bud, 0, pf));
    // Has to come after the fields above, since the variances are read back from e.
    for (const TVarianceRule& v : kVarianceRules) {
        if (f != v.Format) continue;
        if (v.A != F::None) put(F::Variance1, e[v.A] - e[v.B]);
        if (v.C != F::None) put(F::Variance2, e[v.C] - e[v.D]);
    }
    return e;
}

// Changes the sums in place, so it must be applied once per set of sums and before the figures are
// derived; variances then follow the sign by themselves.
void ExpectSigned(const char* lineType, const char* format, TStatementAmounts& s) {
    for (const TSignRule& r : kSignRules) {
        if (std::string(lineType) != r.LineType || !std::string(format).starts_with(r.Family)) continue;
        for (int set = 0; set < 4; ++set) {
            // Budget sets turn only under the one format named in the rule; actual sets turn under
            // the whole family.
            if (set >= asBudgetThisYear && std::string(format) != r.BudgetFormat) continue;
            for (Currency& c : s.Sets[set]) c = -c;
        }
    }
}

// Puts all figures into one string with field names, so a failed comparison shows which field
// differs. It prints the stored number, which keeps the comparison exact.
std::string Describe(const TStatementFigures& f) {
    std::string text;
    for (int i = 0; i < kStmtFieldCount; ++i) {
        text += std::string(StmtFieldName(static_cast<F>(i))) + "=" + std::to_string(f.Values[i].Value) + " ";
    }
    return text;
}

// Each line is calculated once and its totals then serve all period shapes, because the periods
// only enter in ComputeFigures. Filter 2 is run as well to check that it combines with the
// sub-accounts the ranges ask for.
TEST_F(StatementCalculationTest, EveryLineMatchesTheRowsInEveryFormatAndPeriodShape) {
    for (int filter1 : {0, 2}) {
        for (const TVarianceRule& format : kVarianceRules) {
            TStatementCalculator calc;
            calc.ReportYear = kYear;
            calc.ColumnFormat = format.Format;
            calc.SetSubAccountFilter(filter1, 0, 0);
            calc.Open();
            for (const TTestLine& line : lines_) {
                calc.CalculateLine(kStmt, line.Seq, line.Type);
                TStatementAmounts expected = Expected(line, filter1);
                // The test rows always include budgets, but under a format without budget columns
                // the calculator's budget figures must stay zero, so the expected ones are
                // cleared.
                if (!IsBudgetFormat(format.Format)) {
                    expected.Sets[asBudgetThisYear] = {};
                    expected.Sets[asBudgetLastYear] = {};
                }
                if (std::string(line.Type) == "Heading") expected = {};
                ExpectSigned(line.Type, format.Format, expected);
                for (auto [pf, pt] : kShapes) {
                    const TStatementLayout layout = PrepareStatementLayout(format.Format, kYear, pf, pt);
                    // LineTotals already carries the line's sign, which is why the expected sums
                    // are signed before this comparison and no line type is passed here.
                    const TStatementFigures got = ComputeFigures(calc.LineTotals(), format.Format, layout.PeriodFrom,
                                                                 layout.PeriodTo);
                    const TStatementFigures want = ExpectedFigures(expected, format.Format, pf, pt);
                    EXPECT_EQ(Describe(got), Describe(want))
                        << format.Format << " line " << line.Seq << " periods " << pf << "-" << pt << " filter " << filter1;
                }
            }
        }
    }
}

// Whether Table's open table holds its read lock in the lock file.
bool HoldsReadLock(const TVOVIDATable* Table) {
    // A table without a cursor, an open table or a lock object can't hold a lock, so each of these
    // counts as not held.
    const vovida::TDataCursor* cursor = Table->Cursor();
    if (cursor == nullptr || cursor->GetTable() == nullptr || cursor->GetTable()->GetLocks() == nullptr) return false;
    return cursor->GetTable()->GetLocks()->Holds(vovida::kTableReadLocked);
}

// The reads of a line share read-lock periods per range walk: none is left held
// after the line, so other users can write between lines.
TEST_F(StatementCalculationTest, NoLineLeavesAReadLockHeld) {
    // The budget format and the account detail are both switched on so that the amount tables for
    // actuals and budgets and the detail rows are all involved.
    TStatementCalculator calc;
    calc.ReportYear = kYear;
    calc.ColumnFormat = "Net Change: Compare budget";
    calc.ShowAccountDetail = true;
    calc.Open();
    for (const TTestLine& line : lines_) {
        calc.CalculateLine(kStmt, line.Seq, line.Type);
        // Checked after each line rather than once at the end, since a lock left by one line could
        // be released by the next.
        for (const TVOVIDATable* t : {calc.tblGLAccnt, calc.tblGLActual, calc.tblGLBudget, calc.tblFStmtLAc, calc.tblFStmtLTo})
            EXPECT_FALSE(HoldsReadLock(t)) << t->Name() << " after line " << line.Seq;
    }
}

// A line's walks leave their ranges set: the same line again sets the same ranges
// (the tables keep them, and go to their first records all the same), and a row
// another table added meanwhile inside a kept range is read.
TEST_F(StatementCalculationTest, ALineCalculatedAgainReadsItsRangesAnew) {
    TStatementCalculator calc;
    calc.ReportYear = kYear;
    calc.ColumnFormat = "Net Change: Compare budget";
    calc.Open();
    // Compares one line with the sums of rows_ as they stand at the call. Periods 1 to 12 are used
    // so that an amount added in any period reaches the figures.
    auto expectLine = [&](int seq, const char* when) {
        const TTestLine& line = Line(seq);
        calc.CalculateLine(kStmt, line.Seq, line.Type);
        TStatementAmounts expected = Expected(line, 0);
        ExpectSigned(line.Type, calc.ColumnFormat.c_str(), expected);
        EXPECT_EQ(Describe(ComputeFigures(calc.LineTotals(), calc.ColumnFormat, 1, 12)),
                  Describe(ComputeFigures(expected, calc.ColumnFormat, 1, 12)))
            << "line " << seq << " " << when;
    };
    for (const TTestLine& line : lines_) {
        if (std::string(line.Type) == "Heading") continue;
        expectLine(line.Seq, "first");
        // The repeat follows at once, with no other line between, so the ranges being set are the
        // ones already in place.
        expectLine(line.Seq, "again");
    }
    // Line 2 walks account 1 alone: its range stays on the amount tables.
    expectLine(2, "before the new rows");
    for (bool budget : {false, true}) {
        TRow row{budget, 1, 2, 0, 0, kYear, {}};
        for (int i = 0; i < 13; ++i) row.Amounts[i] = 100.0 * (i + 1) + (budget ? 0.5 : 0);
        rows_.push_back(row);
        AddAmounts(budget ? "GLBudget.DAT" : "GLActual.DAT", 1, 2, 0, 0, kYear, row.Amounts);
    }
    expectLine(2, "after the new rows");
}

// One calculator through new sub-account filters and report years: every line
// has the figures of the rows the filter and year of the moment take, not of
// rows read for an earlier one.
TEST_F(StatementCalculationTest, EachFilterAndReportYearTakesItsOwnRows) {
    // Filter and year are changed on a calculator that is already open, and the settings return to
    // earlier values, so rows kept from either an older or the latest setting would show up.
    TStatementCalculator calc;
    calc.ColumnFormat = "Net Change: Compare budget";
    calc.Open();
    const struct {
        int Filter1, Year;
    } settings[] = {{0, kYear}, {2, kYear}, {0, kYear}, {0, kYear - 1}, {0, kYear}};
    int filter = 0;
    for (auto [filter1, year] : settings) {
        // The filter is set only when it differs, so in the last two steps the report year changes
        // alone and must be enough to bring in other rows.
        if (filter1 != filter) calc.SetSubAccountFilter(filter1, 0, 0);
        filter = filter1;
        calc.ReportYear = year;
        for (const TTestLine& line : lines_) {
            if (std::string(line.Type) == "Heading") continue;
            calc.CalculateLine(kStmt, line.Seq, line.Type);
            TStatementAmounts expected = Expected(line, filter1, year);
            ExpectSigned(line.Type, calc.ColumnFormat.c_str(), expected);
            EXPECT_EQ(Describe(ComputeFigures(calc.LineTotals(), calc.ColumnFormat, 1, 12)),
                      Describe(ComputeFigures(expected, calc.ColumnFormat, 1, 12)))
                << "line " << line.Seq << " filter " << filter1 << " year " << year;
        }
    }
}

TEST_F(StatementCalculationTest, EmptyLinesAndAbsentRangesGiveZeros) {
    TStatementCalculator calc;
    calc.ReportYear = kYear;
    calc.ColumnFormat = "Net Change: Compare budget";
    for (int seq : {7, 23}) {
        calc.CalculateLine(kStmt, seq, Line(seq).Type);
        EXPECT_EQ(Describe(ComputeFigures(calc.LineTotals(), calc.ColumnFormat, 3, 0)), Describe({})) << seq;
    }
    // A filter that matches no row prints zeros everywhere.
    calc.SetSubAccountFilter(0, 0, 99);
    // No test row has a third-level sub-account, so filter 99 empties even a total that otherwise
    // has amounts.
    calc.CalculateLine(kStmt, 20, "Total Revenue");
    EXPECT_EQ(Describe(ComputeFigures(calc.LineTotals(), calc.ColumnFormat, 3, 0)), Describe({}));
}

// Sums the figures of the detail rows, variances included, and expects the line's own figures.
// This works because each figure is a sum or difference of amounts, so it can be added across
// accounts.
TEST_F(StatementCalculationTest, AccountDetailRowsAddUpToTheirLineInEveryFormat) {
    for (const TVarianceRule& format : kVarianceRules) {
        TStatementCalculator calc;
        calc.ReportYear = kYear;
        calc.ColumnFormat = format.Format;
        calc.ShowAccountDetail = true;
        for (const TTestLine& line : lines_) {
            calc.CalculateLine(kStmt, line.Seq, line.Type);
            const bool detail = IsDetailLineType(line.Type);
            // One row per account key met, in the order met.
            std::set<std::tuple<int, int, int, int>> keys;
            for (const TTake& take : line.Takes) {
                for (const TRow& row : rows_) {
                    // A key counts if it has a row in either year, even with no amounts this year:
                    // account 8 has actuals for last year only and still gets its detail row.
                    // Budget rows count only under budget formats. The third level isn't tested
                    // because no take asks for it.
                    if (!take.Accounts.count(row.Account) || (take.Sub1 && take.Sub1 != row.Sub1) ||
                        (take.Sub2 && take.Sub2 != row.Sub2) || row.Year < kYear - 1 ||
                        (row.Budget && !IsBudgetFormat(format.Format))) {
                        continue;
                    }
                    // Up to four rows share a key, actual and budget for two years; the set
                    // reduces them to the one detail row expected.
                    keys.insert({row.Account, row.Sub1, row.Sub2, row.Sub3});
                }
            }
            // Only the number of rows is checked here; their order and texts are left to the next
            // test.
            ASSERT_EQ(calc.AccountDetail().size(), detail ? keys.size() : 0u) << format.Format << " line " << line.Seq;
            for (auto [pf, pt] : kShapes) {
                const TStatementLayout layout = PrepareStatementLayout(format.Format, kYear, pf, pt);
                const TStatementFigures whole =
                    ComputeFigures(calc.LineTotals(), format.Format, layout.PeriodFrom, layout.PeriodTo);
                TStatementFigures sum;
                for (const TAccountDetailRecord& r : calc.AccountDetail()) {
                    // The records hold unsigned amounts, unlike LineTotals, so the sign rule is
                    // applied to a copy before the figures are computed.
                    TStatementAmounts a = r.Amounts;
                    ApplySignRule(line.Type, format.Format, a);
                    const TStatementFigures f = ComputeFigures(a, format.Format, layout.PeriodFrom, layout.PeriodTo);
                    for (int i = 0; i < kStmtFieldCount; ++i) sum.Values[i] += f.Values[i];
                }
                // Totals may have amounts but list no accounts, so their sum over detail rows
                // would be zero and can't be compared.
                if (detail) {
                    EXPECT_EQ(Describe(sum), Describe(whole)) << format.Format << " line " << line.Seq;
                }
            }
        }
    }
}

// The key joins the account ID with the three levels, leaving the number out where a level is 0:
// "4Sub12Sub23Sub3" is account 4, first level 2, second level 3, no third.
TEST_F(StatementCalculationTest, AccountDetailRecordsCarryTheKeyAndItsTexts) {
    TStatementCalculator calc;
    calc.ReportYear = kYear;
    calc.ColumnFormat = "Net Change: Compare budget";
    calc.ShowAccountDetail = true;
    calc.CalculateLine(kStmt, 3, "Detail Revenue");
    std::vector<std::string> got;
    for (const TAccountDetailRecord& r : calc.AccountDetail()) {
        got.push_back(r.Key + " " + r.GLAccount + " " + r.AccountName + " " + r.SubAccount[0] + "/" +
                      r.SubAccountName[0] + " " + r.SubAccount[1] + "/" + r.SubAccountName[1]);
    }
    // Accounts come in code order, not ID order: 4000, 4050, 4100, so account 12 stands before
    // account 5. Within account 4 the combinations rise from no sub-accounts to 2 and 3.
    EXPECT_EQ(got, (std::vector<std::string>{"4Sub1Sub2Sub3 4000 Sales / /", "4Sub1Sub23Sub3 4000 Sales / T3/Team three",
                                             "4Sub12Sub23Sub3 4000 Sales S2/Branch two T3/Team three",
                                             "12Sub1Sub2Sub3 4050 Other / /", "5Sub11Sub2Sub3 4100 Services S1/Branch one /"}));
    // The next line starts afresh; a total lists no accounts.
    calc.CalculateLine(kStmt, 20, "Total Revenue");
    EXPECT_TRUE(calc.AccountDetail().empty());
}

}  // namespace
}  // namespace ostrel
