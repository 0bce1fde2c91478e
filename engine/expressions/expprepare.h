// Preparation of a verified expression tree for repeated evaluation (filters,
// SQL): column-free parts are folded once into constants of the type they are
// compared with, and string equality with a trailing "*" or a prefix LIKE
// pattern becomes a prefix compare node, so that per-record evaluation does no
// wildcard matching and no type conversion for them.
//
// NULL rows: a prefix compare keeps the NULL rules of = and <>, which are
// those of LIKE and NOT LIKE for a non-empty prefix. A LIKE pattern of "%"
// only becomes x IS NOT NULL (NOT LIKE: x IS NULL), since LIKE never matches
// NULL. `x = '*'` (all asterisks) is the preparation's own "any value" and
// becomes the constant TRUE = TRUE (`x <> '*'` TRUE <> TRUE), NULL rows
// included; without preparation "*" is an ordinary character, so there is no
// record-by-record form for it to differ from.
//
// A folded constant is converted to the other operand's type only when the
// conversion is exact. Otherwise it keeps its own (wider) type and its
// Overflow flag is set; a comparison with such a constant is rewritten to the
// same answer in the column's own type: `smallint_col = 100000` becomes
// always false, `int_col > 2.5` becomes `int_col >= 3`, `word_col > -5`
// becomes `word_col >= 0` (IN members and BETWEEN bounds likewise), so that
// an index range and a record-by-record test select the same rows.
#pragma once

#include "engine/expressions/expevaluator.h"
#include "engine/expressions/exptree.h"

namespace tolvan {

// A new, prepared copy of the tree (the source tree is not changed; nil gives
// nil). `context` is used when constants are folded (its record is ignored).
// `caseInsensitive` makes string equality ignore case; `noPartialCompare`
// keeps "*" in = and <> texts as an ordinary character.
TExpTree PrepareExpressionTree(const TExpToken* tree, const TExpEvalContext& context,
                               bool caseInsensitive, bool noPartialCompare);

inline TExpTree PrepareExpressionTree(const TExpToken* tree, void* owner,
                                      TExpColumnCallback callback, uint32_t locale,
                                      bool caseInsensitive, bool noPartialCompare) {
  return PrepareExpressionTree(tree, TExpEvalContext{nullptr, owner, locale, callback, nullptr},
                               caseInsensitive, noPartialCompare);
}

// Evaluates a copy of `expression` once and answers a new constant holding
// its value in the type of `reference` when that conversion is exact; else in
// its own type with the Overflow flag set. Texts and values already of the
// reference's type stay as they are.
TExpTree FoldConstantNode(const TExpToken& reference, const TExpToken& expression,
                          const TExpEvalContext& context);

inline TExpTree FoldConstantNode(const TExpToken& reference, const TExpToken& expression,
                                 void* owner, TExpColumnCallback callback, uint32_t locale) {
  return FoldConstantNode(reference, expression,
                          TExpEvalContext{nullptr, owner, locale, callback, nullptr});
}

// A comparison (codes 3 to 8) whose right operand is a constant that did not
// convert exactly to the left operand's type (Overflow set) is rewritten in
// place: = and <> to a constant answer (TRUE <> TRUE, TRUE = TRUE), the
// orderings to >= or <= an exact bound of the left operand's type, or to a
// constant false when no value of that type qualifies. Answers whether it
// rewrote the node; types without whole steps (Float) are left as they are.
bool AdjustInexactComparison(TExpToken& comparison);

// The same for the constant members of an IN list and the bounds of a
// BETWEEN (and their negations): bounds become exact, members that no value
// can equal are dropped, and a node that no row (or every row) passes becomes
// a constant comparison. Answers whether it changed the node.
bool AdjustInexactMembers(TExpToken& node);

// Turns the node into TRUE = TRUE (value true) or TRUE <> TRUE (false).
void MakeConstantComparison(TExpToken& node, bool value);

}  // namespace tolvan
