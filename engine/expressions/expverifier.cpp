/*
 * Settles types in place by a post-order walk: VerifyNode finishes a node's operands before it
 * derives the node's own type from theirs. For a binary node the order is operands, text-to-date
 * coercion in both directions, operand checks, then the result, because coercion can change the
 * very types that the checks and the result read. Operand type checks meet in CheckOperandType,
 * which tests one node against a set of type codes and a set of subtype codes and raises the error
 * at that node. The result methods reject nothing: a pair without a rule gives type 0. An error
 * stops the walk midway, leaving the part already visited rewritten.
 */
#include "engine/expressions/expverifier.h"

#include <algorithm>
#include <initializer_list>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/valueconvert.h"

namespace tolvan {

namespace {

// Codes serve as bit positions. Type sets and subtype sets share this one C++ type, so the
// compiler will not notice when the two are swapped in a call.
TCodeSet Set(std::initializer_list<uint8_t> codes) {
  TCodeSet set;
  for (uint8_t c : codes) set.set(c);
  return set;
}

// These constants are initialized from top to bottom, so Integers has to stay above Numerics,
// which is built from it.
const TCodeSet Integers = Set({fldSMALLINT, fldINTEGER, fldWORD, fldLARGEINT});
const TCodeSet Numerics = Integers | Set({fldFLOAT, fldBCD});
const TCodeSet Temporals = Set({fldDATE, fldTIME, fldTIMESTAMP});
const TCodeSet Plain = Set({0});
const TCodeSet IntSubs = Set({0, fldstAUTOINC});
const TCodeSet NumSubs = Set({0, fldstMONEY, fldstAUTOINC});
const TCodeSet StrSubs = Set({0, fldstCHAR, fldstGUID});
const TCodeSet StrBlobSubs = Set({0, fldstMEMO, fldstCHAR, fldstGUID});
// Code 0 is left out, so an operand of unknown type gets past a check against this set only
// through allowUnknown.
const TCodeSet AllTypes = ~Set({0});
const TCodeSet AllButWide = ~Set({fldstWIDECHAR});

bool IsInteger(uint8_t t) { return Integers.test(t); }
bool IsNumeric(uint8_t t) { return Numerics.test(t); }
// LARGEINT is kept apart because BinaryRule gives Integer for two of these types but LargeInt as
// soon as one side is LARGEINT.
bool IsSmallInteger(uint8_t t) { return t == fldSMALLINT || t == fldINTEGER || t == fldWORD; }
bool IsStringOrMemo(const TExpToken& n) {
  return n.DataType == fldSTRING || (n.DataType == fldBLOB && n.SubType == fldstMEMO);
}

// Right-operand sets of = and <> for a left operand; false when unchecked.
bool EqualityRight(const TExpToken& left, const TExpToken& right, TCodeSet& types, TCodeSet& subs) {
  const uint8_t t = left.DataType;
  if (t == fldDATE || t == fldTIMESTAMP) {
    types = Set({fldDATE, fldTIMESTAMP}), subs = Plain;
  } else if (t == fldBLOB && left.SubType != fldstMEMO) {
    // Empty sets reject every known type: in g = g with a graphic column the right g is refused,
    // and only an operand of type 0 under allowUnknown can pass.
    types.reset(), subs.reset();
  } else if (IsStringOrMemo(left)) {
    // CheckOperandType tests type and subtype independently of each other. A String on the right
    // therefore gets sets without BLOB and MEMO, which also keeps Memo out of the types named in
    // its error.
    if (right.DataType == fldSTRING)
      types = Set({fldSTRING}), subs = StrSubs;
    else
      types = Set({fldSTRING, fldBLOB}), subs = StrBlobSubs;
  } else if (t == fldBOOLEAN) {
    types = Set({fldBOOLEAN}) | Integers, subs = IntSubs;
  } else if (IsInteger(t)) {
    // Boolean is welcome here because = may compare an integer with a Boolean. The ordering
    // operators must not allow that, so CheckBinaryOperands handles numeric left operands itself
    // before it asks this function.
    types = Set({fldBOOLEAN}) | Numerics, subs = NumSubs;
  } else if (t == fldFLOAT || t == fldBCD) {
    types = Numerics, subs = NumSubs;
  } else if (t == fldBYTES || t == fldVARBYTES) {
    types = Set({fldBYTES, fldVARBYTES}), subs = Plain;
  } else if (t == fldTIME) {
    types = Set({fldTIME}), subs = Plain;
  } else {
    // Reached for a left operand of type 0, among others; with nothing to compare against, the
    // caller leaves the right operand unchecked.
    return false;
  }
  return true;
}

// Result type for one order of the operands, or 0 if no rule fits. BinaryResultType tries both
// orders, so each mixed pair is listed once: 1 + d finds nothing as Integer, Date and then matches
// as Date, Integer. The rules are tried from top to bottom, with the special cases for text, dates
// and integer division ahead of the general numeric ones.
uint8_t BinaryRule(uint8_t code, uint8_t a, uint8_t b) {
  const bool arithmetic =
      code == eoAdd || code == eoSubtract || code == eoMultiply || code == eoDivide;
  if (code == eoAdd) {
    if (a == fldSTRING && b == fldSTRING) return fldSTRING;
    if ((a == fldSTRING || a == fldBLOB) && (b == fldSTRING || b == fldBLOB)) return fldBLOB;
    if ((a == fldDATE || a == fldTIME || a == fldTIMESTAMP) && IsInteger(b)) return a;
  }
  if (code == eoSubtract) {
    if ((a == fldDATE && b == fldDATE) || (a == fldTIME && b == fldTIME)) return fldINTEGER;
    if ((a == fldDATE || a == fldTIME || a == fldTIMESTAMP) && IsInteger(b)) return a;
    if (a == fldTIMESTAMP && (b == fldDATE || b == fldTIME || b == fldTIMESTAMP)) return fldFLOAT;
  }
  // Dividing two integers gives Float, so 7 / 2 keeps its fraction.
  if (code == eoDivide && IsInteger(a) && IsInteger(b)) return fldFLOAT;
  if (code == eoAdd || code == eoSubtract || code == eoMultiply || code == eoMod) {
    if (IsSmallInteger(a) && IsSmallInteger(b)) return fldINTEGER;
    if (a == fldLARGEINT && IsInteger(b)) return fldLARGEINT;
  }
  if (arithmetic) {
    // Float wins over BCD: BCD with Float has no rule in that order, and the swapped attempt lands
    // here.
    if (a == fldFLOAT && IsNumeric(b)) return fldFLOAT;
    if (a == fldBCD && (IsInteger(b) || b == fldBCD)) return fldBCD;
  }
  return 0;
}

// Bytes taken by a value of a fixed-width type. Types whose length belongs to the single value,
// such as String and Bytes, give 0, as does the unknown type 0.
int32_t SizeOfType(uint8_t type) {
  switch (type) {
    case fldDATE:
    case fldINTEGER:
    case fldTIME: return 4;
    case fldBLOB:
    case fldFLOAT:
    case fldTIMESTAMP:
    case fldLARGEINT: return 8;
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldWORD: return 2;
    case fldBCD: return 34;
    default: return 0;
  }
}

}  // namespace

void TExpressionVerifier::Verify(TExpToken& tree, bool condition, bool allowUnknown) {
  VerifyNode(tree, nullptr, condition, allowUnknown);
}

void TExpressionVerifier::VerifyNode(TExpToken& node, TExpToken* parent, bool condition,
                                     bool allowUnknown) {
  // Set before anything else, because MakeCondition looks at the parent to decide whether this
  // node stands as a condition.
  node.Parent = parent;
  switch (node.Kind) {
    case ekUnary: {
      if (!node.Left) RaiseExpected(node, "expression");
      // The operand may be rewritten into a comparison during this call. With condition set, NOT
      // qty becomes NOT (qty = TRUE), and the check below, which wants a Boolean for NOT, then
      // sees one.
      VerifyNode(*node.Left, &node, condition, allowUnknown);
      CheckUnaryOperand(node.Code, *node.Left, allowUnknown);
      node.DataType = UnaryResultType(node.Code, node.Left->DataType);
      node.SubType = UnaryResultSubType(node.Code, node.Left->SubType);
      node.SetDataSize(node.Left->Size);
      node.Scale = node.Left->Scale;
      break;
    }
    case ekBinary: {
      if (!node.Left || !node.Right) RaiseExpected(node, "expression");
      VerifyNode(*node.Left, &node, condition, allowUnknown);
      VerifyNode(*node.Right, &node, condition, allowUnknown);
      // At most one of these two calls converts: if the right constant becomes a date, the left
      // side was temporal already and is no String constant. Both must run before the operand
      // check, which would otherwise refuse a String beside a Date.
      CoerceStringConstant(*node.Left, *node.Right);
      CoerceStringConstant(*node.Right, *node.Left);
      CheckBinaryOperands(node.Code, *node.Left, allowUnknown, *node.Right);
      SetBinaryResult(node, node.Code, *node.Left, *node.Right);
      break;
    }
    case ekExtended: VerifyExtended(node, condition, allowUnknown); break;
    case ekColumn:
      // The name * stands for no single column and is left alone. Without a resolver a column
      // keeps the type it came with and is not turned into a condition either.
      if (node.Name != "*" && Resolver_) {
        // The resolver has to fill in the data type first, since MakeCondition acts only on
        // Boolean and integer nodes.
        if (!Resolver_(node)) RaiseExpectedKinds(node, kbColumn);
        MakeCondition(node, condition);
      }
      break;
    case ekConstant: MakeCondition(node, condition); break;
    case ekFunction: VerifyFunction(node, condition, allowUnknown); break;
    default: break;
  }
}

// Expects operands that have passed CheckBinaryOperands. If one side is of unknown type,
// arithmetic such as qty + NULL ends with type 0 and size 0, and the parent's checks then treat
// the node as unknown too.
void TExpressionVerifier::SetBinaryResult(TExpToken& node, uint8_t code, const TExpToken& left,
                                          const TExpToken& right) {
  node.DataType = BinaryResultType(code, left.DataType, right.DataType);
  node.SubType =
      BinaryResultSubType(code, left.DataType, left.SubType, right.DataType, right.SubType);
  const bool textual = (left.DataType == fldSTRING || left.DataType == fldBLOB) &&
                       (right.DataType == fldSTRING || right.DataType == fldBLOB);
  node.Scale = 0;
  // Text + text is the only operation with a String or Memo result.
  if (code == eoAdd && textual) {
    // Each text size includes one terminator and the sum needs only one, hence the minus 1:
    // String(10) has size 11, 'abc' has 4, and 11 + 4 - 1 = 14. Widening the left size first makes
    // the addition 64-bit.
    node.SetDataSize(CappedTextSize(int64_t{left.Size} + right.Size - 1));
    return;
  }
  node.SetDataSize(SizeOfType(node.DataType));
  // Only BCD results carry a scale, the larger of the two: scales 2 and 4 give 4.
  if (node.DataType == fldBCD) node.Scale = std::max(left.Scale, right.Scale);
}

int32_t TExpressionVerifier::CappedTextSize(int64_t size) {
  // The lower bound matters when both operands report size 0: 0 + 0 - 1 would be negative, and
  // becomes 1.
  return static_cast<int32_t>(std::clamp<int64_t>(size, 1, MaxComputedValueSize));
}

// Handles operators with a value and a list of further operands: Args[0] is the value, and each
// later argument is checked against it. All pointers are tested before the first dereference, so a
// missing argument is reported ahead of any type error.
void TExpressionVerifier::VerifyExtended(TExpToken& node, bool condition, bool allowUnknown) {
  if (node.Args.size() < 2) RaiseExpected(node, "expression");
  for (auto& arg : node.Args)
    if (!arg) RaiseExpected(node, "expression");
  TExpToken& value = *node.Args[0];
  VerifyNode(value, &node, condition, allowUnknown);
  const bool like = node.Code == eoLike || node.Code == eoNotLike;
  if (like) CheckStringType(value, allowUnknown);
  // Each further argument is verified and checked before the next one, so
  // the first faulty argument is the one reported.
  for (size_t i = 1; i < node.Args.size(); ++i) {
    TExpToken& arg = *node.Args[i];
    VerifyNode(arg, &node, condition, allowUnknown);
    if (like) {
      CheckStringType(arg, allowUnknown);
    } else {
      // IN members, BETWEEN bounds and the IN sub-query by the = rules.
      CoerceStringConstant(value, arg);
      // Here the value itself can change: in '2024-01-31' BETWEEN d AND ts the first bound turns
      // the text into a Date, and the second bound is then checked against a Date.
      CoerceStringConstant(arg, value);
      CheckBinaryOperands(eoEqual, value, allowUnknown, arg);
    }
  }
  node.DataType = fldBOOLEAN;
  node.SubType = 0;
  node.SetDataSize(2);
  node.Scale = 0;
}

// Both memberships must hold, but they are tested separately, so the sets cannot express that a
// subtype belongs to one type only. Callers that need such a pairing choose their sets by the
// node's type, as CheckStringType does.
void TExpressionVerifier::CheckOperandType(const TExpToken& node, const TCodeSet& types,
                                           const TCodeSet& subTypes, bool allowUnknown) {
  if (node.DataType == 0 && allowUnknown) return;
  if (!types.test(node.DataType) || !subTypes.test(node.SubType))
    RaiseExpectedTypes(node, types, subTypes);
}

// A node that is neither String nor Memo falls into the second branch, so the error for an
// Integer, say, names Memo as the expected type.
void TExpressionVerifier::CheckStringType(const TExpToken& node, bool allowUnknown) {
  if (node.DataType == fldSTRING)
    CheckOperandType(node, Set({fldSTRING}), StrSubs, allowUnknown);
  else
    CheckOperandType(node, Set({fldBLOB}), Set({fldstMEMO}), allowUnknown);
}

void TExpressionVerifier::CheckBlobType(const TExpToken& node, bool allowUnknown) {
  CheckOperandType(node, Set({fldBLOB}), Set({0, fldstMEMO, fldstGRAPHIC}), allowUnknown);
}

void TExpressionVerifier::CheckMinMaxType(const TExpToken& node, bool allowUnknown) {
  CheckOperandType(node, Set({fldSTRING}) | Numerics | Temporals,
                   Set({0, fldstMONEY, fldstAUTOINC, fldstCHAR, fldstGUID}), allowUnknown);
}

// Wider than the operand check of NOT, AND and OR, which takes Boolean only and relies on
// MakeCondition to have rewritten plain integers.
void TExpressionVerifier::CheckConditionType(const TExpToken& node, bool allowUnknown) {
  CheckOperandType(node, Set({fldBOOLEAN}) | Integers, IntSubs, allowUnknown);
}

void TExpressionVerifier::CheckNumericType(const TExpToken& node, bool allowUnknown) {
  CheckOperandType(node, Numerics, NumSubs, allowUnknown);
}

void TExpressionVerifier::CheckNumericOrTemporalType(const TExpToken& node, bool allowUnknown) {
  CheckOperandType(node, Numerics | Temporals, NumSubs, allowUnknown);
}

void TExpressionVerifier::CheckIntegerType(const TExpToken& node, bool allowUnknown) {
  CheckOperandType(node, Integers, IntSubs, allowUnknown);
}

void TExpressionVerifier::CheckTemporalType(const TExpToken& node, bool allowUnknown) {
  CheckOperandType(node, Temporals, Plain, allowUnknown);
}

void TExpressionVerifier::CheckUnaryOperand(uint8_t code, const TExpToken& operand,
                                            bool allowUnknown) {
  if (code == eoNot)
    CheckOperandType(operand, Set({fldBOOLEAN}), Plain, allowUnknown);
  else if (code == eoNegate || code == eoPlusSign)
    CheckOperandType(operand, Numerics, NumSubs, allowUnknown);
}

// Checks the left operand first and then picks the sets for the right one by the left type, so an
// error in the left operand is reported before one in the right. Operators outside the switch are
// not checked.
void TExpressionVerifier::CheckBinaryOperands(uint8_t code, const TExpToken& left,
                                              bool allowUnknown, const TExpToken& right) {
  TCodeSet types, subs;
  const uint8_t t = left.DataType;
  switch (code) {
    case eoEqual:
    case eoNotEqual:
      CheckOperandType(left, AllTypes, AllButWide, allowUnknown);
      if (EqualityRight(left, right, types, subs))
        CheckOperandType(right, types, subs, allowUnknown);
      break;
    case eoGreater:
    case eoLess:
    case eoGreaterEqual:
    case eoLessEqual:
      // Ordering is narrower than equality: Boolean and graphic operands can be compared with =
      // but have no order.
      CheckOperandType(left, AllTypes & ~Set({fldBOOLEAN}), AllButWide & ~Set({fldstGRAPHIC}),
                       allowUnknown);
      // Bytes order byte by byte against Bytes only, as = compares them.
      if (IsNumeric(t))
        CheckOperandType(right, Numerics, NumSubs, allowUnknown);
      else if (EqualityRight(left, right, types, subs))
        CheckOperandType(right, types, subs, allowUnknown);
      break;
    case eoAnd:
    case eoOr:
      CheckOperandType(left, Set({fldBOOLEAN}), Plain, allowUnknown);
      CheckOperandType(right, Set({fldBOOLEAN}), Plain, allowUnknown);
      break;
    case eoAdd:
      // The left check admits any type that can start an addition; the branches below narrow the
      // right side. An integer on the left also accepts a date or time on the right, since 1 + d
      // means the same as d + 1, whereas Float and BCD accept numbers only.
      CheckOperandType(left, Set({fldSTRING, fldBLOB}) | Numerics | Temporals,
                       AllButWide & ~Set({fldstGRAPHIC}), allowUnknown);
      if (Temporals.test(t))
        CheckOperandType(right, Integers, IntSubs, allowUnknown);
      else if (t == fldBLOB && left.SubType != fldstMEMO)
        CheckOperandType(right, TCodeSet(), TCodeSet(), allowUnknown);
      else if (IsStringOrMemo(left) && EqualityRight(left, right, types, subs))
        CheckOperandType(right, types, subs, allowUnknown);
      else if (IsInteger(t))
        CheckOperandType(right, Numerics | Temporals, NumSubs, allowUnknown);
      else if (t == fldFLOAT || t == fldBCD)
        CheckOperandType(right, Numerics, NumSubs, allowUnknown);
      break;
    case eoSubtract:
      // Subtraction is not symmetric: ts - d is accepted and gives Float, while d - ts is refused
      // because a Date on the left takes only a Date or an integer. An integer minus a Date is
      // refused as well.
      CheckOperandType(left, Numerics | Temporals, NumSubs, allowUnknown);
      if (t == fldDATE)
        CheckOperandType(right, Set({fldDATE}) | Integers, IntSubs, allowUnknown);
      else if (t == fldTIME)
        CheckOperandType(right, Set({fldTIME}) | Integers, IntSubs, allowUnknown);
      else if (t == fldTIMESTAMP)
        CheckOperandType(right, Temporals | Integers, IntSubs, allowUnknown);
      else if (IsNumeric(t))
        CheckOperandType(right, Numerics, NumSubs, allowUnknown);
      break;
    case eoMultiply:
    case eoDivide:
      CheckOperandType(left, Numerics, NumSubs, allowUnknown);
      CheckOperandType(right, Numerics, NumSubs, allowUnknown);
      break;
    case eoMod:
      CheckOperandType(left, Integers, IntSubs, allowUnknown);
      CheckOperandType(right, Integers, IntSubs, allowUnknown);
      break;
    default: break;
  }
}

// Differs from the = rules for blobs alone: a Blob that is not a Memo accepts a plain, Memo or
// graphic Blob, where = would refuse every known type, and a Memo accepts a String or another
// Memo.
void TExpressionVerifier::CheckComparableOperands(const TExpToken& first, const TExpToken& second,
                                                  bool allowUnknown) {
  CheckOperandType(first, AllTypes, AllButWide, allowUnknown);
  const uint8_t t = first.DataType;
  TCodeSet types, subs;
  if (t == fldBLOB && first.SubType != fldstMEMO) {
    CheckOperandType(second, Set({fldBLOB}), Set({0, fldstMEMO, fldstGRAPHIC}), allowUnknown);
  } else if (t == fldBLOB) {
    if (second.DataType == fldSTRING)
      CheckOperandType(second, Set({fldSTRING}), StrSubs, allowUnknown);
    else
      CheckOperandType(second, Set({fldBLOB}), Set({fldstMEMO}), allowUnknown);
  } else if (EqualityRight(first, second, types, subs)) {
    CheckOperandType(second, types, subs, allowUnknown);
  }
}

void TExpressionVerifier::CheckCastOperand(const TExpToken& source, const TExpToken& cast,
                                           bool allowUnknown) {
  const TCodeSet known =
      Set({fldSTRING, fldDATE, fldBLOB, fldBOOLEAN, fldSMALLINT, fldINTEGER, fldFLOAT, fldBCD,
           fldBYTES, fldTIME, fldTIMESTAMP, fldWORD, fldVARBYTES, fldLARGEINT});
  // An unsupported target is reported at the cast type, not at the source. The full subtype set
  // means that only the type code can fail here.
  if (!known.test(cast.DataType)) RaiseExpectedTypes(cast, known, ~TCodeSet());
  const TCodeSet rawSources = Set({fldSTRING, fldBYTES, fldVARBYTES});
  // GUID and Memo subtypes are missing, so such values cannot be cast to a date, a time or a
  // number, although they can be cast to the text and byte types, which take any source.
  const TCodeSet textSubs = Set({0, fldstCHAR});
  switch (cast.DataType) {
    case fldDATE:
      CheckOperandType(source, rawSources | Set({fldDATE, fldTIMESTAMP}), textSubs, allowUnknown);
      break;
    case fldTIME:
      CheckOperandType(source, rawSources | Set({fldTIME, fldTIMESTAMP}), textSubs, allowUnknown);
      break;
    case fldTIMESTAMP:
      CheckOperandType(source, rawSources | Temporals, textSubs, allowUnknown);
      break;
    case fldSTRING:
    case fldBLOB:
    case fldBYTES:
    case fldVARBYTES: break;
    default:  // Boolean and the numerics
      CheckOperandType(source, rawSources | Set({fldBOOLEAN}) | Numerics,
                       Set({0, fldstMONEY, fldstAUTOINC, fldstCHAR}), allowUnknown);
      break;
  }
}

void TExpressionVerifier::ExpectColumnName(const TExpToken& node) {
  if (node.Kind != ekColumn) RaiseExpectedKinds(node, kbColumn);
}

void TExpressionVerifier::ExpectConstant(const TExpToken& node) {
  if (node.Kind != ekConstant) RaiseExpectedKinds(node, kbConstant);
}

void TExpressionVerifier::ExpectColumnOrConstant(const TExpToken& node) {
  if (node.Kind != ekColumn && node.Kind != ekConstant)
    RaiseExpectedKinds(node, kbColumn | kbConstant);
}

uint8_t TExpressionVerifier::UnaryResultType(uint8_t code, uint8_t operandType) {
  if (code == eoNot) return fldBOOLEAN;
  if (code == eoNegate || code == eoPlusSign) return operandType;
  return 0;
}

uint8_t TExpressionVerifier::UnaryResultSubType(uint8_t code, uint8_t operandSubType) {
  return (code == eoNegate || code == eoPlusSign) ? operandSubType : 0;
}

uint8_t TExpressionVerifier::BinaryResultType(uint8_t code, uint8_t leftType, uint8_t rightType) {
  // Relies on the comparison codes forming one unbroken run from eoEqual to eoLessEqual; an
  // operator code placed inside that run would be typed as Boolean.
  if ((code >= eoEqual && code <= eoLessEqual) || code == eoAnd || code == eoOr) return fldBOOLEAN;
  if (uint8_t type = BinaryRule(code, leftType, rightType)) return type;
  return BinaryRule(code, rightType, leftType);
}

uint8_t TExpressionVerifier::BinaryResultSubType(uint8_t code, uint8_t leftType,
                                                 uint8_t leftSubType, uint8_t rightType,
                                                 uint8_t rightSubType) {
  const uint8_t result = BinaryResultType(code, leftType, rightType);
  if (code == eoAdd && result == fldBLOB) return fldstMEMO;
  const bool arithmetic =
      code == eoAdd || code == eoSubtract || code == eoMultiply || code == eoDivide;
  // Money spreads through arithmetic between numbers: price * qty stays Money though qty is a
  // plain Integer. Eo codes outside these four, such as eoMod, give subtype 0.
  if (arithmetic && IsNumeric(leftType) && IsNumeric(rightType) &&
      (leftSubType == fldstMONEY || rightSubType == fldstMONEY))
    return fldstMONEY;
  return 0;
}

// Works whatever the operator is, so d + '5' already fails here because '5' is no date, before the
// rules of + are consulted.
void TExpressionVerifier::CoerceStringConstant(const TExpToken& typed, TExpToken& other) {
  if (!Temporals.test(typed.DataType) || other.Kind != ekConstant || other.DataType != fldSTRING)
    return;
  // The text is overwritten by the binary value in the constant's own buffer, with the capacity
  // passed along as the limit. Type, size and scale below must follow, or the bytes would still be
  // read as text.
  if (!SqlTextToTemporalValue(other.Value(), static_cast<size_t>(other.ValueCapacity()),
                              typed.DataType))
    RaiseExpectedTypes(other, Temporals, Plain);
  other.DataType = typed.DataType;
  // An operand that reports no size falls back on the fixed width of its type, for example 8 for a
  // Timestamp.
  other.SetDataSize(typed.Size > 0 ? typed.Size : SizeOfType(typed.DataType));
  other.Scale = typed.Scale;
}

void TExpressionVerifier::MakeCondition(TExpToken& node, bool condition) {
  if (!condition || !(node.DataType == fldBOOLEAN || IsInteger(node.DataType))) return;
  // A bare value counts as a condition only at the root or directly under NOT, AND or OR. In
  // IF(active, active, qty > 1) the arguments stay as they are, and only the IF call is compared
  // with TRUE. For the same reason a second pass does not wrap again: the old value now sits under
  // an = node.
  if (node.Parent && node.Parent->Code != eoNot && node.Parent->Code != eoAnd &&
      node.Parent->Code != eoOr)
    return;
  // The node object itself becomes the comparison and its former content moves into a new left
  // child. This way the pointer or reference by which the caller holds the node stays valid.
  auto inner = std::make_unique<TExpToken>();
  inner->AssignFields(node);
  inner->Line = node.Line;
  inner->Column = node.Column;
  inner->Left = std::move(node.Left);
  inner->Right = std::move(node.Right);
  inner->Args = std::move(node.Args);
  // A vector that has been moved from is only guaranteed to be valid, not empty; clearing it
  // ensures that the comparison carries no leftover arguments.
  node.Args.clear();
  inner->Parent = &node;
  // The moved operands now hang under the new node.
  for (TExpToken* child : {inner->Left.get(), inner->Right.get()})
    if (child) child->Parent = inner.get();
  for (auto& arg : inner->Args)
    if (arg) arg->Parent = inner.get();
  auto trueNode = std::make_unique<TExpToken>();
  trueNode->Text = "TRUE";
  trueNode->Kind = ekConstant;
  trueNode->DataType = fldBOOLEAN;
  trueNode->Size = 2;
  trueNode->Value()[0] = 1;
  trueNode->Line = node.Line;
  trueNode->Column = node.Column;
  trueNode->Parent = &node;
  // From here on the node describes the comparison. Its old fields must have been copied to the
  // inner node by now, since kind, code, text and type are overwritten.
  node.Text.assign(1, '=');
  node.Kind = ekBinary;
  node.Code = eoEqual;
  node.DataType = fldBOOLEAN;
  node.SetDataSize(2);
  node.Left = std::move(inner);
  node.Right = std::move(trueNode);
}

}  // namespace tolvan
