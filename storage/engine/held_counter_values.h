// The values of a table counter (the RecordIDs, the auto-increment values) that the
// table's records hold, known once that counter has given out 2147483647.
//
// Until then every value a record holds lies at or below the counter, so the next
// value is free without a look. The counter then stays at 2147483647, and each new
// value is the next one that no record holds: the values held are read in one pass
// over the record slots and kept sorted beside the data file's cache, and a search
// moves up through them from 1. The list stands as long as that cache does: seeing
// another user's change drops the cache and the list with it, and the next value
// wanted reads the slots again. Values that reach the slots meanwhile through this
// table (a kept RecordID, an auto-increment value given by the caller) are noted.
#pragma once

#include <cstdint>
#include <vector>

namespace vovida {

// The last value a counter gives out before it would start again at 1.
constexpr std::int32_t kLastCounterValue = 2147483647;

class THeldCounterValues {
  public:
    // Whether the list was read and stands: the data file's cache has not been
    // dropped since (DropCount is the file's count of drops).
    bool IsKnown(std::uint64_t DropCount) const { return Known && DropCount == KnownAt; }
    // Takes the values the slots hold (any order, repeats and zeros allowed), read
    // while the file's count of drops was DropCount; the search starts at 1.
    void Take(std::vector<std::int32_t> Values, std::uint64_t DropCount);
    // Forgets the list (it is read again when next wanted).
    void Forget();
    // A value written into a slot; kept while the search has not yet passed it.
    void Note(std::int32_t Value) {
        if (Known && Value >= Next) Insert(Value);
    }
    // The next value from the search's place on that the list does not hold; the
    // search moves past it. 0 once the search has passed 2147483647: the values
    // given out lie below its place, so the list must be read again before it
    // starts over.
    std::int32_t TakeFree();

  private:
    void Insert(std::int32_t Value);

    std::vector<std::int32_t> Values;  // sorted, each once, all above 0
    std::int64_t Next = 1;             // where the search goes on
    bool Known = false;
    std::uint64_t KnownAt = 0;
};

}  // namespace vovida
