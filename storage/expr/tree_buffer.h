// The tree buffer: the flat image of an expression tree in which a remote cursor
// sends a filter to a database server, and in which a server returns the expressions
// of computed fields.
//
// Layout: one node record per node (exp_token.h describes the record), in pre-order:
// a node's record, then the whole subtree of its left operand, then that of its right
// operand, then the subtrees of its arguments in argument order. The root's record
// starts at offset 0; nothing precedes or follows the records. In each record the
// three child offsets are absolute byte offsets from the start of the buffer:
//   left offset       = the first byte after the node's own record;
//   right offset      = the first byte after the left subtree (after the record when
//                       there is no left operand);
//   argument offset   = the first byte after the right subtree (or wherever the
//                       node's earlier parts end);
// an offset is 0 when the node has no such child; the argument count item holds the
// number of arguments.
//
// The reader takes the buffer's length and never reads outside it: every item is
// checked against the bytes left, the offsets must be the ones the layout gives, the
// nesting depth is capped at kMaxExpressionDepth and the node count at
// kMaxTreeBufferNodes. A buffer that breaks any of these is damaged and raises the
// caller's corruption error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/expr/exp_token.h"
#include "storage/lib/text_error_raiser.h"

namespace vovida {

// The most nodes a tree buffer may hold.
constexpr std::uint32_t kMaxTreeBufferNodes = 1u << 20;

// How DeserializeExpression reports a damaged buffer: Raiser is called with
// ErrorCode, the two names, a detail text and line and column 0 (the engine passes
// its RaiseTextError and its header-corruption code with the table's names). Without
// a raiser, or when it returns, an EDatabaseError with the detail is thrown.
struct TTreeBufferErrorContext {
    TTextErrorRaiser Raiser = nullptr;  // raises the engine error; must not return
    std::uint16_t ErrorCode = 0;        // engine error code of a damaged buffer
    std::string DatabaseName;           // names passed to the raiser
    std::string TableName;
};

// Writes Tree into Buffer (replacing its contents) and returns the length in bytes;
// a nil tree gives 0 and an empty buffer. Sets the child offsets and buffer
// positions of every node on the way. Throws std::invalid_argument for a nil
// argument entry, which the layout cannot hold.
std::uint32_t SerializeExpression(TExpToken* Tree, std::vector<std::uint8_t>& Buffer);

// Builds a new tree from the Length bytes at Buffer and returns the number of bytes
// read (the end of the root's subtree; bytes after it are not looked at). A nil
// Buffer gives 0 and leaves Tree untouched. A damaged buffer raises through Errors;
// nothing is left allocated then.
std::uint32_t DeserializeExpression(const std::uint8_t* Buffer, std::uint32_t Length,
                                    TExpressionTree& Tree,
                                    const TTreeBufferErrorContext& Errors = {});

}  // namespace vovida
