/*
 * Turns an expression tree into a second tree in which column-free parts become constants and some
 * text conditions become partial comparisons, and supplies helpers that test and rearrange such
 * trees. The rewrite is recursive: a node is copied without its children, the children are
 * rewritten or evaluated, and the results are attached to the copy, which then owns them.
 * Evaluation leaves its result in the source node, from where it is copied, so the source tree
 * must stay writable meanwhile. A folded value takes another type only after both forms compare
 * equal. Constants tied to a source expression can later be folded again in place.
 */
#include "storage/expr/expression_rewriter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_operators.h"
#include "storage/expr/expression_tree.h"
#include "storage/expr/expression_values.h"
#include "storage/lib/date_time.h"

namespace vovida {

namespace {

// The settings of one OptimizeExpression call, passed by reference through the whole recursion.
// Owner, FieldCallback and Locale serve the evaluations made by Fold; the two flags matter to
// RewriteComparison alone.
struct TRewrite {
    TExpressionOwner* Owner;
    TExpressionFieldCallback FieldCallback;
    bool NoPartialCompare;
    bool CaseInsensitive;
    TLocaleID Locale;
};

// Relies on the aggregate codes being contiguous from kExpSum to kExpStdDev: a code placed between
// them counts as an aggregate, one placed outside does not.
bool IsAggregateCode(std::uint8_t Code) {
    return Code >= kExpSum && Code <= kExpStdDev;
}

// A copy of Node without operands and arguments.
TExpressionTree CopyNode(const TExpToken& Node) {
    TExpressionTree copy = NewExpToken();
    copy->Assign(Node);
    // The links are reset, not freed, so that the copy starts without children and the caller can
    // attach the rewritten ones.
    copy->Left = copy->Right = nullptr;
    copy->Parent = nullptr;
    copy->Arguments.clear();
    return copy;
}

// Parent takes ownership through the raw pointer. Child must not be null, and a child already in
// the slot is overwritten without being freed, so the slot has to be empty or freed beforehand.
void SetLeft(TExpToken& Parent, TExpressionTree Child) {
    Child->Parent = &Parent;
    Parent.Left = Child.release();
}

void SetRight(TExpToken& Parent, TExpressionTree Child) {
    Child->Parent = &Parent;
    Parent.Right = Child.release();
}

// Unlike SetLeft and SetRight this accepts a null Child and stores it, which keeps the positions
// of the later arguments unchanged.
void AddArgument(TExpToken& Parent, TExpressionTree Child) {
    if (Child) Child->Parent = &Parent;
    Parent.Arguments.push_back(Child.release());
}

TExpressionTree NullConstant() {
    TExpressionTree constant = NewExpToken();
    constant->Kind = kNodeConstant;
    constant->Text = "NULL";
    constant->IsNull = true;
    return constant;
}

// The prefix of a pattern made of literal characters and a final run of Wildcard;
// false when the pattern is not of that form. Single (0 for none) is the any-one
// character, which no prefix may hold unescaped.
bool ParsePrefixPattern(std::string_view Pattern, char Wildcard, char Single, char Escape,
                        std::string& Prefix) {
    // Prefix is filled while the pattern is scanned, so after a false result it may hold part of
    // the text; callers may use it only after true. With '%' as Wildcard and '!' as Escape,
    // "a!%b%" gives "a%b".
    Prefix.clear();
    if (Pattern.empty() || (Escape != 0 && Escape == Wildcard)) return false;
    for (std::size_t i = 0; i < Pattern.size();) {
        const char c = Pattern[i];
        if (Escape != 0 && c == Escape) {
            if (i + 1 >= Pattern.size()) return false;  // a lone escape matches nothing
            Prefix += Pattern[i + 1];
            i += 2;
            continue;
        }
        if (c == Wildcard) {
            // After the first unescaped wildcard only more wildcards may follow: "ab**" gives
            // "ab", while "a*b" fails because the text after the wildcard could not be checked by
            // a prefix comparison.
            for (std::size_t j = i; j < Pattern.size(); ++j)
                if (Pattern[j] != Wildcard) return false;
            return true;
        }
        if (Single != 0 && c == Single) return false;
        Prefix += c;
        ++i;
    }
    return false;  // no final wildcard
}

TExpressionTree Rewrite(TExpToken* Node, const TRewrite& R);

// Folds without a record (the null argument), so Value must not read a column of one; the callers
// check this with ContainsColumn first.
TExpressionTree Fold(const TExpToken* Reference, TExpToken* Value, const TRewrite& R) {
    return FoldToConstant(Reference, Value, nullptr, R.Locale, R.FieldCallback, R.Owner);
}

// Rewrites Node when it reads a column, else folds it with Reference's type.
TExpressionTree RewriteOrFold(TExpToken* Node, const TExpToken* Reference, const TRewrite& R) {
    if (!Node) return nullptr;
    return ContainsColumn(Node) ? Rewrite(Node, R) : Fold(Reference, Node, R);
}

// Turns Node into "TRUE = TRUE" or "TRUE <> TRUE" (Equal), which match every record
// or none.
void MakeConstantCondition(TExpToken& Node, bool Equal) {
    // The old operands are freed first because SetLeft and SetRight overwrite the slots. Pointers
    // the caller still holds to those operands are invalid from here on.
    FreeExpression(Node.Left);
    FreeExpression(Node.Right);
    // RewriteComparison has already made the node a kNodeCompare when it calls this, so the kind
    // has to go back to a plain binary comparison, along with the fields that belong to the
    // partial form.
    Node.Kind = kNodeBinary;
    Node.Code = Equal ? kExpEqual : kExpNotEqual;
    Node.Text = Equal ? "=" : "<>";
    Node.PartialLength = 0;
    Node.CaseInsensitive = false;
    SetLeft(Node, NewBooleanConstant("TRUE", true));
    SetRight(Node, NewBooleanConstant("TRUE", true));
}

// Rewrites both sides, then looks at the result: an equality or inequality against a String
// constant may become a kNodeCompare node, which carries the prefix length and the case flag.
// Other comparisons stay binary nodes. Both operands must be present, since SetLeft and SetRight
// dereference them.
TExpressionTree RewriteComparison(TExpToken* Node, const TRewrite& R) {
    TExpressionTree copy = CopyNode(*Node);
    const TExpToken* left = Node->Left;
    const TExpToken* right = Node->Right;
    // Both sides must use the same conversion: UPPER(a) = UPPER('x') is flagged, UPPER(a) =
    // LOWER('x') is not.
    if (IsCaseConversionOfColumn(left) && IsCaseConversion(right) && left->Code == right->Code)
        copy->CaseInsensitive = true;
    SetLeft(*copy, Rewrite(Node->Left, R));
    // The left operand is the type reference, so a constant on the right can take the column's
    // type. A left operand without columns is rewritten but gets no type from the right one.
    SetRight(*copy, RewriteOrFold(Node->Right, Node->Left, R));

    TExpToken* constant = copy->Right;
    // The tests run on the folded operand, so a column-free expression that yields a String
    // qualifies just as a literal does. Ordering comparisons such as "<" leave here unchanged.
    if (constant->Kind != kNodeConstant || constant->Type != kTypeString ||
        (copy->Code != kExpEqual && copy->Code != kExpNotEqual))
        return copy;
    std::string prefix;
    const bool wildcard =
        !constant->IsNull && ParsePrefixPattern(TextValue(*constant), '*', 0, 0, prefix);
    if (!R.CaseInsensitive && !wildcard) return copy;
    copy->Kind = kNodeCompare;
    // The option of the whole rewrite replaces the flag that may have been set above from the case
    // conversions.
    copy->CaseInsensitive = R.CaseInsensitive;
    copy->PartialLength = 0;
    // "Smi*" leaves the constant "Smi" with PartialLength 3. Under NoPartialCompare the constant
    // keeps its "*" and PartialLength stays 0, which stands for a comparison of the whole text.
    if (wildcard && !R.NoPartialCompare) {
        // "*" or "**" has no prefix left to compare, so the condition no longer depends on the
        // column and its operands are replaced.
        if (prefix.empty()) {
            MakeConstantCondition(*copy, copy->Code == kExpEqual);
            return copy;
        }
        constant->SetTextValue(prefix);
        copy->PartialLength = static_cast<std::uint32_t>(prefix.size());
    }
    return copy;
}

// Arguments 0, 1 and 2 are the value, the pattern and an optional escape. All are rewritten first,
// because the prefix form needs the pattern and the escape as constants; if either is not one, the
// copy stays a LIKE node with the rewritten arguments.
TExpressionTree RewriteLike(TExpToken* Node, const TRewrite& R) {
    TExpressionTree copy = CopyNode(*Node);
    TExpToken* value = Node->GetArgument(0);
    TExpToken* pattern = Node->GetArgument(1);
    if (IsCaseConversionOfColumn(value) && IsCaseConversion(pattern) &&
        value->Code == pattern->Code)
        copy->CaseInsensitive = true;
    TExpressionTree newValue = Rewrite(value, R);
    TExpressionTree newPattern = RewriteOrFold(pattern, value, R);
    TExpressionTree newEscape = Node->GetArgument(2) ? Rewrite(Node->GetArgument(2), R) : nullptr;

    char escape = 0;
    bool knownEscape = true;
    if (newEscape) {
        // Only the first byte of the escape text is used.
        if (newEscape->Kind == kNodeConstant && !newEscape->IsNull && newEscape->Value())
            escape = static_cast<char>(newEscape->Value()[0]);
        else if (newEscape->Kind != kNodeConstant)
            knownEscape = false;  // an escape computed per record: keep LIKE
    }
    std::string prefix;
    // The pattern is tested after folding, so a column-free concatenation that ends in "%" can
    // also become a prefix comparison. '_' is passed as the any-one character: "a_b%" fails and
    // keeps LIKE.
    if (knownEscape && newPattern->Kind == kNodeConstant && newPattern->Type == kTypeString &&
        !newPattern->IsNull &&
        ParsePrefixPattern(TextValue(*newPattern), '%', '_', escape, prefix)) {
        const bool like = Node->Code == kExpLike;
        // The parser has already resolved the escapes into prefix, so the two-operand forms built
        // below have no place for the escape argument.
        FreeExpression(newEscape);
        if (prefix.empty()) {
            // "%" alone: LIKE holds for every value that is not NULL.
            copy->Kind = kNodeBinary;
            copy->Code = like ? kExpNotEqual : kExpEqual;
            copy->Text = like ? "IS NOT NULL" : "IS NULL";
            copy->CaseInsensitive = false;
            SetLeft(*copy, std::move(newValue));
            SetRight(*copy, NullConstant());
            return copy;
        }
        // LIKE 'ab%' becomes an equality with "ab" and PartialLength 2, NOT LIKE the matching
        // inequality. The operands move from the argument list to Left and Right, where a
        // kNodeCompare node has them.
        copy->Kind = kNodeCompare;
        copy->Code = like ? kExpEqual : kExpNotEqual;
        copy->PartialLength = static_cast<std::uint32_t>(prefix.size());
        newPattern->SetTextValue(prefix);
        SetLeft(*copy, std::move(newValue));
        SetRight(*copy, std::move(newPattern));
        return copy;
    }
    AddArgument(*copy, std::move(newValue));
    AddArgument(*copy, std::move(newPattern));
    if (newEscape) AddArgument(*copy, std::move(newEscape));
    return copy;
}

TExpressionTree RewriteExtended(TExpToken* Node, const TRewrite& R) {
    if (Node->Code == kExpLike || Node->Code == kExpNotLike) return RewriteLike(Node, R);
    TExpressionTree copy = CopyNode(*Node);
    TExpToken* value = Node->GetArgument(0);
    // The arguments are only rewritten here: none is folded as a whole against the type of the
    // value, and the case flag is left as it was copied.
    if (Node->Code == kExpInSelect || Node->Code == kExpNotInSelect) {
        for (TExpToken* argument : Node->Arguments) AddArgument(*copy, Rewrite(argument, R));
        return copy;
    }
    // The flag needs the same conversion on every argument: UPPER(a) IN (UPPER('x'), UPPER('y'))
    // is flagged, but a single plain 'y' in the list prevents it.
    bool sameCase = IsCaseConversionOfColumn(value);
    for (std::size_t i = 1; i < Node->ArgumentCount() && sameCase; ++i) {
        const TExpToken* other = Node->Arguments[i];
        sameCase = IsCaseConversion(other) && other->Code == value->Code;
    }
    if (sameCase) copy->CaseInsensitive = true;
    AddArgument(*copy, Rewrite(value, R));
    // The value is the type reference for each remaining argument, so every one is converted, or
    // left in its own type, independently of the others.
    for (std::size_t i = 1; i < Node->ArgumentCount(); ++i)
        AddArgument(*copy, RewriteOrFold(Node->Arguments[i], value, R));
    return copy;
}

// Returns a new tree for Node and leaves the links of the source alone. A null Node gives null.
// Except for a unary node, a node is not folded as a whole here; its parent decides that through
// RewriteOrFold. At the root "1 + 2" therefore stays an addition of two constants, while in "x +
// (1 + 2)" the right side becomes 3.
TExpressionTree Rewrite(TExpToken* Node, const TRewrite& R) {
    if (!Node) return nullptr;
    switch (Node->Kind) {
        case kNodeUnary: {
            // The node is its own type reference, so the result keeps the type the evaluation gave
            // it and no conversion is tried.
            if (!ContainsColumn(Node->Left)) return Fold(Node, Node, R);
            TExpressionTree copy = CopyNode(*Node);
            SetLeft(*copy, Rewrite(Node->Left, R));
            return copy;
        }
        case kNodeBinary: {
            if (IsComparisonCode(Node->Code)) return RewriteComparison(Node, R);
            TExpressionTree copy = CopyNode(*Node);
            // Each operand is its own reference: outside comparisons the operands need not share a
            // type, and converting one could change the type of the result.
            SetLeft(*copy, RewriteOrFold(Node->Left, Node->Left, R));
            SetRight(*copy, RewriteOrFold(Node->Right, Node->Right, R));
            return copy;
        }
        case kNodeExtendedBinary: return RewriteExtended(Node, R);
        case kNodeColumn:
        case kNodeConstant: return CopyNode(*Node);
        case kNodeFunction: {
            TExpressionTree copy = CopyNode(*Node);
            for (TExpToken* argument : Node->Arguments) {
                // The lists of CASE are no values of their own: their entries are.
                const bool list =
                    argument && argument->Kind == kNodeFunction &&
                    (argument->Code == kExpCaseConditions || argument->Code == kExpCaseResults);
                // Folding a list as one value would lose its entries. Rewriting it comes back to
                // this case with the list as the node, and its entries are then folded one by one.
                AddArgument(*copy,
                            list ? Rewrite(argument, R) : RewriteOrFold(argument, argument, R));
            }
            return copy;
        }
        default: return CopyExpression(Node);  // partial comparisons are already rewritten
    }
}

// --- conversion of folded constants

// The integer of a stored Boolean (0 or 1) or integer value.
std::int64_t RawInteger(std::uint8_t Type, const std::uint8_t* Value) {
    const std::int64_t v = ReadIntegerBytes(Type, Value);
    return Type == kTypeBoolean ? v != 0 : v;
}

// Clamped is set but never cleared, so the caller must initialise it. This lets one flag collect
// the outcome of several steps, such as TruncateToInt64 followed by a narrower range.
template <class T>
T Clamp(T Value, T Low, T High, bool& Clamped) {
    if (Value < Low) {
        Clamped = true;
        return Low;
    }
    if (Value > High) {
        Clamped = true;
        return High;
    }
    return Value;
}

// A float cut toward zero into the 64-bit range.
std::int64_t TruncateToInt64(long double Value, bool& Clamped) {
    // NaN must be caught first: it makes both range tests below false and would reach the cast,
    // whose result is then undefined.
    if (std::isnan(Value)) {
        Clamped = true;
        return 0;
    }
    const long double t = std::trunc(Value);
    // The two limits differ on purpose of the range: -2^63 is a valid 64-bit value and passes, but
    // 2^63 is one too large, so the upper test includes equality.
    if (t < -9223372036854775808.0L) {
        Clamped = true;
        return std::numeric_limits<std::int64_t>::min();
    }
    if (t >= 9223372036854775808.0L) {
        Clamped = true;
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(t);
}

}  // namespace

bool ConvertNumericValue(std::uint8_t SourceType, const std::uint8_t* SourceValue,
                         std::uint8_t TargetType, bool& Clamped, std::uint8_t* Out,
                         std::uint8_t TargetScale) {
    Clamped = false;
    const bool integerSource = IsIntegerType(SourceType);
    switch (TargetType) {
        case kTypeDate: {
            if (SourceType != kTypeTimestamp) return false;
            TTimeStamp stamp;
            // The milliseconds are rounded to a whole number before the split, and only the day
            // part is stored; a timestamp that cannot be split makes the conversion fail.
            if (!TryMSecsToTimeStamp(std::round(GetLEDouble(SourceValue)), stamp)) return false;
            PutLE32(Out, static_cast<std::uint32_t>(stamp.Date));
            return true;
        }
        case kTypeTimestamp:
            if (SourceType != kTypeDate) return false;
            PutLEDouble(Out, static_cast<double>(static_cast<std::int32_t>(GetLE32(SourceValue))) *
                                 kMSecsPerDay);
            return true;
        case kTypeBoolean:
            if (!integerSource) return false;
            PutLE16(Out, RawInteger(SourceType, SourceValue) != 0 ? 1 : 0);
            return true;
        case kTypeSmallInt:
        case kTypeWord:
        case kTypeInteger:
        case kTypeLargeInt: {
            // Every source goes through a 64-bit integer first and is then narrowed. Float 1e30 is
            // clamped to the 64-bit maximum and then, for a SmallInt target, to 32767; integer -1
            // becomes 0 for a Word.
            std::int64_t v;
            if (integerSource || SourceType == kTypeBoolean)
                v = RawInteger(SourceType, SourceValue);
            else if (SourceType == kTypeFloat)
                v = TruncateToInt64(GetLEDouble(SourceValue), Clamped);
            else if (SourceType == kTypeBcd)
                v = BcdValueToCurrency(LoadBcd(SourceValue)).Value / Currency::kScale;
            else
                return false;
            switch (TargetType) {
                case kTypeSmallInt:
                    PutLE16(Out, static_cast<std::uint16_t>(
                                     Clamp<std::int64_t>(v, -32768, 32767, Clamped)));
                    break;
                case kTypeWord:
                    PutLE16(Out,
                            static_cast<std::uint16_t>(Clamp<std::int64_t>(v, 0, 65535, Clamped)));
                    break;
                case kTypeInteger:
                    PutLE32(Out, static_cast<std::uint32_t>(Clamp<std::int64_t>(
                                     v, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max(), Clamped)));
                    break;
                // LargeInt covers the whole range of v, so it needs no second clamp.
                default: PutLE64(Out, static_cast<std::uint64_t>(v)); break;
            }
            return true;
        }
        case kTypeFloat:
            if (integerSource)
                PutLEDouble(Out, static_cast<double>(RawInteger(SourceType, SourceValue)));
            else if (SourceType == kTypeBcd)
                PutLEDouble(Out,
                            static_cast<double>(BcdValueToCurrency(LoadBcd(SourceValue)).Value) /
                                Currency::kScale);
            else
                return false;
            return true;
        case kTypeBcd: {
            // Counts units of 1/kScale. The product is formed in floating point because a large
            // integer times kScale could overflow 64-bit arithmetic; TruncateToInt64 then clamps
            // it and sets the flag.
            std::int64_t units;
            if (integerSource)
                units =
                    TruncateToInt64(static_cast<long double>(RawInteger(SourceType, SourceValue)) *
                                        Currency::kScale,
                                    Clamped);
            else if (SourceType == kTypeFloat)
                units = TruncateToInt64(
                    std::nearbyint(static_cast<long double>(GetLEDouble(SourceValue)) *
                                   Currency::kScale),
                    Clamped);
            else
                return false;
            TBcd bcd;
            CurrencyToBcdValue(TargetScale > 4 ? 4 : TargetScale, bcd, Currency::FromRaw(units));
            StoreBcd(bcd, Out);
            return true;
        }
        default: return false;
    }
}

TExpressionTree FoldToConstant(const TExpToken* Reference, TExpToken* Value, const void* Record,
                               TLocaleID Locale, TExpressionFieldCallback FieldCallback,
                               TExpressionOwner* Owner) {
    // The result lands in Value itself, overwriting what that node held; the new constant is
    // filled from there. An error raised by the evaluation leaves before anything is built.
    EvaluateExpression(Value, Record, Owner, Locale, FieldCallback);
    TExpressionTree constant = NewExpToken();
    constant->Kind = kNodeConstant;
    // An expression is stored as its printed text, so the constant still shows what it was
    // computed from; the position fields below likewise point to the source.
    constant->Text = Value->Kind == kNodeConstant ? Value->Text : ExpressionToText(Value);
    constant->Line = Value->Line;
    constant->Column = Value->Column;
    constant->Query = Value->Query;
    constant->AssignValue(*Value);
    constant->Fold = 0;
    if (constant->Type == kTypeString || constant->Type == Reference->Type || constant->IsNull)
        return constant;  // a NULL keeps its type: the NULL rules of texts depend on it

    // The constant takes the reference's type only when the value stays the same, so
    // that no comparison with it gives another answer.
    TExpressionTree converted = NewExpToken();
    bool clamped = false;
    if (!ConvertNumericValue(constant->Type, constant->Value(), Reference->Type, clamped,
                             converted->Value(), Reference->Scale))
        return constant;
    // Fold 1 marks a constant beyond the range of the reference type, such as 40000 against a
    // SmallInt. It keeps its own value and type, since the clamped 32767 would match other
    // records.
    if (clamped) {
        constant->Fold = 1;
        return constant;
    }
    if (constant->Type == kTypeBoolean && Reference->Type != kTypeBoolean)
        return constant;  // a Boolean compares as a truth value, a number exactly
    converted->Kind = kNodeConstant;
    converted->Type = Reference->Type;
    converted->Subtype = Reference->Subtype;
    converted->Size = Reference->Size;
    converted->Scale = Reference->Scale;
    // Catches the losses that Clamped does not report: 2.7 cut to 2 fails the equality and stays a
    // Float, while 2.0 passes and becomes the Integer 2. Likewise a Timestamp at noon stays one
    // against a Date, and one at midnight is converted.
    TExpToken same;
    same.Type = kTypeBoolean;
    ApplyBinaryOperator(kExpEqual, *constant, *converted, 0, same);
    if (ReadBooleanBits(same) == 0) return constant;
    // Copies the whole 34-byte value area, whatever the type, before the type fields are changed
    // to match it.
    std::memcpy(constant->Value(), converted->Value(), 34);
    constant->Type = Reference->Type;
    constant->Subtype = Reference->Subtype;
    constant->Size = Reference->Size;
    constant->Scale = Reference->Scale;
    return constant;
}

// Updates the constants in place, so pointers to them and the shape of the tree remain valid
// between calls. A null Node is ignored, and a constant with a SourceExpression ends the descent.
void RefoldDerivedConstants(TExpToken* Node, TLocaleID Locale, TExpressionFieldCallback FieldCallback,
                            TExpressionOwner* Owner) {
    if (!Node) return;
    if (Node->Kind == kNodeConstant && Node->SourceExpression) {
        TExpToken* source = Node->SourceExpression;
        if (source->Kind == kNodeColumn) {
            // A column's value taken as it is (a text, a NULL, or the constant's own
            // type): what FoldToConstant would give, without building a constant.
            EvaluateExpression(source, nullptr, Owner, Locale, FieldCallback);
            if (source->IsNull || source->Type == kTypeString || source->Type == Node->Type) {
                Node->AssignValue(*source);
                Node->Fold = 0;
                return;
            }
        }
        // Node is the reference, so its current type is the one the new value is converted to when
        // that is exact. A column source that reaches this point is evaluated a second time.
        TExpressionTree value = FoldToConstant(Node, Node->SourceExpression, nullptr, Locale, FieldCallback, Owner);
        Node->AssignValue(*value);
        return;
    }
    RefoldDerivedConstants(Node->Left, Locale, FieldCallback, Owner);
    RefoldDerivedConstants(Node->Right, Locale, FieldCallback, Owner);
    for (TExpToken* argument : Node->Arguments) RefoldDerivedConstants(argument, Locale, FieldCallback, Owner);
}

bool IsPrefixPattern(std::string_view Pattern, char Wildcard, char Escape) {
    std::string prefix;
    // The any-one character is 0, so here '_' counts as a literal: "a_b%" is a prefix pattern for
    // this test, whereas RewriteLike refuses it.
    return ParsePrefixPattern(Pattern, Wildcard, 0, Escape, prefix);
}

TExpressionTree OptimizeExpression(TExpToken* Tree, TExpressionOwner* Owner,
                                   TExpressionFieldCallback FieldCallback, bool NoPartialCompare,
                                   bool CaseInsensitive, TLocaleID Locale) {
    return Rewrite(Tree, TRewrite{Owner, FieldCallback, NoPartialCompare, CaseInsensitive, Locale});
}

// --- comparison operations

std::uint8_t MirroredComparisonCode(std::uint8_t Code) {
    switch (Code) {
        case kExpGreater: return kExpLess;
        case kExpLess: return kExpGreater;
        case kExpGreaterEqual: return kExpLessEqual;
        case kExpLessEqual: return kExpGreaterEqual;
        default: return Code;
    }
}

void MirrorComparison(TExpToken* Node) {
    const std::uint8_t mirrored = MirroredComparisonCode(Node->Code);
    // Codes without a mirror leave here, which also keeps the index into kTexts within 0 to 3.
    if (mirrored == Node->Code) return;
    Node->Code = mirrored;
    // The node's text follows, so that the condition prints as it now reads.
    static const char* const kTexts[] = {">", "<", ">=", "<="};  // kExpGreater .. kExpLessEqual
    // Needs the four ordering codes to be consecutive in the order of kTexts: for ">" the mirrored
    // code is kExpLess, index 1, giving "<".
    Node->Text = kTexts[mirrored - kExpGreater];
}

TExpToken* SwapOperands(TExpToken* Node) {
    // Both children keep the same parent, so no Parent link changes. The operator stays too, so
    // for an ordering comparison this alone changes the meaning.
    std::swap(Node->Left, Node->Right);
    return Node;
}

void ReverseComparison(TExpToken* Node) {
    MirrorComparison(Node);
    SwapOperands(Node);
}

namespace {

// Replaces the first slot that holds Old, searching Left, Right and then the arguments. It neither
// frees Old nor updates the Parent of Replacement; a null Parent means there is no slot to change.
void ReplaceInParent(TExpToken* Parent, const TExpToken* Old, TExpToken* Replacement) {
    if (!Parent) return;
    if (Parent->Left == Old) {
        Parent->Left = Replacement;
        return;
    }
    if (Parent->Right == Old) {
        Parent->Right = Replacement;
        return;
    }
    for (TExpToken*& argument : Parent->Arguments)
        if (argument == Old) {
            argument = Replacement;
            return;
        }
}

}  // namespace

void ExchangeTokens(TExpToken* A, TExpToken* B) {
    ReplaceInParent(A->Parent, A, B);
    ReplaceInParent(B->Parent, B, A);
}

// Repeated calls nest to the left: a, b, c give (a AND b) AND c. Condition must not be null once
// Variable holds a tree, as SetRight dereferences it.
void AppendAndCondition(TExpressionTree& Variable, TExpressionTree Condition) {
    if (!Variable) {
        Variable = std::move(Condition);
        return;
    }
    TExpressionTree node = NewExpToken();
    node->Kind = kNodeBinary;
    node->Code = kExpAnd;
    node->Text = "AND";
    // Type and size are set by hand because the node is built here; a stored Boolean takes 2
    // bytes.
    node->Type = kTypeBoolean;
    node->Size = 2;
    SetLeft(*node, std::move(Variable));
    SetRight(*node, std::move(Condition));
    Variable = std::move(node);
}

// --- tree tests

namespace {

// Walks Tree depth first: Hit decides a node by itself (true, false, or search its
// children: std::nullopt).
template <class THit>
bool Contains(const TExpToken* Tree, THit Hit) {
    if (!Tree) return false;
    // This tests whether Hit decided at all, not what it decided. A decided false skips only the
    // subtree of this node, and the search goes on with its siblings.
    if (const std::optional<bool> decided = Hit(*Tree)) return *decided;
    switch (Tree->Kind) {
        case kNodeUnary: return Contains(Tree->Left, Hit);
        case kNodeBinary:
        case kNodeCompare: return Contains(Tree->Left, Hit) || Contains(Tree->Right, Hit);
        case kNodeExtendedBinary:
        case kNodeFunction:
            for (const TExpToken* argument : Tree->Arguments)
                if (Contains(argument, Hit)) return true;
            return false;
        // Kinds not listed above count as leaves, so what they may hold is not searched.
        default: return false;
    }
}

}  // namespace

bool ContainsNot(const TExpToken* Tree) {
    return Contains(Tree, [](const TExpToken& n) -> std::optional<bool> {
        if (n.Kind == kNodeUnary) return n.Code == kExpNot;
        return std::nullopt;
    });
}

// Rewrite and RewriteOrFold use this to choose between rewriting and evaluating, so a node in
// which Contains finds no column is treated as computable without a record.
bool ContainsColumn(const TExpToken* Tree) {
    return Contains(Tree, [](const TExpToken& n) -> std::optional<bool> {
        if (n.Kind == kNodeColumn) return true;
        return std::nullopt;
    });
}

bool ContainsColumnOutsideAggregate(const TExpToken* Tree) {
    return Contains(Tree, [](const TExpToken& n) -> std::optional<bool> {
        if (n.Kind == kNodeColumn) return true;
        // Ends the search below an aggregate: SUM(x) * 2 gives false, SUM(x) + y gives true
        // because of y.
        if (n.Kind == kNodeFunction && IsAggregateCode(n.Code)) return false;
        return std::nullopt;
    });
}

bool ContainsConstant(const TExpToken* Tree) {
    return Contains(Tree, [](const TExpToken& n) -> std::optional<bool> {
        if (n.Kind == kNodeConstant) return true;
        return std::nullopt;
    });
}

bool ContainsTextSearch(const TExpToken* Tree) {
    return Contains(Tree, [](const TExpToken& n) -> std::optional<bool> {
        if (IsTextSearch(&n)) return true;
        return std::nullopt;
    });
}

bool ContainsAggregate(const TExpToken* Tree) {
    return Contains(Tree, [](const TExpToken& n) -> std::optional<bool> {
        // Only kNodeCompare nodes are skipped; a comparison that is still a kNodeBinary node has
        // both operands searched.
        if (n.Kind == kNodeCompare) return false;
        if (n.Kind == kNodeFunction && IsAggregateCode(n.Code)) return true;
        return std::nullopt;
    });
}

}  // namespace vovida
