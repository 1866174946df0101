// Preparing a parsed statement: the validation of each kind, opening the source
// tables, name resolution (source tables, source columns, result columns), the
// ORDER BY, GROUP BY, DISTINCT and HAVING checks, and the targets and values of
// INSERT and UPDATE.
//
// Names compare without regard to case. An unqualified column that several tables
// have binds to the first of them, without an ambiguity error: the program's own
// statements rely on it.
#include <algorithm>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_tree.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/field_types.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

namespace {

// InsideAggregate applies this to parents and BindHavingAggregates to the HAVING tree. It holds
// only while the aggregate codes form one unbroken range.
bool IsAggregateNode(const TExpToken* Node) {
    return Node && Node->Kind == kNodeFunction && Node->Code >= kExpSum && Node->Code <= kExpStdDev;
}

// Whether an aggregate call encloses Node (through the parents the verifier set).
bool InsideAggregate(const TExpToken* Node) {
    // The climb starts at the parent, so an aggregate call is not taken to lie inside itself.
    for (const TExpToken* p = Node->Parent; p; p = p->Parent)
        if (IsAggregateNode(p)) return true;
    return false;
}

// Binds Column to field Number of Table with the field's type. Number is the
// table's own field number: a live result's cursor lists the result's columns by
// result position, so the table's definitions are read (RecordID and RecordHash
// from the cursor's pseudo fields).
void BindColumn(TExpToken& Column, TSourceTable& Table, std::int32_t Number) {
    const TFieldDefinition& field = Number < 0 ? Table.Cursor->GetFieldDefByPosition(Number)
                                               : Table.Cursor->GetTableFieldDefByPosition(Number);
    Column.SourceTable = &Table;
    // A negative pseudo-field number wraps here, -1 becoming 65535. Code that needs the number
    // back casts to a signed 16-bit value first.
    Column.FieldNumber = static_cast<std::uint16_t>(Number);
    Column.TableName = Table.CorrelationName;
    Column.Type = field.FieldType;
    Column.Subtype = field.Subtype;
    Column.Size = field.PhysicalSize;
    Column.Scale = field.PhysicalDecimals;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

void TDataQuery::ValidateStatement() {
    // Nested queries go first because this query reads their outcome: the column types and
    // LiveResult of an IN sub-query, the columns of an INSERT ... SELECT, and the partners' select
    // lists.
    for (auto& query : SubQueries) query->ValidateStatement();
    for (auto& partner : SetPartners) partner->ValidateStatement();
    // Set after the nested queries have been validated, so that this query's text is the one in
    // place for its own errors.
    if (!ContextText.empty()) Verifier().Context = ContextText;
    switch (StatementKind) {
        case kStatementSelect: ValidateSelect(); break;
        case kStatementInsert: ValidateInsert(); break;
        case kStatementUpdate: ValidateUpdate(); break;
        case kStatementDelete: ValidateDelete(); break;
        case kStatementCreateTable: ValidateCreateTable(); break;
        case kStatementAlterTable: ValidateAlterTable(); break;
        case kStatementCreateIndex: ValidateCreateIndex(); break;
        // For these statements, preparation ends with opening the target; no names are resolved
        // here.
        case kStatementEmptyTable:
        case kStatementOptimizeTable:
        case kStatementExportTable:
        case kStatementImportTable:
        case kStatementVerifyTable:
        case kStatementRepairTable:
        case kStatementUpgradeTable:
        case kStatementDropTable:
        case kStatementRenameTable:
        case kStatementDropIndex: OpenTargetCursor(); break;
        default: break;  // transactions need no preparation
    }
}

// ---------------------------------------------------------------------------
// Source tables

void TDataQuery::OpenSourceTables() {
    // Join levels count from 1 in the order of SourceTables at this moment.
    std::uint16_t level = 0;
    for (auto& table : SourceTables) {
        table->JoinLevel = ++level;
        table->OpenCursor(LiveRequested);
    }
    // The first table's locale is the default, which can only be read once its cursor is open.
    if (!LocaleGiven && !SourceTables.empty()) Locale = SourceTables.front()->Cursor->GetLocaleID();
    // The statement's texts compare under its locale whichever table's filter
    // tests them.
    for (auto& table : SourceTables) table->Cursor->SetFilterLocale(Locale);
}

// These tables are opened for shared use and without asking for a live cursor, whatever the
// statement requested for its source tables.
void TDataQuery::OpenFunctionTables() {
    for (auto& table : FunctionTables) {
        table->Exclusive = false;
        table->OpenCursor(false);
    }
}

// An empty name means the first table. When two tables share a correlation name, the earlier one
// is found.
TSourceTable* TDataQuery::FindSourceTable(const std::string& CorrelationName) const {
    if (CorrelationName.empty()) return GetFirstSourceTable();
    for (const auto& table : SourceTables)
        if (AnsiSameText(table->CorrelationName, CorrelationName)) return table.get();
    return nullptr;
}

// Returns the table and puts the field's number in FieldNumber. A whole-table lookup, by "*" or by
// an empty name when AllowEmpty is set, returns a table with FieldNumber 0, so callers that need a
// real column must test both.
TSourceTable* TDataQuery::FindSourceColumn(const std::string& CorrelationName,
                                           const std::string& ColumnName,
                                           std::int32_t& FieldNumber, bool AllowEmpty) const {
    FieldNumber = 0;
    const bool wholeTable = ColumnName == "*" || (AllowEmpty && ColumnName.empty());
    if (!CorrelationName.empty()) {
        TSourceTable* table = FindSourceTable(CorrelationName);
        if (!table || wholeTable) return table;
        FieldNumber = table->FindField(ColumnName);
        // A qualified name is tried in its own table only; there is no fallback to the others.
        return FieldNumber != 0 ? table : nullptr;
    }
    if (wholeTable) return GetFirstSourceTable();
    for (const auto& table : SourceTables) {
        FieldNumber = table->FindField(ColumnName);
        // The test is for not 0 rather than for above 0, because pseudo fields have negative
        // numbers.
        if (FieldNumber != 0) return table.get();
    }
    return nullptr;
}

// With a correlation name: the first column of that correlation whose source
// column is Name. Without: the first whose source column or result name is Name.
// Aggregate columns count for the source-column match only when asked.
TResultField* TDataQuery::FindResultColumn(bool IncludeAggregates, const std::string& ColumnName,
                                           std::int32_t& Number,
                                           const std::string& CorrelationName) const {
    Number = 0;
    for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
        TResultField& column = *ResultColumns[i];
        // With IncludeAggregates false, V does not match SUM(V) through its argument, but a SUM(V)
        // named S is still found as S when no correlation name is given.
        const bool sourceMatch = (IncludeAggregates || column.AggregateKind == kAggregateNone) &&
                                 AnsiSameText(column.ColumnName, ColumnName);
        const bool found = CorrelationName.empty()
                               ? sourceMatch || AnsiSameText(column.ResultName, ColumnName)
                               : sourceMatch && AnsiSameText(column.TableName, CorrelationName);
        if (found) {
            // Numbers are result positions counted from 1, leaving 0 for not found. The first
            // match in list order wins.
            Number = static_cast<std::int32_t>(i + 1);
            return &column;
        }
    }
    return nullptr;
}

// Compares whole trees and returns the first equal one. Hidden columns are searched too, which
// lets HAVING use an aggregate that is not a column of its own.
TResultField* TDataQuery::FindResultExpression(const TExpToken* Expression) const {
    for (const auto& column : ResultColumns)
        if (ExpressionsEqual(column->Expression.get(), Expression)) return column.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Column resolvers

void TDataQuery::UseResolver(bool (TDataQuery::*Resolver)(TExpToken&)) {
    if (!Resolver) {
        // A value that may name no column: any column is refused at once.
        Verifier().SetColumnResolver(this, [](TExpressionQuery*, TExpToken&) { return false; });
        return;
    }
    // A resolver stays in place until the next call, so each step chooses its own before it
    // verifies an expression. Nested queries may have left a different one behind.
    Verifier().SetColumnResolver(
        this, [this, Resolver](TExpressionQuery*, TExpToken& Column) { return (this->*Resolver)(Column); });
}

bool TDataQuery::ResolveSourceColumn(TExpToken& Column) {
    std::int32_t number = 0;
    TSourceTable* table = FindSourceColumn(Column.TableName, Column.Name, number, false);
    // A "*" finds a table but number 0, so it is refused here as a column.
    if (!table || number == 0 || !table->Cursor) return false;
    BindColumn(Column, *table, number);
    return true;
}

bool TDataQuery::ResolveConditionColumn(TExpToken& Column) {
    auto* query = dynamic_cast<TDataQuery*>(Column.Query);
    if (!query || query == this || query->SubQueryKind != kSubQueryIn)
        return ResolveSourceColumn(Column);
    // The operand of IN (SELECT ...): the sub-query's single result column.
    if (query->ResultColumns.empty()) return false;
    const TResultField& result = *query->ResultColumns.front();
    // A live sub-query has no result table of its own, so the operand is bound straight to the
    // source field. The signed cast brings back a negative pseudo-field number that was stored
    // unsigned.
    if (query->LiveResult && result.SourceTable && result.Computed == 0) {
        BindColumn(Column, *result.SourceTable, static_cast<std::int16_t>(result.FieldNumber));
        Column.Query = query;
        return true;
    }
    // Otherwise the operand reads the sub-query's result table, where the delivered column is
    // field 1.
    Column.FieldNumber = 1;
    Column.Type = result.ResultType;
    Column.Subtype = result.ResultSubtype;
    Column.Size = result.ResultSize;
    Column.Scale = result.ResultScale;
    return true;
}

// In HAVING SUM(V) > 5 AND ID > 2, the first pass binds V to its source table and lets ID through
// unbound; ID is bound later by ResolveResultColumn.
bool TDataQuery::ResolveHavingArgument(TExpToken& Column) {
    if (!InsideAggregate(&Column)) return true;  // bound by the second pass
    return ResolveSourceColumn(Column);
}

bool TDataQuery::ResolveResultColumn(TExpToken& Column) {
    std::int32_t number = 0;
    TResultField* result = FindResultColumn(true, Column.Name, number, Column.TableName);
    if (!result) return false;
    // A null SourceTable goes with a FieldNumber that is a position in the result row, not a field
    // of a source table.
    Column.SourceTable = nullptr;
    Column.FieldNumber = static_cast<std::uint16_t>(number);
    Column.TableName = result->TableName;
    Column.Type = result->ResultType;
    Column.Subtype = result->ResultSubtype;
    Column.Size = result->ResultSize;
    Column.Scale = result->ResultScale;
    return true;
}

// A null condition is accepted. The closing type check refuses a condition such as ID + 1, which
// verifies as an expression but is not a Boolean.
void TDataQuery::VerifyCondition(TExpToken* Condition) {
    if (!Condition) return;
    UseResolver(&TDataQuery::ResolveConditionColumn);
    Verifier().VerifyExpression(Condition, true, true);
    Verifier().RequireType(Condition, {kTypeBoolean}, false, kNoSubtype);
}

// ---------------------------------------------------------------------------
// SELECT

void TDataQuery::ValidateSelect() {
    // An Identity query needs just its target and a result table, so the select list and source
    // tables are passed over.
    if (Identity) {
        OpenTargetCursor();
        CreateResultTable();
        return;
    }
    // Cleared before the kind of result is decided, so that the steps below see GROUP BY alone.
    if (Grouped) Distinct = false;
    // Must come before the select list, whose binding and star expansion work on the open tables.
    OpenSourceTables();
    ValidateSelectList();
    if (!Grouped) {
        if (HasHaving && HavingCondition)
            Verifier().RaiseNodeError(HavingCondition.get(),
                                      "A GROUP BY clause must exist in order to use the HAVING clause");
        // Aggregates with no plain column beside them give one group over all rows, although no
        // GROUP BY was written.
        if (Aggregates && !PlainColumns) SingleGroup = true;
        CanUseIndexForAggregate();
    }
    // ORDER BY items must have their result positions before FindOrderByIndex, which looks at
    // ColumnNumber and not at names.
    if (HasOrderBy) ResolveOrderBy();
    FindOrderByIndex();

    // A live result hands out the first source table's own cursor. Otherwise control goes on
    // below, where a separate result table is created.
    if (CanBeLive()) {
        LiveResult = true;
        BorrowedCursor = true;
        if (WhereCondition) {
            VerifyCondition(WhereCondition.get());
            ExtractJoinConditions();
        }
        TSourceTable& first = *SourceTables.front();
        TDataCursor& cursor = *first.Cursor;
        const bool nested = SubQueryKind != kSubQueryNone || SetOperationKind != 0;
        // Only an outermost select marks the cursor as a statement's result and adds a reference
        // to the table; sub-queries and set partners are used within the statement.
        if (!nested) {
            cursor.StatementResult = true;
            if (cursor.SourceTable && cursor.GetTable()) cursor.GetTable()->IncRefCount();
        }
        OpenFunctionTables();
        SetLiveResultFields();
        ResultCursor = &cursor;
        // IN sub-queries and set partners run without an active index, as their order does not
        // matter. Other live results use the index found for ORDER BY, or index 0 when there is
        // none.
        const std::uint8_t order = SubQueryKind == kSubQueryIn || SetOperationKind != 0
                                       ? kNoActiveIndex
                                       : (OrderByByIndex ? OrderByIndex : 0);
        first.TakeStartOrder(order);
        cursor.SwitchIndex(order);
        return;
    }

    LiveResult = false;
    BorrowedCursor = false;
    for (auto& table : SourceTables) table->AllocRecordBuffer();
    ChainSourceTables();
    AddJoinClauses();
    ResolveRightOuterJoins();
    // The ORDER BY index is considered here only when TopCount is 0 or more; a negative count
    // switches it off. FindOrderByIndex then judges by the table now at the front.
    if (TopCount < 0)
        OrderByByIndex = false;
    else
        FindOrderByIndex();
    // The join extraction below may put another table first; an index found for
    // the ORDER BY belongs to the table that was first here.
    const TSourceTable* orderedFirst = SourceTables.front().get();
    if (WhereCondition) {
        VerifyCondition(WhereCondition.get());
        ExtractJoinConditions();
    }
    // HAVING takes two passes. The first binds the columns inside aggregates, so the calls can be
    // compared with the select list's bound expressions; BindHavingAggregates then turns each
    // matched call into a result column; the second pass resolves names against the result and
    // types the whole tree.
    if (HavingCondition) {
        UseResolver(&TDataQuery::ResolveHavingArgument);
        Verifier().VerifyExpression(HavingCondition.get(), true, true);
        BindHavingAggregates(HavingCondition.get());
        UseResolver(&TDataQuery::ResolveResultColumn);
        Verifier().VerifyExpression(HavingCondition.get(), true, true);
        Verifier().RequireType(HavingCondition.get(), {kTypeBoolean}, false, kNoSubtype);
    }
    SortSourceTables();
    RemoveRedundantJoins();
    if (Grouped)
        ResolveGroupBy();
    else if (Distinct)
        CheckDistinctColumns();
    if (ScanCondition) VerifyCondition(ScanCondition.get());
    if (SourceTables.size() > 1) {
        PrepareAndDistributeJoins();
        if (WhereCondition) ExtractJoinConditions();
        CheckJoins();
        // Searched again only if an index was in use, so a choice already switched off above stays
        // off.
        if (OrderByByIndex && GetFirstSourceTable() != orderedFirst) FindOrderByIndex();
    }
    // The result table is made once the columns, grouping and joins are settled.
    OpenTargetCursor();
    CreateResultTable();
    OpenFunctionTables();
}

// ORDER BY and GROUP BY items resolve alike; Limit is what the result index holds.
namespace {

// After this, each item holds a result position counted from 1 in ColumnNumber, whether it was
// written as a number or a name.
template <typename TItem>
void ResolveItems(TDataQuery& Query, std::vector<std::unique_ptr<TItem>>& Items,
                  std::size_t Limit, const std::string& Clause) {
    TExpressionVerifier& verifier = Query.GetStatement().GetVerifier();
    if (Items.size() > Limit) {
        // The error points at the first item past the limit.
        const TExpToken* at = Items[Limit]->Item.get();
        verifier.RaiseError(at ? at->Line : 0, at ? at->Column : 0,
                            "Maximum number of " + Clause + " columns (" + std::to_string(Limit) +
                                ") exceeded");
    }
    for (auto& item : Items) {
        TExpToken* node = item->Item.get();
        const std::int32_t line = node ? node->Line : 0;
        const std::int32_t column = node ? node->Column : 0;
        if (item->ColumnName.empty()) {
            // An empty name marks an item written as a number. The range check protects the index
            // below: with three result columns, 0 and 4 are both refused.
            if (item->ColumnNumber < 1 ||
                item->ColumnNumber > static_cast<std::int32_t>(Query.ResultColumns.size()))
                verifier.RaiseExpected(node, "column number");
            if (Query.ResultColumns[static_cast<std::size_t>(item->ColumnNumber - 1)]->ResultType ==
                kTypeBlob)
                verifier.RaiseError(line, column, "Invalid " + Clause + " BLOB column number");
            continue;
        }
        std::int32_t number = 0;
        // Aggregates are not matched by their argument here, so ORDER BY V does not pick SUM(V),
        // though its result name works.
        TResultField* result = Query.FindResultColumn(false, item->ColumnName, number, item->TableName);
        if (!result) verifier.RaiseExpected(node, "column name");
        item->ColumnNumber = number;
        if (result->ResultType == kTypeBlob)
            verifier.RaiseError(line, column, "Invalid " + Clause + " BLOB column name");
    }
}

}  // namespace

void TDataQuery::ResolveOrderBy() {
    ResolveItems(*this, OrderByList, kMaxOrderByColumns, "ORDER BY");
}

void TDataQuery::ResolveGroupBy() {
    // Without ORDER BY the primary index copies the GroupBy index and ends in
    // RecordID, so one column less fits.
    const std::size_t limit = HasOrderBy ? kMaxGroupByColumns : kMaxGroupByColumns - 1;
    ResolveItems(*this, GroupByList, limit, "GROUP BY");
}

// DISTINCT covers the whole row, so one BLOB anywhere in the list raises, whereas ORDER BY and
// GROUP BY test only the columns they name.
void TDataQuery::CheckDistinctColumns() {
    if (ResultColumns.size() > kMaxResultColumns) {
        const TExpToken* at = ResultColumns[kMaxResultColumns]->Expression.get();
        Verifier().RaiseError(at ? at->Line : 0, at ? at->Column : 0,
                              "Maximum number of DISTINCT columns (" +
                                  std::to_string(kMaxResultColumns) + ") exceeded");
    }
    for (const auto& column : ResultColumns)
        if (column->ResultType == kTypeBlob) {
            const TExpToken* at = column->Expression.get();
            Verifier().RaiseError(at ? at->Line : 0, at ? at->Column : 0,
                                  "Invalid DISTINCT BLOB column");
        }
}

// Called more than once while a SELECT is validated, so the three results are reset first. An
// early return then means that no index serves the order.
void TDataQuery::FindOrderByIndex() {
    OrderByByIndex = false;
    OrderByIndex = 0;
    OrderByComputed = false;
    if (!HasOrderBy || OrderByList.empty() || SourceTables.empty()) return;
    TSourceTable& first = *SourceTables.front();
    TIndexDefinition wanted;
    wanted.CaseInsensitive = OrderByNoCase;
    bool otherTable = false;
    std::size_t k = 0;
    for (const auto& item : OrderByList) {
        const std::int32_t number = item->ColumnNumber;
        if (number < 1 || number > static_cast<std::int32_t>(ResultColumns.size())) return;
        const TResultField& column = *ResultColumns[static_cast<std::size_t>(number - 1)];
        // An aggregate orders by its value, which no index of its argument gives.
        if (column.Computed != 0 || column.AggregateKind != kAggregateNone) {
            // This is why a column of another table is only noted in otherTable and not returned
            // on at once: a later computed item must still set OrderByComputed.
            OrderByComputed = true;
            return;
        }
        // A column of another table is not in the first table's indexes.
        if (column.SourceTable != &first) otherTable = true;
        // Items past the array's end are counted but not stored; the test after the loop gives up
        // when there were too many.
        if (k < wanted.FieldNumbers.size()) {
            wanted.FieldNumbers[k] = static_cast<std::int16_t>(column.FieldNumber);
            wanted.DescendingFields[k] = item->Descending;
        }
        // One descending item marks the whole definition: V DESC, ID gives field flags true and
        // false, and Descending true.
        if (item->Descending) wanted.Descending = true;
        ++k;
    }
    if (!SetPartners.empty() || otherTable || k > wanted.FieldNumbers.size()) return;
    wanted.FieldCount = static_cast<std::uint8_t>(k);
    TDataCursor& cursor = *first.Cursor;
    const std::int32_t last = cursor.GetSecondaryIndexCount();
    // Slot 0 is tried besides the secondary indexes, hence the inclusive bound: with two secondary
    // indexes, slots 0, 1 and 2 are tested. The lowest matching slot wins.
    for (std::int32_t slot = 0; slot <= last; ++slot) {
        const TIndexDefinition* candidate = cursor.GetIndexDef(slot);
        if (!candidate) continue;
        if (cursor.IndexMatchesDefinition(wanted, *candidate, !OrderByAdded, true)) {
            OrderByByIndex = true;
            OrderByIndex = static_cast<std::uint8_t>(slot);
            return;
        }
    }
}

bool TDataQuery::CanUseIndexForAggregate() {
    QuickAggregate = false;
    QuickAggregateIndex = 0;
    // Hidden columns count in the size, so MAX(ID) + 1, which has its hidden MAX as a second
    // column, does not qualify.
    if (!SubQueries.empty() || SourceTables.size() != 1 || ResultColumns.size() != 1) return false;
    const TResultField& column = *ResultColumns.front();
    // COUNT(*) needs no particular index and leaves QuickAggregateIndex at 0.
    if (column.CountStar) {
        QuickAggregate = true;
        return true;
    }
    if ((column.AggregateKind != kAggregateMin && column.AggregateKind != kAggregateMax) ||
        column.Computed != 0 || !column.SourceTable)
        return false;
    const std::int16_t field = static_cast<std::int16_t>(column.FieldNumber);
    std::uint8_t index = 0;
    // MIN and MAX qualify only over a bare column for which the cursor finds an index.
    if (!column.SourceTable->Cursor->FindIndexForFields(1, &field, index, false, false))
        return false;
    QuickAggregate = true;
    QuickAggregateIndex = index;
    return true;
}

// Rewrites the tree in place between the two HAVING passes.
void TDataQuery::BindHavingAggregates(TExpToken* Node) {
    if (!Node) return;
    if (IsAggregateNode(Node)) {
        TResultField* result = FindResultExpression(Node);
        // The call must equal a column of the result, written or hidden; otherwise there is no
        // value to refer to.
        if (!result) Verifier().RaiseNodeError(Node, "Expression in HAVING clause not found in source columns");
        // Counts up to the matched object itself, so the third column gives 3.
        std::int32_t number = 1;
        for (const auto& column : ResultColumns) {
            if (column.get() == result) break;
            ++number;
        }
        for (TExpToken*& argument : Node->Arguments) FreeExpression(argument);
        Node->Arguments.clear();
        Node->Kind = kNodeColumn;
        Node->Code = 0;
        // The second pass looks this node up by name. The cleared TableName lets it match on the
        // result name, which an aggregate needs when its source column has another name.
        Node->Name = result->ResultName;
        Node->TableName.clear();
        Node->SourceTable = nullptr;
        Node->FieldNumber = static_cast<std::uint16_t>(number);
        Node->Type = result->ResultType;
        Node->Subtype = result->ResultSubtype;
        Node->Size = result->ResultSize;
        Node->Scale = result->ResultScale;
        return;
    }
    // Either child may be null, as with a unary operator; the test at the top handles that.
    if (Node->Kind == kNodeUnary || Node->Kind == kNodeBinary) {
        BindHavingAggregates(Node->Left);
        BindHavingAggregates(Node->Right);
    }
}

// ---------------------------------------------------------------------------
// INSERT, UPDATE, DELETE

void TDataQuery::ValidateInsert() {
    OpenSourceTables();
    for (auto& table : SourceTables) table->AllocRecordBuffer();
    TDataQuery* select = nullptr;
    for (auto& query : SubQueries)
        if (query->SubQueryKind == kSubQueryInsertSelect) select = query.get();
    if (select) {
        // Hidden aggregate columns serve the sub-query's own expressions and are not inserted.
        const std::size_t written = select->WrittenColumnCount();
        for (std::size_t i = 0; i < written; ++i) {
            const TResultField& column = *select->ResultColumns[i];
            auto value = std::make_unique<TUpdateValue>(*this);
            value->ValueText = column.ExpressionText;
            // A live select has no result table, so the value is a copy of the column's
            // expression, evaluated on the source row. Otherwise the value is a column node
            // reading field i + 1 of the sub-query's result.
            if (select->LiveResult) {
                value->Value = CopyExpression(column.Expression.get());
            } else {
                value->Value = NewExpToken();
                TExpToken& node = *value->Value;
                node.Kind = kNodeColumn;
                node.Query = select;
                node.TableName = column.TableName;
                node.Name = column.ResultName;
                node.Text = column.ResultName;
                node.FieldNumber = static_cast<std::uint16_t>(i + 1);
                node.Type = column.ResultType;
                node.Subtype = column.ResultSubtype;
                node.Size = column.ResultSize;
                node.Scale = column.ResultScale;
                // The position lets a later error about the values point into the SELECT text.
                if (column.Expression) {
                    node.Line = column.Expression->Line;
                    node.Column = column.Expression->Column;
                }
            }
            UpdateValues.push_back(std::move(value));
        }
    }
    // Must follow the loop above, because it compares the number of values with the number of
    // columns.
    ResolveUpdateColumns(true);
    // Values from a SELECT were verified with the sub-query. VerifyUpdateValues would also refuse
    // them, since for INSERT it allows no columns in a value.
    if (!select) VerifyUpdateValues();
    OpenFunctionTables();
}

// Serves DELETE as well.
void TDataQuery::ValidateUpdate() {
    OpenSourceTables();
    Target = GetFirstSourceTable();
    for (auto& table : SourceTables) table->AllocRecordBuffer();
    ChainSourceTables();
    AddJoinClauses();
    ResolveRightOuterJoins();
    if (WhereCondition) {
        VerifyCondition(WhereCondition.get());
        ExtractJoinConditions();
    }
    SortSourceTables();
    RemoveRedundantJoins();
    // DELETE assigns nothing, so it skips the columns and values but shares all the table,
    // condition and join steps.
    if (StatementKind == kStatementUpdate) {
        ResolveUpdateColumns(false);
        VerifyUpdateValues();
    }
    if (WhereCondition) VerifyCondition(WhereCondition.get());
    if (ScanCondition) VerifyCondition(ScanCondition.get());
    if (SourceTables.size() > 1) {
        PrepareAndDistributeJoins();
        if (WhereCondition) ExtractJoinConditions();
        CheckJoins();
    }
    OpenFunctionTables();
}

void TDataQuery::ValidateDelete() {
    ValidateUpdate();
}

// Builds a new list so that a star can grow into several fields in place, then copies each bound
// column's number and type into its field. Raises unless columns and values match in number.
void TDataQuery::ResolveUpdateColumns(bool InsertMode) {
    TSourceTable* target = GetFirstSourceTable();
    std::vector<std::unique_ptr<TUpdateField>> fields;
    for (auto& item : UpdateFields) {
        TExpToken* node = item->Column.get();
        if (item->ColumnName == "*") {
            std::int32_t number = 0;
            TSourceTable* table = FindSourceColumn(item->TableName, "*", number, false);
            // A star is accepted only in INSERT and only for the target table.
            if (!InsertMode || !table || table != target) Verifier().RaiseExpected(node, "column name");
            const auto& defs = target->Cursor->GetFieldDefs();
            for (std::size_t i = 0; i < defs.size(); ++i) {
                // Hidden fields are skipped but still counted. With A, a hidden field and B, the
                // bound numbers are 1 and 3.
                if (defs[i].Hidden) continue;
                auto field = std::make_unique<TUpdateField>(*this);
                field->ColumnName = defs[i].Name;
                field->ColumnText = defs[i].Name;
                field->Column = NewExpToken();
                field->Column->Kind = kNodeColumn;
                field->Column->Name = defs[i].Name;
                field->Column->Text = defs[i].Name;
                field->Column->Query = this;
                field->Column->Line = node ? node->Line : 0;
                field->Column->Column = node ? node->Column : 0;
                fields.push_back(std::move(field));
                // The local pointer is empty after the move, so the new field is reached through
                // the list.
                TUpdateField& added = *fields.back();
                BindColumn(*added.Column, *target, static_cast<std::int32_t>(i + 1));
            }
            continue;
        }
        std::int32_t number = 0;
        TSourceTable* table = FindSourceColumn(item->TableName, item->ColumnName, number, false);
        if (!table || number == 0) Verifier().RaiseExpected(node, "column name");
        if (table != target)
            Verifier().RaiseError(node ? node->Line : 0, node ? node->Column : 0,
                                  "Only columns from the table being updated can be assigned a value");
        if (node) BindColumn(*node, *table, number);
        // The move leaves an empty pointer in the old list, which is replaced as a whole below and
        // not read again before that.
        fields.push_back(std::move(item));
    }
    UpdateFields = std::move(fields);
    for (auto& field : UpdateFields) {
        const TExpToken& node = *field->Column;
        field->SourceTable = target;
        field->FieldNumber = node.FieldNumber;
        field->ColumnName = node.Name;
        field->DataType = node.Type;
        field->DataSubtype = node.Subtype;
        field->Size = static_cast<std::uint16_t>(node.Size);
        field->Scale = node.Scale;
    }
    if (UpdateValues.size() != UpdateFields.size()) {
        // With too many values the error points at the last column, or at the first value when
        // there are no columns. With three columns and two values it points at the third column.
        const TExpToken* at = nullptr;
        if (UpdateValues.size() > UpdateFields.size())
            at = UpdateFields.empty() ? UpdateValues.front()->Value.get()
                                      : UpdateFields.back()->Column.get();
        else
            at = UpdateFields[UpdateValues.size()]->Column.get();
        Verifier().RaiseError(at ? at->Line : 0, at ? at->Column : 0,
                              "The number of columns must match match the number of values");
    }
    for (const auto& field : UpdateFields)
        if (field->DataType == kTypeBlob) BlobColumns = true;
}

// Needs UpdateFields bound, because each value is checked against its column's type.
void TDataQuery::VerifyUpdateValues() {
    const bool insert = StatementKind == kStatementInsert;
    // INSERT VALUES has no source row, so a column in a value is refused. UPDATE may read the
    // current row, as in V = V + 1.
    UseResolver(insert ? nullptr : &TDataQuery::ResolveSourceColumn);
    for (std::size_t i = 0; i < UpdateValues.size() && i < UpdateFields.size(); ++i) {
        TExpToken* value = UpdateValues[i]->Value.get();
        TExpToken* column = UpdateFields[i]->Column.get();
        if (!value || !column) continue;
        Verifier().VerifyExpression(value, false, true);
        // Comes before the comparability check, so that a date or time constant is judged in its
        // converted form.
        Verifier().CoerceDateTimeConstant(column, value);
        Verifier().CheckComparable(column, value, true);
    }
}

}  // namespace vovida
