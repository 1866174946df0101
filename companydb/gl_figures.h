// The GL Totals (GLActual) against GL History (GLHist). Posting writes a line's
// history row and adds its amount to the period amount of its account key and
// year in GLActual in one transaction, so each period amount of an actual row
// is the sum of that key's history in that year and period, and the year-end
// carries a year's closing balances forward as the next year's openings. A
// repair that loses rows of either table, or a GLActual whose rows are not
// actuals, breaks that: the figures are compared here, made anew from history
// where it covers them, and what can't be vouched for is named.
//
// An account key's period is "covered" by history when GLHist holds a row of
// any account in that period and a row of that key in that year: a year, or an
// account, imported from a previous release that kept no history has none,
// and its amounts can only be named, not checked.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "companydb/repair_evidence.h"
#include "storage/lib/currency.h"

namespace ostrel {

// GLAccountID with SubAccount1ID to SubAccount3ID (Null where unused).
struct TAccountKey {
    std::int32_t Account = 0;
    std::array<std::optional<std::int32_t>, 3> Sub;
    auto operator<=>(const TAccountKey&) const = default;
};

// A period where GL Totals and GL History disagree.
struct TFigureDisagreement {
    TAccountKey Key;
    int Year = 0;
    int Period = 0;               // 1 to 12
    vovida::Currency Totals;      // GLActual's amount (a missing row counts 0)
    vovida::Currency History;     // the sum of GLHist
};

struct TFiguresCheck {
    std::vector<TFigureDisagreement> Disagreements;     // in periods history covers
    std::set<std::pair<int, int>> Uncovered;            // (year, period) with amounts and no history
    std::vector<std::pair<TAccountKey, int>> NotActual; // GLActual rows (key, year) not marked actual
    bool Agree() const { return Disagreements.empty() && NotActual.empty(); }
};

// Compares GLActual with GLHist of the open company, for Year only (0: every
// year).
TFiguresCheck CheckFigures(int Year = 0);

// Report lines naming each account and year in Check: "5110 Auto Supplies,
// 2026: period 12 GL Totals 2,735.37, GL History 0.00", at most Limit of them,
// then how many more.
std::vector<std::string> DisagreementLines(const TFiguresCheck& Check, std::size_t Limit = 20);

// When GL Totals of Year disagree with GL History (or hold rows not marked
// actual), or GL History of Year is short of rows a repair lost
// (lost_history.h): what to tell before figures are used, naming the accounts
// and the rows lost, and what mends them; empty when neither.
std::string FiguresDisagreementText(int Year);

// A whole number with thousands separated by commas: "87,090".
std::string ThousandsText(std::int64_t Value);

// An account key as the report names it: "5110 Auto Supplies", with its
// sub-accounts' codes ("5110-01"); an account no longer in the chart of
// accounts by its GLAccountID.
std::string AccountKeyName(const TAccountKey& Key);

// How Pack/Repair's report names a lost record's values: a GLAccountID as its
// account ("account 3110 Retained Earnings"), a sub-account by its code, an
// empty sub-account not at all, every other field by name and value. Reads
// the chart of accounts once; raises when it can't be read.
TValueNamer AccountValueNamer();

// One row of a closed year, as the carry-forward reads it.
struct TClosingRow {
    TAccountKey Key;
    std::string ActualBudget;        // the row's own, given to a row the carry makes
    int AccountType = 0;             // 1 Asset .. 5 Equity
    bool RetainedEarnings = false;
    vovida::Currency Closing;        // OpeningBal + Amount1 .. Amount12
};

// An opening balance of the year after: set on the row of Key (made when
// missing, unless the opening is 0 and Always is false).
struct TCarriedOpening {
    TAccountKey Key;
    std::string ActualBudget;
    vovida::Currency Opening;
    bool Always = false;
};

// The year-end's rule: balance-sheet accounts keep their closing balance;
// revenue and expense accounts start from 0 and their closings, with those of
// the retained-earnings account's rows, go to the row of RetainedID (without
// sub-accounts). Rows empty gives none.
std::vector<TCarriedOpening> CarriedOpenings(const std::vector<TClosingRow>& Rows, std::int32_t RetainedID);

// The mend of the GL figures, run by Pack/Repair after it repaired GLActual
// or GLHist, or found GL Totals disagreeing with GL History or a year's
// openings not summing to 0:
// where history covers a period, GLActual's amounts of it are made anew from
// history (rows not marked actual become actual rows); then each year the
// year-end carried forward into (the year's rows hold opening balances) has
// its openings checked against the closings of the year before by the
// year-end's rule (what the year-end leaves once it has written every opening,
// the retained earnings account's among them), and a lost or wrong opening is
// carried forward again from
// that year when its GL Totals can be vouched for, or else named with its
// account and amount. Runs in one transaction over GLActual. HistoryWhole
// false (GL History lost rows, in this repair or one before) makes nothing
// anew and only names the disagreements; ActualLostRows (this repair dropped
// GLActual rows) leaves the years GL History can't vouch for unvouched.
// Returns the report lines.
std::vector<std::string> MendFiguresFromHistory(bool HistoryWhole, bool ActualLostRows);

// One year's GL Totals summed over every account: its opening balances, and
// each period's amounts. A year in balance has every sum 0.
struct TYearBalance {
    int Year = 0;
    vovida::Currency Openings;
    std::array<vovida::Currency, 12> Periods{};
    bool Balanced() const;
};

// Each year GL Totals hold rows of, read exactly, in year order.
std::vector<TYearBalance> YearBalances();

// The report line of the trial balance check over Years: that the openings
// and each period of every year sum to 0.00, or which years don't and by how
// much.
std::string TrialBalanceCheckLine(const std::vector<TYearBalance>& Years);

// A GL History row a posted voucher's line calls for.
struct TLostHistoryRow {
    std::int32_t JVID = 0;
    TAccountKey Key;
    int Year = 0;
    int Period = 0;
    vovida::Currency Amount;
    auto operator<=>(const TLostHistoryRow&) const = default;
};

// The GL History rows the posted vouchers' lines call for (an auto-reversing
// voucher's reversal in the next period too) that GL History doesn't hold.
std::vector<TLostHistoryRow> MissingHistoryRows();

// Report lines naming Rows ("JV 1034 of period 3/2026, 5110 Auto Supplies,
// 8.00 in 3/2026: its GL History row was lost"), at most Limit, then how many
// more.
std::vector<std::string> LostHistoryRowLines(const std::vector<TLostHistoryRow>& Rows, std::size_t Limit = 20);

// After GLHist lost rows: each posted voucher line whose history row is
// missing, as LostHistoryRowLines names it.
std::vector<std::string> LostHistoryLines(std::size_t Limit = 20);

// After GLAccnt lost rows: each GLAccountID that vouchers, history, GL Totals
// or budgets still name and the chart of accounts no longer holds, with what
// they tell of it.
std::vector<std::string> LostAccountLines();

}  // namespace ostrel
