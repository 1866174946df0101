/*
 * Holds bits and their summary levels in one vector and finds the lowest set bit by going down
 * from the top level. Reset must come first, since it lays out the levels. SetSummary and
 * ClearSummary then carry a word's change between empty and filled upwards, stopping where the
 * level above needs no change.
 */
#include "storage/engine/summary_bitmap.h"

namespace vovida {

// For a Count of 5000 the levels take 79, 2 and 1 words, starting at 0, 79 and 81.
void TSummaryBitmap::Reset(std::size_t Count) {
    this->Count = Count;
    std::size_t words = (Count + 63) / 64;
    std::size_t total = 0;
    LevelCount = 0;
    for (;;) {
        if (words == 0) words = 1;
        LevelStart[LevelCount++] = total;
        total += words;
        if (words == 1 || LevelCount == kMaxLevels) break;
        words = (words + 63) / 64;
    }
    Words.assign(total, 0);
}

void TSummaryBitmap::SetSummary(std::size_t Word) {
    for (int level = 1; level < LevelCount; ++level) {
        std::uint64_t& word = Words[LevelStart[level] + Word / 64];
        const bool wasEmpty = word == 0;
        word |= std::uint64_t{1} << (Word % 64);
        if (!wasEmpty) return;
        Word /= 64;
    }
}

void TSummaryBitmap::ClearSummary(std::size_t Word) {
    for (int level = 1; level < LevelCount; ++level) {
        std::uint64_t& word = Words[LevelStart[level] + Word / 64];
        word &= ~(std::uint64_t{1} << (Word % 64));
        if (word != 0) return;
        Word /= 64;
    }
}

bool TSummaryBitmap::Test(std::size_t Position) const {
    if (Position >= Count) return false;
    return (Words[Position / 64] >> (Position % 64)) & 1u;
}

std::size_t TSummaryBitmap::FindFirst() const {
    if (LevelCount == 0 || Words[LevelStart[LevelCount - 1]] == 0) return kNone;
    std::size_t position = 0;
    for (int level = LevelCount; level-- > 0;) {
        const std::uint64_t word = Words[LevelStart[level] + position];
        // A set summary bit promises a nonzero word below, as __builtin_ctzll needs; position 130
        // comes from 2, then 2 * 64 + 2.
        position = position * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
    }
    return position;
}

}  // namespace vovida
