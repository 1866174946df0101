// The local statement handle: creation, prepare (parse) and freeing.
#include "storage/sql/query_statement.h"

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_verifier.h"
#include "storage/sql/data_query.h"

namespace vovida {

namespace {

// Statements inside expressions (IN (SELECT ...)) nest no deeper than this: each
// level takes a few dozen stack frames besides the expression's own.
constexpr std::int32_t kMaxNestedStatements = 64;

}  // namespace

TQueryStatement::TQueryStatement(TDataDirectory& Database)
    : Database(Database),
      Parser(std::make_unique<TExpressionParser>(this)),
      Verifier(std::make_unique<TExpressionVerifier>(this)),
      Query(std::make_unique<TDataQuery>(*this)) {
    Database.AddQueryStatement(this);
}

TQueryStatement::~TQueryStatement() {
    Invalidate();
    Database.RemoveQueryStatement(this);
    Query.reset();
    Parameters.clear();
    Parser.reset();
    Verifier.reset();
}

TDataSession& TQueryStatement::GetSession() const {
    return Database.GetSession();
}

std::string TQueryStatement::GetDatabaseDisplayName() const {
    return Database.GetDisplayName();
}

std::int32_t TQueryStatement::GetProgressStepPercent() const {
    return GetSession().GetProgressStepPercent();
}

void TQueryStatement::Prepare(std::string_view Text, std::int32_t StartLine,
                              std::int32_t StartColumn) {
    Parse(Text, StartLine, StartColumn, true);
}

void TQueryStatement::Parse(std::string_view Text, std::int32_t StartLine,
                            std::int32_t StartColumn, bool Validate) {
    const std::string database = GetDatabaseDisplayName();
    Parser->ErrorCode = VOVIDA_SQLPARSE;
    Parser->DatabaseName = database;
    Parser->TableName.clear();
    Parser->Context = "SQL statement";
    Parser->CurrentQuery = Query.get();
    Parser->ErrorRaiser = &RaiseTextError;
    Verifier->ErrorCode = VOVIDA_SQLPARSE;
    Verifier->DatabaseName = database;
    Verifier->TableName.clear();
    Verifier->Context = "SQL statement";
    Verifier->ErrorRaiser = &RaiseTextError;
    Verifier->SetColumnResolver(nullptr, {});
    Parameters.clear();
    ParameterCount = 0;
    NestedStatements = 0;
    try {
        Parser->SetText(Text, StartLine, StartColumn);
        Parser->NextToken();
        Query->ParseStatement(*Parser, nullptr);
        StatementKind = Query->StatementKind;
        if (StatementKind == kStatementSelect) {
            Query->LiveRequested = RequestLive;
            Query->MaxRows = MaxRows;
        } else {
            Query->LiveRequested = true;
            Query->MaxRows = -1;
        }
        if (Validate) Query->ValidateStatement();
    } catch (...) {
        // The trees the failed parse built are gone, and with them nodes the
        // parameter list still names: start again from an empty query.
        Parameters.clear();
        Query = std::make_unique<TDataQuery>(*this);
        Parser->CurrentQuery = Query.get();
        StatementKind = 0;
        throw;
    }
    LiveResult = Query->LiveResult;
    BorrowedCursor = Query->BorrowedCursor;
    SelectAll = Query->SelectAll;
    TableName.clear();
    if (StatementKind >= kStatementInsert && StatementKind <= kStatementDelete) {
        if (const TSourceTable* table = Query->GetFirstSourceTable()) TableName = table->TableName;
    } else if (StatementKind >= kStatementCreateTable && StatementKind <= kStatementDropIndex) {
        if (Query->ResultCursor) TableName = Query->ResultCursor->GetTableName();
    }
    ParameterCount = static_cast<std::int32_t>(Parameters.size());
}

TDataCursor* TQueryStatement::GetResultCursor() const {
    return Query->ResultCursor;
}

void TQueryStatement::SetMaxRowCount(std::int32_t N) {
    if (N == MaxRows) return;
    MaxRows = N;
    Query->MaxRows = N;
}

bool TQueryStatement::EnterNestedStatement() {
    if (NestedStatements >= kMaxNestedStatements) return false;
    ++NestedStatements;
    return true;
}

TExpressionQuery* TQueryStatement::CreateSubQuery(TExpressionQuery* OuterQuery) {
    auto* outer = dynamic_cast<TDataQuery*>(OuterQuery);
    if (!outer) return nullptr;
    auto query = std::make_unique<TDataQuery>(*this);
    query->SubQueryKind = kSubQueryIn;
    query->LiveRequested = true;
    TDataQuery* result = query.get();
    outer->AddSubQuery(std::move(query));
    return result;
}

const TExpressionFunction* TQueryStatement::FindFunction(std::string_view Name) const {
    return GetSession().GetEngine().FindExpressionFunction(Name);
}

std::string TQueryStatement::GetTableDataExtension() const {
    return GetSession().GetEngine().TableDataExtension;
}

std::optional<std::vector<std::uint8_t>> TQueryStatement::DoCustomFunction(
    const TCustomFunctionCall& Call) {
    return GetSession().GetEngine().DoCustomFunction(Call);
}

TTextErrorRaiser TQueryStatement::GetErrorRaiser() const {
    return &RaiseTextError;
}

}  // namespace vovida
