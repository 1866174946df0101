// The workloads of the side-by-side benchmark (engine_vs_sqlite.cpp), as one
// interface that each storage engine under test implements over the same ledger
// table: an Integer key (the primary index), a 40-character name and a date (each
// with a secondary index) and a currency amount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/side_by_side.h"

namespace ledgerbench {

// One row of the table.
struct TLedgerRow {
    std::int32_t ID = 0;   // the primary key
    std::string Name;      // 40 capital letters, unique
    double Amount = 0;     // money, two decimals
    std::int32_t Day = 0;  // a date as a day number

    bool operator==(const TLedgerRow&) const = default;
};

// What a walk in name order met. Each column read is folded in, so that both
// engines demonstrably read (and agree on) every column they were asked for.
struct TWalkResult {
    std::vector<std::int32_t> IDs;  // in the order met
    double AmountSum = 0;           // of the amounts, in that order
    std::int64_t DaySum = 0;        // of the day numbers
    std::size_t NameBytes = 0;      // of the names' lengths

    bool operator==(const TWalkResult&) const = default;
};

// A storage engine holding the table in a folder of its own.
class TLedgerStore {
  public:
    virtual ~TLedgerStore() = default;
    // The name printed in the results.
    virtual std::string Name() const = 0;
    // Creates the empty table with its three indexes in Folder (which exists) and
    // opens it with Settings.
    virtual void Create(const std::string& Folder, const TStoreSettings& Settings) = 0;
    // Appends Rows in their order, in one transaction.
    virtual void AppendAll(const std::vector<TLedgerRow>& Rows) = 0;
    // Finds each of IDs by its primary key, as an application reads a batch of rows
    // (each store says how); the sum of the amounts found.
    virtual double LookupAll(const std::vector<std::int32_t>& IDs) = 0;
    // Walks every row in name order through the name index, reading all four
    // columns, the fastest way the engine offers.
    virtual TWalkResult WalkByName() = 0;
    // The same walk one call per row (the engine's GetNextRecord, SQLite's step).
    virtual TWalkResult WalkByNameRowByRow() = 0;
    // The IDs in name order from the name index alone, without reading a row; false
    // when the engine has no such walk.
    virtual bool WalkNameIndexOnly(TWalkResult& Walk) = 0;
    // Whether the store's own cursor keeps the table open between the workloads
    // (it does after Create); nothing for an engine without such a cursor.
    virtual void KeepTableOpen(bool Keep) = 0;
    // Opens a cursor or statement afresh, reads the first Count rows in name order
    // through the name index (all four columns) and closes it again.
    virtual TWalkResult OpenAndReadByName(std::size_t Count) = 0;
    // The same through SQL: a statement that selects the first Count rows in name
    // order (all four columns), prepared and run afresh, its rows read.
    virtual TWalkResult QueryFirstByName(std::size_t Count) = 0;
    // Sets the amount of row IDs[i] to Amounts[i], each in a transaction of its own.
    virtual void ModifyAmounts(const std::vector<std::int32_t>& IDs,
                               const std::vector<double>& Amounts) = 0;
    // The same changes all in one transaction.
    virtual void ModifyAmountsInOneTransaction(const std::vector<std::int32_t>& IDs,
                                               const std::vector<double>& Amounts) = 0;
    // Deletes the rows IDs (found by primary key, in that order) in one transaction.
    virtual void DeleteInOneTransaction(const std::vector<std::int32_t>& IDs) = 0;
    // Every row, in ID order (for the check of what the table holds).
    virtual std::vector<TLedgerRow> ReadAll() = 0;
    // Closes the table; the store is not used again.
    virtual void Close() = 0;
};

}  // namespace ledgerbench
