// TExpressionVerifier: walks a parsed expression tree once, bottom-up, and
// gives every node its final data type, subtype, size and scale, checking
// operands, coercing date and time texts, resolving columns through the
// caller's resolver and turning bare conditions into comparisons with TRUE.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/errorcodes.h"
#include "engine/expressions/expowner.h"
#include "engine/expressions/exptree.h"

namespace tolvan {

// A set of type or subtype codes.
using TCodeSet = std::bitset<256>;

// Bits of RaiseExpectedKinds: bit (kind - 1) names that kind.
constexpr uint8_t kbColumn = 1 << (ekColumn - 1);
constexpr uint8_t kbConstant = 1 << (ekConstant - 1);

class TExpressionVerifier {
 public:
  // Answers true when it resolved the column node, having set its field
  // number, data type, subtype, size and scale (and source link).
  using TColumnResolver = std::function<bool(TExpToken& column)>;

  explicit TExpressionVerifier(TExpressionOwner* owner = nullptr) : Owner_(owner) {}

  uint16_t ErrorCode = TOLVAN_SQLPARSE;
  std::string ContextName1;
  std::string ContextName2;
  std::string ContextPhrase;

  void SetColumnResolver(TColumnResolver resolver) { Resolver_ = std::move(resolver); }

  // Verifies the whole tree (changed in place). `condition`: bare Boolean or
  // integer values at the root or under NOT, AND, OR become comparisons with
  // TRUE. `allowUnknown`: operands of type 0 (NULL constants, parameters)
  // pass every operand check.
  void Verify(TExpToken& tree, bool condition, bool allowUnknown);
  void VerifyNode(TExpToken& node, TExpToken* parent, bool condition, bool allowUnknown);

  // Operand checks; each raises the type error when the node is outside.
  void CheckOperandType(const TExpToken& node, const TCodeSet& types, const TCodeSet& subTypes,
                        bool allowUnknown);
  void CheckStringType(const TExpToken& node, bool allowUnknown);
  void CheckBlobType(const TExpToken& node, bool allowUnknown);
  void CheckMinMaxType(const TExpToken& node, bool allowUnknown);
  void CheckConditionType(const TExpToken& node, bool allowUnknown);
  void CheckNumericType(const TExpToken& node, bool allowUnknown);
  void CheckNumericOrTemporalType(const TExpToken& node, bool allowUnknown);
  void CheckIntegerType(const TExpToken& node, bool allowUnknown);
  void CheckTemporalType(const TExpToken& node, bool allowUnknown);
  void CheckUnaryOperand(uint8_t code, const TExpToken& operand, bool allowUnknown);
  void CheckBinaryOperands(uint8_t code, const TExpToken& left, bool allowUnknown,
                           const TExpToken& right);
  void CheckComparableOperands(const TExpToken& first, const TExpToken& second, bool allowUnknown);
  void CheckCastOperand(const TExpToken& source, const TExpToken& cast, bool allowUnknown);

  void ExpectColumnName(const TExpToken& node);
  void ExpectConstant(const TExpToken& node);
  void ExpectColumnOrConstant(const TExpToken& node);

  static uint8_t UnaryResultType(uint8_t code, uint8_t operandType);
  static uint8_t UnaryResultSubType(uint8_t code, uint8_t operandSubType);
  static uint8_t BinaryResultType(uint8_t code, uint8_t leftType, uint8_t rightType);
  static uint8_t BinaryResultSubType(uint8_t code, uint8_t leftType, uint8_t leftSubType,
                                     uint8_t rightType, uint8_t rightSubType);

  // Size and scale of a declared type (CAST targets, column types).
  void ResolveTypeSize(TExpToken& node);
  // A String constant standing against a Date, Time or Timestamp is converted
  // in place to that type.
  void CoerceStringConstant(const TExpToken& typed, TExpToken& other);
  void UnifyArgumentTypes(const std::string& name, size_t first, TExpToken& node, bool condition);
  // Turns a bare Boolean or integer condition into node = TRUE, in place.
  void MakeCondition(TExpToken& node, bool condition);

  [[noreturn]] void RaiseExpected(const TExpToken& node, const std::string& what);
  [[noreturn]] void RaiseExpectedTypes(const TExpToken& node, const TCodeSet& types,
                                       const TCodeSet& subTypes);
  [[noreturn]] void RaiseExpectedKinds(const TExpToken& node, uint8_t kindBits);
  [[noreturn]] void RaiseErrorAt(int32_t line, int32_t column, const std::string& message);
  [[noreturn]] void RaiseErrorAtToken(const TExpToken& node, const std::string& message);

  static std::string TypeSetText(const TCodeSet& types, const TCodeSet& subTypes);
  static std::string KindSetText(uint8_t kindBits);

 private:
  void VerifyFunction(TExpToken& node, bool condition, bool allowUnknown);
  void VerifyArgs(TExpToken& node, size_t count, bool condition, bool allowUnknown);
  void VerifyExtended(TExpToken& node, bool condition, bool allowUnknown);
  void SetBinaryResult(TExpToken& node, uint8_t code, const TExpToken& left,
                       const TExpToken& right);
  // The size of a computed text, counted wide and capped at the largest
  // value the evaluator computes, so that sums of long texts cannot wrap.
  static int32_t CappedTextSize(int64_t size);

  TExpressionOwner* Owner_;
  TColumnResolver Resolver_;
};

}  // namespace tolvan
