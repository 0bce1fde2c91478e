#include "engine/storage/bufferpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tolvan {
namespace {

// Slots taken one after another are adjacent and zeroed; a slot given back
// is the next one taken, zeroed again.
TEST(BufferDataPoolTest, SlotsAreAdjacentAndReused) {
  TBufferDataPool pool;
  std::vector<uint8_t*> slots;
  for (int i = 0; i < 8; ++i) {
    bool pooled = false;
    slots.push_back(pool.Take(32, pooled));
    ASSERT_TRUE(pooled);
    EXPECT_EQ(std::vector<uint8_t>(slots.back(), slots.back() + 32), std::vector<uint8_t>(32, 0));
    if (i > 0) {
      EXPECT_EQ(slots[i], slots[i - 1] + 32) << i;
    }
    slots.back()[31] = 0xAB;
  }
  EXPECT_EQ(pool.SlotsOut(), 8u);
  pool.Give(slots[3]);
  bool pooled = false;
  uint8_t* again = pool.Take(32, pooled);
  EXPECT_EQ(again, slots[3]);
  EXPECT_EQ(again[31], 0);
  for (uint8_t* slot : slots) pool.Give(slot);
  EXPECT_EQ(pool.SlotsOut(), 0u);
}

// A buffer size the pool does not hold comes from the heap while the pool's
// slots are out; once they are all back, the pool takes the new size.
TEST(BufferDataPoolTest, AnotherSizeWaitsUntilEverySlotIsBack) {
  TBufferDataPool pool;
  bool pooled = false;
  uint8_t* small = pool.Take(16, pooled);
  ASSERT_TRUE(pooled);
  uint8_t* large = pool.Take(64, pooled);
  EXPECT_FALSE(pooled);
  EXPECT_EQ(large[63], 0);
  delete[] large;
  pool.Release();  // a slot is out: the chunk stays
  small[15] = 1;
  pool.Give(small);
  large = pool.Take(64, pooled);
  EXPECT_TRUE(pooled);
  EXPECT_EQ(std::vector<uint8_t>(large, large + 64), std::vector<uint8_t>(64, 0));
  pool.Give(large);
  uint8_t* empty = pool.Take(0, pooled);
  EXPECT_FALSE(pooled);
  delete[] empty;
}

// Slots of many chunks hold their bytes apart from each other; a slot given
// back is the next one taken; Release keeps the chunks while a slot is out.
TEST(BufferObjectPoolTest, SlotsStayApartAndAreReused) {
  constexpr size_t kSize = 80;
  TBufferObjectPool pool;
  std::vector<uint8_t*> slots;
  for (size_t i = 0; i < 5000; ++i) {
    slots.push_back(static_cast<uint8_t*>(pool.Take(kSize)));
    std::fill_n(slots.back(), kSize, static_cast<uint8_t>(i));
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    ASSERT_EQ(std::vector<uint8_t>(slots[i], slots[i] + kSize),
              std::vector<uint8_t>(kSize, static_cast<uint8_t>(i)))
        << i;
  }
  EXPECT_EQ(pool.SlotsOut(), 5000u);
  pool.Give(slots[7], kSize);
  pool.Give(slots[4000], kSize);
  EXPECT_EQ(pool.Take(kSize), slots[4000]);
  EXPECT_EQ(pool.Take(kSize), slots[7]);
  for (size_t i = 1; i < slots.size(); ++i) pool.Give(slots[i], kSize);
  pool.Release();  // slot 0 is out: the chunks stay
  std::fill_n(slots[0], kSize, uint8_t{1});
  pool.Give(slots[0], kSize);
  EXPECT_EQ(pool.SlotsOut(), 0u);
  pool.Release();
}

// Another size than the first asked for comes from the heap and goes back
// to it, outside the pool's count.
TEST(BufferObjectPoolTest, AnotherSizeGoesToTheHeap) {
  TBufferObjectPool pool;
  void* pooled = pool.Take(48);
  void* other = pool.Take(96);
  std::fill_n(static_cast<uint8_t*>(other), 96, uint8_t{2});
  EXPECT_EQ(pool.SlotsOut(), 1u);
  pool.Give(other, 96);
  pool.Give(pooled, 48);
  EXPECT_EQ(pool.SlotsOut(), 0u);
  EXPECT_EQ(pool.Take(48), pooled);
  pool.Give(pooled, 48);
}

}  // namespace
}  // namespace tolvan
