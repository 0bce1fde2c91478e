#include "engine/storage/keptimages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tolvan {
namespace {

constexpr uint32_t kSize = 16;

std::vector<uint8_t> Image(uint8_t fill) { return std::vector<uint8_t>(kSize, fill); }

bool Holds(const TKeptImages& kept, uint32_t block, uint8_t fill) {
  const uint8_t* image = kept.Find(block);
  return image && std::memcmp(image, Image(fill).data(), kSize) == 0;
}

// Blocks 3, 4 and 9 kept (4 twice: the second image stands), then a range
// dropped: short ranges go block by block, long ones over the images held.
struct TDropCase {
  std::string Name;
  uint32_t First;
  uint32_t Last;
  std::vector<uint32_t> Left;
};

class KeptImagesDropTest : public testing::TestWithParam<TDropCase> {};

TEST_P(KeptImagesDropTest, KeepsEachImageUntilItsBlockIsDropped) {
  TKeptImages kept;
  kept.Keep(3, Image(3).data(), kSize);
  kept.Keep(4, Image(40).data(), kSize);
  kept.Keep(9, Image(9).data(), kSize);
  kept.Keep(4, Image(4).data(), kSize);
  kept.Keep(5, Image(5).data(), kSize / 2);  // another size: not kept
  EXPECT_EQ(kept.Find(5), nullptr);
  kept.Drop(GetParam().First, GetParam().Last);
  for (uint32_t block : {3u, 4u, 9u}) {
    const bool left = std::find(GetParam().Left.begin(), GetParam().Left.end(), block) !=
                      GetParam().Left.end();
    EXPECT_EQ(Holds(kept, block, static_cast<uint8_t>(block)), left) << "block " << block;
    if (!left) {
      EXPECT_EQ(kept.Find(block), nullptr) << "block " << block;
    }
  }
  EXPECT_EQ(kept.Empty(), GetParam().Left.empty());
  // Kept again after all were dropped, an image starts afresh.
  kept.Keep(9, Image(90).data(), kSize);
  EXPECT_TRUE(Holds(kept, 9, 90));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, KeptImagesDropTest,
    testing::Values(TDropCase{"Nothing", 5, 8, {3, 4, 9}}, TDropCase{"OneBlock", 4, 4, {3, 9}},
                    TDropCase{"TwoNeighbours", 3, 4, {9}}, TDropCase{"LongRun", 4, 1000, {3}},
                    TDropCase{"Everything", 1, 0xFFFFFFFFu, {}}),
    [](const testing::TestParamInfo<TDropCase>& info) { return info.param.Name; });

TEST(KeptImagesTest, StopsKeepingAtItsBoundAndTakesImagesAgainAfterAClear) {
  TKeptImages kept;
  const std::vector<uint8_t> image = Image(7);
  for (uint32_t block = 1; block <= TKeptImages::kMostImages + 1; ++block) {
    kept.Keep(block, image.data(), kSize);
  }
  EXPECT_NE(kept.Find(TKeptImages::kMostImages), nullptr);
  EXPECT_EQ(kept.Find(TKeptImages::kMostImages + 1), nullptr);
  // A block kept already still takes its new image.
  kept.Keep(1, Image(8).data(), kSize);
  EXPECT_TRUE(Holds(kept, 1, 8));
  kept.Clear();
  EXPECT_TRUE(kept.Empty());
  EXPECT_EQ(kept.Find(1), nullptr);
  kept.Keep(2, Image(2).data(), kSize);
  EXPECT_TRUE(Holds(kept, 2, 2));
}

// Blocks scattered over the file, enough to grow the table several times
// and share probes, dropped one at a time and as a run: every image left is
// found and every one dropped is not, also once cleared and kept anew.
TEST(KeptImagesTest, FindsEveryImageLeftWhateverWasDroppedAroundIt) {
  TKeptImages kept;
  std::vector<uint32_t> blocks;
  for (uint32_t seed = 12345; blocks.size() < 2000;) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t block = (seed >> 8) % 1'000'000 + 1;
    if (std::find(blocks.begin(), blocks.end(), block) == blocks.end()) blocks.push_back(block);
  }
  const auto fill = [](size_t i) { return static_cast<uint8_t>(i % 251 + 1); };
  for (size_t i = 0; i < blocks.size(); ++i) kept.Keep(blocks[i], Image(fill(i)).data(), kSize);
  std::vector<bool> left(blocks.size(), true);
  for (size_t i = 0; i < blocks.size(); i += 3) {
    kept.Drop(blocks[i], blocks[i]);
    left[i] = false;
  }
  kept.Drop(200'000, 400'000);
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i] >= 200'000 && blocks[i] <= 400'000) left[i] = false;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(Holds(kept, blocks[i], fill(i)), left[i]) << blocks[i];
    if (!left[i]) {
      EXPECT_EQ(kept.Find(blocks[i]), nullptr) << blocks[i];
    }
  }
  kept.Clear();
  kept.Keep(blocks[1], Image(7).data(), kSize);
  EXPECT_TRUE(Holds(kept, blocks[1], 7));
  for (size_t i = 2; i < blocks.size(); ++i) EXPECT_EQ(kept.Find(blocks[i]), nullptr) << blocks[i];
  kept.Keep(blocks[2], Image(8).data(), kSize);
  kept.Clear();
  EXPECT_TRUE(kept.Empty());
  kept.Keep(blocks[3], Image(9).data(), kSize);
  EXPECT_TRUE(Holds(kept, blocks[3], 9));
  EXPECT_EQ(kept.Find(blocks[1]), nullptr);
  EXPECT_EQ(kept.Find(blocks[2]), nullptr);
}

}  // namespace
}  // namespace tolvan
