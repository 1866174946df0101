/*
 * Turns the records of an open ledger query into the amounts and texts that the reports print.
 * TLedgerKeyFields looks the fields up once, ReadLedgerKeyRow copies the current record into a
 * TLedgerKeyRow, and the functions after HoldsKey work on such rows and other plain values without
 * touching the query. Balances come from the opening balance plus the amounts of the periods,
 * where a positive amount is a debit and a negative one a credit. No state is kept between calls:
 * results are returned or written into the structs passed in.
 */
#include "reports/ledger_report_figures.h"

#include "balances/balances_common.h"
#include "ledger/ledger_common.h"
#include "platform/dataset.h"
#include "platform/field.h"

namespace ostrel {

using vovida::Currency;

namespace {

std::optional<std::string> TextOf(const TField* f) {
    if (f->IsNull()) return std::nullopt;
    return f->AsString();
}

Currency MoneyOf(const TField* f) { return f->IsNull() ? Currency{} : f->AsCurrency(); }

// The amounts of periods from to to (1-based, both included, clipped to 1..12).
Currency SumOfPeriods(const TLedgerKeyRow& row, int from, int to) {
    Currency sum;
    // A range that ends before it starts adds nothing, which OpeningBalanceAt relies on: for
    // period 1 it asks for periods 1 to 0 and gets 0.
    for (int k = std::max(from, 1); k <= std::min(to, 12); ++k) sum += row.Amount[k - 1];
    return sum;
}

}  // namespace

TLedgerKeyFields::TLedgerKeyFields(const TDataSet& data) : GLAccountID(data.FieldByName("GLAccountID")) {
    for (int level = 0; level < 3; ++level) {
        const std::string n = std::to_string(level + 1);
        SubAccountID[level] = data.FieldByName("SubAccount" + n + "ID");
        SubAccount[level] = data.FieldByName("SubAccount" + n);
        SubAccountName[level] = data.FieldByName("SubAccount" + n + "Name");
    }
    GLAccount = data.FieldByName("GLAccount");
    AccountName = data.FieldByName("AccountName");
    ActualBudget = data.FindField("ActualBudget");
    AccountType = data.FindField("AccountType");
    OpeningBal = data.FieldByName("OpeningBal");
    for (int k = 0; k < 12; ++k) Amount[k] = data.FieldByName("Amount" + std::to_string(k + 1));
}

TLedgerKeyRow ReadLedgerKeyRow(const TLedgerKeyFields& fields) {
    TLedgerKeyRow row;
    row.GLAccountID = fields.GLAccountID->AsInteger();
    std::array<std::optional<std::string>, 3> subs, names;
    for (int level = 0; level < 3; ++level) {
        const TField* id = fields.SubAccountID[level];
        if (!id->IsNull()) row.SubAccountID[level] = id->AsInteger();
        subs[level] = TextOf(fields.SubAccount[level]);
        names[level] = TextOf(fields.SubAccountName[level]);
    }
    // BuildTrialBalance compares this text after the cut to 28 bytes, so the length also decides
    // which neighbouring rows share a line.
    row.GLAccountwSubs = GLAccountwSubs(fields.GLAccount->AsString(), subs).substr(0, 28);
    row.AccountNamewSubs = AccountNamewSubs(fields.AccountName->AsString(), names).substr(0, 89);
    // An account the chart of accounts lost still has figures: named by what they hold of it.
    if (fields.GLAccount->IsNull())
        row.AccountNamewSubs = "GLAccountID " + std::to_string(row.GLAccountID) + " (not in the chart of accounts)";
    // Without these fields the row keeps its defaults, "A" and 0, so its figures count as actual.
    if (fields.ActualBudget) row.ActualBudget = fields.ActualBudget->AsString();
    if (fields.AccountType && !fields.AccountType->IsNull()) row.AccountType = fields.AccountType->AsInteger();
    row.OpeningBal = MoneyOf(fields.OpeningBal);
    for (int k = 0; k < 12; ++k) row.Amount[k] = MoneyOf(fields.Amount[k]);
    return row;
}

bool HoldsKey(const TLedgerKeyFields& fields, const TLedgerKeyRow& row) {
    if (fields.GLAccountID->AsInteger() != row.GLAccountID) return false;
    for (int level = 0; level < 3; ++level) {
        const TField* id = fields.SubAccountID[level];
        // A Null sub-account matches only nullopt, not an ID of 0.
        if ((id->IsNull() ? std::nullopt : std::optional<int>(id->AsInteger())) != row.SubAccountID[level]) return false;
    }
    return true;
}

// With an opening balance of 100 and amounts 10, 20 and 30, period 3 gives 130 and period 4 gives
// 160.
Currency OpeningBalanceAt(const TLedgerKeyRow& row, int period) {
    return row.OpeningBal + SumOfPeriods(row, 1, period - 1);
}

Currency BalanceAtEnd(const TLedgerKeyRow& row, int period) { return row.OpeningBal + SumOfPeriods(row, 1, period); }

TChangeAndBalance TrialBalanceFigures(const TLedgerKeyRow& row, int p, int t) {
    // A t below 1 means the single period p. For p = 3, t = 5 the change covers periods 3 to 5 and
    // the balance runs to the end of 5; for t = 2 the change is 0 but the balance is still that of
    // period 2.
    if (t < 1) return {SumOfPeriods(row, p, p), BalanceAtEnd(row, p)};
    return {t >= p ? SumOfPeriods(row, p, t) : Currency{}, BalanceAtEnd(row, t)};
}

TTrialBalance BuildTrialBalance(const std::vector<TLedgerKeyRow>& rows, int p, int t) {
    TTrialBalance report;
    const TLedgerKeyRow* previous = nullptr;
    for (const TLedgerKeyRow& row : rows) {
        // Only the row just before is compared, so the rows must arrive sorted: an account that
        // comes back later starts a second line.
        if (!previous || previous->GLAccountwSubs != row.GLAccountwSubs) {
            report.Lines.push_back({AccountTypeName(row.AccountType), row.GLAccountwSubs, row.AccountNamewSubs, {}, {}, {}, {}});
        }
        previous = &row;
        // Taken after the push_back, which may move the lines in memory.
        TTrialBalanceLine& line = report.Lines.back();
        const TChangeAndBalance figures = TrialBalanceFigures(row, p, t);
        const bool actual = row.ActualBudget == "A";
        (actual ? line.ActualChange : line.BudgetChange) += figures.Change;
        (actual ? line.ActualBalance : line.BudgetBalance) += figures.Balance;
        (actual ? report.Totals.ActualChange : report.Totals.BudgetChange) += figures.Change;
        (actual ? report.Totals.ActualBalance : report.Totals.BudgetBalance) += figures.Balance;
    }
    return report;
}

TSummaryLine SummaryLine(const TLedgerKeyRow& row, int p, Currency debits, Currency credits) {
    const Currency opening = OpeningBalanceAt(row, p);
    // Credits are positive here and so are subtracted: opening 100, debits 50 and credits 30 close
    // at 120.
    return {row.GLAccountwSubs, row.AccountNamewSubs, opening, debits, credits, opening - credits + debits};
}

void TDebitsCredits::Add(Currency amount) {
    if (amount.Value > 0) Debits += amount;
    else Credits -= amount;
}

// The moves must start at period p, since the opening balance already holds the periods before it.
void AddSummaryLine(TLedgerSummary& summary, const TLedgerKeyRow& row, int p, const TDebitsCredits& moves) {
    const TSummaryLine line = SummaryLine(row, p, moves.Debits, moves.Credits);
    summary.Totals.Opening += line.Opening;
    summary.Totals.Debits += line.Debits;
    summary.Totals.Credits += line.Credits;
    summary.Totals.Closing += line.Closing;
    summary.Lines.push_back(line);
}

void RunLedgerAccount(TLedgerAccount& account) {
    // Entries must be in print order: from 100, amounts 40 and -15 give balances 140 and 125.
    Currency balance = account.Opening;
    account.TotalDebits = account.TotalCredits = Currency{};
    for (TLedgerEntry& e : account.Entries) {
        if (e.Amount > Currency{}) {
            e.Debit = e.Amount;
            // Clearing the other side, like zeroing the totals above, lets the same account be run
            // again.
            e.Credit.reset();
            account.TotalDebits += e.Amount;
        } else {
            e.Debit.reset();
            e.Credit = -e.Amount;
            account.TotalCredits -= e.Amount;
        }
        balance += e.Amount;
        e.Balance = balance;
    }
}

std::string TransDescriptionPlus(const std::string& description, const std::string& source,
                                 const std::optional<std::pair<std::string, std::string>>& party) {
    if ((source != "AP" && source != "AR") || !party) return description;
    return description + " for " + party->first + " (" + party->second + ")";
}

std::string PeriodCaption(int p, int y, int pt, int yt) {
    std::string caption = "Period: " + std::to_string(p) + "/" + std::to_string(y);
    // The year yt is used only with a pt of 1 or more, the same test as for t in
    // TrialBalanceFigures.
    if (pt >= 1) caption += " - " + std::to_string(pt) + "/" + std::to_string(yt);
    return caption;
}

}  // namespace ostrel
