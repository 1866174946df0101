// The SQL statements of the chart builds, as the lines the builds hand to the
// wizard's query, with their sub-account and year filters appended. The texts
// differ between charts on purpose; the only values spliced in are integers
// (sub-account keys, the account key, years and period numbers).
#pragma once

#include <string>
#include <vector>

#include "charts/chart_range.h"

namespace ostrel {

// The name of the engine's in-memory table the budget charts gather their
// actual and budget sums into, as the statements write it.
inline constexpr const char* kActualBudgetTable = "\"\\Memory\\GLActBud\"";

// Income by Period and Income by Year: the revenue and expense sums of each
// fiscal year, with the year lines and the filters on line 4.
std::vector<std::string> IncomeStatement(const TGLChartOptions& Options);

// Revenue, Expenses, Income by Period (YearLines false) and by Year (YearLines
// true): the sums of all, of the revenue and of the expense rows of each year;
// the filters on line 28.
std::vector<std::string> RevenueExpensesStatement(const TGLChartOptions& Options, bool YearLines);

// Account by Period and Account by Year: the opening balance and period sums of
// the chosen account per year, with the year lines and the filters on line 4.
std::vector<std::string> AccountStatement(const TGLChartOptions& Options);

// The first statement of the budget charts: the actual and the budget sums per
// year INTO the in-memory table, the filters on lines 5 and 12 (the year without
// a table prefix). AccountChart chooses the account's sums and filter over the
// income ones.
std::vector<std::string> ActualBudgetStatement(const TGLChartOptions& Options, bool AccountChart);

// The second statement of the budget charts: one row per year of the in-memory
// table with the actual sums (Amount1..12) beside the budget sums (Bud1..12),
// and for account charts OpeningBal and BudOpeningBal.
std::vector<std::string> ActualBudgetSumsStatement(bool AccountChart);

// Top Expenses: every expense account with its total over the periods of the
// range, largest first, the sub-account conditions as lines of their own.
std::vector<std::string> TopExpensesStatement(const TGLChartOptions& Options);

}  // namespace ostrel
