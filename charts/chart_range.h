// The report range and filters of the GL Charts wizard as the chart builds read
// them: the four report variables, the effective periods, the range test of a
// fiscal period, the range foot line, and the filter texts appended to the
// statements' WHERE lines. Every number spliced into a statement is an integer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/lib/currency.h"

namespace ostrel {

// The wizard's report range; 0 stands for a value that was not entered. A
// from-period comes with a from-year, a to-period with a to-year, and the end is
// never before the start (the wizard's checks).
struct TChartRange {
    std::int32_t ReportPeriod = 0;    // 1 to 12, or 0
    std::int32_t ReportYear = 0;      // four-digit fiscal year, or 0
    std::int32_t ReportPeriodTo = 0;  // 1 to 12, or 0
    std::int32_t ReportYearTo = 0;    // four-digit fiscal year, or 0

    // `ReportPeriod`, or 1 when it is 0.
    std::int32_t PeriodFrom() const { return ReportPeriod > 0 ? ReportPeriod : 1; }
    // `ReportPeriodTo`, or 12 when it is 0.
    std::int32_t PeriodTo() const { return ReportPeriodTo > 0 ? ReportPeriodTo : 12; }
    // Whether period Period of fiscal year Year lies in the range: Year x 12 +
    // Period from ReportYear x 12 + PeriodFrom to ReportYearTo x 12 + PeriodTo,
    // each bound only when its year is entered.
    bool Includes(std::int32_t Year, std::int32_t Period) const;
    // Whether the whole fiscal year Year lies between the entered years.
    bool IncludesYear(std::int32_t Year) const;
};

// The range foot line ("From: 4/2023", "2023 - 6/2024", ...); empty when no
// year is entered.
std::string RangeFootLine(const TChartRange& Range);

// The year condition appended to a WHERE line: " AND (Column BETWEEN y1 AND y2)",
// " AND (Column >= y1)" or " AND (Column <= y2)" by the years entered; empty
// when none is. Column is "A.GLYear" or "GLYear".
std::string YearRangeCondition(const TChartRange& Range, std::string_view Column);

// " AND (SubAccountNID = Key)" for sub-account level Level (1 to 3).
std::string SubAccountCondition(int Level, std::int32_t Key);

// The wizard's values a chart build reads.
struct TGLChartOptions {
    int ListIndex = 0;          // the chosen chart, 0 to 6 (lboReports)
    bool Budget = false;        // chkBudget; read by charts 0, 1, 4 and 5
    TChartRange Range;
    std::array<std::int32_t, 3> SubAccountID{};  // SelectedSubAccount1ID..3ID; 0 = no filter
    std::array<std::string, 3> SubAccountText;   // the texts cboSubAccount1..3 show
    std::int32_t GLAccountID = 0;                // SelectedGLAccountID (account charts)
    int AccountType = 0;                         // SelectedAccountType: 1 to 5
    std::string GLAccountText;                   // editGLAccount
    std::string AccountNameText;                 // editAccountName
    std::string ShowFromText = "1";              // editShowFrom (Top Expenses)
    std::string ShowToText = "10";               // editShowTo (Top Expenses)
};

// A chart's point value: x rounded to whole currency units, an exact half going
// to the even neighbour (12.50 gives 12, -12.50 gives -12, 13.50 gives 14).
std::int64_t WholeUnits(vovida::Currency x);

}  // namespace ostrel
