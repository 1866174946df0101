/*
 * Cuts a zero-terminated text into tokens where it lies, without copying it, as NextToken moves
 * one position forward. SetText comes first; each NextToken then replaces the kind and bounds that
 * TokenText, RawTokenText and TokenColumn read. Counting lines is left to the caller, through
 * EndLine or NextLine, and supplies the line and column of errors. The error functions end in
 * RaiseError, which does not return.
 */
#include "storage/lib/import_parser.h"

#include "storage/lib/database_error.h"
#include "storage/lib/string_functions.h"

namespace vovida {

void TImportParser::SetText(const char* Text, std::int32_t FirstLine) {
    text_ = Text ? Text : "";
    pos_ = tokenStart_ = tokenEnd_ = lineStart_ = 0;
    kind_ = kEndOfText;
    line_ = FirstLine;
}

// An empty unquoted field gives no value token: with a comma as Delimiter, "a,,b" yields the kinds
// 1, 44, 44, 1 and then 0.
std::uint8_t TImportParser::NextToken() {
    SkipBlanks();
    tokenStart_ = pos_;
    const char c = text_[pos_];
    if (c == '\'' || c == '"') {
        const std::uint8_t kind = c == '\'' ? kSingleQuoted : kDoubleQuoted;
        std::size_t p = pos_ + 1;
        for (;;) {
            const char ch = text_[p];
            if (ch == '\0' || ch == '\n' || ch == '\r') {
                pos_ = tokenEnd_ = p - 1;  // the character before the line end
                kind_ = kind;
                ExpectedError(c);
            }
            if (ch == c) {
                // Looking one character ahead stays within the text, since ch is not the
                // terminator here.
                if (text_[p + 1] == c) {
                    p += 2;  // a doubled quote belongs to the value
                    continue;
                }
                pos_ = tokenEnd_ = p + 1;
                kind_ = kind;
                return kind_;
            }
            ++p;
        }
    }
    if (IsStopChar(c)) {
        // The terminator is not passed, so further calls keep returning 0 instead of reading
        // beyond the text.
        if (c != '\0') ++pos_;
        tokenEnd_ = pos_;
        kind_ = static_cast<std::uint8_t>(c);
        return kind_;
    }
    while (!IsStopChar(text_[pos_])) ++pos_;
    tokenEnd_ = pos_;
    kind_ = kValue;
    return kind_;
}

std::string TImportParser::TokenText() const {
    if (kind_ == kSingleQuoted || kind_ == kDoubleQuoted) {
        if (tokenEnd_ < tokenStart_ + 2) return {};
        return UndoubleQuotes(
            kind_ == kSingleQuoted ? '\'' : '"',
            std::string_view(text_ + tokenStart_ + 1, tokenEnd_ - tokenStart_ - 2));
    }
    return UndoubleQuotes('\0', RawTokenText());
}

std::string TImportParser::RawTokenText() const {
    return pos_ > tokenStart_ ? std::string(text_ + tokenStart_, pos_ - tokenStart_)
                              : std::string();
}

std::int32_t TImportParser::TokenColumn() const {
    return static_cast<std::int32_t>(tokenStart_ - lineStart_ + 1);
}

void TImportParser::NextLine() {
    ++line_;
    lineStart_ = pos_;
}

void TImportParser::EndLine() {
    // NextLine may run only once the line feed has been read, because it takes pos_ as the new
    // line's first character.
    if (kind_ == kCarriageReturn) NextToken();
    if (kind_ != kLineFeed) ExpectedError('\n');
    NextLine();
}

void TImportParser::SkipBlanks() {
    while (text_[pos_] == ' ') ++pos_;
}

void TImportParser::ExpectedError(char Expected) {
    const char at = text_[tokenStart_];
    if (at == '\0' || at == '\n' || at == '\r') RaiseError(std::string("Missing ") + Expected);
    RaiseError(std::string("Expected ") + Expected + " but instead found " + RawTokenText());
}

void TImportParser::InvalidError() {
    RaiseError("Invalid expression " + RawTokenText() + " found");
}

void TImportParser::RaiseError(const std::string& Message) {
    const std::string text = ToShortString(Message + " in " + OperationText);
    if (ErrorRaiser) ErrorRaiser(ErrorCode, ContextName1, ContextName2, text, line_, TokenColumn());
    throw EDatabaseError(text);
}

}  // namespace vovida
