/*
 * Converts floats, currency values and integers to text and back. The float and currency readers
 * share one path: SplitDecimal cuts the text into a sign, a digit string and a power of ten. The
 * float reader then rebuilds a normal form for std::from_chars, while the currency reader works in
 * 128-bit integers, so no binary rounding touches a currency amount. The integer readers share the
 * template ParseInteger. A reader that returns false leaves the caller's value as it was, and no
 * state is kept between calls.
 */
#include "storage/lib/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "storage/lib/ansi_text.h"

namespace vovida {

namespace {

// A number text split into its parts: the mantissa's digits without leading
// zeros, and the power of ten by which they are to be multiplied.
struct DecimalText {
    bool negative = false;
    // Trailing zeros stay: "1.50" gives "150" with exponent -2.
    std::string digits;     // significant digits, no leading zeros ("" for zero)
    std::int64_t exponent = 0;  // value = digits x 10^exponent
};

// Appends to out.digits and sets the sign only when it meets one, so out must be freshly
// constructed. "-12.5E3" gives negative, "125" and exponent -1 + 3 = 2.
bool SplitDecimal(std::string_view text, char decimalSeparator, DecimalText& out) {
    std::string_view s = TrimBlanks(text);
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
    bool anyDigit = false;
    bool seenSeparator = false;
    std::int64_t fractionDigits = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (!(out.digits.empty() && c == '0')) out.digits += c;
            if (seenSeparator) ++fractionDigits;
        } else if (c == decimalSeparator && !seenSeparator) {
            seenSeparator = true;
        } else {
            // A second separator, an inner blank or a letter ends the mantissa here; only an
            // exponent mark is accepted after it.
            break;
        }
    }
    if (!anyDigit) return false;
    // Leading zeros of the fraction were dropped from digits but still count.
    out.exponent = -fractionDigits;
    if (i < s.size()) {
        if (s[i] != 'E' && s[i] != 'e') return false;
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
        if (i >= s.size()) return false;
        std::int64_t e = 0;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            // Stops growing at six digits, so a long exponent can't overflow, while the loop still
            // checks the remaining characters.
            if (e < 100000) e = e * 10 + (s[i] - '0');  // far beyond any range already
        }
        out.exponent += negativeExponent ? -e : e;
    }
    return true;
}

// Gathers the magnitude in the unsigned type and applies the sign last, because the lowest value
// of T has no positive counterpart in T.
template <typename T>
bool ParseInteger(std::string_view text, T& value) {
    const std::string_view s = TrimBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size()) return false;
    using U = std::make_unsigned_t<T>;
    // For 32 bits this is 2147483648 with a minus sign and 2147483647 without.
    const U limit = negative ? U(0) - static_cast<U>(std::numeric_limits<T>::min())
                             : static_cast<U>(std::numeric_limits<T>::max());
    U acc = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        const U digit = static_cast<U>(s[i] - '0');
        // Tests before multiplying, so acc never wraps. With acc 214748364 and limit 2147483647, a
        // 7 passes but an 8 is refused.
        if (acc > (limit - digit) / 10) return false;
        acc = acc * 10 + digit;
    }
    value = negative ? static_cast<T>(U(0) - acc) : static_cast<T>(acc);
    return true;
}

}  // namespace

// Lets std::to_chars round, then lays out the digits again: 1234.5 becomes "1.23450000000000e+03",
// digits "12345" and exponent 3, hence "1234.5". Negative zero gives "0".
std::string FloatToStr(double value, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    char buf[64];
    // One digit before the point and 14 after make 15. The exponent is read after this rounding,
    // so 999999999999999.9 comes out as "1E15".
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string result;
    if (sci.front() == '-') {
        result += '-';
        sci.remove_prefix(1);
    }
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos)) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = 0;
    // std::from_chars accepts a minus but no plus, so a plus is stepped over.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(),
                    exponent);
    if (exponent >= 15 || exponent < -5) {
        result += digits[0];
        if (digits.size() > 1) {
            result += decimalSeparator;
            result.append(digits, 1);
        }
        result += 'E';
        result += std::to_string(exponent);
        return result;
    }
    // 0.00123 has digits "123" and exponent -3, so two zeros follow the separator.
    if (exponent < 0) {
        result += '0';
        result += decimalSeparator;
        result.append(static_cast<std::size_t>(-exponent - 1), '0');
        result += digits;
        return result;
    }
    const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    // Puts back zeros stripped above: 1200 has digits "12" but needs four places.
    if (digits.size() <= intDigits) {
        result += digits;
        result.append(intDigits - digits.size(), '0');
    } else {
        result.append(digits, 0, intDigits);
        result += decimalSeparator;
        result.append(digits, intDigits);
    }
    return result;
}

std::string CurrToStr(Currency value, char decimalSeparator) {
    // Negating in unsigned arithmetic also covers the lowest value, whose magnitude doesn't fit
    // the signed type.
    const std::uint64_t mag = value.Value < 0 ? 0u - static_cast<std::uint64_t>(value.Value)
                                              : static_cast<std::uint64_t>(value.Value);
    std::string result = value.Value < 0 ? "-" : "";
    result += std::to_string(mag / Currency::kScale);
    std::uint64_t fraction = mag % Currency::kScale;
    if (fraction != 0) {
        // Adding the scale keeps the leading zeros: 5 becomes "10005", and cutting the first
        // character leaves "0005".
        std::string decimals = std::to_string(fraction + Currency::kScale).substr(1);
        while (decimals.back() == '0') decimals.pop_back();
        result += decimalSeparator;
        result += decimals;
    }
    return result;
}

bool TryTextToFloat(std::string_view text, double& value, char decimalSeparator) {
    const std::string_view trimmed = TrimBlanks(text);
    if (AnsiSameText(trimmed, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (AnsiSameText(trimmed, "INF") || AnsiSameText(trimmed, "+INF") ||
        AnsiSameText(trimmed, "-INF")) {
        value = trimmed[0] == '-' ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity();
        return true;
    }
    DecimalText parts;
    if (!SplitDecimal(text, decimalSeparator, parts)) return false;
    // A zero mantissa is settled before its exponent matters, so "0E999999" is 0, and "-0" keeps
    // its sign.
    if (parts.digits.empty()) {
        value = parts.negative ? -0.0 : 0.0;
        return true;
    }
    // Hand the normalised digits to the locale-independent reader.
    std::string normal = parts.negative ? "-" : "";
    normal += parts.digits;
    normal += 'e';
    normal += std::to_string(parts.exponent);
    double result = 0;
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), result);
    // The first digit isn't zero, so exponent plus digit count tells the two cases apart: "1E400"
    // gives 401 and is refused, "1E-400" gives -399 and becomes zero.
    if (res.ec == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is refused.
        if (parts.exponent + static_cast<std::int64_t>(parts.digits.size()) > 0) return false;
        result = parts.negative ? -0.0 : 0.0;
    } else if (res.ec != std::errc() || res.ptr != normal.data() + normal.size()) {
        return false;
    }
    value = result;
    return true;
}

bool TryTextToCurr(std::string_view text, Currency& value, char decimalSeparator) {
    DecimalText parts;
    if (!SplitDecimal(text, decimalSeparator, parts)) return false;
    if (parts.digits.empty()) {
        value = Currency{};
        return true;
    }
    const std::int64_t scale = parts.exponent + 4;  // value in ten-thousandths = digits x 10^scale
    const std::int64_t length = static_cast<std::int64_t>(parts.digits.size());
    unsigned __int128 mag = 0;
    if (scale >= 0) {
        // More than 20 digits is at least 10^20, beyond the 64-bit range; refusing here also
        // bounds the loops and keeps mag within 128 bits.
        if (length + scale > 20) return false;
        for (char c : parts.digits) mag = mag * 10 + static_cast<unsigned>(c - '0');
        for (std::int64_t i = 0; i < scale; ++i) mag *= 10;
    } else {
        const std::int64_t kept = length + scale;  // digits at or above 10^-4
        if (kept > 20) return false;
        for (std::int64_t i = 0; i < kept; ++i) mag = mag * 10 + static_cast<unsigned>(parts.digits[i] - '0');
        // A negative kept means the value is below a tenth of the last unit, so mag stays 0.
        if (kept >= 0) {
            const int first = parts.digits[static_cast<std::size_t>(kept)] - '0';
            bool restNonZero = false;
            for (std::size_t i = static_cast<std::size_t>(kept) + 1; i < parts.digits.size(); ++i) {
                if (parts.digits[i] != '0') restNonZero = true;
            }
            // An exact half goes to the even neighbour: "0.00015" has mag 1 and becomes 0.0002,
            // while "0.00005" has mag 0 and becomes 0.
            if (first > 5 || (first == 5 && (restNonZero || (mag & 1)))) ++mag;
        }
    }
    // Checked after rounding, which can itself cross the limit: "922337203685477.58075" rounds up
    // to 2^63 and is refused, but with a minus sign it is the lowest value.
    const unsigned __int128 limit = parts.negative
                                        ? static_cast<unsigned __int128>(1) << 63
                                        : (static_cast<unsigned __int128>(1) << 63) - 1;
    if (mag > limit) return false;
    const std::uint64_t m = static_cast<std::uint64_t>(mag);
    value = Currency::FromRaw(static_cast<std::int64_t>(parts.negative ? 0u - m : m));
    return true;
}

// The type of value picks the limit: "2147483648" fails here and passes in TryStrToInt64.
bool TryStrToInt(std::string_view text, std::int32_t& value) { return ParseInteger(text, value); }

bool TryStrToInt64(std::string_view text, std::int64_t& value) { return ParseInteger(text, value); }

}  // namespace vovida
