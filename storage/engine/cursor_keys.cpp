// Index keys of a cursor's active index: a record's key, the comparison of two keys
// in the index's order, keys filled to the lowest or highest value after a length,
// and the index definitions of the table.
//
// Key of a primary or secondary index (key size from the definition):
//
//   per key field, in the index's order:
//     1 byte            null flag: 1 a value, 0 null (nulls sort first ascending)
//     field key size    the value in byte-comparable form (ConvertFieldValueToKey):
//                       strings as stored (upper-cased by the locale for a no-case
//                       index), numbers big-endian with the sign flipped, floats
//                       with every bit inverted when negative, BCD as its currency
//                       value; 8 bytes for BCD, else the field's stored size
//   non-unique index only:
//     4 bytes           the record's RecordID as an integer key, so that equal
//                       field values still make different keys
//
// A descending field keeps its bytes; the comparison reverses its order, nulls
// included, so that a null sorts last there.
//
// Text index key (68 bytes): 3 bytes compared as bytes, 61 characters of word text
// compared by the table's locale, 4 bytes compared as bytes.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/field_storage.h"
#include "storage/lib/field_types.h"
#include "storage/lib/index_key.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"

namespace vovida {

namespace {

constexpr std::int32_t kTextKeyHead = TDataCursor::kTextKeyWordOffset;  // bytes before the word
constexpr std::int32_t kTextKeyWord = TDataCursor::kTextKeyWordBytes;   // characters of the word
constexpr std::int32_t kTextKeyWordEnd = TDataCursor::kTextKeyRecordIDOffset;
constexpr std::int32_t kTextKeyTail = kTextIndexKeySize - kTextKeyWordEnd;  // bytes after the word

int Sign(int Value) {
    return (Value > 0) - (Value < 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Building and comparing

void TDataCursor::BuildKey(const std::uint8_t* Record, std::uint8_t* Key) const {
    if (ActiveIndex == kNoActiveIndex) {
        std::memset(Key, 0, 4);
        PutLE32(Key, static_cast<std::uint32_t>(GetRecordLink(Record)));
        return;
    }
    if (ActiveIndex == kTextIndexSlot) {
        std::memset(Key, 0, static_cast<std::size_t>(GetKeySize()));
        return;
    }
    BuildIndexKey(ActiveIndexDef, KeyFieldDefs, Record, Key);
}

void TDataCursor::BuildIndexKey(const TIndexDefinition& Definition,
                                const std::vector<TFieldDefinition>& Fields,
                                const std::uint8_t* Record, std::uint8_t* Key) const {
    const std::int32_t keySize = Definition.KeySize;
    std::memset(Key, 0, static_cast<std::size_t>(keySize));
    std::int32_t p = 0;
    for (const TFieldDefinition& field : Fields) {
        const std::int32_t size = GetFieldKeySize(field) + 1;
        if (p + size > keySize) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        BuildFieldKey(Definition, field, Record, Key + p);
        p += size;
    }
    if (!Definition.Unique) {
        if (p + kKeyRecordIDTail > keySize) RaiseCursorError(VOVIDA_INDEXCORRUPT);
        IntegerToIndexKey(GetRecordID(Record), Key + p);
    }
}

void TDataCursor::BuildFieldKey(const TIndexDefinition& Definition, const TFieldDefinition& Field,
                                const std::uint8_t* Record, std::uint8_t* At) const {
    const std::uint8_t* at = Record + Field.NullFlagOffset;
    if (Field.FieldNumber < 0) {
        // RecordID and RecordHash: prefix bytes without a null flag, never null.
        At[0] = 1;
        ConvertFieldValueToKey(Field, at, At, false, LocaleID);
    } else if (at[0] != 0) {
        At[0] = 1;
        ConvertFieldValueToKey(Field, at + 1, At, Definition.CaseInsensitive, LocaleID);
    }
}

int TDataCursor::CompareKeys(const std::uint8_t* KeyA, const std::uint8_t* KeyB,
                             std::int32_t Length) const {
    if (ActiveIndex == kNoActiveIndex) {
        const auto a = static_cast<std::int32_t>(GetLE32(KeyA));
        const auto b = static_cast<std::int32_t>(GetLE32(KeyB));
        return (a > b) - (a < b);
    }
    if (ActiveIndex == kTextIndexSlot) {
        int result = CompareBytes(KeyA, KeyB, kTextKeyHead, false);
        if (result != 0) return result;
        result = Sign(CompareLocaleStrings(
            LocaleID, reinterpret_cast<const char*>(KeyA) + kTextKeyHead,
            reinterpret_cast<const char*>(KeyB) + kTextKeyHead, kTextKeyWord, false));
        if (result != 0) return result;
        return CompareBytes(KeyA + kTextKeyWordEnd, KeyB + kTextKeyWordEnd, kTextKeyTail, false);
    }

    // Field by field every part of the keys compares as its bytes do, in order: the
    // keys compare as their bytes.
    if (KeyA && Length > 0 && KeysSortAsBytes()) {
        const int compared = std::memcmp(KeyA, KeyB, static_cast<std::size_t>(Length));
        return (compared > 0) - (compared < 0);
    }
    return CompareIndexKeys(KeyFieldDefs, ActiveIndexDef.DescendingFields, LocaleID, KeyA, KeyB,
                            Length);
}

int TDataCursor::CompareIndexKeys(const std::vector<TFieldDefinition>& Fields,
                                  const std::array<bool, kMaxIndexFields>& DescendingFields,
                                  TLocaleID Locale, const std::uint8_t* KeyA,
                                  const std::uint8_t* KeyB, std::int32_t Length) {
    std::int32_t t = 0;
    for (std::size_t i = 0;; ++i) {
        if (t >= Length) return 0;
        if (i >= Fields.size())
            return CompareBytes(KeyA + t, KeyB + t, static_cast<std::uint16_t>(Length - t), false);
        const TFieldDefinition& field = Fields[i];
        const bool descending = DescendingFields[i];
        const std::int32_t fieldKeySize = GetFieldKeySize(field);
        int result;
        if (Locale != 0 && field.FieldType == kTypeString) {
            result = CompareBytes(KeyA + t, KeyB + t, 1, descending);
            const std::int32_t characters = std::min(fieldKeySize, Length - t - 1);
            if (result == 0 && characters > 0) {
                result = Sign(CompareLocaleStrings(
                    Locale, reinterpret_cast<const char*>(KeyA) + t + 1,
                    reinterpret_cast<const char*>(KeyB) + t + 1, characters, false));
                if (descending) result = -result;
            }
        } else {
            const std::int32_t count = std::min(fieldKeySize + 1, Length - t);
            result =
                CompareBytes(KeyA + t, KeyB + t, static_cast<std::uint16_t>(count), descending);
        }
        if (result != 0) return result;
        t += fieldKeySize + 1;
    }
}

// ---------------------------------------------------------------------------
// Filling keys

namespace {

// What filling a key needs of the active index.
struct TKeyLayout {
    const std::vector<TFieldDefinition>& Fields;                // key fields in order
    const std::array<bool, kMaxIndexFields>& DescendingFields;  // per key field
    const TCollationTable* Collation;  // the table's character order, nullptr when closed
    std::int32_t KeySize;              // bytes of a key
    bool TextIndex;                    // the text index's key layout
};

// The locale's first (High: last) character, for string bytes.
std::uint8_t CollationEnd(const TCollationTable* Collation, bool High) {
    if (!Collation) return High ? 0xFF : 0x00;
    return High ? (*Collation)[255] : (*Collation)[0];
}

// The byte that fills a key field's bytes to the lowest (High: highest) value in
// the index's order: strings by the locale's first and last character, other
// fields by 0 and 0xFF; reversed for a descending field.
std::uint8_t FieldFillByte(const TKeyLayout& Layout, std::size_t Field, bool High) {
    const bool highest = High != Layout.DescendingFields[Field];
    if (Layout.Fields[Field].FieldType == kTypeString)
        return CollationEnd(Layout.Collation, highest);
    return highest ? 0xFF : 0x00;
}

// FillKeyLow (High false) and FillKeyHigh.
void FillKey(const TKeyLayout& Layout, std::uint8_t* Key, std::int32_t Length, bool High) {
    Length = std::max(Length, 0);
    const std::uint8_t beyond = High ? 0xFF : 0x00;
    if (Layout.TextIndex) {
        // The word keeps its first Length - 1 characters.
        const std::int32_t from = Length <= 1 ? kTextKeyHead : Length + 2;
        if (from < kTextKeyWordEnd)
            std::memset(Key + from, CollationEnd(Layout.Collation, High),
                        static_cast<std::size_t>(kTextKeyWordEnd - from));
        if (Layout.KeySize > kTextKeyWordEnd)
            std::memset(Key + kTextKeyWordEnd, beyond,
                        static_cast<std::size_t>(Layout.KeySize - kTextKeyWordEnd));
        return;
    }
    std::int32_t t = 0;
    for (std::size_t i = 0; i < Layout.Fields.size(); ++i) {
        const std::int32_t end = t + GetFieldKeySize(Layout.Fields[i]) + 1;
        const std::int32_t from = std::max(Length, t);
        if (from < end)
            std::memset(Key + from, FieldFillByte(Layout, i, High),
                        static_cast<std::size_t>(end - from));
        t = end;
    }
    const std::int32_t from = std::max(Length, t);
    if (from < Layout.KeySize)
        std::memset(Key + from, beyond, static_cast<std::size_t>(Layout.KeySize - from));
}

// LowestKey (High false) and HighestKey: per field the null flag that sorts first
// (last) and the value bytes filled to the lowest (highest) value.
void ExtremeKey(const TKeyLayout& Layout, std::uint8_t* Key, bool High) {
    const std::uint8_t beyond = High ? 0xFF : 0x00;
    if (Layout.TextIndex) {
        std::memset(Key, beyond, static_cast<std::size_t>(Layout.KeySize));
        FillKey(Layout, Key, 0, High);
        return;
    }
    std::int32_t t = 0;
    for (std::size_t i = 0; i < Layout.Fields.size(); ++i) {
        const std::int32_t size = GetFieldKeySize(Layout.Fields[i]);
        Key[t] = High != Layout.DescendingFields[i] ? 1 : 0;
        std::memset(Key + t + 1, FieldFillByte(Layout, i, High), static_cast<std::size_t>(size));
        t += size + 1;
    }
    if (t < Layout.KeySize)
        std::memset(Key + t, beyond, static_cast<std::size_t>(Layout.KeySize - t));
}

}  // namespace

void TDataCursor::FillKeyLow(std::uint8_t* Key, std::int32_t Length) const {
    FillKey({KeyFieldDefs, ActiveIndexDef.DescendingFields, Collation, GetKeySize(),
             ActiveIndex == kTextIndexSlot},
            Key, Length, false);
}

void TDataCursor::FillKeyHigh(std::uint8_t* Key, std::int32_t Length) const {
    FillKey({KeyFieldDefs, ActiveIndexDef.DescendingFields, Collation, GetKeySize(),
             ActiveIndex == kTextIndexSlot},
            Key, Length, true);
}

void TDataCursor::LowestKey(std::uint8_t* Key) const {
    ExtremeKey({KeyFieldDefs, ActiveIndexDef.DescendingFields, Collation, GetKeySize(),
                ActiveIndex == kTextIndexSlot},
               Key, false);
}

void TDataCursor::HighestKey(std::uint8_t* Key) const {
    ExtremeKey({KeyFieldDefs, ActiveIndexDef.DescendingFields, Collation, GetKeySize(),
                ActiveIndex == kTextIndexSlot},
               Key, true);
}

// ---------------------------------------------------------------------------
// Index definitions

bool TDataCursor::IndexNameExists(std::string_view Name) const {
    return Table && Table->IndexDefExists(Name);
}

void TDataCursor::SetIndexDef(std::int32_t Number, const TIndexDefinition& Definition) {
    Table->SetIndexDef(Number, Definition);
    if (Number == ActiveIndex) UpdateActiveIndexInfo();
}

void TDataCursor::UpdateIndexDef(std::int32_t Number, const TIndexDefinition& Definition) {
    Table->UpdateIndexDef(Number, Definition);
    if (Number == ActiveIndex) UpdateActiveIndexInfo();
}

}  // namespace vovida
