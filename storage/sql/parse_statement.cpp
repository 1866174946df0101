// The SQL parser's entry: the statement head that decides the kind, and the clause
// routines every kind shares (table names, FROM items and joins, WHERE, LOCALE,
// ENCRYPTED WITH, the join options and the end of the statement).
//
// Keywords are tested on plain names without regard to case; a quoted or bracketed
// name never matches one. Most errors come from the tokenizer's two forms, "Expected
// <item> but instead found <token> in <context>" and, at the end of the text,
// "Missing <item> in <context>", where the context is the statement head in capitals
// followed by " SQL statement".
#include <limits>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/number_text.h"
#include "storage/lib/string_functions.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

namespace {

// Names, file names and passwords are short strings; a longer one is refused
// rather than cut into the name of something else.
constexpr std::size_t kMaxShortString = 255;

// The words that may start a statement, as the message lists them.
constexpr std::string_view kStatementWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// Describes a statement whose kind follows from its first word alone. CREATE and DROP need their
// second word to settle the kind, and START is followed by TRANSACTION rather than TABLE, so
// ParseStatementHead handles those three itself.
struct THeadWord {
    const char* Word;    // first word
    std::uint8_t Kind;   // its kind
    bool TableRequired;  // TABLE must follow
};

// A word added here also needs a case in ParseStatementBody, whose default reads nothing, and a
// place in kStatementWords, which is the text of the error message.
constexpr THeadWord kHeadWords[] = {
    {"SELECT", kStatementSelect, false},
    {"INSERT", kStatementInsert, false},
    {"UPDATE", kStatementUpdate, false},
    {"DELETE", kStatementDelete, false},
    {"ALTER", kStatementAlterTable, true},
    {"EMPTY", kStatementEmptyTable, true},
    {"OPTIMIZE", kStatementOptimizeTable, true},
    {"EXPORT", kStatementExportTable, true},
    {"IMPORT", kStatementImportTable, true},
    {"VERIFY", kStatementVerifyTable, true},
    {"REPAIR", kStatementRepairTable, true},
    {"UPGRADE", kStatementUpgradeTable, true},
    {"RENAME", kStatementRenameTable, true},
    {"ROLLBACK", kStatementRollback, false},
    {"COMMIT", kStatementCommit, false},
};

// Makes Query the parser's current query for its lifetime and puts the previous
// one back, also when the parse fails.
class TCurrentQueryScope {
  public:
    // The previous query is saved in the initializer list, before the body overwrites
    // CurrentQuery. Scopes must end in the reverse order of their creation, which nested blocks
    // guarantee.
    TCurrentQueryScope(TExpressionParser& Parser, TExpressionQuery* Query)
        : parser_(Parser), previous_(Parser.CurrentQuery) {
        parser_.CurrentQuery = Query;
    }
    ~TCurrentQueryScope() { parser_.CurrentQuery = previous_; }
    // A copy would put the previous query back a second time, at the end of its own lifetime, so
    // copying is ruled out.
    TCurrentQueryScope(const TCurrentQueryScope&) = delete;
    TCurrentQueryScope& operator=(const TCurrentQueryScope&) = delete;

  private:
    TExpressionParser& parser_;
    TExpressionQuery* previous_;
};

}  // namespace

TExpressionParser& TDataQuery::Parser() const {
    return Statement.GetParser();
}

TExpressionVerifier& TDataQuery::Verifier() const {
    return Statement.GetVerifier();
}

// Tests and consumes in one step. ExpectKeyword differs: it leaves the parser on the word, so its
// callers follow it with NextToken.
bool TDataQuery::SkipKeyword(std::string_view Word) {
    if (!Parser().IsKeyword(Word)) return false;
    Parser().NextToken();
    return true;
}

// Returns true for a descending order. ASC and no direction at all both give false, and the caller
// cannot tell them apart.
bool TDataQuery::ParseDirection() {
    if (SkipKeyword("ASC") || SkipKeyword("ASCENDING")) return false;
    return SkipKeyword("DESC") || SkipKeyword("DESCENDING");
}

// Takes line and column from the parser's current token, so it must be called before the parser
// moves past the token the node stands for.
TExpressionTree TDataQuery::NewNodeAtToken(std::uint8_t Kind, std::string_view Text) {
    TExpressionTree node = NewExpToken();
    node->Kind = Kind;
    node->Text = Text;
    node->Line = Parser().GetTokenLine();
    node->Column = Parser().GetTokenColumn();
    node->Query = this;
    return node;
}

// The error goes through the verifier, which carries the context that ParseStatementBody has set.
// Callers pass the position themselves because the parser may have moved on since the faulty
// token.
void TDataQuery::RaiseAt(std::int32_t Line, std::int32_t Column, const std::string& Message) {
    Verifier().RaiseError(Line, Column, Message);
}

// ---------------------------------------------------------------------------
// Dispatch

void TDataQuery::ParseStatement(TExpressionParser& P, TExpressionQuery* Outer) {
    // A query that already has its result reads no tokens here. P serves just for the nesting
    // error below; the body fetches Parser() itself, so P must be that same parser.
    if (HasResult) return;
    // Stays null when there is no outer query or when it is not a TDataQuery. ParseStatementHead
    // uses it to decide whether a SELECT is compulsory.
    ParentQuery = dynamic_cast<TDataQuery*>(Outer);
    if (!Outer) {
        ParseStatementBody();
        return;
    }
    // Each nested query recurses through the expression parser, so the depth is counted by the
    // statement and refused at its limit before any token of the nested query is read.
    if (!Statement.EnterNestedStatement())
        RaiseAt(P.GetTokenLine(), P.GetTokenColumn(),
                "Expression nested too deeply at " + P.GetTokenText());
    // Built after EnterNestedStatement has succeeded, so each successful entry is matched by one
    // leave, also when the body throws.
    struct TLeave {
        TQueryStatement& Statement;
        ~TLeave() { Statement.LeaveNestedStatement(); }
    } leave{Statement};
    ParseStatementBody();
}

// Reads the head, derives the error context from it and hands the rest to the routine of the kind.
// StatementKind must be set before the switch, since ParseExportImport reads it to choose between
// TO and FROM.
void TDataQuery::ParseStatementBody() {
    TExpressionParser& p = Parser();
    StatementKind = ParseStatementHead();
    // Read after the head, because ParseStatementHead is what marks the start. It is kept here to
    // be put back once the clauses are parsed.
    const std::size_t start = p.GetStatementStart();
    p.NextToken();  // past the last word of the head
    // The clause was marked at the first word of the head and the parser now stands just past the
    // last one, so "alter table t" gives "ALTER TABLE SQL statement". Parser and verifier both
    // raise errors, so both get the text.
    p.Context = AnsiUpperCase(p.GetClauseText()) + " SQL statement";
    Verifier().Context = p.Context;
    ContextText = p.Context;
    switch (StatementKind) {
        case kStatementSelect: ParseSelect(); break;
        case kStatementInsert: ParseInsert(); break;
        case kStatementUpdate: ParseUpdate(); break;
        case kStatementDelete: ParseDelete(); break;
        case kStatementCreateTable: ParseCreateTable(); break;
        case kStatementAlterTable: ParseAlterTable(); break;
        case kStatementCreateIndex: ParseCreateIndex(); break;
        case kStatementEmptyTable:
        case kStatementVerifyTable:
        case kStatementUpgradeTable:
        case kStatementDropTable: ParseTableStatement(); break;
        case kStatementOptimizeTable: ParseOptimize(); break;
        case kStatementRepairTable: ParseRepair(); break;
        case kStatementExportTable:
        case kStatementImportTable: ParseExportImport(); break;
        case kStatementRenameTable: ParseRename(); break;
        case kStatementDropIndex: ParseDropIndex(); break;
        case kStatementStartTransaction: ParseStartTransaction(); break;
        case kStatementRollback: ParseRollback(); break;
        case kStatementCommit: ParseCommit(); break;
        default: break;
    }
    // Nested statements marked their own starts meanwhile.
    p.SetStatementStart(start);
    StatementText = p.GetStatementText();
}

// Returns the kind with the parser still on the last word of the head, such as TABLE or SELECT;
// ParseStatementBody steps past it. The marks set here fix where the statement text and the
// context begin.
std::uint8_t TDataQuery::ParseStatementHead() {
    TExpressionParser& p = Parser();
    // The marks are set after the parenthesis, so neither the statement text nor the context
    // contains it. Parenthesised records that it was read.
    if (p.IsTokenKind('(')) {
        p.NextToken();
        p.MarkStatementStart();
        p.MarkClauseStart();
        Parenthesised = true;
        p.ExpectKeyword("SELECT");
        return kStatementSelect;
    }
    p.MarkStatementStart();
    p.MarkClauseStart();
    // A query nested in another statement is a SELECT: a sub-query, the SELECT of
    // an INSERT, a partner of a set operation.
    if (ParentQuery) {
        p.ExpectKeyword("SELECT");
        return kStatementSelect;
    }
    // When TABLE is required the parser moves on to it and stays there, which keeps the rule that
    // the last word of the head is current on return.
    for (const THeadWord& head : kHeadWords) {
        if (!p.IsKeyword(head.Word)) continue;
        if (head.TableRequired) {
            p.NextToken();
            p.ExpectKeyword("TABLE");
        }
        return head.Kind;
    }
    if (p.IsKeyword("CREATE")) {
        p.NextToken();
        if (p.IsKeyword("TABLE")) return kStatementCreateTable;
        if (p.IsKeyword("INDEX")) return kStatementCreateIndex;
        // The head ends at UNIQUE or NOCASE, before INDEX is seen. ParseCreateIndex reads the
        // remaining words and relies on these flags to know that INDEX is still to come.
        if (p.IsKeyword("UNIQUE")) {
            IndexUnique = true;
            return kStatementCreateIndex;
        }
        if (p.IsKeyword("NOCASE")) {
            IndexNoCase = true;
            return kStatementCreateIndex;
        }
        p.RaiseExpected("TABLE, INDEX, UNIQUE, or NOCASE");
    }
    if (p.IsKeyword("DROP")) {
        p.NextToken();
        if (p.IsKeyword("TABLE")) return kStatementDropTable;
        if (p.IsKeyword("INDEX")) return kStatementDropIndex;
        p.RaiseExpected("TABLE or INDEX");
    }
    if (p.IsKeyword("START")) {
        p.NextToken();
        p.ExpectKeyword("TRANSACTION");
        return kStatementStartTransaction;
    }
    // No kind is returned after this call, so the function depends on RaiseExpected not coming
    // back.
    p.RaiseExpected(kStatementWords);
}

// While Nested is parsed, the parser's CurrentQuery is Nested, and afterwards this query's value
// is back. The caller creates Nested and keeps it.
void TDataQuery::ParseNestedQuery(TDataQuery& Nested) {
    TCurrentQueryScope scope(Parser(), &Nested);
    Nested.ParseStatement(Parser(), this);
}

// ---------------------------------------------------------------------------
// Shared clauses

std::string TDataQuery::ParseTableName() {
    // Reads a name, or two names joined by a backslash, and returns them as one string. The
    // position of the first part is saved because the length is checked after the tokens have been
    // passed.
    TExpressionParser& p = Parser();
    if (!p.IsNameToken()) p.RaiseExpected("table name");
    const std::int32_t line = p.GetTokenLine();
    const std::int32_t column = p.GetTokenColumn();
    std::string name = p.GetTokenValue();
    p.NextToken();
    if (p.IsTokenKind('\\')) {
        p.NextToken();
        if (!p.IsNameToken()) p.RaiseExpected("table name");
        name += '\\';
        name += p.GetTokenValue();
        p.NextToken();
    }
    // The limit covers both parts and the backslash: 127 + 1 + 127 characters make 255 and pass,
    // one more is refused.
    if (name.size() > kMaxShortString) RaiseAt(line, column, "Table name longer than 255 characters");
    return name;
}

// Looks at the token without consuming it, so the parser still stands on the semicolon or the end
// afterwards.
void TDataQuery::ExpectEndOfStatement() {
    // A semicolon ends the statement; nothing after it is read.
    TExpressionParser& p = Parser();
    if (p.IsTokenKind(';') || p.IsTokenKind(TExpressionParser::kTokenEnd)) return;
    p.RaiseExpected("end of statement");
}

// Consumes the parentheses that stand before the first table of a FROM item. ParseJoins gets the
// count and matches the closing ones after the joins.
std::int32_t TDataQuery::CountOpenParentheses() {
    std::int32_t count = 0;
    while (Parser().SkipToken('(')) ++count;
    return count;
}

// The reference stays valid while later tables are added, since the list holds pointers and the
// table itself does not move.
TSourceTable& TDataQuery::AddSourceTable(const std::string& Name, std::int32_t Line,
                                         std::int32_t Column) {
    auto table = std::make_unique<TSourceTable>(*this);
    // Numbers start at 1: the size is read before the table is added, so the first table gets 0 +
    // 1.
    table->TableNumber = static_cast<std::int16_t>(SourceTables.size() + 1);
    table->Line = Line;
    table->Column = Column;
    table->SetTableName(Name);
    SourceTables.push_back(std::move(table));
    return *SourceTables.back();
}

// Returns no name when none is written. After AS a name is compulsory and the stop words are not
// consulted, so AS lets a stop word serve as a name.
std::optional<std::string> TDataQuery::ParseCorrelationName(
    std::initializer_list<std::string_view> Stops) {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("AS")) {
        p.NextToken();
        if (!p.IsNameToken()) p.RaiseExpected("table correlation name");
    } else {
        if (!p.IsNameToken()) return std::nullopt;
        // Keywords are name tokens too, so without this test the word that begins the next clause
        // would be taken as the table's correlation name.
        for (std::string_view stop : Stops)
            if (p.IsKeyword(stop)) return std::nullopt;
    }
    std::string name = ToShortString(p.GetTokenValue());
    p.NextToken();
    return name;
}

// Stops must hold the words that may follow the table in the caller's grammar. EXCLUSIVE belongs
// among them, or it would be read as a correlation name before the test for it below.
TSourceTable& TDataQuery::ParseSourceTable(std::initializer_list<std::string_view> Stops) {
    TExpressionParser& p = Parser();
    const std::int32_t line = p.GetTokenLine();
    const std::int32_t column = p.GetTokenColumn();
    const std::string name = ParseTableName();
    TSourceTable& table = AddSourceTable(name, line, column);
    if (auto correlation = ParseCorrelationName(Stops)) table.SetCorrelationName(*correlation);
    if (SkipKeyword("EXCLUSIVE")) table.Exclusive = true;
    return table;
}

void TDataQuery::ParseFromItem(std::initializer_list<std::string_view> Stops) {
    const std::int32_t open = CountOpenParentheses();
    TSourceTable& table = ParseSourceTable(Stops);
    // The table is already in SourceTables at this point, so its own address goes along with the
    // name.
    CheckDuplicateCorrelation(table.CorrelationName, &table);
    ParseJoins(open);
}

// Parses a chain of joins from left to right. In "((a JOIN b ON x) JOIN c ON y)" OpenParentheses
// starts at 2, falls to 1 after the first condition and to 0 after the second.
void TDataQuery::ParseJoins(std::int32_t OpenParentheses) {
    TExpressionParser& p = Parser();
    auto atJoin = [&] {
        return p.IsKeyword("JOIN") || p.IsKeyword("INNER") || p.IsKeyword("LEFT") ||
               p.IsKeyword("RIGHT");
    };
    if (!atJoin()) return;
    while (atJoin()) {
        std::uint8_t kind = kJoinInner;
        if (p.IsKeyword("LEFT") || p.IsKeyword("RIGHT")) {
            kind = p.IsKeyword("LEFT") ? kJoinLeftOuter : kJoinRightOuter;
            p.NextToken();
            // OUTER is optional after LEFT and RIGHT. A bare JOIN is an inner join, as the initial
            // kind says.
            SkipKeyword("OUTER");
            p.ExpectKeyword("JOIN");
        } else if (p.IsKeyword("INNER")) {
            p.NextToken();
            p.ExpectKeyword("JOIN");
        }
        p.NextToken();  // past JOIN
        SeveralTables = true;
        // Without AS, a joined table can be followed by EXCLUSIVE or ON, so these two are the stop
        // words.
        TSourceTable& table = ParseSourceTable({"EXCLUSIVE", "ON"});
        CheckDuplicateCorrelation(table.CorrelationName, &table);
        p.ExpectKeyword("ON");
        p.NextToken();
        // Unlike WHERE, a join condition is parsed without AllowSubQueries.
        TExpressionTree condition =
            p.ParseExpression(AllowParameters | AllowQualifiedNames | AllowPredicates);
        // The join refers to its table by plain pointer; SourceTables owns the table.
        JoinExpressions.push_back(
            std::make_unique<TJoinExpression>(*this, &table, std::move(condition), kind));
        while (OpenParentheses > 0 && p.SkipToken(')')) --OpenParentheses;
    }
    if (p.IsKeyword("FULL")) p.RaiseInvalidExpression();
    // The loop has taken each closing parenthesis that was there, so a count above 0 means one is
    // missing and this raises the error.
    if (OpenParentheses > 0) p.RequireToken(')');
}

// Does nothing when the current word is not WHERE, so callers need not test for it. HasWhere
// records that the clause was written.
void TDataQuery::ParseWhere() {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("WHERE")) return;
    p.NextToken();
    HasWhere = true;
    WhereCondition =
        p.ParseExpression(AllowParameters | AllowSubQueries | AllowQualifiedNames | AllowPredicates);
}

// Returns a value within Min and Max, so callers may narrow it to a type that holds that range. A
// sign is a token of its own, so "-1" fails the kind test. Text that does not convert and values
// out of range give the same message.
std::int64_t TDataQuery::ParseInteger(std::int64_t Min, std::int64_t Max) {
    TExpressionParser& p = Parser();
    std::int64_t value = 0;
    if (!p.IsTokenKind(TExpressionParser::kTokenInteger) || !TryStrToInt64(p.GetTokenText(), value) ||
        value < Min || value > Max)
        p.RaiseExpected("Integer");
    p.NextToken();
    return value;
}

// Must be called with LOCALE as the current token, which is skipped unchecked. The form is either
// CODE and a number or a locale name, and both must be known to the engine.
void TDataQuery::ParseLocale() {
    TExpressionParser& p = Parser();
    const TDataEngine& engine = GetSession().GetEngine();
    p.NextToken();  // past LOCALE
    if (p.IsKeyword("CODE")) {
        p.NextToken();
        std::int64_t code = 0;
        // The range is tested before the cast, so a code above 4294967295 is refused and not
        // converted into some other locale.
        if (!p.IsTokenKind(TExpressionParser::kTokenInteger) ||
            !TryStrToInt64(p.GetTokenText(), code) || code < 0 ||
            code > std::numeric_limits<std::uint32_t>::max() ||
            !engine.IsLocaleSupported(static_cast<TLocaleID>(code)))
            p.RaiseExpected("locale code");
        Locale = static_cast<TLocaleID>(code);
    } else {
        if (!p.IsNameToken() || !engine.LocaleNameExists(p.GetTokenValue()))
            p.RaiseExpected("locale constant");
        Locale = engine.GetLocaleIDByName(p.GetTokenValue());
    }
    p.NextToken();
    LocaleGiven = true;
}

// Must be called with ENCRYPTED as the current token. The length is checked while the password is
// still current, so the error carries its position.
void TDataQuery::ParseEncryption() {
    TExpressionParser& p = Parser();
    p.NextToken();  // past ENCRYPTED
    p.ExpectKeyword("WITH");
    p.NextToken();
    if (!p.IsStringToken()) p.RaiseExpected("String");
    std::string password = p.GetTokenValue();
    // The message never shows the password.
    if (password.size() > kMaxShortString)
        RaiseAt(p.GetTokenLine(), p.GetTokenColumn(), "Password longer than 255 characters");
    p.NextToken();
    TablePassword = std::move(password);
    // An empty password is accepted and means not encrypted, while EncryptedGiven still records
    // that the clause was written.
    Encrypted = !TablePassword.empty();
    EncryptedGiven = true;
}

// Both words are optional but their order is fixed: NOJOINOPTIMIZE written second stays unread for
// the caller.
void TDataQuery::ParseJoinOptions() {
    if (SkipKeyword("NOJOINOPTIMIZE")) NoJoinOptimize = true;
    if (SkipKeyword("JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
}

std::string TDataQuery::ParseFileName() {
    TExpressionParser& p = Parser();
    if (!p.IsNameToken()) p.RaiseExpected("file name");
    std::string name = p.GetTokenValue();
    // Checked before the parser moves on, so the current token still gives the position of the
    // name.
    if (name.size() > kMaxShortString)
        RaiseAt(p.GetTokenLine(), p.GetTokenColumn(), "File name longer than 255 characters");
    p.NextToken();
    return name;
}

}  // namespace vovida
