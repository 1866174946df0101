/*
 * Derives the byte counts of a field from its type, subtype and declared size, passes stored
 * values on to the key conversion, and checks default and limit texts by type. PhysicalSize is the
 * value the parts share: the key functions read it from the definition. It must therefore be set,
 * as SetFieldPhysicalSize does, before a key is measured or written.
 */
#include "storage/engine/field_storage.h"

#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/field_types.h"
#include "storage/lib/index_key.h"

namespace vovida {

void SetFieldPhysicalSize(TFieldDefinition& Definition) {
    const std::uint32_t size = Definition.Size;
    std::uint32_t stored;
    switch (Definition.FieldType) {
        case kTypeString:
            // The extra byte comes once, not per character: a declared size of 20 gives 21 bytes,
            // or 41 for a wide string.
            stored = Definition.Subtype == kSubtypeWideChar ? size * 2 + 1 : size + 1;
            break;
        case kTypeBlob: stored = 8; break;  // the BLOB reference
        default:  // Bytes, VarBytes and codes without a fixed form take their declared size
            stored = FixedTypeValueSize(Definition.FieldType);
            if (stored == 0) stored = size;
            break;
    }
    Definition.PhysicalSize = static_cast<std::uint16_t>(stored);
}

void SetFieldPhysicalDecimals(TFieldDefinition& Definition) {
    Definition.PhysicalDecimals = Definition.Decimals;
}

std::uint16_t GetTypeValueSize(std::uint8_t FieldType, std::uint8_t Subtype) {
    switch (FieldType) {
        case kTypeString:
            if (Subtype == kSubtypeWideChar) return 256;
            if (Subtype == kSubtypeGuid) return 39;
            return 513;
        case kTypeBlob:
        case kTypeBytes:
        case kTypeVarBytes: return 513;
        default: return static_cast<std::uint16_t>(FixedTypeValueSize(FieldType));
    }
}

std::uint16_t GetFieldKeySize(const TFieldDefinition& Definition) {
    // A BCD value of 34 stored bytes shrinks to 8 here, so its whole key slot is 9 bytes.
    return Definition.FieldType == kTypeBcd ? 8 : Definition.PhysicalSize;
}

void ConvertFieldValueToKey(const TFieldDefinition& Definition, const std::uint8_t* Value,
                            std::uint8_t* KeySlot, bool CaseInsensitive, TLocaleID Locale) {
    // The argument list selects the overload that takes a type and a size, so this does not call
    // itself. It gets the stored size, not the declared one.
    ConvertFieldValueToKey(Definition.FieldType, Definition.PhysicalSize, Value, KeySlot,
                           CaseInsensitive, Locale);
}

bool IsValidFieldValueText(std::string_view Text, std::uint8_t FieldType) {
    // Decided before the switch, so BLOB refuses just the texts that are not empty.
    if (Text.empty()) return true;
    switch (FieldType) {
        case kTypeString:
        case kTypeBytes:
        case kTypeVarBytes: return true;
        case kTypeDate: return AnsiSameText(Text, "CURRENT_DATE") || IsValidDateText(Text);
        case kTypeTime: return AnsiSameText(Text, "CURRENT_TIME") || IsValidTimeText(Text);
        case kTypeTimestamp:
            // A timestamp accepts all three constants, while Date and Time each accept their own
            // alone.
            return AnsiSameText(Text, "CURRENT_TIMESTAMP") || AnsiSameText(Text, "CURRENT_DATE") ||
                   AnsiSameText(Text, "CURRENT_TIME") || IsValidDateTimeText(Text);
        case kTypeBoolean: return IsValidBooleanText(Text);
        case kTypeSmallInt: return IsValidSmallIntText(Text);
        case kTypeWord: return IsValidWordText(Text);
        case kTypeInteger: return IsValidIntegerText(Text);
        case kTypeLargeInt: return IsValidLargeIntText(Text);
        case kTypeFloat: return IsValidFloatText(Text);
        case kTypeBcd: return IsValidCurrencyText(Text);
        case kTypeBlob: return false;
        default: return true;
    }
}

}  // namespace vovida
