// Unary operators and the dispatch of binary operators to comparisons,
// AND/OR and arithmetic.
#include "engine/expressions/expoperators.h"

#include "engine/expressions/expopdetail.h"
#include "engine/expressions/expvalues.h"

namespace tolvan {

using namespace expval;

void EvaluateUnaryOperator(uint8_t op, const TExpToken& operand, TExpToken& result) {
  if (op == eoNot) {
    // The operand's word decides; its NULL flag is not consulted.
    result.IsNull = false;
    SetBoolean(result, !BooleanOf(operand));
    return;
  }
  if (op != eoNegate && op != eoPlusSign) return;
  if (operand.IsNull) {
    result.IsNull = true;
    return;
  }
  result.IsNull = false;
  const bool negate = op == eoNegate;
  switch (operand.DataType) {
    case fldSMALLINT:
    case fldWORD:
    case fldINTEGER:
    case fldLARGEINT: {
      // The negation of the smallest value of a width does not fit it.
      const int64_t v = IntOf(operand);
      const bool overflow = negate && v == INT64_MIN;
      StoreCheckedInt(result, negate && !overflow ? -v : v, overflow);
      break;
    }
    case fldDATE:
    case fldTIME: {
      // Negation in unsigned arithmetic: the smallest value of a width
      // negates to itself once stored in that width.
      uint64_t v = static_cast<uint64_t>(IntOf(operand));
      StoreInt(result, static_cast<int64_t>(negate ? 0 - v : v));
      break;
    }
    case fldFLOAT:
    case fldTIMESTAMP: StoreFloat(result, negate ? -FloatOf(operand) : FloatOf(operand)); break;
    case fldBCD: {
      Currency c = CurrencyOf(operand);
      StoreCurrency(result, negate ? -c : c, operand.Scale);
      break;
    }
    default: break;
  }
}

void EvaluateBinaryOperator(uint8_t op, const TExpToken& left, const TExpToken& right,
                            uint32_t locale, TExpToken& result) {
  switch (op) {
    case eoEqual:
    case eoNotEqual:
    case eoGreater:
    case eoLess:
    case eoGreaterEqual:
    case eoLessEqual:
      result.IsNull = false;
      expop::Compare(op, left, right, locale, result);
      return;
    case eoAnd:
    case eoOr: {
      // Only the words count; NULL flags are not consulted.
      bool a = BooleanOf(left), b = BooleanOf(right);
      result.IsNull = false;
      SetBoolean(result, op == eoAnd ? (a && b) : (a || b));
      return;
    }
    default: expop::Arithmetic(op, left, right, result); return;
  }
}

}  // namespace tolvan
