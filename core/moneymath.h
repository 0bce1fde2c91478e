// Exact percentages and shares of money for the statutory calculators: a
// product and quotient of Currency values rounded once, in 128-bit integers.
// Currency's own operators round every product and quotient to 4 decimals
// (halves to even) before a caller can round it again, and it has no
// ceiling; 0.5% of 100.99 is 0.50495, which rounds to 0.50 once but to 0.51
// through 0.5050. Plain rounding of a Currency stays with Currency::RoundTo.
#pragma once

#include <cstdint>

#include "engine/base/currency.h"

namespace lumen {

enum class TRounding {
  HalfAwayFromZero,  // 0.5 -> 1, -0.5 -> -1
  Up,                // toward plus infinity (ceiling)
  TowardZero,        // the fraction cut off
};

// Raises the engine's error for a value above (or, negative, below) the
// range of its type; `what` names the operation.
[[noreturn]] void RaiseValueRange(bool negative, const char* what);

// a x b / divisor rounded to `decimals` (0..4) decimals. Raises an engine
// error when the result leaves the Currency range or divisor is 0.
tolvan::Currency MulDiv(tolvan::Currency a, tolvan::Currency b, int64_t divisor, int decimals,
                        TRounding rounding);

// a x b x c / divisor rounded to `decimals` (0..4) decimals: a product of
// three factors (hours x multiplier x hourly rate) rounded once.
tolvan::Currency MulMulDiv(tolvan::Currency a, tolvan::Currency b, tolvan::Currency c,
                           int64_t divisor, int decimals, TRounding rounding);

// a / divisor rounded to `decimals` (0..4) decimals.
tolvan::Currency Div(tolvan::Currency a, int64_t divisor, int decimals, TRounding rounding);

// `amount` rounded to the sen (halves away from zero), then its magnitude
// raised to the next multiple of 0.05 unless it is one: 12.31 -> 12.35,
// 12.36 -> 12.40, 12.30 stays, -1.23 -> -1.25.
tolvan::Currency UpTo5Sen(tolvan::Currency amount);

// `percent` % of `amount` rounded up to whole ringgit, as a 32-bit integer
// (the EPF shares). Raises an engine error when it does not fit.
int32_t CeilPercent(tolvan::Currency amount, tolvan::Currency percent);

// The smallest whole number not below `amount`, as a 32-bit integer; raises
// an engine error when it does not fit.
int32_t CeilToInt32(tolvan::Currency amount);

}  // namespace lumen
