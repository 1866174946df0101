// The tokenizer half of TExpressionParser: text, positions, tokens, keyword tests,
// saved tokens and the error routines.
#include <cstring>

#include "storage/expr/expression_parser.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// The zero byte counts as a line end because SetText and ClearText keep one behind the text, so a
// loop that stops at line ends also stops at the end of the text.
bool IsLineEnd(char c) {
    return c == '\0' || c == '\r' || c == '\n';
}

// Compares as unsigned, so bytes from 128 up are not blanks even where char is signed. Zero is
// left out, or the skipping loop would run past the end of the text. CR and LF do fall in the
// range, so SkipBlanksAndComments tests for them first in order to count lines.
bool IsBlank(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    return b >= 1 && b <= 32;
}

}  // namespace

TExpressionParser::TExpressionParser(TExpressionOwner* Owner) : owner_(Owner) {}

void TExpressionParser::SetText(std::string_view Text, std::int32_t StartLine,
                                std::int32_t StartColumn) {
    // Puts the offsets and marks of an earlier text back to their starting values. The start line
    // and column are stored afterwards because ClearText sets them to 1.
    ClearText();
    // A zero byte inside the text would look like the end marker to the scanning loops, so the
    // text is cut there before the marker is appended.
    const void* zero = std::memchr(Text.data(), 0, Text.size());
    if (zero) Text = Text.substr(0, static_cast<const char*>(zero) - Text.data());
    text_.assign(Text);
    text_.push_back('\0');
    line_ = savedLine_ = tokenLine_ = startLine_ = StartLine;
    startColumn_ = StartColumn;
}

void TExpressionParser::ClearText() {
    text_.assign(1, '\0');
    pos_ = tokenStart_ = tokenEnd_ = savedStart_ = previousTokenEnd_ = 0;
    lineStart_ = tokenLineStart_ = savedLineStart_ = 0;
    kind_ = kTokenEnd;
    statementStart_ = clauseStart_ = kNoMark;
    line_ = savedLine_ = tokenLine_ = startLine_ = 1;
    startColumn_ = 1;
}

std::string_view TExpressionParser::GetText() const {
    return std::string_view(text_.data(), text_.size() - 1);
}

std::int32_t TExpressionParser::ColumnOf(std::size_t Start, std::size_t LineStart,
                                         std::int32_t Line) const {
    // The start column shifts the first line alone: with startColumn_ 10, a token at offset 4 of
    // the first line is in column 14, and one at offset 4 of a later line is in column 5.
    const std::int32_t base = Line == startLine_ ? startColumn_ : 1;
    return static_cast<std::int32_t>(Start - LineStart) + base;
}

std::int32_t TExpressionParser::GetTokenColumn() const {
    return ColumnOf(tokenStart_, tokenLineStart_, tokenLine_);
}

std::int32_t TExpressionParser::GetSavedTokenColumn() const {
    return ColumnOf(savedStart_, savedLineStart_, savedLine_);
}

void TExpressionParser::CountLineBreak() {
    // CR followed by LF is one break. Looking a byte ahead stays inside the buffer because the
    // closing zero stands behind the last CR. lineStart_ is taken after both bytes, since columns
    // are counted from it.
    if (text_[pos_] == '\r' && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
    lineStart_ = pos_;
}

void TExpressionParser::SkipBlanksAndComments() {
    for (;;) {
        const char c = text_[pos_];
        if (c == '\r' || c == '\n') {
            CountLineBreak();
        } else if (IsBlank(c)) {
            ++pos_;
        } else if (c == '-' && text_[pos_ + 1] == '-') {
            while (!IsLineEnd(text_[pos_])) ++pos_;
        } else if (c == '/' && text_[pos_ + 1] == '*') {
            pos_ += 2;
            for (;;) {
                const char d = text_[pos_];
                if (d == '\0') {
                    // The found text runs from the previous token to the end.
                    RaiseExpectedChar('/');
                }
                if (d == '*' && text_[pos_ + 1] == '/') {
                    pos_ += 2;
                    break;
                }
                // Breaks inside a comment count as well, or the tokens behind it would get too low
                // a line number.
                if (d == '\r' || d == '\n')
                    CountLineBreak();
                else
                    ++pos_;
            }
        } else {
            return;
        }
    }
}

std::uint8_t TExpressionParser::NextToken() {
    // Taken before blanks are skipped, so GetStatementText and GetClauseText end right behind the
    // last finished token, without the blanks, comments and current token that follow.
    previousTokenEnd_ = pos_;
    SkipBlanksAndComments();
    // The quoted branch moves tokenEnd_ on; the other branches leave it at the start, and pos_
    // marks the end of their tokens. GetTokenValue therefore reads tokenEnd_ for the quoted kinds
    // alone.
    tokenStart_ = tokenEnd_ = pos_;
    tokenLine_ = line_;
    tokenLineStart_ = lineStart_;
    const char c = text_[pos_];

    if (IsNameStartChar(c)) {
        ++pos_;
        while (IsNameChar(text_[pos_]) || IsNameExtraChar(text_[pos_])) ++pos_;
        kind_ = kTokenName;
    } else if (c == '#') {
        ++pos_;
        while (IsDigitChar(text_[pos_])) ++pos_;
        kind_ = kTokenCharacter;
    } else if (c == '\'' || c == '"' || c == '[') {
        const char close = c == '[' ? ']' : c;
        const std::uint8_t kind = c == '[' ? kTokenBracketName
                                  : c == '\'' ? kTokenString
                                              : kTokenQuotedName;
        std::size_t p = pos_ + 1;
        for (;;) {
            const char d = text_[p];
            if (IsLineEnd(d)) {
                // Unterminated: the found text ends before the last character of the line.
                pos_ = p - 1;
                kind_ = kind;
                RaiseExpectedChar(close);
            }
            if (d == close) {
                // In 'it''s' the two middle quotes are passed together and the scan goes on. A
                // bracketed name has no such doubling, so its first ] ends it.
                if (close != ']' && text_[p + 1] == close) {
                    p += 2;  // a doubled quote belongs to the token
                    continue;
                }
                break;
            }
            ++p;
        }
        pos_ = tokenEnd_ = p + 1;
        kind_ = kind;
    } else if (IsDigitChar(c) || (c == '.' && IsDigitChar(text_[pos_ + 1]))) {
        // Digits make an integer; a decimal point, an exponent letter or a sign right
        // after one makes it a float (a leading "." allows no second point).
        kind_ = c == '.' ? kTokenFloat : kTokenInteger;
        ++pos_;
        if (c != '.')
            while (IsDigitChar(text_[pos_])) ++pos_;
        for (;;) {
            const char d = text_[pos_];
            const char before = text_[pos_ - 1];
            // A sign belongs to the number directly behind the exponent letter: 12E-3 is one float
            // token, while 12-3 stops after 12 because the character before the sign is 2.
            const bool sign = (d == '+' || d == '-') && (before == 'E' || before == 'e');
            if (!(IsDigitChar(d) || (d == '.' && c != '.') || d == 'E' || d == 'e' || sign))
                break;
            ++pos_;
            kind_ = kTokenFloat;
        }
    } else if (c == '\0') {
        // pos_ stays on the closing zero, so further calls return kTokenEnd again.
        kind_ = kTokenEnd;
    } else {
        ++pos_;
        // Such a character is its own token kind, which lets RequireToken and SkipToken be called
        // with a character such as a comma.
        kind_ = static_cast<std::uint8_t>(c);
    }
    return kind_;
}

std::string TExpressionParser::GetTokenText() const {
    return pos_ > tokenStart_ ? text_.substr(tokenStart_, pos_ - tokenStart_) : std::string();
}

std::string TExpressionParser::GetSavedTokenText() const {
    // Runs from the saved token to the end of the current one, with whatever stands between: saved
    // at NOT with LIKE now current, the result is "NOT LIKE" as written.
    return pos_ > savedStart_ ? text_.substr(savedStart_, pos_ - savedStart_) : std::string();
}

std::string TExpressionParser::GetTokenValue() const {
    if (kind_ == kTokenBracketName || kind_ == kTokenString || kind_ == kTokenQuotedName) {
        std::string_view inner;
        // Guards the subtraction below, whose unsigned result would wrap for fewer than two
        // delimiters. For 'ab' at offset 5, tokenEnd_ is 9 and the two bytes from offset 6 are
        // taken.
        if (tokenEnd_ >= tokenStart_ + 2)
            inner = std::string_view(text_).substr(tokenStart_ + 1, tokenEnd_ - tokenStart_ - 2);
        return UndoubleQuotes(kind_ == kTokenString ? '\'' : '\0', inner);
    }
    return UndoubleQuotes('\0', GetTokenText());
}

bool TExpressionParser::IsNameToken() const {
    return kind_ == kTokenName || kind_ == kTokenBracketName || kind_ == kTokenQuotedName;
}

bool TExpressionParser::IsKeyword(std::string_view Word) const {
    // Quoted and bracketed names fail this test, so a delimited name may be spelled like a
    // keyword.
    return kind_ == kTokenName &&
           AnsiSameText(std::string_view(text_).substr(tokenStart_, pos_ - tokenStart_), Word);
}

void TExpressionParser::RequireToken(std::uint8_t Kind) {
    if (kind_ != Kind) RaiseExpectedChar(static_cast<char>(Kind));
}

std::uint8_t TExpressionParser::ExpectToken(std::uint8_t Kind) {
    RequireToken(Kind);
    return NextToken();
}

void TExpressionParser::ExpectKeyword(std::string_view Word) {
    // Unlike ExpectToken, this leaves the keyword as the current token; the caller moves on.
    if (!IsKeyword(Word)) RaiseExpected(Word);
}

bool TExpressionParser::SkipToken(std::uint8_t Kind) {
    if (kind_ != Kind) return false;
    NextToken();
    return true;
}

void TExpressionParser::SaveTokenPosition() {
    savedStart_ = tokenStart_;
    savedLine_ = tokenLine_;
    savedLineStart_ = tokenLineStart_;
}

TExpressionTree TExpressionParser::CreateToken() {
    TExpressionTree node = NewExpToken();
    // The text runs to the end of the current token while the position is that of the saved one,
    // so a node has to be made before NextToken moves past its last token.
    node->Text = GetSavedTokenText();
    node->Line = savedLine_;
    node->Column = GetSavedTokenColumn();
    node->Query = CurrentQuery;
    return node;
}

void TExpressionParser::MarkStatementStart() {
    statementStart_ = tokenStart_;
}

void TExpressionParser::MarkClauseStart() {
    clauseStart_ = tokenStart_;
}

std::string TExpressionParser::GetStatementText() const {
    // Empty without a mark, and also while the marked token is still current, since the token
    // before it ends no later than the mark.
    if (statementStart_ == kNoMark || previousTokenEnd_ <= statementStart_) return {};
    return text_.substr(statementStart_, previousTokenEnd_ - statementStart_);
}

std::string TExpressionParser::GetClauseText() const {
    if (clauseStart_ == kNoMark || previousTokenEnd_ <= clauseStart_) return {};
    return RemoveLineBreaks(std::string_view(text_).substr(clauseStart_, previousTokenEnd_ - clauseStart_));
}

void TExpressionParser::RaiseError(const std::string& Detail, std::int32_t Line,
                                   std::int32_t Column) {
    const std::string message = ToShortString(Detail + " in " + Context);
    // The callback may throw an error of its own. If it returns, the throw below still ends the
    // call, and callers depend on that: they have no path for a return.
    if (ErrorRaiser) ErrorRaiser(ErrorCode, DatabaseName, TableName, message, Line, Column);
    throw EDatabaseError(message);
}

void TExpressionParser::RaiseExpectedChar(char Expected) {
    if (IsLineEnd(text_[tokenStart_]))
        RaiseError(std::string("Missing ") + Expected, tokenLine_, GetTokenColumn());
    RaiseError(std::string("Expected ") + Expected + " but instead found " + GetTokenText(),
               tokenLine_, GetTokenColumn());
}

void TExpressionParser::RaiseExpected(std::string_view Words, bool UseSaved) {
    const std::int32_t line = UseSaved ? savedLine_ : tokenLine_;
    const std::int32_t column = UseSaved ? GetSavedTokenColumn() : GetTokenColumn();
    if (kind_ == kTokenEnd) RaiseError("Missing " + std::string(Words), line, column);
    RaiseError("Expected " + std::string(Words) + " but instead found " +
                   (UseSaved ? GetSavedTokenText() : GetTokenText()),
               line, column);
}

void TExpressionParser::RaiseInvalidExpression(bool UseSaved) {
    const std::int32_t line = UseSaved ? savedLine_ : tokenLine_;
    const std::int32_t column = UseSaved ? GetSavedTokenColumn() : GetTokenColumn();
    RaiseError("Invalid expression " + (UseSaved ? GetSavedTokenText() : GetTokenText()) +
                   " found ",
               line, column);
}

}  // namespace vovida
