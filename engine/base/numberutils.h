// Number helpers of the engine: wrapping counters, rounding of floats and of
// Currency values to N decimals, Currency powers, the packed-decimal (BCD)
// form of BCD fields, and the scaled numbers of old table versions.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/base/currency.h"

namespace tolvan {

// n + 1, but 1 after 2,147,483,647: record IDs and change stamps never
// become 0 or negative.
int32_t IncWrap(int32_t n);
// -n, wrapping for the smallest value instead of overflowing.
int32_t NegateRef(int32_t n);

// x cut to N decimals (N within 0..20). The scaled value must fit a 64-bit
// integer, else TOLVAN_MAXVALERR / TOLVAN_MINVALERR (NaN: TOLVAN_MAXVALERR).
double TruncDecimals(int decimals, double x);
// x rounded to N decimals (N within 0..20), halves away from zero: the value
// is scaled by 10^N, offset by one half and cut to its integer part.
double RoundDecimals(int decimals, double x);
// Integer part toward zero, as a float.
double FloatIntPart(double x);
// x to the power N by repeated multiplication; 1 for N <= 0, 0 for x = 0.
double PowerOfInt(int n, double x);

// A Currency cut or rounded (halves away from zero) to N decimals, N within
// 0..4. Rounding up past the largest Currency raises TOLVAN_MAXVALERR.
Currency TruncCurrency(int decimals, Currency c);
Currency RoundCurrency(int decimals, Currency c);
// c to the power N, each product rounded back to four decimals; 1 for N <= 0.
// A result beyond the Currency range raises an engine error.
Currency CurrencyPower(int n, Currency c);
// The integer part of a Currency.
Currency RoundCurrencyUnits(Currency c);

// Packed decimal of a BCD field (34 bytes):
//   offset 0   precision: number of digits (0 means the value 0)
//   offset 1   bit 7 negative; bits 0..5 scale (digits after the point)
//   offset 2   up to 64 digits, two per byte, high half first; the first
//              (precision - scale) digits are the integer part
using TBcd = std::array<uint8_t, 34>;

// BCD of precision 32 and the given scale (0..32). With fewer than four
// decimals the value is rounded, halves away from zero. A value whose integer
// part needs more than 32 - scale digits raises an engine error.
TBcd CurrencyToBcd(int scale, Currency c);
// The Currency value of a BCD: 0 when its precision byte is 0. More than four
// decimals round halves to even. A precision above 64, a digit above 9 or a
// value outside the Currency range is refused with an engine error. Reads the
// digits directly and allocates nothing (per-record arithmetic relies on it);
// a TBcd or 34 bytes of a value buffer both convert to the span.
Currency BcdToCurrency(std::span<const uint8_t, 34> bcd);

// The number form of an old table version: the last decimal digit is the
// scale s, the digits before it the value times 10^s (12342 is 12.34). A
// value beyond the Currency range raises an engine error.
Currency UnpackScaledNumber(int64_t n);

// a when it is a multiple of step, else the next higher multiple; a step of 0
// or less answers a. A result beyond 64 bits raises TOLVAN_MAXVALERR.
int64_t RoundUpTo(int64_t a, int64_t step);

}  // namespace tolvan
