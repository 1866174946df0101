// TExpressionParser: the tokenizer and recursive-descent parser of the engine's
// expression language, shared by table filters and SQL statements.
//
// Its owner (a table cursor or an SQL statement, TExpressionOwner) creates one parser
// and reuses it: before every text it sets the error code (10051 for filters, 11949
// for SQL), the database and table names, the context words that end every message
// ("filter expression", "SQL statement"), the current query and the error raiser;
// then it calls SetText and NextToken, and a Parse... entry point. The SQL engine
// reads the rest of its statements (keywords, table names, clauses) through the same
// tokenizer, keyword tests and error routines.
//
// No word is reserved: a keyword is recognised only where the grammar expects one,
// by comparing the current plain-name token with it without regard to case;
// bracketed and double-quoted names never match a keyword. In an operand position a
// plain name is a built-in function or constant keyword, then a custom function,
// then a column.
//
// Every syntax error is raised at once, through ErrorRaiser, as the owner's error
// code with the database and table names, a message of at most 255 characters and
// the line and column of the token it names. A failed parse frees every node it made
// (the trees are TExpressionTree values); the parser keeps its text, so the owner
// may still read the statement text, and the next SetText starts over. Nesting
// deeper than kMaxParseNesting, or a tree deeper than kMaxExpressionDepth (a chain
// of over a thousand ORs), raises "Expression nested too deeply at <token>".
//
// Lines count from the starting line given to SetText; a token's column is its
// offset in its line plus the starting column on the first line, plus 1 on every
// later line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/expr/exp_token.h"
#include "storage/expr/expression_context.h"
#include "storage/lib/text_error_raiser.h"

namespace vovida {

// Parse flags: which constructs the caller allows. Each level passes them unchanged
// to its first operand and without AllowStar to every other operand, argument and
// nested expression. Filters are parsed with AllowPredicates alone.
constexpr std::uint32_t AllowAggregates = 1;       // SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT
constexpr std::uint32_t AllowStar = 2;             // the column "*" and a qualified t.*
constexpr std::uint32_t AllowPredicates = 4;       // LIKE, BETWEEN, IN, IS NULL and their NOT forms
constexpr std::uint32_t AllowParameters = 8;       // the parameter placeholder "?"
constexpr std::uint32_t AllowSubQueries = 16;      // IN (SELECT ...), NOT IN (SELECT ...)
constexpr std::uint32_t AllowQualifiedNames = 32;  // table-qualified column references t.c

struct TBuiltInFunction;  // an entry of the built-in function table (expression_parser.cpp)

// The deepest nesting of parentheses, function calls and sub-queries the parser
// follows (each level takes a dozen stack frames); the trees it builds are limited
// to kMaxExpressionDepth levels besides.
constexpr std::int32_t kMaxParseNesting = 256;

class TExpressionParser {
  public:
    // Token kinds; any other kind is a single character, whose code is the kind.
    static constexpr std::uint8_t kTokenEnd = 0;           // end of the text
    static constexpr std::uint8_t kTokenName = 1;          // plain name
    static constexpr std::uint8_t kTokenBracketName = 2;   // [name]
    static constexpr std::uint8_t kTokenString = 3;        // 'string', '' doubled
    static constexpr std::uint8_t kTokenQuotedName = 4;    // "name", "" doubled
    static constexpr std::uint8_t kTokenCharacter = 5;     // # and decimal digits (maybe none)
    static constexpr std::uint8_t kTokenInteger = 6;       // decimal digits
    static constexpr std::uint8_t kTokenFloat = 7;         // number with a point or an exponent

    // A parser bound to Owner (nullptr: no parameters, sub-queries or custom
    // functions; table qualifiers lose any extension).
    explicit TExpressionParser(TExpressionOwner* Owner = nullptr);
    TExpressionParser(const TExpressionParser&) = delete;
    TExpressionParser& operator=(const TExpressionParser&) = delete;

    TExpressionOwner* GetOwner() const { return owner_; }

    // --- text and tokens

    // Starts a new text: keeps a private copy (up to its first zero byte, if any),
    // places every position at its first character, clears the saved token, the
    // token kind and the statement and clause starts, and counts lines from
    // StartLine and, on the first line, columns from StartColumn. Filters pass 1, 1.
    void SetText(std::string_view Text, std::int32_t StartLine = 1, std::int32_t StartColumn = 1);
    // Releases the text; the parser then reads an empty text.
    void ClearText();
    // The whole text.
    std::string_view GetText() const;

    // Reads the next token, skipping blanks (codes 1 to 32), "--" comments to the end
    // of the line and "/* ... */" comments, makes it current and returns its kind.
    // An unterminated string, bracketed or quoted name or comment raises the
    // expected-character error for its closing character.
    std::uint8_t NextToken();
    std::uint8_t GetTokenKind() const { return kind_; }
    // The current token's raw text, from its start to the position.
    std::string GetTokenText() const;
    // The raw text from the saved token's start to the position.
    std::string GetSavedTokenText() const;
    // The current token's value: quoted and bracketed tokens without their quotes or
    // brackets; doubled single quotes collapsed in strings, doubled single and
    // double quotes collapsed in every other kind.
    std::string GetTokenValue() const;
    std::int32_t GetTokenLine() const { return tokenLine_; }
    std::int32_t GetTokenColumn() const;
    std::int32_t GetSavedTokenLine() const { return savedLine_; }
    std::int32_t GetSavedTokenColumn() const;

    // Tests of the current token; none reads a token.
    bool IsNameToken() const;  // plain, bracketed or double-quoted name
    bool IsStringToken() const { return kind_ == kTokenString; }
    bool IsTokenKind(std::uint8_t Kind) const { return kind_ == Kind; }
    // A plain name equal to Word without regard to case.
    bool IsKeyword(std::string_view Word) const;

    // Raises the expected-character error for Kind unless the current token is of it.
    void RequireToken(std::uint8_t Kind);
    // RequireToken, then reads the next token and returns its kind.
    std::uint8_t ExpectToken(std::uint8_t Kind);
    // Raises the expected-words error for Word unless IsKeyword(Word); reads nothing.
    void ExpectKeyword(std::string_view Word);
    // When the current token is of Kind: reads the next token and returns true; else false.
    bool SkipToken(std::uint8_t Kind);

    // Records the current token's start, line and line start as the saved token.
    void SaveTokenPosition();
    // A new node whose text is the saved token text, whose line and column are the
    // saved token's and whose query is CurrentQuery.
    TExpressionTree CreateToken();

    // Record the current token's start as the start of the statement or the clause.
    void MarkStatementStart();
    void MarkClauseStart();
    // The text from the statement start to the end of the token before the current
    // one; empty when no start is marked.
    std::string GetStatementText() const;
    // The same from the clause start, with every carriage return and line feed removed.
    std::string GetClauseText() const;
    // The statement start as a position in the text, and a position to make the
    // statement start again: a nested statement marks its own start, and the statement
    // around it puts its own back before it reads its text.
    std::size_t GetStatementStart() const { return statementStart_; }
    void SetStatementStart(std::size_t Start) { statementStart_ = Start; }

    // --- errors (none returns)

    // "Missing c in <context>" when the current token starts at the end of the text
    // or at a line break, else "Expected c but instead found <token> in <context>".
    [[noreturn]] void RaiseExpectedChar(char Expected);
    // "Missing <words> in <context>" at the end of the text, else "Expected <words>
    // but instead found <token> in <context>"; the token and its position are the
    // saved token's when UseSaved, else the current token's.
    [[noreturn]] void RaiseExpected(std::string_view Words, bool UseSaved = false);
    // "Invalid expression <token> found  in <context>" (two blanks before "in").
    [[noreturn]] void RaiseInvalidExpression(bool UseSaved = false);

    // --- grammar (expression_parser.cpp)

    // Parse from the current token; stop at the first token that cannot continue the
    // construct, which stays current. Return the owned tree.
    TExpressionTree ParseExpression(std::uint32_t Flags);  // and { OR and }
    TExpressionTree ParseAnd(std::uint32_t Flags);         // not { AND not }
    TExpressionTree ParseNot(std::uint32_t Flags);         // [ NOT ] predicate
    // additive [ comparison additive | predicate ]; comparisons do not chain.
    TExpressionTree ParsePredicate(std::uint32_t Flags);
    TExpressionTree ParseAdditive(std::uint32_t Flags);        // multiplicative { + - || ... }
    TExpressionTree ParseMultiplicative(std::uint32_t Flags);  // unary { * / MOD unary }
    TExpressionTree ParseUnary(std::uint32_t Flags);           // [ + or - ] primary
    // A constant, column, parameter, function call (CASE and CAST included),
    // aggregate, "*" or parenthesised expression.
    TExpressionTree ParsePrimary(std::uint32_t Flags);

    // Reads an SQL type name and its size arguments into Node: type, subtype, and
    // the length or precision as argument 1 and the scale as argument 2 (argument 0
    // is not touched). When the current token names no type: false when Optional
    // (nothing read), else the expected-words error for "SQL data type".
    bool ParseDataType(TExpToken& Node, std::uint32_t Flags, bool Optional);

    // Raises the invalid-expression error for the saved token when Node is the
    // column reference "*".
    void CheckOperandNotStar(const TExpToken* Node);

    // --- set by the owner before each use

    std::uint16_t ErrorCode = 0;   // engine error code of every syntax error
    std::string DatabaseName;      // database name given with every error
    std::string TableName;         // table name given with every error (empty for SQL)
    std::string Context;           // ends every message: "filter expression", "SQL statement"
    TExpressionQuery* CurrentQuery = nullptr;  // query that new nodes record
    // Raises the errors (the engine's RaiseTextError). Without one, or if it returns,
    // the error is thrown as an EDatabaseError with the message.
    TTextErrorRaiser ErrorRaiser = nullptr;

  private:
    // Raises Detail + " in " + Context at the given position.
    [[noreturn]] void RaiseError(const std::string& Detail, std::int32_t Line, std::int32_t Column);
    // The column of a token starting at Start on a line that starts at LineStart.
    std::int32_t ColumnOf(std::size_t Start, std::size_t LineStart, std::int32_t Line) const;
    // Skips blanks and comments before a token.
    void SkipBlanksAndComments();
    // Counts the line break at pos_ (CR LF, CR or LF) and moves past it.
    void CountLineBreak();

    // Grammar helpers (expression_parser.cpp).
    struct TNestingGuard;
    using TOperandParser = TExpressionTree (TExpressionParser::*)(std::uint32_t);
    using TOperatorTest = std::uint8_t (TExpressionParser::*)() const;
    // Operand { operator Operand }, left-associative: binary nodes with the code that
    // Operator reads at the current token (0: no operator, the chain ends).
    TExpressionTree ParseChain(std::uint32_t Flags, TOperandParser Operand, TOperatorTest Operator);
    std::uint8_t OrOperator() const;
    std::uint8_t AndOperator() const;
    std::uint8_t AdditiveOperator() const;
    std::uint8_t MultiplicativeOperator() const;
    TExpressionTree ParseNamePrimary(std::uint32_t Flags);
    TExpressionTree ParseColumnReference(std::uint32_t Flags);
    TExpressionTree ParseNumber();
    TExpressionTree ParseFunction(const TBuiltInFunction& Function, std::uint32_t Flags);
    TExpressionTree ParseCustomFunction(const TExpressionFunction& Function, std::uint32_t Flags);
    TExpressionTree ParseAggregate(std::uint8_t Code, std::uint32_t Flags);
    TExpressionTree ParseCase(std::uint32_t Flags);
    TExpressionTree ParseSubQuery();
    // A String constant node at the saved token holding Value ('' is NULL).
    TExpressionTree NewStringConstant(std::string_view Value);
    // Takes the keyword Keyword or a comma and reads on; else the expected-words error.
    void ExpectKeywordOrComma(std::string_view Keyword, std::string_view Words);
    // Records Height as the height of the tree just built; raises when it exceeds
    // kMaxExpressionDepth.
    void SetHeight(std::int32_t Height);
    // Raises the error of nesting deeper than kMaxParseNesting or a tree deeper than
    // kMaxExpressionDepth, at the current token.
    [[noreturn]] void RaiseTooDeep();

    TExpressionOwner* owner_;        // owner: parameters, sub-queries, custom functions
    std::string text_ = std::string(1, '\0');  // private zero-terminated copy of the text
    std::size_t pos_ = 0;            // next character to read
    std::size_t tokenStart_ = 0;     // first character of the current token
    std::size_t tokenEnd_ = 0;       // for quoted and bracketed tokens: after the closing character
    std::uint8_t kind_ = kTokenEnd;  // kind of the current token
    std::int32_t tokenLine_ = 1;     // line of the current token
    std::size_t tokenLineStart_ = 0;  // start of that line
    std::size_t savedStart_ = 0;     // saved token start
    std::int32_t savedLine_ = 1;     // saved token line
    std::size_t savedLineStart_ = 0;  // start of that line
    static constexpr std::size_t kNoMark = static_cast<std::size_t>(-1);
    std::size_t statementStart_ = kNoMark;  // start of the statement range
    std::size_t clauseStart_ = kNoMark;     // start of the clause range
    std::size_t previousTokenEnd_ = 0;  // end of the token before the current one
    std::int32_t line_ = 1;          // line of the position
    std::size_t lineStart_ = 0;      // first character of the current line
    std::int32_t startLine_ = 1;     // first line number, given to SetText
    std::int32_t startColumn_ = 1;   // column of the first line's first character
    std::int32_t nesting_ = 0;       // recursion depth of ParsePrimary, at most kMaxParseNesting
    std::int32_t height_ = 0;        // height of the tree that the last Parse... built
};

}  // namespace vovida
