// Constant folding: a column-free expression evaluated once and converted to
// the type it is compared with, exactly or not at all, and the rewrite of a
// comparison whose constant did not convert exactly.
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/base/dateutils.h"

#include "engine/expressions/expprepare.h"
#include "engine/expressions/expvalues.h"

namespace tolvan {

using namespace expval;

namespace {

// Whole-step value sets: integer types (step 1), Date (days) and BCD
// (Currency units of 0.0001, stepping by the scale's last digit).
struct TDomain {
  long double Low = 0, High = 0;
  long double Step = 1;
};

std::optional<TDomain> DomainOf(const TExpToken& r) {
  switch (r.DataType) {
    case fldSMALLINT: return TDomain{-32768.0L, 32767.0L, 1};
    case fldWORD: return TDomain{0, 65535.0L, 1};
    case fldINTEGER:
    case fldDATE: return TDomain{-2147483648.0L, 2147483647.0L, 1};
    case fldLARGEINT: return TDomain{-9223372036854775808.0L, 9223372036854775807.0L, 1};
    case fldBCD: {
      long double step = 1;
      for (int s = std::min<int>(r.Scale, 4); s < 4; ++s) step *= 10;
      return TDomain{-9223372036854775808.0L, 9223372036854775807.0L, step};
    }
    default: return std::nullopt;
  }
}

// The constant's value in the units of the target's domain, or nullopt when
// the pair has no such conversion (Booleans keep their truth semantics).
std::optional<long double> UnitsOf(const TExpToken& k, uint8_t target) {
  if (target == fldDATE) {
    if (k.DataType != fldTIMESTAMP) return std::nullopt;
    // Not rounded to whole milliseconds: the comparison itself sees the
    // fraction too.
    return FloatOf(k) / MSECS_PER_DAY;
  }
  if (target == fldBCD) {
    if (IsInteger(k)) return static_cast<long double>(IntOf(k)) * 10000;
    if (k.DataType != fldFLOAT) return std::nullopt;
    // The units the comparison itself gives the float (0.1 is 1000 units,
    // not 1000.0000000000000555), so that the folded constant answers as
    // the float would.
    return FloatAsCurrencyUnits(Read<double>(k));
  }
  if (IsIntegerType(target)) {
    if (IsInteger(k) || k.DataType == fldFLOAT) return FloatOf(k);
    if (k.DataType == fldBCD) return static_cast<long double>(CurrencyOf(k).Raw()) / 10000;
  }
  return std::nullopt;
}

bool IsExact(long double units, const TDomain& d) {
  return std::isfinite(units) && units >= d.Low && units <= d.High && std::fmod(units, d.Step) == 0;
}

// Writes an exact value of the domain into the node in the reference's type.
void StoreUnits(TExpToken& k, const TExpToken& r, long double units) {
  k.DataType = r.DataType;
  k.SubType = r.SubType;
  k.Scale = r.Scale;
  k.Size = r.Size;
  if (r.DataType == fldBCD)
    WriteBcd(k, Currency::FromRaw(static_cast<int64_t>(units)), r.Scale);
  else
    StoreInt(k, static_cast<int64_t>(units));
}

// The text of an adjusted bound, as plan texts show it.
std::string BoundText(const TExpToken& k) {
  if (k.DataType == fldBCD) return CurrencyOf(k).ToString();
  if (k.DataType != fldDATE) return std::to_string(IntOf(k));
  TDateParts parts = DecodeDate(static_cast<double>(IntOf(k) - DATE_DELTA));
  char text[32];
  std::snprintf(text, sizeof text, "'%04d-%02d-%02d'", parts.Year, parts.Month, parts.Day);
  return text;
}

void TakeType(TExpToken& k, const TExpToken& r) {
  k.DataType = r.DataType;
  k.SubType = r.SubType;
  k.Size = r.Size;
  k.Scale = r.Scale;
}

// Converts K to R's type when the conversion is exact; otherwise K keeps its
// own type and value and its Overflow flag is set. Pairs without a
// conversion stay as they are.
void ConvertConstant(TExpToken& k, const TExpToken& r) {
  if (std::optional<TDomain> domain = DomainOf(r)) {
    std::optional<long double> units = UnitsOf(k, r.DataType);
    if (!units) return;
    if (IsExact(*units, *domain))
      StoreUnits(k, r, *units);
    else
      k.Overflow = true;
    return;
  }
  switch (r.DataType) {
    case fldFLOAT:
      if (IsInteger(k)) {
        int64_t v = IntOf(k);
        double d = static_cast<double>(v);
        if (static_cast<long double>(d) != static_cast<long double>(v)) {
          k.Overflow = true;
          return;
        }
        TakeType(k, r);
        Write<double>(k, d);
      } else if (k.DataType == fldBCD) {
        // Exact when the nearest double stands for this very decimal again,
        // as the comparison of a float with a BCD value reads it.
        const int64_t units = CurrencyOf(k).Raw();
        const double d = NearestDouble(units, 4);
        if (DecimalUnitsOf(d) != units) {
          k.Overflow = true;
          return;
        }
        TakeType(k, r);
        Write<double>(k, d);
      }
      return;
    case fldTIMESTAMP:
      if (k.DataType == fldDATE) {
        double ms = static_cast<double>(IntOf(k)) * MSECS_PER_DAY;
        TakeType(k, r);
        Write<double>(k, ms);
      }
      return;
    case fldBOOLEAN:
      if (IsInteger(k)) {
        bool truth = IntOf(k) != 0;
        TakeType(k, r);
        SetBoolean(k, truth);
      }
      return;
    default: return;
  }
}

TExpTree TrueConstant() {
  auto node = std::make_unique<TExpToken>();
  node->Kind = ekConstant;
  node->Text = "TRUE";
  node->DataType = fldBOOLEAN;
  node->SubType = 0;
  node->Size = BOOLEAN_SIZE;
  SetBoolean(*node, true);
  return node;
}

}  // namespace

TExpTree FoldConstantNode(const TExpToken& reference, const TExpToken& expression,
                          const TExpEvalContext& context) {
  // A copy is evaluated, so the source tree's buffers stay as they were. A
  // constant evaluates to itself (its Overflow flag cleared, as below): its
  // value is taken as it stands.
  TExpTree work;
  if (expression.Kind != ekConstant) {
    work = CopyExpressionTree(&expression);
    TExpEvalContext once = context;
    once.Record = nullptr;
    EvaluateExpression(*work, once);
  }

  auto k = std::make_unique<TExpToken>();
  k->Kind = ekConstant;
  k->Text = ExpressionToText(&expression);
  k->AssignValue(work ? *work : expression);
  k->Overflow = false;
  k->FoldedFrom = nullptr;
  if (k->DataType == fldSTRING || k->DataType == reference.DataType) return k;
  if (k->IsNull) {
    TakeType(*k, reference);
    ClearValue(*k);
    return k;
  }
  ConvertConstant(*k, reference);
  return k;
}

void MakeConstantComparison(TExpToken& node, bool value) {
  node.Kind = ekBinary;
  node.Code = value ? eoEqual : eoNotEqual;
  node.Text = value ? "=" : "<>";
  node.PartialLength = 0;
  node.CaseInsensitive = false;
  node.Left = TrueConstant();
  node.Right = TrueConstant();
}

namespace {

enum class TInexactOutcome { Kept, Bound, Never, Always };

// For `column <code> k`, k a constant that did not convert exactly to the
// column's type: rewrites k to the exact bound of that type and `code` to >=
// or <= (Bound), or answers that no row (Never) or every row (Always) passes.
// Kept for anything else, and for types without whole steps (Float).
TInexactOutcome AdjustInexactBound(uint8_t& code, const TExpToken& column, TExpToken& k) {
  if (k.Kind != ekConstant || !k.Overflow || k.IsNull) return TInexactOutcome::Kept;
  std::optional<TDomain> domain = DomainOf(column);
  std::optional<long double> units = UnitsOf(k, column.DataType);
  if (!domain || !units || std::isnan(*units)) return TInexactOutcome::Kept;
  const long double v = *units / domain->Step;
  long double bound = 0;
  switch (code) {
    // No value of the column's type equals k; a NULL one is unequal too.
    case eoEqual: return TInexactOutcome::Never;
    case eoNotEqual: return TInexactOutcome::Always;
    case eoGreater: bound = std::floor(v) + 1; break;
    case eoGreaterEqual: bound = std::ceil(v); break;
    case eoLess: bound = std::ceil(v) - 1; break;
    case eoLessEqual: bound = std::floor(v); break;
    default: return TInexactOutcome::Kept;
  }
  bound *= domain->Step;
  const bool lower = code == eoGreater || code == eoGreaterEqual;
  if (lower ? bound > domain->High : bound < domain->Low) return TInexactOutcome::Never;
  bound = std::clamp(bound, domain->Low, domain->High);
  // Keep to the domain's steps when clamping landed between them.
  if (std::fmod(bound, domain->Step) != 0)
    bound =
        (lower ? std::ceil(bound / domain->Step) : std::floor(bound / domain->Step)) * domain->Step;
  code = lower ? eoGreaterEqual : eoLessEqual;
  StoreUnits(k, column, bound);
  k.Overflow = false;
  k.Text = BoundText(k);
  return TInexactOutcome::Bound;
}

}  // namespace

bool AdjustInexactComparison(TExpToken& c) {
  if (c.Code < eoEqual || c.Code > eoLessEqual || !c.Left || !c.Right) return false;
  uint8_t code = c.Code;
  switch (AdjustInexactBound(code, *c.Left, *c.Right)) {
    case TInexactOutcome::Kept: return false;
    case TInexactOutcome::Never: MakeConstantComparison(c, false); return true;
    case TInexactOutcome::Always: MakeConstantComparison(c, true); return true;
    case TInexactOutcome::Bound: break;
  }
  c.Code = code;
  c.Text = code == eoGreaterEqual ? ">=" : "<=";
  return true;
}

bool AdjustInexactMembers(TExpToken& c) {
  const TExpToken* value = c.GetArgument(0);
  if (value == nullptr || c.ArgCount() < 2) return false;
  const bool negated = c.Code == eoNotBetween || c.Code == eoNotInList;
  auto answerConstant = [&c, negated] {
    c.Args.clear();
    MakeConstantComparison(c, negated);
    return true;
  };
  if (c.Code == eoBetween || c.Code == eoNotBetween) {
    bool changed = false;
    for (size_t i = 1; i <= 2; ++i) {
      TExpToken* bound = c.GetArgument(i);
      if (bound == nullptr) continue;
      uint8_t code = i == 1 ? eoGreaterEqual : eoLessEqual;
      TInexactOutcome outcome = AdjustInexactBound(code, *value, *bound);
      if (outcome == TInexactOutcome::Never) return answerConstant();
      changed = changed || outcome == TInexactOutcome::Bound;
    }
    return changed;
  }
  if (c.Code != eoInList && c.Code != eoNotInList) return false;
  // A member no value of the column's type can equal is dropped; when none
  // is left, IN is false and NOT IN true (a NULL value included).
  size_t kept = 1;
  for (size_t i = 1; i < c.ArgCount(); ++i) {
    uint8_t code = eoEqual;
    TExpToken* member = c.GetArgument(i);
    if (member != nullptr && AdjustInexactBound(code, *value, *member) == TInexactOutcome::Never)
      continue;
    if (kept != i) c.Args[kept] = std::move(c.Args[i]);
    ++kept;
  }
  if (kept == c.ArgCount()) return false;
  c.Args.resize(kept);
  return kept == 1 ? answerConstant() : true;
}

}  // namespace tolvan
