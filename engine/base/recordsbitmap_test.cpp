#include "engine/base/recordsbitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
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

// Small sets in large bitmaps (the bitmap works only on the words its set
// records span): random operations between three bitmaps, each checked
// against plain lists of records after every step.
TEST(RecordsBitmapTest, SmallSetsInLargeBitmapsFollowPlainLists) {
  std::mt19937 random(23);
  constexpr uint32_t kSize = 2000;
  TRecordsBitmap bitmaps[3];
  std::vector<bool> model[3];
  for (int i = 0; i < 3; ++i) {
    bitmaps[i].SetSize(kSize);
    model[i].assign(kSize + 1, false);
  }
  const auto check = [&](int i) {
    std::vector<uint32_t> expected;
    for (uint32_t r = 1; r <= bitmaps[i].Size(); ++r) {
      if (model[i][r]) expected.push_back(r);
    }
    ASSERT_EQ(Records(bitmaps[i]), expected);
    ASSERT_EQ(bitmaps[i].CountSet(), expected.size());
    ASSERT_EQ(bitmaps[i].Empty(), expected.empty());
    // A bitmap that says it holds every record does.
    if (bitmaps[i].HoldsAll()) {
      ASSERT_EQ(expected.size(), bitmaps[i].Size());
    }
    uint32_t p = bitmaps[i].Size() + 1;
    const bool prior = bitmaps[i].FindPrior(p);
    ASSERT_EQ(prior, !expected.empty());
    if (prior) {
      ASSERT_EQ(p, expected.back());
    }
  };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const int i = static_cast<int>(random() % 3), j = static_cast<int>(random() % 3);
    TRecordsBitmap& a = bitmaps[i];
    std::vector<bool>& m = model[i];
    const uint32_t size = a.Size();
    switch (random() % 10) {
      case 0:
      case 1:
      case 2: {
        // A few records near one place.
        const uint32_t at = 1 + random() % size;
        for (int k = 0; k < 4; ++k) {
          const uint32_t r = std::min(size, at + static_cast<uint32_t>(random() % 70));
          a.SetBit(r);
          m[r] = true;
        }
        break;
      }
      case 3: {
        const uint32_t r = 1 + random() % size;
        a.ClearBit(r);
        m[r] = false;
        break;
      }
      case 4:
        a.ClearAll();
        m.assign(m.size(), false);
        break;
      case 5:
        if (random() % 2 == 0) {
          a.SetAll();
          m.assign(m.size(), true);
        } else {
          a.Invert();
          m.flip();
        }
        m[0] = false;
        for (uint32_t r = size + 1; r < m.size(); ++r) m[r] = false;
        break;
      case 6:
      case 7:
        if (bitmaps[j].Size() != size) break;
        if (random() % 2 == 0) {
          a.AndWith(bitmaps[j]);
          for (uint32_t r = 1; r <= size; ++r) m[r] = m[r] && model[j][r];
        } else {
          a.OrWith(bitmaps[j]);
          for (uint32_t r = 1; r <= size; ++r) m[r] = m[r] || model[j][r];
        }
        break;
      case 8:
        a.Assign(bitmaps[j]);
        m = model[j];
        break;
      case 9: {
        // Shrink (the records above go) or grow back (nothing comes back).
        const uint32_t newSize = size == kSize ? 1 + random() % kSize : kSize;
        a.SetSize(newSize);
        for (uint32_t r = newSize + 1; r < m.size(); ++r) m[r] = false;
        break;
      }
    }
    check(i);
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

// A full set whose words are not filled answers and changes exactly like one
// filled by SetAll, for every operation, as the left or the right operand.
TEST(RecordsBitmapTest, UnfilledFullSetActsLikeAFilledOne) {
  struct TStep {
    const char* Name;
    std::function<void(TRecordsBitmap&, const TRecordsBitmap&)> Apply;
  };
  const std::vector<TStep> steps = {
      {"nothing", [](TRecordsBitmap&, const TRecordsBitmap&) {}},
      {"and other", [](TRecordsBitmap& b, const TRecordsBitmap& o) { b.AndWith(o); }},
      {"or other", [](TRecordsBitmap& b, const TRecordsBitmap& o) { b.OrWith(o); }},
      {"other and",
       [](TRecordsBitmap& b, const TRecordsBitmap& o) {
         TRecordsBitmap c = o;
         c.AndWith(b);
         b.Assign(c);
       }},
      {"other or",
       [](TRecordsBitmap& b, const TRecordsBitmap& o) {
         TRecordsBitmap c = o;
         c.OrWith(b);
         b.Assign(c);
       }},
      {"invert", [](TRecordsBitmap& b, const TRecordsBitmap&) { b.Invert(); }},
      {"clear last", [](TRecordsBitmap& b, const TRecordsBitmap&) { b.ClearBit(b.Size()); }},
      {"set first", [](TRecordsBitmap& b, const TRecordsBitmap&) { b.SetBit(1); }},
      {"shrink", [](TRecordsBitmap& b, const TRecordsBitmap&) { b.SetSize(b.Size() / 2); }},
      {"grow", [](TRecordsBitmap& b, const TRecordsBitmap&) { b.SetSize(b.Size() + 40); }},
      {"assign to copy",
       [](TRecordsBitmap& b, const TRecordsBitmap&) {
         TRecordsBitmap c;
         c.SetSize(3);
         c.SetBit(2);
         c.Assign(b);
         b = c;
       }},
      {"clear all", [](TRecordsBitmap& b, const TRecordsBitmap&) { b.ClearAll(); }},
  };
  for (uint32_t size : {1u, 31u, 32u, 33u, 100u, 2053u}) {
    TRecordsBitmap other;
    other.SetSize(size);
    for (uint32_t r = 1; r <= size; r += 3) other.SetBit(r);
    for (const TStep& step : steps) {
      SCOPED_TRACE(std::string(step.Name) + " at size " + std::to_string(size));
      TRecordsBitmap filled, unfilled;
      filled.SetSize(size);
      filled.SetAll();
      unfilled.SetSize(size);
      unfilled.SetBit(size);  // words held before are cleared
      unfilled.SetAllUnfilled();
      step.Apply(filled, other);
      step.Apply(unfilled, other);
      ASSERT_EQ(unfilled.Size(), filled.Size());
      // Knowing the set full is never lost, and never claimed wrongly.
      EXPECT_TRUE(!filled.HoldsAll() || unfilled.HoldsAll());
      EXPECT_TRUE(!unfilled.HoldsAll() || unfilled.CountSet() == unfilled.Size());
      EXPECT_EQ(unfilled.CountSet(), filled.CountSet());
      EXPECT_EQ(unfilled.Empty(), filled.Empty());
      EXPECT_EQ(Records(unfilled), Records(filled));
      for (uint32_t from = 0; from <= filled.Size() + 2; from += 1 + from / 3) {
        EXPECT_EQ(unfilled.GetBit(from), filled.GetBit(from)) << from;
        for (uint32_t n : {0u, 1u, 2u, 33u}) {
          uint32_t a = from, b = from;
          EXPECT_EQ(unfilled.FindNext(a, n), filled.FindNext(b, n)) << from << " " << n;
          EXPECT_EQ(a, b);
          a = b = from;
          EXPECT_EQ(unfilled.FindPrior(a, n), filled.FindPrior(b, n)) << from << " " << n;
          EXPECT_EQ(a, b);
        }
      }
    }
  }
}

// A bitmap taken from the pool is empty and of the size asked for, whatever
// it held when it was given back.
TEST(RecordsBitmapTest, PoolGivesEmptyBitmaps) {
  TRecordsBitmapPool pool;
  TRecordsBitmap full = pool.Take(5000);
  full.SetAll();
  pool.GiveBack(std::move(full));
  for (uint32_t size : {100u, 5000u, 9000u}) {
    TRecordsBitmap taken = pool.Take(size);
    EXPECT_EQ(taken.Size(), size);
    EXPECT_TRUE(taken.Empty());
    EXPECT_EQ(taken.CountSet(), 0u);
    EXPECT_FALSE(taken.HoldsAll());
    taken.SetBit(size);
    pool.GiveBack(std::move(taken));
  }
}

}  // namespace
}  // namespace tolvan
