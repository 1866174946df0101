// The select list of one SELECT: the hidden aggregate columns, "*" and "t.*"
// expanded, each column verified, typed, bound and named, aggregate calls inside
// expressions turned into references to their hidden columns, and the checks of
// aggregates without GROUP BY, of IN sub-queries and of set-operation partners.
#include <algorithm>

#include "storage/engine/data_cursor.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_tree.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/field_types.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"

namespace vovida {

namespace {

// The range test relies on the aggregate codes lying together between kExpSum and kExpStdDev. A
// null node gives false.
bool IsAggregateCall(const TExpToken* Node) {
    return Node && Node->Kind == kNodeFunction && Node->Code >= kExpSum && Node->Code <= kExpStdDev;
}

// The copies the parser made for hidden columns lost their source position: give
// each one the position of the call it was made from.
void RestoreAggregatePositions(TExpToken* Node) {
    if (!Node) return;
    // Link leads from the written call to its hidden copy. The walk stops here, so the call's own
    // arguments are not visited.
    if (IsAggregateCall(Node) && Node->Link) {
        Node->Link->Line = Node->Line;
        Node->Link->Column = Node->Column;
        return;
    }
    // All three kinds of children are followed whatever the node's kind; the null test at the top
    // ends the empty branches.
    RestoreAggregatePositions(Node->Left);
    RestoreAggregatePositions(Node->Right);
    for (TExpToken* argument : Node->Arguments) RestoreAggregatePositions(argument);
}

// The minimum is taken before narrowing to 16 bits; a plain cast would turn a size of 65537 into
// 1.
std::uint16_t ClampResultSize(std::uint32_t Size) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(Size, kMaxResultStringSize));
}

}  // namespace

// Needs the source tables open, since binding reads their fields. The order of the steps matters:
// the list must have its final length before positions are given out in step 4, and step 5 stores
// such positions in the expressions.
void TDataQuery::ValidateSelectList() {
    TExpressionVerifier& verifier = Verifier();

    // 1. Hidden columns.
    for (auto& column : ResultColumns)
        if (column->HasAggregates) RestoreAggregatePositions(column->Expression.get());
    // Hidden columns go behind the written ones, so that indexes below WrittenColumnCount() mean
    // the same column before and after this step. From here on they are typed and bound like the
    // others.
    HiddenColumnCount = AggregateColumns.size();
    for (auto& column : AggregateColumns) ResultColumns.push_back(std::move(column));
    AggregateColumns.clear();

    // 2. Stars.
    std::size_t i = 0;
    while (i < ResultColumns.size()) {
        TResultField& column = *ResultColumns[i];
        // COUNT(*) also carries the column name "*", but it is one column and is left for step 4.
        if (column.ColumnName != "*" || column.AggregateKind != kAggregateNone) {
            ++i;
            continue;
        }
        // One name cannot stand for several columns, so a star with a name is refused.
        if (!column.ResultName.empty()) {
            const TExpToken* at = column.Alias ? column.Alias.get() : column.Expression.get();
            verifier.RaiseError(at ? at->Line : 0, at ? at->Column : 0,
                                "Invalid use of column correlation name " + column.ResultName);
        }
        // Line and column are copied now because the erase below destroys the object that column
        // refers to.
        const std::int32_t line = column.Expression ? column.Expression->Line : 0;
        const std::int32_t col = column.Expression ? column.Expression->Column : 0;
        std::vector<TSourceTable*> tables;
        if (!column.TableName.empty()) {
            std::int32_t number = 0;
            TSourceTable* table = FindSourceColumn(column.TableName, "*", number, true);
            if (!table) verifier.RaiseExpectedKind(column.Expression.get(), {kNodeColumn});
            tables.push_back(table);
        } else {
            for (auto& table : SourceTables) tables.push_back(table.get());
            // The columns of a bare "*" follow TableNumber rather than the order of the
            // SourceTables vector.
            std::stable_sort(tables.begin(), tables.end(), [](const TSourceTable* a, const TSourceTable* b) {
                return a->TableNumber < b->TableNumber;
            });
        }
        // The expansion starts in the slot the star leaves, and the scan resumes behind it. A star
        // at index 1 over tables giving two and three columns resumes at index 6.
        ResultColumns.erase(ResultColumns.begin() + static_cast<std::ptrdiff_t>(i));
        std::size_t position = i;
        for (TSourceTable* table : tables) AddTableColumns(*table, position, line, col);
        i = position;
    }
    // Counted after the stars are expanded and with the hidden columns included. The error points
    // at the first column past the limit, which must exist when the size is greater.
    if (ResultColumns.size() > kMaxResultColumns) {
        const TExpToken* at = ResultColumns[kMaxResultColumns]->Expression.get();
        verifier.RaiseError(at ? at->Line : 0, at ? at->Column : 0,
                            "Maximum number of columns (" + std::to_string(kMaxResultColumns) +
                                ") exceeded");
    }

    // 3. Types and sizes.
    for (auto& owned : ResultColumns) {
        TResultField& column = *owned;
        TExpToken* expression = column.Expression.get();
        if (!expression) continue;
        // Names in the select list are looked up in the source tables only, so an expression
        // cannot refer to another column by its result name.
        UseResolver(&TDataQuery::ResolveSourceColumn);
        verifier.VerifyExpression(expression, false, true);
        const TExpToken* argument = expression->GetArgument(0);
        // For an aggregate, the Data fields describe the argument that is read and the Result
        // fields the value that comes out. For COUNT of a string column, DataType is the string
        // type while ResultType is that of the call.
        if (expression->Kind == kNodeFunction && column.AggregateKind != kAggregateNone && argument) {
            column.DataType = argument->Type;
            column.DataSubtype = argument->Subtype;
            column.Scale = argument->Scale;
            column.Size = ClampResultSize(argument->Size);
        } else {
            column.DataType = expression->Type;
            column.DataSubtype = expression->Subtype;
            column.Scale = expression->Scale;
            column.Size = ClampResultSize(expression->Size);
        }
        column.ResultType = expression->Type;
        column.ResultSubtype = expression->Subtype;
        column.ResultScale = expression->Scale;
        column.ResultSize = ClampResultSize(expression->Size);
        // This looks at DataType, so an aggregate over a BLOB argument sets the flag too. Step 8
        // reads it.
        if (column.DataType == kTypeBlob) {
            BlobColumns = true;
            if (column.Computed != 0) CannedOnly = true;
        }
        switch (column.DataType) {
            case kTypeString:
                if (column.Size == 1) column.Size = column.ResultSize = kMaxResultStringSize;
                break;
            case kTypeBytes:
            case kTypeVarBytes:
                // The sizes are taken from the tokens because column.Size has already been clamped
                // and may no longer show the excess.
                if (expression->Size > kMaxResultBytesSize ||
                    (argument && column.AggregateKind != kAggregateNone &&
                     argument->Size > kMaxResultBytesSize))
                    verifier.RaiseError(expression->Line, expression->Column,
                                        "Maximum field size (" + std::to_string(kMaxResultBytesSize) +
                                            ") exceeded for column expression " +
                                            column.ExpressionText);
                if (column.Size == 0) column.Size = column.ResultSize = kMaxResultBytesSize;
                break;
            default:
                // A bare NULL whose type is neither a string nor a bytes type gives the column
                // nothing to be built from.
                if (expression->Kind == kNodeConstant && expression->IsNull)
                    verifier.RaiseError(expression->Line, expression->Column,
                                        "Invalid column expression");
                break;
        }
    }

    // 4. Binding and names.
    PlainColumns = false;
    // Both flags are worked out afresh from the final list. Step 6 reads them, and ValidateSelect
    // uses them to decide on a single group.
    Aggregates = false;
    for (std::size_t k = 0; k < ResultColumns.size(); ++k) {
        TResultField& column = *ResultColumns[k];
        std::int32_t number = 0;
        if (column.AggregateKind != kAggregateNone) {
            Aggregates = true;
            // COUNT(*) reads no column, so it is bound to the table's first field to have a valid
            // source. ColumnName stops being "*" here, which is why CountStar records it and the
            // result name is still made from "*".
            if (column.ColumnName == "*" && column.AggregateKind == kAggregateCount) {
                CountStar = true;
                column.CountStar = true;
                TSourceTable* table = FindSourceColumn(column.TableName, "*", number, true);
                if (!table) verifier.RaiseExpectedKind(column.Expression.get(), {kNodeColumn});
                const std::string kept = column.ResultName;
                column.SourceTable = table;
                column.TableName = table->CorrelationName;
                std::int32_t first = 0;
                std::string firstName;
                table->GetFirstField(first, firstName);
                column.SetColumnName(firstName);
                column.FieldNumber = static_cast<std::uint16_t>(first);
                column.Position = static_cast<std::uint16_t>(k + 1);
                column.ResultName = MakeResultColumnName("*", kept, column, column.AggregateKind);
                continue;
            }
        } else if (column.Computed == 0 || !column.Expression ||
                   ContainsColumnOutsideAggregate(column.Expression.get())) {
            // SUM(V) + ID counts as plain because ID stands outside the aggregate; SUM(V) + 1 does
            // not.
            PlainColumns = true;
        }
        // A computed column is looked up with an empty name, which FindSourceColumn answers with a
        // whole table. It thus gets a SourceTable too, while its FieldNumber is left alone.
        const std::string name = column.Computed != 0 ? std::string() : column.ColumnName;
        TSourceTable* table = FindSourceColumn(column.TableName, name, number, true);
        if (!table) verifier.RaiseExpectedKind(column.Expression.get(), {kNodeColumn});
        column.SourceTable = table;
        column.TableName = table->CorrelationName;
        column.Position = static_cast<std::uint16_t>(k + 1);
        if (column.Computed == 0) column.FieldNumber = static_cast<std::uint16_t>(number);
        column.ResultName = MakeResultColumnName(name, column.DefaultName ? std::string() : column.ResultName,
                                                 column, column.AggregateKind);
    }

    // 5. Aggregates inside expressions.
    if (AggregateInExpression)
        for (auto& column : ResultColumns)
            if (column->HasAggregates) ReplaceAggregateCalls(column->Expression.get());

    // 6. Aggregates beside plain columns need GROUP BY.
    if (Aggregates && PlainColumns && !Grouped)
        for (const auto& column : ResultColumns)
            if (column->AggregateKind != kAggregateNone) {
                // In SELECT ID, SUM(V) + 1 the aggregate column found is the hidden SUM, whose
                // position is right only because step 1 copied it from the written call.
                const TExpToken* at = column->Expression.get();
                verifier.RaiseError(
                    at ? at->Line : 0, at ? at->Column : 0,
                    "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
            }

    // 7. IN (SELECT ...) delivers one column.
    if (SubQueryKind == kSubQueryIn && WrittenColumnCount() > 1) {
        // Index 1 is the second written column. Hidden aggregates are not counted, so a single
        // SUM(V) + 1 passes.
        const TExpToken* at = ResultColumns[1]->Expression.get();
        verifier.RaiseError(at ? at->Line : 0, at ? at->Column : 0,
                            "The number of columns in an IN sub-query cannot be more than 1");
    }

    // 8. Set partners.
    for (const auto& partner : SetPartners) {
        // Partners are validated before this query, so their stars are already expanded and their
        // types known.
        const std::size_t n = WrittenColumnCount();
        const std::size_t m = partner->WrittenColumnCount();
        if (n != m && m > 0) {
            // With two columns here and three in the partner, the error points at the partner's
            // third; with three here and two there, at its last.
            const TExpToken* at = partner->ResultColumns[n < m ? n : m - 1]->Expression.get();
            verifier.RaiseError(at ? at->Line : 0, at ? at->Column : 0,
                                "The number of columns in queries involved in a UNION, INTERSECT, "
                                "or EXCEPT operation must match");
        }
        const std::uint8_t kind = partner->SetOperationKind;
        if (BlobColumns && (kind == kSetUnion || kind == kSetIntersect || kind == kSetExcept))
            for (const auto& column : ResultColumns)
                if (column->ResultType == kTypeBlob) {
                    const TExpToken* at = column->Expression.get();
                    verifier.RaiseError(at ? at->Line : 0, at ? at->Column : 0,
                                        "You cannot perform a UNION, INTERSECT, or EXCEPT operation "
                                        "without the ALL clause on queries containing BLOB columns");
                }
        // The bound on m matters when the partner has no written columns: that case raises no
        // error above and compares nothing here.
        for (std::size_t k = 0; k < n && k < m; ++k) {
            const TResultField& mine = *ResultColumns[k];
            const TResultField& theirs = *partner->ResultColumns[k];
            if (!mine.Expression || !theirs.Expression) continue;
            if (mine.ResultType == kTypeBlob || theirs.ResultType == kTypeBlob) {
                verifier.RequireBlob(theirs.Expression.get(), false);
                verifier.RequireBlob(mine.Expression.get(), false);
            }
            verifier.CheckComparable(mine.Expression.get(), theirs.Expression.get(), true);
        }
    }
}

// Nodes are changed in place, so the pointers their parents hold stay valid.
void TDataQuery::ReplaceAggregateCalls(TExpToken* Node) {
    if (!Node) return;
    switch (Node->Kind) {
        case kNodeUnary: ReplaceAggregateCalls(Node->Left); return;
        case kNodeBinary:
            ReplaceAggregateCalls(Node->Left);
            ReplaceAggregateCalls(Node->Right);
            return;
        case kNodeExtendedBinary:
            for (TExpToken* argument : Node->Arguments) ReplaceAggregateCalls(argument);
            return;
        case kNodeFunction: break;
        default: return;
    }
    if (!IsAggregateCall(Node)) {
        for (TExpToken* argument : Node->Arguments) ReplaceAggregateCalls(argument);
        return;
    }
    std::uint16_t position = 0;
    // The hidden column is recognised by the identity of its expression, not by comparing trees.
    // With ID, SUM(V) * 2 written and the hidden SUM(V) third, the call becomes a reference to
    // column 3.
    for (std::size_t k = 0; k < ResultColumns.size(); ++k)
        if (Node->Link && ResultColumns[k]->Expression.get() == Node->Link)
            position = static_cast<std::uint16_t>(k + 1);
    // A call without a hidden copy stays a call.
    if (position == 0) return;
    for (TExpToken*& argument : Node->Arguments) FreeExpression(argument);
    Node->Arguments.clear();
    // Type, size and scale remain as step 3 verified them for the call, so the enclosing
    // expression needs no new verification.
    Node->Kind = kNodeColumn;
    Node->Code = 0;
    Node->FieldNumber = position;
    Node->Link = nullptr;
}

}  // namespace vovida
