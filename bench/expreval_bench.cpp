// Records per second of prepared filters evaluated record by record against
// in-memory records, and the heap allocations per record (expected 0 for
// values that fit a node's buffer).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/allocationcount.h"
#include "engine/expressions/expevaltestkit.h"
#include "engine/expressions/expprepare.h"

namespace {

using namespace tolvan;
using namespace tolvan::testkit;

// Cycles through 1,024 prebuilt records, evaluating one per iteration with a filter tree that is
// parsed, verified and prepared once beforehand. The records share one set of field definitions,
// so a tree verified against the first serves them all.
constexpr int kRecords = 1024;

std::vector<TTestRecord> MakeRecords() {
  std::vector<TTestRecord> records(kRecords);
  const char* names[] = {"abcdef", "abx", "Smith", "Tan Ah Kow", "xyz", "abc"};
  for (int i = 0; i < kRecords; ++i) {
    TTestRecord& r = records[static_cast<size_t>(i)];
    r.Define("name", fldSTRING, 31).Define("qty", fldINTEGER, 4).Define("price", fldFLOAT, 8);
    r.Define("amt", fldBCD, BCD_SIZE, 0, 2).Define("d", fldDATE, 4);
    r.SetText("name", names[i % 6])
        .Set<int32_t>("qty", i % 300)
        .Set<double>("price", (i % 97) * 1.25);
    // Raw 10000 is 1.00, so amounts run from 0 to 49; days start at 15 January 2024. For the date
    // and money filter, record 56 matches (11 March, 6 * 2 = 12), while record 55 fails because 5
    // * 2 is not above 10.
    r.SetBcd("amt", Currency::FromRaw((i % 50) * 10000), 2).Set<int32_t>("d", 738900 + i % 400);
    // Every tenth price is NULL, so filters on price meet missing values too.
    if (i % 10 == 0) r.SetNull("price");
  }
  return records;
}

void EvaluateFilter(benchmark::State& state, const char* filter) {
  std::vector<TTestRecord> records = MakeRecords();
  TExpTree source = Verified(records[0], filter, true);
  TExpTree prepared = PrepareExpressionTree(source.get(), ContextFor(records[0]), false, false);
  size_t i = 0, matches = 0;
  // Read after preparation, so only allocations made during the loop are counted.
  uint64_t before = gAllocations.load();
  for (auto _ : state) {
    // The index wraps round: iteration 1024 reads record 0 again.
    const TTestRecord& record = records[i++ % kRecords];
    EvaluateExpression(*prepared, ContextFor(record));
    matches += prepared->Value()[0] != 0;
  }
  uint64_t allocations = gAllocations.load() - before;
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["allocs_per_record"] = benchmark::Counter(static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations()));
}

BENCHMARK_CAPTURE(EvaluateFilter, IntegerAndFloat, "qty > 100 AND price < 50.5");
// Three of the six names begin with ab: abcdef, abx and abc.
BENCHMARK_CAPTURE(EvaluateFilter, PrefixCompare, "name = 'ab*'");
BENCHMARK_CAPTURE(EvaluateFilter, PrefixLike, "name LIKE 'Tan%'");
BENCHMARK_CAPTURE(EvaluateFilter, UpperContains, "UPPER(name) LIKE '%AH%'");
BENCHMARK_CAPTURE(EvaluateFilter, DateRangeAndMoney,
                  "d BETWEEN '2024-03-01' AND '2024-06-30' AND amt * 2 > 10");
BENCHMARK_CAPTURE(EvaluateFilter, InList, "qty IN (1, 7, 42, 99, 250) OR name = 'Smith'");

}  // namespace
