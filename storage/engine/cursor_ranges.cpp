// Ranges of a cursor: the keys of the active index from a start key to an end key,
// both included. Partial bounds are widened to the lowest and highest keys that
// share their leading fields; a comparison of the first key field with a constant
// becomes the pair of bounds of the keys that satisfy it, which needs the next and
// previous key in the index's order, character by character under the table's
// locale.

#include <algorithm>
#include <cstring>

#include "storage/engine/data_cursor.h"
#include "storage/engine/data_session.h"
#include "storage/engine/remote_requests.h"
#include "storage/engine/data_locale.h"
#include "storage/engine/field_storage.h"
#include "storage/expr/exp_token.h"
#include "storage/expr/expression_rewriter.h"
#include "storage/lib/field_types.h"

namespace vovida {

namespace {

// The bytes of a text-index key: 3 bytes of number, 61 of word text, 4 of integer.
constexpr std::int32_t kTextKeyWordStart = 4;
constexpr std::int32_t kTextKeyWordEnd = 64;

}  // namespace

// ---------------------------------------------------------------------------
// Setting and resetting

void TDataCursor::SetRangeStartKey(const std::uint8_t* Key) {
    RangeStartKey.fill(0);
    std::memcpy(RangeStartKey.data(), Key, static_cast<std::size_t>(GetKeySize()));
}

void TDataCursor::SetRangeEndKey(const std::uint8_t* Key) {
    RangeEndKey.fill(0);
    std::memcpy(RangeEndKey.data(), Key, static_cast<std::size_t>(GetKeySize()));
}

void TDataCursor::RangeBound(bool KeyIsRaw, const std::uint8_t* Source, std::int32_t FieldCount,
                             bool High, std::uint8_t* Key) const {
    if (!Source) return;  // a bound of zero bytes
    if (KeyIsRaw)
        std::memcpy(Key, Source, static_cast<std::size_t>(GetKeySize()));
    else
        BuildKey(Source, Key);
    const auto keyFields = static_cast<std::int32_t>(KeyFieldDefs.size());
    if (!((FieldCount >= 1 && FieldCount < keyFields) || !ActiveIndexDef.Unique)) return;
    if (FieldCount < 1 || FieldCount > keyFields) FieldCount = keyFields;
    const std::int32_t length = KeyFieldsLength(FieldCount);
    if (High)
        FillKeyHigh(Key, length);
    else
        FillKeyLow(Key, length);
}

void TDataCursor::SetRange(bool KeyIsRaw, const std::uint8_t* StartSource,
                           std::int32_t EndFieldCount, const std::uint8_t* EndSource,
                           std::int32_t StartFieldCount, bool BeforeFirst) {
    TKeyBuffer start{};
    TKeyBuffer end{};
    if (IsRemote()) {
        // The server widens the bounds by the field counts itself.
        const auto size = static_cast<std::size_t>(GetKeySize());
        for (auto [source, key] : {std::pair{StartSource, start.data()}, {EndSource, end.data()}}) {
            if (!source) continue;
            if (KeyIsRaw)
                std::memcpy(key, source, size);
            else
                BuildKey(source, key);
        }
        RemoteSetRange(start.data(), StartFieldCount, end.data(), EndFieldCount);
        return;
    }
    TCursorReadGuard read(*this);
    RangeBound(KeyIsRaw, StartSource, StartFieldCount, false, start.data());
    RangeBound(KeyIsRaw, EndSource, EndFieldCount, true, end.data());
    SetRangeStartKey(start.data());
    SetRangeEndKey(end.data());
    SetRangeActive(true);
    RecomputeRangeAndFilters();
    // A caller that goes to the first record next is put there at once: the seek
    // of the record current before, and its read, would be thrown away.
    if (BeforeFirst)
        PositionBeforeFirst();
    else
        ResyncCurrent();
    read.End();
}

void TDataCursor::ResetRange() {
    if (IsRemote()) {
        RangeActive = false;
        RemotePositionRequest(REQUEST_RESETRANGE, false);
        return;
    }
    TCursorReadGuard read(*this);
    ClearRange();
    RecomputeRangeAndFilters();
    ResyncCurrent();
    read.End();
}

// ---------------------------------------------------------------------------
// Range keys of a comparison

void TDataCursor::BuildRangeKeys(std::uint8_t Operator, std::uint8_t FieldType, bool SecondHalf,
                                 bool ValueIsNull, std::uint8_t* EndKey, std::uint8_t* StartKey,
                                 std::uint16_t PartialLength, std::int32_t FieldKeySize) const {
    const std::int32_t step = PartialLength != 0 ? PartialLength + 1 : FieldKeySize;
    const std::int32_t fill =
        ValueIsNull ? 1 : (PartialLength == 0 ? FieldKeySize + 1 : PartialLength + 1);
    const bool descending = !KeyFieldDefs.empty() && ActiveIndexDef.DescendingFields[0];
    const bool isString = FieldType == kTypeString;
    const auto size = static_cast<std::size_t>(GetKeySize());

    if (!isString && ValueIsNull && (Operator == kExpGreaterEqual || Operator == kExpLessEqual))
        Operator = kExpEqual;

    if ((Operator == kExpBetween || Operator == kExpNotBetween) && descending) {
        TKeyBuffer swap{};
        std::memcpy(swap.data(), StartKey, size);
        std::memcpy(StartKey, EndKey, size);
        std::memcpy(EndKey, swap.data(), size);
    }

    if (Operator >= kExpGreater && Operator <= kExpLessEqual) {
        // A descending index runs the other way.
        if (descending) Operator = MirroredComparisonCode(Operator);
        TKeyBuffer reference{};
        std::memcpy(reference.data(), StartKey, size);
        if (Operator == kExpGreater) {
            if (ValueIsNull && !descending) StartKey[0] = 1;
            if (!ValueIsNull) KeySuccessor(StartKey, reference.data(), step, FieldType);
        } else if (Operator == kExpLess) {
            if (ValueIsNull && descending) StartKey[0] = 1;
            if (!ValueIsNull) KeyPredecessor(StartKey, reference.data(), step, FieldType);
        }
        if (Operator == kExpLess || Operator == kExpLessEqual) {
            std::memcpy(EndKey, StartKey, size);
            LowestKey(StartKey);
        } else {
            HighestKey(EndKey);
        }
        // Nulls of a field that is no string lie outside an ordering comparison.
        if (!SecondHalf && !isString &&
            (Operator == kExpGreater || Operator == kExpLess || !ValueIsNull)) {
            StartKey[0] = 1;
            EndKey[0] = 1;
        }
    } else if (Operator == kExpEqual || Operator == kExpNotEqual) {
        std::memcpy(EndKey, StartKey, size);
        if (Operator == kExpNotEqual && ValueIsNull) {
            StartKey[0] = 1;
            EndKey[0] = 1;
        }
    }
    FillKeyLow(StartKey, fill);
    FillKeyHigh(EndKey, fill);
}

// ---------------------------------------------------------------------------
// Neighbouring keys

TDataCursor::TKeyByte TDataCursor::KeyByteAt(std::int32_t Position) const {
    if (ActiveIndex == kTextIndexSlot)
        return {Position >= kTextKeyWordStart && Position < kTextKeyWordEnd, false};
    std::int32_t t = 0;
    for (std::size_t i = 0; i < KeyFieldDefs.size(); ++i) {
        const std::int32_t end = t + GetFieldKeySize(KeyFieldDefs[i]) + 1;
        if (Position < end)
            return {KeyFieldDefs[i].FieldType == kTypeString, ActiveIndexDef.DescendingFields[i]};
        t = end;
    }
    return {false, false};  // the RecordID after the key fields
}

bool TDataCursor::IsFirstCharacter(std::uint8_t C) const {
    return CompareCollationItems(LocaleID, C, (*Collation)[0]) == 0;
}

bool TDataCursor::IsLastCharacter(std::uint8_t C) const {
    return CompareCollationItems(LocaleID, C, (*Collation)[255]) == 0;
}

std::uint8_t TDataCursor::NextCharacter(std::uint8_t C, bool Up) const {
    const TCollationTable& table = *Collation;
    const auto found = std::find(table.begin(), table.end(), C);
    const std::int32_t place =
        found == table.end() ? 0 : static_cast<std::int32_t>(found - table.begin());
    const std::int32_t step = Up ? 1 : -1;
    std::int32_t n = place + step;
    while (n >= 0 && n <= 255 &&
           CompareCollationItems(LocaleID, table[static_cast<std::size_t>(n)], C) == 0)
        n += step;
    n = std::clamp(n, 0, 255);
    return table[static_cast<std::size_t>(n)];
}

void TDataCursor::StepKeyAt(std::uint8_t* Key, std::int32_t Position, std::int32_t FillLength,
                            bool Up) const {
    // A byte steps up when the step goes up and its field ascends, or the step goes
    // down and its field descends.
    auto rising = [&](const TKeyByte& Byte) { return Up != Byte.Descending; };
    while (Position > 0) {
        const TKeyByte byte = KeyByteAt(Position);
        std::uint8_t& b = Key[Position];
        if (byte.String) {
            if (rising(byte) ? IsLastCharacter(b) : IsFirstCharacter(b)) {
                b = rising(byte) ? (*Collation)[0] : (*Collation)[255];
                --Position;
                continue;
            }
        } else if (b == (rising(byte) ? 0xFF : 0x00)) {
            b = rising(byte) ? 0x00 : 0xFF;
            --Position;
            continue;
        }
        break;
    }
    const TKeyByte byte = KeyByteAt(Position);
    std::uint8_t& b = Key[Position];
    const bool up = rising(byte);
    if (byte.String) {
        if (up ? IsLastCharacter(b) : IsFirstCharacter(b)) {
            if (up)
                FillKeyHigh(Key, FillLength);
            else
                FillKeyLow(Key, FillLength);
        } else {
            b = NextCharacter(b, up);
        }
    } else if (b == (up ? 0xFF : 0x00)) {
        std::memset(Key, up ? 0xFF : 0x00, static_cast<std::size_t>(std::max(FillLength, 0)));
    } else {
        b = static_cast<std::uint8_t>(up ? b + 1 : b - 1);
    }
}

void TDataCursor::IncrementKeyAt(std::uint8_t* Key, std::int32_t Position,
                                 std::int32_t FillLength) const {
    StepKeyAt(Key, Position, FillLength, true);
}

void TDataCursor::DecrementKeyAt(std::uint8_t* Key, std::int32_t Position,
                                 std::int32_t FillLength) const {
    StepKeyAt(Key, Position, FillLength, false);
}

void TDataCursor::KeySuccessor(std::uint8_t* Key, const std::uint8_t* Reference,
                               std::int32_t Length, std::uint8_t FieldType) const {
    NeighbourKey(Key, Reference, Length, FieldType, true);
}

void TDataCursor::KeyPredecessor(std::uint8_t* Key, const std::uint8_t* Reference,
                                 std::int32_t Length, std::uint8_t FieldType) const {
    NeighbourKey(Key, Reference, Length, FieldType, false);
}

void TDataCursor::NeighbourKey(std::uint8_t* Key, const std::uint8_t* Reference,
                               std::int32_t Length, std::uint8_t FieldType, bool Up) const {
    const bool isString = FieldType == kTypeString;
    if (isString && LocaleID != 0) {
        // The locale may hold characters equal to the last one: step past them all.
        const int wanted = Up ? 1 : -1;
        const std::int32_t size = GetKeySize();
        for (int guard = 0; guard < 256; ++guard) {
            StepKeyAt(Key, Length - 1, Length, Up);
            if (CompareKeys(Key, Reference, size) == wanted) return;
        }
        return;
    }
    StepKeyAt(Key, isString ? Length - 1 : Length, isString ? Length : Length + 1, Up);
}

}  // namespace vovida
