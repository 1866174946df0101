// Writing a canned result's rows in the key order of its primary index (see
// result_writer.h).
#include "storage/sql/result_writer.h"

#include <cstring>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/lib/numbers.h"
#include "storage/sql/data_query.h"

namespace vovida {

TResultWriter::TResultWriter(TDataQuery& Query, bool KeepIDs, bool OwnHash, std::int64_t Limit)
    : Query(Query), Cursor(Query.ResultCursor), KeepIDs(KeepIDs), OwnHash(OwnHash) {
    FormerIndex = Cursor->GetActiveIndex();
    Cursor->SwitchIndex(0);
    NextID = NextCounterValue(Cursor->GetLastRecordID());
    Record.assign(static_cast<std::size_t>(Cursor->GetRecordBufferSize()), 0);
    // Keys compare alike in both of the result's tables: the memory one compares.
    TDataCursor* cursor = Cursor;
    const auto keySize = static_cast<std::size_t>(Cursor->GetKeySize());
    const TDataEngine& engine = Query.GetSession().GetEngine();
    Sorter = std::make_unique<TRowSorter>(
        Record.size(), keySize,
        [cursor, keySize](const std::uint8_t* A, const std::uint8_t* B) {
            return cursor->CompareKeys(A, B, static_cast<std::int32_t>(keySize));
        },
        static_cast<std::size_t>(std::max<std::int64_t>(engine.MaxSqlSortBufferSize, 0)),
        Query.GetSession().GetPrivateDir(), Limit);
}

void TResultWriter::Add(std::uint8_t* Row) {
    if (!KeepIDs) {
        TDataCursor::SetRecordID(Row, NextID);
        NextID = NextCounterValue(NextID);
    }
    Cursor->BuildKey(Row, Key.data());
    Sorter->Add(Row, Key.data());
}

void TResultWriter::Write() {
    Sorter->Finish();
    if (Query.CanSpillResult() && Sorter->ResultBytes() > Query.GetSession().GetEngine().MaxSqlResultBufferSize) {
        Cursor->SwitchIndex(FormerIndex);
        Query.SpillResult();
        Cursor = Query.ResultCursor;
        Cursor->SwitchIndex(0);
    }
    struct TKeep {
        TDataCursor& Cursor;
        ~TKeep() { Cursor.KeepRecordID = false; }
    } keep{*Cursor};
    Cursor->KeepRecordID = true;
    // A statement's own result table, empty here, gets its index trees written once
    // from the sorted keys after the rows instead of one insert per row. A table the
    // statement makes for keeps goes row by row, so that every row written is in its
    // indexes.
    const bool bulk = Query.ResultTableTemporary && Cursor->BeginBulkAppend();
    try {
        while (const std::uint8_t* row = Sorter->Next()) {
            std::memcpy(Record.data(), row, Record.size());
            Cursor->AppendRecord(Record.data(), false, false, true, true, !OwnHash);
        }
    } catch (...) {
        // The rows that went in keep their keys.
        if (bulk) Cursor->EndBulkAppendAfterFailure();
        throw;
    }
    if (bulk) Cursor->EndBulkAppend();
    Sorter.reset();
    Cursor->SwitchIndex(FormerIndex);
}

}  // namespace vovida
