/*
 * Writes expression trees to a flat byte buffer, reads them back, and feeds the reader damaged
 * input. A node becomes one record of nineteen items, each a 32-bit little-endian length followed
 * by that many bytes, and child records follow their parent in pre-order. The last four items link
 * the records: left offset, right offset, argument count and offset of the first argument, all
 * offsets counted from the start of the buffer. Round trips start from parsed text, while the
 * damage tests alter written buffers or assemble records item by item.
 */
#include "storage/expr/tree_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "storage/expr/tests/expression_test_support.h"
#include "storage/lib/little_endian.h"

using namespace vovida;
using namespace vovida::testing;

namespace {

using TBytes = std::vector<std::uint8_t>;

// The length and the offset of the bytes of item Index (1-based) of the record at Start.
std::pair<std::uint32_t, std::uint32_t> Item(const TBytes& buffer, std::uint32_t start, int index) {
    std::uint32_t p = start;
    // Items have no fixed position, so the ones before have to be skipped by their lengths. With a
    // first item of 1 byte at start 0, item 2 has its length at 0 + 4 + 1 = 5 and its bytes at 9.
    // Nothing is checked against the end of the buffer, so the record must be well formed.
    for (int i = 1; i < index; ++i) p += 4 + GetLE32(buffer.data() + p);
    return {GetLE32(buffer.data() + p), p + 4};
}

std::uint32_t ItemValue32(const TBytes& buffer, std::uint32_t start, int index) {
    // Four bytes are read whatever length the item declares, so this suits only items that hold a
    // 32-bit value.
    return GetLE32(buffer.data() + Item(buffer, start, index).second);
}

// A record made of the given items, each an exact byte string.
TBytes Record(const std::vector<TBytes>& items) {
    TBytes out;
    for (const TBytes& item : items) {
        std::uint8_t length[4];
        PutLE32(length, static_cast<std::uint32_t>(item.size()));
        out.insert(out.end(), length, length + 4);
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

TBytes U32(std::uint32_t v) {
    TBytes b(4);
    PutLE32(b.data(), v);
    return b;
}

// The nineteen items of a constant node with the given value, child offsets and
// argument count; tests change single items of it.
std::vector<TBytes> ConstantItems(std::uint32_t size = 0) {
    // Items 7 and 8 belong together: the size given in item 7 is also the number of zero bytes in
    // item 8. The four zeros at the end say that the node has neither children nor arguments.
    return {{'1'},        {kNodeConstant}, {0},    {0},    {},   {0, 0}, U32(size),
            TBytes(size), {0},             U32(0), {0},    {0},  {6},    {0},
            {0},          U32(0),          U32(0), U32(0), U32(0)};
}

class TreeBufferTest : public ::testing::Test {
  protected:
    TParserHarness h;
    TTreeBufferErrorContext errors{RaiseTextError, VOVIDA_HEADERCORRUPT, "Company", "Customer"};

    TExpressionTree Parse(const std::string& text) { return h.Parse(text, kAllFlags); }

    // Reads Buffer and expects the corruption error.
    void ExpectDamaged(const TBytes& buffer, std::uint32_t length, const std::string& what) {
        // The tree starts out nil and must still be nil after the error, so a failed read hands no
        // partial tree to the caller.
        TExpressionTree tree;
        EVOVIDAEngineError e =
            Caught([&] { DeserializeExpression(buffer.data(), length, tree, errors); });
        EXPECT_EQ(e.ErrorCode, VOVIDA_HEADERCORRUPT) << what;
        EXPECT_EQ(e.TableName, "Customer") << what;
        EXPECT_EQ(tree, nullptr) << what;
    }
};

TEST_F(TreeBufferTest, OneConstantIsOneRecord) {
    TExpressionTree tree = Parse("42");
    TBytes buffer;
    const std::uint32_t length = SerializeExpression(tree.get(), buffer);
    EXPECT_EQ(length, tree->GetRecordSize());
    EXPECT_EQ(buffer.size(), length);
    // Zero can stand for "no child" because offset 0 is the root's own record, which is never a
    // child.
    EXPECT_EQ(ItemValue32(buffer, 0, 16), 0u);
    EXPECT_EQ(ItemValue32(buffer, 0, 17), 0u);
    EXPECT_EQ(ItemValue32(buffer, 0, 18), 0u);
    EXPECT_EQ(ItemValue32(buffer, 0, 19), 0u);
    EXPECT_EQ(ItemValue32(buffer, 0, 7), 4u);
    EXPECT_EQ(ItemValue32(buffer, 0, 8), 42u);
}

TEST_F(TreeBufferTest, RecordsAreInPreOrderWithAbsoluteOffsets) {
    TExpressionTree tree = Parse("a = b");
    TBytes buffer;
    const std::uint32_t length = SerializeExpression(tree.get(), buffer);
    const std::uint32_t root = tree->GetRecordSize();
    const std::uint32_t a = tree->Left->GetRecordSize();
    // GetRecordSize covers one node without its children, so the sizes add up to the total and
    // also give the offsets of the records.
    EXPECT_EQ(length, root + a + tree->Right->GetRecordSize());
    EXPECT_EQ(ItemValue32(buffer, 0, 16), root);
    EXPECT_EQ(ItemValue32(buffer, 0, 17), root + a);
    EXPECT_EQ(Item(buffer, root, 5).first, 1u);  // the name "a"
    EXPECT_EQ(buffer[Item(buffer, root + a, 5).second], 'b');

    tree = Parse("UPPER(a) LIKE 'x'");
    // The buffer still holds the previous tree; writing starts again at offset 0 and does not
    // append. LIKE keeps its operands as arguments, so both child offsets are zero and the count
    // is 2.
    SerializeExpression(tree.get(), buffer);
    const std::uint32_t like = tree->GetRecordSize();
    EXPECT_EQ(ItemValue32(buffer, 0, 16), 0u);
    EXPECT_EQ(ItemValue32(buffer, 0, 17), 0u);
    EXPECT_EQ(ItemValue32(buffer, 0, 18), 2u);
    EXPECT_EQ(ItemValue32(buffer, 0, 19), like);
    EXPECT_EQ(ItemValue32(buffer, like, 19), like + tree->Arguments[0]->GetRecordSize());
}

TEST_F(TreeBufferTest, RoundTrips) {
    // The values include those that are easily lost in binary form: NULL next to an empty string,
    // characters 0 and 255, and 2147483648, which is one more than a signed 32-bit integer can
    // hold.
    const char* cases[] = {
        "42",
        "Amount > 100 AND Name LIKE 'A%' ESCAPE '\\'",
        "x IN (1, 2.5, 'three', NULL, '') OR NOT y BETWEEN -1 AND 5",
        "CASE x WHEN 1 THEN 'a' ELSE UPPER(b) END = CAST(c AS VARCHAR(20))",
        "TRIM(BOTH '*' FROM s) || EXTRACT(YEAR FROM d) > COUNT(*) + SUM(DISTINCTNESS)",
        "COALESCE(a, #0, #255, 2147483648, TRUE, FALSE, ?)",
    };
    for (const char* text : cases) {
        TExpressionTree tree = Parse(text);
        TBytes buffer;
        const std::uint32_t length = SerializeExpression(tree.get(), buffer);
        TExpressionTree read;
        EXPECT_EQ(DeserializeExpression(buffer.data(), length, read, errors), length) << text;
        EXPECT_TRUE(ExpressionsEqual(tree.get(), read.get())) << text;
        EXPECT_EQ(ExpressionToText(read.get()), ExpressionToText(tree.get())) << text;
        // Source positions and the query are not stored, so a tree that was read has neither.
        EXPECT_EQ(read->Line, 0);
        EXPECT_EQ(read->Column, 0);
        EXPECT_EQ(read->Query, nullptr);
    }

    // A table qualifier is not part of the record.
    TExpressionTree tree = Parse("t.c = 1");
    TBytes buffer;
    const std::uint32_t length = SerializeExpression(tree.get(), buffer);
    TExpressionTree read;
    DeserializeExpression(buffer.data(), length, read, errors);
    EXPECT_EQ(read->Left->TableName, "");
    EXPECT_FALSE(ExpressionsEqual(tree.get(), read.get()));

    // Bytes after the tree are not read.
    buffer.resize(length + 10, 0xAB);
    // The result is the number of bytes used and not the length passed in, so a caller can find
    // what follows the tree.
    EXPECT_EQ(DeserializeExpression(buffer.data(), length + 10, read, errors), length);
}

TEST_F(TreeBufferTest, LegacyNumberingTravelsThroughTheBuffer) {
    TExpressionTree tree = Parse("x IN (1, 2) AND UPPER(a) = b");
    TExpressionTree original = CopyExpression(tree.get());
    // Writer and reader pass kinds through unchanged. The caller converts before writing and again
    // after reading, in that order.
    ConvertExpressionToLegacyKinds(tree.get());
    TBytes buffer;
    const std::uint32_t length = SerializeExpression(tree.get(), buffer);
    TExpressionTree read;
    DeserializeExpression(buffer.data(), length, read, errors);
    EXPECT_EQ(read->Left->Kind, 12);
    ConvertExpressionFromLegacyKinds(read.get());
    EXPECT_TRUE(ExpressionsEqual(read.get(), original.get()));
}

TEST_F(TreeBufferTest, NilTreesAndBuffers) {
    TBytes buffer{1, 2, 3};
    EXPECT_EQ(SerializeExpression(nullptr, buffer), 0u);
    EXPECT_TRUE(buffer.empty());
    TExpressionTree tree = Parse("a");
    TExpToken* before = tree.get();
    // A nil buffer means "no tree" and leaves the existing one in place, whatever length is given.
    // A real buffer of length 0 counts as damage, as the truncation test shows with its first cut.
    EXPECT_EQ(DeserializeExpression(nullptr, 100, tree, errors), 0u);
    EXPECT_EQ(tree.get(), before);

    TExpressionTree node = NewExpToken();
    // Slot 0 stays nil. Copying keeps such a gap, but a record cannot express it, so the writer
    // refuses the tree.
    node->SetArgument(1, NewExpToken().release());
    EXPECT_THROW(SerializeExpression(node.get(), buffer), std::invalid_argument);
}

TEST_F(TreeBufferTest, DamagedBuffersRaiseTheCorruptionError) {
    TExpressionTree tree = Parse("CASE x WHEN 1 THEN 'a' END LIKE UPPER(b) AND c IN (1, 2)");
    TBytes good;
    const std::uint32_t length = SerializeExpression(tree.get(), good);

    // Truncated anywhere.
    for (std::uint32_t cut = 0; cut < length; ++cut) ExpectDamaged(good, cut, "cut");

    EVOVIDAEngineError e = Caught([&] {
        TExpressionTree read;
        DeserializeExpression(good.data(), 10, read, errors);
    });
    EXPECT_STREQ(e.what(), "VOVIDA Engine Error # 8961 Header information corrupt in the table "
                           "'Customer'");

    // Single records with one bad item.
    struct Case {
        const char* what;
        int item;  // 1-based
        TBytes bytes;
    };
    // The unaltered record is 114 bytes long: 19 lengths of 4 bytes plus 38 bytes of content.
    // Offset 400 is therefore past the end, and 111 falls inside the record's own last item, where
    // no record starts. The value case puts 3 bytes where item 7 announces 2.
    const Case cases[] = {
        {"kind of two bytes", 2, {6, 0}},
        {"empty code", 3, {}},
        {"name of 256 characters", 5, TBytes(256, 'n')},
        {"field number of four bytes", 6, U32(1)},
        {"value longer than its size", 8, TBytes(3)},
        {"left offset where no record is", 16, U32(400)},
        {"right offset of a node without children", 17, U32(0x7FFFFFF0)},
        {"argument count without arguments", 18, U32(3)},
        {"huge argument count", 18, U32(0xFFFFFFFF)},
        {"argument offset without a count", 19, U32(111)},
    };
    for (const Case& c : cases) {
        std::vector<TBytes> items = ConstantItems(2);
        items[c.item - 1] = c.bytes;
        TBytes buffer = Record(items);
        ExpectDamaged(buffer, static_cast<std::uint32_t>(buffer.size()), c.what);
    }
    {  // an item length beyond the buffer
        TBytes buffer = Record(ConstantItems());
        // Added to the 4 bytes of the length itself, this value wraps round to 3 in 32-bit
        // arithmetic, so a bounds check built on such a sum would let it through.
        PutLE32(buffer.data(), 0xFFFFFFFF);
        ExpectDamaged(buffer, static_cast<std::uint32_t>(buffer.size()), "huge text length");
    }
    {  // a well-formed record reads
        // The same hand-made record reads without error when nothing is altered, so the failures
        // above come from the changed item alone.
        TBytes buffer = Record(ConstantItems(2));
        TExpressionTree read;
        EXPECT_EQ(DeserializeExpression(buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                                        read, errors),
                  buffer.size());
        EXPECT_EQ(read->Size, 2u);
    }
}

TEST_F(TreeBufferTest, FlippedBitsNeverReadOutsideTheBuffer) {
    TExpressionTree tree = Parse("a + 1 > 2 AND (b LIKE 'x%' OR c IN (1, 2))");
    TBytes good;
    const std::uint32_t length = SerializeExpression(tree.get(), good);
    for (std::uint32_t i = 0; i < length; ++i)
        for (int bit : {0, 3, 7}) {
            // A fresh copy of exactly the written length is damaged in a single bit, so flips do
            // not add up and no spare bytes hide a read past the end.
            TBytes buffer(good.begin(), good.begin() + length);
            buffer[i] ^= static_cast<std::uint8_t>(1 << bit);
            TExpressionTree read;
            try {
                // Some flips still leave a readable record, for instance in a name, so success is
                // accepted as well. Any other kind of exception escapes and fails the test.
                DeserializeExpression(buffer.data(), length, read, errors);
            } catch (const EVOVIDAEngineError& e) {
                EXPECT_EQ(e.ErrorCode, VOVIDA_HEADERCORRUPT);
            }
        }
}

TEST_F(TreeBufferTest, NestingIsCapped) {
    // A chain of unary operators, as a peer could send it.
    auto chain = [](int depth) {
        TExpressionTree root = NewExpToken();
        root->Kind = kNodeConstant;
        // The constant is level 1 and the loop adds depth - 1 operators above it, so the tree has
        // exactly the requested number of levels.
        for (int i = 1; i < depth; ++i) {
            TExpressionTree node = NewExpToken();
            node->Kind = kNodeUnary;
            node->Code = kExpNegate;
            node->Left = root.release();
            root = std::move(node);
        }
        return root;
    };
    TBytes buffer;
    TExpressionTree deepest = chain(kMaxExpressionDepth);
    std::uint32_t length = SerializeExpression(deepest.get(), buffer);
    TExpressionTree read;
    EXPECT_EQ(DeserializeExpression(buffer.data(), length, read, errors), length);
    EXPECT_TRUE(ExpressionsEqual(read.get(), deepest.get()));

    TExpressionTree tooDeep = chain(kMaxExpressionDepth + 1);
    // The writer has no such cap and stores the extra level; the limit is enforced when reading.
    length = SerializeExpression(tooDeep.get(), buffer);
    ExpectDamaged(buffer, length, "too deep");

    // Without a raiser the damage is a database error.
    TExpressionTree none;
    // The buffer still holds the tree that is one level too deep, and leaving out the error
    // context selects the default exception.
    EXPECT_THROW(DeserializeExpression(buffer.data(), length, none), EDatabaseError);
}

}  // namespace
