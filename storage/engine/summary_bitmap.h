// TSummaryBitmap, a bit set over 0-based positions that finds its lowest set bit
// in a few word operations however many bits it holds: above the bits sit summary
// levels, where bit w of a level says that word w of the level below holds a set
// bit. Setting, clearing and finding touch one word per level (four levels cover
// 16 million bits). The buffer cache keeps its evictable buffers in one, by their
// place in the recency order, so that the least recent of them is found at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vovida {

class TSummaryBitmap {
  public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Covers positions 0 to Count - 1, all clear.
    void Reset(std::size_t Count);
    // The positions covered.
    std::size_t Size() const { return Count; }

    // Sets or clears the bit of Position (which must be covered).
    void Set(std::size_t Position) {
        std::uint64_t& word = Words[Position / 64];
        const bool wasEmpty = word == 0;
        word |= std::uint64_t{1} << (Position % 64);
        if (wasEmpty) SetSummary(Position / 64);
    }
    void Clear(std::size_t Position) {
        std::uint64_t& word = Words[Position / 64];
        const std::uint64_t bit = std::uint64_t{1} << (Position % 64);
        if ((word & bit) == 0) return;  // clear already: the levels above agree
        word &= ~bit;
        if (word == 0) ClearSummary(Position / 64);
    }
    // Whether Position's bit is set (false outside the positions covered).
    bool Test(std::size_t Position) const;
    // The lowest set position, kNone when no bit is set.
    std::size_t FindFirst() const;

  private:
    // Sets or clears the summary bits above word Word of the bits, which turned
    // from empty to not empty or back.
    void SetSummary(std::size_t Word);
    void ClearSummary(std::size_t Word);

    static constexpr int kMaxLevels = 6;  // 64^6 bits: every size_t position of a cache

    // Level 0 holds the bits; level k + 1 has bit w set when word w of level k is
    // not zero. The last level is a single word. The levels lie one after another
    // in Words, level k from LevelStart[k].
    std::vector<std::uint64_t> Words;
    std::size_t LevelStart[kMaxLevels] = {};
    int LevelCount = 0;
    std::size_t Count = 0;
};

}  // namespace vovida
