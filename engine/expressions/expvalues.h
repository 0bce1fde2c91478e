// Typed reads and writes of expression node values for the operators, the
// evaluator and the preparation: every access is bounded by the node's
// buffer, so a node whose buffer is smaller than its type reads as zero.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "engine/base/currency.h"
#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/numberutils.h"
#include "engine/expressions/exptoken.h"
#include "engine/expressions/valueconvert.h"

namespace tolvan::expval {

template <typename T>
inline T Read(const TExpToken& node) {
  T value{};
  if (node.ValueCapacity() >= static_cast<int32_t>(sizeof(T)))
    std::memcpy(&value, node.Value(), sizeof(T));
  return value;
}

// Makes room for `size` bytes without touching the node's Size.
inline void Reserve(TExpToken& node, int32_t size) {
  if (node.ValueCapacity() < size) node.AllocValueBuffer(size);
}

template <typename T>
inline void Write(TExpToken& node, T value) {
  Reserve(node, static_cast<int32_t>(sizeof(T)));
  std::memcpy(node.Value(), &value, sizeof(T));
}

inline bool IsText(const TExpToken& n) {
  return n.DataType == fldSTRING || (n.DataType == fldBLOB && n.SubType == fldstMEMO);
}
inline bool IsInteger(const TExpToken& n) { return IsIntegerType(n.DataType); }
inline bool IsBytes(const TExpToken& n) {
  return n.DataType == fldBYTES || n.DataType == fldVARBYTES;
}

// The text of a text value: up to its first zero byte, within its size and
// its buffer.
inline std::string_view TextOf(const TExpToken& n) {
  size_t limit = static_cast<size_t>(std::clamp(n.Size, 0, n.ValueCapacity()));
  const char* p = reinterpret_cast<const char*>(n.Value());
  return std::string_view(p, limit == 0 ? 0 : strnlen(p, limit));
}

// Integer types as a 64-bit number (SmallInt sign-extended, Word zero-extended).
inline int64_t IntOf(const TExpToken& n) {
  switch (n.DataType) {
    case fldSMALLINT: return Read<int16_t>(n);
    case fldWORD: return Read<uint16_t>(n);
    case fldINTEGER:
    case fldDATE:
    case fldTIME: return Read<int32_t>(n);
    case fldLARGEINT: return Read<int64_t>(n);
    case fldBOOLEAN: return Read<uint16_t>(n) != 0 ? 1 : 0;
    default: return 0;
  }
}

// The Currency form (value x 10,000) of a BCD value; a buffer too small for
// the 34-byte record reads as 0. Malformed digits and values beyond the
// Currency range raise engine errors (BcdToCurrency, which allocates nothing).
inline Currency CurrencyOf(const TExpToken& n) {
  if (n.ValueCapacity() < BCD_SIZE) return Currency();
  return BcdToCurrency(std::span<const uint8_t, BCD_SIZE>(n.Value(), BCD_SIZE));
}

// Any numeric value as an extended float; BCD through its Currency form.
inline long double FloatOf(const TExpToken& n) {
  switch (n.DataType) {
    case fldFLOAT:
    case fldTIMESTAMP: return Read<double>(n);
    case fldBCD: return CurrencyOf(n).ToExtended();
    default: return static_cast<long double>(IntOf(n));
  }
}

// The double nearest to units / 10^places (places 0..4): the double that a
// float literal of that decimal reads as, rounded once.
inline double NearestDouble(int64_t units, int places) {
  static constexpr double kPowers[] = {1, 10, 100, 1000, 10000};
  constexpr int64_t kExact = int64_t{1} << 53;
  // Both operands exact, so the one division is the only rounding.
  if (units > -kExact && units < kExact) return static_cast<double>(units) / kPowers[places];
  char text[32];
  char* end = std::to_chars(text, text + 24, units).ptr;
  *end++ = 'e';
  *end++ = '-';
  *end++ = static_cast<char>('0' + places);
  double value = 0;
  std::from_chars(text, end, value);
  return value;
}

// The Currency units (value x 10,000) of the decimal of at most four places
// that a float stands for: the one whose literal reads as exactly this
// double (0.0005 is 5 units, where the double itself lies a little above
// 0.0005). Below 2^39 a double stands for at most one such decimal; above it
// for several, and the one of fewest places is taken, as a value is typed.
// None for a float that no such decimal reads as (0.00005, 1/3), and for NaN,
// infinities and values beyond the Currency range.
inline std::optional<int64_t> DecimalUnitsOf(double f) {
  static constexpr long double kPowers[] = {1, 10, 100, 1000, 10000};
  static constexpr int64_t kUnitsPerStep[] = {10000, 1000, 100, 10, 1};
  if (!(std::fabs(f) < 9.2e14)) return std::nullopt;
  const int fewest = std::fabs(f) < 549755813888.0 ? 4 : 0;
  for (int places = fewest; places <= 4; ++places) {
    const auto units = static_cast<int64_t>(std::nearbyint(f * kPowers[places]));
    if (NearestDouble(units, places) == f) return units * kUnitsPerStep[places];
  }
  return std::nullopt;
}

// A float in Currency units for a comparison with a BCD value: the decimal
// it stands for, else its exact value x 10,000, which then lies strictly
// between two whole units (or is whole and beyond the Currency range), so
// that it orders against every Currency value as the float itself does.
inline long double FloatAsCurrencyUnits(double f) {
  if (std::optional<int64_t> units = DecimalUnitsOf(f)) return static_cast<long double>(*units);
  return static_cast<long double>(f) * 10000;
}

// A Date (day number) or Timestamp (milliseconds) in milliseconds, so that
// the two mix in arithmetic and comparisons.
inline long double MillisecondsOf(const TExpToken& n) {
  return n.DataType == fldDATE ? static_cast<long double>(IntOf(n)) * MSECS_PER_DAY : FloatOf(n);
}

// The answer of a comparison whose operands have no order: a pair of types
// that is not compared, or a float that is not a number.
constexpr int kUnordered = 2;

// The answer of the comparison operator `op` (=, <>, >, <, >=, <=) to an
// order of its operands; false for every operator when they have none.
inline bool AnswerOfOrder(uint8_t op, int order) {
  if (order == kUnordered) return false;
  switch (op) {
    case eoEqual: return order == 0;
    case eoNotEqual: return order != 0;
    case eoGreater: return order > 0;
    case eoLess: return order < 0;
    case eoGreaterEqual: return order >= 0;
    case eoLessEqual: return order <= 0;
    default: return false;
  }
}

// The commonest comparison of a filter: two non-NULL values of one integer
// type, Date, Time, Float or BCD. Answers false for any other pair, which
// the full rules of the comparison operators take; otherwise sets `order`
// to -1, 0, 1, or kUnordered when a float is not a number. A malformed BCD
// raises its engine error, as the comparison operators do.
inline bool SameTypeOrder(const TExpToken& l, const TExpToken& r, int& order) {
  if (l.DataType != r.DataType || l.IsNull || r.IsNull) return false;
  auto of = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  switch (l.DataType) {
    case fldINTEGER:
    case fldDATE:
    case fldTIME: order = of(Read<int32_t>(l), Read<int32_t>(r)); return true;
    case fldLARGEINT: order = of(Read<int64_t>(l), Read<int64_t>(r)); return true;
    case fldSMALLINT: order = of(Read<int16_t>(l), Read<int16_t>(r)); return true;
    case fldWORD: order = of(Read<uint16_t>(l), Read<uint16_t>(r)); return true;
    case fldFLOAT: {
      const auto a = Read<double>(l), b = Read<double>(r);
      order = std::isnan(a) || std::isnan(b) ? kUnordered : of(a, b);
      return true;
    }
    case fldBCD: order = of(CurrencyOf(l).Raw(), CurrencyOf(r).Raw()); return true;
    default: return false;
  }
}

// The next commonest: a non-NULL BCD against a non-NULL integer of any width
// (mostly a constant, as in "amt * 2 > 10"), either way round. Answers false
// for any other pair; otherwise sets `order` as the comparison operators
// would, both sides taken exactly in Currency units (the integer x 10,000 in
// 128 bits, so that no integer overflows).
inline bool BcdIntegerOrder(const TExpToken& l, const TExpToken& r, int& order) {
  const bool bcdLeft = l.DataType == fldBCD;
  const TExpToken& bcd = bcdLeft ? l : r;
  const TExpToken& other = bcdLeft ? r : l;
  if (bcd.DataType != fldBCD || !IsInteger(other) || l.IsNull || r.IsNull) return false;
  const auto units = static_cast<__int128>(CurrencyOf(bcd).Raw());
  const __int128 n = static_cast<__int128>(IntOf(other)) * 10000;
  order = units < n ? -1 : (n < units ? 1 : 0);
  if (!bcdLeft) order = -order;
  return true;
}

inline void WriteBcd(TExpToken& node, Currency value, int scale) {
  TBcd bcd = CurrencyToBcd(std::clamp(scale, 0, 32), value);
  Reserve(node, BCD_SIZE);
  std::memcpy(node.Value(), bcd.data(), BCD_SIZE);
}

inline void SetBoolean(TExpToken& node, bool value) { Write<uint16_t>(node, value ? 1 : 0); }
inline bool BooleanOf(const TExpToken& node) { return Read<uint16_t>(node) != 0; }

// Zero-fills the node's value over its size (a NULL result).
inline void ClearValue(TExpToken& node) {
  int32_t count = std::clamp(node.Size, 0, node.ValueCapacity());
  if (count > 0) std::memset(node.Value(), 0, static_cast<size_t>(count));
}
inline void SetNullCleared(TExpToken& node) {
  node.IsNull = true;
  ClearValue(node);
}

// A result the node's type or the value size limit cannot hold: an engine
// error naming the operation.
[[noreturn]] inline void RaiseValueRange(const TExpToken& where) {
  TErrorContext context;
  context.Field = where.Text;
  RaiseError(TOLVAN_MAXVALERR, context);
}

// A floating result that is not a finite number is never stored.
inline double CheckedFloat(long double value, const TExpToken& where) {
  double d = static_cast<double>(value);
  if (!std::isfinite(d)) RaiseValueRange(where);
  return d;
}

// Sizes the node of a text + text (or CONCAT) for both texts: left size +
// right size - 1, scale 0; a size beyond the value size limit is refused.
inline void SizeForConcatenation(TExpToken& node, const TExpToken& left, const TExpToken& right) {
  const int64_t size = int64_t{left.Size} + right.Size - 1;
  if (size > MaxComputedValueSize) RaiseValueRange(node);
  node.SetDataSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
  node.Scale = 0;
}

// Stores a whole number in the node's own type: the low 16, 32 or 64 bits of
// an integer type (wrapping), the value for Float, Timestamp and BCD.
inline void StoreInt(TExpToken& node, int64_t value) {
  switch (node.DataType) {
    case fldSMALLINT:
    case fldWORD: Write<uint16_t>(node, static_cast<uint16_t>(static_cast<uint64_t>(value))); break;
    case fldBOOLEAN: SetBoolean(node, value != 0); break;
    case fldFLOAT:
    case fldTIMESTAMP: Write<double>(node, static_cast<double>(value)); break;
    case fldBCD: WriteBcd(node, Currency(value), node.Scale); break;
    case fldLARGEINT: Write<int64_t>(node, value); break;
    default: Write<uint32_t>(node, static_cast<uint32_t>(static_cast<uint64_t>(value))); break;
  }
}

// Stores the exact result of integer arithmetic (`overflow`: it did not fit
// 64 bits) in the node's own type; a result its integer type cannot hold is
// refused, never stored wrapped.
inline void StoreCheckedInt(TExpToken& node, int64_t value, bool overflow) {
  int64_t low = INT64_MIN, high = INT64_MAX;
  switch (node.DataType) {
    case fldSMALLINT: low = INT16_MIN, high = INT16_MAX; break;
    case fldWORD: low = 0, high = UINT16_MAX; break;
    case fldINTEGER: low = INT32_MIN, high = INT32_MAX; break;
    default: break;
  }
  if (overflow || value < low || value > high) RaiseValueRange(node);
  StoreInt(node, value);
}

// Stores a floating result in the node's type (integer types truncate toward
// zero; a value beyond 64 bits is refused).
inline void StoreFloat(TExpToken& node, long double value) {
  switch (node.DataType) {
    case fldSMALLINT:
    case fldWORD:
    case fldINTEGER:
    case fldLARGEINT:
    case fldDATE:
    case fldTIME:
      if (!(value > -9223372036854775808.0L && value < 9223372036854775808.0L))
        RaiseValueRange(node);
      StoreInt(node, static_cast<int64_t>(value));
      break;
    case fldBCD: WriteBcd(node, Currency(value), node.Scale); break;
    default: Write<double>(node, CheckedFloat(value, node)); break;
  }
}

inline void StoreCurrency(TExpToken& node, Currency value, int scale) {
  if (node.DataType == fldFLOAT)
    Write<double>(node, CheckedFloat(value.ToExtended(), node));
  else
    WriteBcd(node, value, scale);
}

}  // namespace tolvan::expval
