/*
 * Builds each statement as a list of lines, then appends the filters to the WHERE lines by index.
 * Those indices are fixed numbers, so inserting or removing a line ahead of a WHERE means changing
 * the index passed with it. Year lines go on at the end and leave the indices alone.
 */
#include "charts/chart_statements.h"

namespace ostrel {

namespace {

// The amount columns of the yearly rows. The builds add the rows up
// themselves, each amount read as the one stored in it: the engine's SUM adds
// through doubles, which a ledger of thirteen figures outgrows.
const char* const kAmountsFirstHalf = "Amount1, Amount2, Amount3, Amount4, Amount5, Amount6,";
// The trailing comma lets the second-half line follow directly, as it does after the plain first
// half.
const char* const kAmountsWithOpeningFirstHalf = "OpeningBal, Amount1, Amount2, Amount3, Amount4, Amount5, Amount6,";
const char* const kAmountsSecondHalf = "Amount7, Amount8, Amount9, Amount10, Amount11, Amount12";
const char* const kActualFrom = "FROM GLActual A LEFT OUTER JOIN GLAccnt G ON A.GLAccountID = G.GLAccountID";
const char* const kBudgetFrom = "FROM GLBudget B LEFT OUTER JOIN GLAccnt G ON B.GLAccountID = G.GLAccountID";
// The parentheses are needed because AND binds tighter than OR: without them the appended filters
// would restrict type 4 only and let through type 3 rows of other years and sub-accounts.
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
    // Key 7 at level 1 with years 2022 to 2023 gives " AND (SubAccount1ID = 7) AND (A.GLYear
    // BETWEEN 2022 AND 2023)". The indices are not checked, so each must name an existing line.
    std::string suffix;
    for (int level = 1; level <= 3; ++level)
        if (Options.SubAccountID[level - 1] >= 1) suffix += SubAccountCondition(level, Options.SubAccountID[level - 1]);
    suffix += YearRangeCondition(Options.Range, YearColumn);
    for (std::size_t index : FilterLines) Lines[index] += suffix;
}

}  // namespace

std::vector<std::string> IncomeStatement(const TGLChartOptions& Options) {
    std::vector<std::string> lines = {"SELECT GLYear,", kAmountsFirstHalf, kAmountsSecondHalf, kActualFrom, kIncomeWhere};
    AddYearLines(lines, Options.Range);
    AppendFilters(lines, {4}, Options, "A.GLYear");
    return lines;
}

std::vector<std::string> RevenueExpensesStatement(const TGLChartOptions& Options, bool YearLines) {
    // AccountType shares the first line with GLYear, which keeps the WHERE at index 4 as in the
    // income statement.
    std::vector<std::string> lines = {"SELECT GLYear, AccountType,", kAmountsFirstHalf, kAmountsSecondHalf, kActualFrom,
                                      kIncomeWhere};
    if (YearLines) AddYearLines(lines, Options.Range);
    AppendFilters(lines, {4}, Options, "A.GLYear");
    return lines;
}

std::vector<std::string> AccountStatement(const TGLChartOptions& Options) {
    std::vector<std::string> lines = {"SELECT GLYear,", kAmountsWithOpeningFirstHalf, kAmountsSecondHalf, kActualFrom,
                                      AccountWhere(Options)};
    AddYearLines(lines, Options.Range);
    AppendFilters(lines, {4}, Options, "A.GLYear");
    return lines;
}

std::vector<std::string> ActualBudgetStatement(const TGLChartOptions& Options, bool AccountChart) {
    // Both halves of the union use the same amounts text, because their columns must match in
    // number and order.
    const std::string amounts = AccountChart ? kAmountsWithOpeningFirstHalf : kAmountsFirstHalf;
    const std::string where = AccountChart ? AccountWhere(Options) : kIncomeWhere;
    // Counted from 0, the WHERE lines are 5 and 11. UNION ALL keeps identical rows; a plain UNION
    // would merge them and lose their amounts.
    std::vector<std::string> lines = {
        "SELECT ActualBudget, GLYear,", amounts, kAmountsSecondHalf, std::string("INTO ") + kActualBudgetTable,
        kActualFrom, where, "UNION ALL", "SELECT ActualBudget, GLYear,", amounts, kAmountsSecondHalf,
        kBudgetFrom, where};
    // The same suffix goes to both halves, whose ledger tables are aliased A and B, so the year
    // column has no prefix.
    AppendFilters(lines, {5, 11}, Options, "GLYear");
    return lines;
}

std::vector<std::string> TopExpensesStatement(const TGLChartOptions& Options) {
    // No year condition is added here: rows of every year come back with their GLYear, and the
    // entered range does not narrow them.
    std::vector<std::string> lines = {"SELECT GLAccountID, GLAccount, AccountName, GLYear,", kAmountsFirstHalf,
                                      kAmountsSecondHalf, kActualFrom, "WHERE AccountType = 4"};
    // substr(1) drops the leading space, as each condition is a line of its own: "AND
    // (SubAccount2ID = 9)".
    for (int level = 1; level <= 3; ++level)
        if (Options.SubAccountID[level - 1] >= 1)
            lines.push_back(SubAccountCondition(level, Options.SubAccountID[level - 1]).substr(1));
    return lines;
}

}  // namespace ostrel
