/*
 * Feeds short texts to the expression parser's tokenizer and checks what it reads, one NextToken
 * at a time: kind, source text, unquoted value and position. SetText loads a text and starts over,
 * and later checks concern the token read last. Marks set on the current token let the parser hand
 * back the text from there on. Error tests provoke a failure in a read or a requirement and
 * compare its message and, where an engine error is raised, its position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/expr/expression_parser.h"
#include "storage/expr/tests/expression_test_support.h"

using namespace vovida;
using namespace vovida::testing;

namespace {

using P = TExpressionParser;

// A single character has its own code as kind, such as 43 for +. In the table below 1 is a plain
// name, 2 a bracketed one, 3 and 4 text in single and double quotes, 6 a whole number and 7 one
// with a point or exponent.
struct Token {
    int kind;
    std::string text, value;
    bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Token& t) {
    return out << "{" << t.kind << ", \"" << t.text << "\", \"" << t.value << "\"}";
}

class ExpressionTokenizerTest : public ::testing::Test {
  protected:
    TParserHarness h;
    // Must stay below h: members are initialised in declaration order, and this one refers into h.
    P& parser = h.parser;

    std::vector<Token> Tokens(const std::string& text) {
        parser.SetText(text);
        std::vector<Token> out;
        while (parser.NextToken() != P::kTokenEnd)
            out.push_back({parser.GetTokenKind(), parser.GetTokenText(), parser.GetTokenValue()});
        return out;
    }
};

TEST_F(ExpressionTokenizerTest, TokenKindsTextsAndValues) {
    struct Case {
        const char* text;
        std::vector<Token> tokens;
    };
    const Case cases[] = {
        {"Name_1$!@ x", {{1, "Name_1$!@", "Name_1$!@"}, {1, "x", "x"}}},
        {"\xC4pfel", {{1, "\xC4pfel", "\xC4pfel"}}},
        {"Name--comment\nx", {{1, "Name", "Name"}, {1, "x", "x"}}},
        {"Name--comment", {{1, "Name", "Name"}}},
        {"a/* one\r\ntwo */b", {{1, "a", "a"}, {1, "b", "b"}}},
        {"[My Name]", {{2, "[My Name]", "My Name"}}},
        {"[SELECT]", {{2, "[SELECT]", "SELECT"}}},
        {"'it''s'", {{3, "'it''s'", "it's"}}},
        {"'a\"\"b'", {{3, "'a\"\"b'", "a\"\"b"}}},
        {"\"a\"\"b\"", {{4, "\"a\"\"b\"", "a\"b"}}},
        {"#65", {{5, "#65", "#65"}}},
        {"#", {{5, "#", "#"}}},
        {"#x", {{5, "#", "#"}, {1, "x", "x"}}},
        {"42", {{6, "42", "42"}}},
        {".5", {{7, ".5", ".5"}}},
        {"12.", {{7, "12.", "12."}}},
        {"1e+5", {{7, "1e+5", "1e+5"}}},
        {"1E-5x", {{7, "1E-5", "1E-5"}, {1, "x", "x"}}},
        {"1+5", {{6, "1", "1"}, {43, "+", "+"}, {6, "5", "5"}}},
        {"12.5.3", {{7, "12.5.3", "12.5.3"}}},
        {".5.3", {{7, ".5", ".5"}, {7, ".3", ".3"}}},
        {"12e", {{7, "12e", "12e"}}},
        {"12abc", {{6, "12", "12"}, {1, "abc", "abc"}}},
        {"a<>b", {{1, "a", "a"}, {60, "<", "<"}, {62, ">", ">"}, {1, "b", "b"}}},
        {"(,)|?*.", {{40, "(", "("}, {44, ",", ","}, {41, ")", ")"}, {124, "|", "|"},
                     {63, "?", "?"}, {42, "*", "*"}, {46, ".", "."}}},
        {" \t\x01 x", {{1, "x", "x"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(ExpressionTokenizerTest, KeywordsArePlainNamesOnly) {
    parser.SetText("select [SELECT] \"SELECT\" 'SELECT' SELECTED");
    parser.NextToken();
    EXPECT_TRUE(parser.IsKeyword("SELECT"));
    EXPECT_TRUE(parser.IsNameToken());
    // Quoting takes away the keyword meaning, and SELECTED merely begins with it. The loop ends on
    // SELECTED, which the last check matches regardless of case.
    for (int i = 0; i < 4; ++i) {
        parser.NextToken();
        EXPECT_FALSE(parser.IsKeyword("SELECT")) << i;
    }
    EXPECT_TRUE(parser.IsKeyword("selected"));
}

TEST_F(ExpressionTokenizerTest, LinesAndColumns) {
    // The starting column counts on the first line only.
    parser.SetText("a\n  b\r\nc\rd\n\ne", 3, 10);
    const std::pair<int, int> expected[] = {{3, 10}, {4, 3}, {5, 1}, {6, 1}, {8, 1}};
    for (const auto& [line, column] : expected) {
        parser.NextToken();
        EXPECT_EQ(parser.GetTokenLine(), line);
        EXPECT_EQ(parser.GetTokenColumn(), column);
    }
    parser.SetText("x /* one\n two */ y");
    parser.NextToken();
    parser.NextToken();
    EXPECT_EQ(parser.GetTokenLine(), 2);
    EXPECT_EQ(parser.GetTokenColumn(), 9);
}

// The saved span runs from the token current at SaveTokenPosition to the end of the last one read,
// with blanks and line breaks kept. CreateToken gives a node this text and its starting position.
TEST_F(ExpressionTokenizerTest, SavedTokensSpanTheTokensReadSince) {
    parser.SetText("  Amount\n < > 5");
    parser.NextToken();
    parser.SaveTokenPosition();
    parser.NextToken();
    parser.NextToken();
    EXPECT_EQ(parser.GetSavedTokenText(), "Amount\n < >");
    EXPECT_EQ(parser.GetSavedTokenLine(), 1);
    EXPECT_EQ(parser.GetSavedTokenColumn(), 3);
    TExpressionTree node = parser.CreateToken();
    EXPECT_EQ(node->Text, "Amount\n < >");
    EXPECT_EQ(node->Line, 1);
    EXPECT_EQ(node->Column, 3);
    EXPECT_EQ(node->Query, &h.outerQuery);
}

// Both texts end before the current token, here FROM, without the blank in front of it. The
// statement keeps its line break, the clause does not, and SetText drops the marks.
TEST_F(ExpressionTokenizerTest, StatementAndClauseTexts) {
    parser.SetText("SELECT a,\r\n b FROM t WHERE x");
    parser.NextToken();
    EXPECT_EQ(parser.GetStatementText(), "");
    parser.MarkStatementStart();
    parser.NextToken();
    parser.MarkClauseStart();
    while (!parser.IsKeyword("FROM")) parser.NextToken();
    EXPECT_EQ(parser.GetStatementText(), "SELECT a,\r\n b");
    EXPECT_EQ(parser.GetClauseText(), "a, b");
    parser.SetText("x");
    EXPECT_EQ(parser.GetStatementText(), "");
}

// SkipToken moves on if the token fits and tells whether it did; ExpectToken moves on and returns
// the next kind; RequireToken checks without moving, so ) is still current when ExpectKeyword
// fails.
TEST_F(ExpressionTokenizerTest, RequirementsAndSkips) {
    parser.SetText("( a )");
    parser.NextToken();
    EXPECT_FALSE(parser.SkipToken(','));
    EXPECT_TRUE(parser.SkipToken('('));
    EXPECT_TRUE(parser.IsKeyword("a"));
    EXPECT_EQ(parser.ExpectToken(P::kTokenName), ')');
    parser.RequireToken(')');
    EVOVIDAEngineError e = Caught([&] { parser.ExpectKeyword("x"); });
    EXPECT_EQ(e.Detail, "Expected x but instead found ) in filter expression");
    EXPECT_TRUE(parser.IsTokenKind(')'));
}

TEST_F(ExpressionTokenizerTest, ErrorsOfTheTokenizerAndTheRequirements) {
    struct Case {
        const char* text;
        int reads;                // tokens read before the failing step
        char expect;              // ExpectToken of this character; 0: the read fails
        const char* detail;       // before " in SQL statement"
        std::int32_t line, column;
    };
    const Case cases[] = {
        {"x = 'abc", 2, 0, "Expected ' but instead found 'ab", 1, 5},
        {"x = '", 2, 0, "Expected ' but instead found ", 1, 5},
        {"x = 'ab\ncd'", 2, 0, "Expected ' but instead found 'a", 1, 5},
        {"x = \"abc", 2, 0, "Expected \" but instead found \"ab", 1, 5},
        {"x = [abc", 2, 0, "Expected ] but instead found [ab", 1, 5},
        {"/* abc", 0, 0, "Expected / but instead found /* abc", 1, 1},
        {"a /* abc\n def", 1, 0, "Expected / but instead found a /* abc\n def", 1, 1},
        {"f(a", 3, ')', "Missing )", 1, 4},
        {"f(a\n", 3, ')', "Missing )", 2, 1},
        {"f(a b", 3, ')', "Expected ) but instead found b", 1, 5},
    };
    h.SetSql();
    for (const Case& c : cases) {
        EVOVIDAEngineError e = Caught([&] {
            parser.SetText(c.text);
            // Runs reads + 1 times: the extra read either fails itself or lands on the token that
            // ExpectToken rejects. For "f(a" the fourth read reaches the end of the text, which is
            // reported as Missing instead of Expected.
            for (int i = 0; i <= c.reads; ++i) parser.NextToken();
            if (c.expect) parser.ExpectToken(static_cast<std::uint8_t>(c.expect));
        });
        EXPECT_EQ(e.ErrorCode, VOVIDA_SQLPARSE) << c.text;
        EXPECT_EQ(e.Detail, std::string(c.detail) + " in SQL statement") << c.text;
        EXPECT_EQ(e.Line, c.line) << c.text;
        EXPECT_EQ(e.Column, c.column) << c.text;
    }

    EVOVIDAEngineError e = Caught([&] {
        parser.SetText("a b");
        parser.NextToken();
        parser.NextToken();
        parser.SaveTokenPosition();
        parser.NextToken();
        // The error points at the saved token, b in column 3, although the parser has already
        // moved on to the end.
        parser.RaiseExpected("FROM", true);
    });
    EXPECT_EQ(e.Detail, "Missing FROM in SQL statement");
    EXPECT_EQ(e.Column, 3);
}

TEST_F(ExpressionTokenizerTest, WithoutARaiserErrorsAreDatabaseErrors) {
    parser.ErrorRaiser = nullptr;
    parser.SetText("'abc");
    try {
        parser.NextToken();
        ADD_FAILURE() << "nothing raised";
    } catch (const EVOVIDAEngineError&) {
        ADD_FAILURE() << "an engine error without a raiser";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Expected ' but instead found 'ab in filter expression");
    }
}

TEST_F(ExpressionTokenizerTest, TextStopsAtAZeroByte) {
    // The length of 3 is needed because a string built from the literal alone would already stop
    // at the zero byte.
    parser.SetText(std::string("a\0b", 3));
    EXPECT_EQ(parser.GetText(), "a");
    EXPECT_EQ(Tokens(std::string("a\0b", 3)).size(), 1u);
}

}  // namespace
