#include "engine/base/recordsbitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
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

// The end of the run from each set record, in words, in the list and in an
// unfilled full set, is where a test record by record stops: runs cross
// word boundaries, end at them and at the last record.
TEST(RecordsBitmapTest, RunEndsFollowAPlainList) {
  std::mt19937 random(29);
  const uint32_t size = 64 * 40 + 17;
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "words");
    TRecordsBitmap bitmap;
    bitmap.SetSize(size);
    if (listed) bitmap.ClearAllListed();
    std::vector<bool> model(size + 2, false);
    const auto set = [&](uint32_t r) {
      bitmap.SetBit(r);
      model[r] = true;
    };
    for (const uint32_t r : {1u, 2u, 31u, 32u, 33u, 64u, 96u, 97u, size - 1, size}) set(r);
    // A few runs of random length, few enough to stay in the list.
    for (int run = 0; run < 3; ++run) {
      const uint32_t first = 100 + random() % (size - 200);
      const uint32_t length = random() % 10;
      for (uint32_t r = first; r < first + length; ++r) set(r);
    }
    for (uint32_t r = 1; r <= size; ++r) {
      if (!model[r]) continue;
      uint32_t last = r;
      while (last < size && model[last + 1]) ++last;
      ASSERT_EQ(bitmap.RunEnd(r), last) << r;
    }
  }
  TRecordsBitmap full;
  full.SetSize(size);
  full.SetAllUnfilled();
  EXPECT_EQ(full.RunEnd(1), size);
  EXPECT_EQ(full.RunEnd(size), size);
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

// GetBit, SetBit and ClearBit answer and change the same in every form the
// records can be in (words, list, unfilled full set), at the ends of words
// and of the bitmap; records 0 and Size + 1 are refused (false for GetBit).
TEST(RecordsBitmapTest, SingleRecordCallsInEveryForm) {
  constexpr uint32_t kSize = 4200;  // the list holds up to 65 records
  struct TForm {
    const char* Name;
    std::function<void(TRecordsBitmap&)> Make;
    std::vector<uint32_t> Held;
  };
  std::vector<uint32_t> all(kSize);
  for (uint32_t r = 1; r <= kSize; ++r) all[r - 1] = r;
  const std::vector<TForm> forms = {
      {"words", [](TRecordsBitmap& b) { b.SetBit(7); }, {7}},
      {"list",
       [](TRecordsBitmap& b) {
         b.ClearAllListed();
         b.SetBit(7);
       },
       {7}},
      {"unfilled", [](TRecordsBitmap& b) { b.SetAllUnfilled(); }, all},
      {"filled", [](TRecordsBitmap& b) { b.SetAll(); }, all},
  };
  for (const TForm& form : forms) {
    SCOPED_TRACE(form.Name);
    TRecordsBitmap bitmap;
    bitmap.SetSize(kSize);
    form.Make(bitmap);
    std::vector<uint32_t> held = form.Held;
    for (const uint32_t r : {1u, 32u, 33u, 2048u, 2049u, kSize - 1, kSize}) {
      SCOPED_TRACE(r);
      const bool was = std::binary_search(held.begin(), held.end(), r);
      EXPECT_EQ(bitmap.GetBit(r), was);
      bitmap.ClearBit(r);
      EXPECT_FALSE(bitmap.GetBit(r));
      EXPECT_FALSE(bitmap.HoldsAll());
      held.erase(std::remove(held.begin(), held.end(), r), held.end());
      EXPECT_EQ(Records(bitmap), held);
      EXPECT_EQ(bitmap.CountSet(), held.size());
      // Set anew where it was held, and at the ends of words where it was not.
      if (was || r % 32 <= 1) {
        bitmap.SetBit(r);
        EXPECT_TRUE(bitmap.GetBit(r));
        held.insert(std::upper_bound(held.begin(), held.end(), r), r);
      }
      EXPECT_EQ(Records(bitmap), held);
      EXPECT_EQ(bitmap.CountSet(), held.size());
    }
    uint32_t last = kSize + 1;
    EXPECT_EQ(bitmap.FindPrior(last), !held.empty());
    if (!held.empty()) {
      EXPECT_EQ(last, held.back());
    }
    EXPECT_FALSE(bitmap.GetBit(0));
    EXPECT_FALSE(bitmap.GetBit(kSize + 1));
    EXPECT_THROW(bitmap.SetBit(0), ETOLVANEngineError);
    EXPECT_THROW(bitmap.SetBit(kSize + 1), ETOLVANEngineError);
    EXPECT_THROW(bitmap.ClearBit(0), ETOLVANEngineError);
    EXPECT_THROW(bitmap.ClearBit(kSize + 1), ETOLVANEngineError);
    EXPECT_EQ(Records(bitmap), held);
  }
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

// The span of summary words that may be marked moves with every change:
// each case runs steps on a bitmap of many summary words (2048 records each)
// beside a plain list of records, and every answer must follow the list
// after every step, wherever the records went. Each case runs with the
// bitmap and the other one in either form: words, or a list of records
// (ClearAllListed).
enum class TSpanOp { Set, Clear, ClearAll, SetAll, Unfilled, Invert, Resize, And, Or, Assign, Free };

struct TSpanStep {
  TSpanOp Op;
  uint32_t Arg = 0;  // the record (Set, Clear) or the size (Resize)
};

struct TSpanCase {
  const char* Name;
  std::vector<uint32_t> Other;  // the other bitmap's records (of kSpanSize)
  std::vector<TSpanStep> Steps;
};

// A failing case is named by its name, not its bytes.
void PrintTo(const TSpanCase& c, std::ostream* out) { *out << c.Name; }

constexpr uint32_t kSpanSize = 9 * 2048 + 77;
constexpr uint32_t midWord() { return 4 * 2048 + 5; }

class RecordsBitmapSpan : public testing::TestWithParam<TSpanCase> {};

void RunSpanCase(const TSpanCase& c, bool listed, bool otherListed) {
  TRecordsBitmap other;
  other.SetSize(kSpanSize);
  if (otherListed) other.ClearAllListed();
  std::vector<bool> otherModel(kSpanSize + 1, false);
  for (uint32_t r : c.Other) {
    other.SetBit(r);
    otherModel[r] = true;
  }
  TRecordsBitmap bitmap;
  bitmap.SetSize(kSpanSize);
  if (listed) bitmap.ClearAllListed();
  std::vector<bool> model(kSpanSize + 1, false);
  const auto keepSize = [&](uint32_t size) {
    for (uint32_t r = size + 1; r < model.size(); ++r) model[r] = false;
  };
  for (size_t i = 0; i < c.Steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const TSpanStep& step = c.Steps[i];
    const uint32_t size = bitmap.Size();
    switch (step.Op) {
      case TSpanOp::Set: bitmap.SetBit(step.Arg); model[step.Arg] = true; break;
      case TSpanOp::Clear: bitmap.ClearBit(step.Arg); model[step.Arg] = false; break;
      case TSpanOp::ClearAll: bitmap.ClearAll(); model.assign(model.size(), false); break;
      case TSpanOp::SetAll:
        bitmap.SetAll();
        model.assign(model.size(), true);
        break;
      case TSpanOp::Unfilled:
        bitmap.SetAllUnfilled();
        model.assign(model.size(), true);
        break;
      case TSpanOp::Invert: bitmap.Invert(); model.flip(); break;
      case TSpanOp::Resize: bitmap.SetSize(step.Arg); keepSize(std::min(size, step.Arg)); break;
      case TSpanOp::And:
        bitmap.AndWith(other);
        for (uint32_t r = 0; r < model.size(); ++r) model[r] = model[r] && otherModel[r];
        break;
      case TSpanOp::Or:
        bitmap.OrWith(other);
        for (uint32_t r = 0; r < model.size(); ++r) model[r] = model[r] || otherModel[r];
        break;
      case TSpanOp::Assign: bitmap.Assign(other); model = otherModel; break;
      case TSpanOp::Free:
        bitmap.SetBufferSize(0);
        bitmap.SetSize(kSpanSize);
        model.assign(model.size(), false);
        break;
    }
    model[0] = false;
    keepSize(bitmap.Size());
    std::vector<uint32_t> expected;
    for (uint32_t r = 1; r <= bitmap.Size(); ++r) {
      if (model[r]) expected.push_back(r);
    }
    ASSERT_EQ(Records(bitmap), expected);
    ASSERT_EQ(bitmap.CountSet(), expected.size());
    ASSERT_EQ(bitmap.Empty(), expected.empty());
    // The last two records, searched for from above the end.
    for (uint32_t n : {1u, 2u}) {
      uint32_t p = bitmap.Size() + 1;
      const bool found = bitmap.FindPrior(p, n);
      ASSERT_EQ(found, expected.size() >= n) << n;
      if (found) {
        ASSERT_EQ(p, expected[expected.size() - n]) << n;
      }
    }
    // The first record after the middle, and the last one before it.
    const uint32_t middle = bitmap.Size() / 2;
    const auto after = std::upper_bound(expected.begin(), expected.end(), middle);
    uint32_t p = middle;
    ASSERT_EQ(bitmap.FindNext(p), after != expected.end());
    if (after != expected.end()) {
      ASSERT_EQ(p, *after);
    }
    const auto before = std::lower_bound(expected.begin(), expected.end(), middle);
    p = middle;
    ASSERT_EQ(bitmap.FindPrior(p), before != expected.begin());
    if (before != expected.begin()) {
      ASSERT_EQ(p, *(before - 1));
    }
    // The record before the last one, searched for from the last one.
    if (!expected.empty()) {
      p = expected.back();
      ASSERT_EQ(bitmap.FindPrior(p), expected.size() > 1);
      if (expected.size() > 1) {
        ASSERT_EQ(p, expected[expected.size() - 2]);
      }
    }
    for (const uint32_t r : {1u, 2u, midWord(), bitmap.Size()}) {
      ASSERT_EQ(bitmap.GetBit(r), r >= 1 && r <= bitmap.Size() && model[r]) << r;
    }
  }
}

TEST_P(RecordsBitmapSpan, AnswersFollowAPlainList) {
  for (const bool listed : {false, true}) {
    for (const bool otherListed : {false, true}) {
      SCOPED_TRACE(std::string(listed ? "listed" : "words") + " with " +
                   (otherListed ? "listed" : "words"));
      RunSpanCase(GetParam(), listed, otherListed);
      if (HasFatalFailure()) return;
    }
  }
}

std::vector<TSpanCase> SpanCases() {
  using O = TSpanOp;
  constexpr uint32_t last = kSpanSize, midWord = tolvan::midWord();
  return {
      {"SetAtBothEndsThenClearThem",
       {},
       {{O::Set, 1}, {O::Set, last}, {O::Clear, 1}, {O::Clear, last}, {O::Set, midWord}}},
      {"ClearedToEmptyThenSetBelow",
       {},
       {{O::Set, last}, {O::Clear, last}, {O::Set, 3}, {O::Set, 2049}, {O::Clear, 3}}},
      {"AssignANarrowSpanOverAWideOne",
       {midWord},
       {{O::Set, 1}, {O::Set, last}, {O::Assign}, {O::Set, 2}, {O::Clear, midWord}}},
      {"AndNarrowsToTheSharedWords",
       {2, midWord, last},
       {{O::Set, 1}, {O::Set, midWord}, {O::Set, last - 3000}, {O::And}, {O::Set, last}, {O::And}}},
      {"AndLeavingNothing",
       {midWord},
       {{O::Set, 1}, {O::Set, last}, {O::And}, {O::Set, 5000}, {O::Clear, 5000}}},
      {"OrWidensBothWays",
       {1, last},
       {{O::Set, midWord}, {O::Or}, {O::Clear, 1}, {O::Clear, midWord}}},
      {"OrOfAnEmptyOther", {}, {{O::Set, midWord}, {O::Or}, {O::Set, 1}, {O::Or}}},
      {"ShrinkCutsTheSpanAndGrowingBringsNothingBack",
       {},
       {{O::Set, 40}, {O::Set, last}, {O::Resize, 3000}, {O::Resize, last}, {O::Set, 2049},
        {O::Resize, 2048}, {O::Resize, last}, {O::Set, last - 1}}},
      {"ShrinkToNothing", {}, {{O::Set, last}, {O::Resize, 0}, {O::Resize, last}, {O::Set, 7}}},
      {"FullThenClearedThenSetHigh",
       {},
       {{O::SetAll}, {O::Clear, 1}, {O::ClearAll}, {O::Set, last}, {O::Invert}, {O::Clear, 2}}},
      {"UnfilledThenAndOrAssign",
       {5, midWord},
       {{O::Set, last}, {O::Unfilled}, {O::And}, {O::Unfilled}, {O::Clear, 9000}, {O::Unfilled},
        {O::Or}, {O::Unfilled}, {O::Assign}}},
      {"UnfilledInvertedIsEmpty", {}, {{O::Set, last}, {O::Unfilled}, {O::Invert}, {O::Set, 2}}},
      {"FreedBufferStartsAnew", {}, {{O::Set, 1}, {O::Set, last}, {O::Free}, {O::Set, midWord}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Steps, RecordsBitmapSpan, testing::ValuesIn(SpanCases()),
                         [](const testing::TestParamInfo<TSpanCase>& info) {
                           return std::string(info.param.Name);
                         });

// A listed bitmap filled in random order, past the share its list keeps (so
// that the records go into the words on the way), with records set twice
// and some taken out again, holds what a plain list holds; so does one
// combined with it.
TEST(RecordsBitmapTest, ListedRecordsInAnyOrderFollowAPlainList) {
  std::mt19937 rng(11);
  for (const uint32_t count : {10u, 300u, 2000u}) {
    SCOPED_TRACE(count);
    const uint32_t size = 64 * 512 + 9;  // a list of up to 512 records
    std::vector<bool> model(size + 1, false);
    TRecordsBitmap listed, words;
    listed.SetSize(size);
    listed.ClearAllListed();
    words.SetSize(size);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t r = 1 + rng() % size;
      listed.SetBit(r);
      model[r] = true;
      if (i % 7 == 0) {
        listed.SetBit(r);
        ASSERT_TRUE(listed.GetBit(r));
      }
      if (i % 5 == 0) {
        const uint32_t gone = 1 + rng() % size;
        listed.ClearBit(gone);
        model[gone] = false;
      }
      if (i % 3 == 0) words.SetBit(r);
    }
    std::vector<uint32_t> expected, both;
    for (uint32_t r = 1; r <= size; ++r) {
      if (model[r]) expected.push_back(r);
      if (model[r] && words.GetBit(r)) both.push_back(r);
    }
    EXPECT_EQ(Records(listed), expected);
    EXPECT_EQ(listed.CountSet(), expected.size());
    TRecordsBitmap combined;
    combined.Assign(words);
    combined.AndWith(listed);
    EXPECT_EQ(Records(combined), both);
    combined.Assign(listed);
    combined.AndWith(words);
    EXPECT_EQ(Records(combined), both);
  }
}

// Records listed in rising runs, as an index range sets them (one run per
// key), some records in two runs and the first run sorted from the start:
// one, a few, and more runs than are merged rather than sorted, each of
// them read back in rising order without repeats.
TEST(RecordsBitmapTest, ListedRisingRunsReadBackInOrder) {
  for (const uint32_t runs : {1u, 2u, 3u, 10u, 64u, 65u, 200u}) {
    SCOPED_TRACE(runs);
    const uint32_t size = 64 * 4000;
    TRecordsBitmap listed;
    listed.SetSize(size);
    listed.ClearAllListed();
    std::vector<bool> model(size + 1, false);
    // Run r holds r + 1, r + 1 + runs, r + 1 + 2 * runs, ... (every run
    // below the one before it at its start), and repeats run 0's records
    // from every tenth run on.
    for (uint32_t r = 0; r < runs; ++r) {
      for (uint32_t k = 0; k < 12; ++k) {
        const uint32_t record = (r % 10 == 9 ? 0 : r) + 1 + k * runs;
        listed.SetBit(record);
        model[record] = true;
      }
    }
    std::vector<uint32_t> expected;
    for (uint32_t r = 1; r <= size; ++r) {
      if (model[r]) expected.push_back(r);
    }
    EXPECT_TRUE(listed.GetBit(expected.back()));
    EXPECT_EQ(Records(listed), expected);
    EXPECT_EQ(listed.CountSet(), expected.size());
  }
}

// SetBits and FindNextRecords answer as SetBit and FindNext one record at a
// time, in every form: a list (within its share and past it), words, and an
// unfilled full set; records in any order, some twice, and a record refused
// part way (the ones before it set).
TEST(RecordsBitmapTest, RecordsInOneCallFollowOneByOne) {
  struct TCase {
    const char* Name;
    uint32_t Count;  // records set
    int Form;        // 0 listed, 1 words, 2 unfilled
    bool Refused;    // a record above the size in the middle
  };
  const TCase cases[] = {
      {"ListWithinShare", 40, 0, false}, {"ListPastShare", 900, 0, false},
      {"Words", 300, 1, false},          {"Unfilled", 50, 2, false},
      {"ListRefused", 40, 0, true},      {"WordsRefused", 40, 1, true},
  };
  std::mt19937 rng(23);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint32_t size = 64 * 100 + 5;  // a list of up to 100 records
    std::vector<uint32_t> records;
    for (uint32_t i = 0; i < c.Count; ++i) {
      records.push_back(1 + rng() % size);
      if (i % 9 == 0) records.push_back(records.back());
    }
    if (c.Refused) records.insert(records.begin() + records.size() / 2, size + 1);
    TRecordsBitmap one, all;
    for (TRecordsBitmap* b : {&one, &all}) {
      b->SetSize(size);
      if (c.Form == 0) b->ClearAllListed();
      if (c.Form == 2) b->SetAllUnfilled();
    }
    bool oneRefused = false, allRefused = false;
    try {
      for (const uint32_t r : records) one.SetBit(r);
    } catch (const ETOLVANEngineError&) {
      oneRefused = true;
    }
    try {
      all.SetBits(records);
    } catch (const ETOLVANEngineError&) {
      allRefused = true;
    }
    EXPECT_EQ(allRefused, c.Refused);
    EXPECT_EQ(oneRefused, c.Refused);
    const std::vector<uint32_t> expected = Records(one);
    EXPECT_EQ(Records(all), expected);
    EXPECT_EQ(all.CountSet(), one.CountSet());
    // Read back in stretches of several sizes, from several places.
    for (const size_t stretch : {1u, 3u, 32u}) {
      for (const uint32_t from : {0u, 7u, size - 3, size}) {
        std::vector<uint32_t> got, want;
        for (uint32_t p = from; want.size() < 100 && one.FindNext(p);) want.push_back(p);
        std::vector<uint32_t> found(stretch);
        uint32_t p = from;
        for (size_t n; got.size() < 100 && (n = all.FindNextRecords(p, found)) > 0;) {
          got.insert(got.end(), found.begin(), found.begin() + static_cast<ptrdiff_t>(n));
          EXPECT_EQ(p, got.back());
          if (n < stretch) {
            EXPECT_EQ(all.FindNextRecords(p, found), 0u);
          }
        }
        got.resize(std::min(got.size(), want.size()));
        EXPECT_EQ(got, want) << stretch << " from " << from;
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
