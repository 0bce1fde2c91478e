// Pieces of the evaluator shared by its source files: argument access and
// the function groups. Only the evaluator's own files include this.
#pragma once

#include "engine/expressions/expevaluator.h"

namespace tolvan::expeval {

// A tree missing an operand or argument it needs (hand-built, or damaged) is
// refused with an engine error rather than followed.
[[noreturn]] void RaiseIncomplete(const TExpToken& node);

// EvaluateExpression, with a constant answered without the call: all it does
// to a constant is clear its overflow flag.
inline void Evaluate(TExpToken& node, const TExpEvalContext& context) {
  if (node.Kind == ekConstant)
    node.Overflow = false;
  else
    EvaluateExpression(node, context);
}

// The argument at `index`; a missing one is refused with an engine error.
inline TExpToken& Arg(TExpToken& node, size_t index) {
  TExpToken* arg = node.GetArgument(index);
  if (arg == nullptr) RaiseIncomplete(node);
  return *arg;
}

// Evaluates the argument at `index` and answers it.
inline TExpToken& EvalArg(TExpToken& node, size_t index, const TExpEvalContext& context) {
  TExpToken& arg = Arg(node, index);
  Evaluate(arg, context);
  return arg;
}

// Each answers false when the node's code is not of its group.
bool EvaluateStringFunction(TExpToken& node, const TExpEvalContext& context);
bool EvaluateNumericFunction(TExpToken& node, const TExpEvalContext& context);
bool EvaluateDateFunction(TExpToken& node, const TExpEvalContext& context);

}  // namespace tolvan::expeval
