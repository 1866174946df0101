/*
 * Gathers each record's (index, group) pairs, after which records are taken in ascending order
 * with Conflict asked before Keep, because a record already kept would find its own groups held.
 */
#include "storage/engine/duplicate_key_groups.h"

#include <algorithm>

namespace vovida {

void TDuplicateKeyGroups::Add(std::size_t Index, std::int32_t Record, std::int32_t Group) {
    std::vector<std::pair<std::size_t, std::int32_t>>& groups = Members[Record];
    groups.emplace_back(Index, Group);
    // Indexes come in order as a rule; a caller that adds them otherwise still
    // gets the first index's conflict.
    if (groups.size() > 1 && groups[groups.size() - 2].first > Index)
        std::sort(groups.begin(), groups.end());
    // Conflict and Keep subscript Held without a bounds check, so it must cover each index noted;
    // Index 2 on an empty Held makes three sets.
    if (Held.size() <= Index) Held.resize(Index + 1);
}

std::int32_t TDuplicateKeyGroups::Conflict(std::int32_t Record) const {
    const auto found = Members.find(Record);
    if (found == Members.end()) return -1;
    // With pairs (0, 5) and (2, 1) both held, the ascending order gives 0.
    for (const auto& [index, group] : found->second)
        if (Held[index].count(group) != 0) return static_cast<std::int32_t>(index);
    return -1;
}

void TDuplicateKeyGroups::Keep(std::int32_t Record) {
    const auto found = Members.find(Record);
    if (found == Members.end()) return;
    for (const auto& [index, group] : found->second) Held[index].insert(group);
}

std::vector<std::int32_t> TDuplicateKeyGroups::Records() const {
    std::vector<std::int32_t> records;
    records.reserve(Members.size());
    for (const auto& member : Members) records.push_back(member.first);
    // The hash map iterates in no defined order.
    std::sort(records.begin(), records.end());
    return records;
}

}  // namespace vovida
