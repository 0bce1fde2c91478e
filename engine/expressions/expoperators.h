// Operators of the expression language by operand type: NOT and the signs,
// comparisons with the engine's NULL rules, AND/OR, arithmetic, text
// concatenation, MOD, prefix compares, and the prefix-pattern test used by the
// tree preparation. Results go into the result node in its own type (fixed by
// the verifier); Boolean results are the words 0 or 1.
//
// Integer results that their type cannot hold (a sum, difference, product or
// negation beyond it), Currency results outside its range and floating results
// that are not finite raise TOLVAN_MINVALERR / TOLVAN_MAXVALERR; day and
// millisecond counts of dates and times wrap; division and MOD by zero give
// NULL.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expressions/exptoken.h"

namespace tolvan {

// NOT, unary minus, unary plus.
void EvaluateUnaryOperator(uint8_t op, const TExpToken& operand, TExpToken& result);

// =, <>, >, <, >=, <=, AND, OR, + (and ||), -, *, /, MOD.
void EvaluateBinaryOperator(uint8_t op, const TExpToken& left, const TExpToken& right,
                            uint32_t locale, TExpToken& result);

// = and <> of a compare node whose left operand is text: only the first
// `partialLength` characters take part (0: whole strings), optionally
// ignoring case.
void EvaluatePartialCompare(uint8_t op, int32_t partialLength, bool caseInsensitive,
                            uint32_t locale, TExpToken& result, const TExpToken& right,
                            const TExpToken& left);

// Whether the text is a prefix pattern: its wildcards form one unescaped run
// at its end ('abc%', '%%%'); escape 0 means none.
bool IsTrailingWildcardPattern(std::string_view text, char wildcard, char escape);

}  // namespace tolvan
