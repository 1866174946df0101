// Filter conditions turned into record bitmaps while reading as few records as
// possible, and rated for the SQL planner.
//
// Rating gives every node of a condition a level: 2 when indexes alone answer it
// (a comparison of an indexed column with a constant, IN and BETWEEN over
// constants, TEXTSEARCH over the text index, AND and OR of such), 1 when indexes
// narrow the records that are then tested, 0 when it is tested record by record;
// with estimates also a record count and a cost in bytes read. In an AND chain the
// best condition moves to the front, since an AND hands only its left side's
// records to its right side. Building walks the rated tree: index ranges are
// scanned into bitmaps and combined, and what indexes can't answer is evaluated
// record by record over the candidates left.
//
// Only the first key field of an index counts. A comparison whose constant does
// not have the column's own type, or a string constant longer than the column,
// rates 0: its key would not be the value the evaluator compares with.

#include <algorithm>
#include <cstring>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/field_storage.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/expr/expression_values.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

bool IsAndNode(const TExpToken* Node) {
    return Node && Node->Kind == kNodeBinary && Node->Code == kExpAnd;
}

bool IsOrNode(const TExpToken* Node) {
    return Node && Node->Kind == kNodeBinary && Node->Code == kExpOr;
}

// A comparison: the plain form, or the rewriter's partial or case-insensitive one.
bool IsComparisonNode(const TExpToken* Node) {
    return Node && (Node->Kind == kNodeBinary || Node->Kind == kNodeCompare) &&
           IsComparisonCode(Node->Code);
}

// The conditions an AND chain joins, left to right.
void CollectConjuncts(TExpToken* Node, std::vector<TExpToken*>& Conjuncts) {
    if (IsAndNode(Node)) {
        CollectConjuncts(Node->Left, Conjuncts);
        CollectConjuncts(Node->Right, Conjuncts);
        return;
    }
    Conjuncts.push_back(Node);
}

// column = constant as the rewriter leaves it (column on the left, whole values).
bool IsColumnEquality(const TExpToken* Node) {
    return IsComparisonNode(Node) && Node->Code == kExpEqual &&
           !(Node->Kind == kNodeCompare && (Node->PartialLength != 0 || Node->CaseInsensitive)) &&
           Node->Left && Node->Left->Kind == kNodeColumn && Node->Right &&
           Node->Right->Kind == kNodeConstant;
}

bool IsOrdering(std::uint8_t Operator) {
    return Operator >= kExpGreater && Operator <= kExpLessEqual;
}

// Bytes a per-record walk reads in one run.
constexpr std::int32_t kScanRunBytes = 64 * 1024;

// The Boolean value of an evaluated condition.
bool ConditionHolds(const TExpToken& Node) {
    return !Node.IsNull && Node.Value() && GetLE16(Node.Value()) != 0;
}

// The comparison an index scans for a column of type ColumnType compared by
// Operator with a NULL constant of type ConstantType, as the evaluator decides it;
// 0 when it selects nothing. Texts put in order (two texts by >, <, >= or <=, a
// text and the untyped NULL by >= or <=) take a NULL as the empty text, the lowest
// of all: > NULL holds for every text but the NULL, >= NULL for all, < NULL for
// none, <= NULL for the NULL. Any other pair compares a NULL only by = and <>, and
// by >= and <= as by = (both NULL); > and < never hold.
std::uint8_t NullComparison(std::uint8_t Operator, std::uint8_t ColumnType, std::uint8_t ConstantType) {
    if (Operator == kExpEqual || Operator == kExpNotEqual) return Operator;
    const bool inclusive = Operator == kExpGreaterEqual || Operator == kExpLessEqual;
    if (IsTextType(ColumnType) && (IsTextType(ConstantType) || (ConstantType == kTypeUnknown && inclusive)))
        return Operator == kExpLess ? 0 : Operator;
    return inclusive ? kExpEqual : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Index choice and keys of constants

std::int32_t TDataCursor::ChooseIndexForField(std::int32_t FieldNumber,
                                              bool CaseInsensitive) const {
    const TFieldDefinition* field = FindTableFieldDefByNumber(FieldNumber);
    if (!field) return -1;
    std::int32_t best = -1;
    std::int32_t bestSize = 0;
    for (std::int32_t slot = 0; slot <= Table->GetSecondaryIndexCount(); ++slot) {
        const TIndexDefinition* index = Table->GetIndexDef(slot);
        if (!index || index->ListedFieldCount() < 1 || index->FieldNumbers[0] != FieldNumber)
            continue;
        if (field->FieldType == kTypeString && index->CaseInsensitive != CaseInsensitive) continue;
        if (best < 0 || index->KeySize < bestSize) {
            best = slot;
            bestSize = index->KeySize;
        }
    }
    return best;
}

bool TDataCursor::SelectIndexForField(std::int32_t FieldNumber, bool CaseInsensitive) {
    const std::int32_t slot = ChooseIndexForField(FieldNumber, CaseInsensitive);
    if (slot < 0) return false;
    SetActiveIndex(static_cast<std::uint8_t>(slot));
    return true;
}

const TFieldDefinition* TDataCursor::KeyColumnField(const TExpToken* Operand,
                                                    bool CaseFlag) const {
    if (!Operand) return nullptr;
    const TExpToken* column = nullptr;
    if (Operand->Kind == kNodeColumn)
        column = Operand;
    else if (CaseFlag && IsCaseConversionOfColumn(Operand))
        column = Operand->GetArgument(0);
    if (!column || column->FieldNumber == 0) return nullptr;
    const TFieldDefinition* field =
        FindTableFieldDefByNumber(static_cast<std::int16_t>(column->FieldNumber));
    if (!field || field->FieldType == kTypeBlob) return nullptr;
    // The index keeps texts in the table's order: filters comparing them under
    // another locale test them record by record.
    if (field->FieldType == kTypeString && GetFilterLocale() != LocaleID) return nullptr;
    return field;
}

bool TDataCursor::ConstantFitsKey(const TFieldDefinition& Field, const TExpToken* Constant) {
    if (!Constant || Constant->Kind != kNodeConstant) return false;
    if (Constant->IsNull) return true;
    if (Constant->Type != Field.FieldType || !Constant->Value()) return false;
    if (Field.FieldType == kTypeString)
        return Constant->GetTextValue().size() < static_cast<std::size_t>(Field.PhysicalSize);
    return Constant->ValueCapacity() >= Field.PhysicalSize;
}

void TDataCursor::BuildConstantKey(const TFieldDefinition& Field, const TExpToken& Constant,
                                   std::uint8_t* Key) const {
    std::memset(Key, 0, static_cast<std::size_t>(GetKeySize()));
    if (Constant.IsNull) return;
    Key[0] = 1;
    std::vector<std::uint8_t> value(std::max<std::size_t>(Field.PhysicalSize, 8), 0);
    if (Field.FieldType == kTypeString) {
        const std::string text = Constant.GetTextValue();
        std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
    } else {
        std::memcpy(value.data(), Constant.Value(), Field.PhysicalSize);
        // Booleans are kept as 0 or 1.
        if (Field.FieldType == kTypeBoolean) PutLE16(value.data(), GetLE16(value.data()) != 0);
    }
    ConvertFieldValueToKey(Field, value.data(), Key, ActiveIndexDef.CaseInsensitive, LocaleID);
}

TDataCursor::TKeyRange TDataCursor::ComparisonRange(std::uint8_t Operator,
                                                    const TFieldDefinition& Field,
                                                    std::uint32_t PartialLength,
                                                    const TExpToken& Constant,
                                                    bool SecondHalf) const {
    TKeyRange range;
    BuildConstantKey(Field, Constant, range.Low.data());
    if (Field.FieldType != kTypeString || LocaleID == 0) {
        BuildRangeKeys(Operator, Field.FieldType, SecondHalf, Constant.IsNull, range.High.data(),
                       range.Low.data(),
                       static_cast<std::uint16_t>(std::min<std::uint32_t>(PartialLength, 0xFFFF)),
                       GetFieldKeySize(Field));
        return range;
    }
    // Strings under a locale: a locale's order is no order of bytes, so the key
    // just after (or before) a value can't be made by stepping its last byte.
    // Strict bounds leave out the value's own keys instead. NULL is the lowest
    // string.
    const std::int32_t fill = Constant.IsNull ? 1
                              : PartialLength != 0
                                  ? static_cast<std::int32_t>(PartialLength) + 1
                                  : GetFieldKeySize(Field) + 1;
    std::uint8_t* low = range.Low.data();
    std::uint8_t* high = range.High.data();
    std::memcpy(high, low, static_cast<std::size_t>(GetKeySize()));
    if (Operator == kExpNotEqual && Constant.IsNull) {
        low[0] = 1;
        high[0] = 1;
        Operator = kExpEqual;
    }
    // A descending first field runs the other way.
    if (ActiveIndexDef.DescendingFields[0]) Operator = MirroredComparisonCode(Operator);
    switch (Operator) {
        case kExpGreater:
            FillKeyHigh(low, fill);
            range.LowExclusive = true;
            HighestKey(high);
            break;
        case kExpGreaterEqual:
            FillKeyLow(low, fill);
            HighestKey(high);
            break;
        case kExpLess:
            FillKeyLow(high, fill);
            range.HighExclusive = true;
            LowestKey(low);
            break;
        case kExpLessEqual:
            FillKeyHigh(high, fill);
            LowestKey(low);
            break;
        default:  // = and the prefix of <>
            FillKeyLow(low, fill);
            FillKeyHigh(high, fill);
            break;
    }
    return range;
}

bool TDataCursor::EqualityPrefixBitmap(TRecordsBitmap& Bitmap,
                                       std::vector<const TExpToken*>& Equalities) {
    // The constant of each field an equality names (the first one on a field).
    std::vector<std::pair<std::int32_t, const TExpToken*>> values;
    for (const TExpToken* equality : Equalities) {
        const TFieldDefinition* field = KeyColumnField(equality->Left, false);
        if (!field || !KeyBytesDecideEquality(field->FieldType) ||
            !ConstantFitsKey(*field, equality->Right))
            continue;
        bool named = false;
        for (const auto& value : values) named = named || value.first == field->FieldNumber;
        if (!named) values.emplace_back(field->FieldNumber, equality->Right);
    }
    auto constantOf = [&](std::int32_t FieldNumber) -> const TExpToken* {
        for (const auto& value : values)
            if (value.first == FieldNumber) return value.second;
        return nullptr;
    };
    std::int32_t best = -1;
    std::int32_t bestFields = 1;
    for (std::int32_t slot = 0; slot <= Table->GetSecondaryIndexCount(); ++slot) {
        const TIndexDefinition* index = Table->GetIndexDef(slot);
        if (!index) continue;
        std::int32_t fields = 0;
        while (fields < index->ListedFieldCount() && constantOf(index->FieldNumbers[fields])) ++fields;
        if (fields > bestFields) {
            best = slot;
            bestFields = fields;
        }
    }
    if (best < 0) return false;
    TIndexSwitch use(*this, static_cast<std::uint8_t>(best));
    TKeyRange range;
    TKeyBuffer part{};
    std::int32_t length = 0;
    for (std::int32_t i = 0; i < bestFields; ++i) {
        const TFieldDefinition& field = KeyFieldDefs[static_cast<std::size_t>(i)];
        const std::int32_t size = GetFieldKeySize(field) + 1;
        BuildConstantKey(field, *constantOf(field.FieldNumber), part.data());
        std::memcpy(range.Low.data() + length, part.data(), static_cast<std::size_t>(size));
        length += size;
    }
    range.High = range.Low;
    FillKeyLow(range.Low.data(), length);
    FillKeyHigh(range.High.data(), length);
    ScanRange(range, Bitmap);
    // What is left for the records: equalities on other fields, and a second
    // equality on a field of the range with another constant.
    const TIndexDefinition& index = *Table->GetIndexDef(best);
    std::vector<const TExpToken*> undecided;
    for (const TExpToken* equality : Equalities) {
        const TFieldDefinition* field = KeyColumnField(equality->Left, false);
        bool decided = false;
        for (std::int32_t i = 0; field && i < bestFields && !decided; ++i)
            decided = index.FieldNumbers[i] == field->FieldNumber &&
                      constantOf(field->FieldNumber) == equality->Right;
        if (!decided) undecided.push_back(equality);
    }
    Equalities = std::move(undecided);
    return true;
}

std::int64_t TDataCursor::IndexCost(std::int32_t Count) const {
    const std::int64_t cost = static_cast<std::int64_t>(GetKeySize()) * Count;
    // The bytes of the keys, with the pages around them.
    return cost + static_cast<std::int64_t>(cost * (ActiveIndexDef.Compression == icNone ? 0.4
                                                                                         : 0.3));
}

// ---------------------------------------------------------------------------
// Counting and scanning key ranges

std::int32_t TDataCursor::CountKeysInRange(const std::uint8_t* LowKey,
                                           const std::uint8_t* HighKey) {
    if (CompareKeys(LowKey, HighKey, GetKeySize()) > 0) return 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    // Two counted descents; a page changed under either starts both again.
    for (;;) {
        if (!FindRangeBound(LowKey, true, first)) continue;
        if (!FindRangeBound(HighKey, false, last)) continue;
        break;
    }
    EndRead();
    if (first < 1 || last < 1) return 0;
    return std::max(last - first + 1, 0);
}

void TDataCursor::ScanKeyRangeToBitmap(const std::uint8_t* LowKey, const std::uint8_t* HighKey,
                                       TRecordsBitmap& Bitmap) {
    TKeyRange range;
    const auto size = static_cast<std::size_t>(GetKeySize());
    std::memcpy(range.Low.data(), LowKey, size);
    std::memcpy(range.High.data(), HighKey, size);
    ScanRange(range, Bitmap);
}

void TDataCursor::ScanRange(const TKeyRange& Range, TRecordsBitmap& Bitmap) {
    Bitmap.ClearAll();
    const std::int32_t size = GetKeySize();
    if (CompareKeys(Range.Low.data(), Range.High.data(), size) > 0) return;
    for (;;) {
        TPinnedIndexPage leaf(*this);
        std::int32_t entry = 0;
        std::int32_t position = 0;
        const TRootPageResult result =
            DescendToLeaf(dsAtOrAfter, Range.Low.data(), leaf, entry, position);
        if (result == rpRetry) continue;
        if (result == rpEmpty) break;
        // The leaf's last entry is still below the low key (or is it, for a strict
        // bound): the range starts after it, maybe on the next leaf.
        const int order = CompareKeys(leaf.Page->GetEntryKey(entry), Range.Low.data(), size);
        if (order < 0 || (order == 0 && Range.LowExclusive)) ++entry;
        if (ScanKeysToBitmap(*leaf.Page, entry, Bitmap, Range.High.data(), Range.HighExclusive))
            break;
        Bitmap.ClearAll();
    }
    EndRead();
}

void TDataCursor::BuildRangeBitmap() {
    if (!RangeActive) return;
    RangeBitmap.SetSize(Table->GetPhysicalRecordCount());
    ScanKeyRangeToBitmap(RangeStartKey.data(), RangeEndKey.data(), RangeBitmap);
}

// ---------------------------------------------------------------------------
// Estimates

std::int32_t TDataCursor::EstimateComparisonKeys(std::uint8_t Operator,
                                                 const TFieldDefinition& Column,
                                                 std::uint32_t PartialLength,
                                                 const TExpToken* Constant) {
    TExpToken null;
    null.IsNull = true;
    const TExpToken& constant = Constant ? *Constant : null;
    if (constant.IsNull) {
        Operator = NullComparison(Operator, Column.FieldType, constant.Type);
        if (Operator == 0) return 0;
    }
    auto count = [&](const TKeyRange& Range) {
        return CountKeysInRange(Range.Low.data(), Range.High.data());
    };
    if (Operator == kExpNotEqual && !constant.IsNull) {
        if (PartialLength != 0)
            return std::max(Table->GetPhysicalRecordCount() -
                                count(ComparisonRange(kExpEqual, Column, PartialLength, constant,
                                                      false)),
                            0);
        return count(ComparisonRange(kExpLess, Column, 0, constant, true)) +
               count(ComparisonRange(kExpGreater, Column, 0, constant, true));
    }
    return count(ComparisonRange(Operator, Column, PartialLength, constant, false));
}

// ---------------------------------------------------------------------------
// Rating

std::uint8_t TDataCursor::CombineAndOptLevels(std::uint8_t A, std::uint8_t B) {
    if (A == kFilterOptimized && B == kFilterOptimized) return kFilterOptimized;
    if (A == kFilterUnoptimized && B == kFilterUnoptimized) return kFilterUnoptimized;
    return kFilterPartiallyOptimized;
}

std::uint8_t TDataCursor::CombineOrOptLevels(std::uint8_t A, std::uint8_t B) {
    if (A == kFilterOptimized && B == kFilterOptimized) return kFilterOptimized;
    if (A != kFilterUnoptimized && B != kFilterUnoptimized) return kFilterPartiallyOptimized;
    return kFilterUnoptimized;
}

std::uint8_t TDataCursor::GetOptimizeLevel(TExpToken* Node, bool Estimate) {
    if (!Node) return kFilterUnoptimized;
    TIndexSwitch indexes(*this, ActiveIndex);
    RateNode(Node, Estimate, indexes);
    indexes.Restore();
    return Node->OptimizeLevel;
}

bool TDataCursor::IsTextSearchOfIndexedColumn(const TExpToken* Call) const {
    if (!IsTextSearch(Call)) return false;
    const TExpToken* search = Call->GetArgument(0);
    const TExpToken* column = Call->GetArgument(1);
    if (!search || search->Kind != kNodeConstant || search->IsNull ||
        search->Type != kTypeString || !column || column->Kind != kNodeColumn)
        return false;
    const TIndexDefinition* text = Table->GetIndexDef(kTextIndexSlot);
    if (!text) return false;
    const std::int32_t fields = text->ListedFieldCount();
    for (std::int32_t i = 0; i < fields; ++i)
        if (text->FieldNumbers[static_cast<std::size_t>(i)] ==
            static_cast<std::int16_t>(column->FieldNumber))
            return true;
    return false;
}

void TDataCursor::RateUnoptimized(TExpToken* Node) const {
    // Every record slot read.
    const std::int32_t slots = Table->GetPhysicalRecordCount();
    Node->OptimizeLevel = kFilterUnoptimized;
    Node->EstimatedRecordCount = slots;
    Node->EstimatedCost = static_cast<std::int64_t>(slots) * Table->GetRecordSize();
}

void TDataCursor::RateNode(TExpToken* Node, bool Estimate, TIndexSwitch& Indexes) {
    const std::int32_t recordSize = Table->GetRecordSize();
    auto rate = [&](std::uint8_t Level, std::int32_t Count, std::int64_t Cost) {
        Node->OptimizeLevel = Level;
        Node->EstimatedRecordCount = Count;
        Node->EstimatedCost = Cost;
    };

    if (!ContainsColumn(Node)) {
        // A constant condition: every record or none, read from no index.
        RateUnoptimized(Node);
        Node->OptimizeLevel = kFilterOptimized;
        return;
    }
    switch (Node->Kind) {
        case kNodeUnary: {
            TExpToken* operand = Node->Left;
            RateNode(operand, Estimate, Indexes);
            if (Node->Code == kExpNot)
                rate(operand->OptimizeLevel != kFilterUnoptimized ? kFilterPartiallyOptimized
                                                                  : kFilterUnoptimized,
                     operand->EstimatedRecordCount,
                     operand->EstimatedCost +
                         static_cast<std::int64_t>(recordSize) * operand->EstimatedRecordCount);
            else if (Node->Code == kExpNegate || Node->Code == kExpPositive)
                rate(operand->OptimizeLevel, operand->EstimatedRecordCount,
                     operand->EstimatedCost);
            else
                RateUnoptimized(Node);
            return;
        }
        case kNodeBinary:
        case kNodeCompare:
            if (IsAndNode(Node)) {
                RateAnd(Node, Estimate, Indexes);
                return;
            }
            if (IsOrNode(Node)) {
                RateNode(Node->Left, Estimate, Indexes);
                RateNode(Node->Right, Estimate, Indexes);
                const std::uint8_t level =
                    CombineOrOptLevels(Node->Left->OptimizeLevel, Node->Right->OptimizeLevel);
                if (level == kFilterUnoptimized)
                    RateUnoptimized(Node);
                else
                    rate(level,
                         Node->Left->EstimatedRecordCount + Node->Right->EstimatedRecordCount,
                         Node->Left->EstimatedCost + Node->Right->EstimatedCost);
                return;
            }
            if (IsComparisonNode(Node)) {
                RateComparison(Node, Estimate, Indexes);
                return;
            }
            RateUnoptimized(Node);
            return;
        case kNodeExtendedBinary:
            RateListPredicate(Node, Estimate, Indexes);
            return;
        default:
            RateUnoptimized(Node);
            return;
    }
}

void TDataCursor::RateAnd(TExpToken* Node, bool Estimate, TIndexSwitch& Indexes) {
    TExpToken* left = Node->Left;
    TExpToken* right = Node->Right;
    RateNode(left, Estimate, Indexes);
    RateNode(right, Estimate, Indexes);
    if (!Estimate) {
        Node->OptimizeLevel = CombineAndOptLevels(left->OptimizeLevel, right->OptimizeLevel);
        return;
    }
    const std::int64_t recordSize = Table->GetRecordSize();
    // Reading the cheaper side's records and testing the other side on each can
    // cost less than the other side's index range: that side is then demoted.
    auto demote = [&](TExpToken* Cheap, TExpToken* Dear) {
        const std::int64_t reading = Cheap->EstimatedRecordCount * recordSize;
        if (reading < Dear->EstimatedCost) {
            Dear->OptimizeLevel = kFilterUnoptimized;
            Dear->EstimatedRecordCount = Cheap->EstimatedRecordCount;
            Dear->EstimatedCost = reading;
        }
    };
    std::int64_t cost;
    if (left->EstimatedCost < right->EstimatedCost) {
        demote(left, right);
        cost = left->EstimatedCost + right->EstimatedCost;
    } else if (right->EstimatedCost < left->EstimatedCost) {
        demote(right, left);
        cost = left->EstimatedCost + right->EstimatedCost;
    } else {
        cost = left->EstimatedCost;
    }
    Node->EstimatedRecordCount = std::min(left->EstimatedRecordCount, right->EstimatedRecordCount);
    Node->EstimatedCost = cost;
    Node->OptimizeLevel = CombineAndOptLevels(left->OptimizeLevel, right->OptimizeLevel);
}

bool TDataCursor::ComparisonCaseFlag(const TExpToken* Node, const TExpToken* Operand) {
    // A case conversion of the column compares without case; a plain column as the
    // rewriter flagged the comparison.
    if (IsCaseConversionOfColumn(Operand)) return true;
    return Node->Kind == kNodeCompare && Node->CaseInsensitive;
}

void TDataCursor::RateComparison(TExpToken* Node, bool Estimate, TIndexSwitch& Indexes) {
    RateUnoptimized(Node);
    TExpToken* left = Node->Left;
    TExpToken* right = Node->Right;
    if (IsTextSearch(left)) {
        // The verifier's form of a bare TEXTSEARCH: "= TRUE".
        if (Node->Kind == kNodeBinary && Node->Code == kExpEqual && right &&
            right->Kind == kNodeConstant && right->Type == kTypeBoolean && ConditionHolds(*right) &&
            IsTextSearchOfIndexedColumn(left)) {
            Node->OptimizeLevel = kFilterOptimized;
            Node->EstimatedRecordCount = 0;
            Node->EstimatedCost = 0;
        }
        return;
    }
    const bool caseFlag = ComparisonCaseFlag(Node, left);
    const TFieldDefinition* field = KeyColumnField(left, Node->CaseInsensitive);
    if (!field || !ConstantFitsKey(*field, right)) return;
    // An ordering compares the upper-cased value as a case-insensitive index keeps it.
    if (left->Kind != kNodeColumn && IsOrdering(Node->Code) && left->Code != kExpUpper) return;
    const std::int32_t slot = ChooseIndexForField(field->FieldNumber, caseFlag);
    if (slot < 0) return;
    const std::uint32_t partial = Node->Kind == kNodeCompare ? Node->PartialLength : 0;
    // The records also need a test: those outside a prefix's range (<>), and under a
    // locale those inside it, as the locale's order does not keep the values that
    // share a prefix together (case and accents sort by the whole value).
    const bool tested =
        partial != 0 && (Node->Code == kExpNotEqual || !PrefixRangeIsExact(*field));
    Node->OptimizeLevel = tested ? kFilterPartiallyOptimized : kFilterOptimized;
    if (!Estimate) return;
    Indexes.Use(static_cast<std::uint8_t>(slot));
    const std::int32_t count = EstimateComparisonKeys(Node->Code, *field, partial, right);
    Node->EstimatedRecordCount = count;
    Node->EstimatedCost = IndexCost(count);
    if (tested) Node->EstimatedCost += static_cast<std::int64_t>(Table->GetRecordSize()) * count;
}

bool TDataCursor::PrefixRangeIsExact(const TFieldDefinition& Field) const {
    return Field.FieldType != kTypeString || LocaleID == 0;
}

void TDataCursor::RateListPredicate(TExpToken* Node, bool Estimate, TIndexSwitch& Indexes) {
    RateUnoptimized(Node);
    const bool in = Node->Code == kExpIn || Node->Code == kExpNotIn;
    const bool between = Node->Code == kExpBetween || Node->Code == kExpNotBetween;
    if (!in && !between) return;
    TExpToken* value = Node->GetArgument(0);
    const TFieldDefinition* field = KeyColumnField(value, Node->CaseInsensitive);
    if (!field) return;
    if (between && (Node->ArgumentCount() != 3 || value->Kind != kNodeColumn)) return;
    if (in && Node->ArgumentCount() < 2) return;
    for (std::size_t i = 1; i < Node->ArgumentCount(); ++i)
        if (!ConstantFitsKey(*field, Node->Arguments[i])) return;
    const std::int32_t slot = ChooseIndexForField(field->FieldNumber, value->Kind != kNodeColumn);
    if (slot < 0) return;
    Node->OptimizeLevel = kFilterOptimized;
    if (!Estimate) return;
    Indexes.Use(static_cast<std::uint8_t>(slot));
    std::int64_t count = 0;
    if (in) {
        const std::uint8_t each = Node->Code == kExpIn ? kExpEqual : kExpNotEqual;
        for (std::size_t i = 1; i < Node->ArgumentCount(); ++i)
            count += EstimateComparisonKeys(each, *field, 0, Node->Arguments[i]);
    } else {
        count = std::min(EstimateComparisonKeys(kExpGreaterEqual, *field, 0, Node->Arguments[1]),
                         EstimateComparisonKeys(kExpLessEqual, *field, 0, Node->Arguments[2]));
    }
    Node->EstimatedRecordCount = static_cast<std::int32_t>(std::min<std::int64_t>(count, 0x7FFFFFFF));
    Node->EstimatedCost = IndexCost(Node->EstimatedRecordCount);
}

// ---------------------------------------------------------------------------
// Reordering AND chains

TExpToken* TDataCursor::ChooseBetterConjunct(TExpToken* A, TExpToken* B, bool Estimate) {
    if (Estimate && A->EstimatedCost != B->EstimatedCost) {
        const bool bothUnoptimized =
            A->OptimizeLevel == kFilterUnoptimized && B->OptimizeLevel == kFilterUnoptimized;
        if (B->EstimatedCost < A->EstimatedCost &&
            (B->OptimizeLevel != kFilterUnoptimized || bothUnoptimized))
            return B;
        return A;
    }
    if (A->OptimizeLevel == kFilterUnoptimized && B->OptimizeLevel != kFilterUnoptimized) return B;
    if (A->OptimizeLevel == kFilterPartiallyOptimized && B->OptimizeLevel == kFilterOptimized)
        return B;
    return A;
}

TExpToken* TDataCursor::FindBestConjunct(TExpToken* Node, TExpToken* Parent, std::int32_t Depth,
                                         bool Estimate) {
    Node->Parent = Parent;
    Node->AndChainDepth = Depth;
    if (!IsAndNode(Node)) return Node;
    TExpToken* left = FindBestConjunct(Node->Left, Node, Depth + 1, Estimate);
    TExpToken* right = FindBestConjunct(Node->Right, Node, Depth + 1, Estimate);
    return ChooseBetterConjunct(left, right, Estimate);
}

bool TDataCursor::ReorderAndChain(TExpToken* Node, bool Estimate) {
    if (!Node) return false;
    Node->AndChainDepth = 1;
    if (!IsAndNode(Node)) return false;
    TExpToken* left = FindBestConjunct(Node->Left, Node, 2, Estimate);
    TExpToken* right = FindBestConjunct(Node->Right, Node, 2, Estimate);
    // Puts two candidates into each other's places, their parent links with them.
    auto exchange = [](TExpToken* A, TExpToken* B) {
        ExchangeTokens(A, B);
        std::swap(A->Parent, B->Parent);
        std::swap(A->AndChainDepth, B->AndChainDepth);
    };
    bool moved = false;
    if (ChooseBetterConjunct(left, right, Estimate) == left) {
        if (left->AndChainDepth > right->AndChainDepth) {
            exchange(left, right);
            SwapOperands(Node);
            moved = true;
        }
    } else {
        moved = true;
        if (right->AndChainDepth > left->AndChainDepth)
            exchange(left, right);
        else
            SwapOperands(Node);
    }
    const bool leftMoved = ReorderAndChain(Node->Left, Estimate);
    const bool rightMoved = ReorderAndChain(Node->Right, Estimate);
    return moved || leftMoved || rightMoved;
}

// ---------------------------------------------------------------------------
// Building

void TFilter::BuildBitmap(std::uint8_t Mode) {
    if (IsCallback) {
        OptimizeLevel = kFilterUnoptimized;
        Cursor.EvaluateFilterRecords(Bitmap, nullptr, &Callback, CallbackData, Mode);
        return;
    }
    BuildExpressionBitmap(Bitmap, Expression, Mode);
}

void TFilter::EvaluateBitmap(TRecordsBitmap& Target, TExpToken* Node, std::uint8_t Mode) {
    Cursor.EvaluateFilterRecords(Target, Node, nullptr, 0, Mode);
}

void TFilter::TestEveryRecord(TRecordsBitmap& Target, TExpToken* Node) {
    Target.SetAll();
    EvaluateBitmap(Target, Node, kBuildFull);
}

void TFilter::BuildExpressionBitmap(TRecordsBitmap& Target, TExpToken* Node, std::uint8_t Mode,
                                    bool ChainPart) {
    if (Target.GetRecordCount() == 0 || !Node) return;
    if (!ContainsColumn(Node)) {
        // A condition without columns holds for every record or for none.
        EvaluateExpression(Node, nullptr, &Cursor, Cursor.GetFilterLocale(),
                           &TDataCursor::GetExpressionColumnValue);
        if (!ConditionHolds(*Node)) {
            Target.ClearAll();
        } else if (Mode != kBuildRestricted) {
            Target.SetAll();
            Cursor.RemoveDeletedFromBitmap(Target);
        }
        return;
    }
    if (Node->OptimizeLevel == kFilterUnoptimized) {
        EvaluateBitmap(Target, Node, Mode);
        return;
    }
    const std::int32_t slots = Target.GetRecordCount();
    if (Node->Kind == kNodeUnary) {
        TRecordsBitmap operand;
        operand.Assign(Target);
        if (Node->Code == kExpNot) {
            BuildExpressionBitmap(operand, Node->Left, kExpNot);
            Target.Assign(operand);
            Target.InvertBits();
            Cursor.RemoveDeletedFromBitmap(Target);
        } else {
            BuildExpressionBitmap(operand, Node->Left, kBuildFull);
            Target.Assign(operand);
        }
        return;
    }
    if (IsAndNode(Node)) {
        if (!ChainPart && EqualityPrefixChainBitmap(Target, Node)) return;
        TRecordsBitmap left;
        left.Assign(Target);
        BuildExpressionBitmap(left, Node->Left, kBuildRestricted, true);
        left.AndBitmap(Target);
        TRecordsBitmap right;
        right.Assign(left);
        BuildExpressionBitmap(right, Node->Right, kBuildRestricted, true);
        right.AndBitmap(left);
        Target.Assign(right);
        return;
    }
    if (IsOrNode(Node)) {
        if (Node->OptimizeLevel != kFilterOptimized) {
            EvaluateBitmap(Target, Node, Mode);
            return;
        }
        TRecordsBitmap left;
        left.Assign(Target);
        BuildExpressionBitmap(left, Node->Left, kExpOr);
        TRecordsBitmap right;
        right.SetSize(slots);
        right.SetAll();
        BuildExpressionBitmap(right, Node->Right, kBuildFull);
        right.OrBitmap(left);
        Target.Assign(right);
        return;
    }
    if (IsComparisonNode(Node)) {
        if (IsTextSearch(Node->Left)) {
            TextSearchBitmap(Target, Node, *Node->Left->GetArgument(0), *Node->Left->GetArgument(1));
            return;
        }
        const std::uint32_t partial = Node->Kind == kNodeCompare ? Node->PartialLength : 0;
        const bool caseFlag = TDataCursor::ComparisonCaseFlag(Node, Node->Left);
        const TFieldDefinition* field = Cursor.KeyColumnField(Node->Left, Node->CaseInsensitive);
        if (partial != 0 && field && !Cursor.PrefixRangeIsExact(*field)) {
            // The prefix's range holds more than the prefix's records: those it holds
            // are tested.
            TRecordsBitmap inside;
            inside.SetSize(slots);
            if (Cursor.ComparisonBitmap(inside, kExpEqual, partial, *Node->Right, *Node->Left,
                                        caseFlag, Node->CaseInsensitive)) {
                if (Node->Code == kExpEqual) {
                    Target.Assign(inside);
                    EvaluateBitmap(Target, Node, kBuildRestricted);
                } else {
                    TRecordsBitmap differing;
                    differing.Assign(inside);
                    EvaluateBitmap(differing, Node, kBuildRestricted);
                    Target.Assign(inside);
                    Target.InvertBits();
                    Cursor.RemoveDeletedFromBitmap(Target);
                    Target.OrBitmap(differing);
                }
                return;
            }
        } else if (Cursor.ComparisonBitmap(Target, Node->Code, partial, *Node->Right, *Node->Left,
                                           caseFlag, Node->CaseInsensitive)) {
            return;
        }
        TestEveryRecord(Target, Node);
        return;
    }
    if (Node->Kind == kNodeExtendedBinary) {
        TExpToken* value = Node->GetArgument(0);
        const bool caseFlag = value && value->Kind != kNodeColumn;
        bool done = false;
        if (Node->Code == kExpIn || Node->Code == kExpNotIn) {
            const std::uint8_t each = Node->Code == kExpIn ? kExpEqual : kExpNotEqual;
            TRecordsBitmap work;
            work.SetSize(slots);
            done = true;
            for (std::size_t i = 1; i < Node->ArgumentCount() && done; ++i) {
                done = Cursor.ComparisonBitmap(i == 1 ? Target : work, each, 0,
                                               *Node->Arguments[i], *value, caseFlag,
                                               Node->CaseInsensitive);
                if (!done || i == 1) continue;
                if (Node->Code == kExpIn)
                    Target.OrBitmap(work);
                else
                    Target.AndBitmap(work);
            }
        } else if (Node->Code == kExpBetween || Node->Code == kExpNotBetween) {
            done = Cursor.BetweenBitmap(Target, Node->Code, *Node->GetArgument(2),
                                        *Node->GetArgument(1), *value);
        }
        if (!done) TestEveryRecord(Target, Node);
        return;
    }
    EvaluateBitmap(Target, Node, Mode);
}

bool TFilter::EqualityPrefixChainBitmap(TRecordsBitmap& Target, TExpToken* Node) {
    std::vector<TExpToken*> conjuncts;
    CollectConjuncts(Node, conjuncts);
    std::vector<const TExpToken*> equalities;
    for (const TExpToken* conjunct : conjuncts)
        if (IsColumnEquality(conjunct)) equalities.push_back(conjunct);
    if (equalities.size() < 2) return false;
    const std::size_t others = conjuncts.size() - equalities.size();
    TRecordsBitmap range;
    range.SetSize(Target.GetRecordCount());
    if (!Cursor.EqualityPrefixBitmap(range, equalities)) return false;
    range.AndBitmap(Target);
    if (others != 0 || !equalities.empty()) EvaluateBitmap(range, Node, kBuildRestricted);
    Target.Assign(range);
    return true;
}

void TFilter::TextSearchBitmap(TRecordsBitmap& Target, TExpToken* Node, const TExpToken& Search,
                               const TExpToken& Column) {
    const std::int32_t slots = Target.GetRecordCount();
    const TFieldDefinition* field =
        Cursor.FindTableFieldDefByNumber(static_cast<std::int16_t>(Column.FieldNumber));
    if (!field) {
        TestEveryRecord(Target, Node);
        return;
    }
    TLocaleStringList words;
    Cursor.SplitTextWords(field->Name, true, false, false, words, Search.GetTextValue());
    const TLocaleStringList& stopWords = Cursor.GetTextIndexStopWords();
    // A word of the search passes a record when the record's text holds it, or
    // when it is a stop word; a word ending in "*" when a word of the text begins
    // with the rest. The index holds no stop words, so a prefix that begins one is
    // left to a test of the records, as are prefixes under a locale, whose order
    // does not keep the words that begin alike together.
    bool any = false;
    bool tested = false;
    {
        TDataCursor::TIndexSwitch use(Cursor, kTextIndexSlot);
        TRecordsBitmap work;
        work.SetSize(slots);
        for (std::int32_t i = 0; i < words.GetCount(); ++i) {
            const std::string& word = words.Get(i);
            const bool prefix = word.back() == '*';
            const std::string_view stem(word.data(), word.size() - (prefix ? 1 : 0));
            if (stem.empty() || stem.find('*') != std::string_view::npos) {
                Target.ClearAll();  // matches no word of any text
                return;
            }
            if (!prefix && Cursor.IsTextStopWord(word)) continue;
            std::int32_t at = 0;
            const bool beginsStopWord =
                prefix && stopWords.FindPrefix(stem, at, static_cast<std::int32_t>(stem.size()));
            if (prefix && (beginsStopWord || Cursor.LocaleID != 0)) tested = true;
            if (beginsStopWord) continue;
            TDataCursor::TKeyRange range;
            Cursor.BuildTextIndexKey(Cursor.TextKeyFieldNumber(*field), stem, 0, range.Low.data());
            std::memcpy(range.High.data(), range.Low.data(), kTextIndexKeySize);
            // A word keeps all its characters, a prefix its own.
            const std::int32_t keep =
                prefix ? static_cast<std::int32_t>(stem.size()) + 1 : TDataCursor::kTextKeyWordBytes + 1;
            Cursor.FillKeyLow(range.Low.data(), keep);
            Cursor.FillKeyHigh(range.High.data(), keep);
            Cursor.ScanRange(range, work);
            if (!any)
                Target.Assign(work);
            else
                Target.AndBitmap(work);
            any = true;
        }
    }
    if (!any) {
        // Only stop words: every record passes, unless a prefix says otherwise.
        Target.SetAll();
        Cursor.RemoveDeletedFromBitmap(Target);
    }
    if (tested) EvaluateBitmap(Target, Node, kBuildRestricted);
}

bool TDataCursor::ComparisonBitmap(TRecordsBitmap& Bitmap, std::uint8_t Operator,
                                   std::uint32_t PartialLength, const TExpToken& Constant,
                                   const TExpToken& Column, bool CaseInsensitive,
                                   bool CaseFlag) {
    const TFieldDefinition* field = KeyColumnField(&Column, CaseFlag);
    if (!field || !ConstantFitsKey(*field, &Constant)) return false;
    const std::int32_t slot = ChooseIndexForField(field->FieldNumber, CaseInsensitive);
    if (slot < 0) return false;
    if (Constant.IsNull) {
        Operator = NullComparison(Operator, field->FieldType, Constant.Type);
        if (Operator == 0) {
            Bitmap.ClearAll();
            return true;
        }
    }
    TIndexSwitch use(*this, static_cast<std::uint8_t>(slot));
    if (Operator == kExpNotEqual && !Constant.IsNull) {
        if (PartialLength != 0) {
            // Everything outside the prefix's range.
            ScanRange(ComparisonRange(kExpEqual, *field, PartialLength, Constant, false), Bitmap);
            use.Restore();
            Bitmap.InvertBits();
            RemoveDeletedFromBitmap(Bitmap);
            return true;
        }
        TRecordsBitmap above;
        above.SetSize(Bitmap.GetRecordCount());
        ScanRange(ComparisonRange(kExpLess, *field, 0, Constant, true), Bitmap);
        ScanRange(ComparisonRange(kExpGreater, *field, 0, Constant, true), above);
        Bitmap.OrBitmap(above);
        return true;
    }
    ScanRange(ComparisonRange(Operator, *field, PartialLength, Constant, false), Bitmap);
    return true;
}

bool TDataCursor::BetweenBitmap(TRecordsBitmap& Bitmap, std::uint8_t Operator,
                                const TExpToken& High, const TExpToken& Low,
                                const TExpToken& Column) {
    const TFieldDefinition* field = KeyColumnField(&Column, false);
    if (!field || !ConstantFitsKey(*field, &Low) || !ConstantFitsKey(*field, &High)) return false;
    const std::int32_t slot = ChooseIndexForField(field->FieldNumber, false);
    if (slot < 0) return false;
    const bool isString = field->FieldType == kTypeString;
    TIndexSwitch use(*this, static_cast<std::uint8_t>(slot));
    const std::int32_t fieldLength = GetFieldKeySize(*field) + 1;
    if (Operator == kExpBetween) {
        // A NULL bound of a column that is no string compares only with NULL.
        if (!isString && Low.IsNull != High.IsNull) {
            Bitmap.ClearAll();
            return true;
        }
        const bool descending = ActiveIndexDef.DescendingFields[0];
        const TExpToken& first = descending ? High : Low;
        const TExpToken& last = descending ? Low : High;
        TKeyRange range;
        BuildConstantKey(*field, first, range.Low.data());
        FillKeyLow(range.Low.data(), first.IsNull ? 1 : fieldLength);
        BuildConstantKey(*field, last, range.High.data());
        FillKeyHigh(range.High.data(), last.IsNull ? 1 : fieldLength);
        ScanRange(range, Bitmap);
        return true;
    }
    // NOT BETWEEN: below the low bound or above the high one, NULL counting as the
    // evaluator counts it.
    if (!isString && (Low.IsNull || High.IsNull)) {
        TKeyRange range;
        if (Low.IsNull && High.IsNull) {
            range = ComparisonRange(kExpNotEqual, *field, 0, Low, false);
        } else {
            LowestKey(range.Low.data());
            HighestKey(range.High.data());
        }
        ScanRange(range, Bitmap);
        return true;
    }
    Bitmap.ClearAll();
    if (!Low.IsNull) ScanRange(ComparisonRange(kExpLess, *field, 0, Low, true), Bitmap);
    TRecordsBitmap above;
    above.SetSize(Bitmap.GetRecordCount());
    ScanRange(ComparisonRange(kExpGreater, *field, 0, High, true), above);
    Bitmap.OrBitmap(above);
    return true;
}

// ---------------------------------------------------------------------------
// Record by record

void TDataCursor::EvaluateFilterRecords(TRecordsBitmap& Bitmap, TExpToken* Node,
                                        const TFilterRecordCallback* Callback,
                                        std::intptr_t CallbackData, std::uint8_t Mode) {
    WalkFilterRecords(Bitmap, Mode != kBuildRestricted,
                      [&](std::int32_t Slot, const std::uint8_t* Record) {
                          try {
                              TestFilterRecord(Record, Slot, Callback, CallbackData, Node, Bitmap);
                          } catch (const EVOVIDAEngineError& error) {
                              // A record another user changed under the test is left out.
                              if (error.ErrorCode != VOVIDA_KEYORRECDELETED) throw;
                              Bitmap.ClearBit(Slot);
                          }
                      });
}

void TDataCursor::RemoveDeletedFromBitmap(TRecordsBitmap& Bitmap) {
    WalkFilterRecords(Bitmap, false, nullptr);
}

void TDataCursor::WalkFilterRecords(
    TRecordsBitmap& Bitmap, bool Full,
    const std::function<void(std::int32_t, const std::uint8_t*)>& Test) {
    const std::int32_t slots = Bitmap.GetRecordCount();
    if (slots <= 0) return;
    if (Full) Bitmap.SetAll();
    const std::int32_t count = Full ? slots : Bitmap.CountBits();
    const std::int32_t every = LongScanShare(count);
    // Dense stretches of slots are read in runs that bypass the cache; lone records
    // through it, with read-ahead following the bits walked.
    const std::int32_t run = std::max<std::int32_t>(
        1, kScanRunBytes / std::max<std::int32_t>(Table->GetRecordSize(), 1));
    // Records are read by number: no index is active meanwhile.
    TIndexSwitch indexes(*this, kNoActiveIndex);
    const TRecordsBitmap* scanBefore = ScanBitmap;
    ScanBitmap = &Bitmap;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize));
    std::unique_ptr<TRecord> scratch = Table->NewWorkRecord();
    auto finish = [&] {
        ScanBitmap = scanBefore;
        indexes.Restore();
        EndRead();
    };
    try {
        std::int32_t read = 0;
        bool released = false;
        // One record: deleted ones lose their bits, live ones are tested. The table's
        // read lock is given up now and then, before the test, so that writers of
        // other sessions get their turn; the next read takes it again.
        auto visit = [&](std::int32_t Slot) {
            if (GetRecordStatus(record.data()) == kRecordDeleted) {
                Bitmap.ClearBit(Slot);
            } else {
                if (++read % every == 0) {
                    EndRead();
                    released = true;
                }
                if (Test) Test(Slot, record.data());
            }
        };
        auto relock = [&] {
            if (!released) return;
            released = false;
            ReadLockTable();
        };
        std::int32_t slot = 0;
        while (Bitmap.FindNext(slot, 1)) {
            const std::int32_t last = std::min(slot + run - 1, slots);
            if (run > 1 && Bitmap.CountBits(slot, last) * 8 >= last - slot + 1) {
                relock();
                auto take = [&](std::int32_t Slot, const TRecord& Record) {
                    if (!Bitmap.GetBit(Slot)) return;
                    CopyRecordImage(Record, Slot, record.data());
                    visit(Slot);
                };
                // A read that finds the table changed is done once more.
                if (!Table->ScanRecords(this, slot, last - slot + 1, *scratch, take))
                    Table->ScanRecords(this, slot, last - slot + 1, *scratch, take);
                slot = last;
                continue;
            }
            relock();
            ScanSlot = slot;
            ReadSlotImage(slot, kReadDirectionForward, record.data());
            visit(slot);
        }
    } catch (...) {
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
}

}  // namespace vovida
