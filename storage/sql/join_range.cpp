// The key range a join steps on its inner table's index per outer row (see
// join_range.h).
#include "storage/sql/join_range.h"

#include <algorithm>
#include <cstring>

#include "storage/engine/field_storage.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/lib/field_types.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"
#include "storage/sql/source_table.h"

namespace vovida {

namespace {

// Key fields whose key decides equality as the evaluator does: whole numbers, days
// and times; texts as well when the table orders them by the statement's locale.
bool RangeFieldType(std::uint8_t Type, bool SameLocale) {
    return KeyBytesDecideEquality(Type) || (Type == kTypeString && SameLocale);
}

// The equalities "column of Table = constant" of the AND chain Node.
void CollectEqualities(TExpToken* Node, const TSourceTable& Table, std::vector<TExpToken*>& Found) {
    if (!Node) return;
    if (Node->Kind == kNodeBinary && Node->Code == kExpAnd) {
        CollectEqualities(Node->Left, Table, Found);
        CollectEqualities(Node->Right, Table, Found);
        return;
    }
    if (Node->Kind != kNodeBinary || Node->Code != kExpEqual || Node->CaseInsensitive) return;
    const TExpToken* left = Node->Left;
    const TExpToken* right = Node->Right;
    if (!left || !right || left->Kind != kNodeColumn || right->Kind != kNodeConstant) return;
    if (left->SourceTable != &Table || left->FieldNumber == 0) return;
    Found.push_back(Node);
}

// Whether Constant's value makes a key of Field as it stands.
bool ConstantFitsField(const TFieldDefinition& Field, const TExpToken& Constant) {
    if (Constant.IsNull) return true;
    if (Constant.Type != Field.FieldType || !Constant.Value()) return false;
    if (Field.FieldType == kTypeString)
        return Constant.GetTextValue().size() < static_cast<std::size_t>(Field.PhysicalSize);
    return Constant.ValueCapacity() >= Field.PhysicalSize;
}

}  // namespace

TJoinRange::TJoinRange(TJoin& Join) : Join(Join), Cursor(*Join.OtherTable->Cursor), Blocks(Cursor) {}

std::unique_ptr<TJoinRange> TJoinRange::Plan(TJoin& Join) {
    TSourceTable* other = Join.OtherTable;
    if (!Join.Condition || !other || !other->Cursor || !other->Cursor->IsOpen() ||
        other->Cursor->IsRemote())
        return nullptr;
    TDataQuery& query = Join.Owner.Query;
    // An UPDATE or DELETE changes its first table as it goes: a range over that very
    // table read ahead in blocks could hand out a record's old image.
    if (query.StatementKind != kStatementSelect) {
        const TSourceTable* target = query.GetFirstSourceTable();
        if (target && target->TableName == other->TableName && target->DatabaseName == other->DatabaseName)
            return nullptr;
    }
    std::unique_ptr<TJoinRange> range(new TJoinRange(Join));
    range->Condition = Join.RewriteCondition(Join.Condition.get());
    std::vector<TExpToken*> equalities;
    CollectEqualities(range->Condition.get(), *other, equalities);
    if (equalities.empty()) return nullptr;

    TDataCursor& cursor = *other->Cursor;
    const bool sameLocale = cursor.GetLocaleID() == query.Locale;
    auto equalityOn = [&](std::int16_t FieldNumber) -> TExpToken* {
        for (TExpToken* equality : equalities)
            if (static_cast<std::int16_t>(equality->Left->FieldNumber) == FieldNumber) return equality;
        return nullptr;
    };
    std::int32_t best = -1;
    std::int32_t bestFields = 0;
    bool bestUnique = false;
    for (std::int32_t slot = 0; slot <= cursor.GetSecondaryIndexCount(); ++slot) {
        const TIndexDefinition* index = cursor.GetIndexDef(slot);
        if (!index) continue;
        std::int32_t fields = 0;
        while (fields < index->ListedFieldCount()) {
            const std::int16_t number = index->FieldNumbers[static_cast<std::size_t>(fields)];
            const TFieldDefinition* field = number > 0 ? cursor.FindTableFieldDefByNumber(number) : nullptr;
            if (!field || !RangeFieldType(field->FieldType, sameLocale) || !equalityOn(number)) break;
            ++fields;
        }
        const bool unique = index->Unique && fields == index->ListedFieldCount();
        if (fields > bestFields || (fields == bestFields && fields > 0 && unique && !bestUnique)) {
            best = slot;
            bestFields = fields;
            bestUnique = unique;
        }
    }
    if (best < 0) return nullptr;

    const TIndexDefinition& index = *cursor.GetIndexDef(best);
    for (std::int32_t f = 0; f < bestFields; ++f) {
        const std::int16_t number = index.FieldNumbers[static_cast<std::size_t>(f)];
        range->Parts.push_back({cursor.FindTableFieldDefByNumber(number), equalityOn(number)->Right});
    }
    range->Slot = static_cast<std::uint8_t>(best);
    range->UniqueKey = bestUnique;
    range->FormerIndex = cursor.GetActiveIndex();
    cursor.SwitchIndex(range->Slot);
    range->RecordSize = static_cast<std::size_t>(cursor.GetRecordBufferSize());
    range->Scratch.assign(range->RecordSize, 0);
    range->First.assign(range->RecordSize, 0);
    return range;
}

void TJoinRange::RestoreOrder() {
    if (!TSafeObject::IsValid(&Cursor) || !Cursor.IsOpen()) return;
    if (Cursor.GetActiveIndex() != FormerIndex) Cursor.SwitchIndex(FormerIndex);
}

std::uint8_t TJoinRange::RateForPlan(bool Estimate, std::int64_t& Cost, bool& Rewritten) {
    const std::uint8_t level = Cursor.GetOptimizeLevel(Condition.get(), Estimate);
    Rewritten = Cursor.ReorderAndChain(Condition.get(), Estimate);
    Cost = Condition->EstimatedCost;
    return level;
}

void TJoinRange::Bind() {
    TDataQuery& query = Join.Owner.Query;
    RefoldDerivedConstants(Condition.get(), query.Locale, &TDataQuery::ReadSourceColumn, &query.GetStatement());
    Cursor.ClearRecordBuffer(Scratch.data());
    FieldCount = 0;
    PrefixLength = 0;
    const std::vector<TFieldDefinition>& keyFields = Cursor.GetKeyFieldDefs();
    for (const TKeyPart& part : Parts) {
        const TExpToken& constant = *part.Constant;
        if (!ConstantFitsField(*part.Field, constant)) break;
        if (constant.IsNull) {
            Cursor.WriteFieldValueByDef(*part.Field, Scratch.data(), true, true, nullptr);
        } else if (part.Field->FieldType == kTypeString) {
            const std::string text = constant.GetTextValue();
            Cursor.WriteFieldValueByDef(*part.Field, Scratch.data(), false, true, text.c_str());
        } else {
            Cursor.WriteFieldValueByDef(*part.Field, Scratch.data(), false, true, constant.Value());
        }
        PrefixLength += GetFieldKeySize(keyFields[static_cast<std::size_t>(FieldCount)]) + 1;
        ++FieldCount;
    }
    Cursor.BuildKey(Scratch.data(), Key.data());
}

void TJoinRange::Restart() {
    Positioned = false;
    Finished = false;
}

bool TJoinRange::InRange(const std::uint8_t* Record) {
    Cursor.BuildKey(Record, Probe.data());
    return Cursor.CompareKeys(Probe.data(), Key.data(), PrefixLength) == 0;
}

const std::uint8_t* TJoinRange::NextCandidate() {
    if (Finished) return nullptr;
    if (Positioned) return Blocks.NextInPlace();
    Positioned = true;
    Blocks.Restart();
    if (FieldCount == 0) {
        // No outer value makes a key: every record is a candidate.
        Cursor.SetToBegin();
        return Blocks.NextInPlace();
    }
    // All the fields of a unique index: no second record has the key.
    const bool single = UniqueKey && FieldCount == static_cast<std::int32_t>(Parts.size());
    if (single) {
        Finished = true;
        const auto length = static_cast<std::size_t>(PrefixLength);
        if (SearchedLength == PrefixLength && std::memcmp(SearchedKey.data(), Key.data(), length) == 0)
            return SearchFound ? First.data() : nullptr;
    }
    // The search below overwrites First.
    SearchedLength = -1;
    Cursor.Find(true, Key.data(), First.data(), 0, true, FieldCount);
    const bool found = !Cursor.IsEof() && !Cursor.IsBof() && InRange(First.data());
    if (single) {
        std::memcpy(SearchedKey.data(), Key.data(), static_cast<std::size_t>(PrefixLength));
        SearchedLength = PrefixLength;
        SearchFound = found;
    }
    return found ? First.data() : nullptr;
}

bool TJoinRange::Next() {
    std::vector<std::uint8_t>& buffer = Join.OtherTable->RecordBuffer;
    const std::uint8_t* record = NextCandidate();
    if (!record || (FieldCount > 0 && !InRange(record))) {
        Finished = true;
        std::fill(buffer.begin(), buffer.end(), 0);
        return false;
    }
    std::memcpy(buffer.data(), record, std::min(RecordSize, buffer.size()));
    return true;
}

}  // namespace vovida
