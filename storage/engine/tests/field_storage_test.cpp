/*
 * Checks how a field's type, subtype and size become its stored size, value size and key size,
 * that integer keys sort as their values do, and which texts count as values of a type. Two of the
 * tests walk a table of cases in one loop, so a new case is a new row, and a failing row prints
 * its type or text. The tests work on definitions and buffers they build themselves and open no
 * engine or file.
 */
#include "storage/engine/field_storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

using namespace vovida;

namespace {

// PhysicalSize and PhysicalDecimals are not set here; a test calls SetFieldPhysicalSize and
// SetFieldPhysicalDecimals for them.
TFieldDefinition Field(std::uint8_t Type, std::uint8_t Subtype = 0, std::uint16_t Size = 0,
                       std::uint8_t Decimals = 0) {
    TFieldDefinition d;
    d.FieldType = Type;
    d.Subtype = Subtype;
    d.Size = Size;
    d.Decimals = Decimals;
    return d;
}

TEST(FieldStorage, StoredSizesAndValueSizes) {
    struct Case {
        std::uint8_t type, subtype;
        std::uint16_t size;
        std::uint16_t stored, valueSize, keySize;
    };
    // A string of 20 stores 21 bytes, a wide one 2 * 20 + 1 = 41. The key is as long as the stored
    // value in each row but the BCD one, where 34 stored bytes give a key of 8. Type 13 keeps its
    // declared size of 7 but has a value size of 0.
    const Case cases[] = {
        {kTypeString, 0, 20, 21, 513, 21},
        {kTypeString, kSubtypeWideChar, 20, 41, 256, 41},
        {kTypeString, kSubtypeGuid, 38, 39, 39, 39},
        {kTypeString, kSubtypeFixedChar, 3, 4, 513, 4},
        {kTypeDate, 0, 0, 4, 4, 4},
        {kTypeInteger, kSubtypeAutoInc, 0, 4, 4, 4},
        {kTypeTime, 0, 0, 4, 4, 4},
        {kTypeBlob, kSubtypeMemo, 0, 8, 513, 8},
        {kTypeBoolean, 0, 0, 2, 2, 2},
        {kTypeSmallInt, 0, 0, 2, 2, 2},
        {kTypeWord, 0, 0, 2, 2, 2},
        {kTypeFloat, kSubtypeCurrency, 0, 8, 8, 8},
        {kTypeTimestamp, 0, 0, 8, 8, 8},
        {kTypeLargeInt, 0, 0, 8, 8, 8},
        {kTypeBcd, 0, 0, 34, 34, 8},
        {kTypeBytes, 0, 16, 16, 513, 16},
        {kTypeVarBytes, 0, 100, 100, 513, 100},
        {13, 0, 7, 7, 0, 7},
    };
    for (const Case& c : cases) {
        TFieldDefinition d = Field(c.type, c.subtype, c.size, 2);
        SetFieldPhysicalSize(d);
        SetFieldPhysicalDecimals(d);
        EXPECT_EQ(d.PhysicalSize, c.stored) << int(c.type) << "/" << int(c.subtype);
        EXPECT_EQ(d.PhysicalDecimals, 2);
        EXPECT_EQ(GetTypeValueSize(c.type, c.subtype), c.valueSize) << int(c.type);
        EXPECT_EQ(GetFieldKeySize(d), c.keySize) << int(c.type);
    }
}

TEST(FieldStorage, KeysFollowTheStoredValue) {
    TFieldDefinition d = Field(kTypeInteger);
    SetFieldPhysicalSize(d);
    std::uint8_t value[4];
    // Byte 0 is the null flag and bytes 1 to 4 take the key. The flag starts as 1 so that a
    // conversion writing over it would show.
    std::uint8_t low[5] = {1}, high[5] = {1};
    // Stored little-endian, -5 is FB FF FF FF and 3 is 03 00 00 00, so comparing the raw bytes
    // would put -5 last. The key has to reorder them.
    PutLE32(value, static_cast<std::uint32_t>(-5));
    ConvertFieldValueToKey(d, value, low, false, 0);
    PutLE32(value, 3);
    ConvertFieldValueToKey(d, value, high, false, 0);
    EXPECT_EQ(low[0], 1) << "the null flag byte is the caller's";
    EXPECT_LT(std::vector<std::uint8_t>(low + 1, low + 5), std::vector<std::uint8_t>(high + 1, high + 5));
}

TEST(FieldStorage, ValueTextChecks) {
    struct Case {
        const char* text;
        std::uint8_t type;
        bool valid;
    };
    // Number limits are tested on both sides, such as 65535 and 65536 for a word. A timestamp also
    // takes a date or a time alone, while a date refuses CURRENT_TIMESTAMP.
    const Case cases[] = {
        {"", kTypeBlob, true},
        {"x", kTypeBlob, false},
        {"anything", kTypeString, true},
        {"anything", kTypeBytes, true},
        {"anything", kTypeVarBytes, true},
        {"anything", 13, true},
        {"current_date", kTypeDate, true},
        {"current_date", kTypeTimestamp, true},
        {"current_date", kTypeTime, false},
        {"CURRENT_TIME", kTypeTime, true},
        {"Current_Time", kTypeTimestamp, true},
        {"CURRENT_TIMESTAMP", kTypeTimestamp, true},
        {"CURRENT_TIMESTAMP", kTypeDate, false},
        {"2024-02-29", kTypeDate, true},
        {"2023-02-29", kTypeDate, false},
        {"13:45", kTypeTime, true},
        {"2024-01-31 13:45:10", kTypeTimestamp, true},
        {"2024-01-31", kTypeTimestamp, true},
        {"13:45", kTypeTimestamp, true},
        {"true", kTypeBoolean, true},
        {"FALSE", kTypeBoolean, true},
        {"yes", kTypeBoolean, false},
        {"-32768", kTypeSmallInt, true},
        {"32768", kTypeSmallInt, false},
        {"65535", kTypeWord, true},
        {"65536", kTypeWord, false},
        {"-1", kTypeWord, false},
        {"65536", kTypeInteger, true},
        {"2147483648", kTypeInteger, false},
        {"2147483648", kTypeLargeInt, true},
        {"1.5", kTypeFloat, true},
        {"1,5", kTypeFloat, false},
        {"12.3456", kTypeBcd, true},
        {"abc", kTypeBcd, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidFieldValueText(c.text, c.type), c.valid) << c.text << " as " << int(c.type);
}

}  // namespace
