/*
 * Checks that optimizing an expression tree does not change which rows it matches: a text is
 * parsed and verified through the harness, evaluated against a set of rows, rewritten, and
 * evaluated again. Other tests look at the rewritten nodes themselves, or call the helpers for
 * prefix patterns, number conversion, tree searches and tree edits directly. Parser mode and
 * locale are state of the harness, so a test sets them before it verifies a text.
 */
#include "storage/expr/expression_rewriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/expr/expression_tree.h"
#include "storage/expr/tests/evaluation_test_support.h"

using namespace vovida;
using namespace vovida::testing;

namespace {

class ExpressionRewriterTest : public ::testing::Test {
  protected:
    ExpressionRewriterTest() {
        h.columns = {
            {"Name", kTypeString, kSubtypeNone, 20},  // 1
            {"Qty", kTypeInteger},                    // 2
            {"Small", kTypeSmallInt},                 // 3
            {"W", kTypeWord},                         // 4
            {"Flag", kTypeBoolean},                   // 5
            {"Rate", kTypeFloat},                     // 6
            {"Price", kTypeBcd, kSubtypeNone, 0, 2},  // 7
            {"Posted", kTypeDate},                    // 8
            {"Stamp", kTypeTimestamp},                // 9
            {"Big", kTypeLargeInt},                   // 10
        };
        // Rows that mix values at the edges of each type with NULLs.
        const std::vector<TV> names = {Str("Smith"), Str("smith"), Str("S"),      Null(kTypeString),
                                       Str("A%x"),   Str("A%"),    Str("a\\%bx"), Str("%x"),
                                       Str("ab\\"),  Str("a_c"),   Str("Sm"),     Str("abx")};
        const std::vector<TV> quantities = {Int(2), Int(3), Null(kTypeInteger), Int(-3), Int(0),
                                            Int(1), Int(-2)};
        // The limits of the type expose a constant forced into it. If 100000 were clamped to
        // 32767, "Small = 100000" would match the first row and "Small < 100000" would lose it.
        const std::vector<TV> smalls = {Small(32767), Small(-32768), Null(kTypeSmallInt), Small(5),
                                        Small(0)};
        const std::vector<TV> words = {Word(0), Word(65535), Null(kTypeWord), Word(7)};
        const std::vector<TV> flags = {Bool(true), Bool(false), Null(kTypeBoolean)};
        // 9007199254740992 is 2^53. The constant 9007199254740993 in the texts rounds to it when
        // turned into a double, so this row shows whether a rewrite changed how the two are
        // compared.
        const std::vector<TV> rates = {Flt(2), Flt(9007199254740992.0), Null(kTypeFloat), Flt(0.5),
                                       Flt(-1)};
        const std::vector<TV> prices = {Bcd("1.25", 2), Bcd("2", 2), Null(kTypeBcd), Bcd("1.26", 2),
                                        Bcd("-1", 2)};
        const std::vector<TV> dates = {Day("2024-01-05"), Day("2024-01-06"), Null(kTypeDate),
                                       Day("2024-01-04")};
        // A date value is a 32-bit little-endian day number; times 86400000 milliseconds per day
        // it gives the timestamp of that day's midnight.
        const double jan5 = GetLE32(Day("2024-01-05").Bytes.data()) * 86400000.0;
        // Midnight, 10:00 (36000000 ms) and the last millisecond of the day before. They separate
        // a comparison by day from one by time: 10:00 falls on the date but is later than its
        // midnight.
        const std::vector<TV> stamps = {Stamp(jan5), Stamp(jan5 + 36000000), Null(kTypeTimestamp),
                                        Stamp(jan5 - 1)};
        const std::vector<TV> bigs = {Large(9007199254740993), Large(2), Null(kTypeLargeInt),
                                      Large(-5)};
        // Values go by position, in the order of h.columns. Each list repeats with its own length,
        // so the pairings shift: row 0 joins Smith with quantity 2, row 12 joins Smith with
        // quantities[12 % 7], which is 1.
        for (std::size_t i = 0; i < 24; ++i)
            rows.push_back({names[i % names.size()], quantities[i % quantities.size()],
                            smalls[i % smalls.size()], words[i % words.size()],
                            flags[i % flags.size()], rates[i % rates.size()],
                            prices[i % prices.size()], dates[i % dates.size()],
                            stamps[i % stamps.size()], bigs[i % bigs.size()]});
    }

    // The source tree stays with the caller. Several tests pass a temporary that dies at the end
    // of the statement and inspect the result afterwards, so the returned tree must not point into
    // the source.
    TExpressionTree Optimize(TExpToken* tree, bool noPartialCompare = false,
                             bool caseInsensitive = false) {
        return OptimizeExpression(tree, &h.owner, &TEvaluationHarness::ReadColumn, noPartialCompare,
                                  caseInsensitive, 0);
    }

    // The rows a tree matches.
    std::string Matches(TExpToken* tree) {
        std::string out;
        // One digit per row, in row order. A result other than TRUE gives '0', so FALSE and NULL
        // at the root look the same here.
        for (const TTestRow& row : rows) out += h.Evaluate(tree, row) == "TRUE" ? '1' : '0';
        return out;
    }

    TEvaluationHarness h;
    std::vector<TTestRow> rows;
};

// The tree before rewriting serves as the reference, so a new text needs no expected result. This
// proves agreement of the two trees; exact matches are pinned down in FilterWildcardsAndOptions.
TEST_F(ExpressionRewriterTest, RewrittenTreesMatchTheSameRows) {
    const char* texts[] = {
        // constants that do not fit the column's type keep their own
        "Small = 100000",
        "Small <> 100000",
        "Small < 100000",
        "Small > -100000",
        "Small >= 32767",
        "Small IN (1, 100000, 5)",
        "Small BETWEEN -100000 AND 5",
        "W = -1",
        "W < 70000",
        "W > -1",
        // fractions are not cut off
        "Qty = 2.7",
        "Qty <> 2.7",
        "Qty > 2.7",
        "Qty < -2.7",
        "Qty >= 2.5 * 2",
        "Qty <= 7 / 2",
        "Qty BETWEEN 1.5 AND 3.5",
        "Qty IN (1, 2.5, 3)",
        "Price = 1.25",
        "Price > 1.255",
        "Price = 2",
        "Qty = Price",
        "Qty = 0.00001",
        // a Boolean is a truth value, a number is exact
        "Qty = TRUE",
        "Qty <> FALSE",
        "Flag = 5",
        "Flag = 0",
        // 64-bit integers beyond a double's precision
        "Big = 9007199254740993",
        "Rate = 9007199254740993",
        "Rate = 2",
        "Rate > 1 / 3",
        // dates and timestamps
        "Posted = CAST('2024-01-05 10:00' AS TIMESTAMP)",
        "Posted >= CAST('2024-01-05 10:00' AS TIMESTAMP)",
        "Posted < CAST('2024-01-05 00:00' AS TIMESTAMP)",
        "Stamp > CAST('2024-01-05' AS DATE)",
        "Stamp = '2024-01-05'",
        // NULLs
        "Name > NULL",
        "Name >= NULL",
        "Name <= CAST(NULL AS VARCHAR(5))",
        "Qty = NULL",
        "Qty >= NULL",
        "Name = ''",
        "Name > ''",
        // LIKE prefixes and their escapes
        "Name LIKE 'Sm%'",
        "Name LIKE 'S_m%'",
        "Name LIKE '%m'",
        "Name LIKE '%'",
        "Name LIKE '%%'",
        "Name NOT LIKE '%'",
        "Name NOT LIKE 'Sm%'",
        "Name LIKE 'A\\%%' ESCAPE '\\'",
        "Name LIKE 'a\\%b%' ESCAPE '\\'",
        "Name LIKE '\\%%' ESCAPE '\\'",
        "Name LIKE '\\%' ESCAPE '\\'",
        "Name LIKE 'a\\_%' ESCAPE '\\'",
        "Name LIKE 'ab\\' ESCAPE '\\'",
        "Name LIKE 'A%%%'",
        "Name LIKE 'a%' ESCAPE '%'",
        "Name LIKE 'S' + 'm%'",
        "Name NOT LIKE '%' ESCAPE '\\'",
        // case conversions, folding and the rest
        "UPPER(Name) = UPPER('smith')",
        "UPPER(Name) LIKE UPPER('sm%')",
        "LOWER(Name) IN (LOWER('SM'), 's')",
        "-5 = Qty",
        "Qty + 1 > 2 + 1",
        "NOT (Qty = 2.7)",
        "(Qty = 1) OR (Name = 'a' + 'bx')",
        "CASE WHEN Qty > 1 THEN 'a' ELSE 'b' END = 'a'",
        "COALESCE(Name, 'x') = 'x'",
        "IF(Qty > 1, 1, 2) = 1",
        "NULLIF(Qty, 2) = NULL",
        "Qty * 2 = 4.0",
        "Name = 'Sm'",
    };
    // Bytes, and a locale's collation (English, United States).
    for (const TLocaleID locale : {TLocaleID{0}, TLocaleID{1033}}) {
        h.Locale = locale;
        for (const char* text : texts) {
            TExpressionTree tree = h.Verify(text);
            const std::string before = Matches(tree.get());
            TExpressionTree rewritten = Optimize(tree.get());
            ASSERT_TRUE(rewritten) << text;
            EXPECT_EQ(Matches(rewritten.get()), before)
                << text << " rewritten to " << ExpressionToText(rewritten.get()) << " locale "
                << locale;
        }
    }
}

TEST_F(ExpressionRewriterTest, ShapesOfRewrittenComparisons) {
    struct Case {
        const char* text;
        std::uint8_t kind;
        std::uint32_t partialLength;
        const char* constant;  // the right operand's value
    };
    // LIKE '%' leaves no prefix to compare and turns into a plain comparison with NULL. 'a*b*' has
    // a wildcard inside, so it keeps its whole text and a PartialLength of 0.
    const Case cases[] = {
        {"Name LIKE 'Sm%'", kNodeCompare, 2, "'Sm'"},
        {"Name LIKE 'A\\%%' ESCAPE '\\'", kNodeCompare, 2, "'A%'"},
        {"Name LIKE 'a\\%b%' ESCAPE '\\'", kNodeCompare, 3, "'a%b'"},
        {"Name NOT LIKE 'Sm%%'", kNodeCompare, 2, "'Sm'"},
        {"Name LIKE '%'", kNodeBinary, 0, "NULL"},
        {"Name = 'Sm*'", kNodeCompare, 2, "'Sm'"},
        {"Name <> 'Sm**'", kNodeCompare, 2, "'Sm'"},
        {"Name = 'Smith'", kNodeBinary, 0, "'Smith'"},
        {"Name = 'a*b*'", kNodeBinary, 0, "'a*b*'"},
        {"Small = 5", kNodeBinary, 0, "S5"},
        {"Small = 100000", kNodeBinary, 0, "I100000"},
        {"Qty = 2.7", kNodeBinary, 0, "F2.7"},
        {"Qty = 2.0", kNodeBinary, 0, "I2"},
        {"Rate = 2", kNodeBinary, 0, "F2"},
        {"Price = 2", kNodeBinary, 0, "BCD2/2"},
        {"Qty = TRUE", kNodeBinary, 0, "TRUE"},
        {"Stamp > CAST('2024-01-05' AS DATE)", kNodeBinary, 0, nullptr},
    };
    for (const Case& c : cases) {
        TExpressionTree tree = h.Verify(c.text);
        TExpressionTree rewritten = Optimize(tree.get());
        EXPECT_EQ(rewritten->Kind, c.kind) << c.text;
        EXPECT_EQ(rewritten->PartialLength, c.partialLength) << c.text;
        if (c.constant) {
            EXPECT_EQ(Describe(*rewritten->Right), c.constant) << c.text;
        }
    }
    // These keep the general LIKE node: a wildcard stands inside or in front, or the closing % is
    // not a wildcard because it is escaped or is itself the escape character.
    for (const char* text : {"Name LIKE 'S_m%'", "Name LIKE '%m'", "Name LIKE '\\%' ESCAPE '\\'",
                             "Name LIKE 'a%' ESCAPE '%'"}) {
        TExpressionTree rewritten = Optimize(h.Verify(text).get());
        EXPECT_EQ(rewritten->Kind, kNodeExtendedBinary) << text;
    }
    // The folded constant of a timestamp compared with a date column becomes a Timestamp.
    TExpressionTree rewritten = Optimize(h.Verify("Stamp > CAST('2024-01-05' AS DATE)").get());
    EXPECT_EQ(rewritten->Right->Type, kTypeTimestamp);
    // -5 = Qty keeps the value -5 on the left.
    rewritten = Optimize(h.Verify("-5 = Qty").get());
    EXPECT_EQ(rewritten->Left->Kind, kNodeConstant);
    EXPECT_EQ(Describe(*rewritten->Left), "I-5");
}

// Asterisks at the end of the constant act as wildcards unless noPartialCompare is set; then they
// are ordinary characters, which none of the names contains. The NULL name at position 3 matches =
// '*' and <> 'Sm*', but not = 'Sm*'. The caseInsensitive option affects = but not >: "Name >
// 'SMITH'" still matches Smith, since m comes after M by byte value.
TEST_F(ExpressionRewriterTest, FilterWildcardsAndOptions) {
    struct Case {
        const char* text;
        bool noPartialCompare;
        bool caseInsensitive;
        const char* matches;  // of the names Smith smith S NULL A%x A% a\%bx %x ab\ a_c Sm abx
    };
    const Case cases[] = {
        {"Name = 'Sm*'", false, false, "100000000010"},
        {"Name = 'Sm*'", true, false, "000000000000"},
        {"Name = 'Sm*'", false, true, "110000000010"},
        {"Name <> 'Sm*'", false, false, "011111111101"},
        {"Name = '*'", false, false, "111111111111"},
        {"Name <> '**'", false, false, "000000000000"},
        {"Name = '*'", true, false, "000000000000"},
        {"Name = 'SMITH'", false, true, "110000000000"},
        {"Name = 'SMITH'", false, false, "000000000000"},
        {"Name > 'SMITH'", false, true, "110000101111"},
    };
    for (const Case& c : cases) {
        TExpressionTree tree = h.Verify(c.text);
        TExpressionTree rewritten = Optimize(tree.get(), c.noPartialCompare, c.caseInsensitive);
        // The first 12 rows hold the 12 names once, in order, and the rest repeat them. Adding a
        // name changes this count and the strings above.
        EXPECT_EQ(Matches(rewritten.get()).substr(0, 12), c.matches) << c.text;
    }
}

// The flag needs the same conversion on both sides, UPPER with UPPER or LOWER with LOWER. A mixed
// pair or a bare operand leaves it clear, and in an IN list one unconverted item, as in
// (UPPER('a'), 'b'), is enough for that.
TEST_F(ExpressionRewriterTest, CaseConversionsOnBothSidesFlagTheComparison) {
    struct Case {
        const char* text;
        bool flagged;
    };
    const Case cases[] = {
        {"UPPER(Name) = UPPER('x')", true},
        {"UPPER(Name) = LOWER('x')", false},
        {"LOWER(Name) > LOWER('x')", true},
        {"UPPER(Name) LIKE UPPER('x%')", true},
        {"UPPER(Name) IN (UPPER('a'), UPPER('b'))", true},
        {"UPPER(Name) IN (UPPER('a'), 'b')", false},
        {"Name = UPPER('x')", false},
    };
    for (const Case& c : cases) {
        TExpressionTree rewritten = Optimize(h.Verify(c.text).get());
        EXPECT_EQ(rewritten->CaseInsensitive, c.flagged) << c.text;
    }
}

// A prefix pattern is text without wildcards followed by at least one at the end. Escapes count
// first: in ab\%% the first % is text and the second a wildcard, while in ab\% no wildcard is
// left. A lone % passes with an empty prefix, an empty pattern does not.
TEST_F(ExpressionRewriterTest, PrefixPatterns) {
    struct Case {
        const char* pattern;
        char escape;
        bool expected;
    };
    const Case cases[] = {
        {"abc%", '\\', true}, {"ab%%", '\\', true},   {"ab\\%%", '\\', true},
        {"%", '\\', true},    {"%%", 0, true},        {"a%c", '\\', false},
        {"abc", '\\', false}, {"ab\\%", '\\', false}, {"ab%\\%", '\\', false},
        {"", '\\', false},    {"%ab%", 0, false},     {"ab\\", '\\', false},
        {"a%", '%', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPrefixPattern(c.pattern, '%', c.escape), c.expected) << c.pattern;
}

// Values beyond the target's range stop at its limit and report clamped, as 2^40 does at
// 2147483647. A lost fraction or time of day is not reported: -2.7 becomes -2, toward zero, and
// one hour past midnight becomes the bare day, both with clamped false.
TEST_F(ExpressionRewriterTest, NumericConversionsClampAndCut) {
    struct Case {
        TV source;
        std::uint8_t target;
        bool clamped;
        std::string expected;
    };
    const std::int32_t day = static_cast<std::int32_t>(GetLE32(Day("2024-01-05").Bytes.data()));
    const Case cases[] = {
        {Int(100000), kTypeSmallInt, true, "S32767"},
        {Int(-100000), kTypeSmallInt, true, "S-32768"},
        {Flt(2.7), kTypeInteger, false, "I2"},
        {Flt(-2.7), kTypeInteger, false, "I-2"},
        {Word(40000), kTypeSmallInt, true, "S32767"},
        {Small(-5), kTypeWord, true, "W0"},
        {Large(std::int64_t{1} << 40), kTypeInteger, true, "I2147483647"},
        {Bcd("2.5", 2), kTypeInteger, false, "I2"},
        {Bool(true), kTypeInteger, false, "I1"},
        {Int(5), kTypeBoolean, false, "TRUE"},
        {Int(3), kTypeBcd, false, "BCD3/2"},
        {Flt(0.25), kTypeBcd, false, "BCD0.25/2"},
        {Bcd("1.5", 2), kTypeFloat, false, "F1.5"},
        {Flt(1e30), kTypeLargeInt, true, "L9223372036854775807"},
        {Stamp(day * 86400000.0 + 3600000), kTypeDate, false, "D" + std::to_string(day)},
        {Day("2024-01-05"), kTypeTimestamp, false, "TS" + FormatCanonicalFloat(day * 86400000.0)},
    };
    for (const Case& c : cases) {
        TExpressionTree out = NewExpToken();
        bool clamped = false;
        ASSERT_TRUE(ConvertNumericValue(c.source.Type, c.source.Bytes.data(), c.target, clamped,
                                        out->Value(), 2));
        // The conversion receives just the value buffer of out, so the type has to be set before
        // Describe can interpret the bytes.
        out->Type = c.target;
        EXPECT_EQ(Describe(*out), c.expected) << Describe(c.source);
        EXPECT_EQ(clamped, c.clamped) << Describe(c.source);
    }
    bool clamped = false;
    TExpressionTree out = NewExpToken();
    EXPECT_FALSE(ConvertNumericValue(kTypeString, Str("1").Bytes.data(), kTypeInteger, clamped,
                                     out->Value(), 0));
}

TEST_F(ExpressionRewriterTest, TreeTestsAndComparisonOperations) {
    auto parse = [&](const char* text) {
        return h.Verify(text, kAllFlags & ~AllowSubQueries, false, true);
    };
    h.SetSql();
    EXPECT_TRUE(ContainsNot(parse("Flag AND NOT Flag").get()));
    EXPECT_FALSE(ContainsNot(parse("-Qty = 1").get()));
    EXPECT_FALSE(ContainsColumn(parse("1 + 2").get()));
    EXPECT_TRUE(ContainsColumn(parse("UPPER(Name) = 'x'").get()));
    // A column inside an aggregate's argument does not count; SUM(Qty) + Qty uses it a second time
    // outside and does.
    EXPECT_FALSE(ContainsColumnOutsideAggregate(parse("SUM(Qty) + 1").get()));
    EXPECT_TRUE(ContainsColumnOutsideAggregate(parse("SUM(Qty) + Qty").get()));
    EXPECT_FALSE(ContainsConstant(parse("Qty = Small").get()));
    EXPECT_TRUE(ContainsConstant(parse("Qty IN (Small, 1)").get()));
    EXPECT_TRUE(ContainsTextSearch(parse("Flag OR TEXTSEARCH('x' IN Name)").get()));
    EXPECT_TRUE(ContainsAggregate(parse("SUM(Qty) > 1").get()));
    TExpressionTree partial = parse("SUM(Qty) > 1");
    // The same text answered true above as an ordinary comparison; the changed kind alone hides
    // the SUM.
    partial->Kind = kNodeCompare;  // comparisons made by the rewriter are not searched
    EXPECT_FALSE(ContainsAggregate(partial.get()));

    TExpressionTree reversed = parse("5 < Qty");
    // Swapping the operands has to turn the operator around as well, in both Text and Code: 5 <
    // Qty becomes Qty > 5.
    ReverseComparison(reversed.get());
    EXPECT_EQ(Dump(reversed.get()), "(>#5 Qty 5)");
    EXPECT_EQ(reversed->Code, kExpGreater);

    TExpressionTree same = parse("Qty = Small");
    // Two operands of one parent are expected to stay in place, whereas the exchange below,
    // between different parents, moves both columns.
    ExchangeTokens(same->Left, same->Right);
    EXPECT_EQ(Dump(same.get()), "(=#3 Qty Small)");
    TExpressionTree across = parse("(Qty = 1) AND (Small = 2)");
    ExchangeTokens(across->Left->Left, across->Right->Left);
    EXPECT_EQ(Dump(across.get()), "(AND#10 (=#3 Small 1) (=#3 Qty 2))");

    // Starts empty, and the first condition becomes the root itself with no AND around it. The
    // next one puts an AND node on top with the old root on its left, so conditions keep the order
    // of appending.
    TExpressionTree conditions;
    AppendAndCondition(conditions, parse("Qty = 1"));
    EXPECT_EQ(Dump(conditions.get()), "(=#3 Qty 1)");
    AppendAndCondition(conditions, parse("Small = 2"));
    EXPECT_EQ(Dump(conditions.get()), "(AND#10 (=#3 Qty 1) (=#3 Small 2))");
    EXPECT_EQ(conditions->Type, kTypeBoolean);
}

}  // namespace
