// Writing a canned result's rows in the key order of its primary index (see
// result_writer.h).
#include "storage/sql/result_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/lib/numbers.h"
#include "storage/sql/data_query.h"

namespace vovida {

namespace {

// Bytes of sorted rows handed to the table at a time.
constexpr std::size_t kRunBytes = 256 * 1024;

}  // namespace

TResultWriter::TResultWriter(TDataQuery& Query, bool KeepIDs, bool OwnHash, std::int64_t Limit,
                             std::int64_t ExpectedRows)
    : Query(Query), Cursor(Query.ResultCursor), KeepIDs(KeepIDs), OwnHash(OwnHash), Limit(Limit),
      ExpectedRows(ExpectedRows) {
    FormerIndex = Cursor->GetActiveIndex();
    Cursor->SwitchIndex(0);
    NextID = NextCounterValue(Cursor->GetLastRecordID());
    Record.assign(static_cast<std::size_t>(Cursor->GetRecordBufferSize()), 0);
    KeySize = static_cast<std::size_t>(Cursor->GetKeySize());
    // The keys compare alike in the private folder's table, made alike.
    KeyCompare = Cursor->ActiveKeyCompare();
    KeysAsBytes = Cursor->KeysSortAsBytes();
    Budget = static_cast<std::size_t>(std::max<std::int64_t>(Query.GetSession().GetEngine().MaxSqlSortBufferSize, 0));
    // The first rows of many (TOP n) are kept by the sorter's heap from the start.
    if (Limit >= 0) {
        StartSorter();
        return;
    }
    // Rows that come in order are kept side by side up to the budget: the room is
    // set aside once, instead of the rows being copied again each time it grows.
    if (ExpectedRows > 0) {
        const auto expected = static_cast<std::size_t>(ExpectedRows) * Record.size();
        Ordered.reserve(std::min(expected, Budget));
    }
}

void TResultWriter::StartSorter() {
    // Keys compare alike in both of the result's tables: the memory one compares.
    Sorter = std::make_unique<TRowSorter>(Record.size(), KeySize, KeyCompare, Budget,
                                          Query.GetSession().GetPrivateDir(), Limit);
    Sorter->SetKeysSortAsBytes(KeysAsBytes);
    Sorter->Reserve(ExpectedRows);
    const std::size_t size = Record.size();
    for (std::size_t at = 0; at < Ordered.size(); at += size) {
        Cursor->BuildKey(Ordered.data() + at, Key.data());
        Sorter->Add(Ordered.data() + at, Key.data());
    }
    std::vector<std::uint8_t>().swap(Ordered);
}

void TResultWriter::Add(std::uint8_t* Row) {
    if (!KeepIDs) {
        TDataCursor::SetRecordID(Row, NextID);
        NextID = NextCounterValue(NextID);
    }
    Cursor->BuildKey(Row, Key.data());
    if (!Sorter) {
        const bool inOrder =
            Added == 0 || TRowSorter::CompareKeys(KeyCompare, KeysAsBytes, KeySize, Key.data(), LastKey.data()) >= 0;
        if (inOrder && Ordered.size() + Record.size() <= Budget) {
            Ordered.insert(Ordered.end(), Row, Row + Record.size());
            std::memcpy(LastKey.data(), Key.data(), KeySize);
            ++Added;
            return;
        }
        StartSorter();
        // The rows handed over took the key buffer.
        Cursor->BuildKey(Row, Key.data());
    }
    Sorter->Add(Row, Key.data());
}

void TResultWriter::Drop() {
    if (!KeepIDs) NextID = NextCounterValue(NextID);
    Sorter->CountDropped();
}

std::int64_t TResultWriter::ResultBytes() const {
    return Sorter ? Sorter->ResultBytes() : static_cast<std::int64_t>(Ordered.size());
}

void TResultWriter::Write() {
    if (Sorter) Sorter->Finish();
    if (Query.CanSpillResult() && ResultBytes() > Query.GetSession().GetEngine().MaxSqlResultBufferSize) {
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
    if (bulk) Cursor->ExpectBulkRecords(Sorter ? Sorter->ResultCount() : Added);
    try {
        const std::size_t size = Record.size();
        if (Sorter) {
            // A run of rows at a time.
            const std::size_t perRun = std::max<std::size_t>(kRunBytes / size, 1);
            std::vector<std::uint8_t> run;
            run.reserve(perRun * size);
            auto append = [&] {
                Cursor->AppendRecordRun(run.data(), static_cast<std::int32_t>(run.size() / size), !OwnHash);
                run.clear();
            };
            while (const std::uint8_t* row = Sorter->Next()) {
                run.insert(run.end(), row, row + size);
                if (run.size() >= perRun * size) append();
            }
            if (!run.empty()) append();
        } else {
            // In order as they came: appended from where they are.
            Cursor->AppendRecordRun(Ordered.data(), static_cast<std::int32_t>(Ordered.size() / size), !OwnHash);
        }
    } catch (...) {
        // The rows that went in keep their keys.
        if (bulk) Cursor->EndBulkAppendAfterFailure();
        throw;
    }
    if (bulk) Cursor->EndBulkAppend();
    Sorter.reset();
    std::vector<std::uint8_t>().swap(Ordered);
    Cursor->SwitchIndex(FormerIndex);
}

}  // namespace vovida
