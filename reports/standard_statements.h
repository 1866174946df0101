// The wizard's Balance Sheet and Income Statement: built from the chart of
// accounts as statement 1 in the in-memory tables "\Memory\FStmtLin",
// "\Memory\FStmtLAc" and "\Memory\FStmtLTo", and dropped again when their
// preview has closed. While a preview holds the tables open, a second build
// fails on the drop (engine error 11013) with the in-use message.
#pragma once

#include <string>

namespace ostrel {

// The message of a second standard statement while one is previewed.
std::string StatementInUseMessage();

// Drops any old tables, creates them empty with the columns of the company's
// statement tables and writes the statement. Raises the in-use message for a
// table that is open elsewhere, any other engine error unchanged.
void BuildStandardStatement(bool balanceSheet);

// Drops the three tables; every error is ignored.
void DropStandardStatementTables();

}  // namespace ostrel
