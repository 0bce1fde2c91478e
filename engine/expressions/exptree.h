// Free routines over expression trees: walkers, copy, structural compare,
// comparison mirroring, kind renumbering for old peers and the text form.
// A tree is a node with everything below it (see exptoken.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/expressions/exptoken.h"

namespace tolvan {

using TExpTree = std::unique_ptr<TExpToken>;

// Deepest tree the parser answers, the saver writes and the loader accepts.
// Walkers recurse per level, so the cap keeps them far from the stack's end.
constexpr int32_t MaxExpressionDepth = 512;

// Exchanges codes 5 and 6, and 7 and 8, in place (the text follows).
void MirrorCompareOperator(TExpToken& node);
// Exchanges the node's left and right operands; answers the node.
TExpToken& SwapOperands(TExpToken& node);
// Mirror, then swap: 5 < x becomes x > 5.
void ReverseComparison(TExpToken& node);
// Puts a where b was and b where a was under their parents. Nothing happens
// unless both have a parent that holds them as left or right operand and
// neither lies inside the other.
void ExchangeTreeNodes(TExpToken& a, TExpToken& b);
// tree = condition when tree is empty, else a new AND node (tree, condition).
void AddAndCondition(TExpTree& tree, TExpTree condition);

// Walkers (unary into the operand, kinds 2 and 3 into left and right, kinds
// 4 and 8 into every argument).
bool ContainsColumnReference(const TExpToken* tree);
bool ContainsColumnOutsideAggregate(const TExpToken* tree);
bool ContainsConstant(const TExpToken* tree);
bool ContainsNotOperator(const TExpToken* tree);
bool ContainsTextSearch(const TExpToken* tree);
bool ContainsAggregateFunction(const TExpToken* tree);
TExpToken* FindColumnReference(const TExpToken* tree);
// The node standing furthest right in the source text (places errors).
const TExpToken* FindLastToken(const TExpToken* tree);

bool IsCaseFunction(const TExpToken* node);
bool IsCaseFunctionOfColumn(const TExpToken* node);
bool IsTextSearchFunction(const TExpToken* node);
bool IsAggregateCode(uint8_t code);

// Numeric value of a buffer of the given type: integers and Float as their
// value, BCD through its Currency form; 0 for other types.
double NumericValueAsFloat(uint8_t type, const uint8_t* value);
// SmallInt sign-extended, Word zero-extended, Integer, the low 32 bits of a
// LargeInt; 0 for other types (Float and BCD included).
int32_t NumericValueAsInteger(uint8_t type, const uint8_t* value);

// Text form of a tree (plan texts, default column names); empty for nil.
std::string ExpressionToText(const TExpToken* tree);
// Deep copy; line and column of the copies are 0.
TExpTree CopyExpressionTree(const TExpToken* tree);
// Structural equality; two nils are equal.
bool SameExpressionTree(const TExpToken* a, const TExpToken* b);
// Releases a tree and empties the variable (nil allowed).
void FreeExpressionTree(TExpTree& tree);

// Depth of a tree (a single node is 1), measured without recursion.
int32_t ExpressionTreeDepth(const TExpToken* tree);

// Renumber kinds to and from the numbering of peers of engine version 40500
// or lower: 4->12, 5->4, 6->5, 7->6, 8->10 and back.
void EncodeExpressionKinds(TExpToken* tree);
void DecodeExpressionKinds(TExpToken* tree);

// The part names of EXTRACT, in the order of codes efExtractYear ..
// efExtractMSecond.
extern const char* const ExtractPartNames[10];

// "SUM" 21, "RUNSUM" 22, "COUNT" 23, "MIN" 24, "MAX" 25, "AVG" 26,
// "STDDEV" 27 (any case); 0 for any other name.
uint8_t AggregateFunctionCode(const std::string& name);

}  // namespace tolvan
