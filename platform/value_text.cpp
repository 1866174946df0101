/*
 * Turns numbers, currency amounts and Booleans into text and back, the same way on every machine.
 * The reading functions parse into a local and assign the target just before returning true, so
 * after a refusal the caller's variable keeps its old value. They build on one another: the 32-bit
 * integer reading narrows the 64-bit one, currency text with an exponent goes through the float
 * reading, and Boolean text falls back on both number readings. Nothing is kept between calls.
 */
#include "platform/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "storage/lib/ansi_text.h"

namespace ostrel {

namespace {

// Strips control characters such as tabs and line ends as well as spaces. The cast to unsigned
// char matters where char is signed: bytes from 0x80 up would be negative there and be cut off as
// blanks.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string IntToStr(std::int64_t Value) { return std::to_string(Value); }

bool TryStrToInt64(std::string_view Text, std::int64_t& Value) {
    std::string_view s = Trim(Text);
    // std::from_chars takes a minus sign but no plus sign, so the plus is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end must be the end of the text, otherwise "12a" would pass as 12. A number too large
    // for 64 bits comes back as an error in ec.
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    Value = v;
    return true;
}

bool TryStrToInt(std::string_view Text, std::int32_t& Value) {
    std::int64_t v = 0;
    if (!TryStrToInt64(Text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    Value = static_cast<std::int32_t>(v);
    return true;
}

std::string FloatToStr(double Value) {
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
    char buf[64];
    // Fifteen digits hide binary noise: 0.1 + 0.2 gives "0.3". The exponent form starts at 1E15
    // and below 0.0001.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
    std::string s(buf, ec == std::errc() ? end : buf);
    // "1e+20" -> "1E20", "1e-05" -> "1E-5"
    const std::size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string mantissa = s.substr(0, e);
        std::string exponent = s.substr(e + 1);
        bool negative = false;
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
            negative = exponent[0] == '-';
            exponent.erase(0, 1);
        }
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        s = mantissa + "E" + (negative ? "-" : "") + exponent;
    }
    return s;
}

bool TryStrToFloat(std::string_view Text, double& Value) {
    std::string_view s = Trim(Text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    Value = v;
    return true;
}

// Splits the ten-thousandths into whole part and fraction. 125000 gives 12 and 5000, shown as
// "12.5"; -1 gives 0 and 1, shown as "-0.0001". The sign is put on at the end, because the whole
// part alone would lose it when it is 0.
std::string CurrToStr(Currency Value) {
    const bool negative = Value.Value < 0;
    // Magnitude computed unsigned, so the most negative amount has one too.
    std::uint64_t magnitude = negative ? 0u - static_cast<std::uint64_t>(Value.Value)
                                       : static_cast<std::uint64_t>(Value.Value);
    std::string s = std::to_string(magnitude / 10000);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        char digits[5];
        // Filled from the right so that leading zeros stay: a fraction of 5 becomes "0005".
        for (int i = 3; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        int n = 4;
        while (n > 0 && digits[n - 1] == '0') --n;
        s += '.';
        s.append(digits, static_cast<std::size_t>(n));
    }
    return negative ? "-" + s : s;
}

// Reads plain decimals in integer arithmetic, so no binary rounding gets in. "12.5" collects units
// 125 with one decimal, then is padded to 125000. Text with an exponent goes through a double
// instead.
bool TryStrToCurr(std::string_view Text, Currency& Value) {
    std::string_view s = Trim(Text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    if (s.find_first_of("eE") != std::string_view::npos) {
        double d = 0;
        Currency c;
        if (!TryStrToFloat(Text, d) || !Currency::FromDouble(d, c)) return false;
        Value = c;
        return true;
    }
    // Exact decimal reading: the amount in ten-thousandths, then the first
    // dropped digit and whether any later dropped digit is non-zero.
    unsigned __int128 units = 0;
    int decimals = -1;  // -1 before the decimal point
    int roundDigit = -1;
    bool sticky = false;
    bool anyDigit = false;
    for (char c : s) {
        if (c == '.') {
            if (decimals >= 0) return false;
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return false;
        anyDigit = true;
        if (decimals < 0 || decimals < 4) {
            units = units * 10 + static_cast<unsigned>(c - '0');
            // Stopping at 2^70 keeps long input from overflowing the 128 bits, even after the
            // padding by up to 10000 below. It is far above the currency limit of 2^63, so no
            // valid amount is lost here.
            if (units > (static_cast<unsigned __int128>(1) << 70)) return false;
            if (decimals >= 0) ++decimals;
        } else if (roundDigit < 0) {
            roundDigit = c - '0';
        } else if (c != '0') {
            sticky = true;
        }
    }
    // Refuses a lone "." or a sign followed by it; ".5" and "5." both pass.
    if (!anyDigit) return false;
    for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) units *= 10;
    // Half goes to the even unit: "0.00005" becomes 0, "0.00015" becomes 0.0002, and "0.000051"
    // becomes 0.0001 because a later digit puts it above half. Working on the magnitude makes
    // negative amounts round alike.
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || (units & 1) != 0))) units += 1;
    const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                             : (static_cast<unsigned __int128>(1) << 63) - 1;
    // Checked after rounding, since rounding up can itself carry a positive amount past the limit.
    // The negative side reaches one unit further.
    if (units > limit) return false;
    const std::uint64_t u = static_cast<std::uint64_t>(units);
    Value = Currency::FromRaw(static_cast<std::int64_t>(negative ? 0u - u : u));
    return true;
}

const char* BoolToStr(bool Value) { return Value ? "True" : "False"; }

// Tries the words, then an integer, then a float, so "0.5" is true and so is a whole number too
// long for 64 bits.
bool TryStrToBool(std::string_view Text, bool& Value) {
    const std::string_view s = Trim(Text);
    if (vovida::AnsiSameText(s, "True")) {
        Value = true;
        return true;
    }
    if (vovida::AnsiSameText(s, "False")) {
        Value = false;
        return true;
    }
    std::int64_t n = 0;
    if (TryStrToInt64(s, n)) {
        Value = n != 0;
        return true;
    }
    double d = 0;
    if (TryStrToFloat(s, d)) {
        Value = d != 0;
        return true;
    }
    return false;
}

bool TryRoundToInt64(double Value, std::int64_t& Result) {
    if (!std::isfinite(Value)) return false;
    const double r = std::nearbyint(Value);
    // 2^63 itself is refused with >=, because the largest 64-bit integer has no exact double and
    // would round up to it; -2^63 is exact and allowed. Casting a value outside these bounds would
    // be undefined.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return false;
    Result = static_cast<std::int64_t>(r);
    return true;
}

}  // namespace ostrel
