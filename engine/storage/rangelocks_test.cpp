// The list of locked ranges of one base file: which ranges it admits beside
// the ones held, and the lengths it gives back on removal.
#include "engine/storage/rangelocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace tolvan {
namespace {

struct TAddCase {
  const char* Name;
  int64_t Offset, Length;
  bool Admitted;
};

std::ostream& operator<<(std::ostream& out, const TAddCase& c) { return out << c.Name; }

class RangeListAddTest : public testing::TestWithParam<TAddCase> {};

// Held: [100, 109] and [200, 200].
TEST_P(RangeListAddTest, AdmitsOnlyRangesThatOverlapNone) {
  TRangeList list;
  ASSERT_TRUE(list.Add(100, 10));
  ASSERT_TRUE(list.Add(200, 1));
  const TAddCase& c = GetParam();
  EXPECT_EQ(list.CanAdd(c.Offset, c.Length), c.Admitted);
  EXPECT_EQ(list.Add(c.Offset, c.Length), c.Admitted);
  EXPECT_EQ(list.Count(), c.Admitted ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeListAddTest,
    testing::Values(
        TAddCase{"AdjacentBefore", 90, 10, true}, TAddCase{"AdjacentAfter", 110, 90, true},
        TAddCase{"Between", 150, 5, true}, TAddCase{"SameStart", 100, 1, false},
        TAddCase{"ReachesIntoTheNext", 95, 6, false},
        TAddCase{"StartsInsideThePrevious", 109, 2, false}, TAddCase{"CoversOne", 150, 100, false},
        TAddCase{"ZeroLength", 150, 0, false}, TAddCase{"NegativeOffset", -5, 2, false},
        TAddCase{"PastTheLargestPosition", std::numeric_limits<int64_t>::max(), 2, false}),
    [](const testing::TestParamInfo<TAddCase>& info) { return info.param.Name; });

TEST(RangeList, RemovalGivesTheLengthAndFreesTheRange) {
  TRangeList list;
  ASSERT_TRUE(list.Add(100, 10));
  EXPECT_EQ(list.LengthAt(100), 10);
  EXPECT_EQ(list.LengthAt(101), 0);
  int64_t length = 0;
  EXPECT_FALSE(list.Remove(105, &length));
  EXPECT_TRUE(list.Remove(100, &length));
  EXPECT_EQ(length, 10);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(list.Add(105, 1));
}

struct TTileCase {
  const char* Name;
  int64_t Offset, Length;
  bool Tiled;
};

std::ostream& operator<<(std::ostream& out, const TTileCase& c) { return out << c.Name; }

class RangeListTilesTest : public testing::TestWithParam<TTileCase> {};

// Held: [100, 102] in three bytes, [103, 105] in one range, [107, 107], and
// [200, 209]. A span the held ranges tile is released whole; any other is
// refused and nothing of it goes.
TEST_P(RangeListTilesTest, ReleasesOnlySpansTheHeldRangesCoverExactly) {
  TRangeList list;
  for (const auto& [offset, length] : std::vector<std::pair<int64_t, int64_t>>{
           {100, 1}, {101, 1}, {102, 1}, {103, 3}, {107, 1}, {200, 10}}) {
    ASSERT_TRUE(list.Add(offset, length));
  }
  const TTileCase& c = GetParam();
  EXPECT_EQ(list.Tiles(c.Offset, c.Length), c.Tiled);
  if (!c.Tiled) return;
  list.RemoveWithin(c.Offset, c.Length);
  EXPECT_TRUE(list.CanAdd(c.Offset, c.Length));
  EXPECT_FALSE(list.CanAdd(c.Offset - 1, c.Length + 2));  // the neighbours stay
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeListTilesTest,
    testing::Values(TTileCase{"OneByte", 101, 1, true}, TTileCase{"ARunOfBytes", 100, 3, true},
                    TTileCase{"BytesAndARange", 101, 5, true},
                    TTileCase{"NotFromAStart", 104, 2, false},
                    TTileCase{"EndsInsideARange", 100, 5, false},
                    TTileCase{"OverAGap", 103, 5, false}, TTileCase{"PastTheLast", 107, 2, false},
                    TTileCase{"NothingHeld", 150, 3, false}, TTileCase{"ZeroLength", 100, 0, false},
                    TTileCase{"PastTheLargestPosition", 200, std::numeric_limits<int64_t>::max(),
                              false}),
    [](const testing::TestParamInfo<TTileCase>& info) { return info.param.Name; });

// Record locks of a transaction: one byte each, in falling positions.
TEST(RangeList, ManyRecordLocksInFallingOrder) {
  TRangeList list;
  const int64_t base = int64_t{1} << 40;
  for (int64_t n = 1; n <= 20000; ++n) ASSERT_TRUE(list.Add(base - n, 1));
  EXPECT_FALSE(list.CanAdd(base - 20000, 20000));
  EXPECT_TRUE(list.CanAdd(base - 20001, 1));
  for (int64_t n = 1; n <= 20000; n += 2) ASSERT_TRUE(list.Remove(base - n));
  EXPECT_EQ(list.Count(), 10000u);
  EXPECT_TRUE(list.CanAdd(base - 1, 1));
  EXPECT_FALSE(list.CanAdd(base - 2, 1));
}

// Record locks of a run of appended neighbours taken in one step: each byte
// is listed alone, so that each is released alone; a run that meets a held
// range adds nothing.
TEST(RangeList, ARunOfBytesIsListedByteByByte) {
  TRangeList list;
  const int64_t base = int64_t{1} << 40;
  ASSERT_TRUE(list.Add(base - 1, 1));
  ASSERT_TRUE(list.Add(base - 20, 1));
  EXPECT_FALSE(list.AddBytes(base - 22, 3));
  EXPECT_FALSE(list.AddBytes(base - 10, 0));
  EXPECT_EQ(list.Count(), 2u);
  ASSERT_TRUE(list.AddBytes(base - 19, 18));
  EXPECT_EQ(list.Count(), 20u);
  for (int64_t byte = base - 19; byte <= base - 2; ++byte) {
    EXPECT_EQ(list.LengthAt(byte), 1) << base - byte;
  }
  EXPECT_TRUE(list.Tiles(base - 20, 20));
  ASSERT_TRUE(list.Remove(base - 10));
  EXPECT_TRUE(list.CanAdd(base - 10, 1));
  EXPECT_FALSE(list.CanAdd(base - 11, 2));
  EXPECT_FALSE(list.CanAdd(base - 10, 2));
}

}  // namespace
}  // namespace tolvan
