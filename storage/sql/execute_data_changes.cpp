// INSERT, UPDATE and DELETE. INSERT ... SELECT, UPDATE and DELETE run in a
// transaction of their own on the target table unless the caller has one, committed
// every commit interval rows; an abort or a failure rolls back to the last of those
// commits, and the rows affected count what was committed.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_tree.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/field_types.h"
#include "storage/lib/scope_cleanup.h"
#include "storage/lib/string_functions.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"
#include "storage/sql/row_progress.h"
#include "storage/sql/source_table.h"

namespace vovida {

namespace {

constexpr std::uint16_t kStatusOk = 0;

// Writes Value into Field's column of the target's record buffer. A BLOB column's
// buffer is opened temporary: the append or modify that writes the row frees it.
void WriteTargetValue(TDataQuery& Query, TSourceTable& Target, const TUpdateField& Field,
                      const TUpdateValue& Source, TExpToken& Value, bool Update) {
    TDataCursor& cursor = *Target.Cursor;
    std::uint8_t* record = Target.RecordBuffer.data();
    const auto number = static_cast<std::int32_t>(static_cast<std::int16_t>(Field.FieldNumber));
    if (Field.DataType == kTypeBlob) {
        if (Value.IsNull && !Update) {
            cursor.WriteTableFieldValue(number, record, true, nullptr);
            return;
        }
        cursor.OpenBlob(number, record, true, true, bmReadWrite);
        if (Update) cursor.TruncateBlob(number, record, true, 0);
        if (Value.IsNull) return;
        std::uint32_t length = Value.Size;
        if ((Value.Type == kTypeString || (Value.Type == kTypeBlob && Value.Subtype == kSubtypeMemo)) && length > 0)
            length = static_cast<std::uint32_t>(strnlen(reinterpret_cast<const char*>(Value.Value()), length));
        cursor.WriteBlob(number, record, true, static_cast<std::int32_t>(length), Value.Value(), 0);
        return;
    }
    if (Value.IsNull) {
        cursor.WriteTableFieldValue(number, record, true, nullptr);
        return;
    }
    std::vector<std::uint8_t> buffer(1100, 0);
    std::memcpy(buffer.data(), Value.Value(), std::min<std::uint32_t>(Value.Size, 513));
    if (Value.Type != Field.DataType &&
        !ConvertFieldValue(Value.Type, static_cast<std::uint16_t>(std::min<std::uint32_t>(Value.Size, 513)),
                           Value.Scale, Field.DataType, Field.Size, Field.Scale, buffer.data()))
        Query.RaiseExecutionError("Internal error: type mismatch between column " + Field.ColumnName +
                                  " and constant value " + Source.ValueText +
                                  (Update ? " in UPDATE statement" : " in INSERT statement"));
    cursor.WriteTableFieldValue(number, record, false, buffer.data());
}

// Evaluates every value of the statement for Row (read through Reader) and writes
// it into its column of the target's record buffer.
void WriteTargetRow(TDataQuery& Query, TSourceTable& Target, const void* Row,
                    TExpressionFieldCallback Reader, bool Update) {
    const std::size_t columns = std::min(Query.UpdateFields.size(), Query.UpdateValues.size());
    for (std::size_t i = 0; i < columns; ++i) {
        TExpToken& value = *Query.UpdateValues[i]->Value;
        EvaluateExpression(&value, Row, &Query.GetStatement(), Query.Locale, Reader);
        WriteTargetValue(Query, Target, *Query.UpdateFields[i], *Query.UpdateValues[i], value,
                         Update);
    }
}

// The BLOB buffers that one row opens in the target end with the row. The append or
// modify that writes the row frees them, as they are temporary; a row that fails
// before its write leaves them, and they go when the scope this gives ends. Every
// write of the cursor stores the first block of each open buffer in the record it
// writes: a buffer of an earlier row left open would give that row's BLOB to the
// next one.
auto RowBlobs(TDataCursor& Cursor) {
    return TScopeCleanup([&Cursor] { Cursor.FreeAllBlobs(false); });
}

// The database that holds the target: the statement's own, or another one the
// target's name points to ("\Memory\name", another folder).
TDataDirectory& TargetDatabase(TDataQuery& Query) {
    TSourceTable* target = Query.GetFirstSourceTable();
    if (target && target->Database && TSafeObject::IsValid(target->Database)) return *target->Database;
    return Query.GetDatabase();
}

// The statement's own transaction on the target's database, or the caller's.
class TStatementTransaction {
  public:
    explicit TStatementTransaction(TDataQuery& Query) : Query(Query), Database(TargetDatabase(Query)) {
        TSourceTable& target = *Query.GetFirstSourceTable();
        Own = !Database.InTransaction();
        if (Query.CommitIntervalGiven && Query.CommitInterval > 0) {
            Interval = Query.CommitInterval;
        } else {
            const TDataEngine& engine = Query.GetSession().GetEngine();
            const std::int32_t size = std::max(1, target.Cursor->GetRecordSize());
            Interval = std::max(1, std::min(2 * engine.MaxTableDataBufferSize / size,
                                            engine.MaxTableDataBufferCount));
        }
        if (Own) {
            Query.TransactionTables = std::vector<std::string>{target.TableName};
            Database.StartTransaction(*Query.TransactionTables);
        }
    }
    ~TStatementTransaction() {
        if (Own && Database.InTransaction()) {
            try {
                Database.RollbackTransaction();
            } catch (...) {
            }
        }
    }
    TStatementTransaction(const TStatementTransaction&) = delete;
    TStatementTransaction& operator=(const TStatementTransaction&) = delete;

    // After each changed row.
    void RowChanged(std::int32_t Count) {
        if (Own) {
            if (Count % Interval == 0) {
                Database.CommitTransaction(Query.Flush, false);
                Query.GetFirstSourceTable()->Cursor->SnapshotChangeCounters();
                Query.RowsAffected = Count;
            }
            return;
        }
        Query.RowsAffected = Count;
        if (Query.CommitIntervalGiven && Query.CommitInterval > 0 && Count % Query.CommitInterval == 0) {
            Database.CommitTransaction(Query.Flush, false);
            Query.GetFirstSourceTable()->Cursor->SnapshotChangeCounters();
        }
    }
    // The end of a loop that was not aborted.
    void Finish(std::int32_t Count) {
        if (Own) Database.CommitTransaction(Query.Flush, true);
        Query.RowsAffected = Count;
    }

  private:
    TDataQuery& Query;
    TDataDirectory& Database;
    bool Own = false;
    std::int32_t Interval = 1;
};

// Change detection off on the target's own cursors, on again at every exit.
class TChangeDetectionOff {
  public:
    explicit TChangeDetectionOff(TDataQuery& Query) : Query(Query) { Query.SetTargetChangeDetection(true); }
    ~TChangeDetectionOff() { Query.SetTargetChangeDetection(false); }
    TChangeDetectionOff(const TChangeDetectionOff&) = delete;
    TChangeDetectionOff& operator=(const TChangeDetectionOff&) = delete;

  private:
    TDataQuery& Query;
};

void ApplyConditions(TDataQuery& Query) {
    if (Query.WhereCondition) {
        Query.WriteWherePlanHeader();
        Query.ApplyWhereConditions(1);
    }
    if (Query.SourceTables.size() > 1) Query.OrderJoins();
    if (Query.WhereCondition) Query.ApplyWhereConditions(0);
    if (Query.PlanWanted() && Query.ScanCondition) {
        Query.AddPlanLine("Scan Expression Execution");
        Query.AddPlanLine("-------------------------");
        Query.AddPlanLine({});
        Query.AddPlanLine("The expression:");
        Query.AddPlanLine({});
        Query.AddPlanLine(ExpressionToText(Query.ScanCondition.get()));
        Query.AddPlanLine({});
        Query.AddPlanLine("is UN-OPTIMIZED and will be applied to each candidate row in the result set "
                          "as the result set is generated");
        Query.AddPlanLine({});
    }
}

}  // namespace

void TDataQuery::SetTargetChangeDetection(bool Off) {
    TSourceTable* target = GetFirstSourceTable();
    if (!target) return;
    for (auto& table : SourceTables)
        if (table->Cursor && strcasecmp(table->TableName.c_str(), target->TableName.c_str()) == 0 &&
            &table->Cursor->GetDirectory() == &target->Cursor->GetDirectory())
            table->Cursor->ChangeDetectionOff = Off;
}

void TDataQuery::ExecuteInsertValues() {
    RowsAffected = 0;
    TSourceTable& target = *GetFirstSourceTable();
    TDataCursor& cursor = *target.Cursor;
    if (target.RecordBuffer.empty()) target.AllocRecordBuffer();
    cursor.InitRecordBuffer(target.RecordBuffer.data());
    const auto blobs = RowBlobs(cursor);
    WriteTargetRow(*this, target, nullptr, nullptr, false);
    cursor.AppendRecord(target.RecordBuffer.data(), true, false, false, false, true);
    RowsAffected = 1;
}

void TDataQuery::ExecuteInsertSelect() {
    TSourceTable& target = *GetFirstSourceTable();
    TDataCursor& cursor = *target.Cursor;
    TDataQuery* select = nullptr;
    for (auto& query : SubQueries)
        if (query->SubQueryKind == kSubQueryInsertSelect) select = query.get();
    if (!select || !select->ResultCursor) RaiseInternalError("Internal error: INSERT without its SELECT");
    if (target.RecordBuffer.empty()) target.AllocRecordBuffer();
    TStatementTransaction transaction(*this);
    RowsAffected = 0;
    std::int32_t count = 0;
    TDataCursor& source = *select->ResultCursor;
    TRowProgress progress(*this, source.GetRecordCount());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(source.GetRecordBufferSize()), 0);
    const bool live = select->LiveResult;
    TSourceTable* selectFirst = select->GetFirstSourceTable();
    // A live SELECT's rows are read into its table's record buffer, where its
    // columns are read from.
    if (live && selectFirst && selectFirst->RecordBuffer.empty()) selectFirst->AllocRecordBuffer();
    source.SetToBegin();
    while (source.GetNextRecord(live && selectFirst ? selectFirst->RecordBuffer.data() : row.data()) ==
           kStatusOk) {
        if (progress.EveryRow()) break;
        const std::uint8_t* current = live && selectFirst ? selectFirst->RecordBuffer.data() : row.data();
        if (current[0] == 1) continue;
        cursor.InitRecordBuffer(target.RecordBuffer.data());
        {
            const auto blobs = RowBlobs(cursor);
            WriteTargetRow(*this, target, live ? nullptr : current,
                           live ? &ReadSourceColumn : &ReadResultColumn, false);
            cursor.AppendRecord(target.RecordBuffer.data(), true, false, false, false, true);
        }
        ++count;
        transaction.RowChanged(count);
    }
    if (progress.IsAborted()) return;
    transaction.Finish(count);
    progress.Finish();
}

void TDataQuery::ExecuteUpdate() {
    ApplyConditions(*this);
    TSourceTable& target = *GetFirstSourceTable();
    TDataCursor& cursor = *target.Cursor;
    TStatementTransaction transaction(*this);
    TChangeDetectionOff detection(*this);
    RowsAffected = 0;
    std::int32_t count = 0;
    std::int32_t lastUpdated = -1;
    TRowProgress progress(*this, cursor.GetRecordCount());
    for (bool more = FirstRow(); more; more = NextRow()) {
        if (progress.Row(cursor.GetPhysicalRecordNumber())) break;
        if (!EvaluateScanCondition() || !EvaluatePostJoinCondition()) continue;
        if (SourceTables.size() == 1 && cursor.GetPhysicalRecordNumber() == lastUpdated) continue;
        cursor.CheckStatus(cursor.GetCurrentRecord(target.RecordBuffer.data(), true));
        try {
            const auto blobs = RowBlobs(cursor);
            WriteTargetRow(*this, target, nullptr, &ReadSourceColumn, true);
            cursor.ModifyRecord(target.RecordBuffer.data(), true, false, false);
        } catch (...) {
            cursor.CancelRecord();
            throw;
        }
        cursor.GetCurrentRecord(target.RecordBuffer.data(), false);
        lastUpdated = cursor.GetPhysicalRecordNumber();
        ++count;
        transaction.RowChanged(count);
    }
    if (progress.IsAborted()) return;
    transaction.Finish(count);
    progress.Finish();
}

void TDataQuery::ExecuteDelete() {
    ApplyConditions(*this);
    TSourceTable& target = *GetFirstSourceTable();
    TDataCursor& cursor = *target.Cursor;
    TStatementTransaction transaction(*this);
    TChangeDetectionOff detection(*this);
    RowsAffected = 0;
    std::int32_t count = 0;
    TRowProgress progress(*this, cursor.GetRecordCount());
    bool more = FirstRow();
    while (more) {
        if (progress.Row(cursor.GetPhysicalRecordNumber())) break;
        if (!EvaluateScanCondition() || !EvaluatePostJoinCondition()) {
            more = NextRow();
            continue;
        }
        cursor.DeleteRecord(target.RecordBuffer.data(), false);
        ++count;
        transaction.RowChanged(count);
        // The target record is gone: its other joined rows go with it.
        more = target.NextFromCurrent();
    }
    if (progress.IsAborted()) return;
    transaction.Finish(count);
    progress.Finish();
}

}  // namespace vovida
