// The optimising rewriter: turns a verified tree into a new tree that table cursors
// and the SQL planner can match against indexes, and the small tree operations those
// planners use.
//
// OptimizeExpression never changes which rows a condition matches, with one
// intended exception: in a filter, "=" and "<>" against a String constant ending in
// "*" compare the prefix before the "*" (the filter wildcard), and a constant of "*"
// alone matches every record ("=") or none ("<>"). Otherwise:
//   - every column-free sub-expression under an operator, a function or a predicate
//     is evaluated once and becomes a constant; in a comparison, IN list or BETWEEN
//     the constant takes the type of the column side only when that conversion is
//     exact (no clamping, no cut fraction, no Boolean read as a number, no time of
//     day dropped, NULLs keep their type), else it keeps its own type, and the
//     operators compare the two types as before;
//   - LIKE and NOT LIKE with a literal prefix followed by "%" become partial
//     comparisons of that prefix (escapes resolved exactly; "_" or an inner "%"
//     keeps LIKE), and a pattern of "%" alone becomes "IS NOT NULL" (LIKE) or
//     "IS NULL" (NOT LIKE), as LIKE is false for a NULL value;
//   - UPPER or LOWER on both sides of a comparison or predicate flags it
//     case-insensitive (for the index choice; the values are already cased).
#pragma once

#include <string_view>

#include "storage/expr/exp_token.h"
#include "storage/expr/expression_context.h"
#include "storage/lib/windows_locales.h"

namespace vovida {

// A new tree for Tree (which keeps its structure; its nodes' values change where
// sub-expressions are evaluated for folding). Owner, FieldCallback and Locale are
// handed to the evaluator. NoPartialCompare makes a trailing "*" an ordinary
// character; CaseInsensitive makes every "=" and "<>" against a String constant a
// case-insensitive comparison. Errors of the folding evaluations propagate.
TExpressionTree OptimizeExpression(TExpToken* Tree, TExpressionOwner* Owner,
                                   TExpressionFieldCallback FieldCallback, bool NoPartialCompare,
                                   bool CaseInsensitive, TLocaleID Locale);

// Evaluates Value once (without a record) and returns a new constant holding the
// result, in Reference's type when the conversion is exact (see above).
TExpressionTree FoldToConstant(const TExpToken* Reference, TExpToken* Value, const void* Record,
                               TLocaleID Locale, TExpressionFieldCallback FieldCallback,
                               TExpressionOwner* Owner);

// Folds again every constant below Node that remembers the expression it was folded
// from (its SourceExpression), in its own type as FoldToConstant gives it: the
// correlated values of a filter or a join, per outer row.
void RefoldDerivedConstants(TExpToken* Node, TLocaleID Locale, TExpressionFieldCallback FieldCallback,
                            TExpressionOwner* Owner);

// Converts a stored value of SourceType into TargetType (Date from Timestamp,
// Timestamp from Date, Boolean from integers, the integer types, LargeInt, Float and
// BCD from the numeric types), cutting fractions toward zero; a value outside the
// target's range becomes its nearer end and sets Clamped. Out receives the stored
// value (at least 34 bytes). False for a pair without a conversion.
bool ConvertNumericValue(std::uint8_t SourceType, const std::uint8_t* SourceValue,
                         std::uint8_t TargetType, bool& Clamped, std::uint8_t* Out,
                         std::uint8_t TargetScale);

// True when Pattern is a literal prefix followed by a final run of Wildcard, or
// Wildcard alone: every character before the run is a literal (Escape, when not 0,
// makes the character after it literal). False for an empty pattern, one ending in a
// lone escape character, and when Escape equals Wildcard.
bool IsPrefixPattern(std::string_view Pattern, char Wildcard, char Escape);

// The comparison that holds with the operands swapped: > and <, >= and <= trade
// places; any other code stays.
std::uint8_t MirroredComparisonCode(std::uint8_t Code);
// Node's comparison mirrored (MirroredComparisonCode), its text with it.
void MirrorComparison(TExpToken* Node);
// Exchanges Node's left and right operands; returns Node.
TExpToken* SwapOperands(TExpToken* Node);
// MirrorComparison then SwapOperands: "5 < x" becomes "x > 5".
void ReverseComparison(TExpToken* Node);
// Puts B into the slot of A's parent that held A, then A into the slot of B's parent
// that holds B (looked up after the first step); parent references are left as they
// were. For two operands of one node nothing changes.
void ExchangeTokens(TExpToken* A, TExpToken* B);
// Condition when Variable is empty, else a new AND node over the old content and
// Condition; Variable owns the result.
void AppendAndCondition(TExpressionTree& Variable, TExpressionTree Condition);

// Tree tests, depth first, stopping at the first hit.
bool ContainsNot(
    const TExpToken* Tree);  // a NOT (the operands of other unary operators are not searched)
bool ContainsColumn(const TExpToken* Tree);                  // a column reference
bool ContainsColumnOutsideAggregate(const TExpToken* Tree);  // ... not inside an aggregate
bool ContainsConstant(const TExpToken* Tree);                // a constant
bool ContainsTextSearch(const TExpToken* Tree);              // a TEXTSEARCH call
bool ContainsAggregate(const TExpToken* Tree);  // an aggregate (comparisons are not searched)

}  // namespace vovida
