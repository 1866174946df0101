// The statement handle on a database server: every operation is a request about
// the server's statement, sent under the session's request lock, with the
// server's callbacks served inside that lock while the reply is awaited.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_file.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/remote_requests.h"
#include "storage/lib/blob_reference.h"
#include "storage/lib/field_types.h"
#include "storage/lib/string_functions.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

namespace {

// Server engine versions from which the statement requests carry more items.
constexpr std::int64_t kServerVersionResultTableName = 40100;  // 800 replies a table name
constexpr std::int64_t kServerVersionParameterCount = 40300;   // 800 replies a count above it
constexpr std::int64_t kServerVersionStatementPosition = 40900;  // 800 sends line, column
constexpr std::int64_t kServerVersionStatementPlan = 41100;    // 810 sends the plan flags
constexpr std::int64_t kServerVersionResultDatabaseHandle = 42400;  // 800 replies the handle

// The server's callbacks while a statement runs.
constexpr std::uint16_t kStatementProgress = 2;          // percent
constexpr std::uint16_t kStatementQueryProgress = 3;     // percent, abort flag: answered
constexpr std::uint16_t kStatementSteppedProgress = 4;   // step text, percent
constexpr std::uint16_t kStatementLog = 5;               // message
constexpr std::uint16_t kStatementDataLost = 6;          // cause, text, two flags: answered

// The database a result that is not live lives in on the server.
constexpr const char* kRemoteQueryDatabase = "Remote_Query";

// Parameters the query component has room for.
constexpr std::size_t kMaxStatementParameters = 1023;

}  // namespace

void TQueryStatement::StartRemoteRequest(std::uint16_t Code) {
    TDataSession& session = GetSession();
    session.EnsureConnected();
    session.SetRequestCode(Code);
    session.ResetRequest();
    session.WriteRequestInt32(Code == REQUEST_CREATESTMT ? Database.GetRemoteHandle()
                                                         : ServerHandle);
}

void TQueryStatement::SendRemoteRequest() {
    TDataSession& session = GetSession();
    session.PackRequest();
    SendAndServe();
    session.CheckReplyStatus();
}

void TQueryStatement::SendAndServe() {
    // A declined reconnect ends the call in the silent abort, never as success.
    GetSession().SendServingCallbacks([this](std::uint16_t Kind) { return ServeRemoteCallback(Kind); });
}

bool TQueryStatement::ServeRemoteCallback(std::uint16_t Kind) {
    TDataSession& session = GetSession();
    switch (Kind) {
        case kStatementProgress:
            DoProgress(static_cast<std::uint16_t>(session.ReadReplyInt16()));
            return true;
        case kStatementQueryProgress: {
            const auto percent = static_cast<std::uint16_t>(session.ReadReplyInt16());
            bool abort = session.ReadReplyBool();
            DoQueryProgress(percent, abort);
            session.SendCallbackResponse({static_cast<std::uint8_t>(abort)});
            return true;
        }
        case kStatementSteppedProgress: {
            const std::string step = session.ReadReplyText();
            DoSteppedProgress(step, static_cast<std::uint16_t>(session.ReadReplyInt16()));
            return true;
        }
        case kStatementLog:
            DoLog(session.ReadReplyText());
            return true;
        case kStatementDataLost: {
            const std::uint8_t cause = session.ReadReplyByte();
            const std::string context = session.ReadReplyText();
            bool proceed = session.ReadReplyBool();
            bool stopAsking = session.ReadReplyBool();
            DoDataLost(cause, context, proceed, stopAsking);
            session.SendCallbackResponse(
                {static_cast<std::uint8_t>(proceed), static_cast<std::uint8_t>(stopAsking)});
            return true;
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// The requests

void TQueryStatement::RemoteCreate() {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_CREATESTMT);
    SendRemoteRequest();
    ServerHandle = session.ReadReplyInt32();
}

void TQueryStatement::RemotePrepare(std::string_view Text, std::int32_t StartLine,
                                    std::int32_t StartColumn) {
    TDataSession& session = GetSession();
    const std::int64_t version = GetServerVersion();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_PREPARESTMT);
    const auto length = static_cast<std::int32_t>(Text.size());
    session.WriteRequestInt32(length);
    session.WriteRequestValue(Text.data(), length);
    session.WriteRequestBool(RequestLive);
    session.WriteRequestInt32(MaxRows);
    if (version >= kServerVersionStatementPosition) {
        session.WriteRequestInt32(StartLine);
        session.WriteRequestInt32(StartColumn);
    }
    SendRemoteRequest();
    StatementKind = session.ReadReplyByte();
    LiveResult = session.ReadReplyBool();
    BorrowedCursor = session.ReadReplyBool();
    SelectAll = session.ReadReplyBool();
    ParameterCount = version > kServerVersionParameterCount ? session.ReadReplyInt32() : 0;
    if (ParameterCount < 0) RaiseEngineError(VOVIDA_UNCOMPRESS, session.GetRemoteName());
    TableName.clear();
    if (StatementKind == kStatementSelect) {
        CloseRemoteResult();
        OpenRemoteResult();
    } else if (version >= kServerVersionResultTableName) {
        TableName = ToShortString(session.ReadReplyText());
    }
}

void TQueryStatement::OpenRemoteResult() {
    TDataSession& session = GetSession();
    try {
        if (LiveResult) {
            ResultDatabaseName = ToShortString(session.ReadReplyText());
            ResultDatabase = session.OpenResultDatabase(ResultDatabaseName);
            if (GetServerVersion() >= kServerVersionResultDatabaseHandle)
                ResultDatabase->TakeRemoteHandle(session.ReadReplyInt32());
        } else {
            ResultDatabaseName = kRemoteQueryDatabase;
            ResultDatabase = session.OpenResultDatabase(ResultDatabaseName);
        }
        RemoteResult = std::make_unique<TDataCursor>(*ResultDatabase, true);
        RemoteResult->ReadCursorReply();
        RemoteResult->OpenCursor(true);
        // A select list of "*" keeps the table's fields and their origins; any
        // other has the result's own, computed columns with their expressions.
        if (LiveResult && !SelectAll) RemoteResult->ReadComputedFieldsReply();
    } catch (...) {
        CloseRemoteResult();
        throw;
    }
}

void TQueryStatement::CloseRemoteResult() noexcept {
    TDataSession& session = GetSession();
    const auto& open = session.GetDatabases();
    if (ResultDatabase && std::none_of(open.begin(), open.end(), [this](const auto& Database) {
            return Database.get() == ResultDatabase;
        })) {
        // The session is freeing its databases, and the result's is gone or going:
        // it frees the cursors registered with it, this result among them.
        (void)RemoteResult.release();
        ResultDatabase = nullptr;
    }
    if (RemoteResult) {
        try {
            if (RemoteResult->IsOpen()) RemoteResult->CloseCursor(true);
        } catch (...) {
            // A result cursor goes with its statement whatever its close says.
        }
        RemoteResult.reset();
    }
    if (ResultDatabase) {
        try {
            session.CloseDatabase(ResultDatabase, false);
        } catch (...) {
        }
        ResultDatabase = nullptr;
    }
    ResultDatabaseName.clear();
}

void TQueryStatement::RemoteExecute(TDataCursor*& Result,
                                    const std::vector<TFieldDefinition>& ParamDefs,
                                    const std::uint8_t* ParamRecord, std::string& PlanText) {
    TDataSession& session = GetSession();
    const std::int64_t version = GetServerVersion();
    PlanText.clear();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_EXECUTESTMT);
    // The parameters as record values: the count, each definition, then each value
    // as its null flag and stored bytes, a BLOB's bytes in an item of their own.
    const std::size_t count =
        ParamRecord ? std::min(ParamDefs.size(), kMaxStatementParameters) : 0;
    session.WriteRequestInt16(static_cast<std::int16_t>(count));
    std::array<std::uint8_t, kFieldDefinitionSize> definition{};
    for (std::size_t i = 0; i < count; ++i) {
        definition.fill(0);
        EncodeFieldDefinition(ParamDefs[i], definition.data());
        session.WriteRequestValue(definition.data(), kFieldDefinitionSize);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const TFieldDefinition& def = ParamDefs[i];
        const std::uint8_t* at = ParamRecord + def.NullFlagOffset;
        std::vector<std::uint8_t> value(at, at + 1 + def.PhysicalSize);
        if (def.FieldType != kTypeBlob) {
            session.WriteRequestValue(value.data(), static_cast<std::int32_t>(value.size()));
            continue;
        }
        // The reference's address means nothing on the server: only the length
        // goes, and the bytes follow in their own item.
        std::uint32_t length = 0;
        const std::uint8_t* bytes = GetBlobReference(at + 1, length);
        if (value.size() > 5) std::fill(value.begin() + 5, value.end(), std::uint8_t{0});
        session.WriteRequestValue(value.data(), static_cast<std::int32_t>(value.size()));
        session.WriteRequestValue(bytes, bytes ? static_cast<std::int32_t>(length) : 0);
    }
    if (version >= kServerVersionStatementPlan) {
        session.WriteRequestBool(PlanWanted);
        session.WriteRequestBool(QueryProgressFunction || ProgressFunction ||
                                 SteppedProgressFunction);
        session.WriteRequestBool(DataLostFunction != nullptr);
        session.WriteRequestBool(LogFunction != nullptr);
    }
    SendRemoteRequest();
    ElapsedTime = std::bit_cast<double>(session.ReadReplyInt64());
    RowsAffected = session.ReadReplyInt32();
    if (version >= kServerVersionStatementPlan && PlanWanted) {
        const std::int32_t length = session.ReadReplyInt32();
        std::vector<std::uint8_t> plan = session.ReadReplyBytes();
        if (length < 0 || static_cast<std::size_t>(length) != plan.size())
            RaiseEngineError(VOVIDA_UNCOMPRESS, session.GetRemoteName());
        PlanText.assign(plan.begin(), plan.end());
    }
    switch (StatementKind) {
        case kStatementSelect:
            if (!RemoteResult) RaiseEngineError(VOVIDA_UNCOMPRESS, session.GetRemoteName());
            RemoteResult->ReadStatementPositionReply();
            Result = RemoteResult.get();
            break;
        case kStatementStartTransaction: {
            // The server started it; the local database object only mirrors it.
            std::int32_t tables = 0;
            if (version >= kServerVersionStartTransList) {
                tables = session.ReadReplyCount();
                for (std::int32_t i = 0; i < tables; ++i) session.ReadReplyText();
            }
            Database.MirrorServerTransactionStart(tables > 0);
            break;
        }
        case kStatementRollback:
        case kStatementCommit:
            Database.MirrorServerTransactionEnd();
            break;
        default:
            break;
    }
}

void TQueryStatement::RemoteSaveResult(const std::string& DatabaseName,
                                       const std::string& TargetTable, bool Flag) {
    TDataSession& session = GetSession();
    TRemoteRequestLock lock(session);
    StartRemoteRequest(REQUEST_SAVERESULT);
    session.WriteRequestText(ToShortString(DatabaseName));
    session.WriteRequestText(ToShortString(TargetTable));
    session.WriteRequestBool(Flag);
    SendRemoteRequest();
}

void TQueryStatement::RemoteFree() noexcept {
    // A session that logged out (or is being freed) has no statements left on
    // the server to free.
    if (ServerHandle != 0 && GetSession().IsLoggedIn()) {
        try {
            TRemoteRequestLock lock(GetSession());
            StartRemoteRequest(REQUEST_FREESTMT);
            SendRemoteRequest();
        } catch (...) {
            // The statement goes whatever the server says.
        }
        ServerHandle = 0;
    }
    // Closed whether or not the server took the free: a failed request must not
    // leave the result cursor and its database open behind a freed handle.
    CloseRemoteResult();
}

}  // namespace vovida
