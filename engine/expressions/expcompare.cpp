// Comparisons by operand type, compare nodes over a prefix, and the
// prefix-pattern test of the tree preparation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Floating compare; kUnordered when either side is not a number. Doubles
// compare exactly as they would in extended precision.
template <typename T>
int FloatOrder(T a, T b) {
  if (std::isnan(a) || std::isnan(b)) return kUnordered;
  return Order(a, b);
}

// Operand classes of the comparison rules; one table lookup per operand.
enum TOrderClass : uint8_t {
  ocOther,
  ocText,
  ocBytes,
  ocBoolean,
  ocInt32,  // SmallInt, Word, Integer: exact in a double
  ocInt64,  // LargeInt: exact in an extended float only
  ocFloat,
  ocBcd,
  ocDate,
  ocTime,
  ocStamp,
};

constexpr std::array<uint8_t, 256> kOrderClasses = [] {
  std::array<uint8_t, 256> classes{};
  classes[fldSTRING] = ocText;
  classes[fldBYTES] = ocBytes;
  classes[fldVARBYTES] = ocBytes;
  classes[fldBOOLEAN] = ocBoolean;
  classes[fldSMALLINT] = ocInt32;
  classes[fldWORD] = ocInt32;
  classes[fldINTEGER] = ocInt32;
  classes[fldLARGEINT] = ocInt64;
  classes[fldFLOAT] = ocFloat;
  classes[fldBCD] = ocBcd;
  classes[fldDATE] = ocDate;
  classes[fldTIME] = ocTime;
  classes[fldTIMESTAMP] = ocStamp;
  return classes;
}();

uint8_t OrderClassOf(const TExpToken& n) {
  // A Memo BLOB compares as text; other BLOBs are not compared.
  if (n.DataType == fldBLOB) return n.SubType == fldstMEMO ? ocText : ocOther;
  return kOrderClasses[n.DataType];
}

constexpr int Pair(uint8_t left, uint8_t right) { return left << 4 | right; }

// The BCD's Currency against a number of another type, both in Currency
// units, in the BCD's point of view. A float counts as the decimal it stands
// for (FloatAsCurrencyUnits): money typed as 0.0005 equals the stored
// 0.0005, which the double nearest 0.0005, taken exactly, would not.
int BcdOrder(const TExpToken& bcd, const TExpToken& other, uint8_t otherClass) {
  const int64_t units = CurrencyOf(bcd).Raw();
  if (otherClass == ocFloat)
    return FloatOrder(static_cast<long double>(units), FloatAsCurrencyUnits(Read<double>(other)));
  return Order(static_cast<__int128>(units), static_cast<__int128>(IntOf(other)) * 10000);
}

// The order of two non-NULL typed values: -1, 0, 1, or kUnordered for a pair
// that is not compared (or not a number).
int ValueOrder(uint8_t op, const TExpToken& l, const TExpToken& r, uint32_t locale) {
  const uint8_t lc = OrderClassOf(l), rc = OrderClassOf(r);
  switch (Pair(lc, rc)) {
    case Pair(ocInt32, ocInt32):
    case Pair(ocInt32, ocInt64):
    case Pair(ocInt64, ocInt32):
    case Pair(ocInt64, ocInt64):
    case Pair(ocDate, ocDate):
    case Pair(ocTime, ocTime): return Order(IntOf(l), IntOf(r));
    case Pair(ocFloat, ocFloat): return FloatOrder(Read<double>(l), Read<double>(r));
    case Pair(ocInt32, ocFloat): return FloatOrder(static_cast<double>(IntOf(l)), Read<double>(r));
    case Pair(ocFloat, ocInt32): return FloatOrder(Read<double>(l), static_cast<double>(IntOf(r)));
    case Pair(ocInt64, ocFloat):
    case Pair(ocFloat, ocInt64): return FloatOrder(FloatOf(l), FloatOf(r));
    case Pair(ocBcd, ocBcd): return Order(CurrencyOf(l).Raw(), CurrencyOf(r).Raw());
    case Pair(ocBcd, ocInt32):
    case Pair(ocBcd, ocInt64):
    case Pair(ocBcd, ocFloat): return BcdOrder(l, r, rc);
    case Pair(ocInt32, ocBcd):
    case Pair(ocInt64, ocBcd):
    case Pair(ocFloat, ocBcd): {
      const int order = BcdOrder(r, l, lc);
      return order == kUnordered ? order : -order;
    }
    case Pair(ocDate, ocStamp):
    case Pair(ocStamp, ocDate):
    case Pair(ocStamp, ocStamp): return FloatOrder(MillisecondsOf(l), MillisecondsOf(r));
    case Pair(ocText, ocText): return LocaleCompareStr(locale, TextOf(l), TextOf(r), false);
    case Pair(ocBytes, ocBytes): {
      // The left operand's size decides how many bytes take part.
      int32_t count = std::min({std::max(l.Size, 0), l.ValueCapacity(), r.ValueCapacity()});
      int c = std::memcmp(l.Value(), r.Value(), static_cast<size_t>(count));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Pair(ocBoolean, ocBoolean):
    case Pair(ocBoolean, ocInt32):
    case Pair(ocBoolean, ocInt64):
    case Pair(ocInt32, ocBoolean):
    case Pair(ocInt64, ocBoolean): {
      // Truth values, for = and <> only.
      if (op != eoEqual && op != eoNotEqual) return kUnordered;
      bool a = lc == ocBoolean ? BooleanOf(l) : IntOf(l) != 0;
      bool b = rc == ocBoolean ? BooleanOf(r) : IntOf(r) != 0;
      return a == b ? 0 : 1;
    }
    default: return kUnordered;
  }
}

}  // namespace

namespace expop {

void Compare(uint8_t op, const TExpToken& l, const TExpToken& r, uint32_t locale,
             TExpToken& result) {
  if (int order = 0; SameTypeOrder(l, r, order)) {
    SetBoolean(result, AnswerOfOrder(op, order));
    return;
  }
  bool answer = false;
  // Ordering of a text left operand looks at the buffers before the NULL flags.
  if (IsOrdering(op) && IsText(l) &&
      (IsText(r) || ((op == eoGreaterEqual || op == eoLessEqual) && r.DataType == fldUNKNOWN))) {
    answer = AnswerOfOrder(op, LocaleCompareStr(locale, TextOf(l), TextOf(r), false));
  } else if (l.IsNull || r.IsNull) {
    bool both = l.IsNull && r.IsNull;
    answer = op == eoNotEqual
                 ? !both
                 : ((op == eoEqual || op == eoGreaterEqual || op == eoLessEqual) && both);
  } else if (l.DataType == fldUNKNOWN || r.DataType == fldUNKNOWN) {
    answer = op == eoNotEqual;
  } else if (int order = ValueOrder(op, l, r, locale); order != kUnordered) {
    answer = AnswerOfOrder(op, order);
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
