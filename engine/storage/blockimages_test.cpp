#include "engine/storage/blockimages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tolvan {
namespace {

// Random reads (a miss reads the block's chunk, sometimes short), cuts and
// drops of byte ranges, and clears, compared with an ordered map of the
// chunks held. Slots are reused in turn, as the images document, so the
// model knows which chunk each read evicts. Every image found must carry
// the block number and the read that filled it; a stale slot would show an
// older read or another block. Block numbers come from a narrow range (many
// hits, chunks read again after a drop) and from the whole range (chunk
// numbers scattered over the index).
TEST(BlockImagesTest, AgreeWithAnOrderedMap) {
  constexpr uint32_t kBlockSize = 1024;
  constexpr uint32_t kSlots = 37;
  struct THeld {
    uint32_t Blocks;
    uint8_t Read;  // which read filled the chunk, modulo 256
  };
  for (uint32_t range : {400u, 0xFFFFFFFFu}) {
    const uint32_t seed = 20261213 + range;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", blocks up to " + std::to_string(range));
    std::mt19937 random(seed);
    TBlockImages images;
    images.Configure(kBlockSize, uint64_t{kSlots} * TBlockImages::kChunkBytes + 100);
    ASSERT_TRUE(images.Enabled());
    const uint32_t perChunk = images.BlocksPerChunk();
    ASSERT_EQ(perChunk, 4u);
    const int64_t chunkBytes = images.ChunkBytes();

    std::map<uint32_t, THeld> model;                     // chunk number -> held
    std::vector<std::optional<uint32_t>> slots(kSlots);  // chunk number per slot
    uint32_t hand = 0;
    uint8_t reads = 0;
    auto below = [&](int64_t n) {
      return static_cast<int64_t>(random() % static_cast<uint64_t>(n));
    };
    auto forget = [&](uint32_t number) {
      if (model.erase(number) == 0) return;
      for (auto& slot : slots) {
        if (slot == number) slot.reset();
      }
    };
    auto check = [&](uint32_t block) {
      const uint8_t* image = images.Find(block);
      const auto held = block == 0 ? model.end() : model.find((block - 1) / perChunk);
      const bool expected = held != model.end() && (block - 1) % perChunk < held->second.Blocks;
      ASSERT_EQ(image != nullptr, expected) << "block " << block;
      if (!image) return;
      uint32_t stored = 0;
      std::memcpy(&stored, image, 4);
      EXPECT_EQ(stored, block);
      EXPECT_EQ(image[4], held->second.Read) << "block " << block;
    };

    for (int step = 0; step < 20000; ++step) {
      const uint32_t block = static_cast<uint32_t>(random() % range) + 1;
      const uint32_t number = (block - 1) / perChunk;
      const int64_t offset = int64_t{number} * chunkBytes + below(chunkBytes);
      switch (random() % 8) {
        case 0: {  // a cut: every chunk from the one holding `offset` on
          images.Drop(offset, -1);
          std::erase_if(
              model, [&](const auto& held) { return int64_t{held.first} >= offset / chunkBytes; });
          for (auto& slot : slots) {
            if (slot && model.count(*slot) == 0) slot.reset();
          }
          break;
        }
        case 1: {  // a write: the chunks it touches, few or many
          const int64_t count =
              1 + (random() % 2 ? below(3 * chunkBytes) : below(int64_t{range} * kBlockSize / 2));
          images.Drop(offset, count);
          const auto first = offset / chunkBytes;
          const auto last = (offset + count - 1) / chunkBytes;
          for (auto it = model.lower_bound(static_cast<uint32_t>(first)); it != model.end();) {
            if (int64_t{it->first} > last) break;
            const uint32_t gone = (it++)->first;
            forget(gone);
          }
          break;
        }
        case 2:
          if (random() % 50 == 0) {
            images.Clear();
            model.clear();
            slots.assign(kSlots, std::nullopt);
          }
          break;
        default: {  // a read: found, else the chunk is read
          check(block);
          if (images.Find(block)) break;
          const uint32_t first = images.FirstBlockOfChunk(block);
          ASSERT_EQ(first, number * perChunk + 1);
          uint8_t* target = images.Prepare(block);
          forget(number);
          if (slots[hand]) forget(*slots[hand]);
          const uint32_t slot = hand;
          hand = (hand + 1) % kSlots;
          ++reads;
          for (uint32_t k = 0; k < perChunk; ++k) {
            const uint32_t at = first + k;
            std::memcpy(target + size_t{k} * kBlockSize, &at, 4);
            target[size_t{k} * kBlockSize + 4] = reads;
          }
          // A short read near the end of the file; none at all now and then.
          const uint32_t whole =
              random() % 4 == 0 ? static_cast<uint32_t>(random() % perChunk) : perChunk;
          images.Commit(block, whole);
          if (whole > 0) {
            model[number] = {whole, reads};
            slots[slot] = number;
          }
          check(block);
        }
      }
      ASSERT_EQ(images.ChunkCount(), model.size());
    }
    for (const auto& [number, held] : model) {
      for (uint32_t k = 0; k < perChunk; ++k) check(number * perChunk + 1 + k);
    }
    images.Release();
    EXPECT_EQ(images.ChunkCount(), 0u);
    EXPECT_EQ(images.Find(1), nullptr);
  }
}

// Parked (dirty) blocks keep their chunk: it is neither evicted for another
// chunk nor read again over them, until a write through the file covers
// them whole; with every slot holding one, no chunk can be read at all.
TEST(BlockImagesTest, DirtyChunksStayUntilWrittenWhole) {
  constexpr uint32_t kBlockSize = 1024;  // four blocks a chunk
  TBlockImages images;
  images.Configure(kBlockSize, 2 * TBlockImages::kChunkBytes);
  ASSERT_TRUE(images.Enabled());
  auto read = [&](uint32_t block, uint32_t whole) {
    uint8_t* target = images.Prepare(block);
    if (target) images.Commit(block, whole);
    return target != nullptr;
  };
  ASSERT_TRUE(read(1, 4));  // chunk 0 in slot 0
  ASSERT_TRUE(read(5, 3));  // chunk 1 in slot 1, blocks 5..7
  images.Mutable(2)[0] = 0xAB;
  images.SetDirty(2, true);
  EXPECT_EQ(images.DirtyCount(), 1u);
  EXPECT_TRUE(images.AnyDirtyIn(1, 3));
  EXPECT_FALSE(images.AnyDirtyIn(3, 8));

  ASSERT_TRUE(read(9, 4));  // chunk 2 takes slot 1, not the dirty slot 0
  EXPECT_NE(images.Find(2), nullptr);
  EXPECT_EQ(images.Find(5), nullptr);
  EXPECT_EQ(images.Find(2)[0], 0xAB);
  images.SetDirty(10, true);
  EXPECT_FALSE(read(13, 4)) << "every slot holds a dirty block";
  EXPECT_FALSE(read(5, 4)) << "every slot holds a dirty block";
  EXPECT_EQ(images.DirtyBlocks(), (std::vector<uint32_t>{2, 10}));
  EXPECT_EQ(images.DirtyBlocksIn(0, kBlockSize), (std::vector<uint32_t>{2}));

  // Writes: a part of block 2 leaves it dirty, all of it makes it clean;
  // the images take the bytes either way.
  std::vector<uint8_t> bytes(2 * kBlockSize, 0x5C);
  images.Store(kBlockSize + 10, bytes.data(), 100);
  EXPECT_TRUE(images.IsDirty(2));
  EXPECT_EQ(images.Find(2)[10], 0x5C);
  images.Store(kBlockSize / 2, bytes.data(), 2 * kBlockSize);
  EXPECT_FALSE(images.IsDirty(2));
  EXPECT_EQ(images.Find(2)[0], 0x5C);
  EXPECT_EQ(images.DirtyCount(), 1u);

  // Slot 0 is clean again and is the one reused; a drop loses block 10.
  ASSERT_TRUE(read(13, 4));
  EXPECT_EQ(images.Find(1), nullptr);
  images.Drop(9 * int64_t{kBlockSize}, 1);
  EXPECT_EQ(images.DirtyCount(), 0u);
  EXPECT_EQ(images.Find(10), nullptr);
}

// A chunk read short (where the file then ended) takes the blocks a later
// write carries whole on from its last held block, and only those: a write
// that starts past that end, or the part of a block written short, leaves
// no image of bytes the disk may not hold.
TEST(BlockImagesTest, AShortChunkTakesTheBlocksWrittenOnFromItsEnd) {
  constexpr uint32_t kBlockSize = 1024;  // four blocks a chunk
  struct TCase {
    const char* Name;
    int64_t Offset;  // of the write, in the block area
    int64_t Count;
    uint32_t Held;  // blocks of chunk 0 held after it, of 2 before
  };
  const TCase cases[] = {
      {"from the end, one block", 2 * kBlockSize, kBlockSize, 3},
      {"from the end, past the chunk", 2 * kBlockSize, 5 * kBlockSize, 4},
      {"over the end, one block and a half", kBlockSize, kBlockSize * 5 / 2, 3},
      {"from the end, part of a block", 2 * kBlockSize, kBlockSize / 2, 2},
      {"past a gap", 3 * kBlockSize, kBlockSize, 2},
      {"within the held blocks", 0, kBlockSize, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBlockImages images;
    images.Configure(kBlockSize, 2 * TBlockImages::kChunkBytes);
    uint8_t* target = images.Prepare(1);
    ASSERT_NE(target, nullptr);
    std::memset(target, 0x11, TBlockImages::kChunkBytes);
    images.Commit(1, 2);
    const std::vector<uint8_t> bytes(static_cast<size_t>(c.Count), 0x77);
    images.Store(c.Offset, bytes.data(), c.Count);
    for (uint32_t block = 1; block <= 4; ++block) {
      const uint8_t* image = images.Find(block);
      ASSERT_EQ(image != nullptr, block <= c.Held) << "block " << block;
      if (!image) continue;
      const int64_t start = int64_t{block - 1} * kBlockSize;
      for (int64_t at = start; at < start + kBlockSize; at += kBlockSize / 4) {
        const bool written = at >= c.Offset && at < c.Offset + c.Count;
        ASSERT_EQ(image[at - start], written ? 0x77 : 0x11) << "byte " << at;
      }
      EXPECT_TRUE(images.HoldsDiskImage(block)) << "block " << block;
    }
  }
}

}  // namespace
}  // namespace tolvan
