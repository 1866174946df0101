/*
 * Runs SQL and filter expressions through parser, verifier and evaluator and compares the result,
 * described as a short text such as "I3" or "F2.38" whose prefix tells the type. The fixture
 * supplies eight columns and rows that are NULL wherever a test gives no value. Table-driven tests
 * build a fresh tree for each text; others evaluate one tree repeatedly, to show that nothing is
 * left over from the row before. Custom functions, sub-queries and text searches are answered by
 * small scripted objects that the evaluator calls back.
 */
#include "storage/expr/expression_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "storage/expr/tests/evaluation_test_support.h"
#include "storage/lib/blob_reference.h"

using namespace vovida;
using namespace vovida::testing;

namespace {

class ExpressionEvaluatorTest : public ::testing::Test {
  protected:
    // The order of the columns fixes their field numbers, counted from 1, and Row uses the same
    // numbers, so a column inserted in the middle would shift them. The harness starts in filter
    // mode, hence the switch to SQL.
    ExpressionEvaluatorTest() {
        h.columns = {
            {"Name", kTypeString, kSubtypeNone, 20},  // 1
            {"Qty", kTypeInteger},                    // 2
            {"Flag", kTypeBoolean},                   // 3
            {"Posted", kTypeDate},                    // 4
            {"At", kTypeTime},                        // 5
            {"Price", kTypeBcd, kSubtypeNone, 0, 2},  // 6
            {"Big", kTypeLargeInt},                   // 7
            {"Rate", kTypeFloat},                     // 8
        };
        h.SetSql();
    }

    // A row with the given values, the others NULL.
    static TTestRow Row(std::initializer_list<std::pair<int, TV>> values) {
        // All eight places get a typed NULL first, so that the field callback finds a value for
        // each column; the pairs then overwrite places, column 1 going to index 0. Numbers outside
        // 1 to 8 would write outside the vector.
        TTestRow row = {Null(kTypeString),   Null(kTypeInteger), Null(kTypeBoolean),
                        Null(kTypeDate),     Null(kTypeTime),    Null(kTypeBcd),
                        Null(kTypeLargeInt), Null(kTypeFloat)};
        for (const auto& [column, value] : values) row[column - 1] = value;
        return row;
    }

    TEvaluationHarness h;
};

TEST_F(ExpressionEvaluatorTest, StringFunctionsAndTheirNullCases) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // An empty result is NULL and not an empty text, as SUBSTRING past the end and REPLACE('b',
    // '', 'b') show. Position 0 reads like 1, so FROM 0 FOR 2 gives 'ab'. Matches do not overlap:
    // 'aa' occurs twice in 'aaaa', not three times. A NULL Name acts as an empty text, with length
    // 0 and no effect when joined to 'ab'.
    const Case cases[] = {
        {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"},
        {"SUBSTRING('abcdef', 3)", "'cdef'"},
        {"SUBSTRING('abc' FROM 5)", "NULL"},
        {"SUBSTRING('abcdef', 2, -1)", "NULL"},
        {"LENGTH('abc')", "I3"},
        {"LENGTH(Name)", "I0"},
        {"POSITION('x' IN Name)", "I0"},
        {"POSITION('c' IN 'abcabc')", "I3"},
        {"POSITION('' IN 'abc')", "I0"},
        {"OCCURS('bc' IN 'abcabc')", "I2"},
        {"OCCURS('aa' IN 'aaaa')", "I2"},
        {"LEFT('abc' FOR -1)", "NULL"},
        {"LEFT('abc', 2)", "'ab'"},
        {"LEFT('abc', 2000000000)", "'abc'"},
        {"RIGHT('abc', 2)", "'bc'"},
        {"RIGHT('abc', 5)", "'abc'"},
        {"REPEAT('ab' FOR 0)", "NULL"},
        {"REPEAT('ab', 3)", "'ababab'"},
        {"REPLACE('a' WITH 'xy' IN 'banana')", "'bxynxynxy'"},
        {"REPLACE('an', '', 'banana')", "'ba'"},
        {"REPLACE('b', '', 'b')", "NULL"},
        {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
        {"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
        {"LTRIM('  a ')", "'a '"},
        {"RTRIM('  a ')", "'  a'"},
        {"ALLTRIM('   ')", "NULL"},
        {"UPPER('abc')", "'ABC'"},
        {"LOWER('AbC')", "'abc'"},
        {"UPPER(Name)", "NULL"},
        {"CONCAT('ab', 'cd')", "'abcd'"},
        {"CONCAT('ab' WITH '')", "'ab'"},
        {"'ab' || Name", "'ab'"},
    };
    const TTestRow row = Row({});
    for (const Case& c : cases) EXPECT_EQ(h.Value(c.text, row), c.expected) << c.text;
}

TEST_F(ExpressionEvaluatorTest, ConditionalFunctionsAndCasts) {
    struct Case {
        const char* text;
        TTestRow row;
        const char* expected;
    };
    // A cast that cannot convert gives NULL instead of an error. COALESCE answers in the common
    // type of its operands, so an Integer 4 beside 2.5 comes out as F4. For IFNULL, 0 is a value
    // and not NULL. The conditions 65536 and 1 << 40 have only zeros in their low 16 bits, so
    // reading them like a two-byte Boolean would take the wrong branch.
    const Case cases[] = {
        {"CAST('abc' AS INTEGER)", Row({}), "NULL"},
        {"CAST('12' AS INTEGER)", Row({}), "I12"},
        {"CAST(2.5 AS VARCHAR(10))", Row({}), "'2.5'"},
        {"CAST(Name AS CHAR(3))", Row({{1, Str("abcdef")}}), "'abc'"},
        {"CAST(5 AS BOOLEAN)", Row({}), "TRUE"},
        {"CAST(Qty AS FLOAT)", Row({{2, Int(7)}}), "F7"},
        {"CAST(NULL AS DATE)", Row({}), "NULL"},
        {"COALESCE(NULL, NULL, 3)", Row({}), "I3"},
        {"COALESCE(Name, 'x')", Row({}), "'x'"},
        {"COALESCE(Name, Name)", Row({}), "NULL"},
        {"COALESCE(Qty, 2.5)", Row({{2, Int(4)}}), "F4"},
        {"IFNULL(NULL THEN 1 ELSE 2)", Row({}), "I1"},
        {"IFNULL(Qty, 1, 2)", Row({{2, Int(0)}}), "I2"},
        {"NULLIF(3, 3)", Row({}), "NULL"},
        {"NULLIF(3, 4)", Row({}), "I3"},
        {"NULLIF(Name, 'a')", Row({{1, Str("b")}}), "'b'"},
        {"CASE WHEN Qty > 5 THEN 'big' END", Row({{2, Int(1)}}), "NULL"},
        {"CASE Qty WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END", Row({{2, Int(2)}}),
         "'two'"},
        {"CASE Qty WHEN 1 THEN 'one' ELSE 'many' END", Row({}), "'many'"},
        {"IF(Flag THEN 'y' ELSE 'n')", Row({}), "'n'"},
        {"IF(Flag THEN 'y' ELSE 'n')", Row({{3, Bool(true)}}), "'y'"},
        // An integer condition counts over its whole width.
        {"IF(Qty, 'y', 'n')", Row({{2, Int(65536)}}), "'y'"},
        {"IF(Big, 'y', 'n')", Row({{7, Large(std::int64_t{1} << 40)}}), "'y'"},
        {"CASE WHEN Qty THEN 1 ELSE 0 END", Row({{2, Int(65536)}}), "I1"},
    };
    for (const Case& c : cases) EXPECT_EQ(h.Value(c.text, c.row), c.expected) << c.text;
}

TEST_F(ExpressionEvaluatorTest, NumericAndDateFunctions) {
    struct Case {
        const char* text;
        TTestRow row;
        const char* expected;
    };
    // ROUND moves halves away from zero, -2.5 to -3, and a BCD keeps its scale: 1.25 to one place
    // is 1.3, still with scale 2. MSECSFROMMSECS(1234.9) drops the fraction and the full second,
    // leaving 234. 31536000000 msecs are 365 days, so twice that plus 5 is 2 years. Weeks agree
    // with ISO 8601: 2021-01-03 lies in week 53 of 2020, and Sunday is day 7.
    const Case cases[] = {
        {"LOG(0)", Row({}), "NULL"},
        {"LOG(-1)", Row({}), "NULL"},
        {"LOG10(100)", Row({}), "F2"},
        {"ACOS(2)", Row({}), "NULL"},
        {"ASIN(1) * 2 = PI()", Row({}), "TRUE"},
        {"COT(0)", Row({}), "NULL"},
        {"EXP(100000)", Row({}), "NULL"},
        {"EXP(0)", Row({}), "F1"},
        {"SQRT(16)", Row({}), "F4"},
        {"POWER(2, 10)", Row({}), "F1024"},
        {"POWER(5 TO 0)", Row({}), "F1"},
        {"POWER(Rate, 2)", Row({}), "NULL"},
        {"ATAN2(0, 1)", Row({}), "F0"},
        {"DEGREES(PI())", Row({}), "F180"},
        // CEILING and FLOOR work in 64 bits
        {"CEILING(2.5)", Row({}), "L3"},
        {"FLOOR(-2.5)", Row({}), "L-3"},
        {"CEILING(-2.5)", Row({}), "L-2"},
        {"FLOOR(5000000000.5)", Row({}), "L5000000000"},
        {"CEILING(Big)", Row({{7, Large(5000000000)}}), "L5000000000"},
        {"CEILING(Price)", Row({{6, Bcd("1.01", 2)}}), "L2"},
        {"FLOOR(Price)", Row({{6, Bcd("-1.01", 2)}}), "L-2"},
        {"FLOOR(Qty)", Row({}), "NULL"},
        {"ROUND(2.375, 2)", Row({}), "F2.38"},
        {"ROUND(-2.5)", Row({}), "F-3"},
        {"ROUND(Price, 1)", Row({{6, Bcd("1.25", 2)}}), "BCD1.3/2"},
        {"TRUNCATE(-2.789, 1)", Row({}), "F-2.7"},
        {"TRUNC(Price)", Row({{6, Bcd("-1.99", 2)}}), "BCD-1/2"},
        {"ROUND(7)", Row({}), "I7"},
        {"ABS(-5)", Row({}), "I5"},
        {"ABS(Price)", Row({{6, Bcd("-1.5", 2)}}), "BCD1.5/2"},
        {"ABS(Qty)", Row({}), "NULL"},
        {"SIGN(-2.5)", Row({}), "I-1"},
        {"SIGN(0)", Row({}), "I0"},
        {"MOD(7, -2)", Row({}), "I1"},
        {"MOD(Qty, 0)", Row({{2, Int(5)}}), "NULL"},
        {"7 / 0", Row({}), "NULL"},
        {"YEARSFROMMSECS(31536000000 * 2 + 5)", Row({}), "I2"},
        {"HOURSFROMMSECS(7200000)", Row({}), "I2"},
        {"MSECSFROMMSECS(1234.9)", Row({}), "I234"},
        {"EXTRACT(YEAR FROM '2001-05-06')", Row({}), "I2001"},
        {"EXTRACT(MONTH FROM Posted)", Row({{4, Day("2024-02-29")}}), "I2"},
        {"EXTRACT(HOUR FROM Posted)", Row({{4, Day("2024-02-29")}}), "I0"},
        {"EXTRACT(YEAR FROM At)", Row({{5, Tm(37800000)}}), "I0"},
        {"EXTRACT(MINUTE FROM At)", Row({{5, Tm(37800000)}}), "I30"},
        {"EXTRACT(WEEK FROM '2021-01-03')", Row({}), "I53"},
        {"EXTRACT(DAYOFWEEK FROM '2024-01-07')", Row({}), "I7"},
        {"EXTRACT(DAYOFYEAR FROM '2024-03-01')", Row({}), "I61"},
        {"EXTRACT(SECOND FROM CAST('2024-03-01 10:20:30' AS TIMESTAMP))", Row({}), "I30"},
        {"EXTRACT(DAY FROM Posted)", Row({}), "NULL"},
    };
    for (const Case& c : cases) EXPECT_EQ(h.Value(c.text, c.row), c.expected) << c.text;

    EXPECT_EQ(h.Value("PI()"), "F" + FormatCanonicalFloat(std::numbers::pi));
    TExpressionTree pi = h.Verify("PI", kAllFlags, false, true);
    h.Evaluate(pi.get());
    EXPECT_EQ(GetLE64(pi->Value()), 0x400921FB54442D18u);

    // These raise an error, unlike LOG(0), ACOS(2) or EXP(100000) above, which give NULL. 10 to
    // the power 400 and 1E308 turned into degrees exceed the range of a double.
    for (const char* text : {"SQRT(-1)", "POWER(0, -1)", "POWER(10, 400)", "DEGREES(1E308)"})
        EXPECT_THROW(h.Value(text), EMathError) << text;
    // The result is random, so only its form is checked over 20 draws: a whole number from 0 to 9,
    // the argument itself excluded.
    for (int i = 0; i < 20; ++i) {
        TExpressionTree rand = h.Verify("RAND(10)", kAllFlags, false, true);
        h.Evaluate(rand.get());
        const double r = GetLEDouble(rand->Value());
        EXPECT_TRUE(r >= 0 && r < 10 && r == std::floor(r)) << r;
    }
}

TEST_F(ExpressionEvaluatorTest, PredicatesKeepTheEngineNullRules) {
    struct Case {
        const char* text;
        TTestRow row;
        const char* expected;
    };
    // These predicates answer TRUE or FALSE even for NULL operands. NULL equals NULL, so a NULL
    // Qty is found in (1, 2, NULL), and NULL sorts below values, so 'b' lies between NULL and 'c'.
    // NOT simply flips the answer: a NULL Qty is not between 1 and 5, hence NOT BETWEEN is TRUE.
    // The doubled backslashes are C++ escapes; the parser sees one.
    const Case cases[] = {
        {"'abc' LIKE 'a%'", Row({}), "TRUE"},
        {"Name LIKE '%'", Row({}), "FALSE"},
        {"Name NOT LIKE 'a%'", Row({}), "TRUE"},
        {"Name LIKE Name", Row({{1, Str("a_c")}}), "TRUE"},
        {"'a%c' LIKE 'a\\%c' ESCAPE '\\'", Row({}), "TRUE"},
        {"'abc' LIKE 'a\\%c' ESCAPE '\\'", Row({}), "FALSE"},
        {"Qty IN (1, 2, NULL)", Row({}), "TRUE"},
        {"Qty IN (1, 2)", Row({}), "FALSE"},
        {"Qty NOT IN (1, 2)", Row({{2, Int(3)}}), "TRUE"},
        {"Qty IN (1, 2.0)", Row({{2, Int(2)}}), "TRUE"},
        {"Qty BETWEEN 1 AND 5", Row({{2, Int(5)}}), "TRUE"},
        {"Qty BETWEEN 1 AND 5", Row({}), "FALSE"},
        {"Qty NOT BETWEEN 1 AND 5", Row({}), "TRUE"},
        {"'b' BETWEEN NULL AND 'c'", Row({}), "TRUE"},
        {"Name = NULL", Row({}), "TRUE"},
        {"Qty <> NULL", Row({{2, Int(0)}}), "TRUE"},
        {"Name + 'x' = 'x'", Row({}), "TRUE"},
    };
    for (const Case& c : cases) EXPECT_EQ(h.Value(c.text, c.row), c.expected) << c.text;
}

TEST_F(ExpressionEvaluatorTest, NullColumnsLeaveNoStaleValueForAndOrNot) {
    // NOT, AND and OR read values: a NULL column's value reads as zero, whatever
    // bytes its record holds.
    TExpressionTree tree = h.Verify("NOT Flag", kAllFlags, false, true);
    TV dirtyNull = Bool(true);
    dirtyNull.Null = true;  // a NULL field whose record bytes still hold TRUE
    EXPECT_EQ(h.Evaluate(tree.get(), Row({{3, Bool(true)}})), "FALSE");
    // The column node holds TRUE from the evaluation before, and the new bytes are TRUE as well;
    // NOT gives TRUE only if the NULL flag makes the operand read as zero.
    EXPECT_EQ(h.Evaluate(tree.get(), Row({{3, dirtyNull}})), "TRUE");
    tree = h.Verify("Flag OR Qty = 1", kAllFlags, false, true);
    EXPECT_EQ(h.Evaluate(tree.get(), Row({{3, dirtyNull}, {2, Int(2)}})), "FALSE");
    EXPECT_EQ(h.Evaluate(tree.get(), Row({{3, Bool(true)}, {2, Int(2)}})), "TRUE");

    // A node that turns NULL has its value bytes cleared.
    h.SetFilter();
    tree = h.Verify("Qty / Qty = 1");
    EXPECT_EQ(h.Evaluate(tree.get(), Row({{2, Int(3)}})), "TRUE");
    // 0 / 0 turns the division NULL, and its comparison with 1 is FALSE. The row before left the
    // quotient 1 in the same node, so the zero bytes checked below show that it was cleared.
    EXPECT_EQ(h.Evaluate(tree.get(), Row({{2, Int(0)}})), "FALSE");
    EXPECT_TRUE(tree->Left->IsNull);
    EXPECT_EQ(GetLE64(tree->Left->Value()), 0u);
}

TEST_F(ExpressionEvaluatorTest, ColumnWithoutFieldCallbackIsAnInternalError) {
    TExpressionTree tree = h.Verify("Qty + 1", kAllFlags, false, true);
    const EVOVIDAEngineError e =
        Caught([&] { EvaluateExpression(tree.get(), nullptr, &h.owner, 0, nullptr); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_SQLPARSE);
    EXPECT_EQ(e.Detail, "Internal error: Column \"Qty\" specified illegally");
    EXPECT_EQ(e.Line, 0);
    EXPECT_EQ(e.Column, 0);
}

TEST_F(ExpressionEvaluatorTest, CustomFunctionsGetTheirArgumentsAndFailuresFailTheEvaluation) {
    h.owner.Functions.push_back({"Twice", kTypeInteger, kSubtypeNone, 4, {{kTypeInteger, 0}}});
    h.owner.Functions.push_back(
        {"Describe", kTypeString, kSubtypeNone, 513, {{kTypeString, 0}, {kTypeString, 0}}});
    h.owner.Functions.push_back({"Broken", kTypeInteger, kSubtypeNone, 4, {}});
    // Names arrive in capitals however they were registered, so the handler compares with "BROKEN"
    // and "TWICE"; any other name is answered as Describe.
    h.owner.Handler =
        [](const TCustomFunctionCall& call) -> std::optional<std::vector<std::uint8_t>> {
        if (call.FunctionName == "BROKEN") throw std::runtime_error("handler failed");
        if (call.FunctionName == "TWICE") {
            // An argument's slot starts at its Offset with one byte, 0 for NULL and 1 for a value,
            // followed by the value itself; this is why the number is read at slot + 1.
            const std::uint8_t* slot = call.ParamRecord.data() + call.Params[0].Offset;
            if (slot[0] == 0) return std::nullopt;
            std::vector<std::uint8_t> result(4);
            PutLE32(result.data(), GetLE32(slot + 1) * 2);
            return result;
        }
        return std::vector<std::uint8_t>{'o', 'k', 0};
    };

    EXPECT_EQ(h.Value("Twice(21)"), "I42");
    EXPECT_EQ(h.Value("Twice(Qty)", Row({})), "NULL");
    ASSERT_FALSE(h.owner.Calls.empty());
    // The reference points into Calls, which may move its elements when the next call is recorded,
    // so the checks on it have to finish before the next Value.
    const TCustomFunctionCall& call = h.owner.Calls.back();
    EXPECT_EQ(call.FunctionName, "TWICE");
    EXPECT_EQ(call.ParamCount, 1);
    EXPECT_EQ(call.ResultType, kTypeInteger);
    ASSERT_EQ(call.Params.size(), 1u);
    // A column argument is named after the column and its place, a literal only after its place.
    // The record has 5 bytes: the flag byte and the four of the Integer.
    EXPECT_EQ(call.Params[0].Name, "_Qty_1");
    EXPECT_EQ(call.Params[0].Type, kTypeInteger);
    EXPECT_EQ(call.Params[0].Size, 4u);
    EXPECT_EQ(call.ParamRecord.size(), 5u);

    EXPECT_EQ(h.Value("Describe('ab  ', '   ')"), "'ok'");
    const TCustomFunctionCall& text = h.owner.Calls.back();
    EXPECT_EQ(text.Params[0].Name, "Param_1");
    EXPECT_EQ(text.Params[1].Offset, text.Params[0].Size + 1);
    const std::uint8_t* first = text.ParamRecord.data() + text.Params[0].Offset;
    const std::uint8_t* second = text.ParamRecord.data() + text.Params[1].Offset;
    EXPECT_EQ(first[0], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(first + 1), "ab")
        << "trailing blanks are not passed";
    EXPECT_EQ(second[0], 0) << "nothing left is NULL";

    // A long text travels as a memo reference to the argument's value.
    const std::string longText(600, 'x');
    EXPECT_EQ(h.Value("Describe('" + longText + "', 'a')"), "'ok'");
    const TCustomFunctionCall& memo = h.owner.Calls.back();
    EXPECT_EQ(memo.Params[0].Type, kTypeBlob);
    EXPECT_EQ(memo.Params[0].Subtype, kSubtypeMemo);
    std::uint32_t length = 0;
    // Value has already destroyed the tree that held the text, so only the length is used here and
    // the returned address must not be followed.
    GetBlobReference(memo.ParamRecord.data() + memo.Params[0].Offset + 1, length);
    EXPECT_EQ(length, 600u);

    EXPECT_THROW(h.Value("Broken() = 1"), std::runtime_error);
    h.owner.Handler = nullptr;
    EXPECT_EQ(h.Value("Twice(2)"), "NULL");
}

// A sub-query whose result holds the values of a list.
class TListQuery : public TExpressionQuery {
  public:
    // Counts the list entries equal to the outer value, the first argument of InNode. The count
    // restarts at 0 on each call, so a match for one row cannot leak into the next, and a NULL
    // matches nothing. GetResultRecordCount reports this count, so it is meaningful only
    // afterwards.
    void ApplySubQueryFilter(TExpToken& InNode) override {
        const TExpToken* outer = InNode.GetArgument(0);
        matches = 0;
        for (std::int32_t v : Values)
            if (!outer->IsNull && static_cast<std::int32_t>(GetLE32(outer->Value())) == v)
                ++matches;
    }
    std::int32_t GetResultRecordCount() override { return matches; }

    std::vector<std::int32_t> Values;
    std::int32_t matches = 0;
};

class TSearchTable : public TExpressionSourceTable {
  public:
    bool TextSearch(std::uint16_t FieldNumber, const std::string& ColumnName, std::string_view Text,
                    std::string_view Search) override {
        return FieldNumber == 1 && ColumnName == "Name" &&
               Text.find(Search) != std::string_view::npos;
    }
    std::int32_t TextOccurs(std::uint16_t, const std::string&, std::string_view Text,
                            std::string_view Search) override {
        std::int32_t n = 0;
        // The search goes on one character after each hit, so overlapping hits count too; 'a' in
        // "banana" is found at indexes 1, 3 and 5.
        for (std::size_t p = Text.find(Search); p != std::string_view::npos;
             p = Text.find(Search, p + 1))
            ++n;
        return n;
    }
    std::int32_t GetLastAutoIncValue() override { return 42; }
};

TEST_F(ExpressionEvaluatorTest, SubQueriesTextSearchAndLastAutoIncAskTheirObjects) {
    TListQuery query;
    query.Values = {1, 3};
    for (const std::uint8_t code : {kExpInSelect, kExpNotInSelect}) {
        // This node is built by hand and not verified, so its result type has to be set here;
        // Describe chooses the output form by it.
        TExpressionTree in = NewExpToken();
        in->Kind = kNodeExtendedBinary;
        in->Code = code;
        in->Type = kTypeBoolean;
        in->SetArgument(0, Constant(Int(3)).release());
        TExpressionTree subQuery = NewExpToken();
        subQuery->Kind = kNodeColumn;
        subQuery->Query = &query;
        in->SetArgument(1, subQuery.release());
        EXPECT_EQ(h.Evaluate(in.get()), code == kExpInSelect ? "TRUE" : "FALSE");
        // The operand is replaced inside the same tree, so the second evaluation must ask the
        // sub-query anew: 2 is not in the list, and the answers swap.
        StoreValue(*in->Arguments[0], Int(2));
        EXPECT_EQ(h.Evaluate(in.get()), code == kExpInSelect ? "FALSE" : "TRUE");
    }

    TSearchTable table;
    TExpressionTree search = h.Verify("TEXTSEARCH('ledger' IN Name)", kAllFlags, false, true);
    EXPECT_EQ(h.Evaluate(search.get(), Row({{1, Str("general ledger")}})), "FALSE")
        << "no table: false";
    // The table hangs on the column operand, which follows the search text, while LASTAUTOINC
    // below has it on the function node itself.
    search->Arguments[1]->SourceTable = &table;
    EXPECT_EQ(h.Evaluate(search.get(), Row({{1, Str("general ledger")}})), "TRUE");
    TExpressionTree occurs = h.Verify("TEXTOCCURS('a' IN Name)", kAllFlags, false, true);
    occurs->Arguments[1]->SourceTable = &table;
    EXPECT_EQ(h.Evaluate(occurs.get(), Row({{1, Str("banana")}})), "I3");

    TExpressionTree last = h.Verify("LASTAUTOINC('Customer')", kAllFlags, false, true);
    EXPECT_EQ(h.Evaluate(last.get()), "I0");
    last->SourceTable = &table;
    EXPECT_EQ(h.Evaluate(last.get()), "I42");
}

TEST_F(ExpressionEvaluatorTest, ValueReaders) {
    EXPECT_EQ(GetIntegerValue(kTypeSmallInt, Small(-2).Bytes.data()), -2);
    EXPECT_EQ(GetIntegerValue(kTypeWord, Word(65535).Bytes.data()), 65535);
    // Only the low 32 bits of a LargeInt come back: 2^32 + 7 reads as 7. A Float is not converted
    // and gives 0 without an error, so the caller has to know the type.
    EXPECT_EQ(GetIntegerValue(kTypeLargeInt, Large((std::int64_t{1} << 32) + 7).Bytes.data()), 7);
    EXPECT_EQ(GetIntegerValue(kTypeFloat, Flt(2).Bytes.data()), 0);
    EXPECT_EQ(GetFloatValue(kTypeBcd, Bcd("-1.25", 2).Bytes.data()), -1.25L);
    EXPECT_EQ(GetFloatValue(kTypeDate, Day("2024-01-01").Bytes.data()), 0.0L);
}

}  // namespace
