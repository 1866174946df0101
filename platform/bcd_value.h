// Conversion between the 34-byte BCD record of BCD field values and the
// fixed-point currency amount that fields and variants hand out.
//
// TBcd layout (storage/lib/currency.h): byte 0 the number of digits (0 is an
// empty value, at most 64), byte 1 the sign in bit 7 and the decimal places in
// bits 0-5, then the digits packed two per byte, most significant first (the high
// nibble holds the earlier digit). The last `places` digits are the decimals.
#pragma once

#include "storage/lib/currency.h"

namespace ostrel {

using vovida::Currency;
using vovida::TBcd;

// The amount of a BCD value; digits beyond the fourth decimal round half to even.
// A precision of 0 gives 0. False (and 0) for a malformed record or an amount
// beyond the currency range.
bool BcdToCurrency(const TBcd& Bcd, Currency& Value);

// Writes Value as a BCD value of 32 digits with Places decimals (0 to 32); the
// whole record is rewritten, unused digits zero. Amounts with more decimals than
// Places round half to even. False (record zeroed) when the integer part does
// not fit in 32 - Places digits.
bool CurrencyToBcd(Currency Value, int Places, TBcd& Bcd);

}  // namespace ostrel
