// Currency: an exact fixed-point money value, a signed 64-bit integer holding
// the value times 10,000 (four decimals), with the conversions of Delphi's type.
//
// Contract
// - Range: -922,337,203,685,477.5808 .. 922,337,203,685,477.5807. Every
//   operation whose exact result leaves the range raises an engine error
//   (TOLVAN_MAXVALERR above the range, TOLVAN_MINVALERR below it) and never
//   wraps. Division by zero raises TOLVAN_MAXVALERR.
// - From floating point (double, long double), the product, the quotient and
//   text with more than four decimals: rounded to the nearest 0.0001 with
//   halves to even, as the x87 store of Delphi does (0.00005 -> 0,
//   0.00015 -> 0.0002). A NaN or infinity raises TOLVAN_MAXVALERR.
// - To floating point: raw / 10,000 computed in long double.
// - RoundTo(n) rounds to n decimals with halves away from zero (2.125 -> 2.13,
//   -2.125 -> -2.13); TruncTo(n) cuts toward zero; n is taken within 0..4.
// - Text: ToString() is the general form ("2.13", "-0.5", "0"), '.' as the
//   decimal separator unless another is given; ToFixed(n) writes exactly n
//   decimals, rounding halves away from zero. Parse() reads an optional sign,
//   digits with an optional separator and fraction, and an optional exponent,
//   blanks around allowed; anything else raises EConvertError.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan {

class Currency {
 public:
  static constexpr int64_t Scale = 10000;

  constexpr Currency() = default;
  // Whole units; n x 10,000 must fit, else an engine error.
  explicit Currency(int64_t units);
  explicit Currency(int32_t units) : Raw_(int64_t{units} * Scale) {}
  explicit Currency(double value);
  explicit Currency(long double value);

  // The value whose stored integer is `raw` (raw 12500 is 1.25).
  static constexpr Currency FromRaw(int64_t raw) {
    Currency c;
    c.Raw_ = raw;
    return c;
  }
  static constexpr Currency MaxValue() { return FromRaw(INT64_MAX); }
  static constexpr Currency MinValue() { return FromRaw(INT64_MIN); }

  // Reads a text as described above; raises EConvertError with
  // "'%s' is not a valid floating point value" when it does not read, and an
  // engine error when the value is out of range.
  static Currency Parse(std::string_view text, char decimalSeparator = '.');
  // As Parse, but answers false (leaving `out` alone) on any failure.
  static bool TryParse(std::string_view text, Currency& out, char decimalSeparator = '.');

  constexpr int64_t Raw() const { return Raw_; }
  double ToDouble() const;
  long double ToExtended() const;
  // Integer part, toward zero.
  constexpr int64_t Trunc() const { return Raw_ / Scale; }

  Currency RoundTo(int decimals) const;
  Currency TruncTo(int decimals) const;

  std::string ToString(char decimalSeparator = '.') const;
  // Exactly `decimals` (0..4) decimals; `thousandSeparator` 0 writes none.
  std::string ToFixed(int decimals, char decimalSeparator = '.', char thousandSeparator = 0) const;

  Currency operator-() const;
  Currency& operator+=(Currency other);
  Currency& operator-=(Currency other);
  Currency& operator*=(Currency other);
  Currency& operator/=(Currency other);

  friend Currency operator+(Currency a, Currency b) { return a += b; }
  friend Currency operator-(Currency a, Currency b) { return a -= b; }
  friend Currency operator*(Currency a, Currency b) { return a *= b; }
  friend Currency operator/(Currency a, Currency b) { return a /= b; }
  friend Currency operator*(Currency a, int64_t n);
  friend Currency operator*(int64_t n, Currency a) { return a * n; }
  friend Currency operator/(Currency a, int64_t n);

  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr std::strong_ordering operator<=>(Currency a, Currency b) = default;

 private:
  int64_t Raw_ = 0;
};

}  // namespace tolvan
