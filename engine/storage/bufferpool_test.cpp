#include "engine/storage/bufferpool.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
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

// A pool of one slot size taken up to a count of slots: once it holds a
// huge page's worth, its further chunks are huge pages of their own.
struct TChunkingCase {
  const char* Name;
  size_t SlotSize;
  size_t LeastChunkSlots;
  size_t Slots;
  bool Huge;  // whether the pool ends up with huge chunks
};

void PrintTo(const TChunkingCase& c, std::ostream* out) { *out << c.Name; }

constexpr size_t kHuge = TChunkMemory::kHugePageBytes;

const TChunkingCase kChunkingCases[] = {
    {"SmallObjects", 96, 8, 3 * kHuge / 96, true},
    {"PageArrays", 8192, 1, 3 * kHuge / 8192, true},
    {"SlotsBeyondAHugePage", kHuge + kHuge / 2, 1, 3, true},
    {"SmallPool", 8192, 1, kHuge / 8192 - 1, false},
};

class BufferObjectPoolChunkingTest : public testing::TestWithParam<TChunkingCase> {};

// Every slot is apart from every other and holds its bytes; the first slot
// of each huge chunk lies at a huge page boundary, and a pool that never
// holds a huge page's worth takes none. A slot given back is the next one
// taken; given back and released, the pool holds no chunk.
TEST_P(BufferObjectPoolChunkingTest, SlotsStayApartAndHugeChunksAreAligned) {
  const TChunkingCase& c = GetParam();
  TBufferObjectPool pool(c.LeastChunkSlots);
  std::vector<uint8_t*> slots;
  size_t huge = 0;
  for (size_t i = 0; i < c.Slots; ++i) {
    auto* slot = static_cast<uint8_t*>(pool.Take(c.SlotSize));
    if (pool.HugeChunkCount() > huge) {
      huge = pool.HugeChunkCount();
      EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % kHuge, 0u) << i;
    }
    // Both ends written: a slot that reached into another would spoil it.
    std::memcpy(slot, &i, sizeof i);
    std::memcpy(slot + c.SlotSize - sizeof i, &i, sizeof i);
    slots.push_back(slot);
  }
  EXPECT_EQ(huge > 0, c.Huge);
  std::vector<uint8_t*> sorted = slots;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) {
    ASSERT_GE(sorted[i] - sorted[i - 1], static_cast<ptrdiff_t>(c.SlotSize)) << i;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    size_t head = 0, tail = 0;
    std::memcpy(&head, slots[i], sizeof head);
    std::memcpy(&tail, slots[i] + c.SlotSize - sizeof tail, sizeof tail);
    ASSERT_EQ(head, i);
    ASSERT_EQ(tail, i);
  }
  for (uint8_t* slot : slots) pool.Give(slot, c.SlotSize);
  EXPECT_EQ(pool.Take(c.SlotSize), slots.back());
  pool.Give(slots.back(), c.SlotSize);
  pool.Release();
  EXPECT_EQ(pool.ChunkCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferObjectPoolChunkingTest, testing::ValuesIn(kChunkingCases),
                         [](const testing::TestParamInfo<TChunkingCase>& info) {
                           return std::string(info.param.Name);
                         });

// Arrays of more than half a block and up to two take a slot of their size
// rounded up to an eighth of a block; smaller and larger ones come from the
// heap. A pooled slot given back serves the next array of its slot size.
TEST(BlockArrayPoolTest, ArraysOfAboutABlockArePooledBySlotSize) {
  constexpr size_t kBlock = 4096;
  struct TSizeCase {
    size_t Bytes;
    size_t SlotSize;  // 0: from the heap
  };
  const TSizeCase cases[] = {{100, 0},
                             {kBlock / 2, 0},
                             {kBlock / 2 + 1, 2560},
                             {kBlock, kBlock},
                             {kBlock + 1, kBlock + 512},
                             {2 * kBlock, 2 * kBlock},
                             {2 * kBlock + 1, 0}};
  TBlockArrayPool pool;
  pool.SetBlockSize(kBlock);
  for (const TSizeCase& c : cases) {
    void* array = pool.Take(c.Bytes);
    std::memset(array, 0xAB, c.Bytes);
    EXPECT_EQ(pool.SlotsOut(), c.SlotSize ? 1u : 0u) << c.Bytes;
    pool.Give(array, c.Bytes);
    EXPECT_EQ(pool.SlotsOut(), 0u) << c.Bytes;
    if (c.SlotSize == 0) continue;
    void* again = pool.Take(c.SlotSize);
    EXPECT_EQ(again, array) << c.Bytes;
    std::memset(again, 0xCD, c.SlotSize);
    pool.Give(again, c.SlotSize);
  }
  pool.Release();
}

// A container over the pool takes its storage there; a copy of it takes
// the heap's, and an assignment leaves each container's storage where it
// was.
TEST(BlockArrayPoolTest, CopiesTakeTheHeap) {
  using TArray = std::vector<uint8_t, TBlockArrayAllocator<uint8_t>>;
  TBlockArrayPool pool;
  pool.SetBlockSize(1024);
  TArray pooled{TBlockArrayAllocator<uint8_t>(&pool)};
  pooled.assign(1500, 7);
  EXPECT_EQ(pool.SlotsOut(), 1u);
  TArray copy = pooled;
  EXPECT_EQ(copy.get_allocator().Pool(), nullptr);
  EXPECT_EQ(pool.SlotsOut(), 1u);
  copy.assign(1800, 9);
  pooled = copy;
  EXPECT_EQ(pooled.get_allocator().Pool(), &pool);
  EXPECT_EQ(pooled, copy);
  EXPECT_EQ(pool.SlotsOut(), 1u);
  pooled = TArray();
  pooled.shrink_to_fit();
  EXPECT_EQ(pool.SlotsOut(), 0u);
}

// Under AddressSanitizer a slot not out is poisoned: a use of an object
// after it went back to the pool is caught as one of a freed heap object.
TEST(BufferObjectPoolTest, SlotsNotOutArePoisoned) {
#if defined(__SANITIZE_ADDRESS__)
  TBufferObjectPool pool;
  void* first = pool.Take(64);
  void* second = pool.Take(64);
  EXPECT_FALSE(__asan_address_is_poisoned(first));
  EXPECT_TRUE(__asan_address_is_poisoned(static_cast<uint8_t*>(second) + 64));  // not carved yet
  pool.Give(first, 64);
  EXPECT_TRUE(__asan_address_is_poisoned(first));
  EXPECT_TRUE(__asan_address_is_poisoned(static_cast<uint8_t*>(first) + 63));
  EXPECT_EQ(pool.Take(64), first);
  EXPECT_FALSE(__asan_address_is_poisoned(static_cast<uint8_t*>(first) + 63));
  pool.Give(first, 64);
  pool.Give(second, 64);
#else
  GTEST_SKIP() << "built without AddressSanitizer";
#endif
}

}  // namespace
}  // namespace tolvan
