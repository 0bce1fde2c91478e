// The SQL texts of field types, of query plan words and of set operators.
#pragma once

#include <cstdint>
#include <string>

namespace tolvan {

// 0 "UN-OPTIMIZED", 1 "PARTIALLY-OPTIMIZED", 2 "OPTIMIZED"; empty otherwise.
std::string OptimizationText(int code);
// 0 "CARTESIAN JOIN", 1 "INNER JOIN", 2 "LEFT OUTER JOIN"; empty otherwise.
std::string JoinTypeText(int code);
// 1 "UNION" .. 6 "EXCEPT ALL"; empty otherwise.
std::string SetOperatorText(int code);
// The SQL type of a field: "VARCHAR(20)", "DECIMAL(0,2)", "MONEY", ... The
// size of a string counts its terminator. Empty for an unknown type.
std::string SQLTypeText(uint8_t fieldType, uint8_t subType, uint16_t size, uint16_t scale);

}  // namespace tolvan
