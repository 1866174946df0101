// Numbers as text: the general float and currency forms and their readers, with
// the decimal separator chosen by the caller, and integer texts. None of these
// read the C library's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/lib/currency.h"

namespace vovida {

// The general form of a float: up to 15 significant digits, no thousands
// separator, trailing zeros dropped; the exponent form ("1.5E-7", "1E20") when
// the decimal exponent is 15 or more or below -5. "NAN", "INF" and "-INF" for
// the values that are not finite.
std::string FloatToStr(double value, char decimalSeparator);

// The general form of a currency value: up to 4 decimals, trailing zeros
// dropped, no thousands separator ("-1234.5", "0.0001", "7").
std::string CurrToStr(Currency value, char decimalSeparator);

// Reads a float: optional blanks, an optional sign, digits with at most one
// decimal separator (at least one digit in all), an optional exponent ("E" or
// "e", optional sign, digits), optional blanks; also "NAN", "INF" and "-INF" in
// any case. False for anything else and for values beyond the double range.
bool TryTextToFloat(std::string_view text, double& value, char decimalSeparator);

// Reads a currency value with the syntax of TryTextToFloat (no NAN or INF),
// rounded exactly to four decimals half to even. False beyond the currency range.
bool TryTextToCurr(std::string_view text, Currency& value, char decimalSeparator);

// Reads an integer: optional blanks, an optional sign, decimal digits, optional
// blanks. False for anything else and for values beyond the type.
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);

}  // namespace vovida
