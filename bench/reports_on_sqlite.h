// The reports benchmark's SQLite side: the company's tables with their columns
// and indexes from the company schema and the program's rows, and the ledger
// reports and standard statements as an application on SQLite runs them: the
// report's own SQL text (translated only where SQLite's dialect needs it) with
// its parameter values bound, the same figures worked out with the same
// functions, and the standard statements' rows written and read by key as the
// program's statement generator and calculator do.
#pragma once

#include <string>

#include "bench/report_runs.h"
#include "bench/sqlite_bench_database.h"

namespace ledgerbench {

// Makes the company's ledger and statement tables in Db with the program's
// rows (the main window's company, open), their indexes, and ANALYZE.
void MakeLiteCompany(TSqliteBenchDatabase& Db);

// The engine's SQL of a report for SQLite: IF (c THEN x ELSE y) as CASE WHEN c
// THEN x ELSE y END, and for the summary (Summary) the Null-matching key join
// of GLHist, a.SubAccountNID = h.SubAccountNID, with IS. Raises when a text to
// translate is no longer there.
std::string ForSqlite(const std::string& EngineSql, bool Summary);

class TLiteReports {
public:
    explicit TLiteReports(TSqliteBenchDatabase& Db) : db_(Db) {}

    // The rows of a ledger report's query.
    TQueryRows Rows(const TReport& Report);
    // A ledger report's figures.
    TFigureLines Ledger(const TReport& Report);
    // A standard statement's figures, built in temporary tables and dropped.
    TFigureLines Statement(const TReport& Report);
    // Prints SQLite's plan of Sql on the error output.
    void Plan(const std::string& Sql);

private:
    TSqliteBenchDatabase& db_;
};

}  // namespace ledgerbench
