// Exact money arithmetic for the statutory calculators: products and
// quotients of Currency values rounded once, in 128-bit integers, so that
// 11% of 1000.50 is 110.055 exactly and not a binary approximation of it.
#pragma once

#include <cstdint>

#include "engine/base/currency.h"

namespace lumen {

enum class TRounding {
  HalfAwayFromZero,  // 0.5 -> 1, -0.5 -> -1
  Up,                // toward plus infinity (ceiling)
  TowardZero,        // the fraction cut off
};

// a x b / divisor rounded to `decimals` (0..4) decimals. Raises an engine
// error when the result leaves the Currency range or divisor is 0.
tolvan::Currency MulDiv(tolvan::Currency a, tolvan::Currency b, int64_t divisor, int decimals,
                        TRounding rounding);

// a / divisor rounded to `decimals` (0..4) decimals.
tolvan::Currency Div(tolvan::Currency a, int64_t divisor, int decimals, TRounding rounding);

// `percent` % of `amount` rounded up to whole ringgit, as a 32-bit integer
// (the EPF shares). Raises an engine error when it does not fit.
int32_t CeilPercent(tolvan::Currency amount, tolvan::Currency percent);

// The whole value of an amount that has no decimals left, as a 32-bit integer;
// raises an engine error when it does not fit.
int32_t WholeToInt32(tolvan::Currency whole);

}  // namespace lumen
