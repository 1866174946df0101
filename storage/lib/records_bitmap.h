// TRecordsBitmap, a bit set over 1-based record numbers: the records that pass
// a filter or lie in a range, combined by AND, OR and NOT and walked by
// cursors; record n is bit (n - 1) mod 32 of word (n - 1) div 32, counted from
// the least significant bit.
//
// Invariant, kept by every operation: each bit above the record count is
// clear, in the last word and in every word kept allocated beyond it. A stray
// bit there would be a wrong row when the bitmap grows. The number of set bits
// is kept as bits change, and a lower bound of the first word holding one, so
// that counting is free and a search over a sparse bitmap (the record locks of a
// large table) starts where the bits are.
//
// A bitmap belongs to one cursor or table and is guarded by its owner's lock.
#pragma once

#include <cstdint>
#include <vector>

namespace vovida {

class TRecordsBitmap {
  public:
    // An empty bitmap: no words, record count 0.
    TRecordsBitmap() = default;
    TRecordsBitmap(const TRecordsBitmap&) = delete;
    TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;

    // Covers records 1 to recordCount (a negative count counts as 0). New records
    // are clear; a smaller count clears the bits beyond it. The word buffer only
    // grows; when growing fails (std::bad_alloc) the bitmap is left as it was.
    void SetSize(std::int32_t recordCount);
    std::int32_t GetRecordCount() const { return RecordCount; }

    // The record's bit; false for a record outside 1 to the record count. Inline:
    // the walks of a table in record order test it for every record.
    bool GetBit(std::int32_t record) const {
        if (record < 1 || record > RecordCount) return false;
        const auto n = static_cast<std::uint32_t>(record - 1);
        return (Words[n >> 5] >> (n & 31)) & 1;
    }
    // Sets or clears the record's bit; a record outside 1 to the record count is
    // ignored.
    void SetBit(std::int32_t record);
    void ClearBit(std::int32_t record);

    // The number of set bits; whether any is set.
    std::int32_t CountBits() const;
    // The set bits of records First to Last (those the bitmap covers).
    std::int32_t CountBits(std::int32_t First, std::int32_t Last) const;
    bool AnyBit() const;
    // The first run of set records after record: record becomes its first, length
    // its number of records. False when no record after record is set.
    bool FindRun(std::int32_t& record, std::int32_t& length) const;
    // Clears the bits of records record to record + length - 1 (those covered).
    void ClearRange(std::int32_t record, std::int32_t length);
    // Moves record forward to the count-th set record after it. False, and
    // record unchanged, when there are fewer or count is below 1.
    bool FindNext(std::int32_t& record, std::int32_t count) const;
    // The first set record met going from First to Last, both included (First
    // above Last walks down); 0 when none is set there. Looks at the words of that
    // stretch only, however sparse the bitmap.
    std::int32_t FirstSetBetween(std::int32_t First, std::int32_t Last) const;
    // The set records met one after the other from First on, upwards (Forward) or
    // downwards, at most Most: 0 when First is clear or outside the records.
    // Counted a word at a time.
    std::int32_t SetRunFrom(std::int32_t First, bool Forward, std::int32_t Most) const;
    // Moves record back to the count-th set record before it. False, and record
    // unchanged, when there are fewer or count is below 1.
    bool FindPrior(std::int32_t& record, std::int32_t count) const;

    // Keeps only the bits also set in other; records that other doesn't cover
    // count as clear there.
    void AndBitmap(const TRecordsBitmap& other);
    // Adds the bits set in other, for the records this bitmap covers.
    void OrBitmap(const TRecordsBitmap& other);
    // Inverts the bits of records 1 to the record count.
    void InvertBits();
    void ClearAll();
    // Sets the bits of records 1 to the record count.
    void SetAll();
    // Takes other's record count and bits.
    void Assign(const TRecordsBitmap& other);

    // The words in use (record count rounded up to 32 bits) and their number.
    const std::uint32_t* GetWords() const { return Words.data(); }
    std::int32_t GetWordCount() const { return WordCount; }
    // Bytes allocated for words; never shrinks while the bitmap lives.
    std::int32_t GetAllocatedSize() const {
        return static_cast<std::int32_t>(Words.size() * sizeof(std::uint32_t));
    }

  private:
    // The mask of the bits of the last word that belong to records.
    std::uint32_t LastWordMask() const {
        return LastWordBits == 0 ? ~0u : (1u << LastWordBits) - 1;
    }

    // Counts the set bits and finds the first word holding one, after an operation
    // on whole words.
    void Recount();

    std::vector<std::uint32_t> Words;  // allocated words; those beyond WordCount are zero
    std::int32_t RecordCount = 0;      // records covered
    std::int32_t SetBits = 0;          // the set bits, kept by every operation
    std::int32_t FirstWord = 0;        // no word before it has a set bit
    std::int32_t LastWordBits = 0;     // record count mod 32; 0 when the last word is full
    std::int32_t WordCount = 0;        // words in use
};

}  // namespace vovida
