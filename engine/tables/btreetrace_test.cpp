// A delete that takes the slots an exact look-up traced: whatever happened
// to the tree between the look-up and the delete, the tree comes out as a
// delete that searches leaves it, and a trace that no longer fits the tree
// or the key is not taken.
#include <functional>
#include <string>
#include <vector>

#include "engine/tables/btree_testkit.h"

namespace tolvan {
namespace {

struct TTraceCase {
  const char* Name;
  TTreeShape Shape;
  // Run between the look-up of key `looked` and its delete.
  std::function<void(TTreeHarness&, std::vector<TModelKey>&, size_t looked)> Between;
  // Whether the trace still holds for the key at the delete.
  bool Holds;
};

// Three levels of branches on pages of 1 KB: 600 keys of 60-byte payloads.
const TTreeShape Deep{1024, 60, true, false, 0};

std::vector<TTraceCase> TraceCases() {
  const auto nothing = [](TTreeHarness&, std::vector<TModelKey>&, size_t) {};
  return {
      {"NothingBetween", Deep, nothing, true},
      {"AnotherKeyInsertedInItsLeaf", Deep,
       [](TTreeHarness& h, std::vector<TModelKey>& keys, size_t looked) {
         keys.push_back(h.Make(keys[looked].Number.value_or(0), "m", 9000));
         h.Insert(keys.back());
       },
       false},
      {"ItsLeafSplitByInserts", Deep,
       [](TTreeHarness& h, std::vector<TModelKey>& keys, size_t looked) {
         for (uint32_t i = 0; i < 20; ++i) {
           const std::string payload{'z', static_cast<char>('a' + i)};
           keys.push_back(h.Make(keys[looked].Number.value_or(0), payload, 9000 + i));
           h.Insert(keys.back());
         }
       },
       false},
      {"KeysBeforeItDeleted", Deep,
       [](TTreeHarness& h, std::vector<TModelKey>& keys, size_t looked) {
         for (size_t i = 0; i < looked; ++i) h.Delete(keys[i]);
         keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(looked));
       },
       false},
      {"AnotherKeyLookedUp", Deep,
       [](TTreeHarness& h, std::vector<TModelKey>& keys, size_t) {
         ASSERT_TRUE(h.Nav->GotoExactKey(keys[3].Key.data()));
       },
       false},
      // The key comes from the place's copy of the traced leaf: a place on
      // another leaf gives no trace, one back on the same leaf version does.
      {"ThePlaceMovedToAnotherLeaf", Deep,
       [](TTreeHarness& h, std::vector<TModelKey>&, size_t) { h.Nav->GotoFirstKey(); }, false},
      {"ThePlaceMovedAwayAndBack", Deep,
       [](TTreeHarness& h, std::vector<TModelKey>& keys, size_t looked) {
         h.Nav->GotoFirstKey();
         ASSERT_TRUE(h.Nav->GotoKey(keys[looked].Key.data(), false, false));
       },
       true},
      {"ADescendingIndexIsNotTraced", {1024, 60, true, true, 0}, nothing, false},
      {"ANonUniqueIndexIsNotTraced", {1024, 60, false, false, 0}, nothing, false},
  };
}

class BTreeTrace : public TableFilesTest, public testing::WithParamInterface<TTraceCase> {};

// Every key and link along the leaf chain.
std::vector<std::pair<Bytes, uint32_t>> Chain(TTreeHarness& h) {
  std::vector<std::pair<Bytes, uint32_t>> chain;
  h.WalkChain(false, [&](const uint8_t* key, uint32_t link) {
    chain.emplace_back(Bytes(key, key + h.Tree->KeySize()), link);
  });
  return chain;
}

TEST_P(BTreeTrace, TheDeleteLeavesTheTreeAsASearchingDeleteDoes) {
  const TTraceCase& c = GetParam();
  // The same keys into two files; the one with the trace against the other.
  TTreeHarness traced(Context, Engine.Files(), Path("traced.idx"), c.Shape);
  TTreeHarness searched(Context, Engine.Files(), Path("searched.idx"), c.Shape);
  std::vector<TModelKey> keys, same;
  for (int32_t i = 1; i <= 600; ++i) {
    keys.push_back(traced.Make(i, "k", static_cast<uint32_t>(i)));
    traced.Insert(keys.back());
    searched.Insert(searched.Make(i, "k", static_cast<uint32_t>(i)));
  }
  ASSERT_GE(traced.Height(), 3);
  same = keys;
  const size_t looked = 400;
  ASSERT_TRUE(traced.Nav->GotoExactKey(keys[looked].Key.data()));
  ASSERT_TRUE(searched.Nav->GotoExactKey(same[looked].Key.data()));
  const TModelKey gone = keys[looked];
  c.Between(traced, keys, looked);
  c.Between(searched, same, looked);

  const TBTreeTrace& trace = traced.Nav->ExactTrace();
  EXPECT_EQ(traced.Tree->TraceHolds(trace, gone.Key.data()), c.Holds);
  traced.Tree->DeleteKey(gone.Key.data(), &trace);
  searched.Tree->DeleteKey(gone.Key.data());

  EXPECT_FALSE(traced.Tree->KeyExists(gone.Key.data()));
  EXPECT_TRUE(traced.Tree->VerifyTree(10000));
  EXPECT_EQ(traced.Tree->TotalCount(), keys.size() - 1);
  EXPECT_EQ(Chain(traced), Chain(searched));
  EXPECT_EQ(traced.Tree->RootPage(), searched.Tree->RootPage());
  EXPECT_EQ(traced.File->GetBlockCount(), searched.File->GetBlockCount());
  EXPECT_EQ(traced.File->GetFreeHead(), searched.File->GetFreeHead());
  // The delete changed pages: the trace is taken no more.
  EXPECT_FALSE(traced.Tree->TraceHolds(trace, gone.Key.data()));
}

INSTANTIATE_TEST_SUITE_P(Table, BTreeTrace, testing::ValuesIn(TraceCases()),
                         [](const testing::TestParamInfo<TTraceCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace tolvan
