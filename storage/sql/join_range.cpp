// The key range a join steps on its inner table's index per outer row (see
// join_range.h).
#include "storage/sql/join_range.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "storage/engine/field_storage.h"
#include "storage/expr/expression_evaluator.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/lib/field_types.h"
#include "storage/lib/index_key.h"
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

// The first block of a range asks for this many records, each later one for twice
// as many, up to the most. The block read stops at the range's end, so a short
// range reads no record past it.
constexpr std::int32_t kFirstRangeBlock = 32;
constexpr std::int32_t kMostRangeBlock = 256;
// The bytes the unique keys' lookups of one execution may hold, and what each
// costs beside its key and record.
constexpr std::size_t kMostRememberedBytes = std::size_t{4} << 20;
constexpr std::size_t kRememberedOverhead = 64;
// A search per key costs about what reading this many records in a block does:
// once the searches of one execution reach the table's records over this, the
// whole table is read into what is remembered, and later keys need no search.
constexpr std::int32_t kSearchesPerPreload = 16;

bool IsTrue(const TExpToken& Node) {
    if (Node.IsNull || !Node.Value()) return false;
    return Node.Value()[0] != 0 || Node.Value()[1] != 0;
}

// The conjuncts of the AND chain Node.
void CollectConjuncts(TExpToken* Node, std::vector<TExpToken*>& Found) {
    if (!Node) return;
    if (Node->Kind == kNodeBinary && Node->Code == kExpAnd) {
        CollectConjuncts(Node->Left, Found);
        CollectConjuncts(Node->Right, Found);
        return;
    }
    Found.push_back(Node);
}

// The constants of Node's tree.
void CollectConstants(TExpToken* Node, std::vector<TExpToken*>& Found) {
    if (!Node) return;
    if (Node->Kind == kNodeConstant) {
        Found.push_back(Node);
        return;
    }
    CollectConstants(Node->Left, Found);
    CollectConstants(Node->Right, Found);
    for (TExpToken* argument : Node->Arguments) CollectConstants(argument, Found);
}

// The place of a key test's verdict for Bytes in a table of Slots places (a
// power of two): an FNV-1a hash of the few bytes a key test's slots hold, taken a
// byte at a time as they were just copied, its high bits folded down.
std::size_t VerdictPlace(const std::uint8_t* Bytes, std::size_t Length, std::size_t Slots) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < Length; ++i) hash = (hash ^ Bytes[i]) * 0x100000001B3ull;
    return static_cast<std::size_t>(hash ^ (hash >> 32)) & (Slots - 1);
}

// Whether Node is made of operators, constants and columns of Table among Fields
// only: no function (whose value may change between two calls), no sub-query, no
// other table's column. Each field named is added to Named.
bool ReadsOnlyFields(const TExpToken* Node, const TSourceTable& Table,
                     const std::vector<const TFieldDefinition*>& Fields,
                     std::vector<const TFieldDefinition*>& Named) {
    if (!Node) return true;
    switch (Node->Kind) {
        case kNodeConstant:
            return true;
        case kNodeColumn: {
            if (Node->SourceTable != &Table || Node->FieldNumber == 0) return false;
            for (const TFieldDefinition* field : Fields) {
                if (field->FieldNumber != static_cast<std::int16_t>(Node->FieldNumber)) continue;
                if (std::find(Named.begin(), Named.end(), field) == Named.end()) Named.push_back(field);
                return true;
            }
            return false;
        }
        case kNodeUnary:
        case kNodeBinary:
        case kNodeCompare:
        case kNodeExtendedBinary:
            if (!ReadsOnlyFields(Node->Left, Table, Fields, Named) ||
                !ReadsOnlyFields(Node->Right, Table, Fields, Named))
                return false;
            for (const TExpToken* argument : Node->Arguments)
                if (!ReadsOnlyFields(argument, Table, Fields, Named)) return false;
            return true;
        default:
            return false;
    }
}

}  // namespace

TJoinRange::TJoinRange(TJoin& Join) : Join(Join), Cursor(*Join.OtherTable->Cursor) {
    EntryTest = [this](const std::uint8_t* EntryKey) { return TestEntry(EntryKey); };
}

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
        TExpToken* equality = equalityOn(number);
        range->Parts.push_back({cursor.FindTableFieldDefByNumber(number), equality->Right, equality});
    }
    range->Slot = static_cast<std::uint8_t>(best);
    range->UniqueKey = bestUnique;
    range->FormerIndex = cursor.GetActiveIndex();
    cursor.SwitchIndex(range->Slot);
    // A SELECT that writes no table keeps its ranges' read lock over several outer
    // rows, given back as a long scan gives it back, and whenever the session reads
    // another table (the outer rows' next block), so that no other lock is waited
    // for while it is held; the execution's end gives it back.
    if (query.StatementKind == kStatementSelect && query.TargetTable.empty() && !cursor.ReadPeriodKept()) {
        cursor.KeepReadPeriod(true, true);
        range->ReadPeriodOwned = cursor.ReadPeriodKept();
    }
    range->RecordSize = static_cast<std::size_t>(cursor.GetRecordBufferSize());
    range->Scratch.assign(range->RecordSize, 0);
    range->First.assign(range->RecordSize, 0);
    range->Block.assign(range->RecordSize * static_cast<std::size_t>(kMostRangeBlock), 0);
    return range;
}

void TJoinRange::RestoreOrder() {
    if (!TSafeObject::IsValid(&Cursor) || !Cursor.IsOpen()) return;
    EndReadPeriod();
    if (Cursor.GetActiveIndex() != FormerIndex) Cursor.SwitchIndex(FormerIndex);
}

void EndJoinReadPeriods(TDataQuery& Query) noexcept {
    for (auto& table : Query.SourceTables) {
        for (auto& join : table->Joins) {
            if (!join->Range) continue;
            try {
                join->Range->EndReadPeriod();
            } catch (...) {
                // The table's close gives back what is left.
            }
        }
    }
}

void TJoinRange::EndReadPeriod() {
    if (!ReadPeriodOwned) return;
    ReadPeriodOwned = false;
    if (TSafeObject::IsValid(&Cursor) && Cursor.IsOpen()) Cursor.KeepReadPeriod(false);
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
    // Whether the constants changed is looked at when a verdict is first wanted:
    // the key tests of the range's own equalities are answered by the key, and
    // their constants change with every outer row.
    for (TKeyTest& test : KeyTests) test.ConstantsChecked = false;
}

void TJoinRange::CheckConstants(TKeyTest& Test) {
    Test.ConstantsChecked = true;
    bool same = Test.Given.size() == Test.Constants.size();
    for (std::size_t i = 0; same && i < Test.Constants.size(); ++i) same = Test.Given[i]->IsEqual(*Test.Constants[i]);
    if (same) return;
    std::fill(Test.VerdictStates.begin(), Test.VerdictStates.end(), std::uint8_t{0});
    Test.Given.resize(Test.Constants.size());
    for (std::size_t i = 0; i < Test.Constants.size(); ++i) {
        if (!Test.Given[i]) Test.Given[i] = std::make_unique<TExpToken>();
        Test.Given[i]->Assign(*Test.Constants[i]);
        Test.Given[i]->AssignValue(*Test.Constants[i]);
    }
}

void TJoinRange::CollectKeyTests() {
    KeyTestsCollected = true;
    // The key fields whose values the key holds whole, and where their slots lie.
    const std::vector<TFieldDefinition>& keyFields = Cursor.GetKeyFieldDefs();
    std::vector<const TFieldDefinition*> whole;
    std::vector<std::int32_t> offsets;
    std::int32_t offset = 0;
    for (const TFieldDefinition& field : keyFields) {
        if (KeyBytesDecideEquality(field.FieldType) && field.FieldNumber > 0 &&
            Cursor.FindTableFieldDefByNumber(field.FieldNumber)) {
            whole.push_back(&field);
            offsets.push_back(offset);
        }
        offset += GetFieldKeySize(field) + 1;
    }
    std::vector<TExpToken*> conjuncts;
    CollectConjuncts(Condition.get(), conjuncts);
    for (TExpToken* conjunct : conjuncts) {
        TConjunct tested{conjunct, -1, -1};
        for (std::size_t p = 0; p < Parts.size(); ++p)
            if (Parts[p].Equality == conjunct && KeyBytesDecideEquality(Parts[p].Field->FieldType))
                tested.Part = static_cast<std::int32_t>(p);
        std::vector<const TFieldDefinition*> fields;
        if (!whole.empty() && ReadsOnlyFields(conjunct, *Join.OtherTable, whole, fields) &&
            !fields.empty())
            tested.Test = static_cast<std::int32_t>(KeyTests.size());
        Conjuncts.push_back(tested);
        if (tested.Test < 0) continue;
        TKeyTest test;
        test.Node = conjunct;
        test.Part = tested.Part;
        for (const TFieldDefinition* field : fields) {
            const auto at = static_cast<std::size_t>(std::find(whole.begin(), whole.end(), field) - whole.begin());
            test.Fields.push_back({Cursor.FindTableFieldDefByNumber(field->FieldNumber), offsets[at],
                                   GetFieldKeySize(*field) + 1});
            test.KeyBytes += test.Fields.back().Length;
        }
        // Literals and parameters keep their values through the execution; only
        // the constants Bind folds from the outer rows change.
        std::vector<TExpToken*> constants;
        CollectConstants(conjunct, constants);
        for (TExpToken* constant : constants)
            if (constant->SourceExpression) test.Constants.push_back(constant);
        test.VerdictBytes.assign(kVerdictSlots * static_cast<std::size_t>(test.KeyBytes), 0);
        test.VerdictStates.assign(kVerdictSlots, 0);
        CheckConstants(test);
        KeyTests.push_back(std::move(test));
    }
}

void TJoinRange::Restart() {
    Positioned = false;
    Finished = false;
}

bool TJoinRange::InRange(const std::uint8_t* Record) {
    Cursor.BuildKey(Record, Probe.data());
    return FieldCount == 0 || Cursor.CompareKeys(Probe.data(), Key.data(), PrefixLength) == 0;
}

TDataCursor::TEntryVerdict TJoinRange::TestEntry(const std::uint8_t* EntryKey) {
    using enum TDataCursor::TEntryVerdict;
    if (FieldCount > 0 && Cursor.CompareKeys(EntryKey, Key.data(), PrefixLength) != 0) return Stop;
    // A conjunct that is not true makes the whole AND chain not true; one that
    // can't be told leaves the entry to the record's own test.
    for (TKeyTest& test : KeyTests) {
        // The entry's key begins with the range's key.
        if (PartDecided(test.Part)) continue;
        bool found = false;
        bool verdict = KeptVerdict(test, EntryKey, found);
        if (!found) {
            bool failed = false;
            verdict = EvaluateKeyTest(test, EntryKey, failed);
            if (failed) return Take;
            KeepVerdict(test, verdict);
        }
        if (!verdict) return Skip;
    }
    return Take;
}

bool TJoinRange::KeptVerdict(TKeyTest& Test, const std::uint8_t* EntryKey, bool& Found) {
    // The slots' bytes in VerdictKey, where KeepVerdict takes them from.
    const auto length = static_cast<std::size_t>(Test.KeyBytes);
    VerdictKey.resize(length);
    std::uint8_t* bytes = VerdictKey.data();
    for (const TKeyField& field : Test.Fields) {
        std::memcpy(bytes, EntryKey + field.Offset, static_cast<std::size_t>(field.Length));
        bytes += field.Length;
    }
    if (!Test.ConstantsChecked) CheckConstants(Test);
    const std::size_t place = VerdictPlace(VerdictKey.data(), length, kVerdictSlots);
    VerdictAt = place;
    const std::uint8_t state = Test.VerdictStates[place];
    Found = state != 0 && std::memcmp(Test.VerdictBytes.data() + place * length, VerdictKey.data(), length) == 0;
    return Found && state == 2;
}

void TJoinRange::KeepVerdict(TKeyTest& Test, bool Verdict) {
    const auto length = static_cast<std::size_t>(Test.KeyBytes);
    const std::size_t place = VerdictAt;
    if (length > 0) std::memcpy(Test.VerdictBytes.data() + place * length, VerdictKey.data(), length);
    Test.VerdictStates[place] = Verdict ? 2 : 1;
}

bool TJoinRange::Passes() {
    TDataQuery& query = Join.Owner.Query;
    auto holds = [&](TExpToken* Node) {
        EvaluateExpression(Node, nullptr, &query.GetStatement(), query.Locale, &TDataQuery::ReadSourceColumn);
        return IsTrue(*Node);
    };
    if (!FromBlock || Conjuncts.empty()) return holds(Condition.get());
    // The AND chain is true when each of its conjuncts is.
    for (const TConjunct& conjunct : Conjuncts) {
        if (PartDecided(conjunct.Part)) continue;
        if (conjunct.Test >= 0) {
            TKeyTest& test = KeyTests[static_cast<std::size_t>(conjunct.Test)];
            bool found = false;
            bool verdict = KeptVerdict(test, Probe.data(), found);
            if (!found) {
                verdict = holds(conjunct.Node);
                KeepVerdict(test, verdict);
            }
            if (!verdict) return false;
            continue;
        }
        if (!holds(conjunct.Node)) return false;
    }
    return true;
}

bool TJoinRange::EvaluateKeyTest(TKeyTest& Test, const std::uint8_t* EntryKey, bool& Failed) {
    // The entry's key values in the other table's record buffer, where the
    // condition's columns read them; the record read after a take replaces them.
    std::vector<std::uint8_t>& record = Join.OtherTable->RecordBuffer;
    Failed = true;
    if (record.size() < RecordSize) return false;
    TDataQuery& query = Join.Owner.Query;
    try {
        Cursor.ClearRecordBuffer(record.data());
        std::uint8_t value[8];
        for (const TKeyField& field : Test.Fields) {
            const std::uint8_t* slot = EntryKey + field.Offset;
            const bool isNull = slot[0] == 0;
            if (!isNull && !IndexKeyToFieldValue(field.Field->FieldType, slot, value)) return false;
            Cursor.WriteFieldValueByDef(*field.Field, record.data(), isNull, true, isNull ? nullptr : value);
        }
        EvaluateExpression(Test.Node, nullptr, &query.GetStatement(), query.Locale, &TDataQuery::ReadSourceColumn);
    } catch (...) {
        return false;
    }
    Failed = false;
    return IsTrue(*Test.Node);
}

const std::uint8_t* TJoinRange::NextCandidate() {
    if (Finished) return nullptr;
    if (!Positioned) {
        Positioned = true;
        if (!KeyTestsCollected) CollectKeyTests();
        Filled = 0;
        Taken = 0;
        Ended = false;
        Searched = FieldCount > 0;
        // No outer value makes a key: every record is a candidate.
        if (FieldCount == 0) Cursor.SetToBegin();
        // All the fields of a unique index: no second record has the key.
        const bool single = UniqueKey && FieldCount == static_cast<std::int32_t>(Parts.size());
        Wanted = single ? 1 : kFirstRangeBlock;
        if (single) {
            Finished = true;
            const std::string_view key(reinterpret_cast<const char*>(Key.data()),
                                       static_cast<std::size_t>(PrefixLength));
            // The key of the search before (outer rows one after another with one
            // key): what it found is still in First.
            if (key == LastKey) return LastKeyFound ? First.data() : nullptr;
            auto searched = [&](const std::uint8_t* Record) {
                LastKey.assign(key);
                LastKeyFound = Record != nullptr;
                return Record;
            };
            // A key searched before; once every record of the table is remembered, no
            // other key has one.
            if (const auto known = Remembered.find(key); known != Remembered.end() || Preloaded)
                return searched(RememberedRecord(known));
            if (!PreloadTried && ++Searches * kSearchesPerPreload >= std::max(Cursor.GetTableRecordCount(), 1)) {
                PreloadTried = true;
                if (Preload()) return searched(RememberedRecord(Remembered.find(key)));
            }
            std::int32_t count = 1;
            // The range's end only: what is remembered holds for the key alone,
            // whatever the key tests would say for other outer values.
            Cursor.ReadTestedRecordBlock(Key.data(), PrefixLength, count, First.data(),
                                         [this](const std::uint8_t* EntryKey) {
                                             return Cursor.CompareKeys(EntryKey, Key.data(), PrefixLength) == 0
                                                        ? TDataCursor::TEntryVerdict::Take
                                                        : TDataCursor::TEntryVerdict::Stop;
                                         });
            const bool found = count == 1 && InRange(First.data());
            const std::size_t cost = key.size() + (found ? RecordSize : 0) + kRememberedOverhead;
            if (RememberedBytes + cost > kMostRememberedBytes) {
                Remembered.clear();
                RememberedBytes = 0;
            }
            RememberedBytes += cost;
            Remembered.emplace(key, found ? First : std::vector<std::uint8_t>{});
            return searched(found ? First.data() : nullptr);
        }
    }
    while (Taken >= Filled) {
        if (Ended) return nullptr;
        std::int32_t count = Wanted;
        const std::uint16_t status =
            Cursor.ReadTestedRecordBlock(Searched ? Key.data() : nullptr, PrefixLength, count, Block.data(), EntryTest);
        Searched = false;
        if (status != 0) Ended = true;
        Wanted = std::min(Wanted * 2, kMostRangeBlock);
        Filled = count;
        Taken = 0;
    }
    return Block.data() + static_cast<std::size_t>(Taken++) * RecordSize;
}

const std::uint8_t* TJoinRange::RememberedRecord(TRememberedRecords::const_iterator Known) {
    if (Known == Remembered.end() || Known->second.empty()) return nullptr;
    std::memcpy(First.data(), Known->second.data(), RecordSize);
    return First.data();
}

bool TJoinRange::Preload() {
    // Keys are told apart by their bytes here, where the search compares them: only
    // an index whose comparison is one of bytes (or whose key fields are all ones
    // whose bytes decide equality) gives the same records both ways.
    bool bytewise = Cursor.KeysSortAsBytes();
    if (!bytewise) {
        bytewise = true;
        for (const TKeyPart& part : Parts)
            if (!KeyBytesDecideEquality(part.Field->FieldType)) bytewise = false;
    }
    if (!bytewise) return false;
    Remembered.clear();
    RememberedBytes = 0;
    auto takeAll = [](const std::uint8_t*) { return TDataCursor::TEntryVerdict::Take; };
    const TDataCursor::TEntryKeyTest test = takeAll;
    // In the index's order, a block (one read-lock period) at a time: the first
    // record of a key is the one a search of the key finds.
    Cursor.SetToBegin();
    for (;;) {
        std::int32_t count = kMostRangeBlock;
        const std::uint16_t status = Cursor.ReadTestedRecordBlock(nullptr, 0, count, Block.data(), test);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint8_t* record = Block.data() + static_cast<std::size_t>(i) * RecordSize;
            Cursor.BuildKey(record, Probe.data());
            const std::string_view key(reinterpret_cast<const char*>(Probe.data()),
                                       static_cast<std::size_t>(PrefixLength));
            if (Remembered.find(key) != Remembered.end()) continue;
            const std::size_t cost = key.size() + RecordSize + kRememberedOverhead;
            if (RememberedBytes + cost > kMostRememberedBytes) {
                // Too large to hold: back to a search per key.
                Remembered.clear();
                RememberedBytes = 0;
                return false;
            }
            RememberedBytes += cost;
            Remembered.emplace(key, std::vector<std::uint8_t>(record, record + RecordSize));
        }
        if (status != 0) break;
    }
    Preloaded = true;
    return true;
}

bool TJoinRange::Next() {
    std::vector<std::uint8_t>& buffer = Join.OtherTable->RecordBuffer;
    const std::uint8_t* record = NextCandidate();
    FromBlock = record && record != First.data();
    // The record of a unique key (in First) is in the range already.
    if (!record || (FromBlock && !InRange(record))) {
        Finished = true;
        std::fill(buffer.begin(), buffer.end(), 0);
        return false;
    }
    std::memcpy(buffer.data(), record, std::min(RecordSize, buffer.size()));
    return true;
}

}  // namespace vovida
