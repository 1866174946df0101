// The automatic creation of an income statement or a balance sheet from the
// chart of accounts: one detail line per account grouped by type, with
// headings, totals and the links between them. The rows go into the statement
// tables named by the target, which may be the company's or in-memory copies
// ("Memory" database); the accounts always come from the company's GLAccnt.
//
// Headings and detail lines take Seq and LineNo 1, 2, 3 ... in the order
// written; total lines take Seq N+100, N+101, ... (N the number of accounts in
// the chart when the build starts) and the next LineNo. Every range is one
// account (AccountTo Null, no sub-account filters).
#pragma once

#include <string>

namespace ostrel {

// Where the statement rows go.
struct TStatementTarget {
    std::string DatabaseName = "myDatabase";  // on "mySession"
    std::string LinesTable = "FStmtLin.DAT";
    std::string RangesTable = "FStmtLAc.DAT";
    std::string LinksTable = "FStmtLTo.DAT";
    // The rows written through exclusively opened tables: for private copies that
    // no one else opens meanwhile, whose writes then are not flushed row by row.
    bool Exclusive = false;
};

// The numbers a designer continues with after a build.
struct TStatementNumbers {
    int NextSeq = 1;
    int NextLineNo = 1;
};

// The title and format an AutoCreate leaves: an income statement keeps a title
// beginning with "Income" or "Profit" (else "Income Statement") and a "Net
// Change" format (else "Net Change: Simple"); a balance sheet keeps a title
// beginning with "Balance" (else "Balance Sheet") and a "Balance" format (else
// "Balance: Simple"). Letter case counts.
void AutoCreateTitleAndFormat(bool incomeStatement, std::string& title, std::string& columnFormat);

class TStatementGenerator {
public:
    TStatementGenerator(TStatementTarget target, int stmtID);

    // Deletes every range, link and line of the statement, in that order.
    void ClearStatementLines();
    // Writes the income statement's rows; NextSeq is N+103.
    TStatementNumbers BuildIncomeStatement();
    // Writes the balance sheet's rows; NextSeq is N+104.
    TStatementNumbers BuildBalanceSheet();

private:
    TStatementTarget target_;
    int stmtID_;
};

}  // namespace ostrel
