// The vocabulary of custom financial statements and the arithmetic of one
// statement line, with no table and no window:
//  - the seven line types and the eight column formats, as stored in FStmtLin
//    and FStmt;
//  - the line totals: four sets of 13 amounts (opening balance, periods 1 to
//    12) of actual this year, actual last year, budget this year and budget
//    last year, in the currency type with the ledger's sign;
//  - the sign rule of a line type under a column format;
//  - the thirteen figures a line prints (net changes, balances, variances);
//  - the columns a format prints, with their captions, for one report run.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "storage/lib/currency.h"

namespace ostrel {

inline constexpr std::array<const char*, 7> kStatementLineTypes = {
    "Heading", "Detail", "Detail Revenue", "Detail Li Eq", "Total", "Total Revenue", "Total Li Eq"};
inline constexpr std::array<const char*, 8> kStatementColumnFormats = {
    "Net Change: Simple",   "Net Change: Compare period", "Net Change: Compare year",
    "Net Change: Compare budget", "Balance: Simple", "Balance: Compare period",
    "Balance: Compare year", "Balance: Compare budget"};
// Accepted by the calculation as "Net Change: Compare period"; never offered.
inline constexpr const char* kCompareMonthFormat = "Net Change: Compare month";

bool IsStatementLineType(std::string_view lineType);
bool IsDetailLineType(std::string_view lineType);  // "Detail", "Detail Revenue", "Detail Li Eq"
bool IsTotalLineType(std::string_view lineType);   // "Total", "Total Revenue", "Total Li Eq"
// The detail type a total adds up: "Detail" for "Total" and so on; empty otherwise.
const char* MatchingDetailType(std::string_view totalType);
// The format begins with "Balance" (the balance-sheet family); otherwise it is
// the net-change family.
bool IsBalanceFormat(std::string_view columnFormat);
bool IsBudgetFormat(std::string_view columnFormat);

// Which of the four sets of line totals.
enum TAmountSet { asActualThisYear, asActualLastYear, asBudgetThisYear, asBudgetLastYear };

// Opening balance then periods 1 to 12.
using TYearAmounts = std::array<vovida::Currency, 13>;

struct TStatementAmounts {
    std::array<TYearAmounts, 4> Sets{};  // indexed by TAmountSet
    void Clear() { Sets = {}; }
    void Add(TAmountSet set, const TYearAmounts& amounts);
    void Add(const TStatementAmounts& other);
};

// Negates what the line's sign rule asks: actual sets of "... Revenue" lines
// under a "Net Change" format and of "... Li Eq" lines under a "Balance" format,
// the budget sets too under that family's budget format.
void ApplySignRule(std::string_view lineType, std::string_view columnFormat, TStatementAmounts& amounts);

// The calculated fields of a statement line.
enum class TStmtField {
    None = -1,
    ActChgThisMon, ActChgLastMon, ActChgThisMonLastYr, ActChgYTD, ActChgYTDLastYr,
    ActBalThisMon, ActBalLastMon, ActBalThisMonLastYr, BudChgThisMon, BudChgYTD, BudBalThisMon,
    Variance1, Variance2
};
inline constexpr int kStmtFieldCount = 13;
const char* StmtFieldName(TStmtField field);

struct TStatementFigures {
    std::array<vovida::Currency, kStmtFieldCount> Values{};
    vovida::Currency operator[](TStmtField field) const {
        return field == TStmtField::None ? vovida::Currency{} : Values[static_cast<int>(field)];
    }
};

// The figures of signed line totals for periods periodFrom (to periodTo, 0 for
// one period), with the variances of columnFormat.
TStatementFigures ComputeFigures(const TStatementAmounts& amounts, std::string_view columnFormat,
                                 int periodFrom, int periodTo);

// One printed amount column of a run.
struct TStatementColumn {
    TStmtField Field = TStmtField::None;
    std::string Caption;       // second header row
    std::string UpperCaption;  // first header row
    bool Enabled = false;      // caption, rule, amount and account figure print
    bool UpperEnabled = false;
};

// What PrepareStatement works out from the format and the periods asked for.
struct TStatementLayout {
    int PeriodFrom = 1;        // after the one-period collapse
    int PeriodTo = 0;
    std::string PeriodLine;    // "Period: 3/2024" or "Period: 3/2024 - 5/2024"
    std::array<TStatementColumn, 6> Columns;
};
TStatementLayout PrepareStatementLayout(std::string_view columnFormat, int reportYear, int periodFrom,
                                        int periodTo);

// The figure an account-detail row prints in column (0 to 5) that shows field:
// the field itself when the column may show it for an account, else None.
TStmtField AccountColumnField(int column, TStmtField field);

// "#,###,##0.00#;(#,###,##0.00#)", the display of every statement amount.
inline constexpr const char* kStatementAmountFormat = "#,###,##0.00#;(#,###,##0.00#)";

}  // namespace ostrel
