/*
 * Parses expression texts and checks the resulting tree, printed in a compact form, or the error
 * raised, with its message, line and column. A harness supplies the parser, an owner that provides
 * custom functions and receives parameters and sub-queries, and the outer query that new nodes are
 * tied to. The flags passed with each text decide which constructs are allowed, so the same text
 * can be valid in one test and an error in another. Tests start in the setting of a table filter;
 * those that need SQL rules call SetSql before parsing. A parse may stop before the end of the
 * text, so a test that wants the whole text used has to check for the end token.
 */
#include "storage/expr/expression_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/expr/tests/expression_test_support.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

using namespace vovida;
using namespace vovida::testing;

namespace {

// GoogleTest builds a new fixture for each test, so SetSql or custom functions added in one test
// don't reach the next.
class ExpressionParserTest : public ::testing::Test {
  protected:
    TParserHarness h;

    // Also expects the parser to have reached the end of the text. Without that, a text such as a
    // = b = c would pass with the shape of its first comparison alone.
    std::string Shape(const std::string& text, std::uint32_t flags = AllowPredicates) {
        TExpressionTree tree = h.Parse(text, flags);
        EXPECT_EQ(h.parser.GetTokenKind(), TExpressionParser::kTokenEnd) << text;
        return Dump(tree.get());
    }
};

TEST_F(ExpressionParserTest, TreesOfFilterAndSqlExpressions) {
    struct Case {
        const char* text;
        // Constructs allowed for this text; COUNT(*), for one, is given AllowAggregates, and a
        // lone star needs AllowStar.
        std::uint32_t flags;
        // Output of Dump: the operator as spelled in the text, # and its code, then the operands
        // in order. Spellings of one operator share a code, so <> and >< both show #4.
        const char* shape;
    };
    // NOT binds more loosely than a comparison, while a sign binds more tightly than
    // multiplication. BETWEEN takes the first AND for its upper bound, so a second one is the
    // logical operator. IS NULL is stored under the code of = (3) with an empty right side, and IS
    // NOT NULL under that of <> (4). LTRIM(s) gains a blank as first argument and shares code 42
    // with TRIM(LEADING ...). CASE becomes a list of conditions (#107) and a list of results
    // (#108), with NULL added when there is no ELSE. A quoted table name loses its path and
    // extension.
    const Case cases[] = {
        // precedence and associativity
        {"1 + 2 * 3", AllowPredicates, "(+#17 1 (*#19 2 3))"},
        {"10 - 4 - 3", AllowPredicates, "(-#18 (-#18 10 4) 3)"},
        {"NOT a = b", AllowPredicates, "(NOT#9 (=#3 a b))"},
        {"- a * b", AllowPredicates, "(*#19 (-a#15 a) b)"},
        {"+(a + b)", AllowPredicates, "(+(a + b)#16 (+#17 a b))"},
        {"a OR b AND c", AllowPredicates, "(OR#11 a (AND#10 b c))"},
        {"(a OR b) AND c", AllowPredicates, "(AND#10 (OR#11 a b) c)"},
        {"a MOD 2 / b", AllowPredicates, "(/#20 (MOD#72 a 2) b)"},
        {"a || b", AllowPredicates, "(|#17 a b)"},
        // keywords are not reserved: in an operand position they are columns
        {"AND = OR", AllowPredicates, "(=#3 AND OR)"},
        {"NOT NOT", AllowPredicates, "(NOT#9 NOT)"},
        {"[Count] > 1", AllowAggregates | AllowPredicates, "(>#5 Count 1)"},
        {"\"Order Date\" < 5", AllowPredicates, "(<#6 Order Date 5)"},
        // comparisons, blanks allowed inside the two-character ones
        {"a <> b", AllowPredicates, "(<>#4 a b)"},
        {"a < > b", AllowPredicates, "(< >#4 a b)"},
        {"a >< b", AllowPredicates, "(><#4 a b)"},
        {"a >= b", AllowPredicates, "(>=#7 a b)"},
        {"a > = b", AllowPredicates, "(> =#7 a b)"},
        {"a <= b", AllowPredicates, "(<=#8 a b)"},
        // predicates
        {"x LIKE 'A%'", AllowPredicates, "(LIKE#28 x 'A%')"},
        {"x NOT LIKE 'A%' ESCAPE '\\'", AllowPredicates, "(NOT LIKE#35 x 'A%' '\\')"},
        {"x BETWEEN 1 AND 5 AND y", AllowPredicates, "(AND#10 (BETWEEN#33 x 1 5) y)"},
        {"x NOT BETWEEN a + 1 AND 9", AllowPredicates, "(NOT BETWEEN#34 x (+#17 a 1) 9)"},
        {"x IN (1, 2, 3)", AllowPredicates, "(IN#29 x 1 2 3)"},
        {"x NOT IN ('a')", AllowPredicates, "(NOT IN#36 x 'a')"},
        {"x IS NULL", AllowPredicates, "(IS NULL#3 x )"},
        {"x IS NOT NULL OR y", AllowPredicates, "(OR#11 (IS NOT NULL#4 x ) y)"},
        // functions, with their keyword and comma spellings
        {"UPPER(Name) = 'A'", AllowPredicates, "(=#3 UPPER#31(Name) 'A')"},
        {"lcase(Name)", AllowPredicates, "lcase#32(Name)"},
        {"LEFT(Name, 3)", AllowPredicates, "LEFT#46(Name 3)"},
        {"LEFT(Name FOR 3)", AllowPredicates, "LEFT#46(Name 3)"},
        {"SUBSTRING(s FROM 2 FOR 3)", AllowPredicates, "SUBSTRING#38(s 2 3)"},
        {"SUBSTRING(s, 2)", AllowPredicates, "SUBSTRING#38(s 2)"},
        {"REPLACE('a' WITH 'b' IN s)", AllowPredicates, "REPLACE#39('a' 'b' s)"},
        {"POSITION('a' IN s)", AllowPredicates, "POSITION#40('a' s)"},
        {"CONCAT(a WITH b)", AllowPredicates, "CONCAT#49(a b)"},
        {"TRIM(LEADING 'a' FROM s)", AllowPredicates, "TRIM#42('a' s)"},
        {"TRIM(BOTH ' ', s)", AllowPredicates, "TRIM#44(' ' s)"},
        {"LTRIM(s)", AllowPredicates, "LTRIM#42(' ' s)"},
        {"RTRIM(s)", AllowPredicates, "RTRIM#43(' ' s)"},
        {"ALLTRIM(s)", AllowPredicates, "ALLTRIM#44(' ' s)"},
        {"EXTRACT(YEAR FROM d)", AllowPredicates, "EXTRACT#51(d)"},
        {"EXTRACT(MSECOND, d)", AllowPredicates, "EXTRACT#60(d)"},
        {"CAST(x AS CHAR(10))", AllowPredicates, "CAST#50(x 10)"},
        {"CAST(x + 1, DECIMAL(10, 2))", AllowPredicates, "CAST#50((+#17 x 1) 10 2)"},
        {"ROUND(x, (-2))", AllowPredicates, "ROUND#71(x (-2#15 2))"},
        {"ROUND(x TO 2)", AllowPredicates, "ROUND#71(x 2)"},
        {"TRUNC(x)", AllowPredicates, "TRUNC#93(x)"},
        {"MOD(a, 2)", AllowPredicates, "MOD#72(a 2)"},
        {"POWER(2 TO 3)", AllowPredicates, "POWER#86(2 3)"},
        {"PI", AllowPredicates, "PI#85()"},
        {"PI()", AllowPredicates, "PI#85()"},
        {"RAND", AllowPredicates, "RAND#88()"},
        {"RAND()", AllowPredicates, "RAND#88()"},
        {"RAND(5)", AllowPredicates, "RAND#88(5)"},
        {"RAND(RANGE 5)", AllowPredicates, "RAND#88(5)"},
        {"CURRENT_DATE", AllowPredicates, "CURRENT_DATE#99()"},
        {"CURRENT_DATE()", AllowPredicates, "CURRENT_DATE#99()"},
        {"IF(a > 0 THEN 1 ELSE 2)", AllowPredicates, "IF#67((>#5 a 0) 1 2)"},
        {"IFNULL(a, 1, 2)", AllowPredicates, "IFNULL#69(a 1 2)"},
        {"NULLIF(a, b)", AllowPredicates, "NULLIF#105(a b)"},
        {"COALESCE(a, b, c)", AllowPredicates, "COALESCE#68(a b c)"},
        {"TEXTSEARCH('abc' IN Notes)", AllowPredicates, "TEXTSEARCH#94('abc' Notes)"},
        {"TEXTOCCURS('abc', Notes)", AllowPredicates, "TEXTOCCURS#95('abc' Notes)"},
        {"LASTAUTOINC('Customer')", AllowPredicates, "LASTAUTOINC#96('Customer')"},
        {"IDENT_CURRENT('Customer')", AllowPredicates, "IDENT_CURRENT#97('Customer')"},
        // aggregates, the star, qualified names
        {"COUNT(*)", AllowAggregates, "COUNT#23(*)"},
        {"SUM(Amount) / count(Amount)", AllowAggregates, "(/#20 SUM#21(Amount) count#23(Amount))"},
        {"*", AllowStar, "*"},
        {"t.c + 1", AllowQualifiedNames, "(+#17 t.c 1)"},
        {"t.*", AllowQualifiedNames | AllowStar, "t.*"},
        {"[Customer.dat].Name", AllowQualifiedNames, "Customer.Name"},
        {"\"c:\\data\\Customer.DAT\".[ Name ]", AllowQualifiedNames, "Customer.Name"},
        // CASE
        {"CASE WHEN a THEN 1 END", AllowPredicates, "CASE#106(#107(a) #108(1 NULL))"},
        {"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", AllowPredicates,
         "CASE#106(#107((=#3 x 1) (=#3 x 2)) #108('a' 'b' 'c'))"},
    };
    // One parser reads all the rows in turn, so state left behind by one text could show up as a
    // wrong shape for the next.
    for (const Case& c : cases) EXPECT_EQ(Shape(c.text, c.flags), c.shape) << c.text;
}

// After one comparison the parser returns the tree without an error and leaves the second = as the
// current token. It is up to the caller to notice that text remains.
TEST_F(ExpressionParserTest, ComparisonsDoNotChain) {
    TExpressionTree tree = h.Parse("a = b = c");
    EXPECT_EQ(Dump(tree.get()), "(=#3 a b)");
    EXPECT_TRUE(h.parser.IsTokenKind('='));
}

TEST_F(ExpressionParserTest, SpellingsOfOneFunctionGiveEqualTrees) {
    // Keyword and comma forms, optional empty parentheses and synonyms of a type name must not
    // make a difference to ExpressionsEqual.
    const std::pair<const char*, const char*> pairs[] = {
        {"LEFT(Name, 3)", "LEFT(Name FOR 3)"},
        {"CURRENT_DATE", "CURRENT_DATE()"},
        {"PI()", "PI"},
        {"RAND(5)", "RAND(RANGE 5)"},
        {"EXTRACT(DAY FROM d)", "EXTRACT(DAY, d)"},
        {"CAST(x AS INTEGER)", "CAST(x, INT)"},
    };
    for (const auto& [a, b] : pairs) {
        TExpressionTree first = h.Parse(a);
        TExpressionTree second = h.Parse(b);
        EXPECT_TRUE(ExpressionsEqual(first.get(), second.get())) << a << " / " << b;
    }
}

TEST_F(ExpressionParserTest, ConstantsGetTheirTypesSizesAndValues) {
    struct Case {
        const char* text;
        std::uint8_t type;
        // Bytes of the value; a text counts its terminator, so it's (four characters) has size 5
        // and the empty text size 1.
        std::uint32_t size;
        bool isNull;
    };
    // A whole number takes the smallest of three types that holds it: 2147483647 is the last
    // 4-byte integer, 2147483648 needs eight bytes, and a number beyond 64 bits becomes a float.
    // The empty text is NULL, but #0 is not: it holds one character, of code zero, which gives it
    // size 2.
    const Case cases[] = {
        {"2147483647", kTypeInteger, 4, false},
        {"2147483648", kTypeLargeInt, 8, false},
        {"99999999999999999999", kTypeFloat, 8, false},
        {"1.5", kTypeFloat, 8, false},
        {".5e1", kTypeFloat, 8, false},
        {"''", kTypeString, 1, true},
        {"'it''s'", kTypeString, 5, false},
        {"#0", kTypeString, 2, false},
        {"#65", kTypeString, 2, false},
        {"TRUE", kTypeBoolean, 2, false},
        {"false", kTypeBoolean, 2, false},
        {"NULL", kTypeUnknown, 0, true},
    };
    for (const Case& c : cases) {
        TExpressionTree tree = h.Parse(c.text);
        // The checks that follow describe a constant, so stop here when the text gave another kind
        // of node.
        ASSERT_EQ(tree->Kind, kNodeConstant) << c.text;
        EXPECT_EQ(tree->Type, c.type) << c.text;
        EXPECT_EQ(tree->Size, c.size) << c.text;
        EXPECT_EQ(tree->IsNull, c.isNull) << c.text;
        // The node keeps the text as written, quotes, doubled quotes and letter case included.
        EXPECT_EQ(tree->Text, c.text);
    }
    EXPECT_EQ(GetLE32(h.Parse("2147483647")->Value()), 2147483647u);
    EXPECT_EQ(GetLE64(h.Parse("2147483648")->Value()), 2147483648u);
    // Doubles near 1e20 lie 16384 apart, so twenty nines round to exactly 1e20.
    EXPECT_EQ(GetLEDouble(h.Parse("99999999999999999999")->Value()), 1e20);
    EXPECT_EQ(GetLEDouble(h.Parse(".5e1")->Value()), 5.0);
    EXPECT_EQ(h.Parse("'it''s'")->GetTextValue(), "it's");
    // The zero character ends the text when it is read back, so the result is empty although the
    // constant isn't NULL.
    EXPECT_EQ(h.Parse("#0")->GetTextValue(), "");
    EXPECT_EQ(h.Parse("#65")->GetTextValue(), "A");
    EXPECT_EQ(GetLE16(h.Parse("TRUE")->Value()), 1);
    EXPECT_EQ(GetLE16(h.Parse("FALSE")->Value()), 0);
}

TEST_F(ExpressionParserTest, NodesRecordTypesPositionsAndTheCurrentQuery) {
    // The line break and the indent make line and column differ between nodes, so a position taken
    // from the wrong token would show.
    TExpressionTree tree = h.Parse("Amount > 100 AND\n  LENGTH(Name) = 3");
    ASSERT_EQ(tree->Code, kExpAnd);
    EXPECT_EQ(tree->Type, kTypeBoolean);
    EXPECT_EQ(tree->Line, 1);
    // A binary node is placed at its operator, not at its left operand: Amount > 100 and a blank
    // take 13 columns, so AND starts at 14.
    EXPECT_EQ(tree->Column, 14);
    const TExpToken* equal = tree->Right;
    EXPECT_EQ(equal->Line, 2);
    EXPECT_EQ(equal->Column, 16);
    const TExpToken* length = equal->Left;
    EXPECT_EQ(length->Type, kTypeInteger);
    EXPECT_EQ(length->Size, 4u);
    EXPECT_EQ(length->Line, 2);
    // A function call is placed at its name, after the two blanks of the indent.
    EXPECT_EQ(length->Column, 3);
    EXPECT_EQ(length->Query, &h.outerQuery);
    // Arguments are tied to the current query as well, not just the call that holds them.
    EXPECT_EQ(length->Arguments[0]->Query, &h.outerQuery);
}

TEST_F(ExpressionParserTest, SimpleCaseComparesSeparateCopiesOfTheOperand) {
    TExpressionTree tree = h.Parse("CASE x + 1 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END");
    const TExpToken* conditions = tree->GetArgument(0);
    const TExpToken* results = tree->GetArgument(1);
    ASSERT_EQ(conditions->ArgumentCount(), 2u);
    // Two THEN results plus the NULL that stands in for the absent ELSE.
    ASSERT_EQ(results->ArgumentCount(), 3u);
    // Each WHEN needs its own copy of x + 1, since a shared node would have two parents in the
    // tree. The copies are different nodes with equal content.
    EXPECT_NE(conditions->Arguments[0]->Left, conditions->Arguments[1]->Left);
    EXPECT_TRUE(ExpressionsEqual(conditions->Arguments[0]->Left, conditions->Arguments[1]->Left));
    // The comparison is built by the parser, so its text is = although the expression has no such
    // sign.
    EXPECT_EQ(conditions->Arguments[0]->Text, "=");
    EXPECT_TRUE(results->Arguments[2]->IsNull);
    EXPECT_EQ(results->Arguments[2]->Text, "NULL");
}

TEST_F(ExpressionParserTest, CastAndDataTypes) {
    // The target type goes on the CAST node itself. Argument 0 is the value, argument 1 the length
    // or precision, and argument 2 the scale.
    TExpressionTree cast = h.Parse("CAST(Amount AS DECIMAL(10, 2))");
    EXPECT_EQ(cast->Type, kTypeBcd);
    ASSERT_EQ(cast->ArgumentCount(), 3u);
    EXPECT_EQ(cast->Arguments[0]->Name, "Amount");
    EXPECT_EQ(cast->Arguments[1]->Text, "10");
    EXPECT_EQ(cast->Arguments[2]->Text, "2");

    struct Case {
        const char* text;
        std::uint8_t type, subtype;
        const char* length;  // text of argument 1, "" when none
    };
    // Synonyms must agree in both type and subtype: INT IDENTITY and AUTOINC are both integers
    // with subtype 29, and CHARACTER(5) and CHAR(5) both have subtype 31. What sets MONEY apart
    // from FLOAT, or MEMO from BLOB, is the subtype alone.
    const Case cases[] = {
        {"SMALLINT", kTypeSmallInt, 0, ""},       {"word", kTypeWord, 0, ""},
        {"INTEGER", kTypeInteger, 0, ""},         {"INT IDENTITY", kTypeInteger, 29, ""},
        {"LARGEINT", kTypeLargeInt, 0, ""},       {"AUTOINC", kTypeInteger, 29, ""},
        {"NUMERIC(8,4)", kTypeBcd, 0, "8"},       {"DECIMAL", kTypeBcd, 0, ""},
        {"FLOAT", kTypeFloat, 0, ""},             {"MONEY", kTypeFloat, 21, ""},
        {"CHARACTER(5)", kTypeString, 31, "5"},   {"CHAR(5)", kTypeString, 31, "5"},
        {"VARCHAR(20)", kTypeString, 0, "20"},    {"WIDECHAR(9)", kTypeString, 32, "9"},
        {"GUID", kTypeString, 50, ""},            {"BYTES(4)", kTypeBytes, 0, "4"},
        {"BINARY(4)", kTypeBytes, 0, "4"},        {"VARBYTES(4)", kTypeVarBytes, 0, "4"},
        {"VARBINARY(4)", kTypeVarBytes, 0, "4"},  {"DATE", kTypeDate, 0, ""},
        {"TIME", kTypeTime, 0, ""},               {"TIMESTAMP", kTypeTimestamp, 0, ""},
        {"BOOLEAN", kTypeBoolean, 0, ""},         {"BOOL", kTypeBoolean, 0, ""},
        {"BIT", kTypeBoolean, 0, ""},             {"BLOB", kTypeBlob, 0, ""},
        {"LONGVARBINARY", kTypeBlob, 0, ""},      {"LONGVARCHAR", kTypeBlob, 22, ""},
        {"MEMO", kTypeBlob, 22, ""},              {"GRAPHIC", kTypeBlob, 26, ""},
    };
    for (const Case& c : cases) {
        TExpressionTree node = NewExpToken();
        h.parser.SetText(c.text);
        // ParseDataType works from the current token, so the first one has to be read before the
        // call.
        h.parser.NextToken();
        ASSERT_TRUE(h.parser.ParseDataType(*node, 0, false)) << c.text;
        // Shows that the whole type was used up, including a second word such as IDENTITY and the
        // closing parenthesis.
        EXPECT_EQ(h.parser.GetTokenKind(), TExpressionParser::kTokenEnd) << c.text;
        EXPECT_EQ(node->Type, c.type) << c.text;
        EXPECT_EQ(node->Subtype, c.subtype) << c.text;
        // Slot 0 stays empty even when there is a length, because in a CAST it belongs to the
        // value being converted.
        EXPECT_EQ(node->GetArgument(0), nullptr) << c.text;
        const TExpToken* length = node->GetArgument(1);
        EXPECT_EQ(length ? length->Text : "", c.length) << c.text;
    }

    // Optional: a name that is no type reads nothing.
    TExpressionTree node = NewExpToken();
    h.parser.SetText("Amount");
    h.parser.NextToken();
    EXPECT_FALSE(h.parser.ParseDataType(*node, 0, true));
    // The name is still the current token, so a caller that gets false can go on to read it as
    // something else.
    EXPECT_TRUE(h.parser.IsKeyword("Amount"));
}

TEST_F(ExpressionParserTest, ParametersGoToTheOwnerInOrder) {
    // The question mark is refused under the plain filter flags, so this test switches to SQL and
    // allows every construct.
    h.SetSql();
    TExpressionTree tree = h.Parse("a = ? OR b > ?", kAllFlags);
    ASSERT_EQ(h.owner.Parameters.size(), 2u);
    // The owner gets pointers to the very nodes in the tree, not copies, in the order of the
    // question marks in the text. Each starts out as a NULL constant.
    EXPECT_EQ(h.owner.Parameters[0], tree->Left->Right);
    EXPECT_EQ(h.owner.Parameters[1], tree->Right->Right);
    EXPECT_TRUE(h.owner.Parameters[0]->IsNull);
    EXPECT_EQ(h.owner.Parameters[0]->Kind, kNodeConstant);
}

TEST_F(ExpressionParserTest, SubQueriesAreParsedByTheirOwnQuery) {
    h.SetSql();
    // The call f(a) puts a parenthesis inside the sub-query, which must not be taken for its end,
    // and AND y checks that the outer expression carries on after it.
    TExpressionTree tree = h.Parse("x NOT IN (SELECT Id FROM [Orders] WHERE f(a)) AND y", kAllFlags);
    const TExpToken* in = tree->Left;
    ASSERT_EQ(in->Code, kExpNotInSelect);
    ASSERT_EQ(h.owner.SubQueries.size(), 1u);
    TTestQuery& sub = *h.owner.SubQueries[0];
    const TExpToken* node = in->GetArgument(1);
    // The sub-query is represented by a single column node tied to the inner query, while the NOT
    // IN node above it belongs to the outer one.
    EXPECT_EQ(node->Kind, kNodeColumn);
    EXPECT_EQ(node->Query, &sub);
    // The text runs from SELECT up to, but not including, the closing parenthesis.
    EXPECT_EQ(node->Text, "SELECT Id FROM [Orders] WHERE f(a)");
    EXPECT_EQ(h.owner.SubQueryOuter, &h.outerQuery);
    EXPECT_EQ(sub.Outer, &h.outerQuery);
    // CurrentQuery points to the sub-query while its text is parsed and must be back on the outer
    // query afterwards, or later nodes would be tied to the wrong one.
    EXPECT_TRUE(sub.SeenAsCurrent);
    EXPECT_EQ(h.parser.CurrentQuery, &h.outerQuery);
    EXPECT_EQ(in->Query, &h.outerQuery);

    // A failing sub-query restores the current query and frees the partial tree.
    EVOVIDAEngineError e = Caught([&] { h.Parse("x IN (SELECT FAIL)", kAllFlags); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_SQLPARSE);
    // The restore has to happen on the error path too, since the same parser goes on to read other
    // texts.
    EXPECT_EQ(h.parser.CurrentQuery, &h.outerQuery);
}

TEST_F(ExpressionParserTest, CustomFunctionsComeAfterBuiltInsAndBeforeColumns) {
    // A definition holds the name, result type, subtype and size, then the type and subtype of
    // each parameter. The parser takes the number of arguments from that last list.
    h.owner.Functions.push_back({"TaxRate", kTypeFloat, kSubtypeCurrency, 8,
                                 {{kTypeFloat, 0}, {kTypeString, 0}}});
    h.owner.Functions.push_back({"Today", kTypeDate, 0, 4, {}});
    // Shares its name with a built-in function and returns an integer, so the UPPER check below
    // shows which of the two is found first.
    h.owner.Functions.push_back({"Upper", kTypeInteger, 0, 4, {{kTypeInteger, 0}}});
    // Lower-case taxrate must find TaxRate: names are matched without regard to case, while the
    // node keeps the spelling of the text.
    TExpressionTree tree = h.Parse("taxrate(Amount * 2, 'CA') > Today()");
    const TExpToken* call = tree->Left;
    EXPECT_EQ(Dump(tree.get()), "(>#5 taxrate#98((*#19 Amount 2) 'CA') Today#98())");
    EXPECT_EQ(call->Type, kTypeFloat);
    EXPECT_EQ(call->Subtype, kSubtypeCurrency);
    EXPECT_EQ(call->Size, 8u);
    EXPECT_EQ(Dump(h.Parse("UPPER(a)").get()), "UPPER#31(a)");  // the built-in wins

    // Two parameters are declared, so after the first argument the parser wants a comma, not the
    // closing parenthesis.
    EVOVIDAEngineError e = Caught([&] { h.Parse("TaxRate(1)"); });
    EXPECT_EQ(e.Detail, "Expected , but instead found ) in filter expression");
    // A custom function needs its parentheses even without parameters, unlike CURRENT_DATE or PI,
    // and its bare name isn't taken for a column.
    e = Caught([&] { h.Parse("Today"); });
    EXPECT_EQ(e.Detail, "Missing ( in filter expression");
}

TEST_F(ExpressionParserTest, OwnerlessParserHasNoParametersSubQueriesOrCustomFunctions) {
    TExpressionParser parser;
    parser.ErrorCode = VOVIDA_SQLPARSE;
    parser.Context = "SQL statement";
    parser.ErrorRaiser = RaiseTextError;
    parser.SetText("x IN (SELECT a FROM t)");
    parser.NextToken();
    // All flags are set, so SELECT is refused because there is no owner to parse it, not because
    // the construct is disallowed.
    EVOVIDAEngineError e = Caught([&] { parser.ParseExpression(kAllFlags); });
    EXPECT_EQ(e.Detail, "Invalid expression SELECT found  in SQL statement");
    parser.SetText("[Customer.dat].Name");
    parser.NextToken();
    // Removing the extension from a table name works without an owner.
    EXPECT_EQ(parser.ParseExpression(kAllFlags)->TableName, "Customer");
}

TEST_F(ExpressionParserTest, SyntaxErrorsNameTheTokenWithItsLineAndColumn) {
    struct Case {
        const char* text;
        std::uint32_t flags;
        // Detail ahead of the shared ending, which the loop adds to each row.
        const char* detail;  // before " in filter expression"
        std::int32_t line, column;
    };
    // The position is that of the token at fault. When the text ends too early it is one past the
    // last character: the four characters of a = and its blank give column 5. An operator of
    // several words that isn't allowed is reported at its first word, so x NOT LIKE gives column
    // 3. ROUND(x, -2) is an error although ROUND(x, (-2)) parses, because a sign there needs
    // parentheses. Count without brackets is read as the aggregate when aggregates are allowed, so
    // it must be followed by a parenthesis.
    const Case cases[] = {
        {"a = ", AllowPredicates, "Missing expression", 1, 5},
        {"", AllowPredicates, "Missing expression", 1, 1},
        {"a = )", AllowPredicates, "Expected expression but instead found )", 1, 5},
        {"(a", AllowPredicates, "Missing )", 1, 3},
        {"(a b", AllowPredicates, "Expected ) but instead found b", 1, 4},
        {"x LIKE 'A%'", 0, "Invalid expression LIKE found ", 1, 3},
        {"x NOT LIKE 'A%'", 0, "Invalid expression NOT LIKE found ", 1, 3},
        {"x IS NOT NULL", 0, "Invalid expression IS NOT NULL found ", 1, 3},
        {"x NOT 5", AllowPredicates, "Expected expression but instead found 5", 1, 7},
        {"x IS 5", AllowPredicates, "Expected NULL or NOT but instead found 5", 1, 6},
        {"x IS NOT 5", AllowPredicates, "Expected NULL but instead found 5", 1, 10},
        {"x BETWEEN 1 OR 2", AllowPredicates, "Expected AND but instead found OR", 1, 13},
        {"x IN (1 2)", AllowPredicates, "Expected ) but instead found 2", 1, 9},
        {"SUM(*)", AllowAggregates, "Invalid expression * found ", 1, 5},
        {"SUM(a)", AllowPredicates, "Invalid expression SUM found ", 1, 1},
        {"Count > 1", AllowAggregates, "Expected ( but instead found >", 1, 7},
        {"* + 1", AllowStar, "Invalid expression * + found ", 1, 1},
        {"* LIKE 'a'", AllowStar | AllowPredicates, "Invalid expression * LIKE found ", 1, 1},
        {"a = *", AllowStar, "Invalid expression * found ", 1, 5},
        {"?", AllowPredicates, "Invalid expression ? found ", 1, 1},
        {"t.c", AllowPredicates, "Invalid expression . found ", 1, 2},
        {"t.'x'", AllowQualifiedNames, "Expected identifier but instead found 'x'", 1, 3},
        {"t.*", AllowQualifiedNames, "Invalid expression * found ", 1, 3},
        {"#256", AllowPredicates, "Expected character constant but instead found #256", 1, 1},
        {"# + 1", AllowPredicates, "Expected character constant but instead found #", 1, 1},
        {"12e", AllowPredicates, "Expected numeric expression but instead found 12e", 1, 1},
        {"1.2.3", AllowPredicates, "Expected numeric expression but instead found 1.2.3", 1, 1},
        {"LEFT(Name 3)", AllowPredicates, "Expected FOR or , but instead found 3", 1, 11},
        {"CONCAT(a b)", AllowPredicates, "Expected WITH or , but instead found b", 1, 10},
        {"REPLACE(a, b c)", AllowPredicates, "Expected IN or , but instead found c", 1, 14},
        {"SUBSTRING(a 1)", AllowPredicates, "Expected FROM or , but instead found 1", 1, 13},
        {"TRIM(x FROM y)", AllowPredicates,
         "Expected LEADING, TRAILING, or BOTH but instead found x", 1, 6},
        {"EXTRACT(CENTURY FROM d)", AllowPredicates,
         "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or "
         "MSECOND but instead found CENTURY",
         1, 9},
        {"CAST(x INTEGER)", AllowPredicates, "Expected AS or , but instead found INTEGER", 1, 8},
        {"CAST(x AS TEXT)", AllowPredicates, "Expected SQL data type but instead found TEXT", 1, 11},
        {"CAST(x AS CHAR)", AllowPredicates, "Expected ( but instead found )", 1, 15},
        {"CAST(x AS DECIMAL(10))", AllowPredicates, "Expected , but instead found )", 1, 21},
        {"POWER(2 3)", AllowPredicates, "Expected TO or , but instead found 3", 1, 9},
        {"IF(a 1, 2)", AllowPredicates, "Expected THEN or , but instead found 1", 1, 6},
        {"IF(a, 1 2)", AllowPredicates, "Expected ELSE or , but instead found 2", 1, 9},
        {"NULLIF(a b)", AllowPredicates, "Expected , but instead found b", 1, 10},
        {"MOD(a b)", AllowPredicates, "Expected , but instead found b", 1, 7},
        {"ROUND(x, -2)", AllowPredicates, "Expected expression but instead found -", 1, 10},
        {"CASE a THEN 1 END", AllowPredicates, "Expected WHEN but instead found THEN", 1, 8},
        {"CASE WHEN a 1 END", AllowPredicates, "Expected THEN but instead found 1", 1, 13},
        {"CASE WHEN a THEN 1", AllowPredicates, "Missing END", 1, 19},
        {"a | b", AllowPredicates, "Expected | but instead found b", 1, 5},
        {"UPPER a", AllowPredicates, "Expected ( but instead found a", 1, 7},
        {"x = 'abc", AllowPredicates, "Expected ' but instead found 'ab", 1, 5},
        {"a AND\n  (b OR", AllowPredicates, "Missing expression", 2, 8},
    };
    for (const Case& c : cases) {
        // Caught hands back the exception thrown by the parse, so its fields can be checked one by
        // one.
        EVOVIDAEngineError e = Caught([&] { h.Parse(c.text, c.flags); });
        EXPECT_EQ(e.ErrorCode, VOVIDA_INVALIDFILTER) << c.text;
        EXPECT_EQ(e.Detail, std::string(c.detail) + " in filter expression") << c.text;
        EXPECT_EQ(e.Line, c.line) << c.text;
        EXPECT_EQ(e.Column, c.column) << c.text;
        // Every syntax error in a filter also carries the table and database it belongs to.
        EXPECT_EQ(e.TableName, "Customer") << c.text;
        EXPECT_EQ(e.DatabaseName, "Company") << c.text;
    }
}

TEST_F(ExpressionParserTest, ErrorsCarryTheEngineMessages) {
    EVOVIDAEngineError e = Caught([&] { h.Parse("LEFT(Name 3)"); });
    // The full message joins the error number, the text for that code, the detail and the
    // position. A filter error names the table, while the SQL form below doesn't.
    EXPECT_STREQ(e.what(),
                 "VOVIDA Engine Error # 10051 Filter error for the table 'Customer' - Expected "
                 "FOR or , but instead found 3 in filter expression at line 1, column 11");

    // An SQL statement within a script: the starting column counts on its first line only.
    h.SetSql();
    e = Caught([&] { h.Parse("a + *", kAllFlags & ~AllowStar, 3, 10); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_SQLPARSE);
    EXPECT_EQ(e.Line, 3);
    EXPECT_EQ(e.Column, 14);
    EXPECT_STREQ(e.what(),
                 "VOVIDA Engine Error # 11949 SQL parsing error - Invalid expression * found  in "
                 "SQL statement at line 3, column 14");
    e = Caught([&] { h.Parse("a +\n  *", kAllFlags & ~AllowStar, 3, 10); });
    EXPECT_EQ(e.Line, 4);
    // The star is on the second line of the statement, so its column counts from that line's own
    // start and the 10 isn't added.
    EXPECT_EQ(e.Column, 3);
}

TEST_F(ExpressionParserTest, LongMessagesAreCutTo255Characters) {
    const std::string name(300, 'x');
    EVOVIDAEngineError e = Caught([&] { h.Parse("(a " + name); });
    // The fixed words before the name take 29 characters, so 226 of its 300 letters fit and the
    // ending about the filter expression is cut off.
    EXPECT_EQ(e.Detail.size(), 255u);
    EXPECT_EQ(e.Detail.substr(0, 32), "Expected ) but instead found xxx");
}

TEST_F(ExpressionParserTest, LongChainsParseAndTooDeepTreesRaise) {
    // A filter built from a list of values: a chain of a thousand ORs.
    std::string chain = "ID = 0";
    // Adds 999 ORs to the first comparison. OR groups to the left, so each one puts another level
    // on top of the tree, which ends up about a thousand levels deep.
    for (int i = 1; i < 1000; ++i) chain += " OR ID = " + std::to_string(i);
    TExpressionTree tree = h.Parse(chain);
    EXPECT_EQ(tree->Code, kExpOr);

    // Deeper than the limit: a clear error, no stack overflow, nothing leaked.
    std::string longer = chain;
    // A hundred more terms cross the limit, so a changed limit must still accept 1000 terms and
    // refuse 1100 for this test to hold.
    for (int i = 1000; i < 1100; ++i) longer += " OR ID = " + std::to_string(i);
    EVOVIDAEngineError e = Caught([&] { h.Parse(longer); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_INVALIDFILTER);
    EXPECT_EQ(e.Detail, "Expression nested too deeply at OR in filter expression");

    // Parentheses add no nodes of their own, so this checks the nesting of the parser's calls
    // rather than the depth of a finished tree.
    const std::string parens = std::string(100000, '(') + "a" + std::string(100000, ')');
    e = Caught([&] { h.Parse(parens); });
    EXPECT_EQ(e.Detail, "Expression nested too deeply at ( in filter expression");
    // The first kMaxParseNesting parentheses are accepted and the next one is refused, long before
    // the 100000 in the text are read.
    EXPECT_EQ(e.Column, kMaxParseNesting + 1);

    std::string calls;
    // Function arguments nest through another path than plain parentheses and have to run into a
    // limit as well.
    for (int i = 0; i < 5000; ++i) calls += "UPPER(";
    calls += "a" + std::string(5000, ')');
    e = Caught([&] { h.Parse(calls); });
    EXPECT_EQ(e.ErrorCode, VOVIDA_INVALIDFILTER);
}

}  // namespace
