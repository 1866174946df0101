// TDuplicateKeyGroups, the records that share a key with another record in one or
// more unique indexes, and which of them keep their keys when the records are
// taken one by one in slot order.
//
// A record taken in slot order keeps its keys unless one of its keys in a unique
// index equals that of a record kept before it; a record refused holds no key, so
// a later record with the same key may keep it. The groups of equal keys come
// from each unique index's sorted keys; the records in no group are never refused
// and hold no key another record wants, so only the records of the groups are
// looked at, in slot order, with the groups each index has given to a record kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vovida {

class TDuplicateKeyGroups {
  public:
    // Notes that record Record is in group Group of the Index-th unique index
    // (numbered from 0 in the order the unique checks run); groups are numbered per
    // index.
    void Add(std::size_t Index, std::int32_t Record, std::int32_t Group);
    // Whether no index has a group.
    bool Empty() const { return Members.empty(); }
    // Whether Record is in a group.
    bool Involves(std::int32_t Record) const { return Members.count(Record) != 0; }
    // The first index (in the numbering of Add) whose group of Record a record kept
    // before holds; -1 when none does.
    std::int32_t Conflict(std::int32_t Record) const;
    // Record keeps its keys: its groups are held from now on.
    void Keep(std::int32_t Record);
    // The records of the groups, ascending.
    std::vector<std::int32_t> Records() const;

  private:
    // By record: its (index, group) pairs, by index ascending.
    std::unordered_map<std::int32_t, std::vector<std::pair<std::size_t, std::int32_t>>> Members;
    // By index: the groups held by a record kept.
    std::vector<std::unordered_set<std::int32_t>> Held;
};

}  // namespace vovida
