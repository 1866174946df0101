// The table definition and maintenance statements (kinds 5 to 17):
//
//   CREATE TABLE [IF NOT EXISTS] t ( column-definitions [key] table-options )
//   ALTER TABLE [IF EXISTS] t [item {, item}] table-options [NOBACKUP]
//   CREATE [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS] i ON t (columns) [COMPRESS ...]
//   DROP TABLE | EMPTY TABLE | VERIFY TABLE | UPGRADE TABLE [IF EXISTS] t
//   REPAIR TABLE [IF EXISTS] t [FORCEINDEXREBUILD]
//   OPTIMIZE TABLE [IF EXISTS] t [ON i] [NOBACKUP]
//   RENAME TABLE [IF EXISTS] t TO t2
//   DROP INDEX [IF EXISTS] t[.i]
//   EXPORT TABLE [IF EXISTS] t [EXCLUSIVE] TO file text-options
//   IMPORT TABLE [IF EXISTS] t [EXCLUSIVE] FROM file text-options
//
// The parser keeps what is written and checks only the grammar; limits of values
// belong to validation and execution. A column list ends at the first word that
// starts a key or a table option, so such an option may follow a comma, while INDEX
// PAGE SIZE and LAST AUTOINC after a comma are read as a column.
#include <limits>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_parser.h"
#include "storage/expr/expression_tree.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/field_types.h"
#include "storage/lib/string_functions.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

namespace {

// Column names, index columns and the like are parsed with no expression feature.
constexpr std::uint32_t kNameFlags = AllowPredicates;

}  // namespace

// Flag is left as it was when IF is absent. Once IF is read, EXISTS must follow, so a table whose
// name is IF has to be quoted.
void TDataQuery::ParseIfExists(bool& Flag) {
    TExpressionParser& p = Parser();
    if (!SkipKeyword("IF")) return;
    p.ExpectKeyword("EXISTS");
    p.NextToken();
    Flag = true;
}

// Works like ParseIfExists, with both NOT and EXISTS compulsory after IF.
void TDataQuery::ParseIfNotExists(bool& Flag) {
    TExpressionParser& p = Parser();
    if (!SkipKeyword("IF")) return;
    p.ExpectKeyword("NOT");
    p.NextToken();
    p.ExpectKeyword("EXISTS");
    p.NextToken();
    Flag = true;
}

// ---------------------------------------------------------------------------
// Statements

void TDataQuery::ParseCreateTable() {
    // Everything after the table name, including the key and the table options, stands inside one
    // pair of parentheses. The order is columns, then at most one key, then options.
    TExpressionParser& p = Parser();
    ParseIfNotExists(IfNotExists);
    TargetTable = ParseTableName();
    p.ExpectToken('(');
    // These words end the column list when they stand where a column name is due, so a column with
    // such a name must be quoted. The test is made before each column and not within one.
    auto atListEnd = [&] {
        for (const char* word : {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION",
                                 "BLOB", "LOCALE", "ENCRYPTED", "USER"})
            if (p.IsKeyword(word)) return true;
        return p.IsTokenKind(')');
    };
    while (!atListEnd()) {
        ColumnDefinitions.push_back(std::make_unique<TCreateField>(*this));
        TCreateField& field = *ColumnDefinitions.back();
        ParseColumnName(field, true, false);
        // A comma straight after the name and type means no column options, so the next column can
        // start.
        if (p.SkipToken(',')) continue;
        // The comma decides whose option a word is. In "a INTEGER DESCRIPTION 'x'" the description
        // is the column's; in "a INTEGER, DESCRIPTION 'x'" it ends the list and becomes the
        // table's.
        ParseColumnOptions(field);
        if (!p.SkipToken(',')) break;
    }
    // Reached after a comma or when there are no columns. A PRIMARY KEY without a comma before it
    // has already been taken by ParseColumnOptions as the column's own key.
    if (p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY") || p.IsKeyword("UNIQUE") ||
        p.IsKeyword("NOCASE"))
        ParseKey();
    // The options follow the key directly. A comma after the key is not consumed and makes the
    // check for the closing parenthesis fail.
    ParseTableOptions();
    p.ExpectToken(')');
    ExpectEndOfStatement();
}

// Items and options are both optional. The options come after the last item, with or without a
// comma between them, and NOBACKUP comes last.
void TDataQuery::ParseAlterTable() {
    TExpressionParser& p = Parser();
    ParseIfExists(IfExists);
    TargetTable = ParseTableName();
    auto atItem = [&] { return p.IsKeyword("ADD") || p.IsKeyword("REDEFINE") || p.IsKeyword("DROP"); };
    if (atItem()) {
        for (;;) {
            ParseAlterItem();
            // After a comma, a word other than ADD, REDEFINE or DROP starts the options.
            if (!p.SkipToken(',') || !atItem()) break;
        }
    }
    ParseTableOptions();
    if (SkipKeyword("NOBACKUP")) NoBackup = true;
    ExpectEndOfStatement();
}

// Handles one ADD, REDEFINE or DROP, with that word as the current token. A key item ends up in
// IndexDefinitions and a column item in ColumnDefinitions, each marked with its action.
void TDataQuery::ParseAlterItem() {
    TExpressionParser& p = Parser();
    const bool add = p.IsKeyword("ADD");
    const bool redefine = p.IsKeyword("REDEFINE");
    p.NextToken();
    // For DROP, UNIQUE and NOCASE do not announce a key, since the form is just PRIMARY KEY with
    // an optional constraint name. After DROP those two words are read as column names.
    const bool key = add || redefine
                         ? p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY") ||
                               p.IsKeyword("UNIQUE") || p.IsKeyword("NOCASE")
                         : p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY");
    if (key) {
        if (add || redefine) {
            // ParseKey has already stored the index; the returned reference is used to mark which
            // action it belongs to.
            TCreateIndex& index = ParseKey();
            index.Add = add;
            index.Redefine = redefine;
            return;
        }
        IndexDefinitions.push_back(std::make_unique<TCreateIndex>(*this));
        TCreateIndex& index = *IndexDefinitions.back();
        // A dropped key carries no columns and no name. The constraint's name is passed over
        // without being kept.
        index.Drop = true;
        index.Line = p.GetTokenLine();
        index.Column = p.GetTokenColumn();
        if (SkipKeyword("CONSTRAINT")) p.NextToken();  // past the constraint's name
        p.ExpectKeyword("PRIMARY");
        p.NextToken();
        p.ExpectKeyword("KEY");
        p.NextToken();
        return;
    }
    ColumnDefinitions.push_back(std::make_unique<TCreateField>(*this));
    TCreateField& field = *ColumnDefinitions.back();
    field.Add = add;
    field.Redefine = redefine;
    field.Drop = !add && !redefine;
    // COLUMN is optional and stands before IF, so it must be skipped before the existence test is
    // read.
    SkipKeyword("COLUMN");
    if (add)
        ParseIfNotExists(field.IfNotExists);
    else
        ParseIfExists(field.IfExists);
    // A new column needs a type; for REDEFINE and DROP it may be left out.
    ParseColumnName(field, add, false);
    if (field.Drop) return;
    if (redefine) {
        // REDEFINE may be followed by a new name, as in "REDEFINE a b INTEGER". The call above has
        // tried to read a type after "a"; what remains is a new name unless it ends the item or is
        // one of the option words below.
        bool newName = !p.IsTokenKind(';') && !p.IsTokenKind(',') &&
                       !p.IsTokenKind(TExpressionParser::kTokenEnd) && !p.GetTokenValue().empty();
        // These words start a column option, a table option or NOBACKUP, which may follow without
        // a comma. An option word added to the grammar must be added here too, or REDEFINE will
        // read it as the new name. A quoted name is not affected.
        for (const char* word :
             {"AT", "DESCRIPTION", "NOT", "NULLABLE", "DEFAULT", "MIN", "MINIMUM", "MAX", "MAXIMUM",
              "CHARCASE", "COMPRESS", "TEXT", "STOP", "SPACE", "INCLUDE", "INDEX", "BLOB", "LOCALE",
              "ENCRYPTED", "USER", "LAST", "NOBACKUP"})
            if (p.IsKeyword(word)) newName = false;
        if (newName) ParseColumnName(field, false, true);
    }
    // A comma ends the item. It is left for ParseAlterTable, which uses it to look for the next
    // one.
    if (p.IsTokenKind(',')) return;
    // The position comes before the other column options; written after them, AT is not
    // recognised.
    if (p.IsKeyword("AT")) {
        p.NextToken();
        field.Position = static_cast<std::uint16_t>(ParseInteger(0, UINT16_MAX));
    }
    ParseColumnOptions(field);
}

void TDataQuery::ParseCreateIndex() {
    TExpressionParser& p = Parser();
    // For plain CREATE INDEX the head has already consumed INDEX and neither flag is set.
    if (IndexUnique || IndexNoCase) {
        // CREATE UNIQUE or CREATE NOCASE: the rest of the options, then INDEX.
        ParseIndexOptions(IndexUnique, IndexNoCase);
        p.ExpectKeyword("INDEX");
        p.NextToken();
    }
    ParseIfNotExists(IfNotExists);
    if (!p.IsNameToken()) p.RaiseExpected("index name");
    IndexDefinitions.push_back(std::make_unique<TCreateIndex>(*this));
    TCreateIndex& index = *IndexDefinitions.back();
    index.Line = p.GetTokenLine();
    index.Column = p.GetTokenColumn();
    index.IndexName = ToShortString(p.GetTokenValue());
    // The flags were collected before an index entry existed, partly by ParseStatementHead, so
    // they are copied into it now.
    index.Unique = IndexUnique;
    index.NoCase = IndexNoCase;
    p.NextToken();
    p.ExpectKeyword("ON");
    p.NextToken();
    TargetTable = ParseTableName();
    // At least one column is required, as false refuses an empty list.
    ParseIndexColumns(index, false);
    ParseCompression(index);
    ExpectEndOfStatement();
}

// Serves DROP, EMPTY, VERIFY and UPGRADE TABLE, which share this grammar; StatementKind is what
// tells them apart later.
void TDataQuery::ParseTableStatement() {
    ParseIfExists(IfExists);
    TargetTable = ParseTableName();
    ExpectEndOfStatement();
}

void TDataQuery::ParseRepair() {
    ParseIfExists(IfExists);
    TargetTable = ParseTableName();
    if (SkipKeyword("FORCEINDEXREBUILD")) ForceIndexRebuild = true;
    ExpectEndOfStatement();
}

void TDataQuery::ParseOptimize() {
    TExpressionParser& p = Parser();
    ParseIfExists(IfExists);
    TargetTable = ParseTableName();
    // Without ON the statement is still valid and IndexName keeps its initial value.
    if (p.IsKeyword("ON")) {
        p.NextToken();
        if (!p.IsNameToken()) p.RaiseExpected("index name");
        IndexName = ToShortString(p.GetTokenValue());
        p.NextToken();
    }
    if (SkipKeyword("NOBACKUP")) NoBackup = true;
    ExpectEndOfStatement();
}

void TDataQuery::ParseRename() {
    TExpressionParser& p = Parser();
    ParseIfExists(IfExists);
    TargetTable = ParseTableName();
    p.ExpectKeyword("TO");
    p.NextToken();
    // Read by the same routine as the old name, so a backslash and a second part are accepted here
    // as well.
    NewTableName = ParseTableName();
    ExpectEndOfStatement();
}

void TDataQuery::ParseDropIndex() {
    TExpressionParser& p = Parser();
    ParseIfExists(IfExists);
    TargetTable = ParseTableName();
    // The index is optional. Without the dot IndexName is not touched, and the table name alone
    // completes the statement.
    if (p.SkipToken('.')) {
        if (!p.IsNameToken()) p.RaiseExpected("index name");
        IndexName = ToShortString(p.GetTokenValue());
        p.NextToken();
    }
    ExpectEndOfStatement();
}

void TDataQuery::ParseExportImport() {
    TExpressionParser& p = Parser();
    ParseIfExists(IfExists);
    TargetTable = ParseTableName();
    if (SkipKeyword("EXCLUSIVE")) Exclusive = true;
    // StatementKind was set before dispatch. The direction word is compulsory: TO for an export,
    // FROM for an import.
    p.ExpectKeyword(StatementKind == kStatementExportTable ? "TO" : "FROM");
    p.NextToken();
    FileName = ParseFileName();
    ParseTextOptions();
    ExpectEndOfStatement();
}

// ---------------------------------------------------------------------------
// Columns

void TDataQuery::ParseColumnName(TCreateField& Field, bool TypeRequired, bool NewName) {
    // Reads a column name and the type after it. With NewName the name goes to NewName and
    // NewNameNode, but the type is still recorded on Field.Column, so an earlier call without
    // NewName must have filled that.
    TExpressionParser& p = Parser();
    p.MarkClauseStart();
    TExpressionTree node = p.ParsePrimary(kNameFlags);
    // The name is parsed as an expression, so a number or other primary could come back;
    // RequireColumn reports it.
    if (node->Kind != kNodeColumn) Verifier().RequireColumn(node.get());
    if (NewName) {
        Field.NewName = node->Name;
        Field.NewNameNode = std::move(node);
    } else {
        // Taken before the type is parsed, so it holds the name as written and nothing of the
        // type. The node is moved last, after its name has been read.
        Field.ColumnText = ToShortString(p.GetClauseText());
        Field.Name = node->Name;
        Field.Column = std::move(node);
    }
    TExpToken& typed = *Field.Column;
    // With no type written and none required, the type fields of Field keep their values.
    if (!p.ParseDataType(typed, kNameFlags, !TypeRequired)) return;
    Verifier().SetDataTypeSize(&typed);
    Field.DataType = typed.Type;
    Field.DataSubtype = typed.Subtype;
    // A string's typed size is one more than the size kept in the field: 21 gives 20. A size of 0
    // stays 0, since subtracting would wrap to 65535 in the unsigned field. Byte types keep their
    // size unchanged.
    if (typed.Type == kTypeString)
        Field.Size = static_cast<std::uint16_t>(typed.Size > 0 ? typed.Size - 1 : 0);
    else if (typed.Type == kTypeBytes || typed.Type == kTypeVarBytes)
        Field.Size = static_cast<std::uint16_t>(typed.Size);
    if (typed.Type == kTypeBcd) Field.Scale = typed.Scale;
}

// Returns the constant as text without evaluating it, so CURRENT_DATE is kept as that word. What
// names the expected item in the error message.
std::string TDataQuery::ParseConstantValue(std::string_view What) {
    TExpressionParser& p = Parser();
    std::string text;
    // The tokenizer delivers a sign as a separate token, so it is joined to the value that
    // follows: "-" and "5" become "-5".
    if (p.IsTokenKind('-') || p.IsTokenKind('+')) {
        text = p.GetTokenText();
        p.NextToken();
    } else {
        bool valid = p.IsStringToken() || p.IsTokenKind(TExpressionParser::kTokenInteger) ||
                     p.IsTokenKind(TExpressionParser::kTokenFloat);
        // NULL is not among the accepted words, so DEFAULT NULL raises an error.
        for (const char* word : {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID",
                                 "TRUE", "FALSE"})
            if (p.IsKeyword(word)) valid = true;
        if (!valid) p.RaiseExpected(What);
    }
    text += p.GetTokenValue();
    p.NextToken();
    return ToShortString(text);
}

// Every option is optional, but their order is fixed as tested here. An option out of order stays
// unread and fails in the caller. The Given flags tell an option that was written from one left
// out, even when the value equals the initial one.
void TDataQuery::ParseColumnOptions(TCreateField& Field) {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("DESCRIPTION")) {
        p.NextToken();
        Field.Description = ToShortString(p.GetTokenValue());
        Field.DescriptionGiven = true;
        p.NextToken();
    }
    if (p.IsKeyword("NOT")) {
        p.NextToken();
        p.ExpectKeyword("NULL");
        p.NextToken();
        Field.Required = true;
        Field.NullabilityGiven = true;
    } else if (p.IsKeyword("NULLABLE")) {
        p.NextToken();
        Field.Required = false;
        Field.NullabilityGiven = true;
    }
    // A key on the column itself becomes an index of its own with this one column, in the same
    // list as the keys from ParseKey. Field.Name and Field.Column must be set already.
    if (p.IsKeyword("PRIMARY") || p.IsKeyword("UNIQUE")) {
        const bool primary = p.IsKeyword("PRIMARY");
        IndexDefinitions.push_back(std::make_unique<TCreateIndex>(*this));
        TCreateIndex& index = *IndexDefinitions.back();
        index.Line = p.GetTokenLine();
        index.Column = p.GetTokenColumn();
        p.NextToken();
        if (primary) {
            p.ExpectKeyword("KEY");
            p.NextToken();
        } else {
            index.Unique = true;
            // A unique index takes the name of its column. A primary key gets no name here.
            index.IndexName = Field.Name;
        }
        index.Columns.push_back(std::make_unique<TCreateIndexField>(*this));
        TCreateIndexField& column = *index.Columns.back();
        column.ColumnName = Field.Name;
        column.ColumnText = Field.Column->Text;
        // Field keeps its own node, so the index column needs a copy.
        column.Column = CopyExpression(Field.Column.get());
    }
    if (p.IsKeyword("DEFAULT")) {
        p.NextToken();
        Field.Default = ParseConstantValue("default expression");
        Field.DefaultGiven = true;
    }
    if (p.IsKeyword("MIN") || p.IsKeyword("MINIMUM")) {
        p.NextToken();
        Field.Minimum = ParseConstantValue("minimum expression");
        Field.MinimumGiven = true;
    }
    if (p.IsKeyword("MAX") || p.IsKeyword("MAXIMUM")) {
        p.NextToken();
        Field.Maximum = ParseConstantValue("maximum expression");
        Field.MaximumGiven = true;
    }
    if (p.IsKeyword("CHARCASE")) {
        p.NextToken();
        if (p.IsKeyword("UPPER"))
            Field.CharCase = kCharCaseUpper;
        else if (p.IsKeyword("LOWER"))
            Field.CharCase = kCharCaseLower;
        else if (p.IsKeyword("NOCHANGE"))
            Field.CharCase = kCharCaseNoChange;
        else
            p.RaiseExpected("UPPER, LOWER, or NOCHANGE");
        p.NextToken();
        Field.CharCaseGiven = true;
    }
    if (p.IsKeyword("COMPRESS")) {
        p.NextToken();
        // A column takes a number after COMPRESS, while an index takes a word, which
        // ParseCompression reads.
        Field.Compression = static_cast<std::uint8_t>(ParseInteger(0, UINT8_MAX));
        Field.CompressionGiven = true;
    }
}

// ---------------------------------------------------------------------------
// Indexes

TCreateIndex& TDataQuery::ParseKey() {
    // Parses [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (columns) [COMPRESS ...]. UNIQUE is
    // just an option before PRIMARY KEY, so UNIQUE followed directly by a column list is refused.
    // The entry is stored first and filled in place, and the reference lets ParseAlterItem mark
    // it.
    TExpressionParser& p = Parser();
    IndexDefinitions.push_back(std::make_unique<TCreateIndex>(*this));
    TCreateIndex& index = *IndexDefinitions.back();
    index.Line = p.GetTokenLine();
    index.Column = p.GetTokenColumn();
    if (SkipKeyword("CONSTRAINT")) p.NextToken();  // past the constraint's name
    ParseIndexOptions(index.Unique, index.NoCase);
    p.ExpectKeyword("PRIMARY");
    p.NextToken();
    p.ExpectKeyword("KEY");
    p.NextToken();
    ParseIndexColumns(index, false);
    ParseCompression(index);
    return index;
}

// Reads the parentheses and the columns between them. AllowEmpty is true for a text index, where
// "()" is valid; for the other indexes the first column is compulsory, and a column must follow
// each comma.
void TDataQuery::ParseIndexColumns(TCreateIndex& Index, bool AllowEmpty) {
    TExpressionParser& p = Parser();
    p.ExpectToken('(');
    if (!(AllowEmpty && p.IsTokenKind(')'))) {
        do ParseIndexColumn(Index);
        while (p.SkipToken(','));
    }
    p.ExpectToken(')');
}

// The clause mark must come before the name is parsed, because ColumnText is cut from that point
// on.
void TDataQuery::ParseIndexColumn(TCreateIndex& Index) {
    TExpressionParser& p = Parser();
    p.MarkClauseStart();
    TExpressionTree node = p.ParsePrimary(kNameFlags);
    Index.Columns.push_back(std::make_unique<TCreateIndexField>(*this));
    TCreateIndexField& column = *Index.Columns.back();
    // Read before ColumnText is taken, so the text includes the direction, as in "Name DESC",
    // while ColumnName holds the name alone.
    column.Descending = ParseDirection();
    column.ColumnText = ToShortString(p.GetClauseText());
    if (node->Kind != kNodeColumn) Verifier().RequireColumn(node.get());
    column.ColumnName = node->Name;
    column.Column = std::move(node);
}

// Flags are set but not cleared, so a value the caller has set before stays. UNIQUE comes before
// NOCASE; after CREATE NOCASE a following UNIQUE is still accepted, as the first word was read by
// the head.
void TDataQuery::ParseIndexOptions(bool& Unique, bool& NoCase) {
    if (SkipKeyword("UNIQUE")) Unique = true;
    if (SkipKeyword("NOCASE")) NoCase = true;
}

// Without COMPRESS the index keeps the compression it was created with. After COMPRESS one of the
// four words is compulsory.
void TDataQuery::ParseCompression(TCreateIndex& Index) {
    TExpressionParser& p = Parser();
    if (!p.IsKeyword("COMPRESS")) return;
    p.NextToken();
    if (p.IsKeyword("FULL"))
        Index.Compression = kIndexCompressFull;
    else if (p.IsKeyword("DUPBYTE"))
        Index.Compression = kIndexCompressDupByte;
    else if (p.IsKeyword("TRAILBYTE"))
        Index.Compression = kIndexCompressTrailByte;
    else if (p.IsKeyword("NONE"))
        Index.Compression = kIndexCompressNone;
    else
        p.RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
    p.NextToken();
}

// ---------------------------------------------------------------------------
// Table options

std::string TDataQuery::ParseTextIndexValue() {
    // Reads a string expression and evaluates it while parsing, so the caller gets the finished
    // text. The type is verified before the evaluation, which relies on it.
    TExpressionParser& p = Parser();
    TExpressionTree value = p.ParseAdditive(kNameFlags);
    TExpressionVerifier& verifier = Verifier();
    verifier.VerifyExpression(value.get(), false, true);
    verifier.RequireType(value.get(), TCodeSet{kTypeString}, true, kStringSubtypes);
    try {
        // A math error carries no position in the statement, so it is raised again at the
        // expression's node. Other exceptions pass through unchanged.
        EvaluateExpression(value.get(), nullptr, &Statement, kAnsiStandardLocale, nullptr);
    } catch (const EMathError& e) {
        verifier.RaiseNodeError(value.get(), e.what());
    }
    // A null value counts as empty text, so it adds no characters to the sets filled from it.
    if (value->IsNull) return {};
    return ToShortString(value->GetTextValue());
}

// Used by CREATE TABLE inside the parentheses and by ALTER TABLE after its items. The options are
// tested once each in a fixed order, so one written too early or too late stays unread and the
// caller reports it.
void TDataQuery::ParseTableOptions() {
    TExpressionParser& p = Parser();
    if (p.IsKeyword("TEXT")) {
        p.NextToken();
        p.ExpectKeyword("INDEX");
        p.NextToken();
        // The text index is kept apart from IndexDefinitions, and its presence shows that TEXT
        // INDEX was written. STOP WORDS, SPACE CHARS and INCLUDE CHARS are accepted solely after
        // it, in this order.
        TextIndexDefinition = std::make_unique<TCreateIndex>(*this);
        ParseIndexColumns(*TextIndexDefinition, true);
        if (p.IsKeyword("STOP")) {
            p.NextToken();
            p.ExpectKeyword("WORDS");
            p.NextToken();
            // The words come as one string and are split at spaces, so "the and of" stands for
            // three stop words.
            SplitStringToList(ParseTextIndexValue(), " ", StopWords);
            StopWordsGiven = true;
        }
        if (p.IsKeyword("SPACE")) {
            p.NextToken();
            p.ExpectKeyword("CHARS");
            p.NextToken();
            // Each char of the value is added to the set separately. The returned string lives
            // until the loop ends.
            for (const char c : ParseTextIndexValue()) SpaceChars.Include(c);
            SpaceCharsGiven = true;
        }
        if (p.IsKeyword("INCLUDE")) {
            p.NextToken();
            p.ExpectKeyword("CHARS");
            p.NextToken();
            for (const char c : ParseTextIndexValue()) IncludeChars.Include(c);
            IncludeCharsGiven = true;
        }
    }
    if (p.IsKeyword("DESCRIPTION")) {
        p.NextToken();
        TableDescription = ToShortString(p.GetTokenValue());
        DescriptionGiven = true;
        p.NextToken();
    }
    if (p.IsKeyword("INDEX")) {
        p.NextToken();
        p.ExpectKeyword("PAGE");
        p.NextToken();
        p.ExpectKeyword("SIZE");
        p.NextToken();
        // The upper bound keeps the cast exact. Whether the size is one the engine accepts is not
        // decided here.
        IndexPageSize = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX));
        IndexPageSizeGiven = true;
    }
    if (p.IsKeyword("BLOB")) {
        p.NextToken();
        p.ExpectKeyword("BLOCK");
        p.NextToken();
        p.ExpectKeyword("SIZE");
        p.NextToken();
        BlobBlockSize = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX));
        BlobBlockSizeGiven = true;
    }
    // ParseLocale and ParseEncryption skip their first token unchecked, so the keyword must be
    // tested before the call.
    if (p.IsKeyword("LOCALE")) ParseLocale();
    if (p.IsKeyword("ENCRYPTED")) ParseEncryption();
    // USER MAJOR VERSION and USER MINOR VERSION, once each.
    for (int i = 0; i < 2 && p.IsKeyword("USER"); ++i) {
        p.NextToken();
        const bool major = p.IsKeyword("MAJOR");
        if (!major && !p.IsKeyword("MINOR")) p.RaiseExpected("MAJOR or MINOR");
        p.NextToken();
        p.ExpectKeyword("VERSION");
        p.NextToken();
        if (major) {
            // The major version is kept in a signed 16-bit field and the minor one in an unsigned
            // field, hence the different limits of 32767 and 65535.
            UserMajorVersion = static_cast<std::int16_t>(ParseInteger(0, INT16_MAX));
            UserMajorVersionGiven = true;
        } else {
            UserMinorVersion = static_cast<std::uint16_t>(ParseInteger(0, UINT16_MAX));
            UserMinorVersionGiven = true;
        }
    }
    if (p.IsKeyword("LAST")) {
        p.NextToken();
        p.ExpectKeyword("AUTOINC");
        p.NextToken();
        LastAutoInc = static_cast<std::int32_t>(ParseInteger(0, INT32_MAX));
        // This option has no Given flag of its own; TableOptionsChanged is what records it.
        TableOptionsChanged = true;
    }
}

// Accepts a constant string and returns its first character, so ";" and ";x" both give a
// semicolon.
char TDataQuery::ParseCharacterConstant() {
    TExpressionParser& p = Parser();
    TExpressionTree node = p.ParsePrimary(kNameFlags);
    Verifier().RequireType(node.get(), TCodeSet{kTypeString}, false, kNoSubtype);
    Verifier().RequireConstant(node.get());
    const std::string text = node->GetTextValue();
    // Empty text has no first character, so the zero character stands for it.
    return text.empty() ? '\0' : text[0];
}

// Shared by EXPORT and IMPORT. The clauses are optional but must come in this order: DELIMITER,
// WITH HEADERS, COLUMNS, DATE, TIME, DECIMAL. A clause out of order is left over and refused by
// the end-of-statement check.
void TDataQuery::ParseTextOptions() {
    TExpressionParser& p = Parser();
    // The comma is set first, so it holds unless DELIMITER replaces it.
    Delimiter = ',';
    if (p.IsKeyword("DELIMITER")) {
        p.NextToken();
        Delimiter = ParseCharacterConstant();
    }
    if (p.IsKeyword("WITH")) {
        p.NextToken();
        p.ExpectKeyword("HEADERS");
        p.NextToken();
        WithHeaders = true;
    }
    if (p.IsKeyword("COLUMNS")) {
        p.NextToken();
        p.ExpectToken('(');
        // The list is created when COLUMNS is written, so an absent list stays distinct from a
        // given one. At least one name must follow.
        if (!ColumnNames) ColumnNames.emplace();
        do {
            // These are plain names rather than parsed expressions, so no column nodes are made
            // for them.
            if (!p.IsNameToken()) p.RaiseExpected("column name");
            ColumnNames->push_back(ToShortString(p.GetTokenValue()));
            p.NextToken();
        } while (p.SkipToken(','));
        p.ExpectToken(')');
    }
    if (p.IsKeyword("DATE")) {
        p.NextToken();
        if (!p.IsStringToken()) p.RaiseExpected("date format string");
        DateFormat = ToShortString(p.GetTokenValue());
        p.NextToken();
    }
    if (p.IsKeyword("TIME")) {
        p.NextToken();
        if (!p.IsStringToken()) p.RaiseExpected("time format string");
        TimeFormat = ToShortString(p.GetTokenValue());
        p.NextToken();
    }
    if (p.IsKeyword("DECIMAL")) {
        p.NextToken();
        DecimalSeparator = ParseCharacterConstant();
    }
}

}  // namespace vovida
