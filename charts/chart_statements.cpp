#include "charts/chart_statements.h"

namespace ostrel {

namespace {

const char* const kSumsFirstHalf =
    "SUM(Amount1) AS Amount1, SUM(Amount2) AS Amount2, SUM(Amount3) AS Amount3, SUM(Amount4) AS Amount4, "
    "SUM(Amount5) AS Amount5, SUM(Amount6) AS Amount6,";
const char* const kSumsWithOpeningFirstHalf =
    "SUM(OpeningBal) AS OpeningBal, SUM(Amount1) AS Amount1, SUM(Amount2) AS Amount2, SUM(Amount3) AS Amount3, "
    "SUM(Amount4) AS Amount4, SUM(Amount5) AS Amount5, SUM(Amount6) AS Amount6,";
const char* const kSumsSecondHalf =
    "SUM(Amount7) AS Amount7, SUM(Amount8) AS Amount8, SUM(Amount9) AS Amount9, SUM(Amount10) AS Amount10, "
    "SUM(Amount11) AS Amount11, SUM(Amount12) AS Amount12";
const char* const kActualFrom = "FROM GLActual A LEFT OUTER JOIN GLAccnt G ON A.GLAccountID = G.GLAccountID";
const char* const kBudgetFrom = "FROM GLBudget B LEFT OUTER JOIN GLAccnt G ON B.GLAccountID = G.GLAccountID";
const char* const kIncomeWhere = "WHERE (AccountType = 3 OR AccountType = 4)";

std::string AccountWhere(const TGLChartOptions& Options) {
    return "WHERE (GLAccountID = " + std::to_string(Options.GLAccountID) + ")";
}

// The lines "AND GLYear >= y1" and "AND GLYear <= y2" for the years entered.
void AddYearLines(std::vector<std::string>& Lines, const TChartRange& Range) {
    if (Range.ReportYear >= 1) Lines.push_back("AND GLYear >= " + std::to_string(Range.ReportYear));
    if (Range.ReportYearTo >= 1) Lines.push_back("AND GLYear <= " + std::to_string(Range.ReportYearTo));
}

// Appends the sub-account conditions and then the year condition to each of
// the filter lines.
void AppendFilters(std::vector<std::string>& Lines, std::initializer_list<std::size_t> FilterLines,
                   const TGLChartOptions& Options, std::string_view YearColumn) {
    std::string suffix;
    for (int level = 1; level <= 3; ++level)
        if (Options.SubAccountID[level - 1] >= 1) suffix += SubAccountCondition(level, Options.SubAccountID[level - 1]);
    suffix += YearRangeCondition(Options.Range, YearColumn);
    for (std::size_t index : FilterLines) Lines[index] += suffix;
}

// "COALESCE(SUM(IF (Test THEN Column ELSE 0)) ,0) AS Alias" and Tail.
std::string ConditionalSum(const std::string& Test, const std::string& Column, const std::string& Alias,
                           const char* Tail) {
    return "COALESCE(SUM(IF (" + Test + " THEN " + Column + " ELSE 0)) ,0) AS " + Alias + Tail;
}

}  // namespace

std::vector<std::string> IncomeStatement(const TGLChartOptions& Options) {
    std::vector<std::string> lines = {"SELECT GLYear,", kSumsFirstHalf, kSumsSecondHalf, kActualFrom, kIncomeWhere};
    AddYearLines(lines, Options.Range);
    lines.push_back("GROUP BY GLYear");
    AppendFilters(lines, {4}, Options, "A.GLYear");
    return lines;
}

std::vector<std::string> RevenueExpensesStatement(const TGLChartOptions& Options, bool YearLines) {
    std::vector<std::string> lines = {"SELECT GLYear,", kSumsFirstHalf, std::string(kSumsSecondHalf) + ","};
    for (const char* type : {"3", "4"})
        for (int n = 1; n <= 12; ++n) {
            const std::string period = std::to_string(n);
            const bool last = type[0] == '4' && n == 12;
            lines.push_back(ConditionalSum(std::string("AccountType = ") + type, "Amount" + period,
                                           (type[0] == '3' ? "Rev" : "Exp") + period, last ? "" : ","));
        }
    lines.push_back(kActualFrom);
    lines.push_back(kIncomeWhere);
    if (YearLines) AddYearLines(lines, Options.Range);
    lines.push_back("GROUP BY GLYear");
    AppendFilters(lines, {28}, Options, "A.GLYear");
    return lines;
}

std::vector<std::string> AccountStatement(const TGLChartOptions& Options) {
    std::vector<std::string> lines = {"SELECT GLYear,", kSumsWithOpeningFirstHalf, kSumsSecondHalf, kActualFrom,
                                      AccountWhere(Options)};
    AddYearLines(lines, Options.Range);
    lines.push_back("GROUP BY GLYear");
    AppendFilters(lines, {4}, Options, "A.GLYear");
    return lines;
}

std::vector<std::string> ActualBudgetStatement(const TGLChartOptions& Options, bool AccountChart) {
    const std::string sums = AccountChart ? kSumsWithOpeningFirstHalf : kSumsFirstHalf;
    const std::string where = AccountChart ? AccountWhere(Options) : kIncomeWhere;
    std::vector<std::string> lines = {
        "SELECT ActualBudget, GLYear,", sums, kSumsSecondHalf, std::string("INTO ") + kActualBudgetTable,
        kActualFrom, where, "GROUP BY GLYear", "UNION", "SELECT ActualBudget, GLYear,", sums, kSumsSecondHalf,
        kBudgetFrom, where, "GROUP BY GLYear"};
    AppendFilters(lines, {5, 12}, Options, "GLYear");
    return lines;
}

std::vector<std::string> ActualBudgetSumsStatement(bool AccountChart) {
    std::vector<std::string> lines = {"SELECT GLYear,"};
    for (const char* kind : {"A", "B"}) {
        const std::string test = std::string("ActualBudget = '") + kind + "'";
        if (AccountChart)
            lines.push_back(ConditionalSum(test, "OpeningBal", kind[0] == 'A' ? "OpeningBal" : "BudOpeningBal", ","));
        for (int n = 1; n <= 12; ++n) {
            const std::string period = std::to_string(n);
            const bool last = kind[0] == 'B' && n == 12;
            lines.push_back(ConditionalSum(test, "Amount" + period, (kind[0] == 'A' ? "Amount" : "Bud") + period,
                                           last ? "" : ","));
        }
    }
    lines.push_back(std::string("FROM ") + kActualBudgetTable);
    lines.push_back("GROUP BY GLYear");
    return lines;
}

std::vector<std::string> TopExpensesStatement(const TGLChartOptions& Options) {
    const TChartRange& range = Options.Range;
    const std::string lower = std::to_string(std::int64_t{range.ReportYear} * 12 + range.PeriodFrom());
    const std::string upper = std::to_string(std::int64_t{range.ReportYearTo} * 12 + range.PeriodTo());
    std::vector<std::string> lines = {"SELECT GLAccountID, GLAccount, AccountName,", "SUM("};
    for (int n = 1; n <= 12; ++n) {
        const std::string period = std::to_string(n);
        const std::string number = "A.GLYear *12 +" + period;
        std::string test;
        if (range.ReportYear >= 1) test = number + " >= " + lower;
        if (range.ReportYearTo >= 1) test += (test.empty() ? "" : " AND ") + number + " <= " + upper;
        std::string term = test.empty() ? "COALESCE(Amount" + period + ",0)"
                                        : "COALESCE(IF(" + test + " THEN Amount" + period + " ELSE 0),0)";
        lines.push_back(n < 12 ? term + " +" : term);
    }
    lines.push_back(") AS TotAmount");
    lines.push_back(kActualFrom);
    lines.push_back("WHERE AccountType = 4");
    for (int level = 1; level <= 3; ++level)
        if (Options.SubAccountID[level - 1] >= 1)
            lines.push_back(SubAccountCondition(level, Options.SubAccountID[level - 1]).substr(1));
    lines.push_back("GROUP BY GLAccountID");
    lines.push_back("ORDER BY TotAmount DESC");
    return lines;
}

}  // namespace ostrel
