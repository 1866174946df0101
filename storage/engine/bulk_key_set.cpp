/*
 * Stores fixed-size keys back to back in one byte array and tells whether a given key is among
 * them. The indexes hold key positions, not bytes: an ordered set when a comparison is supplied,
 * otherwise a hash table with linear probing that matches raw bytes. Insert appends without
 * looking for an equal key, so Contains has to be asked first.
 */
#include "storage/engine/bulk_key_set.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace vovida {

// The comparator keeps this object's address, so the set has to stay where it was built.
TBulkKeySet::TBulkKeySet(std::size_t KeySize, TKeyCompare Compare)
    : KeySize(KeySize), Compare(std::move(Compare)), Ordered(TLess{this}) {
    // The slot count starts at a power of two and only doubles, which lets size minus one serve as
    // the mask.
    if (!this->Compare) Slots.assign(1024, kFree);
}

bool TBulkKeySet::TLess::operator()(std::uint32_t A, std::uint32_t B) const {
    return Set->Compare(Set->KeyAt(A), Set->KeyAt(B)) < 0;
}

const std::uint8_t* TBulkKeySet::KeyAt(std::uint32_t Position) const {
    if (Position == Count) return Probe;
    return Keys.data() + static_cast<std::size_t>(Position) * KeySize;
}

std::size_t TBulkKeySet::HashOf(const std::uint8_t* Key) const {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(Key), KeySize));
}

bool TBulkKeySet::Contains(const std::uint8_t* Key) const {
    if (Compare) {
        // The probe stands at the position after the last key for the comparison.
        Probe = Key;
        const bool found = Ordered.find(Count) != Ordered.end();
        Probe = nullptr;
        return found;
    }
    const std::size_t mask = Slots.size() - 1;
    // Ends because at least half the slots are free.
    for (std::size_t at = HashOf(Key) & mask;; at = (at + 1) & mask) {
        const std::uint32_t number = Slots[at];
        if (number == kFree) return false;
        if (std::memcmp(KeyAt(number), Key, KeySize) == 0) return true;
    }
}

void TBulkKeySet::Insert(const std::uint8_t* Key) {
    Keys.insert(Keys.end(), Key, Key + KeySize);
    // Count rises before the ordered insert, so KeyAt reads the new key's stored bytes, not Probe.
    const std::uint32_t number = Count++;
    if (Compare) {
        Ordered.insert(number);
        return;
    }
    // At most half full.
    if (static_cast<std::size_t>(Count) * 2 > Slots.size()) Grow();
    const std::size_t mask = Slots.size() - 1;
    std::size_t at = HashOf(Key) & mask;
    while (Slots[at] != kFree) at = (at + 1) & mask;
    Slots[at] = number;
}

void TBulkKeySet::Grow() {
    std::vector<std::uint32_t> slots(Slots.size() * 2, kFree);
    const std::size_t mask = slots.size() - 1;
    // Leaves out the newest key, which Insert places afterwards: the 513th key doubles 1024 slots
    // to 2048, and positions 0 to 511 move here.
    for (std::uint32_t number = 0; number < Count - 1; ++number) {
        std::size_t at = HashOf(KeyAt(number)) & mask;
        while (slots[at] != kFree) at = (at + 1) & mask;
        slots[at] = number;
    }
    Slots = std::move(slots);
}

std::size_t TBulkKeySet::MemoryBytes() const {
    // A node of the ordered set: the position, three links and the colour.
    constexpr std::size_t kNodeBytes = 40;
    return Keys.capacity() + Slots.capacity() * sizeof(std::uint32_t) +
           (Compare ? static_cast<std::size_t>(Count) * kNodeBytes : 0);
}

}  // namespace vovida
