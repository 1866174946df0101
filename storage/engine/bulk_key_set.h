// TBulkKeySet, the keys a unique index has taken during an append whose index trees
// are written at its end: each new record's key is looked up here, as it would be
// in the tree, so that a repeated key fails at the record that repeats it.
//
// The keys lie side by side in one block. Keys that are equal exactly when their
// bytes are are found through an open-addressing hash table of their positions;
// keys whose comparison is not bytewise (strings under a locale) through an ordered
// set of the positions, by that comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace vovida {

class TBulkKeySet {
  public:
    // -1, 0 or 1: key A against key B.
    using TKeyCompare = std::function<int(const std::uint8_t* A, const std::uint8_t* B)>;

    // Keys of KeySize bytes; with Compare, equal when it gives 0, else when their
    // bytes are.
    TBulkKeySet(std::size_t KeySize, TKeyCompare Compare);
    TBulkKeySet(const TBulkKeySet&) = delete;
    TBulkKeySet& operator=(const TBulkKeySet&) = delete;

    // Whether a key equal to Key was inserted.
    bool Contains(const std::uint8_t* Key) const;
    // Takes a copy of Key (which Contains found missing).
    void Insert(const std::uint8_t* Key);
    // The bytes of memory the set holds.
    std::size_t MemoryBytes() const;

  private:
    // The ordered set's comparison of two positions in the block.
    struct TLess {
        const TBulkKeySet* Set;
        bool operator()(std::uint32_t A, std::uint32_t B) const;
    };
    static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
    // The key at Position (a position past the last key: the probe key).
    const std::uint8_t* KeyAt(std::uint32_t Position) const;
    std::size_t HashOf(const std::uint8_t* Key) const;
    void Grow();

    std::size_t KeySize;
    TKeyCompare Compare;
    std::vector<std::uint8_t> Keys;  // the keys inserted, side by side
    std::uint32_t Count = 0;
    std::vector<std::uint32_t> Slots;  // hash table of key numbers, kFree where empty
    std::set<std::uint32_t, TLess> Ordered;
    mutable const std::uint8_t* Probe = nullptr;  // the key Contains looks for
};

}  // namespace vovida
