/*
 * Maps engine type and subtype codes to dataset field types and back, through two separate one-way
 * tables, so a type added to one must also be added to the other. Reading switches on the engine
 * type, lets the subtype refine it and otherwise falls back on an array indexed by the code.
 * Writing uses one switch that yields both codes together. The directions are not exact inverses,
 * because several field types share a pair of codes and reading gives back just one of them. No
 * state is kept between calls.
 */
#include "storage/components/field_type_map.h"

#include <array>

#include "platform/db_error.h"
#include "storage/engine/field_definition.h"
#include "storage/lib/field_types.h"

namespace ostrel {

namespace {

// Engine type codes 0 to 23 in order.
constexpr std::array<TFieldType, 24> kEngineTypes = {
    ftUnknown, ftString,   ftDate,    ftBlob,     ftBoolean, ftSmallint, ftInteger, ftFloat,
    ftBCD,     ftBytes,    ftTime,    ftDateTime, ftWord,    ftInteger,  ftUnknown, ftVarBytes,
    ftUnknown, ftUnknown,  ftLargeint, ftLargeint, ftADT,    ftArray,    ftReference, ftDataSet};

// Both halves come from the same switch, which keeps FieldTypeToEngineType and
// FieldTypeToEngineSubtype in step with each other.
struct TEngineCodes {
    std::uint8_t Type;
    std::uint8_t Subtype;
};

TEngineCodes EngineCodesOf(TFieldType Type) {
    using namespace vovida;
    switch (Type) {
        case ftString: return {kTypeString, 0};
        case ftSmallint: return {kTypeSmallInt, 0};
        case ftInteger: return {kTypeInteger, 0};
        case ftWord: return {kTypeWord, 0};
        case ftBoolean: return {kTypeBoolean, 0};
        case ftFloat: return {kTypeFloat, 0};
        case ftCurrency: return {kTypeFloat, kSubtypeCurrency};
        case ftBCD: return {kTypeBcd, 0};
        case ftDate: return {kTypeDate, 0};
        case ftTime: return {kTypeTime, 0};
        case ftDateTime: return {kTypeTimestamp, 0};
        case ftBytes: return {kTypeBytes, 0};
        case ftVarBytes: return {kTypeVarBytes, 0};
        case ftBlob: return {kTypeBlob, 0};
        case ftMemo:
        case ftFmtMemo: return {kTypeBlob, kSubtypeMemo};
        case ftGraphic: return {kTypeBlob, kSubtypeGraphic};
        // These types lose their identity when stored: ftOraClob becomes a BLOB with subtype 0,
        // and BlobSubtypeToFieldType(0) gives back ftBlob.
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob: return {kTypeBlob, 0};
        case ftCursor: return {17, 0};
        case ftFixedChar: return {kTypeString, kSubtypeFixedChar};
        case ftWideString: return {kTypeString, kSubtypeWideChar};
        case ftLargeint: return {kTypeLargeInt, 0};
        // Codes 20 to 23 are positions in kEngineTypes, so these four types read back as
        // themselves.
        case ftADT: return {20, 0};
        case ftArray: return {21, 0};
        case ftReference: return {22, 0};
        case ftDataSet: return {23, 0};
        case ftGuid: return {kTypeString, kSubtypeGuid};
        case ftAutoInc: return {kTypeInteger, kSubtypeAutoInc};
        default: return {0, 0};
    }
}

}  // namespace

TFieldType EngineTypeToFieldType(std::uint8_t Type) {
    // The code is unsigned, so the upper bound is the one check the index needs.
    return Type < kEngineTypes.size() ? kEngineTypes[Type] : ftUnknown;
}

TFieldType BlobSubtypeToFieldType(std::uint8_t Subtype) {
    switch (Subtype) {
        case 22:
        case 24:
        case 33: return ftMemo;
        case 26: return ftGraphic;
        default: return ftBlob;
    }
}

TFieldType EngineFieldType(std::uint8_t Type, std::uint8_t Subtype) {
    using namespace vovida;
    // A subtype that matches none of the tests leaves the switch and takes the array's entry for
    // the type alone. An integer with kSubtypeAutoInc gives ftAutoInc, for example, while another
    // subtype is ignored.
    switch (Type) {
        case kTypeString:
        case kTypeBytes:
        case kTypeVarBytes:
            if (Subtype == kSubtypeFixedChar) return ftFixedChar;
            if (Subtype == kSubtypeWideChar) return ftWideString;
            if (Subtype == kSubtypeGuid) return ftGuid;
            break;
        case kTypeInteger:
            if (Subtype == kSubtypeAutoInc) return ftAutoInc;
            break;
        case kTypeFloat:
            if (Subtype == kSubtypeCurrency) return ftCurrency;
            break;
        case kTypeBlob: return BlobSubtypeToFieldType(Subtype);
        default: break;
    }
    return EngineTypeToFieldType(Type);
}

std::uint8_t FieldTypeToEngineType(TFieldType Type) { return EngineCodesOf(Type).Type; }

std::uint8_t FieldTypeToEngineSubtype(TFieldType Type) { return EngineCodesOf(Type).Subtype; }

int DefaultFieldSize(TFieldType Type) {
    switch (Type) {
        case ftString:
        case ftFixedChar:
        case ftWideString: return 20;
        case ftBCD: return 4;
        case ftBytes:
        case ftVarBytes: return 16;
        case ftArray: return 10;
        case ftGuid: return 38;
        default: return 0;
    }
}

void CheckFieldSize(TFieldType Type, int Size) {
    // The cast turns a small negative size into a large one: -1 becomes 65535 and fails each of
    // the tests below, so none of them needs its own check for it.
    const unsigned size = static_cast<std::uint16_t>(Size);
    bool valid;
    switch (Type) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftGuid:
        case ftBytes:
        case ftVarBytes: valid = size >= 1 && size <= 512; break;
        case ftBCD: valid = size <= 32; break;
        default: valid = size == 0; break;
    }
    if (!valid) DatabaseError("Invalid field size");
}

TConvertedFieldDef ConvertEngineFieldDef(const vovida::TFieldDefinition& Definition) {
    using namespace vovida;
    TConvertedFieldDef out;
    out.FieldNo = Definition.FieldNumber;
    out.Name = Definition.Name;
    out.DataType = EngineFieldType(Definition.FieldType, Definition.Subtype);
    // The engine type decides here, not out.DataType, so one case covers plain, fixed, wide and
    // GUID strings. A BCD field with 4 decimals gets Size 4, and an integer gets 0 whatever its
    // definition holds, which is what CheckFieldSize accepts for it.
    switch (Definition.FieldType) {
        case kTypeString:
        case kTypeBytes:
        case kTypeVarBytes: out.Size = Definition.Size; break;
        case kTypeBcd: out.Size = Definition.Decimals; break;
        default: out.Size = 0; break;
    }
    out.Required = Definition.Required;
    out.DefaultValue = Definition.DefaultValue;
    out.MinValue = Definition.MinValue;
    out.MaxValue = Definition.MaxValue;
    out.Description = Definition.Description;
    // Tested before the cast, so a stored code above fcUpperCase becomes fcNoChange instead of
    // being carried over as it is.
    out.CharCase = Definition.CharCase <= fcUpperCase ? static_cast<TFieldCharCase>(Definition.CharCase)
                                                      : fcNoChange;
    out.Compression = Definition.CompressionLevel;
    return out;
}

}  // namespace ostrel
