// TJoinRange, the rows of a join's inner table for one outer row read as a key
// range of one of that table's indexes.
//
// A join whose condition holds equalities between leading fields of an index of
// the inner table and values of the outer rows steps that index: per outer row the
// outer values are folded into the equalities' constants, the index is entered at
// the first key that begins with them, and the records follow in key order until a
// key no longer begins with them. The index entries are looked at before their
// records: the parts of the condition's AND chain that name only fields the key
// holds whole (whole numbers, days, times) are tested on the values taken from the
// key, and an entry they fail is passed over without reading its record, as is
// every entry past the range's end. The records of the rest are read in blocks.
// Each record read is then tested against the join condition as the join filter
// would test it (the same rewritten condition, the outer values folded the same
// way), on the record's own values: the range's equalities on fields whose key
// bytes decide equality by the record's key beginning with the range's key, the
// key tests by their verdicts on the record's key slots, the rest evaluated. So
// neither the index entries nor the key tests decide a row by themselves: a join
// gives the same rows with the index as without it. The inner table's WHERE
// filters keep working through its cursor, which hands out only the records they
// let through.
//
// The blocks of a SELECT that writes no table are read in a kept read period of
// the inner cursor: its read lock stays over several outer rows' ranges, and goes
// back as a long scan gives it back (after every k-th block, k the table's slots
// over TableMaxReadLockCount), before the session takes another table's read lock
// (the outer rows' next block), and at the execution's end. Other statements read
// each block in a read-lock period of its own.
//
// With all the fields of a unique index the range holds one record at most; an outer
// row with a key searched before in the same execution takes the record found for
// it then (or none) again, without a search: the lookups of an account's name or a
// sub-account's, repeated over many outer rows, cost one search per key (and the
// key of the search just before, which unused sub-account levels repeat, no look-up
// at all). Once the searches of an execution reach a sixteenth of the table's
// records, the table is read whole in the index's order (a block per read-lock
// period) and every later key is answered from memory, when the index tells keys
// apart by their bytes. What is remembered is bounded; past the bound it starts
// again.
//
// A key test's verdict depends only on the key slots it reads and its constants:
// the verdicts are kept by those slots' bytes for as long as the constants stay the
// same (a period test with the statement's parameters is evaluated once per period,
// not once per entry).
//
// The plan is made at a join's first step of an execution, after the join order is
// settled; the inner cursor is switched to the index then and back to record order
// when the next execution resets the joins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/expr/exp_token.h"

namespace vovida {

class TDataQuery;
class TJoin;

// Ends the kept read periods of Query's join ranges (TJoinRange::EndReadPeriod),
// failures dropped: the end of every execution, however it ends.
void EndJoinReadPeriods(TDataQuery& Query) noexcept;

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
    // Puts the other table's cursor back into the order it had before the plan
    // (ending the read period too).
    void RestoreOrder();
    // Ends the kept read period of a SELECT's range: the read lock it holds is given
    // back. The execution's end calls it.
    void EndReadPeriod();
    // The join condition rewritten for the other table, with this outer row's values;
    // each record Next hands out is tested against it.
    TExpToken* GetCondition() const { return Condition.get(); }
    // Whether the record Next handed out (in the other table's record buffer) passes
    // the join condition. A record of a block is tested on the conjuncts its own key
    // does not answer: an equality of the range on a field whose key bytes decide
    // equality is answered by the record's key beginning with the range's key, a key
    // test by its verdict on the record's key slots (kept, or evaluated on the
    // record); a record of a unique key is tested on the whole condition.
    bool Passes();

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
        TExpToken* Equality = nullptr;            // the equality in Condition it is the constant of
    };
    // The next candidate in key order, nullptr when the range has no more.
    const std::uint8_t* NextCandidate();
    // Whether Record's key begins with the range's key.
    bool InRange(const std::uint8_t* Record);
    // The verdict on an index entry from its key alone: past the range, failing a
    // key test, or to be read.
    TDataCursor::TEntryVerdict TestEntry(const std::uint8_t* EntryKey);
    // Collects the key tests: the conjuncts of Condition that name only key fields
    // the key holds whole (once, after the plan's rating settled the AND chain).
    void CollectKeyTests();

    // A key field whose value the key holds whole.
    struct TKeyField {
        const TFieldDefinition* Field = nullptr;  // the table's definition
        std::int32_t Offset = 0;                  // its slot (null flag, value) in a key
        std::int32_t Length = 0;                  // the slot's bytes
    };
    // A key test: a conjunct of Condition naming only key fields the key holds
    // whole, no function and no other table, so that the same slots and the same
    // constants give it the same verdict. Its verdicts are kept by the bytes of
    // the slots it reads, and forgotten when a constant in it changed (the outer
    // values folded by Bind). They are kept in a table of kVerdictSlots places,
    // each holding the slots' bytes it was given for: a place is found by a hash
    // of the bytes, and a verdict for other bytes hashed to it takes its place.
    struct TKeyTest {
        TExpToken* Node = nullptr;
        std::vector<TKeyField> Fields;
        std::int32_t KeyBytes = 0;                         // the bytes of Fields' slots
        std::int32_t Part = -1;                            // the key part whose equality it is (TConjunct)
        std::vector<TExpToken*> Constants;                 // in Node, those Bind folds again
        std::vector<std::unique_ptr<TExpToken>> Given;    // their copies when the verdicts were given
        std::vector<std::uint8_t> VerdictBytes;            // the slots' bytes of each place
        std::vector<std::uint8_t> VerdictStates;           // per place: 0 empty, 1 false, 2 true
        bool ConstantsChecked = false;                     // Given compared with Constants since Bind
    };
    static constexpr std::size_t kVerdictSlots = 1024;
    // A conjunct of Condition as Passes tests a record of a block on it.
    struct TConjunct {
        TExpToken* Node = nullptr;
        std::int32_t Part = -1;        // the key part whose equality it is, when key bytes decide it
        std::int32_t Test = -1;        // the key test it is (in KeyTests)
    };
    std::vector<TConjunct> Conjuncts;
    bool FromBlock = false;            // the record handed out came from a block; Probe holds its key
    // Whether the key part's equality is answered by a key beginning with the
    // range's key: a part of this outer row's key, its constant not NULL.
    bool PartDecided(std::int32_t Part) const {
        return Part >= 0 && Part < FieldCount && !Parts[static_cast<std::size_t>(Part)].Constant->IsNull;
    }
    // Test's verdict kept for the slots of Key (Found false when none is kept), and
    // keeping one for the slots the last KeptVerdict looked up. The verdicts are
    // forgotten first when Test's constants changed since they were given.
    bool KeptVerdict(TKeyTest& Test, const std::uint8_t* EntryKey, bool& Found);
    void KeepVerdict(TKeyTest& Test, bool Verdict);
    // Forgets Test's verdicts when its constants changed.
    static void CheckConstants(TKeyTest& Test);
    // Test's verdict on the entry's key, evaluated on its values; false with
    // Failed set when the values can't be evaluated.
    bool EvaluateKeyTest(TKeyTest& Test, const std::uint8_t* EntryKey, bool& Failed);

    TJoin& Join;
    TDataCursor& Cursor;
    TExpressionTree Condition;       // the join condition rewritten for the other table
    std::uint8_t Slot = 0;           // the index stepped
    std::uint8_t FormerIndex = kNoActiveIndex;  // the cursor's index before the plan
    bool ReadPeriodOwned = false;    // the plan began a kept read period on the cursor
    std::vector<TKeyPart> Parts;     // the equalities on the index's leading fields
    bool UniqueKey = false;          // all of a unique index's fields: one record at most
    std::int32_t FieldCount = 0;     // leading fields of this outer row's key
    std::int32_t PrefixLength = 0;   // their bytes in a key
    std::vector<std::uint8_t> Scratch;  // a record holding the outer values
    TKeyBuffer Key{};                // the range's key
    TKeyBuffer Probe{};              // a candidate's key
    std::size_t RecordSize = 0;
    // The key tests, collected once.
    bool KeyTestsCollected = false;
    std::vector<TKeyTest> KeyTests;
    std::vector<std::uint8_t> VerdictKey;   // the slots a key test reads, of one entry
    std::size_t VerdictAt = 0;              // their place, as the last KeptVerdict found it
    TDataCursor::TEntryKeyTest EntryTest;   // TestEntry, as the cursor calls it
    // The records of the range read so far, in key order.
    std::vector<std::uint8_t> Block;
    std::int32_t Wanted = 0;         // records the next block asks for
    std::int32_t Filled = 0;         // records in the block
    std::int32_t Taken = 0;          // records of the block handed out
    bool Ended = false;              // the range's last block was read
    bool Searched = false;           // the first block searched the range's key
    bool Positioned = false;         // the range's reading began
    bool Finished = false;           // no record is left in the range
    // The unique keys searched in this execution: by the key's bytes, the record
    // found (empty: none), and the bytes they hold together.
    std::vector<std::uint8_t> First;  // the record handed out
    // The unique key searched last (empty: none) and whether a record has it (then
    // in First).
    std::string LastKey;
    bool LastKeyFound = false;
    // Searched by a key's bytes in place (a std::string_view), without a copy per search.
    struct TKeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view Key) const { return std::hash<std::string_view>{}(Key); }
    };
    using TRememberedRecords =
        std::unordered_map<std::string, std::vector<std::uint8_t>, TKeyHash, std::equal_to<>>;
    TRememberedRecords Remembered;
    std::size_t RememberedBytes = 0;
    std::int32_t Searches = 0;       // unique keys searched in this execution
    bool PreloadTried = false;       // the whole table was read (or found too large)
    bool Preloaded = false;          // every record of the table is remembered
    // Reads every record the cursor hands out into what is remembered, in the
    // index's order; false (nothing remembered) when they pass the bound or the
    // index does not tell keys apart by their bytes.
    bool Preload();
    // The remembered record at Known (a search of Remembered) in First, nullptr when
    // the key is not there or has no record.
    const std::uint8_t* RememberedRecord(TRememberedRecords::const_iterator Known);
};

}  // namespace vovida
