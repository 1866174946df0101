// A report run of the reports benchmark, as both sides give it: the report and
// the wizard's entries, the SQL text and parameter values taken from the
// program's report, and what a run gives as text that the two sides are
// compared by (query rows, and the report's figures line by line; money in
// ten-thousandths).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db_types.h"
#include "platform/variant.h"
#include "reports/ledger_report_figures.h"
#include "reports/statement_model.h"

namespace ledgerbench {

enum class TKind { TrialBalance, Summary, Ledger, BalanceSheet, IncomeStatement };

struct TReport {
    const char* Title;
    TKind Kind;
    int Period, PeriodTo;  // the wizard's entries for kYear (PeriodTo 0: none)
    // Taken from the program's report in the checked run.
    std::string Sql;
    std::map<std::string, ostrel::Variant> Params;  // by name, without the colon
    std::string ColumnFormat;                       // of a statement
    bool Ledger() const { return Kind == TKind::TrialBalance || Kind == TKind::Summary || Kind == TKind::Ledger; }
};

// A query's columns and rows, each value as text: "NULL", a text marked with a
// leading apostrophe (trailing blanks dropped), or a number in ten-thousandths.
struct TQueryRows {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
};
std::string NumberText(double Value);
std::string TextValue(const std::string& Text);
// A field type whose values are text.
bool IsTextField(ostrel::TFieldType Type);

// The index of column Name (letter case ignored), or -1.
int ColumnOf(const std::vector<std::string>& Columns, const std::string& Name);
// What differs between the rows of two sides: the columns, the rows as
// multisets, or the order of the account display (GLAccount, SubAccount1 to 3);
// nothing when they agree.
std::optional<std::string> CompareRows(const TQueryRows& Mine, const TQueryRows& Theirs);

// A report's figures, one text per printed line, in print order.
using TFigureLines = std::vector<std::string>;
std::optional<std::string> CompareFigures(const TFigureLines& Mine, const TFigureLines& Theirs);
TFigureLines SummaryLines(const ostrel::TLedgerSummary& Summary);
TFigureLines TrialBalanceLines(const ostrel::TTrialBalance& Balances);
TFigureLines LedgerLines(const std::vector<ostrel::TLedgerAccount>& Accounts);
// A statement line with the figures of its layout's columns.
std::string StatementLine(int LineNo, int Seq, const std::string& Type, const std::string& Heading,
                          const ostrel::TStatementLayout& Layout, const ostrel::TStatementFigures& Figures);

}  // namespace ledgerbench
