// The fixed texts with which the SQL engine writes query plans and the SQL type
// names of field definitions. A code outside a table gives the empty string.
#pragma once

#include <cstdint>
#include <string>

namespace vovida {

// 0 "UN-OPTIMIZED", 1 "PARTIALLY-OPTIMIZED", 2 "OPTIMIZED".
std::string OptimizationLevelToText(int level);
// 0 "CARTESIAN JOIN", 1 "INNER JOIN", 2 "LEFT OUTER JOIN".
std::string JoinKindToText(int kind);
// 1 "UNION", 2 "UNION ALL", 3 "INTERSECT", 4 "INTERSECT ALL", 5 "EXCEPT",
// 6 "EXCEPT ALL".
std::string SetOperationToText(int kind);
// The SQL type name of a field definition: "VARCHAR(20)", "CHAR(30)", "MONEY",
// "DECIMAL(0,2)", "BYTES(16)", ...; n in the character types is size - 1.
std::string FieldTypeToSQLText(std::uint8_t type, std::uint8_t subtype, std::uint16_t size,
                               std::uint8_t scale);

}  // namespace vovida
