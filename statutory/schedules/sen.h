// Whole sen (hundredths of a ringgit), in which the seed-row generators do
// their arithmetic: the bands and rates of the schedules are exact in it.
// The rows themselves carry Currency, the type of the tables' money fields.
#pragma once

#include <cstdint>

#include "engine/base/currency.h"

namespace lumen {

using Sen = int64_t;

constexpr tolvan::Currency MoneyFromSen(Sen sen) {
  return tolvan::Currency::FromRaw(sen * (tolvan::Currency::Scale / 100));
}

}  // namespace lumen
