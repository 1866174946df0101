// The WHERE analysis and the join optimiser: each single-table condition left in
// WHERE becomes a filter of its table's cursor or part of the post-join condition,
// and another driver table is tried when an inner-joined table has fewer records.
//
// A condition on a table that is the target of a LEFT OUTER JOIN (itself or
// through inner joins) never becomes a filter: the filter would hide the NULL row
// the outer join must produce, so it is tested on each joined row instead.
#include <algorithm>
#include <map>

#include "storage/engine/data_cursor.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_tree.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"
#include "storage/sql/source_table.h"

namespace vovida {

namespace {

// Decides where each WHERE condition is tested and which table the joins start from, and writes
// both decisions to the query plan when one is wanted. ApplyWhereConditions splits the condition
// tree into single-table parts and hands them to ApplyTableCondition, whose Pass argument picks
// the parts handled in that walk. The filters share a running total, AppliedFilterCost, so the
// order in which conditions arrive affects which ones become filters. OrderJoins rates the
// declared joins, re-roots them at smaller tables one at a time, and keeps the first order that
// passes its checks or puts the old one back.
const char* JoinKindText(std::uint8_t Kind) {
    switch (Kind) {
        case kJoinInner: return "INNER JOIN";
        case kJoinLeftOuter: return "LEFT OUTER JOIN";
        case kJoinRightOuter: return "RIGHT OUTER JOIN";
        default: return "CARTESIAN JOIN";
    }
}

}  // namespace

void TDataQuery::WriteWherePlanHeader() {
    if (!PlanWanted()) return;
    AddPlanLine("WHERE Clause Execution");
    AddPlanLine("----------------------");
    AddPlanLine({});
    if (ContainsTextSearch(WhereCondition.get())) {
        AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show "
                    "zero (0) for any I/O costs");
        AddPlanLine({});
    }
    if (ContainsNot(WhereCondition.get())) {
        AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be "
                    "partially-optimized due to the need for an additional record scan to remove "
                    "deleted records");
        AddPlanLine({});
    }
}

// Pass 1 acts on conditions rated level 1 or higher and pass 0 on those rated 0, so a full
// analysis needs both walks over the same tree. The tree itself is left in place, and
// ApplyTableCondition builds its own optimized version of each part.
void TDataQuery::ApplyWhereConditions(std::uint8_t Pass) {
    // Walks the AND chain without recursion into the single-table parts.
    std::vector<TExpToken*> pending{WhereCondition.get()};
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        bool spans = false;
        const std::string reference = GetConditionTable(node, spans);
        // A unary or binary node that touches more than one table is split into its operands.
        // Right is pushed before Left so that Left is popped first: for A AND (B AND C) the parts
        // are applied as A, B, C, and a unary node's missing operand is dropped by the null test
        // above.
        if ((node->Kind == kNodeUnary || node->Kind == kNodeBinary) && spans) {
            pending.push_back(node->Right);
            pending.push_back(node->Left);
            continue;
        }
        // An extended binary node can't be split like the nodes above, so one that spans tables
        // has no single cursor to go to and stops the statement.
        if (node->Kind == kNodeExtendedBinary && spans) RaiseInternalError("Internal error: table filter error");
        if (node->Kind != kNodeUnary && node->Kind != kNodeBinary && node->Kind != kNodeCompare &&
            node->Kind != kNodeExtendedBinary)
            continue;
        TSourceTable* table = FindSourceTable(reference);
        if (!table)
            RaiseInternalError("Internal error: table correlation name " + reference +
                               " referenced in WHERE clause is not defined in the FROM clause");
        ApplyTableCondition(Pass, node, *table);
    }
}

// Sends one single-table condition either to the table's cursor as a filter or to the post-join
// condition. A level of 1 or more makes it a filter unless the table is under an outer join; level
// 0 makes it a filter only in a join, and only if its cost passes the check in setFilter.
void TDataQuery::ApplyTableCondition(std::uint8_t Pass, TExpToken* Condition, TSourceTable& Table) {
    TDataCursor& cursor = *Table.Cursor;
    // Each call builds a new tree from Condition, which matters when a filter is dropped: its tree
    // has already been given away, and the post-join condition needs another.
    auto optimized = [&] {
        return OptimizeExpression(Condition, &Statement, &TDataQuery::ReadSourceColumn, true, false,
                                  Locale);
    };
    // The plan shows the text of the original Condition, not of the optimized tree.
    auto planEntry = [&](const std::string& Sentence) {
        if (!PlanWanted()) return;
        AddPlanLine("The expression:");
        AddPlanLine({});
        AddPlanLine(ExpressionToText(Condition));
        AddPlanLine({});
        AddPlanLine(Sentence);
        AddPlanLine({});
    };
    const std::string names = Table.TableName + " table (" + Table.CorrelationName + ")";
    auto candidateEntry = [&](std::uint8_t Level) {
        planEntry(std::string("is ") + TDataQuery::FilterLevelText(Level) + " and will be applied to each candidate row in the " +
                  names + " as the result set is generated");
    };
    auto outerEntry = [&] {
        planEntry("will be applied to each candidate row in the result set as the result set is "
                  "generated due to the " + names + " being the target of an OUTER join");
    };
    // With CheckCost, a filter stays only if it costs no more than all filters kept so far
    // together. With 4000 applied, a filter costing 5000 is dropped and tested on joined rows,
    // while one costing 3000 stays and raises the total to 7000. The first filter has nothing to
    // be compared with and stays at any cost.
    auto setFilter = [&](TExpressionTree R, bool CheckCost) {
        TFilter* filter = cursor.AddFilter(0, std::nullopt, true, false, true, false, {}, true, R.get());
        // The cursor's filter holds the tree from here on, so R must let go of it or it would be
        // freed twice.
        R.release();
        const std::int64_t cost = filter->Expression ? filter->Expression->EstimatedCost : 0;
        if (CheckCost && FiltersApplied && cost > AppliedFilterCost) {
            // The filter had to be added to learn its cost; it is taken out again before it was
            // ever activated or counted in the total.
            cursor.DropFilter(filter, true);
            AddPostJoinCondition(optimized());
            candidateEntry(0);
            return;
        }
        FiltersApplied = true;
        AppliedFilterCost += cost;
        if (PlanWanted()) {
            std::string sentence = filter->Rewritten ? "has been rewritten and is " : "is ";
            const std::int32_t count = filter->Expression ? filter->Expression->EstimatedRecordCount : 0;
            sentence += std::string(TDataQuery::FilterLevelText(filter->OptimizeLevel)) + ", covers " + std::to_string(count) +
                        " rows or index keys, costs " + std::to_string(cost) +
                        " bytes, and will be applied to the " + names + " before any joins";
            planEntry(sentence);
        }
        cursor.ActivateFilter(filter);
    };

    // Here neither the level nor an outer join is looked at, and the cost check is off, so the
    // condition stays a filter however much it costs.
    if (LiveResult || QuickAggregate) {
        // The live cursor, and the shortcut's record count, see only what the
        // filters let through; canned statements set it in the first pass.
        if (LiveResult || Pass == 1) setFilter(optimized(), false);
        return;
    }
    TExpressionTree R = optimized();
    const std::uint8_t level = cursor.GetOptimizeLevel(R.get(), false);
    const bool joins = SourceTables.size() > 1;
    // With a single table there is no join to own it, so the outer join rule is asked only when
    // there are several.
    const bool outer = joins && OuterJoinOwner(Table);
    if (level >= 1) {
        if (Pass == 0) return;
        if (outer) {
            AddPostJoinCondition(std::move(R));
            outerEntry();
            return;
        }
        setFilter(std::move(R), false);
        return;
    }
    if (Pass == 1) return;
    // Without joins, an unoptimized filter would save no join work, so the condition is tested row
    // by row instead.
    if (!joins) {
        AddPostJoinCondition(std::move(R));
        candidateEntry(level);
        return;
    }
    if (outer) {
        AddPostJoinCondition(std::move(R));
        outerEntry();
        return;
    }
    setFilter(std::move(R), true);
}

// ---------------------------------------------------------------------------
// Join optimiser

std::uint8_t TDataQuery::RateJoinOrder() {
    std::uint8_t result = 2;
    for (auto& table : SourceTables)
        for (auto& join : table->Joins) {
            if (!join->Condition || !join->OtherTable) continue;
            // The rewritten condition is a temporary tree used only for rating; the join keeps its
            // own condition.
            TExpressionTree expression = join->RewriteCondition(join->Condition.get());
            join->Level = join->OtherTable->Cursor->GetOptimizeLevel(expression.get(), false);
            result = TDataCursor::CombineAndOptLevels(result, join->Level);
        }
    return result;
}

namespace {

// The candidate driver: the qualifying inner-joined table with the fewest visible
// records; nullptr when none.
TSourceTable* ChooseDriver(TDataQuery& Query) {
    TSourceTable* best = nullptr;
    std::int32_t bestCount = 0;
    TSourceTable* first = Query.GetFirstSourceTable();
    for (auto& table : Query.SourceTables) {
        TSourceTable* candidate = table.get();
        const bool select = Query.StatementKind == kStatementSelect;
        // A SELECT may get its present driver back as the best candidate; HasBetterDriver then
        // answers false.
        if (!select && candidate == first) continue;
        if (!Query.IsInnerJoinTarget(*candidate)) continue;
        TSourceTable* parent = Query.FindJoinParent(kJoinInner, *candidate);
        if (parent && Query.OuterJoinOwner(*parent)) continue;
        // A data change writes its first table: whatever leads to the candidate,
        // cartesian joins too, would turn round above the target.
        if (!select && Query.FindJoinRoot(*candidate, true) == first) continue;
        // Drivers already tried are passed over, so each attempt in OrderJoins tests another table
        // and a rejected one doesn't come up again.
        if (std::find(Query.TriedDrivers.begin(), Query.TriedDrivers.end(), candidate) !=
            Query.TriedDrivers.end())
            continue;
        const std::int32_t count = candidate->Cursor->GetRecordCount();
        // The strict comparison keeps the earlier table on a tie: with counts 500, 20 and 20 the
        // second is chosen. Testing best rather than bestCount lets an empty table win with 0.
        if (!best || count < bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}

}  // namespace

// Row conditions and subtree conditions rule out any re-rooting, whichever table they belong to.
// Otherwise the candidate must have strictly fewer records than the present driver; an equal count
// isn't worth a switch.
bool TDataQuery::HasBetterDriver() {
    if (NoJoinOptimize) return false;
    for (auto& table : SourceTables) {
        if (table->RowCondition) return false;
        for (auto& join : table->Joins)
            if (join->SubtreeCondition) return false;
    }
    TSourceTable* candidate = ChooseDriver(*this);
    TSourceTable* first = GetFirstSourceTable();
    return candidate && candidate != first &&
           candidate->Cursor->GetRecordCount() < first->Cursor->GetRecordCount();
}

// Makes the same choice as HasBetterDriver, so TriedDrivers must not change between the two calls.
// The old driver is returned for RestoreDriver, even if nothing was switched.
TSourceTable* TDataQuery::SwitchToBetterDriver() {
    TSourceTable* old = GetFirstSourceTable();
    TSourceTable* candidate = ChooseDriver(*this);
    if (candidate && candidate->Cursor->GetRecordCount() < old->Cursor->GetRecordCount()) {
        RerootJoin(kJoinInner, *candidate);
        RenumberSourceTables();
    }
    return old;
}

// Turns the joins back but leaves the sequence of the joins and tables to the caller, which must
// restore it from its own record.
void TDataQuery::RestoreDriver(TSourceTable& OldDriver) {
    RerootJoin(kJoinInner, OldDriver);
    RenumberSourceTables();
}

// A join's condition may use only tables up to the level of the table it joins: a condition for a
// table at level 2 that needs one at level 3 makes the order unusable.
bool TDataQuery::JoinConditionsInOrder() {
    for (auto& table : SourceTables)
        for (auto& join : table->Joins)
            if (join->Condition && join->OtherTable &&
                !ConditionUsesTablesUpTo(join->Condition.get(), join->OtherTable->JoinLevel))
                return false;
    return true;
}

std::string TDataQuery::DescribeJoins() const {
    const TSourceTable* first = GetFirstSourceTable();
    if (!first) return {};
    std::string text = "The driver table is the " + first->TableName + " table (" +
                       first->CorrelationName + ")";
    for (const auto& table : SourceTables)
        for (const auto& join : table->Joins) {
            text += "\r\n\r\n";
            const TSourceTable& other = *join->OtherTable;
            const std::string head = "The " + table->TableName + " table (" + table->CorrelationName +
                                     ") is joined to the " + other.TableName + " table (" +
                                     other.CorrelationName + ") with ";
            if (join->Kind == kJoinCartesian) {
                text += head + "a " + JoinKindText(join->Kind);
                continue;
            }
            if (!join->Condition && !other.RowCondition && !join->SubtreeCondition) continue;
            text += head + "the " + JoinKindText(join->Kind) + " expression:\r\n\r\n";
            std::string parts;
            // Only the conditions that exist are printed, with AND between them, so a lone one
            // stands without it.
            for (const TExpToken* part : {join->Condition.get(), other.RowCondition.get(), join->SubtreeCondition.get()})
                if (part) parts += (parts.empty() ? "" : " AND ") + ExpressionToText(part);
            text += parts;
        }
    return text;
}

// The rating of the declared order is taken once, since every rejected attempt restores that order
// before the next round.
void TDataQuery::OrderJoins() {
    const std::uint8_t oldLevel = RateJoinOrder();
    if (PlanWanted()) {
        AddPlanLine("Join Ordering");
        AddPlanLine("-------------");
        AddPlanLine({});
        AddPlanLine(DescribeJoins());
        AddPlanLine({});
        if (!NoJoinOptimize) {
            AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
            AddPlanLine("Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the "
                        "optimizer to leave the joins in their declared order");
            AddPlanLine({});
        }
    }
    TriedDrivers.clear();
    bool attempted = false;
    bool changed = false;
    // There are at most as many rounds as tables, and the first accepted order ends the loop; it
    // isn't compared with further drivers.
    for (std::size_t round = 0; round < SourceTables.size() && !changed; ++round) {
        if (!HasBetterDriver()) continue;
        attempted = true;
        // The order to go back to: the tables and each table's joins.
        std::vector<TSourceTable*> tables;
        std::map<const TSourceTable*, std::vector<const TSourceTable*>> joined;
        for (auto& table : SourceTables) {
            tables.push_back(table.get());
            for (auto& join : table->Joins) joined[table.get()].push_back(join->OtherTable);
        }
        TSourceTable* oldDriver = SwitchToBetterDriver();
        // Recorded after the switch, when the first table is the new driver; before it, the old
        // driver would be marked instead.
        TriedDrivers.push_back(GetFirstSourceTable());
        const bool settled = SettleJoins(false);
        const std::uint8_t newLevel = RateJoinOrder();
        // A declared order rated 0 has nothing to lose, so any new rating will do. From 1, a new 2
        // or 1 passes; from 2, a new 1 is rejected.
        const bool notWorse = oldLevel == 0 || newLevel >= oldLevel;
        if (settled && notWorse && JoinConditionsInOrder()) {
            changed = true;
            continue;
        }
        // Re-rooting at the old driver turns the same joins back; their order
        // within each table and the tables' order are put back as they were.
        RestoreDriver(*oldDriver);
        for (auto& table : SourceTables) {
            const std::vector<const TSourceTable*>& order = joined[table.get()];
            auto rank = [&](const std::unique_ptr<TJoin>& Join) {
                return std::find(order.begin(), order.end(), Join->OtherTable) - order.begin();
            };
            std::stable_sort(table->Joins.begin(), table->Joins.end(),
                             [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
        }
        // Puts the right table at position k by swapping, leaving earlier positions alone: C, A, B
        // becomes A, C, B and then A, B, C. The search must find each table, so re-rooting may
        // reorder the list but not add or remove entries.
        for (std::size_t k = 0; k < tables.size(); ++k) {
            auto at = std::find_if(SourceTables.begin(), SourceTables.end(),
                                   [&](const auto& t) { return t.get() == tables[k]; });
            std::iter_swap(SourceTables.begin() + static_cast<std::ptrdiff_t>(k), at);
        }
        // The numbering done by RestoreDriver came before the tables were moved back, so it has to
        // be repeated.
        RenumberSourceTables();
    }
    if (!PlanWanted()) return;
    if (changed) {
        AddPlanLine("Optimized Join Ordering");
        AddPlanLine("-----------------------");
        AddPlanLine({});
        AddPlanLine(DescribeJoins());
    } else if (!attempted && NoJoinOptimize) {
        AddPlanLine("The joins have not been attempted to be optimized due to the inclusion of the "
                    "NOJOINOPTIMIZE clause");
    } else {
        // Also written when other drivers were tried and each was turned back.
        AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
    }
    AddPlanLine({});
}

}  // namespace vovida
