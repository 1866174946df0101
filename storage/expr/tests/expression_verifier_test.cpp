/*
 * Verifies parsed expressions against a fixed set of columns and checks the errors raised, the
 * result types computed and the changes made to the tree. The harness holds the columns and a
 * mode, filter or SQL, which decides the error code and the closing words of the message. Verify
 * parses the text, resolves its columns and returns the tree with Type, Subtype, Size and Scale
 * filled in. The mode persists between calls, so a test that mixes both has to switch back itself.
 */
#include "storage/expr/expression_verifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/expr/tests/evaluation_test_support.h"

using namespace vovida;
using namespace vovida::testing;

namespace {

// A query that keeps the source tables LASTAUTOINC names.
class TSourceTableQuery : public TTestQuery {
  public:
    struct TTable : TExpressionSourceTable {
        std::string Name;
        std::string GetTableName() const override { return Name; }
    };
    // The caller gets a plain pointer while the query keeps ownership, so the table is valid for
    // as long as the query lives.
    TExpressionSourceTable* AddFunctionSourceTable(const std::string& TableName) override {
        Tables.push_back(std::make_unique<TTable>());
        Tables.back()->Name = TableName;
        return Tables.back().get();
    }
    // Holding the tables by pointer keeps their addresses stable when the vector grows, which
    // matters because tree nodes refer to them.
    std::vector<std::unique_ptr<TTable>> Tables;
};

class ExpressionVerifierTest : public ::testing::Test {
  protected:
    ExpressionVerifierTest() {
        // The fields are name, type, subtype, length and scale, with trailing ones left at their
        // defaults. The result sizes below depend on these values: Name has length 30 and so a
        // Size of 31, and Price carries scale 2 into the arithmetic on it.
        h.columns = {
            {"Name", kTypeString, kSubtypeNone, 30},
            {"Amount", kTypeFloat, kSubtypeCurrency},
            {"Qty", kTypeInteger},
            {"Small", kTypeSmallInt},
            {"Flag", kTypeBoolean},
            {"Posted", kTypeDate},
            {"At", kTypeTime},
            {"Stamp", kTypeTimestamp},
            {"Notes", kTypeBlob, kSubtypeMemo},
            {"Pic", kTypeBlob, kSubtypeGraphic},
            {"Price", kTypeBcd, kSubtypeNone, 0, 2},
            {"Big", kTypeLargeInt},
            {"W", kTypeWord},
            {"Id", kTypeInteger, kSubtypeAutoInc},
            {"Rate", kTypeFloat},
            {"Raw", kTypeBytes, kSubtypeNone, 4},
        };
    }

    // The error a filter (or, with sql, an SQL expression without Boolean tests) raises.
    EVOVIDAEngineError Error(const std::string& text, bool sql = false) {
        // This changes the shared harness and is not undone here, so a caller that goes on to test
        // filters has to call SetFilter.
        if (sql) h.SetSql();
        return Caught([&] {
            if (sql)
                h.Verify(text, kAllFlags & ~AllowSubQueries, false, true);
            else
                h.Verify(text);
        });
    }

    TEvaluationHarness h;
};

TEST_F(ExpressionVerifierTest, TypeErrorsListTheAcceptedTypesInOrder) {
    struct Case {
        const char* text;
        bool sql;
        const char* detail;
        std::int32_t column;
    };
    // Columns count from 1 and point at the offending operand: in `Name + 1 = 'a'` the 1 is the
    // eighth character. For a bad CHAR length the position is that of the CAST itself, but for a
    // bad DECIMAL scale it is the scale, at column 24. In COALESCE an empty string counts as NULL,
    // so `NULL, ''` has no usable argument. In IF the first value sets the type for the next, so
    // after Name the 5 is refused at column 16. Boolean operands cannot be ordered, hence the list
    // for `Flag > TRUE` names the other types.
    const Case cases[] = {
        {"Name + 1 = 'a'", false,
         "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 1 in "
         "filter expression",
         8},
        {"Posted > '2001-13-01'", false,
         "Expected NULL, Date, Time, or Timestamp expression but instead found '2001-13-01' in "
         "filter "
         "expression",
         10},
        {"Posted = ''", false,
         "Expected NULL, Date, Time, or Timestamp expression but instead found '' in filter "
         "expression",
         10},
        {"Qty MOD 2.5 = 1", false,
         "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead "
         "found 2.5 "
         "in filter expression",
         9},
        {"NOT 5", true, "Expected NULL, Boolean expression but instead found 5 in SQL statement",
         5},
        {"Pic = 'x'", false, "Expected NULL expression but instead found 'x' in filter expression",
         7},
        {"Unknown = 1", false,
         "Expected column name but instead found Unknown in filter expression", 1},
        {"UPPER(5) = 'A'", false,
         "Expected NULL, Memo expression but instead found 5 in filter expression", 7},
        {"Flag > TRUE", false,
         "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, "
         "Integer, "
         "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but "
         "instead "
         "found Flag in filter expression",
         1},
        {"Rate AND Flag", false,
         "Expected NULL, Boolean expression but instead found Rate in filter expression", 1},
        {"CAST(5 AS DATE) = Posted", false,
         "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but "
         "instead "
         "found 5 in filter expression",
         6},
        {"EXTRACT(YEAR FROM 'abc') = 1", false,
         "Expected NULL, Date, Time, or Timestamp expression but instead found 'abc' in filter "
         "expression",
         19},
        {"TEXTSEARCH('abc' IN 'def')", false,
         "Expected column name but instead found 'def' in filter expression", 21},
        {"LASTAUTOINC(Name) = 1", false,
         "Expected constant value but instead found Name in filter expression", 13},
        {"COALESCE(NULL, '') = 1", false,
         "At least one of the COALESCE expression arguments must be a non-NULL value in filter "
         "expression",
         10},
        {"IF(Flag, NULL, NULL)", true,
         "At least one of the IF expression arguments must be a non-NULL value in SQL statement",
         10},
        {"IF(Flag, Name, 5)", true,
         "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in "
         "SQL "
         "statement",
         16},
        {"CAST(Qty AS CHAR(0))", true,
         "Length argument must be greater than 0 and less than or equal to 512 in SQL statement",
         1},
        {"CAST(Qty AS CHAR(513))", true,
         "Length argument must be greater than 0 and less than or equal to 512 in SQL statement",
         1},
        {"CAST(Qty AS WIDECHAR(257))", true,
         "Length argument must be greater than 0 and less than or equal to 512 in SQL statement",
         1},
        {"CAST(Qty AS DECIMAL(10,5))", true,
         "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 "
         "in "
         "SQL statement",
         24},
    };
    for (const Case& c : cases) {
        const EVOVIDAEngineError e = Error(c.text, c.sql);
        EXPECT_EQ(e.ErrorCode, c.sql ? VOVIDA_SQLPARSE : VOVIDA_INVALIDFILTER) << c.text;
        EXPECT_EQ(e.Detail, c.detail) << c.text;
        EXPECT_EQ(e.Line, 1) << c.text;
        EXPECT_EQ(e.Column, c.column) << c.text;
        EXPECT_EQ(e.DatabaseName, "Company") << c.text;
        // Without this a filter case that follows an SQL case would be verified in SQL mode and
        // report the wrong code and message.
        h.SetFilter();
    }
}

TEST_F(ExpressionVerifierTest, DescriptionsOfTypeAndKindLists) {
    // AutoInc has no type of its own and appears in the list through the subtypes passed as second
    // argument.
    EXPECT_EQ(TExpressionVerifier::DescribeTypes(kIntegers, kIntegerSubtypes),
              "NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression");
    EXPECT_EQ(TExpressionVerifier::DescribeTypes({kTypeBoolean}, kNoSubtype),
              "NULL, Boolean expression");
    // The words follow a fixed order and not that of the argument, so Time and Date come out as
    // Date, then Time. NULL leads any type list, and "or" appears only when at least two types
    // follow it.
    EXPECT_EQ(TExpressionVerifier::DescribeTypes({kTypeTime, kTypeDate}, kNoSubtype),
              "NULL, Date, or Time expression");
    EXPECT_EQ(TExpressionVerifier::DescribeTypes({}, {}), "NULL expression");
    // Kind lists are sorted in the same way but do not start with NULL, so a single kind is
    // printed bare.
    EXPECT_EQ(TExpressionVerifier::DescribeKinds({kNodeConstant, kNodeColumn}),
              "column name, or constant value");
    EXPECT_EQ(TExpressionVerifier::DescribeKinds({kNodeColumn}), "column name");
}

TEST_F(ExpressionVerifierTest, ResultTypesOfOperatorsAndFunctions) {
    h.SetSql();
    // Sums and averages widen their operand: SmallInt and Word give Integer, and Integer gives
    // LargeInt. With only NULL to go by, SUM falls back to Float. MAX drops the AutoInc subtype of
    // Id, while negation keeps it. Mixed operands take a common type, so SmallInt with Float
    // becomes Float, and SmallInt with Word becomes Integer.
    struct Case {
        const char* text;
        std::uint8_t type;
        std::uint8_t subtype;
        std::uint32_t size;
        std::uint8_t scale;
    };
    // String sizes are the length plus one. REPEAT('ab', 3) has 2 * 3 + 1 = 7, the CONCAT of
    // CHAR(10) and VARCHAR(5) has 10 + 5 + 1 = 16, and CHAR(512) has 513. VARBYTES(8) gets no
    // extra one and stays at 8. If the repeat count is not a constant, the size is that of the
    // string operand, 31 for Name. IFNULL takes its size from the two results and not from the
    // tested value, so 'yy' gives 3. A string joined to a memo gives a memo of 30 + 8 = 38.
    const Case cases[] = {
        {"SUM(Small)", kTypeInteger, kSubtypeNone, 4, 0},
        {"SUM(Qty)", kTypeLargeInt, kSubtypeNone, 8, 0},
        {"SUM(Rate)", kTypeFloat, kSubtypeNone, 8, 0},
        {"SUM(Price)", kTypeBcd, kSubtypeNone, 34, 2},
        {"AVG(W)", kTypeInteger, kSubtypeNone, 4, 0},
        {"AVG(Id)", kTypeLargeInt, kSubtypeNone, 8, 0},
        {"SUM(NULL)", kTypeFloat, kSubtypeNone, 8, 0},
        {"MAX(Id)", kTypeInteger, kSubtypeNone, 4, 0},
        {"COUNT(*)", kTypeInteger, kSubtypeNone, 4, 0},
        {"UPPER(Notes)", kTypeBlob, kSubtypeMemo, 8, 0},
        {"REPEAT('ab', 3)", kTypeString, kSubtypeNone, 7, 0},
        {"REPEAT(Name, Qty)", kTypeString, kSubtypeNone, 31, 0},
        {"CONCAT(CAST(Name AS CHAR(10)), CAST(Name AS VARCHAR(5)))", kTypeString, kSubtypeNone, 16,
         0},
        {"COALESCE(Small, Rate)", kTypeFloat, kSubtypeNone, 8, 0},
        {"IF(Qty > 0, 1, 2.5)", kTypeFloat, kSubtypeNone, 8, 0},
        {"IFNULL(Name, 'x', 'yy')", kTypeString, kSubtypeNone, 3, 0},
        {"CASE WHEN Flag THEN Small ELSE Qty END", kTypeInteger, kSubtypeNone, 4, 0},
        {"5 / 2", kTypeFloat, kSubtypeNone, 8, 0},
        {"Posted - Posted", kTypeInteger, kSubtypeNone, 4, 0},
        {"Stamp - Posted", kTypeFloat, kSubtypeNone, 8, 0},
        {"Posted + 1", kTypeDate, kSubtypeNone, 4, 0},
        {"1 + At", kTypeTime, kSubtypeNone, 4, 0},
        {"'ab' + 'cde'", kTypeString, kSubtypeNone, 6, 0},
        {"Name + Notes", kTypeBlob, kSubtypeMemo, 38, 0},
        {"Amount + Qty", kTypeFloat, kSubtypeCurrency, 8, 0},
        {"Price + 1", kTypeBcd, kSubtypeNone, 34, 2},
        {"Small + W", kTypeInteger, kSubtypeNone, 4, 0},
        {"Qty MOD Big", kTypeLargeInt, kSubtypeNone, 8, 0},
        {"MOD(Small, W)", kTypeInteger, kSubtypeNone, 4, 0},
        {"-Id", kTypeInteger, kSubtypeAutoInc, 4, 0},
        {"CAST(Qty AS CHAR(512))", kTypeString, kSubtypeFixedChar, 513, 0},
        {"CAST(Qty AS DECIMAL(10,4))", kTypeBcd, kSubtypeNone, 34, 4},
        {"CAST(Qty AS DECIMAL)", kTypeBcd, kSubtypeNone, 34, 0},
        {"CAST(Name AS GUID)", kTypeString, kSubtypeGuid, 39, 0},
        {"CAST(NULL AS DATE)", kTypeDate, kSubtypeNone, 4, 0},
        {"CAST('2001-01-01' AS DATE)", kTypeDate, kSubtypeNone, 4, 0},
        {"CAST(Raw AS VARBYTES(8))", kTypeVarBytes, kSubtypeNone, 8, 0},
        {"CEILING(Rate)", kTypeLargeInt, kSubtypeNone, 8, 0},
        {"ROUND(Price, 1)", kTypeBcd, kSubtypeNone, 34, 2},
        {"EXTRACT(HOUR FROM '10:30')", kTypeInteger, kSubtypeNone, 4, 0},
        {"TEXTOCCURS('a' IN Name)", kTypeInteger, kSubtypeNone, 4, 0},
        {"Qty BETWEEN 1 AND 5", kTypeBoolean, kSubtypeNone, 2, 0},
    };
    for (const Case& c : cases) {
        TExpressionTree tree = h.Verify(c.text, kAllFlags & ~AllowSubQueries, false, true);
        // The casts make a failure print numbers, since an 8-bit value would be streamed as a
        // character.
        EXPECT_EQ(int(tree->Type), int(c.type)) << c.text;
        EXPECT_EQ(int(tree->Subtype), int(c.subtype)) << c.text;
        EXPECT_EQ(tree->Size, c.size) << c.text;
        EXPECT_EQ(int(tree->Scale), int(c.scale)) << c.text;
    }
}

TEST_F(ExpressionVerifierTest, BooleanAndIntegerValuesInLogicalPositionsBecomeTests) {
    struct Case {
        const char* text;
        const char* shape;
    };
    // In the dumped shape an operator is followed by # and its code, then by its operands. Only a
    // value that stands where a condition is needed gets the `= TRUE` test. An existing comparison
    // such as `Flag = FALSE` is left alone, and so are the result arguments of IF: the test goes
    // round the whole IF call instead. Under NOT the operand is wrapped and not the NOT.
    const Case cases[] = {
        {"Flag", "(=#3 Flag TRUE)"},
        {"Small", "(=#3 Small TRUE)"},
        {"Qty AND Small", "(AND#10 (=#3 Qty TRUE) (=#3 Small TRUE))"},
        {"NOT Flag", "(NOT#9 (=#3 Flag TRUE))"},
        {"Flag OR Qty > 1", "(OR#11 (=#3 Flag TRUE) (>#5 Qty 1))"},
        {"Flag = FALSE", "(=#3 Flag FALSE)"},
        {"Rate", "Rate"},
        {"TEXTSEARCH('abc' IN Name)", "(=#3 TEXTSEARCH#94('abc' Name) TRUE)"},
        {"IF(Qty > 1, Flag, Small) AND Flag",
         "(AND#10 (=#3 IF#67((>#5 Qty 1) Flag Small) TRUE) (=#3 Flag TRUE))"},
    };
    for (const Case& c : cases) {
        TExpressionTree tree = h.Verify(c.text);
        EXPECT_EQ(Dump(tree.get()), c.shape) << c.text;
        // Inserting a test node puts a new parent above an existing one, so the back link has to
        // be updated too. The guard skips the bare Rate column and the unary NOT, which have no
        // binary root to check.
        if (tree->Kind == kNodeBinary && tree->Left) {
            EXPECT_EQ(tree->Left->Parent, tree.get()) << c.text;
            EXPECT_EQ(tree->Type, kTypeBoolean) << c.text;
        }
    }
    // A Float root stays a Float; the cursor refuses it as a filter.
    EXPECT_EQ(h.Verify("Rate")->Type, kTypeFloat);
}

TEST_F(ExpressionVerifierTest, DateAndTimeTextsTakeTheTypeTheyAreComparedWith) {
    TExpressionTree tree = h.Verify("Posted > '2001-12-01'");
    // This points into the tree and is valid only until the tree is assigned again below.
    const TExpToken* constant = tree->Right;
    EXPECT_EQ(constant->Type, kTypeDate);
    EXPECT_EQ(constant->Size, 4u);
    EXPECT_EQ(Describe(*constant), Describe(Day("2001-12-01")));

    // The tested value is argument 0 and the bounds are 1 and 2. The lower bound has no time part
    // but still becomes a Timestamp, because the column's type decides and not the form of the
    // text.
    tree = h.Verify("Stamp BETWEEN '2001-12-01' AND '2001-12-01 10:30'");
    EXPECT_EQ(tree->Arguments[1]->Type, kTypeTimestamp);
    EXPECT_EQ(tree->Arguments[2]->Type, kTypeTimestamp);

    h.SetSql();
    // EXTRACT has no other operand to take a type from, so the text's own form decides: a date
    // text becomes a Date and `10:30` a Time. The value is in milliseconds since midnight: (10 *
    // 60 + 30) * 60 * 1000 = 37800000.
    tree = h.Verify("EXTRACT(YEAR FROM '2001-05-06')", kAllFlags, false, true);
    EXPECT_EQ(tree->Arguments[0]->Type, kTypeDate);
    tree = h.Verify("EXTRACT(HOUR FROM '10:30')", kAllFlags, false, true);
    EXPECT_EQ(tree->Arguments[0]->Type, kTypeTime);
    EXPECT_EQ(Describe(*tree->Arguments[0]), "T37800000");
}

TEST_F(ExpressionVerifierTest, CustomFunctionsAndFunctionSourceTables) {
    // The definition gives name, result type, subtype and size, then the parameters in order. An
    // argument need not have exactly the declared type: the Integer column Qty passes for the
    // Float parameter, while the number 5 is refused for the String one.
    h.owner.Functions.push_back(
        {"TaxRate", kTypeFloat, kSubtypeNone, 8, {{kTypeFloat, 0}, {kTypeString, 0}}});
    h.SetSql();
    TExpressionTree tree = h.Verify("TaxRate(Qty, Name)", kAllFlags, false, true);
    EXPECT_EQ(tree->Type, kTypeFloat);
    EXPECT_EQ(Caught([&] { h.Verify("TaxRate(Qty, 5)", kAllFlags, false, true); }).Detail,
              "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found "
              "5 in SQL "
              "statement");

    TSourceTableQuery query;
    // Replacing the resolver makes the verifier ask this query for source tables, while columns
    // still resolve through the harness. The query must outlive the calls to Verify that follow.
    h.verifier.SetColumnResolver(
        &query, [this](TExpressionQuery*, TExpToken& column) { return h.Resolve(column); });
    tree = h.Verify("LASTAUTOINC('Customer')", kAllFlags, false, true);
    // The assertion stops the test here on a mismatch, since the next lines index the first table.
    ASSERT_EQ(query.Tables.size(), 1u);
    EXPECT_EQ(tree->SourceTable, query.Tables[0].get());
    EXPECT_EQ(query.Tables[0]->Name, "Customer");

    // NULLIF gets the evaluator's working node as a third argument, once.
    tree = h.Verify("NULLIF(Qty, 0)", kAllFlags, false, true);
    ASSERT_EQ(tree->ArgumentCount(), 3u);
    // A tree may be verified more than once, so a second pass has to recognise the node added by
    // the first and not append a fourth argument.
    h.verifier.VerifyExpression(tree.get(), false, true);
    EXPECT_EQ(tree->ArgumentCount(), 3u);
}

}  // namespace
