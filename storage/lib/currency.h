// The engine's fixed-point money type and the binary-coded decimal record of BCD
// field values.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>

namespace vovida {

// A signed 64-bit count of ten-thousandths (four fixed decimals). Sums and
// differences wrap like the 64-bit integers they are (computed unsigned).
struct Currency {
    static constexpr std::int64_t kScale = 10000;  // units per 1.0

    std::int64_t Value = 0;  // the amount in ten-thousandths

    static constexpr Currency FromRaw(std::int64_t tenThousandths) { return Currency{tenThousandths}; }
    static constexpr Currency FromUnits(std::int64_t units) { return Currency{units * kScale}; }

    // The double rounded to four decimals, ties to even. False (and 0) for NaN,
    // infinities and values outside the 64-bit range.
    static bool FromDouble(double d, Currency& out) {
        const double scaled = std::nearbyint(d * static_cast<double>(kScale));
        if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 ||
            scaled < -9223372036854775808.0) {
            out = Currency{};
            return false;
        }
        out = Currency{static_cast<std::int64_t>(scaled)};
        return true;
    }
    double ToDouble() const { return static_cast<double>(Value) / static_cast<double>(kScale); }

    friend constexpr auto operator<=>(Currency a, Currency b) = default;
    friend constexpr Currency operator+(Currency a, Currency b) {
        return Currency{static_cast<std::int64_t>(static_cast<std::uint64_t>(a.Value) +
                                                  static_cast<std::uint64_t>(b.Value))};
    }
    friend constexpr Currency operator-(Currency a, Currency b) {
        return Currency{static_cast<std::int64_t>(static_cast<std::uint64_t>(a.Value) -
                                                  static_cast<std::uint64_t>(b.Value))};
    }
    friend constexpr Currency operator-(Currency a) {
        return Currency{static_cast<std::int64_t>(0u - static_cast<std::uint64_t>(a.Value))};
    }
    Currency& operator+=(Currency b) { return *this = *this + b; }
    Currency& operator-=(Currency b) { return *this = *this - b; }
};

// A BCD field value: 34 bytes, byte for byte as records and fields hold it.
struct TBcd {
    std::uint8_t Precision = 0;          // number of digits; 0 is an empty value
    std::uint8_t SignSpecialPlaces = 0;  // bit 7 the sign, bits 0-5 the decimal places
    std::uint8_t Fraction[32] = {};      // packed decimal digits, two per byte, most significant first
};
static_assert(sizeof(TBcd) == 34, "a BCD value is 34 bytes");

}  // namespace vovida
