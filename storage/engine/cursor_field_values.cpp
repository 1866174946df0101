// Field values in record buffers, field-definition lookups and bookmarks of a cursor.
//
// A field's value lies at its record offset: a null-flag byte (1 a value, 0 null),
// then the stored value. RecordID and RecordHash have no flag: their values are the
// record prefix's bytes 5-8 and 9-24, never null.

#include <cstring>
#include <string>

#include "storage/engine/data_cursor.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/locale_compare.h"

namespace vovida {

namespace {

// Separates the two fields that have no flag byte: reads must not skip a byte for them, and writes
// must leave them alone.
bool IsPseudoField(const TFieldDefinition& Field) {
    return Field.FieldNumber == kRecordIDFieldNumber || Field.FieldNumber == kRecordHashFieldNumber;
}

// Bytes a value read or written takes: the 4-byte first block (or handle) of a
// BLOB, else the stored size.
std::size_t ValueBytes(const TFieldDefinition& Field) {
    return Field.FieldType == kTypeBlob ? 4u : Field.PhysicalSize;
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

void TDataCursor::ReadFieldValue(std::int32_t Number, const std::uint8_t* Record, bool& IsNull,
                                 void* Value) {
    // What Number means depends on NoOpenCheck, since GetFieldDef takes it as a position or as a
    // field number accordingly. A Number that finds no field raises before Record is touched.
    ReadFieldValueByDef(GetFieldDef(Number), Record, IsNull, Value);
}

void TDataCursor::ReadTableFieldValue(std::int32_t Number, const std::uint8_t* Record, bool& IsNull,
                                      void* Value) {
    // Same read, but the offset comes from the table's own definition, so Record must be laid out
    // as that definition says.
    ReadFieldValueByDef(GetTableFieldDef(Number), Record, IsNull, Value);
}

void TDataCursor::ReadFieldValueByDef(const TFieldDefinition& Field, const std::uint8_t* Record,
                                      bool& IsNull, void* Value) const {
    // For the pseudo fields this offset is already that of the value, so they are copied from here
    // and not from one byte further on.
    const std::uint8_t* at = Record + Field.NullFlagOffset;
    if (IsPseudoField(Field)) {
        IsNull = false;
        if (Value) std::memcpy(Value, at, Field.PhysicalSize);
        return;
    }
    IsNull = at[0] == 0;
    // A null Value asks for the flag alone. Otherwise the stored bytes are copied even when IsNull
    // comes back true, so callers must look at IsNull before using them.
    if (Value) std::memcpy(Value, at + 1, ValueBytes(Field));
}

void TDataCursor::WriteFieldValue(std::int32_t Number, std::uint8_t* Record, bool IsNull,
                                  bool Force, const void* Value) {
    WriteFieldValueByDef(GetFieldDef(Number), Record, IsNull, Force, Value);
}

void TDataCursor::WriteTableFieldValue(std::int32_t Number, std::uint8_t* Record, bool IsNull,
                                       const void* Value) {
    // Force is false here, so a calculated field is left as it is.
    WriteFieldValueByDef(GetTableFieldDef(Number), Record, IsNull, false, Value);
}

// A null is written by passing a null Value. IsNull counts only for a BLOB with a negative
// reference; other types take their flag from the value itself.
void TDataCursor::WriteFieldValueByDef(const TFieldDefinition& Field, std::uint8_t* Record,
                                       bool IsNull, bool Force, const void* Value) {
    // These writes are dropped without an error. Force opens calculated fields to writing, but not
    // the pseudo fields.
    if ((Field.Calculated && !Force) || IsPseudoField(Field)) return;
    std::uint8_t* flag = Record + Field.NullFlagOffset;
    std::uint8_t* value = flag + 1;
    if (!Value) {
        // The old value is zeroed along with the flag, so no stale bytes stay in the record behind
        // a null.
        std::memset(value, 0, ValueBytes(Field));
        *flag = 0;
    } else if (Field.FieldType == kTypeString) {
        const std::size_t size = Field.PhysicalSize;
        std::memset(value, 0, size);
        // With a size of 0, size - 1 below would wrap around to a huge length.
        if (size > 0) {
            const auto* text = static_cast<const char*>(Value);
            // One byte is kept for the terminator, which the zero fill has already put there: with
            // a PhysicalSize of 5, "ABCDEF" is stored as "ABCD" and a zero.
            std::memcpy(value, text, strnlen(text, size - 1));
            auto* stored = reinterpret_cast<char*>(value);
            // Trimming comes before the flag is set, so a text of blanks alone becomes empty and
            // is stored as null; a fixed-char field keeps its blanks and counts as a value.
            if (Field.Subtype != kSubtypeFixedChar) StrTrimCharRight(stored, ' ');
            if (Field.CharCase == 1)
                LocaleLowerCase(LocaleID, stored);
            else if (Field.CharCase == 2)
                LocaleUpperCase(LocaleID, stored);
        }
        *flag = size > 0 && value[0] != 0 ? 1 : 0;
    } else if (Field.FieldType == kTypeBlob) {
        std::memcpy(value, Value, 4);
        // A negative reference takes its flag from IsNull; for others the number decides. So -3
        // with IsNull true is flagged 0, 7 is flagged 1 whatever IsNull says, and 0 is null.
        const auto reference = static_cast<std::int32_t>(GetLE32(value));
        *flag = reference < 0 ? (IsNull ? 0 : 1) : (reference != 0 ? 1 : 0);
    } else {
        std::memcpy(value, Value, Field.PhysicalSize);
        // Any nonzero Boolean is stored as 1, so equal truth values have equal bytes.
        if (Field.FieldType == kTypeBoolean) PutLE16(value, GetLE16(value) != 0 ? 1 : 0);
        *flag = 1;
    }
    // Calculated fields may depend on the value just written. A forced write of a calculated field
    // skips this, so it can't set off another calculation.
    if (!Field.Calculated) CalculateFields(Record);
}

// ---------------------------------------------------------------------------
// Definitions

const TCursorFieldDef& TDataCursor::GetFieldDef(std::int32_t Number) const {
    // With NoOpenCheck off, Number is a 1-based position; with it on, it is matched against
    // FieldNumber.
    if (!NoOpenCheck) return GetFieldDefByPosition(Number);
    if (const TCursorFieldDef* field = FindFieldDefByNumber(Number)) return *field;
    RaiseCursorError(VOVIDA_OUTOFRANGE, std::to_string(Number));
}

const TFieldDefinition& TDataCursor::GetTableFieldDef(std::int32_t Number) const {
    if (!NoOpenCheck) return GetTableFieldDefByPosition(Number);
    if (const TFieldDefinition* field = FindTableFieldDefByNumber(Number)) return *field;
    RaiseCursorError(VOVIDA_OUTOFRANGE, std::to_string(Number));
}

const TCursorFieldDef& TDataCursor::GetFieldDefByPosition(std::int32_t Position) const {
    // The pseudo definitions are members of their own outside FieldDefs, so their numbers are
    // tested before the range check.
    if (Position == kRecordIDFieldNumber) return RecordIDDef;
    if (Position == kRecordHashFieldNumber) return RecordHashDef;
    if (Position < 1 || Position > static_cast<std::int32_t>(FieldDefs.size()))
        RaiseCursorError(VOVIDA_OUTOFRANGE, std::to_string(Position));
    // Positions start at 1: of three fields, position 3 is element 2.
    return FieldDefs[static_cast<std::size_t>(Position - 1)];
}

void TDataCursor::SetFieldOrigin(std::int32_t Position, bool Hidden, std::string_view OriginName,
                                 std::int16_t OriginFieldNumber, std::string_view OriginDatabase) {
    // Pseudo field numbers get no special treatment here, so RecordIDDef and RecordHashDef can't
    // be changed this way.
    if (Position < 1 || Position > static_cast<std::int32_t>(FieldDefs.size()))
        RaiseCursorError(VOVIDA_OUTOFRANGE, std::to_string(Position));
    TCursorFieldDef& field = FieldDefs[static_cast<std::size_t>(Position - 1)];
    field.Hidden = Hidden;
    field.OriginName = LeftSubstring(OriginName, kMaxOriginLength);
    field.OriginFieldNumber = OriginFieldNumber;
    field.OriginDatabase = LeftSubstring(OriginDatabase, kMaxOriginLength);
}

const TFieldDefinition& TDataCursor::GetTableFieldDefByPosition(std::int32_t Position) const {
    // Without a table the lookup fails with the same out-of-range error as a bad position.
    const TFieldDefinition* field = Table ? Table->GetFieldDef(Position) : nullptr;
    if (!field) RaiseCursorError(VOVIDA_OUTOFRANGE, std::to_string(Position));
    return *field;
}

const TCursorFieldDef* TDataCursor::FindFieldDefByNumber(std::int32_t Number) const {
    if (Number == kRecordIDFieldNumber) return &RecordIDDef;
    if (Number == kRecordHashFieldNumber) return &RecordHashDef;
    for (const TCursorFieldDef& field : FieldDefs)
        if (field.FieldNumber == Number) return &field;
    // Not finding a field is no error here; GetFieldDef turns the nullptr into one.
    return nullptr;
}

const TFieldDefinition* TDataCursor::FindTableFieldDefByNumber(std::int32_t Number) const {
    return Table ? Table->FindFieldDefByNumber(Number) : nullptr;
}

const TCursorFieldDef& TDataCursor::GetFieldDefByName(std::string_view Name) const {
    for (const TCursorFieldDef& field : FieldDefs)
        if (CompareTextShort(field.Name, Name) == 0) return field;
    RaiseCursorError(VOVIDA_OUTOFRANGE, Name);
}

bool TDataCursor::FieldNameExists(std::string_view Name) const {
    for (const TCursorFieldDef& field : FieldDefs)
        if (CompareTextShort(field.Name, Name) == 0) return true;
    return false;
}

const TFieldDefinition* TDataCursor::GetSourceFieldDef(std::string_view Name) const {
    const TCursorFieldDef& field = GetFieldDefByName(Name);
    // nullptr means the column has no table field behind it, while an unknown Name has already
    // raised in GetFieldDefByName.
    if (field.Calculated || field.OriginFieldNumber == 0) return nullptr;
    // The origin is a field number, not a position, so this lookup doesn't depend on NoOpenCheck.
    return FindTableFieldDefByNumber(field.OriginFieldNumber);
}

const TFieldDefinition* TDataCursor::FindTableFieldDefByName(std::string_view Name) const {
    return Table ? Table->FindFieldDefByName(Name) : nullptr;
}

std::int32_t TDataCursor::GetTableFieldIndexByName(std::string_view Name) const {
    return Table ? Table->GetFieldIndexByName(Name) : 0;
}

void TDataCursor::UpdateTableFieldDef(std::int32_t Position, const TFieldDefinition& Definition) {
    // Needs a table: unlike the lookups around it, this has no fallback for a null Table.
    Table->UpdateFieldDef(Position, Definition);
    Table->GetDataFile().HeaderChanged = true;
}

const TIndexDefinition* TDataCursor::GetIndexDef(std::int32_t Slot) const {
    return Table ? Table->GetIndexDef(Slot) : nullptr;
}

std::int32_t TDataCursor::GetRecordSize() const {
    return Table ? Table->GetRecordSize() : 0;
}

std::int32_t TDataCursor::GetBlobFieldCount() const {
    return Table ? Table->GetBlobFieldCount() : 0;
}

// ---------------------------------------------------------------------------
// Bookmarks

void TDataCursor::GetBookmarkKey(std::uint8_t* Bookmark) const {
    // The bookmark's form follows the active index: without one it is the physical record number
    // in 4 little-endian bytes (258 gives 2, 1, 0, 0), otherwise the current key. A bookmark
    // therefore makes sense only under the index setting it was taken with.
    if (ActiveIndex == kNoActiveIndex) {
        PutLE32(Bookmark, static_cast<std::uint32_t>(GetPhysicalRecordNumber()));
        return;
    }
    GetCurrentKey(Bookmark);
}

void TDataCursor::ClearBookmark(std::uint8_t* Bookmark) const {
    // The size is that of GetKeySize() at the time of the call, and Bookmark must have room for
    // it.
    std::memset(Bookmark, 0, static_cast<std::size_t>(GetKeySize()));
}

}  // namespace vovida
