/*
 * Keeps the values of one column as typed keys and answers how many of them equal a given probe
 * value. Values are gathered one at a time into a list of integers, reals or texts, depending on
 * the column type; sealing then sorts the lists and, where integer keys lie close together, builds
 * a table of counts. A lookup turns the probe into a key of the same kind and counts its matches
 * in the table or by binary search. The order is therefore add, seal, count. Nulls and NaNs stay
 * outside the sorted lists in counters of their own.
 */
#include "storage/sql/sub_query_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "storage/expr/expression_values.h"
#include "storage/lib/currency.h"
#include "storage/lib/field_types.h"
#include "storage/lib/locale_compare.h"

namespace vovida {

namespace {

constexpr std::int64_t kCurrencyScale = Currency::kScale;
// A key's count in the table of keys close together from which the sorted keys
// are searched instead.
constexpr std::uint8_t kManyTimes = 255;

// -0 and 0 are one key; they compare equal.
double RealKey(double Value) {
    return Value == 0.0 ? 0.0 : Value;
}

// The key of a whole number that equals the float Value (compared in extended
// precision, exactly), or none when no 64-bit integer does.
std::optional<std::int64_t> WholeNumberOf(double Value) {
    // Written as a negated range test so that a NaN fails it too. The upper bound is exclusive
    // because 2^63 is a valid double but one more than the largest 64-bit integer, and casting it
    // would be undefined.
    if (!(Value >= -9223372036854775808.0 && Value < 9223372036854775808.0)) return std::nullopt;
    if (std::trunc(Value) != Value) return std::nullopt;
    return static_cast<std::int64_t>(Value);
}

}  // namespace

std::optional<TSubQueryValues::TKeyKind> TSubQueryValues::KindOf(std::uint8_t ColumnType) {
    if (IsIntegerType(ColumnType)) return TKeyKind::Integer;
    switch (ColumnType) {
        case kTypeDate: return TKeyKind::Date;
        case kTypeTime: return TKeyKind::Time;
        case kTypeBoolean: return TKeyKind::Truth;
        case kTypeBcd: return TKeyKind::Currency;
        case kTypeFloat: return TKeyKind::Float;
        case kTypeTimestamp: return TKeyKind::Timestamp;
        case kTypeString: return TKeyKind::Text;
        default: return std::nullopt;  // BLOBs, memos and bytes
    }
}

// Ask this before constructing: the constructor gives a type without a key kind the Integer kind
// instead of refusing it. Text in a nonzero locale also needs that locale installed, since sorting
// and searching compare through it.
bool TSubQueryValues::CanKeep(std::uint8_t ColumnType, TLocaleID Locale) {
    const std::optional<TKeyKind> kind = KindOf(ColumnType);
    if (!kind) return false;
    return *kind != TKeyKind::Text || Locale == 0 || IsLocaleInstalled(Locale);
}

TSubQueryValues::TSubQueryValues(std::uint8_t ColumnType, TLocaleID Locale)
    : Kind(KindOf(ColumnType).value_or(TKeyKind::Integer)), Locale(Locale) {}

void TSubQueryValues::Add(const TExpToken& Value) {
    if (Value.IsNull) {
        ++Nulls;
        return;
    }
    // Includes NaNs, because this total is the answer for a NaN probe.
    ++NonNulls;
    switch (Kind) {
        case TKeyKind::Integer:
        case TKeyKind::Date:
        case TKeyKind::Time: Integers.push_back(ReadIntegerValue(Value)); break;
        // Every nonzero value becomes 1, the same folding that Count applies to its probe.
        case TKeyKind::Truth: Integers.push_back(ReadIntegerValue(Value) != 0 ? 1 : 0); break;
        case TKeyKind::Currency: Integers.push_back(ReadCurrencyValue(Value).Value); break;
        case TKeyKind::Float:
        case TKeyKind::Timestamp: {
            const double value = ReadDoubleValue(Value);
            // A NaN has no place in an ordering by <, so one in Reals would break both the sort
            // and the binary search.
            if (std::isnan(value))
                ++NaNs;
            else
                Reals.push_back(RealKey(value));
            break;
        }
        case TKeyKind::Text: Texts.emplace_back(TextValue(Value)); break;
    }
}

// Must run after the last Add and before the first Count, as the binary searches need sorted
// lists.
void TSubQueryValues::Seal() {
    std::sort(Integers.begin(), Integers.end());
    // Keys that lie close together (row IDs, account and voucher numbers) are
    // counted in a table indexed by the key, a byte each, looked up in one step
    // instead of a search of the sorted keys; a key held 255 times or more is
    // still counted by the search.
    Dense.clear();
    if (!Integers.empty()) {
        // Subtracting as unsigned gives the true distance even where a signed difference would
        // overflow, as between a large negative and a large positive key.
        const std::uint64_t span =
            static_cast<std::uint64_t>(Integers.back()) - static_cast<std::uint64_t>(Integers.front());
        // Bounds the table by the number of keys: 1,000 keys allow a span below 81,536. Keys 5, 7,
        // 7, 10 have span 5 and give six counts: 1, 0, 2, 0, 0, 1.
        if (span < 16 * static_cast<std::uint64_t>(Integers.size()) + 65536) {
            DenseLow = Integers.front();
            Dense.assign(static_cast<std::size_t>(span) + 1, 0);
            for (const std::int64_t key : Integers) {
                std::uint8_t& count =
                    Dense[static_cast<std::size_t>(static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(DenseLow))];
                // Stops at 255, since one more step would wrap the byte to 0 and make the key look
                // absent.
                if (count < kManyTimes) ++count;
            }
        }
    }
    std::sort(Reals.begin(), Reals.end());
    std::sort(Texts.begin(), Texts.end(),
              [this](const std::string& A, const std::string& B) { return TextLess(A, B); });
}

// The sort and the search must share this ordering. Texts of which neither is less count as equal,
// so locale rules decide what matches.
bool TSubQueryValues::TextLess(const std::string& A, const std::string& B) const {
    // Locale 0 orders bytes as unsigned values, as std::string does.
    if (Locale == 0) return A < B;
    return CompareLocaleStrings(Locale, A, B, 0, false) < 0;
}

std::int32_t TSubQueryValues::CountInteger(std::int64_t Key) const {
    if (!Dense.empty()) {
        if (Key < DenseLow) return 0;
        // Key is not below DenseLow here, so the unsigned difference is its index, and only the
        // upper end is left to check.
        const std::uint64_t at = static_cast<std::uint64_t>(Key) - static_cast<std::uint64_t>(DenseLow);
        if (at >= Dense.size()) return 0;
        const std::uint8_t count = Dense[static_cast<std::size_t>(at)];
        if (count < kManyTimes) return count;
    }
    const auto [first, last] = std::equal_range(Integers.begin(), Integers.end(), Key);
    return static_cast<std::int32_t>(last - first);
}

std::int32_t TSubQueryValues::CountReal(double Key) const {
    // A NaN orders neither way against anything: it equals every value.
    if (std::isnan(Key)) return NonNulls;
    const auto [first, last] = std::equal_range(Reals.begin(), Reals.end(), RealKey(Key));
    // Stored NaNs equal every probe: with 1.5, 1.5, 2.0 and one NaN held, probing 1.5 gives 3.
    return static_cast<std::int32_t>(last - first) + NaNs;
}

std::int32_t TSubQueryValues::CountText(const std::string& Key) const {
    const auto [first, last] = std::equal_range(
        Texts.begin(), Texts.end(), Key, [this](const std::string& A, const std::string& B) { return TextLess(A, B); });
    return static_cast<std::int32_t>(last - first);
}

// An empty result differs from 0: it means the probe's type cannot be answered from keys of this
// kind, while 0 means that nothing held equals the probe. A null probe gets the number of nulls
// held.
std::optional<std::int32_t> TSubQueryValues::Count(const TExpToken& Probe) const {
    if (Probe.IsNull) return Nulls;
    const std::uint8_t type = Probe.Type;
    switch (Kind) {
        case TKeyKind::Integer:
            if (IsIntegerType(type)) return CountInteger(ReadIntegerValue(Probe));
            if (type == kTypeFloat) {
                const double value = ReadDoubleValue(Probe);
                if (std::isnan(value)) return NonNulls;
                const std::optional<std::int64_t> whole = WholeNumberOf(value);
                // A probe of 7.0 looks up key 7; 7.5 equals no integer and gives 0.
                return whole ? CountInteger(*whole) : 0;
            }
            if (type == kTypeBcd) {
                // An integer n compares as n x 10,000 currency units.
                const std::int64_t units = ReadCurrencyValue(Probe).Value;
                // 30,000 units look up key 3; 25,000 units leave a remainder, so no integer can
                // match.
                return units % kCurrencyScale == 0 ? CountInteger(units / kCurrencyScale) : 0;
            }
            return std::nullopt;
        case TKeyKind::Date:
            if (type == kTypeDate) return CountInteger(ReadIntegerValue(Probe));
            return std::nullopt;
        case TKeyKind::Time:
            if (type == kTypeTime) return CountInteger(ReadIntegerValue(Probe));
            return std::nullopt;
        case TKeyKind::Truth:
            if (type == kTypeBoolean || IsIntegerType(type)) return CountInteger(ReadIntegerValue(Probe) != 0 ? 1 : 0);
            return std::nullopt;
        case TKeyKind::Currency:
            if (type == kTypeBcd) return CountInteger(ReadCurrencyValue(Probe).Value);
            if (IsIntegerType(type)) {
                // The product can exceed 64 bits, so it is formed in 128. One outside the 64-bit
                // range cannot equal any stored key; an integer probe of 3 becomes 30,000.
                const __int128 units = static_cast<__int128>(ReadIntegerValue(Probe)) * kCurrencyScale;
                if (units < INT64_MIN || units > INT64_MAX) return 0;
                return CountInteger(static_cast<std::int64_t>(units));
            }
            return std::nullopt;
        case TKeyKind::Float:
            if (type == kTypeFloat) return CountReal(ReadDoubleValue(Probe));
            return std::nullopt;
        case TKeyKind::Timestamp:
            if (type == kTypeTimestamp) return CountReal(ReadDoubleValue(Probe));
            return std::nullopt;
        case TKeyKind::Text:
            if (type == kTypeString) return CountText(std::string(TextValue(Probe)));
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vovida
