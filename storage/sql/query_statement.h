// TQueryStatement, the engine's handle of one SQL statement on one open database.
// A local handle owns the tokenizer and expression parser, the expression verifier
// and the parsed statement (TDataQuery); it registers itself in the database's
// statement list when made and leaves it when freed, and the database frees a handle
// still listed when it goes.
//
// Prepare parses the text into the top query and validates it against its tables
// (opening them, and making a SELECT's canned result table): any syntax error is engine error
// 11949 "SQL parsing error - <message> at line <l>, column <c>", the line and column
// counted from the starting line and column given. A prepare that fails leaves an
// empty query and no parameters behind.
//
// On a database of a remote session the handle owns only the statement's handle
// on the server (query_statement_remote.cpp): create, prepare, execute, save and
// free are requests 790 to 830, sent under the session's request lock with one
// reconnect and resend when the connection was lost; the server's progress, log
// and data-loss callbacks on the way run inside that lock (the abortable progress
// and data-loss ones answered with request 780). A SELECT's result cursor is read
// from the prepare's reply, and the transaction statements mirror the server's
// transaction state in the local database object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/expr/expression_context.h"
#include "storage/lib/safe_object.h"

namespace vovida {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TDataSession;
class TExpToken;
class TExpressionParser;
class TExpressionVerifier;

struct TFieldDefinition;

// The five callbacks: a function and the context handed back as its first argument.
using TQueryProgressCallback = void (*)(void* Context, std::uint16_t Percent, bool& Abort);
using TPlainProgressCallback = void (*)(void* Context, std::uint16_t Percent);
using TSteppedProgressCallback = void (*)(void* Context, const std::string& Step,
                                          std::uint16_t Percent);
using TDataLostCallback = void (*)(void* Context, std::uint8_t Cause, const std::string& Info,
                                   bool& Continue, bool& StopAsking);
using TLogCallback = void (*)(void* Context, const std::string& Message);

class TQueryStatement final : public TSafeObject, public TExpressionOwner {
  public:
    // A local handle on Database: an empty top query, an empty parameter list, the
    // tokenizer and the verifier. Registers in the database's statement list. On a
    // remote database the server allocates the statement (request 790).
    explicit TQueryStatement(TDataDirectory& Database);
    // Leaves the statement list, then frees the query tree, the parameter list, the
    // tokenizer and the verifier. Remote: frees the server's statement (request 820,
    // its failure swallowed), then closes the result cursor and result database in
    // every case.
    ~TQueryStatement() override;
    TQueryStatement(const TQueryStatement&) = delete;
    TQueryStatement& operator=(const TQueryStatement&) = delete;

    // Parses Text, whose first character stands at StartLine, StartColumn of its
    // script, into the top query and collects its "?" parameters in text order.
    // Afterwards the statement kind and parameter count are known; a SELECT takes
    // the handle's request-live flag and maximum rows, every other kind a live
    // request and no row limit. Raises 11949 for a text that does not parse.
    void Prepare(std::string_view Text, std::int32_t StartLine, std::int32_t StartColumn);
    // Prepare without the validation when Validate is clear: the text parsed into
    // the model, nothing opened (the parser's own tests use it).
    void Parse(std::string_view Text, std::int32_t StartLine, std::int32_t StartColumn,
               bool Validate);

    // After Prepare: whether a SELECT's result is live, whether the result cursor
    // is the first source table's own, whether the select list is "*", and the
    // table an INSERT, UPDATE or DELETE changes or a table statement names.
    bool IsLiveResult() const { return LiveResult; }
    bool IsBorrowedCursor() const { return BorrowedCursor; }
    bool IsSelectAll() const { return SelectAll; }
    const std::string& GetTableName() const { return TableName; }
    // The query's result or target cursor (nullptr when none).
    TDataCursor* GetResultCursor() const;

    // Stores N as the maximum rows when it differs, and copies it into the query.
    void SetMaxRowCount(std::int32_t N);
    std::int32_t GetMaxRowCount() const { return MaxRows; }

    TDataDirectory& GetDatabase() const { return Database; }
    // Whether the statement runs on a database server.
    bool IsRemote() const;
    // The server's handle of a remote statement.
    std::int32_t GetServerHandle() const { return ServerHandle; }
    // The server's engine version (0 for a local session).
    std::int64_t GetServerVersion() const;
    TDataSession& GetSession() const;
    // The database's display name, carried with every error.
    std::string GetDatabaseDisplayName() const;
    std::int32_t GetProgressStepPercent() const;
    TExpressionParser& GetParser() const { return *Parser; }
    TExpressionVerifier& GetVerifier() const { return *Verifier; }
    TDataQuery& GetQuery() const { return *Query; }
    std::uint8_t GetStatementKind() const { return StatementKind; }
    std::int32_t GetParameterCount() const { return ParameterCount; }
    // Every "?" node of the statement and its nested queries, in text order; the
    // nodes belong to their trees.
    const std::vector<TExpToken*>& GetParameters() const { return Parameters; }

    // Counts one more level of statements nested in expressions; beyond the limit
    // the parse is refused as nested too deeply. LeaveNestedStatement undoes it.
    bool EnterNestedStatement();
    void LeaveNestedStatement() { --NestedStatements; }

    // --- the expression language's view (TExpressionOwner)

    void AddParameter(TExpToken* Parameter) override { Parameters.push_back(Parameter); }
    TExpressionQuery* CreateSubQuery(TExpressionQuery* OuterQuery) override;
    const TExpressionFunction* FindFunction(std::string_view Name) const override;
    std::string GetTableDataExtension() const override;
    std::optional<std::vector<std::uint8_t>> DoCustomFunction(
        const TCustomFunctionCall& Call) override;
    TTextErrorRaiser GetErrorRaiser() const override;

    // Runs the prepared statement. Parameters: one definition per "?" (type,
    // subtype, stored size, scale, offset in ParamRecord) and the record holding
    // each value after its null-flag byte (1: a value). Result is the SELECT's
    // result cursor, nil for other kinds; PlanText every plan line written since
    // the handle was made when PlanWanted, else empty. False when the progress
    // callback stopped a SELECT. Remote: the server is told which of the progress,
    // data-loss and log callbacks are set.
    bool Execute(TDataCursor*& Result, const std::vector<TFieldDefinition>& ParamDefs,
                 const std::uint8_t* ParamRecord, bool PlanWanted, std::string& PlanText);
    double GetElapsedTime() const { return ElapsedTime; }
    std::int32_t GetRowsAffected() const { return RowsAffected; }
    // Copies the result into TableName of the database DatabaseName.
    void SaveResult(const std::string& DatabaseName, const std::string& TableName, bool Flag);
    // Raises 11950 "SQL execution error - <Message>" with the database's name.
    [[noreturn]] void RaiseExecutionError(const std::string& Message) const;

    void SetQueryProgressCallback(void* Context, TQueryProgressCallback Function);
    void SetProgressCallback(void* Context, TPlainProgressCallback Function);
    void SetSteppedProgressCallback(void* Context, TSteppedProgressCallback Function);
    void SetDataLostCallback(void* Context, TDataLostCallback Function);
    void SetLogCallback(void* Context, TLogCallback Function);
    // Gives every callback that is set the new context.
    void RebindCallbacks(void* Context);
    // The forwarders the executors use; a callback not set is skipped.
    void DoQueryProgress(std::uint16_t Percent, bool& Abort);
    void DoProgress(std::uint16_t Percent);
    void DoSteppedProgress(const std::string& Step, std::uint16_t Percent);
    void DoDataLost(std::uint8_t Cause, const std::string& Info, bool& Continue, bool& StopAsking);
    void DoLog(const std::string& Message);

    bool PlanWanted = false;               // set by each Execute
    std::vector<std::string> PlanLines;    // one entry per plan line written
    bool RequestLive = false;  // set before Prepare: a live SELECT result is wanted

  private:
    // --- remote statements (query_statement_remote.cpp)
    void RemoteCreate();
    void RemotePrepare(std::string_view Text, std::int32_t StartLine, std::int32_t StartColumn);
    void RemoteExecute(TDataCursor*& Result, const std::vector<TFieldDefinition>& ParamDefs,
                       const std::uint8_t* ParamRecord, std::string& PlanText);
    void RemoteSaveResult(const std::string& DatabaseName, const std::string& TableName, bool Flag);
    void RemoteFree() noexcept;
    // Opens the SELECT's result cursor from the prepare's reply at hand.
    void OpenRemoteResult();
    // Closes and frees the result cursor and closes the result database.
    void CloseRemoteResult() noexcept;
    // Starts request Code with the statement's server handle as its first item;
    // the caller holds the request lock.
    void StartRemoteRequest(std::uint16_t Code);
    // Packs and sends the request, serves the server's callbacks and raises the
    // reply's error.
    void SendRemoteRequest();
    void SendAndServe();
    // Serves callback Kind of the reply at hand; false for a kind no statement has.
    bool ServeRemoteCallback(std::uint16_t Kind);

    TDataDirectory& Database;                       // the database the statement works in
    std::int32_t ServerHandle = 0;                  // the statement on the server (remote)
    std::string ResultDatabaseName;                 // remote: where the result cursor lives
    TDataDirectory* ResultDatabase = nullptr;       // remote, one use of it counted
    std::unique_ptr<TDataCursor> RemoteResult;      // remote: the SELECT's result cursor
    std::unique_ptr<TExpressionParser> Parser;      // tokenizer and expression parser
    std::unique_ptr<TExpressionVerifier> Verifier;  // expression verifier
    std::unique_ptr<TDataQuery> Query;              // the top parsed statement
    std::int32_t ParameterCount = 0;                // "?" parameters of the prepared text
    std::vector<TExpToken*> Parameters;             // the "?" nodes, not owned
    std::uint8_t StatementKind = 0;                 // after Prepare
    std::int32_t MaxRows = 0;                       // SetMaxRowCount
    std::int32_t NestedStatements = 0;              // statements being parsed inside expressions
    bool LiveResult = false;                        // after Prepare
    bool BorrowedCursor = false;
    bool SelectAll = false;
    std::string TableName;
    double ElapsedTime = 0;                         // after Execute
    std::int32_t RowsAffected = 0;
    void* QueryProgressContext = nullptr;
    TQueryProgressCallback QueryProgressFunction = nullptr;
    void* ProgressContext = nullptr;
    TPlainProgressCallback ProgressFunction = nullptr;
    void* SteppedProgressContext = nullptr;
    TSteppedProgressCallback SteppedProgressFunction = nullptr;
    void* DataLostContext = nullptr;
    TDataLostCallback DataLostFunction = nullptr;
    void* LogContext = nullptr;
    TLogCallback LogFunction = nullptr;
};

}  // namespace vovida
