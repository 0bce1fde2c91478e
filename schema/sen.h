// Money of the seed rows in whole sen (hundredths of a ringgit): the decimal
// fields with 2 decimals are exact in this unit.
#pragma once

#include <cstdint>

namespace lumen {

using Sen = int64_t;

}  // namespace lumen
