// Nested-loop join stepping: the join filter each TJoin puts on its other table's
// cursor, the matching records of one table, the combined rows of a table and the
// tables joined below it, the statement's driver loop, and the column readers and
// condition tests every row loop uses.
//
// NULL rules: a join comparison answered by a filter compares the outer value
// (folded into a constant) with the column in the engine's way, so NULL matches
// NULL (account keys with NULL sub-accounts). A table without a match reads as
// NULLs (its record buffer is cleared); a LEFT OUTER JOIN yields that NULL row
// once. A table that stands on no row supplies no values to the joins below it:
// they find nothing, rather than rows whose keys are NULL.
//
// A join's conditions are evaluated with the current row of every table they
// read. Mostly those are the owner and the tables above it, which stay put while
// the owner's joins step. Where the conditions of a join or of those below it (row
// conditions too) read a table under one of the owner's earlier joins, as a
// re-rooted order can leave them, the join's filter is set again whenever that
// table moves on, and a join that then finds no row makes that table move on
// again rather than ending the owner's row.
//
// A LEFT OUTER JOIN's part that the settling hung away from the table it hangs
// under carries that table as its guard: where the guard stands on no row, so
// does the part, as it would have below it.
#include <algorithm>
#include <cstring>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_tree.h"
#include "storage/lib/field_types.h"
#include "storage/sql/data_query.h"
#include "storage/sql/join_range.h"
#include "storage/sql/record_blocks.h"
#include "storage/sql/query_statement.h"
#include "storage/sql/source_table.h"

namespace vovida {

namespace {

constexpr std::uint16_t kStatusAtEnd = 8706;

bool IsTrue(const TExpToken& Node) {
    if (Node.IsNull || !Node.Value()) return false;
    return Node.Value()[0] != 0 || Node.Value()[1] != 0;
}

// Whether Node reads a column of a table other than Table.
bool ReadsOtherTable(const TExpToken* Node, const TSourceTable& Table) {
    if (!Node) return false;
    if (Node->Kind == kNodeColumn) {
        const auto* owner = dynamic_cast<const TSourceTable*>(Node->SourceTable);
        return owner && owner != &Table;
    }
    if (ReadsOtherTable(Node->Left, Table) || ReadsOtherTable(Node->Right, Table)) return true;
    for (const TExpToken* argument : Node->Arguments)
        if (ReadsOtherTable(argument, Table)) return true;
    return false;
}

bool ReadsTable(const TExpToken* Node, const TSourceTable& Table) {
    if (!Node) return false;
    if (Node->Kind == kNodeColumn) return Node->SourceTable == &Table;
    if (ReadsTable(Node->Left, Table) || ReadsTable(Node->Right, Table)) return true;
    for (const TExpToken* argument : Node->Arguments)
        if (ReadsTable(argument, Table)) return true;
    return false;
}

// Whether Test holds for Table or a table joined below it.
template <typename TTest>
bool AnyJoinedTable(const TSourceTable& Table, const TTest& Test) {
    if (Test(Table)) return true;
    for (const auto& join : Table.Joins)
        if (join->OtherTable && AnyJoinedTable(*join->OtherTable, Test)) return true;
    return false;
}

// Whether Node reads Table or a table joined below it.
bool ReadsJoinedTables(const TExpToken* Node, const TSourceTable& Table) {
    return AnyJoinedTable(Table, [&](const TSourceTable& Joined) { return ReadsTable(Node, Joined); });
}

// Whether Wanted is Table or a table joined below it.
bool IsJoinedTable(const TSourceTable* Wanted, const TSourceTable& Table) {
    return Wanted && AnyJoinedTable(Table, [&](const TSourceTable& Joined) { return &Joined == Wanted; });
}

// Whether the condition or guard of Join or of a join below it, or the row
// condition of a table joined there, reads Table or a table joined below Table.
bool SubtreeReadsJoinedTables(const TJoin& Join, const TSourceTable& Table) {
    if (IsJoinedTable(Join.Guard, Table)) return true;
    if (ReadsJoinedTables(Join.Condition.get(), Table)) return true;
    if (ReadsJoinedTables(Join.SubtreeCondition.get(), Table)) return true;
    if (!Join.OtherTable) return false;
    if (ReadsJoinedTables(Join.OtherTable->RowCondition.get(), Table)) return true;
    for (const auto& join : Join.OtherTable->Joins)
        if (SubtreeReadsJoinedTables(*join, Table)) return true;
    return false;
}

// Whether the conditions of Join and below it read a table below one of Join's
// owner's joins before Join.
bool ReadsTablesOfEarlierJoins(const TJoin& Join) {
    for (const auto& join : Join.Owner.Joins) {
        if (join.get() == &Join) return false;
        if (join->OtherTable && SubtreeReadsJoinedTables(Join, *join->OtherTable)) return true;
    }
    return false;
}

// A shallow copy of Node whose operands and arguments are not shared.
TExpressionTree CopyNodeOnly(const TExpToken& Node) {
    TExpressionTree copy = NewExpToken();
    copy->Assign(Node);
    copy->Left = nullptr;
    copy->Right = nullptr;
    copy->Arguments.clear();
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Column readers and condition tests

void TDataQuery::ReadSourceColumn(TExpressionOwner* Owner, const void* Record, TExpToken& Column) {
    (void)Owner, (void)Record;
    auto* table = dynamic_cast<TSourceTable*>(Column.SourceTable);
    if (!table || !table->Cursor || table->RecordBuffer.empty()) {
        Column.IsNull = true;
        return;
    }
    TDataCursor& cursor = *table->Cursor;
    const auto number = static_cast<std::int16_t>(Column.FieldNumber);
    const TFieldDefinition* field = cursor.FindTableFieldDefByNumber(number);
    if (!field) {
        Column.IsNull = true;
        return;
    }
    cursor.LoadColumnValue(*field, table->RecordBuffer.data(), Column, true);
}

void TDataQuery::ReadResultColumn(TExpressionOwner* Owner, const void* Record, TExpToken& Column) {
    (void)Owner;
    auto* query = dynamic_cast<TDataQuery*>(Column.Query);
    if (!query || !query->ResultCursor || !Record) {
        Column.IsNull = true;
        return;
    }
    TDataCursor& cursor = *query->ResultCursor;
    const TFieldDefinition* field = cursor.FindFieldDefByNumber(static_cast<std::int16_t>(Column.FieldNumber));
    if (!field) {
        Column.IsNull = true;
        return;
    }
    // Result rows are built zero-filled: a NULL's bytes are zero already.
    cursor.LoadColumnValue(*field, static_cast<const std::uint8_t*>(Record), Column, true);
}

bool TDataQuery::EvaluateScanCondition() {
    if (!ScanCondition) return true;
    EvaluateExpression(ScanCondition.get(), nullptr, &Statement, Locale, &ReadSourceColumn);
    return IsTrue(*ScanCondition);
}

bool TDataQuery::EvaluatePostJoinCondition() {
    if (!PostJoinCondition) return true;
    EvaluateExpression(PostJoinCondition.get(), nullptr, &Statement, Locale, &ReadSourceColumn);
    return IsTrue(*PostJoinCondition);
}

bool TDataQuery::EvaluateHaving(const std::uint8_t* Row) {
    if (!HavingCondition) return true;
    EvaluateExpression(HavingCondition.get(), Row, &Statement, Locale, &ReadResultColumn);
    return IsTrue(*HavingCondition);
}

// ---------------------------------------------------------------------------
// Join filters

TExpressionTree TJoin::RewriteCondition(const TExpToken* Node) const {
    if (!Node) return nullptr;
    TDataQuery& query = Owner.Query;
    TSourceTable& other = *OtherTable;
    auto fold = [&](const TExpToken* Reference, TExpToken* Value) {
        TExpressionTree constant = FoldToConstant(Reference, Value, nullptr, query.Locale,
                                                  &TDataQuery::ReadSourceColumn, &query.Statement);
        constant->SourceExpression = Value;
        return constant;
    };
    // A part that reads no column of the other table is a value of the outer row;
    // a comparison of such values is folded whole, so that it compares under the
    // statement's locale, not under the other table's, which its filter has.
    if (!ReadsTable(Node, other) && ContainsColumn(Node) &&
        (Node->Kind == kNodeBinary || Node->Kind == kNodeCompare || Node->Kind == kNodeUnary ||
         Node->Kind == kNodeExtendedBinary || Node->Kind == kNodeFunction)) {
        if ((IsComparisonCode(Node->Code) && Node->Left && Node->Right) || Node->Kind == kNodeFunction ||
            Node->Kind == kNodeExtendedBinary)
            return fold(Node, const_cast<TExpToken*>(Node));
    }
    switch (Node->Kind) {
        case kNodeUnary: {
            TExpressionTree copy = CopyNodeOnly(*Node);
            copy->Left = RewriteCondition(Node->Left).release();
            if (copy->Left) copy->Left->Parent = copy.get();
            return copy;
        }
        case kNodeBinary:
        case kNodeCompare: {
            if (IsComparisonCode(Node->Code) && Node->Left && Node->Right) {
                const bool leftOther = ReadsTable(Node->Left, other);
                const bool rightOther = ReadsTable(Node->Right, other);
                if (leftOther != rightOther && (ReadsOtherTable(Node->Left, other) ||
                                                ReadsOtherTable(Node->Right, other))) {
                    TExpToken* inner = leftOther ? Node->Left : Node->Right;
                    TExpToken* outer = leftOther ? Node->Right : Node->Left;
                    TExpressionTree copy = CopyNodeOnly(*Node);
                    if (!leftOther) copy->Code = MirroredComparisonCode(Node->Code);
                    copy->Left = CopyExpression(inner).release();
                    copy->Right = fold(inner, outer).release();
                    if (IsCaseConversion(inner) && IsCaseConversion(outer) &&
                        inner->Code == outer->Code)
                        copy->CaseInsensitive = true;
                    return copy;
                }
            }
            TExpressionTree copy = CopyNodeOnly(*Node);
            copy->Left = RewriteCondition(Node->Left).release();
            copy->Right = RewriteCondition(Node->Right).release();
            if (copy->Left) copy->Left->Parent = copy.get();
            if (copy->Right) copy->Right->Parent = copy.get();
            return copy;
        }
        case kNodeExtendedBinary:
        case kNodeFunction: {
            TExpressionTree copy = CopyNodeOnly(*Node);
            for (std::size_t i = 0; i < Node->Arguments.size(); ++i) {
                TExpToken* argument = Node->Arguments[i];
                TExpressionTree part;
                if (argument && !ReadsTable(argument, other) && ContainsColumn(argument))
                    part = fold(argument, argument);
                else
                    part = RewriteCondition(argument);
                if (part) part->Parent = copy.get();
                copy->SetArgument(i, part.release());
            }
            return copy;
        }
        default: return CopyExpression(Node);
    }
}

void TJoin::ApplyFilter() {
    if (!Condition || !OtherTable || !OtherTable->Cursor) return;
    TDataQuery& query = Owner.Query;
    TDataCursor& cursor = *OtherTable->Cursor;
    if (Filter) {
        cursor.ReevaluateFilter(Filter, query.Locale, &TDataQuery::ReadSourceColumn, &query.Statement);
        return;
    }
    TExpressionTree expression = RewriteCondition(Condition.get());
    Filter = cursor.AddFilter(0, std::nullopt, true, false, query.JoinOptimizeCosts, false, {},
                              true, expression.get());
    expression.release();
    if (query.PlanWanted())
        WriteConditionPlan(Filter->OptimizeLevel, Filter->Rewritten,
                           Filter->Expression ? Filter->Expression->EstimatedCost : 0);
    cursor.ActivateFilter(Filter);
}

void TJoin::WriteConditionPlan(std::uint8_t Level, bool Rewritten, std::int64_t Cost) {
    TDataQuery& query = Owner.Query;
    if (ContainsTextSearch(Condition.get())) {
        query.AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and "
                          "will show zero (0) for any I/O costs");
        query.AddPlanLine({});
    }
    if (ContainsNot(Condition.get())) {
        query.AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be "
                          "partially-optimized due to the need for an additional record scan "
                          "to remove deleted records");
        query.AddPlanLine({});
    }
    query.AddPlanLine("The expression:");
    query.AddPlanLine({});
    query.AddPlanLine(ExpressionToText(Condition.get()));
    query.AddPlanLine({});
    std::string line = Rewritten ? "has been rewritten and is " : "is ";
    line += TDataQuery::FilterLevelText(Level);
    if (query.JoinOptimizeCosts)
        line += " and is estimated to cost " + std::to_string(Cost) + " bytes per candidate row";
    query.AddPlanLine(line);
    query.AddPlanLine({});
}

void TJoin::WriteRowConditionPlan() {
    if (!OtherTable || !OtherTable->RowCondition || PlanWritten) return;
    TDataQuery& query = Owner.Query;
    if (query.PlanWanted()) {
        query.AddPlanLine("The expression:");
        query.AddPlanLine({});
        query.AddPlanLine(ExpressionToText(OtherTable->RowCondition.get()));
        query.AddPlanLine({});
        query.AddPlanLine("is UN-OPTIMIZED");
        query.AddPlanLine({});
    }
    PlanWritten = true;
}

void TJoin::DropFilter() {
    if (Filter && OtherTable && OtherTable->Cursor && TSafeObject::IsValid(OtherTable->Cursor) &&
        OtherTable->Cursor->IsOpen())
        OtherTable->Cursor->DropFilter(Filter, true);
    Filter = nullptr;
}

void TJoin::DropRange() {
    if (Range) {
        if (OtherTable && OtherTable->Range == Range.get()) OtherTable->Range = nullptr;
        if (OtherTable && TSafeObject::IsValid(OtherTable->Cursor)) Range->RestoreOrder();
        Range.reset();
    }
    RangeChecked = false;
}

bool TJoin::Step() {
    if (!RangeChecked) {
        // Once per execution, with the join order settled: an index range when an
        // index of the other table serves the condition's equalities.
        RangeChecked = true;
        ReadsEarlierJoins = ReadsTablesOfEarlierJoins(*this);
        if (Condition && OtherTable) Range = TJoinRange::Plan(*this);
        if (Range) {
            OtherTable->Range = Range.get();
            if (Owner.Query.PlanWanted()) {
                std::int64_t cost = 0;
                bool rewritten = false;
                const std::uint8_t level = Range->RateForPlan(Owner.Query.JoinOptimizeCosts, cost, rewritten);
                WriteConditionPlan(level, rewritten, cost);
            }
        }
    }
    if (GuardStandsOnNoRow()) return Kind == kJoinLeftOuter;
    if (Range)
        Range->Bind();
    else
        ApplyFilter();
    WriteRowConditionPlan();
    const bool found = Restart();
    return Kind == kJoinLeftOuter ? true : found;
}

bool TJoin::SubtreePasses() {
    if (!SubtreeCondition) return true;
    TDataQuery& query = Owner.Query;
    EvaluateExpression(SubtreeCondition.get(), nullptr, &query.Statement, query.Locale,
                       &TDataQuery::ReadSourceColumn);
    return IsTrue(*SubtreeCondition);
}

bool TJoin::GuardStandsOnNoRow() {
    if (!Guard || !Guard->NoRow) return false;
    OtherTable->StandOnNoRow();
    return true;
}

bool TJoin::Restart() {
    if (GuardStandsOnNoRow()) return false;
    bool found = OtherTable->First();
    if (!SubtreeCondition) return found;
    while (found && !SubtreePasses()) found = OtherTable->Next();
    if (!found) OtherTable->StandOnNoRow();
    return found;
}

bool TJoin::Advance() {
    while (OtherTable->Next())
        if (SubtreePasses()) return true;
    if (SubtreeCondition) OtherTable->StandOnNoRow();
    return false;
}

// ---------------------------------------------------------------------------
// Stepping

void TSourceTable::NextMatching() {
    TDataCursor& cursor = *Cursor;
    if (RecordBuffer.empty()) AllocRecordBuffer();
    for (;;) {
        if (Range) {
            // A candidate of the join's range: the join condition decides it.
            if (!Range->Next()) {
                AtEnd = true;
                NoRow = true;
                std::fill(RecordBuffer.begin(), RecordBuffer.end(), std::uint8_t{0});
                return;
            }
            AtEnd = false;
            if (RecordBuffer[0] != 0) continue;
            if (!Range->Passes()) continue;
        } else {
            // A SELECT never uses its tables' positions: it reads them in blocks.
            // The driving table of a loop that ends after n rows reads n + 1 at first.
            if (!Blocks && Query.StatementKind == kStatementSelect) {
                const std::int32_t limit = this == Query.GetFirstSourceTable() ? Query.RowLoopLimit() : -1;
                Blocks = std::make_unique<TRecordBlocks>(cursor, limit >= 0 && limit < INT32_MAX ? limit + 1 : 0);
            }
            const std::uint16_t status =
                Blocks ? Blocks->Next(RecordBuffer.data()) : cursor.GetNextRecord(RecordBuffer.data());
            if (status == kStatusAtEnd) {
                AtEnd = true;
                NoRow = true;
                std::fill(RecordBuffer.begin(), RecordBuffer.end(), std::uint8_t{0});
                return;
            }
            if (status != 0) cursor.CheckStatus(status);
            AtEnd = false;
            if (RecordBuffer[0] != 0) continue;
        }
        NoRow = false;
        if (!RowCondition) return;
        EvaluateExpression(RowCondition.get(), nullptr, &Query.Statement, Query.Locale,
                           &TDataQuery::ReadSourceColumn);
        if (IsTrue(*RowCondition)) return;
    }
}

void TSourceTable::StandOnNoRow() {
    if (RecordBuffer.empty()) AllocRecordBuffer();
    std::fill(RecordBuffer.begin(), RecordBuffer.end(), std::uint8_t{0});
    AtEnd = true;
    NoRow = true;
    for (auto& join : Joins)
        if (join->OtherTable) join->OtherTable->StandOnNoRow();
}

bool TSourceTable::StepJoins(bool StopAtMiss) {
    bool all = true;
    for (std::size_t i = 0; i < Joins.size(); ++i) {
        TJoin& join = *Joins[i];
        bool found = join.Step();
        // A join whose conditions read the tables of the joins before it may find
        // rows for another of their combined rows: they move on until it does.
        while (!found && all && join.ReadsEarlierJoins && AdvanceJoins(i)) found = join.Step();
        if (found) continue;
        all = false;
        if (StopAtMiss) break;
    }
    return all;
}

bool TSourceTable::NextFromCurrent() {
    for (NextMatching(); !AtEnd; NextMatching())
        if (Joins.empty() || StepJoins(false)) return true;
    EndJoins();
    return false;
}

void TSourceTable::EndJoins() {
    // The tables below stand on no row with it (a LEFT OUTER JOIN's NULL row), not
    // on the rows the last record found for them.
    if (this == Query.GetFirstSourceTable()) return;
    for (auto& join : Joins)
        if (join->OtherTable) join->OtherTable->StandOnNoRow();
}

bool TSourceTable::First() {
    if (Range) {
        Range->Restart();
    } else {
        Cursor->SetToBegin();
        if (Blocks) Blocks->Restart();
    }
    return NextFromCurrent();
}

bool TSourceTable::AdvanceJoins(std::size_t Count) {
    if (Count < 1) return false;
    TJoin& join = *Joins[Count - 1];
    if (join.Advance()) return true;
    if (!join.ReadsEarlierJoins) {
        if (!AdvanceJoins(Count - 1)) return false;
        bool result = join.Restart();
        if (!result && join.Kind == kJoinLeftOuter) result = true;
        return result;
    }
    // Its conditions read tables that the joins before it move on: each of their
    // combined rows sets its filter (or range) again, until one gives it a row.
    while (AdvanceJoins(Count - 1))
        if (join.Step()) return true;
    return false;
}

bool TSourceTable::Next() {
    if (NoRow) return false;
    if (Joins.empty()) {
        NextMatching();
        return !AtEnd;
    }
    if (AdvanceJoins(Joins.size())) return true;
    for (;;) {
        NextMatching();
        if (AtEnd) {
            EndJoins();
            return false;
        }
        if (StepJoins(true)) return true;
    }
}

// ---------------------------------------------------------------------------
// The driver loop

bool TDataQuery::FirstRow() {
    if (ScanCondition && !ContainsColumn(ScanCondition.get()) && !EvaluateScanCondition())
        return false;
    if (PostJoinCondition && !ContainsColumn(PostJoinCondition.get()) && !EvaluatePostJoinCondition())
        return false;
    TSourceTable* first = GetFirstSourceTable();
    return first && first->First();
}

bool TDataQuery::NextRow() {
    TSourceTable* first = GetFirstSourceTable();
    return first && first->Next();
}

}  // namespace vovida
