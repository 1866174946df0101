/*
 * Parses expression text into trees and checks what the tree functions make of them: printing,
 * copying, comparing, freeing, renumbering kinds and searching. The usual path is text through the
 * harness's parser to an owning tree, whose raw pointer then goes to the function under test.
 * Several tests chain these functions, so printing shows that a copy outlives its source, and
 * comparison shows that a reparse or a renumbering lost nothing. Trees that the parser does not
 * produce are built by hand from single nodes.
 */
#include "storage/expr/expression_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/expr/tests/expression_test_support.h"

using namespace vovida;
using namespace vovida::testing;

namespace {

class ExpressionTreeTest : public ::testing::Test {
  protected:
    TParserHarness h;

    TExpressionTree Parse(const std::string& text) { return h.Parse(text, kAllFlags); }
};

TEST_F(ExpressionTreeTest, PrintedForms) {
    // The right column pins the exact output, including double and trailing spaces. Printing is
    // not reversible in general: `(a OR b) AND c` and `a OR (b AND c)` both print without
    // parentheses, and LIKE drops the word ESCAPE. A CASE prints as two lists, the conditions and
    // then the results, where `CASE x WHEN 1` has become the comparison `x = 1` and the absent
    // ELSE a NULL in the result list.
    const std::pair<const char*, const char*> cases[] = {
        {"Amount > 100 AND Name LIKE 'A%'", "Amount > 100 AND Name LIKE 'A%'"},
        {"x IN (1, 2)", "x IN (1 , 2)"},
        {"x NOT IN (1,2,3)", "x NOT IN (1 , 2 , 3)"},
        {"x BETWEEN 1 AND 5", "x BETWEEN 1 AND 5"},
        {"x NOT BETWEEN 1 AND 5", "x NOT BETWEEN 1 AND 5"},
        {"x NOT  LIKE 'A%' ESCAPE '\\'", "x NOT  LIKE 'A%' '\\'"},
        {"CAST(x AS INTEGER)", "CAST(x,INTEGER)"},
        {"CAST(x AS MONEY)", "CAST(x,MONEY)"},
        {"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR,d)"},
        {"EXTRACT(dayofweek, d)", "EXTRACT(DAYOFWEEK,d)"},
        {"TRIM(LEADING 'a' FROM s)", "TRIM(LEADING 'a',s)"},
        {"TRIM(TRAILING 'a' FROM s)", "TRIM(TRAILING 'a',s)"},
        {"LTRIM(s)", "LTRIM(LEADING ' ',s)"},
        {"ALLTRIM(s)", "ALLTRIM(BOTH ' ',s)"},
        {"UPPER( a )", "UPPER(a)"},
        {"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(s,2,3)"},
        {"CURRENT_DATE", "CURRENT_DATE()"},
        {"NOT a = 1", "NOT a = 1"},
        {"- a * b", "-a * b"},
        {"-(a + b) > 0", "-(a + b) > 0"},
        {"a OR (b AND c)", "a OR b AND c"},
        {"(a OR b) AND c", "a OR b AND c"},
        {"x IS NULL", "x IS NULL "},
        {"x IS  NOT NULL", "x IS  NOT NULL "},
        {"a < > b", "a < > b"},
        {"a || 'x'", "a | 'x'"},
        {"t.c = [u].[d]", "t.c = [u].[d]"},
        {"COUNT(*) + SUM(x)", "COUNT(*) + SUM(x)"},
        {"x IN (SELECT a FROM t)", "x IN SELECT a FROM t"},
        {"CASE x WHEN 1 THEN 'a' END", "CASE((x = 1),('a',NULL))"},
    };
    for (const auto& [text, printed] : cases) EXPECT_EQ(ExpressionToText(Parse(text).get()), printed) << text;
    EXPECT_EQ(ExpressionToText(nullptr), "");
}

TEST_F(ExpressionTreeTest, UnambiguousPrintsParseBackToEqualTrees) {
    const char* cases[] = {
        "Amount > 100 AND Name LIKE 'A%'",
        "UPPER(Name) = 'X' OR Code <> 3",
        "x IN (1, 2) AND y NOT BETWEEN 1 AND 5",
        "LEFT(Name FOR 3) = SUBSTRING(s FROM 2)",
        "CAST(x AS INTEGER) * 2",
        "CAST(x AS DATE) >= CURRENT_DATE",
        "EXTRACT(YEAR FROM d) = 2024",
        "TRIM(LEADING 'a' FROM s) + 'x'",
        "COUNT(*) + SUM(x) / 2",
        "NOT a = 1",
        "t.c = [u].[d]",
        "COALESCE(a, b, 'c') LIKE 'x%'",
    };
    // Tree equality alone would miss a printer that changes its output on a second pass, so the
    // reparsed tree must also print the same text again.
    for (const char* text : cases) {
        TExpressionTree tree = Parse(text);
        const std::string printed = ExpressionToText(tree.get());
        TExpressionTree again = Parse(printed);
        EXPECT_TRUE(ExpressionsEqual(tree.get(), again.get())) << text << " -> " << printed;
        EXPECT_EQ(ExpressionToText(again.get()), printed);
    }
}

TEST_F(ExpressionTreeTest, CopiesAreDeepAndIndependent) {
    TExpressionTree tree = Parse("UPPER(Name) LIKE 'A%' AND x + 1 > CASE y WHEN 1 THEN 2 END");
    TExpressionTree copy = CopyExpression(tree.get());
    EXPECT_TRUE(ExpressionsEqual(tree.get(), copy.get()));
    EXPECT_NE(copy->Left, tree->Left);
    EXPECT_NE(copy->Left->Arguments[0], tree->Left->Arguments[0]);
    // The query is shared by both trees and not duplicated, unlike the nodes below the root.
    EXPECT_EQ(copy->Query, tree->Query);
    EXPECT_EQ(copy->Line, 0);  // positions are not copied
    // Destroying the source first makes the next check depend on nodes the copy owns itself.
    tree.reset();
    EXPECT_EQ(ExpressionToText(copy.get()),
              "UPPER(Name) LIKE 'A%' AND x + 1 > CASE((y = 1),(2,NULL))");
    EXPECT_EQ(CopyExpression(nullptr), nullptr);

    // A nil argument stays nil.
    TExpressionTree node = NewExpToken();
    node->Kind = kNodeFunction;
    // Filling slot 1 of a node without arguments makes the count 2 and leaves slot 0 nil, which is
    // the gap the copy has to keep.
    node->SetArgument(1, NewExpToken().release());
    TExpressionTree nodeCopy = CopyExpression(node.get());
    ASSERT_EQ(nodeCopy->ArgumentCount(), 2u);
    EXPECT_EQ(nodeCopy->Arguments[0], nullptr);
    EXPECT_NE(nodeCopy->Arguments[1], nullptr);
}

TEST_F(ExpressionTreeTest, Equality) {
    auto equal = [&](const char* a, const char* b) {
        // Both temporary trees live until the end of this full expression, so the raw pointers
        // stay valid during the comparison.
        return ExpressionsEqual(Parse(a).get(), Parse(b).get());
    };
    EXPECT_TRUE(equal("LEFT(Name, 3)", "left(name for 3)"));
    EXPECT_FALSE(equal("LEFT(Name, 3)", "LEFT(Name, 4)"));
    EXPECT_FALSE(equal("LEFT(Name, 3)", "RIGHT(Name, 3)"));
    EXPECT_FALSE(equal("COALESCE(a, b)", "COALESCE(a, b, c)"));
    EXPECT_FALSE(equal("'abc'", "'abd'"));
    EXPECT_TRUE(equal("t.c", "T.C"));
    EXPECT_FALSE(equal("t.c", "u.c"));
    EXPECT_FALSE(equal("a = b", "b = a"));
    EXPECT_FALSE(equal("NULL", "''"));
    EXPECT_TRUE(ExpressionsEqual(nullptr, nullptr));
    EXPECT_FALSE(ExpressionsEqual(Parse("a").get(), nullptr));
}

TEST_F(ExpressionTreeTest, FreeingNilAndVeryDeepTrees) {
    TExpToken* nothing = nullptr;
    FreeExpression(nothing);
    EXPECT_EQ(nothing, nullptr);

    // Trees built outside the parser may be deeper than any recursion allows.
    TExpToken* root = nullptr;
    for (int i = 0; i < 100000; ++i) {
        // The chain grows from the bottom up: the first node gets a nil Left and the last one
        // created is the root. Raw nodes are used because FreeExpression takes the pointer by
        // reference and sets it to nil.
        TExpToken* node = new TExpToken();
        node->Kind = kNodeUnary;
        node->Left = root;
        root = node;
    }
    FreeExpression(root);
    EXPECT_EQ(root, nullptr);
}

TEST_F(ExpressionTreeTest, LegacyKindNumbering) {
    TExpressionTree tree = Parse("x IN (1, 2) AND NOT UPPER(a) = -b");
    // Conversion rewrites the tree in place, so a copy must be taken beforehand to compare with
    // after the way back.
    TExpressionTree original = CopyExpression(tree.get());
    ConvertExpressionToLegacyKinds(tree.get());
    EXPECT_EQ(tree->Kind, 2);
    EXPECT_EQ(tree->Left->Kind, 12);
    EXPECT_EQ(tree->Left->Arguments[0]->Kind, 4);
    EXPECT_EQ(tree->Left->Arguments[1]->Kind, 5);
    // Right is the NOT, its Left is the comparison, and below that sit UPPER(a) as a function (10)
    // and -b as a unary node (1).
    EXPECT_EQ(tree->Right->Left->Left->Kind, 10);
    EXPECT_EQ(tree->Right->Left->Right->Kind, 1);
    ConvertExpressionFromLegacyKinds(tree.get());
    EXPECT_TRUE(ExpressionsEqual(tree.get(), original.get()));
    ConvertExpressionToLegacyKinds(nullptr);
    for (std::uint8_t kind = 0; kind < 20; ++kind) {
        if (kind == 10 || kind == 12) continue;  // legacy numbers of other kinds
        EXPECT_EQ(KindFromLegacyKind(KindToLegacyKind(kind)), kind) << int(kind);
    }
}

TEST_F(ExpressionTreeTest, Searches) {
    // The search goes left before right and enters function arguments, so b inside UPPER is found
    // before a.
    EXPECT_EQ(FindColumnReference(Parse("1 + UPPER(b) = a").get())->Name, "b");
    EXPECT_EQ(FindColumnReference(Parse("NOT x IN (1)").get())->Name, "x");
    EXPECT_EQ(FindColumnReference(Parse("1 + 2").get()), nullptr);
    EXPECT_EQ(FindColumnReference(static_cast<TExpToken*>(nullptr)), nullptr);

    TExpressionTree tree = Parse("a = b");
    EXPECT_EQ(FindLatestNode(tree.get()), tree->Right);
    tree = Parse("a\n = b + c");
    EXPECT_EQ(FindLatestNode(tree.get())->Name, "c");
    tree = Parse("UPPER(a) = \n b");
    EXPECT_EQ(FindLatestNode(tree.get())->Name, "b");
    tree = Parse("-x");
    EXPECT_EQ(FindLatestNode(tree.get())->Name, "x");
    // Arguments take no part in this search, so the function node itself is the result although x
    // and y come later in the text.
    tree = Parse("COALESCE(x, y)");
    EXPECT_EQ(FindLatestNode(tree.get()), tree.get());

    // Names match in any letter case but only as a whole, and 0 means that the name is no
    // aggregate.
    EXPECT_EQ(GetAggregateCode("sum"), kExpSum);
    EXPECT_EQ(GetAggregateCode("RunSum"), kExpRunSum);
    EXPECT_EQ(GetAggregateCode("STDDEV"), kExpStdDev);
    EXPECT_EQ(GetAggregateCode("SUMS"), 0);
    EXPECT_EQ(GetAggregateCode(""), 0);
}

}  // namespace
