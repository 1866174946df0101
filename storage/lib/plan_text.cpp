/*
 * Turns the numeric codes of query plans and field definitions into fixed texts, each function
 * through one switch and without shared state. An unknown code gives an empty string rather than
 * an error, so a caller that must notice one has to test for it.
 */
#include "storage/lib/plan_text.h"

#include "storage/lib/field_types.h"

namespace vovida {

std::string OptimizationLevelToText(int level) {
    switch (level) {
        case 0: return "UN-OPTIMIZED";
        case 1: return "PARTIALLY-OPTIMIZED";
        case 2: return "OPTIMIZED";
        default: return "";
    }
}

std::string JoinKindToText(int kind) {
    switch (kind) {
        case 0: return "CARTESIAN JOIN";
        case 1: return "INNER JOIN";
        case 2: return "LEFT OUTER JOIN";
        default: return "";
    }
}

// The codes start at 1 here, unlike the two tables above, so 0 gives the empty string.
std::string SetOperationToText(int kind) {
    switch (kind) {
        case 1: return "UNION";
        case 2: return "UNION ALL";
        case 3: return "INTERSECT";
        case 4: return "INTERSECT ALL";
        case 5: return "EXCEPT";
        case 6: return "EXCEPT ALL";
        default: return "";
    }
}

std::string FieldTypeToSQLText(std::uint8_t type, std::uint8_t subtype, std::uint16_t size,
                               std::uint8_t scale) {
    // Used by the character types alone: size 21 gives "VARCHAR(20)". The byte types below print
    // size unchanged.
    const std::string chars = std::to_string(static_cast<int>(size) - 1);
    switch (type) {
        case kTypeString:
            if (subtype == kSubtypeFixedChar) return "CHAR(" + chars + ")";
            if (subtype == kSubtypeWideChar) return "WIDECHAR(" + chars + ")";
            if (subtype == kSubtypeGuid) return "GUID";
            // A string subtype not named above falls through to here, as an unknown blob subtype
            // falls to "BLOB".
            return "VARCHAR(" + chars + ")";
        case kTypeDate: return "DATE";
        case kTypeBlob:
            if (subtype == kSubtypeMemo) return "MEMO";
            if (subtype == kSubtypeGraphic) return "GRAPHIC";
            return "BLOB";
        case kTypeBoolean: return "BOOLEAN";
        case kTypeSmallInt: return "SMALLINT";
        case kTypeInteger: return subtype == kSubtypeAutoInc ? "AUTOINC" : "INTEGER";
        case kTypeFloat: return subtype == kSubtypeCurrency ? "MONEY" : "FLOAT";
        // The first number is the constant 0; only the scale varies. std::to_string takes the
        // 8-bit scale as an integer, so 2 prints as the digit "2", not as a character code.
        case kTypeBcd: return "DECIMAL(0," + std::to_string(scale) + ")";
        case kTypeBytes: return "BYTES(" + std::to_string(size) + ")";
        case kTypeTime: return "TIME";
        case kTypeTimestamp: return "TIMESTAMP";
        case kTypeWord: return "WORD";
        case kTypeVarBytes: return "VARBYTES(" + std::to_string(size) + ")";
        case kTypeLargeInt: return "LARGEINT";
        default: return "";
    }
}

}  // namespace vovida
