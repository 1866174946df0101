// The join structure of a statement and the classification of its conditions.
//
// Each source table keeps the joins (TJoin) whose outer side it is. Preparation
// chains every table to the next with a cartesian join, attaches each JOIN ... ON
// to the table it refers back to, turns RIGHT OUTER JOINs into LEFT OUTER JOINs by
// re-rooting the structure, moves the comparisons between two tables out of WHERE
// into inner joins, and drops the cartesian joins made redundant. What no join and
// no single table can take becomes the scan condition, tested on each combined row;
// parts of an ON condition that mix tables become the joined table's row condition.
//
// Every walk over the structure is bounded by the number of source tables, so a
// structure that is not a tree fails with an internal error instead of looping.
//
// The nested loop positions a table, then the tables below each of its joins in
// turn. A condition can only be evaluated once every table it reads stands on the
// current combination of rows, so the structure is settled before it is stepped
// (SettleJoins): a table written after a LEFT OUTER JOIN in the FROM list hangs
// outside the joined part, the joins of a table are put in an order in which each
// comes after the tables its conditions read, and a join that no order can serve
// so hangs under the last table it reads where that keeps its meaning. What is
// settled is checked: a tree rooted at the first table (the target of a data
// change), each condition after the tables it reads. Where those moves find no
// order (joins in two branches reading each other's tables), the structure is
// arranged afresh part by part (TArrangement): it finds an order wherever one
// exists, and where none does the LEFT OUTER parts read each other's tables
// around, which the statement is refused for.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "storage/engine/data_cursor.h"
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

bool IsComparison(const TExpToken* Node) {
    return Node && (Node->Kind == kNodeBinary || Node->Kind == kNodeCompare) &&
           IsComparisonCode(Node->Code);
}
bool IsNot(const TExpToken* Node) {
    return Node && Node->Kind == kNodeUnary && Node->Code == kExpNot;
}
bool IsAndOr(const TExpToken* Node) {
    return Node && Node->Kind == kNodeBinary && (Node->Code == kExpAnd || Node->Code == kExpOr);
}
// A column of another query: the operand of IN (SELECT ...).
bool IsForeignColumn(const TExpToken* Node, const TDataQuery& Query) {
    const auto* owner = dynamic_cast<const TDataQuery*>(Node->Query);
    return owner && owner != &Query;
}

// Takes the subtree held in Slot out of its tree.
TExpressionTree Detach(TExpToken*& Slot) {
    TExpressionTree tree(Slot);
    Slot = nullptr;
    if (tree) tree->Parent = nullptr;
    return tree;
}

// Replaces the binary node in Slot by its operand Kept (the other one is gone).
void ReplaceByOperand(TExpToken*& Slot, TExpToken*& Kept) {
    TExpToken* node = Slot;
    TExpToken* kept = Kept;
    Kept = nullptr;
    kept->Parent = node->Parent;
    Slot = kept;
    TExpressionTree freed(node);
}

// Whether the condition refers to Table: the first column of a comparison decides.
bool ConditionRefersTo(const TExpToken* Node, const TSourceTable& Table) {
    if (!Node) return false;
    if (IsNot(Node)) return ConditionRefersTo(Node->Left, Table);
    if (IsAndOr(Node)) return ConditionRefersTo(Node->Left, Table) || ConditionRefersTo(Node->Right, Table);
    if (!IsComparison(Node)) return false;
    const TExpToken* column = FindColumnReference(Node->Left);
    if (!column) column = FindColumnReference(Node->Right);
    if (!column) return false;
    if (column->SourceTable) return column->SourceTable == &Table;
    return AnsiSameText(column->TableName, Table.CorrelationName);
}

bool JoinReferences(const TJoin& Join, const TSourceTable& Table, std::size_t Depth) {
    if (ConditionRefersTo(Join.Condition.get(), Table)) return true;
    if (!Join.OtherTable || Depth > Join.Owner.Query.SourceTables.size()) return false;
    for (const auto& join : Join.OtherTable->Joins)
        if (JoinReferences(*join, Table, Depth + 1)) return true;
    return false;
}

// Every comparison outside other comparisons turned around.
void ReverseComparisons(TExpToken* Node) {
    if (!Node) return;
    if (IsComparison(Node)) {
        ReverseComparison(Node);
        return;
    }
    if (Node->Kind == kNodeUnary || Node->Kind == kNodeBinary) {
        ReverseComparisons(Node->Left);
        ReverseComparisons(Node->Right);
    }
}

void SetLevelsFrom(TSourceTable& Table, std::size_t Depth) {
    if (Depth > Table.Query.SourceTables.size())
        Table.Query.RaiseInternalError("Internal error: join optimization error");
    for (auto& join : Table.Joins) {
        if (join->Kind == kJoinCartesian || !join->OtherTable) continue;
        join->OtherTable->JoinLevel = static_cast<std::uint16_t>(Table.JoinLevel + 1);
        SetLevelsFrom(*join->OtherTable, Depth + 1);
    }
}

// One step of TJoin::DistributeConditions; true when the node left the condition.
bool DistributePart(TJoin& Join, TExpToken*& Slot, bool UnderOr) {
    TExpToken* node = Slot;
    if (!node) return false;
    TDataQuery& query = Join.Owner.Query;
    bool spans = false;
    query.GetConditionTable(node, spans);
    // The single-table parts of an inner join go to WHERE, unless the join lies in
    // the part a LEFT OUTER JOIN supplies: there they decide whether that part has
    // a row, and WHERE would filter the NULL row out instead.
    const bool toWhere = Join.Kind == kJoinInner && !UnderOr &&
                         !query.OuterJoinOwner(Join.Owner);
    auto toRow = [&] {
        AppendAndCondition(Join.OtherTable->RowCondition, Detach(Slot));
        return true;
    };
    auto toStatement = [&] {
        query.AddWhereCondition(Detach(Slot));
        return true;
    };
    if (IsNot(node)) {
        if (spans) return toRow();
        if (toWhere) return toStatement();
        return false;
    }
    if (IsComparison(node)) {
        const bool left = ContainsColumn(node->Left);
        const bool right = ContainsColumn(node->Right);
        if (left && right) return spans ? toRow() : false;
        if (!left && !right) return false;
        if (right) ReverseComparison(node);
        if (spans) return toRow();
        if (toWhere) return toStatement();
        return false;
    }
    if (IsAndOr(node)) {
        const bool isOr = node->Code == kExpOr;
        if (isOr && spans) return toRow();
        if (!isOr && toWhere && !query.HasTwoTableComparison(node->Left) &&
            !query.HasTwoTableComparison(node->Right))
            return toStatement();
        const bool underOr = UnderOr || isOr;
        const bool movedLeft = DistributePart(Join, node->Left, underOr);
        const bool movedRight = DistributePart(Join, node->Right, underOr);
        if (movedLeft && movedRight) {
            TExpressionTree freed(node);
            Slot = nullptr;
            return true;
        }
        if (movedLeft) ReplaceByOperand(Slot, node->Right);
        if (movedRight) ReplaceByOperand(Slot, node->Left);
        return false;
    }
    if (node->Kind == kNodeExtendedBinary || node->Kind == kNodeFunction) {
        if (spans) return toRow();
        if (toWhere) return toStatement();
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// TJoin and the join graph of a table

bool TJoin::ReferencesTable(const TSourceTable& Table) const {
    return JoinReferences(*this, Table, 0);
}

void TJoin::DistributeConditions() {
    if (!Condition || !OtherTable) return;
    TExpToken* root = Condition.release();
    try {
        DistributePart(*this, root, false);
    } catch (...) {
        Condition.reset(root);
        throw;
    }
    Condition.reset(root);
}

void TSourceTable::AddJoinCondition(std::uint8_t Kind, TExpressionTree Condition,
                                    TSourceTable& Other) {
    for (auto& join : Joins) {
        if (join->OtherTable != &Other || (join->Kind != Kind && join->Kind != kJoinCartesian))
            continue;
        if (Condition) {
            AppendAndCondition(join->Condition, std::move(Condition));
            join->Kind = Kind;
        }
        return;
    }
    Joins.push_back(std::make_unique<TJoin>(*this, &Other, std::move(Condition), Kind));
}

bool TSourceTable::HasJoin(std::uint8_t Kind, const TSourceTable& Other) const {
    return std::any_of(Joins.begin(), Joins.end(), [&](const auto& join) {
        return join->Kind == Kind && join->OtherTable == &Other;
    });
}

void TSourceTable::SetJoinLevels() {
    SetLevelsFrom(*this, 0);
}

void TSourceTable::DistributeJoinConditions() {
    for (auto& join : Joins)
        if (join->Condition) join->DistributeConditions();
}

std::size_t TSourceTable::JoinInsertPosition(const TJoin& Join) const {
    std::size_t position = 0;
    for (std::size_t i = 0; i < Joins.size(); ++i)
        if (Joins[i]->OtherTable && Join.ReferencesTable(*Joins[i]->OtherTable)) position = i + 1;
    return position;
}

// ---------------------------------------------------------------------------
// Join-graph queries

TSourceTable* TDataQuery::FindJoinParent(std::uint8_t Kind, const TSourceTable& Table) const {
    for (const auto& table : SourceTables)
        for (const auto& join : table->Joins)
            if (join->Kind == Kind && join->OtherTable == &Table) return table.get();
    return nullptr;
}

TSourceTable* TDataQuery::FindJoinRoot(TSourceTable& Table, bool ThroughCartesian) const {
    TSourceTable* table = &Table;
    for (std::size_t steps = 0; steps <= SourceTables.size(); ++steps) {
        if (ThroughCartesian && table == GetFirstSourceTable()) return table;
        TSourceTable* parent = FindJoinParent(kJoinInner, *table);
        if (!parent) parent = FindJoinParent(kJoinLeftOuter, *table);
        if (!parent) parent = FindJoinParent(kJoinRightOuter, *table);
        if (!parent && ThroughCartesian) parent = FindJoinParent(kJoinCartesian, *table);
        if (!parent) return table;
        table = parent;
    }
    RaiseInternalError("Internal error: join optimization error");
}

bool TDataQuery::IsJoinedThrough(const TSourceTable& From, const TSourceTable& To) const {
    std::vector<const TSourceTable*> pending{&From};
    std::set<const TSourceTable*> seen{&From};
    while (!pending.empty()) {
        const TSourceTable* table = pending.back();
        pending.pop_back();
        for (const auto& join : table->Joins) {
            if (join->Kind == kJoinCartesian || !join->OtherTable) continue;
            if (join->OtherTable == &To) return true;
            if (seen.insert(join->OtherTable).second) pending.push_back(join->OtherTable);
        }
    }
    return false;
}

bool TDataQuery::IsInnerJoinTarget(const TSourceTable& Table) const {
    return FindJoinParent(kJoinInner, Table) != nullptr;
}

bool TDataQuery::IsJoinTargetThroughInner(std::uint8_t Kind, const TSourceTable& Table) const {
    const TSourceTable* table = &Table;
    for (std::size_t steps = 0; steps <= SourceTables.size() && table; ++steps) {
        if (FindJoinParent(Kind, *table)) return true;
        table = FindJoinParent(kJoinInner, *table);
    }
    return false;
}

bool TDataQuery::IsOtherJoinTarget(const TSourceTable& Table, const TJoin& Join) const {
    for (const auto& table : SourceTables)
        for (const auto& join : table->Joins)
            if (join.get() != &Join && join->Kind != kJoinCartesian && join->OtherTable == &Table)
                return true;
    return false;
}

bool TDataQuery::Reaches(const TSourceTable& From, const TSourceTable& To) const {
    std::vector<const TSourceTable*> pending{&From};
    std::set<const TSourceTable*> seen{&From};
    while (!pending.empty()) {
        const TSourceTable* table = pending.back();
        pending.pop_back();
        if (table == &To) return true;
        for (const auto& join : table->Joins)
            if (join->OtherTable && seen.insert(join->OtherTable).second) pending.push_back(join->OtherTable);
    }
    return false;
}

TSourceTable* TDataQuery::InnerOuterJoinOwner(const TSourceTable& Table) const {
    const TSourceTable* table = &Table;
    std::set<const TSourceTable*> seen{table};
    while (table != GetFirstSourceTable()) {
        if (TSourceTable* parent = FindJoinParent(kJoinLeftOuter, *table)) return parent;
        TSourceTable* parent = FindJoinParent(kJoinInner, *table);
        if (!parent) parent = FindJoinParent(kJoinCartesian, *table);
        if (!parent || !seen.insert(parent).second) break;
        table = parent;
    }
    return nullptr;
}

TSourceTable* TDataQuery::OuterJoinOwner(const TSourceTable& Table) const {
    // The first table is the root: a cartesian join into it, left by the chaining
    // until redundant joins are removed, leads nowhere.
    TSourceTable* owner = nullptr;
    const TSourceTable* table = &Table;
    std::set<const TSourceTable*> seen{table};
    while (table != GetFirstSourceTable()) {
        TSourceTable* parent = FindJoinParent(kJoinLeftOuter, *table);
        if (parent) owner = parent;
        if (!parent) parent = FindJoinParent(kJoinInner, *table);
        if (!parent) parent = FindJoinParent(kJoinCartesian, *table);
        if (!parent || !seen.insert(parent).second) break;
        table = parent;
    }
    return owner;
}

// ---------------------------------------------------------------------------
// Table references of expressions

std::string TDataQuery::MergeTableReferences(const std::string& A, const std::string& B,
                                             bool& Spans) {
    Spans = false;
    if (A.empty()) return B;
    if (B.empty()) return A;
    const bool listA = A.find(';') != std::string::npos;
    const bool listB = B.find(';') != std::string::npos;
    if (!listA && !listB) {
        if (AnsiSameText(A, B)) return A;
        Spans = true;
        return A + ";" + B;
    }
    auto split = [](const std::string& Text) {
        std::set<std::string> names;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = Text.find(';', start);
            names.insert(AnsiUpperCase(Text.substr(start, end - start)));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return names;
    };
    const std::set<std::string> a = split(A);
    const std::set<std::string> b = split(B);
    if (a == b) return A;
    if (std::includes(a.begin(), a.end(), b.begin(), b.end())) return A;
    if (std::includes(b.begin(), b.end(), a.begin(), a.end())) return B;
    Spans = true;
    return A + ";" + B;
}

std::string TDataQuery::GetConditionTable(TExpToken* Node, bool& Spans) {
    Spans = false;
    if (!Node) return {};
    switch (Node->Kind) {
        case kNodeUnary: return GetConditionTable(Node->Left, Spans);
        case kNodeBinary:
        case kNodeCompare: {
            bool left = false;
            bool right = false;
            const std::string a = GetConditionTable(Node->Left, left);
            const std::string b = GetConditionTable(Node->Right, right);
            bool merged = false;
            std::string reference = MergeTableReferences(a, b, merged);
            if (IsComparison(Node) && ContainsColumn(Node->Left) && ContainsColumn(Node->Right))
                Spans = left || right;
            else
                Spans = left || right || merged;
            return reference;
        }
        case kNodeExtendedBinary:
        case kNodeFunction: {
            if (Node->Code == kExpInSelect || Node->Code == kExpNotInSelect) {
                bool ignored = false;
                const std::string reference = GetConditionTable(Node->GetArgument(0), ignored);
                Spans = true;
                return reference;
            }
            std::string reference;
            for (TExpToken* argument : Node->Arguments) {
                bool spans = false;
                const std::string next = GetConditionTable(argument, spans);
                bool merged = false;
                reference = MergeTableReferences(reference, next, merged);
                if (spans || merged) Spans = true;
            }
            return reference;
        }
        case kNodeColumn: {
            if (IsForeignColumn(Node, *this) || Node->Name == "*") return {};
            std::int32_t number = 0;
            TSourceTable* table = FindSourceColumn(Node->TableName, Node->Name, number, false);
            if (!table) return Node->TableName;
            Node->SourceTable = table;
            Node->FieldNumber = static_cast<std::uint16_t>(number);
            return table->CorrelationName;
        }
        default: return {};
    }
}

bool TDataQuery::HasTwoTableComparison(TExpToken* Node) {
    if (!Node) return false;
    if (IsNot(Node)) return HasTwoTableComparison(Node->Left);
    if (IsAndOr(Node)) return HasTwoTableComparison(Node->Left) || HasTwoTableComparison(Node->Right);
    if (!IsComparison(Node) || !ContainsColumn(Node->Left) || !ContainsColumn(Node->Right))
        return false;
    bool ignored = false;
    const std::string a = GetConditionTable(Node->Left, ignored);
    const std::string b = GetConditionTable(Node->Right, ignored);
    bool spans = false;
    MergeTableReferences(a, b, spans);
    return spans;
}

// ---------------------------------------------------------------------------
// Conditions of the statement

void TDataQuery::AddWhereCondition(TExpressionTree Condition) {
    if (!Condition) return;
    AppendAndCondition(WhereCondition, std::move(Condition));
    HasWhere = true;
}

void TDataQuery::AddScanCondition(TExpressionTree Condition) {
    if (!Condition) return;
    AppendAndCondition(ScanCondition, std::move(Condition));
    HasScanCondition = true;
}

void TDataQuery::AddPostJoinCondition(TExpressionTree Condition) {
    if (!Condition) return;
    AppendAndCondition(PostJoinCondition, std::move(Condition));
    HasPostJoinCondition = true;
}

void TDataQuery::ExtractJoinConditions() {
    if (!WhereCondition) return;
    TExpToken* root = WhereCondition.release();
    try {
        ClassifyCondition(root);
    } catch (...) {
        WhereCondition.reset(root);
        throw;
    }
    WhereCondition.reset(root);
    if (!WhereCondition) HasWhere = false;
}

bool TDataQuery::ClassifyCondition(TExpToken*& Slot) {
    TExpToken* node = Slot;
    if (!node) return false;
    bool spans = false;
    GetConditionTable(node, spans);
    auto toScan = [&] {
        AddScanCondition(Detach(Slot));
        return true;
    };
    if (IsNot(node)) {
        if (spans || HasTwoTableComparison(node->Left)) return toScan();
        return false;
    }
    if (IsAndOr(node)) {
        if (node->Code == kExpOr &&
            (spans || HasTwoTableComparison(node->Left) || HasTwoTableComparison(node->Right)))
            return toScan();
        const bool left = ClassifyCondition(node->Left);
        const bool right = ClassifyCondition(node->Right);
        if (left && right) {
            TExpressionTree freed(node);
            Slot = nullptr;
            return true;
        }
        if (left) ReplaceByOperand(Slot, node->Right);
        if (right) ReplaceByOperand(Slot, node->Left);
        return false;
    }
    if (IsComparison(node)) {
        const bool leftColumn = ContainsColumn(node->Left);
        const bool rightColumn = ContainsColumn(node->Right);
        if (leftColumn && rightColumn) {
            if (spans) return toScan();
            bool ignored = false;
            const std::string a = GetConditionTable(node->Left, ignored);
            const std::string b = GetConditionTable(node->Right, ignored);
            if (AnsiSameText(a, b)) return false;
            TSourceTable* first = FindSourceTable(a);
            TSourceTable* second = FindSourceTable(b);
            if (!first || !second || first == second)
                Verifier().RaiseNodeError(
                    node, "Internal error: cannot validate table correlation names involved in join");
            auto swapTables = [&] {
                std::swap(first, second);
                ReverseComparison(node);
            };
            if (first->JoinLevel > second->JoinLevel) swapTables();
            const TExpToken* right = node->Right;
            const bool expression = right && right->Kind != kNodeConstant && ContainsConstant(right);
            // WHERE is tested on the joined rows. A table that a LEFT OUTER JOIN may
            // supply as NULLs can't take the comparison into the joined part, which
            // would make the part's NULL row of a row that WHERE drops; a table
            // outside joins the outer part after it, under the outer join's owner.
            if (OuterJoinOwner(*second)) return toScan();
            if (TSourceTable* owner = OuterJoinOwner(*first)) {
                if (expression || IsInnerJoinTarget(*second) ||
                    FindJoinParent(kJoinLeftOuter, *second) || Reaches(*second, *owner))
                    return toScan();
                owner->AddJoinCondition(kJoinInner, Detach(Slot), *second);
                SeveralTables = true;
                return true;
            }
            if (first->HasJoin(kJoinInner, *second)) {
                // joined already: AND into that join
            } else if (first->HasJoin(kJoinLeftOuter, *second) ||
                       second->HasJoin(kJoinLeftOuter, *first)) {
                return toScan();
            } else if (second->HasJoin(kJoinInner, *first)) {
                swapTables();
            } else if (IsInnerJoinTarget(*second)) {
                if (IsJoinedThrough(*first, *second) || IsInnerJoinTarget(*first)) return toScan();
                if (StatementKind != kStatementSelect && first->JoinLevel == 1) {
                    // The target stays the driver: only the second's part turns round.
                    RerootJoin(kJoinInner, *second, false);
                    RenumberSourceTables();
                } else {
                    swapTables();
                    second->JoinLevel = static_cast<std::uint16_t>(first->JoinLevel + 1);
                    second->SetJoinLevels();
                }
            }
            if (expression) return toScan();
            first->AddJoinCondition(kJoinInner, Detach(Slot), *second);
            SeveralTables = true;
            return true;
        }
        if (!leftColumn && rightColumn) ReverseComparison(node);
        if (leftColumn || rightColumn) return spans ? toScan() : false;
        return false;
    }
    if (node->Kind == kNodeExtendedBinary || node->Kind == kNodeFunction)
        return spans ? toScan() : false;
    return false;
}

// ---------------------------------------------------------------------------
// Building the join structure

void TDataQuery::ChainSourceTables() {
    for (std::size_t i = 0; i + 1 < SourceTables.size(); ++i)
        SourceTables[i]->AddJoinCondition(kJoinCartesian, nullptr, *SourceTables[i + 1]);
}

namespace {

// The source table of a column reference, which it binds; nullptr when none.
TSourceTable* ColumnTable(TDataQuery& Query, TExpToken* Column) {
    if (!Column || Column->Kind != kNodeColumn) return nullptr;
    std::int32_t number = 0;
    TSourceTable* table = Query.FindSourceColumn(Column->TableName, Column->Name, number, false);
    if (table) {
        Column->SourceTable = table;
        Column->FieldNumber = static_cast<std::uint16_t>(number);
    }
    return table;
}

}  // namespace

TSourceTable* TDataQuery::FindJoinClauseOwner(TExpToken* Node, const TSourceTable& Joined) {
    if (!Node) return nullptr;
    if (IsAndOr(Node)) {
        TSourceTable* a = FindJoinClauseOwner(Node->Left, Joined);
        TSourceTable* b = FindJoinClauseOwner(Node->Right, Joined);
        if (a && b) return a->JoinLevel >= b->JoinLevel ? a : b;
        return a ? a : b;
    }
    if (IsComparison(Node)) {
        if (!ContainsColumn(Node->Left) || !ContainsColumn(Node->Right)) return nullptr;
        TSourceTable* left = ColumnTable(*this, FindColumnReference(Node->Left));
        TSourceTable* right = ColumnTable(*this, FindColumnReference(Node->Right));
        if (left && left != &Joined) return left;
        if (right && right != &Joined) {
            if (left == &Joined) ReverseComparison(Node);
            return right;
        }
        return nullptr;
    }
    if ((Node->Kind == kNodeExtendedBinary || Node->Kind == kNodeFunction) &&
        Node->GetArgument(0) && Node->GetArgument(0)->Kind == kNodeColumn) {
        for (std::size_t i = 0; i < Node->ArgumentCount(); ++i) {
            TExpToken* argument = Node->GetArgument(i);
            TSourceTable* table = i == 0 ? ColumnTable(*this, FindColumnReference(argument))
                                         : ColumnTable(*this, argument);
            if (table && table != &Joined) return table;
        }
    }
    return nullptr;
}

bool TDataQuery::ConditionUsesTablesUpTo(TExpToken* Node, std::uint16_t Level) {
    if (!Node) return true;
    if (Node->Kind == kNodeColumn) {
        // The operand of IN (SELECT ...) is the sub-query's, not a table's here.
        if (IsForeignColumn(Node, *this)) return true;
        TSourceTable* table = ColumnTable(*this, Node);
        return table && table->JoinLevel <= Level;
    }
    if (!ConditionUsesTablesUpTo(Node->Left, Level) || !ConditionUsesTablesUpTo(Node->Right, Level))
        return false;
    for (TExpToken* argument : Node->Arguments)
        if (!ConditionUsesTablesUpTo(argument, Level)) return false;
    return true;
}

void TDataQuery::AddJoinClauses() {
    for (auto& clause : JoinExpressions) {
        TSourceTable* joined = clause->Table;
        if (!joined || !clause->Condition) continue;
        TExpToken* condition = clause->Condition.get();
        TSourceTable* owner = FindJoinClauseOwner(condition, *joined);
        if (!owner)
            Verifier().RaiseNodeError(condition, "JOIN clause expression for table " +
                                                     joined->CorrelationName + " is invalid");
        if (owner->JoinLevel >= joined->JoinLevel ||
            !ConditionUsesTablesUpTo(condition, joined->JoinLevel))
            Verifier().RaiseNodeError(condition, "Table correlation name " + owner->CorrelationName +
                                                     " in JOIN clause expression is invalid");
        owner->AddJoinCondition(clause->Kind, std::move(clause->Condition), *joined);
    }
    LiftListTables();
}

void TDataQuery::LiftListTables() {
    // The chaining's cartesian join into a table that a join clause joins goes
    // now, not with the redundant joins: turning a RIGHT OUTER JOIN round would
    // leave that table two parents.
    for (auto& table : SourceTables)
        for (std::size_t j = table->Joins.size(); j-- > 0;) {
            const TJoin& join = *table->Joins[j];
            if (join.Kind == kJoinCartesian && join.OtherTable && IsOtherJoinTarget(*join.OtherTable, join))
                table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(j));
        }
    TSourceTable* first = GetFirstSourceTable();
    for (std::size_t moves = 0; moves <= SourceTables.size() * SourceTables.size(); ++moves) {
        TSourceTable* from = nullptr;
        TSourceTable* owner = nullptr;
        std::size_t at = 0;
        for (auto& table : SourceTables) {
            for (std::size_t j = 0; j < table->Joins.size() && !from; ++j) {
                const TJoin& join = *table->Joins[j];
                TSourceTable* other = join.OtherTable;
                // Only a table that no join clause and no WHERE comparison joins.
                if (join.Kind != kJoinCartesian || !other || other == first || IsOtherJoinTarget(*other, join))
                    continue;
                TSourceTable* outer = InnerOuterJoinOwner(*table);
                if (!outer || other->TableNumber < outer->TableNumber) continue;
                from = table.get();
                owner = outer;
                at = j;
            }
            if (from) break;
        }
        if (!from) return;
        TSourceTable& other = *from->Joins[at]->OtherTable;
        from->Joins.erase(from->Joins.begin() + static_cast<std::ptrdiff_t>(at));
        if (!std::any_of(owner->Joins.begin(), owner->Joins.end(),
                         [&](const auto& join) { return join->OtherTable == &other; }))
            owner->Joins.push_back(std::make_unique<TJoin>(*owner, &other, nullptr, kJoinCartesian));
    }
    RaiseInternalError("Internal error: join optimization error");
}

void TDataQuery::RenumberSourceTables() {
    std::uint16_t level = 0;
    for (auto& table : SourceTables) table->JoinLevel = ++level;
}

void TDataQuery::SortSourceTables() {
    std::stable_sort(SourceTables.begin(), SourceTables.end(),
                     [](const auto& a, const auto& b) { return a->JoinLevel < b->JoinLevel; });
    RenumberSourceTables();
}

void TDataQuery::MoveSourceTable(TSourceTable& Table, std::size_t Position) {
    auto at = std::find_if(SourceTables.begin(), SourceTables.end(),
                           [&](const auto& t) { return t.get() == &Table; });
    if (at == SourceTables.end() || Position > SourceTables.size())
        RaiseInternalError("Internal error: join optimization error");
    std::unique_ptr<TSourceTable> moved = std::move(*at);
    SourceTables.erase(at);
    Position = std::min(Position, SourceTables.size());
    SourceTables.insert(SourceTables.begin() + static_cast<std::ptrdiff_t>(Position), std::move(moved));
}

void TDataQuery::ResolveRightOuterJoins() {
    // Each pass turns at least one right outer join around.
    for (std::size_t passes = 0; passes <= 2 * SourceTables.size() + 2; ++passes) {
        TSourceTable* target = nullptr;
        for (auto& table : SourceTables)
            if (IsJoinTargetThroughInner(kJoinRightOuter, *table)) {
                target = table.get();
                break;
            }
        if (!target) return;
        // Everything written before a RIGHT OUTER JOIN is its outer side, the tables
        // of the FROM list before it too: re-rooting turns the cartesian joins round
        // as well, and would move a data change's target (which the joins reach
        // through them) into the side that may stand on no row.
        if (StatementKind != kStatementSelect && FindJoinRoot(*target, true) == GetFirstSourceTable())
            Verifier().RaiseError(target->Line, target->Column,
                                  target->TableName + " table cannot be the target of a RIGHT OUTER JOIN");
        RerootJoin(kJoinRightOuter, *target);
        RenumberSourceTables();
        LiftListTables();
    }
    RaiseInternalError("Internal error: join optimization error");
}

void TDataQuery::RerootJoin(std::uint8_t Kind, TSourceTable& Table, bool ThroughCartesian) {
    // The path from the root to Table, top down; without ThroughCartesian it ends
    // below the cartesian join that leads to the part (its owner is entry).
    std::vector<TSourceTable*> path{&Table};
    TSourceTable* entry = nullptr;
    for (;;) {
        TSourceTable* child = path.back();
        // The first table is the root: the chaining's cartesian join into it, left
        // until redundant joins are removed, is no parent.
        if (child == GetFirstSourceTable()) break;
        TSourceTable* parent = FindJoinParent(Kind, *child);
        if (!parent && Kind == kJoinRightOuter) parent = FindJoinParent(kJoinInner, *child);
        if (!parent) {
            parent = FindJoinParent(kJoinCartesian, *child);
            if (parent && !ThroughCartesian) {
                entry = parent;
                break;
            }
        }
        if (!parent) break;
        if (path.size() > SourceTables.size())
            RaiseInternalError("Internal error: join optimization error");
        path.push_back(parent);
    }
    // A RIGHT OUTER JOIN whose outer side lies in a LEFT OUTER JOIN's part can't
    // turn round: that part's table would be the target of both joins.
    if (Kind == kJoinRightOuter && path.size() > 1 && FindJoinParent(kJoinLeftOuter, *path.back()))
        Verifier().RaiseError(Table.Line, Table.Column,
                              "Table correlation name " + path.back()->CorrelationName +
                                  " is the target of multiple join conditions in the WHERE or JOIN clause");
    // Reverse each edge from the top: parent path[i + 1] over child path[i].
    for (std::size_t i = path.size(); i-- > 1;) {
        TSourceTable& parent = *path[i];
        TSourceTable& child = *path[i - 1];
        auto at = std::find_if(parent.Joins.begin(), parent.Joins.end(),
                               [&](const auto& join) { return join->OtherTable == &child; });
        if (at == parent.Joins.end()) RaiseInternalError("Internal error: join optimization error");
        const bool parentHadMany = parent.Joins.size() > 1;
        std::unique_ptr<TJoin> old = std::move(*at);
        parent.Joins.erase(at);
        const std::uint8_t kind = old->Kind == kJoinRightOuter ? kJoinLeftOuter : old->Kind;
        auto reversed = std::make_unique<TJoin>(child, &parent, std::move(old->Condition), kind);
        reversed->Level = old->Level;
        old.reset();
        ReverseComparisons(reversed->Condition.get());
        const std::size_t position = child.JoinInsertPosition(*reversed);
        child.Joins.insert(child.Joins.begin() + static_cast<std::ptrdiff_t>(position),
                           std::move(reversed));
        auto indexOf = [&](const TSourceTable& Wanted) {
            for (std::size_t k = 0; k < SourceTables.size(); ++k)
                if (SourceTables[k].get() == &Wanted) return k;
            RaiseInternalError("Internal error: join optimization error");
        };
        if (parentHadMany) {
            auto moveBeforeParent = [&](TSourceTable& Moved) {
                const std::size_t from = indexOf(Moved);
                std::size_t to = indexOf(parent);
                if (from < to) --to;
                MoveSourceTable(Moved, to);
            };
            moveBeforeParent(child);
            for (auto& join : child.Joins)
                if (join->OtherTable && join->OtherTable != &parent) {
                    moveBeforeParent(*join->OtherTable);
                }
        } else {
            std::swap(SourceTables[indexOf(child)], SourceTables[indexOf(parent)]);
        }
    }
    if (entry && path.size() > 1)
        for (auto& join : entry->Joins)
            if (join->Kind == kJoinCartesian && join->OtherTable == path.back()) {
                join->OtherTable = &Table;
                break;
            }
}

void TDataQuery::RemoveRedundantJoins() {
    for (auto& table : SourceTables) {
        for (std::size_t j = table->Joins.size(); j-- > 0;) {
            TJoin& join = *table->Joins[j];
            if (!join.OtherTable) continue;
            if (IsOtherJoinTarget(*join.OtherTable, join)) {
                if (join.Kind != kJoinCartesian) {
                    const std::string message = "Table correlation name " +
                                                join.OtherTable->CorrelationName +
                                                " is the target of multiple join conditions in the "
                                                "WHERE or JOIN clause";
                    if (join.Condition) Verifier().RaiseNodeError(join.Condition.get(), message);
                    Verifier().RaiseError(join.OtherTable->Line, join.OtherTable->Column, message);
                }
                table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(j));
            } else if (join.Kind == kJoinCartesian && join.OtherTable->JoinLevel == 1) {
                table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(j));
            }
        }
    }
    ConnectJoinParts();
}

void TDataQuery::ConnectJoinParts() {
    // A comparison in WHERE can join a table to one that the chaining put after
    // it: the cartesian join between them then closes a circle.
    for (auto& table : SourceTables)
        for (std::size_t j = table->Joins.size(); j-- > 0;) {
            const TJoin& join = *table->Joins[j];
            if (join.Kind == kJoinCartesian && join.OtherTable && Reaches(*join.OtherTable, *table))
                table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(j));
        }
    TSourceTable* first = GetFirstSourceTable();
    for (auto& table : SourceTables) {
        if (table.get() == first) continue;
        bool led = false;
        for (const auto& owner : SourceTables)
            for (const auto& join : owner->Joins)
                if (join->OtherTable == table.get()) led = true;
        if (!led) first->Joins.push_back(std::make_unique<TJoin>(*first, table.get(), nullptr, kJoinCartesian));
    }
}

// ---------------------------------------------------------------------------
// Settling the structure for the nested loop

namespace {

using TTableSet = std::set<const TSourceTable*>;

// The tables of Query that Node reads (not those of a sub-query's own columns).
void AddReadTables(const TDataQuery& Query, const TExpToken* Node, TTableSet& Tables) {
    if (!Node) return;
    if (Node->Kind == kNodeColumn) {
        const auto* table = dynamic_cast<const TSourceTable*>(Node->SourceTable);
        if (table && &table->Query == &Query) Tables.insert(table);
        return;
    }
    AddReadTables(Query, Node->Left, Tables);
    AddReadTables(Query, Node->Right, Tables);
    for (const TExpToken* argument : Node->Arguments) AddReadTables(Query, argument, Tables);
}

TTableSet ReadTables(const TDataQuery& Query, const TExpToken* Node) {
    TTableSet tables;
    AddReadTables(Query, Node, tables);
    return tables;
}

// What decides a join's rows: its condition, its other table's row condition, its
// subtree condition and its guard.
TTableSet JoinReads(const TJoin& Join) {
    TTableSet tables = ReadTables(Join.Owner.Query, Join.Condition.get());
    AddReadTables(Join.Owner.Query, Join.SubtreeCondition.get(), tables);
    if (Join.OtherTable) AddReadTables(Join.Owner.Query, Join.OtherTable->RowCondition.get(), tables);
    if (Join.Guard) tables.insert(Join.Guard);
    return tables;
}

// The structure as the nested loop steps it: each table, then the tables below
// each of its joins in turn. Built only when it is a tree of every source table
// rooted at the first.
struct TStepOrder {
    std::vector<TSourceTable*> Tables;
    std::map<const TSourceTable*, std::size_t> Position;
    std::map<const TSourceTable*, std::size_t> Size;  // of the table's part
    std::map<const TSourceTable*, TJoin*> Parent;     // the join leading to the table

    bool Build(const TDataQuery& Query) {
        TSourceTable* first = Query.GetFirstSourceTable();
        if (!first) return false;
        bool tree = true;
        Add(*first, tree);
        if (!tree || Tables.size() != Query.SourceTables.size()) return false;
        for (const auto& table : Query.SourceTables)
            if (!Position.count(table.get())) return false;
        return true;
    }
    void Add(TSourceTable& Table, bool& Tree) {
        if (!Tree || !Position.emplace(&Table, Tables.size()).second) {
            Tree = false;
            return;
        }
        Tables.push_back(&Table);
        for (const auto& join : Table.Joins) {
            if (!join->OtherTable || Parent.count(join->OtherTable)) {
                Tree = false;
                return;
            }
            Parent[join->OtherTable] = join.get();
            Add(*join->OtherTable, Tree);
        }
        Size[&Table] = Tables.size() - Position[&Table];
    }
    // Whether Table lies in Top's part (LASTAUTOINC's tables lie nowhere).
    bool Below(const TSourceTable& Table, const TSourceTable& Top) const {
        const auto at = Position.find(&Table);
        if (at == Position.end()) return false;
        const std::size_t top = Position.at(&Top);
        return at->second >= top && at->second < top + Size.at(&Top);
    }
    bool StrictlyBelow(const TSourceTable& Table, const TSourceTable& Top) const {
        return &Table != &Top && Below(Table, Top);
    }
    // What the joins of Join's part read, Join's own conditions with them.
    TTableSet PartReads(const TJoin& Join) const {
        TTableSet tables = JoinReads(Join);
        const std::size_t from = Position.at(Join.OtherTable);
        for (std::size_t k = from; k < from + Size.at(Join.OtherTable); ++k)
            for (const auto& join : Tables[k]->Joins) {
                const TTableSet reads = JoinReads(*join);
                tables.insert(reads.begin(), reads.end());
            }
        return tables;
    }
    // The nearest table at or above Table that a LEFT OUTER JOIN leads to (the
    // head of the part that may stand on no row); nullptr when none.
    const TSourceTable* OuterPart(const TSourceTable& Table) const {
        const TSourceTable* table = &Table;
        for (auto at = Parent.find(table); at != Parent.end(); at = Parent.find(table)) {
            if (at->second->Kind == kJoinLeftOuter) return table;
            table = &at->second->Owner;
        }
        return nullptr;
    }
    // Whether Join, evaluated where it stands, finds every table it reads on the
    // current combination of rows: the tables outside its part are positioned
    // before its other table, and only its subtree condition reads below it.
    bool InOrder(const TJoin& Join) const {
        const TSourceTable& other = *Join.OtherTable;
        for (const TSourceTable* read : JoinReads(Join)) {
            const auto at = Position.find(read);
            if (at == Position.end() || read == &other) continue;
            if (Below(*read, other)) continue;
            if (at->second > Position.at(&other)) return false;
        }
        TTableSet direct = ReadTables(Join.Owner.Query, Join.Condition.get());
        AddReadTables(Join.Owner.Query, other.RowCondition.get(), direct);
        for (const TSourceTable* read : direct)
            if (StrictlyBelow(*read, other)) return false;
        return true;
    }
};

// Moves Join from its owner to the end of Owner's joins; the join there.
TJoin& MoveJoin(TJoin& Join, TSourceTable& Owner) {
    auto& joins = Join.Owner.Joins;
    auto at = std::find_if(joins.begin(), joins.end(), [&](const auto& j) { return j.get() == &Join; });
    auto moved = std::make_unique<TJoin>(Owner, Join.OtherTable, std::move(Join.Condition), Join.Kind);
    moved->SubtreeCondition = std::move(Join.SubtreeCondition);
    moved->Guard = Join.Guard;
    moved->Level = Join.Level;
    joins.erase(at);
    Owner.Joins.push_back(std::move(moved));
    return *Owner.Joins.back();
}

// Takes the conjuncts of the AND chain in Slot that Wanted names out of it, ANDed
// into Taken.
void TakeConjuncts(TExpToken*& Slot, const std::function<bool(const TExpToken*)>& Wanted,
                   TExpressionTree& Taken) {
    TExpToken* node = Slot;
    if (!node) return;
    if (node->Kind == kNodeBinary && node->Code == kExpAnd) {
        TakeConjuncts(node->Left, Wanted, Taken);
        TakeConjuncts(node->Right, Wanted, Taken);
        if (!node->Left && !node->Right) {
            TExpressionTree freed(node);
            Slot = nullptr;
        } else if (!node->Left) {
            ReplaceByOperand(Slot, node->Right);
        } else if (!node->Right) {
            ReplaceByOperand(Slot, node->Left);
        }
        return;
    }
    if (Wanted(node)) AppendAndCondition(Taken, Detach(Slot));
}

void TakeConjuncts(TExpressionTree& Condition, const std::function<bool(const TExpToken*)>& Wanted,
                   TExpressionTree& Taken) {
    TExpToken* root = Condition.release();
    TakeConjuncts(root, Wanted, Taken);
    Condition.reset(root);
}

// The parts of a join's conditions that read tables below its other table (a
// RIGHT OUTER JOIN's ON, turned round, reads the tables of its outer side) become
// the join's subtree condition, tested once those tables are positioned; false
// when there were none.
bool RestructureStep(const TStepOrder& Order) {
    bool changed = false;
    for (TSourceTable* table : Order.Tables)
        for (const auto& join : table->Joins) {
            TSourceTable& other = *join->OtherTable;
            auto below = [&](const TExpToken* Node) {
                for (const TSourceTable* read : ReadTables(table->Query, Node))
                    if (Order.StrictlyBelow(*read, other)) return true;
                return false;
            };
            TExpressionTree taken;
            TakeConjuncts(join->Condition, below, taken);
            TakeConjuncts(other.RowCondition, below, taken);
            if (!taken) continue;
            AppendAndCondition(join->SubtreeCondition, std::move(taken));
            changed = true;
        }
    return changed;
}

// Puts the joins of every table in an order in which each join comes after the
// joins whose tables its part reads (the order kept where nothing asks otherwise);
// true when an order changed.
bool OrderJoinsByReads(const TStepOrder& Order) {
    bool changed = false;
    for (TSourceTable* owner : Order.Tables) {
        auto& joins = owner->Joins;
        const std::size_t n = joins.size();
        if (n < 2) continue;
        std::vector<TTableSet> reads;
        for (const auto& join : joins) reads.push_back(Order.PartReads(*join));
        auto needs = [&](std::size_t A, std::size_t B) {
            for (const TSourceTable* table : reads[A])
                if (Order.Below(*table, *joins[B]->OtherTable)) return true;
            return false;
        };
        std::vector<std::size_t> order;
        std::vector<bool> taken(n, false);
        while (order.size() < n) {
            std::size_t pick = n;
            for (std::size_t a = 0; a < n && pick == n; ++a) {
                if (taken[a]) continue;
                bool free = true;
                for (std::size_t b = 0; b < n && free; ++b)
                    if (b != a && !taken[b] && needs(a, b)) free = false;
                if (free) pick = a;
            }
            // Joins that read each other's tables: the rest as they were.
            for (std::size_t a = 0; a < n && pick == n; ++a)
                if (!taken[a]) pick = a;
            taken[pick] = true;
            order.push_back(pick);
        }
        if (std::is_sorted(order.begin(), order.end())) continue;
        std::vector<std::unique_ptr<TJoin>> sorted;
        for (std::size_t k : order) sorted.push_back(std::move(joins[k]));
        joins = std::move(sorted);
        changed = true;
    }
    return changed;
}

// Moves a join so that Late, which reads a table the loop positions after it, can
// come after that table; false when no move keeps the statement's meaning.
bool UntangleJoin(TDataQuery& Query, const TStepOrder& Order, TJoin& Late) {
    // The last table outside Join's part that Join reads.
    auto lastRead = [&](const TJoin& Join) -> TSourceTable* {
        TSourceTable* last = nullptr;
        for (const TSourceTable* read : JoinReads(Join)) {
            const auto at = Order.Position.find(read);
            if (at == Order.Position.end() || Order.Below(*read, *Join.OtherTable)) continue;
            if (!last || at->second > Order.Position.at(last)) last = Order.Tables[at->second];
        }
        return last;
    };
    // A join hangs under the last table it reads where that leaves it in the same
    // outer part: its rows then come for every combination of the tables it reads.
    auto rehang = [&](TJoin& Join) {
        TSourceTable* last = lastRead(Join);
        if (!last || Order.Below(*Join.OtherTable, *last) || Order.OuterPart(Join.Owner) != Order.OuterPart(*last))
            return false;
        MoveJoin(Join, *last);
        return true;
    };
    if (rehang(Late)) return true;
    // Else the joins that lead to the table it reads too late, from that table up
    // to the part Late lies in: one hangs under the last table it reads, or, an
    // inner join outside every outer join's part, gives its conditions to the scan
    // condition (tested on the joined rows, they mean the same there).
    TSourceTable* read = lastRead(Late);
    for (const TSourceTable* table = read; table; ) {
        const auto parent = Order.Parent.find(table);
        if (parent == Order.Parent.end()) break;
        TJoin& join = *parent->second;
        if (rehang(join)) return true;
        if (join.Kind == kJoinInner && !Order.OuterPart(join.Owner)) {
            Query.AddScanCondition(std::move(join.Condition));
            Query.AddScanCondition(std::move(join.OtherTable->RowCondition));
            Query.AddScanCondition(std::move(join.SubtreeCondition));
            join.Kind = kJoinCartesian;
            return true;
        }
        if (Order.Below(*Late.OtherTable, join.Owner)) break;
        table = &join.Owner;
    }
    return false;
}

// The join leading to Table, nullptr for the first table.
TJoin* JoinInto(const TDataQuery& Query, const TSourceTable& Table) {
    for (const auto& table : Query.SourceTables)
        for (const auto& join : table->Joins)
            if (join->OtherTable == &Table) return join.get();
    return nullptr;
}

// A column of Node that reads Table, nullptr when none does.
TExpToken* ColumnReading(TExpToken* Node, const TSourceTable& Table) {
    if (!Node) return nullptr;
    if (Node->Kind == kNodeColumn) return Node->SourceTable == &Table ? Node : nullptr;
    if (TExpToken* found = ColumnReading(Node->Left, Table)) return found;
    if (TExpToken* found = ColumnReading(Node->Right, Table)) return found;
    for (TExpToken* argument : Node->Arguments)
        if (TExpToken* found = ColumnReading(argument, Table)) return found;
    return nullptr;
}

// A new arrangement of a structure that the settling could not put in order.
//
// A LEFT OUTER JOIN starts a part (its other table is the part's head) holding the
// tables joined below it by other joins; the first table heads the part outside
// every other. A part either has a row (each of its tables on one) or stands on
// no row as a whole, so inside it only its tables, and parts whose rows depend on
// them, may be stepped: the stretch of the order that the part's head leads. Its
// tables' own joins may come in any order in that stretch, a condition that reads
// a table stepped later being tested at its end (the head's subtree condition; in
// the outer part, the scan condition), which means the same: the part has a row
// for each combination of its tables that passes every condition.
//
// A part P below another part Q keeps its meaning anywhere after the tables it
// reads, hung under a table of an enclosing part and guarded by the table of Q it
// hung under (it stands on no row where Q does). It stays in the stretch of the
// part enclosing it only where that part's conditions read its tables: then it
// must be stepped there, before them.
//
// So each part's stretch holds its tables and the parts its conditions need;
// within a stretch the tables of the part come in the order of their joins where
// their conditions allow, and each part placed there comes after every table
// outside its stretch that it reads. No order exists only where parts read each
// other's tables around: that statement has no meaning the nesting could give it.
class TArrangement {
  public:
    TArrangement(TDataQuery& Query, const TStepOrder& Order) : query_(Query), order_(Order) {}

    // Finds the arrangement and puts the structure in it; raises the dialect's
    // refusal when none exists.
    void Apply() {
        FindParts();
        for (TSourceTable* head : heads_) FindNeeds(*head);
        for (TSourceTable* head : heads_) {
            if (head == root_) continue;
            TSourceTable* level = root_;
            for (TSourceTable* up = enclosing_.at(head); up != root_; up = enclosing_.at(up))
                if (nested_.at(up).count(head)) {
                    level = up;
                    break;
                }
            levelOf_[head] = level;
        }
        TTableSet placed{root_};
        Place(*root_, placed);
        Build();
    }

  private:
    struct TStep {
        TSourceTable* Table;
        TSourceTable* Owner;   // the table it hangs under
        TSourceTable* Part;    // the head of the stretch it is placed in
        TSourceTable* Guard;   // for a part hung away from the table it hung under
        bool Deferred;         // its conditions are tested at the end of the stretch
    };

    void FindParts() {
        root_ = order_.Tables.front();
        for (TSourceTable* table : order_.Tables) {
            TSourceTable* head = table;
            if (table != root_) {
                const TJoin& join = *order_.Parent.at(table);
                if (join.Kind == kJoinLeftOuter) {
                    enclosing_[table] = headOf_.at(&join.Owner);
                    anchor_[table] = &join.Owner;
                } else {
                    head = headOf_.at(&join.Owner);
                }
            }
            headOf_[table] = head;
            members_[head].push_back(table);
            if (head == table) heads_.push_back(table);
        }
        for (TSourceTable* head : heads_) {
            TTableSet& reads = reads_[head];
            for (TSourceTable* member : members_.at(head)) {
                if (member == root_) continue;
                const TTableSet joinReads = JoinReads(*order_.Parent.at(member));
                reads.insert(joinReads.begin(), joinReads.end());
            }
        }
        // Every table of a part and of the parts below it.
        for (TSourceTable* table : order_.Tables)
            for (TSourceTable* head = headOf_.at(table);; head = enclosing_.at(head)) {
                within_[head].insert(table);
                if (head == root_) break;
            }
    }

    // The parts that must be stepped in Head's stretch, and what the stretch
    // reads outside itself.
    void FindNeeds(TSourceTable& Head) {
        std::set<TSourceTable*>& nested = nested_[&Head];
        TTableSet inside(members_.at(&Head).begin(), members_.at(&Head).end());
        for (bool grew = true; grew;) {
            grew = false;
            std::vector<TSourceTable*> parts{&Head};
            parts.insert(parts.end(), nested.begin(), nested.end());
            for (TSourceTable* part : parts)
                for (const TSourceTable* read : reads_.at(part)) {
                    if (inside.count(read) || !within_.at(&Head).count(read)) continue;
                    for (TSourceTable* up = headOf_.at(read); up != &Head; up = enclosing_.at(up))
                        if (nested.insert(up).second) inside.insert(members_.at(up).begin(), members_.at(up).end());
                    grew = true;
                }
        }
        TTableSet& outside = outside_[&Head];
        std::vector<TSourceTable*> parts{&Head};
        parts.insert(parts.end(), nested.begin(), nested.end());
        for (TSourceTable* part : parts)
            for (const TSourceTable* read : reads_.at(part))
                if (!inside.count(read)) outside.insert(read);
        if (&Head != root_) outside.insert(anchor_.at(&Head));
    }

    // Places the tables of Part's stretch after its head.
    void Place(TSourceTable& Part, TTableSet& Placed) {
        std::vector<TSourceTable*> items;
        for (TSourceTable* table : order_.Tables) {
            const bool member = table != &Part && headOf_.at(table) == &Part;
            const bool part = headOf_.at(table) == table && table != root_ && levelOf_.at(table) == &Part;
            if (member || part) items.push_back(table);
        }
        auto covered = [&](const TTableSet& Reads) {
            return std::all_of(Reads.begin(), Reads.end(), [&](const TSourceTable* t) {
                return Placed.count(t) || !order_.Position.count(t);
            });
        };
        TSourceTable* last = &Part;
        while (!items.empty()) {
            std::size_t pick = items.size();
            bool deferred = false;
            for (std::size_t i = 0; i < items.size() && pick == items.size(); ++i) {
                TSourceTable* item = items[i];
                if (headOf_.at(item) == item) {
                    if (covered(outside_.at(item))) pick = i;
                } else {
                    TTableSet reads = JoinReads(*order_.Parent.at(item));
                    reads.erase(item);
                    if (covered(reads)) pick = i;
                }
            }
            for (std::size_t i = 0; i < items.size() && pick == items.size(); ++i)
                if (headOf_.at(items[i]) != items[i]) {
                    pick = i;
                    deferred = true;
                }
            if (pick == items.size()) Refuse(items, Placed);
            TSourceTable* item = items[pick];
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(pick));
            if (headOf_.at(item) != item) {
                steps_.push_back({item, last, &Part, nullptr, deferred});
                Placed.insert(item);
                last = item;
                continue;
            }
            TSourceTable* guard = enclosing_.at(item) == &Part ? nullptr : anchor_.at(item);
            steps_.push_back({item, last, &Part, guard, false});
            Placed.insert(item);
            Place(*item, Placed);
        }
    }

    // No part of Items can come next: each reads a table that only comes after it.
    [[noreturn]] void Refuse(const std::vector<TSourceTable*>& Items, const TTableSet& Placed) {
        for (TSourceTable* head : Items) {
            for (const TSourceTable* read : outside_.at(head)) {
                if (Placed.count(read) || !order_.Position.count(read)) continue;
                std::vector<TSourceTable*> parts{head};
                parts.insert(parts.end(), nested_.at(head).begin(), nested_.at(head).end());
                for (TSourceTable* part : parts)
                    for (TSourceTable* member : members_.at(part)) {
                        TJoin& join = *order_.Parent.at(member);
                        for (TExpToken* condition :
                             {join.Condition.get(), join.SubtreeCondition.get(), member->RowCondition.get()})
                            if (TExpToken* column = ColumnReading(condition, *read))
                                query_.GetStatement().GetVerifier().RaiseNodeError(
                                    column, "Table correlation name " + read->CorrelationName +
                                                " in JOIN clause expression is invalid");
                    }
            }
        }
        query_.RaiseInternalError("Internal error: join optimization error");
    }

    // Hangs every table as placed, in order, so that each table's joins come in
    // the order of the steps.
    void Build() {
        for (const TStep& step : steps_) {
            TJoin& join = MoveJoin(*JoinInto(query_, *step.Table), *step.Owner);
            join.Guard = step.Guard;
            const bool outerPart = step.Part != root_;
            if (outerPart && join.Kind == kJoinCartesian) join.Kind = kJoinInner;
            if (!step.Deferred) continue;
            TSourceTable& table = *step.Table;
            if (!outerPart) {
                query_.AddScanCondition(std::move(join.Condition));
                query_.AddScanCondition(std::move(table.RowCondition));
                query_.AddScanCondition(std::move(join.SubtreeCondition));
                join.Kind = kJoinCartesian;
                continue;
            }
            TJoin& head = *JoinInto(query_, *step.Part);
            for (TExpressionTree* condition : {&join.Condition, &table.RowCondition, &join.SubtreeCondition})
                if (*condition) AppendAndCondition(head.SubtreeCondition, std::move(*condition));
        }
    }

    TDataQuery& query_;
    const TStepOrder& order_;
    TSourceTable* root_ = nullptr;
    std::vector<TSourceTable*> heads_;                                 // in step order
    std::map<const TSourceTable*, TSourceTable*> headOf_;               // every table
    std::map<const TSourceTable*, std::vector<TSourceTable*>> members_;  // per head, in step order
    std::map<const TSourceTable*, TSourceTable*> enclosing_;            // per head: the enclosing part's head
    std::map<const TSourceTable*, TSourceTable*> anchor_;               // per head: the table it hung under
    std::map<const TSourceTable*, TTableSet> reads_;                    // per head: what its joins read
    std::map<const TSourceTable*, TTableSet> within_;                   // per head: its tables and those below
    std::map<const TSourceTable*, std::set<TSourceTable*>> nested_;     // per head: parts its stretch needs
    std::map<const TSourceTable*, TTableSet> outside_;                  // per head: what its stretch reads outside
    std::map<const TSourceTable*, TSourceTable*> levelOf_;              // per head: the stretch it is placed in
    std::vector<TStep> steps_;
};

}  // namespace

bool TDataQuery::SettleJoins(bool Restructure) {
    std::size_t joins = 0;
    for (const auto& table : SourceTables) joins += table->Joins.size();
    for (std::size_t round = 0; round <= 2 * joins + 2; ++round) {
        TStepOrder order;
        if (!order.Build(*this)) return false;
        if (Restructure && RestructureStep(order)) continue;
        if (OrderJoinsByReads(order)) continue;
        TJoin* late = nullptr;
        for (const TSourceTable* table : order.Tables)
            for (const auto& join : table->Joins)
                if (!late && !order.InOrder(*join)) late = join.get();
        if (!late) return StatementKind == kStatementSelect || !Target || GetFirstSourceTable() == Target;
        if (!Restructure || !UntangleJoin(*this, order, *late)) return false;
    }
    return false;
}

void TDataQuery::CheckJoins() {
    if (SettleJoins(true)) return;
    // The settling's moves keep the statement's meaning but found no order: the
    // structure is arranged afresh.
    TStepOrder order;
    if (order.Build(*this)) TArrangement(*this, order).Apply();
    if (!SettleJoins(true)) RaiseInternalError("Internal error: join optimization error");
}

void TDataQuery::PrepareAndDistributeJoins() {
    for (auto& table : SourceTables)
        for (auto& join : table->Joins)
            if (join->Condition) VerifyCondition(join->Condition.get());
    for (auto& table : SourceTables) table->DistributeJoinConditions();
}

void TDataQuery::RaiseInternalError(const std::string& Message) const {
    Statement.RaiseExecutionError(Message);
}

}  // namespace vovida
