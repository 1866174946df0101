// The engine's small number routines: the 32-bit counter step, bit tests,
// float rounding and truncation for the ROUND and TRUNCATE functions, integer
// powers, and the minimum/maximum family. Currency forms are in currency.h.
#pragma once

#include <cstdint>

namespace vovida {

// n + 1, except that 2147483647 is followed by 1 (record identifiers and other
// 32-bit counters never become 0 or negative by counting).
std::int32_t NextCounterValue(std::int32_t n);
// -n; the most negative value stays itself (two's complement wrap).
std::int32_t NegateInteger(std::int32_t n);
// Bit n (taken modulo 32) of a 32-bit value.
bool IsBitSet(std::uint32_t value, int n);
// Sets (on) or clears bit n (taken modulo 32) of a 32-bit value.
void SetBit(std::uint32_t& value, int n, bool on);

// Rounding in extended precision. Places above 20 count as 20, below 0 as 0;
// a value of 0 gives 0.
// Halves round away from zero: the integer part of value x 10^places + 0.5
// (- 0.5 for a negative value), divided by 10^places.
long double RoundFloat(int places, long double value);
// Cuts toward zero to the given decimal places.
long double TruncateFloat(int places, long double value);
// x multiplied by itself n times; n 0 gives 1, otherwise x 0 gives 0.
long double IntPowerFloat(std::uint8_t n, long double x);
// The integer part of x, toward zero, as a float.
long double FloatIntPart(long double x);

// One of the two arguments, the larger (Max) or the smaller (Min).
inline std::int32_t MaxInt32(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
inline std::int32_t MinInt32(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::int64_t MaxInt64(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
inline std::int64_t MinInt64(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
inline std::uint16_t MaxUInt16(std::uint16_t a, std::uint16_t b) { return a > b ? a : b; }
inline std::uint16_t MinUInt16(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }
inline std::int16_t MaxInt16(std::int16_t a, std::int16_t b) { return a > b ? a : b; }
inline std::int16_t MinInt16(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
inline long double MaxFloat(long double a, long double b) { return a > b ? a : b; }
inline long double MinFloat(long double a, long double b) { return a < b ? a : b; }
inline std::uint8_t MaxUInt8(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }

}  // namespace vovida
