// The in-memory form of a field definition: what a table's data file holds for each
// field in one 768-byte definition (the data file format reads and writes that
// layout), plus the calculated-column flag of SQL results.
#pragma once

#include <cstdint>
#include <string>

namespace vovida {

struct TFieldDefinition {
    std::int16_t FieldNumber = 0;       // position from 1; -1 RecordID, -2 RecordHash
    std::string Name;                   // at most 60 characters
    std::string Description;            // at most 100 characters
    std::uint8_t FieldType = 0;         // engine field type code (field_types.h)
    std::uint8_t Subtype = 0;           // engine subtype code
    std::uint16_t Size = 0;             // declared size: characters or bytes, else 0
    std::uint8_t Decimals = 0;          // declared decimals: the scale of BCD, else 0
    std::uint16_t PhysicalSize = 0;     // bytes the value takes in a record
    std::uint8_t PhysicalDecimals = 0;  // a copy of Decimals
    std::uint16_t NullFlagOffset = 0;   // record offset of the null flag byte; the value follows
    bool Required = false;              // the field may not be null
    std::uint8_t CharCase = 0;          // strings: 0 unchanged, 1 lower case, 2 upper case
    std::string MinValue;               // minimum value text, empty for none (at most 100)
    std::string MaxValue;               // maximum value text, empty for none (at most 100)
    std::string DefaultValue;           // default value text, empty for none (at most 100)
    std::uint8_t CompressionLevel = 0;  // BLOB fields: 0 (none) to 9
    bool Calculated = false;            // in memory only: an SQL result column computed per row
};

}  // namespace vovida
