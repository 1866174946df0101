// INSERT, UPDATE and DELETE, the COMMIT clause they share, and the transaction
// statements:
//
//   INSERT INTO t [correlation] [EXCLUSIVE] [(column {, column})]
//     ( VALUES (value {, value}) | select | "(" select ")" ) [commit-clause]
//   UPDATE t [correlation] [EXCLUSIVE] SET column = value {, column = value}
//     [FROM item {, item}] [WHERE condition] [commit-clause] [NOJOINOPTIMIZE]
//     [JOINOPTIMIZECOSTS]
//   DELETE FROM item {, item} [WHERE condition] [commit-clause] [NOJOINOPTIMIZE]
//     [JOINOPTIMIZECOSTS]
//   commit-clause: COMMIT ( INTERVAL n [FLUSH] | FLUSH )
//   START TRANSACTION [WITH t {, t}]   ROLLBACK [WORK]   COMMIT [WORK] [FLUSH]
//
// The first item of UPDATE's FROM list names the UPDATE table again (with its
// correlation name, if any); every further item is a table as in SELECT.
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/path_names.h"
#include "storage/lib/string_functions.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

// Serves both INSERT's column list and UPDATE's SET list. The names are copied out of the node
// before the move, which leaves node empty, and Field owns the tree from then on.
void TDataQuery::ParseUpdateField(TUpdateField& Field) {
    TExpressionParser& p = Parser();
    p.MarkClauseStart();
    // "*" is taken here so that validation can expand it for INSERT and refuse it
    // for UPDATE.
    TExpressionTree node = p.ParsePrimary(AllowStar | AllowQualifiedNames | AllowPredicates);
    // A primary can also be a constant or a function call; those go to the verifier, since the
    // lines below treat the node as a column reference.
    if (node->Kind != kNodeColumn) Verifier().RequireColumn(node.get());
    Field.ColumnText = ToShortString(p.GetClauseText());
    Field.TableName = node->TableName;
    Field.ColumnName = node->Name;
    Field.Column = std::move(node);
}

// The caller's Flags decide what a value may hold: UPDATE passes AllowQualifiedNames, because a
// value may read columns of the joined tables, while INSERT's VALUES list goes without it. The
// text is taken before the caller reads the comma or parenthesis that follows.
void TDataQuery::ParseUpdateValue(TUpdateValue& Value, std::uint32_t Flags) {
    TExpressionParser& p = Parser();
    p.MarkClauseStart();
    Value.Value = p.ParseExpression(Flags);
    Value.ValueText = ToShortString(p.GetClauseText());
}

// Stands in for a missing column list with the same "*" a user could write. The two lists need not
// match in length at this stage: INSERT INTO t VALUES (1, 2) leaves one field here and two entries
// in UpdateValues.
void TDataQuery::AddAllColumnsField() {
    auto field = std::make_unique<TUpdateField>(*this);
    field->ColumnName = "*";
    field->ColumnText = "*";
    field->Column = NewNodeAtToken(kNodeColumn, "*");
    field->Column->Name = "*";
    UpdateFields.push_back(std::move(field));
}

// Takes nothing when the current token is not COMMIT, so callers run it unconditionally. Once
// COMMIT is read, INTERVAL or FLUSH has to follow; a bare COMMIT raises an error here.
void TDataQuery::ParseCommitClause() {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("COMMIT")) return;
    p.NextToken();
    if (p.IsKeyword("INTERVAL")) {
        p.NextToken();
        CommitInterval = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX));
        // Zero is an accepted interval, so the value alone cannot tell INTERVAL 0 from a statement
        // without the clause; this flag does.
        CommitIntervalGiven = true;
        if (SkipKeyword("FLUSH")) Flush = true;
    } else if (p.IsKeyword("FLUSH")) {
        Flush = true;
        p.NextToken();
    } else {
        p.RaiseExpected("INTERVAL and/or FLUSH");
    }
}

// ---------------------------------------------------------------------------

void TDataQuery::ParseInsert() {
    TExpressionParser& p = Parser();
    LiveRequested = true;
    p.ExpectKeyword("INTO");
    p.NextToken();
    // The listed words may follow the table name directly, so they must not be read as its
    // correlation name.
    ParseSourceTable({"EXCLUSIVE", "VALUES", "SELECT"});
    // SubQueryKind has to be set before the nested parse: ParseSelect reads it to accept COMMIT
    // after a table and to leave the end-of-statement check to this method. The reference stays
    // valid after the move, because only the pointer changes hands and not the query.
    auto parseSelect = [&] {
        auto select = std::make_unique<TDataQuery>(Statement);
        select->SubQueryKind = kSubQueryInsertSelect;
        select->LiveRequested = true;
        TDataQuery& added = *select;
        AddSubQuery(std::move(select));
        ParseNestedQuery(added);
    };
    // An opening parenthesis starts either a parenthesised SELECT or a column list, and the token
    // after it decides. In the first case no columns were named, so the "*" field is added before
    // the SELECT is parsed.
    if (p.SkipToken('(')) {
        if (p.IsKeyword("SELECT")) {
            AddAllColumnsField();
            parseSelect();
            p.ExpectToken(')');
            ParseCommitClause();
            ExpectEndOfStatement();
            return;
        }
        do {
            UpdateFields.push_back(std::make_unique<TUpdateField>(*this));
            ParseUpdateField(*UpdateFields.back());
        } while (p.SkipToken(','));
        p.ExpectToken(')');
    } else {
        AddAllColumnsField();
    }
    if (p.IsKeyword("VALUES")) {
        p.NextToken();
        p.ExpectToken('(');
        do {
            UpdateValues.push_back(std::make_unique<TUpdateValue>(*this));
            ParseUpdateValue(*UpdateValues.back(), AllowParameters | AllowPredicates);
        } while (p.SkipToken(','));
        p.ExpectToken(')');
    } else {
        if (!p.IsKeyword("SELECT")) p.RaiseExpected("VALUES or SELECT");
        parseSelect();
    }
    ParseCommitClause();
    ExpectEndOfStatement();
}

// Fields and values are appended in pairs, so the entry at one index of UpdateFields is assigned
// the entry at the same index of UpdateValues. SET a = 1, b = 2 gives two of each.
void TDataQuery::ParseUpdate() {
    TExpressionParser& p = Parser();
    LiveRequested = true;
    TSourceTable& target = ParseSourceTable({"EXCLUSIVE", "SET"});
    p.ExpectKeyword("SET");
    p.NextToken();
    do {
        UpdateFields.push_back(std::make_unique<TUpdateField>(*this));
        ParseUpdateField(*UpdateFields.back());
        // The column before it was read as a primary and not as a full expression, so the equals
        // sign is still here to be taken as the assignment instead of becoming a comparison.
        p.ExpectToken('=');
        UpdateValues.push_back(std::make_unique<TUpdateValue>(*this));
        ParseUpdateValue(*UpdateValues.back(),
                         AllowParameters | AllowQualifiedNames | AllowPredicates);
    } while (p.SkipToken(','));
    if (p.IsKeyword("FROM")) {
        p.NextToken();
        const std::string extension = GetSession().GetEngine().TableDataExtension;
        bool first = true;
        do {
            // In a do-while loop, continue jumps to the loop's test, so the comma after this item
            // is still looked for.
            if (!first) {
                ParseFromItem({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT",
                               "NOJOINOPTIMIZE"});
                continue;
            }
            first = false;
            const std::int32_t open = CountOpenParentheses();
            p.SaveTokenPosition();
            const std::string name = ParseTableName();
            // Only the base name is compared, ignoring case, so the table may be repeated here
            // with a path or with the data file extension.
            if (!AnsiSameText(ExtractBaseFileName(NormalizePathDelimiters(name), extension),
                              target.TableName))
                p.RaiseExpected("UPDATE table name", true);
            // After AS a name must follow. Without it, a word that can continue the clause is not
            // a correlation name: in FROM t WHERE, the loop clears the flag for WHERE. A name that
            // is taken must equal the target's own correlation name.
            if (p.IsKeyword("AS") || p.IsNameToken()) {
                const bool as = p.IsKeyword("AS");
                if (as) p.NextToken();
                bool correlation = true;
                if (!as)
                    for (const char* stop : {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE",
                                             "COMMIT", "NOJOINOPTIMIZE"})
                        if (p.IsKeyword(stop)) correlation = false;
                if (correlation) {
                    if (!p.IsNameToken() || !AnsiSameText(p.GetTokenValue(), target.CorrelationName))
                        p.RaiseExpected("UPDATE table correlation name");
                    p.NextToken();
                }
            }
            // The first item creates no second source table, so EXCLUSIVE and the joins after it
            // apply to the table being updated.
            if (SkipKeyword("EXCLUSIVE")) target.Exclusive = true;
            CheckDuplicateCorrelation(target.CorrelationName, &target);
            ParseJoins(open);
        } while (p.SkipToken(',') && (SeveralTables = true));
    }
    ParseWhere();
    ParseCommitClause();
    ParseJoinOptions();
    ExpectEndOfStatement();
}

void TDataQuery::ParseDelete() {
    TExpressionParser& p = Parser();
    LiveRequested = true;
    p.ExpectKeyword("FROM");
    p.NextToken();
    // The assignment in the loop's test runs only after a comma was taken and yields true, so it
    // marks the query as having several tables and keeps the loop going. With a single item
    // SeveralTables is not touched.
    do ParseFromItem({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT",
                      "NOJOINOPTIMIZE"});
    while (p.SkipToken(',') && (SeveralTables = true));
    ParseWhere();
    ParseCommitClause();
    ParseJoinOptions();
    ExpectEndOfStatement();
}

// ---------------------------------------------------------------------------
// Transactions

void TDataQuery::ParseStartTransaction() {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("WITH")) {
        p.NextToken();
        // Names left in the list are removed first, so that it holds just those of this WITH
        // clause. Without WITH the optional is left as it was.
        if (TransactionTables)
            TransactionTables->clear();
        else
            TransactionTables.emplace();
        do TransactionTables->push_back(ParseTableName());
        while (p.SkipToken(','));
    }
    ExpectEndOfStatement();
}

void TDataQuery::ParseRollback() {
    SkipKeyword("WORK");
    ExpectEndOfStatement();
}

// FLUSH sets the same member as the commit clause of INSERT, UPDATE and DELETE. WORK is skipped
// without leaving a trace.
void TDataQuery::ParseCommit() {
    SkipKeyword("WORK");
    if (SkipKeyword("FLUSH")) Flush = true;
    ExpectEndOfStatement();
}

}  // namespace vovida
