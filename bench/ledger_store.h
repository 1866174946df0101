// The four workloads of the side-by-side benchmark (engine_vs_sqlite.cpp), as one
// interface that each storage engine under test implements over the same ledger
// table: an Integer key (the primary index), a 40-character name and a date (each
// with a secondary index) and a currency amount.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ledgerbench {

// One row of the table.
struct TLedgerRow {
    std::int32_t ID = 0;   // the primary key
    std::string Name;      // 40 capital letters, unique
    double Amount = 0;     // money, two decimals
    std::int32_t Day = 0;  // a date as a day number

    bool operator==(const TLedgerRow&) const = default;
};

// A storage engine holding the table in a folder of its own.
class TLedgerStore {
  public:
    virtual ~TLedgerStore() = default;
    // The name printed in the results.
    virtual std::string Name() const = 0;
    // Creates the empty table with its three indexes in Folder (which exists).
    virtual void Create(const std::string& Folder) = 0;
    // Workload 1: appends Rows in their order, in one transaction.
    virtual void AppendAll(const std::vector<TLedgerRow>& Rows) = 0;
    // Workload 2: finds each of IDs by its primary key; the sum of the amounts found.
    virtual double LookupAll(const std::vector<std::int32_t>& IDs) = 0;
    // Workload 3: walks every row in name order; the IDs in the order met.
    virtual std::vector<std::int32_t> WalkByName() = 0;
    // Workload 4: sets the amount of row IDs[i] to Amounts[i], each in a
    // transaction of its own.
    virtual void ModifyAmounts(const std::vector<std::int32_t>& IDs,
                               const std::vector<double>& Amounts) = 0;
    // Every row, in ID order (for the check that both engines agree).
    virtual std::vector<TLedgerRow> ReadAll() = 0;
    // Closes the table; the store is not used again.
    virtual void Close() = 0;
};

}  // namespace ledgerbench
