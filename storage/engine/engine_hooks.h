// The hooks through which the data access layer replaces or extends engine
// behaviour: block encryption, buffer compression, text-index filtering, custom
// functions and triggers. The engine object holds one handler per hook; encryption
// and compression fall back to the engine's own Blowfish and zlib when no handler is
// installed. The front operations are members of TDataEngine (data_engine.h).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/expr/expression_context.h"

namespace vovida {

class TDataSession;
class TDataCursor;
class TDataDirectory;

// ---------------------------------------------------------------------------
// Encryption

// A cipher context made by the crypto-init hook. Copies share the context; it is
// freed with the last copy.
struct TCipherContext {
    std::shared_ptr<void> Data;  // the context's bytes, as the hook made them
    std::int32_t Size = 0;       // their size
};

// Makes a cipher context from KeyLength key bytes.
using TCryptoInitHandler =
    std::function<TCipherContext(const std::uint8_t* Key, std::int32_t KeyLength)>;
// Encrypts or decrypts one 8-byte block in place with the context.
using TCipherBlockHandler = std::function<void(void* Context, std::uint8_t* Block)>;
// Resets the context's chaining state.
using TCryptoResetHandler = std::function<void(void* Context)>;

// ---------------------------------------------------------------------------
// Compression

// Compresses InSize bytes at Level into a new buffer.
using TCompressHandler = std::function<std::vector<std::uint8_t>(
    const std::uint8_t* InBuffer, std::int32_t InSize, std::uint8_t Level)>;
// Restores what the compress handler made, at most MaxSize bytes: a handler stops and
// raises as soon as the output would grow beyond MaxSize, so that damaged data never
// costs more than the caller accepts.
using TDecompressHandler = std::function<std::vector<std::uint8_t>(
    const std::uint8_t* InBuffer, std::int32_t InSize, std::int32_t MaxSize)>;

// ---------------------------------------------------------------------------
// Text index

// May change the text of a field before the text index splits it.
using TTextIndexFilterHandler = std::function<void(
    const std::string& TableName, const std::string& FieldName, std::string& Text)>;
// Decides whether one word goes into the text index (Include starts true).
using TTextIndexTokenFilterHandler =
    std::function<void(const std::string& TableName, const std::string& FieldName,
                       const std::string& Word, bool& Include)>;

// ---------------------------------------------------------------------------
// Custom functions

// One parameter of a custom function: engine field type and subtype.
struct TFunctionParam {
    std::uint8_t Type = 0;
    std::uint8_t Subtype = 0;
};

// A custom function as the data access layer declares it to the engine.
struct TEngineFunction {
    std::string Name;                    // at most 128 characters
    std::uint8_t ResultType = 0;         // engine field type of the result
    std::uint8_t ResultSubtype = 0;      // its subtype
    std::vector<TFunctionParam> Params;  // in declaration order, at most 255
};

// The most custom functions the engine keeps.
constexpr std::uint16_t kMaxEngineFunctions = 1023;

// Fills Functions with the declared functions, at most Capacity of them.
using TFunctionListHandler =
    std::function<void(std::vector<TEngineFunction>& Functions, std::uint16_t Capacity)>;

// One call of a custom function (TCustomFunctionCall) is set up by the expression
// evaluator; its layout is described in storage/expr/expression_context.h.

// Computes a custom function: the result value, or none for NULL.
using TCustomFunctionHandler =
    std::function<std::optional<std::vector<std::uint8_t>>(const TCustomFunctionCall& Call)>;

// ---------------------------------------------------------------------------
// Triggers

// Trigger kinds.
constexpr std::uint8_t kTriggerBeforeInsert = 0;
constexpr std::uint8_t kTriggerAfterInsert = 1;
constexpr std::uint8_t kTriggerBeforeUpdate = 2;
constexpr std::uint8_t kTriggerAfterUpdate = 3;
constexpr std::uint8_t kTriggerBeforeDelete = 4;
constexpr std::uint8_t kTriggerAfterDelete = 5;
// Trigger error kinds.
constexpr std::uint8_t kTriggerErrorInsert = 0;
constexpr std::uint8_t kTriggerErrorUpdate = 1;
constexpr std::uint8_t kTriggerErrorDelete = 3;
// What the caller does after a trigger error handler: let the error travel on, end
// the operation silently, or repeat it.
constexpr std::int32_t kTriggerActionFail = 0;
constexpr std::int32_t kTriggerActionAbort = 1;
constexpr std::int32_t kTriggerActionRetry = 2;

// Runs a trigger of Kind for a record change; RecordNumber is -1 before an insert.
using TTriggerHandler = std::function<void(
    std::uint8_t Kind, TDataSession* Session, std::uint8_t* OldRecord, std::uint8_t* NewRecord,
    std::int32_t RecordNumber, TDataCursor* Cursor, TDataDirectory* Database)>;
// Decides what happens after a failed insert, update or delete; sets Action.
using TTriggerErrorHandler =
    std::function<void(std::uint8_t Kind, TDataSession* Session, std::int32_t& Action,
                       std::exception_ptr Error, std::uint8_t* Record, std::int32_t RecordNumber,
                       TDataCursor* Cursor, TDataDirectory* Database)>;

}  // namespace vovida
