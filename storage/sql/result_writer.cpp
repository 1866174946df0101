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
    RowsPerBlock = std::max<std::size_t>(kRunBytes / Record.size(), 1);
    // The first rows of many (TOP n) are kept by the sorter's heap from the start.
    if (Limit >= 0) {
        StartSorter();
        return;
    }
    // Rows that come in order are kept in blocks of a run's rows up to the budget:
    // no row is copied again as they grow, and blocks of that size come back from
    // the heap for the next statement instead of fresh pages of a block of them all.
    if (ExpectedRows > 0) Ordered.reserve(static_cast<std::size_t>(ExpectedRows) / RowsPerBlock + 1);
}

void TResultWriter::StartSorter() {
    // Keys compare alike in both of the result's tables: the memory one compares.
    Sorter = std::make_unique<TRowSorter>(Record.size(), KeySize, KeyCompare, Budget,
                                          Query.GetSession().GetPrivateDir(), Limit);
    Sorter->SetKeysSortAsBytes(KeysAsBytes);
    Sorter->Reserve(ExpectedRows);
    const std::size_t size = Record.size();
    for (const TOrderedBlock& block : Ordered)
        for (std::size_t at = 0, key = 0; at < block.Rows.size(); at += size, key += KeySize)
            Sorter->Add(block.Rows.data() + at, block.Keys.data() + key);
    std::vector<TOrderedBlock>().swap(Ordered);
    OrderedBytes = 0;
}

void TResultWriter::Add(std::uint8_t* Row) {
    if (!KeepIDs) {
        TDataCursor::SetRecordID(Row, NextID);
        NextID = NextCounterValue(NextID);
    }
    Cursor->BuildKey(Row, Key.data());
    if (!Sorter) {
        const std::size_t size = Record.size();
        const bool inOrder =
            Added == 0 || TRowSorter::CompareKeys(KeyCompare, KeysAsBytes, KeySize, Key.data(),
                                                  Ordered.back().Keys.data() + Ordered.back().Keys.size() - KeySize) >= 0;
        if (inOrder && OrderedBytes + size <= Budget) {
            if (Ordered.empty() || Ordered.back().Rows.size() == RowsPerBlock * size) {
                TOrderedBlock& block = Ordered.emplace_back();
                block.Rows.reserve(RowsPerBlock * size);
                block.Keys.reserve(RowsPerBlock * KeySize);
            }
            TOrderedBlock& block = Ordered.back();
            block.Rows.insert(block.Rows.end(), Row, Row + size);
            block.Keys.insert(block.Keys.end(), Key.data(), Key.data() + KeySize);
            OrderedBytes += size;
            ++Added;
            return;
        }
        StartSorter();
    }
    Sorter->Add(Row, Key.data());
}

void TResultWriter::Drop() {
    if (!KeepIDs) NextID = NextCounterValue(NextID);
    Sorter->CountDropped();
}

std::int64_t TResultWriter::ResultBytes() const {
    return Sorter ? Sorter->ResultBytes() : static_cast<std::int64_t>(OrderedBytes);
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
    // instead of one insert per row: the rows come in the primary index's order (Add
    // compared each key with the one before, the sorter ordered the others), so their
    // keys, built once, fill its leaves as the rows go in, unchecked again; the other
    // indexes' keys are sorted and written after the rows. A table the statement
    // makes for keeps goes row by row, so that every row written is in its indexes.
    const bool bulk = Query.ResultTableTemporary && Cursor->BeginBulkAppend();
    if (bulk) {
        Cursor->BulkKeysInPrimaryOrder(true);
        Cursor->ExpectBulkRecords(Sorter ? Sorter->ResultCount() : Added);
    }
    try {
        const std::size_t size = Record.size();
        if (Sorter) {
            // A run of rows at a time, with their keys.
            const std::size_t perRun = RowsPerBlock;
            std::vector<std::uint8_t> run;
            std::vector<std::uint8_t> keys;
            run.reserve(perRun * size);
            keys.reserve(perRun * KeySize);
            auto append = [&] {
                Cursor->AppendRecordRun(run.data(), static_cast<std::int32_t>(run.size() / size), !OwnHash,
                                        keys.data());
                run.clear();
                keys.clear();
            };
            while (const std::uint8_t* row = Sorter->Next()) {
                run.insert(run.end(), row, row + size);
                const std::uint8_t* key = Sorter->LastKey();
                keys.insert(keys.end(), key, key + KeySize);
                if (run.size() >= perRun * size) append();
            }
            if (!run.empty()) append();
        } else {
            // In order as they came: appended from where they are, a block at a time.
            for (TOrderedBlock& block : Ordered)
                Cursor->AppendRecordRun(block.Rows.data(), static_cast<std::int32_t>(block.Rows.size() / size),
                                        !OwnHash, block.Keys.data());
        }
    } catch (...) {
        // The rows that went in keep their keys.
        if (bulk) Cursor->EndBulkAppendAfterFailure();
        throw;
    }
    if (bulk) Cursor->EndBulkAppend();
    Sorter.reset();
    std::vector<TOrderedBlock>().swap(Ordered);
    OrderedBytes = 0;
    Cursor->SwitchIndex(FormerIndex);
}

}  // namespace vovida
