#include "reports/ledger_report_figures.h"

#include "balances/balances_common.h"
#include "ledger/ledger_common.h"
#include "platform/dataset.h"
#include "platform/field.h"

namespace ostrel {

using vovida::Currency;

namespace {

std::optional<std::string> TextOf(const TDataSet& data, const std::string& name) {
    const TField* f = data.FieldByName(name);
    if (f->IsNull()) return std::nullopt;
    return f->AsString();
}

Currency MoneyOf(const TDataSet& data, const std::string& name) {
    const TField* f = data.FieldByName(name);
    return f->IsNull() ? Currency{} : f->AsCurrency();
}

// The amounts of periods from to to (1-based, both included, clipped to 1..12).
Currency SumOfPeriods(const TLedgerKeyRow& row, int from, int to) {
    Currency sum;
    for (int k = std::max(from, 1); k <= std::min(to, 12); ++k) sum += row.Amount[k - 1];
    return sum;
}

}  // namespace

TLedgerKeyRow ReadLedgerKeyRow(const TDataSet& data) {
    TLedgerKeyRow row;
    row.GLAccountID = data.FieldByName("GLAccountID")->AsInteger();
    std::array<std::optional<std::string>, 3> subs, names;
    for (int level = 0; level < 3; ++level) {
        const std::string n = std::to_string(level + 1);
        const TField* id = data.FieldByName("SubAccount" + n + "ID");
        if (!id->IsNull()) row.SubAccountID[level] = id->AsInteger();
        subs[level] = TextOf(data, "SubAccount" + n);
        names[level] = TextOf(data, "SubAccount" + n + "Name");
    }
    row.GLAccountwSubs = GLAccountwSubs(data.FieldByName("GLAccount")->AsString(), subs).substr(0, 28);
    row.AccountNamewSubs = AccountNamewSubs(data.FieldByName("AccountName")->AsString(), names).substr(0, 89);
    if (const TField* f = data.FindField("ActualBudget")) row.ActualBudget = f->AsString();
    if (const TField* f = data.FindField("AccountType"); f && !f->IsNull()) row.AccountType = f->AsInteger();
    row.OpeningBal = MoneyOf(data, "OpeningBal");
    for (int k = 0; k < 12; ++k) row.Amount[k] = MoneyOf(data, "Amount" + std::to_string(k + 1));
    return row;
}

Currency OpeningBalanceAt(const TLedgerKeyRow& row, int period) {
    return row.OpeningBal + SumOfPeriods(row, 1, period - 1);
}

Currency BalanceAtEnd(const TLedgerKeyRow& row, int period) { return row.OpeningBal + SumOfPeriods(row, 1, period); }

TChangeAndBalance TrialBalanceFigures(const TLedgerKeyRow& row, int p, int t) {
    if (t < 1) return {SumOfPeriods(row, p, p), BalanceAtEnd(row, p)};
    return {t >= p ? SumOfPeriods(row, p, t) : Currency{}, BalanceAtEnd(row, t)};
}

TTrialBalance BuildTrialBalance(const std::vector<TLedgerKeyRow>& rows, int p, int t) {
    TTrialBalance report;
    const TLedgerKeyRow* previous = nullptr;
    for (const TLedgerKeyRow& row : rows) {
        if (!previous || previous->GLAccountwSubs != row.GLAccountwSubs) {
            report.Lines.push_back({AccountTypeName(row.AccountType), row.GLAccountwSubs, row.AccountNamewSubs, {}, {}, {}, {}});
        }
        previous = &row;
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
    return {row.GLAccountwSubs, row.AccountNamewSubs, opening, debits, credits, opening - credits + debits};
}

void RunLedgerAccount(TLedgerAccount& account) {
    Currency balance = account.Opening;
    account.TotalDebits = account.TotalCredits = Currency{};
    for (TLedgerEntry& e : account.Entries) {
        if (e.Amount > Currency{}) {
            e.Debit = e.Amount;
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
    if (pt >= 1) caption += " - " + std::to_string(pt) + "/" + std::to_string(yt);
    return caption;
}

}  // namespace ostrel
