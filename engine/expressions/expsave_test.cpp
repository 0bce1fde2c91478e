/*
 * Tests the saved form in both directions: parsed trees must come back equal, and damaged bytes or
 * trees that the form cannot hold must raise an engine error. Most images are made by saving a
 * small parsed tree, and the damage tests then overwrite bytes at positions worked out from the
 * record layout. A change to the order or width of the items therefore breaks those positions too.
 */
#include "engine/expressions/expsave.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/testsupport.h"
#include "engine/expressions/expevaltestkit.h"
#include "engine/expressions/expparser.h"

namespace tolvan {
namespace {

using testkit::Parse;

TEST(SavedForm, TreesLoadBackEqual) {
  for (const char* text :
       {"a = 1 AND NOT b LIKE 'x%' ESCAPE '!'", "x IN (1, 2.5, 'z') OR y IS NULL",
        "CASE q WHEN 1 THEN 'a' ELSE 'b' END = 'a'", "-SUM(p) * ROUND(p, 2) > 10"}) {
    TExpTree tree = Parse(text);
    const std::vector<uint8_t> form = SaveExpressionTree(tree.get());
    TExpTree loaded;
    // The count must equal the whole form, which shows that the reader stopped exactly where the
    // writer did.
    EXPECT_EQ(LoadExpressionTree(form.data(), form.size(), loaded), form.size());
    EXPECT_TRUE(SameExpressionTree(tree.get(), loaded.get())) << text;
    EXPECT_EQ(ExpressionToText(loaded.get()), ExpressionToText(tree.get()));
  }
}

TEST(SavedForm, SingleIntegerConstantIs116Bytes) {
  TExpTree one = Parse("1");
  const std::vector<uint8_t> form = SaveExpressionTree(one.get());
  // 111 fixed bytes, 1 for the text, none for the name and 4 for the integer value.
  ASSERT_EQ(form.size(), 116u);
  TExpTree loaded;
  EXPECT_EQ(LoadExpressionTree(form.data(), form.size(), loaded), 116u);
  EXPECT_EQ(loaded->Text, "1");
  EXPECT_EQ(loaded->DataType, fldINTEGER);
  EXPECT_EQ(SaveExpressionTree(nullptr).size(), 0u);
  TExpTree untouched = Parse("2");
  EXPECT_EQ(LoadExpressionTree(nullptr, 0, untouched), 0u);
  EXPECT_EQ(untouched->Text, "2");
}

TEST(SavedForm, ParameterValueIsSavedNotItsAddress) {
  TExpTree param = Parse("?");
  // The tree is only parsed, so the test supplies the type, size and value itself.
  param->DataType = fldINTEGER;
  param->IsNull = false;
  param->Size = 4;
  const int32_t value = 12345;
  std::memcpy(param->Value(), &value, 4);
  const std::vector<uint8_t> form = SaveExpressionTree(param.get());
  TExpTree loaded;
  LoadExpressionTree(form.data(), form.size(), loaded);
  int32_t back = 0;
  std::memcpy(&back, loaded->Value(), 4);
  EXPECT_EQ(back, 12345);
}

TEST(SavedForm, EmptyArgumentIsRefused) {
  TExpTree f = Parse("ROUND(p, 2)");
  // Arguments are read back by count alone, so the form has no way to mark an empty entry.
  f->Args[0].reset();
  EXPECT_THROW(SaveExpressionTree(f.get()), ETOLVANEngineError);
}

TEST(SavedForm, DamagedImagesAreRefused) {
  const std::vector<uint8_t> good = SaveExpressionTree(Parse("a = 1 OR b IN (1, 2)").get());
  auto refused = [](std::vector<uint8_t> form) {
    TExpTree tree;
    const uint16_t code = ErrorCodeOf([&] { LoadExpressionTree(form.data(), form.size(), tree); });
    // Refusal means both the right error code and a target tree that was never assigned.
    return code == TOLVAN_REMOTEINVREQUEST && !tree;
  };
  // Every truncation ends early somewhere.
  for (size_t cut = 1; cut < good.size(); cut += 7)
    EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut))))
        << cut;
  // Patches a copy, so the good image serves all the cases.
  auto patched = [&good](size_t at, uint32_t value) {
    std::vector<uint8_t> form = good;
    std::memcpy(&form[at], &value, 4);
    return form;
  };
  EXPECT_TRUE(refused(patched(0, 0xFFFFFFF0u)));  // text length beyond the buffer
  // The root is the OR node: four bytes of length and two of text put the kind's length word at
  // offset 6.
  EXPECT_TRUE(refused(patched(4 + 2, 2)));        // kind item of the wrong width
  // A one-node form that claims a huge argument list.
  std::vector<uint8_t> one = SaveExpressionTree(Parse("1").get());
  // The record ends with the argument count and offset, each a length word and four bytes, so
  // their values start 12 and 4 bytes before the end. The offset is set to 1 so that the two agree
  // and the count itself, 2147483647 with no bytes left, is what gets refused.
  std::memcpy(&one[one.size() - 12], "\xff\xff\xff\x7f", 4);
  std::memcpy(&one[one.size() - 4], "\x01\x00\x00\x00", 4);
  EXPECT_TRUE(refused(one));
}

TEST(SavedForm, NestingDepthIsCapped) {
  // A chain of unary minus records, each announcing a left operand.
  TExpTree leaf = Parse("1");
  TExpTree tree = std::move(leaf);
  // With the leaf this makes MaxExpressionDepth + 6 levels, so the writer refuses the tree before
  // any image exists to load.
  for (int i = 0; i < MaxExpressionDepth + 5; ++i) {
    auto node = std::make_unique<TExpToken>();
    node->Kind = ekUnary;
    node->Code = eoNegate;
    node->Left = std::move(tree);
    tree = std::move(node);
  }
  EXPECT_THROW(SaveExpressionTree(tree.get()), ETOLVANEngineError);
}

TEST(SavedForm, OldKindNumberingRoundTrips) {
  TExpTree tree = Parse("x IN (1) AND ABS(2) = 1");
  TExpTree copy = CopyExpressionTree(tree.get());
  EncodeExpressionKinds(copy.get());
  // The IN node on the left carries 12 in the old numbering; loading with oldKinds set must turn
  // it back to match the untouched original.
  EXPECT_EQ(copy->Left->Kind, 12);
  const std::vector<uint8_t> form = SaveExpressionTree(copy.get());
  TExpTree loaded;
  LoadExpressionTree(form.data(), form.size(), loaded, true);
  EXPECT_TRUE(SameExpressionTree(tree.get(), loaded.get()));
}

}  // namespace
}  // namespace tolvan
