/*
 * Reads just enough SQL to tell which single table a SELECT reads and which index its ORDER BY
 * list describes. Both functions turn the text into a flat list of tokens and then step through it
 * by position. Each token carries its bracket depth, so the clauses of a subquery are told from
 * the statement's own by looking for keywords at depth 0. A FROM clause without a plain name gives
 * an empty string, and an ORDER BY list with a part that can't be placed gives a null pointer.
 */
#include "platform/sql_text.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/dataset.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

namespace {

// Keywords and unquoted names are both Word; only the place where a token stands tells them apart.
enum class TTokenKind : std::uint8_t { Word, Quoted, Number, String, Symbol };

struct TToken {
    TTokenKind Kind;
    std::string Text;  // a quoted name without its quotes
    int Depth;         // brackets open around the token
};

// Bytes from 128 up count as letters, so names with accented characters stay in one token. The
// parameter is unsigned because a plain char could be negative there.
bool IsWordStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128; }

bool IsWordChar(unsigned char c) { return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '#'; }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The tokens of the first statement of SQL; comments go, literals stay whole.
std::vector<TToken> Tokenize(const std::string& SQL) {
    std::vector<TToken> tokens;
    int depth = 0;
    std::size_t i = 0;
    const std::size_t n = SQL.size();
    // Reads a quoted run from i (at the opening mark) up to Close; Close doubled inside stands for itself.
    auto quoted = [&](char Close) {
        std::string text;
        ++i;
        while (i < n) {
            if (SQL[i] == Close) {
                // A doubled mark stands for itself only in quotes: 'it''s' gives it's, while a ]
                // always closes a bracketed name. Without a closing mark the run goes to the end
                // of the text.
                if (Close != ']' && i + 1 < n && SQL[i + 1] == Close) {
                    text += Close;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            text += SQL[i++];
        }
        return text;
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(SQL[i]);
        if (c <= ' ') {
            ++i;
        } else if (c == '-' && i + 1 < n && SQL[i + 1] == '-') {
            while (i < n && SQL[i] != '\n' && SQL[i] != '\r') ++i;
        } else if (c == '/' && i + 1 < n && SQL[i + 1] == '*') {
            const std::size_t end = SQL.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == '\'') {
            tokens.push_back({TTokenKind::String, quoted('\''), depth});
        } else if (c == '"' || c == '[') {
            tokens.push_back({TTokenKind::Quoted, quoted(c == '"' ? '"' : ']'), depth});
        } else if (IsWordStart(c)) {
            const std::size_t start = i;
            while (i < n && IsWordChar(static_cast<unsigned char>(SQL[i]))) ++i;
            tokens.push_back({TTokenKind::Word, SQL.substr(start, i - start), depth});
        } else if (IsDigit(c)) {
            const std::size_t start = i;
            while (i < n && (IsDigit(static_cast<unsigned char>(SQL[i])) || SQL[i] == '.')) ++i;
            tokens.push_back({TTokenKind::Number, SQL.substr(start, i - start), depth});
        } else {
            if (c == ';' && depth == 0) break;
            // Lowering the depth before storing ) and raising it after storing ( gives both
            // brackets the depth outside them: in F(x) only x has depth 1. An unmatched ) leaves
            // the depth at 0.
            if (c == ')' && depth > 0) --depth;
            tokens.push_back({TTokenKind::Symbol, std::string(1, static_cast<char>(c)), depth});
            if (c == '(') ++depth;
            ++i;
        }
    }
    return tokens;
}

bool IsWord(const TToken& Token, std::initializer_list<std::string_view> Words) {
    // A quoted token never matches, so a column written as "Order" or [Desc] stays a name.
    if (Token.Kind != TTokenKind::Word) return false;
    for (std::string_view w : Words)
        if (vovida::AnsiSameText(Token.Text, w)) return true;
    return false;
}

bool IsName(const TToken& Token) { return Token.Kind == TTokenKind::Word || Token.Kind == TTokenKind::Quoted; }

bool IsSymbol(const TToken& Token, char Symbol) {
    return Token.Kind == TTokenKind::Symbol && Token.Text[0] == Symbol;
}

// A SELECT with a UNION, INTERSECT or EXCEPT reads more than one table.
bool IsSingleSelect(const std::vector<TToken>& Tokens) {
    if (Tokens.empty() || !IsWord(Tokens[0], {"SELECT"})) return false;
    for (const TToken& t : Tokens)
        if (t.Depth == 0 && IsWord(t, {"UNION", "INTERSECT", "EXCEPT"})) return false;
    return true;
}

// A word that ends a FROM item where a correlation name could stand.
bool EndsFromItem(const TToken& Token) {
    // Without this list the JOIN in FROM A JOIN B would be taken for an alias of A, and A would be
    // returned as the only table.
    return IsWord(Token, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING", "TOP",
                          "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT", "FULL",
                          "CROSS", "OUTER", "NATURAL"});
}

}  // namespace

std::string GetTableNameFromSQL(const std::string& SQL) {
    const std::vector<TToken> tokens = Tokenize(SQL);
    if (!IsSingleSelect(tokens)) return {};
    // In SELECT (SELECT Max(N) FROM B) FROM A the first FROM has depth 1 and is passed over.
    // Without a FROM the index reaches the end and the next test returns an empty name.
    std::size_t i = 0;
    while (i < tokens.size() && !(tokens[i].Depth == 0 && IsWord(tokens[i], {"FROM"}))) ++i;
    if (++i >= tokens.size() || !IsName(tokens[i])) return {};
    std::string name = tokens[i++].Text;
    // A name written in parts ("Items.dat") is one name.
    while (i + 1 < tokens.size() && IsSymbol(tokens[i], '.') &&
           (IsName(tokens[i + 1]) || tokens[i + 1].Kind == TTokenKind::Number)) {
        // The tokenizer splits Items.dat at the dot into three tokens, which are joined again
        // here. A part made of digits arrives as a Number.
        name += "." + tokens[i + 1].Text;
        i += 2;
    }
    if (i < tokens.size() && IsWord(tokens[i], {"AS"})) {
        // Skips AS and the alias after it. This can step past the last token, so the tests below
        // check the index again.
        i += 2;
    } else if (i < tokens.size() && IsName(tokens[i]) && !EndsFromItem(tokens[i])) {
        ++i;
    }
    if (i < tokens.size() && IsWord(tokens[i], {"EXCLUSIVE"})) ++i;
    // Another table follows: a list or a join.
    if (i < tokens.size() &&
        (IsSymbol(tokens[i], ',') ||
         IsWord(tokens[i], {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "OUTER", "NATURAL"})))
        return {};
    return name;
}

// For SELECT Id, Name FROM Items ORDER BY 2 DESC, Id NOCASE, with Id and Name as the dataset's
// fields, Fields becomes Name;Id, DescFields becomes Name and CaseInsFields becomes Name;Id.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& SQL, const TDataSet& DataSet) {
    const std::vector<TToken> tokens = Tokenize(SQL);
    if (tokens.empty() || !IsWord(tokens[0], {"SELECT"})) return nullptr;
    // The ORDER BY of the statement itself: the last one outside brackets.
    std::size_t i = tokens.size();
    for (std::size_t k = 0; k + 1 < tokens.size(); ++k)
        if (tokens[k].Depth == 0 && IsWord(tokens[k], {"ORDER"}) && IsWord(tokens[k + 1], {"BY"})) i = k + 2;
    // Also reached when nothing follows BY.
    if (i >= tokens.size()) return nullptr;
    std::string fields;
    std::string descending;
    bool noCase = false;
    auto append = [](std::string& List, const std::string& Name) {
        if (!List.empty()) List += ';';
        List += Name;
    };
    while (true) {
        // A comma with nothing after it ends here.
        if (i >= tokens.size()) return nullptr;
        std::string name;
        const TToken& item = tokens[i++];
        if (IsName(item)) {
            name = item.Text;
            // A qualified column names the column.
            while (i + 1 < tokens.size() && IsSymbol(tokens[i], '.') && IsName(tokens[i + 1])) {
                // Each further part replaces the one before, so I.Name gives Name.
                name = tokens[i + 1].Text;
                i += 2;
            }
        } else if (item.Kind == TTokenKind::Number && item.Text.find('.') == std::string::npos && item.Text.size() < 6) {
            // At most five digits get here, so the conversion can't overflow an int. Positions
            // count from 1, the field list from 0.
            const int position = std::stoi(item.Text);
            if (position < 1 || position > DataSet.FieldCount()) return nullptr;
            name = DataSet.Fields()[position - 1]->FieldName();
        } else {
            return nullptr;
        }
        append(fields, name);
        if (i < tokens.size() && IsWord(tokens[i], {"DESC", "DESCENDING"})) {
            append(descending, name);
            ++i;
        } else if (i < tokens.size() && IsWord(tokens[i], {"ASC", "ASCENDING"})) {
            ++i;
        }
        if (i < tokens.size() && IsSymbol(tokens[i], ',')) {
            ++i;
            continue;
        }
        break;
    }
    // NOCASE is read once, after the whole list, and covers every column in it. Followed by a
    // comma it fails the test below.
    if (i < tokens.size() && IsWord(tokens[i], {"NOCASE"})) {
        noCase = true;
        ++i;
    }
    // Only the statement's tail options may follow the list.
    if (i < tokens.size() &&
        !IsWord(tokens[i], {"TOP", "LOCALE", "ENCRYPTED", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS"}))
        return nullptr;
    // An expression never gets this far: in ORDER BY Upper(Name) the word Upper is taken as a
    // name, but the bracket after it is no tail option.
    auto index = std::make_unique<TIndexDef>();
    index->SetFields(fields);
    index->SetDescFields(descending);
    if (noCase) index->SetCaseInsFields(fields);
    return index;
}

}  // namespace ostrel
