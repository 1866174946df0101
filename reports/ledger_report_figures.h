// What the ledger reports print, worked out from the rows of their queries:
// the trial balance's change and balance per account key, the general ledger
// summary's opening, debits, credits and closing, and the general ledger's
// lines with their running balance. All arithmetic is in the currency type;
// the layouts only place these figures.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "storage/lib/currency.h"

namespace ostrel {

class TDataSet;
class TField;

// One yearly amount row of GLActual or GLBudget with its account display.
struct TLedgerKeyRow {
    int GLAccountID = 0;
    std::array<std::optional<int>, 3> SubAccountID;  // nullopt for Null
    std::string ActualBudget = "A";
    int AccountType = 0;
    std::string GLAccountwSubs, AccountNamewSubs;
    vovida::Currency OpeningBal;
    std::array<vovida::Currency, 12> Amount{};  // Null read as 0
};

// The fields of the ledger reports in a query's open fields (GLAccountID,
// SubAccount1ID..3ID, GLAccount, AccountName, SubAccount1..3,
// SubAccount1Name..3Name, OpeningBal, Amount1..12 and, where present,
// ActualBudget and AccountType), looked up once for a walk over its rows. A
// missing field raises as FieldByName does; valid while the query stays open.
struct TLedgerKeyFields {
    explicit TLedgerKeyFields(const TDataSet& data);
    const TField* GLAccountID = nullptr;
    std::array<const TField*, 3> SubAccountID{}, SubAccount{}, SubAccountName{};
    const TField *GLAccount = nullptr, *AccountName = nullptr, *OpeningBal = nullptr;
    const TField *ActualBudget = nullptr, *AccountType = nullptr;  // none when the query lacks them
    std::array<const TField*, 12> Amount{};
};

// The current record of a query with the fields of the ledger reports.
TLedgerKeyRow ReadLedgerKeyRow(const TLedgerKeyFields& fields);
// Whether the current record holds the account key of row.
bool HoldsKey(const TLedgerKeyFields& fields, const TLedgerKeyRow& row);

// OpeningBal plus the amounts of periods 1 to period - 1.
vovida::Currency OpeningBalanceAt(const TLedgerKeyRow& row, int period);
// OpeningBal plus the amounts of periods 1 to period.
vovida::Currency BalanceAtEnd(const TLedgerKeyRow& row, int period);

struct TChangeAndBalance {
    vovida::Currency Change, Balance;
};
// The trial balance's figures of one row for period p, or periods p to t when
// t is 1 or more (a change of 0 when t is before p).
TChangeAndBalance TrialBalanceFigures(const TLedgerKeyRow& row, int p, int t);

struct TTrialBalanceLine {
    std::string AccountTypeName, GLAccountwSubs, AccountNamewSubs;
    vovida::Currency ActualChange, ActualBalance, BudgetChange, BudgetBalance;
};
struct TTrialBalance {
    std::vector<TTrialBalanceLine> Lines;  // one per account key
    TTrialBalanceLine Totals;              // the four sums over all rows
};
// Rows in report order; the rows next to each other with the same account
// display make one line (actual "A" rows to the actual columns, any other to
// the budget columns).
TTrialBalance BuildTrialBalance(const std::vector<TLedgerKeyRow>& rows, int p, int t);

struct TSummaryLine {
    std::string GLAccountwSubs, AccountNamewSubs;
    vovida::Currency Opening, Debits, Credits, Closing;
};
struct TLedgerSummary {
    std::vector<TSummaryLine> Lines;
    TSummaryLine Totals;
};
// One line per row; debits and credits (both positive) are the sums of its
// history lines in the range.
TSummaryLine SummaryLine(const TLedgerKeyRow& row, int p, vovida::Currency debits, vovida::Currency credits);

// The history lines of a key in the range, added up as the summary prints them.
struct TDebitsCredits {
    vovida::Currency Debits, Credits;  // both positive
    // A positive amount is a debit, a negative one a credit.
    void Add(vovida::Currency amount);
};
// Appends the line of row with its history's moves to summary, adding it to
// the report totals.
void AddSummaryLine(TLedgerSummary& summary, const TLedgerKeyRow& row, int p, const TDebitsCredits& moves);

// A posted history line as the general ledger prints it.
struct TLedgerEntry {
    double TransDate = 0;
    int JVNumber = 0;
    std::string Description;
    vovida::Currency Amount;
    std::optional<vovida::Currency> Debit, Credit;  // a zero amount is a credit
    vovida::Currency Balance;                       // running, after this line
};
struct TLedgerAccount {
    std::string GLAccountwSubs, AccountNamewSubs;
    vovida::Currency Opening;
    std::vector<TLedgerEntry> Entries;
    vovida::Currency TotalDebits, TotalCredits;  // the period totals (credits positive)
};
// Fills Debit, Credit and the running balance of the entries from Opening, and
// the period totals.
void RunLedgerAccount(TLedgerAccount& account);

// The history description with the vendor or customer of an AP or AR line:
// description + " for " + name + " (" + number + ")"; the plain description
// for other sources or when the party is unknown.
std::string TransDescriptionPlus(const std::string& description, const std::string& source,
                                 const std::optional<std::pair<std::string, std::string>>& party);

// "Period: p/y", or "Period: p/y - pt/yt" when pt is 1 or more.
std::string PeriodCaption(int p, int y, int pt, int yt);

}  // namespace ostrel
