// The engine's one-byte field type codes and subtype codes, as table files,
// field definitions, expression trees and the remote protocol carry them.
#pragma once

#include <cstdint>

namespace vovida {

// Field type codes. Codes not listed here have no stored form.
constexpr std::uint8_t kTypeUnknown = 0;
constexpr std::uint8_t kTypeString = 1;     // zero-terminated text; the size counts the terminator
constexpr std::uint8_t kTypeDate = 2;       // signed 32-bit day number, 0001-01-01 is day 1
constexpr std::uint8_t kTypeBlob = 3;       // kept in the BLOB file
constexpr std::uint8_t kTypeBoolean = 4;    // 16 bits, 0 false, anything else true
constexpr std::uint8_t kTypeSmallInt = 5;   // signed 16 bits
constexpr std::uint8_t kTypeInteger = 6;    // signed 32 bits
constexpr std::uint8_t kTypeFloat = 7;      // IEEE 754 double
constexpr std::uint8_t kTypeBcd = 8;        // 34-byte TBcd (currency.h)
constexpr std::uint8_t kTypeBytes = 9;      // raw bytes of the field size
constexpr std::uint8_t kTypeTime = 10;      // signed 32-bit milliseconds since midnight
constexpr std::uint8_t kTypeTimestamp = 11; // double: day number x 86,400,000 + milliseconds
constexpr std::uint8_t kTypeWord = 12;      // unsigned 16 bits
constexpr std::uint8_t kTypeVarBytes = 15;  // raw bytes of the field size
constexpr std::uint8_t kTypeLargeInt = 18;  // signed 64 bits

// Field subtype codes.
constexpr std::uint8_t kSubtypeNone = 0;
constexpr std::uint8_t kSubtypeCurrency = 21;       // a Float holding money
constexpr std::uint8_t kSubtypeMemo = 22;           // a BLOB of text
constexpr std::uint8_t kSubtypeGraphic = 26;        // a BLOB of a picture
constexpr std::uint8_t kSubtypeAutoInc = 29;        // an Integer numbered by the engine
constexpr std::uint8_t kSubtypeFixedChar = 31;      // a String of fixed length
constexpr std::uint8_t kSubtypeWideChar = 32;       // a String of wide characters
constexpr std::uint8_t kSubtypeGuid = 50;           // a String holding a GUID
constexpr std::uint8_t kSubtypeRecordHash = 100;    // the record's RecordHash pseudo-field

// Bytes a value of a fixed-width type takes in a record or a value buffer: 2 for
// Boolean, SmallInt and Word; 4 for Date, Integer and Time; 8 for Float, Timestamp
// and LargeInt; 34 for BCD. 0 for String, BLOB, Bytes, VarBytes and codes without a
// stored form, whose size is declared with each field or value.
constexpr std::uint32_t FixedTypeValueSize(std::uint8_t type) {
    switch (type) {
        case kTypeBoolean:
        case kTypeSmallInt:
        case kTypeWord: return 2;
        case kTypeDate:
        case kTypeInteger:
        case kTypeTime: return 4;
        case kTypeFloat:
        case kTypeTimestamp:
        case kTypeLargeInt: return 8;
        case kTypeBcd: return 34;
        default: return 0;
    }
}

// Types whose values are equal exactly when their key bytes are: whole numbers,
// days and times (no text collation, no signed zero, no Boolean spelled two ways).
constexpr bool KeyBytesDecideEquality(std::uint8_t type) {
    switch (type) {
        case kTypeDate:
        case kTypeSmallInt:
        case kTypeInteger:
        case kTypeTime:
        case kTypeWord:
        case kTypeLargeInt: return true;
        default: return false;
    }
}

// SmallInt, Integer and Word: the integer types of at most 32 bits.
constexpr bool IsIntegerLikeType(std::uint8_t type) {
    return type == kTypeSmallInt || type == kTypeInteger || type == kTypeWord;
}
// The integer types: the integer-like ones and LargeInt.
constexpr bool IsIntegerType(std::uint8_t type) {
    return IsIntegerLikeType(type) || type == kTypeLargeInt;
}

}  // namespace vovida
