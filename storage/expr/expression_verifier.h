// TExpressionVerifier: the type checker of parsed expression trees. It resolves
// column references through its owner's resolver, converts date and time string
// constants to the type they meet, turns a Boolean or integer standing in a logical
// position into an explicit test "= TRUE", rejects operands of the wrong type with
// messages that list the accepted types, and gives every node its result type,
// subtype, size and scale, on which the evaluator relies.
//
// Its owner (a table cursor or an SQL statement) creates one verifier and reuses it:
// before each use it sets the error code (10051 for filters, 11949 for SQL), the
// database and table names, the context words that end every message ("filter
// expression", "SQL statement") and the error raiser, and installs its column
// resolver. The first rule violation raises at once, through ErrorRaiser, with the
// offending node's line and column; the tree keeps the types assigned so far and
// belongs to the caller.
//
// The operator rules are in expression_verifier.cpp, the function rules, CAST and
// the sizes of SQL data types in expression_function_rules.cpp. The sizes of the
// fixed-width types come from FixedTypeValueSize (storage/lib/field_types.h), the one
// table of them shared with the engine's field storage.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "storage/expr/exp_token.h"
#include "storage/expr/expression_context.h"
#include "storage/lib/field_types.h"
#include "storage/lib/text_error_raiser.h"

namespace vovida {

// A set of one-byte type or subtype codes.
class TCodeSet {
  public:
    constexpr TCodeSet() = default;
    constexpr TCodeSet(std::initializer_list<std::uint8_t> Codes) {
        for (std::uint8_t c : Codes) Include(c);
    }
    // Every code.
    static constexpr TCodeSet All() {
        TCodeSet s;
        for (auto& w : s.bits_) w = ~std::uint64_t{0};
        return s;
    }
    constexpr void Include(std::uint8_t Code) {
        bits_[Code >> 6] |= std::uint64_t{1} << (Code & 63);
    }
    constexpr void Exclude(std::uint8_t Code) {
        bits_[Code >> 6] &= ~(std::uint64_t{1} << (Code & 63));
    }
    constexpr bool Contains(std::uint8_t Code) const {
        return (bits_[Code >> 6] >> (Code & 63)) & 1;
    }
    constexpr TCodeSet operator|(TCodeSet Other) const {
        TCodeSet s;
        for (std::size_t i = 0; i < 4; ++i) s.bits_[i] = bits_[i] | Other.bits_[i];
        return s;
    }

  private:
    std::array<std::uint64_t, 4> bits_{};  // code c is bit c % 64 of word c / 64
};

// The type and subtype sets the checks name.
inline constexpr TCodeSet kIntegers{kTypeSmallInt, kTypeInteger, kTypeWord, kTypeLargeInt};
inline constexpr TCodeSet kNumbers = kIntegers | TCodeSet{kTypeFloat, kTypeBcd};
inline constexpr TCodeSet kTemporal{kTypeDate, kTypeTime, kTypeTimestamp};
inline constexpr TCodeSet kNoSubtype{kSubtypeNone};
inline constexpr TCodeSet kIntegerSubtypes{kSubtypeNone, kSubtypeAutoInc};
inline constexpr TCodeSet kNumberSubtypes{kSubtypeNone, kSubtypeCurrency, kSubtypeAutoInc};
inline constexpr TCodeSet kStringSubtypes{kSubtypeNone, kSubtypeFixedChar, kSubtypeGuid};
inline constexpr TCodeSet kTextSubtypes{kSubtypeNone, kSubtypeMemo, kSubtypeFixedChar,
                                        kSubtypeGuid};

// Column resolver: fills Column's field number, type, subtype, size and scale and
// returns true, or returns false when its name is no column. Context is the one
// given with it.
using TColumnResolver = std::function<bool(TExpressionQuery* Context, TExpToken& Column)>;

class TExpressionVerifier {
  public:
    // A verifier bound to Owner (nullptr: no custom functions are known).
    explicit TExpressionVerifier(TExpressionOwner* Owner = nullptr) : owner_(Owner) {}
    TExpressionVerifier(const TExpressionVerifier&) = delete;
    TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

    // Installs the column resolver and its context (the SQL query, or the filtering
    // cursor); an empty resolver leaves column references unresolved.
    void SetColumnResolver(TExpressionQuery* Context, TColumnResolver Resolver);

    // Verifies the tree at Root (which WrapBooleanTest may change in place, never
    // replace). WrapBooleanTests turns Boolean and integer values at the root or
    // directly under NOT, AND and OR into "= TRUE" tests; AllowNull lets untyped
    // operands (NULL, parameters) pass the type checks. Filters pass true and true.
    void VerifyExpression(TExpToken* Root, bool WrapBooleanTests, bool AllowNull);
    // The recursive step: records Parent in Node, verifies Node's operands and
    // arguments and gives Node its result type.
    void VerifyNode(TExpToken* Node, TExpToken* Parent, bool AllowNull, bool WrapBooleanTests);

    // --- type checks: each passes or raises the type error naming the sets

    // Node passes when its type is in Types and its subtype in Subtypes, or when
    // AllowNull and its type is 0.
    void RequireType(const TExpToken* Node, const TCodeSet& Types, bool AllowNull,
                     const TCodeSet& Subtypes);
    void RequireBlob(const TExpToken* Node, bool AllowNull);
    void RequireScalar(const TExpToken* Node, bool AllowNull);
    void RequireBooleanOrInteger(const TExpToken* Node, bool AllowNull);
    void RequireNumber(const TExpToken* Node, bool AllowNull);
    void RequireNumberOrTemporal(const TExpToken* Node, bool AllowNull);
    void RequireInteger(const TExpToken* Node, bool AllowNull);
    void RequireTemporal(const TExpToken* Node, bool AllowNull);
    // A String (none, FixedChar, GUID) when Node is a String, else a memo BLOB.
    void RequireStringOrMemo(const TExpToken* Node, bool AllowNull);

    // Kind checks: raise the kind error unless Node is a column reference, a
    // constant, or either.
    void RequireColumn(const TExpToken* Node);
    void RequireConstant(const TExpToken* Node);
    void RequireColumnOrConstant(const TExpToken* Node);

    // Operand rules of the operators (codes of exp_token.h).
    void CheckUnaryOperand(std::uint8_t Code, const TExpToken* Operand, bool AllowNull);
    void CheckBinaryOperands(std::uint8_t Code, const TExpToken* Left, bool AllowNull,
                             const TExpToken* Right);
    // Whether Second may stand for First (arguments of IF, IFNULL, NULLIF, COALESCE,
    // CASE and custom functions); raises the type error at Second.
    void CheckComparable(const TExpToken* First, const TExpToken* Second, bool AllowNull);

    // Result types of the operators; 0 for a pair without a result.
    static std::uint8_t UnaryResultType(std::uint8_t Code, std::uint8_t OperandType);
    static std::uint8_t UnaryResultSubtype(std::uint8_t Code, std::uint8_t OperandSubtype);
    static std::uint8_t BinaryResultType(std::uint8_t Code, std::uint8_t LeftType,
                                         std::uint8_t RightType);
    static std::uint8_t BinaryResultSubtype(std::uint8_t Code, std::uint8_t LeftType,
                                            std::uint8_t LeftSubtype, std::uint8_t RightType,
                                            std::uint8_t RightSubtype);

    // When Typed is a Date, Time or Timestamp and Other a String constant: converts
    // Other's text in place to Typed's stored form and gives Other Typed's type, size
    // and scale; a text that does not read raises the Date, Time or Timestamp type
    // error at Other.
    void CoerceDateTimeConstant(const TExpToken* Typed, TExpToken* Other);
    // Turns Node in place into "Node = TRUE" when WrapBooleanTests is set, Node is a
    // Boolean or integer, and it stands at the root or directly under NOT, AND or OR.
    void WrapBooleanTest(TExpToken* Node, bool WrapBooleanTests);

    // --- function rules (expression_function_rules.cpp)

    // Gives a function node (kind 8) its checks and result.
    void VerifyFunction(TExpToken* Node, bool AllowNull, bool WrapBooleanTests);
    // The common type of Node's arguments from First on (IF, IFNULL, NULLIF,
    // COALESCE, CASE..THEN); Name names the function in the non-NULL error.
    void ResolveCommonType(const std::string& Name, std::size_t First, bool AllowNull,
                           bool WrapBooleanTests, TExpToken* Node);
    // Whether Source may be cast to CastNode's type.
    void CheckCastSource(const TExpToken* Source, const TExpToken* CastNode, bool AllowNull);
    // Sizes a node whose type and subtype come from an SQL data type, from its size
    // arguments (argument 1 the length or precision, argument 2 the scale); raises
    // the length and scale errors.
    void SetDataTypeSize(TExpToken* Node);

    // --- errors (none returns)

    // "Expected <types> but instead found <text> in <context>" at Node.
    [[noreturn]] void RaiseExpectedTypes(const TExpToken* Node, const TCodeSet& Types,
                                         const TCodeSet& Subtypes);
    // "Expected <words> but instead found <text> in <context>" at Node.
    [[noreturn]] void RaiseExpected(const TExpToken* Node, const std::string& Words);
    // "Expected <kind names> but instead found <text> in <context>" at Node.
    [[noreturn]] void RaiseExpectedKind(const TExpToken* Node,
                                        std::initializer_list<std::uint8_t> Kinds);
    // "<text> in <context>" at Line and Column.
    [[noreturn]] void RaiseError(std::int32_t Line, std::int32_t Column, const std::string& Text);
    // "<text> in <context>" at the position of FindLatestNode(Node).
    [[noreturn]] void RaiseNodeError(TExpToken* Node, const std::string& Text);

    // The type list of an error: "NULL", then ", " and the name of each member the
    // sets admit, the last comma followed by "or", then " expression".
    static std::string DescribeTypes(const TCodeSet& Types, const TCodeSet& Subtypes);
    // The kind names joined by ", ", the last comma followed by "or".
    static std::string DescribeKinds(std::initializer_list<std::uint8_t> Kinds);

    // --- set by the owner before each use

    std::uint16_t ErrorCode = 0;  // engine error code of every verification error
    std::string DatabaseName;     // database name given with every error
    std::string TableName;        // table name given with every error (empty for SQL)
    std::string Context;          // ends every message: "filter expression", "SQL statement"
    // Raises the errors (the engine's RaiseTextError). Without one, or if it returns,
    // the error is thrown as an EDatabaseError with the message.
    TTextErrorRaiser ErrorRaiser = nullptr;

  private:
    void VerifyUnary(TExpToken* Node, bool AllowNull, bool WrapBooleanTests);
    void VerifyBinary(TExpToken* Node, bool AllowNull, bool WrapBooleanTests);
    void VerifyExtended(TExpToken* Node, bool AllowNull, bool WrapBooleanTests);
    void VerifyColumn(TExpToken* Node, bool WrapBooleanTests);
    // Verifies argument Index of Node when present.
    void VerifyArgument(TExpToken* Node, std::size_t Index, bool AllowNull, bool WrapBooleanTests);
    // Converts a String constant at argument 0 of EXTRACT to a Date, Time or Timestamp.
    void CoerceExtractSource(TExpToken* Source);
    void VerifyCustomFunction(TExpToken* Node, bool AllowNull, bool WrapBooleanTests);
    void VerifyCast(TExpToken* Node, bool AllowNull, bool WrapBooleanTests);
    [[noreturn]] void Raise(const std::string& Detail, std::int32_t Line, std::int32_t Column);

    TExpressionOwner* owner_;                      // custom functions
    TExpressionQuery* resolverContext_ = nullptr;  // passed to the resolver
    TColumnResolver resolver_;                     // column resolver, may be empty
};

}  // namespace vovida
