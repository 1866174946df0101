// The expression evaluator: computes the value of a verified expression tree for
// one record. Table filters call it once per candidate record, the SQL engine once
// per row, and the rewriter once to fold a column-free sub-expression into a
// constant.
//
// Results live in the nodes: evaluating a node overwrites its value and NULL flag
// after evaluating the children it needs, so a tree belongs to one cursor or one
// statement at a time and is evaluated by one thread at a time. Column values come
// from the caller's field callback; the evaluator never looks into a record itself.
// Common node kinds allocate nothing: results go into the nodes' value buffers,
// which grow only for longer texts.
//
// Values are the engine's: two NULLs compare equal, AND, OR and NOT read values (a
// NULL node's value bytes are zero), the empty text is NULL (every string function
// with an empty result gives NULL), division or MOD by zero and a failed CAST give
// NULL. Mathematical functions check their domain: ACOS, ASIN, COT, EXP, LOG and
// LOG10 give NULL where they are undefined or overflow, the other functions raise
// EMathError. A custom function whose handler raises fails the evaluation with that
// exception.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "storage/expr/exp_token.h"
#include "storage/expr/expression_context.h"
#include "storage/lib/windows_locales.h"

namespace vovida {

// A mathematical function met an argument outside its domain or overflowed:
// "Invalid floating point operation", "Floating point overflow" or "Floating point
// division by zero".
class EMathError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Evaluates the tree at Node for Record. Owner (may be nullptr) is handed to
// FieldCallback and asked for custom functions and the error raiser; Locale (0 =
// bytes and the Windows-1252 case table) orders and cases texts. A column met
// without a FieldCallback raises engine error 11949 "Internal error: Column "<name>"
// specified illegally" at line 0, column 0; what the callback, a sub-query or a
// custom function raises travels on.
void EvaluateExpression(TExpToken* Node, const void* Record, TExpressionOwner* Owner,
                        TLocaleID Locale, TExpressionFieldCallback FieldCallback);

// The integer in a value buffer of an integer type: SmallInt sign-extended, Word
// zero-extended, Integer as is, LargeInt its low 32 bits; 0 for other types or nullptr.
std::int32_t GetIntegerValue(std::uint8_t Type, const std::uint8_t* Value);
// The number in a value buffer: SmallInt, Integer, Float, Word and LargeInt by
// value, BCD as its currency value; 0 for other types or nullptr.
long double GetFloatValue(std::uint8_t Type, const std::uint8_t* Value);

// Stores Source's value into Target in Target's type, subtype, size and scale: NULL
// stays NULL (zeroed; a BLOB target gets size 1); to or from a BLOB the bytes are
// copied (a String target cut to its size and terminated); otherwise the value is
// converted by ConvertFieldValue, and a value that does not convert gives NULL. A
// Boolean target is normalised.
void AssignConvertedValue(TExpToken& Target, const TExpToken& Source);

// EXTRACT: the part of a Date, Time or Timestamp that Function's code names, into
// Function as an Integer; 0 when the source's type does not carry the part; NULL
// for a NULL source.
void ExtractDatePart(const TExpToken& Source, TExpToken& Function);

}  // namespace vovida
