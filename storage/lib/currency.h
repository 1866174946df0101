// The engine's fixed-point money type, the binary-coded decimal record of BCD
// field values, the conversions between the two, and currency rounding.
#pragma once

#include <cmath>
#include <compare>
#include <cstddef>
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

// Stored layout of a BCD value (34 bytes): byte 0 the precision (number of
// digits, 0 for an empty value), byte 1 the sign (bit 7) and the number of
// decimal places (bits 0-5), bytes 2-33 the digits, two per byte, high nibble
// first, most significant digit first; the last places digits of the first
// precision digits are the decimals. The engine writes precision 32.
constexpr std::size_t kBcdSize = 34;          // stored bytes of a BCD value
constexpr int kBcdPrecision = 32;             // digits the engine writes
TBcd LoadBcd(const std::uint8_t* stored);     // reads kBcdSize bytes
void StoreBcd(const TBcd& bcd, std::uint8_t* stored);  // writes kBcdSize bytes

// Writes value as a BCD value of precision 32 with the given decimal places
// (0-32), rounding away dropped decimals half to even. False, and a zero with
// those places (or an empty value for places outside 0-32), when the integer
// digits do not fit into 32 - places digits.
bool CurrencyToBcdValue(int decimals, TBcd& bcd, Currency value);
// The currency value of a BCD value, rounded to four decimals half to even.
// False for a digit nibble above 9 or a value beyond the currency range; an empty
// value (precision 0) is 0.
bool TryBcdValueToCurrency(const TBcd& bcd, Currency& value);
// The currency value of a BCD value: 0 for an empty or damaged value, the
// nearest end of the currency range for one beyond it (so that keys keep order).
Currency BcdValueToCurrency(const TBcd& bcd);
// The value of a number kept by older table versions as a 64-bit integer whose
// last decimal digit is the count of decimal places of the other digits (452 is
// 0.45, -51 is -0.5), rounded to four decimals half to even.
Currency ScaledIntToCurrency(std::int64_t n);

// Rounding for the ROUND and TRUNCATE functions. Places above 4 count as 4,
// below 0 as 0.
// Half a unit of the last kept place rounds away from zero. A result beyond the
// currency range (only within half a unit of its ends) is cut instead.
Currency RoundCurrency(int places, Currency value);
// Cuts toward zero to the given decimal places.
Currency TruncateCurrency(int places, Currency value);
// x multiplied by itself n times, each product rounded to four decimals half to
// even; n 0 gives 1. A product beyond the currency range gives its nearest end.
Currency IntPowerCurrency(std::uint8_t n, Currency x);
// x cut to whole units toward zero.
Currency CurrencyIntPart(Currency x);
// The larger and the smaller of two amounts.
inline Currency MaxCurrency(Currency a, Currency b) { return a > b ? a : b; }
inline Currency MinCurrency(Currency a, Currency b) { return a < b ? a : b; }

}  // namespace vovida
