#include "reports/standard_statements.h"

#include <memory>

#include "reports/gl_reports_checks.h"
#include "reports/statement_generator.h"
#include "storage/components/query_component.h"
#include "storage/engine/engine_error.h"

namespace ostrel {

namespace {

constexpr std::uint16_t kTableInUse = 11013;

const char* const kDropStatements[3] = {"DROP TABLE IF EXISTS \"\\Memory\\FStmtLin\"",
                                        "DROP TABLE IF EXISTS \"\\Memory\\FStmtLAc\"",
                                        "DROP TABLE IF EXISTS \"\\Memory\\FStmtLTo\""};

// A query of its own on the main window's session and database, named in
// another letter case (the engine finds them regardless).
std::unique_ptr<TVOVIDAQuery> NewStatementQuery() {
    auto query = std::make_unique<TVOVIDAQuery>(nullptr);
    query->SetSessionName("MySession");
    query->SetDatabaseName("MyDatabase");
    return query;
}

void Exec(TVOVIDAQuery& query, const std::string& statement) {
    query.Close();
    query.SQL().Clear();
    query.SQL().Add(statement);
    query.ExecSQL();
}

}  // namespace

std::string StatementInUseMessage() {
    return std::string("A finacial statement report '") + kGLReportNames[rkBalanceSheet] + "' or '" +
           kGLReportNames[rkIncomeStatement] + "' is already running.\rMultiple instances are not allowed";
}

void BuildStandardStatement(bool balanceSheet) {
    std::unique_ptr<TVOVIDAQuery> query = NewStatementQuery();
    for (const char* drop : kDropStatements) {
        try {
            Exec(*query, drop);
        } catch (const vovida::EVOVIDAEngineError& e) {
            if (e.ErrorCode == kTableInUse) throw vovida::EDatabaseError(StatementInUseMessage());
            throw;
        }
    }
    // A detail line's heading is its account's name, which may be longer than
    // a stored statement's heading: the copy's heading holds a name whole.
    for (const char* create : {"SELECT * INTO \"\\Memory\\FStmtLin\" FROM FStmtLin WHERE 1=2",
                               "ALTER TABLE \"\\Memory\\FStmtLin\" REDEFINE LineHeading LineHeading VARCHAR(50)",
                               "SELECT * INTO \"\\Memory\\FStmtLAc\" FROM FStmtLAc WHERE 1=2",
                               "CREATE INDEX Primary ON \"\\Memory\\FStmtLAc\" (StmtID, Seq)",
                               "SELECT * INTO \"\\Memory\\FStmtLTo\" FROM FStmtLTo WHERE 1=2",
                               "CREATE INDEX StmtIDTotalLineSeq ON \"\\Memory\\FStmtLTo\" (StmtID, TotalLineSeq)"}) {
        Exec(*query, create);
    }
    query.reset();
    // The copies were just made and are this session's alone until the report opens them.
    TStatementGenerator generator({"Memory", "FStmtLin", "FStmtLAc", "FStmtLTo", true}, 1);
    if (balanceSheet) {
        generator.BuildBalanceSheet();
    } else {
        generator.BuildIncomeStatement();
    }
}

void DropStandardStatementTables() {
    std::unique_ptr<TVOVIDAQuery> query = NewStatementQuery();
    for (const char* drop : kDropStatements) {
        try {
            Exec(*query, drop);
        } catch (...) {
        }
    }
}

}  // namespace ostrel
