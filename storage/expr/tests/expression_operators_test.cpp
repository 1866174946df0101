#include "storage/expr/expression_operators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "storage/expr/expression_values.h"
#include "storage/expr/tests/evaluation_test_support.h"

using namespace vovida;
using namespace vovida::testing;

namespace {

// Reads the day count back from the first four little-endian bytes of a date constant, so expected
// dates and timestamps can be computed from it.
std::int32_t DayNumber(const char* text) {
    return static_cast<std::int32_t>(GetLE32(Day(text).Bytes.data()));
}

// A result node as the verifier leaves it: typed, sized, holding a stale value.
TExpressionTree ResultNode(const TExpToken& left, const TExpToken& right) {
    TExpressionTree result = NewExpToken();
    result->Kind = kNodeBinary;
    result->Size = left.Size + right.Size;
    // The pattern is neither zero nor a likely result, so a forgotten write or a forgotten clear
    // can't pass by luck.
    std::memset(result->Value(), 0xA5, result->ValueCapacity());
    return result;
}

struct BinaryCase {
    std::uint8_t code;
    TV left;
    TV right;
    // Text that Describe must give for the result; a BCD shows its scale after the slash, as in
    // BCD2.25/2.
    std::string expected;
};

// The result node gets its type and size first, as it would from the verifier, and only then does
// the operator fill in the value.
void CheckBinary(const BinaryCase& c) {
    TExpressionTree left = Constant(c.left);
    TExpressionTree right = Constant(c.right);
    TExpressionTree result = ResultNode(*left, *right);
    result->Type = TExpressionVerifier::BinaryResultType(c.code, left->Type, right->Type);
    // Each text size counts a terminator, and the joined text needs just one: 'ab' (3) and 'cde'
    // (4) give 6, not 7.
    if (c.code == kExpAdd && IsTextType(left->Type) && IsTextType(right->Type))
        result->Size = left->Size + right->Size - 1;
    ApplyBinaryOperator(c.code, *left, *right, 0, *result);
    EXPECT_EQ(Describe(*result), c.expected)
        << "code " << int(c.code) << ": " << Describe(c.left) << " with " << Describe(c.right);
    if (result->IsNull) {
        // The node started full of 0xA5, so zeros here prove that the operator cleared the value
        // itself. Eight bytes span a whole integer, large integer or float.
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(result->Value()[i], 0) << "a NULL result is zeroed";
    }
}

// Comparisons here give TRUE or FALSE even when an operand is NULL. Two NULLs count as equal, so
// =, >= and <= hold while > and <> fail. With one NULL among non-text operands, <> is the
// comparison that holds.
TEST(ExpressionOperatorsTest, ComparisonsKeepTheEngineNullRules) {
    const BinaryCase cases[] = {
        {kExpEqual, Null(kTypeInteger), Null(kTypeInteger), "TRUE"},
        {kExpEqual, Null(), Null(kTypeString), "TRUE"},
        {kExpGreaterEqual, Null(kTypeInteger), Null(kTypeInteger), "TRUE"},
        {kExpLessEqual, Null(kTypeDate), Null(kTypeDate), "TRUE"},
        {kExpGreater, Null(kTypeInteger), Null(kTypeInteger), "FALSE"},
        {kExpNotEqual, Null(kTypeInteger), Null(kTypeInteger), "FALSE"},
        {kExpEqual, Int(5), Null(kTypeInteger), "FALSE"},
        {kExpNotEqual, Int(5), Null(), "TRUE"},
        {kExpGreater, Int(5), Null(), "FALSE"},
        {kExpGreaterEqual, Int(5), Null(kTypeInteger), "FALSE"},
        {kExpLess, Null(kTypeFloat), Flt(1), "FALSE"},
        // texts are compared as their values: a NULL text is the empty text
        {kExpGreater, Str("abc"), Str(""), "TRUE"},
        {kExpLess, Str(""), Str("a"), "TRUE"},
        {kExpGreaterEqual, Str(""), Null(), "TRUE"},
        {kExpGreaterEqual, Str("abc"), Null(), "TRUE"},
        {kExpLessEqual, Str("abc"), Null(), "FALSE"},
        {kExpEqual, Str("abc"), Str(""), "FALSE"},
        {kExpEqual, Str(""), Str(""), "TRUE"},
        // an untyped value that is not NULL equals nothing
        {kExpEqual, TV{}, Int(5), "FALSE"},
        {kExpNotEqual, Int(5), TV{}, "TRUE"},
    };
    for (const BinaryCase& c : cases) CheckBinary(c);
}

TEST(ExpressionOperatorsTest, ComparisonsAcrossTypePairs) {
    const std::int32_t day = DayNumber("2024-01-05");
    // A timestamp counts milliseconds in a double, so a date equals the timestamp of its own
    // midnight: day number times 86400000.
    const double midnight = static_cast<double>(day) * 86400000.0;
    // Many pairs would come out wrong if one side were narrowed. Large 1 << 32 has 32 low zero
    // bits, yet must differ from Int 0; Word 65535 and Small -1 share the same 16 bits, yet must
    // differ; and the two largest 64-bit values would tie if compared as doubles. Against a
    // boolean, a number counts as true when it isn't zero, so TRUE equals 5.
    const BinaryCase cases[] = {
        {kExpEqual, Str("abc"), Str("ABC"), "FALSE"},
        {kExpEqual, Str("abc "), Str("abc"), "FALSE"},
        {kExpLess, Str("abc"), Str("abd"), "TRUE"},
        {kExpEqual, Bool(true), Int(5), "TRUE"},
        {kExpEqual, Int(5), Bool(true), "TRUE"},
        {kExpNotEqual, Bool(false), Large(0), "FALSE"},
        {kExpEqual, Bool(true), Large(std::int64_t{1} << 40), "TRUE"},
        {kExpEqual, Word(65535), Small(-1), "FALSE"},
        {kExpGreater, Word(65535), Small(-1), "TRUE"},
        {kExpEqual, Large(std::int64_t{1} << 32), Int(0), "FALSE"},
        {kExpGreater, Large(std::numeric_limits<std::int64_t>::max()),
         Large(std::numeric_limits<std::int64_t>::max() - 1), "TRUE"},
        {kExpEqual, Int(3), Flt(3.0), "TRUE"},
        {kExpLess, Flt(2.5), Int(3), "TRUE"},
        {kExpEqual, Bcd("2.5", 2), Flt(2.5), "TRUE"},
        {kExpGreater, Bcd("2.5001", 4), Flt(2.5), "TRUE"},
        {kExpEqual, Bcd("3", 2), Int(3), "TRUE"},
        {kExpLess, Int(2), Bcd("2.0001", 4), "TRUE"},
        {kExpEqual, Bcd("1.10", 2), Bcd("1.1", 4), "TRUE"},
        {kExpEqual, Day("2024-01-05"), Stamp(midnight), "TRUE"},
        {kExpLess, Day("2024-01-05"), Stamp(midnight + 1), "TRUE"},
        {kExpGreaterEqual, Stamp(midnight), Day("2024-01-05"), "TRUE"},
        {kExpEqual, Tm(1000), Tm(1000), "TRUE"},
        {kExpEqual, Bytes({1, 2}), Bytes({1, 2}), "TRUE"},
        {kExpNotEqual, Bytes({1, 2}), Bytes({1, 3}), "TRUE"},
        {kExpLess, Bytes({1, 2}), Bytes({1, 3}), "TRUE"},
    };
    for (const BinaryCase& c : cases) CheckBinary(c);
}

TEST(ExpressionOperatorsTest, ArithmeticWrapsRoundsAndGivesNullForZeroDivisors) {
    constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
    const std::int32_t day = DayNumber("2024-01-31");
    // Integer results wrap: 65536 * 65536 is 2^32, whose low 32 bits are 0. Two small operands are
    // computed as integers, so 32767 + 1 gives 32768. MOD takes the sign of its left operand, and
    // the lowest value MOD -1 must give 0 although the matching division overflows. BCD ties go to
    // the even digit: 0.0005 * 0.5 = 0.00025 becomes 0.0002, but 0.0015 * 0.5 = 0.00075 becomes
    // 0.0008. A time may pass the end of the day: 86399999 + 1 stays 86400000.
    const BinaryCase cases[] = {
        {kExpAdd, Int(2147483647), Int(1), "I-2147483648"},
        {kExpAdd, Small(32767), Small(1), "I32768"},
        {kExpSubtract, Word(0), Word(1), "I-1"},
        {kExpMultiply, Int(65536), Int(65536), "I0"},
        {kExpAdd, Large(kMax64), Int(1), "L-9223372036854775808"},
        {kExpMultiply, Large(kMax64), Large(2), "L-2"},
        {kExpDivide, Int(7), Int(2), "F3.5"},
        {kExpDivide, Large(1), Small(4), "F0.25"},
        {kExpMod, Int(7), Int(-2), "I1"},
        {kExpMod, Int(-7), Int(2), "I-1"},
        {kExpMod, Int(std::numeric_limits<std::int32_t>::min()), Int(-1), "I0"},
        {kExpMod, Large(std::numeric_limits<std::int64_t>::min()), Large(-1), "L0"},
        {kExpMod, Word(65535), Word(2), "I1"},
        {kExpMod, Large(-7), Int(2), "L-1"},
        {kExpDivide, Int(7), Int(0), "NULL"},
        {kExpMod, Int(7), Int(0), "NULL"},
        {kExpDivide, Flt(1), Flt(0), "NULL"},
        {kExpDivide, Bcd("1", 2), Bcd("0", 2), "NULL"},
        {kExpAdd, Int(1), Null(kTypeInteger), "NULL"},
        {kExpMultiply, Null(kTypeFloat), Flt(2), "NULL"},
        // money: currency units, ties to even, the left BCD's scale
        {kExpAdd, Bcd("1.25", 2), Int(1), "BCD2.25/2"},
        {kExpAdd, Int(1), Bcd("1.125", 3), "BCD2.125/3"},
        {kExpMultiply, Bcd("1.5", 2), Bcd("2.5", 2), "BCD3.75/2"},
        {kExpMultiply, Bcd("0.0005", 4), Bcd("0.5", 4), "BCD0.0002/4"},
        {kExpMultiply, Bcd("0.0015", 4), Bcd("0.5", 4), "BCD0.0008/4"},
        {kExpDivide, Bcd("1", 4), Int(3), "BCD0.3333/4"},
        {kExpDivide, Int(1), Bcd("3", 4), "BCD0.3333/4"},
        {kExpDivide, Bcd("1", 4), Bcd("8", 4), "BCD0.125/4"},
        {kExpAdd, Bcd("1.5", 2), Flt(0.25), "F1.75"},
        {kExpDivide, Flt(1), Bcd("0.5", 1), "F2"},
        {kExpSubtract, Flt(1), Bcd("0.25", 2), "F0.75"},
        // dates, times and timestamps
        {kExpAdd, Day("2024-01-31"), Int(1), "D" + std::to_string(day + 1)},
        {kExpAdd, Int(1), Day("2024-01-31"), "D" + std::to_string(day + 1)},
        {kExpSubtract, Day("2024-03-01"), Day("2024-01-31"), "I30"},
        {kExpAdd, Stamp(1000), Int(1), "TS1001"},
        {kExpAdd, Tm(86399999), Int(1), "T86400000"},
        {kExpSubtract, Tm(5000), Tm(8000), "I-3000"},
        {kExpSubtract, Stamp(day * 86400000.0 + 5), Day("2024-01-31"), "F5"},
        {kExpSubtract, Stamp(5000), Tm(1000), "F4000"},
        // texts concatenate; NULL counts as empty, and an empty result is NULL
        {kExpAdd, Str("ab"), Str("cde"), "'abcde'"},
        {kExpAdd, Str("ab"), Str(""), "'ab'"},
        {kExpAdd, Str(""), Str(""), "NULL"},
    };
    for (const BinaryCase& c : cases) CheckBinary(c);
}

// There is no three-valued logic here: TRUE AND NULL is FALSE rather than NULL, because the
// operators look at the stored value and ignore the flag.
TEST(ExpressionOperatorsTest, AndOrReadValuesNotNullFlags) {
    TV nullFalse = Null(kTypeBoolean);
    TV nullWithBits = Bool(true);
    nullWithBits.Null = true;  // a NULL whose bytes were not cleared: AND reads the bits
    const BinaryCase cases[] = {
        {kExpAnd, Bool(true), Bool(true), "TRUE"},   {kExpAnd, Bool(true), nullFalse, "FALSE"},
        {kExpOr, nullFalse, Bool(true), "TRUE"},     {kExpOr, nullFalse, nullFalse, "FALSE"},
        {kExpAnd, nullWithBits, Bool(true), "TRUE"},
    };
    for (const BinaryCase& c : cases) CheckBinary(c);
}

TEST(ExpressionOperatorsTest, UnaryOperators) {
    struct Case {
        std::uint8_t code;
        TV operand;
        const char* expected;
    };
    // Negation keeps the operand's type, so the lowest small and large integers, which have no
    // positive counterpart, wrap back to themselves. NOT reads a NULL boolean as false and gives
    // TRUE, while negating a NULL stays NULL.
    const Case cases[] = {
        {kExpNot, Bool(false), "TRUE"},
        {kExpNot, Bool(true), "FALSE"},
        {kExpNot, Null(kTypeBoolean), "TRUE"},
        {kExpNegate, Small(-32768), "S-32768"},
        {kExpNegate, Int(5), "I-5"},
        {kExpNegate, Large(std::numeric_limits<std::int64_t>::min()), "L-9223372036854775808"},
        {kExpNegate, Flt(2), "F-2"},
        {kExpNegate, Bcd("1.25", 2), "BCD-1.25/2"},
        {kExpPositive, Bcd("1.25", 2), "BCD1.25/2"},
        {kExpNegate, Null(kTypeInteger), "NULL"},
    };
    for (const Case& c : cases) {
        TExpressionTree operand = Constant(c.operand);
        TExpressionTree result = ResultNode(*operand, *operand);
        // The verifier isn't consulted for unary operators, so the type is set by hand: boolean
        // for NOT, the operand's own type for the signs.
        result->Type = c.code == kExpNot ? kTypeBoolean : operand->Type;
        ApplyUnaryOperator(c.code, *operand, *result);
        EXPECT_EQ(Describe(*result), c.expected) << int(c.code) << " " << Describe(c.operand);
    }
}

TEST(ExpressionOperatorsTest, PartialComparisons) {
    struct Case {
        std::uint8_t code;
        // Number of leading characters to compare; 0 compares the whole texts, so Smith equals Sm
        // at length 2 but not at length 0.
        std::uint32_t length;
        bool caseInsensitive;
        TV left;
        TV right;
        const char* expected;
    };
    // A text shorter than the length isn't padded or matched as a prefix: S differs from Sm at
    // length 2. One NULL makes = false and <> true, and two NULLs are equal.
    const Case cases[] = {
        {kExpEqual, 2, false, Str("Smith"), Str("Sm"), "TRUE"},
        {kExpEqual, 2, false, Str("S"), Str("Sm"), "FALSE"},
        {kExpEqual, 2, false, Str("smith"), Str("Sm"), "FALSE"},
        {kExpEqual, 2, true, Str("smith"), Str("SM"), "TRUE"},
        {kExpEqual, 0, false, Str("Smith"), Str("Sm"), "FALSE"},
        {kExpEqual, 0, true, Str("SMITH"), Str("smith"), "TRUE"},
        {kExpEqual, 2, false, Null(kTypeString), Str("Sm"), "FALSE"},
        {kExpNotEqual, 2, false, Null(kTypeString), Str("Sm"), "TRUE"},
        {kExpEqual, 2, false, Null(kTypeString), Null(kTypeString), "TRUE"},
        {kExpEqual, 2, false, TV{}, Str("Sm"), "FALSE"},
    };
    for (const Case& c : cases) {
        TExpressionTree left = Constant(c.left);
        TExpressionTree right = Constant(c.right);
        TExpressionTree result = ResultNode(*left, *right);
        result->Type = kTypeBoolean;
        // The result comes before the operands and right comes before left, the reverse of the
        // order ApplyBinaryOperator takes.
        ComparePartialStrings(c.code, c.length, c.caseInsensitive, 0, *result, *right, *left);
        EXPECT_EQ(Describe(*result), c.expected) << Describe(c.left) << " " << Describe(c.right);
    }
}

}  // namespace
