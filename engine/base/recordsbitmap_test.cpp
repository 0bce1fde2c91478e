#include "engine/base/recordsbitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/base/engineerror.h"

namespace tolvan {
namespace {

std::vector<uint32_t> Records(const TRecordsBitmap& bitmap) {
  std::vector<uint32_t> result;
  for (uint32_t p = 0; bitmap.FindNext(p);) result.push_back(p);
  return result;
}

TEST(RecordsBitmapTest, ShrinkClearsAndGrowShowsNothingAbove) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(100);
  for (uint32_t r : {5u, 50u, 90u}) bitmap.SetBit(r);
  bitmap.SetSize(60);
  EXPECT_EQ(Records(bitmap), (std::vector<uint32_t>{5, 50}));
  bitmap.SetSize(100);
  EXPECT_EQ(Records(bitmap), (std::vector<uint32_t>{5, 50}));
  EXPECT_FALSE(bitmap.GetBit(90));
  // Shrinking within one word keeps the invariant too.
  bitmap.SetBit(64);
  bitmap.SetSize(63);
  bitmap.SetSize(64);
  EXPECT_FALSE(bitmap.GetBit(64));
}

TEST(RecordsBitmapTest, FindNextCountsOverWords) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(100);
  bitmap.SetBit(33);
  uint32_t p = 0;
  EXPECT_TRUE(bitmap.FindNext(p, 1));
  EXPECT_EQ(p, 33u);
  p = 0;
  EXPECT_FALSE(bitmap.FindNext(p, 2));
  // A full word is counted at once and the Nth record is inside it.
  bitmap.SetAll();
  p = 3;
  EXPECT_TRUE(bitmap.FindNext(p, 40));
  EXPECT_EQ(p, 43u);
  p = 50;
  EXPECT_TRUE(bitmap.FindPrior(p, 40));
  EXPECT_EQ(p, 10u);
  p = 100;
  EXPECT_FALSE(bitmap.FindNext(p));
  p = 1;
  EXPECT_FALSE(bitmap.FindPrior(p));
  p = 5000;  // beyond the end: searches from the last record down
  EXPECT_TRUE(bitmap.FindPrior(p));
  EXPECT_EQ(p, 100u);
}

TEST(RecordsBitmapTest, OperationsAtWordBoundarySizes) {
  for (uint32_t size : {1u, 31u, 32u, 33u}) {
    SCOPED_TRACE(size);
    TRecordsBitmap bitmap;
    bitmap.SetSize(size);
    EXPECT_EQ(bitmap.CountSet(), 0u);
    bitmap.SetAll();
    EXPECT_EQ(bitmap.CountSet(), size);
    uint32_t p = 0;
    EXPECT_TRUE(bitmap.FindNext(p, size));
    EXPECT_EQ(p, size);
    p = 0;
    EXPECT_FALSE(bitmap.FindNext(p, size + 1));
    p = size + 1;
    EXPECT_TRUE(bitmap.FindPrior(p, size));
    EXPECT_EQ(p, 1u);
    p = size + 1;
    EXPECT_TRUE(bitmap.FindPrior(p, 1));
    EXPECT_EQ(p, size);

    bitmap.ClearBit(size);
    bitmap.Invert();
    EXPECT_EQ(bitmap.CountSet(), 1u);
    p = 0;
    EXPECT_TRUE(bitmap.FindNext(p));
    EXPECT_EQ(p, size);
    p = size + 1;
    EXPECT_TRUE(bitmap.FindPrior(p));
    EXPECT_EQ(p, size);

    TRecordsBitmap other;
    other.SetSize(size);
    other.SetBit(1);
    bitmap.OrWith(other);
    EXPECT_EQ(bitmap.CountSet(), size == 1 ? 1u : 2u);
    bitmap.AndWith(other);
    EXPECT_EQ(Records(bitmap), std::vector<uint32_t>{1});
  }
}

// Counts and Nth searches against a plain list of records, over bitmaps
// with empty, full and mixed words side by side.
TEST(RecordsBitmapTest, CountsAndSearchesFollowAPlainList) {
  std::mt19937 random(17);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const uint32_t size = 1 + random() % 300;
    TRecordsBitmap bitmap;
    bitmap.SetSize(size);
    std::vector<uint32_t> set;
    for (uint32_t r = 1; r <= size; ++r) {
      // Runs of 32 records are empty, full or mixed.
      const uint32_t kind = ((r - 1) / 32 + round) % 3;
      if (kind == 1 || (kind == 2 && random() % 4 == 0)) {
        bitmap.SetBit(r);
        set.push_back(r);
      }
    }
    ASSERT_EQ(bitmap.CountSet(), set.size());
    for (uint32_t from = 0; from <= size + 1; from += 1 + random() % 7) {
      const auto after = std::upper_bound(set.begin(), set.end(), from);
      const auto before = std::lower_bound(set.begin(), set.end(), from);
      for (uint32_t n : {1u, 2u, 33u}) {
        uint32_t p = from;
        const bool next = static_cast<size_t>(set.end() - after) >= n;
        ASSERT_EQ(bitmap.FindNext(p, n), next) << from << " " << n;
        if (next) {
          EXPECT_EQ(p, *(after + (n - 1)));
        }
        p = from;
        const bool prior = static_cast<size_t>(before - set.begin()) >= n;
        ASSERT_EQ(bitmap.FindPrior(p, n), prior) << from << " " << n;
        if (prior) {
          EXPECT_EQ(p, *(before - n));
        }
      }
    }
  }
}

TEST(RecordsBitmapTest, AssignAndRefusals) {
  TRecordsBitmap big;
  big.SetSize(200);
  big.SetBit(150);
  TRecordsBitmap small;
  small.SetSize(40);
  small.SetBit(7);
  big.Assign(small);
  EXPECT_EQ(big.Size(), 40u);
  EXPECT_EQ(Records(big), std::vector<uint32_t>{7});
  big.SetSize(200);
  EXPECT_EQ(Records(big), std::vector<uint32_t>{7});

  EXPECT_THROW(small.SetBit(0), ETOLVANEngineError);
  EXPECT_THROW(small.SetBit(41), ETOLVANEngineError);
  EXPECT_FALSE(small.GetBit(41));
  EXPECT_THROW(small.AndWith(big), ETOLVANEngineError);

  small.SetBufferSize(0);
  EXPECT_EQ(small.Size(), 0u);
  EXPECT_EQ(small.CountSet(), 0u);
  uint32_t p = 0;
  EXPECT_FALSE(small.FindNext(p));
}

}  // namespace
}  // namespace tolvan
