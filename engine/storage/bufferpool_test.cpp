#include "engine/storage/bufferpool.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvan
