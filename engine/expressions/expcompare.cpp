// Comparisons by operand type, compare nodes over a prefix, and the
// prefix-pattern test of the tree preparation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/base/locales.h"
#include "engine/expressions/expopdetail.h"
#include "engine/expressions/expoperators.h"
#include "engine/expressions/expvalues.h"

namespace tolvan {

using namespace expval;

namespace {

bool IsOrdering(uint8_t op) {
  return op == eoGreater || op == eoLess || op == eoGreaterEqual || op == eoLessEqual;
}

bool FromOrder(uint8_t op, int order) {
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

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Floating compare; nullopt when either side is not a number.
std::optional<int> FloatOrder(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) return std::nullopt;
  return Order(a, b);
}

bool IsFloatLike(const TExpToken& n) { return n.DataType == fldFLOAT; }

// The order of two non-NULL typed values, or nullopt for a pair that is not
// compared (NULL-free operands only).
std::optional<int> ValueOrder(uint8_t op, const TExpToken& l, const TExpToken& r, uint32_t locale) {
  const uint8_t lt = l.DataType, rt = r.DataType;
  if (IsText(l) && IsText(r)) return LocaleCompareStr(locale, TextOf(l), TextOf(r), false);
  if (IsBytes(l) && IsBytes(r)) {
    // The left operand's size decides how many bytes take part.
    int32_t count = std::min({std::max(l.Size, 0), l.ValueCapacity(), r.ValueCapacity()});
    int c = std::memcmp(l.Value(), r.Value(), static_cast<size_t>(count));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if ((lt == fldBOOLEAN && (rt == fldBOOLEAN || IsIntegerType(rt))) ||
      (rt == fldBOOLEAN && IsIntegerType(lt))) {
    if (op != eoEqual && op != eoNotEqual) return std::nullopt;
    bool a = lt == fldBOOLEAN ? BooleanOf(l) : IntOf(l) != 0;
    bool b = rt == fldBOOLEAN ? BooleanOf(r) : IntOf(r) != 0;
    return a == b ? 0 : 1;
  }
  if (IsIntegerType(lt) && IsIntegerType(rt)) return Order(IntOf(l), IntOf(r));
  if ((IsIntegerType(lt) || IsFloatLike(l)) && (IsIntegerType(rt) || IsFloatLike(r)))
    return FloatOrder(FloatOf(l), FloatOf(r));
  if (lt == fldBCD || rt == fldBCD) {
    if (lt == fldBCD && rt == fldBCD) return Order(CurrencyOf(l).Raw(), CurrencyOf(r).Raw());
    const TExpToken& bcd = lt == fldBCD ? l : r;
    const TExpToken& other = lt == fldBCD ? r : l;
    std::optional<int> order;
    if (IsIntegerType(other.DataType))
      order = Order(static_cast<__int128>(CurrencyOf(bcd).Raw()),
                    static_cast<__int128>(IntOf(other)) * 10000);
    else if (IsFloatLike(other))
      order =
          FloatOrder(static_cast<long double>(CurrencyOf(bcd).Raw()), FloatOf(other) * 10000.0L);
    if (order && lt != fldBCD) *order = -*order;
    return order;
  }
  if (lt == fldDATE && rt == fldDATE) return Order(IntOf(l), IntOf(r));
  if (lt == fldTIME && rt == fldTIME) return Order(IntOf(l), IntOf(r));
  if ((lt == fldDATE || lt == fldTIMESTAMP) && (rt == fldDATE || rt == fldTIMESTAMP)) {
    return FloatOrder(MillisecondsOf(l), MillisecondsOf(r));
  }
  return std::nullopt;
}

}  // namespace

namespace expop {

void Compare(uint8_t op, const TExpToken& l, const TExpToken& r, uint32_t locale,
             TExpToken& result) {
  bool answer = false;
  // Ordering of a text left operand looks at the buffers before the NULL flags.
  if (IsOrdering(op) && IsText(l) &&
      (IsText(r) || ((op == eoGreaterEqual || op == eoLessEqual) && r.DataType == fldUNKNOWN))) {
    answer = FromOrder(op, LocaleCompareStr(locale, TextOf(l), TextOf(r), false));
  } else if (l.IsNull || r.IsNull) {
    bool both = l.IsNull && r.IsNull;
    answer = op == eoNotEqual
                 ? !both
                 : ((op == eoEqual || op == eoGreaterEqual || op == eoLessEqual) && both);
  } else if (l.DataType == fldUNKNOWN || r.DataType == fldUNKNOWN) {
    answer = op == eoNotEqual;
  } else if (std::optional<int> order = ValueOrder(op, l, r, locale)) {
    answer = FromOrder(op, *order);
  }
  SetBoolean(result, answer);
}

}  // namespace expop

void EvaluatePartialCompare(uint8_t op, int32_t partialLength, bool caseInsensitive,
                            uint32_t locale, TExpToken& result, const TExpToken& right,
                            const TExpToken& left) {
  if (left.IsNull || right.IsNull || left.DataType == fldUNKNOWN || right.DataType == fldUNKNOWN ||
      !IsText(left) || !IsText(right)) {
    expop::Compare(op, left, right, locale, result);
    return;
  }
  size_t count = partialLength > 0 ? static_cast<size_t>(partialLength) : 0;
  int order = LocaleCompareStr(locale, TextOf(left), TextOf(right), caseInsensitive, count);
  SetBoolean(result, op == eoNotEqual ? order != 0 : order == 0);
}

bool IsTrailingWildcardPattern(std::string_view t, char w, char e) {
  const size_t n = t.size();
  if (n == 0) return false;
  auto escaped = [&](size_t i) { return e != 0 && i >= 1 && t[i - 1] == e; };
  if (t[0] == w && e != w) return t.find_first_not_of(w) == std::string_view::npos;
  size_t i = t.find(w);
  if (i == std::string_view::npos) return false;
  // A lone wildcard at the end is a prefix pattern unless it is escaped. The
  // escape counts in a two-character text too: '\%' is the literal "%", and
  // taking it as the prefix "%" would match "%abc", which LIKE does not.
  if (i == n - 1) return !escaped(i);
  for (;;) {
    bool passOver = t[i + 1] == w || (i >= 2 && escaped(i));
    if (!passOver) return false;
    size_t j = t.find(w, i + 1);
    if (j == std::string_view::npos) return false;
    if (j == n - 1) return !(j <= 1 || escaped(j));
    i = j;
  }
}

}  // namespace tolvan
