// TJoinRange, the rows of a join's inner table for one outer row read as a key
// range of one of that table's indexes.
//
// A join whose condition holds equalities between leading fields of an index of
// the inner table and values of the outer rows steps that index: per outer row the
// outer values are folded into the equalities' constants, the index is entered at
// the first key that begins with them, and the records follow in key order, read in
// blocks (one read-lock period per block, given back between blocks and between
// outer rows) until a key no longer begins with them. Each record of the range is
// then tested against the whole join condition as the join filter would test it (the
// same rewritten condition, the outer values folded the same way), so the range only
// narrows the candidates and never decides a row by itself: a join gives the same
// rows with the index as without it. The inner table's WHERE filters keep working
// through its cursor, which hands out only the records they let through.
//
// With all the fields of a unique index the range holds one record at most; an outer
// row with the same key as the one before takes the record found for that one
// again, without a search (within one execution).
//
// The plan is made at a join's first step of an execution, after the join order is
// settled; the inner cursor is switched to the index then and back to record order
// when the next execution resets the joins.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/expr/exp_token.h"
#include "storage/sql/record_blocks.h"

namespace vovida {

class TJoin;

class TJoinRange {
  public:
    // A range plan for Join when its rewritten condition has equalities on the
    // leading fields of an index of the other table (the longest such prefix wins);
    // nullptr when none has (the join keeps its filter). The other table's cursor
    // is switched to the chosen index.
    static std::unique_ptr<TJoinRange> Plan(TJoin& Join);
    TJoinRange(const TJoinRange&) = delete;
    TJoinRange& operator=(const TJoinRange&) = delete;

    // Folds the outer values again for the outer rows that are current now and
    // builds the range's key.
    void Bind();
    // Starts the range again from its first key (the same outer values).
    void Restart();
    // The next record of the range that passes the join condition, copied into the
    // other table's record buffer; false at the end of the range, the buffer cleared.
    bool Next();
    // Puts the other table's cursor back into the order it had before the plan.
    void RestoreOrder();
    // The join condition rewritten for the other table, with this outer row's values;
    // each record Next hands out is tested against it.
    TExpToken* GetCondition() const { return Condition.get(); }

    // The optimisation level and the estimated cost per candidate row of the
    // rewritten condition, and whether rating it reordered its AND chain, for the
    // plan text.
    std::uint8_t RateForPlan(bool Estimate, std::int64_t& Cost, bool& Rewritten);

  private:
    explicit TJoinRange(TJoin& Join);
    // The constants of the range's equalities: one per leading key field.
    struct TKeyPart {
        const TFieldDefinition* Field = nullptr;  // the table's definition of the key field
        TExpToken* Constant = nullptr;            // in Condition
    };
    // The next candidate in key order, nullptr when the range has no more.
    const std::uint8_t* NextCandidate();
    // Whether Record's key begins with the range's key.
    bool InRange(const std::uint8_t* Record);

    TJoin& Join;
    TDataCursor& Cursor;
    TExpressionTree Condition;       // the join condition rewritten for the other table
    std::uint8_t Slot = 0;           // the index stepped
    std::uint8_t FormerIndex = kNoActiveIndex;  // the cursor's index before the plan
    std::vector<TKeyPart> Parts;     // the equalities on the index's leading fields
    bool UniqueKey = false;          // all of a unique index's fields: one record at most
    std::int32_t FieldCount = 0;     // leading fields of this outer row's key
    std::int32_t PrefixLength = 0;   // their bytes in a key
    std::vector<std::uint8_t> Scratch;  // a record holding the outer values
    TKeyBuffer Key{};                // the range's key
    TKeyBuffer Probe{};              // a candidate's key
    std::size_t RecordSize = 0;
    std::vector<std::uint8_t> First;  // the range's first record, as the key search found it
    TRecordBlocks Blocks;            // the records after it
    bool Positioned = false;         // the cursor stands in the range
    bool Finished = false;           // no record is left in the range
    // A unique key's search, remembered for the next outer row with the same key
    // (outer rows in key order repeat it): the key, and whether First is its record.
    TKeyBuffer SearchedKey{};
    std::int32_t SearchedLength = -1;  // its bytes; -1: nothing searched yet
    bool SearchFound = false;
};

}  // namespace vovida
