// The two halves of EvaluateBinaryOperator, one file each: comparisons and
// arithmetic (+, -, *, /, MOD). Only the operator files include this.
#pragma once

#include <cstdint>

#include "engine/expressions/exptoken.h"

namespace tolvan::expop {

// =, <>, >, <, >=, <= into the result's Boolean word (0 or 1).
void Compare(uint8_t op, const TExpToken& left, const TExpToken& right, uint32_t locale,
             TExpToken& result);

// +, -, *, /, MOD into the result in its own type; NULL and division by zero
// as the operators' rules say.
void Arithmetic(uint8_t op, const TExpToken& left, const TExpToken& right, TExpToken& result);

}  // namespace tolvan::expop
