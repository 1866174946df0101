/*
 * Brings the query rows and report figures of two sides to one text form and describes the first
 * difference found. Money is written as its raw integer, so equal texts mean equal amounts to the
 * ten-thousandth. The line builders put a report's totals or headings ahead of its details, and
 * CompareFigures takes their results; CompareRows does the same work for raw query rows. An empty
 * result means agreement.
 */
#include "bench/report_runs.h"

#include <algorithm>

#include "storage/lib/ansi_text.h"
#include "storage/lib/currency.h"

namespace ledgerbench {

using namespace ostrel;
using vovida::Currency;

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
std::string Money(const Currency& c) { return std::to_string(c.Value); }
// A missing amount gives "-", so it differs from a zero, "0".
std::string Money(const std::optional<Currency>& c) { return c ? Money(*c) : std::string("-"); }

}  // namespace

// Integers pass through here as well: 3 becomes "30000" and 1.5 becomes "15000".
std::string NumberText(double Value) {
    Currency c;
    Currency::FromDouble(Value, c);
    return std::to_string(c.Value);
}

std::string TextValue(const std::string& Text) {
    // The apostrophe keeps the text NULL apart from a null value, and the text 30000 apart from
    // the number 3.
    std::string value(1, '\'');
    value += Trimmed(Text);
    return value;
}

bool IsTextField(TFieldType Type) {
    return Type == ftString || Type == ftMemo || Type == ftFixedChar || Type == ftWideString;
}

int ColumnOf(const std::vector<std::string>& columns, const std::string& name) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // With duplicate names the first column wins.
        if (vovida::AnsiSameText(columns[i], name)) return static_cast<int>(i);
    }
    return -1;
}

std::optional<std::string> CompareRows(const TQueryRows& mine, const TQueryRows& theirs) {
    if (mine.Columns.size() != theirs.Columns.size()) {
        return "columns: " + std::to_string(mine.Columns.size()) + " / " + std::to_string(theirs.Columns.size());
    }
    if (mine.Rows.size() != theirs.Rows.size()) {
        return "rows: " + std::to_string(mine.Rows.size()) + " / " + std::to_string(theirs.Rows.size());
    }
    // Order is checked before the sorting below discards it. These four columns are found by name
    // on each side; the values of the rest are matched by position.
    for (const char* name : {"GLAccount", "SubAccount1", "SubAccount2", "SubAccount3"}) {
        const int a = ColumnOf(mine.Columns, name), b = ColumnOf(theirs.Columns, name);
        if (a < 0 || b < 0) return std::string("no column ") + name;
        for (std::size_t r = 0; r < mine.Rows.size(); ++r) {
            if (mine.Rows[r][a] != theirs.Rows[r][b]) return "order differs at row " + std::to_string(r) + ", " + name;
        }
    }
    // Sorted copies, because rows that tie on the account display may come in either order.
    auto a = mine.Rows, b = theirs.Rows;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (std::size_t r = 0; r < a.size(); ++r) {
        if (a[r] == b[r]) continue;
        std::string text = "row differs:";
        for (std::size_t c = 0; c < a[r].size(); ++c) {
            // The pair are neighbours after sorting, not surely the same record: one differing
            // value can move a row and shift those after it.
            if (a[r][c] != b[r][c]) text += " " + mine.Columns[c] + " " + a[r][c] + " / " + b[r][c];
        }
        return text;
    }
    return std::nullopt;
}

using TFigureLines = std::vector<std::string>;

std::optional<std::string> CompareFigures(const TFigureLines& mine, const TFigureLines& theirs) {
    for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i) {
        if (mine[i] != theirs[i]) return "figure line " + std::to_string(i) + ": " + mine[i] + "  /  " + theirs[i];
    }
    if (mine.size() != theirs.size()) {
        return "figure lines: " + std::to_string(mine.size()) + " / " + std::to_string(theirs.size());
    }
    return std::nullopt;
}

TFigureLines SummaryLines(const TLedgerSummary& s) {
    TFigureLines lines;
    for (const TSummaryLine* l : {&s.Totals}) {
        lines.push_back("totals|" + Money(l->Opening) + "|" + Money(l->Debits) + "|" + Money(l->Credits) + "|" + Money(l->Closing));
    }
    for (const TSummaryLine& l : s.Lines) {
        lines.push_back(l.GLAccountwSubs + "|" + l.AccountNamewSubs + "|" + Money(l.Opening) + "|" + Money(l.Debits) + "|" +
                        Money(l.Credits) + "|" + Money(l.Closing));
    }
    return lines;
}

TFigureLines TrialBalanceLines(const TTrialBalance& tb) {
    TFigureLines lines;
    auto text = [](const TTrialBalanceLine& l) {
        return l.GLAccountwSubs + "|" + l.AccountNamewSubs + "|" + l.AccountTypeName + "|" + Money(l.ActualChange) + "|" +
               Money(l.ActualBalance) + "|" + Money(l.BudgetChange) + "|" + Money(l.BudgetBalance);
    };
    // The same text form serves totals and details, again with the totals in front.
    lines.push_back(text(tb.Totals));
    for (const TTrialBalanceLine& l : tb.Lines) lines.push_back(text(l));
    return lines;
}

TFigureLines LedgerLines(const std::vector<TLedgerAccount>& accounts) {
    TFigureLines lines;
    for (const TLedgerAccount& a : accounts) {
        // The number of entries is part of the account's line, so a lost entry shows here before
        // the entries are compared.
        lines.push_back(a.GLAccountwSubs + "|" + a.AccountNamewSubs + "|" + Money(a.Opening) + "|" + Money(a.TotalDebits) +
                        "|" + Money(a.TotalCredits) + "|" + std::to_string(a.Entries.size()));
        for (const TLedgerEntry& e : a.Entries) {
            // The date goes out as a number in ten-thousandths too: day 45292 becomes 452920000.
            lines.push_back("  " + NumberText(e.TransDate) + "|" + std::to_string(e.JVNumber) + "|" + e.Description + "|" +
                            Money(e.Amount) + "|" + Money(e.Debit) + "|" + Money(e.Credit) + "|" + Money(e.Balance));
        }
    }
    return lines;
}

std::string StatementLine(int lineNo, int seq, const std::string& type, const std::string& heading,
                          const TStatementLayout& layout, const TStatementFigures& figures) {
    std::string text = std::to_string(lineNo) + "|" + std::to_string(seq) + "|" + type + "|" + heading;
    for (const TStatementColumn& c : layout.Columns) {
        // Disabled columns leave no empty place, so a line has one figure for each enabled column.
        if (!c.Enabled) continue;
        text += '|';
        text += Money(figures[c.Field]);
    }
    return text;
}

}  // namespace ledgerbench
