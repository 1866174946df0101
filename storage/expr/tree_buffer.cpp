/*
 * Flattens an expression tree into one byte buffer and rebuilds it, with two recursive walks that
 * visit left, right and arguments in the same order. Both carry a running end offset: a subtree
 * starts where the one before it stopped, so the reader checks each stored child offset against a
 * position it has worked out itself. The node count is shared by the whole reading recursion. A
 * change to the visiting order must be made in both walks.
 */
#include "storage/expr/tree_buffer.h"

#include <limits>
#include <stdexcept>

#include "storage/expr/expression_tree.h"
#include "storage/lib/database_error.h"

namespace vovida {

namespace {

// Writes the subtree of Node with its record at Start; returns the end of the subtree.
std::uint32_t WriteSubtree(TExpToken& Node, std::uint32_t Start,
                           std::vector<std::uint8_t>& Buffer) {
    // Summed in 64 bits, since a 32-bit sum would wrap to a small offset and slip past the check
    // below.
    const std::uint64_t recordEnd = std::uint64_t{Start} + Node.GetRecordSize();
    if (recordEnd > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("expression too large for a tree buffer");
    auto end = static_cast<std::uint32_t>(recordEnd);
    // Clears offsets left by an earlier run, as 0 is what marks a child as missing.
    Node.LeftOffset = Node.RightOffset = Node.ArgumentOffset = 0;
    // If every record took 40 bytes, a root at 0 would get left offset 40, and a leaf there would
    // move end to 80, the right offset.
    if (Node.Left) {
        Node.LeftOffset = end;
        end = WriteSubtree(*Node.Left, end, Buffer);
    }
    if (Node.Right) {
        Node.RightOffset = end;
        end = WriteSubtree(*Node.Right, end, Buffer);
    }
    if (!Node.Arguments.empty()) {
        Node.ArgumentOffset = end;
        for (TExpToken* argument : Node.Arguments) {
            if (!argument) throw std::invalid_argument("nil argument in an expression tree");
            end = WriteSubtree(*argument, end, Buffer);
        }
    }
    // The record last, now that its child offsets are known.
    Node.WriteRecord(Buffer, Start);
    return end;
}

class TTreeBufferReader {
  public:
    // Errors is kept by reference, so the context must outlive the reader.
    TTreeBufferReader(const std::uint8_t* Buffer, std::uint32_t Length,
                      const TTreeBufferErrorContext& Errors)
        : buffer_(Buffer), length_(Length), errors_(Errors) {}

    // Reads the subtree whose record starts at Start; End becomes its end.
    TExpressionTree ReadSubtree(std::uint32_t Start, std::int32_t Depth, std::uint32_t& End) {
        if (Depth > kMaxExpressionDepth) Damaged("nested too deeply", Start);
        // Counted across all subtrees before the record is read; node 1,048,577 is refused.
        if (++nodes_ > kMaxTreeBufferNodes) Damaged("holds too many nodes", Start);
        TExpressionTree node = NewExpToken();
        std::uint32_t end = 0;
        if (!node->ReadRecord(buffer_, length_, Start, end)) Damaged("has a damaged record", Start);
        // The offsets only tell whether a child is there; the children follow in
        // pre-order, so an offset anywhere else is damage.
        if (node->LeftOffset != 0) {
            if (node->LeftOffset != end) Damaged("has a wrong child offset", Start);
            // Start is passed by value, so end can be both the child's start and its result.
            // release() hands the child over to the node.
            node->Left = ReadSubtree(end, Depth + 1, end).release();
        }
        if (node->RightOffset != 0) {
            if (node->RightOffset != end) Damaged("has a wrong child offset", Start);
            node->Right = ReadSubtree(end, Depth + 1, end).release();
        }
        // Count and offset must agree: arguments without an offset, or an offset without
        // arguments, count as damage.
        if ((node->ArgumentOffset != 0) != !node->Arguments.empty())
            Damaged("has a wrong argument count", Start);
        if (node->ArgumentOffset != 0) {
            if (node->ArgumentOffset != end) Damaged("has a wrong child offset", Start);
            for (TExpToken*& argument : node->Arguments)
                argument = ReadSubtree(end, Depth + 1, end).release();
        }
        End = end;
        return node;
    }

  private:
    [[noreturn]] void Damaged(const char* What, std::uint32_t Offset) {
        const std::string detail = std::string("The expression buffer ") + What +
                                   " at offset " + std::to_string(Offset);
        // A raiser that returns falls through to the throw, which keeps the [[noreturn]] promise.
        if (errors_.Raiser)
            errors_.Raiser(errors_.ErrorCode, errors_.DatabaseName, errors_.TableName, detail, 0,
                           0);
        throw EDatabaseError(detail);
    }

    const std::uint8_t* buffer_;            // the buffer being read
    std::uint32_t length_;                  // its length
    const TTreeBufferErrorContext& errors_;  // where a damaged buffer is reported
    std::uint32_t nodes_ = 0;               // nodes read so far
};

}  // namespace

std::uint32_t SerializeExpression(TExpToken* Tree, std::vector<std::uint8_t>& Buffer) {
    Buffer.clear();
    if (!Tree) return 0;
    const std::uint32_t end = WriteSubtree(*Tree, 0, Buffer);
    Buffer.resize(end);
    return end;
}

std::uint32_t DeserializeExpression(const std::uint8_t* Buffer, std::uint32_t Length,
                                    TExpressionTree& Tree, const TTreeBufferErrorContext& Errors) {
    if (!Buffer) return 0;
    TTreeBufferReader reader(Buffer, Length, Errors);
    std::uint32_t end = 0;
    // Built in a local first, so a throw leaves the caller's Tree as it was.
    TExpressionTree tree = reader.ReadSubtree(0, 1, end);
    Tree = std::move(tree);
    return end;
}

}  // namespace vovida
