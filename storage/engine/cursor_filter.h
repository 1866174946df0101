// TFilter, one filter of a table cursor, and the cursor's sorted list of the keys
// of its visible records.
//
// A filter narrows what a cursor shows: an expression filter holds a Boolean
// condition over the table's columns, a callback filter asks its owner about each
// record. A local filter keeps a record bitmap of the records that pass it; the
// cursor ANDs the bitmaps of its active filters (and of its range) into the one
// bitmap that navigation walks. How a condition becomes a bitmap (index ranges
// first, record-by-record evaluation where they can't answer) is in
// cursor_filter_build.cpp; the list and the upkeep after writes are in
// cursor_filters.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "storage/expr/exp_token.h"
#include "storage/lib/records_bitmap.h"

namespace vovida {

class TDataCursor;

// Asks about one record: CallbackData as the filter was given it, the record buffer
// size, the record (the cursor's whole record buffer) and its slot number. True
// when the record passes; what the function raises fails the filter's build.
using TFilterRecordCallback =
    std::function<bool(std::intptr_t CallbackData, std::int32_t RecordSize,
                       const std::uint8_t* Record, std::int32_t RecordNumber)>;

// How far indexes answer a condition: record by record, indexes narrowing the
// records that are then tested, or indexes alone.
constexpr std::uint8_t kFilterUnoptimized = 0;
constexpr std::uint8_t kFilterPartiallyOptimized = 1;
constexpr std::uint8_t kFilterOptimized = 2;

// How a bitmap build treats the bits it is given: restricted, the set bits are the
// only candidates (the value is the AND operator's code); any other value is a full
// build, which ignores the incoming bits.
constexpr std::uint8_t kBuildRestricted = kExpAnd;
constexpr std::uint8_t kBuildFull = 0;

class TFilter {
  public:
    // An expression filter over Expression (owned with OwnsExpression), or, with a
    // null Expression, a callback filter. Inactive, its bitmap empty.
    TFilter(TDataCursor& Cursor, TExpToken* Expression, bool OwnsExpression,
            TFilterRecordCallback Callback, std::intptr_t CallbackData, bool AfterPriorFilters);
    // Frees the expression when owned.
    ~TFilter();
    TFilter(const TFilter&) = delete;
    TFilter& operator=(const TFilter&) = delete;

    // Builds Bitmap's records that pass: a callback filter asks its callback about
    // each candidate; an expression filter builds from its expression. Mode as
    // kBuildRestricted or kBuildFull.
    void BuildBitmap(std::uint8_t Mode);
    // Builds the records of Bitmap that pass Node, using the levels rating gave
    // Node and the nodes below it. ChainPart: Node is an AND inside an AND chain
    // whose equalities found no index prefix, so neither can its own.
    void BuildExpressionBitmap(TRecordsBitmap& Target, TExpToken* Node, std::uint8_t Mode,
                               bool ChainPart = false);

    TDataCursor& Cursor;               // the owning cursor
    bool OwnsExpression = false;       // Expression is freed with the filter
    TExpToken* Expression = nullptr;   // the condition; nullptr for a callback filter
    std::intptr_t CallbackData = 0;    // handed back to Callback unchanged
    TFilterRecordCallback Callback;    // empty for an expression filter
    TRecordsBitmap Bitmap;             // the records that pass
    bool Active = false;               // takes part in the cursor's filter bitmap
    bool IsCallback = false;           // a callback filter
    std::uint8_t OptimizeLevel = 0;    // kFilter...; always 0 for a callback filter
    bool AfterPriorFilters = false;    // built only over what the filters before it pass
    std::int32_t ServerHandle = 0;     // the server's handle of the filter (remote cursors)
    bool Rewritten = false;            // rating reordered the condition's AND chain

  private:
    // TEXTSEARCH of Search in Column from the text index; Node is the comparison
    // around the call, evaluated record by record over what the index leaves when
    // a search word is one the index can't answer.
    void TextSearchBitmap(TRecordsBitmap& Target, TExpToken* Node, const TExpToken& Search,
                          const TExpToken& Column);
    // An AND chain with equalities of constants with several leading fields of one
    // index: one range of that index, then the rest of the chain tested on the
    // records in it. False, Target untouched, when no index serves so.
    bool EqualityPrefixChainBitmap(TRecordsBitmap& Target, TExpToken* Node);
    // Node evaluated record by record over Target.
    void EvaluateBitmap(TRecordsBitmap& Target, TExpToken* Node, std::uint8_t Mode);
    // Node evaluated on every record: where no index serves (any longer).
    void TestEveryRecord(TRecordsBitmap& Target, TExpToken* Node);
};

// The keys of the visible records in the active index's order, kept while few
// records are visible, so that navigation steps through them instead of the index.
// Each entry takes the key size of the index the list was built for.
class TFilterKeyList {
  public:
    // Empties the list for keys of KeySize bytes of index Index.
    void Reset(std::int32_t KeySize, std::uint8_t Index);
    // Empties the list and gives its memory back.
    void Clear();
    std::int32_t GetCount() const {
        return KeySize > 0 ? static_cast<std::int32_t>(Keys.size()) / KeySize : 0;
    }
    bool IsEmpty() const { return Keys.empty(); }
    std::uint8_t GetIndex() const { return Index; }
    std::int32_t GetKeySize() const { return KeySize; }
    const std::uint8_t* GetKey(std::int32_t Entry) const {
        return Keys.data() + static_cast<std::size_t>(Entry) * static_cast<std::size_t>(KeySize);
    }
    void Reserve(std::int32_t Entries);
    void Append(const std::uint8_t* Key);
    // Puts Key at entry At, moving the later entries on.
    void Insert(std::int32_t At, const std::uint8_t* Key);
    void Remove(std::int32_t Entry);
    // Sorts the entries by Compare (-1, 0, 1 of two keys).
    void Sort(const std::function<int(const std::uint8_t*, const std::uint8_t*)>& Compare);
    // Binary search by Compare: true when an entry equals Key; Entry is its place
    // or where Key would go.
    bool Find(const std::uint8_t* Key,
              const std::function<int(const std::uint8_t*, const std::uint8_t*)>& Compare,
              std::int32_t& Entry) const;

  private:
    std::vector<std::uint8_t> Keys;  // keys of KeySize bytes each, in order
    std::int32_t KeySize = 0;        // bytes of each entry
    std::uint8_t Index = 255;        // the index they are keys of
};

}  // namespace vovida
