// Translation between the engine's field type and subtype codes and the dataset
// framework's field types, the sizes each type allows, and the conversion of an
// engine field definition into the values a field definition is made from. Field
// definitions, datasets and trigger records use them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db_types.h"

namespace vovida {
struct TFieldDefinition;
}

namespace ostrel {

// The field type of an engine type code alone (codes above 23 give ftUnknown).
TFieldType EngineTypeToFieldType(std::uint8_t Type);
// The field type of a BLOB subtype: memo, graphic or plain BLOB.
TFieldType BlobSubtypeToFieldType(std::uint8_t Subtype);
// The field type of an engine type refined by its subtype (fixed, wide and GUID
// strings, auto-increment integers, currency floats, memo and graphic BLOBs).
TFieldType EngineFieldType(std::uint8_t Type, std::uint8_t Subtype);

// The engine type and subtype that store a field type; 0 and 0 for a type the
// engine does not store.
std::uint8_t FieldTypeToEngineType(TFieldType Type);
std::uint8_t FieldTypeToEngineSubtype(TFieldType Type);

// The size a field definition takes when its type is set: 20 for strings, 4 for
// BCD, 16 for bytes, 10 for arrays, 38 for GUIDs, else 0.
int DefaultFieldSize(TFieldType Type);

// Raises "Invalid field size" unless Size (seen as an unsigned 16-bit value) is
// one the type allows: 1 to 512 for strings, GUIDs and bytes, 0 to 32 for BCD,
// 0 for every other type.
void CheckFieldSize(TFieldType Type, int Size);

// What a field definition is made from, read from an engine field definition.
struct TConvertedFieldDef {
    int FieldNo = 0;             // the definition's number
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;                // characters or bytes; the scale of BCD; else 0
    bool Required = false;
    std::string DefaultValue;    // value texts in the engine's canonical form
    std::string MinValue;
    std::string MaxValue;
    std::string Description;
    TFieldCharCase CharCase = fcNoChange;
    std::uint8_t Compression = 0;
};

TConvertedFieldDef ConvertEngineFieldDef(const vovida::TFieldDefinition& Definition);

}  // namespace ostrel
