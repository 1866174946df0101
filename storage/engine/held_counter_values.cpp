// The values a counter's records hold, for giving out free ones past 2147483647
// (see held_counter_values.h).
#include "storage/engine/held_counter_values.h"

#include <algorithm>
#include <utility>

namespace vovida {

void THeldCounterValues::Take(std::vector<std::int32_t> Read, std::uint64_t DropCount) {
    std::sort(Read.begin(), Read.end());
    Read.erase(std::unique(Read.begin(), Read.end()), Read.end());
    Read.erase(Read.begin(), std::upper_bound(Read.begin(), Read.end(), 0));
    Values = std::move(Read);
    Next = 1;
    Known = true;
    KnownAt = DropCount;
}

void THeldCounterValues::Forget() {
    Known = false;
    std::vector<std::int32_t>().swap(Values);
    Next = 1;
}

void THeldCounterValues::Insert(std::int32_t Value) {
    const auto at = std::lower_bound(Values.begin(), Values.end(), Value);
    if (at == Values.end() || *at != Value) Values.insert(at, Value);
}

std::int32_t THeldCounterValues::TakeFree() {
    auto at = std::lower_bound(Values.begin(), Values.end(), Next);
    // Over the run of held values that starts at the search's place.
    while (at != Values.end() && *at == Next) {
        ++at;
        ++Next;
    }
    if (Next > kLastCounterValue) return 0;
    return static_cast<std::int32_t>(Next++);
}

}  // namespace vovida
