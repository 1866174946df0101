/*
 * Computes the value of an expression tree for one record by recursion. EvaluateExpression packs
 * the record, owner, locale and column callback into one shared block, and Evaluate then sends a
 * node to the routine for its kind. That routine evaluates the child nodes it needs and writes the
 * result and null flag into the node itself, where the parent reads them. The tree is therefore
 * both program and working memory: a child must be evaluated before it is read, and two threads
 * must not evaluate the same tree at once. AssignConvertedValue brings a chosen or cast value to
 * its target's type, and ExtractDatePart takes date and time parts out of stored values.
 */
#include "storage/expr/expression_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

#include "storage/expr/expression_operators.h"
#include "storage/expr/expression_values.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/calendar.h"
#include "storage/lib/database_error.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/numbers.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/string_functions.h"
#include "storage/lib/string_match.h"

namespace vovida {

namespace {

constexpr std::uint16_t kSqlParseError = 11949;  // "SQL parsing error - %s at line %u, column %u"
constexpr std::uint32_t kConversionAreaSize = 513;  // bytes a converted value may take

const char kInvalidOperation[] = "Invalid floating point operation";
const char kOverflow[] = "Floating point overflow";
const char kZeroDivide[] = "Floating point division by zero";

// What the whole recursion of one evaluation shares.
struct TEvaluation {
    const void* Record;                      // record buffer, opaque
    TExpressionOwner* Owner;                 // the object the evaluation runs for
    TLocaleID Locale;                        // text order and case (0 = bytes)
    TExpressionFieldCallback FieldCallback;  // reads the columns, may be absent
};

// Declared ahead because the node routines below and Evaluate call each other.
void Evaluate(TExpToken* Node, const TEvaluation& E);

// A condition of IF or CASE holds: not NULL and not zero over its type's width.
bool IsTrueValue(const TExpToken& Node) {
    if (Node.IsNull) return false;
    switch (Node.Type) {
        // Both integer types are read at full width, so 65536, whose low 16 bits are all zero,
        // still counts as true.
        case kTypeInteger:
        case kTypeLargeInt: return ReadIntegerValue(Node) != 0;
        default: return ReadBooleanBits(Node) != 0;
    }
}

// The node's text as a zero-terminated string ("" for NULL); makes room for the
// terminator when the text fills the buffer.
const char* TerminatedText(TExpToken& Node) {
    if (Node.IsNull || !Node.Value()) return "";
    const std::size_t length = TextValue(Node).size();
    // The terminator goes at index length, so a 10-byte text in a 10-byte buffer needs 11 bytes.
    // The returned pointer leads into the node's own buffer and holds only until that node is
    // resized or evaluated again.
    if (length >= Node.ValueCapacity()) Node.ResizeValue(static_cast<std::uint32_t>(length + 1));
    Node.Value()[length] = 0;
    return reinterpret_cast<const char*>(Node.Value());
}

// Keeps the low 32 bits of Value. The node's buffer must already have four bytes.
void WriteInteger(TExpToken& Node, std::int64_t Value) {
    PutLE32(Node.Value(), static_cast<std::uint32_t>(Value));
}

void WriteFloat(TExpToken& Node, double Value) {
    PutLEDouble(Node.Value(), Value);
}

// Stores the result of an unguarded mathematical function: NaN means an argument
// outside the domain, an infinity an overflow; both raise.
void WriteCheckedFloat(TExpToken& Node, long double Value) {
    // The tests come after the narrowing, because a result that is finite as a long double can
    // become infinite as a double.
    const double d = static_cast<double>(Value);
    if (std::isnan(d)) throw EMathError(kInvalidOperation);
    if (std::isinf(d)) throw EMathError(kOverflow);
    WriteFloat(Node, d);
}

// The same for a guarded function: an undefined result or an overflow gives NULL.
void WriteGuardedFloat(TExpToken& Node, long double Value) {
    const double d = static_cast<double>(Value);
    if (!std::isfinite(d))
        SetNodeNull(Node);
    else
        WriteFloat(Node, d);
}

// An extended float cut or rounded to a 64-bit integer; raises outside its range.
std::int64_t ToInt64(long double Value) {
    if (std::isnan(Value)) throw EMathError(kInvalidOperation);
    // The upper bound is exclusive: 2^63 is one more than the largest 64-bit integer, while -2^63
    // itself still fits. Casting a value outside this range would be undefined behaviour, so the
    // test must come before the cast.
    if (!(Value >= -9223372036854775808.0L && Value < 9223372036854775808.0L))
        throw EMathError(kOverflow);
    return static_cast<std::int64_t>(Value);
}

// Each thread has its own generator, seeded once at its first use, so drawing a number needs no
// lock.
std::mt19937_64& RandomGenerator() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

[[noreturn]] void RaiseColumnWithoutCallback(const TEvaluation& E, const TExpToken& Column) {
    const std::string detail =
        ToShortString("Internal error: Column \"" + Column.Name + "\" specified illegally");
    // The owner's raiser gets the first chance to report the error. If there is none, or it
    // returns, the throw below still ends the evaluation, which [[noreturn]] depends on.
    if (E.Owner)
        if (TTextErrorRaiser raiser = E.Owner->GetErrorRaiser())
            raiser(kSqlParseError, {}, {}, detail, 0, 0);
    throw EDatabaseError(detail);
}

// --- node kinds

void EvaluateColumn(TExpToken* Node, const TEvaluation& E) {
    // The star names no column to fetch, so this test has to come before the callback is required.
    // The node stays not NULL, as Evaluate left it.
    if (Node->Name.size() == 1 && Node->Name[0] == '*') return;  // COUNT(*)
    if (!E.FieldCallback) RaiseColumnWithoutCallback(E, *Node);
    E.FieldCallback(E.Owner, E.Record, *Node);
    // The callback may do no more than raise the flag; SetNodeNull then puts the node into the
    // same NULL state as the other results here.
    if (Node->IsNull) SetNodeNull(*Node);
}

// Evaluates the left operand first, since AND and OR may be settled by it alone. The right operand
// is then left untouched, so its nodes can still hold values from an earlier record.
void EvaluateBinary(TExpToken* Node, const TEvaluation& E) {
    TExpToken* left = Node->Left;
    TExpToken* right = Node->Right;
    Evaluate(left, E);
    if (Node->Code == kExpAnd || Node->Code == kExpOr) {
        // The left value alone decides when it can.
        const std::uint16_t bits = ReadBooleanBits(*left);
        // For AND the left value decides when it is zero, for OR when it is not. With 0 AND x both
        // sides of the comparison are true and 0 is stored; with 0 OR x they differ and the right
        // operand is evaluated.
        if ((Node->Code == kExpAnd) == (bits == 0)) {
            PutLE16(Node->Value(), bits);
            return;
        }
    }
    Evaluate(right, E);
    // Joined texts vary in length from record to record, so the result gets its room from the two
    // evaluated operands before the operator writes into it.
    if (Node->Code == kExpAdd && IsTextType(left->Type) && IsTextType(right->Type)) {
        SetResultSize(*Node, JoinedTextSize(*left, *right));
        Node->Scale = 0;
    }
    ApplyBinaryOperator(Node->Code, *left, *right, E.Locale, *Node);
}

// Handles the predicates LIKE, IN and BETWEEN with their negations. The positive outcome is
// gathered in a local variable, turned round for the NOT form, and stored at the end, because the
// node itself serves as scratch space for the comparisons on the way.
void EvaluateExtended(TExpToken* Node, const TEvaluation& E) {
    TExpToken* value = Node->GetArgument(0);
    bool result = false;
    switch (Node->Code) {
        case kExpLike:
        case kExpNotLike: {
            TExpToken* pattern = Node->GetArgument(1);
            Evaluate(value, E);
            Evaluate(pattern, E);
            char escape = 0;
            // The escape character is an optional third argument, and only its first byte is used.
            // Without it, or when it is NULL, escape stays 0.
            if (TExpToken* escapeNode = Node->GetArgument(2)) {
                if (escapeNode->Kind != kNodeConstant) Evaluate(escapeNode, E);
                if (!escapeNode->IsNull && escapeNode->Value())
                    escape = static_cast<char>(escapeNode->Value()[0]);
            }
            // A NULL text or pattern counts as no match, so LIKE gives false and NOT LIKE gives
            // true.
            result = !value->IsNull && !pattern->IsNull &&
                     MatchLike(E.Locale, TerminatedText(*value), TerminatedText(*pattern), escape);
            if (Node->Code == kExpNotLike) result = !result;
            break;
        }
        case kExpIn:
        case kExpNotIn:
            Evaluate(value, E);
            // Argument 0 is the tested value, so the list starts at 1. The loop ends at the first
            // match, and the items after it are not evaluated.
            for (std::size_t i = 1; i < Node->ArgumentCount() && !result; ++i) {
                TExpToken* item = Node->Arguments[i];
                Evaluate(item, E);
                // The node receives each comparison's outcome and is set back to false first, so
                // nothing carries over from the previous item.
                WriteBooleanValue(*Node, false);
                ApplyBinaryOperator(kExpEqual, *value, *item, E.Locale, *Node);
                result = ReadBooleanBits(*Node) != 0;
            }
            if (Node->Code == kExpNotIn) result = !result;
            break;
        case kExpInSelect:
        case kExpNotInSelect: {
            Evaluate(value, E);
            TExpToken* subQuery = Node->GetArgument(1);
            TExpressionQuery* query = subQuery ? subQuery->Query : nullptr;
            if (!query) throw std::logic_error("IN (SELECT ...) without its sub-query");
            // The sub-query gets the whole node, so the tested value in argument 0 must have been
            // evaluated by now. The record count is read only after the filter is in place; one
            // record is enough for a match.
            query->ApplySubQueryFilter(*Node);
            const bool found = query->GetResultRecordCount() > 0;
            result = Node->Code == kExpInSelect ? found : !found;
            break;
        }
        case kExpBetween:
        case kExpNotBetween: {
            TExpToken* low = Node->GetArgument(1);
            TExpToken* high = Node->GetArgument(2);
            Evaluate(value, E);
            Evaluate(low, E);
            Evaluate(high, E);
            WriteBooleanValue(*Node, false);
            ApplyBinaryOperator(kExpGreaterEqual, *value, *low, E.Locale, *Node);
            // The upper bound is compared only when the lower one holds. For 3 BETWEEN 5 AND 9 the
            // first test fails and result stays false, which NOT BETWEEN turns into true.
            if (ReadBooleanBits(*Node) != 0) {
                WriteBooleanValue(*Node, false);
                ApplyBinaryOperator(kExpLessEqual, *value, *high, E.Locale, *Node);
                result = ReadBooleanBits(*Node) != 0;
            }
            if (Node->Code == kExpNotBetween) result = !result;
            break;
        }
        default: return;
    }
    // The comparisons above wrote into this node, so its null flag is cleared before the final
    // true or false goes in.
    Node->IsNull = false;
    WriteBooleanValue(*Node, result);
}

// --- functions

// Evaluates argument Index; false (and Node NULL) when it is NULL.
bool EvaluateNotNull(TExpToken* Node, std::size_t Index, const TEvaluation& E) {
    TExpToken* argument = Node->GetArgument(Index);
    Evaluate(argument, E);
    if (!argument->IsNull) return true;
    SetNodeNull(*Node);
    return false;
}

// The integer of an evaluated argument (a count, a position, decimal places).
std::int32_t IntegerArgument(TExpToken* Node, std::size_t Index, const TEvaluation& E) {
    TExpToken* argument = Node->GetArgument(Index);
    Evaluate(argument, E);
    // A type that is not an integer gives 0, and a LargeInt its low 32 bits, as GetIntegerValue
    // defines.
    return GetIntegerValue(argument->Type, argument->Value());
}

void EvaluateSubstring(TExpToken* Node, const TEvaluation& E) {
    TExpToken* text = Node->GetArgument(0);
    Evaluate(text, E);
    const std::string_view s = TextValue(*text);
    // Positions count from 1, and a smaller start is raised to 1. The arithmetic is done in 64
    // bits, so an extreme start or length cannot overflow it.
    const std::int64_t start = std::max<std::int32_t>(IntegerArgument(Node, 1, E), 1);
    // This is what remains of the text from start on. For 'abcdef' with start 3 it is 6 - 3 + 1 =
    // 4, so a requested length of 10 is cut to 4 and 'cdef' results. Start 9 gives -2, which
    // becomes 0.
    std::int64_t length = static_cast<std::int64_t>(s.size()) - start + 1;
    if (Node->ArgumentCount() > 2)
        length = std::min<std::int64_t>(length, IntegerArgument(Node, 2, E));
    if (length < 0) length = 0;
    // With length 0 the start may lie beyond the end of the text, where substr would throw, so an
    // empty view is passed instead.
    WriteTextValue(*Node, length > 0 ? s.substr(static_cast<std::size_t>(start - 1),
                                                static_cast<std::size_t>(length))
                                     : std::string_view{});
}

// The arguments are in the order search, replacement, text. The length of the result is worked out
// first, so the replacing pass can write straight into a buffer of the right size.
void EvaluateReplace(TExpToken* Node, const TEvaluation& E) {
    TExpToken* search = Node->GetArgument(0);
    TExpToken* replacement = Node->GetArgument(1);
    TExpToken* text = Node->GetArgument(2);
    Evaluate(text, E);
    Evaluate(replacement, E);
    Evaluate(search, E);
    const char* s = TerminatedText(*text);
    const char* b = TerminatedText(*replacement);
    const char* a = TerminatedText(*search);
    const std::int64_t length = StrReplacedLength(a, b, s);
    // The extra byte is room for a terminating zero; the resize after the replacement drops it
    // from the text.
    std::string result(static_cast<std::size_t>(length) + 1, '\0');
    StrReplaceAll(a, b, s, result.data());
    result.resize(static_cast<std::size_t>(length));
    WriteTextValue(*Node, result);
}

// Argument 0 holds the character to trim, of which only the first byte counts, and argument 1 the
// text. The text is copied into this node and trimmed there, so the argument's own value stays
// whole for other readers.
void EvaluateTrim(TExpToken* Node, const TEvaluation& E) {
    TExpToken* trimmed = Node->GetArgument(0);
    TExpToken* text = Node->GetArgument(1);
    Evaluate(text, E);
    if (trimmed->Kind != kNodeConstant) Evaluate(trimmed, E);
    const char c =
        trimmed->IsNull || !trimmed->Value() ? 0 : static_cast<char>(trimmed->Value()[0]);
    WriteTextValue(*Node, TextValue(*text));
    // The copy may have left the node NULL, and a NULL or zero trim character means there is
    // nothing to remove; in both cases the copied value already is the result.
    if (Node->IsNull || c == 0) return;
    char* s = reinterpret_cast<char*>(Node->Value());
    switch (Node->Code) {
        case kExpLeftTrim: StrTrimCharLeft(s, c); break;
        case kExpRightTrim: StrTrimCharRight(s, c); break;
        default: StrTrimChar(s, c); break;
    }
    // Trimming moved the end of the text, so it is measured again up to its zero byte and stored
    // with the new length.
    WriteTextValue(*Node, std::string_view(s));
}

void EvaluateLeftRight(TExpToken* Node, const TEvaluation& E) {
    TExpToken* text = Node->GetArgument(0);
    Evaluate(text, E);
    const std::string_view s = TextValue(*text);
    // The count is limited to 0 through the text's size. A negative count has to become 0 before
    // the cast to an unsigned type, which would turn -1 into a huge number. For 'abcde' and 2,
    // LEFT takes 'ab' and RIGHT starts at 5 - 2 = 3 and takes 'de'.
    const std::size_t n = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(IntegerArgument(Node, 1, E), 0)), s.size());
    WriteTextValue(*Node, Node->Code == kExpLeft ? s.substr(0, n) : s.substr(s.size() - n));
}

void EvaluateRepeat(TExpToken* Node, const TEvaluation& E) {
    TExpToken* text = Node->GetArgument(0);
    Evaluate(text, E);
    const std::int64_t n = std::max(IntegerArgument(Node, 1, E), 0);
    const std::string_view s = TextValue(*text);
    const std::int64_t length = n * static_cast<std::int64_t>(s.size());
    // The product is formed in 64 bits and checked before anything is allocated, so the later cast
    // to 32 bits and the extra byte for the terminator work on a bounded length.
    if (length > kMaxRepeatLength) throw EDatabaseError("REPEAT result too long");
    SetResultSize(*Node, static_cast<std::uint32_t>(length + 1));
    std::uint8_t* out = Node->Value();
    // An empty text skips the loop altogether; a large count would otherwise run through it
    // without copying a byte.
    for (std::int64_t i = 0; i < n && !s.empty(); ++i)
        std::memcpy(out + i * s.size(), s.data(), s.size());
    out[length] = 0;
    // A count of zero or less, or an empty text, leaves NULL and not an empty string.
    if (length == 0) SetNodeNull(*Node);
}

void EvaluateRound(TExpToken* Node, const TEvaluation& E) {
    if (!EvaluateNotNull(Node, 0, E)) return;
    const TExpToken* x = Node->GetArgument(0);
    const std::int32_t places = Node->ArgumentCount() > 1 ? IntegerArgument(Node, 1, E) : 0;
    const bool round = Node->Code == kExpRound;
    switch (x->Type) {
        case kTypeSmallInt:
        case kTypeWord:
        case kTypeInteger:
        case kTypeLargeInt:
            // Integers have no decimals to drop, so they are copied as they are and the number of
            // places plays no part. The copy has the width of the argument's type, and the node's
            // buffer must have room for it.
            std::memcpy(Node->Value(), x->Value(), FixedTypeValueSize(x->Type));
            break;
        case kTypeFloat: {
            const long double v = ReadDoubleValue(*x);
            WriteFloat(*Node, static_cast<double>(round ? RoundFloat(places, v)
                                                        : TruncateFloat(places, v)));
            break;
        }
        // Works on the currency value and not on a float, which keeps decimal fractions exact. A
        // rounded result is written with the node's scale, a truncated one with the argument's.
        case kTypeBcd: {
            const Currency c = ReadCurrencyValue(*x);
            if (round)
                WriteCurrencyValue(*Node, RoundCurrency(places, c), Node->Scale);
            else
                WriteCurrencyValue(*Node, TruncateCurrency(places, c), x->Scale);
            break;
        }
        default: break;
    }
}

void EvaluateAbs(TExpToken* Node, const TEvaluation& E) {
    if (!EvaluateNotNull(Node, 0, E)) return;
    const TExpToken* x = Node->GetArgument(0);
    std::uint8_t* out = Node->Value();
    switch (x->Type) {
        case kTypeSmallInt: {
            const auto v = static_cast<std::int16_t>(GetLE16(x->Value()));
            PutLE16(out, v < 0 ? static_cast<std::uint16_t>(0u - static_cast<std::uint16_t>(v))
                               : static_cast<std::uint16_t>(v));
            break;
        }
        case kTypeWord: PutLE16(out, GetLE16(x->Value())); break;
        case kTypeInteger: {
            const auto v = static_cast<std::int32_t>(GetLE32(x->Value()));
            // The negation is done unsigned, because negating the smallest signed value would be
            // undefined behaviour. For -5 the subtraction 0 - 0xFFFFFFFB wraps to 5, while the
            // smallest value keeps its bit pattern. The other integer widths follow the same
            // pattern.
            PutLE32(out,
                    v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v));
            break;
        }
        case kTypeLargeInt: {
            const auto v = static_cast<std::int64_t>(GetLE64(x->Value()));
            PutLE64(out,
                    v < 0 ? 0u - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
            break;
        }
        case kTypeFloat: WriteFloat(*Node, std::fabs(ReadDoubleValue(*x))); break;
        case kTypeBcd: {
            const Currency c = ReadCurrencyValue(*x);
            WriteCurrencyValue(*Node, c.Value < 0 ? -c : c, x->Scale);
            break;
        }
        default: break;
    }
}

// The result is a 64-bit integer whatever the argument's type, so the node needs eight bytes.
void EvaluateCeilingFloor(TExpToken* Node, const TEvaluation& E) {
    if (!EvaluateNotNull(Node, 0, E)) return;
    const TExpToken* x = Node->GetArgument(0);
    const bool ceiling = Node->Code == kExpCeiling;
    std::int64_t result;
    if (IsIntegerType(x->Type)) {
        result = ReadIntegerValue(*x);
    } else if (x->Type == kTypeBcd) {
        // Exactly, from the currency units.
        const std::int64_t c = ReadCurrencyValue(*x).Value;
        // Division cuts toward zero and the remainder takes the sign of the value, so at most one
        // correction of 1 applies. For 2.5, whole is 2 and rest is positive: ceiling gives 3,
        // floor 2. For -2.5, whole is -2 and rest is negative: ceiling gives -2, floor -3.
        const std::int64_t whole = c / Currency::kScale;
        const std::int64_t rest = c % Currency::kScale;
        result = whole + (ceiling && rest > 0 ? 1 : 0) - (!ceiling && rest < 0 ? 1 : 0);
    } else {
        const long double v = GetFloatValue(x->Type, x->Value());
        result = ToInt64(ceiling ? std::ceil(v) : std::floor(v));
    }
    PutLE64(Node->Value(), static_cast<std::uint64_t>(result));
}

// Takes the codes that EvaluateFunction does not handle itself. A NULL argument gives NULL.
// Functions stored with WriteCheckedFloat raise an error outside their domain, such as SQRT(-1),
// while those stored with WriteGuardedFloat give NULL, such as ACOS(2) or LOG(0).
void EvaluateMath(TExpToken* Node, const TEvaluation& E) {
    const std::uint8_t code = Node->Code;
    if (code == kExpATan2 || code == kExpPower) {
        if (!EvaluateNotNull(Node, 0, E) || !EvaluateNotNull(Node, 1, E)) return;
        const TExpToken* a = Node->GetArgument(0);
        const TExpToken* b = Node->GetArgument(1);
        const long double x = GetFloatValue(a->Type, a->Value());
        const long double y = GetFloatValue(b->Type, b->Value());
        if (code == kExpATan2) {
            // Argument 0 is the ordinate and argument 1 the abscissa, the order std::atan2
            // expects, whatever the local names suggest.
            WriteCheckedFloat(*Node, std::atan2(x, y));
            return;
        }
        // An exponent of zero gives 1 for a zero base too, and is settled before the test for a
        // zero base.
        if (y == 0) {
            WriteFloat(*Node, 1.0);
            return;
        }
        // std::pow would return an infinity here, which WriteCheckedFloat would report as an
        // overflow; the division by zero is therefore raised by name first.
        if (x == 0 && y < 0) throw EMathError(kZeroDivide);
        WriteCheckedFloat(*Node, std::pow(x, y));
        return;
    }
    if (!EvaluateNotNull(Node, 0, E)) return;
    const TExpToken* a = Node->GetArgument(0);
    const long double x = GetFloatValue(a->Type, a->Value());
    switch (code) {
        case kExpATan: WriteCheckedFloat(*Node, std::atan(x)); return;
        case kExpCos: WriteCheckedFloat(*Node, std::cos(x)); return;
        case kExpDegrees:
            WriteCheckedFloat(*Node, x * 180.0L / std::numbers::pi_v<long double>);
            return;
        case kExpRadians:
            WriteCheckedFloat(*Node, x * std::numbers::pi_v<long double> / 180.0L);
            return;
        case kExpSin: WriteCheckedFloat(*Node, std::sin(x)); return;
        case kExpSqrt: WriteCheckedFloat(*Node, std::sqrt(x)); return;
        case kExpTan: WriteCheckedFloat(*Node, std::tan(x)); return;
        case kExpACos: WriteGuardedFloat(*Node, std::acos(x)); return;
        case kExpASin: WriteGuardedFloat(*Node, std::asin(x)); return;
        case kExpCot: {
            const long double t = std::tan(x);
            // The cotangent has no value where the tangent is zero, as at x = 0, so the node
            // becomes NULL.
            if (t == 0) {
                SetNodeNull(*Node);
                return;
            }
            WriteGuardedFloat(*Node, 1.0L / t);
            return;
        }
        case kExpExp: WriteGuardedFloat(*Node, std::exp(x)); return;
        case kExpLog: WriteGuardedFloat(*Node, std::log(x)); return;
        case kExpLog10: WriteGuardedFloat(*Node, std::log10(x)); return;
        default: return;
    }
}

void EvaluateFromMSecs(TExpToken* Node, const TEvaluation& E) {
    if (!EvaluateNotNull(Node, 0, E)) return;
    const TExpToken* a = Node->GetArgument(0);
    // A fraction of a millisecond is cut off toward zero, so 1999.9 counts as 1999. A value beyond
    // the 64-bit range raises an error in ToInt64.
    const std::int64_t msecs = ToInt64(std::trunc(GetFloatValue(a->Type, a->Value())));
    std::int64_t part = 0;
    switch (Node->Code) {
        case kExpYearsFromMSecs: part = YearsFromMSecs(msecs); break;
        case kExpDaysFromMSecs: part = DaysFromMSecs(msecs); break;
        case kExpHoursFromMSecs: part = HoursFromMSecs(msecs); break;
        case kExpMinsFromMSecs: part = MinsFromMSecs(msecs); break;
        case kExpSecsFromMSecs: part = SecsFromMSecs(msecs); break;
        default: part = MSecsFromMSecs(msecs); break;
    }
    WriteInteger(*Node, part);
}

// Argument 0 lists the conditions and argument 1 the results, paired by index. Conditions are
// evaluated in order up to the first true one, and of the results only the chosen one is
// evaluated, so an error in a branch not taken does not arise.
void EvaluateCase(TExpToken* Node, const TEvaluation& E) {
    TExpToken* conditions = Node->GetArgument(0);
    TExpToken* results = Node->GetArgument(1);
    const std::size_t count = conditions->ArgumentCount();
    for (std::size_t i = 0; i < count; ++i) {
        TExpToken* condition = conditions->Arguments[i];
        Evaluate(condition, E);
        if (!IsTrueValue(*condition)) continue;
        TExpToken* result = results->GetArgument(i);
        Evaluate(result, E);
        AssignConvertedValue(*Node, *result);
        return;
    }
    // One result more than there are conditions is the ELSE value: with two conditions and three
    // results it sits at index 2. Without it, a CASE in which no condition holds is NULL.
    if (results->ArgumentCount() == count + 1) {
        TExpToken* otherwise = results->Arguments[count];
        Evaluate(otherwise, E);
        AssignConvertedValue(*Node, *otherwise);
        return;
    }
    SetNodeNull(*Node);
}

// The search itself is left to the table the column belongs to, which receives the column's
// number, name and current text. A column without a source table gives false, or 0 occurrences.
void EvaluateTextSearch(TExpToken* Node, const TEvaluation& E) {
    TExpToken* search = Node->GetArgument(0);
    TExpToken* column = Node->GetArgument(1);
    Evaluate(search, E);
    Evaluate(column, E);
    TExpressionSourceTable* table = column->SourceTable;
    if (Node->Code == kExpTextSearch)
        WriteBooleanValue(
            *Node, table && table->TextSearch(column->FieldNumber, column->Name, TextValue(*column),
                                              TextValue(*search)));
    else
        WriteInteger(*Node, table ? table->TextOccurs(column->FieldNumber, column->Name,
                                                      TextValue(*column), TextValue(*search))
                                  : 0);
}

// Reads the clock once and converts the moment to the stored form: a 32-bit integer for a date or
// a time, a float for a timestamp.
void EvaluateCurrent(TExpToken* Node) {
    const TDateTime now = Now();
    switch (Node->Code) {
        case kExpCurrentDate: {
            std::int32_t day = 0;
            TryDateTimeToStoredDate(now, day);
            WriteInteger(*Node, day);
            break;
        }
        case kExpCurrentTime: {
            std::int32_t msecs = 0;
            TryDateTimeToStoredTime(now, msecs);
            WriteInteger(*Node, msecs);
            break;
        }
        default: {
            double stored = 0;
            TryDateTimeToStoredTimestamp(now, stored);
            WriteFloat(*Node, stored);
            break;
        }
    }
}

void CallCustomFunction(TExpToken* Node, const TEvaluation& E) {
    // The function found by name is kept in the node, so later records skip the lookup. The owner
    // must therefore keep its function object alive as long as this tree is in use. An unknown
    // function gives NULL.
    if (!Node->CustomFunction && E.Owner) Node->CustomFunction = E.Owner->FindFunction(Node->Text);
    const TExpressionFunction* function = Node->CustomFunction;
    if (!function) {
        SetNodeNull(*Node);
        return;
    }
    // Arguments beyond the declared parameters are neither evaluated nor passed on.
    const std::size_t count = std::min(function->Params.size(), Node->ArgumentCount());
    for (std::size_t i = 0; i < count; ++i) Evaluate(Node->Arguments[i], E);

    TCustomFunctionCall call;
    call.FunctionName = AnsiUpperCase(Node->Text);
    call.ParamCount = static_cast<std::uint16_t>(count);
    call.ResultType = Node->Type;
    // Each parameter takes one presence byte followed by its value. Sizes 4 and 10 give offsets 0
    // and 5 and a record of 16 bytes.
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const TExpToken* argument = Node->Arguments[i];
        TCustomFunctionParam param;
        param.FieldNumber = static_cast<std::uint16_t>(i + 1);
        const std::string number = std::to_string(i + 1);
        // A column's parameter name is built from table, column and position, for example
        // 'Orders_Qty_2'; the position tells repeated columns apart. Other arguments are named by
        // position alone.
        if (argument->Kind == kNodeColumn) {
            std::string table = argument->TableName;
            if (Node->SourceTable)
                table =
                    argument->SourceTable ? argument->SourceTable->GetTableName() : std::string();
            param.Name = (table + "_" + argument->Name + "_" + number).substr(0, 60);
        } else {
            param.Name = "Param_" + number;
        }
        param.Type = argument->GetStorageType();
        param.Subtype = argument->GetStorageSubtype();
        param.Size = argument->GetStorageSize();
        param.Scale = argument->Scale;
        param.Offset = offset;
        offset += param.Size + 1;
        call.Params.push_back(std::move(param));
    }
    // The record is filled in a second pass because its size is known only once all parameters are
    // laid out. It is allocated in one go and zeroed, so bytes a value does not use are 0.
    call.ParamRecord.assign(offset, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const TExpToken* argument = Node->Arguments[i];
        const TCustomFunctionParam& param = call.Params[i];
        std::uint8_t* slot = call.ParamRecord.data() + param.Offset;
        argument->GetStorageValue(slot + 1);
        bool present = !argument->IsNull;
        if (present && param.Type == kTypeString && param.Subtype != kSubtypeFixedChar) {
            // Trailing blanks are not passed; nothing left is NULL.
            char* text = reinterpret_cast<char*>(slot + 1);
            // The length is bounded by the parameter's size, since a text may fill its slot
            // without a terminator. Fixed-length character values skip this step and keep their
            // blanks.
            std::size_t length = strnlen(text, param.Size);
            while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
            present = length > 0;
        }
        slot[0] = present ? 1 : 0;
    }
    // What the handler raises fails the evaluation: a failure must not pass for a value.
    const std::optional<std::vector<std::uint8_t>> result =
        E.Owner ? E.Owner->DoCustomFunction(call) : std::nullopt;
    if (!result || result->empty()) {
        SetNodeNull(*Node);
        return;
    }
    const auto size = static_cast<std::uint32_t>(result->size());
    SetResultSize(*Node, size);
    // More than the result itself is cleared, as far as the buffer reaches, so a short value is
    // not followed by remains of a longer one from an earlier record.
    const std::uint32_t clear = std::min(Node->ValueCapacity(), std::max<std::uint32_t>(size, 34));
    std::memset(Node->Value(), 0, clear);
    std::memcpy(Node->Value(), result->data(), size);
}

// Arguments are evaluated inside each case and not up front, because IF, IFNULL, COALESCE and CASE
// must leave the branches they do not choose alone.
void EvaluateFunction(TExpToken* Node, const TEvaluation& E) {
    const std::uint8_t code = Node->Code;
    // The test relies on the extract codes being consecutive from year to millisecond; a code
    // placed between them would also end up in ExtractDatePart.
    if (code >= kExpExtractYear && code <= kExpExtractMSecond) {
        TExpToken* source = Node->GetArgument(0);
        Evaluate(source, E);
        ExtractDatePart(*source, *Node);
        return;
    }
    switch (code) {
        case kExpSum:
        case kExpRunSum:
        case kExpCount:
        case kExpMin:
        case kExpMax:
        case kExpAvg:
        case kExpStdDev: {
            // The row's value; the SQL engine accumulates.
            TExpToken* argument = Node->GetArgument(0);
            Evaluate(argument, E);
            Node->AssignValue(*argument);
            return;
        }
        case kExpUpper:
        case kExpLower: {
            TExpToken* argument = Node->GetArgument(0);
            Evaluate(argument, E);
            // The case change works in place on this node's copy, so the argument keeps its
            // original spelling.
            WriteTextValue(*Node, TextValue(*argument));
            if (Node->IsNull) return;
            char* text = reinterpret_cast<char*>(Node->Value());
            if (code == kExpUpper)
                LocaleUpperCase(E.Locale, text);
            else
                LocaleLowerCase(E.Locale, text);
            return;
        }
        case kExpSubstring: EvaluateSubstring(Node, E); return;
        case kExpReplace: EvaluateReplace(Node, E); return;
        case kExpPosition:
        case kExpOccurs: {
            TExpToken* search = Node->GetArgument(0);
            TExpToken* text = Node->GetArgument(1);
            Evaluate(search, E);
            Evaluate(text, E);
            std::int32_t result = 0;
            // A NULL search or text gives 0, the same as text not found.
            if (!search->IsNull && !text->IsNull) {
                const char* a = TerminatedText(*search);
                const char* s = TerminatedText(*text);
                result = code == kExpPosition ? StrPosition(a, s) : StrOccurs(a, s);
            }
            WriteInteger(*Node, result);
            return;
        }
        case kExpLeftTrim:
        case kExpRightTrim:
        case kExpAllTrim: EvaluateTrim(Node, E); return;
        case kExpLength: {
            TExpToken* text = Node->GetArgument(0);
            Evaluate(text, E);
            // The length is counted in bytes, so a character stored in several bytes counts
            // several times.
            WriteInteger(*Node, static_cast<std::int64_t>(TextValue(*text).size()));
            return;
        }
        case kExpLeft:
        case kExpRight: EvaluateLeftRight(Node, E); return;
        case kExpRepeat: EvaluateRepeat(Node, E); return;
        case kExpConcat: {
            TExpToken* a = Node->GetArgument(0);
            TExpToken* b = Node->GetArgument(1);
            Evaluate(a, E);
            Evaluate(b, E);
            // CONCAT runs through the same operator as + on two texts and, like there, needs the
            // room for the result set beforehand.
            SetResultSize(*Node, JoinedTextSize(*a, *b));
            Node->Scale = 0;
            ApplyBinaryOperator(kExpAdd, *a, *b, E.Locale, *Node);
            return;
        }
        case kExpCast: {
            TExpToken* source = Node->GetArgument(0);
            Evaluate(source, E);
            AssignConvertedValue(*Node, *source);
            return;
        }
        case kExpYearsFromMSecs:
        case kExpDaysFromMSecs:
        case kExpHoursFromMSecs:
        case kExpMinsFromMSecs:
        case kExpSecsFromMSecs:
        case kExpMSecsFromMSecs: EvaluateFromMSecs(Node, E); return;
        case kExpIf: {
            TExpToken* condition = Node->GetArgument(0);
            Evaluate(condition, E);
            // A NULL condition is not true and therefore takes argument 2, the ELSE side.
            TExpToken* chosen = Node->GetArgument(IsTrueValue(*condition) ? 1 : 2);
            Evaluate(chosen, E);
            AssignConvertedValue(*Node, *chosen);
            return;
        }
        case kExpIfNull: {
            TExpToken* tested = Node->GetArgument(0);
            Evaluate(tested, E);
            // This form has three arguments: argument 1 is the result when the tested value is
            // NULL, argument 2 when it is not.
            TExpToken* chosen = Node->GetArgument(tested->IsNull ? 1 : 2);
            Evaluate(chosen, E);
            AssignConvertedValue(*Node, *chosen);
            return;
        }
        case kExpCoalesce:
            // Stops at the first argument that is not NULL; the ones after it are not evaluated.
            for (TExpToken* argument : Node->Arguments) {
                Evaluate(argument, E);
                if (argument->IsNull) continue;
                AssignConvertedValue(*Node, *argument);
                return;
            }
            SetNodeNull(*Node);
            return;
        case kExpNullIf: {
            TExpToken* a = Node->GetArgument(0);
            TExpToken* b = Node->GetArgument(1);
            Evaluate(a, E);
            Evaluate(b, E);
            // The comparison needs a place for its outcome: the third argument if there is one,
            // otherwise this node, whose content is replaced right afterwards in either case.
            TExpToken* scratch = Node->GetArgument(2) ? Node->GetArgument(2) : Node;
            WriteBooleanValue(*scratch, false);
            ApplyBinaryOperator(kExpEqual, *a, *b, E.Locale, *scratch);
            if (ReadBooleanBits(*scratch) != 0)
                SetNodeNull(*Node);
            else
                Node->AssignValue(*a);
            return;
        }
        case kExpCase: EvaluateCase(Node, E); return;
        case kExpCaseConditions:
        case kExpCaseResults:
            // EvaluateCase walks these lists itself and stops early; a list node evaluated
            // directly has all of its entries evaluated.
            for (TExpToken* entry : Node->Arguments) Evaluate(entry, E);
            return;
        case kExpAbs: EvaluateAbs(Node, E); return;
        case kExpRound:
        case kExpTruncate: EvaluateRound(Node, E); return;
        case kExpMod: {
            TExpToken* a = Node->GetArgument(0);
            TExpToken* b = Node->GetArgument(1);
            Evaluate(a, E);
            Evaluate(b, E);
            ApplyBinaryOperator(kExpMod, *a, *b, E.Locale, *Node);
            return;
        }
        case kExpCeiling:
        case kExpFloor: EvaluateCeilingFloor(Node, E); return;
        case kExpPi: WriteFloat(*Node, std::numbers::pi); return;
        case kExpRand: {
            std::int32_t range = 0;
            bool whole = false;
            if (TExpToken* argument = Node->GetArgument(0)) {
                Evaluate(argument, E);
                whole = !argument->IsNull;
                range = GetIntegerValue(argument->Type, argument->Value());
            }
            // Without an argument, or with NULL, the result is a fraction from 0 up to but not
            // including 1. With an argument n it is a whole number from 0 to n - 1, so RAND(6)
            // gives 0 to 5, still stored as a float.
            if (!whole) {
                WriteFloat(*Node,
                           std::uniform_real_distribution<double>(0.0, 1.0)(RandomGenerator()));
            } else {
                // The distribution requires its lower bound not to exceed the upper one, so a
                // range of zero or less gives 0 without drawing.
                const std::int32_t n = range > 0 ? std::uniform_int_distribution<std::int32_t>(
                                                       0, range - 1)(RandomGenerator())
                                                 : 0;
                WriteFloat(*Node, n);
            }
            return;
        }
        case kExpSign: {
            if (!EvaluateNotNull(Node, 0, E)) return;
            const TExpToken* x = Node->GetArgument(0);
            const long double v = GetFloatValue(x->Type, x->Value());
            // Each comparison counts as 0 or 1, so -2.5 gives 0 - 1 = -1, zero gives 0 and a
            // positive number 1.
            WriteInteger(*Node, (v > 0) - (v < 0));
            return;
        }
        case kExpTextSearch:
        case kExpTextOccurs: EvaluateTextSearch(Node, E); return;
        case kExpLastAutoInc:
        case kExpIdentCurrent:
            WriteInteger(*Node, Node->SourceTable ? Node->SourceTable->GetLastAutoIncValue() : 0);
            return;
        case kExpCurrentDate:
        case kExpCurrentTime:
        case kExpCurrentTimestamp: EvaluateCurrent(Node); return;
        case kExpCurrentGuid: WriteTextValue(*Node, NewGUIDString()); return;
        case kExpCustomFunction: CallCustomFunction(Node, E); return;
        default: EvaluateMath(Node, E); return;
    }
}

void Evaluate(TExpToken* Node, const TEvaluation& E) {
    Node->Fold = 0;
    // A constant already holds its value and its null flag, so both must survive from record to
    // record.
    if (Node->Kind == kNodeConstant) return;
    // Clears a NULL left from the previous record before the node is computed; the routines below
    // rely on this and set the flag only when their result is NULL.
    Node->IsNull = false;
    switch (Node->Kind) {
        case kNodeUnary:
            Evaluate(Node->Left, E);
            ApplyUnaryOperator(Node->Code, *Node->Left, *Node);
            return;
        case kNodeBinary: EvaluateBinary(Node, E); return;
        case kNodeCompare:
            Evaluate(Node->Left, E);
            Evaluate(Node->Right, E);
            // Text comparisons honour the partial length and the case option of the node; other
            // types ignore both. ComparePartialStrings takes the right operand before the left,
            // the reverse of ApplyBinaryOperator.
            if (IsTextType(Node->Left->Type))
                ComparePartialStrings(Node->Code, Node->PartialLength, Node->CaseInsensitive,
                                      E.Locale, *Node, *Node->Right, *Node->Left);
            else
                ApplyBinaryOperator(Node->Code, *Node->Left, *Node->Right, E.Locale, *Node);
            return;
        case kNodeExtendedBinary: EvaluateExtended(Node, E); return;
        case kNodeColumn: EvaluateColumn(Node, E); return;
        case kNodeFunction: EvaluateFunction(Node, E); return;
        default: return;
    }
}

}  // namespace

// The result is left in Node, value and null flag alike, and lasts until the next evaluation of
// the tree. A null Node is accepted and does nothing.
void EvaluateExpression(TExpToken* Node, const void* Record, TExpressionOwner* Owner,
                        TLocaleID Locale, TExpressionFieldCallback FieldCallback) {
    if (!Node) return;
    Evaluate(Node, TEvaluation{Record, Owner, Locale, FieldCallback});
}

std::int32_t GetIntegerValue(std::uint8_t Type, const std::uint8_t* Value) {
    // LargeInt gives its low 32 bits.
    return IsIntegerType(Type) ? static_cast<std::int32_t>(ReadIntegerBytes(Type, Value)) : 0;
}

// Turns a stored number into an extended float for the mathematical functions. A missing value and
// types that are not numeric count as 0.
long double GetFloatValue(std::uint8_t Type, const std::uint8_t* Value) {
    if (!Value) return 0;
    if (IsIntegerType(Type)) return static_cast<long double>(ReadIntegerBytes(Type, Value));
    switch (Type) {
        case kTypeFloat: return GetLEDouble(Value);
        case kTypeBcd:
            return static_cast<long double>(BcdValueToCurrency(LoadBcd(Value)).Value) /
                   Currency::kScale;
        default: return 0;
    }
}

// Tries the cases from simplest to costliest: NULL, a target without a type, text to text, raw
// blob bytes, and last a real conversion between field types. The order matters, because the
// conversion at the end works in a fixed area that long texts and blobs would not fit.
void AssignConvertedValue(TExpToken& Target, const TExpToken& Source) {
    if (Source.IsNull) {
        if (Target.Type == kTypeBlob) Target.Size = 1;
        SetNodeNull(Target);
        return;
    }
    Target.IsNull = false;
    // The declared size may be larger than the buffer behind it, so copies from the source are
    // limited to the bytes it really has.
    const std::uint32_t sourceBytes = std::min(Source.Size, Source.ValueCapacity());
    if (Target.Type == kTypeUnknown) {
        Target.AssignValue(Source);
        return;
    }
    if (Target.Type == kTypeString && (Source.Type == kTypeString || Source.Type == kTypeBlob)) {
        // Texts are copied, cut to the target's size and terminated at its last byte.
        const std::uint32_t size = std::max<std::uint32_t>(Target.Size, 1);
        SetResultSize(Target, size);
        std::memset(Target.Value(), 0, size);
        // With a target size of 6, 'abcdefgh' is copied as 'abcdef' and the last byte is then
        // zeroed, which leaves 'abcde'. The minimum size of 1 keeps room for the terminator.
        std::memcpy(Target.Value(), Source.Value(), std::min(sourceBytes, size));
        Target.Value()[size - 1] = 0;
        return;
    }
    if (Source.Type == kTypeBlob || Target.Type == kTypeBlob) {
        // With a blob on either side the bytes are passed on unconverted and the target takes the
        // source's size. Clearing first zeroes any part the source declares but does not hold.
        SetResultSize(Target, Source.Size);
        std::memset(Target.Value(), 0, Source.Size);
        std::memcpy(Target.Value(), Source.Value(), sourceBytes);
        return;
    }
    // The conversion happens in place: this area carries the source value in and the converted
    // value out, so neither node's buffer is touched if it fails.
    std::uint8_t work[kExpValueBlockSize] = {};
    const std::uint32_t copied = std::min(sourceBytes, kConversionAreaSize);
    std::memcpy(work, Source.Value(), copied);
    // A text that fills the whole area would have no end, so its last byte is given up for a
    // terminator.
    if (Source.Type == kTypeString) work[kConversionAreaSize - 1] = 0;
    const auto sourceSize = static_cast<std::uint16_t>(std::min(Source.Size, kConversionAreaSize));
    const auto targetSize =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(Target.Size, sizeof work));
    // A value that cannot be converted becomes NULL and raises no error.
    if (!ConvertFieldValue(Source.Type, sourceSize, Source.Scale, Target.Type, targetSize,
                           Target.Scale, work)) {
        SetNodeNull(Target);
        return;
    }
    SetResultSize(Target, Target.Size);
    std::memcpy(Target.Value(), work, targetSize);
    if (Target.Type == kTypeString && targetSize > 0) Target.Value()[targetSize - 1] = 0;
    if (Target.Type == kTypeBoolean)
        PutLE16(Target.Value(), NormalizeBoolean(GetLE16(Target.Value())));
}

// Writes the part chosen by Function.Code as a 32-bit integer into Function. A NULL source, a day
// outside the calendar or an unreadable timestamp gives NULL; a part the source type does not
// have, such as the hour of a date, gives 0.
void ExtractDatePart(const TExpToken& Source, TExpToken& Function) {
    if (Source.IsNull) {
        SetNodeNull(Function);
        return;
    }
    Function.IsNull = false;
    bool hasDate = false;
    bool hasTime = false;
    std::int32_t day = 0;
    std::int64_t msecs = 0;
    switch (Source.Type) {
        case kTypeDate:
            day = static_cast<std::int32_t>(ReadIntegerValue(Source));
            hasDate = true;
            break;
        case kTypeTime:
            msecs = ReadIntegerValue(Source);
            hasTime = true;
            break;
        case kTypeTimestamp: {
            TTimeStamp stamp;
            // A timestamp is a float count of milliseconds; it is rounded to a whole number before
            // it is split into day and time of day, so a tiny fraction cannot shift the result by
            // a millisecond.
            if (!TryMSecsToTimeStamp(std::round(ReadDoubleValue(Source)), stamp)) {
                SetNodeNull(Function);
                return;
            }
            day = stamp.Date;
            msecs = stamp.Time;
            hasDate = hasTime = true;
            break;
        }
        default: break;
    }
    // Only checked when there is a date, because a plain time leaves day at 0 and would otherwise
    // turn into NULL.
    if (hasDate && (day < 1 || day > kMaxDayNumber)) {
        SetNodeNull(Function);
        return;
    }
    int year = 0, month = 0, dayOfMonth = 0;
    if (hasDate) DecodeDayNumber(day, year, month, dayOfMonth);
    const TDateTime date = StoredDateToDateTime(day);
    std::int64_t part = 0;
    switch (Function.Code) {
        case kExpExtractYear: part = year; break;
        case kExpExtractMonth: part = month; break;
        case kExpExtractDay: part = dayOfMonth; break;
        // Weeks follow ISO 8601, so the first days of January can belong to week 52 or 53 of the
        // year before. The hasDate test keeps a plain time from being read as day 0.
        case kExpExtractWeek: part = hasDate ? GetISOWeekOfYear(date) : 0; break;
        case kExpExtractDayOfWeek: part = hasDate ? GetISODayOfWeek(date) : 0; break;
        case kExpExtractDayOfYear: part = hasDate ? GetDayOfYear(date) : 0; break;
        // The time is in milliseconds since midnight. For 45296789 the hour is 12, the minute 754
        // % 60 = 34, the second 45296 % 60 = 56 and the millisecond 789.
        case kExpExtractHour: part = hasTime ? msecs / 3600000 : 0; break;
        case kExpExtractMinute: part = hasTime ? msecs / 60000 % 60 : 0; break;
        case kExpExtractSecond: part = hasTime ? msecs / 1000 % 60 : 0; break;
        case kExpExtractMSecond: part = hasTime ? msecs % 1000 : 0; break;
        default: break;
    }
    WriteInteger(Function, part);
}

}  // namespace vovida
