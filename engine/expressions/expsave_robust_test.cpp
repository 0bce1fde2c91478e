// Randomized robustness of the saved tree form: damaged, cut and random
// images must load into a sound tree or be refused with an engine error, and
// whatever loads must survive the tree routines and the evaluator.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/expressions/expevaltestkit.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expprepare.h"
#include "engine/expressions/expsave.h"
#include "engine/expressions/expverifier.h"

namespace tolvan {
namespace {

using testkit::Parse;

// Column values as a client-sent filter would meet them: every column NULL.
bool NullColumn(void*, const void*, TExpToken& node) {
  node.IsNull = true;
  node.SetDataSize(std::max(node.Size, 1));
  return true;
}

// Verified images of the kinds of tree a client sends.
std::vector<std::vector<uint8_t>> RealImages() {
  std::vector<std::vector<uint8_t>> images;
  for (const char* text :
       {"a = '1' AND NOT b LIKE 'x%' ESCAPE '!'", "x IN ('1', 'z') OR y IS NULL",
        "CASE WHEN 1 = 1 THEN 'a' ELSE 'b' END = 'a'",
        "UPPER(SUBSTRING('abcdef' FROM 2 FOR 3)) = 'BCD'",
        "CAST('2024-01-31' AS DATE) BETWEEN CAST('2024-01-01' AS DATE) AND CAST('2024-12-31' AS "
        "DATE)",
        "ROUND(12.345, 2) * -3 + 7 / 2 > 10", "TRIM(BOTH ' ' FROM '  q  ') || 'z' <> ''"}) {
    TExpTree tree = Parse(text);
    TExpressionVerifier verifier;
    verifier.SetColumnResolver([](TExpToken& column) {
      column.DataType = fldSTRING;
      column.Size = 11;
      column.FieldNo = 3;
      return true;
    });
    verifier.Verify(*tree, true, true);
    images.push_back(SaveExpressionTree(tree.get()));
  }
  return images;
}

// Loads the image; a tree that loads is saved, reloaded, copied, printed and
// evaluated. Answers whether the image loaded. Anything but an engine error
// (or a sanitizer report) fails the test.
bool Exercise(const std::vector<uint8_t>& image, bool oldKinds) {
  TExpTree tree;
  try {
    const size_t read = LoadExpressionTree(image.data(), image.size(), tree, oldKinds);
    EXPECT_LE(read, image.size());
    if (!tree) return false;  // an empty image holds no tree
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_REMOTEINVREQUEST);
    EXPECT_FALSE(tree);
    return false;
  }
  // Round trip: what loaded saves and loads back to the same tree.
  TExpTree sent = CopyExpressionTree(tree.get());
  if (oldKinds) EncodeExpressionKinds(sent.get());
  const std::vector<uint8_t> again = SaveExpressionTree(sent.get());
  TExpTree reloaded;
  EXPECT_EQ(LoadExpressionTree(again.data(), again.size(), reloaded, oldKinds), again.size());
  EXPECT_TRUE(SameExpressionTree(tree.get(), reloaded.get())) << ExpressionToText(tree.get());
  (void)ExpressionToText(tree.get());
  TExpTree copy = CopyExpressionTree(tree.get());
  try {
    EvaluateExpression(*copy, nullptr, nullptr, 0, NullColumn);
  } catch (const ETOLVANEngineError&) {
  }
  // A server prepares a client's filter (folding constants, partial
  // compares) before it evaluates it record by record.
  try {
    TExpTree prepared = PrepareExpressionTree(
        tree.get(), TExpEvalContext{nullptr, nullptr, 0, NullColumn, nullptr}, oldKinds, false);
    if (prepared) EvaluateExpression(*prepared, nullptr, nullptr, 0, NullColumn);
  } catch (const ETOLVANEngineError&) {
  }
  return true;
}

TEST(SavedFormRobust, FlippedBytesLoadSoundlyOrAreRefused) {
  std::mt19937 random(20240611);
  for (const auto& good : RealImages()) {
    ASSERT_TRUE(Exercise(good, false));
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> image = good;
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; ++i) {
        const size_t at = random() % image.size();
        switch (random() % 3) {
          case 0: image[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
          case 1: image[at] = static_cast<uint8_t>(random()); break;
          default: image[at] = (random() & 1) ? 0xFF : 0x00; break;
        }
      }
      Exercise(image, round % 5 == 0);
    }
  }
}

TEST(SavedFormRobust, CutImagesAreRefused) {
  // Every record item is length-prefixed: a cut anywhere ends a record early.
  for (const auto& good : RealImages())
    for (size_t cut = 0; cut < good.size(); ++cut)
      EXPECT_FALSE(Exercise(
          std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), false))
          << cut;
}

TEST(SavedFormRobust, RandomBytesAndForgedRecords) {
  std::mt19937 random(77);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> image(random() % 400);
    for (auto& b : image) b = static_cast<uint8_t>(random());
    Exercise(image, round & 1);
  }
  // Well-formed records with random kinds, codes, types and sizes: the
  // framing passes, so only the node checks stand between them and the
  // evaluator.
  const std::vector<uint8_t> one = SaveExpressionTree(Parse("1").get());
  for (int round = 0; round < 3000; ++round) {
    TExpTree node = std::make_unique<TExpToken>();
    node->Kind = static_cast<uint8_t>(random() % 10);
    node->Code = static_cast<uint8_t>(random() % 120);
    node->DataType = static_cast<uint8_t>(random() % 24);
    const uint8_t subTypes[] = {0,         fldstMONEY,    fldstMEMO, fldstGRAPHIC,    fldstAUTOINC,
                                fldstCHAR, fldstWIDECHAR, fldstGUID, fldstRECORDHASH, 255};
    node->SubType = subTypes[random() % std::size(subTypes)];
    node->Scale = static_cast<uint8_t>(random());
    node->FieldNo = static_cast<uint16_t>(random());
    const int32_t size =
        static_cast<int32_t>(round % 50 == 0 ? 1000 + random() % 2000 : random() % 40);
    node->AllocValueBuffer(size + 1);
    node->Size = size;
    for (int32_t i = 0; i < size; ++i) node->Value()[i] = static_cast<uint8_t>(random());
    node->IsNull = random() & 1;
    for (int operand = 0; operand < 3; ++operand) {
      TExpTree child = Parse(random() & 1 ? "'abc'" : "2");
      if (random() & 1) child->DataType = static_cast<uint8_t>(random() % 24);
      if (random() & 1) child->Size = static_cast<int32_t>(random() % 8);
      switch (random() % 4) {
        case 0: node->Left = std::move(child); break;
        case 1: node->Right = std::move(child); break;
        case 2: node->Args.push_back(std::move(child)); break;
        default: break;
      }
    }
    Exercise(SaveExpressionTree(node.get()), round % 7 == 0);
  }
}

}  // namespace
}  // namespace tolvan
