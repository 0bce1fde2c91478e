/*
 * Checks on parsed trees that reversing a comparison and exchanging subtrees keep operator codes,
 * printed text and parent links in step, and that structural comparison handles null.
 */
#include "engine/expressions/exptree.h"

#include <gtest/gtest.h>

#include "engine/base/fieldtypes.h"
#include "engine/expressions/expevaltestkit.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expverifier.h"

namespace tolvan {
namespace {

using testkit::Parse;

TEST(Tree, CompareReverseAndText) {
  TExpTree t = Parse("5 < qty");
  ReverseComparison(*t);
  EXPECT_EQ(ExpressionToText(t.get()), "qty > 5");
  EXPECT_EQ(t->Code, eoGreater);
  EXPECT_TRUE(SameExpressionTree(nullptr, nullptr));
  EXPECT_FALSE(SameExpressionTree(t.get(), nullptr));
  // The source text is the same, but the changed type and size must be enough to make the trees
  // unequal.
  TExpTree small = Parse("1");
  small->DataType = fldSMALLINT;
  small->Size = 2;
  EXPECT_FALSE(SameExpressionTree(Parse("1").get(), small.get()));
  EXPECT_EQ(ExpressionToText(nullptr), "");
}

TEST(Tree, ExchangeKeepsOwnershipSound) {
  TExpTree t = Parse("a = 1 AND b = 2");
  TExpressionVerifier().Verify(*t, false, true);  // sets the parent links
  // A node and its own operand are left as they are.
  ExchangeTreeNodes(*t->Left, *t->Left->Left);
  EXPECT_EQ(ExpressionToText(t.get()), "a = 1 AND b = 2");
  ExchangeTreeNodes(*t->Left, *t->Right);
  EXPECT_EQ(ExpressionToText(t.get()), "b = 2 AND a = 1");
  // Both comparisons hung under this same node, so the link must still name it after the swap.
  EXPECT_EQ(t->Left->Parent, t.get());
}

}  // namespace
}  // namespace tolvan
