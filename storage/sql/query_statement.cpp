// The local statement handle: creation, prepare (parse) and freeing.
#include "storage/sql/query_statement.h"

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/field_types.h"
#include "storage/lib/blob_reference.h"
#include <cstring>
#include "storage/sql/data_query.h"

namespace vovida {

namespace {

// Statements inside expressions (IN (SELECT ...)) nest no deeper than this: each
// level takes a few dozen stack frames besides the expression's own.
constexpr std::int32_t kMaxNestedStatements = 64;

}  // namespace

// The handle enters the database's list before anything else is built. On a remote database it
// then stops early, so Parser, Verifier and Query stay null for its whole life, and code that uses
// them has to check IsRemote or the pointer first.
TQueryStatement::TQueryStatement(TDataDirectory& Database) : Database(Database) {
    Database.AddQueryStatement(this);
    if (Database.IsRemote()) {
        try {
            RemoteCreate();
        } catch (...) {
            // A constructor that throws never gets its destructor run, so the entry made above is
            // taken back here. Otherwise the database's list would keep a pointer to an object
            // that no longer exists.
            Database.RemoveQueryStatement(this);
            throw;
        }
        return;
    }
    Parser = std::make_unique<TExpressionParser>(this);
    Verifier = std::make_unique<TExpressionVerifier>(this);
    Query = std::make_unique<TDataQuery>(*this);
}

TQueryStatement::~TQueryStatement() {
    Invalidate();
    Database.RemoveQueryStatement(this);
    if (IsRemote()) RemoteFree();
    // The query tree is freed while the handle it was given a reference to still has its other
    // members. Parameters holds bare pointers into that tree, so clearing the list afterwards
    // touches no node. On a remote handle these resets find null pointers and do nothing.
    Query.reset();
    Parameters.clear();
    Parser.reset();
    Verifier.reset();
}

bool TQueryStatement::IsRemote() const {
    return Database.IsRemote();
}

std::int64_t TQueryStatement::GetServerVersion() const {
    return IsRemote() ? Database.GetRemoteEngineVersion() : 0;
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
    if (IsRemote()) return RemotePrepare(Text, StartLine, StartColumn);
    Parse(Text, StartLine, StartColumn, true);
}

void TQueryStatement::Parse(std::string_view Text, std::int32_t StartLine,
                            std::int32_t StartColumn, bool Validate) {
    // A remote handle has no parser or verifier, so going on would dereference null.
    if (IsRemote()) RaiseExecutionError("A statement on a database server is parsed there");
    const std::string database = GetDatabaseDisplayName();
    // Parser and Verifier are reused from one parse to the next. All their error details are
    // therefore set again each time, and the column resolver is replaced by an empty one, so
    // nothing from an earlier statement carries over.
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
    // AddParameter only appends, so without this a second Prepare would count the first text's
    // parameters too. The nesting count is zeroed because an exception can skip the matching
    // LeaveNestedStatement and leave it raised.
    Parameters.clear();
    ParameterCount = 0;
    NestedStatements = 0;
    try {
        Parser->SetText(Text, StartLine, StartColumn);
        Parser->NextToken();
        Query->ParseStatement(*Parser, nullptr);
        StatementKind = Query->StatementKind;
        // The kind is known only once the text is parsed, yet the live flag and row limit must be
        // in the query before ValidateStatement works with them. The handle's own MaxRows is not
        // changed for other kinds, so a later SELECT still gets it.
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
        // The parser holds a plain pointer to the query that was just replaced, so it must be
        // given the new one before the error travels on.
        Parser->CurrentQuery = Query.get();
        StatementKind = 0;
        throw;
    }
    LiveResult = Query->LiveResult;
    BorrowedCursor = Query->BorrowedCursor;
    SelectAll = Query->SelectAll;
    TableName.clear();
    // Both tests are on ranges and rely on the kind constants of each group being adjacent: a new
    // kind numbered inside a range would be treated as part of it. A table statement takes its
    // name from the result cursor, so the name stays empty when no cursor was opened.
    if (StatementKind >= kStatementInsert && StatementKind <= kStatementDelete) {
        if (const TSourceTable* table = Query->GetFirstSourceTable()) TableName = table->TableName;
    } else if (StatementKind >= kStatementCreateTable && StatementKind <= kStatementDropIndex) {
        if (Query->ResultCursor) TableName = Query->ResultCursor->GetTableName();
    }
    ParameterCount = static_cast<std::int32_t>(Parameters.size());
}

TDataCursor* TQueryStatement::GetResultCursor() const {
    if (IsRemote()) return RemoteResult.get();
    return Query->ResultCursor;
}

void TQueryStatement::SetMaxRowCount(std::int32_t N) {
    if (N == MaxRows) return;
    MaxRows = N;
    // Query is null on a remote handle. A limit set before Prepare is not lost, since Parse copies
    // MaxRows into the query of each SELECT.
    if (Query) Query->MaxRows = N;
}

bool TQueryStatement::EnterNestedStatement() {
    // With a limit of 64, the call that finds 63 levels succeeds and the one that finds 64 is
    // refused. A refused call leaves the count alone, so it must not be paired with
    // LeaveNestedStatement.
    if (NestedStatements >= kMaxNestedStatements) return false;
    ++NestedStatements;
    return true;
}

TExpressionQuery* TQueryStatement::CreateSubQuery(TExpressionQuery* OuterQuery) {
    // The cast gives null both for a null outer query and for one of another class, and then
    // nothing is created.
    auto* outer = dynamic_cast<TDataQuery*>(OuterQuery);
    if (!outer) return nullptr;
    auto query = std::make_unique<TDataQuery>(*this);
    query->SubQueryKind = kSubQueryIn;
    query->LiveRequested = true;
    // The plain pointer is taken before the move, which hands ownership to the outer query and
    // empties the local one. The caller must not free the result.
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

// ---------------------------------------------------------------------------
// Execution

bool TQueryStatement::Execute(TDataCursor*& Result, const std::vector<TFieldDefinition>& ParamDefs,
                              const std::uint8_t* ParamRecord, bool WantPlan,
                              std::string& PlanText) {
    PlanWanted = WantPlan;
    // Cleared first, so that a caller never sees an old cursor when the run throws.
    Result = nullptr;
    if (IsRemote()) {
        RemoteExecute(Result, ParamDefs, ParamRecord, PlanText);
        return true;
    }
    if (ParameterCount > 0 && ParamRecord) {
        // Definitions and "?" nodes are paired by position, and a surplus on either side is
        // ignored. Nodes left without a definition, or all of them when ParamRecord is null, keep
        // the values they had.
        const std::size_t count = std::min(ParamDefs.size(), Parameters.size());
        for (std::size_t i = 0; i < count; ++i) {
            const TFieldDefinition& def = ParamDefs[i];
            TExpToken& node = *Parameters[i];
            node.Type = def.FieldType;
            node.Subtype = def.Subtype;
            const std::uint8_t* at = ParamRecord + def.NullFlagOffset;
            node.IsNull = at[0] == 0;
            if (def.FieldType != kTypeBlob) {
                // The size is set before the copy so that the node has room for it. With a null
                // flag at offset 10 and a size of 4, the value is read from bytes 11 to 14. The
                // bytes are copied even when the flag marks a null.
                node.SetValueSize(def.PhysicalSize);
                node.Scale = def.PhysicalDecimals;
                std::memcpy(node.Value(), at + 1, def.PhysicalSize);
                continue;
            }
            // A BLOB value is its length and a reference to its bytes.
            std::uint32_t length = 0;
            const std::uint8_t* bytes = GetBlobReference(at + 1, length);
            const bool memo = def.Subtype == kSubtypeMemo;
            node.Scale = 0;
            // A memo gets one extra byte, which the zero fill turns into a terminator: 5
            // characters make a size of 6, and an empty memo a size of 1. Another BLOB of length 0
            // has size 0, so the fill is skipped.
            node.SetValueSize(length + (memo ? 1u : 0u));
            if (node.Size > 0) std::memset(node.Value(), 0, node.Size);
            if (length > 0 && bytes) std::memcpy(node.Value(), bytes, length);
        }
    }
    bool completed = true;
    try {
        completed = Query->ExecuteStatement(Result);
    } catch (...) {
        // The figures are copied on failure too, so the getters describe this run and not the one
        // before.
        ElapsedTime = Query->ElapsedTime;
        RowsAffected = Query->RowsAffected;
        throw;
    }
    ElapsedTime = Query->ElapsedTime;
    RowsAffected = Query->RowsAffected;
    PlanText.clear();
    if (PlanWanted) {
        // Lines are joined with a break between them and none after the last: "A" and "B" give
        // "A\r\nB". PlanLines is not cleared here, so lines from earlier runs come first.
        for (std::size_t i = 0; i < PlanLines.size(); ++i) {
            if (i > 0) PlanText += "\r\n";
            PlanText += PlanLines[i];
        }
    }
    return completed;
}

void TQueryStatement::SaveResult(const std::string& DatabaseName, const std::string& TableName,
                                 bool Flag) {
    if (IsRemote()) return RemoteSaveResult(DatabaseName, TableName, Flag);
    (void)Flag;  // a local copy never takes the indexes along
    TDataQuery& query = *Query;
    // A live result is copied from the first source table's cursor; without such a table, or for a
    // result that is not live, the query's result cursor is used.
    TDataCursor* source = query.LiveResult && query.GetFirstSourceTable()
                              ? query.GetFirstSourceTable()->Cursor
                              : query.ResultCursor;
    if (!source) RaiseExecutionError("No result to save");
    // The handler captures a bare pointer to this handle, so it is removed on both the normal and
    // the failing path. Left in place, it could be called after the handle is gone.
    source->SetProgressEvent([this](std::int32_t Percent) {
        DoProgress(static_cast<std::uint16_t>(Percent));
    });
    try {
        source->CopyTable(DatabaseName, TableName, false, ProgressFunction != nullptr);
    } catch (...) {
        source->SetProgressEvent({});
        throw;
    }
    source->SetProgressEvent({});
}

void TQueryStatement::RaiseExecutionError(const std::string& Message) const {
    RaiseEngineError(VOVIDA_SQLEXEC, {}, {}, GetDatabaseDisplayName(), {}, {}, {}, Message);
}

void TQueryStatement::SetQueryProgressCallback(void* Context, TQueryProgressCallback Function) {
    QueryProgressContext = Context;
    QueryProgressFunction = Function;
}
void TQueryStatement::SetProgressCallback(void* Context, TPlainProgressCallback Function) {
    ProgressContext = Context;
    ProgressFunction = Function;
}
void TQueryStatement::SetSteppedProgressCallback(void* Context, TSteppedProgressCallback Function) {
    SteppedProgressContext = Context;
    SteppedProgressFunction = Function;
}
void TQueryStatement::SetDataLostCallback(void* Context, TDataLostCallback Function) {
    DataLostContext = Context;
    DataLostFunction = Function;
}
void TQueryStatement::SetLogCallback(void* Context, TLogCallback Function) {
    LogContext = Context;
    LogFunction = Function;
}

// Afterwards all callbacks that are set share one context, even if they were registered with
// different ones. A callback registered later brings its own.
void TQueryStatement::RebindCallbacks(void* Context) {
    if (QueryProgressFunction) QueryProgressContext = Context;
    if (ProgressFunction) ProgressContext = Context;
    if (SteppedProgressFunction) SteppedProgressContext = Context;
    if (DataLostFunction) DataLostContext = Context;
    if (LogFunction) LogContext = Context;
}

// Abort is written only by the callback, so the caller must give it a starting value that holds
// when none is set. The same goes for Continue and StopAsking in DoDataLost.
void TQueryStatement::DoQueryProgress(std::uint16_t Percent, bool& Abort) {
    if (QueryProgressFunction) QueryProgressFunction(QueryProgressContext, Percent, Abort);
}
void TQueryStatement::DoProgress(std::uint16_t Percent) {
    if (ProgressFunction) ProgressFunction(ProgressContext, Percent);
}
void TQueryStatement::DoSteppedProgress(const std::string& Step, std::uint16_t Percent) {
    if (SteppedProgressFunction) SteppedProgressFunction(SteppedProgressContext, Step, Percent);
}
void TQueryStatement::DoDataLost(std::uint8_t Cause, const std::string& Info, bool& Continue,
                                 bool& StopAsking) {
    if (DataLostFunction) DataLostFunction(DataLostContext, Cause, Info, Continue, StopAsking);
}
void TQueryStatement::DoLog(const std::string& Message) {
    if (LogFunction) LogFunction(LogContext, Message);
}

}  // namespace vovida
