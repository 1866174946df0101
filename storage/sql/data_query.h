// TDataQuery, one parsed SQL statement: what the parser found (kind, flags, clause
// lists, names, options), what validation binds and what execution leaves behind
// (result cursor, rows affected, elapsed time). The statement handle
// (query_statement.h) owns the top query; every nested query (an IN (SELECT ...)
// operand, the SELECT of INSERT ... SELECT, each partner of UNION, INTERSECT or
// EXCEPT) is owned by the query that contains it, so freeing the top query frees the
// whole tree.
//
// The parser is a set of member functions spread over the parse_*.cpp files (see
// README.md); it reads the statement handle's tokenizer and leaves every name
// unresolved.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/expr/exp_token.h"
#include "storage/expr/expression_context.h"
#include "storage/lib/string_functions.h"
#include "storage/sql/source_table.h"
#include "storage/sql/statement_clauses.h"

namespace vovida {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TExpressionParser;
class TExpressionVerifier;
class TFilter;
class TQueryStatement;
class TSubQueryValues;
struct TFieldDefinition;
struct TIndexDefinition;
struct TTableDefinition;

// Statement kinds; 21 and 22 have a name and a right, but no statement is of them.
constexpr std::uint8_t kStatementSelect = 1;
constexpr std::uint8_t kStatementInsert = 2;
constexpr std::uint8_t kStatementUpdate = 3;
constexpr std::uint8_t kStatementDelete = 4;
constexpr std::uint8_t kStatementCreateTable = 5;
constexpr std::uint8_t kStatementAlterTable = 6;
constexpr std::uint8_t kStatementEmptyTable = 7;
constexpr std::uint8_t kStatementOptimizeTable = 8;
constexpr std::uint8_t kStatementExportTable = 9;
constexpr std::uint8_t kStatementImportTable = 10;
constexpr std::uint8_t kStatementVerifyTable = 11;
constexpr std::uint8_t kStatementRepairTable = 12;
constexpr std::uint8_t kStatementUpgradeTable = 13;
constexpr std::uint8_t kStatementDropTable = 14;
constexpr std::uint8_t kStatementRenameTable = 15;
constexpr std::uint8_t kStatementCreateIndex = 16;
constexpr std::uint8_t kStatementDropIndex = 17;
constexpr std::uint8_t kStatementStartTransaction = 18;
constexpr std::uint8_t kStatementRollback = 19;
constexpr std::uint8_t kStatementCommit = 20;
constexpr std::uint8_t kStatementBackup = 21;
constexpr std::uint8_t kStatementRestore = 22;

// Limits of a SELECT's result: columns (hidden ones included), the size of a
// String result (512 characters and the terminator) and of a Bytes or VarBytes
// result, and the items the result table's indexes hold (an index has at most 128
// fields; the primary index ends in RecordID).
constexpr std::size_t kMaxResultColumns = 1024;
constexpr std::uint16_t kMaxResultStringSize = 513;
constexpr std::uint16_t kMaxResultBytesSize = 512;
constexpr std::size_t kMaxOrderByColumns = 127;
constexpr std::size_t kMaxGroupByColumns = 128;

// Sub-query kinds.
constexpr std::uint8_t kSubQueryNone = 0;
constexpr std::uint8_t kSubQueryInsertSelect = 1;  // the SELECT of INSERT ... SELECT
constexpr std::uint8_t kSubQueryIn = 2;            // an IN (SELECT ...) operand

// Set-operation kinds of a partner.
constexpr std::uint8_t kSetUnion = 1;
constexpr std::uint8_t kSetUnionAll = 2;
constexpr std::uint8_t kSetIntersect = 3;
constexpr std::uint8_t kSetIntersectAll = 4;
constexpr std::uint8_t kSetExcept = 5;
constexpr std::uint8_t kSetExceptAll = 6;

// The kind's name ("SELECT", "CREATE TABLE", ...; "BACKUP", "RESTORE"), "UNKNOWN"
// for any other value.
std::string StatementKindToText(std::uint8_t Kind);
// The database right a kind needs: 0 read, 1 insert, 2 update, 3 delete, 4 create,
// 5 alter, 6 drop, 7 rename, 8 maintain, 9 backup, 10 restore; -1 for the
// transaction statements and unknown kinds, which need none.
std::int32_t StatementKindRight(std::uint8_t Kind);

class TDataQuery : public TExpressionQuery {
  public:
    // An empty query of Statement with every initial value of the model.
    explicit TDataQuery(TQueryStatement& Statement);
    // Frees the whole tree in the model's order (see data_query.cpp).
    ~TDataQuery() override;
    TDataQuery(const TDataQuery&) = delete;
    TDataQuery& operator=(const TDataQuery&) = delete;

    // --- the expression language's view (TExpressionQuery)

    // Parses one statement from Parser's current token into this query; Outer is
    // the query this one is nested in (nullptr for the top query). Returns at once
    // once the query has produced a result. Raises 11949 for any syntax error.
    void ParseStatement(TExpressionParser& Parser, TExpressionQuery* Outer) override;
    std::string GetStatementText() const override { return StatementText; }
    // LASTAUTOINC and IDENT_CURRENT: a new function table named TableName.
    TExpressionSourceTable* AddFunctionSourceTable(const std::string& TableName) override;

    // --- the model's services

    // Append to the sub-queries or the set partners, which own the query from then on.
    void AddSubQuery(std::unique_ptr<TDataQuery> Query);
    void AddSetPartner(std::unique_ptr<TDataQuery> Query);
    // Raises "Duplicate table or table correlation name <Name>" at the other table's
    // position when a source table other than Table has that correlation name
    // (without regard to case).
    void CheckDuplicateCorrelation(const std::string& Name, const TSourceTable* Table);

    TQueryStatement& GetStatement() const { return Statement; }
    TDataSession& GetSession() const;
    TDataDirectory& GetDatabase() const;
    // Result columns before the hidden aggregate columns.
    std::size_t WrittenColumnCount() const { return ResultColumns.size() - HiddenColumnCount; }
    TSourceTable* GetFirstSourceTable() const {
        return SourceTables.empty() ? nullptr : SourceTables.front().get();
    }
    std::int32_t GetProgressStepPercent() const;
    // The rows after which a plain SELECT's row loop ends (MaxRows, or TOP when the
    // rows come in their final order); -1 when it reads on to the end.
    std::int32_t RowLoopLimit() const;

    // --- preparation (validate_statement.cpp): binds the parsed statement to its
    // tables and checks it; every fault found is 11949 at its line and column.

    // Validates the sub-queries, then the set partners, then this query by kind.
    void ValidateStatement();
    void ValidateSelect();
    void ValidateInsert();
    void ValidateUpdate();
    void ValidateDelete();
    // Numbers the source tables 1..n in FROM order and opens each one's cursor;
    // the first table gives the locale unless LOCALE named one.
    void OpenSourceTables();
    // Opens the tables of LASTAUTOINC() and IDENT_CURRENT() calls read-only.
    void OpenFunctionTables();
    // The source table of that correlation name (without regard to case); the
    // first table for an empty name; nullptr when none.
    TSourceTable* FindSourceTable(const std::string& CorrelationName) const;
    // The table that holds ColumnName: only the named table with a correlation
    // name, else the first table in order that has it. "*" (or "" with
    // AllowEmpty) gives the table itself and FieldNumber 0. nullptr when none.
    TSourceTable* FindSourceColumn(const std::string& CorrelationName,
                                   const std::string& ColumnName, std::int32_t& FieldNumber,
                                   bool AllowEmpty) const;
    // The first result column named ColumnName (see validate_statement.cpp);
    // Number is its 1-based position. nullptr when none.
    TResultField* FindResultColumn(bool IncludeAggregates, const std::string& ColumnName,
                                   std::int32_t& Number, const std::string& CorrelationName) const;
    // The first result column whose expression equals Expression node by node.
    TResultField* FindResultExpression(const TExpToken* Expression) const;
    void ResolveOrderBy();
    void ResolveGroupBy();
    void CheckDistinctColumns();
    // Whether an index of the first table serves the ORDER BY (OrderByByIndex,
    // OrderByIndex) and whether it orders by an expression (OrderByComputed).
    void FindOrderByIndex();
    // One source table and one result column answered from the record count
    // (COUNT(*)) or from an index (MIN, MAX of an indexed column).
    bool CanUseIndexForAggregate();
    void BindHavingAggregates(TExpToken* Node);
    void ResolveUpdateColumns(bool InsertMode);
    void VerifyUpdateValues();
    // Verifies Condition with the condition resolver; it must be Boolean.
    void VerifyCondition(TExpToken* Condition);
    // The column resolvers handed to the verifier: source columns (values), the
    // same with IN (SELECT ...) operands (conditions), HAVING's aggregate
    // arguments and HAVING's result columns.
    bool ResolveSourceColumn(TExpToken& Column);
    bool ResolveConditionColumn(TExpToken& Column);
    bool ResolveHavingArgument(TExpToken& Column);
    bool ResolveResultColumn(TExpToken& Column);
    // Sets the resolver (one of the four above) for the verifications that follow.
    void UseResolver(bool (TDataQuery::*Resolver)(TExpToken&));

    // --- select list (validate_select_list.cpp)

    // Hidden aggregate columns appended, stars expanded, every column verified,
    // typed, bound and named; the GROUP BY, IN sub-query and set-operation checks.
    void ValidateSelectList();
    // Turns each aggregate call below Node into a reference to its hidden column.
    void ReplaceAggregateCalls(TExpToken* Node);

    // --- results (result_table.cpp)

    // Whether a SELECT's result can be the first table's own cursor.
    bool CanBeLive() const;
    // Opens the target's database and makes its cursor (not opened): the INTO
    // table, a new table of the session's private folder for a canned result, or
    // the table a definition or maintenance statement names.
    void OpenTargetCursor();
    // Creates and opens the canned result table.
    void CreateResultTable();
    // A canned result without INTO is a table of the in-memory database; one that
    // passes the result budget lives instead in a table of the private folder of
    // the same definition. SpillResult makes such a table and makes it the result
    // cursor (the memory table's index active); UnspillResult makes the memory
    // table the result cursor again and deletes the other. SpillResultIfLarge
    // moves the rows of a memory result past the budget into the private folder's
    // table (used by the ways that append row by row).
    void SpillResult();
    void UnspillResult();
    void SpillResultIfLarge();
    bool CanSpillResult() const;
    // Gives the first source table's cursor the result's field list.
    void SetLiveResultFields();
    // One result column per visible field of Table, inserted from Position on.
    void AddTableColumns(TSourceTable& Table, std::size_t& Position, std::int32_t Line,
                         std::int32_t Column);
    // The result name of Column: the last 60 characters of Alias, else made from
    // ColumnName and AggregateKind; unique within the columns before Column.
    std::string MakeResultColumnName(const std::string& ColumnName, const std::string& Alias,
                                     const TResultField& Column, std::uint8_t AggregateKind) const;

    // --- join structure and condition classification (join_graph.cpp)

    void ChainSourceTables();
    void AddJoinClauses();
    void ResolveRightOuterJoins();
    // Makes Table the root of its part of the join structure (Kind: the join kind
    // followed from the parent first). ThroughCartesian reverses the cartesian
    // joins above too, so that Table drives the whole statement; otherwise the
    // cartesian join that led to the part leads to Table and the tables above stay.
    void RerootJoin(std::uint8_t Kind, TSourceTable& Table, bool ThroughCartesian = true);
    void RemoveRedundantJoins();
    // A cartesian join that closes a circle is dropped; a table that no join
    // leads to any more is joined to the first table by a cartesian join.
    void ConnectJoinParts();
    // Puts the structure in an order that evaluates each condition after every
    // table it reads (see join_graph.cpp); false when no such order was found or
    // the structure is not a tree rooted at the first table (at the target, for a
    // data change).
    // Restructure moves joins; without it only the joins of a table are put in
    // order (so the join optimiser can undo what it tried).
    bool SettleJoins(bool Restructure);
    // SettleJoins, raising the internal error when it fails.
    void CheckJoins();
    // Sorts the source tables by join level and numbers them 1..n.
    void SortSourceTables();
    void RenumberSourceTables();
    void MoveSourceTable(TSourceTable& Table, std::size_t Position);
    // The owner table of a JOIN ... ON condition for the joined table Joined.
    TSourceTable* FindJoinClauseOwner(TExpToken* Node, const TSourceTable& Joined);
    bool ConditionUsesTablesUpTo(TExpToken* Node, std::uint16_t Level);
    // The correlation name of the one table Node reads, "" for none, several
    // names joined by ";" (Spans set) when it reads several.
    std::string GetConditionTable(TExpToken* Node, bool& Spans);
    static std::string MergeTableReferences(const std::string& A, const std::string& B,
                                            bool& Spans);
    bool HasTwoTableComparison(TExpToken* Node);
    // Join-graph queries.
    TSourceTable* FindJoinParent(std::uint8_t Kind, const TSourceTable& Table) const;
    TSourceTable* FindJoinRoot(TSourceTable& Table, bool ThroughCartesian = false) const;
    bool IsJoinedThrough(const TSourceTable& From, const TSourceTable& To) const;
    bool IsInnerJoinTarget(const TSourceTable& Table) const;
    // Table, or a table above it through inner joins, is the target of a Kind join.
    bool IsJoinTargetThroughInner(std::uint8_t Kind, const TSourceTable& Table) const;
    bool IsOtherJoinTarget(const TSourceTable& Table, const TJoin& Join) const;
    // Whether To can be reached from From through joins of any kind.
    bool Reaches(const TSourceTable& From, const TSourceTable& To) const;
    // The owner of the outermost (Inner...: innermost) LEFT OUTER JOIN at or above
    // Table, through joins of every kind: the table the part holding Table is
    // outer-joined to; nullptr when no such join is above Table.
    TSourceTable* OuterJoinOwner(const TSourceTable& Table) const;
    TSourceTable* InnerOuterJoinOwner(const TSourceTable& Table) const;
    // A table of the FROM list is joined to the rows of everything written before
    // it: its cartesian join does not lie inside a LEFT OUTER JOIN's part written
    // before it (the part's table may be missing), but leads from the part's owner.
    // The tables written before a RIGHT OUTER JOIN's table are its outer side: in
    // the part it turns round they stay.
    void LiftListTables();
    // Moves the comparisons between two tables out of WHERE into joins, and what
    // no join or single table can take into the scan condition.
    void ExtractJoinConditions();
    void AddWhereCondition(TExpressionTree Condition);
    void AddScanCondition(TExpressionTree Condition);
    void AddPostJoinCondition(TExpressionTree Condition);
    // Verifies every join condition (Boolean) and distributes it (source_table.h).
    void PrepareAndDistributeJoins();
    // Raises 11950 with Message.
    [[noreturn]] void RaiseInternalError(const std::string& Message) const;

    // --- table definitions (validate_table_statements.cpp)

    void ValidateCreateTable();
    void ValidateCreateIndex();
    void ValidateAlterTable();


    // --- execution (execute_statement.cpp): runs the prepared statement. False
    // only when the abortable progress callback stopped a SELECT; the result cursor
    // is set for SELECT, nil otherwise. Failures are 11950 or the engine's errors.
    bool ExecuteStatement(TDataCursor*& Result);
    // The canned SELECT: plan, emptied result table, filters, join order, the
    // variant, the set partners merged.
    bool ExecuteCannedSelect();
    // Whether the first source table starts this execution on the ORDER BY index
    // rather than in record order.
    bool StartsOnOrderByIndex() const;
    // Appends Text, wrapped at 80 columns, as one plan entry (only while the plan is
    // wanted).
    void AddPlanLine(std::string_view Text);
    // A filter's optimisation level as the plan names it.
    static const char* FilterLevelText(std::uint8_t Level);
    bool PlanWanted() const;
    // Forwards to the handle's abortable progress callback.
    void ReportProgress(std::uint16_t Percent, bool& Abort);
    [[noreturn]] void RaiseExecutionError(const std::string& Message) const;
    // IN (SELECT ...): restricts this sub-query's result to the rows that equal
    // the outer operand's current value (see execute_statement.cpp).
    void ApplySubQueryFilter(TExpToken& InNode) override;
    std::int32_t GetResultRecordCount() override;
    // IN (SELECT ...) from the result's values read once: false when they can't
    // answer for this outer row (SubQueryMatches stays -1).
    bool CountSubQueryMatches();
    // Reads the result's values into SubQueryValues when they answer exactly as
    // the filter would for the whole execution.
    void KeepSubQueryValues(TExpToken& InNode);
    // Join ordering (UPDATE, DELETE and canned SELECT with joins).
    void OrderJoins();
    std::uint8_t RateJoinOrder();
    bool HasBetterDriver();
    TSourceTable* SwitchToBetterDriver();
    void RestoreDriver(TSourceTable& OldDriver);
    bool JoinConditionsInOrder();
    std::string DescribeJoins() const;

    // --- WHERE analysis and rows (where_analysis.cpp)

    void WriteWherePlanHeader();
    // Pass 1 sets the optimised single-table conditions as filters; pass 0 the
    // rest as filters or post-join conditions.
    void ApplyWhereConditions(std::uint8_t Pass);
    void ApplyTableCondition(std::uint8_t Pass, TExpToken* Condition, TSourceTable& Table);
    bool EvaluateScanCondition();
    bool EvaluatePostJoinCondition();
    bool EvaluateHaving(const std::uint8_t* Row);
    // The driver loop: the first source table with its joins.
    bool FirstRow();
    bool NextRow();
    // The column readers handed to the evaluator: a bound column from its source
    // table's current record; a column of a query's result from Record.
    static void ReadSourceColumn(TExpressionOwner* Owner, const void* Record, TExpToken& Column);
    static void ReadResultColumn(TExpressionOwner* Owner, const void* Record, TExpToken& Column);

    // --- SELECT (execute_select.cpp)

    bool SelectSingleGroup();
    bool SelectGrouped();
    bool SelectDistinct();
    bool SelectIdentity();
    bool SelectRows();
    void MergeSetOperations();

    // --- INSERT, UPDATE, DELETE (execute_data_changes.cpp)

    void ExecuteInsertValues();
    void ExecuteInsertSelect();
    void ExecuteUpdate();
    void ExecuteDelete();
    void SetTargetChangeDetection(bool Off);

    // --- table statements (execute_table_statements.cpp)

    void ExecuteTableStatement();

    // --- fields, in the model's order

    TQueryStatement& Statement;       // the owning handle; nested queries share it
    TDataQuery* ParentQuery = nullptr;  // outer query of a sub-query, main query of a partner
    std::vector<std::unique_ptr<TDataQuery>> SubQueries;   // in the order parsed
    std::vector<std::unique_ptr<TDataQuery>> SetPartners;  // in statement order
    bool HasResult = false;           // a SELECT produced its result; parsing returns at once
    std::uint8_t StatementKind = 0;
    bool IndexNoCase = false;         // CREATE NOCASE INDEX
    bool IndexUnique = false;         // CREATE UNIQUE INDEX
    bool Parenthesised = false;       // began with "(" and must end with ")"
    double ElapsedTime = 0;           // seconds spent executing
    bool LiveRequested = false;       // a live result is wanted; tables open writable
    std::int32_t RowsAffected = 0;
    std::int32_t MaxRows = -1;        // -1: no limit
    bool Distinct = false;
    bool AggregateInExpression = false;  // a select-list expression holds aggregates
    bool HasAvg = false;
    bool HasStdDev = false;
    bool HasRunSum = false;
    bool ComputedColumns = false;     // a select column is not a plain table column
    bool CannedOnly = false;          // (select-list validation)
    bool HasScanCondition = false;    // (WHERE analysis)
    bool HasPostJoinCondition = false;
    bool SeveralTables = false;       // a comma list or any join
    bool NoJoinOptimize = false;
    bool JoinOptimizeCosts = false;
    bool HasWhere = false;
    bool HasHaving = false;
    bool HasOrderBy = false;
    bool OrderByAdded = false;        // the parser added ORDER BY 1 to an IN sub-query
    bool OrderByByIndex = false;      // (validation)
    std::uint8_t OrderByIndex = 0;
    bool OrderByComputed = false;
    std::vector<std::unique_ptr<TOrderByField>> OrderByList;
    bool OrderByNoCase = false;
    bool Grouped = false;
    std::vector<std::unique_ptr<TGroupByField>> GroupByList;
    bool SingleGroup = false;         // (validation)
    bool QuickAggregate = false;      // (validation)
    std::uint8_t QuickAggregateIndex = 0;
    bool HavingPresent = false;
    bool LiveResult = false;          // (validation)
    bool BorrowedCursor = false;      // the result cursor is the first source table's cursor
    std::uint8_t SubQueryKind = kSubQueryNone;
    std::uint8_t SetOperationKind = 0;
    std::string TargetTable;          // INTO table, or the table of kinds 5 to 17
    std::string NewTableName;         // RENAME TABLE ... TO
    bool Exclusive = false;           // EXPORT or IMPORT ... EXCLUSIVE
    std::string IndexName;            // OPTIMIZE ... ON, DROP INDEX
    std::string FileName;             // EXPORT ... TO, IMPORT ... FROM
    char Delimiter = '\0';            // the parser stores ',' when DELIMITER is absent
    bool WithHeaders = false;
    std::optional<std::vector<std::string>> ColumnNames;  // COLUMNS (...), made on first use
    std::string DateFormat = "yyyy-mm-dd";
    std::string TimeFormat = "hh:mm:ss.zzz ampm";
    char DecimalSeparator = '.';
    bool ForceIndexRebuild = false;
    TDataDirectory* ResultDatabase = nullptr;  // database of the target or result table
    TDataCursor* ResultCursor = nullptr;  // owned unless BorrowedCursor
    bool ResultTableTemporary = false;  // the result table is deleted with the cursor
    // The canned result's other table (see SpillResult), nullptr until used.
    TDataCursor* SpareResultCursor = nullptr;
    TDataDirectory* SpareResultDatabase = nullptr;
    bool ResultSpilled = false;       // ResultCursor is the private folder's table
    bool ResultUnwritten = false;     // ResultCursor's table is empty as it was made
    std::unique_ptr<TTableDefinition> ResultDefinition;  // as the result table was made
    // Per result table field: hidden, origin text, origin field number, origin database.
    struct TResultOrigin {
        bool Hidden = false;
        std::string Name;
        std::int16_t Number = 0;
        std::string Database;
    };
    std::vector<TResultOrigin> ResultOrigins;
    bool BlobColumns = false;         // (validation)
    std::vector<std::unique_ptr<TSourceTable>> SourceTables;    // FROM, target and joined tables
    std::vector<std::unique_ptr<TSourceTable>> FunctionTables;  // of LASTAUTOINC, IDENT_CURRENT
    std::vector<TSourceTable*> TriedDrivers;                    // (join optimiser)
    const TSourceTable* Target = nullptr;  // the table an UPDATE or DELETE changes
    std::vector<std::unique_ptr<TJoinExpression>> JoinExpressions;  // in statement order
    std::vector<std::unique_ptr<TResultField>> ResultColumns;       // the select list
    // Aggregates found inside select-list expressions; validation moves them to the
    // end of the result columns. Owned here until then.
    std::vector<std::unique_ptr<TResultField>> AggregateColumns;
    std::vector<std::unique_ptr<TUpdateField>> UpdateFields;  // SET targets, INSERT columns
    std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;  // SET values, INSERT VALUES
    std::vector<std::unique_ptr<TCreateField>> ColumnDefinitions;
    std::vector<std::unique_ptr<TCreateIndex>> IndexDefinitions;
    std::unique_ptr<TCreateIndex> TextIndexDefinition;  // TEXT INDEX (...)
    bool JoinOptimizerFlag = false;   // join optimiser work values, cleared per execution
    std::int32_t JoinOptimizerValue1 = 0;
    std::int32_t JoinOptimizerValue2 = 0;
    TExpressionTree WhereCondition;
    TExpressionTree HavingCondition;
    TExpressionTree ScanCondition;
    TExpressionTree PostJoinCondition;
    TFilter* SubQueryFilter = nullptr;  // owned by the result cursor
    bool SubQueryPlanWritten = false;   // the "Sub-Query Execution" section is written
    // The result's values that answer IN (SELECT ...), read at the first outer row
    // of an execution; the outer operand folded as the filter folds it; the
    // matching rows of the last outer row, or -1 when the filter answered.
    std::unique_ptr<TSubQueryValues> SubQueryValues;
    TExpressionTree SubQueryProbe;
    std::int32_t SubQueryMatches = -1;
    bool FiltersApplied = false;        // join optimiser: a WHERE filter was set this execution
    std::int64_t AppliedFilterCost = 0; // the summed estimated costs of those filters
    bool Encrypted = false;
    std::string TablePassword;        // ENCRYPTED WITH '...'
    std::uint32_t Locale = 0;
    std::int32_t IndexPageSize = 4096;
    std::int32_t BlobBlockSize = 512;
    std::string TableDescription;
    std::int16_t UserMajorVersion = 1;
    std::uint16_t UserMinorVersion = 0;
    std::int32_t LastAutoInc = -1;
    bool NoBackup = false;
    std::int32_t CommitInterval = 0;  // COMMIT INTERVAL n
    bool Flush = false;               // COMMIT ... FLUSH
    bool EncryptedGiven = false;
    bool LocaleGiven = false;
    bool IndexPageSizeGiven = false;
    bool BlobBlockSizeGiven = false;
    bool DescriptionGiven = false;
    bool UserMajorVersionGiven = false;
    bool UserMinorVersionGiven = false;
    bool CommitIntervalGiven = false;
    std::int32_t TopCount = -1;       // TOP n; -1 none
    bool IfExists = false;
    bool IfNotExists = false;
    std::vector<std::string> StopWords;
    bool StopWordsGiven = false;
    TCharSet SpaceChars;
    bool SpaceCharsGiven = false;
    TCharSet IncludeChars;
    bool IncludeCharsGiven = false;
    bool SelectAll = false;           // the select list is the single item "*"
    std::optional<std::vector<std::string>> TransactionTables;  // START TRANSACTION WITH ...
    std::vector<std::unique_ptr<TFieldDefinition>> BuiltFieldDefs;  // (validation)
    std::vector<std::unique_ptr<TIndexDefinition>> BuiltIndexDefs;  // (validation)
    std::unique_ptr<TIndexDefinition> BuiltTextIndexDef;
    std::int32_t BuiltSecondaryCount = 0;  // secondary indexes among BuiltIndexDefs
    std::string StatementText;        // from the first word to the last token
    bool Identity = false;            // SELECT @@IDENTITY
    bool TableOptionsChanged = false;  // LAST AUTOINC given (ALTER TABLE validation also sets it)
    bool PlainColumns = false;        // (select-list validation)
    bool Aggregates = false;
    bool CountStar = false;           // the select list holds COUNT(*)
    std::size_t HiddenColumnCount = 0;  // aggregate columns appended after the written ones
    bool TableChanges = false;        // ALTER TABLE found something to change
    std::string ContextText;          // "<HEAD> SQL statement", for messages

  private:
    // Closes and frees a result cursor, deleting a temporary result table, and
    // closes its database (the private folder's lock file going with the last one).
    void DropResultTable(TDataCursor*& Cursor, TDataDirectory*& Database);
    // Creates the result table of ResultDefinition and ResultOrigins with Cursor
    // (named, not open) and opens it.
    void MakeResultTable(TDataCursor& Cursor);
    // One step of ExtractJoinConditions on the node held in Slot; true when the
    // node left WHERE (Slot is then empty or holds what stays).
    bool ClassifyCondition(TExpToken*& Slot);
    // A built primary index definition from a key item over Fields (CREATE and
    // ALTER TABLE).
    void BuildKeyDefinition(const TCreateIndex& Item, const std::vector<TFieldDefinition>& Fields,
                            TIndexDefinition& Index);
    std::int16_t ResolveKeyColumn(const TCreateIndexField& Column,
                                  const std::vector<TFieldDefinition>& Fields);
    void FillFieldDefinition(const TCreateField& Item, TFieldDefinition& Field);
    void ClearBuiltDefinitions();

    // --- parser (parse_statement.cpp: dispatch and shared clauses)

    TExpressionParser& Parser() const;
    TExpressionVerifier& Verifier() const;
    // When the current token is the keyword Word: reads past it and returns true.
    bool SkipKeyword(std::string_view Word);
    // ASC, ASCENDING, DESC or DESCENDING when written (read past); true for descending.
    bool ParseDirection();
    // A new node of Kind at the current token's position, recording this query.
    TExpressionTree NewNodeAtToken(std::uint8_t Kind, std::string_view Text);
    // Reads the statement head and returns the kind; raises for an unknown head.
    std::uint8_t ParseStatementHead();
    void ParseStatementBody();
    // A name token, optionally followed by "\" and a second one; the name written.
    std::string ParseTableName();
    void ExpectEndOfStatement();
    std::int32_t CountOpenParentheses();
    // A new source table with the next table number at Line, Column, named Name.
    TSourceTable& AddSourceTable(const std::string& Name, std::int32_t Line, std::int32_t Column);
    // Table name, correlation name (none of Stops when bare) and EXCLUSIVE.
    TSourceTable& ParseSourceTable(std::initializer_list<std::string_view> Stops);
    // Opening parentheses, ParseSourceTable, the duplicate check and joins.
    void ParseFromItem(std::initializer_list<std::string_view> Stops);
    // A correlation name: AS and a name token, or a bare name token none of Stops;
    // nothing when neither is there.
    std::optional<std::string> ParseCorrelationName(std::initializer_list<std::string_view> Stops);
    void ParseJoins(std::int32_t OpenParentheses);
    void ParseWhere();
    void ParseLocale();
    void ParseEncryption();
    void ParseJoinOptions();
    // The current integer constant within Min..Max (else the expected-item error for
    // "Integer"), read past.
    std::int64_t ParseInteger(std::int64_t Min, std::int64_t Max);
    // Raises Message + " in " + the context at Line, Column.
    [[noreturn]] void RaiseAt(std::int32_t Line, std::int32_t Column, const std::string& Message);
    // A nested query of this statement, parsed from the current token with this
    // query as its outer one, the current query switched to it meanwhile.
    void ParseNestedQuery(TDataQuery& Nested);

    // --- SELECT (parse_select.cpp)

    void ParseSelect();
    void ParseSelectItem();
    void AnalyseAggregate(TResultField& Field, const TExpToken& Aggregate);
    void ExtractAggregates(TExpToken* Node);
    void ParseGroupItem();
    void ParseOrderBy();
    void ParseOrderItem();
    // Item text, table and column name or column number of a GROUP BY or ORDER BY item.
    template <typename TItem>
    void TakeOrderItem(TItem& Item, TExpressionTree Node);
    void ParseTailOptions();
    void ParseSetOperations();

    // --- table definition and maintenance (parse_table_statements.cpp)

    void ParseCreateTable();
    void ParseAlterTable();
    void ParseAlterItem();
    void ParseCreateIndex();
    void ParseTableStatement();
    void ParseOptimize();
    void ParseRepair();
    void ParseExportImport();
    void ParseRename();
    void ParseDropIndex();
    // IF EXISTS, or IF NOT EXISTS, into Flag when written.
    void ParseIfExists(bool& Flag);
    void ParseIfNotExists(bool& Flag);
    // Column name and (required or optional) type into Field; NewName parses
    // REDEFINE's new name instead of the column name.
    void ParseColumnName(TCreateField& Field, bool TypeRequired, bool NewName);
    void ParseColumnOptions(TCreateField& Field);
    std::string ParseConstantValue(std::string_view What);
    // A key: CONSTRAINT name, UNIQUE, NOCASE, PRIMARY KEY, columns, compression.
    TCreateIndex& ParseKey();
    void ParseIndexColumns(TCreateIndex& Index, bool AllowEmpty);
    void ParseIndexColumn(TCreateIndex& Index);
    void ParseIndexOptions(bool& Unique, bool& NoCase);
    void ParseCompression(TCreateIndex& Index);
    void ParseTableOptions();
    // The text of a STOP WORDS, SPACE CHARS or INCLUDE CHARS value.
    std::string ParseTextIndexValue();
    void ParseTextOptions();
    // The first character of a string constant (DELIMITER, DECIMAL).
    char ParseCharacterConstant();
    std::string ParseFileName();

    // --- INSERT, UPDATE, DELETE, transactions (parse_data_changes.cpp)

    void ParseInsert();
    void ParseUpdate();
    void ParseDelete();
    void ParseStartTransaction();
    void ParseRollback();
    void ParseCommit();
    void ParseCommitClause();
    void ParseUpdateField(TUpdateField& Field);
    void ParseUpdateValue(TUpdateValue& Value, std::uint32_t Flags);
    void AddAllColumnsField();
};

}  // namespace vovida
