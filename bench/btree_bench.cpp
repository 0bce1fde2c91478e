// B-tree index operations per second at 10k, 100k and 1M keys, unique and
// non-unique (record-ID suffix): inserts in key order and at random, point
// searches, range scans (cursor steps and key ranges into a bitmap) and
// deletes. Keys are one integer field; pages of 4,096 bytes; the cache holds
// the whole tree, so the numbers show the tree's own cost. Point operations
// should grow with log n, scans linearly with the keys they pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>

#include "bench/scratchfolder.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/indexkey.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/btree.h"
#include "engine/tables/btreenav.h"

namespace {

using namespace tolvan;
namespace fs = std::filesystem;

// An index file with one secondary index over an integer field.
class TBenchIndex {
 public:
  TBenchIndex(bool unique) {
    Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableIndexBufferSize = 1 << 30; });
    Context.Engine = &Engine;
    Context.TableName = std::string("bench");
    Fields.resize(1);
    Fields[0].FieldNo = 1;
    Fields[0].Name = "num";
    Fields[0].FieldType = fldINTEGER;
    AssignFieldOffsets(Fields);
    File = std::make_unique<TIndexFile>(Engine.Files(), nullptr, Context, 4096);
    File->SetFileName((Folder.Path() / "bench.idx").string());
    File->CreateFile();
    File->SetIndexDescriptor(0, DefaultPrimaryIndex());
    TIndexDescriptor d;
    d.Name = "ix";
    d.Unique = unique;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
    uint8_t slot = File->AddSecondaryIndex(d, Fields);
    File->ResetLimits();
    Layout = std::make_unique<TKeyLayout>(File->GetIndexDescriptor(slot), slot, Fields, 0);
    Tree = std::make_unique<TBTree>(*File, slot, *Layout);
    Nav = std::make_unique<TBTreeNavigator>(*Tree);
  }

  // The key of value v of record v + 1 (non-unique: two records per value).
  const uint8_t* Key(uint32_t v) {
    uint32_t value = Tree->Unique() ? v : v / 2;
    Buffer[0] = 1;
    IntegerToKeyBytes(static_cast<int32_t>(value), Buffer + 1);
    if (!Tree->Unique()) IntegerToKeyBytes(static_cast<int32_t>(v + 1), Buffer + 5);
    return Buffer;
  }

  lumenbench::TScratchFolder Folder{"lumen_btree_bench"};
  TDataEngine Engine;
  TTableFileContext Context;
  std::vector<TFieldDescriptor> Fields;
  std::unique_ptr<TIndexFile> File;
  std::unique_ptr<TKeyLayout> Layout;
  std::unique_ptr<TBTree> Tree;
  std::unique_ptr<TBTreeNavigator> Nav;
  uint8_t Buffer[16] = {};
};

std::vector<uint32_t> Shuffled(uint32_t n) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  return order;
}

std::unique_ptr<TBenchIndex> Filled(uint32_t n, bool unique) {
  auto index = std::make_unique<TBenchIndex>(unique);
  for (uint32_t v = 0; v < n; ++v) index->Tree->InsertKey(index->Key(v), v + 1);
  return index;
}

void Insert(benchmark::State& state, bool random) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const bool unique = state.range(1) != 0;
  std::vector<uint32_t> order = Shuffled(n);
  if (!random) std::sort(order.begin(), order.end());
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<TBenchIndex>(unique);
    state.ResumeTiming();
    for (uint32_t v : order) index->Tree->InsertKey(index->Key(v), v + 1);
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_InsertInKeyOrder(benchmark::State& state) { Insert(state, false); }
void BM_InsertRandom(benchmark::State& state) { Insert(state, true); }

void BM_PointSearch(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  auto index = Filled(n, state.range(1) != 0);
  std::vector<uint32_t> order = Shuffled(n);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index->Tree->KeyExists(index->Key(order[i])));
    if (++i == order.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// A cursor's walk over every key, one step at a time.
void BM_ScanAllKeys(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  auto index = Filled(n, state.range(1) != 0);
  for (auto _ : state) {
    index->Nav->GotoFirstKey();
    uint32_t seen = 1;
    while (true) {
      index->Nav->MoveBy(1);
      if (index->Nav->Eof()) break;
      ++seen;
    }
    if (seen != n) state.SkipWithError("scan missed keys");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// The records of a tenth of the keys into a bitmap.
void BM_KeyRangeToBitmap(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  auto index = Filled(n, state.range(1) != 0);
  TRecordsBitmap bitmap;
  bitmap.SetSize(n + 1);
  std::vector<uint8_t> end(index->Key(n / 2 + n / 10), index->Key(0) + 9);
  for (auto _ : state) {
    bitmap.ClearAll();
    index->Nav->GotoKey(index->Key(n / 2), true, false);
    index->Nav->AddKeyRangeToBitmap(bitmap, end.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (n / 10));
}

void BM_DeleteRandom(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const bool unique = state.range(1) != 0;
  std::vector<uint32_t> order = Shuffled(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto index = Filled(n, unique);
    state.ResumeTiming();
    for (uint32_t v : order) index->Tree->DeleteKey(index->Key(v));
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t unique : {1, 0}) {
    for (int64_t n : {10000, 100000, 1000000}) b->Args({n, unique});
  }
  b->ArgNames({"keys", "unique"})->Unit(benchmark::kMillisecond);
}

void BulkSizes(benchmark::internal::Benchmark* b) {
  Sizes(b);
  b->Iterations(1);
}

BENCHMARK(BM_InsertInKeyOrder)->Apply(BulkSizes);
BENCHMARK(BM_InsertRandom)->Apply(BulkSizes);
BENCHMARK(BM_PointSearch)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanAllKeys)->Apply(BulkSizes);
BENCHMARK(BM_KeyRangeToBitmap)->Apply(Sizes);
BENCHMARK(BM_DeleteRandom)->Apply(BulkSizes);

}  // namespace
