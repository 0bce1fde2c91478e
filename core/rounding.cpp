#include "core/rounding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/moneymath.h"
#include "engine/base/converterror.h"
#include "engine/base/currency.h"

namespace lumen {

namespace {

using tolvan::Currency;

// Digits and decimal exponent of |x| written with `significant` digits:
// |x| = 0.d1d2d3... x 10^(exponent + 1), d1 the first digit of `digits`.
// The conversion rounds exactly, halves to even (glibc's printf).
struct DecimalForm {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

DecimalForm ToDecimal(long double x, int significant) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Le", significant - 1, x);
  DecimalForm form;
  const char* p = buffer;
  if (*p == '-') {
    form.negative = true;
    ++p;
  }
  for (; *p != 'e' && *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') form.digits.push_back(*p);
  }
  if (*p == 'e') form.exponent = std::atoi(p + 1);
  return form;
}

// The whole part of a decimal form as digit text (no sign), and the first
// digit after it ('0' when none).
void SplitWhole(const DecimalForm& form, std::string& whole, char& next) {
  const int count = form.exponent + 1;  // digits before the decimal point
  whole.clear();
  next = '0';
  if (count <= 0) {
    if (count == 0) next = form.digits[0];
    whole.assign(1, '0');
    return;
  }
  for (int i = 0; i < count; ++i) {
    whole.push_back(i < static_cast<int>(form.digits.size()) ? form.digits[i] : '0');
  }
  if (count < static_cast<int>(form.digits.size())) next = form.digits[count];
}

void IncrementDigits(std::string& digits) {
  int i = static_cast<int>(digits.size()) - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i < 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i];
  }
}

void CheckFinite(long double x) {
  if (std::isnan(x) || std::isinf(x)) {
    tolvan::RaiseConvertError("'%s' is not a valid floating point value",
                              std::isnan(x) ? "NAN" : "INF");
  }
}

constexpr long double kPowersOfTen[] = {1.0L, 10.0L, 100.0L, 1000.0L};

}  // namespace

double RoundTo(int32_t decimals, bool bankers, double value) {
  if (decimals < 0) decimals = 0;
  if (decimals > 3) decimals = 3;
  const long double p = kPowersOfTen[decimals];
  const long double product = static_cast<long double>(value) * p;
  CheckFinite(product);
  if (bankers) return static_cast<double>(std::nearbyintl(product) / p);

  const DecimalForm form = ToDecimal(product, 18);
  std::string whole;
  char next = '0';
  SplitWhole(form, whole, next);
  if (next >= '5') IncrementDigits(whole);
  // More than 16 digits can never be a Currency; spare Parse the long text.
  if (whole.size() > 16) RaiseValueRange(form.negative, "RoundTo");
  const Currency c = Currency::Parse((form.negative ? "-" : "") + whole);
  return static_cast<double>(c.ToExtended() / p);
}

int32_t CeilToInt(double value) {
  CheckFinite(value);
  if (value > 2147483647.0) RaiseValueRange(false, "CeilToInt");
  if (value <= -2147483649.0) RaiseValueRange(true, "CeilToInt");
  const int64_t whole = static_cast<int64_t>(value);  // toward zero
  const int64_t result = whole + ((value - static_cast<double>(whole) > 0) ? 1 : 0);
  if (result > INT32_MAX) RaiseValueRange(false, "CeilToInt");
  if (result < INT32_MIN) RaiseValueRange(true, "CeilToInt");
  return static_cast<int32_t>(result);
}

double TruncTo2Decimals(double value) {
  const long double product = static_cast<long double>(value) * 100.0L;
  CheckFinite(product);
  if (std::fabs(product) >= 9.2e18L) RaiseValueRange(product < 0, "TruncTo2Decimals");
  int64_t sen = static_cast<int64_t>(product);  // toward zero
  // Below 15 digits a double stands for its 15-digit decimal; cut that, not
  // the binary value just below it. Larger products carry no such noise.
  if (std::fabs(product) < 1e14L) {
    const DecimalForm form = ToDecimal(product, 15);
    std::string whole;
    char next = '0';
    SplitWhole(form, whole, next);
    sen = std::stoll(whole);
    if (form.negative) sen = -sen;
  }
  return static_cast<double>(static_cast<long double>(sen) / 100.0L);
}

double RoundUpTo5Sen(double value) {
  const Currency rounded(RoundTo(2, false, value));
  int64_t sen = rounded.RoundTo(2).Raw() / 100;
  const bool negative = sen < 0;
  if (negative) sen = -sen;
  const int64_t last = sen % 10;
  if (last >= 1 && last <= 4) {
    sen += 5 - last;
  } else if (last >= 6) {
    sen += 10 - last;
  }
  return static_cast<double>(static_cast<long double>(negative ? -sen : sen) / 100.0L);
}

double SafeRatio(double numerator, double denominator) {
  if (RoundTo(2, false, denominator) != 0) return numerator / denominator;
  return RoundTo(2, false, numerator) != 0 ? 1 : 0;
}

}  // namespace lumen
