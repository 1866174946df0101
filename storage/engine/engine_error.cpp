/*
 * Builds and throws engine errors from a code and a set of context names. Platform error numbers
 * are parked per thread until that thread's next RaiseEngineError moves them into its context.
 * That context replaces the engine's shared ErrorContext under ErrorLock, and the exception copies
 * it before the lock is let go. The forms that take only a code read whatever context was stored
 * last, possibly by another thread.
 */
#include "storage/engine/engine_error.h"

#include <mutex>
#include <optional>
#include <utility>

#include "storage/engine/data_engine.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// The calling thread's platform errors, waiting for its next raise.
thread_local std::int32_t tPendingOSError = 0;
thread_local std::int32_t tPendingSocketError = 0;

TErrorContext CurrentErrorContext() {
    TDataEngine* engine = EngineAccessor();
    if (!engine) return {};
    // The copy returned is complete before the guard unlocks, so the caller can read it without
    // holding ErrorLock.
    std::lock_guard<std::recursive_mutex> lock(engine->ErrorLock);
    return engine->ErrorContext;
}

std::string EngineErrorText(std::uint16_t Code, const TErrorContext& Context) {
    return "VOVIDA Engine Error # " + std::to_string(Code) + " " + BuildErrorMessage(Code, Context);
}

}  // namespace

std::string BuildErrorMessage(std::uint16_t Code) {
    return BuildErrorMessage(Code, CurrentErrorContext());
}

EVOVIDAEngineError::EVOVIDAEngineError(std::uint16_t Code)
    : EVOVIDAEngineError(Code, CurrentErrorContext()) {}

// The names are copied, not referenced, so the exception keeps its own values when a later raise
// overwrites the engine's context.
EVOVIDAEngineError::EVOVIDAEngineError(std::uint16_t Code, const TErrorContext& Context)
    : EDatabaseError(EngineErrorText(Code, Context)),
      ErrorCode(Code),
      OSError(Context.OSError),
      SocketError(Context.SocketError),
      ServerName(Context.ServerName),
      UserName(Context.UserName),
      DatabaseName(Context.DatabaseName),
      TableName(Context.TableName),
      FieldName(Context.FieldName),
      IndexName(Context.IndexName),
      Detail(Context.Detail),
      ProcedureName(Context.ProcedureName),
      EventName(Context.EventName),
      Line(Context.Line),
      Column(Context.Column) {}

void RaiseEngineError(std::uint16_t Code, std::string_view ServerName, std::string_view UserName,
                      std::string_view DatabaseName, std::string_view TableName,
                      std::string_view FieldName, std::string_view IndexName,
                      std::string_view Detail, std::string_view ProcedureName,
                      std::string_view EventName, std::int32_t Line, std::int32_t Column) {
    TErrorContext context;
    context.Code = Code;
    context.OSError = tPendingOSError;
    context.SocketError = tPendingSocketError;
    context.ServerName = ToShortString(ServerName);
    context.UserName = ToShortString(UserName);
    context.DatabaseName = ToShortString(DatabaseName);
    context.TableName = ToShortString(TableName);
    context.FieldName = ToShortString(FieldName);
    context.IndexName = ToShortString(IndexName);
    context.Detail = ToShortString(Detail);
    context.ProcedureName = ToShortString(ProcedureName);
    context.EventName = ToShortString(EventName);
    context.Line = Line;
    context.Column = Column;
    // The numbers are in the local context now. Zeroing them before either throw keeps this
    // thread's next failure from reporting them again.
    tPendingOSError = 0;
    tPendingSocketError = 0;

    TDataEngine* engine = EngineAccessor();
    // Without an engine there is nowhere to store the context, so the exception is built straight
    // from the local one.
    if (!engine) throw EVOVIDAEngineError(Code, context);
    std::optional<EVOVIDAEngineError> error;
    {
        std::lock_guard<std::recursive_mutex> lock(engine->ErrorLock);
        engine->ErrorContext = std::move(context);
        // Reads the engine's copy because the line before has moved the local context's strings
        // away.
        error.emplace(Code, engine->ErrorContext);
    }
    throw std::move(*error);
}

void RaiseEngineException(std::uint16_t Code) {
    // Pending numbers of this thread are neither used nor cleared here; OSError and SocketError
    // come from the stored context.
    throw EVOVIDAEngineError(Code);
}

void RaiseTextError(std::uint16_t Code, const std::string& DatabaseName,
                    const std::string& TableName, const std::string& Detail, std::int32_t Line,
                    std::int32_t Column) {
    RaiseEngineError(Code, {}, {}, DatabaseName, TableName, {}, {}, Detail, {}, {}, Line, Column);
}

std::uint16_t RecordOSError() {
    // The number is fetched first and MapOSError directly after it, as a platform call in between
    // could change the last error.
    tPendingOSError = GetLastOSError();
    return MapOSError();
}

void RecordSocketError(std::int32_t Error) {
    // Replaces a number not yet raised; passing 0 clears it.
    tPendingSocketError = Error;
}

std::int32_t PendingOSError() {
    return tPendingOSError;
}

void ForgetOSError() {
    tPendingOSError = 0;
}

std::int32_t PendingSocketError() {
    return tPendingSocketError;
}

}  // namespace vovida
