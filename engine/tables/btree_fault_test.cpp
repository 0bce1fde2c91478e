// Failed B-tree writes leave the index as they found it: a read or write of
// the file made to fail at every step of an insert, delete or replace (the
// cache is small, so pages come from disk and dirty pages of the previous,
// unflushed operation are written on the way) must leave pages, counts, free
// chain and header as they were, dirty pages of earlier changes included; the
// same operation then succeeds. Plus a long churn with the largest keys at
// page size 1,024, where a branch page holds two slots.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/testsupport.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/btree_testkit.h"

namespace tolvan {
namespace {

enum class TOpKind { Insert, Delete, Replace };

struct TOp {
  TOpKind Kind;
  TModelKey A, B;
};

void ApplyToTree(TTreeHarness& h, const TOp& op) {
  switch (op.Kind) {
    case TOpKind::Insert: h.Insert(op.A); break;
    case TOpKind::Delete: h.Delete(op.A); break;
    case TOpKind::Replace: h.Tree->ReplaceKey(op.A.Key.data(), op.B.Key.data(), op.B.Record); break;
  }
}

void ApplyToModel(TModel& model, const TOp& op) {
  if (op.Kind != TOpKind::Insert) model.erase(model.find(op.A));
  if (op.Kind == TOpKind::Insert) model.insert(op.A);
  if (op.Kind == TOpKind::Replace) model.insert(op.B);
}

struct TFaultShape {
  const char* Name;
  TTreeShape Shape;
  int Keys;  // in the tree before the first operation
};

void PrintTo(const TFaultShape& s, std::ostream* os) { *os << s.Name; }

// An index file kept as bytes, opened afresh for each try with three pages in
// the cache: most pages come from disk and dirty ones are written to make
// room.
class TreeFileFaults : public TableFilesTest {
 protected:
  void SetUp() override {
    TableFilesTest::SetUp();
    Engine.ChangeSettings([](TEngineSettings& s) {
      s.MaxTableIndexBufferSize = 1;
      s.MaxTableIndexBufferCount = 3;
    });
  }

  std::unique_ptr<TTreeHarness> Open(const std::vector<uint8_t>& bytes, const TTreeShape& shape) {
    WriteAll("t.idx", bytes);
    return std::make_unique<TTreeHarness>(Context, Engine.Files(), Path("t.idx"), shape, false);
  }

  static void Save(TTreeHarness& h) {
    h.File->FlushBuffers(false);
    h.File->WriteHeader(false);
    h.File->WriteIndexDescriptors(true);
  }

  std::vector<std::pair<uint32_t, TPageContent>> AllPages(TTreeHarness& h) {
    std::vector<std::pair<uint32_t, TPageContent>> pages;
    for (uint32_t n = 1; n <= h.File->GetBlockCount(); ++n) pages.emplace_back(n, h.PageAt(n));
    return pages;
  }

  // Makes each read and then each write of `op` fail in turn, on the index
  // `prepare` opens (the same each time): the failure must leave pages,
  // header and tree as `before` has them, and the same operation then goes
  // through to `after`, on disk too. `recordBound`: above every record.
  template <class Prepare, class Op>
  void FailEachStep(const TTreeShape& shape, Prepare&& prepare, Op&& op, const TModel& before,
                    const TModel& after, uint32_t recordBound) {
    std::vector<std::pair<uint32_t, TPageContent>> pagesBefore;
    std::array<uint8_t, TableHeaderSize> headerBefore{};
    {
      auto h = prepare();
      headerBefore = h->File->GetHeader();
      pagesBefore = AllPages(*h);
    }
    int64_t counts[2] = {0, 0};
    {
      auto h = prepare();
      TFileFaults::Reset();
      op(*h);
      counts[0] = TFileFaults::Count(TFileOp::Read);
      counts[1] = TFileFaults::Count(TFileOp::Write);
    }
    for (TFileOp kind : {TFileOp::Read, TFileOp::Write}) {
      for (int64_t n = 1; n <= counts[kind == TFileOp::Read ? 0 : 1]; ++n) {
        SCOPED_TRACE(std::string(kind == TFileOp::Read ? "read " : "write ") + std::to_string(n));
        auto h = prepare();
        // The tree's total is summed before the failure, so that the one
        // checked after it must have seen the rollback.
        EXPECT_EQ(h->Tree->TotalCount(), before.size());
        uint16_t code = 0;
        {
          TFileFaultScope fault(kind, n);
          code = ErrorCodeOf([&] { op(*h); });
        }
        EXPECT_NE(code, 0);
        EXPECT_EQ(h->File->GetHeader(), headerBefore);
        EXPECT_EQ(h->File->GetBlockCount(), pagesBefore.size());
        EXPECT_TRUE(AllPages(*h) == pagesBefore) << "pages differ after the failure";
        EXPECT_TRUE(TreeMatchesModel(*h, before, recordBound));
        // The same operation then goes through, and everything reaches disk.
        op(*h);
        Save(*h);
        h = Open(ReadAll("t.idx"), shape);
        EXPECT_TRUE(TreeMatchesModel(*h, after, recordBound));
        if (HasFailure()) return;
      }
    }
  }
};

class BTreeFaults : public TreeFileFaults, public testing::WithParamInterface<TFaultShape> {
 protected:
  std::unique_ptr<TTreeHarness> Open(const std::vector<uint8_t>& bytes) {
    return TreeFileFaults::Open(bytes, GetParam().Shape);
  }

  TModelKey NewKey(TTreeHarness& h, std::mt19937& rng, uint32_t& next) {
    // Random heads of random length and zero tails: compressed leaves still
    // fill up after a few dozen keys.
    std::string text(GetParam().Shape.Width, 'a');
    for (size_t i = rng() % (text.size() / 2 + 1); i < text.size(); ++i) text[i] = 0;
    for (char& c : text) c = c ? static_cast<char>('a' + rng() % 2) : 0;
    return h.Make(static_cast<int32_t>(rng() % 1000), text, next++);
  }
};

TEST_P(BTreeFaults, AFailedWriteLeavesTheIndexAsItWas) {
  const uint32_t seed = 20261212;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  uint32_t next = 1;
  TModel model(TModelOrder{GetParam().Shape.Descending, GetParam().Shape.Unique});
  std::vector<uint8_t> base;
  {
    TTreeHarness h(Context, Engine.Files(), Path("t.idx"), GetParam().Shape);
    for (int i = 0; i < GetParam().Keys; ++i) {
      TModelKey k = NewKey(h, rng, next);
      if (model.count(k)) continue;
      h.Insert(k);
      model.insert(k);
    }
    Save(h);
    h.File->Close();
    base = ReadAll("t.idx");
  }

  // Operations in turn; each runs after the previous one, which stays
  // unflushed in the cache.
  std::optional<TOp> previous;
  for (int step = 0; step < 14; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    TModel before = model;
    if (previous) ApplyToModel(before, *previous);
    TOp op;
    {
      auto h = Open(base);
      TModelKey fresh = NewKey(*h, rng, next);
      while (before.count(fresh)) fresh = NewKey(*h, rng, next);
      auto pick = std::next(before.begin(), static_cast<ptrdiff_t>(rng() % before.size()));
      switch (step % 3) {
        case 0: op = {TOpKind::Insert, fresh, {}}; break;
        case 1: op = {TOpKind::Delete, *pick, {}}; break;
        default: op = {TOpKind::Replace, *pick, fresh}; break;
      }
      // Inserts come twice as often, so that the tree grows and splits.
      if (step % 6 == 3) op = {TOpKind::Insert, fresh, {}};
    }
    TModel after = before;
    ApplyToModel(after, op);

    FailEachStep(
        GetParam().Shape,
        [&] {
          auto h = Open(base);
          if (previous) ApplyToTree(*h, *previous);
          return h;
        },
        [&](TTreeHarness& h) { ApplyToTree(h, op); }, before, after, next);
    if (HasFailure()) return;
    // The next base: the previous operation flushed; this one becomes the
    // unflushed previous one.
    {
      auto h = Open(base);
      if (previous) ApplyToTree(*h, *previous);
      Save(*h);
      h->File->Close();
      base = ReadAll("t.idx");
    }
    model = before;
    previous = op;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BTreeFaults,
    testing::Values(
        TFaultShape{"WidestKeysUncompressed", {1024, WidestField(1024), true, false, 0}, 24},
        TFaultShape{"WidestKeysNonUniqueCompressed", {1024, WidestField(1024), false, true, 3}, 60},
        TFaultShape{"MidKeysCompressed", {1024, 60, true, false, 1}, 200}),
    [](const testing::TestParamInfo<TFaultShape>& info) { return std::string(info.param.Name); });

// An insert that splits every level of a tall tree. Branch pages of two slots
// and leaves of three make a tree of a few hundred keys stand many levels
// high; the key chosen is the one whose insert makes the most new pages, each
// level it splits on the way up holding more pages than an operation keeps
// in place. A read or write failed at each step, with most pages coming from
// disk, must leave the index as it was.
TEST_F(TreeFileFaults, AFailedSplitOfEveryLevelLeavesTheIndexAsItWas) {
  const uint32_t seed = 4417;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const TTreeShape shape{1024, WidestField(1024), true, false, 0};
  auto fresh = [&](TTreeHarness& h, uint32_t& next) {
    return h.Make(static_cast<int32_t>(rng() % 1000000), "", next++);
  };
  TModel model(TModelOrder{shape.Descending, shape.Unique});
  uint32_t next = 1;
  std::vector<uint8_t> base;
  {
    TTreeHarness h(Context, Engine.Files(), Path("t.idx"), shape);
    while (h.Height() < 9) {
      TModelKey k = fresh(h, next);
      if (model.count(k)) continue;
      h.Insert(k);
      model.insert(k);
    }
    Save(h);
    h.File->Close();
    base = ReadAll("t.idx");
  }

  // The key whose insert makes the most new pages (the tree has no free
  // pages, so every split appends one), and how many pages it changes.
  TModelKey key;
  uint32_t made = 0;
  size_t changed = 0;
  for (int tries = 0; tries < 400; ++tries) {
    auto h = Open(base, shape);
    TModelKey k = fresh(*h, next);
    if (model.count(k)) continue;
    uint32_t pages = h->File->GetBlockCount();
    h->Insert(k);
    if (h->File->GetBlockCount() - pages <= made) continue;
    made = h->File->GetBlockCount() - pages;
    key = k;
  }
  {
    auto h = Open(base, shape);
    auto pages = AllPages(*h);
    h->Insert(key);
    auto now = AllPages(*h);
    changed = now.size() - pages.size();
    for (size_t i = 0; i < pages.size(); ++i) changed += now[i].second == pages[i].second ? 0 : 1;
  }
  ASSERT_GE(made, 7u) << "no insert splits six levels";
  ASSERT_GT(changed, 16u);

  TModel after = model;
  after.insert(key);
  FailEachStep(
      shape, [&] { return Open(base, shape); }, [&](TTreeHarness& h) { h.Insert(key); }, model,
      after, next);
}

// A key past the tree's last key goes down the last slot of every page to the
// end of the last leaf. Such an append into a last leaf with room and one
// into a full last leaf (which splits), each with a read or write failed at
// every step and most pages coming from disk, must leave the index as it
// was; the append then goes through and reaches disk.
TEST_F(TreeFileFaults, AFailedAppendPastTheLastKeyLeavesTheIndexAsItWas) {
  const TTreeShape shape{1024, 60, true, false, 0};
  const auto lastLeaf = [](TTreeHarness& h) {
    TPageContent page = h.PageAt(h.Tree->RootPage());
    while (!page.IsLeaf()) page = h.PageAt(page.GetSlotLink(page.GetKeyCount()));
    return page;
  };
  struct TCase {
    const char* Name;
    bool Full;
  };
  for (const TCase& c : {TCase{"LeafWithRoom", false}, TCase{"FullLeaf", true}}) {
    SCOPED_TRACE(c.Name);
    TModel model(TModelOrder{shape.Descending, shape.Unique});
    uint32_t next = 1;
    std::vector<uint8_t> base;
    {
      TTreeHarness h(Context, Engine.Files(), Path("t.idx"), shape);
      const auto append = [&] {
        const TModelKey k = h.Make(static_cast<int32_t>(next), "", next);
        ++next;
        h.Insert(k);
        model.insert(k);
      };
      while (h.Height() < 3) append();
      while (c.Full && lastLeaf(h).GetKeyCount() < lastLeaf(h).GetMaxKeyCount()) append();
      ASSERT_EQ(lastLeaf(h).GetKeyCount() == lastLeaf(h).GetMaxKeyCount(), c.Full);
      Save(h);
      h.File->Close();
      base = ReadAll("t.idx");
    }
    const TModelKey key = [&] {
      auto h = Open(base, shape);
      return h->Make(static_cast<int32_t>(next), "", next);
    }();
    TModel after = model;
    after.insert(key);
    FailEachStep(
        shape, [&] { return Open(base, shape); }, [&](TTreeHarness& h) { h.Insert(key); }, model,
        after, next + 1);
    if (HasFailure()) return;
  }
}

// Branch pages of two slots: a root branch may never lose its last slot, and
// merges and shares stay under one parent. A long churn against the model.
class BTreeNarrowBranches : public TableFilesTest {};

TEST_F(BTreeNarrowBranches, ALongChurnOfTheLargestKeysKeepsTheTreeSound) {
  const uint32_t seed = 1024331;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableIndexBufferSize = 64 << 20; });
  TTreeShape shape{1024, WidestField(1024), true, false, 0};
  TTreeHarness h(Context, Engine.Files(), Path("t.idx"), shape);
  ASSERT_EQ((1024 - 13) / (h.Tree->KeySize() + 8), 2u);  // slots of a branch page
  TModel model(h.Order());
  uint32_t next = 1;
  for (int op = 0; op < 3000; ++op) {
    SCOPED_TRACE("operation " + std::to_string(op));
    // Waves: the tree grows to a few dozen keys and shrinks to a few.
    bool grow = (op / 60) % 2 == 0;
    if (!model.empty() && (rng() % 100) < (grow ? 35u : 70u)) {
      auto it = std::next(model.begin(), static_cast<ptrdiff_t>(rng() % model.size()));
      h.Delete(*it);
      model.erase(it);
    } else {
      TModelKey k = h.Make(static_cast<int32_t>(rng() % 100000), "", next++);
      if (model.count(k)) continue;
      h.Insert(k);
      model.insert(k);
    }
    if (!TreeMatchesModel(h, model, next)) break;
  }
}

}  // namespace
}  // namespace tolvan
