// Whether a default, minimum or maximum value text suits a field type: the
// check that table definitions and data file verification apply.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvan {

// An empty text suits every type, any text the string and byte types and types
// without a rule. BLOB: only the empty text. Date, time and timestamp: the
// engine's value texts or the CURRENT_DATE / CURRENT_TIME / CURRENT_TIMESTAMP
// words (timestamp takes all three, any case). Boolean: TRUE or FALSE.
// Integers by their ranges, float and BCD by the engine's number texts.
bool IsValidFieldValueText(std::string_view text, uint8_t fieldType);

}  // namespace tolvan
