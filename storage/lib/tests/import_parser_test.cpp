/*
 * Runs the import tokenizer over short texts and checks the kinds and texts of its tokens, its
 * line and column counting, and the wording and position of its errors. Start stores the text in
 * the fixture and sets the delimiter and the error context before the parser gets a pointer to
 * that text. Errors leave the parser through its ErrorRaiser hook, which throws a Raised that
 * Catch hands back for comparison. The parser does not advance lines by itself: a test calls
 * EndLine when it meets a line break token.
 */
#include "storage/lib/import_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "storage/lib/database_error.h"

using namespace vovida;

namespace {

// What the tokenizer handed to its raiser.
struct Raised {
    // The field order matters, because ThrowRaised fills the struct by position.
    std::uint16_t code;
    std::string database, table, detail;
    std::int32_t line, column;
};

void ThrowRaised(std::uint16_t code, const std::string& database, const std::string& table,
                 const std::string& detail, std::int32_t line, std::int32_t column) {
    throw Raised{code, database, table, detail, line, column};
}

class ImportParserTest : public ::testing::Test {
  protected:
    TImportParser parser;
    std::string text;  // must outlive the scan

    // A test may call this again on the same parser. Assigning the text can free or overwrite the
    // characters the last scan pointed to, so SetText comes after it and takes its pointer from
    // the member, not from the argument.
    void Start(std::string t, char delimiter = ',') {
        text = std::move(t);
        parser.Delimiter = delimiter;
        parser.ErrorCode = 11309;
        parser.ContextName2 = "Accounts";
        parser.OperationText = "import data";
        parser.ErrorRaiser = ThrowRaised;
        parser.SetText(text.c_str());
    }

    // Every token up to the end of the text as (kind, token text).
    std::vector<std::pair<int, std::string>> Tokens() {
        std::vector<std::pair<int, std::string>> out;
        // The end token stops the loop and is not stored, so an empty text gives an empty list.
        while (parser.NextToken() != TImportParser::kEndOfText)
            out.emplace_back(parser.TokenKind(), parser.TokenText());
        return out;
    }

    template <class F>
    Raised Catch(F&& body) {
        try {
            body();
        } catch (const Raised& r) {
            return r;
        }
        // ADD_FAILURE is used because FAIL returns from the function without a value, which does
        // not compile here. The test goes on with an empty Raised.
        ADD_FAILURE() << "nothing raised";
        return {};
    }
};

using Tok = std::vector<std::pair<int, std::string>>;

TEST_F(ImportParserTest, TokenKindsAndTexts) {
    // The kinds are written as numbers: 1 is a plain value, 3 a value in single quotes and 4 one
    // in double quotes, while delimiters and line breaks have their own character code, such as 44
    // for the comma or 59 for the semicolon. Under ';' a comma or a tab is ordinary text, so
    // "b,c\tx" stays one value.
    struct Case {
        const char* text;
        char delimiter;
        Tok tokens;
    } cases[] = {
        {"a,'b,c',\"d\"\"e\"\n",
         ',',
         {{1, "a"}, {44, ","}, {3, "b,c"}, {44, ","}, {4, "d\"e"}, {10, "\n"}}},
        {"  abc  ,x", ',', {{1, "abc  "}, {44, ","}, {1, "x"}}},    // leading blanks skipped only
        {"a,,b", ',', {{1, "a"}, {44, ","}, {44, ","}, {1, "b"}}},  // an empty field
        {"'it''s',it''s", ',', {{3, "it's"}, {44, ","}, {1, "it's"}}},
        {"'say \"hi\"'", ',', {{3, "say \"hi\""}}},  // the other quote stays as it is
        {"'''',\"\"", ',', {{3, "'"}, {44, ","}, {4, ""}}},
        {"a\r\nb", ',', {{1, "a"}, {13, "\r"}, {10, "\n"}, {1, "b"}}},
        {"a;b,c\tx", ';', {{1, "a"}, {59, ";"}, {1, "b,c\tx"}}},
        {"1\t2", '\t', {{1, "1"}, {9, "\t"}, {1, "2"}}},
        {"", ',', {}},
    };
    for (const Case& c : cases) {
        // One parser serves all the cases, so SetText must also drop whatever position the
        // previous case left behind.
        Start(c.text, c.delimiter);
        EXPECT_EQ(Tokens(), c.tokens) << c.text;
    }
}

TEST_F(ImportParserTest, EndOfTextRepeatsWithoutMoving) {
    Start("x");
    EXPECT_EQ(parser.NextToken(), TImportParser::kValue);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parser.NextToken(), TImportParser::kEndOfText);
        EXPECT_EQ(parser.RawTokenText(), "");
    }
    // The column stays one past the single character of the text, however often the end is read.
    EXPECT_EQ(parser.TokenColumn(), 2);
}

TEST_F(ImportParserTest, RawTextKeepsQuotesAndDoubling) {
    Start("  'a''b'  ,c\"\"d");
    parser.NextToken();
    EXPECT_EQ(parser.RawTokenText(), "'a''b'");
    // Two blanks precede the quote, so the token starts at column 3; the column counts from 1 and
    // points at the opening quote.
    EXPECT_EQ(parser.TokenColumn(), 3);
    parser.NextToken();
    EXPECT_EQ(parser.RawTokenText(), ",");  // the blanks after a quoted value are skipped
    parser.NextToken();
    EXPECT_EQ(parser.RawTokenText(), "c\"\"d");
    EXPECT_EQ(parser.TokenText(), "c\"d");
}

// Lines counted through EndLine, with CR LF and with a lone LF, and the column of
// each line's tokens.
TEST_F(ImportParserTest, LinesAndColumns) {
    for (const char* text : {"a,b\r\n  c,d\r\nx", "a,b\n  c,d\nx", "a,b\r\n  c,d\nx"}) {
        Start(text);
        std::vector<std::tuple<std::string, int, int>> seen;  // text, line, column
        while (parser.NextToken() != TImportParser::kEndOfText) {
            if (parser.TokenIs(TImportParser::kCarriageReturn) ||
                parser.TokenIs(TImportParser::kLineFeed)) {
                parser.EndLine();
                continue;
            }
            if (parser.TokenIs(TImportParser::kValue))
                seen.emplace_back(parser.TokenText(), parser.Line(), parser.TokenColumn());
        }
        const std::vector<std::tuple<std::string, int, int>> expected = {
            {"a", 1, 1}, {"b", 1, 3}, {"c", 2, 3}, {"d", 2, 5}, {"x", 3, 1}};
        EXPECT_EQ(seen, expected) << text;
    }
}

TEST_F(ImportParserTest, ErrorsCarryMessageCodeNamesAndPosition) {
    // "Missing" is the wording when the text or the line has ended, "instead found" when another
    // token stands there. EndLine on a CR reports the position after it, column 3 for "a\rb", but
    // on a token that is no line break it reports that token, column 2 for "a,b".
    struct Case {
        const char* text;
        int tokensBefore;  // tokens read before the failing step
        int step;          // 0: next token; 1: EndLine; 2: ExpectedError(','); 3: InvalidError
        const char* detail;
        int line, column;
    } cases[] = {
        // An unclosed quote: the found text runs to the character before the line's last.
        {"ab,'xyz\r\n", 2, 0, "Expected ' but instead found 'xy in import data", 1, 4},
        {"\"abc", 0, 0, "Expected \" but instead found \"ab in import data", 1, 1},
        {"'", 0, 0, "Expected ' but instead found  in import data", 1, 1},
        {"a\r", 2, 1, "Missing \n in import data", 1, 3},
        {"a\rb", 2, 1, "Expected \n but instead found b in import data", 1, 3},
        {"a,b", 2, 1, "Expected \n but instead found , in import data", 1, 2},
        {"a\r\n", 2, 2, "Missing , in import data", 1, 2},
        {"abc", 1, 2, "Expected , but instead found abc in import data", 1, 1},
        {"x,12ab", 3, 3, "Invalid expression 12ab found in import data", 1, 3},
    };
    for (const Case& c : cases) {
        Start(c.text);
        // The leading tokens are read inside Catch too, so an error raised too early is compared
        // and fails on its message or position.
        Raised r = Catch([&] {
            for (int i = 0; i < c.tokensBefore; ++i) parser.NextToken();
            switch (c.step) {
                case 0:
                    parser.NextToken();
                    break;
                case 1:
                    parser.EndLine();
                    break;
                case 2:
                    parser.ExpectedError(',');
                    break;
                default:
                    parser.InvalidError();
            }
        });
        EXPECT_EQ(r.detail, c.detail) << c.text;
        EXPECT_EQ(r.code, 11309);
        EXPECT_EQ(r.database, "");
        EXPECT_EQ(r.table, "Accounts");
        EXPECT_EQ(r.line, c.line) << c.text;
        EXPECT_EQ(r.column, c.column) << c.text;
    }
}

TEST_F(ImportParserTest, UnclosedQuoteOnALaterLine) {
    Start("a\n  \"open\n");
    parser.NextToken();
    parser.NextToken();
    parser.EndLine();
    Raised r = Catch([&] { parser.NextToken(); });
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(r.column, 3);
    EXPECT_EQ(r.detail, "Expected \" but instead found \"ope in import data");
}

// A piece of a longer text starts at the line number it is given.
TEST_F(ImportParserTest, PieceStartsAtItsLine) {
    Start("a\n  \"open\n");
    // This second SetText restarts the scan of the same buffer with 41 as its first line; one
    // EndLine then makes it 42.
    parser.SetText(text.c_str(), 41);
    parser.NextToken();
    parser.NextToken();
    parser.EndLine();
    Raised r = Catch([&] { parser.NextToken(); });
    EXPECT_EQ(r.line, 42);
    EXPECT_EQ(r.column, 3);
}

TEST_F(ImportParserTest, MessagesAreCutTo255Characters) {
    // Uncut, the message would have 19 + 300 + 21 = 340 characters.
    Start(std::string(300, 'v'));
    parser.NextToken();
    Raised r = Catch([&] { parser.InvalidError(); });
    EXPECT_EQ(r.detail.size(), 255u);
    EXPECT_EQ(r.detail.substr(0, 20), "Invalid expression v");
    r = Catch([&] { parser.RaiseError("Invalid number of fields"); });
    EXPECT_EQ(r.detail, "Invalid number of fields in import data");
}

TEST_F(ImportParserTest, WithoutARaiserTheMessageIsThrown) {
    Start("abc");
    // Start installs the hook, so it has to be cleared after that call.
    parser.ErrorRaiser = nullptr;
    parser.NextToken();
    try {
        parser.ExpectedError(',');
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Expected , but instead found abc in import data");
    }
}

}  // namespace
