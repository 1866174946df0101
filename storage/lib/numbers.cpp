#include "storage/lib/numbers.h"

#include <cmath>

namespace vovida {

namespace {

int ClampPlaces(int places, int most) { return places < 0 ? 0 : (places > most ? most : places); }

// The value truncated toward zero; through a 64-bit integer where it fits, as
// a float beyond that range (where a float has no fraction left anyway).
long double TruncateToWhole(long double x) {
    if (std::fabs(x) < 9223372036854775808.0L) return static_cast<long double>(static_cast<std::int64_t>(x));
    return std::truncl(x);
}

}  // namespace

std::int32_t NextCounterValue(std::int32_t n) { return n == 2147483647 ? 1 : n + 1; }

std::int32_t NegateInteger(std::int32_t n) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(n));
}

bool IsBitSet(std::uint32_t value, int n) { return (value >> (static_cast<unsigned>(n) & 31)) & 1; }

void SetBit(std::uint32_t& value, int n, bool on) {
    const std::uint32_t mask = 1u << (static_cast<unsigned>(n) & 31);
    value = on ? value | mask : value & ~mask;
}

long double IntPowerFloat(std::uint8_t n, long double x) {
    if (n == 0) return 1.0L;
    if (x == 0) return 0.0L;
    long double result = x;
    for (int i = 1; i < n; ++i) result *= x;
    return result;
}

long double FloatIntPart(long double x) { return std::truncl(x); }

long double RoundFloat(int places, long double value) {
    if (value == 0) return 0;
    places = ClampPlaces(places, 20);
    const long double half = value > 0 ? 0.5L : -0.5L;
    if (places == 0) return FloatIntPart(value + half);
    // Scale by the exact power of ten: 0.1^n has no exact binary form, and
    // dividing by it turns 1.25 into 12.4999... so that the half is lost.
    const long double scale = IntPowerFloat(static_cast<std::uint8_t>(places), 10.0L);
    return FloatIntPart(value * scale + half) / scale;
}

long double TruncateFloat(int places, long double value) {
    if (value == 0) return 0;
    places = ClampPlaces(places, 20);
    if (places == 0) return TruncateToWhole(value);
    const long double scale = IntPowerFloat(static_cast<std::uint8_t>(places), 10.0L);
    return TruncateToWhole(value * scale) / scale;
}

}  // namespace vovida
