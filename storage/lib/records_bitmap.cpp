/*
 * Keeps a set of record numbers as one bit per record in 32-bit words, and counts, steps and finds
 * runs a word at a time. Record numbers start at 1 and bit indexes at 0, so record 33 is bit 0 of
 * word 1. SetBits is the exact number of set bits; FirstWord is a lower bound, with no set bit in
 * a word before it, though that word may itself be empty. Bits past RecordCount stay clear, and
 * the searches and counts rely on it. Changes to single bits and ranges adjust these figures in
 * place, while combining whole bitmaps ends in Recount.
 */
#include "storage/lib/records_bitmap.h"

#include <algorithm>
#include <bit>

namespace vovida {

namespace {

// The position (0-31) of the k-th set bit (k from 1) of w, counted from the
// least significant bit; w has at least k set bits.
int NthSetBitFromLow(std::uint32_t w, int k) {
    // Each step removes the lowest set bit: for w = 10110 in binary and k = 3, w becomes 10100,
    // then 10000, and the answer is 4.
    for (int i = 1; i < k; ++i) w &= w - 1;
    return std::countr_zero(w);
}

// The same counted from the most significant bit.
int NthSetBitFromHigh(std::uint32_t w, int k) {
    int bit = 31 - std::countl_zero(w);
    for (int i = 1; i < k; ++i) {
        // Clearing the highest set bit makes the next lower one the highest: 10110 in binary with
        // k = 2 goes from bit 4 to bit 2.
        w &= ~(1u << bit);
        bit = 31 - std::countl_zero(w);
    }
    return bit;
}

}  // namespace

void TRecordsBitmap::SetSize(std::int32_t recordCount) {
    recordCount = std::max(recordCount, 0);
    if (recordCount == RecordCount) return;
    // Rounds up to whole words, 33 records needing 2. The sum is made in 64 bits because adding 31
    // to a count near the 32-bit limit would overflow.
    const std::int32_t words =
        static_cast<std::int32_t>((static_cast<std::int64_t>(recordCount) + 31) / 32);
    // Allocate first, so that a failure changes nothing.
    if (static_cast<std::size_t>(words) > Words.size())
        Words.resize(static_cast<std::size_t>(words), 0);
    // Words itself never gets shorter, so its size may exceed WordCount; loops must end at
    // WordCount, not at Words.size().
    const std::int32_t oldWordCount = WordCount;
    const bool shrinks = recordCount < RecordCount;
    RecordCount = recordCount;
    // 0 means that the last word is full (or that there is none), not that it is unused.
    LastWordBits = recordCount % 32;
    WordCount = words;
    // Clear whatever lies beyond the new end (after growing it is clear already).
    std::fill(Words.begin() + WordCount, Words.begin() + std::max(oldWordCount, WordCount), 0u);
    // After shrinking, say from 40 records to 35, the last word still holds bits of records 36 to
    // 40; left there, they would be counted and would reappear on growing.
    if (WordCount > 0) Words[static_cast<std::size_t>(WordCount - 1)] &= LastWordMask();
    // Bits past a smaller count are gone; a larger one adds only clear bits.
    if (shrinks) Recount();
}

// Rebuilds SetBits and FirstWord from the words. An empty bitmap gets FirstWord equal to
// WordCount, which also serves in the loop as the mark for "none found yet".
void TRecordsBitmap::Recount() {
    SetBits = 0;
    FirstWord = WordCount;
    for (std::int32_t i = 0; i < WordCount; ++i) {
        const std::uint32_t w = Words[static_cast<std::size_t>(i)];
        if (w == 0) continue;
        if (FirstWord == WordCount) FirstWord = i;
        SetBits += std::popcount(w);
    }
}

void TRecordsBitmap::SetBit(std::int32_t record) {
    if (record < 1 || record > RecordCount) return;
    const auto n = static_cast<std::uint32_t>(record - 1);
    std::uint32_t& w = Words[n >> 5];
    const std::uint32_t bit = 1u << (n & 31);
    // A bit already set must not be counted twice, as SetBits has to stay exact.
    if (w & bit) return;
    w |= bit;
    ++SetBits;
    FirstWord = std::min(FirstWord, static_cast<std::int32_t>(n >> 5));
}

void TRecordsBitmap::ClearBit(std::int32_t record) {
    if (record < 1 || record > RecordCount) return;
    const auto n = static_cast<std::uint32_t>(record - 1);
    std::uint32_t& w = Words[n >> 5];
    const std::uint32_t bit = 1u << (n & 31);
    if (!(w & bit)) return;
    w &= ~bit;
    // FirstWord isn't moved up while bits remain, even if its word has just become empty: a bound
    // that is too low costs a search some steps but stays correct.
    if (--SetBits == 0) FirstWord = WordCount;
}

std::int32_t TRecordsBitmap::CountBits() const {
    return SetBits;
}

// Counts the set bits of records First to Last, both included, after cutting the stretch to the
// existing records.
std::int32_t TRecordsBitmap::CountBits(std::int32_t First, std::int32_t Last) const {
    First = std::max(First, 1);
    Last = std::min(Last, RecordCount);
    if (First > Last) return 0;
    // Bits First - 1 to Last - 1, a word at a time with the ends masked.
    const auto first = static_cast<std::uint32_t>(First - 1);
    const auto last = static_cast<std::uint32_t>(Last - 1);
    // For records 30 to 35 the bit indexes are 29 to 34: firstMask keeps bits 29 to 31 of word 0
    // and lastMask bits 0 to 2 of word 1, six records in all.
    const std::uint32_t firstMask = ~0u << (first & 31);
    const std::uint32_t lastMask = ~0u >> (31 - (last & 31));
    if ((first >> 5) == (last >> 5))
        return std::popcount(Words[first >> 5] & firstMask & lastMask);
    std::int32_t count = std::popcount(Words[first >> 5] & firstMask);
    for (std::uint32_t w = (first >> 5) + 1; w < (last >> 5); ++w) count += std::popcount(Words[w]);
    return count + std::popcount(Words[last >> 5] & lastMask);
}

bool TRecordsBitmap::AnyBit() const {
    return SetBits > 0;
}

// Finds the first run of set bits that starts after record; record itself isn't looked at. Both
// arguments stay unchanged when there is none. With records 31 to 34 set and record 0, the rest of
// word 0 brings the count to 2, word 1 adds 2, and the result is record 31, length 4.
bool TRecordsBitmap::FindRun(std::int32_t& record, std::int32_t& length) const {
    std::int32_t first = record;
    if (!FindNext(first, 1)) return false;
    // The run goes on while the bits after first are set, a word at a time.
    std::uint32_t bit = static_cast<std::uint32_t>(first);  // index of the bit after first
    std::int32_t count = 1;
    while (bit < static_cast<std::uint32_t>(RecordCount)) {
        const std::uint32_t w = Words[bit >> 5] >> (bit & 31);
        const int ones = std::countr_one(w);
        const int available = 32 - static_cast<int>(bit & 31);
        count += std::min(ones, available);
        bit += static_cast<std::uint32_t>(std::min(ones, available));
        // A clear bit inside the word ends the run; if the ones reach the word's end, it may go on
        // in the next.
        if (ones < available) break;
    }
    count = std::min(count, RecordCount - first + 1);
    record = first;
    length = count;
    return true;
}

void TRecordsBitmap::ClearRange(std::int32_t record, std::int32_t length) {
    const std::int32_t last = std::min(record + length - 1, RecordCount);
    for (std::int32_t r = std::max(record, 1); r <= last;) {
        const auto bit = static_cast<std::uint32_t>(r - 1);
        const std::uint32_t offset = bit & 31;
        const std::int32_t inWord = std::min<std::int32_t>(32 - static_cast<std::int32_t>(offset), last - r + 1);
        // A full word has its own case because shifting a 32-bit value by 32 is undefined.
        // Clearing records 31 to 34 uses 3 << 30 in word 0, then 3 in word 1.
        const std::uint32_t mask = inWord == 32 ? ~0u : ((1u << inWord) - 1) << offset;
        // Only bits really set are subtracted, and this must come before the mask clears them.
        SetBits -= std::popcount(Words[bit >> 5] & mask);
        Words[bit >> 5] &= ~mask;
        r += inWord;
    }
    if (SetBits == 0) FirstWord = WordCount;
}

// Length of the unbroken run of set bits that begins at First itself and goes up or down, at most
// Most; 0 when First is clear or out of range. Downwards from 34 with records 31 to 34 set, word 1
// gives 2 and word 0 gives 2 more, so the result is 4.
std::int32_t TRecordsBitmap::SetRunFrom(std::int32_t First, bool Forward, std::int32_t Most) const {
    std::int32_t run = 0;
    std::int32_t record = First;
    while (run < Most && record >= 1 && record <= RecordCount) {
        const auto bit = static_cast<std::uint32_t>(record - 1);
        const std::uint32_t word = Words[bit >> 5];
        const std::uint32_t at = bit & 31;
        // The bits from the record to the word's end that way, the others shifted
        // out as clear ones (the bits above the record count are clear).
        const int ones = Forward ? std::countr_one(word >> at) : std::countl_one(word << (31 - at));
        run += ones;
        // Fewer ones than the word has bits left in that direction means a clear bit was met.
        if (ones < static_cast<int>(Forward ? 32 - at : at + 1)) break;
        record += Forward ? ones : -ones;
    }
    // The last word may carry the run past Most, and a negative Most gives 0.
    return std::min(run, std::max(Most, 0));
}

// The order of the arguments sets the direction: with First above Last the highest set record of
// the stretch is returned, otherwise the lowest. 0 means none, as no record has that number.
std::int32_t TRecordsBitmap::FirstSetBetween(std::int32_t First, std::int32_t Last) const {
    const bool down = First > Last;
    const std::int32_t low = std::max(down ? Last : First, 1);
    const std::int32_t high = std::min(down ? First : Last, RecordCount);
    if (low > high || SetBits == 0) return 0;
    const auto lowBit = static_cast<std::uint32_t>(low - 1);
    const auto highBit = static_cast<std::uint32_t>(high - 1);
    const std::uint32_t lowWord = lowBit >> 5, highWord = highBit >> 5;
    // The word's bits that lie in the stretch.
    auto masked = [&](std::uint32_t word) {
        std::uint32_t w = Words[word];
        if (word == lowWord) w &= ~0u << (lowBit & 31);
        if (word == highWord) w &= ~0u >> (31 - (highBit & 31));
        return w;
    };
    if (down) {
        // The test comes before the decrement, so the unsigned index stops properly even when
        // lowWord is 0.
        for (std::uint32_t word = highWord + 1; word-- > lowWord;) {
            if (const std::uint32_t w = masked(word))
                return static_cast<std::int32_t>(word * 32 + 31 - std::countl_zero(w)) + 1;
        }
    } else {
        for (std::uint32_t word = lowWord; word <= highWord; ++word) {
            if (const std::uint32_t w = masked(word))
                return static_cast<std::int32_t>(word * 32 + std::countr_zero(w)) + 1;
        }
    }
    return 0;
}

// Moves record to the count-th set bit after it, or returns false and leaves it unchanged. A
// record below 1 starts the search at the first one.
bool TRecordsBitmap::FindNext(std::int32_t& record, std::int32_t count) const {
    // With RecordCount 0, SetBits is 0 as well, so one of these tests returns before a word is
    // read.
    if (count < 1 || record >= RecordCount || SetBits < count) return false;
    // Bit index of the first record after record.
    const std::uint32_t start = static_cast<std::uint32_t>(std::max(record, 0));
    std::int32_t needed = count;
    std::size_t word = start >> 5;
    std::uint32_t w = Words[word] & (~0u << (start & 31));
    // No bit is set before the first word that may hold one.
    if (word < static_cast<std::size_t>(FirstWord)) {
        word = static_cast<std::size_t>(FirstWord);
        if (word >= static_cast<std::size_t>(WordCount)) return false;
        w = Words[word];
    }
    for (;;) {
        // Empty words are passed without counting their bits.
        if (w == 0) {
            if (++word >= static_cast<std::size_t>(WordCount)) return false;
            w = Words[word];
            continue;
        }
        // The next record (a step) is the word's lowest bit, without counting them.
        if (needed == 1) {
            record = static_cast<std::int32_t>(word * 32 + std::countr_zero(w)) + 1;
            return true;
        }
        const int hits = std::popcount(w);
        if (hits >= needed) {
            record = static_cast<std::int32_t>(word * 32 + NthSetBitFromLow(w, needed)) + 1;
            return true;
        }
        needed -= hits;
        if (++word >= static_cast<std::size_t>(WordCount)) return false;
        w = Words[word];
    }
}

// The mirror of FindNext, towards lower records. A record past the end starts from the last one:
// record 40 masks word 1 down to records 33 to 39, then whole words follow.
bool TRecordsBitmap::FindPrior(std::int32_t& record, std::int32_t count) const {
    if (count < 1 || record <= 1 || RecordCount == 0 || SetBits < count) return false;
    // Bit index of the last record before record.
    const std::uint32_t last = static_cast<std::uint32_t>(std::min(record - 1, RecordCount) - 1);
    std::int32_t needed = count;
    std::size_t word = last >> 5;
    std::uint32_t w = Words[word] & (~0u >> (31 - (last & 31)));
    for (;;) {
        if (w == 0) {
            if (word == 0) return false;
            w = Words[--word];
            continue;
        }
        const int hits = std::popcount(w);
        if (hits >= needed) {
            record = static_cast<std::int32_t>(word * 32 + NthSetBitFromHigh(w, needed)) + 1;
            return true;
        }
        needed -= hits;
        if (word == 0) return false;
        w = Words[--word];
    }
}

// Keeps this bitmap's size; records the other one doesn't have count as clear there. No mask is
// needed, since an AND can't set a bit.
void TRecordsBitmap::AndBitmap(const TRecordsBitmap& other) {
    for (std::int32_t i = 0; i < WordCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        Words[k] &= i < other.WordCount ? other.Words[k] : 0u;
    }
    Recount();
}

void TRecordsBitmap::OrBitmap(const TRecordsBitmap& other) {
    const std::int32_t n = std::min(WordCount, other.WordCount);
    for (std::int32_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        Words[k] |= other.Words[k];
    }
    // The other bitmap may have more records, whose bits would land past the end of this one in
    // the shared last word.
    if (n == WordCount && WordCount > 0)
        Words[static_cast<std::size_t>(WordCount - 1)] &= LastWordMask();
    Recount();
}

void TRecordsBitmap::InvertBits() {
    for (std::int32_t i = 0; i < WordCount; ++i)
        Words[static_cast<std::size_t>(i)] = ~Words[static_cast<std::size_t>(i)];
    // Inverting also sets the unused bits, 24 of them in the last word for 40 records, so they are
    // cleared before the count.
    if (WordCount > 0) Words[static_cast<std::size_t>(WordCount - 1)] &= LastWordMask();
    Recount();
}

void TRecordsBitmap::ClearAll() {
    std::fill(Words.begin(), Words.begin() + WordCount, 0u);
    SetBits = 0;
    FirstWord = WordCount;
}

void TRecordsBitmap::SetAll() {
    std::fill(Words.begin(), Words.begin() + WordCount, ~0u);
    if (WordCount > 0) Words[static_cast<std::size_t>(WordCount - 1)] &= LastWordMask();
    // Every record's bit is set: no need to count them.
    SetBits = RecordCount;
    FirstWord = RecordCount > 0 ? 0 : WordCount;
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
    if (&other == this) return;
    SetSize(other.RecordCount);
    // Only the words in use are copied, and SetSize has made room for them. The two figures follow
    // it, as a shrinking SetSize recounts the old bits.
    std::copy(other.Words.begin(), other.Words.begin() + WordCount, Words.begin());
    SetBits = other.SetBits;
    FirstWord = other.FirstWord;
}

}  // namespace vovida
