#include "reports/defs/denominations.h"

namespace lumen {

std::array<int64_t, 11> Denominations(tolvan::Currency amount) {
  std::array<int64_t, 11> counts{};
  // Currency keeps four decimals as an integer, so the sen are exact.
  int64_t sen = amount.RoundTo(2).Raw() / (tolvan::Currency::Scale / 100);
  if (sen <= 0) return counts;
  for (size_t i = 0; i < kDenominationSen.size(); ++i) {
    counts[i] = sen / kDenominationSen[i];
    sen %= kDenominationSen[i];
  }
  return counts;
}

}  // namespace lumen
