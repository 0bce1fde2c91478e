// Pieces of the evaluator shared by its source files: argument access and
// the function groups. Only the evaluator's own files include this.
#pragma once

#include "engine/expressions/expevaluator.h"

namespace tolvan::expeval {

// The argument at `index`; a missing one is refused with an engine error.
TExpToken& Arg(TExpToken& node, size_t index);
// Evaluates the argument at `index` and answers it.
TExpToken& EvalArg(TExpToken& node, size_t index, const TExpEvalContext& context);

// Each answers false when the node's code is not of its group.
bool EvaluateStringFunction(TExpToken& node, const TExpEvalContext& context);
bool EvaluateNumericFunction(TExpToken& node, const TExpEvalContext& context);
bool EvaluateDateFunction(TExpToken& node, const TExpEvalContext& context);

}  // namespace tolvan::expeval
