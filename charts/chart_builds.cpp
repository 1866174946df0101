#include "charts/chart_builds.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "charts/chart_positions.h"
#include "charts/chart_statements.h"
#include "platform/number_format.h"
#include "storage/components/query_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

using vovida::Currency;
using TPeriods = std::array<Currency, 12>;

const char* const kTitles[] = {"Income by Period",  "Income by Year",  "Revenue, Expenses, Income by Period",
                               "Revenue, Expenses, Income by Year", "Account by Period", "Account by Year"};

// One result row of the yearly statements; columns a statement lacks read 0.
struct TYearRow {
    std::int32_t GLYear = 0;
    std::string YearText;  // GLYear as the field gives it, for the labels
    Currency OpeningBal, BudOpeningBal;
    TPeriods Amount{}, Rev{}, Exp{}, Bud{};
};

void SetStatement(TVOVIDAQuery& Query, const std::vector<std::string>& Lines) {
    Query.Close();
    TStrings& sql = Query.SQL();
    sql.BeginUpdate();
    sql.Clear();
    for (const std::string& line : Lines) sql.Add(line);
    sql.EndUpdate();
}

Currency MoneyOf(const TField* Field) { return Field == nullptr || Field->IsNull() ? Currency{} : Field->AsCurrency(); }

// Runs the statement and adds its rows up by GLYear, each amount read as the
// one stored in it, in ascending GLYear. A row's amounts go to Amount and
// OpeningBal; with an ActualBudget column, a budget row's ("B") to Bud and
// BudOpeningBal instead, and a row of neither kind nowhere; with an
// AccountType column, a revenue row's also to Rev and an expense row's to Exp.
std::vector<TYearRow> ReadYearRows(TVOVIDAQuery& Query) {
    std::map<std::int32_t, TYearRow> years;
    Query.Open();
    const TField* year = Query.FieldByName("GLYear");
    const TField* kind = Query.FindField("ActualBudget");
    const TField* type = Query.FindField("AccountType");
    const TField* opening = Query.FindField("OpeningBal");
    std::array<const TField*, 12> amounts{};
    for (int n = 1; n <= 12; ++n) amounts[n - 1] = Query.FieldByName("Amount" + std::to_string(n));
    for (; !Query.Eof(); Query.Next()) {
        TYearRow& row = years[year->AsInteger()];
        row.GLYear = year->AsInteger();
        row.YearText = year->AsString();
        const std::string rowKind = kind ? kind->AsString() : "A";
        if (rowKind != "A" && rowKind != "B") continue;
        const bool budget = rowKind == "B";
        (budget ? row.BudOpeningBal : row.OpeningBal) += MoneyOf(opening);
        const int accountType = type && !type->IsNull() ? type->AsInteger() : 0;
        for (std::size_t n = 0; n < 12; ++n) {
            const Currency amount = MoneyOf(amounts[n]);
            (budget ? row.Bud : row.Amount)[n] += amount;
            if (accountType == 3) row.Rev[n] += amount;
            if (accountType == 4) row.Exp[n] += amount;
        }
    }
    Query.Close();
    std::vector<TYearRow> rows;
    for (auto& entry : years) rows.push_back(std::move(entry.second));
    return rows;
}

// The budget charts: the first statement gathers the actual and budget rows
// into the in-memory table, which is read and then dropped.
std::vector<TYearRow> ReadActualBudgetRows(TVOVIDAQuery& Query, const TGLChartOptions& Options,
                                           bool AccountChart) {
    SetStatement(Query, ActualBudgetStatement(Options, AccountChart));
    Query.Open();
    Query.Close();
    SetStatement(Query, {std::string("SELECT * FROM ") + kActualBudgetTable});
    std::vector<TYearRow> rows = ReadYearRows(Query);
    SetStatement(Query, {std::string("DROP TABLE ") + kActualBudgetTable});
    Query.ExecSQL();
    Query.Close();
    return rows;
}

// The foot: the account line when given, the names of the chosen sub-accounts,
// then the range line.
void AddFootLines(TChartDescription& Chart, const TGLChartOptions& Options, bool AccountLine) {
    if (AccountLine) Chart.Foot.push_back(Options.GLAccountText + "  " + Options.AccountNameText);
    for (int level = 0; level < 3; ++level)
        if (Options.SubAccountID[level] >= 1) Chart.Foot.push_back(Options.SubAccountText[level]);
    if (std::string range = RangeFootLine(Options.Range); !range.empty()) Chart.Foot.push_back(range);
}

TChartDescription NewChart(const std::string& Title) {
    TChartDescription chart;
    chart.Title = {Title, ""};
    return chart;
}

// The signed period values of a row, one array per series of the chart.
using TRowValues = std::function<std::vector<TPeriods>(const TYearRow&)>;

TPeriods Negated(TPeriods Values) {
    for (Currency& v : Values) v = -v;
    return Values;
}

// Adds the positions of a by-period chart: each period of the range becomes a
// position with the rounded values of its period.
void AddPeriodPositions(TChartDescription& Chart, const TChartRange& Range, const std::vector<TYearRow>& Rows,
                        const TRowValues& Values) {
    std::vector<std::int32_t> years;
    for (const TYearRow& row : Rows) years.push_back(row.GLYear);
    std::vector<std::vector<TPeriods>> values;
    for (const TYearRow& row : Rows) values.push_back(Values(row));
    for (const TPeriodPosition& position : PeriodPositions(Range, years)) {
        if (position.Filler()) {
            Chart.AddFiller(position.Label());
            continue;
        }
        std::vector<double> points;
        for (const TPeriods& series : values[static_cast<std::size_t>(position.Row)])
            points.push_back(static_cast<double>(WholeUnits(series[static_cast<std::size_t>(position.Period - 1)])));
        Chart.AddPosition(std::to_string(position.Period) + "/" + Rows[static_cast<std::size_t>(position.Row)].YearText,
                          points);
    }
}

// Adds the positions of a by-year chart: a year's value is the rounded sum of
// its period values inside the range.
void AddYearPositions(TChartDescription& Chart, const TChartRange& Range, const std::vector<TYearRow>& Rows,
                      const TRowValues& Values) {
    std::vector<std::int32_t> years;
    for (const TYearRow& row : Rows) years.push_back(row.GLYear);
    for (const TYearPosition& position : YearPositions(Range, years)) {
        if (position.Filler()) {
            Chart.AddFiller(std::to_string(position.Year));
            continue;
        }
        const TYearRow& row = Rows[static_cast<std::size_t>(position.Row)];
        std::vector<double> points;
        for (const TPeriods& series : Values(row)) {
            Currency total;
            for (int n = 1; n <= 12; ++n)
                if (Range.Includes(row.GLYear, n)) total += series[static_cast<std::size_t>(n - 1)];
            points.push_back(static_cast<double>(WholeUnits(total)));
        }
        Chart.AddPosition(row.YearText, points);
    }
}

void AddPositions(TChartDescription& Chart, const TChartRange& Range, const std::vector<TYearRow>& Rows,
                  const TRowValues& Values, bool ByYear) {
    if (ByYear) {
        AddYearPositions(Chart, Range, Rows, Values);
    } else {
        AddPeriodPositions(Chart, Range, Rows, Values);
    }
}

// Income by Period and Income by Year, with and without budget.
TChartDescription BuildIncomeChart(const TGLChartOptions& Options, TVOVIDAQuery& Query, bool ByYear) {
    TChartDescription chart = NewChart(kTitles[ByYear ? 1 : 0]);
    std::vector<TYearRow> rows;
    TRowValues values;
    if (Options.Budget) {
        rows = ReadActualBudgetRows(Query, Options, false);
        SetUpBudgetSeries(chart);
        values = [](const TYearRow& r) { return std::vector<TPeriods>{Negated(r.Bud), Negated(r.Amount)}; };
    } else {
        SetStatement(Query, IncomeStatement(Options));
        rows = ReadYearRows(Query);
        SetUpSingleSeries(chart, kChartGreen);
        values = [](const TYearRow& r) { return std::vector<TPeriods>{Negated(r.Amount)}; };
    }
    AddFootLines(chart, Options, false);
    AddPositions(chart, Options.Range, rows, values, ByYear);
    chart.Close();
    return chart;
}

// Revenue, Expenses, Income by Period and by Year: revenue and income drawn
// negated, expenses as they stand.
TChartDescription BuildRevenueExpensesChart(const TGLChartOptions& Options, TVOVIDAQuery& Query, bool ByYear) {
    TChartDescription chart = NewChart(kTitles[ByYear ? 3 : 2]);
    SetStatement(Query, RevenueExpensesStatement(Options, ByYear));
    AddFootLines(chart, Options, false);
    const std::vector<TYearRow> rows = ReadYearRows(Query);
    SetUpRevenueExpensesSeries(chart);
    const TRowValues values = [](const TYearRow& r) {
        return std::vector<TPeriods>{Negated(r.Rev), r.Exp, Negated(r.Amount)};
    };
    AddPositions(chart, Options.Range, rows, values, ByYear);
    chart.Close();
    return chart;
}

// An account's period values: the net changes of a revenue or expense account,
// the period-end balances of the others; negated for liability, revenue and
// equity accounts.
TPeriods AccountPeriods(int AccountType, Currency OpeningBal, const TPeriods& Amounts) {
    TPeriods values = Amounts;
    if (AccountType != 3 && AccountType != 4) {
        Currency balance = OpeningBal;
        for (Currency& v : values) v = balance += v;
    }
    return AccountType == 2 || AccountType == 3 || AccountType == 5 ? Negated(values) : values;
}

// Account by Period and Account by Year, with and without budget.
TChartDescription BuildAccountChart(const TGLChartOptions& Options, TVOVIDAQuery& Query, bool ByYear) {
    TChartDescription chart = NewChart(kTitles[ByYear ? 5 : 4]);
    const int type = Options.AccountType;
    std::vector<TYearRow> rows;
    TRowValues values;
    if (Options.Budget) {
        rows = ReadActualBudgetRows(Query, Options, true);
        SetUpBudgetSeries(chart);
        values = [type](const TYearRow& r) {
            return std::vector<TPeriods>{AccountPeriods(type, r.BudOpeningBal, r.Bud),
                                         AccountPeriods(type, r.OpeningBal, r.Amount)};
        };
    } else {
        SetStatement(Query, AccountStatement(Options));
        rows = ReadYearRows(Query);
        SetUpSingleSeries(chart, kChartGreen);
        values = [type](const TYearRow& r) {
            return std::vector<TPeriods>{AccountPeriods(type, r.OpeningBal, r.Amount)};
        };
    }
    AddFootLines(chart, Options, true);
    AddPositions(chart, Options.Range, rows, values, ByYear);
    chart.Close();
    return chart;
}

struct TExpenseRow {
    std::string GLAccount;    // as stored, for the order of equal totals
    std::string AccountName;  // as stored
    Currency TotAmount;
};

// Top Expenses: the expense accounts ranked by their total over the range; the
// band From..To drawn as bars, the others gathered into "Other" on the line and
// the pie.
TChartDescription BuildTopExpensesChart(const TGLChartOptions& Options, TVOVIDAQuery& Query) {
    std::string fromText = Options.ShowFromText, toText = Options.ShowToText;
    const std::int32_t from = ReadBandEdit(fromText, "1", "From");
    const std::int32_t to = ReadBandEdit(toText, "10", "To");
    TChartDescription chart = NewChart(from >= 2 ? "Top Expenses " + std::to_string(from) + " to " + std::to_string(to)
                                                 : "Top " + std::to_string(to) + " Expenses");
    SetStatement(Query, TopExpensesStatement(Options));
    AddFootLines(chart, Options, false);
    // Each account's total: its amounts of the periods in the range, added up
    // each read as the one stored in it.
    std::map<std::int32_t, TExpenseRow> accounts;
    Query.Open();
    const TField* id = Query.FieldByName("GLAccountID");
    const TField* number = Query.FieldByName("GLAccount");
    const TField* name = Query.FieldByName("AccountName");
    const TField* year = Query.FieldByName("GLYear");
    for (; !Query.Eof(); Query.Next()) {
        TExpenseRow& account = accounts[id->AsInteger()];
        account.GLAccount = number->AsString();
        account.AccountName = name->AsString();
        for (int n = 1; n <= 12; ++n) {
            if (Options.Range.Includes(year->AsInteger(), n))
                account.TotAmount += MoneyOf(Query.FieldByName("Amount" + std::to_string(n)));
        }
    }
    Query.Close();
    std::vector<TExpenseRow> rows;
    for (auto& entry : accounts) rows.push_back(std::move(entry.second));
    // Largest total first; equal totals by account number.
    std::stable_sort(rows.begin(), rows.end(), [](const TExpenseRow& a, const TExpenseRow& b) {
        return a.TotAmount != b.TotAmount ? a.TotAmount > b.TotAmount : a.GLAccount < b.GLAccount;
    });

    chart.BottomAxisLabels = false;
    TChartSeries line, pie, bar;
    line.Kind = TChartSeriesKind::Line;
    line.Colour = kChartRed;
    pie.Kind = TChartSeriesKind::Pie;
    pie.ValueLabelFontSize = 8;
    bar.Kind = TChartSeriesKind::Bar;
    bar.Colour = kChartRed;
    bar.ValueLabelFontSize = 8;
    bar.Active = true;
    line.Attached = pie.Attached = bar.Attached = true;
    chart.BarChecked = true;
    chart.LineEnabled = false;
    chart.LabelsEnabled = true;
    chart.OpeningView = TChartView::Bar;

    // The bars name their accounts by the first 25 characters and an
    // ellipsis where the name is longer; accounts of
    // the band whose names begin alike that far are named whole, so that no
    // two read as one.
    std::map<std::string, int> starts;
    for (std::int64_t rank = 1; rank <= static_cast<std::int64_t>(rows.size()); ++rank) {
        if (rank >= from && rank <= to) ++starts[rows[static_cast<std::size_t>(rank - 1)].AccountName.substr(0, 25)];
    }
    Currency other;
    std::int64_t rank = 0;
    for (const TExpenseRow& row : rows) {
        ++rank;
        if (rank < from || rank > to) {
            other += row.TotAmount;
            continue;
        }
        const double v = static_cast<double>(WholeUnits(row.TotAmount));
        const std::string name = vovida::AnsiToUtf8(row.AccountName);
        const std::string start = row.AccountName.substr(0, 25);
        line.Points.push_back({v, name});
        // A name cut to its start shows that it is cut.
        const bool cut = start.size() < row.AccountName.size();
        bar.Points.push_back(
            {v, starts[start] > 1 || !cut ? name : vovida::AnsiToUtf8(start) + "\u2026"});
        pie.Points.push_back({v, name});
        if (v > chart.Maximum) chart.Maximum = v;
        // The axis reaches down to a bar below zero (an expense account with a
        // net credit), which a minimum fixed at 0 would hide.
        if (v < chart.Minimum) chart.Minimum = v;
    }
    if (const std::int64_t rest = WholeUnits(other); rest != 0) {
        line.Points.push_back({static_cast<double>(rest), "Other"});
        pie.Points.push_back({static_cast<double>(rest), "Other"});
    }
    chart.Series = {std::move(line), std::move(pie), std::move(bar)};
    chart.Maximum = chart.Maximum * 1.1;
    return chart;
}

}  // namespace

std::int32_t ReadBandEdit(std::string& Text, const char* Default, const char* Label) {
    if (Text.empty()) Text = Default;
    std::int32_t value = 0;
    if (!vovida::TryStrToInt(Text, value)) RefuseTypedText(Text, "integer value", Label);
    return value;
}

TChartDescription BuildGLChart(const TGLChartOptions& Options, TVOVIDAQuery& Query) {
    switch (Options.ListIndex) {
        case 0: return BuildIncomeChart(Options, Query, false);
        case 1: return BuildIncomeChart(Options, Query, true);
        case 2: return BuildRevenueExpensesChart(Options, Query, false);
        case 3: return BuildRevenueExpensesChart(Options, Query, true);
        case 4: return BuildAccountChart(Options, Query, false);
        case 5: return BuildAccountChart(Options, Query, true);
        case 6: return BuildTopExpensesChart(Options, Query);
        default: throw std::out_of_range("no chart of index " + std::to_string(Options.ListIndex));
    }
}

}  // namespace ostrel
