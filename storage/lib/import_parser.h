// TImportParser: the tokenizer of delimited text import. It splits the text of a
// comma-separated (or otherwise delimited) file into values, delimiters and line
// ends, keeping the line and column of each token for error messages.
//
// Values come unquoted (everything up to the next delimiter, line end or end of the
// text, trailing blanks included), in single quotes or in double quotes; inside
// quotes a doubled quote stands for one. Blanks before a token are skipped.
//
// Syntax errors leave through the importer's TTextErrorRaiser with the importer's
// error code and names, the token's line and column, and a message that ends in
// " in " and the operation text ("Missing , in import data", "Expected , but instead
// found abc in import data").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "storage/lib/text_error_raiser.h"

namespace vovida {

class TImportParser {
  public:
    // Token kinds. Any other kind is the delimiter: the kind is its character code.
    static constexpr std::uint8_t kEndOfText = 0;     // the zero terminator; the position stays
    static constexpr std::uint8_t kValue = 1;         // an unquoted value
    static constexpr std::uint8_t kSingleQuoted = 3;  // a value in single quotes
    static constexpr std::uint8_t kDoubleQuoted = 4;  // a value in double quotes
    static constexpr std::uint8_t kLineFeed = 10;
    static constexpr std::uint8_t kCarriageReturn = 13;

    TImportParser() = default;
    TImportParser(const TImportParser&) = delete;
    TImportParser& operator=(const TImportParser&) = delete;

    // Starts a scan of the zero-terminated Text at its first character, line
    // FirstLine, with token kind 0. The text stays the caller's and must outlive the
    // scan; nullptr counts as an empty text. A text read in pieces gives each piece
    // the number of the line it starts with.
    void SetText(const char* Text, std::int32_t FirstLine = 1);

    // Reads the next token and returns its kind. An unclosed quote (a zero, line feed
    // or carriage return before the closing quote) raises the "Expected" error for the
    // quote character at the opening quote's line and column.
    std::uint8_t NextToken();

    bool TokenIs(std::uint8_t Kind) const { return kind_ == Kind; }
    std::uint8_t TokenKind() const { return kind_; }
    // The token's value: a quoted value without its quotes and with the doubled quote
    // of its kind collapsed; any other token as it stands, with doubled single and
    // double quotes collapsed.
    std::string TokenText() const;
    // The text from the token's start to the current position, unchanged.
    std::string RawTokenText() const;
    // The token's 1-based column in its line.
    std::int32_t TokenColumn() const;
    // The current 1-based line number.
    std::int32_t Line() const { return line_; }

    // Counts a line: the line number goes up by one and the current position becomes
    // the line's start. The tokenizer never counts lines by itself.
    void NextLine();
    // Ends the line at the current line-end token and counts it (NextLine): a carriage
    // return must be followed by a line feed, else the "Expected" (or "Missing") error
    // for the line feed; a line feed alone ends a line too, as files written on Linux
    // have it. Any other current token raises that error as well.
    void EndLine();
    // Moves the current position past blanks (the space character only).
    void SkipBlanks();

    // Raise the error through ErrorRaiser; never return. ExpectedError gives "Missing
    // <c>" when the token stands at a line end or the end of the text, else "Expected
    // <c> but instead found <raw token>"; InvalidError "Invalid expression <raw token>
    // found"; RaiseError the message itself. Each message gets " in " and the
    // operation text and is cut to 255 characters.
    [[noreturn]] void ExpectedError(char Expected);
    [[noreturn]] void InvalidError();
    [[noreturn]] void RaiseError(const std::string& Message);

    char Delimiter = 0;           // separates values; set before scanning
    std::uint16_t ErrorCode = 0;  // engine error code of syntax errors
    std::string ContextName1;     // database name given to errors (at most 255 characters)
    std::string ContextName2;     // table name given to errors (at most 255 characters)
    std::string OperationText;    // ends every message, for example "import data"
    // Raises the errors. Without one (or if it returns) the error is thrown as an
    // EDatabaseError with the message.
    TTextErrorRaiser ErrorRaiser = nullptr;

  private:
    bool IsStopChar(char c) const { return c == '\0' || c == '\n' || c == '\r' || c == Delimiter; }

    const char* text_ = "";           // the text being scanned (zero-terminated)
    std::size_t pos_ = 0;             // current position
    std::size_t tokenStart_ = 0;      // first character of the current token
    std::size_t tokenEnd_ = 0;        // one past the current token (past the closing quote)
    std::uint8_t kind_ = kEndOfText;  // kind of the current token
    std::int32_t line_ = 0;           // current line, 1-based once a text is set
    std::size_t lineStart_ = 0;       // position where the current line begins
};

}  // namespace vovida
