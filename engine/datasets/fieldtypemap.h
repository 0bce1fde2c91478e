// The one mapping from the platform's field types to the engine's field type
// and subtype codes, used wherever definitions, query parameters or custom
// function definitions become engine descriptors.
#pragma once

#include <cstdint>

#include "engine/datasets/dbtypes.h"

namespace tolvan {

struct TEngineFieldType {
  uint8_t Type = 0;  // 0: the platform type has no engine type
  uint8_t SubType = 0;
};

// ftString 1/0, ftFixedChar 1/31, ftWideString 1/32, ftGuid 1/50, ftDate 2,
// the BLOB kinds 3 (memo 22, graphic 26), ftBoolean 4, ftSmallint 5,
// ftInteger 6 (ftAutoInc 6/29), ftFloat 7 (ftCurrency 7/21), ftBCD 8,
// ftBytes 9, ftTime 10, ftDateTime 11, ftWord 12, ftVarBytes 15, ftCursor 17,
// ftLargeint 18, ftADT .. ftDataSet 20 .. 23; every other type 0/0. Types 17
// and 20 to 23 are no valid engine field types: the engine refuses them.
TEngineFieldType EngineFieldType(TFieldType type);

}  // namespace tolvan
