/*
 * Multiplies and divides money as scaled 128-bit integers and rounds once at the end. MulDiv and
 * MulMulDiv build a numerator and denominator, DivideRounded makes the quotient and FromQuotient
 * scales it back and checks the range. Div, CeilPercent and CeilToInt32 are built on MulDiv.
 */
#include "core/moneymath.h"

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace lumen {

namespace {

using Int128 = __int128;
using tolvan::Currency;

constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

// With d made positive, the remainder has the sign of n. For -5/2, q is -2 and r is -1: Up keeps
// -2 and HalfAwayFromZero gives -3.
Int128 DivideRounded(Int128 n, Int128 d, TRounding rounding) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  Int128 q = n / d;  // toward zero
  const Int128 r = n % d;
  if (r == 0) return q;
  switch (rounding) {
    case TRounding::TowardZero: break;
    case TRounding::Up:
      if (r > 0) ++q;
      break;
    case TRounding::HalfAwayFromZero: {
      const Int128 twice = (r < 0 ? -r : r) * 2;
      // The sign comes from n because q can be 0, as in -1/2, which must give -1.
      if (twice >= d) q += (n < 0) ? -1 : 1;
      break;
    }
  }
  return q;
}

int ClampDecimals(int decimals) { return decimals < 0 ? 0 : (decimals > 4 ? 4 : decimals); }

Currency FromQuotient(Int128 q, int decimals, const char* what) {
  // A quotient of 11006 with 2 decimals becomes raw 1100600, which is 110.06. The range is checked
  // before narrowing to 64 bits.
  const Int128 raw = q * kPowersOfTen[4 - decimals];
  if (raw > INT64_MAX) RaiseValueRange(false, what);
  if (raw < INT64_MIN) RaiseValueRange(true, what);
  return Currency::FromRaw(static_cast<int64_t>(raw));
}

}  // namespace

void RaiseValueRange(bool negative, const char* what) {
  tolvan::TErrorContext context;
  context.Message = what;
  tolvan::RaiseError(negative ? tolvan::TOLVAN_MINVALERR : tolvan::TOLVAN_MAXVALERR,
                     std::move(context));
}

Currency MulDiv(Currency a, Currency b, int64_t divisor, int decimals, TRounding rounding) {
  if (divisor == 0) RaiseValueRange(false, "Division by zero");
  decimals = ClampDecimals(decimals);
  // a.raw x b.raw carries 8 decimals; one more factor 10^(4 - decimals)
  // leaves the quotient in units of the wanted last decimal.
  const Int128 numerator = static_cast<Int128>(a.Raw()) * b.Raw();
  const Int128 denominator =
      static_cast<Int128>(Currency::Scale) * divisor * kPowersOfTen[4 - decimals];
  return FromQuotient(DivideRounded(numerator, denominator, rounding), decimals, "MulDiv");
}

Currency MulMulDiv(Currency a, Currency b, Currency c, int64_t divisor, int decimals,
                   TRounding rounding) {
  if (divisor == 0) RaiseValueRange(false, "Division by zero");
  decimals = ClampDecimals(decimals);
  // a.raw x b.raw x c.raw carries 12 decimals.
  Int128 numerator = 0;
  // The whole product must fit 128 bits, even if the divisor would bring the result back into
  // range.
  if (__builtin_mul_overflow(static_cast<Int128>(a.Raw()) * b.Raw(), static_cast<Int128>(c.Raw()),
                             &numerator)) {
    RaiseValueRange(((a.Raw() < 0) != (b.Raw() < 0)) != (c.Raw() < 0), "MulMulDiv");
  }
  const Int128 denominator =
      static_cast<Int128>(Currency::Scale) * Currency::Scale * divisor * kPowersOfTen[4 - decimals];
  return FromQuotient(DivideRounded(numerator, denominator, rounding), decimals, "MulMulDiv");
}

Currency UpTo5Sen(Currency amount) {
  const Currency sen = amount.RoundTo(2);
  const int64_t step = Currency::Scale / 20;  // 0.05
  // The remainder takes the sign of the amount. For -1.23, raw -12300, it is -300, and -12300 +
  // 300 - 500 gives -12500.
  const int64_t rest = sen.Raw() % step;
  if (rest == 0) return sen;
  // Away from zero for both signs.
  return Currency::FromRaw(sen.Raw() - rest + (sen.Raw() < 0 ? -step : step));
}

Currency Div(Currency a, int64_t divisor, int decimals, TRounding rounding) {
  return MulDiv(a, Currency(1), divisor, decimals, rounding);
}

int32_t CeilPercent(Currency amount, Currency percent) {
  return CeilToInt32(MulDiv(amount, percent, 100, 0, TRounding::Up));
}

int32_t CeilToInt32(Currency amount) {
  // The quotient is already whole, so Trunc loses nothing.
  const int64_t n = Div(amount, 1, 0, TRounding::Up).Trunc();
  if (n > INT32_MAX) RaiseValueRange(false, "Integer amount");
  if (n < INT32_MIN) RaiseValueRange(true, "Integer amount");
  return static_cast<int32_t>(n);
}

}  // namespace lumen
