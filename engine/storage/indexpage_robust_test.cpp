// Randomized robustness of index page unpacking: random and damaged page
// images in every kind and compression mode either unpack into contents that
// pack back to an image unpacking to the same contents, or are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/storage/indexpage.h"

namespace tolvan {
namespace {

TPageParams RandomParams(std::mt19937& random) {
  TPageParams params;
  const uint16_t sizes[] = {1, 4, 5, 6, 9, 20, 255, 300, 4110, 4111};
  params.KeySize = sizes[random() % std::size(sizes)];
  params.Unique = random() & 1;
  params.NoCounts = random() & 1;
  params.Compression = static_cast<uint8_t>(random() % 5);  // 4 is no mode
  return params;
}

// A page that the code itself built: sorted keys with shared prefixes and
// zero tails, packed.
std::vector<uint8_t> BuiltImage(std::mt19937& random, const TPageParams& params,
                                uint32_t pageSize) {
  TPageContent page(pageSize);
  page.Clear(params);
  page.SetPageKind(static_cast<uint8_t>(random() % 4));
  std::vector<uint8_t> key(params.KeySize, 0);
  for (size_t n = 0; n < 40; ++n) {
    // The next key is larger: bump a byte near the end, zero what follows.
    const size_t at = params.KeySize > 3 ? params.KeySize - 1 - random() % 3 : 0;
    ++key[at];
    std::fill(key.begin() + static_cast<long>(at) + 1, key.end(), 0);
    size_t slot = n;
    page.InsertSlot(slot, key.data());
    page.SetSlotLink(slot, static_cast<uint32_t>(random()));
    page.SetSlotCount(slot, random() % 100);
    page.UpdateCompression(slot, true);
    if (page.IsOverflow()) {
      page.UpdateCompression(slot, false);
      page.DeleteSlot(slot);
      break;
    }
  }
  std::vector<uint8_t> image(pageSize);
  if (!page.Pack(image.data())) image.assign(pageSize, 0);
  return image;
}

// Unpacks the image; contents that unpack are walked, packed and unpacked
// again, and must come back the same.
void Exercise(const TPageParams& params, uint32_t pageSize, const std::vector<uint8_t>& image) {
  TPageContent page(pageSize);
  page.Clear(params);
  if (!page.Unpack(image.data())) return;
  for (size_t n = 1; n <= page.GetKeyCount(); ++n) {
    (void)page.GetSlotKey(n);
    (void)page.GetSlotLink(n);
    (void)page.GetSlotCount(n);
    (void)page.StoredSlotSize(n);
  }
  (void)page.GetTotalCount();
  (void)page.GetCountBefore(page.GetKeyCount());
  std::vector<uint8_t> packed(pageSize);
  ASSERT_TRUE(page.Pack(packed.data()));
  TPageContent again(pageSize);
  again.Clear(params);
  ASSERT_TRUE(again.Unpack(packed.data()));
  // The same page: the stored compression counts may come out tighter, as
  // packing measures them afresh, but keys, links and counts are kept.
  ASSERT_EQ(again.GetPageKind(), page.GetPageKind());
  ASSERT_EQ(again.GetKeyCount(), page.GetKeyCount());
  EXPECT_EQ(again.GetPriorPage(), page.GetPriorPage());
  EXPECT_EQ(again.GetNextPage(), page.GetNextPage());
  EXPECT_EQ(again.RawData(), page.RawData());
  for (size_t n = 1; n <= page.GetKeyCount(); ++n) {
    EXPECT_TRUE(
        std::equal(page.GetSlotKey(n), page.GetSlotKey(n) + params.KeySize, again.GetSlotKey(n)));
    EXPECT_EQ(again.GetSlotLink(n), page.GetSlotLink(n));
    EXPECT_EQ(again.GetSlotCount(n), page.GetSlotCount(n));
  }
}

TEST(IndexPageRobust, DamagedBuiltPagesUnpackSoundlyOrAreRefused) {
  std::mt19937 random(2718);
  for (int round = 0; round < 400; ++round) {
    const TPageParams params = RandomParams(random);
    const uint32_t pageSize = round % 3 ? 1024 : 512;
    std::vector<uint8_t> image = BuiltImage(random, params, pageSize);
    Exercise(params, pageSize, image);
    for (int damage = 0; damage < 10; ++damage) {
      std::vector<uint8_t> bad = image;
      const int flips = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < flips; ++i) {
        const size_t at =
            random() % 3 ? random() % 64 : random() % pageSize;  // header and first slots
        bad[at] = static_cast<uint8_t>(random());
      }
      Exercise(params, pageSize, bad);
    }
  }
}

TEST(IndexPageRobust, RandomImagesAndTinyPages) {
  std::mt19937 random(1618);
  for (int round = 0; round < 3000; ++round) {
    const TPageParams params = RandomParams(random);
    const uint32_t sizes[] = {0, 1, 13, 14, 20, 64, 512};
    const uint32_t pageSize = sizes[random() % std::size(sizes)];
    std::vector<uint8_t> image(std::max<uint32_t>(pageSize, 1));
    for (auto& b : image) b = static_cast<uint8_t>(random() % 4 ? random() % 8 : random());
    Exercise(params, pageSize, image);
  }
}

}  // namespace
}  // namespace tolvan
