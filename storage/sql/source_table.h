// TSourceTable, one table a statement reads or writes; TJoin, one join edge from a
// table to another (built by the join optimiser); TJoinExpression, one JOIN ... ON
// as the parser found it.
//
// A source table is named at parse time: SetTableName splits the name into the
// database that holds the table and the table's file name. A name that is a path
// ("data/Orders.dat", "\Memory\Work") names its own database: the folder, or the
// in-memory database "Memory" when the folder is "Memory" in any case; a plain name
// lives in the statement's database. Paths may be written with "/" or "\"; the
// database name keeps "/".
//
// Ownership: a table owns its joins, its row condition, its record buffer and its
// cursor; a join owns its condition and drops its filter from the other table's
// cursor when it goes. The cursor and the database are engine objects registered
// with the database; they are freed only while they still test valid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/expr/exp_token.h"
#include "storage/expr/expression_context.h"

namespace vovida {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TFilter;
class TJoinRange;
class TRecordBlocks;
class TSourceTable;

// Join kinds.
constexpr std::uint8_t kJoinCartesian = 0;
constexpr std::uint8_t kJoinInner = 1;
constexpr std::uint8_t kJoinLeftOuter = 2;
constexpr std::uint8_t kJoinRightOuter = 3;

// One join edge: Owner is the outer side, OtherTable the inner side.
class TJoin {
  public:
    TJoin(TSourceTable& Owner, TSourceTable* OtherTable, TExpressionTree Condition,
          std::uint8_t Kind);
    // Drops the filter from the other table's cursor, then frees the condition.
    ~TJoin();
    TJoin(const TJoin&) = delete;
    TJoin& operator=(const TJoin&) = delete;

    // Whether the condition, or any join of the other table (recursively), reads
    // Table (the first column of a comparison decides).
    bool ReferencesTable(const TSourceTable& Table) const;
    // Walks the condition: parts that mix tables go to the other table's row
    // condition; for an inner join, single-table parts go to WHERE.
    void DistributeConditions();

    TSourceTable& Owner;                // the left side
    std::uint8_t Kind;                  // kJoin...
    TSourceTable* OtherTable;           // the right side, owned by the query
    TExpressionTree Condition;          // may be empty
    // The parts of the join's condition that read tables below the other table
    // (a RIGHT OUTER JOIN's ON, turned round): tested on each combination of the
    // rows below, once they are positioned; a combination that fails it is
    // passed over, and a LEFT OUTER JOIN without one passing gives its NULL row.
    TExpressionTree SubtreeCondition;
    // A table that must stand on a row for the join to find any: the table a LEFT
    // OUTER JOIN's part hung under in the statement, when the settling had to hang
    // the part elsewhere (after tables that part reads). Where the guard stands on
    // no row, the other table does too, as it would have under the guard.
    TSourceTable* Guard = nullptr;
    TFilter* Filter = nullptr;          // set on the other table's cursor, owned by that cursor
    std::unique_ptr<TJoinRange> Range;  // instead of the filter: an index range per outer row
    bool RangeChecked = false;          // this execution looked for a range
    // The condition, or that of a join below the other table, reads a table below
    // one of the owner's joins before this one (found with the range, once the
    // join order is settled): that table moves on while the owner's record stays,
    // and the other table is positioned again under the condition with its new
    // row; when it finds none, that table moves on again.
    bool ReadsEarlierJoins = false;
    std::uint8_t Level = 0;             // optimisation level of the condition on the other table
    bool PlanWritten = false;           // the row-condition plan has been written

    // --- stepping (join_stepping.cpp)

    // Sets (or re-evaluates for the owner's current record) the join filter on
    // the other table's cursor.
    void ApplyFilter();
    // The condition as a filter expression for the other table: the owner side's
    // values become constants that remember their expressions.
    TExpressionTree RewriteCondition(const TExpToken* Node) const;
    void WriteRowConditionPlan();
    // The plan entry of the join's condition on the other table.
    void WriteConditionPlan(std::uint8_t Level, bool Rewritten, std::int64_t Cost);
    void DropFilter();
    // Drops the range (the next execution looks for one again) and puts the other
    // table's cursor back into its former order.
    void DropRange();
    // Filter, plan, and the other table on its first matching row; a left outer
    // join always yields a row.
    bool Step();
    // The other table on its first (Restart) or next (Advance) combination of rows
    // that passes the subtree condition; false when there is none.
    bool Restart();
    bool Advance();
    bool SubtreePasses();
    // True, with the other table and those below it put on no row, when the
    // guard stands on no row.
    bool GuardStandsOnNoRow();
};

// One JOIN ... ON of the statement text. The condition belongs to the record until
// the join optimiser takes it (so a statement that never gets that far frees it).
class TJoinExpression {
  public:
    TJoinExpression(TDataQuery& Query, TSourceTable* Table, TExpressionTree Condition,
                    std::uint8_t Kind)
        : Query(Query), Kind(Kind), Table(Table), Condition(std::move(Condition)) {}
    TJoinExpression(const TJoinExpression&) = delete;
    TJoinExpression& operator=(const TJoinExpression&) = delete;

    TDataQuery& Query;          // owner
    std::uint8_t Kind;          // kJoinInner, kJoinLeftOuter or kJoinRightOuter
    TSourceTable* Table;        // the table named after JOIN, owned by the query
    TExpressionTree Condition;  // the ON condition
};

class TSourceTable : public TExpressionSourceTable {
  public:
    explicit TSourceTable(TDataQuery& Query);
    // Frees the row condition, the joins and the record buffer, frees the cursor
    // (which closes it) and closes the database.
    ~TSourceTable() override;
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;

    // Splits Name into the database name and the table name (the file name without
    // folder and data extension); an empty correlation name becomes the table name.
    // Nothing changes while the cursor is open, or when Name (with "\" read as "/")
    // equals the current table name.
    void SetTableName(std::string_view Name);
    // Stores Name as the correlation name unless the cursor is open.
    void SetCorrelationName(std::string_view Name);
    // Frees every join of the table.
    void ClearJoins();
    void FreeRecordBuffer();
    // Opens the table's database and a cursor on it in physical record order,
    // read-only unless Writable, exclusive when the table was named so; the
    // record buffer is emptied.
    void OpenCursor(bool Writable);
    // The order the statement's execution starts from: the cursor opens on its
    // primary index, and the first of these calls after the open switches it to
    // Slot (kNoActiveIndex: record order). Later calls change nothing.
    void TakeStartOrder(std::uint8_t Slot);
    // A zero-filled record buffer of the cursor's record-buffer size.
    void AllocRecordBuffer();
    // The 1-based position of field Name (-1 RecordID, -2 RecordHash, 0 none).
    std::int32_t FindField(std::string_view Name) const;
    // The number and name of the table's first field.
    void GetFirstField(std::int32_t& Number, std::string& Name) const;

    // --- join graph (join_graph.cpp)

    // ANDs Condition into a join of Kind (or a cartesian one) to Other, or appends
    // a new join; a nil condition changes nothing of an existing join.
    void AddJoinCondition(std::uint8_t Kind, TExpressionTree Condition, TSourceTable& Other);
    bool HasJoin(std::uint8_t Kind, const TSourceTable& Other) const;
    // The other table of each non-cartesian join gets this table's level + 1,
    // recursively.
    void SetJoinLevels();
    void DistributeJoinConditions();
    // The 1-based position of the last join whose other table Join refers to.
    std::size_t JoinInsertPosition(const TJoin& Join) const;

    // --- stepping (join_stepping.cpp): each answers whether a combined row of this
    // table and the tables joined below it is current.

    bool First();
    bool Next();
    // As First, from the cursor's current record.
    bool NextFromCurrent();
    void NextMatching();
    // Steps the joins in order (all of them, or up to the first that finds no row
    // when StopAtMiss); true when each found a row.
    bool StepJoins(bool StopAtMiss);
    bool AdvanceJoins(std::size_t Count);
    // Puts this table and every table joined below it on no row.
    void StandOnNoRow();
    // Puts the tables joined below this table, which found no more rows, on no row.
    void EndJoins();

    // The expression language's view (TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and
    // IDENT_CURRENT answer through the open cursor; the defaults without one).
    std::string GetTableName() const override { return TableName; }
    bool TextSearch(std::uint16_t FieldNumber, const std::string& ColumnName, std::string_view Text,
                    std::string_view Search) override;
    std::int32_t TextOccurs(std::uint16_t FieldNumber, const std::string& ColumnName,
                            std::string_view Text, std::string_view Search) override;
    std::int32_t GetLastAutoIncValue() override;

    TDataQuery& Query;                     // owner
    TDataDirectory* Database = nullptr;    // opened with the cursor
    TDataCursor* Cursor = nullptr;         // owned; may be the query's borrowed result cursor
    std::uint16_t JoinLevel = 0;           // 0 until validation numbers the tables
    std::int16_t TableNumber = 0;          // 1-based position among the statement's tables
    std::string DatabaseName;              // folder path, server database name or "Memory"
    std::string TableName;                 // file name without folder and data extension
    std::string CorrelationName;           // AS name, else the table name
    bool Exclusive = false;                // open the table exclusively
    bool StartOrderPending = false;        // opened; TakeStartOrder not called yet
    std::uint16_t RecordBufferSize = 0;
    std::vector<std::uint8_t> RecordBuffer;  // the table's current record while joining
    std::vector<std::unique_ptr<TJoin>> Joins;  // joins whose left side is this table
    bool AtBeginning = false;              // set while stepping
    bool AtEnd = false;
    // The table stands on no row: it found none, or the table its join reads
    // stands on none (a LEFT OUTER JOIN's part without a match). Its record buffer
    // reads as NULLs and the joins below it find nothing.
    bool NoRow = false;
    TExpressionTree RowCondition;          // tested on each candidate record while joining
    TJoinRange* Range = nullptr;           // the range of the join to this table, while it has one
    // A SELECT reads its tables' records in blocks (record_blocks.h): made at the
    // first read of an execution.
    std::unique_ptr<TRecordBlocks> Blocks;
    std::int32_t Line = 0;                 // position of the table name, for messages
    std::int32_t Column = 0;
};

}  // namespace vovida
