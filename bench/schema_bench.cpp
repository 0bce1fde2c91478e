// The first run of the table creation on an empty company folder: every
// data table created empty, every reference table created and seeded, as
// the first start of the program does it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "schema/createtables.h"
#include "schema/referencerows.h"

namespace {

std::string MakeFolder() {
  std::string pattern = "/tmp/schema_bench_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

void BM_FirstRunOfAnEmptyFolder(benchmark::State& state) {
  int64_t rows = 0;
  for (const lumen::TableDef* def : lumen::ReferenceTableDefs())
    rows += static_cast<int64_t>(lumen::ReferenceSeedRows(def->name).View().RowCount());
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = MakeFolder();
    if (folder.empty()) {
      state.SkipWithError("no scratch folder");
      break;
    }
    state.ResumeTiming();
    lumen::CreateDataTables(folder);
    lumen::CreateReferenceTables(folder);
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    state.ResumeTiming();
  }
  state.counters["tables"] =
      static_cast<double>(lumen::DataTableDefs().size() + lumen::ReferenceTableDefs().size());
  state.counters["seed_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FirstRunOfAnEmptyFolder)->Unit(benchmark::kMillisecond);

}  // namespace
