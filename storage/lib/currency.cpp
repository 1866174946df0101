/*
 * Converts currency amounts to and from packed decimal records and older scaled integers, and
 * rounds, cuts and multiplies them. The arithmetic uses integers throughout: signs are split off,
 * magnitudes are unsigned, and results that may outgrow 64 bits are held in 128 bits until they
 * are clamped, cut or refused. ReadBcd is the one decoder behind both functions that turn a record
 * into an amount; they differ in what they do with its failures. Conversions and powers round ties
 * to even, whereas RoundCurrency rounds them away from zero.
 */
#include "storage/lib/currency.h"

#include <limits>
#include <string>

namespace vovida {

namespace {

using int128 = __int128;

// Entry i is 10^i. The functions below keep the index within 0 to 5; the largest comes from nine
// places in ScaledIntToCurrency.
constexpr std::int64_t kPow10[] = {1,
                                   10,
                                   100,
                                   1000,
                                   10000,
                                   100000,
                                   1000000,
                                   10000000,
                                   100000000,
                                   1000000000,
                                   10000000000,
                                   100000000000,
                                   1000000000000,
                                   10000000000000,
                                   100000000000000,
                                   1000000000000000,
                                   10000000000000000,
                                   100000000000000000,
                                   1000000000000000000};

// The limits are 128 bits wide so that kMaxRaw + 1 and kMinRaw - 1 can be formed without overflow.
constexpr int128 kMaxRaw = std::numeric_limits<std::int64_t>::max();
constexpr int128 kMinRaw = std::numeric_limits<std::int64_t>::min();

// The magnitude of a raw amount; 2^63 for the most negative one.
std::uint64_t Magnitude(std::int64_t v) {
    // The subtraction is done unsigned because negating the most negative signed value would
    // overflow.
    return v < 0 ? 0u - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// n / d rounded half to even (n >= 0, d > 0).
std::uint64_t DivideHalfEven(std::uint64_t n, std::uint64_t d) {
    std::uint64_t q = n / d;
    const std::uint64_t r = n % d;
    // Comparing r with d - r finds the half without doubling r, which could wrap. 25 / 10 is a tie
    // with even quotient 2 and stays 2; 35 / 10 goes from 3 to 4.
    if (r > d - r || (r == d - r && (q & 1))) ++q;
    return q;
}

// The raw amount of a signed 128-bit count of ten-thousandths, clamped to the
// currency range.
std::int64_t Saturate(int128 v) {
    if (v > kMaxRaw) return std::numeric_limits<std::int64_t>::max();
    if (v < kMinRaw) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Damage and overflow are kept apart because BcdValueToCurrency answers them differently. After
// either one raw holds no usable amount.
enum class BcdStatus { Ok, Damaged, Overflow };

// Collects the digits down to 10^-4 in acc and rounds by the rest. With precision 6, places 5 and
// digits 123455 (1.23455), kept is 5, acc becomes 12345 and the dropped digit is 5; the tie meets
// an odd acc, so the result is 12346, or 1.2346.
BcdStatus ReadBcd(const TBcd& bcd, int128& raw) {
    raw = 0;
    if (bcd.Precision == 0) return BcdStatus::Ok;
    const int precision = bcd.Precision;
    // Fraction holds 64 nibbles, so a larger precision would read past its end.
    if (precision > 64) return BcdStatus::Damaged;
    const int places = bcd.SignSpecialPlaces & 0x3F;
    // Digit i (0-based from the left) stands for 10^(precision - places - 1 - i);
    // the digits down to 10^-4 make the amount, the rest decide the rounding.
    const int kept = precision - places + 4;  // digits at 10^-4 and above
    int128 acc = 0;
    bool overflow = false;
    // With precision 2 and places 8, kept is -2 and the first digit stands for 10^-7. Presetting 0
    // keeps that digit from being taken for the 10^-5 digit that decides the rounding.
    int firstDropped = kept < 0 ? 0 : -1;  // below 10^-5 only: the 10^-5 digit is 0
    bool restNonZero = false;
    for (int i = 0; i < precision; ++i) {
        const std::uint8_t byte = bcd.Fraction[i / 2];
        const int digit = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
        if (digit > 9) return BcdStatus::Damaged;
        if (i < kept) {
            // After an overflow the loop still visits the remaining digits, so a bad nibble
            // further on is reported as damage rather than overflow.
            if (!overflow) {
                acc = acc * 10 + digit;
                // 2^63 itself is let through because it is a valid negative magnitude; the signed
                // check at the end settles it. Stopping here also keeps acc far below the 128-bit
                // limit.
                if (acc > kMaxRaw + 1) overflow = true;
            }
        } else if (firstDropped < 0) {
            firstDropped = digit;
        } else if (digit != 0) {
            restNonZero = true;
        }
    }
    // Fewer than four decimals: scale up to ten-thousandths.
    for (int i = precision; i < kept && !overflow; ++i) {
        acc *= 10;
        if (acc > kMaxRaw + 1) overflow = true;
    }
    if (overflow) return BcdStatus::Overflow;
    if (firstDropped > 5 || (firstDropped == 5 && (restNonZero || (acc & 1)))) ++acc;
    // The sign goes on before the range check, so 2^63 passes as the negative end but fails as a
    // positive amount, as does a maximum that rounding carried one too far.
    raw = (bcd.SignSpecialPlaces & 0x80) ? -acc : acc;
    if (raw > kMaxRaw || raw < kMinRaw) return BcdStatus::Overflow;
    return BcdStatus::Ok;
}

}  // namespace

// Copies the bytes unchecked; a bad precision or digit shows up only when ReadBcd decodes the
// record.
TBcd LoadBcd(const std::uint8_t* stored) {
    TBcd bcd;
    bcd.Precision = stored[0];
    bcd.SignSpecialPlaces = stored[1];
    for (std::size_t i = 0; i < sizeof bcd.Fraction; ++i) bcd.Fraction[i] = stored[2 + i];
    return bcd;
}

void StoreBcd(const TBcd& bcd, std::uint8_t* stored) {
    stored[0] = bcd.Precision;
    stored[1] = bcd.SignSpecialPlaces;
    for (std::size_t i = 0; i < sizeof bcd.Fraction; ++i) stored[2 + i] = bcd.Fraction[i];
}

bool CurrencyToBcdValue(int decimals, TBcd& bcd, Currency value) {
    // Clearing first gives the failure results their content and the digit loop zero nibbles to OR
    // into.
    bcd = TBcd{};
    if (decimals < 0 || decimals > kBcdPrecision) return false;
    bcd.Precision = kBcdPrecision;
    bcd.SignSpecialPlaces = static_cast<std::uint8_t>(decimals);
    std::uint64_t mag = Magnitude(value.Value);
    // 1.2350 with 2 decimals is 12350 / 100, that is 123 and a tie, which goes to the even 124.
    // For more than 4 decimals zeros are appended instead: 12345 with 6 becomes "1234500".
    if (decimals < 4) mag = DivideHalfEven(mag, static_cast<std::uint64_t>(kPow10[4 - decimals]));
    std::string digits = std::to_string(mag);
    if (decimals > 4) digits.append(static_cast<std::size_t>(decimals - 4), '0');
    if (mag == 0) digits.clear();
    if (digits.size() > static_cast<std::size_t>(kBcdPrecision)) return false;
    // Digits are right-aligned in the 32 positions, because the decimals are counted from the last
    // one. "12346" fills positions 27 to 31.
    const std::size_t lead = kBcdPrecision - digits.size();
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t pos = lead + i;
        const std::uint8_t digit = static_cast<std::uint8_t>(digits[i] - '0');
        bcd.Fraction[pos / 2] |= (pos % 2 == 0) ? static_cast<std::uint8_t>(digit << 4) : digit;
    }
    // mag is tested after rounding, so -0.0040 with 2 decimals becomes a plain zero without the
    // sign bit.
    if (value.Value < 0 && mag != 0) bcd.SignSpecialPlaces |= 0x80;
    return true;
}

bool TryBcdValueToCurrency(const TBcd& bcd, Currency& value) {
    int128 raw;
    if (ReadBcd(bcd, raw) != BcdStatus::Ok) return false;
    value = Currency::FromRaw(static_cast<std::int64_t>(raw));
    return true;
}

Currency BcdValueToCurrency(const TBcd& bcd) {
    int128 raw;
    switch (ReadBcd(bcd, raw)) {
        case BcdStatus::Ok: return Currency::FromRaw(static_cast<std::int64_t>(raw));
        case BcdStatus::Damaged: return Currency{};
        case BcdStatus::Overflow: break;
    }
    // The sign is taken from the record, since ReadBcd may report overflow before it has put a
    // signed amount into raw.
    return Currency::FromRaw((bcd.SignSpecialPlaces & 0x80) ? std::numeric_limits<std::int64_t>::min()
                                                            : std::numeric_limits<std::int64_t>::max());
}

Currency ScaledIntToCurrency(std::int64_t n) {
    const std::uint64_t mag = Magnitude(n);
    const int places = static_cast<int>(mag % 10);
    const std::uint64_t digits = mag / 10;  // at most 922337203685477580
    int128 raw;
    // 452 has places 2 and digits 45, giving 45 * 100 = 4500, or 0.45. Up to four places the
    // product can exceed 64 bits, hence the 128-bit type and Saturate. 12345679 has nine places:
    // 1234567 / 10^5 rounds to 12, or 0.0012.
    if (places <= 4) raw = static_cast<int128>(digits) * kPow10[4 - places];
    else raw = DivideHalfEven(digits, static_cast<std::uint64_t>(kPow10[places - 4]));
    return Currency::FromRaw(Saturate(n < 0 ? -raw : raw));
}

Currency RoundCurrency(int places, Currency value) {
    if (places >= 4) return value;
    if (places < 0) places = 0;
    const std::uint64_t unit = static_cast<std::uint64_t>(kPow10[4 - places]);
    const std::uint64_t mag = Magnitude(value.Value);
    const std::uint64_t q = mag / unit;
    // Ties go up whatever q is: 1.2450 to 2 places has q 124 and remainder 50, giving 1.25, where
    // half to even would give 1.24.
    const bool up = mag % unit >= unit - mag % unit;  // half or more
    int128 rounded = static_cast<int128>(up ? q + 1 : q) * unit;
    if (value.Value < 0) rounded = -rounded;
    // The largest amount, 922337203685477.5807, would round to ...478 at 0 places, which does not
    // fit, so it is cut to ...477.
    if (rounded > kMaxRaw || rounded < kMinRaw) return TruncateCurrency(places, value);
    return Currency::FromRaw(static_cast<std::int64_t>(rounded));
}

Currency TruncateCurrency(int places, Currency value) {
    if (places >= 4) return value;
    if (places < 0) places = 0;
    const std::int64_t unit = kPow10[4 - places];
    // Integer division drops toward zero on both sides: -1.29 to one place is -12900 / 1000 * 1000
    // = -12000, or -1.2.
    return Currency::FromRaw(value.Value / unit * unit);
}

Currency IntPowerCurrency(std::uint8_t n, Currency x) {
    if (n == 0) return Currency::FromUnits(1);
    Currency result = x;
    // Each step rounds before the next multiplies, so small values can vanish: 0.01 cubed passes
    // through 0.0001 and ends as 0.
    for (int i = 1; i < n; ++i) {
        const int128 product = static_cast<int128>(result.Value) * x.Value;
        const bool negative = product < 0;
        const unsigned __int128 mag = negative ? -static_cast<unsigned __int128>(product)
                                               : static_cast<unsigned __int128>(product);
        unsigned __int128 q = mag / Currency::kScale;
        const unsigned __int128 r = mag % Currency::kScale;
        if (r * 2 > Currency::kScale || (r * 2 == Currency::kScale && (q & 1))) ++q;
        // A quotient beyond 2^63 is replaced by a value one past the range end, which Saturate
        // then clamps. The clamped amount is the factor of the next round.
        const int128 rounded = q > static_cast<unsigned __int128>(kMaxRaw) + 1
                                   ? (negative ? kMinRaw - 1 : kMaxRaw + 1)
                                   : (negative ? -static_cast<int128>(q) : static_cast<int128>(q));
        result = Currency::FromRaw(Saturate(rounded));
    }
    return result;
}

Currency CurrencyIntPart(Currency x) {
    return Currency::FromRaw(x.Value / Currency::kScale * Currency::kScale);
}

}  // namespace vovida
