// The operators of the expression language across field types: NOT, the signs,
// the six comparisons, AND, OR, + - * / and MOD, and the partial string comparison
// of the rewriter. The evaluator calls them with operands it has already evaluated;
// the verifier has decided which type pairs may meet and given the result node its
// type, subtype, size and scale.
//
// NULL rules (the engine's own, not standard SQL):
//   =, <>       two NULLs are equal; a NULL and a value are unequal
//   >, <        texts: no NULL test (a NULL text is the empty text); else a NULL
//               operand gives false
//   >=, <=      texts: no NULL test; else two NULLs give true, one gives false
//   AND, OR,    read the operands' 16-bit values, never their NULL flags
//   NOT
//   + - * / MOD String + String concatenates (NULL is empty); otherwise a NULL
//               operand gives NULL
//   signs       a NULL operand gives NULL
// Every NULL result has its value bytes zeroed.
//
// Results: comparisons, AND, OR and NOT store a Boolean of 1 or 0. Integer-like
// pairs compute in 32 bits and LargeInt pairs in 64 bits, both wrapping (done in
// unsigned types); Float in extended precision; BCD in currency units (1/10,000),
// rounded to a whole unit with ties to even and written with the scale of the left
// BCD operand (else the right one). Division or MOD by zero gives NULL, as does a BCD
// result beyond the currency range. No operator raises; a type pair the verifier
// rejects leaves the result unwritten. Ordering comparisons of Bytes and VarBytes
// compare the bytes over the left operand's size.
#pragma once

#include <cstdint>

#include "storage/expr/exp_token.h"
#include "storage/lib/windows_locales.h"

namespace vovida {

// NOT, unary minus or unary plus (Code) of Operand into Result.
void ApplyUnaryOperator(std::uint8_t Code, const TExpToken& Operand, TExpToken& Result);

// Code (a comparison, AND, OR, + - * / or MOD) of Left and Right into Result. Locale
// (0 = bytes) orders texts. For + of two texts Result's size must already be the sum
// of the operand sizes less one.
void ApplyBinaryOperator(std::uint8_t Code, const TExpToken& Left, const TExpToken& Right,
                         TLocaleID Locale, TExpToken& Result);

// = or <> (Code) of two texts over their first PartialLength characters (0: the whole
// texts), with or without regard to case, into Result; NULL rules as for = and <>.
void ComparePartialStrings(std::uint8_t Code, std::uint32_t PartialLength, bool CaseInsensitive,
                           TLocaleID Locale, TExpToken& Result, const TExpToken& Right,
                           const TExpToken& Left);

}  // namespace vovida
