// The storage rules of field values: the bytes a field's value takes in a record
// (from its type and declared size), the size of a value buffer of a type, the
// bytes a field takes in an index key and its key form, and the check of a field's
// default, minimum and maximum value texts. None of these raise.
//
//   Type                        Stored size                 Value size (no size declared)
//   String                      size + 1; wide: 2 x size + 1  513; wide 256; GUID 39
//   Date, Integer, Time         4                           4
//   BLOB                        8                           513
//   Boolean, SmallInt, Word     2                           2
//   Float, Timestamp, LargeInt  8                           8
//   BCD                         34                          34
//   Bytes, VarBytes             size                        513
//   any other code              size                        0
//
// Buffers for a field's value are sized from its stored size, never its declared one.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/engine/field_definition.h"
#include "storage/lib/windows_locales.h"

namespace vovida {

// Sets the stored size from the type, subtype and declared size (table above).
void SetFieldPhysicalSize(TFieldDefinition& Definition);
// The stored decimals become the declared decimals.
void SetFieldPhysicalDecimals(TFieldDefinition& Definition);
// The size of a value buffer of the type when no size is declared (table above).
std::uint16_t GetTypeValueSize(std::uint8_t FieldType, std::uint8_t Subtype);
// The bytes the field's value takes in an index key after its null flag: 8 for BCD
// (kept as its currency value), else the stored size.
std::uint16_t GetFieldKeySize(const TFieldDefinition& Definition);
// Writes the stored value (Value, the record's bytes after the null flag) into its
// key slot in byte-comparable form, one byte after KeySlot (index_key.h). The slot
// holds 1 + GetFieldKeySize bytes.
void ConvertFieldValueToKey(const TFieldDefinition& Definition, const std::uint8_t* Value,
                            std::uint8_t* KeySlot, bool CaseInsensitive, TLocaleID Locale);
// Whether a default, minimum or maximum value text suits the field type: any text
// for String, Bytes, VarBytes and unknown codes; only the empty text for BLOB;
// otherwise the empty text or a canonical text of the type, and for Date, Time and
// Timestamp the constants CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP as the type
// allows (in any case). Callers turn false into error 10006.
bool IsValidFieldValueText(std::string_view Text, std::uint8_t FieldType);

}  // namespace vovida
