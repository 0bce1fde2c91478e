// The program's rounding rules for amounts held as binary floats: RoundTo
// (money to 2 decimals, halves away from zero through the decimal text),
// CeilToInt, TruncTo2Decimals, RoundUpTo5Sen and SafeRatio.
#pragma once

#include <cstdint>

namespace lumen {

// value rounded to `decimals` (clamped to 0..3) decimals. bankers: halves to
// the even neighbour in extended precision. Otherwise the product value x
// 10^decimals is taken to 18 significant digits (halves to even), then to a
// whole number with halves away from zero, read back as a Currency and
// divided: RoundTo(2, false, 0.125) is 0.13, RoundTo(2, false, 2.675) 2.67
// because the double 2.675 lies below the half. A product outside the
// Currency range raises an engine error; NaN and infinity EConvertError.
double RoundTo(int32_t decimals, bool bankers, double value);

// The smallest whole number not below value (CeilToInt(-2.5) is -2). Raises
// an engine error when the result does not fit 32 bits; NaN and infinity
// raise EConvertError.
int32_t CeilToInt(double value);

// value cut toward zero to 2 decimals, in 64-bit sen (a 32-bit cut would
// overflow above 21,474,836.47). Below 10^12 the cut is made on the value's
// decimal form of 15 significant digits, so that the double nearest 1.15
// (slightly below it) stays 1.15 instead of becoming 1.14. Magnitudes beyond
// 64-bit sen raise an engine error.
double TruncTo2Decimals(double value);

// value rounded to 2 decimals, then its magnitude raised to the next multiple
// of 0.05 unless it is one already: 1.21 -> 1.25, 1.26 -> 1.30, -1.23 -> -1.25.
// Negative amounts move away from zero for every last digit: adding the
// positive step to them (-1.26 + 0.04) would give -1.22, off the 5-sen grid.
double RoundUpTo5Sen(double value);

// numerator / denominator; when the denominator rounds to 0.00, 1 when the
// numerator does not round to 0.00, else 0.
double SafeRatio(double numerator, double denominator);

}  // namespace lumen
