/*
 * Checks an expression tree and gives its operator nodes their result type, subtype, size and
 * scale. VerifyNode sets the parent and hands the node to the method for its kind; operators
 * verify their operands first, turn date and time texts into values, check the operand types and
 * then derive the result. With WrapBooleanTests set, a plain Boolean or integer in a logical
 * position is rewritten in place as a comparison with TRUE. The type checks go through
 * RequireType, and a failed one ends in Raise, which throws, so an error can leave the tree partly
 * verified and partly rewritten.
 */
#include "storage/expr/expression_verifier.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/expr/expression_tree.h"
#include "storage/expr/expression_values.h"
#include "storage/lib/database_error.h"
#include "storage/lib/field_conversion.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// The names of the type list, in the order they are listed.
struct TTypeName {
    std::uint8_t Type;
    std::uint8_t Subtype;
    const char* Name;
};
// Each row is a pair of type and subtype because DescribeTypes looks for both: with the type
// Integer and the subtypes AutoInc and none allowed, a message names AutoInc and Integer.
constexpr TTypeName kTypeNames[] = {
    {kTypeString, kSubtypeFixedChar, "FixedChar"},
    {kTypeString, kSubtypeGuid, "GUID"},
    {kTypeString, kSubtypeNone, "String"},
    {kTypeBytes, kSubtypeNone, "Bytes"},
    {kTypeVarBytes, kSubtypeNone, "VarBytes"},
    {kTypeBoolean, kSubtypeNone, "Boolean"},
    {kTypeSmallInt, kSubtypeNone, "SmallInt"},
    {kTypeWord, kSubtypeNone, "Word"},
    {kTypeInteger, kSubtypeAutoInc, "AutoInc"},
    {kTypeInteger, kSubtypeNone, "Integer"},
    {kTypeLargeInt, kSubtypeNone, "LargeInt"},
    {kTypeFloat, kSubtypeCurrency, "Currency"},
    {kTypeFloat, kSubtypeNone, "Float"},
    {kTypeBcd, kSubtypeNone, "BCD"},
    {kTypeDate, kSubtypeNone, "Date"},
    {kTypeTime, kSubtypeNone, "Time"},
    {kTypeTimestamp, kSubtypeNone, "Timestamp"},
    {kTypeBlob, kSubtypeMemo, "Memo"},
    {kTypeBlob, kSubtypeGraphic, "Graphic"},
    {kTypeBlob, kSubtypeNone, "BLOB"},
};

// Joins names with ", ", the last comma followed by "or" when there are several.
std::string JoinWithOr(const std::vector<std::string>& Names, std::string Text) {
    // Text is what the list begins with. "NULL" with Date, Time and Timestamp gives "NULL, Date,
    // Time, or Timestamp". The "or" needs a second entry in Names, so "NULL" with Boolean alone
    // gives "NULL, Boolean", and an empty Text with one name gives just that name.
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (!Text.empty() || i > 0) Text += ", ";
        if (i > 0 && i + 1 == Names.size()) Text += "or ";
        Text += Names[i];
    }
    return Text;
}

bool IsMemo(const TExpToken* Node) {
    return Node->Type == kTypeBlob && Node->Subtype == kSubtypeMemo;
}

// The right operand set of = and <> (also of IN lists and BETWEEN bounds) and the
// compatibility rule share their text rules.
void TextRightSet(const TExpToken* Right, TCodeSet& Types, TCodeSet& Subtypes) {
    // The set depends on the right operand itself. A String is held to the string subtypes; for
    // anything else BLOB is taken in as well, so the message about a number, say, offers both
    // kinds of text.
    if (Right->Type == kTypeString) {
        Types = {kTypeString};
        Subtypes = kStringSubtypes;
    } else {
        Types = {kTypeString, kTypeBlob};
        Subtypes = kTextSubtypes;
    }
}

// What may stand beside a value of a type other than a text in = and <> and in the
// compatibility rule; false for a type without a rule.
bool ScalarRightSet(std::uint8_t LeftType, TCodeSet& Types, TCodeSet& Subtypes) {
    // Date and Timestamp may stand beside each other in either order, while Time goes with Time
    // alone.
    if (LeftType == kTypeDate || LeftType == kTypeTimestamp) {
        Types = {kTypeDate, kTypeTimestamp};
        Subtypes = kNoSubtype;
    } else if (LeftType == kTypeTime) {
        Types = {kTypeTime};
        Subtypes = kNoSubtype;
    } else if (LeftType == kTypeBoolean) {
        // Boolean and integers accept each other, so this branch and the integer branch have to be
        // changed together. Float and BCD are left out here, and their own branch leaves out
        // Boolean.
        Types = kIntegers | TCodeSet{kTypeBoolean};
        Subtypes = kIntegerSubtypes;
    } else if (IsIntegerType(LeftType)) {
        Types = kNumbers | TCodeSet{kTypeBoolean};
        Subtypes = kNumberSubtypes;
    } else if (LeftType == kTypeFloat || LeftType == kTypeBcd) {
        Types = kNumbers;
        Subtypes = kNumberSubtypes;
    } else if (LeftType == kTypeBytes || LeftType == kTypeVarBytes) {
        Types = {kTypeBytes, kTypeVarBytes};
        Subtypes = kNoSubtype;
    } else {
        // Both callers take false to mean that the right operand is not checked at all.
        return false;
    }
    return true;
}

}  // namespace

void TExpressionVerifier::SetColumnResolver(TExpressionQuery* Context, TColumnResolver Resolver) {
    // The context is handed back to the resolver with each column it looks up. Until a resolver is
    // set, VerifyColumn leaves column nodes as they are.
    resolverContext_ = Context;
    resolver_ = std::move(Resolver);
}

void TExpressionVerifier::VerifyExpression(TExpToken* Root, bool WrapBooleanTests, bool AllowNull) {
    // The root gets no parent, which WrapBooleanTest takes as a logical position: a bare Boolean
    // column that is the whole condition is wrapped too.
    if (Root) VerifyNode(Root, nullptr, AllowNull, WrapBooleanTests);
}

void TExpressionVerifier::VerifyNode(TExpToken* Node, TExpToken* Parent, bool AllowNull,
                                     bool WrapBooleanTests) {
    if (!Node) return;
    // Has to be set before the dispatch, because WrapBooleanTest decides by the parent whether the
    // node is a test.
    Node->Parent = Parent;
    switch (Node->Kind) {
        case kNodeUnary: VerifyUnary(Node, AllowNull, WrapBooleanTests); break;
        case kNodeBinary: VerifyBinary(Node, AllowNull, WrapBooleanTests); break;
        case kNodeExtendedBinary: VerifyExtended(Node, AllowNull, WrapBooleanTests); break;
        case kNodeColumn: VerifyColumn(Node, WrapBooleanTests); break;
        // A constant carries its type already, so there is nothing to derive and wrapping is the
        // one step left.
        case kNodeConstant: WrapBooleanTest(Node, WrapBooleanTests); break;
        case kNodeFunction: VerifyFunction(Node, AllowNull, WrapBooleanTests); break;
        default: break;  // partial comparisons are made after verification
    }
}

void TExpressionVerifier::VerifyUnary(TExpToken* Node, bool AllowNull, bool WrapBooleanTests) {
    VerifyNode(Node->Left, Node, AllowNull, WrapBooleanTests);
    if (!Node->Left) return;
    // Checked after the operand has been verified, since that may have changed its type: with
    // wrapping on, the integer column under a NOT is by now a Boolean comparison and passes.
    CheckUnaryOperand(Node->Code, Node->Left, AllowNull);
    Node->Type = UnaryResultType(Node->Code, Node->Left->Type);
    Node->Subtype = UnaryResultSubtype(Node->Code, Node->Left->Subtype);
    SetResultSize(*Node, Node->Left->Size);
    Node->Scale = Node->Left->Scale;
}

void TExpressionVerifier::VerifyBinary(TExpToken* Node, bool AllowNull, bool WrapBooleanTests) {
    VerifyNode(Node->Left, Node, AllowNull, WrapBooleanTests);
    VerifyNode(Node->Right, Node, AllowNull, WrapBooleanTests);
    TExpToken* left = Node->Left;
    TExpToken* right = Node->Right;
    if (!left || !right) return;
    // Tried in both directions because the constant may stand on either side; a call does nothing
    // unless its first node is temporal and its second a String constant. This must come before
    // the check, which would refuse a text beside a Date.
    CoerceDateTimeConstant(left, right);
    CoerceDateTimeConstant(right, left);
    CheckBinaryOperands(Node->Code, left, AllowNull, right);
    Node->Type = BinaryResultType(Node->Code, left->Type, right->Type);
    Node->Subtype =
        BinaryResultSubtype(Node->Code, left->Type, left->Subtype, right->Type, right->Subtype);
    // Cleared for all results; the BCD case below is the one that sets it again.
    Node->Scale = 0;
    if (Node->Code == kExpAdd && IsTextType(left->Type) && IsTextType(right->Type)) {
        // A joined text needs the room of both operands: sizes 11 and 6, each counting a
        // terminator, give 16.
        SetResultSize(*Node, JoinedTextSize(*left, *right));
        return;
    }
    switch (Node->Type) {
        case kTypeString: SetResultSize(*Node, std::max(left->Size, right->Size)); break;
        case kTypeBlob: SetResultSize(*Node, 8); break;
        case kTypeBcd:
            SetResultSize(*Node, FixedTypeValueSize(kTypeBcd));
            // The finer scale is kept, so operands with 2 and 4 decimal places give a result with
            // 4.
            Node->Scale = std::max(left->Scale, right->Scale);
            break;
        default: SetResultSize(*Node, FixedTypeValueSize(Node->Type)); break;
    }
}

void TExpressionVerifier::VerifyExtended(TExpToken* Node, bool AllowNull, bool WrapBooleanTests) {
    switch (Node->Code) {
        case kExpLike:
        case kExpNotLike:
            // The third argument may be absent, so the loop is bounded by the argument count as
            // well.
            for (std::size_t i = 0; i < 3 && i < Node->ArgumentCount(); ++i) {
                VerifyArgument(Node, i, AllowNull, WrapBooleanTests);
                if (TExpToken* argument = Node->GetArgument(i))
                    RequireStringOrMemo(argument, AllowNull);
            }
            break;
        case kExpInSelect:
        case kExpNotInSelect: {
            VerifyArgument(Node, 0, AllowNull, WrapBooleanTests);
            VerifyArgument(Node, 1, AllowNull, WrapBooleanTests);
            TExpToken* value = Node->GetArgument(0);
            TExpToken* subQuery = Node->GetArgument(1);
            if (value && subQuery) {
                CoerceDateTimeConstant(value, subQuery);
                CoerceDateTimeConstant(subQuery, value);
                // IN is a row of equality tests, so the value and the sub-query have to satisfy
                // the rules of =.
                CheckBinaryOperands(kExpEqual, value, AllowNull, subQuery);
            }
            break;
        }
        default: {  // IN (list), BETWEEN and their NOT forms
            VerifyArgument(Node, 0, AllowNull, WrapBooleanTests);
            TExpToken* value = Node->GetArgument(0);
            for (std::size_t i = 1; i < Node->ArgumentCount(); ++i) {
                // Verified before the test for nil below, so the entries get their types even when
                // the tested value is missing.
                VerifyArgument(Node, i, AllowNull, WrapBooleanTests);
                TExpToken* other = Node->GetArgument(i);
                if (!value || !other) continue;
                // A text constant in front takes the type of the first temporal entry and keeps it
                // for the entries after: in 'text' BETWEEN StartDate AND EndDate, the converted
                // value is what gets checked against EndDate.
                CoerceDateTimeConstant(value, other);
                CoerceDateTimeConstant(other, value);
                CheckBinaryOperands(kExpEqual, value, AllowNull, other);
            }
            break;
        }
    }
    Node->Type = kTypeBoolean;
    Node->Subtype = kSubtypeNone;
    // Two bytes, because a Boolean is stored as a 16-bit value.
    SetResultSize(*Node, 2);
    Node->Scale = 0;
}

void TExpressionVerifier::VerifyColumn(TExpToken* Node, bool WrapBooleanTests) {
    // A star names no single column, so there is nothing to look up.
    if (Node->Name == "*" || !resolver_) return;
    // The resolver gets the node by reference and returns false when it cannot resolve the column.
    // The steps below depend on the size and type the node has after this call.
    if (!resolver_(resolverContext_, *Node)) RaiseExpectedKind(Node, {kNodeColumn});
    // The size after resolving may exceed the buffer the node came with, and the buffer has to
    // hold a value of that size.
    if (Node->Size > Node->ValueCapacity()) Node->ResizeValue(Node->Size);
    WrapBooleanTest(Node, WrapBooleanTests);
}

void TExpressionVerifier::VerifyArgument(TExpToken* Node, std::size_t Index, bool AllowNull,
                                         bool WrapBooleanTests) {
    VerifyNode(Node->GetArgument(Index), Node, AllowNull, WrapBooleanTests);
}

// --- checks

void TExpressionVerifier::RequireType(const TExpToken* Node, const TCodeSet& Types, bool AllowNull,
                                      const TCodeSet& Subtypes) {
    // A NULL has the unknown type and passes before the sets are looked at, so callers need not
    // list it in Types.
    if (AllowNull && Node->Type == kTypeUnknown) return;
    // Type and subtype are tested separately, so two sets admit any combination of their members.
    // Where a subtype must go with one type, the caller splits the cases first, as
    // RequireStringOrMemo does.
    if (Types.Contains(Node->Type) && Subtypes.Contains(Node->Subtype)) return;
    RaiseExpectedTypes(Node, Types, Subtypes);
}

void TExpressionVerifier::RequireBlob(const TExpToken* Node, bool AllowNull) {
    RequireType(Node, {kTypeBlob}, AllowNull, {kSubtypeNone, kSubtypeMemo, kSubtypeGraphic});
}

void TExpressionVerifier::RequireScalar(const TExpToken* Node, bool AllowNull) {
    // Boolean, Bytes, VarBytes and BLOB are the types left out.
    RequireType(Node,
                {kTypeString, kTypeDate, kTypeSmallInt, kTypeInteger, kTypeFloat, kTypeBcd,
                 kTypeTime, kTypeTimestamp, kTypeWord, kTypeLargeInt},
                AllowNull,
                {kSubtypeNone, kSubtypeCurrency, kSubtypeAutoInc, kSubtypeFixedChar, kSubtypeGuid});
}

void TExpressionVerifier::RequireBooleanOrInteger(const TExpToken* Node, bool AllowNull) {
    RequireType(Node, kIntegers | TCodeSet{kTypeBoolean}, AllowNull, kIntegerSubtypes);
}

void TExpressionVerifier::RequireNumber(const TExpToken* Node, bool AllowNull) {
    RequireType(Node, kNumbers, AllowNull, kNumberSubtypes);
}

void TExpressionVerifier::RequireNumberOrTemporal(const TExpToken* Node, bool AllowNull) {
    RequireType(Node, kNumbers | kTemporal, AllowNull, kNumberSubtypes);
}

void TExpressionVerifier::RequireInteger(const TExpToken* Node, bool AllowNull) {
    RequireType(Node, kIntegers, AllowNull, kIntegerSubtypes);
}

void TExpressionVerifier::RequireTemporal(const TExpToken* Node, bool AllowNull) {
    RequireType(Node, kTemporal, AllowNull, kNoSubtype);
}

void TExpressionVerifier::RequireStringOrMemo(const TExpToken* Node, bool AllowNull) {
    if (Node->Type == kTypeString)
        RequireType(Node, {kTypeString}, AllowNull, kStringSubtypes);
    else
        RequireType(Node, {kTypeBlob}, AllowNull, {kSubtypeMemo});
}

void TExpressionVerifier::RequireColumn(const TExpToken* Node) {
    if (Node->Kind != kNodeColumn) RaiseExpectedKind(Node, {kNodeColumn});
}

void TExpressionVerifier::RequireConstant(const TExpToken* Node) {
    if (Node->Kind != kNodeConstant) RaiseExpectedKind(Node, {kNodeConstant});
}

void TExpressionVerifier::RequireColumnOrConstant(const TExpToken* Node) {
    if (Node->Kind != kNodeColumn && Node->Kind != kNodeConstant)
        RaiseExpectedKind(Node, {kNodeColumn, kNodeConstant});
}

void TExpressionVerifier::CheckUnaryOperand(std::uint8_t Code, const TExpToken* Operand,
                                            bool AllowNull) {
    if (Code == kExpNot)
        RequireType(Operand, {kTypeBoolean}, AllowNull, kNoSubtype);
    else
        RequireType(Operand, kNumbers, AllowNull, kNumberSubtypes);
}

void TExpressionVerifier::CheckBinaryOperands(std::uint8_t Code, const TExpToken* Left,
                                              bool AllowNull, const TExpToken* Right) {
    // The check has two steps: the left operand is held to what the operator takes at all, then
    // its type chooses the sets for the right operand, which the last line tests. A Date before a
    // minus, for example, asks for an integer or another Date. A return inside the switch leaves
    // the right operand unchecked.
    const std::uint8_t lt = Left->Type;
    TCodeSet types;
    TCodeSet subtypes;
    // The text rule shared by =, the ordering comparisons and +: a String or memo
    // on the left takes texts, any other BLOB nothing.
    auto textRule = [&]() {
        // When the sets stay empty, RequireType refuses every right operand except an allowed
        // NULL.
        if (lt == kTypeString || IsMemo(Left)) TextRightSet(Right, types, subtypes);
        // other BLOBs: the empty sets
    };
    switch (Code) {
        case kExpEqual:
        case kExpNotEqual:
            RequireType(Left, TCodeSet::All(), AllowNull,
                        {kSubtypeNone, kSubtypeCurrency, kSubtypeMemo, kSubtypeGraphic,
                         kSubtypeAutoInc, kSubtypeFixedChar, kSubtypeGuid});
            // A NULL on the left gives no type to choose the sets by, so the right operand is
            // accepted as it is. The other operators do the same.
            if (lt == kTypeUnknown) return;
            if (lt == kTypeString || lt == kTypeBlob)
                textRule();
            else if (!ScalarRightSet(lt, types, subtypes))
                return;
            break;
        case kExpGreater:
        case kExpLess:
        case kExpGreaterEqual:
        case kExpLessEqual: {
            TCodeSet left = TCodeSet::All();
            // Booleans can be tested for equality but have no order, so TRUE < FALSE is refused.
            left.Exclude(kTypeBoolean);
            RequireType(Left, left, AllowNull,
                        {kSubtypeNone, kSubtypeCurrency, kSubtypeMemo, kSubtypeAutoInc,
                         kSubtypeFixedChar, kSubtypeGuid});
            if (lt == kTypeUnknown) return;
            if (lt == kTypeString || lt == kTypeBlob) {
                textRule();
            } else if (IsNumericType(lt)) {
                // Narrower than the rule of =, where an integer may also stand beside a Boolean.
                types = kNumbers;
                subtypes = kNumberSubtypes;
            } else if (lt == kTypeDate || lt == kTypeTimestamp) {
                types = {kTypeDate, kTypeTimestamp};
                subtypes = kNoSubtype;
            } else if (lt == kTypeTime) {
                types = {kTypeTime};
                subtypes = kNoSubtype;
            } else {
                return;  // Bytes and VarBytes: not checked
            }
            break;
        }
        case kExpAdd:
            RequireType(Left,
                        {kTypeString, kTypeDate, kTypeBlob, kTypeSmallInt, kTypeInteger, kTypeFloat,
                         kTypeBcd, kTypeTime, kTypeTimestamp, kTypeWord, kTypeLargeInt},
                        AllowNull,
                        {kSubtypeNone, kSubtypeCurrency, kSubtypeMemo, kSubtypeAutoInc,
                         kSubtypeFixedChar, kSubtypeGuid});
            if (lt == kTypeUnknown) return;
            if (lt == kTypeString || lt == kTypeBlob) {
                textRule();
            } else if (IsTemporalType(lt)) {
                // Dates and times move by whole numbers: Date + 1 passes and Date + 1.5 does not.
                // The branches below hold the same rule with the operands the other way round.
                types = kIntegers;
                subtypes = kIntegerSubtypes;
            } else if (IsIntegerType(lt)) {
                types = kNumbers | kTemporal;
                subtypes = kNumberSubtypes;
            } else {
                types = kNumbers;
                subtypes = kNumberSubtypes;
            }
            break;
        case kExpSubtract:
            RequireType(Left, kNumbers | kTemporal, AllowNull, kNumberSubtypes);
            if (lt == kTypeUnknown) return;
            if (lt == kTypeDate) {
                // A Date takes another Date but not a Timestamp; only a Timestamp on the left
                // accepts all the temporal types.
                types = kIntegers | TCodeSet{kTypeDate};
                subtypes = kIntegerSubtypes;
            } else if (lt == kTypeTime) {
                types = kIntegers | TCodeSet{kTypeTime};
                subtypes = kIntegerSubtypes;
            } else if (lt == kTypeTimestamp) {
                types = kIntegers | kTemporal;
                subtypes = kIntegerSubtypes;
            } else {
                // A number on the left takes numbers alone: 5 - Date is refused, although 5 + Date
                // passes.
                types = kNumbers;
                subtypes = kNumberSubtypes;
            }
            break;
        case kExpMultiply:
        case kExpDivide:
            RequireType(Left, kNumbers, AllowNull, kNumberSubtypes);
            if (lt == kTypeUnknown) return;
            types = kNumbers;
            subtypes = kNumberSubtypes;
            break;
        case kExpMod:
            RequireType(Left, kIntegers, AllowNull, kIntegerSubtypes);
            if (lt == kTypeUnknown) return;
            types = kIntegers;
            subtypes = kIntegerSubtypes;
            break;
        case kExpAnd:
        case kExpOr:
            RequireType(Left, {kTypeBoolean}, AllowNull, kNoSubtype);
            // RequireType has passed, so a left operand that is not Boolean can only be an allowed
            // NULL here.
            if (lt != kTypeBoolean) return;
            types = {kTypeBoolean};
            subtypes = kNoSubtype;
            break;
        // Operator codes without a rule pass unchecked.
        default: return;
    }
    RequireType(Right, types, AllowNull, subtypes);
}

void TExpressionVerifier::CheckComparable(const TExpToken* First, const TExpToken* Second,
                                          bool AllowNull) {
    // Any type and subtype may come first here, Graphic included. Unlike the rule of =, a BLOB
    // that is no memo is then allowed beside another BLOB.
    RequireType(First, TCodeSet::All(), AllowNull, TCodeSet::All());
    const std::uint8_t ft = First->Type;
    TCodeSet types;
    TCodeSet subtypes;
    if (ft == kTypeString) {
        TextRightSet(Second, types, subtypes);
    } else if (IsMemo(First)) {
        // Split by the second type so that the memo subtype goes with BLOB and the string subtypes
        // with String; a BLOB beside a memo has to be a memo too.
        if (Second->Type == kTypeString) {
            types = {kTypeString};
            subtypes = kStringSubtypes;
        } else {
            types = {kTypeBlob};
            subtypes = {kSubtypeMemo};
        }
    } else if (ft == kTypeBlob) {
        types = {kTypeBlob};
        subtypes = {kSubtypeNone, kSubtypeMemo, kSubtypeGraphic};
    } else if (!ScalarRightSet(ft, types, subtypes)) {
        return;
    }
    RequireType(Second, types, AllowNull, subtypes);
}

// --- result types

std::uint8_t TExpressionVerifier::UnaryResultType(std::uint8_t Code, std::uint8_t OperandType) {
    // NOT yields a Boolean even over a NULL. The other unary operators keep the type of the
    // operand, so a SmallInt stays a SmallInt and a NULL stays unknown.
    return Code == kExpNot ? kTypeBoolean : OperandType;
}

std::uint8_t TExpressionVerifier::UnaryResultSubtype(std::uint8_t Code,
                                                     std::uint8_t OperandSubtype) {
    return Code == kExpNot ? kSubtypeNone : OperandSubtype;
}

namespace {

// The result of + - * between two numbers; 0 when the pair is not numeric.
std::uint8_t NumberResult(std::uint8_t L, std::uint8_t R) {
    // Integers narrower than 32 bits widen: SmallInt with SmallInt gives Integer. One LargeInt is
    // enough to make the result LargeInt.
    if (IsIntegerType(L) && IsIntegerType(R))
        return L == kTypeLargeInt || R == kTypeLargeInt ? kTypeLargeInt : kTypeInteger;
    // Float wins over both BCD and integers, and BCD wins over integers.
    if (IsIntegerType(L) && R == kTypeFloat) return kTypeFloat;
    if (IsIntegerType(L) && R == kTypeBcd) return kTypeBcd;
    if (L == kTypeFloat && IsNumericType(R)) return kTypeFloat;
    if (L == kTypeBcd && (R == kTypeBcd || IsIntegerType(R))) return kTypeBcd;
    if (L == kTypeBcd && R == kTypeFloat) return kTypeFloat;
    return kTypeUnknown;
}

// One direction of the result table.
std::uint8_t LookupResult(std::uint8_t Code, std::uint8_t L, std::uint8_t R) {
    switch (Code) {
        case kExpAdd:
            // Tested before the general text case, so two Strings stay a String and the next line
            // is reached only when at least one side is a BLOB.
            if (L == kTypeString && R == kTypeString) return kTypeString;
            if (IsTextType(L) && IsTextType(R)) return kTypeBlob;
            // Mixed pairs stand here in one order only, Date before the integer but Time and
            // Timestamp behind it; BinaryResultType finds the other order by swapping.
            if (L == kTypeDate && IsIntegerType(R)) return kTypeDate;
            if (IsIntegerType(L) && R == kTypeTime) return kTypeTime;
            if (IsIntegerType(L) && R == kTypeTimestamp) return kTypeTimestamp;
            return NumberResult(L, R);
        case kExpSubtract:
            if ((L == kTypeDate || L == kTypeTime || L == kTypeTimestamp) && IsIntegerType(R))
                return L;
            // The difference of two Dates or two Times is an Integer. Once a Timestamp takes part,
            // the next test makes it a Float.
            if ((L == kTypeDate && R == kTypeDate) || (L == kTypeTime && R == kTypeTime))
                return kTypeInteger;
            if ((L == kTypeTimestamp && IsTemporalType(R)) ||
                (R == kTypeTimestamp && (L == kTypeDate || L == kTypeTime)))
                return kTypeFloat;
            return NumberResult(L, R);
        case kExpMultiply: return NumberResult(L, R);
        case kExpDivide:
            // Dividing two integers gives a Float, so the result type of 7 / 2 has room for the
            // fraction, while NumberResult would make it an Integer.
            if (IsIntegerType(L) && (IsIntegerType(R) || R == kTypeFloat)) return kTypeFloat;
            if (IsIntegerType(L) && R == kTypeBcd) return kTypeBcd;
            if (L == kTypeFloat && IsNumericType(R)) return kTypeFloat;
            if (L == kTypeBcd && (R == kTypeBcd || IsIntegerType(R))) return kTypeBcd;
            if (L == kTypeBcd && R == kTypeFloat) return kTypeFloat;
            return kTypeUnknown;
        case kExpMod:
            if (IsIntegerType(L) && IsIntegerType(R))
                return L == kTypeLargeInt || R == kTypeLargeInt ? kTypeLargeInt : kTypeInteger;
            return kTypeUnknown;
        default: return kTypeUnknown;
    }
}

}  // namespace

std::uint8_t TExpressionVerifier::BinaryResultType(std::uint8_t Code, std::uint8_t LeftType,
                                                   std::uint8_t RightType) {
    if (IsComparisonCode(Code) || Code == kExpAnd || Code == kExpOr) return kTypeBoolean;
    const std::uint8_t result = LookupResult(Code, LeftType, RightType);
    // For Time + 5 the first lookup finds nothing, and the swapped one, integer before Time, gives
    // Time. The swap does not tell 5 - Date from Date - 5, so VerifyBinary calls
    // CheckBinaryOperands first, which refuses the former.
    return result != kTypeUnknown ? result : LookupResult(Code, RightType, LeftType);
}

std::uint8_t TExpressionVerifier::BinaryResultSubtype(std::uint8_t Code, std::uint8_t LeftType,
                                                      std::uint8_t LeftSubtype,
                                                      std::uint8_t RightType,
                                                      std::uint8_t RightSubtype) {
    if (Code != kExpAdd && Code != kExpSubtract && Code != kExpMultiply && Code != kExpDivide)
        return kSubtypeNone;
    const std::uint8_t result = BinaryResultType(Code, LeftType, RightType);
    // Currency on either side carries over to a numeric result: a Currency times an Integer is a
    // Float with the subtype Currency.
    if ((LeftSubtype == kSubtypeCurrency || RightSubtype == kSubtypeCurrency) &&
        IsNumericType(result))
        return kSubtypeCurrency;
    // A text joined with a BLOB is a memo. Other results lose their subtype, so two FixedChar
    // texts joined make a plain String.
    if (Code == kExpAdd && (LeftType == kTypeBlob || RightType == kTypeBlob)) return kSubtypeMemo;
    return kSubtypeNone;
}

// --- conversions in place

void TExpressionVerifier::CoerceDateTimeConstant(const TExpToken* Typed, TExpToken* Other) {
    // Only constants are converted. A String column beside a Date keeps its type and is left to
    // the operand check.
    if (!IsTemporalType(Typed->Type) || Other->Kind != kNodeConstant || Other->Type != kTypeString)
        return;
    // The text is parsed in a copy, since the conversion puts the value in the place of the text.
    // The block starts zeroed and the copy stops one byte short of its end, so the text in it is
    // terminated whatever its length.
    std::uint8_t work[kExpValueBlockSize] = {};
    const std::string_view text = TextValue(*Other);
    if (!text.empty())
        std::memcpy(work, text.data(), std::min<std::size_t>(text.size(), sizeof work - 1));
    // A NULL text constant is an error as well and does not reach the parser.
    if (Other->IsNull || !ParseTemporalConstant(work, Typed->Type))
        RaiseExpectedTypes(Other, kTemporal, kNoSubtype);
    const std::uint32_t size = FixedTypeValueSize(Typed->Type);
    // Clears up to the longer of the old text and the new value, so that no characters of the text
    // remain behind the value.
    std::memset(Other->Value(), 0, std::max<std::uint32_t>(Other->Size, size));
    std::memcpy(Other->Value(), work, size);
    // From here on the constant counts as a value of Typed's type, which is what the operand check
    // sees. Its Text is not touched, so messages and plans still show the source text.
    Other->Type = Typed->Type;
    Other->Size = Typed->Size;
    Other->Scale = Typed->Scale;
}

void TExpressionVerifier::WrapBooleanTest(TExpToken* Node, bool WrapBooleanTests) {
    if (!WrapBooleanTests) return;
    // Integers count as tests too, since = accepts an integer beside a Boolean.
    if (Node->Type != kTypeBoolean && !IsIntegerType(Node->Type)) return;
    if (const TExpToken* parent = Node->Parent) {
        // A value is a test of its own only under NOT, AND or OR, or as the root. In A = B the
        // parent is a comparison, so neither operand is wrapped; in A AND B = C only A is.
        const bool logical =
            (parent->Kind == kNodeUnary && parent->Code == kExpNot) ||
            (parent->Kind == kNodeBinary && (parent->Code == kExpAnd || parent->Code == kExpOr));
        if (!logical) return;
    }
    // The node's content moves into a new node that becomes the left operand.
    TExpressionTree copy = NewExpToken();
    // The node keeps its address and becomes the comparison, because the parent, and the caller at
    // the root, hold a pointer to it. For a column Active the tree turns into Active = TRUE, with
    // the column in the copy.
    copy->Assign(*Node);
    copy->Line = Node->Line;
    copy->Column = Node->Column;
    copy->Link = Node->Link;
    copy->CustomFunction = Node->CustomFunction;
    copy->Parent = Node;
    // The operands and arguments still name the old node as their parent; they now hang below the
    // copy.
    if (copy->Left) copy->Left->Parent = copy.get();
    if (copy->Right) copy->Right->Parent = copy.get();
    for (TExpToken* argument : copy->Arguments)
        if (argument) argument->Parent = copy.get();

    TExpressionTree constant = NewBooleanConstant("TRUE", true);
    // The constant has no place in the source, so it takes the position of the tested node, where
    // an error about it is then reported.
    constant->Line = Node->Line;
    constant->Column = Node->Column;
    constant->Query = Node->Query;
    constant->Parent = Node;

    // What described the old content is replaced or cleared field by field. Line, Column, Query
    // and Parent stay, so the comparison takes the exact place of the old node.
    Node->Text = std::string("=");
    Node->Kind = kNodeBinary;
    Node->Code = kExpEqual;
    Node->Name.clear();
    Node->TableName.clear();
    Node->FieldNumber = 0;
    Node->SourceTable = nullptr;
    Node->CustomFunction = nullptr;
    Node->IsNull = false;
    Node->Type = kTypeBoolean;
    Node->Subtype = kSubtypeNone;
    Node->Size = 2;
    Node->Scale = 0;
    // The arguments and operands now belong to the copy. Dropping them here, and overwriting Left
    // and Right below, leaves them with one owner; otherwise freeing the tree would delete them
    // twice.
    Node->Arguments.clear();
    Node->Left = copy.release();
    Node->Right = constant.release();
}

// --- errors

void TExpressionVerifier::Raise(const std::string& Detail, std::int32_t Line, std::int32_t Column) {
    const std::string detail = ToShortString(Detail);
    // The callback runs first and may throw its own error. The throw below covers an absent
    // callback and one that returns, so the checks can rely on this call not coming back.
    if (ErrorRaiser) ErrorRaiser(ErrorCode, DatabaseName, TableName, detail, Line, Column);
    throw EDatabaseError(detail);
}

void TExpressionVerifier::RaiseExpectedTypes(const TExpToken* Node, const TCodeSet& Types,
                                             const TCodeSet& Subtypes) {
    Raise("Expected " + DescribeTypes(Types, Subtypes) + " but instead found " + Node->Text +
              " in " + Context,
          Node->Line, Node->Column);
}

void TExpressionVerifier::RaiseExpected(const TExpToken* Node, const std::string& Words) {
    Raise("Expected " + Words + " but instead found " + Node->Text + " in " + Context, Node->Line,
          Node->Column);
}

void TExpressionVerifier::RaiseExpectedKind(const TExpToken* Node,
                                            std::initializer_list<std::uint8_t> Kinds) {
    RaiseExpected(Node, DescribeKinds(Kinds));
}

void TExpressionVerifier::RaiseError(std::int32_t Line, std::int32_t Column,
                                     const std::string& Text) {
    Raise(Text + " in " + Context, Line, Column);
}

void TExpressionVerifier::RaiseNodeError(TExpToken* Node, const std::string& Text) {
    // The error is placed at the latest operand: for A + B that is the position of B. Node must
    // not be nil, as the result is used without a test.
    const TExpToken* at = FindLatestNode(Node);
    RaiseError(at->Line, at->Column, Text);
}

std::string TExpressionVerifier::DescribeTypes(const TCodeSet& Types, const TCodeSet& Subtypes) {
    std::vector<std::string> names;
    // A name is listed when its type and its subtype are both in the sets. Empty sets match no
    // row, and the text is then just "NULL expression".
    for (const TTypeName& member : kTypeNames)
        if (Types.Contains(member.Type) && Subtypes.Contains(member.Subtype))
            names.push_back(member.Name);
    return JoinWithOr(names, "NULL") + " expression";
}

std::string TExpressionVerifier::DescribeKinds(std::initializer_list<std::uint8_t> Kinds) {
    std::vector<std::uint8_t> sorted(Kinds);
    // Sorted by kind number, so the wording does not depend on the order in which a caller lists
    // the kinds.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> names;
    for (std::uint8_t kind : sorted) names.push_back(NodeKindName(kind));
    return JoinWithOr(names, "");
}

}  // namespace vovida
