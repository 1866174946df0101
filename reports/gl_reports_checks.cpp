/*
 * Works out the wizard's default period, checks a chosen range and turns the selected filters into
 * SQL text and a caption. The functions keep no state and open no data, so each result depends on
 * its arguments alone. The two filter functions go by the keys: a key of 0 adds nothing, whatever
 * its text holds.
 */
#include "reports/gl_reports_checks.h"

namespace ostrel {

const char* const kGLReportNames[7] = {"General Ledger",   "General Ledger Summary", "Trial Balance",
                                       "Balance Sheet",    "Income Statement",
                                       "Custom Financial Statements", "Charts"};

const char* const kPeriodMessage = "Period must be between 1 and 12";
const char* const kPeriodToMessage = "Period To must be between 1 and 12 if entered";

// April 2024 with a March year-end gives 4 - 3 + 12 = 13, so period 1 of 2025; the step back then
// makes it {12, 2024}.
std::pair<int, int> DefaultReportPeriod(int year, int month, int yearEndMonth) {
    int period = month;
    if (yearEndMonth >= 1) {
        period = month - yearEndMonth + 12;
        if (period > 12) {
            period -= 12;
            ++year;
        }
    }
    if (--period == 0) {
        period = 12;
        --year;
    }
    return {period, year};
}

std::optional<TRangeProblem> CheckReportRange(int report, int p, int y, int pt, int yt) {
    if (pt == p && yt == y) {
        return TRangeProblem{"Do not enter Period To unless selecting a range of periods", TPeriodEdit::PeriodTo};
    }
    if (yt > 0 && yt != y) {
        return TRangeProblem{
            "Periods must be in the same fiscal year.\rFiscal Year To (if entered) must be same as Fiscal Year From.",
            TPeriodEdit::YearTo};
    }
    // The two ledgers compare year and period as one number, so Period To 6 with Year To 0 is
    // refused: 6 is not above 202403. The other reports compare periods alone.
    const bool ledger = report == rkGeneralLedger || report == rkGeneralLedgerSummary;
    const bool after = ledger ? yt * 100 + pt > y * 100 + p : pt > p;
    if (pt > 0 && !after) return TRangeProblem{"Period To (if entered) must be after Period From", TPeriodEdit::PeriodTo};
    return std::nullopt;
}

// Key 7 at level 1 with prefix "b" gives " AND (b.Subaccount2ID = 7)"; with nothing set the text
// is empty.
std::string FilterConditions(const TReportFilters& filters, const char* prefix, bool withAccount) {
    std::string text;
    const std::string p(prefix);
    for (int level = 0; level < 3; ++level) {
        if (filters.SubAccountID[level] > 0) {
            text += " AND (" + p + ".Subaccount" + std::to_string(level + 1) + "ID = " +
                    std::to_string(filters.SubAccountID[level]) + ")";
        }
    }
    if (withAccount && filters.GLAccountID > 0) {
        text += " AND (" + p + ".GLAccountID = " + std::to_string(filters.GLAccountID) + ")";
    }
    return text;
}

std::string FilterCaption(const TReportFilters& filters, bool withAccount) {
    std::string caption;
    auto add = [&caption](const std::string& text) {
        if (!caption.empty()) caption += " - ";
        caption += text;
    };
    for (int level = 0; level < 3; ++level) {
        if (filters.SubAccountID[level] > 0) add(filters.SubAccountText[level]);
    }
    if (withAccount && filters.GLAccountID > 0) add(filters.AccountText);
    return caption;
}

}  // namespace ostrel
