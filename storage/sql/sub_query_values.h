// TSubQueryValues: the values of an IN (SELECT ...) sub-query's result column,
// read once, that answer the condition for every outer row as the equality
// filter on the result answers it: the number of result rows whose value equals
// the outer operand's, under the operators' rules (two NULLs are equal, a NULL
// and a value are not; texts compare by the result's locale; Booleans and
// integers by truth; a float NaN orders neither way and so equals every value).
//
// The values are kept sorted by a key that decides equality exactly for the
// column's type: whole numbers, days, times, truth values and currency units as
// 64-bit integers, floats and timestamps as doubles, texts by their bytes or the
// locale's order. Integer keys that lie close together are also counted in a table
// indexed by the key. An outer value of a type whose comparison with the column's
// is not one of these gives no answer: the caller filters the result instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/expr/exp_token.h"
#include "storage/lib/windows_locales.h"

namespace vovida {

class TSubQueryValues {
  public:
    // Whether values of a column of ColumnType compared under Locale can be kept.
    static bool CanKeep(std::uint8_t ColumnType, TLocaleID Locale);

    TSubQueryValues(std::uint8_t ColumnType, TLocaleID Locale);

    // One row's value of the column (its type the column's).
    void Add(const TExpToken& Value);
    // Sorts what was added; Count answers from then on.
    void Seal();

    // The number of kept values that equal Probe, or none when Probe's type
    // compares with the column's in a way the keys don't decide.
    std::optional<std::int32_t> Count(const TExpToken& Probe) const;

  private:
    enum class TKeyKind { Integer, Date, Time, Truth, Currency, Float, Timestamp, Text };

    static std::optional<TKeyKind> KindOf(std::uint8_t ColumnType);
    std::int32_t CountInteger(std::int64_t Key) const;
    std::int32_t CountReal(double Key) const;
    std::int32_t CountText(const std::string& Key) const;
    bool TextLess(const std::string& A, const std::string& B) const;

    TKeyKind Kind;
    TLocaleID Locale;
    std::int32_t Nulls = 0;      // NULL values
    std::int32_t NaNs = 0;       // float values that are NaN
    std::int32_t NonNulls = 0;   // every value that is not NULL
    std::vector<std::int64_t> Integers;  // sorted
    std::vector<std::uint8_t> Dense;     // each key's count from DenseLow on (255: many), when close together
    std::int64_t DenseLow = 0;
    std::vector<double> Reals;   // without the NaNs; -0 kept as 0
    std::vector<std::string> Texts;
};

}  // namespace vovida
