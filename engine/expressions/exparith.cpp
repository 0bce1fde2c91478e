// Arithmetic operators by operand type: +, -, *, /, MOD and text
// concatenation. An integer result its type cannot hold, Currency overflow
// and non-finite floats raise engine errors; dates and times keep wrapping
// day and millisecond counts; a zero divisor gives NULL.
#include <cstring>

#include "engine/expressions/expopdetail.h"
#include "engine/expressions/expvalues.h"

namespace tolvan::expop {

using namespace expval;

namespace {

enum class TClass { Integer, Float, Bcd, Date, Time, Stamp, Other };

TClass ClassOf(const TExpToken& n) {
  switch (n.DataType) {
    case fldSMALLINT:
    case fldWORD:
    case fldINTEGER:
    case fldLARGEINT: return TClass::Integer;
    case fldFLOAT: return TClass::Float;
    case fldBCD: return TClass::Bcd;
    case fldDATE: return TClass::Date;
    case fldTIME: return TClass::Time;
    case fldTIMESTAMP: return TClass::Stamp;
    default: return TClass::Other;
  }
}

uint64_t Bits(const TExpToken& n) { return static_cast<uint64_t>(IntOf(n)); }
int64_t Signed(uint64_t v) { return static_cast<int64_t>(v); }
constexpr long double kUnit = 10000.0L;

// Text + text: the left text followed by the right one; NULL flags are not
// looked at.
void Concatenate(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  std::string_view a = TextOf(l), b = TextOf(r);
  int64_t total = static_cast<int64_t>(a.size()) + static_cast<int64_t>(b.size());
  if (total + 1 > MaxComputedValueSize) RaiseValueRange(result);
  if (result.Size < total + 1) result.SetDataSize(static_cast<int32_t>(total + 1));
  Reserve(result, static_cast<int32_t>(total + 1));
  std::memcpy(result.Value(), a.data(), a.size());
  std::memcpy(result.Value() + a.size(), b.data(), b.size());
  result.Value()[total] = 0;
}

void AddSubtract(bool add, const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const TClass lc = ClassOf(l), rc = ClassOf(r);
  auto whole = [](TClass c) {
    return c == TClass::Integer || c == TClass::Date || c == TClass::Time;
  };
  if (lc == TClass::Integer && rc == TClass::Integer) {
    // Exact: a sum that leaves the result's type is refused, not wrapped.
    int64_t v = 0;
    const bool overflow = add ? __builtin_add_overflow(IntOf(l), IntOf(r), &v)
                              : __builtin_sub_overflow(IntOf(l), IntOf(r), &v);
    StoreCheckedInt(result, v, overflow);
  } else if (whole(lc) && whole(rc)) {
    // Dates (day numbers) and times (milliseconds) with integers in wrapping
    // arithmetic; a 32-bit result keeps the low bits.
    uint64_t v = add ? Bits(l) + Bits(r) : Bits(l) - Bits(r);
    StoreInt(result, Signed(v));
  } else if (lc == TClass::Stamp || rc == TClass::Stamp) {
    StoreFloat(result,
               add ? MillisecondsOf(l) + MillisecondsOf(r) : MillisecondsOf(l) - MillisecondsOf(r));
  } else if (lc == TClass::Bcd && rc == TClass::Bcd) {
    Currency a = CurrencyOf(l), b = CurrencyOf(r);
    StoreCurrency(result, add ? a + b : a - b, l.Scale);
  } else if ((lc == TClass::Bcd && rc == TClass::Integer) ||
             (lc == TClass::Integer && rc == TClass::Bcd)) {
    const TExpToken& bcd = lc == TClass::Bcd ? l : r;
    Currency a = lc == TClass::Bcd ? CurrencyOf(l) : Currency(IntOf(l));
    Currency b = rc == TClass::Bcd ? CurrencyOf(r) : Currency(IntOf(r));
    StoreCurrency(result, add ? a + b : a - b, bcd.Scale);
  } else if ((lc == TClass::Bcd && rc == TClass::Float) ||
             (lc == TClass::Float && rc == TClass::Bcd)) {
    // Taken in Currency units, then scaled back.
    auto units = [](const TExpToken& n) {
      return n.DataType == fldBCD ? static_cast<long double>(CurrencyOf(n).Raw())
                                  : FloatOf(n) * kUnit;
    };
    StoreFloat(result, (add ? units(l) + units(r) : units(l) - units(r)) / kUnit);
  } else if ((lc == TClass::Float || lc == TClass::Integer) &&
             (rc == TClass::Float || rc == TClass::Integer)) {
    StoreFloat(result, add ? FloatOf(l) + FloatOf(r) : FloatOf(l) - FloatOf(r));
  }
}

void MultiplyDivide(bool multiply, const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const TClass lc = ClassOf(l), rc = ClassOf(r);
  // A zero divisor gives NULL; the buffer is left as it was.
  auto nullResult = [&result] { result.IsNull = true; };
  if (lc == TClass::Integer && rc == TClass::Integer) {
    if (multiply) {
      int64_t v = 0;
      const bool overflow = __builtin_mul_overflow(IntOf(l), IntOf(r), &v);
      return StoreCheckedInt(result, v, overflow);
    }
    if (IntOf(r) == 0) return nullResult();
    return StoreFloat(result, FloatOf(l) / FloatOf(r));
  }
  if (lc == TClass::Bcd || rc == TClass::Bcd) {
    const bool bothBcd = lc == TClass::Bcd && rc == TClass::Bcd;
    const TExpToken& bcd = lc == TClass::Bcd ? l : r;
    const TExpToken& other = lc == TClass::Bcd ? r : l;
    const int scale = bcd.Scale;
    if (bothBcd) {
      Currency a = CurrencyOf(l), b = CurrencyOf(r);
      if (multiply) return StoreCurrency(result, a * b, l.Scale);
      if (b.Raw() == 0) return nullResult();
      return StoreCurrency(result, a / b, l.Scale);
    }
    if (other.DataType == fldFLOAT) {
      long double raw = static_cast<long double>(CurrencyOf(bcd).Raw()), f = FloatOf(other);
      if (multiply) return StoreFloat(result, raw * f / kUnit);
      if (lc == TClass::Bcd) {
        if (f == 0 || std::isnan(f)) return nullResult();
        return StoreFloat(result, raw / f / kUnit);
      }
      if (raw == 0) return nullResult();
      return StoreFloat(result, f / raw * kUnit);
    }
    if (!IsInteger(other)) return;
    int64_t n = IntOf(other);
    Currency c = CurrencyOf(bcd);
    if (multiply) return StoreCurrency(result, c * n, scale);
    if (lc == TClass::Bcd) {
      if (n == 0) return nullResult();
      return StoreCurrency(result, c / n, scale);
    }
    if (c.Raw() == 0) return nullResult();
    return StoreCurrency(result, Currency(n) / c, scale);
  }
  if ((lc == TClass::Float || lc == TClass::Integer) &&
      (rc == TClass::Float || rc == TClass::Integer)) {
    long double a = FloatOf(l), b = FloatOf(r);
    if (multiply) return StoreFloat(result, a * b);
    if (b == 0 || std::isnan(b)) return nullResult();
    return StoreFloat(result, a / b);
  }
}

// Remainder of division truncated toward zero; the sign is the dividend's.
void Modulo(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  if (!IsInteger(l) || !IsInteger(r)) return;
  int64_t a = IntOf(l), b = IntOf(r);
  if (b == 0) {
    result.IsNull = true;
    return;
  }
  // x MOD -1 is 0 for every x; asking the processor would trap on the
  // smallest LargeInt.
  StoreInt(result, b == -1 ? 0 : a % b);
}

}  // namespace

void Arithmetic(uint8_t op, const TExpToken& l, const TExpToken& r, TExpToken& result) {
  if (op == eoAdd && (IsText(l) || IsText(r))) return Concatenate(l, r, result);
  if (l.IsNull || r.IsNull) return SetNullCleared(result);
  result.IsNull = false;
  switch (op) {
    case eoAdd: return AddSubtract(true, l, r, result);
    case eoSubtract: return AddSubtract(false, l, r, result);
    case eoMultiply: return MultiplyDivide(true, l, r, result);
    case eoDivide: return MultiplyDivide(false, l, r, result);
    case eoMod: return Modulo(l, r, result);
    default: return;
  }
}

}  // namespace tolvan::expop
