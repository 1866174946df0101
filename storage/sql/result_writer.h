// TResultWriter, the rows of a canned SELECT result on their way into the result
// table: gathered and put in the order of the table's primary index in memory (in
// sorted runs of a temporary file beyond the sort budget, row_sorter.h), then
// appended in that order, so that each key goes in at the end of its index.
//
// A row's RecordID is the one it would have had, appended as it came: its source
// record's when the variant keeps those, else the next one of the table in the order
// the rows came; the rows are appended keeping it. With TOP n only the first n rows
// in key order are kept (a heap while they fit the budget). The table holds what the
// rows of the old way held (record by record, the same values, RecordIDs and
// digests); only the slots the rows take follow the key order.
//
// Rows that come in key order already (an ORDER BY an index of the source serves)
// are kept side by side as they come, without their keys, and appended from there:
// the first row out of order, or rows past the sort budget, hand what came so far
// to the sorter, which takes it from there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/row_sorter.h"

namespace vovida {

class TDataQuery;

class TResultWriter {
  public:
    // Rows for Query's result cursor. KeepIDs: the rows carry their RecordIDs;
    // OwnHash: their RecordHash (else the table computes it); Limit: keep the first
    // Limit rows in key order (-1: all); ExpectedRows: about how many rows will come
    // (-1: not known), room for which is set aside at once.
    TResultWriter(TDataQuery& Query, bool KeepIDs, bool OwnHash, std::int64_t Limit,
                  std::int64_t ExpectedRows = -1);
    TResultWriter(const TResultWriter&) = delete;
    TResultWriter& operator=(const TResultWriter&) = delete;

    // Takes Row (a record of the result table), giving it its RecordID first unless
    // the rows carry their own.
    void Add(std::uint8_t* Row);
    // With a limit, once its rows are kept in memory: the key of the last of them,
    // which a later row's key must sort before to be kept; nullptr otherwise.
    const std::uint8_t* LastKeptKey() const { return Sorter ? Sorter->LastKeptKey() : nullptr; }
    // Drops a row, not built, whose key the caller found to sort after LastKeptKey:
    // it takes its RecordID all the same, so that the later rows keep theirs.
    void Drop();
    // Appends the rows in key order to the result table (its primary index active
    // while it builds the keys, the cursor's index put back afterwards): the
    // private folder's table when they pass the result budget. A statement's own
    // result table, empty before, gets its index trees written once after the rows.
    void Write();

  private:
    // Hands the rows kept in order to a new sorter; later rows go to it.
    void StartSorter();
    // The rows' bytes that Write appends.
    std::int64_t ResultBytes() const;

    TDataQuery& Query;
    TDataCursor* Cursor;              // the result's table (the private folder's after a spill)
    bool KeepIDs;
    bool OwnHash;
    std::int32_t NextID = 0;          // the RecordID of the next row, when not kept
    std::uint8_t FormerIndex = 0;     // the cursor's index before the writer
    std::int64_t Limit;
    std::int64_t ExpectedRows;        // about how many rows will come (-1: not known)
    std::size_t KeySize;
    TRowSorter::TKeyCompare KeyCompare;  // the result index's order (ActiveKeyCompare)
    bool KeysAsBytes = false;            // that order is the keys' bytes' (KeysSortAsBytes)
    std::size_t Budget;
    // In-order rows, in blocks of RowsPerBlock rows side by side, each with their
    // keys side by side; the rows' bytes and count.
    struct TOrderedBlock {
        std::vector<std::uint8_t> Rows;
        std::vector<std::uint8_t> Keys;
    };
    std::vector<TOrderedBlock> Ordered;
    std::size_t RowsPerBlock = 1;
    std::size_t OrderedBytes = 0;
    std::int64_t Added = 0;
    std::unique_ptr<TRowSorter> Sorter;  // once rows came out of order (or with a limit)
    TKeyBuffer Key{};
    std::vector<std::uint8_t> Record;  // a row handed to the table
};

}  // namespace vovida
