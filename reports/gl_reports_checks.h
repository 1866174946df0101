// The rules of the GL reports wizard that need no window: the default period,
// the period and year entries, the range checks per report and the filter
// conditions appended to the report queries.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// The wizard's report list, by index.
enum TGLReportKind {
    rkGeneralLedger = 0,
    rkGeneralLedgerSummary = 1,
    rkTrialBalance = 2,
    rkBalanceSheet = 3,
    rkIncomeStatement = 4,
    rkCustomStatements = 5,
    rkCharts = 6
};
extern const char* const kGLReportNames[7];

// The fiscal period before the one of the date given: {period, fiscal year}.
// A year-end month below 1 counts calendar months.
std::pair<int, int> DefaultReportPeriod(int year, int month, int yearEndMonth);

// The edit a failed check puts the focus on.
enum class TPeriodEdit { Period, Year, PeriodTo, YearTo };
struct TRangeProblem {
    std::string Message;
    TPeriodEdit Focus;
};
// The checks of a Preview on the chosen range (periods, four-digit years, 0 for
// an empty end), first failure first.
std::optional<TRangeProblem> CheckReportRange(int report, int p, int y, int pt, int yt);

extern const char* const kPeriodMessage;
extern const char* const kPeriodToMessage;

// The selected filters: sub-account keys and account key, 0 when not set.
struct TReportFilters {
    int SubAccountID[3] = {0, 0, 0};
    int GLAccountID = 0;
    std::string SubAccountText[3];
    std::string AccountText;  // number, " - ", name
};
// The text appended to a WHERE line of a report query: " AND (a.Subaccount1ID
// = 7)" and so on, prefix "a" or "b".
std::string FilterConditions(const TReportFilters& filters, const char* prefix, bool withAccount = true);
// The caption line: the texts of the set filters joined with " - ".
std::string FilterCaption(const TReportFilters& filters, bool withAccount = true);

}  // namespace ostrel
