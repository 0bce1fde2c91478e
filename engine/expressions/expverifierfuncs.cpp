// Verification of function nodes and the sizes of declared types (part of
// TExpressionVerifier).
#include <algorithm>
#include <cstring>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/expverifier.h"
#include "engine/expressions/valueconvert.h"

namespace tolvan {

namespace {

// The longest length a declaration may ask for, not counting the terminator that ResolveTypeSize
// adds for strings. LengthError spells the number out, so both must change together.
constexpr int32_t MaxDeclaredLength = 512;
const char* const LengthError =
    "Length argument must be greater than 0 and less than or equal to 512";
const char* const ScaleError =
    "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0";

// "Like argument a": its type and subtype, a BLOB becoming a Memo.
void TakeTypeOf(TExpToken& node, const TExpToken& arg) {
  // The size and scale are left alone here; callers set the size themselves afterwards.
  node.DataType = arg.DataType;
  node.SubType = arg.DataType == fldBLOB ? fldstMEMO : arg.SubType;
}

// Overwrites type, subtype, size and scale together, so nothing set on the node earlier survives
// into the result.
void SetResult(TExpToken& node, uint8_t type, int32_t size, uint8_t subType = 0) {
  node.DataType = type;
  node.SubType = subType;
  node.SetDataSize(size);
  node.Scale = 0;
}

// Unlike TakeTypeOf, this keeps a BLOB's subtype and also carries size and scale over.
void TakeValueTypeOf(TExpToken& node, const TExpToken& arg) {
  node.DataType = arg.DataType;
  node.SubType = arg.SubType;
  node.SetDataSize(arg.Size);
  node.Scale = arg.Scale;
}

bool IsSmallOrWord(uint8_t t) { return t == fldSMALLINT || t == fldWORD; }

// The operand of EXTRACT written as a text constant becomes the first of
// Date, Time and Timestamp that its text reads as; false (the text kept)
// when it reads as none.
bool TextConstantToTemporal(TExpToken& value) {
  // The text is copied first because a try that succeeds writes the binary value over it in the
  // same buffer.
  const std::string text = value.StringValue();
  // The order decides: a text that reads as a Date is never tried as a Time or Timestamp. The
  // sizes match what FromText stores, a 32-bit integer for Date and Time and a double for
  // Timestamp.
  const struct {
    uint8_t Type;
    int32_t Size;
  } tries[] = {{fldDATE, 4}, {fldTIME, 4}, {fldTIMESTAMP, 8}};
  for (const auto& t : tries) {
    // Each try reads the text as written.
    value.SetStringValue(text);
    if (SqlTextToTemporalValue(value.Value(), static_cast<size_t>(value.ValueCapacity()), t.Type)) {
      // The type changes after the conversion has succeeded, so a failed try leaves the node a
      // string constant.
      value.DataType = t.Type;
      value.Size = t.Size;
      return true;
    }
  }
  value.SetStringValue(text);
  return false;
}

}  // namespace

// The first count arguments are required; later ones may be null and are skipped. Once this
// returns, a caller can dereference arguments 0 to count - 1 and read the types VerifyNode has
// settled for them.
void TExpressionVerifier::VerifyArgs(TExpToken& node, size_t count, bool condition,
                                     bool allowUnknown) {
  if (node.Args.size() < count) RaiseExpected(node, "expression");
  for (size_t i = 0; i < node.Args.size(); ++i) {
    if (!node.Args[i]) {
      if (i < count) RaiseExpected(node, "expression");
      continue;
    }
    VerifyNode(*node.Args[i], &node, condition, allowUnknown);
  }
}

// Most cases follow one order: VerifyArgs first, since the argument types are not settled before
// it, then the type checks, then the node's own type, size and scale. MakeCondition comes last
// because it may put a comparison in the node's place.
void TExpressionVerifier::VerifyFunction(TExpToken& node, bool condition, bool allowUnknown) {
  const bool U = allowUnknown;
  // Dereferences without a check, so use it for indexes VerifyArgs was told to require or has()
  // has confirmed.
  auto arg = [&node](size_t i) -> TExpToken& { return *node.Args[i]; };
  auto has = [&node](size_t i) { return node.GetArgument(i) != nullptr; };
  const uint8_t code = node.Code;

  // The target type already stands in the node; ResolveTypeSize only adds size and scale from the
  // optional arguments 1 and 2. A constant NULL operand skips the check, so it can be cast to
  // whatever type is named.
  if (code == efCast) {
    VerifyArgs(node, 1, condition, U);
    if (!(arg(0).Kind == ekConstant && arg(0).IsNull)) CheckCastOperand(arg(0), node, U);
    ResolveTypeSize(node);
    MakeCondition(node, condition);
    return;
  }
  // The range test needs the extract codes to stay contiguous in the enumeration; the same holds
  // for the FromMSecs codes below.
  if (code >= efExtractYear && code <= efExtractMSecond) {
    VerifyArgs(node, 1, condition, U);
    TExpToken& value = arg(0);
    // A string constant is turned into a temporal one in place. If it reads as none, the check
    // runs with unknown types disallowed while the node still holds its original text for the
    // message. String columns are not converted and go straight to the check below.
    if (value.DataType == fldSTRING && value.Kind == ekConstant && !TextConstantToTemporal(value))
      CheckTemporalType(value, false);
    CheckTemporalType(value, U);
    SetResult(node, fldINTEGER, 4);
    return;
  }
  if (code >= efYearsFromMSecs && code <= efMSecsFromMSecs) {
    VerifyArgs(node, 1, condition, U);
    CheckNumericType(arg(0), U);
    SetResult(node, fldINTEGER, 4);
    return;
  }

  switch (code) {
    // No type check: an argument of whatever type can be counted.
    case efCount:
      VerifyArgs(node, 1, condition, U);
      SetResult(node, fldINTEGER, 4);
      break;
    case efMin:
    case efMax:
      VerifyArgs(node, 1, condition, U);
      CheckMinMaxType(arg(0), U);
      // Type 0 means the argument has no known type; the result is then given a Float's type and
      // size so that the node is not left without one.
      if (arg(0).DataType == 0) {
        SetResult(node, fldFLOAT, 8);
      } else {
        TakeValueTypeOf(node, arg(0));
        // The result is a plain number, so the AutoInc subtype is not passed on.
        if (node.SubType == fldstAUTOINC) node.SubType = 0;
      }
      break;
    case efSum:
    case efRunSum:
    case efAvg:
      VerifyArgs(node, 1, condition, U);
      if (code == efAvg)
        CheckNumericOrTemporalType(arg(0), U);
      else
        CheckNumericType(arg(0), U);
      // The result is one step wider than the argument, to leave room for the total: SmallInt and
      // Word become Integer, Integer becomes LargeInt. LargeInt, Float, BCD and the temporal types
      // admitted for efAvg keep their own type. An untyped argument gives Float.
      if (IsSmallOrWord(arg(0).DataType))
        SetResult(node, fldINTEGER, 4);
      else if (arg(0).DataType == fldINTEGER)
        SetResult(node, fldLARGEINT, 8);
      else if (arg(0).DataType == 0)
        SetResult(node, fldFLOAT, 8);
      else
        TakeValueTypeOf(node, arg(0));
      break;
    case efStdDev:
      VerifyArgs(node, 1, condition, U);
      CheckNumericType(arg(0), U);
      SetResult(node, fldFLOAT, 8);
      break;
    case efUpper:
    case efLower:
    case efLength:
      VerifyArgs(node, 1, condition, U);
      CheckStringType(arg(0), U);
      if (code == efLength) {
        SetResult(node, fldINTEGER, 4);
      } else {
        TakeTypeOf(node, arg(0));
        node.SetDataSize(arg(0).Size);
      }
      break;
    case efSubstring:
    case efLeft:
    case efRight:
    case efRepeat:
      VerifyArgs(node, 2, condition, U);
      CheckStringType(arg(0), U);
      CheckIntegerType(arg(1), U);
      // The third argument is optional, as VerifyArgs requires two.
      if (has(2)) CheckIntegerType(arg(2), U);
      TakeTypeOf(node, arg(0));
      // Sizes include the terminator, so one is taken off before multiplying and put back once. A
      // text of size 11 repeated 3 times needs 10 * 3 + 1 = 31; a count of -2 is raised to 0 and
      // gives size 1.
      if (code == efRepeat && arg(1).Kind == ekConstant) {
        // Computed wide so that a large or negative count cannot overflow,
        // and capped so that a huge count does not reserve gigabytes here.
        const int64_t count = NumericValueAsInteger(arg(1).DataType, arg(1).Value());
        const int64_t size =
            (static_cast<int64_t>(arg(0).Size) - 1) * std::max<int64_t>(count, 0) + 1;
        node.SetDataSize(CappedTextSize(size));
      } else {
        node.SetDataSize(arg(0).Size);
      }
      break;
    case efReplace:
      VerifyArgs(node, 3, condition, U);
      for (size_t i = 0; i < 3; ++i) CheckStringType(arg(i), U);
      // Type and size follow the third argument, not the first.
      TakeTypeOf(node, arg(2));
      node.SetDataSize(arg(2).Size);
      break;
    case efPos:
    case efOccurs:
      VerifyArgs(node, 2, condition, U);
      CheckStringType(arg(0), U);
      CheckStringType(arg(1), U);
      SetResult(node, fldINTEGER, 4);
      break;
    case efLTrim:
    case efRTrim:
    case efAllTrim:
      VerifyArgs(node, 2, condition, U);
      CheckStringType(arg(0), U);
      CheckStringType(arg(1), U);
      // Here the second argument gives the result its type and size; the first is just checked to
      // be a string.
      TakeTypeOf(node, arg(1));
      node.SetDataSize(arg(1).Size);
      break;
    case efConcat:
      VerifyArgs(node, 2, condition, U);
      CheckStringType(arg(0), U);
      CheckStringType(arg(1), U);
      node.DataType = BinaryResultType(eoAdd, arg(0).DataType, arg(1).DataType);
      node.SubType = BinaryResultSubType(eoAdd, arg(0).DataType, arg(0).SubType, arg(1).DataType,
                                         arg(1).SubType);
      // Both sizes count a terminator and the result needs one: 11 + 6 - 1 = 16. The sum is formed
      // in 64 bits so that two large sizes cannot overflow before the cap.
      node.SetDataSize(CappedTextSize(int64_t{arg(0).Size} + arg(1).Size - 1));
      node.Scale = 0;
      break;
    case efIf:
      VerifyArgs(node, 3, condition, U);
      CheckConditionType(arg(0), U);
      // Starting at 1 keeps the condition in argument 0 out of the type matching.
      UnifyArgumentTypes("IF", 1, node, condition);
      break;
    case efCoalesce:
      VerifyArgs(node, 1, condition, U);
      UnifyArgumentTypes("COALESCE", 0, node, condition);
      break;
    case efIfNull:
      VerifyArgs(node, 3, condition, U);
      // Argument 0 is verified but takes no part in choosing the result type; arguments 1 onward
      // do.
      UnifyArgumentTypes("IFNULL", 1, node, condition);
      break;
    case efNullIf: {
      VerifyArgs(node, 2, condition, U);
      // Extra arguments are dropped so that slot 2 is free for the Boolean constant below. That
      // constant has to be added after UnifyArgumentTypes, which would otherwise compare it with
      // the two values.
      node.Args.resize(2);
      UnifyArgumentTypes("NULLIF", 0, node, condition);
      auto work = std::make_unique<TExpToken>();
      work->Kind = ekConstant;
      work->DataType = fldBOOLEAN;
      work->Size = 2;
      // Under a condition NULLIF may now stand left of "= TRUE".
      TExpToken& target = node.Kind == ekFunction ? node : *node.Left;
      // The parent must be the function node itself, which is node.Left once MakeCondition has
      // moved it.
      work->Parent = &target;
      target.SetArgument(2, std::move(work));
      break;
    }
    case efAbs:
      VerifyArgs(node, 1, condition, U);
      CheckNumericType(arg(0), U);
      TakeValueTypeOf(node, arg(0));
      break;
    case efRound:
    case efTrunc:
      VerifyArgs(node, 1, condition, U);
      CheckNumericType(arg(0), U);
      // Without a second argument there is nothing more to check; the result keeps the first
      // argument's type and scale either way.
      if (has(1)) CheckIntegerType(arg(1), U);
      TakeValueTypeOf(node, arg(0));
      break;
    case efMod:
      VerifyArgs(node, 2, condition, U);
      CheckIntegerType(arg(0), U);
      CheckIntegerType(arg(1), U);
      node.DataType = BinaryResultType(eoMod, arg(0).DataType, arg(1).DataType);
      node.SubType = 0;
      // The size follows the type BinaryResultType picked: 8 bytes for LargeInt, 4 for Integer,
      // otherwise 2.
      node.SetDataSize(node.DataType == fldLARGEINT ? 8 : node.DataType == fldINTEGER ? 4 : 2);
      node.Scale = 0;
      break;
    case efACos:
    case efASin:
    case efATan:
    case efCos:
    case efCot:
    case efDegrees:
    case efExp:
    case efLog:
    case efLog10:
    case efRadians:
    case efSin:
    case efSqrt:
    case efTan:
      VerifyArgs(node, 1, condition, U);
      CheckNumericType(arg(0), U);
      SetResult(node, fldFLOAT, 8);
      break;
    case efATan2:
    case efPower:
      VerifyArgs(node, 2, condition, U);
      CheckNumericType(arg(0), U);
      CheckNumericType(arg(1), U);
      SetResult(node, fldFLOAT, 8);
      break;
    case efCeil:
    case efFloor:
      VerifyArgs(node, 1, condition, U);
      CheckNumericType(arg(0), U);
      SetResult(node, fldLARGEINT, 8);
      break;
    case efPi: SetResult(node, fldFLOAT, 8); break;
    case efRand:
      // A count of 0 makes the argument optional, but one that is given is still verified before
      // its type is checked.
      VerifyArgs(node, 0, condition, U);
      if (has(0)) CheckIntegerType(arg(0), U);
      SetResult(node, fldFLOAT, 8);
      break;
    case efSign:
      VerifyArgs(node, 1, condition, U);
      CheckNumericType(arg(0), U);
      SetResult(node, fldINTEGER, 4);
      break;
    case efTextSearch:
    case efTextOccurs:
      VerifyArgs(node, 2, condition, U);
      CheckStringType(arg(0), U);
      CheckStringType(arg(1), U);
      // The second argument must be a column name; a string expression of another kind is refused
      // even though it passes the type check.
      ExpectColumnName(arg(1));
      if (code == efTextSearch) {
        SetResult(node, fldBOOLEAN, 2);
        MakeCondition(node, condition);
      } else {
        SetResult(node, fldINTEGER, 4);
      }
      break;
    case efLastAutoInc:
    case efIdentCurrent:
      VerifyArgs(node, 1, condition, U);
      CheckStringType(arg(0), U);
      ExpectConstant(arg(0));
      // A node that already has its source link is left alone, so verifying it again does not add
      // the table twice. Without an owner there is nowhere to add it.
      if (!node.SourceLink && Owner_) Owner_->AddSourceTable(node);
      SetResult(node, fldINTEGER, 4);
      break;
    case efCustom: {
      const auto function = LookupCustomFunction(Owner_, node.Text);
      if (function) {
        VerifyArgs(node, function->Params.size(), condition, U);
        for (size_t k = 0; k < function->Params.size(); ++k) {
          // A temporary token carries the declared parameter type so that the ordinary operand
          // check can be used. It borrows the argument's line and column, so an error raised on it
          // still points into the expression.
          TExpToken declared;
          declared.DataType = function->Params[k].DataType;
          declared.SubType = function->Params[k].SubType;
          declared.Line = arg(k).Line;
          declared.Column = arg(k).Column;
          CheckComparableOperands(declared, arg(k), U);
        }
      }
      MakeCondition(node, condition);
      break;
    }
    case efCase:
      VerifyArgs(node, 2, condition, U);
      // VerifyArgs has verified argument 1 by now, so when that is an efCaseThen node, its common
      // type is already worked out and can be copied.
      TakeValueTypeOf(node, arg(1));
      break;
    case efCaseWhen:
      VerifyArgs(node, 0, condition, U);
      // Null entries are permitted here because VerifyArgs was called with a count of 0, hence the
      // test before each dereference.
      for (auto& when : node.Args)
        if (when) CheckConditionType(*when, U);
      break;
    case efCaseThen:
      VerifyArgs(node, 1, condition, U);
      UnifyArgumentTypes("CASE..THEN", 0, node, condition);
      break;
    default: break;
  }
}

// Gives the node one type that fits its arguments from first onward. The arguments must have been
// verified already, as their types and sizes are read here. String constants may be changed in
// place to suit a neighbour.
void TExpressionVerifier::UnifyArgumentTypes(const std::string& name, size_t first, TExpToken& node,
                                             bool condition) {
  if (node.Args.size() <= first) RaiseExpected(node, "expression");
  // If every value were a constant NULL, there would be no type for the result to take.
  bool allNull = true;
  for (size_t i = first; i < node.Args.size(); ++i) {
    const TExpToken* a = node.Args[i].get();
    if (!a) RaiseExpected(node, "expression");  // every value takes part
    if (!(a->Kind == ekConstant && a->IsNull)) allNull = false;
  }
  if (allNull)
    RaiseErrorAtToken(*node.Args[first], "At least one of the " + name +
                                             " expression arguments must be a non-NULL value");
  // Neighbours are compared pair by pair. Coercion runs both ways because the string constant can
  // be on either side. Unknown types are allowed so that a NULL among the values passes.
  for (size_t i = first; i + 1 < node.Args.size(); ++i) {
    TExpToken& a = *node.Args[i];
    TExpToken& b = *node.Args[i + 1];
    CoerceStringConstant(a, b);
    CoerceStringConstant(b, a);
    CheckComparableOperands(a, b, true);
  }
  const TExpToken& head = *node.Args[first];
  node.DataType = head.DataType;
  node.SubType = head.SubType;
  node.SetDataSize(head.Size);
  node.Scale = head.Scale;
  // A value with a greater size or scale than the current choice replaces type, subtype, size and
  // scale as a set, so they never come from different arguments. Strings of sizes 6, 11 and 9 give
  // 11; on a tie the earlier one stays.
  for (size_t i = first; i < node.Args.size(); ++i) {
    const TExpToken& a = *node.Args[i];
    if (a.Size > node.Size || a.Scale > node.Scale) {
      node.DataType = a.DataType;
      node.SubType = a.SubType;
      node.SetDataSize(a.Size);
      node.Scale = a.Scale;
    }
  }
  MakeCondition(node, condition);
}

// Derives the stored size, and for BCD the scale, from the type already set in the node. Argument
// 0 is the value being converted, 1 the length and 2 the scale; each may be absent.
void TExpressionVerifier::ResolveTypeSize(TExpToken& node) {
  TExpToken* source = node.GetArgument(0);
  TExpToken* length = node.GetArgument(1);
  TExpToken* scale = node.GetArgument(2);
  auto integerOf = [this](TExpToken& arg) {
    // The type check has to come first, because the value's bytes are then read according to that
    // type.
    CheckIntegerType(arg, false);
    // A LargeInt length counts whole: its low 32 bits could pass the range
    // check with a wrong value.
    if (arg.DataType == fldLARGEINT) {
      int64_t value = 0;
      std::memcpy(&value, arg.Value(), sizeof value);
      return value;
    }
    return int64_t{NumericValueAsInteger(arg.DataType, arg.Value())};
  };
  switch (node.DataType) {
    case fldSTRING:
      // A GUID has a fixed size, so a declared length is ignored.
      if (node.SubType == fldstGUID) {
        node.SetDataSize(39);
      } else if (length) {
        const int64_t value = integerOf(*length);
        // A WideChar takes two bytes: 1 to 256 of them fit the 512 bytes.
        const int64_t most =
            node.SubType == fldstWIDECHAR ? MaxDeclaredLength / 2 : MaxDeclaredLength;
        if (value < 1 || value > most) RaiseErrorAtToken(node, LengthError);
        // The extra byte holds the terminator: a length of 20 gives size 21. Bytes and VarBytes
        // below have none, so there 20 stays 20.
        node.SetDataSize(static_cast<int32_t>(value + 1));
      } else {
        node.SetDataSize(source ? source->Size : 10);
      }
      break;
    case fldBCD:
      node.SetDataSize(34);
      // The scale is read when a length is given as well; otherwise the node keeps the scale it
      // had.
      if (length && scale) {
        const int64_t value = integerOf(*scale);
        if (value < 0 || value > 4) RaiseErrorAtToken(*scale, ScaleError);
        node.Scale = static_cast<uint8_t>(value);
      }
      break;
    case fldBYTES:
    case fldVARBYTES: {
      // The source's size passes the same range check as a declared length, so a 600-byte source
      // without a length raises the error.
      const int64_t size = length ? integerOf(*length) : source ? source->Size : 10;
      if (size < 1 || size > MaxDeclaredLength) RaiseErrorAtToken(node, LengthError);
      node.SetDataSize(static_cast<int32_t>(size));
      break;
    }
    case fldBLOB:
      if (source) node.SetDataSize(source->Size);
      break;
    // These fixed sizes match what the conversions store: 32-bit integers for Date, Time and
    // Integer, doubles for Timestamp and Float, 16 bits for Boolean.
    case fldDATE:
    case fldTIME:
    case fldINTEGER: node.SetDataSize(4); break;
    case fldTIMESTAMP:
    case fldFLOAT:
    case fldLARGEINT: node.SetDataSize(8); break;
    case fldBOOLEAN:
    case fldSMALLINT:
    case fldWORD: node.SetDataSize(2); break;
    default: break;
  }
}

}  // namespace tolvan
