#include "engine/storage/buffertable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/storage/bufferedfile.h"

namespace tolvan {
namespace {

// A buffered file only as the owner the buffers are made for.
class TOwnerFile : public TBufferedFile {
 public:
  explicit TOwnerFile(TOpenFileRegistry& files) : TBufferedFile(files, nullptr) {}
  [[noreturn]] void RaiseBuffersCorrupt() override { throw std::runtime_error("corrupt"); }
  void IncBlockCount() override {}
  uint32_t GetMaxBufferCount() const override { return 1; }
  uint32_t GetBlockSize() const override { return 4; }
  uint32_t GetBufferSize() const override { return 4; }
  int64_t GetDataOffset() const override { return 0; }
  uint32_t GetBlockCount() const override { return 0; }
  uint32_t GetChangeCount() const override { return 0; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void MarkHeaderDirty() override {}
  bool HeaderChanged() override { return false; }
};

struct BufferTableTest : ::testing::Test {
  TOpenFileRegistry files;
  TOwnerFile owner{files};
  TBufferTable table;

  std::unique_ptr<TBuffer> Buffer(uint32_t block) {
    auto b = std::make_unique<TBuffer>(owner);
    b->SetBlockNumber(block);
    return b;
  }
  std::set<uint32_t> Listed() const {
    std::set<uint32_t> blocks;
    table.ForEach([&](TBuffer& b) { EXPECT_TRUE(blocks.insert(b.BlockNumber()).second); });
    return blocks;
  }
};

TEST_F(BufferTableTest, DuplicatesAndBlockZeroAreRefused) {
  auto first = Buffer(7);
  TBuffer* listed = first.get();
  ASSERT_TRUE(table.Insert(first));
  EXPECT_EQ(first, nullptr);
  auto again = Buffer(7);
  EXPECT_FALSE(table.Insert(again));
  EXPECT_NE(again, nullptr);  // left with the caller
  auto zero = Buffer(0);
  EXPECT_FALSE(table.Insert(zero));
  EXPECT_EQ(table.Size(), 1u);
  EXPECT_EQ(table.Find(7), listed);
  EXPECT_EQ(table.Find(0), nullptr);

  // Only the listed object itself comes out under its number.
  EXPECT_EQ(table.Remove(again.get()), nullptr);
  EXPECT_EQ(table.Size(), 1u);
  std::unique_ptr<TBuffer> taken = table.Remove(listed);
  EXPECT_EQ(taken.get(), listed);
  EXPECT_EQ(table.Find(7), nullptr);
  EXPECT_EQ(table.Remove(listed), nullptr);
}

// Random inserts, removals and lookups against an ordered map, through many
// growths and the probe sequences that wrap round the end of the slots.
// Block numbers come from a narrow range, so that numbers meet again after
// their removal, and from the whole range, so that homes collide anywhere.
TEST_F(BufferTableTest, AgreesWithAnOrderedMap) {
  for (uint32_t range : {64u, 5000u, 0xFFFFFFFFu}) {
    const uint32_t seed = 20261212 + range;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", blocks up to " + std::to_string(range));
    std::mt19937 random(seed);
    std::map<uint32_t, TBuffer*> model;
    table.Clear();
    for (int step = 0; step < 20000; ++step) {
      uint32_t block = static_cast<uint32_t>(random() % range) + 1;
      switch (random() % 4) {
        case 0:
        case 1: {
          auto b = Buffer(block);
          TBuffer* raw = b.get();
          bool inserted = table.Insert(b);
          ASSERT_EQ(inserted, model.count(block) == 0);
          if (inserted) model[block] = raw;
          break;
        }
        case 2: {
          auto it = model.find(block);
          TBuffer* listed = it == model.end() ? nullptr : it->second;
          ASSERT_EQ(table.Find(block), listed);
          if (listed) {
            ASSERT_EQ(table.Remove(listed).get(), listed);
            model.erase(it);
          }
          break;
        }
        default: {
          auto it = model.find(block);
          ASSERT_EQ(table.Find(block), it == model.end() ? nullptr : it->second);
        }
      }
      ASSERT_EQ(table.Size(), model.size());
    }
    std::set<uint32_t> expected;
    for (const auto& [block, b] : model) {
      expected.insert(block);
      ASSERT_EQ(table.Find(block), b);
    }
    EXPECT_EQ(Listed(), expected);
  }
  table.Release();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find(1), nullptr);
  auto b = Buffer(1);
  EXPECT_TRUE(table.Insert(b));  // usable again after a release
}

// The blocks before the first listed one, from every start, both ways and
// over every length, agree with looking each block up: runs that start and
// end anywhere in a group, cross empty groups and groups not in the index.
TEST_F(BufferTableTest, UnlistedRunsAgreeWithBlockByBlockLookups) {
  for (uint32_t block : {5u, 16u, 17u, 31u, 40u, 47u, 80u}) {
    auto b = Buffer(block);
    ASSERT_TRUE(table.Insert(b));
  }
  // An empty group in the index.
  auto gone = Buffer(100);
  TBuffer* listed = gone.get();
  ASSERT_TRUE(table.Insert(gone));
  ASSERT_NE(table.Remove(listed), nullptr);
  for (bool backward : {false, true}) {
    for (uint32_t start = 1; start <= 120; ++start) {
      for (uint32_t count = 1; count <= (backward ? start : 60u); ++count) {
        uint32_t expected = count;
        for (uint32_t d = 0; d < count; ++d) {
          if (table.Find(backward ? start - d : start + d)) {
            expected = d;
            break;
          }
        }
        ASSERT_EQ(table.UnlistedRun(start, count, backward), expected)
            << start << (backward ? " down " : " up ") << count;
      }
    }
  }
}

// A whole group of 16 blocks is listed under another group's numbers, each
// buffer at its own place; a group not whole, a group not listed, or a
// target with any block listed is refused and nothing changes.
TEST_F(BufferTableTest, WholeGroupsAreRenumberedInPlace) {
  std::map<uint32_t, TBuffer*> byBlock;
  auto list = [&](uint32_t block) {
    auto b = Buffer(block);
    byBlock[block] = b.get();
    ASSERT_TRUE(table.Insert(b));
  };
  for (uint32_t n = 32; n <= 47; ++n) list(n);  // group 2, whole
  for (uint32_t n = 48; n <= 50; ++n) list(n);  // group 3, in part
  list(81);                                     // group 5, one block

  struct TCase {
    const char* What;
    uint32_t From, To;
  };
  for (const TCase& refused : {TCase{"group not whole", 3, 7}, TCase{"group not listed", 9, 7},
                               TCase{"target holds a block", 2, 5}}) {
    SCOPED_TRACE(refused.What);
    const std::set<uint32_t> before = Listed();
    EXPECT_FALSE(table.MoveGroup(refused.From, refused.To));
    EXPECT_EQ(Listed(), before);
  }

  ASSERT_TRUE(table.MoveGroup(2, 7));  // blocks 112 to 127
  EXPECT_EQ(table.Size(), 20u);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(table.Find(32 + i), nullptr);
    TBuffer* moved = table.Find(112 + i);
    ASSERT_EQ(moved, byBlock[32 + i]) << i;
    moved->SetBlockNumber(112 + i);  // the caller's part
  }
  EXPECT_EQ(table.Find(49), byBlock[49]);
  EXPECT_EQ(table.Find(81), byBlock[81]);
  // Listed under the new numbers as any other buffer.
  EXPECT_EQ(table.Remove(byBlock[40]).get(), byBlock[40]);
  EXPECT_EQ(table.Find(120), nullptr);
  auto again = Buffer(40);
  EXPECT_TRUE(table.Insert(again));
  EXPECT_EQ(table.Size(), 20u);
}

// A group a lookup found unlisted is found as soon as it is listed, however
// it comes into the index: a block inserted, a whole group renumbered into
// it, part of a group moved into it.
TEST_F(BufferTableTest, AGroupFoundUnlistedIsFoundOnceListed) {
  struct TCase {
    const char* What;
    bool (*List)(BufferTableTest&);
    uint32_t Block;  // listed afterwards
  };
  const TCase cases[] = {
      {"inserted",
       [](BufferTableTest& t) {
         auto b = t.Buffer(101);
         return t.table.Insert(b);
       },
       101},
      {"group renumbered", [](BufferTableTest& t) { return t.table.MoveGroup(2, 6); }, 96},
      {"part moved", [](BufferTableTest& t) { return t.table.MoveGroup(2, 6, 0x0003); }, 97},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    table.Release();
    for (uint32_t n = 32; n <= 47; ++n) {
      auto b = Buffer(n);
      ASSERT_TRUE(table.Insert(b));
    }
    for (uint32_t n = 96; n <= 111; ++n) EXPECT_EQ(table.Find(n), nullptr);
    ASSERT_TRUE(c.List(*this));
    EXPECT_NE(table.Find(c.Block), nullptr);
    EXPECT_EQ(table.Find(200), nullptr);
  }
}

// Some of a group's buffers move to another group that holds buffers of its
// own, or to a group not listed yet; places taken there, or places `from`
// does not hold, are refused and nothing changes.
TEST_F(BufferTableTest, PartsOfGroupsMoveIntoOtherGroups) {
  std::map<uint32_t, TBuffer*> byBlock;
  auto list = [&](uint32_t block) {
    auto b = Buffer(block);
    byBlock[block] = b.get();
    ASSERT_TRUE(table.Insert(b));
  };
  for (uint32_t n : {33u, 34u, 35u, 40u, 64u, 72u}) list(n);  // groups 2 and 4
  constexpr TBufferTable::TPlaces k123 = 0b1110, k8 = 1u << 8, k89 = 0b11u << 8;

  struct TCase {
    const char* What;
    uint32_t From, To;
    TBufferTable::TPlaces Places;
  };
  for (const TCase& refused :
       {TCase{"a place from does not hold", 2, 5, k89}, TCase{"a place the target holds", 2, 4, k8},
        TCase{"no place", 2, 5, 0}}) {
    SCOPED_TRACE(refused.What);
    const std::set<uint32_t> before = Listed();
    EXPECT_FALSE(table.MoveGroup(refused.From, refused.To, refused.Places));
    EXPECT_EQ(Listed(), before);
  }

  ASSERT_TRUE(table.MoveGroup(2, 4, k123));  // 33-35 as 65-67, beside 64 and 72
  for (uint32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(table.Find(32 + i), nullptr);
    ASSERT_EQ(table.Find(64 + i), byBlock[32 + i]) << i;
    byBlock[32 + i]->SetBlockNumber(64 + i);
  }
  ASSERT_TRUE(table.MoveGroup(2, 9, k8));  // 40 as 152, a group of its own
  EXPECT_EQ(table.Find(40), nullptr);
  ASSERT_EQ(table.Find(152), byBlock[40]);
  byBlock[40]->SetBlockNumber(152);
  EXPECT_EQ(Listed(), (std::set<uint32_t>{64, 65, 66, 67, 72, 152}));
  EXPECT_EQ(table.Size(), 6u);
  // Moved buffers leave from their new group; the emptied group takes blocks.
  EXPECT_EQ(table.Remove(byBlock[35]).get(), byBlock[35]);
  EXPECT_EQ(table.Find(67), nullptr);
  auto again = Buffer(40);
  EXPECT_TRUE(table.Insert(again));
}

// A scan whose runs do not line up with groups moves each group's buffers
// on in parts: the groups it empties leave the index, which keeps its first
// size however far the scan goes.
TEST_F(BufferTableTest, GroupsEmptiedByMovesLeaveTheIndex) {
  auto first = Buffer(1), second = Buffer(2);
  TBuffer* const a = first.get();
  TBuffer* const b = second.get();
  ASSERT_TRUE(table.Insert(first));
  ASSERT_TRUE(table.Insert(second));
  const size_t slots = table.IndexSlots();
  for (uint32_t group = 0; group < 5000; ++group) {
    ASSERT_TRUE(table.MoveGroup(group, group + 1, TBufferTable::PlaceBit(1))) << group;
    a->SetBlockNumber(a->BlockNumber() + 16);
    ASSERT_TRUE(table.MoveGroup(group, group + 1, TBufferTable::PlaceBit(2))) << group;
    b->SetBlockNumber(b->BlockNumber() + 16);
  }
  EXPECT_EQ(table.IndexSlots(), slots);
  EXPECT_EQ(table.Find(5000 * 16 + 1), a);
  EXPECT_EQ(table.Find(5000 * 16 + 2), b);
  EXPECT_EQ(table.Find(4999 * 16 + 1), nullptr);
  EXPECT_EQ(Listed(), (std::set<uint32_t>{5000 * 16 + 1, 5000 * 16 + 2}));
}

// A cache at its limit reading scattered blocks: every new block comes as a
// listed one leaves, so groups empty and fill all the time and the index is
// rebuilt again and again at one size. Lookups must agree with the model
// throughout, blocks of emptied groups included.
TEST_F(BufferTableTest, AgreesWithAnOrderedMapAtASteadySize) {
  for (uint32_t range : {2000u, 200000u}) {
    const uint32_t seed = 20261213 + range;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", blocks up to " + std::to_string(range));
    std::mt19937 random(seed);
    std::map<uint32_t, TBuffer*> model;
    std::vector<uint32_t> listed;
    table.Clear();
    for (int step = 0; step < 30000; ++step) {
      const uint32_t block = static_cast<uint32_t>(random() % range) + 1;
      if (model.count(block) == 0) {
        auto b = Buffer(block);
        model[block] = b.get();
        ASSERT_TRUE(table.Insert(b));
        listed.push_back(block);
      }
      ASSERT_EQ(table.Find(block), model[block]);
      if (listed.size() > 300) {
        const size_t at = random() % listed.size();
        const uint32_t victim = listed[at];
        listed[at] = listed.back();
        listed.pop_back();
        ASSERT_EQ(table.Remove(model[victim]).get(), model[victim]);
        model.erase(victim);
        ASSERT_EQ(table.Find(victim), nullptr);
      }
      ASSERT_EQ(table.Size(), model.size());
    }
    for (const auto& [block, b] : model) ASSERT_EQ(table.Find(block), b);
  }
}

// A group whose buffers all left stays listed empty until the index is
// rebuilt: its blocks are not found, a block of it can be listed again, and
// a whole group renumbered onto it takes its place.
TEST_F(BufferTableTest, EmptiedGroupsAreNeitherFoundNorInTheWay) {
  std::map<uint32_t, TBuffer*> byBlock;
  for (uint32_t n = 16; n <= 31; ++n) {  // group 1, whole
    auto b = Buffer(n);
    byBlock[n] = b.get();
    ASSERT_TRUE(table.Insert(b));
  }
  auto lone = Buffer(50);  // group 3
  TBuffer* raw = lone.get();
  ASSERT_TRUE(table.Insert(lone));
  lone = table.Remove(raw);
  ASSERT_EQ(lone.get(), raw);
  EXPECT_EQ(table.Find(50), nullptr);
  EXPECT_EQ(table.Remove(raw), nullptr);
  EXPECT_EQ(Listed().size(), 16u);

  ASSERT_TRUE(table.MoveGroup(1, 3));
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(table.Find(16 + i), nullptr);
    ASSERT_EQ(table.Find(48 + i), byBlock[16 + i]) << i;
    byBlock[16 + i]->SetBlockNumber(48 + i);
  }
  auto back = Buffer(20);  // group 1 again
  EXPECT_TRUE(table.Insert(back));
  EXPECT_EQ(table.Size(), 17u);
}

}  // namespace
}  // namespace tolvan
