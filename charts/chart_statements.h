// The SQL statements of the chart builds, as the lines the builds hand to the
// wizard's query, with their sub-account and year filters appended. They give
// the yearly rows themselves, which the builds add up. The texts differ
// between charts on purpose; the only values spliced in are integers
// (sub-account keys, the account key, years and period numbers).
#pragma once

#include <string>
#include <vector>

#include "charts/chart_range.h"

namespace ostrel {

// The name of the engine's in-memory table the budget charts gather their
// actual and budget rows into, as the statements write it.
inline constexpr const char* kActualBudgetTable = "\"\\Memory\\GLActBud\"";

// Income by Period and Income by Year: the revenue and expense rows with their
// fiscal year, with the year lines and the filters on line 4.
std::vector<std::string> IncomeStatement(const TGLChartOptions& Options);

// Revenue, Expenses, Income by Period (YearLines false) and by Year (YearLines
// true): the revenue and expense rows with their year and account type; the
// filters on line 4.
std::vector<std::string> RevenueExpensesStatement(const TGLChartOptions& Options, bool YearLines);

// Account by Period and Account by Year: the chosen account's rows with their
// year and opening balance, with the year lines and the filters on line 4.
std::vector<std::string> AccountStatement(const TGLChartOptions& Options);

// The budget charts' statement: the actual and the budget rows with their
// year and kind (ActualBudget) INTO the in-memory table, the filters on lines
// 5 and 11 (the year without a table prefix). AccountChart chooses the
// account's rows, with their opening balances, and filter over the income ones.
std::vector<std::string> ActualBudgetStatement(const TGLChartOptions& Options, bool AccountChart);

// Top Expenses: the expense accounts' rows with their year, the sub-account
// conditions as lines of their own.
std::vector<std::string> TopExpensesStatement(const TGLChartOptions& Options);

}  // namespace ostrel
