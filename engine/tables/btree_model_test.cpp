// Randomised model test of the B-tree: inserts and deletes against a model in
// index order, for unique and non-unique indexes, ascending and descending
// fields, every leaf compression mode, both page size limits and keys from
// short to the largest the page allows. After every operation the tree must be
// sound with right counts, its leaf chain must equal the model both ways, and
// positions, range counts and positioning must answer the model's ranks.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/testsupport.h"
#include "engine/tables/btree_testkit.h"

namespace tolvan {
namespace {

struct TModelCase {
  TTreeShape Shape;
  int Ops = 0;
  // Keys put in before the checked operations: short keys in large pages
  // need thousands before a leaf splits.
  int Preload = 0;
};

std::string ModelCaseName(const testing::TestParamInfo<TModelCase>& info) {
  const TTreeShape& s = info.param.Shape;
  return "Page" + std::to_string(s.PageSize) + "Width" + std::to_string(s.Width) +
         (s.Unique ? "Unique" : "NonUnique") + (s.Descending ? "Desc" : "Asc") + "Mode" +
         std::to_string(s.Compression);
}

void PrintTo(const TModelCase& c, std::ostream* os) {
  *os << ModelCaseName(testing::TestParamInfo<TModelCase>(c, 0));
}

std::vector<TModelCase> ModelCases() {
  std::vector<TModelCase> cases;
  // Widths give short keys, keys of a few per page, and the largest keys
  // (branch pages of 1024 bytes then hold two slots).
  struct TWidth {
    uint32_t Width;
    int Ops, Preload;
  };
  const std::vector<std::pair<uint32_t, std::vector<TWidth>>> sizes = {
      {1024, {{1, 700, 0}, {60, 400, 0}, {WidestField(1024), 260, 0}}},
      {16384, {{2, 300, 2500}, {700, 300, 0}, {WidestField(16384), 120, 0}}},
  };
  for (const auto& [page, widths] : sizes) {
    for (const auto& [width, ops, preload] : widths) {
      for (bool unique : {true, false}) {
        for (bool descending : {false, true}) {
          for (uint8_t mode = 0; mode < 4; ++mode) {
            cases.push_back({{page, width, unique, descending, mode}, ops, preload});
          }
        }
      }
    }
  }
  return cases;
}

class BTreeModel : public TableFilesTest, public testing::WithParamInterface<TModelCase> {
 protected:
  // A key of random field values: numbers often from a small set (and
  // NULLs) so that equal numbers are common, payloads from a small alphabet with shared heads and
  // zero tails, so that every compression mode finds something to drop.
  TModelKey RandomKey(TTreeHarness& h, std::mt19937& rng, uint32_t record, bool wide = false) {
    std::optional<int32_t> number;
    uint32_t pick = wide ? 1 : rng() % 10;
    if (pick >= 5) number = static_cast<int32_t>(rng() % 7) - 3;
    if (pick >= 1 && pick < 5) number = static_cast<int32_t>(rng() % 200001) - 100000;
    size_t length = rng() % (std::min<uint32_t>(h.Shape.Width, 40) + 1);
    if (rng() % 4 == 0) length = rng() % (h.Shape.Width + 1);
    std::string text(length, 'a');
    for (char& c : text) c = static_cast<char>('a' + rng() % 3);
    return h.Make(number, text, record);
  }

  static size_t RankOf(const TModel& model, TModel::const_iterator it) {
    return static_cast<size_t>(std::distance(model.begin(), it)) + 1;
  }

  void Probe(TTreeHarness& h, const TModel& model, std::mt19937& rng, uint32_t nextRecord) {
    TBTreeNavigator& nav = *h.Nav;
    if (model.empty()) {
      nav.GotoFirstKey();
      EXPECT_TRUE(nav.Bof() && nav.Eof());
      EXPECT_EQ(nav.GetRecordCount(), 0u);
      return;
    }
    auto nth = [&](size_t rank) {
      return std::next(model.begin(), static_cast<ptrdiff_t>(rank - 1));
    };
    size_t n = model.size();
    EXPECT_EQ(nav.GetRecordCount(), n);

    // An existing key: found, at its rank, linked to its record.
    size_t r = 1 + rng() % n;
    const TModelKey& e = *nth(r);
    EXPECT_TRUE(nav.GotoKey(e.Key.data(), false, false));
    EXPECT_EQ(nav.GetRecordNumber(), r);
    EXPECT_EQ(nav.GetPhysicalRecordNumber(), e.Record);
    EXPECT_TRUE(h.Tree->KeyLinksTo(e.Key.data(), e.Record));

    // A position: the key of that rank.
    size_t r2 = 1 + rng() % n;
    EXPECT_TRUE(nav.GotoPosition(static_cast<uint32_t>(r2)));
    ASSERT_NE(nav.GetCurrentKey(), nullptr);
    EXPECT_EQ(Bytes(nav.GetCurrentKey(), nav.GetCurrentKey() + h.Tree->KeySize()), nth(r2)->Key);

    // A key that may be missing, with nearest: the first key not below it,
    // else the last key with EOF.
    TModelKey probe = RandomKey(h, rng, nextRecord);
    auto at = model.lower_bound(probe);
    bool present = at != model.end() && !h.Order()(probe, *at);
    EXPECT_EQ(nav.GotoKey(probe.Key.data(), true, false), present);
    if (at == model.end()) {
      EXPECT_TRUE(nav.Eof());
      EXPECT_EQ(nav.GetRecordNumber(), n);
    } else {
      EXPECT_EQ(nav.GetRecordNumber(), RankOf(model, at));
    }

    // A range between two random bounds: its count, first and last key.
    TModelKey low = RandomKey(h, rng, 0), high = RandomKey(h, rng, 0x7FFFFFFF);
    if (h.Order()(high, low)) std::swap(low, high);
    low = h.Make(low.Number, std::string(low.Payload.begin(), low.Payload.end()), 0);
    high = h.Make(high.Number, std::string(high.Payload.begin(), high.Payload.end()), 0x7FFFFFFF);
    auto first = model.lower_bound(low), past = model.upper_bound(high);
    size_t inRange = static_cast<size_t>(std::distance(first, past));
    nav.SetRange(low.Key.data(), high.Key.data());
    EXPECT_EQ(nav.GetRecordCount(), inRange);
    nav.GotoFirstKey();
    if (inRange == 0) {
      EXPECT_TRUE(nav.Bof() && nav.Eof());
    } else {
      EXPECT_EQ(nav.GetPhysicalRecordNumber(), first->Record);
      EXPECT_EQ(nav.GetRecordNumber(), 1u);
      nav.MoveBy(static_cast<int32_t>(inRange + 3));
      EXPECT_TRUE(nav.Eof());
      EXPECT_EQ(nav.GetPhysicalRecordNumber(), std::prev(past)->Record);
      EXPECT_EQ(nav.GetRecordNumber(), inRange);
    }
    nav.ClearRange();
  }

  void WalkBothWays(TTreeHarness& h, const TModel& model) {
    TBTreeNavigator& nav = *h.Nav;
    std::vector<uint32_t> want, forward, backward;
    for (const TModelKey& k : model) want.push_back(k.Record);
    nav.GotoFirstKey();
    while (!nav.Eof() && nav.GetCurrentKey()) {
      forward.push_back(nav.GetPhysicalRecordNumber());
      nav.MoveBy(1);
    }
    nav.GotoLastKey();
    while (!nav.Bof() && nav.GetCurrentKey()) {
      backward.insert(backward.begin(), nav.GetPhysicalRecordNumber());
      nav.MoveBy(-1);
    }
    EXPECT_EQ(forward, want);
    EXPECT_EQ(backward, want);
  }
};

TEST_P(BTreeModel, InsertsAndDeletesMatchTheModel) {
  const TModelCase& c = GetParam();
  const uint32_t seed = static_cast<uint32_t>(
      std::hash<std::string>{}(ModelCaseName(testing::TestParamInfo<TModelCase>(c, 0))));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // A cache that holds the whole tree: the checks read every page after
  // every operation.
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableIndexBufferSize = 64 << 20; });
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), c.Shape);
  TModel model(h.Order());
  uint32_t next = 1;
  int height = 0;
  const int total = c.Ops;
  for (int i = 0; i < c.Preload; ++i) {
    TModelKey k = RandomKey(h, rng, next++, true);
    if (model.count(k) != 0) continue;
    h.Insert(k);
    model.insert(k);
  }
  ASSERT_TRUE(TreeMatchesModel(h, model, next));
  // Small trees are emptied again with checks, down to no root at all.
  bool drain = c.Preload == 0;
  for (int op = 0; op < total || (drain && !model.empty()); ++op) {
    SCOPED_TRACE("operation " + std::to_string(op));
    int insertPercent = op < total * 3 / 4 ? 85 : (op < total ? 30 : 0);
    if (!model.empty() && static_cast<int>(rng() % 100) >= insertPercent) {
      auto it = std::next(model.begin(), static_cast<ptrdiff_t>(rng() % model.size()));
      h.Delete(*it);
      model.erase(it);
    } else {
      TModelKey k = RandomKey(h, rng, next++);
      // A unique index refuses a present key; another key goes in instead,
      // so that the tree still grows.
      for (int tries = 0; c.Shape.Unique && model.count(k) != 0 && tries < 10; ++tries) {
        EXPECT_TRUE(h.Tree->KeyExists(k.Key.data()));
        EXPECT_EQ(ErrorCodeOf([&] { h.Insert(k); }), TOLVAN_KEYVIOL);
        k = RandomKey(h, rng, next++, true);
      }
      if (model.count(k) == 0) {
        EXPECT_FALSE(h.Tree->KeyExists(k.Key.data()));
        h.Insert(k);
        model.insert(k);
      }
    }
    h.Nav->UpdateRangeBounds();
    height = std::max(height, h.Height());
    if (!TreeMatchesModel(h, model, next)) break;
    Probe(h, model, rng, next);
    // A walk key by key costs as much as the tree is large: now and then.
    if (op % std::max<size_t>(25, model.size() / 2) == 0) WalkBothWays(h, model);
    if (HasFailure()) break;
  }
  // The churn must have grown the tree past a single leaf.
  EXPECT_GE(height, 2);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BTreeModel, testing::ValuesIn(ModelCases()), ModelCaseName);

}  // namespace
}  // namespace tolvan
