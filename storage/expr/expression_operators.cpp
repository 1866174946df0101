/*
 * Computes the unary and binary operators and the partial text comparison over operands that are
 * already evaluated, and writes the value into Result. ApplyBinaryOperator tries comparisons, AND
 * and OR, and text concatenation first, because these have their own treatment of NULL; only then
 * does a NULL operand make the result NULL, and MOD, date and time arithmetic and number
 * arithmetic follow. The width written depends on the operand types, so Result must already have
 * the matching type and buffer. A pair of types without a definition leaves Result as it was. No
 * state is kept between calls.
 */
#include "storage/expr/expression_operators.h"

#include <cmath>
#include <cstring>

#include "storage/expr/expression_values.h"
#include "storage/lib/date_time.h"
#include "storage/lib/locale_compare.h"

namespace vovida {

namespace {

// A currency value is an integer count of units of 1/10,000: 1.25 is held as 12,500.
constexpr std::int64_t kCurrencyScale = Currency::kScale;

template <class T>
int SignOf(T a, T b) {
    // Subtracting the two comparisons instead of the values cannot overflow. If either value is a
    // NaN, both comparisons are false and the result is 0.
    return (a > b) - (a < b);
}

// Whether a comparison with the ordering Sign holds for Code.
bool ComparisonHolds(std::uint8_t Code, int Sign) {
    switch (Code) {
        case kExpEqual: return Sign == 0;
        case kExpNotEqual: return Sign != 0;
        case kExpGreater: return Sign > 0;
        case kExpLess: return Sign < 0;
        case kExpGreaterEqual: return Sign >= 0;
        default: return Sign <= 0;  // kExpLessEqual
    }
}

// The truth value of a Boolean or integer operand, over its whole width.
bool TruthOf(const TExpToken& Node) {
    // Reading the full value matters: an integer 256 is true although its lowest byte is zero.
    return ReadIntegerValue(Node) != 0;
}

// The order of two values by their types. False when the pair has no defined
// comparison; EqualityOnly is set for the pairs that compare only with = and <>.
bool OrderValues(const TExpToken& L, const TExpToken& R, TLocaleID Locale, bool TextMode, int& Sign,
                 bool& EqualityOnly) {
    // The branches are tried in order and each settles its pair of types. Sign is only meaningful
    // when the function returns true.
    EqualityOnly = false;
    const std::uint8_t lt = L.Type;
    const std::uint8_t rt = R.Type;
    if (TextMode) {
        const int c = CompareLocaleStrings(Locale, TextValue(L), TextValue(R), 0, false);
        Sign = c < 0 ? -1 : c;  // an unknown locale (-2) sorts before
        return true;
    }
    if (lt == kTypeUnknown || (rt == kTypeUnknown && lt != kTypeBoolean)) {
        // An untyped value that is not NULL equals nothing.
        EqualityOnly = true;
        // A fixed 1 makes = false and <> true; it says nothing about order, which is why
        // EqualityOnly is set.
        Sign = 1;
        return true;
    }
    if (lt == kTypeDate || lt == kTypeTimestamp) {
        if (lt == kTypeDate && rt == kTypeDate) {
            Sign = SignOf(ReadIntegerValue(L), ReadIntegerValue(R));
            return true;
        }
        if (rt != kTypeDate && rt != kTypeTimestamp) return false;
        // A Date counts days and a Timestamp milliseconds, so a Date stands for midnight of its
        // day: day 2 becomes 172,800,000.
        auto milliseconds = [](const TExpToken& n) {
            return n.Type == kTypeDate ? static_cast<double>(ReadIntegerValue(n)) * kMSecsPerDay
                                       : ReadDoubleValue(n);
        };
        Sign = SignOf(milliseconds(L), milliseconds(R));
        return true;
    }
    if (lt == kTypeTime) {
        if (rt != kTypeTime) return false;
        Sign = SignOf(ReadIntegerValue(L), ReadIntegerValue(R));
        return true;
    }
    if ((lt == kTypeBoolean && (rt == kTypeBoolean || IsIntegerType(rt))) ||
        (IsIntegerType(lt) && rt == kTypeBoolean)) {
        EqualityOnly = true;
        // Only the truth values are compared, so TRUE equals 5. The 1 just means different, hence
        // equality only.
        Sign = TruthOf(L) == TruthOf(R) ? 0 : 1;
        return true;
    }
    if (IsIntegerType(lt) && IsIntegerType(rt)) {
        Sign = SignOf(ReadIntegerValue(L), ReadIntegerValue(R));
        return true;
    }
    if (IsNumericType(lt) && IsNumericType(rt)) {
        if (lt == kTypeFloat || rt == kTypeFloat) {
            // As extended floats; a BCD takes part in currency units against the
            // float times 10,000.
            auto plain = [](const TExpToken& n) -> long double {
                return n.Type == kTypeFloat ? ReadDoubleValue(n)
                                            : static_cast<long double>(ReadIntegerValue(n));
            };
            // The float is scaled up rather than the BCD down, because dividing units by 10,000
            // would round values such as 0.1 that have no exact binary form. 1.25 as a BCD is
            // compared as 12,500 with 1.25 * 10,000.
            const bool bcd = lt == kTypeBcd || rt == kTypeBcd;
            auto value = [&](const TExpToken& n) -> long double {
                if (n.Type == kTypeBcd) return static_cast<long double>(ReadCurrencyValue(n).Value);
                return bcd ? plain(n) * kCurrencyScale : plain(n);
            };
            Sign = SignOf(value(L), value(R));
            return true;
        }
        // BCD against BCD or an integer: currency units against the integer x 10,000.
        auto units = [](const TExpToken& n) -> __int128 {
            // A LargeInt times 10,000 can exceed 64 bits, so the product is formed in 128 bits and
            // the comparison stays exact.
            return n.Type == kTypeBcd ? static_cast<__int128>(ReadCurrencyValue(n).Value)
                                      : static_cast<__int128>(ReadIntegerValue(n)) * kCurrencyScale;
        };
        Sign = SignOf(units(L), units(R));
        return true;
    }
    if ((lt == kTypeBytes || lt == kTypeVarBytes) && (rt == kTypeBytes || rt == kTypeVarBytes)) {
        // Bytes over the left operand's size; bytes beyond a buffer count as zero.
        for (std::uint32_t i = 0; i < L.Size; ++i) {
            const std::uint8_t a = i < L.ValueCapacity() ? L.Value()[i] : 0;
            const std::uint8_t b = i < R.ValueCapacity() ? R.Value()[i] : 0;
            // The first differing byte decides, compared unsigned, so 0x80 sorts after 0x7F.
            if (a != b) {
                Sign = a < b ? -1 : 1;
                return true;
            }
        }
        Sign = 0;
        return true;
    }
    return false;
}

// Settles NULL operands first, except when two texts are ordered, and leaves the other pairs to
// OrderValues.
void Compare(std::uint8_t Code, const TExpToken& L, const TExpToken& R, TLocaleID Locale,
             TExpToken& Result) {
    const bool ordering = Code != kExpEqual && Code != kExpNotEqual;
    const bool textMode =
        IsTextType(L.Type) &&
        (IsTextType(R.Type) ||
         (R.Type == kTypeUnknown && (Code == kExpGreaterEqual || Code == kExpLessEqual)));
    // Texts under <, >, <= and >= skip the NULL rules and are compared as they stand, a NULL text
    // as the empty one.
    if (!ordering || !textMode) {
        if (L.IsNull || R.IsNull) {
            // Two NULLs are equal, so =, >= and <= hold. With a single NULL only <> holds. The
            // operators < and > are false in both cases.
            const bool both = L.IsNull && R.IsNull;
            switch (Code) {
                case kExpEqual:
                case kExpGreaterEqual:
                case kExpLessEqual: WriteBooleanValue(Result, both); return;
                case kExpNotEqual: WriteBooleanValue(Result, !both); return;
                default: WriteBooleanValue(Result, false); return;
            }
        }
    }
    int sign = 0;
    bool equalityOnly = false;
    // Nothing is written for a pair without a defined order, nor for an ordering operator on a
    // pair that only knows equality.
    if (!OrderValues(L, R, Locale, textMode, sign, equalityOnly)) return;
    if (equalityOnly && ordering) return;
    WriteBooleanValue(Result, ComparisonHolds(Code, sign));
}

// --- arithmetic

void WriteInteger32(TExpToken& Result, std::uint32_t Value) {
    // Writes the four bytes only and does not touch the NULL flag.
    PutLE32(Result.Value(), Value);
}

void WriteFloat(TExpToken& Result, long double Value) {
    // The calculation stays in extended precision and is rounded to a double once, here.
    PutLEDouble(Result.Value(), static_cast<double>(Value));
}

// Stores currency units computed as an extended float: rounded to a whole unit,
// ties to even; NULL when the result leaves the currency range.
void WriteCurrencyUnits(TExpToken& Result, long double Units, std::uint8_t Scale) {
    // With the default rounding mode 12,500.5 becomes 12,500 and 12,501.5 becomes 12,502.
    const long double rounded = std::nearbyint(Units);
    // The test must precede the cast, which is undefined for a value outside 64 bits. The upper
    // bound is exclusive because 2^63 itself does not fit, and the negated form also turns a NaN
    // into NULL.
    if (!(rounded >= -9223372036854775808.0L && rounded < 9223372036854775808.0L)) {
        SetNodeNull(Result);
        return;
    }
    WriteCurrencyValue(Result, Currency::FromRaw(static_cast<std::int64_t>(rounded)), Scale);
}

// Called before the NULL test of ApplyBinaryOperator, so a NULL operand acts as the empty text:
// 'ab' + NULL gives 'ab'. Only two empty operands give NULL.
void Concatenate(const TExpToken& L, const TExpToken& R, TExpToken& Result) {
    const std::string_view a = TextValue(L);
    const std::string_view b = TextValue(R);
    // The extra byte is the terminator: 'ab' + 'cde' needs 6. Size only grows here, and
    // Result.Value() is fetched after the resize because the buffer may have moved.
    const std::uint32_t needed = static_cast<std::uint32_t>(a.size() + b.size() + 1);
    if (Result.Size < needed) SetResultSize(Result, needed);
    std::uint8_t* out = Result.Value();
    if (!a.empty()) std::memmove(out, a.data(), a.size());
    if (!b.empty()) std::memmove(out + a.size(), b.data(), b.size());
    out[a.size() + b.size()] = 0;
    // The engine's empty text is NULL.
    if (a.empty() && b.empty()) SetNodeNull(Result);
}

void Modulo(const TExpToken& L, const TExpToken& R, TExpToken& Result) {
    if (!IsIntegerType(L.Type) || !IsIntegerType(R.Type)) return;
    const std::int64_t divisor = ReadIntegerValue(R);
    // An integer division by zero is undefined in C++, so this test has to come before each of the
    // % operators below.
    if (divisor == 0) {
        SetNodeNull(Result);
        return;
    }
    const std::int64_t dividend = ReadIntegerValue(L);
    if (L.Type == kTypeLargeInt || R.Type == kTypeLargeInt) {
        // The remainder takes the dividend's sign; x MOD -1 is 0 (also for the
        // smallest value, whose quotient would overflow).
        PutLE64(Result.Value(), static_cast<std::uint64_t>(divisor == -1 ? 0 : dividend % divisor));
        return;
    }
    if (L.Type == kTypeWord && R.Type == kTypeWord) {
        // Two Words are divided unsigned: 50,000 MOD 7 is 6. The result takes four bytes although
        // the operands have two.
        WriteInteger32(Result,
                       static_cast<std::uint32_t>(dividend) % static_cast<std::uint32_t>(divisor));
        return;
    }
    // Without a LargeInt both values fit into 32 bits, so the casts lose nothing. The remainder
    // follows the dividend's sign, -7 MOD 3 is -1, and a divisor of -1 is answered directly
    // because the smallest Integer has no valid quotient with it.
    const auto a = static_cast<std::int32_t>(dividend);
    const auto b = static_cast<std::int32_t>(divisor);
    WriteInteger32(Result, static_cast<std::uint32_t>(b == -1 ? 0 : a % b));
}

// Date, Time and Timestamp arithmetic; false when neither operand is one of them.
bool TemporalArithmetic(std::uint8_t Code, const TExpToken& L, const TExpToken& R,
                        TExpToken& Result) {
    const std::uint8_t lt = L.Type;
    const std::uint8_t rt = R.Type;
    // False sends the caller on to the number arithmetic. Once one operand is a Date, Time or
    // Timestamp the answer is true, even if the pair has no definition and nothing is written.
    if (!IsTemporalType(lt) && !IsTemporalType(rt)) return false;
    const bool add = Code == kExpAdd;
    const bool subtract = Code == kExpSubtract;
    if ((lt == kTypeDate || lt == kTypeTime) && IsIntegerType(rt) && (add || subtract)) {
        // The integer's low 32 bits, wrapping.
        const auto a = static_cast<std::uint32_t>(ReadIntegerValue(L));
        const auto b = static_cast<std::uint32_t>(ReadIntegerValue(R));
        // The integer counts days for a Date and milliseconds for a Time: day 100 plus 5 is day
        // 105. The sum is not checked against the valid range, so a Time can run past the end of
        // its day.
        WriteInteger32(Result, add ? a + b : a - b);
        return true;
    }
    // Only addition works with the integer on the left; integer minus Date or Time ends at the
    // last return.
    if (IsIntegerType(lt) && (rt == kTypeDate || rt == kTypeTime) && add) {
        WriteInteger32(Result, static_cast<std::uint32_t>(ReadIntegerValue(L)) +
                                   static_cast<std::uint32_t>(ReadIntegerValue(R)));
        return true;
    }
    if (subtract &&
        ((lt == kTypeDate && rt == kTypeDate) || (lt == kTypeTime && rt == kTypeTime))) {
        // The difference is meant to be read as signed: day 10 minus day 12 stores the bits of -2.
        WriteInteger32(Result, static_cast<std::uint32_t>(ReadIntegerValue(L)) -
                                   static_cast<std::uint32_t>(ReadIntegerValue(R)));
        return true;
    }
    if (lt == kTypeTimestamp && IsIntegerType(rt) && (add || subtract)) {
        const long double n = static_cast<long double>(ReadIntegerValue(R));
        // For a Timestamp the integer counts milliseconds, not days as for a Date, so one day more
        // is 86,400,000.
        WriteFloat(Result, add ? ReadDoubleValue(L) + n : ReadDoubleValue(L) - n);
        return true;
    }
    if (IsIntegerType(lt) && rt == kTypeTimestamp && add) {
        WriteFloat(Result, static_cast<long double>(ReadIntegerValue(L)) + ReadDoubleValue(R));
        return true;
    }
    if (lt == kTypeTimestamp && subtract) {
        long double other;
        switch (rt) {
            case kTypeDate:
                // The Date is turned into the milliseconds of its midnight first, so the
                // difference is in milliseconds, as it is for a Time or another Timestamp.
                other = static_cast<long double>(ReadIntegerValue(R)) * kMSecsPerDay;
                break;
            case kTypeTime: other = static_cast<long double>(ReadIntegerValue(R)); break;
            case kTypeTimestamp: other = ReadDoubleValue(R); break;
            default: return true;  // not defined
        }
        WriteFloat(Result, ReadDoubleValue(L) - other);
        return true;
    }
    return true;  // a temporal pair without a definition: nothing is written
}

void NumericArithmetic(std::uint8_t Code, const TExpToken& L, const TExpToken& R,
                       TExpToken& Result) {
    const std::uint8_t lt = L.Type;
    const std::uint8_t rt = R.Type;
    if (!IsNumericType(lt) || !IsNumericType(rt)) return;
    const bool lBcd = lt == kTypeBcd;
    const bool rBcd = rt == kTypeBcd;
    const bool anyFloat = lt == kTypeFloat || rt == kTypeFloat;

    // Dividing two integers also comes here, so 7 / 2 is 3.5 and the integer branch at the end
    // never sees a division.
    if (anyFloat || (!lBcd && !rBcd && Code == kExpDivide)) {
        // Float result, in extended precision.
        long double a, b;
        if (lBcd || rBcd) {
            // A BCD with a Float: the BCD in currency units, the float times 10,000
            // for + and -.
            const long double c = static_cast<long double>(ReadCurrencyValue(lBcd ? L : R).Value);
            const long double f = ReadDoubleValue(lBcd ? R : L);
            // Only + and - need both operands in the same unit; * and / use the plain float f and
            // correct the scale afterwards.
            const long double fu = f * kCurrencyScale;
            long double value;
            switch (Code) {
                case kExpAdd: value = (c + fu) / kCurrencyScale; break;
                case kExpSubtract: value = (lBcd ? c - fu : fu - c) / kCurrencyScale; break;
                case kExpMultiply: value = c * f / kCurrencyScale; break;
                default:  // kExpDivide
                    // The divisor is the float when the BCD is on the left and the BCD otherwise.
                    if ((lBcd ? f : c) == 0) {
                        SetNodeNull(Result);
                        return;
                    }
                    // With 12,500 units for 1.25: 1.25 / 2 is 12,500 / 2 / 10,000 = 0.625, and 2 /
                    // 1.25 is 2 / 12,500 * 10,000 = 1.6.
                    value = lBcd ? c / f / kCurrencyScale : f / c * kCurrencyScale;
                    break;
            }
            WriteFloat(Result, value);
            return;
        }
        auto widen = [](const TExpToken& n) -> long double {
            return n.Type == kTypeFloat ? ReadDoubleValue(n)
                                        : static_cast<long double>(ReadIntegerValue(n));
        };
        a = widen(L);
        b = widen(R);
        switch (Code) {
            case kExpAdd: WriteFloat(Result, a + b); return;
            case kExpSubtract: WriteFloat(Result, a - b); return;
            case kExpMultiply: WriteFloat(Result, a * b); return;
            default:
                if (b == 0) {
                    SetNodeNull(Result);
                    return;
                }
                WriteFloat(Result, a / b);
                return;
        }
    }

    if (lBcd || rBcd) {
        // Currency units c; an integer n takes part as n x 10,000 for + and -.
        const std::uint8_t scale = lBcd ? L.Scale : R.Scale;
        auto units = [](const TExpToken& n) -> long double {
            return static_cast<long double>(ReadCurrencyValue(n).Value);
        };
        auto number = [](const TExpToken& n) -> long double {
            return static_cast<long double>(ReadIntegerValue(n));
        };
        const long double a = lBcd ? units(L) : number(L);
        const long double b = rBcd ? units(R) : number(R);
        long double value;
        switch (Code) {
            case kExpAdd:
            case kExpSubtract: {
                const long double ua = lBcd ? a : a * kCurrencyScale;
                const long double ub = rBcd ? b : b * kCurrencyScale;
                value = Code == kExpAdd ? ua + ub : ua - ub;
                break;
            }
            // The product of two unit counts carries the factor 10,000 twice, so one is divided
            // out: 1.5 * 2.5 is 15,000 * 25,000 / 10,000 = 37,500 units, or 3.75. With an integer
            // the factor occurs once and nothing is corrected.
            case kExpMultiply: value = lBcd && rBcd ? a * b / kCurrencyScale : a * b; break;
            default:  // kExpDivide
                if (b == 0) {
                    SetNodeNull(Result);
                    return;
                }
                // Each case brings the quotient back to units. 7.5 / 2.5 is 75,000 / 25,000 *
                // 10,000 = 30,000; 7.5 / 3 is 75,000 / 3 = 25,000; 6 / 2.5 is 6 / 25,000 *
                // 100,000,000 = 24,000.
                if (lBcd && rBcd)
                    value = a / b * kCurrencyScale;
                else if (lBcd)
                    value = a / b;
                else
                    value = a / b * (static_cast<long double>(kCurrencyScale) * kCurrencyScale);
                break;
        }
        WriteCurrencyUnits(Result, value, scale);
        return;
    }

    // Integer pairs, wrapping: in 64 bits with a LargeInt, else in 32 bits.
    const auto a = static_cast<std::uint64_t>(ReadIntegerValue(L));
    const auto b = static_cast<std::uint64_t>(ReadIntegerValue(R));
    std::uint64_t value;
    switch (Code) {
        case kExpAdd: value = a + b; break;
        case kExpSubtract: value = a - b; break;
        default: value = a * b; break;  // kExpMultiply
    }
    if (lt == kTypeLargeInt || rt == kTypeLargeInt)
        PutLE64(Result.Value(), value);
    else
        WriteInteger32(Result, static_cast<std::uint32_t>(value));
}

}  // namespace

void ApplyUnaryOperator(std::uint8_t Code, const TExpToken& Operand, TExpToken& Result) {
    if (Code == kExpNot) {
        // NOT comes before the NULL test because it reads the value: the bytes of a NULL are zero,
        // so NOT NULL is true.
        WriteBooleanValue(Result, ReadBooleanBits(Operand) == 0);
        return;
    }
    if (Code != kExpNegate && Code != kExpPositive) return;
    if (Operand.IsNull) {
        SetNodeNull(Result);
        return;
    }
    const bool negate = Code == kExpNegate;
    std::uint8_t* out = Result.Value();
    const std::uint8_t* in = Operand.Value();
    // The result is written in the operand's own width, so Result must have the operand's type.
    switch (Operand.Type) {
        case kTypeSmallInt:
        case kTypeWord: {
            const std::uint16_t v = GetLE16(in);
            // Negation as 0 - v in unsigned arithmetic wraps: a SmallInt of -32,768 stays -32,768,
            // and a Word of 1 becomes 65,535. The wider integers below behave the same way.
            PutLE16(out, negate ? static_cast<std::uint16_t>(0u - v) : v);
            break;
        }
        case kTypeInteger:
        case kTypeDate:
        case kTypeTime: {
            const std::uint32_t v = GetLE32(in);
            PutLE32(out, negate ? 0u - v : v);
            break;
        }
        case kTypeLargeInt: {
            const std::uint64_t v = GetLE64(in);
            PutLE64(out, negate ? 0u - v : v);
            break;
        }
        case kTypeFloat:
        case kTypeTimestamp: {
            const double v = GetLEDouble(in);
            PutLEDouble(out, negate ? -v : v);
            break;
        }
        case kTypeBcd: {
            const Currency v = ReadCurrencyValue(Operand);
            WriteCurrencyValue(Result, negate ? -v : v, Operand.Scale);
            break;
        }
        default: break;
    }
}

void ApplyBinaryOperator(std::uint8_t Code, const TExpToken& Left, const TExpToken& Right,
                         TLocaleID Locale, TExpToken& Result) {
    if (IsComparisonCode(Code)) {
        Compare(Code, Left, Right, Locale, Result);
        return;
    }
    switch (Code) {
        case kExpAnd:
            // NULL counts as false in AND and OR, so neither of them ever yields NULL.
            WriteBooleanValue(Result, ReadBooleanBits(Left) != 0 && ReadBooleanBits(Right) != 0);
            return;
        case kExpOr:
            WriteBooleanValue(Result, ReadBooleanBits(Left) != 0 || ReadBooleanBits(Right) != 0);
            return;
        case kExpAdd:
        case kExpSubtract:
        case kExpMultiply:
        case kExpDivide:
        case kExpMod: break;
        default: return;
    }
    // This has to stay above the NULL test, or a single NULL operand would wipe out the whole
    // concatenation.
    if (Code == kExpAdd && IsTextType(Left.Type) && IsTextType(Right.Type)) {
        Concatenate(Left, Right, Result);
        return;
    }
    if (Left.IsNull || Right.IsNull) {
        SetNodeNull(Result);
        return;
    }
    if (Code == kExpMod) {
        Modulo(Left, Right, Result);
        return;
    }
    if (TemporalArithmetic(Code, Left, Right, Result)) return;
    NumericArithmetic(Code, Left, Right, Result);
}

// Right comes before Left in the parameter list; both have the same type, so swapped arguments
// compile without a warning. Only = and <> are defined, and other codes leave Result untouched.
void ComparePartialStrings(std::uint8_t Code, std::uint32_t PartialLength, bool CaseInsensitive,
                           TLocaleID Locale, TExpToken& Result, const TExpToken& Right,
                           const TExpToken& Left) {
    if (Code != kExpEqual && Code != kExpNotEqual) return;
    const bool equal = Code == kExpEqual;
    // Same rule as in Compare: two NULLs are equal, one NULL differs from any value.
    if (Left.IsNull || Right.IsNull) {
        const bool both = Left.IsNull && Right.IsNull;
        WriteBooleanValue(Result, equal ? both : !both);
        return;
    }
    if (Left.Type == kTypeUnknown || Right.Type == kTypeUnknown) {
        // An untyped value that is not NULL equals nothing.
        WriteBooleanValue(Result, !equal);
        return;
    }
    if (!IsTextType(Left.Type) || !IsTextType(Right.Type)) return;
    const int c = CompareLocaleStrings(Locale, TextValue(Left), TextValue(Right),
                                       static_cast<std::int32_t>(PartialLength), CaseInsensitive);
    // Any nonzero result counts as different, including the -2 for an unknown locale.
    WriteBooleanValue(Result, equal ? c == 0 : c != 0);
}

}  // namespace vovida
