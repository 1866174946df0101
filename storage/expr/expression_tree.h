// Operations on whole expression trees (TExpToken, exp_token.h): the printer that
// turns a tree back into one line of text for query plans and messages, deep copy,
// comparison and freeing, the renumbering of node kinds for older database servers,
// and the searches the verifier and the rewriter use. The tree buffer is in
// tree_buffer.h.
//
// Trees handed to these operations hold no nil argument entries except where a copy
// preserves one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/expr/exp_token.h"

namespace vovida {

// The deepest tree the parser builds and the tree buffer reader accepts: every
// recursive operation on a tree stays within this many levels of the stack.
constexpr std::int32_t kMaxExpressionDepth = 1024;

// The tree as one line of text, for plans and messages only (it need not parse back
// the same: parentheses are not printed). Empty for nil.
std::string ExpressionToText(const TExpToken* Tree);

// A deep copy of Tree (nil for nil): every node made with Assign, then its operands
// and arguments replaced by copies (a nil argument stays nil). The copy shares only
// the query, source table and parent references.
TExpressionTree CopyExpression(const TExpToken* Tree);

// Node-by-node equality: two nils are equal, a nil and a node are not; operands,
// argument counts and arguments pairwise, then the nodes by TExpToken::IsEqual.
bool ExpressionsEqual(const TExpToken* A, const TExpToken* B);

// Frees the whole tree held in Tree and sets it to nil; nothing for nil. Works
// without recursion, so a tree of any depth is freed.
void FreeExpression(TExpToken*& Tree) noexcept;
inline void FreeExpression(TExpressionTree& Tree) noexcept { Tree.reset(); }

// Renumber the kind of every node in place, children first, between the current
// numbering and the one of database servers of version 4.05 (40500) and older. Kinds
// without a counterpart stay as they are; nil is left alone.
void ConvertExpressionToLegacyKinds(TExpToken* Tree);
void ConvertExpressionFromLegacyKinds(TExpToken* Tree);
// The same for one kind number.
std::uint8_t KindToLegacyKind(std::uint8_t Kind);
std::uint8_t KindFromLegacyKind(std::uint8_t LegacyKind);

// The first column reference in depth-first order, searched through unary
// operators, both operands of binary and compare operators and the arguments of
// extended binary operators and functions; nullptr when there is none.
TExpToken* FindColumnReference(TExpToken* Tree);
const TExpToken* FindColumnReference(const TExpToken* Tree);

// The node at which the verifier reports an error in Tree: through unary operators
// to their operand, through binary and compare operators to the operand with the
// later position (the right one on a tie); any other node is itself.
TExpToken* FindLatestNode(TExpToken* Tree);

// The aggregate code of a name without regard to case: SUM 21, RUNSUM 22, COUNT 23,
// MIN 24, MAX 25, AVG 26, STDDEV 27; 0 for any other name.
std::uint8_t GetAggregateCode(std::string_view Name);

}  // namespace vovida
