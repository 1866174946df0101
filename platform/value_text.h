// Locale-independent texts of numbers and Booleans as fields and variants give
// and take them: decimal integers, floats in the class library's general form
// (15 significant digits, "." as decimal point), currency with up to four
// decimals, and "True"/"False".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/lib/currency.h"

namespace ostrel {

using vovida::Currency;

std::string IntToStr(std::int64_t Value);
// Optional blanks, an optional sign and decimal digits; false on anything else
// or a value outside the target's range.
bool TryStrToInt(std::string_view Text, std::int32_t& Value);
bool TryStrToInt64(std::string_view Text, std::int64_t& Value);

// General form with 15 significant digits ("0.1", "1234.5", "1E20", "NAN", "INF").
std::string FloatToStr(double Value);
// A decimal number with "." as decimal point and an optional exponent.
bool TryStrToFloat(std::string_view Text, double& Value);

// The amount with the decimals it needs, at most four ("12.5", "-0.0001", "100").
std::string CurrToStr(Currency Value);
// A decimal number; digits beyond the fourth decimal round half to even. False
// for text that is no number or an amount beyond the currency range.
bool TryStrToCurr(std::string_view Text, Currency& Value);

const char* BoolToStr(bool Value);  // "True" or "False"
// "True"/"False" without regard to case, or an integer (0 is false).
bool TryStrToBool(std::string_view Text, bool& Value);

// Rounds half to even to a whole number (the class library's Round); false
// when the value is not finite or beyond the 64-bit range.
bool TryRoundToInt64(double Value, std::int64_t& Result);

}  // namespace ostrel
