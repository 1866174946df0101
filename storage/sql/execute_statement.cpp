// Running a prepared statement: the plan head and foot, sub-queries and set
// partners first, the reset of everything the last execution built on the source
// cursors, the dispatch by kind, the transaction statements, the timing, and the
// filter that answers an IN (SELECT ...) from the sub-query's result, or the
// result's values read once where they answer alike.
#include <chrono>
#include <cstdio>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_tree.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/scope_cleanup.h"
#include "storage/sql/data_query.h"
#include "storage/sql/join_range.h"
#include "storage/sql/query_statement.h"
#include "storage/sql/record_blocks.h"
#include "storage/sql/source_table.h"
#include "storage/sql/sub_query_values.h"

namespace vovida {

namespace {

// Both rules are exactly 80 wide, which AddPlanLine leaves on one line. Hyphens are break
// characters there, so a single rule of 82 would be split after its 81st character.
const std::string kDoubleRule(80, '=');
const std::string kSingleRule(80, '-');

// Gives the words for the plan head of a set partner. An unknown kind yields an empty text rather
// than an error; ExecuteStatement asks only when SetOperationKind is not 0.
const char* SetOperationText(std::uint8_t Kind) {
    switch (Kind) {
        case kSetUnion: return "UNION";
        case kSetUnionAll: return "UNION ALL";
        case kSetIntersect: return "INTERSECT";
        case kSetIntersectAll: return "INTERSECT ALL";
        case kSetExcept: return "EXCEPT";
        case kSetExceptAll: return "EXCEPT ALL";
        default: return "";
    }
}

// The text without trailing blanks and control characters.
std::string TrimRight(const std::string& Text) {
    // One past the last character kept. The loop compares as unsigned char so that bytes from 128
    // up count as text where char is signed. A text of nothing but blanks comes back empty.
    std::size_t end = Text.size();
    while (end > 0 && static_cast<unsigned char>(Text[end - 1]) <= 32) --end;
    return Text.substr(0, end);
}

// The statement text for the plan head: a password after ENCRYPTED WITH is masked.
std::string MaskPassword(const std::string& Text, const std::string& Password) {
    // Without a password there is nothing to hide, and the search below would only hunt for empty
    // literals.
    if (Password.empty()) return Text;
    std::string result = Text;
    // The password is looked for with its quotes around it, in either style, so the same letters
    // inside a longer word or literal stay readable. Each quoted occurrence in the text is masked,
    // wherever it stands.
    for (const char quote : {'\'', '"'}) {
        const std::string quoted = std::string(1, quote) + Password + std::string(1, quote);
        std::size_t at = 0;
        while ((at = result.find(quoted, at)) != std::string::npos) {
            // The mask is as long as the password, 'abc' becoming '***', so the positions after it
            // do not shift. Going on behind the closing quote also ends the search for a password
            // that itself consists of asterisks, which would otherwise be found again and again.
            result.replace(at + 1, Password.size(), std::string(Password.size(), '*'));
            at += quoted.size();
        }
    }
    return result;
}

// Milliseconds of a clock that never runs backwards, so a change of the system time during an
// execution cannot spoil the timing. Only the difference of two readings has a meaning.
std::int64_t TickCount() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The g format drops trailing zeros: 0.25 gives "0.25" and 0 gives "0". Fifteen significant digits
// with sign and exponent fit well within the buffer.
std::string FormatSeconds(double Seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", Seconds);
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Plan lines, progress and errors

bool TDataQuery::PlanWanted() const {
    return Statement.PlanWanted;
}

// Levels 2 and 1 have their own words; any other value, 0 included, reads as un-optimized.
const char* TDataQuery::FilterLevelText(std::uint8_t Level) {
    switch (Level) {
        case 2: return "OPTIMIZED";
        case 1: return "PARTIALLY-OPTIMIZED";
        default: return "UN-OPTIMIZED";
    }
}

// Text becomes a single entry of PlanLines however often it is broken, the breaks being CR LF
// inside that entry. An empty Text still adds an entry, which is how the callers get blank lines
// between the parts of the plan.
void TDataQuery::AddPlanLine(std::string_view Text) {
    if (!Statement.PlanWanted) return;
    // Breaks a line once it passes 80 characters after its last break character
    // (space, comma, hyphen, CR, LF), never inside quotes.
    std::string out;
    std::size_t lineStart = 0;   // in out
    // Cleared whenever a new line starts, so a position from a finished line is not used a second
    // time.
    std::size_t lastBreak = std::string::npos;  // in out: position after the break character
    // Holds the quote character that opened the literal, or 0 outside one. Only the same character
    // closes it, so the double quote in 'a"b' changes nothing.
    char quote = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        out += c;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        }
        // A line end already in the text, such as in a statement typed over several lines, starts
        // the count afresh. This holds inside a literal too, since the line really does end there.
        if (c == '\n' && out.size() >= 2 && out[out.size() - 2] == '\r') {
            lineStart = out.size();
            lastBreak = std::string::npos;
            continue;
        }
        const bool breakChar = c == ' ' || c == ',' || c == '-' || c == '\r' || c == '\n';
        if (!quote && breakChar) {
            lastBreak = out.size();
            // The break character itself may be the one that passes the limit: a space as 81st
            // character stays at the end of the old line and the break follows it. After the last
            // character of Text no break is added, so no entry gains an empty line at its end.
            if (out.size() - lineStart > 80 && lastBreak == out.size() && i + 1 < Text.size()) {
                // A line without an earlier break is broken at the first one.
                out += "\r\n";
                lineStart = out.size();
                lastBreak = std::string::npos;
                continue;
            }
        }
        // A literal is measured only once its closing quote has been read. If the line is too long
        // by then, the break goes in front of the literal, or to whatever earlier break position
        // there is; without one the line runs on.
        if (!quote && out.size() - lineStart > 80 && lastBreak != std::string::npos &&
            lastBreak > lineStart && lastBreak < out.size()) {
            // For example, with the last space at position 75 and a letter as 81st character, CR
            // LF goes in after 75 and the new line starts at 77, already holding the 6 characters
            // that followed the space.
            out.insert(lastBreak, "\r\n");
            lineStart = lastBreak + 2;
            lastBreak = std::string::npos;
        }
    }
    Statement.PlanLines.push_back(std::move(out));
}

void TDataQuery::ReportProgress(std::uint16_t Percent, bool& Abort) {
    Statement.DoQueryProgress(Percent, Abort);
}

void TDataQuery::RaiseExecutionError(const std::string& Message) const {
    Statement.RaiseExecutionError(Message);
}

// ---------------------------------------------------------------------------
// IN (SELECT ...)

void TDataQuery::ApplySubQueryFilter(TExpToken& InNode) {
    // This query must have been executed first, as its result is what gets filtered. The first
    // call of an execution builds the filter and, where possible, the kept values; later calls,
    // one for each further outer row, only bring them up to date. ResetJoins clears both, so the
    // next execution builds them again.
    TDataCursor* cursor = ResultCursor;
    if (!cursor) RaiseInternalError("Internal error: sub-query has no result");
    // The outer query supplies the locale in which the outer value is evaluated; a query without a
    // parent stands in for it itself.
    TDataQuery* outer = ParentQuery ? ParentQuery : this;
    // -1 says that no count has come from the kept values. It has to be set back before each outer
    // row, or GetResultRecordCount would go on giving the count of the row before.
    SubQueryMatches = -1;
    // Three ways for a later outer row: the kept values answer, or a filter that is already active
    // is evaluated again, or a filter still waiting is activated now.
    if (SubQueryFilter) {
        if (CountSubQueryMatches()) return;
        if (SubQueryFilter->Active) {
            cursor->ReevaluateFilter(SubQueryFilter, outer->Locale, &TDataQuery::ReadSourceColumn,
                                     &Statement);
        } else {
            // Not built while the values answered.
            RefoldDerivedConstants(SubQueryFilter->Expression, outer->Locale, &TDataQuery::ReadSourceColumn,
                                   &Statement);
            // The constant must be folded for the current row before this, as it still holds the
            // value of an earlier outer row.
            cursor->ActivateFilter(SubQueryFilter);
        }
        return;
    }
    // For x IN (SELECT y ...), argument 0 is x from the outer row and argument 1 is the selected
    // y.
    TExpToken* outerValue = InNode.GetArgument(0);
    TExpToken* inner = InNode.GetArgument(1);
    if (!outerValue || !inner) RaiseInternalError("Internal error: sub-query has no result");
    // The condition built here is y = x, with y as a column of the result and x as a constant for
    // the current outer row.
    TExpressionTree condition = NewExpToken();
    condition->Kind = kNodeBinary;
    condition->Code = kExpEqual;
    condition->Text = "=";
    condition->Type = kTypeBoolean;
    condition->Size = 2;
    condition->Query = InNode.Query;
    // Whatever expression y was in the select, its value already stands in the result, so the copy
    // is turned into a plain column node and is not computed a second time.
    condition->Left = CopyExpression(inner).release();
    condition->Left->Kind = kNodeColumn;
    condition->Left->Parent = condition.get();
    TExpressionTree constant = FoldToConstant(inner, outerValue, nullptr, outer->Locale,
                                              &TDataQuery::ReadSourceColumn, &Statement);
    // The link back to the outer expression lets the constant be folded again for the next outer
    // row without building a new filter. It only points there, so the IN node has to outlive the
    // filter's use.
    constant->SourceExpression = outerValue;
    constant->Parent = condition.get();
    condition->Right = constant.release();
    // With the same case conversion on both sides, as in UPPER(a) IN (SELECT UPPER(b) ...), the
    // comparison can ignore case instead. Different conversions keep the exact comparison.
    // KeepSubQueryValues makes the same test, and the two have to stay in step.
    if (IsCaseConversionOfColumn(outerValue) && IsCaseConversion(inner) &&
        outerValue->Code == inner->Code)
        condition->CaseInsensitive = true;
    SubQueryFilter = cursor->AddFilter(0, std::nullopt, true, false, true, true, {}, true,
                                       condition.get());
    // The tree stays owned here until AddFilter has returned. Letting go then keeps this scope
    // from freeing nodes that the filter uses.
    condition.release();
    if (PlanWanted() && !SubQueryPlanWritten) {
        AddPlanLine("Sub-Query Execution");
        AddPlanLine("-------------------");
        AddPlanLine({});
        AddPlanLine("The expression:");
        AddPlanLine({});
        AddPlanLine(ExpressionToText(&InNode));
        AddPlanLine({});
        // A filter left without an expression is shown with a cost of 0.
        const std::int64_t cost = SubQueryFilter->Expression ? SubQueryFilter->Expression->EstimatedCost : 0;
        AddPlanLine(std::string(SubQueryFilter->Rewritten ? "has been rewritten and is " : "is ") +
                    TDataQuery::FilterLevelText(SubQueryFilter->OptimizeLevel) + " and is estimated to cost " +
                    std::to_string(cost) + " bytes per candidate row");
        AddPlanLine({});
    }
    SubQueryPlanWritten = true;
    // Filtering the result again for each outer row would cost the result's size
    // every time: its values are read once, here, and answer every outer row of
    // this execution that they can.
    KeepSubQueryValues(InNode);
    if (CountSubQueryMatches()) return;
    // Only activated after KeepSubQueryValues has read the result: an active filter would have
    // left it just the rows that match the first outer value.
    cursor->ActivateFilter(SubQueryFilter);
}

// Tries to answer the current outer row without touching the cursor: the probe is folded to this
// row's value and counted among the kept values. False means that there is no answer and the
// filter must do the work.
bool TDataQuery::CountSubQueryMatches() {
    if (!SubQueryValues) return false;
    TDataQuery* outer = ParentQuery ? ParentQuery : this;
    RefoldDerivedConstants(SubQueryProbe.get(), outer->Locale, &TDataQuery::ReadSourceColumn, &Statement);
    const std::optional<std::int32_t> matches = SubQueryValues->Count(*SubQueryProbe);
    // No answer is not the same as no match. A count of 0 is a valid answer: it is stored and the
    // method returns true.
    if (!matches) return false;
    SubQueryMatches = *matches;
    return true;
}

// Reads the result column into memory, if it can stand in for the filter. Each early return leaves
// SubQueryValues empty, which CountSubQueryMatches takes as no answer, so giving up here costs
// speed but not correctness.
void TDataQuery::KeepSubQueryValues(TExpToken& InNode) {
    TDataCursor* cursor = ResultCursor;
    TExpToken* outerValue = InNode.GetArgument(0);
    TExpToken* inner = InNode.GetArgument(1);
    if (!cursor || !outerValue || !inner || cursor->IsRemote()) return;
    // An equality made case-insensitive is left to the filter.
    if (IsCaseConversionOfColumn(outerValue) && IsCaseConversion(inner) && outerValue->Code == inner->Code) return;
    // The values compare as the filter compares them.
    const TLocaleID locale = cursor->GetFilterLocale();
    if (!TSubQueryValues::CanKeep(inner->Type, locale)) return;
    TDataQuery* outer = ParentQuery ? ParentQuery : this;
    if (LiveResult && (outer->StatementKind == kStatementUpdate || outer->StatementKind == kStatementDelete)) {
        // A live result is its table's rows as they are when the filter is built:
        // over the table that the outer statement changes, each outer row sees
        // the rows as changed so far.
        const TSourceTable* target = outer->GetFirstSourceTable();
        // The values are kept only if the two tables are known to differ. A missing table or
        // cursor counts as the same table, and so does an equal name, compared without regard to
        // case, even where the cursors report different tables.
        const TSourceTable* source = GetFirstSourceTable();
        if (!target || !source || !target->Cursor || !source->Cursor ||
            target->Cursor->GetTable() == source->Cursor->GetTable() ||
            AnsiSameText(target->TableName, source->TableName))
            return;
    }
    // Every row of the result (this condition's filter is not active yet), its
    // column read as the filter reads it.
    auto values = std::make_unique<TSubQueryValues>(inner->Type, locale);
    // One node serves all rows: GetExpressionColumnValue fills it from the record at hand, then
    // its value is added.
    TExpressionTree column = CopyExpression(inner);
    column->Kind = kNodeColumn;
    // Rows are fetched 256 at a time, and the two buffers hold one block of records and one of
    // bookmarks. A result of 600 rows arrives as 256, 256 and 88.
    constexpr std::int32_t kBlock = 256;
    const auto recordSize = static_cast<std::size_t>(cursor->GetRecordBufferSize());
    std::vector<std::uint8_t> records(recordSize * kBlock);
    std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(cursor->GetKeySize()) * kBlock);
    for (bool first = true;; first = false) {
        // The count goes in as the room available and comes back as the rows delivered, so it has
        // to be set again before each read.
        std::int32_t count = kBlock;
        const std::uint16_t status = first ? cursor->ReadFirstRecordBlock(count, records.data(), bookmarks.data())
                                           : cursor->ReadNextRecordBlock(count, records.data(), bookmarks.data());
        // The rows are taken before the status is looked at, so those delivered together with an
        // end status are not lost.
        for (std::int32_t r = 0; r < count; ++r) {
            TDataCursor::GetExpressionColumnValue(cursor, records.data() + recordSize * static_cast<std::size_t>(r),
                                                  *column);
            values->Add(*column);
        }
        // A block that is not full is the last one, which saves a further read. If the row count
        // is a multiple of 256, one more read is needed to find the end.
        if (status != 0 || count < kBlock) break;
    }
    // Comes after the last Add and before the first Count.
    values->Seal();
    // The probe is made just like the constant in the filter's condition, so that both ways
    // compare the same outer value.
    SubQueryProbe = FoldToConstant(inner, outerValue, nullptr, outer->Locale, &TDataQuery::ReadSourceColumn,
                                   &Statement);
    SubQueryProbe->SourceExpression = outerValue;
    // Stored last: if reading or folding fails with an exception, SubQueryValues is still empty
    // and no half-read set can answer.
    SubQueryValues = std::move(values);
}

std::int32_t TDataQuery::GetResultRecordCount() {
    // A count from the kept values comes first, because in that case the cursor was not filtered
    // for this outer row and its own count would be wrong. Without a result the count is 0.
    if (SubQueryMatches >= 0) return SubQueryMatches;
    return ResultCursor ? ResultCursor->GetRecordCount() : 0;
}

// ---------------------------------------------------------------------------
// ExecuteStatement

namespace {

// Clears what the last execution left on the source cursors and in the query, so that a prepared
// statement can run again. The order counts: the joins' filters go first, then the cursors' own,
// then the ranges.
void ResetJoins(TDataQuery& Query) {
    Query.FiltersApplied = false;
    Query.AppliedFilterCost = 0;
    for (auto& table : Query.SourceTables) {
        for (auto& join : table->Joins) {
            join->DropFilter();
            join->PlanWritten = false;
        }
    }
    for (auto& table : Query.SourceTables) {
        // A cursor that is missing or not open has no filter to drop, but its table's flags and
        // blocks are cleared all the same.
        if (table->Cursor && table->Cursor->IsOpen()) table->Cursor->DropFilter(nullptr, true);
        table->AtEnd = false;
        table->AtBeginning = false;
        table->Blocks.reset();
    }
    // After the filters are gone, so that putting a cursor back into record order
    // rebuilds nothing.
    for (auto& table : Query.SourceTables)
        for (auto& join : table->Joins) join->DropRange();
    // Only the pointer is forgotten here. With a live result the filter sat on a source cursor and
    // went in the loop above; with a canned one ExecuteCannedSelect drops it from the result
    // cursor. Keeping the pointer would make ApplySubQueryFilter use a filter that is gone.
    Query.SubQueryFilter = nullptr;
    Query.SubQueryPlanWritten = false;
    Query.SubQueryValues.reset();
    Query.SubQueryProbe.reset();
    Query.SubQueryMatches = -1;
    Query.PostJoinCondition.reset();
    Query.HasPostJoinCondition = false;
}

// Parameters may have changed their types since the last execution, so the conditions are verified
// again with the current ones. Without parameters nothing can have changed and the work is saved.
void Reverify(TDataQuery& Query) {
    if (Query.GetStatement().GetParameters().empty()) return;
    if (Query.WhereCondition) Query.VerifyCondition(Query.WhereCondition.get());
    if (Query.ScanCondition) Query.VerifyCondition(Query.ScanCondition.get());
    for (auto& table : Query.SourceTables)
        for (auto& join : table->Joins)
            if (join->Condition) Query.VerifyCondition(join->Condition.get());
}

void RefreshSourceTables(TDataQuery& Query) {
    if (Query.PlanWanted()) {
        Query.AddPlanLine("Tables Involved");
        Query.AddPlanLine("---------------");
        Query.AddPlanLine({});
    }
    for (auto& table : Query.SourceTables) {
        // Refreshed before the plan line is written, so that the row count shown there is the
        // current one.
        table->Cursor->Refresh();
        if (Query.PlanWanted())
            Query.AddPlanLine(table->TableName + " (" + table->CorrelationName + ") table opened " +
                              (table->Exclusive ? "exclusive" : "shared") + ", has " +
                              std::to_string(table->Cursor->GetTableRecordCount()) + " rows");
    }
    if (Query.PlanWanted()) Query.AddPlanLine({});
    for (auto& table : Query.FunctionTables) {
        // A table named only in such a function may have no cursor; the execution then stops with
        // this message before the cursor is used.
        if (!table->Cursor) Query.RaiseExecutionError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
        table->Cursor->Refresh();
    }
}

void WriteOrderLine(TDataQuery& Query) {
    const std::string table = Query.GetFirstSourceTable() ? Query.GetFirstSourceTable()->TableName : "";
    // Index number 0 is the primary index and falls to the other branch, as does a live result
    // without any ORDER BY. If the definition of a secondary index is not found, its name is left
    // blank.
    if (Query.HasOrderBy && Query.OrderByByIndex && Query.OrderByIndex > 0) {
        const TIndexDefinition* index = Query.GetFirstSourceTable()->Cursor->GetIndexDef(Query.OrderByIndex);
        Query.AddPlanLine("Result set will be ordered by the secondary index " +
                          (index ? index->Name : std::string()) + " for the table " + table);
    } else {
        Query.AddPlanLine("Result set will be ordered by the primary index for the table " + table);
    }
    Query.AddPlanLine({});
}

}  // namespace

// Runs the query with everything below it. Sub-queries and set partners come through this same
// method, each writing its own head and foot into the shared plan. False comes from a select
// method, here or in a nested query, and is passed straight up; other kinds of statement return
// true. Result is set only once the nested queries have completed.
bool TDataQuery::ExecuteStatement(TDataCursor*& Result) {
    // Taken before the nested queries run, so the outer ElapsedTime includes theirs.
    const std::int64_t start = TickCount();
    const bool nested = SubQueryKind != kSubQueryNone || SetOperationKind != 0;
    if (PlanWanted()) {
        const std::string text = TrimRight(MaskPassword(StatementText, TablePassword));
        if (SubQueryKind != kSubQueryNone) {
            AddPlanLine(kSingleRule);
            AddPlanLine("Sub-query");
            AddPlanLine(kSingleRule);
        } else if (SetOperationKind != 0) {
            AddPlanLine(kSingleRule);
            AddPlanLine(std::string(SetOperationText(SetOperationKind)) + " query");
            AddPlanLine(kSingleRule);
        } else {
            AddPlanLine(kDoubleRule);
            AddPlanLine("SQL statement (Executed with 4.26 Build 3)");
            AddPlanLine(kDoubleRule);
        }
        AddPlanLine({});
        AddPlanLine(text);
        AddPlanLine({});
    }
    // The nested results are not needed as cursors here: each query keeps its own in ResultCursor,
    // where ApplySubQueryFilter finds it.
    TDataCursor* ignored = nullptr;
    // These have to finish before the statement's own work, which reads their results. If one
    // returns false, nothing of this statement is executed.
    for (auto& query : SubQueries)
        if (!query->ExecuteStatement(ignored)) return false;
    for (auto& partner : SetPartners)
        if (!partner->ExecuteStatement(ignored)) return false;

    // The tables opened for this statement take the order it reads them in.
    const TSourceTable* onIndex = StartsOnOrderByIndex() ? GetFirstSourceTable() : nullptr;
    for (auto& table : SourceTables)
        table->TakeStartOrder(table.get() == onIndex ? OrderByIndex : kNoActiveIndex);
    for (auto& table : FunctionTables) table->TakeStartOrder(kNoActiveIndex);

    Result = nullptr;
    bool completed = true;
    // The joins' kept read locks go back when the execution ends.
    TScopeCleanup endReadPeriods([this] { EndJoinReadPeriods(*this); });
    TDataDirectory& database = GetDatabase();
    const std::string databaseName = Statement.GetDatabaseDisplayName();
    switch (StatementKind) {
        case kStatementSelect: {
            // Select, update and delete keep the same order: drop the old state, verify the
            // conditions with the current parameters, refresh the tables, and only then read rows.
            ResetJoins(*this);
            Reverify(*this);
            RefreshSourceTables(*this);
            if (LiveResult) {
                if (PlanWanted()) {
                    AddPlanLine("Result Set Generation");
                    AddPlanLine("---------------------");
                    AddPlanLine({});
                    AddPlanLine("Result set will be live");
                    AddPlanLine({});
                    AddPlanLine("Result set will consist of one or more rows");
                    AddPlanLine({});
                    WriteOrderLine(*this);
                }
                if (WhereCondition) {
                    WriteWherePlanHeader();
                    ApplyWhereConditions(0);
                }
                // A live result is the source table's own cursor, so a WHERE filter stays on it
                // after the execution ends and is taken off by ResetJoins at the next one.
                ResultCursor = GetFirstSourceTable()->Cursor;
            } else {
                completed = ExecuteCannedSelect();
            }
            // For a select, the rows affected are the rows of its result.
            RowsAffected = ResultCursor ? ResultCursor->GetRecordCount() : 0;
            Result = ResultCursor;
            HasResult = true;
            break;
        }
        case kStatementInsert:
            ResetJoins(*this);
            // VALUES take their parameters' types now. The values of an
            // INSERT … SELECT are the select's columns, checked with the select
            // (its own conditions were verified again when it ran above).
            if (!Statement.GetParameters().empty() && SubQueries.empty()) VerifyUpdateValues();
            // A sub-query in the list is what tells INSERT ... SELECT from INSERT ... VALUES; its
            // rows are ready by now.
            if (SubQueries.empty()) {
                ExecuteInsertValues();
            } else {
                RefreshSourceTables(*this);
                ExecuteInsertSelect();
            }
            break;
        case kStatementUpdate:
            ResetJoins(*this);
            if (!Statement.GetParameters().empty()) VerifyUpdateValues();
            Reverify(*this);
            RefreshSourceTables(*this);
            ExecuteUpdate();
            break;
        case kStatementDelete:
            ResetJoins(*this);
            Reverify(*this);
            RefreshSourceTables(*this);
            ExecuteDelete();
            break;
        case kStatementStartTransaction:
            if (database.InTransaction())
                RaiseExecutionError("Transaction already in progress for " + databaseName + " database");
            database.StartTransaction(TransactionTables ? *TransactionTables : std::vector<std::string>{});
            break;
        case kStatementRollback:
            if (!database.InTransaction())
                RaiseExecutionError("No transaction in progress for " + databaseName + " database");
            database.RollbackTransaction();
            break;
        case kStatementCommit:
            if (!database.InTransaction())
                RaiseExecutionError("No transaction in progress for " + databaseName + " database");
            database.CommitTransaction(Flush, true);
            break;
        default:
            // The range relies on the order of the kind constants: each table statement has to lie
            // between these two. A kind outside the range that has no case above does nothing.
            if (StatementKind >= kStatementCreateTable && StatementKind <= kStatementDropIndex)
                ExecuteTableStatement();
            break;
    }

    const std::int64_t end = TickCount();
    // Milliseconds to seconds: 1250 ticks give 1.25. An execution that starts and ends in the same
    // millisecond gives 0.
    ElapsedTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0.0;
    if (PlanWanted()) {
        // Only the outermost statement reports rows and time; a nested query just closes its
        // section with a rule.
        if (nested) {
            AddPlanLine(kSingleRule);
            AddPlanLine({});
        } else {
            AddPlanLine(kDoubleRule);
            AddPlanLine(">>>>> " + std::to_string(RowsAffected) + " rows affected in " +
                        FormatSeconds(ElapsedTime) + " seconds");
            AddPlanLine(kDoubleRule);
        }
    }
    return completed;
}

// True for a select such as SELECT * FROM t ORDER BY k with an index on k. A second table, a WHERE
// or a GROUP BY makes it false, and ExecuteStatement then starts the tables with kNoActiveIndex.
bool TDataQuery::StartsOnOrderByIndex() const {
    // A lone table read in the order of its ORDER BY index with nothing filtering it
    // (the plain and DISTINCT rows switch to that index first thing): record order
    // would only build the table's bitmaps for nothing.
    return StatementKind == kStatementSelect && !LiveResult && !Identity && !Grouped && !SingleGroup &&
           HasOrderBy && OrderByByIndex && SourceTables.size() == 1 && !WhereCondition && !ScanCondition &&
           SetPartners.empty() && SetOperationKind == 0 && SubQueryKind == kSubQueryNone;
}

// Fills the query's own result table: empty it, choose its index, filter and order the sources,
// collect the rows, merge the set partners, then place the cursor on the first row.
bool TDataQuery::ExecuteCannedSelect() {
    // Each execution starts in the memory table.
    UnspillResult();
    // Taken after UnspillResult, which may change ResultCursor. For the same reason this reference
    // is not used once SpillResultIfLarge has run.
    TDataCursor& result = *ResultCursor;
    if (PlanWanted()) {
        AddPlanLine("Result Set Generation");
        AddPlanLine("---------------------");
        AddPlanLine({});
        AddPlanLine("Result set will be canned");
        AddPlanLine({});
        if (Grouped && GroupByList.empty()) {
            AddPlanLine("Result set will consist of one grouped row");
            AddPlanLine({});
        } else if (Grouped || SingleGroup) {
            if (SingleGroup) {
                AddPlanLine("Result set will consist of one grouped row");
                AddPlanLine({});
            } else {
                AddPlanLine("Result set will consist of one or more grouped rows");
                AddPlanLine({});
                AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
                AddPlanLine({});
                for (const auto& item : GroupByList) {
                    // Column numbers count from 1, so number 1 is ResultColumns[0]. A number
                    // outside the list is left out of the plan.
                    const std::int32_t n = item->ColumnNumber;
                    if (n >= 1 && n <= static_cast<std::int32_t>(ResultColumns.size()))
                        AddPlanLine(ResultColumns[static_cast<std::size_t>(n - 1)]->ResultName);
                }
                AddPlanLine({});
                if (HavingCondition) {
                    AddPlanLine("The expression:");
                    AddPlanLine({});
                    AddPlanLine(ExpressionToText(HavingCondition.get()));
                    AddPlanLine({});
                    AddPlanLine("will be applied to each grouped row in the result set after the "
                                "result set is generated");
                    AddPlanLine({});
                }
            }
        } else if (Distinct) {
            AddPlanLine("Result set will consist of one or more distinct rows");
            AddPlanLine({});
            AddPlanLine("Duplicate result set rows will be removed using a temporary index on all of "
                        "the result set columns");
            AddPlanLine({});
        } else {
            AddPlanLine("Result set will consist of one or more rows");
            AddPlanLine({});
        }
        if (HasOrderBy && OrderByByIndex) {
            WriteOrderLine(*this);
        } else if (HasOrderBy && !OrderByList.empty()) {
            AddPlanLine(OrderByNoCase ? "Result set will be ordered by the following column(s) using "
                                        "a case-insensitive temporary index:"
                                      : "Result set will be ordered by the following column(s) using "
                                        "a case-sensitive temporary index:");
            AddPlanLine({});
            for (const auto& item : OrderByList) {
                const std::int32_t n = item->ColumnNumber;
                if (n >= 1 && n <= static_cast<std::int32_t>(ResultColumns.size()))
                    AddPlanLine(ResultColumns[static_cast<std::size_t>(n - 1)]->ResultName +
                                (item->Descending ? " DESC" : " ASC"));
            }
            AddPlanLine({});
        } else if (Grouped && !GroupByList.empty()) {
            AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
            AddPlanLine({});
        }
        if (!SetPartners.empty()) {
            AddPlanLine("Result set will be merged with another result set by the UNION, INTERSECT, "
                        "or EXCEPT operations, and any distinct merging will use a temporary index");
            AddPlanLine({});
        }
    }
    // A filter from the last execution, such as the one ApplySubQueryFilter added, goes before the
    // table is emptied and filled again.
    result.DropFilter(nullptr, true);
    // The first execution writes to the table as it was made, empty already.
    if (!ResultUnwritten) result.EmptyTable();
    ResultUnwritten = false;
    // The first match decides which index is active while rows are collected. A grouped query with
    // DISTINCT therefore gets "GroupBy", not "Distinct", and a DISTINCT sub-query of an IN gets
    // "Distinct" rather than kNoActiveIndex.
    if (Distinct && !Grouped)
        result.SetIndexName("Distinct");
    else if (SingleGroup)
        result.SetIndexName("");
    else if (Grouped && !GroupByList.empty())
        result.SetIndexName("GroupBy");
    else if (SubQueryKind == kSubQueryIn || SetOperationKind != 0)
        result.SwitchIndex(kNoActiveIndex);
    else
        result.SetIndexName("");

    // An Identity select skips the WHERE and join steps altogether.
    if (!Identity) {
        if (WhereCondition) {
            WriteWherePlanHeader();
            ApplyWhereConditions(1);
        }
        // The joins are ordered between the two passes over the WHERE conditions, once the first
        // has been applied. When an index of the first table gives the ORDER BY, the tables stay
        // as they are, since moving another to the front would lose that order.
        if (SourceTables.size() > 1 && !(HasOrderBy && OrderByByIndex)) OrderJoins();
        if (WhereCondition) ApplyWhereConditions(0);
    }
    if (PlanWanted() && ScanCondition) {
        AddPlanLine("Scan Expression Execution");
        AddPlanLine("-------------------------");
        AddPlanLine({});
        AddPlanLine("The expression:");
        AddPlanLine({});
        AddPlanLine(ExpressionToText(ScanCondition.get()));
        AddPlanLine({});
        AddPlanLine("is UN-OPTIMIZED and will be applied to each candidate row in the result set as "
                    "the result set is generated");
        AddPlanLine({});
    }
    if (PlanWanted() && SourceTables.size() > 1) {
        AddPlanLine("Join Execution");
        AddPlanLine("--------------");
        AddPlanLine({});
        if (JoinOptimizeCosts) {
            AddPlanLine("Costs ARE being taken into account when executing this join");
            AddPlanLine("Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force "
                        "the optimizer to stop considering costs when optimizing this join");
        } else {
            AddPlanLine("Costs ARE NOT being taken into account when executing this join");
            AddPlanLine("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
                        "optimizer to consider costs when optimizing this join");
        }
        AddPlanLine({});
    }
    bool completed;
    // Tested in order of precedence: a query that is both grouped and distinct goes to
    // SelectGrouped.
    if (SingleGroup)
        completed = SelectSingleGroup();
    else if (Grouped)
        completed = SelectGrouped();
    else if (Distinct)
        completed = SelectDistinct();
    else if (Identity)
        completed = SelectIdentity();
    else
        completed = SelectRows();
    // The partners have already run in ExecuteStatement, so their results can be merged once this
    // query's own rows are in.
    MergeSetOperations();
    // Comes after the merge, so that the size of the final result decides.
    SpillResultIfLarge();
    // Fetched again because spilling may have put another cursor in ResultCursor.
    TDataCursor& done = *ResultCursor;
    done.Resync();
    done.SetIndexName("");
    done.SetToBegin();
    return completed;
}

}  // namespace vovida
