// The list of locked ranges of one base file: which ranges it admits beside
// the ones held, and the lengths it gives back on removal.
#include "engine/storage/rangelocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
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

// 512 ranges with gaps between them, the last one added into the gap it
// leaves among the others, wherever that gap lies (a long list keeps its
// ranges in parts that split as they fill): every range is listed at its
// place and every gap stays free.
TEST(RangeList, TheLastOfManyRangesGoesToItsPlaceWhereverItLies) {
  constexpr int64_t kRanges = 512;
  for (const int64_t last : {int64_t{0}, int64_t{255}, int64_t{256}, int64_t{257}, int64_t{258},
                             int64_t{511}}) {
    SCOPED_TRACE(last);
    TRangeList list;
    for (int64_t i = 0; i < kRanges; ++i) {
      if (i != last) {
        ASSERT_TRUE(list.Add(10 * i, 2));
      }
    }
    ASSERT_TRUE(list.Add(10 * last, 2));
    EXPECT_EQ(list.Count(), static_cast<size_t>(kRanges));
    for (int64_t i = 0; i < kRanges; ++i) {
      ASSERT_EQ(list.LengthAt(10 * i), 2) << i;
      ASSERT_TRUE(list.CanAdd(10 * i + 2, 8)) << i;
    }
  }
}

// Record locks of a run of appended neighbours taken in one step: each byte
// is listed alone, so that each is released alone; a run that meets a held
// range adds nothing.
// A table lock may stand in for a caller's record bytes only when they are
// all the list holds in its span: one more byte (another session's), or a
// range across either end, refuses it.
TEST(RangeList, OnlyWithinCountsTheRangesInsideASpan) {
  TRangeList list;
  ASSERT_TRUE(list.AddBytes(1000, 50));  // the caller's record bytes
  ASSERT_TRUE(list.Add(5000, 10));       // a semaphore-like range outside
  struct TCase {
    const char* What;
    int64_t Offset, Length;
    size_t Own;
    bool Only;
  } cases[] = {{"exactly the caller's bytes", 900, 2000, 50, true},
               {"fewer claimed than held", 900, 2000, 49, false},
               {"more claimed than held", 900, 2000, 51, false},
               {"a range across the end", 900, 4105, 51, false},
               {"nothing held there", 0, 900, 0, true}};
  for (const TCase& c : cases) {
    EXPECT_EQ(list.OnlyWithin(c.Offset, c.Length, c.Own), c.Only) << c.What;
  }
  ASSERT_TRUE(list.AddBytes(1500, 1));  // another session's record
  EXPECT_FALSE(list.OnlyWithin(900, 2000, 50));
  EXPECT_TRUE(list.OnlyWithin(900, 2000, 51));
}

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

// The list against a plain model that notes, for each byte of a window,
// the start of the range holding it: random adds (single ranges and spans
// of bytes, so that spans join, split and meet ranges), removals and
// queries, every answer and the whole window compared after each step.
class TByteModel {
 public:
  // The window [base, base + size), its last byte at most the largest
  // position; every byte outside it is free.
  TByteModel(int64_t base, int64_t size) : Base_(base), Owner_(static_cast<size_t>(size), kFree) {}

  bool CanAdd(int64_t offset, int64_t length) const {
    int64_t last = 0;
    if (offset < 0 || length <= 0 || __builtin_add_overflow(offset, length - 1, &last)) {
      return false;
    }
    for (int64_t byte = offset;; ++byte) {
      if (Owner(byte) != kFree) return false;
      if (byte == last) return true;
    }
  }
  bool Add(int64_t offset, int64_t length, bool bytes) {
    if (!CanAdd(offset, length)) return false;
    for (int64_t i = 0; i < length; ++i) {
      Set(offset + i, bytes ? offset + i : offset, bytes ? 1 : length);
    }
    return true;
  }
  int64_t LengthAt(int64_t offset) const {
    return Owner(offset) == offset ? Length_.at(offset) : 0;
  }
  int64_t Remove(int64_t offset) {
    const int64_t length = LengthAt(offset);
    for (int64_t i = 0; i < length; ++i) Set(offset + i, kFree, 0);
    return length;
  }
  bool Tiles(int64_t offset, int64_t length) const {
    if (offset < 0 || length <= 0 || offset > std::numeric_limits<int64_t>::max() - length) {
      return false;
    }
    const int64_t last = offset + (length - 1);
    for (int64_t next = offset; LengthAt(next) > 0;) {
      const int64_t rangeLast = next + (LengthAt(next) - 1);
      if (rangeLast >= last) return rangeLast == last;
      next = rangeLast + 1;
    }
    return false;
  }
  void RemoveWithin(int64_t offset, int64_t length) {
    for (size_t i = 0; i < Owner_.size(); ++i) {
      const int64_t byte = Byte(i);
      if (byte >= offset && byte - offset < length) Remove(byte);
    }
  }
  size_t Count() const {
    size_t count = 0;
    for (size_t i = 0; i < Owner_.size(); ++i) count += Owner_[i] == Byte(i) ? 1 : 0;
    return count;
  }
  size_t Size() const { return Owner_.size(); }
  int64_t Byte(size_t i) const { return Base_ + static_cast<int64_t>(i); }

 private:
  static constexpr int64_t kFree = -1;
  int64_t Owner(int64_t byte) const {
    if (byte < Base_ || byte - Base_ >= static_cast<int64_t>(Owner_.size())) return kFree;
    return Owner_[static_cast<size_t>(byte - Base_)];
  }
  void Set(int64_t byte, int64_t owner, int64_t length) {
    Owner_.at(static_cast<size_t>(byte - Base_)) = owner;
    if (owner == byte) Length_[byte] = length;
  }

  int64_t Base_;
  std::vector<int64_t> Owner_;
  std::map<int64_t, int64_t> Length_;  // by start, valid while the start is held
};

// Removes the range that starts at `offset` from both, comparing the
// answers and the lengths given back.
void RemoveFromBoth(TRangeList& list, TByteModel& model, int64_t offset) {
  int64_t removed = -1;
  const int64_t expected = model.Remove(offset);
  ASSERT_EQ(list.Remove(offset, &removed), expected > 0) << offset;
  if (expected > 0) {
    ASSERT_EQ(removed, expected) << offset;
  }
}

struct TModelCase {
  const char* Name;
  uint64_t Seed;
  int64_t Base;  // the window's first byte; its last is at most the largest position
};

std::ostream& operator<<(std::ostream& out, const TModelCase& c) { return out << c.Name; }

class RangeListModelTest : public testing::TestWithParam<TModelCase> {};

TEST_P(RangeListModelTest, AnswersAsAByteByByteModel) {
  constexpr int64_t kWindow = 160, kLongest = 24;
  const TModelCase& c = GetParam();
  const int64_t size =
      std::min(kWindow + kLongest - 1, std::numeric_limits<int64_t>::max() - c.Base) + 1;
  TByteModel model(c.Base, size);
  TRangeList list;
  std::mt19937_64 random(c.Seed);
  const auto draw = [&](int64_t below) {
    return static_cast<int64_t>(random() % static_cast<uint64_t>(below));
  };
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const int64_t offset = c.Base + draw(kWindow);
    // Mostly single bytes and short spans, now and then a long one or none.
    const int64_t length = draw(4) == 0 ? draw(kLongest + 2) : 1 + draw(3);
    switch (draw(8)) {
      case 0:
      case 1:
        ASSERT_EQ(list.Add(offset, length), model.Add(offset, length, false))
            << offset << '+' << length;
        break;
      case 2:
      case 3:
        ASSERT_EQ(list.AddBytes(offset, length), model.Add(offset, length, true))
            << offset << '+' << length;
        break;
      case 4:
      case 5: ASSERT_NO_FATAL_FAILURE(RemoveFromBoth(list, model, offset)); break;
      case 6: {
        const bool tiled = model.Tiles(offset, length);
        ASSERT_EQ(list.Tiles(offset, length), tiled) << offset << '+' << length;
        if (tiled || draw(2) == 0) {
          list.RemoveWithin(offset, length);
          model.RemoveWithin(offset, length);
        }
        break;
      }
      default:
        ASSERT_EQ(list.CanAdd(offset, length), model.CanAdd(offset, length))
            << offset << '+' << length;
        ASSERT_EQ(list.LengthAt(offset), model.LengthAt(offset)) << offset;
        break;
    }
    ASSERT_EQ(list.Count(), model.Count());
    for (size_t i = 0; i < model.Size(); ++i) {
      const int64_t byte = model.Byte(i);
      ASSERT_EQ(list.LengthAt(byte), model.LengthAt(byte)) << byte;
      ASSERT_EQ(list.CanAdd(byte, 1), model.CanAdd(byte, 1)) << byte;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RangeListModelTest,
                         testing::Values(TModelCase{"FromZeroSeed1", 1, 0},
                                         TModelCase{"FromZeroSeed20261214", 20261214, 0},
                                         TModelCase{"InTheMiddleSeed77", 77, int64_t{1} << 40},
                                         TModelCase{"ToTheLargestPositionSeed5", 5,
                                                    std::numeric_limits<int64_t>::max() - 159},
                                         TModelCase{"ToTheLargestPositionSeed9001", 9001,
                                                    std::numeric_limits<int64_t>::max() - 159}),
                         [](const testing::TestParamInfo<TModelCase>& info) {
                           return info.param.Name;
                         });

// Thousands of scattered runs, as a transaction's locks of records taken in
// no order: the list keeps them in chunks, so searches, joins, splits and
// removals reach across the chunks' bounds. Every answer is compared with
// the model, and the whole window now and then.
class RangeListManyRunsTest : public testing::TestWithParam<TModelCase> {};

TEST_P(RangeListManyRunsTest, AnswersAsAByteByByteModel) {
  constexpr int64_t kWindow = 8000, kLongest = 3000;
  const TModelCase& c = GetParam();
  TByteModel model(c.Base, kWindow + kLongest);
  TRangeList list;
  std::mt19937_64 random(c.Seed);
  const auto draw = [&](int64_t below) {
    return static_cast<int64_t>(random() % static_cast<uint64_t>(below));
  };
  const auto sameWindow = [&] {
    ASSERT_EQ(list.Count(), model.Count());
    for (size_t i = 0; i < model.Size(); ++i) {
      const int64_t byte = model.Byte(i);
      ASSERT_EQ(list.LengthAt(byte), model.LengthAt(byte)) << byte;
      ASSERT_EQ(list.CanAdd(byte, 1), model.CanAdd(byte, 1)) << byte;
    }
  };
  // Every third byte first, in random order: runs that join nothing.
  std::vector<int64_t> thirds;
  for (int64_t byte = c.Base; byte < c.Base + kWindow; byte += 3) thirds.push_back(byte);
  std::shuffle(thirds.begin(), thirds.end(), random);
  for (const int64_t byte : thirds) {
    const bool bytes = draw(2) == 0;
    ASSERT_EQ(bytes ? list.AddBytes(byte, 1) : list.Add(byte, 1), model.Add(byte, 1, bytes));
  }
  ASSERT_NO_FATAL_FAILURE(sameWindow());
  for (int step = 0; step < 12000; ++step) {
    SCOPED_TRACE(step);
    const int64_t offset = c.Base + draw(kWindow);
    const int64_t length = draw(8) == 0 ? 1 + draw(kLongest) : 1 + draw(3);
    switch (draw(4)) {
      case 0:
        ASSERT_EQ(list.AddBytes(offset, length), model.Add(offset, length, true))
            << offset << '+' << length;
        break;
      case 1:
        ASSERT_EQ(list.Add(offset, length), model.Add(offset, length, false))
            << offset << '+' << length;
        break;
      case 2: ASSERT_NO_FATAL_FAILURE(RemoveFromBoth(list, model, offset)); break;
      default: {
        ASSERT_EQ(list.Tiles(offset, length), model.Tiles(offset, length))
            << offset << '+' << length;
        if (draw(8) == 0) {
          list.RemoveWithin(offset, length);
          model.RemoveWithin(offset, length);
        }
        break;
      }
    }
    ASSERT_EQ(list.Count(), model.Count());
    if (step % 1000 == 999) {
      ASSERT_NO_FATAL_FAILURE(sameWindow());
    }
  }
  ASSERT_NO_FATAL_FAILURE(sameWindow());
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, RangeListManyRunsTest,
    testing::Values(TModelCase{"FromZeroSeed3", 3, 0},
                    TModelCase{"InTheMiddleSeed20261216", 20261216, int64_t{1} << 40}),
    [](const testing::TestParamInfo<TModelCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace tolvan
