/*
 * Converts between packed decimal numbers and Currency, whose raw value counts ten-thousandths.
 * Both directions work in integers only, round ties to the even digit and return false when the
 * value does not fit. The result is cleared first, so a failed call leaves it empty rather than
 * half filled.
 */
#include "platform/bcd_value.h"

#include <cstring>
#include <string>

namespace ostrel {

namespace {

// Two digits share a byte, the high half first: 0x47 in byte 0 is digit 0 = 4 and digit 1 = 7.
int Digit(const TBcd& b, int i) {
    const std::uint8_t byte = b.Fraction[i / 2];
    return (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
}

// The other half of the byte is kept; d must be 0 to 9, as it is not masked.
void SetDigit(TBcd& b, int i, int d) {
    std::uint8_t& byte = b.Fraction[i / 2];
    if (i % 2 == 0) {
        byte = static_cast<std::uint8_t>((byte & 0x0F) | (d << 4));
    } else {
        byte = static_cast<std::uint8_t>((byte & 0xF0) | d);
    }
}

}  // namespace

bool BcdToCurrency(const TBcd& Bcd, Currency& Value) {
    Value = Currency{};
    const int precision = Bcd.Precision;
    if (precision == 0) return true;
    const int places = Bcd.SignSpecialPlaces & 0x3F;
    if (precision > 64 || places > precision) return false;
    // value x 10^4 = digits x 10^(4 - places)
    unsigned __int128 units = 0;
    // Checking against 2^100 at each digit leaves room in 128 bits for the next digit and for the
    // later scaling by up to 10^4.
    const unsigned __int128 cap = static_cast<unsigned __int128>(1) << 100;
    // Digits past the fourth decimal are left for rounding: 1.23455 keeps 12345, and the dropped 5
    // is a tie on an odd number, giving 1.2346.
    const int kept = places > 4 ? precision - (places - 4) : precision;
    for (int i = 0; i < kept; ++i) {
        const int d = Digit(Bcd, i);
        if (d > 9) return false;
        units = units * 10 + static_cast<unsigned>(d);
        if (units > cap) return false;
    }
    if (places > 4) {
        const int first = Digit(Bcd, kept);
        bool sticky = false;
        // Starts at the first dropped digit so that it is validated too, though only later ones
        // break a tie.
        for (int i = kept; i < precision; ++i) {
            const int d = Digit(Bcd, i);
            if (d > 9) return false;
            if (i > kept && d != 0) sticky = true;
        }
        if (first > 5 || (first == 5 && (sticky || (units & 1) != 0))) units += 1;
    } else {
        for (int i = places; i < 4; ++i) units *= 10;
    }
    const bool negative = (Bcd.SignSpecialPlaces & 0x80) != 0;
    // The negative range reaches one unit further, to 2^63.
    const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                             : (static_cast<unsigned __int128>(1) << 63) - 1;
    if (units > limit) return false;
    const std::uint64_t u = static_cast<std::uint64_t>(units);
    Value = Currency::FromRaw(static_cast<std::int64_t>(negative ? 0u - u : u));
    return true;
}

bool CurrencyToBcd(Currency Value, int Places, TBcd& Bcd) {
    Bcd = TBcd{};
    if (Places < 0 || Places > 32) return false;
    const bool negative = Value.Value < 0;
    // Negating as unsigned keeps the lowest Currency value from overflowing.
    std::uint64_t magnitude = negative ? 0u - static_cast<std::uint64_t>(Value.Value)
                                       : static_cast<std::uint64_t>(Value.Value);
    // Bring the ten-thousandths to Places decimals.
    if (Places < 4) {
        // For two places the divisor is 100: 12.3450 is a tie on even 1234 and gives 12.34, while
        // 12.3550 gives 12.36.
        std::uint64_t divisor = 1;
        for (int i = Places; i < 4; ++i) divisor *= 10;
        const std::uint64_t quotient = magnitude / divisor;
        const std::uint64_t remainder = magnitude % divisor;
        const std::uint64_t half = divisor / 2;
        magnitude = quotient;
        if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++magnitude;
    }
    std::string digits = std::to_string(magnitude);
    if (Places > 4) digits.append(static_cast<std::size_t>(Places - 4), '0');
    // At 32 places 28 zeros are appended, so only amounts up to 0.9999 fit.
    if (digits.size() > 32) return false;
    digits.insert(0, 32 - digits.size(), '0');
    Bcd.Precision = 32;
    // The sign is dropped when rounding leaves zero, as with -0.0040 at two places.
    Bcd.SignSpecialPlaces = static_cast<std::uint8_t>(Places | (negative && magnitude != 0 ? 0x80 : 0));
    for (int i = 0; i < 32; ++i) SetDigit(Bcd, i, digits[static_cast<std::size_t>(i)] - '0');
    return true;
}

}  // namespace ostrel
