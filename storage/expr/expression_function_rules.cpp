// The function half of the expression verifier: the checks and result types of
// every function, the common type of the conditional functions, CAST and the sizes
// of SQL data types.
#include <algorithm>
#include <cstring>

#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_values.h"
#include "storage/expr/expression_verifier.h"
#include "storage/lib/field_conversion.h"

namespace vovida {

namespace {

// Callers that leave Scale out clear any scale the node had before, so a rule that must keep the
// argument's scale has to go through CopyResult or pass it.
void SetResult(TExpToken& Node, std::uint8_t Type, std::uint8_t Subtype, std::uint32_t Size,
               std::uint8_t Scale = 0) {
    Node.Type = Type;
    Node.Subtype = Subtype;
    SetResultSize(Node, Size);
    Node.Scale = Scale;
}

// Unlike StringRule this keeps the argument's scale, which matters for ABS, ROUND and the
// aggregates over a BCD.
void CopyResult(TExpToken& Node, const TExpToken& Argument) {
    SetResult(Node, Argument.Type, Argument.Subtype, Argument.Size, Argument.Scale);
}

// A memo BLOB for a BLOB argument, else the argument's type and subtype; its size.
void StringRule(TExpToken& Node, const TExpToken& Argument) {
    // Whatever subtype the BLOB argument has, the result is a memo, because these functions
    // produce text. Both branches reset the scale to 0.
    if (Argument.Type == kTypeBlob)
        SetResult(Node, kTypeBlob, kSubtypeMemo, Argument.Size);
    else
        SetResult(Node, Argument.Type, Argument.Subtype, Argument.Size);
}

// Only a literal NULL counts, not a column that may turn out NULL for some record. A missing
// argument (nullptr) gives false, so callers must still test the pointer before using it.
bool IsNullConstant(const TExpToken* Node) {
    return Node && Node->Kind == kNodeConstant && Node->IsNull;
}

// The text of a String constant converted to the stored form of Type in Value;
// false when it does not read.
bool ParseTemporalText(const TExpToken& Constant, std::uint8_t Type, std::uint8_t* Value) {
    // The parser works in place: it receives the text in this buffer and leaves the stored form
    // there. Working on a copy keeps the constant intact when the text does not read, so the
    // caller can try the next type. At most sizeof work - 1 bytes are copied into the zeroed
    // block, so the text is always terminated.
    std::uint8_t work[kExpValueBlockSize] = {};
    const std::string_view text = TextValue(Constant);
    if (!text.empty())
        std::memcpy(work, text.data(), std::min<std::size_t>(text.size(), sizeof work - 1));
    if (Constant.IsNull || !ParseTemporalConstant(work, Type)) return false;
    // Value is written only on success and must have room for the fixed size of Type;
    // CoerceExtractSource passes 8 bytes.
    std::memcpy(Value, work, FixedTypeValueSize(Type));
    return true;
}

}  // namespace

// Works bottom up: the arguments are verified first, then checked against the function's rule, and
// last the node gets its own type, subtype, size and scale from them. CAST and custom functions
// leave early because they verify their arguments themselves.
void TExpressionVerifier::VerifyFunction(TExpToken* Node, bool AllowNull, bool WrapBooleanTests) {
    const std::uint8_t code = Node->Code;
    if (code == kExpCast) {
        VerifyCast(Node, AllowNull, WrapBooleanTests);
        return;
    }
    if (code == kExpCustomFunction) {
        VerifyCustomFunction(Node, AllowNull, WrapBooleanTests);
        return;
    }
    // This has to come before the rules below, which read the Type, Size and Scale that
    // verification gives the arguments.
    for (std::size_t i = 0; i < Node->ArgumentCount(); ++i)
        VerifyArgument(Node, i, AllowNull, WrapBooleanTests);
    // Raises on a missing argument, so the rules can dereference the result without a test.
    // Optional arguments must therefore be guarded by ArgumentCount before arg is called, as
    // SUBSTRING, ROUND and RAND do.
    auto arg = [&](std::size_t Index) -> TExpToken* {
        TExpToken* argument = Node->GetArgument(Index);
        if (!argument) RaiseExpected(Node, "expression");
        return argument;
    };

    // The range test relies on the EXTRACT codes being contiguous from year to millisecond. The
    // coercion comes first because a String constant must have become a Date, Time or Timestamp
    // before RequireTemporal looks at its type.
    if (code >= kExpExtractYear && code <= kExpExtractMSecond) {
        CoerceExtractSource(arg(0));
        RequireTemporal(arg(0), AllowNull);
        SetResult(*Node, kTypeInteger, kSubtypeNone, 4);
        return;
    }
    switch (code) {
        case kExpSum:
        case kExpRunSum:
        case kExpAvg: {
            TExpToken* a = arg(0);
            if (code == kExpAvg)
                RequireNumberOrTemporal(a, AllowNull);
            else
                RequireNumber(a, AllowNull);
            // Sums are one step wider than their input so that many rows fit: SmallInt and Word
            // add up in an Integer, Integer in a LargeInt. An untyped argument gives a Float, and
            // the remaining types, including the Date, Time and Timestamp that only AVG admits,
            // keep their own type and scale.
            if (a->Type == kTypeSmallInt || a->Type == kTypeWord)
                SetResult(*Node, kTypeInteger, kSubtypeNone, 4);
            else if (a->Type == kTypeInteger)
                SetResult(*Node, kTypeLargeInt, kSubtypeNone, 8);
            else if (a->Type == kTypeUnknown)
                SetResult(*Node, kTypeFloat, kSubtypeNone, 8);
            else
                CopyResult(*Node, *a);
            return;
        }
        // The argument is not asked for, so COUNT is accepted without one and with one of any
        // type.
        case kExpCount: SetResult(*Node, kTypeInteger, kSubtypeNone, 4); return;
        case kExpMin:
        case kExpMax: {
            TExpToken* a = arg(0);
            RequireScalar(a, AllowNull);
            if (a->Type == kTypeUnknown) {
                SetResult(*Node, kTypeFloat, kSubtypeNone, 8);
            } else {
                CopyResult(*Node, *a);
                // The smallest or largest value of an auto-increment column is a plain number, so
                // the special subtype must not travel to the result.
                if (Node->Subtype == kSubtypeAutoInc) Node->Subtype = kSubtypeNone;
            }
            return;
        }
        case kExpStdDev:
            RequireNumber(arg(0), AllowNull);
            SetResult(*Node, kTypeFloat, kSubtypeNone, 8);
            return;
        case kExpUpper:
        case kExpLower:
            RequireStringOrMemo(arg(0), AllowNull);
            StringRule(*Node, *arg(0));
            return;
        case kExpSubstring:
            RequireStringOrMemo(arg(0), AllowNull);
            RequireInteger(arg(1), AllowNull);
            // The length is optional. The result keeps the full size of the source text, since the
            // start and length may only be known for each record.
            if (Node->ArgumentCount() > 2) RequireInteger(arg(2), AllowNull);
            StringRule(*Node, *arg(0));
            return;
        case kExpReplace:
            for (std::size_t i = 0; i < 3; ++i) RequireStringOrMemo(arg(i), AllowNull);
            // The third argument alone shapes the result; the first two are only checked to be
            // texts.
            StringRule(*Node, *arg(2));
            return;
        case kExpPosition:
        case kExpOccurs:
            RequireStringOrMemo(arg(0), AllowNull);
            RequireStringOrMemo(arg(1), AllowNull);
            SetResult(*Node, kTypeInteger, kSubtypeNone, 4);
            return;
        case kExpLeftTrim:
        case kExpRightTrim:
        case kExpAllTrim:
            RequireStringOrMemo(arg(0), AllowNull);
            RequireStringOrMemo(arg(1), AllowNull);
            // Here the second argument gives the result's type and size, not the first as in most
            // text functions.
            StringRule(*Node, *arg(1));
            return;
        case kExpLength:
            RequireStringOrMemo(arg(0), AllowNull);
            SetResult(*Node, kTypeInteger, kSubtypeNone, 4);
            return;
        case kExpLeft:
        case kExpRight:
            RequireStringOrMemo(arg(0), AllowNull);
            RequireInteger(arg(1), AllowNull);
            StringRule(*Node, *arg(0));
            return;
        case kExpRepeat: {
            TExpToken* text = arg(0);
            RequireStringOrMemo(text, AllowNull);
            RequireInteger(arg(1), AllowNull);
            StringRule(*Node, *text);
            // With a constant count the size can be computed: the terminator is taken off, the
            // text multiplied and the terminator added again. A text of Size 3 repeated 4 times
            // gives (3 - 1) * 4 + 1 = 9. The product is taken in 64 bits so that it cannot
            // overflow before the clamp, and a negative count ends at 1. With any other count the
            // node keeps the text's own size.
            if (arg(1)->Kind == kNodeConstant) {
                // Only the size is set here: the evaluator grows the value buffer for
                // the text it makes.
                const std::int64_t size = (static_cast<std::int64_t>(text->Size) - 1) *
                                              GetIntegerValue(arg(1)->Type, arg(1)->Value()) +
                                          1;
                Node->Size =
                    static_cast<std::uint32_t>(std::clamp<std::int64_t>(size, 1, kMaxRepeatLength));
            }
            return;
        }
        case kExpConcat: {
            TExpToken* a = arg(0);
            TExpToken* b = arg(1);
            RequireStringOrMemo(a, AllowNull);
            RequireStringOrMemo(b, AllowNull);
            // Typed exactly like the + operator on the same two operands, so both spellings of a
            // concatenation give the same result type.
            SetResult(*Node, BinaryResultType(kExpAdd, a->Type, b->Type),
                      BinaryResultSubtype(kExpAdd, a->Type, a->Subtype, b->Type, b->Subtype),
                      JoinedTextSize(*a, *b));
            return;
        }
        case kExpYearsFromMSecs:
        case kExpDaysFromMSecs:
        case kExpHoursFromMSecs:
        case kExpMinsFromMSecs:
        case kExpSecsFromMSecs:
        case kExpMSecsFromMSecs:
        case kExpSign:
            RequireNumber(arg(0), AllowNull);
            SetResult(*Node, kTypeInteger, kSubtypeNone, 4);
            return;
        case kExpIf:
            RequireBooleanOrInteger(arg(0), AllowNull);
            // The common type starts at argument 1 because argument 0 is the condition, whose type
            // must not influence the result.
            ResolveCommonType("IF", 1, AllowNull, WrapBooleanTests, Node);
            return;
        case kExpCoalesce:
            ResolveCommonType("COALESCE", 0, AllowNull, WrapBooleanTests, Node);
            return;
        // The first argument is verified above but left out of the common type, so it may be of a
        // type that does not compare with the two values after it.
        case kExpIfNull: ResolveCommonType("IFNULL", 1, AllowNull, WrapBooleanTests, Node); return;
        case kExpAbs:
            RequireNumber(arg(0), AllowNull);
            CopyResult(*Node, *arg(0));
            return;
        case kExpRound:
        case kExpTruncate:
            RequireNumber(arg(0), AllowNull);
            if (Node->ArgumentCount() > 1) RequireInteger(arg(1), AllowNull);
            CopyResult(*Node, *arg(0));
            return;
        case kExpMod: {
            TExpToken* a = arg(0);
            TExpToken* b = arg(1);
            RequireInteger(a, AllowNull);
            RequireInteger(b, AllowNull);
            // The type follows the operands as for the MOD operator, and the size follows the
            // type.
            const std::uint8_t type = BinaryResultType(kExpMod, a->Type, b->Type);
            SetResult(*Node, type, kSubtypeNone, FixedTypeValueSize(type));
            return;
        }
        case kExpACos:
        case kExpASin:
        case kExpATan:
        case kExpCos:
        case kExpCot:
        case kExpDegrees:
        case kExpExp:
        case kExpLog:
        case kExpLog10:
        case kExpRadians:
        case kExpSin:
        case kExpSqrt:
        case kExpTan:
            RequireNumber(arg(0), AllowNull);
            SetResult(*Node, kTypeFloat, kSubtypeNone, 8);
            return;
        case kExpATan2:
        case kExpPower:
            RequireNumber(arg(0), AllowNull);
            RequireNumber(arg(1), AllowNull);
            SetResult(*Node, kTypeFloat, kSubtypeNone, 8);
            return;
        case kExpCeiling:
        case kExpFloor:
            RequireNumber(arg(0), AllowNull);
            SetResult(*Node, kTypeLargeInt, kSubtypeNone, 8);
            return;
        case kExpPi: SetResult(*Node, kTypeFloat, kSubtypeNone, 8); return;
        case kExpRand:
            if (Node->ArgumentCount() > 0) RequireInteger(arg(0), AllowNull);
            SetResult(*Node, kTypeFloat, kSubtypeNone, 8);
            return;
        case kExpTextSearch:
        case kExpTextOccurs:
            RequireStringOrMemo(arg(0), AllowNull);
            RequireStringOrMemo(arg(1), AllowNull);
            // The second argument must be a column itself, not an expression over one.
            RequireColumn(arg(1));
            if (code == kExpTextSearch) {
                SetResult(*Node, kTypeBoolean, kSubtypeNone, 2);
                WrapBooleanTest(Node, WrapBooleanTests);
            } else {
                SetResult(*Node, kTypeInteger, kSubtypeNone, 4);
            }
            return;
        case kExpLastAutoInc:
        case kExpIdentCurrent: {
            TExpToken* table = arg(0);
            RequireStringOrMemo(table, AllowNull);
            RequireConstant(table);
            SetResult(*Node, kTypeInteger, kSubtypeNone, 4);
            // The table name has to be a constant because the source table is looked up now, from
            // its text, and not per record. The test keeps a node that already has its table from
            // registering it again; without a resolver context the table stays unset.
            if (!Node->SourceTable && resolverContext_)
                Node->SourceTable =
                    resolverContext_->AddFunctionSourceTable(std::string(TextValue(*table)));
            return;
        }
        case kExpNullIf:
            ResolveCommonType("NULLIF", 0, AllowNull, WrapBooleanTests, Node);
            // A node that already has a third argument keeps it. The new constant takes the node's
            // position, query and parent like a parsed argument, and release hands it over to the
            // node.
            if (Node->ArgumentCount() < 3) {
                // Working storage of the evaluator for the comparison of the two values.
                TExpressionTree scratch = NewBooleanConstant("", false);
                scratch->Line = Node->Line;
                scratch->Column = Node->Column;
                scratch->Query = Node->Query;
                scratch->Parent = Node;
                Node->SetArgument(2, scratch.release());
            }
            return;
        // The second argument holds the results and got its common type when the loop above
        // verified it, so copying is enough.
        case kExpCase: CopyResult(*Node, *arg(1)); return;
        case kExpCaseConditions:
            // Like the condition of IF, each condition may be a Boolean or an integer. This node
            // gets no type of its own.
            for (TExpToken* condition : Node->Arguments)
                if (condition) RequireBooleanOrInteger(condition, AllowNull);
            return;
        case kExpCaseResults:
            ResolveCommonType("CASE..THEN", 0, AllowNull, WrapBooleanTests, Node);
            return;
        default: return;  // CURRENT_DATE and the like keep the parser's type
    }
}

// Gives Node one type that fits the arguments from index First on: it rejects a list of NULL
// constants, brings neighbours to comparable types and then takes the type of the widest. Name
// only appears in the error text. AllowNull is not consulted, since a NULL among the values is
// accepted in any case.
void TExpressionVerifier::ResolveCommonType(const std::string& Name, std::size_t First,
                                            bool AllowNull, bool WrapBooleanTests,
                                            TExpToken* Node) {
    (void)AllowNull;
    const std::size_t count = Node->ArgumentCount();
    bool allNull = true;
    for (std::size_t i = First; i < count; ++i)
        if (!IsNullConstant(Node->GetArgument(i))) allNull = false;
    // If there is no argument at First at all, the flag is still true and the error is raised at
    // the node itself.
    if (allNull) {
        TExpToken* at = Node->GetArgument(First);
        RaiseNodeError(at ? at : Node, "At least one of the " + Name +
                                           " expression arguments must be a non-NULL value");
    }
    // Each value is compared with its right neighbour only. Both coercion directions are tried, so
    // a text constant may stand on either side of the date or time value. This must run before the
    // widest value is chosen, because a coerced constant has a new type and size.
    for (std::size_t i = First; i + 1 < count; ++i) {
        TExpToken* a = Node->GetArgument(i);
        TExpToken* b = Node->GetArgument(i + 1);
        if (!a || !b) continue;
        CoerceDateTimeConstant(a, b);
        CoerceDateTimeConstant(b, a);
        CheckComparable(a, b, true);
    }
    // The widest value wins; NULL constants never do.
    const TExpToken* first = Node->GetArgument(First);
    // The first value is only a starting point. If it is a NULL constant of unknown type, the
    // first typed value replaces it below.
    Node->Type = first->Type;
    Node->Subtype = first->Subtype;
    Node->Size = first->Size;
    Node->Scale = first->Scale;
    for (std::size_t i = First; i < count; ++i) {
        const TExpToken* a = Node->GetArgument(i);
        if (!a || IsNullConstant(a)) continue;
        // Type, subtype, size and scale are taken together from one argument, so they always
        // belong together. The tests are strict, so on a tie the earlier argument stays: of texts
        // with Sizes 11, 21 and 21 the second wins.
        if (a->Size > Node->Size || a->Scale > Node->Scale ||
            (Node->Type == kTypeUnknown && a->Type != kTypeUnknown)) {
            Node->Type = a->Type;
            Node->Subtype = a->Subtype;
            Node->Size = a->Size;
            Node->Scale = a->Scale;
        }
    }
    // The loop only assigned the fields; the final size is applied once, through SetResultSize.
    SetResultSize(*Node, Node->Size);
    WrapBooleanTest(Node, WrapBooleanTests);
}

// Rewrites a String constant into the first of Date, Time and Timestamp that its text reads as, so
// the order of the list decides. Other nodes are left alone and judged by the caller's
// RequireTemporal. A NULL constant reads as none of them and ends in the error.
void TExpressionVerifier::CoerceExtractSource(TExpToken* Source) {
    if (Source->Kind != kNodeConstant || Source->Type != kTypeString) return;
    for (const std::uint8_t type : {kTypeDate, kTypeTime, kTypeTimestamp}) {
        std::uint8_t value[8] = {};
        if (!ParseTemporalText(*Source, type, value)) continue;
        // The parsed value sits in a local buffer because the text it came from is about to be
        // overwritten. The old text may be longer than the new value, so its whole size, and at
        // least 8 bytes, is cleared within the capacity.
        std::memset(Source->Value(), 0,
                    std::min(Source->ValueCapacity(), std::max<std::uint32_t>(Source->Size, 8)));
        std::memcpy(Source->Value(), value, FixedTypeValueSize(type));
        Source->Type = type;
        Source->Subtype = kSubtypeNone;
        Source->Size = FixedTypeValueSize(type);
        Source->Scale = 0;
        return;
    }
    RaiseExpectedTypes(Source, kTemporal, kNoSubtype);
}

// Compares each argument with the declared parameter type. The result type is not set here; the
// node keeps the one it came with.
void TExpressionVerifier::VerifyCustomFunction(TExpToken* Node, bool AllowNull,
                                               bool WrapBooleanTests) {
    const TExpressionFunction* function = owner_ ? owner_->FindFunction(Node->Text) : nullptr;
    // An unknown name raises nothing at this point; the arguments are verified all the same.
    if (!function) {
        for (std::size_t i = 0; i < Node->ArgumentCount(); ++i)
            VerifyArgument(Node, i, AllowNull, WrapBooleanTests);
        return;
    }
    for (std::size_t i = 0; i < function->Params.size() && i < Node->ArgumentCount(); ++i) {
        VerifyArgument(Node, i, AllowNull, WrapBooleanTests);
        TExpToken* argument = Node->GetArgument(i);
        if (!argument) continue;
        // A stand-alone node with the declared type lets CheckComparable do the work. It carries
        // the argument's line and column, so an error names the place of the argument whichever of
        // the two nodes it is raised for.
        TExpToken declared;
        declared.Type = function->Params[i].Type;
        declared.Subtype = function->Params[i].Subtype;
        declared.Line = argument->Line;
        declared.Column = argument->Column;
        CheckComparable(&declared, argument, AllowNull);
    }
    WrapBooleanTest(Node, WrapBooleanTests);
}

// The node's Type is already the target type. Only argument 0 is an expression to verify;
// arguments 1 and 2 are the length and scale, which SetDataTypeSize reads. The source must be
// verified first, since its size may become the size of the result.
void TExpressionVerifier::VerifyCast(TExpToken* Node, bool AllowNull, bool WrapBooleanTests) {
    VerifyArgument(Node, 0, AllowNull, WrapBooleanTests);
    const TExpToken* source = Node->GetArgument(0);
    if (!source) RaiseExpected(Node, "expression");
    // A NULL constant can be cast to every type, so its own type is not checked.
    if (!IsNullConstant(source)) CheckCastSource(source, Node, AllowNull);
    SetDataTypeSize(Node);
    WrapBooleanTest(Node, WrapBooleanTests);
}

// Checks the target type itself, then whether the source can be converted to it. A Timestamp, for
// example, can become a Date or a Time, but a Time cannot become a Date, nor a Date a number.
void TExpressionVerifier::CheckCastSource(const TExpToken* Source, const TExpToken* CastNode,
                                          bool AllowNull) {
    RequireType(CastNode, TCodeSet::All(), AllowNull, TCodeSet::All());
    switch (CastNode->Type) {
        case kTypeBoolean:
        case kTypeSmallInt:
        case kTypeInteger:
        case kTypeFloat:
        case kTypeBcd:
        case kTypeWord:
        case kTypeLargeInt:
            RequireType(Source,
                        {kTypeString, kTypeBoolean, kTypeSmallInt, kTypeInteger, kTypeFloat,
                         kTypeBcd, kTypeBytes, kTypeWord, kTypeVarBytes, kTypeLargeInt},
                        AllowNull,
                        {kSubtypeNone, kSubtypeCurrency, kSubtypeAutoInc, kSubtypeFixedChar});
            return;
        case kTypeDate:
            RequireType(Source, {kTypeString, kTypeDate, kTypeBytes, kTypeTimestamp, kTypeVarBytes},
                        AllowNull, {kSubtypeNone, kSubtypeFixedChar});
            return;
        case kTypeTime:
            RequireType(Source, {kTypeString, kTypeBytes, kTypeTime, kTypeTimestamp, kTypeVarBytes},
                        AllowNull, {kSubtypeNone, kSubtypeFixedChar});
            return;
        case kTypeTimestamp:
            RequireType(
                Source,
                {kTypeString, kTypeDate, kTypeBytes, kTypeTime, kTypeTimestamp, kTypeVarBytes},
                AllowNull, {kSubtypeNone, kSubtypeFixedChar});
            return;
        default: return;  // String, BLOB, Bytes and VarBytes take any source
    }
}

// Sets the size of the node's data type from its optional length (argument 1) and scale (argument
// 2), or else from the source (argument 0). The source may be missing as well, in which case texts
// and byte types fall back to 10.
void TExpressionVerifier::SetDataTypeSize(TExpToken* Node) {
    static const std::string kLengthError =
        "Length argument must be greater than 0 and less than or equal to 512";
    TExpToken* source = Node->GetArgument(0);
    TExpToken* length = Node->GetArgument(1);
    TExpToken* scale = Node->GetArgument(2);
    // The length is read from the value buffer during verification, and a NULL length is not
    // allowed.
    auto lengthValue = [&]() {
        RequireInteger(length, false);
        return GetIntegerValue(length->Type, length->Value());
    };
    switch (Node->Type) {
        case kTypeString:
            // The size of a GUID is fixed, so a length argument is ignored.
            if (Node->Subtype == kSubtypeGuid) {
                SetResultSize(*Node, 39);
            } else if (length) {
                const std::int32_t n = lengthValue();
                const std::int32_t most = Node->Subtype == kSubtypeWideChar ? 256 : 512;
                if (n < 1 || n > most) RaiseNodeError(Node, kLengthError);
                // The length counts characters and the size also counts the terminator: a length
                // of 20 gives Size 21.
                SetResultSize(*Node, static_cast<std::uint32_t>(n) + 1);
            } else {
                SetResultSize(*Node, source ? source->Size : 10);
            }
            break;
        case kTypeBlob:
            if (source) SetResultSize(*Node, source->Size);
            break;
        case kTypeBcd:
            // The stored size is the same for every BCD. The length is not read; it only has to be
            // present for the scale to be taken.
            SetResultSize(*Node, FixedTypeValueSize(kTypeBcd));
            if (length && scale) {
                RequireInteger(scale, false);
                Node->Scale =
                    static_cast<std::uint8_t>(GetIntegerValue(scale->Type, scale->Value()));
                if (Node->Scale > 4)
                    RaiseNodeError(scale,
                                   "Scale argument must be an integer less than or equal to 4 but "
                                   "greater than or equal to 0");
            }
            break;
        case kTypeBytes:
        case kTypeVarBytes: {
            // Byte values have no terminator, so the length is the size. The limits also hold for
            // a size inherited from the source: without a length argument, a source of more than
            // 512 bytes raises the error.
            const std::int64_t n = length ? lengthValue() : source ? source->Size : 10;
            if (n < 1 || n > 512) RaiseNodeError(Node, kLengthError);
            SetResultSize(*Node, static_cast<std::uint32_t>(n));
            break;
        }
        default:
            // FixedTypeValueSize gives 0 for a type without a fixed size, and then the node's size
            // stays as it is.
            if (const std::uint32_t size = FixedTypeValueSize(Node->Type))
                SetResultSize(*Node, size);
            break;
    }
}

}  // namespace vovida
