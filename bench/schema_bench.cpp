// The first run of the table creation on an empty company folder: every
// data table created empty, every reference table created and seeded, as
// the first start of the program does it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/scratchfolder.h"
#include "schema/createtables.h"
#include "schema/referencerows.h"

namespace {

void BM_FirstRunOfAnEmptyFolder(benchmark::State& state) {
  int64_t rows = 0;
  for (const lumen::TableDef* def : lumen::ReferenceTableDefs())
    rows += static_cast<int64_t>(lumen::ReferenceSeedRows(def->name).View().RowCount());
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<lumenbench::TScratchFolder>("schema_bench");
    state.ResumeTiming();
    lumen::CreateDataTables(folder->Name());
    lumen::CreateReferenceTables(folder->Name());
    state.PauseTiming();
    folder.reset();
    state.ResumeTiming();
  }
  state.counters["tables"] =
      static_cast<double>(lumen::DataTableDefs().size() + lumen::ReferenceTableDefs().size());
  state.counters["seed_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FirstRunOfAnEmptyFolder)->Unit(benchmark::kMillisecond);

}  // namespace
